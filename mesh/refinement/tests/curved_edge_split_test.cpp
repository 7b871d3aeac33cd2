// Bisection of boundary sides on a curved domain edge: the new node goes
// onto the curve, so the boundary converges to the domain, whether the cells
// are straight or curved, and it stays an Edge node of that edge on a fresh
// mesh without side tables; a move that would fold a cell is not made. The
// reconnection's split of an arc inside the mesh and the merge that undoes
// a split keep the boundary on the curve too.
#include "geometry/domain_spec.h"  // before the mesh: its node kinds hide the domain's classes

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "base/tests/log_capture.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/tests/test_meshes.h"
#include "mesh/refinement/comp_refine.h"
#include "mesh/refinement/core_refine.h"
#include "mesh/refinement/reconnect.h"
#include "mesh/refinement/refinement_parts.h"
#include "mesh/refinement/tests/refine_test_support.h"

namespace {

class CurvedEdgeSplit : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
  }
};

double mesh_area(const CoreMesh& m) {
  double a = 0;
  for (int32_t c = 1; c <= m.ncells; ++c)
    if (m.cell_live(c)) a += signed_area(m, c);
  return a;
}

// Every live cell's side without a neighbour that lies on a domain edge.
std::vector<std::pair<int32_t, int>> boundary_sides(const CoreMesh& m) {
  std::vector<std::pair<int32_t, int>> out;
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (!m.cell_live(c)) continue;
    for (int k = 1; k <= 3; ++k)
      if (m.nabor(c, k) == 0 && m.sbdid[m.sidix(c, k)] > 0) out.emplace_back(c, k);
  }
  return out;
}

void mark_joints(CompMesh& m, int count) {
  for (int j = 1; j <= count; ++j) {
    m.nodekind[j] = Joint;
    m.nbdid[j] = j;
  }
}

// The unit disk bounded by four quarter arcs, joints on the axes.
void four_arc_disk(Domain& d) {
  d.dimension = 2;
  for (auto p : {std::vector<double>{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}})
    d.joints.add_joint(p.data(), 0);
  const double centre[2] = {0, 0};
  for (int j = 1; j <= 4; ++j)
    ASSERT_EQ(std::abs(d.edges.make_arc_edge(j, j % 4 + 1, 0, 1, centre, 0, 0, d.limits, TextLoc{},
                                             nullptr)),
              j);
  d.edges.joinings();
}

// The disk meshed as the square of its joints, four cells round the centre;
// without sides, as the mesh generator leaves a fresh mesh.
void square_in_disk(CompMesh& m, Domain& d, bool sides = true) {
  m.domain = &d;
  for (auto p :
       {DPoint3{1, 0, 0}, DPoint3{0, 1, 0}, DPoint3{-1, 0, 0}, DPoint3{0, -1, 0}, DPoint3{0, 0, 0}})
    m.new_node(p, 0);
  mark_joints(m, 4);
  for (int j = 1; j <= 4; ++j) m.make_triangle(5, j, j % 4 + 1, 1);
  m.resolve_nabors2();
  if (sides) m.build_side_lists(false);
}

// The end points of side k of cell c and the point its bulge reaches.
// The quarter-disk arc from (1,0) to (0,1) about the origin (edge 1)
// between region 1 inside it and region 2 outside it, closed by straight
// edges through (0,0) and (1,1); m holds one cell of each region, of the
// given order, with its side lists.
void interface_arc(CompMesh& m, Domain& d, int order) {
  d.dimension = 2;
  for (auto p : {std::vector<double>{1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1, 1, 0}})
    d.joints.add_joint(p.data(), 0);
  const double centre[2] = {0, 0};
  ASSERT_EQ(std::abs(d.edges.make_arc_edge(1, 2, 0, 1, centre, 0, 0, d.limits, TextLoc{}, nullptr)),
            1);
  for (auto [p, q] : {std::pair<int, int>{2, 3}, {3, 1}, {1, 4}, {4, 2}}) {
    const int32_t e = d.edges.new_edge(p, q, nullptr);
    d.edges[e]->set_line_shape();
  }
  d.edges.joinings();
  m.domain = &d;
  m.set_cell_type(2, order, order);
  for (auto p : {DPoint3{1, 0, 0}, DPoint3{0, 1, 0}, DPoint3{0, 0, 0}, DPoint3{1, 1, 0}})
    m.new_node(p, 0);
  mark_joints(m, 4);
  m.make_triangle(3, 1, 2, 1);  // inside the arc
  m.make_triangle(1, 4, 2, 2);  // outside it
  m.resolve_nabors2();
  m.build_side_lists(false);
}

