// Expression, DEFINITIONS, ARRAY and MATRIX and function-call actions over
// whole scripts: the trees they build, the values they fold and their
// context errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <string>
#include <vector>

#include "control/global_data.h"
#include "datafiles/table.h"
#include "equations/job_log.h"
#include "script/script_switches.h"
#include "script/tests/script_actions.h"

namespace {

class ExpressionActions : public ScriptActionsTest {
 protected:
  // The right side of equation 1 of "VARIABLES u EQUATIONS u: u = <text>".
  const Tree* right_side(const std::string& text, const std::string& definitions = "") {
    std::string script = "VARIABLES u\n";
    if (!definitions.empty()) script += "DEFINITIONS\n" + definitions + "\n";
    script += "EQUATIONS u: u = " + text + "\nEND";
    ScriptError e = parse(script);
    EXPECT_FALSE(e.raised) << text << ": " << e.message;
    if (e.raised || equations().count() < 1) return nullptr;
    return equations().at(1)->definition->leaf(2);
  }
  const Tree* def(const char* name) {
    IDRecord* s = symbol(name);
    return s ? params().record(s->value)->definition : nullptr;
  }
  std::string text_of(const char* name) {
    const Tree* t = def(name);
    return t && t->op == TreeOp::treestring ? t->ref_string()->c_str() : "(none)";
  }
  void fresh() {
    TearDown();
    SetUp();
  }
};

TEST_F(ExpressionActions, OperatorsBuildTheirNodes) {
  const Tree* t = right_side("-1");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->op, TreeOp::negateop);
  EXPECT_EQ(t->leaf(1)->op, TreeOp::realval);
  struct Case {
    const char* text;
    int op;
  } cases[] = {{"u + 1", TreeOp::addop},   {"u - 1", TreeOp::subop},  {"u * 2", TreeOp::mulop},
               {"u / 2", TreeOp::divop},   {"u ^ 2", TreeOp::powerop}, {"u *+ 2", TreeOp::muladdop},
               {"u ** 2", TreeOp::mulmulop}, {"u // 2", TreeOp::divdivop}};
  for (const Case& c : cases) {
    fresh();
    const Tree* r = right_side(c.text);
    ASSERT_NE(r, nullptr) << c.text;
    EXPECT_EQ(r->op, c.op) << c.text;
    EXPECT_EQ(r->leaf(1)->op, TreeOp::varble) << c.text;
  }
}

TEST_F(ExpressionActions, ConditionsVectorsAndPairs) {
  const Tree* t = right_side("(IF u > 0 AND NOT (u >= 3) THEN 1 ELSE 2)");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->op, TreeOp::ifthen);
  EXPECT_EQ(t->leaf(3)->op, TreeOp::logand);
  EXPECT_EQ(t->leaf(3)->leaf(1)->op, TreeOp::gtrop);
  EXPECT_EQ(t->leaf(3)->leaf(2)->op, TreeOp::lognot);
  EXPECT_EQ(t->leaf(3)->leaf(2)->leaf(1)->op, TreeOp::geqop);
  EXPECT_DOUBLE_EQ(t->leaf(2)->val, 2.0);
  fresh();
  t = right_side("MAGNITUDE(VECTOR(1, 2))");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->op, TreeOp::vecleng);
  const Tree* v = t->leaf(1);
  EXPECT_EQ(v->op, TreeOp::vector);
  EXPECT_EQ(v->leaf(3)->op, TreeOp::realval);  // the missing component is 0
  EXPECT_DOUBLE_EQ(v->leaf(3)->val, 0.0);
  fresh();
  parse_ok("VARIABLES c = COMPLEX(cr, ci)\nEQUATIONS c: c = c\nEND");
  const Tree* c = equations().at(1)->definition->leaf(1)->leaf(2);
  ASSERT_EQ(c->op, TreeOp::complexval);
  EXPECT_EQ(c->leaf(1)->index, 1);
  EXPECT_EQ(c->leaf(2)->index, 2);
}

TEST_F(ExpressionActions, NamesByKindAndSpecialValues) {
  const Tree* t = right_side("u#3 + k + STAGE", "k = 2");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->leaf(1)->leaf(1)->op, TreeOp::oldvarble);
  EXPECT_EQ(t->leaf(1)->leaf(1)->idat, 3);
  EXPECT_EQ(t->leaf(1)->leaf(2)->op, TreeOp::param);
  EXPECT_EQ(t->leaf(2)->op, TreeOp::stageval);
  fresh();
  t = right_side("THETA + R");
  ASSERT_NE(t, nullptr);
  const Tree* theta = def("THETA");
  ASSERT_NE(theta, nullptr);
  EXPECT_EQ(theta->op, TreeOp::atan2piop);
  EXPECT_EQ(symbol("R")->kind, SymKind::Parameter);
  EXPECT_EQ(def("R")->op, TreeOp::vecleng);
  EXPECT_EQ(def("R")->leaf(1)->nleaf, 2);
  fresh();
  t = right_side("CONST(2*3 + 1)");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->op, TreeOp::realval);
  EXPECT_DOUBLE_EQ(t->val, 7.0);
  fresh();
  parse_ok("VARIABLES u\nEQUATIONS u: u = t\nTIME 0 TO 1\nEND");
  t = equations().at(1)->definition->leaf(2);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->op, TreeOp::coordop);
  EXPECT_EQ(pd().time_dependent, 1);
}

