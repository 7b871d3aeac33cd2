// Metric: the coordinate systems, the names and operators they install,
// the scale factors and unit-vector derivatives, and point conversion.
#include <gtest/gtest.h>

#include <cmath>

#include "base/bstring_vector.h"
#include "expr/metric.h"
#include "expr/tests/expr_fixture.h"

namespace {

// Drives a Metric bound to the fixture's problem through its steps: select a system, install its
// names in a symbol scope, then read back the symbols, the metric trees and the converted points.
// Selecting comes before installing, except in the test that relies on the default system. The
// coordinate names live in the problem and not in the Metric, so a Metric local to a test still
// changes what slot() returns.
class MetricTest : public ExprFixture {
 public:
  // The base SetUp must run first: it creates problem_, which supplies both the scope and the
  // argument of init.
  void SetUp() override {
    ExprFixture::SetUp();
    scope_ = problem_->scopes.nest();
    metric_.init(problem_.get());
  }

  static void names(BStringVector& v, std::initializer_list<const char*> list) {
    v.resize(static_cast<int>(list.size()), static_cast<int>(list.size()));
    // BStringVector is filled from index 1, so the first name in the list lands in slot 1,
    // matching the coordinate numbers.
    int i = 1;
    for (const char* s : list) v[i++].assign_cstr(s);
  }

  // Chooses the system, installs its names; the names the script gave.
  void install(const char* system, std::initializer_list<const char*> given) {
    BStringVector script;
    names(script, given);
    // A failed ASSERT leaves only this helper. The calling test goes on, and its own checks then
    // fail as well.
    ASSERT_GT(metric_.select_system(system, script), 0);
    metric_.install_names(*scope_, static_cast<int>(given.size()), problem_->coordinate_names);
    script.release();
  }

  IDRecord* find(const char* name) { return PDESymTable::lookup(*scope_, BString(name)); }

  // The coordinate name of slot k.
  std::string slot(int k) { return problem_->coordinate_names[k].c_str(); }

  void expect_operator(const char* name, int op, int dc1, int dc2) {
    IDRecord* r = find(name);
    ASSERT_NE(r, nullptr) << name;
    EXPECT_EQ(r->value, op) << name;
    EXPECT_EQ(r->dc1, dc1) << name;
    EXPECT_EQ(r->dc2, dc2) << name;
    // The expected kind follows from the operator: derivatives must be DifferentialOp, while
    // component operators must be Function.
    EXPECT_EQ(r->kind, op == TreeOp::deriv ? SymKind::DifferentialOp : SymKind::Function) << name;
  }

  void expect_coordinate(const char* name, int number) {
    IDRecord* r = find(name);
    ASSERT_NE(r, nullptr) << name;
    EXPECT_EQ(r->kind, SymKind::Coordinate) << name;
    EXPECT_EQ(r->value, number) << name;
  }

  SymTable* scope_ = nullptr;
  Metric metric_;
};

}  // namespace

TEST_F(MetricTest, WithoutCoordinatesTheProblemIsCartesian2D) {
  BStringVector& list = problem_->coordinate_names;
  // No select_system call comes before this, so install_names has to fall back by itself to code
  // 2, which is CARTESIAN2.
  metric_.install_names(*scope_, 0, list);
  EXPECT_EQ(metric_.system, 2);
  EXPECT_EQ(metric_.dimension, 2);
  EXPECT_EQ(metric_.names_done, 1);
  expect_coordinate("X", 1);
  expect_coordinate("Y", 2);
  EXPECT_EQ(find("Z"), nullptr);
  // The last two numbers are the coordinates of the first and second differentiation, 0 meaning no
  // second one. DXY is therefore 1, 2 and DYX is 2, 1.
  expect_operator("DX", TreeOp::deriv, 1, 0);
  expect_operator("DY", TreeOp::deriv, 2, 0);
  expect_operator("DXX", TreeOp::deriv, 1, 1);
  expect_operator("DXY", TreeOp::deriv, 1, 2);
  expect_operator("DYX", TreeOp::deriv, 2, 1);
  expect_operator("DYY", TreeOp::deriv, 2, 2);
  expect_operator("@DL", TreeOp::deriv, 7, 0);
  expect_operator("@DLL", TreeOp::deriv, 7, 7);
  expect_operator("DT", TreeOp::deriv, 6, 0);
  EXPECT_EQ(find("DZ"), nullptr);
  expect_operator("XCOMP", TreeOp::vxcomp, 0, 0);
  expect_operator("YCOMP", TreeOp::vycomp, 0, 0);
  // Z is no coordinate in two dimensions, yet its component operators exist, since a vector may
  // still have a third component.
  expect_operator("ZCOMP", TreeOp::vzcomp, 0, 0);
  expect_operator("XXCOMP", TreeOp::txxcomp, 0, 0);
  expect_operator("XZCOMP", TreeOp::txzcomp, 0, 0);
  expect_operator("ZYCOMP", TreeOp::tzycomp, 0, 0);
  expect_operator("ZZCOMP", TreeOp::tzzcomp, 0, 0);
  IDRecord* comp = find("YCOMP");
  EXPECT_EQ(comp->argmask, 7);
  EXPECT_EQ(comp->generic, 1);
  for (int j = 1; j <= 3; ++j) EXPECT_EQ(metric_.varies[j], 0);
  EXPECT_EQ(metric_.weight->op, TreeOp::realval);
}

