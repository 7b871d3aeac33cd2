/*
 * Builds knot vectors for B-spline curves of degree 1 to 3, evaluates polynomial and rational
 * curves with their derivatives, and fits interpolating cubics. A knot set-up sizes the arrays,
 * writes the defining knots, extends both ends and then fills the reciprocal tables; each step
 * reads what the one before wrote, so the order is fixed. An evaluation clamps the parameter and
 * finds its span, computes the p + 1 basis functions there, and sums the matching control points.
 * Rational results take such sums for every order up to the requested one and combine them by the
 * quotient rule.
 */
#include "numerics/dnurbcurve.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/rt_exception.h"
#include "base/runtime_hooks.h"
#include "base/thread_context.h"
#include "numerics/dband_matrix.h"

namespace {

NurbsWork* create_nurbs_work() { return new NurbsWork; }
void destroy_nurbs_work(NurbsWork* work) { delete work; }

// Repeated knots give a zero difference; returning 0 instead of infinity makes the basis terms
// that would divide by it vanish.
double guarded_recip(double d) { return d > 0.0 ? 1.0 / d : 0.0; }

}  // namespace

// The thread contexts reach NurbsWork through these two functions, so its new and delete stay
// paired in this file.
void register_nurbs_work_hooks() { set_nurbs_work_hooks(create_nurbs_work, destroy_nurbs_work); }

void release_current_nurbs_work() {
  // A thread without a context has nothing to free.
  if (ThreadContext* context = current_thread_context(-1)) context->release_nurbs_work();
}

// ---- knot set-up ----

void dnurbcurve::setup(int32_t n, int p) {
  // The degree goes in first because t() uses it as the offset from logical index to storage. With
  // p = 3, t(-2) is storage 1 and t(n + 1) is storage n + 4, the last element.
  degree = static_cast<uint8_t>(p);
  count = static_cast<uint32_t>(n);
  spans = n - p;
  // The hint is an index into the old knots, so it is dropped with them.
  hint = 0;
  outside = 0;
  const int32_t size = n + p + 1;
  knots.resize(size, -1);
  knots.fill(0.0);
  recip1.resize(size, -1);
  recip1.fill(0.0);
  if (p >= 2) {
    recip2.resize(size, -1);
    recip2.fill(0.0);
  } else {
    // A curve object can be set up again with a lower degree; releasing the table leaves no
    // reciprocals of the former knots behind.
    recip2.release();
  }
  if (p == 3) {
    recip3.resize(size, -1);
    recip3.fill(0.0);
  } else {
    recip3.release();
  }
}

// Needs t(1) .. t(last) already written. Index i must ascend, since each new knot is placed
// relative to the one set just before it, and on a curve with few spans the differences read
// extension knots too.
void dnurbcurve::extend_knots(bool periodic_ends) {
  periodic = periodic_ends ? 1 : 0;
  const int32_t p = degree, last = static_cast<int32_t>(count) - p + 1;
  for (int32_t i = 1; i <= p; i++) {
    if (periodic) {
      // The spans before the start repeat the last spans, and those after the end repeat the
      // first. For p = 2 and knots 0, 1, 3 the left side becomes t(0) = 0 - 2 = -2 and t(-1) = -2
      // - 1 = -3, the right side t(4) = 3 + 1 = 4 and t(5) = 4 + 2 = 6.
      t(1 - i) = t(2 - i) - (t(last + 1 - i) - t(last - i));
      t(last + i) = t(last + i - 1) + (t(i + 1) - t(i));
    } else {
      t(1 - i) = t(1);
      t(last + i) = t(last);
    }
  }
}

