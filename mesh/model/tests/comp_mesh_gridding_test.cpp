// Boundary gridding: joint nodes, edge rows placed from the spacing
// profile (segment counts, rounding at the halves, spacings refused),
// rows copied onto periodic image edges, and the 1-D mesh.
#include "geometry/domain_spec.h"  // before the mesh: its node kinds hide the domain's classes

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/rt_exception.h"
#include "base/tests/log_capture.h"
#include "mesh/model/tests/comp_mesh_grid.h"
#include "mesh/model/tests/gridding_domains.h"
#include "numerics/linear_table.h"

namespace {

class CompMeshGridding : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
  }
  std::string debug_text() const { return debug_.text(); }

 private:
  DebugCapture debug_;
};

std::vector<double> xs_of(const CompMesh& m, const LVector& row) {
  std::vector<double> x;
  for (int32_t i = 1; i <= row.size(); ++i) x.push_back(m.pos[row[i]].x);
  return x;
}

}  // namespace

// CompMesh::assign_joint_nodes, grid_edges, edge_layout: a straight edge
// of length 1 at constant spacing h has max(1, floor(1/h + 1/2)) equal
// segments; the count integral T = 1.49 gives no interior node, 1.5 one
// at the middle.
TEST_F(CompMeshGridding, ConstantSpacingGivesNearestSegmentCount) {
  const struct {
    double total;
    int segments;
  } cases[] = {{1.49, 1}, {1.5, 2}, {2.49, 2}, {2.5, 3}, {10, 10}, {0.2, 1}};
  for (const auto& c : cases) {
    GriddedSquare sq;
    for (int e = 1; e <= 4; ++e) set_constant_profile(sq.d, e, 1.0 / c.total);
    RecordingCompMesh m;
    m.domain = &sq.d;
    m.set_cell_type(2, 1, 1);
    m.assign_joint_nodes();
    ASSERT_EQ(m.nnodes, 4);
    m.grid_edges(0, {});
    const LVector& row = m.enodelist[1];
    ASSERT_EQ(row.size(), c.segments + 1) << "T = " << c.total;
    EXPECT_EQ(row[1], m.jnodelist[1][1]);
    EXPECT_EQ(row[row.size()], m.jnodelist[2][1]);
    const std::vector<double> x = xs_of(m, row);
    for (int k = 0; k <= c.segments; ++k)
      EXPECT_NEAR(x[k], double(k) / c.segments, 1e-12) << "T = " << c.total << " node " << k;
    for (int32_t i = 2; i < row.size(); ++i) {
      EXPECT_EQ(m.nodekind[row[i]], Edge);
      EXPECT_EQ(m.nbdid[row[i]], 1);
      EXPECT_NEAR(m.nodescale[row[i]], 1.0 / c.total, 1e-15);
    }
    EXPECT_EQ(m.nnodes, 4 + 4 * (c.segments - 1));
    EXPECT_EQ(sq.d.feature_joints.size(), 0) << "every joint node is used by an edge";
  }
}

// A count summed over a sampled profile misses an exact half by round-off:
// fifteen samples at spacing 0.4 sum to 2.4999999999999991, at 2/9 to
// 4.4999999999999991. The half still rounds up, to 3 and 5 segments; a
// count really below the half (spacing 0.40001) still rounds down.
TEST_F(CompMeshGridding, SampledHalfCountRoundsUp) {
  const struct {
    double spacing;
    int segments;
  } cases[] = {{0.4, 3}, {2.0 / 9, 5}, {0.40001, 2}, {0.39999, 3}};
  std::vector<double> at;
  for (int k = 0; k <= 15; ++k) at.push_back(k / 15.0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spacing);
    GriddedSquare sq;
    for (int e = 1; e <= 4; ++e) set_profile(sq.d, e, at, std::vector<double>(at.size(), c.spacing));
    RecordingCompMesh m;
    m.domain = &sq.d;
    m.set_cell_type(2, 1, 1);
    m.assign_joint_nodes();
    m.grid_edges(0, {});
    for (int e = 1; e <= 4; ++e) EXPECT_EQ(m.enodelist[e].size(), c.segments + 1) << "edge " << e;
  }
  EXPECT_EQ(nearest_segment_count(2.4999999999999991), 3);
  EXPECT_EQ(nearest_segment_count(2.4999999), 2);
  EXPECT_EQ(nearest_segment_count(0), 0);
  EXPECT_EQ(nearest_segment_count(NAN), 0);
  EXPECT_EQ(nearest_segment_count(1e300), 2147483647);
}

