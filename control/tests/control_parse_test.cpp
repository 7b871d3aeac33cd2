// The parse stage: a script parsed through the real parser into the problem
// (presets first, script errors as category 100), a missing script with its
// message and the close of the job, the next state after a parse (BATCH
// list, parse-only, the worker cap), the stage-selector ids and the
// solver-options line. The job tests run a real job thread whose window
// operations the test's main thread serves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "base/rt_exception.h"
#include "control/config.h"
#include "control/control_stages.h"
#include "control/global_data.h"
#include "control/job_record.h"
#include "control/job_stages.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "control/startup.h"
#include "control/tests/recording_services.h"
#include "control/tests/settings_services.h"
#include "script/pde_parser_data.h"
#include "script/pde_sym_table.h"

namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A script folder, the preferences and the installed stages of one test.
class ParseStage : public ::testing::Test {
 protected:
  void SetUp() override {
    register_engine_parts();
    install_control_stages();
    saved_prefs_ = global_data().preferences;
    global_data().preferences = &prefs_;
    char pattern[] = "/tmp/kx_parse_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = std::string(pattern) + "/";
  }
  void TearDown() override {
    global_data().preferences = saved_prefs_;
    global_data().parse_only = 0;
    global_data().silent = 0;
    reset_job_stages();
    std::system(("rm -rf " + folder_).c_str());
  }
  void write_script(const std::string& name, const std::string& text) {
    std::ofstream(folder_ + name) << text;
  }

  Config prefs_;
  Config* saved_prefs_ = nullptr;
  std::string folder_;
};

}  // namespace

// PDEData::do_parse without a job thread: the problem's own names give the
// script path; a missing script closes the job with its box.
TEST_F(ParseStage, MissingScript) {
  struct Case {
    uint8_t batch_member, silent, parse_only;
    bool box;
  } cases[] = {{0, 0, 0, true}, {1, 0, 0, false}, {0, 1, 0, false}, {0, 0, 1, true}};
  for (const Case& c : cases) {
    SettingsServices services;
    global_data().silent = c.silent;
    global_data().parse_only = c.parse_only;
    PDEData* slot = nullptr;
    PDEData p(nullptr, &slot, "absent", folder_.c_str(), 1, c.batch_member);
    EXPECT_EQ(p.do_parse(), PDEClose) << "even with the parse-only switch";
    if (c.box) {
      ASSERT_EQ(services.boxes.size(), 1u);
      EXPECT_EQ(services.boxes[0], "2|ERROR|Can't Open File: " + folder_ + "absent.pde");
    } else {
      EXPECT_TRUE(services.boxes.empty());
    }
  }
}

// PDEData::do_parse: the presets run before the parse, and a script error
// comes out of the real parser as category 100 with its location.
TEST_F(ParseStage, ScriptErrorsComeFromTheParser) {
  struct Case {
    const char* text;
    const char* message;
    int line;
  } cases[] = {
      {"= 3\nEND\n", "Kestrix grammar does not allow '<equal>' in this location.", 1},
      {"\n\n  )\n", "Kestrix grammar does not allow '<)>' in this location.", 3},
      {"", "Kestrix grammar does not allow '<eof>' in this location.", 0},
  };
  for (const Case& c : cases) {
    SettingsServices services;
    write_script("bad.pde", c.text);
    PDEData* slot = nullptr;
    PDEData p(nullptr, &slot, "bad", folder_.c_str(), 1, 0);
    p.errlim = 5;
    p.contourgrid = 3;
    prefs_.default_order = 2;
    try {
      p.do_parse();
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const RTException& e) {
      EXPECT_EQ(e.category(), RTException::stop_parse);
      EXPECT_EQ(std::string(e.message()).find(c.message), 0u) << e.message();
      ASSERT_NE(e.location(), nullptr);
      EXPECT_EQ(e.location()->start_line, c.line) << c.text;
    }
    EXPECT_EQ(p.errlim, 0.002) << "presets ran";
    EXPECT_EQ(p.contourgrid, 101);
    EXPECT_EQ(p.order, 2);
    EXPECT_EQ(p.scopes.depth(), 1) << "one new scope for the script";
    ASSERT_NE(p.parser_data, nullptr);
    ASSERT_NE(p.parser, nullptr);
    EXPECT_EQ(p.parser_data->eof_check, 1);
    // A second parse of the same problem keeps its parser and builder.
    PDEParserData* builder = p.parser_data;
    EXPECT_THROW(p.do_parse(), RTException);
    EXPECT_EQ(p.parser_data, builder);
    EXPECT_EQ(p.scopes.depth(), 1) << "the presets cleared the earlier scopes";
    std::string header = p.run_header.c_str();
    EXPECT_EQ(header.rfind("bad.pde  ", 0), 0u) << header;
  }
}

