// Weak-form terms: derivatives pulled up to the top of each term, and the
// integration by parts that splits an order group into its Galerkin part
// and its flux parts.
#include "base/trace.h"
#include "control/pde_data.h"
#include "expr/modifier.h"
#include "expr/simplifier_helpers.h"
#include "expr/tree.h"

using namespace simplifier_helpers;

namespace {

// Compares the three derivative codes only; pullup checks the x-order separately before it merges
// two derivatives.
bool same_codes(const Tree* a, const Tree* b) {
  return a->dc1 == b->dc1 && a->dc2 == b->dc2 && a->dc3 == b->dc3;
}

// A new binary node op(a, b) located from a's start to b's end.
Tree* joined(int op, Tree* a, Tree* b, const TextLoc& from) {
  Tree* t = make_binary(op, a, b);
  // The start comes from the caller's location and not from a, which allows a sum that is still
  // empty on its left.
  t->where = from;
  if (b != nullptr) t->where.extend_to(b->where);
  return t;
}

}  // namespace

// Rewrites the tree in place and returns its new top, which may be another node than p, so callers
// must store the result. Sums, negations and products are rearranged until a derivative stands
// where galerkint and by_parts look for it: at the top of a term, or as a direct factor of it.
Tree* Modifier::pullup(Tree* p) {
  KX_TRACE_THREAD("Modifier::pullup", thread);
  if (p == nullptr) return nullptr;
  if (p->group > TreeGroup::weirdops) p->illegal_operator("Expression Analyzer");
  switch (p->group) {
    case TreeGroup::leafops:
      // Turns the first code stored on a variable into an explicit deriv node and moves the second
      // code up: codes (1, 2) become deriv 1 over the variable with code 2.
      if ((p->op == TreeOp::varble || p->op == TreeOp::globalvar) && p->dc1 != 0) {
        Tree* d = new_unop(p, TreeOp::deriv);
        d->dc1 = p->dc1;
        p->dc1 = p->dc2;
        p->dc2 = 0;
        return d;
      }
      return p;
    case TreeGroup::unops:
      p->left = pullup(p->left);
      // -(d f) becomes d(-f): the two nodes swap places, so the derivative comes out on top.
      if (p->op == TreeOp::negateop && p->left != nullptr &&
          p->left->group == TreeGroup::derivops) {
        Tree* d = p->left;
        p->left = d->left;
        d->left = p;
        return d;
      }
      return p;
    case TreeGroup::binops: {
      int op = p->op;
      if (op == TreeOp::addop || op == TreeOp::subop) {
        p->left = pullup(p->left);
        p->right = pullup(p->right);
        Tree* a = p->left;
        Tree* b = p->right;
        // dx(u) - dx(v) becomes dx(u - v), with p kept as the inner sum and a as the outer
        // derivative. The x-orders must agree as well as the codes, because galerkint later routes
        // each term by its order.
        if (is_op(a, TreeOp::deriv) && is_op(b, TreeOp::deriv) && same_codes(a, b) &&
            classify_xorder(a) == classify_xorder(b)) {
          p->left = a->left;
          p->right = b->left;
          // Detached before the node goes, since p->right now holds this operand.
          b->left = nullptr;
          Tree::delete_node(b);
          a->left = p;
          return a;
        }
        return p;
      }
      // Operands of other binary operators are left as they are.
      if (op != TreeOp::mulop && op != TreeOp::divop) return p;
      // Sums are multiplied out first, so that each product becomes a term of its own. A sum in
      // the numerator is split for a quotient too, but a sum in the denominator is not.
      if (op == TreeOp::mulop && is_sum_or_difference(p->right))
        return pullup(p->distribute_left());
      if (is_sum_or_difference(p->left)) return pullup(p->distribute_right());
      Tree* l = p->left;
      Tree* r = p->right;
      if (is_op(l, TreeOp::mulop)) {
        // The orders are read just below, and each rearrangement starts pullup again on p, so they
        // must be computed afresh here.
        classify_xorder(p);
        Tree* a = l->left;
        Tree* b = l->right;
        // Only a strict difference in order moves a factor. With a of order 2, b and R of order 0,
        // (a * b) / R becomes a * (b / R), leaving a as a direct factor of the term.
        if (r->Xorder < l->Xorder) {
          if (b->Xorder < a->Xorder) {
            // (a * b) o R -> a * (b o R)
            l->set_op(op);
            l->left = b;
            l->right = r;
            p->set_op(TreeOp::mulop);
            p->left = a;
            p->right = l;
            return pullup(p);
          }
          if (a->Xorder < b->Xorder) {
            // (a * b) o R -> (a o R) * b
            l->set_op(op);
            l->left = a;
            l->right = r;
            p->set_op(TreeOp::mulop);
            p->left = l;
            p->right = b;
            return pullup(p);
          }
        }
      } else if (op == TreeOp::mulop && (is_op(r, TreeOp::mulop) || is_op(r, TreeOp::divop))) {
        classify_xorder(p);
        Tree* a = r->left;
        Tree* b = r->right;
        int inner = r->op;
        if (l->Xorder < r->Xorder) {
          if (b->Xorder < a->Xorder) {
            // L * (a o b) -> a * (L o b)
            r->left = l;
            r->right = b;
            p->left = a;
            p->right = r;
            return pullup(p);
          }
          if (a->Xorder < b->Xorder) {
            if (inner == TreeOp::mulop) {
              // L * (a * b) -> b * (a * L)
              r->left = a;
              r->right = l;
              p->left = b;
              p->right = r;
              return pullup(p);
            }
            // L * (a / b) -> (a * L) / b keeps the value of the quotient.
            r->set_op(TreeOp::mulop);
            r->left = a;
            r->right = l;
            p->set_op(TreeOp::divop);
            p->left = r;
            p->right = b;
            return pullup(p);
          }
        }
      }
      p->left = pullup(p->left);
      p->right = pullup(p->right);
      return p;
    }
    case TreeGroup::derivops:
      if (p->op == TreeOp::deriv) {
        int code = 0;
        // Splits off the last nonzero code as an inner derivative, one per call: codes (1, 2) over
        // f become deriv 1 of deriv 2 of f.
        if (p->dc3 != 0) {
          code = p->dc3;
          p->dc3 = 0;
        } else if (p->dc2 != 0) {
          code = p->dc2;
          p->dc2 = 0;
        }
        if (code != 0) {
          Tree* inner = new_unop(p->left, TreeOp::deriv);
          inner->dc1 = static_cast<uint8_t>(code);
          inner->where = p->where;
          p->left = inner;
        }
      }
      return p;
    case TreeGroup::vectorops:
      if (p->op == TreeOp::vector)
        for (int k = 1; k <= p->nleaf; ++k)
          if (p->leaf(k) != nullptr) p->set_leaf(k, pullup(p->leaf(k)));
      return p;
    case TreeGroup::weirdops:
      switch (p->op) {
        case TreeOp::ifthen:
        case TreeOp::swageif:
        case TreeOp::rampif:
        case TreeOp::floorop:
        case TreeOp::ceilop:
        case TreeOp::sumop:
          // The operands are pulled up separately; no derivative is moved out through the node
          // itself.
          p->extra = pullup(p->extra);
          p->left = pullup(p->left);
          p->right = pullup(p->right);
          return p;
        case TreeOp::fuzzop:
          p->left = pullup(p->left);
          return p;
        case TreeOp::fuzzdif:
          p->left = pullup(p->left);
          p->right = pullup(p->right);
          return p;
        case TreeOp::evalop:
          return p;
        default:
          p->illegal_operator("Expression Analyzer");
      }
    default:
      return p;
  }
}

