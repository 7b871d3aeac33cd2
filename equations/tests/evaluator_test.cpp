// Evaluator: the stack of ten, scalar operators with their substitute values
// and failures, user functions, sums, vectors and complex values, and the
// once-per-run notices in the job log.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "equations/tests/evaluator_fixture.h"
#include "base/runtime_hooks.h"
#include "base/window_services.h"
#include "expr/analysis_hooks.h"

namespace {

class EvaluatorTest : public EvaluatorFixture {
 public:
  Tree* leaf(int op, int index = 0) { return own(at(new Tree(op, index), 1)); }
  Tree* unop(int op, Tree* x) {
    Tree* t = at(new Tree(op), 1);
    t->left = x;
    return t;
  }
};

constexpr double kPi = 3.14159265358979323846;

}  // namespace

// Evaluator::get_evaluator, Evaluator::release_evaluator, EvalWorkspace::bind
TEST_F(EvaluatorTest, TenNestedTakesAndStrictOrder) {
  Evaluator* taken[10];
  for (int i = 0; i < 10; ++i) taken[i] = Evaluator::get_evaluator(-1);
  EXPECT_EQ(eval_workspace_.stack.top, 10);
  Raised r = capture([] { Evaluator::get_evaluator(-1); });
  EXPECT_EQ(r.category, 1);
  EXPECT_EQ(r.message.rfind("Error: Too many Evaluators\n", 0), 0u) << r.message;
  EXPECT_EQ(eval_workspace_.stack.top, 10);

  r = capture([&] { Evaluator::release_evaluator(taken[8]); });
  EXPECT_EQ(r.category, 1);
  EXPECT_EQ(r.message.rfind("Error: Illegal Release of Evaluator\n", 0), 0u) << r.message;
  EXPECT_EQ(eval_workspace_.stack.top, 10);
  for (int i = 9; i >= 0; --i) Evaluator::release_evaluator(taken[i]);
  EXPECT_EQ(eval_workspace_.stack.top, 0);

  // Rebinding (a new run on the same thread) resets the top.
  Evaluator::get_evaluator(-1);
  Evaluator::get_evaluator(-1);
  eval_workspace_.bind(problem_->handle);
  EXPECT_EQ(eval_workspace_.stack.top, 0);
  EXPECT_EQ(eval_workspace_.stack.slots[7]->problem(), problem_.get());
}

