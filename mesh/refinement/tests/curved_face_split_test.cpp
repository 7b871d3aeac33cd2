// Splits of tetrahedra whose leg lies on a curved domain face or edge: the
// new node goes onto the face or edge (so the boundary converges to the
// domain under refinement), the cells around it keep their orientation,
// a move that would fold one is not made, and on curved cells the boundary
// legs from the new node take their bulges from the domain again.
#include "geometry/domain_spec.h"  // before the mesh: its node kinds hide the domain's classes

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "equations/domain_evaluation.h"
#include "equations/tests/evaluator_fixture.h"
#include "mesh/model/cell_environment.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/refinement/core_refine.h"

namespace {

// The top surface of a dome over the plan, z = 1 + 0.2 (1 - x^2 - y^2)
// (face 1), or a quartic one, whose edges a quadratic leg does not follow.
struct Surface {
  const char* f;
  const char* grad;
  double (*height)(double x, double y);
};
const Surface kDome{"Z - 1 - 0.2*(1 - X^2 - Y^2)", "vector(0.4*X, 0.4*Y, 1)",
                    [](double x, double y) { return 1 + 0.2 * (1 - x * x - y * y); }};
const Surface kQuartic{"Z - 1 - 0.2*(1 - X^4 - Y^2)", "vector(0.8*X^3, 0.4*Y, 1)",
                       [](double x, double y) { return 1 + 0.2 * (1 - x * x * x * x - y * y); }};

class CurvedFaceSplit : public EvaluatorFixture {
 public:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
    register_domain_evaluation_setup();
  }

 protected:
  // Joints 1 (0, 0) and 2 (1, 0) on the surface, joined by edge 1 (the
  // line y = 0 in plan, at the surface's height); curved false makes the
  // face and the edge count as flat.
  void build_domain(const Surface& s, bool curved) {
    d_ = std::make_unique<Domain>(nullptr, nullptr);
    Domain& d = *d_;
    surface_ = &s;
    d.dimension = 3;
    const double a[3] = {0, 0, s.height(0, 0)}, b[3] = {1, 0, s.height(1, 0)};
    d.joints.add_joint(a, 0);
    d.joints.add_joint(b, 0);
    ASSERT_EQ(d.edges.new_edge(1, 2, nullptr), 1);
    d.edges[1]->set_line_shape();
    d.edges.joinings();
    const int32_t f = d.faces.add_face(face_surface);
    ASSERT_EQ(f, 1);
    d.faces[f]->live = 1;
    d.faces[f]->curved = curved ? 1 : 0;
    d.faces[f]->function = copy_tree(classified(s.f));
    d.faces[f]->gradient = copy_tree(classified(s.grad));
    d.edges[1]->faces.push(f);
    if (curved) d.edges[1]->flags |= edge_curve;
    for (int j = 1; j <= 2; ++j) d.joints[j]->faces.push(f);
  }

  // One tetrahedron: the joints, X on face 1 and B, oriented positive;
  // its tables as a refined mesh keeps them. gorder 2 curves its boundary
  // legs from the domain.
  void build_tet(CompMesh& m, const DPoint3& B, int gorder) {
    m.domain = d_.get();
    m.scaled = 1;
    m.set_cell_type(3, gorder, gorder);
    m.new_node(DPoint3{0, 0, surface_->height(0, 0)}, 0);
    m.new_node(DPoint3{1, 0, surface_->height(1, 0)}, 0);
    m.new_node(DPoint3{0.4, 0.8, surface_->height(0.4, 0.8)}, 0);
    m.new_node(B, 0);
    for (int32_t n = 1; n <= 2; ++n) {
      m.nodekind[n] = Joint;
      m.nbdid[n] = n;
    }
    m.nodekind[3] = Face;
    m.nbdid[3] = 1;
    for (int32_t n = 1; n <= 4; ++n) m.nodescale[n] = 0.1;
    m.make_tetrahedron(1, 2, 3, 4, 1);
    if (m.cell_volume3(1) < 0) std::swap(m.nodix(1, 3), m.nodix(1, 4));
    m.resolve_nabors3(0);
    m.build_side_lists(false);
    m.build_leg_lists(false);
    CoreRefine::fix_bflag3(m, 1);
    if (gorder > 1) m.midsides3(ev());
  }

