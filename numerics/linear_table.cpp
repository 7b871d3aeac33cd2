/*
 * Interpolates tabulated data on grids of one to three axes, and also finds slopes, curvatures and
 * local spacing and inserts new nodes. An evaluation first turns a coordinate into a cell number
 * with lookup, which records cell and coordinate in a Lookup; along, slope, curvature_along and
 * the two-dimensional helpers then work from those cells. The overloads without a Lookup copy the
 * table's own state out, run the const overload on it and copy it back. Node insertion stays apart
 * from that state: it finds cells with plain_cell and so leaves hints and range flags alone.
 * Indices into axes and values start at 1.
 */
#include "numerics/linear_table.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

#include "base/log.h"
#include "base/rt_exception.h"

namespace {

// Supplies the table name for the range messages in lookup, chosen by the scalar type because both
// instantiations share that code.
template <class Real>
const char* class_name() {
  return std::is_same_v<Real, double> ? "DLinearTable" : "SLinearTable";
}

// Treats each cell's width as a sample at the cell's centre and interpolates between neighbouring
// centres, so the spacing varies continuously along the axis instead of jumping at nodes. For axis
// 0, 1, 3 the widths 1 and 2 sit at 0.5 and 2; v = 1.25 in cell 2 gives (0.75 * 2 + 0.75 * 1) /
// 1.5 = 1.5.
template <class Real, class Vec>
Real spacing_of(const Vec& axis, int32_t cell, Real v) {
  const int32_t n = axis.len;
  // A single node has no cell, and w(1) would read past the end of the axis.
  if (n < 2) return Real(0);
  auto w = [&](int32_t m) { return axis[m + 1] - axis[m]; };
  auto c = [&](int32_t m) { return (axis[m + 1] + axis[m]) / Real(2); };
  if (cell <= 0) return w(1);
  if (cell >= n) return w(n - 1);
  const int32_t m = cell;
  // Below its own centre a cell blends with the cell before it, above with the one after. The
  // first and last half cells have no such neighbour and keep the end width.
  if (v < c(m)) return m == 1 ? w(1) : linear_between(v, c(m - 1), w(m - 1), c(m), w(m));
  return m == n - 1 ? w(n - 1) : linear_between(v, c(m), w(m), c(m + 1), w(m + 1));
}

// The cell of v for inserting nodes: no hint, no range report.
template <class Real, class Vec>
int32_t plain_cell(const Vec& axis, Real v) {
  const int32_t n = axis.len;
  // The length test must come first, as an empty axis has no element 1 to compare with.
  if (n < 1 || v < axis[1]) return 0;
  // The first cell whose upper node reaches v wins, so a point on an inner node belongs to the
  // cell below it: with axis 0, 1, 1, 2, v = 1 gives cell 1.
  for (int32_t i = 1; i < n; i++)
    if (v <= axis[i + 1]) return i;
  return n;
}

// Where v goes in a non-empty axis for a node insert: 0 when v lies within
// tolerance (a share of the axis span) of a neighbouring node, otherwise
// the index of the first node not below v; the cell of v to cell.
template <class Real, class Vec>
int32_t insert_slot(const Vec& axis, Real v, double tolerance, int32_t& cell) {
  const int32_t n = axis.len;
  // The tolerance scales with the current span, so it grows when an earlier insert has extended
  // the axis at either end.
  const double tol = tolerance * double(axis[n] - axis[1]);
  cell = plain_cell<Real>(axis, v);
  // Clamping makes both neighbours real nodes: below the axis both become node 1, above it both
  // become node n.
  const int32_t below = std::max(cell, int32_t(1)), above = std::min(cell + 1, n);
  // The comparison includes equality, so an exact duplicate is rejected even at tolerance 0.
  if (std::abs(double(v - axis[below])) <= tol || std::abs(double(v - axis[above])) <= tol) return 0;
  // With axis 0, 1, 3, v = 2 and tolerance 0.01, the limit is 0.03, both neighbours are 1 away,
  // cell is 2 and the slot is 3. A v above the last node gives n + 1, an append.
  int32_t at = 1;
  while (at <= n && axis[at] < v) at++;
  return at;
}

}  // namespace

double axis_spacing(const DVector& axis, int32_t cell, double v) { return spacing_of<double>(axis, cell, v); }
float axis_spacing(const SVector& axis, int32_t cell, float v) { return spacing_of<float>(axis, cell, v); }

