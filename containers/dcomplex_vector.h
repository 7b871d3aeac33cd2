// DComplexVector: the 1-based, growable vector of DComplex values.
//
// The double-vector family instantiated for complex elements: the same
// header, protocol (create, resize, release, views), growth (5/4 + 8),
// operation names, argument orders and threading. Differences: order is by
// modulus and equality needs both parts equal; every sum and product is in
// double precision (no extended precision anywhere) with two accumulators,
// real and imaginary; products never conjugate. There is no search,
// insertion or removal, and no element-wise square root: vsqrt always
// raises.
//
// Threaded operations take a worker pool as their last argument and run on
// it only when it holds two or more workers (no minimum length); each worker
// runs the range form on its chunk and writes its own partial slot, and the
// caller adds the slots in worker order, so a threaded sum depends on the
// number of workers. A vector is used by one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>

#include "containers/dcomplex.h"
#include "containers/vector_ops.h"

class LVector;
class ServiceThreadVector;

class DComplexVector;

// Job record of the threaded operations, filled on the caller's stack
// (value-initialised, so every slot and coefficient starts at 0).
struct DComplexVectorJob {
  DComplexVector* target;
  const DComplexVector* x;
  const DComplexVector* y;
  const DComplexVector* z;
  DComplex partials_a[129];  // slot k: worker k's sum (k = 1..128)
  DComplex partials_b[129];  // zaxpy with norms: worker k's sum for a*y
  DComplex coef1;            // constant of addc..divc, weight of addw/subw, first scalar
  DComplex coef2;            // a of zaxpy and threesum(x, a, y, b, z), second scalar
  DComplex coef3;            // b of threesum(x, a, y, b, z), third scalar
};

class DComplexVector : public VectorBasic<DComplexVector, DComplex> {
 public:
  static constexpr VectorTexts texts = KX_VECTOR_TEXTS(DComplexVector);
  using VectorBasic::VectorBasic;
  DComplexVector(DComplexVector&&) noexcept = default;

  // One element of the table prints: "(%s,%s)" with the given digit count,
  // no separator before it.
  static void print_value(FILE* file, int digits, const DComplex& value);
  // No hexadecimal print for complex values.
  void print_hex(FILE*, const char*, int, int) const = delete;

  // v[1..n] = (re, im).
  void fill(double re, double im);

  // Remove and return the last (first) element; (0, 0) when empty.
  DComplex pop();
  DComplex pop_front();

  // min := x[i] unless |min| < |x[i]|, max := x[i] unless |max| > |x[i]|,
  // for each element in order; the caller seeds both.
  void range_update(DComplex& min, DComplex& max) const;

  // Ascending exchange sort by modulus; equal moduli are never exchanged.
  void sort();
  void sort_with(DComplexVector& x);
  // perm (resized to n) becomes 1..n ordered by ascending modulus (heap
  // sort, v unchanged). The tie-break vectors are consulted only when the
  // two elements are equal in both parts.
  void sort_index(LVector& perm) const;
  void sort_index2(LVector& perm, const DComplexVector& s) const;
  void sort_index3(LVector& perm, const DComplexVector& s, const DComplexVector& t) const;

  // v[i] = x[i] with its 16 bytes reversed as one block.
  DComplexVector& byteswap_of(const DComplexVector& x);
  // The same for i = from..to only; nothing when from > to.
  DComplexVector& byteswap_range(const DComplexVector& x, int32_t from, int32_t to);

  // ---- serial element-wise arithmetic, over v's length ----
  DComplexVector& negate_serial();
  // Each element becomes (|v[i]|, 0).
  DComplexVector& abs_serial();
  // v (resized to x's length when they differ) = (|x[i]|, 0).
  DComplexVector& abs_of(const DComplexVector& x);
  DComplexVector& add_serial(const DComplexVector& x);
  DComplexVector& sub_serial(const DComplexVector& x);
  DComplexVector& mul_serial(const DComplexVector& x);
  DComplexVector& div_serial(const DComplexVector& x);
  DComplexVector& addw_serial(DComplex w, const DComplexVector& x);  // v += x*w
  DComplexVector& subw_serial(DComplex w, const DComplexVector& x);  // v -= x*w
  DComplexVector& addc_serial(DComplex k);
  DComplexVector& subc_serial(DComplex k);
  DComplexVector& mulc_serial(DComplex k);
  DComplexVector& divc_serial(DComplex k);
  DComplexVector& rsubc(DComplex k);                             // v = k - v
  DComplexVector& mulc_of(DComplex k, const DComplexVector& x);  // v = k*x over v's length
  // v = x op y; when v's capacity is below the operands' length it is first
  // resized to (length(x), min(capacity(x), capacity(y))); n = length(x).
  DComplexVector& sum_serial(const DComplexVector& x, const DComplexVector& y);
  DComplexVector& diff_serial(const DComplexVector& x, const DComplexVector& y);
  DComplexVector& prod_serial(const DComplexVector& x, const DComplexVector& y);
  DComplexVector& quot_serial(const DComplexVector& x, const DComplexVector& y);
  // Complex sums of v[i]*v[i] and v[i]*y[i] over 1..count (0: v's length).
  DComplex selfdot_serial(int32_t count) const;
  DComplex dot_serial(const DComplexVector& y, int32_t count) const;

