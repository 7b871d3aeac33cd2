#include "solvers/strategy_presets.h"

#include "base/rt_exception.h"
#include "control/owned_part.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "control/run_presets.h"
#include "numerics/rantable.h"
#include "script/script_switches.h"
#include "solvers/sparse_cg_strategy.h"

void register_solver_strategy_parts() {
  register_strategy_records();
  register_preset_hook(reset_solver_strategies);
}

namespace {

// A DEFAULT_ method item a script gave (the script's switch, cleared by
// the script language's own preset) into the program-wide default, which
// keeps the last selection made.
void take_default_method() {
  if (const int32_t selected = ScriptSwitches::default_cg_method.load())
    set_default_nonsymmetric_method(selected);
}

}  // namespace

void reset_solver_strategies(PDEData& problem, bool) {
  take_default_method();
  ServiceThreadVector** workers = problem.job ? &problem.job->workers : nullptr;
  for (SparseCGStrategy*& s : problem.strategies) {
    if (!s) s = create_owned_part<SparseCGStrategy>(problem.handle);
    if (!s) UNCLE("Control::preset: the solver strategy records are not registered");
    s->init(&problem.dvector_pool, workers, &global_random_table);
  }
  problem.cg_start = problem.strategies[0]->rt;
}

void load_strategy_selectors(PDEData& problem) {
  SparseCGStrategy* s = problem.strategies[0];
  if (!s) UNCLE("The problem has no solver strategy record");
  // Taken over, it would solve nothing and report success.
  if (problem.cg_method == SparseCGStrategy::kFGMRes) Parse_Error_noloc(kFgmresRefused, nullptr, nullptr);
  s->method = problem.cg_method;
  s->precon = problem.precondition;
  s->rt = problem.cg_start;
  s->bandwidth = problem.bandlu;
  s->lublocksize = problem.blockprecon;
  s->direct = problem.direct;
  s->mkl = problem.mkl;
  s->directlimit = problem.directlimit;
  s->direct_blimit = problem.direct_blimit;
  take_default_method();
}
