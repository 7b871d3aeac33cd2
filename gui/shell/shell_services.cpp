/*
 * Connects the engine's calls to the windows of the interactive program by two routes. Status
 * column calls follow the job record to its tab, script page and side panel, and do nothing when a
 * link of that chain is absent; work meant for the main thread is packed into tasks that are
 * either waited for or just posted. attach_problem stores the windows it finds in the problem, and
 * the pane functions and the solver feedback work from those stored pointers, so it has to run
 * first for them to have an effect. The editor font is the only state kept here, under its own
 * lock.
 */
#include "gui/shell/shell_services.h"

#include "base/bstring.h"
#include "base/rt_exception.h"
#include "base/text_loc.h"
#include "base/thread_context.h"
#include "control/job_outcomes.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "control/task_list.h"
#include "datafiles/debug_mesh.h"
#include "gui/panes/export_dialog.h"
#include "drawing/drawing.h"
#include "gui/editor/progress.h"
#include "gui/panes/plot_pane.h"
#include "gui/panes/plot_panel.h"
#include "gui/shell/main_thread.h"
#include "gui/shell/main_window.h"
#include "gui/shell/page_item.h"
#include "gui/shell/side_panel.h"
#include "gui/shell/status_plots.h"
#include "plots/plot.h"

namespace {

// The cast gives null both for a null record and for a record that is not a page item, so callers
// may pass either and test only the result.
PageItem* tab_of(JobRecord* item) {
  return dynamic_cast<PageItem*>(item);
}

// The status column of a script job's tab; null for anything else.
SidePanel* side_panel_of(JobRecord* item) {
  PageItem* tab = tab_of(item);
  return tab && tab->script_page ? tab->script_page->side_panel() : nullptr;
}

// The plot panel of a script job's tab; null for anything else.
PDEPanel* plot_panel_of(JobRecord* item) {
  PageItem* tab = tab_of(item);
  return tab && tab->script_page ? dynamic_cast<PDEPanel*>(tab->script_page->plot_panel())
                                 : nullptr;
}

Progress* progress_of(JobRecord* item) {
  SidePanel* side = side_panel_of(item);
  return side ? side->progress() : nullptr;
}

}  // namespace

bool ShellServices::is_batch() const {
  return false;
}

void ShellServices::drawing_page_task(int code, PageList* pages, const char* wait_name) {
  main_thread_call(code, pages, 0, nullptr, 0, nullptr, wait_name);
}

// The drawing travels as the task's first object, the plot number as its number and the stream as
// its second object; the task handler has to read them from the same slots.
void ShellServices::drawing_write_task(Drawing* drawing, BFile* stream, int plot_number) {
  main_thread_call(kTaskWriteLists, drawing, plot_number, stream, 0, nullptr, "Drawing::writeplot");
}