TEST_F(ExpressionActions, DollarFormatsNumbers) {
  parse_ok("DEFINITIONS\n a = ($[3](PI))\n b = ($(2))\n c = ($(2.5))\n d = ('x' + $(1+1))\nEND");
  EXPECT_EQ(text_of("A"), "3.14");
  EXPECT_EQ(text_of("B"), "2");
  EXPECT_EQ(text_of("C"), "2.5");
  EXPECT_EQ(text_of("D"), "x2");
}

TEST_F(ExpressionActions, DefinitionsOfEveryKind) {
  parse_ok(
      "DEFINITIONS\n"
      "  k = 1.5\n"
      "  bare\n"
      "  bare = 2\n"
      "  flag = ON\n"
      "  name = 'text'\n"
      "  a = b = 3\n"
      "  f(x, k) = x + k\n"
      "  s = STAGED(1, 2, 3)\n"
      "  r = STAGED(1 BY 1 TO 3)\n"
      "  d = STAGED(3 BY -1 TO 1)\n"
      "END");
  EXPECT_EQ(symbol("K")->kind, SymKind::Parameter);
  EXPECT_DOUBLE_EQ(def("BARE")->val, 2.0);
  EXPECT_EQ(pd().undefined_parameters.size(), 0);
  EXPECT_DOUBLE_EQ(def("FLAG")->val, 1.0);
  EXPECT_EQ(text_of("NAME"), "text");
  EXPECT_DOUBLE_EQ(def("A")->val, 3.0);
  EXPECT_DOUBLE_EQ(def("B")->val, 3.0);
  EXPECT_NE(def("A"), def("B"));  // each name has its own copy
  IDRecord* f = symbol("F");
  EXPECT_EQ(f->kind, SymKind::FunctionParameter);
  EXPECT_EQ(f->dc1, 2);
  EXPECT_EQ(f->argmask, 2);
  const Tree* body = params().record(f->value)->definition;
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->leaf(2)->op, TreeOp::fargop);  // k in the body is the argument
  EXPECT_EQ(body->leaf(2)->index & 15, 2);
  IDRecord* s = symbol("S");
  EXPECT_EQ(s->kind, SymKind::StagedParameter);
  for (int k = 0; k < 3; ++k)
    EXPECT_DOUBLE_EQ(params().record(s->value + k)->definition->val, k + 1.0);
  IDRecord* r = symbol("R");
  for (int k = 0; k < 3; ++k)
    EXPECT_DOUBLE_EQ(params().record(r->value + k)->definition->val, k + 1.0);
  IDRecord* d = symbol("D");
  for (int k = 0; k < 3; ++k)
    EXPECT_DOUBLE_EQ(params().record(d->value + k)->definition->val, 3.0 - k);
  EXPECT_EQ(pd().staged_values, 3);
}

// Many definitions: every name keeps its own record and definition as the
// builder's lists grow past several of their steps.
// Enough definitions for the parameter list and the name table to grow many
// times, spelt in mixed case: each name keeps its own record, parameter
// number and value, and a later use in any case finds it.
TEST_F(ExpressionActions, ManyDefinitionsAreAllKept) {
  const char* spellings[] = {"k", "Kv", "kV_"};
  const char* upper[] = {"K", "KV", "KV_"};
  std::string script = "DEFINITIONS\n";
  const int count = 2100;
  for (int i = 1; i <= count; ++i)
    script += std::string("  ") + spellings[i % 3] + std::to_string(i) + " = " + std::to_string(i) + "\n";
  script += "  total = K3 + kv4 + KV_5\nEND";
  parse_ok(script);
  for (int i = 1; i <= count; ++i) {
    const std::string name = upper[i % 3] + std::to_string(i);
    IDRecord* s = symbol(name.c_str());
    ASSERT_NE(s, nullptr) << name;
    EXPECT_EQ(s->kind, SymKind::Parameter) << name;
    EXPECT_EQ(s->value, i) << name;
    ASSERT_NE(params().record(i), nullptr) << name;
    EXPECT_EQ(params().record(i)->symbol, s) << name;
    ASSERT_NE(def(name.c_str()), nullptr) << name;
    EXPECT_DOUBLE_EQ(def(name.c_str())->val, i) << name;
  }
  EXPECT_EQ(params().count, count + 1);
  ASSERT_NE(symbol("TOTAL"), nullptr);
  EXPECT_EQ(symbol("TOTAL")->value, count + 1);
}

