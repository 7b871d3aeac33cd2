/*
 * Keeps a window of a text's lines in memory and hands it out line by line or character by
 * character. Slot k of lines_ holds line offset_ + k, so a line number is valid from offset_ + 1
 * to last_line_ and is turned into a slot by subtracting offset_. While more_ is set the reader
 * stays open, and next_line calls read_more to slide the window forward when it runs out. getc
 * builds on next_line and serves pushed-back characters first. Writing closes the reader and puts
 * out the lines held in the window.
 */
#include "base/text_file.h"

#include <algorithm>

#include "base/rt_exception.h"
#include "base/trace.h"

namespace {

// Lines kept from the old window when it slides.
constexpr int kContextLines = 5;
// Growth of the window of read_string.
constexpr int kStringGrowth = 100;

}  // namespace

TextFile::TextFile() = default;

// An exception leaving a destructor would end the program, so a failed close is only reported.
TextFile::~TextFile() {
  try {
    destruct();
  } catch (const RTException& e) {
    e.report(nullptr, "TextFile::~TextFile");
  }
}

void TextFile::destruct() {
  ++moves_;
  KX_TRACE("TextFile::destruct");
  close_reader();
  pushback_.release();
  if (writer_.state() != BFile::kClosed) writer_.close_write();
  lines_.release();
  name_.release();
  column_ = 1;
  line_ = 0;
  offset_ = 0;
  last_line_ = 0;
  cut_line_ = 0;
}

// more_ falls together with the reader, so next_line stops at last_line_ instead of asking a
// closed file for more.
void TextFile::close_reader() {
  if (reader_.state() != BFile::kClosed) reader_.close_read();
  more_ = 0;
}

// ---- filling ----

bool TextFile::read(const BString& path, int line_limit) {
  ++moves_;
  KX_TRACE("TextFile::read");
  if (!read_file(path, line_limit)) return false;
  column_ = 1;
  line_ = 0;
  // Empty lines at the end are dropped only when the whole file fits; in a partial window they may
  // lie in the middle of the file.
  if (!more_) {
    int n = lines_.length();
    while (n > 0 && lines_[n].length() == 0) --n;
    lines_.resize(n, 0);
    last_line_ = offset_ + n;
  }
  next_line();
  return true;
}

bool TextFile::read_file(const BString& path, int line_limit) {
  ++moves_;
  KX_TRACE("TextFile::read_file");
  close_reader();
  if (!reader_.open(buffer_size_, path)) return false;
  name_.assign(path);
  if (line_limit < 1) line_limit = 1;
  // Guesses the line count at 30 bytes a line, with at least 100 slots but never more than
  // line_limit. A file of 30000 bytes gets 1000 slots and grows by 200, given a high enough limit.
  int64_t k = reader_.size() / 30;
  if (k < 100) k = 100;
  if (k > line_limit) k = line_limit;
  const int growth = k < 500 ? 100 : static_cast<int>(k / 5);
  lines_.release();
  lines_.create(0, static_cast<int>(k));
  offset_ = 0;
  last_line_ = 0;
  cut_line_ = 0;
  more_ = 1;
  for (;;) {
    int n = lines_.length();
    if (n >= lines_.capacity()) {
      // Leaving here keeps the reader open and more_ at 1, so read_more can continue from this
      // point.
      if (lines_.capacity() >= line_limit) break;
      lines_.resize(n, std::min(lines_.capacity() + growth, line_limit));
    }
    lines_.resize(n + 1, 0);
    reader_.read_line(lines_[n + 1]);
    last_line_ = n + 1;
    if (reader_.line_cut()) note_cut(last_line_);
    if (reader_.at_eof()) {
      close_reader();
      break;
    }
  }
  return true;
}

bool TextFile::load_lines(const BString& name, const BStringVector& lines) {
  ++moves_;
  close_reader();
  name_.assign(name);
  lines_.release();
  lines_.create(0, lines.capacity());
  lines_.assign(lines);
  column_ = 1;
  line_ = 0;
  offset_ = 0;
  last_line_ = 0;
  cut_line_ = 0;
  return true;
}

