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

class BString;
class PDEData;
class Plot;

class WindowServices {
 public:
  virtual ~WindowServices();

  // True for the batch program (no windows, console output).
  virtual bool is_batch() const;

  // ---- problem control (subsystem 6): settings, preferences, plot set-up ----
  // Message boxes over the main window (a silent run shows none). A null
  // title gives the product name. error_box is the error kind (the
  // "Invalid Switch" box), warning_box the warning kind, info_box the
  // information kind.
  virtual void error_box(const char* title, const char* text);
  virtual void warning_box(const char* title, const char* text);
  virtual void info_box(const char* title, const char* text);
  // A box with OK that the user acknowledges (kind 1, information).
  virtual void ask_ok(const char* title, const char* text);
  // The script editor's font: set from the preferences file, read back when
  // the file is written. The batch program keeps what was set.
  virtual void set_editor_font(const char* face, int size, int weight, int italic);
  // False when no editor font is known (the preferences keep their own).
  virtual bool get_editor_font(int& size, int& weight, int& italic, BString& face);
  // Plot panel of the job of `problem`: panes 1..count plus the status pane
  // 0, for a graphics file of major version `version`.
  virtual void create_plot_panel(PDEData& problem, int count, int version);
  // Shows `plot` in pane `pane` (monitors and plots attach; the eigenvalue
  // list goes to pane 1).
  virtual void set_pane_plot(PDEData& problem, int pane, Plot* plot);
  virtual void set_pane_caption(PDEData& problem, int pane, const char* caption);
  // The status drawings of the side panel (two status windows); the first
  // becomes the problem's status drawing and the status pane's drawing.
  virtual void create_status_drawings(PDEData& problem);
  // What the status column shows (1 gauge, 2 convergence, 4 nodes/cells,
  // 8 error, 16 time step) and the worker count it reports.
  virtual void resize_side_panel(PDEData& problem, int status, int threads);
  // Starts a progress phase in the job's progress panel.
  virtual void start_progress(PDEData& problem, const char* caption, int total);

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
