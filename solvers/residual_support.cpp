// The shared helpers of the residual (solvers/residual_support.h).
#include "solvers/residual_support.h"

#include <cstdio>

#include "base/locks.h"
#include "base/thread_context.h"
#include "base/window_services.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "equations/bc_table.h"
#include "equations/equation.h"
#include "equations/formulas.h"
#include "expr/tree.h"
#include "expr/tree_vector.h"
#include "mesh/model/core_mesh.h"

namespace residual_support {

// Helpers the residual assembly leans on: bounded lookups over the condition and mesh tables, and
// the path of an evaluation error from a worker to the run's report. A failing evaluation enters
// through record_failure, which keeps the first one under a lock. stop_other_workers tells the
// rest to end, and raise_worker_failure turns the kept record into an error at a script location.
// clear_failure has to run before a new assembly, or an old record would block the new one. The
// progress calls do nothing without a job.
bool variable_applies(const PDEData& pd, int32_t v, int32_t region) {
  const int16_t e = pd.active_var_index(v);
  if (e <= 0) return false;
  if (v < 1 || v > pd.varactive.I || region < 1 || region > pd.varactive.J) return false;
  if (pd.varactive(v, region) != 1) return false;
  const EquationList* list = pd.formulas ? pd.formulas->equations : nullptr;
  if (list == nullptr || e > list->count()) return false;
  return list->at(e)->point_equation == 0;
}

const Tree* region_form(const BCRecord& record, int32_t region) {
  if (record.region_forms == nullptr) return nullptr;
  const int k = record.region_index(region);
  return k >= 1 && k <= record.region_forms->size() ? (*record.region_forms)[k] : nullptr;
}

int side_slot(const CoreMesh& mesh, int32_t cell, int32_t side) {
  if (cell < 1 || cell > mesh.ncells) return 0;
  // Slots count from 1 and 0 means not found, so callers test for 0 before they use the result. In
  // 2-D, a cell whose sides are 14, 9 and 22 gives slot 3 for side 22.
  for (int k = 1; k <= mesh.ndim + 1; ++k)
    if (mesh.sidix(cell, k) == side) return k;
  return 0;
}

double value_weight(const PDEData& pd, int32_t v) {
  return v >= 1 && v <= pd.bige.size() ? pd.bige[v] : 1.0;
}

const Tree* located(std::initializer_list<const Tree*> trees) {
  const Tree* any = nullptr;
  for (const Tree* t : trees) {
    if (t == nullptr) continue;
    if (t->where.file != nullptr) return t;
    // Kept only as a fallback: given null, a tree without a file and then one with a file, the
    // loop goes on past the second and returns the third.
    if (any == nullptr) any = t;
  }
  return any;
}

void record_failure(PDEData& pd, const char* title, const RTException& e, const Tree* tree,
                    const Tree* context) {
  ThreadContext* tc = current_thread_context(-1);
  FILE* f = tc ? tc->debug_file : nullptr;
  const char* message = e.message() ? e.message() : "";
  if (f != nullptr) {
    // The message is user text (it may quote the script): never a format.
    BString heading;
    heading.assign_cstr(title);
    heading.append_cstr(": ");
    heading.append_cstr(message);
    heading.append_cstr("\nEVALUATING");
    if (tree != nullptr) print_tree(tree, f, heading.c_str());
    if (context != nullptr) print_tree(context, f, "IN CONTEXT");
  }
  Locker guard(pd.failing_lock, "Residual::record_failure", pd.thread_slot);
  // The debug file gets each failure, but the record keeps the first. A record with neither tree
  // nor context counts as empty, so the next failure replaces it.
  if (pd.failing_tree != nullptr || pd.failing_context != nullptr) return;
  pd.failing_tree = tree;
  pd.failing_context = context;
  pd.failing_message.assign_cstr(message);
}

void clear_failure(PDEData& pd) {
  Locker guard(pd.failing_lock, "Residual::clear_failure", pd.thread_slot);
  pd.failing_tree = nullptr;
  pd.failing_context = nullptr;
  pd.failing_message.assign_cstr("");
}

void raise_worker_failure(PDEData& pd, const RTException& e) {
  const int category = e.category();
  const bool evaluation = category == RTException::stop_exec || category == RTException::stop_parse;
  const Tree* at = located({pd.failing_tree, pd.failing_context});
  if (!evaluation || at == nullptr) throw e;
  BString message;
  // The recorded message is preferred because it belongs to the recorded tree; e may come from
  // another worker.
  message.assign(pd.failing_message);
  if (message.empty() && e.message() != nullptr) message.assign_cstr(e.message());
  Parse_Error_at_tree(at, message.c_str(), nullptr, nullptr);
}

void stop_other_workers(PDEData& pd) {
  if (pd.job == nullptr) return;
  // A failed exchange reloads word, so each round of the loop below tests the current state and a
  // stop that arrives in between is kept.
  int32_t word = pd.job->control.load();
  // A pending stop or close stays for the others to meet; a running or
  // paused job is taken over.
  while (word < kControlStop && !pd.job->control.compare_exchange_weak(word, kControlTaken)) {
  }
}

void progress_start(PDEData& pd, const char* caption, int total) {
  if (pd.job == nullptr || !have_window_services()) return;
  window_services().progress_start(pd.job->item(), caption, total);
}

void progress_increment(PDEData& pd, int n) {
  if (n < 1 || pd.job == nullptr || !have_window_services()) return;
  window_services().progress_increment(pd.job->item(), n);
}

}  // namespace residual_support
