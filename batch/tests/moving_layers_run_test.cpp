// Kestrix8n end to end on layered 3-D domains whose mesh moves and is
// reconnected after every step, each script run once in a fresh HOME: a
// box whose top rises, a box whose inner region turns, and a two-layer box
// that reconnects in its upper layer only. The mesh is exported after
// steps and read back; the program itself checks the mesh after every
// pass that changed it and stops on a fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <set>
#include <string>

#include "batch/tests/moved_mesh_checks.h"
#include "batch/tests/program_run_support.h"
#include "batch/tests/transfer_mesh_support.h"

namespace {

using program_run::contains;
using program_run::read_file;
using program_run::Result;
using transfer_mesh::read_transfer_mesh;
using transfer_mesh::TransferMesh;

// A moving layered script: the field u starts as `exact` and is held to it
// on the boundary; the run halts as soon as u leaves it anywhere, and
// exports the mesh at t = 0.25, 0.5, 0.75 and 1.
std::string moving(const std::string& select, const std::string& movers, const std::string& exact,
                   const std::string& definitions, const std::string& equations,
                   const std::string& extrusion, const std::string& boundaries) {
  return "TITLE 'moving'\nCOORDINATES CARTESIAN3\nSELECT\n  MOVING ON\n  ORDER = 2\n" + select +
         "VARIABLES\n  u\n" + movers + definitions + "INITIAL VALUES\n  u = " + exact +
         "\nEQUATIONS\n  u: dt(u) = div(grad(u))\n" + equations + "EXTRUSION " + extrusion +
         "\nBOUNDARIES\n" + boundaries + "TIME 0 TO 1 HALT abs(u - (" + exact +
         ")) > 1e-6\nPLOTS\n  FOR t = 0.25 BY 0.25 TO 1\n    TRANSFER(u) FILE 'moved'\nEND\n";
}

class MovingLayersRun : public program_run::ProgramRunTest {
 protected:
  MovingLayersRun() : ProgramRunTest("kestrix8n_moving_layers") {}

  // Runs the script to its end with the field exact throughout; the
  // initial mesh and the four exported meshes.
  void run_script(const std::string& name, const std::string& script) {
    program_run::write_file(work_ / (name + ".pde"), script);
    const Result r = run({"-S", name + ".pde"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "\n--DONE-- ")) << r.output;
    EXPECT_EQ(program_run::internal_error(r.output), "") << r.output;
    const std::string log = read_file(work_ / (name + "_output") / (name + "_log.txt"));
    EXPECT_FALSE(contains(log, "Halt on User Condition")) << "the field left its exact value";
    EXPECT_TRUE(contains(read_file(work_ / (name + "_output") / (name + "_debug.txt")),
                         "Mesh Reconnect Cycle="));
    start_ = read_transfer_mesh(
        read_file(work_ / (name + "_output") / (name + "_initialmesh.xfr")));
    for (int k = 1; k <= 4; ++k)
      moved_[k - 1] = read_transfer_mesh(
          read_file(work_ / (name + "_output") / ("moved_" + std::to_string(k))));
  }

  // Every exported mesh sound, its volume the domain's.
  void expect_sound(const std::function<double(int, const moved_mesh::Report&)>& volume) {
    for (int k = 1; k <= 4; ++k) {
      SCOPED_TRACE("export " + std::to_string(k));
      ASSERT_FALSE(moved_[k - 1].cells.empty());
      const moved_mesh::Report c = moved_mesh::check(moved_[k - 1]);
      EXPECT_EQ(c.inverted, 0);
      EXPECT_EQ(c.unmatched, 0);
      EXPECT_EQ(c.untagged, 0);
      const double v = volume(k, c);
      EXPECT_NEAR(c.volume, v, 1e-9 * v);
      EXPECT_NEAR(c.enclosed, v, 1e-9 * v);
    }
  }

