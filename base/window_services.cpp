#include "base/window_services.h"

#include <atomic>
#include <cstdio>

#include "base/rt_exception.h"

namespace {
constinit std::atomic<WindowServices*> g_services{nullptr};
}  // namespace

WindowServices::~WindowServices() = default;

bool WindowServices::is_batch() const { missing("is_batch"); }

void WindowServices::error_box(const char*, const char*) { missing("error_box"); }
void WindowServices::warning_box(const char*, const char*) { missing("warning_box"); }
void WindowServices::info_box(const char*, const char*) { missing("info_box"); }
void WindowServices::ask_ok(const char*, const char*) { missing("ask_ok"); }
void WindowServices::set_editor_font(const char*, int, int, int) { missing("set_editor_font"); }
bool WindowServices::get_editor_font(int&, int&, int&, BString&) { missing("get_editor_font"); }
void WindowServices::create_plot_panel(PDEData&, int, int) { missing("create_plot_panel"); }
void WindowServices::set_pane_plot(PDEData&, int, Plot*) { missing("set_pane_plot"); }
void WindowServices::set_pane_caption(PDEData&, int, const char*) { missing("set_pane_caption"); }
void WindowServices::create_status_drawings(PDEData&) { missing("create_status_drawings"); }
void WindowServices::resize_side_panel(PDEData&, int, int) { missing("resize_side_panel"); }
void WindowServices::start_progress(PDEData&, const char*, int) { missing("start_progress"); }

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
