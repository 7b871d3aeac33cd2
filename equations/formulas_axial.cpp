// R and PHI derivatives in the 3-D cylindrical systems (meshed in x, y, z
// about the x axis, system 7, or the y axis, system 8) rewritten into
// derivatives along the mesh's Cartesian coordinates.
#include "base/trace.h"
#include "control/pde_data.h"
#include "equations/formulas.h"
#include "equations/formulas_analysis.h"
#include "expr/coordinate_leaf.h"
#include "expr/metric.h"
#include "expr/modifier.h"
#include "expr/tree.h"

namespace {

constexpr int kR = 4;
constexpr int kPhi = 5;

bool cylindrical(int code) {
  return code == kR || code == kPhi;
}

Tree* binary(int op, Tree* a, Tree* b, const TextLoc& where) {
  Tree* t = new Tree(op);
  t->left = a;
  t->right = b;
  t->where = where;
  return t;
}

int rewrite(Tree*& n, PDEData& pd, Modifier& m) {
  if (n == nullptr) return 0;
  // 1. Two cylindrical codes: the outer one moves to a derivative node of
  // its own, and the inner derivative is rewritten first.
  if (cylindrical(n->dc1) && cylindrical(n->dc2)) {
    Tree* d = new_unop(n, TreeOp::deriv);
    d->where = n->where;
    d->dc1 = n->dc1;
    n->dc1 = n->dc2;
    n->dc2 = n->dc3;
    n->dc3 = 0;
    n = d;
    return rewrite(n, pd, m);
  }
  // 2. Operands first.
  int count = 0;
  if (n->group != TreeGroup::leafops)
    for (int k = 1; k <= n->nleaf && k <= 3; ++k) {
      Tree* leaf = n->leaf(k);
      if (leaf == nullptr) continue;
      count += rewrite(leaf, pd, m);
      n->set_leaf(k, leaf);
    }
  // 3. This node's own derivative.
  if (!cylindrical(n->dc1)) return count;
  const int system = pd.metric != nullptr ? pd.metric->system : 0;
  if (system == 7 || system == 8) {
    const int a = system == 7 ? 2 : 1;
    const TextLoc where = n->where;
    const int code = n->dc1;
    Tree* na = copy_tree(n);
    na->dc1 = static_cast<uint8_t>(a);
    n->dc1 = 3;
    Tree* replaced = nullptr;
    if (code == kPhi) {
      replaced =
          binary(TreeOp::subop, binary(TreeOp::mulop, n, coordinate_leaf(&pd, a, where), where),
                 binary(TreeOp::mulop, na, coordinate_leaf(&pd, 3, where), where), where);
    } else {
      Tree* a_over_r = binary(TreeOp::divop, coordinate_leaf(&pd, a, where),
                              coordinate_leaf(&pd, kR, where), where);
      Tree* z_over_r = binary(TreeOp::divop, coordinate_leaf(&pd, 3, where),
                              coordinate_leaf(&pd, kR, where), where);
      replaced = binary(TreeOp::addop, binary(TreeOp::mulop, na, a_over_r, where),
                        binary(TreeOp::mulop, n, z_over_r, where), where);
    }
    n = replaced;
    ++count;
  }
  m.differ_in_place(n);
  analysis::simplify(m, n);
  return count;
}

}  // namespace

int Formulas::axialize_deriv(Tree*& tree) {
  KX_TRACE("Formulas::axialize_deriv");
  PDEData& pd = **problem;
  return rewrite(tree, pd, *analyser);
}
