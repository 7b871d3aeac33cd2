// FSparseMatrix: the sparse matrix whose solver hooks report to the job that
// owns it (progress display, convergence curve of the status plot, the
// periodic interrupt check and the stop test of a linear solve).
//
// Only the system matrix of a master matrix gets an owner handle; every
// other member and the dense reports' copies have none, and with no owner
// every hook is quiet (abort_requested answers false).
//
// What a hook shows goes through the program's SolverFeedback (registered
// at start-up: the batch program's forms print nothing, the interactive
// program's drive the job's panels). With none registered the display
// hooks are quiet too; the interrupt check and the stop test never depend
// on it.
//
// The hooks run on the thread that drives the solve (the job thread).
#pragma once

#include <cstdint>

#include "control/pde_data_fwd.h"
#include "solvers/sparse_matrix.h"

// The display side of the solvers' feedback. Each call is made on a job
// thread; an implementation hands window work to the main thread itself.
class SolverFeedback {
 public:
  virtual ~SolverFeedback();
  // The job's progress display starts a phase with caption and total.
  virtual void progress_start(PDEData& problem, const char* caption, int32_t total) = 0;
  // The progress display is set to value.
  virtual void progress_update(PDEData& problem, int32_t value) = 0;
  // A convergence value for trace 0 of the job's status plot (when the job
  // has a plot page with a status plot), published for repainting.
  virtual void residual_point(PDEData& problem, double value) = 0;
  // A status-pad line with the label; its row.
  virtual int32_t status_line(PDEData& problem, const char* label) = 0;
  // The status-pad lines from row on are removed.
  virtual void clear_status_from(PDEData& problem, int32_t row) = 0;
};

// Registers the program's feedback (not owned); null unregisters. Start-up,
// before any job thread runs.
void set_solver_feedback(SolverFeedback* feedback);
// The registered feedback, or null.
SolverFeedback* solver_feedback();

class FSparseMatrix : public SparseMatrix {
 public:
  FSparseMatrix() = default;
  explicit FSparseMatrix(ProblemHandle owner) : owner(owner) {}

  // The owning problem's slot, or null (a quiet matrix).
  ProblemHandle owner = nullptr;

  // The owning problem, or null.
  PDEData* problem() const { return owner ? *owner : nullptr; }

  int32_t progress_begin(const char* phase, int32_t limit) override;
  void progress_step(int32_t handle, int32_t count) override;
  void progress_end(int32_t handle) override;
  void report_residual(double relative) override;
  // The owner's periodic check: times, pause, close and stop-now requests.
  void poll() override;
  // True when the owner's pending stop is above a step stop (107 stop the
  // solver, 108 stop now).
  bool abort_requested() override;
};

// Registers how a problem creates and destroys its master matrix (the
// problem object makes one with itself). Start-up.
void register_master_matrix_parts();