  // ---- linear combinations (serial); length errors name the operation ----
  // v = x + a*y. Length error when length(x) != length(y); v resized to
  // (length(y), min(capacity(x), capacity(y))) when its length differs.
  DComplexVector& twosum(const DComplexVector& x, DComplex a, const DComplexVector& y);
  // As above; norm_v and norm_ay receive (root_modulus(sum of v[i]^2), 0)
  // and (root_modulus(sum of (a*y[i])^2), 0).
  DComplexVector& twosum(const DComplexVector& x, DComplex a, const DComplexVector& y,
                         DComplex& norm_v, DComplex& norm_ay);
  // v = a*x + b*y.
  DComplexVector& twosum(DComplex a, const DComplexVector& x, DComplex b, const DComplexVector& y);
  // v = x + a*y + b*z; length errors for x/y, then y/z.
  DComplexVector& threesum(const DComplexVector& x, DComplex a, const DComplexVector& y, DComplex b,
                           const DComplexVector& z);
  // v = a*x + b*y + c*z.
  DComplexVector& threesum(DComplex a, const DComplexVector& x, DComplex b, const DComplexVector& y,
                           DComplex c, const DComplexVector& z);

  // ---- range forms: elements from..to only (1-based, inclusive) ----
  DComplexVector& copy_range(const DComplexVector& x, int32_t from, int32_t to);
  DComplexVector& negate_range(int32_t from, int32_t to);
  DComplexVector& abs_range(int32_t from, int32_t to);
  // Resizes v to x's length first when they differ.
  DComplexVector& abs_of_range(const DComplexVector& x, int32_t from, int32_t to);
  DComplexVector& add_range(const DComplexVector& x, int32_t from, int32_t to);
  DComplexVector& addw_range(const DComplexVector& x, DComplex w, int32_t from, int32_t to);
  DComplexVector& sub_range(const DComplexVector& x, int32_t from, int32_t to);
  DComplexVector& subw_range(const DComplexVector& x, DComplex w, int32_t from, int32_t to);
  DComplexVector& mul_range(const DComplexVector& x, int32_t from, int32_t to);
  DComplexVector& div_range(const DComplexVector& x, int32_t from, int32_t to);
  DComplexVector& addc_range(DComplex k, int32_t from, int32_t to);
  DComplexVector& subc_range(DComplex k, int32_t from, int32_t to);
  DComplexVector& mulc_range(DComplex k, int32_t from, int32_t to);
  DComplexVector& divc_range(DComplex k, int32_t from, int32_t to);
  DComplexVector& sum_range(const DComplexVector& x, const DComplexVector& y, int32_t from,
                            int32_t to);
  DComplexVector& diff_range(const DComplexVector& x, const DComplexVector& y, int32_t from,
                             int32_t to);
  DComplexVector& prod_range(const DComplexVector& x, const DComplexVector& y, int32_t from,
                             int32_t to);
  DComplexVector& quot_range(const DComplexVector& x, const DComplexVector& y, int32_t from,
                             int32_t to);
  DComplex selfdot_range(int32_t from, int32_t to) const;
  // Sum of x[i]*y[i] over from..to (static: this vector is not read).
  static DComplex dot_range(const DComplexVector& x, const DComplexVector& y, int32_t from,
                            int32_t to);
  DComplexVector& twosum_range(const DComplexVector& x, DComplex a, const DComplexVector& y,
                               int32_t from, int32_t to);
  // Stores the two complex sums of squares (not their roots); 0 when empty.
  DComplexVector& twosum_norms_range(const DComplexVector& x, DComplex a, const DComplexVector& y,
                                     int32_t from, int32_t to, DComplex& sum_v, DComplex& sum_ay);
  DComplexVector& twosum_ab_range(DComplex a, const DComplexVector& x, DComplex b,
                                  const DComplexVector& y, int32_t from, int32_t to);
  DComplexVector& threesum_range(const DComplexVector& x, DComplex a, const DComplexVector& y,
                                 DComplex b, const DComplexVector& z, int32_t from, int32_t to);
  DComplexVector& threesum_abc_range(DComplex a, const DComplexVector& x, DComplex b,
                                     const DComplexVector& y, DComplex c, const DComplexVector& z,
                                     int32_t from, int32_t to);

