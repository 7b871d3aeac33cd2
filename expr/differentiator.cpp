// Symbolic differentiation: derivatives along a coordinate or time (the
// derivative operators of scripts and of the analysis) and with respect to
// a solution variable (the Jacobians of Newton's method).
#include <cmath>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "datafiles/table.h"
#include "equations/fit_list.h"
#include "expr/coordinate_leaf.h"
#include "expr/fuzz_constants.h"
#include "equations/formulas.h"
#include "expr/modifier.h"
#include "expr/parameter.h"
#include "expr/simplifier_helpers.h"
#include "expr/tree.h"

using namespace simplifier_helpers;

namespace {

// The factor 2/sqrt(pi) in the derivative of erf; kLn10 below is ln 10, which turns a derivative
// of ln into one of log10.
constexpr double kTwoOverSqrtPi = 1.1283791670955126;
constexpr double kLn10 = 2.302585092994046;
// The same number as CoordSlot::Time: k == 6 asks for a time derivative in the rules below.
constexpr int kTime = 6;

// Reports a script error at node p. It never returns, so a rule can end in it without a value to
// give back.
[[noreturn]] void cannot(const Tree* p) {
  Parse_Error_at_tree(p, "Can't Differentiate This Function", nullptr, nullptr);
}

// These three shorten the rules. Operands handed in become part of the new node, so a subtree
// needed in two places must be copied first, or two parents would own it.
Tree* bin(int op, Tree* a, Tree* b) {
  return make_binary(op, a, b);
}
Tree* un(int op, Tree* a) {
  return new_unop(a, op);
}
Tree* num(double v) {
  return new Tree(v);
}

// The basis number of variable v (its own; the first variable's when the
// list does not reach v).
int basis_of(const PDEData* problem, int v) {
  if (problem == nullptr || problem->vbasisid.size() < 1) return 0;
  if (v >= 1 && v <= problem->vbasisid.size()) return problem->vbasisid[v];
  return problem->vbasisid[1];
}

FitList* fit_list(const PDEData* problem) {
  return problem != nullptr && problem->formulas != nullptr ? problem->formulas->fits : nullptr;
}

}  // namespace

// ---- entry points ----

Tree* Modifier::differentiate(Tree* p, int k) {
  // Consumes p and returns the root of its derivative. A positive k is a coordinate slot (1-3, 4
  // and 5 for radius and angle, 6 for time); a negative k is solution variable -k, so k = -2
  // differentiates with respect to variable 2. The rules free or reuse the nodes of p, so a caller
  // that still needs the original passes a copy.
  KX_TRACE_THREAD("Differentiator::differentiate", thread);
  if (p == nullptr) return nullptr;
  // The argument is taken: when the rules refuse it, what it has become and
  // whatever they made is freed once.
  if (TreeLedger::open() == nullptr) {
    // The outermost call opens the ledger and calls itself again. That second call, and the nested
    // ones, find it open and go straight to the rules, so only this frame frees anything after a
    // failure.
    TreeLedger ledger(p);
    try {
      return differentiate(p, k);
    } catch (...) {
      ledger.free_all();
      throw;
    }
  }
  // The groups are ordered numbers; whatever lies beyond weirdops has no rule and is refused
  // before the switch.
  if (p->group > TreeGroup::weirdops) cannot(p);
  Tree* r = p;
  switch (p->group) {
    case TreeGroup::leafops:
      r = differ_leafop(p, k);
      break;
    case TreeGroup::unops:
      r = differ_unop(p, k);
      break;
    case TreeGroup::binops:
      r = differ_binop(p, k);
      break;
    case TreeGroup::integrops:
      // The derivative passes under the integral onto the integrand, and the integral node itself
      // stays.
      p->left = differentiate(p->left, k);
      break;
    case TreeGroup::derivops: {
      if (p->op != TreeOp::deriv) cannot(p);
      // A deriv node is carried out, not tagged again. Its operand is detached before the node is
      // deleted, then differentiated by the stored codes, dc3 first because tag_deriv keeps the
      // newest code in dc1. With dc1 = 1 and dc2 = 2 the operand is differentiated along 2, then
      // along 1, and last by k. du1 holds a positive variable number, hence the minus sign.
      Tree* x = p->left;
      int d3 = p->dc3, d2 = p->dc2, d1 = p->dc1, du = p->du1;
      p->left = nullptr;
      Tree::delete_node(p);
      if (d3 != 0) x = differentiate(x, d3);
      if (d2 != 0) x = differentiate(x, d2);
      if (d1 != 0) x = differentiate(x, d1);
      if (du != 0) x = differentiate(x, -du);
      r = differentiate(x, k);
      break;
    }
    case TreeGroup::complexops:
      switch (p->op) {
        case TreeOp::complex0:
          break;
        case TreeOp::complexval:
          p->left = differentiate(p->left, k);
          p->right = differentiate(p->right, k);
          break;
        case TreeOp::realpart:
        case TreeOp::imagpart:
        case TreeOp::conjg:
          p->left = differentiate(p->left, k);
          break;
        case TreeOp::cexpop2:
          r = differ_cexp(p, k);
          break;
        case TreeOp::cargop:
          // The argument of x + iy is atan2(y, x), so the complexval node is turned into atan2op
          // with its leaves swapped and the two-argument rule does the rest. An operand not yet
          // split into real and imaginary parts is refused.
          if (!is_op(p->left, TreeOp::complexval)) cannot(p);
          {
            Tree* c = p->left;
            Tree* x = c->left;
            Tree* y = c->right;
            c->left = y;
            c->right = x;
            c->set_op(TreeOp::atan2op);
            p->left = nullptr;
            Tree::delete_node(p);
            r = differentiate(c, k);
          }
          break;
        case TreeOp::csqrtop:
        case TreeOp::cexpop:
        case TreeOp::cabsop:
        case TreeOp::cabs2: {
          // Brought into real form by the simplifier first; what stays
          // complex is refused rather than given a wrong derivative.
          int before = p->op;
          if (p->nleaf == 1) p->left = complexify(p->left);
          if (p->nleaf == 1 && !is_op(p->left, TreeOp::complexval)) cannot(p);
          uint8_t local = 0;
          Tree* s = simplify(p, local);
          // An unchanged operator means the simplifier found no real form. Going on would bring
          // the same node back to this case and recurse without end.
          if (s->op == before) cannot(s);
          if (before == TreeOp::csqrtop) {
            if (s->op != TreeOp::complexval) cannot(s);
            s->left = differentiate(s->left, k);
            s->right = differentiate(s->right, k);
            r = s;
          } else {
            r = differentiate(s, k);
          }
          break;
        }
        default:
          cannot(p);
      }
      break;
    case TreeGroup::vectorops:
      switch (p->op) {
        case TreeOp::nullvector:
          break;
        case TreeOp::vector:
          // Along a coordinate or time the whole vector goes to dervec_shell. With respect to a
          // variable each component is differentiated on its own, and empty ones stay null.
          if (k > 0) {
            r = dervec_shell(p, k);
          } else {
            for (int i = 1; i <= p->nleaf; ++i)
              if (p->leaf(i) != nullptr) p->set_leaf(i, differentiate(p->leaf(i), k));
          }
          break;
        case TreeOp::vdot:
        case TreeOp::vcross: {
          // Product rule: p becomes a op db and the clone da op b. The factors keep their order in
          // both terms, which matters for the cross product, where swapping them changes the sign.
          Tree* a = p->left;
          Tree* b = p->right;
          Tree* second = p->clone_node();
          second->left = differentiate(copy_tree(a), k);
          second->right = copy_tree(b);
          p->right = differentiate(b, k);
          r = bin(TreeOp::addop, p, second);
          break;
        }
        case TreeOp::vecleng:
        case TreeOp::vecleng2:
          r = differ_vlength(p, k);
          break;
        case TreeOp::vxcomp:
        case TreeOp::vycomp:
        case TreeOp::vzcomp:
        case TreeOp::vncomp:
        case TreeOp::vtcomp:
          p->left = differentiate(p->left, k);
          break;
        case TreeOp::unormop:
          // The unit normal is treated as constant for any k, so its derivative is the null
          // vector.
          p->free_leaves();
          p->set_op(TreeOp::nullvector);
          break;
        default:
          cannot(p);
      }
      break;
    case TreeGroup::weirdops:
      switch (p->op) {
        case TreeOp::ifthen:
          // Only the two branches are differentiated. The condition in extra stays as it is, and
          // the jump where it switches adds no term.
          p->left = differentiate(p->left, k);
          p->right = differentiate(p->right, k);
          break;
        case TreeOp::swageif:
        case TreeOp::rampif:
          r = differ_switch(p, k);
          break;
        case TreeOp::fuzzop:
        case TreeOp::fuzzdif:
          r = differ_fuzz(p, k);
          break;
        case TreeOp::floorop:
        case TreeOp::ceilop: {
          Tree* a = p->left;
          Tree* b = p->right;
          Tree* c = p->extra;
          Tree* diff = bin(TreeOp::subop, a, b);
          p->index = 1;
          p->left = diff;
          p->right = c;
          p->extra = differentiate(copy_tree(diff), k);
          break;
        }
        case TreeOp::sumop:
          p->extra = differentiate(p->extra, k);
          break;
        case TreeOp::evalop:
          if (k > 0)
            p->left = differentiate(p->left, k);
          else
            p->make_constant(0);
          break;
        case TreeOp::pointval:
        case TreeOp::nodexyz:
        case TreeOp::function:
        case TreeOp::bxposop:
        case TreeOp::byposop:
        case TreeOp::bzposop:
          p->make_constant(0);
          break;
        case TreeOp::kkkxyz:
          for (int i = 1; i <= p->nleaf; ++i)
            if (p->leaf(i) != nullptr) p->set_leaf(i, differentiate(p->leaf(i), k));
          break;
        case TreeOp::cylspec:
          // The first code goes to dc1 and a later one to dc2, the reverse of the order tag_deriv
          // keeps. There is no dependence on solution variables.
          if (k < 0)
            p->make_constant(0);
          else if (p->dc1 == 0)
            p->dc1 = static_cast<uint8_t>(k);
          else
            p->dc2 = static_cast<uint8_t>(k);
          break;
        default:
          cannot(p);
      }
      break;
    default:
      cannot(p);
  }
  // Simplifying at each level lets the 0 and 1 leaves made by inner rules fold before an outer
  // rule uses them. The upulsef rule relies on this when it tests its derivatives for realzero.
  uint8_t local = 0;
  return simplify(r, local);
}

