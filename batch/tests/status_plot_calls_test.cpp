// What the steady, time and eigenvalue drivers tell the side panel's
// history plots, recorded by the window services of a real in-process run
// of small scripts: each plot is started before its first point, the
// points go to the traces the plot was started with and are published, and
// the linear solve names its iteration in the convergence plot's title.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "base/tests/text_test_support.h"
#include "base/thread_context.h"
#include "batch/batch_plots.h"
#include "batch/batch_services.h"
#include "batch/console_dialog.h"
#include "batch/kestrix.h"
#include "batch/tests/job_loop_support.h"
#include "control/config.h"
#include "control/global_data.h"
#include "control/job_stages.h"
#include "control/task_list.h"
#include "startup/engine_startup.h"

namespace {

// Turns each plot callback into one short text line, kept in call order, so a test can compare
// calls by exact string and by position. Plotted values are dropped because they depend on the
// solve; only the two levels given to error_status_start are kept.
class PlotRecorder : public BatchServices {
 public:
  void conv_status_start(JobRecord*, int traces, double) override {
    add("conv start " + std::to_string(traces));
  }
  // Both levels go into limits as a pair, limit first and minimum second, so a run that starts the
  // plot once leaves exactly two entries.
  void error_status_start(JobRecord*, int traces, double limit, double minimum) override {
    add("error start " + std::to_string(traces));
    limits.push_back(limit);
    limits.push_back(minimum);
  }
  // Recorded under its own word, so a test looking for "error start 4" is not satisfied by a timed
  // start with four traces.
  void error_status_start_timed(JobRecord*, int traces, double, double, double, double) override {
    add("error start_timed " + std::to_string(traces));
  }
  void time_status_start(JobRecord*, int traces) override {
    add("time start " + std::to_string(traces));
  }
  // The plot number comes first and the trace second: "push 2 0" is a point on trace 0 of plot 2.
  // In these tests plot 1 is the convergence plot, 2 the error plot and 3 the time plot.
  void status_plot_push(JobRecord*, int plot, int trace, double) override {
    add("push " + std::to_string(plot) + " " + std::to_string(trace));
  }
  void status_plot_sync(JobRecord*, int plot) override { add("sync " + std::to_string(plot)); }
  void status_plot_rename(JobRecord*, int plot, const char* title) override {
    add("rename " + std::to_string(plot) + " " + title);
  }
  void node_status_push(JobRecord*, int trace, double) override {
    add("nodes push " + std::to_string(trace));
  }

  // Swapping under the lock hands over the whole list and leaves an empty one, so a later run
  // starts its own record. The limits are not cleared here.
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> l(mutex_);
    std::vector<std::string> out;
    out.swap(calls_);
    return out;
  }
  std::vector<double> limits;

 private:
  // Each recorded line passes through this lock, so calls arriving on different threads cannot
  // corrupt the list.
  void add(const std::string& text) {
    std::lock_guard<std::mutex> l(mutex_);
    calls_.push_back(text);
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

// Matches the whole string, not a prefix. A missing text gives npos, the largest size_t, which
// would pass a "comes after" comparison; so the tests check a position against npos before using
// it as the later one.
size_t first(const std::vector<std::string>& calls, const std::string& text) {
  for (size_t i = 0; i < calls.size(); ++i)
    if (calls[i] == text) return i;
  return std::string::npos;
}

size_t count(const std::vector<std::string>& calls, const std::string& text) {
  size_t n = 0;
  for (const auto& c : calls) n += c == text;
  return n;
}

// Holds u at 0 on all four sides and leaves out the closing END, so a script can still add a
// section such as TIME after it.
const char kBoundary[] =
    "BOUNDARIES\n  REGION 'square'\n    START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) "
    "TO CLOSE\n";

class StatusPlotCalls : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.made());
    out_ = tmpfile();
    set_console_streams(nullptr, out_);
    // The services and the preferences below are members of the fixture, handed over by address;
    // TearDown must take both pointers back before the fixture is destroyed.
    set_window_services(&services_);
    register_all_engine_parts();
    register_batch_tasks();
    create_main_workspace();
    global_data().preferences = &preferences_;
    install_engine_stages();
    install_batch_plot_driver();
    job_loop::install(job_stages(), true);
  }
  void TearDown() override {
    global_data().silent = 0;
    global_data().preferences = nullptr;
    reset_job_stages();
    task_list().clear_task_handlers();
    task_list().post_each_push(false);
    release_main_workspace();
    set_window_services(nullptr);
    // The console lets go of the stream before it is closed on the next line; in the other order
    // it would hold a closed FILE.
    set_console_streams(nullptr, nullptr);
    fclose(out_);
  }
  std::vector<std::string> run(const std::string& name, const std::string& script) {
    const std::string path = scratch_.path() + "/" + name + ".pde";
    // The temporary stream is closed at the end of this statement, so the script is fully on disk
    // before the job opens it.
    std::ofstream(path) << script;
    EXPECT_TRUE(start_first_job(path));
    EXPECT_EQ(run_task_loop(), 0);
    EXPECT_TRUE(all_jobs_succeeded()) << name;
    return services_.take();
  }

  ScratchDir scratch_{"status_plot_calls"};
  FILE* out_ = nullptr;
  Config preferences_;
  PlotRecorder services_;
};

}  // namespace

