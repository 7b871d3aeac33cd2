// Kestrix8n on scripts whose solve cannot reach its answer, each run in a
// fresh HOME and folder: the fault is named on the console and in the run
// log, the plots and exports are still written, the run says it is not
// converged before its end line and the exit status is not 0; a failed pass
// is not regridded. Legal values far from 1 (1e-300 .. 1e299, a subnormal)
// solve as values near 1 do; a collapsed time step is a run error.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "batch/tests/program_run_support.h"

namespace {

using program_run::contains;
using program_run::count_of;
using program_run::read_file;
using program_run::Result;
using program_run::write_file;

// The unit square with the given selections, variables, equations and
// conditions, reporting one value into page.txt.
std::string square(const std::string& select, const std::string& vars,
                   const std::string& equations, const std::string& boundary,
                   const std::string& report = "EVAL(u, 0.5, 0.5)") {
  return "TITLE 'case'\nSELECT\n" + select + "COORDINATES CARTESIAN2\nVARIABLES\n" + vars +
         "EQUATIONS\n" + equations + "BOUNDARIES\n  REGION 'square'\n    START(0,0)\n" + boundary +
         "PLOTS\n  SUMMARY EXPORT FILE 'page.txt'\n    REPORT(" + report + ")\nEND\n";
}

const char kValueZero[] = "    VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n";

// The value after "text" in page.
double number_after(const std::string& page, const std::string& text) {
  const size_t at = page.find(text);
  if (at == std::string::npos) return NAN;
  return std::strtod(page.c_str() + at + text.size(), nullptr);
}

class FailedSolveRun : public program_run::ProgramRunTest {
 protected:
  FailedSolveRun() : ProgramRunTest("kestrix8n_failed") {}

  struct Run {
    Result result;
    std::string log;
    std::string page;
  };

