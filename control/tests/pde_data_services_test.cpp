// The problem object's services: the interrupt poll of a real job thread,
// pause points in each kind of run, the status clock, the TABLE range
// error, DEBUG flags, font names, the largest-error record and the prints.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/tests/thread_test_support.h"
#include "containers/dcomplex.h"
#include "control/tests/job_test_support.h"
#include "datafiles/table.h"
#include "expr/expr_evaluator.h"
#include "expr/tree.h"

namespace {

std::string file_text(FILE* f) {
  fflush(f);
  long end = ftell(f);
  std::string out(static_cast<size_t>(end), '\0');
  rewind(f);
  size_t got = fread(out.data(), 1, out.size(), f);
  out.resize(got);
  return out;
}

// A problem of an idle job, built on the main thread; the job is closed
// when the fixture ends.
class ProblemServices : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    job = start_job();
    ASSERT_NE(job, nullptr);
    problem = new PDEData(job, &slot, "model", folder_.c_str(), 1, 0);
  }
  void TearDown() override {
    delete problem;
    if (job) {
      job->control.store(0);
      EXPECT_TRUE(close_idle(job));
    }
    JobTest::TearDown();
  }
  PDEThread* job = nullptr;
  PDEData* slot = nullptr;
  PDEData* problem = nullptr;
};

// PDEData::test_interrupt: what each control word turns into.
TEST_F(ProblemServices, InterruptPollTurnsRequestsIntoCategories) {
  struct Case {
    int word;
    int category;  // 0: returns
    int word_after;
    const char* message;
  };
  const Case cases[] = {
      {0, 0, 0, nullptr},
      {5, 0, 5, nullptr},
      {2, RTException::stop_exec, 0, "TEST_STOP INTERRUPT"},
      {3, RTException::stop_close, 5, nullptr},
      {4, RTException::stop_now, 5, nullptr},
  };
  for (const Case& c : cases) {
    job->control.store(c.word);
    int caught = 0;
    const char* message = nullptr;
    std::string text;
    try {
      problem->test_interrupt(0);
    } catch (RTException& e) {
      caught = e.category();
      if (e.message()) text = e.message();
      message = e.message();
    }
    EXPECT_EQ(caught, c.category) << "word " << c.word;
    EXPECT_EQ(job->control.load(), c.word_after) << "word " << c.word;
    if (c.message) {
      EXPECT_EQ(text, c.message);
    } else if (caught) {
      EXPECT_TRUE(message == nullptr || text.empty()) << "a stop carries no text";
    }
  }
}

// A pause holds the poll; a close given during the pause is seen at once
// when the pause ends.
TEST_F(ProblemServices, CloseDuringAPauseIsSeenWhenItEnds) {
  job->control.store(kControlPause);
  std::atomic<int> caught{0};
  LambdaThread poller([&] {
    try {
      problem->test_interrupt(-1);
    } catch (RTException& e) {
      caught = e.category();
    }
  });
  poller.start();
  sleep_ms(300);
  EXPECT_EQ(caught.load(), 0) << "still paused";
  job->control.store(kControlClose);
  poller.wait();
  EXPECT_EQ(caught.load(), RTException::stop_close);
}

// PDEData::pause_quit in an interactive run, a BATCH member and a silent run.
TEST_F(ProblemServices, PausePoints) {
  problem->pause_quit("Look at this", false);
  EXPECT_TRUE(services.has("pause_quit [model] Look at this"));

  services.edit_on_pause = true;
  try {
    problem->pause_quit("Edit it", true);
    ADD_FAILURE() << "Edit must stop the run";
  } catch (RTException& e) {
    EXPECT_EQ(e.category(), RTException::stop_quit);
  }
  services.edit_on_pause = false;

  problem->batch_member = 1;
  size_t lines = services.lines().size();
  problem->pause_quit("May go on", true);
  EXPECT_EQ(services.lines().size(), lines) << "no box for a member that may continue";
  try {
    problem->pause_quit("Must stop", false);
    ADD_FAILURE() << "a member that may not continue stops";
  } catch (RTException& e) {
    EXPECT_EQ(e.category(), RTException::stop_exec);
    EXPECT_STREQ(e.message(), "Must stop");
  }
  problem->batch_member = 0;
  global_data().silent = 1;
  EXPECT_THROW(problem->pause_quit("Silent", false), RTException);
  global_data().silent = 0;
}

