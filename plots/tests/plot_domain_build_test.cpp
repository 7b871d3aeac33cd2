// The plot domain's mesh builders: the marked copy of a source mesh, the
// vector sample grid, the cut-plane frame, node values of expressions, the
// matrix grid, the region plot mesh of a 2-D problem and the off-axis rule.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "base/rt_exception.h"
#include "control/pde_data.h"
#include "equations/element.h"
#include "equations/finder.h"
#include "plots/tests/plot_domain_fixture.h"
#include "expr/tree.h"
#include "geometry/domain.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/tests/comp_mesh_fixtures.h"
#include "mesh/model/tests/test_meshes.h"
#include "plots/plot_base.h"
#include "plots/plot_mesh.h"

namespace {

class PlotDomainBuild : public PlotDomainFixture {};

}  // namespace

TEST_F(PlotDomainBuild, CopyOfTheMarkedCells) {
  CompMesh& m = grid(2, 1);
  PlotBase& d = *domain_;
  // All: same counts, every copy remembers its source.
  std::unique_ptr<PlotMesh> all(d.copy_pmesh(m, true));
  EXPECT_EQ(all->nnodes, m.nnodes);
  EXPECT_EQ(all->ncells, m.ncells);
  EXPECT_EQ(all->nsides, m.nsides);
  for (int32_t c = 1; c <= all->ncells; ++c) {
    EXPECT_EQ(all->refcell[c], c);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(all->nabor(c, k), m.nabor(c, k));
  }
  EXPECT_EQ(all->check_mesh("COPY", 9), nullptr);
  // The two cells of one square: renumbered, their shared side kept, the
  // neighbours outside the copy gone.
  d.cellmap.resize(m.ncells, m.ncells);
  d.nodemap.resize(m.nnodes, m.nnodes);
  d.sidemap.resize(m.nsides, m.nsides);
  d.cellmap.clear_all();
  d.nodemap.clear_all();
  d.sidemap.clear_all();
  for (int32_t c : {3, 4}) d.include_cell(m, c);
  std::unique_ptr<PlotMesh> part(d.copy_pmesh(m, false));
  EXPECT_EQ(part->ncells, 2);
  EXPECT_EQ(part->nnodes, 4);
  EXPECT_EQ(part->nsides, 5);
  EXPECT_EQ(part->refcell[1], 3);
  EXPECT_EQ(part->refcell[2], 4);
  int links = 0;
  for (int32_t c = 1; c <= 2; ++c)
    for (int k = 1; k <= 3; ++k) links += part->nabor(c, k) != 0;
  EXPECT_EQ(links, 2);
  // An empty node map: cells without nodes.
  d.nodemap.clear_all();
  std::unique_ptr<PlotMesh> bare(d.copy_pmesh(m, false));
  EXPECT_EQ(bare->nnodes, 0);
  EXPECT_EQ(bare->ncells, 2);
}

TEST_F(PlotDomainBuild, CopyKeepsAPeriodicLinkOfALine) {
  CompMesh line(problem_.get(), 0, 0);
  build_line(line, 3);
  line.resolve_nabors1();
  line.nabor(3, 1) = -1;  // the last segment wraps round to the first
  line.nabor(1, 2) = -3;
  std::unique_ptr<PlotMesh> copy(domain_->copy_pmesh(line, true));
  EXPECT_EQ(copy->nabor(3, 1), -1);
  EXPECT_EQ(copy->nabor(1, 2), -3);
}

TEST_F(PlotDomainBuild, VectorSampleGridSpacing) {
  const struct {
    int zoomed, nx, ny;
    double x1, y1, hx, hy;
    int points;
  } cases[] = {{0, 11, 0, 1, 1, 0.1, 0.1, 121}, {1, 11, 11, 2, 1, 0.2, 0.1, 11 * 11},
               {0, 11, 11, 2, 1, 0.2, 0.2, 11 * 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zoomed);
    PlotMesh m(problem_.get(), 2, domain_.get());
    build_grid(m, 2);
    for (int32_t n = 1; n <= m.nnodes; ++n) m.pos[n] = DPoint3{m.pos[n].x * c.x1 / 2, m.pos[n].y * c.y1 / 2, 0};
    m.resolve_nabors2();
    PlotBase& d = *domain_;
    d.zoomed = static_cast<uint8_t>(c.zoomed);
    d.npointx = c.nx;
    d.npointy = c.ny;
    d.fitbox = DRect2{0, 0, c.x1, c.y1};
    d.vector_plot_mesh(m, ev());
    EXPECT_NEAR(d.vxspace, c.hx, 1e-15);
    EXPECT_NEAR(d.vyspace, c.hy, 1e-15);
    EXPECT_EQ(d.vecpoints.size(), c.points);
    EXPECT_EQ(d.veccells.size(), c.points);
    for (int32_t i = 1; i <= d.veccells.size(); ++i) EXPECT_TRUE(d.cellmap.test(d.veccells[i]));
  }
}

