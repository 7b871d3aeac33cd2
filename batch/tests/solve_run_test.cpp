// Kestrix8n solving steady and eigenvalue problems end to end, each run in
// a fresh HOME and folder: a solution in the element space reproduced to
// round-off, natural conditions, Newton on a nonlinear equation, adaptive
// regridding to ERRLIM, the first Dirichlet eigenvalues of the unit square,
// the console ticks and the run-log lines of the drivers.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "batch/tests/program_run_support.h"

namespace {

using program_run::contains;
using program_run::count_of;
using program_run::read_file;
using program_run::Result;
using program_run::write_file;

const double kPi = 3.14159265358979323846;


// The value after "name=" in the last line of log holding it.
double last_value(const std::string& log, const std::string& name) {
  const size_t at = log.rfind(name + "=");
  if (at == std::string::npos) return NAN;
  return std::strtod(log.c_str() + at + name.size() + 1, nullptr);
}

// The console dots between "<00>" and the end line; -1 when anything but
// the ticks and their running counts ("\n(50)") stands there.
int ticks_of(const std::string& output) {
  const size_t start = output.find("<00>");
  const size_t end = output.find("--DONE--");
  if (start == std::string::npos || end == std::string::npos) return -1;
  int n = 0;
  for (size_t i = start + 4; i < end; ++i) {
    const char c = output[i];
    if (c == '.')
      ++n;
    else if (c != '\n' && c != '(' && c != ')' && !std::isdigit(static_cast<unsigned char>(c)))
      return -1;
  }
  return n;
}

std::string square_script(const std::string& title, const std::string& select,
                          const std::string& equation, const std::string& boundary) {
  return "TITLE '" + title + "'\nSELECT\n" + select + "COORDINATES CARTESIAN2\nVARIABLES\n  u\n" +
         "EQUATIONS\n  u: " + equation + "\nBOUNDARIES\n  REGION 'square'\n    START(0,0)\n" +
         boundary + "END\n";
}

const char kValueSquare[] =
    "    VALUE(u) = x^2 + y^2\n    LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n";

class SolveRun : public program_run::ProgramRunTest {
 protected:
  SolveRun() : ProgramRunTest("kestrix8n_solve") {}

