// The 3-D node front on small hand-built surfaces: activation (orientation,
// shared nodes, region filter, sheet tags), bifurcation (fans, coincident
// pairs, removal and renumbering), merge_check and relax_hooks3.
#include "mesh/generation/tests/front_domains.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/rt_exception.h"
#include "base/tests/log_capture.h"
#include "mesh/generation/front_mesh.h"
#include "mesh/generation/node_front3d.h"
#include "mesh/model/tests/test_meshes.h"

namespace {

struct P3 {
  double x, y, z;
};

// A triangulated surface: nodes of kind Face with spacing h, except the
// first `shared` ones, which lie on edge 1 (so that other surfaces find
// them again); cells of the given regions.
struct Surface {
  RecordingCompMesh s;
  explicit Surface(const std::vector<P3>& pts, double h = 1.0, int shared = 0) {
    s.scaled = 1;
    s.set_cell_type(2, 1, 1);
    for (const auto& p : pts) {
      const int32_t n = s.new_node(DPoint3{p.x, p.y, p.z}, 1);
      s.nodekind[n] = n <= shared ? Edge : Face;
      s.nodescale[n] = h;
    }
  }
  void tri(int32_t a, int32_t b, int32_t c, int32_t region = 1) { s.make_triangle(a, b, c, region); }
};

// The four outward faces of the tetrahedron (a, b, c, d) of positive volume.
void tet_faces(Surface& S, int32_t a, int32_t b, int32_t c, int32_t d, int32_t region = 1) {
  S.tri(a, c, b, region);
  S.tri(a, b, d, region);
  S.tri(b, c, d, region);
  S.tri(c, a, d, region);
}

// A node front over an empty computational mesh of tetrahedra.
struct Front {
  RecordingCompMesh m;
  std::unique_ptr<NodeFront3d> f;
  Front() {
    m.scaled = 1;
    m.set_cell_type(3, 1, 1);
    f = std::make_unique<NodeFront3d>(nullptr, &m, nullptr, 1, 1.0, 4.0);
  }
  FrontMesh& fm() { return *f->frontmesh; }
  int32_t live_nodes() {
    int32_t c = 0;
    for (int32_t n = 1; n <= fm().nnodes; ++n) c += fm().node_live(n) ? 1 : 0;
    return c;
  }
  int32_t live_cells() {
    int32_t c = 0;
    for (int32_t n = 1; n <= fm().ncells; ++n) c += fm().cell_live(n) ? 1 : 0;
    return c;
  }
  // The front node at a position (the first, 0 for none).
  std::vector<int32_t> nodes_at(const P3& p) {
    std::vector<int32_t> out;
    for (int32_t n = 1; n <= fm().nnodes; ++n)
      if (fm().node_live(n) && fm().pos[n].x == p.x && fm().pos[n].y == p.y && fm().pos[n].z == p.z)
        out.push_back(n);
    return out;
  }
};

// Signed volume of the tetrahedron from the front triangle (a, b, c) to q:
// positive when q lies on the side of its right-hand normal.
double side_of(FrontMesh& f, int32_t cell, const DPoint3& q) {
  return signed_tet_volume(f.pos[f.nodix(cell, 1)], f.pos[f.nodix(cell, 2)],
                           f.pos[f.nodix(cell, 3)], q);
}

class NodeFront3dTest : public testing::Test {
 private:
  DebugCapture debug_;
};

const std::vector<P3> kTet = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

}  // namespace

