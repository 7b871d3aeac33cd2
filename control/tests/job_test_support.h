// A job-thread fixture: a script path in a fresh temporary folder, the
// recording window services, scripted stages (std::function per stage,
// installed in the stage table) and the run log's state trace (-TM on).
#ifndef KX_CONTROL_TESTS_JOB_TEST_SUPPORT_H
#define KX_CONTROL_TESTS_JOB_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "control/global_data.h"
#include "control/job_stages.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "control/tests/recording_services.h"

struct ScriptedStages {
  std::function<int(PDEData&)> parse, gridgen, optimize, analyze, runjob, finalplots, nextstage;
  std::function<int(PDEData&, int32_t)> stop;
  // The close stage; without one the job closes the graphics file itself.
  std::function<int(PDEData&)> close;
  std::function<void(PDEData&, const char*)> restart;
  bool auto_transfer = false;

  static ScriptedStages*& current() {
    static ScriptedStages* s = nullptr;
    return s;
  }

  // The stages of a run that goes through to its end.
  ScriptedStages() {
    parse = [](PDEData&) { return PDEParsed; };
    gridgen = [](PDEData&) { return PDEGridded; };
    optimize = [](PDEData&) { return PDEGridded; };
    analyze = [](PDEData&) { return PDEAnalyzed; };
    runjob = [](PDEData&) { return PDESolved; };
    finalplots = [](PDEData&) { return PDEEndStage; };
    nextstage = [](PDEData&) { return PDEDone; };
    stop = [](PDEData&, int32_t) { return PDEEndStage; };
    restart = [](PDEData&, const char*) {};
  }

  void install() {
    current() = this;
    JobStages s;
    s.do_parse = [](PDEData& p) { return current()->parse(p); };
    s.do_gridgen = [](PDEData& p) { return current()->gridgen(p); };
    s.do_optimize = [](PDEData& p) { return current()->optimize(p); };
    s.do_analyze = [](PDEData& p) { return current()->analyze(p); };
    s.do_runjob = [](PDEData& p) { return current()->runjob(p); };
    s.do_finalplots = [](PDEData& p) { return current()->finalplots(p); };
    s.do_nextstage = [](PDEData& p) { return current()->nextstage(p); };
    s.do_stop = [](PDEData& p, int32_t st) { return current()->stop(p, st); };
    if (close) s.do_close = [](PDEData& p) { return current()->close(p); };
    s.write_restart = [](PDEData& p, const char* n) { current()->restart(p, n); };
    s.auto_transfer = [] { return current()->auto_transfer; };
    install_job_stages(s);
  }
};

class JobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kx_job_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = std::string(pattern) + "/";
    set_ms_timing(true);
    GlobalData& g = global_data();
    g.silent = 0;
    g.exit_when_done = 0;
    g.parse_only = 0;
    g.stop_batch = 0;
    stages.install();
  }
  void TearDown() override {
    reset_job_stages();
    set_ms_timing(false);
    std::string cmd = "rm -rf '" + folder_ + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << "could not remove " << folder_;
  }

  std::string script(const char* name = "model") { return folder_ + name + ".pde"; }
  std::string file(const std::string& name) { return folder_ + name; }

  static std::string read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // A started job of the script, or a test failure.
  // Returns once the job waits in PDEIdle.
  PDEThread* start_job(const char* name = "model", uint8_t member = 0) {
    auto* item = new JobRecord();
    int idles = services.count("activetab 0");
    PDEThread* job = PDEThread::create(script(name).c_str(), member, item);
    if (!job) {
      delete item;
      ADD_FAILURE() << "the job did not start";
      return nullptr;
    }
    if (!pump_to_idle(idles + 1)) ADD_FAILURE() << "the job did not come to PDEIdle";
    return job;
  }

  // What the main thread does for Run.
  static void run(PDEThread* job) {
    job->domain_review = 0;
    job->state.store(PDENamed);
    job->control.store(0);
    job->idle_sem.post("JobTest::run");
  }

  // Pumps until the job has come back to PDEIdle `times` times since it
  // started (the first is its start-up) or until jobs have closed.
  bool pump_to_idle(int times) {
    return pump_until([&] { return services.count("activetab 0") >= times; });
  }
  bool pump_to_closed(int jobs = 1) {
    return pump_until([&] { return services.closed_jobs() >= jobs; });
  }
  // Closes an idle job and waits until the main thread has deleted it.
  bool close_idle(PDEThread* job) {
    int before = services.closed_jobs();
    job->control.store(kControlClose);
    job->idle_sem.post("JobTest::close");
    return pump_to_closed(before + 1);
  }

  // The job states the run log names, in order (-TM).
  std::vector<std::string> states(const char* name = "model") {
    std::vector<std::string> out;
    std::istringstream in(read(file(std::string(name) + "_log.txt")));
    std::string line;
    while (std::getline(in, line)) {
      size_t bar = line.rfind("| ");
      if (bar == std::string::npos) continue;
      std::string word = line.substr(bar + 2);
      while (!word.empty() && word.back() == ' ') word.pop_back();
      for (int s = 0; s <= PDEBatchrun; ++s) {
        const char* n = job_state_name(s);
        if (n && word == n) out.push_back(word);
      }
    }
    return out;
  }

  std::string folder_;
  RecordingServices services;
  ScriptedStages stages;
};

#endif  // KX_CONTROL_TESTS_JOB_TEST_SUPPORT_H
