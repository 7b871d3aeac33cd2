// The whole-rule form of the volume residual and Jacobian: each node of a
// term is evaluated once over all quadrature points of the cell (and, for
// basis arrays, over all basis functions at once) instead of once per
// point. The values are those of the point-by-point forms; a term that
// holds something this form does not take (common subexpressions, terms
// whose kind changes from point to point) goes the point-by-point way.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "base/rt_exception.h"
#include "control/pde_data.h"
#include "equations/element.h"
#include "equations/evaluator.h"
#include "equations/formulas.h"
#include "expr/parameter.h"
#include "expr/tree.h"
#include "solvers/locator.h"

namespace {

constexpr double kTiny = 1e-300;

// The value of a node over the rule: one number for every point, one per
// point, or one basis array of n entries per point (point-major).
enum Kind { kOne, kPoints, kArrays };

struct Block {
  Kind kind = kOne;
  size_t at = 0;  // offset into the arena
};

// Sums, differences and negations of Galerkin terms at the top of a term.
bool sum_shape(const Tree* t) {
  if (t == nullptr) return true;
  switch (t->op) {
    case TreeOp::addop:
    case TreeOp::subop:
      return sum_shape(t->left) && sum_shape(t->right);
    case TreeOp::negateop:
    case TreeOp::passive:
      return sum_shape(t->left);
    case TreeOp::realzero:
    case TreeOp::realval:
    case TreeOp::integral:
    case TreeOp::bintegral:
      return true;
    default:
      return false;
  }
}

// Common subexpressions are cached per point: their definitions and uses
// must see one point at a time.
bool has_subexpressions(const Tree* t) {
  if (t == nullptr) return false;
  if (t->op == TreeOp::subdef || t->op == TreeOp::subref) return true;
  if (t->group == TreeGroup::leafops) return false;
  for (int k = 1; k <= t->nleaf && k <= 3; ++k)
    if (has_subexpressions(t->leaf(k))) return true;
  return false;
}

}  // namespace

// The walker: node values over the rule, in the arena of the evaluator.
struct BlockWalk {
  Evaluator& ev;
  bool basis_mode;  // eval_ba's rules (else eval's)
  int q = 0;        // points
  int n = 0;        // basis functions
  std::vector<double>& arena;
  size_t top = 0;
  bool mixed = false;  // a point-by-point value changed kind between points
  // Field values already read in this call, by variable and derivative
  // axes: one set of points per key.
  static constexpr int kMemo = 8;
  int memo_keys[kMemo] = {};
  int memo_count = 0;

  Locator* const* locs;  // the volume points' Locators, 1-based

  BlockWalk(Evaluator& e, bool ba)
      : ev(e),
        basis_mode(ba),
        q(e.volume_points),
        n(e.element->NCOF),
        arena(e.block_arena),
        locs(e.quadrature[Evaluator::kVolumeQuad]->slots) {}

  size_t size_of(Kind k) const { return k == kOne ? 1 : k == kPoints ? q : size_t(q) * n; }
  Block take(Kind k) {
    Block b{k, top};
    top += size_of(k);
    if (arena.size() < top) arena.resize(top * 2 + 64);
    return b;
  }
  double* at(const Block& b) { return arena.data() + b.at; }
  void point(int p) {
    ev.quad_index = static_cast<uint8_t>(p);
    ev.current = &*locs[p];
  }

  // The scalar value of point p (0-based) of a scalar block.
  double scalar(const Block& b, int p) {
    const double* v = at(b);
    return b.kind == kOne ? v[0] : v[p];
  }

  Block fallback(const Tree* t) {
    // Point by point, as the point-by-point forms evaluate it. A common
    // subexpression in it would be cached for the last point only.
    if (has_subexpressions(t)) {
      mixed = true;
      return take(kOne);
    }
    if (!basis_mode) {
      Block b = take(kPoints);
      for (int p = 1; p <= q; ++p) {
        point(p);
        const double v = ev.eval(t);
        at(b)[p - 1] = v;
      }
      return b;
    }
    DVector& a = ev.take_vector();
    Block b{kOne, 0};
    for (int p = 1; p <= q; ++p) {
      point(p);
      ev.eval_ba(a, t);
      const Kind k = a.len == 1 ? kPoints : kArrays;
      if (p == 1) b = take(k);
      else if (k != b.kind) mixed = true;
      if (mixed) break;
      if (k == kPoints) {
        at(b)[p - 1] = a[1];
      } else {
        double* row = at(b) + size_t(p - 1) * n;
        for (int i = 0; i < n; ++i) row[i] = i < a.len ? a[i + 1] : 0.0;
      }
    }
    ev.give_vector();
    return b;
  }

