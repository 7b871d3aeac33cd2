// Vector and complex evaluation, and the vector functions of scalar value.
#include <cmath>
#include <cstdio>

#include "base/rt_exception.h"
#include "containers/dcomplex.h"
#include "control/pde_data.h"
#include "equations/element.h"
#include "equations/evaluator.h"
#include "geometry/edge.h"
#include "equations/formulas.h"
#include "expr/parameter.h"
#include "expr/tree.h"

namespace {

double norm3(const DPoint3& p) {
  return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
}

// Any nonzero value picks the first branch, and so does NaN; only 0 and -0 pick the second. Both
// conditionals below share this test, so vector and complex branches are chosen alike.
bool selects_then(double x) {
  return x != 0 || std::isnan(x);
}

}  // namespace

// A node of the wrong value class is reported, and evaluation goes on.
void Evaluator::report_illegal(const Tree* node) {
  char text[160];
  // A trap name too long for the buffer is cut at its end, and the text stays terminated.
  std::snprintf(text, sizeof text, "Expression Evaluator has encountered\nan ILLEGAL OPERATOR (%s)",
                node->trap_name());
  report_error(node, text, false);
}

// ---- vectors ----

int Evaluator::eval_vec(DPoint3& result, const Tree* node) {
  // Zeroed before any return, so a null node, a null vector or a reference past the stored
  // subexpressions yields the zero vector without further work.
  result = DPoint3{0, 0, 0};
  if (node == nullptr) return 0;
  NodeScope scope(current_node, node);
  if (node->valclass == ValClass::Scalar) {
    // A scalar lands in x with y and z at zero. The return is 0, as for a null node, not
    // ValClass::Scalar; callers compare the returned class to decide whether they were given a
    // vector.
    result.x = eval(node);
    return 0;
  }
  if (node->valclass != ValClass::Vector && node->valclass != ValClass::Point) report_illegal(node);
  int dim = space_dimension();
  switch (node->group) {
    case TreeGroup::leafops:
      if (node->op == TreeOp::param || node->op == TreeOp::stageparam) {
        int n = node->index;
        int s = current_stage();
        // Stage parameters occupy consecutive records, the first stage at the node's own index:
        // with index 5, stage 1 reads record 5 and stage 3 reads record 7. Outside a stage (s of
        // 0) the index is used as it stands.
        if (node->op == TreeOp::stageparam && s > 0) n = n + s - 1;
        PDEData* pd = problem();
        Parameter* table = pd && pd->formulas ? pd->formulas->parameters : nullptr;
        if (table == nullptr || table->record(n) == nullptr) invalid_global_reference(node);
        // The parameter's own tree for the element's region is evaluated in turn, so the class
        // returned is that tree's and not this node's.
        return eval_vec(result, table->get_param(n, element->REGION));
      }
      // The cases here have no break after this call, and the function has no final return: both
      // rely on illegal_operator not coming back. A case added here must return or end the same
      // way.
      illegal_operator(node);
    case TreeGroup::unops:
      if (node->op == TreeOp::negateop) {
        // Only a Vector may be negated; a Point operand is refused, though the switch accepts
        // Point nodes elsewhere.
        if (eval_vec(result, node->left) != ValClass::Vector) illegal_operator(node);
        result.x = -result.x;
        result.y = -result.y;
        result.z = -result.z;
        return ValClass::Vector;
      }
      if (node->op == TreeOp::passive) return eval_vec(result, node->left);
      illegal_operator(node);
    case TreeGroup::binops:
      return vec_binary(result, node);
    case TreeGroup::vectorops:
      switch (node->op) {
        case TreeOp::vector: {
          double c[3] = {0, 0, 0};
          // Missing components stay 0 and leaves past the third are ignored, so a vector of two
          // leaves has z = 0.
          for (int k = 1; k <= node->nleaf && k <= 3; ++k) {
            const Tree* leaf = node->leaf(k);
            if (leaf != nullptr && leaf->valclass != ValClass::Scalar)
              raise_error(leaf, "Vector requires scalar components");
            c[k - 1] = eval(leaf);
          }
          result = DPoint3{c[0], c[1], c[2]};
          return ValClass::Vector;
        }
        case TreeOp::nullvector:
          return ValClass::Vector;
        case TreeOp::unormop: {
          DPoint3 n;
          // The cell is tested first, so the normal is not asked for when no cell is loaded.
          if (element->CELL == 0 || !current_normal(n)) normal_off_boundary(node);
          result = n;
          return ValClass::Vector;
        }
        case TreeOp::vtcomp: {
          // The part of the vector that lies along the boundary.
          if (element->CELL == 0) tangential_off_boundary(node);
          DPoint3 v;
          eval_vec(v, node->left);
          DPoint3 n, t;
          // With a normal, the normal part is taken away: v = (3, 4) and n = (0, 1) give d = 4 and
          // the result (3, 0). This needs n to be of unit length.
          if (current_normal(n)) {
            const double d = n.x * v.x + n.y * v.y + (dim == 3 ? n.z * v.z : 0.0);
            result = DPoint3{v.x - d * n.x, v.y - d * n.y, dim == 3 ? v.z - d * n.z : 0.0};
          } else if (current_tangent(t)) {
            const double d = t.x * v.x + t.y * v.y + (dim == 3 ? t.z * v.z : 0.0);
            result = DPoint3{d * t.x, d * t.y, dim == 3 ? d * t.z : 0.0};
          } else {
            tangential_off_boundary(node);
          }
          return ValClass::Vector;
        }
        default:
          illegal_operator(node);
      }
    case TreeGroup::weirdops:
      switch (node->op) {
        case TreeOp::ifthen:
          return vec_conditional(result, node);
        case TreeOp::pointval:
        case TreeOp::movepoint:
          eval_point(node, result, dim);
          return ValClass::Point;
        case TreeOp::subdef: {
          int kind = eval_vec(result, node->left);
          int i = node->index;
          // The array grows in steps of eight: index 9 makes room for 16, index 8 for 8. An index
          // below 1 is evaluated and returned but not stored.
          if (i >= 1) {
            if (i > vector_subexpressions.size())
              vector_subexpressions.resize(((i + 7) / 8) * 8, -1);
            vector_subexpressions[i] = result;
          }
          return kind;
        }
        case TreeOp::subref: {
          int i = node->index;
          // Reads what the matching subdef stored, so the definition must be evaluated before its
          // references. The class returned is Vector even if the definition returned another.
          if (i >= 1 && i <= vector_subexpressions.size()) result = vector_subexpressions[i];
          return ValClass::Vector;
        }
        case TreeOp::cubicg: {
          // A copy: the spline caches its last query and the tree is shared
          // by the workers.
          const auto* spline = static_cast<const EdgeSpline*>(node->cubicp);
          if (spline == nullptr) illegal_operator(node);
          EdgeSpline local = *spline;
          double out[3] = {0, 0, 0};
          local.normal_at(out, current->x, current->y);
          result = DPoint3{out[0], out[1], out[2]};
          return ValClass::Vector;
        }
        default:
          illegal_operator(node);
      }
    default:
      illegal_operator(node);
  }
}

