// Mesh storage: construction and cell types, chunked growth, creation,
// deletion, expunge and prune, compression with its remaps, the whole-core
// copy and the size report.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "containers/tests/test_support.h"
#include "equations/element.h"
#include "mesh/model/tests/comp_mesh_grid.h"
#include "mesh/model/tests/test_meshes.h"

namespace {

class CoreMeshStorage : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
  }
};

TEST_F(CoreMeshStorage, FreshMeshAndCellTypes) {
  TestMesh m;
  EXPECT_EQ(m.cellchunk, 16384);
  EXPECT_EQ(m.nodechunk, 16384);
  EXPECT_EQ(m.sidechunk, 16384);
  EXPECT_EQ(m.legchunk, 16384);
  EXPECT_EQ(m.ncells + m.nnodes + m.maxcells + m.maxnodes, 0);
  EXPECT_TRUE(m.areatrap);
  EXPECT_FALSE(m.trapping);

  struct Case {
    int ndim, order, gorder;
    bool moving;
    uint32_t basis, gbasis;
    int gorder_after;
    bool curved;
  } cases[] = {{2, 3, 0, false, kTri10, kTri6, 2, true},
               {3, 1, 0, false, kTet4, kTet4, 1, false},
               {2, 2, 1, false, kTri6, kTri3, 1, false},
               {2, 2, 1, true, kTri6, kTri6, 2, true},
               {1, 2, 2, false, kLine3, kLine3, 2, true}};
  for (const Case& c : cases) {
    TestMesh t;
    t.moving = c.moving;
    t.set_cell_type(c.ndim, c.order, c.gorder);
    EXPECT_EQ(t.basis->id, c.basis);
    EXPECT_EQ(t.gbasis->id, c.gbasis);
    EXPECT_EQ(t.gorder, c.gorder_after);
    EXPECT_EQ(t.curved != 0, c.curved);
    EXPECT_EQ(t.nodecell_limit, (c.ndim + 1) * (c.ndim + 1) * (c.ndim + 1) * (c.ndim + 1));
    EXPECT_EQ(t.lbasis, linear_basis_of(c.ndim));
    EXPECT_EQ(t.element->mesh, &t);
  }
  // A curved 1-D setting keeps no bulges.
  TestMesh line;
  line.set_cell_type(1, 2, 2);
  EXPECT_EQ(line.bulge.capacity(), 0);
}

TEST_F(CoreMeshStorage, RetypingKeepsExistingRows) {
  TestMesh m;
  build_square(m);
  m.resolve_nabors2();
  m.set_cell_type(2, 2, 0);
  EXPECT_EQ(m.nodix(2, 3), 4);
  EXPECT_EQ(m.nabor(1, 2), 2);
  EXPECT_EQ(m.nbasis, 6);
}

TEST_F(CoreMeshStorage, ChunkedGrowth) {
  TestMesh m;
  m.set_cell_type(2, 1, 1);
  for (int i = 1; i <= 16385; ++i) m.new_cell(1);
  EXPECT_EQ(m.ncells, 16385);
  EXPECT_EQ(m.maxcells, 32768);
  EXPECT_GE(m.cellflags.capacity(), 32768);
  EXPECT_GE(m.nabor.row_capacity(), 32768);
  EXPECT_EQ(m.cellchunk, 16384);
  m.more_cells(0, 524289);
  EXPECT_EQ(m.maxcells, 524288 + 16384);
  EXPECT_EQ(m.cellchunk, 32768);
  EXPECT_EQ(m.ncells, 16385);  // the count never shrinks
  // New cells are live with their region and cleared neighbours.
  const int32_t c = m.new_cell(7);
  EXPECT_EQ(m.cellflags[c], CELL_LIVE);
  EXPECT_EQ(m.cellreg[c], 7);
  EXPECT_EQ(m.nabor(c, 1), 0);
}

