// The editor's colouring: EditToken, the script tokenizer over the text of
// an editor, and the keyword test against the script grammar's own symbol
// names, so the colouring never drifts from what the parser accepts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/btoken.h"

// Style numbers of the editor control (its own lexer is off).
enum EditStyle : char {
  kStyleDefault = 0,
  kStyleString = 1,
  kStyleKeyword = 3,
  kStyleComment = 4,
};

// BToken over a byte range of the editor's text, read once into a buffer.
// Positions are byte offsets into that text, the control's own positions.
class EditToken : public BToken {
 public:
  // Default letters and blanks; no quotes or comments until
  // set_script_forms.
  EditToken();

  // ' and " strings, {} and /**/ block comments, ! line comments.
  void set_script_forms();
  // Reads text[first .. last]; text[length] and past give the end mark.
  void reset(const char* text, int32_t length, int32_t first, int32_t last);

  int getc() override;
  void ungetc(int c) override;
  void mark() override { start = position - 1; }
  void unmark() override { last = position - 1; }

  const char* text = nullptr;
  int32_t length = 0;
  int32_t position = 0;
  int32_t end = 0;
  int32_t start = 0;
  int32_t last = 0;
};

// The keywords of the script language: the names of the grammar's symbol
// table from its first one that starts with a letter to the end of the
// table. The test ignores case.
class EditKeywords {
 public:
  EditKeywords();
  bool iskeyword(const char* name, int length) const;
  // Where the keywords start in the grammar's table, and how many there are.
  const char* first() const { return first_; }
  int count() const { return count_; }

 private:
  const char* first_ = nullptr;
  int count_ = 0;
  std::vector<std::string> sorted_;
};

// The program-wide keyword table (made on first use).
const EditKeywords& edit_keywords();

// The style of every byte of text[0 .. length), restyled from the first
// character (a comment can open anywhere above a change): keywords 3,
// strings 1, comments 4, everything else 0. styles gets length entries.
void style_script_text(const char* text, int32_t length, EditToken& tokenizer,
                       const EditKeywords& keywords, std::vector<char>& styles);