// PDEData::show_times: row 0 always appends both rows; row n updates n and
// n + 1 when time has passed.
TEST_F(ProblemServices, StatusClock) {
  job->wall_start_ms = GlobalData::clock_ms();
  job->cpu_start_ms = 0;
  job->elapsed_wall_ms = 1000000;  // row 0 must not care
  problem->show_times(0, false);
  EXPECT_TRUE(services.has_prefix("report 0 Elapsed Time "));
  EXPECT_TRUE(services.has_prefix("report 0 CPU Time "));
  int row = problem->elapsed_row;
  EXPECT_GT(row, 0);
  job->elapsed_wall_ms = 0;
  job->wall_start_ms = GlobalData::clock_ms() - 61000;
  problem->show_times(row, true);
  EXPECT_TRUE(services.has("report " + std::to_string(row) + " (kept)     1:01"));
  EXPECT_TRUE(services.has_prefix("report " + std::to_string(row + 1) + " (kept) "));
}

// The TABLE range error: recorded, then raised once at the reference, with
// the point line of the table's dimension.
TEST_F(ProblemServices, TableRangeError) {
  problem->check_table_error();  // nothing pending: returns
  Table table;
  table.name.assign_cstr("heat.tbl");
  const double point[3] = {1.5, -2, 7};
  struct Case {
    int dimension;
    const char* line;
  };
  const Case cases[] = {
      {1, "\n\nPoint (1.5) is outside defined table range.\n"},
      {2, "\n\nPoint (1.5,-2) is outside defined table range.\n"},
      {3, "\n\nPoint (1.5,-2,7) is outside defined table range.\n"},
      {0, ""},
  };
  for (const Case& c : cases) {
    table.dimension = c.dimension;
    problem->set_table_error(1, point, &table, nullptr);
    try {
      problem->check_table_error("test");
      ADD_FAILURE() << "a pending error is raised";
    } catch (RTException& e) {
      EXPECT_EQ(e.category(), RTException::stop_parse);
      EXPECT_EQ(std::string(e.message()),
                std::string("Bad TABLE reference \nin file heat.tbl") + c.line);
    }
    EXPECT_EQ(problem->table_error_pending, 0);
    problem->check_table_error();  // raised once only
  }
  problem->set_table_error(1, point, &table, nullptr);
  problem->clear_table_error();
  EXPECT_EQ(problem->table_error_table, nullptr);
  EXPECT_EQ(problem->table_error_point[0], 0.0);
  table.name.assign_cstr("");
}

// Lookups on several threads record the error at once; it is raised once.
TEST_F(ProblemServices, TableErrorFromSeveralThreads) {
  Table table;
  table.dimension = 1;
  table.name.assign_cstr("t.tbl");
  std::vector<LambdaThread*> threads;
  for (int i = 0; i < 4; ++i) {
    threads.push_back(new LambdaThread([&, i] {
      const double point[3] = {double(i), 0, 0};
      for (int k = 0; k < 100; ++k) problem->set_table_error(1, point, &table, nullptr);
    }));
  }
  for (LambdaThread* t : threads) t->start();
  for (LambdaThread* t : threads) delete t;
  EXPECT_THROW(problem->check_table_error(), RTException);
  problem->check_table_error();
  table.name.assign_cstr("");
}

// PDEData::getdbflag: the last matching entry wins; a cycle restriction
// applies only in its cycle; names ignore case.
TEST(PDEDataFlags, DebugFlags) {
  PDEData p(nullptr, nullptr, "a", "", 1, 0);
  struct Entry {
    const char* name;
    int restriction;
    int value;
  };
  const Entry entries[] = {{"TRACE", 0, 5}, {"trace", 3, 7}, {"Other", 0, 1}};
  for (const Entry& e : entries) {
    BString n;
    n.assign_cstr(e.name);
    p.debug_names.push(n);
    p.debug_restrictions.push(e.restriction);
    p.debug_values.push(e.value);
  }
  p.debug_count = 3;
  p.cycle = 2;
  EXPECT_EQ(p.getdbflag("Trace"), 5);
  p.cycle = 3;
  EXPECT_EQ(p.getdbflag("TRACE"), 7);
  EXPECT_EQ(p.getdbflag("OTHER"), 1);
  EXPECT_EQ(p.getdbflag("missing"), 0);
}

