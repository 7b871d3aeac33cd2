// ShellServices: the interactive program's window services. The job-tab
// services carry the engine's requests to the notebook on the main thread
// through the task queue (waiting where the engine expects it); the
// dialogs are the program's message boxes (DialogServices). Registered by the application
// object before any job thread starts.
#pragma once

#include <mutex>

#include "base/bstring.h"
#include "gui/editor/dialog_services.h"
#include "solvers/fsparse_matrix.h"

class ShellServices : public DialogServices {
 public:
  bool is_batch() const override;

  // ---- drawing ----
  // Page-list tasks (43, 44, 45), the list writer (24) and the vector
  // export (50) run on the main thread; the caller waits.
  void drawing_page_task(int code, PageList* pages, const char* wait_name) override;
  void drawing_write_task(Drawing* drawing, BFile* stream, int plot_number) override;
  void drawing_export_task(Drawing* drawing, int format, const BString& name,
                           int packed_width) override;
  // The plot panel of a drawing and the pane it is bound to (PDEPanel,
  // PlotPane). The bitmap export of a pane is not built yet: it writes
  // nothing.
  void drawing_redraw_pane(PDEPanel* panel, int pane) override;
  void drawing_set_rotatable(PDEPanel* panel, int pane, int flag) override;
  void drawing_explode(PDEPanel* panel, int pane) override;
  int drawing_window_pane(PlotWindow* window) override;
  void drawing_bind_window(PlotWindow* window, PageList** pages_field) override;
  void drawing_update_window(PlotWindow* window) override;
  void drawing_set_window_mode(PlotWindow* window, int kind) override;
  void drawing_export_window(PlotWindow* window, const BString& name, int format, int width,
                             int pen_width) override;

  // ---- problem control ----
  // Task 9, waits; nothing without a tab.
  void editmode(JobRecord* item, int mode) override;
  // Task 31, waits; nothing without a tab.
  void activetab(JobRecord* item, bool active) override;
  // Task 10 with no tab: one main-window command on or off; waits.
  void setbuttonstate(int command, int state) override;
  // Task 8 without waiting: the main thread waits for the thread's end.
  void closejob(JobRecord* item, PDEThread* job) override;
  // Task 11 without waiting.
  void autoquit() override;
  // Task 30, waits.
  void batch_run(const char* member, PDEThread* list_job) override;

  // Task 33, waits: the error line in the run log, the job back to idle
  // and the editor at the error.
  void catch_parserror(JobRecord* item, const TextLoc* where, const char* message) override;
  // The plot panel of a tab: none yet.
  void clearplotpanel(JobRecord* item, int flag) override;
  // The status column of a script job's tab (its lines, history plots and
  // progress gauge); nothing for a job without one.
  void progress_start(JobRecord* item, const char* caption, int total) override;
  void progress_increment(JobRecord* item, int n) override;
  void progress_start_percent(JobRecord* item, const char* caption, int total) override;
  void progress_idle(JobRecord* item) override;
  int report_text(JobRecord* item, int row, const char* label, const char* text,
                  bool locked) override;
  void node_status_reset(JobRecord* item, int traces) override;
  void node_status_push(JobRecord* item, int trace, double y) override;
  void node_status_sync(JobRecord* item) override;
  void attach_problem(JobRecord* item, PDEData* problem) override;
  void create_plot_panel(PDEData& problem, int count, int version) override;
  void set_pane_plot(PDEData& problem, int pane, Plot* plot) override;
  void set_pane_caption(PDEData& problem, int pane, const char* caption) override;
  void display_panes(PDEData& problem, const uint16_t* panes, int count) override;
  void bind_plot_pane(PDEData& problem, Plot& plot, bool counted) override;
  void create_status_drawings(PDEData& problem) override;
  void resize_side_panel(PDEData& problem, int status, int threads) override;
  void clear_report(JobRecord* item, int row, bool locked) override;
  void conv_status_start(JobRecord* item, int traces, double target) override;
  void error_status_start(JobRecord* item, int traces, double limit, double minimum) override;
  void error_status_start_timed(JobRecord* item, int traces, double space_limit,
                                double space_minimum, double time_limit,
                                double time_minimum) override;
  void time_status_start(JobRecord* item, int traces) override;
  void status_plot_push(JobRecord* item, int plot, int trace, double y) override;
  void status_plot_sync(JobRecord* item, int plot) override;
  void status_plot_rename(JobRecord* item, int plot, const char* title) override;

  // ---- preferences ----
  // The editor font of the preferences file, kept until the editors take
  // it over, so that writing the file keeps it.
  void set_editor_font(const char* face, int size, int weight, int italic) override;
  bool get_editor_font(int& size, int& weight, int& italic, BString& face) override;

 protected:
  // A job's boxes stand over its tab; the others over the main window.
  wxWindow* dialog_parent(JobRecord* item) override;

 private:
  std::mutex font_lock_;
  bool font_known_ = false;
  BString font_face_;
  int font_size_ = 0, font_weight_ = 0, font_italic_ = 0;
};

// The solvers' feedback of the interactive program: a sparse solve's
// phases and counts go to the job's progress gauge, its convergence to
// trace 0 of the convergence plot, its status lines to the status pad.
// Job threads only.
class ShellSolverFeedback : public SolverFeedback {
 public:
  void progress_start(PDEData& problem, const char* caption, int32_t total) override;
  void progress_update(PDEData& problem, int32_t value) override;
  void residual_point(PDEData& problem, double value) override;
  int32_t status_line(PDEData& problem, const char* label) override;
  void clear_status_from(PDEData& problem, int32_t row) override;
};
