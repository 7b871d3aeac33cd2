/*
 * Fits interpolating tables over one or two axes and evaluates them, along with surfaces whose
 * control net the caller passes in. build makes the knots and, for cubics, solves a banded system
 * for the control points; evaluation then locates the point on both axes, fills the basis tables
 * and sums over the nearby control points. Rational surfaces sum weighted points first and divide
 * afterwards. The search hints and out-of-range records live in the table or in a caller's lookup,
 * and the non-const evaluators copy them out and back. Sites, nets and results are indexed from 1,
 * basis tables from 0.
 */
#include "numerics/spline_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/rt_exception.h"

namespace {

// Does not return, so callers need no path after it. The longest reason built here, 159
// characters, fits in the buffer together with the 25-character prefix.
[[noreturn]] void fit_failed(const char* why) {
  char text[200];
  std::snprintf(text, sizeof text, "spline table fit failed: %s", why);
  throw RTException(text, RTException::stop_exec);
}

// Element (a, b, c) of a coefficient tensor: slice a, row b, column c.
inline double& net_at(DTensor3& t, int32_t a, int32_t b, int32_t c) { return t((a - 1) * t.slice_rows + b, c); }
// Slices are stacked as blocks of rows: with slice_rows = 5, element (2, 3, c) is row 8, column c.
inline double net_at(const DTensor3& t, int32_t a, int32_t b, int32_t c) {
  return t((a - 1) * t.slice_rows + b, c);
}

// The three coefficients and the first control point of one row of the
// one-axis natural fit along a curve with m sites: S1 (second derivative at
// the first site), V(i) (value at site i), S2 (second derivative at the
// last site).
struct FitRow {
  // 1-based; the coefficients apply to control points first, first + 1 and first + 2.
  int32_t first;
  double c[3];
};

// Four cubics cover the first span, but the last of them has no second derivative at the first
// site, so three coefficients are enough.
FitRow s1_row(const dnurbcurve& curve, const DVector& sites) {
  double b[4];
  curve.basis_d2(b, sites[1], 1);
  return FitRow{1, {b[0], b[1], b[2]}};
}

// At the left end of span i the fourth cubic is still zero and is dropped. The last site has no
// span starting there, so fit_entries does not ask for it here.
FitRow v_row(const dnurbcurve& curve, const DVector& sites, int32_t i) {
  double b[4];
  curve.basis(b, sites[i], i);
  return FitRow{i, {b[0], b[1], b[2]}};
}

// Evaluated from the last span, m - 1, whose control points are m - 1 to m + 2. The first
// contributes nothing at its right end, so the row starts at m.
FitRow s2_row(const dnurbcurve& curve, const DVector& sites) {
  const int32_t m = sites.len;
  double b[4];
  curve.basis_d2(b, sites[m], m - 1);
  return FitRow{m, {b[1], b[2], b[3]}};
}

// Visits every entry of the two-axis fitting system: emit(row, column,
// value), entries of one position summing. Unknown P(a, b) is numbered
// along the axis with fewer sites innermost, so that the band is narrow.
template <class Emit>
void fit_entries(const dnurbcurve& xc, const dnurbcurve& yc, const DVector& xs, const DVector& ys, bool y_inner,
                 Emit&& emit) {
  const int32_t nx = xs.len, ny = ys.len;
  // fit_rhs and the unpacking in fit2d repeat this formula; the three must agree, or values land
  // on the wrong control points.
  auto idx = [&](int32_t a, int32_t b) { return y_inner ? (a - 1) * (ny + 2) + b : (b - 1) * (nx + 2) + a; };
  const FitRow s1x = s1_row(xc, xs), s2x = s2_row(xc, xs), s1y = s1_row(yc, ys), s2y = s2_row(yc, ys);
  auto y_term = [&](int32_t r, int32_t a, const FitRow& f) {
    for (int k = 0; k < 3; k++) emit(r, idx(a, f.first + k), f.c[k]);
  };
  auto x_term = [&](int32_t r, int32_t b, const FitRow& f) {
    for (int k = 0; k < 3; k++) emit(r, idx(f.first + k, b), f.c[k]);
  };
  // Along an axis with n sites the n + 2 equations run: value at site 1, second derivative there,
  // values at sites 2 to n - 1, second derivative at site n, value at site n. This order keeps the
  // coefficients within one control point of the diagonal on either axis, which the band width in
  // assemble_fit2d relies on.
  for (int32_t a = 1; a <= nx + 2; a++) {
    const bool edge = a == 1 || a == nx + 2;
    // Filled for interior value rows alone; the branches for edge and derivative rows do not read
    // it.
    const FitRow vx = (a >= 3 && a <= nx) ? v_row(xc, xs, a - 1) : FitRow{};
    for (int32_t b = 1; b <= ny + 2; b++) {
      const int32_t r = idx(a, b);
      if (a == 2 || a == nx + 1) {
        x_term(r, b, a == 2 ? s1x : s2x);
        // Where derivative rows of both axes cross there is one equation for two conditions, so it
        // states that their sum is zero. Both parts touch the diagonal, which is why emitted
        // entries must be added, not assigned.
        if (b == 2) y_term(r, a, s1y);
        if (b == ny + 1) y_term(r, a, s2y);
        continue;
      }
      if (b == 2) {
        y_term(r, a, s1y);
      } else if (b == ny + 1) {
        y_term(r, a, s2y);
      } else if (edge) {
        // At an end site the curve passes through its end control point. A corner therefore equals
        // its data value, and a border needs the fit along one axis only.
        if (b == 1 || b == ny + 2)
          emit(r, r, 1.0);
        else
          y_term(r, a, v_row(yc, ys, b - 1));
      } else if (b == 1 || b == ny + 2) {
        x_term(r, b, vx);
      } else {
        const FitRow vy = v_row(yc, ys, b - 1);
        // An interior site couples a 3 x 3 block of control points, weighted by the product of the
        // two axis values.
        for (int kx = 0; kx < 3; kx++)
          for (int ky = 0; ky < 3; ky++) emit(r, idx(vx.first + kx, vy.first + ky), vx.c[kx] * vy.c[ky]);
      }
    }
  }
}

// The right-hand side: the data at the value rows, 0 at the derivative rows.
void fit_rhs(DVector& rhs, const DVector2& data, int32_t nx, int32_t ny, bool y_inner) {
  auto idx = [&](int32_t a, int32_t b) { return y_inner ? (a - 1) * (ny + 2) + b : (b - 1) * (nx + 2) + a; };
  rhs.resize((nx + 2) * (ny + 2), -1);
  rhs.fill(0.0);
  for (int32_t a = 1; a <= nx + 2; a++) {
    if (a == 2 || a == nx + 1) continue;
    // Inverts the equation order of fit_entries: position 1 is site 1, position nx + 2 is site nx,
    // and the positions between are shifted by one. With nx = 5, a = 3 reads site 2 and a = 7
    // reads site 5.
    const int32_t i = a == 1 ? 1 : a == nx + 2 ? nx : a - 1;
    for (int32_t b = 1; b <= ny + 2; b++) {
      if (b == 2 || b == ny + 1) continue;
      const int32_t j = b == 1 ? 1 : b == ny + 2 ? ny : b - 1;
      rhs[idx(a, b)] = data[i][j];
    }
  }
}

}  // namespace

