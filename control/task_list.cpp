/*
 * Carries work from job threads to the main thread in a growable first-in, first-out array. push()
 * appends a record under the lock; one_task() and run_all() take records off the front and pass
 * them through run_task() to dispatch(). call() and sync() wait on a semaphore of their own, which
 * run_task() posts even when the task has failed. On the main thread they run the work directly,
 * since waiting there for itself would never end.
 */
#include "control/task_list.h"

#include <cstdio>
#include <cstring>

#include "base/bthread.h"
#include "base/log.h"
#include "base/numeric_utils.h"
#include "base/rt_exception.h"
#include "base/signal_guard.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "base/window_services.h"

namespace {

// The box of a failed task. Never lets an exception out: the waiter of the
// task must be released whatever the box does.
void show_task_error(const char* text) noexcept {
  try {
    window_services().askok(nullptr, "Error", text, 4);
  } catch (RTException& e) {
    e.report(log_file(), "TaskList");
  } catch (...) {
    write_log("TaskList: the error box could not be shown\n");
  }
}

}  // namespace

// Records are numbered from 1, so one more than the capacity is allocated and element 0 stays
// unused.
TaskList::TaskList(int capacity) {
  if (capacity < 1) capacity = 1;
  capacity_.store(capacity);
  records_ = new TaskRecord[capacity + 1]();
}

TaskList::~TaskList() {
  delete[] records_;
  records_ = nullptr;
  count_ = 0;
}

int TaskList::push(int32_t code, void* object1, int32_t number, void* object2, int32_t extra,
                   void* data, BSemaphore* done, int pusher_slot) {
  KX_TRACE("TaskList::push");
  // By the thread's id: a thread outside the registry is served slot 0's
  // context but is not the main thread, and its waiter must be posted.
  bool main = is_current_thread(kGuiThreadSlot);
  Locker locker(lock_, "Tasklist:push", pusher_slot);
  int32_t n = count_.load();
  int32_t capacity = capacity_.load();
  if (n >= capacity) {
    // Grows by one part in kGrowthDivisor; the fixed kGrowthAddend still counts when integer
    // division rounds that part down to nothing.
    int32_t grown = capacity * (kGrowthDivisor + 1) / kGrowthDivisor + kGrowthAddend;
    auto* bigger = new TaskRecord[grown + 1]();
    // The old array is copied and freed under the lock, so pull() cannot read it halfway through
    // the exchange.
    for (int32_t i = 1; i <= capacity; ++i) bigger[i] = records_[i];
    delete[] records_;
    records_ = bigger;
    capacity_.store(grown);
  }
  ++n;
  TaskRecord& r = records_[n];
  r.code = code;
  r.number = number;
  r.object1 = object1;
  r.object2 = object2;
  r.extra = extra;
  r.data = data;
  r.done = done;
  r.pusher = pusher_slot;
  r.from_main_thread = main ? 1 : 0;
  count_.store(n);
  if (n > high_water_.load()) high_water_.store(n);
  // Only the change from empty to one task wakes the main loop; a push behind waiting tasks does
  // not. The wake function runs with the lock held, so other threads cannot push or pull until it
  // returns.
  if (n == 1) {
    if (auto wake = idle_wake_.load()) wake();
  }
  if (post_each_push_.load()) semaphore_.post("Tasklist::push");
  return n;
}

// The list must not be empty: nothing is tested here, and the result is true in every case.
// Callers test the count without the lock, which holds only while a single thread takes tasks and
// the others just add them.
bool TaskList::pull(TaskRecord& out, int slot) {
  Locker locker(lock_, "Tasklist::pull", slot);
  int32_t n = count_.load();
  out = records_[1];
  // Moves the rest forward to keep the order: A, B, C becomes B, C, and the third record is
  // cleared so that it keeps no old pointers.
  for (int32_t i = 2; i <= n; ++i) records_[i - 1] = records_[i];
  records_[n] = TaskRecord();
  count_.store(n - 1);
  return true;
}

bool TaskList::pull_if_any(TaskRecord& out, int slot) {
  if (count_.load() == 0) return false;
  return pull(out, slot);
}

void TaskList::one_task(int slot) {
  KX_TRACE_THREAD("TaskList::one_task", slot);
  TaskRecord task;
  if (count_.load() == 0) return;
  pull(task, slot);
  run_task(task, slot);
}

// The count is read again before each task, so tasks pushed while others run are also done before
// this returns.
void TaskList::run_all(int slot) {
  while (count_.load() > 0) one_task(slot);
}

