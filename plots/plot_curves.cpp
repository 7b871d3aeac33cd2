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
#include "expr/tree.h"
#include "base/bstring.h"
#include "mesh/model/comp_mesh.h"
#include "plots/plot.h"
#include "plots/plot_base.h"
#include "plots/plot_mesh.h"
#include "plots/plot_support.h"

// Integrates the parabola through each three successive points, which may be unevenly spaced. For
// x = 0, 1, 3 and y = 0, 1, 9 it finds s = 1 and w = 1 and returns 9, the exact integral of x
// squared. The x values of a triple must differ, because their distances are divisors. Fewer than
// two points give 0, and surplus entries of the longer vector are ignored.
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
  // An even number of points leaves one interval over, which is added as a trapezoid. With n = 4
  // the loop stops at i = 3 and this covers points 3 and 4.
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
  // An empty vector is the sign for "no weights", which integrate_2dplot tests by its size.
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
    // Without a plot mesh there is still one entry per value set, so readers can index the result.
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
  // Radius weights take precedence: on an axisymmetric surface integral the caller's
  // surface_weights are not used.
  if (wate.size() > 0) return mesh.integrate(values, wate);
  if (plotbase->onsurface > 0) return mesh.integrate(values, surface_weights);
  return mesh.integrate(values, wate);
}

// Appends one position per AT point to points, which is not cleared first, so a second call would
// add them all again.
void Plot::get_atpoints(Evaluator& evaluator) {
  KX_TRACE("Plot::get_atpoints");
  PDEData* pde = problem ? *problem : nullptr;
  const int dims = pde ? pde->dimensions : 2;
  for (int32_t i = 1; i <= atpoints.size(); ++i) {
    DPoint3 p{0, 0, 0};
    // atindex may be shorter than atpoints; a missing entry counts as 0, and the point is then
    // evaluated from its expression.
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

// A log axis needs a minimum above zero, so an axis that reaches zero or less loses its bit in
// logaxes. With logaxes = 3, xmin = 0.5 and ymin = 0, only the X bit remains. line_plot reads
// logaxes for its frame, so the check has to come before it.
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
    // The debug file gets the message even when the dialog is suppressed.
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
  // The label ends after the later of the two positions, at most two characters. Position 1 with
  // scheme 0 gives the label character alone; position 1 with scheme 2 adds the point character
  // behind it; two zeros give an empty label.
  const int length = std::min(2, std::max(position, scheme));
  if (position >= 1 && position <= 2) buffer[position - 1] = static_cast<char>(label);
  DPoint2Vector label_positions;
  for (int32_t i = 1; i <= set.size(); ++i) {
    buffer[length] = 0;
    if (scheme >= 1 && scheme <= 2) buffer[scheme - 1] = static_cast<char>(contour_label_char(i));
    // offset is the number of curves drawn before this set, so curves added later go on in the
    // same colour sequence.
    const int colour = PlotStyle::level_color(plot.style, offset + i, colors);
    d.set_pen_color(colour);
    d.set_text_color(colour, 1);
    d.curve(abscissa, set[i], label_positions, plot.notags ? "" : buffer);
  }
}

}  // namespace

// Sets up the frame and axes and draws the first set. box holds xmin, ymin, xmax, ymax in that
// order. The clip stays in force on return, so curves from add_line_plot are cut at the same
// frame; the caller lifts it.
void Plot::line_plot(const double* box, const DVector& abscissa, const DVector2& curve_set,
                     const char* xtitle, int position, int scheme, int colors) {
  KX_TRACE("Plot::line_plot");
  Drawing& d = *drawing;
  const double xmin = box[0], ymin = box[1], xmax = box[2], ymax = box[3];
  // The margin is 5 percent of the range, but at least 1e-4 of the middle value, so that a range
  // of zero width still gets a frame. In y that minimum applies only when no rangemin is given: a
  // curve constant at 200 gets 0.02 on either side.
  const double mx = std::max(1e-4 * std::fabs((xmax + xmin) / 2), 0.05 * (xmax - xmin));
  const double ly = 0.05 * (ymax - ymin), ry = 1e-4 * std::fabs((ymax + ymin) / 2);
  const double my = (rangemin == nullptr && ry > ly) ? ry : ly;
  double x0 = xmin - mx, x1 = xmax + mx, y0 = ymin - my, y1 = ymax + my;
  // On a log axis the margin is a share of the bound itself, which keeps the lower edge positive.
  // For 1 to 1000 the linear margin of about 50 would push it below zero, while this gives 0.95.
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
  // The clip follows the axes, so titles and tick labels outside the frame are not cut off.
  d.clip(DRect2{d.xmin, d.ymin, d.xmax, d.ymax});
  draw_curves(*this, d, abscissa, curve_set, '1', position, scheme, 0, colors);
}

