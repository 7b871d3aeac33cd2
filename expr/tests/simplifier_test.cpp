// Simplifier: cases as input text and the printed result, in the first-match
// order of the rules (operands are never sorted), constant folding, the
// errors in their words, and the switches that stop or steer it.
#include <gtest/gtest.h>

#include "expr/tests/expr_fixture.h"

namespace {

struct Case {
  const char* input;
  const char* expected;
};

class Simplifier : public ExprFixture {
 public:
  void expect_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.input);
      std::string out;
      Raised r = capture([&] { out = simplified(c.input); });
      EXPECT_FALSE(r.raised) << r.message;
      EXPECT_EQ(out, c.expected);
    }
  }
};

}  // namespace

TEST_F(Simplifier, ProductRules) {
  expect_cases({
      {"0*x", " 0"},
      {"x*1", "x"},
      {"1*x", "x"},
      {"2*3", " 6"},
      {"-1*x", "-(x)"},
      {"x*-1", "-(x)"},
      // operands keep their order: only a nested constant moves forward
      {"x*2", "x* 2"},
      {"(2*x)*y", " 2*(x*y)"},
      {"(x*3)*y", " 3*(x*y)"},
      {"x*(3*y)", " 3*(x*y)"},
      {"x*(y*3)", " 3*(y*x)"},
      {"2*(3*x)", " 6*x"},
      {"2*(x*3)", "x* 6"},
      {"x*x", "Sqr(x)"},
      {"ipow(x,2)*ipow(x,2)", "Sqr(Sqr(x))"},
      {"x*(y/x)", "y"},
      {"x*(y/sqr(x))", "y/x"},
      {"ipow(x,-2)*y", "y/Sqr(x)"},
      {"y*ipow(x,-2)", "y/Sqr(x)"},
      {"-x*-y", "x*y"},
      {"-x*y", "-(x*y)"},
      {"x*-y", "-(x*y)"},
      {"X*(a+b)", "(X*a)+(X*b)"},
      {"(a+b)*X", "(a*X)+(b*X)"},
      // a parameter factor stops the product rules, even against 0
      {"0*p", " 0*p"},
      {"p*1", "p* 1"},
      {"2*vector(a,b)", "vector( 2*a, 2*b)"},
      {"vector(a,b)*vector(c,d)", "#Tensor#"},
      {"complex(a,b)*complex(c,d)", "Complex((c*a)-(d*b),(a*d)+(c*b))"},
      {"cexp(complex(a,b))", "Complex(Cos(b)*Exp(a),Sin(b)*Exp(a))"},
  });
}

TEST_F(Simplifier, QuotientRules) {
  expect_cases({
      {"x/x", " 1"},
      {"x/4", "x* 0.25000"},
      {"(a*b*c)/b", "a*c"},
      {"0/x", " 0"},
      {"0/0", " 0"},
      // a constant over a zero leaf is left for the evaluator
      {"1/0", " 1/ 0"},
      // The evaluator caps these quotients with a notice: left to it.
      {"1/1e-310", " 1/ 1.e-310"},
      {"1/(-1e-310)", " 1/-1.e-310"},
      {"6/(2*x)", " 3/x"},
      {"6/(2/x)", " 3*x"},
      {"6/(x/2)", " 12/x"},
      {"-x/y", "-(x/y)"},
      {"complex(a,b)/c", "Complex(a/c,b/c)"},
      {"x/complex(a,b)", "Complex((a*x)/(Sqr(a)+Sqr(b)),-((b*x)/(Sqr(a)+Sqr(b))))"},
  });
}

TEST_F(Simplifier, SumAndDifferenceRules) {
  expect_cases({
      {"x-x", " 0"},
      {"x+x", "x+x"},
      {"2+3", " 5"},
      {"2-3", " -1"},
      {"(-x)+y", "y-x"},
      {"x+(-y)", "x-y"},
      {"(-x)-(-y)", "y-x"},
      {"(-x)-y", "-(x+y)"},
      {"x-(-y)", "x+y"},
      {"3-(-y)", " 3+y"},
      {"(b-y)-b", "-(y)"},
      {"a-(a-y)", "y"},
      // common factors come out next to a coordinate, or as a common
      // second factor
      {"a*X+a*Y", "a*(X+Y)"},
      {"a*X-a*Y", "a*(X-Y)"},
      {"u*c+v*c", "(u+v)*c"},
      {"c*u+c*v", "(c*u)+(c*v)"},
      {"u/d+v/d", "(u/d)+(v/d)"},
      {"vector(a,b)+vector(c,d)", "vector(a+c,b+d)"},
      {"0-vector(x,y,z)", "vector(-(x),-(y),-(z))"},
      {"complex(a,b)+complex(c,d)", "Complex(a+c,b+d)"},
      {"complex(a,b)+c", "Complex(a+c,b)"},
      {"c+complex(a,b)", "Complex(c+a,b)"},
      {"complex(a,b)-c", "Complex(a-c,b)"},
      {"c-complex(a,b)", "Complex(c-a,-(b))"},
  });
}

