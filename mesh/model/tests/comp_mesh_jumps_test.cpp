// Cell groups around a boundary node and the contact-boundary split: which
// nodes are duplicated (every node of a jump edge, its end nodes included,
// but not a crack tip), the side images and negated neighbours the split
// leaves, and the refusal of intersecting contact boundaries.
#include "geometry/domain_spec.h"  // before the mesh: its node kinds hide the domain's classes

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/rt_exception.h"
#include "base/tests/log_capture.h"
#include "mesh/model/tests/comp_mesh_grid.h"
#include "mesh/model/tests/test_meshes.h"

namespace {

class CompMeshJumps : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
  }

 private:
  DebugCapture debug_;
};

int32_t add_joint(Domain& d, double x, double y) {
  const double p[3] = {x, y, 0};
  return d.joints.add_joint(p, 0);
}

int32_t add_edge(Domain& d, int32_t a, int32_t b, int32_t left, int32_t right, bool jump) {
  const int32_t e = d.edges.new_edge(a, b, nullptr);
  class Edge& edge = *d.edges[e];
  edge.set_line_shape();
  edge.left = left;
  edge.right = right;
  if (left) edge.regions.push(left);
  if (right) edge.regions.push(right);
  if (jump) edge.flags |= edge_jump;
  return e;
}

// A mesh of dimension dim over d whose one node, at the origin, is joint 1.
int32_t joint_node(RecordingCompMesh& m, Domain& d, int dim) {
  m.domain = &d;
  m.set_cell_type(dim, 1, 1);
  const int32_t n = m.new_node(DPoint3{0, 0, 0}, 0);
  m.nodekind[n] = Joint;
  m.nbdid[n] = 1;
  return n;
}

// The unit square cut at x = 1/2 into region 1 (left) and region 2
// (right); the cut runs from joint 2 (1/2, 0) to joint 5 (1/2, 1), a jump
// edge unless `crack`, where only its lower half (to joint 7 at the
// centre) is a jump and the upper half an ordinary interior edge. The mesh
// is the 2 x 2 grid of the square, cells left of the cut in region 1.
struct TwoRegionSquare {
  Domain d{nullptr, nullptr};
  RecordingCompMesh m{1};
  Grid g{2, 0};
  explicit TwoRegionSquare(bool crack = false, bool refs = false) {
    d.dimension = 2;
    add_joint(d, 0, 0);
    add_joint(d, 0.5, 0);
    add_joint(d, 1, 0);
    add_joint(d, 1, 1);
    add_joint(d, 0.5, 1);
    add_joint(d, 0, 1);
    add_edge(d, 1, 2, 1, 0, false);
    add_edge(d, 2, 3, 2, 0, false);
    add_edge(d, 3, 4, 2, 0, false);
    add_edge(d, 4, 5, 2, 0, false);
    add_edge(d, 5, 6, 1, 0, false);
    add_edge(d, 6, 1, 1, 0, false);
    if (crack) {
      add_joint(d, 0.5, 0.5);
      add_edge(d, 2, 7, 1, 2, true);
      add_edge(d, 7, 5, 1, 2, false);
    } else {
      add_edge(d, 2, 5, 1, 2, true);
    }
    d.regions.add_region(includereg, 0, 0);
    d.regions.add_region(includereg, 0, 0);
    d.edges.joinings();
    const int regions_of[7][2] = {{1, 0}, {1, 2}, {2, 0}, {2, 0}, {1, 2}, {1, 0}, {1, 2}};
    for (int32_t j = 1; j <= d.joints.count; ++j)
      for (int r : regions_of[j - 1])
        if (r) d.joints[j]->regions.push(r);

    m.domain = &d;
    m.set_cell_type(2, 1, 1);
    for (int j = 0; j <= 2; ++j)
      for (int i = 0; i <= 2; ++i) m.new_node(DPoint3{i / 2.0, j / 2.0, 0}, 0);
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i) {
        const int32_t a = g.node(i, j), b = g.node(i + 1, j), c = g.node(i + 1, j + 1),
                      dd = g.node(i, j + 1);
        m.make_triangle(a, b, c, i == 0 ? 1 : 2);
        m.make_triangle(a, c, dd, i == 0 ? 1 : 2);
      }
    auto tag = [&](int i, int j, NodeKind kind, int32_t id) {
      m.nodekind[g.node(i, j)] = kind;
      m.nbdid[g.node(i, j)] = id;
    };
    tag(0, 0, Joint, 1);
    tag(1, 0, Joint, 2);
    tag(2, 0, Joint, 3);
    tag(2, 2, Joint, 4);
    tag(1, 2, Joint, 5);
    tag(0, 2, Joint, 6);
    tag(2, 1, Edge, 3);
    tag(0, 1, Edge, 6);
    if (crack)
      tag(1, 1, Joint, 7);
    else
      tag(1, 1, Edge, 7);
    m.resolve_nabors2();
    m.build_side_lists(refs);
  }
};

}  // namespace

