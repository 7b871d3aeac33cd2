// Operating-system services: fatal signals turned into RTExceptions of the
// thread that caused them, the GLib log handler, fault injection, paths,
// file status, the console key test, limits and measures.
//
// Signals: platform::set_signals installs the handlers; each thread calls it
// when it starts (BThread does). A fatal signal on a thread inside a
// signal_guard (base/signal_guard.h) comes back there as a category-1
// RTException with " %s SIGNAL %d Thread %d"; on a thread with no recovery
// point (or a thread that is not registered) the handler writes the report
// and ends the program with the signal's default action.
#ifndef KX_BASE_PLATFORM_H
#define KX_BASE_PLATFORM_H

#include <cstddef>
#include <cstdint>

namespace platform {
// Installs the fatal-signal handlers (empty mask, no flags) and the GLib log
// handler of the "Gtk" and "Gdk" domains.
void set_signals();
}  // namespace platform

struct Platform {
  // Signal handlers.
  static void on_signal(int sig);   // SIGSEGV, SIGXCPU, SIGXFSZ, SIGBUS
  static void on_fpe(int sig);      // SIGFPE
  static void on_abort(int sig);    // SIGABRT
  static void on_illegal(int sig);  // SIGILL, SIGSTKFLT, SIGSYS

  // Records " %s SIGNAL %d Thread %d\n" and the trace text in the calling
  // thread's trace table, then jumps to its recovery point. Does not return.
  [[noreturn]] static void _rpt_error_(int sig, const char* text);

  // The name of a Linux signal number; "Unknown Signal" when not listed.
  static const char* signal_name(int sig);

  // The GLib log handler: logs the message with the trace of every thread.
  static void glogfunc(const char* domain, int level, const char* message, void* user_data);

  // Fault injection for testing recovery: with probability p/256 raises
  // SIGSEGV (odd draw) or SIGFPE (even draw) on the calling thread.
  static void test_exception(int p);

  static int last_error();
  static const char* error_text();
  static void noop();

  // Paths. Buffers belong to the caller; "ending with a slash" appends "/"
  // to a non-empty text that does not already end with one.
  static void current_dir(char* buffer, size_t size);
  static size_t current_dir_length(char* buffer, size_t size);
  // Ends the program (exit code 1) when /proc/self/exe cannot be read or the
  // folder does not fit in size characters.
  static int exe_dir(char* buffer, size_t size);
  // HOME ending with a slash; empty when HOME is not set. The buffer must
  // hold HOME plus 2 characters (PATH_MAX + 2 is always enough).
  static void home_dir(char* buffer);
  static size_t home_dir_length(char* buffer);
  // home_dir, then name, creates that folder (mode 0755), ends with a slash.
  static void make_home_subdir(char* buffer, const char* name);
  static int change_dir(const char* path);

  // Files, console, limits and measures.
  static bool file_info(const char* path, bool* writable, bool* is_folder, int64_t* size);
  static bool is_file(const char* path);
  static bool key_pressed();
  static void raise_stack_limit(uint32_t n);
  // Sets the soft CPU-time limit to n seconds (never above the hard limit),
  // so SIGXCPU arrives and becomes a run error.
  static void set_cpu_limit(uint32_t n);
  static int64_t cpu_ms();
  static int64_t cpu_ms_since(int64_t start);
  static int64_t peak_memory_mb();
  // "%s(%s)  %s  %s  %s" of uname, in a program-wide buffer filled once on
  // the first call; safe from any thread.
  static const char* os_version();
};

#endif  // KX_BASE_PLATFORM_H
