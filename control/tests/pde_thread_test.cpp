// The job thread against scripted stages: the road of a run, the failure
// table with its BATCH-member and -S forms, pause, stop and close requests,
// BATCH lists, the worker pool of a run and jobs that cannot start.
#include "control/pde_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "base/eval_workspace_head.h"
#include "base/service_thread_vector.h"
#include "base/tests/thread_test_support.h"
#include "containers/dcol_matrix.h"
#include "control/tests/job_test_support.h"

namespace {

using Strings = std::vector<std::string>;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A run through every stage: the states in order, the tab modes on the
// main thread, the pool of the run, the restart file, the run log and
// the debug file; then a close.
TEST_F(JobTest, RunsEveryStageAndReturnsToIdle) {
  std::atomic<int> workers_seen{0};
  std::atomic<bool> bound{true};
  std::string restart_name;
  std::atomic<bool> job_bound{false};
  stages.parse = [&](PDEData& p) {
    p.job->thread_count = 3;
    p.restart_request = 1;
    EvalWorkspaceHead* w = current_thread_context(-1)->eval_workspace;
    job_bound = w && w->problem == &p.job->problem;
    return PDEParsed;
  };
  stages.runjob = [&](PDEData& p) {
    ServiceThreadVector* pool = p.job->workers;
    workers_seen = pool ? pool->count() : 0;
    static PDEData* const* expected;
    static std::atomic<bool>* ok;
    expected = &p.job->problem;
    ok = &bound;
    if (pool) {
      pool->parallel_service(
          [](void*, int, int, int, int slot) {
            EvalWorkspaceHead* w = current_thread_context(slot)->eval_workspace;
            if (!w || w->problem != expected) *ok = false;
          },
          nullptr, 3, "check");
    }
    return PDESolved;
  };
  stages.auto_transfer = true;
  stages.restart = [&](PDEData&, const char* name) { restart_name = name; };

  PDEThread* job = start_job();
  ASSERT_NE(job, nullptr);
  run(job);
  ASSERT_TRUE(pump_to_idle(2));
  EXPECT_EQ(workers_seen.load(), 3);
  EXPECT_TRUE(bound.load());
  EXPECT_TRUE(job_bound.load()) << "the job's own workspace reaches the new problem";
  EXPECT_TRUE(services.has("attach_problem"));
  EXPECT_EQ(restart_name, "model_restart.xfr");
  EXPECT_EQ(job->workers, nullptr);
  EXPECT_NE(job->problem, nullptr);  // kept until the next run or the close

  std::string log = read(file("model_log.txt"));
  EXPECT_TRUE(contains(log, "Format:\n +   wall | charged | \n"));
  EXPECT_TRUE(contains(log, "\n Problem Time:"));
  ASSERT_TRUE(close_idle(job));

  EXPECT_EQ(states(), (Strings{"PDEDefined", "PDEParsed", "PDEGridded", "PDEAnalyzed", "PDESolved",
                               "PDEEndStage", "PDEDone", "PDEIdle", "PDEClose"}));
  for (const std::string& l : services.lines()) EXPECT_FALSE(contains(l, "OFF-MAIN")) << l;
  for (const char* mode : {"editmode 4", "editmode 2", "editmode 8"}) {
    EXPECT_TRUE(services.has(mode)) << mode;
  }
  std::string debug = read(file("model_debug.txt"));
  EXPECT_TRUE(contains(debug, "START JOB model\n"));
  EXPECT_TRUE(
      contains(debug, "\n================================================================\n===  "));
  EXPECT_TRUE(contains(log = read(file("model_log.txt")), "\n Stop Time:"));
}

// A run command stored as soon as the constructor returns (as a BATCH
// member's creator does) is never lost to the thread's own start-up.
TEST_F(JobTest, RunRightAfterCreationIsKept) {
  std::atomic<int> parses{0};
  stages.parse = [&](PDEData&) {
    ++parses;
    return PDEDone;
  };
  for (int i = 1; i <= 20; ++i) {
    auto* item = new JobRecord();
    PDEThread* job = PDEThread::create(script().c_str(), 0, item);
    ASSERT_NE(job, nullptr);
    run(job);
    ASSERT_TRUE(pump_until([&] { return parses.load() == i; }, 5000)) << "run " << i << " lost";
    job->control.store(kControlClose);
    job->idle_sem.post("close");
    ASSERT_TRUE(pump_to_closed(i));
  }
}

// A second run reuses nothing of the first problem and resets the column
// threshold before the script's selections apply.
TEST_F(JobTest, EachRunStartsFresh) {
  std::vector<PDEData*> problems;
  std::vector<int> thresholds;
  stages.parse = [&](PDEData& p) {
    problems.push_back(&p);
    thresholds.push_back(p.minthread);
    p.minthread = 7;  // as SELECT MINTHREAD would
    return PDEDone;
  };
  PDEThread* job = start_job();
  ASSERT_NE(job, nullptr);
  run(job);
  ASSERT_TRUE(pump_to_idle(2));
  run(job);
  ASSERT_TRUE(pump_to_idle(3));
  ASSERT_TRUE(close_idle(job));
  EXPECT_EQ(thresholds, (std::vector<int>{kMinThreadDefault, kMinThreadDefault}));
  ASSERT_EQ(problems.size(), 2u);
}

// What a stage throws and how the job goes on.
struct FailureCase {
  const char* name;
  int category;      // RTException category; -1 an int, -2 anything else
  bool silent;       // -S
  bool member;       // BATCH member
  Strings states;    // the run log's states after PDEDefined's first pass
  const char* box;   // a recorded line that must appear (prefix), or null
  bool closed;       // the job closed itself
  int restarts = 0;  // restart files written (the request survives only some failures)
};

class FailureTable : public JobTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTable, NextStateAndMessage) {
  const FailureCase& c = GetParam();
  global_data().silent = c.silent;
  std::atomic<int> parses{0};
  stages.parse = [&](PDEData& p) -> int {
    if (parses++ > 0) return PDEDone;
    p.restart_request = 1;
    switch (c.category) {
      case -1:
        throw 42;
      case -2:
        throw std::string("not ours");
      case RTException::stop_parse:
        Parse_Error_noloc("Unknown name", nullptr, nullptr);
      default:
        throw RTException("Bad thing", c.category);
    }
  };
  std::atomic<int> restarts{0};
  stages.auto_transfer = true;
  stages.restart = [&](PDEData&, const char*) { ++restarts; };

