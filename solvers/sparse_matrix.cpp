// SparseMatrix: record, shape, element access, column map and loading.
#include "solvers/sparse_matrix.h"

#include <algorithm>
#include <cstdio>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "containers/container_header.h"
#include "containers/dmatrix.h"
#include "containers/int_matrix.h"
#include "containers/nested_vectors.h"
#include "solvers/sparse_checks.h"
#include "solvers/sparse_kernels.h"

namespace {

using sparse_checks::thread_debug_file;

[[noreturn]] void fail(const char* message) {
  throw RTException(message, RTException::stop_exec);
}

// Row arrays hold one more than their slots, because rows count from 1 and slot 0 exists too. The
// same slot count must be given when the array is made and when it is freed, or the memory account
// does not balance.
int64_t row_array_bytes(int32_t slots) {
  return (static_cast<int64_t>(slots) + 1) * int64_t(sizeof(LDVector));
}
int64_t map_array_bytes(int32_t slots) {
  return (static_cast<int64_t>(slots) + 1) * int64_t(sizeof(LLVector));
}

// The missing-element report of the mapped loads: the position reached, the
// column found there, the row's columns and the traceback.
[[noreturn]] void missing_element(const LDVector& r, int32_t p, const char* message) {
  // Without a debug file the report is skipped and only the exception tells of the error.
  if (FILE* f = thread_debug_file()) {
    // A search that ran off the end arrives with p = len + 1, where there is no column to read; 0
    // is shown instead.
    const int32_t found = (p >= 1 && p <= r.len) ? r.index[p] : 0;
    std::fprintf(f, "LIST=%d, JROW[LIST]=%d  JROW:\n", p, found);
    for (int32_t q = 1; q <= r.len; ++q) std::fprintf(f, " %d", r.index[q]);
    std::fputc('\n', f);
    ThreadContext* context = current_thread_context(-1);
    if (context != nullptr && context->tb != nullptr) context->tb->dump(f);
  }
  fail(message);
}

}  // namespace

void raise_vector_length_error(int32_t length, int32_t required) {
  if (FILE* f = thread_debug_file()) {
    std::fprintf(f, "%s %d :: %d\n", kVectorLengthError, length, required);
    // Flushed before the throw, so that the line reaches the file even if the program then stops.
    std::fflush(f);
  }
  fail(kVectorLengthError);
}

// ======================== construction and shape ========================

SparseMatrix::SparseMatrix() = default;

// Destructors are noexcept by default: an exception leaving this one would end the program.
SparseMatrix::~SparseMatrix() {
  try {
    release();
  } catch (...) {
    // A corrupt row was reported where it was found; destructors go on.
  }
}

// Sets row but not capacity, and does not free the array row pointed to. The caller must have
// released or saved the old one and must set capacity afterwards. If new throws, row still holds
// its earlier value.
void SparseMatrix::allocate_rows(int32_t slots) {
  row = new LDVector[static_cast<size_t>(slots) + 1];
  container_account(-1, "SparseMatrix::resize1", row_array_bytes(slots));
}

void SparseMatrix::free_rows() {
  if (row == nullptr) return;
  // Each release reads its row's two arrays, scattered over the heap: ask
  // for them some rows ahead so that the misses overlap.
  constexpr int32_t kAhead = 8;
  // Runs to capacity, not N: rows beyond N can still own storage after the matrix was made
  // smaller.
  for (int32_t i = 0; i <= capacity; ++i) {
    if (i + kAhead <= capacity) {
      __builtin_prefetch(row[i + kAhead].index);
      __builtin_prefetch(row[i + kAhead].value);
    }
    row[i].release();
  }
  delete[] row;
  // Needs the capacity the array was made with, so release() sets capacity to zero only after this
  // call.
  container_account(-1, "SparseMatrix::release", -row_array_bytes(capacity));
  row = nullptr;
}

void SparseMatrix::free_column_map() {
  if (column_map != nullptr) {
    // The lists are released over the map's own size, which cross_index() may have made larger
    // than capacity.
    for (int32_t j = 0; j <= column_map_size; ++j) column_map[j].release();
    delete[] column_map;
    container_account(-1, "SparseMatrix::release", -map_array_bytes(column_map_size));
  }
  column_map = nullptr;
  column_map_size = 0;
  column_map_valid = 0;
}