// A profile whose last sample stops short of the second joint, as the
// domain's spacing tables do (by a thousandth of their sample step): the
// stretch after it still counts, so the edge's segments stay equal. Left
// out, it lengthens the last segment by a fixed amount, by two thirds at
// the fine spacing.
TEST_F(CompMeshGridding, ProfileEndingShortOfTheJointKeepsSegmentsEqual) {
  for (double spacing : {1e-2, 1e-4}) {
    SCOPED_TRACE(spacing);
    GriddedSquare sq;
    set_profile(sq.d, 1, {0, 0.5, 1 - 0.001 / 15}, {spacing, spacing, spacing});
    for (int e = 2; e <= 4; ++e) set_constant_profile(sq.d, e, 0.25);
    RecordingCompMesh m;
    m.domain = &sq.d;
    m.set_cell_type(2, 1, 1);
    m.assign_joint_nodes();
    m.grid_edges(0, {});
    const std::vector<double> x = xs_of(m, m.enodelist[1]);
    const int segments = static_cast<int>(std::lround(1 / spacing));
    ASSERT_EQ(static_cast<int>(x.size()), segments + 1);
    for (int k = 1; k <= segments; ++k)
      ASSERT_NEAR(x[k] - x[k - 1], spacing, 1e-9 * spacing) << "segment " << k;
    const LVector& row = m.enodelist[1];
    EXPECT_DOUBLE_EQ(m.nodescale[row[row.size() - 1]], spacing);
  }
}

// The interior nodes sit where the count integral reaches its multiples:
// with the spacing growing from 0.1 to 0.3 over 21 samples the segments
// lengthen along the edge and each node's scale is the spacing there; a
// profile of one sample gives one segment.
TEST_F(CompMeshGridding, NodesFollowTheCountIntegral) {
  GriddedSquare sq;
  std::vector<double> at, h;
  for (int i = 0; i <= 20; ++i) {
    at.push_back(i / 20.0);
    h.push_back(0.1 + 0.2 * i / 20.0);
  }
  set_profile(sq.d, 1, at, h);
  for (int e = 2; e <= 4; ++e) set_profile(sq.d, e, {0}, {0.2});
  RecordingCompMesh m;
  m.domain = &sq.d;
  m.set_cell_type(2, 1, 1);
  m.assign_joint_nodes();
  m.grid_edges(0, {});
  // T is close to the integral of dx / (0.1 + 0.2 x) = 5 ln 3 = 5.49: 5
  // segments.
  const LVector& row = m.enodelist[1];
  const std::vector<double> x = xs_of(m, row);
  ASSERT_EQ(x.size(), 6u);
  for (size_t k = 1; k + 1 < x.size(); ++k) EXPECT_GT(x[k + 1] - x[k], x[k] - x[k - 1]) << k;
  for (int32_t i = 2; i < row.size(); ++i)
    EXPECT_NEAR(m.nodescale[row[i]], 0.1 + 0.2 * m.pos[row[i]].x, 1e-12) << i;
  // Each node where 0.1 + 0.2 x has grown by the factor 3^(1/5) per segment.
  for (size_t k = 1; k + 1 < x.size(); ++k)
    EXPECT_NEAR((0.1 + 0.2 * x[k]) / (0.1 + 0.2 * x[k - 1]), std::pow(3.0, 0.2), 2e-3) << k;
  for (int e = 2; e <= 4; ++e) EXPECT_EQ(m.enodelist[e].size(), 2) << e;
}