// Weights each end value by the distance to the other end: v = 1 between (0, 10) and (4, 20) gives
// (1 * 20 + 3 * 10) / 4 = 12.5. Nothing clamps v, so callers settle the outside cells before they
// call.
double linear_between(double v, double x1, double f1, double x2, double f2) {
  if (x2 == x1) return f1;
  return ((v - x1) * f2 + (x2 - v) * f1) / (x2 - x1);
}
float linear_between(float v, float x1, float f1, float x2, float f2) {
  if (x2 == x1) return f1;
  return ((v - x1) * f2 + (x2 - v) * f1) / (x2 - x1);
}

// Must list the same fields as set_own_state. A field missing from either one would not survive
// the round trip through with_own_state.
template <class Real, class Vec, class Vec2, class Vec3>
typename LinearTable<Real, Vec, Vec2, Vec3>::Lookup LinearTable<Real, Vec, Vec2, Vec3>::own_state() const {
  Lookup s;
  s.cell_x = cell_x;
  s.cell_y = cell_y;
  s.cell_z = cell_z;
  s.hint_x = hint_x;
  s.hint_y = hint_y;
  s.hint_z = hint_z;
  s.at_x = at_x;
  s.at_y = at_y;
  s.at_z = at_z;
  s.range_flags = range_flags;
  s.out_x = out_x;
  s.out_y = out_y;
  s.out_z = out_z;
  return s;
}

template <class Real, class Vec, class Vec2, class Vec3>
void LinearTable<Real, Vec, Vec2, Vec3>::set_own_state(const Lookup& s) {
  cell_x = s.cell_x;
  cell_y = s.cell_y;
  cell_z = s.cell_z;
  hint_x = s.hint_x;
  hint_y = s.hint_y;
  hint_z = s.hint_z;
  at_x = s.at_x;
  at_y = s.at_y;
  at_z = s.at_z;
  range_flags = s.range_flags;
  out_x = s.out_x;
  out_y = s.out_y;
  out_z = s.out_z;
}

// The cell of v along an axis (which: 0 x, 1 y, 2 z) from the hint, with
// the out-of-range report; records the cell and the coordinate.
template <class Real, class Vec, class Vec2, class Vec3>
int32_t LinearTable<Real, Vec, Vec2, Vec3>::lookup(const Vec& x, Real v, int32_t hint, int which,
                                                   Lookup& state) const {
  const int32_t n = x.len;
  int32_t cell;
  // With fewer than two nodes there is no cell width to judge distance by, so the range check is
  // left out. An empty axis gives cell 0 and a single node gives 0 below it, otherwise 1.
  if (n < 2) {
    cell = (n < 1 || v < x[1]) ? 0 : n;
  } else {
    // The walk starts at the hint, so nearby successive points cost few steps; a hint of 0 starts
    // it at the first cell.
    int32_t i = 1;
    if (hint > 0) {
      // A hint may be n after a point above the axis. Capping it at n - 1 keeps x[i + 1] a valid
      // node in the steps that follow.
      i = std::min(hint, n - 1);
      while (x[i] > v && i > 1) i--;
    }
    // Both comparisons are strict, so a point exactly on the first or last node counts as inside
    // and has a real cell between 1 and n - 1.
    if (v < x[1]) {
      cell = 0;
    } else if (v > x[n]) {
      cell = n;
    } else {
      while (i < n - 1 && v > x[i + 1]) i++;
      // A point on a repeated site belongs to the cell below it, whatever
      // the hint: the cell ending there (nonzero width), or the zero-width
      // cell itself when the first site repeats.
      while (i > 1 && v == x[i] && (x[i - 1] == x[i] || x[i + 1] == x[i])) i--;
      // On a node that does not repeat, the walk's cell stands: with axis 0, 1, 2, v = 1 gives
      // cell 1 from hint 0 but cell 2 from hint 2. The interpolated value is the same in both; the
      // slope is that of the chosen cell.
      cell = i;
    }
    bool out = false;
    if (cell == 0) {
      // The margin is half the width of the end cell. With first nodes 0 and 1, v = -0.4 passes
      // silently while v = -0.6 is logged and flagged.
      const Real half = (x[2] - x[1]) / Real(2);
      if (x[1] - v > half) {
        write_log("%s FAILED: Reference=%g Bottom=%g gap=%g buffer=%g\n", class_name<Real>(), double(v),
                  double(x[1]), double(x[1] - v), double(half));
        out = true;
      }
    } else if (cell == n) {
      const Real half = (x[n] - x[n - 1]) / Real(2);
      if (v - x[n] > half) {
        write_log("%s FAILED: Reference=%g Top=%g buffer=%g\n", class_name<Real>(), double(v), double(x[n]),
                  double(half));
        out = true;
      }
    }
    if (out) {
      // Bits accumulate over lookups until they are cleared, while out_x, out_y and out_z keep
      // just the latest offending coordinate of their axis.
      state.range_flags |= 1 << which;
      (which == 0 ? state.out_x : which == 1 ? state.out_y : state.out_z) = v;
    }
  }
  (which == 0 ? state.cell_x : which == 1 ? state.cell_y : state.cell_z) = cell;
  (which == 0 ? state.at_x : which == 1 ? state.at_y : state.at_z) = v;
  return cell;
}

