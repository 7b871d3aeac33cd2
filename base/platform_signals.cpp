// Fatal signals, recovery points, the GLib log handler and fault injection.
#include <glib.h>
#include <unistd.h>

#include <atomic>
#include <cfenv>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "base/log.h"
#include "base/platform.h"
#include "base/rt_exception.h"
#include "base/signal_guard.h"
#include "base/thread_context.h"

namespace {

// Number of open guarded regions per registry slot. Each entry is changed
// only by the thread in that slot (and read by its own signal handler), so
// a slot's count is balanced again by the time the slot is given back.
// Every evaluation on a worker enters a region: each slot has a cache line
// of its own, or the workers' counts would pass one line between them.
struct alignas(64) ArmedCount {
  volatile sig_atomic_t open;
};
ArmedCount g_armed[255];

const char* const kSignalNames[31] = {
    "Unknown Signal",
    "Unknown Signal",
    "Interrupt from keyboard",
    "Quit from keyboard",
    "Illegal Instruction",
    "Trace/breakpoint trap",
    "Abort Error",
    "Memory Protection Fault",
    "Floating-Point Error",
    "Kill signal",
    "User-defined signal 1",
    "Memory Protection Fault",
    "User-defined signal 2",
    "Broken pipe: write to pipe with no readers; see pipe(7)",
    "Timer signal from alarm(2)",
    "Termination signal",
    "Unknown Signal",
    "Child stopped or terminated",
    "Continue if stopped",
    "Stop process",
    "Stop typed at terminal",
    "Terminal input for background process",
    "Terminal output for background process",
    "Urgent condition on socket (4.2BSD)",
    "CPU time limit exceeded (4.2BSD); see setrlimit(2)",
    " File size limit exceeded (4.2BSD); see setrlimit(2)",
    "Virtual alarm clock (4.2BSD)",
    "Profiling timer expired ",
    "Unknown Signal",
    "Unknown Signal",
    "Power failure (System V)",
};

// A fatal signal with nowhere to return to: write the report, then end the
// program with the signal's own default action, so the parent sees it.
[[noreturn]] void end_program(int sig, const char* message, ThreadContext* context) {
  if (context != nullptr && context->tb != nullptr) {
    context->tb->report_signal("Platform::_rpt_error_");
  } else {
    fputs(message, stdout);
  }
  fprintf(stderr, "%sNo recovery point on this thread: the program ends.\n", message);
  fflush(stdout);
  fflush(stderr);
  if (log_file() != nullptr) fflush(log_file());
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

void glib_thunk(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer data) {
  Platform::glogfunc(domain, static_cast<int>(level), message, data);
}

void install_glib_handlers() {
  const GLogLevelFlags levels =
      static_cast<GLogLevelFlags>(G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING |
                                  G_LOG_FLAG_RECURSION | G_LOG_FLAG_FATAL);
  g_log_set_handler("Gtk", levels, glib_thunk, nullptr);
  g_log_set_handler("Gdk", levels, glib_thunk, nullptr);
}

std::once_flag g_glib_once;

std::atomic<uint32_t> g_fault_draw{12345u};

}  // namespace

const sigset_t& thread_signal_mask() {
  thread_local const sigset_t mask = [] {
    sigset_t m;
    pthread_sigmask(SIG_SETMASK, nullptr, &m);
    return m;
  }();
  return mask;
}

void recovery_begin(ThreadContext* context, RecoveryPoint& rp) {
  rp.context = context;
  int slot = context->index;
  rp.armed = is_current_thread(slot);
  if (!rp.armed) {
    // An unregistered thread must never set slot 0's point.
    rp.target = &rp.outer;
    rp.depth = 0;
    return;
  }
  memcpy(rp.outer, context->jump_buffer, sizeof(sigjmp_buf));
  rp.target = &context->jump_buffer;
  rp.depth = context->tb != nullptr ? context->tb->depth() : 0;
  g_armed[slot].open = g_armed[slot].open + 1;
}

void recovery_end(RecoveryPoint& rp) {
  if (!rp.armed) return;
  int slot = rp.context->index;
  memcpy(rp.context->jump_buffer, rp.outer, sizeof(sigjmp_buf));
  g_armed[slot].open = g_armed[slot].open - 1;
}

void recovery_failure(RecoveryPoint& rp, const char* who, RTException& failure) {
  tbtable* tb = rp.context->tb;
  if (tb == nullptr) {
    recovery_end(rp);
    failure = RTException(RTException::stop_exec, "", "");
    return;
  }
  // The handler rendered the trace at the fault; keep it before the report
  // renders the table again.
  std::string trace = tb->text_buffer();
  tb->report_signal(who);
  // The frames skipped by the jump never popped their names.
  tb->pop_to_depth(rp.depth);
  recovery_end(rp);
  failure = RTException(RTException::stop_exec, tb->signal_message, trace.c_str());
}

void platform::set_signals() {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  sa.sa_handler = Platform::on_signal;
  sigaction(SIGSEGV, &sa, nullptr);
  sigaction(SIGXCPU, &sa, nullptr);
  sigaction(SIGXFSZ, &sa, nullptr);
  sigaction(SIGBUS, &sa, nullptr);
  sa.sa_handler = Platform::on_fpe;
  sigaction(SIGFPE, &sa, nullptr);
  sa.sa_handler = Platform::on_abort;
  sigaction(SIGABRT, &sa, nullptr);
  sa.sa_handler = Platform::on_illegal;
  sigaction(SIGILL, &sa, nullptr);
  sigaction(SIGSTKFLT, &sa, nullptr);
  sigaction(SIGSYS, &sa, nullptr);
  // GLib keeps a list of handlers per domain; one is enough for the process.
  std::call_once(g_glib_once, install_glib_handlers);
}

void Platform::on_signal(int sig) {
  _rpt_error_(sig, signal_name(sig));
}

void Platform::on_fpe(int sig) {
  feclearexcept(FE_ALL_EXCEPT);
  _rpt_error_(sig, "Floating Point Error");
}

void Platform::on_abort(int sig) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGABRT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  _rpt_error_(sig, "Abort");
}