// Flip set turns an outward surface into a front whose right-hand normals
// point into the solid; flip 0 keeps the surface's orientation. Every front
// node stands for a new face node of the computational mesh with the
// surface's spacing, and is a border node.
TEST_F(NodeFront3dTest, ActivationOrientationAndParents) {
  const DPoint3 inside{0.2, 0.2, 0.2};
  for (int flip : {0, 1}) {
    SCOPED_TRACE(flip);
    Surface S(kTet, 0.5);
    tet_faces(S, 1, 2, 3, 4);
    Front t;
    t.f->activate_face(S.s, 0, 7, flip);
    FrontMesh& f = t.fm();
    ASSERT_EQ(f.ncells, 4);
    ASSERT_EQ(f.nnodes, 4);
    for (int32_t c = 1; c <= 4; ++c) {
      EXPECT_EQ(f.cellreg[c], 7);
      EXPECT_EQ(f.facebdid[c], 7);
      const double side = side_of(f, c, inside);
      EXPECT_TRUE(flip ? side > 0 : side < 0) << side;
    }
    EXPECT_EQ(t.m.nnodes, 4);
    for (int32_t n = 1; n <= 4; ++n) {
      const int32_t p = f.parent[n];
      ASSERT_GE(p, 1);
      EXPECT_EQ(t.m.nodekind[p], Face);
      EXPECT_EQ(t.m.nbdid[p], 7);
      EXPECT_DOUBLE_EQ(t.m.nodescale[p], 0.5);
      EXPECT_DOUBLE_EQ(f.nodescale[n], 0.5);
      EXPECT_TRUE(t.f->bordernodes.test(p));
    }
  }
}

// A node shared by two faces is one front node and one parent: the second
// activation finds both within the tolerance box by kind and id.
TEST_F(NodeFront3dTest, SharedNodesFoundAgain) {
  // Two triangles sharing the edge (1,0,0)-(0,1,0), activated as faces 1
  // and 2; the shared nodes lie on edge 1, A's first node on joint 9.
  Surface A({{1, 0, 0}, {0, 1, 0}, {0, 0, 0}}, 1.0, 2);
  Surface B({{1, 0, 0}, {0, 1, 0}, {1, 1, 0.01}}, 1.0, 2);
  A.s.nodekind[3] = Joint;
  A.s.nbdid[3] = 9;
  A.tri(1, 2, 3);
  B.tri(2, 1, 3);
  Front t;
  t.f->activate_face(A.s, 0, 1, 1);
  t.f->activate_face(B.s, 0, 2, 1);
  EXPECT_EQ(t.fm().nnodes, 4);
  EXPECT_EQ(t.m.nnodes, 4);
  for (int32_t n = 1; n <= 4; ++n) {
    const int32_t p = t.fm().parent[n];
    EXPECT_EQ(t.m.nodekind[p], t.fm().nodekind[n]);
    EXPECT_EQ(t.m.nbdid[p], t.fm().nbdid[n]);
  }
  const std::vector<int32_t> joint = t.nodes_at({0, 0, 0});
  ASSERT_EQ(joint.size(), 1u);
  EXPECT_EQ(t.fm().nodekind[joint[0]], Joint);
  EXPECT_EQ(t.fm().nbdid[joint[0]], 9);
  EXPECT_EQ(t.fm().nodecells[t.nodes_at({1, 0, 0})[0]].size(), 2);
}

