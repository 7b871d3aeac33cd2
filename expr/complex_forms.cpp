// The complex, vector and tensor forms: the normalisers that bring values
// into explicit complexval, vector and tensor nodes, the component
// selectors, the transpose and the vector and tensor products.
#include "base/rt_exception.h"
#include "base/trace.h"
#include "expr/modifier.h"
#include "expr/parameter.h"
#include "expr/simplifier_helpers.h"
#include "expr/tree.h"
#include "control/pde_data.h"
#include "equations/formulas.h"

using namespace simplifier_helpers;

namespace {

// The definition of a param leaf for mode, or null.
const Tree* param_definition(PDEData* problem, const Tree* leaf, int mode) {
  // Each link down to the parameter table is tested before use, so a leaf that is no param, or a
  // problem without formulas, gives null just as a missing definition can. The result is const
  // because the table keeps it; callers work on a copy.
  if (leaf->op != TreeOp::param || problem == nullptr || problem->formulas == nullptr ||
      problem->formulas->parameters == nullptr)
    return nullptr;
  return problem->formulas->parameters->get_param(leaf->index, mode);
}

// Exchanges row i component j with row j component i of an explicit tensor
// (rows that are vectors; missing entries are skipped).
void transpose_in_place(Tree* t) {
  // With j starting above i, each pair off the diagonal is visited once. A full double loop would
  // swap every pair twice and leave the tensor as it was.
  for (int i = 1; i <= t->nleaf; ++i)
    for (int j = i + 1; j <= t->nleaf; ++j) {
      Tree* ri = t->leaf(i);
      Tree* rj = t->leaf(j);
      if (ri == nullptr || rj == nullptr || ri->op != TreeOp::vector || rj->op != TreeOp::vector)
        continue;
      if (j > ri->nleaf || i > rj->nleaf) continue;
      Tree* a = ri->leaf(j);
      ri->set_leaf(j, rj->leaf(i));
      rj->set_leaf(i, a);
    }
}

// A vector node of n negated components of v, reusing neg for the first.
Tree* negate_components(Tree* neg, Tree* v) {
  // The negate node that stood above v moves below it, so -(a, b, c) becomes (-a, -b, -c) with neg
  // as the node of -a. For a tensor the components are rows, and each negate then sits on a whole
  // row. The two assignments must stay in this order, or the first component is lost.
  neg->left = v->left;
  v->left = neg;
  for (int k = 2; k <= v->nleaf; ++k)
    if (v->leaf(k) != nullptr) v->set_leaf(k, new_unop(v->leaf(k), TreeOp::negateop));
  return v;
}

}  // namespace

// ---- normalisers ----

Tree* Modifier::copy_of_definition(const Tree* def, Tree* (Modifier::*pass)(Tree*)) {
  // The pass rewrites and may free nodes, so it gets a private copy. The caller owns what comes
  // back and must either put it in the tree or free it.
  Tree* c = copy_tree(def);
  // Cleared first so that a pointer left by an earlier refusal cannot be mistaken for the tree of
  // this one.
  refused_tree_ = nullptr;
  try {
    return (this->*pass)(c);
  } catch (...) {
    // By the time of a throw the pass may have put another root above or in place of c. When
    // refused_tree_ is set it names the tree to free, and c is only the fallback.
    Tree* whole = refused_tree_ != nullptr ? refused_tree_ : c;
    refused_tree_ = nullptr;
    Free_Tree(whole);
    throw;
  }
}

