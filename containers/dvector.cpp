/*
 * Fills and transforms 1-based double vectors, integrates tables by the trapezoidal rule, and
 * interpolates them linearly, by blended parabolas or by a cubic spline. In the table lookups x
 * holds the ascending abscissae. quadratic_coeff and spline_coeff must run first on the same
 * table, because quadratic_interp, spline_interp and spline_deriv only read the coefficients.
 * Intervals are found through x.locate_hint.
 */
#include "containers/dvector.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "base/bstring.h"
#include "base/bstring_vector.h"
#include "base/log.h"
#include "base/numeric_utils.h"
#include "base/rt_exception.h"
#include "base/service_thread_vector.h"
#include "containers/dvector_kernels.h"
#include "containers/real_vector_ops_impl.h"
#include "numerics/rantable.h"

using LD = long double;

// The operations shared with SVector, instantiated once for this family.
template class RealVectorOps<DVector, double, long double, DVectorMinMax>;

// ---- the family's own kernels ----

void DVector::twosum_norms_kernel(double* v, const double* x, double a, const double* y,
                                  int32_t n, long double& sum_v, long double& sum_ay) {
  // The kernel counts from 0, so v, x and y must point at the first element to process, not at the
  // 1-based base. It adds to both sums, so they need starting values.
  dvk_twosum_norms(v, x, a, y, n, sum_v, sum_ay);
}

long double DVector::dot_kernel(const double* x, const double* y, int32_t n) {
  return dvk_dot(x, y, n);
}

void DVector::minmax(double out[2]) const {
  out[0] = DBL_MAX;
  out[1] = -DBL_MAX;
  for (int32_t i = 1; i <= len; ++i) {
    // NaN fails both tests and is skipped. The tests are independent so that one element can set
    // both ends: a lone 7 gives (7, 7).
    if (data[i] < out[0]) out[0] = data[i];
    if (data[i] > out[1]) out[1] = data[i];
  }
}

// ---- other numerical operations ----

DVector& DVector::assign_scaled(const DVector& x, double k) {
  if (&x == this) return *this;
  // Storage is replaced only when too small; len is set afterwards because a kept buffer still
  // carries the old length.
  if (capacity() < x.len) resize(x.len, x.capacity());
  for (int32_t i = 1; i <= x.len; ++i) data[i] = x.data[i] * k;
  len = x.len;
  return *this;
}

DVector& DVector::reciprocal_of(const DVector& x) {
  // x may be the vector itself: no resize happens then, and each element is read before it is
  // overwritten.
  if (!(len == x.len && capacity() >= x.capacity())) resize(x.len, x.capacity());
  for (int32_t i = 1; i <= len; ++i) data[i] = x.data[i] == 0.0 ? 1e300 : 1.0 / x.data[i];
  return *this;
}

DVector& DVector::vsqrt() {
  for (int32_t i = 1; i <= len; ++i) {
    // The negated >= also catches NaN. Elements before the offending one already hold their roots
    // when this raises.
    if (!(data[i] >= 0.0)) TRAP("Negative Square Root");
    data[i] = std::sqrt(data[i]);
  }
  return *this;
}

DVector& DVector::vsqrt_abs() {
  for (int32_t i = 1; i <= len; ++i) data[i] = std::sqrt(std::fabs(data[i]));
  return *this;
}

DVector& DVector::vsqrt_of(const DVector& x) {
  if (!(len == x.len && capacity() >= x.capacity())) resize(x.len, x.capacity());
  for (int32_t i = 1; i <= len; ++i) {
    if (!(x.data[i] >= 0.0)) TRAP("Negative Square Root");
    data[i] = std::sqrt(x.data[i]);
  }
  return *this;
}

DVector& DVector::vsqrt_abs_of(const DVector& x) {
  if (!(len == x.len && capacity() >= x.capacity())) resize(x.len, x.capacity());
  for (int32_t i = 1; i <= len; ++i) data[i] = std::sqrt(std::fabs(x.data[i]));
  return *this;
}

