// Parameter and user-function substitution: references to definitions
// replaced by copies of them, and the small operations that serve
// definitions (range arguments, constant values, fit dependencies, the
// level-set form of surfaces).
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/bstring.h"
#include "base/rt_exception.h"
#include "base/sym_table.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "equations/fit_list.h"
#include "equations/formulas.h"
#include "expr/analysis_hooks.h"
#include "expr/coordinate_leaf.h"
#include "expr/metric.h"
#include "expr/modifier.h"
#include "expr/parameter.h"
#include "expr/simplifier_helpers.h"
#include "expr/tree.h"
#include "script/pde_sym_table.h"

using namespace simplifier_helpers;

namespace {

// Function number that marks a range argument. A fargop index is the function number times 16 plus
// the argument position, so 2047 * 16 + 1 = 32753 is the first range argument and 32754 the
// second.
constexpr int kRangeFunction = 2047;
constexpr double kPi = 3.141592653589793;
constexpr double kDegree = 0.017453292519943295;

Parameter* params_of(const PDEData* problem) {
  return problem != nullptr && problem->formulas != nullptr ? problem->formulas->parameters
                                                            : nullptr;
}

// Operators whose positive index names a record in the fit list; find_fits follows that record
// instead of the node's leaves.
bool fit_like(int op) {
  switch (op) {
    case TreeOp::fitfun:
    case TreeOp::resolfun:
    case TreeOp::SAVE:
    case TreeOp::LUMP:
    case TreeOp::globalmin:
    case TreeOp::globalmax:
    case TreeOp::timemin:
    case TreeOp::timemax:
    case TreeOp::volint:
    case TreeOp::surfint:
    case TreeOp::bdryint:
    case TreeOp::timeint:
    case TreeOp::jelem:
    case TreeOp::valop:
    case TreeOp::Edgedistop:
    case TreeOp::Frontop:
    case TreeOp::bxposop:
    case TreeOp::byposop:
    case TreeOp::bzposop:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Takes p and returns the tree that stands in its place, so a caller must store the result back
// into the slot p came from. Operators keep their node and have their leaves replaced. References
// are swapped for processed copies, and one that can't be resolved yet is mostly returned as it
// is.
Tree* Modifier::copy_params(Tree* p) {
  KX_TRACE_THREAD("Modifier::copy_params", thread);
  // A copied definition processed in turn; on an error the copy is freed.
  auto processed = [this](Tree* c) {
    try {
      // If this throws, c is still a whole tree: each slot is assigned only after the call that
      // fills it has returned, so the handler can free c from its root.
      return copy_params(c);
    } catch (...) {
      Free_Tree(c);
      throw;
    }
  };
  if (p == nullptr) return nullptr;
  if (p->group > TreeGroup::weirdops) p->illegal_operator("Expression Analyzer");
  // Copy in: x replaces p and is processed in turn. p goes only once its
  // replacement is done, so that an error leaves the caller's tree whole
  // (and the copy is freed).
  auto copy_in = [&](const Tree* x) {
    Tree* c = copy_tree(x);
    // The copy takes the place of the reference, so a later error points at where the definition
    // was used and not at where it was written.
    c->where = p->where;
    c = processed(c);
    Tree* old = p;
    Free_Tree(old);
    return c;
  };
  Parameter* params = params_of(problem);
  switch (p->group) {
    case TreeGroup::leafops:
      if (p->op == TreeOp::param || p->op == TreeOp::stageparam) {
        int k = p->index;
        // A staged parameter names the record of its first stage, and later stages use the records
        // after it. With index 4 and stage 2 the record is 4 + 2 - 1 = 5; at stage 0 the index is
        // used unchanged.
        if (p->op == TreeOp::stageparam && problem != nullptr && problem->stage >= 1)
          k = p->index + problem->stage - 1;
        const ParameterRecord* r = params != nullptr ? params->record(k) : nullptr;
        // An optimized parameter stays a reference, so a search of the expression can still find
        // it; its current definition must not be copied in here.
        if (r == nullptr || r->optimized) return p;
        Tree* def = params->get_param(k, mode);
        if (def == nullptr) return p;
        return copy_in(def);
      }
      if (p->op == TreeOp::fargop) {
        // Undoes the packing of function number and position: index 35 gives function 2, argument
        // 3.
        int f = p->index / 16;
        int a = p->index % 16;
        int frame = 0;
        // The search runs from the innermost call outwards, so with nested calls of one function
        // the argument belongs to the latest call.
        for (int level = calllevel; level >= 1; --level)
          if (callfunc[level] == f) {
            frame = level;
            break;
          }
        // With no active call of that function, or no such position in the call, the leaf is kept
        // for a later pass.
        if (frame == 0 || callnargs[frame] < a || a < 1) return p;
        return copy_in(callargs[frame][a]);
      }
      return p;
    case TreeGroup::unops:
      switch (p->op) {
        case TreeOp::varrayix:
        case TreeOp::garrayix: {
          p->left = copy_params(p->left);
          Tree* ix = p->left;
          // constize takes the index tree and frees it even on an error. The slot must be emptied
          // first, or freeing p afterwards would free the index a second time.
          p->left = nullptr;
          double v = constize(ix, p);
          const SymNode* array = p->ref_symbol();
          // Elements of these arrays are separate symbols named after the array and the index: A
          // with index 2 + 3 is looked up as A_5. The cast drops any fraction, so 2.9 selects
          // element 2.
          char name[80];
          int n = std::snprintf(name, sizeof name, "%s_%d",
                                array != nullptr ? array->name.c_str() : "", static_cast<int>(v));
          // A name that doesn't fit is refused, since a shortened one could match a different
          // symbol.
          if (n < 0 || n >= static_cast<int>(sizeof name))
            Parse_Error_at_tree(p, "Undefined Name", nullptr, nullptr);
          BString key(name);
          SymNode* found = problem != nullptr ? problem->scopes.find(key, key.hash()) : nullptr;
          // An index outside the declared elements names no symbol.
          if (found == nullptr) Parse_Error_at_tree(p, "Undefined Name", nullptr, nullptr);
          const IDRecord* id = static_cast<const IDRecord*>(found);
          // The node becomes a plain variable reference in place, so p itself is returned and no
          // copy is made.
          p->reset(p->op == TreeOp::varrayix ? TreeOp::varble : TreeOp::globalvar, id->value);
          p->refname = found;
          return p;
        }
        case TreeOp::arrayix: {
          p->left = copy_params(p->left);
          // Sets the rhsclass that is tested below, so it has to run before that test.
          classify_rhs(p->left);
          const Tree* ix = p->left;
          const ParameterRecord* r = params != nullptr ? params->record(p->index) : nullptr;
          // Unlike the variable arrays above, an index that isn't a constant yet is no error here:
          // the node stays and can be resolved later.
          if (ix->op != TreeOp::realval || ix->rhsclass != RHSClass::Constex || r == nullptr)
            return p;
          int k = static_cast<int>(ix->val);
          const Tree* element = nullptr;
          // A regional parameter takes its elements from the list for the current mode when mode
          // is above 0, otherwise from the common list. Indices start at 1 in both.
          if (r->regional && mode > 0) {
            if (mode <= r->locked_elements.size() && k >= 1 && k <= r->locked_elements[mode].size())
              element = r->locked_elements[mode][k];
          } else if (k >= 1 && k <= r->elements.size()) {
            element = r->elements[k];
          }
          // An index outside the list leaves the node unresolved instead of raising an error.
          if (element == nullptr) return p;
          return copy_in(element);
        }
        default:
          p->left = copy_params(p->left);
          return p;
      }
    case TreeGroup::binops:
      p->left = copy_params(p->left);
      p->right = copy_params(p->right);
      if (p->op == TreeOp::matrixix) {
        int a = classify_rhs(p->left);
        int b = classify_rhs(p->right);
        ParameterRecord* r = params != nullptr ? params->record(p->index) : nullptr;
        if (a != RHSClass::Constex || b != RHSClass::Constex || r == nullptr ||
            !is_constant(p->left) || !is_constant(p->right))
          return p;
        int i = static_cast<int>(value_of(p->left));
        int j = static_cast<int>(value_of(p->right));
        const Tree* element = nullptr;
        if (r->regional && mode > 0) {
          // The row is checked before its length is read, because rows are separate vectors. A
          // zero subscript passes the constant test above but fails here, as subscripts start at
          // 1.
          if (mode <= r->locked_matrix.size() && i >= 1 && i <= r->locked_matrix[mode].size() &&
              j >= 1 && j <= r->locked_matrix[mode][i].size())
            element = r->locked_matrix[mode][i][j];
        } else if (i >= 1 && i <= r->matrix.size() && j >= 1 && j <= r->matrix[i].size()) {
          element = r->matrix[i][j];
        }
        if (element == nullptr) return p;
        return copy_in(element);
      }
      return p;
    case TreeGroup::integrops:
    case TreeGroup::derivops:
      p->left = copy_params(p->left);
      return p;
    case TreeGroup::complexops:
      if (p->op == TreeOp::complex0) return p;
      p->left = copy_params(p->left);
      if (p->nleaf >= 2) p->right = copy_params(p->right);
      return p;
    case TreeGroup::vectorops:
      if (p->op == TreeOp::nullvector || p->op == TreeOp::vmul || p->op == TreeOp::unormop)
        return p;
      for (int k = 1; k <= p->nleaf && k <= 3; ++k)
        if (p->leaf(k) != nullptr) p->set_leaf(k, copy_params(p->leaf(k)));
      return p;
    default:
      switch (p->op) {
        case TreeOp::ifthen:
        case TreeOp::swageif:
        case TreeOp::rampif:
        case TreeOp::floorop:
        case TreeOp::ceilop:
          p->extra = copy_params(p->extra);
          p->left = copy_params(p->left);
          p->right = copy_params(p->right);
          return p;
        case TreeOp::fuzzop:
        case TreeOp::fuzzdif:
        case TreeOp::nodexyz:
        case TreeOp::bxposop:
        case TreeOp::byposop:
        case TreeOp::bzposop:
          p->left = copy_params(p->left);
          return p;
        case TreeOp::pointval:
        case TreeOp::movepoint:
        case TreeOp::sumop:
        case TreeOp::cylspec:
          for (int k = 1; k <= p->nleaf && k <= 3; ++k)
            if (p->leaf(k) != nullptr) p->set_leaf(k, copy_params(p->leaf(k)));
          return p;
        case TreeOp::evalop:
          p->left = copy_params(p->left);
          // A parameter standing directly on the right stays a reference; any other expression
          // there is expanded.
          if (p->right != nullptr && p->right->op != TreeOp::param)
            p->right = copy_params(p->right);
          return p;
        case TreeOp::function: {
          int n = p->index;
          // The definition is looked up before expandfuncs is tested, so a call to an undefined
          // function fails even when calls aren't being expanded.
          const Tree* body = params != nullptr ? params->get_param(n, mode) : nullptr;
          if (body == nullptr) Exec_Error("Missing FUNCOP definition");
          if (!expandfuncs) return p;
          // Ten calls may be active at once and the eleventh is refused. This is also what stops a
          // function that calls itself.
          if (calllevel >= 10)
            Parse_Error_at_tree(p, "Too many nested Functions", nullptr, nullptr);
          ++calllevel;
          callfunc[calllevel] = n;
          int count = 0;
          for (Tree* chain = p->left; chain != nullptr && chain->op == TreeOp::argchain;
               chain = chain->right) {
            if (count == 10)
              Parse_Error_at_tree(p, "Too many Function arguments", nullptr, nullptr);
            // Arguments are borrowed from the call node and copied only where the body uses them.
            // With F(a) = a*a and G(b) = F(b) + 1, the call G(X + 1) stores X + 1 at level 1 and
            // the reference b at level 2. Each a in F becomes b, which is processed in turn and
            // finds X + 1 at level 1, giving ((X + 1)*(X + 1)) + 1.
            callargs[calllevel][++count] = chain->left;
          }
          callnargs[calllevel] = count;
          Tree* c = copy_tree(body);
          c->where = p->where;
          c = processed(c);
          // The arguments were read through the call node; free it now.
          Tree* whole = p;
          Free_Tree(whole);
          --calllevel;
          return c;
        }
        default:
          p->illegal_operator("Expression Analyzer");
      }
  }
}

Tree* Modifier::intercept_params(Tree* tree, const SymNode* const* /*names*/, int /*count*/) {
  KX_TRACE_THREAD("Modifier::intercept_params", thread);
  intercept_count = 0;
  return tree;
}

// Takes p and returns it with range arguments 1 and 2 replaced by copies of value1 and value2,
// which stay with the caller. The first argument plus the second, given 2 and X, becomes 2 + X.
Tree* Modifier::arg_substitute(Tree* p, const Tree* value1, const Tree* value2) {
  KX_TRACE_THREAD("Modifier::arg_substitute", thread);
  if (p == nullptr) return nullptr;
  if (p->op == TreeOp::fargop) {
    // Arguments of ordinary functions are left for copy_params, which binds them to their calls.
    if (p->index / 16 != kRangeFunction) return p;
    int a = p->index % 16;
    if (a != 1 && a != 2) Parse_Error_at_tree(p, "Illegal argument index", nullptr, nullptr);
    Tree* c = copy_tree(a == 1 ? value1 : value2);
    Tree* leaf = p;
    Free_Tree(leaf);
    return c;
  }
  for (int k = 1; k <= p->nleaf && k <= 3; ++k)
    if (p->leaf(k) != nullptr) p->set_leaf(k, arg_substitute(p->leaf(k), value1, value2));
  // Leaves are done before their parent, so each node is simplified with the values already in
  // place. The change flag is local and dropped, leaving the member flag alone.
  uint8_t local = 0;
  return simplify(p, local);
}

// Reduces the tree to a number, such as 2 + 3 to 5. The tree belongs to this call from the start,
// so the caller must not free or reuse it; where only gives the place for the error message and
// may be null.
double Modifier::constize(Tree* tree, const Tree* where) {
  KX_TRACE_THREAD("Modifier::constize", thread);
  // The tree is taken: whatever refuses it (the simplifier, the constant
  // check, the evaluation), it is freed once.
  double value = 0;
  try {
    uint8_t local = 0;
    simplify_in_place(tree, local);
    int rhs = classify_rhs(tree);
    classify_value(tree, 0);
    if (rhs != RHSClass::Constex) {
      if (where != nullptr)
        Parse_Error_at_tree(where, "A Constant value is required", nullptr, nullptr);
      Parse_Error_noloc("A Constant value is required", nullptr, nullptr);
    }
    if (is_constant(tree)) {
      value = value_of(tree);
    } else {
      // An expression can be constant without having been folded to a single leaf. It is then
      // computed by the evaluator registered through the hooks, without which this step can't go
      // on.
      AnalysisHooks::EvalIndex eval = AnalysisHooks::eval_index();
      if (eval == nullptr) UNCLE("constize: no evaluator is registered");
      bool no_location = false;
      value = eval(problem, tree, no_location);
    }
  } catch (...) {
    Free_Tree(tree);
    throw;
  }
  Free_Tree(tree);
  return value;
}

// Adds to list the number of each fit record that p depends on, directly or through definitions
// and other fit records. The tree is only read.
void Modifier::find_fits(NVector& list, const Tree* p) {
  KX_TRACE_THREAD("Modifier::find_fits", thread);
  if (p == nullptr) return;
  Parameter* params = params_of(problem);
  if (p->op == TreeOp::param || p->op == TreeOp::stageparam || p->op == TreeOp::function) {
    if (params != nullptr && params->record(p->index) != nullptr)
      find_fits(list, params->get_param(p->index, mode));
    // The call is not expanded, so its arguments are searched here, apart from the body.
    if (p->op == TreeOp::function)
      for (int k = 1; k <= p->nleaf && k <= 3; ++k) find_fits(list, p->leaf(k));
    return;
  }
  if (fit_like(p->op) && p->index > 0) {
    int before = list.size();
    list.push_unique_nonzero(static_cast<uint16_t>(p->index));
    // The list grows only when the number is new, and only then is the record's own expression
    // searched. If record 3 uses 5 and 5 uses 3, the search collects both and stops on meeting 3
    // again.
    if (list.size() > before) {
      FitList* fits =
          problem != nullptr && problem->formulas != nullptr ? problem->formulas->fits : nullptr;
      FitRecord* r = fits != nullptr ? fits->record(p->index) : nullptr;
      if (r != nullptr) find_fits(list, r->main);
    }
    return;
  }
  // A subref points to the shared subdef node, which is searched where it stands in the tree.
  if (p->op == TreeOp::subref) return;
  for (int k = 1; k <= p->nleaf && k <= 3; ++k) find_fits(list, p->leaf(k));
}

// Turns p, a surface given as a difference that is zero on it, into its expanded form and its
// gradient, both owned by the caller on success. It leaves mode at 0 and expandfuncs at 1, so a
// caller that relies on other values must set them again.
int Modifier::surface_gradient(Tree*& surface, Tree*& gradient, Tree* p) {
  KX_TRACE_THREAD("Modifier::surface_gradient", thread);
  // p is taken: on a refusal what it has become is freed once and both
  // outputs are null, so a parse that goes on after the error leaks nothing.
  surface = gradient = nullptr;
  try {
    // A coordinate alone means the surface where it is zero. Writing it as coordinate - 0 gives
    // the code below a right side to read.
    if (p->op == TreeOp::coordop) {
      Tree* diff = new Tree(TreeOp::subop);
      diff->where = p->where;
      diff->left = p;
      diff->right = new Tree(p->where, 0.0);
      p = diff;
    }
    // Expansion and simplification may replace the root, so the location is kept here and put back
    // on the result.
    TextLoc saved = p->right != nullptr ? p->right->where : p->where;
    if (problem != nullptr && problem->axis_letter != 0 && is_op(p->left, TreeOp::coordop)) {
      int c = p->left->index;
      // A constant value of this coordinate is a curved face, as with R = 2, and has no single
      // normal.
      if (c == 4) Parse_Error_at_tree(p->right, "Planar face required", nullptr, nullptr);
      if (c == 5) {
        // The flag must be read now, because constize frees the node that carries it.
        bool degrees = (p->right->bitflags & Tree::DEGREES) != 0;
        Tree* value = p->right;
        p->right = nullptr;
        double a = constize(value, p);
        if (degrees) a *= kDegree;
        int xn = problem->metric != nullptr && problem->metric->system == 7 ? 2 : 1;
        // The names come all at once: once z exists, x does.
        Tree* z = coordinate_leaf(problem, 3, p->where);
        Tree* x = coordinate_leaf(problem, xn, p->where);
        // The size of the angle in units of 45 degrees: 30 degrees gives 0.67 and 60 degrees gives
        // 1.33.
        double g = 4 * std::fabs(a) / kPi;
        Tree* plane = new Tree(TreeOp::subop);
        plane->where = p->where;
        // Picks the form whose slope stays within -1 to 1 for angles up to a full turn, since the
        // tangent grows without bound near 90 degrees. At 30 degrees the plane is z - x*tan(30);
        // at 60 it is x - z*tan(30).
        if (g < 1 || (g >= 3 && g < 5) || g >= 7) {
          plane->left = z;
          plane->right = make_binary(TreeOp::mulop, x, new Tree(std::tan(a)));
        } else {
          plane->left = x;
          plane->right = make_binary(TreeOp::mulop, z, new Tree(std::tan(1.5707963267948966 - a)));
        }
        Tree* old = p;
        // p moves to the new plane before the old tree is freed, so the handler below never sees a
        // freed tree.
        p = plane;
        Free_Tree(old);
      }
    }
    mode = 0;
    expandfuncs = 1;
    Tree* copied = copy_params(p);
    p = copied;
    simplify_in_place(p, changed);
    p->where = saved;
    gradient = gradient3(p);
  } catch (...) {
    Free_Tree(p);
    gradient = nullptr;
    throw;
  }
  surface = p;
  return 0;
}

// Returns a new three-component vector of the derivatives of t along the coordinates; t is only
// copied and stays with the caller.
Tree* Modifier::plane_normal(Tree* t) {
  KX_TRACE_THREAD("Modifier::plane_normal", thread);
  // A refused component frees the vector and the components made so far.
  if (TreeLedger::open() == nullptr) {
    // With no ledger open, this one records the nodes and the function calls itself; the inner
    // call finds it open and does the work. If a caller already has a ledger open, cleaning up
    // after an error is left to that caller.
    TreeLedger ledger(nullptr);
    try {
      return plane_normal(t);
    } catch (...) {
      ledger.free_all();
      throw;
    }
  }
  Tree* v = new Tree(TreeOp::vector, t->where);
  v->nleaf = 3;
  for (int k = 1; k <= 3; ++k) v->set_leaf(k, differentiate(copy_tree(t), k));
  // The derivatives of a plane are constants, so a coordinate left in them means a curved surface:
  // 2*X - Y gives 2, -1 and 0, while X*Y gives Y as its first component and is refused.
  if (find_op(v, TreeOp::coordop) != nullptr) {
    Free_Tree(v);
    Parse_Error_at_tree(t, "Planar Surface Required", nullptr, nullptr);
  }
  return v;
}
