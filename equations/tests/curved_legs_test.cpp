// Curved 3-D legs through the evaluator: the path traced along a domain
// edge (onto its base curve and its surface, or onto the side walls of a
// 3-D arc), its halfway point, and the bulges of legs on an edge or on a
// face; and the domain's reset of the evaluator's element binding.
#include "geometry/domain_spec.h"  // before the mesh: its node kinds hide the domain's classes

#include <gtest/gtest.h>

#include <cmath>

#include "base/tests/log_capture.h"
#include "equations/domain_evaluation.h"
#include "equations/element.h"
#include "equations/tests/evaluator_fixture.h"
#include "mesh/model/tests/comp_mesh_grid.h"
#include "mesh/model/tests/test_meshes.h"

namespace {

class CurvedLegs : public EvaluatorFixture {
 public:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
    register_domain_evaluation_setup();
  }

  // A quarter circle of radius 1 about the z axis from joint 1 (1, 0) to
  // joint 2 (0, 1), on the plane surface z = 0.25 (x + y) (face 1), and a
  // tilted plane x + z = 0.8 (face 2).
  void SetUp() override {
    EvaluatorFixture::SetUp();
    d_.dimension = 3;
    const double a[3] = {1, 0, 0.25}, b[3] = {0, 1, 0.25};
    d_.joints.add_joint(a, 0);
    d_.joints.add_joint(b, 0);
    const double centre[2] = {0, 0};
    arc_ = std::abs(d_.edges.make_arc_edge(1, 2, 0, 1, centre, 0, 0, d_.limits, TextLoc{}, nullptr));
    ASSERT_EQ(arc_, 1);
    d_.edges.joinings();
    d_.edges[arc_]->base.push(arc_);
    face(face_surface, "Z - 0.25*(X + Y)", "vector(-0.25, -0.25, 1)");
    face(face_surface, "X + Z - 0.8", "vector(1, 0, 1)");
    d_.edges[arc_]->faces.push(1);
  }

  int32_t face(int32_t kind, const char* f, const char* g) {
    const int32_t k = d_.faces.add_face(kind);
    d_.faces[k]->live = 1;
    d_.faces[k]->function = copy_tree(classified(f));
    d_.faces[k]->gradient = copy_tree(classified(g));
    return k;
  }

  // One quadratic tetrahedron: nodes 2 and 3 on the arc's joints, node 1
  // at the origin, node 4 above it; leg (2,3) is the cell's first leg.
  void build_tet(RecordingCompMesh& m, int gorder) {
    m.domain = &d_;
    m.set_cell_type(3, gorder, gorder);
    m.new_node(DPoint3{0, 0, 0}, 0);
    m.new_node(DPoint3{1, 0, 0.25}, 0);
    m.new_node(DPoint3{0, 1, 0.25}, 0);
    m.new_node(DPoint3{0, 0, 1}, 0);
    m.make_tetrahedron(1, 2, 3, 4, 1);
    m.build_leg_lists(false);
    m.curved = 1;
    m.nodekind[2] = Joint;
    m.nbdid[2] = 1;
    m.nodekind[3] = Joint;
    m.nbdid[3] = 2;
    m.nodescale.resize(4, 4);
    for (int32_t n = 1; n <= 4; ++n) m.nodescale[n] = 0.1;
  }

  Domain d_{nullptr, nullptr};
  int32_t arc_ = 0;
};

double radius(const DPoint3& p) { return std::hypot(p.x, p.y); }

}  // namespace

// CompMesh::trace_path and push_to_edge_3d along the arc: the six interior
// points lie on the base curve at the height of the edge's surface, the
// lengths add up, and the halfway point lies on the 45-degree ray, out
// from the chord.
TEST_F(CurvedLegs, PathAlongAnEdgeFollowsTheCurveAndItsSurface) {
  RecordingCompMesh m;
  build_tet(m, 2);
  DVector dist{"dist"};
  DPoint3Vector px{"px"};
  m.trace_path(2, 3, arc_, dist, px, ev());
  ASSERT_EQ(px.size(), 8);
  ASSERT_EQ(dist.size(), 8);
  EXPECT_EQ(px[1].x, 1);
  EXPECT_EQ(px[8].y, 1);
  EXPECT_EQ(dist[1], 0);
  double angle = 0;
  for (int i = 2; i <= 7; ++i) {
    EXPECT_NEAR(radius(px[i]), 1, 1e-9) << i;
    EXPECT_NEAR(px[i].z, 0.25 * (px[i].x + px[i].y), 1e-9) << i;
    const double a = std::atan2(px[i].y, px[i].x);
    EXPECT_GT(a, angle) << "in order along the arc: " << i;
    angle = a;
  }
  for (int i = 1; i <= 7; ++i) {
    const double dx = px[i + 1].x - px[i].x, dy = px[i + 1].y - px[i].y,
                 dz = px[i + 1].z - px[i].z;
    EXPECT_NEAR(dist[i + 1] - dist[i], std::sqrt(dx * dx + dy * dy + dz * dz), 1e-12) << i;
  }
  // The polyline is a little shorter than the arc on the tilted plane.
  EXPECT_GT(dist[8], 1.5);
  EXPECT_LT(dist[8], 1.65);

  const DPoint3 mid = m.push_to_edge_3d(2, 3, arc_, dist, px, ev());
  EXPECT_NEAR(mid.x, mid.y, 1e-9) << "the path is symmetric about the 45-degree ray";
  EXPECT_GT(radius(mid), 0.97);
  EXPECT_LE(radius(mid), 1 + 1e-9);
  EXPECT_NEAR(mid.z, 0.25 * (mid.x + mid.y), 1e-9) << "the surface is a plane";
}

