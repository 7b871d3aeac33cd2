// Kestrix8n on moving meshes end to end, each run in a fresh HOME and
// folder. The runs export their meshes and values as legacy VTK files at
// their plot times; the test reads them back and checks the motion the
// script prescribes, the field carried on the mesh and that no cell of the
// exported meshes is turned over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "batch/tests/program_run_support.h"

namespace {

namespace fs = std::filesystem;
using program_run::contains;
using program_run::read_file;
using program_run::Result;
using program_run::write_file;

// The points, triangles and first point scalar of a legacy VTK file.
struct VtkMesh {
  std::vector<double> x, y, value;
  std::vector<int> corners;  // three per triangle, 0-based
  bool read(const std::string& text) {
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
      if (word == "POINTS") {
        int n = 0;
        in >> n >> word;
        x.resize(n);
        y.resize(n);
        double z;
        for (int i = 0; i < n; ++i) in >> x[i] >> y[i] >> z;
      } else if (word == "CELLS") {
        int n = 0, size = 0;
        in >> n >> size;
        for (int i = 0; i < n; ++i) {
          int k = 0;
          in >> k;
          std::vector<int> ids(k);
          for (int& id : ids) in >> id;
          if (k >= 3) corners.insert(corners.end(), ids.begin(), ids.begin() + 3);
        }
      } else if (word == "LOOKUP_TABLE" && value.empty() && !x.empty()) {
        in >> word;
        value.resize(x.size());
        for (double& v : value) in >> v;
      }
    }
    return !x.empty() && !corners.empty() && value.size() == x.size() && in.eof();
  }
  // The number of triangles whose doubled signed area is not positive.
  int turned() const {
    int bad = 0;
    for (size_t c = 0; c + 2 < corners.size(); c += 3) {
      const int a = corners[c], b = corners[c + 1], d = corners[c + 2];
      const double area = (x[b] - x[a]) * (y[d] - y[a]) - (x[d] - x[a]) * (y[b] - y[a]);
      if (!(area > 0)) ++bad;
    }
    return bad;
  }
};

class MovingRun : public program_run::ProgramRunTest {
 protected:
  MovingRun() : ProgramRunTest("kestrix8n_moving") {}

  // Runs name.pde of the working folder to its end; its log.
  std::string solve(const std::string& name) {
    Result r = run({"-S", name + ".pde"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "\n--DONE-- ")) << r.output;
    return read_file(work_ / (name + "_output") / (name + "_log.txt"));
  }
  VtkMesh exported(const std::string& name, int number) {
    VtkMesh m;
    const fs::path file =
        work_ / (name + "_output") / (name + "_" + std::to_string(number) + ".vtk");
    EXPECT_TRUE(m.read(read_file(file))) << file;
    return m;
  }
};

// A mesh moving with the uniform velocity v = 0.1 carries a linear field
// u(x - v t) of the advection dt(u) + v dx(u) = 0 exactly: every node
// keeps its value (the halt fires at a departure of 1e-7), and the
// exported meshes are the unit square moved by v t.
TEST_F(MovingRun, UniformMotionCarriesALinearFieldExactly) {
  write_file(work_ / "slide.pde",
             "TITLE 'slide'\nSELECT\n  MOVING ON\nVARIABLES\n  u\n  xm = MOVE(x)\n"
             "INITIAL VALUES\n  u = x\nEQUATIONS\n  u: dt(u) + 0.1*dx(u) = 0\n"
             "  xm: dt(xm) = 0.1\nBOUNDARIES\n  REGION 1\n    START(0,0)\n"
             "    VALUE(u) = x - 0.1*t\n    LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
             "TIME 0 TO 1 HALT abs(u - (x - 0.1*t)) > 1e-7\n"
             "PLOTS\n  FOR t = 0.5 BY 0.5 TO 1\n    VTKLIN(u)\nEND\n");
  const std::string log = solve("slide");
  EXPECT_FALSE(contains(log, "Halt on User Condition")) << log;
  EXPECT_FALSE(contains(log, "STEP FAILED")) << log;
  for (int k = 1; k <= 2; ++k) {
    SCOPED_TRACE(k);
    const double t = 0.5 * k;
    const VtkMesh m = exported("slide", k);
    EXPECT_NEAR(*std::min_element(m.x.begin(), m.x.end()), 0.1 * t, 1e-5);
    EXPECT_NEAR(*std::max_element(m.x.begin(), m.x.end()), 1 + 0.1 * t, 1e-5);
    EXPECT_NEAR(*std::max_element(m.y.begin(), m.y.end()), 1, 1e-6);
    double worst = 0;
    for (size_t i = 0; i < m.x.size(); ++i)
      worst = std::max(worst, std::fabs(m.value[i] - (m.x[i] - 0.1 * t)));
    EXPECT_LT(worst, 1e-5);  // the export's single precision
    EXPECT_EQ(m.turned(), 0);
  }
}

