/*
 * Implements three growable lists of index/value pairs, held as two parallel arrays with positions
 * from 1, on top of shared templates for storage, insertion, removal, search, sorting and
 * printing. Slot 0 of both arrays starts at zero and is checked at release, so a stray write there
 * is reported before the arrays are freed. LDVector and LLVector pack flag bits beside the
 * capacity and go through the flagged_ functions, while LBVector keeps a plain capacity and its
 * own storage code. Each allocation, growth and release also adjusts a thread context's byte
 * count, so the capacity used for the sum must be the one the arrays were made with.
 */
#include "containers/pair_vectors.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

#include "base/bstring.h"
#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "containers/container_header.h"
#include "containers/index_sort.h"
#include "containers/ivector.h"

namespace {

// Bytes of both arrays at a capacity: (capacity + 1) indices and values.
template <class V>
int64_t pair_bytes(int32_t capacity) {
  // Widened before the addition, since capacity + 1 would overflow 32 bits at INT32_MAX. An
  // LDVector of capacity 10 counts 11 * 12 = 132 bytes, an LBVector 11 * 5 = 55.
  return (static_cast<int64_t>(capacity) + 1) * static_cast<int64_t>(sizeof(int32_t) + sizeof(V));
}

// Both arrays with capacity + 1 zeroed slots; on failure nothing is left
// allocated.
template <class V>
void pair_allocate(int32_t capacity, int32_t*& idx, V*& val) {
  const size_t n = static_cast<size_t>(capacity) + 1;
  // The empty parentheses zero the arrays; without them slot 0 would hold garbage and fail the
  // check at release.
  int32_t* i = new int32_t[n]();
  try {
    val = new V[n]();
  } catch (...) {
    delete[] i;
    throw;
  }
  // The index pointer is handed out last, once both allocations have succeeded.
  idx = i;
}

// New arrays of limit + 1 slots: slots 0..old capacity copied, the rest
// zeroed; the old arrays freed.
template <class V>
void pair_grow(int32_t old_capacity, int32_t limit, int32_t*& idx, V*& val) {
  int32_t* ni = nullptr;
  V* nv = nullptr;
  // Allocating first means that a failure leaves the old arrays untouched and still in use.
  pair_allocate(limit, ni, nv);
  // Slot 0 is copied along, so a stray write there survives growth and is still found at release.
  // The copy covers the whole old capacity, not just the length; limit must not be smaller than
  // old_capacity.
  std::copy(idx, idx + old_capacity + 1, ni);
  std::copy(val, val + old_capacity + 1, nv);
  delete[] idx;
  delete[] val;
  idx = ni;
  val = nv;
}

// Insertion by shifting: the last pair is pushed again (growth happens
// there), pairs L-1 down to p move up one place, the pair goes to p. A
// position beyond the length appends.
template <class R, class V>
void pair_insert_at(R& r, int32_t position, int32_t idx, V val) {
  const int32_t n = r.len;
  if (position > n) {
    r.push(idx, val);
    return;
  }
  // push may replace both arrays, so the loop below reads them through r again. Inserting at 2
  // into pairs a,b,c gives a,b,c,c, then a,b,b,c, then the new pair overwrites slot 2. Positions
  // start at 1; slot 0 must stay zero.
  r.push(r.index[n], r.value[n]);
  for (int32_t j = n - 1; j >= position; --j) {
    r.index[j + 1] = r.index[j];
    r.value[j + 1] = r.value[j];
  }
  r.index[position] = idx;
  r.value[position] = val;
}

template <class R>
void pair_remove_at(R& r, int32_t position) {
  // Position 0, the "not found" result of the searches, falls out here, so callers can pass a
  // search result on without testing it.
  if (position < 1 || position > r.len) return;
  for (int32_t j = position; j < r.len; ++j) {
    r.index[j] = r.index[j + 1];
    r.value[j] = r.value[j + 1];
  }
  --r.len;
}

template <class R>
void pair_swap(R& r, int32_t i, int32_t j) {
  std::swap(r.index[i], r.index[j]);
  std::swap(r.value[i], r.value[j]);
}

// The exchange sort: for each i, each later j with key(i) > key(j) swaps.
template <class R, class Key>
void pair_exchange_sort(R& r, Key key) {
  // Equal keys are not exchanged with each other, yet the sort is not stable: keys 2a,2b,1 become
  // 1,2b,2a when the first and third swap. The work grows with the square of the length.
  exchange_sort(
      r.len, [&r, &key](int32_t i, int32_t j) { return key(r, i) > key(r, j); },
      [&r](int32_t i, int32_t j) { pair_swap(r, i, j); });
}

template <class R>
int32_t pair_find_index(const R& r, int32_t idx) {
  for (int32_t p = 1; p <= r.len; ++p)
    if (r.index[p] == idx) return p;
  return 0;
}
template <class R, class V>
int32_t pair_find_value(const R& r, V val) {
  for (int32_t p = 1; p <= r.len; ++p)
    if (r.value[p] == val) return p;
  return 0;
}
template <class R, class V>
int32_t pair_find_pair(const R& r, int32_t idx, V val) {
  for (int32_t p = 1; p <= r.len; ++p)
    if (r.index[p] == idx && r.value[p] == val) return p;
  return 0;
}

// Needs ascending indices. An index already present keeps its old value and val is dropped, unlike
// LDVector::set, which overwrites.
template <class R, class V>
void pair_insert_sorted(R& r, int32_t idx, V val) {
  for (int32_t p = 1; p <= r.len; ++p) {
    if (r.index[p] == idx) return;
    if (r.index[p] > idx) {
      pair_insert_at(r, p, idx, val);
      return;
    }
  }
  r.push(idx, val);
}

// Rows of per_row pairs after the caption; an empty list still gets the
// row of position 1.
template <class R, class Put>
void pair_print(const R& r, FILE* file, const char* caption, int per_row, Put put) {
  std::fprintf(file, "\n        %s\n", caption ? caption : "");
  // 64-bit, so that stepping past a length near INT32_MAX cannot overflow. With 5 pairs and 2 per
  // row the rows start at 1, 3 and 5; with 4 pairs the loop ends at start 5 without a blank row.
  // per_row must be at least 1, or start would never advance.
  int64_t start = 1;
  do {
    std::fprintf(file, "%5u | ", static_cast<unsigned>(start));
    const int64_t last = std::min<int64_t>(start + per_row - 1, r.len);
    for (int64_t p = start; p <= last; ++p) put(static_cast<int32_t>(p));
    std::fputc('\n', file);
    start += per_row;
  } while (start < int64_t(r.len) + 1);
}

// A NaN in slot 0 compares unequal to zero and counts as dirty; negative zero counts as clean.
template <class V>
bool slot0_dirty(const int32_t* idx, const V* val) {
  if constexpr (std::is_floating_point_v<V>)
    return idx[0] != 0 || !(val[0] == 0);
  else
    return idx[0] != 0 || val[0] != 0;
}

// The largest capacity of the flagged headers (beside their four flag bits).
constexpr int32_t kMaxFlagged = INT32_MAX >> 4;
// The flag bit of arrays lent by an owner (LDVector::kLentStorage).
constexpr int32_t kLent = 0x8;

int32_t grown(int32_t capacity, int32_t largest, const char* operation) {
  return container_grown_capacity(capacity, 4, 8, largest, operation);
}

// ---- storage of the flagged headers (LDVector, LLVector) ----
// Both keep the capacity above four flag bits, a name and a thread slot;
// `trace` is the family's own trace name for each step.

template <class R>
void flagged_create(R& r, int32_t length, int32_t limit, const char* trace) {
  // A limit below the length, such as -1, means no spare room. The array pointers are overwritten
  // without being freed, so r must hold no storage on entry.
  const int32_t cap = std::max(length, limit);
  if (cap > kMaxFlagged) container_size_error(trace, cap, kMaxFlagged);
  if (cap > 0) {
    pair_allocate(cap, r.index, r.value);
    ThreadContext* context = trace_enter(-1, trace);
    context->allocated_bytes += pair_bytes<std::remove_pointer_t<decltype(r.value)>>(cap);
    // Kept so that later growth and release can pass the same index to trace_enter when they
    // adjust the byte count.
    r.thread = context->index;
  } else {
    r.index = nullptr;
    r.value = nullptr;
  }
  r.len = length;
  // The capacity goes above the flags: capacity 10 with flags 3 is stored as 163. The lent bit is
  // dropped because these arrays belong to r; the other three bits stay.
  r.capw = (std::max(cap, 0) << 4) | (r.capw & 0xF & ~kLent);
}

template <class R>
void flagged_xresize(R& r, int32_t length, int32_t limit, const char* trace) {
  using V = std::remove_pointer_t<decltype(r.value)>;
  limit = std::max(length, limit);
  if (limit > kMaxFlagged) container_size_error(trace, limit, kMaxFlagged);
  const int32_t cap = r.capacity();
  if (cap == 0) {
    r.create(length, limit);
    return;
  }
  // When the capacity already suffices, neither branch runs and only the length changes. Storage
  // never shrinks here, and a longer length brings back whatever the slots past the old length
  // held.
  if (cap < limit && (r.capw & kLent) != 0) {
    // Lent arrays stay with their owner: the pairs move to arrays of our own.
    int32_t* ni = nullptr;
    V* nv = nullptr;
    pair_allocate(limit, ni, nv);
    std::copy(r.index, r.index + cap + 1, ni);
    std::copy(r.value, r.value + cap + 1, nv);
    r.index = ni;
    r.value = nv;
    ThreadContext* context = trace_enter(-1, trace);
    // The full size is added, not a difference, because lend added nothing to the count for the
    // borrowed arrays.
    context->allocated_bytes += pair_bytes<V>(limit);
    r.thread = context->index;
    r.capw = (limit << 4) | (r.capw & 0xF & ~kLent);
  } else if (cap < limit) {
    pair_grow(cap, limit, r.index, r.value);
    ThreadContext* context = trace_enter(r.thread, trace);
    // Only the increase is counted: an LDVector going from 10 to 20 adds 21 * 12 - 11 * 12 = 120
    // bytes.
    context->allocated_bytes += pair_bytes<V>(limit) - pair_bytes<V>(cap);
    r.capw = (limit << 4) | (r.capw & 0xF);
  }
  r.len = length;
}

// check_slot0 runs before anything is freed and may raise; the families
// differ in what they do with a dirty slot 0.
template <class R, class Check>
void flagged_release(R& r, const char* trace, Check check_slot0) {
  const int32_t cap = r.capacity();
  if (cap > 0 && (r.capw & kLent) != 0) {
    // The owner frees lent arrays; slot 0 is still checked.
    if (r.index != nullptr && r.value != nullptr && slot0_dirty(r.index, r.value)) check_slot0();
  } else if (cap > 0) {
    ThreadContext* context = trace_enter(r.thread, trace);
    // If the check raises, nothing has been freed or reset yet, so the list keeps its arrays and
    // capacity and release can be called again.
    if (r.index != nullptr && r.value != nullptr && slot0_dirty(r.index, r.value)) check_slot0();
    delete[] r.index;
    delete[] r.value;
    context->allocated_bytes -= pair_bytes<std::remove_pointer_t<decltype(r.value)>>(cap);
  }
  r.index = nullptr;
  r.value = nullptr;
  r.len = 0;
  // Capacity becomes 0 and the lent bit goes, while the remaining flags stay with the header for
  // its next use.
  r.capw &= 0xF & ~kLent;
}

// Moves everything, including name, thread index and all flag bits. The arrays r held are not
// freed, so r must be empty beforehand and must not be the same object as other.
template <class R>
void flagged_take_header(R& r, R& other) {
  r.index = other.index;
  r.value = other.value;
  r.len = other.len;
  r.capw = other.capw;
  r.name = other.name;
  r.thread = other.thread;
  other.index = nullptr;
  other.value = nullptr;
  other.len = 0;
  other.capw = 0;
}

// Copies other's pairs, growing with grow(length, limit) when short.
template <class R, class Grow>
R& pair_assign(R& r, const R& other, Grow grow) {
  if (&other == &r) return r;
  // Growth asks for other's capacity, not just its length; a list already large enough keeps its
  // own arrays. Slot 0 is not copied, so a stray write in other does not spread.
  if (r.capacity() < other.len) grow(other.len, other.capacity());
  for (int32_t p = 1; p <= other.len; ++p) {
    r.index[p] = other.index[p];
    r.value[p] = other.value[p];
  }
  r.len = other.len;
  return r;
}

}  // namespace

