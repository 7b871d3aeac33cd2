// The script tokenizer's set-up over a text file, read one character at a
// time through the file itself: the reference that the script tokenizer,
// which reads the current line straight from memory, must match in every
// token, value and position, and in the file's own position between tokens.
// Shared by the scanner tests and the tokenizer fuzz target.
#pragma once

#include <cstdint>

#include "base/btoken.h"
#include "base/text_file.h"
#include "base/text_loc.h"

class OneAtATime : public BToken {
 public:
  explicit OneAtATime(TextFile& file) : file_(file) { set_script_conventions(); }
  int getc() override { return file_.getc(); }
  void ungetc(int c) override { file_.ungetc(c); }
  void mark() override {
    where.start_column = where.end_column = last_column();
    where.start_line = where.end_line = static_cast<uint16_t>(file_.line());
  }
  void unmark() override {
    where.end_column = last_column();
    where.end_line = static_cast<uint16_t>(file_.line());
  }
  TextLoc where;

 private:
  uint16_t last_column() const {
    const int n = file_.column() - file_.pushback().length() - 1;
    return static_cast<uint16_t>(n < 0 ? 0 : n > 65535 ? 65535 : n);
  }
  TextFile& file_;
};