// Names declared without a value leave the declared list when they get
// one, in whatever order that happens; the rest stay, in declaration
// order. Each function keeps its own argument names.
TEST_F(ExpressionActions, DeclaredNamesLeaveTheListWhenDefined) {
  const int n = 300;
  std::string script = "DEFINITIONS\n";
  std::vector<int> listed;  // parameter numbers still declared, as expected
  int number = 0;
  for (int i = 1; i <= n; ++i) {
    script += "  d" + std::to_string(i) + "\n";
    listed.push_back(++number);
  }
  auto define = [&](int i) {
    script += "  d" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    listed.erase(std::find(listed.begin(), listed.end(), i));
  };
  for (int i = n; i >= 1; i -= 2) define(i);    // from the back
  for (int i = 3; i <= n; i += 6) define(i);    // from the front
  define(n - 1);
  define(1);
  const int functions = 40;
  for (int f = 1; f <= functions; ++f) {
    script += "  f" + std::to_string(f) + "(a" + std::to_string(f) + ", b" + std::to_string(f) +
              ") = a" + std::to_string(f) + " + b" + std::to_string(f) + "\n";
    ++number;
  }
  script += "  late\nEND";
  listed.push_back(++number);
  parse_ok(script);
  const NVector& declared = pd().undefined_parameters;
  ASSERT_EQ(declared.size(), static_cast<int>(listed.size()));
  for (int i = 1; i <= declared.size(); ++i) EXPECT_EQ(declared[i], listed[i - 1]) << i;
  for (int i : {1, 3, 9, n - 1, n}) {
    const std::string name = "D" + std::to_string(i);
    ASSERT_NE(def(name.c_str()), nullptr) << name;
    EXPECT_DOUBLE_EQ(def(name.c_str())->val, i) << name;
  }
  ASSERT_EQ(pd().function_parameters.size(), functions);
  for (int f = 1; f <= functions; ++f) {
    ASSERT_EQ(pd().function_arguments[f].length(), 2) << f;
    EXPECT_STREQ(pd().function_arguments[f][1].c_str(), ("A" + std::to_string(f)).c_str());
    EXPECT_STREQ(pd().function_arguments[f][2].c_str(), ("B" + std::to_string(f)).c_str());
  }
}

TEST_F(ExpressionActions, UserFunctionCalls) {
  const Tree* t = right_side("f(1, u)", "f(a, b) = a*b");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->op, TreeOp::function);
  const Tree* chain = t->leaf(1);
  ASSERT_EQ(chain->op, TreeOp::argchain);
  EXPECT_DOUBLE_EQ(chain->leaf(1)->val, 1.0);
  ASSERT_NE(chain->leaf(2), nullptr);
  EXPECT_EQ(chain->leaf(2)->leaf(1)->op, TreeOp::varble);
}

// The name after a function's body was read while the arguments' scope
// was open: when it spells an argument, the parser holds that argument's
// record as its lookahead while the definition closes the scope.
TEST_F(ExpressionActions, ArgumentNameRightAfterTheBody) {
  parse_ok("DEFINITIONS\n f(a) = 2*a\n a = 3\n g(b, c) = b + c b = 4\nEND");
  for (const auto& [name, value] : {std::pair{"A", 3.0}, std::pair{"B", 4.0}}) {
    const Tree* t = def(name);
    ASSERT_NE(t, nullptr) << name;
    EXPECT_DOUBLE_EQ(t->val, value) << name;
  }
  ASSERT_NE(def("F"), nullptr);
  ASSERT_NE(def("G"), nullptr);
}

TEST_F(ExpressionActions, ArraysAndMatrices) {
  parse_ok(
      "DEFINITIONS\n"
      "  a = ARRAY(0 BY 0.3 TO 1)\n"
      "  b = ARRAY[2]\n"
      "  b[2] = 5\n"
      "  m = MATRIX((1, 2), (3, 4), (5, 6))\n"
      "  c = CONST ARRAY(1 + 1, 3)\n"
      "  n = SIZEOF(a) + SIZEOF(m)\n"
      "  e = a[2] + m[1, 2]\n"
      "END");
  IDRecord* a = symbol("A");
  ASSERT_EQ(a->kind, SymKind::ArrayName);
  const TreeVector& el = params().record(a->value)->elements;
  ASSERT_EQ(el.size(), 5);
  const double want[] = {0, 0.3, 0.6, 0.9, 1};
  for (int i = 1; i <= 5; ++i) EXPECT_NEAR(el[i]->val, want[i - 1], 1e-12) << i;
  EXPECT_DOUBLE_EQ(params().record(symbol("B")->value)->elements[2]->val, 5.0);
  IDRecord* m = symbol("M");
  EXPECT_EQ(m->kind, SymKind::MatrixName);
  EXPECT_EQ(m->rows, 3);
  EXPECT_EQ(m->cols, 2);
  const TreeVector& c = params().record(symbol("C")->value)->elements;
  EXPECT_EQ(c[1]->op, TreeOp::realval);
  EXPECT_DOUBLE_EQ(c[1]->val, 2.0);
  EXPECT_DOUBLE_EQ(def("N")->val, 8.0);
  const Tree* e = def("E");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->leaf(1)->op, TreeOp::arrayix);
  EXPECT_EQ(e->leaf(2)->op, TreeOp::matrixix);
}

