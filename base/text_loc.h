// Source locations in script text: TextLoc (a file and a range of 1-based
// line and column positions) and TextLocVector (a growable vector of them).
//
// A TextLoc is a plain value: copy it freely; it does not own its file and
// stays meaningful while that TextFile lives (until its include group is
// emptied for the next parse). Tokens, parse values and script errors carry
// one, so messages can point at the offending text and plot titles can
// quote it (TextLoc::text).
//
// This header depends on nothing but <cstdint> and <cstdio>, so any header
// (the exception record among them) may include it.
#ifndef KX_BASE_TEXT_LOC_H
#define KX_BASE_TEXT_LOC_H

#include <cstdint>
#include <cstdio>

class BString;
class TextFile;

class TextLoc {
 public:
  TextFile* file = nullptr;  // null: no location
  uint16_t start_column = 0;
  uint16_t start_line = 0;
  uint16_t end_column = 0;
  uint16_t end_line = 0;

  // Null file, all positions 0.
  TextLoc() = default;
  void clear();

  // Stores the file and positions. The fields are 16 bits wide: positions
  // beyond 65535 are held as 65535 (never wrapped), negative ones as 0.
  void set(TextFile* f, int start_line, int start_column, int end_line, int end_column);

  // Copies the file and the start of other.
  void set_start(const TextLoc& other);
  // Copies the end of other when other belongs to the same file.
  void extend_to(const TextLoc& other);

  // Start (or end) = the position of the last character read from the file:
  // (column - pushback length - 1, line). The file must be set.
  void mark_start();
  void mark_end();

  // The source text of the range (TextFile::extract_range); empty without a
  // file. The end line may be clipped into the file's window and written
  // back, so the record is not const here.
  void text(BString& out);
};

// 1-based vector of locations: entries 1 .. count, slot 0 allocated but
// never part of the contents. Owns its array.
class TextLocVector {
 public:
  TextLocVector() = default;
  ~TextLocVector();
  TextLocVector(const TextLocVector&) = delete;
  TextLocVector& operator=(const TextLocVector&) = delete;

  // Allocates capacity + 1 zeroed records (capacity = max(count, capacity)).
  // UNCLE "VECTOR NOT EMPTY" when the vector already has storage.
  void create(int count, int capacity);
  // Without storage: create. When the capacity grows the records move to a
  // new zeroed array. The count is set in every case.
  void resize(int count, int capacity);
  // Frees the array; count and capacity 0.
  void release();
  // Appends a copy (growing by 8 slots when full); returns the new count.
  int push(const TextLoc& loc);

  // Prints "TextFile=%p (L%d,C%d) to (L%d,C%d) %s\n" (file address, start
  // line and column, end line and column, file name), or "TextFile=%p\n"
  // for a location without a file.
  static void report(const TextLoc& loc, FILE* out);

  int count() const { return count_; }
  int capacity() const { return capacity_; }
  // Entry i, 1 <= i <= count (unchecked: the caller keeps i in range).
  TextLoc& operator[](int i) { return items_[i]; }
  const TextLoc& operator[](int i) const { return items_[i]; }

 private:
  int count_ = 0;
  int capacity_ = 0;
  TextLoc* items_ = nullptr;
};

#endif  // KX_BASE_TEXT_LOC_H
