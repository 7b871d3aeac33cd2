/*
 * Builds RTException objects, writes them to the logs and throws them. TRAP and UNCLE throw a
 * freshly built exception, whereas Parse_Error, Fatal_Error and Exec_Error fill the
 * saved_exception of the thread's context and throw a copy of it. The constructors that capture
 * errno read it first, and trace texts are copied as soon as they are rendered, since later calls
 * can overwrite both. Texts are replaced as whole strings and not edited in place, so exceptions
 * already thrown keep theirs.
 */
#include "base/rt_exception.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/eval_workspace_head.h"
#include "base/log.h"
#include "base/platform.h"
#include "base/runtime_hooks.h"
#include "base/text_file.h"
#include "base/text_loc.h"
#include "base/thread_context.h"

namespace {

struct CategoryRow {
  int code;
  const char* name;
};

// Table order is part of the contract: category_index answers rows of it.
constexpr CategoryRow kCategories[] = {
    {1, "stop_exec"},     {2, "sys_err"},      {255, "stop_quit"},  {100, "stop_parse"},
    {101, "stop_close"},  {102, "stop_stages"}, {103, "stop_grids"}, {104, "stop_resits"},
    {105, "stop_modes"},  {106, "stop_step"},  {107, "stop_solver"}, {108, "stop_now"},
    {0, "no_more"},
};
// Row of the end marker and also the answer for a code that is not found. The search stops before
// it, so 0 and an unlisted 42 both give 12; a row added to the table must go ahead of the marker
// and raise this number.
constexpr int kEndRow = 12;

// Null becomes an empty string, so a field set through here reads as set but empty, which report()
// and the getters tell apart from a null field.
std::shared_ptr<const std::string> shared_text(const char* text) {
  return std::make_shared<const std::string>(text != nullptr ? text : "");
}

const char* or_empty(const char* text) { return text != nullptr ? text : ""; }

// The system's text for a captured error number.
const char* system_text(int error) {
  // The number reaches Platform::error_text through errno, as the call takes no argument; the
  // thread's own value is put back afterwards.
  int saved = errno;
  errno = error;
  const char* text = Platform::error_text();
  errno = saved;
  return or_empty(text);
}

void print_chain(ThreadContext* context, FILE* file, int depth) {
  if (file != nullptr && context->tb != nullptr) context->tb->print_chain(file, depth);
}

// The chain of the calling thread's table to the log, as print_chain
// writes it, in one write under the log mutex.
void log_chain(ThreadContext* context, int depth) {
  if (context->tb == nullptr) return;
  char text[tbtable::kTextCapacity];
  context->tb->render_copy(true, depth, text, sizeof text);
  write_log_text("%s\n", text);
}

// A thread outside the registry is served the main thread's context: it
// renders a copy of that table into a buffer of its own, never into the
// main thread's buffers.
thread_local char t_outside_text[tbtable::kTextCapacity];

// The calling thread's trace text (depth 10); "" when it has no table.
const char* trace_text(ThreadContext* context) {
  if (context->tb == nullptr) return "";
  // Either result points into a buffer that a later rendering reuses, so callers copy the text at
  // once.
  if (is_current_thread(context->index)) return context->tb->traceback();
  context->tb->render_copy(false, 10, t_outside_text, sizeof t_outside_text);
  return t_outside_text;
}

}  // namespace

// For a caller that brings its own origin text: no trace is rendered and errno is not read, so
// system_error() stays 0 even for category 2.
RTException::RTException(int category, const char* message, const char* from)
    : category_(category), message_(shared_text(message)), traceback_(shared_text(from)) {
  current_thread_context(-1);
  write_log_text("Construct RTException (%d)%s\nFrom %s\n", category, message_->c_str(),
                 traceback_->c_str());
}

RTException::RTException(const char* message, int category) : category_(category) {
  // Read before anything else, because the allocation, the context lookup and the logging below
  // may change errno.
  int error = errno;
  // Copied first: the message may live in the trace table's text buffer,
  // which the chain print below overwrites.
  std::string given = or_empty(message);
  ThreadContext* context = current_thread_context(-1);
  if (category == sys_err) {
    system_error_ = error;
    write_log_text("Construct RTException sys_err %d Thread %d\n", error, context->index);
    log_chain(context, 5);
    // The system's text goes on a line of its own: "open failed" becomes "open failed", a newline,
    // then the text for the captured number.
    given += '\n';
    given += system_text(error);
    message_ = std::make_shared<const std::string>(std::move(given));
  } else {
    write_log_text("Construct RTException (Cat %d) Thread %d msg=%p %s\n", category,
                   context->index, static_cast<const void*>(message), given.c_str());
    log_chain(context, 5);
    message_ = std::make_shared<const std::string>(std::move(given));
  }
  // Rendered after the chain has gone to the log, and copied before the buffer is used again. The
  // log gets a chain of depth 5, the exception a trace of depth 10.
  traceback_ = shared_text(trace_text(context));
  write_log_text("  Trace %s\n", traceback_->c_str());
}