TEST_F(ExpressionActions, ContextErrors) {
  static const char kOldPower[] = "Version 6 and later allow only ^ as the exponentiation operator.";
  const ErrorCase cases[] = {
      {"VARIABLES u\nEQUATIONS u: u = (IF u > 0 THEN 1)\nEND", "'ELSE' Clause Required.", 2, 33},
      {"VARIABLES u\nEQUATIONS u: u = u#4\nEND", "Illegal time index", 2, 20},
      {"VARIABLES u\nEQUATIONS u: u = u%4\nEND", "Illegal power selector", 2, 20},
      {"VARIABLES u\nEQUATIONS u: u = LAMBDA\nEND", "LAMBDA is reserved for eigenvalue problems", 2,
       18},
      {"VARIABLES u\nEQUATIONS u: u = MODE#1\nEND", "Illegal Form", 2, 18},
      {"VARIABLES u\nEQUATIONS u: u = JUMP(2)\nEND", "Variable Name Required", 2, 23},
      {"VARIABLES u\nEQUATIONS u: u = CONST(u)\nEND", "A Constant value is required", 2, 24},
      {"VARIABLES u\nEQUATIONS u: u = zz\nEND", "Undefined Name: ZZ\n", 2, 18},
      {"VARIABLES u\nEQUATIONS u: u = SIN(1, 2)\nEND", "Wrong Number of Arguments", 2, 18},
      {"VARIABLES u\nEQUATIONS u: u = CEXP(u)\nEND", "Complex argument required", 2, 23},
      {"VARIABLES u\nEQUATIONS u: u = SPACE_ERROR(2)\nEND", "Variable Name required", 2, 30},
      {"VARIABLES u\nEQUATIONS u: u = DIFF(u, 2)\nEND", "The name of a VARIABLE is required", 2,
       26},
      {"DEFINITIONS f(a) = a\nk = f(1, 2)\nEND", "Wrong number of arguments", 2, 11},
      {"DEFINITIONS f(a, a) = a\nEND", "Name has already been defined", 1, 18},
      {"DEFINITIONS f(a1,a2,a3,a4,a5,a6,a7,a8,a9,a10,a11) = 1\nEND", "Too many Function arguments",
       1, 46},
      {"DEFINITIONS k = 1\nk = 2\nEND", "Name has already been defined", 2, 1},
      {"DEFINITIONS k\nk\nEND", "Name has already been defined", 2, 1},
      {"DEFINITIONS sin = 1\nEND", "Attempting to redefine a built-in function name.", 1, 13},
      {"SELECT STAGES = 4\nDEFINITIONS s = STAGED(1, 2, 3)\nEND", "Not Enough STAGE Values.", 2,
       31},
      {"SELECT NGRID = STAGED(1, 2)\nEND", "This Selector cannot be staged", 1, 8},
      {"VARIABLES u\nEQUATIONS u: dt(u) = 1\nDEFINITIONS s = STAGED(1, 2)\nTIME 0 TO 1\nEND",
       "Time Dependent Problems Cannot Be Staged.", 3, 17},
      {"DEFINITIONS a = ARRAY[3](1, 2)\nEND", "Incompatible ARRAY Length (3 : 2)", 1, 26},
      {"DEFINITIONS a = ARRAY(5 BY 1 TO 4)\nEND", "Empty List", 1, 33},
      {"DEFINITIONS m = MATRIX((1, 2), (3))\nEND", "Incompatible Row Length (2 : 1)", 1, 33},
      {"DEFINITIONS a = ARRAY[2]\na[3] = 1\nEND", "Invalid ARRAY Index", 2, 3},
      {"DEFINITIONS a = ARRAY[2]\na[0] = 1\nEND", "Invalid ARRAY Index", 2, 3},
      {"DEFINITIONS m = MATRIX[2, 2]\nm[0, 1] = 1\nEND", "Invalid MATRIX Index", 2, 1},
      {"DEFINITIONS k = 1\nn = SIZEOF(k)\nEND", "Illegal Argument", 2, 12},
      {"DEFINITIONS k = 1\nn = k[1]\nEND", "Name is not an ARRAY", 2, 6},
      {"DEFINITIONS k = 1\nn = k[1, 2]\nEND", "Name is not a MATRIX", 2, 6},
      {"DEFINITIONS a = ARRAY(1, 2)\nn = a[3]\nEND", "Index out of range", 2, 7},
      {"DEFINITIONS m = MATRIX((1, 2))\nn = m[*, 1]\nEND",
       "A column of a MATRIX cannot be selected here", 2, 7},
      {"DEFINITIONS m = MATRIX((1, 2))\nn = m[1, *]\nEND", "A row of a MATRIX cannot be selected here",
       2, 10},
      // Refused by the classification of a definition: the tree taken off
      // the value stack is freed with the error (no leak under ASan).
      {"DEFINITIONS k = 1**2\nEND", kOldPower, 1, 18},
      {"DEFINITIONS k = 1**2**3\nEND", kOldPower, 1, 18},
      {"DEFINITIONS f(a) = 1**2\nEND", kOldPower, 1, 21},
      // The same refusal of a point's coordinate, folded from a copy.
      {"BOUNDARIES\nREGION 1\nSTART(0, 0) LINE TO (1, 1**2) TO (0, 1) TO CLOSE\nEND", kOldPower, 3,
       26},
      // ... of a constant array element, which the array's record holds ...
      {"DEFINITIONS a = CONST ARRAY[2] (1, 2**3)\nEND", kOldPower, 1, 37},
      // ... of an element of a range definition, made from a copy of its body ...
      {"DEFINITIONS a = ARRAY VERSUS x(1, 2) : x**2\nEND", kOldPower, 1, 41},
      {"DEFINITIONS m = CONST MATRIX VERSUS x(1, 2) VERSUS y(1, 2) : x**y\nEND", kOldPower, 1, 63},
      // ... and of a boundary value, which the condition had taken.
      {"VARIABLES u\nBOUNDARIES\nREGION 1\nSTART(0, 0) NATURAL(u) = -2**u - 20\n"
       "LINE TO (1, 0) TO (0, 1) TO CLOSE\nEND",
       kOldPower, 4, 28},
  };
  for (const ErrorCase& c : cases) {
    fresh();
    expect_error(parse(c.script), c);
  }
}

}  // namespace

