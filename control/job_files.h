// Job file names and the run log: the names of a job's script and of the
// output it writes, the search for data files a script names, and the text
// of the run log (header, stamped lines, summary).
//
// These are the bodies of the job thread's file operations (setpdename,
// find_file, the run-log writers); they take the job's fields as arguments
// so they can be used and tested without a running job. Paths are split at
// "/" only: a ":" is an ordinary character of a Linux folder name.
// Thread-safe: nothing here keeps state.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/bstring.h"

namespace job_files {

// The names of one job, from its script path.
struct Names {
  BString folder;         // ends in "/"; the working folder when the path has none
  BString name;           // without extension
  BString ext;            // from the last "." on (".pde"), or empty
  BString script_path;    // folder + name + ext
  BString output_folder;  // name + "_output/" when consolidated, else empty
  BString output_dir;     // folder (+ output_folder when consolidated)
  BString graphics_name;  // output_dir + name + ".pg8"
  BString log_name;       // output_dir + name + "_log.txt"
  BString debug_name;     // output_dir + name + "_debug.txt"
};

// Fills names from the script path (leading and trailing blanks removed).
// With consolidated output the output folder is created (mode 0777 under
// the umask, missing parents too); a failure there shows up when the first
// output file cannot be created.
void make_names(const char* path, bool consolidated, Names& names);

// Creates folder and its missing parents; true when it exists afterwards.
bool make_folders(const BString& folder);

// The path of a data file the script names. A name with a folder part is
// taken as written when that file exists (relative to the working folder),
// else below the script folder. A bare name is tried in the output folder
// first when output is consolidated, then in the script folder. result
// holds the last path tried; returns whether that file exists.
bool find_file(const char* name, const BString& script_folder, bool consolidated,
               const BString& output_folder, BString& result);

// One run-log line: " +" wall "| " CPU "| " text (the caller supplies the
// line break). Wall time as minutes:seconds (hours from one hour on); CPU
// time the same, or with milliseconds when ms_timing is set.
void format_line(BString& out, int64_t wall_ms, int64_t cpu_ms, bool ms_timing, const char* text);

// text as one line: every line break a blank, one line break at the end.
void one_line(BString& out, const char* text);

// The header written when the run log is opened: the program title, the
// time stamp, the operating-system text and the two format lines.
void write_header(FILE* file, const char* title, const char* stamp, const char* os_text);

// "\n %s Time:%s  Elapsed Time:%s\n": word, time stamp, elapsed time
// "%02d:%02d:%02d" (hours include whole days).
void write_summary(FILE* file, const char* word, const char* stamp, const char* elapsed);

// Opens the run log for writing. Raises the category-1 error "Problem
// folder is not writable.\n Copy your script to a writable folder" when
// the folder refuses it, "Can't Open Log File %s" for any other failure.
FILE* open_log(const BString& log_name);

}  // namespace job_files
