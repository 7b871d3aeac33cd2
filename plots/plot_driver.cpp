// The plot driver: the monitor, plot and export passes of a problem. Each
// pass prepares the plot meshes its plots need, draws every plot through its
// do_plot, keeps the right group of panes up and appends the pictures as one
// group to the job's graphics file. Job thread only; the problem's plotlock
// keeps passes, history samples and status drawings apart.
//
// The problem's headers come first: the mesh's node kinds Joint, Edge and
// Face would hide the domain's classes of those names.
#include "control/pde_data.h"

#include <cstdio>
#include <utility>

#include "base/bfile.h"
#include "base/rt_exception.h"
#include "base/signal_guard.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "control/global_data.h"
#include "control/pde_thread.h"
#include "control/run_drivers.h"
#include "datafiles/data_export.h"
#include "equations/evaluator.h"
#include "equations/fit_list.h"
#include "equations/fit_ops.h"
#include "equations/formulas.h"
#include "mesh/model/comp_mesh.h"
#include "plots/plot.h"
#include "plots/plot_base.h"
#include "plots/plot_driver.h"
#include "plots/plot_status_view.h"
#include "plots/plot_eigen.h"
#include "plots/plot_list.h"
#include "plots/plot_mesh.h"
#include "solvers/solution_set.h"

namespace {

Plot* plot_of(PDEData& p, int32_t n) { return p.plots.plot(n); }

// The two evaluators of a pass on the current mesh, solution and time,
// given back on every way out (second first).
struct PassEvaluators {
  explicit PassEvaluators(PDEData& p)
      : first(p.mesh, p.solutions[0], p.thread_slot, p.time0),
        second(p.mesh, p.solutions[0], p.thread_slot, p.time0) {}
  // Declaration order matters: C++ builds first before second and destroys them in reverse,
  // whatever order an initialiser list is written in. Swapping these two members would swap the
  // order in which the evaluators are given back.
  ScopedEvaluator first;
  ScopedEvaluator second;
};

// Holds the problem's plot lock; a pass that has to wait says so.
class PlotLock {
 public:
  PlotLock(PDEData& p, const char* owner, int32_t waiting) : p_(p), owner_(owner) {
    // Trying first means the waiting message appears only when another holder really has the lock;
    // the blocking call below then takes it.
    if (!p.plotlock.try_lock(owner, p.thread_slot)) {
      if (have_window_services())
        window_services().progress_start(p.job_item(), "Wait for Plot Action", waiting);
      p.plotlock.lock(owner, p.thread_slot);
    }
  }
  ~PlotLock() { p_.plotlock.unlock(owner_); }
  // A copy would unlock the same lock a second time when it was destroyed.
  PlotLock(const PlotLock&) = delete;
  PlotLock& operator=(const PlotLock&) = delete;

 private:
  PDEData& p_;
  // Only the pointer is kept, and the destructor unlocks with it, so the text must outlive the
  // lock. The passes here hand in string literals.
  const char* owner_;
};

void progress_start(PDEData& p, const char* caption, int32_t total) {
  if (have_window_services()) window_services().progress_start(p.job_item(), caption, total);
}

void progress_step(PDEData& p) {
  if (have_window_services()) window_services().progress_increment(p.job_item(), 1);
}

// In a time-dependent problem both flags become 1 at once, so later passes find their flag set and
// do not call here again. Otherwise exactly one flag is 1, and a monitor pass after a plot pass
// switches the panes back. The flags change even without window services.
void show_group(PDEData& p, bool plots) {
  const bool panel = have_window_services();
  if (p.time_dependent) {
    if (panel) window_services().display_panes(p, nullptr, 0);
    p.monitors_shown = p.plots_shown = 1;
    return;
  }
  const NVector& panes = plots ? p.plot_panes : p.monitor_panes;
  // NVector counts from 1, so the first pane number is at data + 1. An empty list is passed as
  // null with size 0.
  if (panel) window_services().display_panes(p, panes.size() > 0 ? panes.data + 1 : nullptr, panes.size());
  p.monitors_shown = plots ? 0 : 1;
  p.plots_shown = plots ? 1 : 0;
}

// One group of the graphics file: the header, a record per listed plot,
// the end word; flushed so a viewer can follow the run.
void write_group(PDEData& p, const NVector& list, int32_t records) {
  if (p.graphics_file == nullptr) return;
  p.put_group(records);
  for (int32_t i = 1; i <= list.size(); ++i)
    if (Plot* plot = plot_of(p, list[i])) plot->write_pgx();
  p.graphics_file->write_short(0);
  p.graphics_file->flush();
}

}  // namespace

