// Grid plots: the cells of a 2-D plot mesh as a framed drawing, painted by
// region or material, with edges and optional node and cell numbers.
#include "plots/plot_kinds_other.h"

#include <algorithm>
#include <cstdio>

#include "base/trace.h"
#include "control/owned_part.h"
#include "control/pde_data.h"
#include "drawing/drawing.h"
#include "drawing/palette.h"
#include "drawing/plot_style.h"
#include "drawing/view_point.h"
#include "equations/evaluator.h"
#include "mesh/model/comp_mesh.h"
#include "plots/plot.h"
#include "plots/plot_base.h"
#include "plots/plot_faces.h"
#include "plots/plot_kinds.h"
#include "plots/plot_mesh.h"
#include "plots/plot_support.h"

namespace {

// The local nodes around a cell of order p (1 to 3), closed.
const int kOutline[3][10] = {{2, 3, 1, 2}, {2, 4, 3, 5, 1, 6, 2}, {2, 4, 7, 3, 5, 8, 1, 6, 9, 2}};

// The result starts at 1, so it can serve as a level count even when no cell is live or the values
// are all 0. Live cells holding 2, 5 and 3 give 5. Cells past the end of v are skipped, so a list
// shorter than the mesh is accepted.
int32_t largest(const LVector& v, const PlotMesh& m) {
  int32_t n = 1;
  for (int32_t c = 1; c <= m.ncells && c <= v.size(); ++c)
    if (m.cell_live(c)) n = std::max(n, v[c]);
  return n;
}

}  // namespace

