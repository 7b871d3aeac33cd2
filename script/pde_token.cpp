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

int PDEToken::read_run(uint32_t class_mask, BString* out) {
  return where.file ? where.file->getc_run(classes_, class_mask, out) : 0;
}

namespace {

// A position as TextLoc holds it: 0..65535, never wrapped.
uint16_t clamp_position(int n) {
  return static_cast<uint16_t>(n < 0 ? 0 : n > 65535 ? 65535 : n);
}

// The position of the last character read (TextLoc::mark_start).
uint16_t last_read_column(const TextFile& file) {
  return clamp_position(file.column() - file.pushback().length() - 1);
}

}  // namespace

void PDEToken::mark() {
  if (!where.file) return;
  where.start_column = where.end_column = last_read_column(*where.file);
  where.start_line = where.end_line = clamp_position(where.file->line());
}

void PDEToken::unmark() {
  if (!where.file) return;
  where.end_column = last_read_column(*where.file);
  where.end_line = clamp_position(where.file->line());
}
