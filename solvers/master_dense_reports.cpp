// MasterMatrix: the dense condition estimate and the eigenvalues of the
// system (DEBUG MXCOND and MXMODES), of the plain system or of the system
// with the main solver's preconditioner applied. Diagnostics: O(n^3).
#include <cmath>
#include <cstdio>

#include "base/log.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "containers/lapack_bridge.h"
#include "solvers/master_matrix.h"

namespace {

FILE* thread_debug() {
  ThreadContext* context = current_thread_context(-1);
  return context ? context->debug_file : nullptr;
}

void flush_if_asked(FILE* f) {
  if (f && log_flush_flag()) std::fflush(f);
}

// The status-pad line of a report and the phase of the progress display,
// through the owner's feedback; removed again by finish.
class ReportStatus {
 public:
  ReportStatus(MasterMatrix& master, const char* label, int32_t total) : master_(master) {
    PDEData* p = master.problem();
    SolverFeedback* f = solver_feedback();
    if (p && f) row_ = f->status_line(*p, label);
    master.system.progress_begin(label, total);
  }
  void set(int32_t value) { master_.system.progress_step(0, value); }
  void finish() {
    PDEData* p = master_.problem();
    SolverFeedback* f = solver_feedback();
    if (p && f && row_ > 0) f->clear_status_from(*p, row_);
    row_ = 0;
  }

 private:
  MasterMatrix& master_;
  int32_t row_ = 0;
};

// The matrix a report works on: the system, or its preconditioned copy in
// `copy`; null when the preconditioning failed.
const SparseMatrix* report_matrix(MasterMatrix& master, FSparseMatrix& copy, bool preconditioned) {
  if (!preconditioned) return &master.system;
  if (!master.solver.bundle_precon(copy)) return nullptr;
  return &copy;
}

}  // namespace

void MasterMatrix::show_condition(DenseAnalysis& record, MasterMatrix& master, const char* name,
                                  bool preconditioned) {
  KX_TRACE("MasterMatrix::show_condition");
  FILE* log = thread_debug();
  ReportStatus status(master, "Condition #", preconditioned ? 4 : 3);
  FSparseMatrix copy;  // no owner: quiet
  const SparseMatrix* A = report_matrix(master, copy, preconditioned);
  if (!A) return;  // the status-pad line stays, as the box was started
  const int32_t base = preconditioned ? 1 : 0;
  if (preconditioned) status.set(1);

  DMatrix& D = record.work[5];
  A->to_dense(D, 0);
  const int32_t n = A->N;
  record.pivots.resize(n, -1);
  // The row-sum (infinity) norm goes with the estimate in that norm.
  double norm = 0;
  for (int32_t i = 1; i <= n; ++i) {
    const LDVector& r = A->row[i];
    long double s = 0;
    for (int32_t p = 1; p <= r.len; ++p) s += std::fabs(r.value[p]);
    norm = std::max(norm, static_cast<double>(s));
  }
  status.set(base + 1);
  const int info = n > 0 ? lapack_dgetrf(kLapackColMajor, n, n, D.data, n, record.pivots.data + 1) : 0;
  status.set(base + 2);
  if (info != 0) {
    if (log) std::fprintf(log, "DGETRF returns Ierr=%d\n", info);
    flush_if_asked(log);
    if (info > 0) master.singular_trap(info);
  }
  double rcond = 0;
  if (n > 0) lapack_dgecon(kLapackColMajor, 'I', n, D.data, n, norm, &rcond);
  status.set(base + 3);
  if (log) {
    std::fprintf(log, "%s Reciprocal condition number = %g  ", name, rcond);
    if (rcond > 0)
      std::fprintf(log, "%s Condition number = %g\n", name, 1 / rcond);
    else
      std::fputc('\n', log);
  }
  status.finish();
}

void MasterMatrix::show_modes(DenseAnalysis& record, MasterMatrix& master, const char* name,
                              bool preconditioned) {
  KX_TRACE("MasterMatrix::show_modes");
  FILE* log = thread_debug();
  if (log) std::fprintf(log, "SHOW_MODES %s\n", name);
  flush_if_asked(log);
  ReportStatus status(master, "Eigenvalues", preconditioned ? 4 : 3);
  FSparseMatrix copy;
  const SparseMatrix* A = report_matrix(master, copy, preconditioned);
  if (!A) return;
  const int32_t base = preconditioned ? 1 : 0;
  if (preconditioned) status.set(1);

  DMatrix& D = record.work[5];
  A->to_dense(D, 0);
  const int32_t n = A->N;
  status.set(base + 1);
  record.lambda_r.resize(n, -1);
  record.lambda_i.resize(n, -1);
  const int info =
      n > 0 ? lapack_dgeev_values(kLapackColMajor, n, D.data, n, record.lambda_r.data + 1,
                                  record.lambda_i.data + 1)
            : 0;
  status.set(base + 2);
  if (info != 0) {
    if (log) std::fprintf(log, "DGEEV returns Ierr=%d\n", info);
    flush_if_asked(log);
  }
  sort_modes(record);
  status.set(base + 3);
  if (log) {
    const int digits = static_cast<int>(master.system.digits);
    record.lambda_r.print_table(log, "LambdaR", digits, 10);
    record.lambda_i.print_table(log, "LambdaI", digits, 10);
  }
  status.finish();
  if (info > 0) master.singular_trap(info);
}

void MasterMatrix::sort_modes(DenseAnalysis& record) {
  DVector& re = record.lambda_r;
  DVector& im = record.lambda_i;
  const int32_t n = re.len;
  DVector modulus;
  modulus.resize(n, -1);
  for (int32_t i = 1; i <= n; ++i) modulus[i] = std::sqrt(re[i] * re[i] + im[i] * im[i]);
  for (int32_t j = 2; j <= n; ++j) {
    for (int32_t i = j; i <= n; ++i) {
      if (modulus[i] < modulus[j - 1]) {
        std::swap(modulus[i], modulus[j - 1]);
        std::swap(re[i], re[j - 1]);
        std::swap(im[i], im[j - 1]);
      }
    }
  }
}