// With a region filter only that region's cells of an extrusion surface
// become front cells, their nodes stand for the assigned nodes, and the
// sheet tags keep the first tag in sheettag2 and the latest in sheettag1.
TEST_F(NodeFront3dTest, RegionFilterAndSheetTags) {
  Surface S({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
  S.tri(1, 2, 3, 1);
  S.tri(2, 4, 3, 2);
  Front t;
  LVector assign{"assign"};
  for (int k = 0; k < 4; ++k) {
    const int32_t n = t.m.new_node(S.s.pos[k + 1], 0);
    t.m.nodekind[n] = k == 0 ? Joint : Face;
    t.m.nbdid[n] = k == 0 ? 3 : 0;
    assign.push(n);
  }
  t.f->activate_face(S.s, 2, 11, 1, &assign);
  EXPECT_EQ(t.fm().sheettag2, 11);
  EXPECT_EQ(t.fm().sheettag1, 0);
  ASSERT_EQ(t.fm().ncells, 1);
  std::vector<int32_t> parents;
  for (int k = 1; k <= 3; ++k) parents.push_back(t.fm().parent[t.fm().nodix(1, k)]);
  std::sort(parents.begin(), parents.end());
  EXPECT_EQ(parents, (std::vector<int32_t>{2, 3, 4}));
  EXPECT_EQ(t.fm().nodekind[t.fm().nodix(1, 1)], Face);
  t.f->activate_face(S.s, 1, 12, 1, &assign);
  t.f->activate_face(S.s, 1, 13, 1, &assign);
  EXPECT_EQ(t.fm().sheettag2, 11);
  EXPECT_EQ(t.fm().sheettag1, 13);
  // Node 1 of the surface is the joint node of joint 3 on the front too.
  bool joint = false;
  for (int32_t n = 1; n <= t.fm().nnodes; ++n)
    joint |= t.fm().nodekind[n] == Joint && t.fm().nbdid[n] == 3 && t.fm().parent[n] == 1;
  EXPECT_TRUE(joint);
  EXPECT_THROW(t.f->activate_face(S.s, 1, 14, 1, nullptr), RTException);
}

namespace {

// Every front node sits on its parent, and no two front nodes share one.
void expect_distinct_parents(FrontMesh& f, const CompMesh& m) {
  std::vector<int32_t> parents;
  for (int32_t n = 1; n <= f.nnodes; ++n) {
    const int32_t p = f.parent[n];
    ASSERT_GE(p, 1);
    EXPECT_EQ(f.pos[n].x, m.pos[p].x);
    EXPECT_EQ(f.pos[n].y, m.pos[p].y);
    EXPECT_EQ(f.pos[n].z, m.pos[p].z);
    parents.push_back(p);
  }
  std::sort(parents.begin(), parents.end());
  EXPECT_TRUE(std::adjacent_find(parents.begin(), parents.end()) == parents.end())
      << "two front nodes stand for one mesh node";
}

}  // namespace

// Region edges at x = 0.7 and 0.71 put two nodes of one domain edge 0.01
// apart; the surface's triangle at (0.71, 0, 0) has legs of 0.29 and 1, so
// its tolerance box (a tenth of the shorter leg) holds the node at 0.7 too.
// With the nodes' mesh nodes known, each front node is found by its
// parent: the surface meets the face at its own node.
TEST_F(NodeFront3dTest, CloseNodesOfOneEdgeKeepTheirOwnParents) {
  Front t;
  const P3 at[5] = {{0.7, 0, 0}, {0.71, 0, 0}, {1, 0, 0}, {0.7, 0, 1}, {0.71, 1, 0}};
  LVector mesh_node{"mesh"};
  for (const P3& p : at) {
    const int32_t n = t.m.new_node(DPoint3{p.x, p.y, p.z}, 0);
    t.m.nodekind[n] = p.z == 0 && p.y == 0 ? Edge : Face;
    t.m.nbdid[n] = p.z == 0 && p.y == 0 ? 5 : 0;
    mesh_node.push(n);
  }
  // The wall y = 0 over [0.7, 0.71]: its rim nodes are mesh nodes 1, 2, 4.
  Surface wall({at[0], at[1], at[3]}, 0.01, 2);
  for (int32_t i = 1; i <= 2; ++i) wall.s.nbdid[i] = 5;
  wall.tri(1, 2, 3);
  wall.s.nodeassign.push(1);
  wall.s.nodeassign.push(2);
  wall.s.nodeassign.push(4);
  t.f->activate_face(wall.s, 0, 9, 1, &wall.s.nodeassign);
  // The floor's triangle beyond the gap.
  Surface floor({at[1], at[2], at[4]});
  floor.tri(1, 2, 3);
  LVector assign{"assign"};
  for (int32_t n : {2, 3, 5}) assign.push(n);
  t.f->activate_face(floor.s, 1, 1, 1, &assign);

  EXPECT_EQ(t.fm().nnodes, 5);
  EXPECT_EQ(t.m.nnodes, 5);
  expect_distinct_parents(t.fm(), t.m);
  const std::vector<int32_t> shared = t.nodes_at(at[1]);
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(t.fm().nodecells[shared[0]].size(), 2);
}

// A face's own nodes are made once and written back into its assignment:
// the next region that has the face on its shell gets the same mesh nodes,
// although node 4 lies inside node 3's box there.
TEST_F(NodeFront3dTest, FaceSeenFromItsOtherSideGetsItsOwnNodes) {
  Surface face({{0, 0, 0}, {1, 0, 0}, {0.5, 0.5, 0}, {0.51, 0.5, 0}, {1, 1, 0}, {2, 0.5, 0}});
  face.tri(1, 2, 3);
  face.tri(4, 5, 6);
  Front t;
  t.f->activate_face(face.s, 0, 4, 1, &face.s.nodeassign);
  ASSERT_EQ(face.s.nodeassign.size(), 6);
  std::vector<int32_t> first;
  for (int32_t i = 1; i <= 6; ++i) first.push_back(face.s.nodeassign[i]);
  ASSERT_EQ(t.m.nnodes, 6);

  NodeFront3d other(nullptr, &t.m, nullptr, 1, 1.0, 4.0);
  other.activate_face(face.s, 0, 4, 0, &face.s.nodeassign);
  EXPECT_EQ(t.m.nnodes, 6);
  expect_distinct_parents(*other.frontmesh, t.m);
  for (int32_t i = 1; i <= 6; ++i) EXPECT_EQ(face.s.nodeassign[i], first[i - 1]) << i;
}

namespace {

// Two tetrahedral surfaces glued on the triangle (0,0,0), (1,0,0),
// (0,1,0): the region holds a sheet both sides of which are front
// triangles, the upper side of tag 1, the lower of tag sheet_tag. `extra`
// further tetrahedra touch the origin only.
struct Glued {
  Front t;
  explicit Glued(int extra = 0, int32_t sheet_tag = 2) {
    Surface upper({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.2, 0.2, 1}}, 1.0, 3);
    tet_faces(upper, 1, 2, 3, 4);
    Surface lower({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.2, 0.2, -1}}, 1.0, 3);
    tet_faces(lower, 1, 3, 2, 4);  // its first face (1, 2, 3) is the sheet from below
    t.f->activate_face(upper.s, 0, 1, 0);
    const int32_t before = t.fm().ncells;
    t.f->activate_face(lower.s, 0, 3, 0);
    t.fm().facebdid[before + 1] = sheet_tag;
    const std::vector<P3> tips[2] = {{{-1, -1, 0.5}, {-1, -1.5, 0.2}, {-1.5, -1, 0.2}},
                                     {{-1, 0.2, -1}, {-1.2, 0.4, -1}, {-1.5, 0.1, -1.2}}};
    for (int k = 0; k < extra; ++k) {
      Surface e({{0, 0, 0}, tips[k][0], tips[k][1], tips[k][2]}, 1.0, 1);
      tet_faces(e, 1, 2, 3, 4);
      t.f->activate_face(e.s, 0, 4 + k, 0);
    }
  }
};

}  // namespace