// Moves a derivative inward by the sum and product rules, the opposite direction to pullup.
// Anything but a deriv node comes back unchanged, and the result replaces p, which may be gone.
Tree* Modifier::pushdown(Tree* p) {
  KX_TRACE_THREAD("Modifier::pushdown", thread);
  if (p == nullptr || p->op != TreeOp::deriv) return p;
  uint8_t local = 0;
  p->left = simplify(p->left, local);
  Tree* x = p->left;
  if (is_sum_or_difference(x)) {
    int axis = p->dc1;
    p->dc2 = p->dc3 = p->du1 = 0;
    Tree* s = p->distribute_unop();
    s->left->dc1 = s->right->dc1 = static_cast<uint8_t>(axis);
    s = simplify(s, local);
    // Tested again because simplify may have folded the sum into something else.
    if (is_sum_or_difference(s)) {
      s->left = pushdown(s->left);
      s->right = pushdown(s->right);
    }
    return simplify(s, local);
  }
  if (is_op(x, TreeOp::mulop)) {
    Tree* a = x->left;
    Tree* b = x->right;
    // d(a * b) becomes a * d(b) + d(a) * b. Both factors occur twice, so copies are made for one
    // half while the old product node x is reused for the other; a is freed only after its last
    // copy.
    Tree* db = new_unop(copy_tree(b), TreeOp::deriv);
    db->dc1 = p->dc1;
    Tree* da = new_unop(copy_tree(a), TreeOp::deriv);
    da->dc1 = p->dc1;
    Tree* first = make_binary(TreeOp::mulop, copy_tree(a), db);
    x->left = da;  // the product becomes d(a) * b
    x->right = b;
    Free_Tree(a);
    p->left = nullptr;
    Tree* sum = make_binary(TreeOp::addop, first, x);
    sum->where = p->where;
    Tree::delete_node(p);
    return simplify(sum, local);
  }
  return simplify(p, local);
}