SplineTable::SplineTable() {
  // Never read or written here; kept as an empty view.
  spare.set_view(&clamped_x, 0);
}

// ---- one axis ----

void SplineTable::fit_values(SplineTable& spline, const DVector& sites, const DVector& values, int degree,
                             bool periodic) {
  // Surplus values are accepted and ignored.
  if (sites.len < 2 || values.len < sites.len) fit_failed("a table axis needs at least two sites with values");
  DMatrix view;
  // Presents the caller's values as a one-column matrix without copying. The const_cast serves the
  // view's signature, and clear_view detaches the borrowed memory before view goes out of scope.
  view.set_view(const_cast<double*>(&values.data[1]), sites.len, 1);
  spline.curve.fit_natural_cubic(spline.coefficients, sites, view, degree, periodic);
  view.clear_view();
  // Describes the coefficients as a single slice, which the tensor addressing in net_at depends
  // on.
  spline.coefficients.slices = 1;
  spline.coefficients.slice_rows = spline.coefficients.I;
  spline.coefficients.slice_elements = spline.coefficients.I * spline.coefficients.J;
}

// Runs the const overload on a copy of the curve's lookup fields and stores them back, so the next
// call starts from the updated hint.
void SplineTable::eval_1d(SplineTable& spline, DVector& result, const DMatrix& coefficients, int order, double x) {
  CurveLookup state{spline.curve.hint, spline.curve.outside, spline.curve.outside_value};
  eval_1d(static_cast<const SplineTable&>(spline), result, coefficients, order, x, state);
  spline.curve.hint = state.hint;
  spline.curve.outside = state.outside;
  spline.curve.outside_value = state.outside_value;
}