  PDEThread* job = start_job("model", c.member);
  ASSERT_NE(job, nullptr);
  job->batch_delay = 0;
  run(job);
  if (c.closed) {
    ASSERT_TRUE(pump_to_closed());
  } else {
    ASSERT_TRUE(pump_to_idle(2));
    ASSERT_TRUE(close_idle(job));
  }
  Strings got = states();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.front(), "PDEDefined");
  got.erase(got.begin());
  EXPECT_EQ(got, c.states);
  if (c.box) {
    EXPECT_TRUE(services.has_prefix(c.box)) << c.box;
  }
  EXPECT_EQ(restarts.load(), c.restarts);
  global_data().silent = 0;
}

const char kIdleClose[] = "PDEClose";

INSTANTIATE_TEST_SUITE_P(
    PDEThread, FailureTable,
    ::testing::Values(
        FailureCase{"RunError",
                    1,
                    false,
                    false,
                    {"PDEDone", "PDEIdle", kIdleClose},
                    "askok 4 [model] ***** Bad thing\n",
                    false},
        FailureCase{"RunErrorSilent", 1, true, false, {"PDEClose"}, nullptr, true},
        FailureCase{"RunErrorMember", 1, false, true, {"PDEClose"}, nullptr, true},
        FailureCase{"SystemError",
                    2,
                    false,
                    false,
                    {"PDEDone", "PDEIdle", kIdleClose},
                    "askok 4 [model] Bad thing",
                    false},
        FailureCase{"SystemErrorSilent", 2, true, false, {"PDEClose"}, nullptr, true},
        FailureCase{"ScriptError",
                    100,
                    false,
                    false,
                    {"PDEIdle", kIdleClose},
                    "catch_parserror Unknown name",
                    false},
        FailureCase{"CloseRequest", 101, false, false, {"PDEClose"}, nullptr, true},
        FailureCase{"StopNow",
                    108,
                    false,
                    false,
                    {"PDEDone", "PDEIdle", kIdleClose},
                    "askok 2 [Interrupt] Program Stopped by User!",
                    false},
        FailureCase{
            "Quit", 255, false, false, {"PDEDone", "PDEIdle", kIdleClose}, "editmode 1", false},
        FailureCase{"QuitMember",
                    255,
                    false,
                    true,
                    {"PDEClose"},
                    "askyesno [Interrupt] Do you want to terminate BATCH run\n?",
                    true},
        FailureCase{"OtherCategoryRepeatsTheState",
                    104,
                    false,
                    false,
                    {"PDEDefined", "PDEDone", "PDEIdle", kIdleClose},
                    nullptr,
                    false},
        FailureCase{"Integer",
                    -1,
                    false,
                    false,
                    {"PDEDone", "PDEIdle", kIdleClose},
                    "askok 4 [Exception] PDEThread has caught an INT=42 exception.\nProblem will "
                    "terminate.",
                    false,
                    1},
        FailureCase{"Unknown",
                    -2,
                    false,
                    false,
                    {},
                    "askok 4 [Exception] PDEThread has caught an unknown exception.\nProblem will "
                    "terminate.",
                    true}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// The batch program's forms: a script error closes the job, the member
// question has a blank, and every interrupt poll asks the console first.
TEST_F(JobTest, BatchProgramForms) {
  services.batch = true;
  std::atomic<int> runs{0};
  stages.parse = [&](PDEData& p) -> int {
    if (runs++ == 0) Parse_Error_noloc("Unknown name", nullptr, nullptr);
    p.test_interrupt(-1);
    throw RTException(RTException::stop_quit, nullptr, nullptr);
  };
  PDEThread* job = start_job();
  ASSERT_NE(job, nullptr);
  run(job);
  ASSERT_TRUE(pump_to_closed());
  EXPECT_TRUE(services.has("catch_parserror Unknown name"));
  EXPECT_EQ(states(), (Strings{"PDEDefined", "PDEClose"}));

  job = start_job("member", 1);
  ASSERT_NE(job, nullptr);
  run(job);
  ASSERT_TRUE(pump_to_closed(2));
  EXPECT_TRUE(services.has("console_interrupt_poll"));
  EXPECT_TRUE(services.has("askyesno [Interrupt] Do you want to terminate BATCH run ?"));
  EXPECT_FALSE(services.has_prefix("progress_start Delay"));
}

// A category-1 error in the interactive job is shown once with its trace,
// and the tab goes back to edit mode; -S shows no box at all.
TEST_F(JobTest, SilentRunShowsNoBox) {
  global_data().silent = 1;
  stages.parse = [](PDEData&) -> int { throw RTException("quietly", RTException::stop_exec); };
  PDEThread* job = start_job();
  ASSERT_NE(job, nullptr);
  run(job);
  ASSERT_TRUE(pump_to_closed());
  EXPECT_FALSE(services.has_prefix("askok"));
  EXPECT_TRUE(contains(read(file("model_log.txt")), "***** quietly "));
  global_data().silent = 0;
}

// Only the first system error of a job gets a box; the second closes it.
TEST_F(JobTest, SecondSystemErrorClosesTheJob) {
  stages.parse = [](PDEData&) -> int { throw RTException("disk", RTException::sys_err); };
  PDEThread* job = start_job();
  ASSERT_NE(job, nullptr);
  run(job);
  ASSERT_TRUE(pump_to_idle(2));
  run(job);
  ASSERT_TRUE(pump_to_closed());
  EXPECT_EQ(states(), (Strings{"PDEDefined", "PDEClose"}));
  int boxes = 0;
  for (const std::string& l : services.lines()) boxes += l.compare(0, 15, "askok 4 [model]") == 0;
  EXPECT_EQ(boxes, 1);
  EXPECT_TRUE(contains(read(file("model_debug.txt")), "Catch System Error "));
}

// A close stage that fails is reported and the job still closes, once:
// in the interactive form (its box) and with -S (no box).
TEST_F(JobTest, FailingCloseStageStillClosesTheJob) {
  std::atomic<int> closes{0};
  stages.close = [&](PDEData&) -> int {
    ++closes;
    throw RTException("close failed", RTException::stop_exec);
  };
  stages.install();
  const auto boxed = [&] {
    int n = 0;
    for (const std::string& l : services.lines()) n += l.compare(0, 34, "askok 4 [model] ***** close failed") == 0;
    return n;
  };
  for (uint8_t silent : {0, 1}) {
    SCOPED_TRACE(silent ? "silent" : "interactive");
    global_data().silent = silent;
    closes = 0;
    const int boxes = boxed();
    PDEThread* job = start_job();
    ASSERT_NE(job, nullptr);
    run(job);
    ASSERT_TRUE(pump_to_idle(services.count("activetab 0") + 1));
    ASSERT_TRUE(close_idle(job));
    EXPECT_EQ(closes.load(), 1);
    EXPECT_EQ(boxed() - boxes, silent ? 0 : 1);
  }
  global_data().silent = 0;
}

// A stage that polls: a pause holds it, a close given during the pause
// closes the job when the pause ends.
TEST_F(JobTest, PauseHoldsAndCloseDuringPauseCloses) {
  std::atomic<int> polls{0};
  stages.analyze = [&](PDEData& p) {
    for (;;) {
      p.test_interrupt(-1);
      ++polls;
      sleep_ms(2);
    }
    return PDEAnalyzed;
  };
  PDEThread* job = start_job();
  ASSERT_NE(job, nullptr);
  run(job);
  ASSERT_TRUE(pump_until([&] { return polls.load() > 3; }));
  job->control.store(kControlPause);
  pump_for(100);
  int held = polls.load();
  pump_for(500);
  EXPECT_LE(polls.load(), held + 1);
  job->control.store(kControlClose);
  ASSERT_TRUE(pump_to_closed());
  EXPECT_EQ(states().back(), "PDEClose");
}

// Stop Now from the main thread: the poll raises category 108, the user is
// told, the run ends and the job stays.
TEST_F(JobTest, StopNowEndsTheRun) {
  std::atomic<bool> polling{false};
  stages.runjob = [&](PDEData& p) {
    for (;;) {
      polling = true;
      p.test_interrupt(-1);
      sleep_ms(2);
    }
    return PDESolved;
  };
  PDEThread* job = start_job();
  ASSERT_NE(job, nullptr);
  run(job);
  ASSERT_TRUE(pump_until([&] { return polling.load(); }));
  job->problem->interrupt_code.store(RTException::stop_now);
  job->control.store(kControlDone);
  ASSERT_TRUE(pump_to_idle(2));
  EXPECT_TRUE(services.has("askok 2 [Interrupt] Program Stopped by User!"));
  EXPECT_TRUE(contains(read(file("model_log.txt")), " User Interrupt"));
  ASSERT_TRUE(close_idle(job));
}

// With -X the job closes after its run and asks the program to quit.
TEST_F(JobTest, ExitWhenDoneClosesAndQuits) {
  global_data().exit_when_done = 1;
  PDEThread* job = start_job();
  ASSERT_NE(job, nullptr);
  run(job);
  ASSERT_TRUE(pump_to_closed());
  EXPECT_TRUE(services.has("autoquit"));
  EXPECT_EQ(states(), (Strings{"PDEDefined", "PDEParsed", "PDEGridded", "PDEAnalyzed", "PDESolved",
                               "PDEEndStage", "PDEDone", "PDEClose"}));
  global_data().exit_when_done = 0;
}

// State 3 and values above 14 do nothing; the loop goes on.
TEST_F(JobTest, UnusedStatesAreIgnored) {
  std::atomic<int> calls{0};
  stages.parse = [&](PDEData&) { return calls++ == 0 ? 3 : 99; };
  stages.gridgen = [](PDEData&) { return PDEGridded; };
  PDEThread* job = start_job();
  ASSERT_NE(job, nullptr);
  run(job);
  ASSERT_TRUE(pump_until([&] { return job->state.load() == 3; }));
  job->state.store(99);  // written only while the job loops doing nothing
  sleep_ms(20);
  job->control.store(kControlClose);
  ASSERT_TRUE(pump_to_closed());
  EXPECT_EQ(calls.load(), 1);
}

// A close stored while the loop passes without waiting (an unused state)
// is seen at a later pass: the pass clears only what it acted on.
TEST_F(JobTest, CloseRequestIsNeverLost) {
  stages.parse = [](PDEData&) { return 3; };
  for (int i = 1; i <= 30; ++i) {
    PDEThread* job = start_job();
    ASSERT_NE(job, nullptr);
    run(job);
    ASSERT_TRUE(pump_until([&] { return job->state.load() == 3; }));
    job->control.store(kControlClose);
    ASSERT_TRUE(pump_until([&] { return services.closed_jobs() == i; }, 5000)) << "close " << i;
  }
}

// The pool of a run: at least one worker, at most 128, and no more than
// the registry has room for.
TEST_F(JobTest, PoolSizeStaysWithinItsLimits) {
  struct Case {
    int threads;
    int expected;
  };
  for (Case c : {Case{0, 1}, Case{-2, 1}, Case{2, 2}, Case{500, 128}}) {
    std::atomic<int> seen{-1};
    stages.parse = [&](PDEData& p) {
      p.job->thread_count = c.threads;
      return PDEParsed;
    };
    stages.gridgen = [&](PDEData& p) {
      seen = p.job->workers ? p.job->workers->count() : 0;
      return PDEDone;
    };
    PDEThread* job = start_job();
    ASSERT_NE(job, nullptr);
    int idles = services.count("activetab 0");
    run(job);
    ASSERT_TRUE(pump_to_idle(idles + 1));
    EXPECT_EQ(seen.load(), c.expected) << "THREADS " << c.threads;
    ASSERT_TRUE(close_idle(job));
  }
}

// A run that ends without PDEDone keeps its pool; the next run rebinds the
// same workers' workspaces to the new problem instead of making new ones.
TEST_F(JobTest, KeptPoolIsReboundNotRebuilt) {
  static std::vector<EvalWorkspaceHead*> spaces;
  static PDEData* const* handle;
  spaces.clear();
  std::atomic<int> runs{0};
  stages.parse = [](PDEData& p) {
    p.job->thread_count = 2;
    return PDEParsed;
  };
  stages.gridgen = [&](PDEData& p) -> int {
    handle = &p.job->problem;
    p.job->workers->sequential_service(
        [](void*, int, int, int, int slot) {
          EvalWorkspaceHead* w = current_thread_context(slot)->eval_workspace;
          static std::mutex m;
          std::lock_guard<std::mutex> lock(m);
          if (w && w->problem == handle) spaces.push_back(w);
        },
        nullptr, 2, "collect");
    // The first run ends at a script error found while gridding.
    if (runs++ == 0) Parse_Error_noloc("Bad boundary", nullptr, nullptr);
    return PDEDone;
  };
  PDEThread* job = start_job();
  ASSERT_NE(job, nullptr);
  run(job);
  ASSERT_TRUE(pump_to_idle(2));
  ServiceThreadVector* kept = job->workers;
  ASSERT_NE(kept, nullptr);
  run(job);
  ASSERT_TRUE(pump_to_idle(3));
  EXPECT_EQ(job->workers, nullptr);
  ASSERT_EQ(spaces.size(), 4u) << "both workers bound to the problem in both runs";
  std::sort(spaces.begin(), spaces.end());
  EXPECT_EQ(spaces[0], spaces[1]);
  EXPECT_EQ(spaces[2], spaces[3]);
  ASSERT_TRUE(close_idle(job));
}

// BATCH list: each member runs as its own job, writes into the list's run
// log and closes; the list then reports "Batch Done." and goes idle.
TEST_F(JobTest, BatchListRunsEveryMember) {
  global_data().parse_only = 1;  // no delay between members
  std::string a = script("a");
  std::string b = script("b");
  stages.parse = [&](PDEData& p) -> int {
    if (p.batch_member) return PDEDone;
    p.job->batch_list = 1;
    BString m;
    m.assign_cstr(a.c_str());
    p.job->batch_members.push(m);
    m.assign_cstr(b.c_str());
    p.job->batch_members.push(m);
    return static_cast<int>(PDEBatchrun);
  };
  PDEThread* list = start_job("list");
  ASSERT_NE(list, nullptr);
  run(list);
  ASSERT_TRUE(pump_until([&] { return services.has_prefix("askok 1 [Kestrix] Batch Done."); }));
  EXPECT_EQ(services.closed_jobs(), 2);
  EXPECT_TRUE(services.has("batch_run " + a));
  EXPECT_TRUE(services.has("batch_run " + b));
  EXPECT_EQ(list->batch_members.length(), 0);
  ASSERT_TRUE(close_idle(list));
  std::string log = read(file("list_log.txt"));
  EXPECT_TRUE(contains(log, "\n Batch Time:"));
  int member_runs = 0;
  for (const std::string& s : states("list")) member_runs += s == "PDEDefined";
  EXPECT_EQ(member_runs, 3);  // the list and its two members
  global_data().parse_only = 0;
}

// A member that cannot start (its folder is not writable) is reported and
// the list goes on with the next one instead of waiting for ever.
TEST_F(JobTest, MemberThatCannotStartIsSkipped) {
  global_data().parse_only = 1;
  std::string b = script("b");
  stages.parse = [&](PDEData& p) -> int {
    if (p.batch_member) return PDEDone;
    BString m;
    m.assign_cstr("/nonexistent_kx_folder/a.pde");
    p.job->batch_members.push(m);
    m.assign_cstr(b.c_str());
    p.job->batch_members.push(m);
    return PDEBatchrun;
  };
  PDEThread* list = start_job("list");
  ASSERT_NE(list, nullptr);
  run(list);
  ASSERT_TRUE(pump_until([&] { return services.has_prefix("askok 1 [Kestrix] Batch Done."); }));
  EXPECT_TRUE(services.has_prefix(
      "askok 2 [Error] Failed to open file /nonexistent_kx_folder/a_debug.txt!"));
  EXPECT_EQ(services.closed_jobs(), 1);
  ASSERT_TRUE(close_idle(list));
  global_data().parse_only = 0;
}

// Stop Now in a member: the "terminate BATCH run" answer decides whether the
// other members run.
TEST_F(JobTest, StopNowInAMemberCanEndTheBatch) {
  global_data().parse_only = 1;
  for (bool terminate : {true, false}) {
    services.answer(terminate);
    int closed_before = services.closed_jobs();
    std::string a = script("a");
    std::string b = script("b");
    stages.parse = [&](PDEData& p) -> int {
      if (p.batch_member) throw RTException(RTException::stop_now, nullptr, nullptr);
      BString m;
      m.assign_cstr(a.c_str());
      p.job->batch_members.push(m);
      m.assign_cstr(b.c_str());
      p.job->batch_members.push(m);
      return PDEBatchrun;
    };
    PDEThread* list = start_job("list");
    ASSERT_NE(list, nullptr);
    int done_boxes = services.count("askok 1 [Kestrix] Batch Done.");
    run(list);
    ASSERT_TRUE(pump_until(
        [&] { return services.count("askok 1 [Kestrix] Batch Done.") == done_boxes + 1; }));
    EXPECT_EQ(services.closed_jobs() - closed_before, terminate ? 1 : 2) << terminate;
    EXPECT_TRUE(services.has("askyesno [Interrupt] Do you want to terminate BATCH run\nlist?"));
    ASSERT_TRUE(close_idle(list));
  }
  global_data().parse_only = 0;
}

// Program exit: idle jobs and a job inside a polling stage all close, with
// their pools, before the toolkit would go down.
TEST_F(JobTest, CloseAllJobsEndsEveryJob) {
  std::atomic<bool> polling{false};
  stages.analyze = [&](PDEData& p) {
    for (;;) {
      polling = true;
      p.test_interrupt(-1);
      sleep_ms(2);
    }
    return PDEAnalyzed;
  };
  int before = live_jobs();
  ASSERT_NE(start_job("a"), nullptr);
  ASSERT_NE(start_job("b"), nullptr);
  PDEThread* busy = start_job("c");
  ASSERT_NE(busy, nullptr);
  run(busy);
  ASSERT_TRUE(pump_until([&] { return polling.load(); }));
  EXPECT_NE(busy->workers, nullptr);
  EXPECT_EQ(live_jobs(), before + 3);
  int slots = free_registry_slots();
  EXPECT_TRUE(close_all_jobs(20000));
  EXPECT_EQ(live_jobs(), 0);
  EXPECT_GE(free_registry_slots(), slots + 4) << "the jobs and the pool's worker are gone";
}

// With no registry slot free the job is refused with the user's message and
// no thread runs.
TEST_F(JobTest, TooManyThreads) {
  std::vector<LambdaThread*> fillers;
  while (free_registry_slots() > 0) fillers.push_back(new LambdaThread([] {}));
  auto* item = new JobRecord();
  EXPECT_EQ(PDEThread::create(script().c_str(), 0, item), nullptr);
  EXPECT_TRUE(services.has("askok 1 [(product)] Too Many Threads.  Close some jobs."));
  EXPECT_EQ(item->job_thread, nullptr);
  delete item;
  for (LambdaThread* t : fillers) delete t;
}

// A script folder where the debug file cannot be made: the warning names
// the file and the job never starts.
TEST_F(JobTest, UnwritableFolderRefusesTheJob) {
  auto* item = new JobRecord();
  int before = free_registry_slots();
  EXPECT_EQ(PDEThread::create("/nonexistent_kx_folder/model.pde", 0, item), nullptr);
  EXPECT_TRUE(
      services.has("askok 2 [Error] Failed to open file "
                   "/nonexistent_kx_folder/model_debug.txt!\n\nFolder is not writable or "
                   "file is locked. Exiting."));
  EXPECT_EQ(free_registry_slots(), before);
  delete item;
}

// A stage entry nobody installed ends the run with a message naming it.
TEST_F(JobTest, MissingStageIsReported) {
  JobStages s = job_stages();
  s.do_gridgen = nullptr;
  install_job_stages(s);
  PDEThread* job = start_job();
  ASSERT_NE(job, nullptr);
  run(job);
  ASSERT_TRUE(pump_to_idle(2));
  EXPECT_TRUE(services.has_prefix(
      "askok 4 [model] ***** Run stage Control::do_gridgen is not available in this build\n"));
  ASSERT_TRUE(close_idle(job));
}

}  // namespace