struct SidePoints {
  DPoint3 p, q, top;
};
SidePoints side_points(const CoreMesh& m, int32_t c, int k) {
  const DPoint3& p = m.pos[m.nodix(c, kTriSide[k][0])];
  const DPoint3& q = m.pos[m.nodix(c, kTriSide[k][1])];
  const DPoint3& w = m.bulge[m.sidix(c, k)];
  return {p, q, DPoint3{0.5 * (p.x + q.x) + w.x, 0.5 * (p.y + q.y) + w.y, 0}};
}

}  // namespace

// The unit disk bounded by four quarter arcs, meshed as the square of its
// joints (geometric order 1). Bisecting every boundary side, level after
// level, gives the regular inscribed polygon of n sides: its area error
// falls fourfold per level and every boundary node lies on the circle.
TEST_F(CurvedEdgeSplit, DiskAreaConvergesUnderBoundaryBisection) {
  Domain d{nullptr, nullptr};
  ASSERT_NO_FATAL_FAILURE(four_arc_disk(d));

  CompMesh m(nullptr, 1, 1);
  m.set_cell_type(2, 1, 1);
  ASSERT_FALSE(m.curved);
  square_in_disk(m, d);
  ASSERT_EQ(boundary_sides(m).size(), 4u);

  double last_error = M_PI - mesh_area(m);
  for (int level = 1; level <= 6; ++level) {
    SCOPED_TRACE(level);
    for (const auto& [c, k] : boundary_sides(m))
      CoreRefine::split_cell2(m, c, k, 0, 0, nullptr, nullptr);
    const int n = 4 << level;
    ASSERT_EQ(static_cast<int>(boundary_sides(m).size()), n);
    const double area = mesh_area(m);
    EXPECT_NEAR(area, 0.5 * n * std::sin(2 * M_PI / n), 1e-12);
    const double error = M_PI - area;
    EXPECT_GT(last_error / error, 3.6);  // 3.65 from 4 to 8 sides, then towards 4
    EXPECT_LT(last_error / error, 4.1);
    last_error = error;
    for (int32_t i = 1; i <= m.nnodes; ++i)
      if (m.nodekind[i] == Edge) {
        EXPECT_NEAR(std::hypot(m.pos[i].x, m.pos[i].y), 1.0, 1e-13) << i;
      }
    for (int32_t c = 1; c <= m.ncells; ++c)
      if (m.cell_live(c)) {
        EXPECT_GT(signed_area(m, c), 0) << c;
      }
  }
}

// The same disk with curved cells (quadratic geometry, every cell curved),
// the bulges from the arcs. Halving the boundary sides must bring the
// boundary onto the circle: each new node on it and each half's bulge
// reaching the arc again. Halving a bulge's parabola instead keeps the first
// mesh's boundary, whose area error never falls. The curved area (the
// polygon plus 2/3 chord x bulge per side) converges at the fourth power of
// the side length.
TEST_F(CurvedEdgeSplit, CurvedCellsFollowTheArcUnderBoundaryBisection) {
  Domain d{nullptr, nullptr};
  ASSERT_NO_FATAL_FAILURE(four_arc_disk(d));

  CompMesh m(nullptr, 1, 1);
  m.set_cell_type(2, 2, 2);
  m.curveall = 1;
  ASSERT_TRUE(m.curved);
  square_in_disk(m, d);
  m.midsides2();
  ASSERT_EQ(boundary_sides(m).size(), 4u);

  auto curved_area = [&] {
    double a = mesh_area(m);
    for (const auto& [c, k] : boundary_sides(m)) {
      const DPoint3& p = m.pos[m.nodix(c, kTriSide[k][0])];
      const DPoint3& q = m.pos[m.nodix(c, kTriSide[k][1])];
      const DPoint3& w = m.bulge[m.sidix(c, k)];
      a += 2.0 / 3.0 * std::hypot(q.x - p.x, q.y - p.y) * std::hypot(w.x, w.y);
    }
    return a;
  };
  double last_error = M_PI - curved_area();
  ASSERT_GT(last_error, 0.01);
  for (int level = 1; level <= 5; ++level) {
    SCOPED_TRACE(level);
    for (const auto& [c, k] : boundary_sides(m))
      CoreRefine::split_cell2(m, c, k, 0, 0, nullptr, nullptr);
    ASSERT_EQ(static_cast<int>(boundary_sides(m).size()), 4 << level);
    for (int32_t i = 1; i <= m.nnodes; ++i)
      if (m.nodekind[i] == Edge) {
        EXPECT_NEAR(std::hypot(m.pos[i].x, m.pos[i].y), 1.0, 1e-13) << i;
      }
    for (const auto& [c, k] : boundary_sides(m)) {
      const DPoint3& p = m.pos[m.nodix(c, kTriSide[k][0])];
      const DPoint3& q = m.pos[m.nodix(c, kTriSide[k][1])];
      const DPoint3& w = m.bulge[m.sidix(c, k)];
      EXPECT_NEAR(std::hypot(0.5 * (p.x + q.x) + w.x, 0.5 * (p.y + q.y) + w.y), 1.0, 1e-13);
      EXPECT_TRUE(m.sideflags[m.sidix(c, k)] & SIDE_WARP);
    }
    for (int32_t c = 1; c <= m.ncells; ++c)
      if (m.cell_live(c)) {
        EXPECT_GT(signed_area(m, c), 0) << c;
        EXPECT_TRUE(m.cellflags[c] & CELL_WARP) << c;
      }
    const double error = M_PI - curved_area();
    EXPECT_GT(last_error / error, 12.0);  // towards 16
    last_error = error;
  }
}