// Writes to result and state but not to the table, so callers sharing one table can each keep a
// state of their own. The coefficients come as an argument and may differ from those stored in the
// spline; result gets one value per column.
void SplineTable::eval_1d(const SplineTable& spline, DVector& result, const DMatrix& coefficients, int order,
                          double x, CurveLookup& state) {
  const int32_t cols = coefficients.J;
  if (result.len != cols) result.resize(cols, -1);
  result.fill(0.0);
  double n[4];
  const int32_t s = spline.curve.locate_basis_order(n, x, order, state);
  // A curve of degree p has p + 1 contributing control points starting at s.
  for (int k = 0; k <= spline.curve.degree; k++)
    for (int32_t c = 1; c <= cols; c++) result[c] += n[k] * coefficients(s + k, c);
}

// ---- two axes ----

void SplineTable::build(SplineTable& spline, const DVector& xsites, const DVector& ysites, const DVector2& data,
                        int degree, bool periodic) {
  const int32_t nx = xsites.len, ny = ysites.len;
  if (nx < 2 || ny < 2) fit_failed("a table axis needs at least two sites");
  // Sizes are checked before the spline is touched, so a rejected table leaves the old one intact.
  // Extra rows and values are ignored.
  if (data.len < nx) fit_failed("the table has fewer rows of data than x sites");
  for (int32_t i = 1; i <= nx; i++)
    if (data[i].len < ny) fit_failed("a row of the table has fewer values than y sites");
  // Forgets out-of-range records of the previous table.
  spline.clamped = 0;
  if (degree == 1) {
    spline.xcurve.knots_from(xsites, 1, periodic);
    spline.ycurve.knots_from(ysites, 1, periodic);
    // A linear interpolant has its control points at the data, so there is nothing to solve.
    spline.coefficients.resize(nx, ny, 1, nx);
    for (int32_t i = 1; i <= nx; i++)
      for (int32_t j = 1; j <= ny; j++) net_at(spline.coefficients, i, j, 1) = data[i][j];
    return;
  }
  if (degree != 3) TRAP("Unimplemented Nurb Degree");
  fit2d(spline, xsites, ysites, data, periodic);
}

void SplineTable::build_rows(SplineTable& spline, const DVector& xsites, const DVector& ysites,
                             const DVector2& data, int degree, bool periodic) {
  build(spline, xsites, ysites, data, degree, periodic);
}

void SplineTable::assemble_fit2d(SplineTable& spline, const DVector& xsites, const DVector& ysites, int degree,
                                 bool periodic) {
  // Both knot vectors must exist before fit_entries runs, as its rows are basis values taken from
  // these curves.
  spline.xcurve.interpolation_knots(xsites, degree, periodic);
  spline.ycurve.interpolation_knots(ysites, degree, periodic);
  const int32_t nx = xsites.len, ny = ysites.len;
  // Numbering the shorter axis innermost narrows the band. fit2d makes the same choice again, and
  // the two must match.
  const bool y_inner = ny <= nx;
  const int64_t inner = (y_inner ? ny : nx) + 2;
  const int64_t unknowns = int64_t(nx + 2) * (ny + 2);
  // A neighbour on the outer axis is inner positions away and one on the inner axis adds 1. For
  // 100 x 10 sites inner is 12 and half is 13, with 102 * 12 = 1224 unknowns.
  const int64_t half = inner + 1;
  // The band of the pivoting factorisation plus its multipliers.
  const double bytes = double(unknowns) * double(3 * half + 1) * sizeof(double);
  // Checked before allocation and before the casts below narrow the values. For 100 x 10 sites the
  // estimate is 1224 * 40 * 8 = 391680 bytes; the largest square table that passes is 434 x 434.
  if (unknowns > 2147483647 || half > 32767 || bytes > 2.0e9) {
    char why[160];
    std::snprintf(why, sizeof why, "a %d x %d table is too large for a spline fit; use a linear table", nx, ny);
    fit_failed(why);
  }
  DBandMatrix& band = spline.system;
  band.create(static_cast<int32_t>(unknowns), static_cast<int>(half), static_cast<int>(half));
  fit_entries(spline.xcurve, spline.ycurve, xsites, ysites, y_inner,
              [&](int32_t r, int32_t c, double v) { band.at(r, c) += v; });
}