  TransferMesh start_;
  std::array<TransferMesh, 4> moved_;
};

const char kPlane[] = "x + 2*y + 3*z";

std::string held(const std::string& exact, int surfaces) {
  std::string text;
  for (int s = 1; s <= surfaces; s += surfaces - 1)
    text += "  SURFACE " + std::to_string(s) + " VALUE(u) = " + exact + "\n";
  return text;
}

// The top of the unit box rises with the mesh velocity z, to e at t = 1;
// the legs that stretch are split, and a linear field moves with the
// nodes exactly.
TEST_F(MovingLayersRun, RisingTopIsReconnected) {
  run_script("lift",
             moving("  NGRID = 3\n  RECONNECT(SWAP, SPLIT, PURGE, INSERT)\n", "  zm = MOVE(z)\n",
                    kPlane, "", "  zm: dt(zm) = z\n", "z = 0, 1",
                    held(kPlane, 2) + "  REGION 1 START(0,0) VALUE(u) = " + kPlane +
                        " LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"));
  expect_sound([](int k, const moved_mesh::Report& c) {
    EXPECT_NEAR(c.top, std::exp(0.25 * k), 1e-2 * c.top);  // the time steps' error
    return c.top;  // unit square times the height
  });
  EXPECT_GT(moved_[3].pos.size(), start_.pos.size() + start_.pos.size() / 2)
      << "the stretched legs were split";
}

// A box whose inner square turns at angular speed w (up to r = 0.6, then
// slowing to a stop at r = 0.9) while the outer walls stand, the ring
// between shearing; u = 1 + 3z does not change under the turn.
std::string turning(const std::string& w, const std::string& reconnect) {
  const std::string exact = "1 + 3*z";
  return moving("  NGRID = 4\n  RECONNECT(" + reconnect + ")\n", "  xm = MOVE(x)\n  ym = MOVE(y)\n",
                exact,
                "DEFINITIONS\n  r = sqrt(x^2 + y^2)\n  f = max(0, min(1, (0.9 - r)/0.3))\n",
                "  xm: dt(xm) = -" + w + "*f*y\n  ym: dt(ym) = " + w + "*f*x\n", "z = 0, 1",
                held(exact, 2) + "  REGION 1 START(-1,-1) VALUE(u) = " + exact +
                    " VELOCITY(xm) = 0 VELOCITY(ym) = 0\n"
                    "    LINE TO (1,-1) TO (1,1) TO (-1,1) TO CLOSE\n"
                    "  REGION 2 START(-0.4,-0.4) LINE TO (0.4,-0.4) TO (0.4,0.4) TO "
                    "(-0.4,0.4) TO CLOSE\n");
}

// The domain keeps its volume and both regions their cells, and the
// sheared ring was reconnected.
void expect_turned(const TransferMesh& start, const std::array<TransferMesh, 4>& moved) {
  bool changed = false;
  for (const TransferMesh& m : moved) {
    const moved_mesh::Report c = moved_mesh::check(m);
    EXPECT_EQ(c.region_volume.size(), 2u);
    for (const auto& [region, v] : c.region_volume) EXPECT_GT(v, 0.5) << region;
    changed = changed || m.pos.size() != start.pos.size() || m.cells.size() != start.cells.size();
  }
  EXPECT_TRUE(changed) << "the sheared ring was reconnected";
}

TEST_F(MovingLayersRun, TurningInnerRegionIsReconnected) {
  run_script("turn", turning("0.5", "SWAP, SPLIT, PURGE, INSERT"));
  expect_sound([](int, const moved_mesh::Report&) { return 4.0; });
  expect_turned(start_, moved_);
}

// Twice as fast, with recentering too: the ring shears through a whole
// radian; the reconnection keeps it untangled (without it cells turn
// over before t = 0.75) and the run reaches its end. The field is held to
// 1e-3 only: its error is that of the moving time steps, which the
// reconnections disturb. Without any reconnection u already leaves 1e-9
// at t = 0.003 and 1e-8 by t = 0.1; with them it reaches about 5e-5 at the
// default ERRLIM, and only about 4e-9 at t = 1 with ERRLIM = 1e-5 (a run
// too slow for a test).
TEST_F(MovingLayersRun, FastTurnIsReconnectedToTheEnd) {
  std::string script = turning("1", "SWAP, SPLIT, PURGE, INSERT, RECENTER");
  const size_t halt = script.find(")) > 1e-6");
  ASSERT_NE(halt, std::string::npos);
  script.replace(halt, 9, ")) > 1e-3");
  run_script("fastturn", script);
  expect_sound([](int, const moved_mesh::Report&) { return 4.0; });
  expect_turned(start_, moved_);
  EXPECT_TRUE(contains(read_file(work_ / "fastturn_output" / "fastturn_debug.txt"),
                       "\nExit Recenter_Node "));
}

// Each cell of the lower layer as its corner positions.
std::set<std::array<long long, 12>> lower_cells(const TransferMesh& m) {
  std::set<std::array<long long, 12>> out;
  for (const TransferMesh::Cell& c : m.cells) {
    double z = 0;
    for (int v : c.node) z += m.pos[static_cast<size_t>(v)].z / 4;
    if (z > 0.5) continue;
    std::array<std::array<long long, 3>, 4> corners;
    for (int k = 0; k < 4; ++k) {
      const DPoint3& p = m.pos[static_cast<size_t>(c.node[k])];
      corners[static_cast<size_t>(k)] = {std::llround(p.x * 1e8), std::llround(p.y * 1e8),
                                         std::llround(p.z * 1e8)};
    }
    std::sort(corners.begin(), corners.end());
    std::array<long long, 12> key{};
    for (size_t k = 0; k < 4; ++k)
      for (size_t j = 0; j < 3; ++j) key[3 * k + j] = corners[k][j];
    out.insert(key);
  }
  return out;
}

// RECONNECT in the upper layer only: the upper layer stretches to three
// times its height and is split; the lower layer stands still and keeps
// every cell it had, also those against the layer surface.
TEST_F(MovingLayersRun, OnlyTheReconnectedLayerChanges) {
  run_script("film",
             moving("  NGRID = 3\n", "  zm = MOVE(z)\n", kPlane, "",
                    "  zm: dt(zm) = 2*max(0, z - 0.5)\n",
                    "SURFACE z = 0 LAYER 'base' SURFACE z = 0.5 LAYER 'film' SURFACE z = 1",
                    held(kPlane, 3) +
                        "  REGION 1 LAYER 'film' RECONNECT(SWAP, SPLIT, PURGE, INSERT)\n"
                        "    START(0,0) VALUE(u) = " +
                        kPlane + " LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"));
  expect_sound([](int, const moved_mesh::Report& c) { return c.top; });
  const auto before = lower_cells(start_);
  ASSERT_FALSE(before.empty());
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE("export " + std::to_string(k));
    EXPECT_TRUE(lower_cells(moved_[k - 1]) == before);
  }
  EXPECT_GT(moved_[3].cells.size(), start_.cells.size() + start_.cells.size() / 2)
      << "the upper layer was split";
}

}  // namespace