bool TextFile::read_string(const char* text) {
  ++moves_;
  close_reader();
  lines_.release();
  lines_.create(0, kStringGrowth);
  cut_line_ = 0;
  if (text) {
    // Positions count from 1, hence the pos - 1 in each access.
    int pos = 1;
    while (text[pos - 1] != 0) {
      int n = lines_.length();
      // Doubling keeps a long text linear to fill.
      if (n >= lines_.capacity()) lines_.resize(n, std::max(2 * lines_.capacity(), kStringGrowth));
      lines_.resize(n + 1, 0);
      BString& line = lines_[n + 1];
      int next = line.get_line(text, pos);
      // get_line keeps at most the string limit; the rest of the line is lost.
      if (line.length() == BString::kMaxLength) {
        // A line of exactly the limit is whole if the text or the line ends right after it. Any
        // other character there means that something was lost.
        char after = text[pos - 1 + BString::kMaxLength];
        if (after != 0 && after != '\n' && after != '\r') note_cut(n + 1);
      }
      pos = next;
    }
  }
  column_ = 1;
  line_ = 0;
  offset_ = 0;
  last_line_ = lines_.length();
  next_line();
  return true;
}

bool TextFile::set_name(const BString& name) {
  ++moves_;
  name_.assign(name);
  column_ = 1;
  line_ = 0;
  offset_ = 0;
  last_line_ = 0;
  return true;
}

// Remembers the lowest line number that was cut; 0 stands for none.
void TextFile::note_cut(int line) {
  if (cut_line_ == 0 || line < cut_line_) cut_line_ = line;
}

// ---- lines ----

void TextFile::echo_line() {
  fprintf(listing_, "%5d| %s\n", line_, lines_[line_ - offset_].c_str());
  fflush(listing_);
}

int TextFile::next_line() {
  ++moves_;
  if (line_ >= last_line_) {
    if (more_) read_more();
    if (line_ >= last_line_) return 0;
  }
  ++line_;
  column_ = 1;
  if (listing_) echo_line();
  return line_ - offset_;
}

void TextFile::read_more() {
  ++moves_;
  if (!more_) return;
  const int n = lines_.length();
  // A window of few slots keeps fewer lines, so that every slide reads at
  // least one new line.
  const int keep = std::min({n, kContextLines, lines_.capacity() - 1});
  offset_ = last_line_ - keep;
  for (int k = 1; k <= keep; ++k) lines_[k].assign(lines_[n - keep + k]);
  lines_.resize(keep, 0);
  while (lines_.length() < lines_.capacity()) {
    int i = lines_.length() + 1;
    lines_.resize(i, 0);
    reader_.read_line(lines_[i]);
    if (reader_.line_cut()) note_cut(offset_ + i);
    if (reader_.at_eof()) {
      close_reader();
      break;
    }
  }
  last_line_ = offset_ + lines_.length();
}

// Goes back to the start of the window, not of the file: lines that slid out are not read again.
void TextFile::rewind() {
  ++moves_;
  line_ = offset_;
  last_line_ = offset_ + lines_.length();
  pushback_.resize(0, 0);
  next_line();
}

// Returns 0 at the end and a line feed after each line it reads through. The lines "ab", "" and
// "c" give a, b, line feed, c, line feed, then 0.
int TextFile::getc() {
  ++moves_;
  if (pushback_.length() > 0) return static_cast<int>(pushback_.pop() & 255u);
  if (line_ <= offset_) return 0;
  const BString* cur = &lines_[line_ - offset_];
  const int len = cur->length();
  // The cast keeps bytes above 127 from coming out negative.
  if (column_ <= len) return static_cast<unsigned char>(cur->at(column_++));
  if (column_ == len + 1) {
    ++column_;
    return '\n';
  }
  // Past the line end: the next non-empty line; empty lines passed over
  // here give no line feed of their own.
  do {
    if (next_line() == 0) return 0;
    // Fetched anew, because next_line may have slid the window and changed what the slots hold.
    cur = &lines_[line_ - offset_];
  } while (cur->length() < 1);
  return static_cast<unsigned char>(cur->at(column_++));
}