  // Runs the script silently to its end; returns the run log.
  std::string solve(const std::string& name, const std::string& text, std::string* out = nullptr) {
    write_file(work_ / (name + ".pde"), text);
    Result r = run({"-S", name + ".pde"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "\n--DONE-- ")) << r.output;
    if (out) *out = r.output;
    return read_file(work_ / (name + "_output") / (name + "_log.txt"));
  }
};

// u = x^2 + y^2 lies in the quadratic element space: the error measure of
// the solution is round-off, one grid does, and the linear updates stop
// after the second step. Two linear steps, the start mark and the grid give
// four ticks.
TEST_F(SolveRun, QuadraticSolutionIsReproduced) {
  std::string out;
  const std::string log =
      solve("p2", square_script("p2", "  ORDER = 2\n", "div(grad(u)) = 4", kValueSquare), &out);
  EXPECT_EQ(count_of(log, "GRID "), 1) << log;
  EXPECT_LT(last_value(log, "RMS ERR"), 1e-12) << log;
  EXPECT_LT(last_value(log, "MAX ERR"), 1e-12) << log;
  EXPECT_TRUE(contains(log, "(1)Linear Step 1 Error=")) << log;
  EXPECT_EQ(ticks_of(out), 2 + count_of(log, "Linear Step")) << out;

  // The same with the flux given on one side instead of the value.
  const std::string natural =
      "    VALUE(u) = x^2 + y^2\n    LINE TO (1,0)\n    NATURAL(u) = 2*x\n    LINE TO (1,1)\n"
      "    VALUE(u) = x^2 + y^2\n    LINE TO (0,1) TO CLOSE\n";
  const std::string nlog =
      solve("nat", square_script("nat", "  ORDER = 2\n", "div(grad(u)) = 4", natural));
  EXPECT_LT(last_value(nlog, "RMS ERR"), 1e-12) << nlog;

  // A system small enough for the direct solve: the step error is measured
  // from the correction itself, so the second step ends the updates.
  const std::string dlog =
      solve("small", square_script("small", "  ORDER = 2\n  NGRID = 2\n  REGRID OFF\n",
                                   "div(grad(u)) = 4", kValueSquare));
  EXPECT_TRUE(contains(dlog, "(1)Linear Step 1 Error=")) << dlog;
  EXPECT_TRUE(contains(dlog, " Direct(0)")) << dlog;
  EXPECT_EQ(count_of(dlog, "Linear Step"), 2) << dlog;
  EXPECT_LT(last_value(dlog, "Step 2 Error"), 1e-12) << dlog;
  EXPECT_LT(last_value(dlog, "RMS ERR"), 1e-12) << dlog;
}

// A nonlinear conductivity: Newton from the initial values converges to the
// linear solution x + y; n Newton steps give n - 1 ticks.
TEST_F(SolveRun, NewtonSolvesANonlinearEquation) {
  std::string out;
  const std::string log =
      solve("nl",
            square_script("nl", "  ORDER = 1\n", "div((1 + u^2)*grad(u)) - 4*u = 0",
                          "    VALUE(u) = x + y\n    LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"),
            &out);
  const int steps = count_of(log, "Newton Step");
  EXPECT_GE(steps, 3) << log;
  EXPECT_LT(last_value(log, "RMS ERR"), 1e-9) << log;
  EXPECT_EQ(ticks_of(out), 2 + (steps - 1)) << out;
}

// A nonlinear solve gives the same numbers to the last
// digit on one worker, on eight, and on eight again: the workers' sums are
// loaded in an order that does not depend on which finishes first.
TEST_F(SolveRun, ThreadCountsAndRepeatsGiveTheSameDigits) {
  const std::string script =
      "TITLE 'same'\nVARIABLES u\nDEFINITIONS\n  k = 1 + 0.1*u^2\nEQUATIONS\n"
      "  u: div(k*grad(u)) + 1 + x = 0\nBOUNDARIES\n  REGION 1\n"
      "    START(1,0) VALUE(u) = 0 ARC(CENTER=0,0) ANGLE=360\n"
      "  MESH_SPACING = 0.02\nPLOTS\n  TRANSFER(u) FILE = \"u.xfr\"\nEND\n";
  write_file(work_ / "same.pde", script);
  // The transfer file past its header lines (program, file and time). The
  // output folder goes first: a run would start from the mesh it holds.
  auto numbers = [&](const char* threads) {
    std::filesystem::remove_all(work_ / "same_output");
    Result r = run({"-S", threads, "same.pde"});
    EXPECT_EQ(r.status, 0) << r.output;
    const std::string text = read_file(work_ / "same_output" / "u.xfr");
    const size_t body = text.find("}\n");
    EXPECT_NE(body, std::string::npos) << text;
    return body == std::string::npos ? std::string() : text.substr(body);
  };
  const std::string one = numbers("-T1");
  ASSERT_GT(one.size(), 10000u);
  EXPECT_EQ(numbers("-T8"), one);
  EXPECT_EQ(numbers("-T8"), one);
  EXPECT_EQ(numbers("-T2"), one);
}

// Linear elements cannot hold x^2 + y^2: the mesh is refined until the
// RMS error is within ERRLIM.
TEST_F(SolveRun, RegriddingReachesTheErrorLimit) {
  const std::string log = solve("p1", square_script("p1", "  ORDER = 1\n  ERRLIM = 5e-5\n",
                                                    "div(grad(u)) = 4", kValueSquare));
  EXPECT_GE(count_of(log, "GRID "), 2) << log;
  EXPECT_LE(last_value(log, "RMS ERR"), 5e-5) << log;
  // The grids grow.
  const size_t first = log.find("GRID 1 Nodes=");
  ASSERT_NE(first, std::string::npos);
  EXPECT_GT(last_value(log, "Nodes"), std::strtod(log.c_str() + first + 13, nullptr)) << log;

  // At a grid limit of 1 the run asks whether to go on gridding: no ends
  // the grid passes with "GRID LIMIT"; a silent run takes the default yes.
  write_file(work_ / "lim.pde",
             square_script("lim", "  ORDER = 1\n  ERRLIM = 5e-5\n  GRIDLIMIT = 1\n",
                           "div(grad(u)) = 4", kValueSquare));
  Result asked = run({"lim.pde"}, "n\n");
  EXPECT_EQ(asked.status, 0) << asked.output;
  EXPECT_TRUE(contains(asked.output, "Regrid Limit (1) has been reached.")) << asked.output;
  const std::string limited = read_file(work_ / "lim_output" / "lim_log.txt");
  EXPECT_EQ(count_of(limited, "GRID "), 2) << limited;  // "GRID 1 ..." and "GRID LIMIT"
  EXPECT_TRUE(contains(limited, "GRID LIMIT")) << limited;
}

// Cubic cells on a solution outside their space: the regridded meshes take
// the solved field over, and the error measure falls from grid to grid
// until it is within ERRLIM.
TEST_F(SolveRun, CubicRegriddingReachesTheErrorLimit) {
  const std::string log =
      solve("p3", square_script("p3", "  ORDER = 3\n  ERRLIM = 1e-7\n",
                                "div(grad(u)) = -3*exp(x)*sin(2*y) + 12*x^2",
                                "    VALUE(u) = exp(x)*sin(2*y) + x^4\n"
                                "    LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"));
  std::vector<double> errors;
  for (size_t at = log.find("RMS ERR="); at != std::string::npos; at = log.find("RMS ERR=", at + 1))
    errors.push_back(std::strtod(log.c_str() + at + 8, nullptr));
  ASSERT_GE(errors.size(), 2u) << log;
  for (size_t i = 1; i < errors.size(); ++i) EXPECT_LT(errors[i], errors[i - 1]) << log;
  EXPECT_LE(errors.back(), 1e-7) << log;
}

// The first Dirichlet eigenvalues of the unit square: 2, 5, 5 and 8 times
// pi^2, in the eigenvalue file, by real and by complex subspace iteration.
TEST_F(SolveRun, UnitSquareEigenvalues) {
  for (const char* select :
       {"  MODES = 4\n  ORDER = 2\n", "  MODES = 4\n  ORDER = 2\n  FORCE_RGG\n"}) {
    SCOPED_TRACE(select);
    std::string out;
    const std::string log =
        solve("modes",
              square_script("modes", select, "div(grad(u)) + LAMBDA*u = 0",
                            "    VALUE(u) = 0\n    LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"),
              &out);
    EXPECT_TRUE(contains(log, " Pass 1 Lambda Err=")) << log;
    const std::string list = read_file(work_ / "modes_output" / "modes_eigen.txt");
    std::vector<double> values;
    std::istringstream in(list.substr(list.find("EIGENVALUES")));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      int k = 0;
      double v = 0;
      if (std::sscanf(line.c_str(), " %d: %lf", &k, &v) == 2) values.push_back(v);
    }
    ASSERT_EQ(values.size(), 4u) << list;
    const double expected[4] = {2, 5, 5, 8};
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(values[k] / (expected[k] * kPi * kPi), 1.0, 2e-3) << list;
    // One tick per pass and one per grid after the start mark.
    EXPECT_EQ(ticks_of(out), 1 + count_of(log, " Pass ") + count_of(log, "GRID ")) << out;
  }
}

