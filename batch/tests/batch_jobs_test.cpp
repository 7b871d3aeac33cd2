// Batch jobs in the program's own task loop, with scripted stages in place
// of the parser: BATCH members run one after the other with their START
// lines, a failed member does not stop the list, and the program's outcome
// says whether every job ran to its end.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include "base/rt_exception.h"
#include "base/tests/log_capture.h"
#include "base/tests/text_test_support.h"
#include "batch/batch_services.h"
#include "batch/console_dialog.h"
#include "batch/kestrix.h"
#include "batch/page_item.h"
#include "batch/tests/job_loop_support.h"
#include "control/global_data.h"
#include "control/job_stages.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "control/task_list.h"

namespace {

std::mutex g_order_mutex;
std::vector<std::string> g_order;

// The parse stage of the scripted jobs, by script name: "list*" is a BATCH
// list of m1, bad and m3; "bad" fails with a script error; "crash" with a
// run error; everything else parses to its end (as with -P).
int scripted_parse(PDEData& p) {
  std::string name = p.job->script_name.c_str();
  {
    std::lock_guard<std::mutex> lock(g_order_mutex);
    g_order.push_back(name);
  }
  if (name.rfind("list", 0) == 0) {
    std::string folder = p.job->script_folder.c_str();
    for (const char* m : {"m1", "bad", "m3"}) {
      BString member((folder + m + ".pde").c_str());
      p.job->batch_members.push(member);
    }
    p.job->batch_list = 1;
    return PDEBatchrun;
  }
  if (name == "bad") Parse_Error_noloc("Unknown Name: ", "q", nullptr);
  if (name == "polling") {
    // A long loop with its interrupt polls.
    for (int i = 0; i < 50; ++i) {
      p.test_interrupt(p.job->slot());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  if (name == "crash") throw RTException("Run stage failed", RTException::stop_exec);
  return PDEDone;
}

class BatchJobs : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.made());
    folder_ = scratch_.path() + "/";
    out_ = tmpfile();
    set_console_streams(nullptr, out_);
    set_window_services(&services_);
    register_batch_tasks();
    JobStages stages;
    stages.do_parse = scripted_parse;
    job_loop::install(stages, true);
    g_order.clear();
  }
  void TearDown() override {
    global_data().silent = 0;
    reset_job_stages();
    task_list().clear_task_handlers();
    task_list().post_each_push(false);
    set_window_services(nullptr);
    set_console_streams(nullptr, nullptr);
    fclose(out_);
  }

  // Runs the named script as the program's first job until the last job
  // is gone; returns the loop's result.
  int run(const char* name) {
    std::string path = folder_ + name + ".pde";
    EXPECT_TRUE(start_first_job(path));
    return run_task_loop();
  }

  std::string output() { return read_whole(out_); }

  ScratchDir scratch_{"batch_jobs"};
  std::string folder_;
  FILE* out_ = nullptr;
  BatchServices services_;
};

TEST_F(BatchJobs, SingleJobRunsToItsEnd) {
  EXPECT_EQ(run("model"), 0);
  EXPECT_EQ(first_page_item(), nullptr);
  EXPECT_EQ(global_data().running.load(), 0);
  EXPECT_EQ(live_jobs(), 0);
  EXPECT_TRUE(all_jobs_succeeded());
}

TEST_F(BatchJobs, FailedJobsAreReported) {
  EXPECT_EQ(run("crash"), 0);
  EXPECT_FALSE(all_jobs_succeeded());
  reset_job_outcomes();
  EXPECT_EQ(run("bad"), 0);
  EXPECT_FALSE(all_jobs_succeeded());
  EXPECT_NE(output().find("***** Unknown Name: q\n"), std::string::npos) << output();
}

