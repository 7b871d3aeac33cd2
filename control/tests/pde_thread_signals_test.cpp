// Real hardware signals inside a stage and inside a task: the job turns them
// into a run error, ends the run and can run again; the task queue reports
// the task and still releases its waiter. Raises real signals: label
// "signals" (left out of the sanitizer run).
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "base/tests/thread_test_support.h"
#include "control/tests/job_test_support.h"

namespace {

// A stage that raises sig, then (run 2) a stage that succeeds.
TEST_F(JobTest, SignalInAStageEndsTheRunAndTheJobRunsAgain) {
  for (int sig : {SIGSEGV, SIGFPE}) {
    std::atomic<int> calls{0};
    stages.analyze = [&](PDEData&) -> int {
      if (calls++ == 0) raise(sig);
      return PDEAnalyzed;
    };
    PDEThread* job = start_job();
    ASSERT_NE(job, nullptr);
    run(job);
    ASSERT_TRUE(pump_to_idle(services.count("activetab 0") + 1));
    std::string wanted = " SIGNAL " + std::to_string(sig) + " Thread ";
    bool boxed = false;
    for (const std::string& l : services.lines()) {
      boxed |=
          l.compare(0, 22, "askok 4 [model] ***** ") == 0 && l.find(wanted) != std::string::npos;
    }
    EXPECT_TRUE(boxed) << "signal " << sig;
    run(job);
    ASSERT_TRUE(pump_to_idle(services.count("activetab 0") + 1));
    EXPECT_EQ(calls.load(), 2);
    std::string log = read(file("model_log.txt"));
    EXPECT_NE(log.find("PDEDone"), std::string::npos);
    EXPECT_NE(log.find("\n Problem Time:"), std::string::npos);
    ASSERT_TRUE(close_idle(job));
  }
}

void segfault_task(TaskRecord&) {
  raise(SIGSEGV);
}

TEST_F(JobTest, SignalInATaskIsReportedAndReleasesItsWaiter) {
  task_list().set_task_handler(kTaskRedraw, segfault_task);
  std::atomic<bool> returned{false};
  LambdaThread caller([&] {
    task_list().call(kTaskRedraw, nullptr, 0, nullptr, 0, nullptr, "segfault");
    returned = true;
  });
  caller.start();
  ASSERT_TRUE(pump_until([&] { return returned.load(); }));
  caller.wait();
  EXPECT_TRUE(services.has_prefix("askok 4 [Error] TaskList Catches RTException (1,"));
}

}  // namespace
