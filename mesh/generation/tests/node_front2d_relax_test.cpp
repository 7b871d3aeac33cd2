// The improvement passes over a finished 2-D mesh: without a domain one
// relaxation and one spacing refresh; with one, at most five passes of
// refresh, long-side scan and relaxation, none after a stop request; and
// the nodes a relaxation may move.
#include "mesh/generation/tests/front_domains.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/tests/log_capture.h"
#include "mesh/generation/front_mesh.h"
#include "mesh/generation/node_front2d.h"

namespace {

const double kH = 0.25;

// The unit square meshed by the front, its inner nodes then pushed off
// their places (the same way on every call) so that a relaxation moves
// them.
struct Meshed {
  PolyDomain p;
  RecordingCompMesh m;
  Meshed() {
    const int32_t r = p.region();
    p.d.regions[r]->loops.push(p.loop({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, r, 0));
    p.finish();
    grid_boundary(m, p.d, kH);
    NodeFront2d front(nullptr, &m, &p.d, kH, kH);
    EXPECT_TRUE(front.meshgen("GRID2D", 0));
    for (int32_t i = 1; i <= m.nnodes; ++i)
      if (m.nodekind[i] == Interior) {
        m.pos[i].x += 0.03 * ((i % 3) - 1);
        m.pos[i].y += 0.03 * ((i % 5) - 2) / 2.0;
      }
  }
};

// A subdivision that splits the cell at its centroid and records the cells
// it was asked for, in order: each scan asks in ascending cell order, so a
// step back starts another pass.
std::vector<int32_t> asked;
int32_t split_at_centroid(CoreMesh& m, int32_t c, bool) {
  asked.push_back(c);
  DPoint3 g{0, 0, 0};
  double scale = 0;
  for (int k = 1; k <= 3; ++k) {
    const int32_t n = m.nodix(c, k);
    g.x += m.pos[n].x / 3;
    g.y += m.pos[n].y / 3;
    scale += m.nodescale[n] / 3;
  }
  const int32_t K = m.new_node(g, m.cellreg[c]);
  m.nodekind[K] = Interior;
  if (m.nodescale.size() < m.nnodes) m.nodescale.resize(m.nnodes, m.nnodes);
  m.nodescale[K] = scale;
  m.split_cell_at_node2(c, K);
  return 1;
}
int passes() {
  int n = asked.empty() ? 0 : 1;
  for (size_t k = 1; k < asked.size(); ++k) n += asked[k] < asked[k - 1];
  return n;
}

class RelaxHooks : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = CoreMesh::refine_cell2_hook;
    CoreMesh::refine_cell2_hook = split_at_centroid;
    asked.clear();
  }
  void TearDown() override { CoreMesh::refine_cell2_hook = saved_; }

 private:
  CoreMesh::RefineCell2 saved_ = nullptr;
  DebugCapture debug_;
};

}  // namespace

// A front without a domain (a single face) relaxes once, refreshes the
// spacing of the inner nodes, scans nothing and returns 0.
TEST_F(RelaxHooks, WithoutADomainOneRelaxationAndOneRefresh) {
  Meshed a, b;
  for (int32_t i = 1; i <= a.m.nnodes; ++i)
    if (a.m.nodekind[i] == Interior) a.m.nodescale[i] = 99;
  NodeFront2d face(nullptr, &a.m, nullptr, kH, kH);
  EXPECT_EQ(face.relax_hooks(3), 0);
  EXPECT_TRUE(asked.empty());
  for (int32_t i = 1; i <= b.m.nnodes; ++i)
    if (b.m.nodekind[i] == Interior) b.m.nodescale[i] = 99;
  b.m.relax_select(3, &b.m.nodescale, nullptr, nullptr, 0.01, nullptr, LVector{});
  const Meshed fresh;
  int32_t inner = 0, moved = 0;
  ASSERT_EQ(a.m.nnodes, b.m.nnodes);
  for (int32_t i = 1; i <= a.m.nnodes; ++i) {
    if (a.m.nodekind[i] != Interior) continue;
    ++inner;
    EXPECT_EQ(a.m.pos[i].x, b.m.pos[i].x) << "one relaxation, node " << i;
    EXPECT_EQ(a.m.pos[i].y, b.m.pos[i].y) << "one relaxation, node " << i;
    EXPECT_NEAR(a.m.nodescale[i], kH, 1e-12) << "refreshed, node " << i;
    moved += fresh.m.pos[i].x != a.m.pos[i].x || fresh.m.pos[i].y != a.m.pos[i].y;
  }
  EXPECT_GT(inner, 0);
  EXPECT_GT(moved, 0) << "the relaxation moved nodes";
}

// With a domain and a spacing far below the cells, every pass subdivides:
// five passes are run and the result counts every subdivision. A stop
// request ends the call with 0 before the first scan.
TEST_F(RelaxHooks, AtMostFivePassesAndNoneAfterAStop) {
  for (bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stop" : "passes");
    asked.clear();
    Meshed s;
    LDVector& border = s.m.borders[1];
    for (int32_t k = 1; k <= border.size(); ++k) border.value[k] = 1e-3;
    const int32_t cells = s.m.ncells;
    NodeFront2d front(nullptr, &s.m, &s.p.d, kH, kH);
    if (stop) front.stopcode = 1;
    const int32_t total = front.relax_hooks(3);
    if (stop) {
      EXPECT_EQ(total, 0);
      EXPECT_TRUE(asked.empty());
      EXPECT_EQ(s.m.ncells, cells);
    } else {
      EXPECT_EQ(passes(), 5);
      EXPECT_GE(total, static_cast<int32_t>(asked.size())) << "subdivisions and swaps";
      EXPECT_EQ(s.m.ncells, cells + 2 * static_cast<int32_t>(asked.size()));
      const MeshFacts f = mesh_facts(s.m);
      EXPECT_NEAR(f.area, 1.0, 1e-9);
    }
  }
}

// NodeFront2d::movable: interior nodes only, and none next to a triangle
// with two frozen corners.
TEST_F(RelaxHooks, MovableNodes) {
  RecordingCompMesh m;
  Grid g;
  g.n = 2;
  g.build(m);
  g.tag_boundary(m);
  NodeFront2d front(nullptr, &m, nullptr, 1, 1);
  const int32_t centre = g.node(1, 1);
  EXPECT_TRUE(front.movable(centre));
  EXPECT_FALSE(front.movable(g.node(0, 0)));
  m.nodeflags[g.node(0, 0)] |= NODE_FROZEN;
  EXPECT_TRUE(front.movable(centre)) << "one frozen corner";
  m.nodeflags[g.node(1, 0)] |= NODE_FROZEN;
  EXPECT_FALSE(front.movable(centre)) << "a triangle with two frozen corners";
}