// Cell by cell and node by node to past a million: the capacities keep the
// chunk rule, while the arrays move only a few times (storage following the
// capacity chunk by chunk would copy each of them some fifty times), and
// every row that came into use holds what was written there.
TEST_F(CoreMeshStorage, GrowthToAMillionMovesTheArraysRarely) {
  TestMesh m;
  m.set_cell_type(2, 1, 1);
  const int32_t n = 1'050'000;
  int moves[3] = {0, 0, 0};
  const void* was[3] = {nullptr, nullptr, nullptr};
  int32_t want_cap = 0, chunk = 16384;
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t c = m.new_cell(i % 7);
    m.nodix(c, 1) = i;
    const int32_t p = m.new_node(DPoint3{double(i), 0, 0}, 0);
    ASSERT_EQ(c, i);
    ASSERT_EQ(p, i);
    if (i > want_cap) {
      want_cap = (want_cap + chunk + chunk - 1) / chunk * chunk;
      if (32 * static_cast<int64_t>(chunk) < want_cap) chunk *= 2;
    }
    ASSERT_EQ(m.maxcells, want_cap) << "cell " << i;
    const void* now[3] = {m.nabor.data, m.cellflags.data, m.pos.data};
    for (int k = 0; k < 3; ++k)
      if (now[k] != was[k]) {
        ++moves[k];
        was[k] = now[k];
      }
  }
  EXPECT_EQ(m.maxnodes, m.maxcells);
  EXPECT_EQ(m.cellchunk, 65536);
  for (int k = 0; k < 3; ++k) EXPECT_LE(moves[k], 12) << "array " << k;
  for (int32_t i = 1; i <= n; i += 9973) {
    EXPECT_EQ(m.nodix(i, 1), i);
    EXPECT_EQ(m.nabor(i, 2), 0);
    EXPECT_EQ(m.cellreg[i], i % 7);
    EXPECT_EQ(m.cellflags[i], CELL_LIVE);
    EXPECT_EQ(m.pos[i].x, double(i));
    EXPECT_EQ(m.nodecells[i].size(), 0);
  }
}

// The n x n grid of the unit square, the links resolved.
void build_grid(CoreMesh& m, int n) {
  Grid{n}.build(m);
  m.resolve_nabors2();
}

// The side table is sized once for all its sides: capacity and chunk end
// where as many single new sides would leave them, from a fresh mesh and on
// a rebuild, and every row links the cells that hold the side.
TEST_F(CoreMeshStorage, SideTableGrowsAsSingleSidesWould) {
  struct Case {
    int n;
    int32_t chunk;
  } cases[] = {{1, 16384}, {3, 5}, {6, 4}, {9, 2}, {12, 1}};
  for (const Case& c : cases) {
    TestMesh m;
    build_grid(m, c.n);
    m.sidechunk = c.chunk;
    for (int pass = 1; pass <= 2; ++pass) {
      m.build_side_lists(true);
      ASSERT_EQ(m.nsides, 3 * c.n * c.n + 2 * c.n) << "n " << c.n;
      TestMesh single;
      single.set_cell_type(2, 1, 1);
      single.sidechunk = c.chunk;
      for (int32_t s = 1; s <= m.nsides; ++s) single.new_side(1, 0);
      if (pass == 1) {
        EXPECT_EQ(m.maxsides, single.maxsides) << "n " << c.n;
        EXPECT_EQ(m.sidechunk, single.sidechunk) << "n " << c.n;
      }
      EXPECT_GE(m.sidecells.row_capacity(), m.maxsides);
      EXPECT_GE(m.sbdid.capacity(), m.maxsides);
      EXPECT_EQ(m.srefnode.size(), m.nsides);
      int boundary = 0;
      for (int32_t s = 1; s <= m.nsides; ++s) {
        const int32_t a = m.sidecells(s, 1), b = m.sidecells(s, 2);
        ASSERT_GT(a, 0) << "side " << s;
        EXPECT_TRUE(b == 0 || b > a) << "side " << s;
        boundary += b == 0;
        EXPECT_EQ(m.sideflags[s], SIDE_LIVE);
        int32_t p = 0, q = 0;
        for (int k = 1; k <= 3; ++k)
          if (m.sidix(a, k) == s) m.cell_side_nodes2(p, q, a, k);
        EXPECT_TRUE(p > 0 && (m.srefnode[s] == p || m.srefnode[s] == q)) << "side " << s;
      }
      EXPECT_EQ(boundary, 4 * c.n);
      for (int32_t e = 1; e <= m.ncells; ++e)
        for (int k = 1; k <= 3; ++k) {
          const int32_t s = m.sidix(e, k), o = m.nabor(e, k);
          EXPECT_TRUE(m.sidecells(s, 1) == e || m.sidecells(s, 2) == e);
          if (o > 0) {
            EXPECT_EQ(m.sidix(o, m.find_nabor_slot(o, e)), s);
          }
        }
      EXPECT_EQ(m.check_mesh("sides", 0x02 | 0x10), nullptr);
    }
  }
}