TEST_F(Simplifier, NegationAndFunctionRules) {
  expect_cases({
      {"-(-x)", "x"},
      {"-(a-b)", "b-a"},
      {"-(3)", " -3"},
      {"-(a*(b-c))", "a*(c-b)"},
      {"sin(-x)", "-(Sin(x))"},
      {"erf(-x)", "-(Erf(x))"},
      {"cos(-x)", "Cos(x)"},
      {"abs(-x)", "Abs(x)"},
      {"sqr(-y)", "Sqr(y)"},
      {"sqr(sqrt(y))", "y"},
      {"sqrt(sqr(y))", "Abs(y)"},
      {"sqr(3)", " 9"},
      // The evaluator's value (-2) comes with its notice: left to it.
      {"sqrt(-4)", "Sqrt( -4)"},
      {"length(vector(a,b))", "Sqrt(Sqr(a)+Sqr(b))"},
      {"length2(vector(a,b))", "Sqr(a)+Sqr(b)"},
      {"vector(0,0)", "vector(0,0,0)"},
      {"normal(-vector(a,b))", "Normal(vector(-(a),-(b)))"},
      {"real(complex(a,b))", "a"},
      {"imag(complex(a,b))", "b"},
      {"conj(complex(a,b))", "Complex(a,-(b))"},
      {"cabs(complex(a,b))", "Sqrt(Sqr(a)+Sqr(b))"},
      {"clog(complex(a,b))", "Complex(Ln(Sqrt(Sqr(a)+Sqr(b))),Atan2(b,a))"},
      {"csqrt(complex(a,b))",
       "Complex(Sqrt((Sqrt(Sqr(a)+Sqr(b))+a)* 0.50000),"
       "Sign(b)*Sqrt((Sqrt(Sqr(a)+Sqr(b))-a)* 0.50000))"},
      {"sqr(complex(u,v))", "Complex(Sqr(u)-Sqr(v), 2*(u*v))"},
      {"-complex(a,b)", "Complex(-(a),-(b))"},
      {"complex(a,b)-complex(c,d)", "Complex(a-c,b-d)"},
      // a complex part: a + i*b
      {"complex(complex(a,b),c)", "Complex(a,b+c)"},
      {"dx(complex(a,b))", "Complex(DX(a),DX(b))"},
  });
}

TEST_F(Simplifier, ConstantFolding) {
  expect_cases({
      // What the evaluator refuses or substitutes is not folded, so the
      // script gets the evaluator's error or value and notice.
      {"exp(800)", "Exp( 800)"},
      {"exp(-800)", " 0"},
      {"ln(-1)", "Ln( -1)"},
      {"ln(0)", "Ln( 0)"},
      {"log10(1e-310)", "Log10( 1.e-310)"},
      {"recip(0)", "1/( 0)"},
      {"asin(1.1)", "Asin( 1.10000)"},
      {"(-8)^(1/3)", " -8^ 0.33333"},
      {"2^0.5", " 1.41421"},
      {"(-2)^3", " -8"},
      {"asin(1.000001)", " 1.57080"},
      {"erf(0.5)", " 0.52050"},
      {"erfc(0.5)", " 0.47950"},
      {"upulse(0.5,-0.5)", " 1"},
      {"uramp(1,-1)", " 0.50000"},
      {"min(2,3)", " 2"},
      {"max(2,3)", " 3"},
      {"mod(7,3)", " 1"},
      {"atan2(1,1)", " 0.78540"},
      {"lt(1,2)", " 1"},
      {"ge(1,2)", " 0"},
      {"ne(1,1)", " 0"},
      {"or(0,2)", " 1"},
      {"and(0,2)", " 0"},
      {"lt(-a,-b)", "b<a"},
  });
  // Folded values, not their print: erfc through its rational form.
  Tree* t = read("erfc(1)+upulse(0,-1)");
  uint8_t changed = 0;
  t = modifier_->simplify(t, changed);
  ASSERT_EQ(t->op, TreeOp::realval);
  EXPECT_NEAR(t->val, std::erfc(1.0) + 0.5, 2e-7);
  Free_Tree(t);
}

