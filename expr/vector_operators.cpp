// The vector operators in the problem's coordinate system: GRAD, DIV, CURL
// and DEL2 of scalars, vectors and tensors, and derivatives of vectors
// with the turning of the unit vectors, written out as component formulas.
#include <cstdio>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "expr/metric.h"
#include "expr/modifier.h"
#include "expr/simplifier_helpers.h"
#include "expr/tree.h"
#include "expr/tree_print.h"

using namespace simplifier_helpers;

namespace {

// Takes f over as the operand, so a caller that needs f twice must pass a copy. The axis 1..3 goes
// into dc1, where dervec reads it back.
Tree* d_of(Tree* f, int k) {
  Tree* d = new_unop(f, TreeOp::deriv);
  d->dc1 = static_cast<uint8_t>(k);
  return d;
}

Tree* bin(int op, Tree* a, Tree* b) {
  return make_binary(op, a, b);
}

// The family of the problem's metric (Cartesian without one).
int family_of(const PDEData* problem) {
  // A metric whose family is 0 also counts as 1, so a test for family 1 covers no problem, no
  // metric and an unset family alike.
  return problem != nullptr && problem->metric != nullptr && problem->metric->family != 0
             ? problem->metric->family
             : 1;
}

// A copy of a metric tree (the constant 1 without a metric).
Tree* metric_copy(const PDEData* problem, Tree* Metric::*field) {
  // The caller owns the result in either case and can hang it straight into a tree; the metric
  // keeps its own.
  if (problem == nullptr || problem->metric == nullptr || problem->metric->*field == nullptr)
    return new Tree(1.0);
  return copy_tree(problem->metric->*field);
}

Tree* h_copy(const PDEData* problem, int k) {
  switch (k) {
    case 1:
      return metric_copy(problem, &Metric::h1);
    case 2:
      return metric_copy(problem, &Metric::h2);
    default:
      return metric_copy(problem, &Metric::h3);
  }
}

// Gives the leaf itself, not a copy. The caller must cut it from v before deleting v, or v and the
// new formula would both hold it. A missing component becomes a new zero node.
Tree* component(Tree* v, int k) {
  Tree* c = k <= v->nleaf ? v->leaf(k) : nullptr;
  return c != nullptr ? c : new Tree(TreeOp::realzero);
}

}  // namespace

