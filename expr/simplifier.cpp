// The simplifier's rule engine: the driver loop, the rules by operator and
// constant folding. The arithmetic rules are in simplifier_arith.cpp.
#include <cmath>
#include <cstdio>

#include "base/numeric_utils.h"
#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "expr/modifier.h"
#include "numerics/special_functions.h"
#include "expr/simplifier_helpers.h"
#include "expr/tree.h"

using namespace simplifier_helpers;

namespace {

// Restarts of one node before the engine gives up: only rules that undo
// each other get near it (each restart is one rewrite of the node).
constexpr int kMaxPasses = 4096;

// exp of this limit is about 1e300, the value funeval gives for larger arguments, so the cap joins
// the curve without a jump.
constexpr double kExpLimit = 690.7755279;
// The evaluator's bounds: below kTiny a logarithm takes a substitute value,
// and the hyperbolic reciprocals are 0 within kSingleTiny of zero.
constexpr double kTiny = 1e-300;
const double kSingleTiny = static_cast<double>(1e-37f);

// Whether the evaluator gives op at x its plain value, without a substitute,
// a notice or an error: only then does the simplifier fold it, so a script
// sees one value and one message whoever computes it.
bool regular_unary(int op, double x) {
  switch (op) {
    case TreeOp::sqrt:
      return x >= 0;
    case TreeOp::asinop:
    case TreeOp::acosop:
      // The margin above 1 admits rounding error: 1.000005 is folded, after funeval clamps it to
      // 1, while 1.1 is left alone.
      return std::fabs(x) <= 1.00001;
    case TreeOp::expop:
      return x <= kExpLimit;
    case TreeOp::logop:
    case TreeOp::log10op:
      return x > kTiny;
    case TreeOp::recipop:
      return x != 0;
    default:
      return true;
  }
}

// b^p as the evaluator takes it without a substitute or an error: a
// positive base, or an integer power that is not negative on a zero base,
// or a positive power of zero.
bool regular_power(double b, double p) {
  if (b > 0) return true;
  // So (-2)^3 and 0^0 pass and 0^-1 does not. A negative base with a fractional power, such as
  // (-2)^0.5, is refused by the last line.
  const bool integer = p == std::floor(p);
  if (integer) return !(p < 0 && b == 0);
  return b == 0 && p > 0;
}

// The same for the binary operator of node: a pulse's derivative form
// needs the evaluator's own trees.
bool regular_binary(const Tree* node) {
  return node->op != TreeOp::upulsef || node->dc1 == 0;
}

[[noreturn]] void cycling(const Tree* node) {
  char text[160];
  // snprintf cuts the text to the buffer. The function is declared not to return, so
  // Parse_Error_at_tree has to throw.
  std::snprintf(text, sizeof text,
                "Expression Simplifier has encountered\nrules that undo each other (%s)",
                node->trap_name());
  Parse_Error_at_tree(node, text, nullptr, nullptr);
}

bool even_function(int op) {
  return op == TreeOp::abs || op == TreeOp::cosop || op == TreeOp::coshop || op == TreeOp::sechop;
}

bool odd_function(int op) {
  switch (op) {
    case TreeOp::asinop:
    case TreeOp::atanop:
    case TreeOp::sinop:
    case TreeOp::tanop:
    case TreeOp::sinhop:
    case TreeOp::tanhop:
    case TreeOp::cothhop:
    case TreeOp::cschop:
    case TreeOp::erfop:
    case TreeOp::recipop:
    case TreeOp::signop:
      return true;
    default:
      return false;
  }
}

// With neither symmetry, these change only when their leaf is constant.
bool fold_only(int op) {
  return op == TreeOp::acosop || op == TreeOp::erfcop || op == TreeOp::expop ||
         op == TreeOp::log10op || op == TreeOp::logop || op == TreeOp::ustepf;
}

// f(-y) -> f(y): the negation under node is dropped.
void drop_inner_negation(Tree* node) {
  // The leaf must be a negation, which callers check. Its operand is moved up before the negation
  // is emptied and deleted, so it survives.
  Tree* neg = node->left;
  node->left = neg->left;
  neg->left = nullptr;
  Tree::delete_node(neg);
}

// f(-y) -> -(f(y)): the negation moves above node.
Tree* lift_negation(Tree* node) {
  // The returned negation is a new root over node, so callers must return it in place of node.
  drop_inner_negation(node);
  return new_unop(node, TreeOp::negateop);
}

// An operator linear in its leaf: zero when the leaf is (zero says so),
// f(-y) -> -(f(y)) over a negation.
Tree* linear_in_leaf(Tree* p, bool zero, uint8_t& local) {
  // The caller works out zero because what counts as zero differs: the integrals accept only
  // realzero, while vncomp and vtcomp also accept a null vector.
  if (zero) {
    p->make_constant(0);
    local = 1;
    return p;
  }
  if (p->left->op == TreeOp::negateop) {
    local = 1;
    return lift_negation(p);
  }
  return p;
}

// sqr(x) + sqr(y): the squared modulus of two parts (taken).
Tree* modulus_squared(Tree* x, Tree* y) {
  // x and y become part of the new tree. A caller that needs them again must copy them, which
  // still works afterwards while the new tree lives.
  return make_binary(TreeOp::addop, new_unop(x, TreeOp::square), new_unop(y, TreeOp::square));
}

}  // namespace