void plot_driver::get_mesh_list(PDEData& p, const NVector& list, const char* caption, Evaluator& ev) {
  KX_TRACE_THREAD("DoPlot::get_mesh_list", p.thread_slot);
  NVector pending{"pendingdomains"};
  NVector kinds{"domainkinds"};
  NVector2 users{"domainplots"};
  pending.resize(0, list.size());
  kinds.resize(0, list.size());
  users.Resize(list.size(), list.size());
  // Each row starts empty, so push fills it from index 1. There are as many rows as listed plots,
  // which covers the case where no two plots share a domain.
  for (int32_t i = 1; i <= users.size(); ++i) users[i].len = 0;
  signal_guard("DoPlot::get_mesh_list", [&] {
    for (int32_t i = 1; i <= list.size(); ++i) {
      Plot* plot = plot_of(p, list[i]);
      if (plot == nullptr || plot->plotbase == nullptr) continue;
      PlotBase& d = *plot->plotbase;
      int kind = 0;
      if (plot->kind == 1 || plot->kind == 2) {
        // A domain that is already valid, or that has a grid of its own, needs no build and stays
        // off the pending list.
        if (d.pvalid || d.arraygrid) continue;
        kind = 1;
      } else if (plot->kind == 3 || plot->kind == 6 || plot->kind == 7 || plot->kind == 8) {
        if (d.pvalid || d.matrixgrid) continue;
        kind = 2;
      } else {
        continue;
      }
      // pending, kinds and users run in parallel, and find gives 0 for a domain not seen yet. Say
      // plots 4, 7 and 9 all need a build, with 4 and 9 on domain 2 and 7 on domain 5: pending
      // becomes {2, 5}, users[1] {4, 9} and users[2] {7}. The first plot to name a domain fixes
      // its kind.
      int32_t at = pending.find(static_cast<uint16_t>(d.pbasenum));
      if (at == 0) {
        pending.push(static_cast<uint16_t>(d.pbasenum));
        kinds.push(static_cast<uint16_t>(kind));
        at = pending.size();
      }
      users[at].push(static_cast<uint16_t>(list[i]));
    }
    const int32_t n = pending.size();
    progress_start(p, caption, n + list.size());
    // The progress total is set before this return, so the caption changes even when nothing is
    // built in advance. The return leaves only the lambda.
    if (!p.preplot || p.mesh == nullptr) return;
    for (int32_t k = 1; k <= n; ++k) {
      PlotBase* d = p.plot_bases.base(pending[k]);
      if (d == nullptr) continue;
      // The domain is built once for all its users, linked to the first of them in list order.
      d->plotlink = users[k].size() >= 1 ? plot_of(p, users[k][1]) : nullptr;
      d->thread_slot = ev.thread;
      if (kinds[k] == 2)
        d->validate_plotmesh(*p.mesh, ev);
      else
        d->validate_1d_plotmesh(*p.mesh, ev);
    }
  });
}

int64_t plot_driver::show_monitors(PDEData& p, const NVector& list, int64_t throttle) {
  KX_TRACE_THREAD("DoPlot::show_monitors", p.thread_slot);
  if (list.size() == 0) return 0;
  const uint32_t since = GlobalData::elapsed_ms(p.last_monitor_ms);
  // The test comes before the lock and the evaluators, so a throttled call costs almost nothing.
  // With throttle 500 and a pass that ended 200 ms ago, 500 > 200 returns 0; at exactly 500 ms the
  // pass runs.
  if (static_cast<uint64_t>(throttle) > since && !p.busymon) return 0;
  PlotLock hold(p, "show_monitors", list.size());
  const uint32_t start = GlobalData::elapsed_ms(0);
  // Declared after the lock, so the evaluators are given back before the lock is released.
  PassEvaluators ev(p);
  if (!p.monitors_shown) show_group(p, false);
  get_mesh_list(p, list, "Monitors", *ev.first);
  for (int32_t i = 1; i <= list.size(); ++i) {
    Plot* plot = plot_of(p, list[i]);
    if (plot == nullptr) continue;
    plot->do_plot(p.hardmonitor != 0, ev.first.get(), ev.second.get());
    progress_step(p);
  }
  // Taken before the group is written, and start was read after the lock was won, so the result
  // covers neither the wait nor the file output.
  const uint32_t duration = GlobalData::elapsed_ms(start);
  // The throttle interval counts from the end of a pass, so a slow pass does not use up its own
  // pause.
  p.last_monitor_ms = GlobalData::elapsed_ms(0);
  if (p.hardmonitor) write_group(p, list, list.size());
  return duration;
}

void plot_driver::show_plots(PDEData& p, const NVector& list) {
  show_plots(p, list, nullptr);
}

