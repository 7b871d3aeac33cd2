// The time integration driver: start-up from the initial values, the cycle
// loop with step control, landing on plot and break times, the halt
// condition, regridding between steps, the plots due at their times and
// cycles, and the step lines of the run log.
#include <algorithm>
#include <climits>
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
#include "control/run_drivers.h"
#include "equations/element.h"
#include "equations/evaluator.h"
#include "equations/fit_ops.h"
#include "equations/formulas.h"
#include "expr/tree.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/refinement/comp_refine.h"
#include "numerics/pnorm.h"
#include "plots/plot.h"
#include "plots/plot_base.h"
#include "plots/plot_list.h"
#include "solvers/locator.h"
#include "solvers/master_matrix.h"
#include "solvers/solution_set.h"
#include "solvers/sparse_cg_strategy.h"
#include "solvers/variable_list.h"

namespace {

FILE* thread_debug() {
  ThreadContext* c = current_thread_context(-1);
  return c ? c->debug_file : nullptr;
}

// Does nothing when the thread has no debug file, so callers can format and pass a line without
// asking first.
void debug_line(const char* text) {
  if (FILE* f = thread_debug()) {
    std::fputs(text, f);
    if (log_flush_flag()) std::fflush(f);
  }
}

// Traps on an absent level so that the callers can work with plain references. Level 0 is the
// solution being computed and level 1 the last accepted one.
SolutionSet& level(PDEData& p, int l) {
  if (!p.solutions[l]) TRAP("TimeSolve: a time level is missing");
  return *p.solutions[l];
}

// The comparison is strict: codes up to 102 let the run go on. show_timeplots passes 107 to
// recognise the codes that call for a final set of plots.
bool stop_pending(const PDEData& p, int32_t above = 102) {
  return p.interrupt_code.load() > above;
}

// The batch console's progress of a time run: one dot per cycle and the
// cycle number after every 50th, numbered as the step lines are (the
// start-up steps are cycles 0 to 2); the console log is flushed with it.
void console_cycle(int32_t cycle) {
  WindowServices& ws = window_services();
  if (!ws.is_batch()) return;
  char text[24];
  if (cycle % 50 == 0)
    std::snprintf(text, sizeof text, ".\n(%d)", cycle);
  else
    std::snprintf(text, sizeof text, ".");
  ws.console_text(text);
  if (FILE* f = log_file()) std::fflush(f);
}

// Callers pass 3 when the solution or the time has moved on, and 1 after the mesh itself was
// changed.
void invalidate_fits(PDEData& p, int32_t from) {
  if (p.formulas && p.formulas->fits) Fit::invalidate_fits(*p.formulas->fits, nullptr, from);
}

// Adds the stretch from..to to the time integrals, with set as the solution at time t. The
// evaluator is left pointing at set, or untouched when there are no integrals, so callers set
// their own solution again afterwards.
void advance_time_integrals(PDEData& p, Evaluator& ev, SolutionSet& set, double t, double from,
                            double to) {
  if (p.time_integrals.size() == 0 || !p.formulas || !p.formulas->fits) return;
  ev.set_solution(&set, t);
  Fit::update_time_integrals(*p.formulas->fits, p.time_integrals, ev, from, to);
}

const char* retry_row_label = "STEP FAILED. RETRY";

}  // namespace

// ---- reporting ----

void PDEData::tr_status() {
  // Rebuilds the whole status report from the members as they stand, so callers must set time0,
  // deltat and cycle first. Batch runs and runs without a job have no report.
  KX_TRACE_THREAD("TimeSolve::tr_status", thread_slot);
  WindowServices& ws = window_services();
  if (ws.is_batch() || !job) return;
  JobRecord* item = job->item();
  ws.clear_report(item, 1, false);
  auto row_int = [&](const char* label, int64_t v) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
    ws.report_text(item, 0, label, text, false);
  };
  auto row_real = [&](const char* label, double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.7g", v);
    ws.report_text(item, 0, label, text, false);
  };
  ws.report_text(item, 0, problem_name.c_str(), "", false);
  show_times(0, false);
  if (stages > 1) row_int("Stage", stage);
  row_int("Cycle", cycle);
  row_real("Time", time0);
  row_real("Dt", deltat);
  row_int("Nodes", mesh_nodes());
  const int32_t cells = mesh_cells();
  row_int(cell_limit > 0 && cells >= cell_limit ? "Cells>Limit" : "Cells", cells);
  const int32_t dof = mesh ? mesh->meshdof : 0;
  row_int("DOF", dof);
  // The cast comes before the multiplication, so a large mesh with many variables does not
  // overflow 32 bits. 1000 DOF, 3 variables, 2 globals and 1 constraint give 3003.
  row_int("Unknowns", static_cast<int64_t>(dof) * nvars + nglobals + nconstraints);
  row_int("Mem(KiB)", job->memory_kib(false));
  row_real("RMS Xerr", rms_error);
  char label[40];
  // Kind 'C' is shown as V, so an error in variable 2 reads "Max Xerr(V2)"; other kinds show their
  // own letter.
  std::snprintf(label, sizeof label, "Max Xerr(%c%d)", xmaxerr.kind == 'C' ? 'V' : xmaxerr.kind,
                xmaxerr.a);
  row_real(label, max_error);
  row_real("RMS Terr", rmsterr);
  if (tmaxerr.kind == 'C')
    std::snprintf(label, sizeof label, "Max Terr(V%d)", tmaxerr.a);
  else if (tmaxerr.kind == 'x')
    std::snprintf(label, sizeof label, "Max Terr(Vol)");
  else if (tmaxerr.kind == 's')
    std::snprintf(label, sizeof label, "Max Terr(Skew)");
  else
    std::snprintf(label, sizeof label, "Max Terr(%c%d)", tmaxerr.kind, tmaxerr.a);
  row_real(label, tmaxerr.value);
  if (cgfailed) ws.report_text(item, 0, SparseCG::status_name(cgstatus), "", false);
  if (table_error_pending) ws.report_text(item, 0, "TABLE RANGE Error", "", false);
  if (pdeset > 0)
    row_int("PDE set", pdeset);
  else if (pdeset < 0)
    ws.report_text(item, 0, "Final set", "", false);
}

