#include "control/pde_data.h"
#include "equations/fit_list.h"
#include "equations/formulas.h"
#include "expr/analysis_hooks.h"
#include "expr/tree.h"

namespace {

// A region with its own tree gives it (or, for a column, that region's
// derivative tree); otherwise the record's main tree.
Tree* regional_tree(PDEData* problem, int record, int region, int column) {
  if (!problem || !problem->formulas || !problem->formulas->fits) return nullptr;
  FitList* fits = problem->formulas->fits;
  if (record < 1 || record > fits->count()) return nullptr;
  FitRecord* r = fits->at(record);
  if (region >= 1) {
    if (column != 0 && region <= r->regional_derivs.size() &&
        column <= r->regional_derivs[region].size() && r->regional_derivs[region][column])
      return r->regional_derivs[region][column];
    if (region <= r->regional.size() && r->regional[region]) return r->regional[region];
  }
  return r->tree;
}

}  // namespace

void register_fit_lookup() { AnalysisHooks::set_regional_tree(regional_tree); }
