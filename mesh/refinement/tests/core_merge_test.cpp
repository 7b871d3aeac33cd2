// CompRefine::merge_cell1 and merge_cell2: a split undone restores the
// mesh it came from (cells and links, whatever the numbering), the merged
// cells carry the sum of the parts' measures and give back one split code;
// a cell above the level, a cell made in this call, or a cell without a
// split history blocks the merge; the field is carried exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "mesh/model/comp_mesh.h"
#include "mesh/model/tests/comp_mesh_fixtures.h"
#include "mesh/model/tests/test_meshes.h"
#include "mesh/refinement/comp_refine.h"
#include "mesh/refinement/core_refine.h"
#include "mesh/refinement/tests/refine_test_support.h"

namespace {

class CompRefineMerge : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
  }
};

void fill_measures(CompMesh& m, double value) {
  for (int32_t c = 1; c <= m.ncells; ++c) m.measure[c] = value;
}

// A line of four segments, refined and merged back.
TEST_F(CompRefineMerge, LineSplitsUndoneOneByOne) {
  CompMesh m(nullptr, 1, 1);
  build_line(m, 4);
  m.resolve_nabors1();
  m.build_side_lists(true);
  m.splithistory = 1;
  const auto before = topology(m);
  fill_measures(m, 1);
  ASSERT_GT(CoreRefine::split_cell1(m, 2), 0);
  ASSERT_GT(CoreRefine::split_cell1(m, 5), 0);  // a child of 2, split again
  ASSERT_EQ(m.check_mesh("split", 319), nullptr);
  fill_measures(m, 0.5);
  const double total = live_measure(m);
  // Made in this call: nothing merges.
  EXPECT_EQ(CompRefine::merge_cell1(m, 5, 1), 0);
  for (int32_t c = 1; c <= m.ncells; ++c) m.cellflags[c] &= ~CELL_SPLITTED;
  // Above the level: blocked.
  m.measure[5] = 2;
  EXPECT_EQ(CompRefine::merge_cell1(m, 6, 1), 0);
  m.measure[5] = 0.5;
  EXPECT_EQ(merge_all(m, 1, CompRefine::merge_cell1), 2);
  EXPECT_DOUBLE_EQ(live_measure(m), total);
  EXPECT_EQ(live_cells(m), 4);
  EXPECT_EQ(m.check_mesh("merged", 319), nullptr);
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (!m.cell_live(c)) continue;
    EXPECT_EQ(m.splitnode[c].size(), 0) << c;
  }
  m.mesh_compress(319, 0);
  EXPECT_EQ(m.check_mesh("compressed", 319), nullptr);
  EXPECT_EQ(topology(m), before);
  EXPECT_EQ(m.ncells, 4);
  EXPECT_EQ(m.nnodes, 5);
  EXPECT_EQ(m.nsides, 5);
}

// Without a split history there is nothing to undo.
TEST_F(CompRefineMerge, NoHistoryNoMerge) {
  CompMesh m(nullptr, 1, 1);
  build_grid(m, 2);
  m.resolve_nabors2();
  m.build_side_lists(true);
  m.splithistory = 0;
  ASSERT_GT(CoreRefine::refine_cell2(m, 3, true), 0);
  fill_measures(m, 0);
  EXPECT_EQ(merge_all(m, 1, CompRefine::merge_cell2), 0);
}