// A spacing that is 0, negative or not a number is refused at the edge
// instead of hanging the layout or giving one silent segment; so is one
// that would lay out more segments than a mesh can hold.
TEST_F(CompMeshGridding, SpacingThatIsNotPositiveIsRefused) {
  const struct {
    double h;
    const char* message;
  } cases[] = {{0.0, "Mesh Spacing is not positive on this boundary."},
               {-0.1, "Mesh Spacing is not positive on this boundary."},
               {std::numeric_limits<double>::quiet_NaN(),
                "Mesh Spacing is not positive on this boundary."},
               {1e-9, "Mesh Spacing is too small on this boundary."}};
  for (const auto& c : cases) {
    GriddedSquare sq;
    set_constant_profile(sq.d, 1, c.h);
    RecordingCompMesh m;
    m.domain = &sq.d;
    m.set_cell_type(2, 1, 1);
    m.assign_joint_nodes();
    try {
      m.grid_edges(0, {});
      ADD_FAILURE() << "h = " << c.h;
    } catch (const RTException& e) {
      EXPECT_EQ(e.category(), RTException::stop_parse);
      EXPECT_STREQ(e.message(), c.message);
    }
  }
}

// An edge bounding no region stops with the debug line.
TEST_F(CompMeshGridding, EdgeWithoutRegionStops) {
  SquareDomain sq;
  set_constant_profile(sq.d, 1, 0.5);
  RecordingCompMesh m;
  m.domain = &sq.d;
  m.set_cell_type(2, 1, 1);
  m.assign_joint_nodes();
  try {
    m.edge_layout(1, {});
    ADD_FAILURE();
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), RTException::stop_exec);
    EXPECT_NE(std::string(e.message()).find("No Region Attached to Edge"), std::string::npos);
  }
  EXPECT_NE(debug_text().find("EDGE 1 LREGION=0 (0,0)\n"), std::string::npos);
}

// CompMesh::copy_periodics: the top edge runs against the bottom one, so it
// receives the bottom's interior nodes in reverse order, shifted, each
// paired with its source as node images.
TEST_F(CompMeshGridding, ReversedImageEdgeGetsMappedNodesInReverse) {
  PeriodicStrip sq;
  set_profile(sq.d, 1, {0, 1}, {0.1, 0.3});
  for (int e : {2, 4}) set_constant_profile(sq.d, e, 0.5);
  RecordingCompMesh m;
  m.domain = &sq.d;
  m.set_cell_type(2, 1, 1);
  m.assign_joint_nodes();
  m.grid_edges(0, {});
  const LVector& src = m.enodelist[1];
  const LVector& img = m.enodelist[3];
  ASSERT_EQ(img.size(), src.size());
  const int32_t n = src.size();
  EXPECT_EQ(img[1], m.jnodelist[3][1]);
  EXPECT_EQ(img[n], m.jnodelist[4][1]);
  EXPECT_FALSE(m.is_nodeimage(src[1], img[n])) << "joint nodes are not paired";
  for (int32_t k = 2; k < n; ++k) {
    const int32_t s = src[n + 1 - k], i = img[k];
    EXPECT_DOUBLE_EQ(m.pos[i].x, m.pos[s].x) << k;
    EXPECT_DOUBLE_EQ(m.pos[i].y, 1.0) << k;
    EXPECT_TRUE(m.is_nodeimage(s, i)) << k;
    EXPECT_TRUE(m.is_nodeimage(i, s)) << k;
    EXPECT_EQ(m.nbdid[i], 3);
    EXPECT_DOUBLE_EQ(m.nodescale[i], m.nodescale[s]);
  }
  EXPECT_EQ(sq.d.feature_joints.size(), 0);
}

// An image edge whose definition the copying skips is laid out from its
// own profile rather than left without nodes.
TEST_F(CompMeshGridding, SkippedDefinitionLaysOutItsImageEdge) {
  PeriodicStrip sq;
  sq.d.periodics[1]->state = 1;
  for (int e = 1; e <= 4; ++e) set_constant_profile(sq.d, e, 0.25);
  RecordingCompMesh m;
  m.domain = &sq.d;
  m.set_cell_type(2, 1, 1);
  m.assign_joint_nodes();
  m.grid_edges(0, {});
  EXPECT_EQ(m.enodelist[3].size(), 5);
  EXPECT_FALSE(m.is_nodeimage(m.enodelist[1][2], m.enodelist[3][4]));
}