void plot_driver::show_plots(PDEData& p, const NVector& list, const char* pause_title) {
  KX_TRACE_THREAD("DoPlot::show_plots", p.thread_slot);
  // Read before the lock is requested, so the reported time includes any wait for it, and also the
  // pause question below.
  const uint32_t start = GlobalData::elapsed_ms(0);
  PassEvaluators ev(p);
  PlotLock hold(p, "show_plots", list.size());
  if (!p.plots_shown) show_group(p, true);
  get_mesh_list(p, list, "Plots", *ev.first);
  int32_t drawn = 0;
  for (int32_t i = 1; i <= list.size(); ++i) {
    Plot* plot = plot_of(p, list[i]);
    if (plot == nullptr) continue;
    const int32_t k = plot->kind;
    // Kinds 1 to 12 and 20 to 22 are drawn and counted. Kinds 13 to 18 are exports and are
    // reported at the plot's place in the script; anything else, such as 19, is an execution
    // error.
    if ((k >= 1 && k <= 12) || (k >= 20 && k <= 22)) {
      plot->do_plot(true, ev.first.get(), ev.second.get());
      ++drawn;
      progress_step(p);
    } else if (k >= 13 && k <= 18) {
      Parse_Error(plot->location, "Export in plotlist", nullptr, nullptr);
    } else {
      Exec_Error("Plot type not handled in Show_Plots!");
    }
  }
  // The record count is the number of plots drawn, and a pass that drew none leaves no group in
  // the file.
  if (drawn > 0) write_group(p, list, drawn);
  if (p.pauseplots && have_window_services())
    window_services().askok(p.job_item(),
                            pause_title ? pause_title : global_data().product_name.c_str(), "Pause",
                            1);
  if (ms_timing()) {
    char line[64];
    std::snprintf(line, sizeof line, "Timing: SHOW_PLOTS TIME=%d MS\n",
                  static_cast<int>(GlobalData::elapsed_ms(start)));
    ThreadContext* tc = current_thread_context(p.thread_slot);
    if (tc && tc->debug_file) std::fputs(line, tc->debug_file);
  }
}

void plot_driver::do_exports(PDEData& p, const NVector& list) {
  KX_TRACE_THREAD("DoPlot::do_exports", p.thread_slot);
  if (list.size() == 0) return;
  PassEvaluators ev(p);
  // Without modes each export is drawn once. With modes, the outer loop runs over modes and each
  // export is drawn only in the pass of its own mode.
  if (p.modes <= 0) {
    for (int32_t i = 1; i <= list.size(); ++i)
      if (Plot* plot = plot_of(p, list[i])) plot->do_plot(true, ev.first.get(), ev.second.get());
    return;
  }
  const int32_t saved_mode = p.current_mode;
  for (int32_t m = 1; m <= p.modes; ++m) {
    p.current_mode = m;
    // Done after current_mode changes and before any export of this mode, so that fits computed
    // for the previous mode are not reused.
    if (p.formulas && p.formulas->fits) Fit::invalidate_fits(*p.formulas->fits, nullptr, 3);
    for (int32_t i = 1; i <= list.size(); ++i) {
      Plot* plot = plot_of(p, list[i]);
      if (plot == nullptr || plot->mode != m) continue;
      Plot* source = plot->source;
      // The copies of one export continue one count and one open file.
      auto* copy = dynamic_cast<DataExport*>(plot);
      // dynamic_cast gives null for a null source or for a plot that is not a DataExport, so the
      // file swaps run only when both ends are data exports.
      auto* original = dynamic_cast<DataExport*>(source);
      if (source != nullptr) {
        plot->framecount = source->framecount;
        plot->exportname.assign(source->exportname);
        // Swapping lends the source's file to the copy for the drawing, and the second swap
        // returns it, including a file opened meanwhile. If do_plot raises framecount from 4 to 5,
        // the source gets 5 back and the next mode's copy starts from 5.
        if (copy && original) std::swap(copy->cdf, original->cdf);
      }
      plot->do_plot(true, ev.first.get(), ev.second.get());
      if (source != nullptr) {
        source->framecount = plot->framecount;
        if (copy && original) std::swap(copy->cdf, original->cdf);
      }
    }
  }
  p.current_mode = saved_mode;
}

// The range is inclusive and counts from 1; first greater than last does nothing. Each call has
// its own evaluator on its slot but takes no lock while writing to the domains, so calls running
// at once need ranges that share no domain.
void plot_driver::plotbasethread(PDEData& p, const NVector& domains, const NVector& kinds,
                                 const NVector2& users, int32_t first, int32_t last, int slot) {
  KX_TRACE_THREAD("DoPlot::plotbasethread", slot);
  ScopedEvaluator ev(p.mesh, p.solutions[0], slot, p.time0);
  for (int32_t k = first; k <= last; ++k) {
    PlotBase* d = p.plot_bases.base(domains[k]);
    if (d == nullptr) continue;
    d->thread_slot = static_cast<int16_t>(slot);
    d->plotlink = users[k].size() >= 1 ? plot_of(p, users[k][1]) : nullptr;
    if (kinds[k] == 2)
      d->validate_plotmesh(*p.mesh, *ev);
    else
      d->validate_1d_plotmesh(*p.mesh, *ev);
  }
}

void install_plot_driver() {
  // Starts from the current table, so entries not set below keep their values when the whole table
  // is installed again.
  RunDrivers d = run_drivers();
  // show_plots is overloaded; the type of the table's entry selects which form is stored.
  d.show_plots = plot_driver::show_plots;
  d.show_monitors = plot_driver::show_monitors;
  d.do_exports = plot_driver::do_exports;
  d.history_point = plot_driver::history_point;
  d.show_eig_plots = plot_driver::show_eig_plots;
  d.show_eig_monitors = plot_driver::show_eig_monitors;
  install_run_drivers(d);
  install_status_view();
}
