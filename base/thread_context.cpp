#include "base/thread_context.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstring>
#include <exception>

#include "base/bthread.h"
#include "base/eval_workspace_head.h"
#include "base/locks.h"
#include "base/log.h"
#include "base/runtime_hooks.h"

// Defined with the ordered static initialisers of the base runtime. Taking
// its address here links that unit into every program that traces, so its
// initialisers run.
extern const int kx_static_init_anchor;
[[gnu::used]] static const int* const kx_static_init_ref = &kx_static_init_anchor;

namespace {

// The main thread's table and context exist from constant initialisation on,
// so lookups made by other static initialisers already find slot 0. They are
// never destroyed: the main context lives for the whole run.
union MainTable {
  tbtable table;
  constexpr MainTable() : table() {}
  ~MainTable() {}
};
constinit MainTable g_main_table;

union MainContext {
  ThreadContext context;
  constexpr MainContext() : context(nullptr, nullptr, &g_main_table.table, 0) {}
  ~MainContext() {}
};
constinit MainContext g_main_context;

// Slot 0 is always the main context; the array holds slots 1..254.
constinit std::atomic<ThreadContext*> g_contexts[kRegistrySlots] = {};
constinit std::atomic<uint64_t> g_ids[kRegistrySlots] = {};
constinit std::atomic<int> g_slot_count{1};
constinit std::atomic<bool> g_checking{false};
constinit std::atomic<bool> g_strict_checking{false};

// Every registry write ends with this: the lookup caches made before it no
// longer answer.
inline void new_generation() { kx_registry_generation.fetch_add(1, std::memory_order_acq_rel); }

inline ThreadContext* context_in(int slot) {
  if (slot == 0) return &g_main_context.context;
  return g_contexts[slot].load(std::memory_order_acquire);
}

const char* name_or_null(const char* name) { return name != nullptr ? name : "(null)"; }

}  // namespace

constinit std::atomic<uint64_t> kx_registry_generation{1};
thread_local constinit TraceLookupCache kx_lookup_cache;

// ---- registry and lookup ----

uint64_t current_pthread_id() { return static_cast<uint64_t>(pthread_self()); }

namespace {

// The lookup; found tells whether the caller is registered.
int lookup_slot(int expected, bool& found) {
  uint64_t self = current_pthread_id();
  int count = g_slot_count.load(std::memory_order_acquire);
  if (expected >= 0 && expected < count &&
      g_ids[expected].load(std::memory_order_acquire) == self) {
    if (ThreadContext* context = context_in(expected)) {
      ++context->lookup_count;
      found = true;
      return expected;
    }
  }
  for (int s = 0; s < count; ++s) {
    if (g_ids[s].load(std::memory_order_acquire) != self) continue;
    ThreadContext* context = context_in(s);
    if (context == nullptr) continue;
    ++context->lookup_count;
    found = true;
    return context->index;
  }
  found = false;
  return 0;
}

// The first slot registered with the caller's id (nothing counted); -1 when
// none.
int first_own_slot() {
  uint64_t self = current_pthread_id();
  int count = g_slot_count.load(std::memory_order_acquire);
  for (int s = 0; s < count; ++s)
    if (g_ids[s].load(std::memory_order_acquire) == self && context_in(s) != nullptr) return s;
  return -1;
}

}  // namespace

int current_thread_index(int expected) {
  bool found;
  TraceLookupCache& cache = kx_lookup_cache;
  if (trace_cache_answers(cache, expected)) {
    if (!cache.own) return 0;
    ++cache.context->lookup_count;
    return cache.slot;
  }
  return lookup_slot(expected, found);
}

ThreadContext* current_thread_context(int expected) {
  ThreadContext* context = context_in(current_thread_index(expected));
  return context != nullptr ? context : &g_main_context.context;
}