TEST_F(PlotDomainBuild, CutPlaneFrames) {
  struct Case {
    const char* cut;
    double nx, ny, nz;  // the cut's gradient
    int tag;
    double u[3], v[3];
  } cases[] = {{"Z-1", 0, 0, 1, 3, {1, 0, 0}, {0, 1, 0}}, {"X", 1, 0, 0, 1, {0, 1, 0}, {0, 0, 1}}};
  CompMesh solid(problem_.get(), 0, 0);
  build_two_tets(solid);
  domain_->refmesh = &solid;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cut);
    PlotBase& d = *domain_;
    d.cutplanetree = read(c.cut);
    d.cutplanenormal = new Tree(new Tree(c.nx), new Tree(c.ny), new Tree(c.nz));
    d.infer_cutplane(ev());
    EXPECT_EQ(d.normaltag, c.tag);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(d.pmatrix[1 + k], c.u[k], 1e-15);
      EXPECT_NEAR(d.pmatrix[4 + k], c.v[k], 1e-15);
    }
    // Plot points land on the plane and project back.
    for (const DPoint3 q : {DPoint3{2, 3, 0}, DPoint3{-1, 0.5, 0}}) {
      DPoint3 p, back;
      d.unproject(p, q);
      const double* n = d.cutplane.normal;
      EXPECT_NEAR(n[0] * p.x + n[1] * p.y + n[2] * p.z - d.cutplane.d0, 0, 1e-14);
      d.project(back, p);
      EXPECT_NEAR(back.x, q.x, 1e-14);
      EXPECT_NEAR(back.y, q.y, 1e-14);
    }
    Free_Tree(d.cutplanetree);
    Free_Tree(d.cutplanenormal);
  }
  // z = 1: (2, 3, 1) is (2, 3) in the plane.
  domain_->cutplanetree = read("Z-1");
  domain_->cutplanenormal = new Tree(new Tree(0.0), new Tree(0.0), new Tree(1.0));
  domain_->infer_cutplane(ev());
  DPoint3 p;
  domain_->project(p, DPoint3{2, 3, 1});
  EXPECT_NEAR(p.x, 2, 1e-15);
  EXPECT_NEAR(p.y, 3, 1e-15);
  domain_->unproject(p, DPoint3{2, 3, 0});
  EXPECT_NEAR(p.z, 1, 1e-15);
  // A constant cut has no plane.
  Free_Tree(domain_->cutplanetree);
  Free_Tree(domain_->cutplanenormal);
  domain_->cutplanetree = read("3");
  domain_->cutplanenormal = new Tree(new Tree(0.0), new Tree(0.0), new Tree(0.0));
  try {
    domain_->infer_cutplane(ev());
    ADD_FAILURE() << "no error";
  } catch (const RTException& e) {
    EXPECT_NE(std::string(e.message()).find("ZERO GRADIENT"), std::string::npos);
  }
  // Below 3-D the mappings are the identity in x and y.
  CompMesh& flat = grid(1, 1);
  domain_->refmesh = &flat;
  domain_->unproject(p, DPoint3{4, 5, 9});
  EXPECT_EQ(p.x, 4);
  EXPECT_EQ(p.z, 0);
}

