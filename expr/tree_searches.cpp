// Tree searches (looking through parameter and integral definitions),
// operator and node substitutions, the reduction to the problem's
// dimension, the moving-mesh rewrite and small checks.
#include <cstdio>

#include "base/bstring_vector.h"
#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "datafiles/table.h"
#include "equations/fit_list.h"
#include "equations/formulas.h"
#include "expr/modifier.h"
#include "expr/parameter.h"
#include "expr/simplifier_helpers.h"
#include "expr/tree.h"
#include "expr/tree_print.h"
#include "script/pde_sym_table.h"

using namespace simplifier_helpers;

namespace {

// Null when there is no problem or no formulas yet; the searches then report that nothing was
// found.
Parameter* params_of(const PDEData* problem) {
  return problem != nullptr && problem->formulas != nullptr ? problem->formulas->parameters
                                                            : nullptr;
}

// Operators whose index names a record in the problem's fit list, where the expression is really
// kept. find_op looks into that record instead of the node's leaves, so an operator stored this
// way has to be listed here to be searched.
bool record_leaf(int op) {
  switch (op) {
    case TreeOp::fitfun:
    case TreeOp::SAVE:
    case TreeOp::LUMP:
    case TreeOp::globalmin:
    case TreeOp::globalmax:
    case TreeOp::gminspot:
    case TreeOp::gmaxspot:
    case TreeOp::timemin:
    case TreeOp::timemax:
    case TreeOp::tminspot:
    case TreeOp::tmaxspot:
    case TreeOp::volint:
    case TreeOp::surfint:
    case TreeOp::bdryint:
    case TreeOp::timeint:
    case TreeOp::jelem:
      return true;
    default:
      return false;
  }
}

// The definition of an integral or global-value record for region, or
// null when the problem has no such record.
Tree* record_tree(const PDEData* problem, int index, int region) {
  FitList* list =
      problem != nullptr && problem->formulas != nullptr ? problem->formulas->fits : nullptr;
  return list != nullptr ? list->regional_tree(index, region, 0) : nullptr;
}

// Overwrites node in place with every field of a fresh copy of source.
void overwrite(Tree* node, const Tree* source) {
  // The copy is made before the node's leaves are freed, so source may lie inside the node being
  // replaced. Writing into the node itself keeps every pointer that its parent or others hold to
  // it valid.
  Tree* c = copy_tree(source);
  node->free_leaves();
  node->op = c->op;
  node->group = c->group;
  node->nleaf = c->nleaf;
  node->bitflags = c->bitflags;
  node->rhsclass = c->rhsclass;
  node->valclass = c->valclass;
  node->Xorder = c->Xorder;
  node->Torder = c->Torder;
  node->index = c->index;
  node->dc1 = c->dc1;
  node->dc2 = c->dc2;
  node->dc3 = c->dc3;
  node->du1 = c->du1;
  node->where = c->where;
  node->refname = c->refname;
  node->left = c->left;
  node->right = c->right;
  node->extra = c->extra;
  if (c->group == TreeGroup::leafops) node->val = c->val;
  // The leaves now belong to node. The copy gives them up before it is deleted, so that they keep
  // a single owner.
  c->nleaf = 0;
  Tree::delete_node(c);
}

}  // namespace

// Depth-first search that returns the first match, testing a node before looking behind it; a
// search for param itself thus stops at the reference. Parameters and records are looked up for
// the region in mode. The result is not copied here and may come from a definition outside p, so
// the caller must not free it as its own.
Tree* Modifier::find_op(Tree* p, int op) {
  KX_TRACE_THREAD("Modifier::find_op", thread);
  if (p == nullptr) return nullptr;
  if (p->op == op) return p;
  if (p->op == TreeOp::param || p->op == TreeOp::stageparam) {
    Parameter* params = params_of(problem);
    return params != nullptr ? find_op(params->get_param(p->index, mode), op) : nullptr;
  }
  if (record_leaf(p->op)) return find_op(record_tree(problem, p->index, mode), op);
  if (p->op == TreeOp::subref) return nullptr;
  // left, right and extra are the only leaf slots, hence the limit of three in this and the other
  // walks.
  for (int k = 1; k <= p->nleaf && k <= 3; ++k)
    if (Tree* f = find_op(p->leaf(k), op)) return f;
  return nullptr;
}

// Gives the table of the first tableval found, including one reached through a parameter's
// definition; further tables in the tree are not looked at.
const Table* Modifier::find_table(Tree* tree) {
  Tree* leaf = find_op(tree, TreeOp::tableval);
  Parameter* params = params_of(problem);
  return leaf != nullptr && params != nullptr ? params->tables.table(leaf->index) : nullptr;
}

