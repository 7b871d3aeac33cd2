// Geometric queries of an edge by shape: distance along, point at a
// distance, projection, distance to a point, the ray-crossing test of point
// location, segment and edge intersection, boxes and elliptic arc lengths.
#include <cmath>
#include <cstdio>

#include "base/rt_exception.h"
#include "geometry/domain_entities.h"
#include "geometry/edge.h"
#include "geometry/rk_trace.h"
#include "numerics/geometric_primitives.h"

namespace {

// Three-point Gauss-Legendre rule, ten-digit values.
constexpr double kGaussX[3] = {-0.7745966692, 0, 0.7745966692};
// The weights sum to 2, the width of [-1, 1], so a sum over them is scaled by half the angle
// range.
constexpr double kGaussW[3] = {0.5555555556, 0.8888888888, 0.5555555556};

double plan(double ax, double ay, double bx, double by) {
  return std::hypot(ax - bx, ay - by);
}

// The joint rule of the ray test for joint j at (xj, py).
int joint_rule(const JointList& joints, int32_t j, double px, BVector& marks) {
  const double xj = joints[j]->pos[0];
  if (xj > px) return -1;
  // A joint exactly at p means p is on the edge, and no mark is set. Marks are set just for joints
  // left of p, so the second edge meeting at such a joint gets -1 and the pair counts as one
  // crossing.
  if (xj == px) return 0;
  if (j >= 1 && j <= marks.size()) {
    if (marks[j]) return -1;
    marks[j] = 1;
  }
  return 1;
}

}  // namespace

double Edge::distance_along(const DPoint2& p) const {
  const Joint& a = *(*joints)[joint1];
  switch (shape) {
    case edge_line:
      return plan(a.pos[0], a.pos[1], p.x, p.y);
    case edge_arc: {
      const double R = std::fmax(arc.r3, arc.r1);
      const double ax = a.pos[0] - arc.cx, ay = a.pos[1] - arc.cy;
      const double qx = p.x - arc.cx, qy = p.y - arc.cy;
      const double q = std::hypot(qx, qy);
      if (q == 0 || R == 0) return 0;
      const double x = std::fabs(ax * qy - ay * qx) / (q * R);
      // Here x is the sine of the angle between the two radius vectors; for small values the first
      // two series terms of asin replace the call.
      if (std::fabs(x) < 0.001) return R * x * (1 + x * x / 6);
      return x < 1 ? R * std::asin(x) : R * M_PI / 2;
    }
    case edge_erc:
      return ellipse_arc_length(arc.angle_offset(p.x, p.y));
    case edge_cubic:
      return spline.nearest_length(p.x, p.y);
    case edge_implicit:
      return implicit.distance_along(p.x, p.y);
    default:
      Exec_Error("BAD EDGE SHAPE");
  }
}

double Edge::ellipse_arc_length(double phi) const {
  // Integrates the speed hypot(r1 sin, r2 cos) with one three-point panel over the whole of phi. A
  // negative phi makes half, and so the length, negative. On a circle of radius 2, phi = 0.5 gives
  // sum = 4, half = 0.25 and length 1.
  const double half = phi / 2, mid = arc.start + half;
  double sum = 0;
  for (int i = 0; i < 3; ++i) {
    const double th = mid + kGaussX[i] * half;
    sum += kGaussW[i] * std::hypot(arc.r1 * std::sin(th), arc.r2 * std::cos(th));
  }
  return sum * half;
}

