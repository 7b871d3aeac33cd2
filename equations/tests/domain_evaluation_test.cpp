// The domain's curves and periodic maps evaluated through the evaluator:
// the circle x^2 + y^2 = 1 traced from (1, 0) to (0, 1), and the affine
// transforms of two maps, one of them singular.
#include <gtest/gtest.h>

#include <cmath>

#include "equations/curve_function.h"
#include "equations/periodic_map.h"
#include "equations/tests/evaluator_fixture.h"
#include "geometry/domain.h"
#include "geometry/rk_trace.h"

namespace {

class DomainEvaluationTest : public EvaluatorFixture {};

}  // namespace

// curve_function with EdgeList::make_implicit_edge
TEST_F(DomainEvaluationTest, QuarterCircleThroughTheEvaluator) {
  Tree* f = classified("X^2 + Y^2 - 1");
  Tree* fx = classified("2*X");
  Tree* fy = classified("2*Y");
  double v[3];
  CurveFunction fn = curve_function(&ev(), f, fx, fy);
  fn(3, 4, v);
  EXPECT_DOUBLE_EQ(v[0], 24);
  EXPECT_DOUBLE_EQ(v[1], 6);
  EXPECT_DOUBLE_EQ(v[2], 8);

  Domain d(nullptr, nullptr);
  d.limits.gridlock = 1e-6;
  const double a[3] = {1, 0, 0}, b[3] = {0, 1, 0};
  const int32_t ja = d.joints.add_joint(a, 0), jb = d.joints.add_joint(b, 0);
  const int32_t k = d.edges.make_implicit_edge(ja, jb, f, 4, d.limits, nullptr, fn);
  const Edge& e = *d.edges[k];
  EXPECT_NEAR(e.length, M_PI / 2, 0.01);
  const RKtrace& t = *e.implicit.tracer;
  EXPECT_EQ(t.points[t.points.size()].x, 0);
  EXPECT_EQ(t.points[t.points.size()].y, 1);
  EXPECT_EQ(d.edges.make_implicit_edge(jb, ja, f, 4, d.limits, nullptr, fn), -k)
      << "the same curve expression between the same joints";
}

// periodic_map_function with Domain::get_periodic_transforms
TEST_F(DomainEvaluationTest, PeriodicTransformsThroughTheEvaluator) {
  Domain d(nullptr, nullptr);
  d.periodics.one_more();
  d.periodics.one_more();
  d.periodics[1]->map = copy_tree(classified("vector(X + 2, Y)"));
  d.periodics[2]->map = copy_tree(classified("vector(0, Y)"));
  ev().set_point(0, 0, 0);
  Raised r =
      capture([&] { d.get_periodic_transforms(2, periodic_map_function(&ev(), d.periodics)); });
  EXPECT_EQ(r.category, 100) << "the second map collapses x";
  EXPECT_NE(r.message.find("Periodic Boundary Transformation is Singular"), std::string::npos)
      << r.message;
  const DTransform& t = d.periodics[1]->forward;
  EXPECT_DOUBLE_EQ(t.m[0][0], 1);
  EXPECT_DOUBLE_EQ(t.m[0][3], 2);
  EXPECT_DOUBLE_EQ(t.m[1][1], 1);
  EXPECT_DOUBLE_EQ(d.periodics[1]->backward.m[0][3], -2);
}
