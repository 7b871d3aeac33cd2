// Summary plots: a page of text with the plot's title and one line per
// REPORT item, and the same lines in the plot's text export.
#include "plots/plot_kinds_other.h"

#include <algorithm>
#include <cstdio>

#include "base/bstring.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "drawing/drawing.h"
#include "drawing/plot_style.h"
#include "equations/evaluator.h"
#include "plots/plot.h"

void Plot::summary_plot(Evaluator& evaluator) {
  KX_TRACE("Plot::summary_plot");
  PDEData* pde = problem ? *problem : nullptr;
  FILE* file = nullptr;
  if (export_) {
    file = get_print_file(framecount);
    if (file) print_header(file, 0);
    else export_ = 0;  // the message was given; the page is still drawn
  }
  FDrawing& page = *drawing;
  const PlotStyle st = style ? *style : PlotStyle();
  page.select_list(1);
  page.unclip();
  page.set_pen_color(st.pens[PlotStyle::kTextPen]);
  page.set_text_color(st.pens[PlotStyle::kTextPen], 1);

  // One text line is one world unit; a long list may grow the page so that
  // it fits in two columns.
  int n = static_cast<int>(st.title_size);
  if (n < 1) n = 35;
  const int items = reportnames.length();
  const bool titled = names.length() >= 1 && names[1].length() > 0;
  const int k = titled ? 5 : 3;
  if (items > n - k) {
    int longest = 0;
    for (int32_t i = 1; i <= items; ++i) longest = std::max(longest, reportnames[i].length());
    const int l = 3 * longest;
    const int h = items / 2;
    const int rows = 4 * std::max(h, n) >= l ? h : items;
    n = std::max(n, rows + k);
  }
  page.set_font_size(n, 0);
  page.set_text_align(0, 0);
  page.set_world_xy(false, 0, 0, n, n);

  double y = n - 2;
  if (titled) {
    page.text_xy(names[1].c_str(), 1, y);
    if (file) std::fprintf(file, " %s\n", names[1].c_str());
    y -= 2;
  }
  const double top = y;
  double x = 1;
  BString line, value;
  for (int32_t i = 1; i <= items; ++i) {
    line.assign(reportnames[i]);
    const int32_t nvalues = i <= reportlists.size() ? reportlists[i].size() : 0;
    for (int32_t v = 1; v <= nvalues; ++v) {
      line.append_cstr(v == 1 ? "= " : ", ");
      if (pde) pde->format_value(value, report_tree(i, v), evaluator);
      line.append(value);
    }
    page.text_xy(line.c_str(), x, y);
    if (file) std::fprintf(file, " %s\n", line.c_str());
    y -= 1;
    if (y < 0) {
      x += 0.5 * n;
      y = top;
    }
  }
  if (file) std::fclose(file);
}

void summary_do_plot(Plot& plot, bool count, Evaluator* evaluator, Evaluator* evaluator2) {
  KX_TRACE("Plot::do_plot(SummaryPlot)");
  plot.plot_setup(count, evaluator, evaluator2);
  if (evaluator) plot.summary_plot(*evaluator);
  // The page lists the REPORT values itself: none in the footer.
  plot.plot_labels(false, evaluator);
  plot.drawing->swap_redraw();
  if (count) plot.check_bmp();
  if (PDEData* pde = plot.problem ? *plot.problem : nullptr) pde->test_interrupt(plot.threadindex);
}