// Must run again after any change to a knot, because span evaluation reads these tables and not
// the differences. recip1 is stored by the left knot of its interval; recip2 and recip3 are stored
// one knot to the right of theirs, which recip_over undoes.
void dnurbcurve::set_reciprocals() {
  const int32_t p = degree, last = static_cast<int32_t>(count) - p + 1;
  for (int32_t k = 0; k <= last; k++) recip1[k + p] = guarded_recip(t(k + 1) - t(k));
  if (p >= 2)
    for (int32_t k = 0; k <= last + 1; k++) recip2[k + p] = guarded_recip(t(k + 1) - t(k - 1));
  if (p == 3)
    for (int32_t k = -1; k <= last + 1; k++) recip3[k + p] = guarded_recip(t(k + 2) - t(k - 1));
}

void dnurbcurve::uniform_knots(int32_t n, int p, bool periodic_ends) {
  setup(n, p);
  // The curve's parameter runs from 1 to n - p + 1, one unit per span.
  for (int32_t i = 1; i <= n - p + 1; i++) t(i) = i;
  extend_knots(periodic_ends);
  set_reciprocals();
}

void dnurbcurve::spaced_knots(int32_t n, int p, bool periodic_ends, double h) {
  setup(n, p);
  // The parameter runs from 0 to (n - p) h, so h has to be positive for the knots to increase.
  for (int32_t i = 1; i <= n - p + 1; i++) t(i) = (i - 1) * h;
  extend_knots(periodic_ends);
  set_reciprocals();
}

void dnurbcurve::knots_from(const DVector& values, int p, bool periodic_ends) {
  // The length of values gives the number of control points, not of knots: only its first n - p +
  // 1 entries are read.
  const int32_t n = values.len;
  setup(n, p);
  for (int32_t i = 1; i <= n - p + 1; i++) t(i) = values[i];
  extend_knots(periodic_ends);
  set_reciprocals();
}

void dnurbcurve::interpolation_knots(const DVector& sites, int p, bool periodic_ends) {
  const int32_t m = sites.len;
  // For degree 3 the two extra control points make the defining knots number (m + 2) - 3 + 1 = m,
  // one for each site.
  setup(p == 1 ? m : m + 2, p);
  for (int32_t i = 1; i <= m; i++) t(i) = sites[i];
  extend_knots(periodic_ends);
  set_reciprocals();
}

// The n - p spans take the lengths of the first n - p chords; the points after those do not affect
// the knots. Coincident neighbours give a repeated knot, whose reciprocal becomes 0.
void dnurbcurve::chord_knots(const DPoint2Vector& points, int p, bool periodic_ends) {
  const int32_t n = points.len;
  setup(n, p);
  t(1) = 0.0;
  for (int32_t i = 1; i <= n - p; i++)
    t(i + 1) = t(i) + std::hypot(points[i + 1].x - points[i].x, points[i + 1].y - points[i].y);
  extend_knots(periodic_ends);
  set_reciprocals();
}

void dnurbcurve::chord_knots3(const DPoint3Vector& points, int p, bool periodic_ends) {
  const int32_t n = points.len;
  setup(n, p);
  t(1) = 0.0;
  for (int32_t i = 1; i <= n - p; i++) {
    const double dx = points[i + 1].x - points[i].x, dy = points[i + 1].y - points[i].y,
                 dz = points[i + 1].z - points[i].z;
    t(i + 1) = t(i) + std::sqrt(dx * dx + dy * dy + dz * dz);
  }
  extend_knots(periodic_ends);
  set_reciprocals();
}

// ---- span location and basis ----

int32_t dnurbcurve::locate(double& x) {
  // The old record is passed in whole because the lookup writes outside_value only when x lies far
  // outside; otherwise the earlier value survives.
  CurveLookup state{hint, outside, outside_value};
  const int32_t s = static_cast<const dnurbcurve&>(*this).locate(x, state);
  hint = state.hint;
  outside = state.outside;
  outside_value = state.outside_value;
  return s;
}