// Evaluator::eval: values of the unary, binary and special operators.
TEST_F(EvaluatorTest, ScalarValues) {
  ev().set_point(3, 4, 0);
  const double large = static_cast<double>(1e37f);
  struct Case {
    const char* text;
    double expected;
  } cases[] = {
      {"X*2 + Y", 10},
      {"0/0", 0},
      {"0/X", 0},
      {"1/0", large},
      {"-2/0", -2 * large},
      {"exp(-1000)", 0},
      {"ln(0)", std::log(1e-300)},
      {"log10(0)", std::log10(1e-300)},
      {"sqrt(-4)", -2},
      {"asin(1.000005)", kPi / 2},
      {"acos(-1.000005)", kPi},
      {"2^0.5", std::sqrt(2.0)},
      {"(-2)^3", -8},
      {"0^0.5", 0},
      {"if(0, 1, 2)", 2},
      {"if(X - 3, 1, 2)", 2},
      {"if(2, 1, 2)", 1},
      {"swage(-1, 5, 7)", 5},
      {"swage(0, 5, 7)", 6},
      {"swage(1, 5, 7)", 7},
      {"min(1, 2) + max(1, 2)", 3},
      {"uramp(-1, 1)", 0},
      {"uramp(1, -1)", 0.5},
      {"upulse(1, -1)", 1},
      {"upulse(-1, -2)", 0},
      {"lt(1, 2) + le(2, 2) + ge(1, 2) + gt(1, 2) + eq(2, 2) + ne(2, 2)", 3},
      {"or(0, 1) + and(1, 0)", 1},
      {"not(0) + not(2) + not(-1)", 2},
      {"mod(7, 3)", 1},
      {"atan2(1, 1)", kPi / 4},
      {"sign(-0.5) + ustep(0)", 0},
      {"erf(0) + erfc(0)", 1},
      {"ipow(2, -2)", 0.25},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(value(c.text), c.expected) << c.text;
  double nan = std::nan("");
  Tree* cond = own(at(new Tree(TreeOp::ifthen), 1));
  cond->left = new Tree(1.0);
  cond->right = new Tree(2.0);
  cond->extra = new Tree(nan);
  EXPECT_EQ(ev().eval(cond), 1) << "a NaN condition takes the THEN branch";
}

// Bit 0 after the large-quotient rule, bit 1 after a negative square root.
TEST_F(EvaluatorTest, FlagsOfSubstitutes) {
  ev().flags = 0;
  value("1/2");
  EXPECT_EQ(ev().flags, 0);
  value("1/0");
  EXPECT_EQ(ev().flags, Evaluator::kLargeQuotient);
  value("sqrt(-4)");
  EXPECT_EQ(ev().flags, Evaluator::kLargeQuotient | Evaluator::kNegativeSqrt);
  ev().bind(problem_->handle);
  EXPECT_EQ(ev().flags, 0);
}

// The substitutes pass into the job log once per kind and run.
TEST_F(EvaluatorTest, SubstitutesAreLoggedOncePerKind) {
  value("1/0");
  value("2/0 + 0/0");
  value("sqrt(-4) + sqrt(-9)");
  value("ln(0)");
  value("log10(0)");
  ASSERT_EQ(lines().size(), 3u);
  EXPECT_NE(
      lines()[0].find("a division by zero in the expression at line 1 was evaluated as 1e+37"),
      std::string::npos)
      << lines()[0];
  EXPECT_NE(lines()[1].find("the square root of a negative number"), std::string::npos);
  EXPECT_NE(lines()[2].find("the logarithm of zero"), std::string::npos);
  // A new problem is a new run.
  problem_->substitutes_logged = 0;
  value("1/0");
  EXPECT_EQ(lines().size(), 4u);
}

// The errors of the scalar operators: message and category.
TEST_F(EvaluatorTest, ScalarFailures) {
  struct Case {
    const char* text;
    const char* message;
    int column;
  } cases[] = {
      {"exp(700)", "Argument of EXP is too large(700)\nMaximum allowed is 690.776", 1},
      {"ln(-1)", "Log of negative number (-1)", 1},
      {"log10(-2)", "Log10 of negative number (-2)", 1},
      {"asin(1.0001)", "ASIN Argument Out of Range (1.0001)", 1},
      {"1 + recip(0)", "Reciprocal of Zero", 5},
      {"0^(-1)", "Negative Power of Zero", 2},
      {"2*u", "A Scalar Evaluation has encountered\na Field value with no Location Specified", 3},
      {"dx(X)", "Expression Evaluator has encountered\nan ILLEGAL OPERATOR (Derivative)", 1},
  };
  for (const Case& c : cases) {
    Tree* t = classified(c.text);
    Raised r = capture([&] { ev().eval(t); });
    EXPECT_EQ(r.category, 100) << c.text;
    EXPECT_EQ(r.message, c.message) << c.text;
    EXPECT_EQ(r.column, c.column) << c.text;
  }
  // Inside a root evaluation the error is placed at the formula.
  Tree* t = classified("1 + recip(0)");
  Raised r = capture([&] { ev().eval_root(t); });
  EXPECT_EQ(r.column, 3);
  // A node without a script location gives an internal error.
  Tree* bare = own(new Tree(TreeOp::recipop));
  bare->left = new Tree(0.0);
  r = capture([&] { ev().eval(bare); });
  EXPECT_EQ(r.category, 1);
  EXPECT_EQ(r.message.rfind("Error: Reciprocal of Zero\n", 0), 0u) << r.message;
}

// Check_powerop: five fractional powers of a negative base per take give 0,
// the sixth raises; a new take counts from zero.
TEST_F(EvaluatorTest, FractionalPowersOfNegativeBase) {
  Tree* t = classified("(-8)^(1/3)");
  Evaluator* e = Evaluator::get_evaluator(-1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(e->eval(t), 0);
  Raised r = capture([&] { e->eval(t); });
  EXPECT_EQ(r.message, "Fractional Power(0.333333) of Negative Number(-8)");
  Evaluator::release_evaluator(e);
  e = Evaluator::get_evaluator(-1);
  EXPECT_EQ(e->eval(t), 0);
  Evaluator::release_evaluator(e);
}

// ROUND rounds halves upward on both sides of zero.
TEST_F(EvaluatorTest, RoundOfNegativeValues) {
  struct Case {
    double x, expected;
  } cases[] = {{2.7, 3}, {2.5, 3}, {2.2, 2}, {-0.7, -1}, {-2.7, -3}, {-2.5, -2}, {-2.2, -2}};
  for (const Case& c : cases) {
    Tree* t = own(unop(TreeOp::round, new Tree(c.x)));
    EXPECT_EQ(ev().eval(t), c.expected) << c.x;
  }
}

// FUZZ with and without the check mark.
TEST_F(EvaluatorTest, FuzzAndSmoothing) {
  const double k = FuzzConstants::k;
  EXPECT_DOUBLE_EQ(k, 0.32503565815499336);
  EXPECT_NEAR(k * std::atan(10 / k), 0.50000372, 1e-8);
  struct Case {
    double c;
    int check;
    double expected;
  } cases[] = {{0.2, 0, 0.2}, {3, 0, 0.5},    {-3, 0, -0.5},
               {10, 1, 0.5},  {-10, 1, -0.5}, {9.9, 1, k * std::atan(9.9 / k)}};
  for (const Case& c : cases) {
    Tree* t = own(unop(TreeOp::fuzzop, new Tree(c.c)));
    t->index = c.check;
    EXPECT_DOUBLE_EQ(ev().eval(t), c.expected) << c.c << " " << c.check;
  }
}

// A checked conditional whose branches differ warns once per run; a silent
// run goes on with the selected branch.
TEST_F(EvaluatorTest, JacobianDiscontinuityInSilentRun) {
  Tree* t = classified("if(1, 1, 2)");
  t->index = 1;
  EXPECT_EQ(ev().eval(t), 1);
  EXPECT_EQ(t->index, 0);
  EXPECT_EQ(problem_->discontinuity_warned.load(), 1);
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0].rfind("WARNING: A discontinuity has been detected", 0), 0u);
  Tree* u = classified("if(0, 1, 2)");
  u->index = 1;
  EXPECT_EQ(ev().eval(u), 2);
  EXPECT_EQ(lines().size(), 1u);
}

