// Thread contexts, the 255-slot registry and the trace stack (tbtable).
//
// Every thread that runs the program's code owns one ThreadContext in a fixed
// registry; slot 0 is the main (GUI) thread. A traced function finds its
// context with trace_enter and pushes its name on the context's tbtable (see
// base/trace.h, KX_TRACE). Names are compared by pointer.
//
// For the thread objects, the worker pool and the signal recovery:
// - Slot allocation (slots 1..254) belongs to the thread objects. Under
//   registry_mutex() they call registry_slot_count / registry_set_slot_count,
//   registry_thread_id, registry_set_slot(slot, context, id) (id 0 frees the
//   slot, kRegistryReservedId reserves it), and the started thread stores its
//   own id with registry_set_thread_id(slot, current_pthread_id()); when it
//   ends it stores kRegistryReservedId again, since the system gives its id
//   to later threads.
// - A new thread's table starts as tbtable::copy_from(creator's table), or
//   empty when the creator is not in the registry.
// - register_main_thread() is the first static initialiser's step for slot 0.
// - Signal recovery: ThreadContext::jump_buffer is the recovery point;
//   tbtable::signal_message holds " %s SIGNAL %d Thread %d\n";
//   tbtable::depth() / pop_to_depth(d) and pop_to(name) drop the names left by
//   the frames a jump skipped; tbtable::report_signal(who) writes the report;
//   tbtable::text_buffer() is the last rendered trace text.
// The registry arrays are atomics: lookups read them without a lock.
#pragma once

#include <atomic>
#include <csetjmp>
#include <cstdint>
#include <cstdio>

#include "base/rt_exception.h"

class EvalWorkspaceHead;
class MatrixWork;
class ComplexMatrixWork;
class NurbsWork;

// The trace stack of one thread. Grows downward: a push decrements top; the
// stack is empty when top equals capacity. Only its own thread pushes, pops
// and renders into its buffers. A report on another thread (TRACE_ALL, the
// GLib handler) renders with render_copy, under the registry lock; so that
// it never meets a freed array, growth swaps the array under the
// program-wide table lock, and the names and top are atomics (relaxed: one
// plain store or load each).
class tbtable {
 public:
  static constexpr int kTextCapacity = 1024;
  static constexpr int kGrowStep = 64;
  static constexpr int kMaxCapacity = 8192;

  constexpr tbtable() noexcept {}
  tbtable(const tbtable&) = delete;
  tbtable& operator=(const tbtable&) = delete;
  ~tbtable();

  // Becomes a copy of other's entries, top and capacity (own text buffer).
  // Other must be the calling thread's own table (or one no thread uses).
  void copy_from(const tbtable& other);

  // Pushes name; grows the array by 64 when full. Beyond 8192 entries raises
  // UNCLE "TRACEBACK OVERFLOW." and pushes nothing.
  void push(const char* name) {
    int t = top.load(std::memory_order_relaxed);
    if (t <= 0) {
      grow(name);
      t = top.load(std::memory_order_relaxed);
    }
    entries[--t].store(name, std::memory_order_relaxed);
    top.store(t, std::memory_order_release);
  }

  // The checked pop: a top entry other than name raises the stack-error UNCLE
  // (the top entry stays).
  void leave(const char* name) {
    const int t = top.load(std::memory_order_relaxed);
    if (t < capacity.load(std::memory_order_relaxed) &&
        entries[t].load(std::memory_order_relaxed) == name) {
      top.store(t + 1, std::memory_order_release);
      return;
    }
    top.store(t + 1, std::memory_order_release);
    stack_error(name);
  }

  // The pop of leave when name is the top entry (true); false, with nothing
  // changed, otherwise.
  bool leave_if_top(const char* name) {
    const int t = top.load(std::memory_order_relaxed);
    if (t < capacity.load(std::memory_order_relaxed) &&
        entries[t].load(std::memory_order_relaxed) == name) {
      top.store(t + 1, std::memory_order_release);
      return true;
    }
    return false;
  }

  // As leave, for a frame left while an exception unwinds: a mismatch writes
  // the same stack-error report without throwing, then drops the entries down
  // to and including name when name is on the stack.
  void leave_unwinding(const char* name) noexcept;

  void grow(const char* name);
  [[noreturn]] void stack_error(const char* name);
  // The stack-error text for name into buf (at most 79 characters).
  void stack_error_text(const char* name, char* buf, int size) const;

