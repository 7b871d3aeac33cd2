// FrontMesh::merge_parents on small hand-built fronts: which front nodes
// that stand for one parent it joins, and what it leaves behind.
#include "mesh/generation/tests/front_mesh3d_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Every cell listed at a live node is live and holds the node.
bool lists_sound(const FrontMesh& f) {
  for (int32_t n = 1; n <= f.nnodes; ++n) {
    if (!f.node_live(n)) continue;
    const LVector& cells = f.nodecells[n];
    for (int32_t k = 1; k <= cells.size(); ++k)
      if (!f.cell_live(cells[k]) || f.node_slot(cells[k], n) == 0) return false;
  }
  return true;
}

struct Fan {
  int b, c;  // the cell (node, outer b, outer c)
};

// Node i's cells and those of its copy j (at i's place, with i's parent),
// each cell (node, b, c) over outer nodes 1..4 around them or 5..7 on a
// second shell below, all with face tag `tag`.
struct Copies {
  Front3 t;
  int32_t i = 0, j = 0;
  std::vector<int32_t> cells;
  Copies(const std::vector<Fan>& at_i, const std::vector<Fan>& at_j, int32_t tag) {
    const DPoint3 outer_at[8] = {{0, 0, 0},    {1, 0, 0.2},   {0, 1, 0.2},      {-1, -1, 0.2},
                                 {1, 1, 0.2},  {0, 0.5, -1},  {0.5, -0.5, -1},  {-0.5, -0.5, -1}};
    int32_t outer[8] = {0};
    for (int k = 1; k <= 7; ++k) outer[k] = t.node(outer_at[k]);
    i = t.node(0, 0, 0);
    j = t.node(0, 0, 0);
    t.f.parent[j] = t.f.parent[i];
    for (const Fan& e : at_i) cells.push_back(t.tri(i, outer[e.b], outer[e.c]));
    for (const Fan& e : at_j) cells.push_back(t.tri(j, outer[e.b], outer[e.c]));
    t.f.node_resize();
    t.f.cell_resize();
    for (int32_t c : cells) t.f.facebdid[c] = tag;
  }
  int32_t live_cells() const {
    int32_t n = 0;
    for (int32_t c : cells) n += t.f.cell_live(c) ? 1 : 0;
    return n;
  }
};

const std::vector<Fan> kCone = {{1, 2}, {2, 3}, {3, 1}};
const std::vector<Fan> kBack = {{2, 1}, {3, 2}, {1, 3}};

}  // namespace

// Copies whose cells would make two rings at one node stay apart: two
// separate shells, and the two faces of a wall that no side has built on
// yet. Where the copies' cells are built faces that met (untagged), the
// merge goes on and the facing pairs leave the front.
TEST(FrontMerge, CopiesOfOneParent) {
  const struct {
    const char* name;
    std::vector<Fan> at_j;
    int32_t tag;
    bool merged;
    int32_t live_cells;
  } cases[] = {
      {"two shells", {{6, 5}, {7, 6}, {5, 7}}, 0, false, 6},
      {"wall", kBack, 7, false, 6},
      {"fronts met", kBack, 0, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Copies x(kCone, c.at_j, c.tag);
    x.t.f.merge_parents();
    EXPECT_EQ(x.t.f.node_live(x.j), !c.merged);
    if (!c.merged) {
      EXPECT_EQ(x.t.f.nodecells[x.i].size(), 3);
      EXPECT_EQ(x.t.f.nodecells[x.j].size(), 3);
    }
    EXPECT_EQ(x.live_cells(), c.live_cells);
    EXPECT_TRUE(lists_sound(x.t.f));
  }
}

// Copies whose met faces cancel down to one ring are merged. The copy
// that is gone keeps its parent: a later call must not hand the merged
// node the cells that have left the front.
TEST(FrontMerge, ALaterCallLeavesTheMergedNodeAlone) {
  Copies x(kCone, {{2, 1}, {3, 2}, {1, 4}, {4, 3}}, 0);
  x.t.f.merge_parents();
  ASSERT_FALSE(x.t.f.node_live(x.j));
  ASSERT_TRUE(x.t.f.node_live(x.i));
  EXPECT_EQ(x.t.f.nodecells[x.i].size(), 3);
  EXPECT_EQ(x.live_cells(), 3);
  x.t.f.merge_parents();
  EXPECT_EQ(x.t.f.nodecells[x.i].size(), 3);
  EXPECT_TRUE(lists_sound(x.t.f));
}
