/*
 * Carries out complex vector arithmetic over elements 1..len, serially or split over a pool of
 * workers. The serial forms and the from..to range forms mostly turn 1-based positions into a
 * pointer and a count for the zk_ kernels. A threaded form falls back to the serial one unless the
 * pool has more than one worker; otherwise it fills a DComplexVectorJob on its own stack, and
 * parallel_service hands index ranges to a static worker, which calls the range form. Inner
 * products leave one partial sum per worker, which the calling form adds up in worker order.
 */
#include "containers/dcomplex_vector.h"

#include "base/rt_exception.h"
#include "base/service_thread_vector.h"
#include "containers/dcomplex_kernels.h"
#include "containers/index_sort.h"
#include "containers/ivector.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// A null pool and a pool of one worker both mean the serial path. Code after this test may use
// pool without checking it again.
bool threaded(const ServiceThreadVector* pool) {
  return pool != nullptr && pool->count() > 1;
}

// p must be the address of a DComplexVectorJob, which is what run passes; the cast cannot verify
// it.
DComplexVectorJob& job_of(void* p) {
  return *static_cast<DComplexVectorJob*>(p);
}

// The partial slots hold 128 workers; a larger pool would write past them.
constexpr int kMaxWorkers = 128;
// Called only by the forms that gather partial sums, before their job is built. The element-wise
// forms use no slots and have no such limit. 128 workers pass and 129 are reported.
void check_partial_slots(const ServiceThreadVector* pool, const char* job_name) {
  if (pool->count() > kMaxWorkers) {
    char text[160];
    std::snprintf(text, sizeof text, "%s: pool of %d workers; threaded sums hold at most %d",
                  job_name, pool->count(), kMaxWorkers);
    UNCLE(text);
  }
}

// Count of a range from..to (0 when empty).
long span(int32_t from, int32_t to) {
  // Both ends count, so 3..7 gives 7 - 3 + 1 = 5. Widening to long before the subtraction avoids
  // int32_t overflow where long is 64 bits.
  return to >= from ? long(to) - from + 1 : 0;
}

// Adds the partial slots of workers 1..m in order, starting from worker 1's.
DComplex combine(const DComplex* slots, int m) {
  // Slots are indexed by worker number, so slot 0 is not read and m must be at least 1. The fixed
  // order keeps the rounding independent of which worker finishes first.
  DComplex s = slots[1];
  for (int k = 2; k <= m; ++k) {
    s.re += slots[k].re;
    s.im += slots[k].im;
  }
  return s;
}

// The modulus becomes the real part and the imaginary part is 0, so 3+4i turns into 5+0i and the
// vector stays complex.
DComplex polar_abs(const DComplex& z) {
  return DComplex{z.modulus(), 0.0};
}

}  // namespace

void DComplexVector::print_value(FILE* file, int digits, const DComplex& value) {
  value.print(file, digits);
}

void DComplexVector::fill(double re, double im) {
  // Only the elements up to the current len are set; spare capacity keeps its old contents.
  for (int32_t i = 1; i <= len; ++i) data[i] = DComplex{re, im};
}

DComplex DComplexVector::pop() {
  // An empty vector yields 0+0i, which looks the same as a popped zero, so a caller that must tell
  // them apart tests len first.
  if (len <= 0) return DComplex{0.0, 0.0};
  // The old len is the index and the decrement follows, so the last element is returned and its
  // slot stays allocated.
  return data[len--];
}

DComplex DComplexVector::pop_front() {
  if (len <= 0) return DComplex{0.0, 0.0};
  DComplex first = data[1];
  // Moves each remaining element down one slot, so the cost grows with len. Going upwards matters:
  // each slot is read before the next step overwrites it.
  for (int32_t i = 2; i <= len; ++i) data[i - 1] = data[i];
  --len;
  return first;
}

// Widens a running pair kept by the caller, so several vectors can be scanned one after the other.
// Both arguments must hold a starting value, and an empty vector leaves them unchanged.
void DComplexVector::range_update(DComplex& min, DComplex& max) const {
  for (int32_t i = 1; i <= len; ++i) {
    const DComplex& e = data[i];
    // The negated test also replaces on equality, so the later of two equal moduli wins: after
    // 3+4i and then 5+0i, both of modulus 5, min holds 5+0i if it started larger.
    if (!(min.modulus() < e.modulus())) min = e;
    if (!(max.modulus() > e.modulus())) max = e;
  }
}

// The order is the one defined by DComplex's > operator. exchange_sort deals only in positions;
// the two callbacks compare and swap the elements behind them.
void DComplexVector::sort() {
  DComplex* v = data;
  exchange_sort(
      len, [v](int32_t i, int32_t j) { return v[i] > v[j]; },
      [v](int32_t i, int32_t j) { std::swap(v[i], v[j]); });
}

// Each swap is repeated in x, so pairs stay together while x has no say in the order. x needs at
// least len elements and must be a different vector: on the same storage the second swap would
// undo the first.
void DComplexVector::sort_with(DComplexVector& x) {
  DComplex* v = data;
  exchange_sort(
      len, [v](int32_t i, int32_t j) { return v[i] > v[j]; },
      [v, &x](int32_t i, int32_t j) {
        std::swap(v[i], v[j]);
        std::swap(x.data[i], x.data[j]);
      });
}

