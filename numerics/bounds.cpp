/*
 * Grows a box by points, with rectangles and other bounds entering as two opposite corners, and
 * reruns update only when a limit moved, so the derived figures stay in step with the box.
 */
#include "numerics/bounds.h"

#include <algorithm>

namespace {

// [lo, hi] widened to hold v; true when it moved.
bool widen(double& lo, double& hi, double v) {
  // The tests are independent because the first point in an empty box (1e300 to -1e300) must move
  // both limits; a NaN fails both and changes nothing.
  bool changed = false;
  if (v < lo) lo = v, changed = true;
  if (v > hi) hi = v, changed = true;
  return changed;
}

}  // namespace

void DBounds::init() {
  box.init_empty();
  range = {0, 0, 0};
  reference = {0, 0, 0};
  max_range = 0;
}

void DBounds::update() {
  range = {box.x1 - box.x0, box.y1 - box.y0, box.z1 - box.z0};
  // Taken before flat axes are thickened: a 10 by 4 by 0 box gets range.z = 0.01, while a single
  // point keeps all three ranges 0.
  max_range = std::max({range.x, range.y, range.z});
  const double thin = 0.001 * max_range;
  if (range.x == 0) range.x = thin;
  if (range.y == 0) range.y = thin;
  if (range.z == 0) range.z = thin;
  reference = {(box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2, (box.z0 + box.z1) / 2};
}

void DBounds::extend_xy(double x, double y) {
  bool changed = widen(box.x0, box.x1, x);
  // Not ||, which would skip this axis once x had moved.
  changed |= widen(box.y0, box.y1, y);
  if (changed) update();
}

void DBounds::extend_rect2(const DRect2& r) {
  extend_xy(r.x0, r.y0);
  extend_xy(r.x1, r.y1);
}

void DBounds::extend_xyz(double x, double y, double z) {
  bool changed = widen(box.x0, box.x1, x);
  changed |= widen(box.y0, box.y1, y);
  changed |= widen(box.z0, box.z1, z);
  if (changed) update();
}

void DBounds::extend_point(const DPoint3& p) {
  extend_xyz(p.x, p.y, p.z);
}

void DBounds::extend_bounds(const DBounds& other) {
  extend_xyz(other.box.x0, other.box.y0, other.box.z0);
  extend_xyz(other.box.x1, other.box.y1, other.box.z1);
}

void DBounds::print(FILE* file, const char* name) const {
  std::fprintf(file, " %s BOUNDS\n", name);
  box.print(file, "BOX", "\n");
  DPoint3::print(range, file, "RANGE", "\n", 12, 3);
  std::fprintf(file, "MAX=%g\n", max_range);
  DPoint3::print(reference, file, "REF", "\n", 12, 3);
}
