/*
 * Prints the batch program's dialogs on the console and reads their answers. Each function fetches
 * its streams through console_in and console_out, so redirected streams apply from the next call
 * on. Notices also go to the thread's second log, and a silent run prints the question but reads
 * no answer. Yes/no dialogs take a whole word, whereas ask_terminate decides on single characters.
 */
#include "batch/console_dialog.h"

#include <atomic>
#include <cctype>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/global_data.h"
#include "control/pde_data.h"

namespace {

// Null means the standard stream, looked up at each use.
std::atomic<FILE*> g_in{nullptr};
std::atomic<FILE*> g_out{nullptr};

const char* text_or_empty(const char* text) { return text ? text : ""; }

// The calling thread's second log file when it is a file of its own.
FILE* second_log() {
  // A log that is stdout itself is left out, since the message would otherwise appear there twice.
  FILE* file = current_thread_context(-1)->trace_file;
  return (file && file != stdout) ? file : nullptr;
}

bool silent() { return global_data().silent != 0; }

// Reads one character, skipping line ends; EOF at the end of the input.
int read_key(FILE* in) {
  for (;;) {
    int c = fgetc(in);
    if (c != '\r' && c != '\n') return c;
  }
}

// Asks until Y or N; the end of the input answers N.
bool ask_until_yes_or_no(FILE* in, FILE* out, const char* question, const char* name) {
  for (;;) {
    // The question is the printf format itself, so it must be a fixed text with at most one %s,
    // filled by name. Any other character repeats it: x and then Y prints it twice.
    fprintf(out, question, name);
    fflush(out);
    int c = read_key(in);
    if (c == EOF) return false;
    if (c == 'Y' || c == 'y') return true;
    if (c == 'N' || c == 'n') return false;
  }
}

}  // namespace

// The streams are neither owned nor closed here; a null restores the standard one.
void set_console_streams(FILE* in, FILE* out) {
  g_in.store(in);
  g_out.store(out);
}

FILE* console_in() {
  FILE* in = g_in.load();
  return in ? in : stdin;
}

FILE* console_out() {
  FILE* out = g_out.load();
  return out ? out : stdout;
}

// Returns the first character of the next word and consumes the rest with the one space or line
// end after it. From "yes no" it returns y and leaves "no" for the next question. Enter alone is
// no answer.
int read_answer(FILE* in) {
  int c = fgetc(in);
  while (c != EOF && std::isspace(c)) c = fgetc(in);
  if (c == EOF) return EOF;
  int first = c;
  // The rest of the word, whatever its length.
  do c = fgetc(in);
  while (c != EOF && !std::isspace(c));
  return first;
}

void Dialog::askok(const char* title, const char* message) {
  KX_TRACE("Dialog::askok");
  if (FILE* log = second_log()) {
    fprintf(log, "Warning: %s: %s\n", text_or_empty(title), text_or_empty(message));
    fflush(log);
  }
  FILE* out = console_out();
  fprintf(out, "%s: %s: OK to continue? ", text_or_empty(title), text_or_empty(message));
  if (silent()) {
    fputc('\n', out);
    fflush(out);
    return;
  }
  fflush(out);
  read_answer(console_in());
}

void Dialog::warndlg(const char* title, const char* message) {
  KX_TRACE("Dialog::warndlg");
  FILE* log = second_log();
  FILE* out = console_out();
  for (FILE* f : {log, out}) {
    if (!f) continue;
    if (title) {
      fprintf(f, "Warning: %s: %s\n", title, text_or_empty(message));
    } else {
      fprintf(f, "Warning: %s\n", text_or_empty(message));
    }
    fflush(f);
  }
}

// Only reports: it neither throws nor ends the job, so the caller carries on.
void Dialog::haltdlg(const char* title, const char* message) {
  KX_TRACE("Dialog::haltdlg");
  FILE* log = second_log();
  FILE* out = console_out();
  for (FILE* f : {log, out}) {
    if (!f) continue;
    fprintf(f, "Halt: %s: %s\n", text_or_empty(title), text_or_empty(message));
    fflush(f);
  }
}

bool Dialog::askyesno(const char* title, const char* message, bool yes_default) {
  KX_TRACE("Dialog::askyesno");
  FILE* out = console_out();
  fprintf(out, "%s: %s:\nContinue(y/n)? ", text_or_empty(title), text_or_empty(message));
  fflush(out);
  // The default counts only in a silent run. Otherwise anything but y or Y means no, including the
  // end of the input.
  if (silent()) return yes_default;
  int c = read_answer(console_in());
  return c == 'y' || c == 'Y';
}

// With true as the default, a silent run passes every pause without throwing.
void Dialog::pause_quit(const char* title, const char* message) {
  if (!askyesno(title, message, true)) throw RTException(RTException::stop_quit, message, nullptr);
}

int Dialog::yesnodlg(const char*, const char*) { return 1; }

bool ask_terminate(FILE* in, FILE* out, const char* job_name, bool batch_member, bool& stop_list) {
  stop_list = false;
  if (!ask_until_yes_or_no(in, out, "\nTerminate %s (Y/N)?", text_or_empty(job_name))) {
    return false;
  }
  // Asked only after a yes for a BATCH member; a no here ends that member alone.
  if (batch_member) stop_list = ask_until_yes_or_no(in, out, "\nTerminate Batch run (Y/N)?", "");
  return true;
}

void console_tick(PDEData& problem) {
  FILE* out = console_out();
  fputc('.', out);
  ++problem.console_ticks;
  // After the 50th dot a new line starts with (50), and dots 51 to 100 follow it.
  if (problem.console_ticks % 50 == 0) fprintf(out, "\n(%d)", problem.console_ticks);
}
