// The differentiator and the vector operators checked numerically with the
// evaluator: every derivative rule against central differences of the
// evaluated tree at random points, Jacobians against differences in the
// solution value, and GRAD, DIV, CURL and DEL2 in the cylindrical and
// spherical systems against their hand-derived forms.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "base/bstring_vector.h"
#include "containers/points.h"
#include "equations/tests/evaluator_fixture.h"
#include "expr/metric.h"

namespace {

// Rounding costs about 1e-16 / 1e-5 = 1e-11 and the cut-off series about the step squared, 1e-10,
// so for values near 1 both stay far below the 1e-6 the checks allow. A much smaller or larger
// step would lose that margin.
constexpr double kStep = 1e-5;

// Trees pass through prepared() once and are then evaluated at many points. The evaluator is
// shared, so at() and vec_at() set the point anew on every call and leave it at the last one used.
class DerivativeCheck : public EvaluatorFixture {
 public:
  double at(const Tree* t, double x, double y, double z) {
    ev().set_point(x, y, z);
    return ev().eval(t);
  }
  DPoint3 vec_at(const Tree* t, double x, double y, double z) {
    ev().set_point(x, y, z);
    DPoint3 r{0, 0, 0};
    ev().eval_vec(r, t);
    // X*Y along axis 1 at (0.5, 0.4) gives (0.200004 - 0.199996) / 2e-5 = 0.4. An axis outside 1-3
    // moves nothing, so both values agree and the slope comes out 0.
    return r;
  }
  // Central difference of t along axis (1-3).
  double difference(const Tree* t, double x, double y, double z, int axis) {
    double dx = axis == 1 ? kStep : 0, dy = axis == 2 ? kStep : 0, dz = axis == 3 ? kStep : 0;
    return (at(t, x + dx, y + dy, z + dz) - at(t, x - dx, y - dy, z - dz)) / (2 * kStep);
  }
  // Simplification may hand back another root, so callers go on with the returned pointer only.
  // Classification comes after it because it has to describe the tree that is evaluated. The
  // result is registered through own(), and the tests do not free it.
  Tree* prepared(Tree* t) {
    uint8_t flag = 0;
    t = modifier_->simplify(t, flag);
    modifier_->classify_value(t, 0);
    return own(t);
  }
  // The coordinate system name, with its metric trees built.
  void system(const char* name, int dimension) {
    // Call this before any text is expanded, since the vector operators take their scale factors
    // from the selected metric. ASSERT_GT needs a function returning void, and on failure it
    // leaves only this helper.
    BStringVector none;
    ASSERT_GT(problem_->metric->select_system(name, none), 0);
    SymTable* scope = problem_->scopes.nest();
    problem_->metric->install_names(*scope, 0, problem_->coordinate_names);
    problem_->dimensions = dimension;
  }
  // text with its vector operators expanded and its derivatives taken.
  Tree* expanded(const std::string& text) {
    // The operators go first: their expansion brings in new derivatives, which differ_tree then
    // takes together with those written in the text. Hand forms use the same path, so both sides
    // of a comparison are treated alike.
    Tree* t = modifier_->expand_vecops(read(text));
    t = modifier_->differ_tree(t);
    return prepared(t);
  }
  // The fixed seed makes a failure repeatable. Each test has its own fixture object, so its points
  // do not depend on which tests ran before it.
  std::mt19937 random_{20261227};
  double uniform(double a, double b) {
    return std::uniform_real_distribution<double>(a, b)(random_);
  }
};

struct RuleCase {
  const char* text;
  int axis;
  // erf and erfc are evaluated by a rational approximation whose own slope
  // differs from the exact one by about 1e-6.
  double tolerance = 1e-6;
};

}  // namespace