// Narrower than find_op: it follows param but not stageparam or the fit records, and it reads
// definitions with region 0 instead of the current mode.
Tree* Modifier::find_opix(Tree* p, int op, int index) {
  KX_TRACE_THREAD("Modifier::find_opix", thread);
  if (p == nullptr) return nullptr;
  if (p->op == op && p->index == index) return p;
  if (p->op == TreeOp::param) {
    Parameter* params = params_of(problem);
    return params != nullptr ? find_opix(params->get_param(p->index, 0), op, index) : nullptr;
  }
  if (p->op == TreeOp::subref) return nullptr;
  for (int k = 1; k <= p->nleaf && k <= 3; ++k)
    if (Tree* f = find_opix(p->leaf(k), op, index)) return f;
  return nullptr;
}

// Returns the number of the first optimized parameter that the tree depends on, or 0 for none. If
// parameter 2 is not optimized but its definition uses optimized parameter 5, the result is 5.
int Modifier::find_opix(Tree* p) {
  KX_TRACE_THREAD("Modifier::find_opix", thread);
  if (p == nullptr) return 0;
  if (p->op == TreeOp::param) {
    Parameter* params = params_of(problem);
    const ParameterRecord* r = params != nullptr ? params->record(p->index) : nullptr;
    if (r == nullptr) return 0;
    if (r->optimized) return p->index;
    return find_opix(r->definition);
  }
  if (p->op == TreeOp::subref) return 0;
  for (int k = 1; k <= p->nleaf && k <= 3; ++k)
    if (int n = find_opix(p->leaf(k))) return n;
  return 0;
}

// A parameter counts as regional if its own record says so or if its definition uses one that is,
// at any depth. An unknown parameter number counts as not regional.
bool Modifier::find_regional_param(const Tree* p) {
  KX_TRACE_THREAD("Modifier::find_regional_param", thread);
  if (p == nullptr) return false;
  if (p->op == TreeOp::param || p->op == TreeOp::stageparam) {
    Parameter* params = params_of(problem);
    const ParameterRecord* r = params != nullptr ? params->record(p->index) : nullptr;
    if (r == nullptr) return false;
    if (r->regional) return true;
    return find_regional_param(r->definition);
  }
  if (p->op == TreeOp::subref) return false;
  for (int k = 1; k <= p->nleaf && k <= 3; ++k)
    if (find_regional_param(p->leaf(k))) return true;
  return false;
}

bool Modifier::replace_opix(Tree* p, int op, int index, const Tree* replacement) {
  KX_TRACE_THREAD("Modifier::replace_opix", thread);
  if (p == nullptr) return false;
  // Leaves are handled before the node itself, so a replacement just put in is not searched again.
  // It may therefore contain the operator and index being replaced without endless recursion.
  if (p->op != TreeOp::subref)
    for (int k = 1; k <= p->nleaf && k <= 3; ++k) replace_opix(p->leaf(k), op, index, replacement);
  if (p->op == op && p->index == index) {
    overwrite(p, replacement);
    return true;
  }
  return false;
}

// A matching node only changes its operator, and its leaves are not searched. Every other node on
// the way is simplified from the bottom up and may come back as a different node, so the caller
// must go on with the returned pointer.
Tree* Modifier::substitute(Tree* p, int op_a, int op_b) {
  KX_TRACE_THREAD("Modifier::substitute", thread);
  if (p == nullptr) return nullptr;
  if (p->op == op_a) {
    p->set_op(op_b);
    return p;
  }
  for (int k = 1; k <= p->nleaf && k <= 3; ++k)
    if (p->leaf(k) != nullptr) p->set_leaf(k, substitute(p->leaf(k), op_a, op_b));
  uint8_t local = 0;
  return simplify(p, local);
}

// Nodes are changed in place and nothing is simplified, so the returned pointer is the one passed
// in. refname is stored as given: it must be of the kind the new operator expects and must outlive
// the tree.
Tree* Modifier::substitute(Tree* p, int op_a, int op_b, int index, const void* refname) {
  KX_TRACE_THREAD("Modifier::substitute", thread);
  if (p == nullptr) return nullptr;
  if (p->op == op_a) {
    p->set_op_indexed(op_b, index);
    p->refname = refname;
    return p;
  }
  for (int k = 1; k <= p->nleaf && k <= 3; ++k)
    if (p->leaf(k) != nullptr) p->set_leaf(k, substitute(p->leaf(k), op_a, op_b, index, refname));
  return p;
}

Tree* Modifier::substitute(Tree* p, int op_a, int index_a, int op_b, int index_b,
                           const void* refname) {
  KX_TRACE_THREAD("Modifier::substitute", thread);
  if (p == nullptr) return nullptr;
  // Only the low 16 bits of the two indices are compared, so 65537 matches 1.
  if (p->op == op_a && static_cast<int16_t>(p->index) == static_cast<int16_t>(index_a)) {
    p->set_op_indexed(op_b, index_b);
    p->refname = refname;
    return p;
  }
  for (int k = 1; k <= p->nleaf && k <= 3; ++k)
    if (p->leaf(k) != nullptr)
      p->set_leaf(k, substitute(p->leaf(k), op_a, index_a, op_b, index_b, refname));
  return p;
}