// Works from the leaves up: the operands are expanded in their slots first, then p itself. The
// returned tree may be another node than p, so the caller must store it in place of p.
Tree* Modifier::expand_vecops(Tree* p) {
  KX_TRACE_THREAD("Modifier::expand_vecops", thread);
  if (p == nullptr) return nullptr;
  if (p->group > TreeGroup::weirdops) trap_expand_vecops(p);
  const auto expand = [this](Tree* t) { return expand_vecops(t); };
  const auto vectorize_pass = [this](Tree* t) { return vectorize(t); };
  switch (p->group) {
    case TreeGroup::leafops:
      return p;
    case TreeGroup::unops:
    case TreeGroup::integrops:
      in_slot(p->left, expand);
      return p;
    case TreeGroup::binops:
      in_slot(p->left, expand);
      in_slot(p->right, expand);
      return p;
    case TreeGroup::complexops:
      if (p->op == TreeOp::complex0) return p;
      in_slot(p->left, expand);
      if (p->nleaf >= 2) in_slot(p->right, expand);
      return p;
    case TreeGroup::vectorops:
      if (p->op == TreeOp::nullvector || p->op == TreeOp::unormop) return p;
      for (int k = 1; k <= p->nleaf; ++k) in_slot(leaf_slot(p, k), expand);
      // The products need their operands as components, so both sides are vectorized after their
      // own expansion. For example, the GRAD in DOT(GRAD(u), v) is already a vector node when
      // v_products sees it.
      if (p->op == TreeOp::vdot || p->op == TreeOp::vcross) {
        in_slot(p->left, vectorize_pass);
        in_slot(p->right, vectorize_pass);
        return v_products(p, changed);
      }
      if (p->op == TreeOp::vecleng || p->op == TreeOp::vecleng2 || p->op == TreeOp::vncomp ||
          p->op == TreeOp::vtcomp)
        in_slot(p->left, vectorize_pass);
      return p;
    case TreeGroup::weirdops:
      switch (p->op) {
        case TreeOp::ifthen:
        case TreeOp::swageif:
        case TreeOp::rampif:
        case TreeOp::floorop:
        case TreeOp::ceilop:
        case TreeOp::sumop:
          in_slot(p->extra, expand);
          in_slot(p->left, expand);
          in_slot(p->right, expand);
          return p;
        case TreeOp::fuzzop:
        case TreeOp::fuzzdif:
        case TreeOp::evalop:
          in_slot(p->left, expand);
          return p;
        case TreeOp::pointval:
        case TreeOp::movepoint:
        case TreeOp::nodexyz:
        case TreeOp::function:
        case TreeOp::cylspec:
        case TreeOp::bxposop:
        case TreeOp::byposop:
        case TreeOp::bzposop:
          return p;
        default:
          trap_expand_vecops(p);
      }
    case TreeGroup::derivops: {
      // The operand is expanded and simplified before the operator is applied, so DIV(GRAD(u))
      // reaches expand_vdiv with the derivatives in place. What simplify reports goes into local
      // and is dropped; it does not mark the member flag changed.
      uint8_t local = 0;
      in_slot(p->left, [&](Tree* t) { return simplify(expand_vecops(t), local); });
      switch (p->op) {
        case TreeOp::vdiv:
          return expand_vdiv(p);
        case TreeOp::grad:
          return expand_grad(p);
        case TreeOp::vcurl: {
          if (p->left->op != TreeOp::vector) in_slot(p->left, vectorize_pass);
          if (classify_value(p->left, 0) != ValClass::Scalar) {
            if (p->left->op != TreeOp::vector)
              Parse_Error_at_tree(p, "Curl requires vector argument", nullptr, nullptr);
          } else {
            // A scalar s is accepted only in two dimensions, where it stands for the vector (0, 0,
            // s). In Cartesian coordinates expand_vcurl then gives (ds/dy, -ds/dx, 0).
            if (dimension() != 2)
              Parse_Error_at_tree(p, "Curl requires vector argument", nullptr, nullptr);
            Tree* s = p->left;
            // new_unop puts s into the left slot; s then moves to extra without a copy, and zeros
            // fill the first two components.
            Tree* v = new_unop(s, TreeOp::vector);
            v->nleaf = 3;
            v->left = new Tree(0.0);
            v->right = new Tree(0.0);
            v->extra = s;
            p->left = v;
          }
          uint8_t flag = 0;
          return simplify(expand_vcurl(p), flag);
        }
        case TreeOp::del2: {
          // Each component of a vector Laplacian expands in turn.
          if (p->left->op == TreeOp::vector) return whole_pass(del2vec(p), expand);
          // The Laplacian of a scalar is built as DIV(GRAD(s)). The operator must be changed
          // first, because expand_grad refuses any node that is not a grad; p is then used up
          // inside the gradient.
          p->set_op(TreeOp::grad);
          Tree* g = expand_grad(p);
          Tree* d = new_unop(g, TreeOp::vdiv);
          return whole_pass(d, [this](Tree* t) { return expand_vdiv(t); });
        }
        default:
          return p;
      }
    }
    default:
      return p;
  }
}

