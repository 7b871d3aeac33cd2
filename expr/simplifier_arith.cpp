// The simplifier's arithmetic rules: negations, products, quotients, sums
// and differences. Each list is tried in order and the first rule that
// matches is applied; operands are never sorted into a canonical order.
#include <cmath>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "expr/modifier.h"
#include "expr/simplifier_helpers.h"
#include "expr/tree.h"

using namespace simplifier_helpers;

namespace {

// Whether the evaluator gives n / d as the plain quotient, without its
// substitute value and notice (0 / 0, or a quotient beyond 1e300 times the
// numerator): only then is it folded.
bool regular_quotient(double n, double d) {
  // Written as a product, the test neither divides by zero nor overflows. With n = 1 and d =
  // 1e-301 it compares 1e-300 < 1e-301 and refuses; with n = 2 and d = 0 it compares 2e-300 < 0
  // and refuses as well.
  if (n == 0) return d != 0;
  return std::fabs(n) * 1e-300 < std::fabs(d);
}

// True for nodes that carry explicit components. The zero forms complex0 and nullvector do not
// count, so callers handle those separately.
bool is_value_node(const Tree* t) {
  return t != nullptr &&
         (t->op == TreeOp::complexval || t->op == TreeOp::vector || t->op == TreeOp::tensor);
}

// Reads the class stored on the node itself, so t must not be null. Sums and differences use it to
// keep factoring away from products that the product rules would distribute again.
bool is_lamdex(const Tree* t) {
  return t->rhsclass == RHSClass::Lamdex;
}

// The node with leaf k taken out; the node itself deleted, its other
// leaves freed.
Tree* take_leaf(Tree* node, int k) {
  return node->keep_leaf(k);
}

// Removes the negation node neg and returns its operand.
Tree* strip_negation(Tree* neg) {
  Tree* y = neg->left;
  // The link is cleared before the node is deleted, so the operand handed back to the caller is no
  // longer reachable from the deleted node.
  neg->left = nullptr;
  Tree::delete_node(neg);
  return y;
}

// The node becomes -(operand): its other leaves are freed, operand kept.
Tree* become_negation_of(Tree* node, int k) {
  Tree* kept = node->leaf(k);
  // The kept leaf must be detached before free_leaves, which would otherwise free it with the
  // others. Products use this for x * -1 with k = 1, differences for 0 - x with k = 2.
  node->set_leaf(k, nullptr);
  node->free_leaves();
  node->set_op(TreeOp::negateop);
  node->left = kept;
  node->right = nullptr;
  node->extra = nullptr;
  return node;
}

// The realval factor of a product: its second factor, or else its first;
// null when neither is one.
Tree* constant_factor(Tree* product) {
  // The result points into the product and is not a copy: callers change its val in place, so
  // 2*(x*3) becomes x*6 without a new node.
  if (product->op != TreeOp::mulop) return nullptr;
  if (is_op(product->right, TreeOp::realval)) return product->right;
  if (is_op(product->left, TreeOp::realval)) return product->left;
  return nullptr;
}

// Componentwise combination of two explicit vectors or complex values
// (a is reused, b freed).
Tree* componentwise(Tree* node, int op) {
  // The loop runs to the leaf count of a, so the caller must have made sure that b has as many.
  // For tensors the leaves are rows, and the new parts are sums or differences of whole vectors
  // that the vector rules can combine in turn.
  Tree* a = node->left;
  Tree* b = node->right;
  for (int k = 1; k <= a->nleaf; ++k) {
    Tree* part = make_binary(op, a->leaf(k), b->leaf(k));
    part->where = node->where;
    a->set_leaf(k, part);
    // The component now belongs to the new part; it is taken out of b so that Free_Tree(b) does
    // not free it too.
    b->set_leaf(k, nullptr);
  }
  node->left = node->right = nullptr;
  Free_Tree(b);
  Tree::delete_node(node);
  return a;
}

// x/d op y/d -> (x op y)/d for a denominator that is not a coordinate; the
// same for the common second factor of two products, x*c op y*c -> (x op y)*c.
Tree* factor_quotients(Tree* node, int op, bool& done) {
  // Both operands must have the same operator with two leaves; the caller checks that. When done
  // stays false the node comes back untouched, otherwise the returned tree replaces it.
  done = false;
  Tree* a = node->left;
  Tree* b = node->right;
  // Coordinates are left out because the product and quotient rules spread a coordinate factor or
  // denominator over a sum. Factoring it out here would undo that step, and the two rules would
  // keep reversing each other.
  if (!is_op(a->right, TreeOp::coordop) && equal_trees(a->right, b->right)) {
    Tree* inner = make_binary(op, a->left, b->left);
    // The node a is reused as the result and keeps its own right leaf as the common one, while the
    // equal copy is freed with b. The order a, b is kept in the inner node, so u/k - v/k gives (u
    // - v)/k.
    a->left = inner;
    b->left = nullptr;
    Free_Tree(b);
    node->left = node->right = nullptr;
    Tree::delete_node(node);
    done = true;
    return a;
  }
  return node;
}

// Operators whose value is a vector or a tensor while unexpanded.
bool vector_valued_operator(const Tree* t) {
  return t->op == TreeOp::grad || t->op == TreeOp::vcurl || t->op == TreeOp::unormop ||
         t->op == TreeOp::vmul;
}

// The factoring of sums and differences of products (op is addop or subop):
// x*X op y*Z -> x*(X op Z) next to a coordinate, x*c op y*c -> (x op y)*c.
Tree* factor_products(Tree* node, int op, bool& done) {
  done = false;
  Tree* a = node->left;
  Tree* b = node->right;
  // Here the common factor is the first one and is not a coordinate, so the rule that distributes
  // coordinates over sums does not expand the result x*(X op Z) again.
  if (is_op(a->right, TreeOp::coordop) && !is_op(a->left, TreeOp::coordop)) {
    if (equal_trees(a->left, b->left)) {
      // x*X op x*Z -> x*(X op Z)
      Tree* inner = make_binary(op, a->right, b->right);
      a->right = inner;
      b->right = nullptr;
      Free_Tree(b);
      node->left = node->right = nullptr;
      Tree::delete_node(node);
      done = true;
      return a;
    }
    // The common second factor need not be tried, since it would be a coordinate and
    // factor_quotients refuses those.
    return node;
  }
  return factor_quotients(node, op, done);
}

// The rowwise combination of two tensors of the same row count.
Tree* tensor_rows(Tree* node, int op) {
  Tree* a = node->left;
  Tree* b = node->right;
  // componentwise trusts the row count of the left tensor, so a mismatch has to be caught before
  // the call.
  if (a->nleaf != b->nleaf)
    Parse_Error_at_tree(node, "Incompatible tensor dimensions", nullptr, nullptr);
  return componentwise(node, op);
}

}  // namespace