// ---- entry point and driver ----

Tree* Modifier::simplify(Tree* tree, uint8_t& flag) {
  try {
    // The rewrite works on the local pointer, so after a throw the caller's own pointer may name a
    // node that has been replaced. refused_tree_ carries the root as it stood at that moment.
    simplify_in_place(tree, flag);
  } catch (...) {
    refused_tree_ = tree;
    throw;
  }
  return tree;
}

void Modifier::simplify_in_place(Tree*& tree, uint8_t& flag) {
  KX_TRACE_THREAD("Simplifier::simplify", thread);
  if (tree == nullptr) return;
  // Two switches leave a tree untouched: one for the whole problem and one on the tree's root.
  // They are tested only at this entry, not for the nodes beneath.
  if (problem != nullptr && problem->dontsimplify) return;
  if (tree->bitflags & Tree::DONTSIMPLIFY) return;
  simplify_slot(tree, flag);
}

// The entry for rules that simplify a tree they have just built. It skips both switches, and p
// must not be null.
Tree* Modifier::simplifier(Tree* p, uint8_t& caller) {
  try {
    simplify_slot(p, caller);
  } catch (...) {
    refused_tree_ = p;
    throw;
  }
  return p;
}

void Modifier::simplify_slot(Tree*& p, uint8_t& caller) {
  KX_TRACE_THREAD("Simplifier::simplifier", thread);
  // Each turn simplifies the leaves, applies one rule to the node and starts again as long as
  // something changed. An intpower of index 2 over a settled variable becomes a square in the
  // first turn; the second finds nothing more to do and returns, with caller set to 1.
  for (int pass = 0;; ++pass) {
    if (pass >= kMaxPasses) cycling(p);
    uint8_t local = 0;
    for (int k = 1; k <= p->nleaf; ++k) {
      // The slot is taken by reference so that a leaf's new root is linked in at once, even if a
      // rule deeper down throws.
      Tree*& leaf = leaf_slot(p, k);
      // A null leaf stands for zero, as in an empty slot of a kkkord node. Filling it is not
      // counted as a change, and it spares the rules a null test on leaves up to nleaf.
      if (leaf == nullptr)
        leaf = new Tree(TreeOp::realzero);
      else
        simplify_slot(leaf, local);
    }
    // A rule clears this when its result needs no further turn and the caller need not hear of the
    // rewrite.
    bool report = true;
    Tree* result;
    // Cleared first, so that a value found after a throw was set by a pass that this very rule
    // ran.
    refused_tree_ = nullptr;
    try {
      result = simplify_rule(p, local, report);
    } catch (...) {
      // The rule rewrote its node before a pass it ran refused the result.
      if (refused_tree_ != nullptr) p = refused_tree_;
      refused_tree_ = nullptr;
      throw;
    }
    p = result;
    if (!report) {
      // A rewrite that is not reported, but the leaves may have changed.
      if (local) caller = 1;
      return;
    }
    if (!local) return;
    caller = 1;
  }
}

// ---- rules by operator ----