// Bifurcation without coincident pairs or hour nodes leaves the front as it
// is, even where two closed surfaces share a node.
TEST_F(NodeFront3dTest, BifurcateWithoutPairsChangesNothing) {
  Surface S({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}});
  tet_faces(S, 1, 2, 3, 4);
  tet_faces(S, 1, 6, 5, 7);
  Front t;
  t.f->activate_face(S.s, 0, 1, 0);
  t.f->bifurcate(true);
  EXPECT_EQ(t.fm().nnodes, 7);
  EXPECT_EQ(t.live_cells(), 8);
}

// At a node of a coincident pair each closed fan but the last gets a clone
// with the node's position, parent and spacing: two fans give one clone,
// three give two. The first fan walked (from the node's first cell) moves.
TEST_F(NodeFront3dTest, BifurcateClonesOneNodePerExtraFan) {
  struct Case {
    int extra;
    int clones_at_origin;
  };
  for (const Case c : {Case{0, 1}, Case{1, 2}, Case{2, 3}}) {
    SCOPED_TRACE(c.extra);
    Glued g(c.extra);
    FrontMesh& f = g.t.fm();
    const int32_t first_cell = f.nodecells[1][1];
    const int32_t nodes = f.nnodes;
    g.t.f->bifurcate(false);
    // Nodes 2 and 3 split once; node 1 once more per extra tetrahedron.
    EXPECT_EQ(f.nnodes, nodes + 2 + c.clones_at_origin);
    const std::vector<int32_t> at = g.t.nodes_at({0, 0, 0});
    ASSERT_EQ(static_cast<int>(at.size()), c.clones_at_origin + 1);
    for (int32_t n : at) {
      EXPECT_EQ(f.parent[n], f.parent[1]);
      EXPECT_DOUBLE_EQ(f.nodescale[n], f.nodescale[1]);
      EXPECT_EQ(f.nodecells[n].size() >= 3, true);
    }
    EXPECT_EQ(f.node_slot(first_cell, 1), 0);  // the first fan went to a clone
    // Every cell's fan is closed: each node's cells form one surface.
    for (int32_t n = 1; n <= f.nnodes; ++n) {
      LVector rest{"rest"}, group{"group"}, none{"none"};
      rest.assign(f.nodecells[n]);
      EXPECT_EQ(g.t.f->group_nodecells(group, rest, none, n), 0);
      EXPECT_EQ(group.size(), f.nodecells[n].size());
    }
  }
}

