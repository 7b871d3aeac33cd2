// Whole-region meshes of small domains built in code: every include region
// comes out closed, counter-clockwise, with the domain's area, Euler's
// count for its holes, a floor on the smallest angle, and passes the mesh
// checks the grid stage runs.
#include "mesh/generation/tests/front_domains.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/rt_exception.h"
#include "base/tests/log_capture.h"
#include "mesh/generation/front_mesh.h"
#include "mesh/generation/node_front2d.h"

namespace {

class RegionMesh : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
  }

 private:
  DebugCapture debug_;
};

void square(PolyDomain& p) {
  const int32_t r = p.region();
  p.d.regions[r]->loops.push(p.loop({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, r, 0));
}
void l_shape(PolyDomain& p) {
  const int32_t r = p.region();
  p.d.regions[r]->loops.push(p.loop({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, r, 0));
}
// The hole's loop runs counter-clockwise with the region on its right.
void holed_square(PolyDomain& p) {
  const int32_t r = p.region();
  p.d.regions[r]->loops.push(p.loop({{0, 0}, {3, 0}, {3, 3}, {0, 3}}, r, 0));
  p.d.regions[r]->loops.push(p.loop({{1, 1}, {2, 1}, {2, 2}, {1, 2}}, 0, r));
}
struct Case {
  const char* name;
  void (*build)(PolyDomain&);
  double area;
  int holes;
  double h;
};

const Case kCases[] = {
    {"square", square, 1.0, 0, 0.1},
    {"fine square", square, 1.0, 0, 0.03},
    {"L-shape", l_shape, 3.0, 0, 0.1},
    {"square with a hole", holed_square, 8.0, 1, 0.15},
    {"two regions", [](PolyDomain& p) { two_squares(p); }, 2.0, 0, 0.1},
};

}  // namespace

// NodeFront2d::meshgen over each fixture, then the grid stage's checks.
TEST_F(RegionMesh, IncludeRegionsAreClosedOrientedAndComplete) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PolyDomain p;
    c.build(p);
    p.finish();
    RecordingCompMesh m;
    grid_boundary(m, p.d, c.h);
    NodeFront2d front(nullptr, &m, &p.d, c.h, c.h);
    ASSERT_TRUE(front.meshgen("GRID2D", 0));
    EXPECT_TRUE(m.paused.empty()) << (m.paused.empty() ? "" : m.paused[0]);
    EXPECT_EQ(front.frontmesh->nnodes, 0) << "the front vanished";
    const MeshFacts f = mesh_facts(m);
    EXPECT_EQ(f.inverted, 0);
    EXPECT_EQ(f.open_inner_sides, 0);
    EXPECT_NEAR(f.area, c.area, 1e-9 * c.area);
    EXPECT_EQ(f.nodes - f.edges + f.cells, 1 - c.holes);
    // Every boundary segment is the side of exactly one triangle.
    int32_t segments = 0;
    for (int32_t e = 1; e <= p.d.edges.count; ++e) {
      const int32_t n = m.enodelist[e].size() - 1;
      const class Edge& edge = *p.d.edges[e];
      segments += (edge.left > 0 && edge.right > 0) ? 0 : n;
    }
    EXPECT_EQ(f.boundary_sides, segments);
    // The fronts here give 20 to 33 degrees.
    EXPECT_GT(f.min_angle, 18.0);
    EXPECT_GT(f.mean_angle, 40.0);
    expect_grid_checks_pass(m);
  }
}

// Fixed points: one inside the square becomes a node of the mesh; one
// outside every triangle is the script error at its joint.
TEST_F(RegionMesh, FixedPoints) {
  for (const double at : {0.5, 5.0}) {
    PolyDomain p;
    square(p);
    const int32_t j = p.joint(at, at);
    p.finish();
    RecordingCompMesh m;
    grid_boundary(m, p.d, 0.1);
    ASSERT_EQ(p.d.feature_joints.size(), 1);
    const int32_t K = m.jnodelist[j][1];
    NodeFront2d front(nullptr, &m, &p.d, 0.1, 0.1);
    if (at < 1) {
      ASSERT_TRUE(front.meshgen("GRID2D", 0));
      EXPECT_GT(m.nodecells[K].size(), 2);
      const MeshFacts f = mesh_facts(m);
      EXPECT_EQ(f.inverted, 0);
      EXPECT_NEAR(f.area, 1.0, 1e-9);
      EXPECT_EQ(f.nodes - f.edges + f.cells, 1);
      expect_grid_checks_pass(m);  // the split keeps the neighbour links
    } else {
      try {
        front.meshgen("GRID2D", 0);
        ADD_FAILURE() << "an outside fixed point was accepted";
      } catch (const RTException& e) {
        EXPECT_EQ(e.category(), RTException::stop_parse);
        EXPECT_NE(std::string(e.message()).find("Unlinked Node at (5,5)!\nIs it Outside Domain?"),
                  std::string::npos)
            << e.message();
      }
    }
  }
}

