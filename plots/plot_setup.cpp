// The set-up that opens every plot kind's drawing and the label areas of a
// plot page (title area above, status area below), and the registration
// that lets data exports run the set-up.
#include "plots/plot_setup.h"

#include <cmath>
#include <cstdio>

#include "base/bstring.h"
#include "base/rt_exception.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "control/global_data.h"
#include "control/pde_data.h"
#include "datafiles/data_export.h"
#include "drawing/drawing.h"
#include "equations/evaluator.h"
#include "equations/fit_ops.h"
#include "expr/metric.h"
#include "mesh/model/comp_mesh.h"
#include "plots/plot.h"
#include "plots/plot_base.h"
#include "plots/plot_support.h"
#include "solvers/solution_set.h"

namespace {

// The 32-byte buffer holds the longest 64-bit long: a sign, 19 digits and the terminator.
void append_int(BString& out, long value) {
  char text[32];
  std::snprintf(text, sizeof text, "%ld", value);
  out.append_cstr(text);
}

// The number is formatted into scratch and then appended, so scratch loses its old content and
// must not be the same string as out. Callers pass one scratch for a whole line to reuse it.
void append_number(BString& out, BString& scratch, double value, int digits, bool trim, bool exponent) {
  scratch.format_double(value, digits, trim, exponent);
  out.append(scratch);
}

// A plain function that forwards to the member, so that it can be stored in the export hook table.
void plot_setup_hook(Plot& plot, bool count, Evaluator* evaluator, Evaluator* evaluator2) {
  plot.plot_setup(count, evaluator, evaluator2);
}

}  // namespace

// Replaces whatever out held; plot_labels relies on this and appends the mode and stage
// afterwards. A steady problem on grid 3 at order 2 starts as "name:  Grid#3  P2", the name being
// the problem's file name without folder and extension.
void status_line(const PDEData& pde, BString& out) {
  BString scratch;
  BString folder, name, ext;
  BString script;
  script.assign(pde.problem_name);
  split_path(script, folder, name, ext, '/');
  out.assign(name);
  out.append_cstr(":  ");
  if (pde.time_dependent) {
    out.append_cstr("Cycle=");
    append_int(out, pde.cycle);
    out.append_cstr("  Time=");
    append_number(out, scratch, pde.time, 6, false, false);
    out.append_cstr("  dt=");
    append_number(out, scratch, pde.deltat, 6, false, false);
  } else {
    out.append_cstr("Grid#");
    append_int(out, pde.grid_number);
  }
  out.append_cstr("  P");
  // A positive current_order wins; otherwise the problem's general order is shown.
  append_int(out, pde.current_order > 0 ? pde.current_order : pde.order);
  out.append_cstr("  Nodes=");
  append_int(out, pde.mesh ? pde.mesh->nnodes : 0);
  out.append_cstr(" Cells=");
  append_int(out, pde.mesh ? pde.mesh->ncells : 0);
  out.append_cstr(" RMS Err=");
  append_number(out, scratch, pde.rms_error, 6, true, true);
}

// Must run before an export that needs the set-up, since the hook is set only here.
void register_plot_setup() { data_export_hooks().plot_setup = plot_setup_hook; }

