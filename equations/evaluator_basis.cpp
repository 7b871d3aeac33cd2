// Galerkin residuals and element Jacobians on basis arrays: an expression
// evaluated for all basis functions of the loaded cell at once, summed over
// the cell's volume, side and leg quadrature points.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "equations/element.h"
#include "equations/evaluator.h"
#include "equations/fit_leaf.h"
#include "equations/fit_list.h"
#include "equations/formulas.h"
#include "expr/fuzz_constants.h"
#include "expr/tree.h"

namespace {

constexpr double kTiny = 1e-300;

// A length of 1 marks a value shared by all the cell's basis functions, while a full array has one
// entry for each of them. The routines below test len == 1 to tell the two apart, so the length
// has to be set here and not just the entry.
void set_single(DVector& v, double x) {
  if (v.len != 1) v.resize(1, -1);
  v.data[1] = x;
}

void copy_into(DVector& target, const DVector& source) {
  if (&target == &source) return;
  if (target.len != source.len) target.resize(source.len, -1);
  for (int32_t i = 1; i <= source.len; ++i) target.data[i] = source.data[i];
}

void zero_matrix(DMatrix& m, int32_t rows, int32_t cols) {
  if (m.I != rows || m.J != cols) m.Resize(rows, cols, rows);
  for (int32_t i = 1; i <= rows; ++i)
    for (int32_t j = 1; j <= cols; ++j) m(i, j) = 0.0;
}

// Gives the evaluator's pools back to where they stood, the element's own
// point current and the context restored, on every way out.
class FormScope {
 public:
  // The pool counts are noted at the start and put back by the destructor, so code inside a scope
  // may leave out give_vector(): vol_galerkin takes a vector and does not give it back itself. The
  // same holds when an error is thrown out of a nested evaluation. A vector taken inside the scope
  // must not be used after it.
  FormScope(Evaluator& ev, const Tree* term)
      : ev_(ev), context_(ev.context), vectors_(ev.vectors_taken), matrices_(ev.matrices_taken) {
    ev.context = term;
  }
  ~FormScope() {
    ev_.current = &ev_.element->locator;
    ev_.context = context_;
    ev_.vectors_taken = vectors_;
    ev_.matrices_taken = matrices_;
    ev_.quad_index = 0;
  }
  FormScope(const FormScope&) = delete;
  FormScope& operator=(const FormScope&) = delete;

 private:
  Evaluator& ev_;
  const Tree* context_;
  int32_t vectors_, matrices_;
};

}  // namespace

// ---- basis values ----

void Evaluator::basis_values(DVector& out, int dc1, int dc2, int dc3) {
  // The derivative is given by up to three coordinate numbers, and the first 0 ends the list: (0,
  // 0, 0) asks for the values, (2, 0, 0) for the y derivative, (1, 2, 0) for the mixed x and y
  // second derivative. Everything is taken at current, so the caller has to select the point
  // first.
  Locator& loc = *current;
  const int n = element->NCOF;
  if (dc1 == 0) {
    if (!loc.basis_evaluated) loc.evaluate_basis();
    copy_into(out, loc.b);
    return;
  }
  if (dc2 == 0) {
    if (!loc.gradients_evaluated) loc.basis_gradients();
    if (dc1 < 1 || dc1 > 3) Exec_Error("Illegal Coord");
    copy_into(out, dc1 == 1 ? loc.bx : dc1 == 2 ? loc.by : loc.bz);
    if (out.len != n) out.resize(n, -1);
    return;
  }
  if (dc3 == 0) {
    // The selector packs the coordinates three bits each: (1, 2) becomes 8 + 2 = 10, and a third
    // derivative by (1, 2, 3) becomes 10 * 8 + 3 = 83 further down.
    loc.basis_second_derivative(out, (dc1 << 3) | dc2);
    return;
  }
  // Third derivatives: the Locator forms them per coefficient vector; one
  // unit vector per basis function gives the array.
  DVector& unit = take_vector();
  unit.resize(n, -1);
  for (int j = 1; j <= n; ++j) unit[j] = 0;
  DVector values;
  values.resize(n, n);
  const int sel = (((dc1 << 3) | dc2) << 3) | dc3;
  for (int j = 1; j <= n; ++j) {
    unit[j] = 1;
    values[j] = loc.third_derivative(unit, sel);
    unit[j] = 0;
  }
  give_vector();
  copy_into(out, values);
}

// ---- basis arrays ----

// A VAL record keeps, per unknown, the basis array of its expression's
// derivative in the cell that holds its point: that cell sees the array of
// the component asked, every other cell a single 0.
void Evaluator::val_basis_array(DVector& result, const Tree* tree) {
  PDEData* pd = problem();
  FitList* fits = pd != nullptr && pd->formulas != nullptr ? pd->formulas->fits : nullptr;
  FitRecord* r = fits != nullptr ? fits->record(tree->index) : nullptr;
  if (r == nullptr) invalid_fit_reference(tree);
  if (!r->up_to_date) fit_leaf_value(*this, tree);
  // du1 wins over dc1 when both are set. k counts from 1, and a k outside the kept arrays gives
  // the single 0 as a foreign cell does.
  const int k = tree->du1 != 0 ? tree->du1 : tree->dc1;
  if (r->last_cell != element->CELL || k < 1 || k > r->derivative_values.size() ||
      r->derivative_values[k].len < 1) {
    set_single(result, 0);
    return;
  }
  copy_into(result, r->derivative_values[k]);
}