// ======================== LDVector ========================

LDVector::LDVector(LDVector&& x) noexcept
    : index(x.index), value(x.value), len(x.len), capw(x.capw), name(x.name), thread(x.thread) {
  x.index = nullptr;
  x.value = nullptr;
  x.len = 0;
  // With capacity 0 and no lent bit, x's destructor finds nothing to free. The bit itself has
  // travelled to the new object inside capw.
  x.capw &= 0xF & ~kLent;
}

// An exception leaving a destructor would terminate the program, so the slot-0 report is caught
// and the release tried once more.
LDVector::~LDVector() {
  try {
    release();
  } catch (...) {
    // Reported where it was raised; slot 0 is clean again, so this frees.
    try {
      release();
    } catch (...) {
    }
  }
}

void LDVector::create(int32_t length, int32_t limit) {
  flagged_create(*this, length, limit, "LDVector::create");
}

void LDVector::xresize(int32_t length, int32_t limit) {
  flagged_xresize(*this, length, limit, "LDVector::xresize");
}

void LDVector::release() {
  // Slot 0 is reset before the report, so a second release frees.
  flagged_release(*this, "LDVector::release", [this] {
    index[0] = 0;
    value[0] = 0.0;
    UNCLE("LDVector[0] corrupt!");
  });
}