// Parameters by region, staged parameters and the stage number.
TEST_F(EvaluatorTest, ParametersRegionsAndStages) {
  int k = define("K", "2");
  params().set_definition(k, 3, 0, read("5"));
  Tree* t = own(at(new Tree(TreeOp::param, k), 1));
  EXPECT_EQ(ev().eval(t), 2);
  ev().set_region(3);
  EXPECT_EQ(ev().eval(t), 5);
  ev().set_region(0);

  int s1 = define("S", "10", SymKind::StagedParameter);
  define("S2", "20", SymKind::StagedParameter);
  Tree* s = own(at(new Tree(TreeOp::stageparam, s1), 1));
  EXPECT_EQ(ev().eval(s), 10);
  problem_->stage = 2;
  EXPECT_EQ(ev().eval(s), 20);
  EXPECT_EQ(ev().eval(leaf(TreeOp::stageval)), 2);
  EXPECT_EQ(ev().eval_param(s1), 20);
}

// User functions: arguments by frame, and recursion ten deep at most.
TEST_F(EvaluatorTest, UserFunctionsAndRecursion) {
  // F(a) = a*a + 1: the argument reference carries F's number.
  int f = define("F", nullptr, SymKind::FunctionParameter);
  Tree* arg = at(new Tree(TreeOp::fargop, f * 16 + 1), 1);
  Tree* body = at(new Tree(TreeOp::addop), 1);
  body->left = at(new Tree(TreeOp::mulop), 1);
  body->left->left = arg;
  body->left->right = copy_tree(arg);
  body->right = new Tree(1.0);
  params().set_definition(f, 0, 0, body);
  auto call = [&](Tree* argument) {
    Tree* c = at(new Tree(TreeOp::function, f), 1);
    c->left = at(new Tree(TreeOp::argchain), 1);
    c->left->left = argument;
    return c;
  };
  EXPECT_EQ(ev().eval(own(call(new Tree(3.0)))), 10);
  EXPECT_EQ(ev().eval(own(call(call(new Tree(1.0))))), 5);
  EXPECT_EQ(ev().frames.size(), 0);

  // G(a) = G(a + 1) never ends: the eleventh call raises.
  int g = define("G", nullptr, SymKind::FunctionParameter);
  Tree* inner = at(new Tree(TreeOp::function, g), 1);
  inner->left = at(new Tree(TreeOp::argchain), 1);
  inner->left->left = at(new Tree(TreeOp::addop), 1);
  inner->left->left->left = at(new Tree(TreeOp::fargop, g * 16 + 1), 1);
  inner->left->left->right = new Tree(1.0);
  params().set_definition(g, 0, 0, inner);
  Tree* start = own(at(new Tree(TreeOp::function, g), 1));
  start->left = at(new Tree(TreeOp::argchain), 1);
  start->left->left = new Tree(0.0);
  Raised r = capture([&] { ev().eval(start); });
  EXPECT_EQ(r.message, "Recursive Evaluation");
  EXPECT_EQ(ev().frames.size(), 0);

  // An argument of a function that is not active.
  Tree* stray = own(at(new Tree(TreeOp::fargop, 5 * 16 + 1), 1));
  ev().missing_argument = 0;
  EXPECT_EQ(ev().eval(stray), 0);
  EXPECT_EQ(ev().missing_argument, 1);
  ev().set_table_frame(2);
  r = capture([&] { ev().eval(stray); });
  EXPECT_EQ(r.category, 1);
  EXPECT_EQ(r.message.rfind("Error: Illegal Argument Reference\n", 0), 0u) << r.message;
  ev().clear_frames();
}

