// Lists of (index, value) pairs held as two parallel 1-based arrays:
// LDVector (32-bit index, double value: the row of the sparse matrix, and a
// plain pair list elsewhere), LLVector (32-bit index and value: column maps
// and bookkeeping) and LBVector (32-bit index, byte value: face lists).
//
// Both arrays have capacity + 1 slots; slot 0 holds (0, 0), is never a
// position, and is checked at release, so a caller that stores through the
// position 0 of a failed find is caught there. Pairs beyond the length keep
// what they held. Order is the caller's business: the sorted operations
// (set, locate, seek, locate_hint, insert_sorted) expect indices strictly
// ascending over 1..length and keep them so; the others ignore order.
//
// Sparse-matrix access pattern (LDVector):
//     int32_t p = 0;                  // a fresh search
//     if (!row.seek(col, p)) {        // p: the last position with index < col
//       row.insert_at(++p, col, 0.0);
//     }
//     row.value[p] += a;              // p now holds col
// The position may be kept and reused for the next, larger column.
// A list is used by one thread at a time; nothing locks.
#pragma once

#include <cstdint>
#include <cstdio>

#include "containers/container_header.h"

class LVector;
class DVector;

// ---- search kernels on a plain 1-based ascending index array ----

// Bisection over positions low..high (low 0 means 1, high 0 means n; n >=
// 1): low when idx[low] >= key, high when idx[high] <= key, otherwise the
// p with idx[p] <= key < idx[p + 1].
inline int32_t pair_locate(const int32_t* idx, int32_t n, int32_t key, int32_t low, int32_t high) {
  if (low == 0) low = 1;
  if (high == 0) high = n;
  if (idx[low] >= key) return low;
  if (idx[high] <= key) return high;
  while (high - low > 1) {
    const int32_t mid = (low + high) / 2;
    if (idx[mid] > key)
      high = mid;
    else
      low = mid;
  }
  return low;
}

// The remembered-position search: on return pos is the last position whose
// index is at most key (0 when none); true when that index equals key.
// pos must be 0 or at or before the key's place. More than 10 positions
// ahead it bisects, otherwise it walks.
inline bool pair_seek(const int32_t* idx, int32_t n, int32_t key, int32_t& pos) {
  if (n <= 0 || key < idx[1]) {
    pos = 0;
    return false;
  }
  if (key > idx[n]) {
    pos = n;
    return false;
  }
  int32_t p = pos;
  if (n - p > 10) {
    p = pair_locate(idx, n, key, p, n);
    pos = p;
    return idx[p] == key;
  }
  while (p < n && idx[p + 1] <= key) pos = ++p;
  return idx[p] == key;
}

// ---- LDVector ----

class LDVector {
 public:
  static constexpr int32_t base_index = 1;
  static constexpr int32_t growth_divisor = 4;
  static constexpr int32_t growth_addend = 8;

  int32_t* index = nullptr;  // slots 0..capacity
  double* value = nullptr;   // slots 0..capacity
  int32_t len = 0;
  int32_t capw = 0;  // capacity << 4 | flag bits (kept; kLentStorage tested)
  const char* name = nullptr;
  int16_t thread = -1;  // slot of the thread that last ran create

  // Flag bit of capw: the arrays are lent by an owner (a matrix's row
  // arena) that frees them. A release drops them without freeing; a growth
  // copies the pairs into arrays of the list's own and leaves them; moves
  // and take_header carry the flag with the arrays.
  static constexpr int32_t kLentStorage = 0x8;
  bool lent() const { return (capw & kLentStorage) != 0; }
  // Frees own storage (unchecked, as a growth does), then takes the
  // owner's arrays of limit + 1 slots each with length pairs in use.
  void lend(int32_t* idx, double* val, int32_t length, int32_t limit);

  LDVector() = default;
  explicit LDVector(int32_t length) { create(length, length); }
  LDVector(int32_t length, int32_t limit) { create(length, limit); }
  explicit LDVector(const char* name_text) : name(name_text) {}
  LDVector(int32_t length, const char* name_text) : name(name_text) { create(length, length); }
  explicit LDVector(ThreadIndex t) : thread(t.slot) {}
  LDVector(const char* name_text, ThreadIndex t) : name(name_text), thread(t.slot) {}
  LDVector(int32_t length, ThreadIndex t) : thread(t.slot) { create(length, length); }
  // No separate limit: the capacity is the length.
  LDVector(int32_t length, int32_t /*limit*/, const char* name_text, ThreadIndex t)
      : name(name_text), thread(t.slot) {
    create(length, length);
  }
  LDVector(const LDVector&) = delete;
  LDVector& operator=(const LDVector&) = delete;
  LDVector(LDVector&& x) noexcept;
  // Releases; a corrupt slot 0 is reported (not thrown) and freed anyway.
  ~LDVector();