TEST_F(MetricTest, XCylinderIsTheTwoDimensionalCylinder) {
  for (const char* name : {"XCYLINDER", "CYLINDER2", "XCYLINDER2"}) {
    Metric m;
    m.init(problem_.get());
    BStringVector none;
    EXPECT_EQ(m.select_system(name, none), 2);
    EXPECT_EQ(m.system, 5);
    // The slots are read before any install_names call, so select_system itself must have replaced
    // the X, Y, Z that the fixture put there.
    EXPECT_EQ(slot(1), "Z");
    EXPECT_EQ(slot(2), "R");
    EXPECT_EQ(slot(3), "PHI");
  }
  install("XCYLINDER", {});
  expect_coordinate("Z", 1);
  expect_coordinate("R", 2);
  expect_operator("DZR", TreeOp::deriv, 1, 2);
  // Component names follow the slots: R is coordinate 2, so RCOMP selects the same operator as
  // YCOMP. The X form stays available beside them.
  expect_operator("RCOMP", TreeOp::vycomp, 0, 0);
  expect_operator("XCOMP", TreeOp::vxcomp, 0, 0);
  expect_operator("PHICOMP", TreeOp::vzcomp, 0, 0);
  // 2 pi R, the radius being coordinate 2.
  EXPECT_EQ(infix(metric_.weight), " 6.28319*R");
  EXPECT_EQ(infix(metric_.jacobian), "R");
  EXPECT_EQ(metric_.h3->index, 2);
  // Only the angle turns the unit vectors.
  EXPECT_EQ(metric_.varies[1], 0);
  EXPECT_EQ(metric_.varies[2], 0);
  EXPECT_EQ(metric_.varies[3], 1);
  // The first index is the unit vector, the second the coordinate it is differentiated by. With
  // the order Z, R, PHI, the PHI vector changes towards minus R, and on the next line the R vector
  // changes towards PHI.
  EXPECT_EQ(infix(metric_.unit_derivs[3][3]), "vector( 0, -1, 0)");
  EXPECT_EQ(infix(metric_.unit_derivs[2][3]), "vector( 0, 0, 1)");
  EXPECT_EQ(metric_.unit_derivs[1][3]->op, TreeOp::nullvector);
}

TEST_F(MetricTest, YCylinder3DAddsRadiusAndAngle) {
  install("YCYLINDER3", {});
  EXPECT_EQ(metric_.system, 8);
  EXPECT_EQ(metric_.axis, 2);
  EXPECT_EQ(metric_.dimension, 3);
  // The base coordinates stay Cartesian here; R and PHI are extra names in slots 4 and 5.
  for (auto [name, n] : {std::pair{"X", 1}, {"Y", 2}, {"Z", 3}, {"R", 4}, {"PHI", 5}})
    expect_coordinate(name, n);
  expect_operator("DZ", TreeOp::deriv, 3, 0);
  expect_operator("DYZ", TreeOp::deriv, 2, 3);
  expect_operator("DR", TreeOp::deriv, 4, 0);
  expect_operator("DPHI", TreeOp::deriv, 5, 0);
  expect_operator("DRR", TreeOp::deriv, 4, 4);
  expect_operator("DRY", TreeOp::deriv, 4, 2);
  expect_operator("DYR", TreeOp::deriv, 2, 4);
  expect_operator("DRPHI", TreeOp::deriv, 4, 5);
  expect_operator("DPHIR", TreeOp::deriv, 5, 4);
  expect_operator("DYPHI", TreeOp::deriv, 2, 5);
  expect_operator("DPHIY", TreeOp::deriv, 5, 2);
  expect_operator("DPHIPHI", TreeOp::deriv, 5, 5);
  // Mixed derivatives with R are installed for the axis coordinate, here Y, but not for X.
  EXPECT_EQ(find("DRX"), nullptr);
  for (int j = 1; j <= 3; ++j) EXPECT_EQ(metric_.varies[j], 0);
}

TEST_F(MetricTest, ScriptNamesAndRepeatedDefaults) {
  install("CARTESIAN3", {"U", "V"});
  EXPECT_EQ(slot(1), "U");
  EXPECT_EQ(slot(2), "V");
  // Two names were given for three dimensions, so slot 3 keeps its default.
  EXPECT_EQ(slot(3), "Z");
  expect_operator("DUV", TreeOp::deriv, 1, 2);
  expect_operator("UZCOMP", TreeOp::txzcomp, 0, 0);

  // A given name equal to a default one: the default is renamed.
  ExprFixture::TearDown();
  SetUp();
  install("CARTESIAN3", {"U", "Z"});
  EXPECT_EQ(slot(2), "Z");
  // The default Z of slot 3 clashes with the name given for slot 2, so it becomes C3 and DZC3
  // means coordinates 2, 3.
  EXPECT_EQ(slot(3), "C3");
  expect_coordinate("C3", 3);
  expect_operator("DZC3", TreeOp::deriv, 2, 3);
}