bool Modifier::domulmul() const {
  // Without a problem the factoring of products is on, whereas dodivdiv is off in that case; the
  // two defaults differ.
  return problem == nullptr || problem->domulmul != 0;
}

bool Modifier::dodivdiv() const {
  return problem != nullptr && problem->dodivdiv != 0;
}

int Modifier::dimension() const {
  return problem != nullptr ? problem->dimensions : 0;
}

// ---- negation ----

Tree* Modifier::negations(Tree* node, uint8_t& changed) {
  KX_TRACE_THREAD("Simplifier::negations", thread);
  Tree* x = node->left;
  // The rule is chosen by the operand's operator alone. Where the sign can be absorbed, the
  // operand itself is changed and returned in place of the negation node.
  switch (x->op) {
    case TreeOp::realzero:
      node->make_constant(0);
      changed = 1;
      return node;
    case TreeOp::realval:
      // The constant is changed in place, then lifted out of the negation node.
      x->val = -x->val;
      changed = 1;
      return take_leaf(node, 1);
    case TreeOp::negateop:
      changed = 1;
      return strip_negation(take_leaf(node, 1));
    case TreeOp::subop: {
      // -(x - y) becomes y - x by swapping the leaves, so no negation remains.
      Tree* t = x->left;
      x->left = x->right;
      x->right = t;
      changed = 1;
      return take_leaf(node, 1);
    }
    case TreeOp::mulop: {
      // A product absorbs the sign only if a factor can do so without leaving a negation: -(a*(x -
      // y)) gives a*(y - x). The second factor is tried first, and only one factor is changed, as
      // changing both would cancel the sign.
      for (int k : {2, 1}) {
        Tree* f = x->leaf(k);
        if (f->op == TreeOp::subop || f->op == TreeOp::negateop) {
          uint8_t inner = 0;
          // The recursive call is sure to match, because f is a difference or a negation. Its own
          // change flag is therefore not consulted.
          x->set_leaf(k, negations(new_unop(f, TreeOp::negateop), inner));
          changed = 1;
          return take_leaf(node, 1);
        }
      }
      return node;
    }
    case TreeOp::complex0:
    case TreeOp::nullvector:
      changed = 1;
      // A zero complex value or zero vector is its own negation, so only the sign is dropped.
      return take_leaf(node, 1);
    case TreeOp::complexval:
    case TreeOp::vector:
    case TreeOp::tensor:
      // The sign moves into the components and leaves the outer node a plain value. For a tensor
      // the leaves are rows, so a later step can push the sign further into them.
      for (int k = 1; k <= x->nleaf; ++k) x->set_leaf(k, new_unop(x->leaf(k), TreeOp::negateop));
      changed = 1;
      return take_leaf(node, 1);
    default:
      return node;
  }
}