  // ---- threaded forms (pool may be null; serial unless it has >= 2 workers) ----
  // copy, add, sub, mul, div, addw, subw, sum, diff, prod and quot first
  // resize v to (length(x), -1) when the lengths differ; the others work over
  // v's current length (selfdot and dot over their count, 0 meaning v's
  // length).
  DComplexVector& negate(ServiceThreadVector* pool);
  DComplexVector& abs(ServiceThreadVector* pool);
  DComplexVector& copy(const DComplexVector& x, ServiceThreadVector* pool);
  DComplexVector& add(const DComplexVector& x, ServiceThreadVector* pool);
  DComplexVector& addw(const DComplexVector& x, DComplex w, ServiceThreadVector* pool);
  DComplexVector& addc(DComplex k, ServiceThreadVector* pool);
  DComplexVector& sub(const DComplexVector& x, ServiceThreadVector* pool);
  DComplexVector& subw(const DComplexVector& x, DComplex w, ServiceThreadVector* pool);
  DComplexVector& subc(DComplex k, ServiceThreadVector* pool);
  DComplexVector& mul(const DComplexVector& x, ServiceThreadVector* pool);
  DComplexVector& mulc(DComplex k, ServiceThreadVector* pool);
  DComplexVector& div(const DComplexVector& x, ServiceThreadVector* pool);
  DComplexVector& divc(DComplex k, ServiceThreadVector* pool);
  DComplexVector& sum(const DComplexVector& x, const DComplexVector& y, ServiceThreadVector* pool);
  DComplexVector& diff(const DComplexVector& x, const DComplexVector& y, ServiceThreadVector* pool);
  DComplexVector& prod(const DComplexVector& x, const DComplexVector& y, ServiceThreadVector* pool);
  DComplexVector& quot(const DComplexVector& x, const DComplexVector& y, ServiceThreadVector* pool);
  DComplex selfdot(int32_t count, ServiceThreadVector* pool) const;
  DComplex dot(const DComplexVector& y, int32_t count, ServiceThreadVector* pool) const;
  // v = x + a*y over v's own length (v already sized by the caller).
  DComplexVector& zaxpy(const DComplexVector& x, DComplex a, const DComplexVector& y,
                        ServiceThreadVector* pool);
  DComplexVector& zaxpy(const DComplexVector& x, DComplex a, const DComplexVector& y,
                        DComplex& norm_v, DComplex& norm_ay, ServiceThreadVector* pool);
  DComplexVector& twosum(DComplex a, const DComplexVector& x, DComplex b, const DComplexVector& y,
                         ServiceThreadVector* pool);
  DComplexVector& threesum(const DComplexVector& x, DComplex a, const DComplexVector& y, DComplex b,
                           const DComplexVector& z, ServiceThreadVector* pool);
  DComplexVector& threesum(DComplex a, const DComplexVector& x, DComplex b, const DComplexVector& y,
                           DComplex c, const DComplexVector& z, ServiceThreadVector* pool);

  // There is no element-wise complex square root: always raises TRAP
  // "DComplexVector::vsqrt", whatever the vectors hold.
  [[noreturn]] DComplexVector& vsqrt(const DComplexVector& x);

  // ---- worker bodies (ServiceFunction form; data is a DComplexVectorJob) ----
  static void negate_worker(void* job, int first, int last, int worker, int slot);
  static void abs_worker(void* job, int first, int last, int worker, int slot);
  static void copy_worker(void* job, int first, int last, int worker, int slot);
  static void add_worker(void* job, int first, int last, int worker, int slot);
  static void addw_worker(void* job, int first, int last, int worker, int slot);
  static void addc_worker(void* job, int first, int last, int worker, int slot);
  static void sub_worker(void* job, int first, int last, int worker, int slot);
  static void subw_worker(void* job, int first, int last, int worker, int slot);
  static void subc_worker(void* job, int first, int last, int worker, int slot);
  static void mul_worker(void* job, int first, int last, int worker, int slot);
  static void mulc_worker(void* job, int first, int last, int worker, int slot);
  static void div_worker(void* job, int first, int last, int worker, int slot);
  static void divc_worker(void* job, int first, int last, int worker, int slot);
  static void sum_worker(void* job, int first, int last, int worker, int slot);
  static void diff_worker(void* job, int first, int last, int worker, int slot);
  static void prod_worker(void* job, int first, int last, int worker, int slot);
  static void quot_worker(void* job, int first, int last, int worker, int slot);
  static void selfdot_worker(void* job, int first, int last, int worker, int slot);
  static void dot_worker(void* job, int first, int last, int worker, int slot);
  static void zaxpy_worker(void* job, int first, int last, int worker, int slot);
  static void zaxpy_norms_worker(void* job, int first, int last, int worker, int slot);
  static void twosum_worker(void* job, int first, int last, int worker, int slot);
  static void threesum_worker(void* job, int first, int last, int worker, int slot);
  static void threesum_abc_worker(void* job, int first, int last, int worker, int slot);
};

// The reference-vector class of the family: create, resize and release
// always raise TRAP with a message naming the request and the current state.
class DComplexVectorRef : public DComplexVector {
 public:
  using DComplexVector::DComplexVector;
  [[noreturn]] void create(int32_t length, int32_t limit);
  [[noreturn]] void resize(int32_t length, int32_t limit);
  [[noreturn]] void release();
};