  // Names from the top as "<-%s " (n names at most); "*NO TRACEBACK DATA*"
  // for a table never pushed. The text lives in this table's buffer.
  const char* chain_text(int n);
  // The text of chain_text(n) and a newline to file (nothing for a null
  // file), rendered as render_copy does: any thread may print any table.
  void print_chain(FILE* file, int n);
  // "-----Called from %s\n" / "(%3d)Called from %s\n" lines, at most n + 1.
  const char* traceback_text(int n);
  const char* traceback() { return traceback_text(10); }
  // traceback_text(10) (or n), then the text and "Table %p\n" to file.
  void dump(FILE* file) { dump_depth(file, 10); }
  void dump_depth(FILE* file, int n);
  // After a signal: "Error in %s: %s\n" (who, signal_message) to standard
  // output and as a log line, then TRACE_ALL on the log file.
  void report_signal(const char* who);

  // Makes the first entry at or below the top that is name the new top; when
  // name is absent the stack becomes empty.
  void pop_to(const char* name);
  // Number of names on the stack (unchanged by growth).
  int depth() const {
    return capacity.load(std::memory_order_relaxed) - top.load(std::memory_order_relaxed);
  }
  // Drops names until depth() is d (no effect when already at or below d).
  void pop_to_depth(int d) {
    if (d < 0) d = 0;
    const int cap = capacity.load(std::memory_order_relaxed);
    if (cap - top.load(std::memory_order_relaxed) > d)
      top.store(cap - d, std::memory_order_release);
  }

  // The entry at top + k; null when top + k is not below capacity.
  const char* entry(int k) const;
  // As entry, "(null)" instead of null.
  const char* entry_text(int k) const;

  const char* text_buffer() const { return text_; }

  // For a report on another thread: the chain (chain true, as chain_text)
  // or the traceback (as traceback_text) of this table into out (size bytes),
  // read under the table lock; never writes the table. False, with out
  // empty, when the owner could not be waited for (a report on a thread
  // stopped inside its own growth).
  bool render_copy(bool chain, int n, char* out, int size) const;

  // Fields, in the order of the record.
  std::atomic<const char*>* entries = nullptr;
  std::atomic<int> top{0};
  std::atomic<int> capacity{0};
  int text_capacity = kTextCapacity;
  char line[80] = {};
  char signal_message[120] = {};

 private:
  char text_[kTextCapacity] = {};
};

// One thread's context. Owns its message buffer and evaluation workspace; the
// matrix, complex-matrix and NURBS workspaces are released by their owners
// before the context is destroyed. The trace table is owned by the thread
// object (the main thread's is the program-wide static table).
class ThreadContext {
 public:
  static constexpr int kMessageCapacity = 1024;

  constexpr ThreadContext(FILE* debug, FILE* trace, tbtable* table, short slot) noexcept
      : index(slot), debug_file(debug), trace_file(trace), tb(table) {}
  ThreadContext(const ThreadContext&) = delete;
  ThreadContext& operator=(const ThreadContext&) = delete;
  // Frees the evaluation workspace; never throws.
  ~ThreadContext();

  // The thread's NURBS workspace, created through the registered hook on
  // first use (UNCLE when no creation hook is registered).
  NurbsWork* nurbs_work();
  // Frees the NURBS workspace through the registered hook and clears the
  // pointer; nothing when none exists.
  void release_nurbs_work();

  // The matrix workspaces of the dense routines. Defined in containers/:
  // callable from subsystem 2 and above only.
  MatrixWork* matrix_work();             // created on first use
  void release_matrix_work();            // nothing when none
  void release_complex_matrix_work();    // nothing when none

  // Fields, in the order of the record.
  short index;
  FILE* debug_file;
  FILE* trace_file;
  char message_buffer[kMessageCapacity] = {};
  tbtable* tb;
  // Atomic: a thread outside the registry is served the main context and
  // counts its bytes there alongside the main thread.
  std::atomic<int64_t> allocated_bytes{0};
  uint64_t lookup_count = 0;
  EvalWorkspaceHead* eval_workspace = nullptr;          // owned
  MatrixWork* matrix_workspace = nullptr;               // released by its owner
  ComplexMatrixWork* complex_matrix_workspace = nullptr;  // released by its owner
  NurbsWork* nurbs_workspace = nullptr;                 // released by its owner
  RTException saved_exception;
  sigjmp_buf jump_buffer = {};
  // Set while the thread waits for the answer of a box shown for it.
  std::atomic<uint8_t> in_dialog{0};
};

constexpr int kRegistrySlots = 255;
constexpr short kGuiThreadSlot = 0;
constexpr uint64_t kRegistryReservedId = 0xdeadbeef;

