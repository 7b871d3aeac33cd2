// RTException: the one exception type of the system, thrown and caught by
// value, and the raising functions built on it.
//
// Internal errors go through TRAP or UNCLE (category 1); script errors through
// Parse_Error (category 100); run errors the user caused through Fatal_Error;
// internal processing errors through Exec_Error. Every constructor writes a
// trace of its construction straight to the log file.
//
// Copies share their texts: each text is an immutable, reference-counted
// string, so a copy thrown by a worker and rethrown by the caller stays valid
// after the original is gone, and no copy frees what another still uses.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

class TextLoc;
class Tree;
class PDEData;

class RTException {
 public:
  // Category codes (the category table, in the values the run control uses).
  static constexpr int stop_exec = 1;     // run error, every internal error
  static constexpr int sys_err = 2;       // system error (errno captured)
  static constexpr int stop_parse = 100;  // script error with location
  static constexpr int stop_close = 101;
  static constexpr int stop_stages = 102;
  static constexpr int stop_grids = 103;
  static constexpr int stop_resits = 104;
  static constexpr int stop_modes = 105;
  static constexpr int stop_step = 106;
  static constexpr int stop_solver = 107;
  static constexpr int stop_now = 108;    // user interrupt
  static constexpr int stop_quit = 255;
  static constexpr int no_more = 0;       // end marker of the table

  // A cleared exception: category 0, all texts and the location null.
  constexpr RTException() noexcept = default;

  // Message and traceback become copies of message and of the origin text
  // (empty texts for null). Writes
  // "Construct RTException (%d)%s\nFrom %s\n" to the log file.
  RTException(int category, const char* message, const char* from);

  // The main constructor: captures the calling thread's traceback (depth 10);
  // category 2 also captures errno and appends the system's text for it.
  RTException(const char* message, int category);

  // Category only. For category 2: captures errno, the message becomes the
  // system's text and the traceback the thread's trace text.
  explicit RTException(int category);

  RTException(const RTException&) = default;
  RTException(RTException&&) noexcept = default;
  RTException& operator=(const RTException&) = default;
  RTException& operator=(RTException&&) noexcept = default;
  ~RTException() = default;

  int category() const { return category_; }
  int system_error() const { return system_error_; }
  // The texts; null when not set.
  const char* message() const { return message_ ? message_->c_str() : nullptr; }
  const char* text() const { return extra_ ? extra_->c_str() : nullptr; }
  const char* traceback() const { return traceback_ ? traceback_->c_str() : nullptr; }
  // The script location of a category-100 error; null otherwise.
  const TextLoc* location() const { return location_.get(); }

  // Extra text = a copy of text (empty for null).
  void set_text(const char* text);
  // Sets all six fields to zero/null.
  void clear();

  // Field setters for the raisers that fill a thread's saved exception.
  void set_category(int category) { category_ = category; }
  void set_message(const char* message);
  void set_traceback(const char* traceback);
  void set_location(const TextLoc& location);

  // The 0-based row of code in the category table; 12 (the end marker's row)
  // when absent.
  static int category_index(int code);
  // The name of the code's row; "no_more" when absent.
  static const char* category_name(int code);

  // A catcher's report: the log line and the same text to file
  // "%s Catches RTException %s(%d,%p,%p)\n", then "errmsg: %s\n" and
  // "Traceback:\n%s\n" to file when those texts are set. file may be null.
  void report(FILE* file, const char* catcher) const;

 private:
  int category_ = 0;
  int system_error_ = 0;
  std::shared_ptr<const std::string> message_;
  std::shared_ptr<const std::string> extra_;
  std::shared_ptr<const std::string> traceback_;
  std::shared_ptr<const TextLoc> location_;
};

// Internal error: "TRAP: %s\n" straight to the log file (flushed), the same
// line and the call chain (depth 10) to the thread's debug file; throws
// category 1 with message.
[[noreturn]] void TRAP(const char* message);

// Broken internal consistency: the log line "UNCLE: %s\n" and the same text
// to the thread's debug file; throws category 1 with message.
[[noreturn]] void UNCLE(const char* message);

// "Index Error [%d] of %d in %s (%s)" (what null: "(null)"; where null: only
// "Index Error [%d] of %d"), raised through TRAP.
[[noreturn]] void raise_index_error(int index, int size, const char* where, const char* what);

// "Length Error %d:%d in %s", raised through TRAP.
[[noreturn]] void raise_length_error(int first, int second, const char* where);

// TRAP with "UNDER CONSTRUCTION".
[[noreturn]] void under_construction();

// Script error (category 100) at location: logs the position and trace,
// stores the error as the thread's saved exception, reports it and throws a
// copy. extra1 and extra2 (either may be null) follow the message directly.
[[noreturn]] void Parse_Error(const TextLoc& location, const char* message, const char* extra1,
                              const char* extra2);

// Parse_Error with an empty location (no file, all positions 0).
[[noreturn]] void Parse_Error_noloc(const char* message, const char* extra1, const char* extra2);

// Parse_Error at the script location recorded on an expression-tree node.
// Declared here, defined with Tree in the expression subsystem: callable from
// that subsystem and above only.
[[noreturn]] void Parse_Error_at_tree(const Tree* node, const char* message, const char* extra1,
                                      const char* extra2);

// A run error the user caused: "Error: \n%s\nRun Halted." (category 1).
[[noreturn]] void Fatal_Error(const char* message);

// An internal processing error (category 1), reported to the debug file only.
[[noreturn]] void Exec_Error(const char* message);

// A heap copy of text (null gives ""), in a buffer of length + 2 characters
// allocated with malloc; the caller frees it with free.
char* cstring_dup(const char* text);

// Appends more to a malloc'ed text, enlarging its buffer (realloc); a null
// text gives cstring_dup(more), a null more returns text unchanged.
char* cstring_append(char* text, const char* more);

// The named script DEBUG flag of the job the calling thread works for,
// through the registered flag hook; 0 when no hook, workspace or job is set.
int thread_dbflag(const char* name);
