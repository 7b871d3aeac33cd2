// Arc edges: the constructions of an arc between two joints (through a
// third point, about a centre with a tilt, by radius, by angle) and the
// search for an existing matching arc.
#include <cmath>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "equations/domain_limits.h"
#include "geometry/domain_entities.h"
#include "geometry/edge.h"
#include "numerics/special_functions.h"

// The scaling by the opposite radius makes the result the parameter a of point_at, not the polar
// direction: with r1 = 2 and r2 = 1 the point (1.414, 0.707) scales to (1.414, 1.414), 45 degrees.
// Centre, radii and tilt must be set before this is called.
double EdgeArc::angle_of(double x, double y) const {
  double a = x - cx, b = y - cy;
  if (tilted) {
    const double u = a * tilt_cos + b * tilt_sin;
    const double v = b * tilt_cos - a * tilt_sin;
    a = u;
    b = v;
  }
  return angle_between_points(0, 0, a * r2, b * r1);
}

double EdgeArc::angle_offset(double x, double y) const {
  // Both angles lie within one turn, so a single correction is enough: from start 350 degrees to a
  // point at 10, the raw -340 becomes 20.
  double c = angle_of(x, y) - start;
  if (c > M_PI) c -= 2 * M_PI;
  if (c < -M_PI) c += 2 * M_PI;
  return c;
}

void EdgeArc::point_at(double a, double& x, double& y) const {
  const double ct = tilted ? tilt_cos : 1, st = tilted ? tilt_sin : 0;
  x = cx + r1 * std::cos(a) * ct - r2 * std::sin(a) * st;
  y = cy + r1 * std::cos(a) * st + r2 * std::sin(a) * ct;
}

int EdgeArc::locate_angle(double x, double y, double tol) const {
  const double c = angle_offset(x, y);
  const double g = std::fabs(sweep);
  const double t = tol * g;
  // f is the offset in the arc's running direction, so clockwise arcs pass the same tests: sweep
  // -90 degrees with c = -45 gives f = 45, inside 0..90. A negative tol shortens the range at both
  // ends.
  const double f = sweep >= 0 ? c : -c;
  if (!(-t <= f && f <= g + t)) return 0;
  if (t >= std::fabs(c)) return 1;
  if (t >= std::fabs(f - g)) return 2;
  return 3;
}

void EdgeArc::extend_box(DRect3& box) const {
  const double ct = tilted ? tilt_cos : 1, st = tilted ? tilt_sin : 0;
  // x extreme where -r1 sin a ct - r2 cos a st = 0; y where -r1 sin a st + r2 cos a ct = 0.
  const double ax = std::atan2(-r2 * st, r1 * ct);
  const double ay = std::atan2(r2 * ct, r1 * st);
  // The opposite extremes lie half a turn away. Untilted, the angles are 0, 180, 90 and 270
  // degrees, and an arc from 45 to 135 takes in just the top point. The joints must already be in
  // the box, as set_box arranges.
  for (double a : {ax, ax + M_PI, ay, ay + M_PI}) {
    double x, y;
    point_at(a, x, y);
    if (locate_angle(x, y, 0) != 0) box.extend_xy(DPoint2{x, y});
  }
}

void EdgeArc::set_sweep(const double a[3], const double b[3]) {
  start = angle_of(a[0], a[1]);
  sweep = angle_of(b[0], b[1]) - start;
  if (sweep > M_PI) sweep -= 2 * M_PI;
  if (sweep < -M_PI) sweep += 2 * M_PI;
}

void EdgeArc::circle_through(const double A[3], const double B[3], const double E[3]) {
  const double d1 = B[1] - A[1], d2 = E[1] - B[1];
  // f is 0 for collinear or coinciding points and is the divisor below. The flag set here becomes
  // a parse error in finish_arc_edge.
  const double f = d1 * (B[0] - E[0]) - d2 * (A[0] - B[0]);
  if (f == 0) {
    ambiguous = true;
    return;
  }
  cx = ((A[1] - E[1]) * d2 * d1 + (E[0] + B[0]) * (B[0] - E[0]) * d1 -
        (B[0] + A[0]) * (A[0] - B[0]) * d2) *
       0.5 / f;
  // cy comes from the bisector of the chord with the larger rise, which is nonzero because f is.
  // The points (1,0), (0,1), (-1,0) give the centre (0,0).
  if (std::fabs(d1) > std::fabs(d2))
    cy = 0.5 * (A[1] + B[1] - (A[0] - B[0]) * (A[0] + B[0] - 2 * cx) / d1);
  else
    cy = 0.5 * (E[1] + B[1] - (B[0] - E[0]) * (E[0] + B[0] - 2 * cx) / d2);
  cz = 0;
  r1 = r2 = std::sqrt((A[0] - cx) * (A[0] - cx) + (A[1] - cy) * (A[1] - cy) + A[2] * A[2]);
  set_sweep(A, B);
}