void Evaluator::eval_ba(DVector& result, const Tree* tree) {
  set_single(result, 0);
  if (tree == nullptr) return;
  NodeScope scope(current_node, tree);
  switch (tree->group) {
    case TreeGroup::leafops:
      if (tree->op == TreeOp::febasis) {
        basis_values(result, tree->dc1, tree->dc2, tree->dc3);
        return;
      }
      if (tree->op == TreeOp::valop && (tree->du1 != 0 || tree->dc1 != 0)) {
        val_basis_array(result, tree);
        return;
      }
      set_single(result, eval_leafop(tree));
      return;
    case TreeGroup::unops: {
      eval_ba(result, tree->left);
      // A single value goes through the scalar evaluation with its full set of operators. A full
      // array takes just negate and passive; SIN of a basis array, for one, raises the error
      // below.
      if (result.len == 1) {
        result[1] = eval_unop(tree, result[1]);
        return;
      }
      if (tree->op == TreeOp::negateop) {
        for (int32_t i = 1; i <= result.len; ++i) result[i] = -result[i];
        return;
      }
      if (tree->op == TreeOp::passive) return;
      raise_error(tree, "Illegal Unary Operator in Basis Array");
    }
    case TreeGroup::binops:
      ba_binop(result, tree->op, tree);
      return;
    case TreeGroup::integrops:
      unweighted_integral(result, tree);
      return;
    case TreeGroup::vectorops:
      vscalar_ba(result, tree);
      return;
    case TreeGroup::weirdops:
      ba_special(result, tree);
      return;
    default:
      illegal_operator(tree);
  }
}

namespace {

// One entry of a basis-array division: 0 over anything is 0; a divisor
// within 1e-300 of the dividend's size is an error here.
double ba_divide(Evaluator& ev, const Tree* node, double l, double r) {
  if (l == 0) return 0;
  // With l = 1 the divisor 1e-301 is refused, as 1e-300 is larger; with l = 1e-5 the same divisor
  // passes, since 1e-305 is smaller, and gives 1e296.
  if (std::fabs(l) * kTiny > std::fabs(r)) ev.divide_by_zero(node, l, r);
  return l / r;
}

// result += sign * r for the sums of the Jacobian forms: a single entry on
// either side is spread over the other's entries, an empty side reads as
// zeros, arrays of two other lengths are an error at node.
void add_arrays(Evaluator& ev, const Tree* node, DVector& result, const DVector& r, double sign) {
  // With sign -1, (1, 2, 3) and a single 5 give (-4, -3, -2). The other way round, a single 5 and
  // (1, 2, 3) with sign 1 give (6, 7, 8); there y is saved first because result is resized before
  // it is filled.
  if (r.len == 1 && result.len != 1) {
    for (int32_t i = 1; i <= result.len; ++i) result[i] += sign * r[1];
  } else if (result.len == 1 && r.len > 1) {
    const double y = result[1];
    result.resize(r.len, -1);
    for (int32_t i = 1; i <= r.len; ++i) result[i] = y + sign * r[i];
  } else if (result.len == 0) {
    result.resize(r.len, -1);
    for (int32_t i = 1; i <= r.len; ++i) result[i] = sign * r[i];
  } else if (r.len != 0) {
    if (r.len != result.len) ev.vector_mismatch(node, result, r);
    for (int32_t i = 1; i <= result.len; ++i) result[i] += sign * r[i];
  }
}

}  // namespace

void Evaluator::ba_binop(DVector& result, int op, const Tree* node) {
  DVector& r = take_vector();
  eval_ba(result, node->left);
  eval_ba(r, node->right);
  const int32_t ln = result.len, rn = r.len;
  // Both values are copied out before r goes back to the pool, which leaves every return and error
  // in the switch without a loan to settle.
  if (ln == 1 && rn == 1) {
    const double a = result[1], b = r[1];
    give_vector();
    switch (op) {
      case TreeOp::divop:
        // The quotient goes through ba_divide, so a dividend of 0 gives 0 whatever the divisor is.
        result[1] = ba_divide(*this, node, a, b);
        return;
      case TreeOp::addop:
      case TreeOp::subop:
      case TreeOp::mulop:
      case TreeOp::modop:
      case TreeOp::powerop:
      case TreeOp::atan2op:
      case TreeOp::atan2piop:
      case TreeOp::minop:
      case TreeOp::maxop:
      case TreeOp::urampf:
      case TreeOp::ltnop:
      case TreeOp::leqop:
      case TreeOp::geqop:
      case TreeOp::gtrop:
      case TreeOp::equop:
      case TreeOp::neqop:
      case TreeOp::logor:
      case TreeOp::logand:
        result[1] = eval_binop(node, a, b);
        return;
      case TreeOp::upulsef:
        if (node->dc1 == 0) {
          result[1] = eval_binop(node, a, b);
          return;
        }
        illegal_operator(node);
      default:
        illegal_operator(node);
    }
  }
  // With a full array on either side just the four arithmetic operators are defined; the default
  // branches of the loops below can therefore stand for divide.
  if (op != TreeOp::addop && op != TreeOp::subop && op != TreeOp::mulop && op != TreeOp::divop) {
    give_vector();
    illegal_operator(node);
  }
  if (ln == 1) {
    // A single value with an array.
    const double y = result[1];
    result.resize(rn, -1);
    for (int32_t i = 1; i <= rn; ++i) {
      const double b = r[i];
      switch (op) {
        case TreeOp::addop: result[i] = y + b; break;
        case TreeOp::subop: result[i] = y - b; break;
        case TreeOp::mulop: result[i] = y * b; break;
        default: result[i] = ba_divide(*this, node, y, b); break;
      }
    }
    give_vector();
    return;
  }
  if (rn == 1) {
    const double x = r[1];
    for (int32_t i = 1; i <= ln; ++i) {
      switch (op) {
        case TreeOp::addop: result[i] += x; break;
        case TreeOp::subop: result[i] -= x; break;
        case TreeOp::mulop: result[i] *= x; break;
        default: result[i] = ba_divide(*this, node, result[i], x); break;
      }
    }
    give_vector();
    return;
  }
  // Two arrays; an empty one reads as zeros.
  int32_t n = ln;
  // The empty side is filled with zeros so that one loop serves all cases. When both are empty the
  // lengths agree and n is 0, so nothing is done and the result stays empty.
  if (ln == 0 && rn > 0) {
    n = rn;
    result.resize(n, -1);
    for (int32_t i = 1; i <= n; ++i) result[i] = 0;
  } else if (rn == 0 && ln > 0) {
    r.resize(ln, -1);
    for (int32_t i = 1; i <= ln; ++i) r[i] = 0;
  } else if (ln != rn) {
    vector_mismatch(node, result, r);
  }
  for (int32_t i = 1; i <= n; ++i) {
    switch (op) {
      case TreeOp::addop: result[i] += r[i]; break;
      case TreeOp::subop: result[i] -= r[i]; break;
      case TreeOp::mulop: result[i] *= r[i]; break;
      default: result[i] = ba_divide(*this, node, result[i], r[i]); break;
    }
  }
  give_vector();
}