// Serves products and quotients alike, since the node keeps its own operator: (-x)/(-y) gives x/y
// and (-x)/y gives -(x/y).
Tree* Modifier::mult_signs(Tree* node, uint8_t& changed) {
  KX_TRACE_THREAD("Simplifier::mult_signs", thread);
  bool left_neg = is_op(node->left, TreeOp::negateop);
  bool right_neg = is_op(node->right, TreeOp::negateop);
  if (left_neg && right_neg) {
    node->left = strip_negation(node->left);
    node->right = strip_negation(node->right);
    changed = 1;
    return node;
  }
  if (left_neg) {
    node->left = strip_negation(node->left);
    changed = 1;
    // The new negation becomes the root above the old node, so callers must return this result and
    // no longer treat node as the top of the tree.
    return new_unop(node, TreeOp::negateop);
  }
  if (right_neg) {
    node->right = strip_negation(node->right);
    changed = 1;
    return new_unop(node, TreeOp::negateop);
  }
  return node;
}

// ---- products ----

Tree* Modifier::products(Tree* node, uint8_t& changed) {
  KX_TRACE_THREAD("Simplifier::products", thread);
  uint8_t moved = 0;
  Tree* r = mult_signs(node, moved);
  if (moved) {
    changed = 1;
    return r;
  }
  Tree* a = node->left;
  Tree* b = node->right;
  for (const Tree* f : {a, b})
    if (f->op == TreeOp::param || f->op == TreeOp::stageparam || f->op == TreeOp::fargop)
      return node;
  // A product of this class is expanded over sums before the other rules see it. Sums and
  // differences refuse to factor such products, which keeps the expansion from being reversed.
  if (is_lamdex(node)) {
    if (is_sum_or_difference(a)) {
      changed = 1;
      return node->distribute_right();
    }
    if (is_sum_or_difference(b)) {
      changed = 1;
      return node->distribute_left();
    }
  }
  if (a->op == TreeOp::realzero || b->op == TreeOp::realzero) {
    node->make_constant(0);
    changed = 1;
    return node;
  }
  if (a->op == TreeOp::nullvector) {
    changed = 1;
    return take_leaf(node, 1);
  }
  if (b->op == TreeOp::nullvector) {
    changed = 1;
    return take_leaf(node, 2);
  }
  if (a->op == TreeOp::realval) {
    double c = a->val;
    // Two constants fold before the tests for 1 and -1, so those only ever deal with a
    // non-constant partner.
    if (b->op == TreeOp::realval) {
      node->make_constant(c * b->val);
      changed = 1;
      return node;
    }
    if (c == 1) {
      changed = 1;
      return take_leaf(node, 2);
    }
    if (c == -1) {
      changed = 1;
      return become_negation_of(node, 2);
    }
    // Merges the constant into one already inside the other product instead of nesting a second:
    // 2*(x*3) becomes x*6.
    if (Tree* f = constant_factor(b)) {
      f->val *= c;
      changed = 1;
      return take_leaf(node, 2);
    }
    // A constant is spread over explicit components only; in front of other operands it stays as a
    // factor.
    if (is_value_node(b)) {
      changed = 1;
      return node->distribute_left();
    }
  } else if (b->op == TreeOp::realval) {
    double d = b->val;
    if (d == 1) {
      changed = 1;
      return take_leaf(node, 1);
    }
    if (d == -1) {
      changed = 1;
      return become_negation_of(node, 1);
    }
    if (Tree* f = constant_factor(a)) {
      f->val *= d;
      changed = 1;
      return take_leaf(node, 1);
    }
    if (is_value_node(a)) {
      changed = 1;
      return node->distribute_right();
    }
  }
  // 8 and 9: a factor against a quotient's denominator.
  for (int side : {2, 1}) {
    Tree* q = node->leaf(side);
    Tree* other = node->leaf(3 - side);
    if (q->op != TreeOp::divop) continue;
    Tree* y = q->right;
    changed = 1;
    if (equal_trees(other, y)) {
      // a*(x/a) -> x
      Tree* x = q->left;
      // The numerator is detached first; freeing node then removes the quotient, its denominator
      // and the cancelled factor together.
      q->left = nullptr;
      Free_Tree(node);
      return x;
    }
    // One power of the factor cancels: a*(x/sqr(a)) gives x/a, and a*(x/a^3) gives x/a^2.
    if ((y->op == TreeOp::square || (y->op == TreeOp::intpower)) && equal_trees(y->left, other)) {
      if (y->op == TreeOp::square) {
        q->right = y->keep_leaf(1);
      } else {
        y->index -= 1;
      }
      // The quotient is taken out of the product before the product is freed, which leaves only
      // the cancelled factor to go with it.
      node->set_leaf(side, nullptr);
      Free_Tree(node);
      return q;
    }
    // a*(x/y) -> (a*x)/y; (x/y)*b -> (x*b)/y
    if (side == 2) {
      node->right = q->left;
    } else {
      node->left = q->left;
    }
    // The two nodes change places: the product now holds the numerator, and the quotient that was
    // its operand becomes the root.
    q->left = node;
    return q;
  }
  // 10: integer powers with negative exponents become quotients.
  if (a->op == TreeOp::intpower) {
    // The power must end up as the denominator, so the operands are swapped: a^-2 * b becomes b /
    // a^2. A negative power on the right is already in place and needs only the new operator.
    if (a->index < 0) {
      a->index = -a->index;
      node->set_op(TreeOp::divop);
      node->left = b;
      node->right = a;
      changed = 1;
      return node;
    }
    if (b->op == TreeOp::intpower) {
      if (b->index < 0) {
        b->index = -b->index;
        node->set_op(TreeOp::divop);
        changed = 1;
        return node;
      }
      // Equal powers become a square, x^3 * x^3 giving sqr(x^3); the exponents are not added.
      if (equal_trees(a, b)) {
        Free_Tree(node->right);
        node->right = nullptr;
        node->set_op(TreeOp::square);
        changed = 1;
      }
      return node;
    }
  } else if (b->op == TreeOp::intpower && b->index < 0) {
    b->index = -b->index;
    node->set_op(TreeOp::divop);
    changed = 1;
    return node;
  }
  // 11: coordinates distribute over sums.
  if (a->op == TreeOp::coordop && is_sum_or_difference(b)) {
    changed = 1;
    return node->distribute_left();
  }
  if (b->op == TreeOp::coordop && is_sum_or_difference(a)) {
    changed = 1;
    return node->distribute_right();
  }
  // 12, 13: a constant factor of a nested product moves to the front.
  if (a->op == TreeOp::mulop &&
      (is_op(a->left, TreeOp::realval) || is_op(a->right, TreeOp::realval))) {
    Tree* c;
    Tree* x;
    if (is_op(a->left, TreeOp::realval)) {
      c = a->left;
      x = a->right;
    } else {
      c = a->right;
      x = a->left;
    }
    // The inner product node is reused: (2*x)*y becomes 2*(x*y). Moving the constant outward lets
    // it meet and merge with constants further up. Here b is not itself a constant, since that
    // case has been merged above.
    a->left = x;
    a->right = b;
    node->left = c;
    node->right = a;
    changed = 1;
    return node;
  }
  if (b->op == TreeOp::mulop &&
      (is_op(b->left, TreeOp::realval) || is_op(b->right, TreeOp::realval))) {
    Tree* c;
    if (is_op(b->left, TreeOp::realval)) {
      // a*(c*y) -> c*(a*y)
      c = b->left;
      b->left = a;
    } else {
      // a*(y*c) -> c*(y*a)
      c = b->right;
      b->right = a;
    }
    node->left = c;
    node->right = b;
    changed = 1;
    return node;
  }
  // 14-16: vectors and tensors. A vector-valued operator not yet expanded
  // (grad(u) before the vector operators are expanded) is no scalar factor:
  // distributing over it would nest vectors, so the product waits for the
  // expansion and then becomes the outer product.
  if ((a->op == TreeOp::vector && vector_valued_operator(b)) ||
      (b->op == TreeOp::vector && vector_valued_operator(a)))
    return node;
  if (a->op == TreeOp::vector) {
    // Two vectors give the outer product, not a scalar: two components times three give a tensor
    // with two rows of three products.
    if (b->op == TreeOp::vector) {
      Tree* t = new Tree(TreeOp::tensor, node->where);
      t->nleaf = a->nleaf;
      for (int i = 1; i <= a->nleaf; ++i) {
        Tree* row = new Tree(TreeOp::vector, node->where);
        row->nleaf = b->nleaf;
        for (int j = 1; j <= b->nleaf; ++j)
          row->set_leaf(j,
                        make_binary(TreeOp::mulop, copy_tree(a->leaf(i)), copy_tree(b->leaf(j))));
        t->set_leaf(i, row);
      }
      // The components were copied because they occur in several products, so the two original
      // vectors can be freed here.
      Free_Tree(node);
      changed = 1;
      return t;
    }
    changed = 1;
    return node->distribute_right();
  }
  if (a->op == TreeOp::tensor) {
    changed = 1;
    return node->distribute_right();
  }
  if (b->op == TreeOp::vector || b->op == TreeOp::tensor) {
    changed = 1;
    return node->distribute_left();
  }
  // 17: x*x -> sqr(x).
  if (equal_trees(a, b)) {
    Free_Tree(node->right);
    node->right = nullptr;
    node->set_op(TreeOp::square);
    changed = 1;
    return node;
  }
  // 18, 19: complex values.
  if (b->op == TreeOp::complexval) {
    // The complex value is put on the left, where distribute_right can spread a scalar over its
    // components. The locals a and b still name the original operands, so p and q below belong to
    // the original left one.
    node->left = b;
    node->right = a;
    changed = 1;
    if (a->op == TreeOp::complexval) {
      Tree* p = a->left;
      Tree* q = a->right;
      Tree* r = b->left;
      Tree* s = b->right;
      // Components are copied because two products need them. For (1, 2)*(3, 4) the real part is
      // 3*1 - 4*2 = -5 and the imaginary part is 1*4 + 3*2 = 10.
      Tree* re = make_binary(TreeOp::subop, make_binary(TreeOp::mulop, copy_tree(r), copy_tree(p)),
                             make_binary(TreeOp::mulop, copy_tree(s), copy_tree(q)));
      Tree* im = make_binary(TreeOp::addop, make_binary(TreeOp::mulop, copy_tree(p), copy_tree(s)),
                             make_binary(TreeOp::mulop, copy_tree(r), copy_tree(q)));
      Tree* result = make_binary(TreeOp::complexval, re, im);
      result->where = node->where;
      Free_Tree(node);
      return result;
    }
    if (classify_value(a, 0) == ValClass::Scalar) return node->distribute_right();
    return node;
  }
  if (a->op == TreeOp::complexval && classify_value(b, 0) == ValClass::Scalar) {
    changed = 1;
    return node->distribute_right();
  }
  return node;
}