// The piston script with the mover's equation given.
std::string piston_script(const std::string& mover_equation) {
  return "TITLE 'piston'\nSELECT\n  MOVING ON\n  ORDER = 2\nVARIABLES\n  temp(threshold=1)\n"
         "  xm = MOVE(x)\nINITIAL VALUES\n  temp = 1\nEQUATIONS\n"
         "  temp: dt(temp) = div(grad(temp))\n"
         "  xm: " +
         mover_equation +
         "\nBOUNDARIES\n  REGION 'tube'\n    START(0,0)\n"
         "    NATURAL(temp) = 0\n    LINE TO (1,0)\n    VALUE(temp) = 1 VELOCITY(xm) = 0.1\n"
         "    LINE TO (1,0.2)\n    NATURAL(temp) = 0 NATURAL(xm) = 0\n    LINE TO (0,0.2)\n"
         "    VALUE(temp) = 1 VELOCITY(xm) = 0\n    LINE TO CLOSE\n"
         "TIME 0 TO 1\nPLOTS\n  FOR t = 0.5 BY 0.5 TO 1\n    VTKLIN(temp)\nEND\n";
}

// A piston: the mover's equation div(grad(xm)) = 0 is read as one for the
// mesh velocity, held at 0 on the left end and at 0.1 on the right end by
// VELOCITY conditions, with natural conditions between. The velocity is
// then linear in x, the right end reaches 1 + 0.1 t exactly and the
// stretched mesh keeps every cell. The mover's equation written with its
// time term, dt(div(grad(xm))) = 0, is that velocity equation itself and
// must not get a second time derivative (that analysis used to corrupt
// the heap and never end).
TEST_F(MovingRun, PistonStretchesTheMeshByItsVelocity) {
  for (const char* mover : {"div(grad(xm)) = 0", "dt(div(grad(xm))) = 0"}) {
    SCOPED_TRACE(mover);
    write_file(work_ / "piston.pde", piston_script(mover));
    fs::remove_all(work_ / "piston_output");
    solve("piston");
    for (int k = 1; k <= 2; ++k) {
      SCOPED_TRACE(k);
      const double t = 0.5 * k;
      const VtkMesh m = exported("piston", k);
      EXPECT_NEAR(*std::min_element(m.x.begin(), m.x.end()), 0, 1e-6);
      EXPECT_NEAR(*std::max_element(m.x.begin(), m.x.end()), 1 + 0.1 * t, 1e-5);
      EXPECT_NEAR(*std::max_element(m.y.begin(), m.y.end()), 0.2, 1e-6);
      for (double v : m.value) EXPECT_NEAR(v, 1, 1e-5);
      EXPECT_EQ(m.turned(), 0);
    }
  }
}