  // A first derivative of a field from the points' basis gradients, which
  // the volume forms' test functions take as well: the sums of the
  // point-by-point derivative, each gradient entry made once per point.
  bool first_derivative(const Tree* t, const Block& b) {
    const int axis = t->dc1, d = ev.element->NDIM, ncof = ev.element->NCOF;
    if (q < 1 || axis < 1 || axis > d || t->dc2 != 0 || t->dc3 != 0) return false;
    point(1);  // a volume point answers for all: none is on a side
    if (!ev.variable_active(t->index, false)) return false;
    const DVector& c = ev.variable_slice(t->index);
    for (int p = 1; p <= q; ++p) {
      Locator& l = *locs[p];
      if (!l.gradients_evaluated) l.basis_gradients();
      // The gradient entries are the point-by-point sums only over the
      // whole local derivative table.
      if (l.bprime.I < d || l.bprime.J > ncof) return false;
    }
    for (int p = 1; p <= q; ++p) {
      point(p);
      const Locator& l = *locs[p];
      const DVector& g = axis == 1 ? l.bx : axis == 2 ? l.by : l.bz;
      const int32_t m = std::min(l.bprime.J, c.size());
      double s = 0.0;
      for (int32_t i = 1; i <= m; ++i) s += c[i] * g[i];
      at(b)[p - 1] = s;
    }
    return true;
  }

  Block leaf(const Tree* t) {
    switch (t->op) {
      case TreeOp::realzero:
      case TreeOp::realval: {
        Block b = take(kOne);
        at(b)[0] = t->op == TreeOp::realval ? t->val : 0.0;
        return b;
      }
      case TreeOp::coordop: {
        if (t->index == 6) {
          Block b = take(kOne);
          at(b)[0] = ev.time;
          return b;
        }
        if (t->index < 1 || t->index > 5) break;
        Block b = take(kPoints);
        for (int p = 1; p <= q; ++p) {
          const Locator& l = *locs[p];
          const double c[5] = {l.x, l.y, l.z, l.radius, l.angle};
          at(b)[p - 1] = c[t->index - 1];
        }
        return b;
      }
      case TreeOp::varble: {
        if (ev.element->CELL == 0) break;
        const int key = ((t->index * 4 + t->dc1) * 4 + t->dc2) * 4 + t->dc3 + 1;
        Block b = take(kPoints);
        for (int m = 0; m < memo_count; ++m)
          if (memo_keys[m] == key) {
            const double* v = ev.block_memo.data() + size_t(m) * q;
            for (int p = 0; p < q; ++p) at(b)[p] = v[p];
            return b;
          }
        if (!first_derivative(t, b))
          for (int p = 1; p <= q; ++p) {
            point(p);
            at(b)[p - 1] = ev.field_value(t, t->index);
          }
        if (memo_count < kMemo && t->dc1 <= 3 && t->dc2 <= 3 && t->dc3 <= 3) {
          if (ev.block_memo.size() < size_t(kMemo) * q) ev.block_memo.resize(size_t(kMemo) * q);
          double* v = ev.block_memo.data() + size_t(memo_count) * q;
          for (int p = 0; p < q; ++p) v[p] = at(b)[p];
          memo_keys[memo_count++] = key;
        }
        return b;
      }
      case TreeOp::febasis: {
        if (!basis_mode || t->dc2 != 0 || t->dc1 > 3 || ev.element->CELL == 0) break;
        Block b = take(kArrays);
        for (int p = 1; p <= q; ++p) {
          Locator& l = *locs[p];
          const DVector* v;
          if (t->dc1 == 0) {
            if (!l.basis_evaluated) l.evaluate_basis();
            v = &l.b;
          } else {
            if (!l.gradients_evaluated) l.basis_gradients();
            v = t->dc1 == 1 ? &l.bx : t->dc1 == 2 ? &l.by : &l.bz;
          }
          double* __restrict row = at(b) + size_t(p - 1) * n;
          const double* __restrict from = v->data + 1;
          const int have = v->len < n ? v->len : n;
          for (int i = 0; i < have; ++i) row[i] = from[i];
          for (int i = have; i < n; ++i) row[i] = 0.0;
        }
        return b;
      }
      case TreeOp::param:
      case TreeOp::stageparam: {
        // The region is the cell's: one definition for every point.
        PDEData* pd = ev.problem();
        Parameter* table = pd && pd->formulas ? pd->formulas->parameters : nullptr;
        int number = t->index;
        if (t->op == TreeOp::stageparam) {
          const int s = ev.current_stage();
          if (s > 0) number += s - 1;
        }
        if (table == nullptr || table->record(number) == nullptr) break;
        const Tree* def = table->get_param(number, ev.element->REGION);
        // Definitions are scalar here: a field value read as a basis
        // array is the parameter's own business (the point-by-point form).
        if (basis_mode) break;
        return walk(def);
      }
      default:
        break;
    }
    return fallback(t);
  }