// CompMesh::midsides3: the curved leg on the arc bulges to the path's
// halfway point; a curved leg whose ends share only a face is pushed onto
// the face; a straight leg keeps a zero bulge, even where an earlier call
// left one.
TEST_F(CurvedLegs, BulgesOfLegsOnAnEdgeAndOnAFace) {
  RecordingCompMesh m;
  build_tet(m, 2);
  m.nodekind[1] = Face;
  m.nbdid[1] = 2;
  m.nodekind[4] = Face;
  m.nbdid[4] = 2;
  const int32_t on_arc = m.legix(1, 1);  // (2,3)
  const int32_t on_face = m.legix(1, 4);  // (4,1)
  const int32_t straight = m.legix(1, 2);  // (3,1)
  m.legflags[on_arc] |= LEG_WARP;
  m.legflags[on_face] |= LEG_WARP;
  m.bulge.resize(m.nlegs, m.nlegs);
  m.bulge[straight] = DPoint3{1, 2, 3};
  m.midsides3(ev());
  ASSERT_EQ(m.bulge.size(), m.nlegs);

  DVector dist{"dist"};
  DPoint3Vector px{"px"};
  const DPoint3 mid = m.push_to_edge_3d(2, 3, arc_, dist, px, ev());
  EXPECT_NEAR(m.bulge[on_arc].x, mid.x - 0.5, 1e-12);
  EXPECT_NEAR(m.bulge[on_arc].y, mid.y - 0.5, 1e-12);
  EXPECT_NEAR(m.bulge[on_arc].z, mid.z - 0.25, 1e-12);
  EXPECT_GT(m.bulge[on_arc].x, 0.19) << "out to the arc, not the chord";

  // (0, 0, 0.5) moves along the normal (1, 0, 1) onto x + z = 0.8.
  EXPECT_NEAR(m.bulge[on_face].x, 0.15, 1e-7);
  EXPECT_NEAR(m.bulge[on_face].y, 0, 1e-12);
  EXPECT_NEAR(m.bulge[on_face].z, 0.15, 1e-7);

  EXPECT_EQ(m.bulge[straight].x, 0);
  EXPECT_EQ(m.bulge[straight].y, 0);
  EXPECT_EQ(m.bulge[straight].z, 0);
}

// A 3-D arc's path goes onto its side walls (here a cylinder of radius
// 1.1, within the reach of the projection's steps), not onto its base curve.
TEST_F(CurvedLegs, PathOfAThreeDArcLiesOnItsSideWalls) {
  const int32_t wall = face(face_sidewall, "X^2 + Y^2 - 1.21", "vector(2*X, 2*Y, 0)");
  class Edge& e = *d_.edges[arc_];
  e.shape = edge_arc3;
  e.faces.resize(0, -1);
  e.faces.push(wall);
  RecordingCompMesh m;
  build_tet(m, 2);
  DVector dist{"dist"};
  DPoint3Vector px{"px"};
  m.trace_path(2, 3, arc_, dist, px, ev());
  for (int i = 2; i <= 7; ++i) {
    EXPECT_NEAR(radius(px[i]), 1.1, 1e-6) << i;
    EXPECT_NEAR(px[i].z, 0.25, 1e-12) << "the walls are vertical: " << i;
  }
}

// No bulges with a linear geometry; the halfway point of a path is refused
// in a 2-D mesh.
TEST_F(CurvedLegs, LinearAndPlaneMeshes) {
  RecordingCompMesh linear;
  build_tet(linear, 1);
  for (int32_t l = 1; l <= linear.nlegs; ++l) linear.legflags[l] |= LEG_WARP;
  linear.midsides3(ev());
  EXPECT_EQ(linear.bulge.size(), 0);

  RecordingCompMesh plane;
  plane.domain = &d_;
  plane.set_cell_type(2, 2, 2);
  plane.new_node(DPoint3{1, 0, 0}, 0);
  plane.new_node(DPoint3{0, 1, 0}, 0);
  DVector dist{"dist"};
  DPoint3Vector px{"px"};
  LogCapture log;
  DebugCapture debug;
  Raised r = capture([&] { plane.push_to_edge_3d(1, 2, arc_, dist, px, ev()); });
  EXPECT_EQ(r.category, 1);
  EXPECT_NE(r.message.find("call to push_to_edge_3d is not 3D!"), std::string::npos) << r.message;
}

// Mesh-control sizes are evaluated at free points: the element's locator
// forgets the side and normal a mesh loop left on it, and is the current
// point again.
TEST_F(CurvedLegs, MeshControlsResetTheElementBinding) {
  Domain d(problem_->handle, nullptr);
  d.nominal_spacing = 1;
  RecordingCompMesh m;
  build_tet(m, 1);
  m.load_element(ev().element, 1);
  Locator& loc = ev().element->locator;
  Locator other;
  for (int bound = 1; bound >= 0; --bound) {
    ev().element->bound = static_cast<uint8_t>(bound);
    loc.side = 2;
    loc.leg = 3;
    loc.normal_valid = loc.tangent_valid = 1;
    ev().current = &other;
    EXPECT_EQ(d.user_feature(DPoint3{0.5, 0.5, 0}, 0, 0), 1e300) << "no controls";
    EXPECT_EQ(loc.side, 0) << bound;
    EXPECT_EQ(loc.leg, 0) << bound;
    EXPECT_EQ(loc.normal_valid, 0) << bound;
    EXPECT_EQ(loc.tangent_valid, 0) << bound;
    EXPECT_EQ(ev().current, &loc) << bound;
  }
}