template <class Real, class Vec, class Vec2, class Vec3>
Real LinearTable<Real, Vec, Vec2, Vec3>::along(const Vec& f, const Vec& x, int32_t cell, Real v) const {
  const int32_t n = x.len;
  // Outside the axis the end value holds, so the formula below only sees cells that have a node on
  // both sides.
  if (cell <= 0) return f[1];
  if (cell >= n) return f[n];
  // A zero-width cell reads its lower entry; the division below would otherwise be by zero.
  if (x[cell + 1] == x[cell]) return f[cell];
  return (f[cell] * (x[cell + 1] - v) + (v - x[cell]) * f[cell + 1]) / (x[cell + 1] - x[cell]);
}

template <class Real, class Vec, class Vec2, class Vec3>
Real LinearTable<Real, Vec, Vec2, Vec3>::slope(const Vec& f, const Vec& x, int32_t cell) const {
  const int32_t n = x.len;
  // Zero outside the axis matches the constant continuation in along.
  if (cell <= 0 || cell >= n || x[cell + 1] == x[cell]) return Real(0);
  return (f[cell + 1] - f[cell]) / (x[cell + 1] - x[cell]);
}

namespace {

// Twice the change of slope across node m, divided by the distance between its neighbours; m must
// lie in 2..n - 1. For x = 0, 1, 3 and f = 0, 1, 9 the slopes are 1 and 4, giving 2 * 3 / 3 = 2,
// the exact second derivative of x squared.
template <class Real, class Vec>
Real node_curvature(const Vec& f, const Vec& x, int32_t m) {
  // No second difference across a jump.
  if (x[m + 1] == x[m] || x[m] == x[m - 1]) return Real(0);
  return Real(2) *
         ((f[m + 1] - f[m]) / (x[m + 1] - x[m]) - (f[m] - f[m - 1]) / (x[m] - x[m - 1])) /
         (x[m + 1] - x[m - 1]);
}

}  // namespace

template <class Real, class Vec, class Vec2, class Vec3>
Real LinearTable<Real, Vec, Vec2, Vec3>::curvature_along(const Vec& f, const Vec& x, int32_t cell, Real v) const {
  const int32_t n = x.len;
  if (n < 3 || cell <= 0 || cell >= n) return Real(0);
  // An end cell has only one inner node, so that node's curvature holds over the whole cell. With
  // three nodes, both cells use node 2.
  if (cell == 1) return node_curvature<Real>(f, x, 2);
  if (cell == n - 1) return node_curvature<Real>(f, x, n - 1);
  // Node cell lies on the jump, so node_curvature returns 0 here; leaving early also avoids
  // dividing by the zero width below.
  if (x[cell + 1] == x[cell]) return node_curvature<Real>(f, x, cell);
  const Real s = (v - x[cell]) / (x[cell + 1] - x[cell]);
  return node_curvature<Real>(f, x, cell) * (Real(1) - s) + node_curvature<Real>(f, x, cell + 1) * s;
}

// The flag-clear 2-D value of a set of rows at cells (cx, cy).
template <class Real, class Vec, class Vec2, class Vec3>
Real LinearTable<Real, Vec, Vec2, Vec3>::bilinear(const Vec2& rows, Real x, Real y, Lookup&, int32_t& cx,
                                                  int32_t& cy) const {
  const int32_t ny = y_axis.len;
  // Beyond either end of y the edge row alone decides, which makes the value constant in y there.
  if (cy <= 0) return along(rows[1], x_axis, cx, x);
  if (cy >= ny) return along(rows[ny], x_axis, cx, x);
  const Real f1 = along(rows[cy], x_axis, cx, x);
  const Real f2 = along(rows[cy + 1], x_axis, cx, x);
  return linear_between(y, y_axis[cy], f1, y_axis[cy + 1], f2);
}

