// Residual::tabulate_bcs and its companions: which sides, legs and nodes of
// the computational mesh carry which boundary conditions, which
// coefficients are fixed by value conditions, tied across jump sides, paired
// by periodic definitions or held rigid.
#include "solvers/residual.h"

#include <cstdio>

#include "base/rt_exception.h"
#include "solvers/variable_list.h"

int32_t bc_entry(int32_t variable, int32_t index) {
  if (variable < 1 || variable > kBCVariableLimit || index < 1 || index > kBCIndexMask) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "BOUNDARY CONDITION TABLE: variable %d, condition %d beyond the packed map "
                  "(at most %d variables, %d conditions)",
                  variable, index, kBCVariableLimit, kBCIndexMask);
    Exec_Error(text);
  }
  return variable << 16 | index;
}

int32_t variable_level(const PDEData& pde, int32_t v) {
  if (v >= 1 && v <= pde.vorder.size() && pde.vorder[v] > 0) return pde.vorder[v];
  const VariableRecord* rec =
      pde.variables && v >= 1 && v <= pde.variables->count() ? pde.variables->at(v) : nullptr;
  int32_t own = rec ? (rec->order > 0 ? rec->order : rec->basis) : 0;
  if (own <= 0) own = pde.current_order;
  return own < 1 ? 1 : (own > 3 ? 3 : own);
}

int32_t variable_rigid_code(const PDEData& pde, int32_t v) {
  const VariableRecord* rec =
      pde.variables && v >= 1 && v <= pde.variables->count() ? pde.variables->at(v) : nullptr;
  return rec && rec->move_coordinate > 0 ? 1 : 0;
}
