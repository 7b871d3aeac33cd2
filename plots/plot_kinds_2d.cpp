// Contour plots (kind 6: contour lines or painted bands over a plot domain,
// a second value's contours, field lines) and elevation plots (kind 1: the
// values along a path, with a sketch of the domain and the path).
#include "plots/plot_kinds_2d.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/rt_exception.h"
#include "base/thread_context.h"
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
#include "plots/plot_support.h"

using namespace plot_support;

namespace {

// A range record as the domain builders take it: requested minimum, data
// minimum, requested maximum, data maximum.
DRect2& as_rect(double* rangerecord) { return *reinterpret_cast<DRect2*>(rangerecord); }

// The levels of n contours over the requested range of rangerecord; with
// frame, the log axes are checked against it once the range is widened.
void make_levels(Plot& plot, double* rangerecord, DVector& lv, int& n, bool painted,
                 const double* frame) {
  // The list is emptied but given room for at least 8 entries: n = 1 reserves 8, n = 20 reserves
  // 24.
  lv.resize(0, std::max(n, 4) + 4);
  // ranger runs before the log check and the tick list because both read the range it leaves
  // behind. Its return value replaces n, so the number of levels asked for can differ from the
  // number made.
  n = plot.ranger(rangerecord, n);
  if (frame) plot.check_logs(3, frame[0], frame[1], rangerecord[0]);
  if (plot.logaxes & Drawing::kLogZ)
    Drawing::log_tick_list(n, lv, painted, rangerecord[0], rangerecord[2]);
  else
    Drawing::linear_tick_list(n, lv, painted, plot.fixedrange != 0, rangerecord[0], rangerecord[2]);
}

// The plot-mesh position of the smallest and largest node value.
void extreme_positions(const PlotMesh& mesh, const DVector& values, DPoint2& low, DPoint2& high) {
  // Nodes count from 1, so 0 means that no node has been taken yet. The strict comparisons keep
  // the first of equal values, and with no values the caller's points stay as they were.
  int32_t lo = 0, hi = 0;
  for (int32_t n = 1; n <= values.size() && n <= mesh.nnodes; ++n) {
    if (lo == 0 || values[n] < values[lo]) lo = n;
    if (hi == 0 || values[n] > values[hi]) hi = n;
  }
  if (lo > 0) low = DPoint2{mesh.pos[lo].x, mesh.pos[lo].y};
  if (hi > 0) high = DPoint2{mesh.pos[hi].x, mesh.pos[hi].y};
}

int vertex_label_color() { return program_palette().pen(Palette::kBlue); }

}  // namespace

// ---- contour plots ----

