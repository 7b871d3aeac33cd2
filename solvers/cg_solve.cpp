// The steady-state driver: each equation set solved by linear updates or by
// damped Newton iteration, an optional cycle of sets iterated until they
// agree, then the spatial error measured and the mesh refined until the
// error limit or the grid limit; the final group solved once at the end.
#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdint>
#include <cstdio>

#include "base/bstring.h"
#include "base/log.h"
#include "base/rt_exception.h"
#include "base/signal_guard.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "containers/nested_vectors.h"
#include "control/global_data.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "control/run_drivers.h"
#include "equations/equation.h"
#include "equations/evaluator.h"
#include "equations/fit_ops.h"
#include "equations/formulas.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/refinement/comp_refine.h"
#include "numerics/pnorm.h"
#include "plots/plot_base.h"
#include "solvers/master_matrix.h"
#include "solvers/solution_set.h"
#include "solvers/status_rows.h"
#include "solvers/sparse_cg_strategy.h"
#include "solvers/solver_drivers.h"
#include "solvers/variable_list.h"

namespace {

FILE* debug_file() {
  ThreadContext* c = current_thread_context(-1);
  return c ? c->debug_file : nullptr;
}

// The job thread's debug file (not the main thread's of base/log.h).
FILE* job_debug_file() {
  return debug_file();
}

void debug_line(const char* text) {
  if (FILE* f = debug_file()) {
    std::fputs(text, f);
    if (log_flush_flag()) std::fflush(f);
  }
}

void flush_run_log(PDEData& p) {
  if (p.job && p.job->log_file) std::fflush(p.job->log_file);
}

// The solver's label as the step lines show it: "Direct" after a direct
// solve.
const char* solver_label(const MasterMatrix& m) {
  return m.last_iterations == 0 || m.last_label.length() == 0 ? "Direct" : m.last_label.c_str();
}

// The limit of the sparse solver's iterations: ITERATE, or int(sqrt(T)) +
// 2000.
int32_t solver_limit(const PDEData& p, const MasterMatrix& m) {
  if (p.iterate > 0) return p.iterate;
  return static_cast<int32_t>(std::sqrt(static_cast<double>(std::max(m.nt, 0)))) + 2000;
}

MasterMatrix& master_of(PDEData& p) {
  if (!p.master) TRAP("CGSolve: the problem has no master matrix");
  return *p.master;
}

SparseCGStrategy& strategy_of(PDEData& p) {
  if (!p.strategies[0]) TRAP("CGSolve: the problem has no solver strategy");
  return *p.strategies[0];
}

SolutionSet& uset_of(PDEData& p) {
  if (!p.solutions[0]) TRAP("CGSolve: the problem has no solution set");
  return *p.solutions[0];
}

// The constraint values the corrections go to (the problem keeps none of
// its own), sized for the master's constraints.
DVector& constraint_scratch(const MasterMatrix& m) {
  thread_local DVector k{"constraints"};
  if (k.len != m.nk) {
    k.resize(m.nk, -1);
    for (int32_t i = 1; i <= k.len; ++i) k[i] = 0;
  }
  return k;
}

// The ranges a solve step insists on: those of the set just solved; none
// inside an iterated cycle, where a set may stay zero until a later set of
// the cycle drives it (the error measure after the cycle judges them).
PDEData::RangeCheck step_range_check(const PDEData& p) {
  return p.iterated_groups.size() > 0 ? PDEData::RangeCheck::none : PDEData::RangeCheck::solved_set;
}

// ---- judging a solve ----

// The norm of a right side or residual of the scaled system in the units of
// the equations themselves, which stay put while the scaling moves.
double unscaled_norm(const MasterMatrix& m, const DVector& v) {
  long double s = 0;
  for (int32_t i = 1; i <= std::min(m.nt, v.len); ++i) {
    const double l = i <= m.left.len && m.left[i] != 0 ? m.left[i] : 1.0;
    const long double x = v[i] / l;
    s += x * x;
  }
  return static_cast<double>(std::sqrt(s));
}

// The last solve was the direct one (an iterative solve counts its steps).
bool solved_directly(const MasterMatrix& m) {
  return m.last_iterations == 0 && m.last_label.compare_cstr("Direct") == 0;
}

// The iterative methods solved a system the direct solver would take.
bool direct_would_take(const MasterMatrix& m) {
  return !m.direct && m.nt <= m.direct_limit;
}

// The true residual of the scaled system left by an iterative solve that
// reports done, relative to its right side, above which the solve is off.
constexpr double kResidualOff = 1e-3;

// Whether an iterative solve that reported done left a residual that is
// off; text then says so.
bool solve_is_off(const MasterMatrix& m, int code, double rhs_norm, double residual_norm,
                  char* text, size_t size) {
  if (solved_directly(m) || !(rhs_norm > 0) || !(residual_norm > kResidualOff * rhs_norm))
    return false;
  std::snprintf(text, size, "Linear solve is off: residual %.3g of the right side after %s reports %s%s",
                residual_norm / rhs_norm, m.last_label.c_str(), SparseCG::status_name(code),
                direct_would_take(m) ? "; SELECT DIRECT = ON solves this system directly" : "");
  return true;
}

}  // namespace