Tree* Modifier::differ_tree(Tree* p) {
  // Carries out the deriv nodes already present in a tree, from the root down, and adds no
  // derivative of its own. The returned root differs from p when the root was itself a deriv node,
  // so callers must store the result.
  KX_TRACE_THREAD("Differentiator::differ_tree", thread);
  if (p == nullptr) return nullptr;
  if (TreeLedger::open() == nullptr) {
    TreeLedger ledger(p);
    try {
      return differ_tree(p);
    } catch (...) {
      ledger.free_all();
      throw;
    }
  }
  // The stored codes are applied oldest first, as in differentiate. A deriv node over a fargop
  // leaf is left standing.
  if (p->op == TreeOp::deriv && !is_op(p->left, TreeOp::fargop)) {
    Tree* x = p->left;
    int d3 = p->dc3, d2 = p->dc2, d1 = p->dc1, du = p->du1;
    p->left = nullptr;
    Tree::delete_node(p);
    if (d3 != 0) x = differentiate(x, d3);
    if (d2 != 0) x = differentiate(x, d2);
    if (d1 != 0) x = differentiate(x, d1);
    if (du != 0) x = differentiate(x, -du);
    p = x;
  }
  // The new root is walked as well, since differentiate does not reach all parts of a tree: the
  // condition of an ifthen, for one, can still hold deriv nodes.
  for (int i = 1; i <= p->nleaf && i <= 3; ++i)
    if (p->leaf(i) != nullptr) p->set_leaf(i, differ_tree(p->leaf(i)));
  return p;
}

void Modifier::differ_in_place(Tree*& t) {
  Tree* whole = t;
  // The caller's pointer is cleared before the work starts. If differ_tree throws, the tree may
  // already be freed, and t must not still point at it.
  t = nullptr;
  t = differ_tree(whole);
}

