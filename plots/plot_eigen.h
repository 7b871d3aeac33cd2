// The output of an eigenvalue problem: the eigenvalue page (pane 1, the
// first record of every plot group) and the monitor and plot passes run
// once per mode. Installed into the run drivers' table by
// install_plot_driver. Job thread; the passes hold the problem's plotlock.
#pragma once

class PDEData;

namespace plot_driver {
// Draws the eigenvalue page into the page plot (the problem's summary page)
// or the problem's own eigenvalue page; with record it is also appended to
// the graphics file as one plot record titled "Eigenvalues:".
void eig_list(PDEData& problem, bool record);
// The monitor list, mode by mode, then the monitors of no mode.
void show_eig_monitors(PDEData& problem);
// The plot list, mode by mode, then the plots of no mode, after the page.
void show_eig_plots(PDEData& problem);
}  // namespace plot_driver