namespace {

// A preferences store for the one-time notices.
bool g_atan2_shown = false;
int g_atan2_marks = 0;

TEST_F(ExpressionActions, Atan2NoticeIsShownOnce) {
  NoticeFlags flags;
  flags.claim_atan2_notice = [] {
    if (g_atan2_shown) return false;
    g_atan2_shown = true;
    ++g_atan2_marks;
    return true;
  };
  set_notice_flags(flags);
  const char* script = "VARIABLES u\nEQUATIONS u: u = ATAN2(1, u)\nEND";
  ScriptError e = parse(script);
  EXPECT_EQ(e.category, RTException::stop_parse);
  EXPECT_EQ(e.message.rfind("In Version 7, the result range for the \"ATAN2\" function", 0), 0u);
  EXPECT_EQ(e.line, 2);
  EXPECT_EQ(e.start_column, 24);
  EXPECT_EQ(g_atan2_marks, 1);
  fresh();
  parse_ok(script);  // the second run parses
  EXPECT_EQ(g_atan2_marks, 1);
  // With the silent switch the notice never appears and nothing is marked.
  g_atan2_shown = false;
  global_data().silent = 1;
  fresh();
  parse_ok(script);
  global_data().silent = 0;
  EXPECT_EQ(g_atan2_marks, 1);
  EXPECT_FALSE(g_atan2_shown);
  set_notice_flags(NoticeFlags());
}

}  // namespace

namespace {

TEST_F(ExpressionActions, IntegralsAndExtremaShareRecords) {
  parse_ok(
      "COORDINATES YCYLINDER\n"
      "VARIABLES u\n"
      "DEFINITIONS\n"
      "  i1 = INTEGRAL(u)\n"
      "  i2 = INTEGRAL(u)\n"
      "  a = AINTEGRAL(u)\n"
      "  s = SINTEGRAL(u, 'outer')\n"
      "  g = GLOBALMAX(u, 2)\n"
      "  gx = GLOBALMAX_X(u, 2)\n"
      "  f = FIT(u)\n"
      "EQUATIONS u: u = 1\n"
      "CONSTRAINTS INTEGRAL(u) = 1, AINTEGRAL(u) + INTEGRAL(u) = 2\n"
      "RESOLVE (u) (u, 2) ON 'r1'\n"
      "FRONT (u, 0.5)\n"
      "END");
  const Tree* i1 = def("I1");
  const Tree* i2 = def("I2");
  ASSERT_NE(i1, nullptr);
  EXPECT_EQ(i1->op, TreeOp::volint);
  EXPECT_EQ(i1->index, i2->index);  // the same integral twice: one record
  FitRecord* r = fits().record(i1->index);
  EXPECT_EQ(r->op, TreeOp::volint);
  EXPECT_EQ(r->main->op, TreeOp::mulop);  // weighted by the volume weight 2*pi*r
  const Tree* a = def("A");
  EXPECT_EQ(a->op, TreeOp::volint);
  EXPECT_NE(a->index, i1->index);
  EXPECT_EQ(fits().record(a->index)->main->op, TreeOp::varble);  // no weight
  const Tree* s = def("S");
  EXPECT_EQ(s->op, TreeOp::bdryint);  // a surface integral in 2-D is a boundary integral
  ASSERT_EQ(fits().record(s->index)->names.length(), 1);
  EXPECT_STREQ(fits().record(s->index)->names[1].c_str(), "outer");
  const Tree* g = def("G");
  EXPECT_EQ(g->op, TreeOp::globalmax);
  EXPECT_EQ(fits().record(g->index)->selector, 2);
  EXPECT_EQ(fits().record(g->index)->selector_letter, 'R');
  const Tree* gx = def("GX");
  EXPECT_EQ(gx->op, TreeOp::gmaxspot);
  EXPECT_EQ(gx->index, g->index);
  EXPECT_EQ(gx->dc1, 1);
  EXPECT_EQ(def("F")->op, TreeOp::fitfun);
  // Two constraints: equations of kind 3 and the names Cx1, Cx2.
  EXPECT_EQ(pd().nconstraints, 2);
  EXPECT_EQ(equations().at(pd().constraints[2])->kind, 3);
  EXPECT_STREQ(pd().variable_names[pd().variable_names.length()].c_str(), "Cx2");
  ASSERT_EQ(pd().resolve_list.size(), 2);
  FitRecord* weighted = fits().record(pd().resolve_list[2]);
  EXPECT_EQ(weighted->op, TreeOp::resolfun);
  ASSERT_NE(weighted->second, nullptr);
  EXPECT_STREQ(weighted->names[1].c_str(), "r1");
  ASSERT_EQ(pd().front_list.size(), 1);
  EXPECT_EQ(fits().record(pd().front_list[1])->op, TreeOp::Frontop);
}

TEST_F(ExpressionActions, CallFormsBuildTheirNodes) {
  const Tree* t = right_side("MIN(u, 1, 2, 3)");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->op, TreeOp::minop);
  EXPECT_EQ(t->leaf(1)->op, TreeOp::minop);
  EXPECT_EQ(t->leaf(2)->op, TreeOp::minop);
  fresh();
  t = right_side("MAX(u, 1, 2)");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->leaf(1)->op, TreeOp::varble);
  EXPECT_EQ(t->leaf(2)->op, TreeOp::maxop);
  fresh();
  t = right_side("SWAGE(u, 1, 2, 0.1)");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->op, TreeOp::swageif);
  EXPECT_EQ(t->leaf(3)->op, TreeOp::fuzzop);
  EXPECT_EQ(t->leaf(3)->index, 1);
  EXPECT_EQ(t->leaf(3)->leaf(1)->op, TreeOp::divop);
  fresh();
  t = right_side("MAGNITUDE(3)");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->op, TreeOp::realval);
  fresh();
  t = right_side("BESSJ(2, u) + dx(u)");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->leaf(1)->op, TreeOp::besjop);
  EXPECT_EQ(t->leaf(1)->index, 2);
  EXPECT_EQ(t->leaf(2)->op, TreeOp::deriv);
  EXPECT_EQ(t->leaf(2)->dc1, 1);
  fresh();
  t = right_side("XBOUNDARY('outer', 0.5)");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->op, TreeOp::bxposop);
  EXPECT_EQ(t->leaf(1)->op, TreeOp::pointval);
}

