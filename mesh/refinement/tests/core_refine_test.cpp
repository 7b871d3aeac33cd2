// CoreRefine: 1-D and 2-D cell splitting. The split tables after one
// bisection (nodes, neighbours, sides, boundary data, split codes), the
// conforming bisection over random sequences on a computational mesh that
// carries a field (the mesh stays consistent, no hanging node, the field is
// carried exactly), and the refusal of a cell whose neighbour cannot be
// bisected first.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "mesh/model/comp_mesh.h"
#include "mesh/model/tests/comp_mesh_fixtures.h"
#include "mesh/model/tests/test_meshes.h"
#include "mesh/refinement/core_refine.h"
#include "mesh/refinement/refinement_parts.h"
#include "mesh/refinement/tests/refine_test_support.h"

namespace {

class CoreRefineTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
  }
};

// Every side of every live triangle is either matched by its neighbour
// (same two nodes, the neighbour pointing back) or, without a neighbour,
// lies on the square [0, n]^2's boundary; no node lies inside a side.
void expect_conforming(const CoreMesh& m, double n) {
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (!m.cell_live(c)) continue;
    EXPECT_GT(signed_area(m, c), 0) << "cell " << c;
    for (int k = 1; k <= 3; ++k) {
      const int32_t p = m.nodix(c, kTriSide[k][0]), q = m.nodix(c, kTriSide[k][1]);
      const int32_t x = m.nabor(c, k);
      if (x > 0) {
        EXPECT_GT(m.node_slot(x, p), 0) << "cell " << c << " side " << k;
        EXPECT_GT(m.node_slot(x, q), 0) << "cell " << c << " side " << k;
        EXPECT_EQ(m.nabor_slot(x, c), 6 - m.node_slot(x, p) - m.node_slot(x, q));
      } else {
        const DPoint3 &P = m.pos[p], &Q = m.pos[q];
        const bool edge = (P.x == 0 && Q.x == 0) || (P.x == n && Q.x == n) ||
                          (P.y == 0 && Q.y == 0) || (P.y == n && Q.y == n);
        EXPECT_TRUE(edge) << "open side " << p << "-" << q << " of cell " << c;
      }
    }
  }
}

// CoreRefine::split_cell2 with a neighbour: side 1 of a and side 1 of b.
TEST_F(CoreRefineTest, BisectionWithANeighbourTables) {
  CompMesh m(nullptr, 1, 1);
  m.set_cell_type(2, 1, 1);
  add_node(m, 0, 0);
  add_node(m, 2, 0);
  add_node(m, 0, 2);
  add_node(m, 2, 2);
  const int32_t a = m.make_triangle(1, 2, 3, 1);  // side 1: 2-3
  const int32_t b = m.make_triangle(4, 3, 2, 1);  // side 1: 3-2
  m.resolve_nabors2();
  m.build_side_lists(true);
  m.set_cell_side_bdid(a, 2, 7);
  m.splithistory = 1;
  m.measure[a] = 8;
  m.measure[b] = 4;
  const int32_t s0 = m.sidix(a, 1);
  int32_t g = 0, d = 0;
  const int32_t P = CoreRefine::split_cell2(m, a, 1, b, 1, &g, &d);
  EXPECT_EQ(m.pos[P].x, 1);
  EXPECT_EQ(m.pos[P].y, 1);
  EXPECT_EQ(m.nodekind[P], Interior);
  EXPECT_EQ(m.ncells, 4);
  ASSERT_EQ(m.splitnode[a].size(), 1);
  EXPECT_EQ(m.splitnode[a][1], 19);
  EXPECT_EQ(m.splitnode[b][1], 34);
  EXPECT_EQ(m.splitnode[g][1], 51);
  EXPECT_EQ(m.splitnode[d][1], 66);
  EXPECT_EQ(m.measure[a], 2);
  EXPECT_EQ(m.measure[d], 2);
  EXPECT_EQ(m.measure[b], 1);
  EXPECT_EQ(m.measure[g], 1);
  EXPECT_TRUE(m.cellflags[g] & CELL_SPLITTED);
  // d took a's boundary side 3-1 and the flag it brings.
  EXPECT_EQ(m.nodix(d, 1), 1);
  EXPECT_EQ(m.nodix(d, 2), P);
  EXPECT_EQ(m.nodix(d, 3), 3);
  EXPECT_EQ(m.sbdid[m.sidix(d, 2)], 7);
  EXPECT_TRUE(m.cellflags[d] & CELL_BOUND);
  EXPECT_FALSE(m.cellflags[a] & CELL_BOUND);
  EXPECT_EQ(m.sidix(a, 1), s0);
  EXPECT_EQ(m.srefnode[s0], P);
  EXPECT_EQ(m.check_mesh("split", 319), nullptr);
  expect_conforming(m, 2);
}

