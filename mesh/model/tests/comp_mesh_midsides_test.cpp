// Curved boundary midsides in 2-D and the Jacobian ratios of curved
// tetrahedra, with the split of cells linked to themselves across a
// periodic pair.
#include "geometry/domain_spec.h"  // before the mesh: its node kinds hide the domain's classes

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/rt_exception.h"
#include "base/tests/log_capture.h"
#include "mesh/model/tests/comp_mesh_grid.h"
#include "mesh/model/tests/test_meshes.h"

namespace {

class CompMeshMidsides : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
  }

 private:
  DebugCapture debug_;
};

// The regular tetrahedron-like cell (1,2,3,4) with a positive volume.
void build_one_tet(CoreMesh& m) {
  m.set_cell_type(3, 2, 2);
  m.new_node(DPoint3{0, 0, 0}, 0);
  m.new_node(DPoint3{1, 0, 0}, 0);
  m.new_node(DPoint3{0, 1, 0}, 0);
  m.new_node(DPoint3{0, 0, 1}, 0);
  m.make_tetrahedron(1, 2, 3, 4, 1);
  m.build_leg_lists(false);
}

}  // namespace

// CompMesh::midsides2: a side on an arc gets the offset from its chord
// midpoint to the arc; sides on straight edges and interior sides none.
TEST_F(CompMeshMidsides, ArcSideGetsItsBulge) {
  Domain d{nullptr, nullptr};
  d.dimension = 2;
  for (auto p : {std::vector<double>{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}) d.joints.add_joint(p.data(), 0);
  d.edges.new_edge(1, 2, nullptr);
  d.edges[1]->set_line_shape();
  const double centre[2] = {0, 0};
  const int32_t arc = d.edges.make_arc_edge(2, 3, 0, 1, centre, 0, 0, d.limits, TextLoc{}, nullptr);
  ASSERT_EQ(std::abs(arc), 2);
  d.edges.new_edge(3, 1, nullptr);
  d.edges[3]->set_line_shape();
  d.edges.joinings();
  RecordingCompMesh m;
  m.domain = &d;
  m.set_cell_type(2, 2, 2);
  for (auto p : {DPoint3{0, 0, 0}, DPoint3{1, 0, 0}, DPoint3{0, 1, 0}}) m.new_node(p, 0);
  for (int j = 1; j <= 3; ++j) {
    m.nodekind[j] = Joint;
    m.nbdid[j] = j;
  }
  m.make_triangle(1, 2, 3, 1);
  m.resolve_nabors2();
  m.build_side_lists(false);
  m.midsides2();
  const int32_t s_arc = m.sidix(1, 1), s_line = m.sidix(1, 3);
  ASSERT_EQ(m.sbdid[s_arc], 2);
  const double r = 1 - std::sqrt(0.5);  // arc point beyond the chord midpoint
  EXPECT_NEAR(m.bulge[s_arc].x, r * std::sqrt(0.5), 1e-9);
  EXPECT_NEAR(m.bulge[s_arc].y, r * std::sqrt(0.5), 1e-9);
  EXPECT_EQ(m.bulge[s_line].x, 0.0);
  EXPECT_EQ(m.bulge[s_line].y, 0.0);
}

// CompMesh::jacobian_ratio, nodal_jacobian, max_jacobian_ratio,
// leg_jacobian_ratio
TEST_F(CompMeshMidsides, JacobianRatios) {
  RecordingCompMesh m;
  build_one_tet(m);
  m.bulge.resize(m.nlegs, m.nlegs);
  for (int32_t l = 1; l <= m.nlegs; ++l) m.bulge[l] = DPoint3{0, 0, 0};
  EXPECT_DOUBLE_EQ(m.jacobian_ratio(1), 1.0) << "straight cell";
  // The straight Jacobian: -(a . (b x c)) with a, b, c from vertex 4.
  EXPECT_DOUBLE_EQ(m.nodal_jacobian(1, 0), 1.0);
  m.cellflags[1] |= CELL_WARP;
  EXPECT_DOUBLE_EQ(m.jacobian_ratio(1), 1.0) << "curved, all bulges zero";
  // A bulge on leg (4,1) moves the vertex Jacobians apart.
  const int32_t leg41 = m.legix(1, 4);
  m.bulge[leg41] = DPoint3{0.05, 0.0, 0.05};
  const double j0 = m.nodal_jacobian(1, 0);
  double jmin = 1e300;
  for (int t = 1; t <= 4; ++t) jmin = std::min(jmin, m.nodal_jacobian(1, t));
  EXPECT_GT(jmin, 0);
  EXPECT_DOUBLE_EQ(m.jacobian_ratio(1), j0 / jmin);
  EXPECT_GT(m.jacobian_ratio(1), 1.0);
  // Folded: the bulge pulls leg (4,1) past vertex 1, so the Jacobian at
  // vertex 4 is -1 and the ratio 100.
  m.bulge[leg41] = DPoint3{0.0, 0.0, 0.5};
  EXPECT_DOUBLE_EQ(m.nodal_jacobian(1, 4), -1.0);
  EXPECT_DOUBLE_EQ(m.jacobian_ratio(1), 100.0);
  LVector cells;
  cells.push(1);
  double ratio = 0;
  EXPECT_TRUE(m.max_jacobian_ratio(cells, ratio));
  EXPECT_DOUBLE_EQ(ratio, 100.0);
  EXPECT_DOUBLE_EQ(m.leg_jacobian_ratio(m.nodix(1, 4), m.nodix(1, 1), leg41), 100.0);
  m.cellflags[1] &= static_cast<uint16_t>(~CELL_WARP);
  EXPECT_FALSE(m.max_jacobian_ratio(cells, ratio));
  EXPECT_DOUBLE_EQ(ratio, 1.0);
  EXPECT_DOUBLE_EQ(m.leg_jacobian_ratio(m.nodix(1, 4), m.nodix(1, 1), leg41), 1.0);
}

// CompMesh::split_doubly_bounded_cells: a cell linked to itself through two
// faces is handed to the split along the leg joining the vertices opposite
// them; a refused split is passed over, so the scan ends.
TEST_F(CompMeshMidsides, SelfLinkedCellsAreSplitOnce) {
  RecordingCompMesh m;
  build_one_tet(m);
  m.nabor(1, 1) = -1;
  m.nabor(1, 3) = -1;
  struct Seen {
    int calls = 0;
    int32_t p = 0, q = 0;
  };
  static Seen seen;
  seen = Seen{};
  CompMesh::split_around_leg = [](CompMesh& mesh, int32_t p, int32_t q) {
    ++seen.calls;
    seen.p = p;
    seen.q = q;
    mesh.nabor(1, 1) = 0;  // the split mends the links
    mesh.nabor(1, 3) = 0;
    return true;
  };
  EXPECT_EQ(m.split_doubly_bounded_cells(), 1);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.p, m.nodix(1, 1));
  EXPECT_EQ(seen.q, m.nodix(1, 3));
  // A refused split leaves the cell and the scan still ends.
  m.nabor(1, 2) = -1;
  m.nabor(1, 4) = -1;
  CompMesh::split_around_leg = [](CompMesh&, int32_t, int32_t) {
    ++seen.calls;
    return false;
  };
  EXPECT_EQ(m.split_doubly_bounded_cells(), 0);
  EXPECT_EQ(seen.calls, 2);
  CompMesh::split_around_leg = nullptr;
  EXPECT_THROW(m.split_doubly_bounded_cells(), RTException) << "no split registered";
}