// Draws in two passes over the live cells, fills first and edges second, then adds the numbers on
// top. positions[1] and positions[2] hold the horizontal and vertical place of each plot node,
// indexed by the node numbers that nodix returns. Elements 1 and 3 of xrange and yrange are the
// low and high limits of the two axes.
void Plot::mesh_plot(const DRect2& box, const DVector2& positions, const double* xrange,
                     const double* yrange) {
  KX_TRACE("Plot::mesh_plot");
  PlotBase& d = *plotbase;
  PlotMesh& m = *d.pmesh;
  FDrawing& page = *drawing;
  page.set_style(style);
  DRect2 frame = box;
  if (!d.zoomed && !d.framed) frame = DRect2{xrange[1], yrange[1], xrange[3], yrange[3]};
  d.keepbox = frame;

  page.select_list(2);
  static const DVector kNoLevels;
  // Column 0: the titles head the legend (a later column would drop them).
  page.color_legend(kNoLevels, false, false, false, &names, 0, 0, 0);

  page.select_list(1);
  page.frame(frame, logaxes, !d.zoomed, d.axlabel.c_str(), d.aylabel.c_str());
  page.clip_frame(frame);

  const DVector& px = positions[1];
  const DVector& py = positions[2];
  // The order picks a row of kOutline, so it is held to the three rows that exist.
  const int p = std::clamp(m.order, 1, 3);
  // Three sides of p steps each, plus the first node repeated to close the loop: order 2 gives 7
  // points, the nodes 2, 4, 3, 5, 1, 6, 2.
  const int npoints = 3 * p + 1;
  DPoint2Vector outline;
  // Both passes refill the one shared outline, so it describes cell c only until the next call.
  auto build_outline = [&](int32_t c) {
    outline.resize(npoints, npoints);
    for (int i = 1; i <= npoints; ++i) {
      const int32_t n = m.nodix(c, kOutline[p - 1][i - 1]);
      outline[i] = DPoint2{px[n], py[n]};
    }
  };
  const int32_t nregions = largest(m.cellreg, m), nmaterials = largest(m.cellmat, m);

  // Every fill is finished before the first edge is drawn; filling and outlining cell by cell
  // would let a later fill cover part of a neighbour's line.
  if (painted) {
    for (int32_t c = 1; c <= m.ncells; ++c) {
      if (!m.cell_live(c)) continue;
      build_outline(c);
      const int colour = d.byregion ? PlotStyle::level_color(style, m.cellreg[c], nregions)
                                    : PlotStyle::level_color(style, m.cellmat[c], nmaterials);
      page.set_colors(colour, colour);
      page.polygon_fill(outline);
    }
  }

  CoreMesh* cmesh = d.refmesh;
  // Without a reference mesh ncomp is 0, so no cell is tallied and the cell label loop never
  // reaches cmesh.
  const int32_t ncomp = cmesh ? cmesh->ncells : 0;
  LVector counts;
  DPoint2Vector sums;
  if (labelcells) {
    counts.resize(ncomp, ncomp);
    sums.resize(ncomp, ncomp);
    for (int32_t c = 1; c <= ncomp; ++c) {
      counts[c] = 0;
      sums[c] = DPoint2{0, 0};
    }
  }
  const int black = program_palette().pen(Palette::kBlack);
  page.set_pen_color(black);
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (!m.cell_live(c)) continue;
    // A plot cell with no entry in refcell gets 0, which keeps it out of the label sums.
    const int32_t ref = c <= m.refcell.size() ? m.refcell[c] : 0;
    if (labelcells && ref >= 1 && ref <= ncomp) {
      // The tally is of corners, not cells, because three corner positions are summed per plot
      // cell. A computational cell shown as four plot cells ends with 12, and the quotient taken
      // later is the mean corner position, which places its number.
      counts[ref] += 3;
      for (int k = 1; k <= 3; ++k) {
        const int32_t n = m.nodix(c, k);
        sums[ref].x += m.pos[n].x;
        sums[ref].y += m.pos[n].y;
      }
    }
    build_outline(c);
    // Sides are judged one at a time when some may have to be left out; otherwise the closed
    // outline is drawn in one call.
    if (nolines || p == 1) {
      for (int j = 1; j <= 3; ++j) {
        const int32_t e = m.nabor(c, j);
        bool edge;
        if (e <= 0) {
          edge = true;
        } else if (nolines) {
          // Only borders remain: a change of material always counts, a change of region only when
          // painting by region. Regions 1 and 2 sharing material 1 therefore show no line between
          // them when painted by material.
          edge = (d.byregion && m.cellreg[e] != m.cellreg[c]) || m.cellmat[e] != m.cellmat[c];
        } else {
          // Lines inside one computational cell are suppressed. Neighbours that both refer to cell
          // 3 get no line between them, while 3 beside 4 does.
          edge = e > m.refcell.size() || m.refcell[e] != ref;
        }
        // Side j starts at point (j - 1) * p + 1 and shares its end points with the adjacent
        // sides. For p = 2 and j = 2 that is points 3 to 5, the local nodes 3, 5 and 1.
        if (edge) page.polyline_range(outline, (j - 1) * p + 1, p + 1);
      }
    } else {
      page.polyline(outline);
    }
  }

  if (labelnodes && cmesh && cmesh->ndim == 2) {
    page.set_text_color(black, 0);
    page.set_text_align(0.5, 0.5);
    char text[24];
    for (int32_t n = 1; n <= cmesh->nnodes; ++n) {
      std::snprintf(text, sizeof text, "%d", static_cast<int>(n));
      page.text_xy(text, cmesh->pos[n].x, cmesh->pos[n].y);
    }
  }
  if (labelcells) {
    page.set_text_color(black, 0);
    page.set_text_align(0.5, 0.5);
    char text[24];
    for (int32_t c = 1; c <= ncomp; ++c) {
      // A cell that no plot cell referred to has a zero tally and must be skipped before the
      // division.
      if (counts[c] == 0 || !cmesh->cell_live(c)) continue;
      std::snprintf(text, sizeof text, "%d", static_cast<int>(c));
      page.text_xy(text, sums[c].x / counts[c], sums[c].y / counts[c]);
    }
  }
  page.unclip();
}