// The elements stay where they are and the order goes into perm, which lets one ordering be
// applied to other vectors of the same length.
void DComplexVector::sort_index(LVector& perm) const {
  const DComplex* v = data;
  heap_sort_index(perm, len, [v](int32_t a, int32_t b) { return v[a] < v[b]; });
}

// s breaks ties. With values (2, 1, 2) here and (9, 5, 4) in s, position 2 comes first, then 3
// before 1 because 4 is less than 9. s needs at least len elements.
void DComplexVector::sort_index2(LVector& perm, const DComplexVector& s) const {
  const DComplex* v = data;
  const DComplex* sv = s.data;
  heap_sort_index(perm, len, [v, sv](int32_t a, int32_t b) {
    if (!(v[a] == v[b])) return v[a] < v[b];
    return sv[a] < sv[b];
  });
}

// t is consulted only when both this vector and s tie. Two positions equal in all three compare as
// not less either way, so their mutual order is left to the sort.
void DComplexVector::sort_index3(LVector& perm, const DComplexVector& s,
                                 const DComplexVector& t) const {
  const DComplex* v = data;
  const DComplex* sv = s.data;
  const DComplex* tv = t.data;
  heap_sort_index(perm, len, [v, sv, tv](int32_t a, int32_t b) {
    if (!(v[a] == v[b])) return v[a] < v[b];
    if (!(sv[a] == sv[b])) return sv[a] < sv[b];
    return tv[a] < tv[b];
  });
}

namespace {
// Reverses the element as one 16-byte unit: byte 0 goes to 15, byte 1 to 14, and so on, so
// applying it twice restores the original bits. The count relies on DComplex being exactly two
// 8-byte doubles.
DComplex reversed16(const DComplex& z) {
  unsigned char b[16];
  std::memcpy(b, &z, 16);
  std::reverse(b, b + 16);
  DComplex out;
  std::memcpy(&out, b, 16);
  return out;
}
}  // namespace

DComplexVector& DComplexVector::byteswap_of(const DComplexVector& x) {
  // A smaller capacity also triggers the resize, even at equal length. When x is this vector
  // neither test holds, and since each element passes through a local buffer the conversion works
  // in place.
  if (len != x.len || capacity() < x.capacity()) resize(x.len, x.capacity());
  for (int32_t i = 1; i <= x.len; ++i) data[i] = reversed16(x.data[i]);
  return *this;
}

// No size is changed here, so both vectors must already reach as far as to.
DComplexVector& DComplexVector::byteswap_range(const DComplexVector& x, int32_t from, int32_t to) {
  for (int32_t i = from; i <= to; ++i) data[i] = reversed16(x.data[i]);
  return *this;
}

// ---- serial ----

DComplexVector& DComplexVector::negate_serial() {
  // The kernels take a pointer to the first element, which is data + 1 because slot 0 lies outside
  // 1..len. The len test avoids forming that address for a vector without storage.
  if (len > 0) zk_negate(data + 1, len);
  return *this;
}

DComplexVector& DComplexVector::abs_serial() {
  for (int32_t i = 1; i <= len; ++i) data[i] = polar_abs(data[i]);
  return *this;
}

DComplexVector& DComplexVector::abs_of(const DComplexVector& x) {
  // At equal length nothing is resized, so when x is this vector its values are still there to be
  // read.
  if (len != x.len) resize(x.len, -1);
  for (int32_t i = 1; i <= len; ++i) data[i] = polar_abs(x.data[i]);
  return *this;
}

// The loop length is this vector's own len, so x must have at least that many elements. The same
// holds for the sub, mul, div and weighted serial forms that follow.
DComplexVector& DComplexVector::add_serial(const DComplexVector& x) {
  if (len > 0) zk_add(data + 1, x.data + 1, len);
  return *this;
}
DComplexVector& DComplexVector::sub_serial(const DComplexVector& x) {
  if (len > 0) zk_sub(data + 1, x.data + 1, len);
  return *this;
}
DComplexVector& DComplexVector::mul_serial(const DComplexVector& x) {
  if (len > 0) zk_mul(data + 1, x.data + 1, len);
  return *this;
}
DComplexVector& DComplexVector::div_serial(const DComplexVector& x) {
  if (len > 0) zk_div(data + 1, x.data + 1, len);
  return *this;
}
// The kernel takes the vector before the factor, so the two arguments change places in the call.
DComplexVector& DComplexVector::addw_serial(DComplex w, const DComplexVector& x) {
  if (len > 0) zk_addw(data + 1, x.data + 1, w, len);
  return *this;
}
DComplexVector& DComplexVector::subw_serial(DComplex w, const DComplexVector& x) {
  if (len > 0) zk_subw(data + 1, x.data + 1, w, len);
  return *this;
}
DComplexVector& DComplexVector::addc_serial(DComplex k) {
  if (len > 0) zk_addc(data + 1, k, len);
  return *this;
}
DComplexVector& DComplexVector::subc_serial(DComplex k) {
  if (len > 0) zk_subc(data + 1, k, len);
  return *this;
}
DComplexVector& DComplexVector::mulc_serial(DComplex k) {
  if (len > 0) zk_mulc(data + 1, k, len);
  return *this;
}
DComplexVector& DComplexVector::divc_serial(DComplex k) {
  if (len > 0) zk_divc(data + 1, k, len);
  return *this;
}
// The subtraction is reversed: with k = 1 the element 3+2i becomes -2-2i.
DComplexVector& DComplexVector::rsubc(DComplex k) {
  if (len > 0) zk_rsubc(data + 1, k, len);
  return *this;
}
// Writes this vector's current len without resizing it, so it must be sized beforehand and x be at
// least as long.
DComplexVector& DComplexVector::mulc_of(DComplex k, const DComplexVector& x) {
  if (len > 0) zk_mulc_of(data + 1, k, x.data + 1, len);
  return *this;
}

