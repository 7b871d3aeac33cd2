// Kestrix8n -S on layered scripts, each in a fresh HOME and folder: a top
// surface given by a table file, with and without the common surface grid,
// meshed and read back with the plane x + 2y + 3z solved on it; a node
// point that splits the cells around it, inside a layer and on a
// periodic wall; a layer too thin for its cells;
// and a contact resistance between two layers whose jump is read back
// from the export.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "batch/tests/layered_mesh_checks.h"
#include "batch/tests/program_run_support.h"
#include "batch/tests/transfer_mesh_support.h"

namespace {

using program_run::contains;
using program_run::internal_error;
using program_run::read_file;
using program_run::Result;
using program_run::table_rows;
using program_run::write_file;

class LayeredSurfaceRun : public program_run::ProgramRunTest {
 protected:
  LayeredSurfaceRun() : ProgramRunTest("kestrix8n_layered_surface") {}
  // The initial-mesh file read back: positive tetrahedra whose volumes sum
  // to `volume` and to what their boundary sides enclose, every boundary
  // side tagged.
  transfer_mesh::TransferMesh read_back(const std::string& name, double volume) {
    auto read = layered_checks::sound_mesh(output_file(name, name + "_initialmesh.xfr"), volume);
    return read ? std::move(read->mesh) : transfer_mesh::TransferMesh{};
  }
};

// Both tables hold the plane 1 + 0.1x + 0.2y, one row per y line.
const char kLinearTable[] =
    "x 3 0 0.5 1\ny 3 0 0.5 1\ndata\n1 1.05 1.1\n1.1 1.15 1.2\n1.2 1.25 1.3\n";
const char kSplineTable[] =
    "x 4 0 0.3 0.7 1\ny 4 0 0.3 0.7 1\ndata\n1 1.03 1.07 1.1\n1.06 1.09 1.13 1.16\n"
    "1.14 1.17 1.21 1.24\n1.2 1.23 1.27 1.3\n";

double top(double x, double y) { return 1 + 0.1 * x + 0.2 * y; }

// The top surface from a table file: meshed under it (no node above it,
// the far corner at its height), the volume its integral, the plane held
// on the boundary solved to rounding at every export point inside. A
// spline table is not linear: the common grid of REGULAR_MESH tells so
// and samples it still; without that grid there is nothing to tell.
TEST_F(LayeredSurfaceRun, TableFileSurface) {
  write_file(work_ / "top.tbl", kLinearTable);
  write_file(work_ / "top4.tbl", kSplineTable);
  const struct {
    const char* name;
    const char* select;
    const char* table;
    bool told;
  } cases[] = {
      {"table", "NGRID = 4", "TABLE('top.tbl')", false},
      {"table_grid", "NGRID = 4 REGULAR_MESH = ON", "TABLE('top.tbl')", false},
      {"spline", "NGRID = 4", "SPLINE TABLE('top4.tbl')", false},
      {"spline_grid", "NGRID = 4 REGULAR_MESH = ON", "SPLINE TABLE('top4.tbl')", true},
  };
  const std::string exact = "x + 2*y + 3*z";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = run_to_end(
        c.name, std::string("TITLE 'tabulated'\nCOORDINATES CARTESIAN3\nSELECT ") + c.select +
                    "\nVARIABLES u\nDEFINITIONS\n  top = " + c.table +
                    "\nEQUATIONS div(grad(u)) = 0\nEXTRUSION z = 0, top\nBOUNDARIES\n"
                    "  SURFACE 1 VALUE(u) = " + exact + "\n  SURFACE 2 VALUE(u) = " + exact +
                    "\n  REGION 1 START(0,0) VALUE(u) = " + exact +
                    " LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nPLOTS\n"
                    "  TABLE(u) POINTS = (5,5,7) FILE = 'u.tbl' FORMAT \"#x #y #z #1\"\nEND\n");
    EXPECT_EQ(internal_error(r.output), "") << r.output;
    EXPECT_EQ(contains(r.output, "NOT A LINEAR TABLE!"), c.told) << r.output;
    const transfer_mesh::TransferMesh m = read_back(c.name, 1.15);
    double corner = 0;
    for (size_t n = 1; n < m.pos.size(); ++n) {
      const DPoint3& p = m.pos[n];
      EXPECT_LE(p.z, top(p.x, p.y) + 1e-9) << "node " << n;
      if (std::fabs(p.x - 1) + std::fabs(p.y - 1) < 1e-12) corner = std::fmax(corner, p.z);
    }
    EXPECT_NEAR(corner, 1.3, 1e-12);
    int inside = 0;
    for (const auto& p : table_rows(output_file(c.name, "u.tbl"), 4)) {
      if (p[2] > top(p[0], p[1]) - 1e-9) continue;
      ++inside;
      EXPECT_NEAR(p[3], p[0] + 2 * p[1] + 3 * p[2], 1e-9)
          << "at (" << p[0] << ", " << p[1] << ", " << p[2] << ")";
    }
    EXPECT_GT(inside, 100);
  }
}

