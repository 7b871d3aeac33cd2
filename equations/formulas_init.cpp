// Initial values and initial time derivatives: per variable and region the
// script's expression with the region's parameters, its derivatives
// expanded and basis leaves reduced to their nodal values, ready for the
// nodal evaluation of the initial-value set-up.
#include "base/trace.h"
#include "control/pde_data.h"
#include "equations/fit_ops.h"
#include "equations/formulas.h"
#include "equations/formulas_analysis.h"
#include "expr/modifier.h"
#include "expr/parameter.h"
#include "expr/tree.h"
#include "expr/tree_vector.h"

using namespace analysis;

void Formulas::build_init(TreeVector*& sources, TreeVector2*& results, NVector& fit_list) {
  KX_TRACE("Formulas::build_init");
  PDEData& pd = **problem;
  Modifier m(&pd, 0, 0);
  const uint32_t mark = clock_mark();
  const int32_t nv = variable_count(pd);
  const int32_t nreg = region_count(pd);
  if (sources == nullptr) sources = new TreeVector();
  if (results == nullptr) results = new TreeVector2();
  if (sources->size() < nv) sources->resize(nv, nv);
  if (results->size() < nv) results->resize(nv, nv);
  // A variable without an initial value starts at zero.
  for (int32_t v = 1; v <= nv; ++v)
    if ((*sources)[v] == nullptr) (*sources)[v] = new Tree(TreeOp::realzero);
  for (int32_t v = 1; v <= nv; ++v) {
    const Tree* source = (*sources)[v];
    TreeVector& list = (*results)[v];
    list.resize(nreg, nreg);
    parameters->collect_params(source, parameters->used);
    for (int32_t r = 1; r <= nreg; ++r) {
      if (!region_analysed(pd, r)) continue;
      m.bind(&pd, r, 0);
      Tree* t = copy_tree(source);
      try {
        t = m.copy_params(t);
        simplify(m, t);
        t = m.expand_vecops(t);
        m.classify_rhs(t);
        m.differ_in_place(t);
        Tree::select_basis_values(t);
        Tree::select_dt_basis_terms(t);
        simplify(m, t);
        m.classify_value(t, 0);
        m.find_fits(fit_list, t);
      } catch (...) {
        Free_Tree(t);
        throw;
      }
      link_common(pd, t);
      list.replace(r, t);
    }
  }
  if (fits != nullptr) Fit::collect_dependencies(*fits, fit_list);
  timing_line(pd, "Timing: Analyze INITIAL EQUATIONS %d ms\n",
              static_cast<int>(elapsed_since(mark)));
}
