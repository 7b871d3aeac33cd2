// Surface plots of a 2-D field: the painted surface (kind 7), projected
// with the plot's viewpoint and painted far to near, and the OpenGL surface
// (kind 22), sent as shared vertices and triangles for the pane's own
// renderer. Both keep their levels in scratch, so a rotated pane is redrawn
// from what the plot kept.
//
// The problem's headers come first: the mesh's node kinds Joint, Edge and
// Face would hide the domain's classes of those names.
#include "control/pde_data.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "control/pde_thread.h"
#include "drawing/drawing.h"
#include "drawing/page_list.h"
#include "drawing/palette.h"
#include "drawing/plot_style.h"
#include "drawing/view_point.h"
#include "equations/evaluator.h"
#include "mesh/model/comp_mesh.h"
#include "plots/plot.h"
#include "plots/plot_base.h"
#include "plots/plot_kinds_other.h"
#include "plots/plot_mesh.h"
#include "plots/plot_surface.h"
#include "plots/plot_support.h"

using namespace plot_support;

namespace {

// A range record as the domain builders take it: requested minimum, data
// minimum, requested maximum, data maximum.
DRect2& as_rect(double* rangerecord) { return *reinterpret_cast<DRect2*>(rangerecord); }

// A value span that can be divided by: an all-equal field still gets one.
double usable_span(double lo, double hi) {
  const double span = hi - lo;
  if (span > 0 && std::isfinite(span)) return span;
  const double m = std::max(std::fabs(lo), std::fabs(hi));
  return m > 0 && std::isfinite(m) ? 0.1 * m : 1.0;
}

// The legend and levels of a surface (into scratch), as the contour plots
// make them: explicit levels fix the range; a mesh view has no bands.
void surface_levels(Plot& plot, DVector& levels, int n, double* r) {
  FDrawing& d = *plot.drawing;
  const bool logv = (plot.logaxes & Drawing::kLogZ) != 0;
  d.select_list(2);
  if (n < 1) {
    if (&levels != &plot.scratch) {
      plot.scratch.resize(0, levels.size());
      for (int32_t i = 1; i <= levels.size(); ++i) plot.scratch.push(levels[i]);
    }
    if (plot.scratch.size() > 0) {
      r[0] = plot.scratch[1];
      r[2] = plot.scratch[plot.scratch.size()];
    }
    plot.fixedrange = 1;
    if (!plot.meshview) d.color_legend(plot.scratch, plot.minmax != 0, logv, true, &plot.names, r[1], r[3], 0);
  } else if (plot.meshview) {
    plot.scratch.resize(0, 4);
    d.color_legend(plot.scratch, plot.minmax != 0, logv, false, &plot.names, r[1], r[3], 0);
    Drawing::linear_tick_list(2, plot.scratch, false, false, r[0], r[2]);
  } else {
    plot.scratch.resize(0, n + 8);
    if (logv)
      Drawing::log_tick_list(n, plot.scratch, true, r[0], r[2]);
    else
      Drawing::linear_tick_list(n, plot.scratch, true, plot.fixedrange != 0, r[0], r[2]);
    d.color_legend(plot.scratch, plot.minmax != 0, logv, true, &plot.names, r[1], r[3], 0);
  }
}

// The viewpoint caption as the last title line while the legend is drawn.
class CaptionLine {
 public:
  explicit CaptionLine(Plot& plot) : plot_(plot) {
    BString caption;
    if (plot.view) view_string(caption, *plot.view);
    plot.names.push(caption);
  }
  ~CaptionLine() {
    if (plot_.names.length() > 0) plot_.names.resize(plot_.names.length() - 1, plot_.names.length());
  }
  CaptionLine(const CaptionLine&) = delete;
  CaptionLine& operator=(const CaptionLine&) = delete;

 private:
  Plot& plot_;
};

}  // namespace

void view_string(BString& out, const ViewPoint& view) {
  BString number;
  out.assign_cstr("viewpoint(");
  number.format_double(view.eye_x, 4, true, false);
  out.append(number);
  out.append_cstr(",");
  number.format_double(view.eye_y, 4, true, false);
  out.append(number);
  out.append_cstr(",");
  number.format_double((M_PI / 2 - view.tilt) / (M_PI / 180), 4, true, false);
  out.append(number);
  out.append_cstr(")");
}

