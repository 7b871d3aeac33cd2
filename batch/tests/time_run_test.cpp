// Kestrix8n on time-dependent problems end to end, each run in a fresh HOME
// and folder. The HALT condition of the TIME section is the probe: it is
// evaluated in the first cell before every cycle, so a run that halts has
// left the exact solution by more than the tolerance it names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "batch/tests/program_run_support.h"

namespace {

using program_run::contains;
using program_run::count_of;
using program_run::table_rows;
using program_run::read_file;
using program_run::Result;
using program_run::write_file;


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

  // A run without -S (so questions would be asked, and read from the
  // given input); the console text.
  std::string console_run(const std::string& name, const std::string& text,
                          const std::string& input = "") {
    write_file(work_ / (name + ".pde"), text);
    Result r = run({name + ".pde"}, input);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "\n--DONE-- ")) << r.output;
    return r.output;
  }
  std::string debug_of(const std::string& name) {
    return read_file(work_ / (name + "_output") / (name + "_debug.txt"));
  }
};

// The console text of a time run from its start mark to the end line.
std::string progress_of(const std::string& out) {
  const size_t from = out.find("<00>");
  const size_t to = out.find("\n--DONE-- ");
  if (from == std::string::npos || to == std::string::npos || to < from) return "";
  return out.substr(from, to - from);
}

// Dots, with the count line after every 50th of `total` dots starting at
// cycle `first`.
std::string expected_dots(int first, int last) {
  std::string s = "<00>";
  for (int c = first; c <= last; ++c) {
    s += ".";
    if (c % 50 == 0) s += "\n(" + std::to_string(c) + ")";
  }
  return s;
}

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
  // the count after cycle 50: the start-up is cycles 0 to 2, the step
  // lines number 2 to the last cycle.
  const int steps = count_of(tight, "| Step ");
  EXPECT_EQ(count_of(out, "."), steps - 1) << out;
  EXPECT_EQ(contains(out, "(50)"), steps + 1 >= 50) << out;

  const std::string loose =
      solve("loose", square("  ERRLIM = 1e-4\n  TERRLIM = 1e-2\n", defs, init, eq, "0", time));
  EXPECT_TRUE(contains(loose, "Halt on User Condition")) << loose;
  EXPECT_LT(last_time(loose), 0.1);
  EXPECT_LT(count_of(loose, "| Step "), steps);
}