// ---- quotients ----

bool Modifier::left_cancel(Tree* node, const Tree* d) {
  // Removes one factor equal to d from the product in the left slot of node. The product node
  // gives way to its surviving factor; a nested product is searched by recursion, with product as
  // the new parent. For ((x*d)*y)/d the inner x*d shrinks to x, leaving x*y. The tree d is only
  // compared and stays with the caller.
  KX_TRACE_THREAD("Simplifier::left_cancel", thread);
  Tree* product = node->left;
  if (product == nullptr || product->op != TreeOp::mulop) return false;
  if (equal_trees(product->left, d)) {
    node->left = product->keep_leaf(2);
    return true;
  }
  if (equal_trees(product->right, d)) {
    node->left = product->keep_leaf(1);
    return true;
  }
  if (is_op(product->left, TreeOp::mulop)) return left_cancel(product, d);
  if (is_op(product->right, TreeOp::mulop)) return right_cancel(product, d);
  return false;
}

// The counterpart for the right slot; the two call each other according to the side on which the
// nested product hangs.
bool Modifier::right_cancel(Tree* node, const Tree* d) {
  KX_TRACE_THREAD("Simplifier::right_cancel", thread);
  Tree* product = node->right;
  if (product == nullptr || product->op != TreeOp::mulop) return false;
  if (equal_trees(product->left, d)) {
    node->right = product->keep_leaf(2);
    return true;
  }
  if (equal_trees(product->right, d)) {
    node->right = product->keep_leaf(1);
    return true;
  }
  if (is_op(product->left, TreeOp::mulop)) return left_cancel(product, d);
  if (is_op(product->right, TreeOp::mulop)) return right_cancel(product, d);
  return false;
}

