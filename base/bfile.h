// BFile: buffered binary and text stream over a POSIX file descriptor.
//
// Reading: open -> read / getc / read_* / read_line ... -> close_read.
// Writing: create -> write / putc / write_* ... -> close_write (the
// destructor also closes a stream that is still open).
// Binary numbers are in the machine's little-endian order, or byte-reversed
// (big-endian files) after set_swap(1); strings carry an unsigned 16-bit
// length prefix. Text lines end at NUL, LF, CR, CR LF or ^Z.
//
// Misuse (a wrong state, a second buffer) raises UNCLE "Illegal file state
// (%d)" / "Duplicate buffer allocation" (category 1). Descriptor failures
// raise category 2 with "%s: %s" (operation word, file name) followed by the
// system's error text; the words are "Open", "Read", "Create", "Write",
// "Close" and "Seek". A missing file at open is no exception: open returns
// false and error_text() tells why.
//
// Writes hand the whole buffer to the descriptor, retrying interrupted and
// partial writes. A descriptor that accepts no bytes at all stops the writer
// (state 4): from then on every writing operation, flush and close_write
// report the "Write" system error (close_write first releases the
// descriptor and buffer), so a lost file is never reported as written.
//
// One thread at a time per stream; streams share no storage.
#ifndef KX_BASE_BFILE_H
#define KX_BASE_BFILE_H

#include <sys/types.h>

#include <cstdint>

#include "base/bstring.h"

class BFile {
 public:
  enum State : int32_t { kClosed = 0, kReading = 1, kWriting = 2, kEndOfFile = 3, kStopped = 4 };

  BFile();
  // A writing stream is flushed and closed; a reading stream is closed.
  // Failures are logged, never thrown.
  ~BFile();
  BFile(const BFile&) = delete;
  BFile& operator=(const BFile&) = delete;

  // State, flags, descriptor, buffer pointer, sizes and positions to 0
  // (name, error text and file size stay). Does not close or free anything.
  void reset();
  // Takes over state, swap flag, descriptor, buffer, sizes, positions and
  // name; other is left closed. Escape byte, file size and error text stay.
  void move_from(BFile& other);
  // swap = 1 when the file's byte order code differs from the machine's (0);
  // 1 = big-endian files. Call after open or create, which clear the flag.
  void set_swap(int file_order) { swap_ = file_order != 0 ? 1 : 0; }
  void set_swap_flag(uint8_t flag) { swap_ = flag; }
  void set_escape(uint8_t byte) { escape_ = byte; }

  // ---- reading ----
  // Opens path for reading with a buffer of buffer_size bytes and reads the
  // first buffer. False (error_text() set) when the path does not exist or
  // cannot be opened read-only, or is not a regular file (a folder, FIFO or
  // device; the error text says so).
  bool open(int buffer_size, const char* path);
  bool open(int buffer_size, const BString& path);
  // State 1 or 3: closes the descriptor and frees the buffer; state 0: nothing.
  void close_read();
  // Copies up to n bytes; returns the count copied. At end of file the
  // state becomes 3 and the rest of dst is untouched; in state 3 the n
  // bytes are zero-filled and 0 is returned.
  int read(void* dst, int n);
  // The next byte 0..255; 0 when the end is reached (state becomes 3), 26
  // (^Z) on every call in state 3.
  int getc() {
    if (state_ == kReading && position_ < count_) return buffer_[position_++];
    return getc_refill();
  }
  uint16_t read_short();
  uint16_t read_ushort() { return read_short(); }
  int32_t read_int();
  float read_float();
  double read_double();
  // Reads a 16-bit length L, then min(L, size) bytes into buf (no
  // terminator) and skips the rest; returns L.
  int read_string(char* buf, int size);
  // Reads a 16-bit length L and L bytes into s; its length becomes L.
  void read_bstring(BString& s);
  // One text line into buf: at most size characters kept (further ones
  // replace the last kept one), no terminator; returns the count kept; 0 at
  // once in state 3.
  int read_text_line(char* buf, int size);
  // One text line into s (line end not stored); with an escape byte set,
  // that byte and the 8 bytes after it are stored verbatim. In state 3 s
  // becomes empty. Characters past the string limit are dropped and
  // line_cut() tells so until the next read_line.
  void read_line(BString& s);
  bool line_cut() const { return line_cut_; }
  bool at_eof() const { return state_ == kEndOfFile; }
  // State 1: the file's current size from the descriptor's status.
  int64_t size();
  // State 1: drops the unread rest of the buffer; returns minus the count.
  int discard_buffer();