Tree* Modifier::simplify_rule(Tree* p, uint8_t& local, bool& report) {
  Tree* x = p->nleaf >= 1 ? p->left : nullptr;
  switch (p->op) {
    case TreeOp::realval:
      // A zero kept as realval is turned into the realzero form, because many rules recognise zero
      // by its operator and not by its value.
      if (p->val == 0) {
        p->make_constant(0);
        local = 1;
      }
      return p;
    case TreeOp::negateop:
      return negations(p, local);
    case TreeOp::intpower:
      return intpowers(p, local);
    case TreeOp::square:
      if (is_constant(x)) {
        double v = value_of(x);
        p->make_constant(v * v);
        local = 1;
        return p;
      }
      if (x->op == TreeOp::negateop) {
        drop_inner_negation(p);
        local = 1;
        return p;
      }
      if (x->op == TreeOp::vector) {
        p->set_op(TreeOp::vecleng2);
        local = 1;
        return p;
      }
      // sqr(sqrt(y)) is y: the first keep_leaf removes the square and the second the root.
      if (x->op == TreeOp::sqrt) {
        local = 1;
        return p->keep_leaf(1)->keep_leaf(1);
      }
      if (x->op == TreeOp::complexval) {
        Tree* u = x->left;
        Tree* v = x->right;
        // (u + iv)^2 has the parts u^2 - v^2 and 2uv, so 3 + 2i gives 5 and 12. The real part
        // takes u and v themselves and the imaginary part takes copies, as a node cannot hang in
        // two places. x is reused for the result.
        Tree* re =
            make_binary(TreeOp::subop, new_unop(u, TreeOp::square), new_unop(v, TreeOp::square));
        Tree* im = make_binary(TreeOp::mulop, new Tree(2.0),
                               make_binary(TreeOp::mulop, copy_tree(u), copy_tree(v)));
        x->left = re;
        x->right = im;
        local = 1;
        return p->keep_leaf(1);
      }
      return p;
    case TreeOp::sqrt:
      if (is_constant(x) && regular_unary(TreeOp::sqrt, value_of(x))) {
        p->make_constant(std::sqrt(value_of(x)));
        local = 1;
        return p;
      }
      if (x->op == TreeOp::vecleng2) {
        Tree* r = p->keep_leaf(1);
        r->set_op(TreeOp::vecleng);
        report = false;
        return r;
      }
      // sqrt(y^2) is the absolute value of y. No further turn is needed, since the square below
      // has already folded a constant y and dropped a negation.
      if (x->op == TreeOp::square) {
        Tree* r = p->keep_leaf(1);
        r->set_op(TreeOp::abs);
        report = false;
        return r;
      }
      return p;
    case TreeOp::transposop:
      if (x->op == TreeOp::tensor || x->op == TreeOp::realzero || x->op == TreeOp::nullvector ||
          classify_value(x, 0) == ValClass::Tensor)
        return t_select_transpose(p, local);
      return p;
    case TreeOp::mulmulop:
      if ((p->left->op == TreeOp::tensor || classify_value(p->left, 0) == ValClass::Tensor) &&
          (p->right->op == TreeOp::tensor || classify_value(p->right, 0) == ValClass::Tensor)) {
        p->set_op(TreeOp::vdot);
        local = 1;
        return v_products(p, local);
      }
      return p;
    case TreeOp::vdot:
    case TreeOp::vcross:
    case TreeOp::vmul:
      return v_products(p, local);
    case TreeOp::vxcomp:
    case TreeOp::vycomp:
    case TreeOp::vzcomp:
      return v_select(p, local);
    case TreeOp::txxcomp:
    case TreeOp::txycomp:
    case TreeOp::txzcomp:
    case TreeOp::tyxcomp:
    case TreeOp::tyycomp:
    case TreeOp::tyzcomp:
    case TreeOp::tzxcomp:
    case TreeOp::tzycomp:
    case TreeOp::tzzcomp:
      return t_select(p, local);
    case TreeOp::addop:
      return sums(p, local);
    case TreeOp::subop:
      return differences(p, local);
    case TreeOp::mulop:
      return products(p, local);
    case TreeOp::divop:
      return quotients(p, local);
    case TreeOp::modop:
    case TreeOp::atan2op:
    case TreeOp::minop:
    case TreeOp::maxop:
    case TreeOp::urampf:
    case TreeOp::upulsef:
      if (is_constant(p->left) && is_constant(p->right) &&
          regular_binary(p)) {
        double v = funeval2(p, value_of(p->left), value_of(p->right));
        p->make_constant(v);
        local = 1;
      }
      return p;
    case TreeOp::powerop:
      return powerfuns(p, local);
    case TreeOp::ltnop:
    case TreeOp::leqop:
    case TreeOp::equop:
    case TreeOp::neqop:
    case TreeOp::geqop:
    case TreeOp::gtrop:
    case TreeOp::logor:
    case TreeOp::logand:
      return relations(p, local);
    case TreeOp::integral:
    case TreeOp::bintegral:
      if (x == nullptr) return p;
      return linear_in_leaf(p, x->op == TreeOp::realzero, local);
    case TreeOp::deriv:
      // dc1 is compared with the coordinate's own index: a dc1 of 2 over index 2 gives 1, over
      // index 1 it gives 0. This must come before derivative_rules, which has no rule for a
      // coordinate.
      if (p->dc2 == 0 && x != nullptr && x->op == TreeOp::coordop) {
        p->make_constant(p->dc1 == x->index ? 1.0 : 0.0);
        report = false;
        return p;
      }
      return derivative_rules(p, local);
    case TreeOp::vdiv:
    case TreeOp::grad:
    case TreeOp::vcurl:
    case TreeOp::del2:
      return derivative_rules(p, local);
    case TreeOp::complexval:
    case TreeOp::realpart:
    case TreeOp::imagpart:
    case TreeOp::cexpop:
    case TreeOp::cexpop2:
    case TreeOp::conjg:
    case TreeOp::clogop:
    case TreeOp::clog2:
    case TreeOp::cabsop:
    case TreeOp::cabs2:
    case TreeOp::csqrtop:
    case TreeOp::csqrtop2:
      return complex_rules(p, local);
    case TreeOp::vector:
    case TreeOp::tensor: {
      // A single component that is not zero keeps the node; a null one counts as zero.
      for (int k = 1; k <= p->nleaf; ++k)
        if (p->leaf(k) != nullptr && p->leaf(k)->op != TreeOp::realzero) return p;
      p->free_leaves();
      p->set_op(TreeOp::nullvector);
      local = 1;
      return p;
    }
    case TreeOp::vecleng:
    case TreeOp::vecleng2:
      return vector_length(p, local);
    case TreeOp::vncomp:
    case TreeOp::vtcomp:
      return linear_in_leaf(p, x->op == TreeOp::realzero || x->op == TreeOp::nullvector, local);
    case TreeOp::ifthen:
      // extra is the condition. Its zero has become realzero by now, so a remaining realval is
      // nonzero and selects the first leaf, a negative number included.
      if (p->extra->op == TreeOp::realzero) {
        local = 1;
        return p->keep_leaf(2);
      }
      if (p->extra->op == TreeOp::realval) {
        local = 1;
        return p->keep_leaf(1);
      }
      if (equal_trees(p->left, p->right)) {
        local = 1;
        return p->keep_leaf(1);
      }
      return p;
    case TreeOp::swageif:
    case TreeOp::rampif:
      if (equal_trees(p->left, p->right)) {
        local = 1;
        return p->keep_leaf(1);
      }
      return p;
    case TreeOp::nodexyz:
      // The component is taken straight from the point only when index lies in 1 to 3 and the
      // point has that many leaves; otherwise the node stays.
      if (x->op == TreeOp::pointval && p->index >= 1 && p->index <= 3 && p->index <= x->nleaf) {
        int component = p->index;
        Tree* point = p->keep_leaf(1);
        report = false;
        return point->keep_leaf(component);
      }
      return p;
    case TreeOp::sumop:
      if (p->extra->op == TreeOp::realzero) {
        p->make_constant(0);
        local = 1;
      }
      return p;
    case TreeOp::subdef:
      if (is_constant(x)) {
        p->make_constant(value_of(x));
        local = 1;
      }
      return p;
    case TreeOp::subref: {
      const Tree* target = p->left;
      if (target != nullptr && is_constant(target)) {
        // The value is read and the target detached before the node changes, because make_constant
        // must not touch a tree that other references may share.
        double v = value_of(target);
        p->left = nullptr;
        p->make_constant(v);
        local = 1;
      }
      return p;
    }
    default:
      break;
  }
  // Operators without a case of their own change only if they are one-leaf functions with a known
  // symmetry or a constant fold; the rest are returned as they are.
  if (p->group == TreeGroup::unops) {
    if (even_function(p->op) || odd_function(p->op) || fold_only(p->op))
      return fold_unary(p, local);
  }
  return p;
}

