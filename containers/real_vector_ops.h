// RealVectorOps: the operations the double and float vectors (DVector,
// SVector) share, written once over the element type T, the wide type W
// their linear combinations and sums are formed in (long double for
// DVector, double for SVector) and the family's min/max record.
//
// Derived supplies its texts (the trace and error names are
// "<family>::<operation>") and two kernel hooks, the loops whose rounding is
// the family's own:
//     static void twosum_norms_kernel(T* v, const T* x, T a, const T* y,
//                                     int32_t n, W& sum_v, W& sum_ay)
//     static W dot_kernel(const T* x, const T* y, int32_t n)
// The definitions are in containers/real_vector_ops_impl.h; each family
// instantiates them once in its own .cpp.
//
// Threaded forms take a worker pool and run threaded for two or more
// workers (one chunk per worker); with a null pool or one worker the serial
// form runs. A threaded call resizes its target in the calling thread
// before any worker starts.
#pragma once

#include <cstdint>
#include <cstdio>

#include "containers/ivector.h"
#include "containers/vector_ops.h"

class ServiceThreadVector;

namespace real_jobs {
template <class V, class T, class W>
struct Job;
}

template <class Derived, class T, class W, class MinMax>
class RealVectorOps : public VectorOps<Derived, T, LVector> {
  using Base = VectorOps<Derived, T, LVector>;

 public:
  using Base::Base;

  // Family hooks of the shared operation set: the value widened to double
  // and written as " %s" with BString::format_double.
  static void print_value(FILE* file, int digits, T value);
  // Truncated toward zero to 64 bits; its low 32 bits.
  static uint32_t hex_value(T value);
  // |value| after truncation toward zero to a signed 32-bit integer.
  static int64_t abs_key(T value);

  // v[i] = x[i] with its bytes reversed, i = from..to.
  Derived& byteswap_range(const Derived& x, int32_t from, int32_t to);

  // ---- element-wise arithmetic: threaded, and range forms ----
  // copy .. quot resize v to length(x) first when the lengths differ; the
  // other threaded forms work over v's current length.

  Derived& negate(ServiceThreadVector* pool);
  Derived& abs(ServiceThreadVector* pool);
  Derived& copy(const Derived& x, ServiceThreadVector* pool);
  Derived& add(const Derived& x, ServiceThreadVector* pool);
  Derived& sub(const Derived& x, ServiceThreadVector* pool);
  Derived& mul(const Derived& x, ServiceThreadVector* pool);
  Derived& div(const Derived& x, ServiceThreadVector* pool);
  // v[i] = x[i] * w + v[i] (product rounded to T); v[i] - x[i] * w.
  Derived& addw(const Derived& x, T w, ServiceThreadVector* pool);
  Derived& subw(const Derived& x, T w, ServiceThreadVector* pool);
  Derived& addc(T k, ServiceThreadVector* pool);
  Derived& subc(T k, ServiceThreadVector* pool);
  Derived& mulc(T k, ServiceThreadVector* pool);
  Derived& divc(T k, ServiceThreadVector* pool);
  // v = x + y, x - y, x * y, x / y.
  Derived& sum(const Derived& x, const Derived& y, ServiceThreadVector* pool);
  Derived& diff(const Derived& x, const Derived& y, ServiceThreadVector* pool);
  Derived& prod(const Derived& x, const Derived& y, ServiceThreadVector* pool);
  Derived& quot(const Derived& x, const Derived& y, ServiceThreadVector* pool);

  Derived& negate_range(int32_t from, int32_t to);
  Derived& abs_range(int32_t from, int32_t to);
  Derived& copy_range(const Derived& x, int32_t from, int32_t to);
  Derived& add_range(const Derived& x, int32_t from, int32_t to);
  Derived& sub_range(const Derived& x, int32_t from, int32_t to);
  Derived& mul_range(const Derived& x, int32_t from, int32_t to);
  Derived& div_range(const Derived& x, int32_t from, int32_t to);
  Derived& addw_range(const Derived& x, T w, int32_t from, int32_t to);
  Derived& subw_range(const Derived& x, T w, int32_t from, int32_t to);
  Derived& addc_range(T k, int32_t from, int32_t to);
  Derived& subc_range(T k, int32_t from, int32_t to);
  Derived& mulc_range(T k, int32_t from, int32_t to);
  Derived& divc_range(T k, int32_t from, int32_t to);
  Derived& sum_range(const Derived& x, const Derived& y, int32_t from, int32_t to);
  Derived& diff_range(const Derived& x, const Derived& y, int32_t from, int32_t to);
  Derived& prod_range(const Derived& x, const Derived& y, int32_t from, int32_t to);
  Derived& quot_range(const Derived& x, const Derived& y, int32_t from, int32_t to);
  // Resizes v to length(x) first when the lengths differ.
  Derived& abs_of_range(const Derived& x, int32_t from, int32_t to);