int32_t dnurbcurve::locate(double& x, CurveLookup& state) const {
  state.outside = 0;
  const int32_t p = degree, last = static_cast<int32_t>(count) - p + 1;
  if (x < t(1)) {
    // The tolerance is half the end span. With a first span from 0 to 2, x = -0.5 is clamped to 0
    // silently, while x = -1.5 is also clamped but sets outside and keeps -1.5. The value is saved
    // before x is overwritten.
    if (t(1) - x > 0.5 * (t(2) - t(1))) {
      state.outside = 1;
      state.outside_value = x;
    }
    x = t(1);
  } else if (x > t(last)) {
    if (x - t(last) > 0.5 * (t(last) - t(last - 1))) {
      state.outside = 1;
      state.outside_value = x;
    }
    x = t(last);
  }
  const int32_t k = knots.locate_hint(x, &state.hint);
  // Subtracting p turns the storage index into a logical one. The clamp keeps the result on a
  // curve span even when the search lands among the extension knots, as it may at an end knot.
  return std::clamp(k - p, int32_t(1), std::max(spans, int32_t(1)));
}

// The added 1 for r = 2 and 3 matches the storage used by set_reciprocals: for r = 2, entry a + 1
// holds 1 / (t(a + 2) - t(a)).
double dnurbcurve::recip_over(int32_t a, int r) const {
  const int32_t p = degree;
  switch (r) {
    case 1:
      return recip1[a + p];
    case 2:
      return recip2[a + 1 + p];
    default:
      return recip3[a + 1 + p];
  }
}

namespace {

// Basis values and derivatives of degree p on one knot interval, by the
// triangular scheme of knot differences; inv(j, r) is 1 over the difference
// of the two knots j intervals apart that level j, entry r divides by (0
// for repeated knots), left(j) = x - t(s + 1 - j), right(j) = t(s + j) - x.
template <class Knot, class Inv>
void basis_derivatives(double ders[4][4], int p, int32_t s, int k, double x, Knot knot, Inv inv) {
  double ndu[4][4], invd[4][4], left[4], right[4];
  ndu[0][0] = 1.0;
  // Raises the degree one level at a time; ndu[r][j] ends as function r of degree j. Each lower
  // function is split between two neighbours, with saved carrying the share of the next one. For p
  // = 1 on the interval 0 to 2 at x = 0.5, the values are 1.5 * 0.5 = 0.75 and 0.5 * 0.5 = 0.25,
  // which sum to 1.
  for (int j = 1; j <= p; j++) {
    left[j] = x - knot(s + 1 - j);
    right[j] = knot(s + j) - x;
    double saved = 0.0;
    for (int r = 0; r < j; r++) {
      invd[j][r] = inv(s + r + 1 - j, j);
      ndu[j][r] = right[r + 1] + left[j - r];
      const double temp = ndu[r][j - 1] * invd[j][r];
      ndu[r][j] = saved + right[r + 1] * temp;
      saved = left[j - r] * temp;
    }
    ndu[j][j] = saved;
  }
  for (int o = 0; o <= 3; o++)
    for (int j = 0; j < 4; j++) ders[o][j] = 0.0;
  for (int j = 0; j <= p; j++) ders[0][j] = ndu[j][p];
  // Derivatives above the degree are identically zero, so they keep the zeros written above and
  // the loops stay inside the arrays.
  const int n = std::min(k, p);
  double a[2][4];
  for (int r = 0; r <= p; r++) {
    // The two rows of a hold the difference coefficients of the previous and the current
    // derivative order and swap roles after each order.
    int s1 = 0, s2 = 1;
    a[0][0] = 1.0;
    for (int kk = 1; kk <= n; kk++) {
      double d = 0.0;
      const int rk = r - kk, pk = p - kk;
      if (r >= kk) {
        a[s2][0] = a[s1][0] * invd[pk + 1][rk];
        d = a[s2][0] * ndu[rk][pk];
      }
      // These bounds keep rk + j within 0 .. pk, the functions that exist at the lower degree. For
      // p = 3, r = 0, kk = 2 they are 2 and 1, so the loop is empty and only the last term below
      // contributes.
      const int j1 = rk >= -1 ? 1 : -rk;
      const int j2 = (r - 1 <= pk) ? kk - 1 : p - r;
      for (int j = j1; j <= j2; j++) {
        a[s2][j] = (a[s1][j] - a[s1][j - 1]) * invd[pk + 1][rk + j];
        d += a[s2][j] * ndu[rk + j][pk];
      }
      if (r <= pk) {
        a[s2][kk] = -a[s1][kk - 1] * invd[pk + 1][r];
        d += a[s2][kk] * ndu[r][pk];
      }
      ders[kk][r] = d;
      std::swap(s1, s2);
    }
  }
  // The recurrence leaves out the factor p (p - 1) .. (p - kk + 1); for p = 3 it is 3, 6 and 6 for
  // orders 1 to 3.
  double factor = p;
  for (int kk = 1; kk <= n; kk++) {
    for (int j = 0; j <= p; j++) ders[kk][j] *= factor;
    factor *= (p - kk);
  }
}

}  // namespace