Tree* Modifier::fold_unary(Tree* p, uint8_t& local) {
  Tree* x = p->left;
  if (is_constant(x)) {
    // What the evaluator substitutes or refuses is left to it.
    if (!regular_unary(p->op, value_of(x))) return p;
    double v = funeval(p, value_of(x));
    p->make_constant(v);
    local = 1;
    return p;
  }
  // The leaf is not constant here, so only a negation is of use: cos(-y) becomes cos(y) and
  // sin(-y) becomes -(sin(y)).
  if (x->op != TreeOp::negateop) return p;
  if (even_function(p->op)) {
    drop_inner_negation(p);
    local = 1;
    return p;
  }
  if (odd_function(p->op)) {
    local = 1;
    return lift_negation(p);
  }
  return p;
}

// The rules that deriv, vdiv, grad, vcurl and del2 share.
Tree* Modifier::derivative_rules(Tree* p, uint8_t& local) {
  Tree* x = p->left;
  // The result is a plain zero for each of the operators, also where the operand was a null
  // vector.
  if (is_constant(x) || x->op == TreeOp::nullvector) {
    p->make_constant(0);
    local = 1;
    return p;
  }
  if (x->op == TreeOp::negateop) {
    local = 1;
    return lift_negation(p);
  }
  // The derivative of a complex zero has to stay complex, so it is not folded to the real zero
  // used above.
  if (x->op == TreeOp::complex0) {
    p->free_leaves();
    p->set_op(TreeOp::complex0);
    local = 1;
    return p;
  }
  if (x->op == TreeOp::complexval) {
    // D(complex(a, b)) becomes complex(Da, Db): p is used for the first part, its clone for the
    // second, and x becomes the root.
    Tree* d2 = p->clone_node();
    p->left = x->left;
    d2->left = x->right;
    x->left = p;
    x->right = d2;
    local = 1;
    return x;
  }
  if (p->op == TreeOp::vcurl && x->op != TreeOp::vector && x->op != TreeOp::tensor &&
      classify_value(x, 0) == ValClass::Scalar) {
    // In two dimensions a scalar operand is read as the third component and becomes the vector (0,
    // 0, x); in other dimensions it is an error.
    if (dimension() != 2) Parse_Error_at_tree(p, "Vector Argument Required", nullptr, nullptr);
    p->left = new Tree(new Tree(0.0), new Tree(0.0), x);
    local = 1;
    return p;
  }
  // Vector and tensor operands expand in the coordinate system.
  Tree* r = p;
  if (x->op == TreeOp::vector) {
    switch (p->op) {
      case TreeOp::deriv:
        r = dervec(p);
        break;
      case TreeOp::vdiv:
        r = expand_vdiv(p);
        break;
      case TreeOp::grad:
        r = expand_grad(p);
        break;
      case TreeOp::vcurl:
        r = expand_vcurl(p);
        break;
      case TreeOp::del2:
        r = del2vec(p);
        break;
      default:
        break;
    }
  } else if (x->op == TreeOp::tensor) {
    if (p->op == TreeOp::vdiv)
      r = expand_vdiv(p);
    else if (p->op == TreeOp::del2)
      r = del2vec(p);
  }
  // A change is told by the root alone: an expansion that hands back p itself counts as no rewrite
  // and starts no further turn.
  if (r != p) local = 1;
  return r;
}