namespace {

// Corner values and local coordinates of a cell split by its diagonals.
template <class Real>
struct SplitCell {
  // The corner digits give the x side, then the y side: f10 is right and bottom. e is the centre
  // value, s and t are the fractions across the cell in x and y, and dx and dy are its widths,
  // filled in only by derivative.
  Real f00, f10, f01, f11, e, s, t, dx, dy;
  // 0 bottom, 1 right, 2 top, 3 left
  int triangle() const {
    // The two diagonals s = t and s + t = 1 cut the cell in four. s = 0.5, t = 0.1 is below both
    // and gives 0; s = 0.9, t = 0.5 is past the second and gives 1. The centre itself goes to 0.
    if (s >= t) return t <= Real(1) - s ? 0 : 1;
    return t >= Real(1) - s ? 2 : 3;
  }
};

}  // namespace

template <class Real, class Vec, class Vec2, class Vec3>
Real LinearTable<Real, Vec, Vec2, Vec3>::split_value(Real x, Real y, Lookup& state) const {
  const int32_t ny = y_axis.len, nx = x_axis.len;
  const int32_t cy = lookup(y_axis, y, state.hint_y, 1, state);
  const int32_t cx = lookup(x_axis, x, state.hint_x, 0, state);
  if (cy <= 0) return along(values2[1], x_axis, cx, x);
  if (cy >= ny) return along(values2[ny], x_axis, cx, x);
  // Beside the grid in x there is no cell to split, so the edge column is interpolated in y alone.
  if (cx <= 0 || cx >= nx) {
    const int32_t col = cx <= 0 ? 1 : nx;
    return linear_between(y, y_axis[cy], values2[cy][col], y_axis[cy + 1], values2[cy + 1][col]);
  }
  const Real half = Real(0.5);
  SplitCell<Real> c;
  c.f00 = values2[cy][cx];
  c.f10 = values2[cy][cx + 1];
  c.f01 = values2[cy + 1][cx];
  c.f11 = values2[cy + 1][cx + 1];
  // The mean of the corners becomes a fifth node at the cell centre, shared by all four triangles,
  // so the surface is continuous across the diagonals.
  c.e = (c.f00 + c.f10 + c.f01 + c.f11) / Real(4);
  // A zero-width cell is read at its lower side.
  const Real wx = x_axis[cx + 1] - x_axis[cx], wy = y_axis[cy + 1] - y_axis[cy];
  c.s = wx == Real(0) ? Real(0) : (x - x_axis[cx]) / wx;
  c.t = wy == Real(0) ? Real(0) : (y - y_axis[cy]) / wy;
  // Coordinates are now measured from the centre, where each plane below takes the value e.
  const Real e = c.e, s = c.s - half, t = c.t - half;
  // Each case is the plane through the centre and the two corners of its side. With f11 = 4 and
  // the other corners 0, e is 1; at s = 0.5, t = 0.25 case 0 gives 1 + 0 + 2 * (-0.25) = 0.5.
  switch (c.triangle()) {
    case 0:
      return e + (c.f10 - c.f00) * s + (Real(2) * e - c.f10 - c.f00) * t;
    case 1:
      return e + (c.f11 + c.f10 - Real(2) * e) * s + (c.f11 - c.f10) * t;
    case 2:
      return e + (c.f11 - c.f01) * s + (c.f01 + c.f11 - Real(2) * e) * t;
    default:
      return e + (Real(2) * e - c.f00 - c.f01) * s + (c.f01 - c.f00) * t;
  }
}

template <class Real, class Vec, class Vec2, class Vec3>
Real LinearTable<Real, Vec, Vec2, Vec3>::eval(Real x, Real y, Real z) {
  // The cast to const selects the overload that takes a Lookup, which cannot alter the table; the
  // state is written back once it returns.
  return with_own_state([&](Lookup& s) { return static_cast<const LinearTable&>(*this).eval(x, y, z, s); });
}