// Chooses the rule from the operands' declared classes, a null operand counting as 0. Allowed are
// scalar times vector, vector times or over scalar, and the sum or difference of two vectors or
// two points; other pairings, such as a vector plus a point, end at the last line.
int Evaluator::vec_binary(DPoint3& result, const Tree* node) {
  const Tree* l = node->left;
  const Tree* r = node->right;
  int lc = l ? l->valclass : 0;
  int rc = r ? r->valclass : 0;
  if (lc == ValClass::Scalar && rc == ValClass::Vector) {
    if (node->op != TreeOp::mulop) illegal_operator(node);
    double s = eval(l);
    eval_vec(result, r);
    result = DPoint3{s * result.x, s * result.y, s * result.z};
    return ValClass::Vector;
  }
  if (lc == ValClass::Vector && rc == ValClass::Scalar) {
    if (node->op != TreeOp::mulop && node->op != TreeOp::divop) illegal_operator(node);
    eval_vec(result, l);
    double s = eval(r);
    // Division becomes one reciprocal and three products. A zero divisor raises no error here: s
    // becomes infinite, and so do the nonzero components, while zero components become NaN.
    if (node->op == TreeOp::divop) s = 1 / s;
    result = DPoint3{s * result.x, s * result.y, s * result.z};
    return ValClass::Vector;
  }
  if ((lc == ValClass::Vector && rc == ValClass::Vector) ||
      (lc == ValClass::Point && rc == ValClass::Point)) {
    if (node->op != TreeOp::addop && node->op != TreeOp::subop) illegal_operator(node);
    DPoint3 a, b;
    if (lc == ValClass::Point) {
      eval_point(l, a, space_dimension());
      eval_point(r, b, space_dimension());
    } else {
      eval_vec(a, l);
      eval_vec(b, r);
    }
    double sg = node->op == TreeOp::addop ? 1 : -1;
    result = DPoint3{a.x + sg * b.x, a.y + sg * b.y, a.z + sg * b.z};
    // The operands' class is kept, so the difference of two points is still a Point.
    return lc;
  }
  illegal_operator(node);
}

