// The curved legs of generated layered 3-D meshes: under a curved top (or
// inside a curved side wall) with quadratic cells, every leg on the curved
// boundary is flagged curved and bulges onto it, the cells and faces around
// it are curved, and every cell keeps a positive Jacobian at its vertices;
// legs on flat faces, straight vertical edges and inside stay straight.
#include "geometry/domain_spec.h"  // before the mesh headers: their node kinds hide the domain's classes

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "equations/domain_evaluation.h"
#include "geometry/tests/geometry_fixtures.h"
#include "mesh/generation/mesh_generation.h"
#include "mesh/generation/tests/closed_surfaces.h"
#include "mesh/generation/tests/mesh_test_services.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/comp_mesh_parts.h"
#include "script/tests/script_domain_actions.h"
#include "solvers/basis.h"
#include "solvers/quad_rule.h"

namespace {

class CurvedLegs3d : public ScriptDomainTest {
 protected:
  static void SetUpTestSuite() {
    ScriptDomainTest::SetUpTestSuite();
    register_mesh_road_parts();
  }
  void SetUp() override {
    ScriptDomainTest::SetUp();
    services_scope_ = std::make_unique<TestServices>(services_);
  }
  void TearDown() override {
    mesh_.reset();
    services_scope_.reset();
    ScriptDomainTest::TearDown();
  }
  // The 3-D road on the script at the given order, with curved cells on as
  // the grid stage leaves them; the thrown text ("" when none).
  std::string mesh(const std::string& script, int order) {
    parse_ok(script);
    pd().current_order = order;
    mesh_ = std::make_unique<CompMesh>(nullptr, 1, 0);
    mesh_->owner = problem_.get();
    mesh_->domain = pd().domain_spec;
    mesh_->curvegrid = order > 1 ? 1 : 0;
    mesh_->set_basis(3, 1, 1);
    return raised([&] { MeshGeneration::grid3d(*mesh_); });
  }

  QuietServices services_;
  std::unique_ptr<TestServices> services_scope_;
  std::unique_ptr<CompMesh> mesh_;
};

std::string script(const std::string& top, const std::string& plan) {
  return "COORDINATES CARTESIAN3\nSELECT NGRID = 4 GRIDARC = 25 ASPECT = 2 GROW2D = 0.25 GROW3D = 0.25 SIDEFACTOR = 1.25\nVARIABLES u\n"
         "EQUATIONS div(grad(u)) = 0\nEXTRUSION z = 0, " + top + "\nBOUNDARIES\n  REGION 1 " +
         plan + "\nEND";
}

const char kSquare[] = "START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE";
const char kQuarterDisk[] =
    "START(0,0) VALUE(u) = 0 LINE TO (1,0) ARC(CENTER=0,0) TO (0,1) LINE TO CLOSE";

}  // namespace

