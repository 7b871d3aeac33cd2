// The joint, edge and face lists of the computational mesh on grids over a
// square domain: chains along the edges (retried starts, unreachable
// joints, rings that never close), the face flood, the side and leg lists,
// and the print of an edge's chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "base/tests/log_capture.h"
#include "base/thread_context.h"
#include "equations/element.h"
#include "mesh/model/tests/comp_mesh_grid.h"
#include "mesh/model/tests/test_meshes.h"

namespace {

class CompMeshLists : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
  }
  std::string debug_text() const { return debug_.text(); }

 private:
  DebugCapture debug_;
};

// A grid mesh with its boundary on the square domain, neighbours resolved.
struct GridOnSquare {
  SquareDomain sq;
  RecordingCompMesh m;
  Grid g;
  explicit GridOnSquare(int n, bool detached_first = false) {
    g.n = n;
    g.offset = detached_first ? 3 : 0;
    g.build(m, detached_first);
    g.tag_boundary(m);
    m.domain = &sq.d;
    m.resolve_nabors2();
  }
};

}  // namespace

// CompMesh::build_jnodelist, build_enodelist
TEST_F(CompMeshLists, EdgeChainsRunFromFirstJointToSecond) {
  GridOnSquare t(3);
  t.m.build_jnodelist();
  ASSERT_EQ(t.m.jnodelist.size(), 4);
  for (int j = 1; j <= 4; ++j) EXPECT_EQ(values_of(t.m.jnodelist[j]).size(), 1u) << j;
  EXPECT_EQ(t.m.jnodelist[3][1], t.g.node(3, 3));
  t.m.build_enodelist();
  ASSERT_EQ(t.m.enodelist.size(), 4);
  for (int e = 1; e <= 4; ++e) EXPECT_EQ(values_of(t.m.enodelist[e]), t.g.chain(e)) << "edge " << e;
  EXPECT_EQ(debug_text().find("Failed to connect"), std::string::npos);

  // A dead joint node is no joint's node; a dead edge keeps an empty list.
  t.m.delete_node(t.g.node(0, 3));
  t.sq.d.edges[2]->flags &= ~static_cast<uint32_t>(edge_live);
  t.m.build_jnodelist();
  t.m.build_enodelist();
  EXPECT_EQ(t.m.jnodelist[4].size(), 0);
  EXPECT_EQ(t.m.enodelist[2].size(), 0);
  EXPECT_EQ(values_of(t.m.enodelist[1]), t.g.chain(1));
}

// CompMesh::one_enodelist: the joint list not built, an edge closed on one
// joint, a second node on the first joint tried after the first fails.
TEST_F(CompMeshLists, EdgeChainStartsAndEnds) {
  {
    GridOnSquare t(2);
    t.m.build_enodelist();  // jnodelist still empty
    ASSERT_EQ(t.m.enodelist.size(), 4);
    for (int e = 1; e <= 4; ++e) EXPECT_EQ(t.m.enodelist[e].size(), 0) << e;
    EXPECT_EQ(debug_text().find("Failed to connect"), std::string::npos);
  }
  {
    GridOnSquare t(2);
    const int32_t loop_edge = t.sq.d.edges.new_edge(1, 1, nullptr);
    t.m.build_jnodelist();
    t.m.build_enodelist();
    EXPECT_EQ(values_of(t.m.enodelist[loop_edge]), std::vector<int32_t>{t.g.node(0, 0)});
  }
  {
    // Node 1 of the detached triangle also stands on joint 4 but has no
    // neighbour on edge 4: the chain of edge 4 starts again from the grid's
    // corner.
    GridOnSquare t(2, true);
    t.m.nodekind[1] = Joint;
    t.m.nbdid[1] = 4;
    t.m.build_jnodelist();
    EXPECT_EQ(values_of(t.m.jnodelist[4]), (std::vector<int32_t>{1, t.g.node(0, 2)}));
    t.m.build_enodelist();
    EXPECT_EQ(values_of(t.m.enodelist[4]), t.g.chain(4));
    EXPECT_EQ(debug_text().find("Failed to connect"), std::string::npos);
  }
}

// CompMesh::one_enodelist: chains that cannot be closed are reported and
// keep the last attempt.
TEST_F(CompMeshLists, UnclosableChainIsReportedAndKeptPartial) {
  {
    // The middle node of the bottom edge is not on it.
    GridOnSquare t(2);
    t.m.nodekind[t.g.node(1, 0)] = Interior;
    t.m.nbdid[t.g.node(1, 0)] = 0;
    t.m.build_jnodelist();
    t.m.build_enodelist();
    EXPECT_NE(debug_text().find("Failed to connect Edge Nodes on Edge 1 Joints (1,2)!\n"),
              std::string::npos);
    EXPECT_EQ(values_of(t.m.enodelist[1]), std::vector<int32_t>{t.g.node(0, 0)});
    EXPECT_EQ(values_of(t.m.enodelist[2]), t.g.chain(2));
  }
  {
    // Every boundary node but the first corner on edge 1: the walk runs
    // round the square and never meets joint 2; it must end.
    GridOnSquare t(2);
    for (int32_t v = 2; v <= t.m.nnodes; ++v)
      if (t.m.nodekind[v] != Interior) {
        t.m.nodekind[v] = Edge;
        t.m.nbdid[v] = 1;
      }
    t.m.build_jnodelist();
    t.m.one_enodelist(1);
    EXPECT_NE(debug_text().find("Failed to connect Edge Nodes on Edge 1 Joints (1,2)!\n"),
              std::string::npos);
    EXPECT_LE(t.m.enodelist[1].size(), t.m.nnodes);
  }
}