// The order counts. Lent rows point into the arenas, so the rows go first and the arenas after
// them; N and capacity come last because free_rows() still reads capacity.
void SparseMatrix::release() {
  free_column_map();
  free_rows();
  free_arenas(arenas_);
  N = 0;
  capacity = 0;
}

// Starts from nothing: all rows, the map, the work arrays and the counters are reset. resize1(),
// by contrast, keeps the entries.
void SparseMatrix::construct1(int32_t rows, int32_t columns, int32_t slots) {
  release();
  work.release();
  cursor.release();
  diagonal_positions.release();
  digits = 10;
  entry_count = zero_count = 0;
  tag = 0;
  // Negative numbers end as zero, and even an empty matrix then has its slot 0.
  const int32_t need = std::max({rows, slots, 0});
  allocate_rows(need);
  N = std::max(rows, 0);
  M = columns;
  capacity = need;
}

void SparseMatrix::construct1(int32_t n, int32_t columns, uint64_t tag_value) {
  construct1(n, columns, n);
  // Set last, because the other construct1() zeroes the tag.
  tag = tag_value;
}

// Takes over the shape and the row slots only; no entries are copied.
void SparseMatrix::construct2(const SparseMatrix& other) {
  construct1(other.N, other.M, other.capacity);
}

// Changes the shape and keeps the rows. Slots are never given back: going from 10 rows to 4 leaves
// rows 5 to 10 with their entries, and they reappear if N grows again. A caller that wants empty
// rows must call clear_rows().
SparseMatrix& SparseMatrix::resize1(int32_t rows, int32_t columns, int32_t slots) {
  if (rows < 0) rows = 0;
  const int32_t need = std::max(rows, slots);
  // Any change of N brings other rows into use: the map no longer tells.
  column_map_valid = 0;
  if (row != nullptr && capacity >= need) {
    N = rows;
    M = columns;
    return *this;
  }
  LDVector* old = row;
  const int32_t old_capacity = capacity;
  allocate_rows(need);
  if (old != nullptr) {
    // Only the row headers move to the new array, slot 0 and the rows beyond N included; the
    // entries are not copied. The old array can be deleted once all headers are taken.
    for (int32_t i = 0; i <= old_capacity; ++i) row[i].take_header(old[i]);
    delete[] old;
    // allocate_rows() has booked the new array in full, so the old one is taken off here and the
    // account changes by the difference.
    container_account(-1, "SparseMatrix::resize1", -row_array_bytes(old_capacity));
  }
  free_column_map();
  capacity = need;
  N = rows;
  M = columns;
  return *this;
}

// Gives every row the length and capacity of its counterpart, but fills in nothing. The caller
// must write columns and values, as copy_pattern() does.
void SparseMatrix::resize_like(const SparseMatrix& other) {
  resize1(other.N, other.M, other.capacity);
  for (int32_t i = 1; i <= other.N; ++i) {
    const LDVector& o = other.row[i];
    row[i].xresize(o.len, o.capacity());
  }
}

void SparseMatrix::copy_pattern(const SparseMatrix& other) {
  resize_like(other);
  for (int32_t i = 1; i <= other.N; ++i) {
    const LDVector& o = other.row[i];
    LDVector& r = row[i];
    for (int32_t p = 1; p <= o.len; ++p) {
      r.index[p] = o.index[p];
      // Places are stored with value zero, so later additions find them and need no insertion.
      r.value[p] = 0.0;
    }
  }
}

void SparseMatrix::clear_rows() {
  // Only the lengths go to zero; the storage stays for refilling. Rows beyond N are not touched.
  for (int32_t i = 1; i <= N; ++i) row[i].len = 0;
  column_map_valid = 0;
}

// Makes both arrays or neither. The result is not entered in arenas_, so the caller owns it until
// it is put in a list that free_arenas() will get.
SparseMatrix::RowArena SparseMatrix::new_arena(int64_t slots) {
  RowArena a;
  a.index = new int32_t[static_cast<size_t>(slots)];
  try {
    a.value = new double[static_cast<size_t>(slots)];
  } catch (...) {
    delete[] a.index;
    throw;
  }
  a.slots = slots;
  container_account(-1, "SparseMatrix::pack_rows",
                    slots * static_cast<int64_t>(sizeof(int32_t) + sizeof(double)));
  return a;
}