// A boundary side bisected alone: one new cell; the new node is an Edge
// node with the side's boundary id, the half side copies its data.
TEST_F(CoreRefineTest, BisectionOfABoundarySide) {
  CompMesh m(nullptr, 1, 1);
  m.set_cell_type(2, 1, 1);
  add_node(m, 0, 0);
  add_node(m, 2, 0);
  add_node(m, 1, 0.5);
  const int32_t a = m.make_triangle(1, 2, 3, 1);
  m.resolve_nabors2();
  m.build_side_lists(true);
  m.set_cell_side_bdid(a, 3, 5);  // 1-2, the longest
  m.splithistory = 1;
  ASSERT_EQ(CoreRefine::longest_side2(m, a, 0, true), 3);
  // Boundary sides not allowed: the earlier running maximum, side 1.
  EXPECT_EQ(CoreRefine::longest_side2(m, a, 0, false), 1);
  const int32_t P = CoreRefine::refine_cell2(m, a, true);
  ASSERT_GT(P, 0);
  EXPECT_EQ(m.ncells, 2);
  EXPECT_EQ(m.nodekind[P], Edge);
  EXPECT_EQ(m.nbdid[P], 5);
  int halves = 0;
  for (int32_t s = 1; s <= m.nsides; ++s)
    if (m.sbdid[s] == 5) {
      ++halves;
      EXPECT_EQ(m.sidekind[s], Edge);
    }
  EXPECT_EQ(halves, 2);
  // Without a neighbour: d first; row 3 puts the new node at d's vertex 1
  // and a's vertex 2.
  EXPECT_EQ(m.splitnode[2][1], 16 + 1);
  EXPECT_EQ(m.splitnode[a][1], 32 + 2);
  EXPECT_EQ(m.check_mesh("boundary split", 319), nullptr);
}

// The mended fault: the neighbour would be cut across its long boundary
// side, which is not allowed, so it cannot be bisected first; the cell is
// refused and the mesh left as it was. With boundary sides allowed both
// are bisected and the mesh stays conforming.
TEST_F(CoreRefineTest, NeighbourThatCannotBeBisectedRefusesTheCell) {
  for (bool allow : {false, true}) {
    CompMesh m(nullptr, 1, 1);
    m.set_cell_type(2, 1, 1);
    add_node(m, 2, 1);          // N1
    add_node(m, 0, 0);          // N2
    add_node(m, 4, 0);          // N3
    add_node(m, 0.776, 0.947);  // X, just beyond N1-N2
    const int32_t n = m.make_triangle(1, 2, 3, 1);
    const int32_t a = m.make_triangle(4, 2, 1, 1);
    m.resolve_nabors2();
    m.build_side_lists(true);
    m.set_cell_side_bdid(n, 1, 1);
    ASSERT_EQ(CoreRefine::longest_side2(m, a, 0, allow), 1);
    ASSERT_EQ(m.nabor(a, 1), n);
    const int32_t P = CoreRefine::refine_cell2(m, a, allow);
    EXPECT_EQ(m.splitnest, 0);
    if (!allow) {
      EXPECT_EQ(P, 0);
      EXPECT_EQ(m.ncells, 2);
      EXPECT_EQ(m.nnodes, 4);
    } else {
      EXPECT_GT(P, 0);
      EXPECT_EQ(m.ncells, 5);
    }
    EXPECT_EQ(m.check_mesh("refused", 319), nullptr);
    for (int32_t c = 1; c <= m.ncells; ++c) {
      for (int k = 1; k <= 3; ++k) {
        const int32_t x = m.nabor(c, k);
        if (x > 0) {
          EXPECT_GT(m.nabor_slot(x, c), 0);
        }
      }
    }
  }
}

