// Vector plots: arrows at the points of the domain's sample grid, coloured
// and scaled by the magnitude of the field, with a colour legend.
#include "plots/plot_kinds_other.h"

#include <algorithm>
#include <cmath>

#include "base/trace.h"
#include "control/pde_data.h"
#include "drawing/drawing.h"
#include "drawing/palette.h"
#include "drawing/plot_style.h"
#include "equations/evaluator.h"
#include "mesh/model/comp_mesh.h"
#include "plots/plot.h"
#include "plots/plot_base.h"
#include "plots/plot_kinds.h"
#include "plots/plot_mesh.h"

void Plot::vector_plot(const DRect2& box, const double* range, const DPoint2Vector& vectors,
                       DVector& levels, int count) {
  KX_TRACE("Plot::vector_plot");
  PlotBase& d = *plotbase;
  PlotMesh& m = *d.pmesh;
  FDrawing& page = *drawing;
  // Only the element and its locator are used: no solution, no time.
  ScopedEvaluator ev(&m, nullptr, threadindex, 0);
  Locator& loc = ev->element->locator;

  // The field at every sample point, from the node vectors of its cell.
  const int32_t npoints = d.vecpoints.size();
  DPoint2Vector samples;
  samples.resize(npoints, npoints);
  double lo = 1e300, hi = 1e-300;
  for (int32_t i = 1; i <= npoints; ++i) {
    m.load_element(ev->element, d.veccells[i]);
    const DPoint3& p = d.vecpoints[i];
    loc.localize(DPoint3{p.x, p.y, 0});
    samples[i] = loc.interpolate_point2(vectors.data);
    const double e = std::hypot(samples[i].x, samples[i].y);
    lo = std::min(lo, e);
    hi = std::max(hi, e);
  }
  if (fixedrange) {
    lo = range[0];
    hi = range[2];
  }
  // A span of at least a hundredth of the maximum, so that a uniform field
  // still has a legend.
  lo = std::min(lo, hi - std::max(0.01 * hi, hi - lo));
  Drawing::linear_tick_list(count, levels, false, false, lo, hi);
  const int nlevels = levels.size();
  double step = nlevels >= 2 ? levels[2] - levels[1] : nlevels == 1 ? levels[1] * 1e-5 : 0;

  page.select_list(1);
  page.frame(box, logaxes, !d.zoomed, d.axlabel.c_str(), d.aylabel.c_str());
  page.clip_frame(box);
  double base = std::min(d.vxspace, d.vyspace);
  if (!norm) base *= 2;
  const double sx = std::fabs(page.scale_x), sy = std::fabs(page.scale_y);
  const double ax = sx > 0 ? std::min(1.0, sy / sx) : 1, ay = sy > 0 ? std::min(1.0, sx / sy) : 1;
  for (int32_t i = 1; i <= npoints; ++i) {
    const DPoint3& p = d.vecpoints[i];
    if (p.x < box.x0 || p.x > box.x1 || p.y < box.y0 || p.y > box.y1) continue;
    const double vx = samples[i].x, vy = samples[i].y;
    const double e = std::hypot(vx, vy);
    if (fixedrange && (e < lo || e > hi)) continue;
    if (e == 0 || e < lo) continue;
    int level = step > 0 ? static_cast<int>((e - lo) / step) + 1 : 1;
    level = std::clamp(level, 1, std::max(1, nlevels));
    page.set_pen_color(PlotStyle::level_color(style, level, nlevels));
    double r = base;
    if (d.zoomed) {
      const double s = std::hypot(vy * ay, vx * ax);
      if (s > 0) r = base * e / s;
    }
    const double w = norm ? e : hi;
    const double dx = vx * r / w, dy = vy * r / w;
    if (notips) page.line_xy(p.x - dx / 2, p.y - dy / 2, p.x + dx / 2, p.y + dy / 2);
    else page.arrow_delta(DPoint2{p.x, p.y}, dx, dy, 0.333);
  }
  d.show_boundary(page);
  page.unclip();
  page.select_list(2);
  // Column 0: the titles above plain level labels (a later column drops
  // the titles and prefixes the labels with the column's digit).
  page.color_legend(levels, false, false, false, &names, lo, hi, 0);
}

void vector_do_plot(Plot& plot, bool count, Evaluator* evaluator, Evaluator* evaluator2) {
  KX_TRACE("Plot::do_plot(VectorPlot)");
  plot.plot_setup(count, evaluator, evaluator2);
  PlotBase& d = *plot.plotbase;
  d.plotlink = &plot;
  PDEData* pde = plot.problem ? *plot.problem : nullptr;
  CompMesh* mesh = pde ? pde->mesh : nullptr;
  auto& vplot = static_cast<VectorPlot&>(plot);
  if (mesh && evaluator && d.validate_plotmesh(*mesh, *evaluator)) {
    if (plot.fitframe) {
      for (int k = 0; k < 4; ++k) plot.plotframe[k] = (&d.fitbox.x0)[k];
    } else {
      plot.plotframe[0] = d.zoombox.x0;
      plot.plotframe[1] = d.zoombox.y0;
      plot.plotframe[2] = d.zoombox.x1;
      plot.plotframe[3] = d.zoombox.y1;
    }
    const DRect2 frame{plot.plotframe[0], plot.plotframe[1], plot.plotframe[2], plot.plotframe[3]};
    static const TreeVector kNone;
    const TreeVector& expression = plot.exprlists.size() >= 1 ? plot.exprlists[1] : kNone;
    d.build_vector_data(*mesh, vplot.vectorvalues, plot.workrange, expression, *evaluator);
    if (!plot.exportonly) {
      plot.vector_plot(frame, plot.workrange, vplot.vectorvalues, plot.scratch, plot.contours);
      plot.plot_labels(true, evaluator);
      plot.drawing->swap_redraw();
      if (count) plot.check_bmp();
    }
    if (plot.export_) {
      static const DVector2 kNoData;
      plot.print_2dplotx(frame, kNoData, 2, vplot.vectorvalues, 2, *evaluator);
    }
  } else if (!plot.exportonly) {
    plot.empty_plot(*plot.drawing);
  }
  if (pde) pde->test_interrupt(plot.threadindex);
}