int Evaluator::vec_conditional(DPoint3& result, const Tree* node) {
  double x = eval(node->extra);
  // An index of 0 marks an ordinary conditional: only the chosen branch is evaluated, so
  // subexpressions defined in the other one are not stored.
  if (node->index == 0) return eval_vec(result, selects_then(x) ? node->left : node->right);
  DPoint3 a, b;
  int ka = eval_vec(a, node->left);
  int kb = eval_vec(b, node->right);
  DPoint3 d{a.x - b.x, a.y - b.y, a.z - b.z};
  // Otherwise both branches are evaluated and must agree within a thousandth of their summed
  // lengths. Lengths 1 and 1.001 along x differ by 0.001 against a limit of 0.002001 and pass; 1
  // and 1.01 do not. Two zero vectors pass, since the comparison is strict.
  if (ka != kb || norm3(d) > 0.001 * (norm3(a) + norm3(b)))
    Parse_Error_at_tree(node, "Discontinuous conditional in Jacobian", nullptr, nullptr);
  result = selects_then(x) ? a : b;
  return selects_then(x) ? ka : kb;
}

int Evaluator::eval_vec_root(DPoint3& result, const Tree* formula) {
  // While the formula runs, context names it, and eval_table files lookups outside a table under
  // it instead of under the table node. The old value is put back on both the normal and the
  // throwing path, so nested root evaluations do not disturb the outer one.
  const Tree* saved = context;
  context = formula;
  try {
    int k = eval_vec(result, formula);
    context = saved;
    return k;
  } catch (...) {
    context = saved;
    throw;
  }
}

// ---- complex values ----