// CompMesh::split_jumps: every node of the jump edge is duplicated, its end
// joints included; region 2 takes the copies; each jump side and its copy
// are images, both cells keep each other as negated neighbours and each
// side's cell row holds only its own cell.
TEST_F(CompMeshJumps, JumpEdgeDuplicatesEveryNodeEndsIncluded) {
  TwoRegionSquare t;
  const int32_t before = t.m.nnodes, sides_before = t.m.nsides;
  t.m.split_jumps();
  ASSERT_EQ(t.m.nnodes, before + 3);
  const std::vector<int32_t> kept = {t.g.node(1, 0), t.g.node(1, 1), t.g.node(1, 2)};
  std::set<int32_t> copies;
  for (int32_t q = before + 1; q <= t.m.nnodes; ++q) copies.insert(q);
  for (int32_t i = 1; i <= t.m.keptnodes.size(); ++i) {
    const int32_t p = t.m.keptnodes[i], q = t.m.copiednodes[i];
    EXPECT_NE(std::find(kept.begin(), kept.end(), p), kept.end()) << p;
    EXPECT_DOUBLE_EQ(t.m.pos[p].x, t.m.pos[q].x);
    EXPECT_DOUBLE_EQ(t.m.pos[p].y, t.m.pos[q].y);
    EXPECT_EQ(t.m.nodekind[p], t.m.nodekind[q]);
    EXPECT_EQ(t.m.nbdid[p], t.m.nbdid[q]);
  }
  for (int32_t c = 1; c <= t.m.ncells; ++c)
    for (int v = 1; v <= 3; ++v) {
      const int32_t n = t.m.nodix(c, v);
      if (t.m.cellreg[c] == 2)
        EXPECT_EQ(std::find(kept.begin(), kept.end(), n), kept.end()) << "cell " << c;
      else
        EXPECT_EQ(copies.count(n), 0u) << "cell " << c;
    }
  // Two jump sides, each split in two.
  EXPECT_EQ(t.m.nsides, sides_before + 2);
  int images = 0;
  for (int32_t c = 1; c <= t.m.ncells; ++c)
    for (int k = 1; k <= 3; ++k) {
      const int32_t v = t.m.nabor(c, k);
      if (v >= 0) continue;
      ++images;
      const int32_t other = -v;
      EXPECT_NE(t.m.cellreg[other], t.m.cellreg[c]);
      EXPECT_NE(t.m.nabor_slot(other, -c), 0);
      const int32_t s = t.m.sidix(c, k), image = t.m.sidix(other, t.m.nabor_slot(other, -c));
      EXPECT_NE(s, image);
      EXPECT_EQ(t.m.sideimage[s], image);
      EXPECT_EQ(t.m.sideimage[image], s);
      EXPECT_EQ(t.m.sidecells(s, 1), c);
      EXPECT_EQ(t.m.sidecells(s, 2), 0);
      EXPECT_EQ(t.m.sbdid[s], 7);
    }
  EXPECT_EQ(images, 4);
}

