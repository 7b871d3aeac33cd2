// The optimisation stages of MINIMIZE and MAXIMIZE: each stage solves one
// trial point of the simplex search held by the job thread.
#include <cstdio>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "equations/evaluator.h"
#include "equations/formulas.h"
#include "expr/parameter.h"
#include "expr/tree.h"
#include "mesh/model/comp_mesh.h"

namespace {

OptimizerRecord& record_of(PDEData& p) {
  if (!p.job) TRAP("Control::do_optimize: the problem has no job thread");
  return p.job->optimizer;
}

}  // namespace

int32_t PDEData::do_optimize() {
  KX_TRACE_THREAD("Control::do_optimize", thread_slot);
  OptimizerRecord& record = record_of(*this);
  check_select_override();
  if (opterrlim == 0) opterrlim = errlim * 0.0001;
  record.start_simplex(opterrlim, opterrlim);
  get_optvars(false);
  return PDEGridded;
}

bool PDEData::do_nextoptimize() {
  KX_TRACE_THREAD("Control::do_nextoptimize", thread_slot);
  OptimizerRecord& record = record_of(*this);
  if (!record.objective) TRAP("Control::do_nextoptimize: the search has no objective");
  if (!evaluator) TRAP("Control::do_nextoptimize: the problem has no evaluator");
  current_mode = 1;
  // The objective may read the solution at points (EVAL) and not only
  // through validated records (VAL, integrals): it is evaluated over the
  // stage's mesh and solution.
  double f;
  if (mesh && solutions[0]) {
    ScopedEvaluator ev(mesh, solutions[0], thread_slot, time);
    f = ev->eval(record.objective);
  } else {
    f = evaluator->eval(record.objective);
  }
  current_mode = 0;
  record.take_value(f);
  get_optvars(false);
  if (record.converged()) {
    get_optvars(true);
    return false;
  }
  return true;
}

void PDEData::get_optvars(bool final) {
  KX_TRACE_THREAD("Control::get_optvars", thread_slot);
  OptimizerRecord& record = record_of(*this);
  if (final) {
    const DVector& best = record.simplex[record.lowest];
    record.current_point.resize(record.n, -1);
    for (int32_t j = 1; j <= record.n; ++j) {
      const double s = j <= record.scales.len && record.scales[j] != 0 ? record.scales[j] : 1.0;
      record.current_point[j] = best[j] * s;
    }
    return;
  }
  record.next_point(record.current_point);
  Parameter* table = formulas ? formulas->parameters : nullptr;
  if (!table) TRAP("Control::get_optvars: the problem has no parameter table");
  for (int32_t i = 1; i <= record.parameter_ids.len && i <= record.current_point.len; ++i) {
    table->set_definition(record.parameter_ids[i], 0, 0, new Tree(record.current_point[i]));
  }
}
