// MasterMatrix: the reduction of the value-boundary block, the choice of the
// dense direct or the iterative solve with its retry and last-resort
// fallback, the dense solve, the residual and the singular report.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/rt_exception.h"
#include "base/runtime_hooks.h"
#include "base/service_thread_vector.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "containers/lapack_bridge.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "solvers/master_matrix.h"

namespace {

FILE* thread_debug() {
  ThreadContext* context = current_thread_context(-1);
  return context ? context->debug_file : nullptr;
}

void flush_if_asked(FILE* f) {
  if (f && log_flush_flag()) std::fflush(f);
}

// Symmetry of rows first..first+count-1; an empty range is symmetric (the
// sparse test reads a count of 0 as "every row").
bool symmetric_rows(const SparseMatrix& A, int32_t first, int32_t count,
                    ServiceThreadVector** pool) {
  return count <= 0 || SparseMatrix::symmetrythread(A, first, count, 1e-6, pool ? *pool : nullptr);
}

// The memory the system can give now: MemAvailable of the kernel, else the
// free physical pages.
int64_t system_available_memory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  int64_t value = 0;
  std::string unit;
  while (meminfo >> key >> value) {
    std::getline(meminfo, unit);
    if (key == "MemAvailable:") return value * 1024;
  }
  const long pages = sysconf(_SC_AVPHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages > 0 && page_size > 0) return static_cast<int64_t>(pages) * page_size;
  return -1;
}

// Whether A x matches b to a relative 1e-6 of b's largest entry: an
// iterative answer that stopped early but is close enough stands.
bool close_answer(const SparseMatrix& A, const DVector& x, const DVector& b) {
  DVector y;
  A.mv(y, x);
  double worst = 0, largest = 0;
  for (int32_t i = 1; i <= b.len; ++i) {
    worst = std::fmax(worst, std::fabs(y[i] - b[i]));
    largest = std::fmax(largest, std::fabs(b[i]));
  }
  return std::isfinite(worst) && worst <= 1e-6 * largest;
}

JobRecord* job_item(PDEData* p) { return p && p->job ? p->job->item() : nullptr; }

}  // namespace

