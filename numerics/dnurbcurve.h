// dnurbcurve: a B-spline curve of degree 1, 2 or 3 over a knot vector whose
// ends are extended by clamping (repeated end knots) or periodically.
//
// Knots are addressed by a logical index k from 1 - p to n + 1 (p the degree,
// n the number of control points); t(1) .. t(n - p + 1) define the curve and
// the p knots on each side are the extension. On span s (t(s) <= x <
// t(s + 1), 1 <= s <= n - p) the control points P(s) .. P(s + p) contribute:
// C(x) = sum over k = 0..p of N(k)(x) P(s + k).
//
// Call order: one knot set-up (uniform_knots, spaced_knots, knots_from,
// interpolation_knots, chord_knots or chord_knots3), then any evaluation.
// Every evaluation writes the span hint and the `outside` record, so a curve
// is used by one thread at a time (a table shared by workers keeps one curve
// per thread, or locks). Set-up does not check its arguments: the degree
// must be 1 to 3, and fits need at least two increasing sites.
#pragma once

#include <cstdint>

#include "containers/dmatrix.h"
#include "containers/dvector.h"
#include "containers/point_vectors.h"
#include "containers/points.h"

// The per-thread work record of rational evaluation: four vectors, owned by
// the thread context (created on first use, freed by release_nurbs_work).
class NurbsWork {
 public:
  DVector v[4];
};

// Registers the creation and destruction of NurbsWork with the thread
// contexts; call once at start-up, before any rational evaluation.
void register_nurbs_work_hooks();
// Frees the calling thread's NurbsWork, if any.
void release_current_nurbs_work();

// The state a sequence of span lookups writes: the search hint and the
// far-outside record. Threads that evaluate one curve at once each keep
// their own.
struct CurveLookup {
  int32_t hint = 0;
  int32_t outside = 0;
  double outside_value = 0.0;
};

class dnurbcurve {
 public:
  uint8_t periodic = 0;
  uint8_t degree = 0;
  uint32_t count = 0;   // n, control points
  int32_t spans = 0;    // n - p
  int32_t hint = 0;     // last located storage index
  int32_t outside = 0;  // the last locate's parameter lay more than half a span outside
  double outside_value = 0.0;
  DVector knots;        // n + p + 1 values, logical index k at storage k + p
  DVector recip1, recip2, recip3;

  // Logical knot access.
  double t(int32_t k) const { return knots[k + degree]; }
  double& t(int32_t k) { return knots[k + degree]; }

  // ---- knot set-up ----
  void setup(int32_t n, int p);
  void extend_knots(bool periodic_ends);
  void set_reciprocals();
  void uniform_knots(int32_t n, int p, bool periodic_ends);
  void spaced_knots(int32_t n, int p, bool periodic_ends, double h);
  void knots_from(const DVector& values, int p, bool periodic_ends);
  // m sites: n = m for degree 1, m + 2 otherwise; every site is a knot.
  void interpolation_knots(const DVector& sites, int p, bool periodic_ends);
  // Cumulative chord length of 2-D (3-D) points.
  void chord_knots(const DPoint2Vector& points, int p, bool periodic_ends);
  void chord_knots3(const DPoint3Vector& points, int p, bool periodic_ends);

  // ---- span location and basis ----
  // The span of x (1 .. n - p). Below t(1), x becomes t(1), and `outside`
  // is set (with the given x kept) when it lay more than half the first
  // span below; the same above t(n - p + 1).
  int32_t locate(double& x);
  // The same with a lookup state of the caller's; the curve is only read.
  int32_t locate(double& x, CurveLookup& state) const;
  // The p + 1 basis values (first, second derivatives) on span s at x.
  void basis(double* out, double x, int32_t s) const;
  void basis_d1(double* out, double x, int32_t s) const;
  void basis_d2(double* out, double x, int32_t s) const;
  int32_t locate_basis(double* out, double& x);
  int32_t locate_basis_d1(double* out, double& x);
  int32_t locate_basis_d2(double* out, double& x);
  // Order 0, 1 or 2; any other order: "Derivative order not supported".
  int32_t locate_basis_order(double* out, double& x, int order);
  int32_t locate_basis_order(double* out, double& x, int order, CurveLookup& state) const;
  // Values and derivatives up to order k (0..3) of the span's basis
  // functions, table[function][order]; orders above the degree are 0.
  void basis_table(double table[4][4], int32_t s, int k, double x) const;
  // The one basis function placed around knot t(j), 0 outside its support.
  double single_basis(int32_t j, double x) const;
  double single_basis_d1(int32_t j, double x) const;
  double single_basis_d2(int32_t j, double x) const;
  double located_single_basis(double x);
  double located_single_basis_d1(double x);
  double located_single_basis_d2(double x);

  // ---- curve evaluation (order 0, 1 or 2) ----
  double value(const DVector& values, int order, double x);
  void point2(DPoint2& out, const DPoint2Vector& points, int order, double x);
  void point3(DPoint3& out, const DPoint3Vector& points, int order, double x);
  double column_value(const DMatrix& matrix, int32_t column, int order, double x);
  // (value, weight): out.x = sum N w value, out.y = sum N w.
  void weighted_sums(DPoint2& out, const DPoint2Vector& points, int order, double x);
  void weighted_sums2(DPoint3& out, const DPoint3Vector& points, int order, double x);
  void weighted_sums3(DPoint4& out, const DPoint4Vector& points, int order, double x);
  // Rows of matrix, last column the weight: out(c) = sum N w P(c), out(last)
  // = sum N w; out is sized to the column count.
  void homogeneous_sums(DVector& out, const DMatrix& matrix, int order, double x);
  double rational_value(const DPoint2Vector& points, int order, double x);
  // Value or derivative of the rational curve of matrix's homogeneous rows
  // into result (one entry fewer than the columns); uses the calling
  // thread's NurbsWork.
  void rinterp(DVector& result, const DMatrix& matrix, int order, double x);
  void rinterp2(DPoint2& out, const DPoint3Vector& points, int order, double x);
  void rinterp3(DPoint3& out, const DPoint4Vector& points, int order, double x);

  // ---- fitting ----
  // Natural cubic interpolation of every column of data (one row per site)
  // at the m sites: coefficients becomes (m + 2) x columns control points.
  void fit_natural_cubic(DMatrix& coefficients, const DVector& sites, const DMatrix& data, int p,
                         bool periodic_ends);

 private:
  // 1 / (t(a + r) - t(a)) from the reciprocal tables (r = 1..3), 0 when the
  // difference is not positive.
  double recip_over(int32_t a, int r) const;
  // Basis values and derivatives up to order k on span s at x into
  // ders[order][function].
  void derivatives(double ders[4][4], int32_t s, int k, double x) const;
  // Basis of the requested order on x's span; returns the span.
  int32_t order_basis(double* out, double& x, int order);
  double single(int32_t j, double x, int order) const;
};
