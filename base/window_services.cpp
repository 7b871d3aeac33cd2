/*
 * Holds the program-wide pointer to the window services object and supplies the bodies
 * WindowServices itself gives its service methods. Code that needs a window service calls
 * window_services(), which hands out the registered object, so set_window_services must have run
 * with a non-null pointer before that. A service that ends up in one of the bodies here does no
 * work: it passes its own name to missing, which raises UNCLE with that name in the text. An
 * absent registration and an absent service therefore give two different messages.
 */
#include "base/window_services.h"

#include <atomic>
#include <cstdio>

#include "base/rt_exception.h"

namespace {
// Null means nothing is registered. Because constinit sets the null at compile time, a
// registration made from another file's static initialiser cannot be overwritten later by this
// variable's own initialisation.
constinit std::atomic<WindowServices*> g_services{nullptr};
}  // namespace

WindowServices::~WindowServices() = default;

// Even this plain query raises instead of answering false, so a caller never mistakes an absent
// service for interactive mode. The body has no return statement and relies on missing never
// coming back, as do the other non-void services below.
bool WindowServices::is_batch() const { missing("is_batch"); }

// The name is passed as a hand-written string, so renaming a service means changing its string
// too; otherwise the error names the old one.
void WindowServices::drawing_page_task(int, PageList*, const char*) { missing("drawing_page_task"); }
void WindowServices::drawing_write_task(Drawing*, BFile*, int) { missing("drawing_write_task"); }
void WindowServices::drawing_export_task(Drawing*, int, const BString&, int) {
  missing("drawing_export_task");
}
void WindowServices::drawing_redraw_pane(PDEPanel*, int) { missing("drawing_redraw_pane"); }
void WindowServices::drawing_set_rotatable(PDEPanel*, int, int) { missing("drawing_set_rotatable"); }
void WindowServices::drawing_explode(PDEPanel*, int) { missing("drawing_explode"); }
int WindowServices::drawing_window_pane(PlotWindow*) { missing("drawing_window_pane"); }
void WindowServices::drawing_bind_window(PlotWindow*, PageList**) { missing("drawing_bind_window"); }
void WindowServices::drawing_update_window(PlotWindow*) { missing("drawing_update_window"); }
void WindowServices::drawing_set_window_mode(PlotWindow*, int) { missing("drawing_set_window_mode"); }
void WindowServices::drawing_export_window(PlotWindow*, const BString&, int, int, int) {
  missing("drawing_export_window");
}
void WindowServices::drawing_ask_ok(const char*, const char*) { missing("drawing_ask_ok"); }

void WindowServices::editmode(JobRecord*, int) { missing("editmode"); }
void WindowServices::activetab(JobRecord*, bool) { missing("activetab"); }
void WindowServices::setbuttonstate(int, int) { missing("setbuttonstate"); }
void WindowServices::clearplotpanel(JobRecord*, int) { missing("clearplotpanel"); }
void WindowServices::catch_parserror(JobRecord*, const TextLoc*, const char*) {
  missing("catch_parserror");
}
void WindowServices::closejob(JobRecord*, PDEThread*) { missing("closejob"); }
void WindowServices::autoquit() { missing("autoquit"); }
void WindowServices::batch_run(const char*, PDEThread*) { missing("batch_run"); }
void WindowServices::askok(JobRecord*, const char*, const char*, int) { missing("askok"); }
bool WindowServices::askyesno(JobRecord*, const char*, const char*, bool, int) {
  missing("askyesno");
}
void WindowServices::pause_quit(JobRecord*, const char*, const char*) { missing("pause_quit"); }
void WindowServices::progress_start(JobRecord*, const char*, int) { missing("progress_start"); }
void WindowServices::progress_increment(JobRecord*, int) { missing("progress_increment"); }
void WindowServices::progress_start_percent(JobRecord*, const char*, int) {
  missing("progress_start_percent");
}
void WindowServices::progress_idle(JobRecord*) { missing("progress_idle"); }
int WindowServices::report_text(JobRecord*, int, const char*, const char*, bool) {
  missing("report_text");
}
void WindowServices::node_status_reset(JobRecord*, int) { missing("node_status_reset"); }
void WindowServices::node_status_push(JobRecord*, int, double) { missing("node_status_push"); }
void WindowServices::node_status_sync(JobRecord*) { missing("node_status_sync"); }
// Polls and ticks raise as well: there is no silent do-nothing default, so a loop that calls one
// stops at its first pass.
void WindowServices::console_interrupt_poll(PDEData*) { missing("console_interrupt_poll"); }
void WindowServices::console_tick(PDEData&) { missing("console_tick"); }
void WindowServices::console_text(const char*) { missing("console_text"); }
void WindowServices::attach_problem(JobRecord*, PDEData*) { missing("attach_problem"); }

void WindowServices::set_editor_font(const char*, int, int, int) { missing("set_editor_font"); }
// Raises before any of the four output references is written, so the caller's variables keep their
// earlier values.
bool WindowServices::get_editor_font(int&, int&, int&, BString&) { missing("get_editor_font"); }
void WindowServices::create_plot_panel(PDEData&, int, int) { missing("create_plot_panel"); }
void WindowServices::bind_plot_pane(PDEData&, Plot&, bool) { missing("bind_plot_pane"); }
void WindowServices::set_pane_plot(PDEData&, int, Plot*) { missing("set_pane_plot"); }
void WindowServices::set_pane_caption(PDEData&, int, const char*) { missing("set_pane_caption"); }
void WindowServices::display_panes(PDEData&, const uint16_t*, int) { missing("display_panes"); }
void WindowServices::create_status_drawings(PDEData&) { missing("create_status_drawings"); }
void WindowServices::resize_side_panel(PDEData&, int, int) { missing("resize_side_panel"); }

void WindowServices::clear_report(JobRecord*, int, bool) { missing("clear_report"); }

void WindowServices::conv_status_start(JobRecord*, int, double) { missing("conv_status_start"); }
void WindowServices::error_status_start(JobRecord*, int, double, double) {
  missing("error_status_start");
}
void WindowServices::error_status_start_timed(JobRecord*, int, double, double, double, double) {
  missing("error_status_start_timed");
}
void WindowServices::time_status_start(JobRecord*, int) { missing("time_status_start"); }
void WindowServices::status_plot_push(JobRecord*, int, int, double) { missing("status_plot_push"); }
void WindowServices::status_plot_sync(JobRecord*, int) { missing("status_plot_sync"); }
void WindowServices::status_plot_rename(JobRecord*, int, const char*) {
  missing("status_plot_rename");
}

void WindowServices::missing(const char* name) {
  char text[160];
  // The fixed words take 48 characters, so the buffer holds names of up to 111 before snprintf
  // cuts the text. The longest name passed above, error_status_start_timed, has 24 and gives 72
  // characters.
  snprintf(text, sizeof text, "Window service %s is not available in this program", name);
  UNCLE(text);
}

// Stores the pointer only: the previous object is not deleted, and the new one must outlive its
// use through window_services(). Passing null removes the registration.
void set_window_services(WindowServices* services) { g_services.store(services); }

// Loads the pointer once, so the null test and the returned reference concern the same object even
// if another thread registers a different one in between. A reference already handed out does not
// follow a later registration.
WindowServices& window_services() {
  WindowServices* services = g_services.load();
  if (!services) UNCLE("No window services are registered: the program must register them at start-up");
  return *services;
}

// Lets a caller test for a registration without risking the UNCLE of window_services(). True says
// nothing about single services, which may still raise.
bool have_window_services() { return g_services.load() != nullptr; }