void Modifier::tag_deriv(Tree* leaf, int k) {
  // Records a derivative on a leaf that keeps its derivatives as codes. The newest coordinate code
  // goes into dc1 and older ones move up: a leaf with dc1 = 1 tagged with k = 2 ends with dc1 = 2
  // and dc2 = 1. There is room for three such codes and for one variable in du1.
  KX_TRACE_THREAD("Differentiator::tag_deriv", thread);
  if (k >= 1) {
    // A time derivative of a time derivative is the script's fault, not
    // the analysis's (a mover's rewritten equation can carry one).
    if (k == 6 && (leaf->dc1 == 6 || leaf->dc2 == 6 || leaf->dc3 == 6))
      Parse_Error_at_tree(leaf, "Illegal Second Time Derivative", nullptr, nullptr);
    // The shift runs from the oldest code to the newest, so none is overwritten before it has
    // moved. A fourth code is refused before anything changes.
    if (leaf->dc1 != 0) {
      if (leaf->dc2 != 0) {
        if (leaf->dc3 != 0) Exec_Error("TOO MANY DERIVATIVES");
        leaf->dc3 = leaf->dc2;
      }
      leaf->dc2 = leaf->dc1;
    }
    leaf->dc1 = static_cast<uint8_t>(k);
  } else {
    // The variable number is stored positive, so k = -3 gives du1 = 3.
    if (leaf->du1 != 0) Exec_Error("TOO MANY DERIVATIVES");
    leaf->du1 = static_cast<uint8_t>(-k);
  }
}

Tree* Modifier::gradient3(const Tree* tree) {
  // Builds the vector of derivatives along coordinates 1 to 3. Each component works on its own
  // copy, because differentiate consumes its argument while tree still belongs to the caller.
  KX_TRACE_THREAD("Differentiator::gradient3", thread);
  // What a refused component leaves of the copies and the vector is freed.
  if (TreeLedger::open() == nullptr) {
    // The ledger starts without a tree: the input is not this method's to free, only what it makes
    // on the way.
    TreeLedger ledger(nullptr);
    try {
      return gradient3(tree);
    } catch (...) {
      ledger.free_all();
      throw;
    }
  }
  Tree* v = new Tree(TreeOp::vector, tree->where);
  v->nleaf = 3;
  for (int k = 1; k <= 3; ++k) v->set_leaf(k, differentiate(copy_tree(tree), k));
  classify_rhs(v);
  classify_value(v, 0);
  return v;
}

Tree* Modifier::gradient3_of_gradient(const Tree* g) {
  // From the first two components of a gradient, this builds the second derivatives along 1-1, 1-2
  // and 2-2. The right component along 1 would repeat the mixed one. For f = x²y the gradient
  // (2xy, x²) gives (2y, 2x, 0). The gradient g is left unchanged.
  KX_TRACE_THREAD("Differentiator::gradient3", thread);
  if (TreeLedger::open() == nullptr) {
    TreeLedger ledger(nullptr);
    try {
      return gradient3_of_gradient(g);
    } catch (...) {
      ledger.free_all();
      throw;
    }
  }
  Tree* v = new Tree(TreeOp::vector, g->where);
  v->nleaf = 3;
  v->left = differentiate(copy_tree(g->left), 1);
  v->right = differentiate(copy_tree(g->left), 2);
  v->extra = differentiate(copy_tree(g->right), 2);
  classify_rhs(v);
  classify_value(v, 0);
  return v;
}

// ---- leaves ----

