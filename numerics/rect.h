// DRect2 and DRect3: axis-aligned double rectangles and boxes, closed (a
// point on the boundary is inside). Plain values copied whole; the
// containers store them by value in DRect2Vector and DRect3Vector.
//
// Only the data model lives here so far; the box operations (extension,
// containment, clipping, bounds) come with the geometric records.
#pragma once

struct DRect2 {
  double x0, y0;  // minimum corner
  double x1, y1;  // maximum corner
};

struct DRect3 {
  double x0, y0, z0;  // minimum corner
  double x1, y1, z1;  // maximum corner
};

static_assert(sizeof(DRect2) == 32 && sizeof(DRect3) == 48, "box records are packed doubles");