RTException::RTException(int category) : category_(category) {
  int error = errno;
  ThreadContext* context = current_thread_context(-1);
  write_log_text("Construct RTException (Cat %d) Thread %d\n", category, context->index);
  log_chain(context, 5);
  // For the other categories nothing is filled in: message() and traceback() return null, and a
  // catcher must test for that.
  if (category == sys_err) {
    system_error_ = error;
    message_ = shared_text(system_text(error));
    traceback_ = shared_text(trace_text(context));
  }
}

// report() leaves this text out; a catcher has to fetch it with text().
void RTException::set_text(const char* text) { extra_ = shared_text(text); }

// Drops only this object's references; copies made earlier keep their texts and location.
void RTException::clear() {
  category_ = 0;
  system_error_ = 0;
  message_.reset();
  extra_.reset();
  traceback_.reset();
  location_.reset();
}

void RTException::set_message(const char* message) { message_ = shared_text(message); }

void RTException::set_traceback(const char* traceback) { traceback_ = shared_text(traceback); }

void RTException::set_location(const TextLoc& location) {
  location_ = std::make_shared<const TextLoc>(location);
}

// Searches in table order, not code order: 255 gives 2 and 100 gives 3.
int RTException::category_index(int code) {
  for (int i = 0; i < kEndRow; ++i)
    if (kCategories[i].code == code) return i;
  return kEndRow;
}

const char* RTException::category_name(int code) { return kCategories[category_index(code)].name; }

void RTException::report(FILE* file, const char* catcher) const {
  const char* name = category_name(category_);
  const void* message = this->message();
  const void* traceback = this->traceback();
  write_log("%s Catches RTException %s(%d,%p,%p)\n", or_empty(catcher), name, category_, message,
            traceback);
  // Without a file only the log line above is written, and that carries the addresses of the
  // texts, not their content.
  if (file == nullptr) return;
  fprintf(file, "%s Catches RTException %s(%d,%p,%p)\n", or_empty(catcher), name, category_,
          message, traceback);
  if (message_) fprintf(file, "errmsg: %s\n", message_->c_str());
  if (traceback_) fprintf(file, "Traceback:\n%s\n", traceback_->c_str());
}

void TRAP(const char* message) {
  ThreadContext* context = current_thread_context(-1);
  std::string copy = or_empty(message);  // may live in the table's text buffer
  const char* text = copy.c_str();
  write_log_text("TRAP: %s\n", text);
  // Flushed before the throw, so that the line is out even if the exception ends the program.
  flush_log();
  if (context->debug_file != nullptr) {
    fprintf(context->debug_file, "TRAP: %s\n", text);
    print_chain(context, context->debug_file, 10);
  }
  // The constructor takes its own copy of the text, as the local one is destroyed by the
  // unwinding. It also logs a chain, so the log file gets one even without a debug file.
  throw RTException(text, RTException::stop_exec);
}

void UNCLE(const char* message) {
  ThreadContext* context = current_thread_context(-1);
  const char* text = or_empty(message);
  write_log("UNCLE: %s\n", text);
  if (context->debug_file != nullptr) fprintf(context->debug_file, "UNCLE: %s\n", text);
  // A null message is passed on as it is, and the constructor makes it an empty text. Unlike TRAP,
  // this sends no chain to the debug file and does not flush the log itself.
  throw RTException(message, RTException::stop_exec);
}

void raise_index_error(int index, int size, const char* where, const char* what) {
  // TRAP copies this local buffer before it throws. Longer texts are cut to 1023 characters. Index
  // 7 of size 5 with where "row" and what null reads "Index Error [7] of 5 in row (null)".
  char text[1024];
  if (where == nullptr)
    snprintf(text, sizeof text, "Index Error [%d] of %d", index, size);
  else
    snprintf(text, sizeof text, "Index Error [%d] of %d in %s (%s)", index, size, where,
             what != nullptr ? what : "null");
  TRAP(text);
}

void raise_length_error(int first, int second, const char* where) {
  char text[1024];
  snprintf(text, sizeof text, "Length Error %d:%d in %s", first, second, or_empty(where));
  TRAP(text);
}

void under_construction() { TRAP("UNDER CONSTRUCTION"); }