Tree* Modifier::complex_rules(Tree* p, uint8_t& local) {
  Tree* x = p->left;
  if (p->op == TreeOp::complexval) {
    int a = classify_value(p->left, 0);
    int b = classify_value(p->right, 0);
    // Two parts that are not complex are already in normal form. Otherwise the value is spelled
    // out as a sum: with b = p + iq, the product i * b is -q + ip, which is then added to a.
    if (a != ValClass::Complex && b != ValClass::Complex) return p;
    // complex(a, b) -> a + complex(0, 1) * b
    Tree* i = make_binary(TreeOp::complexval, new Tree(TreeOp::realzero), new Tree(1.0));
    Tree* sum = make_binary(TreeOp::addop, p->left, make_binary(TreeOp::mulop, i, p->right));
    sum->where = p->where;
    p->left = p->right = nullptr;
    Tree::delete_node(p);
    local = 1;
    // The new nodes are classified before they are simplified, since rules such as this one decide
    // by value class. inner is ignored because local already reports the change.
    return whole_pass(sum, [this](Tree* t) {
      classify_value(t, 0);
      uint8_t inner = 0;
      return simplifier(t, inner);
    });
  }
  // The two-part forms name their parts directly; the one-part forms work
  // on an explicit complex value.
  bool two_part = p->nleaf == 2;
  Tree* re = nullptr;
  Tree* im = nullptr;
  if (two_part) {
    re = p->left;
    im = p->right;
  } else if (x->op == TreeOp::complexval) {
    re = x->left;
    im = x->right;
  } else {
    return p;
  }
  // The formulas below hold only for scalar parts. The test comes before the parts are detached,
  // so a refusal leaves the tree whole.
  if (classify_value(re, 0) != ValClass::Scalar || classify_value(im, 0) != ValClass::Scalar)
    return p;
  // Detach the parts; what is left of p (and x) is freed below.
  if (two_part) {
    p->left = p->right = nullptr;
  } else {
    x->left = x->right = nullptr;
  }
  Tree* result = nullptr;
  switch (p->op) {
    case TreeOp::realpart:
      result = re;
      Free_Tree(im);
      break;
    case TreeOp::imagpart:
      result = im;
      Free_Tree(re);
      break;
    case TreeOp::cexpop:
    case TreeOp::cexpop2: {
      // e^(re + i im) is e^re (cos im + i sin im). The cosine takes im itself and the sine a copy.
      Tree* c = make_binary(TreeOp::complexval, new_unop(im, TreeOp::cosop),
                            new_unop(copy_tree(im), TreeOp::sinop));
      result = make_binary(TreeOp::mulop, new_unop(re, TreeOp::expop), c);
      break;
    }
    case TreeOp::conjg:
      result = make_binary(TreeOp::complexval, re, new_unop(im, TreeOp::negateop));
      break;
    case TreeOp::clogop:
    case TreeOp::clog2: {
      // The logarithm is ln|z| plus i times the angle, for which atan2 wants the imaginary part
      // first. re and im can still be copied after m has taken them, as they live on inside it.
      Tree* m = new_unop(modulus_squared(re, im), TreeOp::sqrt);
      Tree* angle = make_binary(TreeOp::atan2op, copy_tree(im), copy_tree(re));
      result = make_binary(TreeOp::complexval, new_unop(m, TreeOp::logop), angle);
      break;
    }
    case TreeOp::cabsop:
    case TreeOp::cabs2:
      result = new_unop(modulus_squared(re, im), TreeOp::sqrt);
      result->valclass = ValClass::Scalar;
      break;
    case TreeOp::csqrtop:
    case TreeOp::csqrtop2: {
      // With modulus m the root is sqrt((m + x) / 2) + i sign(y) sqrt((m - x) / 2). For 3 + 4i, m
      // is 5 and the root is 2 + i. signop gives 1 at zero, so -4 has the root 2i and not 0. The
      // copies come first because the modulus takes re and im.
      Tree* y_copy = copy_tree(im);
      Tree* x_copy1 = copy_tree(re);
      Tree* x_copy2 = copy_tree(re);
      Tree* m = new_unop(modulus_squared(re, im), TreeOp::sqrt);
      Tree* half1 =
          make_binary(TreeOp::mulop, make_binary(TreeOp::addop, m, x_copy1), new Tree(0.5));
      Tree* half2 = make_binary(TreeOp::mulop, make_binary(TreeOp::subop, copy_tree(m), x_copy2),
                                new Tree(0.5));
      Tree* imag = make_binary(TreeOp::mulop, new_unop(y_copy, TreeOp::signop),
                               new_unop(half2, TreeOp::sqrt));
      result = make_binary(TreeOp::complexval, new_unop(half1, TreeOp::sqrt), imag);
      break;
    }
    default:
      // unreachable: the callers dispatch only the operators above
      if (two_part) {
        p->left = re;
        p->right = im;
      } else {
        x->left = re;
        x->right = im;
      }
      return p;
  }
  result->where = p->where;
  // The parts were detached above, so this frees only the old operator and, for the one-part
  // forms, the emptied complex value.
  Free_Tree(p);
  local = 1;
  return result;
}