// The span must lie in 1 .. n - p, where the reciprocal tables hold every difference the scheme
// asks for.
void dnurbcurve::derivatives(double ders[4][4], int32_t s, int k, double x) const {
  basis_derivatives(
      ders, degree, s, k, x, [this](int32_t i) { return t(i); },
      [this](int32_t a, int r) { return recip_over(a, r); });
}

void dnurbcurve::basis(double* out, double x, int32_t s) const {
  double ders[4][4];
  derivatives(ders, s, 0, x);
  for (int j = 0; j <= degree; j++) out[j] = ders[0][j];
}

void dnurbcurve::basis_d1(double* out, double x, int32_t s) const {
  double ders[4][4];
  derivatives(ders, s, 1, x);
  for (int j = 0; j <= degree; j++) out[j] = ders[1][j];
}

void dnurbcurve::basis_d2(double* out, double x, int32_t s) const {
  double ders[4][4];
  derivatives(ders, s, 2, x);
  for (int j = 0; j <= degree; j++) out[j] = ders[2][j];
}

int32_t dnurbcurve::locate_basis(double* out, double& x) {
  // locate runs first because it may clamp x, and the basis must be taken at the clamped value,
  // which the caller also receives.
  const int32_t s = locate(x);
  basis(out, x, s);
  return s;
}

int32_t dnurbcurve::locate_basis_d1(double* out, double& x) {
  const int32_t s = locate(x);
  basis_d1(out, x, s);
  return s;
}

int32_t dnurbcurve::locate_basis_d2(double* out, double& x) {
  const int32_t s = locate(x);
  basis_d2(out, x, s);
  return s;
}

int32_t dnurbcurve::locate_basis_order(double* out, double& x, int order) {
  switch (order) {
    case 0:
      return locate_basis(out, x);
    case 1:
      return locate_basis_d1(out, x);
    case 2:
      return locate_basis_d2(out, x);
    default:
      Exec_Error("Derivative order not supported");
  }
}

int32_t dnurbcurve::locate_basis_order(double* out, double& x, int order, CurveLookup& state) const {
  if (order < 0 || order > 2) Exec_Error("Derivative order not supported");
  const int32_t s = locate(x, state);
  if (order == 0)
    basis(out, x, s);
  else if (order == 1)
    basis_d1(out, x, s);
  else
    basis_d2(out, x, s);
  return s;
}

int32_t dnurbcurve::order_basis(double* out, double& x, int order) { return locate_basis_order(out, x, order); }

// Transposes the derivative rows to function-first order and zeroes the entries beyond the degree
// or above order k.
void dnurbcurve::basis_table(double table[4][4], int32_t s, int k, double x) const {
  double ders[4][4];
  derivatives(ders, s, k, x);
  for (int j = 0; j < 4; j++)
    for (int o = 0; o < 4; o++) table[j][o] = (j <= degree && o <= k) ? ders[o][j] : 0.0;
}