// The order matters: the mode's solution is selected first, so that the fits and range limits
// below are evaluated with the evaluators already pointing at it. Either evaluator may be null,
// and its steps are then skipped.
void Plot::plot_setup(bool count, Evaluator* evaluator, Evaluator* evaluator2) {
  KX_TRACE("Plot::plot_setup");
  PDEData* pde = problem ? *problem : nullptr;
  mode = static_cast<uint16_t>(pde ? pde->current_mode : 0);
  if (mode != 0) {
    // Modes count from 1, and 0 means a plot without a mode, so the mode equal to count is still
    // valid.
    if (!pde->eigenmodes || mode > pde->eigenmodes->count)
      Exec_Error("Plot::plot_setup: a plot of a mode that was not computed");
    SolutionSet* set = &(*pde->eigenmodes)[mode];
    if (evaluator) evaluator->set_solution(set, 0);
    if (evaluator2) evaluator2->set_solution(set, 0);
  }
  if (count) ++framecount;
  if (kind != 10 && evaluator && fits.size() > 0) Fit::validate_fits(fits, *evaluator, false);
  surfacedomain = 0;
  if (!plotbase) Exec_Error("No Pbase!");
  PlotBase& d = *plotbase;
  // A zoom box with no x extent counts as unset and takes the whole mesh bounds. Only x is tested.
  if (d.zoombox.x1 - d.zoombox.x0 == 0 && pde && pde->mesh) {
    const double* b = pde->mesh->bounds;
    d.zoombox = DRect3{b[0], b[1], b[2], b[3], b[4], b[5]};
  }
  surfacedomain = d.onsurface > 0 ? 1 : 0;
  // First match wins: an explicit zoomfit value, then a plot restricted to regions, then a moving
  // problem, which fits the frame unless framed is set.
  if (d.zoomfit) {
    fitframe = d.zoomfit;
  } else if (d.OnRegion.size() > 0) {
    fitframe = 1;
  } else if (pde && pde->moving) {
    fitframe = d.framed ? 0 : 1;
  } else {
    fitframe = 0;
  }
  // A missing limit, or a missing evaluator, leaves an inverted range (1e300 down to -1e300) that
  // marks the limit as not given. The two defaults differ, so leaving out both never raises the
  // zero range error; limits of 2 and 2 do.
  range[0][0] = rangemin && evaluator ? evaluator->eval_root(rangemin) : 1e300;
  range[0][2] = rangemax && evaluator ? evaluator->eval_root(rangemax) : -1e300;
  if (range[0][0] == range[0][2]) Parse_Error_at_tree(rangemax, "Zero Range Specified!", nullptr, nullptr);
  // Flattens the two rows of four, so range[1][2] lands in workrange[6].
  for (int r = 0; r < 2; ++r)
    for (int k = 0; k < 4; ++k) workrange[4 * r + k] = range[r][k];
  // The interactive program's pane of the plot (the batch program has no
  // panel).
  if (pane != 0 && pde && pde->plot_panel && have_window_services())
    window_services().bind_plot_pane(*pde, *this, count);
  if (penwidth != 0 && drawing) {
    // Binding a pane makes the data list current; without a pane (the
    // batch program) the pen width goes to the same list.
    drawing->select_list(1);
    drawing->set_pen_width(penwidth);
  }
}