const char* PDEData::row_name(int32_t row) const {
  if (row >= 1 && row <= variable_names.length()) return variable_names[row].c_str();
  return "";
}

PDEData::SolveVerdict PDEData::judge_solve(MasterMatrix& m, int code, double rhs_norm,
                                           double residual_norm, bool failure_final) {
  if (m.fault_text.length() > 0) {
    report_solve_fault(m.fault_text.c_str(), failure_final);
    return SolveVerdict::failed;
  }
  const int32_t n = std::min(m.nt, m.u.len);
  for (int32_t k = 1; k <= n; ++k) {
    if (std::isfinite(m.u[k])) continue;
    int32_t row = 0, col = 0;
    m.unknown_of(k, row, col);
    char text[200];
    std::snprintf(text, sizeof text, "The value of %s is not finite (row %d)", row_name(row), k);
    report_solve_fault(text, failure_final);
    return SolveVerdict::failed;
  }
  if (solved_directly(m) && code >= 0) return SolveVerdict::ok;
  // The selection that solves what the iterative methods cannot.
  char hint[120] = "";
  if (direct_would_take(m))
    std::snprintf(hint, sizeof hint, "; SELECT DIRECT = ON solves this system directly");
  char text[400];
  if (code < 0) {
    std::snprintf(text, sizeof text, "Linear solve failed: %s after %d iterations of %s%s",
                  SparseCG::status_name(code), m.last_iterations, m.last_label.c_str(), hint);
    report_solve_fault(text, failure_final);
    return SolveVerdict::failed;
  }
  if (code == SparseCG::kIterationLimit) {
    std::snprintf(text, sizeof text, "CG iteration Limit: %d iterations of %s (ITERATE)%s",
                  m.last_iterations, m.last_label.c_str(), hint);
    report_solve_fault(text, false);
    return SolveVerdict::capped;
  }
  if (solve_is_off(m, code, rhs_norm, residual_norm, text, sizeof text)) {
    report_solve_fault(text, false);
    return SolveVerdict::capped;
  }
  return SolveVerdict::ok;
}

// ---- the value range of a variable (map row) ----

double PDEData::driver_range(int32_t row) const {
  double r = 0;
  if (row >= 1 && row <= nvars) {
    r = row <= variable_scales.len ? variable_scales[row] : 0;
  } else if (row > nvars) {
    const int32_t g = row - nvars;
    r = g <= global_scales.len ? global_scales[g] : 0;
  }
  return r > 0 ? r : 1.0;
}

// ---- norms ----

double PDEData::res_norm() {
  MasterMatrix& m = master_of(*this);
  long double s = 0;
  const int32_t n = std::min(m.offset_k, m.rhs.len);
  for (int32_t k = 1; k <= n; ++k) s += static_cast<long double>(m.rhs[k]) * m.rhs[k];
  return static_cast<double>(0.5L * s);
}

double PDEData::convergence() {
  MasterMatrix& m = master_of(*this);
  const int32_t rows = nvars + nglobals;
  DVector sums;
  LVector counts;
  sums.resize(rows, -1);
  counts.resize(rows, -1);
  for (int32_t v = 1; v <= rows; ++v) {
    sums[v] = 0;
    counts[v] = 0;
  }
  const int32_t n = std::min(m.offset_k, m.u.len);
  for (int32_t k = 1; k <= n; ++k) {
    int32_t row = 0, col = 0;
    m.unknown_of(k, row, col);
    if (row < 1 || row > rows) continue;
    // Relative to the range before squaring: a range of 1e-300 or 1e299 is
    // legal, its square is not a number a double holds.
    const double q = m.u[k] / driver_range(row);
    sums[row] += q * q;
    ++counts[row];
  }
  long double s = 0;
  int32_t used = 0;
  for (int32_t v = 1; v <= rows; ++v) {
    if (counts[v] == 0) continue;
    s += sums[v] / counts[v];
    ++used;
  }
  return used > 0 ? static_cast<double>(std::sqrt(s / used)) : 0.0;
}

// ---- the line search ----

