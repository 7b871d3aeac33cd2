// The plot frame's services over the problem (target kx_plots_mesh): the
// status line of plot pages and the registration of the plot set-up that
// data exports run through data_export_hooks().
#pragma once

#include "control/pde_data_fwd.h"

class BString;

// "<script>:  Cycle=.. Time=.. dt=.." (or "Grid#..") "  P<order>  Nodes=..
// Cells=.. RMS Err=.." into out. Reads the problem only.
void status_line(const PDEData& pde, BString& out);

// Lets DataExport::do_plot run Plot::plot_setup. Call once at start-up
// (register_plot_mesh_parts does).
void register_plot_setup();