// tr_status prints the member cycle, so the number to be shown is put there for the call and the
// real one restored after it.
void PDEData::tr_update(int32_t cycle_number) {
  const int32_t keep = cycle;
  cycle = cycle_number;
  tr_status();
  cycle = keep;
}

// Fills rms_error, max_error and, where fronts or resolves exist, their errors. tr_status and
// log_step print these members, so startup and evolve measure before they report.
void PDEData::tmeasure(Evaluator& ev) {
  KX_TRACE_THREAD("TimeSolve::tmeasure", thread_slot);
  rms_error = measure_ss(level(*this, 0), false, 0, 1.0);
  if (front_list.size() > 0) front_error = map_fronts(ev);
  if (resolve_list.size() > 0) resolve_error = resolve(ev);
  if (mesh) max_error = max_measure(*mesh);
  if (!job) return;
  // The error plot was started with 5 traces when there are fronts or
  // resolves, else 4.
  WindowServices& ws = window_services();
  JobRecord* const item = job->item();
  const double values[5] = {max_error, rms_error, maxterr, rmsterr,
                            std::max(resolve_error, front_error)};
  const int traces = front_list.size() > 0 || resolve_list.size() > 0 ? 5 : 4;
  for (int t = 0; t < traces; ++t) ws.status_plot_push(item, WindowServices::kErrorPlot, t, values[t]);
  ws.status_plot_sync(item, WindowServices::kErrorPlot);
}

void PDEData::log_step() {
  BString t, dt, rms, mx, te;
  t.set_double(time0);
  dt.set_double(deltat);
  rms.set_double(rms_error);
  mx.set_double(max_error);
  te.set_double(rmsterr);
  char label[24] = "";
  switch (tmaxerr.kind) {
    case 'G': std::snprintf(label, sizeof label, "G%d", tmaxerr.a); break;
    // With at most nine variables a blank follows the digit, which makes the label three
    // characters wide like "Vol" and "Skw".
    case 'C': std::snprintf(label, sizeof label, nvars <= 9 ? "V%d " : "V%d", tmaxerr.a); break;
    case 'x': std::snprintf(label, sizeof label, "Vol"); break;
    case 's': std::snprintf(label, sizeof label, "Skw"); break;
    default: break;
  }
  char line[400];
  std::snprintf(line, sizeof line,
                "Step %d Time=%s Dt=%s Nodes=%d Cells=%d DOF=%d RMS ERR=%s MAX ERR=%s TIME "
                "ERR(%s)=%s",
                cycle, t.c_str(), dt.c_str(), mesh_nodes(), mesh_cells(), mesh ? mesh->meshdof : 0,
                rms.c_str(), mx.c_str(), label, te.c_str());
  // The label in brackets names the place of the largest time error in tmaxerr, while the number
  // beside it is rmsterr.
  log_elapsed_time(line);
  log_cg_counts("CG", cg_counts);
  if (job && job->log_file) {
    std::fprintf(job->log_file, " MEM(KiB)=%d\n", static_cast<int>(job->memory_kib(false)));
    std::fflush(job->log_file);
  }
}

void PDEData::log_retry(double old_dt, double new_dt) {
  BString a, b;
  a.set_double(old_dt);
  b.set_double(new_dt);
  char line[200];
  std::snprintf(line, sizeof line, "STEP FAILED at Dt=%s. RETRY at Dt=%s\n", a.c_str(), b.c_str());
  log_elapsed_time(line);
  if (job && job->log_file) std::fflush(job->log_file);
}

// ---- plots at plot times ----

double PDEData::next_plot_time(double t) {
  // Returns the earliest listed time after t, or endtime when no list has an earlier one. Entries
  // that go by cycles are passed over. The lists must be ascending, since the search stops at the
  // first later time. With times 1, 2, 5 and endtime 4, t=1 gives 2 and t=2 gives 4.
  double r = endtime;
  for (int32_t i = 1; i <= plot_times.count; ++i) {
    PlotTime& e = plot_times[i];
    if (e.every != 0) continue;
    int32_t next = std::max(1, static_cast<int32_t>(e.nexttime));
    while (next <= e.times.len) {
      // A time equal to t counts as reached, so a step that starts on a plot time is not asked to
      // land on it again with length 0.
      if (t >= e.times[next]) {
        ++next;
      } else {
        r = std::min(r, e.times[next]);
        break;
      }
    }
    // The position is kept for the next call and is shared with show_timeplots, which moves it on
    // when it draws.
    e.nexttime = next;
  }
  return r;
}