// Reuses p in both cases. A vector operand gives a tensor whose row j is the derivative along axis
// j divided by h of j; any other operand is treated as a scalar and gives a vector of three
// derivatives.
Tree* Modifier::expand_grad(Tree* p) {
  KX_TRACE_THREAD("Modifier::expand_grad", thread);
  if (p == nullptr || p->op != TreeOp::grad)
    Parse_Error_noloc("ILLEGAL EXPAND_GRAD", nullptr, nullptr);
  if (dimension() == 0) Exec_Error("NULL DIMENSION");
  Tree* s = p->left;
  int fam = family_of(problem);
  uint8_t local = 0;
  if (s->op == TreeOp::vector) {
    Tree* t = p;
    t->set_op(TreeOp::tensor);
    t->nleaf = 3;
    t->left = t->right = t->extra = nullptr;
    // Each row is built in its place in t, so that a refused row leaves t
    // whole; s goes into the last row.
    const auto simplified = [&](Tree* r) { return simplify(r, local); };
    for (int j = 1; j <= 3; ++j) {
      Tree*& row = leaf_slot(t, j);
      // Rows 1 and 2 differentiate copies because dervec rewrites its operand in place; row 3 uses
      // up s itself.
      row = d_of(j < 3 ? copy_tree(s) : s, j);
      try {
        in_slot(row, [&](Tree* d) { return simplify(dervec(d), local); });
        // The divisor belongs to the axis j of the derivative, not to the component k, so all
        // components of one row share it. A nullvector row needs no division.
        if (row->op == TreeOp::vector) {
          for (int k = 1; k <= row->nleaf; ++k)
            if (row->leaf(k) != nullptr)
              row->set_leaf(k, bin(TreeOp::divop, row->leaf(k), h_copy(problem, j)));
        } else if (row->op != TreeOp::nullvector) {
          row = bin(TreeOp::divop, row, h_copy(problem, j));
          in_slot(row, [this](Tree* r) { return vectorize(r); });
        }
        in_slot(row, simplified);
      } catch (...) {
        // During rows 1 and 2 nothing in t points to s, so it is freed here. In row 3 it already
        // hangs in t, and freeing it would leave t with a dead operand.
        if (j < 3) Free_Tree(s);
        throw;
      }
    }
    return t;
  }
  // The gradient of a scalar: p becomes the first derivative.
  Tree* v = new_unop(p, TreeOp::vector);
  // p is now the left leaf of v and still holds s, so turning it into a derivative along axis 1
  // completes the first component. Only the other two need copies of s.
  v->nleaf = 3;
  p->set_op(TreeOp::deriv);
  p->dc1 = 1;
  p->dc2 = p->dc3 = p->du1 = 0;
  Tree* g2 = d_of(copy_tree(s), 2);
  Tree* g3 = d_of(copy_tree(s), 3);
  g2->where = g3->where = p->where;
  v->right = g2;
  v->extra = g3;
  // On an embedded surface the part along the normal n is removed: g becomes g - n (n . g). With n
  // = (0, 0, 1) the product is g3 and the result is (g1, g2, 0).
  if (problem != nullptr && problem->embedded_surface) {
    Tree* n[4] = {nullptr, new Tree(TreeOp::unormx), new Tree(TreeOp::unormy),
                  new Tree(TreeOp::unormz)};
    // The dot product must be complete before the loop below, which overwrites the components it
    // is copied from.
    Tree* b = bin(TreeOp::addop,
                  bin(TreeOp::addop, bin(TreeOp::mulop, copy_tree(n[1]), copy_tree(v->left)),
                      bin(TreeOp::mulop, copy_tree(n[2]), copy_tree(v->right))),
                  bin(TreeOp::mulop, copy_tree(n[3]), copy_tree(v->extra)));
    for (int k = 1; k <= 3; ++k) {
      // The product is needed three times: two copies, then the original in the last round, so
      // nothing is left over to free.
      Tree* bk = k == 3 ? b : copy_tree(b);
      v->set_leaf(k, bin(TreeOp::subop, v->leaf(k), bin(TreeOp::mulop, n[k], bk)));
    }
    ThreadContext* context = current_thread_context(-1);
    if (context != nullptr && context->debug_file != nullptr)
      print_tree(v, context->debug_file, "EMBED GRAD");
  }
  // Component k is divided by its own scale factor. With factors (1, r, 1) the second component
  // becomes the derivative along axis 2 divided by r.
  if (fam != 1)
    for (int k = 1; k <= 3; ++k) v->set_leaf(k, bin(TreeOp::divop, v->leaf(k), h_copy(problem, k)));
  return simplify(v, local);
}

