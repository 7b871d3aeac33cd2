// ARRAY- and MATRIX-valued evaluation: element-wise functions, arithmetic
// with scalars, matrix products and solves, over the evaluator's work pools.
#include <cmath>
#include <cstdio>

#include "base/numeric_utils.h"
#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "containers/matrix_work.h"
#include "control/pde_data.h"
#include "equations/evaluator.h"
#include "equations/formulas.h"
#include "expr/parameter.h"
#include "expr/tree.h"
#include "numerics/special_functions.h"

namespace {

// At this argument exp is about 1e300, which a double still holds (its largest value is about
// 1.8e308). EXP refuses a larger argument and gives 0 below the negative of this limit.
constexpr double kExpLimit = 690.7755279;

[[noreturn]] void fail(const Tree* node, const char* message) {
  Parse_Error_at_tree(node, message, nullptr, nullptr);
}

// A message with the value in parentheses.
[[noreturn]] void fail_value(const Tree* node, const char* message, double x) {
  char value[48];
  std::snprintf(value, sizeof value, "(%g)", x);
  Parse_Error_at_tree(node, message, value, nullptr);
}

[[noreturn]] void illegal(Evaluator& ev, const Tree* node, const char* caller) {
  ev.illegal_operator(node, caller);
}

// 3.0 and -2.0 pass and 0.5 does not. An infinity passes too, since floor leaves it as it is,
// while a NaN fails because it equals nothing.
bool is_integer(double y) {
  return y == std::floor(y);
}

// The element-wise unary operators of both families; false when op is not
// one of them.
bool unary_element(const Tree* node, double& x) {
  // x is the argument on entry and the result on return true. For an unknown operator x stays as
  // it was, and the caller raises the error with its own wording, ARRAY or MATRIX.
  switch (node->op) {
    case TreeOp::negateop:
      x = -x;
      return true;
    case TreeOp::intpower:
      x = int_power(node->index, x);
      return true;
    case TreeOp::square:
      x = x * x;
      return true;
    case TreeOp::sqrt:
      if (x < 0) fail_value(node, "Square Root of Negative Number ", x);
      x = std::sqrt(x);
      return true;
    case TreeOp::abs:
      x = std::fabs(x);
      return true;
    case TreeOp::asinop:
    case TreeOp::acosop: {
      // Rounding can carry a computed sine or cosine just past 1. An argument up to 1.00001 in
      // size is accepted and clamped, so 1.000004 is taken as 1 and ASIN gives pi/2, while 1.1 is
      // an error. Without the clamp asin and acos would give NaN.
      if (std::fabs(x) > 1.00001)
        fail(node, node->op == TreeOp::asinop ? "ASIN Argument Out of Range"
                                              : "ACOS Argument Out of Range");
      double c = x > 1 ? 1 : (x < -1 ? -1 : x);
      x = node->op == TreeOp::asinop ? std::asin(c) : std::acos(c);
      return true;
    }
    case TreeOp::atanop:
      x = std::atan(x);
      return true;
    case TreeOp::sinop:
      x = std::sin(x);
      return true;
    case TreeOp::cosop:
      x = std::cos(x);
      return true;
    case TreeOp::tanop:
      x = std::tan(x);
      return true;
    case TreeOp::sinhop:
      x = std::sinh(x);
      return true;
    case TreeOp::coshop:
      x = std::cosh(x);
      return true;
    case TreeOp::tanhop:
      x = std::tanh(x);
      return true;
    case TreeOp::sechop:
      x = 1 / std::cosh(x);
      return true;
    case TreeOp::cothhop:
      x = std::cosh(x) / std::sinh(x);
      return true;
    case TreeOp::cschop:
      x = 1 / std::sinh(x);
      return true;
    case TreeOp::besjop:
      x = bessj(node->index, x);
      return true;
    case TreeOp::besyop:
      x = bessy(node->index, x);
      return true;
    case TreeOp::besiop:
      x = bessi(node->index, x);
      return true;
    case TreeOp::beskop:
      x = bessk(node->index, x);
      return true;
    case TreeOp::erfcop:
      x = erfc_poly(x);
      return true;
    case TreeOp::erfop:
      x = 1 - erfc_poly(x);
      return true;
    case TreeOp::expop:
      if (x > kExpLimit) {
        char value[48];
        std::snprintf(value, sizeof value, "(%g)", x);
        Parse_Error_at_tree(node, "Argument of EXP is too large ", value,
                            "\nMaximum allowed is 690");
      }
      x = x < -kExpLimit ? 0 : std::exp(x);
      return true;
    case TreeOp::log10op:
    case TreeOp::logop: {
      bool ten = node->op == TreeOp::log10op;
      if (x < 0) fail_value(node, ten ? "Log10 of Negative Number " : "Log of Negative Number ", x);
      // The logarithm of 0 is kept finite: an argument from 0 to 1e-300 gives a LOG of about
      // -690.78 and a LOG10 of -300 instead of minus infinity.
      if (x <= 1e-300) x = 1e-300;
      x = ten ? std::log(x) / 2.302585092994046 : std::log(x);
      return true;
    }
    case TreeOp::recipop:
      if (x == 0) fail(node, "Reciprocal of Zero");
      x = 1 / x;
      return true;
    case TreeOp::signop:
      x = x < 0 ? -1 : 1;
      return true;
    case TreeOp::ustepf:
      x = x < 0 ? 0 : 1;
      return true;
    case TreeOp::gamma:
      if (x <= 0) fail(node, "GAMMA Argument Out of Range");
      x = gamma_fn(x);
      return true;
    case TreeOp::eifun:
      if (x <= 0) fail(node, "EXPINT Argument Out of Range");
      x = ei(x);
      return true;
    case TreeOp::expint:
      if (x <= 0) fail(node, "EXPINT Argument Out of Range");
      x = ::expint(static_cast<uint16_t>(node->index), x);
      return true;
    default:
      return false;
  }
}

// The element-wise binary operators of arrays (x left, y right); false
// when op is not one of them.
bool binary_element(const Tree* node, double& x, double y) {
  switch (node->op) {
    case TreeOp::addop:
      x = x + y;
      return true;
    case TreeOp::subop:
      x = x - y;
      return true;
    case TreeOp::mulop:
      x = x * y;
      return true;
    case TreeOp::divop:
      if (y == 0) fail(node, "Divide by zero");
      x = x / y;
      return true;
    case TreeOp::modop:
      x = std::fmod(x, y);
      return true;
    case TreeOp::powerop:
      // std::pow gives NaN for a negative finite base with a fractional exponent, so this is
      // caught first: -8 to the power 2 gives 64, while -8 to the power 0.5 is an error.
      if (x < 0 && !is_integer(y)) fail(node, "Fractional Power of Negative Number");
      x = std::pow(x, y);
      return true;
    case TreeOp::atan2op:
      x = std::atan2(x, y);
      return true;
    case TreeOp::atan2piop:
      x = angle_of(x, y);
      return true;
    case TreeOp::minop:
      x = x < y ? x : y;
      return true;
    case TreeOp::maxop:
      x = x > y ? x : y;
      return true;
    case TreeOp::urampf:
      // The last branch is reached with x >= 0 and y < 0, so x - y is positive and the quotient
      // lies between 0 and 1. For x = 1 and y = -3 the result is 1 / 4 = 0.25.
      x = x < 0 ? 0 : (y >= 0 ? 1 : x / (x - y));
      return true;
    case TreeOp::gammai:
      if (x <= 0) fail(node, "GAMMA Argument Out of Range");
      x = gamma_upper(x, y > 0 ? y : 0);
      return true;
    default:
      return false;
  }
}

// Problem, formulas, parameter table and record are tried in turn, and a null at any step ends in
// the invalid reference error. The callers use the returned record without a test of their own.
ParameterRecord* parameter_of(Evaluator& ev, const Tree* node) {
  PDEData* pd = ev.problem();
  Parameter* table = pd && pd->formulas ? pd->formulas->parameters : nullptr;
  ParameterRecord* rec = table ? table->record(node->index) : nullptr;
  if (rec == nullptr) ev.invalid_global_reference(node);
  return rec;
}

// Gives back one pool vector or matrix on every way out.
struct VectorLoan {
  // The loan holds a reference to the pool's own vector, not a copy, so a result must be copied
  // out before the loan ends. give_vector() does not say which vector it gives back, so loans have
  // to end in the reverse order of taking; local objects do this by themselves, also when an error
  // is thrown.
  Evaluator& ev;
  DVector& v;
  explicit VectorLoan(Evaluator& e) : ev(e), v(e.take_vector()) {}
  ~VectorLoan() { ev.give_vector(); }
};
struct MatrixLoan {
  Evaluator& ev;
  DMatrix& m;
  explicit MatrixLoan(Evaluator& e) : ev(e), m(e.take_matrix()) {}
  ~MatrixLoan() { ev.give_matrix(); }
};

void copy_matrix(DMatrix& to, const DMatrix& from) {
  to.Resize(from.I, from.J, 0);
  for (int i = 1; i <= from.I; ++i)
    for (int j = 1; j <= from.J; ++j) to(i, j) = from(i, j);
}

}  // namespace

