// Spline piece queries and the small root solvers of the spline ray test.
#include <cmath>

#include "geometry/edge.h"
#include "geometry/root_list.h"
#include "numerics/special_functions.h"

// ---- roots ----

void RootList::offer(double r) {
  // The bounds are offsets from the unit interval, both ends excluded: positive values widen it
  // and negative ones narrow it. A root that is not a number fails the test and is dropped.
  if (-lo < r && r < 1 + hi) roots.push(r);
}

void linear_root_in(RootList& list, double a, double b) {
  // With a zero slope nothing is offered, even when b is zero too and every value would be a root.
  if (a != 0) list.offer(-b / a);
}

void quadratic_roots_in(RootList& list, double a, double b, double c) {
  // When a is tiny beside b, one root lies about a million or more from the origin, far outside
  // the unit interval, and the linear equation gives the other closely enough.
  if (a == 0 || std::fabs(b) * 1e-6 > std::fabs(a)) {
    linear_root_in(list, b, c);
    return;
  }
  const double d = b * b - 4 * a * c;
  if (d < 0) return;
  const double q = std::sqrt(d);
  list.offer((-b - q) / (2 * a));
  list.offer((q - b) / (2 * a));
}

namespace {

double signed_cbrt(double v) {
  const double a = std::fabs(v);
  const double r = cube_root(a, std::sqrt(a));
  return v < 0 ? -r : r;
}

}  // namespace

// Solves by shifting the unknown by g, which removes the square term. The sign of D then tells one
// real root, a repeated root or three apart. Roots 0, 0.5 and 1 (coefficients 1, -1.5, 0.5, 0)
// give g = -0.5, R = 0 and D < 0, then c = s = 0.25, and the three offers are 1, 0 and 0.5.
void cubic_roots_in(RootList& list, double a3, double a2, double a1, double a0) {
  if (a3 == 0 || std::fabs(a2) * 1e-6 > std::fabs(a3) || std::fabs(a3) < 1e-6 * std::fabs(a1)) {
    quadratic_roots_in(list, a2, a1, a0);
    return;
  }
  const double g = a2 / (3 * a3);
  const double Q = a1 / (3 * a3) - g * g;
  const double R = ((a2 / a3) * (a1 / a3) - 3 * a0 / a3) / 6 - g * g * g;
  const double D = R * R + Q * Q * Q;
  if (D > 0) {
    const double s = std::sqrt(D);
    list.offer(signed_cbrt(R + s) + signed_cbrt(R - s) - g);
  } else if (D == 0) {
    const double r = signed_cbrt(R);
    list.offer(2 * r - g);
    list.offer(-g - r);
  } else {
    const double A = std::sqrt(std::fabs(Q));
    const double th = std::acos(R / std::sqrt(std::fabs(Q * Q * Q))) / 3;
    const double c = A * std::cos(th), s = std::sqrt(3.0) * A * std::sin(th);
    list.offer(2 * c - g);
    list.offer(-g - c - s);
    list.offer(-g - c + s);
  }
}

// ---- spline piece ----

void EdgeSpline::point_at(double s, double& x, double& y) const {
  // The chord plus a cubic correction that vanishes at both ends, so the piece meets its end
  // points exactly. The m values are the second derivatives there.
  const double u = s * hinv, v = 1 - u, k = h * h / 6;
  x = x0 * v + x1 * u + m0x * k * (v * v * v - v) + m1x * k * (u * u * u - u);
  y = y0 * v + y1 * u + m0y * k * (v * v * v - v) + m1y * k * (u * u * u - u);
}

void EdgeSpline::tangent_at(double s, double& tx, double& ty) const {
  const double u = s * hinv, v = 1 - u;
  tx = (x1 - x0) * hinv - m0x * (3 * v * v - 1) * h / 6 + m1x * (3 * u * u - 1) * h / 6;
  ty = (y1 - y0) * hinv - m0y * (3 * v * v - 1) * h / 6 + m1y * (3 * u * u - 1) * h / 6;
}

