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

class BFile;
class BString;
class Drawing;
class PageList;
class PDEPanel;
class PlotWindow;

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
  // ---- equation analysis ----
  // A modal yes/no question ("YES", "NO"); true for YES. Returns the
  // default at once when dialogs are suppressed.
  virtual bool askyesno(const char* title, const char* message, bool default_yes);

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