TEST_F(ExpressionActions, CallErrors) {
  const ErrorCase cases[] = {
      {"COORDINATES CARTESIAN3\nVARIABLES u\nDEFINITIONS k = BINTEGRAL(u, 'top')\nEND",
       "A Surface Specification is Required", 3, 27},
      {"VARIABLES u\nDEFINITIONS k = GLOBALMIN(u, 1, 2)\nEND", "Illegal min/max form", 2, 17},
      {"VARIABLES u\nDEFINITIONS k = INTEGRAL(u, 1, 2)\nEND",
       "Illegal Integral form: Name Required", 2, 17},
      {"VARIABLES u\nDEFINITIONS k = NORMAL(u, 'a')\nEND", "String Parameter is Illegal", 2, 27},
      {"VARIABLES u\nDEFINITIONS k = JACOBIAN(u, 1)\nEND", "The name of a VARIABLE is required",
       2, 29},
      {"VARIABLES u\nDEFINITIONS k = ZBOUNDARY(u)\nEND", "Allowed in 3D only", 2, 17},
      {"VARIABLES u\nDEFINITIONS k = SIN('a')\nEND", "Illegal Function Call", 2, 17},
      {"VARIABLES u\nDEFINITIONS k = CONST(u + 1)\nEND", "A Constant value is required", 2, 23},
  };
  for (const ErrorCase& c : cases) {
    fresh();
    expect_error(parse(c.script), c);
  }
}

TEST_F(ExpressionActions, RefusedExpressionsAreFreed) {
  // Expressions the simplifier refuses after rewriting part of them, in each
  // action that simplifies one: the error at its place, and (the sanitizer
  // build checks) nothing of the tree left behind or freed twice.
  const ErrorCase cases[] = {
      {"VARIABLES temp\nDEFINITIONS\n  t_hot = 1/00*(1 - exp(-t))\nEND", "DIVIDE BY ZERO!", 3,
       12},
      {"VARIABLES u\nDEFINITIONS k = 2*(u/(3-3))\nEND", "DIVIDE BY ZERO!", 2, 21},
      {"VARIABLES u\nDEFINITIONS k = SIN(2*(u/0)) + 1\nEND", "DIVIDE BY ZERO!", 2, 25},
      {"VARIABLES u\nDEFINITIONS k = (1/0*u)^2\nEND", "DIVIDE BY ZERO!", 2, 19},
      {"VARIABLES u\nDEFINITIONS v = VECTOR(1, u)/0\nEND", "DIVIDE BY ZERO!", 2, 27},
      {"VARIABLES u\nDEFINITIONS k = DX(VECTOR(u, 1/0*u))\nEND", "DIVIDE BY ZERO!", 2, 31},
      {"VARIABLES u\nDEFINITIONS a = 2\n k = CONST(1/0*(a+1))\nEND", "DIVIDE BY ZERO!", 3, 13},
      {"VARIABLES u\nDEFINITIONS k = VAL(1/0*u, 1, 2)\nEND", "DIVIDE BY ZERO!", 2, 22},
      {"VARIABLES u\nDEFINITIONS k = INTEGRAL(1/0*u)\nEND", "DIVIDE BY ZERO!", 2, 27},
      {"VARIABLES u\nRESOLVE (u, 1/0*u)\nEND", "DIVIDE BY ZERO!", 2, 14},
      {"COORDINATES XCYLINDER3\nVARIABLES u\nROTATION\n  SURFACE z = 0\n"
       "  SURFACE z = 1/0*(x+1)\nEND",
       "DIVIDE BY ZERO!", 5, 16},
      // a constant element, folded where the record holds it
      {"VARIABLES u\nDEFINITIONS c = 2\n a = CONST ARRAY[2] (1, 1/0*(c+1))\nEND",
       "DIVIDE BY ZERO!", 3, 26},
      {"VARIABLES u\nDEFINITIONS c = 2\n m = CONST MATRIX[2,2] ((1, 2), (3, 1/0*(c+1)))\nEND",
       "DIVIDE BY ZERO!", 3, 38},
      // a range definition, whose body is copied for each element: the
      // second element is refused, with the body and the first element made
      {"VARIABLES u\nDEFINITIONS c = 2\n a = ARRAY VERSUS x(1, 0, 2) : 1/x*(c+1)\nEND",
       "DIVIDE BY ZERO!", 3, 33},
      {"VARIABLES u\nDEFINITIONS c = 2\n m = CONST MATRIX VERSUS x(1, 2) VERSUS y(1, 0) : "
       "1/y*(c+x)\nEND",
       "DIVIDE BY ZERO!", 3, 52},
  };
  expect_errors(cases);
}