Tree* Modifier::vector_length(Tree* p, uint8_t& local) {
  Tree* x = p->left;
  if (x->op == TreeOp::realzero || x->op == TreeOp::nullvector) {
    p->make_constant(0);
    local = 1;
    return p;
  }
  if (x->op == TreeOp::negateop) {
    drop_inner_negation(p);
    local = 1;
    return p;
  }
  if (x->op != TreeOp::vector) return p;
  // All components are checked before the first is detached, so an error is raised on a tree that
  // is still whole.
  for (int k = 1; k <= x->nleaf; ++k) {
    Tree* c = x->leaf(k);
    if (c != nullptr && classify_value(c, 0) != ValClass::Scalar)
      Parse_Error_at_tree(c, "Vector components must be scalar", nullptr, nullptr);
  }
  // Builds (c1^2 + c2^2) + c3^2, skipping null components. (3, 4) gives 9 + 16 = 25 for vecleng2
  // and, under the root added below, 5 for vecleng.
  Tree* sum = nullptr;
  for (int k = 1; k <= x->nleaf; ++k) {
    Tree* c = x->leaf(k);
    // The component is unlinked here because Free_Tree(p) would otherwise free it along with the
    // vector.
    x->set_leaf(k, nullptr);
    if (c == nullptr) continue;
    Tree* sq = new_unop(c, TreeOp::square);
    sum = sum == nullptr ? sq : make_binary(TreeOp::addop, sum, sq);
  }
  if (sum == nullptr) sum = new Tree(TreeOp::realzero);
  Tree* result = p->op == TreeOp::vecleng ? new_unop(sum, TreeOp::sqrt) : sum;
  result->where = p->where;
  Free_Tree(p);
  local = 1;
  return result;
}

// ---- constant folding ----