int MasterMatrix::reduce(bool symmetrize) {
  KX_TRACE("MasterMatrix::reduce");
  finish_zero_values();
  b_result = 0;
  const bool timing = ms_timing();
  const int64_t start = timing ? clock_ms() : 0;
  FILE* log = thread_debug();
  symmetrized = 0;
  // Where B may move out, the same walk also gives the interior's answer
  // without its couplings to B (the rows' tolerances shrink with them),
  // which the reduction below asks for.
  const bool may_reduce = nb > 0 && ng == 0 && nk == 0 && !full_b && !b_to_interior;
  bool without_b = false;
  if (ni >= kPairOrderRows && pair_rows.size() != static_cast<size_t>(ni) + 1)
    system.pair_order(ni, pair_rows, pool ? *pool : nullptr);
  bool sym = ni <= 0 || SparseMatrix::symmetrythread(system, 1, ni, 1e-6, pool ? *pool : nullptr,
                                                     may_reduce ? ni + 1 : 1,
                                                     may_reduce ? ni + nb : 0, without_b,
                                                     &pair_rows);
  if (ni <= 0) without_b = true;
  const int32_t upper = nb + ng;  // rows I+1 .. I+B+G
  if (!sym || b_to_interior) {
    b_reduced = 0;
    if (ng > 0 || full_b) sym = sym && symmetric_rows(system, ni + 1, upper, pool);
  } else if (full_b) {
    b_reduced = 0;
    sym = sym && symmetric_rows(system, ni + 1, upper, pool);
  } else if (nb == 0 || ng != 0 || nk != 0) {
    b_reduced = 0;
    if (ng > 0) sym = sym && symmetric_rows(system, ni + 1, upper, pool);
  } else {
    b_reduced = 1;
    ServiceThreadVector* workers = pool ? *pool : nullptr;
    SparseMatrix::moveblockthread(system, ib, 1, ni + 1, ni, nb, workers);
    if (timing && log) std::fprintf(log, "Timing: extract IB %d\n", static_cast<int>(clock_ms() - start));
    SparseMatrix::moveblockthread(system, bb, ni + 1, ni + 1, nb, nb, workers);
    if (timing && log) std::fprintf(log, "Timing: extract BB %d\n", static_cast<int>(clock_ms() - start));
    b_solver.set_matrix(&bb, "BBmx");
    b_strategy.init(strategy ? strategy->work : nullptr, strategy ? strategy->bv : nullptr,
                    strategy ? strategy->random : nullptr);
    b_solver.set_strategy(b_strategy);
    // The B solver finds BB's symmetry itself at its set-up; the test here
    // is the same one.
    b_solver.check_symmetry();
    for (int32_t i = ni + 1; i <= ni + nb; ++i) system.set_diagonal_row(i, 1.0);
    if (timing && log) std::fprintf(log, "Timing: clear rowcol %d\n", static_cast<int>(clock_ms() - start));
    // The interior's rows and their partners are those tested above; only
    // their couplings to B, which set the tolerances, have gone.
    const bool o = without_b;
    if (symmetrize && !o) {
      symmetrized = 1;
      // Symmetric and antisymmetric halves of every stored coupling; an entry
      // without a stored partner gets one, so nothing is lost.
      SparseMatrix half;
      half.resize1(nt, nt);
      half.clear_rows();
      nonsymmetric.resize1(nt, nt);
      nonsymmetric.clear_rows();
      for (int32_t i = 1; i <= system.N; ++i) {
        const LDVector& r = system.row[i];
        for (int32_t p = 1; p <= r.len; ++p) {
          const int32_t j = r.index[p];
          const double v = r.value[p];
          if (j == i) {
            half.add_element(i, i, 0, v);
            nonsymmetric.add_element(i, i, 0, v);
          } else {
            half.add_element(i, j, 0, 0.5 * v);
            half.add_element(j, i, 0, 0.5 * v);
            nonsymmetric.add_element(i, j, 0, 0.5 * v);
            nonsymmetric.add_element(j, i, 0, -0.5 * v);
          }
        }
      }
      system.copy_rows(half, 1, nt);
      sym = true;
    } else {
      sym = o;
    }
  }
  symmetric = sym ? 1 : 0;
  // The main solver tests the symmetry again when it takes the strategy at
  // the next solve; it reaches the same answer on the same rows.
  return 1;
}

bool MasterMatrix::reduce_rhs() {
  KX_TRACE("MasterMatrix::reduce_rhs");
  if (nb == 0 || !b_reduced) return true;
  DVector x, b;
  b.resize(nb, -1);
  for (int32_t i = 1; i <= nb; ++i) b[i] = rB[i];
  int r;
  if (nb < small_limit) {
    r = solve_direct(bb, x, b);
  } else {
    x.resize(nb, -1);
    r = b_solver.cg(x, b);
    // The iterative solve of BB can break down, or stop at its limit far
    // from uB, where the dense one holds; without uB the interior would be
    // solved against a wrong right side.
    if (r < 0 || (r > 0 && !close_answer(bb, x, b))) {
      if (r != SparseCG::kInterrupt && dense_fits(nb)) {
        if (FILE* log = thread_debug())
          std::fprintf(log, "BBmx %s: Solve Direct size=%d\n", SparseCG::status_name(r), nb);
        r = solve_direct(bb, x, b);
      } else if (r > 0) {
        r = SparseCG::kFailed;
      }
    }
  }
  b_result = r;
  if (r < 0) return false;
  if (ni > 0) {
    DVector w;
    ib.mv(w, x);
    for (int32_t i = 1; i <= ni; ++i) rI[i] -= w[i];
  }
  for (int32_t i = 1; i <= nb; ++i) rB[i] = x[i];
  if (ng > 0) {
    DVector w;
    gb.resize1(ng, nb);
    gb.mv(w, x);
    for (int32_t i = 1; i <= ng; ++i) rG[i] -= w[i];
  }
  if (nk > 0) {
    DVector w;
    kb.resize1(nk, nb);
    kb.mv(w, x);
    for (int32_t i = 1; i <= nk; ++i) rK[i] -= w[i];
  }
  return true;
}