template <class Real, class Vec, class Vec2, class Vec3>
Real LinearTable<Real, Vec, Vec2, Vec3>::eval(Real x, Real y, Real z, Lookup& state) const {
  // Turns cell 0 into hint 1. cell_size also reads the hints as cells, and there both numbers give
  // the width of the first cell for a point below the axis.
  auto raised = [](int32_t c) { return c <= 0 ? 1 : c; };
  switch (dimension) {
    case 1: {
      const int32_t cx = lookup(x_axis, x, state.hint_x, 0, state);
      state.hint_x = raised(cx);
      return along(values1, x_axis, cx, x);
    }
    case 2: {
      if (split_cells) {
        const Real v = split_value(x, y, state);
        // split_value does its own lookups, so the cells come back through state rather than
        // through local variables.
        state.hint_x = raised(state.cell_x);
        state.hint_y = raised(state.cell_y);
        return v;
      }
      int32_t cy = lookup(y_axis, y, state.hint_y, 1, state);
      int32_t cx = lookup(x_axis, x, state.hint_x, 0, state);
      const Real v = bilinear(values2, x, y, state, cx, cy);
      state.hint_x = raised(cx);
      state.hint_y = raised(cy);
      return v;
    }
    case 3: {
      const int32_t nz = z_axis.len;
      const int32_t cz = lookup(z_axis, z, state.hint_z, 2, state);
      int32_t cy = lookup(y_axis, y, state.hint_y, 1, state);
      int32_t cx = lookup(x_axis, x, state.hint_x, 0, state);
      Real v;
      // Below or above the z axis the end layer is used alone; in between, two bilinear values
      // from the same x and y cells are blended in z.
      if (cz <= 0)
        v = bilinear(values3[1], x, y, state, cx, cy);
      else if (cz >= nz)
        v = bilinear(values3[nz], x, y, state, cx, cy);
      else
        v = linear_between(z, z_axis[cz], bilinear(values3[cz], x, y, state, cx, cy), z_axis[cz + 1],
                           bilinear(values3[cz + 1], x, y, state, cx, cy));
      state.hint_x = raised(cx);
      state.hint_y = raised(cy);
      state.hint_z = raised(cz);
      return v;
    }
    default:
      if (dimension < 1) return Real(0);
      UNCLE("Illegal Dimensionality");
  }
}

template <class Real, class Vec, class Vec2, class Vec3>
Real LinearTable<Real, Vec, Vec2, Vec3>::bilinear_derivative(const Vec2& rows, Real x, Real y, int axis,
                                                             Lookup& state) const {
  const int32_t ny = y_axis.len;
  // Relies on the caller having just run the x and y lookups on this state; it does no search of
  // its own.
  const int32_t cy = state.cell_y, cx = state.cell_x;
  if (axis == 1) {
    if (cy <= 0) return slope(rows[1], x_axis, cx);
    if (cy >= ny) return slope(rows[ny], x_axis, cx);
    // The value is linear in y between rows, so its x slope is the same blend of the two row
    // slopes.
    return linear_between(y, y_axis[cy], slope(rows[cy], x_axis, cx), y_axis[cy + 1], slope(rows[cy + 1], x_axis, cx));
  }
  if (cy <= 0 || cy >= ny || y_axis[cy + 1] == y_axis[cy]) return Real(0);
  // Both rows are read at the same x, and their difference over the row distance is the slope in
  // y.
  return (along(rows[cy + 1], x_axis, cx, x) - along(rows[cy], x_axis, cx, x)) / (y_axis[cy + 1] - y_axis[cy]);
}

template <class Real, class Vec, class Vec2, class Vec3>
Real LinearTable<Real, Vec, Vec2, Vec3>::derivative(Real x, Real y, Real z, int axis) {
  return with_own_state([&](Lookup& s) { return static_cast<const LinearTable&>(*this).derivative(x, y, z, axis, s); });
}

