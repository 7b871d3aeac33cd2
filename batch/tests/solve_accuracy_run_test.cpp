// Kestrix8n's steady solutions checked against exact ones, each run in a
// fresh HOME and folder and read back from a TABLE export: solutions in
// the element space to round-off, the convergence order of each element
// order under refinement, conductivity jumps between materials, the
// cylindrical geometries, a coupled pair, Newton's convergence, steady and
// eigenvalue solutions improved by regridding, the number request of a
// batch run and a selection of no region.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "batch/tests/program_run_support.h"

namespace {

using program_run::contains;
using program_run::read_file;
using program_run::Result;
using program_run::write_file;

const double kPi = 3.14159265358979323846;

using program_run::table_rows;

// The number after "name=" in the first line of the log holding it.
double first_value(const std::string& log, const std::string& name) {
  const size_t at = log.find(name + "=");
  if (at == std::string::npos) return NAN;
  return std::strtod(log.c_str() + at + name.size() + 1, nullptr);
}

// The errors of the "(1)Newton Step k Error=e" lines, in order.
std::vector<double> newton_errors(const std::string& log) {
  std::vector<double> e;
  const std::string mark = "Newton Step ";
  for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
    const size_t eq = log.find("Error=", at);
    if (eq == std::string::npos) break;
    e.push_back(std::strtod(log.c_str() + eq + 6, nullptr));
  }
  return e;
}

class SolveAccuracy : public program_run::ProgramRunTest {
 protected:
  SolveAccuracy() : ProgramRunTest("kestrix8n_accuracy") {}

  // The rows of the script's TABLE export 'u.tbl'.
  std::vector<std::vector<double>> solve(const std::string& name, const std::string& text,
                                         int columns, std::string* log = nullptr) {
    return solve_table(name, text, "u.tbl", columns, log);
  }
};

// A unit square with the flux given on the right side and the value on the
// others.
std::string square(const std::string& select, const std::string& equation, const std::string& exact,
                   const std::string& right_flux) {
  return "TITLE 'square'\nSELECT " + select +
         "\nCOORDINATES CARTESIAN2\nVARIABLES u\n"
         "DEFINITIONS exact = " +
         exact + "\nEQUATIONS u: " + equation +
         "\nBOUNDARIES\n"
         "  REGION 1\n    START(0,0) VALUE(u) = exact LINE TO (1,0)\n"
         "    NATURAL(u) = " +
         right_flux +
         " LINE TO (1,1)\n"
         "    VALUE(u) = exact LINE TO (0,1) TO CLOSE\n"
         "PLOTS\n  TABLE(u, exact) POINTS=(5,5) FILE='u.tbl' FORMAT \"#x #y #1 #2\"\nEND\n";
}

}  // namespace