Tree* Modifier::differ_leafop(Tree* p, int k) {
  KX_TRACE_THREAD("Differentiator::differ_leafop", thread);
  // The variable number for a negative k, and 0 for a coordinate or time. Most rules below reuse
  // the leaf p itself, so it must not be referred to elsewhere.
  int v = k < 0 ? -k : 0;
  switch (p->op) {
    case TreeOp::coordop: {
      // A coordinate has slope 1 along itself and 0 along the others, except that radius and angle
      // (slots 4 and 5) depend on the two coordinates across the axis. Null from their helpers,
      // when the problem has no axis letter, counts as 0. A negative k matches no coordinate
      // index.
      int c = p->index;
      Tree* r = nullptr;
      if (c == k)
        r = num(1.0);
      else if (c == 4)
        r = differ_radius(k, p->where);
      else if (c == 5)
        r = differ_angle(k, p->where);
      if (r == nullptr) r = num(0.0);
      r->where = p->where;
      Tree* leaf = p;
      Free_Tree(leaf);
      return r;
    }
    case TreeOp::varble:
    case TreeOp::vardot:
    case TreeOp::jump:
      // A solution variable is a sum of coefficients times basis functions, so its derivative with
      // respect to itself is a basis leaf, and with respect to another variable zero.
      if (k < 0) {
        if (p->index != v) {
          p->make_constant(0);
          return p;
        }
        bool dot = p->op == TreeOp::vardot;
        // The coordinate codes are read before reset and put back after it, so the x derivative of
        // variable v turns into the x derivative of its basis function.
        int dc1 = p->dc1, dc2 = p->dc2, dc3 = p->dc3;
        p->reset(TreeOp::febasis, basis_of(problem, v));
        p->dc1 = static_cast<uint8_t>(dc1);
        p->dc2 = static_cast<uint8_t>(dc2);
        p->dc3 = static_cast<uint8_t>(dc3);
        p->refname = nullptr;
        // A vardot leaf gets a dotwate factor on top of the basis leaf; globaldot below gets the
        // same factor.
        if (dot) {
          Tree* w = new Tree(TreeOp::dotwate, p->where);
          return bin(TreeOp::mulop, p, w);
        }
        return p;
      }
      tag_deriv(p, k);
      return p;
    case TreeOp::globalvar:
    case TreeOp::globaldot:
      // A global variable does not vary in space: its derivative with respect to itself is the
      // constant 1 instead of a basis function, coordinate derivatives are zero, and only time
      // leaves a tag.
      if (k < 0) {
        if (p->index != v) {
          p->make_constant(0);
          return p;
        }
        if (p->op == TreeOp::globaldot) {
          p->make_constant(1);
          return bin(TreeOp::mulop, p, new Tree(TreeOp::dotwate, p->where));
        }
        p->make_constant(1);
        return p;
      }
      if (k == kTime) {
        tag_deriv(p, kTime);
        return p;
      }
      p->make_constant(0);
      return p;
    case TreeOp::undef:
    case TreeOp::realzero:
    case TreeOp::realval:
    case TreeOp::oldvarble:
    case TreeOp::arrayref:
    case TreeOp::matrixref:
    case TreeOp::stageval:
    case TreeOp::voljac:
    case TreeOp::Rlambda:
    case TreeOp::Ilambda:
    case TreeOp::treestring:
    case TreeOp::globalmin:
    case TreeOp::globalmax:
    case TreeOp::gminspot:
    case TreeOp::gmaxspot:
    case TreeOp::timemin:
    case TreeOp::timemax:
    case TreeOp::tminspot:
    case TreeOp::tmaxspot:
    case TreeOp::jelem:
    case TreeOp::sumvar:
    case TreeOp::scalesize:
    case TreeOp::cellsize:
    case TreeOp::celldx2:
    case TreeOp::celldy2:
    case TreeOp::celldz2:
    case TreeOp::unormx:
    case TreeOp::unormy:
    case TreeOp::unormz:
    case TreeOp::unitx:
    case TreeOp::unity:
    case TreeOp::unitz:
      // The leaves listed above count as constants for every k, along coordinates and time as well
      // as with respect to variables.
      p->make_constant(0);
      return p;
    case TreeOp::param:
    case TreeOp::stageparam: {
      const ParameterRecord* rec = p->op == TreeOp::param && problem != nullptr &&
                                           problem->formulas != nullptr &&
                                           problem->formulas->parameters != nullptr
                                       ? problem->formulas->parameters->record(p->index)
                                       : nullptr;
      // An optimized parameter has derivative zero here; one that is not optimized is reported as
      // an illegal operator. That is why differ_table_arg runs copy_params over a definition
      // before differentiating it.
      if (rec != nullptr && rec->optimized) {
        p->make_constant(0);
        return p;
      }
      p->illegal_operator("Expression Differentiator");
    }
    case TreeOp::febasis:
      // A basis leaf takes further coordinate or time codes, but a derivative with respect to a
      // variable ends in an execution error, not a script error.
      if (k <= 0) Exec_Error("BASIS.U");
      tag_deriv(p, k);
      return p;
    case TreeOp::tableval:
      return differ_table(p, k);
    case TreeOp::xferval:
      // Transferred values depend on neither time nor the solution variables; coordinate
      // derivatives are kept as codes on the leaf.
      if (k < 0 || k == kTime) {
        p->make_constant(0);
        return p;
      }
      tag_deriv(p, k);
      return p;
    case TreeOp::fitfun:
    case TreeOp::SAVE:
    case TreeOp::LUMP:
      if (k >= 1)
        tag_deriv(p, k);
      else if (k < 0)
        p->make_constant(0);
      return p;
    case TreeOp::volint:
    case TreeOp::surfint:
    case TreeOp::bdryint: {
      FitList* list = fit_list(problem);
      FitRecord* r = list != nullptr ? list->record(p->index) : nullptr;
      // An empty regional list means one definition serves all regions. Otherwise region mode
      // needs an entry of its own, and without one the derivative is zero.
      bool covers = r != nullptr &&
                    (r->regional.size() == 0 ||
                     (mode >= 1 && mode <= r->regional.size() && r->regional[mode] != nullptr));
      if (!covers) {
        p->make_constant(0);
        return p;
      }
      // With integral_expansion the derivative is written out as an integral over the
      // differentiated integrand. Otherwise differ_fit tags the leaf and stores the derivative in
      // the record.
      if (problem->integral_expansion) {
        Tree* n =
            new Tree(p->op == TreeOp::volint ? TreeOp::integral : TreeOp::bintegral, p->index);
        n->where = p->where;
        n->left = differentiate(copy_tree(list->regional_tree(p->index, mode, 0)), k);
        Tree* leaf = p;
        Free_Tree(leaf);
        return n;
      }
      return differ_fit(p, r, k);
    }
    case TreeOp::timeint:
      if (k == kTime) {
        // The time derivative of a time integral is its integrand, taken for region mode; a
        // missing definition counts as 0. For any other k the result is zero.
        Tree* def = copy_tree(Parameter::regional_tree(problem, p->index, mode, 0));
        if (def == nullptr) def = num(0.0);
        Tree* leaf = p;
        Free_Tree(leaf);
        return def;
      }
      p->make_constant(0);
      return p;
    case TreeOp::valop: {
      FitList* list = fit_list(problem);
      FitRecord* r = list != nullptr ? list->record(p->index) : nullptr;
      if (r == nullptr) cannot(p);
      return differ_fit(p, r, k);
    }
    case TreeOp::Edgedistop:
      switch (k) {
        // The slopes are the components of the unit tangent, which in the plane is the normal
        // turned by a quarter: (-ny, nx). For the normal (1, 0) this gives (0, 1), a slope of 1
        // along coordinate 2.
        case 1:
          p->reset(TreeOp::unormy, 0);
          return un(TreeOp::negateop, p);
        case 2:
          p->reset(TreeOp::unormx, 0);
          return p;
        case 3:
          p->reset(TreeOp::utanz, 0);
          return p;
        default:
          p->make_constant(0);
          return p;
      }
    default:
      cannot(p);
  }
}

Tree* Modifier::differ_radius(int k, const TextLoc& where) {
  if (problem == nullptr || problem->axis_letter == 0) return nullptr;
  // With a the other coordinate across the axis, R = sqrt(a² + c²), where c is coordinate 3. The
  // slopes are a/R and c/R: at a = 3, c = 4 they are 0.6 and 0.8. Along anything else, a variable
  // included, the slope is 0.
  int a = problem->axis_letter == 'x' ? 2 : 1;  // the first coordinate across the axis
  if (k != a && k != 3) return num(0.0);
  // R first: the names come all at once, so the other leaf cannot fail.
  Tree* r = coordinate_leaf(problem, 4, where);
  return bin(TreeOp::divop, coordinate_leaf(problem, k, where), r);
}

Tree* Modifier::differ_angle(int k, const TextLoc& where) {
  if (problem == nullptr || problem->axis_letter == 0) return nullptr;
  int a = problem->axis_letter == 'x' ? 2 : 1;
  if (k != a && k != 3) return num(0.0);
  // The angle is atan2(c, a) with c the third coordinate, so its slope is -c/R² along a and a/R²
  // along c. At a = 3, c = 4 these are -0.16 and 0.12.
  Tree* r2 = un(TreeOp::square, coordinate_leaf(problem, 4, where));
  if (k == a)
    return un(TreeOp::negateop, bin(TreeOp::divop, coordinate_leaf(problem, 3, where), r2));
  return bin(TreeOp::divop, coordinate_leaf(problem, a, where), r2);
}

// ---- functions of one argument ----