  int32_t size() const { return len; }
  int32_t capacity() const { return capw >> 4; }

  // ---- storage ----

  // Both arrays with max(length, limit) + 1 zeroed slots (none for 0).
  // Expects no storage; keeps the flag bits.
  void create(int32_t length, int32_t limit);
  // Grows to exactly max(length, limit) when smaller; never shrinks.
  void xresize(int32_t length, int32_t limit);
  // UNCLE "LDVector[0] corrupt!" when slot 0 is not (0, 0): slot 0 is reset
  // and nothing is freed, so a second release succeeds.
  void release();
  // Takes other's arrays, length and capacity (own flag bits kept); other is
  // left empty. Releases own storage first.
  LDVector& move_assign(LDVector& other);
  LDVector& assign(const LDVector& other);
  LDVector& assign_scaled(const LDVector& other, double factor);
  void set_thread_index(int slot) { thread = static_cast<int16_t>(slot); }
  // Moves the whole header (both arrays, length, capacity, name, thread)
  // into this empty list and leaves other empty; for nested growth.
  void take_header(LDVector& other);

  // ---- pairs (results are positions) ----

  // Appends, growing to capacity * 5 / 4 + 8 when full; the new length.
  int32_t push(int32_t idx, double val) {
    if (len >= capacity()) grow_for_push();
    ++len;
    index[len] = idx;
    value[len] = val;
    return len;
  }
  // Ascending row: overwrites the value of idx when present, else inserts
  // the pair at its place.
  int32_t set(int32_t idx, double val);
  // Keeps the values ascending; an equal last value is not inserted (its
  // position is returned); 0 when no place is found.
  int32_t insert_by_value(int32_t idx, double val);
  // Shifts positions from `position` up one place (position >= 1; beyond
  // the length it appends); returns the position passed in.
  int32_t insert_at(int32_t position, int32_t idx, double val);
  // Positions outside 1..length do nothing.
  void remove_at(int32_t position);
  void remove_index(int32_t idx);
  // The first pair with idx; else the first pair with index 0 is reused;
  // else a push.
  int32_t find_or_add(int32_t idx, double val);
  // First position with idx, else 0.
  int32_t find(int32_t idx) const;

  // ---- search in ascending rows (see pair_locate, pair_seek) ----

  int32_t locate(int32_t key, int32_t low, int32_t high) const {
    return pair_locate(index, len, key, low, high);
  }
  bool seek(int32_t key, int32_t& position) const { return pair_seek(index, len, key, position); }
  // With a remembered position (below the length) or null.
  int32_t locate_hint(int32_t key, int32_t* hint) const;

  // ---- values ----

  void negate();
  // Summed in position order in double; 0 when empty.
  double total() const;
  double sum_abs() const;
  double norm2() const;
  // Exchange sorts moving the pairs.
  void sort_by_index();
  void sort_by_value();
  // perm = positions by ascending value (heap sort); the pairs stay.
  void sort_index(LVector& perm) const;

  // ---- merges of ascending rows (the sparse matrix's row arithmetic) ----
  // Defined with the sparse matrix (solvers/sparse_rows.cpp): callable from
  // the solvers and above only. Sums are formed in long double and rounded
  // once per result.

  // this += other (a common index adds, a new one is inserted in order).
  void add_sparse(const LDVector& other);
  void add_sparse_scaled(const LDVector& other, double a);
  // this -= other; new indices enter negated.
  void sub_sparse(const LDVector& other);
  void sub_sparse_scaled(const LDVector& other, double a);
  // this -= a*other; a new entry enters only when its magnitude exceeds tol,
  // a common entry whose result is within tol of 0 is removed.
  void sub_sparse_drop(const LDVector& other, double a, double tol);
  double sum_squares() const;
  // Over the common indices, stopping once either index exceeds limit.
  double dot_sparse(const LDVector& other, int32_t limit) const;
  // Over the entries with index <= limit (limit 0: the length as limit).
  double dot_dense(const DVector& x, int32_t limit) const;

  // Caption line, then rows "%5u | " of per_row pairs " (%6d)%s" with the
  // value in `digits` significant digits. per_row >= 1.
  void print_table(FILE* file, const char* caption, int digits, int per_row) const;

 private:
  void grow_for_push();
};

// ---- LLVector ----

class LLVector {
 public:
  static constexpr int32_t base_index = 1;
  static constexpr int32_t growth_divisor = 4;
  static constexpr int32_t growth_addend = 8;

  int32_t* index = nullptr;
  int32_t* value = nullptr;
  int32_t len = 0;
  int32_t capw = 0;
  const char* name = nullptr;
  int16_t thread = -1;

