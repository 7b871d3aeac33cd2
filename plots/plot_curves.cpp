// Curve integrals, AT points, the log-axis check and the curve primitives
// shared by elevation, array and history plots.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/global_data.h"
#include "control/pde_data.h"
#include "drawing/drawing.h"
#include "drawing/plot_style.h"
#include "equations/evaluator.h"
#include "expr/metric.h"
#include "mesh/model/comp_mesh.h"
#include "plots/plot.h"
#include "plots/plot_base.h"
#include "plots/plot_mesh.h"

double Plot::simpsint(const DVector& x, const DVector& y) {
  const int32_t n = std::min(x.size(), y.size());
  if (n < 2) return 0;
  double sum = 0;
  int32_t i = 1;
  for (; i + 2 <= n; i += 2) {
    const double h1 = x[i + 1] - x[i], H = x[i + 2] - x[i], h2 = x[i + 2] - x[i + 1];
    const double s = (y[i + 1] - y[i]) / h1;
    const double w = ((y[i + 2] - y[i]) / H - s) / h2;
    sum += (s - h1 * w) * H * H / 2 + w * H * H * H / 3 + y[i] * H;
  }
  if (i + 1 == n) sum += (y[i] + y[i + 1]) / 2 * (x[i + 1] - x[i]);
  return sum;
}

namespace {

// The 2 pi r weights of the axisymmetric systems (code 5: r is y, code 6:
// r is x) over the plot mesh's problem positions; empty otherwise.
void radius_weights(const Plot& plot, const PlotMesh& mesh, DVector& wate) {
  PDEData* pde = plot.problem ? *plot.problem : nullptr;
  const int code = pde && pde->metric ? pde->metric->system : 0;
  wate.resize(0, 4);
  if ((code != 5 && code != 6) || !plot.surfaceintegral) return;
  wate.resize(mesh.nnodes, mesh.nnodes);
  for (int32_t j = 1; j <= mesh.nnodes; ++j)
    wate[j] = 2 * M_PI * (code == 5 ? mesh.refpos[j].y : mesh.refpos[j].x);
}

}  // namespace

void Plot::integrate_1dplot(DVector& plot_integrals, const DVector2& values) {
  KX_TRACE("Plot::integrate_1dplot");
  const int32_t n = values.size();
  plot_integrals.resize(n, n);
  if (!plotbase || !plotbase->pmesh) {
    for (int32_t k = 1; k <= n; ++k) plot_integrals[k] = 0;
    return;
  }
  const PlotMesh& mesh = *plotbase->pmesh;
  DVector wate;
  radius_weights(*this, mesh, wate);
  for (int32_t k = 1; k <= n; ++k) plot_integrals[k] = mesh.integrate(values[k], wate);
}

double Plot::integrate_2dplot(const DVector& values, const DVector& surface_weights) {
  KX_TRACE("Plot::integrate_2dplot");
  if (!plotbase || !plotbase->pmesh) return 0;
  const PlotMesh& mesh = *plotbase->pmesh;
  DVector wate;
  radius_weights(*this, mesh, wate);
  if (wate.size() > 0) return mesh.integrate(values, wate);
  if (plotbase->onsurface > 0) return mesh.integrate(values, surface_weights);
  return mesh.integrate(values, wate);
}

void Plot::get_atpoints(Evaluator& evaluator) {
  KX_TRACE("Plot::get_atpoints");
  PDEData* pde = problem ? *problem : nullptr;
  const int dims = pde ? pde->dimensions : 2;
  for (int32_t i = 1; i <= atpoints.size(); ++i) {
    DPoint3 p{0, 0, 0};
    const int32_t node = i <= atindex.size() ? atindex[i] : 0;
    if (node != 0) {
      // A node of the computational mesh: its position, nothing evaluated.
      if (!pde || !pde->mesh || node < 1 || node > pde->mesh->nnodes)
        Parse_Error(location, "AT node is not a mesh node", nullptr, nullptr);
      p = pde->mesh->pos[node];
    } else {
      evaluator.eval_point(atpoints[i], p, dims);
    }
    points.push(p);
  }
}

