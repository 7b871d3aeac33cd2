/*
 * Checks that an equation returns true for a tree whose conditional tests a variable, sets that
 * conditional node's index to 1, and logs one warning over two calls, while a conditional
 * comparing only constants returns false and keeps index 0. The job log writer is redirected into
 * a vector, so log lines can be counted and compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/pde_data.h"
#include "equations/equation.h"
#include "equations/formulas.h"
#include "equations/job_log.h"
#include "expr/tree.h"

namespace {

// Lives at namespace scope because the log writer is a lambda without captures. It must be empty
// when the test starts, since the size check counts every line received.
std::vector<std::string> g_log;

TEST(EquationChecks, ConditionalOnAVariableIsReportedOnce) {
  register_equation_records();
  set_job_log_writer([](PDEData*, const char* line) { g_log.push_back(line); });
  PDEData pd(nullptr, nullptr, "conditional", "", 0, 0);
  pd.variable_names.push(BString("U"));
  Equation eq(pd.handle, 1, 1);
  eq.variable = 1;
  // IF u > 0 THEN 1 ELSE 2
  Tree* cond = new Tree(TreeOp::gtrop);
  cond->set_leaf(1, new Tree(TreeOp::varble, 1));
  cond->set_leaf(2, new Tree(0.0));
  Tree* ifthen = new Tree(TreeOp::ifthen);
  ifthen->set_leaf(1, new Tree(1.0));
  ifthen->set_leaf(2, new Tree(2.0));
  ifthen->set_leaf(3, cond);
  Tree* tree = new Tree(TreeOp::addop);
  tree->set_leaf(1, new Tree(TreeOp::varble, 1));
  tree->set_leaf(2, ifthen);
  EXPECT_TRUE(eq.block_conditionals(tree, "the Jacobian Matrix"));
  EXPECT_EQ(ifthen->index, 1);
  // The second call names another matrix and still returns true, but adds no line: the warning is
  // given once per equation, not per matrix.
  EXPECT_TRUE(eq.block_conditionals(tree, "the Time Jacobian"));
  ASSERT_EQ(g_log.size(), 1u);
  EXPECT_EQ(g_log[0].rfind("WARNING: Equation analysis shows that the Jacobian Matrix for "
                           "variable U contains a conditional expression.",
                           0),
            0u);
  // A condition on constants only is no switching conditional.
  Equation other(pd.handle, 2, 1);
  other.variable = 1;
  Tree* plain = new Tree(TreeOp::ifthen);
  Tree* c2 = new Tree(TreeOp::gtrop);
  c2->set_leaf(1, new Tree(1.0));
  c2->set_leaf(2, new Tree(0.0));
  plain->set_leaf(1, new Tree(1.0));
  plain->set_leaf(2, new Tree(2.0));
  plain->set_leaf(3, c2);
  EXPECT_FALSE(other.block_conditionals(plain, "the Jacobian Matrix"));
  EXPECT_EQ(plain->index, 0);
  Free_Tree(tree);
  Free_Tree(plain);
  set_job_log_writer(nullptr);
  g_log.clear();
}

}  // namespace