Tree* Modifier::quotients(Tree* node, uint8_t& changed) {
  KX_TRACE_THREAD("Simplifier::quotients", thread);
  uint8_t moved = 0;
  Tree* r = mult_signs(node, moved);
  if (moved) {
    changed = 1;
    return r;
  }
  Tree* n = node->left;
  Tree* d = node->right;
  if (d->op == TreeOp::complexval) {
    // n / (x, y) -> n * (x, -y) / (sqr(x) + sqr(y))
    Tree* x = d->left;
    Tree* y = d->right;
    Tree* conj =
        make_binary(TreeOp::complexval, copy_tree(x), new_unop(copy_tree(y), TreeOp::negateop));
    // The numerator gets the conjugate built from copies, while the original x and y move into the
    // squares. For 1/(3, 4) this gives 1*(3, -4)/(9 + 16), so the new denominator is no longer an
    // explicit complex value.
    node->left = make_binary(TreeOp::mulop, n, conj);
    d->left = d->right = nullptr;
    Tree::delete_node(d);
    node->right =
        make_binary(TreeOp::addop, new_unop(x, TreeOp::square), new_unop(y, TreeOp::square));
    changed = 1;
    return node;
  }
  if (n->op == TreeOp::realzero) {
    node->make_constant(0);
    changed = 1;
    return node;
  }
  if (n->op == TreeOp::realval) {
    double N = n->val;
    if (d->op == TreeOp::realval) {
      // A quotient the evaluator would cap (with its notice) stays for it.
      if (!regular_quotient(N, d->val)) return node;
      // A zero numerator is written as plain 0.0, because 0 divided by a negative number would
      // give a negative zero.
      node->make_constant(N == 0 ? 0.0 : N / d->val);
      changed = 1;
      return node;
    }
    if (d->op == TreeOp::mulop &&
        ((is_op(d->left, TreeOp::realval) && regular_quotient(N, d->left->val)) ||
         (is_op(d->right, TreeOp::realval) && regular_quotient(N, d->right->val)))) {
      // Picks the constant factor that can be divided by, the left one if both qualify. The other
      // factor, leaf 3 - k, stays as denominator: 6/(2*x) becomes 3/x.
      int k = is_op(d->left, TreeOp::realval) && regular_quotient(N, d->left->val) ? 1 : 2;
      n->val = N / d->leaf(k)->val;
      node->right = d->keep_leaf(3 - k);
      changed = 1;
      return node;
    }
    if (d->op == TreeOp::divop && is_op(d->left, TreeOp::realval) &&
        regular_quotient(N, d->left->val)) {
      // N / (c/x) -> (N/c) * x
      n->val = N / d->left->val;
      node->right = d->keep_leaf(2);
      node->set_op(TreeOp::mulop);
      changed = 1;
      return node;
    }
    if (d->op == TreeOp::divop && is_op(d->right, TreeOp::realval)) {
      // N / (x/c) -> (N*c) / x
      n->val = N * d->right->val;
      node->right = d->keep_leaf(1);
      changed = 1;
      return node;
    }
    return node;
  }
  if (n->op == TreeOp::mulop) {
    // On success node->left already holds the product without the cancelled factor, so lifting
    // that leaf out drops the quotient and its denominator.
    if (left_cancel(node, d)) {
      changed = 1;
      return take_leaf(node, 1);
    }
    return node;
  }
  if (n->op == TreeOp::complexval) {
    if (classify_value(d, 0) == ValClass::Scalar) {
      changed = 1;
      return node->distribute_right();
    }
    return node;
  }
  if (n->op == TreeOp::vector || n->op == TreeOp::tensor) {
    changed = 1;
    return node->distribute_right();
  }
  if (n->op == TreeOp::complex0 || n->op == TreeOp::nullvector) {
    changed = 1;
    return take_leaf(node, 1);
  }
  // Constant numerators have returned above, so a constant over zero is left to the evaluator,
  // while a numerator such as a plain variable over zero is reported here.
  if (d->op == TreeOp::realzero) Parse_Error_at_tree(node, "DIVIDE BY ZERO!", nullptr, nullptr);
  if (d->op == TreeOp::realval) {
    double D = d->val;
    if (D == 1) {
      changed = 1;
      return take_leaf(node, 1);
    }
    if (D == 0) Parse_Error_at_tree(node, "DIVIDE BY ZERO!", nullptr, nullptr);
    // The quotient becomes a product with the reciprocal, x/4 giving x*0.25, so that the product
    // rules can merge the constant with others.
    d->val = 1 / D;
    node->set_op(TreeOp::mulop);
    changed = 1;
    return node;
  }
  if (d->op == TreeOp::coordop) {
    // (x + y)/X splits into x/X + y/X. The sum rules do not join these again, as factor_quotients
    // skips coordinate denominators.
    if (is_sum_or_difference(n)) {
      changed = 1;
      return node->distribute_right();
    }
    return node;
  }
  // Besides structural equality this accepts a subref whose left leaf is the very same node as the
  // numerator, which is a comparison of pointers.
  if ((n->op == d->op && equal_trees(n, d)) || (d->op == TreeOp::subref && d->left == n)) {
    node->make_constant(1);
    changed = 1;
    return node;
  }
  return node;
}

