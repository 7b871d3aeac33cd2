// Kestrix8n -S on layered scripts with a FEATURE line inside a region, each
// in a fresh HOME and folder. The line becomes a wall through every layer
// that the region's tetrahedra meet from both sides: the mesh read back
// must be sound, no tetrahedron may reach through the wall, and a linear
// field held on the outer boundary must come back exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "batch/tests/layered_mesh_checks.h"
#include "batch/tests/program_run_support.h"
#include "batch/tests/transfer_mesh_support.h"

namespace {

using program_run::read_file;
using program_run::table_rows;

const char kExact[] = "x + 2*y + 3*z";

struct Plan {
  double x, y;
};

// Surfaces at the given heights over the unit square, the field held at
// its exact value on the outside; `regions` holds the inner regions and the
// feature lines.
std::string script(const std::vector<const char*>& heights, const std::string& regions,
                   int ngrid = 4) {
  std::string text = "TITLE 'feature'\nCOORDINATES CARTESIAN3\nSELECT NGRID = " +
                     std::to_string(ngrid) +
                     "\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\nEXTRUSION\n";
  for (size_t k = 0; k < heights.size(); ++k) {
    if (k > 0) text += "  LAYER 'l" + std::to_string(k) + "'\n";
    text += "  SURFACE 's" + std::to_string(k + 1) + "' z = " + heights[k] + "\n";
  }
  const std::string held = std::string(" VALUE(u) = ") + kExact;
  text += "BOUNDARIES\n  SURFACE 1" + held + "\n  SURFACE " + std::to_string(heights.size()) +
          held + "\n  REGION 1 START(0,0)" + held +
          " LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n" + regions;
  return text + "PLOTS\n  TABLE(u) POINTS = (5,5,5) FILE = 'u.tbl' FORMAT \"#x #y #z #1\"\nEND\n";
}

// Where a point lies against the wall over segment a-b: its signed offset
// across the segment and its place along it (0 at a, 1 at b).
struct Across {
  double side, along;
};
Across across(const Plan& a, const Plan& b, const DPoint3& p) {
  const double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
  return {((p.x - a.x) * dy - (p.y - a.y) * dx) / len,
          ((p.x - a.x) * dx + (p.y - a.y) * dy) / (len * len)};
}

struct WallCheck {
  int through = 0;       // tetrahedron legs that pass through the wall
  int open_sides = 0;    // boundary sides lying in the wall
  int bottom_nodes = 0;  // nodes of the bottom surface on the line
};

// The wall over the polyline `line`, from the bottom surface z = 0 to the
// top surface z = 1. The front puts a wall's inner nodes on it to within
// its projection tolerance (about 1e-8 here).
WallCheck wall_check(const transfer_mesh::TransferMesh& m, const std::vector<Plan>& line) {
  constexpr double kOn = 1e-6;
  WallCheck w;
  for (size_t s = 0; s + 1 < line.size(); ++s) {
    const Plan &a = line[s], &b = line[s + 1];
    auto inside = [&](const DPoint3& p) {
      const Across c = across(a, b, p);
      return c.along > kOn && c.along < 1 - kOn && p.z > kOn && p.z < 1 - kOn;
    };
    auto on_wall = [&](const DPoint3& p) {
      const Across c = across(a, b, p);
      return std::fabs(c.side) < kOn && c.along > -kOn && c.along < 1 + kOn;
    };
    for (const auto& cell : m.cells) {
      for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) {
          const DPoint3 &p = m.pos[cell.node[i]], &q = m.pos[cell.node[j]];
          const double sp = across(a, b, p).side, sq = across(a, b, q).side;
          if (!(sp > kOn && sq < -kOn) && !(sp < -kOn && sq > kOn)) continue;
          const double t = sp / (sp - sq);
          if (inside(DPoint3{p.x + t * (q.x - p.x), p.y + t * (q.y - p.y), p.z + t * (q.z - p.z)}))
            ++w.through;
        }
      for (int k = 0; k < 4; ++k) {
        if (cell.nabor[k] != 0) continue;
        bool all = true;
        for (int i = 0; i < 4; ++i)
          if (i != k && !on_wall(m.pos[cell.node[i]])) all = false;
        if (all) ++w.open_sides;
      }
    }
  }
  for (size_t n = 1; n < m.pos.size(); ++n) {
    if (std::fabs(m.pos[n].z) > kOn) continue;
    for (size_t s = 0; s + 1 < line.size(); ++s) {
      const Across c = across(line[s], line[s + 1], m.pos[n]);
      if (std::fabs(c.side) < kOn && c.along > -kOn && c.along < 1 + kOn) {
        ++w.bottom_nodes;
        break;
      }
    }
  }
  return w;
}