double PDEData::res_test(double lambda, double clamp, SolutionSet& set, const DVector& u0,
                         const DVector& du, Evaluator& ev, double& change) {
  MasterMatrix& m = master_of(*this);
  const int32_t rows = nvars + nglobals;
  DVector floor_of, rel, size;
  LVector count;
  floor_of.resize(rows, -1);
  rel.resize(rows, -1);
  size.resize(rows, -1);
  count.resize(rows, -1);
  for (int32_t v = 1; v <= rows; ++v) {
    const double r = driver_range(v);
    floor_of[v] = 0.01 * r;
    rel[v] = size[v] = 0;
    count[v] = 0;
  }
  const int32_t n = std::min(std::min(m.offset_k, u0.len), du.len);
  auto value_at = [&](int32_t row, int32_t col) -> double& {
    if (row <= nvars) return set.values[row][col];
    return set.gvalues[row - nvars];
  };
  for (int32_t k = 1; k <= n; ++k) {
    int32_t row = 0, col = 0;
    m.unknown_of(k, row, col);
    if (row < 1 || row > rows) continue;
    const double c = value_at(row, row <= nvars ? col : 0);
    const double step = lambda * du[k];
    const double q = step / (std::fabs(c) + floor_of[row]);
    rel[row] += q * q;
    const double w = (u0[k] + std::max(step, 0.0)) / driver_range(row);
    size[row] += w * w;
    ++count[row];
  }
  DVector limit;
  limit.resize(rows, -1);
  for (int32_t v = 1; v <= rows; ++v) {
    limit[v] = count[v] > 0 ? std::sqrt(size[v] / count[v]) * driver_range(v) * clamp + floor_of[v] : 0;
  }
  for (int32_t k = 1; k <= n; ++k) {
    int32_t row = 0, col = 0;
    m.unknown_of(k, row, col);
    if (row < 1 || row > rows) continue;
    const double step = lambda * du[k];
    const double q = limit[row] > 0 ? step / limit[row] : 0;
    const double aq = std::fabs(q);
    value_at(row, row <= nvars ? col : 0) = u0[k] + step * (aq + 1) / (q * q + aq + 1);
  }
  long double mean = 0;
  int32_t used = 0;
  for (int32_t v = 1; v <= rows; ++v) {
    if (count[v] == 0) continue;
    mean += rel[v] / count[v];
    ++used;
  }
  change = used > 0 ? static_cast<double>(mean / used) : 0.0;
  if (formulas && formulas->fits) Fit::invalidate_fits(*formulas->fits, nullptr, 3);
  Fit::validate_fits(main_fits, ev, false);
  build_residual(&set, false, true, time);
  return res_norm();
}

double PDEData::nlupdate(double& accumulated, Evaluator& ev, double min_step) {
  KX_TRACE_THREAD("CGSolve::nlupdate", thread_slot);
  MasterMatrix& m = master_of(*this);
  SolutionSet& set = uset_of(*this);
  DVector u0{"u0"};
  DVector g{"g"};
  m.gather_solution(u0, set.values, set.gvalues, constraint_scratch(m));
  DVector du{"du"};
  du.assign(m.u);
  // The merit and its slope are both taken on the system as it stands: the
  // Jacobian was just rebuilt with fresh scale factors, so the merit left by
  // the previous step (measured under the old factors) is not comparable
  // with the trial merits.
  const double f0 = res_norm();
  m.system.mtv(g, m.rhs);
  // g is the gradient of the merit in the scaled unknowns; du has already
  // been unscaled, so it goes back to the solver's units for the product.
  // For an exact Newton step s is then 2 f0.
  long double slope = 0;
  const int32_t along = std::min(std::min(g.len, du.len), m.right.len);
  for (int32_t k = 1; k <= along; ++k) {
    if (m.right[k] != 0) slope += static_cast<long double>(g[k]) * (du[k] / m.right[k]);
  }
  const double s = static_cast<double>(slope);
  double lambda = 1, lambda2 = 0, f2 = 0, f = f0, change = 0;
  for (int trial = 1;; ++trial) {
    f = res_test(lambda, changeclamp, set, u0, du, ev, change);
    if (f <= std::max(0.0, f0 - nrslope * lambda * s)) break;
    double t;
    if (trial == 1) {
      t = 0.5 * s / (f - f0 + s);
    } else {
      const double r1 = f - f0 + lambda * s;
      const double r2 = f2 - f0 + lambda2 * s;
      const double a = (r1 / (lambda * lambda) - r2 / (lambda2 * lambda2)) / (lambda - lambda2);
      const double b = (-lambda2 * r1 / (lambda * lambda) + lambda * r2 / (lambda2 * lambda2)) /
                       (lambda - lambda2);
      if (a == 0) {
        t = s / (2 * b);
      } else {
        const double disc = b * b + 3 * a * s;
        t = disc >= 0 ? (std::sqrt(disc) - b) / (3 * a) : 0.5 * s / (f - f0 + s);
      }
      t = std::min(t, 0.5 * lambda);
    }
    const double next = std::max(t, 0.1 * lambda);
    if (!(next > min_step)) break;
    test_interrupt(thread_slot);
    lambda2 = lambda;
    f2 = f;
    lambda = next;
  }
  char line[160];
  std::snprintf(line, sizeof line, "N-R STEP FRACTION=%g, RESIDUAL=%g, INITIAL=%g\n", lambda, f,
                f0);
  debug_line(line);
  residual_merit = res_test(lambda, changelim, set, u0, du, ev, change);
  accumulated += change;
  return lambda;
}

// ---- one equation set ----

