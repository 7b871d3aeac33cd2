// Kestrix8n runs end to end, each in a fresh HOME and folder, of what
// boundaries between regions carry: two materials joined by CONTACT(u) =
// JUMP(u)/R, whose exact solutions lie in the element space, reproduced at
// the points of a TABLE export to the digits the export prints; and
// tangential components along a named boundary path, which follow the
// path's direction from either side of it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "batch/tests/program_run_support.h"

namespace {

using program_run::contains;
using program_run::read_file;
using program_run::Result;
using program_run::write_file;

// Two unit squares side by side, region 1 on the left with k = 1, region 2
// on the right with its own k; the shared side is a contact boundary with
// the given law.
std::string contact_script(const std::string& select, const std::string& law, const std::string& k2,
                           const std::string& bottom1, const std::string& top1,
                           const std::string& bottom2, const std::string& right2,
                           const std::string& top2) {
  return "TITLE 'contact'\n"
         "SELECT " + select + "\n"
         "COORDINATES CARTESIAN2\n"
         "VARIABLES u\n"
         "DEFINITIONS k = 1  Rc = 0.5  across = BINTEGRAL(JUMP(u), 'interface')\n"
         "MATERIALS 'second' : k = " + k2 + "\n"
         "EQUATIONS u: div(k*grad(u)) = 0\n"
         "BOUNDARIES\n"
         "  REGION 1\n"
         "    START(0,0) NATURAL(u) = " + bottom1 + " LINE TO (1,0)\n"
         "    LABEL 'interface' CONTACT(u) = " + law + " LINE TO (1,1) ENDLABEL 'interface'\n"
         "    NATURAL(u) = " + top1 + " LINE TO (0,1)\n"
         "    VALUE(u) = 0 LINE TO CLOSE\n"
         "  REGION 2 USE MATERIAL 'second'\n"
         "    START(1,0) NATURAL(u) = " + bottom2 + " LINE TO (2,0)\n"
         "    VALUE(u) = " + right2 + " LINE TO (2,1)\n"
         "    NATURAL(u) = " + top2 + " LINE TO (1,1)\n"
         "    CONTACT(u) = " + law + " LINE TO CLOSE\n"
         "PLOTS\n"
         "  TABLE(u, across) POINTS=(8,5) FILE='u.tbl' FORMAT \"#x #y #1 #2\"\n"
         "  ELEVATION(JUMP(u)) ON 'interface'\n"
         "END\n";
}

class BoundaryRun : public program_run::ProgramRunTest {
 protected:
  BoundaryRun() : ProgramRunTest("kestrix8n_boundary") {}
};

using program_run::table_rows;

}  // namespace

