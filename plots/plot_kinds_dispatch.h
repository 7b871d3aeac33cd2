// The one entry to the drawing of the picture kinds: HookedPlot::do_plot
// reaches dispatch_plot through plot_hooks().do_plot.
#pragma once

class Evaluator;
class Plot;

// Draws (or, with count, only counts) the plot by its kind. A kind this
// build does not draw is an internal error naming the kind.
void dispatch_plot(Plot& plot, bool count, Evaluator* evaluator, Evaluator* evaluator2);

// Installs dispatch_plot as plot_hooks().do_plot. Call once at start-up
// (register_plot_mesh_parts does).
void register_plot_kinds();