void PDEData::do_linear(bool first_pass, Evaluator& ev, int32_t set_number) {
  KX_TRACE_THREAD("CGSolve::do_linear", thread_slot);
  (void)ev;  // the monitors and fits take the job's own evaluator
  signal_guard("CGSolve::do_linear", [&] {
    MasterMatrix& m = master_of(*this);
    SparseCGStrategy& strategy = strategy_of(*this);
    SolutionSet& set = uset_of(*this);
    WindowServices& ws = window_services();
    int64_t interval = std::max(monitor_interval[0], monitor_interval[1]);
    timeResidual = 0;
    fullResidual = 1;
    m.set_strategy(&strategy);
    map_master();
    clear_table_error();
    const double tol = xerrlim * overshoot;
    const double stop_level = xerrlim * 0.001;
    const double factor = first_pass ? 10 : 1;
    const int32_t limit = solver_limit(*this, m);
    strategy.set_limits(limit, tol, 0);
    build_matrix(&set, time);
    build_residual(&set, true, true, time);
    DVector r0;
    range_vector(r0);
    run_calls::ss_status(*this);
    const int row = job ? ws.report_text(job->item(), 0, "Linear Iteration", "1", false) : 0;
    test_interrupt(thread_slot);
    bool moved = false;
    double e = 0;
    SolveVerdict verdict = SolveVerdict::ok;
    double first_rhs_norm = 0;
    int32_t k = 1;
    for (;; ++k) {
      console_tick();
      if (job && row > 0) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", k);
        ws.report_text(job->item(), row, nullptr, text, false);
      }
      if (job) {
        char title[40];
        std::snprintf(title, sizeof title, "log Convergence(%d)", k);
        ws.status_plot_rename(job->item(), WindowServices::kConvergencePlot, title);
      }
      // A later step solves the matrix the first step checked, unless the
      // scaling changed it.
      m.structure_checked = k > 1 && !(scaling > 0 && moved);
      if (scaling > 0 && moved) {
        m.rescale_matrix();
        m.unscale_rhs();
        rescale_with_ranges(m);
        m.scale_matrix();
        m.scale_rhs();
        range_vector(r0);
      }
      strategy.set_limits(limit, (k == 1 ? factor : 1.0) * tol, 0);
      // The steps solve one system: each step's residual is judged against
      // the right side the first step began from.
      const double rhs_norm = unscaled_norm(m, m.rhs);
      const int code = m.solve(print_matrix != 0, matrix_print_format);
      if (print_matrix) m.print_solution(job_debug_file(), "Final uT", "*");
      // The correction itself, whether a direct or an iterative solve made
      // it (the solver's own norm is stale after a direct solve).
      m.compute_residual(true);
      const double residual_norm = unscaled_norm(m, m.rhs);
      if (k == 1) first_rhs_norm = rhs_norm;
      {
        char line[160];
        std::snprintf(line, sizeof line, "Linear Step %d RHS=%g RESIDUAL=%g FIRST RHS=%g\n", k,
                      rhs_norm, residual_norm, first_rhs_norm);
        debug_line(line);
      }
      // An off residual is judged once the steps end: the next step solves
      // for what this one left (the first step of a pass is solved looser).
      verdict = judge_solve(m, code, 0, 0);
      char off_text[400];
      const bool off = verdict == SolveVerdict::ok &&
                       solve_is_off(m, code, first_rhs_norm, residual_norm, off_text, sizeof off_text);
      // A failed solve leaves the values as they were: its correction is
      // garbage or not a number.
      if (verdict == SolveVerdict::failed) break;
      m.unscale_solution();
      m.add_correction(set.values, set.gvalues, constraint_scratch(m), m.u);
      get_range(set, step_range_check(*this));
      e = convergence();
      BString etext;
      etext.set_double(e);
      char line[300];
      std::snprintf(line, sizeof line, "(%d)Linear Step %d Error=%s %s(%d)\n", set_number, k,
                    etext.c_str(), solver_label(m), m.last_iterations);
      log_elapsed_time(line);
      std::snprintf(line, sizeof line, "Linear Step %d Error=%s::%g %s\n", k, etext.c_str(),
                    stop_level, solver_label(m));
      debug_line(line);
      if (print_matrix) set.print_values(job_debug_file(), "UCOF", matrix_print_format);
      DVector r;
      range_vector(r);
      moved = ranges_moved(r0, r);
      if (formulas && formulas->fits) Fit::invalidate_fits(*formulas->fits, nullptr, 3);
      if (job) {
        ws.status_plot_push(job->item(), WindowServices::kConvergencePlot, 1, e);
        ws.status_plot_sync(job->item(), WindowServices::kConvergencePlot);
      }
      PlotBase::invalidate_ongrids(plot_bases);
      interval = std::max(interval, run_calls::show_monitors(*this, monitor_list, interval));
      test_interrupt(thread_slot);
      const bool more = e > stop_level && k < linupdate && interrupt_code.load() < 104;
      if (!more && off) {
        report_solve_fault(off_text, false);
        verdict = SolveVerdict::capped;
      }
      if (!more) break;
    }
    if (verdict == SolveVerdict::failed) {
      set_failed = 1;
    } else if (interrupt_code.load() < 104 && (verdict == SolveVerdict::capped || !std::isfinite(e) ||
                                                e > xerrlim)) {
      // The updates end with a correction that is still large, or the last
      // solve did not reach its answer.
      BString etext;
      etext.set_double(e);
      char text[200];
      std::snprintf(text, sizeof text,
                    "Linear steps did not converge: equation set %d Error=%s after %d steps "
                    "(LINUPDATE)",
                    set_number, etext.c_str(), k);
      report_solve_fault(text);
      set_failed = 1;
    }
    monitor_interval[1] = interval;
    if (job && row > 0) ws.clear_report(job->item(), row, false);
  });
}

