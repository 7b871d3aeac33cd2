// The domain's curves and periodic maps evaluated through the evaluator:
// the circle x^2 + y^2 = 1 traced from (1, 0) to (0, 1), and the affine
// transforms of two maps, one of them singular.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "equations/curve_function.h"
#include "equations/domain_evaluation.h"
#include "equations/equation.h"
#include "equations/periodic_map.h"
#include "equations/tests/evaluator_fixture.h"
#include "geometry/domain.h"
#include "geometry/rk_trace.h"

namespace {

// Coordinate leaves made by the domain take their names from the problem,
// as the start-up registration has them do.
class DomainEvaluationTest : public EvaluatorFixture {
 public:
  void SetUp() override {
    EvaluatorFixture::SetUp();
    saved_hook_ = coord_name_hook();
    set_coord_name_hook([](PDEData* p, int n) { return p ? p->coordinate_name(n) : nullptr; });
  }
  void TearDown() override {
    set_coord_name_hook(saved_hook_);
    EvaluatorFixture::TearDown();
  }
  CoordNameHook saved_hook_ = nullptr;
};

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

namespace {

// F and the gradient of a face at (x, y) through the evaluator.
struct FaceValue {
  double f;
  DPoint3 g;
};

FaceValue face_at(Evaluator& ev, const Face& face, double x, double y) {
  FaceValue v;
  v.f = ev.eval_root_p2(face.function, x, y);
  ev.set_point(x, y, 0);
  ev.eval_vec_root(v.g, face.gradient);
  return v;
}

}  // namespace

// Face::wall_function over lines, circular, elliptic and tilted arcs and
// an implicit curve, against the forms worked out by hand
TEST_F(DomainEvaluationTest, WallFunctionsMatchTheirEdges) {
  Domain d(nullptr, nullptr);
  const double a[3] = {1, 1, 0}, b[3] = {4, 5, 0};
  const int32_t k =
      d.edges.make_line_edge(d.joints.add_joint(a, 0), d.joints.add_joint(b, 0), d.limits, nullptr);
  Edge& line = *d.edges[k];

  Edge circle;  // centre (1, 2), radius 2
  circle.shape = edge_arc;
  circle.arc.cx = 1;
  circle.arc.cy = 2;
  circle.arc.r1 = circle.arc.r2 = 2;
  circle.arc.sweep = 1;
  Edge clockwise;
  clockwise.shape = edge_arc;
  clockwise.arc.cx = 1;
  clockwise.arc.cy = 2;
  clockwise.arc.r1 = clockwise.arc.r2 = 2;
  clockwise.arc.sweep = -1;
  Edge ellipse;  // semi-axes 3 and 1 about (0, 0)
  ellipse.shape = edge_erc;
  ellipse.arc.r1 = 3;
  ellipse.arc.r2 = 1;
  ellipse.arc.sweep = 2;
  Edge curve;
  curve.shape = edge_implicit;
  curve.implicit.f = classified("X^2 + 4*Y^2 - 4");
  curve.implicit.fx = classified("2*X");
  curve.implicit.fy = classified("8*Y");

  struct Case {
    const char* name;
    Edge* edge;
    uint8_t curved;
    std::function<FaceValue(double, double)> expected;
  };
  const double n = 5;  // the line's length: unit normal (4, -3)/5
  const Case cases[] = {
      {"line", &line, 0,
       [&](double x, double y) {
         return FaceValue{(4 * x - 3 * y - 1) / n, DPoint3(4 / n, -3 / n, 0)};
       }},
      {"circle", &circle, 1,
       [](double x, double y) {
         return FaceValue{0.5 * (x - 1) * (x - 1) + 0.5 * (y - 2) * (y - 2) - 2,
                          DPoint3(x - 1, y - 2, 0)};
       }},
      {"clockwise circle", &clockwise, 1,
       [](double x, double y) {
         return FaceValue{-(0.5 * (x - 1) * (x - 1) + 0.5 * (y - 2) * (y - 2) - 2),
                          DPoint3(1 - x, 2 - y, 0)};
       }},
      {"ellipse", &ellipse, 1,
       [](double x, double y) {
         return FaceValue{x * x / 6 + 1.5 * y * y - 1.5, DPoint3(x / 3, 3 * y, 0)};
       }},
      {"implicit", &curve, 1,
       [](double x, double y) {
         return FaceValue{x * x + 4 * y * y - 4, DPoint3(2 * x, 8 * y, 0)};
       }},
  };
  const double points[][2] = {{0, 0}, {1, 1}, {4, 5}, {-2.5, 0.75}, {3, 2}};
  for (const Case& c : cases) {
    Face face;
    face.wall_function(*c.edge, *modifier_);
    EXPECT_EQ(face.curved, c.curved) << c.name;
    for (const auto& p : points) {
      const FaceValue got = face_at(ev(), face, p[0], p[1]);
      const FaceValue want = c.expected(p[0], p[1]);
      EXPECT_NEAR(got.f, want.f, 1e-12) << c.name << " F at " << p[0] << "," << p[1];
      EXPECT_NEAR(got.g.x, want.g.x, 1e-12) << c.name << " Fx at " << p[0] << "," << p[1];
      EXPECT_NEAR(got.g.y, want.g.y, 1e-12) << c.name << " Fy at " << p[0] << "," << p[1];
      EXPECT_NEAR(got.g.z, 0, 1e-12) << c.name;
    }
  }
  // the line's wall passes through both joints
  Face face;
  face.wall_function(line, *modifier_);
  EXPECT_NEAR(face_at(ev(), face, 1, 1).f, 0, 1e-12);
  EXPECT_NEAR(face_at(ev(), face, 4, 5).f, 0, 1e-12);
  // a second call replaces the trees
  face.wall_function(circle, *modifier_);
  EXPECT_NEAR(face_at(ev(), face, 3, 2).f, 0, 1e-12);
}

// Face::wall_function: the tilted ellipse, the spline and the shapes that
// have no wall
TEST_F(DomainEvaluationTest, WallFunctionsOfOtherShapes) {
  Edge tilted;  // semi-axes 2 and 1 about (1, -1), turned by 30 degrees
  tilted.shape = edge_erc;
  tilted.arc.cx = 1;
  tilted.arc.cy = -1;
  tilted.arc.r1 = 2;
  tilted.arc.r2 = 1;
  tilted.arc.tilted = true;
  tilted.arc.tilt_cos = std::cos(M_PI / 6);
  tilted.arc.tilt_sin = std::sin(M_PI / 6);
  tilted.arc.sweep = 1;
  Face face;
  face.wall_function(tilted, *modifier_);
  for (double t : {0.0, 0.4, 1.3, 2.9, 4.4}) {
    double x, y;
    tilted.arc.point_at(t, x, y);
    const FaceValue v = face_at(ev(), face, x, y);
    EXPECT_NEAR(v.f, 0, 1e-12) << "on the ellipse at t = " << t;
    // the gradient is normal to the ellipse: across its tangent
    const double tx = -2 * std::sin(t) * tilted.arc.tilt_cos - std::cos(t) * tilted.arc.tilt_sin;
    const double ty = -2 * std::sin(t) * tilted.arc.tilt_sin + std::cos(t) * tilted.arc.tilt_cos;
    EXPECT_NEAR(v.g.x * tx + v.g.y * ty, 0, 1e-12) << t;
  }
  EXPECT_NEAR(face_at(ev(), face, 1, -1).f, -1, 1e-12) << "-r1 r2 / 2 at the centre";

  Edge spline;
  spline.shape = edge_cubic;
  face.wall_function(spline, *modifier_);
  ASSERT_NE(face.function, nullptr);
  EXPECT_EQ(face.function->op, TreeOp::cubicf);
  EXPECT_EQ(face.function->cubicp, &spline.spline);
  EXPECT_EQ(face.gradient->op, TreeOp::cubicg);
  EXPECT_EQ(face.gradient->cubicp, &spline.spline);
  // A straight piece along x: the signed distance, and the normal across it.
  spline.spline.set_segment(0, 0, 1, 0, 1, 0, 1, 0, 1);
  const FaceValue on = face_at(ev(), face, 0.5, 0.2);
  EXPECT_NEAR(std::fabs(on.f), 0.2, 1e-9);
  EXPECT_NEAR(on.g.x, 0, 1e-9);
  EXPECT_GT(std::fabs(on.g.y), 0.5);  // across the piece
  EXPECT_EQ(spline.spline.qx, 1e300) << "the shared spline keeps no query of the evaluator's";

  Edge vertical;
  vertical.shape = edge_vline;
  Edge traced;  // a curve traced from a callable carries no trees
  traced.shape = edge_implicit;
  Edge odd;
  odd.shape = edge_bad;
  for (Edge* e : {&vertical, &traced, &odd}) {
    Raised r = capture([&] { face.wall_function(*e, *modifier_); });
    EXPECT_EQ(r.category, 1) << e->shape;
    EXPECT_NE(r.message.find("Illegal Boundary Shape"), std::string::npos) << r.message;
    EXPECT_EQ(face.gradient->op, TreeOp::cubicg) << "the face keeps its trees";
  }
}

// Face::axiface_function: the coordinate across the axis becomes the radius
TEST_F(DomainEvaluationTest, AxisymmetricFaceFunction) {
  struct Case {
    int axis;
    int replaced;  // the coordinate that becomes the radius, 0 none
  };
  const Case cases[] = {{1, 2}, {2, 1}, {3, 0}};
  for (const Case& c : cases) {
    Face face;
    face.function = copy_tree(classified("X + 2*Y"));
    face.axiface_function(c.axis, *modifier_);
    ASSERT_NE(face.gradient, nullptr);
    EXPECT_EQ(face.gradient->op, TreeOp::vector) << c.axis;
    for (int n = 1; n <= 2; ++n)
      EXPECT_EQ(modifier_->find_opix(face.function, TreeOp::coordop, n) != nullptr, n != c.replaced)
          << c.axis << ": coordinate " << n << " in " << infix(face.function);
    Tree* radius = modifier_->find_opix(face.function, TreeOp::coordop, 4);
    EXPECT_EQ(radius != nullptr, c.replaced != 0) << c.axis << ": " << infix(face.function);
    if (radius) {
      ASSERT_NE(radius->ref_string(), nullptr);
      EXPECT_STREQ(radius->ref_string()->c_str(), "R") << "the problem's fourth coordinate name";
    }
  }
  Face face;
  face.function = copy_tree(classified("X + 2*Y"));
  face.axiface_function(3, *modifier_);
  const FaceValue v = face_at(ev(), face, 3, 4);
  EXPECT_DOUBLE_EQ(v.f, 11);
  EXPECT_DOUBLE_EQ(v.g.x, 1);
  EXPECT_DOUBLE_EQ(v.g.y, 2);
  EXPECT_EQ(face.curved, 0) << "a plane's gradient is constant";
}

// Face::wall_function and Face::axiface_function on a function the
// simplifier refuses: the error, the trees made for it freed (the sanitizer
// build checks), and the face's own trees kept whole
TEST_F(DomainEvaluationTest, RefusedSurfaceFunctionsAreFreed) {
  struct Case {
    const char* f;
    const char* fx;
  };
  const Case walls[] = {{"X^2 + 1/0*(Y + 1)", "2*X"}, {"X^2 + Y", "2*X*(1/0*(Y + 1))"}};
  for (const Case& c : walls) {
    Edge curve;
    curve.shape = edge_implicit;
    curve.implicit.f = classified(c.f);
    curve.implicit.fx = classified(c.fx);
    curve.implicit.fy = classified("1");
    Face face;
    face.function = copy_tree(classified("X - 1"));
    face.gradient = copy_tree(classified("vector(1, 0, 0)"));
    Raised r = capture([&] { face.wall_function(curve, *modifier_); });
    EXPECT_NE(r.message.find("DIVIDE BY ZERO!"), std::string::npos) << c.f << ", " << c.fx;
    EXPECT_DOUBLE_EQ(face_at(ev(), face, 3, 4).f, 2) << "the face keeps its trees";
  }
  Face face;
  face.function = copy_tree(classified("1/0*(Y + 1)"));
  Raised r = capture([&] { face.axiface_function(1, *modifier_); });
  EXPECT_NE(r.message.find("DIVIDE BY ZERO!"), std::string::npos) << r.message;
  EXPECT_NE(face.function, nullptr) << "the face owns what the simplifier left";
}

// implicit_curve_setup on a curve the simplifier refuses: no edge, and the
// trees made for it freed
TEST_F(DomainEvaluationTest, RefusedCurveIsFreed) {
  register_curve_function_setup();
  Domain d(problem_->handle, nullptr);
  d.limits.gridlock = 1e-6;
  const double a[3] = {1, 0, 0}, b[3] = {0, 1, 0};
  const int32_t ja = d.joints.add_joint(a, 0), jb = d.joints.add_joint(b, 0);
  Raised r = capture([&] {
    d.edges.make_implicit_edge(ja, jb, own(read("X^2 + Y^2 - 1/0*(X + 1)")), 4, d.limits, nullptr);
  });
  register_implicit_curve_setup(nullptr);
  EXPECT_NE(r.message.find("DIVIDE BY ZERO!"), std::string::npos) << r.message;
  EXPECT_EQ(d.edges.count, 0);
}

// Domain::phoney_sheets
TEST_F(DomainEvaluationTest, FlatSheetsOfAPlaneDomain) {
  register_equation_records();
  Domain d(problem_->handle, nullptr);
  d.regions.add_region(0, 0, 0);
  d.regions.add_region(0, 0, 0);
  d.phoney_sheets();
  d.phoney_sheets();  // a second call replaces the lists
  for (TreeVector* l : {d.sheetreg, d.gradsheet, d.curvsheet}) {
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->size(), 2);
  }
  for (int32_t r = 1; r <= 2; ++r) {
    const Tree* z = (*d.sheetreg)[r];
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->op, TreeOp::coordop);
    EXPECT_EQ(z->index, 3);
    DPoint3 g, c;
    ev().set_point(0.3, 0.7, 2);
    ev().eval_vec_root(g, (*d.gradsheet)[r]);
    ev().eval_vec_root(c, (*d.curvsheet)[r]);
    EXPECT_EQ(g.x, 0);
    EXPECT_EQ(g.y, 0);
    EXPECT_EQ(g.z, 1);
    EXPECT_EQ(c.x, 0);
    EXPECT_EQ(c.y, 0);
    EXPECT_EQ(c.z, 0);
  }
}