// Evaluates one function without a located span. Control point c acts on the knots t(c - p) .. t(c
// + 1); for p = 3 and c = j + 1 these are t(j - 2) .. t(j + 2), centred on t(j). A function whose
// knots fall outside the stored range gives 0.
double dnurbcurve::single(int32_t j, double x, int order) const {
  const int32_t p = degree;
  const int32_t c = p == 1 ? j : j + 1;  // the control point of the function
  const int32_t lo = 1 - p, hi = static_cast<int32_t>(count) + 1;  // knot index range
  if (c - p < lo || c + 1 > hi) return 0.0;
  const double a = t(c - p), b = t(c + 1);
  const int32_t last = static_cast<int32_t>(count) - p + 1;
  // Half-open support, except at the curve's last knot, where the last span
  // is closed.
  if (x < a || x > b || (x == b && !(c + 1 >= last && b == t(last)))) return 0.0;
  // Walks to the interval of the support that holds x. At the closed right end this can stop on an
  // interval of zero length, so the second loop steps back to the last one with a positive length.
  int32_t s = c - p;
  while (s < c && !(x < t(s + 1))) s++;
  while (s > c - p && t(s) == t(s + 1)) s--;  // an empty interval has no formula
  // The triangular scheme reads t(s + 1 - p) .. t(s + p), which near the outer knots can reach
  // past the stored range.
  if (s + 1 - p < lo || s + p > hi) return 0.0;
  double ders[4][4];
  // The interval may lie in the extension, which the reciprocal tables do not fully cover, so the
  // differences are inverted directly here.
  basis_derivatives(
      ders, p, s, order, x, [this](int32_t i) { return t(i); },
      [this](int32_t first, int r) { return guarded_recip(t(first + r) - t(first)); });
  // On interval s, local function k belongs to control point s + k, so this picks out the one of
  // c.
  const int k = c - s;
  return (k >= 0 && k <= p) ? ders[order][k] : 0.0;
}

double dnurbcurve::single_basis(int32_t j, double x) const { return single(j, x, 0); }
double dnurbcurve::single_basis_d1(int32_t j, double x) const { return single(j, x, 1); }
double dnurbcurve::single_basis_d2(int32_t j, double x) const { return degree == 1 ? 0.0 : single(j, x, 2); }

// Uses the span number as the function index, so the result is the function placed around the left
// knot of x's span.
double dnurbcurve::located_single_basis(double x) {
  const int32_t s = locate(x);
  return single_basis(s, x);
}

double dnurbcurve::located_single_basis_d1(double x) {
  const int32_t s = locate(x);
  return single_basis_d1(s, x);
}

double dnurbcurve::located_single_basis_d2(double x) {
  const int32_t s = locate(x);
  return single_basis_d2(s, x);
}

// ---- curve evaluation ----

double dnurbcurve::value(const DVector& values, int order, double x) {
  double n[4];
  const int32_t s = order_basis(n, x, order);
  double sum = 0.0;
  for (int k = 0; k <= degree; k++) sum += n[k] * values[s + k];
  return sum;
}

void dnurbcurve::point2(DPoint2& out, const DPoint2Vector& points, int order, double x) {
  double n[4];
  const int32_t s = order_basis(n, x, order);
  out = DPoint2{0.0, 0.0};
  for (int k = 0; k <= degree; k++) {
    out.x += n[k] * points[s + k].x;
    out.y += n[k] * points[s + k].y;
  }
}

void dnurbcurve::point3(DPoint3& out, const DPoint3Vector& points, int order, double x) {
  double n[4];
  const int32_t s = order_basis(n, x, order);
  out = DPoint3{0.0, 0.0, 0.0};
  for (int k = 0; k <= degree; k++) {
    out.x += n[k] * points[s + k].x;
    out.y += n[k] * points[s + k].y;
    out.z += n[k] * points[s + k].z;
  }
}

