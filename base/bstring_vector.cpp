/*
 * Keeps growable arrays of strings, a ring of recent strings built on such an array, and an array
 * of such arrays. Entries count from 1: arrays have one more slot than their capacity, and index 0
 * is left free to mean "not found". Growth and reordering hand over string storage instead of
 * copying text, while push and assign copy. References to entries do not survive growth, because
 * the old array is deleted.
 */
#include "base/bstring_vector.h"

#include <algorithm>
#include <new>

namespace {

// Exchanges two strings by moving their storage (no text is copied).
void swap_strings(BString& a, BString& b) {
  BString t;
  t.move_from(a);
  a.move_from(b);
  b.move_from(t);
}

// A quarter more plus 10, so an empty vector goes to 10, then 22, then 37. The maximum guarantees
// room for one more entry.
int grown_capacity(int length, int capacity) {
  return std::max(length + 1, capacity * 5 / 4 + 10);
}

}  // namespace

// ---- BStringVector ----

BStringVector::~BStringVector() {
  release(true);
}

// Takes over data_ without freeing it, so it must be called only while no array is held. Even a
// capacity of 0 allocates the slot at index 0, which makes data_ non-null.
void BStringVector::create(int length, int capacity) {
  int cap = std::max(length, capacity);
  if (cap < 0) cap = 0;
  data_ = new BString[cap + 1];
  length_ = std::max(length, 0);
  capacity_ = cap;
}

// Capacity never shrinks here. A smaller length only hides the entries past it: they keep their
// text and storage, and show again if the length is raised within the same capacity.
void BStringVector::resize(int length, int capacity) {
  if (!data_) {
    create(length, capacity);
    return;
  }
  int want = std::max(length, capacity);
  if (want > capacity_) {
    BString* a = new BString[want + 1];
    for (int i = 1; i <= length_; ++i) a[i].move_from(data_[i]);
    delete[] data_;
    data_ = a;
    capacity_ = want;
  }
  length_ = std::max(length, 0);
}

void BStringVector::release(bool free_strings) {
  if (data_) {
    if (!free_strings)
      // A fresh empty string built over each entry: its storage is left to
      // its other owner.
      for (int i = 0; i <= capacity_; ++i) new (&data_[i]) BString();
    // Destroys all capacity_ + 1 strings, which is why the loop above covers index 0 and the spare
    // entries too.
    delete[] data_;
  }
  data_ = nullptr;
  length_ = 0;
  capacity_ = 0;
}

void BStringVector::assign(const BStringVector& other) {
  if (&other == this) return;
  if (!data_ || other.length_ > capacity_) resize(other.length_, other.length_);
  for (int i = 1; i <= other.length_; ++i) data_[i].assign(other.data_[i]);
  length_ = other.length_;
}

// Frees its own strings and leaves other without an array, so the storage has one owner. Without
// the self test, release would destroy the very strings to be moved.
void BStringVector::move_from(BStringVector& other) {
  if (&other == this) return;
  release(true);
  data_ = other.data_;
  length_ = other.length_;
  capacity_ = other.capacity_;
  other.data_ = nullptr;
  other.length_ = 0;
  other.capacity_ = 0;
}

void BStringVector::swap_items(int i, int j) {
  if (i == j || i < 1 || j < 1 || i > length_ || j > length_) return;
  swap_strings(data_[i], data_[j]);
}

void BStringVector::fill(const BString& s) {
  for (int i = 1; i <= length_; ++i) data_[i].assign(s);
}

void BStringVector::grow_for_push() {
  if (!data_ || length_ >= capacity_) {
    int old = length_;
    resize(length_, grown_capacity(length_, capacity_));
    length_ = old;
  }
}

// s must not be an entry of this vector: growth deletes the array it lies in before the text is
// copied.
int BStringVector::push(const BString& s) {
  grow_for_push();
  data_[++length_].assign(s);
  return length_;
}