// implicit_curve_setup registered: the curve comes from the expression
// alone, with its parameters substituted
TEST_F(DomainEvaluationTest, QuarterCircleFromTheScriptExpression) {
  define("p", "1");
  register_curve_function_setup();
  Domain d(problem_->handle, nullptr);
  d.limits.gridlock = 1e-6;
  const double a[3] = {1, 0, 0}, b[3] = {0, 1, 0};
  const int32_t ja = d.joints.add_joint(a, 0), jb = d.joints.add_joint(b, 0);
  Tree* expr = own(read("X^2 + Y^2 - p"));
  const int32_t k = d.edges.make_implicit_edge(ja, jb, expr, 4, d.limits, nullptr);
  ASSERT_EQ(k, 1);
  const Edge& e = *d.edges[k];
  EXPECT_NEAR(e.length, M_PI / 2, 0.01);
  const RKtrace& t = *e.implicit.tracer;
  EXPECT_EQ(t.points[t.points.size()].x, 0);
  EXPECT_EQ(t.points[t.points.size()].y, 1);
  ASSERT_NE(e.implicit.trees, nullptr);
  EXPECT_EQ(e.implicit.f, e.implicit.trees->f);
  EXPECT_DOUBLE_EQ(ev().eval_root_p2(e.implicit.f, 3, 4), 24) << "p substituted";
  EXPECT_DOUBLE_EQ(ev().eval_root_p2(e.implicit.fx, 3, 4), 6);
  EXPECT_DOUBLE_EQ(ev().eval_root_p2(e.implicit.fy, 3, 4), 8);
  EXPECT_TRUE(equal_trees(expr, own(read("X^2 + Y^2 - p")))) << "the script's tree is kept";
  EXPECT_EQ(d.edges.make_implicit_edge(jb, ja, own(read("X^2 + Y^2 - p")), 4, d.limits, nullptr),
            -k)
      << "the same script curve between the same joints is found, parameters and all";
  EXPECT_EQ(d.edges.count, 1);
  register_implicit_curve_setup(nullptr);

  // copies share the trees; the wall over the curve is its function
  const int32_t c = d.edges.copy_edge(e);
  EXPECT_EQ(d.edges[c]->implicit.trees, e.implicit.trees);
  Face face;
  face.wall_function(*d.edges[c], *modifier_);
  const FaceValue v = face_at(ev(), face, 0.6, 0.8);
  EXPECT_NEAR(v.f, 0, 1e-12);
  EXPECT_NEAR(v.g.x, 1.2, 1e-12);
  EXPECT_NEAR(v.g.y, 1.6, 1e-12);

  // a curve the set-up refuses adds no edge
  register_curve_function_setup();
  Evaluator* evaluator = problem_->evaluator;
  problem_->evaluator = nullptr;
  Raised r = capture([&] {
    d.edges.make_implicit_edge(ja, jb, own(read("X^2 + 2*Y^2 - 1")), 4, d.limits, nullptr);
  });
  problem_->evaluator = evaluator;
  register_implicit_curve_setup(nullptr);
  EXPECT_EQ(r.category, 1);
  EXPECT_NE(r.message.find("no problem with an evaluator"), std::string::npos) << r.message;
  EXPECT_EQ(d.edges.count, 2) << "no edge for a refused curve";
}