// The subspace start vectors are random: RANDOM_SEED makes a run repeat
// pass for pass (and so grid for grid), and another seed starts elsewhere.
TEST_F(SolveRun, RandomSeedRepeatsTheEigenvaluePasses) {
  auto passes = [&](const char* seed) {
    const std::string select = std::string("  MODES = 4\n  ORDER = 2\n  NGRID = 4\n  RANDOM_SEED = ") +
                               seed + "\n  ERRLIM = 1e-3\n";
    const std::string log =
        solve("seed", square_script("seed", select, "div(grad(u)) + LAMBDA*u = 0",
                                    "    VALUE(u) = 0\n    LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"));
    // The pass and grid lines without their time columns and memory use.
    std::string lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
      if (contains(line, " Pass ") || contains(line, "| GRID ")) {
        line = line.substr(line.rfind('|') + 1);
        lines += line.substr(0, line.find(" MEM(")) + "\n";
      }
    return lines;
  };
  const std::string first = passes("7");
  ASSERT_TRUE(contains(first, " Pass 1 Lambda Err=")) << first;
  EXPECT_EQ(passes("7"), first);
  const std::string other = passes("8");
  EXPECT_NE(other.substr(0, other.find('\n')), first.substr(0, first.find('\n'))) << other;
}

// The script's solver selections reach the solve: each step line names the
// method and preconditioner chosen (or "Direct") instead of the default for
// the non-symmetric system of an advection term.
TEST_F(SolveRun, SolverSelectionsReachTheSolve) {
  const struct {
    const char* select;
    const char* label;
  } cases[] = {
      {"", ")Linear Step 1 Error="},  // the default choice, to check the script solves
      {"  DIRECT = ON\n", " Direct(0)\n"},
      {"  BICGSTAB\n", " BiCGstab/"},
      {"  QMRCGSTAB\n  NOPRECON\n", " QMRCGstab/No("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.select);
    const std::string log =
        solve("sel", square_script("sel", std::string("  REGRID = OFF\n") + c.select,
                                   "div(grad(u)) + 3*dx(u) = 4 + 6*x", kValueSquare));
    EXPECT_TRUE(contains(log, c.label)) << log;
    EXPECT_LT(last_value(log, "RMS ERR"), 1e-6) << log;
  }
}