// ---- ranges as the scaling sees them ----

void PDEData::range_vector(DVector& out) const {
  const int32_t rows = nvars + nglobals;
  out.resize(rows, -1);
  for (int32_t v = 1; v <= rows; ++v) out[v] = driver_range(v);
}

bool PDEData::ranges_moved(const DVector& before, const DVector& after) {
  const int32_t n = std::min(before.len, after.len);
  if (n == 0) return false;
  long double d = 0, b = 0;
  for (int32_t v = 1; v <= n; ++v) {
    d += static_cast<long double>(before[v] - after[v]) * (before[v] - after[v]);
    b += static_cast<long double>(before[v]) * before[v];
  }
  return std::sqrt(d / n) > std::sqrt(b / n);
}

void PDEData::rescale_with_ranges(MasterMatrix& m) {
  DVector p, q, d;
  range_vector(p);
  q.assign(m.scale_q);
  d.assign(m.scale_d);
  m.scale_factors(p, q, d, scaling);
}

// ---- Newton iteration of one set ----

void PDEData::do_nonlinear(Evaluator& ev, int32_t set_number) {
  KX_TRACE_THREAD("CGSolve::do_nonlinear", thread_slot);
  signal_guard("CGSolve::do_nonlinear", [&] {
    MasterMatrix& m = master_of(*this);
    SparseCGStrategy& strategy = strategy_of(*this);
    SolutionSet& set = uset_of(*this);
    WindowServices& ws = window_services();
    int64_t interval = std::max(monitor_interval[0], monitor_interval[1]);
    const double tol = xerrlim * overshoot;
    const int32_t newton_limit = newton > 0 ? newton : 40;
    timeResidual = 0;
    fullResidual = 1;
    m.set_strategy(&strategy);
    map_master();
    const int32_t limit = solver_limit(*this, m);
    strategy.set_limits(limit, tol, 0);
    clear_table_error();
    build_matrix(&set, time);
    build_residual(&set, true, true, time);
    residual_merit = res_norm();
    run_calls::ss_status(*this);
    const int row = job ? ws.report_text(job->item(), 0, "Newton Step", "1", false) : 0;

    auto step_line = [&](int32_t k, double err) {
      BString etext;
      etext.set_double(err);
      char line[300];
      std::snprintf(line, sizeof line, "(%d)Newton Step %d Error=%s %s(%d)\n", set_number, k,
                    etext.c_str(), solver_label(m), m.last_iterations);
      log_elapsed_time(line);
      flush_run_log(*this);
      if (job) {
        ws.status_plot_push(job->item(), WindowServices::kConvergencePlot, 1, err);
        ws.status_plot_sync(job->item(), WindowServices::kConvergencePlot);
      }
    };

    // The solve and its verdict; a failed solve leaves the values as they
    // were (its correction is garbage or not a number).
    SolveVerdict verdict = SolveVerdict::ok;
    // Each step's linear residual is judged against the right side of the
    // first step, in the units of the equations: late steps solve right
    // sides at round-off level, where a relative test of their own is
    // meaningless.
    double first_rhs_norm = -1;
    auto newton_solve = [&]() {
      const double rhs_norm = unscaled_norm(m, m.rhs);
      if (first_rhs_norm < 0) first_rhs_norm = rhs_norm;
      const int code = m.solve(print_matrix != 0, matrix_print_format);
      // The residual the step leaves, kept apart: the line search needs
      // the assembled residual in rhs.
      DVector& w = m.product;
      SparseMatrix::mvthread(m.system, w, m.u, m.pool ? *m.pool : nullptr);
      for (int32_t i = 1; i <= w.len; ++i) w[i] = i <= m.rhs.len ? m.rhs[i] - w[i] : 0.0;
      verdict = judge_solve(m, code, first_rhs_norm, unscaled_norm(m, w));
      if (verdict == SolveVerdict::failed) return false;
      m.unscale_solution();
      return true;
    };
    double change = 0;
    double err = 0;
    int32_t steps = 1;
    if (newton_solve()) {
      nlupdate(change, ev, 0.001);
      get_range(set, step_range_check(*this));
      err = convergence();
    }
    step_line(1, err);
    {
      char line[160];
      std::snprintf(line, sizeof line, "NEWTON STEP %d/%d NORM=%g\n", 1, newton_limit,
                    residual_merit);
      debug_line(line);
    }
    if (interrupt_code.load() < 104 && verdict != SolveVerdict::failed) {
      for (int32_t k = 2; err > xerrlim * 0.001 && k <= newton_limit && interrupt_code.load() < 104;
           ++k) {
        steps = k;
        interval = std::max(interval, run_calls::show_monitors(*this, monitor_list, interval));
        console_tick();
        if (job && row > 0) {
          char text[16];
          std::snprintf(text, sizeof text, "%d", k);
          ws.report_text(job->item(), row, nullptr, text, false);
        }
        if (job) {
          char title[40];
          std::snprintf(title, sizeof title, "log Convergence(%d)", k);
          ws.status_plot_rename(job->item(), WindowServices::kConvergencePlot, title);
        }
        if (residual_merit > 0) {
          build_matrix(&set, time);
          build_residual(&set, true, true, time);
          const double relerr =
              degradecg > 0 && err > 0 ? degradecg * (xerrlim * 0.001) / err * tol : tol;
          strategy.set_limits(limit, relerr, 0);
          if (!newton_solve()) break;
          nlupdate(change, ev, nrminstep);
        }
        err = convergence();
        step_line(k, err);
        test_interrupt(thread_slot);
        char line[200];
        std::snprintf(line, sizeof line, "NEWTON STEP %d XNORM=%g RESNORM=%g %s\n", k, err,
                      residual_merit, solver_label(m));
        debug_line(line);
        PlotBase::invalidate_ongrids(plot_bases);
        // A step that is not a number ends the iteration: nothing follows.
        if (!std::isfinite(err)) break;
      }
    }
    if (verdict == SolveVerdict::failed) {
      set_failed = 1;
    } else if (interrupt_code.load() < 104 &&
               (!(err <= xerrlim * 0.001) || verdict == SolveVerdict::capped)) {
      // The step limit, or a step that is not a number, ended the iteration
      // before it met its stop level; a last step from a capped solve has
      // not met it either.
      BString etext;
      etext.set_double(err);
      // Inexact iterative corrections are the usual cause on stiff coupled
      // systems (a penalty coupling): the selection that removes it.
      char hint[200] = "";
      if (!solved_directly(m) && direct_would_take(m))
        std::snprintf(hint, sizeof hint, "; its linear systems were solved by %s: SELECT DIRECT = ON "
                      "solves them directly", m.last_label.c_str());
      char text[400];
      std::snprintf(text, sizeof text,
                    "Newton iteration did not converge: equation set %d Error=%s after %d steps "
                    "(NEWTON)%s",
                    set_number, etext.c_str(), steps, hint);
      report_solve_fault(text);
      set_failed = 1;
    }
    monitor_interval[1] = interval;
    if (job && row > 0) ws.clear_report(job->item(), row, false);
  });
}