LDVector& LDVector::move_assign(LDVector& other) {
  if (&other == this) return *this;
  // A dirty slot 0 raises here, before anything is taken, so other still owns its arrays.
  if (capacity() > 0) release();
  index = other.index;
  value = other.value;
  len = other.len;
  // The lent flag goes with the arrays; the other flag bits stay.
  capw = (other.capacity() << 4) | (capw & 0xF & ~kLent) | (other.capw & kLent);
  other.index = nullptr;
  other.value = nullptr;
  other.len = 0;
  other.capw &= 0xF & ~kLent;
  return *this;
}

LDVector& LDVector::assign(const LDVector& other) {
  if (&other == this) return *this;
  return assign_scaled(other, 1.0);
}

// other may be this list, which is then scaled in place: its capacity always covers its own
// length, so no growth happens.
LDVector& LDVector::assign_scaled(const LDVector& other, double factor) {
  if (capacity() < other.len) xresize(other.len, other.capacity());
  const int32_t n = other.len;
  for (int32_t p = 1; p <= n; ++p) {
    index[p] = other.index[p];
    value[p] = factor == 1.0 ? other.value[p] : other.value[p] * factor;
  }
  len = n;
  return *this;
}

void LDVector::take_header(LDVector& other) {
  flagged_take_header(*this, other);
}

