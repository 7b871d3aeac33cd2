// Kestrix8n end to end on a moving solid imported from an OBJ file with
// RECONNECT: the reconnection cycle runs on the tetrahedral mesh after
// every step; the mesh is exported after steps and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "base/bstring_vector.h"
#include "batch/tests/moved_mesh_checks.h"
#include "batch/tests/program_run_support.h"
#include "batch/tests/transfer_mesh_support.h"
#include "datafiles/obj_import.h"
#include "datafiles/tests/obj_fixtures.h"

namespace {

using program_run::contains;
using program_run::read_file;
using program_run::Result;
using program_run::write_file;
using transfer_mesh::read_transfer_mesh;
using transfer_mesh::TransferMesh;

class MovingSolidRun : public program_run::ProgramRunTest {
 protected:
  MovingSolidRun() : ProgramRunTest("kestrix8n_moving_solid") {}
};

// The two boxes of the OBJ fixture (A = [0,1], B = [1,3] in x, unit height
// and depth) with the mesh velocity 2 z: the top rises, the bottom stays.
// The imported objects take the script's RECONNECT switches, so the cycle
// after every step changes the mesh: a node is purged early, legs are split
// as the boxes stretch, nodes are recentered. Every exported mesh has
// positive tetrahedra linked face to face, outer faces tagged, volumes
// summing to the box's, 3 x its top height, and region A holding a third
// of it. The imported surface of each box is one face bending at the
// box's edges and corners: a node there keeps its place (moved among its
// face neighbours it would cut the corner and the volume would shrink).
TEST_F(MovingSolidRun, StretchedBoxesReconnectAndRecenterToTheEnd) {
  write_file(work_ / "box.obj", obj_fixtures::two_boxes());
  BStringVector objects, groups;
  ASSERT_EQ(ReadOBJ::scan_names(BString((work_ / "box.obj").c_str()), objects, groups), 0);
  ASSERT_EQ(ReadOBJ::write_script(BString((work_ / "box.pde").c_str()), BString("box"), objects,
                                  groups),
            0);
  std::string script = read_file(work_ / "box.pde");
  auto edit = [&script](const std::string& at, size_t drop, const std::string& text) {
    const size_t where = script.find(at);
    ASSERT_NE(where, std::string::npos) << at;
    script.replace(where, drop, text);
  };
  edit("Coordinates", 0,
       "Select\n  moving on\n  order = 2\n  reconnect(swap, split, purge, insert, recenter)\n\n");
  edit("Variables U", 11, "Variables U\n  zm = move(z)");
  edit("u: div(k*grad(u))=0", 19, "u: dt(u) = div(k*grad(u))\n  zm: dt(zm) = 2*z");
  edit("Plots", 0, "Time 0 to 1\n\n");
  edit("  grid(x,y,z)", 0, "  for t = 0.5 by 0.5 to 1\n  transfer(u) file 'moved'\n");
  write_file(work_ / "box.pde", script);
  const Result r = run({"-S", "box.pde"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(contains(r.output, "\n--DONE-- ")) << r.output;
  EXPECT_EQ(program_run::internal_error(r.output), "") << r.output;
  const std::string debug = read_file(work_ / "box_output" / "box_debug.txt");
  EXPECT_TRUE(contains(debug, "Mesh Reconnect Cycle="));
  EXPECT_EQ(program_run::internal_error(debug), "");
  EXPECT_TRUE(contains(debug, "\nExit Recenter_Node "));
  const TransferMesh start = read_transfer_mesh(read_file(work_ / "box_output" / "box_initialmesh.xfr"));
  ASSERT_GT(start.cells.size(), 0u);
  double last_top = 1;
  size_t last_nodes = 0;
  for (int k = 1; k <= 2; ++k) {
    SCOPED_TRACE(k);
    const TransferMesh m = read_transfer_mesh(
        read_file(work_ / "box_output" / ("moved_" + std::to_string(k))));
    ASSERT_GT(m.cells.size(), 0u);
    moved_mesh::Report c = moved_mesh::check(m);
    EXPECT_EQ(c.inverted, 0);
    EXPECT_EQ(c.unmatched, 0);
    EXPECT_EQ(c.untagged, 0);
    EXPECT_GT(c.top, last_top);
    EXPECT_NEAR(c.volume, 3 * c.top, 1e-9 * c.top);
    EXPECT_NEAR(c.enclosed, c.volume, 1e-9 * c.top);
    EXPECT_NEAR(c.region_volume[1], c.top, 1e-9 * c.top);
    // The mesh was reconnected: a purge first, then splits as it stretches.
    EXPECT_NE(m.pos.size(), start.pos.size());
    last_top = c.top;
    last_nodes = m.pos.size();
  }
  EXPECT_GT(last_nodes, 2 * start.pos.size()) << "the stretched boxes' legs were split";
}

}  // namespace
