// HISTORY plots (kind 10): the sampled values of each expression at each AT
// point (or mode) against time, stage or the plot's own abscissa, with a
// sketch of the domain marking the points, and the DATA blocks of their
// export.
//
// The problem's headers come first: the mesh's node kinds Joint, Edge and
// Face would hide the domain's classes of those names.
#include "control/pde_data.h"

#include <algorithm>
#include <cstdio>

#include "base/bstring.h"
#include "base/rt_exception.h"
#include "base/trace.h"
#include "drawing/drawing.h"
#include "drawing/plot_style.h"
#include "equations/evaluator.h"
#include "mesh/model/comp_mesh.h"
#include "numerics/bounds.h"
#include "plots/plot.h"
#include "plots/plot_history_kind.h"
#include "plots/plot_kinds.h"
#include "plots/plot_support.h"

using namespace plot_support;

namespace {

// The range start of a history that never set one (the single-precision
// constant, widened as the record stores it).
const double kNoRangeStart = static_cast<double>(-1e37f);

bool listed(const DVector& list, double x) {
  for (int32_t i = 1; i <= list.size(); ++i)
    if (list[i] == x) return true;
  return false;
}

// Values of a DATA block: 12 significant digits in 15 columns, five to a
// line and a line break after the last. With a value list only the values
// at listed abscissas are written (and counted for the line breaks).
void write_shown(FILE* f, const DVector& x, const DVector& v, const DVector& list) {
  int written = 0;
  for (int32_t i = 1; i <= v.size(); ++i) {
    if (list.size() > 0 && !listed(list, x[i])) continue;
    fprint_double(f, 12, 15, v[i]);
    if (++written % 5 == 0) std::fputc('\n', f);
  }
  if (written % 5 != 0) std::fputc('\n', f);
}

// The shown run of the samples: first..first+n-1 of the history's
// abscissa.
struct ShownRun {
  int32_t first = 1;
  int32_t n = 0;
  bool exact_x = false;  // the x range is the history's interval
};

ShownRun shown_run(const HistoryPlot& h, const DVector& x, int32_t total, bool own_abscissa,
                   double now) {
  ShownRun run;
  int32_t last = total;
  if (!own_abscissa) {
    if (h.rangestart > kNoRangeStart) {
      while (run.first <= total && !(x[run.first] > h.rangestart)) ++run.first;
    } else if (h.window > 0) {
      while (run.first <= total && x[run.first] < now - h.window) ++run.first;
    } else if (h.interval[1] > h.interval[0]) {
      while (run.first <= total && x[run.first] < h.interval[0]) ++run.first;
      last = run.first - 1;
      while (last + 1 <= total && x[last + 1] <= h.interval[1]) ++last;
      run.exact_x = true;
    }
  }
  run.n = std::max(0, last - run.first + 1);
  return run;
}

void copy_run(DVector& out, const DVector& in, const ShownRun& run) {
  out.resize(run.n, run.n);
  for (int32_t i = 1; i <= run.n; ++i) out[i] = in[run.first + i - 1];
}

}  // namespace