ThreadContext* trace_enter_uncached(int expected, const char* name, bool& own) {
  TraceLookupCache& cache = kx_lookup_cache;
  // The generation is read before the registry: a write after this read
  // makes the cache stale at once, whatever this lookup saw.
  const uint64_t generation = kx_registry_generation.load(std::memory_order_acquire);
  const bool checking = g_checking.load(std::memory_order_acquire);
  int slot = lookup_slot(expected, own);
  ThreadContext* context = context_in(slot);
  if (context == nullptr) context = &g_main_context.context;
  if (g_checking.load(std::memory_order_relaxed) && slot != expected &&
      (expected != -1 || g_strict_checking.load(std::memory_order_relaxed))) {
    write_log_thread(slot, "Thread Mismatch was %d is %d(%d) in %s\n", expected, slot,
                     static_cast<int>(static_cast<uint32_t>(g_ids[slot].load())),
                     name_or_null(name));
    if (own && context->tb != nullptr && log_file() != nullptr)
      context->tb->print_chain(log_file(), 10);
  }
  if (!checking) {
    // The answer of a lookup for any slot, which the cache gives.
    const int any = first_own_slot();
    cache.slot = any >= 0 ? any : 0;
    cache.own = any >= 0;
    cache.own_slot = any >= 0 ? any : TraceLookupCache::kNotOwn;
    cache.context = any >= 0 ? context_in(any) : &g_main_context.context;
    cache.generation = generation;
  }
  return context;
}

TraceEntry trace_enter_table(int expected, const char* name) {
  bool own;
  ThreadContext* context = trace_enter_uncached(expected, name, own);
  return {context, own ? context->tb : nullptr};
}

void trace_leave_off_top(tbtable* table, const char* name, bool report_only) {
  if (report_only || std::uncaught_exceptions() > 0) {
    table->leave_unwinding(name);
  } else {
    table->leave(name);
  }
}

ThreadContext* trace_enter(int expected, const char* name) {
  bool own;
  return trace_enter(expected, name, own);
}

ThreadContext* thread_context_at(int slot) {
  if (slot < 0 || slot >= g_slot_count.load(std::memory_order_acquire)) return nullptr;
  return context_in(slot);
}

bool is_current_thread(int slot) {
  if (slot < 0 || slot >= g_slot_count.load(std::memory_order_acquire)) return false;
  return g_ids[slot].load(std::memory_order_acquire) == current_pthread_id();
}

ThreadContext* thread_context_for(int slot) {
  if (is_current_thread(slot)) {
    if (ThreadContext* context = context_in(slot)) return context;
  }
  return current_thread_context(-1);
}

void check_gui_thread(const char* name) {
  if (is_current_thread(kGuiThreadSlot)) return;
  char text[300];
  snprintf(text, sizeof text, "Call %.255s from wrong thread!", name_or_null(name));
  UNCLE(text);
}

int registry_slot_count() { return g_slot_count.load(std::memory_order_acquire); }

void registry_set_slot_count(int count) {
  if (count > kRegistrySlots) count = kRegistrySlots;
  if (count > g_slot_count.load()) g_slot_count.store(count, std::memory_order_release);
  new_generation();
}

uint64_t registry_thread_id(int slot) {
  if (slot < 0 || slot >= kRegistrySlots) return 0;
  return g_ids[slot].load(std::memory_order_acquire);
}

void registry_set_thread_id(int slot, uint64_t id) {
  if (slot < 0 || slot >= kRegistrySlots) return;
  g_ids[slot].store(id, std::memory_order_release);
  new_generation();
}

void registry_set_slot(int slot, ThreadContext* context, uint64_t id) {
  if (slot <= 0 || slot >= kRegistrySlots) return;  // slot 0 is the main thread's for good
  g_contexts[slot].store(context, std::memory_order_release);
  g_ids[slot].store(id, std::memory_order_release);
  new_generation();
}

void register_main_thread() {
  ThreadContext& main = g_main_context.context;
  main.debug_file = debug_file();
  main.trace_file = main.debug_file;
  main.tb = &g_main_table.table;
  main.index = 0;
  for (int s = 1; s < kRegistrySlots; ++s) {
    g_contexts[s].store(nullptr, std::memory_order_relaxed);
    g_ids[s].store(0, std::memory_order_relaxed);
  }
  g_ids[0].store(current_pthread_id(), std::memory_order_release);
  g_slot_count.store(1, std::memory_order_release);
  new_generation();
}