// Works bottom up and returns the root that replaces p, which may be a different node, with p
// already freed. Callers therefore have to store the result, which is why the recursion goes
// through in_slot. A tree that cannot be made an explicit complexval comes back in its own form,
// so callers must test the op.
Tree* Modifier::complexify(Tree* p) {
  KX_TRACE_THREAD("Simplifier::complexify", thread);
  if (p == nullptr) return nullptr;
  const auto complexify_pass = [this](Tree* t) { return complexify(t); };
  switch (p->group) {
    case TreeGroup::leafops: {
      const Tree* def = param_definition(problem, p, mode);
      if (def == nullptr) return p;
      Tree* c = copy_of_definition(def, &Modifier::complexify);
      // The definition replaces the leaf only if it really turned into a complexval. Otherwise the
      // expanded copy is dropped and the parameter stays symbolic.
      if (c != nullptr && c->op == TreeOp::complexval) {
        Tree* leaf = p;
        Free_Tree(leaf);
        return c;
      }
      Free_Tree(c);
      return p;
    }
    case TreeGroup::unops:
      in_slot(p->left, complexify_pass);
      if (p->op == TreeOp::negateop && is_op(p->left, TreeOp::complexval)) {
        // The sign moves into both parts, so -(a + ib) held as complexval(a, b) becomes
        // complexval(-a, -b). The old negate node is unlinked from c before it is deleted, since c
        // lives on as the result.
        Tree* c = p->left;
        c->left = new_unop(c->left, TreeOp::negateop);
        c->right = new_unop(c->right, TreeOp::negateop);
        p->left = nullptr;
        Tree::delete_node(p);
        return c;
      }
      return p;
    case TreeGroup::binops: {
      in_slot(p->left, complexify_pass);
      in_slot(p->right, complexify_pass);
      // simplify needs a flag to report into, but this pass has none to hand on, so the report
      // ends here.
      uint8_t local = 0;
      return simplify(p, local);
    }
    case TreeGroup::complexops:
      if (p->op == TreeOp::complexval) {
        in_slot(p->left, complexify_pass);
        in_slot(p->right, complexify_pass);
        // The parts have to be free of complexvals themselves. Something like
        // complexval(complexval(a, b), c) is refused instead of being flattened.
        if (is_op(p->left, TreeOp::complexval) || is_op(p->right, TreeOp::complexval))
          p->illegal_operator("Expression Simplifier");
      }
      return p;
    case TreeGroup::vectorops:
      if (p->op == TreeOp::vector)
        for (int k = 1; k <= p->nleaf; ++k) in_slot(leaf_slot(p, k), complexify_pass);
      return p;
    case TreeGroup::weirdops:
      // The ifthen stays as the root even when both arms become complexvals, so its result is not
      // an explicit complexval.
      if (p->op == TreeOp::ifthen) {
        in_slot(p->extra, complexify_pass);
        in_slot(p->left, complexify_pass);
        in_slot(p->right, complexify_pass);
      }
      return p;
    default:
      return p;
  }
}