Tree* Modifier::differ_unop(Tree* p, int k) {
  KX_TRACE_THREAD("Differentiator::differ_unop", thread);
  Tree* x = p->left;
  // Differentiates a copy of the operand, because x itself usually lives on inside the result.
  auto dx = [&] { return differentiate(copy_tree(x), k); };
  auto as = [&](int op) {  // p itself becomes op(x)
    p->set_op(op);
    return p;
  };
  switch (p->op) {
    case TreeOp::negateop:
    case TreeOp::lognot:
      p->left = differentiate(x, k);
      return p;
    case TreeOp::intpower:
      return differ_intpower(p, k);
    case TreeOp::square: {
      Tree* d = dx();
      p->left = nullptr;
      Tree::delete_node(p);
      return bin(TreeOp::mulop, num(2.0), bin(TreeOp::mulop, x, d));
    }
    case TreeOp::sqrt:
      return differ_sqrt(p, k);
    case TreeOp::abs: {
      Tree* d = dx();
      return bin(TreeOp::mulop, as(TreeOp::signop), d);
    }
    case TreeOp::asinop:
      return differ_asin(p, k);
    case TreeOp::acosop: {
      // The derivative of acos is minus that of asin, and differ_asin turns the node into a square
      // root in any case.
      p->set_op(TreeOp::asinop);
      return un(TreeOp::negateop, differ_asin(p, k));
    }
    case TreeOp::atanop: {
      Tree* d = dx();
      p->left = nullptr;
      Tree::delete_node(p);
      return bin(TreeOp::divop, d, bin(TreeOp::addop, num(1.0), un(TreeOp::square, x)));
    }
    case TreeOp::sinop: {
      Tree* d = dx();
      return bin(TreeOp::mulop, as(TreeOp::cosop), d);
    }
    case TreeOp::cosop: {
      Tree* d = dx();
      return bin(TreeOp::mulop, un(TreeOp::negateop, as(TreeOp::sinop)), d);
    }
    case TreeOp::tanop:
      return differ_tan(p, k);
    case TreeOp::sinhop: {
      Tree* d = dx();
      return bin(TreeOp::mulop, as(TreeOp::coshop), d);
    }
    case TreeOp::coshop: {
      Tree* d = dx();
      return bin(TreeOp::mulop, as(TreeOp::sinhop), d);
    }
    case TreeOp::tanhop: {
      Tree* d = dx();
      return bin(TreeOp::divop, d, un(TreeOp::square, as(TreeOp::coshop)));
    }
    case TreeOp::sechop: {
      Tree* d = dx();
      // The derivative of sech x is -sinh x / cosh² x. The node p becomes the sinh with its own
      // operand, so the cosh needs another copy of x. The cschop rule works the same way with sinh
      // and cosh exchanged.
      Tree* c = un(TreeOp::square, un(TreeOp::coshop, copy_tree(x)));
      return bin(TreeOp::mulop, un(TreeOp::negateop, as(TreeOp::sinhop)), bin(TreeOp::divop, d, c));
    }
    case TreeOp::cothhop: {
      Tree* d = dx();
      return un(TreeOp::negateop, bin(TreeOp::divop, d, un(TreeOp::square, as(TreeOp::sinhop))));
    }
    case TreeOp::cschop: {
      Tree* d = dx();
      Tree* s = un(TreeOp::square, un(TreeOp::sinhop, copy_tree(x)));
      return bin(TreeOp::mulop, un(TreeOp::negateop, as(TreeOp::coshop)), bin(TreeOp::divop, d, s));
    }
    case TreeOp::besjop:
    case TreeOp::besyop:
    case TreeOp::besiop:
    case TreeOp::beskop:
      return differ_bes(p, k);
    case TreeOp::erfop:
      return differ_erf(p, k);
    case TreeOp::erfcop:
      p->set_op(TreeOp::erfop);
      return un(TreeOp::negateop, differ_erf(p, k));
    case TreeOp::expop: {
      Tree* d = dx();
      return bin(TreeOp::mulop, p, d);
    }
    case TreeOp::logop:
      return differ_ln(p, k);
    case TreeOp::log10op:
      // log10 x is ln x / ln 10, so the rule for ln is scaled by 1/ln 10, about 0.4343.
      p->set_op(TreeOp::logop);
      return bin(TreeOp::mulop, num(1.0 / kLn10), differ_ln(p, k));
    case TreeOp::recipop: {
      Tree* d = dx();
      // The derivative of 1/x is -dx/x²; the node turns from reciprocal into square and keeps its
      // operand.
      return un(TreeOp::negateop, bin(TreeOp::divop, d, as(TreeOp::square)));
    }
    case TreeOp::round:
    case TreeOp::signop:
    case TreeOp::ustepf:
    case TreeOp::arrayix:
      // Rounding, sign and step functions are flat between their jumps, so the derivative is taken
      // as zero and the jumps are ignored.
      p->make_constant(0);
      return p;
    case TreeOp::passive:
      // The wrapper hides its operand from derivatives with respect to variables, so it adds
      // nothing to a Jacobian. Coordinate and time derivatives pass through and stay wrapped.
      if (k < 1) {
        p->make_constant(0);
        return p;
      }
      p->left = differentiate(x, k);
      return p;
    case TreeOp::gamma:
    case TreeOp::eifun:
    case TreeOp::expint:
      // There is no rule for these three, so they are accepted only with a constant operand, where
      // the derivative is zero whatever the function.
      if (classify_rhs(x) == RHSClass::Constex) {
        p->make_constant(0);
        return p;
      }
      cannot(p);
    default:
      cannot(p);
  }
}

Tree* Modifier::differ_intpower(Tree* p, int k) {
  KX_TRACE_THREAD("Differentiator::differ_intpower", thread);
  // The rule is n x^(n-1) dx. Powers 1 to 3 are handled apart so that no node of power 0 or 1 is
  // built and x³ gives 3 (x² dx) with a square node. Others just lower the index: x^5 gives 5 (x^4
  // dx) and x^-1 gives -1 (x^-2 dx).
  int n = p->index;
  Tree* x = p->left;
  switch (n) {
    case 0:
      p->make_constant(0);
      return p;
    case 1: {
      p->left = nullptr;
      Tree::delete_node(p);
      return differentiate(x, k);
    }
    case 2: {
      Tree* d = differentiate(copy_tree(x), k);
      p->left = nullptr;
      Tree::delete_node(p);
      return bin(TreeOp::mulop, num(2.0), bin(TreeOp::mulop, x, d));
    }
    case 3: {
      Tree* d = differentiate(copy_tree(x), k);
      p->set_op(TreeOp::square);
      return bin(TreeOp::mulop, num(3.0), bin(TreeOp::mulop, p, d));
    }
    default: {
      Tree* d = differentiate(copy_tree(x), k);
      p->index = n - 1;
      return bin(TreeOp::mulop, num(n), bin(TreeOp::mulop, p, d));
    }
  }
}