// The caller keeps ownership of idx and val and must keep them alive while they are in use. Both
// need limit + 1 slots with slot 0 zero, since a later xresize copies slots 0..limit. limit is not
// checked here and must stay within kMaxFlagged.
void LDVector::lend(int32_t* idx, double* val, int32_t length, int32_t limit) {
  // As a growth: the old arrays go without the slot-0 check (the caller
  // copied what they held, slot 0 included).
  const int32_t cap = capacity();
  // Arrays lent earlier are simply replaced; only owned ones are freed and taken off the count.
  if (cap > 0 && !lent()) {
    ThreadContext* context = trace_enter(thread, "LDVector::release");
    delete[] index;
    delete[] value;
    context->allocated_bytes -= pair_bytes<double>(cap);
  }
  index = idx;
  value = val;
  len = length;
  capw = (limit << 4) | (capw & 0xF) | kLentStorage;
}

void LDVector::grow_for_push() {
  // Only the capacity rises; the length is passed unchanged, so adding the pair is left to the
  // caller.
  xresize(len, grown(capacity(), kMaxFlagged, "LDVector::xresize"));
}

// Keeps the indices ascending and returns the pair's position. With indices 2,5,9, setting 5
// overwrites position 2, setting 7 inserts at 3, and setting 12 appends at 4.
int32_t LDVector::set(int32_t idx, double val) {
  for (int32_t p = 1; p <= len; ++p) {
    if (index[p] == idx) {
      value[p] = val;
      return p;
    }
    if (index[p] > idx) {
      pair_insert_at(*this, p, idx, val);
      return p;
    }
  }
  return push(idx, val);
}