TEST_F(ExpressionActions, BodiesThatBeginWithABuiltInName) {
  // The scanner's record of the first name of a body that names a built-in
  // quantity (the time, R) goes with the body's value: the sanitizer build
  // checks that the function and range definitions free it (TABULATE: in
  // the table actions' tests).
  const char* const bodies[] = {
      "f(a) = t*a",
      "v = ARRAY FOR i(1 BY 1 TO 3) : t*i",
      "m = MATRIX FOR i(1 BY 1 TO 2) FOR j(1 BY 1 TO 2) : t*i*j",
      "f(a) = r*a",
  };
  for (const char* body : bodies) {
    fresh();
    const std::string script = std::string("VARIABLES u\nDEFINITIONS\n ") + body +
                               "\nEQUATIONS u: div(grad(u)) = 0\nTIME 0 TO 1\nEND";
    ScriptError e = parse(script);
    EXPECT_FALSE(e.raised) << body << ": " << e.message;
  }
}

}  // namespace

namespace {

// A parameter whose value is a table of the given dimension.
void table_parameter(PDEData& pd, Parameter& params, const char* name, int dimension,
                     uint32_t modifier) {
  Table* table = params.tables.add_table("data.tbl");
  table->dimension = dimension;
  table->modifier = modifier;
  IDRecord* s = new IDRecord(BString(name));
  pd.scopes.scope(1)->insert(s);
  int index = params.add_param(s, SymKind::Parameter);
  params.set_definition(index, 0, 0, new Tree(TreeOp::tableval, table->number));
  s->kind = SymKind::Parameter;
  s->value = static_cast<uint16_t>(index);
}

TEST_F(ExpressionActions, TableParametersAreIndexed) {
  table_parameter(pd(), params(), "TAB", 1, table_plain);
  table_parameter(pd(), params(), "SMOOTHED", 1, table_plain + 1);
  parse_ok("DEFINITIONS k = TAB[2]\nEND");
  const Tree* k = def("K");
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->op, TreeOp::tablentry);
  EXPECT_EQ(k->nleaf, 1);
  TearDown();
  SetUp();
  table_parameter(pd(), params(), "TAB", 1, table_plain);
  table_parameter(pd(), params(), "SMOOTHED", 1, table_plain + 1);
  ScriptError e = parse("DEFINITIONS k = TAB[1, 2]\nEND");
  EXPECT_EQ(e.message, "Wrong number of indices");
  EXPECT_EQ(e.start_column, 25);
  TearDown();
  SetUp();
  table_parameter(pd(), params(), "TAB", 1, table_plain);
  table_parameter(pd(), params(), "SMOOTHED", 1, table_plain + 1);
  e = parse("DEFINITIONS k = SMOOTHED[1]\nEND");
  EXPECT_EQ(e.message, "Modified TABLES cannot be indexed.");
  EXPECT_EQ(e.start_column, 25);
}

}  // namespace

namespace {

TEST_F(ExpressionActions, ConstantExpressionsFold) {
  struct Case {
    const char* expression;
    double value;
  } cases[] = {
      {"2*3 + 1", 7},       {"-2^2", -4},         {"SQRT(16) + n", 7},  {"MAX(1, n, 2)", 3},
      {"SIN(0) + COS(0)", 1}, {"(IF n > 2 THEN 10 ELSE 20)", 10}, {"EXP(0)*PI", 3.141592653589793},
      {"SIZEOF(arr)", 4},   {"arr[2]*n", 6},
      // Trigonometric arguments in degrees are converted; no unit is radians.
      {"SIN(90 DEGREES)", 1}, {"COS(180 DEGREES)", -1}, {"TAN(45 DEGREES)", 1},
      {"SIN(PI/2)", 1},
  };
  for (const Case& c : cases) {
    fresh();
    parse_ok(std::string("DEFINITIONS\n n = 3\n arr = ARRAY[n + 1](1, 2, 3, 4)\n k = CONST(") +
             c.expression + ")\nEND");
    const Tree* k = def("K");
    ASSERT_NE(k, nullptr) << c.expression;
    EXPECT_NEAR(k->op == TreeOp::realzero ? 0.0 : k->val, c.value, 1e-12) << c.expression;
  }
}

// A -param override is read before the script's definitions and wins over
// them: the script's own definition of that name is skipped, whatever the
// case of its spelling; any other name defined twice is still refused.
TEST_F(ExpressionActions, CommandLineParametersWin) {
  GlobalData& g = global_data();
  for (const char* text : {"k = 7", "Len=2.5"}) {
    g.param_texts.push(BString(text));
    BString name(text);
    name.erase(name.find_cstr("="), name.length());
    g.param_names.push(name);
  }
  parse_ok("DEFINITIONS\n K = 1\n len = 1\n m = k + len\nEND");
  const Tree* k = def("K");
  ASSERT_NE(k, nullptr);
  EXPECT_DOUBLE_EQ(k->val, 7);
  const Tree* len = def("LEN");
  ASSERT_NE(len, nullptr);
  EXPECT_DOUBLE_EQ(len->val, 2.5);
  fresh();
  ScriptError e = parse("DEFINITIONS\n m = 1\n m = 2\nEND");
  g.param_texts.release();
  g.param_names.release();
  EXPECT_EQ(e.message, "Name has already been defined");
  EXPECT_EQ(e.line, 3);
}

}  // namespace