// A fixed point a hair's breadth from a boundary node: the final check
// reports the pair, from the fixed point's side and from the node's.
TEST_F(RegionMesh, NodeOnAnotherIsReported) {
  PolyDomain p;
  square(p);
  const int32_t j = p.joint(0.5, 1e-8);
  p.finish();
  RecordingCompMesh m;
  grid_boundary(m, p.d, 0.1);
  const int32_t K = m.jnodelist[j][1];
  NodeFront2d front(nullptr, &m, &p.d, 0.1, 0.1);
  front.meshgen("GRID2D", 0);
  int32_t near = 0;
  for (int32_t n = 1; n <= m.nnodes; ++n)
    if (n != K && std::fabs(m.pos[n].x - 0.5) < 1e-12 && m.pos[n].y == 0) near = n;
  ASSERT_GT(near, 0);
  std::vector<std::string> want;
  for (const auto& [a, b] : {std::pair{K, near}, std::pair{near, K}}) {
    char text[100];
    std::snprintf(text, sizeof text, "Sheet 0 Node %d Duplicates Node %d", a, b);
    want.push_back(text);
  }
  for (const std::string& w : want)
    EXPECT_NE(std::find(m.paused.begin(), m.paused.end(), w), m.paused.end()) << w;
}

// More cells at a node than the mesh allows: the overlap report, and the
// meshing goes on (the pause point here records and continues).
TEST_F(RegionMesh, OverlappingCellsAreReported) {
  PolyDomain p;
  square(p);
  p.finish();
  RecordingCompMesh m;
  grid_boundary(m, p.d, 0.25);
  m.nodecell_limit = 2;
  NodeFront2d front(nullptr, &m, &p.d, 0.25, 0.25);
  front.meshgen("GRID2D", 0);
  ASSERT_FALSE(m.paused.empty());
  const std::string& text = m.paused[0];
  EXPECT_EQ(text.rfind("Recursive Gridding at (", 0), 0u) << text;
  EXPECT_NE(text.find(")\nThe gridder seems to be overlaying\nmultiple cells on the same area."),
            std::string::npos)
      << text;
}

// A region whose front cannot be consumed (its loop runs clockwise with the
// region on its left, so the front advances outward): the growth stops,
// "Frontal Mesh Not Closed", meshgen fails and the stop code is at least
// 103.
TEST_F(RegionMesh, UnclosedRegionStopsTheGrid) {
  PolyDomain p;
  const int32_t r = p.region();
  p.d.regions[r]->loops.push(p.loop({{0, 0}, {0, 1}, {1, 1}, {1, 0}}, r, 0));
  p.finish();
  RecordingCompMesh m;
  grid_boundary(m, p.d, 0.25);
  NodeFront2d front(nullptr, &m, &p.d, 0.25, 0.25);
  EXPECT_FALSE(front.meshgen("GRID2D", 0));
  EXPECT_GE(front.stop_code(), 103);
  ASSERT_EQ(m.paused.size(), 1u);
  EXPECT_EQ(m.paused[0].rfind("Frontal Mesh Not Closed\n", 0), 0u) << m.paused[0];
  EXPECT_NE(m.paused[0].find(" Unlinked Joints at ("), std::string::npos) << m.paused[0];
  // The growth stopped before the triangles passed twice the region's area.
  EXPECT_LT(m.madearea, 2.5);
}

// The box index of the front cells changes nothing: every fixture gives
// the same triangles, node for node, with the searches scanning every
// front cell.
TEST_F(RegionMesh, SegmentIndexGivesTheFullScanMesh) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<double>> meshes[2];
    for (int scan = 0; scan < 2; ++scan) {
      NodeFront2d::use_segment_index = scan == 0;
      PolyDomain p;
      c.build(p);
      p.finish();
      RecordingCompMesh m;
      grid_boundary(m, p.d, c.h);
      NodeFront2d front(nullptr, &m, &p.d, c.h, c.h);
      ASSERT_TRUE(front.meshgen("GRID2D", 0));
      meshes[scan] = cells_of(m);
    }
    NodeFront2d::use_segment_index = true;
    EXPECT_EQ(meshes[0], meshes[1]);
  }
}
