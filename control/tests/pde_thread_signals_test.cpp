// Real hardware signals inside a stage and inside a task: the job turns them
// into a run error, ends the run and can run again; the task queue reports
// the task and still releases its waiter. Raises real signals: label
// "signals" (left out of the sanitizer run).
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "base/tests/thread_test_support.h"
#include "control/owned_part.h"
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

// A part of the problem object whose registered destroy function takes a
// signal after it has freed the part, as a heap fault in a destructor does.
Evaluator* make_part(ProblemHandle) { return reinterpret_cast<Evaluator*>(new int(1)); }
void faulting_free(Evaluator* part) {
  delete reinterpret_cast<int*>(part);
  raise(SIGSEGV);
}

// A fault while the close frees the problem object is reported and the
// close still goes to its end, so the job is handed back to the main
// thread: in the interactive form, with -S, and for a BATCH member (which
// closes by itself after its run).
TEST_F(JobTest, FaultWhileFreeingTheProblemStillClosesTheJob) {
  struct Registered {
    Registered() { register_owned_part<Evaluator>("Evaluator", make_part, faulting_free); }
    ~Registered() { register_owned_part<Evaluator>("Evaluator", nullptr, nullptr); }
  } registered;
  struct Case {
    const char* what;
    uint8_t silent, member;
  } cases[] = {{"interactive", 0, 0}, {"silent", 1, 0}, {"batch member", 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    global_data().silent = c.silent;
    const int closed = services.closed_jobs();
    const size_t seen = services.lines().size();
    const char* name = c.member ? "member" : "model";
    PDEThread* job = start_job(name, c.member);
    ASSERT_NE(job, nullptr);
    run(job);
    if (!c.member) {
      ASSERT_TRUE(pump_to_idle(services.count("activetab 0") + 1));
      job->control.store(kControlClose);
      job->idle_sem.post("close");
    }
    ASSERT_TRUE(pump_until([&] { return services.closed_jobs() == closed + 1; }, 5000));
    const std::string debug = read(file(std::string(name) + "_debug.txt"));
    EXPECT_NE(debug.find(" SIGNAL " + std::to_string(SIGSEGV) + " Thread "), std::string::npos);
    bool boxed = false;
    const std::vector<std::string> lines = services.lines();
    for (size_t i = seen; i < lines.size(); ++i)
      boxed |= lines[i].compare(0, 6, "askok ") == 0 && lines[i].find(" SIGNAL ") != std::string::npos;
    EXPECT_EQ(boxed, !c.silent && !c.member);
  }
  global_data().silent = 0;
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
