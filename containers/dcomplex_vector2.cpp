/*
 * Manages the slot array of a nested complex vector and forwards arithmetic and printing to the
 * inner vectors, one slot at a time. Create, Resize and Release share data, len, capacity and
 * thread: the array has capacity + 1 slots, and its bytes are charged to, and later taken off, the
 * account that thread names. Element operations walk slots 1..len. Those that build a result from
 * other vectors first make the outer array large enough and leave the inner sizes to the inner
 * calls.
 */
#include "containers/dcomplex_vector2.h"

#include "base/bstring_vector.h"
#include "base/thread_context.h"
#include "containers/container_header.h"
#include "containers/dvector.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kCreate = "DComplexVector2::Create";
constexpr const char* kResize = "DComplexVector2::Resize";

// Widened before the multiplication so that a large slot count does not overflow 32 bits. Counts
// the inner headers only, not their elements.
int64_t slot_bytes(int32_t slots) {
  return static_cast<int64_t>(slots) * static_cast<int64_t>(sizeof(DComplexVector));
}

// Moves an inner header (storage, length, capacity word, name, thread)
// into an empty slot and leaves the source empty.
void move_header(DComplexVector& to, DComplexVector& from) {
  to.data = from.data;
  to.len = from.len;
  to.capw = from.capw;
  to.name = from.name;
  to.thread = from.thread;
  // With data still set, the delete[] in Resize would free storage that the new slot now owns.
  from.data = nullptr;
  from.len = 0;
  from.capw = 0;
}

const char* entry_text(const BStringVector& names, int32_t i) {
  return names[i].c_str();
}

}  // namespace

DComplexVector* DComplexVector2::new_slots(int32_t count) {
  return new DComplexVector[count];
}

// Overwrites data without freeing it, hence the need for an empty vector. One extra slot is
// allocated because elements are addressed from 1: Create(3, 5) allocates 6 slots and stores
// capacity 5 and len 3. With n and lim both 0 nothing is allocated and thread keeps its value.
void DComplexVector2::Create(int32_t n, int32_t lim) {
  lim = std::max(n, lim);
  if (lim > 0) {
    DComplexVector* p = new_slots(lim + 1);
    thread = container_account(-1, kCreate, slot_bytes(lim + 1));
    data = p;
  } else {
    data = nullptr;
  }
  capacity = std::max(lim, 0);
  len = n;
}

// Inner vectors are created up to capacity, not just len, so the spare slots also have X's storage
// sizes when the length is raised later.
void DComplexVector2::create_like(const DComplexVector2& X) {
  Create(X.len, X.capacity);
  for (int32_t i = 1; i <= capacity; ++i) data[i].create(X.data[i].len, X.data[i].capacity());
}

// Never shrinks the array: with capacity 8, Resize(3, 0) only sets len to 3, and slots 4..8 keep
// their contents for a later rise of the length. References to inner vectors taken earlier go
// stale when the array grows.
void DComplexVector2::Resize(int32_t n, int32_t lim) {
  lim = std::max(n, lim);
  if (capacity == 0) {
    Create(n, lim);
    return;
  }
  if (capacity < lim) {
    DComplexVector* p = new_slots(lim + 1);
    // Only the added slots are charged, as the old ones already are: growing from 8 to 18 adds 19
    // - 9 = 10 slots.
    thread = container_account(thread, kResize, slot_bytes(lim + 1) - slot_bytes(capacity + 1));
    for (int32_t i = 0; i <= capacity; ++i) move_header(p[i], data[i]);
    delete[] data;
    data = p;
    capacity = lim;
  }
  len = n;
}

void DComplexVector2::resize_like(const DComplexVector2& X) {
  Resize(X.len, X.capacity);
  for (int32_t i = 1; i <= len; ++i) {
    DComplexVector& v = data[i];
    const DComplexVector& x = X.data[i];
    v.name = name;
    // An inner vector with X's length and at least X's capacity is left alone, contents included.
    if (v.len != x.len || x.capacity() > v.capacity()) v.resize(x.len, x.capacity());
  }
}