TEST_F(Simplifier, PowersConditionalsAndOperators) {
  expect_cases({
      {"ipow(0,0)", " 0"},
      {"ipow(x,0)", " 1"},
      {"ipow(x,1)", "x"},
      {"ipow(x,2)", "Sqr(x)"},
      {"ipow(2,-2)", " 0.25000"},
      {"x^2", "Sqr(x)"},
      {"x^2.0", "Sqr(x)"},
      {"x^0.5", "Sqrt(x)"},
      {"x^0", " 1"},
      {"1^x", " 1"},
      {"2^3", " 8"},
      {"if(0,a,b)", "b"},
      {"if(3,a,b)", "a"},
      {"if(c,a,a)", "a"},
      {"swage(c,a,a)", "a"},
      {"sum(1,3,0)", " 0"},
      {"sum(1,3,2)", "sum(, 1, 3, 2)"},
      {"dx(X)", " 1"},
      {"dx(Y)", " 0"},
      {"dx(3)", " 0"},
      {"dx(-x)", "-(DX(x))"},
      {"dy(X*Y)", "DY(X*Y)"},
      {"integral(0)", " 0"},
      {"integral(-x)", "-(<V>(x))"},
      {"curl(x)", "vector(DY(x),-(DX(x)), 0)"},
  });
}

TEST_F(Simplifier, ErrorsAtTheNode) {
  problem_->dimensions = 3;
  struct ErrorCase {
    const char* input;
    const char* message;
    int column;
  } cases[] = {
      {"x/0", "DIVIDE BY ZERO!", 2},
      {"vector(1,2)+vector(1,2,3)", "Incompatible vector dimensions", 12},
      {"tensor(vector(a,b))+tensor(vector(a,b),vector(c,d))", "Incompatible tensor dimensions", 20},
      {"length(vector(vector(a,b),c))", "Vector components must be scalar", 15},
      {"(vector(a,b)+complex(c,d))^y", "Illegal Power Function", 27},
      {"curl(x)", "Vector Argument Required", 1},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.input);
    Tree* t = read(c.input);
    uint8_t changed = 0;
    Raised r = capture([&] { t = modifier_->simplify(t, changed); });
    EXPECT_EQ(r.category, RTException::stop_parse);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.column, c.column);
    // Partly rewritten, but whole: it frees as one tree.
    Free_Tree(t);
  }
}

TEST_F(Simplifier, RefusalsLeaveTheTreeWhole) {
  // A refusal after the rules have rewritten part of the tree: the tree
  // the caller holds is whole and frees once (the sanitizer build checks
  // for leaks and double frees). p stands for a definition whose own
  // division by zero shows only when it is copied in.
  problem_->dimensions = 3;
  define("p", "vector(x,y)/0");
  struct RefusalCase {
    const char* input;
    const char* message;
    int column;
  } cases[] = {
      // the quotient moves up through the product before it is refused
      {"1/0*(1-exp(-y))", "DIVIDE BY ZERO!", 2},
      {"y*(x/(a-a))", "DIVIDE BY ZERO!", 5},
      {"(-x)/(y-y)", "DIVIDE BY ZERO!", 5},
      // inside sums, powers and function arguments
      {"a+b*(1/0*c)", "DIVIDE BY ZERO!", 7},
      {"a-(-(b/0))", "DIVIDE BY ZERO!", 7},
      {"(x/0)^y", "DIVIDE BY ZERO!", 3},
      {"2^(1/0*x)", "DIVIDE BY ZERO!", 5},
      {"ipow(1/0*x,3)", "DIVIDE BY ZERO!", 7},
      {"sin(2*(x/0))", "DIVIDE BY ZERO!", 9},
      {"exp(complex(a,b)*(1/0))", "DIVIDE BY ZERO!", 20},
      // spread over the components of a vector or a tensor first
      {"vector(a,b)/0", "DIVIDE BY ZERO!", 12},
      {"tensor(vector(a,b),vector(c,d))/(x-x)", "DIVIDE BY ZERO!", 32},
      // derivatives: written out first, then refused
      {"dx(vector(x,y))/0", "DIVIDE BY ZERO!", 16},
      {"dx(vector(x,1/0*y))", "DIVIDE BY ZERO!", 14},
      {"div(vector(a/0,b))", "DIVIDE BY ZERO!", 13},
      {"div(tensor(p,vector(c,d)))", "DIVIDE BY ZERO!", 12},
      {"xcomp(p)", "DIVIDE BY ZERO!", 12},
      // a cross product whose parts are refused once they are combined
      {"cross(vector(vector(a,b),vector(h,i,j)),vector(vector(k,l),vector(e,f,g)))",
       "Incompatible tensor dimensions", 1},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.input);
    Tree* t = read(c.input);
    uint8_t changed = 0;
    Raised r = capture([&] { modifier_->simplify_in_place(t, changed); });
    EXPECT_EQ(r.category, RTException::stop_parse);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.column, c.column);
    Free_Tree(t);
  }
}