struct FeatureCase {
  const char* name;
  std::string text;
  std::vector<Plan> line;
  size_t regions;
  double volume = 1;
};

class LayeredFeatureRun : public program_run::ProgramRunTest {
 protected:
  LayeredFeatureRun() : ProgramRunTest("kestrix8n_layered_feature") {}

  // Each case meshes soundly, keeps its wall closed and solves exactly.
  void expect_meshed(const std::vector<FeatureCase>& cases) {
    for (const FeatureCase& c : cases) {
      SCOPED_TRACE(c.name);
      const auto read = layered_checks::sound_mesh(meshed_run(c.name, c.text), c.volume, c.regions);
      // A case without a mesh fails alone; the others still run.
      if (!read) continue;
      const transfer_mesh::TransferMesh& m = read->mesh;

      const WallCheck w = wall_check(m, c.line);
      EXPECT_EQ(w.through, 0);
      EXPECT_EQ(w.open_sides, 0);
      // Both ends, every inner joint and at least one node between.
      EXPECT_GT(w.bottom_nodes, static_cast<int>(c.line.size()));

      const auto rows = table_rows(output_file(c.name, "u.tbl"), 4);
      EXPECT_EQ(rows.size(), 125u);
      for (const auto& p : rows)
        EXPECT_NEAR(p[3], p[0] + 2 * p[1] + 3 * p[2], 1e-9)
            << "at (" << p[0] << ", " << p[1] << ", " << p[2] << ")";
    }
  }
};

// A straight line in a one-layer box, a bent line (its inner joint is
// where two walls meet inside the region), a line in a box whose middle
// surface slopes, and a line inside the chip region of a three-layer box.
// The chip's top layer used to stop in the 3-D front ("CAN'T MATCH PRIOR
// CELLS"): a leg of the wall's face mesh joined the wall's two free ends,
// so the wall's two sides pinched the region's shell there.
// The short wall in a layer half as tall stalls the front once; its
// parent merging then joined the two sides' copies of a wall node ("Bad
// Nodecell Patch").
// The slanted line at NGRID 8 has one node between its ends. The surface
// front reached the line's middle from both sides; the second link took
// the place of one side's copy, and the line's free end, whose two
// neighbours then stood for the same node without being paired, was cut
// off as an empty spike ("NODE 5 HAS NO LINKS!").
TEST_F(LayeredFeatureRun, AFeatureLineInsideARegionMeshesAndSolves) {
  const char kChip[] =
      "  REGION 2 START(0.3,0.3) LINE TO (0.7,0.3) TO (0.7,0.7) TO (0.3,0.7) TO CLOSE\n";
  expect_meshed({
      {"straight", script({"0", "1"}, "  FEATURE START(0.3,0.5) LINE TO (0.7,0.5)\n"),
       {{0.3, 0.5}, {0.7, 0.5}}, 1},
      {"bent", script({"0", "1"}, "  FEATURE START(0.3,0.3) LINE TO (0.5,0.6) TO (0.7,0.4)\n"),
       {{0.3, 0.3}, {0.5, 0.6}, {0.7, 0.4}}, 1},
      {"sloped", script({"0", "0.2 + 0.1*x", "1"}, "  FEATURE START(0.3,0.5) LINE TO (0.7,0.5)\n"),
       {{0.3, 0.5}, {0.7, 0.5}}, 2},
      {"chip", script({"0", "0.3", "0.6", "1"},
                      std::string(kChip) + "  FEATURE START(0.4,0.5) LINE TO (0.6,0.5)\n"),
       {{0.4, 0.5}, {0.6, 0.5}}, 6},
      {"short", script({"0", "0.5"}, "  FEATURE START(0.5,0.4) LINE TO (0.5,0.6)\n"),
       {{0.5, 0.4}, {0.5, 0.6}}, 1, 0.5},
      {"slant8", script({"0", "1"}, "  FEATURE START(0.3,0.3) LINE TO (0.45,0.35)\n", 8),
       {{0.3, 0.3}, {0.45, 0.35}}, 1},
  });
}