TEST(PDEDataFlags, NamedFont) {
  PDEData p(nullptr, nullptr, "a", "", 1, 0);
  struct Case {
    const char* name;
    int font;
  };
  p.font = 4;
  const Case cases[] = {{"Helvetica", 4},   {"TIMES", 1}, {"courier", 2},
                        {"Courier New", 2}, {"arial", 0}, {"Serif", 0}};
  for (const Case& c : cases) {
    p.namedfont(c.name);
    EXPECT_EQ(p.font, c.font) << c.name;
  }
}

// PDEData::format_value: the number with DIGITS significant digits, a
// complex-valued tree as "(re,im)", through the evaluator it is given.
TEST(PDEDataFlags, FormatValue) {
  struct Fixed : ExprEvaluator {
    double eval(const Tree*) override { return 0.0; }
    double eval_root(const Tree*) override { return 3.14159265; }
    int eval_complex_root(DComplex& z, const Tree*) override {
      z = DComplex{-1.5, 0.25};
      return 0;
    }
    void set_region(int) override {}
    int region() const override { return 0; }
    void set_cell(int) override {}
    void set_no_location_mode(bool) override {}
    bool no_location() const override { return false; }
    void set_table_frame(int) override {}
    double& table_argument(int) override { return slot; }
    void clear_frames() override {}
    double slot = 0.0;
  } ev;
  PDEData p(nullptr, nullptr, "a", "", 1, 0);
  p.digits = 4;
  Tree scalar(1.0), complex(1.0);
  complex.valclass = ValClass::Complex;
  BString out, want;
  p.format_value(out, &scalar, ev);
  want.format_double(3.14159265, 4, false, false);
  EXPECT_STREQ(out.c_str(), want.c_str());
  BString more;
  p.digits = 8;
  p.format_value(more, &scalar, ev);
  EXPECT_GT(more.length(), out.length());  // DIGITS decides the precision
  p.digits = 4;
  p.format_value(out, &complex, ev);
  BString re, im;
  re.format_double(-1.5, 4, false, false);
  im.format_double(0.25, 4, false, false);
  EXPECT_EQ(std::string(out.c_str()), std::string("(") + re.c_str() + "," + im.c_str() + ")");
}

// MaxErr::update keeps only a strictly larger magnitude.
TEST(PDEDataFlags, LargestErrorRecord) {
  MaxErr m;
  EXPECT_EQ(m.update('v', 3, 4, false, -2.5), 1);
  EXPECT_EQ(m.value, 2.5);
  EXPECT_EQ(m.kind, 'v');
  EXPECT_EQ(m.a, 3);
  EXPECT_EQ(m.b, 4);
  EXPECT_EQ(m.update('w', 9, 9, false, 2.5), 0);
  EXPECT_EQ(m.kind, 'v');
  EXPECT_EQ(m.update('w', 9, 9, false, 1.0), 0);
  FILE* f = tmpfile();
  ThreadContext* c = current_thread_context(-1);
  FILE* saved = c->debug_file;
  c->debug_file = f;
  EXPECT_EQ(m.update('t', 1, 2, true, -3), 1);
  c->debug_file = saved;
  EXPECT_EQ(file_text(f), "-- reset Maxerr=3 t 1 2\n");
  fclose(f);
}

TEST(PDEDataFlags, ActiveVariableIndexAndPrints) {
  PDEData p(nullptr, nullptr, "a", "", 1, 0);
  EXPECT_EQ(p.active_var_index(2), 0);
  for (int v : {4, 2, 7}) p.active_vars.push(v);
  for (int k : {11, 12, 13}) p.active_var_indices.push(k);
  p.nactive = 3;
  EXPECT_EQ(p.active_var_index(2), 12);
  EXPECT_EQ(p.active_var_index(5), 0);

  FILE* f = tmpfile();
  LVector sides;
  sides.push(17);
  LVector2 map;
  map.Resize(1, -1);
  map[1].push((3 << 16) | 5);
  map[1].push((1 << 16) | 0x1002);
  p.show_bcmap(f, sides, map, "vbcsides");
  p.new_matrix = 1;
  p.print_matrix_flags(f);
  p.forward_matrix = 1;
  p.new_matrix = 0;
  p.print_matrix_flags(f);
  EXPECT_EQ(file_text(f),
            "vbcsides[1]: [index] (var,ibx)..\n 1 [17] (3,5)(1,2)\n"
            "Flags =  newMatrix\nFlags =  forwardMatrix\n");
  fclose(f);
  map.Release(true);
}

}  // namespace