// Newton on a small Navier-Stokes problem (a lid-driven cavity at Reynolds
// number 10, pressure by a penalty equation, pinned at a corner, solved
// directly) converges quadratically: once the correction is below 0.05 of
// the ranges, each step's error is within a small multiple of the square
// of the one before; the whole iteration ends inside its NEWTON limit (the
// damped steps before that depend on the mesh).
TEST_F(SolveRun, NewtonConvergesQuadraticallyOnACavityFlow) {
  const std::string script =
      "TITLE 'lid'\nSELECT\n  NEWTON = 20\n  REGRID = OFF\n  NGRID = 6\n  DIRECT = ON\n"
      "  UPWIND = OFF\nCOORDINATES CARTESIAN2\nVARIABLES\n  u, v, p\n"
      "DEFINITIONS\n  visc = 0.1\nEQUATIONS\n"
      "  u: u*dx(u) + v*dy(u) + dx(p) = visc*div(grad(u))\n"
      "  v: u*dx(v) + v*dy(v) + dy(p) = visc*div(grad(v))\n"
      "  p: div(grad(p)) = -1e3*(dx(u) + dy(v))\n"
      "BOUNDARIES\n  REGION 1\n    START(0,0) POINT VALUE(p) = 0\n"
      "    VALUE(u) = 0 VALUE(v) = 0 NATURAL(p) = 0\n    LINE TO (1,0) LINE TO (1,1)\n"
      "    VALUE(u) = 1 LINE TO (0,1)\n    VALUE(u) = 0 LINE TO CLOSE\nEND\n";
  const std::string log = solve("lid", script);
  std::vector<double> errors;
  for (size_t at = log.find(")Newton Step "); at != std::string::npos;
       at = log.find(")Newton Step ", at + 1)) {
    const size_t e = log.find("Error=", at);
    ASSERT_NE(e, std::string::npos) << log;
    errors.push_back(std::strtod(log.c_str() + e + 6, nullptr));
  }
  ASSERT_GE(errors.size(), 3u) << log;
  EXPECT_LT(errors.size(), 20u) << log;
  EXPECT_LT(errors.back(), 1e-5) << log;
  int quadratic = 0;
  for (size_t k = 0; k + 1 < errors.size(); ++k) {
    if (errors[k] >= 0.05) continue;
    EXPECT_LT(errors[k + 1], 10 * errors[k] * errors[k]) << "step " << k + 2 << "\n" << log;
    ++quadratic;
  }
  EXPECT_GE(quadratic, 2) << log;
}