// ---- sums ----

Tree* Modifier::sums(Tree* node, uint8_t& changed) {
  KX_TRACE_THREAD("Simplifier::sums", thread);
  Tree* a = node->left;
  Tree* b = node->right;
  // A sum may arrive with one operand missing; it then equals the other one.
  if (a == nullptr || b == nullptr) {
    changed = 1;
    return take_leaf(node, a == nullptr ? 2 : 1);
  }
  // With both operands negated this rule comes first: (-x) + (-y) gives (-y) - x, which the
  // difference rules then turn into -(y + x).
  if (a->op == TreeOp::negateop) {
    // (-x) + b -> b - x
    node->left = b;
    node->right = strip_negation(a);
    node->set_op(TreeOp::subop);
    changed = 1;
    return node;
  }
  if (b->op == TreeOp::negateop) {
    node->right = strip_negation(b);
    node->set_op(TreeOp::subop);
    changed = 1;
    return node;
  }
  if (a->op == TreeOp::realval && b->op == TreeOp::realval) {
    node->make_constant(a->val + b->val);
    changed = 1;
    return node;
  }
  if (a->op == TreeOp::realzero) {
    changed = 1;
    return take_leaf(node, 2);
  }
  if (b->op == TreeOp::realzero) {
    changed = 1;
    return take_leaf(node, 1);
  }
  if (a->op == TreeOp::mulop && b->op == TreeOp::mulop) {
    // Factoring is held back when either product is of the Lamdex class, because the product rules
    // would distribute the result over its sum again.
    if (domulmul() && !is_lamdex(a) && !is_lamdex(b)) {
      bool done;
      Tree* r = factor_products(node, TreeOp::addop, done);
      if (done) changed = 1;
      return r;
    }
    return node;
  }
  if (a->op == TreeOp::divop && b->op == TreeOp::divop) {
    if (dodivdiv()) {
      bool done;
      Tree* r = factor_quotients(node, TreeOp::addop, done);
      if (done) changed = 1;
      return r;
    }
    return node;
  }
  if (a->op == TreeOp::complexval) return complex_with_right(node, TreeOp::addop, changed);
  if (b->op == TreeOp::complexval) {
    uint8_t inner = 0;
    // The left side is simplified before it is classified, and a is read again afterwards because
    // the slot may then hold a different node.
    simplify_slot(node->left, inner);
    a = node->left;
    if (a->op == TreeOp::complex0) {
      changed = 1;
      return take_leaf(node, 2);
    }
    if (classify_value(a, 0) == ValClass::Scalar) {
      // A scalar joins the real part only: 2 + (3, 4) becomes (2 + 3, 4).
      b->left = make_binary(TreeOp::addop, a, b->left);
      node->left = node->right = nullptr;
      Tree::delete_node(node);
      changed = 1;
      return b;
    }
    return node;
  }
  if (a->op == TreeOp::vector && b->op == TreeOp::vector) {
    if (a->nleaf != b->nleaf)
      Parse_Error_at_tree(node, "Incompatible vector dimensions", nullptr, nullptr);
    changed = 1;
    return componentwise(node, TreeOp::addop);
  }
  if (a->op == TreeOp::nullvector && (b->op == TreeOp::nullvector || b->op == TreeOp::vector)) {
    changed = 1;
    return take_leaf(node, 2);
  }
  if (b->op == TreeOp::nullvector && a->op == TreeOp::vector) {
    changed = 1;
    return take_leaf(node, 1);
  }
  if (a->op == TreeOp::tensor) {
    if (b->op != TreeOp::tensor) {
      // The right operand is given a chance to become a tensor first; if it does not, the sum is
      // left as it stands.
      in_slot(node->right, [this](Tree* t) { return tensorize(t); });
      b = node->right;
    }
    if (b->op != TreeOp::tensor) return node;
    changed = 1;
    return tensor_rows(node, TreeOp::addop);
  }
  return node;
}

