// TextFile: a text read line by line and character by character (a script,
// an include file, a table or transfer file).
//
// Use: read (or load_lines / read_string), then getc / ungetc (tokenizers)
// or next_line (record readers) until they return 0; rewind starts again at
// the window's first line.
//
// Only a window of lines is held: at most the line limit given to read;
// when the current line is the window's last and the file has more lines,
// the window slides, keeping the five lines before as context. Lines and
// columns are 1-based; slot k of the window holds line offset() + k.
// getc yields one '\n' per line end; empty lines reached by stepping past a
// line end give no line feed of their own. Characters given back with
// ungetc are read again last-given first. With a listing file set, every
// line reached is echoed as "%5d| %s\n" and flushed.
//
// Lines longer than a string can hold (BString::kMaxLength characters)
// keep their head; first_cut_line() names the first such line, so that a
// reader can refuse the text instead of reading a line that lost its tail.
//
// A file that cannot be opened is no exception: read returns false and
// error_text() tells why. Positions outside the window raise UNCLE "SEEK
// outside buffer.", "EXTRACT outside buffer." or "REPLACE outside buffer.".
// Used by one thread at a time; owns its lines, streams and strings; the
// listing FILE belongs to the caller.
#ifndef KX_BASE_TEXT_FILE_H
#define KX_BASE_TEXT_FILE_H

#include <cstdint>
#include <cstdio>

#include "base/bfile.h"
#include "base/bstring.h"
#include "base/bstring_vector.h"
#include "base/text_loc.h"

class TextFile {
 public:
  // Line limits used by the system's readers.
  static constexpr int kScriptLineLimit = 65536;
  static constexpr int kTableLineLimit = 10000;
  static constexpr int kDefaultBufferSize = 32768;
  static constexpr int kTableBufferSize = 131072;

  // Empty text: no lines, streams closed, column 1, line 0, offset 0.
  TextFile();
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Closes a reader still open and releases pushback, streams, lines, name.
  void destruct();
  void set_buffer_size(int bytes) { buffer_size_ = bytes; }
  // Escape byte of the reader (table files carrying raw doubles).
  void set_escape(uint8_t byte) { reader_.set_escape(byte); }
  void set_listing(FILE* listing) { listing_ = listing; }

  // read_file, then drops trailing empty lines when the whole file is in
  // the window, and positions on line 1. False when the file cannot be
  // opened or is not a regular file (error_text() says why).
  bool read(const BString& path, int line_limit);
  // Opens the reader, stores the name and fills the window; false when the
  // file cannot be opened.
  bool read_file(const BString& path, int line_limit);
  // The text becomes a copy of lines (slots 1 .. its length); rewind
  // before reading.
  bool load_lines(const BString& name, const BStringVector& lines);
  // Splits text into lines at NUL, LF, CR and CR LF, then positions on
  // line 1.
  bool read_string(const char* text);
  bool set_name(const BString& name);
  void file_name(BString& out) const { out.assign(name_); }
  const BString& name() const { return name_; }

  // Advances to the next line (sliding the window when needed), column 1;
  // returns its slot in the window, or 0 at the end (nothing changes then).
  int next_line();
  // Slides the window: the last five lines move to slots 1..5, the rest is
  // refilled from the reader.
  void read_more();
  // Back to the window's first line; the pushback is emptied.
  void rewind();

  // The next character (0..255); 0 at the end of the text.
  int getc();
  // The character just read from the line (the usual look-ahead) goes
  // back by stepping the column back: the same text is read again, at the
  // same location.
  void ungetc(int c) {
    ++moves_;
    if (pushback_.length() == 0 && line_ > offset_ && column_ > 1) {
      const BString& cur = lines_[line_ - offset_];
      const int len = cur.length();
      if (column_ <= len + 1 ? static_cast<unsigned char>(cur.at(column_ - 1)) == c
                             : column_ == len + 2 && c == '\n') {
        --column_;
        return;
      }
    }
    pushback_.push(static_cast<char>(c));
  }
  void push_back_char(int c) { ungetc(c); }
  // The current line for a tokenizer that reads it straight from memory
  // (BToken's window): its text and length, when nothing is given back and
  // the column lies within the line or just past its end; false otherwise.
  // The reader moves on by itself and hands its position back with
  // set_column before anything else reads from the text.
  bool current_line(const char*& text, int& length) const {
    if (pushback_.length() != 0 || line_ <= offset_) return false;
    const BString& cur = lines_[line_ - offset_];
    if (column_ > cur.length() + 1) return false;
    text = cur.c_str();
    length = cur.length();
    return true;
  }
  void set_column(int column) { column_ = column; }
  // Where the column is kept, for such a reader that hands its position
  // back at every token end without a call.
  int32_t* column_slot() { return &column_; }
  // Counts every other read, move and change of the text, so that such a
  // reader can tell that its copy of the position went stale.
  const uint32_t* move_count() const { return &moves_; }

  // Start and end (or only the start, or only the end) = the position of
  // the next unread character: (column - pushback length, line).
  void location(TextLoc& loc);
  void location_start(TextLoc& loc);
  void location_end(TextLoc& loc);
  // Sets line and column; the line must lie in the window.
  void seek(int line, int column);
  // The text from the location's start line and column to its end line and
  // column (inclusive), one blank for each line end inside the range, and
  // one blank when the end column lies beyond its line. Lines outside the
  // window are left out; the end line is clipped into the window and
  // written back into loc.
  void extract_range(BString& out, TextLoc& loc);
  void extract_line(BString& out, int line);
  void replace_line(int line, const BString& s);
  BStringVector& lines() {
    ++moves_;
    return lines_;
  }

  // Writes lines 1 .. length, each with a line feed, to the file of the
  // text's name (created or truncated; "Create" system error on failure).
  // False when the device stopped accepting bytes: the file is incomplete.
  // Sets the window offset to 0.
  bool write_file();
  bool write_file_as(const BString& name);
  // Releases the lines, closes a reader still open.
  void clear();

  // ---- fields ----
  int buffer_size() const { return buffer_size_; }
  int column() const { return column_; }
  int line() const { return line_; }
  int offset() const { return offset_; }
  int last_line() const { return last_line_; }
  bool more() const { return more_ != 0; }
  // The first line read so far whose tail was lost (longer than
  // BString::kMaxLength); 0 when none.
  int first_cut_line() const { return cut_line_; }
  const BString& pushback() const { return pushback_; }
  FILE* listing() const { return listing_; }
  // The reader's error text after a failed read.
  const BString& error_text() const { return reader_.error_text(); }

 private:
  void close_reader();
  // Closes a failed writer; its error is logged, not thrown.
  void abandon_writer();
  void echo_line();
  void note_cut(int line);

  int32_t buffer_size_ = kDefaultBufferSize;
  BString name_;
  int32_t column_ = 1;
  int32_t line_ = 0;
  int32_t offset_ = 0;
  int32_t last_line_ = 0;
  BStringVector lines_;
  BFile reader_;
  BFile writer_;
  uint8_t more_ = 0;
  BString pushback_;
  FILE* listing_ = nullptr;
  int32_t cut_line_ = 0;
  uint32_t moves_ = 0;
};

#endif  // KX_BASE_TEXT_FILE_H