// Random sequences of conforming bisections over a 3 x 3 grid carrying a
// field: after every step the mesh passes its check with no hanging node,
// and the field (linear, quadratic or cubic, of the cells' order) is exact.
// The bisections make cells of several generations whose new sides are
// seen reversed from one of their two cells, which the cubic side
// functions' sign depends on.
TEST_F(CoreRefineTest, RandomSequencesKeepTheMeshAndTheField) {
  for (int order : {1, 2, 3}) {
    auto f = [order](const DPoint3& p) {
      switch (order) {
        case 1:
          return 1 + 2 * p.x - 3 * p.y;
        case 2:
          return 1 + p.x * p.x - 2 * p.x * p.y + 0.5 * p.y;
        default:
          return p.x * p.x * p.x + p.x * p.y * p.y + p.y * p.y * p.y - 0.5 * p.x * p.y;
      }
    };
    for (unsigned seed : {1u, 7u, 23u}) {
      CompMesh m(nullptr, 1, 1);
      build_grid(m, 3);
      m.resolve_nabors2();
      m.build_side_lists(true);
      m.set_basis(2, order, 1);
      Unknowns u;
      u.bind(m, 1);
      m.build_coefficients(2);
      fill_field(m, u, f);
      std::mt19937 random(seed);
      int made = 0;
      for (int step = 0; step < 40; ++step) {
        const int32_t c = 1 + static_cast<int32_t>(random() % static_cast<unsigned>(m.ncells));
        const bool allow = random() % 4 != 0;
        if (CoreRefine::refine_cell2(m, c, allow) > 0) ++made;
        ASSERT_EQ(m.check_mesh("random", 319), nullptr) << "seed " << seed << " step " << step;
        ASSERT_EQ(m.splitnest, 0);
      }
      EXPECT_GT(made, 20);
      expect_conforming(m, 3);
      double area = 0;
      for (int32_t c = 1; c <= m.ncells; ++c) area += signed_area(m, c);
      EXPECT_NEAR(area, 9, 1e-12);
      int reversed = 0;
      std::uniform_real_distribution<double> unit(0, 1);
      for (int32_t c = 1; c <= m.ncells; ++c) {
        Element e;
        m.load_element(&e, c);
        e.load_var_slices_v(m.ucoflist, m.ucofnum);
        for (int k = 1; k <= 3; ++k) reversed += e.orient[k] < 0;
        // A random inner point besides a vertex, a midside and a point a
        // third of the way along a side.
        const double r1 = unit(random), r2 = unit(random) * (1 - r1);
        for (const auto& L :
             {std::array<double, 4>{r1, r2, 1 - r1 - r2, 0}, std::array<double, 4>{1, 0, 0, 0},
              std::array<double, 4>{0.5, 0.5, 0, 0},
              std::array<double, 4>{0, 1.0 / 3, 2.0 / 3, 0}}) {
          e.locator.set_local(L.data());
          DPoint3 at{0, 0, 0};
          e.local_to_global(at, L.data());
          ASSERT_NEAR(e.locator.interpolate(e.CSLICES[1]), f(at), 1e-10)
              << "order " << order << " seed " << seed << " cell " << c;
        }
      }
      EXPECT_GT(reversed, 0);
    }
  }
}

