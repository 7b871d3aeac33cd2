/*
 * Turns a point into weights relative to a cell's corners and applies such weights to numbers and
 * points. Each cell shape has a function that fills the caller's array and a _min twin that calls
 * it and returns the smallest entry, which is negative when the point lies outside. Nothing is
 * kept between calls, so that array carries the weights on to the index, normalising, blending and
 * combining helpers. Segments and triangles are measured in x and y only; tetrahedra use z too.
 */
#include "solvers/bary_coords.h"

#include <cmath>
#include <numbers>

#include "numerics/point_math.h"

namespace {

double plane_area(const DPoint3& a, const DPoint3& b, const DPoint3& c) {
  return 0.5 * ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
}

using pm::operator-;
using pm::cross;
using pm::dot;

}  // namespace

void segment_coords(double* out, const DPoint3& a, const DPoint3& b, const DPoint3& x) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  // a and b must differ in x or y, since their squared distance divides. From a = (0,0) to b =
  // (4,0), x = (1,0) gives t = 4 / 16 = 0.25, so out is (0.25, 0.75): the first entry grows
  // towards b.
  const double t = ((x.x - a.x) * dx + (x.y - a.y) * dy) / (dx * dx + dy * dy);
  out[0] = t;
  out[1] = 1.0 - t;
}

double segment_coords_min(double* out, const DPoint3& a, const DPoint3& b, const DPoint3& x) {
  segment_coords(out, a, b, x);
  return std::min(out[0], out[1]);
}

void triangle_coords(double* out, const DPoint3& p1, const DPoint3& p2, const DPoint3& p3,
                     const DPoint3& x) {
  // The area is signed, but a clockwise triangle flips numerator and denominator together, so
  // inside points stay positive either way.
  const double area = plane_area(p1, p2, p3);
  if (area == 0.0) {
    out[0] = out[1] = out[2] = kDegenerateCoord;
    return;
  }
  out[0] = plane_area(p2, p3, x) / area;
  out[1] = plane_area(p3, p1, x) / area;
  out[2] = plane_area(p1, p2, x) / area;
}

double triangle_coords_min(double* out, const DPoint3& p1, const DPoint3& p2, const DPoint3& p3,
                           const DPoint3& x) {
  triangle_coords(out, p1, p2, p3, x);
  return std::min(out[0], std::min(out[1], out[2]));
}

bool tetra_coords(double* out, const DPoint3& p1, const DPoint3& p2, const DPoint3& p3,
                  const DPoint3& p4, const DPoint3& x) {
  // Face k lies opposite vertex k; its right-hand normal points towards
  // vertex k in a well-oriented cell, so each coordinate is the point's
  // distance from face k in units of the vertex's.
  const DPoint3* face[4][3] = {{&p2, &p4, &p3}, {&p3, &p4, &p1}, {&p1, &p4, &p2}, {&p1, &p2, &p3}};
  const DPoint3 n4 = cross(p2 - p1, p3 - p1);
  const double volume6 = dot(p4 - p1, n4);
  // isfinite also catches overflowed or NaN corners, which the zero test alone would let through.
  if (volume6 == 0.0 || !std::isfinite(volume6)) {
    out[0] = out[1] = out[2] = out[3] = kDegenerateCoord;
    return false;
  }
  for (int k = 0; k < 4; ++k) {
    const DPoint3& a = *face[k][0];
    const DPoint3 n = cross(*face[k][1] - a, *face[k][2] - a);
    out[k] = dot(x - a, n) / volume6;
  }
  return true;
}

double tetra_coords_min(double* out, const DPoint3& p1, const DPoint3& p2, const DPoint3& p3,
                        const DPoint3& p4, const DPoint3& x) {
  // The returned flag can be dropped: a flat cell fills out with kDegenerateCoord, so the minimum
  // is hugely negative.
  tetra_coords(out, p1, p2, p3, p4, x);
  return std::min(std::min(out[0], out[1]), std::min(out[2], out[3]));
}

double min_coord(const double* c, int dim) {
  if (dim < 1 || dim > 3) return 0.0;
  double m = c[0];
  for (int i = 1; i <= dim; ++i) m = std::min(m, c[i]);
  return m;
}

int min_coord_index(const double* c, int dim) {
  if (dim < 1 || dim > 3) return 0;
  int k = 0;
  for (int i = 1; i <= dim; ++i)
    if (c[i] <= c[k]) k = i;
  return k + 1;
}

int min_abs_coord_index(const double* c, int dim) {
  if (dim < 1 || dim > 3) return 0;
  int k = 0;
  for (int i = 1; i <= dim; ++i)
    if (std::fabs(c[i]) <= std::fabs(c[k])) k = i;
  return k + 1;
}

// n is the last index, not the count: 3 divides four entries. Their sum must not be zero.
void normalize_coords(double* c, int n) {
  double s = 0.0;
  for (int i = 0; i <= n; ++i) s += c[i];
  for (int i = 0; i <= n; ++i) c[i] /= s;
}

// Each entry depends on the same index of a and b alone, so out may be either of them.
void lerp_coords(double* out, const double* a, const double* b, double s) {
  for (int i = 0; i < 4; ++i) out[i] = (1.0 - s) * a[i] + s * b[i];
}

double combine_coords3(const double* c, double a, double b, double d) {
  return c[0] * a + c[1] * b + c[2] * d;
}

double combine_coords4(const double* c, double a, double b, double d, double e) {
  return c[0] * a + c[1] * b + c[2] * d + c[3] * e;
}

DPoint3 combine_point3(const double* c, const DPoint3& a, const DPoint3& b, const DPoint3& d) {
  return {combine_coords3(c, a.x, b.x, d.x), combine_coords3(c, a.y, b.y, d.y),
          combine_coords3(c, a.z, b.z, d.z)};
}

DPoint3 combine_point4(const double* c, const DPoint3& a, const DPoint3& b, const DPoint3& d,
                       const DPoint3& e) {
  return {combine_coords4(c, a.x, b.x, d.x, e.x), combine_coords4(c, a.y, b.y, d.y, e.y),
          combine_coords4(c, a.z, b.z, d.z, e.z)};
}

void cylinder_coords(double* out, const DPoint3& p, char axis) {
  double u, v;
  if (axis == 'x') {
    u = p.y;
    v = p.z;
  } else if (axis == 'y') {
    u = p.x;
    v = p.z;
  } else {
    out[0] = out[1] = 0.0;
    return;
  }
  out[0] = std::sqrt(u * u + v * v);
  double a = std::atan2(v, u);
  if (a < 0.0) a += 2.0 * std::numbers::pi;
  // A tiny negative angle plus 2 pi can round to 2 pi itself, so it is folded to 0 to keep the
  // range half open.
  if (a >= 2.0 * std::numbers::pi) a = 0.0;
  out[1] = a;
}