Tree* Modifier::differ_sqrt(Tree* p, int k) {
  KX_TRACE_THREAD("Differentiator::differ_sqrt", thread);
  Tree* d = differentiate(copy_tree(p->left), k);
  // The node p serves unchanged as the denominator: at x = 16 with dx = 1 the result is 0.5 ·
  // (1/4) = 0.125.
  return bin(TreeOp::mulop, num(0.5), bin(TreeOp::divop, d, p));
}

Tree* Modifier::differ_tan(Tree* p, int k) {
  KX_TRACE_THREAD("Differentiator::differ_tan", thread);
  Tree* d = differentiate(copy_tree(p->left), k);
  p->set_op(TreeOp::cosop);
  return bin(TreeOp::divop, d, un(TreeOp::square, p));
}

Tree* Modifier::differ_asin(Tree* p, int k) {
  KX_TRACE_THREAD("Differentiator::differ_asin", thread);
  Tree* x = p->left;
  Tree* d = differentiate(copy_tree(x), k);
  // The node becomes sqrt(1 - x²) and takes x into its square, which is free to move because d
  // came from a copy. At x = 0.6 the root is 0.8 and the slope 1.25.
  p->set_op(TreeOp::sqrt);
  p->left = bin(TreeOp::subop, num(1.0), un(TreeOp::square, x));
  return bin(TreeOp::divop, d, p);
}

Tree* Modifier::differ_ln(Tree* p, int k) {
  KX_TRACE_THREAD("Differentiator::differ_ln", thread);
  Tree* x = p->left;
  Tree* d = differentiate(copy_tree(x), k);
  p->left = nullptr;
  Tree::delete_node(p);
  return bin(TreeOp::divop, d, x);
}

Tree* Modifier::differ_erf(Tree* p, int k) {
  KX_TRACE_THREAD("Differentiator::differ_erf", thread);
  Tree* x = p->left;
  Tree* d = differentiate(copy_tree(x), k);
  // The node itself becomes exp(-x²), the other factor of the derivative.
  p->set_op(TreeOp::expop);
  p->left = un(TreeOp::negateop, un(TreeOp::square, x));
  return bin(TreeOp::mulop, d, bin(TreeOp::mulop, num(kTwoOverSqrtPi), p));
}

Tree* Modifier::differ_bes(Tree* p, int k) {
  KX_TRACE_THREAD("Differentiator::differ_bes", thread);
  int n = p->index;
  Tree* x = p->left;
  Tree* d = differentiate(copy_tree(x), k);
  Tree* next = copy_tree(p);
  next->index = n + 1;
  Tree* ratio = bin(TreeOp::mulop, bin(TreeOp::divop, num(n), copy_tree(x)), p);
  int op = p->op == TreeOp::besiop ? TreeOp::addop : TreeOp::subop;
  return bin(TreeOp::mulop, d, bin(op, ratio, next));
}

Tree* Modifier::differ_cexp(Tree* p, int k) {
  KX_TRACE_THREAD("Differentiator::differ_cexp", thread);
  Tree* dx = differentiate(copy_tree(p->left), k);
  Tree* dy = differentiate(copy_tree(p->right), k);
  // The derivative of exp(x + iy) is the same exponential times dx + i dy, so p is reused whole as
  // a factor.
  return bin(TreeOp::mulop, p, bin(TreeOp::complexval, dx, dy));
}

Tree* Modifier::differ_vlength(Tree* p, int k) {
  KX_TRACE_THREAD("Differentiator::differ_vlength", thread);
  // The squared length has derivative 2 Σ c dc, and the length has (Σ c dc)/|v|. For v = (3, 4)
  // with dv = (1, 0) that is 6 and 3/5. The operand must first be brought into component form; one
  // that cannot be is refused.
  p->left = vectorize(p->left);
  Tree* v = p->left;
  if (v->op == TreeOp::nullvector) {
    p->make_constant(0);
    return p;
  }
  if (v->op != TreeOp::vector) cannot(p);
  // The length must be copied while the components are intact, since the loop below overwrites
  // each with c dc.
  Tree* length = p->op == TreeOp::vecleng ? copy_tree(p) : nullptr;
  for (int i = 1; i <= v->nleaf; ++i) {
    Tree* c = v->leaf(i);
    if (c == nullptr) continue;
    v->set_leaf(i, bin(TreeOp::mulop, c, differentiate(copy_tree(c), k)));
  }
  p->left = nullptr;
  Tree::delete_node(p);
  Tree* sum = v->sum_leaves();
  if (length != nullptr) return bin(TreeOp::divop, sum, length);
  return bin(TreeOp::mulop, sum, num(2.0));
}

// ---- functions of two arguments ----