int64_t MasterMatrix::dense_bytes(int32_t n) {
  const int64_t m = n;
  return m * m * static_cast<int64_t>(sizeof(double)) + m * static_cast<int64_t>(sizeof(int32_t));
}

bool MasterMatrix::dense_fits(int32_t n) {
  const int64_t available = memory_probe ? memory_probe() : system_available_memory();
  // An unknown amount is not refused: the allocation itself then decides.
  return available < 0 || dense_bytes(n) <= available;
}

void MasterMatrix::direct_limit_notice() {
  PDEData* p = problem();
  if (limit_message_shown || !p || p->dialogs_suppressed()) return;
  limit_message_shown = 1;
  window_services().pause_quit(job_item(p), "Error", kDirectLimitMessage);
}

int MasterMatrix::solve(bool print, int digits) {
  KX_TRACE("MasterMatrix::solve");
  fault_text.assign_cstr("");
  // Without uB the right side is not this system's: any answer would be
  // wrong, so the solve fails as such.
  if (b_reduced && nb > 0 && b_result < 0 && b_result != SparseCG::kInterrupt) {
    char text[120];
    std::snprintf(text, sizeof text, "Boundary value block solve reports %s",
                  SparseCG::status_name(b_result));
    fault_text.assign_cstr(text);
    return SparseCG::kFailed;
  }
  system.set_digits(static_cast<uint32_t>(digits));
  FILE* log = thread_debug();
  if (print && log) {
    print_matrix(log, "Matrix", "**");
    print_rhs(log, "RHS", "*");
  }
  const bool reports = modes_report || condition_report;
  const bool report_print = thread_dbflag("MMX") || thread_dbflag("MATRICES");
  if (reports) {
    DenseAnalysis record;
    record.print = report_print;
    if (modes_report) show_modes(record, *this, "Primary", false);
    if (condition_report) show_condition(record, *this, "Primary", false);
  }

  bool take_direct;
  if (direct) {
    if (log) std::fprintf(log, "Solve Direct size=%d Limit=%d\n", nt, direct_limit);
    take_direct = nt <= direct_limit;
    if (!take_direct) direct_limit_notice();
  } else {
    take_direct = nt < small_limit;
  }
  // A dense system the memory cannot hold goes to the iterative solver as a
  // system past the limit does.
  if (take_direct && !dense_fits(nt)) {
    if (log)
      std::fprintf(log, "Solve Direct size=%d needs %lld bytes: iterative solve\n", nt,
                   static_cast<long long>(dense_bytes(nt)));
    take_direct = false;
    direct_limit_notice();
  }

  int r;
  const bool checked = structure_checked;
  structure_checked = false;
  if (!take_direct) {
    // An iterative method gives no sign of a singular system: it returns
    // some vector, often of enormous size. The plain forms are found first.
    int32_t constant_of = 0;
    if (const int32_t row = checked ? 0 : structural_singular_row(&constant_of)) {
      singular_trap(row);
      if (constant_of >= 1 && constant_of <= names.length()) {
        std::string text(fault_text.c_str());
        text += ": ";
        text += names[constant_of].c_str();
        text += " is fixed only up to a constant (no value condition holds it)";
        fault_text.assign_cstr(text.c_str());
      }
      return SparseCG::kFailed;
    }
    r = iterative_solve();
    if (reports) {
      DenseAnalysis record;
      record.print = report_print;
      if (modes_report) show_modes(record, *this, "Preconditioned", true);
      if (condition_report) show_condition(record, *this, "Preconditioned", true);
    }
  } else {
    last_iterations = 0;
    last_label.assign_cstr("Direct");
    r = solve_direct(system, u, rhs);
  }
  return r;
}