// The allocation is done before the lock is taken, so threads that add blocks together wait only
// for the short push_back.
SparseMatrix::RowArena SparseMatrix::add_arena(int64_t slots) {
  const RowArena a = new_arena(slots);
  std::lock_guard<std::mutex> guard(arenas_lock_);
  try {
    arenas_.push_back(a);
  } catch (...) {
    delete[] a.index;
    delete[] a.value;
    throw;
  }
  return a;
}

// No row may still point into these blocks. The list may be arenas_ itself or a local one of
// blocks taken out of it.
void SparseMatrix::free_arenas(std::vector<RowArena>& blocks) {
  for (RowArena& a : blocks) {
    delete[] a.index;
    delete[] a.value;
    container_account(-1, "SparseMatrix::release",
                      -a.slots * static_cast<int64_t>(sizeof(int32_t) + sizeof(double)));
  }
  blocks.clear();
}

int64_t SparseMatrix::arena_slots() const {
  int64_t n = 0;
  for (const RowArena& a : arenas_) n += a.slots;
  return n;
}

// Counts what lent rows occupy, capacity plus slot 0 each, including rows beyond N.
// compact_arenas() compares this with arena_slots(), which is what the blocks hold in all.
int64_t SparseMatrix::lent_slots() const {
  int64_t n = 0;
  if (row != nullptr)
    for (int32_t i = 0; i <= capacity; ++i)
      if (row[i].lent()) n += int64_t{row[i].capacity()} + 1;
  return n;
}

// Each row that is not empty needs its length plus one for slot 0: lengths 3, 0 and 5 need 4 + 0 +
// 6 = 10 slots. pack_rows_at() advances by the same rule, so this is the size its arrays must
// have.
int64_t SparseMatrix::packed_slots(int32_t first, int32_t last) const {
  first = std::max(first, 1);
  last = std::min(last, N);
  int64_t slots = 0;
  for (int32_t i = first; i <= last; ++i)
    if (row[i].len > 0) slots += int64_t{row[i].len} + 1;
  return slots;
}

void SparseMatrix::pack_rows_at(int32_t first, int32_t last, int32_t* index, double* value) {
  first = std::max(first, 1);
  last = std::min(last, N);
  int64_t at = 0;
  for (int32_t i = first; i <= last; ++i) {
    LDVector& r = row[i];
    const int32_t n = r.len;
    if (n == 0) continue;
    // The copy takes slot 0 along, hence n + 1 elements. It must come before lend(), which points
    // the row at the new place.
    std::copy(r.index, r.index + 1 + n, index + at);
    std::copy(r.value, r.value + 1 + n, value + at);
    // Length and capacity are both n: a packed row has no spare room, and the next insertion needs
    // new storage.
    r.lend(index + at, value + at, n, n);
    at += int64_t{n} + 1;
  }
}

void SparseMatrix::pack_rows(int32_t first, int32_t last) {
  const int64_t slots = packed_slots(first, last);
  // When all rows in the range are empty, no arena is made.
  if (slots == 0) return;
  const RowArena a = add_arena(slots);
  pack_rows_at(first, last, a.index, a.value);
}

void SparseMatrix::release_unused_arenas() {
  if (arenas_.empty()) return;
  // Sorted by address, so that a binary search can find the block of each row.
  std::sort(arenas_.begin(), arenas_.end(),
            [](const RowArena& a, const RowArena& b) { return a.index < b.index; });
  std::vector<uint8_t> used(arenas_.size(), 0);
  // Rows beyond N are looked at too, as they may still be lent and come back into use.
  for (int32_t i = 0; row != nullptr && i <= capacity; ++i) {
    const LDVector& r = row[i];
    if (!r.lent()) continue;
    // The last block starting at or before the row's storage holds it.
    auto at = std::upper_bound(arenas_.begin(), arenas_.end(), r.index,
                               [](const int32_t* p, const RowArena& a) { return p < a.index; });
    // A row stored before the first block belongs to none of them. Rows lent from memory outside
    // the arenas can at most keep a block from being freed.
    if (at != arenas_.begin()) used[static_cast<size_t>(at - arenas_.begin() - 1)] = 1;
  }
  std::vector<RowArena> kept, unused;
  for (size_t k = 0; k < arenas_.size(); ++k) (used[k] ? kept : unused).push_back(arenas_[k]);
  arenas_.swap(kept);
  free_arenas(unused);
}