// Solutions of each element order's space, with a natural condition on one
// side, are reproduced to round-off; for orders 1 and 2 the error measure
// sees no error. (A cubic's measure weighs its cubic-level coefficients,
// which x^3 + y^3 has, so it is not zero there.)
TEST_F(SolveAccuracy, ElementSpaceSolutionsAreReproduced) {
  const struct {
    const char* name;
    std::string script;
    bool measured_exact;
  } cases[] = {
      {"p1", square("ORDER=1 REGRID OFF", "div(grad(u)) = 0", "2*x - 3*y + 1", "2"), true},
      {"p2", square("ORDER=2 REGRID OFF", "div(grad(u)) = 4", "x^2 + y^2 - x*y", "2*x - y"), true},
      {"p3", square("ORDER=3 REGRID OFF", "div(grad(u)) = 6*x + 6*y", "x^3 + y^3", "3*x^2"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string log;
    const auto rows = solve(c.name, c.script, 4, &log);
    EXPECT_EQ(rows.size(), 25u);
    for (const auto& p : rows)
      EXPECT_NEAR(p[2], p[3], 1e-9) << "at (" << p[0] << ", " << p[1] << ")";
    if (c.measured_exact) {
      EXPECT_LT(first_value(log, "RMS ERR"), 1e-10) << log;
    }
  }
}

// -div(grad(u)) = 2 pi^2 sin(pi x) sin(pi y) on fixed meshes of spacing
// 1/8, 1/16 and 1/32: the L2 error falls as h^(p+1) for ORDER p. The
// spacing is measured by the cell count of each mesh.
TEST_F(SolveAccuracy, ManufacturedSolutionsConvergeAtTheirOrder) {
  for (int order : {1, 2, 3}) {
    SCOPED_TRACE("ORDER " + std::to_string(order));
    std::vector<double> error, cells;
    for (int n : {8, 16, 32}) {
      const std::string name = "conv" + std::to_string(order) + "_" + std::to_string(n);
      const std::string script =
          "TITLE 'conv'\nSELECT ORDER=" + std::to_string(order) + " NGRID=" + std::to_string(n) +
          " REGRID OFF ERRLIM=1e-8\nCOORDINATES CARTESIAN2\nVARIABLES u\n"
          "DEFINITIONS\n  exact = sin(pi*x)*sin(pi*y)\n  l2 = sqrt(integral((u - exact)^2))\n"
          "EQUATIONS u: div(grad(u)) + 2*pi^2*exact = 0\nBOUNDARIES\n  REGION 1\n"
          "    START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
          "PLOTS\n  TABLE(l2) POINTS=(2,2) FILE='u.tbl' FORMAT \"#1\"\nEND\n";
      std::string log;
      const auto rows = solve(name, script, 1, &log);
      ASSERT_FALSE(rows.empty());
      error.push_back(rows[0][0]);
      cells.push_back(first_value(log, "Cells"));
    }
    for (size_t k = 1; k < error.size(); ++k) {
      ASSERT_GT(error[k], 0);
      ASSERT_LT(error[k], error[k - 1]);
      const double h_ratio = std::sqrt(cells[k] / cells[k - 1]);
      const double rate = std::log(error[k - 1] / error[k]) / std::log(h_ratio);
      EXPECT_NEAR(rate, order + 1, 0.45) << error[k - 1] << " -> " << error[k] << " over "
                                         << cells[k - 1] << " -> " << cells[k] << " cells";
    }
  }
}

// Conductivity 1 on the left of x = 1 and 4 on the right, the right half
// laid over the whole: the flux k*dx(u) is the same on both sides and u is
// exact, piecewise linear (the value given at both ends), or piecewise
// bilinear from a named material (x*y on the left, y*(3 + x)/4 on the
// right).
TEST_F(SolveAccuracy, ConductivityJumpBetweenMaterials) {
  const struct {
    const char* name;
    const char* select;
    const char* materials;
    const char* right;  // how the right half gets its conductivity
    const char* exact_text;
    std::function<double(double, double)> exact;
    std::function<double(double, double)> flux;
  } cases[] = {
      {"linear", "ORDER=1 REGRID OFF", "", "k = 4", "if x < 1 then 0.8*x else 0.8 + 0.2*(x - 1)",
       [](double x, double) { return x < 1 ? 0.8 * x : 0.8 + 0.2 * (x - 1); },
       [](double, double) { return 0.8; }},
      {"bilinear", "ORDER=2 REGRID OFF", "MATERIALS 'hard' : k = 4\n", "USE MATERIAL 'hard'",
       "if x < 1 then x*y else y*(3 + x)/4",
       [](double x, double y) { return x < 1 ? x * y : y * (3 + x) / 4; },
       [](double, double y) { return y; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string script = std::string("TITLE 'jump'\nSELECT ") + c.select +
                               "\nCOORDINATES CARTESIAN2\nVARIABLES u\n"
                               "DEFINITIONS\n  k = 1\n  exact = " +
                               c.exact_text + "\n  flux = k*dx(u)\n" + c.materials +
                               "EQUATIONS u: div(k*grad(u)) = 0\nBOUNDARIES\n  REGION 1\n"
                               "    START(0,0) VALUE(u) = exact LINE TO (2,0) TO (2,1) TO (0,1)"
                               " TO CLOSE\n  REGION 2 " +
                               c.right +
                               "\n    START(1,0) LINE TO (2,0) TO (2,1) TO (1,1) TO CLOSE\n"
                               "PLOTS\n  TABLE(u, flux) POINTS=(8,5) FILE='u.tbl'"
                               " FORMAT \"#x #y #1 #2\"\nEND\n";
    const auto rows = solve(c.name, script, 4);
    EXPECT_EQ(rows.size(), 40u);
    for (const auto& p : rows) {
      EXPECT_NEAR(p[2], c.exact(p[0], p[1]), 1e-9) << "at (" << p[0] << ", " << p[1] << ")";
      EXPECT_NEAR(p[3], c.flux(p[0], p[1]), 1e-8) << "at (" << p[0] << ", " << p[1] << ")";
    }
  }
}

// The cylindrical geometries, radius r and axis z, the axis a side of the
// domain: u = r^2 + z^2 solves div(grad(u)) = 6 there (4 + 2, where the
// plane would give 2 + 2) and is reproduced; the volume of the unit
// cylinder is pi and the outward flux through its surface 6 pi. In an
// annulus 1 < r < 2 the radial solution ln(r)/ln(2) is met within the
// error the run reaches.
TEST_F(SolveAccuracy, CylindricalGeometries) {
  const struct {
    const char* name;
    const char* coordinates;
    const char* path;  // the boundary, from (0,0)
    bool radius_is_x;
  } cases[] = {
      {"ycyl", "YCYLINDER('R','Z')",
       "VALUE(u) = exact LINE TO (1,0) NATURAL(u) = 2*r LINE TO (1,1) "
       "VALUE(u) = exact LINE TO (0,1) NATURAL(u) = 0 LINE TO CLOSE",
       true},
      {"xcyl", "XCYLINDER('Z','R')",
       "NATURAL(u) = 0 LINE TO (1,0) VALUE(u) = exact LINE TO (1,1) "
       "NATURAL(u) = 2*r LINE TO (0,1) VALUE(u) = exact LINE TO CLOSE",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string script =
        std::string("TITLE 'cyl'\nSELECT ORDER=2 REGRID OFF\nCOORDINATES ") + c.coordinates +
        "\nVARIABLES u\nDEFINITIONS\n  exact = r^2 + z^2\n  vol = integral(1)\n"
        "  outflux = sintegral(normal(grad(u)))\nEQUATIONS u: div(grad(u)) = 6\n"
        "BOUNDARIES\n  REGION 1\n    START(0,0) " +
        c.path +
        "\nPLOTS\n  TABLE(u, vol, outflux) POINTS=(5,5) FILE='u.tbl' FORMAT \"#x #y #1 #2 #3\"\n"
        "END\n";
    const auto rows = solve(c.name, script, 5);
    ASSERT_EQ(rows.size(), 25u);
    for (const auto& p : rows) {
      const double r = c.radius_is_x ? p[0] : p[1], z = c.radius_is_x ? p[1] : p[0];
      EXPECT_NEAR(p[2], r * r + z * z, 1e-9) << "at (" << p[0] << ", " << p[1] << ")";
    }
    EXPECT_NEAR(rows[0][3], kPi, 1e-9);
    EXPECT_NEAR(rows[0][4], 6 * kPi, 1e-8);
  }

  const std::string annulus =
      "TITLE 'annulus'\nSELECT ORDER=2 ERRLIM=1e-4\nCOORDINATES YCYLINDER('R','Z')\n"
      "VARIABLES u\nDEFINITIONS exact = ln(r)/ln(2)\nEQUATIONS u: div(grad(u)) = 0\n"
      "BOUNDARIES\n  REGION 1\n    START(1,0) NATURAL(u) = 0 LINE TO (2,0)\n"
      "    VALUE(u) = 1 LINE TO (2,1) NATURAL(u) = 0 LINE TO (1,1) VALUE(u) = 0 LINE TO CLOSE\n"
      "PLOTS\n  TABLE(u) POINTS=(5,3) FILE='u.tbl' FORMAT \"#x #y #1\"\nEND\n";
  const auto rows = solve("annulus", annulus, 3);
  EXPECT_EQ(rows.size(), 15u);
  for (const auto& p : rows)
    EXPECT_NEAR(p[2], std::log(p[0]) / std::log(2.0), 2e-4)
        << "at (" << p[0] << ", " << p[1] << ")";
}

// Two equations coupled both ways, solved as one set: u = x^2 + y^2 and
// v = x*y, with natural conditions for both on the top side.
TEST_F(SolveAccuracy, CoupledPairIsSolvedTogether) {
  const std::string script =
      "TITLE 'pair'\nSELECT ORDER=2 REGRID OFF\nCOORDINATES CARTESIAN2\nVARIABLES u v\n"
      "DEFINITIONS\n  eu = x^2 + y^2\n  ev = x*y\nEQUATIONS\n"
      "  u: div(grad(u)) - v = 4 - x*y\n  v: div(grad(v)) + u = x^2 + y^2\n"
      "BOUNDARIES\n  REGION 1\n"
      "    START(0,0) VALUE(u) = eu VALUE(v) = ev LINE TO (1,0) TO (1,1)\n"
      "    NATURAL(u) = 2*y NATURAL(v) = x LINE TO (0,1)\n"
      "    VALUE(u) = eu VALUE(v) = ev LINE TO CLOSE\n"
      "PLOTS\n  TABLE(u, v) POINTS=(5,5) FILE='u.tbl' FORMAT \"#x #y #1 #2\"\nEND\n";
  std::string log;
  const auto rows = solve("pair", script, 4, &log);
  EXPECT_EQ(rows.size(), 25u);
  for (const auto& p : rows) {
    const double x = p[0], y = p[1];
    EXPECT_NEAR(p[2], x * x + y * y, 1e-9) << "at (" << x << ", " << y << ")";
    EXPECT_NEAR(p[3], x * y, 1e-9) << "at (" << x << ", " << y << ")";
  }
  EXPECT_TRUE(contains(log, "(1)Linear Step 1 ")) << log;
  EXPECT_FALSE(contains(log, "(2)Linear Step")) << log;
}

// div((1 + u^2) grad(u)) = 4 + 12 (x^2 + y^2)^2 with u = x^2 + y^2: the
// Newton steps converge faster than linearly once close (each step's error
// at least the 1.5th power of the one before), to the exact solution.
TEST_F(SolveAccuracy, NewtonConvergesQuadratically) {
  std::string log;
  const auto rows = solve("newton",
                          square("ORDER=2 REGRID OFF", "div((1 + u^2)*grad(u)) = 4 + 12*exact^2",
                                 "x^2 + y^2", "2*x*(1 + exact^2)"),
                          4, &log);
  for (const auto& p : rows) EXPECT_NEAR(p[2], p[3], 1e-8) << "at (" << p[0] << ", " << p[1] << ")";
  const std::vector<double> e = newton_errors(log);
  ASSERT_GE(e.size(), 3u) << log;
  int close_steps = 0;
  for (size_t k = 1; k < e.size(); ++k) {
    if (!(e[k - 1] < 0.05) || e[k - 1] < 1e-8) continue;
    ++close_steps;
    EXPECT_GT(std::log(e[k]) / std::log(e[k - 1]), 1.5) << e[k - 1] << " -> " << e[k] << "\n"
                                                        << log;
  }
  EXPECT_GE(close_steps, 2) << log;
}

// A number request of the script (ASK USER) is not asked in the batch
// program: its default stands, and nothing is read from the input.
TEST_F(SolveAccuracy, NumberRequestKeepsItsDefault) {
  write_file(work_ / "ask.pde",
             "TITLE 'ask'\nSELECT ORDER=2 REGRID OFF\nCOORDINATES CARTESIAN2\nVARIABLES u\n"
             "DEFINITIONS s = ASK USER('Source strength', 4)\nEQUATIONS u: div(grad(u)) = s\n"
             "BOUNDARIES\n  REGION 1\n"
             "    START(0,0) VALUE(u) = x^2 + y^2 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
             "PLOTS\n  TABLE(u, s) POINTS=(3,3) FILE='u.tbl' FORMAT \"#x #y #1 #2\"\nEND\n");
  Result r = run({"ask.pde"}, "9\n");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(contains(r.output, "Source strength")) << r.output;
  const auto rows = table_rows(read_file(work_ / "ask_output" / "u.tbl"), 4);
  ASSERT_EQ(rows.size(), 9u);
  for (const auto& p : rows) {
    EXPECT_EQ(p[3], 4);
    EXPECT_NEAR(p[2], p[0] * p[0] + p[1] * p[1], 1e-9);
  }
}

// A region-restricted evaluation whose selector finds no region ends the
// batch run with a script error at the evaluation, written to the run log
// too, silent or not; the run is not reported done.
TEST_F(SolveAccuracy, SelectionOfNoRegionEndsTheRun) {
  const struct {
    const char* call;
    const char* message;
  } cases[] = {
      {"integral(u, 9)", "Line 6 Col 20: No Evaluation Regions Found for Volume Integral"},
      {"globalmax(u, 5)", "Line 6 Col 21: No Evaluation Regions Found for GlobalMax"},
  };
  for (const auto& c : cases) {
    for (bool silent : {true, false}) {
      SCOPED_TRACE(std::string(c.call) + (silent ? " -S" : ""));
      write_file(work_ / "none.pde",
                 std::string("TITLE 'none'\nSELECT ORDER=2 REGRID OFF\nCOORDINATES CARTESIAN2\n"
                             "VARIABLES u\nDEFINITIONS\n  total = ") +
                     c.call +
                     "\nEQUATIONS u: div(grad(u)) = 4\nBOUNDARIES\n  REGION 1\n"
                     "    START(0,0) VALUE(u) = 1 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
                     "PLOTS\n  TABLE(u, total) POINTS=(2,2) FILE='u.tbl' FORMAT \"#1 #2\"\nEND\n");
      Result r = silent ? run({"-S", "none.pde"}) : run({"none.pde"});
      EXPECT_EQ(r.status, 1) << r.output;
      EXPECT_TRUE(contains(r.output, std::string("***** ") + c.message)) << r.output;
      EXPECT_FALSE(contains(r.output, "--DONE--")) << r.output;
      const std::string log = read_file(work_ / "none_output" / "none_log.txt");
      const std::string text = std::string(c.message).substr(std::string(c.message).find("No "));
      EXPECT_TRUE(contains(log, "| " + text + "\n")) << log;
      EXPECT_FALSE(contains(log, "--DONE--")) << log;
      EXPECT_FALSE(std::filesystem::exists(work_ / "none_output" / "u.tbl"));
    }
  }
}

// Regridding from a coarse mesh improves the solution itself, not only the
// error measure: the new coefficients are solved for, value conditions
// included (the boundary values here are not in the element space), so
// the L2 error falls well below that of the first grid.
TEST_F(SolveAccuracy, RegriddingImprovesTheSolution) {
  const std::string script =
      "TITLE 'regrid'\nSELECT ORDER=1 NGRID=4 ERRLIM=1e-3\nCOORDINATES CARTESIAN2\nVARIABLES u\n"
      "DEFINITIONS\n  exact = exp(2*x)*sin(2*y)\n  l2 = sqrt(integral((u - exact)^2))\n"
      "EQUATIONS u: div(grad(u)) = 0\nBOUNDARIES\n  REGION 1\n"
      "    START(0,0) VALUE(u) = exact LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
      "PLOTS\n  TABLE(l2) POINTS=(2,2) FILE='u.tbl' FORMAT \"#1\"\nEND\n";
  std::string log;
  const auto fine = solve("regrid", script, 1, &log);
  ASSERT_FALSE(fine.empty());
  EXPECT_TRUE(contains(log, "GRID 3 ")) << log;

  std::string coarse_script = script;
  coarse_script.replace(coarse_script.find("ERRLIM=1e-3"), 11, "REGRID OFF");
  const auto coarse = solve("coarse", coarse_script, 1);
  ASSERT_FALSE(coarse.empty());
  EXPECT_LT(fine[0][0], coarse[0][0] / 4) << log;
}

// A staged run whose first stage regrids to its error limit hands the
// refined mesh to the second, whose boundary values change: every value
// condition, on the nodes and sides refinement made as well, takes the
// new values, so the second stage reproduces stage*exact of its element
// space to round-off and measures no error on its first grid.
TEST_F(SolveAccuracy, StageAfterRegriddingTakesItsNewBoundaryValues) {
  const struct {
    const char* order;
    const char* errlim;
    const char* exact;
    const char* source;
  } cases[] = {
      {"1", "1e-4", "2*x - 3*y + 1", "0"},
      {"2", "2e-6", "x^2 + y^2", "4*stage"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.order);
    std::filesystem::remove_all(work_ / "staged_output");
    write_file(work_ / "staged.pde",
               std::string("TITLE 'staged'\nSELECT ORDER=") + c.order + " ERRLIM=" + c.errlim +
                   " STAGES=2 AUTOSTAGE\nCOORDINATES CARTESIAN2\nVARIABLES u\n"
                   "DEFINITIONS\n  exact = " +
                   c.exact +
                   "\n  first = sin(3*x)*exp(y)\n"
                   "  target = IF stage < 1.5 THEN first ELSE stage*exact\n"
                   "  source = IF stage < 1.5 THEN -8*first ELSE " +
                   c.source +
                   "\nEQUATIONS u: div(grad(u)) = source\nBOUNDARIES\n  REGION 1\n"
                   "    START(0,0) VALUE(u) = target LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
                   "PLOTS\n  TABLE(u, target) POINTS=(9,9) FILE='u.tbl' FORMAT \"#x #y #1 #2\"\n"
                   "END\n");
    Result r = run({"-S", "staged.pde"});
    ASSERT_EQ(r.status, 0) << r.output;
    const std::filesystem::path out = work_ / "staged_output";
    const std::string log = read_file(out / "staged_log.txt");
    const size_t second = log.find("END STAGE 1");
    ASSERT_NE(second, std::string::npos) << log;
    EXPECT_TRUE(contains(log.substr(0, second), "GRID 2 ")) << log;
    // The linear steps end at their own tolerance (about 1e-9); stale
    // boundary values leave an error measure of order 1e-2.
    EXPECT_LT(first_value(log.substr(second), "RMS ERR"), 1e-8) << log;
    const auto rows = table_rows(read_file(out / "u_2.tbl"), 4);
    EXPECT_EQ(rows.size(), 81u);
    for (const auto& p : rows)
      EXPECT_NEAR(p[2], p[3], 1e-9) << "at (" << p[0] << ", " << p[1] << ")";
  }
}

// The unit square's Dirichlet eigenvalues from a coarse mesh, regridded
// until the error measure is met, by real and by complex subspace
// iteration: 2, 5, 5 and 8 times pi^2 to 1e-4.
TEST_F(SolveAccuracy, RegriddedEigenvalues) {
  for (const char* extra : {"", " FORCE_RGG"}) {
    SCOPED_TRACE(extra);
    write_file(work_ / "modes.pde",
               std::string("TITLE 'modes'\nSELECT MODES=4 ORDER=2 NGRID=4 ERRLIM=1e-3") + extra +
                   "\nCOORDINATES CARTESIAN2\nVARIABLES u\n"
                   "EQUATIONS u: div(grad(u)) + LAMBDA*u = 0\nBOUNDARIES\n  REGION 1\n"
                   "    START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nEND\n");
    Result r = run({"-S", "modes.pde"});
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string log = read_file(work_ / "modes_output" / "modes_log.txt");
    EXPECT_TRUE(contains(log, "GRID 2 ")) << log;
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
      EXPECT_NEAR(values[k] / (expected[k] * kPi * kPi), 1.0, 1e-4) << list << log;
  }
}