// The counterpart of complexify for vector nodes, with the same contract: the returned root
// replaces p, and an expression that has no explicit vector form is returned with only its
// operands rewritten.
Tree* Modifier::vectorize(Tree* p) {
  KX_TRACE_THREAD("Simplifier::vectorize", thread);
  if (p == nullptr) return nullptr;
  const auto vectorize_pass = [this](Tree* t) { return vectorize(t); };
  const auto tensorize_pass = [this](Tree* t) { return tensorize(t); };
  const auto complexify_pass = [this](Tree* t) { return complexify(t); };
  switch (p->group) {
    case TreeGroup::leafops: {
      const Tree* def = param_definition(problem, p, mode);
      if (def == nullptr) return p;
      Tree* v = copy_of_definition(def, &Modifier::vectorize);
      if (v != nullptr && v->op == TreeOp::vector) {
        Tree* leaf = p;
        Free_Tree(leaf);
        return v;
      }
      Free_Tree(v);
      return p;
    }
    case TreeGroup::unops:
      in_slot(p->left, vectorize_pass);
      if (p->op == TreeOp::negateop && is_op(p->left, TreeOp::vector)) {
        Tree* v = p->left;
        return negate_components(p, v);
      }
      return p;
    case TreeGroup::binops: {
      in_slot(p->left, vectorize_pass);
      in_slot(p->right, vectorize_pass);
      uint8_t local = 0;
      // A product is distributed only when exactly one side is a vector, so 2*(a, b) becomes (2*a,
      // 2*b). With two vectors lv equals rv and the product goes to simplify as it stands. For a
      // quotient only a vector numerator is spread over the divisor.
      bool lv = is_op(p->left, TreeOp::vector);
      bool rv = is_op(p->right, TreeOp::vector);
      Tree* r = p;
      if (p->op == TreeOp::mulop && lv != rv)
        r = rv ? p->distribute_left() : p->distribute_right();
      else if (p->op == TreeOp::divop && lv)
        r = p->distribute_right();
      return simplify(r, local);
    }
    case TreeGroup::complexops:
      if (p->op == TreeOp::complexval) {
        in_slot(p->left, vectorize_pass);
        in_slot(p->right, vectorize_pass);
        Tree* a = p->left;
        Tree* b = p->right;
        // Turns a complex pair of vectors into a vector of complex values: complexval((a, b), (c,
        // d)) becomes (complexval(a, c), complexval(b, d)) with the third slot empty. If only one
        // side has a component k, the other part is filled with a zero.
        if (is_op(a, TreeOp::vector) && is_op(b, TreeOp::vector)) {
          Tree* v = new Tree(TreeOp::vector, p->where);
          v->nleaf = 3;
          for (int k = 1; k <= 3; ++k) {
            Tree* x = k <= a->nleaf ? a->leaf(k) : nullptr;
            Tree* y = k <= b->nleaf ? b->leaf(k) : nullptr;
            if (x == nullptr && y == nullptr) continue;
            // The parts move to v before they are rewritten: a refusal
            // frees v and leaves p whole with the parts not yet moved.
            if (k <= a->nleaf) a->set_leaf(k, nullptr);
            if (k <= b->nleaf) b->set_leaf(k, nullptr);
            if (x == nullptr) x = new Tree(TreeOp::realzero);
            if (y == nullptr) y = new Tree(TreeOp::realzero);
            v->set_leaf(k, make_binary(TreeOp::complexval, x, y));
            try {
              // Pairing the parts may have put a complexval inside the new one, or a parameter
              // that stands for one, so each new component goes through complexify at once.
              in_slot(leaf_slot(v, k), complexify_pass);
            } catch (...) {
              Free_Tree(v);
              throw;
            }
          }
          // Both vectors have given up their components and p its parts, so the counts go to 0
          // before the three shells are deleted.
          a->nleaf = b->nleaf = p->nleaf = 0;
          Tree::delete_node(a);
          Tree::delete_node(b);
          Tree::delete_node(p);
          return v;
        }
      }
      return p;
    case TreeGroup::vectorops:
      if (p->op == TreeOp::vxcomp || p->op == TreeOp::vycomp || p->op == TreeOp::vzcomp) {
        in_slot(p->left, tensorize_pass);
        Tree* x = p->left;
        // Depends on vxcomp, vycomp and vzcomp being consecutive: vzcomp gives k = 3. On a tensor
        // operand the same k picks a whole row. A component that is absent leaves the selector in
        // place here, while v_select turns it into 0.
        int k = p->op - TreeOp::vxcomp + 1;
        if ((is_op(x, TreeOp::vector) || is_op(x, TreeOp::tensor)) && k <= x->nleaf &&
            x->leaf(k) != nullptr) {
          return p->keep_leaf(1)->keep_leaf(k);
        }
      }
      return p;
    case TreeGroup::weirdops:
      if (p->op == TreeOp::ifthen) {
        in_slot(p->extra, vectorize_pass);
        in_slot(p->left, vectorize_pass);
        in_slot(p->right, vectorize_pass);
      }
      return p;
    default:
      return p;
  }
}