// A cell whose apex lies between the chord of its arc side and the arc:
// the arc point lies beyond the apex, so moving the new node there would
// fold both halves. The node stays at the chord midpoint; a side on a
// straight edge keeps its midpoint too.
TEST_F(CurvedEdgeSplit, NoMoveThatFoldsACellAndNoneOnStraightEdges) {
  Domain d{nullptr, nullptr};
  d.dimension = 2;
  for (auto p : {std::vector<double>{1, 0, 0}, {0, 1, 0}, {0.6, 0.6, 0}})
    d.joints.add_joint(p.data(), 0);
  const double centre[2] = {0, 0};
  ASSERT_EQ(std::abs(d.edges.make_arc_edge(1, 2, 0, 1, centre, 0, 0, d.limits, TextLoc{}, nullptr)),
            1);
  d.edges.new_edge(2, 3, nullptr);
  d.edges[2]->set_line_shape();
  d.edges.new_edge(3, 1, nullptr);
  d.edges[3]->set_line_shape();
  d.edges.joinings();

  // Local side 2 of the cell (1, 3, 2) is the arc, side 1 the line 2-3.
  for (int k : {2, 1}) {
    SCOPED_TRACE(k);
    CompMesh m(nullptr, 1, 1);
    m.domain = &d;
    m.set_cell_type(2, 1, 1);
    for (auto p : {DPoint3{1, 0, 0}, DPoint3{0, 1, 0}, DPoint3{0.6, 0.6, 0}}) m.new_node(p, 0);
    mark_joints(m, 3);
    m.make_triangle(1, 3, 2, 1);  // counter-clockwise: (1,0), (0.6,0.6), (0,1)
    m.resolve_nabors2();
    m.build_side_lists(false);
    ASSERT_GT(m.sbdid[m.sidix(1, k)], 0);
    const int32_t p1 = m.nodix(1, kTriSide[k][0]), p2 = m.nodix(1, kTriSide[k][1]);
    const DPoint3 mid{0.5 * (m.pos[p1].x + m.pos[p2].x), 0.5 * (m.pos[p1].y + m.pos[p2].y), 0};
    const int32_t P = CoreRefine::split_cell2(m, 1, k, 0, 0, nullptr, nullptr);
    EXPECT_EQ(m.nodekind[P], Edge);
    EXPECT_DOUBLE_EQ(m.pos[P].x, mid.x);
    EXPECT_DOUBLE_EQ(m.pos[P].y, mid.y);
    for (int32_t c = 1; c <= m.ncells; ++c) EXPECT_GT(signed_area(m, c), 0) << c;
  }
}

// An arc between two regions: the side is bisected with the cell across
// it, the new node goes onto the arc and the four cells keep their
// orientation and the total area.
TEST_F(CurvedEdgeSplit, InterfaceArcSplitWithItsNeighbour) {
  Domain d{nullptr, nullptr};
  CompMesh m(nullptr, 1, 1);
  ASSERT_NO_FATAL_FAILURE(interface_arc(m, d, 1));
  // The arc is side 1 of the inner cell (opposite node 3) and side 2 of the outer one.
  ASSERT_EQ(m.nabor(1, 1), 2);
  ASSERT_EQ(m.sbdid[m.sidix(1, 1)], 1);
  const int32_t P = CoreRefine::split_cell2(m, 1, 1, 2, 2, nullptr, nullptr);
  EXPECT_EQ(m.nodekind[P], Edge);
  EXPECT_NEAR(std::hypot(m.pos[P].x, m.pos[P].y), 1.0, 1e-14);
  ASSERT_EQ(m.ncells, 4);
  for (int32_t c = 1; c <= m.ncells; ++c) EXPECT_GT(signed_area(m, c), 0) << c;
  EXPECT_NEAR(mesh_area(m), 1.0, 1e-14);
}

