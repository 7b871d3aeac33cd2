// Surface plots: a 2-D field drawn as a height surface, painted in page
// graphics (kind 7, rotatable in its pane) or sent as OpenGL vertex and
// triangle arrays (kind 22). Target kx_plots_mesh; reached through the
// plot-kind dispatcher.
#pragma once

class BString;
class DVector;
class Evaluator;
class Plot;
class ViewPoint;

// SurfacePlot::do_plot and GLSurfacePlot::do_plot.
void draw_surface_plot(Plot& plot, bool count, Evaluator* evaluator, Evaluator* evaluator2);

// The painted surface of curve 1 with the given levels (n below 1) or n
// levels over the plot's range; the levels end up in scratch.
void surface_plot(Plot& plot, DVector& levels, int n);

// The plot-mesh triangles of values projected with the plot's view and
// painted far to near; logarithmic values are drawn no lower than floor.
void show_surface(Plot& plot, const DVector& values, const DVector& levels, double floor);

// The OpenGL surface of curve 1: one vertex per plot-mesh node, one
// triangle per live cell (nothing but the box with meshview).
void glsurface_plot(Plot& plot, DVector& levels, int n);

// "viewpoint( x, y, elevation)": the eye's x and y and its elevation in
// degrees, as a VIEWPOINT qualifier states them.
void view_string(BString& out, const ViewPoint& view);

// Redraws a painted surface after its pane was rotated, from what the plot
// kept. Main thread; a failure is logged and shown, never raised.
void redo_plot(Plot& plot);