int EdgeArc::from_center(const double A[3], const double B[3], const double C[2], double degrees) {
  tilt = degrees * M_PI / 180;
  double ax = A[0] - C[0], ay = A[1] - C[1], bx = B[0] - C[0], by = B[1] - C[1];
  if (tilt != 0) {
    tilted = true;
    tilt_cos = std::cos(tilt);
    tilt_sin = std::sin(tilt);
    auto turn = [&](double& u, double& v) {
      const double nu = u * tilt_cos + v * tilt_sin, nv = v * tilt_cos - u * tilt_sin;
      u = nu;
      v = nv;
    };
    turn(ax, ay);
    turn(bx, by);
  }
  const double ax2 = ax * ax, ay2 = ay * ay, bx2 = bx * bx, by2 = by * by;
  cx = C[0];
  cy = C[1];
  cz = 0;
  // Joints equally far from the centre make a circle whatever the tilt. The results 1 and 2 double
  // as edge_arc and edge_erc: make_arc_edge stores them as the shape.
  if (std::fabs((ax2 + ay2) - (bx2 + by2)) <= 1e-8 * (ax2 + ay2 + bx2 + by2)) {
    r1 = r2 = std::sqrt(bx2 + by2);
    set_sweep(A, B);
    return 1;
  }
  // A single equal pair of squares would make one of the divisors below zero.
  if (by2 == ay2 || bx2 == ax2) {
    ambiguous = true;
    return 2;
  }
  // Solves x^2/r1^2 + y^2/r2^2 = 1 for both joints: (2,0) and (0,1) give n = -4, r1 = 2, r2 = 1.
  // fabs keeps the roots real when no ellipse fits; e1 and e2 then differ, which yields 6.
  const double n = bx2 * ay2 - by2 * ax2;
  r1 = std::sqrt(std::fabs(n / (ay2 - by2)));
  r2 = std::sqrt(std::fabs(n / (bx2 - ax2)));
  set_sweep(A, B);
  const double e1 = ax2 / (r1 * r1) + ay2 / (r2 * r2);
  const double e2 = bx2 / (r1 * r1) + by2 / (r2 * r2);
  return std::fabs(e1 - e2) > 1e-8 ? 6 : 2;
}

bool EdgeArc::from_radius(const double A[3], const double B[3], double R, double tolerance) {
  const double mx = 0.5 * (A[0] + B[0]), my = 0.5 * (A[1] + B[1]);
  double d = mx - A[0], e = my - A[1];
  const double q = d * d + e * e;
  // Returning true for coinciding joints lets finish_arc_edge report the ambiguity in place of the
  // caller's radius error.
  if (q == 0) {
    ambiguous = true;
    return true;
  }
  // g is the squared ratio of the centre's height over the chord to half the chord. From (0,0) to
  // (2,0), R = 1.414 gives g = 1 and centre (1,1); R = -1.414 gives (1,-1). A g just below 0 is
  // accepted as a half circle, hence the fabs.
  const double g = R * R / q - 1;
  if (g < -2 * std::fabs(tolerance)) return false;
  const double k = std::sqrt(std::fabs(g));
  d *= k;
  e *= k;
  if (R > 0) {
    cx = mx - e;
    cy = my + d;
  } else {
    cx = mx + e;
    cy = my - d;
  }
  cz = 0;
  r1 = r2 = std::fabs(R);
  set_sweep(A, B);
  return true;
}

int32_t EdgeArc::from_angle_at_center(JointList& joints, int32_t a, const double C[2],
                                      DomainLimits& limits, double angle) {
  const Joint& ja = *joints[a];
  const double dx = ja.pos[0] - C[0], dy = ja.pos[1] - C[1];
  const double p[3] = {C[0] + dx * std::cos(angle) - dy * std::sin(angle),
                       C[1] + dx * std::sin(angle) + dy * std::cos(angle), ja.pos[2]};
  const TextLoc where = ja.location;
  const int32_t b = joints.find_or_add_joint(p, limits, 0);
  joints[b]->location = where;
  cx = C[0];
  cy = C[1];
  cz = 0;
  r1 = r2 = std::hypot(dx, dy);
  start = angle_between_points(C[0], C[1], ja.pos[0], ja.pos[1]);
  // Stored as given, since set_sweep would fold 270 degrees to -90.
  sweep = angle;
  return b;
}

