// The output of an eigenvalue problem. Every plot and monitor belongs to
// one mode (its copies made by the parser) or to none; a pass binds the
// evaluators and the fits to each mode in turn and draws that mode's
// plots, then the plots of no mode. The eigenvalue page lists the
// eigenvalues, or the REPORT items of the problem's summary page per mode.
//
// The problem's headers come first: the mesh's node kinds Joint, Edge and
// Face would hide the domain's classes of those names.
#include "control/pde_data.h"

#include <cstdio>
#include <vector>

#include "base/bfile.h"
#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "control/global_data.h"
#include "drawing/drawing.h"
#include "drawing/page_list.h"
#include "drawing/plot_style.h"
#include "equations/evaluator.h"
#include "equations/fit_list.h"
#include "equations/fit_ops.h"
#include "equations/formulas.h"
#include "expr/tree.h"
#include "mesh/model/comp_mesh.h"
#include "plots/plot.h"
#include "plots/plot_base.h"
#include "plots/plot_driver.h"
#include "plots/plot_eigen.h"
#include "plots/plot_kinds.h"
#include "plots/plot_list.h"
#include "plots/plot_setup.h"
#include "solvers/solution_set.h"

namespace {

constexpr const char* kPageTitle = "Eigenvalues:";

// Holds the problem's plot lock; a pass that has to wait says so.
class PassLock {
 public:
  PassLock(PDEData& p, const char* owner, int32_t waiting) : p_(p), owner_(owner) {
    if (!p.plotlock.try_lock(owner, p.thread_slot)) {
      if (have_window_services())
        window_services().progress_start(p.job_item(), "Wait for Plot Action", waiting);
      p.plotlock.lock(owner, p.thread_slot);
    }
  }
  ~PassLock() { p_.plotlock.unlock(owner_); }
  PassLock(const PassLock&) = delete;
  PassLock& operator=(const PassLock&) = delete;