namespace {

// The row pass of the structural check, on the pool in chunks of rows. What
// a chunk finds is its own (its first empty row, its largest sums per
// variable: maxima, the same whatever the split); only the marks of the
// columns seen are shared, and they are only ever set.
struct SingularScan {
  const SparseMatrix* system;
  int32_t n, nv;
  // Per column: its variable (0: not counted), its unit coefficient, and
  // whether it is scaled by q (the first unknown's right factor over its own).
  const int32_t* var;
  const double* unit;
  const double* q;
  const uint8_t* scaled;
  std::atomic<uint8_t>* seen;
  // Per worker (0 without a pool): the first empty row, or 0; the largest
  // |row sum| and row size per variable.
  std::vector<int32_t> empty;
  std::vector<std::vector<double>> worst_sum, worst_size;
};

void singular_scan_worker(void* data, int first, int last, int worker, int) {
  auto* job = static_cast<SingularScan*>(data);
  const size_t w = static_cast<size_t>(worker);
  job->empty[w] = 0;
  std::vector<double>& worst_sum = job->worst_sum[w];
  std::vector<double>& worst_size = job->worst_size[w];
  worst_sum.assign(static_cast<size_t>(job->nv) + 1, 0.0);
  worst_size.assign(worst_sum.size(), 0.0);
  std::vector<long double> sum(worst_sum.size(), 0), size(sum);
  std::vector<int32_t> touched;
  const int32_t n = job->n;
  for (int32_t i = first; i <= last; ++i) {
    const LDVector& r = job->system->row[i];
    bool any = false;
    touched.clear();
    for (int32_t p = 1; p <= r.len; ++p) {
      const int32_t j = r.index[p];
      const double a = r.value[p];
      if (j < 1 || j > n || a == 0) continue;
      any = true;
      if (job->seen[j].load(std::memory_order_relaxed) == 0)
        job->seen[j].store(1, std::memory_order_relaxed);
      const int32_t v = job->var[j];
      if (v == 0) continue;
      const double x = (job->scaled[j] ? a * job->q[j] : a) * job->unit[j];
      if (!std::isfinite(x)) continue;
      const size_t k = static_cast<size_t>(v);
      if (size[k] == 0) touched.push_back(v);
      sum[k] += x;
      size[k] += std::fabs(x);
    }
    if (!any) {
      job->empty[w] = i;
      return;
    }
    for (int32_t v : touched) {
      const size_t k = static_cast<size_t>(v);
      worst_sum[k] = std::max(worst_sum[k], static_cast<double>(std::fabs(sum[k])));
      worst_size[k] = std::max(worst_size[k], static_cast<double>(size[k]));
      sum[k] = size[k] = 0;
    }
  }
}

}  // namespace