int BStringVector::push_cstr(const char* text) {
  grow_for_push();
  data_[++length_].assign_cstr(text);
  return length_;
}

int BStringVector::find(const BString& s) const {
  for (int i = 1; i <= length_; ++i)
    if (data_[i].compare(s) == 0) return i;
  return 0;
}

int BStringVector::find_nocase(const BString& s) const {
  for (int i = 1; i <= length_; ++i)
    if (data_[i].compare_nocase(s) == 0) return i;
  return 0;
}

// An empty entry, such as clear_value leaves, is reused before the vector grows, so a new string
// may land between older ones.
int BStringVector::add_unique(const BString& s) {
  if (int i = find(s)) return i;
  for (int i = 1; i <= length_; ++i) {
    if (data_[i].length() == 0) {
      data_[i].assign(s);
      return i;
    }
  }
  return push(s);
}

void BStringVector::add_all_unique(const BStringVector& other) {
  for (int i = 1; i <= other.length_; ++i) add_unique(other.data_[i]);
}

// Empties the first match in place, so the other strings keep their indexes; erase_value closes
// the gap instead.
void BStringVector::clear_value(const BString& s) {
  if (int i = find(s)) data_[i].resize(0, 0);
}

// Needs the order that sort gives, shorter strings first: "aa" goes between "b" and "ccc" and
// returns 2. A string already present is not added and returns 0.
int BStringVector::insert_sorted(const BString& s) {
  int at = length_ + 1;
  for (int i = 1; i <= length_; ++i) {
    int c = data_[i].compare(s);
    if (c == 0) return 0;
    if (c > 0) {
      at = i;
      break;
    }
  }
  push(s);
  // The new string sits at the end; walk it down to its place.
  for (int k = length_; k > at; --k) swap_strings(data_[k], data_[k - 1]);
  return at;
}

void BStringVector::erase_at(int index) {
  if (index < 1 || index > length_) return;
  // Swapping carries the erased string to the end, where it is emptied, and keeps the order of the
  // rest.
  for (int k = index; k < length_; ++k) swap_strings(data_[k], data_[k + 1]);
  data_[length_].resize(0, 0);
  --length_;
}

void BStringVector::erase_value(const BString& s) {
  if (int i = find(s)) erase_at(i);
}

// After pass i, entry i holds the least of those remaining. The number of comparisons grows with
// the square of the length, so this suits short lists.
void BStringVector::sort() {
  for (int i = 1; i <= length_; ++i)
    for (int j = i + 1; j <= length_; ++j)
      if (data_[j].compare(data_[i]) < 0) swap_strings(data_[i], data_[j]);
}

void BStringVector::print(FILE* out, const char* title, const char* suffix) const {
  fprintf(out, "\n        %s(%d)\n", title ? title : "", length_);
  for (int i = 1; i <= length_; ++i)
    fprintf(out, "%5u | %s%s", static_cast<unsigned>(i), data_[i].c_str(), suffix ? suffix : "");
}

void BStringVector::describe(FILE* out, const char* prefix, const char* suffix) const {
  fprintf(out, "%s(%d,%d,%p)", prefix ? prefix : "", length_, capacity_, static_cast<void*>(data_));
  fputs(suffix ? suffix : "\n", out);
}

// ---- BStringList ----

BStringList::BStringList(int ring_size, int length, int capacity) : ring_size_(ring_size) {
  create(length, capacity);
}

// n counts back from the newest entry, which is 1, and must lie in 1 to length_. With a full ring
// of 5 and newest_ 2, n = 3 gives 0, which wraps to slot 5.
int BStringList::index_of(int n) const {
  int i = newest_ - n + 1;
  if (i <= 0) i += ring_size_;
  return i;
}

BString& BStringList::get(int n) {
  return data_[index_of(n)];
}