double dnurbcurve::column_value(const DMatrix& matrix, int32_t column, int order, double x) {
  double n[4];
  const int32_t s = order_basis(n, x, order);
  double sum = 0.0;
  for (int k = 0; k <= degree; k++) sum += n[k] * matrix(s + k, column);
  return sum;
}

// Coordinates are stored unweighted and multiplied by their weight here: a point with value 2 and
// weight 3 adds 6 N and 3 N. The division by the weight sum is left to the caller.
void dnurbcurve::weighted_sums(DPoint2& out, const DPoint2Vector& points, int order, double x) {
  double n[4];
  const int32_t s = order_basis(n, x, order);
  out = DPoint2{0.0, 0.0};
  for (int k = 0; k <= degree; k++) {
    const DPoint2& q = points[s + k];
    out.x += n[k] * q.y * q.x;
    out.y += n[k] * q.y;
  }
}

void dnurbcurve::weighted_sums2(DPoint3& out, const DPoint3Vector& points, int order, double x) {
  double n[4];
  const int32_t s = order_basis(n, x, order);
  out = DPoint3{0.0, 0.0, 0.0};
  for (int k = 0; k <= degree; k++) {
    const DPoint3& q = points[s + k];
    out.x += n[k] * q.z * q.x;
    out.y += n[k] * q.z * q.y;
    out.z += n[k] * q.z;
  }
}

void dnurbcurve::weighted_sums3(DPoint4& out, const DPoint4Vector& points, int order, double x) {
  double n[4];
  const int32_t s = order_basis(n, x, order);
  out = DPoint4{0.0, 0.0, 0.0, 0.0};
  for (int k = 0; k <= degree; k++) {
    const DPoint4& q = points[s + k];
    out.x += n[k] * q.w * q.x;
    out.y += n[k] * q.w * q.y;
    out.z += n[k] * q.w * q.z;
    out.w += n[k] * q.w;
  }
}

void dnurbcurve::homogeneous_sums(DVector& out, const DMatrix& matrix, int order, double x) {
  double n[4];
  const int32_t s = order_basis(n, x, order);
  const int32_t cols = matrix.J;
  if (out.len != cols) out.resize(cols, -1);
  out.fill(0.0);
  for (int k = 0; k <= degree; k++) {
    const double w = matrix(s + k, cols);
    for (int32_t c = 1; c < cols; c++) out[c] += n[k] * w * matrix(s + k, c);
    out[cols] += n[k] * w;
  }
}

namespace {

// The rational curve's value or derivative from the weighted sums a[o] and
// weight sums w[o] of orders 0..order (quotient rule); a zero weight sum
// divides by 1.
double rational_of(const double* a, const double* w, int order) {
  const double w0 = w[0] != 0.0 ? w[0] : 1.0;
  const double c0 = a[0] / w0;
  if (order == 0) return c0;
  const double c1 = (a[1] - w[1] * c0) / w0;
  if (order == 1) return c1;
  return (a[2] - 2.0 * w[1] * c1 - w[2] * c0) / w0;
}

}  // namespace

double dnurbcurve::rational_value(const DPoint2Vector& points, int order, double x) {
  if (order < 0 || order > 2) Exec_Error("Derivative order not supported");
  double a[3] = {0, 0, 0}, w[3] = {0, 0, 0};
  // A derivative of the quotient depends on all lower orders, so each of them is summed, not just
  // the requested one.
  for (int o = 0; o <= order; o++) {
    DPoint2 sums;
    weighted_sums(sums, points, o, x);
    a[o] = sums.x;
    w[o] = sums.y;
  }
  return rational_of(a, w, order);
}

