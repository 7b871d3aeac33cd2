// Dialog: the batch program's message boxes and questions on the console.
// Questions are printed on the output stream and answered on the input
// stream, one whitespace-delimited word at a time (only its first character
// counts); in a silent run (-S) nothing is read and the defaults are taken.
// Every operation runs on the calling thread; none goes through the task
// queue.
//
// The streams are standard input and output unless a test sets others with
// set_console_streams.
#pragma once

#include <cstdio>

class PDEData;

class Dialog {
 public:
  // "%s: %s: OK to continue? "; then a newline when silent, else one word
  // is read and ignored. Also "Warning: %s: %s\n" to the thread's second
  // log file.
  static void askok(const char* title, const char* message);
  // "Warning: %s: %s\n" ("Warning: %s\n" for a null title) to the second
  // log file and the output. Reads nothing.
  static void warndlg(const char* title, const char* message);
  // "Halt: %s: %s\n" to the second log file and the output. Reads nothing.
  static void haltdlg(const char* title, const char* message);
  // "%s: %s:\nContinue(y/n)? "; the default when silent, else true exactly
  // when the word read starts with 'y' or 'Y'. End of input answers false.
  static bool askyesno(const char* title, const char* message, bool yes_default);
  // askyesno with the default yes; a no raises category 255 (the run ends
  // as a user interrupt).
  static void pause_quit(const char* title, const char* message);
  // The first button, at once; prints and reads nothing.
  static int yesnodlg(const char* title, const char* message);
};

// The streams of the console dialogs (null restores the standard ones).
void set_console_streams(FILE* in, FILE* out);
FILE* console_in();
FILE* console_out();

// The first character of the next whitespace-delimited word of in (the
// word is read whole); EOF when the input ends first.
int read_answer(FILE* in);

// The interrupt questions after the key q: "\nTerminate %s (Y/N)?" until Y
// or N, and for a BATCH member then "\nTerminate Batch run (Y/N)?" until Y
// or N. Line ends are skipped; any other character asks again; the end of
// the input answers N. Returns true when the job is to end; stop_list is set
// when the BATCH run is to end as well.
bool ask_terminate(FILE* in, FILE* out, const char* job_name, bool batch_member, bool& stop_list);

// PDEData::console_tick: "." and, at every 50th tick, "\n(%d)" with the
// count; the output is not flushed.
void console_tick(PDEData& problem);