void ShellServices::drawing_export_task(Drawing* drawing, int format, const BString& name,
                                        int packed_width) {
  // The task slot takes a mutable pointer, hence the cast. What travels is the address of the
  // caller's string, not a copy, which works because the call waits until the task is done.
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
// No window answers 0, the same value as a window whose index is 0, so the result alone does not
// tell the two apart.
int ShellServices::drawing_window_pane(PlotWindow* window) {
  return window ? window->index : 0;
}
// The test for a plot pane has to come first, because the general branch would accept a pane as
// well and bind it the wrong way. What is handed on is the address of the pages pointer, not the
// list itself.
void ShellServices::drawing_bind_window(PlotWindow* window, PageList** pages_field) {
  if (auto* pane = dynamic_cast<PlotPane*>(window))
    pane->bind_drawing(pages_field);
  else if (window)
    window->bind_pages(pages_field);
}
// Null and windows that are not plot panes are passed over, here and in the next function.
void ShellServices::drawing_update_window(PlotWindow* window) {
  if (auto* pane = dynamic_cast<PlotPane*>(window)) pane->update_now();
}
void ShellServices::drawing_set_window_mode(PlotWindow* window, int kind) {
  if (auto* pane = dynamic_cast<PlotPane*>(window)) pane->rotation_selector = kind;
}
// ---- picture export ----
void ShellServices::drawing_export_window(PlotWindow* window, const BString& name, int format, int width,
                                          int pen) {
  export_pane(window, name, format, width, pen);
}
// ---- end of picture export ----

void ShellServices::catch_parserror(JobRecord* item, const TextLoc* where, const char* message) {
  // The job is marked failed before the waiting call, so the mark is already there when the main
  // thread handles the error. Without an item there is nothing to mark, but the task is still
  // sent.
  if (item && item->job_thread) mark_job_failed(item->job_thread);
  main_thread_call(kTaskCatchParseError, item, 0, const_cast<TextLoc*>(where), 0,
                   const_cast<char*>(message), "PDEPage::catch_parserror");
}

void ShellServices::clearplotpanel(JobRecord* item, int flag) {
  if (PDEPanel* panel = plot_panel_of(item)) panel->clearplotpanel(flag);
}

// ---- the status column of a job's tab ----
// Called from the job thread and its workers: the lines and the plots only
// change data under their locks and are painted by the main thread's
// status refresh; the progress gauge and the re-layout go to the main
// thread and wait there.

void ShellServices::progress_start(JobRecord* item, const char* caption, int total) {
  if (Progress* p = progress_of(item)) p->start(caption, total, false);
}

void ShellServices::progress_increment(JobRecord* item, int n) {
  if (Progress* p = progress_of(item)) p->increment(n);
}

void ShellServices::progress_start_percent(JobRecord* item, const char* caption, int total) {
  // Uses the same gauge and the same start as progress_start; the true flag alone selects the
  // percent form.
  if (Progress* p = progress_of(item)) p->start(caption, total, true);
}

void ShellServices::progress_idle(JobRecord* item) {
  if (Progress* p = progress_of(item)) p->idle();
}

// Returns the row that was written, so a caller can pass row 0 to append a line and use the result
// to change that line later. With three lines on the pad, row 0 gives 4. A result of 0 means that
// nothing was written.
int ShellServices::report_text(JobRecord* item, int row, const char* label, const char* text,
                               bool locked) {
  SidePanel* side = side_panel_of(item);
  return side ? side->report_text(row, label, text, locked) : 0;
}

void ShellServices::clear_report(JobRecord* item, int row, bool locked) {
  if (SidePanel* side = side_panel_of(item)) side->clear_report(row, locked);
}

void ShellServices::node_status_reset(JobRecord* item, int traces) {
  if (SidePanel* side = side_panel_of(item)) side->nodes_plot()->reset(traces);
}

void ShellServices::node_status_push(JobRecord* item, int trace, double y) {
  // Only on a trace the plot has (the mesh fronts report before any reset).
  SidePanel* side = side_panel_of(item);
  // Traces count from 0: with a trace count of 2, a point for trace 1 is pushed and one for trace
  // 2 is dropped.
  if (side && trace < side->nodes_plot()->trace_count()) side->nodes_plot()->push_next(trace, y);
}

void ShellServices::node_status_sync(JobRecord* item) {
  if (SidePanel* side = side_panel_of(item)) side->nodes_plot()->sync();
}

void ShellServices::conv_status_start(JobRecord* item, int traces, double target) {
  if (SidePanel* side = side_panel_of(item)) side->conv_plot()->start(traces, target);
}

void ShellServices::error_status_start(JobRecord* item, int traces, double limit, double minimum) {
  if (SidePanel* side = side_panel_of(item)) side->error_plot()->start(traces, limit, minimum);
}

void ShellServices::error_status_start_timed(JobRecord* item, int traces, double space_limit,
                                             double space_minimum, double time_limit,
                                             double time_minimum) {
  if (SidePanel* side = side_panel_of(item)) {
    side->error_plot()->start_timed(traces, space_limit, space_minimum, time_limit, time_minimum);
  }
}

void ShellServices::time_status_start(JobRecord* item, int traces) {
  if (SidePanel* side = side_panel_of(item)) side->time_plot()->start(traces);
}

void ShellServices::status_plot_push(JobRecord* item, int plot, int trace, double y) {
  SidePanel* side = side_panel_of(item);
  // status_plot knows the convergence, error and time step plots; for another number it gives null
  // and the point is dropped. The node plot has its own calls above.
  if (StatusPlot* p = side ? side->status_plot(plot) : nullptr) p->push_next(trace, y);
}

void ShellServices::status_plot_sync(JobRecord* item, int plot) {
  SidePanel* side = side_panel_of(item);
  if (StatusPlot* p = side ? side->status_plot(plot) : nullptr) p->sync();
}

void ShellServices::status_plot_rename(JobRecord* item, int plot, const char* title) {
  SidePanel* side = side_panel_of(item);
  if (StatusPlot* p = side ? side->status_plot(plot) : nullptr) p->rename(title);
}

// Ties a problem to the windows of its job's tab. A record without a tab sets the page, column,
// gauge and plot panel fields to null, which the pane functions and the solver feedback take as
// the sign to do nothing, so windows of an earlier attachment are not used by mistake.
void ShellServices::attach_problem(JobRecord* item, PDEData* problem) {
  if (!problem) return;
  PageItem* tab = tab_of(item);
  SidePanel* side = side_panel_of(item);
  problem->page = tab ? tab->script_page : nullptr;
  problem->side_panel = side;
  problem->progress = side ? side->progress() : nullptr;
  // The plot panel sees the problem the job thread holds now.
  problem->plot_panel = plot_panel_of(item);
  if (problem->plot_panel) {
    problem->plot_panel->set_problem_slot(problem->handle);
    // The meshers' debug views; the last problem's view state goes.
    problem->debug_mesh = problem->plot_panel->debug_mesh();
    problem->debug_mesh->reset();
  }
  // Without a column there are no history plots to empty, and the fields above are already set.
  if (!side) return;
  // A new problem starts with empty history plots.
  for (StatusPlot* p : {static_cast<StatusPlot*>(side->nodes_plot()),
                        static_cast<StatusPlot*>(side->conv_plot()),
                        static_cast<StatusPlot*>(side->error_plot()),
                        static_cast<StatusPlot*>(side->time_plot())}) {
    p->clear();
  }
}


// A problem without a job is looked up with a null record, which finds no column, so nothing is
// done.
void ShellServices::create_status_drawings(PDEData& problem) {
  // The mesh pane shows the problem's status drawing; the view pane's
  // drawing comes with the panes.
  if (SidePanel* side = side_panel_of(problem.job ? problem.job->item() : nullptr)) {
    // Stored even when null, so the column does not hold on to the drawing of an earlier problem.
    side->mesh_drawing = problem.status_drawing;
    // The status views draw into the mesh pane, pane 0 of the panel.
    if (problem.status_drawing && side->mesh_pane())
      problem.status_drawing->connect(side->mesh_pane(), problem.plot_panel);
  }
}

// The bits of status choose which parts of the column are shown, and threads becomes the number of
// bolts in its icon; 0 threads leaves the icon as it was.
void ShellServices::resize_side_panel(PDEData& problem, int status, int threads) {
  if (SidePanel* side = side_panel_of(problem.job ? problem.job->item() : nullptr)) {
    side->resizesidepanel(status, threads);
  }
}

void ShellServices::editmode(JobRecord* item, int mode) {
  if (!item) return;
  main_thread_call(kTaskEditMode, item, mode, nullptr, 0, nullptr, "PageStack::editmode");
}

void ShellServices::activetab(JobRecord* item, bool active) {
  if (!item) return;
  main_thread_call(kTaskActiveTab, item, active ? 1 : 0, nullptr, 0, nullptr,
                   "PageStack::activetab");
}

// The task belongs to no tab, so the object slots stay null and command and state travel in the
// two number slots.
void ShellServices::setbuttonstate(int command, int state) {
  main_thread_call(kTaskSetButtonState, nullptr, command, nullptr, state, nullptr,
                   "PageStack::setbuttonstate");
}

// Must stay a post: the main thread waits for the job thread to end, so a job thread that in turn
// waited here for the main thread would never finish.
void ShellServices::closejob(JobRecord* item, PDEThread* job) {
  main_thread_post(kTaskCloseJob, item, 0, job, 0, nullptr);
}

void ShellServices::autoquit() {
  main_thread_post(kTaskQuit, nullptr, 0, nullptr, 0, nullptr);
}

void ShellServices::batch_run(const char* member, PDEThread* list_job) {
  // The member name is passed as the caller's own pointer, which has to stay valid until the
  // waiting call returns.
  main_thread_call(kTaskBatchRun, const_cast<char*>(member), 0, list_job, 0, nullptr,
                   "PageStack::batch_run");
}

wxWindow* ShellServices::dialog_parent(JobRecord* item) {
  // A record without a tab, or no record at all, falls back to the main window.
  if (PageItem* tab = tab_of(item)) return tab;
  return main_window;
}

// The flag is raised under the same lock as the four values, so a reader on another thread gets
// either one complete font or none, not a mix of two. A null face is kept as an empty name.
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
  // Before the first set_editor_font the output arguments stay untouched, so values the caller put
  // there survive.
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
  // Set again although attach_problem has done it, so the panel refers to this problem before its
  // panes are made, even if another problem was attached in between.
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
  // An empty list means the whole panel, not nothing. With a count of 0 or less the panes array is
  // not read, so it may be null.
  if (count <= 0)
    panel->displayall();
  else
    panel->displayplotgroup(panes, count);
}