// Runs the setup, then draws by kind, 2 to 5. Labels and legend go in before swap_redraw, and
// check_bmp follows it only when count is set. The plot must be a MeshPlot, since it is cast
// before its kind is looked at.
void mesh_do_plot(Plot& plot, bool count, Evaluator* evaluator, Evaluator* evaluator2) {
  KX_TRACE("Plot::do_plot(MeshPlot)");
  plot.plot_setup(count, evaluator, evaluator2);
  PlotBase& d = *plot.plotbase;
  PDEData* pde = plot.problem ? *plot.problem : nullptr;
  CompMesh* mesh = pde ? pde->mesh : nullptr;
  auto& mplot = static_cast<MeshPlot&>(plot);
  if (plot.kind == 2) {
    // The path's nodes as marks along the elevation of one expression.
    if (mesh && evaluator && d.validate_1d_plotmesh(*mesh, *evaluator)) {
      mplot.values.Resize(1, 1);
      static const TreeVector kNone;
      const TreeVector& list = plot.exprlists.size() >= 1 ? plot.exprlists[1] : kNone;
      d.build_meshplot1(*mesh, mplot.values[1], plot.workrange, list, *evaluator);
      plot.elevation(plot.workrange, mplot.values);
      plot.plot_labels(true, evaluator);
      plot.drawing->swap_redraw();
      if (count) plot.check_bmp();
    }
  } else if (plot.kind == 3) {
    if (mesh && evaluator && d.validate_plotmesh(*mesh, *evaluator)) {
      // The node positions are the two grid expressions at every plot node.
      mplot.values.Resize(2, 2);
      // One range record per grid expression. Only elements 1 and 3 are written back, the two that
      // mesh_plot reads as the limits of the horizontal and vertical axes.
      double* records[2] = {plot.workrange, plot.workarea};
      static const TreeVector kNone;
      for (int k = 1; k <= 2; ++k) {
        double* r = records[k - 1];
        DRect2 data{r[0], r[1], r[2], r[3]};
        const TreeVector& list = plot.exprlists.size() >= k ? plot.exprlists[k] : kNone;
        d.build_contour_data(mplot.values[k], data, list, *evaluator, false, false);
        r[1] = data.y0;
        r[3] = data.y1;
      }
      // The values and ranges above are built for an export as well; only the drawing is left out.
      if (!plot.exportonly) {
        plot.plotframe[0] = d.zoombox.x0;
        plot.plotframe[1] = d.zoombox.y0;
        plot.plotframe[2] = d.zoombox.x1;
        plot.plotframe[3] = d.zoombox.y1;
        const DRect2 frame{d.zoombox.x0, d.zoombox.y0, d.zoombox.x1, d.zoombox.y1};
        plot.mesh_plot(frame, mplot.values, plot.workrange, plot.workarea);
        plot.plot_labels(true, evaluator);
        plot.drawing->swap_redraw();
        if (count) plot.check_bmp();
      }
    } else if (!plot.exportonly) {
      plot.empty_plot(*plot.drawing);
    }
  } else if (plot.kind == 4) {
    // The computational mesh as the status view shows it, under the
    // problem's status viewpoint (made on first use, as that view makes it).
    if (pde && !pde->status_view) pde->status_view = create_owned_part<ViewPoint>(pde->handle);
    // pde needs no test here, because mesh can be non-null only when pde is.
    if (mesh && mesh->ncells > 0 && pde->evaluator && pde->status_view) {
      show_3d_mesh(*mesh, *plot.drawing, *pde->status_view, *pde->evaluator, pde->paintgrid != 0, true,
                   true, 0, 0, 0, 0, false);
      // The page carries its titles, header and footer as every grid plot
      // does, and the pictures the plot asks for.
      plot.plot_labels(true, evaluator);
      plot.drawing->select_list(2);
      static const DVector kNoLevels;
      plot.drawing->color_legend(kNoLevels, false, false, false, &plot.names, 0, 0, 0);
      plot.drawing->setrotatable(1);
      plot.drawing->swap_redraw();
      if (count) plot.check_bmp();
    } else {
      plot.empty_plot(*plot.drawing);
    }
  } else if (plot.kind == 5) {
    if (mesh) plot_support::refuse_in_1d(plot, *mesh);
    static const BString kNoName;
    // Returns a reference, so a missing name has to come from a static string that outlives the
    // call.
    auto name = [&](int k) -> const BString& {
      return pde && pde->coordinate_names.length() >= k ? pde->coordinate_names[k] : kNoName;
    };
    // mesh_grid_3d does the drawing inside the condition, and runs only once mesh and evaluator
    // are known to exist; a false result leads to the empty plot.
    if (!mesh || !evaluator ||
        !mesh_grid_3d(*mesh, *plot.drawing, plot, d, name(1), name(2), name(3), *evaluator)) {
      plot.empty_plot(*plot.drawing);
    } else {
      plot.plot_labels(true, evaluator);
      grid_3d_legend(plot);
      plot.drawing->setrotatable(1);
      plot.drawing->swap_redraw();
      if (count) plot.check_bmp();
    }
  }
  if (pde) pde->test_interrupt(plot.threadindex);
}