namespace {
using Combine3 = void (*)(DComplex*, const DComplex*, const DComplex*, long);
// Sizes the target, then applies one element-wise kernel, passed as a function pointer because the
// four kernels share a signature. The result takes x's length, so y must have at least as many
// elements.
DComplexVector& combine_of(DComplexVector& v, const DComplexVector& x, const DComplexVector& y,
                           Combine3 op) {
  // New storage is requested only when the target cannot hold the longer operand. Otherwise the
  // buffer is kept and only len changes: a target of capacity 10 given operands of length 6 simply
  // gets len 6.
  if (v.capacity() < std::max(x.len, y.len)) v.resize(x.len, std::min(x.capacity(), y.capacity()));
  v.len = x.len;
  if (v.len > 0) op(v.data + 1, x.data + 1, y.data + 1, v.len);
  return v;
}
}  // namespace

DComplexVector& DComplexVector::sum_serial(const DComplexVector& x, const DComplexVector& y) {
  return combine_of(*this, x, y, zk_sum);
}
DComplexVector& DComplexVector::diff_serial(const DComplexVector& x, const DComplexVector& y) {
  return combine_of(*this, x, y, zk_diff);
}
DComplexVector& DComplexVector::prod_serial(const DComplexVector& x, const DComplexVector& y) {
  return combine_of(*this, x, y, zk_prod);
}
DComplexVector& DComplexVector::quot_serial(const DComplexVector& x, const DComplexVector& y) {
  return combine_of(*this, x, y, zk_quot);
}

// A count of 0 stands for the whole vector, so it cannot be used to ask for an empty sum; a
// negative count gives 0+0i. A positive count is not compared with len, so it must not exceed it.
DComplex DComplexVector::selfdot_serial(int32_t count) const {
  int32_t n = count == 0 ? len : count;
  return n > 0 ? zk_selfdot(data + 1, n) : DComplex{0.0, 0.0};
}

// Follows the same count rule, and y must hold at least the elements summed. For a single element
// i on both sides the result is -1, not 1, since nothing is conjugated.
DComplex DComplexVector::dot_serial(const DComplexVector& y, int32_t count) const {
  int32_t n = count == 0 ? len : count;
  return n > 0 ? zk_dot(data + 1, y.data + 1, n) : DComplex{0.0, 0.0};
}

// ---- linear combinations ----

namespace {
// The lengths are compared before the target is sized. When the target is itself an operand, its
// length then already matches, so no resize can disturb values that are still to be read.
void check_and_size2(DComplexVector& v, const DComplexVector& x, const DComplexVector& y) {
  container_check_length(x.len, y.len, "DComplexVector::twosum");
  if (v.len != y.len) v.resize(y.len, std::min(x.capacity(), y.capacity()));
}
// Two pairwise tests are enough to make all three lengths equal. Both run before the target is
// touched.
void check_and_size3(DComplexVector& v, const DComplexVector& x, const DComplexVector& y,
                     const DComplexVector& z) {
  container_check_length(x.len, y.len, "DComplexVector::threesum");
  container_check_length(y.len, z.len, "DComplexVector::threesum");
  if (v.len != y.len) v.resize(y.len, std::min(x.capacity(), y.capacity()));
}
}  // namespace

// x enters without a factor and a belongs to y. The target may be x or y itself, as each result
// depends only on the elements at its own index.
DComplexVector& DComplexVector::twosum(const DComplexVector& x, DComplex a,
                                       const DComplexVector& y) {
  check_and_size2(*this, x, y);
  if (len > 0) zk_twosum(data + 1, x.data + 1, a, y.data + 1, len);
  return *this;
}

DComplexVector& DComplexVector::twosum(const DComplexVector& x, DComplex a, const DComplexVector& y,
                                       DComplex& norm_v, DComplex& norm_ay) {
  check_and_size2(*this, x, y);
  // The kernel adds into r and p, so they must start at zero; with len 0 these zeros are what the
  // norms are taken from.
  DComplex r{0.0, 0.0}, p{0.0, 0.0};
  if (len > 0) zk_twosum_norms(data + 1, x.data + 1, a, y.data + 1, len, &r, &p);
  // r is a complex sum of squares, so terms can cancel: the elements 1 and i give 1 + (-1) = 0
  // although neither is zero. The real result is returned in a DComplex with imaginary part 0.
  norm_v = DComplex{r.root_modulus(), 0.0};
  norm_ay = DComplex{p.root_modulus(), 0.0};
  return *this;
}