// r in [0, 1): r (b - a) + a when a != 0; otherwise r b when b != 1;
// otherwise r.
DVector& DVector::fill_random(RANTABLE& table, double a, double b) {
  for (int32_t i = 1; i <= len; ++i) {
    // One draw per element in all three cases, so the table advances equally whatever a and b are.
    const double r = table.next();
    if (a != 0.0)
      data[i] = r * (b - a) + a;
    else if (b != 1.0)
      data[i] = r * b;
    else
      data[i] = r;
  }
  return *this;
}

DVector& DVector::put_subvector(const DVector& s, int32_t index) {
  // The sum is formed in 64 bits so it cannot overflow. With len 5 and s.len 3, index 3 gives 6,
  // which fits; index 4 gives 7 and raises.
  if (int64_t(index) + s.len > int64_t(len) + 1) UNCLE("Subvector overrun");
  for (int32_t i = 1; i <= s.len; ++i) data[index + i - 1] = s.data[i];
  return *this;
}

DVector& DVector::add_subvector(const DVector& s, int32_t index) {
  if (int64_t(index) + s.len > int64_t(len) + 1) UNCLE("Subvector overrun");
  for (int32_t i = 1; i <= s.len; ++i) data[index + i - 1] += s.data[i];
  return *this;
}

double DVector::integrate(const DVector& x) const {
  const int32_t n = len;
  const double* v = data;
  // The trapezoids are regrouped by ordinate: an end value weighs one interval, an inner value its
  // two neighbouring ones, and the half comes last. For x = 0, 1, 3 and v = 2, 4, 6: 2 + 12 + 12 =
  // 26, halved to 13.
  LD s = LD((x.data[2] - x.data[1]) * v[1]) + (x.data[n] - x.data[n - 1]) * v[n];
  for (int32_t i = 2; i <= n - 1; ++i) s += (x.data[i + 1] - x.data[i - 1]) * v[i];
  return static_cast<double>(0.5L * s);
}

DVector& DVector::integral_of(const DVector& y, const DVector& x) {
  if (len != x.len) resize(x.len, -1);
  if (len < 1) return *this;
  // y and x must be other vectors, since their elements are still read after this one is
  // overwritten. For x = 0, 1, 3 and y = 2, 4, 6 the result is 0, 3, 13.
  data[1] = 0.0;
  for (int32_t i = 2; i <= len; ++i)
    data[i] = static_cast<double>(LD(data[i - 1]) + 0.5L * (LD(y.data[i]) + y.data[i - 1]) *
                                                        (LD(x.data[i]) - x.data[i - 1]));
  return *this;
}

void DVector::quadratic_coeff(DVector& slope, DVector& curvature, const DVector& x) const {
  write_log("quadratic_coeff(%d)", x.len);
  if (slope.len != x.len) slope.resize(x.len, -1);
  if (curvature.len != x.len) curvature.resize(x.len, -1);
  const int32_t n = len;
  if (n < 1) return;
  slope[1] = curvature[1] = 0.0;
  slope[n] = curvature[n] = 0.0;
  const double* v = data;
  for (int32_t i = 2; i <= n - 1; ++i) {
    const double h1 = x[i] - x[i - 1];
    const double h2 = x[i + 1] - x[i];
    if (h1 * h2 == 0.0) continue;
    const double d1 = v[i] - v[i - 1];
    const double d2 = v[i + 1] - v[i];
    // Fits the parabola through points i-1, i and i+1, written around x[i]. For x = 0, 1, 3 and v
    // = 0, 1, 9: slope (8 + 4) / 6 = 2, curvature (2 - 1) / 1 = 1.
    slope[i] = (d2 * h1 * h1 + h2 * (h2 * d1)) / ((x[i + 1] - x[i - 1]) * (h1 * h2));
    curvature[i] = (slope[i] - d1 / h1) / h1;
  }
}