ThreadContext* main_thread_context() { return &g_main_context.context; }
tbtable* main_tbtable() { return &g_main_table.table; }

void set_thread_checking(bool on, bool strict) {
  g_checking.store(on);
  g_strict_checking.store(strict);
  new_generation();
}
bool thread_checking() { return g_checking.load(); }
bool strict_thread_checking() { return g_strict_checking.load(); }

bool lock_registry_for_report() {
  BMutex& registry = registry_mutex();
  for (int i = 0; i < 1000; ++i) {
    if (registry.try_lock("TRACE_ALL", -1)) return true;
    sleep_ms(1);
  }
  return false;
}

void unlock_registry_for_report() { registry_mutex().unlock("TRACE_ALL"); }

bool render_thread_trace(int slot, bool chain, int n, char* out, int size) {
  if (size > 0) out[0] = 0;
  ThreadContext* context = thread_context_at(slot);
  if (context == nullptr || context->tb == nullptr) return false;
  return context->tb->render_copy(chain, n, out, size);
}

void TRACE_ALL(FILE* file) {
  if (file == nullptr) return;
  const bool locked = lock_registry_for_report();
  const int own = current_thread_index(-1);
  int count = registry_slot_count();
  fprintf(file, "\n\n TRACE_ALL(%d)\n\n", count);
  for (int s = 0; s < count; ++s) {
    // Without the lock a table may be freed under the reader: only the
    // caller's own is safe then.
    if (!locked && s != own) continue;
    ThreadContext* context = context_in(s);
    if (context == nullptr) continue;
    fprintf(file, "Thread %d\n", s);
    if (context->tb != nullptr) {
      char text[tbtable::kTextCapacity];
      context->tb->render_copy(false, 10, text, sizeof text);
      fputs(text, file);
      fprintf(file, "Table %p\n", static_cast<const void*>(context->tb));
    }
    fputc('\n', file);
  }
  if (locked) unlock_registry_for_report();
  fflush(file);
}

// ---- ThreadContext ----

ThreadContext::~ThreadContext() {
  delete eval_workspace;
  eval_workspace = nullptr;
}

NurbsWork* ThreadContext::nurbs_work() {
  if (nurbs_workspace == nullptr) {
    NurbsWorkCreate create = nurbs_work_create_hook();
    if (create == nullptr) UNCLE("No NurbsWork creation hook is registered");
    nurbs_workspace = create();
  }
  return nurbs_workspace;
}

void ThreadContext::release_nurbs_work() {
  if (nurbs_workspace == nullptr) return;
  NurbsWorkDestroy destroy = nurbs_work_destroy_hook();
  if (destroy == nullptr) UNCLE("No NurbsWork destruction hook is registered");
  destroy(nurbs_workspace);
  nurbs_workspace = nullptr;
}

// ---- tbtable ----

