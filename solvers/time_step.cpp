// One time step: variable-step BDF weights of order 1 to 3, the time
// derivatives of the new level, the levels moved back after a step, the
// predicted start of the Newton iteration, the iteration itself over the
// equation sets, and the temporal error of the new level.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "base/bstring.h"
#include "base/log.h"
#include "base/rt_exception.h"
#include "base/signal_guard.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "control/global_data.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "equations/equation.h"
#include "equations/evaluator.h"
#include "equations/element.h"
#include "equations/fit_ops.h"
#include "equations/formulas.h"
#include "expr/tree.h"
#include "mesh/model/comp_mesh.h"
#include "numerics/pnorm.h"
#include "solvers/locator.h"
#include "solvers/master_matrix.h"
#include "solvers/solution_set.h"
#include "solvers/sparse_cg.h"
#include "solvers/sparse_cg_strategy.h"
#include "solvers/variable_list.h"

namespace {

// The debug file of the calling thread, or null when the thread has no context or keeps no such
// file. Every writer below tests for null before printing.
FILE* thread_debug() {
  ThreadContext* c = current_thread_context(-1);
  return c ? c->debug_file : nullptr;
}

void debug_line(const char* text) {
  if (FILE* f = thread_debug()) {
    std::fputs(text, f);
    if (log_flush_flag()) std::fflush(f);
  }
}

// Fetches level l by reference and traps when it is absent, so callers need no null test. Level 0
// is the one being solved for; 1, 2 and 3 are the accepted levels, newest first.
SolutionSet& level(PDEData& p, int l) {
  if (!p.solutions[l]) TRAP("TimeSolve: a time level is missing");
  return *p.solutions[l];
}

// Turns the enorm setting into a power of two, clamped to 0..4 first so the shift stays in range:
// 0 gives 1, 1 gives 2, 2 gives 4, and 4 or more gives 16.
int norm_order(const PDEData& p) {
  return 1 << std::max(0, std::min(p.enorm, 4));
}

// Components count from 1, with the nvars variables first and the globals after them, so global g
// is component nvars + g. An index outside the list or a missing list gives null, which callers
// must test.
VariableRecord* record_of(PDEData& p, int32_t component) {
  if (!p.variables || component < 1 || component > p.variables->count()) return nullptr;
  return p.variables->at(component);
}

// Steady components (neither time-dependent nor moving the mesh) enter the
// time errors with the extra weight TERRLIM / A.
double component_weight(PDEData& p, int32_t component) {
  // Dividing by the range makes errors of differently scaled components comparable.
  double w = 1.0 / p.driver_range(component);
  const VariableRecord* r = record_of(p, component);
  if (r && !r->time_dependent && r->move_coordinate == 0) {
    // With A = 1000, a steady component reaches terrlim only when its error is 1000 times its
    // range: (terrlim / 1000) / range * (1000 * range) = terrlim. It therefore rarely governs the
    // step. When check_ss is set, ssweight takes the place of 1000.
    const double a = p.check_ss ? p.ssweight : 1000.0;
    w *= p.terrlim / a;
  }
  return w;
}

}  // namespace

// ---- weights and derivatives ----

