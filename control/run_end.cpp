// The last stages of a run: final plots and exports, the decision on the
// next stage (or optimisation step), the stop and the close, with the
// closing lines of the run log.
#include <algorithm>
#include <cstdio>

#include "base/bthread.h"
#include "base/btime.h"
#include "base/bstring.h"
#include "base/log.h"
#include "base/platform.h"
#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "control/global_data.h"
#include "control/grid_stage.h"
#include "control/job_stages.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "control/run_drivers.h"
#include "control/task_list.h"
#include "datafiles/data_export.h"
#include "datafiles/table.h"
#include "equations/fit_ops.h"
#include "equations/formulas.h"
#include "expr/parameter.h"
#include "plots/plot_base.h"
#include "plots/plot_list.h"

namespace {

// Null when there is no context or no debug file, so each caller tests the result before writing.
FILE* thread_debug_file() {
  ThreadContext* c = current_thread_context(-1);
  return c ? c->debug_file : nullptr;
}

// The format must hold exactly one %d. Lines that share a mark are cumulative: in do_finalplots
// the Do_Exports time also contains the plots made before it.
void timing_line(const char* format, uint32_t mark) {
  if (!ms_timing()) return;
  if (FILE* f = thread_debug_file()) {
    std::fprintf(f, format, static_cast<int>(GlobalData::elapsed_ms(mark)));
  }
}

// The job's log is flushed unconditionally, the debug file only when the log flush flag is set.
void flush_logs(PDEData& p) {
  if (p.job && p.job->log_file) std::fflush(p.job->log_file);
  if (log_flush_flag()) {
    if (FILE* f = thread_debug_file()) std::fflush(f);
  }
}

// The job's history plots into the job thread's store (a re-parsed stage
// gets them back in its run stage).
void save_histories(PDEData& p) {
  // Without a job there is no store that outlives this problem record, so nothing is kept. The
  // history times are not part of HistoryStore and are copied separately; restore_histories() must
  // read back the same five parts that are written here.
  if (!p.job) return;
  HistoryStore store;
  p.plots.save_histories(store, p.history_list);
  ThreadVectorSet& v = p.job->vectors;
  v.samples = store.samples;
  v.abscissas = store.abscissas;
  v.keys.move_assign(store.keys);
  v.framecounts.move_assign(store.framecounts);
  v.history_times.assign(p.history_times);
}

// The history plots a re-parsed stage left in the job thread's store.
void restore_histories(PDEData& p) {
  if (!p.job || p.history_list.size() == 0) return;
  HistoryStore store;
  ThreadVectorSet& v = p.job->vectors;
  store.samples = v.samples;
  store.abscissas = v.abscissas;
  store.keys.assign(v.keys);
  store.framecounts.assign(v.framecounts);
  p.plots.restore_histories(store, p.history_list);
  p.history_times.assign(v.history_times);
}

void stamp_now(BString& out) {
  BTime now;
  now.stamp_text(out);
}

}  // namespace

// True implies that job is not null, which lets do_nextstage() read job->optimizer without a test
// of its own.
bool PDEData::optimizing() const {
  return job && job->optimize;
}

// With several stages, first adds this stage's point to the stage histories with the stage number
// as abscissa, so stage 3 lands at x = 3.0. A staged time-dependent run then shows only those
// histories. Of the rest, only steady and eigenvalue runs that are not optimising draw their plots
// here. Each path returns PDEEndStage.
int32_t PDEData::do_finalplots() {
  KX_TRACE_THREAD("Control::do_finalplots", thread_slot);
  const uint32_t mark = ms_timing() ? GlobalData::elapsed_ms(0) : 0;
  if (stages > 1) {
    run_calls::history_point(*this, stage_history_list, 'S', static_cast<double>(stage));
    timing_line("Timing: History_Point ms=%d\n", mark);
    if (time_dependent) {
      run_calls::show_plots(*this, stage_history_list);
      return PDEEndStage;
    }
  }
  // Their plots were made during the solve.
  if (optimizing() || time_dependent) return PDEEndStage;
  if (modes > 0) {
    run_calls::show_eig_plots(*this, plot_numbers);
    timing_line("Timing: Show_Eig_Plots ms=%d\n", mark);
  } else {
    run_calls::show_plots(*this, plot_numbers);
    timing_line("Timing: Show_Plots ms=%d\n", mark);
  }
  // Reached only without optimisation and time dependence; an optimising run gets its exports at
  // its end, in do_nextstage().
  run_calls::do_exports(*this, export_list);
  timing_line("Timing: Do_Exports ms=%d\n", mark);
  return PDEEndStage;
}