TEST_F(StatusPlotCalls, SteadyDriver) {
  const auto calls = run("steady", std::string("TITLE 'steady'\nSELECT\n  ERRLIM = 1e-3\nVARIABLES\n  u\n"
                                               "EQUATIONS\n  u: div(grad(u)) + 1 = 0\n") +
                                       kBoundary + "END\n");
  const size_t conv = first(calls, "conv start 2"), error = first(calls, "error start 2");
  ASSERT_NE(conv, std::string::npos);
  ASSERT_NE(error, std::string::npos);
  // Exactly two entries mean that the error plot was started once in the whole run. The first is
  // the script's ERRLIM unchanged, the second a lower level.
  ASSERT_EQ(services_.limits.size(), 2u);
  EXPECT_EQ(services_.limits[0], 1e-3);
  EXPECT_LT(services_.limits[1], 1e-3);
  // The error plot's points come after its start, on its two traces, and
  // are published.
  const size_t push0 = first(calls, "push 2 0");
  ASSERT_NE(push0, std::string::npos);
  EXPECT_GT(push0, error);
  EXPECT_EQ(count(calls, "push 2 0"), count(calls, "push 2 1"));
  EXPECT_EQ(count(calls, "push 2 2"), 0u);
  // One sync covers a pair of points: three error measures would give three pushes on each trace
  // and three syncs, not six.
  EXPECT_EQ(count(calls, "sync 2"), count(calls, "push 2 0"));
  EXPECT_GE(count(calls, "nodes push 0"), 1u);
  EXPECT_NE(first(calls, "rename 1 log Convergence(1)"), std::string::npos);
  EXPECT_GE(count(calls, "push 1 1"), 1u);
}

TEST_F(StatusPlotCalls, TimeDriver) {
  // The initial field x*(1-x)*y*(1-y) is 0 on every side of the square, so it agrees with the
  // boundary value from the start.
  const auto calls =
      run("transient", std::string("TITLE 'transient'\nVARIABLES\n  u\nINITIAL VALUES\n  u = x*(1-x)*y*(1-y)\n"
                                   "EQUATIONS\n  u: dt(u) = div(grad(u)) + 1\n") +
                           kBoundary + "TIME 0 TO 0.05\nEND\n");
  const size_t time = first(calls, "time start 1");
  ASSERT_NE(time, std::string::npos);
  EXPECT_NE(first(calls, "error start 4"), std::string::npos);
  EXPECT_NE(first(calls, "conv start 1"), std::string::npos);
  const size_t step = first(calls, "push 3 0");
  ASSERT_NE(step, std::string::npos);
  EXPECT_GT(step, time);
  EXPECT_EQ(count(calls, "push 3 0"), count(calls, "sync 3"));
  // The time run counts nodes on trace 1, where the steady run uses trace 0. There is at least one
  // count for every point of the time plot, but there may be more.
  EXPECT_GE(count(calls, "nodes push 1"), count(calls, "push 3 0"));
  // Each measure of the spatial error puts a point on all four traces of
  // the error plot it started (no fifth without fronts or resolves).
  const size_t error = first(calls, "error start 4");
  const size_t point = first(calls, "push 2 0");
  ASSERT_NE(point, std::string::npos);
  EXPECT_GT(point, error);
  EXPECT_GE(count(calls, "push 2 0"), count(calls, "push 3 0"));
  for (const char* trace : {"push 2 1", "push 2 2", "push 2 3"})
    EXPECT_EQ(count(calls, trace), count(calls, "push 2 0")) << trace;
  EXPECT_EQ(count(calls, "push 2 4"), 0u);
  EXPECT_EQ(count(calls, "sync 2"), count(calls, "push 2 0"));
}

// A nonlinear steady set: every Newton step after the first names itself
// in the convergence plot's title, and each step's error is a point.
TEST_F(StatusPlotCalls, NewtonStepsOfTheSteadyDriver) {
  const auto calls = run("newton", std::string("TITLE 'newton'\nVARIABLES\n  u\n"
                                               "EQUATIONS\n  u: div((1+u*u)*grad(u)) + 4 = 0\n") +
                                       kBoundary + "END\n");
  // The 2 in the title needs a second step, which the u*u in the conductivity brings about; the
  // linear script in SteadyDriver is only checked for 1.
  EXPECT_NE(first(calls, "rename 1 log Convergence(2)"), std::string::npos);
  EXPECT_GE(count(calls, "push 1 1"), 2u);
}

TEST_F(StatusPlotCalls, EigenvalueDriver) {
  const auto calls = run("modes", std::string("TITLE 'modes'\nSELECT\n  MODES = 2\nVARIABLES\n  u\n"
                                              "EQUATIONS\n  u: div(grad(u)) + LAMBDA*u = 0\n") +
                                      kBoundary + "END\n");
  const size_t error = first(calls, "error start 2");
  ASSERT_NE(error, std::string::npos);
  EXPECT_GE(count(calls, "conv start 2"), 2u);  // once for the run, once per grid pass
  EXPECT_GE(count(calls, "push 1 1"), 1u);
  EXPECT_NE(first(calls, "rename 1 log Convergence(2)"), std::string::npos);
  const size_t push = first(calls, "push 2 0");
  ASSERT_NE(push, std::string::npos);
  EXPECT_GT(push, error);
  // As in the steady run, each error measure puts one point on both traces, so their counts must
  // agree.
  EXPECT_EQ(count(calls, "push 2 0"), count(calls, "push 2 1"));
}