int32_t EdgeList::make_arc_edge(int32_t first, int32_t second, int32_t third, int kind,
                                const double point[2], double radius, double angle,
                                DomainLimits& limits, const TextLoc& location, const char* name) {
  KX_TRACE_THREAD("Edge::make_arc_edge", thread);
  EdgeArc arc;
  int32_t shape = edge_arc;
  const double* A = (*joints)[first]->pos;
  switch (kind) {
    case 0:
      arc.circle_through(A, (*joints)[second]->pos, (*joints)[third]->pos);
      break;
    case 1: {
      const int r = arc.from_center(A, (*joints)[second]->pos, point, angle);
      if (r == 6)
        Parse_Error(location, "Bad Arc. No ellipse passes through the given points.", nullptr,
                    nullptr);
      shape = r;
      break;
    }
    case 2:
      // A radius the chord does not fit is the user's geometry, not a fault.
      if (!arc.from_radius(A, (*joints)[second]->pos, radius, limits.fuzz))
        Parse_Error(location, "Radius too small for distance.", nullptr, nullptr);
      break;
    case 3:
      second = arc.from_angle_at_center(*joints, first, point, limits, angle);
      break;
    default:
      Exec_Error("Edge::make_arc_edge: unknown arc kind");
  }
  return finish_arc_edge(arc, first, second, limits, shape, location, name);
}

int32_t EdgeList::finish_arc_edge(const EdgeArc& arc, int32_t first, int32_t second,
                                  DomainLimits& limits, int32_t shape, const TextLoc& location,
                                  const char* name) {
  KX_TRACE_THREAD("Edge::finish_arc_edge", thread);
  if (arc.ambiguous)
    Parse_Error(
        location,
        "Arc definition is ambiguous\n(More than one ellipse satisfies the definition)",
        nullptr, nullptr);
  if (std::fmin(arc.r1, arc.r2) <= 0) Parse_Error(location, "Zero-Radius arc", nullptr, nullptr);
  const double* A = (*joints)[first]->pos;
  const double* B = (*joints)[second]->pos;
  const double chord = std::sqrt((A[0] - B[0]) * (A[0] - B[0]) + (A[1] - B[1]) * (A[1] - B[1]) +
                                 (A[2] - B[2]) * (A[2] - B[2]));
  for (int32_t k = 1; k <= count; ++k) {
    Edge& e = *items[k];
    if (e.shape != edge_arc && e.shape != edge_erc) continue;
    int32_t sign = 0;
    if (e.joint1 == first && e.joint2 == second)
      sign = 1;
    else if (e.joint1 == second && e.joint2 == first)
      sign = -1;
    if (!sign) continue;
    // Centre and radii must agree within 1% of the smaller of mean radius and chord: radius 1 and
    // chord 1.41 give t = 0.01. Coinciding joints give t = 0, which the strict comparisons never
    // meet, so a new edge is added.
    const double t = 0.01 * std::fmin(std::sqrt(e.arc.r1 * e.arc.r2), chord);
    if (std::fabs(arc.cx - e.arc.cx) < t && std::fabs(arc.cy - e.arc.cy) < t &&
        std::fabs(arc.r1 - e.arc.r1) < t && std::fabs(arc.r2 - e.arc.r2) < t) {
      if (name && *name) e.names.push_cstr(name);
      return sign * k;
    }
  }
  const int32_t k = new_edge(first, second, name);
  Edge& e = *items[k];
  e.arc = arc;
  e.flags |= edge_curve;
  e.shape = shape;
  // Shape and arc are stored before this because distance_along and set_box both read them.
  e.length = shape == edge_arc ? std::fabs(arc.r1 * arc.sweep)
                               : std::fabs(e.distance_along(DPoint2{B[0], B[1]}));
  e.set_box();
  limits.shortseg = std::fmin(limits.shortseg, e.length);
  DBounds b;
  b.box = e.box;
  limits.extend_bounds(b);
  return k;
}