// A bisection with a neighbour (four cells around the new node) and a
// boundary bisection (two cells) undone; one cell above the level blocks
// the four-cell merge.
TEST_F(CompRefineMerge, TriangleSplitsUndone) {
  CompMesh m(nullptr, 1, 1);
  build_grid(m, 2);
  m.resolve_nabors2();
  m.build_side_lists(true);
  m.splithistory = 1;
  const auto before = topology(m);
  // Cell 1 (0,0)-(1,0)-(1,1): its longest side is the diagonal, shared
  // with cell 2, which is bisected across it too.
  const int32_t P = CoreRefine::refine_cell2(m, 1, true);
  ASSERT_GT(P, 0);
  ASSERT_EQ(m.nodecells[P].size(), 4);
  fill_measures(m, 0.25);
  for (int32_t c = 1; c <= m.ncells; ++c) m.cellflags[c] &= ~CELL_SPLITTED;
  const int32_t blocker = m.nodecells[P][3];
  m.measure[blocker] = 2;
  EXPECT_EQ(CompRefine::merge_cell2(m, m.nodecells[P][1], 1), 0);
  EXPECT_EQ(m.check_mesh("blocked", 319), nullptr);
  m.measure[blocker] = 0.25;
  const double total = live_measure(m);
  EXPECT_EQ(CompRefine::merge_cell2(m, m.nodecells[P][2], 1), 2);
  EXPECT_DOUBLE_EQ(live_measure(m), total);
  EXPECT_EQ(m.check_mesh("merged", 319), nullptr);
  m.mesh_compress(319, 0);
  EXPECT_EQ(topology(m), before);
  EXPECT_EQ(m.nsides, 16);

  // A boundary bisection: a lone triangle.
  CompMesh t(nullptr, 1, 1);
  t.set_cell_type(2, 1, 1);
  add_node(t, 0, 0);
  add_node(t, 2, 0);
  add_node(t, 1, 0.5);
  t.make_triangle(1, 2, 3, 1);
  t.resolve_nabors2();
  t.build_side_lists(true);
  t.set_cell_side_bdid(1, 3, 5);
  t.splithistory = 1;
  const auto lone = topology(t);
  ASSERT_GT(CoreRefine::refine_cell2(t, 1, true), 0);
  ASSERT_EQ(t.ncells, 2);
  fill_measures(t, 0.25);
  EXPECT_EQ(merge_all(t, 1, CompRefine::merge_cell2), 1);
  EXPECT_DOUBLE_EQ(t.measure[1] + (t.cell_live(2) ? t.measure[2] : 0), 0.5);
  t.mesh_compress(319, 0);
  EXPECT_EQ(t.check_mesh("merged", 319), nullptr);
  EXPECT_EQ(topology(t), lone);
  EXPECT_EQ(t.sbdid[t.sidix(1, 3)], 5);
}

// Random bisections of a grid carrying a quadratic or a cubic field, then
// all merged back: the mesh returns to the grid, every step passes the
// check, and the field is the same polynomial (the restored sides take
// their functions back from the halves, in either orientation).
TEST_F(CompRefineMerge, RandomRefineThenMergeRestoresTheGrid) {
  struct Case {
    int order;
    unsigned seed;
  };
  for (const Case& c :
       {Case{2, 3u}, Case{2, 11u}, Case{2, 29u}, Case{3, 3u}, Case{3, 11u}, Case{3, 29u}}) {
    const unsigned seed = c.seed;
    SCOPED_TRACE(c.order);
    auto f = [&c](const DPoint3& p) {
      return c.order == 2 ? 1 + p.x * p.x - 2 * p.x * p.y + 0.5 * p.y
                          : p.x * p.x * p.x + p.x * p.y * p.y + p.y * p.y * p.y + 0.5 * p.y;
    };
    CompMesh m(nullptr, 1, 1);
    build_grid(m, 3);
    m.resolve_nabors2();
    m.build_side_lists(true);
    m.set_basis(2, c.order, 1);
    Unknowns u;
    u.bind(m, 1);
    m.build_coefficients(2);
    m.splithistory = 1;
    fill_field(m, u, f);
    const auto before = topology(m);
    std::mt19937 random(seed);
    for (int step = 0; step < 30; ++step) {
      const int32_t c = 1 + static_cast<int32_t>(random() % static_cast<unsigned>(m.ncells));
      CoreRefine::refine_cell2(m, c, true);
    }
    ASSERT_GT(m.ncells, 40);
    expect_field(m, f, 1e-10);
    fill_measures(m, 0.01);
    merge_all(m, 1, CompRefine::merge_cell2, seed == 11u);
    ASSERT_EQ(m.check_mesh("merged", 319), nullptr) << seed;
    m.mesh_compress(319, 0);
    ASSERT_EQ(m.check_mesh("compressed", 319), nullptr) << seed;
    EXPECT_EQ(topology(m), before) << seed;
    expect_field(m, f, 1e-10);
  }
}

}  // namespace