void Parse_Error(const TextLoc& location, const char* message, const char* extra1,
                 const char* extra2) {
  ThreadContext* context = current_thread_context(-1);
  // Working on a copy keeps the position valid even if the caller passed the location held by
  // saved_exception, which is replaced below.
  TextLoc where = location;
  std::string trace = trace_text(context);
  const char* file_text = "";
  if (where.file != nullptr) file_text = where.file->name().c_str();
  FILE* debug = context->debug_file;

  write_log("Parse_Error at Line %d Col %d\n in file %s\n", where.start_line, where.start_column,
            file_text);
  if (debug != nullptr)
    fprintf(debug, "Parse_Error at Line %d Cols %d-%d\n in file %s\n", where.start_line,
            where.start_column, where.end_column, file_text);
  // These lines hold message alone; extra1 and extra2 show only in the report further down.
  write_log("%s\n%s\n", or_empty(message), trace.c_str());
  if (debug != nullptr) fprintf(debug, "%s\n%s\n", or_empty(message), trace.c_str());

  // Joined without separators, so spacing is up to the caller: "Unknown name " with "abc" and null
  // gives "Unknown name abc".
  std::string text = or_empty(message);
  if (extra1 != nullptr) text += extra1;
  if (extra2 != nullptr) text += extra2;
  RTException& saved = context->saved_exception;
  saved.set_message(text.c_str());
  saved.set_traceback(trace.c_str());
  saved.set_category(RTException::stop_parse);
  saved.set_location(where);
  saved.report(log_file(), "Parse_Error");
  if (debug != nullptr) saved.report(debug, "Parse_Error");
  // The copy constructor writes no log line, so the error is reported explicitly beforehand. The
  // copy shares the texts; a later error on this thread gives saved new strings and leaves the
  // thrown ones alone.
  throw RTException(saved);
}

void Parse_Error_noloc(const char* message, const char* extra1, const char* extra2) {
  Parse_Error(TextLoc(), message, extra1, extra2);
}

namespace {

// The common tail of Fatal_Error and Exec_Error.
[[noreturn]] void raise_run_error(const char* text, const std::string& trace, const char* catcher,
                                  bool to_log) {
  ThreadContext* context = current_thread_context(-1);
  FILE* debug = context->debug_file;
  // Fatal_Error passes true. Exec_Error passes false, which keeps its text and report out of the
  // log, so without a debug file they reach only the catcher.
  if (to_log) write_log("%s\n", text);
  if (debug != nullptr) fprintf(debug, "%s\n", text);
  RTException& saved = context->saved_exception;
  saved.set_message(text);
  saved.set_traceback(trace.c_str());
  saved.set_category(RTException::stop_exec);
  if (to_log) saved.report(log_file(), catcher);
  if (debug != nullptr) saved.report(debug, catcher);
  throw RTException(saved);
}

}  // namespace

void Fatal_Error(const char* message) {
  ThreadContext* context = current_thread_context(-1);
  std::string trace = trace_text(context);
  // Holds 511 characters, of which the fixed parts take 20, so a message of up to 491 keeps the
  // closing words.
  char text[512];
  snprintf(text, sizeof text, "Error: \n%s\n%s", or_empty(message), "Run Halted.");
  raise_run_error(text, trace, "Fatal_Error", true);
}

void Exec_Error(const char* message) {
  ThreadContext* context = current_thread_context(-1);
  std::string trace = trace_text(context);
  char text[512];
  snprintf(text, sizeof text, "Error: %s\n%s", or_empty(message),
           "An internal processing error has occurred.\n       Please contact Tallory Inc.");
  raise_run_error(text, trace, "Exec_Error", false);
}

// Two zero bytes end the copy: "abc" takes 5 bytes, 3 characters and 2 zeros. The result is null
// when malloc fails.
char* cstring_dup(const char* text) {
  const char* source = or_empty(text);
  size_t n = strlen(source);
  char* copy = static_cast<char*>(malloc(n + 2));
  if (copy == nullptr) return nullptr;
  memcpy(copy, source, n + 1);
  copy[n + 1] = 0;
  return copy;
}

// realloc may move the text, so the caller must go on with the returned pointer. more must not
// point into text, whose old block may be gone by the time more is copied. "ab" plus "cd" takes 6
// bytes, 4 characters and 2 zeros.
char* cstring_append(char* text, const char* more) {
  if (text == nullptr) return cstring_dup(more);
  if (more == nullptr) return text;
  size_t n = strlen(text);
  size_t m = strlen(more);
  char* grown = static_cast<char*>(realloc(text, n + m + 2));
  // A failed realloc leaves the old block intact, so the caller still owns text, without the
  // addition.
  if (grown == nullptr) return text;
  memcpy(grown + n, more, m + 1);
  grown[n + m + 1] = 0;
  return grown;
}

int thread_dbflag(const char* name) {
  ThreadContext* context = current_thread_context(-1);
  DbFlagHook hook = dbflag_hook();
  EvalWorkspaceHead* workspace = context->eval_workspace;
  // workspace->problem points to a job pointer, so both levels are tested: a workspace can exist
  // while no job is set.
  if (hook == nullptr || workspace == nullptr || workspace->problem == nullptr ||
      *workspace->problem == nullptr)
    return 0;
  return hook(*workspace->problem, name);
}