// A complex value (x1, y1) op b, op addop or subop: b simplified first; a
// complex b combines componentwise, a scalar one joins the real part,
// (x1, y1) op b -> (x1 op b, y1).
Tree* Modifier::complex_with_right(Tree* node, int op, uint8_t& changed) {
  Tree* a = node->left;
  uint8_t inner = 0;
  simplify_slot(node->right, inner);
  Tree* b = node->right;
  // Adding or subtracting a complex zero leaves the left value, so this holds for both values of
  // op.
  if (b->op == TreeOp::complex0) {
    changed = 1;
    return take_leaf(node, 1);
  }
  if (b->op == TreeOp::complexval) {
    changed = 1;
    return componentwise(node, op);
  }
  if (classify_value(b, 0) == ValClass::Scalar) {
    a->left = make_binary(op, a->left, b);
    node->left = node->right = nullptr;
    Tree::delete_node(node);
    changed = 1;
    return a;
  }
  return node;
}

// ---- differences ----

Tree* Modifier::differences(Tree* node, uint8_t& changed) {
  KX_TRACE_THREAD("Simplifier::differences", thread);
  Tree* a = node->left;
  Tree* b = node->right;
  // A missing left operand counts as zero, so the difference is the negation of the right one.
  if (a == nullptr) {
    changed = 1;
    return become_negation_of(node, 2);
  }
  if (b == nullptr) {
    changed = 1;
    return take_leaf(node, 1);
  }
  // A constant on the left gets only these three rules here and otherwise goes on to the mixed
  // rules below. Its pairing with an equal operator is fully covered by the folding.
  if (a->op == TreeOp::realval) {
    if (b->op == TreeOp::realval) {
      node->make_constant(a->val - b->val);
      changed = 1;
      return node;
    }
    if (b->op == TreeOp::realzero) {
      changed = 1;
      return take_leaf(node, 1);
    }
    if (b->op == TreeOp::negateop) {
      node->right = strip_negation(b);
      node->set_op(TreeOp::addop);
      changed = 1;
      return node;
    }
  } else {
    if (a->op == TreeOp::realzero) {
      changed = 1;
      return become_negation_of(node, 2);
    }
    if (b->op == TreeOp::realzero) {
      changed = 1;
      return take_leaf(node, 1);
    }
    // Both signs must be tested together before the single ones; otherwise the next rule would
    // take the left sign out and leave a negation around the whole.
    if (a->op == TreeOp::negateop && b->op == TreeOp::negateop) {
      // (-x) - (-y) -> y - x
      node->left = strip_negation(b);
      node->right = strip_negation(a);
      changed = 1;
      return node;
    }
    if (a->op == TreeOp::negateop) {
      // (-x) - b -> -(x + b)
      node->left = strip_negation(a);
      node->set_op(TreeOp::addop);
      changed = 1;
      return new_unop(node, TreeOp::negateop);
    }
    if (b->op == TreeOp::negateop) {
      node->right = strip_negation(b);
      node->set_op(TreeOp::addop);
      changed = 1;
      return node;
    }
    if (a->op == b->op) {
      if (a->op == TreeOp::mulop) {
        // Equal products are handled by factoring when it is enabled: u*v - u*v becomes (u - u)*v,
        // whose inner difference then folds to 0.
        if (domulmul() && !is_lamdex(a) && !is_lamdex(b)) {
          bool done;
          Tree* r = factor_products(node, TreeOp::subop, done);
          if (done) changed = 1;
          return r;
        }
        return node;
      }
      // With this switch off, two quotients go on to the equality test below, so identical ones
      // still cancel to 0.
      if (a->op == TreeOp::divop && dodivdiv()) {
        bool done;
        Tree* r = factor_quotients(node, TreeOp::subop, done);
        if (done) changed = 1;
        return r;
      }
      if (a->op == TreeOp::complexval) {
        changed = 1;
        return componentwise(node, TreeOp::subop);
      }
      if (a->op == TreeOp::vector) {
        if (a->nleaf != b->nleaf)
          Parse_Error_at_tree(node, "Incompatible vector dimensions", nullptr, nullptr);
        changed = 1;
        return componentwise(node, TreeOp::subop);
      }
      if (equal_trees(a, b)) {
        node->make_constant(0);
        changed = 1;
        return node;
      }
      if (a->op == TreeOp::tensor) {
        changed = 1;
        return tensor_rows(node, TreeOp::subop);
      }
      return node;
    }
  }
  // 9: different operators (or a constant left operand with the rules
  // 9b, 9c, 9e and 9f).
  bool constant_left = a->op == TreeOp::realval;
  if (!constant_left && a->op == TreeOp::subop) {
    if (equal_trees(a->left, b)) {
      // (b - y) - b -> 0 - y
      Free_Tree(a->left);
      // The cancelled term is replaced by a zero so that the inner difference remains well formed;
      // 0 - y is then reduced to -y by the rule for a zero left operand.
      a->left = new Tree(TreeOp::realzero);
      changed = 1;
      return take_leaf(node, 1);
    }
    return node;
  }
  // a - (a - y) is y, and a constant left operand qualifies too: 3 - (3 - y) gives y. The result
  // is detached before the rest is freed.
  if (b->op == TreeOp::subop && equal_trees(b->left, a)) {
    changed = 1;
    Tree* y = b->right;
    b->right = nullptr;
    Free_Tree(node);
    return y;
  }
  if (b->op == TreeOp::subref && b->left == a) {
    node->make_constant(0);
    changed = 1;
    return node;
  }
  if (!constant_left && a->op == TreeOp::complexval)
    return complex_with_right(node, TreeOp::subop, changed);
  if (b->op == TreeOp::complexval) {
    uint8_t inner = 0;
    simplify_slot(node->left, inner);
    a = node->left;
    if (a->op == TreeOp::complex0) {
      // Zero minus a complex value negates both parts, and the right operand is reused for the
      // result.
      b->left = new_unop(b->left, TreeOp::negateop);
      b->right = new_unop(b->right, TreeOp::negateop);
      changed = 1;
      return take_leaf(node, 2);
    }
    if (classify_value(a, 0) == ValClass::Scalar) {
      // The scalar enters the real part and the imaginary part changes sign: 5 - (2, 3) becomes (5
      // - 2, -3).
      b->left = make_binary(TreeOp::subop, a, b->left);
      b->right = new_unop(b->right, TreeOp::negateop);
      node->left = node->right = nullptr;
      Tree::delete_node(node);
      changed = 1;
      return b;
    }
    return node;
  }
  if (a->op == TreeOp::vector && b->op == TreeOp::nullvector) {
    changed = 1;
    return take_leaf(node, 1);
  }
  if (a->op == TreeOp::nullvector && b->op == TreeOp::vector) {
    // A zero vector minus b is b with its components negated in place, so b itself can be
    // returned.
    for (int k = 1; k <= b->nleaf; ++k) b->set_leaf(k, new_unop(b->leaf(k), TreeOp::negateop));
    changed = 1;
    return take_leaf(node, 2);
  }
  return node;
}
