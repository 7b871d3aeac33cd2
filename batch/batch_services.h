// BatchServices: the batch program's window services. There are no
// windows: each service is absent (returns at once), empty, or its console
// form (the dialogs of console_dialog.h, the "START"/"***** " lines); the
// work that must run on the main thread (page-list publishing, writing a
// drawing's lists, creating and destroying jobs, the key poll) goes through
// the task queue, whose batch handlers are registered by
// register_batch_tasks.
//
// Job outcomes (control/job_outcomes.h): a reported script error marks its
// job failed; task 37 folds a job's outcome into the program's before it
// destroys the job.
#pragma once

#include "base/window_services.h"
#include "control/job_outcomes.h"

class PDEThread;

class BatchServices : public WindowServices {
 public:
  bool is_batch() const override;

  // ---- drawing ----
  void drawing_page_task(int code, PageList* pages, const char* wait_name) override;
  void drawing_write_task(Drawing* drawing, BFile* stream, int plot_number) override;
  // Runs the export on the calling thread (no task).
  void drawing_export_task(Drawing* drawing, int format, const BString& name,
                           int packed_width) override;
  void drawing_redraw_pane(PDEPanel* panel, int pane) override;
  void drawing_set_rotatable(PDEPanel* panel, int pane, int flag) override;
  void drawing_explode(PDEPanel* panel, int pane) override;
  int drawing_window_pane(PlotWindow* window) override;
  void drawing_bind_window(PlotWindow* window, PageList** pages_field) override;
  void drawing_update_window(PlotWindow* window) override;
  void drawing_set_window_mode(PlotWindow* window, int kind) override;
  void drawing_export_window(PlotWindow* window, const BString& name, int format, int width,
                             int pen_width) override;
  void drawing_ask_ok(const char* title, const char* message) override;

  // ---- problem control ----
  void editmode(JobRecord* item, int mode) override;
  void activetab(JobRecord* item, bool active) override;
  void setbuttonstate(int command, int state) override;
  void clearplotpanel(JobRecord* item, int flag) override;
  // "***** " and the message on the output; the job is marked failed.
  void catch_parserror(JobRecord* item, const TextLoc* where, const char* message) override;
  // Queues task 37 (destroy the job) without waiting.
  void closejob(JobRecord* item, PDEThread* job) override;
  // The batch program never quits itself: it ends with its last job.
  void autoquit() override;
  // "--START-- %s\n", then the member job through the task queue.
  void batch_run(const char* member, PDEThread* list_job) override;
  // Kind 4 is the halt line, kind 2 the warning line, others the console
  // question.
  void askok(JobRecord* parent, const char* title, const char* text, int kind) override;
  bool askyesno(JobRecord* parent, const char* title, const char* text, bool yes_default,
                int kind) override;
  void pause_quit(JobRecord* parent, const char* title, const char* message) override;
  void progress_start(JobRecord* item, const char* caption, int total) override;
  void progress_increment(JobRecord* item, int n) override;
  void progress_start_percent(JobRecord* item, const char* caption, int total) override;
  void progress_idle(JobRecord* item) override;
  int report_text(JobRecord* item, int row, const char* label, const char* text,
                  bool locked) override;
  void node_status_reset(JobRecord* item, int traces) override;
  void node_status_push(JobRecord* item, int trace, double y) override;
  void node_status_sync(JobRecord* item) override;
  // The key poll: only when standard input is a terminal and the run is
  // not silent (a poll would otherwise eat answers meant for the
  // questions); q asks whether to terminate the job.
  void console_interrupt_poll(PDEData* problem) override;
  void console_tick(PDEData& problem) override;
  // On the console output stream, flushed.
  void console_text(const char* text) override;

  // ---- solvers: no history plots ----
  void conv_status_start(JobRecord* item, int traces, double target) override;
  void error_status_start(JobRecord* item, int traces, double limit, double minimum) override;
  void error_status_start_timed(JobRecord* item, int traces, double space_limit,
                                double space_minimum, double time_limit,
                                double time_minimum) override;
  void time_status_start(JobRecord* item, int traces) override;
  void status_plot_push(JobRecord* item, int plot, int trace, double y) override;
  void status_plot_sync(JobRecord* item, int plot) override;
  void status_plot_rename(JobRecord* item, int plot, const char* title) override;

  // ---- script language ----
  // No side panel: nothing to clear.
  void clear_report(JobRecord* item, int row, bool locked) override;
  void attach_problem(JobRecord* item, PDEData* problem) override;

  void set_editor_font(const char* face, int size, int weight, int italic) override;
  bool get_editor_font(int& size, int& weight, int& italic, BString& face) override;
  void create_plot_panel(PDEData& problem, int count, int version) override;
  void set_pane_plot(PDEData& problem, int pane, Plot* plot) override;
  void display_panes(PDEData& problem, const uint16_t* panes, int count) override;
  void set_pane_caption(PDEData& problem, int pane, const char* caption) override;
  void create_status_drawings(PDEData& problem) override;
  void resize_side_panel(PDEData& problem, int status, int threads) override;
};

// The batch task handlers (24, 30, 37, 40, 43, 44, 45, 48, 50) on the
// program's queue, and its wake-up on every push. Main thread, start-up.
void register_batch_tasks();