void show_surface(Plot& plot, const DVector& values, const DVector& levels, double floor) {
  KX_TRACE("Plot::show_surface");
  const auto start = std::chrono::steady_clock::now();
  if (!plot.plotbase || !plot.plotbase->pmesh || !plot.drawing || !plot.view) return;
  PlotMesh& m = *plot.plotbase->pmesh;
  FDrawing& d = *plot.drawing;
  plot.databox.update();
  // The picture range set_box3 left, aspect-corrected.
  d.set_world(DRect2{d.X0, d.Y0, d.X1, d.Y1}, true);
  d.set_view(*plot.view);
  const int flags = d.log_flags;
  const double ex = plot.view->eye_x, ey = plot.view->eye_y;
  std::vector<DPoint2> proj(static_cast<size_t>(m.nnodes) + 1);
  std::vector<double> vdist(static_cast<size_t>(m.nnodes) + 1, 0.0);
  for (int32_t n = 1; n <= m.nnodes; ++n) {
    double x = m.pos[n].x, y = m.pos[n].y;
    double v = n <= values.size() ? values[n] : 0;
    if (flags & Drawing::kLogX) x = std::log(x);
    if (flags & Drawing::kLogY) y = std::log(y);
    if (flags & Drawing::kLogZ) v = std::log(std::max(floor, v));
    d.view_t.project(proj[n], DPoint3{x, y, v});
    vdist[n] = (x - ex) * (x - ex) + (y - ey) * (y - ey);
  }
  // Painter's order: the cell whose nearest corner is farthest goes first.
  std::vector<std::pair<double, int32_t>> order;
  order.reserve(static_cast<size_t>(m.ncells));
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (!m.cell_live(c)) continue;
    double near = vdist[m.nodix(c, 1)];
    for (int k = 2; k <= 3; ++k) near = std::min(near, vdist[m.nodix(c, k)]);
    order.emplace_back(near, c);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  const char* title = plot.names.length() >= 1 ? plot.names[1].c_str() : "";
  d.box3_frame(plot.databox, plot.plotbase->axlabel.c_str(), plot.plotbase->aylabel.c_str(), title, false);
  const Palette& pal = program_palette();
  for (const auto& entry : order) {
    const int32_t c = entry.second;
    const int32_t a = m.nodix(c, 1), b = m.nodix(c, 2), e = m.nodix(c, 3);
    if (plot.meshview) {
      const double area = (proj[b].x - proj[a].x) * (proj[e].y - proj[a].y) -
                          (proj[e].x - proj[a].x) * (proj[b].y - proj[a].y);
      if (area > 0)
        d.paint_triangle(proj[a], proj[b], proj[e], pal.pen(Palette::kWhite), pal.pen(Palette::kBlack), 7);
      else
        d.paint_triangle(proj[a], proj[b], proj[e], pal.pen(Palette::kGray90), pal.pen(Palette::kGray60), 7);
    } else {
      const double va = a <= values.size() ? values[a] : 0;
      const double vb = b <= values.size() ? values[b] : 0;
      const double ve = e <= values.size() ? values[e] : 0;
      d.paint_contour_triangle(proj[a], proj[b], proj[e], levels, plot.fixedrange != 0, va, vb, ve);
    }
  }
  if (ms_timing()) {
    PDEData* pde = problem_of(plot);
    ThreadContext* tc = current_thread_context(pde ? pde->thread_slot : 0);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (tc && tc->debug_file) std::fprintf(tc->debug_file, "Timing: SHOW_SURFACE = %d ms\n", static_cast<int>(ms.count()));
  }
}