// Coincident pairs on sheettag2 go when removal is asked and stay (their
// nodes split) when not; a pair tagged sheettag1 on both sides is never
// matched.
TEST_F(NodeFront3dTest, CoincidentPairsBySheetTag) {
  struct Case {
    bool remove;
    int32_t tag2, tag1;
    int cells_left;
    int clones;
  };
  for (const Case c : {Case{true, 2, 0, 6, 0}, Case{false, 2, 0, 8, 3}, Case{true, 9, 0, 8, 3},
                       Case{true, 9, 2, 8, 3}, Case{false, 9, 1, 8, 0}}) {
    SCOPED_TRACE(testing::Message() << c.remove << " " << c.tag2 << " " << c.tag1);
    Glued g(0);
    FrontMesh& f = g.t.fm();
    f.sheettag2 = c.tag2;
    f.sheettag1 = c.tag1;
    if (c.tag1 == 1)  // both sides of the pair on sheettag1
      for (int32_t k = 1; k <= f.ncells; ++k)
        if (f.facebdid[k] == 2) f.facebdid[k] = 1;
    const int32_t nodes = f.nnodes;
    g.t.f->bifurcate(c.remove);
    EXPECT_EQ(g.t.live_cells(), c.cells_left);
    if (!c.remove || c.tag2 != 2) {
      EXPECT_EQ(f.nnodes, nodes + c.clones);
    }
  }
}