// Here both terms carry a factor, each written in front of its vector; the argument order (a, x,
// b, y) is what selects this overload over the one with (x, a, y).
DComplexVector& DComplexVector::twosum(DComplex a, const DComplexVector& x, DComplex b,
                                       const DComplexVector& y) {
  check_and_size2(*this, x, y);
  if (len > 0) zk_twosum_ab(data + 1, a, x.data + 1, b, y.data + 1, len);
  return *this;
}

DComplexVector& DComplexVector::threesum(const DComplexVector& x, DComplex a,
                                         const DComplexVector& y, DComplex b,
                                         const DComplexVector& z) {
  check_and_size3(*this, x, y, z);
  if (len > 0) zk_threesum(data + 1, x.data + 1, a, y.data + 1, b, z.data + 1, len);
  return *this;
}

DComplexVector& DComplexVector::threesum(DComplex a, const DComplexVector& x, DComplex b,
                                         const DComplexVector& y, DComplex c,
                                         const DComplexVector& z) {
  check_and_size3(*this, x, y, z);
  if (len > 0) zk_threesum_abc(data + 1, a, x.data + 1, b, y.data + 1, c, z.data + 1, len);
  return *this;
}

// ---- range forms ----

DComplexVector& DComplexVector::copy_range(const DComplexVector& x, int32_t from, int32_t to) {
  // Source and target use the same offset, so elements keep their positions: 3..5 copies x[3..5]
  // into slots 3..5. No length is changed or checked, so both vectors must reach to, and from must
  // be at least 1. A range with to below from does nothing, as in the other range forms.
  if (to >= from) zk_copy(data + from, x.data + from, span(from, to));
  return *this;
}
DComplexVector& DComplexVector::negate_range(int32_t from, int32_t to) {
  if (to >= from) zk_negate(data + from, span(from, to));
  return *this;
}
DComplexVector& DComplexVector::abs_range(int32_t from, int32_t to) {
  for (int32_t i = from; i <= to; ++i) data[i] = polar_abs(data[i]);
  return *this;
}
// Unlike the other range forms this one resizes when the lengths differ. Ranges of one target that
// run at the same time therefore need its length settled beforehand.
DComplexVector& DComplexVector::abs_of_range(const DComplexVector& x, int32_t from, int32_t to) {
  if (len != x.len) resize(x.len, -1);
  for (int32_t i = from; i <= to; ++i) data[i] = polar_abs(x.data[i]);
  return *this;
}
DComplexVector& DComplexVector::add_range(const DComplexVector& x, int32_t from, int32_t to) {
  if (to >= from) zk_add(data + from, x.data + from, span(from, to));
  return *this;
}
// The range form takes (x, w) while addw_serial takes (w, x).
DComplexVector& DComplexVector::addw_range(const DComplexVector& x, DComplex w, int32_t from,
                                           int32_t to) {
  if (to >= from) zk_addw(data + from, x.data + from, w, span(from, to));
  return *this;
}
DComplexVector& DComplexVector::sub_range(const DComplexVector& x, int32_t from, int32_t to) {
  if (to >= from) zk_sub(data + from, x.data + from, span(from, to));
  return *this;
}
DComplexVector& DComplexVector::subw_range(const DComplexVector& x, DComplex w, int32_t from,
                                           int32_t to) {
  if (to >= from) zk_subw(data + from, x.data + from, w, span(from, to));
  return *this;
}
DComplexVector& DComplexVector::mul_range(const DComplexVector& x, int32_t from, int32_t to) {
  if (to >= from) zk_mul(data + from, x.data + from, span(from, to));
  return *this;
}
DComplexVector& DComplexVector::div_range(const DComplexVector& x, int32_t from, int32_t to) {
  if (to >= from) zk_div(data + from, x.data + from, span(from, to));
  return *this;
}
DComplexVector& DComplexVector::addc_range(DComplex k, int32_t from, int32_t to) {
  if (to >= from) zk_addc(data + from, k, span(from, to));
  return *this;
}
DComplexVector& DComplexVector::subc_range(DComplex k, int32_t from, int32_t to) {
  if (to >= from) zk_subc(data + from, k, span(from, to));
  return *this;
}
DComplexVector& DComplexVector::mulc_range(DComplex k, int32_t from, int32_t to) {
  if (to >= from) zk_mulc(data + from, k, span(from, to));
  return *this;
}
DComplexVector& DComplexVector::divc_range(DComplex k, int32_t from, int32_t to) {
  if (to >= from) zk_divc(data + from, k, span(from, to));
  return *this;
}
// The target must already be sized, because several ranges may be filled at once. Disjoint ranges
// write disjoint elements, so they need no lock between them.
DComplexVector& DComplexVector::sum_range(const DComplexVector& x, const DComplexVector& y,
                                          int32_t from, int32_t to) {
  if (to >= from) zk_sum(data + from, x.data + from, y.data + from, span(from, to));
  return *this;
}
DComplexVector& DComplexVector::diff_range(const DComplexVector& x, const DComplexVector& y,
                                           int32_t from, int32_t to) {
  if (to >= from) zk_diff(data + from, x.data + from, y.data + from, span(from, to));
  return *this;
}
DComplexVector& DComplexVector::prod_range(const DComplexVector& x, const DComplexVector& y,
                                           int32_t from, int32_t to) {
  if (to >= from) zk_prod(data + from, x.data + from, y.data + from, span(from, to));
  return *this;
}
DComplexVector& DComplexVector::quot_range(const DComplexVector& x, const DComplexVector& y,
                                           int32_t from, int32_t to) {
  if (to >= from) zk_quot(data + from, x.data + from, y.data + from, span(from, to));
  return *this;
}
// Gives the partial sum of one range. Partial sums over ranges that together cover 1..n once add
// up to the whole sum, apart from rounding.
DComplex DComplexVector::selfdot_range(int32_t from, int32_t to) const {
  return to >= from ? zk_selfdot(data + from, span(from, to)) : DComplex{0.0, 0.0};
}
// Both operands are arguments and no member of an object is used, so a static worker can call it
// directly.
DComplex DComplexVector::dot_range(const DComplexVector& x, const DComplexVector& y, int32_t from,
                                   int32_t to) {
  return to >= from ? zk_dot(x.data + from, y.data + from, span(from, to)) : DComplex{0.0, 0.0};
}
DComplexVector& DComplexVector::twosum_range(const DComplexVector& x, DComplex a,
                                             const DComplexVector& y, int32_t from, int32_t to) {
  if (to >= from) zk_twosum(data + from, x.data + from, a, y.data + from, span(from, to));
  return *this;
}
DComplexVector& DComplexVector::twosum_norms_range(const DComplexVector& x, DComplex a,
                                                   const DComplexVector& y, int32_t from,
                                                   int32_t to, DComplex& sum_v, DComplex& sum_ay) {
  // Hands back the raw sums, not norms, because a root can be taken only after all ranges have
  // been added. The outputs are assigned once from these locals, so an empty range sets them to 0
  // instead of leaving old values.
  DComplex r{0.0, 0.0}, p{0.0, 0.0};
  if (to >= from)
    zk_twosum_norms(data + from, x.data + from, a, y.data + from, span(from, to), &r, &p);
  sum_v = r;
  sum_ay = p;
  return *this;
}
DComplexVector& DComplexVector::twosum_ab_range(DComplex a, const DComplexVector& x, DComplex b,
                                                const DComplexVector& y, int32_t from, int32_t to) {
  if (to >= from) zk_twosum_ab(data + from, a, x.data + from, b, y.data + from, span(from, to));
  return *this;
}
// As in the unranged form, x has no factor; a and b belong to y and z. All four vectors are
// addressed from the same offset.
DComplexVector& DComplexVector::threesum_range(const DComplexVector& x, DComplex a,
                                               const DComplexVector& y, DComplex b,
                                               const DComplexVector& z, int32_t from, int32_t to) {
  if (to >= from)
    zk_threesum(data + from, x.data + from, a, y.data + from, b, z.data + from, span(from, to));
  return *this;
}
DComplexVector& DComplexVector::threesum_abc_range(DComplex a, const DComplexVector& x, DComplex b,
                                                   const DComplexVector& y, DComplex c,
                                                   const DComplexVector& z, int32_t from,
                                                   int32_t to) {
  if (to >= from)
    zk_threesum_abc(data + from, a, x.data + from, b, y.data + from, c, z.data + from,
                    span(from, to));
  return *this;
}

