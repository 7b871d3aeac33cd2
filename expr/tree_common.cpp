// Common subexpressions (subdef / subref), and the term selectors that cut
// an analysed equation into its time-derivative, eigenvalue, basis and
// coefficient parts.
#include <cstdio>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "containers/pvector.h"
#include "expr/tree.h"

namespace {

constexpr int kMaxCommon = 32766;
constexpr int kTime = 6;

bool branch_op(int op) {
  return op == TreeOp::ifthen || op == TreeOp::swageif || op == TreeOp::rampif;
}

bool own_root_op(int op) {
  return op == TreeOp::valop || op == TreeOp::evalop || op == TreeOp::fuzzdif ||
         op == TreeOp::integral || op == TreeOp::bintegral;
}

Tree* search(Tree* node, Tree* target) {
  if (node == nullptr) return nullptr;
  if (node == target) return target;
  if (branch_op(node->op)) {
    if (node->nleaf >= 3)
      if (Tree* f = search(node->extra, target)) return f;
  } else if (!(node->op == TreeOp::valop || node->op == TreeOp::evalop ||
               node->op == TreeOp::cylspec || node->valclass == ValClass::Array ||
               node->valclass == ValClass::Matrix || node->valclass == ValClass::Tensor)) {
    for (int k = 1; k <= node->nleaf && k <= 3; ++k)
      if (Tree* f = search(node->leaf(k), target)) return f;
  }
  return equal_trees(node, target) ? node : nullptr;
}

void link(Tree* t, PVector& table, int depth) {
  if (t == nullptr) return;
  if (t->op != TreeOp::subref)
    for (int k = 1; k <= t->nleaf && k <= 3; ++k) link(t->leaf(k), table, depth + 1);
  if (t->op != TreeOp::subref) return;
  Tree* target = t->left;
  if (target == nullptr) {
    char text[128];
    std::snprintf(text, sizeof text, "%*sINVALID SUBREF", depth, "");
    Exec_Error(text);
  }
  int32_t before = table.size();
  int32_t position = table.push_unique(target);
  if (position > kMaxCommon)
    Parse_Error_at_tree(t, "Common Subexpression Table has Overflowed.", nullptr, nullptr);
  t->index = position;
  if (table.size() > before && target->op != TreeOp::subdef) {
    // The target becomes the definition in place; references keep pointing
    // at the same node.
    Tree* body = target->clone_node();
    body->where = target->where;
    target->op = TreeOp::subdef;
    target->group = Tree::op_row(TreeOp::subdef).group;
    target->nleaf = Tree::op_row(TreeOp::subdef).leaves;
    target->left = body;
    target->right = nullptr;
    target->extra = nullptr;
    target->index = position;
    target->dc1 = target->dc2 = target->dc3 = target->du1 = 0;
  }
}

// A leaf that is found is 1; a sum side that is not found becomes 0.
using Selector = int (*)(Tree*);

int walk(Tree* t, Selector leaf_rule, bool product_check) {
  if (t == nullptr) return 0;
  switch (t->op) {
    case TreeOp::negateop:
      return walk(t->left, leaf_rule, product_check);
    case TreeOp::addop:
    case TreeOp::subop: {
      int a = walk(t->left, leaf_rule, product_check);
      int b = walk(t->right, leaf_rule, product_check);
      if (a && !b) t->right->make_constant(0);
      if (b && !a) t->left->make_constant(0);
      return a || b;
    }
    case TreeOp::mulop: {
      int a = walk(t->left, leaf_rule, product_check);
      int b = walk(t->right, leaf_rule, product_check);
      if (product_check && a && b)
        Parse_Error_at_tree(t, "Illegal Product of Time Derivatives", nullptr, nullptr);
      return a || b;
    }
    default:
      if (t->group == TreeGroup::leafops) return leaf_rule(t);
      for (int k = 1; k <= t->nleaf && k <= 3; ++k)
        if (walk(t->leaf(k), leaf_rule, product_check)) return 1;
      return 0;
  }
}

// Variables and globals with a time code become their .DOT forms.
void dot_variable(Tree* t) {
  if (t->op != TreeOp::varble && t->op != TreeOp::globalvar) return;
  int dot = t->op == TreeOp::varble ? TreeOp::vardot : TreeOp::globaldot;
  if (t->dc1 == kTime) {
    if (t->dc2 == kTime) Parse_Error_at_tree(t, "Illegal Second Time Derivative", nullptr, nullptr);
    t->op = static_cast<uint8_t>(dot);
    t->dc1 = t->dc2;
    t->dc2 = 0;
  } else if (t->dc2 == kTime) {
    t->op = static_cast<uint8_t>(dot);
    t->dc2 = 0;
  }
}

// Removes the time code of a basis leaf; whether it had one.
bool drop_time_code(Tree* t) {
  if (t->dc1 == kTime) {
    if (t->dc2 == kTime) Parse_Error_at_tree(t, "Illegal Second Time Derivative", nullptr, nullptr);
    t->dc1 = t->dc2;
    t->dc2 = 0;
    return true;
  }
  if (t->dc2 == kTime) {
    t->dc2 = 0;
    return true;
  }
  return false;
}

int dt_basis_leaf(Tree* t) {
  dot_variable(t);
  if (t->op != TreeOp::febasis || !drop_time_code(t)) return 0;
  // The basis leaf becomes dotwate * (copy of the leaf).
  Tree* copy = t->clone_node();
  copy->where = t->where;
  t->op = TreeOp::mulop;
  t->group = Tree::op_row(TreeOp::mulop).group;
  t->nleaf = 2;
  t->index = 0;
  t->dc1 = t->dc2 = t->dc3 = t->du1 = 0;
  t->refname = nullptr;
  t->left = new Tree(TreeOp::dotwate, t->where);
  t->right = copy;
  return 1;
}

int plain_basis_leaf(Tree* t) {
  dot_variable(t);
  return t->op == TreeOp::febasis && t->dc1 != kTime ? 1 : 0;
}

int strip_leaf(Tree* t) {
  switch (t->op) {
    case TreeOp::varble:
    case TreeOp::globalvar:
      if (t->dc1 == kTime) {
        if (t->dc2 == kTime)
          Parse_Error_at_tree(t, "Illegal Second Time Derivative", nullptr, nullptr);
        t->dc1 = t->dc2;
        t->dc2 = 0;
        return 1;
      }
      if (t->dc2 == kTime) {
        t->dc2 = 0;
        return 1;
      }
      return 0;
    case TreeOp::vardot:
      t->op = TreeOp::varble;
      return 0;
    case TreeOp::globaldot:
      t->op = TreeOp::globalvar;
      return 0;
    case TreeOp::febasis:
      return drop_time_code(t) ? 1 : 0;
    default:
      return 0;
  }
}

void for_each_leaf(Tree* t, void (*f)(Tree*, double), double value) {
  if (t == nullptr) return;
  if (t->group == TreeGroup::leafops) {
    f(t, value);
    return;
  }
  if (t->op == TreeOp::subref) return;
  for (int k = 1; k <= t->nleaf && k <= 3; ++k) for_each_leaf(t->leaf(k), f, value);
}

int count_shared(const Tree* a, const Tree* b) {
  if (a == nullptr || b == nullptr) return 0;
  if (a == b) return 1;
  if (a->op != b->op) Exec_Error("Trees don't match in Find_Duplicate_Links");
  if (a->op == TreeOp::subref) return 0;
  int n = 0;
  for (int k = 1; k <= a->nleaf && k <= 3; ++k) n += count_shared(a->leaf(k), b->leaf(k));
  return n;
}

}  // namespace

