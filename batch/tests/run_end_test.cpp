// The end of a stage and of a run in the batch program's own task loop,
// with scripted stages up to the solve and the real final-plot, next-stage,
// stop and close stages: the run-log lines, the console end line, the
// stages a run takes with and without AUTOSTAGE or -S, and the outcome.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "base/rt_exception.h"
#include "base/tests/log_capture.h"
#include "base/tests/text_test_support.h"
#include "batch/batch_services.h"
#include "batch/console_dialog.h"
#include "batch/kestrix.h"
#include "batch/tests/job_loop_support.h"
#include "control/global_data.h"
#include "control/grid_stage.h"
#include "control/job_stages.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "control/run_drivers.h"
#include "control/task_list.h"

namespace {

// What the scripted run does, set by each test before the run.
struct Script {
  int32_t stages = 1;
  uint8_t autostage = 0;
  // The stage whose solve ends on a stop request (0: none), and the stop
  // code it requests.
  int32_t stop_stage = 0;
  int32_t stop_code = 102;
  // With plots: one plot number in the PLOTS list.
  bool plots = false;
};
Script g_script;
std::mutex g_solves_mutex;
std::vector<int32_t> g_solves;  // stage of each solve

int scripted_parse(PDEData& p) {
  p.stages = g_script.stages;
  p.autostage = g_script.autostage;
  p.delay = 1;
  if (g_script.plots) p.plot_numbers.push(1);
  return PDEParsed;
}
int scripted_grid(PDEData&) {
  return PDEGridded;
}
int scripted_analyze(PDEData&) {
  return PDEAnalyzed;
}
int scripted_solve(PDEData& p) {
  {
    std::lock_guard<std::mutex> lock(g_solves_mutex);
    g_solves.push_back(p.stage);
  }
  if (p.stage == g_script.stop_stage) {
    p.interrupt_code.store(g_script.stop_code);
    return PDEStop;
  }
  return PDESolved;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class RunEnd : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.made());
    folder_ = scratch_.path() + "/";
    out_ = tmpfile();
    set_console_streams(nullptr, out_);
    set_window_services(&services_);
    register_batch_tasks();
    reset_job_stages();
    reset_run_drivers();
    install_run_end_stages();
    JobStages stages = job_stages();
    stages.do_parse = scripted_parse;
    stages.do_gridgen = scripted_grid;
    stages.do_analyze = scripted_analyze;
    stages.do_runjob = scripted_solve;
    job_loop::install(stages, false);
    g_script = Script();
    g_solves.clear();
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

  // Runs the script "name" to the end of its job; returns the run log.
  std::string run(const char* name) {
    std::string path = folder_ + name + ".pde";
    { std::ofstream(path) << "TITLE 'scripted'\n"; }
    EXPECT_TRUE(start_first_job(path));
    EXPECT_EQ(run_task_loop(), 0);
    return read_text(folder_ + name + "_log.txt");
  }
  std::string output() { return read_whole(out_); }

  ScratchDir scratch_{"run_end"};
  std::string folder_;
  FILE* out_ = nullptr;
  BatchServices services_;
};

TEST_F(RunEnd, OneStageEndsWithTheDoneLine) {
  std::string log = run("one");
  EXPECT_EQ(g_solves, std::vector<int32_t>({1}));
  EXPECT_EQ(count_of(log, "END STAGE"), 0) << log;
  EXPECT_EQ(count_of(log, "--DONE-- "), 1) << log;
  // "--DONE-- hh:mm:ss m/d/yy" on the console, between line ends.
  std::string out = output();
  size_t at = out.find("\n--DONE-- ");
  ASSERT_NE(at, std::string::npos) << out;
  int h = 0, m = 0, s = 0, mo = 0, d = 0, y = 0;
  EXPECT_EQ(std::sscanf(out.c_str() + at, "\n--DONE-- %d:%d:%d %d/%d/%d", &h, &m, &s, &mo, &d, &y),
            6)
      << out;
  EXPECT_NE(out.find("\n\n", at + 1), std::string::npos) << out;
  EXPECT_TRUE(all_jobs_succeeded());
}

// Without AUTOSTAGE the batch program ends a staged run after stage 1; with
// AUTOSTAGE or -S every stage runs, each with its END STAGE line.
TEST_F(RunEnd, StagesRunWithAutostageOrSilent) {
  struct Case {
    const char* name;
    uint8_t autostage;
    uint8_t silent;
    std::vector<int32_t> solves;
  } cases[] = {
      {"asked", 0, 0, {1}},
      {"auto", 1, 0, {1, 2, 3}},
      {"quiet", 0, 1, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_solves.clear();
    g_script.stages = 3;
    g_script.autostage = c.autostage;
    global_data().silent = c.silent;
    std::string log = run(c.name);
    EXPECT_EQ(g_solves, c.solves);
    for (size_t k = 1; k <= 3; ++k) {
      std::string line = "END STAGE " + std::to_string(k);
      EXPECT_EQ(count_of(log, line), k <= c.solves.size() ? 1 : 0) << log;
    }
    EXPECT_EQ(count_of(log, "--DONE-- "), 1) << log;
    EXPECT_LT(log.find("END STAGE " + std::to_string(c.solves.size())), log.find("--DONE-- "));
    EXPECT_TRUE(all_jobs_succeeded());
  }
}

// A stop request during stage 1 of 3 logs "--STOP--" and ends the run after
// that stage.
TEST_F(RunEnd, StopRequestEndsTheRunAfterItsStage) {
  g_script.stages = 3;
  g_script.autostage = 1;
  g_script.stop_stage = 1;
  std::string log = run("stopped");
  EXPECT_EQ(g_solves, std::vector<int32_t>({1}));
  size_t stop = log.find("--STOP--");
  size_t end1 = log.find("END STAGE 1");
  size_t done = log.find("--DONE-- ");
  ASSERT_NE(stop, std::string::npos) << log;
  ASSERT_NE(end1, std::string::npos) << log;
  ASSERT_NE(done, std::string::npos) << log;
  EXPECT_LT(stop, end1);
  EXPECT_LT(end1, done);
  EXPECT_EQ(count_of(log, "END STAGE 2"), 0) << log;
}

// Plots are asked for but the plot driver is not part of the build: the
// run ends with the message, and the job is a failure.
TEST_F(RunEnd, PlotsWithoutThePlotDriverEndTheRun) {
  g_script.plots = true;
  std::string log = run("plotted");
  EXPECT_NE(output().find("Run stage DoPlot::show_plots is not available in this build"),
            std::string::npos)
      << output();
  EXPECT_EQ(count_of(log, "--DONE-- "), 0) << log;
  EXPECT_FALSE(all_jobs_succeeded());
}

}  // namespace