// ---- workers ----

void DComplexVector::negate_worker(void* p, int first, int last, int, int) {
  // A worker receives the job as an untyped pointer and an inclusive 1-based range. Being static,
  // it reaches the vector through job.target. The worker number is left unnamed here because only
  // the summing workers need it.
  job_of(p).target->negate_range(first, last);
}
void DComplexVector::abs_worker(void* p, int first, int last, int, int) {
  job_of(p).target->abs_range(first, last);
}
void DComplexVector::copy_worker(void* p, int first, int last, int, int) {
  DComplexVectorJob& j = job_of(p);
  j.target->copy_range(*j.x, first, last);
}
void DComplexVector::add_worker(void* p, int first, int last, int, int) {
  DComplexVectorJob& j = job_of(p);
  j.target->add_range(*j.x, first, last);
}
void DComplexVector::addw_worker(void* p, int first, int last, int, int) {
  DComplexVectorJob& j = job_of(p);
  // The single weight or constant of the addw, subw and constant forms travels in coef1.
  j.target->addw_range(*j.x, j.coef1, first, last);
}
void DComplexVector::addc_worker(void* p, int first, int last, int, int) {
  DComplexVectorJob& j = job_of(p);
  j.target->addc_range(j.coef1, first, last);
}
void DComplexVector::sub_worker(void* p, int first, int last, int, int) {
  DComplexVectorJob& j = job_of(p);
  j.target->sub_range(*j.x, first, last);
}
void DComplexVector::subw_worker(void* p, int first, int last, int, int) {
  DComplexVectorJob& j = job_of(p);
  j.target->subw_range(*j.x, j.coef1, first, last);
}
void DComplexVector::subc_worker(void* p, int first, int last, int, int) {
  DComplexVectorJob& j = job_of(p);
  j.target->subc_range(j.coef1, first, last);
}
void DComplexVector::mul_worker(void* p, int first, int last, int, int) {
  DComplexVectorJob& j = job_of(p);
  j.target->mul_range(*j.x, first, last);
}
void DComplexVector::mulc_worker(void* p, int first, int last, int, int) {
  DComplexVectorJob& j = job_of(p);
  j.target->mulc_range(j.coef1, first, last);
}
void DComplexVector::div_worker(void* p, int first, int last, int, int) {
  DComplexVectorJob& j = job_of(p);
  j.target->div_range(*j.x, first, last);
}
void DComplexVector::divc_worker(void* p, int first, int last, int, int) {
  DComplexVectorJob& j = job_of(p);
  j.target->divc_range(j.coef1, first, last);
}
void DComplexVector::sum_worker(void* p, int first, int last, int, int) {
  DComplexVectorJob& j = job_of(p);
  j.target->sum_range(*j.x, *j.y, first, last);
}
void DComplexVector::diff_worker(void* p, int first, int last, int, int) {
  DComplexVectorJob& j = job_of(p);
  j.target->diff_range(*j.x, *j.y, first, last);
}
void DComplexVector::prod_worker(void* p, int first, int last, int, int) {
  DComplexVectorJob& j = job_of(p);
  j.target->prod_range(*j.x, *j.y, first, last);
}
void DComplexVector::quot_worker(void* p, int first, int last, int, int) {
  DComplexVectorJob& j = job_of(p);
  j.target->quot_range(*j.x, *j.y, first, last);
}
void DComplexVector::selfdot_worker(void* p, int first, int last, int worker, int) {
  DComplexVectorJob& j = job_of(p);
  // Assigned, not added, so a slot keeps one range only: the sum is complete only if each worker
  // number gets at most one range per job. Different workers write different slots, so no lock is
  // needed.
  j.partials_a[worker] = j.target->selfdot_range(first, last);
}
void DComplexVector::dot_worker(void* p, int first, int last, int worker, int) {
  DComplexVectorJob& j = job_of(p);
  // target is the left operand and x the right one; both are only read, and the result goes to the
  // worker's slot.
  j.partials_a[worker] = dot_range(*j.target, *j.x, first, last);
}
void DComplexVector::zaxpy_worker(void* p, int first, int last, int, int) {
  DComplexVectorJob& j = job_of(p);
  // The factor of y is read from coef2. coef1 is the place for a factor of x, which this form does
  // not have, so it is not read.
  j.target->twosum_range(*j.x, j.coef2, *j.y, first, last);
}
void DComplexVector::zaxpy_norms_worker(void* p, int first, int last, int worker, int) {
  DComplexVectorJob& j = job_of(p);
  // One worker number addresses both arrays: the squares of the result go to partials_a and those
  // of a*y to partials_b. The calling form must combine them in the same pairing.
  j.target->twosum_norms_range(*j.x, j.coef2, *j.y, first, last, j.partials_a[worker],
                               j.partials_b[worker]);
}
void DComplexVector::twosum_worker(void* p, int first, int last, int, int) {
  DComplexVectorJob& j = job_of(p);
  // Each coefficient's number follows its operand: coef1 goes with x, coef2 with y.
  j.target->twosum_ab_range(j.coef1, *j.x, j.coef2, *j.y, first, last);
}
void DComplexVector::threesum_worker(void* p, int first, int last, int, int) {
  DComplexVectorJob& j = job_of(p);
  // x is unweighted, so the factors of y and z sit in coef2 and coef3 and coef1 is not read.
  j.target->threesum_range(*j.x, j.coef2, *j.y, j.coef3, *j.z, first, last);
}
void DComplexVector::threesum_abc_worker(void* p, int first, int last, int, int) {
  DComplexVectorJob& j = job_of(p);
  j.target->threesum_abc_range(j.coef1, *j.x, j.coef2, *j.y, j.coef3, *j.z, first, last);
}