namespace arrays {

// result belongs to the caller and is passed straight down the recursion; a node with one array
// operand is worked out in place. A null tree leaves result unchanged.
void eval_array(Evaluator& ev, DVector& result, const Tree* tree) {
  KX_TRACE_THREAD("arrays::eval_array", ev.thread);
  if (tree == nullptr) return;
  // A scalar tree can get here as one branch of an IF or as the definition of an ARRAY parameter;
  // it becomes an array of length 1.
  if (tree->valclass == ValClass::Scalar) {
    result.resize(1, -1);
    result[1] = ev.eval(tree);
    return;
  }
  if (tree->valclass != ValClass::Array || tree->group > 7) illegal(ev, tree, "Array Evaluator");
  switch (tree->group) {
    case TreeGroup::leafops: {
      if (tree->op != TreeOp::arrayref) illegal(ev, tree, "Array Evaluator");
      ParameterRecord* rec = parameter_of(ev, tree);
      // Listed elements take precedence over the definition tree. They are evaluated anew at each
      // reference, so nothing is kept from an earlier point.
      if (rec->elements.size() > 0) {
        int n = rec->elements.size();
        result.resize(n, -1);
        for (int i = 1; i <= n; ++i) result[i] = ev.eval(rec->elements[i]);
      } else {
        eval_array(ev, result, rec->definition);
      }
      return;
    }
    case TreeGroup::unops:
      array_unop(ev, result, tree);
      return;
    case TreeGroup::binops:
      array_binop(ev, result, tree);
      return;
    case TreeGroup::weirdops: {
      if (tree->op != TreeOp::ifthen) illegal(ev, tree, "Array Evaluator");
      double x = ev.eval(tree->extra);
      // A NaN condition counts as true. Only the chosen branch is evaluated, so a divide by zero
      // in the other one raises no error.
      eval_array(ev, result, (x != 0 || std::isnan(x)) ? tree->left : tree->right);
      return;
    }
    default:
      illegal(ev, tree, "Array Evaluator");
  }
}

void eval_array_p(Evaluator& ev, DVector& result, const Tree* tree, const DPoint3& p) {
  KX_TRACE_THREAD("arrays::eval_array(p)", ev.thread);
  ev.set_point(p.x, p.y, p.z);
  ev.set_region(0);
  eval_array(ev, result, tree);
}

void array_unop(Evaluator& ev, DVector& result, const Tree* node) {
  KX_TRACE_THREAD("arrays::array_unop", ev.thread);
  eval_array(ev, result, node->left);
  if (node->valclass != ValClass::Array) return;
  for (int i = 1; i <= result.size(); ++i) {
    double x = result[i];
    if (!unary_element(node, x)) fail(node, "Illegal ARRAY Operator");
    result[i] = x;
  }
}

void array_binop(Evaluator& ev, DVector& result, const Tree* node) {
  KX_TRACE_THREAD("arrays::array_binop", ev.thread);
  const Tree* l = node->left;
  const Tree* r = node->right;
  int lc = l ? int(l->valclass) : int(ValClass::Scalar);
  int rc = r ? int(r->valclass) : int(ValClass::Scalar);
  if (lc == ValClass::Matrix) {
    if (rc != ValClass::Array) fail(node, "unimplemented");
    MatrixLoan m(ev);
    // The operand needs a vector of its own: each row's sum reads the whole of it, and its length
    // J can differ from the result's length I. A 2 by 3 matrix takes an array of 3 and gives an
    // array of 2.
    VectorLoan a(ev);
    Matrices::eval_matrix(ev, m.m, l);
    eval_array(ev, a.v, r);
    if (a.v.size() != m.m.J) fail(r, "Array Length Mismatch");
    if (node->op != TreeOp::mulmulop) fail(r, "Illegal ARRAY Operator");
    result.resize(m.m.I, -1);
    for (int i = 1; i <= m.m.I; ++i) {
      double s = 0;
      for (int j = 1; j <= m.m.J; ++j) s += m.m(i, j) * a.v[j];
      result[i] = s;
    }
    return;
  }
  if (lc == ValClass::Array) {
    eval_array(ev, result, l);
    if (rc == ValClass::Matrix) {
      // The quotient is the x that solves m * x = result. With the matrix rows (2, 0) and (0, 4)
      // and the array (2, 4) it is (1, 1).
      if (node->op != TreeOp::divdivop) fail(node, "Illegal ARRAY Operator");
      MatrixLoan m(ev);
      Matrices::eval_matrix(ev, m.m, r);
      if (m.m.I != m.m.J) fail(r, "Matrix must be square");
      if (m.m.I != result.size()) fail(r, "Array Length Mismatch");
      VectorLoan x(ev);
      LVector piv;
      // The solve works on a copy: the pool matrix may be reused above.
      MatrixLoan f(ev);
      copy_matrix(f.m, m.m);
      x.v.resize(result.size(), -1);
      // A singular matrix would give huge garbage values as the solution.
      if (f.m.solve(x.v, result, piv) == 0) fail(r, "Matrix inverse failed.");
      for (int i = 1; i <= result.size(); ++i) result[i] = x.v[i];
      return;
    }
    if (rc == ValClass::Array) {
      VectorLoan y(ev);
      eval_array(ev, y.v, r);
      if (y.v.size() != result.size()) fail(r, "Array Length Mismatch");
      for (int i = 1; i <= result.size(); ++i) {
        double x = result[i];
        if (!binary_element(node, x, y.v[i])) fail(node, "Illegal ARRAY Operator");
        result[i] = x;
      }
      return;
    }
    if (rc == ValClass::Scalar) {
      double y = ev.eval(r);
      // The whole array is tested before an element is changed: (4, -1) to the power 0.5 fails
      // while the 4 is still a 4.
      if (node->op == TreeOp::powerop && !is_integer(y))
        for (int i = 1; i <= result.size(); ++i)
          if (result[i] < 0) fail(node, "Fractional Power of Negative Number");
      for (int i = 1; i <= result.size(); ++i) {
        double x = result[i];
        if (!binary_element(node, x, y)) fail(node, "Illegal ARRAY Operator");
        result[i] = x;
      }
      return;
    }
    // A right operand of another class would be dropped without a word.
    fail(node, "Illegal ARRAY Operator");
  }
  if (lc == ValClass::Scalar && rc == ValClass::Array) {
    eval_array(ev, result, r);
    double k = ev.eval(l);
    for (int i = 1; i <= result.size(); ++i) {
      // Every element starts again from the scalar, because binary_element overwrites its left
      // operand. Here the scalar is the left side, so 1 - (2, 3) gives (-1, -2).
      double x = k;
      if (!binary_element(node, x, result[i])) fail(node, "Illegal ARRAY Operator");
      result[i] = x;
    }
    return;
  }
  fail(node, "Illegal ARRAY Operator");
}

}  // namespace arrays