void PDEData::time_weights(int32_t k) {
  if (lastdt == 0 || deltat == 0)
    Exec_Error("Timestep has fallen below computer resolution\nrelative to total time.");
  // The six gaps between the four time levels; the same letters are used in extrapolate_level and
  // check_dt. For equal steps h they are a = b = f = h, g = d = 2h and e = 3h.
  const double a = time0 - time1, b = time1 - time2, g = time0 - time2;
  const double d = time1 - time3, e = time0 - time3, f = time2 - time3;
  switch (k) {
    case 1:
      wt3 = wt2 = 0;
      if (a != 0) {
        wt1 = -1 / a;
        wt0 = 1 / a;
      }
      break;
    case 2:
      // For equal steps h this gives 3/(2h), -2/h and 1/(2h) for levels 0, 1 and 2. The product
      // test keeps coinciding levels from causing a division by zero; in that case the weights
      // keep their earlier values.
      if (a * b * g != 0) {
        wt3 = 0;
        wt2 = a / (b * g);
        wt1 = -g / (b * a);
        wt0 = (a + g) / (g * a);
      }
      break;
    case 3:
      // For equal steps h the weights of levels 0 to 3 are 11/(6h), -3/h, 3/(2h) and -1/(3h),
      // which sum to zero, so a constant solution has no time derivative.
      if (a * b * g * f * d * e != 0) {
        // Lagrange weight of level 3: -a g / (d e f), so that the weights
        // sum to zero for any steps.
        wt3 = -g * a / (d * e * f);
        wt2 = a * e / (f * b * g);
        wt1 = -g * e / (d * b * a);
        wt0 = (g * a + a * e + e * g) / (e * g * a);
      }
      break;
    default:
      TRAP("Illegal Order in time_weights");
  }
  time_derivative_weight = wt0;
}

// Recomputes the derivatives of the new level from its values and the older levels, for variables
// and globals alike. All four levels must exist even when k is 1, because they are fetched before
// the order is looked at.
void PDEData::set_udot(int32_t k) {
  time_weights(k);
  SolutionSet& u = level(*this, 0);
  const SolutionSet& un = level(*this, 1);
  const SolutionSet& um = level(*this, 2);
  const SolutionSet& ul = level(*this, 3);
  for (int32_t v = 1; v <= std::min<int32_t>(nvars, u.derivatives.size()); ++v) {
    DVector& du = u.derivatives[v];
    const DVector& u0 = u.values[v];
    const DVector& u1 = un.values[v];
    const DVector& u2 = um.values[v];
    const DVector& u3 = ul.values[v];
    const int32_t n = std::min(du.len, u0.len);
    for (int32_t j = 1; j <= n; ++j) {
      double s = wt0 * u0[j] + wt1 * u1[j];
      // Older levels enter only when the order calls for them, so their contents have no effect on
      // a lower-order step.
      if (k >= 2) s += wt2 * u2[j];
      if (k == 3) s += wt3 * u3[j];
      du[j] = s;
    }
  }
  for (int32_t g = 1; g <= std::min(u.gderivatives.len, u.gvalues.len); ++g) {
    double s = wt0 * u.gvalues[g] + wt1 * un.gvalues[g];
    if (k >= 2) s += wt2 * um.gvalues[g];
    if (k == 3) s += wt3 * ul.gvalues[g];
    u.gderivatives[g] = s;
  }
}

// ---- levels and guesses ----

void PDEData::timeshift() {
  KX_TRACE_THREAD("TimeSolve::timeshift", thread_slot);
  SolutionSet& u = level(*this, 0);
  SolutionSet& un = level(*this, 1);
  SolutionSet& um = level(*this, 2);
  SolutionSet& ul = level(*this, 3);
  // The vectors stay where the mesh links them; their contents move back.
  for (int32_t v = 1; v <= nvars; ++v) {
    // The oldest level is overwritten first. In the reverse order the new values would be copied
    // into level 1 and then passed on from there, leaving all levels equal. The times below follow
    // the same order.
    ul.values[v].assign(um.values[v]);
    um.values[v].assign(un.values[v]);
    un.values[v].assign(u.values[v]);
    // Only level 1 receives derivatives; levels 2 and 3 keep values alone.
    if (v <= un.derivatives.size() && v <= u.derivatives.size())
      un.derivatives[v].assign(u.derivatives[v]);
  }
  ul.gvalues.assign(um.gvalues);
  um.gvalues.assign(un.gvalues);
  un.gvalues.assign(u.gvalues);
  if (u.gderivatives.len > 0) un.gderivatives.assign(u.gderivatives);
  time3 = time2;
  time2 = time1;
  time1 = time0;
  lastdt = deltat;
}