// The sampling ranges keep the functions smooth and defined: X/2 stays below 0.45 for asin,
// logarithms and divisors stay positive, and min(X, Y + 5) stays on its first branch. Arguments
// such as X - 0.6 do change sign within the range, so swage, ramp and fuzz are sampled on both
// sides. A new case has to suit these ranges too.
TEST_F(DerivativeCheck, EveryRuleAgreesWithDifferences) {
  const RuleCase cases[] = {
      {"X*sin(X)", 1},
      {"sqr(X*Y) + ipow(X, 3) + ipow(Y, 5) + ipow(X, 1) + ipow(Y, 2)", 1},
      {"sqr(X*Y) + ipow(X, 3) + ipow(Y, 5)", 2},
      {"sqrt(X + Y)", 2},
      {"abs(X - 2) + abs(Y)", 1},
      {"asin(X/2) + acos(Y/2)", 1},
      {"asin(X/2) + acos(Y/2)", 2},
      {"atan(X*Y)", 2},
      {"cos(X*Y) + sin(Y)", 1},
      {"tan(X)", 1},
      {"sinh(X) + cosh(X*Y) + tanh(Y)", 1},
      {"sinh(X) + cosh(X*Y) + tanh(Y)", 2},
      {"sech(X) + coth(Y + 1) + csch(X + Y)", 1},
      {"sech(X) + coth(Y + 1) + csch(X + Y)", 2},
      {"erf(X*Y) + erfc(X)", 1, 1e-5},
      {"exp(X*Y)", 2},
      {"ln(X + Y) + log10(X*Y)", 1},
      {"recip(X + Y)", 2},
      {"X/Y", 1},
      {"X/Y", 2},
      {"(X + 1)/(Y*Y + X)", 1},
      {"X^Y", 1},
      {"X^Y", 2},
      {"X^2.5 + Y^0.5", 1},
      {"(X + Y)^X", 1},
      {"atan2(X, Y)", 1},
      {"atan2(X, Y)", 2},
      {"min(X, Y + 5) + max(X, Y - 5)", 1},
      {"min(X*Y, 5) + max(sqr(X), -1)", 2},
      {"if(gt(X, 0), X*Y, Y) + if(lt(X, 0), X, sqr(Y))", 2},
      {"swage(X - 0.6, X*X, Y*X)", 1},
      {"swage(Y - 0.5, sin(X), Y)", 2},
      {"ramp(X - 0.5, X, 2*X*Y)", 1},
      {"swage(X + 2, X, Y) + swage(X - 2, Y, sqr(X))", 1},
      {"fuzz(X - 0.6)", 1},
      {"fuzz(X*Y)", 2},
      {"besj(0, X + 1) + besj(2, X + 1)", 1},
      {"besy(1, X + 1) + besi(1, Y) + besk(2, X + Y)", 1},
      {"besi(0, X*Y) + besk(1, Y + 1)", 2},
      {"length(vector(X, Y*X, 1))", 1},
      {"length2(vector(X*Y, Y, Z))", 2},
      {"dot(vector(X, Y, Z), vector(Y, X*X, Z))", 1},
      {"xcomp(cross(vector(X, Y, Z), vector(Y, Z*X, 1)))", 1},
      {"zcomp(cross(vector(X, Y, Z), vector(Y, Z*X, 1)))", 1},
      {"dx(X*X*Y) + dy(sin(X*Y))", 1},
      {"integral(X)*0 + -(X*Y)", 2},
      {"sin(X)*Z + Z*Z*Y", 3},
      // Complex functions through their real forms.
      {"cabs(complex(X*Y, Y))", 1},
      {"real(cexp(complex(X, Y))) + imag(cexp(complex(Y, X*X)))", 1},
      {"real(csqrt(complex(X + 1, Y))) + imag(csqrt(complex(X + 1, Y)))", 2},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.text);
    // Derivatives already in the text, as in dx(X*X*Y), are resolved first, so the numeric and the
    // symbolic side start from the same function.
    Tree* f = prepared(modifier_->differ_tree(read(c.text)));
    // The copy leaves f intact for the differences taken below.
    Tree* d = prepared(modifier_->differentiate(copy_tree(f), c.axis));
    for (int trial = 0; trial < 6; ++trial) {
      double x = uniform(0.3, 0.9), y = uniform(0.2, 0.8), z = uniform(0.4, 1.1);
      double expected = difference(f, x, y, z, c.axis);
      // The allowance is absolute for small slopes and relative for large ones: a slope of 9 may
      // be off by 1e-5, a slope near 0 by 1e-6.
      EXPECT_NEAR(at(d, x, y, z), expected, c.tolerance * (1 + std::fabs(expected)))
          << "at " << x << ", " << y << ", " << z << ": " << infix(d);
    }
  }
}