// ---- equation iteration ----

void PDEData::analyze_iterations() {
  KX_TRACE_THREAD("CGSolve::analyze_iterations", thread_slot);
  iteration_vars.resize(0, -1);
  if (!equation_groups) return;
  for (int32_t i = 1; i <= iterated_groups.size(); ++i) {
    const int32_t g = iterated_groups[i];
    if (g < 1 || g > equation_groups->count()) continue;
    EquationGroup* group = equation_groups->group(g);
    if (!group || group->type == 4) continue;
    for (int32_t k = 1; k <= group->do_vars.size(); ++k) {
      const uint16_t v = group->do_vars[k];
      if (v != 0 && iteration_vars.find(v) < 1) iteration_vars.push(v);
    }
  }
  if (!solutions[4]) solutions[4] = new SolutionSet();
  solutions[4]->resize_named(nvars, nglobals, false, &vcofnum, "usave");
}

void PDEData::save_iterations() {
  SolutionSet* save = solutions[4];
  SolutionSet* set = solutions[0];
  if (!save || !set) return;
  for (int32_t i = 1; i <= iteration_vars.size(); ++i) {
    const int32_t v = iteration_vars[i];
    if (v >= 1 && v <= nvars && v <= set->values.size() && v <= save->values.size())
      save->values[v].assign(set->values[v]);
  }
  save->gvalues.assign(set->gvalues);
}

double PDEData::compare_iterations() {
  SolutionSet* save = solutions[4];
  SolutionSet* set = solutions[0];
  if (!save || !set || iteration_vars.size() == 0) return 0;
  const int p = 1 << std::max(0, std::min(enorm, 4));
  PNorm norm(p);
  long double sum = 0;
  for (int32_t i = 1; i <= iteration_vars.size(); ++i) {
    const int32_t v = iteration_vars[i];
    const double range = driver_range(v);
    norm.clear();
    if (v <= nvars) {
      const DVector& now = set->values[v];
      const DVector& then = save->values[v];
      for (int32_t j = 1; j <= std::min(now.len, then.len); ++j)
        norm.add(v, j, (now[j] - then[j]) / range);
    } else {
      const int32_t g = v - nvars;
      if (g <= set->gvalues.len && g <= save->gvalues.len)
        norm.add(v, 0, (set->gvalues[g] - save->gvalues[g]) / range);
    }
    sum += norm.mean();
  }
  return norm_root(p, static_cast<double>(sum / iteration_vars.size()));
}

// ---- the regrid decision ----

bool PDEData::warngrid(double max_err, int32_t cells, int32_t limit) {
  BString etext;
  etext.set_double(max_err);
  char text[512];
  std::snprintf(
      text, sizeof text,
      "Regrid Limit (%d) has been reached.\n %d Cells exceed ERRLIM control\nMaximum cell "
      "error is %s\nDo you want to continue gridding?\n\n(This regrid limit can be "
      "redefined.\nSee GRIDLIMIT in the Help Index.)",
      limit, cells, etext.c_str());
  return window_services().askyesno(job ? job->item() : nullptr, global_data().title.c_str(), text,
                                    true, 3);
}