// Runs the entries that are due at this cycle or time. time0 and time are set to t while plots are
// drawn and put back at the end. With monitors_only just the monitors are drawn, due or not, and
// no schedule moves on; startup uses this between its trial steps, which may still be repeated.
void PDEData::show_timeplots(int32_t cycle_number, bool monitors_only, double t, double dt) {
  KX_TRACE_THREAD("TimeSolve::show_timeplots", thread_slot);
  PlotBase::invalidate_ongrids(plot_bases);
  const double keep = time0;
  time0 = t;
  time = time0;
  bool ran = false;
  // On a final pass all entries count as due, whatever their next cycle or time.
  const bool final_pass = stop_pending(*this, 107);
  auto monitors = [&](const NVector& list) {
    monitor_interval[0] = run_calls::show_monitors(*this, list, monitor_interval[0]);
  };
  try {
    for (int32_t i = 1; i <= plot_times.count; ++i) {
      PlotTime& e = plot_times[i];
      if (e.every > 0) {
        const bool due = cycle_number >= e.nextcycle || final_pass;
        if (e.monitors) {
          if (monitors_only) {
            monitors(e.plots);
          } else if (due) {
            monitors(e.plots);
            // The next cycle is counted from the planned one and not from the present one: an
            // entry every 10 cycles, due at 10 but drawn at 12, is due again at 20.
            e.nextcycle += e.every;
            ran = true;
          }
        } else if (due) {
          run_calls::show_plots(*this, e.plots);
          run_calls::do_exports(*this, e.exports);
          e.nextcycle += e.every;
          ran = true;
        }
      } else {
        int32_t next = std::max(1, static_cast<int32_t>(e.nexttime));
        e.nexttime = next;
        // The hundredth of a step absorbs rounding in the landing. With t=0.9995, dt=0.1 and a
        // plot time of 1.0, the sum is 1.0005 and the plot is drawn now instead of one step late.
        const bool due = (next <= e.times.len && t + 0.01 * dt > e.times[next]) || final_pass;
        if (e.monitors) {
          if (monitors_only) {
            monitors(e.plots);
          } else if (due) {
            monitors(e.plots);
            e.nexttime = next + 1;
            ran = true;
          }
        } else if (due) {
          run_calls::show_plots(*this, e.plots);
          run_calls::do_exports(*this, e.exports);
          e.nexttime = next + 1;
          ran = true;
        }
      }
    }
    // Histories are drawn again once if any entry ran in this call, however many did.
    if (ran && autohist && history_list.size() > 0) monitors(history_list);
  } catch (...) {
    // The caller's time is put back before the exception goes on, so a failed plot does not leave
    // the integration at another time.
    time0 = keep;
    time = time0;
    throw;
  }
  time0 = keep;
  time = time0;
}

// Sets each time list to the first entry after t, so a continued run does not repeat plots already
// made. With count_productions the frame counts of those plots and exports are advanced as well.
void PDEData::resume_plot_times(double t, bool count_productions) {
  const double span = std::max(std::fabs(t), std::fabs(endtime - starttime));
  // The tolerance is relative to the larger of |t| and the length of the run: a span of 100 gives
  // 1e-7. A span of 0 gives 1e-9.
  const double tolerance = 1e-9 * (span > 0 ? span : 1);
  for (int32_t i = 1; i <= plot_times.count; ++i) {
    PlotTime& e = plot_times[i];
    if (e.every != 0) continue;
    int32_t passed = 0;
    while (passed < e.times.len && e.times[passed + 1] <= t + tolerance) ++passed;
    e.nexttime = passed + 1;
    // With times 0, 1, 2 and t=1, two have passed: nexttime becomes 3 and each listed plot is
    // credited with two frames. Monitors are not counted.
    if (!count_productions || e.monitors || passed == 0) continue;
    for (const NVector* list : {&e.plots, &e.exports})
      for (int32_t k = 1; k <= list->size(); ++k)
        if (Plot* p = plots.plot((*list)[k])) p->framecount += passed;
  }
}

// Draws and exports all entries but the monitors, whatever their schedule, and moves no schedule
// on. evolve uses it where the run ends without a further step.
void PDEData::forceplots() {
  for (int32_t i = 1; i <= plot_times.count; ++i) {
    PlotTime& e = plot_times[i];
    if (e.monitors) continue;
    run_calls::show_plots(*this, e.plots);
    run_calls::do_exports(*this, e.exports);
  }
}

// ---- step control ----

void PDEData::check_halt() {
  // Two lower limits end a run whose step keeps shrinking: an absolute one, if given, and one
  // relative to the first step. With firstdt 0.01 and dtcutlimit 1e-6, a step below 1e-8 is fatal.
  // Both retry loops call this on every attempt, which is what stops them.
  if (halt_value > 0 && halt_value > deltat)
    Fatal_Error("Timestep has fallen below halt threshold!");
  if (dtcutlimit * firstdt > deltat)
    Fatal_Error(
        "Timestep has fallen below halt threshold!You may have a temporal discontinuity in "
        "parameters\n(see Help|TechNotes|Avoid Discontinuities)\nor you may simply need a "
        "smaller BY clause\nin the TIME section.");
}

// Takes over the rates from source except where the variable was given an initial rate of its own.
// Vectors of unequal length are handled up to the shorter, and a variable without a record keeps
// its target rate.
void PDEData::reset_dtinit(DVector2& target, DVector& gtarget, const DVector2& source,
                           const DVector& gsource) {
  for (int32_t v = 1; v <= std::min(target.size(), source.size()); ++v) {
    const VariableRecord* r =
        variables && v <= variables->count() ? variables->at(v) : nullptr;
    if (r && !r->initial_rate) target[v].assign(source[v]);
  }
  for (int32_t g = 1; g <= std::min(gtarget.len, gsource.len); ++g) {
    // Globals follow the field variables in the list: with three field variables, global 2 is
    // record 5.
    const VariableRecord* r =
        variables && nvars + g <= variables->count() ? variables->at(nvars + g) : nullptr;
    if (r && !r->initial_rate) gtarget[g] = gsource[g];
  }
}

