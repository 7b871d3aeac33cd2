// REPEAT loops and SUM over whole scripts: what the unrolled body builds in
// each pass, the names of loops and sums, and the script errors with their
// places.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "expr/expr_evaluator.h"
#include "script/repeat_stack.h"
#include "script/tests/script_actions.h"

namespace {

class RepeatActions : public ScriptActionsTest {
 protected:
  static void SetUpTestSuite() {
    ScriptActionsTest::SetUpTestSuite();
    register_script_parts();
  }
  int loop_depth() { return problem_->formulas->loops->depth(); }
};

// The value a constant tree stands for, folded by the builder.
#define CONSTANT(tree) constant_of(*data_, (tree))
double constant_of(PDEParserData& data, const Tree* t) {
  double v = -1;
  EXPECT_NE(t, nullptr);
  if (t) {
    EXPECT_TRUE(data.if_constant(t, v));
  }
  return v;
}

// Every pass builds its own initial value and equation, with the loop name standing for the
// value of that pass.
TEST_F(RepeatActions, EquationsMadeInsideALoop) {
  parse_ok(
      "VARIABLES\n"
      "  a = ARRAY[3]\n"
      "INITIAL VALUES\n"
      "  REPEAT i = 1 TO 3 a[i] = 5*i ENDREPEAT\n"
      "EQUATIONS\n"
      "  REPEAT i = 1 TO 3\n"
      "    a[i]: a[i] = 10*i\n"
      "  ENDREPEAT\n"
      "END");
  Formulas* f = problem_->formulas;
  ASSERT_NE(f->initial_values, nullptr);
  for (int i = 1; i <= 3; ++i) EXPECT_DOUBLE_EQ(CONSTANT((*f->initial_values)[i]), 5.0 * i) << i;
  ASSERT_EQ(equations().count(), 3);
  for (int i = 1; i <= 3; ++i) {
    Equation* e = equations().at(i);
    EXPECT_EQ(e->variable, i) << i;
    ASSERT_NE(e->definition, nullptr);
    ASSERT_EQ(e->definition->op, TreeOp::subop) << i;
    EXPECT_DOUBLE_EQ(CONSTANT(e->definition->leaf(2)), 10.0 * i) << i;
  }
  EXPECT_EQ(loop_depth(), 0);
  // The loop's name is gone with its loop.
  EXPECT_EQ(symbol("I"), nullptr);
}

// The step, its sign and the end test decide the values of the passes;
// each pass writes the equation of one array element (index), whose value
// is the loop name.
TEST_F(RepeatActions, PassValues) {
  struct Case {
    const char* header;
    const char* index;
    std::vector<double> values;
  } cases[] = {
      {"REPEAT i = 1 TO 3", "i", {1, 2, 3}},
      {"REPEAT i = 1 TO 2 BY 0.5", "2*i - 1", {1, 1.5, 2}},
      {"REPEAT i = 3 BY -1 TO 1", "4 - i", {3, 2, 1}},
      {"REPEAT i = 5 TO 1", "i - 4", {5}},  // read once
      {"REPEAT i = 2*2 TO 2+3", "i - 3", {4, 5}},
      {"REPEAT i = 0 BY 0.1 TO 1",
       "1.5 + 10*i",
       {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    TearDown();
    SetUp();
    const int n = static_cast<int>(c.values.size());
    parse_ok(std::string("VARIABLES\n  a = ARRAY[") + std::to_string(n) + "]\nEQUATIONS\n  " +
             c.header + "\n    a[" + c.index + "]: a[" + c.index + "] = i\n  ENDREPEAT\nEND");
    ASSERT_EQ(equations().count(), n);
    for (int k = 1; k <= n; ++k) {
      EXPECT_EQ(equations().at(k)->variable, k);
      EXPECT_NEAR(CONSTANT(equations().at(k)->definition->leaf(2)), c.values[k - 1], 1e-12) << k;
    }
  }
}

// Loops nest, each with its own name; a name is free again after its loop,
// and what the body defines stays defined after it.
TEST_F(RepeatActions, NestedLoopsAndNames) {
  parse_ok(
      "VARIABLES\n"
      "  a = ARRAY[6]\n"
      "DEFINITIONS\n"
      "  REPEAT i = 1 TO 1\n"
      "    k = 7*i\n"
      "  ENDREPEAT\n"
      "  m = k\n"
      "EQUATIONS\n"
      "  REPEAT i = 1 TO 2\n"
      "    REPEAT j = 1 TO 3\n"
      "      a[3*(i-1) + j]: a[3*(i-1) + j] = 10*i + j\n"
      "    ENDREPEAT\n"
      "  ENDREPEAT\n"
      "END");
  ASSERT_EQ(equations().count(), 6);
  const double expected[] = {11, 12, 13, 21, 22, 23};
  for (int k = 1; k <= 6; ++k)
    EXPECT_DOUBLE_EQ(CONSTANT(equations().at(k)->definition->leaf(2)), expected[k - 1]) << k;
  ASSERT_NE(symbol("K"), nullptr);
  EXPECT_EQ(symbol("K")->kind, SymKind::Parameter);
  ASSERT_NE(symbol("M"), nullptr);
  EXPECT_EQ(symbol("I"), nullptr);
  EXPECT_EQ(symbol("J"), nullptr);
  EXPECT_EQ(loop_depth(), 0);
}

// A SUM is one sumop node over its first and last index and its summand,
// which holds the SUM variable as a sumvar leaf of the SUM's number.
TEST_F(RepeatActions, SumStaysSymbolic) {
  parse_ok(
      "DEFINITIONS\n"
      "  s = SUM(k, 1, 3, k^2)\n"
      "  t = SUM(j, 1, 2, SUM(k, 1, j, k*j))\n"
      "  k = 5\n"  // the SUM names are free again
      "END");
  Tree* s = params().get_definition(symbol("S")->value, 0, 0);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->op, TreeOp::sumop);
  EXPECT_EQ(s->index, 1);
  EXPECT_DOUBLE_EQ(CONSTANT(s->leaf(1)), 1);
  EXPECT_DOUBLE_EQ(CONSTANT(s->leaf(2)), 3);
  ASSERT_NE(s->leaf(3), nullptr);
  std::vector<const Tree*> leaves;
  std::function<void(const Tree*)> walk = [&](const Tree* t) {
    if (!t) return;
    if (t->op == TreeOp::sumvar) leaves.push_back(t);
    if (t->group != TreeGroup::leafops)
      for (int k = 1; k <= t->nleaf; ++k) walk(t->leaf(k));
  };
  walk(s->leaf(3));
  ASSERT_EQ(leaves.size(), 1u);
  EXPECT_EQ(leaves[0]->index, 1);
  // Nested sums keep their own numbers: the outer is 2, the inner 3.
  Tree* t = params().get_definition(symbol("T")->value, 0, 0);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->op, TreeOp::sumop);
  EXPECT_EQ(t->index, 2);
  const Tree* inner = t->leaf(3);
  ASSERT_NE(inner, nullptr);
  ASSERT_EQ(inner->op, TreeOp::sumop);
  EXPECT_EQ(inner->index, 3);
  ASSERT_EQ(pd().sum_names.length(), 3);
  EXPECT_STREQ(pd().sum_names[1].c_str(), "K");
  EXPECT_STREQ(pd().sum_names[2].c_str(), "J");
  EXPECT_STREQ(pd().sum_names[3].c_str(), "K");
  EXPECT_EQ(data_->sum_count, 3);
  EXPECT_EQ(symbol("K")->kind, SymKind::Parameter);
}

// The index of an array element inside a SUM is the running variable: the
// reference is classified and checked without a value for it, and the sum
// runs over the elements.
TEST_F(RepeatActions, SumOverArrayElements) {
  parse_ok(
      "DEFINITIONS\n"
      "  a = ARRAY(1, 2, 3, 4)\n"
      "  s = SUM(i, 1, 4, a[i])\n"
      "  t = SUM(i, 1, 2, a[2*i])\n"
      "END");
  ExprEvaluator& ev = ExprEvaluator::for_problem(&pd());
  EXPECT_DOUBLE_EQ(ev.eval(params().get_definition(symbol("S")->value, 0, 0)), 10);
  EXPECT_DOUBLE_EQ(ev.eval(params().get_definition(symbol("T")->value, 0, 0)), 6);
}

TEST_F(RepeatActions, ContextErrors) {
  const ErrorCase cases[] = {
      {"DEFINITIONS\n  k = 1\n  REPEAT k = 1 TO 2\n  ENDREPEAT\nEND",
       "Name has already been defined", 3, 10},
      {"DEFINITIONS\n  REPEAT i = 0 BY 1-1 TO 1\n  ENDREPEAT\nEND", "Loop Increment is ZERO", 2,
       19},
      {"DEFINITIONS\n  k = 1\n  ENDREPEAT\nEND", "ENDREPEAT has no matching REPEAT", 3, 3},
      {"DEFINITIONS\n  REPEAT i = 1 TO 2\n    REPEAT j = 1 TO 2\n    k = 1\nEND",
       "Unclosed REPEAT loop", 3, 21},
      {"DEFINITIONS\n  REPEAT i = 1 TO 2\n    REPEAT j = 1 TO 2\n    ENDREPEAT\nEND",
       "Unclosed REPEAT loop", 2, 19},
      {"DEFINITIONS\n  k = 1\n  s = SUM(k, 1, 2, k)\nEND", "Name has already been defined", 3, 11},
      {"VARIABLES u\nDEFINITIONS\n  REPEAT i = 1 TO u\n  ENDREPEAT\nEND",
       "A Constant value is required", 3, 19},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.script);
    TearDown();
    SetUp();
    ScriptError e = parse(c.script);
    EXPECT_TRUE(e.raised);
    EXPECT_EQ(e.category, RTException::stop_parse);
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.line, c.line);
    EXPECT_EQ(e.start_column, c.column);
  }
}

}  // namespace