  Block unary(const Tree* t) {
    Block c = walk(t->left);
    if (mixed) return c;
    if (c.kind == kArrays) {
      if (t->op == TreeOp::negateop) {
        double* v = at(c);
        for (size_t i = 0, e = size_of(kArrays); i < e; ++i) v[i] = -v[i];
        return c;
      }
      if (t->op == TreeOp::passive) return c;
      ev.raise_error(t, "Illegal Unary Operator in Basis Array");
    }
    double* v = at(c);
    for (size_t i = 0, e = size_of(c.kind); i < e; ++i) v[i] = ev.eval_unop(t, v[i]);
    return c;
  }

  double divide(const Tree* t, double l, double r) {
    if (!basis_mode) return ev.eval_binop(t, l, r);
    if (l == 0) return 0;
    if (std::fabs(l) * kTiny > std::fabs(r)) ev.divide_by_zero(t, l, r);
    return l / r;
  }

  // Both scalar: the single-value rules of the operator.
  double scalar_op(const Tree* t, double l, double r) {
    if (t->op == TreeOp::divop) return divide(t, l, r);
    if (basis_mode && t->op == TreeOp::upulsef && t->dc1 != 0) ev.illegal_operator(t);
    if (basis_mode) {
      switch (t->op) {
        case TreeOp::addop: case TreeOp::subop: case TreeOp::mulop: case TreeOp::modop:
        case TreeOp::powerop: case TreeOp::atan2op: case TreeOp::atan2piop: case TreeOp::minop:
        case TreeOp::maxop: case TreeOp::urampf: case TreeOp::upulsef: case TreeOp::ltnop:
        case TreeOp::leqop: case TreeOp::geqop: case TreeOp::gtrop: case TreeOp::equop:
        case TreeOp::neqop: case TreeOp::logor: case TreeOp::logand:
          break;
        default:
          ev.illegal_operator(t);
      }
    }
    return ev.eval_binop(t, l, r);
  }