// Gives row r room for need entries, cut from the current block. The entries are kept, and a row
// that already has the room is left where it is.
void SparseMatrix::RowStore::grow(LDVector& r, int32_t need) {
  // Large blocks: few allocations, few mappings of fresh pages.
  constexpr int64_t kBlockSlots = 65536;
  const int32_t cap = r.capacity();
  if (need <= cap) return;
  // Doubling: a row that grows a pair at a time moves a few times only. A
  // new row takes twice its first need: its first block brings a part of
  // what the row will hold (an edge's row of quadratic triangles fits).
  const int32_t room = cap == 0 ? std::max(2 * need, 8) : std::max(need, 2 * cap);
  const int64_t slots = int64_t{room} + 1;
  // What is left of the old block is given up. A row larger than a standard block gets a block of
  // its own size.
  if (left_ < slots) {
    const RowArena a = owner_->add_arena(std::max(slots, kBlockSlots));
    index_ = a.index;
    value_ = a.value;
    left_ = a.slots;
  }
  int32_t* index = index_;
  double* value = value_;
  index_ += slots;
  value_ += slots;
  left_ -= slots;
  const int32_t n = r.len;
  if (cap > 0) {
    std::copy(r.index, r.index + 1 + n, index);
    std::copy(r.value, r.value + 1 + n, value);
  } else {
    // The arena arrays come from new[] without initial values, so slot 0 of a new row has to be
    // set. An old row brings its slot 0 with the copy.
    index[0] = 0;
    value[0] = 0.0;
  }
  r.lend(index, value, n, room);
}

// Frees the blocks no row uses, then moves the lent rows into one exact block if less than half of
// the rest is in use. No RowStore may go on cutting from its block after this, since that block
// may be gone.
void SparseMatrix::compact_arenas() {
  release_unused_arenas();
  if (arenas_.empty()) return;
  const int64_t used = lent_slots();
  // With 100000 slots held, 60000 in use leave everything as it is, while 40000 in use start the
  // move.
  if (arena_slots() <= 2 * used) return;
  std::vector<RowArena> fresh;
  if (used > 0) {
    // new_arena() and not add_arena(): a block entered in arenas_ now would be freed with the old
    // ones after the swap.
    const RowArena a = new_arena(used);
    try {
      fresh.push_back(a);
    } catch (...) {
      delete[] a.index;
      delete[] a.value;
      throw;
    }
    // Every lent row moves with its capacity, slot 0 as it is.
    int64_t at = 0;
    for (int32_t i = 0; i <= capacity; ++i) {
      LDVector& r = row[i];
      if (!r.lent()) continue;
      std::copy(r.index, r.index + r.len + 1, a.index + at);
      std::copy(r.value, r.value + r.len + 1, a.value + at);
      // The pointers are set directly because length and capacity do not change. Each row moves on
      // by capacity + 1, the measure lent_slots() used, so the rows fill the new block exactly.
      r.index = a.index + at;
      r.value = a.value + at;
      at += int64_t{r.capacity()} + 1;
    }
  }
  // After the swap, fresh holds the old blocks. They are freed only now, when every lent row
  // points to the new one.
  arenas_.swap(fresh);
  free_arenas(fresh);
}

void SparseMatrix::identity(int32_t n) {
  resize1(n, n);
  for (int32_t i = 1; i <= n; ++i) {
    LDVector& r = row[i];
    r.xresize(1, 1);
    r.index[1] = i;
    r.value[1] = 1.0;
  }
}

// ======================== progress hooks ========================

int32_t SparseMatrix::progress_begin(const char*, int32_t) {
  return 0;
}
void SparseMatrix::progress_step(int32_t, int32_t) {}
void SparseMatrix::progress_end(int32_t) {}
void SparseMatrix::report_residual(double) {}
// expand_node_pattern() calls this once every 4096 nodes; this body does nothing.
void SparseMatrix::poll() {}
bool SparseMatrix::abort_requested() {
  return false;
}

