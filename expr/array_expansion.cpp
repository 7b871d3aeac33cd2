// Complex branches (REAL and IMAG resolved on explicit complex pairs) and
// the element-by-element expansion of ARRAY and MATRIX expressions.
#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "equations/formulas.h"
#include "expr/modifier.h"
#include "expr/parameter.h"
#include "expr/simplifier_helpers.h"
#include "expr/tree.h"
#include "expr/tree_vector.h"

using namespace simplifier_helpers;

namespace {

// Lists the operators that distribute over elements. mulmulop is left out because expand_array
// gives it its own row-by-column treatment.
bool arithmetic(int op) {
  return op == TreeOp::addop || op == TreeOp::subop || op == TreeOp::mulop || op == TreeOp::divop;
}

// Gives null while no problem, formulas or parameter table is bound. The expanders then return
// with their output untouched.
ParameterRecord* record_of(const PDEData* problem, const Tree* leaf) {
  Parameter* params =
      problem != nullptr && problem->formulas != nullptr ? problem->formulas->parameters : nullptr;
  return params != nullptr ? params->record(leaf->index) : nullptr;
}

// A copy of node (operator and fields, no leaves) over a and b.
Tree* like(const Tree* node, Tree* a, Tree* b) {
  // Takes a and b over as children, so a subtree used for several elements has to be copied by the
  // caller first.
  Tree* t = node->clone_node();
  t->left = a;
  t->right = b;
  t->extra = nullptr;
  return t;
}

}  // namespace

// Returns the root that replaces p, which the caller must store back. A REAL or IMAG node
// disappears and its operand is handed to real_branch or imag_branch; any other node stays and has
// its leaves replaced in place. What hangs below a subref is not entered.
Tree* Modifier::complex_branch(Tree* p) {
  KX_TRACE_THREAD("Modifier::complex_branch", thread);
  changed = 0;
  if (p == nullptr) return nullptr;
  if (p->op == TreeOp::realpart || p->op == TreeOp::imagpart) {
    bool real = p->op == TreeOp::realpart;
    Tree* x = p->left;
    // Unlinked first so that deleting the REAL or IMAG node does not take its operand along.
    p->left = nullptr;
    Tree::delete_node(p);
    return real ? real_branch(x) : imag_branch(x);
  }
  if (p->op != TreeOp::subref)
    for (int k = 1; k <= p->nleaf && k <= 3; ++k)
      if (p->leaf(k) != nullptr) p->set_leaf(k, complex_branch(p->leaf(k)));
  return p;
}

// Replaces each pair it reaches by its first leaf and keeps the operators around it, so
// (a,b)+(c,d) becomes a+c. The kept leaf is searched again, since it may hold a further pair.
Tree* Modifier::real_branch(Tree* p) {
  KX_TRACE_THREAD("Modifier::real_branch", thread);
  changed = 0;
  if (p == nullptr) return nullptr;
  if (p->op == TreeOp::complexval) return real_branch(p->keep_leaf(1));
  if (p->op != TreeOp::subref)
    for (int k = 1; k <= p->nleaf && k <= 3; ++k)
      if (p->leaf(k) != nullptr) p->set_leaf(k, real_branch(p->leaf(k)));
  return p;
}

// Works like real_branch but keeps the second leaf: (a,b)+(c,d) becomes b+d.
Tree* Modifier::imag_branch(Tree* p) {
  KX_TRACE_THREAD("Modifier::imag_branch", thread);
  changed = 0;
  if (p == nullptr) return nullptr;
  if (p->op == TreeOp::complexval) return imag_branch(p->keep_leaf(2));
  if (p->op != TreeOp::subref)
    for (int k = 1; k <= p->nleaf && k <= 3; ++k)
      if (p->leaf(k) != nullptr) p->set_leaf(k, imag_branch(p->leaf(k)));
  return p;
}