// CoreRefine::split_cell1: the midpoint node, the links on both sides of a
// periodic link, and the field at the new node.
TEST_F(CoreRefineTest, SegmentSplit) {
  TestMesh line;
  build_line(line, 2);
  line.resolve_nabors1();
  line.nabor(2, 1) = -1;  // periodic: the end of cell 2 links to cell 1
  line.nabor(1, 2) = -2;
  const int32_t P = CoreRefine::split_cell1(line, 2);
  const int32_t k = line.ncells;
  EXPECT_EQ(line.pos[P].x, 1.5);
  EXPECT_EQ(line.nodekind[P], Edge);
  EXPECT_EQ(line.nodix(2, 2), P);
  EXPECT_EQ(line.nodix(k, 1), P);
  EXPECT_EQ(line.nodix(k, 2), 3);
  EXPECT_EQ(line.nabor(k, 1), -1);
  EXPECT_EQ(line.nabor(1, 2), -k);
  EXPECT_EQ(line.nabor(2, 1), k);
  EXPECT_EQ(line.nabor(k, 2), 2);

  CompMesh m(nullptr, 1, 1);
  build_line(m, 2);
  m.resolve_nabors1();
  m.set_basis(1, 1, 1);
  Unknowns u;
  u.bind(m, 1);
  m.build_coefficients(1);
  for (int32_t n = 1; n <= 3; ++n) u[1][m.nodecoflist[1][n]] = 3 - 2 * m.pos[n].x;
  m.splithistory = 1;
  const int32_t Q = CoreRefine::split_cell1(m, 1);
  EXPECT_NEAR(u[1][m.nodecoflist[1][Q]], 3 - 2 * 0.5, 1e-12);
  EXPECT_EQ(m.splitnode[1][1], 18);
  EXPECT_EQ(m.splitnode[m.ncells][1], 33);
  EXPECT_EQ(CoreRefine::refine_cell(m, 2), m.nnodes);
}

// CoreMesh::split_cell_at_node2: three cells around the node, relinked.
TEST_F(CoreRefineTest, SplitAtAnInnerNode) {
  TestMesh m;
  build_square(m);
  m.resolve_nabors2();
  const int32_t P = add_node(m, 0.7, 0.3);
  m.split_cell_at_node2(1, P);
  EXPECT_EQ(m.ncells, 4);
  EXPECT_EQ(m.nodecells[P].size(), 3);
  EXPECT_EQ(m.check_mesh("at node", 0x1F), nullptr);
  expect_conforming(m, 1);
}

}  // namespace

namespace {

// CoreMesh::scan_legs2 with the registered bisection: a triangle whose
// longest side is exactly twice its mean node spacing stays; a longer one
// is subdivided, conformingly.
TEST_F(CoreRefineTest, ScanSubdividesLongSides) {
  register_refinement_parts();
  for (double spacing : {1.0, 0.999}) {
    CompMesh m(nullptr, 1, 1);
    build_square(m);  // diagonal sqrt(2)
    m.resolve_nabors2();
    for (int32_t i = 1; i <= 4; ++i) m.nodescale[i] = spacing * std::sqrt(2.0) / 2;
    const int32_t changed = m.scan_legs2(LVector{});
    if (spacing == 1.0) {
      EXPECT_EQ(changed, 0);
      EXPECT_EQ(m.ncells, 2);
    } else {
      EXPECT_GE(changed, 1);
      EXPECT_EQ(m.ncells, 4);
      expect_conforming(m, 1);
    }
    EXPECT_EQ(m.check_mesh("scan", 0x1F), nullptr);
  }
}

}  // namespace

