// The task queue: order and growth, the idle wake, sync ordering, the
// engine's own codes, and failing or unknown tasks that must still release
// the thread waiting for them.
#include "control/task_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "base/tests/thread_test_support.h"
#include "control/tests/recording_services.h"

namespace {

std::mutex g_seen_mutex;
std::vector<int> g_seen;

void note_number(TaskRecord& task) {
  std::lock_guard<std::mutex> lock(g_seen_mutex);
  g_seen.push_back(task.number);
}

std::vector<int> seen() {
  std::lock_guard<std::mutex> lock(g_seen_mutex);
  return g_seen;
}

class TaskListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard<std::mutex> lock(g_seen_mutex);
    g_seen.clear();
  }
  RecordingServices services;
};

// push and pull keep first-in first-out order across growth: 100 -> 225
// -> 381 records.
TEST_F(TaskListTest, GrowthKeepsOrder) {
  TaskList list(100);
  for (int i = 1; i <= 230; ++i) {
    list.push(kTaskRedraw, nullptr, i, nullptr, 0, nullptr, nullptr, 0);
    if (i == 100) {
      EXPECT_EQ(list.capacity(), 100);
    } else if (i == 101) {
      EXPECT_EQ(list.capacity(), 225);
    } else if (i == 226) {
      EXPECT_EQ(list.capacity(), 381);
    }
  }
  EXPECT_EQ(list.count(), 230);
  EXPECT_EQ(list.high_water(), 230);
  EXPECT_EQ(list.record(1).from_main_thread, 1);
  TaskRecord r;
  for (int i = 1; i <= 230; ++i) {
    ASSERT_TRUE(list.pull_if_any(r, 0));
    ASSERT_EQ(r.number, i);
  }
  EXPECT_FALSE(list.pull_if_any(r, 0));
  EXPECT_EQ(list.count(), 0);
}

std::atomic<int> g_wakes{0};
void count_wake() {
  ++g_wakes;
}

// Only the push that makes the queue non-empty wakes the idle handler.
TEST_F(TaskListTest, IdleWakeOnlyForTheFirstTask) {
  TaskList list;
  g_wakes = 0;
  list.set_idle_wake(count_wake);
  for (int i = 0; i < 3; ++i) list.push(kTaskSync, nullptr, 0, nullptr, 0, nullptr, nullptr, 0);
  EXPECT_EQ(g_wakes.load(), 1);
  list.run_all(0);
  list.push(kTaskSync, nullptr, 0, nullptr, 0, nullptr, nullptr, 0);
  EXPECT_EQ(g_wakes.load(), 2);
}

// sync returns only after every task the caller queued before has run on
// the main thread.
TEST_F(TaskListTest, SyncReleasesAfterOlderTasks) {
  task_list().set_task_handler(kTaskRedraw, note_number);
  std::atomic<bool> synced{false};
  std::vector<int> at_sync;
  LambdaThread job([&] {
    for (int i = 1; i <= 5; ++i) task_list().post(kTaskRedraw, nullptr, i, nullptr, 0, nullptr);
    task_list().sync("test sync", -1);
    at_sync = seen();
    synced = true;
  });
  job.start();
  ASSERT_TRUE(pump_until([&] { return synced.load(); }));
  job.wait();
  EXPECT_EQ(at_sync, (std::vector<int>{1, 2, 3, 4, 5}));
}

// On the main thread sync runs the queue itself instead of waiting for a
// post nobody would make.
TEST_F(TaskListTest, SyncOnTheMainThreadRunsTheQueue) {
  task_list().set_task_handler(kTaskRedraw, note_number);
  task_list().post(kTaskRedraw, nullptr, 7, nullptr, 0, nullptr);
  task_list().sync("main sync", 0);
  EXPECT_EQ(seen(), (std::vector<int>{7}));
  EXPECT_EQ(task_list().count(), 0);
}

// An any-thread entry called on the main thread runs its half at once.
TEST_F(TaskListTest, CallOnTheMainThreadRunsAtOnce) {
  task_list().set_task_handler(kTaskRedraw, note_number);
  task_list().call(kTaskRedraw, nullptr, 3, nullptr, 0, nullptr, "main call");
  EXPECT_EQ(seen(), (std::vector<int>{3}));
  EXPECT_EQ(task_list().count(), 0);
}