void Evaluator::vscalar_ba(DVector& result, const Tree* node) {
  const int dim = space_dimension();
  const Tree* a = node->left;
  if (node->op == TreeOp::vdot && dim != 1) {
    DPoint3 u, v;
    eval_vec(u, a);
    eval_vec(v, node->right);
    set_single(result, dim == 2 ? u.x * v.x + u.y * v.y : u.x * v.x + u.y * v.y + u.z * v.z);
    return;
  }
  if (dim == 1) {
    // In one dimension a vector is its first component: the left child of a VECTOR node, or the
    // expression itself when it is not written as one.
    auto first = [&](DVector& out, const Tree* t) {
      if (t && t->op == TreeOp::vector) eval_ba(out, t->left);
      else eval_ba(out, t);
    };
    switch (node->op) {
      case TreeOp::vdot: {
        DVector& r = take_vector();
        first(result, a);
        first(r, node->right);
        if (result.len == 1 && r.len > 1) {
          const double y = result[1];
          copy_into(result, r);
          for (int32_t i = 1; i <= result.len; ++i) result[i] *= y;
        } else if (r.len == 1) {
          for (int32_t i = 1; i <= result.len; ++i) result[i] *= r[1];
        } else {
          if (r.len != result.len) vector_mismatch(node, result, r);
          for (int32_t i = 1; i <= result.len; ++i) result[i] *= r[i];
        }
        give_vector();
        return;
      }
      case TreeOp::vecleng:
      case TreeOp::vxcomp:
      case TreeOp::vncomp:
        first(result, a);
        return;
      case TreeOp::vecleng2:
        first(result, a);
        for (int32_t i = 1; i <= result.len; ++i) result[i] *= result[i];
        return;
      default:
        illegal_operator(node);
    }
  }
  if (dim != 2 && dim != 3) Exec_Error("Illegal");
  if (node->op == TreeOp::vxcomp || node->op == TreeOp::vycomp || node->op == TreeOp::vzcomp) {
    // The component number is the distance from vxcomp, so vxcomp, vycomp and vzcomp have to stay
    // consecutive and in this order. vycomp gives 2.
    const int c = node->op - TreeOp::vxcomp + 1;
    if (dim == 2 && c == 3) illegal_operator(node);
    // From a VECTOR node just the component asked for is evaluated, and it can be a full basis
    // array; a component not written is 0. Another expression is evaluated as an ordinary vector
    // and gives a single value.
    if (a && a->op == TreeOp::vector) {
      if (c <= a->nleaf) eval_ba(result, a->leaf(c));
      else set_single(result, 0);
      return;
    }
    DPoint3 v;
    eval_vec(v, a);
    set_single(result, c == 1 ? v.x : c == 2 ? v.y : v.z);
    return;
  }
  if (node->op != TreeOp::vecleng && node->op != TreeOp::vecleng2 && node->op != TreeOp::vncomp &&
      node->op != TreeOp::vtcomp)
    illegal_operator(node);
  if (a == nullptr || a->op != TreeOp::vector) {
    if (dim == 2) vector_required(node);
    illegal_operator(node);
  }
  // The components as basis arrays; a single value stands for all.
  const int nc = dim;
  // comp takes one pool vector per dimension and out takes one more, so the loop at the end gives
  // back nc + 1: three in two dimensions, four in three.
  DVector* comp[3] = {nullptr, nullptr, nullptr};
  int32_t n = 1;
  for (int k = 0; k < nc; ++k) {
    comp[k] = &take_vector();
    if (k + 1 <= a->nleaf) eval_ba(*comp[k], a->leaf(k + 1));
    else set_single(*comp[k], 0);
    if (comp[k]->len > 1) {
      // n is the length shared by all full arrays. It stays 1 when no component is a full array,
      // and then the result is a single value as well.
      if (n > 1 && comp[k]->len != n) vector_mismatch(node, *comp[0], *comp[k]);
      n = comp[k]->len;
    }
  }
  auto at = [&](int k, int32_t i) {
    const DVector& v = *comp[k];
    return v.len == 0 ? 0.0 : v.len == 1 ? v[1] : v[i];
  };
  DPoint3 nrm{0, 0, 0};
  if (node->op == TreeOp::vncomp || node->op == TreeOp::vtcomp)
    if (!current_normal(nrm)) normal_off_boundary(node);
  DVector& out = take_vector();
  out.resize(n, -1);
  for (int32_t i = 1; i <= n; ++i) {
    const double x = at(0, i), y = nc > 1 ? at(1, i) : 0, z = nc > 2 ? at(2, i) : 0;
    switch (node->op) {
      case TreeOp::vecleng:
        out[i] = std::sqrt(x * x + y * y + z * z);
        break;
      case TreeOp::vecleng2:
        out[i] = x * x + y * y + z * z;
        break;
      case TreeOp::vncomp:
        out[i] = nrm.x * x + nrm.y * y + nrm.z * z;
        break;
      default:
        // The normal has to be of unit length for these forms. In two dimensions the tangential
        // part keeps a sign: normal (1, 0) and vector (3, 4) give 0 * 3 - 1 * 4 = -4. In three
        // dimensions it is the length of what is left after the normal part is taken off: normal
        // (0, 0, 1) and vector (3, 4, 12) leave (3, 4, 0), of length 5.
        if (dim == 2) {
          out[i] = nrm.y * x - nrm.x * y;
        } else {
          const double d = nrm.x * x + nrm.y * y + nrm.z * z;
          const double tx = x - d * nrm.x, ty = y - d * nrm.y, tz = z - d * nrm.z;
          out[i] = std::sqrt(tx * tx + ty * ty + tz * tz);
        }
        break;
    }
  }
  copy_into(result, out);
  for (int k = 0; k <= nc; ++k) give_vector();
}