void DComplexVector2::resize_each(int32_t n, int32_t m) {
  Resize(n, 0);
  for (int32_t i = 1; i <= len; ++i) {
    data[i].name = name;
    if (data[i].len != m) data[i].resize(m, -1);
  }
}

void DComplexVector2::Release(bool release_inner) {
  if (capacity > 0) {
    if (release_inner)
      for (int32_t i = 1; i <= capacity; ++i)
        if (data[i].capacity() >= 1) data[i].release();
    // The inner destructors free whatever the inner vectors still own.
    delete[] data;
    // Has to run before capacity is reset, since the byte count is derived from it; this is the
    // total that Create and Resize have charged.
    thread_context_for(thread)->allocated_bytes -= slot_bytes(capacity + 1);
  }
  // Back to the empty state, so that a second Release, or the destructor after an explicit one,
  // finds capacity 0 and frees nothing.
  data = nullptr;
  len = 0;
  capacity = 0;
}

DComplexVector2& DComplexVector2::assign(const DComplexVector2& X) {
  if (&X == this) return *this;
  if (capacity < X.len) Resize(X.len, X.capacity);
  for (int32_t i = 1; i <= X.len; ++i) data[i].assign(X.data[i]);
  len = X.len;
  return *this;
}

// The slot is not cleared: after clear_each it has length 0, but after a plain lowering of len it
// still shows its former contents. Resize sets len itself on the growing path, so only the other
// branch stores it.
int32_t DComplexVector2::push_new() {
  int32_t n = len + 1;
  if (n > capacity)
    Resize(n, container_grown_capacity(capacity, 4, 8, INT32_MAX, "DComplexVector2::resize"));
  else
    len = n;
  return len;
}

int32_t DComplexVector2::push(const DComplexVector& v) {
  // v may be one of this vector's own inner vectors, which growth moves:
  // copy it first in that case.
  if (data != nullptr && &v >= data && &v <= data + capacity && len >= capacity) {
    // The copy lies outside the array, so the nested call fails the test above and takes the
    // growing path; it does not recurse again.
    DComplexVector copy;
    copy.assign(v);
    return push(copy);
  }
  if (len >= capacity)
    Resize(len + 1, container_grown_capacity(capacity, 4, 8, INT32_MAX, "DComplexVector2::resize"));
  else
    ++len;
  data[len].assign(v);
  return len;
}

double DComplexVector2::fill(double v) {
  for (int32_t i = 1; i <= len; ++i) data[i].fill(v, 0.0);
  return v;
}

// Runs to capacity so that slots beyond len, which push_new may hand out again, come back empty
// too.
void DComplexVector2::clear_each() {
  for (int32_t i = 1; i <= capacity; ++i) data[i].len = 0;
}

// A sets the outer length, so B must have at least A.len inner vectors. The target's slot array
// grows when too small but is not cut down.
void DComplexVector2::twosum(const DComplexVector2& A, const DComplexVector2& B, double a) {
  Resize(A.len, std::min(A.capacity, B.capacity));
  for (int32_t i = 1; i <= len; ++i) data[i].twosum(B.data[i], DComplex{a, 0.0}, A.data[i]);
}

void DComplexVector2::twosum_ab(const DComplexVector2& A, const DComplexVector2& B, double a,
                                double b) {
  Resize(A.len, std::min(A.capacity, B.capacity));
  for (int32_t i = 1; i <= len; ++i)
    data[i].twosum(DComplex{a, 0.0}, A.data[i], DComplex{b, 0.0}, B.data[i]);
}

// ---- serial ----

DComplexVector2& DComplexVector2::negate_serial() {
  for (int32_t i = 1; i <= len; ++i) data[i].negate_serial();
  return *this;
}