Tree* Modifier::differ_binop(Tree* p, int k) {
  KX_TRACE_THREAD("Differentiator::differ_binop", thread);
  Tree* a = p->left;
  Tree* b = p->right;
  switch (p->op) {
    case TreeOp::addop:
    case TreeOp::subop:
      p->left = differentiate(a, k);
      p->right = differentiate(b, k);
      return p;
    case TreeOp::mulop: {
      // Both derivatives come from copies, so a and b can move into the result: p is reused as a
      // db, and b, no longer held by p, goes to da b.
      Tree* da = differentiate(copy_tree(a), k);
      Tree* db = differentiate(copy_tree(b), k);
      p->right = db;
      return bin(TreeOp::addop, p, bin(TreeOp::mulop, da, b));
    }
    case TreeOp::divop: {
      Tree* da = differentiate(copy_tree(a), k);
      Tree* db = differentiate(copy_tree(b), k);
      // The quotient rule is built as da/b - db (a/b²), with p reused for the first term. For a =
      // x², b = x at x = 3 this is 6/3 - 1 · (9/9) = 1.
      p->left = da;
      p->right = copy_tree(b);
      Tree* q = bin(TreeOp::divop, a, un(TreeOp::square, b));
      return bin(TreeOp::subop, p, bin(TreeOp::mulop, db, q));
    }
    case TreeOp::modop: {
      // For a constant b, a mod b moves just as a does between its jumps, so the result is da
      // alone and b is freed.
      p->left = nullptr;
      Free_Tree(p->right);
      Tree::delete_node(p);
      return differentiate(a, k);
    }
    case TreeOp::powerop:
      return differ_power(p, k);
    case TreeOp::atan2op:
    case TreeOp::atan2piop: {
      Tree* da = differentiate(copy_tree(a), k);
      Tree* db = differentiate(copy_tree(b), k);
      // The rule is (da b - a db)/(a² + b²). The numerator uses copies, and the originals move
      // into the denominator. With a = 1, b = 2, da = 1 and db = 0 the result is 2/5.
      Tree* num_ = bin(TreeOp::subop, bin(TreeOp::mulop, da, copy_tree(b)),
                       bin(TreeOp::mulop, copy_tree(a), db));
      Tree* den = bin(TreeOp::addop, un(TreeOp::square, a), un(TreeOp::square, b));
      p->left = p->right = nullptr;
      Tree::delete_node(p);
      return bin(TreeOp::divop, num_, den);
    }
    case TreeOp::minop:
    case TreeOp::maxop: {
      Tree* da = differentiate(copy_tree(a), k);
      Tree* db = differentiate(copy_tree(b), k);
      // The node p turns into the comparison that picks the branch: a < b for the minimum, a > b
      // for the maximum. For min(2, 5) the test holds and da is used; where a equals b it fails
      // and db is taken.
      p->set_op(p->op == TreeOp::minop ? TreeOp::ltnop : TreeOp::gtrop);
      Tree* r = new Tree(TreeOp::ifthen, p->where);
      r->left = da;
      r->right = db;
      r->extra = p;
      return r;
    }
    case TreeOp::urampf: {
      // IF a < 0 THEN 0 ELSE (IF b < 0 THEN d(a/(a-b)) ELSE 0)
      Tree* ratio =
          bin(TreeOp::divop, copy_tree(a), bin(TreeOp::subop, copy_tree(a), copy_tree(b)));
      Tree* inner = new Tree(TreeOp::ifthen, p->where);
      inner->left = differentiate(ratio, k);
      inner->right = num(0.0);
      inner->extra = bin(TreeOp::ltnop, b, num(0.0));
      Tree* outer = new Tree(TreeOp::ifthen, p->where);
      outer->left = num(0.0);
      outer->right = inner;
      outer->extra = bin(TreeOp::ltnop, a, num(0.0));
      p->left = p->right = nullptr;
      Tree::delete_node(p);
      return outer;
    }
    case TreeOp::upulsef: {
      Tree* da = differentiate(copy_tree(a), k);
      Tree* db = differentiate(copy_tree(b), k);
      // When neither argument changes with k, the pulse does not move and the result is zero.
      // Otherwise the pulse keeps its arguments and gets the code k, and a pointval node holding
      // da and db becomes its third leaf.
      if (da->op == TreeOp::realzero && db->op == TreeOp::realzero) {
        Free_Tree(da);
        Free_Tree(db);
        p->make_constant(0);
        return p;
      }
      tag_deriv(p, k);
      Tree* pv = p->clone_node();
      pv->set_op(TreeOp::pointval);
      pv->nleaf = 2;
      pv->left = da;
      pv->right = db;
      pv->extra = nullptr;
      p->nleaf = 3;
      p->extra = pv;
      return p;
    }
    default:
      cannot(p);
  }
}

Tree* Modifier::differ_power(Tree* p, int k) {
  KX_TRACE_THREAD("Differentiator::differ_power", thread);
  Tree* a = p->left;
  Tree* b = p->right;
  int bclass = classify_rhs(b);
  // The term with ln a is added only if the exponent can change with k: for a coordinate or time
  // any non-constant exponent counts, for a variable only one classed Varex. Leaving it out for a
  // constant exponent also keeps ln a from being taken of a negative base.
  bool exponent = bclass != RHSClass::Constex && (k > 0 || (bclass == RHSClass::Varex && k != 0));
  Tree* da = differentiate(copy_tree(a), k);
  // The base's part is a^b (da b / a). For x³ at x = 2 this gives 8 · (3/2) = 12, which equals
  // 3x².
  Tree* first = bin(TreeOp::mulop, copy_tree(p),
                    bin(TreeOp::divop, bin(TreeOp::mulop, da, copy_tree(b)), copy_tree(a)));
  if (!exponent) {
    Tree* whole = p;
    Free_Tree(whole);
    return first;
  }
  Tree* db = differentiate(copy_tree(b), k);
  Tree* ln = un(TreeOp::logop, copy_tree(a));
  return bin(TreeOp::addop, first, bin(TreeOp::mulop, p, bin(TreeOp::mulop, ln, db)));
}

// ---- switches, fuzz, tables and fits ----

Tree* Modifier::differ_switch(Tree* p, int k) {
  KX_TRACE_THREAD("Differentiator::differ_switch", thread);
  // The value is a below s = -1/2, b above s = 1/2 and the blend
  // (1/2 - s) a + (1/2 + s) b between, so the switching argument adds
  // (b - a) ds where it blends.
  Tree* a = p->left;
  Tree* b = p->right;
  Tree* s = p->extra;
  // With a = 2 and b = 6 the blend is 5 at s = 0.25 and reaches 6 at s = 0.5, a rise of b - a = 4
  // per unit of s. Outside the blend the value no longer depends on s, so the term is zero there.
  Tree* slope = new Tree(TreeOp::ifthen, p->where);
  slope->left = bin(TreeOp::mulop, bin(TreeOp::subop, copy_tree(b), copy_tree(a)),
                    differentiate(copy_tree(s), k));
  slope->right = num(0.0);
  slope->extra = bin(TreeOp::ltnop, un(TreeOp::abs, copy_tree(s)), num(0.5));
  // The branches are differentiated only now, after slope has taken its copies, because
  // differentiate consumes them.
  p->left = differentiate(a, k);
  p->right = differentiate(b, k);
  return bin(TreeOp::addop, p, slope);
}

Tree* Modifier::differ_fuzz(Tree* p, int k) {
  KX_TRACE_THREAD("Differentiator::differ_fuzz", thread);
  if (p->op == TreeOp::fuzzop) {
    Tree* x = p->left;
    // The first derivative stays symbolic: a fuzzdif node holds x on the left and dx on the right.
    // It keeps the index, which picks the scale c if it is differentiated again.
    Tree* r = new Tree(TreeOp::fuzzdif, p->index);
    r->where = p->where;
    r->left = copy_tree(x);
    r->right = differentiate(copy_tree(x), k);
    Tree* whole = p;
    Free_Tree(whole);
    return r;
  }
  double c = p->index != 0 ? FuzzConstants::inverse_k : 8 * FuzzConstants::inverse_k;
  Tree* x = p->left;
  Tree* d = p->right;
  p->left = p->right = nullptr;
  Tree::delete_node(p);
  // Differentiating a fuzzdif node first writes it out as dx / (1 + (c x)²), and the ordinary
  // quotient rule then takes over.
  Tree* q = bin(TreeOp::divop, d,
                bin(TreeOp::addop, num(1.0), un(TreeOp::square, bin(TreeOp::mulop, num(c), x))));
  return differentiate(q, k);
}