int32_t MasterMatrix::structural_singular_row(int32_t* up_to_constant) const {
  if (up_to_constant) *up_to_constant = 0;
  const int32_t n = std::min(system.N, nt);
  if (n <= 0) return 0;
  const int32_t vars = names.length() > 0 ? names.length() : 0;
  int32_t nv = 0;
  for (int32_t i = 1; i <= std::min(nm, unknown_row.len); ++i)
    nv = std::max<int32_t>(nv, unknown_row[i]);
  nv = std::max(nv, vars);
  // Per variable: the largest |row sum| and |row size| of A times the
  // vector that is 1 (in the unscaled unknowns) on the variable's field
  // unknowns: a variable fixed only up to a constant makes the sums vanish.
  std::vector<int32_t> first(static_cast<size_t>(nv) + 1, 0);
  for (int32_t i = 1; i <= std::min(nm, unknown_row.len); ++i) {
    const int32_t v = unknown_row[i];
    if (v < 1 || v > nv || first[static_cast<size_t>(v)]) continue;
    first[static_cast<size_t>(v)] = i;
  }
  // The constant vector of a variable, divided by the right factor of its
  // first unknown: 1 / right[j] alone overflows for a subnormal factor.
  auto reference = [&](int32_t v) {
    const int32_t i = first[static_cast<size_t>(v)];
    return i >= 1 && i <= right.len && right[i] != 0 ? right[i] : 1.0;
  };
  // What each column adds, once per column rather than once per entry.
  const size_t columns = static_cast<size_t>(n) + 1;
  std::vector<int32_t> var(columns, 0);
  std::vector<double> unit(columns, 0.0), q(columns, 1.0);
  std::vector<uint8_t> scaled(columns, 0);
  for (int32_t j = 1; j <= n; ++j) {
    if (j > nm || j > unknown_row.len) continue;
    const int32_t v = unknown_row[j];
    if (v < 1 || v > nv) continue;
    const int32_t c = j <= unknown_column.len ? unknown_column[j] : 0;
    const double u = unit_coefficients.len == 0             ? 1.0
                     : c >= 1 && c <= unit_coefficients.len ? unit_coefficients[c]
                                                            : 0.0;
    if (u == 0) continue;
    const size_t k = static_cast<size_t>(j);
    var[k] = v;
    unit[k] = u;
    if (j <= right.len && right[j] != 0) {
      scaled[k] = 1;
      q[k] = reference(v) / right[j];
    }
  }
  std::unique_ptr<std::atomic<uint8_t>[]> seen(new std::atomic<uint8_t>[columns]());
  ServiceThreadVector* workers = pool ? *pool : nullptr;
  const bool pooled = workers && workers->count() >= 2 && n >= kSparseThreadMinRows;
  const size_t slots = static_cast<size_t>(pooled ? workers->count() : 0) + 1;
  SingularScan scan{&system,     n,          nv,
                    var.data(),  unit.data(), q.data(),
                    scaled.data(), seen.get(), std::vector<int32_t>(slots, 0),
                    std::vector<std::vector<double>>(slots),
                    std::vector<std::vector<double>>(slots)};
  if (pooled) {
    int64_t entries = 0;
    for (int32_t i = 1; i <= n; ++i) entries += system.row[i].len;
    // In the pool's units of work: an entry here costs about four of a
    // product's (measured serially on the fixed-mesh disk).
    workers->parallel_service(singular_scan_worker, &scan, n,
                              "MasterMatrix::structural_singular_row", 4 * entries);
  } else {
    singular_scan_worker(&scan, 1, n, 0, 0);
  }
  for (size_t w = pooled ? 1 : 0; w < slots; ++w)
    if (scan.empty[w]) return scan.empty[w];  // the chunks ascend
  for (int32_t j = 1; j <= n; ++j)
    if (!seen[static_cast<size_t>(j)].load(std::memory_order_relaxed)) return j;
  for (int32_t v = 1; v <= nv; ++v) {
    const size_t k = static_cast<size_t>(v);
    double worst_sum = 0, worst_size = 0;
    for (size_t w = pooled ? 1 : 0; w < slots; ++w) {
      worst_sum = std::max(worst_sum, scan.worst_sum[w][k]);
      worst_size = std::max(worst_size, scan.worst_size[w][k]);
    }
    if (first[k] && worst_size > 0 && worst_sum <= 1e-10 * worst_size) {
      if (up_to_constant) *up_to_constant = v;
      return first[k];
    }
  }
  return 0;
}

