// Neighbour resolution in 1-D, 2-D and 3-D, side and leg lists built from
// cells, ordering around a node, region contiguity, node chains, collapses
// and the cell geometry helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "base/rt_exception.h"
#include "equations/element.h"
#include "mesh/model/tests/test_meshes.h"
#include "solvers/locator.h"

namespace {

class CoreMeshNabors : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
  }
};

TEST_F(CoreMeshNabors, OneDimensional) {
  TestMesh m;
  build_line(m, 3);
  m.resolve_nabors1();
  EXPECT_TRUE(m.validnabors);
  // Entry 2 holds the neighbour at the first node, entry 1 the one at the second.
  EXPECT_EQ(m.nabor(2, 2), 1);
  EXPECT_EQ(m.nabor(2, 1), 3);
  EXPECT_EQ(m.nabor(1, 2), 0);
  m.nodix(3, 1) = 4;  // turned round: cells 2 and 3 meet head to head
  m.nodix(3, 2) = 3;
  try {
    m.resolve_nabors1();
    FAIL();
  } catch (const RTException& e) {
    EXPECT_EQ(std::string(e.message()).rfind("Error: Bad 1D Nabors\n", 0), 0u);
  }
}

TEST_F(CoreMeshNabors, TwoDimensional) {
  TestMesh m;
  build_square(m);
  EXPECT_EQ(m.resolve_nabors2(), 4);
  EXPECT_EQ(m.nabor(1, 2), 2);
  EXPECT_EQ(m.nabor(2, 3), 1);
  // Equal orientation across the shared side: not linked.
  TestMesh same;
  same.set_cell_type(2, 1, 1);
  add_node(same, 0, 0);
  add_node(same, 1, 0);
  add_node(same, 1, 1);
  add_node(same, 0, 1);
  same.make_triangle(1, 2, 3, 1);
  same.make_triangle(3, 1, 4, 1);
  same.resolve_nabors2();
  EXPECT_EQ(same.nabor(1, 2), 0);
  // A degenerate triangle is removed before the links are made.
  TestMesh deg;
  build_square(deg);
  deg.make_triangle(2, 3, 2, 1);
  EXPECT_EQ(deg.resolve_nabors2(), 4);
  EXPECT_EQ(deg.ncells, 2);
}

// The links as the side-by-side test of every pair on every node's list
// makes them, in node order, the last write winning.
void pairwise_nabors(const CoreMesh& m, LMatrix& t) {
  t.Create(m.ncells, 3, m.ncells);
  t.fill(0);
  for (int32_t n = 1; n <= m.nnodes; ++n) {
    if (!m.node_live(n)) continue;
    const LVector& cells = m.nodecells[n];
    for (int32_t i = 1; i <= cells.size(); ++i)
      for (int32_t j = i + 1; j <= cells.size(); ++j) {
        const int32_t A = cells[i], B = cells[j];
        for (int k = 1; k <= 3; ++k)
          for (int l = 1; l <= 3; ++l) {
            const int32_t a1 = m.nodix(A, kTriSide[k][0]), a2 = m.nodix(A, kTriSide[k][1]);
            const int32_t b1 = m.nodix(B, kTriSide[l][0]), b2 = m.nodix(B, kTriSide[l][1]);
            if (a1 == b2 && a2 == b1) {
              t(A, k) = B;
              t(B, l) = A;
            }
          }
      }
  }
}