TEST_F(CoreMeshStorage, NodesAndMakeNode) {
  TestMesh m;
  m.set_cell_type(2, 1, 1);
  const int32_t a = m.new_node({1, 2, 0}, 5);
  EXPECT_EQ(m.nbdid[a], 5);
  EXPECT_EQ(m.nodekind[a], Interior);
  EXPECT_EQ(m.nodeflags[a], NODE_LIVE);
  EXPECT_EQ(m.make_node({1.0001, 2, 0}, 0, 0.001), a);
  EXPECT_EQ(m.make_node({1, 2, 0}, 0, 0.0), 2);  // a tolerance of 0 never matches
  EXPECT_EQ(m.make_node({1, 2, 0}, 0, 0.001), a);
  m.delete_node(a);
  EXPECT_EQ(m.make_node({1, 2, 0}, 1, 0.001), a);  // dead nodes still match
  EXPECT_EQ(m.nnodes, 2);
}

TEST_F(CoreMeshStorage, DeleteExpungeAndPrune) {
  TestMesh m;
  build_square(m);
  m.resolve_nabors2();
  m.build_side_lists(false);
  EXPECT_EQ(m.nsides, 5);
  m.delete_cell(2);
  EXPECT_EQ(m.nabor(1, 2), 0);  // cell 1 no longer sees cell 2
  EXPECT_EQ(m.nodix(2, 1), 0);
  EXPECT_EQ(m.cellflags[2], 0);
  EXPECT_EQ(m.nodecells[4].size(), 1);  // node lists are expunge's work

  TestMesh e;
  build_square(e);
  e.resolve_nabors2();
  e.build_side_lists(false);
  e.expunge(2);
  EXPECT_FALSE(e.node_live(4));  // only cell 2 used node 4
  EXPECT_TRUE(e.node_live(3));
  EXPECT_EQ(e.deadcells, 1);
  int dead_sides = 0;
  for (int s = 1; s <= e.nsides; ++s) dead_sides += !e.side_live(s);
  EXPECT_EQ(dead_sides, 2);

  TestMesh p;
  build_square(p);
  p.prune_mesh(1, 0, 0);
  EXPECT_EQ(p.ncells, 2);  // counts are not lowered
  EXPECT_FALSE(p.cell_live(2));
  EXPECT_TRUE(p.cell_live(1));
}

TEST_F(CoreMeshStorage, CompressionRenumbersSurvivors) {
  TestMesh m;
  build_hexagon(m);
  m.resolve_nabors2();
  m.build_side_lists(false);
  const int32_t sides = m.nsides;
  // Nothing dead: identity remaps, nothing changes.
  EXPECT_EQ(m.mesh_compress(0, 0), 0);
  for (int i = 1; i <= m.ncells; ++i) EXPECT_EQ(m.cellremap[i], i);
  EXPECT_EQ(m.nsides, sides);

  m.expunge(2);
  EXPECT_NE(m.mesh_compress(0, 0), 0);
  EXPECT_EQ(m.ncells, 5);
  EXPECT_EQ(m.cellremap[2], 0);
  EXPECT_EQ(m.cellremap[6], 5);
  EXPECT_EQ(m.nnodes, 7);  // every ring node still has a cell
  EXPECT_EQ(m.deadcells, 0);
  EXPECT_EQ(m.nsides, sides - 1);
  m.validnabors = 1;
  EXPECT_EQ(m.check_mesh("after", 0x1F), nullptr);
  for (int c = 1; c <= m.ncells; ++c)
    for (int k = 1; k <= 3; ++k) {
      const int32_t s = m.sidix(c, k);
      EXPECT_TRUE(m.sidecells(s, 1) == c || m.sidecells(s, 2) == c) << c << "," << k;
    }
}

TEST_F(CoreMeshStorage, CompressionKeepsJumpSignsAndDropsOrphanSides) {
  TestMesh m;
  m.set_cell_type(2, 1, 1);
  for (int i = 0; i < 9; ++i) add_node(m, i % 3, i / 3);
  for (int i = 0; i < 7; ++i) m.make_triangle(1, 2, 5, 1);
  m.nabor(7, 1) = -7;
  m.cellflags[3] = 0;
  m.cellflags[4] = 0;
  m.cell_compress(0, 0);
  EXPECT_EQ(m.cellremap[7], 5);
  EXPECT_EQ(m.nabor(5, 1), -5);

  TestMesh s;
  build_square(s);
  s.resolve_nabors2();
  s.build_side_lists(false);
  const int32_t only2 = s.sidix(2, 1);  // side (3,4), used by cell 2 alone
  s.delete_cell(2);
  s.cell_compress(0, 0);
  EXPECT_FALSE(s.side_live(only2));
}

