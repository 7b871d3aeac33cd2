// The drawing of contour plots (kind 6) and elevation plots (kind 1),
// reached through dispatch_plot.
#pragma once

class ContourPlot;
class ElevationPlot;
class Evaluator;

void draw_contour_plot(ContourPlot& plot, bool count, Evaluator* evaluator, Evaluator* evaluator2);
void draw_elevation_plot(ElevationPlot& plot, bool count, Evaluator* evaluator, Evaluator* evaluator2);