namespace {

// "$name" in an INCLUDE name: a computed parameter is evaluated, a staged
// one gives the current stage's value (and marks the include as staged), a
// string gives its text. These once stopped a valid script.
TEST_F(ExpressionActions, IncludeNamesFromComputedAndStagedValues) {
  write("p6", "a6 = 1\n");
  write("q5", "b5 = 1\n");
  write("ry", "cy = 1\n");
  write("w7", "d7 = 1\n");
  pd().stage = 2;
  parse_ok(
      "DEFINITIONS\n"
      "  m = 3.5\n"
      "  n = 2*m - 1\n"
      "  s = STAGED(4, 5)\n"
      "  t = STAGED('x', 'y')\n"
      "  w = n + 1\n"
      "#include 'p' + $n\n"
      "#include 'q' + $s\n"
      "#include 'r' + $t\n"
      "#include 'w' + $w\n"
      "END");
  for (const char* name : {"A6", "B5", "CY", "D7"}) EXPECT_NE(symbol(name), nullptr) << name;
  EXPECT_EQ(pd().staged_include, 1);

  const ErrorCase cases[] = {
      {"VARIABLES u\nDEFINITIONS k = u j = 1\n#include 'p' + $k\nEND",
       "A Constant value is required", 3, 17},
      {"DEFINITIONS s = STAGED(1, 2) j = 1\n#include 'p' + $s\nEND",
       "Not Enough STAGE Values.", 2, 17},
  };
  for (const ErrorCase& c : cases) {
    fresh();
    pd().stage = 3;
    expect_error(parse(c.script), c);
  }
}

}  // namespace

namespace {

// A string given with -param wins over the script's own definition of that
// name, as a number does (the script's definition was a syntax error); the
// script's text may be any string form.
TEST_F(ExpressionActions, CommandLineStringsWin) {
  GlobalData& g = global_data();
  for (const char* text : {"name='given'", "Other = 'also'"}) {
    g.param_texts.push(BString(text));
    BString name(text);
    name.erase(name.find_cstr("="), name.length());
    g.param_names.push(name);
  }
  ScriptError e = parse(
      "DEFINITIONS\n name = 'script'\n other = ('a' + name)\n used = (name + '!')\n m = 1\nEND");
  g.param_texts.release();
  g.param_names.release();
  ASSERT_FALSE(e.raised) << e.message << " at " << e.line << ":" << e.start_column;
  EXPECT_EQ(text_of("NAME"), "given");
  EXPECT_EQ(text_of("OTHER"), "also");
  EXPECT_EQ(text_of("USED"), "given!");
  // Without the command line a second definition is still refused.
  fresh();
  expect_error(parse("DEFINITIONS\n name = 'a'\n name = 'b'\nEND"),
               {"", "Name has already been defined", 3, 2});
}

}  // namespace

namespace {

std::vector<std::string> g_job_log;

// Folding at parse time and the evaluator follow one rule: what the
// evaluator substitutes comes with its value and its run-log notice, what it
// refuses gives its error (the simplifier once gave SQRT(-4) = 2 and
// LN(-1) = 0 without a word).
TEST_F(ExpressionActions, FoldingGivesTheEvaluatorsValues) {
  set_job_log_writer([](PDEData*, const char* line) { g_job_log.push_back(line); });
  struct Case {
    const char* expression;
    double value;
    const char* notice;  // the start of the run-log line, or null
  } cases[] = {
      {"SQRT(-4)", -2, "WARNING: the square root of a negative number"},
      {"SQRT(4)", 2, nullptr},
      {"LN(0)", std::log(1e-300), "WARNING: the logarithm of zero"},
      {"1/1e-310", static_cast<double>(1e37f), "WARNING: a division by zero"},
      {"MAX(2, 3)", 3, nullptr},
  };
  for (const Case& c : cases) {
    fresh();
    g_job_log.clear();
    parse_ok(std::string("DEFINITIONS\n k = CONST(") + c.expression + ")\nEND");
    const Tree* k = def("K");
    ASSERT_NE(k, nullptr) << c.expression;
    EXPECT_EQ(k->op == TreeOp::realzero ? 0.0 : k->val, c.value) << c.expression;
    if (c.notice) {
      ASSERT_EQ(g_job_log.size(), 1u) << c.expression;
      EXPECT_EQ(g_job_log[0].rfind(c.notice, 0), 0u) << g_job_log[0];
    } else {
      EXPECT_TRUE(g_job_log.empty()) << c.expression << ": " << g_job_log[0];
    }
  }
  set_job_log_writer(nullptr);
  const ErrorCase errors[] = {
      {"DEFINITIONS\n k = CONST(LN(-1))\nEND", "Log of negative number (-1)", 2, 12},
      {"DEFINITIONS\n k = CONST(ARCSIN(2))\nEND", "ASIN Argument Out of Range (2)", 2, 12},
  };
  expect_errors(errors);
}

}  // namespace
