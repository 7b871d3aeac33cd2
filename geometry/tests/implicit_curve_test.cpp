// Implicit curves traced through closed-form functions: lengths and end
// points, level mode, the start, singularity and end checks, stored-trace
// queries, segments and re-traces.
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/rk_trace.h"
#include "geometry/tests/geometry_fixtures.h"

namespace {

const double kPi = M_PI;

// x^2 + y^2 - c
CurveFunction circle(double c) {
  return [c](double x, double y, double out[3]) {
    out[0] = x * x + y * y - c;
    out[1] = 2 * x;
    out[2] = 2 * y;
  };
}

struct CurveDomain {
  Domain d{nullptr, nullptr};
  CurveDomain() { d.limits.gridlock = 1e-6; }
  int32_t curve(int32_t a, int32_t b, CurveFunction f, int32_t mode = 4) {
    return d.edges.make_implicit_edge(a, b, nullptr, mode, d.limits, nullptr, std::move(f));
  }
};

}  // namespace

// EdgeList::make_implicit_edge, RKtrace::integrate_to
TEST(RKtrace, QuarterCircleEndsOnItsEndJoint) {
  for (int level_mode : {0, 1}) {
    CurveDomain t;
    const int32_t a = joint_at(t.d, 1, 0), b = joint_at(t.d, 0, 1);
    const int32_t k = t.curve(a, b, level_mode ? circle(0) : circle(1), 4 | (level_mode << 4));
    const Edge& e = *t.d.edges[k];
    const RKtrace& tr = *e.implicit.tracer;
    EXPECT_EQ(e.shape, edge_implicit);
    EXPECT_NE(e.flags & edge_curve, 0u);
    EXPECT_NEAR(tr.level, level_mode ? 1 : 0, 1e-15);
    // the last step is cut where the chord passes the end joint
    EXPECT_NEAR(e.length, kPi / 2, 0.01) << "level mode " << level_mode;
    const DPoint2 last = tr.points[tr.points.size()];
    EXPECT_EQ(last.x, 0);
    EXPECT_EQ(last.y, 1);
    EXPECT_GT(tr.points[2].y, 0) << "direction code 4: towards +y, counter-clockwise";
    // chord turning misses half of the first and last steps' turn
    EXPECT_GT(tr.turning[tr.turning.size()], 1.0);
    EXPECT_LE(tr.turning[tr.turning.size()], kPi / 2 + 1e-9);
    EXPECT_NEAR(e.box.x0, 0, 1e-9);
    EXPECT_NEAR(e.box.y1, 1, 1e-9);
    EXPECT_EQ(tr.arclength.size(), tr.points.size());
    EXPECT_EQ(tr.turning.size(), tr.points.size());
  }
}

// RKtrace::find, cross_yline, radius; the edge queries over the trace
TEST(RKtrace, QueriesAnswerFromTheStoredTrace) {
  CurveDomain t;
  const int32_t a = joint_at(t.d, 1, 0), b = joint_at(t.d, -1, 0);
  const Edge& e = *t.d.edges[t.curve(a, b, circle(1))];
  const RKtrace& tr = *e.implicit.tracer;
  EXPECT_NEAR(e.length, kPi, 0.01);
  EXPECT_NEAR(tr.turning[tr.turning.size()], kPi, 0.4) << "a half circle turns by nearly pi";
  double x, y;
  tr.find(tr.length(), x, y);
  EXPECT_NEAR(x, -1, 1e-9);
  tr.find(tr.length() + 1, x, y);
  EXPECT_NEAR(x, -1, 1e-9) << "above the length: the last point";
  // the trace is coarse: a query is as good as its nearest stored points
  double gap = 0;
  for (int32_t i = 2; i <= tr.arclength.size(); ++i)
    gap = std::fmax(gap, tr.arclength[i] - tr.arclength[i - 1]);
  tr.find(kPi / 2, x, y);
  EXPECT_NEAR(x, 0, 0.05);
  EXPECT_NEAR(x * x + y * y, 1, 0.02) << "one Newton step from the chord towards the curve";
  EXPECT_TRUE(raises([&] { tr.find(-1, x, y); }, "Point not found in RKtrace::find"));

  EXPECT_NEAR(e.distance_along(DPoint2{0, 1.2}), kPi / 2, gap);
  DPoint2 p;
  e.point_at_distance(p, kPi / 4);
  EXPECT_NEAR(p.x, std::sqrt(0.5), 0.05);
  EXPECT_NEAR(tr.radius(0, 1), 1, 0.1);
  BVector marks;
  EXPECT_EQ(e.curve_ray_cross(DPoint2{2, 0.5}, marks), -1) << "both branches";
  EXPECT_EQ(e.curve_ray_cross(DPoint2{0, 0.5}, marks), 1) << "only the left branch";
  EXPECT_EQ(e.curve_ray_cross(DPoint2{0, 1.5}, marks), -1);
  EXPECT_EQ(tr.cross_yline(-5, 0), 1) << "through the first point: counted before the segments";
  DPoint3 q;
  EXPECT_NEAR(e.distance_to_point(DPoint3{0, 2, 0}, q, 0), 1, gap);
}