// The loop is bounded by this vector's len, so X must have at least that many inner vectors; extra
// ones in X are ignored.
#define KX_ZV2_OPERAND(op)                                         \
  DComplexVector2& DComplexVector2::op(const DComplexVector2& X) { \
    for (int32_t i = 1; i <= len; ++i) data[i].op(X.data[i]);      \
    return *this;                                                  \
  }
KX_ZV2_OPERAND(add_serial)
KX_ZV2_OPERAND(sub_serial)
KX_ZV2_OPERAND(mul_serial)
KX_ZV2_OPERAND(div_serial)
#undef KX_ZV2_OPERAND

#define KX_ZV2_CONSTANT(op)                                          \
  DComplexVector2& DComplexVector2::op(double c) {                   \
    for (int32_t i = 1; i <= len; ++i) data[i].op(DComplex{c, 0.0}); \
    return *this;                                                    \
  }
KX_ZV2_CONSTANT(addc_serial)
KX_ZV2_CONSTANT(subc_serial)
KX_ZV2_CONSTANT(mulc_serial)
KX_ZV2_CONSTANT(divc_serial)
#undef KX_ZV2_CONSTANT

#define KX_ZV2_TWO(op)                                                                       \
  DComplexVector2& DComplexVector2::op(const DComplexVector2& X, const DComplexVector2& Y) { \
    if (capacity < X.len) Resize(X.len, std::min(X.capacity, Y.capacity));                   \
    len = X.len;                                                                             \
    for (int32_t i = 1; i <= len; ++i) data[i].op(X.data[i], Y.data[i]);                     \
    return *this;                                                                            \
  }
KX_ZV2_TWO(sum_serial)
KX_ZV2_TWO(diff_serial)
KX_ZV2_TWO(prod_serial)
KX_ZV2_TWO(quot_serial)
#undef KX_ZV2_TWO

// ---- threaded ----

DComplexVector2& DComplexVector2::negate(ServiceThreadVector* pool) {
  for (int32_t i = 1; i <= len; ++i) data[i].negate(pool);
  return *this;
}

DComplexVector2& DComplexVector2::copy(const DComplexVector2& X, ServiceThreadVector* pool) {
  if (capacity < X.len) Resize(X.len, X.capacity);
  len = X.len;
  for (int32_t i = 1; i <= len; ++i) data[i].copy(X.data[i], pool);
  return *this;
}

#define KX_ZV2_POOL_OPERAND(op)                                                               \
  DComplexVector2& DComplexVector2::op(const DComplexVector2& X, ServiceThreadVector* pool) { \
    for (int32_t i = 1; i <= len; ++i) data[i].op(X.data[i], pool);                           \
    return *this;                                                                             \
  }
KX_ZV2_POOL_OPERAND(add)
KX_ZV2_POOL_OPERAND(sub)
KX_ZV2_POOL_OPERAND(mul)
KX_ZV2_POOL_OPERAND(div)
#undef KX_ZV2_POOL_OPERAND

#define KX_ZV2_POOL_CONSTANT(op)                                              \
  DComplexVector2& DComplexVector2::op(ServiceThreadVector* pool, double c) { \
    for (int32_t i = 1; i <= len; ++i) data[i].op(DComplex{c, 0.0}, pool);    \
    return *this;                                                             \
  }
KX_ZV2_POOL_CONSTANT(addc)
KX_ZV2_POOL_CONSTANT(subc)
KX_ZV2_POOL_CONSTANT(mulc)
KX_ZV2_POOL_CONSTANT(divc)
#undef KX_ZV2_POOL_CONSTANT

#define KX_ZV2_POOL_TWO(op)                                                                \
  DComplexVector2& DComplexVector2::op(const DComplexVector2& X, const DComplexVector2& Y, \
                                       ServiceThreadVector* pool) {                        \
    if (capacity < X.len) Resize(X.len, std::min(X.capacity, Y.capacity));                 \
    len = X.len;                                                                           \
    for (int32_t i = 1; i <= len; ++i) data[i].op(X.data[i], Y.data[i], pool);             \
    return *this;                                                                          \
  }
