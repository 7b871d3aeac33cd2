// The batch builds of the plot driver's passes. They draw the same plots
// and write the same graphics-file groups as the interactive program; the
// panes, progress and status pad they would feed do not exist here (the
// console window services ignore them). What differs beyond that: the
// pause of PAUSEPLOTS after a PLOTS group is asked on the console with an
// empty title.
#pragma once

// Replaces the plot passes of the run drivers' table with their batch
// forms; after install_plot_driver, on the main thread before any job runs.
void install_batch_plot_driver();