void Plot::time_plot(double* rangerecord, Evaluator& evaluator) {
  KX_TRACE("Plot::time_plot");
  if (kind != 10) Exec_Error("Plot::time_plot: not a history plot");
  auto& h = static_cast<HistoryPlot&>(*this);
  PDEData* pde = problem_of(*this);
  if (!pde || !drawing) Exec_Error("HistoryPlot: no problem to plot");
  FDrawing& d = *drawing;
  const PlotStyle& st = style ? *style : PlotStyle();

  // Abscissa and its title: the plot's own (VERSUS, stage number) or the
  // problem's sample times.
  const bool own_abscissa = versus || h.sampling == 'S';
  const DVector& abscissa = own_abscissa ? h.abscissa : pde->history_times;
  BString xtitle;
  if (own_abscissa) {
    xtitle.assign(axistitle);
  } else {
    const BString* name = pde->coordinate_name(6);
    if ((name == nullptr || name->length() == 0) && pde->default_coordinate_names.length() >= 6)
      name = &pde->default_coordinate_names[6];
    if (name) xtitle.assign(*name);
  }
  const int32_t curve_count = h.samples.size();
  const int32_t per_curve = curve_count >= 1 ? h.samples[1].size() : 0;
  const int32_t lines = curve_count * per_curve;
  // Every sample vector grows with the abscissa; a shorter one (a history
  // restored from an earlier stage) limits what can be shown.
  int32_t total = abscissa.size();
  for (int32_t c = 1; c <= curve_count; ++c)
    for (int32_t k = 1; k <= h.samples[c].size(); ++k) total = std::min(total, h.samples[c][k].size());
  const ShownRun run = shown_run(h, abscissa, total, own_abscissa, pde->time);
  // The footer's integral line reads integrals: one per drawn line, in the
  // order of the lines; none until there is something to integrate.
  integrals.resize(0, std::max(lines, 1));

  points.resize(0, 8);
  get_atpoints(evaluator);
  if (run.n < 2) return;

  DVector xs;
  copy_run(xs, abscissa, run);
  const bool three_d = pde->dimensions == 3;
  if (!exportonly) {
    // The domain sketch with the AT points marked by their letters.
    d.select_list(2);
    d.set_title_font(0);
    if (pde->mesh && three_d) {
      // A 3-D domain is sketched by its box, framed with the coordinate names.
      const char* names[3];
      for (int k = 1; k <= 3; ++k) {
        const BString* name = pde->coordinate_name(k);
        if ((name == nullptr || name->length() == 0) && pde->default_coordinate_names.length() >= k)
          name = &pde->default_coordinate_names[k];
        names[k - 1] = name ? name->c_str() : "";
      }
      DBounds box;
      pde->mesh->draw_boundaries(d, &box, view, names[0], names[1], names[2]);
    } else if (pde->mesh) {
      pde->mesh->draw_boundaries(d);
    }
    d.set_text_align(0.5, 0.5);
    char label[2] = {0, 0};
    for (int32_t k = 1; k <= points.size(); ++k) {
      label[0] = static_cast<char>(contour_label_char(static_cast<int>(k)));
      d.set_text_color(PlotStyle::level_color(style, static_cast<int>(k), std::max(lines, 1)), 0);
      if (three_d)
        d.text3(points[k], label);
      else
        d.text_xy(label, points[k].x, points[k].y);
    }
  }

  FILE* file = nullptr;
  // The file is closed on every way out, errors included.
  struct Closer {
    FILE*& f;
    ~Closer() {
      if (f) std::fclose(f);
    }
  } closer{file};
  if (export_) {
    file = get_print_file(1);
    if (file) print_header(file, 0);
    if (file && !hasformat) {
      const int count = listvalues.size() > 0 ? listvalues.size() : run.n;
      std::fprintf(file, "\n %s  %d\n", xtitle.c_str(), count);
      write_shown(file, xs, xs, listvalues);
    }
  }

  // The shown runs, per curve one vector per point (or mode).
  DVector3 shown;
  shown.Resize(curve_count, curve_count);
  if (h.curveintegrals.size() < curve_count) h.curveintegrals.Resize(curve_count, curve_count);
  double ymin = 1e300, ymax = -1e300;
  const char* title = names.length() >= 1 ? names[1].c_str() : "";
  for (int32_t c = 1; c <= curve_count; ++c) {
    const int32_t count = h.samples[c].size();
    shown[c].Resize(count, count);
    if (h.curveintegrals[c].size() < count) h.curveintegrals[c].resize(count, count);
    // In layout 1 the curves are the modes of the single expression.
    const int32_t item = modelayout == 1 ? 1 : c;
    const char* item_name = item <= exprnames.length() ? exprnames[item].c_str() : "";
    for (int32_t k = 1; k <= count; ++k) {
      DVector& v = shown[c][k];
      copy_run(v, h.samples[c][k], run);
      for (int32_t i = 1; i <= v.size(); ++i) {
        ymin = std::min(ymin, v[i]);
        ymax = std::max(ymax, v[i]);
      }
      if (dointegrate) {
        h.curveintegrals[c][k] = simpsint(xs, v);
        integrals.push(h.curveintegrals[c][k]);
      }
      if (file && !hasformat) {
        if (atpoints.size() > 0 && k <= points.size()) {
          const DPoint3& p = points[k];
          std::fprintf(file, "\n DATA { %s : %s AT (%g", title, item_name, p.x);
          if (pde->dimensions >= 2) std::fprintf(file, ",%g", p.y);
          if (three_d) std::fprintf(file, ",%g", p.z);
          std::fputs(") }\n", file);
        } else {
          std::fprintf(file, "\n DATA { %s : %s }\n", title, item_name);
        }
        if (dointegrate) std::fprintf(file, "{ Integral=%14.10e }\n", h.curveintegrals[c][k]);
        write_shown(file, xs, v, listvalues);
      }
    }
  }
  if (file && hasformat) {
    DVector row;
    for (int32_t i = 1; i <= run.n; ++i) {
      if (listvalues.size() > 0 && !listed(listvalues, xs[i])) continue;
      row.resize(0, lines + 1);
      for (int32_t c = 1; c <= curve_count; ++c)
        for (int32_t k = 1; k <= shown[c].size(); ++k) row.push(shown[c][k][i]);
      const DPoint3 at{xs[i], 0, 0};
      print_point(file, at, at, row, format, formatloc, xs[i], own_abscissa ? pde->time : xs[i], false);
    }
  }
  if (exportonly) return;

  // The legend: the kind, the expressions, the modes.
  const double T = st.title_size;
  d.select_list(2);
  d.set_title_font(0);
  d.set_world_xy(false, 0, 0, 20, T);
  d.set_text_align(0, 0);
  d.set_text_color(st.pens[PlotStyle::kTextPen], 0);
  d.text_xy("HISTORY", 1, T - 2);
  const int32_t named = exprnames.length();
  double y = T - 4;
  for (int32_t i = 1; i <= named; ++i, y -= 1) {
    char text[160];
    if (named == 1)
      std::snprintf(text, sizeof text, "%s", exprnames[i].c_str());
    else
      std::snprintf(text, sizeof text, "%c: %s", alnum_label_char(static_cast<int>(i)), exprnames[i].c_str());
    d.set_text_color(PlotStyle::level_color(style, static_cast<int>(i), named), 0);
    d.text_xy(text, 1, y);
  }
  if (pde->modes > 1 && (modelayout == 1 || modelayout == 2)) {
    char text[48];
    if (modelayout == 1)
      std::snprintf(text, sizeof text, "Modes 1-%d", static_cast<int>(pde->modes));
    else
      std::snprintf(text, sizeof text, "Modes a-%c", contour_label_char(static_cast<int>(pde->modes)));
    d.set_text_color(st.pens[PlotStyle::kTextPen], 0);
    d.text_xy(text, 1, y);
  }
  if (lines < 1) return;

  // The frame: the shown abscissa (or exactly the interval), the requested
  // value range widened to the data unless it is fixed.
  double box[4] = {1e300, rangerecord[0], -1e300, rangerecord[2]};
  if (run.exact_x) {
    box[0] = h.interval[0];
    box[2] = h.interval[1];
  } else {
    for (int32_t i = 1; i <= xs.size(); ++i) {
      box[0] = std::min(box[0], xs[i]);
      box[2] = std::max(box[2], xs[i]);
    }
  }
  if (!fixedrange || box[1] > 1e299) box[1] = std::min(box[1], ymin);
  if (!fixedrange || box[3] < -1e299) box[3] = std::max(box[3], ymax);
  const uint8_t keptlogs = logaxes;
  check_logs(2, box[0], box[1], 0);
  const bool labelled = lines > 1;
  const int position = labelled && curve_count > 1 ? 1 : 0;
  const int scheme = !labelled || per_curve == 1 ? 0 : curve_count == 1 ? 1 : 2;
  line_plot(box, xs, shown[1], xtitle.c_str(), position, scheme, lines);
  for (int32_t c = 2; c <= curve_count; ++c)
    add_line_plot(xs, shown[c], alnum_label_char(static_cast<int>(c)), position, scheme,
                  static_cast<int>((c - 1) * per_curve), lines);
  d.unclip();
  logaxes = keptlogs;
}

void history_do_plot(Plot& plot, bool count, Evaluator* evaluator, Evaluator* evaluator2) {
  KX_TRACE("Plot::do_plot(HistoryPlot)");
  plot.plot_setup(count, evaluator, evaluator2);
  if (!evaluator || !problem_of(plot) || !plot.drawing) Exec_Error("HistoryPlot: no problem to plot");
  plot.time_plot(plot.workrange, *evaluator);
  plot.plot_labels(true, evaluator);
  plot.drawing->swap_redraw();
  if (count) plot.check_bmp();
  interrupt_test(plot);
}
