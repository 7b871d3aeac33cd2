// The analysis of the fit records: selections resolved against the domain,
// the starting values of the time extremes, the per-region formulas with
// their classes, dependencies and flags, and the circular-reference check.
#include <cstdio>

#include "base/rt_exception.h"
#include "control/pde_data.h"
#include "equations/fit_list.h"
#include "equations/fit_ops.h"
#include "equations/formulas.h"
#include "equations/selector_list.h"
#include "expr/modifier.h"
#include "expr/tree.h"
#include "geometry/domain.h"

namespace {

void simplify_tree(Modifier& m, Tree*& t) {
  uint8_t changed = 0;
  m.simplify_in_place(t, changed);
}

// Region numbers run from 1 to regions.count. A number outside that range, a null entry, a region
// of another kind or a void one all give false, so callers may pass any number.
bool ordinary_region(const Domain& d, int32_t g) {
  const Region* r = g >= 1 && g <= d.regions.count ? d.regions[g] : nullptr;
  return r != nullptr && r->kind == includereg && !r->void_flag;
}

// A vector argument where a scalar is needed: in 2-D a vector with zero
// x and y components is its z component, in 1-D its first component.
Tree* scalar_argument(Tree* t, int dimension) {
  // Null and non-vector trees go back unchanged, so the caller can pass every formula through here
  // and keep the returned pointer.
  if (t == nullptr || t->op != TreeOp::vector) return t;
  // Only a missing component or a literal realzero node counts as zero. An expression that merely
  // evaluates to zero does not, which is why build_fits simplifies the tree before calling this.
  auto zero = [](const Tree* c) { return c == nullptr || c->op == TreeOp::realzero; };
  int keep = 0;
  if (dimension == 2 && zero(t->leaf(1)) && zero(t->leaf(2)))
    keep = 3;
  else if (dimension == 1)
    keep = 1;
  // In 3-D keep is still 0 here, so every vector is refused. In 2-D, (0, 0, w) gives keep = 3 and
  // passes, while (u, 0, w) is refused. The error comes before t is altered, leaving the whole
  // tree for the catch in build_fits to free.
  if (keep == 0) Parse_Error_at_tree(t, "Argument must be scalar", nullptr, nullptr);
  // The component must be taken before the vector is freed, since it is returned afterwards. A
  // null component becomes an explicit zero node, so the result is not null.
  Tree* c = t->keep_leaf(keep);
  Free_Tree(t);
  return c != nullptr ? c : new Tree(TreeOp::realzero);
}

}  // namespace

// Picks the selector search by operator and dimension. A surface integral, for example, looks for
// faces in 3-D, edges in 2-D and regions in 1-D.
void Fit::prepare_selection(FitRecord& r, const Domain& domain, int dimension) {
  switch (r.op) {
    case TreeOp::resolfun:
    case TreeOp::globalmin:
    case TreeOp::globalmax:
    case TreeOp::volint:
    case TreeOp::areaint:
      SelectorList::find_regions(r, domain, r.op);
      break;
    case TreeOp::surfint:
      if (dimension == 3)
        SelectorList::find_faces(r, domain, r.op);
      else if (dimension == 2)
        SelectorList::find_edges_2d(r, domain, r.op);
      else
        SelectorList::find_regions(r, domain, r.op);
      break;
    case TreeOp::bdryint:
    case TreeOp::Edgedistop:
    case TreeOp::bxposop:
    case TreeOp::byposop:
    case TreeOp::bzposop:
      if (dimension == 3) {
        if (r.op == TreeOp::bdryint || r.op == TreeOp::Edgedistop)
          SelectorList::find_edges_3d(r, domain, r.op);
        else
          SelectorList::find_faces(r, domain, r.op);
      } else if (dimension == 2) {
        SelectorList::find_edges_2d(r, domain, r.op);
      } else {
        SelectorList::find_regions(r, domain, r.op);
      }
      break;
    case TreeOp::timemin:
    case TreeOp::timemax:
      r.time_dependent = 1;
      break;
    default:
      break;
  }
}