double Modifier::funeval(const Tree* node, double x) {
  KX_TRACE_THREAD("Simplifier::funeval", thread);
  switch (node->op) {
    case TreeOp::square:
      return x * x;
    case TreeOp::sqrt:
      return std::sqrt(x);
    case TreeOp::abs:
      return std::fabs(x);
    case TreeOp::asinop:
    case TreeOp::acosop: {
      if (std::fabs(x) > 1.00001)
        Parse_Error_at_tree(node,
                            node->op == TreeOp::asinop ? "ASIN Argument Out of Range"
                                                       : "ACOS Argument Out of Range",
                            nullptr, nullptr);
      // The clamp keeps asin and acos from returning NaN for arguments slightly beyond 1 that
      // passed the tolerance.
      double c = x > 1 ? 1 : (x < -1 ? -1 : x);
      return node->op == TreeOp::asinop ? std::asin(c) : std::acos(c);
    }
    case TreeOp::atanop:
      return std::atan(x);
    case TreeOp::sinop:
      return std::sin(x);
    case TreeOp::cosop:
      return std::cos(x);
    case TreeOp::tanop:
      return std::tan(x);
    case TreeOp::sinhop:
      return std::sinh(x);
    case TreeOp::coshop:
      return std::cosh(x);
    case TreeOp::tanhop:
      return std::tanh(x);
    case TreeOp::sechop:
      return 1 / std::cosh(x);
    case TreeOp::cothhop:
      return std::fabs(x) > kSingleTiny ? std::cosh(x) / std::sinh(x) : 0;
    case TreeOp::cschop:
      return std::fabs(x) > kSingleTiny ? 1 / std::sinh(x) : 0;
    case TreeOp::expop:
      if (x < -kExpLimit) return 0;
      // fold_unary does not get here, since regular_unary refuses arguments above the limit.
      if (x > kExpLimit) return 1e300;
      return std::exp(x);
    case TreeOp::logop:
    case TreeOp::log10op: {
      // Arguments at or below kTiny are never folded (regular_unary).
      const double y = x > kTiny ? x : kTiny;
      return node->op == TreeOp::logop ? std::log(y) : std::log10(y);
    }
    case TreeOp::recipop:
      return 1 / x;
    case TreeOp::signop:
      // Zero counts as positive, both here and in the step function below: each gives 1.
      return x < 0 ? -1 : 1;
    case TreeOp::ustepf:
      return x < 0 ? 0 : 1;
    case TreeOp::erfcop:
      return erfc_poly(x);
    case TreeOp::erfop:
      return 1 - erfc_poly(x);
    default:
      node->illegal_operator("Expression Simplifier");
  }
}

double Modifier::funeval2(const Tree* node, double a, double b) {
  KX_TRACE_THREAD("Simplifier::funeval2", thread);
  switch (node->op) {
    case TreeOp::modop:
      // fmod keeps the sign of a: -7 and 3 give -1.
      return std::fmod(a, b);
    case TreeOp::atan2op:
      return std::atan2(a, b);
    case TreeOp::minop:
      // Equal values, and a NaN on either side, give b here, whereas the maximum below gives a.
      return b > a ? a : b;
    case TreeOp::maxop:
      // The evaluator's order: equal values (and a NaN) give a.
      return b > a ? b : a;
    case TreeOp::urampf:
      if (a < 0) return 0;
      // With a at least 0 and b negative the divisor is positive, and the value lies between 0 and
      // 1: a = 1 and b = -3 give 0.25.
      if (b < 0) return a / (a - b);
      return 1;
    case TreeOp::upulsef: {
      // w, one hundredth of a - b, is the half-width of the smoothed edges. With a = 10 and b =
      // -90, w is 1 and both ends are further off than that, so the value is 1. If a is less than
      // b, w is negative and the next test always yields 0, so the divisions by w are reached only
      // with w positive.
      double w = (a - b) * 0.01;
      if (a < -w || b > w) return 0;
      if (a < w) return half_erfc(-4 * a / w);
      if (b > -w) return half_erfc(4 * b / w);
      return 1;
    }
    default:
      node->illegal_operator("Expression Simplifier");
  }
}

// ---- relations and powers ----