 private:
  PDEData& p_;
  const char* owner_;
};

bool is_picture(int32_t kind) { return (kind >= 1 && kind <= 12) || (kind >= 20 && kind <= 22); }

// A mode's solution set; a mode the solver did not compute is an internal
// fault (the parser makes copies for 1..MODES only).
SolutionSet* mode_set(PDEData& p, int32_t m) {
  if (!p.eigenmodes || m < 1 || m > p.eigenmodes->count)
    Exec_Error("DoPlot: a plot of a mode that was not computed");
  return &(*p.eigenmodes)[m];
}

// Mode m current: the fits and the cached on-grid values are out of date,
// the evaluators read mode m's solution.
void enter_mode(PDEData& p, int32_t m, Evaluator* a, Evaluator* b) {
  p.current_mode = m;
  if (p.formulas && p.formulas->fits) Fit::invalidate_fits(*p.formulas->fits, nullptr, 3);
  PlotBase::invalidate_ongrids(p.plot_bases);
  SolutionSet* set = mode_set(p, m);
  if (a) a->set_solution(set, 0);
  if (b) b->set_solution(set, 0);
}

// The entries of a list in drawing order: mode 1 to MODES, then mode 0.
// Taken before anything is drawn: drawing sets a plot's mode.
std::vector<std::pair<int32_t, Plot*>> mode_order(PDEData& p, const NVector& list) {
  std::vector<std::pair<int32_t, Plot*>> out;
  for (int32_t m = 1; m <= p.modes; ++m)
    for (int32_t i = 1; i <= list.size(); ++i)
      if (Plot* plot = p.plots.plot(list[i]); plot && plot->mode == m) out.emplace_back(m, plot);
  for (int32_t i = 1; i <= list.size(); ++i)
    if (Plot* plot = p.plots.plot(list[i]); plot && plot->mode == 0) out.emplace_back(0, plot);
  return out;
}

// Draws the entries in order; the mode is changed only between modes.
void draw_in_modes(PDEData& p, const std::vector<std::pair<int32_t, Plot*>>& order, bool count,
                   Evaluator* a, Evaluator* b) {
  int32_t current = -1;
  for (const auto& [m, plot] : order) {
    if (m != 0 && m != current) {
      enter_mode(p, m, a, b);
      current = m;
    }
    if (m == 0) {
      // A plot takes the current mode as its own: a mode-free plot drawn
      // under the last mode would belong to that mode from then on.
      const int32_t last = p.current_mode;
      p.current_mode = 0;
      try {
        plot->do_plot(count, a, b);
      } catch (...) {
        p.current_mode = last;
        throw;
      }
      p.current_mode = last;
    } else {
      plot->do_plot(count, a, b);
    }
    if (have_window_services()) window_services().progress_increment(p.job_item(), 1);
  }
}

void show_group(PDEData& p, bool plots) {
  const NVector& panes = plots ? p.plot_panes : p.monitor_panes;
  if (have_window_services())
    window_services().display_panes(p, panes.size() > 0 ? panes.data + 1 : nullptr, panes.size());
  p.monitors_shown = plots ? 0 : 1;
  p.plots_shown = plots ? 1 : 0;
}

// The records of the drawn plots (the group header is the caller's), the
// end word, and a flush so a viewer can follow the run.
void write_records(PDEData& p, const std::vector<std::pair<int32_t, Plot*>>& order) {
  if (p.graphics_file == nullptr) return;
  for (const auto& entry : order) entry.second->write_pgx();
  p.graphics_file->write_short(0);
  p.graphics_file->flush();
}

// Mode-dependent: the item reads the solution, an eigenvalue or the mode.
bool mode_dependent(const Tree* t) {
  if (t == nullptr) return false;
  switch (t->op) {
    case TreeOp::varble:
    case TreeOp::Rlambda:
    case TreeOp::Ilambda:
    case TreeOp::Lambda:
    case TreeOp::mode:
      return true;
    case TreeOp::subref:
      return mode_dependent(t->left);
    default:
      break;
  }
  for (int k = 1; k <= t->nleaf && k <= 3; ++k)
    if (mode_dependent(t->leaf(k))) return true;
  return false;
}

bool is_string(const Tree* t) { return t && t->valclass == static_cast<uint8_t>(ValClass::String); }

// "name=v1,v2" or the string values, appended to line.
void append_item(PDEData& p, const Plot& page, int32_t item, Evaluator& ev, BString& line) {
  const TreeVector* trees = item <= page.reportlists.size() ? &page.reportlists[item] : nullptr;
  const int32_t n = trees ? trees->size() : 0;
  bool named = true;
  for (int32_t k = 1; k <= n; ++k)
    if (is_string((*trees)[k])) named = false;
  if (named && item <= page.reportnames.length()) line.append(page.reportnames[item]);
  BString value;
  for (int32_t k = 1; k <= n; ++k) {
    const Tree* t = (*trees)[k];
    if (t == nullptr) continue;
    if (is_string(t)) {
      const char* s = ev.stringeval(t);
      if (s) line.append_cstr(s);
      continue;
    }
    line.append_cstr(k == 1 ? "=" : ",");
    p.format_value(value, page.report_tree(item, k), ev);
    line.append(value);
  }
}

// The problem's own page, made on first use.
Plot& own_page(PDEData& p) {
  if (p.eigen_page == nullptr) {
    auto* page = new SummaryPlot(11, p.handle);
    page->names.push(BString(kPageTitle));
    p.eigen_page = page;
  }
  return *p.eigen_page;
}

// The eigenvalue page: the summary page custom, or the problem's own. ev
// evaluates the summary page's REPORT items (null when it has none).
void draw_page(PDEData& p, Plot* custom, Plot& page, bool record, Evaluator* ev) {
  FILE* out = nullptr;
  if (custom && custom->export_) {
    out = custom->get_print_file(custom->framecount);
    custom->print_header(out, 0);
  }
  struct Closer {
    FILE*& f;
    ~Closer() {
      if (f) std::fclose(f);
    }
  } closer{out};

  // The pane shows the page's plot.
  p.eigenvalue_plot = &page;
  if (have_window_services()) {
    window_services().set_pane_plot(p, 1, &page);
    window_services().set_pane_caption(p, 1, "Eigenvalues");
  }
  FDrawing& d = *page.drawing;
  const PlotStyle& st = page.style ? *page.style : PlotStyle();

  // Header: title, time stamp, version, as on every plot.
  d.select_list(3);
  d.set_world_xy(false, 0, 0, 1, 2);
  d.unclip();
  d.set_font_size(static_cast<int>(st.size3), 0);
  d.set_text_color(st.pens[PlotStyle::kTextPen], 1);
  d.set_text_align(0, 0);
  d.text_xy(p.title.c_str(), 0, 0.3);
  d.set_text_align(1, 0);
  d.text_xy(p.time_text.c_str(), 1, 1);
  d.text_xy(global_data().title.c_str(), 1, 0);
  // Footer: the status line.
  d.select_list(4);
  d.set_world_xy(false, 0, 0, 1, 3);
  d.unclip();
  d.set_font_size(static_cast<int>(st.size4), 0);
  d.set_text_align(0, 0);
  BString line;
  status_line(p, line);
  d.text_xy(line.c_str(), 0, 2);

  // Data: L lines on an L by L world.
  int lines = static_cast<int>(st.title_size);
  if (custom && custom->font != 0) lines = custom->font;
  if (lines < 3) lines = 3;
  const double L = lines;
  d.select_list(1);
  d.set_world_xy(false, 0, 0, L, L);
  d.unclip();
  d.set_font_size(L, 0);
  d.set_text_color(st.pens[PlotStyle::kTextPen], 1);
  d.set_text_align(0, 0);
  double y = L - 2;
  bool prefix = true;
  std::vector<int32_t> per_mode;
  if (custom) {
    d.text_xy(custom->names.length() >= 1 ? custom->names[1].c_str() : "", 1, y);
    y -= 2;
    prefix = false;
    bool wrote = false;
    for (int32_t r = 1; r <= custom->reportnames.length(); ++r) {
      bool dependent = false;
      if (r <= custom->reportlists.size())
        for (int32_t k = 1; k <= custom->reportlists[r].size(); ++k)
          if (mode_dependent(custom->reportlists[r][k])) dependent = true;
      if (dependent) {
        per_mode.push_back(r);
        prefix = true;
        continue;
      }
      line.assign_cstr("");
      append_item(p, *custom, r, *ev, line);
      d.text_xy(line.c_str(), 1, y);
      y -= 1;
      if (out) std::fprintf(out, " %s\n", line.c_str());
      wrote = true;
    }
    if (wrote) y -= 1;
  } else {
    d.text_xy(kPageTitle, 1, y);
    y -= 1;
  }

  const double first_y = y;
  double x = 1;
  BString number;
  for (int32_t m = 1; m <= p.modes; ++m) {
    line.assign_cstr("");
    if (prefix) {
      char head[32];
      std::snprintf(head, sizeof head, "Mode %*d: ", 3, static_cast<int>(m));
      line.append_cstr(head);
    }
    if (custom) {
      if (!per_mode.empty()) {
        enter_mode(p, m, ev, nullptr);
        if (custom->fits.size() > 0) Fit::validate_fits(custom->fits, *ev, false);
        for (int32_t r : per_mode) {
          append_item(p, *custom, r, *ev, line);
          line.append_cstr("  ");
        }
      }
      if (out) std::fprintf(out, " %s\n", line.c_str());
    } else {
      const double re = m <= p.eigenvalues_real.size() ? p.eigenvalues_real[m] : 0;
      if (p.complex_eigenvalues) {
        const double im = m <= p.eigenvalues_imag.size() ? p.eigenvalues_imag[m] : 0;
        line.append_cstr("(");
        number.format_double(re, p.digits, false, false);
        line.append(number);
        line.append_cstr(",");
        number.format_double(im, p.digits, false, false);
        line.append(number);
        line.append_cstr(")");
      } else {
        number.format_double(re, p.digits, false, false);
        line.append(number);
      }
    }
    d.text_xy(line.c_str(), x, y);
    y -= 1;
    if (y < 1) {
      y = first_y;
      x += L / 2;
    }
  }
  d.swap_redraw();
  if (out) {
    std::fclose(out);
    out = nullptr;
  }
  // The page plot's EPS, SVG, PNG or JPG clauses, for the pages that count
  // (those kept in the graphics file), as every plot kind does.
  if (custom && record) custom->check_bmp();

  if (!record) return;
  if (ThreadContext* tc = current_thread_context(p.thread_slot); tc && tc->debug_file)
    std::fprintf(tc->debug_file, "DUMP PLOT %d %s\n", 1, kPageTitle);
  BFile* stream = p.graphics_file;
  if (!stream) return;
  stream->write_ushort(1);  // plot number
  stream->write_ushort(1);  // plot index
  stream->write_ushort(0);  // mode
  stream->write_ushort(1);  // frame count
  stream->write_bstring(BString(kPageTitle));
  // No kind word follows: the viewer takes the page as kind 0.
  stream->write_ushort(0);
  d.writeplot(*stream, 1);
}

}  // namespace