namespace {

class DomainProjection : public DomainEvaluationTest {
 public:
  void SetUp() override {
    DomainEvaluationTest::SetUp();
    register_domain_evaluation_setup();
  }
};

}  // namespace

// Domain::push_to_surface onto z = 1: the bracket from z = 0.5 and the
// bisection to the tolerance 1e-7 L; a point on the surface stays; a point
// beyond the reach of the 13 trials takes the vertical step exactly onto
// the surface and returns the residual it removed; a scalar gradient is
// "Bad Gradient".
TEST_F(DomainProjection, PushToSurface) {
  Tree* f = classified("Z - 1");
  Tree* g = classified("vector(0, 0, 1)");
  DPoint3 p{0, 0, 0.5};
  const double r = Domain::push_to_surface(p, f, g, ev(), 1);
  EXPECT_TRUE(r == 1e-7 || r == 0) << r;
  EXPECT_NEAR(p.z, 1, 1e-7);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 0);

  DPoint3 on{0.3, 0.2, 1};
  EXPECT_EQ(Domain::push_to_surface(on, f, g, ev(), 1), 0);
  EXPECT_EQ(on.z, 1);
  EXPECT_EQ(on.x, 0.3);

  DPoint3 far{0, 0, -5};
  const double residual = Domain::push_to_surface(far, f, g, ev(), 1);
  EXPECT_LT(residual, 0);
  EXPECT_DOUBLE_EQ(far.z, 1);

  Tree* scalar = classified("Z");
  DPoint3 q{0, 0, 0};
  Raised bad = capture([&] { Domain::push_to_surface(q, f, scalar, ev(), 1); });
  EXPECT_EQ(bad.category, 100);
  EXPECT_EQ(bad.message, "Bad Gradient");
}