int32_t PDEData::split_check(Evaluator& ev) {
  KX_TRACE_THREAD("CGSolve::split_check", thread_slot);
  (void)ev;
  const uint32_t mark = ms_timing() ? GlobalData::elapsed_ms(0) : 0;
  if (mergerr < 0) mergerr = 0.01;
  if (!mesh) return 0;
  CompMesh& m = *mesh;
  const int32_t n = m.count_refine_candidates(m.measure, xerrlim, 0);
  if (n <= 0) return n;
  if (grid_number >= grid_limit_now) {
    if (!batch_member && warngrid(max_error, n, grid_limit_now)) grid_limit_now += gridlimit;
    if (grid_number >= grid_limit_now) {
      log_elapsed_time("GRID LIMIT\n");
      return n;
    }
  }
  const double split = n < m.ncells / 20 ? xerrlim * oversplit : xerrlim;
  // A cell limit of 0 is no limit (CELL_LIMIT only ever lowers it).
  const int32_t limit = cell_limit > 0 ? cell_limit : INT32_MAX;
  const int32_t r = CompRefine::refine(m, limit, cellmerge != 0, split, xerrlim * mergerr);
  if (r > 0) {
    run_calls::redraw_status_mesh(*this);
    if (formulas && formulas->fits) Fit::invalidate_fits(*formulas->fits, nullptr, 1);
    m.clear_edge_lists();
    PlotBase::invalidate_plotmeshes(plot_bases);
    run_calls::ss_status(*this);
  }
  if (ms_timing()) {
    char line[64];
    std::snprintf(line, sizeof line, "Timing: Split_Check ms=%d\n",
                  static_cast<int>(GlobalData::elapsed_ms(mark)));
    debug_line(line);
  }
  return r;
}

// ---- the status panel ----

void PDEData::ss_status() {
  KX_TRACE_THREAD("CGSolve::ss_status", thread_slot);
  WindowServices& ws = window_services();
  if (ws.is_batch() || !job) return;
  StatusRows rows(*this);
  rows.real("RMS Xerr", rms_error);
  if (xmaxerr.kind != 'x') {
    char label[40];
    std::snprintf(label, sizeof label, "Max Xerr(%c%d)", xmaxerr.kind == 'G' ? 'G' : 'V',
                  xmaxerr.a);
    rows.real(label, max_error);
  } else {
    rows.real("Max Xerr", max_error);
  }
  if (resolve_list.size() > 0) rows.real("Resolve Err", resolve_error);
  if (table_error_pending) rows.text("TABLE RANGE Error", "");
  if (pdeset == -1) {
    rows.text("Final set", "");
  } else if (pdeset > 0) {
    rows.integer("PDE set", pdeset);
  } else {
    rows.text("", "");
  }
}

// ---- the driver ----