// Rewrites p in place as the divergence. A vector gives a scalar sum; a tensor is taken row by row
// and gives a vector. A curvilinear metric weights each term before the derivative and divides the
// sum by the jacobian.
Tree* Modifier::expand_vdiv(Tree* p) {
  KX_TRACE_THREAD("Modifier::expand_vdiv", thread);
  Tree* v = p->left;
  if (v->op != TreeOp::vector && v->op != TreeOp::tensor) {
    in_slot(p->left, [this](Tree* t) { return vectorize(t); });
    // The pass may have put another node into the slot, so v is read again before it is tested.
    v = p->left;
    if (v->op != TreeOp::vector && v->op != TreeOp::tensor)
      Parse_Error_at_tree(v, "Divergence requires a Vector argument", nullptr, nullptr);
  }
  int fam = family_of(problem);
  Tree* result = nullptr;
  if (v->op == TreeOp::tensor) {
    // Row 1 is weighted with h23, row 2 with h13 and row 3 with h12, each a constant 1 when there
    // is no metric.
    Tree* hh[4] = {nullptr, metric_copy(problem, &Metric::h23), metric_copy(problem, &Metric::h13),
                   metric_copy(problem, &Metric::h12)};
    Tree* d[4] = {};
    for (int k = 1; k <= 3; ++k) {
      Tree* row = k <= v->nleaf ? v->leaf(k) : nullptr;
      if (row == nullptr) {
        Free_Tree(hh[k]);
        continue;
      }
      // The row leaves v before it is rewritten: a refusal frees what was
      // taken and leaves p whole with the rows not yet taken.
      v->set_leaf(k, nullptr);
      Tree* w = bin(TreeOp::mulop, hh[k], row);
      // The product owns the weight now; clearing the entry keeps the handler below from freeing
      // it a second time.
      hh[k] = nullptr;
      try {
        w = whole_pass(w, [this](Tree* t) { return vectorize(t); });
        // The weight has to be inside the derivative, and dervec also adds the terms from the
        // turning unit vectors when the metric has them.
        d[k] = whole_pass(w, [this, k](Tree* t) { return dervec_shell(t, k); });
      } catch (...) {
        Free_Tree(refused_tree_);
        // These arrays hold the weights of rows not yet reached and the derivatives already
        // finished. The entry of d for the failing row is still null.
        for (int i = 1; i <= 3; ++i) {
          Free_Tree(hh[i]);
          Free_Tree(d[i]);
        }
        throw;
      }
    }
    // The rows have been taken out, so only the bare node is deleted. Absent rows then enter the
    // sum as null vectors.
    v->nleaf = 0;
    Tree::delete_node(v);
    for (int k = 1; k <= 3; ++k)
      if (d[k] == nullptr) d[k] = new Tree(TreeOp::nullvector);
    Tree* sum = bin(TreeOp::addop, d[1], bin(TreeOp::addop, d[2], d[3]));
    sum->where = p->where;
    p->set_op(TreeOp::divop);
    p->left = sum;
    p->right = metric_copy(problem, &Metric::jacobian);
    result = p;
  } else {
    // Tested before any component is detached, so p is still whole when the error is raised.
    if (v->nleaf != 3) Parse_Error_at_tree(p, "deficient vector dimension", nullptr, nullptr);
    Tree* v1 = component(v, 1);
    Tree* v2 = component(v, 2);
    Tree* v3 = component(v, 3);
    // The components now belong to v1, v2 and v3; the leaves are cleared so that deleting the node
    // leaves them alone.
    v->left = v->right = v->extra = nullptr;
    v->nleaf = 0;
    Tree::delete_node(v);
    if (fam == 1) {
      // Cartesian divergence, the plain sum of the three derivatives: (x, y, z) gives 1 + 1 + 1 =
      // 3.
      p->set_op(TreeOp::addop);
      p->left = d_of(v1, 1);
      p->right = bin(TreeOp::addop, d_of(v2, 2), d_of(v3, 3));
      result = p;
    } else {
      // Each component is multiplied by its weight before it is differentiated. In cylindrical
      // coordinates, with weights r, 1, r and jacobian r, the vector (r, 0, 0) gives d(r * r)/dr /
      // r = 2.
      Tree* s = bin(
          TreeOp::addop, d_of(bin(TreeOp::mulop, metric_copy(problem, &Metric::h23), v1), 1),
          bin(TreeOp::addop, d_of(bin(TreeOp::mulop, metric_copy(problem, &Metric::h13), v2), 2),
              d_of(bin(TreeOp::mulop, metric_copy(problem, &Metric::h12), v3), 3)));
      s->where = p->where;
      p->set_op(TreeOp::divop);
      p->left = s;
      p->right = metric_copy(problem, &Metric::jacobian);
      result = p;
    }
  }
  uint8_t local = 0;
  return simplify(result, local);
}