// Extends the old levels to time0 with a polynomial through them and, if du0 is given, stores that
// polynomial's slope at time0. Order 0 holds the last value, order 1 is a line, and orders 2 and 3
// both use the parabola through three levels. Coinciding old levels drop it to a lower order
// instead of dividing by zero.
void PDEData::extrapolate_level(int32_t k, const DVector& u3, const DVector& u2, const DVector& u1,
                          DVector& u0, DVector* du0) const {
  const double a = time0 - time1, b = time1 - time2, g = time0 - time2;
  const double d = time1 - time3, e = time0 - time3, f = time2 - time3;
  const int32_t n = u0.len;
  for (int32_t i = 1; i <= n; ++i) {
    double value, rate;
    if (k <= 0 || b == 0) {
      value = u1[i];
      rate = 0;
    } else if (k == 1 || f * d == 0) {
      // For equal steps this is 2 u1 - u2: old values 3 and then 5 predict 7.
      value = (-a / b) * u2[i] + (g / b) * u1[i];
      rate = (u1[i] - u2[i]) / b;
    } else {
      // For equal steps this is u3 - 3 u2 + 3 u1, so old values 1, 4, 9 predict 1 - 12 + 27 = 16.
      // The slope there is (1.5 u3 - 4 u2 + 2.5 u1) / h = 8 / h.
      value = (a * g / (f * d)) * u3[i] - (e * a / (f * b)) * u2[i] + (g * e / (b * d)) * u1[i];
      rate = ((a + g) / (f * d)) * u3[i] - ((a + e) / (f * b)) * u2[i] +
             ((g + e) / (b * d)) * u1[i];
    }
    u0[i] = value;
    if (du0 && i <= du0->len) (*du0)[i] = rate;
  }
}

// Supplies the starting values for the Newton iteration. The predictor fills level 0 from the
// older levels, and explicit definitions are evaluated last because they work on the predicted
// set. Without a predictor, level 0 stays as it is apart from those definitions.
void PDEData::guess_u(int32_t k) {
  SolutionSet& u = level(*this, 0);
  // Explicit definitions follow the new time with or without a predictor.
  if (!extrapolate) {
    if (explicit_equations) explicit_extrapolation(u);
    return;
  }
  const SolutionSet& un = level(*this, 1);
  const SolutionSet& um = level(*this, 2);
  const SolutionSet& ul = level(*this, 3);
  // At low order the staggered guess goes forward from level 1 along the derivatives already held
  // in level 0. Those derivatives are left as they are, since they are the slope just used.
  if (stagger && k < 2) {
    for (int32_t v = 1; v <= nvars; ++v) {
      DVector& u0 = u.values[v];
      const DVector& du = u.derivatives[v];
      const DVector& u1 = un.values[v];
      for (int32_t j = 1; j <= std::min(u0.len, du.len); ++j) u0[j] = u1[j] + deltat * du[j];
    }
    for (int32_t g = 1; g <= std::min(u.gvalues.len, u.gderivatives.len); ++g)
      u.gvalues[g] = un.gvalues[g] + deltat * u.gderivatives[g];
  } else if (stagger) {
    // At higher order the line runs through levels 1 and 3 and skips level 2, so an oscillation
    // alternating from step to step does not enter the slope. For equal steps h1 = 1.5 and h3 =
    // -0.5.
    const double span = time1 - time3;
    if (span != 0) {
      const double h1 = (time0 - time3) / span, h3 = -(time0 - time1) / span;
      for (int32_t v = 1; v <= nvars; ++v) {
        DVector& u0 = u.values[v];
        for (int32_t j = 1; j <= u0.len; ++j)
          u0[j] = h1 * un.values[v][j] + h3 * ul.values[v][j];
      }
      for (int32_t g = 1; g <= u.gvalues.len; ++g)
        u.gvalues[g] = h1 * un.gvalues[g] + h3 * ul.gvalues[g];
    }
    // The line gives values only, so the derivatives are rebuilt from them with the weights of
    // order k.
    set_udot(k);
  } else {
    for (int32_t v = 1; v <= nvars; ++v) {
      DVector* du = v <= u.derivatives.size() ? &u.derivatives[v] : nullptr;
      extrapolate_level(k, ul.values[v], um.values[v], un.values[v], u.values[v], du);
    }
    if (u.gvalues.len > 0)
      extrapolate_level(k, ul.gvalues, um.gvalues, un.gvalues, u.gvalues,
                  u.gderivatives.len > 0 ? &u.gderivatives : nullptr);
  }
  if (explicit_equations) explicit_extrapolation(u);
}