Tree* Modifier::substitute(Tree* p, int op_a, double value) {
  KX_TRACE_THREAD("Modifier::substitute", thread);
  if (p == nullptr) return nullptr;
  if (p->op == op_a) {
    // The constant takes over the source position of the node it replaces, which has to be read
    // before that node and everything below it is freed.
    Tree* c = new Tree(p->where, value);
    Tree* whole = p;
    Free_Tree(whole);
    return c;
  }
  for (int k = 1; k <= p->nleaf && k <= 3; ++k)
    if (p->leaf(k) != nullptr) p->set_leaf(k, substitute(p->leaf(k), op_a, value));
  uint8_t local = 0;
  return simplify(p, local);
}

// The original tree stays unchanged and the caller owns the result.
Tree* Modifier::copy_substitute(const Tree* tree, int op_a, double value) {
  KX_TRACE_THREAD("Modifier::copy_substitute", thread);
  return substitute(copy_tree(tree), op_a, value);
}

Tree* Modifier::floatdt(Tree* p, int variable, const Tree* replacement) {
  KX_TRACE_THREAD("Modifier::floatdt", thread);
  if (p == nullptr) return nullptr;
  // Matches the first-order code 6, time, taken of exactly this variable, be it a field or a
  // global one. Each match receives its own copy of the replacement, so no node ends up under two
  // parents and the caller keeps the original.
  if (p->op == TreeOp::deriv && p->dc1 == 6 && p->left != nullptr &&
      (p->left->op == TreeOp::varble || p->left->op == TreeOp::globalvar) &&
      p->left->index == variable) {
    Tree* whole = p;
    Free_Tree(whole);
    return copy_tree(replacement);
  }
  for (int k = 1; k <= p->nleaf && k <= 3; ++k)
    if (p->leaf(k) != nullptr) p->set_leaf(k, floatdt(p->leaf(k), variable, replacement));
  return p;
}

void Modifier::motion_convert(Tree*& tree, const NVector& moving, const BStringVector& names) {
  KX_TRACE_THREAD("Modifier::motion_convert", thread);
  for (int c = 1; c <= moving.size() && c <= 3; ++c) {
    // moving[c] is the number of the variable that carries coordinate c, and 0 means that the
    // coordinate is fixed. With entries 0 and 4, coordinate 1 stays and each leaf of coordinate 2
    // becomes variable 4.
    int v = moving[c];
    if (v == 0) continue;
    // A variable leaf's refname is its symbol record (every reader takes it
    // as one), never the name text: the record of the mover's name in the
    // script's global scope, else none (the printer then uses the name).
    const IDRecord* symbol = nullptr;
    if (problem != nullptr && problem->scopes.depth() >= 1 && v >= 1 && v <= names.length()) {
      const IDRecord* id = PDESymTable::lookup(*problem->scopes.scope(1), names[v]);
      // The name alone is not enough, as it could belong to another kind of symbol. The record is
      // used only if it is a variable with this same number.
      if (id != nullptr && id->kind == SymKind::Variable && id->value == v) symbol = id;
    }
    tree = substitute(tree, TreeOp::coordop, c, TreeOp::varble, v, symbol);
  }
}

Tree* Modifier::dimensionalize(Tree* p, int d) {
  KX_TRACE_THREAD("Modifier::dimensionalize", thread);
  if (p == nullptr) return nullptr;
  if (p->op == TreeOp::varble || p->op == TreeOp::deriv) {
    // True for a space direction that the problem lacks: codes 2 and 3 in one dimension, code 3 in
    // two. Code 6, time, never counts, so time derivatives stay.
    auto beyond = [d](int code) {
      return (d == 1 && (code == 2 || code == 3)) || (d == 2 && code == 3);
    };
    if (beyond(p->dc1) || beyond(p->dc2)) {
      Tree* zero = new Tree(p->where, 0.0);
      Tree* whole = p;
      Free_Tree(whole);
      return zero;
    }
  }
  if (p->op == TreeOp::vector && d >= 1 && p->nleaf > d) {
    // Components along coordinates the problem does not have go.
    for (int k = d + 1; k <= p->nleaf && k <= 3; ++k) {
      Tree* c = p->leaf(k);
      Free_Tree(c);
      p->set_leaf(k, nullptr);
    }
    // Lowered only after the loop, whose bound reads it. A three-component vector with d = 2 has
    // leaf 3 freed and its slot cleared first, and then keeps two leaves.
    p->nleaf = static_cast<uint8_t>(d);
  }
  for (int k = 1; k <= p->nleaf && k <= 3; ++k)
    if (p->leaf(k) != nullptr) p->set_leaf(k, dimensionalize(p->leaf(k), d));
  return p;
}

