/*
 * Formats diagnostic lines and writes them to one shared log file, and holds the debug file, start
 * time and flush flag of the program. The prefixed writers end in vwrite_log_thread, which holds
 * g_log_mutex for the whole line so that lines from different threads don't mix. The log file is
 * tested once without the mutex as a cheap exit, then read again under it, because set_log_file
 * may swap it in between. The mutex is not recursive, so nothing called while it is held may log.
 */
#include "base/log.h"

#include <atomic>
#include <mutex>

#include "base/bstring.h"
#include "base/runtime_hooks.h"
#include "base/thread_context.h"

namespace {

// Constant-initialised state: no other static initialiser can see it
// half-built. Until a file is set, the log and the debug file read as
// standard output.
constinit std::atomic<FILE*> g_log_file{nullptr};
// Separate from the pointer because null is a valid setting (logging off), while an unset file
// means standard output.
constinit std::atomic<bool> g_log_file_set{false};
constinit std::atomic<bool> g_flush{false};
constinit std::atomic<FILE*> g_debug_file{nullptr};
constinit std::atomic<bool> g_debug_file_set{false};
constinit std::atomic<int64_t> g_start_time{0};
constinit std::mutex g_log_mutex;
constinit BString g_elapsed;  // used only with g_log_mutex held
constinit char g_error_text[kErrorTextCapacity] = {};

}  // namespace

FILE* log_file() { return g_log_file_set.load(std::memory_order_acquire) ? g_log_file.load() : stdout; }

void set_log_file(FILE* file, bool flush) {
  // Under the log mutex: once this returns no writer still holds the old
  // file, so the caller may close it.
  std::lock_guard<std::mutex> lock(g_log_mutex);
  g_log_file.store(file);
  g_flush.store(flush);
  // Stored last with release: a reader whose acquire load sees true also sees the file stored
  // above.
  g_log_file_set.store(true, std::memory_order_release);
}

bool log_flush_flag() { return g_flush.load(); }

void set_log_flush_flag(bool on) { g_flush.store(on); }

FILE* debug_file() {
  return g_debug_file_set.load(std::memory_order_acquire) ? g_debug_file.load() : stdout;
}

void set_debug_file(FILE* file) {
  g_debug_file.store(file);
  g_debug_file_set.store(true, std::memory_order_release);
  // The main thread's context keeps its own copies, which must change along with the global.
  ThreadContext* main = main_thread_context();
  main->debug_file = file;
  main->trace_file = file;
}

char* error_text_buffer() { return g_error_text; }

int64_t log_start_time() { return g_start_time.load(); }
void set_log_start_time(int64_t ms) { g_start_time.store(ms); }
void reset_log_start() { g_start_time.store(clock_ms()); }

void vwrite_log_thread(int slot, bool flush, const char* format, va_list args) {
  if (log_file() == nullptr) return;
  // Elapsed time is taken before the mutex, so waiting for another writer isn't counted, and
  // neighbouring lines may show times slightly out of order.
  int64_t elapsed = clock_ms() - g_start_time.load();
  if (elapsed < 0) elapsed = 0;  // a clock set back reads as the start
  std::lock_guard<std::mutex> lock(g_log_mutex);
  // Read under the mutex that set_log_file swaps it under.
  FILE* file = log_file();
  if (file == nullptr) return;
  fprintf(file, "[T %d] ", slot);
  // A negative value would turn into a huge unsigned one in this cast, hence the clamp to 0 above.
  format_ms_msec(g_elapsed, static_cast<uint64_t>(elapsed));
  fprintf(file, "%s ", g_elapsed.c_str());
  vfprintf(file, format, args);
  if (flush && g_flush.load()) fflush(file);
}

int write_log(const char* format, ...) {
  if (log_file() == nullptr) return 0;
  int slot = current_thread_context(-1)->index;
  va_list args;
  va_start(args, format);
  vwrite_log_thread(slot, true, format, args);
  va_end(args);
  return slot;
}

int write_log_noflush(const char* format, ...) {
  if (log_file() == nullptr) return 0;
  int slot = current_thread_context(-1)->index;
  va_list args;
  va_start(args, format);
  vwrite_log_thread(slot, false, format, args);
  va_end(args);
  return slot;
}

void write_log_thread(int slot, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vwrite_log_thread(slot, true, format, args);
  va_end(args);
}

void write_log_thread_noflush(int slot, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vwrite_log_thread(slot, false, format, args);
  va_end(args);
}

void write_log_text(const char* format, ...) {
  if (log_file() == nullptr) return;
  std::lock_guard<std::mutex> lock(g_log_mutex);
  FILE* file = log_file();
  if (file == nullptr) return;
  va_list args;
  va_start(args, format);
  vfprintf(file, format, args);
  va_end(args);
}

void flush_log() {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  if (FILE* file = log_file()) fflush(file);
}

// A null path also gives standard output, so the result is never null and can go to close_file,
// which leaves standard output open.
FILE* open_or_stdout(const char* path) {
  FILE* file = path != nullptr ? fopen(path, "w") : nullptr;
  return file != nullptr ? file : stdout;
}

void close_file(FILE* file) {
  if (file == nullptr) return;
  fflush(file);
  if (file != stdout && file != stderr) fclose(file);
}

// Files that were set earlier are kept. The debug file is stored directly, since set_debug_file
// would also touch the main thread's context.
void log_static_init() {
  if (!g_log_file_set.load()) set_log_file(stdout, false);
  if (!g_debug_file_set.load()) {
    g_debug_file.store(stdout);
    g_debug_file_set.store(true, std::memory_order_release);
  }
}