// CoreMesh::set_nodeimage, is_nodeimage
TEST_F(CompMeshGridding, NodeImagesAreRecordedBothWays) {
  RecordingCompMesh m;
  m.set_cell_type(2, 1, 1);
  for (int i = 0; i < 3; ++i) m.new_node(DPoint3{double(i), 0, 0}, 0);
  EXPECT_FALSE(m.is_nodeimage(1, 2)) << "before any image";
  m.set_nodeimage(1, 3);
  EXPECT_TRUE(m.is_nodeimage(1, 3));
  EXPECT_TRUE(m.is_nodeimage(3, 1));
  EXPECT_FALSE(m.is_nodeimage(1, 2));
  const int32_t late = m.new_node(DPoint3{5, 0, 0}, 0);
  EXPECT_FALSE(m.is_nodeimage(late, 1)) << "a later node starts without an image";
}

// CompMesh::oned_cells: a 1-D domain of two regions becomes its cells with
// neighbours; at a jump point the split gives two coincident nodes and two
// point sides that are images of each other.
TEST_F(CompMeshGridding, OneDimensionalMeshAndJumpPoint) {
  Domain d{nullptr, nullptr};
  d.dimension = 1;
  for (double x : {0.0, 1.0, 2.0}) {
    const double p[3] = {x, 0, 0};
    d.joints.add_joint(p, 0);
  }
  for (int e = 1; e <= 2; ++e) {
    d.edges.new_edge(e, e + 1, nullptr);
    d.edges[e]->set_line_shape();
    d.edges[e]->left = e;
    d.edges[e]->regions.push(e);
    d.regions.add_region(includereg, 0, 0);
    set_constant_profile(d, e, 0.5);
  }
  d.edges.joinings();
  d.joints[1]->regions.push(1);
  d.joints[2]->regions.push(1);
  d.joints[2]->regions.push(2);
  d.joints[3]->regions.push(2);
  RecordingCompMesh m;
  m.domain = &d;
  m.assign_joint_nodes();
  m.grid_edges(0, {});
  m.oned_cells();
  ASSERT_EQ(m.ncells, 4);
  EXPECT_EQ(m.nnodes, 5);
  for (int32_t c = 1; c <= 4; ++c) EXPECT_EQ(m.cellreg[c], c <= 2 ? 1 : 2) << c;
  const int32_t middle = m.jnodelist[2][1];
  EXPECT_EQ(m.nodecells[middle].size(), 2);

  d.joints[2]->flags |= joint_jump;
  m.split_jumps();
  ASSERT_EQ(m.nnodes, 6);
  const int32_t copy = 6;
  EXPECT_DOUBLE_EQ(m.pos[copy].x, 1.0);
  EXPECT_EQ(m.nodekind[copy], Joint);
  EXPECT_EQ(m.nodecells[middle].size(), 1);
  EXPECT_EQ(m.nodecells[copy].size(), 1);
  const int32_t left = m.nodecells[middle][1], right = m.nodecells[copy][1];
  EXPECT_EQ(m.cellreg[left], 1);
  EXPECT_EQ(m.cellreg[right], 2);
  const int kl = m.nabor_slot(left, -right), kr = m.nabor_slot(right, -left);
  ASSERT_NE(kl, 0);
  ASSERT_NE(kr, 0);
  const int32_t sl = m.sidix(left, kl), sr = m.sidix(right, kr);
  ASSERT_NE(sl, sr);
  EXPECT_EQ(m.sideimage[sl], sr);
  EXPECT_EQ(m.sideimage[sr], sl);
  EXPECT_EQ(m.sidecells(sl, 1), left);
  EXPECT_EQ(m.sidecells(sl, 2), 0);
  EXPECT_EQ(m.sidecells(sr, 1), right);
}

