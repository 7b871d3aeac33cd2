// Lines, planes of triangles and the triangle-triangle overlap test.
#include <cmath>

#include "numerics/geometric_primitives.h"
#include "numerics/point_math.h"

using namespace pm;

namespace {
// Index of the component of largest magnitude.
int dominant(const DPoint3& v) {
  const double ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
  if (ax >= ay && ax >= az) return 0;
  return az > ay ? 2 : 1;
}
// A NaN coordinate fails the comparison, so undefined barycentric coordinates count as outside.
bool all_at_least(const DPoint3& b, double floor) { return b.x >= floor && b.y >= floor && b.z >= floor; }
}  // namespace

void DLine::from_points(const DPoint3& p, const DPoint3& q) {
  length = norm(q - p);
  origin = p;
  direction = (1 / length) * (q - p);
}

// Returns false with the line untouched when the normals have a zero cross product, as with
// parallel planes or a triangle without area. Success sets only origin and direction, not t_min
// and t_max.
bool DLine::from_planes(const DPlaneEq& a, const DPlaneEq& b) {
  const DPoint3 na = a.unit_normal(), nb = b.unit_normal();
  DPoint3 d = cross(na, nb);
  const double len = norm(d);
  if (len == 0) return false;
  // The point of both planes whose coordinate along the dominant direction
  // component is 0: a 2 x 2 solve in the other two, whose determinant is
  // that component.
  const int k = dominant(d);
  // Each plane is n . x = d0. For x = 2 and y = 3, d is (0, 0, 1), det is 1 and origin becomes (2,
  // 3, 0).
  const double a0 = a.d0, b0 = b.d0;
  if (k == 0) {
    const double det = d.x;  // na.y nb.z - na.z nb.y
    origin = {0, (a0 * nb.z - b0 * na.z) / det, (na.y * b0 - nb.y * a0) / det};
  } else if (k == 2) {
    const double det = d.z;  // na.x nb.y - na.y nb.x
    origin = {(a0 * nb.y - b0 * na.y) / det, (na.x * b0 - nb.x * a0) / det, 0};
  } else {
    const double det = -d.y;  // na.x nb.z - na.z nb.x
    origin = {(a0 * nb.z - b0 * na.z) / det, 0, (na.x * b0 - nb.x * a0) / det};
  }
  // Scaling waits until here because det above is a component of the unscaled d. The sign flip
  // makes the direction independent of the order of the planes.
  d = (1 / len) * d;
  if (get(d, k) < 0) d = -1.0 * d;
  direction = d;
  return true;
}

// Widens t_min..t_max by the crossing and returns 1, so the caller must reset that range before a
// new set of segments. Line and segment are taken to be coplanar, since one component alone is
// solved.
int DLine::cross_segment(const DPoint3& p, const DPoint3& q, double tol) {
  const DPoint3 e = q - p;
  const DPoint3 w = cross(direction, e);
  if (dot(e, e) * 1e-9 > dot(w, w)) {
    crossing = {1e300, 1e300, 1e300};
    return 0;
  }
  // (p + m e - origin) x direction = 0, read in the dominant component of w.
  const int k = dominant(w);
  // For the x axis and a segment from (2, -1, 0) to (2, 3, 0), w.z is 4 and the numerator 1, so m
  // = 0.25 and the crossing is (2, 0, 0).
  const double m = get(cross(p - origin, direction), k) / get(w, k);
  if (m < -tol || m > 1 + tol) return 0;
  crossing = p + m * e;
  const int kd = dominant(direction);
  t_last = (get(crossing, kd) - get(origin, kd)) / get(direction, kd);
  if (t_last < t_min) t_min = t_last;
  if (t_last > t_max) t_max = t_last;
  return 1;
}