// A node point inside a coarse layer splits the cells around it; the
// initial-mesh file holds the node and no cell left over from the split
// (the export stopped with an internal error on the dead cell).
TEST_F(LayeredSurfaceRun, NodePointInsideALayer) {
  const Result r = run_to_end(
      "point", "TITLE 'point'\nCOORDINATES CARTESIAN3\nSELECT NGRID = 2\nVARIABLES u\n"
               "EQUATIONS div(grad(u)) = 0\nEXTRUSION z = 0, 1\nBOUNDARIES\n"
               "  SURFACE 1 VALUE(u) = 0\n  SURFACE 2 VALUE(u) = 1\n"
               "  REGION 1 START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
               "  NODE POINT (0.5, 0.5, 0.5)\nEND\n");
  EXPECT_EQ(internal_error(r.output), "") << r.output;
  const transfer_mesh::TransferMesh m = read_back("point", 1);
  int at = 0;
  for (size_t n = 1; n < m.pos.size(); ++n)
    if (std::fabs(m.pos[n].x - 0.5) + std::fabs(m.pos[n].y - 0.5) + std::fabs(m.pos[n].z - 0.5) <
        1e-12)
      ++at;
  EXPECT_EQ(at, 1);
}

// A node point on one wall of a periodic pair splits the cells there but
// not on the image wall: the pair's face meshes differ and the run stops
// with the periodic face message.
TEST_F(LayeredSurfaceRun, NodePointOnAPeriodicWall) {
  write_file(work_ / "wall.pde",
             "TITLE 'wall'\nCOORDINATES CARTESIAN3\nSELECT NGRID = 4\nVARIABLES u\n"
             "EQUATIONS div(grad(u)) = 0\nEXTRUSION z = 0, 1\nBOUNDARIES\n"
             "  SURFACE 1 VALUE(u) = 0\n  SURFACE 2 VALUE(u) = 1\n"
             "  REGION 1 START(0,0) LINE TO (1,0) PERIODIC(x - 1, y) LINE TO (1,1) LINE TO (0,1) "
             "LINE TO CLOSE\n  NODE POINT (0, 0.5, 0.5)\nEND\n");
  const Result r = run({"-S", "wall.pde"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(contains(r.output, "Periodic Face meshes don't match. Try a larger NGRID.")) << r.output;
  EXPECT_FALSE(contains(r.output, "--DONE--"));
}

// A layer thinner than a thousandth of its cells but thicker than the
// merge distance is not pinched, and its surface nodes would be taken
// into those below (the run stopped with an internal error): the run
// stops with the crossing report of the two surfaces instead.
TEST_F(LayeredSurfaceRun, LayerTooThinForItsCells) {
  write_file(work_ / "thin.pde",
             "TITLE 'thin'\nCOORDINATES CARTESIAN3\nSELECT NGRID = 4\nVARIABLES u\n"
             "EQUATIONS div(grad(u)) = 0\nEXTRUSION z = 0, 1e-4, 1\nBOUNDARIES\n"
             "  SURFACE 1 VALUE(u) = 0\n  SURFACE 3 VALUE(u) = 1\n"
             "  REGION 1 START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nEND\n");
  const Result r = run({"-S", "thin.pde"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(internal_error(r.output), "") << r.output;
  EXPECT_TRUE(contains(r.output, "Surfaces 1 and 2 are too close to mesh at (0,0)\n"
                                 "You should MERGE the layer there or mesh it more finely"))
      << r.output;
  EXPECT_FALSE(contains(r.output, "--DONE--"));
}

// Two layers joined by CONTACT(u) = JUMP(u)/Rc on their common surface, k
// = 1 below and 4 above, u = 0 at the bottom and 1 at the top: the flux q
// = 1/(0.5 + Rc + 0.5/4) crosses every layer, u is q z below and
// 1 - q (1 - z)/4 above, and the integral of JUMP(u) over the contact
// surface is q Rc times its area.
TEST_F(LayeredSurfaceRun, ContactJumpBetweenLayers) {
  const double Rc = 0.5, q = 1 / (0.5 + Rc + 0.125);
  run_to_end("contact",
             "TITLE 'contact'\nCOORDINATES CARTESIAN3\nSELECT NGRID = 4 REGRID = OFF\nVARIABLES u\n"
             "DEFINITIONS\n  k = 1\n  Rc = 0.5\n  across = SINTEGRAL(JUMP(u), 'mid')\n"
             "EQUATIONS div(k*grad(u)) = 0\nEXTRUSION\n  SURFACE 'bottom' z = 0\n  LAYER 'low'\n"
             "  SURFACE 'mid' z = 0.5\n  LAYER 'high'\n  SURFACE 'top' z = 1\nBOUNDARIES\n"
             "  SURFACE 'bottom' VALUE(u) = 0\n  SURFACE 'mid' CONTACT(u) = JUMP(u)/Rc\n"
             "  SURFACE 'top' VALUE(u) = 1\n  REGION 1\n    LAYER 'high' k = 4\n"
             "    START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nPLOTS\n"
             "  TABLE(u, across) POINTS = (3,3,4) FILE = 'u.tbl' FORMAT \"#x #y #z #1 #2\"\nEND\n");
  const auto rows = table_rows(output_file("contact", "u.tbl"), 5);
  ASSERT_EQ(rows.size(), 36u) << output_file("contact", "u.tbl");
  for (const auto& p : rows) {
    const double z = p[2];
    EXPECT_NEAR(p[3], z < 0.5 ? q * z : 1 - q * (1 - z) / 4, 1e-9) << "at z = " << z;
    EXPECT_NEAR(p[4], q * Rc, 1e-9);
  }
}

}  // namespace