// Takes over term and adds its pieces to the accumulators g, p and, when not null, u. Orders are
// classified after pullup because galerkint chooses by Xorder and pullup has moved and created
// nodes.
void Modifier::galerkinize(Tree* term, Tree* g, Tree* p, Tree* u, bool firstparts) {
  KX_TRACE_THREAD("Modifier::galerkinize", thread);
  Tree* t = pullup(term);
  classify_xorder(t);
  galerkint(t, g, p, u, false, firstparts);
}

void Modifier::galerkint(Tree* t, Tree* g, Tree* p, Tree* u, bool negate, bool firstparts) {
  KX_TRACE_THREAD("Modifier::galerkint", thread);
  if (t == nullptr) return;
  // Breaks the sum into single terms, carrying the sign in negate. For a - (b - c), a is added, b
  // subtracted and c, negated twice, added.
  if (t->op == TreeOp::negateop || t->op == TreeOp::addop || t->op == TreeOp::subop) {
    Tree* a = t->left;
    Tree* b = t->op == TreeOp::negateop ? nullptr : t->right;
    int op = t->op;
    t->left = t->right = nullptr;
    Tree::delete_node(t);
    if (op == TreeOp::negateop) {
      galerkint(a, g, p, u, !negate, firstparts);
      return;
    }
    galerkint(a, g, p, u, negate, firstparts);
    galerkint(b, g, p, u, op == TreeOp::subop ? !negate : negate, firstparts);
    return;
  }
  // Second-order terms are always integrated by parts, first-order ones only with firstparts; the
  // rest go whole into g.
  if (t->Xorder >= 2 || (t->Xorder == 1 && firstparts)) {
    by_parts(t, g, p, u, negate);
    return;
  }
  g->left = joined(negate ? TreeOp::subop : TreeOp::addop, g->left, t, g->where);
}

void Modifier::by_parts(Tree* t, Tree* g, Tree* p, Tree* u, bool negate) {
  KX_TRACE_THREAD("Modifier::by_parts", thread);
  int op = negate ? TreeOp::subop : TreeOp::addop;
  int other = negate ? TreeOp::addop : TreeOp::subop;
  if (t->op == TreeOp::deriv) {
    // The upwind copy is taken first, because the term is dismantled below.
    if (u != nullptr) add_to_tupwind(u, t, op);
    int c = t->dc1;
    Tree* f = t->keep_leaf(1);
    add_to_tparts(p, f, op, c);
    return;
  }
  if (t->op == TreeOp::mulop) {
    // Puts the derivative on the left, since add_to_tgalerkin differentiates the right factor.
    if (is_op(t->right, TreeOp::deriv) && t->left->Xorder == 0) {
      Tree* a = t->left;
      t->left = t->right;
      t->right = a;
    }
    // Uses d(f) * a = d(f * a) - f * d(a): f * a goes to the flux of axis c with the term's sign,
    // and f * d(a) to g with the opposite sign.
    if (is_op(t->left, TreeOp::deriv) && t->right->Xorder == 0) {
      if (u != nullptr) add_to_tupwind(u, t, op);
      Tree* d = t->left;
      int c = d->dc1;
      t->left = d->keep_leaf(1);
      Tree* s = copy_tree(t);
      add_to_tparts(p, t, op, c);
      add_to_tgalerkin(g, s, other, c);
      return;
    }
  } else if (t->op == TreeOp::divop && is_op(t->left, TreeOp::deriv) && t->right->Xorder == 0) {
    if (u != nullptr) add_to_tupwind(u, t, op);
    Tree* d = t->left;
    int c = d->dc1;
    t->left = d->keep_leaf(1);
    Tree* s = copy_tree(t);
    add_to_tparts(p, t, op, c);
    // For a quotient the same rule is applied to the factor 1/a: d(f) / a gives the flux f / a and
    // the volume part f * d(1/a), so the copy is rewritten as a product with a reciprocal.
    s->set_op(TreeOp::mulop);
    s->right = new_unop(s->right, TreeOp::recipop);
    add_to_tgalerkin(g, s, other, c);
    return;
  }
  // No derivative with an order-0 partner was found, so the term stays whole in g.
  g->left = joined(op, g->left, t, g->where);
}

