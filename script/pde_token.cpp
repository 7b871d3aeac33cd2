#include "script/pde_token.h"

#include "base/text_file.h"

PDEToken::PDEToken() {
  set_default_classes();
  set_quote('\'');
  set_quote('"');
  set_block_comment("{}");
  set_block_comment("/**/");
  set_line_comment("!");
  set_decimal_point();
}

PDEToken::~PDEToken() = default;

void PDEToken::set_source(TextFile* file, FILE* listing) {
  where.clear();
  where.file = file;
  if (file) file->set_listing(listing);
}

int PDEToken::getc() { return where.file ? where.file->getc() : 0; }

void PDEToken::ungetc(int c) {
  if (where.file) where.file->ungetc(c);
}

void PDEToken::mark() {
  if (!where.file) return;
  where.mark_start();
  where.mark_end();
}

void PDEToken::unmark() {
  if (where.file) where.mark_end();
}