// Fills out, counted from 1, with one tree per element and leaves p itself unchanged. The case is
// chosen from the valclass stored on the operands, so p must have been through classify_value. The
// code relies on illegal_operator and the parse errors not returning.
int Modifier::expand_array(TreeVector& out, Tree* p) {
  KX_TRACE_THREAD("Modifier::expand_array", thread);
  if (p == nullptr) return ValClass::Unknown;
  switch (p->group) {
    case TreeGroup::unops: {
      expand_array(out, p->left);
      // Each element gets its own clone of the operator, so a unary minus on a three-element array
      // becomes three negated trees.
      for (int i = 1; i <= out.size(); ++i) out[i] = like(p, out[i], nullptr);
      return ValClass::Array;
    }
    case TreeGroup::binops: {
      Tree* l = p->left;
      Tree* r = p->right;
      int lc = l->valclass;
      int rc = r->valclass;
      if (lc == ValClass::Array && rc != ValClass::Scalar) {
        if (rc != ValClass::Array || !arithmetic(p->op)) p->illegal_operator("Expression Analyzer");
        TreeVector temp;
        expand_array(out, l);
        expand_array(temp, r);
        if (temp.size() != out.size()) {
          // Released before the error is raised, because the release after the loop is then not
          // reached.
          temp.release(true);
          Parse_Error_at_tree(p, "ARRAY Length Mismatch", nullptr, nullptr);
        }
        for (int i = 1; i <= out.size(); ++i) {
          out[i] = like(p, out[i], temp[i]);
          // The tree now belongs to out[i]; clearing the slot keeps the release below from
          // touching it.
          temp[i] = nullptr;
        }
        temp.release(true);
        return ValClass::Array;
      }
      if (lc == ValClass::Array) {
        if (!arithmetic(p->op)) p->illegal_operator("Expression Analyzer");
        expand_array(out, l);
        // The scalar is copied for each element, as p still owns r and no two elements may share a
        // subtree.
        for (int i = 1; i <= out.size(); ++i) out[i] = like(p, out[i], copy_tree(r));
        return ValClass::Array;
      }
      if (lc == ValClass::Scalar) {
        if (rc != ValClass::Array || !arithmetic(p->op)) p->illegal_operator("Expression Analyzer");
        expand_array(out, r);
        for (int i = 1; i <= out.size(); ++i) out[i] = like(p, copy_tree(l), out[i]);
        return ValClass::Array;
      }
      // What remains is MATRIX times ARRAY under mulmulop, which gives one sum of products per
      // matrix row.
      if (lc != ValClass::Matrix || rc != ValClass::Array || p->op != TreeOp::mulmulop)
        p->illegal_operator("Expression Analyzer");
      TreeVector2 m;
      TreeVector a;
      expand_matrix(m, l);
      expand_array(a, r);
      if (m.size() < 1 || m[1].size() != a.size()) {
        m.release(true);
        a.release(true);
        Parse_Error_at_tree(p, "MATRIX/ARRAY Length Mismatch", nullptr, nullptr);
      }
      out.resize(m.size(), m.size());
      for (int i = 1; i <= m.size(); ++i) {
        // The check above compares only the first row with the array, so the shorter length bounds
        // each row here.
        int n = m[i].size() < a.size() ? m[i].size() : a.size();
        Tree* sum = nullptr;
        for (int j = 1; j <= n; ++j) {
          // A matrix element is used once and moves into the product, while an array element
          // serves each row and is copied.
          Tree* term = make_binary(TreeOp::mulop, m[i][j], copy_tree(a[j]));
          term->where = p->where;
          m[i][j] = nullptr;
          // New terms go on the left: a row of three gives m3*a3 + (m2*a2 + m1*a1). With no
          // columns the sum stays null.
          sum = sum == nullptr ? term : make_binary(TreeOp::addop, term, sum);
          sum->where = p->where;
        }
        out[i] = sum;
      }
      m.release(true);
      a.release(true);
      return ValClass::Array;
    }
    case TreeGroup::leafops: {
      if (p->op != TreeOp::arrayref) p->illegal_operator("Expression Analyzer");
      const ParameterRecord* r = record_of(problem, p);
      if (r == nullptr) return ValClass::Array;
      // mode is the region number. With three locked lists, mode 2 takes the second, while 0 or 5
      // falls back to the general elements.
      if (r->regional && mode > 0 && mode <= r->locked_elements.size())
        out.copy(r->locked_elements[mode]);
      else
        out.copy(r->elements);
      return ValClass::Array;
    }
    default:
      p->illegal_operator("Expression Analyzer");
  }
}