// Plain fans take two comparisons per pair; lists that are not plain fans
// (a cell listed twice or on a node it lacks, a side held by three cells,
// two cells with the same corners) must still give the full test's links.
TEST_F(CoreMeshNabors, FanLinksMatchTheFullSideTest) {
  struct Case {
    const char* what;
    std::function<void(TestMesh&)> change;
  };
  const Case cases[] = {
      {"plain hexagon", [](TestMesh&) {}},
      {"cell listed twice", [](TestMesh& m) { m.nodecells[1].push(3); }},
      {"foreign cell on a list", [](TestMesh& m) { m.nodecells[2].push(4); }},
      {"cell missing from a list", [](TestMesh& m) { m.nodecells[1].remove_value(2); }},
      {"side held by three cells", [](TestMesh& m) { m.make_triangle(1, 3, 4, 1); }},
      {"the same corners turned round", [](TestMesh& m) { m.make_triangle(1, 4, 3, 1); }},
      {"a side twice in one direction", [](TestMesh& m) { m.make_triangle(3, 1, 5, 1); }},
  };
  for (const Case& c : cases) {
    TestMesh m;
    build_hexagon(m);
    // A second ring around node 3, so that fans of several sizes meet.
    const int32_t p = add_node(m, 1.5, 1.2), q = add_node(m, 0.9, 1.8);
    m.make_triangle(3, p, q, 1);
    m.make_triangle(3, q, 4, 1);
    m.make_triangle(2, p, 3, 1);
    c.change(m);
    LMatrix want;
    pairwise_nabors(m, want);
    m.resolve_nabors2();
    for (int32_t e = 1; e <= m.ncells; ++e)
      for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(m.nabor(e, k), want(e, k)) << c.what << " cell " << e << " side " << k;
  }
  // Two cells on the same corners turned round share all three sides; a
  // third cell on one of them makes the side's links depend on the order.
  for (const bool third : {false, true}) {
    TestMesh f;
    f.set_cell_type(2, 1, 1);
    add_node(f, 0, 0);
    add_node(f, 1, 0);
    add_node(f, 0, 1);
    add_node(f, 1, 1);
    f.make_triangle(1, 2, 3, 1);
    f.make_triangle(1, 3, 2, 1);
    if (third) f.make_triangle(1, 4, 2, 1);
    LMatrix want;
    pairwise_nabors(f, want);
    f.resolve_nabors2();
    for (int32_t e = 1; e <= f.ncells; ++e)
      for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(f.nabor(e, k), want(e, k)) << "folded pair, third " << third << " cell " << e;
  }
  // Overlapping cells whose lists run in an order where the links a node's
  // pairs write in turn differ from the last partner each slot meets.
  {
    TestMesh o;
    o.set_cell_type(2, 1, 1);
    for (int k = 0; k < 4; ++k) add_node(o, k & 1, k >> 1);
    o.make_triangle(1, 3, 2, 1);
    o.make_triangle(4, 3, 1, 1);
    o.make_triangle(4, 1, 2, 1);
    o.make_triangle(1, 2, 3, 1);
    const std::vector<std::vector<int32_t>> lists = {{4, 3, 2, 1}, {4, 3, 1}, {1, 4, 2}, {2, 3}};
    for (int32_t n = 1; n <= 4; ++n) {
      o.nodecells[n].len = 0;
      for (int32_t c : lists[n - 1]) o.nodecells[n].push(c);
    }
    LMatrix want;
    pairwise_nabors(o, want);
    o.resolve_nabors2();
    for (int32_t e = 1; e <= o.ncells; ++e)
      for (int k = 1; k <= 3; ++k) EXPECT_EQ(o.nabor(e, k), want(e, k)) << "overlap cell " << e;
  }
  // A list longer than a fan's room takes the full test too.
  TestMesh wide;
  wide.set_cell_type(2, 1, 1);
  add_node(wide, 0, 0);
  const int spokes = 40;
  for (int k = 0; k < spokes; ++k) {
    const double a = 2 * M_PI * k / spokes;
    add_node(wide, std::cos(a), std::sin(a));
  }
  for (int k = 0; k < spokes; ++k) wide.make_triangle(1, 2 + k, 2 + (k + 1) % spokes, 1);
  LMatrix want;
  pairwise_nabors(wide, want);
  EXPECT_EQ(wide.resolve_nabors2(), spokes);
  for (int32_t e = 1; e <= wide.ncells; ++e)
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(wide.nabor(e, k), want(e, k)) << "wide fan cell " << e;
}

TEST_F(CoreMeshNabors, ThreeDimensional) {
  TestMesh m;
  build_two_tets(m);
  m.resolve_nabors3(0);
  EXPECT_TRUE(m.validnabors);
  EXPECT_EQ(m.nabor(1, 4), 2);
  EXPECT_EQ(m.nabor(2, 4), 1);
  EXPECT_EQ(m.nabor(1, 1), 0);
  EXPECT_EQ(m.check_mesh("T", 0x1F), nullptr);
  // A third cell on the same face is reported and the entry kept.
  add_node(m, 0.1, 0.1, 2);
  m.make_tetrahedron(1, 2, 3, 6, 1);
  m.nabor(1, 4) = 2;
  LVector work;
  m.resolve_cell_nabors3(1, work);
  ASSERT_FALSE(m.messages.empty());
  EXPECT_EQ(m.messages.back(), "Too Many Neighbors for (1,2,3)");
  EXPECT_EQ(m.nabor(1, 4), 2);
}