// Connects a plot to the pane it names. When counted is set, the frame count reaches the panel
// even if the pane itself is then not found.
void ShellServices::bind_plot_pane(PDEData& problem, Plot& plot, bool counted) {
  PDEPanel* panel = problem.plot_panel;
  if (!panel) return;
  if (counted) panel->setplotseq(plot.pane, plot.framecount);
  PlotPane* pane = panel->getplot(plot.pane);
  if (!pane) return;
  // The panel keeps an earlier pane of this problem until the problem goes.
  pane->bound_problem = &problem;
  // A plot without a drawing still gets its pane tied to the problem and its pen width set.
  if (plot.drawing) plot.drawing->connect(pane, panel);
  pane->screen_pen_width = plot.penwidth;
  // The flag is only raised here, not lowered: kinds 20, 21 and 22 set it, while 19 or 23 leave it
  // as it is.
  if (plot.kind >= 20 && plot.kind <= 22) pane->opengl = true;
}

// ---- solver feedback ----

void ShellSolverFeedback::progress_start(PDEData& problem, const char* caption, int32_t total) {
  // The static cast makes no check at run time; it relies on the field holding either null or the
  // tab's own Progress, as attach_problem stores it.
  if (auto* p = static_cast<Progress*>(problem.progress)) p->start(caption, total, false);
}

void ShellSolverFeedback::progress_update(PDEData& problem, int32_t value) {
  if (auto* p = static_cast<Progress*>(problem.progress)) p->update(value);
}

// Each residual is pushed and synced at once, in that order, so the sync takes in the new point.
void ShellSolverFeedback::residual_point(PDEData& problem, double value) {
  if (!problem.side_panel) return;
  ConvStatus* plot = problem.side_panel->conv_plot();
  plot->push_next(0, value);
  plot->sync();
}

int32_t ShellSolverFeedback::status_line(PDEData& problem, const char* label) {
  // Row 0 appends, so each call adds a line and returns its number, which clear_status_from can
  // take later to remove that line and those below it. The false lets the column take the pad's
  // lock itself.
  return problem.side_panel ? problem.side_panel->report_text(0, label, "", false) : 0;
}

void ShellSolverFeedback::clear_status_from(PDEData& problem, int32_t row) {
  if (problem.side_panel) problem.side_panel->clear_report(row, false);
}
