#include "script/pde_token.h"

#include "base/text_file.h"

PDEToken::PDEToken() { set_script_conventions(); }

PDEToken::~PDEToken() = default;

namespace {

// A position as TextLoc holds it: 0..65535, never wrapped.
uint16_t clamp_position(int n) {
  return static_cast<uint16_t>(n < 0 ? 0 : n > 65535 ? 65535 : n);
}

}  // namespace

void PDEToken::set_source(TextFile* file, FILE* listing) {
  // The old file may be gone already (an include file that ended): its
  // window is dropped, not handed back (unmark did that already).
  close_window();
  in_token_ = 0;
  where.clear();
  where.file = file;
  // While a window is open the tokenizer keeps the positions itself.
  keep_positions(file ? &where : nullptr, file ? file->column_slot() : nullptr);
  if (file) file->set_listing(listing);
}

void PDEToken::lend_window(TextFile& file) {
  const char* text;
  int length;
  if (!file.current_line(text, length)) return;
  const unsigned char* line = reinterpret_cast<const unsigned char*>(text);
  open_window(line, line + file.column() - 1, line + length, file.move_count(),
              clamp_position(file.line()));
}

void PDEToken::take_back_window(TextFile& file) {
  if (!window_open()) return;
  file.set_column(window_column() + 1);
  close_window();
}

void PDEToken::hand_back_column(TextFile& file) {
  if (window_open()) file.set_column(window_column() + 1);
}

int PDEToken::getc() {
  TextFile* file = where.file;
  if (!file) return 0;
  if (window_current()) {
    if (win_pos_ != win_end_) {
      // A look-ahead between tokens: from the window, the file kept right.
      const int c = *win_pos_++;
      file->set_column(window_column() + 1);
      return c;
    }
    // The line is read to its end, nothing given back: the line feed, and
    // the file's column past it, as the file's getc gives them there. No
    // window is lent past a line end.
    const int length = window_column();
    close_window();
    file->set_column(length + 2);
    return '\n';
  }
  take_back_window(*file);
  const int c = file->getc();
  if (in_token()) lend_window(*file);
  return c;
}

void PDEToken::ungetc(int c) {
  TextFile* file = where.file;
  if (!file) return;
  if (window_current() && win_pos_ != win_start_ && win_pos_[-1] == c) {
    --win_pos_;
    file->set_column(window_column() + 1);
    return;
  }
  take_back_window(*file);
  file->ungetc(c);
  if (in_token()) lend_window(*file);
}


// The position of the last character read (TextLoc::mark_start); with a
// window open nothing is given back and its column is the file's.
int PDEToken::last_read_column(const TextFile& file) const {
  if (window_open()) return window_column();
  return file.column() - file.pushback().length() - 1;
}

void PDEToken::mark() {
  TextFile* file = where.file;
  if (!file) return;
  where.start_column = where.end_column = clamp_position(last_read_column(*file));
  where.start_line = where.end_line = clamp_position(file->line());
}

void PDEToken::unmark() {
  TextFile* file = where.file;
  if (!file) return;
  where.end_column = clamp_position(last_read_column(*file));
  where.end_line = clamp_position(file->line());
  // The window stays for the next token; the file is right in between.
  hand_back_column(*file);
}
