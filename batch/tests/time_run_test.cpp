// Kestrix8n on time-dependent problems end to end, each run in a fresh HOME
// and folder. The HALT condition of the TIME section is the probe: it is
// evaluated in the first cell before every cycle, so a run that halts has
// left the exact solution by more than the tolerance it names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "batch/tests/program_run_support.h"

namespace {

using program_run::contains;
using program_run::read_file;
using program_run::Result;
using program_run::write_file;

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The time of the last step line.
double last_time(const std::string& log) {
  const size_t at = log.rfind("Time=");
  return at == std::string::npos ? -1 : std::strtod(log.c_str() + at + 5, nullptr);
}

// One variable u on the unit square with u = boundary on every side.
std::string square(const std::string& select, const std::string& definitions,
                   const std::string& initial, const std::string& equation,
                   const std::string& boundary, const std::string& time) {
  return "TITLE 'time'\nSELECT\n" + select + "VARIABLES\n  u(threshold=1)\nDEFINITIONS\n" +
         definitions + "INITIAL VALUES\n  u = " + initial + "\nEQUATIONS\n  u: " + equation +
         "\nBOUNDARIES\n  REGION 1\n    START(0,0)\n    VALUE(u) = " + boundary +
         "\n    LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nTIME " + time + "\nEND\n";
}

class TimeRun : public program_run::ProgramRunTest {
 protected:
  TimeRun() : ProgramRunTest("kestrix8n_time") {}