// CompMesh::edge_table: on a tabulated surface the bottom edge gets a node
// at each crossing with an x line of the table, at the table's height and
// with 1.4 times its spacing; a line through an end joint adds no second
// node there; an edge crossing no line keeps only its joint nodes.
TEST_F(CompMeshGridding, TableSurfaceNodesAtGridCrossings) {
  const struct {
    std::vector<double> x;
    std::vector<double> xs;  // interior nodes of the bottom edge
  } cases[] = {{{-0.1, 0.3, 0.7, 1.1}, {0.3, 0.7}},
               {{0.0, 0.5, 1.0, 1.5}, {0.5}},
               {{-0.5, 1.5}, {}}};
  for (const auto& c : cases) {
    GriddedSquare sq;
    sq.d.regular_mesh = 1;
    LentTable lent(sq.d);
    DLinearTable& t = lent.table;
    t.dimension = 2;
    for (double x : c.x) t.x_axis.push(x);
    for (double y : {-0.15, 0.45, 1.2}) t.y_axis.push(y);
    t.resize_values(t.x_axis.size(), t.y_axis.size(), 1);
    for (int32_t j = 1; j <= t.y_axis.size(); ++j)
      for (int32_t i = 1; i <= t.x_axis.size(); ++i) t.values2[j][i] = 2 * t.x_axis[i];
    RecordingCompMesh m;
    m.domain = &sq.d;
    m.set_cell_type(2, 1, 1);
    m.assign_joint_nodes();
    m.edge_table(1);
    const LVector& row = m.enodelist[1];
    ASSERT_EQ(row.size(), static_cast<int32_t>(c.xs.size()) + 2) << c.x.size();
    for (size_t k = 0; k < c.xs.size(); ++k) {
      const int32_t n = row[static_cast<int32_t>(k) + 2];
      EXPECT_NEAR(m.pos[n].x, c.xs[k], 1e-12);
      EXPECT_NEAR(m.pos[n].y, 0.0, 1e-12);
      EXPECT_NEAR(m.pos[n].z, 2 * c.xs[k], 1e-12) << "the table's height";
      EXPECT_GT(m.nodescale[n], 0);
    }
  }
}

// CompMesh::order_bnodes, fix_boundaries: nodes added to an edge in any
// order are sorted along it from its first joint; edge nodes pushed off
// their edge are put back on it (those up to `first` are left alone).
TEST_F(CompMeshGridding, OrderAndReprojectEdgeNodes) {
  GriddedSquare sq;
  RecordingCompMesh m;
  m.domain = &sq.d;
  m.set_cell_type(2, 1, 1);
  LVector nodes;
  for (double x : {0.7, 0.2, 0.9, 0.4}) {
    const int32_t n = m.new_node(DPoint3{1.0, x, 0}, 0);  // on edge 2, x = 1
    m.nodekind[n] = Edge;
    m.nbdid[n] = 2;
    nodes.push(n);
  }
  m.order_bnodes(2, nodes);
  std::vector<double> ys;
  for (int32_t i = 1; i <= nodes.size(); ++i) ys.push_back(m.pos[nodes[i]].y);
  EXPECT_EQ(ys, (std::vector<double>{0.2, 0.4, 0.7, 0.9}));
  for (int32_t n = 1; n <= 4; ++n) m.pos[n].x = 1.05;
  m.fix_boundaries(2, {});
  EXPECT_DOUBLE_EQ(m.pos[1].x, 1.05) << "numbered up to first";
  EXPECT_DOUBLE_EQ(m.pos[2].x, 1.05);
  EXPECT_NEAR(m.pos[3].x, 1.0, 1e-12);
  EXPECT_NEAR(m.pos[4].x, 1.0, 1e-12);
  EXPECT_NEAR(m.pos[3].y, 0.9, 1e-12);
}

// An edge unified with the sheet below cannot be on sheet 0 or 1.
TEST_F(CompMeshGridding, IllegalSheetUnification) {
  for (int sheet : {0, 1}) {
    GriddedSquare sq;
    for (int e = 1; e <= 4; ++e) set_constant_profile(sq.d, e, 0.5);
    sq.d.edges[2]->aligned_below = 2;
    RecordingCompMesh m;
    m.domain = &sq.d;
    m.set_cell_type(2, 1, 1);
    m.assign_joint_nodes();
    try {
      m.grid_edges(sheet, {});
      ADD_FAILURE() << sheet;
    } catch (const RTException& e) {
      EXPECT_EQ(e.category(), RTException::stop_exec);
      EXPECT_NE(std::string(e.message()).find("Illegal Sheet Unification"), std::string::npos);
    }
  }
}