void SplineTable::fit2d(SplineTable& spline, const DVector& xsites, const DVector& ysites, const DVector2& data,
                        bool periodic) {
  const int32_t nx = xsites.len, ny = ysites.len;
  const bool y_inner = ny <= nx;
  assemble_fit2d(spline, xsites, ysites, 3, periodic);
  DVector rhs, x;
  fit_rhs(rhs, data, nx, ny, y_inner);
  // The solve overwrites its argument with the solution, so rhs is kept apart for the residual
  // check.
  x.assign(rhs);
  spline.system.factor_pivot();
  spline.system.solve_pivot(x);
  // The band can go now, because the check below generates the equations afresh through
  // fit_entries.
  spline.system.release_all();
  // A singular system shows as a residual the solve cannot explain: check
  // the solution against the equations.
  DVector residual(rhs.len);
  residual.fill(0.0);
  fit_entries(spline.xcurve, spline.ycurve, xsites, ysites, y_inner,
              [&](int32_t r, int32_t c, double v) { residual[r] += v * x[c]; });
  double scale = 0.0, worst = 0.0;
  for (int32_t r = 1; r <= rhs.len; r++) {
    if (!std::isfinite(x[r])) fit_failed("the fitting system has no finite solution");
    scale = std::max(scale, std::fabs(rhs[r]));
    worst = std::max(worst, std::fabs(residual[r] - rhs[r]));
  }
  // The tolerance follows the largest data value: with values up to 50, a residual of 5e-5 still
  // passes. All-zero data leaves a scale of 0, where a zero residual is accepted.
  if (!(worst <= 1e-6 * std::max(scale, 1e-300) || worst == 0.0)) fit_failed("the fitting system is singular");
  spline.coefficients.resize(nx + 2, ny + 2, 1, nx + 2);
  for (int32_t a = 1; a <= nx + 2; a++)
    for (int32_t b = 1; b <= ny + 2; b++)
      net_at(spline.coefficients, a, b, 1) = x[y_inner ? (a - 1) * (ny + 2) + b : (b - 1) * (nx + 2) + a];
}

// Must copy the same fields as set_own_state; a field missing from either would be lost between
// calls of the non-const evaluators.
SplineLookup SplineTable::own_state() const {
  SplineLookup s;
  s.x = CurveLookup{xcurve.hint, xcurve.outside, xcurve.outside_value};
  s.y = CurveLookup{ycurve.hint, ycurve.outside, ycurve.outside_value};
  s.clamped = clamped;
  s.clamped_x = clamped_x;
  s.clamped_y = clamped_y;
  return s;
}

void SplineTable::set_own_state(const SplineLookup& s) {
  xcurve.hint = s.x.hint;
  xcurve.outside = s.x.outside;
  xcurve.outside_value = s.x.outside_value;
  ycurve.hint = s.y.hint;
  ycurve.outside = s.y.outside;
  ycurve.outside_value = s.y.outside_value;
  clamped = s.clamped;
  clamped_x = s.clamped_x;
  clamped_y = s.clamped_y;
}

void SplineTable::locate_tables(DPoint2& point, int k, int32_t& sx, int32_t& sy, double bx[4][4], double by[4][4],
                                SplineLookup& state) const {
  // Locating comes first, since the clamp records and the basis tables read both the spans and
  // point afterwards.
  sx = xcurve.locate(point.x, state.x);
  sy = ycurve.locate(point.y, state.y);
  if (state.x.outside) {
    // Bit 1 marks x and bit 2 marks y, so a point outside on both axes leaves 3. A point inside on
    // both leaves earlier flags as they were.
    state.clamped = 1;
    state.clamped_x = point.x;
  }
  if (state.y.outside) {
    state.clamped |= 2;
    state.clamped_y = point.y;
  }
  xcurve.basis_table(bx, sx, k, point.x);
  ycurve.basis_table(by, sy, k, point.y);
}

void SplineTable::eval(SplineTable& spline, DVector& result, DPoint2& point, const DTensor3& coefficients) {
  SplineLookup s = spline.own_state();
  eval(static_cast<const SplineTable&>(spline), result, point, coefficients, s);
  spline.set_own_state(s);
}

