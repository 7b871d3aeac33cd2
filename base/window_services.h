// The one interface through which the engine asks for what differs between
// the batch program and the interactive one: windows and panes, progress and
// status panels, dialogs, the console. The engine (subsystems 1 to 15) calls
// `window_services()` and never includes a header of batch/ or gui/; each
// program registers its own implementation at start-up, before any job
// thread starts, and keeps it alive until every job has ended.
//
// Every method has a default that raises an internal error naming the
// service, so a program (or a test) overrides exactly what it provides and a
// missing service is reported, never silently skipped. Methods are grouped
// by the subsystem that calls them; add new ones in their group.
#pragma once

#include <cstdint>

class BFile;
class BString;
class Drawing;
class JobRecord;
class PageList;
class PDEData;
class PDEPanel;
class PDEThread;
class Plot;
class PlotWindow;
class TextLoc;

class WindowServices {
 public:
  virtual ~WindowServices();

  // True for the batch program (no windows, console output).
  virtual bool is_batch() const;

  // ---- drawing (subsystem 14) ----
  // Each hands work to the main thread and returns once it has run there;
  // the callers are job threads (the drawing layer runs the work itself
  // when it is already on the main thread).
  //
  // Page-list task: 43 PageList::swap_lists, 44 PageList::merge_lists, 45
  // PageList::destruct.
  virtual void drawing_page_task(int code, PageList* pages, const char* wait_name);
  // Task 24: Drawing::write_lists (drawing, stream, plot number).
  virtual void drawing_write_task(Drawing* drawing, BFile* stream, int plot_number);
  // Task 50: Drawing::export_vector with format 1..3 and width * 256 + pen
  // width. The batch program runs it on the calling thread.
  virtual void drawing_export_task(Drawing* drawing, int format, const BString& name, int packed_width);
  // The plot panel of a drawing: repaint pane n, mark it rotatable,
  // maximise it. Nothing in the batch program.
  virtual void drawing_redraw_pane(PDEPanel* panel, int pane);
  virtual void drawing_set_rotatable(PDEPanel* panel, int pane, int flag);
  virtual void drawing_explode(PDEPanel* panel, int pane);
  // The plot window (pane) a drawing is bound to: its pane number, the
  // back pointer it keeps to the drawing's page-list field (null clears
  // it), its immediate repaint, its view-kind number, and its bitmap
  // export (formats 4 and 5).
  virtual int drawing_window_pane(PlotWindow* window);
  virtual void drawing_bind_window(PlotWindow* window, PageList** pages_field);
  virtual void drawing_update_window(PlotWindow* window);
  virtual void drawing_set_window_mode(PlotWindow* window, int kind);
  virtual void drawing_export_window(PlotWindow* window, const BString& name, int format, int width,
                                     int pen_width);
  // An information box with one OK button (the picture writers' "file
  // create failed" notices); the batch program's console form.
  virtual void drawing_ask_ok(const char* title, const char* message);

  // ---- problem control (subsystem 6) ----
  // Any-thread entries: called on a job thread, an implementation runs the
  // main-thread half through the task queue (control/task_list.h) and waits,
  // except where said. `item` is the job's page item.

  // The tab's mode (1 edit, 2 gridding, 4 running, 8 idle).
  virtual void editmode(JobRecord* item, int mode);
  // Selects (true) or deselects the job's tab.
  virtual void activetab(JobRecord* item, bool active);
  // Enables (1) or disables (0) a main-window command (1041 Stop Batch).
  virtual void setbuttonstate(int command, int state);
  // Clears the job's plot panel (flag as given by the caller).
  virtual void clearplotpanel(JobRecord* item, int flag);
  // Shows a script error at its location in the job's editor.
  virtual void catch_parserror(JobRecord* item, const TextLoc* where, const char* message);
  // Queues the close of the job's tab without waiting: the main thread
  // waits for the thread to end, then deletes it with its tab.
  virtual void closejob(JobRecord* item, PDEThread* job);
  // Quits the program when no job is left.
  virtual void autoquit();
  // Starts a BATCH member job for the script name, child of list_job, and
  // waits until it has been created.
  virtual void batch_run(const char* member, PDEThread* list_job);
  // Message box with OK; kind 1 information, 2 warning, 3 question, 4 error;
  // a null title gives the product name. Nothing is shown in a silent run.
  virtual void askok(JobRecord* parent, const char* title, const char* text, int kind);
  // Yes/no box: true for YES; the default at once in a silent run.
  virtual bool askyesno(JobRecord* parent, const char* title, const char* text, bool yes_default,
                        int kind);
  // Pause box with "Continue" (returns) and "Edit" (throws category 255).
  virtual void pause_quit(JobRecord* parent, const char* title, const char* message);
  // Starts a progress phase of total steps in the job's progress panel;
  // advances it by n.
  virtual void progress_start(JobRecord* item, const char* caption, int total);
  virtual void progress_increment(JobRecord* item, int n);
  // A phase whose gauge shows the percentage of total reached; the end of
  // a phase (a count gauge empties, a percentage stays).
  virtual void progress_start_percent(JobRecord* item, const char* caption, int total);
  virtual void progress_idle(JobRecord* item);
  // A status row of the job's side panel: row 0 appends a row and returns
  // its number; a null label keeps the label. locked: the caller holds the
  // panel's lock.
  virtual int report_text(JobRecord* item, int row, const char* label, const char* text,
                          bool locked);
  // The nodes/cells status plot of the job's side panel (trace 0 nodes,
  // trace 1 cells): reset clears it and sets its trace count; push appends
  // y at one more than the trace's last x, on a trace the plot has; sync
  // publishes what was appended. Nothing in the batch program.
  virtual void node_status_reset(JobRecord* item, int traces);
  virtual void node_status_push(JobRecord* item, int trace, double y);
  virtual void node_status_sync(JobRecord* item);
  // The batch program's interrupt key poll, made by every interrupt poll of
  // a job before the control word is read; called only when is_batch().
  // It may raise the run's close (category 101).
  virtual void console_interrupt_poll(PDEData* problem);
  // The batch program's console progress tick of a problem (a dot, and
  // the count after every 50th); called only when is_batch().
  virtual void console_tick(PDEData& problem);
  // The batch program's console text of a job (the start mark of a solve,
  // the end-of-run line), written and flushed; called only when is_batch().
  virtual void console_text(const char* text);
  // A new problem of the job: fills its window links (pages, plot panel,
  // side panel, status record, progress), gives the plot panel the problem
  // handle and clears the status plots. The batch program has no windows
  // and leaves the links null.
  virtual void attach_problem(JobRecord* item, PDEData* problem);