void Plot::contour_plot(const double* frame, double* rangerecord, const DVector& values, DVector& lv,
                        int n, int second, Evaluator& evaluator) {
  KX_TRACE("Plot::contour_plot");
  FDrawing& d = *drawing;
  PlotBase& domain = *plotbase;
  // The log flags are kept here and put back at the end, so a change made for this drawing does
  // not carry over to add_contour_plot or the next drawing.
  const uint8_t keptlogs = logaxes;
  FILE* tracefile = nullptr;
  if (traces) {
    tracefile = get_print_file(framecount);
    if (tracefile) print_header(tracefile, 0);
  }
  // A positive n asks for levels to be made; 0 says that lv already holds the caller's explicit
  // ones.
  if (n > 0) {
    make_levels(*this, rangerecord, lv, n, painted != 0, frame);
  } else {
    // Explicit levels fix the range for this and every later drawing.
    if (lv.size() >= 1) {
      // The first level becomes the requested minimum and the last the maximum, so levels 1, 2, 5
      // give the range 1 to 5. This relies on lv being in ascending order.
      rangerecord[0] = lv[1];
      rangerecord[2] = lv[lv.size()];
    }
    fixedrange = 1;
  }
  // List 2 takes the legend and list 1 the picture; add_contour_plot and the elevation drawing
  // keep to the same split.
  d.select_list(2);
  check_logs(3, frame[0], frame[1], rangerecord[0]);
  if (!fieldlines2)
    d.color_legend(lv, minmax != 0, (logaxes & Drawing::kLogZ) != 0, painted != 0, &names,
                   rangerecord[1], rangerecord[3], painted ? 0 : second);

  d.select_list(1);
  const DRect2 box{frame[0], frame[1], frame[2], frame[3]};
  const bool equal = !(domain.zoomed || matrixplot);
  d.frame(box, logaxes, equal, domain.axlabel.c_str(), domain.aylabel.c_str());
  // The clip box is the frame grown by 1% about its centre, so lines lying exactly on the frame
  // are inside it. A frame from 0 to 10 has centre 5 and half width 5.05, which clips at -0.05 and
  // 10.05.
  const double cx = (box.x0 + box.x1) / 2, cy = (box.y0 + box.y1) / 2;
  const double hx = (box.x1 - box.x0) / 2 * 1.01, hy = (box.y1 - box.y0) / 2 * 1.01;
  d.clip(DRect2{cx - hx, cy - hy, cx + hx, cy + hy});
  if (!fieldlines2) {
    if (painted)
      domain.paint_contours(d, values, lv, fixedrange != 0);
    else
      domain.show_contours(d, values, lv, outline, notags ? -1 : second, tracefile);
    // The marks need the plot mesh for node positions: "o" goes at the smallest value and "x" at
    // the largest, each centred on its node.
    if (minmax && domain.pmesh) {
      DPoint2 low{0, 0}, high{0, 0};
      extreme_positions(*domain.pmesh, values, low, high);
      d.set_text_color(style ? style->pens[PlotStyle::kTextPen] : 0, 0);
      d.set_text_align(0.5, 0.5);
      d.text(low, "o");
      d.text(high, "x");
    }
  }
  // fieldlines1 adds field lines over the contours, while fieldlines2 has skipped contours and
  // legend above and leaves the field lines alone.
  if (fieldlines1 || fieldlines2) domain.show_field(d, values, points, tracefile, evaluator);
  d.unclip();
  logaxes = keptlogs;
  if (tracefile) std::fclose(tracefile);
}

// Draws the second value over the picture contour_plot has just made, so it must follow that call:
// it draws no frame and relies on the one already there. With n = 0 it uses the levels in lv
// unchanged, which are then the same explicit levels as the first value's.
void Plot::add_contour_plot(const double* frame, double* rangerecord, const DVector& values, DVector& lv,
                            int n) {
  KX_TRACE("Plot::add_contour_plot");
  FDrawing& d = *drawing;
  PlotBase& domain = *plotbase;
  if (n > 0) make_levels(*this, rangerecord, lv, n, false, nullptr);
  d.select_list(2);
  d.color_legend(lv, minmax != 0, (logaxes & Drawing::kLogZ) != 0, false, &names, rangerecord[1],
                 rangerecord[3], 2);
  d.select_list(1);
  const DRect2 box{frame[0], frame[1], frame[2], frame[3]};
  // The legend moved the world; back to the frame's.
  d.set_world(DRect2{d.PX0, d.PY0, d.PX1, d.PY1}, true);
  d.clip(box);
  DPoint2Vector work;
  // A local point list is passed here, so the outline filled by the first value's contours is not
  // overwritten.
  domain.show_contours(d, values, lv, work, notags ? -1 : 2, nullptr);
  d.unclip();
}