// ======================== element access ========================

void SparseMatrix::bad_row() const {
  fail(kBadMatrixMapRow);
}

// An absent entry and a row outside 1..N both give 0.0. A caller that must tell them from a stored
// zero uses find_element().
double SparseMatrix::get_element(int32_t i, int32_t j) const {
  double value;
  find_element(i, j, value);
  return value;
}

// Returns the entry's position in its row, counted from 1, or 0 when it is not stored. The value
// is set to zero first and is thus defined in every case.
int32_t SparseMatrix::find_element(int32_t i, int32_t j, double& value) const {
  value = 0.0;
  if (i < 1 || i > N) return 0;
  const LDVector& r = row[i];
  int32_t p = 0;
  if (!r.seek(j, p)) return 0;
  value = r.value[p];
  return p;
}

// Numbers below 1 are ignored and give 0, but a row beyond N raises. The result is the position of
// the entry, which holds only until something is inserted or removed before it in the row.
int32_t SparseMatrix::set_element(int32_t i, int32_t j, double x) {
  if (i < 1 || j < 1) return 0;
  if (i > N) bad_row();
  LDVector& r = row[i];
  int32_t p = 0;
  if (r.seek(j, p)) {
    r.value[p] = x;
    return p;
  }
  // An insertion shifts the later entries, and the map stores positions. Overwriting a value above
  // moves nothing and leaves the map valid.
  column_map_valid = 0;
  // After a failed search p is the last place before column j, so p + 1 keeps the columns
  // ascending: with columns 2, 5, 9 and j = 7, p is 2 and the entry goes to place 3.
  return r.insert_at(p + 1, j, x);
}

int32_t SparseMatrix::add_element(int32_t i, int32_t j, int32_t hint, double x) {
  // Here a row below 1 raises as well, unlike in set_element(). Callers whose numbers may be zero
  // or negative use add_to_element() or test first.
  if (i > N || i < 1) bad_row();
  LDVector& r = row[i];
  // The hint is a place at or before the column; a hint past it (a caller
  // reusing a position from a larger column) means a fresh search.
  int32_t p = (hint > 0 && hint <= r.len && r.index[hint] <= j) ? hint : 0;
  // With columns 2, 5, 9 and j = 7, hint 2 is kept because 5 <= 7, while hint 3 is dropped because
  // 9 > 7.
  if (r.seek(j, p)) {
    r.value[p] += x;
    return p;
  }
  column_map_valid = 0;
  return r.insert_at(p + 1, j, x);
}

int32_t SparseMatrix::add_to_element(int32_t i, int32_t j, int32_t hint, double x) {
  if (i <= 0 || j <= 0) return 0;
  return add_element(i, j, hint, x);
}

// Never inserts: an absent entry gives position 0 and value 0, and the pattern and the map stay as
// they are.
int32_t SparseMatrix::scale_element(int32_t i, int32_t j, double x, double& value) {
  value = 0.0;
  if (i <= 0 || j <= 0) return 0;
  if (i > N) bad_row();
  LDVector& r = row[i];
  int32_t p = 0;
  if (!r.seek(j, p)) return 0;
  r.value[p] *= x;
  value = r.value[p];
  return p;
}

void SparseMatrix::set_diagonal_row(int32_t i, double x) {
  if (i < 1 || i > N) return;
  LDVector& r = row[i];
  r.xresize(1, 1);
  r.index[1] = i;
  r.value[1] = x;
  column_map_valid = 0;
}

void SparseMatrix::isolate_diagonal(int32_t k, double x) {
  if (k < 1 || k > N) return;
  for (int32_t i = 1; i <= N; ++i) {
    double v;
    const int32_t p = find_element(i, k, v);
    // Removal shifts positions without marking the map. set_diagonal_row() below does that, and it
    // always gets there because k was checked.
    if (p > 0) row[i].remove_at(p);
  }
  set_diagonal_row(k, x);
}