template <class Real, class Vec, class Vec2, class Vec3>
Real LinearTable<Real, Vec, Vec2, Vec3>::derivative(Real x, Real y, Real z, int axis, Lookup& state) const {
  switch (dimension) {
    case 1: {
      if (axis != 1) UNCLE("WRONG DERIVATIVE");
      const int32_t cx = lookup(x_axis, x, state.hint_x, 0, state);
      // Unlike eval, the raw cell is stored, so a point below the axis leaves hint 0; the next
      // lookup then starts at the first cell.
      state.hint_x = cx;
      return slope(values1, x_axis, cx);
    }
    case 2: {
      if (axis < 1 || axis > 2) UNCLE("WRONG DERIVATIVE");
      const int32_t cy = lookup(y_axis, y, state.hint_y, 1, state);
      const int32_t cx = lookup(x_axis, x, state.hint_x, 0, state);
      state.hint_x = cx;
      state.hint_y = cy;
      if (!split_cells) return bilinear_derivative(values2, x, y, axis, state);
      const int32_t ny = y_axis.len, nx = x_axis.len;
      // Beyond the y ends the surface is the edge row held constant, so only the x slope can
      // differ from zero.
      if (cy <= 0 || cy >= ny) return axis == 1 ? slope(values2[cy <= 0 ? 1 : ny], x_axis, cx) : Real(0);
      if (cx <= 0 || cx >= nx) return Real(0);
      SplitCell<Real> c;
      c.f00 = values2[cy][cx];
      c.f10 = values2[cy][cx + 1];
      c.f01 = values2[cy + 1][cx];
      c.f11 = values2[cy + 1][cx + 1];
      c.e = (c.f00 + c.f10 + c.f01 + c.f11) / Real(4);
      c.dx = x_axis[cx + 1] - x_axis[cx];
      c.dy = y_axis[cy + 1] - y_axis[cy];
      // No slope across a zero-width cell (a jump).
      if (c.dx == Real(0) || c.dy == Real(0)) return Real(0);
      c.s = (x - x_axis[cx]) / c.dx;
      c.t = (y - y_axis[cy]) / c.dy;
      const Real e2 = Real(2) * c.e;
      // Each triangle is a plane, so its gradient is constant: these are the s and t coefficients
      // of split_value divided by the cell widths. The two switches must change together.
      switch (c.triangle()) {
        case 0:
          return axis == 1 ? (c.f10 - c.f00) / c.dx : (e2 - c.f00 - c.f10) / c.dy;
        case 1:
          return axis == 1 ? (c.f10 + c.f11 - e2) / c.dx : (c.f11 - c.f10) / c.dy;
        case 2:
          return axis == 1 ? (c.f11 - c.f01) / c.dx : (c.f01 + c.f11 - e2) / c.dy;
        default:
          return axis == 1 ? (e2 - c.f01 - c.f00) / c.dx : (c.f01 - c.f00) / c.dy;
      }
    }
    case 3: {
      if (axis < 1 || axis > 3) UNCLE("WRONG DERIVATIVE");
      const int32_t nz = z_axis.len;
      const int32_t cz = lookup(z_axis, z, state.hint_z, 2, state);
      int32_t cy = lookup(y_axis, y, state.hint_y, 1, state);
      int32_t cx = lookup(x_axis, x, state.hint_x, 0, state);
      state.hint_x = cx;
      state.hint_y = cy;
      state.hint_z = cz;
      if (axis == 3) {
        // The value is constant in z outside the axis, and a repeated z site has no width to
        // divide by.
        if (cz <= 0 || cz >= nz || z_axis[cz + 1] == z_axis[cz]) return Real(0);
        return (bilinear(values3[cz + 1], x, y, state, cx, cy) - bilinear(values3[cz], x, y, state, cx, cy)) /
               (z_axis[cz + 1] - z_axis[cz]);
      }
      if (cz <= 0) return bilinear_derivative(values3[1], x, y, axis, state);
      if (cz >= nz) return bilinear_derivative(values3[nz], x, y, axis, state);
      return linear_between(z, z_axis[cz], bilinear_derivative(values3[cz], x, y, axis, state), z_axis[cz + 1],
                            bilinear_derivative(values3[cz + 1], x, y, axis, state));
    }
    default:
      if (dimension < 1) return Real(0);
      UNCLE("Illegal Dimensionality");
  }
}

template <class Real, class Vec, class Vec2, class Vec3>
Real LinearTable<Real, Vec, Vec2, Vec3>::second_derivative(Real x, Real y, Real z, int axis) {
  return with_own_state([&](Lookup& s) { return static_cast<const LinearTable&>(*this).second_derivative(x, y, z, axis, s); });
}