  // ---- linear combinations (each element formed in W, rounded once) ----
  // The serial forms raise "Length Error %d:%d in %s" when the operands
  // differ in length, and size v to length(y).

  // v = x + a y.
  Derived& twosum(const Derived& x, T a, const Derived& y);
  // The same, with the 2-norms of the new v and of a y.
  Derived& twosum(const Derived& x, T a, const Derived& y, W& norm_v, W& norm_ay);
  // v = a x + b y.
  Derived& twosum(T a, const Derived& x, T b, const Derived& y);
  // v = x + a y + b z.
  Derived& threesum(const Derived& x, T a, const Derived& y, T b, const Derived& z);
  // v = a x + b y + c z.
  Derived& threesum(T a, const Derived& x, T b, const Derived& y, T c, const Derived& z);

  // Threaded forms over v's own length (v already sized).
  Derived& zaxpy(const Derived& x, T a, const Derived& y, ServiceThreadVector* pool);
  Derived& zaxpy(const Derived& x, T a, const Derived& y, W& norm_v, W& norm_ay,
                 ServiceThreadVector* pool);
  Derived& twosum(T a, const Derived& x, T b, const Derived& y, ServiceThreadVector* pool);
  Derived& threesum(const Derived& x, T a, const Derived& y, T b, const Derived& z,
                    ServiceThreadVector* pool);
  Derived& threesum(T a, const Derived& x, T b, const Derived& y, T c, const Derived& z,
                    ServiceThreadVector* pool);

  Derived& twosum_range(const Derived& x, T a, const Derived& y, int32_t from, int32_t to);
  // Stores the two sums of squares (not their roots); 0 for an empty range.
  Derived& twosum_norms_range(const Derived& x, T a, const Derived& y, int32_t from, int32_t to,
                              W& sum_v, W& sum_ay);
  Derived& twosum_ab_range(T a, const Derived& x, T b, const Derived& y, int32_t from,
                           int32_t to);
  Derived& threesum_range(const Derived& x, T a, const Derived& y, T b, const Derived& z,
                          int32_t from, int32_t to);
  Derived& threesum_abc_range(T a, const Derived& x, T b, const Derived& y, T c,
                              const Derived& z, int32_t from, int32_t to);

  // ---- reductions and norms (a count of 0 stands for v's length) ----
  // Sums accumulate in W and come back as doubles. Threaded sums combine
  // the workers' partials in worker order, so they repeat for a given
  // worker count but may differ in the last bits from the serial sum.

  double selfdot(int32_t count, ServiceThreadVector* pool) const;
  double selfdot_serial(int32_t count) const;
  double selfdot_range(int32_t from, int32_t to) const;
  double dot(const Derived& y, int32_t count, ServiceThreadVector* pool) const;
  double dot_serial(const Derived& y, int32_t count) const;
  static double dot_range(const Derived& x, const Derived& y, int32_t from, int32_t to);
  double total() const;
  double maxabs(int32_t count) const;
  double meanabs(int32_t count) const;
  double rms(int32_t count) const;
  // Selector 1: mean |v|; 2, 4, 8: the mean 2-, 4-, 8-norms; above 8: the
  // maximum norm; any other p: (sum v^p / N)^(1/p) with the integer power.
  double norm(int selector, int32_t count) const;
  // Unless continue_search is set the record starts at indexes 0 and the
  // extremes (the largest finite T, its negative).
  void minmax_index(MinMax& record, bool continue_search) const;

 private:
  using Job = real_jobs::Job<Derived, T, W>;
  static void twosum_norms_worker(void* data, int first, int last, int worker, int slot);
  static void dot_worker(void* data, int first, int last, int worker, int slot);
};