// Members one at a time, in order, each announced; the failed one is
// reported and the list goes on, but the program's outcome is a failure.
TEST_F(BatchJobs, BatchListRunsMemberByMember) {
  EXPECT_EQ(run("list"), 0);
  EXPECT_EQ(g_order, (std::vector<std::string>{"list", "m1", "bad", "m3"}));
  std::string out = output();
  std::string m1 = "--START-- " + folder_ + "m1.pde\n";
  std::string bad = "--START-- " + folder_ + "bad.pde\n";
  std::string m3 = "--START-- " + folder_ + "m3.pde\n";
  size_t a = out.find(m1), b = out.find(bad), c = out.find(m3);
  ASSERT_NE(a, std::string::npos) << out;
  ASSERT_NE(b, std::string::npos) << out;
  ASSERT_NE(c, std::string::npos) << out;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  size_t error = out.find("***** Unknown Name: q\n");
  EXPECT_GT(error, b);
  EXPECT_LT(error, c) << out;
  EXPECT_FALSE(all_jobs_succeeded());
  EXPECT_EQ(first_page_item(), nullptr);
  EXPECT_EQ(live_jobs(), 0);
}

// Standard input from a pipe (or, with terminal set, on a terminal) for one
// test: what the user "types" is written to it first.
class TypedInput {
 public:
  TypedInput(const char* typed, bool terminal) {
    saved_ = dup(0);
    int fds[2];
    if (terminal) {
      if (openpty(&write_end_, &read_end_, nullptr, nullptr, nullptr) != 0) return;
    } else {
      if (pipe(fds) != 0) return;
      read_end_ = fds[0];
      write_end_ = fds[1];
    }
    dup2(read_end_, 0);
    clearerr(stdin);
    ok_ = write(write_end_, typed, strlen(typed)) == static_cast<ssize_t>(strlen(typed));
  }
  ~TypedInput() {
    dup2(saved_, 0);
    close(saved_);
    clearerr(stdin);
    if (read_end_ >= 0) close(read_end_);
    if (write_end_ >= 0) close(write_end_);
  }
  bool ok() const { return ok_; }

 private:
  int saved_ = -1, write_end_ = -1, read_end_ = -1;
  bool ok_ = false;
};

// q on the terminal during a run: the question, and Y ends the job as
// closed by the user (not run to its end).
TEST_F(BatchJobs, InterruptKeyOnATerminal) {
  global_data().silent = 0;
  TypedInput terminal("q\ny\n", true);
  ASSERT_TRUE(terminal.ok());
  EXPECT_EQ(run("polling"), 0);
  EXPECT_NE(output().find("\nTerminate polling (Y/N)?"), std::string::npos) << output();
  EXPECT_FALSE(all_jobs_succeeded());
}

// With -S the key poll reads nothing, so the run goes on to its end.
TEST_F(BatchJobs, SilentRunPollsNoKey) {
  TypedInput terminal("q\ny\n", true);
  ASSERT_TRUE(terminal.ok());
  EXPECT_EQ(run("polling"), 0);
  EXPECT_EQ(output().find("Terminate"), std::string::npos) << output();
  EXPECT_TRUE(all_jobs_succeeded());
}

// Answers piped to a run that is not silent are not taken as keys: only a
// terminal is polled.
TEST_F(BatchJobs, PipedInputIsNotPolled) {
  global_data().silent = 0;
  TypedInput piped("q\ny\n", false);
  ASSERT_TRUE(piped.ok());
  EXPECT_EQ(run("polling"), 0);
  EXPECT_EQ(output().find("Terminate"), std::string::npos) << output();
  EXPECT_TRUE(all_jobs_succeeded());
}

// Tasks the batch program does not serve are refused with the console
// question, and the requester still goes on.
TEST_F(BatchJobs, IllegalTaskIsRefused) {
  task_list().call(kTaskProgress, nullptr, 0, nullptr, 0, nullptr, "test");
  EXPECT_EQ(output(), "Error: Illegal Task: OK to continue? \n");
}

}  // namespace