// Every face of a block of tets against the cell holding the same three
// nodes, found by brute force: the whole-mesh pass and the pass over one
// node's cells each look a face up from one side only, so an entry left
// stale on the other side shows here.
TEST_F(CoreMeshNabors, ThreeDimensionalLinksEveryFaceBothWays) {
  TestMesh m;
  build_cubes(m, 3);
  auto across = [&m](int32_t c, int k) {
    int32_t f[3];
    for (int s = 0; s < 3; ++s) f[s] = m.nodix(c, kTetFace[k][s]);
    std::sort(f, f + 3);
    for (int32_t d = 1; d <= m.ncells; ++d) {
      if (d == c) continue;
      for (int j = 1; j <= 4; ++j) {
        int32_t g[3];
        for (int s = 0; s < 3; ++s) g[s] = m.nodix(d, kTetFace[j][s]);
        std::sort(g, g + 3);
        if (std::equal(f, f + 3, g)) return d;
      }
    }
    return int32_t{0};
  };
  auto expect_links = [&](const char* pass) {
    for (int32_t c = 1; c <= m.ncells; ++c)
      for (int k = 1; k <= 4; ++k)
        EXPECT_EQ(m.nabor(c, k), across(c, k)) << pass << " cell " << c << " face " << k;
  };
  for (int32_t c = 1; c <= m.ncells; ++c)
    for (int k = 1; k <= 4; ++k) m.nabor(c, k) = -1;
  m.resolve_nabors3(0);
  expect_links("whole mesh");
  // Node (1, 1, 1), inside the block: its cells' entries staled, then
  // resolved from the node.
  const int32_t centre = 1 + 1 + 4 * (1 + 4 * 1);
  ASSERT_EQ(m.nodecells[centre].size(), 24);
  for (int32_t i = 1; i <= m.nodecells[centre].size(); ++i)
    for (int k = 1; k <= 4; ++k) m.nabor(m.nodecells[centre][i], k) = -1;
  m.resolve_node_nabors3(centre);
  expect_links("one node");
  EXPECT_TRUE(m.messages.empty());
}

TEST_F(CoreMeshNabors, SideAndLegLists) {
  TestMesh m;
  build_square(m);
  m.resolve_nabors2();
  m.build_side_lists(true);
  EXPECT_EQ(m.nsides, 5);
  EXPECT_EQ(m.sidix(1, 1), 1);
  EXPECT_EQ(m.sidix(1, 3), 3);
  EXPECT_EQ(m.sidix(2, 3), m.sidix(1, 2));  // the diagonal keeps cell 1's number
  EXPECT_EQ(m.sidecells(m.sidix(1, 2), 2), 2);
  EXPECT_EQ(m.srefnode[1], 2);
  EXPECT_EQ(m.check_mesh("S", 0x02), nullptr);

  TestMesh t;
  build_two_tets(t);
  t.resolve_nabors3(0);
  t.build_side_lists(false);
  t.build_leg_lists(true);
  EXPECT_EQ(t.nsides, 7);
  EXPECT_EQ(t.nlegs, 9);
  // The three legs of the shared face list both cells.
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(t.legcells[t.legix(1, k)].size(), 2) << k;
  EXPECT_EQ(t.check_mesh("L", 0x06), nullptr);
  int32_t a = 0, b = 0;
  EXPECT_EQ(t.leg_nodes(a, b, t.legix(2, 4)), 4);
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 1);
  // Dead cells get no sides.
  TestMesh d;
  build_square(d);
  d.resolve_nabors2();
  d.cellflags[2] = 0;
  d.build_side_lists(false);
  EXPECT_EQ(d.nsides, 3);
  EXPECT_TRUE(d.cell_in_region(1, 0));
  EXPECT_FALSE(d.cell_in_region(2, 0));
  d.cellmat[1] = 3;
  EXPECT_TRUE(d.cell_in_region(1, -3));
  EXPECT_FALSE(d.cell_in_region(1, 2));
}

TEST_F(CoreMeshNabors, OrderingAroundNodes) {
  TestMesh m;
  build_hexagon(m);
  m.resolve_nabors2();
  // Shuffle, then order: a closed ring returns the first cell of the walk.
  m.nodecells[1][1] = 4;
  m.nodecells[1][4] = 1;
  const int32_t beyond = m.order_nodecells(1);
  EXPECT_EQ(beyond, m.nodecells[1][1]);
  for (int i = 1; i < 6; ++i) {
    const int32_t c = m.nodecells[1][i], n = m.nodecells[1][i + 1];
    EXPECT_NE(m.find_nabor_slot(c, n), 0) << i;
  }
  // A boundary node: the walk starts at the end of the fan and ends at 0.
  EXPECT_EQ(m.order_nodecells(3), 0);
  EXPECT_EQ(m.nodecells[3][1], 2);

  const int contiguous[] = {1, 1, 2, 2, 1, 1};
  TestMesh r;
  build_hexagon(r, contiguous);
  r.resolve_nabors2();
  LVector values(6);
  for (int c = 1; c <= 6; ++c) values[c] = r.cellreg[c];
  EXPECT_EQ(r.regions_contiguous_at(1, values), 0);
  const int split[] = {1, 2, 1, 2, 1, 2};
  TestMesh s;
  build_hexagon(s, split);
  s.resolve_nabors2();
  for (int c = 1; c <= 6; ++c) values[c] = s.cellreg[c];
  EXPECT_EQ(s.regions_contiguous_at(1, values), 1);
}

