// The legend of a 3-D grid plot (kind 5) with its viewpoint caption, and
// the redraw of its kept face list after the pane was rotated.
#include "plots/plot_kinds_other.h"

#include "base/bstring.h"
#include "base/trace.h"
#include "drawing/drawing.h"
#include "drawing/face_list.h"
#include "drawing/view_point.h"
#include "plots/plot.h"
#include "plots/plot_kinds.h"
#include "plots/plot_surface.h"

void grid_3d_legend(Plot& plot) {
  KX_TRACE("Plot::grid_3d_legend");
  if (!plot.drawing) return;
  BString caption;
  if (plot.view) view_string(caption, *plot.view);
  // The caption stands as the last title line while the legend is drawn.
  plot.names.push(caption);
  struct Drop {
    BStringVector& names;
    ~Drop() {
      if (names.length() > 0) names.resize(names.length() - 1, names.length());
    }
  } drop{plot.names};
  plot.drawing->select_list(2);
  static const DVector kNoLevels;
  // Column 0: the titles and the caption head the legend.
  plot.drawing->color_legend(kNoLevels, false, false, false, &plot.names, 0, 0, 0);
}

void redo_grid_3d(Plot& plot) {
  KX_TRACE("Plot::redo_grid_3d");
  if (plot.kind != 5 || !plot.drawing || !plot.view) return;
  auto& grid = static_cast<MeshPlot&>(plot);
  FDrawing& d = *plot.drawing;
  d.select_list(1);
  if (grid.faces && grid.faces->nodes.size() > 0) {
    FaceList& faces = *grid.faces;
    faces.box.update();
    d.set_box3(faces.box, 0, true, true, 1.1);
    plot.view->resolve(d.box3);
    faces.draw(d, *plot.view, false);
  }
  grid_3d_legend(plot);
}