// SUM over a sum variable; an empty range is 0; the variable outside its
// sum is refused.
TEST_F(EvaluatorTest, Sums) {
  auto sum = [&](double lo, double hi) {
    Tree* t = own(at(new Tree(TreeOp::sumop, 1), 1));
    t->left = new Tree(lo);
    t->right = new Tree(hi);
    t->extra = at(new Tree(TreeOp::square), 1);
    t->extra->left = at(new Tree(TreeOp::sumvar, 1), 1);
    return t;
  };
  EXPECT_EQ(ev().eval(sum(1, 4)), 30);
  EXPECT_EQ(ev().eval(sum(3, 2)), 0);
  Raised r = capture([&] { ev().eval(leaf(TreeOp::sumvar, 1)); });
  EXPECT_EQ(r.message, "Invalid FIT Reference(1).");
}

// Operators that need the mesh say so until it exists.
TEST_F(EvaluatorTest, MeshLeavesNameThemselves) {
  ev().set_cell(5);
  Raised r = capture([&] { ev().eval(leaf(TreeOp::xferval, 1)); });
  EXPECT_EQ(r.category, 1);
  EXPECT_EQ(r.message, "xferval: evaluation needs the mesh or a solution, not built yet");
  // A field value needs a solution set to read.
  ev().set_solution(nullptr, 0);
  r = capture([&] { ev().eval(classified("u")); });
  EXPECT_EQ(r.category, 1);
  EXPECT_NE(r.message.find("no solution set"), std::string::npos) << r.message;
  ev().set_cell(0);
}

// The analyser's index evaluation: a field value gives 0 and the
// no-location mark, not an error.
TEST_F(EvaluatorTest, IndexEvaluationWithoutLocation) {
  AnalysisHooks::EvalIndex eval = AnalysisHooks::eval_index();
  ASSERT_NE(eval, nullptr);
  bool no_location = false;
  EXPECT_EQ(eval(problem_.get(), classified("u + 1"), no_location), 1);
  EXPECT_TRUE(no_location);
  EXPECT_EQ(eval(problem_.get(), classified("2 + 1"), no_location), 3);
  EXPECT_FALSE(no_location);
  // The mode ends with the call.
  Raised r = capture([&] { ev().eval(classified("u")); });
  EXPECT_EQ(r.category, 100);
}

