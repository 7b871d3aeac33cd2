// Point, segment and triangle functions in two and three dimensions.
#include <algorithm>
#include <cmath>

#include "numerics/geometric_primitives.h"
#include "numerics/point_math.h"

using namespace pm;

namespace {
// Squared cross product of two directions not above this times the product
// of their squared lengths: parallel.
constexpr double kParallel2 = 1e-10;
}  // namespace

// Gives the line as out.x * x + out.y * y + out.z = 0 with a unit normal, so putting a point in
// yields its signed distance. For (0,0) and (2,0) the result is (0,-1,0), positive to the right of
// p to q. The points must differ, since their distance is the divisor.
void line2_from_points(DPoint3& out, const DPoint2& p, const DPoint2& q) {
  const double l = norm(q - p);
  out.x = (q.y - p.y) / l;
  out.y = (p.x - q.x) / l;
  out.z = (p.y * q.x - q.y * p.x) / l;
}

// Reports 1 only for a crossing inside both segments, at least tol (as a fraction of length) away
// from every end; out is written only then. For (0,0)-(2,0) and (1,-1)-(1,1), den is 4, s and t
// are 0.5, and out is (1,0).
int segments_cross2(const DPoint2& p1, const DPoint2& p2, const DPoint2& q1, const DPoint2& q2, DPoint2& out,
                    double tol) {
  const DPoint2 d1 = p2 - p1, d2 = q2 - q1;
  const double den = cross(d1, d2);
  // den squared over the squared lengths is the squared sine of the angle, so directions within
  // about 1e-5 radians count as parallel. The <= also catches a zero-length segment, where both
  // sides are 0.
  if (den * den <= kParallel2 * dot(d1, d1) * dot(d2, d2)) return 0;
  const DPoint2 w = q1 - p1;
  const double s = cross(w, d2) / den;
  const double t = cross(w, d1) / den;
  // Written as a negated test so that a NaN parameter is rejected too.
  if (!(s > tol && s < 1 - tol && t > tol && t < 1 - tol)) return 0;
  out = p1 + s * d1;
  return 1;
}

// The second operand is an unbounded line, so t is not tested. Unless the two are parallel, out, s
// and t are set even when the result is 0.
int segment_line_cross2(const DPoint2& p1, const DPoint2& p2, const DPoint2& l0, const DPoint2& ldir, DPoint2& out,
                        double& s, double tol, double& t) {
  const DPoint2 d1 = p2 - p1;
  const double den = cross(d1, ldir);
  if (den * den <= kParallel2 * dot(d1, d1) * dot(ldir, ldir)) return 0;
  const DPoint2 w = l0 - p1;
  s = cross(w, ldir) / den;
  t = cross(w, d1) / den;
  out = p1 + s * d1;
  return s > tol && s < 1 - tol ? 1 : 0;
}

// Runs from 0 at a to 1 at b and is not clamped, so points beyond the ends give values outside
// that range; a and b must differ.
double segment_param2(const DPoint2& p, const DPoint2& a, const DPoint2& b) {
  const DPoint2 d = b - a;
  return dot(p - a, d) / dot(d, d);
}

// Dividing by the squared length measures the offset in segment lengths, positive to the left of a
// to b. With a = (0,0), b = (2,0) and p = (1,3) it is 6 / 4 = 1.5.
double segment_offset2(const DPoint2& p, const DPoint2& a, const DPoint2& b) {
  const DPoint2 d = b - a;
  return cross(d, p - a) / dot(d, d);
}

void local_coords2(DPoint2& out, const DPoint2& p, const DPoint2& a, const DPoint2& b) {
  out = {segment_param2(p, a, b), segment_offset2(p, a, b)};
}

// The tangent of the signed angle at a from b to p; the denominator is zero when the two
// directions are perpendicular.
double angle_tan2(const DPoint2& p, const DPoint2& a, const DPoint2& b) {
  const DPoint2 d = b - a;
  return cross(d, p - a) / dot(p - a, d);
}

