// DVector: the 1-based, growable vector of doubles (solutions, right-hand
// sides, tables, the Krylov work vectors), and DVectorRef, the reference
// class whose storage operations always fail.
//
// Beside the operation set of the integer vectors (containers/vector_ops.h)
// it has element-wise arithmetic, linear combinations formed in extended
// precision, reductions accumulated in extended precision, norms,
// trapezoidal integrals and interpolation (the operations it shares with
// SVector are declared in containers/real_vector_ops.h). The main
// arithmetic has a threaded form: pass a worker pool of two or more
// workers and the range is cut into one chunk per worker
// (ServiceThreadVector::parallel_service); with a null pool or one worker
// the serial form runs. Threaded sums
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
#include "containers/real_vector_ops.h"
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

class DVector : public RealVectorOps<DVector, double, long double, DVectorMinMax> {
 public:
  static constexpr VectorTexts texts = KX_VECTOR_TEXTS(DVector);
  using RealVectorOps::RealVectorOps;

  // out = (smallest, largest); an empty vector gives (DBL_MAX, -DBL_MAX).
  void minmax(double out[2]) const;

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

 private:
  friend class RealVectorOps<DVector, double, long double, DVectorMinMax>;
  // The loops whose rounding is this family's own (containers/dvector_kernels.h).
  static void twosum_norms_kernel(double* v, const double* x, double a, const double* y,
                                  int32_t n, long double& sum_v, long double& sum_ay);
  static long double dot_kernel(const double* x, const double* y, int32_t n);
};

extern template class RealVectorOps<DVector, double, long double, DVectorMinMax>;

// A DVector header whose storage operations always fail: nothing holds
// data through it (views of foreign storage use the view flag instead).
class DVectorRef : public DVector {
 public:
  DVectorRef() = default;
  [[noreturn]] void create(int32_t length, int32_t limit);
  [[noreturn]] void resize(int32_t length, int32_t limit);
  [[noreturn]] void release();
};