TEST_F(CoreMeshStorage, NodeCompressionMapsDeadCellRowsToo) {
  TestMesh m;
  build_square(m);
  m.delete_node(2);
  m.delete_cell(1);
  m.nodix(1, 1) = 3;  // a stale row of a dead cell
  m.node_compress(0, 0);
  EXPECT_EQ(m.nnodes, 3);
  EXPECT_EQ(m.nodix(1, 1), 2);
  EXPECT_EQ(m.nodix(2, 2), 2);
  EXPECT_EQ(m.leg_compress(0, 0), 0);
  // The dropped nodes are gone: no dead node is left to count (the count
  // used to double, and a compressed mesh then read as holding deleted
  // nodes).
  EXPECT_EQ(m.deadnodes, 0);
}

TEST_F(CoreMeshStorage, OneAndThreeDimensionalMeshesSurviveCompression) {
  // 1-D: drop the middle segment of four; the two halves stay consistent.
  TestMesh line;
  build_line(line, 4);
  line.resolve_nabors1();
  line.build_side_lists(false);
  EXPECT_EQ(line.nsides, 5);
  line.expunge(2);
  line.mesh_compress(0, 0);
  EXPECT_EQ(line.ncells, 3);
  EXPECT_EQ(line.nnodes, 5);
  EXPECT_EQ(line.nabor(2, 2), 0);  // the old third segment lost its neighbour
  EXPECT_EQ(line.nabor(2, 1), 3);
  EXPECT_EQ(line.check_mesh("LINE", 0x1A), nullptr);
  const std::string text = printed([&](FILE* f) { line.print_mesh(f, "LINE", 0); });
  EXPECT_NE(text.find(" LINE 1D GRID REPORT("), std::string::npos);
  EXPECT_NE(text.find(" 5 NODES   3 CELLS   5 SIDES   0 LEGS\n"), std::string::npos) << text;

  // 3-D with sides and legs: removing one tetrahedron renumbers its
  // survivor's legs and faces.
  TestMesh t;
  build_two_tets(t);
  t.resolve_nabors3(0);
  t.build_side_lists(false);
  t.build_leg_lists(false);
  t.expunge(1);
  EXPECT_NE(t.mesh_compress(0, 0), 0);
  EXPECT_EQ(t.ncells, 1);
  EXPECT_EQ(t.nnodes, 4);
  EXPECT_EQ(t.nsides, 4);
  EXPECT_EQ(t.nlegs, 6);
  for (int k = 1; k <= 6; ++k) {
    EXPECT_GE(t.legix(1, k), 1);
    EXPECT_LE(t.legix(1, k), 6);
    EXPECT_EQ(t.legcells[t.legix(1, k)][1], 1);
  }
  EXPECT_EQ(t.check_mesh("TET", 0x1E), nullptr);
}

// A mesh whose problem keeps histories: each compression appends the old
// number of every survivor.
class HistoryMesh : public TestMesh {
 public:
  int owner_history_selection() const override { return 1; }
};

TEST_F(CoreMeshStorage, CompressionAppendsHistories) {
  HistoryMesh m;
  m.history = 1;
  build_hexagon(m);
  m.expunge(1);
  m.mesh_compress(0, 0);
  ASSERT_EQ(m.ncells, 5);
  EXPECT_EQ(m.cell_history[1].size(), 1);
  EXPECT_EQ(m.cell_history[1][1], 2);
  EXPECT_EQ(m.cell_history[5][1], 6);
  EXPECT_EQ(m.node_history[2].size(), 1);
  EXPECT_EQ(m.node_history[2][1], 2);
  m.expunge(1);
  m.mesh_compress(0, 0);
  ASSERT_EQ(m.cell_history[1].size(), 2);
  EXPECT_EQ(m.cell_history[1][1], 3);
  EXPECT_EQ(m.cell_history[1][2], 2);
}

TEST_F(CoreMeshStorage, CopyCoreAndSummary) {
  TestMesh m;
  build_square(m);
  m.resolve_nabors2();
  m.build_side_lists(false);
  TestMesh c;
  c.copy_core(m);
  EXPECT_EQ(c.ncells, 2);
  EXPECT_EQ(c.nsides, 5);
  EXPECT_EQ(c.nodix(2, 3), 4);
  EXPECT_EQ(c.nodecells[1].size(), 2);
  EXPECT_TRUE(c.validsides);
  const std::string text = printed([&](FILE* f) { m.mesh_summary(f, "TEST"); });
  EXPECT_NE(text.find("MESH_SUMMARY("), std::string::npos);
  EXPECT_NE(text.find("gtri3(2d) validsides=1 validlegs=0 validsiderefs=0 validlegrefs=0\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" CELLS=2 NODES=4 SIDES=5 LEGS=0\n"), std::string::npos);
  for (const char* label : {"NODIX", "NABOR", "SPLITNODE", "NODECELLS", "SIDECELLS", "BULGE"})
    EXPECT_NE(text.find(label), std::string::npos) << label;
}

}  // namespace