void Tree::find_common(Tree* root, Tree* node) {
  KX_TRACE("Tree::find_common");
  if (node == nullptr) return;
  if (branch_op(node->op)) {
    find_common(node->left, node->left);
    find_common(node->right, node->right);
    return;
  }
  if (own_root_op(node->op)) {
    find_common(node->left, node->left);
    return;
  }
  if (node->op == TreeOp::sumop) {
    find_common(node->extra, node->extra);
    return;
  }
  if (node->nleaf == 0 || node->op == TreeOp::subref) return;
  for (int k = 1; k <= node->nleaf && k <= 3; ++k) find_common(root, node->leaf(k));
  if (node->op == TreeOp::realzero || node->op == TreeOp::realval) return;
  Tree* found = find_equal_subtree(root, node);
  if (found == nullptr || found == node) return;
  node->free_leaves();
  node->op = TreeOp::subref;
  node->group = op_row(TreeOp::subref).group;
  node->nleaf = 0;
  node->index = 0;
  node->dc1 = node->dc2 = node->dc3 = node->du1 = 0;
  node->left = found;
  node->right = nullptr;
  node->extra = nullptr;
}

Tree* Tree::find_equal_subtree(Tree* root, Tree* target) {
  KX_TRACE("Tree::find_equal_subtree");
  Tree* f = search(root, target);
  return f != nullptr ? f : target;
}

void Tree::link_common(Tree* tree, PVector& table) {
  KX_TRACE("Tree::link_common");
  link(tree, table, 0);
}

int Tree::extract_coefficient(Tree* t, int variable, int d1, int d2) {
  KX_TRACE("Tree::extract_coefficient");
  if (t == nullptr) return 0;
  switch (t->op) {
    case TreeOp::varble:
      if (t->index == variable && t->dc1 == d1 && t->dc2 == d2) {
        t->make_constant(1);
        return 1;
      }
      return 0;
    case TreeOp::negateop:
    case TreeOp::divop:
      return extract_coefficient(t->left, variable, d1, d2);
    case TreeOp::addop:
    case TreeOp::subop: {
      int a = extract_coefficient(t->left, variable, d1, d2);
      int b = extract_coefficient(t->right, variable, d1, d2);
      if (a && !b) t->right->make_constant(0);
      if (b && !a) t->left->make_constant(0);
      return a || b;
    }
    case TreeOp::mulop: {
      int a = extract_coefficient(t->left, variable, d1, d2);
      int b = extract_coefficient(t->right, variable, d1, d2);
      return a || b;
    }
    default:
      return 0;
  }
}