// Either advances the stage counter and returns the state to resume from, or falls through to the
// closing work and returns PDEDone. With three stages, stages 1 and 2 may go on, while at stage 3
// the test stage < stages fails and the run ends. A refusal to continue, or an optimiser with no
// further step, takes the same closing path.
int32_t PDEData::do_nextstage() {
  KX_TRACE_THREAD("Control::do_nextstage", thread_slot);
  WindowServices& ws = window_services();
  const bool optimising = optimizing();
  if (stages > 1) {
    char line[160];
    if (optimising) {
      std::snprintf(line, sizeof line, "End Optimization Step %d  Fmin=%g Fmax=%g\n", stage,
                    job->optimizer.f_lowest, job->optimizer.f_highest);
    } else {
      std::snprintf(line, sizeof line, "END STAGE %d\n", stage);
    }
    log_elapsed_time(line);
  }
  // Prevents a second write of the same modes: when the optimiser declines another step after
  // eig_write() has run below, control still falls through to the end of the run.
  bool eigen_written = false;
  // An interrupt code above 101 skips the question and the pause and goes directly to the closing
  // work.
  if (stage < stages && interrupt_code.load() <= 101) {
    test_interrupt(thread_slot);
    bool go_on = true;
    if (autostage || batch_member || global_data().silent) {
      // The batch program makes no pause between stages.
      if (!ws.is_batch()) {
        // At least one second is slept: a delay of 0 gives one pass, a delay of 5 gives five.
        const int seconds = std::max(1, static_cast<int>(delay));
        for (int i = 0; i < seconds; ++i) sleep_ms(1000);
      }
    } else if (ws.is_batch()) {
      // Without AUTOSTAGE the batch program asks nothing and ends the run.
      go_on = false;
    } else {
      go_on = ws.askyesno(job ? job->item() : nullptr, problem_name.c_str(), "Start Next Stage?",
                          true, 3);
    }
    if (go_on) {
      if (modes > 0) {
        // Written before the counter advances, so the modes are filed under the stage that has
        // just finished.
        eig_write(std::min(stage, stages));
        eigen_written = true;
      }
      // do_nextoptimize() is called only for an optimising run; a false result ends the run even
      // though stages remain.
      if (!optimising || do_nextoptimize()) {
        ++stage;
        int32_t next = PDEGridded;
        // A staged grid or staged time dependence sends the job back to PDEDefined instead of
        // PDEGridded. The histories must be put in the job's store before that, because the plots
        // that hold them do not survive the new parse.
        if (stagegrid || staged_time_dependence) {
          save_histories(*this);
          next = PDEDefined;
        }
        // Done on both routes, so that fits, plot meshes and parameter tables of the finished
        // stage are not taken over as they are by the next one.
        if (formulas && formulas->fits) Fit::invalidate_fits(*formulas->fits, nullptr, 1);
        PlotBase::invalidate_plotmeshes(plot_bases);
        if (formulas && formulas->parameters) formulas->parameters->tables.restage(evaluator);
        return next;
      }
    }
  }

  // The end of the run.
  if (modes > 0 && !eigen_written) eig_write(std::min(stage, stages));
  // do_finalplots() returns before the plots and exports at every optimisation step, so they are
  // made once here, after the last step.
  if (optimising) {
    run_calls::show_plots(*this, plot_numbers);
    run_calls::do_exports(*this, export_list);
  }
  DataExport::close_cdf_exports(*this);
  if (graphics_file) {
    // do_close() makes the same test again, which covers a run that ended through do_stop(), where
    // the graphics file is not closed.
    const int32_t gs = graphics_file->state();
    if (gs == 2 || gs == 4) graphics_file->close_write();
  }
  if (time_dependent) {
    run_calls::tr_status(*this);
  } else if (modes > 0) {
    run_calls::eig_status(*this);
  } else {
    run_calls::ss_status(*this);
  }
  // A run whose solve did not reach its answer still ends here, with its
  // plots and exports; it says so before its end line.
  if (const int32_t faults = run_solve_faults()) {
    // The faults change only what is reported: the end line still follows and the function still
    // returns PDEDone. One fault prints "1 solver fault", three print "3 solver faults".
    char text[160];
    std::snprintf(text, sizeof text,
                  "***** RESULT NOT CONVERGED: %d solver fault%s (see the run log)\n", faults,
                  faults == 1 ? "" : "s");
    log_elapsed_time(text);
    if (ws.is_batch()) {
      BString shown;
      shown.join("\n", text, "");
      ws.console_text(shown.c_str());
    } else if (job) {
      ws.report_text(job->item(), 0, "RESULT NOT CONVERGED", "", false);
    }
  }
  BString when;
  stamp_now(when);
  char line[120];
  std::snprintf(line, sizeof line, "--DONE-- %s\n", when.c_str());
  if (ws.is_batch()) {
    BString text;
    text.join("\n", line, "\n");
    ws.console_text(text.c_str());
  } else if (job) {
    ws.report_text(job->item(), 0, "--DONE--", "", false);
  }
  log_elapsed_time(line);
  // Flushed ahead of the closing box, so the logs are written out while the box waits for the
  // user.
  flush_logs(*this);
  if (!ws.is_batch() && !batch_member && !PDEThread::exit_when_done() && notify_done) {
    ws.askok(job ? job->item() : nullptr, global_data().product_name.c_str(),
             "DONE\nClick to continue", 1);
  }
  return PDEDone;
}