double Edge::ellipse_angle_at_length(double len) const {
  const double rmax = std::fmax(arc.r1, arc.r2);
  if (rmax <= 0) return 0;
  // The first guess treats the ellipse as a circle of the larger radius and keeps the sign of len,
  // so clockwise lengths give negative angles.
  double phi = len / rmax;
  // Newton converges in a few steps on any sane ellipse; the cap keeps a
  // degenerate one from looping, and the last angle stands.
  for (int it = 0; it < 100; ++it) {
    const double half = phi / 2, mid = arc.start + half;
    double F = 0, G = 0;
    for (int i = 0; i < 3; ++i) {
      const double th = mid + kGaussX[i] * half;
      const double speed = std::hypot(arc.r1 * std::sin(th), arc.r2 * std::cos(th));
      F += kGaussW[i] * speed;
      if (speed > 0)
        G += kGaussW[i] * (1 + kGaussX[i]) * (arc.r1 * arc.r1 - arc.r2 * arc.r2) * std::sin(th) *
             std::cos(th) / speed;
    }
    // The derivative of (phi/2) F. Each sample angle moves by (1 + kGaussX)/2 per unit of phi,
    // which is where the factor in G comes from. It uses the same quadrature as
    // ellipse_arc_length, so the two functions invert each other.
    const double den = F / 2 + G * phi / 4;
    if (den == 0 || !std::isfinite(den)) break;
    const double delta = -((phi / 2) * F - len) / den;
    phi += delta;
    if (std::fabs(delta) < 1e-6) break;
  }
  return phi;
}

double Edge::ellipse_radius(const DPoint2& p) const {
  double u = p.x - arc.cx, v = p.y - arc.cy;
  if (arc.tilted) {
    const double nu = u * arc.tilt_cos + v * arc.tilt_sin, nv = v * arc.tilt_cos - u * arc.tilt_sin;
    u = nu;
    v = nv;
  }
  // In the ellipse's own frame, with r1 = 2 and r2 = 1, the point (2,0) gives k = 0.5, a numerator
  // of 0.125 and den = 0.25, so the radius is 0.5, equal to r2^2 / r1. den is 0 at the centre.
  const double b = u, a = v, k = arc.r2 / arc.r1;
  const double k2 = k * k, k4 = k2 * k2;
  const double den = a * a * k2 + b * b * k4;
  if (den == 0) return 1e37;
  return std::pow(b * b * k4 + a * a, 1.5) / den;
}

double Edge::radius(const DPoint2& p) const {
  switch (shape) {
    case edge_arc:
      return arc.r1;
    case edge_erc:
      return ellipse_radius(p);
    case edge_cubic:
      return spline.radius_at(p.x, p.y);
    case edge_implicit:
      return implicit.radius(p.x, p.y);
    default:
      return 1e37;
  }
}

void Edge::point_at_distance(DPoint2& out, double s) const {
  const Joint& a = *(*joints)[joint1];
  // Caps s at the far end; a negative s still runs back past the first joint. The spline and
  // implicit cases use the uncapped s.
  const double sc = std::fmin(length, s);
  switch (shape) {
    case edge_line:
      // line holds a unit normal, so (-ny, nx) is the direction from the first joint to the
      // second.
      out = {a.pos[0] - sc * line[1], a.pos[1] + sc * line[0]};
      return;
    case edge_arc: {
      // Turns the first joint about the centre: with r1 = 2, joint (2,0) about the origin, s = pi
      // and a clockwise sweep, phi is -pi/2 and the point (0,-2). The push afterwards removes any
      // small offset of the joint from the circle.
      double phi = arc.r1 > 0 ? sc / arc.r1 : 0;
      if (arc.sweep < 0) phi = -phi;
      const double dx = a.pos[0] - arc.cx, dy = a.pos[1] - arc.cy;
      out = {arc.cx + dx * std::cos(phi) - dy * std::sin(phi),
             arc.cy + dx * std::sin(phi) + dy * std::cos(phi)};
      push_to_curve(out);
      return;
    }
    case edge_erc: {
      const double phi = ellipse_angle_at_length(arc.sweep < 0 ? -sc : sc);
      arc.point_at(arc.start + phi, out.x, out.y);
      push_to_curve(out);
      return;
    }
    case edge_cubic:
      spline.point_at(s, out.x, out.y);
      return;
    case edge_implicit:
      implicit.point_at_distance(s, out.x, out.y);
      return;
    default:
      Exec_Error("BAD CURVE TYPE");
  }
}