// With side reference nodes, every side's reference is one of its own
// nodes after the split, and a jump side and its image refer to
// coincident nodes.
TEST_F(CompMeshJumps, SplitKeepsSideReferenceNodesOnTheirSides) {
  TwoRegionSquare t(false, true);
  ASSERT_TRUE(t.m.validsiderefs);
  t.m.split_jumps();
  for (int32_t c = 1; c <= t.m.ncells; ++c)
    for (int k = 1; k <= 3; ++k) {
      const int32_t s = t.m.sidix(c, k);
      int32_t a, b;
      t.m.cell_side_nodes2(a, b, c, k);
      const int32_t r = t.m.srefnode[s];
      EXPECT_TRUE(r == a || r == b) << "cell " << c << " side " << k;
      const int32_t image = t.m.sideimage[s];
      if (image <= 0) continue;
      const DPoint3& p = t.m.pos[r];
      const DPoint3& q = t.m.pos[t.m.srefnode[image]];
      EXPECT_DOUBLE_EQ(p.x, q.x);
      EXPECT_DOUBLE_EQ(p.y, q.y);
    }
}

// A jump edge that ends inside the domain keeps the single node at its
// tip; the end on the outer boundary is still duplicated.
TEST_F(CompMeshJumps, CrackTipKeepsItsNode) {
  TwoRegionSquare t(true);
  const int32_t before = t.m.nnodes;
  t.m.split_jumps();
  ASSERT_EQ(t.m.nnodes, before + 1);
  EXPECT_EQ(t.m.keptnodes[1], t.g.node(1, 0));
}

// CompMesh::group_cells2d, group_cells1d, assign_groups over hand-set
// domain records: the edges meeting at one joint (left, right, jump).
TEST_F(CompMeshJumps, GroupsAtAJoint) {
  struct EdgeRec {
    int left, right;
    bool jump;
  };
  const struct {
    const char* what;
    std::vector<int> regions;
    std::vector<EdgeRec> edges;
    int groups;
  } cases[] = {
      {"jump edge meeting the outer boundary", {1, 2}, {{1, 0, false}, {2, 0, false}, {1, 2, true}}, 2},
      {"crack tip between joined regions", {1, 2}, {{1, 2, true}, {2, 1, false}}, 0},
      {"third region cut off by jumps", {1, 2, 3}, {{1, 2, false}, {2, 3, true}, {3, 1, true}}, 2},
      {"three regions all cut apart", {1, 2, 3}, {{1, 2, true}, {2, 3, true}, {3, 1, true}}, 3},
      {"no jump at an outer corner", {1}, {{1, 0, false}, {1, 0, false}}, 1},
  };
  for (const auto& c : cases) {
    Domain d{nullptr, nullptr};
    d.dimension = 2;
    add_joint(d, 0, 0);
    for (size_t i = 0; i < c.edges.size(); ++i) {
      const int32_t far = add_joint(d, 1.0 + i, 1);
      add_edge(d, 1, far, c.edges[i].left, c.edges[i].right, c.edges[i].jump);
    }
    d.edges.joinings();
    for (int r : c.regions) d.joints[1]->regions.push(r);
    RecordingCompMesh m;
    const int32_t n = joint_node(m, d, 2);
    LVector2 cells;
    LVector regions, groupix;
    EXPECT_EQ(m.group_cells(n, cells, regions, groupix), c.groups) << c.what;
  }
  // A 1-D jump point between two regions.
  Domain d{nullptr, nullptr};
  add_joint(d, 0, 0);
  d.joints[1]->regions.push(2);
  d.joints[1]->regions.push(1);
  d.joints[1]->flags |= joint_jump;
  RecordingCompMesh m;
  const int32_t n = joint_node(m, d, 1);
  LVector2 cells;
  LVector regions, groupix;
  EXPECT_EQ(m.group_cells(n, cells, regions, groupix), 2);
  EXPECT_EQ(regions[1], 1) << "sorted";
}