// ---- threaded forms ----

namespace {
// Runs the worker over n elements with the job prepared by the caller.
void run(ServiceThreadVector* pool, ServiceFunction worker, DComplexVectorJob& job, int32_t n,
         const char* name) {
  // The job is a local of the calling form and the workers get its address, so parallel_service
  // must not return before they have finished; the summing forms also read the partial slots right
  // after this call.
  pool->parallel_service(worker, &job, n, name);
}
}  // namespace

DComplexVector& DComplexVector::negate(ServiceThreadVector* pool) {
  if (!threaded(pool)) return negate_serial();
  DComplexVectorJob job{};
  // Only target is filled in, since the worker for this operation reads nothing else from the job.
  job.target = this;
  run(pool, negate_worker, job, len, "DComplexVector::negate");
  return *this;
}

DComplexVector& DComplexVector::abs(ServiceThreadVector* pool) {
  if (!threaded(pool)) return abs_serial();
  DComplexVectorJob job{};
  job.target = this;
  run(pool, abs_worker, job, len, "DComplexVector::abs");
  return *this;
}

// Defines the pooled form of an operation with one operand vector. op##_worker pastes the name, so
// an entry for add needs an add_worker in the class, and serial_call is expanded inside the
// method, where x is visible. The resize happens on the calling thread before any worker starts,
// because the range forms these workers call do not size the target.
#define KX_ZV_UNARY(op, serial_call, name)                                                 \
  DComplexVector& DComplexVector::op(const DComplexVector& x, ServiceThreadVector* pool) { \
    if (!threaded(pool)) return serial_call;                                               \
    if (len != x.len) resize(x.len, -1);                                                   \
    DComplexVectorJob job{};                                                               \
    job.target = this;                                                                     \
    job.x = &x;                                                                            \
    run(pool, op##_worker, job, len, name);                                                \
    return *this;                                                                          \
  }

// copy takes assign as its serial path; the other entries take their _serial method.
KX_ZV_UNARY(copy, assign(x), "DComplexVector::copy")
KX_ZV_UNARY(add, add_serial(x), "DComplexVector::add")
KX_ZV_UNARY(sub, sub_serial(x), "DComplexVector::sub")
KX_ZV_UNARY(mul, mul_serial(x), "DComplexVector::mul")
KX_ZV_UNARY(div, div_serial(x), "DComplexVector::div")
#undef KX_ZV_UNARY

#define KX_ZV_WEIGHTED(op, serial_call, name)                             \
  DComplexVector& DComplexVector::op(const DComplexVector& x, DComplex w, \
                                     ServiceThreadVector* pool) {         \
    if (!threaded(pool)) return serial_call;                              \
    if (len != x.len) resize(x.len, -1);                                  \
    DComplexVectorJob job{};                                              \
    job.target = this;                                                    \
    job.x = &x;                                                           \
    job.coef1 = w;                                                        \
    run(pool, op##_worker, job, len, name);                               \
    return *this;                                                         \
  }

KX_ZV_WEIGHTED(addw, addw_serial(w, x), "DComplexVector::addw")
KX_ZV_WEIGHTED(subw, subw_serial(w, x), "DComplexVector::subw")
#undef KX_ZV_WEIGHTED

#define KX_ZV_CONSTANT(op, name)                                              \
  DComplexVector& DComplexVector::op(DComplex k, ServiceThreadVector* pool) { \
    if (!threaded(pool)) return op##_serial(k);                               \
    DComplexVectorJob job{};                                                  \
    job.target = this;                                                        \
    job.coef1 = k;                                                            \
    run(pool, op##_worker, job, len, name);                                   \
    return *this;                                                             \
  }

KX_ZV_CONSTANT(addc, "DComplexVector::addc")
KX_ZV_CONSTANT(subc, "DComplexVector::subc")
KX_ZV_CONSTANT(mulc, "DComplexVector::mulc")
KX_ZV_CONSTANT(divc, "DComplexVector::divc")
#undef KX_ZV_CONSTANT

#define KX_ZV_BINARY(op, name)                                                         \
  DComplexVector& DComplexVector::op(const DComplexVector& x, const DComplexVector& y, \
                                     ServiceThreadVector* pool) {                      \
    if (!threaded(pool)) return op##_serial(x, y);                                     \
    if (len != x.len) resize(x.len, -1);                                               \
    DComplexVectorJob job{};                                                           \
    job.target = this;                                                                 \
    job.x = &x;                                                                        \
    job.y = &y;                                                                        \
    run(pool, op##_worker, job, len, name);                                            \
    return *this;                                                                      \
  }

KX_ZV_BINARY(sum, "DComplexVector::sum")
KX_ZV_BINARY(diff, "DComplexVector::diff")
KX_ZV_BINARY(prod, "DComplexVector::prod")
KX_ZV_BINARY(quot, "DComplexVector::quot")
#undef KX_ZV_BINARY

DComplex DComplexVector::selfdot(int32_t count, ServiceThreadVector* pool) const {
  // count is passed on unchanged because the serial form applies the same rule that 0 means the
  // whole length.
  if (!threaded(pool)) return selfdot_serial(count);
  check_partial_slots(pool, "DComplexVector::selfdot");
  DComplexVectorJob job{};
  job.target = const_cast<DComplexVector*>(this);  // read only by the worker
  // The count, not len, is what gets split when one is given, so elements beyond it are not
  // visited. It must not exceed len.
  run(pool, selfdot_worker, job, count == 0 ? len : count, "DComplexVector::selfdot");
  // Adds one slot per pool worker whether or not that worker had a range, so an unused slot has to
  // be zero from the job{} initialisation. Summing in groups rounds differently from one pass, so
  // the last digits can differ from the serial result.
  return combine(job.partials_a, pool->count());
}

DComplex DComplexVector::dot(const DComplexVector& y, int32_t count,
                             ServiceThreadVector* pool) const {
  if (!threaded(pool)) return dot_serial(y, count);
  check_partial_slots(pool, "DComplexVector::dot");
  DComplexVectorJob job{};
  job.target = const_cast<DComplexVector*>(this);  // read only by the worker
  job.x = &y;
  // y is read over the same index range as this vector, so it must hold at least as many elements
  // as are summed.
  run(pool, dot_worker, job, count == 0 ? len : count, "DComplexVector::dot");
  return combine(job.partials_a, pool->count());
}

// Computes a*y + x into this vector. The serial path checks the lengths and sizes the target
// inside twosum; the pooled path splits this vector's own len, so it must already have the length
// of x and y.
DComplexVector& DComplexVector::zaxpy(const DComplexVector& x, DComplex a, const DComplexVector& y,
                                      ServiceThreadVector* pool) {
  if (!threaded(pool)) return twosum(x, a, y);
  DComplexVectorJob job{};
  job.target = this;
  job.x = &x;
  job.y = &y;
  // a goes into coef2, not coef1, because zaxpy_worker takes the factor of y from there.
  job.coef2 = a;
  run(pool, zaxpy_worker, job, len, "DComplexVector::zaxpy");
  return *this;
}

DComplexVector& DComplexVector::zaxpy(const DComplexVector& x, DComplex a, const DComplexVector& y,
                                      DComplex& norm_v, DComplex& norm_ay,
                                      ServiceThreadVector* pool) {
  if (!threaded(pool)) return twosum(x, a, y, norm_v, norm_ay);
  check_partial_slots(pool, "DComplexVector::zaxpy");
  DComplexVectorJob job{};
  job.target = this;
  job.x = &x;
  job.y = &y;
  job.coef2 = a;
  run(pool, zaxpy_norms_worker, job, len, "DComplexVector::zaxpy");
  // The partial sums are joined before the root is taken, because a root of a sum is not a sum of
  // roots: for partial sums 9 and 16 the root of 25 is 5, while 3 + 4 would be 7.
  DComplex r = combine(job.partials_a, pool->count());
  DComplex p = combine(job.partials_b, pool->count());
  norm_v = DComplex{r.root_modulus(), 0.0};
  norm_ay = DComplex{p.root_modulus(), 0.0};
  return *this;
}

DComplexVector& DComplexVector::twosum(DComplex a, const DComplexVector& x, DComplex b,
                                       const DComplexVector& y, ServiceThreadVector* pool) {
  if (!threaded(pool)) return twosum(a, x, b, y);
  // As in zaxpy, the pooled path neither checks lengths nor resizes; the range split follows this
  // vector's len, which x and y must cover.
  DComplexVectorJob job{};
  job.target = this;
  job.x = &x;
  job.y = &y;
  job.coef1 = a;
  job.coef2 = b;
  run(pool, twosum_worker, job, len, "DComplexVector::twosum");
  return *this;
}

DComplexVector& DComplexVector::threesum(const DComplexVector& x, DComplex a,
                                         const DComplexVector& y, DComplex b,
                                         const DComplexVector& z, ServiceThreadVector* pool) {
  if (!threaded(pool)) return threesum(x, a, y, b, z);
  DComplexVectorJob job{};
  job.target = this;
  job.x = &x;
  job.y = &y;
  job.z = &z;
  // The letters shift by one against the numbers: a weights y and b weights z, so they go into
  // coef2 and coef3, where threesum_worker looks for them.
  job.coef2 = a;
  job.coef3 = b;
  run(pool, threesum_worker, job, len, "DComplexVector::threesum");
  return *this;
}

DComplexVector& DComplexVector::threesum(DComplex a, const DComplexVector& x, DComplex b,
                                         const DComplexVector& y, DComplex c,
                                         const DComplexVector& z, ServiceThreadVector* pool) {
  if (!threaded(pool)) return threesum(a, x, b, y, c, z);
  DComplexVectorJob job{};
  job.target = this;
  job.x = &x;
  job.y = &y;
  job.z = &z;
  // Here letters and numbers line up, a, b and c weighting x, y and z. threesum_abc_worker reads
  // all three, so leaving one unset would silently change the result.
  job.coef1 = a;
  job.coef2 = b;
  job.coef3 = c;
  run(pool, threesum_abc_worker, job, len, "DComplexVector::threesum");
  return *this;
}

DComplexVector& DComplexVector::vsqrt(const DComplexVector&) {
  container_trap("DComplexVector::vsqrt");
}

// ---- reference-vector class ----

void DComplexVectorRef::create(int32_t length, int32_t limit) {
  // Puts the requested length and limit and the present state into one message for container_trap,
  // and alters nothing in the vector itself. snprintf limits the text to the buffer, ending
  // included.
  char buf[127];
  std::snprintf(buf, sizeof buf, "CREATE DComplexVectorREF(%d,%d) was(%d,%d,%p)", length, limit,
                len, capacity(), static_cast<void*>(data));
  container_trap(buf);
}

// Refuses a new size in the same way as create; the differing first word of the message tells
// which call was made.
void DComplexVectorRef::resize(int32_t length, int32_t limit) {
  char buf[127];
  std::snprintf(buf, sizeof buf, "RESIZE DComplexVectorREF(%d,%d) was(%d,%d,%p)", length, limit,
                len, capacity(), static_cast<void*>(data));
  container_trap(buf);
}

// There is no requested size to report here, so the message gives only the present length,
// capacity and data address. The data pointer is neither freed nor cleared.
void DComplexVectorRef::release() {
  char buf[127];
  std::snprintf(buf, sizeof buf, "RELEASE DComplexVectorREF was(%d,%d,%p)", len, capacity(),
                static_cast<void*>(data));
  container_trap(buf);
}