KX_ZV2_POOL_TWO(sum)
KX_ZV2_POOL_TWO(diff)
KX_ZV2_POOL_TWO(prod)
KX_ZV2_POOL_TWO(quot)
#undef KX_ZV2_POOL_TWO

DComplexVector2& DComplexVector2::vsqrt_of(const DComplexVector2& X) {
  Resize(X.len, X.capacity);
  if (len > 0) data[1].vsqrt(X.data[1]);
  return *this;
}

// ---- prints ----

void DComplexVector2::print_header(FILE* file, const char* prefix, const char* suffix) const {
  std::fprintf(file, "%s DComplexVector2(%d,%d,%p)%s", prefix ? prefix : "", len, capacity,
               static_cast<const void*>(data), suffix ? suffix : "");
}

void DComplexVector2::print_table(FILE* file, const char* name_text, int digits,
                                  int per_row) const {
  const char* nm = name_text ? name_text : "";
  std::fprintf(file, "%s(%d)", nm, len);
  // A longer label is cut to 254 characters plus the terminator, so a very long name can lose its
  // index.
  char label[255];
  for (int32_t i = 1; i <= len; ++i) {
    std::snprintf(label, sizeof label, "%s[%d]", nm, i);
    data[i].print_table(file, label, digits, per_row);
  }
}

void DComplexVector2::print_table_named(FILE* file, const char* caption, const BStringVector& names,
                                        int digits, int per_row) const {
  std::fprintf(file, "%s(%d)\n", caption ? caption : "", len);
  for (int32_t i = 1; i <= len; ++i)
    data[i].print_table(file, entry_text(names, i), digits, per_row);
}

void DComplexVector2::print_labelled(FILE* file, const char* name_text, int digits,
                                     int per_row) const {
  const char* nm = name_text ? name_text : "";
  std::fprintf(file, "%s(%d)\n", nm, len);
  char label[255];
  // Tells whether the current output line holds dots that still need a line end. For inner lengths
  // 3, 0, 0, 2 the output is vector 1, then ".." and a line end, then vector 4.
  bool in_dots = false;
  for (int32_t i = 1; i <= len; ++i) {
    if (data[i].len == 0) {
      std::fputc('.', file);
      in_dots = true;
      continue;
    }
    if (in_dots) {
      std::fputc('\n', file);
      in_dots = false;
    }
    std::snprintf(label, sizeof label, "%s[%d]", nm, i);
    data[i].print_labelled(file, label, digits, per_row);
  }
  // A run of dots that reaches the last slot has no later vector to end its line.
  if (in_dots) std::fputc('\n', file);
}

void DComplexVector2::print_labelled_named(FILE* file, const char* caption,
                                           const BStringVector& names, int digits,
                                           int per_row) const {
  std::fprintf(file, "%s(%d)\n", caption ? caption : "", len);
  for (int32_t i = 1; i <= len; ++i)
    data[i].print_labelled(file, entry_text(names, i), digits, per_row);
}

void DComplexVector2::print_columns(FILE* file, const char* name_text, int digits,
                                    int per_row) const {
  const char* nm = name_text ? name_text : "";
  DVector work;
  work.create(len, len);
  int32_t m = 0;
  // The longest inner vector sets the number of rows: lengths 3 and 1 give three, with 0 in the
  // second place from the second row on. If all are empty, m stays 0 and only the heading is
  // printed.
  for (int32_t j = 1; j <= len; ++j) m = std::max(m, data[j].len);
  std::fprintf(file, "%s(%d)\n", nm, len);
  char label[255];
  for (int32_t col = 1; col <= m; ++col) {
    for (int32_t j = 1; j <= len; ++j) work[j] = col <= data[j].len ? data[j][col].re : 0.0;
    std::snprintf(label, sizeof label, "%s[*][%d]", nm, col);
    work.print_labelled(file, label, digits, per_row);
  }
  work.release();
}