void Modifier::add_to_tparts(Tree* p, Tree* term, int op, int axis) {
  KX_TRACE_THREAD("Modifier::add_to_tparts", thread);
  // There are flux leaves for axes 1 to 3 only. The term belongs to this method by now, so it is
  // freed when it has no place.
  if (axis < 1 || axis > 3) {
    Free_Tree(term);
    return;
  }
  Tree* s = new_unop(p->leaf(axis), op);
  s->right = term;
  // The first term on an axis has no earlier sum to take a location from.
  if (s->left == nullptr && term != nullptr) s->where = term->where;
  p->set_leaf(axis, s);
}

void Modifier::add_to_tgalerkin(Tree* g, Tree* term, int op, int axis) {
  KX_TRACE_THREAD("Modifier::add_to_tgalerkin", thread);
  // Expects a product and wraps its right factor only: f * a becomes f * d(a).
  Tree* d = new_unop(term->right, TreeOp::deriv);
  d->dc1 = static_cast<uint8_t>(axis);
  term->right = d;
  g->left = joined(op, g->left, term, g->where);
}

void Modifier::add_to_tupwind(Tree* u, Tree* term, int op) {
  KX_TRACE_THREAD("Modifier::add_to_tupwind", thread);
  u->left = joined(op, u->left, copy_tree(term), u->where);
}

// Builds the sum over the axes of op applied to p1's leaf plus p2's leaf. The leaves are copied,
// so both inputs stay with the caller; a dimension below 1 gives null.
Tree* Modifier::combine_xyz(Tree* p1, Tree* p2, int op, int weight) {
  KX_TRACE_THREAD("Modifier::combine_xyz", thread);
  int d = dimension();
  Tree* result = nullptr;
  for (int c = 1; c <= d && c <= 3; ++c) {
    Tree* s = make_binary(TreeOp::addop, copy_tree(p1->leaf(c)), copy_tree(p2->leaf(c)));
    s->where = p1->where;
    Tree* n = new_unop_indexed(s, op, weight);
    n->dc1 = static_cast<uint8_t>(c);
    if (result == nullptr) {
      result = n;
    } else {
      result = make_binary(TreeOp::addop, result, n);
      result->where = p1->where;
    }
  }
  return result;
}

// Replaces integrals of index 2 by zero and turns index 3 into 1. The search stops at an integral,
// whose operand is not visited. The input is changed or freed, so only the returned tree may be
// used.
Tree* Modifier::strip_upwind(Tree* p) {
  KX_TRACE_THREAD("Modifier::strip_upwind", thread);
  if (p == nullptr) return nullptr;
  if (p->op == TreeOp::integral) {
    if (p->index == 2) {
      Tree* whole = p;
      Tree* zero = new Tree(0.0);
      zero->where = p->where;
      Free_Tree(whole);
      return zero;
    }
    if (p->index == 3) p->index = 1;
    return p;
  }
  for (int k = 1; k <= p->nleaf && k <= 3; ++k)
    if (p->leaf(k) != nullptr) p->set_leaf(k, strip_upwind(p->leaf(k)));
  uint8_t local = 0;
  // Runs after the leaves are done, so that simplify sees the zeros put in below.
  return simplify(p, local);
}