  LLVector() = default;
  explicit LLVector(int32_t length) { create(length, length); }
  LLVector(int32_t length, int32_t limit) { create(length, limit); }
  explicit LLVector(const char* name_text) : name(name_text) {}
  LLVector(int32_t length, const char* name_text) : name(name_text) { create(length, length); }
  explicit LLVector(ThreadIndex t) : thread(t.slot) {}
  LLVector(const char* name_text, ThreadIndex t) : name(name_text), thread(t.slot) {}
  LLVector(int32_t length, ThreadIndex t) : thread(t.slot) { create(length, length); }
  LLVector(int32_t length, int32_t /*limit*/, const char* name_text, ThreadIndex t)
      : name(name_text), thread(t.slot) {
    create(length, length);
  }
  LLVector(const LLVector&) = delete;
  LLVector& operator=(const LLVector&) = delete;
  LLVector(LLVector&& x) noexcept;
  // Releases; a nonzero slot 0 is reported (not thrown) and freed anyway.
  ~LLVector();

  int32_t size() const { return len; }
  int32_t capacity() const { return capw >> 4; }

  void create(int32_t length, int32_t limit);
  void xresize(int32_t length, int32_t limit);
  // UNCLE "LLVector zero store!" when slot 0 is not (0, 0); nothing freed.
  void release();
  LLVector& assign(const LLVector& other);
  void set_thread_index(int slot) { thread = static_cast<int16_t>(slot); }
  void take_header(LLVector& other);

  int32_t push(int32_t idx, int32_t val) {
    if (len >= capacity()) grow_for_push();
    ++len;
    index[len] = idx;
    value[len] = val;
    return len;
  }
  // Pushes every pair of other (other may be this list).
  int32_t append(const LLVector& other);
  // Ascending list: nothing when idx is present; else inserted before the
  // first larger index, or pushed.
  void insert_sorted(int32_t idx, int32_t val);
  void insert_at(int32_t position, int32_t idx, int32_t val);
  void remove_at(int32_t position);
  // Removes the first pair equal in both fields.
  void remove_pair(int32_t idx, int32_t val);
  int32_t find_index(int32_t idx) const;
  int32_t find_value(int32_t val) const;
  int32_t find_pair(int32_t idx, int32_t val) const;
  // Position of an equal pair, else push (the new length).
  int32_t push_unique_pair(int32_t idx, int32_t val);
  void sort_by_index();
  // Rows of per_row pairs " (%*d %*d)" (index and value in `width`).
  void print_table(FILE* file, const char* caption, int width, int per_row) const;

 private:
  void grow_for_push();
};

// ---- LBVector ----

// Reduced header: no flags, name or thread index. Its storage operations
// announce themselves on the calling thread's trace stack and accept any
// thread.
class LBVector {
 public:
  static constexpr int32_t base_index = 1;
  static constexpr int32_t growth_divisor = 4;
  static constexpr int32_t growth_addend = 8;

  int32_t len = 0;
  int32_t cap = 0;  // plain count
  int32_t* index = nullptr;
  uint8_t* value = nullptr;

  LBVector() = default;
  explicit LBVector(int32_t length) { create(length, length); }
  LBVector(int32_t length, int32_t limit) { create(length, limit); }
  LBVector(const LBVector&) = delete;
  LBVector& operator=(const LBVector&) = delete;
  LBVector(LBVector&& x) noexcept;
  // destroy(), reporting instead of throwing.
  ~LBVector();

  int32_t size() const { return len; }
  int32_t capacity() const { return cap; }

  void create(int32_t length, int32_t limit);
  void resize(int32_t length, int32_t limit);
  // UNCLE "LBVector zero store!" when slot 0 is not (0, 0); nothing freed.
  void release();
  // Release under its destruction name.
  void destroy() { release(); }
  LBVector& assign(const LBVector& other);

  int32_t push(int32_t idx, uint8_t val) {
    if (len >= cap) grow_for_push();
    ++len;
    index[len] = idx;
    value[len] = val;
    return len;
  }
  int32_t append(const LBVector& other);
  void insert_sorted(int32_t idx, uint8_t val);
  void insert_at(int32_t position, int32_t idx, uint8_t val);
  void remove_at(int32_t position);
  void remove_pair(int32_t idx, uint8_t val);
  int32_t find_index(int32_t idx) const;
  int32_t find_value(uint8_t val) const;
  int32_t find_pair(int32_t idx, uint8_t val) const;
  int32_t push_unique_pair(int32_t idx, uint8_t val);
  void sort_by_index();
  // Rows of per_row pairs " (%*d %3d)".
  void print_table(FILE* file, const char* caption, int width, int per_row) const;

 private:
  void grow_for_push();
};