Tree* Modifier::tensorize(Tree* p) {
  KX_TRACE_THREAD("Simplifier::tensorize", thread);
  if (p == nullptr) return nullptr;
  const auto tensorize_pass = [this](Tree* t) { return tensorize(t); };
  // The comparison depends on the order of the TreeGroup enumerators, so a group added after
  // weirdops is refused here unless this test is changed too.
  if (p->group > TreeGroup::weirdops || p->group == TreeGroup::complexops)
    p->illegal_operator("Expression Simplifier");
  switch (p->group) {
    case TreeGroup::leafops: {
      const Tree* def = param_definition(problem, p, mode);
      if (def == nullptr) return p;
      Tree* t = copy_of_definition(def, &Modifier::tensorize);
      if (t != nullptr && t->op == TreeOp::tensor) {
        Tree* leaf = p;
        Free_Tree(leaf);
        return t;
      }
      Free_Tree(t);
      return p;
    }
    case TreeGroup::unops:
      in_slot(p->left, tensorize_pass);
      if (p->op == TreeOp::negateop && is_op(p->left, TreeOp::tensor)) {
        Tree* t = p->left;
        return negate_components(p, t);
      }
      return p;
    case TreeGroup::binops: {
      in_slot(p->left, tensorize_pass);
      in_slot(p->right, tensorize_pass);
      uint8_t local = 0;
      // Only sums and differences go on to simplify. Products and quotients with a tensor are
      // returned as soon as the other operand has been distributed. The right side is tested
      // first, so it decides when both are tensors.
      if (p->op == TreeOp::addop || p->op == TreeOp::subop) return simplify(p, local);
      if (p->op == TreeOp::mulop) {
        if (is_op(p->right, TreeOp::tensor)) return p->distribute_left();
        if (is_op(p->left, TreeOp::tensor)) return p->distribute_right();
      }
      if (p->op == TreeOp::divop && is_op(p->left, TreeOp::tensor)) return p->distribute_right();
      return p;
    }
    case TreeGroup::weirdops:
      if (p->op == TreeOp::ifthen) {
        in_slot(p->extra, tensorize_pass);
        in_slot(p->left, tensorize_pass);
        in_slot(p->right, tensorize_pass);
      }
      return p;
    default:
      return p;
  }
}

// ---- selectors ----

Tree* Modifier::v_select(Tree* p, uint8_t& changed_flag) {
  KX_TRACE_THREAD("Simplifier::v_select", thread);
  const auto vectorize_pass = [this](Tree* t) { return vectorize(t); };
  Tree* x = p->left;
  // Every component of a zero operand is 0, so p itself is turned into the constant without
  // expanding anything.
  if (x->op == TreeOp::nullvector || x->op == TreeOp::realzero) {
    p->make_constant(0);
    changed_flag = 1;
    return p;
  }
  in_slot(p->left, vectorize_pass);
  x = p->left;
  // Read from p before keep_leaf puts the operand in its place. For vzcomp on (a, b), k is 3 and
  // nleaf is 2, so the answer is 0.
  int k = p->op - TreeOp::vxcomp + 1;
  if (x->op == TreeOp::vector || x->op == TreeOp::tensor) {
    changed_flag = 1;
    Tree* inner = p->keep_leaf(1);
    if (k > inner->nleaf || inner->leaf(k) == nullptr) {
      // A missing component is 0.
      Free_Tree(inner);
      return new Tree(TreeOp::realzero);
    }
    return inner->keep_leaf(k);
  }
  return p;
}

Tree* Modifier::t_select_transpose(Tree* p, uint8_t& changed_flag) {
  KX_TRACE_THREAD("Simplifier::t_select", thread);
  const auto tensorize_pass = [this](Tree* t) { return tensorize(t); };
  Tree* x = p->left;
  if (x->op == TreeOp::nullvector || x->op == TreeOp::realzero) {
    p->make_constant(0);
    changed_flag = 1;
    return p;
  }
  in_slot(p->left, tensorize_pass);
  if (p->left->op != TreeOp::tensor) return p;
  // The operand is owned by p and about to become the result, so it can be changed in place
  // without a copy.
  transpose_in_place(p->left);
  changed_flag = 1;
  return p->keep_leaf(1);
}

Tree* Modifier::t_select(Tree* p, uint8_t& changed_flag) {
  KX_TRACE_THREAD("Simplifier::t_select", thread);
  const auto vectorize_pass = [this](Tree* t) { return vectorize(t); };
  const auto tensorize_pass = [this](Tree* t) { return tensorize(t); };
  Tree* x = p->left;
  if (x->op == TreeOp::nullvector || x->op == TreeOp::realzero) {
    p->make_constant(0);
    changed_flag = 1;
    return p;
  }
  in_slot(p->left, tensorize_pass);
  x = p->left;
  if (x->op != TreeOp::tensor) return p;
  // The nine selectors must be consecutive and ordered row by row. A code of 5 gives row 5 / 3 + 1
  // = 2 and column 5 % 3 + 1 = 3.
  int code = p->op - TreeOp::txxcomp;  // 0..8
  int row = code / 3 + 1;
  int col = code % 3 + 1;
  if (row > x->nleaf || x->leaf(row) == nullptr) return p;
  // A row may still be a parameter or an expression, so it is made explicit in its slot before a
  // column is taken. If that does not yield a vector, the selector stays.
  in_slot(leaf_slot(x, row), vectorize_pass);
  Tree* r = x->leaf(row);
  if (r->op != TreeOp::vector) return p;
  // The entry is copied because the whole selector, tensor included, is freed below. An absent
  // column counts as 0.
  Tree* c = col <= r->nleaf && r->leaf(col) != nullptr ? copy_tree(r->leaf(col))
                                                       : new Tree(TreeOp::realzero);
  changed_flag = 1;
  Tree* whole = p;
  Free_Tree(whole);
  return c;
}