TEST_F(MetricTest, UnknownSystemAndTimeNames) {
  BStringVector none;
  EXPECT_EQ(metric_.select_system("CARTESIAN4", none), 0);
  EXPECT_EQ(metric_.dimension, 0);
  EXPECT_EQ(slot(6), "T");

  install("CARTESIAN1", {});
  problem_->coordinate_names[6].assign_cstr("TIME");
  metric_.install_time_names(*scope_, problem_->coordinate_names);
  expect_coordinate("TIME", 6);
  expect_operator("DTIME", TreeOp::deriv, 6, 0);
  // Once per problem.
  metric_.install_time_names(*scope_, problem_->coordinate_names);
  // The flag stays 1 after the second call; it does not count calls.
  EXPECT_EQ(metric_.time_names_done, 1);
}

TEST_F(MetricTest, MetricTreesPerSystem) {
  // In these rows the weight is the product of the scale factors, with an extra 2 pi for
  // YCYLINDER. For SPHERE3, R times R*Sin(THETA) gives Sqr(R)*Sin(THETA).
  struct Case {
    const char* system;
    const char* h2;
    const char* h3;
    const char* weight;
  } cases[] = {
      {"CARTESIAN3", " 1", " 1", " 1"},
      {"CYLINDER1", "R", " 1", "R"},
      {"YCYLINDER", " 1", "R", " 6.28319*R"},
      {"SPHERE1", "Sqr(R)", " 1", "Sqr(R)"},
      {"SPHERE3", "R", "R*Sin(THETA)", "Sqr(R)*Sin(THETA)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.system);
    Metric m;
    m.init(problem_.get());
    BStringVector none;
    m.select_system(c.system, none);
    // Each system gets its own scope, popped at the end of the pass, so names from one case cannot
    // clash with the next.
    SymTable* scope = problem_->scopes.nest();
    m.install_names(*scope, 0, problem_->coordinate_names);
    EXPECT_EQ(infix(m.h2), c.h2);
    EXPECT_EQ(infix(m.h3), c.h3);
    EXPECT_EQ(infix(m.weight), c.weight);
    EXPECT_EQ(infix(m.h1), " 1");
    problem_->scopes.pop();
  }
}

TEST_F(MetricTest, PointsConvertBothWays) {
  const DPoint3 points[] = {{1.0, 2.0, 3.0}, {-0.5, 0.25, -2.0}, {0.0, -1.0, 0.5}};
  for (const char* name :
       {"CARTESIAN1", "CARTESIAN2", "CARTESIAN3", "CYLINDER1", "XCYLINDER", "YCYLINDER",
        "XCYLINDER3", "YCYLINDER3", "SPHERE1", "SPHERE2", "SPHERE3"}) {
    SCOPED_TRACE(name);
    Metric m;
    m.init(problem_.get());
    BStringVector none;
    ASSERT_GT(m.select_system(name, none), 0);
    for (const DPoint3& p : points) {
      // All three components must survive even in one- and two-dimensional systems. The tolerance
      // allows for rounding in roots and angles.
      DPoint3 back = m.to_cartesian(m.from_cartesian(p));
      EXPECT_NEAR(back.x, p.x, 1e-12);
      EXPECT_NEAR(back.y, p.y, 1e-12);
      EXPECT_NEAR(back.z, p.z, 1e-12);
    }
  }
  // A point on the axis of a cylinder has angle 0.
  Metric m;
  m.init(problem_.get());
  BStringVector none;
  m.select_system("XCYLINDER3", none);
  // The axis is X, so this point has radius 0. A NaN from dividing by that radius would fail the
  // comparisons.
  DPoint3 q = m.from_cartesian({2.0, 0.0, 0.0});
  EXPECT_EQ(q.y, 0.0);
  EXPECT_EQ(q.z, 0.0);
  // Spherical: radius, angle from the Y axis, angle about it.
  m.select_system("SPHERE3", none);
  DPoint3 s = m.from_cartesian({0.0, 2.0, 0.0});
  EXPECT_DOUBLE_EQ(s.x, 2.0);
  // The point lies on the Y axis, where the angle about that axis is arbitrary, so s.z is not
  // checked.
  EXPECT_DOUBLE_EQ(s.y, 0.0);
}

TEST_F(MetricTest, DerivativeNames) {
  BStringVector list;
  BStringVector vars;
  names(list, {"X", "Y", "Z"});
  names(vars, {"U", "V"});
  char out[32];
  // Coordinates 1 and 2 add X and Y, the 0 adds nothing, and variable 2 adds V.
  Metric::deriv_name(out, sizeof out, "D", 1, 2, 0, 2, list, &vars);
  EXPECT_STREQ(out, "DXYV");
  // A leading 0 ends the coordinates, so the 2 and 3 after it are ignored. With variable 0 the
  // variable list may be null.
  Metric::deriv_name(out, sizeof out, "D", 0, 2, 3, 0, list, nullptr);
  EXPECT_STREQ(out, "D");
  list.release();
  vars.release();
}
