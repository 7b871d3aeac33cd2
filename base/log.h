// The log writer: every thread's diagnostic lines go to one program-wide log
// file (standard output until the console log is opened). A line is
// "[T %d] " with the writer's slot, the time since the last run start, a
// blank and the caller's text, written whole under the log mutex.
//
// The formats are printf formats fixed in code: pass outside text (names
// from scripts, file names) as a "%s" argument, never as the format.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#define KX_PRINTF_FORMAT(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))

// The log file; standard output until set_log_file is called. Null turns
// logging off.
FILE* log_file();
// Makes file the log file; flush selects flushing after each line of the
// flushing variants. Waits for a line being written to end, so the old file
// may be closed once this returns (the trace dumps, which are handed a file,
// are not waited for).
void set_log_file(FILE* file, bool flush);
bool log_flush_flag();
// The flush flag alone (switch -F).
void set_log_flush_flag(bool on);

// The main thread's debug file: standard output until the start-up sets the
// opened file (this also updates the main thread's context).
FILE* debug_file();
void set_debug_file(FILE* file);

// 1024-character scratch buffer of the start-up and preferences code (main
// thread only).
char* error_text_buffer();
constexpr int kErrorTextCapacity = 1024;

// The start time of the elapsed-time field, in clock_ms milliseconds.
int64_t log_start_time();
void set_log_start_time(int64_t ms);
// Sets the start time to the current clock_ms.
void reset_log_start();

// A log line for the calling thread; returns its slot, or 0 when there is no
// log file. write_log flushes when the flush flag is set, _noflush never.
int write_log(const char* format, ...) KX_PRINTF_FORMAT(1, 2);
int write_log_noflush(const char* format, ...) KX_PRINTF_FORMAT(1, 2);
// A log line with the given slot instead of a lookup.
void write_log_thread(int slot, const char* format, ...) KX_PRINTF_FORMAT(2, 3);
void write_log_thread_noflush(int slot, const char* format, ...) KX_PRINTF_FORMAT(2, 3);
// The va_list form of write_log_thread (flush as selected).
void vwrite_log_thread(int slot, bool flush, const char* format, va_list args)
    KX_PRINTF_FORMAT(3, 0);

// Text straight to the log file, without the line prefix (the construction
// traces of exceptions, the first line of TRAP), under the log mutex so that
// it never goes to a file set_log_file has given up. Nothing without a log
// file. flush_log flushes the log file under the same mutex.
void write_log_text(const char* format, ...) KX_PRINTF_FORMAT(1, 2);
void flush_log();

// Opens path for writing (truncating); standard output when that fails.
FILE* open_or_stdout(const char* path);
// Flushes and closes a non-null file (standard streams are only flushed).
void close_file(FILE* file);

// The first static initialiser's log step: log file and debug file become
// standard output. The log state needs no dynamic initialisation otherwise.
void log_static_init();