void Evaluator::ba_special(DVector& result, const Tree* node) {
  const double k = FuzzConstants::k;
  switch (node->op) {
    case TreeOp::ifthen: {
      PDEData* pd = problem();
      bool warned = pd != nullptr && pd->discontinuity_warned.load(std::memory_order_relaxed) != 0;
      // The node's index serves as a flag that asks for a comparison of the two branches. It is
      // read and cleared atomically, inside an otherwise constant node, so that evaluators on
      // several threads can use one tree.
      std::atomic_ref<int32_t> check(const_cast<Tree*>(node)->index);
      const double x = eval(node->extra);
      // Without the check, or once a discontinuity has been noted for the problem, just the chosen
      // branch is evaluated. A NaN condition counts as true here.
      if (check.load(std::memory_order_relaxed) == 0 || warned) {
        eval_ba(result, (x != 0 || std::isnan(x)) ? node->left : node->right);
        return;
      }
      // ELSE goes to the evaluator's work vector.
      DVector& r = take_vector();
      eval_ba(result, node->left);
      eval_ba(r, node->right);
      bool differ = result.len != r.len;
      // Entries differ when they are more than 0.1 percent of their summed sizes apart: 1 and 1.01
      // do, as 0.01 is above 0.00201, while 1 and 1.001 do not. Two zeros pass as equal.
      for (int32_t i = 1; !differ && i <= result.len; ++i)
        differ = std::fabs(result[i] - r[i]) > 0.001 * (std::fabs(result[i]) + std::fabs(r[i]));
      if (differ) {
        check.store(0, std::memory_order_relaxed);
        if (pd) pd->discontinuity_warned.store(1, std::memory_order_relaxed);
        copy_into(work, r);
        ba_jacobian_discontinuity(result, r, node);
      }
      if (x == 0) copy_into(result, r);
      give_vector();
      return;
    }
    case TreeOp::swageif:
    case TreeOp::rampif: {
      // c runs from the left branch at -0.5 to the right one at 0.5. Between them the parts are
      // 0.5 - c and 0.5 + c: at c = -0.25 the result is 0.75 of the left and 0.25 of the right. At
      // the ends just one branch is evaluated.
      const double c = eval(node->extra);
      if (c <= -0.5) {
        eval_ba(result, node->left);
        return;
      }
      if (c >= 0.5) {
        eval_ba(result, node->right);
        return;
      }
      DVector& r = take_vector();
      eval_ba(result, node->left);
      eval_ba(r, node->right);
      for (int32_t i = 1; i <= result.len; ++i) {
        const double ri = r.len == 0 ? 0.0 : r[std::min(i, r.len)];
        result[i] = (0.5 + c) * ri + (0.5 - c) * result[i];
      }
      give_vector();
      return;
    }
    case TreeOp::fuzzop: {
      // A g beyond 10 in size gives the end value 0.5 or -0.5. Within that range the node's index
      // chooses between the smooth arctangent and a straight line cut off at the ends, where 0.3
      // stays 0.3 and 0.7 becomes 0.5.
      eval_ba(result, node->left);
      const bool checked = node->index != 0;
      for (int32_t i = 1; i <= result.len; ++i) {
        const double g = result[i];
        if (std::fabs(g) > 10) result[i] = g > 0 ? 0.5 : -0.5;
        else if (checked) result[i] = k * std::atan(g / k);
        else result[i] = std::clamp(g, -0.5, 0.5);
      }
      return;
    }
    case TreeOp::fuzzdif: {
      DVector& d = take_vector();
      eval_ba(result, node->left);
      eval_ba(d, node->right);
      const bool checked = node->index != 0;
      const int32_t n = std::max(result.len, d.len);
      DVector& out = take_vector();
      out.resize(n, -1);
      for (int32_t i = 1; i <= n; ++i) {
        const double g = result.len == 0 ? 0.0 : result[std::min(i, result.len)];
        const double di = d.len == 0 ? 0.0 : d[std::min(i, d.len)];
        // The first form is di times the derivative of k * atan(g / k), the smooth form of fuzzop,
        // so the two have to be changed together. The other form is the same curve for 8 * g,
        // which is why its cut-off is 1.25: 8 * 1.25 = 10.
        if (checked) out[i] = std::fabs(g) < 10 ? di / (1 + (g / k) * (g / k)) : 0.0;
        else out[i] = std::fabs(g) < 1.25 ? 8 * di / (1 + (8 * g / k) * (8 * g / k)) : 0.0;
      }
      copy_into(result, out);
      give_vector();
      give_vector();
      return;
    }
    case TreeOp::floorop:
    case TreeOp::ceilop: {
      const bool floor_op = node->op == TreeOp::floorop;
      eval_ba(result, node->left);
      const double e = eval(node->right);
      // With an index set, the left operand does not appear in the result itself but as a weight
      // on the extra operand. For l = 1 and e = 2 the weight is (0.5 + 1) / 2 = 0.75 for floorop
      // and (1 - 0.5) / 2 = 0.25 for ceilop; the two weights add up to 1.
      if (node->index != 0) {
        DVector& x = take_vector();
        eval_ba(x, node->extra);
        const int32_t n = std::max(result.len, x.len);
        DVector& out = take_vector();
        out.resize(n, -1);
        for (int32_t i = 1; i <= n; ++i) {
          const double l = result.len == 0 ? 0.0 : result[std::min(i, result.len)];
          double m;
          if (floor_op) m = l < -e ? 0.0 : l < e ? (l / e + 1) / 2 : 1.0;
          else m = l < -e ? 1.0 : l < e ? (1 - l / e) / 2 : 0.0;
          out[i] = m * (x.len == 0 ? 0.0 : x[std::min(i, x.len)]);
        }
        copy_into(result, out);
        give_vector();
        give_vector();
        return;
      }
      const double w = eval(node->extra);
      for (int32_t i = 1; i <= result.len; ++i) {
        const double d = result[i] - e;
        // w is the half width of a smooth corner at e. For floorop the curve is (d + w)^2 / (4 *
        // w) + e, which meets e at d = -w and the operand itself at d = w; with e = 1, w = 2 and a
        // value of 1 it gives 1.5, and ceilop gives 0.5. The test makes sure that w is positive
        // before it is divided by.
        if (w > std::fabs(d)) {
          result[i] = floor_op ? (d + w) / 2 * ((d - w) / (2 * w) + 1) + e
                               : (d - w) / 2 * (1 - (w + d) / (2 * w)) + e;
        } else if (floor_op ? d < -w : d > w) {
          result[i] = e;
        }
      }
      return;
    }
    case TreeOp::sumop: {
      // The cast drops the fraction, so limits of 1.2 and 3.9 run over 1, 2 and 3. An empty range
      // gives a single 0.
      const long lo = static_cast<long>(eval(node->left));
      const long hi = static_cast<long>(eval(node->right));
      set_single(result, 0);
      if (lo > hi) return;
      const int kk = node->index;
      if (kk < 1) illegal_operator(node);
      if (kk > sum_values.size()) sum_values.resize(((kk + 7) / 8) * 8, -1);
      // The same summation variable may already be running in an outer sum. Then its number is not
      // pushed again, and its present value is saved so that the outer sum goes on with it.
      const bool was_running = running_sums.find(static_cast<uint16_t>(kk)) != 0;
      const double saved = sum_values[kk];
      if (!was_running) running_sums.push(static_cast<uint16_t>(kk));
      DVector& term = take_vector();
      auto restore = [&] {
        if (!was_running) running_sums.resize(running_sums.size() - 1, -1);
        sum_values[kk] = saved;
      };
      try {
        for (long i = lo; i <= hi; ++i) {
          sum_values[kk] = static_cast<double>(i);
          eval_ba(term, node->extra);
          // The first term is copied so that result takes its length. A single running sum is
          // spread when a full array arrives later: 5 and (1, 2) give (6, 7).
          if (i == lo) {
            copy_into(result, term);
            continue;
          }
          if (term.len == result.len) {
            for (int32_t j = 1; j <= result.len; ++j) result[j] += term[j];
          } else if (term.len == 1) {
            for (int32_t j = 1; j <= result.len; ++j) result[j] += term[1];
          } else if (result.len == 1) {
            const double y = result[1];
            copy_into(result, term);
            for (int32_t j = 1; j <= result.len; ++j) result[j] += y;
          } else if (term.len != 0) {
            vector_mismatch(node, result, term);
          }
        }
      } catch (...) {
        // The summation state is not among the things FormScope puts back, so it is restored here
        // before the error goes on; the pool vector is left to the scope.
        restore();
        throw;
      }
      restore();
      give_vector();
      return;
    }
    case TreeOp::evalop:
      set_single(result, eval(node));
      return;
    case TreeOp::subdef: {
      eval_ba(result, node->left);
      const int i = node->index;
      if (i < 1) return;
      if (i > basis_subexpressions.size()) basis_subexpressions.Resize(((i + 7) / 8) * 8, 0);
      if (result.len == 1) {
        if (i > subexpressions.size()) subexpressions.resize(((i + 15) / 16) * 16, -1);
        subexpressions[i] = result[1];
        // An empty array marks the subexpression as a single value. Without this an array left
        // from an earlier evaluation would be found first by subref.
        basis_subexpressions[i].resize(0, -1);
      } else {
        copy_into(basis_subexpressions[i], result);
      }
      return;
    }
    case TreeOp::subref: {
      const int i = node->index;
      // The array is looked up before the single value, because subdef leaves the single value as
      // it was when it stores an array.
      if (i >= 1 && i <= basis_subexpressions.size() && basis_subexpressions[i].len > 0) {
        copy_into(result, basis_subexpressions[i]);
        return;
      }
      set_single(result, i >= 1 && i <= subexpressions.size() ? subexpressions[i] : 0.0);
      return;
    }
    default:
      set_single(result, eval_special(node));
      return;
  }
}