void Edge::point_at_distance3(DPoint3& out, double s) const {
  const Joint& a = *(*joints)[joint1];
  const Joint& b = *(*joints)[joint2];
  if (shape == edge_vline) {
    out = {a.pos[0], a.pos[1], a.pos[2]};
    // z is interpolated when the joints stand exactly above each other; otherwise the first
    // joint's position is returned.
    if (a.pos[0] == b.pos[0] && a.pos[1] == b.pos[1] && length > 0)
      out.z = a.pos[2] + s * (b.pos[2] - a.pos[2]) / length;
    return;
  }
  if (shape == edge_arc3) {
    const double sc = std::fmin(length, s);
    // The radius lies in r1 for an arc about z and in r3 for the other axes. Each branch below
    // keeps the coordinate along the axis and turns the other two.
    const double r = arc.axis == 'z' ? arc.r1 : arc.r3;
    double phi = r > 0 ? sc / r : 0;
    if (arc.sweep < 0) phi = -phi;
    const double c = std::cos(phi), sn = std::sin(phi);
    const double ax = a.pos[0], ay = a.pos[1], az = a.pos[2];
    if (arc.axis == 'x') {
      out = {ax, arc.cy + c * (ay - arc.cy) - sn * (az - arc.cz),
             arc.cz + c * (az - arc.cz) + sn * (ay - arc.cy)};
    } else if (arc.axis == 'y') {
      out = {arc.cx + c * (ax - arc.cx) - sn * (az - arc.cz), ay,
             arc.cz + c * (az - arc.cz) + sn * (ax - arc.cx)};
    } else {
      out = {arc.cx + c * (ax - arc.cx) - sn * (ay - arc.cy),
             arc.cy + sn * (ax - arc.cx) + c * (ay - arc.cy), az};
    }
    return;
  }
  // Planar shapes leave out.z as the caller passed it, so the caller must set z beforehand, as
  // draw_edge does.
  DPoint2 q{out.x, out.y};
  point_at_distance(q, s);
  out.x = q.x;
  out.y = q.y;
}

void Edge::push_to_curve(DPoint2& p) const {
  switch (shape) {
    case edge_line: {
      // r is a signed distance because the normal has unit length. The foot is not limited to the
      // stretch between the joints.
      const double r = line[0] * p.x + line[1] * p.y + line[2];
      p.x -= r * line[0];
      p.y -= r * line[1];
      return;
    }
    case edge_arc: {
      const double d = std::hypot(p.x - arc.cx, p.y - arc.cy);
      if (d > 0) {
        p.x = arc.cx + (p.x - arc.cx) * arc.r1 / d;
        p.y = arc.cy + (p.y - arc.cy) * arc.r1 / d;
      }
      return;
    }
    case edge_erc: {
      const double ct = arc.tilted ? arc.tilt_cos : 1, st = arc.tilted ? arc.tilt_sin : 0;
      const double u = p.x - arc.cx, v = p.y - arc.cy;
      const double d = u * ct + v * st, e = v * ct - u * st;
      // q is 1 on the ellipse, so dividing by it slides the point along its ray from the centre:
      // with r1 = 2, r2 = 1, (4,0) has q = 2 and lands on (2,0). That is not in general the
      // nearest point. The centre has no ray and stays put.
      const double q = std::sqrt(d * d / (arc.r1 * arc.r1) + e * e / (arc.r2 * arc.r2));
      if (q == 0) return;
      const double s = 1 / q;
      p.x = arc.cx + d * s * ct - e * s * st;
      p.y = arc.cy + d * s * st + e * s * ct;
      return;
    }
    case edge_cubic:
      spline.push_to_curve(p.x, p.y);
      return;
    case edge_implicit:
      implicit.push_to_curve(p.x, p.y);
      return;
    default:
      Exec_Error("ILLEGAL CURVE TYPE");
  }
}