TEST_F(PlotDomainBuild, RegionPlotMeshOfAQuadraticGrid) {
  CompMesh& m = grid(2, 2, 1.0);
  PlotBase& d = *domain_;
  Domain& dom = *problem_->domain;
  dom.limits.fuzz = 1e-6;
  // A boundary number on the sides inside region 1 and on the interface.
  for (int32_t s = 1; s <= m.nsides; ++s) {
    if (m.sidecells(s, 2) == 0) continue;
    m.sbdid[s] = 9;
  }
  d.pmesh_from_cmesh(m, ev());
  PlotMesh& p = *d.pmesh;
  // Linearised: four straight triangles per quadratic cell.
  EXPECT_EQ(p.ncells, 4 * m.ncells);
  EXPECT_EQ(p.order, 1);
  EXPECT_EQ(p.check_mesh("REGION", 9), nullptr);
  for (int32_t c = 1; c <= p.ncells; ++c) EXPECT_GT(p.refcell[c], 0);
  // The interface x = 1 has node copies (two materials): 5 lattice nodes.
  int at_interface = 0;
  for (int32_t n = 1; n <= p.nnodes; ++n) at_interface += std::fabs(p.pos[n].x - 1) < 1e-12;
  EXPECT_EQ(at_interface, 10);
  // Flag 0x80 on numbered sides inside one region, not on the interface.
  for (int32_t c = 1; c <= p.ncells; ++c)
    for (int k = 1; k <= 3; ++k) {
      const int32_t s = p.sidix(c, k), e = p.nabor(c, k);
      if (s <= 0 || p.sbdid[s] <= 0) continue;
      const bool same = e > 0 && p.cellreg[e] == p.cellreg[c];
      EXPECT_EQ((p.sideflags[s] & SIDE_FEATURE) != 0, same) << "cell " << c << " side " << k;
    }

  // ON REGION 2 selects by region alone.
  d.OnRegion.push(2);
  d.pmesh_from_cmesh(m, ev());
  for (int32_t c = 1; c <= d.pmesh->ncells; ++c) EXPECT_EQ(d.pmesh->cellreg[c], 2);
  EXPECT_EQ(d.pmesh->ncells, 4 * 4);

  // A zoom box inside one cell still gets that cell.
  d.OnRegion.resize(0, 0);
  d.zoomed = 1;
  d.keepbox = DRect2{1.55, 0.2, 1.6, 0.25};
  d.pmesh_from_cmesh(m, ev());
  EXPECT_GT(d.pmesh->ncells, 0);
  EXPECT_GT(d.ccorners[1], 0);
  EXPECT_LE(d.pmesh->ncells, 4 * 2);  // at most the cells under the corners

  // Size refinement: the plot cells end below 0.5 h^2 (h = order x side /
  // points) before linearisation splits them four times more.
  d.zoomed = 0;
  d.keepbox = DRect2{0, 0, 2, 2};
  d.npointx = 8;
  d.pmesh_from_cmesh(m, ev());
  const double h = 2 * 2.0 / 8;
  for (int32_t c = 1; c <= d.pmesh->ncells; ++c) EXPECT_LE(std::fabs(signed_area(*d.pmesh, c)), 0.5 * h * h / 4 + 1e-15);
}

TEST_F(PlotDomainBuild, NodeValuesAndTheOffAxisRule) {
  CompMesh& m = grid(2, 1);
  PlotBase& d = *domain_;
  problem_->domain->limits.fuzz = 1e-3;
  d.pmesh_from_cmesh(m, ev());
  TreeVector list;
  list.push(classified("X*X+Y"));
  DVector values;
  DRect2 range{0, 0, 0, 0};
  ASSERT_TRUE(d.build_contour_data(values, range, list, ev(), false, false));
  ASSERT_EQ(values.size(), d.pmesh->nnodes);
  for (int32_t n = 1; n <= values.size(); ++n) {
    const DPoint3& r = d.pmesh->refpos[n];
    EXPECT_NEAR(values[n], r.x * r.x + r.y, 0.02) << n;  // evaluated just inside a cell
  }
  EXPECT_NEAR(range.y0, 0, 0.02);
  EXPECT_NEAR(range.y1, 6, 0.02);
  // The keep-range flag widens what the first call left.
  range.y1 = 100;
  d.build_contour_data(values, range, list, ev(), false, true);
  EXPECT_EQ(range.y1, 100);
  list.release(false);  // the fixture owns the tree

  d.off_axis2(5);
  for (int32_t n = 1; n <= d.pmesh->nnodes; ++n) EXPECT_GE(d.pmesh->pos[n].y, 1e-3);
  d.pmesh->pos[1].z = -0.5e-3;
  d.pmesh->pos[1].y = 0;
  d.off_axis2(7);
  EXPECT_EQ(d.pmesh->pos[1].z, 1e-3);
  EXPECT_EQ(d.pmesh->pos[1].y, 1e-3);
}

TEST_F(PlotDomainBuild, MatrixGrid) {
  CompMesh& m = grid(1, 1);
  PlotBase& d = *domain_;
  d.build_matrixgrid(m, 3, 4, ev());
  EXPECT_EQ(d.pmesh->nnodes, 12);
  EXPECT_EQ(d.pmesh->ncells, 12);
  EXPECT_STREQ(d.axlabel.c_str(), "Index 1");
  EXPECT_STREQ(d.aylabel.c_str(), "Index 2");
  EXPECT_EQ(d.zoombox.x0, 1);
  EXPECT_EQ(d.zoombox.x1, 3);
  EXPECT_EQ(d.zoombox.y1, 4);
  for (int32_t c = 1; c <= d.pmesh->ncells; ++c) EXPECT_GT(signed_area(*d.pmesh, c), 0) << c;
  EXPECT_EQ(d.pmesh->check_mesh("MATRIX", 9), nullptr);
}