// A point within 1e-7 L of the surface (the distance taken as |F| over
// the gradient's length) is left exactly where it is and the result is the
// tolerance; a point just beyond it is moved onto the surface.
TEST_F(DomainProjection, PushToSurfaceLeavesPointsWithinTheTolerance) {
  struct Row {
    const char* f;
    const char* g;
    DPoint3 p;
    double scale;
    bool stays;
  };
  const Row rows[] = {
      {"Z - 1", "vector(0, 0, 1)", {0.2, 0.1, 1 + 1e-9}, 1, true},
      {"Z - 1", "vector(0, 0, 1)", {0.2, 0.1, 1 - 9e-8}, 1, true},
      {"Z - 1", "vector(0, 0, 1)", {0.2, 0.1, 1 + 5e-7}, 1, false},
      // the same distances with a small scale: no longer within it
      {"Z - 1", "vector(0, 0, 1)", {0.2, 0.1, 1 - 9e-8}, 0.1, false},
      // F four times the distance: the gradient's length sets the test
      {"4*(Z - 1)", "vector(0, 0, 4)", {0, 0, 1 + 8e-8}, 1, true},
      {"4*(Z - 1)", "vector(0, 0, 4)", {0, 0, 1 + 3e-7}, 1, false},
      // a sphere of radius 1, 5e-8 and 1e-6 outside
      {"X^2 + Y^2 + Z^2 - 1", "vector(2*X, 2*Y, 2*Z)", {0.6 * (1 + 5e-8), 0, 0.8 * (1 + 5e-8)}, 1,
       true},
      {"X^2 + Y^2 + Z^2 - 1", "vector(2*X, 2*Y, 2*Z)", {0.6 * (1 + 1e-6), 0, 0.8 * (1 + 1e-6)}, 1,
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.f) + " at z " + std::to_string(row.p.z) + " scale " +
                 std::to_string(row.scale));
    Tree* f = classified(row.f);
    Tree* g = classified(row.g);
    DPoint3 p = row.p;
    const double r = Domain::push_to_surface(p, f, g, ev(), row.scale);
    const double tol = 1e-7 * row.scale;
    if (row.stays) {
      EXPECT_EQ(r, tol);
      EXPECT_EQ(p.x, row.p.x);
      EXPECT_EQ(p.y, row.p.y);
      EXPECT_EQ(p.z, row.p.z);
    } else {
      EXPECT_TRUE(r == tol || r == 0) << r;
      EXPECT_NE(p.z, row.p.z);
      const double radius = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
      const double off = row.f[0] == 'X' ? radius - 1 : p.z - 1;
      EXPECT_LE(std::fabs(off), tol);
    }
  }
}

