// Kestrix8n on equations that read a global integral of their own
// variable, each run in a fresh HOME and folder: the nonlocal term is
// evaluated from the current iterate, so the Newton iteration converges to
// the solution of the coupled problem. Checked against exact answers on
// the unit square and the unit disk, under refinement, and a problem whose
// only hold on the constant is the integral term.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "batch/tests/program_run_support.h"

namespace {

using program_run::contains;
using program_run::read_file;
using program_run::Result;
using program_run::table_rows;
using program_run::write_file;

const double kPi = 3.14159265358979323846;

// The torsion function w of the unit square (-div(grad(w)) = 1, w = 0 on
// the boundary): its integral and its centre value, from the sine series.
struct Torsion {
  double integral = 0, centre = 0;
};

Torsion unit_square_torsion() {
  Torsion t;
  for (int m = 1; m < 400; m += 2)
    for (int n = 1; n < 400; n += 2) {
      const double mn = double(m) * n, s = double(m) * m + double(n) * n;
      t.integral += 64.0 / (std::pow(kPi, 6) * mn * mn * s);
      const double sign = ((m / 2 + n / 2) % 2 == 0) ? 1.0 : -1.0;
      t.centre += sign * 16.0 / (std::pow(kPi, 4) * mn * s);
    }
  return t;
}

class GlobalIntegralRun : public program_run::ProgramRunTest {
 protected:
  GlobalIntegralRun() : ProgramRunTest("kestrix8n_globalint") {}

  std::vector<std::vector<double>> solve(const std::string& name, const std::string& text,
                                         int columns, std::string* log = nullptr) {
    return solve_table(name, text, "g.tbl", columns, log);
  }
};

// -div(grad(u)) = 1 + c*integral(u), u = 0 on the unit square:
// u = (1 + c*I)*w and I = W/(1 - c*W).
std::string square(double c, const std::string& select) {
  return "TITLE 'nonlocal'\nSELECT " + select +
         " REGRID OFF ERRLIM=1e-8\nCOORDINATES CARTESIAN2\nVARIABLES u\n"
         "DEFINITIONS\n  c = " +
         std::to_string(c) +
         "\nEQUATIONS\n  u: div(grad(u)) + 1 + c*integral(u) = 0\n"
         "BOUNDARIES\n  REGION 1\n"
         "    START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
         "PLOTS\n  TABLE(integral(u), EVAL(u, 0.5, 0.5)) POINTS=(2,2) FILE='g.tbl' "
         "FORMAT \"#1 #2\"\nEND\n";
}

}  // namespace

// Couplings of either sign, amplifying and damping the source, on the
// default cubic elements. The discrete problem is linear too: with W_h the
// integral of the discrete torsion function (c = 0), I_h = W_h/(1 - c*W_h)
// to the solver's tolerance; against the exact answers the integral and the
// centre value agree to the discretisation error.
TEST_F(GlobalIntegralRun, SquareWithIntegralSourceMatchesTheTorsionSolution) {
  const Torsion w = unit_square_torsion();
  const auto plain = solve("torsion", square(0.0, "NGRID=10"), 2);
  ASSERT_FALSE(plain.empty());
  const double Wh = plain[0][0];
  EXPECT_NEAR(Wh, w.integral, 1e-5 * w.integral);
  for (double c : {2.0, -5.0, 10.0}) {
    SCOPED_TRACE("c = " + std::to_string(c));
    const auto rows = solve("square", square(c, "NGRID=10"), 2);
    ASSERT_FALSE(rows.empty());
    EXPECT_NEAR(rows[0][0], Wh / (1 - c * Wh), 1e-8);
    EXPECT_NEAR(rows[0][1], (1 + c * rows[0][0]) * plain[0][1], 1e-8);
    const double I = w.integral / (1 - c * w.integral);
    EXPECT_NEAR(rows[0][0], I, 2e-5 * I);
    EXPECT_NEAR(rows[0][1], (1 + c * I) * w.centre, 1e-6);
  }
}