// The normal points from p to q. If they coincide it becomes zero and d0 keeps its old value.
bool DPlaneEq::from_point_normal(const DPoint3& p, const DPoint3& q) {
  const DPoint3 d = q - p;
  const double len = norm(d);
  if (len == 0) {
    normal[0] = d.x;
    normal[1] = d.y;
    normal[2] = d.z;
    return false;
  }
  normal[0] = d.x / len;
  normal[1] = d.y / len;
  normal[2] = d.z / len;
  d0 = dot(unit_normal(), p);
  return true;
}

// The normal follows the right-hand rule over a, b, c. Without area, normal and d0 become 0, so
// distance gives 0 for finite points.
bool DPlaneEq::from_points(const DPoint3& a, const DPoint3& b, const DPoint3& c) {
  const DPoint3 n = cross(b - a, c - a);
  twice_area = norm(n);
  const DPoint3 u = twice_area > 0 ? (1 / twice_area) * n : n;
  valid = twice_area > 0 ? 1 : 0;
  normal[0] = u.x;
  normal[1] = u.y;
  normal[2] = u.z;
  d0 = dot(u, a);
  return valid != 0;
}

double DPlaneEq::distance(const DPoint3& p) const { return dot(unit_normal(), p) - d0; }

DPlane::DPlane(const DPoint3& a, const DPoint3& b, const DPoint3& c) : p1(a), p2(b), p3(c) { from_points(a, b, c); }

void DPlane::project(DPoint3& out, const DPoint3& p) const { out = p - distance(p) * unit_normal(); }

void DPlane::project_xy(DPoint2& out, const DPoint3& p) const {
  DPoint3 q;
  project(q, p);
  out = {q.x, q.y};
}

void DPlane::print(FILE* file, const char* title) const {
  std::fprintf(file, "%s N=(%g,%g,%g) D0=%g A=%g\n", title, normal[0], normal[1], normal[2], d0, twice_area);
}

// With inside_only false, out is the foot on the unbounded plane. Otherwise a foot outside the
// triangle, or a triangle without area, leads to the edges, or to 1e300 if use_edges is false.
double DPlane::closest_point(DPoint3& out, const DPoint3& p, bool inside_only, bool use_edges) {
  if (twice_area != 0) {
    const double l = distance(p);
    project(out, p);
    if (!inside_only) return std::fabs(l);
    barycentric3(bary, out, p1, p2, p3);
    if (all_at_least(bary, 0)) return std::fabs(l);
  } else {
    out = p;
  }
  if (!use_edges) return 1e300;
  const DPoint3* edges[3][2] = {{&p2, &p3}, {&p3, &p1}, {&p1, &p2}};
  double best = 0;
  for (int e = 0; e < 3; ++e) {
    DPoint3 foot = *edges[e][0];
    // Measured from p itself, not from its foot on the plane, so the result is the full distance
    // in space.
    const double dist = point_segment_foot3(foot, p, *edges[e][0], *edges[e][1]);
    if (e == 0 || dist < best) {
      best = dist;
      out = foot;
    }
  }
  return best;
}

// Tests the unbounded plane, not the triangle. When s falls outside 0..1, out still holds the
// crossing of the extended line.
bool DPlane::segment_intersection(DPoint3& out, const DPoint3& p, const DPoint3& q) const {
  const DPoint3 n = unit_normal();
  const double m = dot(n, q - p);
  const double a = d0 - dot(n, p);
  if (m != 0) {
    const double s = a / m;
    out = p + s * (q - p);
    return s >= 0 && s <= 1;
  }
  if (a != 0) {
    out = {1e37, 1e37, 1e37};
    return false;
  }
  out = p;
  return true;
}