// ---- residuals ----

void Evaluator::eval_vg(DVector& result, const Tree* term) {
  // The result holds the term's contribution at the current quadrature point, an entry per test
  // function or a single value for all; the point's volume weight is applied by the caller.
  set_single(result, 0);
  if (term == nullptr) return;
  switch (term->op) {
    case TreeOp::realzero:
      return;
    case TreeOp::realval:
      result[1] = term->val;
      return;
    case TreeOp::negateop:
    case TreeOp::passive:
    case TreeOp::square:
    case TreeOp::abs:
      eval_vg(result, term->left);
      for (int32_t i = 1; i <= result.len; ++i) {
        const double x = result[i];
        result[i] = term->op == TreeOp::negateop ? -x
                    : term->op == TreeOp::square ? x * x
                    : term->op == TreeOp::abs    ? std::fabs(x)
                                                 : x;
      }
      return;
    case TreeOp::addop:
    case TreeOp::subop: {
      DVector& r = take_vector();
      eval_vg(result, term->left);
      eval_vg(r, term->right);
      add_arrays(*this, term, result, r, term->op == TreeOp::addop ? 1.0 : -1.0);
      give_vector();
      return;
    }
    case TreeOp::integral: {
      const double f = eval(term->left);
      galerkin_weights(result, term);
      for (int32_t i = 1; i <= result.len; ++i) result[i] *= f;
      return;
    }
    default:
      illegal_operator(term);
  }
}