// Takes curvature before slope, the reverse of quadratic_coeff; both are DVectors, so the compiler
// won't notice a swap.
double DVector::quadratic_interp(const DVector& curvature, const DVector& slope, const DVector& x,
                                 int32_t* hint, double value) const {
  const int32_t n = len;
  const double* v = data;
  if (value < x[1]) return v[1];
  if (value > x[n]) return v[n];
  const int32_t k = x.locate_hint(value, hint);
  auto parabola = [&](int32_t i) {
    const double t = value - x[i];
    return (curvature[i] * t + slope[i]) * t + v[i];
  };
  if (k == 1) {
    // Only the parabola of point 2 exists on the first interval: it passes
    // through points 1, 2 and 3, so it meets both ends exactly. With just
    // two points there is no parabola: the chord.
    if (n == 2) return linear_interp(x, nullptr, value);
    return parabola(2);
  }
  const double t1 = value - x[k];
  const double p1 = parabola(k);
  // The last point has no parabola of its own, so the one before it serves alone.
  if (k + 1 == n) return p1;
  const double t2 = value - x[k + 1];
  const double p2 = parabola(k + 1);
  // Weights each parabola by closeness to its own point. A quarter of the way along the interval
  // this is 0.75 p1 + 0.25 p2.
  return (p2 * t1 - p1 * t2) / (t1 - t2);
}

double DVector::linear_interp(const DVector& x, int32_t* hint, double value) const {
  const int32_t n = len;
  const double* v = data;
  if (value < x[1]) return v[1];
  if (value > x[n]) return v[n];
  const int32_t k = x.locate_hint(value, hint);
  const double t = (value - x[k]) / (x[k + 1] - x[k]);
  return t * v[k + 1] + (1.0 - t) * v[k];
}

// Reads ordinates from y, not from this vector, and has no end clamps, unlike linear_interp.
double DVector::linear_interp_values(const DVector& y, const DVector& x, int32_t* hint,
                                     double value) const {
  const int32_t k = x.locate_hint(value, hint);
  const double h = x[k + 1] - x[k];
  return (value - x[k]) / h * y[k + 1] + (x[k + 1] - value) / h * y[k];
}

// Solves the tridiagonal system for the second derivatives, with zero at both ends. Needs at least
// two points, and y2 must be neither this vector nor x, which are still read while it is filled.
void DVector::spline_coeff(DVector& y2, const DVector& x) const {
  const int32_t n = x.len;
  if (y2.len != n) y2.resize(n, -1);
  const double* v = data;
  DVector u(n);
  y2[1] = u[1] = 0.0;
  double dprev = (v[2] - v[1]) / (x[2] - x[1]);
  for (int32_t i = 2; i <= n - 1; ++i) {
    const double r = static_cast<double>(1.0L / (LD(x[i + 1]) - x[i - 1]));
    const double sig = (x[i] - x[i - 1]) * r;
    const double p = static_cast<double>(LD(sig) * y2[i - 1] + 2.0L);
    // Until the back substitution y2 holds elimination factors, not derivatives. For x = 0, 1, 2
    // and v = 0, 1, 0: p = 2, y2[2] = -0.25, u[2] = -3.
    y2[i] = static_cast<double>((LD(sig) - 1.0L) / p);
    const double d = static_cast<double>((LD(v[i + 1]) - v[i]) / (LD(x[i + 1]) - x[i]));
    u[i] = static_cast<double>((6.0L * (LD(d) - dprev) * r - LD(sig) * u[i - 1]) / p);
    dprev = d;
  }
  y2[n] = 0.0;
  // Runs downwards because each value needs the finished one above it, starting from y2[n] = 0.
  // The example ends with y2[2] = -3.
  for (int32_t k = n - 1; k >= 2; --k) y2[k] = y2[k] * y2[k + 1] + u[k];
  u.release();
}