double DPlane::line_intersection(const DPoint3& p, const DPoint3& v, bool one_sided, double best, double tol) {
  const double t = distance(p);
  const double d = dot(unit_normal(), v);
  // Same as |u| < best without dividing, and it also rejects d = 0. With t = 2, d = -0.5 and best
  // = 10, 2 < 5 passes and u is 4.
  if (!(std::fabs(t) < std::fabs(d) * best)) return best;
  const double u = -t / d;
  if (one_sided && !(t > 0 && d < 0 && u > 1e-6 * best)) return best;
  // hit and bary are overwritten before the inside test, so they describe an accepted hit only
  // when u is returned.
  hit = p + u * v;
  barycentric3(bary, hit, p1, p2, p3);
  return all_at_least(bary, -tol) ? u : best;
}

bool DPlane::ray_intersection(const DPoint3& p, const DPoint3& v, double tol) {
  const double g = dot(unit_normal(), v);
  if (g == 0) return false;
  const double u = -distance(p) / g;
  // The bound is never negative, so crossings behind p are dropped.
  if (u < norm(v) * 1e-6) return false;
  hit = p + u * v;
  barycentric3(bary, hit, p1, p2, p3);
  return all_at_least(bary, -tol);
}

double DPlane::angle_to(const DPlane& other, const DPoint3& axis) const {
  const DPoint3 n = unit_normal(), m = other.unit_normal();
  const double g = dot(n, m);
  // Nearly equal normals mean a flat joint, opposite ones a closed fold. Returning early also
  // keeps wl = 0 out of the division below.
  if (g > 0.999999) return 3.141592653589793;
  if (1 + g < 1e-12) return 0;
  const DPoint3 w = cross(n, m);
  const double wl = norm(w);
  const double s = dot(w, axis) / (norm(axis) * wl) > 0 ? wl : -wl;
  // For perpendicular normals g is 0: w along the axis gives pi/2, w against it gives -pi/2,
  // returned as 3 pi/2.
  const double a = std::atan2(s, -g);
  return a < 0 ? a + 6.283185307179586 : a;
}

// v must have unit length, as c is used as a cosine.
double normal_sine3(const DPoint3& v, const DPlaneEq& plane) {
  const double c = dot(v, plane.unit_normal());
  return std::sqrt(1 - c * c);
}

double normal_sine3(const DPoint3& v, const DPoint3& a, const DPoint3& b, const DPoint3& c) {
  DPlaneEq plane;
  plane.from_points(a, b, c);
  return normal_sine3(v, plane);
}

double triangle_closest_point3(DPoint3& out, const DPoint3& p, const DPoint3& a, const DPoint3& b,
                               const DPoint3& c, bool inside_only, bool use_edges) {
  DPlane plane(a, b, c);
  return plane.closest_point(out, p, inside_only, use_edges);
}

// Cuts both triangles with the common line of their planes and compares the two intervals.
// Parallel planes give false, coplanar triangles included.
bool triangles_intersect3(const DPoint3& a, const DPoint3& b, const DPoint3& c, const DPoint3& d, const DPoint3& e,
                          const DPoint3& f, double tol) {
  DPlaneEq first, second;
  first.from_points(a, b, c);
  second.from_points(d, e, f);
  DLine line;
  if (!line.from_planes(first, second)) return false;
  auto span = [&](const DPoint3& p, const DPoint3& q, const DPoint3& r, double& lo, double& hi) {
    // The range starts inverted, so a triangle the line misses gives a hugely negative length and
    // fails for ordinary tol.
    line.t_min = 1e37;
    line.t_max = -1e37;
    line.cross_segment(p, q, 1e-9);
    line.cross_segment(q, r, 1e-9);
    line.cross_segment(r, p, 1e-9);
    lo = line.t_min;
    hi = line.t_max;
    return hi - lo >= tol;
  };
  double lo1, hi1, lo2, hi2;
  if (!span(a, b, c, lo1, hi1)) return false;
  if (!span(d, e, f, lo2, hi2)) return false;
  // Intervals 0..4 and 3..6 share 4 - 3 = 1; 0..1 and 3..6 give -2, a gap.
  return std::fmin(hi1, hi2) - std::fmax(lo1, lo2) >= tol;
}