void Plot::add_line_plot(const DVector& abscissa, const DVector2& curve_set, int label, int position,
                         int scheme, int offset, int colors) {
  draw_curves(*this, *drawing, abscissa, curve_set, label, position, scheme, offset, colors);
}

namespace {

// Values of a DATA block: 12 significant digits in 15 columns, five to a
// line and a line break after the last.
void write_values(FILE* f, const DVector& v) {
  for (int32_t i = 1; i <= v.size(); ++i) {
    fprint_double(f, 12, 15, v[i]);
    // Seven values break after the fifth and the seventh. When the count is a multiple of five
    // both conditions meet in one break, so no blank line appears.
    if (i % 5 == 0 || i == v.size()) std::fputc('\n', f);
  }
}

}  // namespace

void Plot::array_plot(double* rangerecord, Evaluator& evaluator) {
  KX_TRACE("Plot::array_plot");
  FDrawing& d = *drawing;
  PlotBase& domain = *plotbase;
  // The conditional yields a temporary, either a copy of *style or a default style, and binding it
  // to the reference keeps it alive to the end of the function.
  const PlotStyle& st = style ? *style : PlotStyle();
  // The abscissa is stored in the plot base itself, so it outlasts this call.
  DVector& abscissa = domain.abscissae;
  const bool given_abscissa = domain.xtree != nullptr;
  if (given_abscissa) {
    if (domain.xtree->valclass != ValClass::Array)
      Parse_Error_at_tree(domain.xtree, "Illegal Plot Base.", nullptr, nullptr);
    arrays::eval_array(evaluator, abscissa, domain.xtree);
  }
  d.select_list(2);
  d.set_title_font(0);
  FILE* file = nullptr;
  // The file is closed on every way out, errors included.
  struct Closer {
    // Held by reference because the file is opened after the closer is built; it sees the pointer
    // as it is at exit.
    FILE*& f;
    ~Closer() {
      if (f) std::fclose(f);
    }
  } closer{file};
  if (export_) {
    file = get_print_file(1);
    if (file) print_header(file, 0);
    if (file && given_abscissa && !hasformat) {
      std::fprintf(file, "\n %s  %d\n", domain.axlabel.c_str(), static_cast<int>(abscissa.size()));
      write_values(file, abscissa);
    }
  }
  double ymin = 1e300, ymax = -1e300;
  const int32_t count = expressions.size();
  curves.Resize(count, count);
  integrals.resize(count, count);
  for (int32_t k = 1; k <= count; ++k) {
    integrals[k] = 0;
    const Tree* t = expressions[k];
    if (!t || t->valclass != ValClass::Array) Parse_Error_at_tree(t, "Illegal Plot Data", nullptr, nullptr);
    DVector& c = curves[k];
    arrays::eval_array(evaluator, c, t);
    // Without a given abscissa the points are numbered 1, 2, 3 and so on, using the length of the
    // first curve. The later curves must then match that length.
    if (!given_abscissa && k == 1) {
      abscissa.resize(c.size(), c.size());
      for (int32_t i = 1; i <= c.size(); ++i) abscissa[i] = i;
      if (file && !hasformat) {
        std::fprintf(file, "\n index  %d\n", static_cast<int>(abscissa.size()));
        write_values(file, abscissa);
      }
    }
    if (c.size() != abscissa.size()) {
      char text[96];
      std::snprintf(text, sizeof text, "ARRAYS are different length (%d : %d)", static_cast<int>(c.size()),
                    static_cast<int>(abscissa.size()));
      Parse_Error(location, text, nullptr, nullptr);
    }
    for (int32_t i = 1; i <= c.size(); ++i) {
      ymin = std::min(ymin, c[i]);
      ymax = std::max(ymax, c[i]);
    }
    if (dointegrate) integrals[k] = simpsint(abscissa, c);
    if (file && !hasformat) {
      std::fprintf(file, "\n DATA { %s : %s }\n", names.length() >= 1 ? names[1].c_str() : "",
                   k <= exprnames.length() ? exprnames[k].c_str() : "");
      if (dointegrate) std::fprintf(file, "{ Integral=%14.10e }\n", integrals[k]);
      write_values(file, c);
    }
  }
  // A formatted export writes one row per abscissa with the values of all curves, so it has to
  // wait until every curve is evaluated. The length check above keeps curves[k][i] in range.
  if (file && hasformat) {
    PDEData* pde = problem ? *problem : nullptr;
    DVector row;
    for (int32_t i = 1; i <= abscissa.size(); ++i) {
      row.resize(0, count + 1);
      for (int32_t k = 1; k <= count; ++k) row.push(curves[k][i]);
      const DPoint3 at{abscissa[i], 0, 0};
      print_point(file, at, at, row, format, formatloc, abscissa[i], pde ? pde->time : 0, false);
    }
  }
  // The legend.
  const double T = st.title_size;
  d.set_world_xy(false, 0, 0, 20, T);
  d.set_text_align(0, 0);
  d.set_text_color(st.pens[PlotStyle::kTextPen], 0);
  d.text_xy("ARRAY", 1, T - 2);
  const int32_t named = exprnames.length();
  for (int32_t i = 1; i <= named; ++i) {
    char text[160];
    std::snprintf(text, sizeof text, "%c: %s", alnum_label_char(i), exprnames[i].c_str());
    d.set_text_color(PlotStyle::level_color(style, i, named), 0);
    // Entries go down one unit at a time below the heading: the first at T - 4, the third at T -
    // 6.
    d.text_xy(text, 1, T - 4 - (i - 1));
  }
  // The legend is already drawn at this point; with no curve or no points there is no frame to
  // build.
  if (count < 1 || abscissa.size() < 1) return;
  // rangerecord supplies the requested y bounds, entry 0 the lower and entry 2 the upper. Values
  // beyond 1e299 in size mean that none was requested.
  double box[4] = {1e300, rangerecord[0], -1e300, rangerecord[2]};
  for (int32_t i = 1; i <= abscissa.size(); ++i) {
    box[0] = std::min(box[0], abscissa[i]);
    box[2] = std::max(box[2], abscissa[i]);
  }
  // Without a requested bound (or unless fixed) the data bound.
  if (!fixedrange || box[1] > 1e299) box[1] = std::min(box[1], ymin);
  if (!fixedrange || box[3] < -1e299) box[3] = std::max(box[3], ymax);
  DVector2 first;
  first.Resize(1, 1);
  first[1].assign_scaled(curves[1], 1.0);
  // A single curve gets position 0 and so no label.
  line_plot(box, abscissa, first, domain.axlabel.c_str(), count > 1 ? 1 : 0, 0, count);
  for (int32_t k = 2; k <= count; ++k) {
    DVector2 one;
    one.Resize(1, 1);
    one[1].assign_scaled(curves[k], 1.0);
    // The offset k - 1 gives curve k colour k of count, the same numbering as in the legend when
    // every curve has a name.
    add_line_plot(abscissa, one, alnum_label_char(k), count > 1 ? 1 : 0, 0, k - 1, count);
  }
  drawing->unclip();
}
