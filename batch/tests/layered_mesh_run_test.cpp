// Kestrix8n -S on layered 3-D scripts, each in a fresh HOME and folder:
// the domain is meshed layer by layer, the initial-mesh file is written
// and read back (by this test, and by a second run that imports it), and a
// steady problem with a linear solution is solved on the mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>
#include <utility>
#include <vector>
#include <string>
#include <tuple>

#include "batch/tests/layered_mesh_checks.h"
#include "batch/tests/program_run_support.h"
#include "batch/tests/transfer_mesh_support.h"

namespace {

using layered_checks::invariants_of;
using program_run::contains;
using program_run::internal_error;
using program_run::read_file;
using program_run::Result;
using program_run::table_rows;
using program_run::write_file;
using transfer_mesh::read_transfer_mesh;
using transfer_mesh::TransferMesh;

// u = x + 2y + 3z held on every boundary: the solution is that plane.
const char kExact[] = "x + 2*y + 3*z";

std::string layered(const std::string& select, const std::string& extrusion,
                    const std::string& surfaces, const std::string& plan,
                    const std::string& plots = "") {
  return "TITLE 'layered'\nCOORDINATES CARTESIAN3\nSELECT " + select +
         "\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\nEXTRUSION " + extrusion + "\nBOUNDARIES\n" +
         surfaces + plan + (plots.empty() ? "" : "PLOTS\n" + plots) + "END\n";
}

std::string held(int surfaces) {
  std::string text;
  for (int s = 1; s <= surfaces; s += surfaces - 1)
    text += "  SURFACE " + std::to_string(s) + " VALUE(u) = " + kExact + "\n";
  return text;
}

std::string square_plan(const std::string& extra = "") {
  return std::string("  REGION 1 START(0,0) VALUE(u) = ") + kExact +
         " LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n" + extra;
}

class LayeredMeshRun : public program_run::ProgramRunTest {
 protected:
  LayeredMeshRun() : ProgramRunTest("kestrix8n_layered_mesh") {}
};

std::string sample(const char* name) {
  return read_file(std::string(KX_BATCH_SAMPLES) + "/" + name + ".pde");
}

// The count in front of "<count> <word> {" in a transfer file, -1 when none.
int block_count(const std::string& text, const std::string& word) {
  const size_t at = text.find(" " + word + " {");
  if (at == std::string::npos) return -1;
  size_t start = text.rfind('\n', at);
  start = start == std::string::npos ? 0 : start + 1;
  return std::atoi(text.c_str() + start);
}

// Each fixture through the whole run; its initial-mesh file read back:
// every tetrahedron of positive volume, the volumes summing to the volume
// its boundary sides enclose and to the domain's, every side without a
// neighbour tagged, no two nodes at one place, cells in as many regions
// as the layers hold, the domain's joints, edges and faces, and no cell its
// own periodic neighbour. A second run of a fixture imports the file.
TEST_F(LayeredMeshRun, FixturesMeshAndReadBack) {
  const std::string periodic_plan =
      "  REGION 1 START(0,0) VALUE(u) = 2*y + 3*z LINE TO (1,0)\n"
      "    PERIODIC(x - 1, y) LINE TO (1,1) VALUE(u) = 2*y + 3*z LINE TO (0,1) LINE TO CLOSE\n";
  const struct {
    const char* name;
    std::string script;
    double volume, tolerance;  // relative; volume 0: not known here
    size_t regions;            // 0: not counted
    int joints, edges, faces;
    bool import_again;
  } cases[] = {
      {"cube_coarse", layered("NGRID = 4", "z = 0, 1", held(2), square_plan()), 1, 1e-9, 1, 8, 12, 6,
       true},
      {"cube_fine", layered("NGRID = 12", "z = 0, 1", held(2), square_plan()), 1, 1e-9, 1, 8, 12, 6,
       true},
      {"thin_layer", layered("NGRID = 6", "z = 0, 0.48, 0.52, 1", held(4), square_plan()), 1, 1e-9,
       3, 16, 28, 16, true},
      {"void",
       layered("NGRID = 6", "z = 0, 0.5, 1", held(3),
               square_plan("  REGION 'hole' LAYER 1 VOID START(0.25,0.25) LINE TO (0.75,0.25) TO "
                           "(0.75,0.75) TO (0.25,0.75) TO CLOSE\n")),
       1 - 0.125, 1e-9, 3, -1, -1, -1, true},
      // Straight cells over the facets of the circle: below the circle's
      // volume by what twelve facets leave out.
      {"cylinder",
       layered("NGRID = 8", "z = 0, 1", held(2),
               std::string("  REGION 1 START(1,0) VALUE(u) = ") + kExact +
                   " ARC(CENTER = 0,0) ANGLE = 360\n"),
       M_PI, 0.08, 1, -1, -1, -1, true},
      // A region's spacing given as an expression of position.
      {"graded_region",
       layered("NGRID = 4", "z = 0, 1", held(2),
               square_plan("  REGION 2 MESH_SPACING = 0.05 + 0.1*x START(0.3,0.3) LINE TO (0.7,0.3) "
                           "TO (0.7,0.7) TO (0.3,0.7) TO CLOSE\n")),
       1, 1e-9, 2, -1, -1, -1, false},
      {"periodic_x", layered("NGRID = 6", "z = 0, 1", "", periodic_plan), 1, 1e-9, 1, 8, 12, 6, true},
      // A whole turn, in four quarter layers: the last closes on the first
      // surface's nodes.
      {"ring",
       "TITLE 'ring'\nCOORDINATES YCYLINDER3\nSELECT NGRID = 6\nVARIABLES u\n"
       "EQUATIONS div(grad(u)) + 1 = 0\nROTATION phi = 0, 180, 360\nBOUNDARIES\n"
       "  REGION 1 START(0.5,0) VALUE(u) = 0 LINE TO (1,0) TO (1,0.5) TO (0.5,0.5) TO CLOSE\nEND\n",
       0, 0, 4, 16, 32, 21, false},
      {"layered_board", sample("layered_board"), 0, 0, 0, 36, 60, 36, false},
      // A quarter turn of the flange's section, 0.1 to 0.2 from the axis
      // and 0.05 high, by straight cells.
      {"flange_sector", sample("flange_sector"), M_PI / 4 * (0.04 - 0.01) * 0.05, 0.03, 0, 12, 20, 11,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(work_ / (std::string(c.name) + ".pde"), c.script);
    const Result r = run({"-S", std::string(c.name) + ".pde"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "\n--DONE-- ")) << r.output;
    EXPECT_EQ(internal_error(r.output), "") << r.output;
    EXPECT_TRUE(contains(output_file(c.name, std::string(c.name) + "_log.txt"), "Mesh Generation Complete"));
    const std::string text = output_file(c.name, std::string(c.name) + "_initialmesh.xfr");
    const TransferMesh m = read_transfer_mesh(text);
    ASSERT_FALSE(m.cells.empty());
    if (c.joints >= 0) {
      EXPECT_EQ(block_count(text, "JOINTS"), c.joints);
      EXPECT_EQ(block_count(text, "EDGES"), c.edges);
      EXPECT_EQ(block_count(text, "FACES"), c.faces);
    }
    std::set<std::tuple<long long, long long, long long>> places;
    for (size_t n = 1; n < m.pos.size(); ++n)
      places.insert({std::llround(m.pos[n].x * 1e9), std::llround(m.pos[n].y * 1e9),
                     std::llround(m.pos[n].z * 1e9)});
    EXPECT_EQ(places.size(), m.pos.size() - 1) << "two nodes at one place";
    const layered_checks::Invariants v = invariants_of(m);
    EXPECT_EQ(v.nonpositive, 0);
    EXPECT_EQ(v.untagged, 0);
    EXPECT_EQ(v.own_image, 0);
    EXPECT_NEAR(v.volume, v.enclosed, 1e-9 * v.volume);
    if (c.volume > 0) {
      EXPECT_NEAR(v.volume, c.volume, c.tolerance * c.volume);
    }
    if (c.regions > 0) {
      EXPECT_EQ(v.regions.size(), c.regions);
    }
    if (!c.import_again) continue;
    const Result again = run({"-S", std::string(c.name) + ".pde"});
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_TRUE(contains(output_file(c.name, std::string(c.name) + "_log.txt"), "Mesh Import Complete"));
  }
}

// The plane x + 2y + 3z held on the boundary of a two-layer box is solved
// to rounding at every point of a table export; the VTK export of the
// tetrahedra carries it at every point (to its printed digits), and the
// netCDF export reads back with ncdump.
TEST_F(LayeredMeshRun, LinearSolutionIsReproduced) {
  const std::string script =
      layered("NGRID = 5 REGRID = OFF", "z = 0, 0.4, 1", held(3), square_plan(),
              "  TABLE(u) POINTS = (4,4,4) FILE = 'u.tbl' FORMAT \"#x #y #z #1\"\n"
              "  VTK(u) FILE 'u.vtk'\n  CDF(u) FILE 'u.cdf'\n");
  const Result r = run_to_end("plane", script);
  const auto rows = table_rows(output_file("plane", "u.tbl"), 4);
  ASSERT_EQ(rows.size(), 64u) << output_file("plane", "u.tbl");
  for (const auto& p : rows)
    EXPECT_NEAR(p[3], p[0] + 2 * p[1] + 3 * p[2], 1e-9)
        << "at (" << p[0] << ", " << p[1] << ", " << p[2] << ")";

  std::istringstream vtk(output_file("plane", "u.vtk"));
  std::string word;
  std::vector<DPoint3> points;
  size_t values = 0, tetrahedra = 0, cells = 0;
  while (vtk >> word) {
    if (word == "POINTS") {
      size_t n = 0;
      vtk >> n >> word;
      points.resize(n);
      for (DPoint3& p : points) vtk >> p.x >> p.y >> p.z;
    } else if (word == "CELL_TYPES") {
      vtk >> cells;
      for (size_t i = 0, type = 0; i < cells && vtk >> type; ++i) tetrahedra += type == 10;
    } else if (word == "SCALARS") {
      vtk >> word;
      const bool u = word == "u";
      vtk >> word >> word >> word;  // type, LOOKUP_TABLE default
      if (!u) break;
      for (const DPoint3& p : points) {
        double v = 0;
        vtk >> v;
        EXPECT_NEAR(v, p.x + 2 * p.y + 3 * p.z, 1e-5) << "at (" << p.x << ", " << p.y << ", " << p.z << ")";
        ++values;
      }
    }
  }
  EXPECT_GT(points.size(), 0u);
  EXPECT_EQ(values, points.size());
  EXPECT_GT(cells, 0u);
  EXPECT_EQ(tetrahedra, cells);

  if (std::system("command -v ncdump > /dev/null 2>&1") == 0) {
    const std::string header = (work_ / "plane_output" / "ncdump.txt").string();
    const std::string command =
        "ncdump -h '" + (work_ / "plane_output" / "u.cdf").string() + "' > '" + header + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << read_file(header);
    EXPECT_TRUE(contains(read_file(header), "float u(X, Y, Z)")) << read_file(header);
  }
}

}  // namespace