// RKtrace on a straight curve
TEST(RKtrace, StraightTraceDoesNotTurn) {
  RKtrace tr;
  tr.setfunction([](double, double y, double out[3]) {
    out[0] = y;
    out[1] = 0;
    out[2] = 1;
  });
  tr.setscale(1, 1);
  ASSERT_TRUE(tr.setflip(0, 0));
  const double s[2] = {0, 0}, e[2] = {-3, 0};
  EXPECT_TRUE(tr.integrate_to(s, e, 0, 1e6));
  EXPECT_NEAR(tr.length(), 3, 1e-9);
  EXPECT_EQ(tr.turning[tr.turning.size()], 0);
}

// RKtrace::push_to_curve at a singular point
TEST(RKtrace, NewtonStepAtASingularPointLeavesThePoint) {
  RKtrace tr;
  tr.setfunction([](double x, double y, double out[3]) {
    out[0] = x * x + y * y + 1;  // no zero; gradient 0 at the origin
    out[1] = 2 * x;
    out[2] = 2 * y;
  });
  double x = 0, y = 0;
  EXPECT_EQ(tr.push_to_curve(x, y), 1);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_TRUE(std::isfinite(x));
}

// EdgeList::make_implicit_edge: the joint checks
TEST(EdgeList, ImplicitCurveErrorsAtTheirJoints) {
  struct Case {
    const char* what;
    double a[2], b[2];
    CurveFunction f;
    const char* message;
  } cases[] = {
      {"start off the curve", {1.1, 0}, {0, 1}, circle(1), "Start point is not on the curve."},
      {"singular start",
       {0, 0},
       {1, 1},
       [](double x, double y, double out[3]) {
         const double r = x * x + y * y;
         out[0] = r * r;
         out[1] = 4 * r * x;
         out[2] = 4 * r * y;
       },
       "Cannot follow curve from a singularity.\n(Function and its derivatives are all zero)"},
      {"end off the curve", {1, 0}, {0, 1.1}, circle(1), "End point is not on the curve."},
      // the end lies on another branch: the trace goes round its own circle
      // until the step cap and never gets there
      {"end never reached",
       {1, 0},
       {10, 0},
       [](double x, double y, double out[3]) {
         const double r = x * x + y * y;
         out[0] = (r - 1) * (r - 100);
         out[1] = 2 * x * (r - 100) + 2 * x * (r - 1);
         out[2] = 2 * y * (r - 100) + 2 * y * (r - 1);
       },
       "End point is not on the curve."},
      // the gradient is lost half way (a pole of the script's expression):
      // the integrator cannot go on, which is the curve's fault, not ours
      {"trace stalls",
       {1, 0},
       {0, 1},
       [](double x, double y, double out[3]) {
         out[0] = x * x + y * y - 1;
         out[1] = x > 0.5 ? 2 * x : std::nan("");
         out[2] = 2 * y;
       },
       "Cannot follow curve from this point.\n(The trace stalls where the function or its "
       "derivatives do not stay finite)"},
  };
  for (Case& c : cases) {
    CurveDomain t;
    const int32_t a = joint_at(t.d, c.a[0], c.a[1]), b = joint_at(t.d, c.b[0], c.b[1]);
    t.d.joints[b]->location.start_line = 7;
    int cat = 0;
    const std::string m = raised([&] { t.curve(a, b, c.f); }, &cat);
    EXPECT_EQ(m, c.message) << c.what;
    EXPECT_EQ(cat, 100) << c.what;
    EXPECT_LE(t.d.edges.count, 1) << c.what;
  }
}