double Edge::distance_to_point(const DPoint3& p, DPoint3& q, double tol) const {
  const Joint& a = *(*joints)[joint1];
  const Joint& b = *(*joints)[joint2];
  // Measures in plan and sets q.z to 0; on a tie the second joint wins.
  auto nearest_joint = [&]() {
    const double da = plan(p.x, p.y, a.pos[0], a.pos[1]);
    const double db = plan(p.x, p.y, b.pos[0], b.pos[1]);
    if (da < db) {
      q = {a.pos[0], a.pos[1], 0};
      return da;
    }
    q = {b.pos[0], b.pos[1], 0};
    return db;
  };
  switch (shape) {
    case edge_line: {
      const double r = line[0] * p.x + line[1] * p.y + line[2];
      q = {p.x - r * line[0], p.y - r * line[1], p.z};
      // The foot counts as on the edge while it is nearer than length + tol to both joints. With
      // length 10 and tol 0.1, a foot 0.05 past the end is accepted and one 0.2 past it falls back
      // to the nearest joint.
      const double lim = (tol + length) * (tol + length);
      const double qa = (q.x - a.pos[0]) * (q.x - a.pos[0]) + (q.y - a.pos[1]) * (q.y - a.pos[1]);
      const double qb = (q.x - b.pos[0]) * (q.x - b.pos[0]) + (q.y - b.pos[1]) * (q.y - b.pos[1]);
      if (lim > qa && lim > qb) return std::fabs(r);
      return nearest_joint();
    }
    case edge_arc:
    case edge_erc: {
      const double dc =
          std::sqrt((p.x - arc.cx) * (p.x - arc.cx) + (p.y - arc.cy) * (p.y - arc.cy) +
                    (p.z - arc.cz) * (p.z - arc.cz));
      const double c = arc.angle_offset(p.x, p.y);
      // Near the centre the direction is not usable, so the joints answer there. The product test
      // requires the offset to have the sweep's sign, and the last test keeps it within the sweep.
      if (dc > tol && arc.sweep * c > 0 && std::fabs(arc.sweep) >= std::fabs(c)) {
        DPoint2 r{p.x, p.y};
        push_to_curve(r);
        q = {r.x, r.y, p.z};
        return std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y));
      }
      return nearest_joint();
    }
    case edge_cubic: {
      double qx, qy;
      const double d = spline.distance_to_point(p.x, p.y, qx, qy);
      q = {qx, qy, p.z};
      return d;
    }
    case edge_vline:
      return nearest_joint();
    case edge_implicit: {
      double qx, qy;
      const double d = implicit.distance_to_point(p.x, p.y, qx, qy);
      q = {qx, qy, p.z};
      return d;
    }
    case edge_arc3:
      return 0;
    default:
      Exec_Error("ILLEGAL SHAPE");
  }
}

int Edge::arc_ray_cross(const DPoint2& p, BVector& marks, double x) const {
  // x is where the full curve meets the ray's line, so it must first prove to lie on the arc. Hits
  // at an arc end go through joint_rule, since the adjoining edge meets the ray at the same joint.
  const int a = arc.locate_angle(x, p.y, 1e-6);
  if (a == 0) return -1;
  if (x == p.x) return 0;
  if (a == 1) return joint_rule(*joints, joint1, p.x, marks);
  if (a == 2) return joint_rule(*joints, joint2, p.x, marks);
  return x < p.x ? 1 : -1;
}

