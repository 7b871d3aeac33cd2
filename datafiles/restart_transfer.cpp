// The restart and mode transfers (kind 19): every field variable, every
// global and, in an eigenvalue problem, its eigenvalue "lambda", written by
// the transfer writer from the solution itself. A running problem numbers
// its restart files by the export's counter; an eigenvalue problem writes
// one file per mode; the job's end writes "<name>_restart.xfr" through the
// stage registered here.
//
// The problem's headers come first: the mesh's node kinds Joint, Edge and
// Face would hide the domain's classes of those names.
#include "control/pde_data.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/job_stages.h"
#include "datafiles/data_export.h"
#include "datafiles/transfer.h"
#include "equations/evaluator.h"
#include "equations/fit_list.h"
#include "equations/fit_ops.h"
#include "equations/formulas.h"
#include "expr/tree.h"
#include "geometry/domain.h"
#include "mesh/model/comp_mesh.h"
#include "solvers/solution_set.h"
#include "solvers/variable_list.h"

namespace {

PDEData& problem_of(const DataExport& e) {
  PDEData* pde = e.problem ? *e.problem : nullptr;
  if (!pde) UNCLE("DataExport::mode_transfer: the export has no problem");
  return *pde;
}

int32_t region_count(const PDEData& pde) {
  const Domain* d = pde.mesh && pde.mesh->domain ? pde.mesh->domain : pde.domain;
  if (d && d->regions.count > 0) return d->regions.count;
  return pde.nregions > 0 ? pde.nregions : 1;
}

// A leaf as the classifier would leave it: the writer tells field items
// from valued ones by its class.
Tree* leaf(int op, int index, uint8_t rhsclass) {
  Tree* t = new Tree(op, index);
  t->rhsclass = rhsclass;
  return t;
}

// One item: its label, its global expression and one expression per
// region.
void add_item(DataExport& e, const char* label, int op, int index, uint8_t rhsclass,
              int32_t regions) {
  e.exprnames.push_cstr(label);
  e.expressions.push(leaf(op, index, rhsclass));
  TreeVector& forms = e.exprlists[e.exprlists.push()];
  for (int32_t r = 1; r <= regions; ++r) forms.push(leaf(op, index, rhsclass));
}

// The items made afresh: the field variables, then the globals, then
// "lambda" of an eigenvalue problem.
void make_items(DataExport& e, const PDEData& pde) {
  e.exprnames.release();
  e.expressions.release(true);
  e.exprlists.release(true);
  const VariableList* vars = pde.variables;
  const int32_t count = vars ? std::min(vars->count(), pde.last_variable) : 0;
  const int32_t regions = region_count(pde);
  for (int pass = 0; pass < 2; ++pass) {
    const bool globals = pass == 1;
    for (int32_t v = 1; v <= count; ++v) {
      const VariableRecord* r = vars->at(v);
      if ((r->global != 0) != globals) continue;
      const char* name = v <= pde.variable_names.length() ? pde.variable_names[v].c_str()
                                                           : r->name.c_str();
      add_item(e, name, globals ? TreeOp::globalvar : TreeOp::varble, v, RHSClass::Varex,
               regions);
    }
  }
  if (pde.modes > 0) add_item(e, "lambda", TreeOp::Rlambda, 0, RHSClass::Lamdex, regions);
}

void invalidate_fits(PDEData& pde) {
  if (pde.formulas && pde.formulas->fits) Fit::invalidate_fits(*pde.formulas->fits, nullptr, 3);
}

// Puts the evaluator's solution, the problem's mode and time back however
// the writing ends.
class SolutionScope {
 public:
  SolutionScope(PDEData& pde, Evaluator& ev)
      : pde_(pde), ev_(ev), set_(ev.solution), time_(ev.time), mode_(pde.current_mode),
        problem_time_(pde.time) {}
  ~SolutionScope() {
    pde_.time = problem_time_;
    ev_.set_solution(set_, time_);
    if (pde_.current_mode != mode_) {
      pde_.current_mode = mode_;
      invalidate_fits(pde_);
    }
  }
  SolutionScope(const SolutionScope&) = delete;
  SolutionScope& operator=(const SolutionScope&) = delete;