int32_t LDVector::insert_by_value(int32_t idx, double val) {
  // An empty list compares with slot 0's value 0.
  const double last = value != nullptr ? value[len] : 0.0;
  if (val > last) return push(idx, val);
  // A value equal to the last one is not stored. Equality further down is treated differently:
  // into 1,2,4 a second 2 goes in at position 3, after its equal, while a second 4 just returns 3.
  if (val == last) return len;
  for (int32_t p = 1; p <= len; ++p) {
    if (value[p] > val) {
      pair_insert_at(*this, p, idx, val);
      return p;
    }
  }
  // Reached, for instance, by an empty list given a negative value: nothing is stored.
  return 0;
}

int32_t LDVector::insert_at(int32_t position, int32_t idx, double val) {
  pair_insert_at(*this, position, idx, val);
  return position;
}

void LDVector::remove_at(int32_t position) {
  pair_remove_at(*this, position);
}

void LDVector::remove_index(int32_t idx) {
  pair_remove_at(*this, pair_find_index(*this, idx));
}

int32_t LDVector::find_or_add(int32_t idx, double val) {
  const int32_t p = pair_find_index(*this, idx);
  if (p != 0) return p;
  // Index 0 marks a free pair, which is reused before the list grows. val is used only for a new
  // pair; an index already present keeps its value. The list does not stay sorted.
  const int32_t free_pair = pair_find_index(*this, 0);
  if (free_pair != 0) {
    index[free_pair] = idx;
    value[free_pair] = val;
    return free_pair;
  }
  return push(idx, val);
}

int32_t LDVector::find(int32_t idx) const {
  return pair_find_index(*this, idx);
}

int32_t LDVector::locate_hint(int32_t key, int32_t* hint) const {
  if (hint == nullptr) return locate(key, 0, 0);
  // A hint of 1 or more must leave h + 1 inside the arrays, because both ends of the interval are
  // read. If the key still lies between them the hint stays as it is; otherwise it bounds the new
  // search from above or below.
  const int32_t h = *hint;
  int32_t r;
  if (h < 1)
    r = locate(key, 0, 0);
  else if (index[h] > key)
    r = locate(key, 1, h);
  else if (index[h + 1] >= key)
    return h;
  else
    r = locate(key, h, len);
  *hint = r;
  return r;
}

void LDVector::negate() {
  for (int32_t p = 1; p <= len; ++p) value[p] = -value[p];
}

double LDVector::total() const {
  double s = 0.0;
  for (int32_t p = 1; p <= len; ++p) s += value[p];
  return s;
}

double LDVector::sum_abs() const {
  double s = 0.0;
  for (int32_t p = 1; p <= len; ++p) s += std::fabs(value[p]);
  return s;
}

double LDVector::norm2() const {
  double s = 0.0;
  // Squares are summed without scaling, so a value such as 1e200 makes the result infinite. Values
  // 3 and 4 give 5, and an empty list gives 0.
  for (int32_t p = 1; p <= len; ++p) s += value[p] * value[p];
  return std::sqrt(s);
}

void LDVector::sort_by_index() {
  pair_exchange_sort(*this, [](const LDVector& r, int32_t p) { return r.index[p]; });
}

void LDVector::sort_by_value() {
  pair_exchange_sort(*this, [](const LDVector& r, int32_t p) { return r.value[p]; });
}

// The heap sort of the double vectors, with their tie rules.
void LDVector::sort_index(LVector& perm) const {
  // The pairs themselves stay in place; the order is delivered through perm, while sort_by_value
  // moves the pairs.
  const double* v = value;
  heap_sort_index(perm, len, [v](int32_t a, int32_t b) { return v[a] < v[b]; });
}