// Piecewise linear: with k = 4 on the right the flux q = 1/(R + 1 + 1/4)
// crosses the contact and the temperature drops by q*R there. Piecewise
// quadratic (order 2, k = 1 on both sides): u = x*y and x*y + R*y, whose
// jump grows along the interface. The grid of the export misses x = 1, so
// every point lies in one region. The integral of JUMP(u) along the
// interface, and an elevation of it, read the far side at each of their
// points.
TEST_F(BoundaryRun, ContactResistanceSolutionsAreReproduced) {
  const double R = 0.5;
  const double q = 1 / (R + 1.25);
  const struct {
    const char* name;
    std::string script;
    std::function<double(double, double)> exact;
    double across;  // the integral of JUMP(u) along the interface, seen from the left
  } cases[] = {
      {"linear", contact_script("ORDER=1 REGRID OFF", "JUMP(u)/Rc", "4", "0", "0", "0", "1", "0"),
       [q](double x, double) { return x < 1 ? q * x : 1 - q / 4 * (2 - x); }, -q * R},
      {"quadratic",
       contact_script("ORDER=2 REGRID OFF", "JUMP(u)/Rc", "1", "-x", "x", "-(x + Rc)", "(2 + Rc)*y",
                      "x + Rc"),
       [R](double x, double y) { return x < 1 ? x * y : x * y + R * y; }, -R / 2},
      // A flux of 2*(drop)^3: Newton finds the flux 1/4 and the drop 1/2.
      {"nonlinear", contact_script("ORDER=1 REGRID OFF", "2*JUMP(u)^3", "1", "0", "0", "0", "1", "0"),
       [](double x, double) { return x < 1 ? x / 4 : 0.5 + x / 4; }, -0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string("contact_") + c.name;
    write_file(work_ / (name + ".pde"), c.script);
    Result r = run({"-S", name + ".pde"});
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(contains(r.output, "\n--DONE-- ")) << r.output;
    const std::string table = read_file(work_ / (name + "_output") / "u.tbl");
    const auto rows = table_rows(table, 4);
    EXPECT_EQ(rows.size(), 40u) << table;
    for (const auto& p : rows) {
      EXPECT_NEAR(p[2], c.exact(p[0], p[1]), 2e-9) << "at (" << p[0] << ", " << p[1] << ")";
      EXPECT_NEAR(p[3], c.across, 2e-9);
    }
  }
}

// The circulation of (-y, x) round a circle is twice the enclosed area
// (Green), with the sign of the path's direction: the integral of its
// tangential component along the path 'ring' is +2A for a path drawn
// anticlockwise and -2A for one drawn clockwise, whether the integral runs
// over the cells of the disc inside or of the plate outside (whose own
// boundary runs the other way round).
TEST_F(BoundaryRun, TangentsFollowThePathRoundACircle) {
  for (int angle : {360, -360}) {
    SCOPED_TRACE(angle);
    const std::string name = angle > 0 ? "ring_ccw" : "ring_cw";
    write_file(work_ / (name + ".pde"),
               "TITLE 'tangents'\n"
               "SELECT ORDER=2 REGRID OFF\n"
               "VARIABLES u(threshold=1)\n"
               "DEFINITIONS\n"
               "  inside = BINTEGRAL(TANGENTIAL(vector(-y, x)), 'ring', 'disc')\n"
               "  outside = BINTEGRAL(TANGENTIAL(vector(-y, x)), 'ring', 'plate')\n"
               "  area = INTEGRAL(1, 'disc')\n"
               "EQUATIONS u: div(grad(u)) = 0\n"
               "BOUNDARIES\n"
               "  REGION 'plate'\n"
               "    START(-2,-2) VALUE(u) = x LINE TO (2,-2) TO (2,2) TO (-2,2) TO CLOSE\n"
               "  REGION 'disc'\n"
               "    START 'ring' (1,0) ARC(CENTER=0,0) ANGLE=" + std::to_string(angle) + "\n"
               "PLOTS\n"
               "  TABLE(inside, outside, area) POINTS=(2,2) FILE='t.tbl' FORMAT \"#1 #2 #3\"\n"
               "END\n");
    Result r = run({"-S", name + ".pde"});
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string table = read_file(work_ / (name + "_output") / "t.tbl");
    const auto rows = table_rows(table, 3);
    ASSERT_FALSE(rows.empty()) << table;
    const double area = rows[0][2];
    EXPECT_NEAR(area, 3.14159, 0.05);
    const double sign = angle > 0 ? 1 : -1;
    EXPECT_NEAR(rows[0][0], sign * 2 * area, 1e-8) << table;
    EXPECT_NEAR(rows[0][1], sign * 2 * area, 1e-8) << table;
  }
}

// -div(grad(u)) = 1 on the unit disk with u = 0 on its arc, exact
// (1 - r^2)/4. With straight cells (CURVEGRID OFF) at order 2 the
// regridded run refines along the arc, and its new boundary nodes lie on
// the circle: the mesh's area and the L2 error both fall well below those
// of the first mesh, whose polygon alone caps the error near 7e-4. With
// curved cells at order 3 the first coarse mesh's quadratic sides cap the error near 9e-6; the
// regridded run's new sides follow the circle, not those first sides.
TEST_F(BoundaryRun, RegriddingFollowsACurvedBoundary) {
  const auto run_disk = [&](const std::string& name, const std::string& select) {
    write_file(work_ / (name + ".pde"),
               "TITLE 'disk'\n"
               "SELECT " + select + "\n"
               "VARIABLES u\n"
               "DEFINITIONS\n"
               "  exact = (1 - x^2 - y^2)/4\n"
               "  err2 = INTEGRAL((u - exact)^2)\n"
               "  area = INTEGRAL(1)\n"
               "EQUATIONS u: div(grad(u)) + 1 = 0\n"
               "BOUNDARIES\n"
               "  REGION 'disc'\n"
               "    START(1,0) VALUE(u) = 0 ARC(CENTER=0,0) ANGLE=360\n"
               "PLOTS\n"
               "  TABLE(err2, area) POINTS=(3,3) FILE='t.tbl' FORMAT \"#1 #2\"\n"
               "END\n");
    Result r = run({"-S", name + ".pde"});
    EXPECT_EQ(r.status, 0) << r.output;
    const std::string table = read_file(work_ / (name + "_output") / "t.tbl");
    // Grid points outside the disk print zeros; the centre is inside.
    std::vector<double> best{0, 0};
    for (const auto& row : table_rows(table, 2))
      if (row[1] > best[1]) best = row;
    EXPECT_GT(best[1], 3) << table;
    return std::make_pair(std::sqrt(best[0]), M_PI - best[1]);
  };
  const auto [first_l2, first_area] = run_disk("fixed", "ORDER=2 REGRID OFF CURVEGRID OFF");
  const auto [l2, area] = run_disk("regridded", "ORDER=2 ERRLIM=1e-5 CURVEGRID OFF");
  EXPECT_GT(first_l2, 1e-4);
  EXPECT_LT(l2, 0.1 * first_l2);
  EXPECT_GT(area, 0);
  EXPECT_LT(area, 0.1 * first_area);

  const auto curved_first = run_disk("curved_fixed", "ORDER=3 CURVEALL NGRID=6 REGRID OFF");
  const auto curved = run_disk("curved_regridded", "ORDER=3 CURVEALL NGRID=6 ERRLIM=2e-6");
  EXPECT_GT(curved_first.first, 5e-6);
  EXPECT_LT(curved.first, 0.1 * curved_first.first);
}