// ---- the Newton iteration ----

int32_t PDEData::tsolve(int32_t set_number) {
  MasterMatrix& m = *master;
  if (job) m.pool = &job->workers;
  const int64_t start = GlobalData::clock_ms();
  int code = m.solve(print_matrix != 0, matrix_print_format);
  {
    // A failed step is retried at a smaller step; only a fixed step has no
    // fallback. The step's own error control judges how well it was
    // solved, so no residual test here (its late iterations solve right
    // sides at round-off level).
    const SolveVerdict verdict = judge_solve(m, code, 0, 0, fixdt != 0);
    if (verdict == SolveVerdict::failed && code >= 0) code = SparseCG::kFailed;
  }
  // Must precede any use of m.u, because gearstep adds its entries directly to the solution
  // values.
  m.unscale_solution();
  if (ms_timing())
    if (FILE* f = thread_debug())
      std::fprintf(f, "Timing: Step Solve ms=%d\n", static_cast<int>(GlobalData::clock_ms() - start));
  if (set_number >= 1 && set_number <= cg_counts.size())
    cg_counts[set_number].push(m.last_iterations);
  if (code < 0) {
    char line[300];
    std::snprintf(line, sizeof line, "***** %s\n",
                  m.fault_text.length() > 0 ? m.fault_text.c_str() : SparseCG::status_name(code));
    log_line(line);
    cgfailed = 1;
    cgstatus = code;
  }
  return code;
}

// Weights come first, because gearstep uses wt0 to keep derivatives in line with values. The mesh
// is moved to level 0 afterwards whether or not the step succeeded.
bool PDEData::singlestep(int32_t k, Evaluator& ev) {
  time_weights(k);
  const bool ok = gearstep(ev);
  if (moving) move_mesh_to(level(*this, 0));
  return ok;
}

