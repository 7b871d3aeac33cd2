// Modifier: a new or re-bound analyser's state, the parts registered for
// the problem record, and the reports of operators a pass cannot handle.
#include <gtest/gtest.h>

#include "expr/metric.h"
#include "expr/tests/expr_fixture.h"

namespace {

// The tests drive analysers through the fixture's problem_, either with a Modifier built on the
// stack or with the shared modifier_. State is checked field by field, while refusals are taken by
// capture as a Raised holding category, message and column.
class ModifierTest : public ExprFixture {};

}  // namespace

TEST_F(ModifierTest, NewAndReboundState) {
  Modifier m(problem_.get(), 3, 2);
  EXPECT_EQ(m.problem, problem_.get());
  EXPECT_EQ(m.mode, 3);
  EXPECT_EQ(m.stage, 2);
  EXPECT_EQ(m.calllevel, 0);
  EXPECT_EQ(m.expandfuncs, 0);
  EXPECT_EQ(m.argfuncs.size(), 0);
  EXPECT_EQ(m.argclasses.size(), 0);
  EXPECT_EQ(m.thread, current_thread_index(-1));
  // Every field that bind must clear is first made nonzero; otherwise the zeros checked afterwards
  // would prove nothing. argfuncs, for example, goes from one entry back to none.
  m.calllevel = 4;
  m.expandfuncs = 1;
  m.changed = 1;
  m.intercept_count = 2;
  m.argfuncs.push(7);
  m.bind(problem_.get(), 1, 0);
  EXPECT_EQ(m.calllevel, 0);
  EXPECT_EQ(m.expandfuncs, 0);
  EXPECT_EQ(m.changed, 0);
  EXPECT_EQ(m.intercept_count, 0);
  EXPECT_EQ(m.argfuncs.size(), 0);
  EXPECT_EQ(m.mode, 1);
}

TEST_F(ModifierTest, TheProblemRecordGetsItsParts) {
  ASSERT_NE(problem_->metric, nullptr);
  EXPECT_EQ(problem_->metric->problem, problem_.get());
  ASSERT_NE(problem_->formulas->parameters, nullptr);
  ASSERT_NE(problem_->formulas->analyser, nullptr);
  EXPECT_EQ(problem_->formulas->analyser->problem, problem_.get());
  EXPECT_EQ(problem_->formulas->analyser->mode, 0);
  Modifier* table_analyser = params().get_modifier();
  // Asking twice must give the same pointer: the table keeps one analyser instead of building a
  // new one for each call.
  EXPECT_EQ(table_analyser, params().get_modifier());
  EXPECT_EQ(table_analyser->problem, problem_.get());
}

TEST_F(ModifierTest, IllegalOperatorsInTheAnalysersWords) {
  Tree* t = own(read("u"));
  Raised r = capture([&] { modifier_->trap_expand_vecops(t); });
  EXPECT_EQ(r.category, RTException::stop_parse);
  EXPECT_EQ(r.message, "Expression Analyzer has encountered\nan ILLEGAL OPERATOR (Variable)");
  EXPECT_EQ(r.column, 1);
  // The classifier and the simplifier name themselves.
  Tree* chain = own(at(new Tree(TreeOp::argchain), 4));
  EXPECT_EQ(capture([&] { modifier_->classify_rhs(chain); }).message,
            "Expression Classifier has encountered\nan ILLEGAL OPERATOR (Argument Chain)");
  Tree* neg = own(read("-x"));
  EXPECT_EQ(capture([&] { modifier_->funeval(neg, 1.0); }).message,
            "Expression Simplifier has encountered\nan ILLEGAL OPERATOR (Negate)");
}

TEST_F(ModifierTest, DestroyingAnAnalyserLeavesTreesAlone) {
  Tree* t = own(read("a+b"));
  {
    // The inner scope ends the analyser's life before t is read again. The class it wrote into the
    // node has to outlive it, as must the node itself.
    Modifier m(problem_.get(), 0, 0);
    m.classify_rhs(t);
  }
  EXPECT_EQ(infix(t), "a+b");
  EXPECT_EQ(t->rhsclass, RHSClass::Varex);
}
