// Axis-aligned rectangles and boxes in double (DRect2, DRect3), single
// (SRect2, SRect3) and 32-bit integer (LRect) precision. All are closed (a
// point on the boundary is inside) and plain values copied whole; the
// containers store the double kinds by value in DRect2Vector and
// DRect3Vector.
//
// An empty double box (init_empty) has minima 1e300 and maxima -1e300, so
// the first extension sets both limits. clip_segment trims a segment to a
// rectangle and returns which ends moved (0 inside, 1 first end, 2 second,
// 3 both, 4 wholly outside).
#pragma once

#include <cstdint>
#include <cstdio>

#include "containers/points.h"

struct DRect2 {
  double x0, y0;  // minimum corner
  double x1, y1;  // maximum corner

  bool contains(const DPoint2& p) const { return contains_xy(p.x, p.y); }
  bool contains_xy(double x, double y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
  void init_empty();
  void extend_rect(const DRect2& other);
  void extend(const DPoint2& p);
  // "name (x0,y0) (x1,y1)" and the tail, numbers in the default format.
  void print(FILE* file, const char* name, const char* tail) const;
  // The segment a-b trimmed to the rectangle into out_a, out_b (which may be
  // a and b themselves); the result code as above.
  int clip_segment(DPoint2& out_a, DPoint2& out_b, const DPoint2& a, const DPoint2& b) const;
};

struct DRect3 {
  double x0, y0, z0;  // minimum corner
  double x1, y1, z1;  // maximum corner

  bool contains(const DPoint3& p) const { return contains_xyz(p.x, p.y, p.z); }
  bool contains_xyz(double x, double y, double z) const {
    return x >= x0 && x <= x1 && y >= y0 && y <= y1 && z >= z0 && z <= z1;
  }
  void init_empty();
  void extend_rect(const DRect3& other);
  void extend(const DPoint3& p);
  // x and y only; z unchanged.
  void extend_xy(const DPoint2& p);
  // Minimum corner p, maximum q, not sorted.
  void set_corners(const DPoint3& p, const DPoint3& q);
  // x and y limits from r; z unchanged.
  void set_xy(const DRect2& r);
  // "name (x0,y0,z0) (x1,y1,z1)" and the tail.
  void print(FILE* file, const char* name, const char* tail) const;
};

struct SRect2 {
  float x0, y0, x1, y1;

  bool contains(const SPoint& p) const { return contains_xy(p.x, p.y); }
  bool contains_xy(float x, float y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
  void extend_rect(const SRect2& other);
  void extend(const SPoint& p);
  // "name (x0,y0) (x1,y1)\n".
  void print(FILE* file, const char* name) const;
  // As DRect2::clip_segment, in single precision.
  int clip_segment(SPoint& out_a, SPoint& out_b, const SPoint& a, const SPoint& b) const;
};

struct SRect3 {
  float x0, y0, z0, x1, y1, z1;

  bool contains(const SPoint3& p) const { return contains_xyz(p.x, p.y, p.z); }
  bool contains_xyz(float x, float y, float z) const {
    return x >= x0 && x <= x1 && y >= y0 && y <= y1 && z >= z0 && z <= z1;
  }
  void extend_rect(const SRect3& other);
  void extend(const SPoint3& p);
  void extend_xy(const SPoint& p);
  // "name (x0,y0,z0) (x1,y1,z1)\n".
  void print(FILE* file, const char* name) const;
};

struct LRect {
  int32_t x0, y0, x1, y1;  // page or pixel coordinates

  bool contains(const LPoint& p) const { return contains_xy(p.x, p.y); }
  bool contains_xy(int32_t x, int32_t y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
  void extend_rect(const LRect& other);
  void extend(const LPoint& p);
  // "%s (%d,%d)(%d,%d)\n".
  void print(FILE* file, const char* name) const;
  // As DRect2::clip_segment in integer arithmetic: the product is formed
  // before the division, which truncates towards zero.
  int clip_segment(LPoint& out_a, LPoint& out_b, const LPoint& a, const LPoint& b) const;
};

static_assert(sizeof(DRect2) == 32 && sizeof(DRect3) == 48, "box records are packed doubles");