namespace Matrices {

// The rules are those of eval_array: result is filled in place, a null tree leaves it unchanged,
// and a scalar becomes a 1 by 1 matrix.
void eval_matrix(Evaluator& ev, DMatrix& result, const Tree* tree) {
  KX_TRACE_THREAD("Matrices::eval_matrix", ev.thread);
  if (tree == nullptr) return;
  if (tree->valclass == ValClass::Scalar) {
    result.Resize(1, 1, 0);
    result(1, 1) = ev.eval(tree);
    return;
  }
  if (tree->valclass != ValClass::Matrix || tree->group > 7) illegal(ev, tree, "Matrix Evaluator");
  switch (tree->group) {
    case TreeGroup::leafops: {
      if (tree->op != TreeOp::matrixref) illegal(ev, tree, "Matrix Evaluator");
      ParameterRecord* rec = parameter_of(ev, tree);
      if (rec->matrix.size() > 0) {
        int rows = rec->matrix.size();
        // The first row sets the width. With rows (1, 2, 3) and (4) the second row is filled up as
        // (4, 0, 0), and entries beyond the first row's length are not read.
        int cols = rec->matrix[1].size();
        result.Resize(rows, cols, 0);
        for (int i = 1; i <= rows; ++i)
          for (int j = 1; j <= cols; ++j)
            result(i, j) = j <= rec->matrix[i].size() ? ev.eval(rec->matrix[i][j]) : 0;
      } else {
        eval_matrix(ev, result, rec->definition);
      }
      return;
    }
    case TreeGroup::unops:
      matrix_unop(ev, result, tree);
      return;
    case TreeGroup::binops:
      matrix_binop(ev, result, tree);
      return;
    case TreeGroup::weirdops: {
      if (tree->op != TreeOp::ifthen) illegal(ev, tree, "Matrix Evaluator");
      double x = ev.eval(tree->extra);
      eval_matrix(ev, result, (x != 0 || std::isnan(x)) ? tree->left : tree->right);
      return;
    }
    default:
      illegal(ev, tree, "Matrix Evaluator");
  }
}

void eval_matrix_p(Evaluator& ev, DMatrix& result, const Tree* tree, const DPoint3& p) {
  KX_TRACE_THREAD("Matrices::eval_matrix(p)", ev.thread);
  ev.set_point(p.x, p.y, p.z);
  ev.set_region(0);
  eval_matrix(ev, result, tree);
}

void matrix_unop(Evaluator& ev, DMatrix& result, const Tree* node) {
  KX_TRACE_THREAD("Matrices::matrix_unop", ev.thread);
  eval_matrix(ev, result, node->left);
  if (node->op == TreeOp::transposop) {
    MatrixLoan t(ev);
    // Rows and columns change places, so a 2 by 3 matrix becomes 3 by 2. The turn goes through a
    // second matrix, since writing in place would overwrite elements not yet read.
    t.m.Resize(result.J, result.I, 0);
    for (int i = 1; i <= result.I; ++i)
      for (int j = 1; j <= result.J; ++j) t.m(j, i) = result(i, j);
    copy_matrix(result, t.m);
    return;
  }
  if (node->op == TreeOp::invertop) {
    ThreadContext* tc = current_thread_context(ev.thread);
    MatrixWork* w = tc ? tc->matrix_work() : nullptr;
    // The tests run from left to right, so invert is called only with the thread's work space at
    // hand and a square matrix. It replaces result by its inverse, and a return of 0 is a failure.
    if (w == nullptr || result.I != result.J || result.invert(*w) == 0)
      fail(node, "Matrix inverse failed.");
    return;
  }
  // Other operators act on each element alone: EXP of a matrix is the exponential of each element,
  // not the matrix exponential.
  for (int i = 1; i <= result.I; ++i)
    for (int j = 1; j <= result.J; ++j) {
      double x = result(i, j);
      if (!unary_element(node, x)) fail(node, "Illegal MATRIX Operator");
      result(i, j) = x;
    }
}

void matrix_binop(Evaluator& ev, DMatrix& result, const Tree* node) {
  KX_TRACE_THREAD("Matrices::matrix_binop", ev.thread);
  const Tree* l = node->left;
  const Tree* r = node->right;
  int lc = l ? int(l->valclass) : int(ValClass::Scalar);
  int rc = r ? int(r->valclass) : int(ValClass::Scalar);
  if (lc == ValClass::Matrix) {
    eval_matrix(ev, result, l);
    if (rc == ValClass::Matrix) {
      MatrixLoan b(ev);
      eval_matrix(ev, b.m, r);
      if (node->op == TreeOp::mulmulop) {
        if (b.m.I != result.J) fail(node, "Matrix Dimension Mismatch");
        // p is needed because row i of result is read again for each column j. A 2 by 3 matrix
        // times a 3 by 4 matrix gives 2 by 4.
        MatrixLoan p(ev);
        p.m.Resize(result.I, b.m.J, 0);
        for (int i = 1; i <= result.I; ++i)
          for (int j = 1; j <= b.m.J; ++j) {
            double s = 0;
            for (int k = 1; k <= result.J; ++k) s += result(i, k) * b.m(k, j);
            p.m(i, j) = s;
          }
        copy_matrix(result, p.m);
        return;
      }
      if (node->op == TreeOp::divdivop) {
        // The result is inverse(b) * result, the matrix X that solves b * X = result, so the
        // inverse stands on the left. As 1 by 1 matrices, 6 over 2 gives 0.5 * 6 = 3. Division of
        // an array by a matrix has the same meaning but goes through solve() instead of invert().
        if (result.I != result.J || b.m.I != b.m.J || b.m.I != result.I)
          fail(node, "Matrix Dimension Mismatch");
        ThreadContext* tc = current_thread_context(ev.thread);
        MatrixWork* w = tc ? tc->matrix_work() : nullptr;
        if (w == nullptr || b.m.invert(*w) == 0) fail(node, "Matrix inverse failed");
        MatrixLoan p(ev);
        p.m.Resize(result.I, result.J, 0);
        for (int i = 1; i <= result.I; ++i)
          for (int j = 1; j <= result.J; ++j) {
            double s = 0;
            for (int k = 1; k <= result.I; ++k) s += b.m(i, k) * result(k, j);
            p.m(i, j) = s;
          }
        copy_matrix(result, p.m);
        return;
      }
      if (b.m.I != result.I || b.m.J != result.J) fail(node, "Matrix Dimension Mismatch");
      for (int i = 1; i <= result.I; ++i)
        for (int j = 1; j <= result.J; ++j) {
          double x = result(i, j);
          if (!binary_element(node, x, b.m(i, j)) || node->op == TreeOp::urampf ||
              node->op == TreeOp::gammai)
            fail(node, "Illegal MATRIX Operator");
          result(i, j) = x;
        }
      return;
    }
    if (rc == ValClass::Scalar) {
      double k = ev.eval(r);
      // The operator is settled before the loop, so the loop can ignore what binary_element
      // returns. The ATAN2 forms, legal between two matrices, are not legal with a scalar.
      switch (node->op) {
        case TreeOp::addop:
        case TreeOp::subop:
        case TreeOp::mulop:
        case TreeOp::divop:
        case TreeOp::modop:
        case TreeOp::powerop:
        case TreeOp::minop:
        case TreeOp::maxop:
          break;
        default:
          fail(node, "Illegal MATRIX Operator");
      }
      for (int i = 1; i <= result.I; ++i)
        for (int j = 1; j <= result.J; ++j) {
          double x = result(i, j);
          binary_element(node, x, k);
          result(i, j) = x;
        }
      return;
    }
    fail(node, "Illegal MATRIX Operator");
  }
  if (lc == ValClass::Array) fail(l, "What?");
  if (lc == ValClass::Scalar && rc == ValClass::Matrix) {
    eval_matrix(ev, result, r);
    double k = ev.eval(l);
    // With the scalar on the left just the four arithmetic operators are legal; power, MOD, MIN
    // and MAX need the matrix on the left.
    switch (node->op) {
      case TreeOp::addop:
      case TreeOp::subop:
      case TreeOp::mulop:
      case TreeOp::divop:
        break;
      default:
        fail(node, "Illegal MATRIX Operator");
    }
    for (int i = 1; i <= result.I; ++i)
      for (int j = 1; j <= result.J; ++j) {
        double x = result(i, j);
        // No zero test here: a zero element gives an infinite element.
        if (node->op == TreeOp::divop)
          result(i, j) = k / x;
        else {
          double v = k;
          binary_element(node, v, x);
          result(i, j) = v;
        }
      }
    return;
  }
  fail(node, "Illegal MATRIX Operator");
}

}  // namespace Matrices