// CompMesh::build_fnodelist
TEST_F(CompMeshLists, FaceNodesAreTheBoundaryThenTheFloodedInterior) {
  GridOnSquare t(4);
  Domain& d = t.sq.d;
  const int32_t f1 = d.faces.add_face(face_named);
  const int32_t f2 = d.faces.add_face(face_named);
  const int32_t f3 = d.faces.add_face(face_named);
  d.faces[f1]->loops.push(1);
  d.faces[f2]->loops.push(1);
  d.faces[f2]->merge = f1;
  // Interior nodes lie on face 1, except one on face 3 (which has no loop).
  for (int j = 1; j < 4; ++j)
    for (int i = 1; i < 4; ++i) {
      t.m.nodekind[t.g.node(i, j)] = Face;
      t.m.nbdid[t.g.node(i, j)] = f1;
    }
  t.m.nbdid[t.g.node(1, 1)] = f3;
  t.m.build_jnodelist();
  t.m.build_fnodelist();  // builds the edge chains first
  ASSERT_EQ(t.m.enodelist.size(), 4);
  ASSERT_EQ(t.m.fnodelist.size(), 3);

  std::vector<int32_t> boundary;
  for (int e = 1; e <= 4; ++e)
    for (int32_t v : t.g.chain(e))
      if (std::find(boundary.begin(), boundary.end(), v) == boundary.end()) boundary.push_back(v);
  const std::vector<int32_t> got = values_of(t.m.fnodelist[f1]);
  ASSERT_EQ(got.size(), boundary.size() + 8);
  EXPECT_TRUE(std::equal(boundary.begin(), boundary.end(), got.begin()));
  std::set<int32_t> inner(got.begin() + static_cast<long>(boundary.size()), got.end());
  std::set<int32_t> want;
  for (int j = 1; j < 4; ++j)
    for (int i = 1; i < 4; ++i)
      if (i != 1 || j != 1) want.insert(t.g.node(i, j));
  EXPECT_EQ(inner, want);  // the centre is reached through face nodes only
  EXPECT_EQ(t.m.fnodelist[f2].size(), 0) << "a merged face";
  EXPECT_EQ(t.m.fnodelist[f3].size(), 0) << "a face without loops";
}

// CompMesh::build_esidelist
TEST_F(CompMeshLists, EdgeSidesFollowTheChain) {
  GridOnSquare t(2);
  t.m.build_side_lists(false);
  t.m.build_jnodelist();
  t.m.build_enodelist();
  t.m.build_esidelist(0);
  ASSERT_EQ(t.m.esidelist.size(), 4);
  for (int e = 1; e <= 4; ++e) {
    const std::vector<int32_t> c = t.g.chain(e);
    ASSERT_EQ(t.m.esidelist[e].size(), 2) << e;
    for (int i = 1; i <= 2; ++i) {
      int32_t a = 0, b = 0;
      t.m.side_nodes2(a, b, t.m.esidelist[e][i]);
      EXPECT_EQ(std::min(a, b), std::min(c[i - 1], c[i])) << e << "," << i;
      EXPECT_EQ(std::max(a, b), std::max(c[i - 1], c[i])) << e << "," << i;
    }
  }

  // One edge alone: the others stay as they were.
  t.m.esidelist[1].push(999);
  t.m.build_esidelist(2);
  EXPECT_EQ(t.m.esidelist[1].size(), 3);
  EXPECT_EQ(t.m.esidelist[2].size(), 2);

  // After the lists were dropped, rebuilding one edge does not bring the
  // others' old sides back.
  t.m.clear_edge_lists();
  EXPECT_EQ(t.m.enodelist.size(), 0);
  EXPECT_EQ(t.m.esidelist.size(), 0);
  t.m.build_enodelist();
  t.m.build_esidelist(3);
  ASSERT_EQ(t.m.esidelist.size(), 4);
  EXPECT_EQ(t.m.esidelist[1].size(), 0);
  EXPECT_EQ(t.m.esidelist[3].size(), 2);
}

