#include "base/window_services.h"

#include <atomic>
#include <cstdio>

#include "base/rt_exception.h"

namespace {
constinit std::atomic<WindowServices*> g_services{nullptr};
}  // namespace

WindowServices::~WindowServices() = default;

bool WindowServices::is_batch() const { missing("is_batch"); }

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
