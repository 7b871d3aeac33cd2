// The do_plot of the summary, vector and mesh (grid) kinds, reached through
// the plot-kind dispatcher.
#pragma once

class Evaluator;
class Plot;

// Kinds 11 and 12.
void summary_do_plot(Plot& plot, bool count, Evaluator* evaluator, Evaluator* evaluator2);
// Kind 8.
void vector_do_plot(Plot& plot, bool count, Evaluator* evaluator, Evaluator* evaluator2);
// Kinds 2 to 5.
void mesh_do_plot(Plot& plot, bool count, Evaluator* evaluator, Evaluator* evaluator2);