// Prepares the data, then draws, then exports. The domain must be validated before its values are
// built, and the values must exist before integrals, levels or tables are taken from them. A
// second expression is contoured over the first; further expressions get slots but are not drawn.
void draw_contour_plot(ContourPlot& plot, bool count, Evaluator* evaluator, Evaluator* evaluator2) {
  KX_TRACE("Plot::do_plot(ContourPlot)");
  plot.plot_setup(count, evaluator, evaluator2);
  PDEData* pde = problem_of(plot);
  if (!evaluator || !pde || !pde->mesh || !plot.drawing) Exec_Error("ContourPlot: no problem to plot");
  Evaluator& ev = *evaluator;
  PlotBase& domain = *plot.plotbase;
  const int v = plot.expressions.size() >= 2 ? 2 : 1;
  // The domain is pointed at this plot before it is validated or asked for data.
  domain.plotlink = &plot;
  if (!domain.validate_plotmesh(*pde->mesh, ev)) {
    if (!plot.exportonly) plot.empty_plot(*plot.drawing);
    interrupt_test(plot);
    return;
  }
  if (plot.exprlists.size() < v) Exec_Error("ContourPlot: plot data not analysed");
  const int32_t items = std::max<int32_t>(plot.expressions.size(), v);
  plot.curves.Resize(items, items);
  plot.integrals.resize(items, items);
  // Clearing the integrals first leaves 0 for those not computed, as when dointegrate is off.
  for (int32_t i = 1; i <= items; ++i) plot.integrals[i] = 0;
  // The first value's range goes to range[0] and the second's to workrange, so each set of
  // contours has its own scale. The second is not built if the first fails.
  bool built = domain.build_contour_data(plot.curves[1], as_rect(plot.range[0]), plot.exprlists[1], ev,
                                         plot.surfacedomain != 0, false);
  if (built && v == 2)
    built = domain.build_contour_data(plot.curves[2], as_rect(plot.workrange), plot.exprlists[2], ev,
                                      false, false);
  if (!built) {
    plot.plot_crash(*plot.drawing);
    return;
  }
  if (plot.fieldlines1 || plot.fieldlines2) {
    // The list is emptied before the AT points and then the loop points are gathered; otherwise
    // points from an earlier drawing would remain.
    plot.points.resize(0, 8);
    plot.get_atpoints(ev);
    if (domain.onloop > 0) {
      // Without a FIELDLINES count the contour count stands for it.
      if (plot.fieldlines == 0) plot.fieldlines = plot.contours;
      plot.get_loop_points(domain.onloop, plot.fieldlines, ev);
    }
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
  if (plot.dointegrate) {
    plot.integrals[1] = plot.integrate_2dplot(plot.curves[1], domain.surfweight);
    if (v == 2) plot.integrals[2] = plot.integrate_2dplot(plot.curves[2], domain.surfweight);
  }
  if (!plot.exportonly) {
    const bool explicit_levels = plot.levels.size() > 0;
    // Made levels go to scratch, so plot.levels stays empty and the next drawing makes its levels
    // afresh.
    DVector& lv = explicit_levels ? plot.levels : plot.scratch;
    // The minimum of 1 matters because contour_plot reads n = 0 as explicit levels, and here that
    // list would not be filled with any.
    const int n = explicit_levels ? 0 : std::max<int>(plot.contours, 1);
    // n is passed by value, so the count ranger settles on for the first value does not reach the
    // second, which starts again from the requested count.
    plot.contour_plot(plot.plotframe, plot.range[0], plot.curves[1], lv, n, v - 1, ev);
    if (v == 2) plot.add_contour_plot(plot.plotframe, plot.workrange, plot.curves[2], lv, n);
    plot.plot_labels(true, evaluator);
    plot.drawing->swap_redraw();
    if (count) plot.check_bmp();
  }
  if (plot.export_ && !plot.traces) {
    const DRect2 box{plot.plotframe[0], plot.plotframe[1], plot.plotframe[2], plot.plotframe[3]};
    plot.print_2dplot(box, plot.curves, v, ev);
  }
  interrupt_test(plot);
}

// ---- elevation plots ----

void Plot::lineout_labeling(PlotBase& domain) {
  KX_TRACE("Plot::lineout_labeling");
  FDrawing& d = *drawing;
  PDEData* pde = problem_of(*this);
  // Without a style, the temporary default lives as long as this reference, to the end of the
  // function.
  const PlotStyle& st = style ? *style : PlotStyle();
  d.select_list(2);
  d.set_title_font(0);
  if (pde && pde->mesh) pde->mesh->draw_boundaries(d);
  const PlotMesh* mesh = domain.pmesh;
  const LVector& vertices = domain.breaknodes;
  // With no mesh the vertex count is 0, so the lookup below is never called on a null mesh.
  const int32_t nv = mesh ? vertices.size() : 0;
  auto at = [&](int32_t i) { return mesh->refpos[vertices[i]]; };
  domain.closed = 0;
  if (nv >= 2 && pde && pde->mesh) {
    // bounds holds (x0, y0, z0, x1, y1, z1). The z terms matter in 3-D
    // only: a path straight up ends above its start, not at it.
    const double* b = pde->mesh->bounds;
    const double diag = std::sqrt((b[3] - b[0]) * (b[3] - b[0]) + (b[4] - b[1]) * (b[4] - b[1]) +
                                  (b[5] - b[2]) * (b[5] - b[2]));
    const DPoint3 p = at(1), q = at(nv);
    const double gap =
        std::sqrt((q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y) + (q.z - p.z) * (q.z - p.z));
    // The path counts as closed when its ends are closer than a thousandth of the domain's
    // diagonal. A flat 3 by 4 domain has diagonal 5, so the limit is 0.005.
    if (gap < 0.001 * diag) domain.closed = 1;
  }
  const bool three_d = pde && pde->dimensions == 3;
  const int colour = vertex_label_color();
  d.set_pen_color(colour);
  d.set_text_color(colour, 0);
  d.set_text_align(0.5, 0.5);
  char label[2] = {0, 0};
  // The last vertex is left to the code after the loop, because on a closed path it repeats label
  // 1: five vertices round a square read 1, 2, 3, 4, 1.
  for (int32_t i = 1; i < nv; ++i) {
    const DPoint3 p = at(i), q = at(i + 1);
    label[0] = static_cast<char>(hex_digit_char(i));
    if (three_d)
      d.text3(p, label);
    else
      d.text_xy(label, p.x, p.y);
    // Only a path that is not on a loop gets straight segments between its vertices.
    if (domain.onloop == 0) {
      if (three_d)
        d.line3(p, q);
      else
        d.line_xy(p.x, p.y, q.x, q.y);
    }
  }
  if (nv >= 1) {
    label[0] = static_cast<char>(domain.closed ? '1' : hex_digit_char(nv));
    const DPoint3 p = at(nv);
    if (three_d)
      d.text3(p, label);
    else
      d.text_xy(label, p.x, p.y);
  }
  const double T = st.title_size;
  d.set_world_xy(false, 0, 0, 20, T);
  d.set_text_align(0, 0);
  d.set_text_color(st.pens[PlotStyle::kTextPen], 0);
  double y = T - 2;
  for (int32_t i = 1; i <= names.length(); ++i, y -= 1) d.text_xy(names[i].c_str(), 1, y);
  y -= 1;
  const int32_t count = expressions.size();
  for (int32_t i = 1; i <= count; ++i, y -= 1) {
    char text[160];
    const char* name = i <= exprnames.length() ? exprnames[i].c_str() : "";
    std::snprintf(text, sizeof text, "%c: %s", alnum_label_char(i), name);
    d.set_text_color(PlotStyle::level_color(style, i, count), 0);
    d.text_xy(text, 1, y);
  }
}

void Plot::elevation(double* rangerecord, DVector2& curve_set) {
  KX_TRACE("Plot::elevation");
  FDrawing& d = *drawing;
  PlotBase& domain = *plotbase;
  // This call must come first: it sets domain.closed, which decides the last vertex label below.
  lineout_labeling(domain);
  ranger(rangerecord, 0);
  DRect2 box{domain.fitbox.x0, rangerecord[0], domain.fitbox.x1, rangerecord[2]};
  d.select_list(1);
  check_logs(2, box.x0, box.y0, 0);
  d.set_frame_margins(box, logaxes, false);
  // The vertex labels sit in the margin below the curves.
  const double label_y = d.ymin + 0.5 * (box.y0 - d.ymin);
  d.axes(domain.axlabel.c_str(), names.length() >= 1 ? names[1].c_str() : "");
  if (ThreadContext* tc = current_thread_context(threadindex))
    if (tc->debug_file) std::fflush(tc->debug_file);
  outline.resize(0, 8);
  BVector mask;
  domain.show_lineout(d, curve_set, mask, notags != 0, rangerecord[0], label_y);
  const PlotMesh* mesh = domain.pmesh;
  const LVector& vertices = domain.breaknodes;
  const int32_t nv = mesh ? vertices.size() : 0;
  const int colour = vertex_label_color();
  d.set_text_color(colour, 0);
  d.set_text_align(0.5, 0.5);
  char label[2] = {0, 0};
  for (int32_t i = 1; i <= nv; ++i) {
    // These labels repeat those of the sketch, so a vertex can be found both on the domain and
    // under the curves.
    label[0] = static_cast<char>(i < nv ? hex_digit_char(i) : domain.closed ? '1' : hex_digit_char(nv));
    // The position is taken for a log or linear x axis as set up above, so the label stands under
    // its vertex's place on the curve.
    d.text_xy(label, domain.plot_spot(vertices[i], d.log_x != 0), label_y);
  }
}

void draw_elevation_plot(ElevationPlot& plot, bool count, Evaluator* evaluator, Evaluator* evaluator2) {
  KX_TRACE("Plot::do_plot(ElevationPlot)");
  plot.plot_setup(count, evaluator, evaluator2);
  PDEData* pde = problem_of(plot);
  if (!evaluator || !pde || !pde->mesh || !plot.drawing) Exec_Error("ElevationPlot: no problem to plot");
  Evaluator& ev = *evaluator;
  // An array plot takes its values without a path, so it leaves before the plot domain is touched.
  if (plot.versusarray) {
    plot.array_plot(plot.workrange, ev);
    plot.plot_labels(true, evaluator);
    plot.drawing->swap_redraw();
    if (count) plot.check_bmp();
    interrupt_test(plot);
    return;
  }
  PlotBase& domain = *plot.plotbase;
  domain.plotlink = &plot;
  // If the path cannot be validated, an empty picture is drawn unless only exports are wanted, and
  // the interrupt test still runs.
  if (!domain.validate_1d_plotmesh(*pde->mesh, ev)) {
    if (!plot.exportonly) plot.empty_plot(*plot.drawing);
    interrupt_test(plot);
    return;
  }
  const int32_t items = plot.exprlists.size();
  plot.values.Resize(items, items);
  plot.integrals.resize(items, items);
  for (int32_t i = 1; i <= items; ++i) plot.integrals[i] = 0;
  // The first evaluator stands in when no second one is given.
  const int built = domain.build_lineout_data(*pde->mesh, plot.values, plot.workrange, plot.exprlists, ev,
                                              evaluator2 ? *evaluator2 : ev);
  if (built <= 0) {
    plot.plot_crash(*plot.drawing);
    return;
  }
  // Integrals are computed before drawing and export, since print_lineout receives them with the
  // values.
  if (plot.dointegrate) plot.integrate_1dplot(plot.integrals, plot.values);
  if (!plot.exportonly) {
    plot.elevation(plot.workrange, plot.values);
    plot.plot_labels(true, evaluator);
    plot.drawing->swap_redraw();
    if (count) plot.check_bmp();
  }
  if (plot.export_) plot.print_lineout(plot.values, plot.integrals);
  interrupt_test(plot);
}