void Evaluator::vol_galerkin(DVector& residual, const Tree* term) {
  KX_TRACE_THREAD("Evaluator::vol_galerkin", thread);
  const int n = element->NCOF;
  if (residual.len != n) residual.resize(n, -1);
  for (int i = 1; i <= n; ++i) residual[i] = 0;
  FormScope scope(*this, term);
  if (term == nullptr || term->op == TreeOp::realzero) return;
  if (block_volume_galerkin(residual, term)) return;
  DVector& a = take_vector();
  for (int q = 1; q <= volume_points; ++q) {
    quad_index = static_cast<uint8_t>(q);
    current = &quad_locator(kVolumeQuad, q);
    eval_vg(a, term);
    const double w = quad_weights[kVolumeQuad][q].weight[0];
    if (a.len == 1) {
      for (int i = 1; i <= n; ++i) residual[i] += w * a[1];
    } else if (a.len == n) {
      for (int i = 1; i <= n; ++i) residual[i] += w * a[i];
    } else if (a.len != 0) {
      vector_test_mismatch(term, a, n);
    }
  }
}

// A boundary term is one number per point. surf_galerkin and leg_galerkin multiply it by the test
// functions afterwards, which is why no array is formed here as in eval_vg.
double Evaluator::eval_sg(const Tree* term) {
  if (term == nullptr) return 0;
  switch (term->op) {
    case TreeOp::realzero:
      return 0;
    case TreeOp::realval:
      return term->val;
    case TreeOp::negateop:
      return -eval_sg(term->left);
    case TreeOp::passive:
      return eval_sg(term->left);
    case TreeOp::addop:
      return eval_sg(term->left) + eval_sg(term->right);
    case TreeOp::subop:
      return eval_sg(term->left) - eval_sg(term->right);
    case TreeOp::bintegral: {
      const int c = term->dc1;
      if (c == 4 || c == 5) {
        char text[96];
        PDEData* pd = problem();
        const char* name = pd && c <= pd->coordinate_names.length()
                               ? pd->coordinate_names[c].c_str()
                               : (c == 4 ? "R" : "PHI");
        std::snprintf(text, sizeof text, "Illegal coordinate \"%s\" in eval_sg", name);
        raise_error(term, text);
      }
      if (c > 5) return 0;
      const double f = eval(term->left);
      return f * quad_point_weight(c);
    }
    default:
      illegal_operator(term);
  }
}

void Evaluator::surf_galerkin(DVector& residual, const Tree* term, int side) {
  const int n = element->NCOF;
  if (residual.len != n) residual.resize(n, -1);
  for (int i = 1; i <= n; ++i) residual[i] = 0;
  FormScope scope(*this, term);
  if (term == nullptr || term->op == TreeOp::realzero) return;
  // Sides count from 1, so side 1 uses the quadrature set kSideQuad itself. leg_galerkin numbers
  // its sets from kLegQuad in the same way.
  const int k = kSideQuad + side - 1;
  for (int q = 1; q <= side_points; ++q) {
    quad_index = static_cast<uint8_t>(q);
    current = &quad_locator(k, q);
    const double s = eval_sg(term);
    const DVector& b = quad_weights[k][q].test[0];
    for (int i = 1; i <= n && i <= b.len; ++i) residual[i] += s * b[i];
  }
}

void Evaluator::leg_galerkin(DVector& residual, const Tree* term, int leg) {
  const int n = element->NCOF;
  if (residual.len != n) residual.resize(n, -1);
  for (int i = 1; i <= n; ++i) residual[i] = 0;
  FormScope scope(*this, term);
  if (term == nullptr || term->op == TreeOp::realzero) return;
  const int k = kLegQuad + leg - 1;
  for (int q = 1; q <= leg_points; ++q) {
    quad_index = static_cast<uint8_t>(q);
    current = &quad_locator(k, q);
    const double s = eval_sg(term);
    const DVector& b = quad_weights[k][q].test[0];
    for (int i = 1; i <= n && i <= b.len; ++i) residual[i] += s * b[i];
  }
}

// ---- Jacobians ----