TEST_F(Simplifier, ReportsChangesAndHonoursTheSwitches) {
  uint8_t changed = 0;
  EXPECT_EQ(simplified("x+y", &changed), "x+y");
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(simplified("0*x", &changed), " 0");
  EXPECT_EQ(changed, 1);
  // Rewrites the rules do not report: the node is replaced, nothing flagged.
  for (const char* quiet : {"sqrt(sqr(y))", "sqrt(length2(v))", "dx(X)"}) {
    changed = 0;
    simplified(quiet, &changed);
    EXPECT_EQ(changed, 0) << quiet;
  }
  // ... unless something below changed on the way.
  EXPECT_EQ(simplified("sqrt(sqr(2*3*y))", &changed), "Abs( 6*y)");
  EXPECT_EQ(changed, 1);

  // The root's bit stops it; the bit below the root does not.
  Tree* t = read("0*x");
  t->bitflags |= Tree::DONTSIMPLIFY;
  changed = 0;
  t = modifier_->simplify(t, changed);
  EXPECT_EQ(infix(t), " 0*x");
  EXPECT_EQ(changed, 0);
  Free_Tree(t);
  t = read("y+0*x");
  t->right->bitflags |= Tree::DONTSIMPLIFY;
  t = modifier_->simplify(t, changed);
  EXPECT_EQ(infix(t), "y");
  EXPECT_EQ(changed, 1);
  Free_Tree(t);

  problem_->dontsimplify = 1;
  changed = 0;
  EXPECT_EQ(simplified("0*x+2*3", &changed), "( 0*x)+( 2* 3)");
  EXPECT_EQ(changed, 0);
  problem_->dontsimplify = 0;

  problem_->dodivdiv = 1;
  EXPECT_EQ(simplified("u/d+v/d"), "(u+v)/d");
  EXPECT_EQ(simplified("u/d-v/d"), "(u-v)/d");
  problem_->dodivdiv = 0;
  problem_->domulmul = 0;
  EXPECT_EQ(simplified("u*c+v*c"), "(u*c)+(v*c)");
}

TEST_F(Simplifier, EigenvalueProductsDistribute) {
  // A product that depends on the eigenvalue is spread over sums, so the
  // eigenvalue terms can be separated.
  Tree* t = read("lambda*(a+b)");
  modifier_->classify_rhs(t);
  uint8_t changed = 0;
  t = modifier_->simplify(t, changed);
  EXPECT_EQ(infix(t), "(Lambda*a)+(Lambda*b)");
  Free_Tree(t);
}

TEST_F(Simplifier, CommonSubexpressionRelations) {
  // r <= r and r < r over one shared subexpression, and a reference to a
  // constant definition.
  for (auto [op, expected] : {std::pair{TreeOp::leqop, 1.0}, std::pair{TreeOp::ltnop, 0.0},
                              std::pair{TreeOp::equop, 1.0}, std::pair{TreeOp::gtrop, 0.0}}) {
    Tree* def = new_unop(read("x+y"), TreeOp::subdef);
    def->index = 1;
    Tree* ref = new Tree(TreeOp::subref, 1);
    ref->left = def;
    Tree* rel = new Tree(op);
    rel->left = def;
    rel->right = ref;
    uint8_t changed = 0;
    rel = modifier_->simplify(rel, changed);
    EXPECT_TRUE(rel->op == TreeOp::realzero || rel->op == TreeOp::realval);
    EXPECT_EQ(rel->op == TreeOp::realzero ? 0.0 : rel->val, expected);
    Free_Tree(rel);
  }
  Tree* def = new_unop(read("2*3"), TreeOp::subdef);
  Tree* ref = new Tree(TreeOp::subref, 1);
  ref->left = def;
  Tree* sum = new Tree(TreeOp::addop);
  sum->left = def;
  sum->right = ref;
  uint8_t changed = 0;
  sum = modifier_->simplify(sum, changed);
  EXPECT_EQ(infix(sum), " 12");
  Free_Tree(sum);
}