// PDEData::find_magic: names of the first scope give their id; others 0.
TEST_F(ParseStage, StageSelectorIds) {
  PDEData* slot = nullptr;
  PDEData p(nullptr, &slot, "ids", folder_.c_str(), 1, 0);
  EXPECT_EQ(p.find_magic("ERRLIM"), 0) << "no scope yet";
  SymTable* scope = p.scopes.nest();
  auto* record = new IDRecord(BString("ERRLIM"));
  record->value = 42;
  scope->insert(record);
  EXPECT_EQ(p.find_magic("ERRLIM"), 42);
  EXPECT_EQ(p.find_magic("XERRLIM"), 0);
  EXPECT_EQ(p.find_magic(nullptr), 0);
}

namespace {

// The job tests' services: the job thread's window operations go through
// the queue; the plot set-up of a good parse is recorded too.
class JobServices : public RecordingServices {
 public:
  void create_plot_panel(PDEData&, int count, int) override {
    add("panel " + std::to_string(count));
  }
  void set_pane_plot(PDEData&, int pane, Plot*) override { add("attach " + std::to_string(pane)); }
  void set_pane_caption(PDEData&, int, const char*) override {}
  void create_status_drawings(PDEData&) override { add("status drawings"); }
  void resize_side_panel(PDEData&, int, int threads) override {
    add("side " + std::to_string(threads));
  }
};

// One job thread for a script of the test's folder; closed at the end.
class JobRun : public ParseStage {
 protected:
  void SetUp() override {
    ParseStage::SetUp();
    services_ = new JobServices;
  }
  void TearDown() override {
    if (job_) close_job();
    delete services_;
    ParseStage::TearDown();
  }
  void make_job(const std::string& script) {
    item_ = new JobRecord;
    job_ = PDEThread::create((folder_ + script).c_str(), 0, item_);
    ASSERT_NE(job_, nullptr);
  }
  // Runs the job and waits until it is idle again or closed.
  void run_job() {
    job_->control.store(0);
    job_->state.store(PDENamed);
    job_->idle_sem.post("test");
    ASSERT_TRUE(
        pump_until([&] { return services_->closed_jobs() > 0 || job_->state.load() == PDEIdle; }));
  }
  void close_job() {
    if (services_->closed_jobs() == 0) {
      job_->control.store(3);
      job_->idle_sem.post("test");
      EXPECT_TRUE(pump_until([&] { return services_->closed_jobs() > 0; }));
    }
    job_ = nullptr;
  }

  JobServices* services_ = nullptr;
  JobRecord* item_ = nullptr;
  PDEThread* job_ = nullptr;
};

}  // namespace

// A run of a script that does not exist: the START line in the run log,
// the box, and the job closes.
TEST_F(JobRun, MissingScriptClosesTheJob) {
  make_job("gone.pde");
  const std::string log_path = job_->log_name.c_str();
  run_job();
  EXPECT_EQ(services_->closed_jobs(), 1);
  EXPECT_TRUE(services_->has("askok 2 [ERROR] Can't Open File: " + folder_ + "gone.pde"))
      << ::testing::PrintToString(services_->lines());
  const std::string log = read_all(log_path);
  EXPECT_NE(log.find("\nSTART " + folder_ + "gone.pde  "), std::string::npos) << log;
  job_ = nullptr;
}