// Codes without a handler show "Illegal Task" and still release the
// waiting thread.
TEST_F(TaskListTest, IllegalTaskReleasesItsWaiter) {
  const int codes[] = {0, 15, 16, 26, 27, 32, 37, 40, 49, 51, -3, kTaskRedraw};
  for (int code : codes) {
    std::atomic<bool> returned{false};
    LambdaThread job([&] {
      task_list().call(code, nullptr, 0, nullptr, 0, nullptr, "illegal");
      returned = true;
    });
    job.start();
    ASSERT_TRUE(pump_until([&] { return returned.load(); })) << "code " << code;
    job.wait();
  }
  EXPECT_EQ(services.count("askok 1 [Error] Illegal Task"), 12);
}

void throw_run_error(TaskRecord&) {
  throw RTException("boom in a task", RTException::stop_exec);
}
void throw_int(TaskRecord&) {
  throw 7;
}

// A throwing task is reported, its waiter is released and the next task
// runs normally.
TEST_F(TaskListTest, ThrowingTaskIsReportedAndReleasesItsWaiter) {
  task_list().set_task_handler(kTaskShowLayout, throw_run_error);
  task_list().set_task_handler(kTaskDisplayAll, throw_int);
  task_list().set_task_handler(kTaskRedraw, note_number);
  std::atomic<bool> returned{false};
  LambdaThread job([&] {
    task_list().call(kTaskShowLayout, nullptr, 0, nullptr, 0, nullptr, "throws");
    task_list().call(kTaskDisplayAll, nullptr, 0, nullptr, 0, nullptr, "throws int");
    task_list().call(kTaskRedraw, nullptr, 9, nullptr, 0, nullptr, "after");
    returned = true;
  });
  job.start();
  ASSERT_TRUE(pump_until([&] { return returned.load(); }));
  job.wait();
  std::vector<std::string> boxes;
  for (const std::string& l : services.lines()) {
    if (l.compare(0, 15, "askok 4 [Error]") == 0) boxes.push_back(l);
  }
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NE(boxes[0].find("TaskList Catches RTException (1,"), std::string::npos);
  EXPECT_NE(boxes[0].find("errmsg: boom in a task\n"), std::string::npos);
  EXPECT_NE(boxes[0].find("Traceback:\n"), std::string::npos);
  EXPECT_NE(boxes[1].find("Unknown exception in Task_loop\n"), std::string::npos);
  EXPECT_EQ(seen(), (std::vector<int>{9}));
}

// The engine's own codes: 8 without a thread, 29, 38 and 42.
TEST_F(TaskListTest, EngineCodes) {
  task_list().call(kTaskCloseJob, nullptr, 0, nullptr, 0, nullptr, "close");
  EXPECT_TRUE(services.has("askok 1 [Error] NULL BThread in TaskList"));

  task_list().call(kTaskStopMenu, nullptr, 0, nullptr, 0, nullptr, "stop menu");
  EXPECT_TRUE(services.has_prefix("askok 4 [Error] TaskList Catches RTException (1,"));

  uint8_t ok = 9;
  task_list().call(kTaskHeapCheck, nullptr, 0, const_cast<char*>("check"), 0, &ok, "heap");
  EXPECT_EQ(ok, 1);

  size_t before = services.lines().size();
  task_list().call(kTaskSync, nullptr, 0, nullptr, 0, nullptr, "sync");
  EXPECT_EQ(services.lines().size(), before);
}

// Code 8 waits for the thread to end before the program's close runs.
TEST_F(TaskListTest, CloseJobWaitsForTheThread) {
  std::atomic<bool> ended{false};
  static std::atomic<bool>* ended_at_close = nullptr;
  static bool saw_ended = false;
  ended_at_close = &ended;
  saw_ended = false;
  task_list().set_task_handler(kTaskCloseJob,
                               [](TaskRecord&) { saw_ended = ended_at_close->load(); });
  LambdaThread job([&] {
    sleep_ms(50);
    ended = true;
  });
  task_list().post(kTaskCloseJob, nullptr, 0, &job, 0, nullptr);
  job.start();
  ASSERT_TRUE(pump_until([&] { return ended.load() && task_list().count() == 0; }));
  job.wait();
  EXPECT_TRUE(saw_ended);
}

}  // namespace
