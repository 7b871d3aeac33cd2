// SplineTable: the smooth form of a data table of one or two axes, a cubic
// B-spline curve or tensor-product surface that interpolates the table's
// values with natural end conditions, with its evaluation and derivatives
// and a record of lookups that fell far outside the table.
//
// One axis: fit_values, then eval_1d. Two axes: build (degree 1 or 3), then
// eval or eval_derivs. Evaluations clamp coordinates into the table and keep
// the far-outside record (the curves' `outside` and `outside_value`, and
// `clamped` for two axes) for the caller to report. The forms without a
// SplineLookup write that state into the spline itself (one thread at a
// time); threads that evaluate one spline at once pass each their own.
#pragma once

#include <cstdint>

#include "containers/dmatrix.h"
#include "containers/dvector.h"
#include "containers/nested_vectors.h"
#include "containers/point_nested.h"
#include "containers/point_vectors.h"
#include "numerics/dband_matrix.h"
#include "numerics/dnurbcurve.h"

// The per-caller state of spline evaluation: both curves' lookups and the
// two-axis out-of-range record.
struct SplineLookup {
  CurveLookup x, y;
  int32_t clamped = 0;
  double clamped_x = 0.0, clamped_y = 0.0;
};

class SplineTable {
 public:
  // One axis.
  dnurbcurve curve;
  DVector spare;  // empty, marked as a view; unused by the spline operations
  // Two axes.
  dnurbcurve xcurve, ycurve;
  int32_t clamped = 0;  // bit 1: x, bit 2: y
  double clamped_x = 0.0, clamped_y = 0.0;
  // One axis: one row per control point, one column per data column (the
  // matrix part). Two axes: C(a, b, c) in slice a (x control point), row b
  // (y control point), column c (data column).
  DTensor3 coefficients;
  DBandMatrix system;     // the fitting system, released after the solve

  SplineTable();
  ~SplineTable() { spare.clear_view(); }
  SplineTable(const SplineTable&) = delete;
  SplineTable& operator=(const SplineTable&) = delete;

  // ---- one axis ----
  static void fit_values(SplineTable& spline, const DVector& sites, const DVector& values, int degree,
                         bool periodic);
  // result (one entry per coefficient column) = the spline's value or its
  // first or second x derivative at x.
  static void eval_1d(SplineTable& spline, DVector& result, const DMatrix& coefficients, int order, double x);
  static void eval_1d(const SplineTable& spline, DVector& result, const DMatrix& coefficients, int order, double x,
                      CurveLookup& state);

  // ---- two axes ----
  // data[i][j]: the value at x site i and y site j. Degree 1: the data are
  // the control net; degree 3: the natural cubic fit; any other degree:
  // TRAP "Unimplemented Nurb Degree". A fit whose system cannot be solved
  // raises the run error "spline table fit failed".
  static void build(SplineTable& spline, const DVector& xsites, const DVector& ysites, const DVector2& data,
                    int degree, bool periodic);
  static void build_rows(SplineTable& spline, const DVector& xsites, const DVector& ysites, const DVector2& data,
                         int degree, bool periodic);
  static void fit2d(SplineTable& spline, const DVector& xsites, const DVector& ysites, const DVector2& data,
                    bool periodic);
  static void assemble_fit2d(SplineTable& spline, const DVector& xsites, const DVector& ysites, int degree,
                             bool periodic);
  // point is clamped into the table in place; result gets one entry per
  // data column.
  static void eval(SplineTable& spline, DVector& result, DPoint2& point, const DTensor3& coefficients);
  static void eval(const SplineTable& spline, DVector& result, DPoint2& point, const DTensor3& coefficients,
                   SplineLookup& state);
  // result(i + 1, j + 1, c): the derivative of order i in x and j in y,
  // i, j = 0..k, k limited to the smaller degree; result is a DTensor3 of
  // k + 1 slices (x order) of k + 1 rows (y order) by the data columns.
  static void eval_derivs(SplineTable& spline, DTensor3& result, DPoint2& point, const DTensor3& coefficients,
                          int k);
  static void eval_derivs(const SplineTable& spline, DTensor3& result, DPoint2& point,
                          const DTensor3& coefficients, int k, SplineLookup& state);

  // ---- surface evaluators over a control net given per call ----
  // Each locates (and clamps) the point on both curves first; net[a][b] is
  // control point (a, b).
  void note_clamps(DPoint2& point);
  double surface_value(DPoint2& point, const DVector2& net);
  void surface_derivs(DMatrix& out, DPoint2& point, const DVector2& net, int k);
  void surface_derivs2(DPoint2Vector2& out, DPoint2& point, const DPoint2Vector2& net, int k);
  void surface_derivs3(DPoint3Vector2& out, DPoint2& point, const DPoint3Vector2& net, int k);
  void surface_point2(DPoint2& out, DPoint2& point, const DPoint2Vector2& net);
  void surface_point3(DPoint3& out, DPoint2& point, const DPoint3Vector2& net);
  // Weighted nets: (value, weight), (x, y, weight), (x, y, z, weight).
  // The sums of N w P and N w are added to what out holds.
  void weighted_surface_sums(DPoint2& out, DPoint2& point, const DPoint2Vector2& net);
  void weighted_surface_sums2(DPoint3& out, DPoint2& point, const DPoint3Vector2& net);
  void weighted_surface_sums3(DPoint4& out, DPoint2& point, const DPoint4Vector2& net);
  // Homogeneous mixed-derivative sums: out[i + 1][j + 1], i, j = 0..k.
  void weighted_surface_derivs(DPoint2Vector2& out, DPoint2& point, const DPoint2Vector2& net, int k);
  void weighted_surface_derivs2(DPoint3Vector2& out, DPoint2& point, const DPoint3Vector2& net, int k);
  void weighted_surface_derivs3(DPoint4Vector2& out, DPoint2& point, const DPoint4Vector2& net, int k);
  double rational_surface_value(DPoint2& point, const DPoint2Vector2& net);
  void rational_point2(DPoint2& out, DPoint2& point, const DPoint3Vector2& net);
  void rational_point3(DPoint3& out, DPoint2& point, const DPoint4Vector2& net);
  // Mixed derivatives up to order 2 of the rational surface: out(i + 1,
  // j + 1) for i + j <= 2 (the others 0), by the quotient rule.
  void rational_surface_derivs(DMatrix& out, DPoint2& point, const DPoint2Vector2& net);
  void rational_derivs2(DPoint2Vector2& out, DPoint2& point, const DPoint3Vector2& net);
  void rational_derivs3(DPoint3Vector2& out, DPoint2& point, const DPoint4Vector2& net);

  // ---- one-axis fits of point curves ----
  static void fit_points2(SplineTable& spline, const DVector& sites, const DPoint2Vector& points);
  static void fit_points3(SplineTable& spline, const DVector& sites, const DPoint3Vector& points);
  static void fit_chord2(SplineTable& spline, const DPoint2Vector& points);
  static void fit_chord3(SplineTable& spline, const DPoint3Vector& points);

 private:
  // Both spans with their basis tables up to order k, after locating and
  // clamping the point; updates the out-of-range record.
  void locate_tables(DPoint2& point, int k, int32_t& sx, int32_t& sy, double bx[4][4], double by[4][4],
                     SplineLookup& state) const;
  // locate_tables with the spline's own lookup state.
  void locate_own(DPoint2& point, int k, int32_t& sx, int32_t& sy, double bx[4][4], double by[4][4]);
  SplineLookup own_state() const;
  void set_own_state(const SplineLookup& state);
};
