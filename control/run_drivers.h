// The solution drivers and the plot driver, as the run stages of problem
// control reach them. Both live above problem control (solvers, plots) and
// register their entries at start-up, on the main thread before any job
// runs; the stages call through this table.
//
// A solution driver that is not registered raises "Run stage <name> is not
// available in this build" (category 1). A plot-driver entry that is not
// registered is the same error as soon as it has something to do (a
// non-empty plot, monitor, history or export list); with nothing to do it
// is never called. The status writers only fill window rows, and the status
// view only shows the mesh: unregistered, nothing is written or drawn.
#pragma once

#include <cstdint>

class CoreMesh;
class NVector;
class PDEData;

struct RunDrivers {
  // ---- solution drivers (subsystem 12); each returns the next job state ----
  // CGSolve::ss_shell(set list, show-plots flag).
  int32_t (*ss_shell)(PDEData& problem, const NVector& sets, bool show_plots) = nullptr;
  // Eigensol::real_eigen, Eigensol::complex_eigen.
  int32_t (*real_eigen)(PDEData& problem) = nullptr;
  int32_t (*complex_eigen)(PDEData& problem) = nullptr;
  // TimeSolve::evolve.
  int32_t (*evolve)(PDEData& problem) = nullptr;
  // The status panels: CGSolve::ss_status, Eigensol::eig_status,
  // TimeSolve::tr_status.
  void (*ss_status)(PDEData& problem) = nullptr;
  void (*eig_status)(PDEData& problem) = nullptr;
  void (*tr_status)(PDEData& problem) = nullptr;

  // ---- the plot driver (subsystem 13) ----
  // DoPlot::show_plots on a list of plot numbers.
  void (*show_plots)(PDEData& problem, const NVector& list) = nullptr;
  // DoPlot::show_monitors on a list with the throttle interval in ms;
  // returns the new interval.
  int64_t (*show_monitors)(PDEData& problem, const NVector& list, int64_t interval) = nullptr;
  // DoPlot::show_eig_plots, DoPlot::show_eig_monitors.
  void (*show_eig_plots)(PDEData& problem) = nullptr;
  void (*show_eig_monitors)(PDEData& problem) = nullptr;
  // DoPlot::do_exports on a list of export numbers.
  void (*do_exports)(PDEData& problem, const NVector& list) = nullptr;
  // DoPlot::history_point: a point of kind ('S' stage) at abscissa x.
  void (*history_point)(PDEData& problem, char kind, double x) = nullptr;
  // DoPlot::redraw_status_mesh.
  void (*redraw_status_mesh)(PDEData& problem) = nullptr;
  // DoPlot::status_mesh (mesh, kind, caption, region, layer, colour count,
  // fixed colour, draw flag): the mesh in the status view.
  void (*status_mesh)(PDEData& problem, CoreMesh& mesh, int kind, const char* caption, int32_t region,
                      int32_t layer, int colour_count, int fixed_colour, bool draw_flag) = nullptr;
};

// The program's table (read by every job thread).
const RunDrivers& run_drivers();
// Installs a new table (start from run_drivers() to keep other entries).
// Main thread, while no job runs a stage.
void install_run_drivers(const RunDrivers& drivers);
void reset_run_drivers();

// The calls of the run stages and drivers: each checks its entry as the
// table says. Job thread.
namespace run_calls {
int32_t ss_shell(PDEData& problem, const NVector& sets, bool show_plots);
int32_t real_eigen(PDEData& problem);
int32_t complex_eigen(PDEData& problem);
int32_t evolve(PDEData& problem);
void ss_status(PDEData& problem);
void eig_status(PDEData& problem);
void tr_status(PDEData& problem);
void show_plots(PDEData& problem, const NVector& list);
// With an empty list the interval comes back unchanged.
int64_t show_monitors(PDEData& problem, const NVector& list, int64_t interval);
// The eigenmode plots and monitors of the list (PLOTS, MONITORS).
void show_eig_plots(PDEData& problem, const NVector& list);
void show_eig_monitors(PDEData& problem, const NVector& list);
void do_exports(PDEData& problem, const NVector& list);
// A point of the history plots of the list (the stage histories).
void history_point(PDEData& problem, const NVector& list, char kind, double x);
void redraw_status_mesh(PDEData& problem);
void status_mesh(PDEData& problem, CoreMesh& mesh, int kind, const char* caption, int32_t region,
                 int32_t layer, int colour_count, int fixed_colour, bool draw_flag);
}  // namespace run_calls