int MasterMatrix::iterative_solve() {
  if (!strategy) UNCLE("MasterMatrix::solve: no solver strategy was set");
  FILE* log = thread_debug();
  u.resize(nt, -1);
  u.fill(0.0);
  solver.set_strategy(*strategy);
  solver.set_matrix(&system, "Tmx");
  const bool merged = precon == SparseCGStrategy::kBlockInv && merged_sizes.len > 0;
  solver.set_preconditioner(g_block, k_block, k_offset, merged ? merged_sizes : block_sizes);

  auto log_line = [&](int result, int32_t limit) {
    if (log)
      std::fprintf(log, "CG it=%d itlimit=%d Flag=%s Xnorm=%g\n", solver.iterations(), limit,
                   SparseCG::status_name(result), solver.xnorm());
  };
  int r = solver.cg(u, rhs);
  log_line(r, strategy->itlimit);
  solution_norm = solver.xnorm();

  // A stop request of the user ends the solve as it is: no retry, no fallback.
  if (r < 0 && fallback && r != SparseCG::kIterationLimit && r != SparseCG::kInterrupt) {
    const int used = solver.method();
    if (used == SparseCGStrategy::kLanczos || used == SparseCGStrategy::kLanczos2) {
      // The solver keeps the changed method and limit until it takes the
      // strategy again at the next solve; the strategy itself is unchanged.
      const int32_t saved_method = strategy->method;
      const int32_t saved_limit = strategy->itlimit;
      strategy->method = SparseCGStrategy::kVandenberg;
      strategy->itlimit = saved_limit * 4;
      solver.set_strategy(*strategy);
      strategy->method = saved_method;
      strategy->itlimit = saved_limit;
      u.fill(0.0);
      r = solver.cg(u, rhs);
      log_line(r, saved_limit * 4);
      solution_norm = solver.xnorm();
    }
    if (r < 0 && r != SparseCG::kInterrupt) {
      ++fallback_count;
      // A set-up that failed left no preconditioner to apply.
      if (r != SparseCG::kBadInit && r != SparseCG::kBadLength) solver.precon_solve(u, nullptr, rhs);
    }
  }
  method = solver.method();
  last_iterations = solver.iterations();
  last_label.assign(solver.label());
  return r;
}

namespace {

// The largest column sum of |A| (the one-norm the condition estimate takes).
double one_norm(const SparseMatrix& A) {
  std::vector<long double> sums(static_cast<size_t>(std::max(A.N, 0)) + 1, 0.0L);
  for (int32_t i = 1; i <= A.N; ++i) {
    const LDVector& r = A.row[i];
    for (int32_t p = 1; p <= r.len; ++p) {
      const int32_t j = r.index[p];
      if (j >= 1 && j <= A.N) sums[static_cast<size_t>(j)] += std::fabs(r.value[p]);
    }
  }
  long double m = 0;
  for (long double s : sums) m = std::max(m, s);
  return static_cast<double>(m);
}

}  // namespace

// A factor whose reciprocal condition falls below this gives a solution with
// no correct digit: a round-off pivot stands where the exact factor has 0.
constexpr double kSingularRcond = 1e-14;

int MasterMatrix::check_condition(int32_t n, double norm1, bool lapack_layout, FILE* log) {
  // The smallest pivot relative to the largest names the row reported.
  double largest = 0, smallest = 0;
  int32_t at = 1;
  for (int32_t k = 1; k <= n; ++k) {
    const double d = std::fabs(dense.data[static_cast<int64_t>(k - 1) * n + (k - 1)]);
    largest = std::max(largest, d);
    if (k == 1 || d < smallest) {
      smallest = d;
      at = k;
    }
  }
  if (!lapack_layout) {
    // The program's own elimination keeps its multipliers negated and
    // unpermuted: the estimate is taken on U alone (unit L), which can only
    // understate how ill-conditioned the matrix is.
    for (int32_t j = 1; j <= n; ++j)
      for (int32_t i = j + 1; i <= n; ++i) dense.data[static_cast<int64_t>(j - 1) * n + (i - 1)] = 0;
  }
  double rcond = 1;
  if (norm1 > 0 && std::isfinite(norm1))
    lapack_dgecon(kLapackColMajor, 'O', n, dense.data, n, norm1, &rcond);
  if (log) std::fprintf(log, "Solve Direct Reciprocal condition number = %g\n", rcond);
  if (!(rcond >= kSingularRcond) || !(largest > 0) || !std::isfinite(smallest)) {
    singular_trap(at);
    return -3;
  }
  return 0;
}