// Solves each equation set in turn for the new level, applying corrections in place so that later
// sets see the results of earlier ones. It expects time_weights to have run and level 0 to hold
// the starting guess. False means a failed linear solve or corrections too large to accept; using
// up the iteration limit alone is not a failure.
bool PDEData::gearstep(Evaluator& ev) {
  KX_TRACE_THREAD("TimeSolve::gearstep", thread_slot);
  bool success = true;
  signal_guard("TimeSolve::gearstep", [&] {
    if (!master || !strategies[0] || !equation_groups)
      TRAP("TimeSolve::gearstep: the problem is not set up");
    MasterMatrix& m = *master;
    SparseCGStrategy& strategy = *strategies[0];
    SolutionSet& set = level(*this, 0);
    WindowServices& ws = window_services();
    const int p = norm_order(*this);
    timeResidual = 1;
    fullResidual = 1;
    new_matrix = 1;
    const int32_t comps = nvars + nglobals;
    int32_t nt = 0;
    for (int32_t c = 1; c <= comps; ++c) {
      const VariableRecord* r = record_of(*this, c);
      if (r && r->time_dependent) ++nt;
    }
    // Indexed by component number from 1, so slot 0 is unused.
    std::vector<PNorm> norms(static_cast<size_t>(comps) + 1, PNorm(p));
    DVector weights, xnorms;
    weights.resize(comps, -1);
    xnorms.resize(comps, -1);
    for (int32_t c = 1; c <= comps; ++c) weights[c] = xnorms[c] = 0;
    ev.set_solution(&set, time0);
    Fit::validate_fits(main_fits, ev, false);
    pdeset = 0;
    const int32_t nsets = field_groups.size();
    cg_counts.Resize(nsets, 0);
    map_active_coefficients();
    long double S = 0, St = 0;
    for (int32_t s = 1; s <= nsets; ++s) {
      const int32_t gnum = field_groups[s];
      EquationGroup* group =
          gnum >= 1 && gnum <= equation_groups->count() ? equation_groups->group(gnum) : nullptr;
      if (!group || group->type == 4) continue;
      NVector vars, eqs;
      bool nonlinear_set = false;
      if (!group->get_sets(vars, eqs, nonlinear_set) || vars.size() == 0) continue;
      last_set_nonlinear = nonlinear_set ? 1 : 0;
      cg_counts[s].resize(0, -1);
      select_variables(vars, eqs);
      const char* label = nonlinear_set ? "Newton Step" : "Linear Step";
      if (nsets > 1) pdeset = s;
      tr_status();
      // Row 0 means there is no report line, as in batch runs or without a job; every later update
      // or clearing of the line tests for it.
      const int row = job && !ws.is_batch() ? ws.report_text(job->item(), 0, label, "1", false) : 0;
      for (int32_t i = 1; i <= vars.size(); ++i) {
        const VariableRecord* r = record_of(*this, vars[i]);
        // A set that solves for a mesh coordinate changes the geometry its own equations rest on,
        // so at least two iterations are allowed. The raised newtonsteps stays in force for later
        // sets.
        if (r && r->move_coordinate > 0) newtonsteps = std::max(newtonsteps, 2);
      }
      m.set_strategy(&strategy);
      map_master();
      // A linear set needs a single solve; only a nonlinear one gets the full count.
      int32_t limit = nonlinear_set ? std::max(newtonsteps, 1) : 1;
      int32_t it = 1, extensions = 0;
      double prev = 0, D = 0;
      // Nodes go to the predicted positions before assembly, so matrix and residual are built on
      // the same geometry as the values.
      if (moving) move_nodes(set.values, set.derivatives);
      for (;;) {
        if (nrupfit) Fit::validate_fits(main_fits, ev, false);
        if (it > 1 && job && row > 0) {
          char text[16];
          std::snprintf(text, sizeof text, "%d", it);
          ws.report_text(job->item(), row, nullptr, text, false);
        }
        // The matrix is kept between iterations while the last correction norm D is at most 0.1
        // and forward_matrix is off. The residual is always rebuilt, so an older matrix affects
        // the rate of convergence, not the solution aimed at.
        if (it == 1 || forward_matrix || D > 0.1) build_matrix(&set, time0);
        if (limit != 1 && job) {
          char title[40];
          std::snprintf(title, sizeof title, "log Convergence(%d)", it);
          ws.status_plot_rename(job->item(), WindowServices::kConvergencePlot, title);
        }
        build_residual(&set, true, true, time0);
        const int32_t code = tsolve(s);
        const double r = m.solution_norm;
        if (code < 0) {
          success = false;
          break;
        }
        double lambda = 1;
        // Code 4 marks a linear solve stopped at its iteration limit. Its correction is shortened
        // in proportion to its growth, within 0.1 to 1: a norm of 5 after 2 gives 0.4. On the
        // first iteration prev is 0, giving 0.1. Each such solve earns an extra Newton iteration,
        // at most three per set.
        if (code == 4 && extensions < 3) {
          lambda = r > 0 ? std::min(1.0, std::max(0.1, prev / r)) : 0.1;
          ++limit;
          ++extensions;
          char line[200];
          std::snprintf(line, sizeof line,
                        "CG FlagILimit it=%d limit=%d cgxnorm=%g cgxnorm0=%g backtrack=%g\n",
                        m.last_iterations, strategy.itlimit, r, prev, lambda);
          debug_line(line);
        }
        prev = r;
        for (int32_t i = 1; i <= vars.size(); ++i) {
          const int32_t v = vars[i];
          if (v < 1 || v > comps) continue;
          norms[v].reset(p);
          weights[v] = component_weight(*this, v);
        }
        for (int32_t g = 1; g <= nglobals; ++g) {
          norms[nvars + g].reset(p);
          weights[nvars + g] = component_weight(*this, nvars + g);
        }
        const int32_t n = std::min(m.offset_k, m.u.len);
        for (int32_t k = 1; k <= n; ++k) {
          int32_t vr = 0, col = 0;
          m.unknown_of(k, vr, col);
          if (vr < 1 || vr > comps) continue;
          const double delta = m.u[k];
          if (vr <= nvars) {
            if (col < 1 || col > set.values[vr].len) continue;
            set.values[vr][col] += lambda * delta;
            // The derivative is wt0 * u0 plus terms of fixed old levels, so a change in the value
            // changes it by wt0 times as much. This keeps both consistent without calling set_udot
            // again.
            if (vr <= set.derivatives.size() && col <= set.derivatives[vr].len)
              set.derivatives[vr][col] += wt0 * lambda * delta;
          } else {
            const int32_t g = vr - nvars;
            if (g > set.gvalues.len) continue;
            set.gvalues[g] += lambda * delta;
            if (g <= set.gderivatives.len) set.gderivatives[g] += wt0 * lambda * delta;
          }
          // The norm takes the full delta, not the shortened one, so a small lambda cannot pass
          // for convergence.
          norms[vr].add(vr, col, weights[vr] * delta);
        }
        // The components this set solves: its variables, and the globals
        // the master matrix carries.
        long double sum = 0, sum_t = 0;
        int32_t used = 0;
        auto account = [&](int32_t c) {
          xnorms[c] = norms[c].result();
          const double mean = norms[c].mean();
          sum += mean;
          const VariableRecord* rec = record_of(*this, c);
          if (rec && rec->time_dependent) sum_t += mean;
          ++used;
        };
        for (int32_t i = 1; i <= vars.size(); ++i)
          if (vars[i] >= 1 && vars[i] <= nvars) account(vars[i]);
        for (int32_t g = 1; g <= nglobals; ++g)
          if (norms[nvars + g].count > 0) account(nvars + g);
        S += sum;
        St += sum_t;
        // D is the norm averaged over the components solved, so the convergence test does not
        // depend on how many there are.
        D = used > 0 ? norm_root(p, static_cast<double>(sum / used)) : 0.0;
        {
          char line[200];
          std::snprintf(line, sizeof line, "EQset %d %s %d of %d DNORM=%g \n", s, label, it, limit,
                        D);
          debug_line(line);
          if (FILE* f = thread_debug()) {
            std::fputs("Variable Convergence:", f);
            for (int32_t c = 1; c <= comps; ++c) std::fprintf(f, " %g", xnorms[c]);
            std::fputc('\n', f);
          }
        }
        if (D < overshoot * terrlim) break;
        // The values have just changed, so fits that depend on them are marked stale and validated
        // again at the head of the next pass.
        if (nrupfit && formulas && formulas->fits) Fit::invalidate_fits(*formulas->fits, nullptr, 3);
        if (interrupt_code.load() > 102) {
          if (job && row > 0) ws.clear_report(job->item(), row, false);
          // Leaves the guarded lambda only; gearstep then returns success as it stands so far.
          return;
        }
        if (++it > limit) break;
        if (moving) move_nodes(set.values, set.derivatives);
      }
      if (job && row > 0) ws.clear_report(job->item(), row, false);
    }
    pdeset = 0;
    if (nsets > 1) tr_status();
    if (nt > 0) {
      // St has gathered the corrections of time-dependent components over all sets and iterations.
      // A large total means the guess was far from the solution, and the step is reported as
      // failed even if the last iteration converged.
      const double big = norm_root(p, static_cast<double>(St / nt));
      if (big > 100) {
        char line[80];
        std::snprintf(line, sizeof line, "Large-Error Escape (%g)\n", big);
        debug_line(line);
        success = false;
      }
    }
  });
  return success;
}

