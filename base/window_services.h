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

class WindowServices {
 public:
  virtual ~WindowServices();

  // True for the batch program (no windows, console output).
  virtual bool is_batch() const;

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