// ---- validation ----

TEST_F(PlotDomainBuild, ValidationBuildsOnceAndKeepsBoxes) {
  CompMesh& m = grid(2, 2);
  Domain& dom = *problem_->domain;
  dom.limits.extend_xyz(0, 0, 0);
  dom.limits.extend_xyz(2, 2, 0);
  PlotBase& d = *domain_;
  ASSERT_EQ(d.fullgrid, 1);
  EXPECT_TRUE(d.validate_plotmesh(m, ev()));
  EXPECT_EQ(d.pvalid, 1);
  ASSERT_NE(d.pmesh, nullptr);
  EXPECT_EQ(d.zoombox.x1, 2);
  EXPECT_NEAR(d.keepbox.x0, -0.1, 1e-15);
  EXPECT_NEAR(d.keepbox.y1, 2.1, 1e-15);
  EXPECT_EQ(d.fitbox.x0, 0);
  EXPECT_EQ(d.fitbox.y1, 2);
  EXPECT_STREQ(d.axlabel.c_str(), problem_->coordinate_names[1].c_str());
  // Valid: the same plot mesh, boxes untouched.
  PlotMesh* built = d.pmesh;
  d.zoombox.x1 = 77;
  EXPECT_TRUE(d.validate_plotmesh(m, ev()));
  EXPECT_EQ(d.pmesh, built);
  EXPECT_EQ(d.zoombox.x1, 77);

  // A frame smaller than the domain clips; a larger one does not.
  for (const auto& c : {std::pair<double, int>{1.0, 1}, std::pair<double, int>{5.0, 0}}) {
    d.pvalid = 0;
    d.fullgrid = 0;
    d.framed = 1;
    d.framebox = DRect3{0, 0, 0, c.first, c.first, 0};
    EXPECT_TRUE(d.validate_plotmesh(m, ev()));
    EXPECT_EQ(d.frameclip, c.second) << c.first;
  }
}

TEST_F(PlotDomainBuild, OnGridMovesTheNodes) {
  CompMesh& m = grid(2, 1);
  Domain& dom = *problem_->domain;
  dom.limits.extend_xyz(0, 0, 0);
  dom.limits.extend_xyz(2, 2, 0);
  PlotBase& d = *domain_;
  d.gonxtree = classified("X+1");
  d.gonytree = classified("2*Y");
  owned_.pop_back();
  owned_.pop_back();  // the domain owns them now
  ASSERT_TRUE(d.validate_plotmesh(m, ev()));
  for (int32_t n = 1; n <= d.pmesh->nnodes; ++n) {
    EXPECT_NEAR(d.pmesh->pos[n].x, d.pmesh->refpos[n].x + 1, 1e-12);
    EXPECT_NEAR(d.pmesh->pos[n].y, 2 * d.pmesh->refpos[n].y, 1e-12);
  }
  EXPECT_NEAR(d.zoombox.x0, 1, 1e-12);
  EXPECT_NEAR(d.zoombox.x1, 3, 1e-12);
  EXPECT_NEAR(d.zoombox.y1, 4, 1e-12);
  EXPECT_EQ(d.keepbox.x1, d.zoombox.x1);
}

TEST_F(PlotDomainBuild, ValidationRefusesWhatItCannotDraw) {
  CompMesh line(problem_.get(), 0, 0);
  build_line(line, 3);
  line.resolve_nabors1();
  PlotBase& d = *domain_;
  d.fullgrid = 0;
  try {
    d.validate_plotmesh(line, ev());
    ADD_FAILURE() << "no error";
  } catch (const RTException& e) {
    EXPECT_NE(std::string(e.message()).find("This Plot Form is not supported in 1D"), std::string::npos);
  }
  CompMesh solid(problem_.get(), 0, 0);
  build_two_tets(solid);
  try {
    d.validate_plotmesh(solid, ev());
    ADD_FAILURE() << "no error";
  } catch (const RTException& e) {
    EXPECT_NE(std::string(e.message()).find("no plot surface selector"), std::string::npos);
  }
  EXPECT_EQ(d.pvalid, 0);
}