// ---- the temporal error ----

Tree* PDEData::build_error_tree(int32_t v, double c3, double c2, double c1, double c0) {
  auto old = [&](int lvl) {
    Tree* t = new Tree(TreeOp::oldvarble, v);
    t->idat = lvl;
    return t;
  };
  auto times = [](double c, Tree* t) {
    Tree* m = new Tree(TreeOp::mulop);
    m->set_leaf(1, new Tree(c));
    m->set_leaf(2, t);
    return m;
  };
  auto plus = [](Tree* a, Tree* b) {
    Tree* s = new Tree(TreeOp::addop);
    s->set_leaf(1, a);
    s->set_leaf(2, b);
    return s;
  };
  return plus(plus(times(c3, old(3)), times(c2, old(2))),
              plus(times(c1, old(1)), times(c0, new Tree(TreeOp::varble, v))));
}

// The plain difference between level 3 and the new level, with no regard to step sizes.
Tree* PDEData::build_error_tree(int32_t v) {
  Tree* old = new Tree(TreeOp::oldvarble, v);
  old->idat = 3;
  Tree* s = new Tree(TreeOp::subop);
  s->set_leaf(1, old);
  s->set_leaf(2, new Tree(TreeOp::varble, v));
  return s;
}

// Estimates the temporal error of the new level and returns the step size that would bring it to
// terrlim. The error goes out through the argument and into rmsterr, with per-component values in
// the variable records. Accepting or repeating the step is left to the caller. The four time
// levels must be distinct, since their gaps are divisors.
double PDEData::check_dt(double& error, Evaluator& ev) {
  KX_TRACE_THREAD("TimeSolve::check_dt", thread_slot);
  const int64_t start = GlobalData::clock_ms();
  const int p = norm_order(*this);
  SolutionSet& u = level(*this, 0);
  const SolutionSet& un = level(*this, 1);
  const SolutionSet& um = level(*this, 2);
  const SolutionSet& ul = level(*this, 3);
  tmaxerr = MaxErr{};
  const double a = time0 - time1, b = time1 - time2, g = time0 - time2;
  const double d = time1 - time3, e = time0 - time3, f = time2 - time3;
  // These weights equal a / g times the new value minus the parabola that extrapolate_level draws
  // through the three old levels. For equal steps they are 1/2, -3/2, 3/2 and -1/2, so a solution
  // quadratic in time shows no error.
  const double c0 = a / g, c1 = -a * e / (b * d), c2 = a * a * e / (f * b * g),
               c3 = -a * a / (f * d);
  std::vector<Tree*> trees(static_cast<size_t>(nvars) + 1, nullptr);
  std::vector<PNorm> norms(static_cast<size_t>(nvars) + 1, PNorm(p));
  DVector w;
  w.resize(std::max(nvars, 1), -1);
  for (int32_t v = 1; v <= nvars; ++v) {
    w[v] = component_weight(*this, v);
    trees[v] = build_error_tree(v, c3, c2, c1, c0);
  }
  // Frees the trees however the function is left, including by an exception from the cell loop.
  struct FreeTrees {
    std::vector<Tree*>& t;
    ~FreeTrees() {
      for (Tree*& x : t) Free_Tree(x);
    }
  } free_trees{trees};
  double E = 0;
  DPoint3 where{0, 0, 0};  // the centroid of the cell of the largest error
  if (nvars > 0 && mesh) {
    CompMesh& m = *mesh;
    ev.set_solution(&u, time0);
    Element& el = *ev.element;
    for (int32_t c = 1; c <= m.ncells; ++c) {
      if (!m.cell_live(c)) continue;
      if (c % 4096 == 0) test_interrupt(thread_slot);
      m.load_element(&el, c);
      ev.current = &el.locator;
      ev.load_slices();
      ev.volume_weights();
      const double V = std::fabs(el.cell_area(0));
      if (!(V > 0)) continue;
      for (int32_t v = 1; v <= nvars; ++v) {
        double s = 0, s2 = 0;
        ev.square_integrate(s, s2, trees[v]);
        // Dividing by the cell volume makes this a root mean square over the cell, so small cells
        // count as much as large ones. With s2 = 0.04, V = 4 and weight 10 it is 10 * 0.1 = 1.
        const double evj = w[v] * std::sqrt(std::fabs(s2 / V));
        norms[v].add(c, v, evj);
        if (tmaxerr.update('C', v, c, false, evj)) {
          el.locator.to_centroid();
          where = DPoint3{el.locator.x, el.locator.y, el.locator.z};
        }
      }
    }
    for (int32_t v = 1; v <= nvars; ++v) {
      const double Ev = norms[v].result();
      if (VariableRecord* r = record_of(*this, v)) r->last_time_error = Ev;
      E = std::max(E, Ev);
    }
  }
  long double dsum = 0;
  for (int32_t k = 1; k <= nglobals; ++k) {
    const double Dg = (c3 * ul.gvalues[k] + c2 * um.gvalues[k] + c1 * un.gvalues[k] +
                       c0 * u.gvalues[k]) /
                      driver_range(nvars + k);
    if (VariableRecord* r = record_of(*this, nvars + k)) r->last_time_error = std::fabs(Dg);
    tmaxerr.update('G', k, 0, false, std::fabs(Dg));
    dsum += static_cast<long double>(Dg) * Dg;
  }
  if (nvars + nglobals > 0)
    E = static_cast<double>(
        std::sqrt((nvars * static_cast<long double>(E) * E + dsum) / (nvars + nglobals)));
  if (moving) E = std::max(E, geometric_change(ev));
  rmsterr = E;
  maxterr = tmaxerr.value;
  error = E;
  double suggestion;
  if (E > 0) {
    // The error is taken to grow as the step to the power tpower, so the step scales by the
    // matching root of terrlim / E. With tpower 3 and an error eight times terrlim, the step is
    // halved. A tpower of 0 is treated as 4.
    const double F = terrlim / E;
    switch (tpower) {
      case 2: suggestion = deltat * std::sqrt(F); break;
      case 3: suggestion = deltat * std::cbrt(F); break;
      case 4: suggestion = deltat * std::sqrt(std::sqrt(F)); break;
      default: suggestion = deltat * std::exp(std::log(F) / (tpower != 0 ? tpower : 4)); break;
    }
  } else {
    // With no error there is no ratio to take, so the suggestion is a little more than growdt
    // times the present step.
    suggestion = 1.1 * growdt * deltat;
  }
  if (FILE* fd = thread_debug()) {
    std::fprintf(fd, "CYCLE %d Max Time Err=%g ", cycle, tmaxerr.value);
    if (tmaxerr.kind == 'C') {
      const int32_t v = tmaxerr.a;
      std::fprintf(fd, "Var %d(%s) Cell %d (%g,%g,%g)\n", v,
                   v >= 1 && v <= variable_names.length() ? variable_names[v].c_str() : "",
                   tmaxerr.b, where.x, where.y, where.z);
    } else if (tmaxerr.kind == 'G') {
      const VariableRecord* r = record_of(*this, nvars + tmaxerr.a);
      std::fprintf(fd, "Global %d(%s)\n", tmaxerr.a, r ? r->name.c_str() : "");
    } else {
      geometry_report(fd, ev);
    }
    std::fputs("RMS Time Errors: ", fd);
    for (int32_t c = 1; c <= nvars + nglobals; ++c) {
      const VariableRecord* r = record_of(*this, c);
      std::fprintf(fd, " %.8g", r ? r->last_time_error : 0.0);
    }
    std::fputc('\n', fd);
    if (ms_timing())
      std::fprintf(fd, "Timing: Time Error ms=%d\n", static_cast<int>(GlobalData::clock_ms() - start));
    if (log_flush_flag()) std::fflush(fd);
  }
  return suggestion;
}
