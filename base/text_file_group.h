// TextFileGroup: the TextFiles of one parse (the main script and every
// include file, each read once) with the stack of files to return to when
// an include file ends.
//
// Protocol of the script reader: destruct (empty the group), nest_file the
// main script, reset (start at slot 1, depth 1); an include directive calls
// nest_file and reads from current_file(); when the current file ends,
// pop_file returns to the including file where the directive left it;
// pop_file false means the input is exhausted. A file included again is
// rewound and read from its lines in memory; TextLocs keep pointing into
// the right file until the group is emptied.
//
// nest_file refuses, leaving the group as it was: a file that cannot be
// read (or is not a regular file), a 101st file, a 101st nesting level, a
// file that is already being read (an include cycle), and an include past
// kMaxIncludes since the group was emptied or reset: files that each
// include the next one twice would otherwise be read 2^n times. refusal() tells which, and
// refusal_message() gives the parse error text for it ("Missing Include
// File\n%s" and its siblings).
//
// The group owns its files; it belongs to the job thread that parses.
#ifndef KX_BASE_TEXT_FILE_GROUP_H
#define KX_BASE_TEXT_FILE_GROUP_H

#include <cstdint>
#include <cstdio>

#include "base/bstring.h"
#include "base/bstring_vector.h"
#include "base/text_file.h"

class TextFileGroup {
 public:
  static constexpr int kMaxFiles = 100;
  static constexpr int kMaxDepth = 100;
  // Include levels entered (a file included again counts again) between
  // two destructs or resets.
  static constexpr int kMaxIncludes = 1000;

  // Why the last nest_file returned false.
  enum Refusal : int32_t { kNone = 0, kMissing = 1, kTooManyFiles = 2, kTooDeep = 3, kCycle = 4 };

  TextFileGroup();
  ~TextFileGroup();
  TextFileGroup(const TextFileGroup&) = delete;
  TextFileGroup& operator=(const TextFileGroup&) = delete;

  // Deletes the files from the last slot down; count 0. Also empties the
  // group before a new parse.
  void destruct();
  // Makes the named file current: the file already held under that name
  // (rewound), or a new one filled from lines when given, else read from
  // the file (line limit 65536). True when it is current; false when
  // refused (see refusal()), with the group unchanged.
  bool nest_file(const BString& name, const BStringVector* lines = nullptr);
  // Leaves the current level; true with the including file current, false
  // at the outermost level (reading is over).
  bool pop_file();
  // Rewinds every file, makes slot 1 current with the listing file, depth 1.
  // The group must hold at least one file.
  void reset(FILE* listing);

  Refusal refusal() const { return refusal_; }
  // The parse error text for the last refusal, with the name: "Missing
  // Include File\n%s", "Too Many Include Files\n%s", "Include Files Nested
  // Too Deeply\n%s" or "Recursive Include File\n%s".
  void refusal_message(BString& out, const BString& name) const;

  int depth() const { return depth_; }
  // Include levels entered since the group was emptied or reset.
  int includes() const { return includes_; }
  int count() const { return count_; }
  int current_index() const { return current_index_; }
  TextFile* current_file() const { return current_file_; }
  // File slot i, 1 <= i <= count.
  TextFile* file(int i) const { return files_[i]; }
  int return_slot(int d) const { return return_stack_[d]; }

 private:
  bool is_being_read(int slot) const;
  void enter(int slot);

  int32_t depth_ = 0;
  int32_t count_ = 0;
  int32_t current_index_ = 0;
  int32_t return_stack_[kMaxDepth + 1] = {};
  TextFile* files_[kMaxFiles + 1] = {};
  TextFile* current_file_ = nullptr;
  Refusal refusal_ = kNone;
  int32_t includes_ = 0;
};

#endif  // KX_BASE_TEXT_FILE_GROUP_H