  // ---- writing ----
  // Creates (truncates) path, mode 0644, with a buffer of buffer_size bytes.
  // Raises the "Create" system error on failure; true otherwise.
  bool create(int buffer_size, const char* path);
  bool create(int buffer_size, const BString& path);
  // Copies n bytes into the buffer, writing it out whenever it is full;
  // returns the bytes taken (fewer when the writer stopped).
  int write(const void* src, int n);
  void putc(int byte);
  void write_short(uint16_t v);
  void write_ushort(uint16_t v) { write_short(v); }
  void write_int(int32_t v);
  void write_float(float v);
  void write_double(double v);
  // 16-bit length (strlen taken to 16 bits), then the characters.
  void write_string(const char* text);
  void write_bstring(const BString& s);
  // The characters only.
  void write_text(const BString& s);
  // The characters, then a line feed (any length).
  void write_line(const char* text);
  void write_line_bstring(const BString& s);
  // State 2: writes the buffered bytes; state 0: nothing.
  void flush();
  // State 2: writes the buffered bytes, closes the descriptor, frees the
  // buffer, state 0; then raises "Close" when the final write or the close
  // failed. State 4: releases the same way and raises "Write". State 0:
  // nothing.
  void close_write();
  // State 2: writes count bytes at the file offset directly (outside the
  // buffer); the descriptor then returns to where the stream writes next.
  void patch(int64_t offset, const void* bytes, uint16_t count);

  // ---- positioning ----
  // The logical position of the next byte read or written.
  int64_t tell() const;
  // Moves to the offset (pending bytes written first; reading: the buffer
  // is emptied; at end of file the state returns to 1 when the offset lies
  // before the end reached).
  void seek(int64_t offset);

  // ---- errors ----
  [[noreturn]] void state_error() const;
  // "%s: %s" (word, file name) in the thread's message buffer, thrown as
  // category 2 with the system's text for errno.
  [[noreturn]] void system_error(const char* word) const;

  // ---- fields ----
  int32_t state() const { return state_; }
  uint8_t escape() const { return escape_; }
  uint8_t swap() const { return swap_; }
  int32_t descriptor() const { return descriptor_; }
  int32_t buffer_size() const { return buffer_size_; }
  int32_t count() const { return count_; }
  int32_t position() const { return position_; }
  int64_t file_position() const { return file_position_; }
  int64_t file_size() const { return file_size_; }
  const BString& name() const { return name_; }
  const BString& error_text() const { return error_; }

  // The descriptor write used by every writing operation (write(2) by
  // default). A test seam: tests install a descriptor that accepts only part
  // of each request, or nothing. Returns the previous function.
  using WriteFunction = ssize_t (*)(int fd, const void* data, size_t n);
  static WriteFunction set_write_function(WriteFunction fn);

 private:
  int getc_refill();
  // Reads one buffer from the descriptor (count, position, file position);
  // false at end of file. Raises the system error `word` on failure.
  bool refill(const char* word);
  // Writes the pending bytes; returns false when the descriptor stopped
  // accepting bytes. A failing write raises the system error `word`.
  bool write_pending(const char* word);
  // State 2 required; a stopped writer raises the "Write" system error.
  void require_writing() const;
  void release_storage();
  // Appends c to a line being read, or drops it (and marks the cut) when
  // the line is at the string limit.
  void push_kept(BString& s, int c);
  void read_swapped(void* dst, int n);
  void write_swapped(const void* src, int n);

  int32_t state_ = 0;
  uint8_t escape_ = 0;
  uint8_t swap_ = 0;
  int32_t descriptor_ = 0;
  uint8_t* buffer_ = nullptr;
  int32_t buffer_size_ = 0;
  int32_t count_ = 0;
  int32_t position_ = 0;
  int64_t file_position_ = 0;
  int64_t file_size_ = 0;
  BString name_;
  BString error_;
  // The last read_line dropped characters past the string limit.
  bool line_cut_ = false;
};

#endif  // KX_BASE_BFILE_H