// For u^3 the Jacobian is 3*u^2 times the basis, which becomes 3*Y^2 and gives 0.75 at Y = 0.5,
// the slope of Y^3 there.
TEST_F(DerivativeCheck, JacobiansAgreeWithDifferencesInTheSolution) {
  // f(u) differentiated with respect to u: the basis leaf stands for a unit
  // change of u, so with u put at Y and the basis at 1 the Jacobian is the
  // difference quotient in Y.
  const char* cases[] = {
      "u^3",
      "ipow(u, 3) + ipow(u, 5)",
      "sin(u)*X + u*u*X",
      "exp(u*X)/(1 + sqr(u))",
      "X^u",
      "u^X",
      "sqrt(u*u + X)",
      "swage(u - 0.5, u*X, sqr(u))",
      "min(u, X + 5)",
      "fuzz(u*X)",
  };
  const int u = 'u';
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    Tree* f = read(text);
    // A positive second argument is a coordinate axis, a negative one a variable. This must
    // precede the substitutions, because once u has become Y there is no variable left to
    // differentiate by.
    Tree* j = modifier_->differentiate(copy_tree(f), -u);
    j = modifier_->substitute(j, TreeOp::febasis, 1.0);
    // These calls do not say which variable to replace, so the texts may contain no variable but
    // u.
    j = modifier_->substitute(j, TreeOp::varble, TreeOp::coordop, 2,
                              &problem_->coordinate_names[2]);
    f = modifier_->substitute(f, TreeOp::varble, TreeOp::coordop, 2,
                              &problem_->coordinate_names[2]);
    f = prepared(f);
    j = prepared(j);
    for (int trial = 0; trial < 6; ++trial) {
      double x = uniform(0.3, 0.9), y = uniform(0.2, 0.8);
      // Axis 2 is where u now sits. No text uses Z, so its value is arbitrary.
      double expected = difference(f, x, y, 0.5, 2);
      EXPECT_NEAR(at(j, x, y, 0.5), expected, 1e-6 * (1 + std::fabs(expected))) << infix(j);
    }
  }
}

// The texts name coordinates by position, so Y is the radius R. It is sampled from 0.5 up to stay
// clear of the divisions by R. For example, del2(X*Y*Y*Z) reduces to 4*X*Z, all of it from the
// radial term.
TEST_F(DerivativeCheck, CylindricalOperatorsAgreeWithHandForms) {
  // XCYLINDER: coordinates (Z, R, PHI), h3 = R.
  system("XCYLINDER", 2);
  struct Case {
    const char* operator_form;
    const char* hand_form;
  };
  const Case scalar[] = {
      {"div(grad(X*X*Y + sin(Y)*Z))",
       "dx(dx(X*X*Y + sin(Y)*Z)) + dy(Y*dy(X*X*Y + sin(Y)*Z))/Y + dz(dz(X*X*Y + sin(Y)*Z))/(Y*Y)"},
      {"del2(X*Y*Y*Z)", "dx(dx(X*Y*Y*Z)) + dy(Y*dy(X*Y*Y*Z))/Y + dz(dz(X*Y*Y*Z))/(Y*Y)"},
      {"div(vector(X*Y, sin(X)*Y*Y, Z*X))", "dx(X*Y) + dy(Y*sin(X)*Y*Y)/Y + dz(Z*X)/Y"},
      {"div(curl(vector(X*Y, Y*Z, X*Z*Z)))", "0"},
  };
  for (const Case& c : scalar) {
    SCOPED_TRACE(c.operator_form);
    Tree* a = expanded(c.operator_form);
    Tree* b = expanded(c.hand_form);
    for (int trial = 0; trial < 5; ++trial) {
      double x = uniform(0.3, 0.9), y = uniform(0.5, 1.5), z = uniform(0.1, 2.0);
      // Both sides are exact derivatives with no difference quotient, so only rounding separates
      // them and 1e-9 is enough.
      EXPECT_NEAR(at(a, x, y, z), at(b, x, y, z), 1e-9) << infix(a);
    }
  }
  const Case vectors[] = {
      {"grad(X*X*Y + sin(Y)*Z)",
       "vector(dx(X*X*Y + sin(Y)*Z), dy(X*X*Y + sin(Y)*Z), dz(X*X*Y + sin(Y)*Z)/Y)"},
      {"curl(grad(X*Y*Z + sqr(Y)))", "vector(0, 0, 0)"},
  };
  for (const Case& c : vectors) {
    SCOPED_TRACE(c.operator_form);
    Tree* a = expanded(c.operator_form);
    Tree* b = expanded(c.hand_form);
    for (int trial = 0; trial < 5; ++trial) {
      double x = uniform(0.3, 0.9), y = uniform(0.5, 1.5), z = uniform(0.1, 2.0);
      DPoint3 va = vec_at(a, x, y, z), vb = vec_at(b, x, y, z);
      EXPECT_NEAR(va.x, vb.x, 1e-9);
      EXPECT_NEAR(va.y, vb.y, 1e-9);
      EXPECT_NEAR(va.z, vb.z, 1e-9);
    }
  }
}