namespace {

// CoreRefine::longest_side2: the side shared with the cell the refinement
// comes from wins when longer than 0.8 of the longest side; at exactly 0.8
// (sides 20 and 25) it does not.
TEST_F(CoreRefineTest, SharedSidePreferredAboveFourFifths) {
  for (double y : {12.0, 12.1}) {
    TestMesh m;
    m.set_cell_type(2, 1, 1);
    add_node(m, 9, y);    // N1
    add_node(m, 0, 0);    // N2
    add_node(m, 25, 0);   // N3
    add_node(m, 25, 20);  // beyond N3-N1
    const int32_t k = m.make_triangle(1, 2, 3, 1);
    const int32_t n = m.make_triangle(1, 3, 4, 1);
    m.resolve_nabors2();
    ASSERT_EQ(m.nabor(k, 2), n);
    EXPECT_EQ(CoreRefine::longest_side2(m, k, 0, true), 1);
    EXPECT_EQ(CoreRefine::longest_side2(m, k, n, true), y == 12.0 ? 1 : 2) << y;
  }
}

// CoreRefine::split_side_between: an interior side is bisected with both
// its cells; a boundary side (one cell) is refused.
TEST_F(CoreRefineTest, SplitSideBetweenNodes) {
  CompMesh m(nullptr, 1, 1);
  build_square(m);
  m.resolve_nabors2();
  m.build_side_lists(true);
  EXPECT_EQ(CoreRefine::split_side_between(m, 1, 2), 0);
  EXPECT_EQ(m.ncells, 2);
  const int32_t P = CoreRefine::split_side_between(m, 3, 1);
  ASSERT_GT(P, 0);
  EXPECT_EQ(m.pos[P].x, 0.5);
  EXPECT_EQ(m.pos[P].y, 0.5);
  EXPECT_EQ(m.ncells, 4);
  EXPECT_EQ(m.nodecells[P].size(), 4);
  EXPECT_EQ(m.check_mesh("between", 319), nullptr);
  expect_conforming(m, 1);
}

}  // namespace

namespace {

// CoreRefine::split_cell2 on a curved cell: the new node lies on the curve
// (the chord's midpoint plus the bulge) and both halves of the side carry
// a quarter of the old bulge.
TEST_F(CoreRefineTest, CurvedSideSplitsOnTheCurve) {
  TestMesh m;
  m.set_cell_type(2, 1, 1);
  m.curved = 1;
  add_node(m, 0, 0);
  add_node(m, 2, 0);
  add_node(m, 1, 0.5);
  const int32_t a = m.make_triangle(1, 2, 3, 1);
  m.resolve_nabors2();
  m.build_side_lists(true);
  const int32_t s0 = m.sidix(a, 3);  // 1-2, on the boundary
  m.sbdid[s0] = 4;
  m.sidekind[s0] = Edge;
  m.sideflags[s0] |= SIDE_WARP;
  m.bulge[s0] = DPoint3{0, -0.4, 0};
  m.cellflags[a] |= CELL_WARP;
  ASSERT_EQ(CoreRefine::longest_side2(m, a, 0, true), 3);
  const int32_t P = CoreRefine::refine_cell2(m, a, true);
  ASSERT_GT(P, 0);
  EXPECT_EQ(m.pos[P].x, 1);
  EXPECT_EQ(m.pos[P].y, -0.4);
  EXPECT_EQ(m.nodekind[P], Edge);
  int halves = 0;
  for (int32_t s = 1; s <= m.nsides; ++s)
    if (m.sbdid[s] == 4) {
      ++halves;
      EXPECT_NEAR(m.bulge[s].y, -0.1, 1e-15);
      EXPECT_TRUE(m.sideflags[s] & SIDE_WARP);
    }
  EXPECT_EQ(halves, 2);
  for (int32_t c = 1; c <= m.ncells; ++c) EXPECT_TRUE(m.cellflags[c] & CELL_WARP) << c;
  EXPECT_EQ(m.check_mesh("curved", 0x3F), nullptr);
}

}  // namespace