// Under fixed steps the temporal error of BDF order p falls as h^p: u = e^t
// is uniform in space (no spatial error), so the value at the centre at
// t = 1 holds only the time integration's error. The rate is taken between
// the two smaller steps, past the start-up's lower-order share.
TEST_F(TimeRun, FixedStepErrorFallsAtTheOrderOfTheMethod) {
  for (int order = 1; order <= 3; ++order) {
    SCOPED_TRACE(order);
    std::vector<double> error;
    for (const char* h : {"0.1", "0.05", "0.025"}) {
      const std::string name = "rate" + std::to_string(order) + "_" + std::to_string(error.size());
      solve(name, "TITLE 'rate'\nSELECT\n  FIXDT = ON\n  TORDER = " + std::to_string(order) +
                      "\n  ERRLIM = 1e-6\nVARIABLES\n  u(threshold=1)\nDEFINITIONS\n  err = u - exp(t)\n"
                      "INITIAL VALUES\n  u = 1\nEQUATIONS\n  u: dt(u) = div(grad(u)) + exp(t)\n"
                      "BOUNDARIES\n  REGION 1\n    START(0,0)\n    VALUE(u) = exp(t)\n"
                      "    LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nTIME 0 TO 1 BY " + h +
                      "\nPLOTS\n  FOR t = 1\n    TABLE(err) POINTS=(3,3) FILE='u.tbl' FORMAT \"#1\"\nEND\n");
      // Nine values, row by row: the fifth is the centre.
      const auto rows = table_rows(read_file(work_ / (name + "_output") / "u_1.tbl"), 1);
      ASSERT_EQ(rows.size(), 9u);
      error.push_back(std::fabs(rows[4][0]));
    }
    EXPECT_GT(error[0], error[1]);
    EXPECT_NEAR(std::log2(error[1] / error[2]), order, 0.35) << error[0] << " " << error[1] << " " << error[2];
  }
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

// The console progress counts cycles: the start-up steps are cycles 0 to 2,
// so after them the first dot is cycle 3 and the first count line follows
// the 48th dot; without unknowns there is no start-up and the first count
// follows the 50th. Nothing else is written, questions included (the runs
// are not silent).
TEST_F(TimeRun, ConsoleDotsFollowTheCycleNumber) {
  const std::string time = "TIME 0 TO 1.2 BY 0.01\nEND\n";
  const std::string outline =
      "BOUNDARIES\n  REGION 1\n    START(0,0)\n    LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n";
  struct Case {
    const char* name;
    std::string text;
    int first;
  } cases[] = {
      {"startup", square("  FIXDT = ON\n", "", "0", "dt(u) = div(grad(u)) + 1", "t", "0 TO 1.2 BY 0.01"),
       3},
      {"nounknowns", "TITLE 'none'\nSELECT\n  FIXDT = ON\nDEFINITIONS\n  a = 1\n" + outline + time, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = console_run(c.name, c.text);
    EXPECT_EQ(progress_of(out), expected_dots(c.first, 120)) << out;
  }
}

// A source switched on mid-run makes the step control retry some cycles
// several times: each cycle still gets one dot, the retries are in the
// debug file only, and the Newton iterations of a (nonlinear) step print
// nothing.
TEST_F(TimeRun, RetriedCyclesPrintOneDot) {
  const std::string out = console_run(
      "retry", square("", "  s = if t > 0.3 then 100 else 0\n", "0",
                      "dt(u) = div((1 + u^2)*grad(u)) + s", "0", "0 TO 0.4"));
  const std::string debug = debug_of("retry");
  std::vector<int> cycles;
  std::vector<int> retries;
  const std::regex cycle_line("\nCYCLE (\\d+) TIME \\(");
  for (std::sregex_iterator i(debug.begin(), debug.end(), cycle_line), e; i != e; ++i) {
    cycles.push_back(std::stoi((*i)[1]));
    const size_t next = debug.find(" TIME (", i->position() + i->length());
    const std::string block = debug.substr(i->position(), next == std::string::npos ? next : next - i->position());
    retries.push_back(count_of(block, "STEP FAILED - Retry at DT="));
  }
  ASSERT_FALSE(cycles.empty()) << debug;
  EXPECT_EQ(cycles.front(), 3);
  EXPECT_GE(*std::max_element(retries.begin(), retries.end()), 2) << debug;
  EXPECT_EQ(progress_of(out), expected_dots(3, cycles.back())) << out;
}

// FIXDT with CHECK_STEPERROR: the step error is far above the limit in
// every cycle, and the run goes to its end without a question or any other
// console text.
TEST_F(TimeRun, LargeStepErrorsAskNothing) {
  const std::string text = square("  FIXDT = ON\n  CHECK_STEPERROR = ON\n", "", "0",
                                  "dt(u) = div(grad(u)) + 1000*sin(200*t)", "0", "0 TO 0.5 BY 0.05");
  const std::string out = console_run("large", text);
  EXPECT_EQ(progress_of(out), expected_dots(3, 10)) << out;
  const std::string debug = debug_of("large");
  const std::regex rms("RMS Time Errors:  ([0-9.eE+-]+)");
  int large = 0;
  for (std::sregex_iterator i(debug.begin(), debug.end(), rms), e; i != e; ++i)
    large += std::stod((*i)[1]) > 1;
  EXPECT_GE(large, 8) << debug;
  EXPECT_DOUBLE_EQ(last_time(read_file(work_ / "large_output" / "large_log.txt")), 0.5);
}

// The halt on a user condition asks (and reads a word) only in a single
// script run without -S; a BATCH member and a silent run end without a
// question.
TEST_F(TimeRun, HaltAsksOnlyWhenNotSilentNorAMember) {
  const std::string halting =
      square("", "", "0", "dt(u) = div(grad(u)) + 1", "t", "0 TO 1 HALT t > 0.5");
  const std::string prompt = "Halt: Halt on User Condition: OK to continue? ";
  const std::string asked = console_run("single", halting, "go\n");
  EXPECT_EQ(count_of(asked, prompt), 1) << asked;
  EXPECT_LT(last_time(read_file(work_ / "single_output" / "single_log.txt")), 1.0);

  std::string silent_out;
  const std::string silent_log = solve("silent", halting, &silent_out);
  EXPECT_TRUE(contains(silent_log, "Halt on User Condition")) << silent_log;
  EXPECT_FALSE(contains(silent_out, "Halt:")) << silent_out;

  write_file(work_ / "member.pde", halting);
  const std::string listed = console_run("list", "BATCH 'member'\nEND\n");
  EXPECT_TRUE(contains(listed, "--START-- ")) << listed;
  EXPECT_FALSE(contains(listed, "Halt:")) << listed;
  // A member writes into the list's log.
  EXPECT_TRUE(contains(read_file(work_ / "list_output" / "list_log.txt"), "Halt on User Condition"));
}

}  // namespace