double PDEData::accepted_step(double q0, double h, double d, double& smoothed,
                              bool landed) const {
  // After a landing or a retry the step taken is proposed again.
  if (landed) return h;
  // The proposal d is averaged with its past. With activedt 0.5, a smoothed step of 0.1 and d=0.3
  // give 0.2. A landed step returned above and so leaves the average as it was.
  smoothed = (1 - activedt) * smoothed + activedt * d;
  if (smoothed < cutdt * q0) return smoothed;
  // Small changes are suppressed. For q0=0.1, cutdt 0.9 and growdt 1.2, a smoothed step of 0.08 is
  // taken as it is, 0.095 or 0.11 keeps 0.1, and 0.2 is held to the growth limit of 0.125.
  if (q0 > smoothed || smoothed <= growdt * q0) return q0;
  return std::min(smoothed, 1.25 * q0);
}

// Takes one step from time1, repeating it with a smaller size until it is accepted. On return
// deltat is the size really used and the result is the proposal for the next step. landed comes
// back true after a retry too, which tells evolve that the proposal is not based on a free step.
double PDEData::controlstep(double& smoothed, bool& landed, Evaluator& ev, double q0) {
  KX_TRACE_THREAD("TimeSolve::controlstep", thread_slot);
  WindowServices& ws = window_services();
  cgfailed = 0;
  int retry_row = 0;
  deltat = q0;
  double h = q0;
  double result = q0;
  for (;;) {
    time0 = time1 + h;
    time = time0;
    tr_status();
    check_halt();
    // The predictor is limited by the levels already computed. After startup nsteps is 2, so with
    // torder 2 the guess is of order 1 while the step itself is solved with order 2.
    guess_u(std::min(torder, nsteps - 1));
    const int32_t k = std::max(1, std::min(torder, nsteps));
    const bool solved = singlestep(k, ev);
    set_udot(k);
    // An interrupted step is left unjudged: the old size goes back and nsteps is not raised.
    if (stop_pending(*this)) return q0;
    double E = 0;
    const double d = check_dt(E, ev);
    // Level 1 is the last accepted solution, so the comparison covers exactly the step just tried.
    const int32_t turned = moving ? turned_by_step(level(*this, 1), fixdt != 0) : 0;
    if (!fixdt) {
      // A failed solve is retried as a large error is: its "solution" is
      // only the predicted guess, which the error test may well pass.
      // So is an error that is not a number (a NaN passes every test),
      // and a move that turns a cell over.
      const bool failed = !solved || cgfailed || turned || std::isnan(E) || std::isnan(d);
      // A proposal of at least 0.7 of the step is accepted. For deltat 0.1, d=0.08 passes, d=0.06
      // repeats with 0.06, d=0.002 repeats with the floor 0.01, and a failed solve repeats with
      // 0.05.
      if (failed || d < 0.7 * deltat) {
        const double next = failed ? 0.5 * deltat : std::max(d, 0.1 * deltat);
        deltat = next;
        // Marks the step as cut, so that accepted_step proposes the reduced size again and does
        // not grow it at once.
        landed = true;
        if (job && !ws.is_batch() && retry_row == 0)
          retry_row = ws.report_text(job->item(), 0, retry_row_label, "", false);
        char line[80];
        std::snprintf(line, sizeof line, "STEP FAILED - Retry at DT=%g\n\n", deltat);
        debug_line(line);
        // h still holds the size that failed; it is overwritten after the log line.
        log_retry(h, deltat);
        h = deltat;
        // Cleared so that the next attempt is judged by its own solve.
        cgfailed = 0;
        // Back to the accepted level, with its derivatives for the
        // predictor of the repeated step.
        SolutionSet& u = level(*this, 0);
        const SolutionSet& un = level(*this, 1);
        u.values.assign(un.values);
        u.gvalues.assign(un.gvalues);
        if (un.derivatives.size() == u.derivatives.size()) u.derivatives.assign(un.derivatives);
        if (un.gderivatives.len == u.gderivatives.len) u.gderivatives.assign(un.gderivatives);
        // The mesh has to follow the restored solution, or the repeated step would start from the
        // positions of the refused one.
        if (moving) move_mesh_to(un);
        continue;
      }
      result = accepted_step(q0, h, d, smoothed, landed);
      // Applied after the growth rule, so the proposal cannot exceed the given limit.
      if (limit_value > 0) result = std::min(result, limit_value);
    } else {
      // A fixed step is never retried. The large-error question has no
      // dialog in the batch program, where it counts as "Continue".
      result = q0;
      if (!solved || cgfailed || std::isnan(E)) {
        // Nothing mends it: the run goes on from a step that was not solved.
        report_solve_fault("A fixed time step was not solved (FIXDT): the run goes on from its guess");
        cgfailed = 0;
      }
    }
    break;
  }
  ++nsteps;
  if (job && retry_row > 0) ws.clear_report(job->item(), retry_row, false);
  return result;
}

// ---- start-up ----