int MasterMatrix::solve_direct(SparseMatrix& A, DVector& x, const DVector& b) {
  KX_TRACE("MasterMatrix::solve_direct");
  const int32_t n = A.N;
  const bool timing = ms_timing();
  FILE* log = thread_debug();
  A.progress_begin("Solve Direct", n);
  int64_t start = timing ? clock_ms() : 0;
  A.to_dense(dense, 0);  // the transpose of row order: column-major
  if (timing && log)
    std::fprintf(log, "Timing: Explode Tmx time=%d ms\n", static_cast<int>(clock_ms() - start));
  start = timing ? clock_ms() : 0;
  x.resize(n, -1);
  for (int32_t i = 1; i <= n; ++i) x[i] = b[i];
  int result = 0;
  if (n > 0) {
    const double norm1 = one_norm(A);
    if (library) {
      pivots.resize(n, -1);
      const int info = lapack_dgesv(kLapackColMajor, n, 1, dense.data, n, pivots.data + 1, x.data + 1, n);
      if (info != 0) {
        if (log) std::fprintf(log, "DGESV RETURNS %d\n", info);
        flush_if_asked(log);
        if (info > 0) singular_trap(info);
        result = -3;
      }
    } else {
      // The running problem's MINTHREAD, never a value of another job.
      const PDEData* owner = problem();
      dense.set_threads(pool ? *pool : nullptr, owner ? owner->minthread : kMinThreadDefault);
      const int status = dense.solve(x, pivots);
      if (status != 0) {
        singular_trap(status);
        result = -3;
      }
    }
    if (result == 0) result = check_condition(n, norm1, library != 0, log);
  }
  if (timing && log)
    std::fprintf(log, "Timing: Solve Direct Tmx time=%d ms\n", static_cast<int>(clock_ms() - start));
  return result;
}

void MasterMatrix::compute_residual(bool scaled_system) {
  if (u.len < nt) raise_vector_length_error(u.len, nt);
  if (!scaled_system) {
    if (left.len < nt) raise_vector_length_error(left.len, nt);
    if (right.len < nt) raise_vector_length_error(right.len, nt);
  }
  // The threaded product gives the serial one's bits.
  ServiceThreadVector* workers = pool ? *pool : nullptr;
  if (scaled_system) {
    SparseMatrix::mvthread(system, product, u, workers);
  } else {
    rescaled.resize(nt, -1);
    for (int32_t i = 1; i <= nt; ++i) rescaled[i] = u[i] / right[i];
    SparseMatrix::mvthread(system, product, rescaled, workers);
  }
  for (int32_t i = 1; i <= nt; ++i) rhs[i] -= product[i];
  if (!scaled_system)
    for (int32_t i = 1; i <= nt; ++i) rhs[i] /= left[i];
}

int MasterMatrix::singular_trap(int32_t row) {
  KX_TRACE("MasterMatrix::singular_trap");
  char message[256];
  if (row >= 1 && row <= nt) {
    const int32_t v = unknown_row[row];
    const char* name = v >= 1 && v <= names.length() ? names[v].c_str() : "";
    std::snprintf(message, sizeof message, "Matrix is singular at row %d (%s.%d): \n", row, name,
                  unknown_column[row]);
  } else {
    std::snprintf(message, sizeof message, "Matrix is singular at row %d (%s): \n", row, "");
  }
  {
    // The report as one line: without the listing's ": " and line end.
    std::string one(message);
    while (!one.empty() && (one.back() == ' ' || one.back() == ':' || one.back() == '\n'))
      one.pop_back();
    fault_text.assign_cstr(one.c_str());
  }
  if (FILE* log = thread_debug()) {
    std::string title(16, '>');
    title += " ERROR\n";
    title += message;
    print_matrix(log, title.c_str(), "**");
    flush_if_asked(log);
  }
  PDEData* p = problem();
  if (p && !p->dialogs_suppressed()) window_services().pause_quit(job_item(p), "Error", message);
  return 0;
}