Tree* Modifier::differ_table(Tree* p, int k) {
  KX_TRACE_THREAD("Differentiator::differ_table", thread);
  // A table leaf holds two derivative codes, and a further derivative is taken as zero.
  if (p->dc2 != 0) {
    p->make_constant(0);
    return p;
  }
  const Table* table =
      problem != nullptr && problem->formulas != nullptr && problem->formulas->parameters != nullptr
          ? problem->formulas->parameters->tables.table(p->index)
          : nullptr;
  if (table == nullptr || table->keys[0] == 0) return p;
  Tree* sum = nullptr;
  // Chain rule: each key adds the table's slope along argument j times the derivative of that
  // argument by k. Keys fill from the front, so the first zero ends the list. The codes set here
  // number the table's arguments, not coordinates, which is why tag_deriv is not used.
  for (int j = 1; j <= 3; ++j) {
    int s = table->keys[j - 1];
    if (s == 0) break;
    Tree* t = copy_tree(p);
    if (t->dc1 == 0)
      t->dc1 = static_cast<uint8_t>(j);
    else
      t->dc2 = static_cast<uint8_t>(j);
    Tree* term = bin(TreeOp::mulop, t, differ_table_arg(s, k, p));
    sum = sum == nullptr ? term : bin(TreeOp::addop, sum, term);
  }
  // The leaf is freed only after the loop, which copies it for each term and reads its script
  // position.
  Tree* leaf = p;
  Free_Tree(leaf);
  return sum;
}

Tree* Modifier::differ_table_arg(int s, int k, const Tree* where) {
  KX_TRACE_THREAD("Differentiator::differ_table_arg", thread);
  uint8_t local = 0;
  // Such a key stands for parameter number s - table_key_parameter0. Its definition for region
  // mode is copied so that the stored one stays whole, then differentiated. A parameter with no
  // definition counts as constant.
  if (s > table_key_parameter0) {
    const Tree* def = problem != nullptr && problem->formulas != nullptr &&
                              problem->formulas->parameters != nullptr
                          ? problem->formulas->parameters->get_param(s - table_key_parameter0, mode)
                          : nullptr;
    if (def == nullptr) return num(0.0);
    Tree* t = copy_params(copy_tree(def));
    t = simplify(differentiate(t, k), local);
    // Deriv nodes still standing in the result are carried out here, followed by another
    // simplification.
    return simplify(differ_tree(t), local);
  }
  // Axis keys: 1-3 the coordinates, 4 the time, 4 + v variable v.
  if (k > 0) {
    // Time is key 4 in a table but code 6 as a derivative, so the two numberings are matched here.
    bool same = (s >= 1 && s <= 3 && s == k) || (s == 4 && k == kTime);
    return num(same ? 1.0 : 0.0);
  }
  // Variable -k has key 4 - k: k = -3 matches key 7. Any other axis key is independent of that
  // variable.
  if (k < 0 && s == 4 - k) {
    int v = -k;
    // In a problem with globals, a number beyond the basis list is a global variable, whose
    // derivative with respect to itself is 1; an ordinary variable gives its basis leaf.
    bool global = problem != nullptr && problem->nglobals > 0 && v > problem->vbasisid.size();
    if (global) return num(1.0);
    Tree* b = new Tree(TreeOp::febasis, basis_of(problem, v));
    if (where != nullptr) b->where = where->where;
    return b;
  }
  return num(0.0);
}

Tree* Modifier::differ_fit(Tree* p, FitRecord* r, int k) {
  KX_TRACE_THREAD("Differentiator::differ_fit", thread);
  uint8_t local = 0;
  FitList* list = fit_list(problem);
  // Differentiates the record's definition for region mode. The result t goes into the record,
  // while the leaf p only carries the code k; t is filed under region and k.
  Tree* t = differentiate(copy_tree(list->regional_tree(r->index, mode, 0)), k);
  if (t == nullptr) t = num(0.0);
  t = simplify(t, local);
  classify_rhs(t);
  classify_value(t, 0);
  tag_deriv(p, k);
  // A zero derivative needs no tagged leaf, so p is replaced by a zero that later simplification
  // can fold. It is a copy, because t itself still goes into the record below.
  if (t->op == TreeOp::realzero) {
    Tree* leaf = p;
    Free_Tree(leaf);
    p = copy_tree(t);
  }
  // Lists are numbered from 1 by region and grown to cover at least region mode; a mode below 1
  // uses row 1.
  int regions = problem != nullptr && problem->nregions > mode ? problem->nregions : mode;
  if (regions < 1) regions = 1;
  int row = mode >= 1 ? mode : 1;
  if (k < 0) {
    int v = -k;
    int nvars = problem != nullptr && problem->vbasisid.size() > v ? problem->vbasisid.size() : v;
    if (r->regional_derivatives.size() < regions) r->regional_derivatives.resize(regions, regions);
    TreeVector& list = r->regional_derivatives[row];
    if (list.size() < nvars) list.resize(nvars, nvars);
    // A derivative left in this slot by an earlier call is freed before the new one takes its
    // place.
    Tree* old = list[v];
    Free_Tree(old);
    // The record keeps it, whatever the rest of the pass does.
    if (TreeLedger* ledger = TreeLedger::open()) ledger->keep(t);
    list[v] = t;
    // The list of values grows along with the trees, so each variable's derivative has a place for
    // its value.
    if (r->derivative_values.size() < nvars) r->derivative_values.Resize(nvars, nvars);
    r->derivative_flag = 1;
  } else if (k >= 1 && k <= kTime) {
    if (r->regional_global_derivatives.size() < regions)
      r->regional_global_derivatives.resize(regions, regions);
    // Coordinate and time derivatives are kept apart from those by variable, in rows of six
    // entries indexed directly by k.
    TreeVector& list = r->regional_global_derivatives[row];
    if (list.size() < kTime) list.resize(kTime, kTime);
    Tree* old = list[k];
    Free_Tree(old);
    if (TreeLedger* ledger = TreeLedger::open()) ledger->keep(t);
    list[k] = t;
    if (r->global_derivative_values.size() != kTime)
      r->global_derivative_values.resize(kTime, kTime);
  } else {
    // For a k of 0 or above 6 the record has no slot, so the derivative is freed.
    Free_Tree(t);
  }
  return p;
}