// The scripted form of a fixed mean: div(grad(u)) + area/3 -
// integral(u)/area = 0 on the unit disk with u = 0 on the circle gives
// u = s*(1 - r^2)/4 with s = pi/3 - I/pi and I = pi^2/27.
TEST_F(GlobalIntegralRun, DiskWithMeanTermMatchesTheExactSolution) {
  // The table's points lie in the disk's bounding box: (0,0) is the middle
  // one of three by three.
  const std::string script =
      "TITLE 'mean'\nSELECT REGRID OFF ERRLIM=1e-8\nCOORDINATES CARTESIAN2\nVARIABLES u\n"
      "DEFINITIONS\n  area = integral(1)\n"
      "EQUATIONS\n  u: div(grad(u)) + area/3 - integral(u)/area = 0\n"
      "BOUNDARIES\n  REGION 1\n    START(1,0) VALUE(u) = 0 ARC(CENTER=0,0) ANGLE=360\n"
      "PLOTS\n  TABLE(integral(u), u, area) POINTS=(3,3) FILE='g.tbl' "
      "FORMAT \"#x #y #1 #2 #3\"\nEND\n";
  const auto rows = solve("disk", script, 5);
  ASSERT_EQ(rows.size(), 9u);
  const auto& centre = rows[4];
  ASSERT_NEAR(centre[0], 0, 1e-12);
  ASSERT_NEAR(centre[1], 0, 1e-12);
  const double I = kPi * kPi / 27;
  EXPECT_NEAR(centre[4], kPi, 1e-4);
  EXPECT_NEAR(centre[2], I, 1e-4);
  EXPECT_NEAR(centre[3], (kPi / 3 - I / kPi) / 4, 1e-4);
}

// Linear elements on meshes of spacing 1/8, 1/16 and 1/32: the error of
// the integral falls at the element's order (h^2).
TEST_F(GlobalIntegralRun, IntegralConvergesUnderRefinement) {
  const Torsion w = unit_square_torsion();
  const double c = 5.0;
  const double I = w.integral / (1 - c * w.integral);
  std::vector<double> error;
  for (int n : {8, 16, 32}) {
    SCOPED_TRACE("NGRID " + std::to_string(n));
    const auto rows =
        solve("refine" + std::to_string(n), square(c, "ORDER=1 NGRID=" + std::to_string(n)), 2);
    ASSERT_FALSE(rows.empty());
    error.push_back(std::fabs(rows[0][0] - I));
  }
  for (size_t k = 1; k < error.size(); ++k) {
    ASSERT_GT(error[k], 0);
    const double rate = std::log2(error[k - 1] / error[k]);
    EXPECT_NEAR(rate, 2.0, 0.5) << error[k - 1] << " -> " << error[k];
  }
}

// With only natural conditions the constant of u is held by the integral
// term alone, which the element matrices do not carry: the run must say
// that it did not reach its answer rather than report one.
TEST_F(GlobalIntegralRun, MeanTermWithoutValueConditionIsNotReportedAsSolved) {
  const std::string script =
      "TITLE 'floating'\nSELECT REGRID OFF\nCOORDINATES CARTESIAN2\nVARIABLES u\n"
      "DEFINITIONS\n  area = integral(1)\n"
      "EQUATIONS\n  u: div(grad(u)) + area/3 - integral(u)/area = 0\n"
      "BOUNDARIES\n  REGION 1\n    START(1,0) ARC(CENTER=0,0) ANGLE=360\n"
      "PLOTS\n  TABLE(integral(u)) POINTS=(2,2) FILE='g.tbl' FORMAT \"#1\"\nEND\n";
  write_file(work_ / "floating.pde", script);
  const Result r = run({"-S", "floating.pde"});
  EXPECT_NE(r.status, 0) << r.output;
  EXPECT_TRUE(contains(r.output, "RESULT NOT CONVERGED")) << r.output;
  EXPECT_FALSE(contains(r.output, "Matrix Size Mismatch")) << r.output;
  EXPECT_EQ(program_run::internal_error(r.output), "") << r.output;
}