// After a normal end do_nextstage() has already written the modes and closed the exports, so
// PDEDone passes straight through, as does a parse-only run. Otherwise that part of the closing
// work is done here and PDEEndStage is returned.
int32_t PDEData::do_stop(int32_t state) {
  KX_TRACE_THREAD("Control::do_stop", thread_slot);
  if (global_data().parse_only || state == PDEDone) return PDEDone;
  if (modes > 0) eig_write(std::min(stage, stages));
  DataExport::close_cdf_exports(*this);
  log_elapsed_time("--STOP--\n");
  flush_logs(*this);
  return PDEEndStage;
}

// Writes the same END line to the run log and to the thread's debug file. A parse-only run stops
// after that and touches neither the tab nor the graphics file.
int32_t PDEData::do_close() {
  KX_TRACE_THREAD("Control::do_close", thread_slot);
  BString when;
  stamp_now(when);
  char line[300];
  std::snprintf(line, sizeof line, "END %s %s\n", problem_name.c_str(), when.c_str());
  log_elapsed_time(line);
  if (job && job->log_file) std::fflush(job->log_file);
  if (FILE* f = thread_debug_file()) {
    std::fputs(line, f);
    if (log_flush_flag()) std::fflush(f);
  }
  if (!global_data().parse_only) {
    // The interactive program hides the job's tab first.
    if (!window_services().is_batch() && job) {
      // call() returns only when the task has been run, so the tab is hidden before the graphics
      // file is closed below.
      task_list().call(kTaskHideTab, job->item(), 0, nullptr, 0, nullptr, "Control::do_close");
    }
    if (graphics_file) {
      const int32_t gs = graphics_file->state();
      if (gs == 2 || gs == 4) graphics_file->close_write();
    }
  }
  return PDEIdle;
}

// ---- the solve of the run stage ----