// A front node whose parent does not survive the renumbering is an internal
// error naming the node and its old parent; its parent entry is cleared,
// never left pointing at another node.
TEST_F(NodeFront3dTest, LostParentIsAnInternalError) {
  Surface S({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {0, 0, 4}}, 1.0, 1);
  tet_faces(S, 1, 2, 3, 4);
  Surface sheet({{0, 0, 0}, {1, 1, 0.5}, {1, 0.5, 1}}, 1.0, 1);
  sheet.tri(1, 2, 3);
  sheet.tri(1, 3, 2);
  Front t;
  t.f->activate_face(S.s, 0, 1, 1);
  t.f->activate_face(sheet.s, 0, 8, 1);
  t.fm().sheettag2 = 8;
  const int32_t corner = t.nodes_at({4, 0, 0})[0];
  t.m.nodeflags[t.fm().parent[corner]] = 0;  // lost behind the front's back
  try {
    t.f->bifurcate(true);
    FAIL() << "no error";
  } catch (const RTException& e) {
    EXPECT_NE(std::string(e.message()).find("Lost Parent"), std::string::npos) << e.message();
  }
  for (int32_t n = 1; n <= t.fm().nnodes; ++n) {
    const int32_t p = t.fm().parent[n];
    EXPECT_TRUE(p == 0 || (p <= t.m.nnodes && t.m.node_live(p)));
  }
}

// Removing a pair that lies on the front's rim keeps the rim node and its
// parent; the nodes that only the pair held die with their parents, both
// meshes are compressed and every front node names its renumbered parent.
TEST_F(NodeFront3dTest, RemovedPairsRenumberParents) {
  // An outer tetrahedron and a sheet (1, 5, 6) / (1, 6, 5) hanging from
  // its corner 1 into the region.
  Surface S({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {0, 0, 4}}, 1.0, 1);
  tet_faces(S, 1, 2, 3, 4);
  Surface sheet({{0, 0, 0}, {1, 1, 0.5}, {1, 0.5, 1}}, 1.0, 1);
  sheet.tri(1, 2, 3);
  sheet.tri(1, 3, 2);
  Front t;
  // A node of the computational mesh before the front's, so the parents
  // move in the compression.
  t.m.new_node(DPoint3{9, 9, 9}, 0);
  t.m.nodeflags[1] = 0;
  t.f->activate_face(S.s, 0, 1, 1);
  t.f->activate_face(sheet.s, 0, 8, 1);
  t.fm().sheettag2 = 8;
  const int32_t border_before = t.m.nnodes;
  ASSERT_EQ(border_before, 7);
  t.m.borders.Resize(1, 1);
  for (int32_t n = 2; n <= t.m.nnodes; ++n) t.m.borders[1].push(n, 1.0);
  t.f->bifurcate(true);
  FrontMesh& f = t.fm();
  EXPECT_EQ(f.nnodes, 4);
  EXPECT_EQ(f.ncells, 4);
  EXPECT_EQ(t.m.nnodes, 4);
  for (int32_t n = 1; n <= f.nnodes; ++n) {
    const int32_t p = f.parent[n];
    ASSERT_GE(p, 1);
    ASSERT_LE(p, t.m.nnodes);
    EXPECT_TRUE(t.m.node_live(p));
    EXPECT_EQ(f.pos[n].x, t.m.pos[p].x);
    EXPECT_EQ(f.pos[n].y, t.m.pos[p].y);
    EXPECT_EQ(f.pos[n].z, t.m.pos[p].z);
  }
  for (int32_t c = 1; c <= f.ncells; ++c) EXPECT_EQ(f.facebdid[c], 1);
  // The border list names the surviving nodes once each.
  EXPECT_EQ(t.m.borders[1].size(), 4);
}

// A triangle with two coincident opposite partners is the script error
// naming both matches.
TEST_F(NodeFront3dTest, InconsistentMatchIsAnError) {
  Glued g(0);
  Surface third({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 1.0, 3);
  third.tri(1, 2, 3);
  g.t.f->activate_face(third.s, 0, 6, 0);
  try {
    g.t.f->bifurcate(false);
    FAIL() << "no error";
  } catch (const RTException& e) {
    EXPECT_NE(std::string(e.message()).find("Error Bifurcating Cell"), std::string::npos) << e.message();
    EXPECT_NE(std::string(e.message()).find("\nand Cell"), std::string::npos) << e.message();
  }
}

// A fan that cannot be closed (an open rim) leaves the node as it is with
// the trace lines; the group walked so far is returned empty-handed.
TEST_F(NodeFront3dTest, OpenFanIsNotCloned) {
  Surface S({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}});
  S.tri(1, 2, 3);
  S.tri(1, 3, 4);
  Front t;
  t.f->activate_face(S.s, 0, 1, 0);
  LVector group{"group"}, rest{"rest"}, none{"none"};
  rest.assign(t.fm().nodecells[1]);
  EXPECT_EQ(t.f->group_nodecells(group, rest, none, 1), 0);
  EXPECT_GE(group.size(), 1);
}