// A golden-section search over 0 to h. It assumes one minimum along the piece; with several it may
// settle on a nearer-to-hand one that is not the closest.
double EdgeSpline::nearest_length(double px, double py) const {
  auto f = [&](double s) {
    double x, y;
    point_at(s, x, y);
    return std::hypot(x - px, y - py);
  };
  double a = 0, b = h;
  double s1 = 0.61803 * h;
  double s2 = 0.61803 * h + 0.38197 * s1;
  // Each probe shrinks the bracket by the golden ratio; the bound only
  // guards against a non-finite h.
  for (int it = 0; it < 200 && std::fabs(s2 - s1) > 1e-5 * h; ++it) {
    if (f(s1) > f(s2)) {
      const double probe = 0.61803 * b + 0.38197 * s2;
      a = s1;
      s1 = s2;
      s2 = probe;
    } else {
      const double probe = 0.38197 * a + 0.61803 * s1;
      b = s2;
      s2 = s1;
      s1 = probe;
    }
  }
  // Probes only approach the ends of the bracket, so these are compared separately; a point beyond
  // the start can then give exactly 0.
  if (f(a) < f(s1)) s1 = a;
  if (f(b) < f(s2)) s2 = b;
  double s = f(s1) <= f(s2) ? s1 : s2;
  return std::fmin(std::fmax(s, 0.0), h);
}

void EdgeSpline::push_to_curve(double& x, double& y) const {
  point_at(nearest_length(x, y), x, y);
}

double EdgeSpline::distance_to_point(double px, double py, double& qx, double& qy) const {
  point_at(nearest_length(px, py), qx, qy);
  return std::hypot(px - qx, py - qy);
}

double EdgeSpline::radius_at(double px, double py) const {
  const double u = h > 0 ? nearest_length(px, py) * hinv : 0;
  // The second derivative varies linearly along the piece, and its size serves as the curvature,
  // which relies on s being close to true arc length. A straight piece gives 1e37.
  const double cx = (1 - u) * m0x + u * m1x, cy = (1 - u) * m0y + u * m1y;
  const double k = std::hypot(cx, cy);
  return k > 1e-37 ? 1 / k : 1e37;
}

int EdgeSpline::ray_cross(double px, double py) const {
  const double k = h * h / 6;
  RootList list;
  list.lo = 0;
  list.hi = -1e-6;
  // This is y(u) - py written out in powers of u, so its roots are where the piece meets the
  // horizontal line through the point. Only crossings to the left of px are counted.
  cubic_roots_in(list, (m1y - m0y) * k, 3 * m0y * k, y1 - y0 - (2 * m0y + m1y) * k, y0 - py);
  int count = 0;
  for (int32_t i = 1; i <= list.roots.size(); ++i) {
    const double r = list.roots[i];
    if (!(r > 0 && r < 1)) continue;
    double x, y;
    point_at(r * h, x, y);
    if (x < px) ++count;
  }
  return count;
}

// Positive when the point lies left of the curve's direction: for tangent (1,0), a point one unit
// above gives +1. The nearest point and tangent stay in the members for normal_at.
double EdgeSpline::signed_distance(double px, double py) {
  qx = px;
  qy = py;
  s = nearest_length(px, py);
  point_at(s, nx, ny);
  tangent_at(s, tx, ty);
  double d = std::hypot(nx - px, ny - py);
  if ((nx - px) * ty - (ny - py) * tx < 0) d = -d;
  dist = d;
  return d;
}

void EdgeSpline::normal_at(double out[3], double px, double py) {
  // Reuses the stored tangent when the point is the one last measured, so a spline changed in
  // between would still answer with its old normal. The result points right of the direction and
  // is not scaled to unit length.
  if (px != qx || py != qy) signed_distance(px, py);
  out[0] = ty;
  out[1] = -tx;
  out[2] = 0;
}