template <class Real, class Vec, class Vec2, class Vec3>
Real LinearTable<Real, Vec, Vec2, Vec3>::second_derivative(Real x, Real y, Real, int axis, Lookup& state) const {
  switch (dimension) {
    case 1: {
      if (axis != 1) UNCLE("WRONG DERIVATIVE");
      const int32_t cx = lookup(x_axis, x, state.hint_x, 0, state);
      state.hint_x = cx;
      return curvature_along(values1, x_axis, cx, x);
    }
    case 2: {
      if (axis < 1 || axis > 2) UNCLE("WRONG DERIVATIVE");
      const int32_t ny = y_axis.len;
      const int32_t cy = lookup(y_axis, y, state.hint_y, 1, state);
      const int32_t cx = lookup(x_axis, x, state.hint_x, 0, state);
      state.hint_x = cx;
      state.hint_y = cy;
      if (axis == 1) {
        if (cy <= 0) return curvature_along(values2[1], x_axis, cx, x);
        if (cy >= ny) return curvature_along(values2[ny], x_axis, cx, x);
        // Curvature in x is found row by row, then blended in y just as the values are.
        return linear_between(y, y_axis[cy], curvature_along(values2[cy], x_axis, cx, x), y_axis[cy + 1],
                              curvature_along(values2[cy + 1], x_axis, cx, x));
      }
      if (cy <= 0 || cy >= ny || ny < 3) return Real(0);
      // The rows around the cell, interpolated at x: g[m - cy + 1] for
      // m = cy - 1 .. cy + 2.
      Real g[4] = {0, 0, 0, 0};
      // For cy = 3, rows 2 to 5 fill g[0] to g[3]. For cy = 1 there is no row 0, so g[0] stays 0
      // and rows 1 to 3 fill the rest; the clamps keep m on existing rows.
      for (int32_t m = std::max(1, cy - 1); m <= std::min(ny, cy + 2); m++)
        g[m - cy + 1] = along(values2[m], x_axis, cx, x);
      const Vec& ya = y_axis;
      // Same formula as node_curvature, on the interpolated rows. Only m = cy and m = cy + 1 are
      // valid, since others would index outside g.
      auto curv = [&](int32_t m) {
        const Real fm = g[m - cy + 1], fp = g[m - cy + 2], fl = g[m - cy];
        if (ya[m + 1] == ya[m] || ya[m] == ya[m - 1]) return Real(0);
        return Real(2) * ((fp - fm) / (ya[m + 1] - ya[m]) - (fm - fl) / (ya[m] - ya[m - 1])) /
               (ya[m + 1] - ya[m - 1]);
      };
      // The order matters: the end cells are settled first because the blend at the bottom needs
      // an inner node at both ends of the cell.
      if (cy == 1) return curv(2);
      if (cy == ny - 1) return curv(ny - 1);
      if (ya[cy + 1] == ya[cy]) return curv(cy);
      const Real t = (y - ya[cy]) / (ya[cy + 1] - ya[cy]);
      return curv(cy) * (Real(1) - t) + curv(cy + 1) * t;
    }
    case 3:
      if (axis >= 1 && axis <= 3) UNCLE("3D Table Curvature not implemented");
      UNCLE("WRONG DERIVATIVE");
    default:
      if (dimension < 1) return Real(0);
      UNCLE("Illegal Dimensionality");
  }
}

template <class Real, class Vec, class Vec2, class Vec3>
Real LinearTable<Real, Vec, Vec2, Vec3>::cell_size() const {
  return cell_size(own_state());
}

template <class Real, class Vec, class Vec2, class Vec3>
Real LinearTable<Real, Vec, Vec2, Vec3>::cell_size(const Lookup& state) const {
  if (dimension < 1) return Real(0);
  auto spacing = [](const Vec& axis, int32_t hint, Real at) {
    return hint == 0 ? spacing_of<Real>(axis, 0, at) : spacing_of<Real>(axis, hint, at);
  };
  const Real sx = spacing(x_axis, state.hint_x, state.at_x);
  // The two-dimensional size is the mean of both spacings: 1 in x and 3 in y give 2.
  if (dimension == 2) return (sx + spacing(y_axis, state.hint_y, state.at_y)) / Real(2);
  return sx;
}

template <class Real, class Vec, class Vec2, class Vec3>
void LinearTable<Real, Vec, Vec2, Vec3>::assign(const LinearTable& other) {
  // Set first, because the tests below read it to decide what to copy. Axes and values that this
  // dimension does not use keep their old content, as do split_cells and the lookup state.
  dimension = other.dimension;
  x_axis.assign(other.x_axis);
  if (dimension >= 2) y_axis.assign(other.y_axis);
  if (dimension >= 3) z_axis.assign(other.z_axis);
  if (dimension == 1) values1.assign(other.values1);
  if (dimension == 2) values2.assign(other.values2);
  if (dimension == 3) values3.assign(other.values3);
}