namespace {

// The box, projection and painted surface of curve 1 over the levels in
// scratch. The legend and levels are made only when redo is clear: a
// rotation redraw keeps them (and the range) as the last drawing left them.
void paint_surface(Plot& plot, DVector& levels, int n, bool redo) {
  FDrawing& d = *plot.drawing;
  d.set_style(plot.style);
  double* r = plot.range[0];
  if (!redo) n = plot.ranger(r, n);
  // The value range stands as the z range of the box.
  plot.databox.init();
  plot.databox.extend_xyz(plot.plotframe[0], plot.plotframe[1], r[0]);
  plot.databox.extend_xyz(plot.plotframe[2], plot.plotframe[3], r[2]);
  plot.databox.update();
  if (!plot.view) Exec_Error("SurfacePlot: the plot has no viewpoint");
  plot.view->resolve(plot.databox);
  d.select_list(1);
  const bool equal = !(plot.plotbase->zoomed || plot.matrixplot);
  d.set_box3(plot.databox, plot.logaxes, equal, false, 1.1);
  if (!redo) {
    CaptionLine caption(plot);
    surface_levels(plot, levels, n, r);
  }
  d.select_list(1);
  const DVector& values = plot.curves.size() >= 1 ? plot.curves[1] : plot.scratch;
  const double floor = r[2] / std::pow(10.0, plot.loglimit);
  show_surface(plot, values, plot.scratch, floor);
}

}  // namespace

void surface_plot(Plot& plot, DVector& levels, int n) {
  KX_TRACE("Plot::surface_plot");
  if (!plot.drawing || !plot.plotbase) return;
  paint_surface(plot, levels, n, false);
}

void glsurface_plot(Plot& plot, DVector& levels, int n) {
  KX_TRACE("Plot::glsurface_plot");
  if (!plot.drawing || !plot.plotbase || !plot.plotbase->pmesh) return;
  FDrawing& d = *plot.drawing;
  PlotMesh& m = *plot.plotbase->pmesh;
  d.set_style(plot.style);
  double* r = plot.range[0];
  n = plot.ranger(r, n);
  // The value range stands as tall as the box is wide.
  double extent = std::max(plot.plotframe[2] - plot.plotframe[0], plot.plotframe[3] - plot.plotframe[1]);
  if (!(extent > 0)) extent = 1;
  const double s = usable_span(r[0], r[2]) / extent;
  plot.databox.init();
  plot.databox.extend_xyz(plot.plotframe[0], plot.plotframe[1], r[0] / s);
  plot.databox.extend_xyz(plot.plotframe[2], plot.plotframe[3], r[2] / s);
  {
    CaptionLine caption(plot);
    surface_levels(plot, levels, n, r);
  }
  d.select_list(1);
  SPoint4Vector vertices;
  LPoint3Vector triangles;
  if (!plot.meshview) {
    const DVector& values = plot.curves.size() >= 1 ? plot.curves[1] : plot.scratch;
    const int L = std::max<int32_t>(plot.scratch.size(), 1);
    const double lo = r[0], span = usable_span(r[0], r[2]);
    std::vector<int32_t> vertex_of(static_cast<size_t>(m.nnodes) + 1, 0);
    vertices.resize(0, m.nnodes);
    triangles.resize(0, m.ncells);
    for (int32_t c = 1; c <= m.ncells; ++c) {
      if (!m.cell_live(c)) continue;
      int32_t v[3];
      for (int k = 1; k <= 3; ++k) {
        const int32_t node = m.nodix(c, k);
        if (vertex_of[node] == 0) {
          const double value = node <= values.size() ? values[node] : 0;
          const int level = static_cast<int>((value - lo) * L / span + 1);
          const int color = PlotStyle::level_color(plot.style, level, L);
          vertices.push(SPoint4{static_cast<float>(m.pos[node].x), static_cast<float>(m.pos[node].y),
                                static_cast<float>(value / s), static_cast<float>(color)});
          vertex_of[node] = vertices.size();
        }
        v[k - 1] = vertex_of[node];
      }
      triangles.push(LPoint3{v[0], v[1], v[2]});
    }
  }
  DRect3 box = plot.databox.box;
  d.gl_bound_box(box);
  if (!plot.meshview) {
    d.gl_triangles(vertices, triangles);
  } else {
    SPoint3Vector lines;
    d.gl_line_list(lines);
  }
}