// The number of components decides the form: one gives the constant 0, two give a scalar and three
// give a vector. The operand must already be a vector node, which expand_vecops sees to.
Tree* Modifier::expand_vcurl(Tree* p) {
  KX_TRACE_THREAD("Modifier::expand_vcurl", thread);
  Tree* v = p->left;
  v->dc1 = v->dc2 = v->dc3 = v->du1 = 0;
  int fam = family_of(problem);
  auto h = [&](int k) { return h_copy(problem, k); };
  Tree* result = nullptr;
  switch (v->nleaf) {
    case 1:
      p->make_constant(0);
      result = p;
      break;
    case 2: {
      Tree* v1 = component(v, 1);
      Tree* v2 = component(v, 2);
      v->left = v->right = nullptr;
      v->nleaf = 0;
      Tree::delete_node(v);
      // For two components the result is d(v2)/dx - d(v1)/dy, a scalar: (-y, x) gives 1 - (-1) =
      // 2.
      if (fam == 1) {
        p->set_op(TreeOp::subop);
        p->left = d_of(v2, 1);
        p->right = d_of(v1, 2);
      } else {
        Tree* c = bin(TreeOp::mulop, h(3),
                      bin(TreeOp::subop, d_of(bin(TreeOp::mulop, h(2), v2), 1),
                          d_of(bin(TreeOp::mulop, h(1), v1), 2)));
        p->set_op(TreeOp::divop);
        p->left = c;
        p->right = metric_copy(problem, &Metric::jacobian);
      }
      result = p;
      break;
    }
    case 3: {
      Tree* v1 = component(v, 1);
      Tree* v2 = component(v, 2);
      Tree* v3 = component(v, 3);
      // Each component occurs in two of the three results, once as the original and once as a
      // copy. The originals are only wrapped, not rewritten, until the simplify at the end, so
      // copies taken after the wrapping are still good.
      auto c = [](Tree* t) { return copy_tree(t); };
      auto sub = [](Tree* a, Tree* b) { return bin(TreeOp::subop, a, b); };
      auto mul = [](Tree* a, Tree* b) { return bin(TreeOp::mulop, a, b); };
      if (fam == 1) {
        v->left = sub(d_of(v3, 2), d_of(v2, 3));
        v->right = sub(d_of(c(v1), 3), d_of(c(v3), 1));
        v->extra = sub(d_of(c(v2), 1), d_of(v1, 2));
        // The Cartesian curl needs no operator around it, so v, now holding the result, takes the
        // place of p.
        p->left = nullptr;
        p->nleaf = 1;
        p->left = v;
        result = p->keep_leaf(1);
      } else {
        v->left = mul(h(1), sub(d_of(mul(h(3), v3), 2), d_of(mul(h(2), v2), 3)));
        v->right = mul(h(2), sub(d_of(mul(h(1), c(v1)), 3), d_of(mul(h(3), c(v3)), 1)));
        v->extra = mul(h(3), sub(d_of(mul(h(2), c(v2)), 1), d_of(mul(h(1), v1), 2)));
        // One division by the jacobian covers the whole vector; the simplifier receives it as
        // vector over scalar.
        p->set_op(TreeOp::divop);
        p->left = v;
        p->right = metric_copy(problem, &Metric::jacobian);
        result = p;
      }
      break;
    }
    default:
      Exec_Error("BAD METRIC");
  }
  // Unlike the gradient and divergence, this reports to the member flag changed.
  return simplify(result, changed);
}