// CompMesh::assign_groups: a region joining two groups takes the lower.
TEST_F(CompMeshJumps, AssignGroupsJoinsEarlierRegionsOnly) {
  RecordingCompMesh m;
  LVector regions, groupix;
  for (int r : {1, 2, 3, 4}) regions.push(r);
  const int32_t first[] = {3, 4, 4};
  const int32_t second[] = {1, 2, 3};
  EXPECT_EQ(m.assign_groups(regions, groupix, first, second, 3), 2);
  EXPECT_EQ(groupix[1], 1);
  EXPECT_EQ(groupix[2], 2);
  EXPECT_EQ(groupix[3], 1);
  EXPECT_EQ(groupix[4], 1) << "joins both; takes the lower group";
}

// Three regions cut apart at a joint stop the run at the joint.
TEST_F(CompMeshJumps, IntersectingContactBoundariesAreRefused) {
  Domain d{nullptr, nullptr};
  d.dimension = 2;
  add_joint(d, 0, 0);
  for (int i = 0; i < 3; ++i) {
    const int32_t far = add_joint(d, 1.0 + i, 1);
    add_edge(d, 1, far, i + 1, (i + 1) % 3 + 1, true);
  }
  d.edges.joinings();
  for (int r : {1, 2, 3}) d.joints[1]->regions.push(r);
  d.joints[1]->location.start_line = 12;
  RecordingCompMesh m;
  joint_node(m, d, 2);
  try {
    m.split_jumps();
    ADD_FAILURE();
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), RTException::stop_parse);
    EXPECT_STREQ(e.message(), "Intersecting Contact boundaries are not supported.");
    ASSERT_NE(e.location(), nullptr);
    EXPECT_EQ(e.location()->start_line, 12);
  }
}

// CompMesh::fix_jumps3d, clone_leg: two tetrahedra of two regions sharing
// a face of a jump face; its three nodes are duplicated, the face split
// into two images and each of its three legs cloned once, so the cells
// share no node, side or leg any more.
TEST_F(CompMeshJumps, JumpFaceSplitsNodesFaceAndLegs) {
  Domain d{nullptr, nullptr};
  d.dimension = 3;
  const int32_t f = d.faces.add_face(face_named);
  d.faces[f]->left = 1;
  d.faces[f]->right = 2;
  d.faces[f]->jump = 1;
  RecordingCompMesh m{1};
  m.domain = &d;
  build_two_tets(m);
  m.cellreg[2] = 2;
  for (int32_t n = 1; n <= 3; ++n) {
    m.nodekind[n] = Face;
    m.nbdid[n] = f;
  }
  m.resolve_nabors3(0);
  m.build_side_lists(false);
  m.build_leg_lists(false);
  const int32_t sides = m.nsides, legs = m.nlegs;
  m.split_jumps();
  EXPECT_EQ(m.nnodes, 8);
  EXPECT_EQ(m.nsides, sides + 1);
  EXPECT_EQ(m.nlegs, legs + 3);
  std::set<int32_t> nodes1, legs1;
  for (int v = 1; v <= 4; ++v) nodes1.insert(m.nodix(1, v));
  for (int l = 1; l <= 6; ++l) legs1.insert(m.legix(1, l));
  for (int v = 1; v <= 4; ++v) EXPECT_EQ(nodes1.count(m.nodix(2, v)), 0u) << v;
  for (int l = 1; l <= 6; ++l) {
    const int32_t leg = m.legix(2, l);
    EXPECT_EQ(legs1.count(leg), 0u) << l;
    EXPECT_EQ(m.legcells[leg].size(), 1) << l;
  }
  const int k1 = m.nabor_slot(1, -2), k2 = m.nabor_slot(2, -1);
  ASSERT_NE(k1, 0);
  ASSERT_NE(k2, 0);
  EXPECT_EQ(m.sideimage[m.sidix(1, k1)], m.sidix(2, k2));
  EXPECT_EQ(m.sideimage[m.sidix(2, k2)], m.sidix(1, k1));
}