void plot_driver::eig_list(PDEData& p, bool record) {
  KX_TRACE_THREAD("DoPlot::eig_list", p.thread_slot);
  Plot* custom = p.summary_plot;
  Plot& page = custom ? *custom : own_page(p);
  if (!page.drawing) Exec_Error("DoPlot::eig_list: the eigenvalue page has no drawing");
  // Only the REPORT items of a summary page need the solution.
  if (!custom || page.reportnames.length() == 0) {
    draw_page(p, custom, page, record, nullptr);
    return;
  }
  ScopedEvaluator ev(p.mesh, p.solutions[0], p.thread_slot, p.time0);
  draw_page(p, custom, page, record, ev.get());
}

void plot_driver::show_eig_monitors(PDEData& p) {
  KX_TRACE_THREAD("DoPlot::show_eig_monitors", p.thread_slot);
  const NVector& list = p.monitor_list;
  ScopedEvaluator first(p.mesh, p.solutions[0], p.thread_slot, p.time0);
  ScopedEvaluator second(p.mesh, p.solutions[0], p.thread_slot, p.time0);
  PassLock hold(p, "show_eig_monitors", list.size());
  if (list.size() == 0) return;
  const bool hard = p.hardmonitor != 0;
  const auto order = mode_order(p, list);
  if (hard && p.graphics_file) p.put_group(static_cast<int32_t>(order.size()) + 1);
  if (!p.monitors_shown) show_group(p, false);
  eig_list(p, hard);
  get_mesh_list(p, list, "Monitors", *first);
  draw_in_modes(p, order, hard, first.get(), second.get());
  if (hard) write_records(p, order);
}