// The reconnection splits sides on domain edges inside the mesh: here an
// arc between two regions, with curved cells on both sides. Level after
// level every new node lies on the arc, every half's bulge reaches it, the
// cells on both sides stay curved and keep their orientation, and the inner
// region's curved area converges to the quarter disk at the fourth power of
// the side length.
TEST_F(CurvedEdgeSplit, ReconnectionSplitsOfAnInterfaceArcFollowTheArc) {
  Domain d{nullptr, nullptr};
  CompMesh m(nullptr, 1, 1);
  ASSERT_NO_FATAL_FAILURE(interface_arc(m, d, 2));
  m.midsides2();

  auto arc_sides = [&] {
    std::vector<int32_t> out;
    for (int32_t s = 1; s <= m.nsides; ++s)
      if (m.side_live(s) && m.sbdid[s] == 1) out.push_back(s);
    return out;
  };
  auto inner_area = [&] {
    double a = 0;
    for (int32_t c = 1; c <= m.ncells; ++c)
      if (m.cell_live(c) && m.cellreg[c] == 1) a += signed_area(m, c);
    for (int32_t s : arc_sides()) {
      int32_t p = 0, q = 0;
      m.side_nodes2(p, q, s);
      a += 2.0 / 3.0 * std::hypot(m.pos[q].x - m.pos[p].x, m.pos[q].y - m.pos[p].y) *
           std::hypot(m.bulge[s].x, m.bulge[s].y);
    }
    return a;
  };
  ASSERT_EQ(arc_sides().size(), 1u);
  ASSERT_TRUE(m.sideflags[arc_sides()[0]] & SIDE_WARP);
  double last_error = M_PI / 4 - inner_area();
  ASSERT_GT(last_error, 0.005);
  for (int level = 1; level <= 4; ++level) {
    SCOPED_TRACE(level);
    for (int32_t s : arc_sides()) EXPECT_EQ(CompRefine_2d::split_side(m, s, nullptr), RECONNECTOK);
    ASSERT_EQ(static_cast<int>(arc_sides().size()), 1 << level);
    EXPECT_EQ(m.splitnest, 0);
    EXPECT_EQ(m.check_mesh("arc split", 319), nullptr);
    for (int32_t i = 5; i <= m.nnodes; ++i) {
      EXPECT_EQ(m.nodekind[i], Edge) << i;
      EXPECT_NEAR(std::hypot(m.pos[i].x, m.pos[i].y), 1.0, 1e-13) << i;
    }
    for (int32_t s : arc_sides()) {
      int32_t p = 0, q = 0;
      m.side_nodes2(p, q, s);
      const DPoint3 top{0.5 * (m.pos[p].x + m.pos[q].x) + m.bulge[s].x,
                        0.5 * (m.pos[p].y + m.pos[q].y) + m.bulge[s].y, 0};
      EXPECT_NEAR(std::hypot(top.x, top.y), 1.0, 1e-13) << s;
      EXPECT_TRUE(m.sideflags[s] & SIDE_WARP) << s;
      for (int i = 1; i <= 2; ++i) {
        EXPECT_TRUE(m.cellflags[m.sidecells(s, i)] & CELL_WARP) << s;
      }
    }
    for (int32_t c = 1; c <= m.ncells; ++c)
      if (m.cell_live(c)) {
        EXPECT_GT(signed_area(m, c), 0) << c;
      }
    EXPECT_NEAR(mesh_area(m), 1.0, 1e-13);
    const double error = M_PI / 4 - inner_area();
    EXPECT_GT(last_error / error, 12.0);  // towards 16
    last_error = error;
  }
}