template <class Real, class Vec, class Vec2, class Vec3>
void LinearTable<Real, Vec, Vec2, Vec3>::resize_values(int32_t nx, int32_t ny, int32_t nz) {
  switch (dimension) {
    case 1:
      values1.resize(nx, -1);
      break;
    case 2:
      // The outer container is sized before its rows, since row j must exist before it can be
      // resized. The axes are not touched here.
      values2.Resize(ny, 0);
      for (int32_t j = 1; j <= ny; j++) values2[j].resize(nx, -1);
      break;
    case 3:
      values3.Resize(nz, 0);
      for (int32_t k = 1; k <= nz; k++) {
        values3[k].Resize(ny, 0);
        for (int32_t j = 1; j <= ny; j++) values3[k][j].resize(nx, -1);
      }
      break;
    default:
      break;
  }
}

template <class Real, class Vec, class Vec2, class Vec3>
void LinearTable<Real, Vec, Vec2, Vec3>::insert_x(Real v, double tolerance) {
  const int32_t n = x_axis.len;
  if (n < 1) return;
  int32_t cell = 0;
  const int32_t at = insert_slot<Real>(x_axis, v, tolerance, cell);
  if (at == 0) return;
  if (dimension == 1) {
    // The new value is interpolated while the axis still has its old nodes, as cell refers to
    // those. This is why x_axis grows last.
    values1.insert_at(at, along(values1, x_axis, cell, v));
  } else {
    for (int32_t j = 1; j <= values2.len; j++) values2[j].insert_at(at, along(values2[j], x_axis, cell, v));
  }
  x_axis.insert_at(at, v);
}

template <class Real, class Vec, class Vec2, class Vec3>
void LinearTable<Real, Vec, Vec2, Vec3>::insert_y(Real v, double tolerance) {
  if (dimension != 2) TRAP("insert_y bad dimension");
  const int32_t n = y_axis.len;
  if (n < 1) return;
  int32_t cell = 0;
  const int32_t at = insert_slot<Real>(y_axis, v, tolerance, cell);
  if (at == 0) return;
  const int32_t nx = x_axis.len;
  // The new row is built in full from the two neighbouring rows before values2 changes; outside
  // the axis it is a copy of the edge row.
  Vec row(nx);
  for (int32_t i = 1; i <= nx; i++) {
    if (cell <= 0)
      row[i] = values2[1][i];
    else if (cell >= n)
      row[i] = values2[n][i];
    else
      row[i] = linear_between(v, y_axis[cell], values2[cell][i], y_axis[cell + 1], values2[cell + 1][i]);
  }
  values2.push(row);
  // The row is appended and then swapped down to its place: with three rows and at = 2, the new
  // row 4 trades with 3, then 2, leaving old rows 2 and 3 in order as 3 and 4.
  for (int32_t k = values2.len; k > at; k--) std::swap(values2[k], values2[k - 1]);
  y_axis.insert_at(at, v);
}

template <class Real, class Vec, class Vec2, class Vec3>
void LinearTable<Real, Vec, Vec2, Vec3>::merge(const LinearTable& other, double tolerance) {
  if (dimension == 3) TRAP("unimplemented Table Merge");
  // Nodes go in one at a time, and each test sees those already added, so a site repeated in the
  // other table enters at most once. If this table's axis is empty, nothing is inserted.
  for (int32_t i = 1; i <= other.x_axis.len; i++) insert_x(other.x_axis[i], tolerance);
  if (dimension == 2)
    for (int32_t j = 1; j <= other.y_axis.len; j++) insert_y(other.y_axis[j], tolerance);
}

template <class Real, class Vec, class Vec2, class Vec3>
void LinearTable<Real, Vec, Vec2, Vec3>::print(FILE* file, const char* title) const {
  // A null title prints as an empty line.
  std::fprintf(file, "%s\n", title ? title : "");
  const int wide = std::is_same_v<Real, double> ? 12 : 7;
  switch (dimension) {
    case 1:
      x_axis.print_table(file, "X", 10, 10);
      values1.print_table(file, "F1", 10, 10);
      break;
    case 2:
      x_axis.print_table(file, "X", 10, 10);
      y_axis.print_table(file, "Y", 10, 10);
      values2.print_table(file, "F2", wide, 10);
      break;
    case 3:
      x_axis.print_table(file, "X", 10, 10);
      y_axis.print_table(file, "Y", 10, 10);
      z_axis.print_table(file, "Z", 10, 10);
      values3.print_table(file, "F3", wide, 10);
      break;
    default:
      std::fprintf(file, "ILLEGAL TABLE DIMENSION %d\n", dimension);
  }
}

// The member templates are defined here and not in the header, so these two instantiations are
// what other source files link against; another scalar type needs its own line.
template class LinearTable<double, DVector, DVector2, DVector3>;
template class LinearTable<float, SVector, SVector2, SVector3>;
