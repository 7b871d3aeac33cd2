/*
 * Passes a linear solve's progress and residuals on to one process-wide feedback object, and
 * supplies the pair of functions by which a problem makes and deletes its master matrix. The
 * display hooks look up both the owner and the feedback anew on each call, so a change to either
 * takes effect in mid-solve. The interrupt hooks need the owner alone.
 */
#include "solvers/fsparse_matrix.h"

#include <atomic>

#include "control/owned_part.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "solvers/master_matrix.h"

namespace {

// The atomic covers the pointer only: the object must outlive any hook that has loaded it.
std::atomic<SolverFeedback*> g_feedback{nullptr};

}  // namespace

SolverFeedback::~SolverFeedback() = default;

void set_solver_feedback(SolverFeedback* feedback) { g_feedback.store(feedback); }

SolverFeedback* solver_feedback() { return g_feedback.load(); }

// The handle is always 0 and the other hooks ignore it, so nested phases are not told apart.
int32_t FSparseMatrix::progress_begin(const char* phase, int32_t limit) {
  PDEData* p = problem();
  SolverFeedback* f = solver_feedback();
  if (p && f) f->progress_start(*p, phase ? phase : "", limit);
  return 0;
}

void FSparseMatrix::progress_step(int32_t, int32_t count) {
  PDEData* p = problem();
  SolverFeedback* f = solver_feedback();
  if (p && f) f->progress_update(*p, count);
}

void FSparseMatrix::progress_end(int32_t) {
  PDEData* p = problem();
  SolverFeedback* f = solver_feedback();
  // The interface has no end call: an empty caption with a total of 100 resets the display.
  if (p && f) f->progress_start(*p, "", 100);
}

void FSparseMatrix::report_residual(double relative) {
  PDEData* p = problem();
  SolverFeedback* f = solver_feedback();
  if (p && f) f->residual_point(*p, relative);
}

void FSparseMatrix::poll() {
  if (PDEData* p = problem()) p->check_interrupt();
}

bool FSparseMatrix::abort_requested() {
  PDEData* p = problem();
  // Strictly above: 106 lets the solve go on, 107 ends it.
  return p && p->interrupt_code.load() > 106;
}

namespace {

MasterMatrix* create_master(ProblemHandle handle) {
  auto* m = new MasterMatrix();
  PDEData* p = handle ? *handle : nullptr;
  // The mapping pass gives the system matrix its owner again; until then
  // the feedback of a solve already reaches the problem that made it.
  m->system.owner = handle;
  if (p) {
    // Borrowed from the job, and null without one.
    m->pool = p->job ? &p->job->workers : nullptr;
    m->progress = p->progress;
  }
  return m;
}

void destroy_master(MasterMatrix* m) { delete m; }

}  // namespace

void register_master_matrix_parts() {
  register_owned_part<MasterMatrix>("MasterMatrix", create_master, destroy_master);
}
