#include "plots/plot_kinds_dispatch.h"

#include "base/rt_exception.h"
#include "plots/plot.h"
#include "plots/plot_gl_views.h"
#include "plots/plot_kinds.h"
#include "plots/plot_surface.h"
#include "plots/plot_kinds_2d.h"
#include "plots/plot_history_kind.h"
#include "plots/plot_kinds_other.h"

#include <cstdio>

namespace {

[[noreturn]] void not_built(const Plot& plot) {
  char text[96];
  std::snprintf(text, sizeof text, "Plot kind %d: plotting is not available in this build",
                static_cast<int>(plot.kind));
  UNCLE(text);
}

}  // namespace

void dispatch_plot(Plot& plot, bool count, Evaluator* evaluator, Evaluator* evaluator2) {
  // One group of cases per family of kinds, kept apart so each family's
  // lines can be added without touching the others.
  switch (plot.kind) {
    // -- contours, elevations, curves and histories --
    case 1: draw_elevation_plot(static_cast<ElevationPlot&>(plot), count, evaluator, evaluator2); break;
    case 6: draw_contour_plot(static_cast<ContourPlot&>(plot), count, evaluator, evaluator2); break;
    case 10: history_do_plot(plot, count, evaluator, evaluator2); break;

    // -- summaries, vectors, meshes and grids --
    case 2: case 3: case 4: case 5: mesh_do_plot(plot, count, evaluator, evaluator2); break;
    case 8: vector_do_plot(plot, count, evaluator, evaluator2); break;
    case 11: case 12: summary_do_plot(plot, count, evaluator, evaluator2); break;

    // -- surfaces and OpenGL views --
    case 7: draw_surface_plot(plot, count, evaluator, evaluator2); break;
    case 22: draw_surface_plot(plot, count, evaluator, evaluator2); break;
    case 20: draw_glmesh_plot(plot, count, evaluator, evaluator2); break;
    case 21: draw_glcontour_plot(plot, count, evaluator, evaluator2); break;

    default:
      not_built(plot);
  }
}

void register_plot_kinds() { plot_hooks().do_plot = dispatch_plot; }