namespace {

// Held while a table's array is swapped (growth, copy, destruction) and
// while another thread renders a table, so a renderer never reads a freed
// array. Both hold it briefly: a swap is three stores, a rendering at most
// one pass over 8192 names.
constinit std::atomic_flag g_table_lock = ATOMIC_FLAG_INIT;

void lock_tables() {
  while (g_table_lock.test_and_set(std::memory_order_acquire)) sched_yield();
}

// Bounded, for renderers: a report in a signal handler may have stopped a
// thread that holds the lock.
bool try_lock_tables() {
  for (int i = 0; i < 20000; ++i) {
    if (!g_table_lock.test_and_set(std::memory_order_acquire)) return true;
    sched_yield();
  }
  return false;
}

void unlock_tables() { g_table_lock.clear(std::memory_order_release); }

std::atomic<const char*>* new_names(int count) {
  auto* names = new std::atomic<const char*>[count];
  for (int i = 0; i < count; ++i) names[i].store(nullptr, std::memory_order_relaxed);
  return names;
}

// The chain and traceback renderings over a table's names (newest at top),
// shared by the table's own texts and the copies of the reports.
void render_chain_into(const std::atomic<const char*>* entries, int top, int capacity, int n,
                       char* out, int size, char* line, int line_size) {
  if (size <= 0) return;
  if (capacity == 0) {
    snprintf(out, size, "%s", "*NO TRACEBACK DATA*");
    return;
  }
  out[0] = 0;
  int end = top + (n > 0 ? n : 0);
  if (end > capacity) end = capacity;
  const int limit = size < tbtable::kTextCapacity ? size : tbtable::kTextCapacity;
  int total = 0;
  for (int i = top; i < end; ++i) {
    int len = snprintf(line, line_size, "<-%s ",
                       name_or_null(entries[i].load(std::memory_order_relaxed)));
    if (len > line_size - 1) len = line_size - 1;
    if (total + len >= limit) break;
    memcpy(out + total, line, len + 1);
    total += len;
  }
}

void render_traceback_into(const std::atomic<const char*>* entries, int top, int capacity, int n,
                           char* out, int size, char* line, int line_size) {
  if (size <= 0) return;
  if (capacity == 0) {
    snprintf(out, size, "%s", "*NO TRACEBACK DATA*");
    return;
  }
  out[0] = 0;
  const int limit = size < tbtable::kTextCapacity ? size : tbtable::kTextCapacity;
  int total = 0;
  int lines = 0;
  int i = top;
  while (i < capacity) {
    const char* name = entries[i].load(std::memory_order_relaxed);
    int run = 1;
    while (i + run < capacity && entries[i + run].load(std::memory_order_relaxed) == name) ++run;
    int len;
    if (run == 1)
      len = snprintf(line, line_size, "-----Called from %s\n", name_or_null(name));
    else
      len = snprintf(line, line_size, "(%3d)Called from %s\n", run, name_or_null(name));
    if (len > line_size - 1) len = line_size - 1;
    if (total + len >= limit) break;
    memcpy(out + total, line, len + 1);
    total += len;
    if (++lines > n) break;
    i += run;
  }
}

}  // namespace

tbtable::~tbtable() {
  lock_tables();
  std::atomic<const char*>* old = entries;
  entries = nullptr;
  unlock_tables();
  delete[] old;
}