// A merge undoes a boundary split from its node, which the split put on the
// arc: every restored side's bulge reaches the arc again, as before the
// splits, however many levels are undone.
TEST_F(CurvedEdgeSplit, MergedBoundarySidesReachTheArcAgain) {
  Domain d{nullptr, nullptr};
  ASSERT_NO_FATAL_FAILURE(four_arc_disk(d));
  CompMesh m(nullptr, 1, 1);
  m.set_cell_type(2, 2, 2);
  m.curveall = 1;
  square_in_disk(m, d);
  m.midsides2();
  m.splithistory = 1;
  const auto before = topology(m);
  for (int level = 1; level <= 3; ++level)
    for (const auto& [c, k] : boundary_sides(m))
      ASSERT_GT(CoreRefine::split_cell2(m, c, k, 0, 0, nullptr, nullptr), 0);
  ASSERT_EQ(boundary_sides(m).size(), 32u);
  for (int32_t c = 1; c <= m.ncells; ++c) m.measure[c] = 0;
  EXPECT_EQ(merge_all(m, 1, CompRefine::merge_cell2), 28);
  m.mesh_compress(319, 0);
  EXPECT_EQ(m.check_mesh("merged", 319), nullptr);
  EXPECT_EQ(topology(m), before);
  ASSERT_EQ(boundary_sides(m).size(), 4u);
  for (const auto& [c, k] : boundary_sides(m)) {
    const SidePoints s = side_points(m, c, k);
    EXPECT_NEAR(std::hypot(s.top.x, s.top.y), 1.0, 1e-13) << c;
    EXPECT_NEAR(std::hypot(m.bulge[m.sidix(c, k)].x, m.bulge[m.sidix(c, k)].y),
                1 - std::sqrt(0.5), 1e-13)
        << c;
    EXPECT_TRUE(m.cellflags[c] & CELL_WARP) << c;
  }
}

// The long-side scan of a fresh mesh (no side tables yet) bisects the four
// chords between the joints. Each new node belongs to its arc: an Edge node
// of that edge, on the circle, so every edge's node chain still runs from
// joint to joint and the sides built afterwards carry the edge's boundary
// id. A side whose ends share no edge gives an interior node at its middle.
TEST_F(CurvedEdgeSplit, FreshMeshScanKeepsSplitNodesOnTheirArcs) {
  register_refinement_parts();
  Domain d{nullptr, nullptr};
  ASSERT_NO_FATAL_FAILURE(four_arc_disk(d));
  CompMesh m(nullptr, 1, 1);
  m.set_cell_type(2, 1, 1);
  square_in_disk(m, d, false);
  ASSERT_FALSE(m.validsides);
  for (int32_t i = 1; i <= m.nnodes; ++i) m.nodescale[i] = 0.5;  // chords of sqrt(2) are long

  DebugCapture debug;
  EXPECT_EQ(m.scan_legs2(LVector{}), 4);
  ASSERT_EQ(m.nnodes, 9);
  for (int32_t P = 6; P <= 9; ++P) {
    SCOPED_TRACE(P);
    EXPECT_EQ(m.nodekind[P], Edge);
    const int32_t e = m.nbdid[P];
    ASSERT_GE(e, 1);
    ASSERT_LE(e, 4);
    // Half way round the arc from its first joint.
    const double angle = (e - 0.5) * M_PI / 2;
    EXPECT_NEAR(m.pos[P].x, std::cos(angle), 1e-12);
    EXPECT_NEAR(m.pos[P].y, std::sin(angle), 1e-12);
  }
  m.build_jnodelist();
  m.build_enodelist();
  EXPECT_EQ(debug.text().find("Failed to connect"), std::string::npos) << debug.text();
  for (int e = 1; e <= 4; ++e) {
    SCOPED_TRACE(e);
    const LVector& chain = m.enodelist[e];
    ASSERT_EQ(chain.size(), 3);
    EXPECT_EQ(chain[1], e);
    EXPECT_EQ(m.nbdid[chain[2]], e);
    EXPECT_EQ(chain[3], e % 4 + 1);
  }
  m.build_side_lists(false);
  const auto sides = boundary_sides(m);
  EXPECT_EQ(sides.size(), 8u);
  for (const auto& [c, k] : sides) EXPECT_EQ(m.sidekind[m.sidix(c, k)], Edge) << c << " " << k;
  EXPECT_EQ(m.check_mesh("scanned", 0x3F), nullptr);

  // The side from the centre to a joint lies on no edge.
  CompMesh n(nullptr, 1, 1);
  n.set_cell_type(2, 1, 1);
  square_in_disk(n, d, false);
  const int k = n.node_slot(1, 2);  // cell 1 = (5, 1, 2): the side 5-1 lies opposite joint 2
  const int32_t P = CoreRefine::split_cell2(n, 1, k, n.nabor(1, k), n.nabor_slot(n.nabor(1, k), 1),
                                            nullptr, nullptr);
  EXPECT_EQ(n.nodekind[P], Interior);
  EXPECT_EQ(n.pos[P].x, 0.5);
  EXPECT_EQ(n.pos[P].y, 0);
}
