// Path plot domains: straight-path geometry, the 1-D plot mesh along a path
// (boundary nodes by bisection, runs across holes), values along the path,
// boundary-path meshes, path validation in 1-D and 2-D problems; boundary
// paths of a layered solid and an elevation drawn along one.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "base/rt_exception.h"
#include "control/pde_data.h"
#include "equations/element.h"
#include "plots/tests/plot_domain_fixture.h"
#include "expr/tree.h"
#include "drawing/drawing.h"
#include "geometry/domain.h"
#include "geometry/domain_entities.h"
#include "geometry/edge.h"
#include "geometry/loop.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/tests/comp_mesh_fixtures.h"
#include "mesh/model/tests/test_meshes.h"
#include "plots/plot_base.h"
#include "plots/plot_kinds.h"
#include "plots/plot_kinds_dispatch.h"
#include "plots/plot_mesh.h"

namespace {

Tree* point(double x, double y, double z = 0) {
  Tree* p = new Tree(TreeOp::pointval, TextLoc{});
  p->set_leaf(1, new Tree(x));
  p->set_leaf(2, new Tree(y));
  p->set_leaf(3, new Tree(z));
  return p;
}

class PlotPathBuild : public PlotDomainFixture {};

}  // namespace

TEST_F(PlotPathBuild, StraightPathGeometry) {
  struct Case {
    int dim;
    double from[3], to[3];
    double dir[3], length;
    int tag;
    double p[4];
  } cases[] = {
      {2, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, 1, 1, {0, -1, 0, 0}},
      {2, {0, 0, 0}, {1, 1, 0}, {M_SQRT1_2, M_SQRT1_2, 0}, M_SQRT2, 0, {M_SQRT1_2, -M_SQRT1_2, 0, 0}},
      {3, {0, 0, 0}, {0, 0, 2}, {0, 0, 1}, 2, 3, {0, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dim * 10 + c.tag);
    problem_->dimensions = c.dim;
    PlotBase& d = *domain_;
    d.axistag = 0;
    Tree* from = own(point(c.from[0], c.from[1], c.from[2]));
    Tree* to = own(point(c.to[0], c.to[1], c.to[2]));
    d.fromtopoints(from, to, TextLoc{}, ev());
    EXPECT_NEAR(d.edir.x, c.dir[0], 1e-15);
    EXPECT_NEAR(d.edir.y, c.dir[1], 1e-15);
    EXPECT_NEAR(d.edir.z, c.dir[2], 1e-15);
    EXPECT_NEAR(d.eleng, c.length, 1e-15);
    EXPECT_EQ(d.axistag, c.tag);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(d.pcoef[k + 1], c.p[k], 1e-15) << k;
    if (c.dim == 3) {
      EXPECT_NEAR(d.qcoef[1], -1, 1e-15);
      EXPECT_NEAR(d.qcoef[2], 0, 1e-15);
    }
    EXPECT_NEAR(d.elevation_project(DPoint3{c.to[0], c.to[1], c.to[2]}), c.length, 1e-15);
  }
  try {
    domain_->fromtopoints(own(point(1, 1)), own(point(1, 1)), TextLoc{}, ev());
    ADD_FAILURE() << "no error";
  } catch (const RTException& e) {
    EXPECT_NE(std::string(e.message()).find("ZERO Length Plot Axis"), std::string::npos);
  }
  domain_->axistag = 5;
  EXPECT_THROW(domain_->boxer1(DPoint3{0, 0, 0}, 0), RTException);
}

TEST_F(PlotPathBuild, CellTestOnAndAlongThePlane) {
  CompMesh& m = grid(2, 1);
  PlotBase& d = *domain_;
  d.fromtopoints(own(point(0, 1)), own(point(2, 1)), TextLoc{}, ev());  // along y = 1
  int met = 0;
  for (int32_t c = 1; c <= m.ncells; ++c) met += d.cut_cell(m, c, 0);
  // The line y = 1 runs along cell sides: with tolerance 0 only the cells
  // with nodes on both sides or on it from above count.
  EXPECT_GT(met, 0);
  d.fromtopoints(own(point(0, 0.5)), own(point(2, 0.5)), TextLoc{}, ev());
  met = 0;
  for (int32_t c = 1; c <= m.ncells; ++c) met += d.cut_cell(m, c, 0);
  EXPECT_EQ(met, 4);  // the two squares of the lower row, two cells each
}

TEST_F(PlotPathBuild, PathAcrossRegionsAndIntoTheMesh) {
  // A path from outside (x = -0.5) across the region boundary x = 1 to x = 2.
  CompMesh& m = grid(2, 1, 1.0);
  PlotBase& d = *domain_;
  d.fromto = 1;
  d.fromtree = point(-0.5, 0.3);
  d.totree = point(2, 0.3);
  d.npointx = 20;
  ASSERT_TRUE(d.validate_1d_plotmesh(m, ev()));
  PlotMesh& p = *d.pmesh;
  // The first node sits on the mesh boundary x = 0 within the bisection.
  EXPECT_NEAR(p.refpos[1].x, 0, 2.5 / 1024);
  EXPECT_EQ(p.pos[1].x, 0);
  // Nodes ascend in abscissa; one lies on x = 1, listed as a break.
  for (int32_t n = 2; n <= p.nnodes; ++n) EXPECT_GE(p.pos[n].x, p.pos[n - 1].x);
  int on_interface = 0;
  for (int32_t i = 1; i <= d.breaknodes.size(); ++i) {
    const int32_t n = d.breaknodes[i];
    if (std::fabs(p.refpos[n].x - 1) < 1e-3) {  // the cell search tolerance
      ++on_interface;
      EXPECT_EQ(p.nbdid[n], 1);
      EXPECT_EQ(p.nodekind[n], Edge);
    }
  }
  EXPECT_EQ(on_interface, 1);
  EXPECT_EQ(p.endflags[1], 2);
  EXPECT_EQ(p.endflags[p.nnodes], 3);
  // Every segment remembers a source cell of the region it lies in.
  for (int32_t c = 1; c <= p.ncells; ++c) EXPECT_GT(p.refcell[c], 0);

  // Values along it: X*X at each node, the range and where it is reached.
  TreeVector2 items;
  items.resize(1, 1);
  items[1].push(classified("X*X"));
  DVector2 curves;
  double range[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  Evaluator* second = Evaluator::get_evaluator(-1);
  second->bind_mesh(&m);
  d.build_lineout_data(m, curves, range, items, ev(), *second);
  Evaluator::release_evaluator(second);
  ASSERT_EQ(curves.size(), 1);
  for (int32_t n = 1; n <= p.nnodes; ++n) EXPECT_NEAR(curves[1][n], p.refpos[n].x * p.refpos[n].x, 1e-9);
  EXPECT_NEAR(range[3], 4, 1e-9);
  EXPECT_NEAR(range[1], 0, 1e-4);
  items[1].release(false);
  EXPECT_STREQ(d.axlabel.c_str(), problem_->coordinate_names[1].c_str());  // along x
}

TEST_F(PlotPathBuild, AHoleSplitsThePathIntoRuns) {
  const DRect2 hole{1, 0, 2, 3};  // the middle column of a 3 x 3 grid
  CompMesh& m = grid(3, 1, 1e9, &hole);
  PlotBase& d = *domain_;
  d.fromto = 1;
  d.fromtree = point(0, 1.5);
  d.totree = point(3, 1.5);
  d.npointx = 30;
  ASSERT_TRUE(d.validate_1d_plotmesh(m, ev()));
  PlotMesh& p = *d.pmesh;
  int starts = 0, ends = 0;
  for (int32_t n = 1; n <= p.nnodes; ++n) {
    starts += p.endflags[n] == 2;
    ends += p.endflags[n] == 3;
    // No node lies inside the hole.
    EXPECT_FALSE(p.refpos[n].x > 1 + 1e-3 && p.refpos[n].x < 2 - 1e-3) << n;
  }
  EXPECT_EQ(starts, 2);
  EXPECT_EQ(ends, 2);
}

TEST_F(PlotPathBuild, OneDimensionalProblems) {
  problem_->dimensions = 1;
  mesh_ = std::make_unique<CompMesh>(problem_.get(), 0, 0);
  CompMesh& m = *mesh_;
  build_line(m, 4);  // x = 0..4
  m.resolve_nabors1();
  m.set_basis(1, 1, 1);
  m.build_coefficients(1);
  m.domain = problem_->domain;
  problem_->mesh = &m;
  PlotBase& d = *domain_;
  // A FROM-TO path beyond the mesh is cut back to its x range.
  d.fromto = 1;
  d.fromtree = point(-1, 0);
  d.totree = point(9, 0);
  d.npointx = 8;
  ASSERT_TRUE(d.validate_1d_plotmesh(m, ev()));
  EXPECT_EQ(d.epoint1.x, 0);
  EXPECT_EQ(d.epoint2.x, 4);
  EXPECT_EQ(d.eleng, 4);
  EXPECT_EQ(d.axistag, 1);
  EXPECT_STREQ(d.axlabel.c_str(), problem_->coordinate_names[1].c_str());
  // A grid plot copies the mesh.
  PlotBase g(problem_->handle);
  g.pbinit(0, 0, TextLoc{});
  g.gridform = 1;
  ASSERT_TRUE(g.validate_1d_plotmesh(m, ev()));
  EXPECT_EQ(g.pmesh->nnodes, 5);
  EXPECT_EQ(g.pmesh->ncells, 4);
  EXPECT_EQ(g.pmesh->endflags[1], 2);
  EXPECT_EQ(g.pmesh->endflags[5], 3);
  TreeVector x;
  x.push(classified("2+X/4"));
  DVector ordinates;
  double range[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  g.build_meshplot1(m, ordinates, range, x, ev());
  x.release(false);
  EXPECT_EQ(range[0], 0);
  EXPECT_EQ(range[2], 5);
  EXPECT_EQ(ordinates[3], 3);
  EXPECT_NEAR(g.pmesh->pos[5].x, 3, 1e-12);
}

TEST_F(PlotPathBuild, BoundaryPathOfTheOuterBoundary) {
  // The square [0,2]^2 of one region with its four edges as one path.
  Domain& dom = *problem_->domain;
  dom.dimension = 2;
  const double corners[4][3] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
  for (const auto& c : corners) dom.joints.add_joint(c, 0);
  for (int j = 1; j <= 4; ++j) {
    const int32_t e = dom.edges.new_edge(j, j % 4 + 1, "");
    dom.edges[e]->left = 1;
    dom.edges[e]->regions.push(1);
    dom.edges[e]->loops.push(1);
    dom.joints[j]->edges.push(e);
    dom.joints[j % 4 + 1]->edges.push(e);
  }
  const int32_t loop = dom.loops.new_loop();
  for (int32_t e = 1; e <= 4; ++e) dom.loops[loop]->edges.push(e);
  CompMesh& m = grid(2, 1);
  for (int32_t c = 1; c <= m.ncells; ++c) m.cellreg[c] = m.cellmat[c] = 1;
  // Boundary ids of the outer sides: the edge each lies on; node entities.
  for (int32_t s = 1; s <= m.nsides; ++s) {
    if (m.sidecells(s, 2) != 0) continue;
    int32_t a, b;
    m.side_nodes2(a, b, s);
    const DPoint3 mid{(m.pos[a].x + m.pos[b].x) / 2, (m.pos[a].y + m.pos[b].y) / 2, 0};
    m.sbdid[s] = mid.y == 0 ? 1 : mid.x == 2 ? 2 : mid.y == 2 ? 3 : 4;
    for (int32_t n : {a, b}) {
      m.nodekind[n] = Edge;
      m.nbdid[n] = m.sbdid[s];
    }
  }
  for (int j = 1; j <= 4; ++j)
    for (int32_t n = 1; n <= m.nnodes; ++n)
      if (m.pos[n].x == corners[j - 1][0] && m.pos[n].y == corners[j - 1][1]) {
        m.nodekind[n] = Joint;
        m.nbdid[n] = j;
      }
  PlotBase& d = *domain_;
  d.onloop = 1;
  d.npointx = 16;
  ASSERT_TRUE(d.validate_1d_plotmesh(m, ev()));
  EXPECT_EQ(d.rightnormal, 1);  // the region lies to the left of edge 1
  EXPECT_NEAR(d.eleng, 8, 1e-12);
  PlotMesh& p = *d.pmesh;
  // One closed chain from (0,0) round to (0,0), segments no longer than 0.5.
  EXPECT_NEAR(p.pos[p.nnodes].x, 8, 1e-9);
  EXPECT_NEAR(p.refpos[p.nnodes].x, 0, 1e-12);
  EXPECT_NEAR(p.refpos[p.nnodes].y, 0, 1e-12);
  for (int32_t c = 1; c <= p.ncells; ++c)
    EXPECT_LE(p.pos[p.nodix(c, 2)].x - p.pos[p.nodix(c, 1)].x, 0.5 + 1e-12) << c;
  EXPECT_EQ(p.endflags[1], 2);
  EXPECT_EQ(p.endflags[p.nnodes], 3);

  // A path of an edge with no mesh side on it selects nothing.
  PlotBase none(problem_->handle);
  none.pbinit(0, 0, TextLoc{});
  const int32_t lonely = dom.edges.new_edge(1, 3, "");
  dom.edges[lonely]->loops.push(2);
  dom.edges[lonely]->regions.push(1);
  dom.edges[lonely]->regions.push(1);
  const int32_t loop2 = dom.loops.new_loop();
  dom.loops[loop2]->edges.push(lonely);
  none.onloop = loop2;
  try {
    none.validate_1d_plotmesh(m, ev());
    ADD_FAILURE() << "no error";
  } catch (const RTException& e) {
    EXPECT_NE(std::string(e.message()).find("Plot path selects no cells!"), std::string::npos);
  }
}

TEST_F(PlotPathBuild, LineoutCurvesKeepTheirFloorOnALogAxis) {
  CompMesh& m = grid(2, 1);
  PlotBase& d = *domain_;
  d.fromto = 1;
  d.fromtree = point(0, 0.5);
  d.totree = point(2, 0.5);
  d.npointx = 4;
  ASSERT_TRUE(d.validate_1d_plotmesh(m, ev()));
  DVector2 curves;
  curves.Resize(1, 1);
  curves[1].resize(d.pmesh->nnodes, d.pmesh->nnodes);
  curves[1].fill(0);
  curves[1][2] = 5;
  Drawing draw;
  draw.select_list(1);
  draw.set_world_xy(false, 0, 1e-6, 2, 10);
  draw.log_y = 1;
  BVector all;
  d.marknodes.push(1);
  d.show_lineout(draw, curves, all, false, 1e-6, 0);
  EXPECT_EQ(curves[1][1], 1e-6);
  EXPECT_EQ(curves[1][2], 5);
  // Abscissae follow the axis: x along this path.
  EXPECT_EQ(d.abscissae[1], d.pmesh->refpos[1].x);
}

namespace {

// Which edge of the square [0,2]^2 (1 y = 0, 2 x = 2, 3 y = 2, 4 x = 0)
// p lies strictly inside, 0 for none.
int square_edge(const DPoint3& p) {
  const bool inside_x = p.x > 0 && p.x < 2, inside_y = p.y > 0 && p.y < 2;
  if (p.y == 0 && inside_x) return 1;
  if (p.x == 2 && inside_y) return 2;
  if (p.y == 2 && inside_x) return 3;
  if (p.x == 0 && inside_y) return 4;
  return 0;
}

// The domain's edge at p: 1-4 round the square at z = 0, 5-8 at z = 2,
// 0 off them.
int edge_at(const DPoint3& p) {
  if (p.z != 0 && p.z != 2) return 0;
  const int e = square_edge(p);
  return e == 0 ? 0 : e + (p.z == 2 ? 4 : 0);
}

// A layered box [0,2]^3 meshed into cubes of tetrahedra, with its 3-D
// domain: joints 1-4 at z = 0, 5-8 at z = 2; edges 1-4 and 5-8 round the
// square at each height; loops 1 and 2 the images of base path 1 on the
// two surfaces.
class PlotPathSolid : public PlotPathBuild {
 protected:
  void TearDown() override {
    problem_->mesh = nullptr;
    mesh_.reset();
    solid_.reset();
    PlotPathBuild::TearDown();
  }

  CompMesh& layered_solid() {
    problem_->dimensions = 3;
    mesh_ = std::make_unique<CompMesh>(problem_.get(), 0, 0);
    CompMesh& m = *mesh_;
    build_cubes(m, 2);
    m.build_side_lists(false);
    m.build_leg_lists(true);
    m.set_basis(3, 1, 1);
    m.build_coefficients(3);
    for (int32_t c = 1; c <= m.ncells; ++c) m.cellreg[c] = m.cellmat[c] = 1;

    solid_ = std::make_unique<Domain>(problem_->handle, nullptr);
    Domain& solid = *solid_;
    solid.dimension = 3;
    const double corners[4][2] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    for (int s = 0; s < 2; ++s)
      for (const auto& c : corners) {
        const double p[3] = {c[0], c[1], 2.0 * s};
        solid.joints.add_joint(p, 0);
      }
    for (int s = 0; s < 2; ++s) {
      const int32_t loop = solid.loops.new_loop();
      for (int j = 1; j <= 4; ++j) {
        const int32_t a = 4 * s + j, b = 4 * s + j % 4 + 1;
        const int32_t e = solid.edges.new_edge(a, b, "");
        solid.edges[e]->left = 1;
        solid.edges[e]->regions.push(1);
        solid.edges[e]->loops.push(1);
        solid.joints[a]->edges.push(e);
        solid.joints[b]->edges.push(e);
        solid.loops[loop]->edges.push(e);
      }
    }
    DomainSpec& spec = *problem_->domain_spec;
    spec.sheetloopmap.Resize(2, 2);
    for (int k = 1; k <= 2; ++k) spec.sheetloopmap[k].push(static_cast<uint16_t>(k));
    m.domain = &solid;
    problem_->mesh = &m;
    domain_->refmesh = &m;

    // Node and leg entities: joints at the corners, edges along the square
    // at z = 0 and z = 2.
    for (int32_t n = 1; n <= m.nnodes; ++n) {
      const DPoint3& p = m.pos[n];
      for (int32_t j = 1; j <= 8; ++j) {
        const double* q = solid.joints[j]->pos;
        if (p.x == q[0] && p.y == q[1] && p.z == q[2]) {
          m.nodekind[n] = Joint;
          m.nbdid[n] = j;
        }
      }
      if (const int e = edge_at(p)) {
        m.nodekind[n] = Edge;
        m.nbdid[n] = e;
      }
    }
    for (int32_t l = 1; l <= m.nlegs; ++l) {
      int32_t a = 0, b = 0;
      m.leg_nodes(a, b, l);
      const DPoint3 mid{(m.pos[a].x + m.pos[b].x) / 2, (m.pos[a].y + m.pos[b].y) / 2,
                        (m.pos[a].z + m.pos[b].z) / 2};
      if (const int e = m.pos[a].z == m.pos[b].z ? edge_at(mid) : 0) {
        m.legkind[l] = Edge;
        m.lbdid[l] = e;
      }
    }
    return m;
  }

  std::unique_ptr<Domain> solid_;
};

}  // namespace

// A layered box [0,2]^3: its base path (the square's four edges) has an
// image on each of the two surfaces, z = 0 and z = 2. A plot ON the path
// runs along the image on the selected surface (the first by default):
// round the square back to its start, segments no longer than
// length / npointx, every node on that surface; restricted to a region
// the path does not bound, it selects nothing.
TEST_F(PlotPathSolid, BoundaryPathOfALayeredSolid) {
  CompMesh& m = layered_solid();
  for (const int surface : {0, 1, 2}) {
    SCOPED_TRACE("surface " + std::to_string(surface));
    const double height = surface == 2 ? 2 : 0;
    PlotBase d(problem_->handle);
    d.pbinit(0, 0, TextLoc{});
    d.refmesh = &m;
    d.onloop = 1;
    d.onsurface = surface;
    d.npointx = 16;
    ASSERT_TRUE(d.validate_1d_plotmesh(m, ev()));
    EXPECT_NEAR(d.eleng, 8, 1e-12) << "the length of the path";
    EXPECT_EQ(d.rightnormal, 1);
    ASSERT_EQ(d.loopedges.size(), 4);
    EXPECT_EQ(d.loopedges[1], surface == 2 ? 5 : 1);
    const PlotMesh& p = *d.pmesh;
    ASSERT_GT(p.ncells, 0);
    EXPECT_NEAR(p.pos[p.nnodes].x, 8, 1e-9);
    EXPECT_NEAR(p.refpos[1].x, 0, 1e-12);
    EXPECT_NEAR(p.refpos[p.nnodes].x, 0, 1e-12);
    EXPECT_NEAR(p.refpos[p.nnodes].y, 0, 1e-12);
    for (int32_t c = 1; c <= p.ncells; ++c) {
      const double h = p.pos[p.nodix(c, 2)].x - p.pos[p.nodix(c, 1)].x;
      EXPECT_GT(h, 0) << c;
      EXPECT_LE(h, 0.5 + 1e-12) << c;
    }
    for (int32_t n = 1; n <= p.nnodes; ++n) {
      EXPECT_NEAR(p.refpos[n].z, height, 1e-12) << n;
      EXPECT_TRUE(edge_at(p.refpos[n]) != 0 || p.nodekind[n] == Joint) << n;
    }
    EXPECT_EQ(p.endflags[1], 2);
    EXPECT_EQ(p.endflags[p.nnodes], 3);
  }

  PlotBase none(problem_->handle);
  none.pbinit(0, 0, TextLoc{});
  none.refmesh = &m;
  none.onloop = 1;
  none.OnRegion.push(2);
  try {
    none.validate_1d_plotmesh(m, ev());
    ADD_FAILURE() << "no error";
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), RTException::stop_parse);
    EXPECT_NE(std::string(e.message()).find("Plot path selects no cells!"), std::string::npos);
  }
}

// An elevation ON the path's image on the top surface, drawn: the values
// at every path node are those of the field in the solid cells there.
TEST_F(PlotPathSolid, ElevationAlongTheImageOfAPath) {
  layered_solid();
  ElevationPlot p(1, problem_->handle);
  p.plotbase = domain_.get();
  domain_->onloop = 1;
  domain_->onsurface = 2;
  domain_->npointx = 16;
  Tree* field = classified("X + 2*Y + Z");
  owned_.pop_back();  // the plot owns it
  p.expressions.push(field);
  p.exprlists.resize(1, 1);
  p.exprlists[1].push(copy_tree(field));
  p.names.push_cstr("along the top");
  p.exprnames.push_cstr("X + 2*Y + Z");
  dispatch_plot(p, true, &ev(), &ev());
  const PlotMesh& path = *domain_->pmesh;
  ASSERT_EQ(p.values.size(), 1);
  ASSERT_EQ(p.values[1].size(), path.nnodes);
  ASSERT_GT(path.nnodes, 16);
  for (int32_t n = 1; n <= path.nnodes; ++n) {
    const DPoint3& q = path.refpos[n];
    EXPECT_NEAR(p.values[1][n], q.x + 2 * q.y + 2, 1e-12) << n;
  }
}