// Returns the slot that holds text, or 0 for a ring without room. With duplicates refused, a
// string already present becomes the newest instead of being stored twice.
int BStringList::push_recent(const BString& text, bool duplicates_allowed) {
  const int r = ring_size_;
  // A ring without room holds nothing (and has no slot to advance to).
  if (r < 1) return 0;
  if (!duplicates_allowed) {
    int i = find(text);
    if (i != 0) {
      if (i == newest_) return newest_;
      // Here slot order is still age order, oldest first, so the entry can be erased and the push
      // below adds it at the end.
      if (length_ < r || newest_ == length_) {
        erase_at(i);
        newest_ = length_;
      } else {
        // Full, wrapped ring: walk entry i forward in ring order up to the
        // newest slot; the entries it passes each move one step older.
        int k = i;
        // With 4 slots, newest_ 2 and i 4, the swaps are 4 with 1, then 1 with 2.
        while (k != newest_) {
          int next = k % r + 1;
          swap_strings(data_[k], data_[next]);
          k = next;
        }
        data_[newest_].assign(text);
        return newest_;
      }
    }
  }
  if (length_ < r) {
    push(text);
    newest_ = length_;
  } else {
    // The slot after the newest holds the oldest entry, which is overwritten; after slot r comes
    // slot 1.
    newest_ = newest_ % r + 1;
    data_[newest_].assign(text);
  }
  return newest_;
}

void BStringList::print(FILE* out, const char* title, const char* suffix) const {
  // Prints in slot order first, then from newest to oldest.
  BStringVector::print(out, title, suffix);
  fprintf(out, "\n        %s(%d) FILO ORDER\n", title ? title : "", length_);
  for (int p = 1; p <= length_; ++p)
    fprintf(out, "%5u | %s%s", static_cast<unsigned>(p), data_[index_of(p)].c_str(),
            suffix ? suffix : "");
}

// ---- BStringVector2 ----

BStringVector2::~BStringVector2() {
  release(true);
}

void BStringVector2::create(int length, int capacity) {
  int cap = std::max(std::max(length, capacity), 0);
  data_ = new BStringVector[cap + 1];
  // Gives each row an array of its own, spare rows included, so even an empty row has a non-null
  // data_.
  for (int i = 0; i <= cap; ++i) data_[i].create(0, 0);
  length_ = std::max(length, 0);
  capacity_ = cap;
}

void BStringVector2::resize(int length, int capacity) {
  if (!data_) {
    create(length, capacity);
    return;
  }
  int want = std::max(length, capacity);
  if (want > capacity_) {
    BStringVector* a = new BStringVector[want + 1];
    for (int i = 0; i <= want; ++i) a[i].create(0, 0);
    // Rows change owner whole; move_from first frees the small array just created for the new row.
    for (int i = 1; i <= length_; ++i) a[i].move_from(data_[i]);
    delete[] data_;
    data_ = a;
    capacity_ = want;
  }
  length_ = std::max(length, 0);
}

void BStringVector2::release(bool free_strings) {
  if (data_) {
    // Must come before delete[]: the row destructors call release(true), and finding no array left
    // they do not free strings that free_strings = false leaves to another owner.
    for (int i = 0; i <= capacity_; ++i) data_[i].release(free_strings);
    delete[] data_;
  }
  data_ = nullptr;
  length_ = 0;
  capacity_ = 0;
}

// Copies the row's strings. v must not be a row of this object, since growth deletes the old rows
// first.
int BStringVector2::push(const BStringVector& v) {
  if (!data_ || length_ >= capacity_) {
    int old = length_;
    resize(length_, grown_capacity(length_, capacity_));
    length_ = old;
  }
  data_[++length_].assign(v);
  return length_;
}

void BStringVector2::print(FILE* out, const char* title) const {
  fprintf(out, "\n %s\n", title ? title : "");
  for (int i = 1; i <= length_; ++i) {
    fprintf(out, "  %s[%d]\n", title ? title : "", i);
    data_[i].print(out, title, "\n");
  }
}
