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
// The legend of a 3-D grid plot: its titles and viewpoint caption, no levels.
void grid_3d_legend(Plot& plot);
// Kind 5 after a rotation: the kept face list drawn with the plot's view
// into the data list, and the legend with the new caption. Main thread.
void redo_grid_3d(Plot& plot);
