// PDEToken: the character tokenizer of descriptor scripts, a BToken whose
// characters come from the TextFile being read (the script or one of its
// include files) and which keeps the script range of the current token.
//
// Configuration: names of letters, digits and '_'; quotes ' and "; nested
// block comments {...} and /*...*/; line comments from '!'; '.' may start a
// number. The scanner (PDEParserData::readsymbol) switches the source when
// an include file starts or ends. Used by the parsing thread only.
#ifndef KX_SCRIPT_PDE_TOKEN_H
#define KX_SCRIPT_PDE_TOKEN_H

#include <cstdio>

#include "base/btoken.h"
#include "base/text_file.h"
#include "base/text_loc.h"

class PDEToken : public BToken {
 public:
  PDEToken();
  ~PDEToken() override;

  // Reads from file from now on (null: the end of the text) and lets the
  // file echo each line it reaches to listing (null: no echo).
  void set_source(TextFile* file, FILE* listing);
  TextFile* source() const { return where.file; }
  // The name text of the last name token, for upper-casing in place.
  BString& name_text() { return name_; }

  // The next character of the source; 0 at its end or without a source.
  int getc() override;
  // Gives a character back to the source (read again last-given first).
  void ungetc(int c) override;
  // Start / end of `where` = the position of the last character read; at
  // the end the source takes its column back from the window. While a
  // window is open the tokenizer does the same without these calls.
  void mark() override;
  void unmark() override;

  // The character getc would read next, when the window holds it: the
  // scanner's look-ahead, a getc and its give-back in one (the file's
  // column as they would leave it). False otherwise: use getc and ungetc.
  bool peek(int& c) {
    if (!window_current() || win_pos_ == win_end_) return false;
    c = *win_pos_;
    where.file->set_column(window_column() + 1);
    return true;
  }
  // Reads the character peek gave, as getc would.
  void take_peeked() {
    ++win_pos_;
    where.file->set_column(window_column() + 1);
  }

  // Script range of the current token; its file is the source.
  TextLoc where;

 private:
  // While a token is read the current line is read from memory (BToken's
  // window); the file's column is stale until the window is handed back.
  void lend_window(TextFile& file);
  // Closes the window, the file taking its column back.
  void take_back_window(TextFile& file);
  // The window stays; the file takes its column.
  void hand_back_column(TextFile& file);
  int last_read_column(const TextFile& file) const;
};

#endif  // KX_SCRIPT_PDE_TOKEN_H