// ---- products ----

void Modifier::expand_built(Tree* whole, Tree*& slot) {
  try {
    in_slot(slot, [this](Tree* t) { return expand_vecops(t); });
  } catch (...) {
    Free_Tree(whole);
    throw;
  }
}

// Component i of the result is v dotted with row i of t, or with column i when transpose is set.
// For t = ((1, 2), (3, 4)) and v = (5, 6) that is (17, 39) without transpose and (23, 34) with it.
// Operands are copied into the result and stay with the caller, though t itself is transposed in
// place.
Tree* Modifier::vtdot(Tree* v, Tree* t, bool transpose) {
  KX_TRACE_THREAD("Simplifier::vtdot", thread);
  if (transpose) transpose_in_place(t);
  Tree* out = new Tree(TreeOp::vector, t->where);
  out->nleaf = t->nleaf;
  for (int i = 1; i <= t->nleaf; ++i) {
    Tree* d = make_binary(TreeOp::vdot, copy_tree(v), copy_tree(t->leaf(i)));
    d->where = t->where;
    out->set_leaf(i, d);
    expand_built(out, leaf_slot(out, i));
  }
  return out;
}

Tree* Modifier::ttdot(Tree* a, Tree* b) {
  KX_TRACE_THREAD("Simplifier::ttdot", thread);
  // After this, row j of b holds its former column j, so entry (i, j) of the product is a plain
  // dot of two rows.
  transpose_in_place(b);
  Tree* out = new Tree(TreeOp::tensor, b->where);
  out->nleaf = a->nleaf;
  for (int i = 1; i <= a->nleaf; ++i) {
    Tree* row = new Tree(TreeOp::vector, b->where);
    row->nleaf = b->nleaf;
    // The row is attached before it is filled, so that freeing out after a failed expansion also
    // reaches the row.
    out->set_leaf(i, row);
    for (int j = 1; j <= b->nleaf; ++j) {
      Tree* d = make_binary(TreeOp::vdot, copy_tree(a->leaf(i)), copy_tree(b->leaf(j)));
      d->where = b->where;
      row->set_leaf(j, d);
      expand_built(out, leaf_slot(row, j));
    }
  }
  return out;
}