 private:
  PDEData& pde_;
  Evaluator& ev_;
  SolutionSet* set_;
  double time_;
  int32_t mode_;
  double problem_time_;
};

}  // namespace

void DataExport::mode_transfer(Evaluator* evaluator) {
  KX_TRACE("DataExport::mode_transfer");
  PDEData& pde = problem_of(*this);
  if (!evaluator) UNCLE("DataExport::mode_transfer: no evaluator");
  const bool eigen = pde.modes > 0;
  // The parser copies an export for every mode; the first one writes the
  // files of all modes, so its copies would only write them again.
  if (eigen && source) return;
  make_items(*this, pde);
  SolutionScope scope(pde, *evaluator);
  // The time stepper keeps the current level's time in time0; the file's
  // TIME line is the time of the values it carries.
  const double now = pde.time_dependent ? pde.time0 : pde.time;
  pde.time = now;
  char name[1200];
  if (eigen) {
    if (!pde.eigenmodes || pde.eigenmodes->count < pde.modes)
      Exec_Error("Mode transfer: the eigenmodes have not been computed");
    // Each file's header names its mode.
    const uint16_t own_mode = mode;
    for (int32_t i = 1; i <= pde.modes; ++i) {
      std::snprintf(name, sizeof name, "%s_mode%d_restart.xfr", pde.problem_name.c_str(),
                    static_cast<int>(i));
      userfile.assign_cstr(name);
      pde.current_mode = i;
      invalidate_fits(pde);
      evaluator->set_solution(&(*pde.eigenmodes)[i], now);
      mode = static_cast<uint16_t>(i);
      try {
        transfer_export(evaluator);
      } catch (...) {
        mode = own_mode;
        throw;
      }
    }
    mode = own_mode;
    return;
  }
  if (!pde.solutions[0]) Exec_Error("Restart transfer: the problem has no solution yet");
  evaluator->set_solution(pde.solutions[0], now);
  if (framecount > 0) {
    std::snprintf(name, sizeof name, "%s_restart_%d.xfr", pde.problem_name.c_str(),
                  static_cast<int>(framecount));
    userfile.assign_cstr(name);
  } else if (userfile.empty()) {
    std::snprintf(name, sizeof name, "%s_restart.xfr", pde.problem_name.c_str());
    userfile.assign_cstr(name);
  }
  transfer_export(evaluator);
}

// ---- the job's final restart transfer ----

namespace {

// A set holds a solution on the mesh: every field sized to the mesh's
// coefficients.
bool holds_solution(const SolutionSet& set, const PDEData& pde) {
  if (set.values.size() < pde.nvars) return false;
  for (int32_t v = 1; v <= pde.nvars; ++v)
    if (set.values[v].size() < pde.mesh->meshdof) return false;
  return true;
}

bool has_solution(const PDEData& pde) {
  if (!pde.mesh || pde.mesh->nnodes <= 0 || pde.mesh->meshdof <= 0) return false;
  if (pde.modes > 0) {
    if (!pde.eigenmodes || pde.eigenmodes->count < pde.modes) return false;
    for (int32_t m = 1; m <= pde.modes; ++m)
      if (!holds_solution((*pde.eigenmodes)[m], pde)) return false;
    return true;
  }
  return pde.solutions[0] && holds_solution(*pde.solutions[0], pde);
}

// A temporary kind-19 export named file_name (a name in the problem's
// output folder), written from the current solution. A run that never
// made a solution (a parse-only run, one ended before its solve) has
// nothing to restart from: the debug file says so.
void write_restart(PDEData& pde, const char* file_name) {
  KX_TRACE_THREAD("PDEThread::write_restart", pde.thread_slot);
  if (!has_solution(pde)) {
    if (FILE* debug = current_thread_context(-1)->debug_file)
      std::fprintf(debug, "No restart transfer: the run has no solution\n");
    return;
  }
  auto restart = std::make_unique<DataExport>(19, pde.handle);
  restart->userfile.assign_cstr(file_name ? file_name : "");
  ScopedEvaluator ev(pde.mesh, pde.solutions[0], pde.thread_slot, pde.time0);
  restart->mode_transfer(ev.get());
}

}  // namespace

void register_restart_stage() {
  JobStages stages = job_stages();
  stages.write_restart = write_restart;
  install_job_stages(stages);
}