int Tree::select_dt_basis_terms(Tree* tree) {
  KX_TRACE("Tree::select_dt_basis_terms");
  return walk(tree, dt_basis_leaf, false);
}

int Tree::select_plain_basis_terms(Tree* tree) {
  KX_TRACE("Tree::select_plain_basis_terms");
  return walk(tree, plain_basis_leaf, false);
}

int Tree::strip_time_derivatives(Tree* tree) {
  KX_TRACE("Tree::strip_time_derivatives");
  return walk(tree, strip_leaf, true);
}

void Tree::select_real_lambda(Tree* tree) {
  KX_TRACE("Tree::select_real_lambda");
  for_each_leaf(
      tree,
      [](Tree* t, double) {
        if (t->op == TreeOp::Rlambda || t->op == TreeOp::Lambda)
          t->make_constant(1);
        else if (t->op == TreeOp::Ilambda)
          t->make_constant(0);
      },
      0);
}

void Tree::select_basis_values(Tree* tree) {
  KX_TRACE("Tree::select_basis_values");
  for_each_leaf(
      tree,
      [](Tree* t, double) {
        if (t->op == TreeOp::febasis) t->make_constant(t->dc1 == 0 ? 1 : 0);
      },
      0);
}

void Tree::set_stage_value(Tree* tree, double value) {
  KX_TRACE("Tree::set_stage_value");
  for_each_leaf(
      tree,
      [](Tree* t, double v) {
        if (t->op == TreeOp::stageval) t->make_constant(v);
      },
      value);
}

Tree* Tree::find_derivative_factor(Tree* t, int variable) {
  KX_TRACE("Tree::find_derivative_factor");
  for (;;) {
    if (t == nullptr) return nullptr;
    Tree* next = nullptr;
    if (t->op == TreeOp::mulop) {
      Tree* a = t->left;
      Tree* b = t->right;
      if (b != nullptr && b->op == TreeOp::deriv) {
        if (a->Xorder == 0) return b;
        if (a->op == TreeOp::deriv) {
          if (b->Xorder == 0) return a;
          return b->left != nullptr && b->left->op == TreeOp::varble && b->left->index == variable
                     ? b
                     : a;
        }
        return b;
      }
      if (a != nullptr && a->op == TreeOp::deriv) return a;
      if (a != nullptr && (a->op == TreeOp::mulop || a->op == TreeOp::divop))
        next = a;
      else if (b != nullptr && (b->op == TreeOp::mulop || b->op == TreeOp::divop))
        next = b;
    } else if (t->op == TreeOp::divop) {
      Tree* a = t->left;
      Tree* b = t->right;
      if (a != nullptr && a->op == TreeOp::deriv) return a;
      if (b != nullptr && b->op == TreeOp::deriv) return b;
      if (a != nullptr && (a->op == TreeOp::mulop || a->op == TreeOp::divop))
        next = a;
      else if (b != nullptr && (b->op == TreeOp::mulop || b->op == TreeOp::divop))
        next = b;
    }
    if (next == nullptr) {
      t->make_constant(0);
      return t;
    }
    t = next;
  }
}

void Tree::planar_coefficients(Tree* t, double* c, double factor) {
  KX_TRACE("Tree::planar_coefficients");
  for (;;) {
    switch (t->op) {
      case TreeOp::negateop:
        factor = -factor;
        t = t->left;
        continue;
      case TreeOp::addop:
        planar_coefficients(t->left, c, factor);
        t = t->right;
        continue;
      case TreeOp::subop:
        planar_coefficients(t->left, c, factor);
        factor = -factor;
        t = t->right;
        continue;
      case TreeOp::realzero:
        return;
      case TreeOp::realval:
        c[4] += factor * t->val;
        return;
      case TreeOp::coordop:
        if (t->index >= 1 && t->index <= 3) {
          c[t->index] += factor;
          return;
        }
        break;
      case TreeOp::mulop:
        if (t->left->op == TreeOp::coordop &&
            (t->right->op == TreeOp::realval || t->right->op == TreeOp::realzero)) {
          Tree* a = t->left;
          t->left = t->right;
          t->right = a;
        }
        if ((t->left->op == TreeOp::realval || t->left->op == TreeOp::realzero) &&
            t->right->op == TreeOp::coordop && t->right->index >= 1 && t->right->index <= 3) {
          double v = t->left->op == TreeOp::realzero ? 0.0 : t->left->val;
          c[t->right->index] += factor * v;
          return;
        }
        break;
      default:
        break;
    }
    Parse_Error_at_tree(t, "Planar Surface Required", nullptr, nullptr);
  }
}

int Find_Duplicate_Links(const Tree* a, const Tree* b) {
  KX_TRACE("Find_Duplicate_Links");
  return count_shared(a, b);
}