void Modifier::check_vectors(const Tree* p) {
  KX_TRACE_THREAD("Modifier::check_vectors", thread);
  if (p == nullptr || p->op == TreeOp::subref) return;
  if (p->op == TreeOp::vector) {
    // An absent component passes. The walk ends at this vector and does not go into the components
    // themselves.
    for (int k = 1; k <= p->nleaf && k <= 3; ++k) {
      const Tree* c = p->leaf(k);
      if (c != nullptr && c->valclass != ValClass::Scalar)
        Parse_Error_at_tree(p, "a vector must have scalar components", nullptr, nullptr);
    }
    return;
  }
  for (int k = 1; k <= p->nleaf && k <= 3; ++k) check_vectors(p->leaf(k));
}

// Compares node addresses, not contents: two equal but separate trees are not linked, while one
// node reachable from both is. The descent goes through t1 first and then t2, and stops at a
// subref, so a reference to a shared definition does not count as a link.
bool Modifier::crosslinked(const Tree* t1, const Tree* t2) {
  KX_TRACE_THREAD("Modifier::crosslinked", thread);
  if (t1 == nullptr || t2 == nullptr) return false;
  if (t1 == t2) {
    ThreadContext* context = current_thread_context(-1);
    // The report depends on a debug file being open for this thread; the result does not.
    if (context != nullptr && context->debug_file != nullptr) {
      std::fputs("\n\n=================\n", context->debug_file);
      std::fprintf(context->debug_file, "CROSS-LINKED treeS %p : %p\n",
                   static_cast<const void*>(t1), static_cast<const void*>(t2));
      print_tree(t1, context->debug_file, "T1");
      print_tree(t2, context->debug_file, "T2");
    }
    return true;
  }
  if (t1->op != TreeOp::subref)
    for (int k = 1; k <= t1->nleaf && k <= 3; ++k)
      if (crosslinked(t1->leaf(k), t2)) return true;
  if (t2->op != TreeOp::subref)
    for (int k = 1; k <= t2->nleaf && k <= 3; ++k)
      if (crosslinked(t1, t2->leaf(k))) return true;
  return false;
}

Tree* Modifier::negate_into_integral(Tree* p) {
  if (p != nullptr && p->op == TreeOp::negateop && p->left != nullptr &&
      (p->left->op == TreeOp::integral || p->left->op == TreeOp::bintegral)) {
    // Turns the negative of an integral into the integral of the negative by relinking the two
    // existing nodes, with nothing allocated or freed. The integral becomes the root, so the
    // caller must store the returned pointer where p was.
    Tree* i = p->left;
    p->left = i->left;
    i->left = p;
    return i;
  }
  return p;
}

Tree* Modifier::find_gflux(const Tree* tree) {
  KX_TRACE_THREAD("Modifier::find_gflux", thread);
  Tree* v = new Tree(TreeOp::vector);
  // A dimension outside 1 to 3 gives a vector of three components. The caller owns the vector, and
  // follow_gflux fills only the components for which it meets a surface integral.
  v->nleaf = static_cast<uint8_t>(dimension() >= 1 && dimension() <= 3 ? dimension() : 3);
  follow_gflux(v, tree, false);
  return v;
}

// Carries the sign down through sums and differences instead of changing the tree. In a - (b - c)
// the terms a and c arrive with negate false and b with true.
void Modifier::follow_gflux(Tree* v, const Tree* p, bool negate) {
  KX_TRACE_THREAD("Modifier::follow_gflux", thread);
  if (p == nullptr) return;
  switch (p->op) {
    case TreeOp::negateop:
      follow_gflux(v, p->left, !negate);
      return;
    case TreeOp::addop:
      follow_gflux(v, p->left, negate);
      follow_gflux(v, p->right, negate);
      return;
    case TreeOp::subop:
      follow_gflux(v, p->left, negate);
      follow_gflux(v, p->right, !negate);
      return;
    case TreeOp::bintegral: {
      int c = p->dc1;
      // The derivative code of the surface integral names the component; a code outside the
      // vector's components is ignored.
      if (c >= 1 && c <= 3 && c <= v->nleaf) {
        // The integrand is copied so that v owns what it holds and the source tree stays whole.
        // What the slot held before is freed before the new term goes in.
        Tree* f = copy_tree(p->left);
        if (negate) f = new_unop(f, TreeOp::negateop);
        Tree* old = v->leaf(c);
        Free_Tree(old);
        v->set_leaf(c, f);
      }
      return;
    }
    default:
      // Only sums, differences, negations and surface integrals may stand above the fluxes; a
      // volume integral, for example, ends up here.
      p->illegal_operator("Expression Analyzer");
  }
}