void SparseMatrix::keep_diagonal(int32_t n) {
  n = std::min(n, N);
  for (int32_t i = 1; i <= n; ++i) {
    // Read before xresize() and the writes below replace the row's first entry. A diagonal that
    // was not stored becomes a stored zero; rows beyond n keep all their entries.
    const double d = get_element(i, i);
    LDVector& r = row[i];
    r.xresize(1, 1);
    r.index[1] = i;
    r.value[1] = d;
  }
  column_map_valid = 0;
}

void SparseMatrix::fill_values(double x) {
  for (int32_t i = 1; i <= N; ++i)
    if (sparse_kernels::fill_row(row[i], M, x)) column_map_valid = 0;
}

void SparseMatrix::flip_row(int32_t i) {
  negate_row(i);
}

void SparseMatrix::negate_row(int32_t i) {
  if (i < 1 || i > N) return;
  row[i].negate();
}

void SparseMatrix::negate() {
  for (int32_t i = 1; i <= N; ++i) row[i].negate();
}

// For every entry (c, v) of row r with v != 0: the diagonal goes unscaled to
// (k, k) and is remembered as d; every other entry goes scaled to (k, c) and
// is zeroed in row r (it stays stored). Finally (r, k) = -x*d.
double SparseMatrix::fold_row(int32_t k, int32_t r, double x) {
  // A k below 1 is allowed: nothing is added anywhere, but the other entries of row r are still
  // zeroed and the diagonal is returned.
  if (std::max(k, r) > N || r < 1) return 0.0;
  double d = 0.0;
  LDVector& rr = row[r];
  for (int32_t p = 1; p <= rr.len; ++p) {
    const int32_t c = rr.index[p];
    const double v = rr.value[p];
    if (v == 0.0) continue;
    if (c == r) {
      if (k > 0) add_element(k, k, 0, v);
      d = v;
    } else {
      if (k > 0 && c > 0) add_element(k, c, 0, x * v);
      rr.value[p] = 0.0;
    }
  }
  // Done after the loop because it may insert column k into row r and shift the entries being
  // walked. With r = 5, k = 2, x = 0.5 and entries (5, 2.0), (7, 3.0), row 2 gains 2.0 at column 2
  // and 1.5 at column 7, column 7 of row 5 becomes 0, and (5, 2) is set to -1.0.
  if (k >= 1) set_element(r, k, -x * d);
  return d;
}

// ======================== column map ========================

void SparseMatrix::cross_index() {
  // One entry per row slot, and per column when the matrix is wider than
  // that: a column past the map would go unscaled by the column forms.
  const int32_t size = std::max(capacity, M);
  if (column_map != nullptr && column_map_size != size) free_column_map();
  if (column_map == nullptr) {
    column_map = new LLVector[static_cast<size_t>(size) + 1];
    container_account(-1, "SparseMatrix::cross_index", map_array_bytes(size));
    column_map_size = size;
  }
  // The lists are emptied but keep their storage, so rebuilding a map of the same size allocates
  // little.
  for (int32_t j = 1; j <= column_map_size; ++j) column_map[j].len = 0;
  // Each entry is noted under its column as a pair of row and position: column 7 at place 2 of row
  // 3 adds (3, 2) to column_map[7]. Rows are taken in order, so the pairs of a column have
  // ascending rows.
  for (int32_t i = 1; i <= N; ++i) {
    const LDVector& r = row[i];
    for (int32_t p = 1; p <= r.len; ++p) {
      const int32_t c = r.index[p];
      // A column outside the map has no entry to go to.
      if (c >= 1 && c <= column_map_size) column_map[c].push(i, p);
    }
  }
  column_map_valid = 1;
}

// ======================== loading ========================

void SparseMatrix::load_submatrix(const LVector& list, const DMatrix& E, const LVector& R,
                                  const LVector& C) {
  KX_TRACE("SparseMatrix::load_submatrix");
  const int32_t n = list.len;
  // Held for the whole load, because add_element() may insert and move a row's storage while
  // another thread loads into it.
  Locker hold(lock, "SparseMatrix::load_submatrix", current_thread_index(-1));
  for (int32_t e = 1; e <= n; ++e) {
    // Two steps: list[e] is looked up in R for the row and in C for the column. With list = 4, 9,
    // R[4] = 12 and C[9] = 30, E(1, 2) is added at (12, 30). A result of zero or less drops that
    // row or column.
    const int32_t gi = R[list[e]];
    if (gi <= 0) continue;
    for (int32_t f = 1; f <= n; ++f) {
      const int32_t gj = C[list[f]];
      if (gj <= 0) continue;
      // Zeros are added too, so the pattern gets every place of E, whatever its values.
      add_element(gi, gj, 0, E(e, f));
    }
  }
}