void SplineTable::eval(const SplineTable& spline, DVector& result, DPoint2& point, const DTensor3& coefficients,
                       SplineLookup& state) {
  int32_t sx, sy;
  double bx[4][4], by[4][4];
  // Order 0 suffices for values, so column 0 of the basis tables is all that is read.
  spline.locate_tables(point, 0, sx, sy, bx, by, state);
  const int32_t cols = coefficients.J;
  if (result.len != cols) result.resize(cols, -1);
  result.fill(0.0);
  for (int a = 0; a <= spline.xcurve.degree; a++)
    for (int b = 0; b <= spline.ycurve.degree; b++) {
      const double w = bx[a][0] * by[b][0];
      for (int32_t c = 1; c <= cols; c++) result[c] += w * net_at(coefficients, sx + a, sy + b, c);
    }
}

void SplineTable::eval_derivs(SplineTable& spline, DTensor3& result, DPoint2& point, const DTensor3& coefficients,
                              int k) {
  SplineLookup s = spline.own_state();
  eval_derivs(static_cast<const SplineTable&>(spline), result, point, coefficients, k, s);
  spline.set_own_state(s);
}

void SplineTable::eval_derivs(const SplineTable& spline, DTensor3& result, DPoint2& point,
                              const DTensor3& coefficients, int k, SplineLookup& state) {
  // Higher derivatives of a polynomial piece vanish, so the order is cut to the lower degree of
  // the two. Asking for 2 on a linear table gives k = 1 and a 2 x 2 result; callers should size
  // their reads from result.
  k = std::max(0, std::min({k, int(spline.xcurve.degree), int(spline.ycurve.degree)}));
  int32_t sx, sy;
  double bx[4][4], by[4][4];
  spline.locate_tables(point, k, sx, sy, bx, by, state);
  const int32_t cols = coefficients.J;
  result.resize(k + 1, k + 1, cols, k + 1);
  result.fill(0.0);
  for (int i = 0; i <= k; i++)
    for (int j = 0; j <= k; j++)
      for (int a = 0; a <= spline.xcurve.degree; a++)
        for (int b = 0; b <= spline.ycurve.degree; b++) {
          const double w = bx[a][i] * by[b][j];
          // Slice i + 1, row j + 1 holds the derivative of order i in x and j in y.
          for (int32_t c = 1; c <= cols; c++) net_at(result, i + 1, j + 1, c) += w * net_at(coefficients, sx + a, sy + b, c);
        }
}

// ---- surface evaluators over a control net given per call ----

namespace {

// Sums over the contributing control points of a net: f(wx, wy_table_row,
// net element) with the basis tables bx[a][i], by[b][j].
template <class Net, class Fn>
void over_net(const Net& net, int32_t sx, int32_t sy, int px, int py, Fn&& fn) {
  // Reads rows sx to sx + px and columns sy to sy + py, so the caller's net must match the curves'
  // control point counts.
  for (int a = 0; a <= px; a++)
    for (int b = 0; b <= py; b++) fn(a, b, net[sx + a][sy + b]);
}

// out[i + 1][j + 1] = the sum over the contributing control points of
// bx[a][i] by[b][j] times weigh(point of the net), for i, j = 0..k.
template <class Out, class Net, class Sum, class Weigh>
void net_derivatives(Out& out, const Net& net, int32_t sx, int32_t sy, int px, int py, const double bx[4][4],
                     const double by[4][4], int k, Sum zero, Weigh add) {
  // out is resized before the net is read, so the two must be different objects.
  out.resize_each(k + 1, k + 1);
  for (int i = 0; i <= k; i++)
    for (int j = 0; j <= k; j++) {
      Sum sum = zero;
      over_net(net, sx, sy, px, py, [&](int a, int b, const auto& p) { add(sum, bx[a][i] * by[b][j], p); });
      out[i + 1][j + 1] = sum;
    }
}

// Mixed derivatives S(i, j), i + j <= 2, of the quotient A / W from the
// derivative sums a(i, j) and w(i, j) (0-based, 3 x 3).
void quotient_derivs(double s[3][3], const double a[3][3], const double w[3][3]) {
  static const double binom[3][3] = {{1, 0, 0}, {1, 1, 0}, {1, 2, 1}};
  // A zero total weight is replaced by 1, which avoids the division by zero and leaves the
  // numerator undivided. The point evaluators below use the same convention.
  const double w0 = w[0][0] != 0.0 ? w[0][0] : 1.0;
  for (int k = 0; k <= 2; k++)
    for (int l = 0; l <= 2 - k; l++) {
      double v = a[k][l];
      // From A = S W, the product rule gives each derivative of S as that of A less the terms with
      // lower derivatives of S. The loop order has those ready. With A = 6, W = 2, A' = 5 and W' =
      // 1, S = 3 and S' = (5 - 1 * 3) / 2 = 1.
      for (int j = 1; j <= l; j++) v -= binom[l][j] * w[0][j] * s[k][l - j];
      for (int i = 1; i <= k; i++) {
        v -= binom[k][i] * w[i][0] * s[k - i][l];
        for (int j = 1; j <= l; j++) v -= binom[k][i] * binom[l][j] * w[i][j] * s[k - i][l - j];
      }
      s[k][l] = v / w0;
    }
  s[1][2] = s[2][1] = s[2][2] = 0.0;
}

}  // namespace