// The unit of the unknown does not change the Newton iteration: u = k w
// with w'' = -4 - 4 w^2 is mildly nonlinear, so every step is a full one and
// the run takes about the same steps for any k, though the matrix scaling grows
// with the size of u. (A line search that compares merits or slopes taken
// in different scalings backtracks for large k.)
TEST_F(SolveRun, NewtonStepsDoNotDependOnTheUnitOfTheUnknown) {
  std::vector<int> steps;
  for (const char* k : {"1", "1e4", "1e-4"}) {
    SCOPED_TRACE(k);
    const std::string script = std::string("TITLE 'unit'\nSELECT\n  REGRID = OFF\n") +
                               "COORDINATES CARTESIAN1\nVARIABLES\n  u\nDEFINITIONS\n  k = " + k +
                               "\nEQUATIONS\n  u: dxx(u) = -4*k - 4*u^2/k\nBOUNDARIES\n"
                               "  REGION 1\n    START(0) POINT VALUE(u) = 0\n"
                               "    LINE TO (1) POINT VALUE(u) = 0\nEND\n";
    const std::string log = solve("unit", script);
    const std::string debug = read_file(work_ / "unit_output" / "unit_debug.txt");
    int searches = 0;
    for (size_t at = debug.find("N-R STEP FRACTION="); at != std::string::npos;
         at = debug.find("N-R STEP FRACTION=", at + 1)) {
      ++searches;
      EXPECT_EQ(std::strtod(debug.c_str() + at + 18, nullptr), 1.0)
          << debug.substr(at, debug.find('\n', at) - at);
    }
    EXPECT_GE(searches, 3) << debug;
    steps.push_back(count_of(log, ")Newton Step "));
    // Only the last step may differ, where the error meets the stop level.
    EXPECT_NEAR(steps.back(), steps.front(), 1) << log;
    EXPECT_LT(last_value(log, "Error"), 1e-5) << log;
  }
}

// Two sets iterated until they agree: each cycle is logged; sets that do
// not agree within EQITERATE cycles end with "EQUATION ITERATION LIMIT"
// (the coupling 15*u keeps three cycles from agreeing), a result that is
// not converged: the run says so and exits 1.
TEST_F(SolveRun, EquationIterationHasALimit) {
  const std::string script =
      "TITLE 'it'\nSELECT\n  ORDER = 2\n  EQITERATE = 3\n  ERRLIM = 1e-6\n  REGRID OFF\n"
      "COORDINATES CARTESIAN2\n"
      "VARIABLES\n  u\n  v\nEQUATIONS\n  START_ITERATION\n  u: div(grad(u)) = 4 + v\n  THEN\n"
      "  v: div(grad(v)) = 15*u\n  END_ITERATION\nBOUNDARIES\n  REGION 'square'\n    START(0,0)\n"
      "    VALUE(u) = 0 VALUE(v) = 1\n    LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nEND\n";
  write_file(work_ / "it.pde", script);
  const Result r = run({"-S", "it.pde"});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_TRUE(contains(r.output, "***** Equation iteration did not converge")) << r.output;
  EXPECT_TRUE(contains(r.output, "***** RESULT NOT CONVERGED")) << r.output;
  const std::string log = read_file(work_ / "it_output" / "it_log.txt");
  EXPECT_EQ(count_of(log, "EQUATION ITERATION 3\n"), 1) << log;
  EXPECT_EQ(count_of(log, "EQUATION ITERATION 4"), 0) << log;
  EXPECT_EQ(count_of(log, "EQUATION ITERATION LIMIT"), 1) << log;
  EXPECT_LT(log.find("EQUATION ITERATION LIMIT"), log.find("GRID 1 ")) << log;
}

