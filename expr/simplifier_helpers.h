// Small node tests and builders shared by the simplifier's rule files.
#pragma once

#include "expr/tree.h"

namespace simplifier_helpers {

// A realzero or realval leaf.
inline bool is_constant(const Tree* t) {
  return t != nullptr && (t->op == TreeOp::realzero || t->op == TreeOp::realval);
}

inline double value_of(const Tree* t) {
  return t->op == TreeOp::realzero ? 0.0 : t->val;
}

// The field that holds leaf k (1-3) of p.
inline Tree*& leaf_slot(Tree* p, int k) {
  return k == 1 ? p->left : k == 2 ? p->right : p->extra;
}

inline bool is_op(const Tree* t, int op) {
  return t != nullptr && t->op == op;
}

inline bool is_sum_or_difference(const Tree* t) {
  return t != nullptr && (t->op == TreeOp::addop || t->op == TreeOp::subop);
}

// A new binary node over a and b (taken), at a's location.
inline Tree* make_binary(int op, Tree* a, Tree* b) {
  Tree* t = new Tree(op);
  t->left = a;
  t->right = b;
  if (a != nullptr) t->where = a->where;
  return t;
}

}  // namespace simplifier_helpers