// Here R and C hold the matrix's row and column numbers directly, and E may be rectangular.
void SparseMatrix::load_submatrix(const LVector& R, const LVector& C, const DMatrix& E) {
  KX_TRACE("SparseMatrix::load_submatrix");
  Locker hold(lock, "SparseMatrix::load_submatrix", current_thread_index(-1));
  for (int32_t e = 1; e <= R.len; ++e) {
    const int32_t gi = R[e];
    if (gi <= 0) continue;
    for (int32_t f = 1; f <= C.len; ++f) {
      const int32_t gj = C[f];
      const double v = E(e, f);
      // A zero value is skipped, so it does not create an entry; the other overload does store it.
      if (gj <= 0 || v == 0.0) continue;
      add_element(gi, gj, 0, v);
    }
  }
}

// Adds into entries that must exist already. Nothing is inserted, so the column map stays valid;
// no lock is taken here. If a column is missing, the values before it have already been added when
// the exception leaves.
void SparseMatrix::Load_Mapped_Row(int32_t i, const LVector& C, const DVector& values) {
  if (i < 1 || i > N) bad_row();
  LDVector& r = row[i];
  for (int32_t f = 1; f <= values.len; ++f) {
    const int32_t col = C[f];
    int32_t p = 1;
    while (p <= r.len && r.index[p] < col) ++p;
    // The length test comes first, as p may be one past the last entry.
    if (p > r.len || r.index[p] != col) missing_element(r, p, "MISSING ELEMENT in Load_Mapped_Row");
    r.value[p] += values[f];
  }
}

void SparseMatrix::Load_Mapped_Block(const LVector& list, const DMatrix& block) {
  for (int32_t e = 1; e <= block.I; ++e) {
    const int32_t gi = list[e];
    // A list number below 1 is an error here, whereas the load_submatrix() forms skip it.
    if (gi < 1 || gi > N) bad_row();
    LDVector& r = row[gi];
    for (int32_t f = 1; f <= block.J; ++f) {
      const int32_t col = list[f];
      int32_t p = 1;
      // A row with one entry needs no search: p stays 1 and the test below compares that entry. An
      // empty row fails that test through p > r.len.
      if (r.len >= 2) {
        while (p <= r.len && r.index[p] < col) ++p;
      }
      if (p > r.len || r.index[p] != col)
        missing_element(r, p, "MISSING ELEMENT in Load_Mapped_Block");
      r.value[p] += block(e, f);
    }
  }
}

namespace {

// Walks the local matrix and hands each entry to write() with its matrix numbers: local row e
// becomes lists[r][e] and local column f becomes lists[c][f]. The ranges are tested as the walk
// goes, so entries before a bad one have already been written.
template <class Write>
void node_block(const SparseMatrix& local, const LVector2& lists, int32_t r, int32_t c,
                Write write) {
  if (r > lists.len || r < 1) throw RTException("BLOCK ROW RANGE", RTException::stop_exec);
  if (c > lists.len || c < 1) throw RTException("BLOCK COLUMN RANGE", RTException::stop_exec);
  const LVector& rows = lists[r];
  const LVector& cols = lists[c];
  for (int32_t e = 1; e <= local.N; ++e) {
    if (e > rows.len) throw RTException("NODE ROW RANGE", RTException::stop_exec);
    const int32_t gi = rows[e];
    const LDVector& lr = local.row[e];
    for (int32_t p = 1; p <= lr.len; ++p) {
      const int32_t f = lr.index[p];
      if (f > cols.len || f < 1) throw RTException("NODE COLUMN RANGE", RTException::stop_exec);
      write(gi, cols[f], lr.value[p]);
    }
  }
}

}  // namespace