// In Cartesian coordinates DEL2 moves into the components: (a, b, c) becomes (DEL2 a, DEL2 b, DEL2
// c), still unexpanded, for the caller to expand. Otherwise the result is the already expanded
// DIV(GRAD(v)).
Tree* Modifier::del2vec(Tree* p) {
  KX_TRACE_THREAD("Modifier::del2vec", thread);
  Tree* v = p->left;
  if (family_of(problem) == 1 && v->op == TreeOp::vector) {
    for (int k = 1; k <= v->nleaf; ++k) {
      Tree* c = v->leaf(k);
      if (c == nullptr) continue;
      Tree* d = k == 1 ? p : p->clone_node();
      d->left = c;
      v->set_leaf(k, d);
    }
    // p serves as the node of component 1. If that component is absent, p was not used and still
    // points to v, so it is detached before it is deleted.
    if (v->left == nullptr || v->left->op != TreeOp::del2) {
      p->left = nullptr;
      Tree::delete_node(p);
    }
    return v;
  }
  // With turning unit vectors the components do not separate, so the gradient is formed as a
  // tensor and its divergence taken, which brings in the coupling terms.
  p->set_op(TreeOp::grad);
  return whole_pass(new_unop(p, TreeOp::vdiv), [this](Tree* t) { return expand_vecops(t); });
}

// Moves a derivative inside a vector: each component gets its own derivative node. The leaves of
// the operand are taken as components, so it must be in component form already. Uses up p and
// returns the vector.
Tree* Modifier::dervec(Tree* p) {
  KX_TRACE_THREAD("Modifier::dervec", thread);
  if (p == nullptr || p->op != TreeOp::deriv) Parse_Error_noloc("ILLEGAL DERVEC", nullptr, nullptr);
  Tree* x = p->left;
  if (x->op == TreeOp::nullvector) {
    p->left = nullptr;
    Tree::delete_node(p);
    return x;
  }
  int j = p->dc1;
  int fam = family_of(problem);
  // A family other than 1 implies that problem and metric exist, and the range test on j comes
  // before it is used as an index.
  bool turning = fam != 1 && j >= 1 && j <= 3 && problem->metric->varies[j];
  // The undifferentiated components are copied now, because the loop below wraps them in
  // derivatives and the turning terms need them plain.
  Tree* original[4] = {};
  if (turning)
    for (int k = 1; k <= 3; ++k) original[k] = copy_tree(k <= x->nleaf ? x->leaf(k) : nullptr);
  int n = x->nleaf;
  for (int k = 1; k <= n && k <= 3; ++k) {
    Tree* c = x->leaf(k);
    if (c == nullptr) continue;
    Tree* d = k == 1 ? p : p->clone_node();
    d->left = c;
    x->set_leaf(k, d);
  }
  // Without a first component p was not reused and is deleted here, detached from x first.
  if (n < 1 || x->left == nullptr || x->left != p) {
    p->left = nullptr;
    Tree::delete_node(p);
  }
  Tree* result = x;
  if (fam != 1) {
    // Turning can produce a part along an axis the vector had no component for, so all three slots
    // count from here on.
    x->nleaf = 3;
    if (turning) {
      Tree* sum = nullptr;
      // Adds each component times the derivative of its unit vector along axis j. In cylindrical
      // coordinates along the angle, (a, b, 0) becomes (da - b, db + a, 0), since the radial unit
      // vector turns into the angular one and that into minus the radial. Running from 3 down to 1
      // keeps the terms in axis order.
      for (int i = 3; i >= 1; --i) {
        Tree* vi = original[i] != nullptr ? original[i] : new Tree(TreeOp::realzero);
        Tree* term = bin(TreeOp::mulop, vi, copy_tree(problem->metric->unit_derivs[i][j]));
        term->where = x->where;
        sum = sum == nullptr ? term : bin(TreeOp::addop, term, sum);
      }
      result = bin(TreeOp::addop, x, sum);
      result->where = x->where;
      result = whole_pass(result, [this](Tree* t) { return vectorize(t); });
    }
  }
  return simplify(result, changed);
}

// Takes the tree over and returns its derivative along the axis; expand_vdiv calls it for each
// tensor row after vectorizing the weighted row.
Tree* Modifier::dervec_shell(Tree* tree, int axis) {
  KX_TRACE_THREAD("Modifier::dervec_shell", thread);
  return whole_pass(d_of(tree, axis), [this](Tree* t) { return dervec(t); });
}