// A wall's free end standing on a surface: a closed disc of six
// triangles round node 1 and a one-triangle wall (both sides) on the leg
// from node 1 to node 2, free along its other two legs. Node 1 has one
// fan, whichever cell the walk starts from: it ends at the wall's free leg
// and the node is not cloned. Started from the cell just past the wall's
// leg, the disc alone used to close as a fan of its own and node 1 was
// split, its wall sides keeping a node the surface no longer had.
TEST_F(NodeFront3dTest, WallEndOnASurfaceKeepsOneNode) {
  std::vector<P3> disc = {{0, 0, 0}};
  for (int k = 0; k < 6; ++k) disc.push_back({std::cos(M_PI * k / 3), std::sin(M_PI * k / 3), 0});
  Surface S(disc, 1.0, 2);
  for (int32_t k = 0; k < 6; ++k) S.tri(1, 2 + k, 2 + (k + 1) % 6);  // (1, 2, 3) first
  Surface wall({{0, 0, 0}, {1, 0, 0}, {0.5, 0, 1}}, 1.0, 2);
  wall.tri(1, 2, 3);
  wall.tri(1, 3, 2);
  for (int start = 0; start < 8; ++start) {
    SCOPED_TRACE(start);
    Front t;
    t.f->activate_face(S.s, 0, 1, 0);
    t.f->activate_face(wall.s, 0, 2, 0);
    FrontMesh& f = t.fm();
    ASSERT_EQ(f.ncells, 8);  // the wall's two sides last
    const int32_t n = t.nodes_at({0, 0, 0}).at(0);
    ASSERT_EQ(f.nodecells[n].size(), 8);
    LVector match{"match"};
    match.resize(f.ncells, f.ncells);
    match.fill(0);
    match[7] = 8;
    match[8] = 7;
    LVector group{"group"}, rest{"rest"};
    for (int i = 0; i < 8; ++i) rest.push(f.nodecells[n][1 + (start + i) % 8]);
    EXPECT_EQ(t.f->group_nodecells(group, rest, match, n), 0);
  }
  Front t;
  t.f->activate_face(S.s, 0, 1, 0);
  t.f->activate_face(wall.s, 0, 2, 0);
  t.f->bifurcate(false);
  EXPECT_EQ(t.nodes_at({0, 0, 0}).size(), 1u);
  EXPECT_EQ(t.fm().nodecells[t.nodes_at({0, 0, 0})[0]].size(), 8);
}

namespace {

// A flat tetrahedron (a, b, c, d) in z = 0 between two pyramids: apex e
// over the triangles (a, b, d), (a, d, c) and apex f under (a, b, c),
// (b, d, c). a-b is the longest leg (10), c-d the shortest (dx).
struct FlatSliver {
  RecordingCompMesh m;
  explicit FlatSliver(double dx) {
    m.scaled = 1;
    m.set_cell_type(3, 1, 1);
    const P3 p[6] = {{0, 0, 0}, {10, 0, 0}, {5, 5, 0}, {5 + dx, 5, 0}, {5, 2, 3}, {5, 2, -3}};
    for (const auto& q : p) {
      const int32_t n = m.new_node(DPoint3{q.x, q.y, q.z}, 1);
      m.nodescale[n] = 1;
    }
    auto tet = [&](int32_t a, int32_t b, int32_t c, int32_t d) {
      if (signed_tet_volume(m.pos[a], m.pos[b], m.pos[c], m.pos[d]) < 0) std::swap(c, d);
      m.make_tetrahedron(a, b, c, d, 1);
    };
    m.make_tetrahedron(1, 2, 3, 4, 1);
    tet(1, 2, 4, 5);
    tet(1, 4, 3, 5);
    tet(1, 2, 3, 6);
    tet(2, 4, 3, 6);
    m.resolve_nabors3(0);
  }
};

}  // namespace