Tree* Modifier::relations(Tree* node, uint8_t& local) {
  KX_TRACE_THREAD("Simplifier::relations", thread);
  Tree* a = node->left;
  Tree* b = node->right;
  if (is_constant(a) && is_constant(b)) {
    double x = value_of(a);
    double y = value_of(b);
    bool r = false;
    switch (node->op) {
      case TreeOp::ltnop:
        r = x < y;
        break;
      case TreeOp::leqop:
        r = x <= y;
        break;
      case TreeOp::equop:
        r = x == y;
        break;
      case TreeOp::neqop:
        r = !(x == y);
        break;
      case TreeOp::geqop:
        r = x >= y;
        break;
      case TreeOp::gtrop:
        r = x > y;
        break;
      case TreeOp::logor:
        // An operand counts as true only if it is greater than zero, so -1 is false here and in
        // the AND below.
        r = x > 0 || y > 0;
        break;
      case TreeOp::logand:
        r = x > 0 && y > 0;
        break;
      default:
        break;
    }
    node->make_constant(r ? 1 : 0);
    local = 1;
    return node;
  }
  if (a->op == TreeOp::negateop && b->op == TreeOp::negateop) {
    node->left = b->keep_leaf(1);
    node->right = a->keep_leaf(1);
    local = 1;
    return node;
  }
  // Both sides carry one index and so stand for the same value: v <= v is 1 and v < v is 0 without
  // knowing v.
  if ((a->op == TreeOp::subdef || a->op == TreeOp::subref) && b->op == TreeOp::subref &&
      a->index == b->index) {
    switch (node->op) {
      case TreeOp::leqop:
      case TreeOp::equop:
      case TreeOp::geqop:
        node->make_constant(1);
        local = 1;
        break;
      case TreeOp::ltnop:
      case TreeOp::neqop:
      case TreeOp::gtrop:
        node->make_constant(0);
        local = 1;
        break;
      default:
        // OR and AND of one shared operand stay as they are.
        break;
    }
  }
  return node;
}

Tree* Modifier::intpowers(Tree* node, uint8_t& local) {
  KX_TRACE_THREAD("Simplifier::intpowers", thread);
  Tree* x = node->left;
  int n = node->index;
  if (x->op == TreeOp::realzero) {
    node->make_constant(0);
  } else if (x->op == TreeOp::realval) {
    node->make_constant(int_power(n, x->val));
  } else if (n == 0) {
    node->make_constant(1);
  } else if (n == 1) {
    // The leaf replaces the node here, so this branch returns directly; the other rewrites change
    // the node in place and share the report at the end.
    local = 1;
    return node->keep_leaf(1);
  } else if (n == 2) {
    node->set_op_indexed(TreeOp::square, 0);
  } else {
    return node;
  }
  local = 1;
  return node;
}

Tree* Modifier::powerfuns(Tree* node, uint8_t& local) {
  KX_TRACE_THREAD("Simplifier::powerfuns", thread);
  // A runtime error raised anywhere in this block is turned into a single message placed at the
  // power itself.
  try {
    Tree* x = node->left;
    Tree* y = node->right;
    if (x->op == TreeOp::realval) {
      // A pair such as (-8)^0.5 fails regular_power and is not folded, which leaves the outcome to
      // the evaluator.
      if (is_constant(y) && regular_power(x->val, value_of(y))) {
        node->make_constant(std::pow(x->val, value_of(y)));
        local = 1;
        return node;
      }
      // 1^y is 1 whatever y is, so the base is kept as the result and the exponent dropped.
      if (x->val == 1) {
        local = 1;
        return node->keep_leaf(1);
      }
    }
    if (y->op == TreeOp::realzero) {
      node->make_constant(1);
      local = 1;
      return node;
    }
    if (classify_value(x, 0) == ValClass::Complex) {
      // x^y -> cexp(y * clog(x))
      Tree* logx = new_unop(x, TreeOp::clogop);
      // node is reused as the product y * clog(x), and the exponential above it becomes the new
      // root.
      node->left = y;
      node->right = logx;
      node->set_op(TreeOp::mulop);
      Tree* e = new_unop(node, TreeOp::cexpop);
      e->valclass = ValClass::Complex;
      local = 1;
      return e;
    }
    if (y->op == TreeOp::realval) {
      double v = y->val;
      if (v == 1) {
        local = 1;
        return node->keep_leaf(1);
      }
      if (v == 0.5) {
        // The exponent is freed and unlinked before the operator changes, because a square root
        // has only one leaf.
        Free_Tree(node->right);
        node->right = nullptr;
        node->set_op(TreeOp::sqrt);
        local = 1;
        return node;
      }
      // Whole exponents below 32768 in size become an integer index: 3.0 gives intpower 3, while
      // 2.5 and 40000 stay general powers. intpowers then runs at once, so x^2 ends as a square.
      if (v == std::trunc(v) && std::fabs(v) < 32768) {
        Free_Tree(node->right);
        node->right = nullptr;
        node->set_op_indexed(TreeOp::intpower, static_cast<int>(v));
        local = 1;
        return intpowers(node, local);
      }
    }
    return node;
  } catch (const RTException&) {
    Parse_Error_at_tree(node, "Illegal Power Function", nullptr, nullptr);
  }
}