// Vectors: components, lengths, products by dimension.
TEST_F(EvaluatorTest, VectorValues) {
  struct Case {
    int dim;
    const char* text;
    double expected;
  } cases[] = {
      {2, "xcomp(vector(1, 2)) + ycomp(vector(1, 2))", 3},
      {2, "length(vector(3, 4))", 5},
      {2, "length2(vector(3, 4))", 25},
      {2, "dot(vector(1, 2), vector(3, 4))", 11},
      {2, "cross(vector(1, 0), vector(0, 1))", 1},
      {2, "xcomp(2*vector(1, 2) - vector(1, 1))", 1},
      {3, "zcomp(vector(1, 2))", 0},
      {3, "length(vector(1, 2, 2))", 3},
      {3, "dot(vector(1, 2, 3), vector(1, 1, 1))", 6},
      {1, "length(vector(-3))", -3},
      {1, "length2(vector(-3))", 9},
  };
  for (const Case& c : cases) {
    problem_->dimensions = c.dim;
    EXPECT_DOUBLE_EQ(value(c.text), c.expected) << c.dim << " " << c.text;
  }
  problem_->dimensions = 3;
  DPoint3 p;
  EXPECT_EQ(ev().eval_vec(p, classified("vector(1, 2)")), ValClass::Vector);
  EXPECT_EQ(p.x, 1);
  EXPECT_EQ(p.y, 2);
  EXPECT_EQ(p.z, 0);

  struct Failure {
    int dim;
    const char* text;
    const char* message;
  } failures[] = {
      {2, "zcomp(vector(1, 2))",
       "Expression Evaluator has encountered\nan ILLEGAL OPERATOR (Zcomp())"},
      {3, "cross(vector(1, 0, 0), vector(0, 1, 0))",
       "Expression Evaluator has encountered\nan ILLEGAL OPERATOR (Cross)"},
      {2, "normal(vector(1, 2))", "NORMAL must be Evaluated on a Boundary."},
      {3, "normal(vector(1, 2, 3))",
       "NORMAL() has been called, but it is unclear\nwhat reference surface is intended."},
      {2, "length(3)", "A Vector Value is required."},
  };
  for (const Failure& c : failures) {
    problem_->dimensions = c.dim;
    Tree* t = classified(c.text);
    // Asked for as a scalar, as a component selector would.
    t->valclass = ValClass::Scalar;
    Raised r = capture([&] { ev().eval(t); });
    EXPECT_EQ(r.message, c.message) << c.text;
    EXPECT_EQ(r.category, 100) << c.text;
  }
  // A vector leaf inside a vector.
  problem_->dimensions = 2;
  Tree* nested = own(at(new Tree(TreeOp::vector), 1));
  nested->nleaf = 2;
  nested->valclass = ValClass::Vector;
  nested->left = new Tree(1.0);
  nested->right = at(new Tree(TreeOp::vector), 1);
  nested->right->valclass = ValClass::Vector;
  Raised r = capture([&] { ev().eval_vec(p, nested); });
  EXPECT_EQ(r.message, "Vector requires scalar components");
}

// Complex values through the scalar parts.
TEST_F(EvaluatorTest, ComplexValues) {
  struct Case {
    const char* text;
    double expected;
  } cases[] = {
      {"real(sqr(complex(0, 1)))", -1},
      {"imag(sqr(complex(0, 1)))", 0},
      {"real(2/complex(0, 1))", 0},
      {"imag(2/complex(0, 1))", -2},
      {"real(complex(1, 2)*complex(3, 4))", -5},
      {"imag(complex(1, 2)*complex(3, 4))", 10},
      {"imag(conj(complex(1, 2)))", -2},
      {"cabs(complex(3, 4))", 5},
      {"real(csqrt(complex(-4, 0)))", 0},
      {"imag(csqrt(complex(-4, 0)))", 2},
      {"imag(clog(complex(0, 1)))", kPi / 2},
      {"real(cexp(complex(0, 0)))", 1},
      {"imag(1 - complex(1, 2))", -2},
      {"real(if(0, complex(1, 0), complex(2, 0)))", 2},
  };
  for (const Case& c : cases) EXPECT_NEAR(value(c.text), c.expected, 1e-15) << c.text;
}

// Points and strings.
TEST_F(EvaluatorTest, PointsAndStrings) {
  DPoint3 p;
  ev().eval_point(classified("point(1, 2, 3)"), p, 2);
  EXPECT_EQ(p.x, 1);
  EXPECT_EQ(p.y, 2);
  EXPECT_EQ(p.z, 0);
  Raised r = capture([&] { ev().eval_point(classified("1 + 2"), p, 2); });
  EXPECT_EQ(r.message, "Coordinate Point Expected");
  BString a("first"), b("second");
  Tree* s = own(at(new Tree(TreeOp::ifthen), 1));
  s->left = new Tree(TreeOp::treestring, &a);
  s->right = new Tree(TreeOp::treestring, &b);
  s->extra = new Tree(0.0);
  EXPECT_STREQ(ev().stringeval(s), "second");
  // eval_root_p2 evaluates at the given point without a cell.
  EXPECT_EQ(ev().eval_root_p2(classified("X + 10*Y"), 1, 2), 21);
}