// A mover's equation with two time derivatives stops at once with a
// script error at its place, never an internal fault or a hung run.
TEST_F(MovingRun, MoverWithSecondTimeDerivativeIsAScriptError) {
  for (const char* mover : {"dt(div(grad(dt(xm)))) = 0", "div(grad(dt(dt(xm)))) = 0"}) {
    SCOPED_TRACE(mover);
    write_file(work_ / "piston.pde", piston_script(mover));
    const Result r = run({"-S", "piston.pde"});
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "Line 12 Col ")) << r.output;
    EXPECT_TRUE(contains(r.output, "Illegal Second Time Derivative")) << r.output;
    EXPECT_FALSE(contains(r.output, "internal processing error")) << r.output;
  }
}

// FREEZE holds the nodes of its wall where they are: the piston's left end
// frozen instead of held by a zero velocity stays at x = 0 while the right
// end moves at 0.1, so the mesh velocity is again linear in x.
TEST_F(MovingRun, FrozenWallKeepsItsNodesWhileTheOtherEndMoves) {
  write_file(work_ / "frozen.pde",
             "TITLE 'frozen'\nSELECT\n  MOVING ON\n  ORDER = 2\nVARIABLES\n  temp(threshold=1)\n"
             "  xm = MOVE(x)\nINITIAL VALUES\n  temp = 1\nEQUATIONS\n"
             "  temp: dt(temp) = div(grad(temp))\n"
             "  xm: div(grad(xm)) = 0\nBOUNDARIES\n  REGION 'tube'\n    START(0,0)\n"
             "    NATURAL(temp) = 0\n    LINE TO (1,0)\n    VALUE(temp) = 1 VELOCITY(xm) = 0.1\n"
             "    LINE TO (1,0.2)\n    NATURAL(temp) = 0 NATURAL(xm) = 0\n    LINE TO (0,0.2)\n"
             "    VALUE(temp) = 1 FREEZE(xm)\n    LINE TO CLOSE\n"
             "TIME 0 TO 1\nPLOTS\n  FOR t = 0.5 BY 0.5 TO 1\n    VTKLIN(temp)\nEND\n");
  solve("frozen");
  for (int k = 1; k <= 2; ++k) {
    SCOPED_TRACE(k);
    const double t = 0.5 * k;
    const VtkMesh m = exported("frozen", k);
    // The frozen wall's nodes are still on x = 0, from bottom to top.
    double low = 1, high = 0;
    for (size_t i = 0; i < m.x.size(); ++i) {
      EXPECT_GE(m.x[i], -1e-6);
      if (std::fabs(m.x[i]) > 1e-6) continue;
      low = std::min(low, m.y[i]);
      high = std::max(high, m.y[i]);
    }
    EXPECT_NEAR(low, 0, 1e-6);
    EXPECT_NEAR(high, 0.2, 1e-6);
    EXPECT_NEAR(*std::max_element(m.x.begin(), m.x.end()), 1 + 0.1 * t, 1e-5);
    for (double v : m.value) EXPECT_NEAR(v, 1, 1e-5);
    EXPECT_EQ(m.turned(), 0);
  }
}

// The shipped stretching sample: the nodes follow x0 exp(0.2 t) within the
// temporal error limit, the marker stays u = x exp(-0.2 t), and no cell
// turns over.
TEST_F(MovingRun, StretchingSampleFollowsItsMotion) {
  const fs::path sample = fs::path(KX_SAMPLE_FOLDER) / "stretching_mesh.pde";
  fs::copy_file(sample, work_ / "stretching_mesh.pde");
  const std::string log = solve("stretching_mesh");
  for (int k = 1; k <= 2; ++k) {
    SCOPED_TRACE(k);
    const double grow = std::exp(0.2 * k);
    const VtkMesh m = exported("stretching_mesh", k);
    EXPECT_NEAR(*std::min_element(m.x.begin(), m.x.end()), 0, 1e-6);
    EXPECT_NEAR(*std::max_element(m.x.begin(), m.x.end()), grow, 2e-3 * grow);
    double worst = 0;
    for (size_t i = 0; i < m.x.size(); ++i)
      worst = std::max(worst, std::fabs(m.value[i] - m.x[i] / grow));
    EXPECT_LT(worst, 2e-3);
    EXPECT_EQ(m.turned(), 0);
  }
}

}  // namespace