double DVector::spline_interp(const DVector& y2, const DVector& x, int32_t* hint,
                              double value) const {
  const int32_t n = len;
  const double* v = data;
  if (value < x[1]) return v[1];
  if (value > x[n]) return v[n];
  const int32_t k = x.locate_hint(value, hint);
  const double h = x[k + 1] - x[k];
  const double a = (x[k + 1] - value) / h;
  const double b = (value - x[k]) / h;
  // The cubic terms vanish at both ends of the interval, so the table values are met there. In the
  // spline_coeff example, value 0.5 gives 0.5 + 1.125 / 6 = 0.6875.
  const LD bracket = (LD(a) * a * a - a) * y2[k] + (LD(b) * b * b - b) * y2[k + 1];
  return static_cast<double>(a * v[k] + b * v[k + 1] + bracket * h * (h * (1.0 / 6)));
}

double DVector::spline_deriv(const DVector& y2, const DVector& x, int32_t* hint,
                             double value) const {
  const double* v = data;
  const int32_t k = x.locate_hint(value, hint);
  const double h = x[k + 1] - x[k];
  const double a = (x[k + 1] - value) / h;
  const double b = (value - x[k]) / h;
  // Differentiates the spline_interp cubic, without its end clamps. At x = 1 in the same example:
  // 1 - 6 / 6 = 0.
  return (v[k + 1] - v[k]) / h -
         ((3 * a * a - 1) * y2[k] - (3 * b * b - 1) * y2[k + 1]) * h * (1.0 / 6);
}

// ---- prints ----

void DVector::print_named(FILE* file, int32_t from, int32_t to, const NVector& variables,
                          const LVector& nodes, const BStringVector& names,
                          const char* caption) const {
  std::fprintf(file, "%s\n", caption ? caption : "");
  const int32_t last = to == 0 ? len : std::min(to, len);
  BString number;
  for (int32_t i = std::max(from, int32_t(1)); i <= last; ++i) {
    // variables and nodes are read at the element's own index, so both must cover the printed
    // range.
    const int var = variables.data[i];
    const char* text = "";
    if (var >= 1 && var <= names.length() && names[var].c_str() != nullptr)
      text = names[var].c_str();
    number.set_double(data[i]);
    std::fprintf(file, "(%s.%d) %8s\n", text, nodes.data[i], number.c_str() ? number.c_str() : "");
  }
}

void DVector::print_indexed(FILE* file, int32_t from, int32_t to, const char* prefix,
                            const char* caption) const {
  std::fprintf(file, "%s\n", caption ? caption : "");
  const int32_t last = to == 0 ? len : std::min(to, len);
  BString number;
  // Labels count printed lines, not elements: with from = 5 the first line is still numbered 1.
  int line = 0;
  for (int32_t i = std::max(from, int32_t(1)); i <= last; ++i) {
    number.set_double(data[i]);
    std::fprintf(file, "(%s%d) %8s\n", prefix ? prefix : "", ++line,
                 number.c_str() ? number.c_str() : "");
  }
}

// ---- DVectorRef ----

void DVectorRef::create(int32_t length, int32_t limit) {
  // The message gives the refused request, then the present length, capacity and data pointer.
  char text[127];
  std::snprintf(text, sizeof text, "CREATE DVECTORREF(%d,%d) was(%d,%d,%p)", length, limit, len,
                capacity(), static_cast<void*>(data));
  TRAP(text);
}

void DVectorRef::resize(int32_t length, int32_t limit) {
  char text[127];
  std::snprintf(text, sizeof text, "RESIZE DVECTORREF(%d,%d) was(%d,%d,%p)", length, limit, len,
                capacity(), static_cast<void*>(data));
  TRAP(text);
}

void DVectorRef::release() {
  char text[127];
  std::snprintf(text, sizeof text, "RELEASE DVECTORREF was(%d,%d,%p)", len, capacity(),
                static_cast<void*>(data));
  TRAP(text);
}