  // Results are written over one of the children (entry by entry, each
  // read before it is written), so no node value is copied. After a walk
  // returns a block, the arena's top is that block's end; the right child
  // lies above the left.
  Block binary(const Tree* t) {
    Block l = walk(t->left);
    if (mixed) return l;
    Block r = walk(t->right);
    if (mixed) return l;
    const int op = t->op;
    if (l.kind != kArrays && r.kind != kArrays) {
      const Block out = l.kind == kPoints ? l : r.kind == kPoints ? r : l;
      double* o = at(out);
      const double* lv = at(l);
      const double* rv = at(r);
      if (out.kind == kOne) {
        o[0] = scalar_op(t, lv[0], rv[0]);
      } else {
        for (int p = 0; p < q; ++p)
          o[p] = scalar_op(t, l.kind == kOne ? lv[0] : lv[p], r.kind == kOne ? rv[0] : rv[p]);
      }
      top = out.at + size_of(out.kind);
      return out;
    }
    if (op != TreeOp::addop && op != TreeOp::subop && op != TreeOp::mulop && op != TreeOp::divop)
      ev.illegal_operator(t);
    const Block out = l.kind == kArrays ? l : r;
    double* o = at(out);
    const double* lv = at(l);
    const double* rv = at(r);
    // Both arrays, or an array with one value: one loop over the whole
    // block (point-major, so entry by entry the same operations).
    if (op != TreeOp::divop && (r.kind != kPoints && l.kind != kPoints)) {
      const size_t all = size_of(kArrays);
      double* __restrict v = o;
      if (l.kind == kArrays && r.kind == kArrays) {
        const double* __restrict c = rv;
        switch (op) {
          case TreeOp::addop: for (size_t i = 0; i < all; ++i) v[i] += c[i]; break;
          case TreeOp::subop: for (size_t i = 0; i < all; ++i) v[i] -= c[i]; break;
          default: for (size_t i = 0; i < all; ++i) v[i] *= c[i]; break;
        }
      } else if (l.kind == kArrays) {
        const double x = rv[0];
        switch (op) {
          case TreeOp::addop: for (size_t i = 0; i < all; ++i) v[i] += x; break;
          case TreeOp::subop: for (size_t i = 0; i < all; ++i) v[i] -= x; break;
          default: for (size_t i = 0; i < all; ++i) v[i] *= x; break;
        }
      } else {
        const double y = lv[0];
        switch (op) {
          case TreeOp::addop: for (size_t i = 0; i < all; ++i) v[i] = y + v[i]; break;
          case TreeOp::subop: for (size_t i = 0; i < all; ++i) v[i] = y - v[i]; break;
          default: for (size_t i = 0; i < all; ++i) v[i] = y * v[i]; break;
        }
      }
      top = out.at + size_of(out.kind);
      return out;
    }
    for (int p = 0; p < q; ++p) {
      double* __restrict row = o + size_t(p) * n;
      if (l.kind == kArrays && r.kind == kArrays) {
        const double* __restrict c = rv + size_t(p) * n;
        switch (op) {
          case TreeOp::addop: for (int i = 0; i < n; ++i) row[i] += c[i]; break;
          case TreeOp::subop: for (int i = 0; i < n; ++i) row[i] -= c[i]; break;
          case TreeOp::mulop: for (int i = 0; i < n; ++i) row[i] *= c[i]; break;
          default: for (int i = 0; i < n; ++i) row[i] = divide(t, row[i], c[i]); break;
        }
      } else if (l.kind == kArrays) {
        const double x = r.kind == kOne ? rv[0] : rv[p];
        switch (op) {
          case TreeOp::addop: for (int i = 0; i < n; ++i) row[i] += x; break;
          case TreeOp::subop: for (int i = 0; i < n; ++i) row[i] -= x; break;
          case TreeOp::mulop: for (int i = 0; i < n; ++i) row[i] *= x; break;
          default: for (int i = 0; i < n; ++i) row[i] = divide(t, row[i], x); break;
        }
      } else {
        const double y = l.kind == kOne ? lv[0] : lv[p];
        switch (op) {
          case TreeOp::addop: for (int i = 0; i < n; ++i) row[i] = y + row[i]; break;
          case TreeOp::subop: for (int i = 0; i < n; ++i) row[i] = y - row[i]; break;
          case TreeOp::mulop: for (int i = 0; i < n; ++i) row[i] = y * row[i]; break;
          default: for (int i = 0; i < n; ++i) row[i] = divide(t, y, row[i]); break;
        }
      }
    }
    top = out.at + size_of(out.kind);
    return out;
  }

  // Operators that evaluate trees of their own at the current point.
  static bool reads_point(const Tree* t) {
    switch (t->op) {
      case TreeOp::arrayix:
      case TreeOp::varrayix:
      case TreeOp::garrayix:
      case TreeOp::matrixix:
        return true;
      case TreeOp::upulsef:
        return t->dc1 != 0;
      default:
        return false;
    }
  }

  Block walk(const Tree* t) {
    if (t == nullptr) {
      Block b = take(kOne);
      at(b)[0] = 0;
      return b;
    }
    if (t->valclass != ValClass::Scalar || reads_point(t)) return fallback(t);
    switch (t->group) {
      case TreeGroup::leafops:
        return leaf(t);
      case TreeGroup::unops:
        return unary(t);
      case TreeGroup::binops:
        return binary(t);
      default:
        return fallback(t);
    }
  }
};

