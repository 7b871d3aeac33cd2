// DVector: the 1-based, growable vector of doubles (solutions, right-hand
// sides, tables, the Krylov work vectors), and DVectorRef, the reference
// class whose storage operations always fail.
//
// Beside the operation set of the integer vectors (containers/vector_ops.h)
// it has element-wise arithmetic, linear combinations formed in extended
// precision, reductions accumulated in extended precision, norms,
// trapezoidal integrals and interpolation. The main arithmetic has a
// threaded form: pass a worker pool of two or more workers and the range is
// cut into one chunk per worker (ServiceThreadVector::parallel_service);
// with a null pool or one worker the serial form runs. Threaded sums
// combine the workers' partials in worker order, so they repeat for a given
// worker count but may differ in the last bits from the serial sum.
//
// A vector is used by one thread at a time; a threaded call resizes its
// target in the calling thread before any worker starts.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "containers/ivector.h"
#include "containers/vector_ops.h"

class ServiceThreadVector;
class RANTABLE;
class BStringVector;

// The indexes and values of the smallest and largest elements.
struct DVectorMinMax {
  int32_t min_index;
  int32_t max_index;
  double min;
  double max;
};

class DVector : public VectorOps<DVector, double, LVector> {
 public:
  static constexpr VectorTexts texts = KX_VECTOR_TEXTS(DVector);
  using VectorOps::VectorOps;

  // Family hooks of the shared operation set.
  static void print_value(FILE* file, int digits, double value);
  // Truncated toward zero to 64 bits; its low 32 bits.
  static uint32_t hex_value(double value);
  // |value| after truncation toward zero to a signed 32-bit integer.
  static int64_t abs_key(double value);

  // v[i] = x[i] with its eight bytes reversed, i = from..to.
  DVector& byteswap_range(const DVector& x, int32_t from, int32_t to);

  // ---- element-wise arithmetic: threaded, and range forms ----
  // copy .. quot resize v to length(x) first when the lengths differ; the
  // other threaded forms work over v's current length.

  DVector& negate(ServiceThreadVector* pool);
  DVector& abs(ServiceThreadVector* pool);
  DVector& copy(const DVector& x, ServiceThreadVector* pool);
  DVector& add(const DVector& x, ServiceThreadVector* pool);
  DVector& sub(const DVector& x, ServiceThreadVector* pool);
  DVector& mul(const DVector& x, ServiceThreadVector* pool);
  DVector& div(const DVector& x, ServiceThreadVector* pool);
  // v[i] = x[i] * w + v[i]; v[i] - x[i] * w.
  DVector& addw(const DVector& x, double w, ServiceThreadVector* pool);
  DVector& subw(const DVector& x, double w, ServiceThreadVector* pool);
  DVector& addc(double k, ServiceThreadVector* pool);
  DVector& subc(double k, ServiceThreadVector* pool);
  DVector& mulc(double k, ServiceThreadVector* pool);
  DVector& divc(double k, ServiceThreadVector* pool);
  // v = x + y, x - y, x * y, x / y.
  DVector& sum(const DVector& x, const DVector& y, ServiceThreadVector* pool);
  DVector& diff(const DVector& x, const DVector& y, ServiceThreadVector* pool);
  DVector& prod(const DVector& x, const DVector& y, ServiceThreadVector* pool);
  DVector& quot(const DVector& x, const DVector& y, ServiceThreadVector* pool);

  DVector& negate_range(int32_t from, int32_t to);
  DVector& abs_range(int32_t from, int32_t to);
  DVector& copy_range(const DVector& x, int32_t from, int32_t to);
  DVector& add_range(const DVector& x, int32_t from, int32_t to);
  DVector& sub_range(const DVector& x, int32_t from, int32_t to);
  DVector& mul_range(const DVector& x, int32_t from, int32_t to);
  DVector& div_range(const DVector& x, int32_t from, int32_t to);
  DVector& addw_range(const DVector& x, double w, int32_t from, int32_t to);
  DVector& subw_range(const DVector& x, double w, int32_t from, int32_t to);
  DVector& addc_range(double k, int32_t from, int32_t to);
  DVector& subc_range(double k, int32_t from, int32_t to);
  DVector& mulc_range(double k, int32_t from, int32_t to);
  DVector& divc_range(double k, int32_t from, int32_t to);
  DVector& sum_range(const DVector& x, const DVector& y, int32_t from, int32_t to);
  DVector& diff_range(const DVector& x, const DVector& y, int32_t from, int32_t to);
  DVector& prod_range(const DVector& x, const DVector& y, int32_t from, int32_t to);
  DVector& quot_range(const DVector& x, const DVector& y, int32_t from, int32_t to);
  // Resizes v to length(x) first when the lengths differ.
  DVector& abs_of_range(const DVector& x, int32_t from, int32_t to);

  // ---- linear combinations (each element in extended precision) ----
  // The serial forms raise "Length Error %d:%d in %s" when the operands
  // differ in length, and size v to length(y).

  // v = x + a y.
  DVector& twosum(const DVector& x, double a, const DVector& y);
  // The same, with the 2-norms of the new v and of a y.
  DVector& twosum(const DVector& x, double a, const DVector& y, long double& norm_v,
                  long double& norm_ay);
  // v = a x + b y.
  DVector& twosum(double a, const DVector& x, double b, const DVector& y);
  // v = x + a y + b z.
  DVector& threesum(const DVector& x, double a, const DVector& y, double b, const DVector& z);
  // v = a x + b y + c z.
  DVector& threesum(double a, const DVector& x, double b, const DVector& y, double c,
                    const DVector& z);