void SparseMatrix::set_node_block(const LVector2& lists, int32_t r, int32_t c,
                                  const SparseMatrix& local) {
  // No sign test is needed, as set_element() ignores numbers below 1.
  node_block(local, lists, r, c,
             [this](int32_t gi, int32_t gj, double v) { set_element(gi, gj, v); });
}

void SparseMatrix::add_node_block(const LVector2& lists, int32_t r, int32_t c,
                                  const SparseMatrix& local) {
  node_block(local, lists, r, c, [this](int32_t gi, int32_t gj, double v) {
    // add_element() raises for a row below 1, so list numbers that stand for no row or column are
    // filtered here.
    if (gi > 0 && gj > 0) add_element(gi, gj, 0, v);
  });
}

// Turns a graph of nodes into the pattern of their unknowns. Counts and offsets per node come
// first, then each unknown of a node gets a row with zeros for all unknowns of the node's
// neighbours. A node couples with itself only if its graph row names it.
void SparseMatrix::expand_node_pattern(LVector2& maps, LVector& counts, const SparseMatrix& graph,
                                       const LVector& permutation, const LMatrix& variables,
                                       const LVector& node_counts, int32_t extra) {
  const int32_t nodes = graph.N;
  counts.resize(nodes, nodes);
  LVector first(nodes + 1);
  int32_t total = 0;
  for (int32_t n = 1; n <= nodes; ++n) {
    // The permutation gives the node whose count is used for place n; an empty one means the order
    // is unchanged. A source outside node_counts gets no unknowns.
    const int32_t source = permutation.len > 0 ? permutation[n] : n;
    counts[n] = (source >= 1 && source <= node_counts.len) ? node_counts[source] : 0;
    // Offsets before each node: counts 2, 1, 3 give first = 0, 2, 3 and total = 6; with extra = 1,
    // T is 7.
    first[n] = total;
    total += counts[n];
  }
  const int32_t T = total + std::max(extra, 0);
  resize1(T, T);
  column_map_valid = 0;
  int32_t d = 0;
  for (int32_t n = 1; n <= nodes; ++n) {
    const int32_t c = counts[n];
    const LDVector& g = graph.row[n];
    // The length each row of this node must reach. It is summed before any row is filled, which
    // also checks all neighbour numbers before they are used as indices.
    int32_t expected = 0;
    for (int32_t q = 1; q <= g.len; ++q) {
      const int32_t m = g.index[q];
      // A neighbour that is not a node of the graph has no count to give.
      if (m < 1 || m > nodes) throw RTException("COUNT MISMATCH", RTException::stop_exec);
      expected += counts[m];
    }
    for (int32_t k = 1; k <= c; ++k) {
      const int32_t global = d + k;
      if (k <= variables.I && n <= variables.J) {
        const int32_t slot = variables(k, n);
        if (slot >= 1 && slot <= maps.len) {
          LVector& map = maps[slot];
          // The first growth asks for room for all nodes, so the map need not be enlarged again
          // for each later node.
          if (map.len < n) map.resize(n, std::max(map.capacity(), nodes));
          map[n] = global;
        }
      }
      LDVector& r = row[global];
      // Emptied first, as old entries are not wanted. The capacity leaves room for the extra
      // columns, which a caller can then insert without moving the row.
      r.len = 0;
      r.xresize(0, expected + std::max(extra, 0));
      for (int32_t q = 1; q <= g.len; ++q) {
        const int32_t m = g.index[q];
        // Columns come out ascending only if the graph row lists its neighbours in ascending
        // order, since first[] rises with the node number. The searches in the rows depend on that
        // order.
        for (int32_t e = 1; e <= counts[m]; ++e) r.push(first[m] + e, 0.0);
      }
      if (r.len != expected) throw RTException("COUNT MISMATCH", RTException::stop_exec);
    }
    // Keeps d equal to first[n] for the next node, so rows and columns of a node use the same
    // numbers.
    d += c;
    if (n % 4096 == 0) poll();
  }
  // The last rows belong to the extra unknowns and start empty; with T = 7 and extra = 1 that is
  // row 7. resize1() may have left old entries in them.
  for (int32_t i = T - std::max(extra, 0) + 1; i <= T; ++i) row[i].len = 0;
}
