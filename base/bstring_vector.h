// String lists: BStringVector (1-based growable vector of BStrings),
// BStringList (a most-recently-used list kept in a ring) and BStringVector2
// (a vector of BStringVectors).
//
// Entries are 1 .. length; slot 0 is allocated but never part of the
// contents. Appending grows the capacity to max(length + 1,
// capacity * 5 / 4 + 10); growing moves the strings (their texts are not
// reallocated). A vector owns its strings, except after release(false),
// which empties them without freeing, for storage that belongs elsewhere.
// These containers belong to one thread at a time; nothing here throws.
#ifndef KX_BASE_BSTRING_VECTOR_H
#define KX_BASE_BSTRING_VECTOR_H

#include <cstdint>
#include <cstdio>

#include "base/bstring.h"

class BStringVector {
 public:
  BStringVector() = default;
  // capacity = max(length, capacity); `length` empty strings.
  BStringVector(int length, int capacity) { create(length, capacity); }
  ~BStringVector();
  BStringVector(const BStringVector&) = delete;
  BStringVector& operator=(const BStringVector&) = delete;

  // For an empty vector: capacity + 1 empty strings, capacity =
  // max(length, capacity).
  void create(int length, int capacity);
  // Without storage: create. When max(length, capacity) exceeds the
  // capacity, the strings 1 .. old length move to a new array. Sets the
  // length; entries past the old length keep what they held when no new
  // array was needed.
  void resize(int length, int capacity);
  // Frees the strings (or, with free_strings false, empties them without
  // freeing their storage) and the array; length and capacity 0.
  void release(bool free_strings = true);

  // Grows to other's length when needed and copies its strings.
  void assign(const BStringVector& other);
  // Takes other's array, length and capacity; other becomes empty.
  void move_from(BStringVector& other);
  // Exchanges entries i and j when both lie in 1 .. length and differ.
  void swap_items(int i, int j);
  // Every entry becomes a copy of s.
  void fill(const BString& s);

  // Appends a copy; returns the new length.
  int push(const BString& s);
  int push_cstr(const char* text);

  // First index with an equal entry (compare / compare_nocase), else 0.
  int find(const BString& s) const;
  int find_nocase(const BString& s) const;
  // The index of an equal entry, else the first empty entry receives s,
  // else push.
  int add_unique(const BString& s);
  void add_all_unique(const BStringVector& other);
  // The first equal entry becomes empty; the length stays.
  void clear_value(const BString& s);
  // For an ascending vector: 0 when an equal entry exists, otherwise
  // inserts s before the first larger entry (or appends) and returns its
  // index.
  int insert_sorted(const BString& s);
  // Removes the first equal entry; the following entries move down.
  void erase_value(const BString& s);
  // Removes entry index (1 .. length; others are ignored); the following
  // entries move down.
  void erase_at(int index);
  // Ascending by BString::compare (exchange sort).
  void sort();

  // "\n        %s(%d)\n" (title, length), then "%5u | %s%s" per entry
  // (index, text, suffix).
  void print(FILE* out, const char* title, const char* suffix) const;
  // prefix, "(%d,%d,%p)" (length, capacity, array), then suffix or "\n".
  void describe(FILE* out, const char* prefix, const char* suffix) const;

  int length() const { return length_; }
  int capacity() const { return capacity_; }
  // Entry i; the caller keeps i in 0 .. capacity.
  BString& operator[](int i) { return data_[i]; }
  const BString& operator[](int i) const { return data_[i]; }
  BString* data() { return data_; }

 protected:
  void grow_for_push();

  BString* data_ = nullptr;
  int32_t length_ = 0;
  int32_t capacity_ = 0;
};

// Most-recently-used list in a ring of ring_size entries: push_recent makes
// a text the newest entry, get(1) is always the last one pushed, and a text
// pushed again moves to the front instead of being duplicated.
class BStringList : public BStringVector {
 public:
  BStringList(int ring_size, int length, int capacity);

  // Makes text the newest entry; returns the newest index.
  int push_recent(const BString& text, bool duplicates_allowed);
  // The n-th most recent entry (1 = newest), n in 1 .. length.
  BString& get(int n);
  // BStringVector::print, then "\n        %s(%d) FILO ORDER\n" and the
  // entries newest first.
  void print(FILE* out, const char* title, const char* suffix) const;

  int ring_size() const { return ring_size_; }
  int newest() const { return newest_; }

 private:
  int index_of(int n) const;

  int32_t ring_size_;
  int32_t newest_ = 0;
};

// 1-based vector of BStringVectors; owns them.
class BStringVector2 {
 public:
  BStringVector2() = default;
  ~BStringVector2();
  BStringVector2(const BStringVector2&) = delete;
  BStringVector2& operator=(const BStringVector2&) = delete;

  void create(int length, int capacity);
  void resize(int length, int capacity);
  void release(bool free_strings = true);
  // Appends a copy of v; returns the new length.
  int push(const BStringVector& v);
  // "\n %s\n", then per vector "  %s[%d]\n" and its print.
  void print(FILE* out, const char* title) const;

  int length() const { return length_; }
  int capacity() const { return capacity_; }
  BStringVector& operator[](int i) { return data_[i]; }
  const BStringVector& operator[](int i) const { return data_[i]; }

 private:
  BStringVector* data_ = nullptr;
  int32_t length_ = 0;
  int32_t capacity_ = 0;
};

#endif  // KX_BASE_BSTRING_VECTOR_H