namespace {

// The initial values or initial equations shown at DEBUG INIT; the
// interactive program pauses after each list.
void show_initial(PDEData& p, const char* monitors, const char* plots) {
  // The item stays null for a problem without a job. The monitors are shown once, so the interval
  // they return is dropped.
  WindowServices& ws = window_services();
  JobRecord* item = p.job ? p.job->item() : nullptr;
  run_calls::show_monitors(p, p.monitor_list, 0);
  if (!ws.is_batch()) ws.pause_quit(item, "PAUSE", monitors);
  run_calls::show_plots(p, p.plot_numbers);
  if (!ws.is_batch()) ws.pause_quit(item, "PAUSE", plots);
}

// The batch program's start mark of a solve: the tick count from 0, "<00>"
// and the first tick.
void console_start_mark(PDEData& p) {
  WindowServices& ws = window_services();
  if (!ws.is_batch()) return;
  p.console_ticks = 0;
  ws.console_text("<00>");
  p.console_tick();
}

}  // namespace

// Chooses the solver in a fixed order: time dependence first, then modes, then the steady solve.
// The driver's return value becomes the next job state. Option overrides are applied before the
// options are logged, so the log shows the values the driver will use.
int32_t PDEData::run_driver() {
  KX_TRACE_THREAD("Control::run_driver", thread_slot);
  WindowServices& ws = window_services();
  // Stage 1 has no earlier stage whose histories could be brought back.
  if ((stagegrid || (stages > 1 && time_dependent)) && stage > 1) restore_histories(*this);
  const int32_t dbinit = getdbflag("INIT");
  if (dbinit) {
    show_initial(*this, "Initial VALUE Monitors", "Initial VALUE Plots");
    // A level of 1 or 2 shows the initial values and goes on to the solver; 3 or more returns
    // PDESolved without calling any driver.
    if (dbinit > 2) {
      log_line("DBINIT>2 ENDS RUN\n");
      if (!ws.is_batch()) ws.askok(job ? job->item() : nullptr, nullptr, "DBINIT>2 ENDS RUN", 1);
      return PDESolved;
    }
  }
  overrides[0].apply();
  overrides[1].apply();
  if (time_dependent) {
    if (initial_groups.size() > 0) {
      // Marks the steady solve of the initial equations, which runs with the third override set on
      // top of the first two.
      initial_solve = 1;
      overrides[2].apply();
      log_options();
      try {
        run_calls::ss_shell(*this, initial_groups, true);
      } catch (...) {
        // The flag must not stay set after a failed initial solve; the bare throw then passes the
        // same exception on.
        initial_solve = 0;
        throw;
      }
      initial_solve = 0;
      if (dbinit) show_initial(*this, "Initial EQUATION Monitors", "Initial EQUATION Plots");
    }
    // Applied again over whatever the third set changed for the initial equations, so that
    // evolve() runs with the settings of the first two. Without initial equations this repeats the
    // calls above.
    overrides[0].apply();
    overrides[1].apply();
    log_options();
    return run_calls::evolve(*this);
  }
  if (modes > 0) {
    console_start_mark(*this);
    log_options();
    return force_rgg ? run_calls::real_eigen(*this) : run_calls::complex_eigen(*this);
  }
  // Later steady stages continue the tick count of the first one, whereas the eigenvalue branch
  // above starts a new count at each stage.
  if (stage == 1) console_start_mark(*this);
  log_options();
  return run_calls::ss_shell(*this, field_groups, false);
}

// ---- the stage table ----

namespace {
// The stage table holds plain function pointers, so each member function needs a small free
// function in front of it.
int finalplots_stage(PDEData& p) {
  return p.do_finalplots();
}
int nextstage_stage(PDEData& p) {
  return p.do_nextstage();
}
int stop_stage(PDEData& p, int32_t state) {
  return p.do_stop(state);
}
int close_stage(PDEData& p) {
  return p.do_close();
}
int optimize_stage(PDEData& p) {
  return p.do_optimize();
}
}  // namespace

// Starts from the installed table and fills in five entries, so stages registered elsewhere are
// kept; a fresh JobStages would drop them.
void install_run_end_stages() {
  JobStages stages = job_stages();
  stages.do_finalplots = finalplots_stage;
  stages.do_nextstage = nextstage_stage;
  stages.do_stop = stop_stage;
  stages.do_close = close_stage;
  stages.do_optimize = optimize_stage;
  install_job_stages(stages);
}