void SplineTable::locate_own(DPoint2& point, int k, int32_t& sx, int32_t& sy, double bx[4][4], double by[4][4]) {
  SplineLookup s = own_state();
  locate_tables(point, k, sx, sy, bx, by, s);
  set_own_state(s);
}

// Run for its side effect on the stored hint and clamp records; the spans and basis values are
// thrown away.
void SplineTable::note_clamps(DPoint2& point) {
  int32_t sx, sy;
  double bx[4][4], by[4][4];
  locate_own(point, 0, sx, sy, bx, by);
}

double SplineTable::surface_value(DPoint2& point, const DVector2& net) {
  int32_t sx, sy;
  double bx[4][4], by[4][4];
  locate_own(point, 0, sx, sy, bx, by);
  double v = 0.0;
  over_net(net, sx, sy, xcurve.degree, ycurve.degree, [&](int a, int b, double p) { v += bx[a][0] * by[b][0] * p; });
  return v;
}

void SplineTable::surface_derivs(DMatrix& out, DPoint2& point, const DVector2& net, int k) {
  int32_t sx, sy;
  double bx[4][4], by[4][4];
  // The bound comes from the basis tables, which have four derivative columns, and not from the
  // degrees as in eval_derivs.
  k = std::max(0, std::min(k, 3));
  locate_own(point, k, sx, sy, bx, by);
  out.Resize(k + 1, k + 1, 0);
  out.fill(0.0);
  for (int i = 0; i <= k; i++)
    for (int j = 0; j <= k; j++)
      over_net(net, sx, sy, xcurve.degree, ycurve.degree,
               [&](int a, int b, double p) { out(i + 1, j + 1) += bx[a][i] * by[b][j] * p; });
}

void SplineTable::surface_derivs2(DPoint2Vector2& out, DPoint2& point, const DPoint2Vector2& net, int k) {
  int32_t sx, sy;
  double bx[4][4], by[4][4];
  k = std::max(0, std::min(k, 3));
  locate_own(point, k, sx, sy, bx, by);
  net_derivatives(out, net, sx, sy, xcurve.degree, ycurve.degree, bx, by, k, DPoint2{0, 0},
                  [](auto& sum, double w, const auto& p) { sum.x += w * p.x;
                    sum.y += w * p.y; });
}

void SplineTable::surface_derivs3(DPoint3Vector2& out, DPoint2& point, const DPoint3Vector2& net, int k) {
  int32_t sx, sy;
  double bx[4][4], by[4][4];
  k = std::max(0, std::min(k, 3));
  locate_own(point, k, sx, sy, bx, by);
  net_derivatives(out, net, sx, sy, xcurve.degree, ycurve.degree, bx, by, k, DPoint3{0, 0, 0},
                  [](auto& sum, double w, const auto& p) { sum.x += w * p.x;
                    sum.y += w * p.y;
                    sum.z += w * p.z; });
}

void SplineTable::surface_point2(DPoint2& out, DPoint2& point, const DPoint2Vector2& net) {
  DPoint2Vector2 d;
  surface_derivs2(d, point, net, 0);
  out = d[1][1];
}

void SplineTable::surface_point3(DPoint3& out, DPoint2& point, const DPoint3Vector2& net) {
  DPoint3Vector2 d;
  surface_derivs3(d, point, net, 0);
  out = d[1][1];
}

void SplineTable::weighted_surface_sums(DPoint2& out, DPoint2& point, const DPoint2Vector2& net) {
  DPoint2Vector2 d;
  weighted_surface_derivs(d, point, net, 0);
  // Adds to out and does not set it, so the caller must start from zero or from a sum to be
  // continued.
  out.x += d[1][1].x;
  out.y += d[1][1].y;
}

