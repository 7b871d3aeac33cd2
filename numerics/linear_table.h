// DLinearTable (and its single-precision twin SLinearTable): data on a
// rectilinear grid of one, two or three axes, evaluated by piecewise-linear
// interpolation, with first derivatives along any axis and node curvatures
// interpolated linearly in one and two dimensions.
//
// The owner sets `dimension`, fills the axes (increasing, at least two
// nodes; three for curvatures and cell sizes) and the values, then
// evaluates any number of times. A site may repeat (a jump): a point on it
// takes the value of the side below, that is of the first of its entries,
// and derivatives and curvatures across the zero-width cell are 0. Outside an axis the end data continue
// constantly; a lookup more than half a cell outside logs a line and sets the
// axis's bit in `range_flags` (the owner reads and clears them).
//
// Lookup state (hints, cells, last coordinates, range record) is written on
// every evaluation. The forms without a LinearTableLookup argument use the
// table's own state: one thread at a time. Threads that evaluate one table
// concurrently pass each their own LinearTableLookup; the table's data are
// then only read.
#pragma once

#include <cstdint>
#include <cstdio>

#include "containers/dvector.h"
#include "containers/nested_vectors.h"
#include "containers/svector.h"

// The state one sequence of lookups writes: cells found (0 below the first
// node, n above the last, else 1..n-1), where the next lookups start, the
// coordinates of the last evaluation, and the out-of-range record (bit 1 x,
// 2 y, 4 z, with the offending coordinates).
template <class Real>
struct LinearTableLookup {
  int32_t cell_x = 0, cell_y = 0, cell_z = 0;
  int32_t hint_x = 0, hint_y = 0, hint_z = 0;
  Real at_x = 0, at_y = 0, at_z = 0;
  int32_t range_flags = 0;
  Real out_x = 0, out_y = 0, out_z = 0;
};

template <class Real, class Vec, class Vec2, class Vec3>
class LinearTable {
 public:
  using Lookup = LinearTableLookup<Real>;

  int32_t cell_x = 0, cell_y = 0, cell_z = 0;
  int32_t dimension = 0;
  int32_t hint_x = 0, hint_y = 0, hint_z = 0;
  uint8_t split_cells = 0;
  Real at_x = 0, at_y = 0, at_z = 0;
  int32_t range_flags = 0;
  Real out_x = 0, out_y = 0, out_z = 0;
  Vec x_axis, y_axis, z_axis;
  Vec values1;
  Vec2 values2;  // values2[j][i] at (x_axis[i], y_axis[j])
  Vec3 values3;  // values3[k][j][i]

  LinearTable() = default;
  LinearTable(const LinearTable&) = delete;
  LinearTable& operator=(const LinearTable&) = delete;

  // Interpolated value at (x, y, z); 0 when dimension < 1, UNCLE "Illegal
  // Dimensionality" above 3.
  Real eval(Real x, Real y, Real z);
  Real eval(Real x, Real y, Real z, Lookup& state) const;
  // First partial derivative along axis 1 (x), 2 (y) or 3 (z).
  Real derivative(Real x, Real y, Real z, int axis);
  Real derivative(Real x, Real y, Real z, int axis, Lookup& state) const;
  // Second partial derivative along the axis (1-D and 2-D tables).
  Real second_derivative(Real x, Real y, Real z, int axis);
  Real second_derivative(Real x, Real y, Real z, int axis, Lookup& state) const;
  // Local grid spacing at the most recently evaluated point.
  Real cell_size() const;
  Real cell_size(const Lookup& state) const;

  // Copies dimension, the axes and the values that dimension uses.
  void assign(const LinearTable& other);
  // Value storage for the current dimension: rows of nx, ny rows, nz layers;
  // existing values kept.
  void resize_values(int32_t nx, int32_t ny, int32_t nz);
  // Inserts the other table's x (and, for 2-D, y) nodes into this table
  // without changing its function; nodes within tolerance times the axis
  // length of an existing node are skipped.
  void merge(const LinearTable& other, double tolerance);
  void print(FILE* file, const char* title) const;

  // The table's own lookup state, as a record (and back).
  Lookup own_state() const;
  void set_own_state(const Lookup& state);

 private:
  // Runs fn on a copy of the table's own lookup state and stores it back.
  template <class Fn>
  Real with_own_state(Fn&& fn) {
    Lookup s = own_state();
    const Real v = fn(s);
    set_own_state(s);
    return v;
  }
  int32_t lookup(const Vec& axis, Real v, int32_t hint, int which, Lookup& state) const;
  Real along(const Vec& f, const Vec& axis, int32_t cell, Real v) const;
  Real slope(const Vec& f, const Vec& axis, int32_t cell) const;
  Real curvature_along(const Vec& f, const Vec& axis, int32_t cell, Real v) const;
  Real bilinear(const Vec2& rows, Real x, Real y, Lookup& state, int32_t& cx, int32_t& cy) const;
  Real split_value(Real x, Real y, Lookup& state) const;
  Real bilinear_derivative(const Vec2& rows, Real x, Real y, int axis, Lookup& state) const;
  void insert_x(Real v, double tolerance);
  void insert_y(Real v, double tolerance);
};

class DLinearTable : public LinearTable<double, DVector, DVector2, DVector3> {};
class SLinearTable : public LinearTable<float, SVector, SVector2, SVector3> {};

// The local spacing of an axis at coordinate v in the given cell (the width
// of the first cell for a cell <= 0), as DLinearTable::cell_size uses it.
double axis_spacing(const DVector& axis, int32_t cell, double v);
float axis_spacing(const SVector& axis, int32_t cell, float v);
// ((v - x1) f2 + (x2 - v) f1) / (x2 - x1); f1 when x1 = x2 (a repeated site).
double linear_between(double v, double x1, double f1, double x2, double f2);
float linear_between(float v, float x1, float f1, float x2, float f2);