// Draws into list 3 for the header and list 4 for the footer, and returns with list 4 selected.
// Without a drawing it does nothing.
void Plot::plot_labels(bool withreports, Evaluator* evaluator) {
  KX_TRACE("Plot::plot_labels");
  if (!drawing) return;
  PDEData* pde = problem ? *problem : nullptr;
  FDrawing& page = *drawing;
  // With no style set, the reference keeps a default PlotStyle alive until the function ends.
  const PlotStyle& st = style ? *style : PlotStyle();
  // Header: title on the left, time stamp and version on the right.
  page.select_list(3);
  // The world is two units high, so the right-hand texts at y 1 and y 0 stand on separate lines.
  page.set_world_xy(false, 0, 0, 1, 2);
  page.unclip();
  // Header and footer take their own sizes (lines per list height), not
  // the data list's title and label divisors: those make them unreadable.
  page.set_font_size(static_cast<int>(st.size3), 0);
  page.set_text_color(st.pens[PlotStyle::kTextPen], 1);
  page.set_text_align(0, 0);
  page.text_xy(pde ? pde->title.c_str() : "", 0, 0.3);
  page.set_text_align(1, 0);
  page.text_xy(pde ? pde->time_text.c_str() : "", 1, 1);
  page.text_xy(global_data().title.c_str(), 1, 0);
  // Footer: status, REPORT and integral lines.
  page.select_list(4);
  // Three lines high: status at y 2, reports at y 1, and integrals below them.
  page.set_world_xy(false, 0, 0, 1, 3);
  page.unclip();
  page.set_font_size(static_cast<int>(st.size4), 0);
  page.set_text_align(0, 0);
  BString line, scratch;
  if (pde) status_line(*pde, line);
  if (mode > 0 && pde) {
    line.append_cstr(" Mode ");
    append_int(line, mode);
    // An eigenvalue list shorter than the mode number gives 0 instead of an out-of-range read.
    const double re = mode <= pde->eigenvalues_real.size() ? pde->eigenvalues_real[mode] : 0;
    const double im = mode <= pde->eigenvalues_imag.size() ? pde->eigenvalues_imag[mode] : 0;
    // The imaginary part is shown only when it matters relative to the real one. With re 5 the
    // threshold is 5e-9, so an im of 1e-12 prints as a plain real Lambda.
    if (std::fabs(im) > 1e-9 * std::fabs(re)) {
      line.append_cstr(" Lambda=(");
      append_number(line, scratch, re, 6, true, false);
      line.append_cstr(",");
      append_number(line, scratch, im, 6, true, false);
      line.append_cstr(")  ");
    } else {
      line.append_cstr(" Lambda=");
      append_number(line, scratch, re, 6, true, false);
      line.append_cstr("  ");
    }
  }
  if (pde && pde->stages > 0) {
    line.append_cstr(" Stage ");
    append_int(line, pde->stage);
    line.append_cstr("  ");
  }
  page.text_xy(line.c_str(), 0, 2);
  bool reported = false;
  if (withreports && reportnames.length() > 0 && pde && evaluator) {
    line.assign_cstr("   ");
    for (int32_t i = 1; i <= reportnames.length(); ++i) {
      line.append(reportnames[i]);
      // A name without a value list prints alone; one with two values prints as "name= v1, v2".
      const int32_t nvalues = i <= reportlists.size() ? reportlists[i].size() : 0;
      for (int32_t k = 1; k <= nvalues; ++k) {
        line.append_cstr(k == 1 ? "= " : ", ");
        pde->format_value(scratch, report_tree(i, k), *evaluator);
        line.append(scratch);
      }
      line.append_cstr("  ");
    }
    page.text_xy(line.c_str(), 0, 1);
    reported = true;
  }
  if (dointegrate) {
    const int system = pde && pde->metric ? pde->metric->system : 0;
    const char* prefix = "";
    // In these two systems the prefix follows surfaceintegral, and kinds other than 1, 6 and 7 get
    // none. In the others only a plot on a surface gets a prefix.
    if (system == 5 || system == 6) {
      if (kind == 1) prefix = surfaceintegral ? "Surf_" : "Line_";
      else if (kind == 6 || kind == 7) prefix = surfaceintegral ? "Vol_" : "Area_";
    } else if (plotbase && plotbase->onsurface > 0) {
      prefix = kind == 1 ? "Line_" : "Surf_";
    }
    line.assign_cstr("   ");
    const int32_t n = integrals.size();
    for (int32_t i = 1; i <= n; ++i) {
      line.append_cstr(prefix);
      // A single integral needs no label character; several are told apart by one, counted from 1.
      if (n == 1) {
        line.append_cstr("Integral= ");
      } else {
        // Past the label characters a placeholder keeps the text whole.
        const int c = alnum_label_char(i);
        char label[24];
        std::snprintf(label, sizeof label, "Integral(%c)= ", c != 0 ? c : '?');
        line.append_cstr(label);
      }
      append_number(line, scratch, integrals[i], 8, true, false);
      line.append_cstr("  ");
    }
    // Integrals move up to y 1 when no report line was drawn there.
    page.text_xy(line.c_str(), 0, reported ? 0 : 1);
  }
}