  int32_t split(CompMesh& m, int32_t a, int32_t b) {
    SplitNestScope nest(m, 0);
    return CoreRefine::split_leg3(m, a, b, nest.env);
  }

  double residual(const DPoint3& p) const { return p.z - surface_->height(p.x, p.y); }

  // The point leg l of the mesh's curved leg reaches.
  static DPoint3 leg_top(const CompMesh& m, int32_t l) {
    int32_t a = 0, b = 0;
    m.leg_nodes(a, b, l);
    const DPoint3 &p = m.pos[a], &q = m.pos[b], &w = m.bulge[l];
    return DPoint3{0.5 * (p.x + q.x) + w.x, 0.5 * (p.y + q.y) + w.y, 0.5 * (p.z + q.z) + w.z};
  }

  static void expect_oriented(const CompMesh& m) {
    for (int32_t c = 1; c <= m.ncells; ++c) {
      if (!m.cell_live(c)) continue;
      EXPECT_GT(m.cell_volume3(c), 0) << c;
      if (m.cellflags[c] & CELL_WARP) {
        for (int t = 1; t <= 4; ++t) EXPECT_GT(m.nodal_jacobian(c, t), 0) << c << " " << t;
      }
    }
  }

  std::unique_ptr<Domain> d_;
  const Surface* surface_ = nullptr;
};

}  // namespace

// A leg on the curved edge, a leg on the curved face, and the same legs on
// a domain that counts as flat. On the curved domain the node goes onto the
// edge (lifted onto the curve at the surface's height: exact here) or onto
// the face (to the projection's tolerance, 1e-7 of the node spacing),
// well away from the chord midpoint; on the flat one it stays at the
// midpoint exactly. A ring with a periodic face keeps the midpoint too, so
// that the split's image still matches it.
TEST_F(CurvedFaceSplit, NewNodeGoesOntoTheCurvedFaceOrEdge) {
  const struct {
    const char* name;
    int32_t a, b;
    bool curved, periodic;
    int kind;
  } cases[] = {
      {"edge leg", 1, 2, true, false, Edge},
      {"face leg", 1, 3, true, false, Face},
      {"flat edge leg", 1, 2, false, false, Edge},
      {"flat face leg", 2, 3, false, false, Face},
      {"periodic ring", 1, 3, true, true, Face},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(build_domain(kDome, c.curved));
    CompMesh m(problem_.get(), 1, 0);
    ASSERT_NO_FATAL_FAILURE(build_tet(m, DPoint3{0.5, 0.3, 0.3}, 1));
    if (c.periodic) {
      // A face holding the leg (the one opposite node 2) is its own image.
      const int k = m.node_slot(1, 2);
      m.nabor(1, k) = -1;
    }
    const DPoint3 &p = m.pos[c.a], &q = m.pos[c.b];
    const DPoint3 mid{0.5 * (p.x + q.x), 0.5 * (p.y + q.y), 0.5 * (p.z + q.z)};
    const int32_t P = split(m, c.a, c.b);
    ASSERT_EQ(P, 5);
    EXPECT_EQ(m.nodekind[P], c.kind);
    EXPECT_EQ(m.nbdid[P], 1);
    EXPECT_EQ(m.ncells, 2);
    if (c.curved && !c.periodic) {
      EXPECT_NEAR(residual(m.pos[P]), 0, c.kind == Edge ? 1e-14 : 2e-8);
      EXPECT_LT(residual(mid), -0.01) << "the chord runs below the dome";
      if (c.kind == Edge) {
        EXPECT_NEAR(m.pos[P].y, 0, 1e-15);
        EXPECT_NEAR(m.pos[P].x, 0.5, 0.05) << "half way along the edge";
      }
    } else {
      EXPECT_EQ(m.pos[P].x, mid.x);
      EXPECT_EQ(m.pos[P].y, mid.y);
      EXPECT_EQ(m.pos[P].z, mid.z);
    }
    if (!c.periodic) expect_oriented(m);
  }
}