void plot_driver::show_eig_plots(PDEData& p) {
  KX_TRACE_THREAD("DoPlot::show_eig_plots", p.thread_slot);
  const NVector& list = p.plot_numbers;
  // Exports have no pane and no record: refused here as in every plot list,
  // so the group's record count is the page plus the plots drawn.
  for (int32_t i = 1; i <= list.size(); ++i) {
    Plot* plot = p.plots.plot(list[i]);
    if (plot == nullptr || is_picture(plot->kind)) continue;
    if (plot->kind >= 13 && plot->kind <= 18) Parse_Error(plot->location, "Export in plotlist", nullptr, nullptr);
    Exec_Error("Plot type not handled in Show_Plots!");
  }
  ScopedEvaluator first(p.mesh, p.solutions[0], p.thread_slot, p.time0);
  ScopedEvaluator second(p.mesh, p.solutions[0], p.thread_slot, p.time0);
  PassLock hold(p, "show_eig_plots", list.size());
  if (!p.plots_shown) show_group(p, true);
  const auto order = mode_order(p, list);
  if (p.graphics_file) p.put_group(static_cast<int32_t>(order.size()) + 1);
  eig_list(p, true);
  get_mesh_list(p, list, "Plots", *first);
  draw_in_modes(p, order, true, first.get(), second.get());
  write_records(p, order);
  if (p.pauseplots && have_window_services())
    window_services().askok(p.job_item(), "Kestrix", "Pause", 1);
}
