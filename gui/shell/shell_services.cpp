#include "gui/shell/shell_services.h"

#include "base/bstring.h"
#include "base/rt_exception.h"
#include "base/text_loc.h"
#include "base/thread_context.h"
#include "control/pde_data.h"
#include "control/task_list.h"
#include "drawing/drawing.h"
#include "gui/panes/plot_panel.h"
#include "gui/panes/plot_pane.h"
#include "gui/shell/main_thread.h"
#include "gui/shell/main_window.h"
#include "gui/shell/page_item.h"
#include "plots/plot.h"

namespace {

PageItem* tab_of(JobRecord* item) {
  return dynamic_cast<PageItem*>(item);
}

}  // namespace

bool ShellServices::is_batch() const {
  return false;
}

void ShellServices::drawing_page_task(int code, PageList* pages, const char* wait_name) {
  main_thread_call(code, pages, 0, nullptr, 0, nullptr, wait_name);
}

void ShellServices::drawing_write_task(Drawing* drawing, BFile* stream, int plot_number) {
  main_thread_call(kTaskWriteLists, drawing, plot_number, stream, 0, nullptr, "Drawing::writeplot");
}

void ShellServices::drawing_export_task(Drawing* drawing, int format, const BString& name,
                                        int packed_width) {
  main_thread_call(kTaskExportVector, drawing, format, const_cast<BString*>(&name), packed_width,
                   nullptr, "Drawing::export_vector");
}

void ShellServices::drawing_redraw_pane(PDEPanel* panel, int pane) {
  if (panel) panel->redraw_pane(pane);
}
void ShellServices::drawing_set_rotatable(PDEPanel* panel, int pane, int flag) {
  if (panel) panel->setrotatable(pane, flag);
}
void ShellServices::drawing_explode(PDEPanel* panel, int pane) {
  if (panel) panel->explode(pane);
}
int ShellServices::drawing_window_pane(PlotWindow* window) {
  return window ? window->index : 0;
}
void ShellServices::drawing_bind_window(PlotWindow* window, PageList** pages_field) {
  if (auto* pane = dynamic_cast<PlotPane*>(window))
    pane->bind_drawing(pages_field);
  else if (window)
    window->bind_pages(pages_field);
}
void ShellServices::drawing_update_window(PlotWindow* window) {
  if (auto* pane = dynamic_cast<PlotPane*>(window)) pane->update_now();
}
void ShellServices::drawing_set_window_mode(PlotWindow* window, int kind) {
  if (auto* pane = dynamic_cast<PlotPane*>(window)) pane->rotation_selector = kind;
}
void ShellServices::drawing_export_window(PlotWindow*, const BString&, int, int, int) {}

void ShellServices::catch_parserror(JobRecord* item, const TextLoc* where, const char* message) {
  main_thread_call(kTaskCatchParseError, item, 0, const_cast<TextLoc*>(where), 0,
                   const_cast<char*>(message), "PDEPage::catch_parserror");
}

void ShellServices::clearplotpanel(JobRecord*, int) {}
void ShellServices::progress_start(JobRecord*, const char*, int) {}
void ShellServices::progress_increment(JobRecord*, int) {}
void ShellServices::progress_start_percent(JobRecord*, const char*, int) {}
void ShellServices::progress_idle(JobRecord*) {}
int ShellServices::report_text(JobRecord*, int, const char*, const char*, bool) {
  return 0;
}
void ShellServices::node_status_reset(JobRecord*, int) {}
void ShellServices::node_status_push(JobRecord*, int, double) {}
void ShellServices::node_status_sync(JobRecord*) {}
void ShellServices::conv_status_start(JobRecord*, int, double) {}
void ShellServices::error_status_start(JobRecord*, int, double, double) {}
void ShellServices::error_status_start_timed(JobRecord*, int, double, double, double, double) {}
void ShellServices::time_status_start(JobRecord*, int) {}
void ShellServices::status_plot_push(JobRecord*, int, int, double) {}
void ShellServices::status_plot_sync(JobRecord*, int) {}
void ShellServices::status_plot_rename(JobRecord*, int, const char*) {}
void ShellServices::attach_problem(JobRecord*, PDEData*) {}
void ShellServices::create_status_drawings(PDEData&) {}
void ShellServices::resize_side_panel(PDEData&, int, int) {}
void ShellServices::clear_report(JobRecord*, int, bool) {}