void Plot::check_logs(int dimensions, double xmin, double ymin, double zmin) {
  const double minima[3] = {xmin, ymin, zmin};
  static const char axis[3] = {'X', 'Y', 'Z'};
  PDEData* pde = problem ? *problem : nullptr;
  for (int k = 0; k < dimensions && k < 3; ++k) {
    const uint8_t bit = static_cast<uint8_t>(1u << k);
    if (!(logaxes & bit) || minima[k] > 0) continue;
    logaxes = static_cast<uint8_t>(logaxes & ~bit);
    if (drawing && !(pde && pde->dialogs_suppressed())) {
      char text[64];
      std::snprintf(text, sizeof text, "Negative %c reverts to Linear scale", axis[k]);
      drawing->warning(text);
    }
    ThreadContext* tc = current_thread_context(threadindex);
    FILE* f = tc && tc->debug_file ? tc->debug_file : nullptr;
    if (f) std::fprintf(f, "Negative %c (%g) reverts to Linear scale\n", axis[k], minima[k]);
  }
}

namespace {

// Curve i of a set with its label: the expression character at position,
// the point character at scheme (positions 1-based; 0 leaves one out).
void draw_curves(Plot& plot, Drawing& d, const DVector& abscissa, const DVector2& set, int label,
                 int position, int scheme, int offset, int colors) {
  char buffer[3] = {0, 0, 0};
  const int length = std::min(2, std::max(position, scheme));
  if (position >= 1 && position <= 2) buffer[position - 1] = static_cast<char>(label);
  DPoint2Vector label_positions;
  for (int32_t i = 1; i <= set.size(); ++i) {
    buffer[length] = 0;
    if (scheme >= 1 && scheme <= 2) buffer[scheme - 1] = static_cast<char>(contour_label_char(i));
    const int colour = PlotStyle::level_color(plot.style, offset + i, colors);
    d.set_pen_color(colour);
    d.set_text_color(colour, 1);
    d.curve(abscissa, set[i], label_positions, plot.notags ? "" : buffer);
  }
}

}  // namespace

void Plot::line_plot(const double* box, const DVector& abscissa, const DVector2& curve_set,
                     const char* xtitle, int position, int scheme, int colors) {
  KX_TRACE("Plot::line_plot");
  Drawing& d = *drawing;
  const double xmin = box[0], ymin = box[1], xmax = box[2], ymax = box[3];
  const double mx = std::max(1e-4 * std::fabs((xmax + xmin) / 2), 0.05 * (xmax - xmin));
  const double ly = 0.05 * (ymax - ymin), ry = 1e-4 * std::fabs((ymax + ymin) / 2);
  const double my = (rangemin == nullptr && ry > ly) ? ry : ly;
  double x0 = xmin - mx, x1 = xmax + mx, y0 = ymin - my, y1 = ymax + my;
  if (logaxes & Drawing::kLogX) {
    x0 = xmin - 0.05 * xmin;
    x1 = xmax + 0.05 * xmax;
  }
  if (logaxes & Drawing::kLogY) {
    y0 = ymin - 0.05 * ymin;
    y1 = ymax + 0.05 * ymax;
  }
  d.select_list(1);
  d.set_frame(logaxes, false, x0, y0, x1, y1);
  d.axes(xtitle ? xtitle : "", names.length() >= 1 ? names[1].c_str() : "");
  d.clip(DRect2{d.xmin, d.ymin, d.xmax, d.ymax});
  draw_curves(*this, d, abscissa, curve_set, '1', position, scheme, 0, colors);
}

void Plot::add_line_plot(const DVector& abscissa, const DVector2& curve_set, int label, int position,
                         int scheme, int offset, int colors) {
  draw_curves(*this, *drawing, abscissa, curve_set, label, position, scheme, offset, colors);
}