void SplineTable::weighted_surface_sums2(DPoint3& out, DPoint2& point, const DPoint3Vector2& net) {
  DPoint3Vector2 d;
  weighted_surface_derivs2(d, point, net, 0);
  out.x += d[1][1].x;
  out.y += d[1][1].y;
  out.z += d[1][1].z;
}

void SplineTable::weighted_surface_sums3(DPoint4& out, DPoint2& point, const DPoint4Vector2& net) {
  DPoint4Vector2 d;
  weighted_surface_derivs3(d, point, net, 0);
  out.x += d[1][1].x;
  out.y += d[1][1].y;
  out.z += d[1][1].z;
  out.w += d[1][1].w;
}

void SplineTable::weighted_surface_derivs(DPoint2Vector2& out, DPoint2& point, const DPoint2Vector2& net, int k) {
  DPoint2Vector2 homogeneous;
  // Sized from the first row; the loop then corrects any row whose length differs.
  homogeneous.resize_each(net.len, net.len > 0 ? net[1].len : 0);
  for (int32_t a = 1; a <= net.len; a++) {
    if (homogeneous[a].len != net[a].len) homogeneous[a].resize(net[a].len, -1);
    // y is the weight: a control point {3, 2} becomes {6, 2}. The derivatives in out are therefore
    // those of numerator and weight, still to be divided.
    for (int32_t b = 1; b <= net[a].len; b++) homogeneous[a][b] = DPoint2{net[a][b].x * net[a][b].y, net[a][b].y};
  }
  surface_derivs2(out, point, homogeneous, k);
}

void SplineTable::weighted_surface_derivs2(DPoint3Vector2& out, DPoint2& point, const DPoint3Vector2& net, int k) {
  DPoint3Vector2 homogeneous;
  homogeneous.resize_each(net.len, net.len > 0 ? net[1].len : 0);
  for (int32_t a = 1; a <= net.len; a++) {
    if (homogeneous[a].len != net[a].len) homogeneous[a].resize(net[a].len, -1);
    for (int32_t b = 1; b <= net[a].len; b++) {
      const DPoint3& p = net[a][b];
      homogeneous[a][b] = DPoint3{p.x * p.z, p.y * p.z, p.z};
    }
  }
  surface_derivs3(out, point, homogeneous, k);
}

void SplineTable::weighted_surface_derivs3(DPoint4Vector2& out, DPoint2& point, const DPoint4Vector2& net, int k) {
  int32_t sx, sy;
  double bx[4][4], by[4][4];
  k = std::max(0, std::min(k, 3));
  locate_own(point, k, sx, sy, bx, by);
  net_derivatives(out, net, sx, sy, xcurve.degree, ycurve.degree, bx, by, k, DPoint4{0, 0, 0, 0},
                  [](auto& sum, double w, const auto& p) { sum.x += w * p.w * p.x;
                    sum.y += w * p.w * p.y;
                    sum.z += w * p.w * p.z;
                    sum.w += w * p.w; });
}

double SplineTable::rational_surface_value(DPoint2& point, const DPoint2Vector2& net) {
  DPoint2 sums{0, 0};
  weighted_surface_sums(sums, point, net);
  return sums.x / (sums.y != 0.0 ? sums.y : 1.0);
}

void SplineTable::rational_point2(DPoint2& out, DPoint2& point, const DPoint3Vector2& net) {
  DPoint3 sums{0, 0, 0};
  weighted_surface_sums2(sums, point, net);
  const double w = sums.z != 0.0 ? sums.z : 1.0;
  out = DPoint2{sums.x / w, sums.y / w};
}

void SplineTable::rational_point3(DPoint3& out, DPoint2& point, const DPoint4Vector2& net) {
  DPoint4 sums{0, 0, 0, 0};
  weighted_surface_sums3(sums, point, net);
  const double w = sums.w != 0.0 ? sums.w : 1.0;
  out = DPoint3{sums.x / w, sums.y / w, sums.z / w};
}

void SplineTable::rational_surface_derivs(DMatrix& out, DPoint2& point, const DPoint2Vector2& net) {
  DPoint2Vector2 d;
  // Order 2 is what quotient_derivs needs. It makes d 3 x 3, matching the fixed arrays below.
  weighted_surface_derivs(d, point, net, 2);
  const int kk = d.len - 1;
  double a[3][3] = {}, w[3][3] = {}, s[3][3] = {};
  for (int i = 0; i <= kk; i++)
    for (int j = 0; j <= kk; j++) {
      a[i][j] = d[i + 1][j + 1].x;
      w[i][j] = d[i + 1][j + 1].y;
    }
  quotient_derivs(s, a, w);
  out.Resize(3, 3, 0);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) out(i + 1, j + 1) = s[i][j];
}