void TaskList::run_task(TaskRecord& task, int slot) {
  try {
    RTException failure;
    // A failure caught by run_guarded() is thrown again here, so that it takes the same reporting
    // path as an RTException.
    if (run_guarded("TaskList::one_task", failure, [&] { dispatch(task); }) != 0) throw failure;
  } catch (RTException& e) {
    ThreadContext* context = current_thread_context(slot);
    char* buf = context->message_buffer;
    const size_t cap = ThreadContext::kMessageCapacity;
    int used =
        snprintf(buf, cap, "TaskList Catches RTException (%d,%p,%p) (dbf=%p)\n", e.category(),
                 static_cast<const void*>(e.message()), static_cast<const void*>(e.traceback()),
                 static_cast<void*>(context->debug_file));
    auto append = [&](const char* format, const char* value) {
      // snprintf returns the length it wanted, not what fitted. With 10 bytes left, a 30-byte text
      // moves used 20 past the capacity, and this test then stops further appends before cap -
      // used could wrap around.
      if (used < 0 || static_cast<size_t>(used) >= cap) return;
      int more = snprintf(buf + used, cap - used, format, value);
      if (more > 0) used += more;
    };
    if (used >= 0 && static_cast<size_t>(used) < cap) {
      int more =
          snprintf(buf + used, cap - used, "errmsg=%p  tracelist=%p\n",
                   static_cast<const void*>(e.message()), static_cast<const void*>(e.traceback()));
      if (more > 0) used += more;
    }
    if (e.message()) append("errmsg: %s\n", e.message());
    if (e.traceback()) append("Traceback:\n%s\n", e.traceback());
    // The box may run another task; the buffer is copied first.
    char text[ThreadContext::kMessageCapacity];
    std::memcpy(text, buf, sizeof text);
    text[sizeof text - 1] = '\0';
    show_task_error(text);
  } catch (...) {
    write_log("Task_loop Caught exception!\n");
    tbtable* table = main_tbtable();
    char text[ThreadContext::kMessageCapacity];
    const char* trace = table ? table->traceback() : "";
    if (table) table->dump(stdout);
    snprintf(text, sizeof text, "Unknown exception in Task_loop\n%s\n", trace ? trace : "");
    show_task_error(text);
  }
  // This must be the last use of the semaphore: it lives on the waiter's stack in call() and
  // sync() and may be gone as soon as the waiter wakes.
  if (task.done && !task.from_main_thread) task.done->post("TaskList::one_task");
}

// The range test keeps an unknown code from indexing outside the handler table. Cases that return
// are complete in themselves; those that break go on to the registered handler, and without one
// the "Illegal Task" box appears.
void TaskList::dispatch(TaskRecord& task) {
  int32_t code = task.code;
  TaskHandler handler = (code >= 1 && code <= kTaskLastCode) ? handlers_[code].load() : nullptr;
  switch (code) {
    case kTaskCloseJob:
      if (!task.object2) {
        window_services().askok(nullptr, "Error", "NULL BThread in TaskList", 1);
        return;
      }
      // The job's thread is waited for before the registered handler runs.
      static_cast<BThread*>(task.object2)->wait();
      break;
    case kTaskStopMenu:
      Exec_Error("StopMenu Task");
    case kTaskHeapCheck: {
      bool ok =
          heap_check(static_cast<FILE*>(task.object1), static_cast<const char*>(task.object2));
      if (task.data) *static_cast<uint8_t*>(task.data) = ok ? 1 : 0;
      return;
    }
    case kTaskHeapDump:
      gHeapDump(static_cast<FILE*>(task.object1), static_cast<const char*>(task.object2),
                task.number > 0);
      return;
    case kTaskSync:
      return;
    default:
      break;
  }
  if (handler) {
    handler(task);
  } else {
    window_services().askok(nullptr, "Error", "Illegal Task", 1);
  }
}

void TaskList::sync(const char* label, int slot) {
  if (is_current_thread(kGuiThreadSlot)) {
    // A task the main thread queues is never waited for: run them instead.
    run_all(slot);
    return;
  }
  BSemaphore done;
  // The sync task does nothing itself; because tasks run in order, its completion means that those
  // queued before it have finished.
  push(kTaskSync, nullptr, 0, nullptr, 0, nullptr, &done, slot);
  done.wait(label);
}

void TaskList::call(int32_t code, void* object1, int32_t number, void* object2, int32_t extra,
                    void* data, const char* label) {
  int slot = current_thread_index(-1);
  if (is_current_thread(kGuiThreadSlot)) {
    TaskRecord task;
    task.code = code;
    task.number = number;
    task.extra = extra;
    task.object1 = object1;
    task.object2 = object2;
    task.data = data;
    task.from_main_thread = 1;
    task.pusher = slot;
    run_task(task, slot);
    return;
  }
  BSemaphore done;
  push(code, object1, number, object2, extra, data, &done, slot);
  done.wait(label);
}

// Nobody waits for this task, so the objects and data passed in must stay valid until it has run,
// unlike those given to call().
void TaskList::post(int32_t code, void* object1, int32_t number, void* object2, int32_t extra,
                    void* data) {
  push(code, object1, number, object2, extra, data, nullptr, current_thread_index(-1));
}

// push() posts this semaphore only while post_each_push is on, so that must be switched on before
// a thread relies on waking here.
void TaskList::wait_for_task(const char* label) {
  semaphore_.wait(label);
}

// A null handler unregisters the code.
void TaskList::set_task_handler(int32_t code, TaskHandler handler) {
  if (code < 1 || code > kTaskLastCode) raise_index_error(code, kTaskLastCode, "TaskList", "code");
  handlers_[code].store(handler);
}

void TaskList::clear_task_handlers() {
  for (auto& h : handlers_) h.store(nullptr);
}

void TaskList::set_idle_wake(void (*wake)()) {
  idle_wake_.store(wake);
}

void TaskList::post_each_push(bool on) {
  post_each_push_.store(on);
}

// Built on the first call, with initialisation that C++ makes thread-safe; later calls return the
// same list.
TaskList& task_list() {
  static TaskList list;
  return list;
}
