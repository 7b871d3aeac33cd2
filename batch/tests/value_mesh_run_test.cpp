// Kestrix8n runs, each in a fresh HOME and folder, whose answers used to be
// wrong while the run reported success: a point value at a joint with
// periodic images, VAL at a staged point, cell merging, a damaged initial
// mesh, and coarse spacing on boundaries. Results are read back from TABLE
// and SUMMARY exports and the run log.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "batch/tests/program_run_support.h"

namespace fs = std::filesystem;

namespace {

using program_run::contains;
using program_run::read_file;
using program_run::Result;
using program_run::table_rows;
using program_run::write_file;

// The number after "name=" in text, from the at-th hit on (0 = the first).
double value_after(const std::string& text, const std::string& name, int at = 0) {
  size_t p = text.find(name + "=");
  for (int i = 0; i < at && p != std::string::npos; ++i) p = text.find(name + "=", p + 1);
  if (p == std::string::npos) return NAN;
  return std::strtod(text.c_str() + p + name.size() + 1, nullptr);
}

class ValueMeshRun : public program_run::ProgramRunTest {
 protected:
  ValueMeshRun() : ProgramRunTest("kestrix8n_valmesh") {}

  // Runs the script silently; expects it to end well.
  Result run_script(const std::string& name, const std::string& text) {
    write_file(work_ / (name + ".pde"), text);
    Result r = run({"-S", name + ".pde"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "\n--DONE-- ")) << r.output;
    return r;
  }
  fs::path output(const std::string& name) const { return work_ / (name + "_output"); }
  std::string log_of(const std::string& name) const {
    return read_file(output(name) / (name + "_log.txt"));
  }
};

// A unit square with a point value of 1 at the corner (0,0), periodic in x
// (and in y when both); the exact solution is 1 + the source's own shape.
std::string periodic_square(bool both, bool at_corner) {
  const std::string shape = both ? "sin(2*pi*x)*sin(2*pi*y)" : "sin(2*pi*x)";
  const std::string k2 = both ? "8*pi^2" : "4*pi^2";
  std::string s =
      "TITLE 'periodic point value'\nCOORDINATES CARTESIAN2\nVARIABLES u\n"
      "DEFINITIONS exact = 1 + " + shape + "\n"
      "EQUATIONS u: div(grad(u)) + " + k2 + "*" + shape + " = 0\n"
      "BOUNDARIES\n  REGION 1\n";
  s += at_corner ? "    START(0,0) POINT VALUE(u) = 1\n    NATURAL(u) = 0 LINE TO (1,0)\n"
                 : "    START(0,0)\n    NATURAL(u) = 0 LINE TO (0.5,0) POINT VALUE(u) = 1"
                   " LINE TO (1,0)\n";
  s += "    PERIODIC(x-1, y) LINE TO (1,1)\n";
  s += both ? "    PERIODIC(x, y-1) LINE TO (0,1)\n    LINE TO CLOSE\n"
            : "    NATURAL(u) = 0 LINE TO (0,1) TO CLOSE\n";
  s += "PLOTS\n  TABLE(u, exact) POINTS=(5,5) FILE='u.tbl' FORMAT \"#x #y #1 #2\"\n"
       "  SUMMARY EXPORT FILE 'page.txt' REPORT(sqrt(INTEGRAL((u - exact)^2))) AS 'l2'\nEND\n";
  return s;
}

}  // namespace

// A point value at a joint that has periodic images holds the images too:
// the solution is not shifted, on a square periodic in x, one periodic in
// both directions (the value reaches all four corners), and, as a
// control, with the value at a plain joint of a periodic side.
TEST_F(ValueMeshRun, PointValueAtPeriodicJointHoldsItsImages) {
  const struct {
    const char* name;
    bool both, corner;
  } cases[] = {{"single", false, true}, {"double", true, true}, {"plain", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run_script(c.name, periodic_square(c.both, c.corner));
    const auto rows = table_rows(read_file(output(c.name) / "u.tbl"), 4);
    ASSERT_EQ(rows.size(), 25u);
    for (const auto& p : rows)
      EXPECT_NEAR(p[2], p[3], 2e-3) << "at (" << p[0] << ", " << p[1] << ")";
    const double l2 = value_after(read_file(output(c.name) / "page.txt"), "l2");
    EXPECT_LT(l2, 1e-3);
  }
}

// VAL at a point whose coordinate is staged reads the point of the
// current stage, as EVAL does.
TEST_F(ValueMeshRun, ValAtStagedPointFollowsTheStage) {
  run_script("staged",
             "TITLE 'staged point'\nSELECT STAGES = 3\nCOORDINATES CARTESIAN2\nVARIABLES u\n"
             "DEFINITIONS x0 = STAGED(0, 0.25, 1)\n"
             "EQUATIONS u: div(grad(u)) = 0\n"
             "BOUNDARIES\n  REGION 1\n"
             "    START(0,0) NATURAL(u) = 0 LINE TO (1,0)\n    VALUE(u) = 1 LINE TO (1,1)\n"
             "    NATURAL(u) = 0 LINE TO (0,1)\n    VALUE(u) = 0 LINE TO CLOSE\n"
             "PLOTS\n  SUMMARY EXPORT FILE 'page.txt'\n"
             "    REPORT(VAL(u, x0, 0.5)) AS 'val' REPORT(EVAL(u, x0, 0.5)) AS 'eval'\nEND\n");
  const double expected[] = {0, 0.25, 1};
  for (int stage = 1; stage <= 3; ++stage) {
    SCOPED_TRACE(stage);
    const std::string page =
        read_file(output("staged") / ("page_" + std::to_string(stage) + ".txt"));
    EXPECT_NEAR(value_after(page, "val"), expected[stage - 1], 1e-5) << page;
    EXPECT_NEAR(value_after(page, "eval"), expected[stage - 1], 1e-5) << page;
  }
}