// The two-level counterpart of expand_array: out[i][k] is row i, column k. It needs stored value
// classes in the same way.
int Modifier::expand_matrix(TreeVector2& out, Tree* p) {
  KX_TRACE_THREAD("Modifier::expand_matrix", thread);
  if (p == nullptr) return ValClass::Unknown;
  // f receives the old element and must build it into, or return it as, the new one, since the
  // slot is overwritten.
  auto each = [&](auto f) {
    for (int i = 1; i <= out.size(); ++i)
      for (int k = 1; k <= out[i].size(); ++k) out[i][k] = f(out[i][k]);
  };
  auto refuse = [&] {
    Parse_Error_at_tree(p, "Operator cannot be expanded by Element", nullptr, nullptr);
  };
  switch (p->group) {
    case TreeGroup::unops:
      expand_matrix(out, p->left);
      if (p->op == TreeOp::transposop) {
        // Transposing moves elements and leaves no operator node behind. Taking only j < i swaps
        // each pair once; a second visit would undo the swap.
        for (int i = 1; i <= out.size(); ++i)
          for (int j = 1; j < i; ++j) {
            if (j > out.size() || j > out[i].size() || i > out[j].size()) continue;
            Tree* a = out[i][j];
            out[i][j] = out[j][i];
            out[j][i] = a;
          }
      } else {
        each([&](Tree* e) { return like(p, e, nullptr); });
      }
      return ValClass::Matrix;
    case TreeGroup::binops: {
      Tree* l = p->left;
      Tree* r = p->right;
      int lc = l->valclass;
      int rc = r->valclass;
      // Complex operands count as scalars here, whereas expand_array accepts Scalar alone.
      bool lscalar = lc == ValClass::Scalar || lc == ValClass::Complex;
      bool rscalar = rc == ValClass::Scalar || rc == ValClass::Complex;
      if (lc == ValClass::Matrix && rc == ValClass::Matrix) {
        // A mulmulop of two matrices is refused here too, because its elements do not pair up one
        // to one.
        if (!arithmetic(p->op)) refuse();
        TreeVector2 temp;
        expand_matrix(out, l);
        expand_matrix(temp, r);
        if (temp.size() != out.size()) {
          temp.release(true);
          Parse_Error_at_tree(p, "MATRIX Length Mismatch", nullptr, nullptr);
        }
        for (int i = 1; i <= out.size(); ++i)
          for (int k = 1; k <= out[i].size(); ++k) {
            // Only row counts were compared. Where the right row is shorter, a realzero stands in,
            // so the operator still has two operands.
            Tree* b = k <= temp[i].size() ? temp[i][k] : nullptr;
            if (b != nullptr) temp[i][k] = nullptr;
            out[i][k] = like(p, out[i][k], b != nullptr ? b : new Tree(TreeOp::realzero));
          }
        temp.release(true);
        return ValClass::Matrix;
      }
      if (lc == ValClass::Matrix && rscalar) {
        if (!arithmetic(p->op)) refuse();
        expand_matrix(out, l);
        each([&](Tree* e) { return like(p, e, copy_tree(r)); });
        return ValClass::Matrix;
      }
      if (lscalar && rc == ValClass::Matrix) {
        // Division is missing on purpose of the test: a matrix may be divided by a scalar, but a
        // scalar over a matrix is refused.
        if (p->op != TreeOp::addop && p->op != TreeOp::subop && p->op != TreeOp::mulop) refuse();
        expand_matrix(out, r);
        each([&](Tree* e) { return like(p, copy_tree(l), e); });
        return ValClass::Matrix;
      }
      p->illegal_operator("Expression Analyzer");
    }
    case TreeGroup::leafops: {
      if (p->op != TreeOp::matrixref) p->illegal_operator("Expression Analyzer");
      ParameterRecord* r = record_of(problem, p);
      if (r == nullptr) return ValClass::Matrix;
      // Picks the region's locked matrix by the same rule as expand_array, with the general matrix
      // for mode 0 or a region past the list.
      if (r->regional && mode > 0 && mode <= r->locked_matrix.size())
        out.copy(r->locked_matrix[mode]);
      else
        out.copy(r->matrix);
      return ValClass::Matrix;
    }
    default:
      p->illegal_operator("Expression Analyzer");
  }
}
