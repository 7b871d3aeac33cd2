// FrontMesh: the 2-D segment operations on small chains, the removal of
// facing triangles, parent merging, chains and compression.
#include "mesh/generation/tests/front_domains.h"

#include <gtest/gtest.h>

#include "base/tests/log_capture.h"
#include "mesh/generation/front_mesh.h"

namespace {

// A closed chain of segments through n nodes on a circle, node k standing
// for parent 100 + k (or the given parents).
struct Chain {
  FrontMesh f{nullptr, 0, 0, 1.75, 0};
  explicit Chain(int n, const std::vector<int32_t>& parents = {}) {
    f.scaled = 1;
    f.set_cell_type(1, 1, 1);
    for (int k = 0; k < n; ++k) {
      const int32_t v = f.new_node(DPoint3{std::cos(2 * M_PI * k / n), std::sin(2 * M_PI * k / n), 0}, 0);
      f.parent[v] = parents.empty() ? 100 + v : parents[k];
    }
    for (int k = 1; k <= n; ++k) f.make_segment(k, k % n + 1, 0);
    f.resolve_nabors1();
  }
  int32_t live_nodes() const {
    int32_t c = 0;
    for (int32_t n = 1; n <= f.nnodes; ++n) c += f.node_live(n) ? 1 : 0;
    return c;
  }
};

class FrontMeshTest : public testing::Test {
 private:
  DebugCapture debug_;
};

}  // namespace

// FrontMesh::remove: on a closed chain of four, segment (p, q) goes, the
// previous segment now ends at q and the chain of three stays closed.
TEST_F(FrontMeshTest, RemoveKeepsTheChainClosed) {
  Chain c(4);
  c.f.remove(2);  // (2, 3)
  EXPECT_FALSE(c.f.node_live(2));
  EXPECT_FALSE(c.f.cell_live(2));
  EXPECT_EQ(c.f.nodix(1, 2), 3);
  EXPECT_EQ(c.f.nabor(1, 1), 3);
  EXPECT_EQ(c.f.nabor(3, 2), 1);
  int32_t in, out;
  c.f.node_segments(3, in, out);
  EXPECT_EQ(in, 1);
  EXPECT_EQ(out, 3);
  int steps = 0;
  for (int32_t s = 1; steps < 10; ++steps) {
    s = c.f.nabor(s, 1);
    if (s == 1) break;
  }
  EXPECT_EQ(steps + 1, 3);
}

// FrontMesh::null_check: a spike (both neighbours for one parent) loses
// both segments; with only the previous node sharing the vertex's parent
// only the incoming segment goes; neighbours that are periodic images
// leave the front alone.
TEST_F(FrontMeshTest, NullSegments) {
  {
    Chain c(5, {1, 2, 3, 2, 5});  // node 3's neighbours 2 and 4 share parent 2
    c.f.null_check(3);
    EXPECT_FALSE(c.f.node_live(2) && c.f.node_live(3));
    EXPECT_EQ(c.live_nodes(), 3);
  }
  {
    Chain c(5, {1, 3, 3, 4, 5});  // node 2 stands for node 3's parent
    c.f.null_check(3);
    EXPECT_EQ(c.live_nodes(), 4);
    EXPECT_FALSE(c.f.cell_live(2));
    EXPECT_TRUE(c.f.cell_live(3));
  }
  {
    Chain c(5, {1, 2, 3, 2, 5});
    c.f.set_nodeimage(2, 4);
    c.f.null_check(3);
    EXPECT_EQ(c.live_nodes(), 5);
  }
}

// With the mesh the parents belong to, a spike on a line no triangle
// touches yet (the free end of a line inside the region, both its sides
// still to mesh) stays; once a triangle lies on its line it goes. The
// surface front used to cut such an end off when the line's two copies of
// its middle node were no longer paired ("NODE 6 HAS NO LINKS!").
TEST_F(FrontMeshTest, SpikeOnAnUnmeshedLineStays) {
  for (const bool meshed : {false, true}) {
    SCOPED_TRACE(meshed);
    RecordingCompMesh m;
    m.set_cell_type(2, 1, 1);
    for (int k = 0; k < 6; ++k) m.new_node(DPoint3{static_cast<double>(k), 0.5 * k * k, 0}, 1);
    if (meshed) m.make_triangle(2, 6, 3, 1);
    Chain c(5, {1, 2, 3, 2, 5});
    c.f.parentmesh = &m;
    c.f.null_check(3);
    EXPECT_EQ(c.live_nodes(), meshed ? 3 : 5);
  }
}

// FrontMesh::front_compress2: live nodes keep their parents and order;
// the chain's links are renumbered with the cells.
TEST_F(FrontMeshTest, CompressionKeepsParents) {
  Chain c(6);
  c.f.remove(2);
  c.f.remove(4);
  c.f.front_compress2();
  EXPECT_EQ(c.f.nnodes, 4);
  EXPECT_EQ(c.f.ncells, 4);
  const int32_t expected[] = {101, 103, 105, 106};
  for (int32_t n = 1; n <= 4; ++n) EXPECT_EQ(c.f.parent[n], expected[n - 1]);
  for (int32_t s = 1; s <= 4; ++s) {
    EXPECT_EQ(c.f.nodix(c.f.nabor(s, 1), 1), c.f.nodix(s, 2));
    EXPECT_EQ(c.f.nodix(c.f.nabor(s, 2), 2), c.f.nodix(s, 1));
  }
}

// FrontMesh::check_facing_cells: (p, q, r) and (p, r, q) at p are removed
// with their tags recorded; (q, r, p) beside (p, q, r) is not a pair.
TEST_F(FrontMeshTest, FacingTriangles) {
  FrontMesh f(nullptr, 0, 0, 1.75, 0);
  f.set_cell_type(2, 1, 1);
  for (int k = 0; k < 3; ++k) f.new_node(DPoint3{double(k == 1), double(k == 2), 0}, 0);
  f.make_triangle(1, 2, 3, 0);
  f.make_triangle(2, 3, 1, 0);
  LVector tags;
  tags.push(7);
  tags.push(8);
  tags.push(9);
  EXPECT_FALSE(f.check_facing_cells(1, tags));
  f.make_triangle(1, 3, 2, 0);
  EXPECT_TRUE(f.check_facing_cells(1, tags));
  EXPECT_FALSE(f.cell_live(1) && f.cell_live(3));
  EXPECT_EQ(f.facingpairs.size(), 1);
}

// FrontMesh::build_chains: two separate closed chains give two node and
// two cell chains; no overlap is reported.
TEST_F(FrontMeshTest, TwoChains) {
  Chain c(4);
  FrontMesh& f = c.f;
  for (int k = 0; k < 3; ++k) f.new_node(DPoint3{5.0 + k, 5.0 + (k == 2), 0}, 0);
  f.make_segment(5, 6, 0);
  f.make_segment(6, 7, 0);
  f.make_segment(7, 5, 0);
  LVector2 nodes, cells;
  EXPECT_EQ(f.build_chains(nodes, cells), 7);
  ASSERT_EQ(nodes.size(), 2);
  EXPECT_EQ(nodes[1].size(), 4);
  EXPECT_EQ(nodes[2].size(), 3);
  EXPECT_EQ(cells[1].size(), 4);
  EXPECT_EQ(cells[2].size(), 3);
}