// ---- locations ----

void TextFile::location(TextLoc& loc) {
  // Characters pushed back count as unread: column 7 with two of them gives 5.
  int col = column_ - pushback_.length();
  loc.set(this, line_, col, line_, col);
}

void TextFile::location_start(TextLoc& loc) {
  TextLoc here;
  location(here);
  loc.file = this;
  loc.start_column = here.start_column;
  loc.start_line = here.start_line;
}

void TextFile::location_end(TextLoc& loc) {
  TextLoc here;
  location(here);
  loc.file = this;
  loc.end_column = here.end_column;
  loc.end_line = here.end_line;
}

void TextFile::seek(int line, int column) {
  ++moves_;
  if (line <= offset_ || line > last_line_) UNCLE("SEEK outside buffer.");
  line_ = line;
  column_ = column;
}

void TextFile::extract_line(BString& out, int line) {
  if (line <= offset_ || line > last_line_) UNCLE("EXTRACT outside buffer.");
  out.assign(lines_[line - offset_]);
}

void TextFile::replace_line(int line, const BString& s) {
  ++moves_;
  if (line <= offset_ || line > last_line_) UNCLE("REPLACE outside buffer.");
  lines_[line - offset_].assign(s);
}

void TextFile::extract_range(BString& out, TextLoc& loc) {
  out.resize(0, 0);
  int end_line = loc.end_line;
  if (end_line <= offset_)
    end_line = offset_;
  else if (end_line > last_line_)
    end_line = last_line_;
  loc.end_line = static_cast<uint16_t>(end_line);
  if (end_line <= offset_) return;
  int start_line = loc.start_line;
  int start_column = loc.start_column;
  if (start_line <= offset_) {
    start_line = offset_ + 1;
    start_column = 1;
  }
  if (start_column < 1) start_column = 1;
  for (int ln = start_line; ln <= end_line; ++ln) {
    const BString& t = lines_[ln - offset_];
    const int from = ln == start_line ? start_column : 1;
    // One past the length on inner lines, which makes the test below add the space.
    const int to = ln == end_line ? loc.end_column : t.length() + 1;
    const int last = std::min(to, t.length());
    for (int c = from; c <= last; ++c) out.push(t.at(c));
    if (to > t.length()) {
      out.push(' ');
      if (ln == end_line) break;
    }
  }
}

// ---- writing ----

void TextFile::abandon_writer() {
  try {
    writer_.close_write();
  } catch (const RTException& e) {
    e.report(nullptr, "TextFile::write_file");
  }
}

bool TextFile::write_file() {
  ++moves_;
  KX_TRACE("TextFile::write_file");
  // name_ may be the very file being read, so the reader is closed before the output is created.
  close_reader();
  writer_.create(buffer_size_, name_);
  offset_ = 0;
  try {
    for (int i = 1; i <= lines_.length(); ++i) {
      writer_.write_line_bstring(lines_[i]);
      if (writer_.state() == BFile::kStopped) break;
    }
    if (writer_.state() == BFile::kWriting) writer_.flush();
  } catch (const RTException&) {
    // A stopped device is handled below and returns false; any other error closes the writer and
    // goes on to the caller.
    if (writer_.state() != BFile::kStopped) {
      abandon_writer();
      throw;
    }
  }
  if (writer_.state() == BFile::kStopped) {
    // The device took no more bytes: the file on disk is incomplete.
    abandon_writer();
    return false;
  }
  writer_.close_write();
  return true;
}

bool TextFile::write_file_as(const BString& name) {
  // The new name stays in place even if the write fails.
  name_.assign(name);
  return write_file();
}

void TextFile::clear() {
  ++moves_;
  lines_.release();
  close_reader();
}