void PDEData::startup(Evaluator& ev) {
  // Covers the first 2h twice, with two first-order steps of h and with one second-order step of
  // 2h, and takes their difference as the time error. Too large a difference repeats it all with a
  // smaller h. um keeps the initial state to go back to, un the state after the first step, ul the
  // result of the two small steps and u the one being computed.
  KX_TRACE_THREAD("TimeSolve::startup", thread_slot);
  WindowServices& ws = window_services();
  SolutionSet& u = level(*this, 0);
  SolutionSet& un = level(*this, 1);
  SolutionSet& um = level(*this, 2);
  SolutionSet& ul = level(*this, 3);
  const int p = 1 << std::max(0, std::min(enorm, 4));
  um.copy(u);
  un.copy(u);
  map_active_coefficients();
  const int32_t saved_newton = newtonsteps;
  newtonsteps = 5;
  time2 = time1;
  lastdt = deltat;
  get_range(u);
  double h = deltat;
  int retry_row = 0;
  bool repeated = false;
  double previous_h = h;
  // Puts newtonsteps back however startup is left, by a return, an interrupt or an exception; the
  // raised count of 5 is meant for these steps alone.
  struct Restore {
    PDEData& p;
    int32_t n;
    ~Restore() { p.newtonsteps = n; }
  } restore{*this, saved_newton};
  auto table_check = [&] {
    check_table_error("startup");
  };
  auto explicit_and_step = [&](int32_t k) {
    // Explicit values are set before the solve, so the step works with those of its end time.
    // time0 must therefore be set before this is called.
    if (explicit_equations) explicit_extrapolation(u);
    return singlestep(k, ev);
  };
  for (;;) {
    lastdt = h;
    nextdt = h;
    cycle = 0;
    tmaxerr = MaxErr{};
    time1 = time2;
    time0 = time2 + h;
    time = time0;
    tr_status();
    if (repeated) {
      if (job && !ws.is_batch() && retry_row == 0)
        retry_row = ws.report_text(job->item(), 0, retry_row_label, "", false);
      debug_line("STEP FAILED. RETRY\n");
      log_retry(previous_h, h);
      // All levels in use go back to the initial state in um, with the rates and the mesh, before
      // the smaller step is tried.
      un.copy(um);
      u.values.assign(um.values);
      u.gvalues.assign(um.gvalues);
      if (um.derivatives.size() == u.derivatives.size()) u.derivatives.assign(um.derivatives);
      if (um.gderivatives.len == u.gderivatives.len) u.gderivatives.assign(um.gderivatives);
      if (moving) move_mesh_to(um);
    }
    check_halt();
    previous_h = h;
    repeated = true;
    // First half-step.
    cycle = 0;
    // With time2=0 and h=0.1 the first step runs to 0.1, the second to 0.2, and the whole step
    // goes to 0.2 with deltat 0.2.
    time1 = time2;
    deltat = h;
    time0 = time2 + h;
    time = time0;
    time_weights(1);
    {
      char line[160];
      std::snprintf(line, sizeof line, "STARTUP HALF-STEP TIME (%g,%g) DTP=%g\n", time1, time0,
                    deltat);
      debug_line(line);
    }
    tr_update(0);
    const bool first_ok = explicit_and_step(1) && !cgfailed;
    // Nothing can be compared without the first step, so a failure here repeats at once with a
    // tenth of the size. Under FIXDT the run goes on with what it has.
    if (!first_ok && !fixdt) {
      h = 0.1 * deltat;
      cgfailed = 0;
      if (stop_pending(*this)) return;
      continue;
    }
    set_udot(1);
    // The rates found by the first step replace the initial ones in um, apart from those the
    // problem gave, and so remain for later attempts.
    reset_dtinit(um.derivatives, um.gderivatives, u.derivatives, u.gderivatives);
    if (busymon) show_timeplots(1, true, time0, deltat);
    if (stop_pending(*this)) return;
    table_check();
    // Second half-step.
    cycle = 1;
    time1 = time0;
    time0 += deltat;
    // un now holds the solution at time1, the start of the second step.
    un.copy(u);
    {
      char line[160];
      std::snprintf(line, sizeof line, "SECOND HALF-STEP TIME (%g,%g) DTP=%g\n", time1, time0,
                    deltat);
      debug_line(line);
    }
    tr_update(1);
    bool second_ok = explicit_and_step(1);
    set_udot(1);
    if (busymon) show_timeplots(2, true, time0, deltat);
    if (stop_pending(*this)) return;
    table_check();
    // The whole step over the same interval, second order.
    cycle = 2;
    deltat = 2 * lastdt;
    time0 = time2 + deltat;
    time = time0;
    // Saved before the whole step writes over u; this is one side of the comparison below.
    ul.copy(u);
    {
      char line[160];
      std::snprintf(line, sizeof line, "STARTUP WHOLE-STEP TIME (%g,%g) DTP=%g\n", time1, time0,
                    deltat);
      debug_line(line);
    }
    tr_update(0);
    // Both the step length and the order differ from the half-steps, so their matrix does not fit
    // the whole step.
    new_matrix = 1;
    set_udot(2);
    const bool whole_ok = explicit_and_step(2);
    set_udot(2);
    if (busymon) show_timeplots(2, true, time0, deltat);
    if (stop_pending(*this)) return;
    table_check();
    // The two first-order steps (usetl) against the second-order one.
    const double A = check_ss ? ssweight : 1000.0;
    for (int32_t g = 1; g <= std::min(ul.gvalues.len, u.gvalues.len); ++g)
      tmaxerr.update('G', g, 0, false,
                     std::fabs((ul.gvalues[g] - u.gvalues[g]) / driver_range(nvars + g)));
    double E = 0;
    if (nvars > 0 && mesh) {
      std::vector<Tree*> trees(static_cast<size_t>(nvars) + 1, nullptr);
      // Releases the error trees on every way out of this block, so an exception during the
      // integration does not leak them.
      struct FreeTrees {
        std::vector<Tree*>& t;
        ~FreeTrees() {
          for (Tree*& x : t) Free_Tree(x);
        }
      } free_trees{trees};
      std::vector<PNorm> norms(static_cast<size_t>(nvars) + 1, PNorm(p));
      DVector w;
      w.resize(nvars, -1);
      for (int32_t v = 1; v <= nvars; ++v) {
        w[v] = 1.0 / driver_range(v);
        const VariableRecord* r =
            variables && v <= variables->count() ? variables->at(v) : nullptr;
        if (r && !r->time_dependent && r->move_coordinate == 0) w[v] *= terrlim / A;
        trees[v] = build_error_tree(v);
      }
      CompMesh& m = *mesh;
      ev.set_solution(&u, time0);
      Element& el = *ev.element;
      for (int32_t c = 1; c <= m.ncells; ++c) {
        if (!m.cell_live(c)) continue;
        m.load_element(&el, c);
        ev.current = &el.locator;
        ev.load_slices();
        ev.volume_weights();
        const double V = std::fabs(el.cell_area(0));
        // Leaves out cells of no volume and those whose area is NaN, as V is a divisor below.
        if (!(V > 0)) continue;
        for (int32_t v = 1; v <= nvars; ++v) {
          double s = 0, s2 = 0;
          ev.square_integrate(s, s2, trees[v]);
          // The error is a mean over the cell, relative to the range of the variable. s2=0.0002 in
          // a cell of volume 0.5 gives 0.02, and a range of 2 makes that 0.01.
          const double e = w[v] * std::sqrt(std::fabs(s2) / V);
          norms[v].add(c, v, e);
          tmaxerr.update('C', v, c, false, e);
        }
      }
      // The worst variable decides, not a sum over all of them.
      for (int32_t v = 1; v <= nvars; ++v) E = std::max(E, norms[v].result());
    }
    if (moving) E = std::max(E, geometric_change(ev));
    rmsterr = E;
    maxterr = tmaxerr.value;
    // Back to the single step length, since the whole step had doubled it.
    deltat = lastdt;
    // A failed solve in the second or whole step leaves a guess that the
    // difference cannot judge: it is retried like a large error.
    const bool turned = moving && turned_by_step(um, fixdt != 0) != 0;
    const bool failed = !second_ok || !whole_ok || cgfailed || turned || std::isnan(E);
    cgfailed = 0;
    // A fixed step is kept whatever the error, and an error of zero gives no quotient to work
    // with; both leave deltat at h.
    if (fixdt || (!failed && E <= 0)) break;
    // For h=0.1 and terrlim 0.01, E=0.02 gives q=0.071, which is accepted and becomes the next
    // step. E=0.09 gives 0.033 and a repeat with 0.05; E=4 gives 0.005 and a repeat with 0.01, as
    // a failed solve does.
    double q = failed ? 0 : std::min(h * std::sqrt(terrlim / E), h);
    if (!failed && q >= 0.5 * h) {
      deltat = q;
      break;
    }
    h = q < 0.1 * h ? 0.1 * h : 0.5 * h;
  }
  tmeasure(ev);
  // The comparison is over, so level 3 stops holding the two-step result and takes the initial
  // state.
  ul.copy(um);
  cycle = 2;
  // Two steps count as done, which lets controlstep use second order from the first cycle.
  nsteps = 2;
  // time1 still lies at the middle, so the two calls cover the interval in its two halves, each
  // with the solution at its own end.
  advance_time_integrals(*this, ev, un, time1, time2, time1);
  advance_time_integrals(*this, ev, u, time0, time1, time0);
  ev.set_solution(&u, time0);
  tr_status();
  log_step();
  invalidate_fits(*this, 3);
  if (moving) move_mesh_to(u);
  if (history_list.size() > 0) {
    invalidate_fits(*this, 3);
    run_calls::history_point(*this, history_list, 'T', time0);
  }
  show_timeplots(2, false, time0, deltat);
  if (startupregrid && regrid && !stop_pending(*this) && mesh) {
    // A cell limit of zero or less means no limit.
    const int32_t limit = cell_limit > 0 ? cell_limit : INT32_MAX;
    if (CompRefine::refine(*mesh, limit, cellmerge != 0, xerrlim, mergerr * xerrlim) > 0) {
      run_calls::redraw_status_mesh(*this);
      tr_status();
      // The mesh has changed after the levels were filled, so the mapping and the level sizes are
      // renewed and what was built on the old mesh is dropped before the cycles begin.
      map_master();
      size_time();
      invalidate_fits(*this, 1);
      mesh->clear_edge_lists();
      PlotBase::invalidate_plotmeshes(plot_bases);
      maps_built = 0;
    }
  }
  if (job && retry_row > 0) ws.clear_report(job->item(), retry_row, false);
}

