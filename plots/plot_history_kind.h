// The do_plot of HISTORY plots (kind 10), reached through the plot-kind
// dispatcher; the drawing itself is Plot::time_plot (plot_history_kind.cpp).
#pragma once

class Evaluator;
class Plot;

// Kind 10: set-up, Plot::time_plot over the working range, labels,
// publication, picture exports of a counted drawing, the interrupt test.
void history_do_plot(Plot& plot, bool count, Evaluator* evaluator, Evaluator* evaluator2);
