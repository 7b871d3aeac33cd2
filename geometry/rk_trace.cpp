#include "geometry/rk_trace.h"

#include <cmath>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"

namespace {

// The most a step may turn the traced curve, in radians.
constexpr double kMaxTurn = 0.15;

}  // namespace

RKtrace::RKtrace() {
  thread = static_cast<int16_t>(current_thread_index(-1));
  resize(3);
}

void RKtrace::eval(double x, double y, double out[3]) const {
  if (!function) Exec_Error("RKtrace: no curve function");
  function(x, y, out);
}

double RKtrace::residual(double x, double y) const {
  double v[3];
  eval(x, y, v);
  return v[0] - level;
}

void RKtrace::setscale(double a, double b) {
  if (yscal.size() != 3) resize(3);
  yscal[1] = a;
  yscal[2] = b;
  yscal[3] = std::sqrt(a * a + b * b);
}

void RKtrace::derivatives(double, const DVector& state, DVector& d) {
  double v[3];
  eval(state[1], state[2], v);
  d[1] = -flip * v[2];
  d[2] = flip * v[1];
  d[3] = std::sqrt(d[1] * d[1] + d[2] * d[2]);
}

bool RKtrace::setflip(double x, double y) {
  KX_TRACE_THREAD("RKtrace::setflip", thread);
  flip = 1;
  DVector state, d;
  state.resize(3, 3);
  d.resize(3, 3);
  state[1] = x;
  state[2] = y;
  derivatives(0, state, d);
  if (d[1] == 0 && d[2] == 0) return false;
  if ((direction == 1 && d[1] < 0) || (direction == 2 && d[1] > 0) ||
      (direction == 4 && d[2] < 0) || (direction == 8 && d[2] > 0))
    flip = -1;
  return true;
}

double RKtrace::push_to_curve(double& x, double& y) const {
  double v[3];
  eval(x, y, v);
  const double r = v[0] - level;
  const double g = v[1] * v[1] + v[2] * v[2];
  // A singular point has no Newton direction: the point stays.
  if (r != 0 && g > 0) {
    x -= v[1] * r / g;
    y -= v[2] * r / g;
  }
  return r;
}

bool RKtrace::integrate0(const double start[2], const double end[2], bool given, double t1,
                         double t2) {
  KX_TRACE_THREAD("RKtrace::integrate0", thread);
  if (yscal.size() != 3) resize(3);
  yout[1] = start[0];
  yout[2] = start[1];
  yout[3] = 0;
  end_given = given && end;
  end_reached = false;
  if (end_given) {
    endx = end[0];
    endy = end[1];
  }
  arclength.resize(0, -1);
  points.resize(0, -1);
  turning.resize(0, -1);
  arclength.push(0);
  points.push(DPoint2{start[0], start[1]});
  turning.push(0);
  box = {start[0], start[1], start[0], start[1]};
  if (end_given) box.extend(DPoint2{endx, endy});
  steps_ = 0;
  integrate(t1, t2, 0.001, 1e-4);
  return !end_given || end_reached;
}

double RKtrace::step_limit() {
  const double whole = x2 - x1;
  if (++steps_ >= step_cap) return 0;  // ends the run after this step
  if (!end_given) return whole;
  const double x0 = y[1], y0 = y[2], s0 = y[3];
  const double xa = yout[1], ya = yout[2], s1 = yout[3];
  const double ds = s1 - s0;
  if (std::hypot(endx - x0, endy - y0) >= 2 * ds) return whole;
  // The step passes the end's x (or y) only when the end lies within the
  // step's own fraction 0..1: near an extreme of x the product is small on
  // both sides, and a fraction beyond 1 would snap a step that stops short.
  const double lx = xa != x0 ? (endx - x0) / (xa - x0) : 0;
  const double ly = ya != y0 ? (endy - y0) / (ya - y0) : 0;
  const auto within = [](double f) { return f >= -1e-6 && f <= 1 + 1e-6; };
  double l;
  if ((endx - x0) * (endx - xa) < 1e-6 * ds && within(lx)) {
    l = lx;
  } else if ((endy - y0) * (endy - ya) < 1e-6 * ds && within(ly)) {
    l = ly;
  } else {
    return whole;
  }
  // The end must lie along this step, not merely level with it: a step
  // that passes the end's x or y on another branch of the curve would
  // otherwise jump across to it.
  const double cx = xa - x0, cy = ya - y0, c2 = cx * cx + cy * cy;
  double u = c2 > 0 ? ((endx - x0) * cx + (endy - y0) * cy) / c2 : 0;
  u = std::fmin(1.0, std::fmax(0.0, u));
  if (std::hypot(endx - (x0 + u * cx), endy - (y0 + u * cy)) > 0.5 * ds) return whole;
  yout[1] = endx;
  yout[2] = endy;
  yout[3] = s0 + l * ds;
  end_reached = true;
  return l * h;
}