TEST_F(CoreMeshNabors, ChainsAndCollapses) {
  TestMesh m;
  build_hexagon(m);
  LVector chain(4);
  chain[1] = 2;
  chain[2] = 4;
  chain[3] = 3;
  chain[4] = 5;
  EXPECT_TRUE(m.chain_nodes(chain, 3));
  EXPECT_EQ(chain[2], 3);
  EXPECT_EQ(chain[3], 4);
  EXPECT_EQ(chain[4], 5);
  LVector far(2);
  far[1] = 2;
  far[2] = 5;
  EXPECT_FALSE(m.chain_nodes(far, 5));

  // Collapse ring node 3 into the centre: its two cells go.
  m.resolve_nabors2();
  LVector cells, shared;
  EXPECT_EQ(m.collapse_node(1, 3, cells, shared), 1);
  EXPECT_EQ(shared.size(), 2);
  EXPECT_FALSE(m.cell_live(1));
  EXPECT_FALSE(m.cell_live(2));
  EXPECT_FALSE(m.node_live(3));
  EXPECT_EQ(m.nodecells[1].size(), 4);
}

TEST_F(CoreMeshNabors, CellGeometry) {
  EXPECT_DOUBLE_EQ(signed_tet_volume({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}), 1.0 / 6);
  EXPECT_DOUBLE_EQ(signed_tet_volume({0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}), -1.0 / 6);
  TestMesh t;
  build_two_tets(t);
  EXPECT_GT(t.cell_volume3(1), 0);
  EXPECT_DOUBLE_EQ(t.madearea, t.cell_volume3(1) + t.cell_volume3(2));
  LVector nodes;
  t.side_nodes(nodes, 1, 1);
  EXPECT_EQ(nodes.size(), 3);
  EXPECT_EQ(nodes[2], 4);
  EXPECT_NEAR(t.leg_length3(1, 3), 1.0, 1e-15);
  int32_t n1 = 0, n2 = 0;
  double len = 0;
  // Cell 1 (0,0,0), (1,0,0), (0,1,0), (0.2,0.2,1): leg 1 (nodes 2, 3) is
  // the longest (1.414); a preferred leg wins above 0.8 of that (1.131).
  EXPECT_EQ(t.longest_leg3(1, n1, n2, len, 0, 0), 1);
  EXPECT_EQ(n1, 2);
  EXPECT_EQ(n2, 3);
  EXPECT_NEAR(len, std::sqrt(2.0), 1e-15);
  EXPECT_EQ(t.longest_leg3(1, n1, n2, len, 2, 4), 5);  // leg 4-2: 1.296
  EXPECT_EQ(n1, 4);
  EXPECT_EQ(t.longest_leg3(1, n1, n2, len, 1, 4), 1);  // leg 4-1: 1.039
  EXPECT_EQ(t.side_dof_mask(4), 0x787u);
  EXPECT_EQ(t.leg_dof_mask(4), 0x809u);  // vertices 4 and 1, leg bit 11

  // Element coordinates by cell form: straight triangle, then a warped one
  // in a tri6 mesh through the locator.
  TestMesh m;
  build_square(m);
  EXPECT_EQ(m.side_dof_mask(2), 0x25u);
  TestMesh line;
  build_line(line, 1);
  EXPECT_EQ(line.side_dof_mask(2), 0x2u);
  Locator* loc = &m.element->locator;
  m.load_element(m.element, 1);
  loc->x = 0.75;
  loc->y = 0.25;
  loc->z = 0;
  EXPECT_NEAR(m.cell_coords(1, loc), 0.25, 1e-15);
  TestMesh c;
  c.set_cell_type(2, 2, 2);
  add_node(c, 0, 0);
  add_node(c, 1, 0);
  add_node(c, 0, 1);
  c.make_triangle(1, 2, 3, 1);
  c.resolve_nabors2();
  c.build_side_lists(false);
  c.cellflags[1] |= CELL_WARP;
  c.bulge[1] = DPoint3{0.1, 0.1, 0};
  Locator* cl = &c.element->locator;
  cl->x = 0.55;
  cl->y = 0.55;
  cl->z = 0;
  // Outside the straight cell (L1 = -0.1), inside the bulged one.
  EXPECT_GT(c.cell_coords(1, cl), 0.0);
  EXPECT_NEAR(cl->L[0] + cl->L[1] + cl->L[2], 1.0, 1e-12);
  c.lbasis = basis_record(kNoBasis);
  c.cellflags[1] &= static_cast<uint16_t>(~CELL_WARP);
  try {
    c.cell_coords(1, cl);
    FAIL();
  } catch (const RTException& e) {
    EXPECT_EQ(std::string(e.message()).rfind("Error: Bad Cell Type (no_basis)\n", 0), 0u);
  }
}

}  // namespace