// The calling thread's last registry lookup, kept so that the lookups that
// open nearly every function cost a comparison or two: it answers while the
// registry generation it was made under is current (every registry write and
// every change of the thread-checking switches starts a new generation).
// It holds the answer of a lookup for any slot (the first slot with the
// thread's id, or none) and is made only while thread checking is off, so
// an answer from it never owes a mismatch report.
struct TraceLookupCache {
  static constexpr int32_t kNotOwn = INT32_MIN;
  uint64_t generation = 0;  // 0: nothing cached
  ThreadContext* context = nullptr;
  int32_t slot = 0;
  // slot for a registered thread, kNotOwn otherwise: an expected slot
  // is answered from the cache only when it equals this.
  int32_t own_slot = kNotOwn;
  bool own = false;
};
extern thread_local constinit TraceLookupCache kx_lookup_cache;
// Starts at 1; raised after every registry write.
extern constinit std::atomic<uint64_t> kx_registry_generation;

// Whether the cache answers a lookup for expected (-1: any slot).
inline bool trace_cache_answers(const TraceLookupCache& cache, int expected) {
  return cache.generation == kx_registry_generation.load(std::memory_order_acquire) &&
         (expected == -1 || expected == cache.own_slot);
}

// The lookup without the cache (fills it); for the inline forms below.
ThreadContext* trace_enter_uncached(int expected, const char* name, bool& own);
// As trace_enter_uncached for a trace guard: the context found, and its
// table when the caller is registered there (the table the guard pushes
// on), null otherwise.
struct TraceEntry {
  ThreadContext* context;
  tbtable* table;
};
TraceEntry trace_enter_table(int expected, const char* name);
// The end of a trace guard whose name is not on top of table: the
// stack-error report without a throw when the guard only reports or an
// exception is in flight (the frame is left by unwinding, or runs inside
// a cleanup that a throw would end the program from), the raising pop
// otherwise.
[[gnu::cold]] void trace_leave_off_top(tbtable* table, const char* name, bool report_only);

// Lookups (lock-free). expected: the slot the caller expects, -1 for any.
int current_thread_index(int expected);
ThreadContext* current_thread_context(int expected);
// The lookup, then the thread check (a "Thread Mismatch" log line when
// checking is on); returns the context found.
ThreadContext* trace_enter(int expected, const char* name);
// As trace_enter; own is set to whether the calling thread is registered (the
// context returned is its own). An unregistered thread is served the main
// thread's context, whose table it must not push on.
inline ThreadContext* trace_enter(int expected, const char* name, bool& own) {
  TraceLookupCache& cache = kx_lookup_cache;
  if (trace_cache_answers(cache, expected)) {
    own = cache.own;
    if (own) ++cache.context->lookup_count;
    return cache.context;
  }
  return trace_enter_uncached(expected, name, own);
}
// Null when slot is negative or not below the slot count.
ThreadContext* thread_context_at(int slot);
// The slot's context when the caller is registered there (nothing counted),
// otherwise current_thread_context(-1).
ThreadContext* thread_context_for(int slot);
bool is_current_thread(int slot);
// UNCLE "Call %s from wrong thread!" off the GUI thread.
void check_gui_thread(const char* name);
uint64_t current_pthread_id();

// Registry access for the thread objects (writes under registry_mutex()).
int registry_slot_count();
void registry_set_slot_count(int count);
uint64_t registry_thread_id(int slot);
void registry_set_thread_id(int slot, uint64_t id);
void registry_set_slot(int slot, ThreadContext* context, uint64_t id);

// Slot 0: the main thread's context with the program-wide debug file and the
// static table; slot count 1; slots 1..254 cleared.
void register_main_thread();
ThreadContext* main_thread_context();
tbtable* main_tbtable();

// Thread checking switches (off by default).
void set_thread_checking(bool on, bool strict);
bool thread_checking();
bool strict_thread_checking();

// "\n\n TRACE_ALL(%d)\n\n", then each registered slot's table dump; flushes.
// Holds the registry lock while it reads, so no table is freed under it
// (waits about a second for the lock, then lists the caller's own table
// only); renders copies, never into another thread's buffers.
void TRACE_ALL(FILE* file);

// The registry lock of a report (TRACE_ALL, the GLib handler): tries for
// about a second, since the report may run in a signal handler on a thread
// that already holds it. True when taken; release with unlock_registry_for_report.
bool lock_registry_for_report();
void unlock_registry_for_report();
// tbtable::render_copy of the table of slot; false when the slot has no
// context or table. The caller holds the registry lock, or slot is its own.
bool render_thread_trace(int slot, bool chain, int n, char* out, int size);
