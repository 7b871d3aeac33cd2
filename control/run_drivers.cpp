/*
 * Keeps one program-wide table of function pointers and forwards the run stages' calls through it.
 * Calls that must do work pass their pointer through entry(), which throws when it is null, while
 * the status calls skip a null pointer silently. Most calls that take a plot, monitor, history or
 * export list return on an empty one before the pointer is looked at. The table has no lock, so it
 * must be complete before stages read it.
 */
#include "control/run_drivers.h"

#include <cstdio>

#include "base/rt_exception.h"
#include "containers/ivector.h"

namespace {

RunDrivers g_drivers;

[[noreturn]] void not_available(const char* name) {
  char text[160];
  std::snprintf(text, sizeof text, "Run stage %s is not available in this build", name);
  throw RTException(text, RTException::stop_exec);
}

// Returns the pointer unchanged, so the check and the call fit in one expression and each entry
// keeps its own signature. A null pointer never gets past not_available(), which does not return.
template <class Fn>
Fn entry(Fn fn, const char* name) {
  if (!fn) not_available(name);
  return fn;
}

}  // namespace

const RunDrivers& run_drivers() {
  return g_drivers;
}
// Replaces the whole table, so an entry left null in the argument also removes one registered
// earlier.
void install_run_drivers(const RunDrivers& drivers) {
  g_drivers = drivers;
}
void reset_run_drivers() {
  g_drivers = RunDrivers();
}

namespace run_calls {

int32_t ss_shell(PDEData& problem, const NVector& sets, bool show_plots) {
  return entry(g_drivers.ss_shell, "CGSolve::ss_shell")(problem, sets, show_plots);
}
int32_t real_eigen(PDEData& problem) {
  return entry(g_drivers.real_eigen, "Eigensol::real_eigen")(problem);
}
int32_t complex_eigen(PDEData& problem) {
  return entry(g_drivers.complex_eigen, "Eigensol::complex_eigen")(problem);
}
int32_t evolve(PDEData& problem) {
  return entry(g_drivers.evolve, "TimeSolve::evolve")(problem);
}

void ss_status(PDEData& problem) {
  if (g_drivers.ss_status) g_drivers.ss_status(problem);
}
void eig_status(PDEData& problem) {
  if (g_drivers.eig_status) g_drivers.eig_status(problem);
}
void tr_status(PDEData& problem) {
  if (g_drivers.tr_status) g_drivers.tr_status(problem);
}

void show_plots(PDEData& problem, const NVector& list) {
  if (list.size() == 0) return;
  entry(g_drivers.show_plots, "DoPlot::show_plots")(problem, list);
}
int64_t show_monitors(PDEData& problem, const NVector& list, int64_t interval) {
  if (list.size() == 0) return interval;
  return entry(g_drivers.show_monitors, "DoPlot::show_monitors")(problem, list, interval);
}
void show_eig_plots(PDEData& problem, const NVector&) {
  // The eigenvalue page is drawn (and a SUMMARY page exported) even when
  // the PLOTS list is empty: a modes problem's summary has no list entry.
  entry(g_drivers.show_eig_plots, "DoPlot::show_eig_plots")(problem);
}
void show_eig_monitors(PDEData& problem, const NVector& list) {
  if (list.size() == 0) return;
  entry(g_drivers.show_eig_monitors, "DoPlot::show_eig_monitors")(problem);
}
void do_exports(PDEData& problem, const NVector& list) {
  if (list.size() == 0) return;
  entry(g_drivers.do_exports, "DoPlot::do_exports")(problem, list);
}
// The list only decides whether the call is made; the entry receives just the kind and the
// abscissa.
void history_point(PDEData& problem, const NVector& list, char kind, double x) {
  if (list.size() == 0) return;
  entry(g_drivers.history_point, "DoPlot::history_point")(problem, kind, x);
}
void redraw_status_mesh(PDEData& problem) {
  if (g_drivers.redraw_status_mesh) g_drivers.redraw_status_mesh(problem);
}
void status_mesh(PDEData& problem, CoreMesh& mesh, int kind, const char* caption, int32_t region,
                 int32_t layer, int colour_count, int fixed_colour, bool draw_flag) {
  if (g_drivers.status_mesh)
    g_drivers.status_mesh(problem, mesh, kind, caption, region, layer, colour_count, fixed_colour, draw_flag);
}

}  // namespace run_calls