namespace {

// Answers the discontinuity question as told and remembers it.
class Answering : public WindowServices {
 public:
  explicit Answering(bool yes) : yes_(yes) {}
  bool is_batch() const override { return false; }
  bool askyesno(JobRecord*, const char*, const char* message, bool, int) override {
    asked = message;
    return yes_;
  }
  std::string asked;

 private:
  bool yes_;
};

}  // namespace

// Outside a silent run the warning asks; NO stops the evaluation.
TEST_F(EvaluatorTest, JacobianDiscontinuityQuestion) {
  global_data().silent = 0;
  for (bool yes : {true, false}) {
    Answering services(yes);
    set_window_services(&services);
    problem_->discontinuity_warned = 0;
    Tree* t = classified("if(1, 1, 2)");
    t->index = 1;
    Raised r = capture([&] { EXPECT_EQ(ev().eval(t), 1); });
    set_window_services(nullptr);
    EXPECT_NE(services.asked.find("Values 1::2\n\n\nContinue?\n"), std::string::npos)
        << services.asked;
    EXPECT_EQ(r.raised, !yes);
    if (!yes) {
      EXPECT_EQ(r.message.rfind("WARNING: A discontinuity", 0), 0u);
    }
  }
}

// zcylinder: the surface value and its derivatives at the current point.
TEST_F(EvaluatorTest, CylinderSurface) {
  // Axis through (0, 0) along (d, c) = (1, 0), radius 2, b = 0, f = 1, a = 3.
  auto triple = [&](double u, double v, double w) {
    Tree* t = new Tree(TreeOp::pointval);
    t->left = new Tree(u);
    t->right = new Tree(v);
    t->extra = new Tree(w);
    return t;
  };
  Tree* cyl = own(at(new Tree(TreeOp::cylspec), 1));
  cyl->left = triple(0, 0, 3);
  cyl->right = triple(1, 0, 0);
  cyl->extra = triple(2, 0, 1);
  ev().set_point(5, 1, 0);
  // g = d*dy - c*dx = 1, h = sqrt(4 - 1).
  EXPECT_DOUBLE_EQ(ev().eval(cyl), std::sqrt(3.0) + 3);
  cyl->dc1 = 2;
  EXPECT_DOUBLE_EQ(ev().eval(cyl), -1 / std::sqrt(3.0));
  cyl->dc2 = 2;
  EXPECT_DOUBLE_EQ(ev().eval(cyl), (1.0 / 3 + 1) / std::sqrt(3.0));
  ev().set_point(5, 3, 0);
  cyl->dc1 = cyl->dc2 = 0;
  EXPECT_DOUBLE_EQ(ev().eval(cyl), 3) << "outside the radius only the offset stays";
}

// coord_key: the values a table axis key names.
TEST_F(EvaluatorTest, TableAxisKeys) {
  int k = define("K", "7");
  ev().set_point(1, 2, 3);
  ev().time = 4.5;
  EXPECT_EQ(ev().coord_key(0), 0);
  EXPECT_EQ(ev().coord_key(2), 2);
  EXPECT_EQ(ev().coord_key(3), 3);
  EXPECT_EQ(ev().coord_key(4), 4.5);
  EXPECT_EQ(ev().coord_key(100 + k), 7);
  Raised r = capture([&] { ev().coord_key(-1); });
  EXPECT_EQ(r.message.rfind("Error: Illegal\n", 0), 0u) << r.message;
}

// With DEBUG DIVTRAP a division by zero stops the evaluation.
TEST_F(EvaluatorTest, DivtrapRaises) {
  DbFlagHook saved = dbflag_hook();
  set_dbflag_hook(
      [](PDEData*, const char* name) { return std::strcmp(name, "DIVTRAP") == 0 ? 1 : 0; });
  Tree* t = classified("1 + 2/0");
  Raised r = capture([&] { ev().eval(t); });
  EXPECT_EQ(value("0/0"), 0) << "0/0 is 0 even so";
  set_dbflag_hook(saved);
  EXPECT_EQ(r.category, 100);
  EXPECT_EQ(r.message, "Divide by Zero");
  EXPECT_EQ(r.column, 6);
}