void SplineTable::rational_derivs2(DPoint2Vector2& out, DPoint2& point, const DPoint3Vector2& net) {
  DPoint3Vector2 d;
  weighted_surface_derivs2(d, point, net, 2);
  const int kk = d.len - 1;
  double ax[3][3] = {}, ay[3][3] = {}, w[3][3] = {}, sx[3][3] = {}, sy[3][3] = {};
  for (int i = 0; i <= kk; i++)
    for (int j = 0; j <= kk; j++) {
      ax[i][j] = d[i + 1][j + 1].x;
      ay[i][j] = d[i + 1][j + 1].y;
      w[i][j] = d[i + 1][j + 1].z;
    }
  // Both coordinates share one weight function, so its derivative sums serve each quotient.
  quotient_derivs(sx, ax, w);
  quotient_derivs(sy, ay, w);
  out.resize_each(3, 3);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) out[i + 1][j + 1] = DPoint2{sx[i][j], sy[i][j]};
}

void SplineTable::rational_derivs3(DPoint3Vector2& out, DPoint2& point, const DPoint4Vector2& net) {
  DPoint4Vector2 d;
  weighted_surface_derivs3(d, point, net, 2);
  const int kk = d.len - 1;
  double ax[3][3] = {}, ay[3][3] = {}, az[3][3] = {}, w[3][3] = {}, sx[3][3] = {}, sy[3][3] = {}, sz[3][3] = {};
  for (int i = 0; i <= kk; i++)
    for (int j = 0; j <= kk; j++) {
      ax[i][j] = d[i + 1][j + 1].x;
      ay[i][j] = d[i + 1][j + 1].y;
      az[i][j] = d[i + 1][j + 1].z;
      w[i][j] = d[i + 1][j + 1].w;
    }
  quotient_derivs(sx, ax, w);
  quotient_derivs(sy, ay, w);
  quotient_derivs(sz, az, w);
  // Entries whose orders add up to more than 2 are present but hold 0.
  out.resize_each(3, 3);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) out[i + 1][j + 1] = DPoint3{sx[i][j], sy[i][j], sz[i][j]};
}

// ---- one-axis fits of point curves ----

void SplineTable::fit_points2(SplineTable& spline, const DVector& sites, const DPoint2Vector& points) {
  if (sites.len < 2 || points.len < sites.len) fit_failed("a curve needs at least two sites with points");
  // One column per coordinate, so a single set of knots serves both and eval_1d can return a whole
  // point.
  DMatrix data(sites.len, 2);
  for (int32_t i = 1; i <= sites.len; i++) {
    data(i, 1) = points[i].x;
    data(i, 2) = points[i].y;
  }
  spline.curve.fit_natural_cubic(spline.coefficients, sites, data, 3, false);
}

void SplineTable::fit_points3(SplineTable& spline, const DVector& sites, const DPoint3Vector& points) {
  if (sites.len < 2 || points.len < sites.len) fit_failed("a curve needs at least two sites with points");
  DMatrix data(sites.len, 3);
  for (int32_t i = 1; i <= sites.len; i++) {
    data(i, 1) = points[i].x;
    data(i, 2) = points[i].y;
    data(i, 3) = points[i].z;
  }
  spline.curve.fit_natural_cubic(spline.coefficients, sites, data, 3, false);
}

void SplineTable::fit_chord2(SplineTable& spline, const DPoint2Vector& points) {
  DVector sites(points.len);
  // Guards the empty list; with no points or one, fit_points2 then rejects the curve.
  if (points.len > 0) sites[1] = 0.0;
  for (int32_t i = 2; i <= points.len; i++)
    sites[i] = sites[i - 1] + std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
  fit_points2(spline, sites, points);
}

void SplineTable::fit_chord3(SplineTable& spline, const DPoint3Vector& points) {
  DVector sites(points.len);
  if (points.len > 0) sites[1] = 0.0;
  for (int32_t i = 2; i <= points.len; i++) {
    const double dx = points[i].x - points[i - 1].x, dy = points[i].y - points[i - 1].y,
                 dz = points[i].z - points[i - 1].z;
    sites[i] = sites[i - 1] + std::sqrt(dx * dx + dy * dy + dz * dz);
  }
  fit_points3(spline, sites, points);
}
