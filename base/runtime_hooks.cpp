/*
 * Keeps an atomic pointer for each service that higher subsystems register. The clock is called
 * from here and has its fallback here; for the other hooks a getter returns the pointer, null
 * while unregistered, and its caller decides what that means.
 */
#include "base/runtime_hooks.h"

#include <atomic>
#include <chrono>
#include <cstdio>

#include "base/bstring.h"

namespace {

// Constant initialisation puts the nulls in place before dynamic initialisers run, so a hook
// registered by one of those is not overwritten.
constinit std::atomic<ClockHook> g_clock{nullptr};
constinit std::atomic<DbFlagHook> g_dbflag{nullptr};
constinit std::atomic<NurbsWorkCreate> g_nurbs_create{nullptr};
constinit std::atomic<NurbsWorkDestroy> g_nurbs_destroy{nullptr};

}  // namespace

void set_clock_hook(ClockHook hook) { g_clock.store(hook); }

int64_t clock_ms() {
  if (ClockHook hook = g_clock.load()) return hook();
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void format_ms_msec(BString& out, uint64_t ms) {
  char text[80];
  long long ms_part = static_cast<long long>(ms % 1000);
  long long seconds = static_cast<long long>((ms / 1000) % 60);
  // 65,432 gives 1:05.432, 3,599,999 gives 59:59.999 and 3,600,000 gives 1:00:00.000.
  if (ms <= 3599999) {
    long long minutes = static_cast<long long>(ms / 60000);
    snprintf(text, sizeof text, "%lld:%02lld.%03lld", minutes, seconds, ms_part);
  } else {
    long long minutes = static_cast<long long>((ms / 60000) % 60);
    long long hours = static_cast<long long>(ms / 3600000);
    snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", hours, minutes, seconds, ms_part);
  }
  out.assign_cstr(text);
}

void set_dbflag_hook(DbFlagHook hook) { g_dbflag.store(hook); }
DbFlagHook dbflag_hook() { return g_dbflag.load(); }

void set_nurbs_work_hooks(NurbsWorkCreate create, NurbsWorkDestroy destroy) {
  g_nurbs_create.store(create);
  g_nurbs_destroy.store(destroy);
}
NurbsWorkCreate nurbs_work_create_hook() { return g_nurbs_create.load(); }
NurbsWorkDestroy nurbs_work_destroy_hook() { return g_nurbs_destroy.load(); }
