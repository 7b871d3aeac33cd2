#include "control/startup.h"

#include "base/runtime_hooks.h"
#include "control/pde_data.h"
#include "control/task_list.h"
#include "equations/equation.h"
#include "expr/tree.h"
#include "plots/plot.h"
#include "script/pde_parser_data.h"
#include "solvers/variable_list.h"

namespace {

const BString* coordinate_name_of(PDEData* problem, int n) {
  return problem ? problem->coordinate_name(n) : nullptr;
}

int dbflag_of(PDEData* problem, const char* name) {
  return problem ? problem->getdbflag(name) : 0;
}

}  // namespace

void register_engine_parts() {
  register_script_parts();
  register_plot_records();
  register_variable_records();
  register_equation_records();
  set_coord_name_hook(coordinate_name_of);
  set_dbflag_hook(dbflag_of);
  // The clock needs no registration: GlobalData::clock_ms forwards to the
  // base runtime's clock, so a hook back to it would call itself.
  task_list();
}

void empty_hook() {}