int32_t PDEData::ss_shell(const NVector& sets, bool show_plots) {
  KX_TRACE_THREAD("CGSolve::ss_shell", thread_slot);
  int32_t result = PDESolved;
  signal_guard("CGSolve::ss_shell", [&] {
    if (!mesh || !equation_groups) TRAP("CGSolve::ss_shell: the problem is not set up");
    SolutionSet& set = uset_of(*this);
    ScopedEvaluator ev(mesh, &set, thread_slot, time);
    strategy_of(*this).set_names(variable_names);
    // Once per stage, as the run is sized for it.
    if (iterated_groups.size() > 0) analyze_iterations();
    pdeset = 0;
    grid_number = 0;
    grid_limit_now = gridlimit;
    // Throttled monitors wait at least DEADTIME, counted from here.
    monitor_interval[0] = deadtime;
    last_monitor_ms = GlobalData::elapsed_ms(0);
    front_error = 0;
    resolve_error = 0;
    WindowServices& ws = window_services();
    JobRecord* const item = job ? job->item() : nullptr;
    const int error_traces = front_list.size() > 0 || resolve_list.size() > 0 ? 3 : 2;
    if (item) {
      ws.conv_status_start(item, 2, errlim * overshoot);
      ws.error_status_start(item, error_traces, errlim, errlim * overshoot);
    }
    bool first_pass = true;
    const bool timing = ms_timing();
    int32_t r = 0;
    set_failed = 0;
    do {
      ++grid_number;
      if (master) master->fallback_count = 0;
      run_calls::ss_status(*this);
      if (item) {
        ws.node_status_push(item, 0, mesh_nodes());
        ws.node_status_push(item, 1, mesh_cells());
        ws.node_status_sync(item);
      }
      Fit::validate_fits(main_fits, *ev, true);
      map_active_coefficients();

      const int32_t n = sets.size();
      pdeset = n > 1 ? 1 : 0;
      int32_t cycle_end = 0;
      int32_t cycles = 1;
      const bool iterated = iterated_groups.size() > 0;
      if (iterated) {
        save_iterations();
        cycle_end = iterated_groups[iterated_groups.size()];
      }
      for (int32_t s = 1; s <= n; ++s) {
        const uint32_t set_mark = timing ? GlobalData::elapsed_ms(0) : 0;
        if (s == 1 && iterated) {
          char line[64];
          std::snprintf(line, sizeof line, "EQUATION ITERATION %d\n", cycles);
          log_elapsed_time(line);
        }
        const int32_t g = sets[s];
        EquationGroup* group =
            g >= 1 && g <= equation_groups->count() ? equation_groups->group(g) : nullptr;
        if (!group || group->type == 4) continue;
        NVector vars, eqs;
        bool nonlinear_set = false;
        if (group->get_sets(vars, eqs, nonlinear_set)) {
          if (s > 1) pdeset = s;
          if (formulas && formulas->fits) Fit::invalidate_fits(*formulas->fits, nullptr, 3);
          if (item) ws.conv_status_start(item, 2, errlim * overshoot);
          select_variables(vars, eqs);
          if (nonlinear_set) {
            do_nonlinear(*ev, s);
          } else {
            do_linear(first_pass, *ev, s);
          }
        }
        if (interrupt_code.load() >= 103) break;
        // A set that did not reach its answer ends the pass: a cycle
        // would only repeat the failure.
        if (set_failed) break;
        if (iterated && g == cycle_end) {
          const double d = compare_iterations();
          if (d > errlim) {
            if (eqiterate > 0 && cycles >= eqiterate) {
              // Sets that never agree would otherwise cycle for ever.
              log_elapsed_time("EQUATION ITERATION LIMIT\n");
              char text[200];
              std::snprintf(text, sizeof text,
                            "Equation iteration did not converge: the sets still change by %g "
                            "after %d cycles (EQITERATE)",
                            d, cycles);
              report_solve_fault(text);
              set_failed = 1;
            } else {
              save_iterations();
              ++cycles;
              first_pass = false;
              // Back to the set that starts the cycle (the loop adds one).
              const int32_t start = iterated_groups[1];
              int32_t at = 1;
              for (int32_t k = 1; k <= n; ++k)
                if (sets[k] == start) {
                  at = k;
                  break;
                }
              s = at - 1;
            }
          }
        }
        if (timing) {
          char line[80];
          std::snprintf(line, sizeof line, "Timing: Solve Equation Set %d ms=%d\n", s < 1 ? 1 : s,
                        static_cast<int>(GlobalData::elapsed_ms(set_mark)));
          debug_line(line);
        }
      }
      first_pass = false;
      pdeset = 0;
      if (formulas && formulas->fits) Fit::invalidate_fits(*formulas->fits, nullptr, 3);
      monitor_interval[1] = run_calls::show_monitors(*this, monitor_list, 0);

      // The error of a solve that failed measures nothing (and its values
      // may have no range at all).
      if (!set_failed) {
        rms_error = measure_ss(set, false, 0, 1.0);
        max_error = max_measure(*mesh);
        if (front_list.size() > 0) front_error = map_fronts(*ev);
        if (resolve_list.size() > 0) resolve_error = resolve(*ev);
      }
      const double e2 = std::max(resolve_error, front_error);
      const double e = std::max(e2, rms_error);
      run_calls::ss_status(*this);
      if (item) {
        ws.status_plot_push(item, WindowServices::kErrorPlot, 0, max_error);
        ws.status_plot_push(item, WindowServices::kErrorPlot, 1, rms_error);
        if (error_traces > 2) ws.status_plot_push(item, WindowServices::kErrorPlot, 2, e2);
        ws.status_plot_sync(item, WindowServices::kErrorPlot);
      }
      log_gridstep(mesh_nodes(), mesh_cells(), mesh->meshdof);
      if (show_plots) run_calls::show_plots(*this, plot_numbers);

      r = 0;
      // A pass whose solve failed has no error worth refining for: its
      // measure is that of a wrong or diverging solution.
      if (regrid_allowed && !set_failed && interrupt_code.load() < 103 &&
          (e > errlim || max_error > 10 * errlim)) {
        r = split_check(*ev);
      }
      // A new mesh needs new condition tables and coefficient maps: with
      // stale maps the new coefficients stay at their interpolated values.
      if (r > 0) {
        bcs_tabulated = 0;
        maps_built = 0;
      }
      test_interrupt(thread_slot);
    } while (r > 0 && grid_number < grid_limit_now && interrupt_code.load() < 103);

    run_calls::ss_status(*this);
    NVector vars, eqs;
    bool nonlinear_set = false;
    if (interrupt_code.load() < 103 &&
        equation_groups->first_group_sets(vars, eqs, nonlinear_set, sets)) {
      const uint32_t mark = timing ? GlobalData::elapsed_ms(0) : 0;
      pdeset = -1;
      if (item) ws.conv_status_start(item, 2, errlim * overshoot);
      select_variables(vars, eqs);
      if (nonlinear_set) {
        do_nonlinear(*ev, sets.size());
      } else {
        do_linear(false, *ev, sets.size());
      }
      pdeset = 0;
      run_calls::ss_status(*this);
      if (timing) {
        char line[64];
        std::snprintf(line, sizeof line, "Timing: Solve Final Equation Set ms=%d\n",
                      static_cast<int>(GlobalData::elapsed_ms(mark)));
        debug_line(line);
      }
    }
  });
  return result;
}

void PDEData::select_variables(const NVector& vars, const NVector& eqs) {
  active_vars.assign(vars);
  active_var_indices.assign(eqs);
  nactive = vars.size();
}
