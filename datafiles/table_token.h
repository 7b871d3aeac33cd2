// TableToken: the tokenizer of table data files and transfer files, a
// BToken whose characters come from a TextFile it owns.
//
// Classes: every white-space character is a blank; names are a letter
// followed by letters, digits and underscores; numbers are decimal or "0x"
// hexadecimal integers and reals (a real may start with the decimal point);
// strings are in single or double quotes; "{...}", "/*...*/" and "!" to the
// end of the line are comments. Everything else is a single character.
//
// Use: construct, give it a text with set_text (or read into text()), then
// call next_token. Used by one thread at a time.
#pragma once

#include "base/btoken.h"
#include "base/text_file.h"

class TableToken : public BToken {
 public:
  TableToken();
  ~TableToken() override;

  // Takes ownership of text (the previous one is deleted).
  void set_text(TextFile* text);
  TextFile* text() const { return text_; }
  // Hands the text over to the caller; the token has none afterwards.
  TextFile* release_text() {
    TextFile* t = text_;
    text_ = nullptr;
    return t;
  }

  // After c the next 8 bytes are the raw bytes of a double, both for the
  // reader of the text and for the tokenizer.
  void set_escape(int c);

  // Drops a token given back and what the text has given back, and moves
  // to the start of the next line.
  void skip_line();

  int getc() override;
  void ungetc(int c) override;

 private:
  TextFile* text_;
};
