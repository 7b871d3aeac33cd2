// DBounds: the extent of a point set as a box with its per-axis ranges,
// centre and largest range. Start with init (an empty box), extend with
// points, rectangles or other bounds; every extension that moves a limit
// brings range, reference and max_range up to date. A plain value.
#pragma once

#include <cstdio>

#include "containers/points.h"
#include "numerics/rect.h"

struct DBounds {
  DRect3 box = {1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
  DPoint3 range = {0, 0, 0};      // extent per axis
  DPoint3 reference = {0, 0, 0};  // centre of the box
  double max_range = 0;           // largest extent

  // Empty box; range, reference and max_range zero.
  void init();
  void copy(const DBounds& other) { *this = other; }
  // Ranges, largest range and centre from the box; an extent of exactly 0
  // becomes 0.001 * max_range, so a flat box keeps a thickness.
  void update();
  void extend_xy(double x, double y);
  void extend_rect2(const DRect2& r);
  void extend_xyz(double x, double y, double z);
  void extend_point(const DPoint3& p);
  void extend_bounds(const DBounds& other);
  // " %s BOUNDS\n", the box as "BOX", "RANGE", "MAX=%g\n" and "REF".
  void print(FILE* file, const char* name) const;
};
