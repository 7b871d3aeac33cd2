// Closed surfaces filled by the 3-D node front end to end: a tetrahedron
// (closed by one taco in the first pass), cubes at several spacings, a thin
// slab one cell thick, an elongated box and two boxes glued on a face (a
// sheet inside the region, split by bifurcation). Each fill must give
// positive tetrahedra whose volumes sum to the enclosed volume, no face
// without a neighbour and a boundary tag, and a mesh that passes the check.
#include "mesh/generation/tests/closed_surfaces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/tests/log_capture.h"
#include "control/pde_data.h"
#include "mesh/refinement/refinement_parts.h"
#include "script/script_switches.h"

namespace {

using namespace closed_surfaces;

class NodeFront3dFillTest : public testing::Test {
 protected:
  DebugCapture debug_;
};

void expect_filled(CompMesh& m, double volume) {
  const Invariants v = invariants_of(m);
  EXPECT_GT(v.cells, 0);
  EXPECT_EQ(v.nonpositive, 0);
  EXPECT_EQ(v.untagged_faces, 0);
  EXPECT_NEAR(v.volume, volume, 1e-9 * volume);
  EXPECT_EQ(v.check, "");
}

}  // namespace

// A tetrahedral cavity closes in the first linking pass: the growth leaves
// the clearance 0.1 below its start and the hit distance halved once.
TEST_F(NodeFront3dFillTest, TetrahedronClosesInTheFirstPass) {
  CompMesh s(nullptr, 0, 0);
  const DPoint3 p[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  tet_surface(s, p, 1.0);
  Fill f;
  ASSERT_TRUE(f.run(s, 1.0));
  EXPECT_EQ(f.front->nactive, 0);
  EXPECT_DOUBLE_EQ(f.front->frontmesh->clearance, 0.5 - 0.1);
  EXPECT_DOUBLE_EQ(f.front->frontmesh->minhit, 0.5);
  expect_filled(f.m, 1.0 / 6);
  EXPECT_EQ(f.m.ncells, 1);
}

// Boxes of several shapes and spacings, thin slabs one cell thick among
// them; with tunnels allowed (an OBJ import selecting TUNNELOBJ) facing
// sides may also be joined directly.
TEST_F(NodeFront3dFillTest, BoxesAreFilled) {
  struct Case {
    double a, b, c, h;
    bool tunnels;
  };
  PDEData problem(nullptr, nullptr, "tunnels", "", 1, 0);
  problem.obj_imported = 1;
  problem.tunnelobj = 1;
  for (const Case k : {Case{1, 1, 1, 0.5, false}, Case{1, 1, 1, 0.25, false},
                       Case{1, 1, 1, 0.2, false}, Case{1, 1, 0.1, 0.1, false},
                       Case{1, 1, 0.02, 0.1, false}, Case{2, 0.5, 0.5, 0.25, false},
                       Case{3, 0.3, 0.3, 0.1, false}, Case{1, 1, 0.1, 0.1, true},
                       Case{1, 1, 0.2, 0.1, true}, Case{1, 1, 1, 0.2, true}}) {
    SCOPED_TRACE(testing::Message() << k.a << "x" << k.b << "x" << k.c << " h=" << k.h
                                    << (k.tunnels ? " tunnels" : ""));
    CompMesh s(nullptr, 0, 0);
    box_surface(s, k.a, k.b, k.c, k.h);
    Fill f;
    EXPECT_TRUE(f.run(s, k.h, 1, k.tunnels ? &problem : nullptr));
    expect_filled(f.m, k.a * k.b * k.c);
  }
}

// Two unit cubes glued on the face x = 1: both sides of that face are front
// triangles, bifurcation splits the front there into two closed fronts and
// each is filled.
TEST_F(NodeFront3dFillTest, GluedBoxesAreSplitAndFilled) {
  CompMesh s(nullptr, 0, 0);
  {
    SurfaceBuilder sb(s, 0.5);
    for (double x0 : {0.0, 1.0}) {
      const int n = 2;
      sb.rectangle({x0, 0, 0}, {0, 1, 0}, {1, 0, 0}, n, n);
      sb.rectangle({x0, 0, 1}, {1, 0, 0}, {0, 1, 0}, n, n);
      sb.rectangle({x0, 0, 0}, {1, 0, 0}, {0, 0, 1}, n, n);
      sb.rectangle({x0, 1, 0}, {0, 0, 1}, {1, 0, 0}, n, n);
      sb.rectangle({x0, 0, 0}, {0, 0, 1}, {0, 1, 0}, n, n);
      sb.rectangle({x0 + 1, 0, 0}, {0, 1, 0}, {0, 0, 1}, n, n);
    }
  }
  Fill f;
  EXPECT_TRUE(f.run(s, 0.5));
  expect_filled(f.m, 2.0);
}

// A front that looks out of its surface (the tetrahedron activated without
// its flip) cannot close: the failure message is written, the grid failure
// is recorded on the problem (or the front without one) and growfront3
// answers false, so that no caller goes on with the holes.
TEST_F(NodeFront3dFillTest, UnclosableFrontIsAGridFailure) {
  PDEData problem(nullptr, nullptr, "holes", "", 1, 0);
  for (PDEData* owner : {static_cast<PDEData*>(nullptr), &problem}) {
    SCOPED_TRACE(owner ? "with a problem" : "without");
    CompMesh s(nullptr, 0, 0);
    const DPoint3 p[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    tet_surface(s, p, 1.0);
    CompMesh m(owner, 0, 0);
    m.scaled = 1;
    m.set_cell_type(3, 1, 1);
    NodeFront3d f(owner, &m, nullptr, 1, 1.0, 4.0);
    f.activate_face(s, 0, 1, 0);
    f.frontmesh->resolve_nabors2();
    EXPECT_FALSE(f.growfront3("", 3, 2));
    EXPECT_GT(f.nactive, 0);
    EXPECT_EQ(f.grid_failure(), 1);
    if (owner) {
      EXPECT_EQ(problem.grid_failure, 1);
    }
    EXPECT_NE(debug_.text().find("Mesh Construction Has Failed\nin Layer 2 Region 3!\n(this will "
                                 "leave holes in the mesh)"),
              std::string::npos);
  }
}

// relax_hooks3 on a filled cube, with leg removal at hand: the relaxation
// and the scans keep the region a sound mesh of the cube.
TEST_F(NodeFront3dFillTest, RelaxHooksKeepTheFillSound) {
  register_refinement_parts();
  CompMesh s(nullptr, 0, 0);
  box_surface(s, 1, 1, 1, 0.2);
  Fill f;
  ASSERT_TRUE(f.run(s, 0.2));
  const int32_t changes = f.front->relax_hooks3(1);
  EXPECT_GT(changes, 0);
  f.m.resolve_nabors3(1);
  expect_filled(f.m, 1.0);
}

// A script's EXCLUDERANGE far above its usual size does not keep an
// unclosable front's stall loop going: the growth still ends, as a grid
// failure.
TEST_F(NodeFront3dFillTest, HugeExcludeRangeStillEnds) {
  struct Restore {
    double kept = ScriptSwitches::excluderange.load();
    ~Restore() { ScriptSwitches::excluderange.store(kept); }
  } restore;
  ScriptSwitches::excluderange.store(1e6);
  CompMesh s(nullptr, 0, 0);
  const DPoint3 p[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  tet_surface(s, p, 1.0);
  CompMesh m(nullptr, 0, 0);
  m.scaled = 1;
  m.set_cell_type(3, 1, 1);
  NodeFront3d f(nullptr, &m, nullptr, 1, 1.0, 4.0);
  f.activate_face(s, 0, 1, 0);
  f.frontmesh->resolve_nabors2();
  EXPECT_FALSE(f.growfront3("", 1, 1));
  EXPECT_GT(f.frontmesh->clearance, 1e5);
}

// A cube activated without its flip looks outward: its face nodes could
// advance away from it for ever, each pass making more tetrahedra outside.
// The advances stop once they have made more than the front encloses
// (nothing here), and the growth ends as a grid failure.
TEST_F(NodeFront3dFillTest, InsideOutFrontStopsAdvancing) {
  CompMesh s(nullptr, 0, 0);
  box_surface(s, 1, 1, 1, 0.25);
  CompMesh m(nullptr, 0, 0);
  m.scaled = 1;
  m.set_cell_type(3, 1, 1);
  NodeFront3d f(nullptr, &m, nullptr, 1, 0.25, 4.0);
  f.activate_face(s, 0, 1, 0);
  f.frontmesh->resolve_nabors2();
  EXPECT_FALSE(f.growfront3("", 1, 1));
  EXPECT_GT(f.nactive, 0);
  EXPECT_EQ(f.grid_failure(), 1);
  double made = 0;
  for (int32_t c = 1; c <= m.ncells; ++c)
    if (m.cell_live(c))
      made += m.tet_volume(m.nodix(c, 1), m.nodix(c, 2), m.nodix(c, 3), m.nodix(c, 4));
  EXPECT_LT(made, 1.0);
  EXPECT_NE(debug_.text().find("ADVANCES MADE VOLUME"), std::string::npos);
  EXPECT_NE(debug_.text().find("Mesh Construction Has Failed\nin Layer 1 Region 1!"),
            std::string::npos);
}

// The same two cubes with the shared face activated from the second cube's
// side as a sheet to be removed: bifurcation takes both sides of it out,
// compresses the front and the volume mesh's nodes, and the front left is
// the outside of the 2 x 1 x 1 box, filled as one region.
TEST_F(NodeFront3dFillTest, RemovedSheetLeavesOneRegion) {
  const int n = 2;
  CompMesh a(nullptr, 0, 0), b(nullptr, 0, 0), sheet(nullptr, 0, 0);
  {
    SurfaceBuilder sa(a, 0.5);
    sa.rectangle({0, 0, 0}, {0, 1, 0}, {1, 0, 0}, n, n);
    sa.rectangle({0, 0, 1}, {1, 0, 0}, {0, 1, 0}, n, n);
    sa.rectangle({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, n, n);
    sa.rectangle({0, 1, 0}, {0, 0, 1}, {1, 0, 0}, n, n);
    sa.rectangle({0, 0, 0}, {0, 0, 1}, {0, 1, 0}, n, n);
    sa.rectangle({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, n, n);
    SurfaceBuilder sb(b, 0.5);
    sb.rectangle({1, 0, 0}, {0, 1, 0}, {1, 0, 0}, n, n);
    sb.rectangle({1, 0, 1}, {1, 0, 0}, {0, 1, 0}, n, n);
    sb.rectangle({1, 0, 0}, {1, 0, 0}, {0, 0, 1}, n, n);
    sb.rectangle({1, 1, 0}, {0, 0, 1}, {1, 0, 0}, n, n);
    sb.rectangle({2, 0, 0}, {0, 1, 0}, {0, 0, 1}, n, n);
    SurfaceBuilder ss(sheet, 0.5);
    ss.rectangle({1, 0, 0}, {0, 0, 1}, {0, 1, 0}, n, n);  // x = 1 seen from the second cube
  }
  // Nodes on the plane x = 1 are shared by the three surfaces.
  for (CompMesh* s : {&a, &b, &sheet})
    for (int32_t v = 1; v <= s->nnodes; ++v)
      if (s->pos[v].x == 1) s->nodekind[v] = Edge;
  Fill f;
  f.m.gspace = 0.5;
  f.front = std::make_unique<NodeFront3d>(nullptr, &f.m, nullptr, 1, 0.5, 4.0);
  f.front->activate_face(a, 0, 1, 1);
  f.front->activate_face(b, 0, 3, 1);
  f.front->activate_face(sheet, 0, 2, 1);
  f.front->frontmesh->sheettag2 = 2;
  f.front->bifurcate(true);
  FrontMesh& fm = *f.front->frontmesh;
  // The surface of the 4 x 2 x 2 lattice is left: the sheet's middle node
  // went with both its sides, its rim stays.
  EXPECT_EQ(fm.nnodes, 42);
  EXPECT_EQ(f.m.nnodes, 42);
  fm.resolve_nabors2();
  ASSERT_TRUE(f.front->growfront3("", 1, 1));
  f.m.resolve_nabors3(1);
  expect_filled(f.m, 2.0);
}