void RKtrace::after_step(const DVector&, double t) {
  // The next step in t may cover no more than max_step of arc length at
  // the speed of the step just taken.
  const double speed = t > x ? (yout[3] - y[3]) / (t - x) : 0;
  if (max_step > 0 && speed > 0) hnext = std::fmin(hnext, max_step / speed);
  push_to_curve(yout[1], yout[2]);
  const int32_t n = points.size();
  points.push(DPoint2{yout[1], yout[2]});
  arclength.push(yout[3]);
  box.extend(DPoint2{yout[1], yout[2]});
  if (n <= 1) {
    turning.push(0);
    return;
  }
  const double sm = arclength[n - 1], s0 = arclength[n], sp = arclength[n + 1];
  if (s0 == sp || sm == s0) {
    turning.push(turning[n]);
    return;
  }
  const DPoint2 &a = points[n - 1], &b = points[n], &c = points[n + 1];
  // The sine of the angle between the two chords, over the chords' own
  // lengths: the last step is cut short at the end point, and its arc
  // length is only the fraction of the step, so dividing by arc lengths
  // there would add up to a quarter turn that the curve does not make.
  const double l1 = std::hypot(b.x - a.x, b.y - a.y), l2 = std::hypot(c.x - b.x, c.y - b.y);
  if (l1 == 0 || l2 == 0) {
    turning.push(turning[n]);
    return;
  }
  double q = ((c.x - b.x) * (b.y - a.y) - (c.y - b.y) * (b.x - a.x)) / (l1 * l2);
  // Rounding can push the sine of a straight step just past 1.
  q = std::fmax(-1.0, std::fmin(1.0, q));
  const double turn = std::fabs(std::asin(q));
  turning.push(turning[n] + turn);
  // The stored points stand for the curve in every later query (nearest
  // point, turning, crossings), so a step may turn it by no more than
  // kMaxTurn whatever spacing it was asked for: coarse steps round a tight
  // curve cut it into chords well inside it (a circle of radius 0.2 traced
  // in steps of 0.17 at NGRID = 3 lost its region tags).
  // The curvature from the last two chords sets the longest next step.
  if (turn > 0 && speed > 0) hnext = std::fmin(hnext, 0.5 * (l1 + l2) * kMaxTurn / turn / speed);
}

int32_t RKtrace::find(double px, double py) const {
  double best = 1e37;
  int32_t k = 0;
  for (int32_t i = 1; i <= points.size(); ++i) {
    const double d = std::hypot(points[i].x - px, points[i].y - py);
    if (d < best) best = d, k = i;
  }
  return k;
}

void RKtrace::find(double s, double& x, double& y) const {
  const int32_t n = points.size();
  for (int32_t i = 1; i < n; ++i) {
    if (arclength[i] <= s && s <= arclength[i + 1]) {
      const double span = arclength[i + 1] - arclength[i];
      const double u = span > 0 ? (s - arclength[i]) / span : 0;
      x = points[i].x * (1 - u) + points[i + 1].x * u;
      y = points[i].y * (1 - u) + points[i + 1].y * u;
      push_to_curve(x, y);
      return;
    }
  }
  if (n > 0 && s > arclength[n]) {
    x = points[n].x;
    y = points[n].y;
    push_to_curve(x, y);
    return;
  }
  Exec_Error("Point not found in RKtrace::find");
}

int RKtrace::cross_yline(double px, double py) const {
  const int32_t n = points.size();
  if (n == 0) return 0;
  int count = py == points[1].y ? 1 : 0;
  for (int32_t i = 1; i < n; ++i) {
    const DPoint2 &a = points[i], &b = points[i + 1];
    if (b.y == a.y) continue;
    const double d = (py - a.y) / (b.y - a.y);
    if (d > 0 && d <= 1 && px > a.x + d * (b.x - a.x)) ++count;
  }
  return count;
}

double RKtrace::radius(double px, double py) const {
  const int32_t n = points.size();
  if (n < 3) return 1e37;
  int32_t k = find(px, py);
  if (k > n - 2) k = n - 2;
  if (k < 2) k = 2;
  const double dm = arclength[k - 1] - arclength[k], dp = arclength[k + 1] - arclength[k];
  const double e = dm * dp * (dm - dp);
  if (e == 0) return 1e37;
  const DPoint2 &a = points[k - 1], &b = points[k], &c = points[k + 1];
  const double xs = 2 * ((a.x - b.x) * dp - (c.x - b.x) * dm) / e;
  const double ys = 2 * ((a.y - b.y) * dp - (c.y - b.y) * dm) / e;
  const double kappa = std::hypot(xs, ys);
  return kappa > 0 ? 1 / kappa : 1e37;
}

void RKtrace::copy(const RKtrace& s, bool with_trace) {
  endx = s.endx;
  endy = s.endy;
  end_given = s.end_given;
  direction = s.direction;
  level = s.level;
  flip = s.flip;
  function = s.function;
  box = s.box;
  step_cap = s.step_cap;
  max_step = s.max_step;
  if (yscal.size() != 3) resize(3);
  for (int32_t i = 1; i <= 3 && i <= s.yscal.size(); ++i) yscal[i] = s.yscal[i];
  if (with_trace) {
    arclength.assign(s.arclength);
    points.assign(s.points);
    turning.assign(s.turning);
    end_reached = s.end_reached;
  }
}