int Evaluator::eval_complex(DComplex& z, const Tree* node) {
  z = DComplex{0, 0};
  if (node == nullptr) return 0;
  NodeScope scope(current_node, node);
  // Unlike eval_vec, this does not take a scalar node as a value: it is reported. Scalars enter
  // complex arithmetic through the mixed cases of the binary operators, which call eval on that
  // side.
  if (node->valclass != ValClass::Complex) report_illegal(node);
  switch (node->group) {
    case TreeGroup::leafops:
      if (node->op == TreeOp::Lambda) {
        PDEData* pd = problem();
        const int m = pd ? pd->current_mode : 0;
        if (pd && m >= 1) {
          // Modes count from 1. Mode 0, or a mode past the end of a list, gives 0 for that part;
          // the two lists are checked separately because their lengths may differ.
          z.re = m <= pd->eigenvalues_real.len ? pd->eigenvalues_real[m] : 0.0;
          z.im = m <= pd->eigenvalues_imag.len ? pd->eigenvalues_imag[m] : 0.0;
        }
        return ValClass::Complex;
      }
      illegal_operator(node);
    case TreeGroup::unops: {
      if (node->left == nullptr || node->left->valclass != ValClass::Complex)
        illegal_operator(node);
      eval_complex(z, node->left);
      switch (node->op) {
        case TreeOp::negateop:
          z = DComplex{-z.re, -z.im};
          return ValClass::Complex;
        case TreeOp::square:
          // The new value is built in full from the old parts before it is assigned, so z may be
          // both operand and result: 3 + 2i gives 5 + 12i.
          z = DComplex{z.re * z.re - z.im * z.im, 2 * z.re * z.im};
          return ValClass::Complex;
        case TreeOp::passive:
          return ValClass::Complex;
        default:
          illegal_operator(node);
      }
    }
    case TreeGroup::binops: {
      const Tree* l = node->left;
      const Tree* r = node->right;
      bool lc = l && l->valclass == ValClass::Complex;
      bool rc = r && r->valclass == ValClass::Complex;
      if (lc && rc) {
        DComplex a, b;
        eval_complex(a, l);
        eval_complex(b, r);
        switch (node->op) {
          case TreeOp::addop:
            z = DComplex{a.re + b.re, a.im + b.im};
            break;
          case TreeOp::subop:
            z = DComplex{a.re - b.re, a.im - b.im};
            break;
          case TreeOp::mulop:
            z = a;
            z.mul(b.re, b.im);
            break;
          case TreeOp::divop:
            z = a;
            z.div(b.re, b.im);
            break;
          default:
            illegal_operator(node);
        }
        return ValClass::Complex;
      }
      if (lc) {
        DComplex a;
        eval_complex(a, l);
        double s = eval(r);
        switch (node->op) {
          case TreeOp::addop:
            // A real operand shifts only the real part in sums and differences, but scales both
            // parts in products and quotients.
            z = DComplex{a.re + s, a.im};
            break;
          case TreeOp::subop:
            z = DComplex{a.re - s, a.im};
            break;
          case TreeOp::mulop:
            z = DComplex{s * a.re, s * a.im};
            break;
          case TreeOp::divop:
            z = DComplex{a.re / s, a.im / s};
            break;
          default:
            illegal_operator(node);
        }
        return ValClass::Complex;
      }
      if (rc) {
        double s = eval(l);
        DComplex b;
        eval_complex(b, r);
        switch (node->op) {
          case TreeOp::addop:
            z = DComplex{s + b.re, b.im};
            break;
          case TreeOp::subop:
            // Subtracting from a real number also flips the imaginary part: 5 - (2 + 3i) is 3 -
            // 3i.
            z = DComplex{s - b.re, -b.im};
            break;
          case TreeOp::mulop:
            z = DComplex{s * b.re, s * b.im};
            break;
          case TreeOp::divop: {
            // A real over a complex number is s times the conjugate over the squared modulus: 10 /
            // (3 + 4i) has m2 = 25 and gives 1.2 - 1.6i.
            double m2 = b.re * b.re + b.im * b.im;
            z = DComplex{s * b.re / m2, -s * b.im / m2};
            break;
          }
          default:
            illegal_operator(node);
        }
        return ValClass::Complex;
      }
      // Two non-complex operands are refused even though the node is classed complex; a complex
      // number is made from two scalars by complexval.
      illegal_operator(node);
    }
    case TreeGroup::complexops:
      switch (node->op) {
        case TreeOp::complex0:
          return ValClass::Complex;
        case TreeOp::complexval: {
          double a = eval(node->left);
          double b = eval(node->right);
          z = DComplex{a, b};
          return ValClass::Complex;
        }
        case TreeOp::cexpop:
        case TreeOp::clogop:
        case TreeOp::csqrtop:
        case TreeOp::conjg: {
          DComplex a;
          eval_complex(a, node->left);
          if (node->op == TreeOp::cexpop)
            z.set_exp(a.re, a.im);
          else if (node->op == TreeOp::clogop)
            z.set_log(a.re, a.im);
          else if (node->op == TreeOp::csqrtop)
            z.set_sqrt(a.re, a.im);
          else
            z = DComplex{a.re, -a.im};
          return ValClass::Complex;
        }
        case TreeOp::cexpop2:
        case TreeOp::clog2:
        case TreeOp::csqrtop2: {
          // These forms take the real and imaginary parts as two separate scalar subtrees, where
          // the forms above take one complex operand.
          double a = eval(node->left);
          double b = eval(node->right);
          if (node->op == TreeOp::cexpop2)
            z.set_exp(a, b);
          else if (node->op == TreeOp::clog2)
            z.set_log(a, b);
          else
            z.set_sqrt(a, b);
          return ValClass::Complex;
        }
        default:
          illegal_operator(node);
      }
    case TreeGroup::weirdops:
      switch (node->op) {
        case TreeOp::ifthen:
          return complex_conditional(z, node);
        case TreeOp::subdef: {
          eval_complex(z, node->left);
          int i = node->index;
          if (i >= 1) {
            if (i > vector_subexpressions.size())
              vector_subexpressions.resize(((i + 7) / 8) * 8, -1);
            // Complex subexpressions share the vectors' array, real part in x and imaginary part
            // in y. A vector and a complex definition must therefore not use the same index, or
            // the later one overwrites the earlier.
            vector_subexpressions[i] = DPoint3{z.re, z.im, 0};
          }
          return ValClass::Complex;
        }
        case TreeOp::subref: {
          int i = node->index;
          if (i >= 1 && i <= vector_subexpressions.size())
            z = DComplex{vector_subexpressions[i].x, vector_subexpressions[i].y};
          return ValClass::Complex;
        }
        default:
          illegal_operator(node);
      }
    default:
      illegal_operator(node);
  }
}