int Edge::curve_ray_cross(const DPoint2& p, BVector& marks) const {
  auto two_crossings = [&](double xl, double xr) {
    // With xl right of p, xr is too. Otherwise two counted hits cancel: on a circle of radius 5
    // about the origin, p = (6,3) has both -4 and 4 to its left and gives -1, while p = (0,3) has
    // just -4 and gives 1, provided the hits lie in the sweep.
    if (xl > p.x) return -1;
    const int g = arc_ray_cross(p, marks, xl);
    if (g == 0) return 0;
    const int h = arc_ray_cross(p, marks, xr);
    if (h == 0) return 0;
    return (g == 1) != (h == 1) ? 1 : -1;
  };
  switch (shape) {
    case edge_line: {
      const double xa = jx(1), ya = jy(1), xb = jx(2), yb = jy(2);
      // The strict comparisons leave out horizontal edges, so the division by yb - ya is never by
      // zero.
      if ((ya < p.y && p.y < yb) || (yb < p.y && p.y < ya)) {
        const double xs = xa + (p.y - ya) * (xb - xa) / (yb - ya);
        return p.x > xs ? 1 : p.x == xs ? 0 : -1;
      }
      if (p.y == ya) return joint_rule(*joints, joint1, p.x, marks);
      if (p.y == yb) return joint_rule(*joints, joint2, p.x, marks);
      return -1;
    }
    case edge_arc: {
      const double R = arc.r1, e = p.y - arc.cy;
      if (std::fabs(e) > R) return -1;
      // At the top or bottom the ray's line merely touches the circle, which leaves the crossing
      // parity unchanged; p can at most lie on the touching point.
      if (std::fabs(std::fabs(e) - R) < 1e-6 * R) {
        if (p.x != arc.cx) return -1;
        return arc.locate_angle(p.x, p.y, 0) != 0 ? 0 : -1;
      }
      const double w = std::sqrt(R * R - e * e);
      return two_crossings(arc.cx - w, arc.cx + w);
    }
    case edge_erc: {
      const double ct = arc.tilted ? arc.tilt_cos : 1, st = arc.tilted ? arc.tilt_sin : 0;
      const double r1 = arc.r1, r2 = arc.r2, e = p.y - arc.cy;
      // t, m and q are the coefficients of a quadratic in x - cx, from the tilted ellipse at
      // height e. Untilted with r1 = 2, r2 = 1 and e = 0 they are 1, 0 and -4, so D = 16 and the
      // roots are -2 and 2. sqrt(D)/t is the chord width; a tiny one counts as touching.
      const double t = (r1 * st) * (r1 * st) + (r2 * ct) * (r2 * ct);
      const double m = 2 * (r2 * r2 - r1 * r1) * ct * st * e;
      const double q =
          e * e * ((r1 * ct) * (r1 * ct) + (r2 * st) * (r2 * st)) - (r1 * r2) * (r1 * r2);
      const double D = m * m - 4 * t * q;
      if (D < 0) return -1;
      if (std::sqrt(r1 * r2) * 1e-6 > std::sqrt(D) / t) {
        const double xt = arc.cx - m / (2 * t);
        if (p.x != xt) return -1;
        return arc.locate_angle(xt, p.y, 0) != 0 ? 0 : -1;
      }
      const double sd = std::sqrt(D);
      return two_crossings(arc.cx + (-m - sd) / (2 * t), arc.cx + (sd - m) / (2 * t));
    }
    case edge_cubic:
      // An even number of crossings cancels out, so just the parity is reported.
      return spline.ray_cross(p.x, p.y) % 2 == 1 ? 1 : -1;
    case edge_implicit:
      return implicit.cross_yline(p.x, p.y) % 2 == 1 ? 1 : -1;
    default:
      return -1;
  }
}

int Edge::cross_segment(DPoint2Vector& out, const DPoint2& p1, const DPoint2& p2, double t) const {
  if (p1.x == p2.x && p1.y == p2.y) return 0;
  if (out.size() != 2) out.resize(2, 2);
  int n = 0;
  if (shape == edge_line) {
    DPoint2 c;
    if (segments_cross2(p1, p2, DPoint2{jx(1), jy(1)}, DPoint2{jx(2), jy(2)}, c, t)) out[++n] = c;
  } else if (shape == edge_arc || shape == edge_erc) {
    // (x - cx)^2 / r1^2 + (y - cy)^2 / r2^2 = 1 along p1 + u (p2 - p1).
    const double dx = p2.x - p1.x, dy = p2.y - p1.y;
    const double ex = p1.x - arc.cx, ey = p1.y - arc.cy;
    const double i1 = 1 / (arc.r1 * arc.r1), i2 = 1 / (arc.r2 * arc.r2);
    const double A = dx * dx * i1 + dy * dy * i2;
    const double B = 2 * (ex * dx * i1 + ey * dy * i2);
    const double C = ex * ex * i1 + ey * ey * i2 - 1;
    const double D = B * B - 4 * A * C;
    // D > 0 leaves out tangent segments. For the unit circle and the segment (-2,0) to (2,0), A =
    // 16, B = -16, C = 3 and D = 64, so u is 0.25 and 0.75 and the hits are (-1,0) and (1,0).
    if (A > 0 && D > 0) {
      const double sd = std::sqrt(D);
      for (double u : {(-B - sd) / (2 * A), (-B + sd) / (2 * A)}) {
        if (u < t || u > 1 - t) continue;
        const DPoint2 c{p1.x + u * dx, p1.y + u * dy};
        // The negated t shortens the sweep, so hits close to the arc's own ends are dropped as
        // well.
        if (arc.locate_angle(c.x, c.y, -t) != 0) out[++n] = c;
      }
      // Two hits are ordered by distance from this edge's first joint, not along the segment.
      if (n == 2) {
        const double d1 = plan(out[1].x, out[1].y, jx(1), jy(1));
        const double d2 = plan(out[2].x, out[2].y, jx(1), jy(1));
        if (d2 < d1) std::swap(out[1], out[2]);
      }
    }
  }
  out.resize(n, 2);
  return n;
}