void ShellServices::editmode(JobRecord* item, int mode) {
  if (!item) return;
  main_thread_call(kTaskEditMode, item, mode, nullptr, 0, nullptr, "PageStack::editmode");
}

void ShellServices::activetab(JobRecord* item, bool active) {
  if (!item) return;
  main_thread_call(kTaskActiveTab, item, active ? 1 : 0, nullptr, 0, nullptr,
                   "PageStack::activetab");
}

void ShellServices::setbuttonstate(int command, int state) {
  main_thread_call(kTaskSetButtonState, nullptr, command, nullptr, state, nullptr,
                   "PageStack::setbuttonstate");
}

void ShellServices::closejob(JobRecord* item, PDEThread* job) {
  main_thread_post(kTaskCloseJob, item, 0, job, 0, nullptr);
}

void ShellServices::autoquit() {
  main_thread_post(kTaskQuit, nullptr, 0, nullptr, 0, nullptr);
}

void ShellServices::batch_run(const char* member, PDEThread* list_job) {
  main_thread_call(kTaskBatchRun, const_cast<char*>(member), 0, list_job, 0, nullptr,
                   "PageStack::batch_run");
}

wxWindow* ShellServices::dialog_parent(JobRecord* item) {
  if (PageItem* tab = tab_of(item)) return tab;
  return main_window;
}

void ShellServices::set_editor_font(const char* face, int size, int weight, int italic) {
  std::lock_guard<std::mutex> hold(font_lock_);
  font_face_.assign_cstr(face ? face : "");
  font_size_ = size;
  font_weight_ = weight;
  font_italic_ = italic;
  font_known_ = true;
}

bool ShellServices::get_editor_font(int& size, int& weight, int& italic, BString& face) {
  std::lock_guard<std::mutex> hold(font_lock_);
  if (!font_known_) return false;
  size = font_size_;
  weight = font_weight_;
  italic = font_italic_;
  face.assign(font_face_);
  return true;
}

// ---- the plot panel of a job ----

void ShellServices::create_plot_panel(PDEData& problem, int count, int version) {
  PDEPanel* panel = problem.plot_panel;
  if (!panel) return;
  panel->set_problem_slot(problem.handle);
  panel->createplotpanel(count, version);
}

void ShellServices::set_pane_plot(PDEData& problem, int pane, Plot* plot) {
  if (problem.plot_panel) problem.plot_panel->setpaneplot(pane, plot);
}

void ShellServices::set_pane_caption(PDEData& problem, int pane, const char* caption) {
  if (problem.plot_panel) problem.plot_panel->setcaption(pane, caption);
}

void ShellServices::display_panes(PDEData& problem, const uint16_t* panes, int count) {
  PDEPanel* panel = problem.plot_panel;
  if (!panel) return;
  if (count <= 0)
    panel->displayall();
  else
    panel->displayplotgroup(panes, count);
}

void ShellServices::bind_plot_pane(PDEData& problem, Plot& plot, bool counted) {
  PDEPanel* panel = problem.plot_panel;
  if (!panel) return;
  if (counted) panel->setplotseq(plot.pane, plot.framecount);
  PlotPane* pane = panel->getplot(plot.pane);
  if (!pane) return;
  // The panel keeps an earlier pane of this problem until the problem goes.
  pane->bound_problem = &problem;
  if (plot.drawing) plot.drawing->connect(pane, panel);
  pane->screen_pen_width = plot.penwidth;
  if (plot.kind >= 20 && plot.kind <= 22) pane->opengl = true;
}