// Which legs must be curved is read off the domain's entities: a leg with
// both ends on the top surface (its face, or an edge or joint of it), or
// both on the cylinder's wall at different plan positions (a quarter
// disk's arc; its two other walls are flat). A curved wall alone makes the
// cells curved. A vertical leg
// on a straight vertical edge, and every leg on the base, on a flat wall or
// inside, stays straight.
TEST_F(CurvedLegs3d, LegsOnCurvedBoundariesBulgeOntoThem) {
  const struct {
    const char* what;
    std::string top;
    bool disk, domed;
    int order;
    bool curved;  // the mesh has quadratic cells
  } cases[] = {
      {"dome over a square, ORDER 2", "1 + 0.2*(1 - x^2 - y^2)", false, true, 2, true},
      {"dome over a square, ORDER 3", "1 + 0.2*(1 - x^2 - y^2)", false, true, 3, true},
      {"dome over a square, ORDER 1", "1 + 0.2*(1 - x^2 - y^2)", false, true, 1, false},
      {"tilted plane top, ORDER 2", "1 + 0.2*x", false, false, 2, false},
      {"dome over a quarter disk, ORDER 2", "1 + 0.2*(1 - x^2 - y^2)", true, true, 2, true},
      {"flat-topped quarter cylinder, ORDER 2", "1", true, false, 2, true},
      {"flat-topped quarter cylinder, ORDER 1", "1", true, false, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    ASSERT_EQ(mesh(script(c.top, c.disk ? kQuarterDisk : kSquare), c.order), "");
    CompMesh& m = *mesh_;
    const Domain& d = *m.domain;
    EXPECT_EQ(m.curved != 0, c.curved);
    // The faces a boundary node lies on.
    auto faces_of = [&](int32_t n) {
      LVector list;
      const int32_t id = m.nbdid[n];
      if (m.nodekind[n] == NodeKind::Face) list.push(id);
      const LVector* from = m.nodekind[n] == NodeKind::Edge    ? &d.edges[id]->faces
                            : m.nodekind[n] == NodeKind::Joint ? &d.joints[id]->faces
                                                               : nullptr;
      for (int32_t i = 1; from && i <= from->size(); ++i) list.push(std::abs((*from)[i]));
      return list;
    };
    auto on = [&](int32_t n, int kind, int32_t position) {
      const LVector list = faces_of(n);
      for (int32_t i = 1; i <= list.size(); ++i) {
        const class Face& f = *d.faces[list[i]];
        if (f.kind == kind && (kind != face_surface || f.position == position)) return true;
      }
      return false;
    };
    int warped = 0, top_legs = 0, base_legs = 0, vertical_edge_legs = 0;
    for (int32_t l = 1; l <= m.nlegs; ++l) {
      if (!m.leg_live(l)) continue;
      int32_t a = 0, b = 0;
      m.leg_nodes(a, b, l);
      const DPoint3 &p = m.pos[a], &q = m.pos[b];
      const bool vertical = std::hypot(p.x - q.x, p.y - q.y) < 1e-12;
      const bool upper = on(a, face_surface, 2) && on(b, face_surface, 2);
      const bool top = c.domed && upper;
      auto at_radius_1 = [](const DPoint3& x) { return std::fabs(std::hypot(x.x, x.y) - 1) < 1e-6; };
      const bool wall = c.disk && on(a, face_sidewall, 0) && on(b, face_sidewall, 0) &&
                        at_radius_1(p) && at_radius_1(q);
      const bool base = on(a, face_surface, 1) && on(b, face_surface, 1);
      const bool vertical_edge = vertical && m.legkind[l] == NodeKind::Edge;
      const bool flagged = (m.legflags[l] & LEG_WARP) != 0;
      top_legs += upper;
      base_legs += base;
      vertical_edge_legs += vertical_edge;
      const std::string where = "leg " + std::to_string(l) + " (" + std::to_string(p.x) + "," +
                                std::to_string(p.y) + "," + std::to_string(p.z) + ")-(" +
                                std::to_string(q.x) + "," + std::to_string(q.y) + "," +
                                std::to_string(q.z) + ")";
      if (c.curved && (top || (wall && !vertical))) {
        EXPECT_TRUE(flagged) << where;
      }
      if (!c.curved || !(top || wall) || vertical_edge) {
        EXPECT_FALSE(flagged) << where;
      }
      if (!flagged) continue;
      ++warped;
      ASSERT_LE(l, m.bulge.size());
      const DPoint3 g = m.bulge[l];
      // A leg across the dome bows up; one along the wall (the dome's rim
      // there is level) bows out.
      if (top && !wall) {
        EXPECT_GT(g.z, 0) << where;
      }
      if (wall && !vertical) {
        const DPoint3 mid{(p.x + q.x) / 2, (p.y + q.y) / 2, 0};
        EXPECT_GT(std::hypot(mid.x + g.x, mid.y + g.y), std::hypot(mid.x, mid.y)) << where;
      }
      for (int32_t i = 1; i <= m.legcells[l].size(); ++i)
        EXPECT_TRUE(m.cellflags[m.legcells[l][i]] & CELL_WARP) << where;
    }
    EXPECT_GT(top_legs, 0);
    EXPECT_GT(base_legs, 0);
    EXPECT_GT(vertical_edge_legs, 0);
    if (c.curved) {
      EXPECT_GT(warped, 0);
    } else {
      EXPECT_EQ(warped, 0);
    }
    // Curved cells still map onto their straight ones without folding.
    int folded = 0;
    for (int32_t cell = 1; cell <= m.ncells; ++cell) {
      if (!m.cell_live(cell) || !(m.cellflags[cell] & CELL_WARP)) continue;
      for (int t = 0; t <= 4; ++t) folded += !(m.nodal_jacobian(cell, t) > 0);
    }
    EXPECT_EQ(folded, 0);
    // The final check's flag rules: every cell and face on a curved leg is curved.
    EXPECT_EQ(closed_surfaces::invariants_of(m).check, "");
  }
}
