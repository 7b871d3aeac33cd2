#include "batch/batch_plots.h"

#include "control/run_drivers.h"
#include "plots/plot_driver.h"

namespace {

// The console pause after a PLOTS group carries no title.
void batch_show_plots(PDEData& problem, const NVector& list) {
  plot_driver::show_plots(problem, list, "");
}

}  // namespace

void install_batch_plot_driver() {
  RunDrivers d = run_drivers();
  d.show_plots = batch_show_plots;
  install_run_drivers(d);
}