bool Evaluator::block_volume_jacobian(DMatrix& result, const Tree* term) {
  if (volume_points < 1 || !sum_shape(term)) return false;
  const int n = element->NCOF;
  // First pass: every integral's trial values must be basis arrays, and
  // constants must be zero (they would mismatch the matrix).
  struct Item {
    const Tree* node;
    double sign;
  };
  Item items[64];
  int count = 0;
  bool ok = true;
  auto collect = [&](auto&& self, const Tree* t, double sign) -> void {
    if (t == nullptr || !ok) return;
    switch (t->op) {
      case TreeOp::addop:
        self(self, t->left, sign);
        self(self, t->right, sign);
        return;
      case TreeOp::subop:
        self(self, t->left, sign);
        self(self, t->right, -sign);
        return;
      case TreeOp::negateop:
        self(self, t->left, -sign);
        return;
      case TreeOp::passive:
        self(self, t->left, sign);
        return;
      case TreeOp::realval:
        if (t->val != 0) ok = false;
        return;
      case TreeOp::integral:
        if (count == 64 || t->dc1 > 3 || (t->dc1 == 0 && (t->index < 1 || t->index > 3))) ok = false;
        else items[count++] = {t, sign};
        return;
      default:
        return;  // bintegral and realzero add nothing to a volume Jacobian
    }
  };
  collect(collect, term, 1.0);
  if (!ok) return false;
  BlockWalk w(*this, true);
  // The caller's matrix starts zero; it is zeroed again when the term has
  // to go the point-by-point way after all.
  DMatrix& acc = result;
  for (int k = 0; k < count; ++k) {
    const Tree* node = items[k].node;
    w.top = 0;
    NodeScope scope(current_node, node);
    Block s = w.walk(node->left);
    if (w.mixed || s.kind != kArrays) {
      for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) acc(i, j) = 0;
      return false;
    }
    for (int p = 1; p <= w.q; ++p) {
      Locator& loc = *w.locs[p];
      const DVector* t;
      if (node->dc1 != 0) {
        if (!loc.gradients_evaluated) loc.basis_gradients();
        t = node->dc1 == 1 ? &loc.bx : node->dc1 == 2 ? &loc.by : &loc.bz;
      } else {
        t = &quad_weights[kVolumeQuad][p].test[node->index - 1];
      }
      const double wq = items[k].sign * quad_weights[kVolumeQuad][p].weight[0];
      const double* __restrict sv = w.at(s) + size_t(p - 1) * n;
      for (int i = 1; i <= n && i <= t->len; ++i) {
        const double a = wq * t->data[i];
        double* __restrict row = &acc(i, 1);
        for (int j = 0; j < n; ++j) row[j] += a * sv[j];
      }
    }
  }
  return true;
}

bool Evaluator::block_volume_galerkin(DVector& residual, const Tree* term) {
  if (volume_points < 1 || !sum_shape(term)) return false;
  const int n = element->NCOF;
  BlockWalk w(*this, false);
  DVector& sum = take_vector();
  sum.resize(n, -1);
  for (int i = 1; i <= n; ++i) sum[i] = 0;
  bool ok = true;
  auto visit = [&](auto&& self, const Tree* t, double sign) -> void {
    if (t == nullptr || !ok) return;
    switch (t->op) {
      case TreeOp::addop:
        self(self, t->left, sign);
        self(self, t->right, sign);
        return;
      case TreeOp::subop:
        self(self, t->left, sign);
        self(self, t->right, -sign);
        return;
      case TreeOp::negateop:
        self(self, t->left, -sign);
        return;
      case TreeOp::passive:
        self(self, t->left, sign);
        return;
      case TreeOp::realval: {
        // A single value adds to every entry.
        double s = 0;
        for (int p = 1; p <= w.q; ++p) s += quad_weights[kVolumeQuad][p].weight[0];
        for (int i = 1; i <= n; ++i) sum[i] += sign * t->val * s;
        return;
      }
      case TreeOp::integral: {
        if (t->dc1 > 3) {
          ok = false;
          return;
        }
        if (t->dc1 == 0 && (t->index < 1 || t->index > 3)) return;  // no test function
        w.top = 0;
        NodeScope scope(current_node, t);
        Block f = w.walk(t->left);
        if (w.mixed) {
          ok = false;
          return;
        }
        for (int p = 1; p <= w.q; ++p) {
          Locator& loc = *w.locs[p];
          const DVector* tv;
          if (t->dc1 != 0) {
            if (!loc.gradients_evaluated) loc.basis_gradients();
            tv = t->dc1 == 1 ? &loc.bx : t->dc1 == 2 ? &loc.by : &loc.bz;
          } else {
            tv = &quad_weights[kVolumeQuad][p].test[t->index - 1];
          }
          const double a = sign * quad_weights[kVolumeQuad][p].weight[0] * w.scalar(f, p - 1);
          for (int i = 1; i <= n && i <= tv->len; ++i) sum[i] += a * tv->data[i];
        }
        return;
      }
      default:
        // Boundary integrals have no place in a volume residual: the
        // point-by-point form reports them.
        ok = false;
        return;
    }
  };
  visit(visit, term, 1.0);
  if (ok)
    for (int i = 1; i <= n; ++i) residual[i] = sum[i];
  give_vector();
  return ok;
}