namespace {

// Counts the node itself plus its first three leaves, recursively; a vector of three childless
// components gives 4.
int node_count(const Tree* t) {
  if (t == nullptr) return 0;
  int n = 1;
  for (int k = 1; k <= t->nleaf && k <= 3; ++k) n += node_count(t->leaf(k));
  return n;
}

}  // namespace

void Fit::build_fits(Formulas& formulas) {
  PDEData* pd = formulas.problem ? *formulas.problem : nullptr;
  if (pd == nullptr || formulas.fits == nullptr || formulas.analyser == nullptr) return;
  const Domain* domain = pd->domain;
  if (domain == nullptr) UNCLE("Fit::build_fits: no domain");
  Modifier& m = *formulas.analyser;
  m.bind(pd, 0, 0);
  FitList& list = *formulas.fits;
  const int dimension = domain->dimension > 0 ? domain->dimension : pd->dimensions;
  start_time_extremes(list);
  // A record that reaches itself through its definitions would send the
  // classification round for ever: refused before any formula is made.
  for (int i = 1; i <= list.count; ++i) {
    FitRecord& r = *list.record(i);
    NVector reached;
    m.find_fits(reached, r.main);
    m.find_fits(reached, r.second);
    for (int k = 1; k <= reached.len; ++k)
      if (reached[k] == r.index)
        Parse_Error_at_tree(r.main, "Circular Reference\nA Definition Refers to Itself", nullptr,
                            nullptr);
  }
  for (int i = 1; i <= list.count; ++i) {
    FitRecord& r = *list.record(i);
    r.problem = formulas.problem;
    r.warnings = 0;
    r.counter2 = 0;
    // This is a floor: the region loop below only raises it, so the record ends with the highest
    // class found in any region.
    r.rhs_class = pd->moving_mesh ? 3 : 1;
    prepare_selection(r, *domain, dimension);
    const bool positional =
        r.op == TreeOp::bxposop || r.op == TreeOp::byposop || r.op == TreeOp::bzposop;
    const int32_t regions = domain->regions.count;
    // Sized before the skip below, so records without formulas still have a slot for each region.
    r.regional.resize(regions, regions);
    if (r.main == nullptr || positional) continue;
    for (int32_t g = 1; g <= regions; ++g) {
      if (!ordinary_region(*domain, g)) continue;
      // An empty selection means no restriction, so every ordinary region gets a formula.
      if (r.regions.size() > 0 && !r.regions.test(g)) continue;
      // The mode carries the region number while its formula is made. It is set back to 0 after
      // the loop and also on the error path, so no region's setting outlives this work.
      m.mode = g;
      // Each region works on its own copy, because the steps below rewrite the tree in place and
      // r.main must stay intact for the next region.
      Tree* t = copy_tree(r.main);
      try {
        t = m.copy_params(t);
        simplify_tree(m, t);
        t = m.expand_vecops(t);
        simplify_tree(m, t);
        // The class is taken before differ_in_place changes the tree, but stored only once the
        // later steps have succeeded.
        const int cls = m.classify_rhs(t);
        m.differ_in_place(t);
        simplify_tree(m, t);
        Tree::select_dt_basis_terms(t);
        m.classify_value(t, 0);
        t = scalar_argument(t, dimension);
        if (cls > r.rhs_class) r.rhs_class = cls;
        if (m.find_opix(t, TreeOp::coordop, 6) != nullptr) r.time_dependent = 1;
        m.find_fits(r.record_dependencies, t);
        if (Tree* v = m.find_op(t, TreeOp::varble))
          r.variable_dependencies.push_unique_nonzero(static_cast<uint16_t>(v->index));
        if (m.find_op(t, TreeOp::fargop) != nullptr) r.argument_flag = 1;
      } catch (...) {
        // Until it is handed to r.regional, t belongs to this loop, so a failed step must free it
        // here before the error travels on.
        Free_Tree(t);
        m.mode = 0;
        throw;
      }
      r.nodes_before = node_count(t);
      r.regional.replace(g, t);
    }
    m.mode = 0;
  }
  // The records the TIME section's HALT condition reads.
  pd->halt_fit_records.resize(0, 0);
  if (pd->halt_tree != nullptr) {
    m.find_fits(pd->halt_fit_records, pd->halt_tree);
    collect_dependencies(list, pd->halt_fit_records);
  }
}