void LDVector::print_table(FILE* file, const char* caption, int digits, int per_row) const {
  BString text;
  pair_print(*this, file, caption, per_row, [&](int32_t p) {
    text.format_double(value[p], digits, false, false);
    std::fprintf(file, " (%6d)%s", index[p], text.c_str());
  });
}

// ======================== LLVector ========================

LLVector::LLVector(LLVector&& x) noexcept
    : index(x.index), value(x.value), len(x.len), capw(x.capw), name(x.name), thread(x.thread) {
  x.index = nullptr;
  x.value = nullptr;
  x.len = 0;
  x.capw &= 0xF;
}

// Unlike LDVector, release leaves slot 0 dirty when it raises, so it is zeroed here before the
// retry, which would otherwise raise again. The check raises only when both arrays exist, so the
// writes have a target.
LLVector::~LLVector() {
  try {
    release();
  } catch (...) {
    // Reported where it was raised; cleared here so that the storage goes.
    index[0] = 0;
    value[0] = 0;
    try {
      release();
    } catch (...) {
    }
  }
}

void LLVector::create(int32_t length, int32_t limit) {
  flagged_create(*this, length, limit, "LLVector::create");
}

void LLVector::xresize(int32_t length, int32_t limit) {
  flagged_xresize(*this, length, limit, "LLVector::xresize");
}

// Slot 0 is left as found; the destructor clears it before its retry.
void LLVector::release() {
  flagged_release(*this, "LLVector::release", [] { UNCLE("LLVector zero store!"); });
}

LLVector& LLVector::assign(const LLVector& other) {
  return pair_assign(*this, other, [this](int32_t n, int32_t limit) { xresize(n, limit); });
}

void LLVector::take_header(LLVector& other) {
  flagged_take_header(*this, other);
}

void LLVector::grow_for_push() {
  xresize(len, grown(capacity(), kMaxFlagged, "LLVector::xresize"));
}

int32_t LLVector::append(const LLVector& other) {
  // push raises the length of other when it is this list, so the count is fixed first; the arrays
  // are read through other each time and may be reallocated meanwhile.
  const int32_t m = other.len;  // other may be this list
  for (int32_t p = 1; p <= m; ++p) push(other.index[p], other.value[p]);
  return len;
}

void LLVector::insert_sorted(int32_t idx, int32_t val) {
  pair_insert_sorted(*this, idx, val);
}
void LLVector::insert_at(int32_t position, int32_t idx, int32_t val) {
  pair_insert_at(*this, position, idx, val);
}
void LLVector::remove_at(int32_t position) {
  pair_remove_at(*this, position);
}
void LLVector::remove_pair(int32_t idx, int32_t val) {
  // Removes the first match only; an absent pair gives position 0, which is ignored.
  pair_remove_at(*this, pair_find_pair(*this, idx, val));
}
int32_t LLVector::find_index(int32_t idx) const {
  return pair_find_index(*this, idx);
}
int32_t LLVector::find_value(int32_t val) const {
  return pair_find_value(*this, val);
}
int32_t LLVector::find_pair(int32_t idx, int32_t val) const {
  return pair_find_pair(*this, idx, val);
}
// Both parts must match: (3,1) and (3,2) can stand side by side, while a second (3,1) returns the
// position of the first.
int32_t LLVector::push_unique_pair(int32_t idx, int32_t val) {
  const int32_t p = pair_find_pair(*this, idx, val);
  return p != 0 ? p : push(idx, val);
}
void LLVector::sort_by_index() {
  pair_exchange_sort(*this, [](const LLVector& r, int32_t p) { return r.index[p]; });
}
void LLVector::print_table(FILE* file, const char* caption, int width, int per_row) const {
  pair_print(*this, file, caption, per_row, [&](int32_t p) {
    std::fprintf(file, " (%*d %*d)", width, index[p], width, value[p]);
  });
}

// ======================== LBVector ========================

LBVector::LBVector(LBVector&& x) noexcept : len(x.len), cap(x.cap), index(x.index), value(x.value) {
  x.len = 0;
  // Capacity 0 makes x's destructor return at once.
  x.cap = 0;
  x.index = nullptr;
  x.value = nullptr;
}