void tbtable::copy_from(const tbtable& other) {
  if (this == &other) return;
  const int cap = other.capacity.load(std::memory_order_relaxed);
  std::atomic<const char*>* copy = nullptr;
  if (cap > 0) {
    copy = new_names(cap);
    for (int i = 0; i < cap; ++i)
      copy[i].store(other.entries[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
  }
  lock_tables();
  std::atomic<const char*>* old = entries;
  entries = copy;
  capacity.store(cap, std::memory_order_relaxed);
  top.store(other.top.load(std::memory_order_relaxed), std::memory_order_release);
  unlock_tables();
  delete[] old;
}

void tbtable::grow(const char* /*name*/) {
  const int cap = capacity.load(std::memory_order_relaxed);
  const int grown = cap + kGrowStep;
  if (grown > kMaxCapacity) UNCLE("TRACEBACK OVERFLOW.");
  std::atomic<const char*>* fresh = new_names(grown);
  for (int i = 0; i < cap; ++i)
    fresh[kGrowStep + i].store(entries[i].load(std::memory_order_relaxed),
                               std::memory_order_relaxed);
  lock_tables();
  std::atomic<const char*>* old = entries;
  entries = fresh;
  // The old top entry now sits at index 64; the push stores at 63.
  top.store(kGrowStep + top.load(std::memory_order_relaxed), std::memory_order_relaxed);
  capacity.store(grown, std::memory_order_release);
  unlock_tables();
  delete[] old;
}

bool tbtable::render_copy(bool chain, int n, char* out, int size) const {
  if (size <= 0) return false;
  out[0] = 0;
  if (!try_lock_tables()) return false;
  char scratch[80];
  const int t = top.load(std::memory_order_acquire);
  const int cap = capacity.load(std::memory_order_acquire);
  if (chain)
    render_chain_into(entries, t, cap, n, out, size, scratch, sizeof scratch);
  else
    render_traceback_into(entries, t, cap, n, out, size, scratch, sizeof scratch);
  unlock_tables();
  return true;
}

void tbtable::stack_error_text(const char* name, char* buf, int size) const {
  const char* top_entry = entry(0);
  snprintf(buf, size < 80 ? size : 80, "STACK ERROR LEAVING %p(%p)%s\nTOP ENTRY IS (%p)%s",
           static_cast<const void*>(this), static_cast<const void*>(name), name_or_null(name),
           static_cast<const void*>(top_entry), name_or_null(top_entry));
}

void tbtable::stack_error(const char* name) {
  top.store(top.load(std::memory_order_relaxed) - 1, std::memory_order_release);
  stack_error_text(name, line, sizeof line);
  char text[80];
  memcpy(text, line, sizeof text);
  UNCLE(text);
}

void tbtable::leave_unwinding(const char* name) noexcept {
  const int t = top.load(std::memory_order_relaxed);
  const int cap = capacity.load(std::memory_order_relaxed);
  if (t < cap && entries[t].load(std::memory_order_relaxed) == name) {
    top.store(t + 1, std::memory_order_release);
    return;
  }
  char text[80];
  stack_error_text(name, text, sizeof text);
  write_log("UNCLE: %s\n", text);
  // Drop the names of the frames the exception already left, and this one.
  for (int i = t; i < cap; ++i) {
    if (entries[i].load(std::memory_order_relaxed) == name) {
      top.store(i + 1, std::memory_order_release);
      return;
    }
  }
}

const char* tbtable::chain_text(int n) {
  render_chain_into(entries, top.load(std::memory_order_relaxed),
                    capacity.load(std::memory_order_relaxed), n, text_, text_capacity, line,
                    sizeof line);
  return text_;
}

void tbtable::print_chain(FILE* file, int n) {
  if (file == nullptr) return;
  // Rendered as a copy, not in this table's buffers: reports print other
  // threads' chains too (the main thread's, for a thread outside the
  // registry).
  char text[kTextCapacity];
  render_copy(true, n, text, sizeof text);
  fprintf(file, "%s\n", text);
}

const char* tbtable::traceback_text(int n) {
  render_traceback_into(entries, top.load(std::memory_order_relaxed),
                        capacity.load(std::memory_order_relaxed), n, text_, text_capacity, line,
                        sizeof line);
  return text_;
}

void tbtable::dump_depth(FILE* file, int n) {
  const char* text = traceback_text(n);
  if (file == nullptr) return;
  fputs(text, file);
  fprintf(file, "Table %p\n", static_cast<const void*>(this));
}

void tbtable::report_signal(const char* who) {
  fprintf(stdout, "Error in %s: %s\n", name_or_null(who), signal_message);
  write_log("Error in %s: %s\n", name_or_null(who), signal_message);
  TRACE_ALL(log_file());
}

void tbtable::pop_to(const char* name) {
  const int t = top.load(std::memory_order_relaxed);
  const int cap = capacity.load(std::memory_order_relaxed);
  if (t < cap && entries[t].load(std::memory_order_relaxed) == name) return;
  for (int i = t + 1; i < cap; ++i) {
    if (entries[i].load(std::memory_order_relaxed) == name) {
      top.store(i, std::memory_order_release);
      return;
    }
  }
  top.store(cap, std::memory_order_release);
}

const char* tbtable::entry(int k) const {
  int i = top.load(std::memory_order_relaxed) + k;
  if (i < 0 || i >= capacity.load(std::memory_order_relaxed)) return nullptr;
  return entries[i].load(std::memory_order_relaxed);
}

const char* tbtable::entry_text(int k) const { return name_or_null(entry(k)); }
