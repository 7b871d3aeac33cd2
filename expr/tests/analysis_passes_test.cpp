// The analyser's rewriting passes: term segregation, weak-form terms,
// differentiation rules and Jacobians, complex, vector and tensor forms,
// complex branches, ARRAY and MATRIX expansion, substitutions, searches and
// common subexpressions, checked on the printed trees they produce.
#include <gtest/gtest.h>

#include <string>

#include "containers/pvector.h"
#include "expr/tests/expr_fixture.h"
#include "expr/tree_vector.h"

namespace {

class Passes : public ExprFixture {
 public:
  void SetUp() override {
    ExprFixture::SetUp();
    // Every variable on basis 2.
    problem_->vbasisid.create(130, 130);
    for (int i = 1; i <= 130; ++i) problem_->vbasisid[i] = 2;
  }
  // text read, simplified and classified for rhs, time and space order.
  Tree* classified(const std::string& text) {
    uint8_t flag = 0;
    Tree* t = modifier_->simplify(read(text), flag);
    classify(t);
    return t;
  }
  void classify(Tree* t) {
    modifier_->classify_value(t, 0);
    modifier_->classify_rhs(t);
    modifier_->classify_torder(t);
    modifier_->classify_xorder(t);
  }
  // The printed tree, a segregation or flux node as its leaves between
  // bars ("-" for an empty leaf); the tree is freed.
  std::string shown(Tree* t) {
    std::string s;
    if (t != nullptr && t->op >= TreeOp::kkkrhs && t->op <= TreeOp::kkkxyz) {
      s = "[";
      for (int k = 1; k <= t->nleaf; ++k) {
        if (k > 1) s += " | ";
        s += t->leaf(k) != nullptr ? infix(t->leaf(k)) : "-";
      }
      s += "]";
    } else {
      s = infix(t);
    }
    Free_Tree(t);
    return s;
  }
  std::string simplified_tree(Tree* t) {
    uint8_t flag = 0;
    return shown(modifier_->simplify(t, flag));
  }
  static constexpr int u = 'u';
};

struct TextCase {
  const char* input;
  const char* expected;
};

}  // namespace

TEST_F(Passes, SegregateRhs) {
  const TextCase cases[] = {
      {"u + 1", "[u |  1]"},
      {"u - 1", "[u | -( 1)]"},
      {"1 - u", "[-(u) |  1]"},
      {"u + v", "u+v"},
      {"2 + X", " 2+X"},
      {"-(u + 1)", "[-(u) | -( 1)]"},
      {"3*(u + 1)", "[ 3*u |  3* 1]"},
      {"(u + 1)*u", "(u+ 1)*u"},
      {"u*X - sin(X) + v", "[(u*X)+v | -(Sin(X))]"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(shown(modifier_->segregate_rhs(classified(c.input))), c.expected);
  }
  // An integral splits into two integrals with the same weight.
  Tree* t = read("integral(u + X)");
  t->dc1 = 2;
  modifier_->classify_rhs(t);
  t = modifier_->segregate_rhs(t);
  ASSERT_EQ(t->op, TreeOp::kkkrhs);
  EXPECT_EQ(t->right->op, TreeOp::integral);
  EXPECT_EQ(t->right->dc1, 2);
  EXPECT_EQ(shown(t), "[<V.Y>(u) | <V.Y>(X)]");
}

TEST_F(Passes, SegregateTimeAndOrder) {
  const TextCase time[] = {
      {"dt(u) + u", "[DT(u) | u]"},
      {"dx(dt(u) + u)", "[DX(DT(u)) | DX(u)]"},
      {"X*(dt(u) - u)", "[X*(DT(u)) | -(X*u)]"},
      // Each part of a complex value splits on its own, so the pair keeps
      // its value when only the imaginary part depends on time.
      {"complex(u, dt(u))", "[Complex( 0,DT(u)) | Complex(u, 0)]"},
      {"complex(dt(u) + u, X)", "[Complex(DT(u), 0) | Complex(u,X)]"},
      {"complex(u, X)", "Complex(u,X)"},
  };
  for (const TextCase& c : time) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(shown(modifier_->segregate_torder(classified(c.input))), c.expected);
  }
  const TextCase order[] = {
      {"dx(dx(u)) + dx(u) + u", "[DX(DX(u)) | DX(u) | u]"},
      {"dx(dx(u)) - u", "[DX(DX(u)) | - | -(u)]"},
      {"dx(dx(dx(u))) + dx(dx(u))", "(DX(DX(DX(u))))+(DX(DX(u)))"},
      {"X*(dx(dx(u)) + u)", "[X*(DX(DX(u))) | - | X*u]"},
      {"-(dx(u) + u)", "[-(Null) | -(DX(u)) | -(u)]"},
  };
  for (const TextCase& c : order) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(shown(modifier_->segregate_xorder(classified(c.input))), c.expected);
  }
}

TEST_F(Passes, ComplexFunctionsOfTimeAreRefused) {
  Tree* t = classified("u");
  Tree* c = new Tree(TreeOp::cexpop2);
  c->left = read("dt(u)");
  c->right = read("X");
  c->where = t->where;
  Tree* sum = new Tree(TreeOp::addop);
  sum->left = t;
  sum->right = c;
  sum->where = t->where;
  classify(sum);
  Raised r = capture([&] { sum = modifier_->segregate_torder(sum); });
  EXPECT_EQ(r.message, "Invalid Complex segregation has encountered\nan ILLEGAL OPERATOR (Cexp2())");
  Free_Tree(sum);
}