int Edge::cross_edge(DPoint2Vector& out, const Edge& e2, double t) const {
  // The arc equation in cross_segment has no tilt term, so a tilted arc must be the edge that is
  // walked; the roles are swapped for that. Two tilted arcs return 0 without a test.
  if (arc.tilted && (shape == edge_arc || shape == edge_erc)) {
    if (e2.arc.tilted && (e2.shape == edge_arc || e2.shape == edge_erc)) return 0;
    return e2.cross_edge(out, *this, t);
  }
  const double L = e2.length;
  const double U = (1 - 2 * t) * L;
  double s = t * L, step = 0.1 * U;
  if (!(U > 0)) return 0;
  DPoint2 P, Q;
  e2.point_at_distance(P, s);
  for (;;) {
    e2.point_at_distance(Q, s + step);
    if (cross_segment(out, P, Q, t) > 0) {
      // A hit on a coarse chord is retried from the same P with a tenth of the step, until the
      // chord spans about a thousandth of U and approximates the curve closely.
      if (step > 0.001 * U) {
        step /= 10;
        continue;
      }
      out.resize(1, 2);
      // The hit lies on a chord of e2, so pushing it to each curve in turn, twice, draws it
      // towards their meeting point. The last push leaves it on e2.
      push_to_curve(out[1]);
      e2.push_to_curve(out[1]);
      push_to_curve(out[1]);
      e2.push_to_curve(out[1]);
      return 1;
    }
    if (s + step < U) {
      s += step;
      P = Q;
      continue;
    }
    return 0;
  }
}

void Edge::set_box() {
  const double ax = jx(1), ay = jy(1), bx = jx(2), by = jy(2);
  box.x0 = std::fmin(ax, bx);
  box.x1 = std::fmax(ax, bx);
  box.y0 = std::fmin(ay, by);
  box.y1 = std::fmax(ay, by);
  // The joints' box must be filled first, since extend_box just adds the arc's extreme points. An
  // implicit edge takes the x and y range of its trace instead.
  if (shape == edge_arc || shape == edge_erc) arc.extend_box(box);
  if (shape == edge_implicit && implicit.tracer) box.set_xy(implicit.tracer->box);
}

void Edge::draw_edge(const DrawLine& line, const DrawText& text, int label) const {
  if (!(length > 0)) return;
  const Joint& a = *(*joints)[joint1];
  DPoint3 previous{a.pos[0], a.pos[1], a.pos[2]};
  for (int k = 0;; ++k) {
    // Dividing by 20.01 keeps k = 20 below the length (0.9995 of it) and stops the loop at k = 21,
    // whatever the rounding.
    const double s = k * length / 20.01;
    if (!(s < length)) break;
    // Starting from the previous point carries z along, because point_at_distance3 does not write
    // it for planar shapes.
    DPoint3 p = previous;
    point_at_distance3(p, s);
    line(previous, p);
    previous = p;
  }
  if (label > 0 && text) {
    DPoint3 mid{a.pos[0], a.pos[1], a.pos[2]};
    point_at_distance3(mid, length / 2);
    char buf[24];
    std::snprintf(buf, sizeof buf, "e%d", label);
    text(mid, buf);
  }
}