  std::string solve(const std::string& name, const std::string& text, std::string* out = nullptr) {
    write_file(work_ / (name + ".pde"), text);
    Result r = run({"-S", name + ".pde"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "\n--DONE-- ")) << r.output;
    EXPECT_FALSE(contains(r.output, "not available")) << r.output;
    if (out) *out = r.output;
    return read_file(work_ / (name + "_output") / (name + "_log.txt"));
  }
};

// u = t is reproduced by every order, with the steps growing unevenly (no
// temporal error: each step is 1.122 times the last, at most 1.25). The
// order-3 weights must sum to zero for uneven steps, or u drifts off t.
TEST_F(TimeRun, LinearInTimeIsExactUnderEveryOrder) {
  for (const char* order : {"1", "2", "3"}) {
    SCOPED_TRACE(order);
    const std::string log =
        solve(std::string("lin") + order,
              square(std::string("  TORDER = ") + order + "\n", "", "0",
                     "dt(u) = div(grad(u)) + 1", "t", "0 TO 1 HALT abs(u - t) > 1e-7"));
    EXPECT_FALSE(contains(log, "Halt on User Condition")) << log;
    EXPECT_FALSE(contains(log, "STEP FAILED")) << log;
    EXPECT_DOUBLE_EQ(last_time(log), 1.0) << log;
    EXPECT_TRUE(contains(log, "Step 2 Time= 2.000e-4 Dt= ")) << log;
    EXPECT_TRUE(contains(log, " TIME ERR(V1 )=")) << log;
  }
}

// Heat on the unit square: u = exp(-2 pi^2 t) sin(pi x) sin(pi y). A tight
// temporal limit stays within 1e-6 of it up to t = 0.1; a loose one does
// not, and the halt ends that run early with its state "solved".
TEST_F(TimeRun, HeatErrorFallsWithTheStepTolerance) {
  const std::string defs = "  ex = exp(-2*pi^2*t)*sin(pi*x)*sin(pi*y)\n";
  const std::string init = "sin(pi*x)*sin(pi*y)";
  const std::string eq = "dt(u) = div(grad(u))";
  const std::string time = "0 TO 0.1 HALT abs(u - ex) > 1e-6";
  std::string out;
  const std::string tight =
      solve("tight", square("  ERRLIM = 1e-4\n  TERRLIM = 1e-5\n", defs, init, eq, "0", time),
            &out);
  EXPECT_FALSE(contains(tight, "Halt on User Condition")) << tight;
  EXPECT_DOUBLE_EQ(last_time(tight), 0.1);
  // One console dot per cycle (the start-up's step line has none), with
  // the count after the fiftieth.
  const int steps = count_of(tight, "| Step ");
  EXPECT_EQ(count_of(out, "."), steps - 1) << out;
  EXPECT_EQ(contains(out, "(50)"), steps - 1 >= 50) << out;

  const std::string loose =
      solve("loose", square("  ERRLIM = 1e-4\n  TERRLIM = 1e-2\n", defs, init, eq, "0", time));
  EXPECT_TRUE(contains(loose, "Halt on User Condition")) << loose;
  EXPECT_LT(last_time(loose), 0.1);
  EXPECT_LT(count_of(loose, "| Step "), steps);
}

// A source switched on at t = 0.3 makes the temporal error jump: the step
// control repeats steps with smaller ones and says so in the log, and the
// run still reaches its end.
TEST_F(TimeRun, LargeErrorsRetryWithSmallerSteps) {
  const std::string log =
      solve("jump", square("", "  s = if t > 0.3 then 100 else 0\n", "0",
                           "dt(u) = div(grad(u)) + s", "0", "0 TO 0.5"));
  EXPECT_GE(count_of(log, "STEP FAILED at Dt="), 1) << log;
  const size_t at = log.find("STEP FAILED at Dt=");
  ASSERT_NE(at, std::string::npos);
  const double before = std::strtod(log.c_str() + at + 18, nullptr);
  const size_t retry = log.find("RETRY at Dt=", at);
  ASSERT_NE(retry, std::string::npos);
  const double after = std::strtod(log.c_str() + retry + 12, nullptr);
  EXPECT_LT(after, 0.7 * before);
  EXPECT_GE(after, 0.1 * before * (1 - 1e-3));
  EXPECT_DOUBLE_EQ(last_time(log), 0.5);
}

// FIXDT: every step is the BY step, start-up included (two steps of h,
// checked by one of 2h), and nothing is retried.
TEST_F(TimeRun, FixedStepsTakeTheGivenStep) {
  const std::string log =
      solve("fixed", square("  FIXDT = ON\n", "", "0", "dt(u) = div(grad(u)) + 1", "t",
                            "0 TO 1 BY 0.1 HALT abs(u - t) > 1e-7"));
  EXPECT_TRUE(contains(log, "Step 2 Time= 0.200000 Dt= 0.100000 ")) << log;
  EXPECT_TRUE(contains(log, "Step 10 Time= 1.000000 Dt= 0.100000 ")) << log;
  EXPECT_EQ(count_of(log, "| Step "), 9) << log;
  EXPECT_FALSE(contains(log, "Halt on User Condition")) << log;
}

// A hot spot switched on during the run makes the spatial error pass
// ERRLIM: the mesh is refined between steps and the levels carried over,
// and the run goes on to its end.
TEST_F(TimeRun, RegridsBetweenSteps) {
  const std::string log = solve(
      "spot", square("  ERRLIM = 1e-3\n",
                     "  s = if t > 0.05 then 1000*exp(-400*((x-0.3)^2+(y-0.3)^2)) else 0\n", "0",
                     "dt(u) = div(grad(u)) + s", "0", "0 TO 0.1"));
  const size_t first = log.find("Nodes=");
  const size_t last = log.rfind("Nodes=");
  ASSERT_NE(first, std::string::npos);
  EXPECT_GT(std::atoi(log.c_str() + last + 6), std::atoi(log.c_str() + first + 6)) << log;
  EXPECT_DOUBLE_EQ(last_time(log), 0.1);
}

// Cubic cells regridded during a heat run: the field carried onto the new
// cells is the old one, so the levels stay consistent, the step keeps
// growing after each regrid and the solution stays on the exact one.
TEST_F(TimeRun, CubicRegridsKeepTheLevels) {
  const std::string log =
      solve("cubic", square("  ORDER = 3\n  NGRID = 6\n  ERRLIM = 1e-4\n",
                            "  ex = exp(-2*pi^2*t)*sin(pi*x)*sin(pi*y)\n", "sin(pi*x)*sin(pi*y)",
                            "dt(u) = div(grad(u))", "0", "0 TO 0.1 HALT abs(u - ex) > 1e-4"));
  const size_t first = log.find("Nodes=");
  const size_t last = log.rfind("Nodes=");
  ASSERT_NE(first, std::string::npos);
  EXPECT_GT(std::atoi(log.c_str() + last + 6), std::atoi(log.c_str() + first + 6)) << log;
  EXPECT_FALSE(contains(log, "Halt on User Condition")) << log;
  EXPECT_DOUBLE_EQ(last_time(log), 0.1);
  EXPECT_LT(count_of(log, "| Step "), 200) << log;
}

// Break times (TIME ... CRITICAL) are landed on exactly; a LIMIT caps the
// step.
TEST_F(TimeRun, BreakTimesAndTheStepLimit) {
  const std::string log = solve(
      "breaks", square("", "", "0", "dt(u) = div(grad(u)) + 1", "t", "0 TO 1 LIMIT 0.05 CRITICAL 0.3"));
  EXPECT_TRUE(contains(log, "Time= 0.300000 ")) << log;
  EXPECT_FALSE(contains(log, "Dt= 0.06")) << log;
  EXPECT_DOUBLE_EQ(last_time(log), 1.0);
}

}  // namespace