void Evaluator::colrow(DMatrix& result, const DVector& column, const DVector& row) {
  // Rows follow the test functions and columns the trial functions: column (1, 2) and row (3, 4)
  // give the rows (3, 4) and (6, 8).
  const int32_t r = column.len, c = row.len;
  if (result.I != r || result.J != c) result.Resize(r, c, r);
  for (int32_t i = 1; i <= r; ++i)
    for (int32_t j = 1; j <= c; ++j) result(i, j) = column[i] * row[j];
}

void Evaluator::eval_vj(DMatrix& result, const Tree* term) {
  // term must not be null here; the callers test it first. The shape of the result carries
  // meaning: n by n for a term in the unknowns, one column for a term without them, and 1 by 1 for
  // a constant.
  switch (term->op) {
    case TreeOp::realzero:
    case TreeOp::realval:
      zero_matrix(result, 1, 1);
      result(1, 1) = term->op == TreeOp::realval ? term->val : 0.0;
      return;
    case TreeOp::negateop:
      eval_vj(result, term->left);
      for (int32_t i = 1; i <= result.I; ++i)
        for (int32_t j = 1; j <= result.J; ++j) result(i, j) = -result(i, j);
      return;
    case TreeOp::passive:
      eval_vj(result, term->left);
      return;
    case TreeOp::addop:
    case TreeOp::subop: {
      DMatrix& r = take_matrix();
      eval_vj(result, term->left);
      eval_vj(r, term->right);
      const double sign = term->op == TreeOp::addop ? 1.0 : -1.0;
      if (r.I == result.I && r.J == result.J) {
        for (int32_t i = 1; i <= result.I; ++i)
          for (int32_t j = 1; j <= result.J; ++j) result(i, j) += sign * r(i, j);
      } else if (r.I == result.I && (r.J == 1 || result.J == 1)) {
        // A one-column side is a term whose trial values do not depend on
        // this cell's coefficients (a global integral of the unknown, say):
        // its columns are zero here, as vol_jacobian treats such a term on
        // its own. The coupling is taken up by the Newton iteration.
        if (result.J == 1) {
          zero_matrix(result, r.I, r.J);
          for (int32_t i = 1; i <= r.I; ++i)
            for (int32_t j = 1; j <= r.J; ++j) result(i, j) = sign * r(i, j);
        }
      } else {
        // Raises when both sides hold values; else the side with values
        // (or the larger one) is the sum.
        matrix_mismatch(term, result, r);
        double lsum = 0;
        for (int32_t i = 1; i <= result.I; ++i)
          for (int32_t j = 1; j <= result.J; ++j) lsum += result(i, j) * result(i, j);
        if (lsum == 0 && r.I * r.J >= result.I * result.J) {
          zero_matrix(result, r.I, r.J);
          for (int32_t i = 1; i <= r.I; ++i)
            for (int32_t j = 1; j <= r.J; ++j) result(i, j) = sign * r(i, j);
        }
      }
      give_matrix();
      return;
    }
    case TreeOp::integral: {
      DVector& s = take_vector();
      DVector& t = take_vector();
      eval_ba(s, term->left);
      galerkin_weights(t, term);
      // A trial array of one value is a term without the unknowns: its
      // columns are zero.
      if (s.len == 1 && t.len > 1) {
        zero_matrix(result, t.len, 1);
        // The product is kept in a single column: field_global_jacobian collects this shape, while
        // vol_jacobian skips it.
        for (int32_t i = 1; i <= t.len; ++i) result(i, 1) = t[i] * s[1];
      } else {
        colrow(result, t, s);
      }
      give_vector();
      give_vector();
      return;
    }
    case TreeOp::bintegral:
      // Boundary terms add nothing to the volume matrix; eval_sj handles them and in turn gives 0
      // for volume integrals.
      zero_matrix(result, 1, 1);
      return;
    default:
      illegal_operator(term);
  }
}

void Evaluator::vol_jacobian(DMatrix& result, const Tree* term) {
  KX_TRACE_THREAD("Evaluator::vol_jacobian", thread);
  const int n = element->NCOF;
  zero_matrix(result, n, n);
  FormScope scope(*this, term);
  if (term == nullptr || term->op == TreeOp::realzero) return;
  if (block_volume_jacobian(result, term)) return;
  DMatrix& j = take_matrix();
  for (int q = 1; q <= volume_points; ++q) {
    quad_index = static_cast<uint8_t>(q);
    current = &quad_locator(kVolumeQuad, q);
    eval_vj(j, term);
    const double w = quad_weights[kVolumeQuad][q].weight[0];
    // The full size is tested first, so that with a single basis function a 1 by 1 matrix is still
    // added and not skipped by the one-column test below.
    if (j.J == n && j.I == n) {
      for (int32_t a = 1; a <= n; ++a)
        for (int32_t b = 1; b <= n; ++b) result(a, b) += w * j(a, b);
      continue;
    }
    if (j.J == 1) continue;
    bool nonzero = false;
    for (int32_t a = 1; a <= j.I && !nonzero; ++a)
      for (int32_t b = 1; b <= j.J && !nonzero; ++b) nonzero = j(a, b) != 0;
    if (!nonzero) continue;
    if (FILE* f = debug()) {
      write_node(f, "VOL_JACOBIAN", term);
      std::fprintf(f, "VOL_JACOBIAN Array size mismatch\n");
      j.print_table(f, "JM", 10, 10);
      result.print_table(f, "JW", 10, 10);
    }
    raise_error(term, "VOL_JACOBIAN Array size mismatch");
  }
}