// Domain::lift_to_edge leaves a point on a vertical edge where it is; on
// a plan edge with a surface face it moves onto the base curve and then
// one Newton step onto the face.
TEST_F(DomainProjection, LiftToEdge) {
  Domain d(nullptr, nullptr);
  d.dimension = 3;
  const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 0, 1};
  const int32_t ja = d.joints.add_joint(a, 0), jb = d.joints.add_joint(b, 0),
                jc = d.joints.add_joint(c, 0);
  const int32_t plan = d.edges.make_line_edge(ja, jb, d.limits, nullptr);
  const int32_t vertical = d.edges.new_edge(ja, jc, static_cast<const char*>(nullptr));
  d.edges[vertical]->set_vline_shape();
  d.edges[vertical]->shape = edge_vline;
  DPoint3 p{0.5, 0.2, 0.3};
  EXPECT_FALSE(d.lift_to_edge(vertical, p, ev()));
  EXPECT_EQ(p.y, 0.2);
  EXPECT_FALSE(d.lift_to_edge(plan, p, ev())) << "no surface face";
  EXPECT_EQ(p.y, 0) << "but the plan move is kept";
  const int32_t f = d.faces.add_face(face_surface);
  d.faces[f]->function = copy_tree(classified("Z - 2 - X"));
  d.faces[f]->gradient = copy_tree(classified("vector(-1, 0, 1)"));
  d.edges[plan]->faces.push(f);
  p = DPoint3{0.5, 0.2, 0.3};
  EXPECT_TRUE(d.lift_to_edge(plan, p, ev()));
  EXPECT_DOUBLE_EQ(p.x, 0.5);
  EXPECT_DOUBLE_EQ(p.y, 0);
  EXPECT_DOUBLE_EQ(p.z, 2.5);
}
