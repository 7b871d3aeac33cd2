// TaskList: the program-wide queue of window operations from engine threads
// to the main thread, which alone may touch windows.
//
// An any-thread entry (a window service) calls TaskList::call: on the main
// thread the task runs at once; on any other thread a TaskRecord is queued
// and the caller blocks until the main thread has run it. post() queues
// without waiting. The main thread drains the queue with run_all (the
// interactive program from its idle handler, the batch program after
// wait_for_task). sync() orders the caller after every task it queued
// before.
//
// What a code does is the program's: each program registers its handlers
// (set_task_handler) and its wake-up (set_idle_wake, post_each_push) at
// start-up. The queue itself serves the engine's own codes (8's thread
// wait, 29, 38, 39, 42); any code without a handler shows "Illegal Task".
// A handler that throws is reported in an error box, and its waiter is
// still released.
//
// One object, reached through task_list(); never copied.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/locks.h"

// Task codes of the window operations (the handlers are the main-thread
// halves of the named operations).
enum TaskCode : int32_t {
  kTaskNewFile = 1,
  kTaskOpenFile = 2,
  kTaskSaveFile = 3,
  kTaskSaveAsFile = 4,
  kTaskCloseFile = 5,
  kTaskViewFile = 6,
  kTaskRunJob = 7,
  kTaskCloseJob = 8,         // object1 page item, object2 the thread to wait for
  kTaskEditMode = 9,         // object1 page item, number mode
  kTaskSetButtonState = 10,  // number command, extra state
  kTaskQuit = 11,
  kTaskExplode = 12,
  kTaskImplode = 13,
  kTaskNewPlotPane = 14,
  kTaskDisplayPlotGroup = 17,
  kTaskDisplayAll = 18,
  kTaskHideTab = 19,
  kTaskRedraw = 20,
  kTaskShowLayout = 21,
  kTaskClearPlotPanel = 22,  // object1 page item or panel, number flag
  kTaskReadPlot = 23,
  kTaskWriteLists = 24,
  kTaskExportPlot = 25,
  kTaskRotate = 28,
  kTaskStopMenu = 29,         // raises an internal error
  kTaskBatchRun = 30,         // object1 member script name, object2 BATCH list job
  kTaskActiveTab = 31,        // object1 page item, number > 0 selected
  kTaskCatchParseError = 33,  // object1 page, object2 location, data message
  kTaskBuildSelector = 34,
  kTaskResizeSidePanel = 35,
  kTaskSetCaption = 36,
  kTaskHeapCheck = 38,  // object1 file, object2 text, data bool result
  kTaskHeapDump = 39,   // object1 file, object2 text, number flag
  kTaskProgress = 41,   // object1 progress panel, number sub-code
  kTaskSync = 42,       // synchronisation only
  kTaskSwapLists = 43,
  kTaskMergeLists = 44,
  kTaskDestructLists = 45,
  kTaskInnerDialog = 46,
  kTaskEndInnerDialog = 47,
  kTaskGetDouble = 48,
  kTaskCheckSave = 49,  // object1 notebook, object2 the path (BString): save its modified editor
  kTaskExportVector = 50,
  kTaskLastCode = 50,
};

class BSemaphore;

// One queued task (56 bytes, copied by value).
struct TaskRecord {
  int32_t code = 0;
  int32_t number = 0;
  int32_t extra = 0;
  void* object1 = nullptr;
  void* object2 = nullptr;
  void* data = nullptr;
  BSemaphore* done = nullptr;    // posted when the task has run; may be null
  uint8_t from_main_thread = 0;  // queued by the main thread: done never posted
  int32_t pusher = 0;            // registry slot of the queuing thread
};
static_assert(sizeof(TaskRecord) == 56, "a task record is 56 bytes");

// The main-thread half of a task code. Runs on the main thread inside the
// queue's guard; may throw.
using TaskHandler = void (*)(TaskRecord& task);

class TaskList {
 public:
  static constexpr int kInitialCapacity = 100;
  static constexpr int kGrowthDivisor = 4;
  static constexpr int kGrowthAddend = 100;

  // An empty queue with room for capacity records.
  explicit TaskList(int capacity = kInitialCapacity);
  ~TaskList();
  TaskList(const TaskList&) = delete;
  TaskList& operator=(const TaskList&) = delete;

  // Appends a task under the lock "Tasklist:push"; grows the storage to
  // capacity * 5 / 4 + 100 when full, keeping the order. Wakes the main
  // thread as registered. Returns the new count.
  int push(int32_t code, void* object1, int32_t number, void* object2, int32_t extra, void* data,
           BSemaphore* done, int pusher_slot);

  // Removes the oldest task into out under the lock "Tasklist::pull"; the
  // caller must know the queue is not empty. Returns true.
  bool pull(TaskRecord& out, int slot);
  // False when the queue is empty, else pull.
  bool pull_if_any(TaskRecord& out, int slot);

  // Main thread only: runs the oldest task, if any.
  void one_task(int slot);
  // Main thread only: runs tasks until none is left.
  void run_all(int slot);

  // Returns when the main thread has run every task queued before. On the
  // main thread it runs the queue and returns.
  void sync(const char* label, int slot);

  // The calling pattern of an any-thread entry: on the main thread the task
  // runs at once (inside the same guard as a queued one); elsewhere it is
  // queued with a fresh wait object and the caller waits on it with label.
  void call(int32_t code, void* object1, int32_t number, void* object2, int32_t extra, void* data,
            const char* label);
  // Queues a task without waiting for it (from the main thread too).
  void post(int32_t code, void* object1, int32_t number, void* object2, int32_t extra, void* data);

  // Batch main loop: blocks until a task was pushed since the last wait
  // (needs post_each_push).
  void wait_for_task(const char* label);

  // Tasks waiting, and the largest count seen. Read without the lock.
  int count() const { return count_.load(); }
  int capacity() const { return capacity_.load(); }
  int high_water() const { return high_water_.load(); }
  // Record i (1 = oldest) of the waiting tasks, for tests; main thread only.
  const TaskRecord& record(int i) const { return records_[i]; }

  // Program start-up: the handler of one code (null removes it).
  void set_task_handler(int32_t code, TaskHandler handler);
  // Removes every registered handler.
  void clear_task_handlers();
  // Called under the lock when a push makes the count 1 (the interactive
  // program wakes its idle processing).
  void set_idle_wake(void (*wake)());
  // Post the queue's semaphore on every push (the batch program's wake-up).
  void post_each_push(bool on);

 private:
  // Runs one task record inside the guard; posts done unless from the main
  // thread.
  void run_task(TaskRecord& task, int slot);
  void dispatch(TaskRecord& task);

  BMutex lock_;
  std::atomic<int32_t> count_{0};
  std::atomic<int32_t> capacity_{0};
  std::atomic<int32_t> high_water_{0};
  TaskRecord* records_ = nullptr;  // capacity + 1, used 1-based
  std::atomic<TaskHandler> handlers_[kTaskLastCode + 1] = {};
  std::atomic<void (*)()> idle_wake_{nullptr};
  std::atomic<bool> post_each_push_{false};
  BSemaphore semaphore_;  // the batch program's wake-up
};

// The program's queue (a function-local static, made on first use).
TaskList& task_list();
