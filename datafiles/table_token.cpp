/*
 * Supplies a tokenizer with characters from a text it owns, and sets escapes on both together.
 */
#include "datafiles/table_token.h"

TableToken::TableToken() : text_(new TextFile) { set_script_conventions(); }

TableToken::~TableToken() { delete text_; }

void TableToken::set_text(TextFile* text) {
  // Setting the same text again must not delete it.
  if (text == text_) return;
  delete text_;
  text_ = text;
}

void TableToken::set_escape(int c) {
  if (text_) text_->set_escape(static_cast<uint8_t>(c));
  BToken::set_escape(c);
}

int TableToken::getc() { return text_ ? text_->getc() : 0; }

void TableToken::ungetc(int c) {
  if (text_) text_->ungetc(c);
}

void TableToken::skip_line() {
  // Characters given back are dropped before moving on.
  unget_ = 0;
  if (!text_) return;
  while (text_->pushback().length() > 0) text_->getc();
  text_->next_line();
}
