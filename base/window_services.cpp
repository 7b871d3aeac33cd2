#include "base/window_services.h"

#include <atomic>
#include <cstdio>

#include "base/rt_exception.h"

namespace {
constinit std::atomic<WindowServices*> g_services{nullptr};
}  // namespace

WindowServices::~WindowServices() = default;

bool WindowServices::is_batch() const { missing("is_batch"); }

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
bool WindowServices::askyesno(const char*, const char*, bool) { missing("askyesno"); }

void WindowServices::missing(const char* name) {
  char text[160];
  snprintf(text, sizeof text, "Window service %s is not available in this program", name);
  UNCLE(text);
}

void set_window_services(WindowServices* services) { g_services.store(services); }

WindowServices& window_services() {
  WindowServices* services = g_services.load();
  if (!services) UNCLE("No window services are registered: the program must register them at start-up");
  return *services;
}

bool have_window_services() { return g_services.load() != nullptr; }