// EdgeList::segment_implicit_edge, remake_icurve; copies
TEST(EdgeList, ImplicitSegmentsAndRetrace) {
  CurveDomain t;
  const int32_t a = joint_at(t.d, 1, 0), b = joint_at(t.d, -1, 0), m = joint_at(t.d, 0, 1);
  const int32_t k = t.curve(a, b, circle(1));
  const int32_t piece = t.d.edges.segment_implicit_edge(a, m, k);
  EXPECT_EQ(t.d.edges.segment_implicit_edge(m, a, k), -piece) << "no duplicate piece";
  EXPECT_NEAR(t.d.edges[piece]->length, kPi / 2, 0.01);
  EXPECT_EQ(t.d.edges[piece]->implicit.tracer->flip, t.d.edges[k]->implicit.tracer->flip);
  const double rest = t.d.edges.remake_icurve(k, m, b);
  EXPECT_NEAR(rest, kPi / 2, 0.01);
  const int32_t c = t.d.edges.copy_edge(*t.d.edges[piece]);
  EXPECT_EQ(t.d.edges[c]->implicit.tracer->points.size(),
            t.d.edges[piece]->implicit.tracer->points.size())
      << "copies keep the trace";
}

// EdgeList::make_implicit_edge without a curve function
TEST(EdgeList, ImplicitCurveWithoutAnEvaluatorAddsNoEdge) {
  CurveDomain t;
  const int32_t a = joint_at(t.d, 1, 0), b = joint_at(t.d, 0, 1);
  register_implicit_curve_setup(nullptr);
  int cat = 0;
  EXPECT_NE(
      raised([&] { t.curve(a, b, CurveFunction()); }, &cat).find("no curve evaluator registered"),
      std::string::npos);
  EXPECT_EQ(cat, 1);
  EXPECT_EQ(t.d.edges.count, 0);
  // the registered set-up supplies the function from the expression
  register_implicit_curve_setup([](EdgeImplicit& part, Tree* expr) {
    part.curve = expr;
    return circle(1);
  });
  EXPECT_EQ(t.curve(a, b, CurveFunction()), 1);
  EXPECT_NEAR(t.d.edges[1]->length, kPi / 2, 0.01);
  register_implicit_curve_setup(nullptr);
}

// RKtrace::max_step: a curve's stored trace answers the point queries, so
// 200 degrees of the unit circle must not be 9 points: with the default
// resolution every point at arc length s lies within 1e-3 rad of angle s,
// and a finer max_step on a re-trace records steps no longer than it.
TEST(RKtrace, TraceResolutionFollowsTheSpacing) {
  CurveDomain t;
  const double end = 200 * kPi / 180;
  const int32_t a = joint_at(t.d, 1, 0), b = joint_at(t.d, std::cos(end), std::sin(end));
  t.d.limits.extend_xyz(1, 0, 0);
  t.d.limits.extend_xyz(-1, 1, 0);
  const int32_t k = t.curve(a, b, circle(1));
  const Edge& e = *t.d.edges[k];
  EXPECT_NEAR(e.length, end, 1e-3);
  EXPECT_GE(e.implicit.tracer->points.size(), 32);
  for (int i = 1; i < 20; ++i) {
    const double s = end * i / 20;
    DPoint2 p;
    e.point_at_distance(p, s);
    double angle = std::atan2(p.y, p.x);
    if (angle < 0) angle += 2 * kPi;
    EXPECT_NEAR(angle, s, 1e-3) << s;
  }
  RKtrace& tr = *t.d.edges[k]->implicit.tracer;
  tr.max_step = 0.01;
  t.d.edges.remake_icurve(k, a, b);
  for (int i = 2; i <= tr.arclength.size(); ++i)
    EXPECT_LE(tr.arclength[i] - tr.arclength[i - 1], 0.01 * (1 + 1e-6)) << i;
}

// A tight curve asked for coarse steps (a circle of radius 0.2 at a step
// of 0.17, as NGRID = 3 on a plate of width 2 asks): the stored chords
// still turn little at each point, so the trace keeps the half circle's
// length and its turning, and every stored point answers for the curve.
TEST(RKtrace, CoarseStepsStillFollowATightCurve) {
  CurveDomain t;
  const int32_t a = joint_at(t.d, 0.2, 0), b = joint_at(t.d, -0.2, 0);
  RKtrace& made = *t.d.edges[t.curve(a, b, circle(0.04))]->implicit.tracer;
  made.max_step = 0.17;
  const int32_t k = 1;
  t.d.edges.remake_icurve(k, a, b);
  const RKtrace& tr = *t.d.edges[k]->implicit.tracer;
  EXPECT_NEAR(tr.length(), 0.2 * kPi, 2e-3);
  EXPECT_GT(tr.turning[tr.turning.size()], 0.9 * kPi);
  for (int i = 2; i <= tr.turning.size(); ++i)
    EXPECT_LE(tr.turning[i] - tr.turning[i - 1], 0.2) << i;
}