// CompMesh::build_fsidelist, build_fleglist on two tetrahedra.
TEST_F(CompMeshLists, FaceSidesAndLegs) {
  Domain d{nullptr, nullptr};
  d.dimension = 3;
  for (int k = 0; k < 3; ++k) d.faces.add_face(face_named);
  const double at[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  for (const auto& p : at) d.joints.add_joint(p, 0);
  const int32_t e1 = d.edges.new_edge(1, 2, nullptr);
  const int32_t e2 = d.edges.new_edge(1, 3, nullptr);
  d.edges[e1]->faces.push(1);
  d.edges[e1]->faces.push(2);
  d.edges[e2]->faces.push(3);

  RecordingCompMesh m;
  build_two_tets(m);
  m.resolve_nabors3(0);
  m.build_side_lists(false);
  m.build_leg_lists(false);
  m.domain = &d;
  ASSERT_GE(m.nsides, 3);
  ASSERT_GE(m.nlegs, 4);
  for (int32_t s = 1; s <= m.nsides; ++s) m.sidekind[s] = Interior;
  for (int32_t l = 1; l <= m.nlegs; ++l) m.legkind[l] = Interior;
  auto side = [&m](int32_t s, int32_t f) {
    m.sidekind[s] = Face;
    m.sbdid[s] = f;
  };
  auto leg = [&m](int32_t l, NodeKind kind, int32_t id) {
    m.legkind[l] = kind;
    m.lbdid[l] = id;
  };
  side(1, 2);
  side(2, 2);
  side(3, 1);
  leg(1, Edge, e1);
  leg(2, Face, 3);
  leg(3, Edge, e2);
  leg(4, Face, 3);
  m.delete_side(2);
  m.delete_leg(4);
  m.build_fsidelist();
  m.build_fleglist();
  ASSERT_EQ(m.fsidelist.size(), 3);
  EXPECT_EQ(values_of(m.fsidelist[1]), std::vector<int32_t>{3});
  EXPECT_EQ(values_of(m.fsidelist[2]), std::vector<int32_t>{1}) << "the deleted side is left out";
  EXPECT_EQ(m.fsidelist[3].size(), 0);
  ASSERT_EQ(m.fleglist.size(), 3);
  EXPECT_EQ(values_of(m.fleglist[1]), std::vector<int32_t>{1});
  EXPECT_EQ(values_of(m.fleglist[2]), std::vector<int32_t>{1}) << "an edge leg on both faces";
  EXPECT_EQ(values_of(m.fleglist[3]), (std::vector<int32_t>{2, 3}));
}

// CompMesh::print_edgenodes
TEST_F(CompMeshLists, EdgeChainPrint) {
  GridOnSquare t(2);
  t.sq.d.edges[1]->names.push(BString("base"));
  t.sq.d.joints[1]->bcset = 7;
  t.sq.d.edges[1]->bcset = 5;
  t.m.build_jnodelist();
  t.m.build_enodelist();
  t.m.enodelist[1][2] = 0;
  t.m.enodelist[1].push(t.g.node(1, 1));  // an interior node: no edge, no set
  std::string out;
  {
    DebugCapture capture;
    t.m.print_edgenodes(t.m.debug(), 1, "TITLE");
    out = capture.text();
  }
  EXPECT_EQ(
      out,
      "\nTITLE Edge    1 joints(1,2)'base' , 4 Boundary Nodes\n"
      "     1 |       1 | (X,Y,Z)=( 0.000000, 0.000000, 0.000000)  |  Joint   1 | BCSET  7\n"
      "     2 |       0 | <<<<<<<<<<<<<<<< BAD ENTRY! n == 0\n"
      "     3 |       3 | (X,Y,Z)=( 1.000000, 0.000000, 0.000000)  |  Joint   2 | BCSET  0\n"
      "     4 |       5 | (X,Y,Z)=( 0.500000, 0.500000, 0.000000)  | Interior   0 | BCSET  0\n");
  // An axisymmetric, scaled mesh adds the cylindrical coordinates and the
  // node scale.
  t.m.coordsys = 7;
  t.m.scaled = 1;
  t.m.nodescale.resize(t.m.nnodes, t.m.nnodes);
  t.m.nodescale[1] = 0.25;
  {
    DebugCapture capture;
    t.m.print_edgenodes(t.m.debug(), 1, "TITLE");
    const std::string axial = capture.text();
    EXPECT_NE(axial.find("     1 |       1 | (X,Y,Z)=( 0.000000, 0.000000, 0.000000) (R,PHI)=( "),
              std::string::npos)
        << axial;
    EXPECT_NE(axial.find(" |  Joint   1 | BCSET  7 | Scale 0.25\n"), std::string::npos) << axial;
  }
  t.sq.d.edges[2]->flags &= ~static_cast<uint32_t>(edge_live);
  {
    DebugCapture capture;
    t.m.print_edgenodes(t.m.debug(), 2, "T");
    EXPECT_EQ(capture.text(), "\nT Edge    2 joints(2,3)DEAD)\n");
  }
}