// ---- the driver ----

int32_t PDEData::evolve() {
  // Runs the whole time integration and returns PDESolved or PDEStop. Each cycle shifts the
  // levels, tests the halt condition, chooses a step that meets plot and break times, lets
  // controlstep solve it, then measures, logs, plots and adapts the mesh. The work runs inside a
  // lambda, so a return there leaves just the lambda and result must be set before it.
  KX_TRACE_THREAD("TimeSolve::evolve", thread_slot);
  int32_t result = PDESolved;
  signal_guard("TimeSolve::evolve", [&] {
    if (!mesh || !equation_groups || !master || !strategies[0])
      TRAP("TimeSolve::evolve: the problem is not set up");
    SolutionSet& u = level(*this, 0);
    // A RESTART or TRANSFERMESHTIME goes on from the time its initial
    // values were taken at (the file's time); any other run starts at
    // STARTTIME.
    const bool from_file = mesh_import_restart || starts_at_file_time;
    const double start = from_file ? time : starttime;
    ScopedEvaluator ev(mesh, &u, thread_slot, start);
    SparseCGStrategy& strategy = *strategies[0];
    strategy.set_names(variable_names);
    newtonsteps = solution_strategy == 3 ? 3 : 1;
    ssweight = 0.5;
    cycle = 0;
    nsteps = 0;
    pdeset = 0;
    double h = first_deltat;
    if (!(h > 0)) {
      // Without a given first step a ten-thousandth of the run is used: 0.001 for a run from 0 to
      // 10. A run of no length takes 1e-4, so h is not zero.
      h = (endtime - start) * 1e-4;
      if (h == 0) h = 1e-4;
    }
    deltat = lastdt = nextdt = firstdt = h;
    time0 = time1 = time2 = time3 = start;
    time = time0;
    // Explicitly defined values hold from the start: the ranges and the
    // levels copied below see them.
    if (explicit_equations) {
      map_active_coefficients();
      explicit_extrapolation(u);
    }
    ServiceThreadVector* pool = job ? job->workers : nullptr;
    level(*this, 3).copy(u, pool);
    level(*this, 2).copy(u, pool);
    level(*this, 1).copy(u, pool);
    size_time();
    WindowServices& ws = window_services();
    JobRecord* const item = job ? job->item() : nullptr;
    if (item) {
      // tmeasure pushes 4 or 5 traces by the same rule, so the two conditions must stay alike.
      const int traces = front_list.size() > 0 || resolve_list.size() > 0 ? 5 : 4;
      if (terrlim != xerrlim)
        ws.error_status_start_timed(item, traces, xerrlim, overshoot * xerrlim, terrlim,
                                    terrlim * overshoot);
      else
        ws.error_status_start(item, traces, errlim, overshoot * errlim);
      ws.conv_status_start(item, 1, errlim * overshoot);
      ws.time_status_start(item, 1);
    }
    // The break times are consumed from the front in the loop, which needs them ascending. The
    // vector counts from 1, hence the end one past the last element.
    if (critical_times.len > 1)
      std::sort(&critical_times[1], &critical_times[1] + critical_times.len);
    if (window_services().is_batch()) window_services().console_text("<00>");
    int32_t consumed_breaks = 0;
    map_master();
    const int32_t N = master->nt;
    // Without a given limit the iteration count grows with the system: N=1000000 gives 1000 + 1000
    // = 2000.
    const int32_t limit =
        iterate >= 1 ? iterate
                     : (N > 0 ? static_cast<int32_t>(std::sqrt(static_cast<double>(N))) : 0) + 1000;
    const double reltol = overshoot * xerrlim;
    strategy.set_limits(limit, reltol, 0);
    advance_time_integrals(*this, *ev, u, time1, time1, time1);
    ev->set_solution(&u, time0);
    check_select_override();
    if (history_list.size() > 0) run_calls::history_point(*this, history_list, 'T', start);
    // The plots up to the file's time were made by the run that wrote
    // it; a file written at or after ENDTIME leaves nothing to integrate.
    if (starts_at_file_time) resume_plot_times(start, mesh_import_restart != 0);
    const bool at_end = starts_at_file_time && start + 1e-4 * h > endtime;
    show_timeplots(0, false, time1, deltat);
    const bool any_unknowns = nvars + nglobals > 0;
    if (at_end) {
      forceplots();
      tr_status();
      result = interrupt_code.load() != 0 ? PDEStop : PDESolved;
      return;
    }
    if (any_unknowns) startup(*ev);
    const double pt = next_plot_time(time1);
    // Halving the distance to the plot time leaves room for two steps up to it: a distance of 0.1
    // holds deltat to 0.05.
    if (pt > time1) deltat = std::min(deltat, (pt - time1) / 2);
    nextdt = deltat;
    if (any_unknowns) set_udot(2);
    bool halted = false;
    if (!stop_pending(*this)) {
      get_range(u);
      double smoothed = deltat;
      // The first cycle asks for a new matrix in any case; later ones do so when the mesh or the
      // equations call for it.
      bool rematrix_next = true;
      for (;;) {
        ++cycle;
        check_select_override();
        tr_status();
        clear_table_error();
        // From here on time1 is the time of the accepted solution; the halt test, the landing and
        // the new step all count from it.
        timeshift();
        if (halt_tree) {
          Fit::validate_fits(halt_fit_records, *ev, false);
          ev->set_solution(&u, time1);
          // The condition needs a place to be evaluated at, and the centre of cell 1 serves.
          if (mesh->ncells >= 1) {
            mesh->load_element(ev->element, 1);
            ev->current = &ev->element->locator;
            ev->current->to_centroid();
            ev->load_slices();
          }
          const double v = ev->eval_root(halt_tree);
          // A NaN stops the run as well as any nonzero value.
          if (v != 0 || std::isnan(v)) {
            halted = true;
            break;
          }
        }
        deltat = nextdt;
        bool landed = false;
        double g = next_plot_time(time1) - time1;
        // A plot time within 1.25 steps is met exactly by stretching or cutting the step. With
        // nextdt 0.1, a distance of 0.12 is taken in one step, while 0.13 leaves the step at 0.1.
        if (g > 0 && g < 1.25 * nextdt) {
          deltat = g;
          landed = true;
        }
        // Breaks at or before time1 lie behind and are skipped, so the next distance is positive.
        while (consumed_breaks < critical_times.len &&
               !(critical_times[consumed_breaks + 1] > time1))
          ++consumed_breaks;
        if (consumed_breaks < critical_times.len) {
          const double b = critical_times[consumed_breaks + 1];
          // Measured against deltat and not nextdt, because a plot time may already have changed
          // the step; the nearer break then wins.
          if (b - time1 < 1.25 * deltat) {
            deltat = g = b - time1;
            ++consumed_breaks;
            landed = true;
          }
        }
        // The limit overrides a landing. g is changed too, so that the test after controlstep
        // compares with the step really asked for.
        if (limit_value > 0 && deltat > limit_value) deltat = nextdt = g = limit_value;
        time0 = time1 + deltat;
        time = time0;
        {
          char line[200];
          std::snprintf(line, sizeof line,
                        "\nCYCLE %d TIME (%g,%g), DTP=%g, %d NODES, %d CELLS, %d DOF\n", cycle,
                        time1, time0, deltat, mesh_nodes(), mesh_cells(), mesh->meshdof);
          debug_line(line);
        }
        show_times(0, false);
        tr_update(cycle);
        // Without unknowns time just advances for the plots, with no solve and no error control.
        if (!any_unknowns) {
          nextdt = deltat;
        } else {
          if (rematrix_next) new_matrix = 1;
          invalidate_fits(*this, 3);
          strategy.set_limits(limit, reltol, 1e-12);
          const double q = controlstep(smoothed, landed, *ev, deltat);
          // After a landing q is the landed size itself, equal to g, and nextdt keeps the step
          // from before the landing. After a retry q is smaller than g and is taken over. A fixed
          // step leaves nextdt alone.
          if (!fixdt && (!landed || q < g)) nextdt = q;
        }
        console_cycle(cycle);
        if (item) {
          ws.status_plot_push(item, WindowServices::kTimeStepPlot, 0, deltat);
          ws.status_plot_sync(item, WindowServices::kTimeStepPlot);
        }
        advance_time_integrals(*this, *ev, u, time0, time1, time0);
        // Set again because advance_time_integrals returns early when there are no integrals, and
        // tmeasure needs the new solution.
        ev->set_solution(&u, time0);
        tmeasure(*ev);
        if (item) {
          ws.node_status_push(item, 0, mesh_nodes());
          ws.node_status_push(item, 1, mesh_cells());
          ws.node_status_sync(item);
        }
        tr_status();
        check_table_error("timesolve");
        log_step();
        invalidate_fits(*this, 3);
        if (history_list.size() > 0) run_calls::history_point(*this, history_list, 'T', time0);
        show_timeplots(cycle, false, time0, deltat);
        rematrix_next = false;
        // Where reconnection is given for a moving mesh it takes the place of regridding; the two
        // are not combined in one cycle.
        if (moving && reconnect_given) {
          if (reconnect_moving_mesh(*ev)) rematrix_next = true;
        } else if (regrid && regrid_allowed && !stop_pending(*this)) {
          // If the mesh turns out unchanged, a new matrix is asked for just in the nonlinear case.
          rematrix_next = last_set_nonlinear != 0;
          const double split = xerrlim, merge = mergerr * xerrlim;
          if (mesh->count_refine_candidates(mesh->measure, split, merge) > 0) {
            const int32_t cells = cell_limit > 0 ? cell_limit : INT32_MAX;
            // Cells are not merged after a step that was cut or stretched to land, or that had to
            // be repeated.
            const bool may_merge = cellmerge && !landed;
            if (CompRefine::refine(*mesh, cells, may_merge, split, merge) > 0) {
              run_calls::redraw_status_mesh(*this);
              tr_status();
              // The level sizes follow the new mesh before the next cycle uses them; clearing
              // maps_built and bcs_tabulated marks those tables as out of date.
              size_time();
              invalidate_fits(*this, 1);
              PlotBase::invalidate_plotmeshes(plot_bases);
              mesh->clear_edge_lists();
              rematrix_next = true;
              maps_built = 0;
              bcs_tabulated = 0;
            } else if (moving) {
              run_calls::redraw_status_mesh(*this);
            }
          } else if (moving) {
            run_calls::redraw_status_mesh(*this);
          }
        } else if (moving) {
          run_calls::redraw_status_mesh(*this);
        }
        test_interrupt(thread_slot);
        // A remainder below a ten-thousandth of a step counts as the end. With endtime 1, deltat
        // 0.1 and time0=0.999995 the sum is 1.000005, so no tiny last step follows.
        if (time0 + 1e-4 * deltat > endtime || stop_pending(*this)) break;
      }
    }
    if (halted) {
      // The halt leaves the loop before a new step, so the plots show the last accepted solution.
      forceplots();
      log_elapsed_time("Halt on User Condition\n");
      if (!dialogs_suppressed())
        window_services().askok(job ? job->item() : nullptr, "Halt", "Halt on User Condition", 1);
      result = PDESolved;
    } else {
      deltat = nextdt;
      tr_status();
      // Any nonzero code gives PDEStop here, including those too low for stop_pending to end the
      // loop.
      result = interrupt_code.load() != 0 ? PDEStop : PDESolved;
    }
  });
  return result;
}