// The array is indexed by trial function, and boundary_jacobian multiplies in the test functions.
// term must not be null.
void Evaluator::eval_sj(DVector& result, const Tree* term) {
  set_single(result, 0);
  switch (term->op) {
    case TreeOp::realzero:
      return;
    case TreeOp::realval:
      result[1] = term->val;
      return;
    case TreeOp::negateop:
      eval_sj(result, term->left);
      for (int32_t i = 1; i <= result.len; ++i) result[i] = -result[i];
      return;
    case TreeOp::passive:
      eval_sj(result, term->left);
      return;
    case TreeOp::addop:
    case TreeOp::subop: {
      DVector& r = take_vector();
      eval_sj(result, term->left);
      eval_sj(r, term->right);
      add_arrays(*this, term, result, r, term->op == TreeOp::addop ? 1.0 : -1.0);
      give_vector();
      return;
    }
    case TreeOp::bintegral: {
      eval_ba(result, term->left);
      const int c = term->dc1;
      const double w = c >= 0 && c <= 3 ? quad_point_weight(c) : 0.0;
      for (int32_t i = 1; i <= result.len; ++i) result[i] *= w;
      return;
    }
    case TreeOp::integral:
      return;
    default:
      illegal_operator(term);
  }
}

namespace {

// The caller has to zero result and open a FormScope first: this function adds to what is there,
// takes a pool vector without giving it back, and leaves current on the last point. Row j belongs
// to the test function and column c to the trial function.
void boundary_jacobian(Evaluator& ev, DMatrix& result, const Tree* term, int k, int count) {
  const int n = ev.element->NCOF;
  DVector& a = ev.take_vector();
  for (int q = 1; q <= count; ++q) {
    ev.quad_index = static_cast<uint8_t>(q);
    ev.current = &ev.quad_locator(k, q);
    ev.eval_sj(a, term);
    const DVector& b = ev.quad_point(k, q).test[0];
    for (int j = 1; j <= n && j <= b.len; ++j) {
      if (a.len == 1) {
        for (int c = 1; c <= n; ++c) result(j, c) += a[1] * b[j];
      } else {
        for (int c = 1; c <= n && c <= a.len; ++c) result(j, c) += a[c] * b[j];
      }
    }
  }
}

}  // namespace

void Evaluator::surf_jacobian(DMatrix& result, const Tree* term, int side) {
  const int n = element->NCOF;
  zero_matrix(result, n, n);
  FormScope scope(*this, term);
  if (term == nullptr || term->op == TreeOp::realzero) return;
  boundary_jacobian(*this, result, term, kSideQuad + side - 1, side_points);
}

void Evaluator::leg_jacobian(DMatrix& result, const Tree* term, int leg) {
  const int n = element->NCOF;
  zero_matrix(result, n, n);
  FormScope scope(*this, term);
  if (term == nullptr || term->op == TreeOp::realzero) return;
  boundary_jacobian(*this, result, term, kLegQuad + leg - 1, leg_points);
}

void Evaluator::field_global_jacobian(DMatrix& result, const Tree* term) {
  const int n = element->NCOF;
  zero_matrix(result, n, 1);
  FormScope scope(*this, term);
  if (term == nullptr || term->op == TreeOp::realzero) return;
  DMatrix& j = take_matrix();
  for (int q = 1; q <= volume_points; ++q) {
    quad_index = static_cast<uint8_t>(q);
    current = &quad_locator(kVolumeQuad, q);
    eval_vj(j, term);
    const double w = quad_weights[kVolumeQuad][q].weight[0];
    // This is the counterpart of the one-column test in vol_jacobian: the one-column matrices are
    // summed here and the wider ones are passed over.
    if (j.J != 1) continue;
    for (int32_t a = 1; a <= n && a <= j.I; ++a) result(a, 1) += w * j(a, 1);
  }
}

void Evaluator::global_field_jacobian(DVector& result, const Tree* term, BitVector* regions) {
  BitVector* saved = integral_regions;
  // integral_regions is shared state of the evaluator, so the old pointer comes back on both ways
  // out. The bit vector is not copied and has to live until the return.
  integral_regions = regions;
  try {
    FormScope scope(*this, term);
    eval_ba(result, term);
  } catch (...) {
    integral_regions = saved;
    throw;
  }
  integral_regions = saved;
}

void Evaluator::motion_jacobian(DMatrix& mx, bool fx, DMatrix& my, bool fy, DMatrix& mz,
                                bool fz, const Tree* term) {
  const int n = element->NCOF;
  DMatrix* m[3] = {&mx, &my, &mz};
  const bool flag[3] = {fx, fy, fz};
  for (int a = 0; a < 3; ++a)
    if (flag[a]) zero_matrix(*m[a], n, n);
  FormScope scope(*this, term);
  if (term == nullptr || term->op == TreeOp::realzero) return;
  DVector& g = take_vector();
  DMatrix& c = take_matrix();
  for (int q = 1; q <= volume_points; ++q) {
    quad_index = static_cast<uint8_t>(q);
    Locator& loc = quad_locator(kVolumeQuad, q);
    current = &loc;
    eval_vg(g, term);
    if (!loc.gradients_evaluated) loc.basis_gradients();
    const double w = quad_weights[kVolumeQuad][q].weight[0];
    const DVector* grad[3] = {&loc.bx, &loc.by, &loc.bz};
    for (int a = 0; a < 3; ++a) {
      // For an axis beyond the cell's dimension the matrix keeps its zeros, as there is no
      // derivative along it.
      if (!flag[a] || a >= element->NDIM) continue;
      colrow(c, g, *grad[a]);
      for (int32_t i = 1; i <= n && i <= c.I; ++i)
        for (int32_t j = 1; j <= n && j <= c.J; ++j) (*m[a])(i, j) += w * c(i, j);
    }
  }
}