// MINIMIZE: one stage per objective value, each logged, until the simplex
// search ends; the rod's mean temperature is s/3, so (mean - 1)^2 falls
// towards 0 at s = 3. The objective may read the solution through an
// integral, a point value record (VAL) or a point evaluation (EVAL): the
// middle temperature is s/2.
TEST_F(SolveRun, MinimizeConverges) {
  // MAXIMIZE of the negated objective is the same search.
  const struct {
    const char* goal;
    const char* mean;
  } cases[] = {{"MINIMIZE (mean - 1)^2", "integral(temp)/2"},
               {"MAXIMIZE -(mean - 1)^2", "integral(temp)/2"},
               {"MINIMIZE (mean - 1)^2", "EVAL(temp, 1)*2/3"},
               {"MINIMIZE (mean - 1)^2", "VAL(temp, 1)*2/3"}};
  for (const auto& c : cases) {
    const char* goal = c.goal;
    SCOPED_TRACE(std::string(goal) + " with mean = " + c.mean);
    const std::string script =
        "TITLE 'best'\nCOORDINATES CARTESIAN1\nVARIABLES\n  temp\nDEFINITIONS\n  strength = 1\n"
        "  mean = " + std::string(c.mean) + "\nEQUATIONS\n  temp: dxx(temp) + strength = 0\nBOUNDARIES\n"
        "  REGION 1\n    START(0) POINT VALUE(temp) = 0\n    LINE TO (2) POINT VALUE(temp) = 0\n" +
        std::string(goal) + " VS strength(0.1, 10)\nEND\n";
    const std::string log = solve("best", script);
    const int steps = count_of(log, "End Optimization Step");
    EXPECT_GE(steps, 4) << log;
    EXPECT_LT(steps, 200) << log;
    EXPECT_LT(last_value(log, "Fmin"), 1e-5) << log;
    EXPECT_EQ(count_of(log, "--DONE-- "), 1) << log;
  }
}

// DEBUG(INIT = 3) sets the initial values and ends the run without a
// solve, to its end all the same.
TEST_F(SolveRun, DebugInitThreeEndsWithoutASolve) {
  const std::string log = solve("init", square_script("init", "  ORDER = 2\nDEBUG(INIT = 3)\n",
                                                      "div(grad(u)) = 4", kValueSquare));
  EXPECT_TRUE(contains(log, "DBINIT>2 ENDS RUN")) << log;
  EXPECT_EQ(count_of(log, "Linear Step"), 0) << log;
  EXPECT_EQ(count_of(log, "GRID "), 0) << log;
}

// A staged run solves each stage (on the mesh the last one left, or with
// STAGEGRID on a new parse and mesh), with its END STAGE lines, when
// AUTOSTAGE lets it go on; the console start mark comes once.
TEST_F(SolveRun, StagedSteadyRun) {
  for (const char* extra : {"", "  STAGEGRID\n"}) {
    SCOPED_TRACE(extra);
    std::string out;
    const std::string log = solve(
        "staged",
        square_script("staged", std::string("  ORDER = 2\n  STAGES = 2\n  AUTOSTAGE\n") + extra,
                      "div(grad(u)) = 4*stage",
                      "    VALUE(u) = stage*(x^2 + y^2)\n"
                      "    LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"),
        &out);
    EXPECT_EQ(count_of(log, "END STAGE 1"), 1) << log;
    EXPECT_EQ(count_of(log, "END STAGE 2"), 1) << log;
    EXPECT_EQ(count_of(log, "GRID 1 "), 2) << log;
    EXPECT_LT(last_value(log, "RMS ERR"), 1e-12) << log;
    EXPECT_EQ(count_of(out, "<00>"), 1) << out;
  }
}

}  // namespace