  Run solve(const std::string& name, const std::string& text) {
    write_file(work_ / (name + ".pde"), text);
    Run r;
    r.result = run({"-S", name + ".pde"});
    r.log = read_file(work_ / (name + "_output") / (name + "_log.txt"));
    r.page = read_file(work_ / (name + "_output") / "page.txt");
    return r;
  }
};

// Each script's solve fails or ends unconverged: the fault stands on the
// console and in the log, the export is still written, the run ends with
// the not-converged line before "--DONE--", no second grid is made, and the
// exit status is 1.
TEST_F(FailedSolveRun, AFailedSolveIsNeverASuccess) {
  struct Case {
    const char* name;
    std::string script;
    const char* fault;
  };
  const std::string two_vars = "  u\n  v\n";
  // The second equation lacks its own variable.
  const std::string lacking = "  u: div(grad(u)) + 1 = 0\n  v: div(grad(u)) + 1 = 0\n";
  const std::string both_zero =
      "    VALUE(u) = 0 VALUE(v) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n";
  const Case cases[] = {
      {"lacking_direct", square("  DIRECT = ON\n  NGRID = 4\n", two_vars, lacking, both_zero),
       "Matrix is singular at row "},
      {"lacking_iterative", square("  NGRID = 8\n", two_vars, lacking, both_zero),
       "Matrix is singular at row "},
      {"all_natural", square("  NGRID = 8\n", "  u\n", "  u: div(grad(u)) + 1 = 0\n",
                             "    NATURAL(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"),
       "U is fixed only up to a constant"},
      {"all_natural_direct",
       square("  DIRECT = ON\n  NGRID = 4\n", "  u\n", "  u: div(grad(u)) + 1 = 0\n",
              "    NATURAL(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"),
       "Matrix is singular at row "},
      {"periodic_free",
       square("  NGRID = 8\n", "  u\n", "  u: div(grad(u)) + sin(2*pi*x) = 0\n",
              "    PERIODIC(x, y + 1) LINE TO (1,0)\n    PERIODIC(x - 1, y) LINE TO (1,1)\n"
              "    LINE TO (0,1) TO CLOSE\n"),
       "U is fixed only up to a constant"},
      // Bratu's equation beyond its critical load has no solution.
      {"no_solution", square("  NGRID = 8\n", "  u\n", "  u: div(grad(u)) + 10*exp(u) = 0\n",
                             kValueZero),
       "Newton iteration did not converge: equation set 1 "},
      {"iterate_two",
       square("  ITERATE = 2\n  NGRID = 8\n", "  u\n", "  u: div(grad(u)) = 0\n",
              "    VALUE(u) = 1 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"),
       "CG iteration Limit: 2 iterations of "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Run r = solve(c.name, c.script);
    EXPECT_EQ(r.result.status, 1) << r.result.output;
    EXPECT_TRUE(contains(r.result.output, c.fault)) << r.result.output;
    EXPECT_TRUE(contains(r.log, c.fault)) << r.log;
    EXPECT_TRUE(contains(r.result.output, "***** RESULT NOT CONVERGED: ")) << r.result.output;
    EXPECT_TRUE(contains(r.log, "***** RESULT NOT CONVERGED: ")) << r.log;
    // The end line stays, after the not-converged line.
    EXPECT_LT(r.result.output.find("RESULT NOT CONVERGED"), r.result.output.find("--DONE-- "))
        << r.result.output;
    EXPECT_EQ(count_of(r.log, "GRID 1 "), 1) << r.log;
    EXPECT_EQ(count_of(r.log, "GRID 2 "), 0) << r.log;
    EXPECT_TRUE(contains(r.page, "EVAL(u, 0.5, 0.5)=")) << r.page;
    EXPECT_FALSE(contains(r.result.output, "internal processing error")) << r.result.output;
  }
  // A sound script beside them: no fault, exit 0.
  const Run good = solve("sound", square("  NGRID = 8\n", "  u\n", "  u: div(grad(u)) + 1 = 0\n",
                                         kValueZero));
  EXPECT_EQ(good.result.status, 0) << good.result.output;
  EXPECT_FALSE(contains(good.result.output, "*****")) << good.result.output;
  EXPECT_NEAR(number_after(good.page, "EVAL(u, 0.5, 0.5)="), 0.0737, 2e-4) << good.page;
}

// The heated-cavity sample without its DIRECT selection: the default
// iterative method on its penalty-coupled flow set (a coarse mesh keeps the
// run short). Newton's iteration does not converge, and the run says so,
// naming the selection the sample makes, without regridding; its plots are
// still written.
TEST_F(FailedSolveRun, PenaltyFlowNamesTheDirectSelection) {
  std::string script = read_file(std::string(KX_BATCH_SAMPLES) + "/iterated_flow.pde");
  const size_t direct = script.find("  DIRECT = ON\n");
  ASSERT_NE(direct, std::string::npos) << script;
  script.erase(direct, 14);
  const size_t grid = script.find("NGRID = 8");
  ASSERT_NE(grid, std::string::npos) << script;
  script.replace(grid, 9, "NGRID = 3");
  write_file(work_ / "cavity.pde", script);
  const Result r = run({"-S", "cavity.pde"});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_TRUE(contains(r.output, "***** Newton iteration did not converge: equation set 1 "))
      << r.output;
  EXPECT_TRUE(contains(r.output, "SELECT DIRECT = ON solves them directly")) << r.output;
  EXPECT_TRUE(contains(r.output, "***** RESULT NOT CONVERGED: ")) << r.output;
  const std::string log = read_file(work_ / "cavity_output" / "cavity_log.txt");
  EXPECT_EQ(count_of(log, "GRID 1 "), 1) << log;
  // The failed set ends the cycle of iterated sets.
  const size_t fault = log.find("***** Newton iteration did not converge");
  ASSERT_NE(fault, std::string::npos) << log;
  EXPECT_EQ(log.find("EQUATION ITERATION", fault), std::string::npos) << log;
  EXPECT_GT(std::filesystem::file_size(work_ / "cavity_output" / "cavity.pg8"), 0u);
}

// A boundary value far from 1 solves as 1 does: temp = V (1 - x) on the
// square (the scaling of the system keeps its numbers in range), and a
// subnormal value at a 1-D point.
TEST_F(FailedSolveRun, TinyAndHugeValuesSolve) {
  for (const char* v : {"1e-300", "1e-250", "-1e-300", "1e250", "1e299"}) {
    SCOPED_TRACE(v);
    const std::string value = v;
    // Values this small need a threshold, or their range is "unknown".
    const bool tiny = std::fabs(std::strtod(v, nullptr)) < 1;
    const std::string vars = tiny ? "  u (THRESHOLD = " + value.substr(value[0] == '-') + ")\n" : "  u\n";
    const std::string boundary = "    NATURAL(u) = 0 LINE TO (1,0)\n    VALUE(u) = 0 LINE TO (1,1)\n"
                                 "    NATURAL(u) = 0 LINE TO (0,1)\n    VALUE(u) = " +
                                 value + " LINE TO CLOSE\n";
    const Run r = solve("value", square("", vars, "  u: div(grad(u)) = 0\n", boundary,
                                        "EVAL(u, 0.5, 0.5)/(" + value + ")"));
    EXPECT_EQ(r.result.status, 0) << r.result.output;
    EXPECT_FALSE(contains(r.result.output, "*****")) << r.result.output;
    const size_t at = r.page.find(")=");
    ASSERT_NE(at, std::string::npos) << r.page;
    EXPECT_NEAR(std::strtod(r.page.c_str() + at + 2, nullptr), 0.5, 1e-6) << r.page;
  }
  // 7e-310 is subnormal: its reciprocal overflows, so the report scales the
  // value up instead of dividing.
  const std::string line =
      "TITLE 'line'\nCOORDINATES CARTESIAN1\nVARIABLES\n  u (THRESHOLD = 7e-310)\nEQUATIONS\n"
      "  u: dxx(u) = 0\nBOUNDARIES\n  REGION 1\n    START(0) POINT VALUE(u) = 7e-310\n"
      "    LINE TO (1) POINT VALUE(u) = 0\nPLOTS\n  SUMMARY EXPORT FILE 'page.txt'\n"
      "    REPORT(EVAL(u, 0.5)*1e300)\nEND\n";
  const Run r = solve("line", line);
  EXPECT_EQ(r.result.status, 0) << r.result.output;
  EXPECT_FALSE(contains(r.result.output, "*****")) << r.result.output;
  const size_t at = r.page.find("1e300=");
  ASSERT_NE(at, std::string::npos) << r.page;
  EXPECT_NEAR(std::strtod(r.page.c_str() + at + 6, nullptr), 3.5e-10, 1e-14) << r.page;
}

// A loose first step whose residual stays well above the guard (diagonal
// preconditioner, wide OVERSHOOT): the next linear steps solve for what it
// left, so the run is sound and says nothing of it. Allowed one step only,
// the same solve is the run's end and is reported off.
TEST_F(FailedSolveRun, AnOffStepTheNextStepCorrectsIsNoFault) {
  const std::string disk =
      "TITLE 'disk'\nSELECT\n  ORDER = 2\n  NGRID = 20\n  REGRID = OFF\n  DIPRECON\n"
      "  OVERSHOOT = 1e-2\n%LIMIT%COORDINATES CARTESIAN2\nVARIABLES\n  u\nEQUATIONS\n"
      "  u: div(grad(u)) + 1 = 0\nBOUNDARIES\n  REGION 'disk'\n"
      "    START(1,0) VALUE(u) = 0 ARC(CENTER = 0,0) ANGLE = 360\nPLOTS\n"
      "  SUMMARY EXPORT FILE 'page.txt'\n    REPORT(EVAL(u, 0, 0))\nEND\n";
  auto with_limit = [&](const std::string& limit) {
    std::string text = disk;
    text.replace(text.find("%LIMIT%"), 7, limit);
    return text;
  };
  const Run sound = solve("loose", with_limit(""));
  EXPECT_EQ(sound.result.status, 0) << sound.result.output;
  EXPECT_FALSE(contains(sound.result.output, "*****")) << sound.result.output;
  EXPECT_FALSE(contains(sound.log, "*****")) << sound.log;
  EXPECT_GE(count_of(sound.log, "Linear Step "), 3) << sound.log;
  EXPECT_NEAR(number_after(sound.page, "EVAL(u, 0, 0)="), 0.25, 1e-4) << sound.page;

  const Run one = solve("one_step", with_limit("  LINUPDATE = 1\n"));
  EXPECT_EQ(one.result.status, 1) << one.result.output;
  EXPECT_TRUE(contains(one.log, "***** Linear solve is off: residual ")) << one.log;
  EXPECT_TRUE(contains(one.log, "***** Linear steps did not converge: equation set 1 ")) << one.log;
  EXPECT_TRUE(contains(one.result.output, "***** RESULT NOT CONVERGED: ")) << one.result.output;
}

// The eigenvalue driver: passes capped by EIGITERATE end unconverged, and
// the mesh is not refined for them. The time driver: a step below the HALT
// threshold ends the run as the run's error, not as an internal one.
TEST_F(FailedSolveRun, EigenAndTimeDriversReportTheirEnds) {
  const Run eigen = solve(
      "modes", square("  MODES = 3\n  EIGITERATE = 1\n  NGRID = 6\n", "  u\n",
                      "  u: div(grad(u)) + lambda*u = 0\n", kValueZero, "lambda"));
  EXPECT_EQ(eigen.result.status, 1) << eigen.result.output;
  EXPECT_TRUE(contains(eigen.result.output, "***** Eigenvalues did not converge: Lambda Err="))
      << eigen.result.output;
  EXPECT_TRUE(contains(eigen.log, "***** RESULT NOT CONVERGED: ")) << eigen.log;
  EXPECT_EQ(count_of(eigen.log, "GRID 2 "), 0) << eigen.log;
  EXPECT_TRUE(contains(read_file(work_ / "modes_output" / "modes_eigen.txt"),
                       "\nRESULT NOT CONVERGED"));

  // Natural conditions all round leave the modes' system singular: the
  // first pass fails, and the run ends on that, with no eigenvalues to
  // measure the mesh by (it used to fault on the missing list).
  const Run free_modes = solve(
      "free", square("  MODES = 3\n  NGRID = 6\n", "  u\n", "  u: div(grad(u)) + lambda*u = 0\n",
                     "    NATURAL(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n", "lambda"));
  EXPECT_EQ(free_modes.result.status, 1) << free_modes.result.output;
  EXPECT_TRUE(contains(free_modes.result.output, "***** Matrix is singular at row "))
      << free_modes.result.output;
  EXPECT_FALSE(contains(free_modes.result.output, "SIGNAL")) << free_modes.result.output;
  EXPECT_TRUE(contains(free_modes.log, "***** RESULT NOT CONVERGED: ")) << free_modes.log;
  EXPECT_TRUE(contains(read_file(work_ / "free_output" / "free_eigen.txt"),
                       "\nRESULT NOT CONVERGED"));

  const std::string halting =
      "TITLE 'halt'\nCOORDINATES CARTESIAN2\nVARIABLES\n  u (THRESHOLD = 1)\nEQUATIONS\n"
      "  u: dt(u) = div(grad(u)) + 1\nBOUNDARIES\n  REGION 'square'\n    START(0,0)\n" +
      std::string(kValueZero) + "TIME 0 TO 1 BY 0.01 HALT 0.5\nEND\n";
  const Run halt = solve("halt", halting);
  EXPECT_EQ(halt.result.status, 1) << halt.result.output;
  EXPECT_TRUE(contains(halt.result.output, "Timestep has fallen below halt threshold!\nRun Halted."))
      << halt.result.output;
  EXPECT_FALSE(contains(halt.result.output, "internal processing error")) << halt.result.output;
}

}  // namespace