// B lies between the edge's chord and the dome, just off the chord: moving
// the new node up onto the edge would take it past B and turn both halves
// inside out. The node stays at the chord midpoint.
TEST_F(CurvedFaceSplit, NoMoveThatFoldsACell) {
  ASSERT_NO_FATAL_FAILURE(build_domain(kDome, true));
  CompMesh m(problem_.get(), 1, 0);
  const DPoint3 B{0.5, 0.05, 1.13};
  ASSERT_LT(residual(B), 0) << "B is inside the dome";
  ASSERT_NO_FATAL_FAILURE(build_tet(m, B, 1));
  const int32_t P = split(m, 1, 2);
  ASSERT_EQ(P, 5);
  EXPECT_EQ(m.nodekind[P], Edge);
  EXPECT_EQ(m.pos[P].x, 0.5);
  EXPECT_EQ(m.pos[P].y, 0);
  EXPECT_EQ(m.pos[P].z, 0.5 * (m.pos[1].z + m.pos[2].z));
  expect_oriented(m);
}

// Quadratic cells under the quartic surface, their bulges from the domain.
// Quartering the split leg's bulge would keep the first parabola, which
// misses the edge's halves by more than 0.01; each half now reaches the
// edge again (to the path's chords), the node lies on the edge, and a leg
// split on the face leaves the node and the face legs from it on the face;
// merged again, the leg reaches the domain as before.
TEST_F(CurvedFaceSplit, CurvedCellsTakeTheirBoundaryBulgesFromTheDomain) {
  for (const auto& [a, b] : {std::pair<int32_t, int32_t>{1, 2}, {2, 3}}) {
    SCOPED_TRACE(b);
    ASSERT_NO_FATAL_FAILURE(build_domain(kQuartic, true));
    CompMesh m(problem_.get(), 1, 0);
    ASSERT_NO_FATAL_FAILURE(build_tet(m, DPoint3{0.5, 0.3, 0.3}, 2));
    ASSERT_TRUE(m.curved);
    m.splithistory = 1;
    const int32_t A = m.legix(1, kTetLegOfPair[m.node_slot(1, a)][m.node_slot(1, b)]);
    ASSERT_TRUE(m.legflags[A] & LEG_WARP);
    const DPoint3 quarter{0.25 * m.bulge[A].x, 0.25 * m.bulge[A].y, 0.25 * m.bulge[A].z};
    const int32_t P = split(m, a, b);
    ASSERT_EQ(P, 5);
    EXPECT_NEAR(residual(m.pos[P]), 0, b == 2 ? 1e-14 : 2e-8);
    int boundary_legs = 0;
    for (int32_t l = 1; l <= m.nlegs; ++l) {
      int32_t p = 0, q = 0;
      m.leg_nodes(p, q, l);
      if ((p != P && q != P) || m.legkind[l] == Interior) continue;
      ASSERT_TRUE(m.legflags[l] & LEG_WARP) << l;
      ++boundary_legs;
      const DPoint3 top = leg_top(m, l);
      if (m.legkind[l] == Edge) {
        EXPECT_NEAR(top.y, 0, 1e-14) << l;
        EXPECT_NEAR(residual(top), 0, 2e-3) << l;
        const DPoint3 old{top.x - m.bulge[l].x + quarter.x, top.y - m.bulge[l].y + quarter.y,
                          top.z - m.bulge[l].z + quarter.z};
        EXPECT_GT(std::fabs(residual(old)), 0.01) << "a quarter bulge misses the edge: " << l;
      } else {
        EXPECT_NEAR(residual(top), 0, 2e-8) << l;
      }
    }
    EXPECT_EQ(boundary_legs, 3) << "the two halves and the face leg to the third node";
    expect_oriented(m);

    // The merge that undoes the split takes the leg's bulge from the node,
    // which lies on the domain: the leg reaches it again.
    LVector survivors, partners;
    survivors.push(1);
    partners.push(2);
    ASSERT_EQ(CoreRefine::merge_pairs3(m, survivors, partners), 1);
    const DPoint3 top = leg_top(m, A);
    EXPECT_NEAR(residual(top), 0, b == 2 ? 1e-14 : 2e-8);
    expect_oriented(m);
  }
}