void Platform::on_illegal(int sig) {
  _rpt_error_(sig, "Illegal Instruction");
}

void Platform::_rpt_error_(int sig, const char* text) {
  ThreadContext* context = trace_enter(-1, "Platform::_rpt_error_");
  int slot = context->index;
  if (!is_current_thread(slot)) {
    // An unregistered thread was given slot 0's context: leave the main
    // thread's table alone.
    char message[120];
    snprintf(message, sizeof message, " %s SIGNAL %d Thread %d\n", text, sig, -1);
    end_program(sig, message, nullptr);
  }
  tbtable* tb = context->tb;
  if (tb != nullptr) {
    snprintf(tb->signal_message, sizeof tb->signal_message, " %s SIGNAL %d Thread %d\n", text, sig,
             slot);
    tb->traceback_text(10);
  }
  if (g_armed[slot].open > 0) siglongjmp(context->jump_buffer, sig);
  char message[120];
  snprintf(message, sizeof message, " %s SIGNAL %d Thread %d\n", text, sig, slot);
  end_program(sig, message, context);
}

const char* Platform::signal_name(int sig) {
  if (sig < 0 || sig > 30) return "Unknown Signal";
  return kSignalNames[sig];
}

void Platform::glogfunc(const char* domain, int level, const char* message, void* user_data) {
  (void)domain;
  (void)level;
  (void)user_data;
  bool own = false;
  ThreadContext* context = trace_enter(-1, "Platform::glogfunc", own);
  const char* text = message ? message : "(null)";
  FILE* log = log_file();
  write_log("Bconsole=%p  Stdout=%p\n", static_cast<void*>(log), static_cast<void*>(stdout));
  write_log("GLib error %s\n", text);
  char trace[tbtable::kTextCapacity];
  if (context->tb != nullptr && log != nullptr) {
    // A thread outside the registry was served the main thread's context:
    // its table is read as a copy, its buffers are the main thread's.
    if (own) {
      context->tb->dump(log);
    } else {
      context->tb->render_copy(false, 10, trace, sizeof trace);
      fputs(trace, log);
      fprintf(log, "Table %p\n", static_cast<void*>(context->tb));
    }
  }
  // The other threads' tables are read as copies under the registry lock,
  // so none is freed or written under the report.
  const bool locked = lock_registry_for_report();
  int count = registry_slot_count();
  for (int s = 0; s < count; ++s) {
    if (!locked && !(own && s == context->index)) continue;
    ThreadContext* other = thread_context_at(s);
    if (other == nullptr) continue;
    write_log("Thread %d TLS @%p (%d) tb=%p\n", s, static_cast<void*>(other), other->index,
              static_cast<void*>(other->tb));
    if (log != nullptr && render_thread_trace(s, true, 5, trace, sizeof trace))
      fprintf(log, "%s\n", trace);
    if (other->debug_file != nullptr)
      fprintf(other->debug_file, "GLib error %s Thread %d\n", text, context->index);
    if (other->trace_file != nullptr && other->trace_file != other->debug_file)
      fprintf(other->trace_file, "GLib error %s Thread %d\n", text, context->index);
  }
  if (locked) unlock_registry_for_report();
}

void Platform::test_exception(int p) {
  // A small linear congruential draw; the top byte is the best mixed.
  uint32_t x = g_fault_draw.load();
  uint32_t next;
  do {
    next = x * 1103515245u + 12345u;
  } while (!g_fault_draw.compare_exchange_weak(x, next));
  int b = static_cast<int>(next >> 24);
  if (b >= p) return;
  int slot = current_thread_index(-1);
  write_log("RaiseException %d\n", b);
  printf("RaiseException %d thread %d\n", b, slot);
  fflush(stdout);
  raise((b & 1) ? SIGSEGV : SIGFPE);
}