// Walls shorter than the spacing round them, across, along and slanted,
// in the middle and off it. The front stalled in the thin gap left round
// such a wall: a taco between the faces beside the wall was refused, since
// a leg to the other side's copy of one of its corners counted as crossing
// the new face, and the stretch between stalled passes crushed the cells
// there onto the wall ("Mesh Generation Failed").
// A wall whose line has one node between its ends: the surface front
// linked into that node from outside, so both free ends hung on the one
// node and only one of them stayed paired; the other was cut off as an
// empty spike ("BAD LINKS"). A slanted wall at NGRID 6: the fan of the
// wall's end on the top surface closed without its wall sides and got a
// node of its own ("Illegal Face Mesh (one-way link)").
TEST_F(LayeredFeatureRun, ShortWallsInATallLayerMeshAndSolve) {
  expect_meshed({
      {"short_tall", script({"0", "1"}, "  FEATURE START(0.5,0.4) LINE TO (0.5,0.6)\n"),
       {{0.5, 0.4}, {0.5, 0.6}}, 1},
      {"short_across", script({"0", "1"}, "  FEATURE START(0.4,0.5) LINE TO (0.6,0.5)\n"),
       {{0.4, 0.5}, {0.6, 0.5}}, 1},
      {"short_slant",
       script({"0", "1"}, "  FEATURE START(0.306699,0.595) LINE TO (0.393301,0.645)\n"),
       {{0.306699, 0.595}, {0.393301, 0.645}}, 1},
      {"off_centre", script({"0", "1"}, "  FEATURE START(0.35,0.47) LINE TO (0.35,0.77)\n"),
       {{0.35, 0.47}, {0.35, 0.77}}, 1},
      {"across_off", script({"0", "1"}, "  FEATURE START(0.25,0.62) LINE TO (0.45,0.62)\n"),
       {{0.25, 0.62}, {0.45, 0.62}}, 1},
      {"short_off", script({"0", "1"}, "  FEATURE START(0.35,0.545) LINE TO (0.35,0.695)\n"),
       {{0.35, 0.545}, {0.35, 0.695}}, 1},
      {"stub6_across", script({"0", "1"}, "  FEATURE START(0.3,0.62) LINE TO (0.4,0.62)\n", 6),
       {{0.3, 0.62}, {0.4, 0.62}}, 1},
      {"slant6_mid",
       script({"0", "1"}, "  FEATURE START(0.435048,0.4625) LINE TO (0.564952,0.5375)\n", 6),
       {{0.435048, 0.4625}, {0.564952, 0.5375}}, 1},
  });
}

// The same in a layer half as tall, at NGRID 4, 6 and 8; the last two
// stopped as the two tall ones above did.
TEST_F(LayeredFeatureRun, ShortWallsInAHalfLayerMeshAndSolve) {
  expect_meshed({
      {"stub6_half", script({"0", "0.5"}, "  FEATURE START(0.35,0.595) LINE TO (0.35,0.645)\n", 6),
       {{0.35, 0.595}, {0.35, 0.645}}, 1, 0.5},
      {"across_half", script({"0", "0.5"}, "  FEATURE START(0.4,0.5) LINE TO (0.6,0.5)\n"),
       {{0.4, 0.5}, {0.6, 0.5}}, 1, 0.5},
      {"slant8_half",
       script({"0", "0.5"}, "  FEATURE START(0.285048,0.5825) LINE TO (0.414952,0.6575)\n", 8),
       {{0.285048, 0.5825}, {0.414952, 0.6575}}, 1, 0.5},
      {"short8_half", script({"0", "0.5"}, "  FEATURE START(0.5,0.45) LINE TO (0.5,0.55)\n", 8),
       {{0.5, 0.45}, {0.5, 0.55}}, 1, 0.5},
      {"stub_off_half", script({"0", "0.5"}, "  FEATURE START(0.35,0.57) LINE TO (0.35,0.67)\n"),
       {{0.35, 0.57}, {0.35, 0.67}}, 1, 0.5},
      {"long_off_half", script({"0", "0.5"}, "  FEATURE START(0.35,0.47) LINE TO (0.35,0.77)\n"),
       {{0.35, 0.47}, {0.35, 0.77}}, 1, 0.5},
      {"across6_half",
       script({"0", "0.5"}, "  FEATURE START(0.25,0.62) LINE TO (0.45,0.62)\n", 6),
       {{0.25, 0.62}, {0.45, 0.62}}, 1, 0.5},
      {"slant4_half",
       script({"0", "0.5"}, "  FEATURE START(0.176795,0.52) LINE TO (0.523205,0.72)\n", 4),
       {{0.176795, 0.52}, {0.523205, 0.72}}, 1, 0.5},
      {"stub8_half", script({"0", "0.5"}, "  FEATURE START(0.325,0.62) LINE TO (0.375,0.62)\n", 8),
       {{0.325, 0.62}, {0.375, 0.62}}, 1, 0.5},
  });
}

}  // namespace