// THETA between 0.3 and 1.2 keeps sin(Y) above 0.29, away from the polar axis where the forms
// divide by zero.
TEST_F(DerivativeCheck, SphericalOperatorsAgreeWithHandForms) {
  // SPHERE3: coordinates (R, THETA, PHI), h2 = R, h3 = R sin(THETA).
  system("SPHERE3", 3);
  // The outer parentheses are needed: the text is appended directly to operator names, so "grad" +
  // f reads as a call.
  const std::string f = "(X*X*cos(Y) + X*sin(Z))";
  // The first term of f, X*X*cos(Y), contributes 6*cos(Y) from the radial part and -2*cos(Y) from
  // the THETA part, 4*cos(Y) in all.
  const std::string lap = "dx(X*X*dx(" + f + "))/(X*X) + dy(sin(Y)*dy(" + f +
                          "))/(X*X*sin(Y)) + dz(dz(" + f + "))/(X*X*sin(Y)*sin(Y))";
  // The members are strings rather than character pointers because the texts are put together at
  // run time.
  struct Case {
    std::string operator_form;
    std::string hand_form;
  };
  const Case scalar[] = {
      {"div(grad" + f + ")", lap},
      {"del2" + f, lap},
      {"div(vector(X*Y, X*cos(Z), sin(Y)*Z))",
       "dx(X*X*X*Y)/(X*X) + dy(sin(Y)*X*cos(Z))/(X*sin(Y)) + dz(sin(Y)*Z)/(X*sin(Y))"},
      {"div(curl(vector(X*Y, X*Z, sin(Y)*X)))", "0"},
  };
  for (const Case& c : scalar) {
    SCOPED_TRACE(c.operator_form);
    Tree* a = expanded(c.operator_form);
    Tree* b = expanded(c.hand_form);
    for (int trial = 0; trial < 5; ++trial) {
      double x = uniform(0.5, 1.5), y = uniform(0.3, 1.2), z = uniform(0.1, 2.0);
      // Division by X*X*sin(Y)*sin(Y) can enlarge a term about 46 times at the corner X = 0.5, Y =
      // 0.3, so the allowance grows with the value.
      EXPECT_NEAR(at(a, x, y, z), at(b, x, y, z), 1e-9 * (1 + std::fabs(at(b, x, y, z))))
          << infix(a);
    }
  }
  // In dy(vector(X, 0, 0)) the component does not depend on Y, yet the result is (0, X, 0),
  // because the radial unit vector turns towards THETA. Differentiating the components alone would
  // give zero.
  const Case vectors[] = {
      {"grad" + f, "vector(dx" + f + ", dy" + f + "/X, dz" + f + "/(X*sin(Y)))"},
      {"curl(grad(X*Y*Z + sqr(Y)))", "vector(0, 0, 0)"},
      // The unit vectors turn: d(e_r)/d(phi) = sin(theta) e_phi.
      {"dz(vector(1, 0, 0))", "vector(0, 0, sin(Y))"},
      {"dy(vector(X, 0, 0))", "vector(0, X, 0)"},
  };
  for (const Case& c : vectors) {
    SCOPED_TRACE(c.operator_form);
    Tree* a = expanded(c.operator_form);
    Tree* b = expanded(c.hand_form);
    for (int trial = 0; trial < 5; ++trial) {
      double x = uniform(0.5, 1.5), y = uniform(0.3, 1.2), z = uniform(0.1, 2.0);
      DPoint3 va = vec_at(a, x, y, z), vb = vec_at(b, x, y, z);
      EXPECT_NEAR(va.x, vb.x, 1e-9) << infix(a);
      EXPECT_NEAR(va.y, vb.y, 1e-9) << infix(a);
      EXPECT_NEAR(va.z, vb.z, 1e-9) << infix(a);
    }
  }
}