void dnurbcurve::rinterp(DVector& result, const DMatrix& matrix, int order, double x) {
  if (order < 0 || order > 2) Exec_Error("Derivative order not supported");
  ThreadContext* context = current_thread_context(-1);
  // The vectors persist in the thread's context, so repeated calls with the same column count need
  // no resizing.
  NurbsWork* work = context->nurbs_work();
  const int32_t cols = matrix.J;
  for (int o = 0; o < 4; o++)
    if (work->v[o].len != cols) work->v[o].resize(cols, -1);
  for (int o = 0; o <= order; o++) homogeneous_sums(work->v[o], matrix, o, x);
  if (result.len != cols - 1) result.resize(cols - 1, -1);
  for (int32_t c = 1; c < cols; c++) {
    double a[3] = {0, 0, 0}, w[3] = {0, 0, 0};
    for (int o = 0; o <= order; o++) {
      a[o] = work->v[o][c];
      w[o] = work->v[o][cols];
    }
    result[c] = rational_of(a, w, order);
  }
}

void dnurbcurve::rinterp2(DPoint2& out, const DPoint3Vector& points, int order, double x) {
  DMatrix view;
  // Presents the points as a matrix with one row per point, without copying, so column 3 is z, the
  // weight. It starts at element 1, as the vector is 1-based, and relies on x, y and z lying
  // contiguously as doubles. The matrix is only read.
  view.set_view(const_cast<double*>(&points.data[1].x), points.len, 3);
  DVector result;
  rinterp(result, view, order, x);
  // The storage belongs to points, so the view is detached before the matrix is destroyed.
  view.clear_view();
  out = DPoint2{result[1], result[2]};
}

void dnurbcurve::rinterp3(DPoint3& out, const DPoint4Vector& points, int order, double x) {
  DMatrix view;
  view.set_view(const_cast<double*>(&points.data[1].x), points.len, 4);
  DVector result;
  rinterp(result, view, order, x);
  view.clear_view();
  out = DPoint3{result[1], result[2], result[3]};
}

// ---- fitting ----

void dnurbcurve::fit_natural_cubic(DMatrix& coefficients, const DVector& sites, const DMatrix& data, int p,
                                   bool periodic_ends) {
  const int32_t m = sites.len;
  interpolation_knots(sites, p, periodic_ends);
  // There are m interpolation conditions and two end conditions for m + 2 unknowns. For m = 4,
  // rows 1 and 6 take the end data, rows 2 and 5 set the second derivative to zero, and rows 3 and
  // 4 interpolate sites 2 and 3.
  const int32_t n = m + 2;
  DBandMatrix band;
  band.create(n, 1, 1);
  double b[4];
  // With clamped ends the curve starts at its first control point and ends at its last, so these
  // two rows are plain identities.
  band.at(1, 1) = 1.0;
  basis_d2(b, sites[1], 1);
  for (int k = 0; k < 3; k++) band.at(2, 1 + k) = b[k];
  for (int32_t i = 3; i <= m; i++) {
    // Site i - 1 is the left knot of span i - 1, where the fourth cubic function is zero. Three
    // entries remain, in columns i - 1 .. i + 1, which keeps the matrix tridiagonal.
    basis(b, sites[i - 1], i - 1);
    for (int k = 0; k < 3; k++) band.at(i, i - 1 + k) = b[k];
  }
  basis_d2(b, sites[m], m - 1);
  // The last site is the right end of span m - 1, where the first function's second derivative is
  // zero instead; hence b[1] .. b[3] go to columns m .. m + 2.
  for (int k = 0; k < 3; k++) band.at(m + 1, m + k) = b[k + 1];
  band.at(n, n) = 1.0;
  // The matrix depends only on the sites, so one factorization serves every data column.
  band.factor();
  const int32_t cols = data.J;
  // coefficients must not be the same matrix as data, which is still read below.
  coefficients.Resize(n, cols, 0);
  DVector rhs(n), x(n);
  for (int32_t c = 1; c <= cols; c++) {
    rhs[1] = data(1, c);
    rhs[2] = 0.0;
    for (int32_t i = 3; i <= m; i++) rhs[i] = data(i - 1, c);
    rhs[m + 1] = 0.0;
    rhs[n] = data(m, c);
    band.solve(x, rhs);
    for (int32_t i = 1; i <= n; i++) coefficients(i, c) = x[i];
  }
}