double signed_line_distance2(const DPoint2& p, const DPoint2& a, const DPoint2& b) {
  const DPoint2 d = b - a;
  const double l = norm(d);
  // With no direction to give a sign, the plain distance to the point is returned.
  if (l == 0) return norm(p - a);
  return cross(d, p - a) / l;
}

double point_segment_distance2(const DPoint2& p, const DPoint2& a, const DPoint2& b) {
  DPoint2 foot = a;
  return point_segment_foot2(foot, p, a, b);
}

double point_segment_foot2(DPoint2& out, const DPoint2& p, const DPoint2& a, const DPoint2& b) {
  const DPoint2 d = b - a;
  const double dd = dot(d, d);
  // out is left as the caller set it when a and b coincide, which is why the distance-only
  // function presets its foot to a.
  if (dd == 0) return norm(p - a);
  const double u = dot(p - a, d) / dd;
  if (u > 1) {
    out = b;
    return norm(p - b);
  }
  if (u < 0) {
    out = a;
    return norm(p - a);
  }
  out = a + u * d;
  // The perpendicular distance comes from the cross product, not from the rounded foot.
  return std::fabs(cross(d, p - a)) / std::sqrt(dd);
}

// Positive when a, b, c run counter-clockwise: (0,0), (2,0), (0,1) give 1.
double triangle_area2(const DPoint2& a, const DPoint2& b, const DPoint2& c) { return cross(b - a, c - a) / 2; }

double triangle_area2(double ax, double ay, double bx, double by, double cx, double cy) {
  return triangle_area2(DPoint2{ax, ay}, DPoint2{bx, by}, DPoint2{cx, cy});
}

double point_segment_foot3(DPoint3& out, const DPoint3& p, const DPoint3& a, const DPoint3& b) {
  const DPoint3 d = b - a;
  const double dd = dot(d, d);
  if (dd == 0) return norm(p - a);
  const double u = dot(p - a, d) / dd;
  if (u < 0)
    out = a;
  else if (u > 1)
    out = b;
  else
    out = a + u * d;
  return norm(p - out);
}

double point_segment_distance3(const DPoint3& p, const DPoint3& a, const DPoint3& b) {
  DPoint3 foot = a;
  return point_segment_foot3(foot, p, a, b);
}

double segment_segment_closest3(DPoint3& out_p, const DPoint3& p1, const DPoint3& p2, DPoint3& out_q,
                                const DPoint3& q1, const DPoint3& q2) {
  const double l1 = norm(p2 - p1), l2 = norm(q2 - q1);
  if (l1 == 0) {
    out_p = p1;
    if (l2 == 0) {
      out_q = q1;
      return norm(p2 - q2);
    }
    return point_segment_foot3(out_q, p1, q1, q2);
  }
  if (l2 == 0) {
    out_q = q1;
    return point_segment_foot3(out_p, q1, p1, p2);
  }
  // Unit directions make the parameters k and t below true lengths, to be compared with l1 and l2.
  const DPoint3 u1 = (1 / l1) * (p2 - p1), u2 = (1 / l2) * (q2 - q1);
  const double g = dot(u1, u2);
  // The squared sine of the angle between the segments, and the divisor for k and t, so exactly
  // parallel directions take their own branch.
  const double h = 1 - g * g;
  const double i = dot(q1 - p1, u1);
  const double j = dot(q1 - p1, u2);
  // Clamped projection of x onto the segment from origin along u of length l.
  auto project = [](const DPoint3& x, const DPoint3& origin, const DPoint3& u, double l) {
    return origin + std::clamp(dot(x - origin, u), 0.0, l) * u;
  };
  if (h == 0) {
    const double c1 = dot(q1, u1), i1 = dot(p2, u1), j1 = dot(p1, u1), k1 = dot(q2, u1);
    if (c1 > i1) {
      out_p = p2;
      out_q = q1;
    } else if (j1 > k1) {
      out_p = p1;
      out_q = q2;
    } else {
      // The middle of the shared stretch along u1. With p from 0 to 4 and q from 2 to 6, m is 3,
      // which is 3 along p and 1 along q.
      const double m = (std::max(c1, j1) + std::min(i1, k1)) / 2;
      out_p = p1 + (m - j1) * u1;
      out_q = q1 + (m - c1) * u2;
    }
  } else {
    // k and t solve k - g * t = i and g * k - t = j, which make the joining line perpendicular to
    // both directions. t is needed only when k falls on the first segment.
    const double k = (i - j * g) / h;
    if (k < 0) {
      out_p = p1;
      out_q = project(p1, q1, u2, l2);
    } else if (k > l1) {
      out_p = p2;
      out_q = project(p2, q1, u2, l2);
    } else {
      const double t = (g * i - j) / h;
      if (t < 0) {
        out_q = q1;
        out_p = project(q1, p1, u1, l1);
      } else if (t > l2) {
        out_q = q2;
        out_p = project(q2, p1, u1, l1);
      } else {
        out_p = p1 + k * u1;
        out_q = q1 + t * u2;
      }
    }
  }
  return norm(out_p - out_q);
}