// merge_check collapses the shortest leg of a tetrahedron without volume
// only when it is below a tenth of the longest: exactly a tenth stays.
TEST_F(NodeFront3dTest, MergeCheckTenthOfTheLongestLeg) {
  {
    FlatSliver s(1.0);
    s.m.merge_check();
    EXPECT_EQ(s.m.ncells, 5);
    EXPECT_TRUE(s.m.cell_live(1));
  }
  {
    FlatSliver s(0.5);
    s.m.merge_check();
    EXPECT_EQ(s.m.ncells, 2);
    EXPECT_EQ(s.m.nnodes, 5);
    for (int32_t c = 1; c <= s.m.ncells; ++c) EXPECT_GT(s.m.cell_volume3(c), 0);
    EXPECT_TRUE(s.m.paused.empty());
  }
}

// Without degenerate cells nothing is compressed: a dead node stays.
TEST_F(NodeFront3dTest, MergeCheckWithoutDegenerateCells) {
  RecordingCompMesh m;
  build_cubes(m, 1);
  const int32_t stray = m.new_node(DPoint3{5, 5, 5}, 0);
  m.nodeflags[stray] = 0;
  m.merge_check();
  EXPECT_EQ(m.nnodes, stray);
  EXPECT_EQ(m.ncells, 6);
}

// A front without nodes skips the growth, still runs merge_check and
// reports success.
TEST_F(NodeFront3dTest, EmptyFrontStillMergesDegenerateCells) {
  FlatSliver s(0.5);
  NodeFront3d f(nullptr, &s.m, nullptr, 1, 1.0, 4.0);
  EXPECT_TRUE(f.growfront3("", 1, 1));
  EXPECT_EQ(s.m.ncells, 2);
  EXPECT_EQ(f.grid_failure(), 0);
}

// relax_hooks3 on a sound region: one relaxation, one scan pass that
// changes nothing, no compression; only the region's interior nodes take
// the boundary spacing.
TEST_F(NodeFront3dTest, RelaxHooksOnASoundRegion) {
  RecordingCompMesh m;
  m.scaled = 1;
  build_cubes(m, 2);
  for (int32_t n = 1; n <= m.nnodes; ++n) m.nodescale[n] = 7;
  const int32_t centre = 1 + 1 + 3 * (1 + 3 * 1);
  m.borders.Resize(1, 1);
  m.borders[1].len = 0;
  for (int32_t n = 1; n <= m.nnodes; ++n) {
    if (n == centre) continue;
    m.nodekind[n] = Face;
    m.borders[1].push(n, 1.0);
  }
  const int32_t stray = m.new_node(DPoint3{5, 5, 5}, 2);
  m.nodescale[stray] = 7;
  m.nodeflags[stray] = NODE_LIVE;
  for (int32_t region : {1, 2}) {
    SCOPED_TRACE(region);
    m.nodescale[centre] = 7;
    m.nbdid[centre] = region;
    NodeFront3d f(nullptr, &m, nullptr, 1, 1.0, 4.0);
    EXPECT_EQ(f.relax_hooks3(1), 0);
    EXPECT_EQ(m.nnodes, stray);
    EXPECT_EQ(m.nodescale[centre] < 7, region == 1) << m.nodescale[centre];
    EXPECT_EQ(m.nodescale[stray], 7);
  }
}