int Evaluator::complex_conditional(DComplex& z, const Tree* node) {
  double x = eval(node->extra);
  if (node->index == 0) return eval_complex(z, selects_then(x) ? node->left : node->right);
  DComplex a, b;
  int ka = eval_complex(a, node->left);
  int kb = eval_complex(b, node->right);
  DComplex d{a.re - b.re, a.im - b.im};
  // The same agreement rule as for vectors, measured by modulus: 3 + 4i and 3 + 4.005i differ by
  // 0.005 against a limit near 0.01 and pass, while 3 + 4.02i would not.
  if (ka != kb || d.modulus() > 0.001 * (a.modulus() + b.modulus()))
    Parse_Error_at_tree(node, "Discontinuous conditional in Jacobian", nullptr, nullptr);
  z = selects_then(x) ? a : b;
  return selects_then(x) ? ka : kb;
}

int Evaluator::eval_complex_root(DComplex& z, const Tree* formula) {
  // Saved and restored as in eval_vec_root, so a throw does not leave context pointing at this
  // formula.
  const Tree* saved = context;
  context = formula;
  try {
    int k = eval_complex(z, formula);
    context = saved;
    return k;
  } catch (...) {
    context = saved;
    throw;
  }
}

// ---- vector functions of scalar value ----

double Evaluator::vscalar(const Tree* node) {
  int dim = space_dimension();
  const Tree* a = node->left;
  DPoint3 v;
  if (dim == 1) {
    // In one dimension a vector stands for its first component. For a vector node only that leaf
    // is evaluated, a null operand counts as 0, and any other non-scalar goes through eval_vec for
    // its x.
    auto first_leaf = [&](const Tree* t) -> double {
      if (t == nullptr) return 0;
      if (t->op == TreeOp::vector) {
        if (t->left && t->left->valclass != ValClass::Scalar)
          raise_error(t->left, "Vector requires scalar components");
        return eval(t->left);
      }
      if (t->valclass != ValClass::Scalar) {
        DPoint3 p;
        eval_vec(p, t);
        return p.x;
      }
      return eval(t);
    };
    if (a && a->op != TreeOp::vector && a->valclass != ValClass::Scalar &&
        a->valclass != ValClass::Vector && a->valclass != ValClass::Point)
      raise_error(a, "Vector requires scalar components");
    switch (node->op) {
      case TreeOp::vector:
        return first_leaf(node);
      case TreeOp::vdot:
        return first_leaf(a) * first_leaf(node->right);
      case TreeOp::vecleng:
      case TreeOp::vxcomp:
      case TreeOp::vncomp:
        return first_leaf(a);
      case TreeOp::vecleng2: {
        double x = first_leaf(a);
        return x * x;
      }
      default:
        return 0;
    }
  }
  // A dimension other than 1, 2 or 3 gives 0 without an error.
  if (dim != 2 && dim != 3) return 0;
  switch (node->op) {
    case TreeOp::vxcomp:
    case TreeOp::vycomp:
    case TreeOp::vzcomp: {
      // The component number comes from the operator's position, so the x, y and z operators must
      // stay consecutive in TreeOp: vycomp gives 2.
      int c = node->op - TreeOp::vxcomp + 1;
      if (dim == 2 && c == 3) illegal_operator(node);
      // For an explicit vector only the requested leaf is evaluated, and a component it does not
      // have is 0.
      if (a && a->op == TreeOp::vector) return c <= a->nleaf ? eval(a->leaf(c)) : 0;
      eval_vec(v, a);
      return c == 1 ? v.x : (c == 2 ? v.y : v.z);
    }
    case TreeOp::vecleng:
    case TreeOp::vecleng2: {
      int k = eval_vec(v, a);
      // A Point has a length only in 2-D; in 3-D the operand must be a Vector.
      bool ok = k == ValClass::Vector || (dim == 2 && k == ValClass::Point);
      if (!ok) vector_required(dim == 3 ? a : node);
      double s = dim == 2 ? v.x * v.x + v.y * v.y : v.x * v.x + v.y * v.y + v.z * v.z;
      return node->op == TreeOp::vecleng ? std::sqrt(s) : s;
    }
    case TreeOp::vncomp: {
      if (eval_vec(v, a) != ValClass::Vector) vector_required(dim == 3 ? a : node);
      DPoint3 n;
      // Tested before the general boundary check so that, in 3-D, a missing reference surface gets
      // its own message.
      if (dim == 3 && !current->normal_valid && current->side == 0)
        raise_error(node,
                    "NORMAL() has been called, but it is unclear\nwhat reference surface is intended.");
      if (element->CELL == 0 || !current_normal(n)) normal_off_boundary(node);
      return dim == 2 ? n.x * v.x + n.y * v.y : n.x * v.x + n.y * v.y + n.z * v.z;
    }
    case TreeOp::vtcomp: {
      if (eval_vec(v, a) != ValClass::Vector) vector_required(dim == 3 ? a : node);
      DPoint3 t, n;
      if (dim == 2) {
        if (element->CELL == 0 || !current_tangent(t)) tangential_off_boundary(node);
        return tangent_sign * (t.x * v.x + t.y * v.y);
      }
      // In 3-D the tangent is tried first, giving a signed component; vtcomp in eval_vec tries the
      // normal first.
      if (element->CELL != 0 && current_tangent(t))
        return tangent_sign * (t.x * v.x + t.y * v.y + t.z * v.z);
      if (element->CELL != 0 && current_normal(n)) {
        const double d = n.x * v.x + n.y * v.y + n.z * v.z;
        const double x = v.x - d * n.x, y = v.y - d * n.y, zc = v.z - d * n.z;
        // With only a normal there is no direction to measure along, so the value is the length of
        // what remains in the surface: v = (3, 4, 5) and n = (0, 0, 1) leave (3, 4, 0), length 5,
        // before tangent_sign is applied.
        return tangent_sign * std::sqrt(x * x + y * y + zc * zc);
      }
      raise_error(node, "Tangential is Ambiguous");
    }
    case TreeOp::vdot: {
      DPoint3 b;
      eval_vec(v, a);
      eval_vec(b, node->right);
      return dim == 2 ? v.x * b.x + v.y * b.y : v.x * b.x + v.y * b.y + v.z * b.z;
    }
    case TreeOp::vcross: {
      // The scalar cross product exists only in 2-D, where it is the z component: (1, 0) with (0,
      // 1) gives 1, and swapping the operands gives -1.
      if (dim == 3) illegal_operator(node);
      DPoint3 b;
      eval_vec(v, a);
      eval_vec(b, node->right);
      return v.x * b.y - v.y * b.x;
    }
    default:
      illegal_operator(node);
  }
}