// A run of a script with a syntax error returns to the editor at the item.
TEST_F(JobRun, ScriptErrorReturnsToTheEditor) {
  write_script("typo.pde", "TITLE 'x' = \n");
  make_job("typo.pde");
  run_job();
  EXPECT_EQ(job_->state.load(), PDEIdle);
  EXPECT_TRUE(services_->has_prefix("catch_parserror "))
      << ::testing::PrintToString(services_->lines());
}

// PDEData::finish_parse with a job: the order of the BATCH list, the
// parse-only switch, the stage and the worker cap.
TEST_F(JobRun, NextStateAfterTheParse) {
  make_job("any.pde");
  struct Case {
    int32_t state;
    uint8_t batch_list, parse_only;
    int32_t stage, threads;
    int32_t next, threads_after;
  } cases[] = {
      {PDEParsed, 1, 0, 1, 4, PDEBatchrun, 4},   {PDEParsed, 1, 1, 1, 4, PDEBatchrun, 4},
      {PDEParsed, 0, 1, 1, 200, PDEDone, 200},   {PDEClose, 1, 1, 1, 4, PDEClose, 4},
      {PDEParsed, 0, 0, 1, 200, PDEParsed, 128}, {PDEParsed, 0, 0, 2, 200, PDEParsed, 200},
  };
  for (const Case& c : cases) {
    PDEData* slot = nullptr;
    PDEData p(job_, &slot, "any", folder_.c_str(), c.stage, 0);
    job_->batch_list = c.batch_list;
    job_->thread_count = c.threads;
    global_data().parse_only = c.parse_only;
    EXPECT_EQ(p.finish_parse(c.state), c.next) << c.state << int(c.batch_list) << int(c.parse_only);
    EXPECT_EQ(job_->thread_count, c.threads_after);
  }
  EXPECT_EQ(services_->count("status drawings"), 2) << "plot set-up after each good parse";
  job_->batch_list = 0;
  global_data().parse_only = 0;
}

// PDEData::preset with a job: the worker count from THREADS, at least one.
TEST_F(JobRun, WorkerCountFromThePreferences) {
  make_job("any.pde");
  struct Case {
    int32_t preference, workers;
  } cases[] = {{4, 4}, {1, 1}, {0, 1}, {-2, 1}, {500, 128}};
  for (const Case& c : cases) {
    prefs_.threads = c.preference;
    PDEData* slot = nullptr;
    PDEData p(job_, &slot, "any", folder_.c_str(), 1, 0);
    p.preset();
    EXPECT_EQ(job_->thread_count, c.workers) << c.preference;
    EXPECT_EQ(prefs_.threads, c.preference) << "the preference keeps its value";
  }
}

// PDEData::log_options: the options line in the run log.
TEST_F(JobRun, SolverOptionsLine) {
  make_job("opts.pde");
  job_->open_logfile();
  job_->thread_count = 3;
  struct Case {
    int32_t order, nvars;
    uint8_t time_dependent, speed, stability, direct, mkl;
    const char* tail;
  } cases[] = {
      // log_line makes the line end a blank and ends the line itself.
      {2, 0, 0, 1, 0, 0, 1, " 3 Threads  Quadratic No Variables! \n"},
      {1, 2, 1, 1, 0, 1, 1, " 3 Threads  Linear (1,3)  speed  Direct MKL \n"},
      {3, 1, 1, 0, 1, 1, 0, " 3 Threads  Cubic (1)  stability  Direct  \n"},
      {3, 1, 0, 0, 1, 0, 0, " 3 Threads  Cubic (1)  \n"},
  };
  for (const Case& c : cases) {
    PDEData* slot = nullptr;
    PDEData p(job_, &slot, "opts", folder_.c_str(), 1, 0);
    p.order = c.order;
    p.nvars = c.nvars;
    p.vorder.resize(2, 2);
    p.vorder[1] = 1;
    p.vorder[2] = 3;
    p.time_dependent = c.time_dependent;
    p.prefer_speed = c.speed;
    p.prefer_stability = c.stability;
    p.direct = c.direct;
    p.mkl = c.mkl;
    p.log_options();
  }
  std::fflush(job_->log_file);
  std::string log = read_all(job_->log_name.c_str());
  for (const Case& c : cases)
    EXPECT_NE(log.find(std::string("| ") + c.tail), std::string::npos) << c.tail << "\n" << log;
}