  // ---- problem control (subsystem 6): preferences and plot set-up ----
  // The script editor's font: set from the preferences file, read back when
  // the file is written. get_editor_font is false when no editor font is
  // known (the batch program), and the preferences keep their own.
  virtual void set_editor_font(const char* face, int size, int weight, int italic);
  virtual bool get_editor_font(int& size, int& weight, int& italic, BString& face);
  // Plot panel of the job of `problem`: panes 1..count plus the status pane
  // 0, for a graphics file of major version `version`.
  virtual void create_plot_panel(PDEData& problem, int count, int version);
  // Shows `plot` in pane `pane` (monitors and plots; the eigenvalue list
  // goes to pane 1).
  virtual void set_pane_plot(PDEData& problem, int pane, Plot* plot);
  virtual void set_pane_caption(PDEData& problem, int pane, const char* caption);
  // Puts up a group of panes of the job's plot panel (count 0: all panes).
  virtual void display_panes(PDEData& problem, const uint16_t* panes, int count);
  // The two status windows of the side panel: the first shows the
  // problem's status drawing (made before the call; null while the drawing
  // subsystem is not registered), which is also the drawing of the status
  // pane with the problem's status view; the side panel makes and keeps
  // the second.
  virtual void create_status_drawings(PDEData& problem);
  // What the status column shows (1 gauge, 2 convergence, 4 nodes/cells,
  // 8 error, 16 time step) and the worker count it reports.
  virtual void resize_side_panel(PDEData& problem, int status, int threads);

  // ---- plots (subsystem 13): the pane of a plot ----
  // The set-up of a plot whose pane is in the job's plot panel (called only
  // when the problem has a panel): binds the plot's drawing to the pane,
  // gives the pane the plot's pen width and, for the OpenGL kinds 20 to 22,
  // the OpenGL flag; counted: the pane's sequence becomes the frame count.
  virtual void bind_plot_pane(PDEData& problem, Plot& plot, bool counted);

  // ---- solvers (subsystem 12): the history plots of the job's side panel ----
  // Which plot a push, sync or rename goes to.
  enum StatusPlotKind : int { kConvergencePlot = 1, kErrorPlot = 2, kTimeStepPlot = 3 };
  // Each start clears its plot, fixes its range and sets its trace count
  // (log scale): convergence from target to 10 with start points on
  // traces 0 and 1; error from minimum to 10 with the limit as a bar and a
  // start point on each trace; the timed form adds the time limit as a
  // second bar; the time-step plot without bounds. Nothing in the batch
  // program.
  virtual void conv_status_start(JobRecord* item, int traces, double target);
  virtual void error_status_start(JobRecord* item, int traces, double limit, double minimum);
  virtual void error_status_start_timed(JobRecord* item, int traces, double space_limit,
                                        double space_minimum, double time_limit,
                                        double time_minimum);
  virtual void time_status_start(JobRecord* item, int traces);
  // Appends y at one more than the trace's last x; sync publishes what was
  // appended; rename stores a title (copied).
  virtual void status_plot_push(JobRecord* item, int plot, int trace, double y);
  virtual void status_plot_sync(JobRecord* item, int plot);
  virtual void status_plot_rename(JobRecord* item, int plot, const char* title);

  // ---- script language (subsystem 5) ----
  // Drops the status rows of the job's side panel from row on (a row below
  // 1 counts as 1); locked: the caller holds the panel's lock. Nothing in
  // the batch program.
  virtual void clear_report(JobRecord* item, int row, bool locked);


 protected:
  // Raises "Window service <name> is not available in this program"
  // (category 1).
  [[noreturn]] static void missing(const char* name);
};

// Registers the program's implementation (not owned). Call before any job
// thread starts; `nullptr` unregisters.
void set_window_services(WindowServices* services);

// The registered implementation. Raises an internal error when none is
// registered.
WindowServices& window_services();

// True when an implementation is registered.
bool have_window_services();