// Handles vdot, vcross and vmul once the operands are explicit. Zero vectors are settled first,
// then tensor operands, then vector pairs. Operands that fit none of these give p back with
// changed_flag untouched.
Tree* Modifier::v_products(Tree* p, uint8_t& changed_flag) {
  KX_TRACE_THREAD("Simplifier::v_products", thread);
  Tree* a = p->left;
  Tree* b = p->right;
  if (a->op == TreeOp::nullvector || b->op == TreeOp::nullvector) {
    changed_flag = 1;
    if (p->op == TreeOp::vdot) {
      p->make_constant(0);
      return p;
    }
    // Any other product with a zero vector is that zero vector, so the operand that holds it is
    // kept.
    return p->keep_leaf(a->op == TreeOp::nullvector ? 1 : 2);
  }
  if (a->op == TreeOp::tensor) {
    if (b->op != TreeOp::vector && b->op != TreeOp::tensor) return p;
    if (p->op != TreeOp::vdot)
      Parse_Error_at_tree(p,
                          b->op == TreeOp::vector ? "tensor <cross> vector is not implemented."
                                                  : "tensor <cross> tensor is not implemented.",
                          nullptr, nullptr);
    // vtdot and ttdot build from copies, so p still owns both operands and is freed whole only
    // after the result is complete.
    Tree* r = b->op == TreeOp::vector ? vtdot(b, a, false) : ttdot(a, b);
    Tree* whole = p;
    Free_Tree(whole);
    changed_flag = 1;
    return r;
  }
  if (a->op == TreeOp::vector && b->op == TreeOp::tensor) {
    if (p->op != TreeOp::vdot)
      Parse_Error_at_tree(p, "vector <cross> tensor is not implemented.", nullptr, nullptr);
    Tree* r = vtdot(a, b, true);
    Tree* whole = p;
    Free_Tree(whole);
    changed_flag = 1;
    return r;
  }
  if (a->op != TreeOp::vector || b->op != TreeOp::vector || a->nleaf != b->nleaf) return p;
  int n = a->nleaf;
  // Hands out the component itself, not a copy, so for a while it hangs under both its vector and
  // the new tree. Each call for an absent component makes a new zero node, so the result must be
  // placed in the tree.
  auto comp = [](Tree* v, int k) {
    Tree* c = v->leaf(k);
    return c != nullptr ? c : new Tree(TreeOp::realzero);
  };
  Tree* result = nullptr;
  uint8_t local = 0;
  switch (p->op) {
    case TreeOp::vdot: {
      for (int k = 1; k <= n; ++k) {
        Tree* term = make_binary(TreeOp::mulop, comp(a, k), comp(b, k));
        // New terms go in front: three components give a3*b3 + (a2*b2 + a1*b1). Two empty vectors
        // leave result null, which becomes 0 after the loop.
        result = result == nullptr ? term : make_binary(TreeOp::addop, term, result);
        result->where = p->where;
      }
      if (result == nullptr) result = new Tree(TreeOp::realzero);
      break;
    }
    case TreeOp::vcross: {
      // This exit must come before the first comp call, while nothing has been allocated or
      // shared.
      if (n != 2 && n != 3) return p;
      Tree* x1 = comp(a, 1);
      Tree* y1 = comp(a, 2);
      Tree* x2 = comp(b, 1);
      Tree* y2 = comp(b, 2);
      auto mul = [](Tree* u, Tree* v) { return make_binary(TreeOp::mulop, u, v); };
      auto sub = [](Tree* u, Tree* v) { return make_binary(TreeOp::subop, u, v); };
      if (n == 2) {
        // In two dimensions the cross product is a scalar: (1, 2) and (3, 4) give 1*4 - 2*3 = -2.
        result = sub(mul(x1, y2), mul(y1, x2));
      } else {
        Tree* z1 = comp(a, 3);
        Tree* z2 = comp(b, 3);
        // Each component occurs twice in the full product but a node can have only one parent. The
        // original goes into its first use, in cx or cy, and a copy into the second. For (1, 0, 0)
        // and (0, 1, 0) the result works out as (0, 0, 1).
        Tree* cx = sub(mul(y1, z2), mul(z1, y2));
        Tree* cy = sub(mul(copy_tree(z1), x2), mul(x1, copy_tree(z2)));
        Tree* cz = sub(mul(copy_tree(x1), copy_tree(y2)), mul(copy_tree(y1), copy_tree(x2)));
        result = new Tree(cx, cy, cz);
      }
      result->where = p->where;
      break;
    }
    case TreeOp::vmul:
      for (int k = 1; k <= n; ++k)
        a->set_leaf(k, make_binary(TreeOp::mulop, comp(a, k), comp(b, k)));
      // The components of b now hang under the products stored in a, so b is emptied before it is
      // deleted. Node a is reused as the result.
      for (int k = 1; k <= n; ++k) b->set_leaf(k, nullptr);
      b->nleaf = 0;
      Tree::delete_node(b);
      p->nleaf = 0;
      Tree::delete_node(p);
      changed_flag = 1;
      return simplify(a, local);
    default:
      return p;
  }
  // The operator is noted now because p is deleted before it is needed. Only a cross product is
  // simplified here; a dot product is returned as built, with changed_flag set.
  const bool cross = p->op == TreeOp::vcross;
  a->nleaf = 0;
  b->nleaf = 0;
  Tree::delete_node(a);
  Tree::delete_node(b);
  p->nleaf = 0;
  Tree::delete_node(p);
  changed_flag = 1;
  // The components now belong to the result alone.
  if (cross) result = simplify(result, local);
  return result;
}