void draw_surface_plot(Plot& plot, bool count, Evaluator* evaluator, Evaluator* evaluator2) {
  KX_TRACE("Plot::do_plot(SurfacePlot)");
  plot.plot_setup(count, evaluator, evaluator2);
  PDEData* pde = problem_of(plot);
  if (!evaluator || !pde || !pde->mesh || !plot.drawing) Exec_Error("SurfacePlot: no problem to plot");
  Evaluator& ev = *evaluator;
  PlotBase& domain = *plot.plotbase;
  domain.plotlink = &plot;
  if (!domain.validate_plotmesh(*pde->mesh, ev)) {
    if (!plot.exportonly) plot.empty_plot(*plot.drawing);
    interrupt_test(plot);
    return;
  }
  if (plot.exprlists.size() < 1) Exec_Error("SurfacePlot: plot data not analysed");
  const int32_t items = std::max<int32_t>(plot.expressions.size(), 1);
  plot.curves.Resize(items, items);
  plot.integrals.resize(items, items);
  for (int32_t i = 1; i <= items; ++i) plot.integrals[i] = 0;
  if (!domain.build_contour_data(plot.curves[1], as_rect(plot.range[0]), plot.exprlists[1], ev,
                                 plot.surfacedomain != 0, false)) {
    plot.plot_crash(*plot.drawing);
    return;
  }
  if (plot.fitframe) {
    plot.plotframe[0] = domain.fitbox.x0;
    plot.plotframe[1] = domain.fitbox.y0;
    plot.plotframe[2] = domain.fitbox.x1;
    plot.plotframe[3] = domain.fitbox.y1;
  } else {
    plot.plotframe[0] = domain.zoombox.x0;
    plot.plotframe[1] = domain.zoombox.y0;
    plot.plotframe[2] = domain.zoombox.x1;
    plot.plotframe[3] = domain.zoombox.y1;
  }
  if (plot.dointegrate) plot.integrals[1] = plot.integrate_2dplot(plot.curves[1], domain.surfweight);
  if (!plot.exportonly) {
    const bool explicit_levels = plot.levels.size() > 0;
    DVector& lv = explicit_levels ? plot.levels : plot.scratch;
    const int n = explicit_levels ? 0 : std::max<int>(plot.contours, 1);
    if (plot.kind == 22) {
      glsurface_plot(plot, lv, n);
    } else {
      surface_plot(plot, lv, n);
    }
    plot.plot_labels(true, evaluator);
    if (plot.kind != 22) {
      plot.drawing->setrotatable(1);
      plot.drawing->set_window_mode(5);
    }
    plot.drawing->swap_redraw();
    if (count) plot.check_bmp();
  }
  if (plot.export_) {
    const DRect2 box{plot.plotframe[0], plot.plotframe[1], plot.plotframe[2], plot.plotframe[3]};
    plot.print_2dplot(box, plot.curves, 1, ev);
  }
  interrupt_test(plot);
}

void redo_plot(Plot& plot) {
  KX_TRACE("Plot::redo_plot");
  if (!plot.drawing) return;
  PDEData* pde = problem_of(plot);
  // The job may be drawing this plot right now: then its own drawing will
  // show the new view soon enough, and the pane is not held up waiting.
  if (pde && !pde->plotlock.try_lock("redo_plot", kGuiThreadSlot)) return;
  FDrawing& d = *plot.drawing;
  try {
    d.select_list(1);
    if (plot.kind == 7 && plot.plotbase) {
      paint_surface(plot, plot.scratch, 0, true);
    } else if (plot.kind == 5) {
      redo_grid_3d(plot);
    } else if (have_window_services()) {
      window_services().pause_quit(pde ? pde->job_item() : nullptr, pde ? pde->problem_name.c_str() : "",
                                   "illegal rotation request");
    }
  } catch (const RTException& e) {
    ThreadContext* tc = current_thread_context(pde ? pde->thread_slot : 0);
    if (tc && tc->debug_file) std::fprintf(tc->debug_file, "Redo_Plot Runtime Exception: %s\n", e.message());
    if (have_window_services())
      window_services().askok(pde ? pde->job_item() : nullptr, "Redo_Plot", e.message(), 1);
  }
  if (pde) pde->plotlock.unlock("redo_plot");
  // The data list was drawn again; a 3-D grid's legend too, as its caption
  // names the view.
  if (PageList* pages = d.page_lists()) {
    if (pages->DataList) pages->DataList->swap();
    if (plot.kind == 5 && pages->LabelList) pages->LabelList->swap();
  }
  d.redraw();
}