LBVector::~LBVector() {
  if (cap <= 0) return;
  try {
    destroy();
  } catch (...) {
    // Reported where it was raised; cleared here so that the storage goes.
    index[0] = 0;
    value[0] = 0;
    try {
      destroy();
    } catch (...) {
    }
  }
}

void LBVector::create(int32_t length, int32_t limit) {
  KX_TRACE("LBVector::create");
  // As in flagged_create, existing arrays are not freed, so the list must be empty; resize calls
  // this only at capacity 0.
  const int32_t c = std::max(length, limit);
  if (c > 0) {
    pair_allocate(c, index, value);
    kx_trace.context()->allocated_bytes += pair_bytes<uint8_t>(c);
  } else {
    index = nullptr;
    value = nullptr;
  }
  len = length;
  cap = std::max(c, 0);
}

void LBVector::resize(int32_t length, int32_t limit) {
  KX_TRACE("LBVector::resize");
  limit = std::max(length, limit);
  if (cap == 0) {
    create(length, limit);
    return;
  }
  if (cap < limit) {
    pair_grow(cap, limit, index, value);
    kx_trace.context()->allocated_bytes += pair_bytes<uint8_t>(limit) - pair_bytes<uint8_t>(cap);
    // Updated after the byte count, which needs the old capacity: going from 10 to 20 adds 21 * 5
    // - 11 * 5 = 50 bytes.
    cap = limit;
  }
  len = length;
}

void LBVector::release() {
  KX_TRACE("LBVector::release");
  if (cap > 0) {
    // A raise here leaves arrays, length and capacity as they were, which lets the destructor
    // clear slot 0 and try again.
    if (index != nullptr && value != nullptr && slot0_dirty(index, value))
      UNCLE("LBVector zero store!");
    delete[] index;
    delete[] value;
    kx_trace.context()->allocated_bytes -= pair_bytes<uint8_t>(cap);
  }
  index = nullptr;
  value = nullptr;
  len = 0;
  cap = 0;
}

LBVector& LBVector::assign(const LBVector& other) {
  return pair_assign(*this, other, [this](int32_t n, int32_t limit) { resize(n, limit); });
}

void LBVector::grow_for_push() {
  // With no flag bits beside it, the capacity may go up to INT32_MAX, against kMaxFlagged for the
  // other two lists.
  resize(len, grown(cap, INT32_MAX, "LBVector::resize"));
}

int32_t LBVector::append(const LBVector& other) {
  const int32_t m = other.len;
  for (int32_t p = 1; p <= m; ++p) push(other.index[p], other.value[p]);
  return len;
}

void LBVector::insert_sorted(int32_t idx, uint8_t val) {
  pair_insert_sorted(*this, idx, val);
}
void LBVector::insert_at(int32_t position, int32_t idx, uint8_t val) {
  pair_insert_at(*this, position, idx, val);
}
void LBVector::remove_at(int32_t position) {
  pair_remove_at(*this, position);
}
void LBVector::remove_pair(int32_t idx, uint8_t val) {
  pair_remove_at(*this, pair_find_pair(*this, idx, val));
}
int32_t LBVector::find_index(int32_t idx) const {
  return pair_find_index(*this, idx);
}
int32_t LBVector::find_value(uint8_t val) const {
  return pair_find_value(*this, val);
}
int32_t LBVector::find_pair(int32_t idx, uint8_t val) const {
  return pair_find_pair(*this, idx, val);
}
int32_t LBVector::push_unique_pair(int32_t idx, uint8_t val) {
  const int32_t p = pair_find_pair(*this, idx, val);
  return p != 0 ? p : push(idx, val);
}
void LBVector::sort_by_index() {
  pair_exchange_sort(*this, [](const LBVector& r, int32_t p) { return r.index[p]; });
}
void LBVector::print_table(FILE* file, const char* caption, int width, int per_row) const {
  pair_print(*this, file, caption, per_row, [&](int32_t p) {
    // Three columns hold any byte value, 0 to 255; width applies to the index alone.
    std::fprintf(file, " (%*d %3d)", width, index[p], static_cast<int>(value[p]));
  });
}