double segment_segment_distance3(const DPoint3& p1, const DPoint3& p2, const DPoint3& q1, const DPoint3& q2) {
  DPoint3 a = p1, b = q1;
  return segment_segment_closest3(a, p1, p2, b, q1, q2);
}

// The cosine of the angle at p. Rounding can carry it slightly past 1, so clamp it before taking
// an arc cosine; q and r must differ from p.
double corner_cosine3(const DPoint3& p, const DPoint3& q, const DPoint3& r) {
  const DPoint3 a = q - p, b = r - p;
  return dot(a, b) / (norm(a) * norm(b));
}

double negated_dot3(const DPoint3& a, const DPoint3& b) { return -dot(a, b); }

double component_along3(const DPoint3& v, const DPoint3& a, const DPoint3& b) {
  const DPoint3 d = b - a;
  return dot(v, d) / norm(d);
}

// Never negative, unlike the two-dimensional area, because it is the length of the cross product.
double triangle_area3(const DPoint3& a, const DPoint3& b, const DPoint3& c) { return norm(cross(b - a, c - a)) / 2; }

// Not normalised: the length is twice the triangle's area, and swapping two corners reverses the
// direction.
void triangle_normal3(DPoint3& out, const DPoint3& a, const DPoint3& b, const DPoint3& c) {
  out = cross(b - a, c - a);
}

double triangle_normal_dot3(const DPoint3& a, const DPoint3& b, const DPoint3& c, const DPoint3& v) {
  return dot(cross(b - a, c - a), v);
}

// out holds the weights of a, b and c in that order, each a signed sub-triangle area over the
// whole. At x = a they are (1,0,0), and beyond an edge the opposite corner's weight is negative.
// Height above the plane has no effect, but the corners must not be collinear, as nn would be 0.
void barycentric3(DPoint3& out, const DPoint3& x, const DPoint3& a, const DPoint3& b, const DPoint3& c) {
  const DPoint3 n = cross(b - a, c - a);
  const double nn = dot(n, n);
  out.x = dot(cross(c - b, x - b), n) / nn;
  out.y = dot(cross(a - c, x - c), n) / nn;
  out.z = dot(cross(b - a, x - a), n) / nn;
}

// Positive on the side that cross(b - a, c - a) points to.
double plane_distance3(const DPoint3& a, const DPoint3& b, const DPoint3& c, const DPoint3& p) {
  const DPoint3 n = cross(b - a, c - a);
  return dot(n, p - a) / norm(n);
}

// The constant term of the plane through p parallel to the triangle, for a unit normal. With
// (0,0,0), (1,0,0), (0,1,0) and p = (0,0,5) it is -5.
double plane_offset_of3(const DPoint3& p, const DPoint3& a, const DPoint3& b, const DPoint3& c) {
  const DPoint3 n = cross(b - a, c - a);
  return -dot(p, n) / norm(n);
}