// PDEData::check_order: a polynomial order from a script outside 1..3 is a
// script error at its place; inside the range nothing happens.
TEST(ScriptOrder, IllegalPolynomialOrder) {
  TextLoc where;
  for (int order : {1, 2, 3}) EXPECT_NO_THROW(PDEData::check_order(order, where)) << order;
  for (int order : {0, 4, -1, 100}) {
    try {
      PDEData::check_order(order, where);
      ADD_FAILURE() << order;
    } catch (const RTException& e) {
      EXPECT_EQ(e.category(), RTException::stop_parse);
      EXPECT_STREQ(e.message(), "Illegal Polynomial Order");
    }
  }
}

// PDEThread::setpdename, find_file and the memory counters of a job whose
// output is consolidated (the CONSOLIDATE_OUTPUT preference, on by default).
TEST_F(JobRun, FilesOfAConsolidatedJob) {
  mkdir((folder_ + "run").c_str(), 0755);
  make_job("run/model.pde");
  EXPECT_EQ(item_->consolidate_output, 1);
  EXPECT_STREQ(item_->output_folder.c_str(), "model_output/");
  const std::string out = folder_ + "run/model_output/";
  EXPECT_EQ(std::string(job_->log_name.c_str()), out + "model_log.txt");
  EXPECT_EQ(std::string(job_->graphics_name.c_str()), out + "model.pg8");
  EXPECT_EQ(std::string(job_->script_path.c_str()), folder_ + "run/model.pde");
  EXPECT_EQ(access((out + "model_debug.txt").c_str(), F_OK), 0);

  std::ofstream(folder_ + "run/t.tbl") << "x";
  BString found;
  EXPECT_TRUE(job_->find_file("t.tbl", found));
  EXPECT_EQ(std::string(found.c_str()), folder_ + "run/t.tbl");
  std::ofstream(out + "t.tbl") << "x";
  EXPECT_TRUE(job_->find_file("t.tbl", found));
  EXPECT_EQ(std::string(found.c_str()), out + "t.tbl") << "the output folder comes first";

  job_->context()->allocated_bytes = 5 * 1024 + 100;
  EXPECT_EQ(job_->memory_kib(false), 5);
  EXPECT_GT(job_->memory_peak_mib(), 0);
}

// PDEData::do_parse: the "START" line of the run log only in stage 1.
TEST_F(JobRun, StartLineOnlyInTheFirstStage) {
  make_job("later.pde");
  job_->open_logfile();
  for (int32_t stage : {2, 1}) {
    PDEData* slot = nullptr;
    PDEData p(job_, &slot, "later", folder_.c_str(), stage, 0);
    EXPECT_EQ(p.do_parse(), PDEClose);
    std::fflush(job_->log_file);
    const std::string log = read_all(job_->log_name.c_str());
    EXPECT_EQ(log.find("\nSTART ") != std::string::npos, stage == 1) << stage << "\n" << log;
  }
}

// A job whose script was a BATCH list and is parsed again as a plain script
// runs no members: each parse starts with no BATCH list. (The plain script
// stops at its END here, where no coordinate system is registered; the
// presets have run by then.)
TEST_F(JobRun, ReparseForgetsTheBatchList) {
  write_script("member.pde", "TITLE 'member'\nEND\n");
  write_script("edited.pde", "BATCH 'member'\nEND\n");
  make_job("edited.pde");
  {
    PDEData* slot = nullptr;
    PDEData p(job_, &slot, "edited", folder_.c_str(), 1, 0);
    EXPECT_EQ(p.do_parse(), PDEBatchrun);
    EXPECT_EQ(job_->batch_list, 1);
  }
  write_script("edited.pde", "TITLE 'plain'\nEND\n");
  PDEData* slot = nullptr;
  PDEData p(job_, &slot, "edited", folder_.c_str(), 1, 0);
  EXPECT_THROW(p.do_parse(), RTException);
  EXPECT_EQ(job_->batch_list, 0);
  EXPECT_EQ(p.finish_parse(PDEParsed), PDEParsed);
}