  // Threaded forms over v's own length (v already sized).
  DVector& zaxpy(const DVector& x, double a, const DVector& y, ServiceThreadVector* pool);
  DVector& zaxpy(const DVector& x, double a, const DVector& y, long double& norm_v,
                 long double& norm_ay, ServiceThreadVector* pool);
  DVector& twosum(double a, const DVector& x, double b, const DVector& y,
                  ServiceThreadVector* pool);
  DVector& threesum(const DVector& x, double a, const DVector& y, double b, const DVector& z,
                    ServiceThreadVector* pool);
  DVector& threesum(double a, const DVector& x, double b, const DVector& y, double c,
                    const DVector& z, ServiceThreadVector* pool);

  DVector& twosum_range(const DVector& x, double a, const DVector& y, int32_t from, int32_t to);
  // Stores the two sums of squares (not their roots); 0 for an empty range.
  DVector& twosum_norms_range(const DVector& x, double a, const DVector& y, int32_t from,
                              int32_t to, long double& sum_v, long double& sum_ay);
  DVector& twosum_ab_range(double a, const DVector& x, double b, const DVector& y, int32_t from,
                           int32_t to);
  DVector& threesum_range(const DVector& x, double a, const DVector& y, double b, const DVector& z,
                          int32_t from, int32_t to);
  DVector& threesum_abc_range(double a, const DVector& x, double b, const DVector& y, double c,
                              const DVector& z, int32_t from, int32_t to);

  // ---- reductions and norms (a count of 0 stands for v's length) ----

  double selfdot(int32_t count, ServiceThreadVector* pool) const;
  double selfdot_serial(int32_t count) const;
  double selfdot_range(int32_t from, int32_t to) const;
  double dot(const DVector& y, int32_t count, ServiceThreadVector* pool) const;
  double dot_serial(const DVector& y, int32_t count) const;
  static double dot_range(const DVector& x, const DVector& y, int32_t from, int32_t to);
  double total() const;
  double maxabs(int32_t count) const;
  double meanabs(int32_t count) const;
  double rms(int32_t count) const;
  // Selector 1: mean |v|; 2, 4, 8: the mean 2-, 4-, 8-norms; above 8: the
  // maximum norm; any other p: (sum v^p / N)^(1/p) with the integer power.
  double norm(int selector, int32_t count) const;
  // out = (smallest, largest); an empty vector gives (DBL_MAX, -DBL_MAX).
  void minmax(double out[2]) const;
  // With `continue_search` set, a second vector continues the first's search.
  void minmax_index(DVectorMinMax& record, bool continue_search) const;

  // ---- other numerical operations ----

  DVector& assign_scaled(const DVector& x, double k);
  // 1 / x[i], or 1e300 where x[i] is 0.
  DVector& reciprocal_of(const DVector& x);
  // Raises "Negative Square Root" at the first negative or NaN element.
  DVector& vsqrt();
  DVector& vsqrt_abs();
  DVector& vsqrt_of(const DVector& x);
  DVector& vsqrt_abs_of(const DVector& x);
  // v[i] from the table's next values, scaled to [a, b) (see the .cpp).
  DVector& fill_random(RANTABLE& table, double a, double b);
  // v[index + i - 1] = s[i], or += s[i]; "Subvector overrun" when s does not
  // fit, before anything is written.
  DVector& put_subvector(const DVector& s, int32_t index);
  DVector& add_subvector(const DVector& s, int32_t index);

  // Trapezoidal integral of v over the abscissae x (at least two points).
  double integrate(const DVector& x) const;
  // v becomes the running trapezoidal integral of y over x.
  DVector& integral_of(const DVector& y, const DVector& x);

  // The hint of the interpolations is the caller's remembered interval for
  // locate_hint (0 or an earlier result), or null.
  void quadratic_coeff(DVector& slope, DVector& curvature, const DVector& x) const;
  double quadratic_interp(const DVector& curvature, const DVector& slope, const DVector& x,
                          int32_t* hint, double value) const;
  double linear_interp(const DVector& x, int32_t* hint, double value) const;
  double linear_interp_values(const DVector& y, const DVector& x, int32_t* hint,
                              double value) const;
  void spline_coeff(DVector& y2, const DVector& x) const;
  double spline_interp(const DVector& y2, const DVector& x, int32_t* hint, double value) const;
  double spline_deriv(const DVector& y2, const DVector& x, int32_t* hint, double value) const;

  // ---- prints (the shared layouts take a digit count for the width) ----

  void print_named(FILE* file, int32_t from, int32_t to, const NVector& variables,
                   const LVector& nodes, const BStringVector& names, const char* caption) const;
  void print_indexed(FILE* file, int32_t from, int32_t to, const char* prefix,
                     const char* caption) const;
};

// A DVector header whose storage operations always fail: nothing holds
// data through it (views of foreign storage use the view flag instead).
class DVectorRef : public DVector {
 public:
  DVectorRef() = default;
  [[noreturn]] void create(int32_t length, int32_t limit);
  [[noreturn]] void resize(int32_t length, int32_t limit);
  [[noreturn]] void release();
};
