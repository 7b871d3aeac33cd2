// Cut-plane and surface plot meshes of 3-D problems, built on tetrahedral
// cubes: straight and oblique cuts give conforming plane meshes of the
// section's area whose nodes lie in their source cells, a face in the
// plane is drawn once, quadrilateral sections split along the shorter
// diagonal, material interfaces get node copies, boundary lines follow
// the feature setting, zoomed selections grow their box and end, the
// trim and refinement rules, the keyed node merge, and surfaces of a
// layered box.
#include "geometry/domain.h"  // before the mesh: its node kinds hide the domain's classes

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/rt_exception.h"
#include "control/pde_data.h"
#include "expr/tree.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/tests/test_meshes.h"
#include "plots/plot_base.h"
#include "plots/plot_flat_mesh.h"
#include "plots/plot_mesh.h"
#include "plots/tests/plot_domain_fixture.h"

namespace {

double signed_area(const PlotMesh& p, int32_t c) {
  const DPoint3& a = p.pos[p.nodix(c, 1)];
  const DPoint3& b = p.pos[p.nodix(c, 2)];
  const DPoint3& d = p.pos[p.nodix(c, 3)];
  return 0.5 * ((b.x - a.x) * (d.y - a.y) - (b.y - a.y) * (d.x - a.x));
}

bool near(const DPoint3& a, const DPoint3& b, double tol = 1e-12) {
  return std::fabs(a.x - b.x) < tol && std::fabs(a.y - b.y) < tol && std::fabs(a.z - b.z) < tol;
}

bool on_common_cube_face(const DPoint3& p, const DPoint3& q) {
  const double a[3] = {p.x, p.y, p.z}, b[3] = {q.x, q.y, q.z};
  for (int k = 0; k < 3; ++k)
    for (double at : {0.0, 1.0})
      if (std::fabs(a[k] - at) < 1e-12 && std::fabs(b[k] - at) < 1e-12) return true;
  return false;
}

class PlotCutMesh : public PlotDomainFixture {
 public:
  // n^3 cubes of six tetrahedra over the unit cube, with faces and legs;
  // cells with centroid x < split are region and material 1, the rest 2
  // (region records with base region 1 and 2, layer 1).
  CompMesh& cube(int n, double split = 1e9) {
    problem_->dimensions = 3;
    mesh_ = std::make_unique<CompMesh>(problem_.get(), 0, 0);
    CompMesh& m = *mesh_;
    build_cubes(m, n);
    for (int32_t v = 1; v <= m.nnodes; ++v) {
      m.pos[v].x /= n;
      m.pos[v].y /= n;
      m.pos[v].z /= n;
    }
    m.build_side_lists(false);
    m.build_leg_lists(true);
    m.set_basis(3, 1, 1);
    m.build_coefficients(3);
    m.compute_bounds();
    for (int32_t c = 1; c <= m.ncells; ++c) {
      m.cellreg[c] = centre(m, c).x < split ? 1 : 2;
      m.cellmat[c] = m.cellreg[c];
    }
    Domain& dom = *problem_->domain;
    dom.limits.fuzz = 1e-9;
    dom.regions.release();
    dom.regions.add_region(0, 1, 1);
    dom.regions.add_region(0, 2, 1);
    m.domain = &dom;
    problem_->mesh = &m;
    domain_->refmesh = &m;
    return m;
  }

  static DPoint3 centre(const CoreMesh& m, int32_t c) {
    DPoint3 s{0, 0, 0};
    for (int k = 1; k <= 4; ++k) {
      s.x += 0.25 * m.pos[m.nodix(c, k)].x;
      s.y += 0.25 * m.pos[m.nodix(c, k)].y;
      s.z += 0.25 * m.pos[m.nodix(c, k)].z;
    }
    return s;
  }

  // The cut plane of the expression with the given gradient.
  void set_cut(const char* cut, double nx, double ny, double nz) {
    PlotBase& d = *domain_;
    if (d.cutplanetree) Free_Tree(d.cutplanetree);
    if (d.cutplanenormal) Free_Tree(d.cutplanenormal);
    d.oncutplane = 1;
    d.cutplanetree = read(cut);
    d.cutplanenormal = new Tree(new Tree(nx), new Tree(ny), new Tree(nz));
    d.infer_cutplane(ev());
  }

  // A mesh of the given tetrahedra (four points each), region 1.
  CompMesh& tets(std::initializer_list<std::array<DPoint3, 4>> cells, double fuzz) {
    problem_->dimensions = 3;
    mesh_ = std::make_unique<CompMesh>(problem_.get(), 0, 0);
    CompMesh& m = *mesh_;
    m.set_cell_type(3, 1, 1);
    for (const auto& t : cells) {
      int32_t v[4];
      for (int k = 0; k < 4; ++k) v[k] = m.new_node(t[k], 0);
      if (signed_tet_volume(t[0], t[1], t[2], t[3]) < 0) std::swap(v[2], v[3]);
      m.make_tetrahedron(v[0], v[1], v[2], v[3], 1);
    }
    m.resolve_nabors3(0);
    m.build_side_lists(false);
    m.build_leg_lists(true);
    m.set_basis(3, 1, 1);
    m.build_coefficients(3);
    for (int32_t c = 1; c <= m.ncells; ++c) m.cellmat[c] = 1;
    Domain& dom = *problem_->domain;
    dom.limits.fuzz = fuzz;
    m.domain = &dom;
    problem_->mesh = &m;
    domain_->refmesh = &m;
    return m;
  }

  // Barycentric coordinates of p in tetrahedron c.
  static void barycentric(const CoreMesh& m, int32_t c, const DPoint3& p, double L[4]) {
    const DPoint3* v[4];
    for (int k = 0; k < 4; ++k) v[k] = &m.pos[m.nodix(c, k + 1)];
    const double whole = signed_tet_volume(*v[0], *v[1], *v[2], *v[3]);
    for (int k = 0; k < 4; ++k) {
      const DPoint3* w[4] = {v[0], v[1], v[2], v[3]};
      w[k] = &p;
      L[k] = signed_tet_volume(*w[0], *w[1], *w[2], *w[3]) / whole;
    }
  }
};

// Straight and oblique cuts through the unit cube: a conforming mesh of
// the section's area, turned to the viewer, every node on the plane and
// in its source cell, so a linear field interpolated there is exact.
TEST_F(PlotCutMesh, CutsThroughTheUnitCube) {
  const struct {
    const char* cut;
    double nx, ny, nz;
    double area;
  } cases[] = {{"Z-0.3", 0, 0, 1, 1.0},
               {"Z-0.5", 0, 0, 1, 1.0},  // through nodes and faces
               {"X+Y-1", 1, 1, 0, std::sqrt(2.0)},
               {"Y+0.5*Z-0.6", 0, 1, 0.5, std::sqrt(1.25)},  // normal nearest y
               {"X+Y+Z-1.5", 1, 1, 1, 3 * std::sqrt(3.0) / 4}};
  auto field = [](const DPoint3& p) { return 1 + 2 * p.x - 3 * p.y + 0.5 * p.z; };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.cut);
    CompMesh& m = cube(2);
    PlotBase& d = *domain_;
    d.pvalid = 0;
    d.fullgrid = 0;
    d.npointx = 0;
    set_cut(t.cut, t.nx, t.ny, t.nz);
    ASSERT_TRUE(d.validate_plotmesh(m, ev()));
    EXPECT_EQ(d.npointx, 101);
    PlotMesh& p = *d.pmesh;
    ASSERT_GT(p.ncells, 0);
    EXPECT_EQ(p.check_mesh("CUT", 9), nullptr);
    DVector ones;
    ones.resize(p.nnodes, p.nnodes);
    ones.fill(1);
    EXPECT_NEAR(p.integrate(ones, DVector()), t.area, 1e-12);
    double plot_area = 0;
    for (int32_t c = 1; c <= p.ncells; ++c) {
      const double a = signed_area(p, c);
      EXPECT_GT(a, 0) << "cell " << c;
      plot_area += a;
      // Every node of the cell lies in the cell's source tetrahedron.
      for (int k = 1; k <= 3; ++k) {
        const DPoint3& r = p.refpos[p.nodix(c, k)];
        double L[4];
        barycentric(m, p.refcell[c], r, L);
        double u = 0;
        for (int j = 0; j < 4; ++j) {
          EXPECT_GT(L[j], -1e-12) << "cell " << c;
          u += L[j] * field(m.pos[m.nodix(p.refcell[c], j + 1)]);
        }
        EXPECT_NEAR(u, field(r), 1e-12);
      }
      // A side of one cell lies on the cube's surface.
      for (int k = 1; k <= 3; ++k) {
        const int32_t s = p.sidix(c, k);
        ASSERT_GT(s, 0);
        if (p.nabor(c, k) == 0) {
          EXPECT_TRUE(on_common_cube_face(p.refpos[p.nodix(c, kTriSide[k][0])],
                                          p.refpos[p.nodix(c, kTriSide[k][1])]))
              << "open side " << k << " of cell " << c;
        }
      }
    }
    EXPECT_NEAR(plot_area, t.area, 1e-12);
    const double* n = d.cutplane.normal;
    for (int32_t v = 1; v <= p.nnodes; ++v) {
      const DPoint3& r = p.refpos[v];
      EXPECT_NEAR(n[0] * r.x + n[1] * r.y + n[2] * r.z - d.cutplane.d0, 0, 1e-12);
      DPoint3 q;
      d.project(q, r);
      EXPECT_NEAR(p.pos[v].x, q.x, 1e-12);
      EXPECT_NEAR(p.pos[v].y, q.y, 1e-12);
    }
  }
}

// The plotted values at the nodes of a cut come from the cells they lie
// in (evaluated just inside the plot cell's source cell).
TEST_F(PlotCutMesh, NodeValuesOnACut) {
  CompMesh& m = cube(2);
  PlotBase& d = *domain_;
  d.npointx = 2;
  set_cut("X+Y+Z-1.5", 1, 1, 1);
  d.pmesh_from_cut(m, ev());
  TreeVector list;
  list.push(classified("X+2*Y-Z"));
  DVector values;
  DRect2 range{0, 0, 0, 0};
  ASSERT_TRUE(d.build_contour_data(values, range, list, ev(), false, false));
  list.release(false);  // the fixture owns the tree
  ASSERT_EQ(values.size(), d.pmesh->nnodes);
  for (int32_t n = 1; n <= values.size(); ++n) {
    const DPoint3& r = d.pmesh->refpos[n];
    EXPECT_NEAR(values[n], r.x + 2 * r.y - r.z, 0.01) << n;
  }
}

// Without the 2-D refinement (a coarse plot) the cut's own triangles show:
// the plane z = 0.5 holds two faces of each of the four squares, each
// drawn once though two tetrahedra share it.
TEST_F(PlotCutMesh, AFaceInThePlaneIsDrawnOnce) {
  CompMesh& m = cube(2);
  PlotBase& d = *domain_;
  d.npointx = 2;
  set_cut("Z-0.5", 0, 0, 1);
  d.pmesh_from_cut(m, ev());
  ASSERT_NE(d.pmesh, nullptr);
  EXPECT_EQ(d.pmesh->ncells, 8);
  EXPECT_EQ(d.pmesh->nnodes, 9);
  // flat_cell by hand: a repeat in any order is refused, the mirror image
  // is turned round.
  PlotMesh& p = *d.pmesh;
  const int32_t a = p.nodix(1, 1), b = p.nodix(1, 2), c = p.nodix(1, 3);
  EXPECT_EQ(d.flat_cell(p, a, b, c, 1), 0);
  EXPECT_EQ(d.flat_cell(p, c, b, a, 1), 0);
  EXPECT_EQ(d.flat_cell(p, a, a, c, 1), 0);
  const int32_t e = p.new_node(DPoint3{0.25, 0.25, 0.5}, 0);
  const int32_t made = d.flat_cell(p, e, p.nodix(1, 1), p.nodix(1, 2), 1);
  ASSERT_NE(made, 0);
  const int32_t cell = made < 0 ? -made : made;
  const DPoint3 &x = p.pos[p.nodix(cell, 1)], &y = p.pos[p.nodix(cell, 2)], &z = p.pos[p.nodix(cell, 3)];
  EXPECT_GT((y.x - x.x) * (z.y - x.y) - (y.y - x.y) * (z.x - x.x), 0);
}

// A tetrahedron cut in a quadrilateral is split along its shorter
// diagonal (P2-P3 when the diagonals are equal); a node within 0.001 L of
// the plane is moved onto it and counts as on it.
TEST_F(PlotCutMesh, QuadrilateralSplitAndSnap) {
  const struct {
    const char* name;
    DPoint3 a2;      // the second node above the plane
    DPoint3 d1, d2;  // the expected shared diagonal
  } cases[] = {{"equal diagonals", {1, 1, 1}, {0, 0.5, 0.5}, {1, 0.5, 0.5}},
               {"shorter P1-P4", {1, 0.6, 1}, {0.5, 0, 0.5}, {0.5, 0.8, 0.5}}};
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    CompMesh& m = tets({{DPoint3{0, 0, 1}, t.a2, DPoint3{1, 0, 0}, DPoint3{0, 1, 0}}}, 1e-9);
    PlotBase& d = *domain_;
    set_cut("Z-0.5", 0, 0, 1);
    std::unique_ptr<PlotMesh> copy(d.copy_pmesh(m, true));
    d.flatten_3dcut(*copy, 1.0);
    PlotMesh& p = *d.pmesh;
    ASSERT_EQ(p.ncells, 2);
    int shared = 0;
    for (int k = 1; k <= 3; ++k) {
      if (p.nabor(1, k) != 2) continue;
      const DPoint3& u = p.refpos[p.nodix(1, kTriSide[k][0])];
      const DPoint3& v = p.refpos[p.nodix(1, kTriSide[k][1])];
      shared += (near(u, t.d1) && near(v, t.d2)) || (near(u, t.d2) && near(v, t.d1));
    }
    EXPECT_EQ(shared, 1);
  }
  // The lower node 0.0005 below the plane: one triangle with that node
  // exactly in the plane.
  CompMesh& m = tets({{DPoint3{0, 0, 0.4995}, DPoint3{1, 0, 0}, DPoint3{0, 1, 0}, DPoint3{0.3, 0.3, 1}}},
                     1e-9);
  PlotBase& d = *domain_;
  set_cut("Z-0.5", 0, 0, 1);
  std::unique_ptr<PlotMesh> copy(d.copy_pmesh(m, true));
  d.flatten_3dcut(*copy, 1.0);
  EXPECT_EQ(copy->pos[1].z, 0.5);
  EXPECT_EQ(d.abscissae[1], 0);
  ASSERT_EQ(d.pmesh->ncells, 1);
  int at_node = 0;
  for (int32_t v = 1; v <= d.pmesh->nnodes; ++v) at_node += near(d.pmesh->refpos[v], DPoint3{0, 0, 0.5}, 1e-15);
  EXPECT_EQ(at_node, 1);
}

// Two materials side by side: the cut gives the nodes on their interface
// a copy for each material, and the cells across it become jump
// neighbours.
TEST_F(PlotCutMesh, MaterialInterfaceGetsNodeCopies) {
  int at_interface[2] = {0, 0}, jumps[2] = {0, 0};
  for (int two = 0; two < 2; ++two) {
    CompMesh& m = cube(2, two ? 0.5 : 1e9);
    PlotBase& d = *domain_;
    d.npointx = 2;
    d.splittable = 1;
    set_cut("Z-0.3", 0, 0, 1);
    d.pmesh_from_cut(m, ev());
    PlotMesh& p = *d.pmesh;
    EXPECT_EQ(p.check_mesh("CUT", 9), nullptr);
    for (int32_t v = 1; v <= p.nnodes; ++v) at_interface[two] += std::fabs(p.refpos[v].x - 0.5) < 1e-12;
    for (int32_t c = 1; c <= p.ncells; ++c)
      for (int k = 1; k <= 3; ++k) jumps[two] += p.nabor(c, k) < 0;
  }
  ASSERT_GT(at_interface[0], 0);
  EXPECT_EQ(at_interface[1], 2 * at_interface[0]);
  EXPECT_EQ(jumps[0], 0);
  EXPECT_GT(jumps[1], 0);
}

// Boundary lines of the section: the cube's outside and the line between
// two regions keep a number (1); a numbered face inside one region gives
// a feature line (2, marked) or none when feature lines are off.
TEST_F(PlotCutMesh, BoundaryLinesFollowTheFeatureSetting) {
  for (const int feature : {255, 9}) {
    SCOPED_TRACE(feature);
    CompMesh& m = cube(2, 0.5);
    problem_->featureplot = static_cast<uint16_t>(feature);
    for (int32_t s = 1; s <= m.nsides; ++s) {
      int32_t face[3];
      const int32_t c = m.sidecells(s, 1);
      for (int k = 1; k <= 4; ++k)
        if (m.sidix(c, k) == s)
          for (int j = 0; j < 3; ++j) face[j] = m.nodix(c, kTetFace[k][j]);
      bool all_x = true, all_y = true, outside = true;
      for (int32_t v : face) {
        all_x = all_x && std::fabs(m.pos[v].x - 0.5) < 1e-12;
        all_y = all_y && std::fabs(m.pos[v].y - 0.5) < 1e-12;
      }
      outside = m.sidecells(s, 2) <= 0;
      if (outside || all_x || all_y) m.sbdid[s] = 7;
    }
    PlotBase& d = *domain_;
    d.npointx = 2;
    set_cut("Z-0.3", 0, 0, 1);
    d.pmesh_from_cut(m, ev());
    PlotMesh& p = *d.pmesh;
    int outer = 0, between = 0, inside = 0;
    for (int32_t c = 1; c <= p.ncells; ++c)
      for (int k = 1; k <= 3; ++k) {
        const int32_t s = p.sidix(c, k);
        const DPoint3& u = p.refpos[p.nodix(c, kTriSide[k][0])];
        const DPoint3& v = p.refpos[p.nodix(c, kTriSide[k][1])];
        if (on_common_cube_face(u, v)) {
          EXPECT_EQ(p.sbdid[s], 1);
          ++outer;
        } else if (std::fabs(u.x - 0.5) < 1e-12 && std::fabs(v.x - 0.5) < 1e-12) {
          EXPECT_EQ(p.sbdid[s], 1);
          ++between;
        } else if (std::fabs(u.y - 0.5) < 1e-12 && std::fabs(v.y - 0.5) < 1e-12) {
          EXPECT_EQ(p.sbdid[s], feature == 255 ? 0 : 2);
          EXPECT_EQ((p.sideflags[s] & SIDE_FEATURE) != 0, feature != 255);
          ++inside;
        } else {
          EXPECT_EQ(p.sbdid[s], 0);
        }
      }
    EXPECT_GT(outer, 0);
    EXPECT_GT(between, 0);
    EXPECT_GT(inside, 0);
  }
  problem_->featureplot = 255;
}

// A zoomed cut whose keep box holds too few crossing cells selects again
// with a doubled box, and stops once every crossing cell is in even when
// that is fewer than the least asked for.
TEST_F(PlotCutMesh, ZoomedSelectionGrowsItsBoxAndEnds) {
  const struct {
    int32_t least;
    bool all;  // every crossing cell selected
  } cases[] = {{20, false}, {100000, true}};
  for (const auto& t : cases) {
    SCOPED_TRACE(t.least);
    CompMesh& m = cube(4);
    problem_->min_zoom_cells = t.least;
    PlotBase& d = *domain_;
    set_cut("Z-0.3", 0, 0, 1);
    d.zoomed = 1;
    d.keepbox = DRect2{0.1, 0.1, 0.11, 0.11};
    d.map_3dcut_cells(m, ev());
    int32_t selected = 0;
    for (int32_t c = 1; c <= m.ncells; ++c) selected += d.cellmap.test(c);
    // The layer 0.25 < z < 0.5 holds 16 cubes of 6 crossing cells.
    if (t.all) {
      EXPECT_EQ(selected, 96);
    } else {
      EXPECT_GE(selected, 20);
      EXPECT_LT(selected, 96);
    }
    EXPECT_EQ(d.keepbox.x1, 0.11);  // the domain's own box is kept
    for (int32_t c = 1; c <= m.ncells; ++c)
      if (d.cellmap.test(c)) {
        EXPECT_LT(centre(m, c).z, 0.5);
      }
  }
  problem_->min_zoom_cells = 20;
}

// The trim keeps cells that reach strictly across the tolerance band; the
// size refinement splits a regular tetrahedron of edge 1.1 a by its edges
// (its volume is below the limit) and leaves one of edge 0.9 a alone.
TEST_F(PlotCutMesh, TrimAndSizeRefinement) {
  CompMesh& two = tets({{DPoint3{0, 0, 0}, DPoint3{1, 0, 0}, DPoint3{0, 1, 0}, DPoint3{0.2, 0.2, 1}},
                        {DPoint3{0, 0, 0}, DPoint3{1, 0, 0}, DPoint3{0, 1, 0}, DPoint3{0.2, 0.2, -1}}},
                       0.125);
  PlotBase& d = *domain_;
  set_cut("Z+0.125", 0, 0, 1);
  {
    std::unique_ptr<PlotMesh> copy(d.copy_pmesh(two, true));
    d.trim_3d_plotmesh(*copy, ev());
    ASSERT_EQ(copy->ncells, 1);
    EXPECT_EQ(copy->refcell[1], 2);  // the upper cell touches the band's edge only
    EXPECT_EQ(copy->nnodes, 4);
  }
  for (const double edge : {1.1, 0.9}) {
    SCOPED_TRACE(edge);
    const double h = edge * std::sqrt(2.0 / 3.0), r = edge / std::sqrt(3.0);
    CompMesh& one = tets({{DPoint3{r, 0, 0}, DPoint3{-r / 2, edge / 2, 0}, DPoint3{-r / 2, -edge / 2, 0},
                           DPoint3{0, 0, h}}},
                         1e-9);
    set_cut("Z-0.1", 0, 0, 1);
    std::unique_ptr<PlotMesh> copy(d.copy_pmesh(one, true));
    d.refine_3d_plotmesh(*copy, ev(), 1.0, 0);
    int32_t live = 0;
    for (int32_t c = 1; c <= copy->ncells; ++c) live += copy->cell_live(c);
    if (edge > 1)
      EXPECT_GT(live, 1);
    else
      EXPECT_EQ(live, 1);
  }
}

// The curvature refinement splits a cell whose curved leg bulges more than
// the factor times its length, and nothing without a factor.
TEST_F(PlotCutMesh, CurvatureRefinement) {
  const struct {
    double factor;
    bool split;
  } cases[] = {{0.1, true}, {0.5, false}, {0, false}};
  for (const auto& t : cases) {
    SCOPED_TRACE(t.factor);
    CompMesh& one = tets({{DPoint3{0, 0, 0}, DPoint3{0.9, 0, 0}, DPoint3{0, 0.9, 0}, DPoint3{0, 0, 0.9}}},
                         1e-9);
    PlotBase& d = *domain_;
    set_cut("Z-0.1", 0, 0, 1);
    std::unique_ptr<PlotMesh> copy(d.copy_pmesh(one, true));
    PlotMesh& T = *copy;
    T.curved = 1;
    T.bulge.resize(T.nlegs, T.maxlegs);
    for (int32_t l = 1; l <= T.nlegs; ++l) T.bulge[l] = DPoint3{0, 0, 0};
    // Leg 2-3 (length 0.9 sqrt 2) bulges by 0.3 sqrt 2 in the plane z = 0.
    const int32_t leg = T.legix(1, 1);
    T.legflags[leg] |= LEG_WARP;
    T.bulge[leg] = DPoint3{0.3, 0.3, 0};
    T.cellflags[1] |= CELL_WARP;
    d.refine_3d_plotmesh(T, ev(), 0, t.factor);
    int32_t live = 0;
    for (int32_t c = 1; c <= T.ncells; ++c) live += T.cell_live(c);
    if (t.split)
      EXPECT_GT(live, 1);
    else
      EXPECT_EQ(live, 1);
  }
}

// The keyed merge finds the node the search over every node finds: the
// lowest-numbered one within the tolerance in each coordinate.
TEST_F(PlotCutMesh, KeyedNodeMergeMatchesTheFullSearch) {
  PlotMesh keyed(problem_.get(), 2, domain_.get()), searched(problem_.get(), 2, domain_.get());
  const double tol = 1e-3;
  plot_flat::NodeMerger merger(keyed, tol);
  std::mt19937 random(7);
  std::uniform_int_distribution<int> lattice(-5, 5);
  std::uniform_real_distribution<double> jitter(-1.5 * tol, 1.5 * tol);
  for (int i = 0; i < 4000; ++i) {
    const DPoint3 p{lattice(random) * 0.01 + jitter(random), lattice(random) * 0.01 + jitter(random),
                    lattice(random) * 0.01 + jitter(random)};
    ASSERT_EQ(merger.node_at(p), searched.make_node(p, 0, tol)) << i;
  }
  EXPECT_EQ(keyed.nnodes, searched.nnodes);
  // Both merged and separate points occurred.
  EXPECT_GT(keyed.nnodes, 1331);
  EXPECT_LT(keyed.nnodes, 4000);
}

// ---- surfaces ----

namespace {

class PlotSurfaceMesh : public PlotCutMesh {
 public:
  // The unit cube in two layers (bricks 1 below z = 0.5 and 2 above, both
  // of base region 1) with its three surfaces as faces 1 to 3 and a side
  // face 4 over base boundary 1 at x = 0 in layer 1; the sides of the
  // mesh on them carry the face numbers.
  CompMesh& layered_box() {
    CompMesh& m = cube(2);
    for (int32_t c = 1; c <= m.ncells; ++c) m.cellreg[c] = m.cellmat[c] = centre(m, c).z < 0.5 ? 1 : 2;
    Domain& dom = *problem_->domain;
    dom.regions.release();
    dom.regions.add_region(0, 1, 1);
    dom.regions.add_region(0, 1, 2);
    dom.faces.release();
    for (int s = 1; s <= 3; ++s) {
      auto& f = *dom.faces[dom.faces.add_face(face_surface)];
      f.position = s;
      f.base = 1;
      f.left = s == 1 ? 0 : s - 1;
      f.right = s == 3 ? 0 : s;
    }
    auto& wall = *dom.faces[dom.faces.add_face(face_sidewall)];
    wall.position = 1;
    wall.left = 1;
    wall.bloops.push(1);
    for (int32_t s = 1; s <= m.nsides; ++s) {
      const int32_t c = m.sidecells(s, 1);
      int32_t face[3] = {0, 0, 0};
      for (int k = 1; k <= 4; ++k)
        if (m.sidix(c, k) == s)
          for (int j = 0; j < 3; ++j) face[j] = m.nodix(c, kTetFace[k][j]);
      bool same_z = true, at_x0 = true, low = true;
      for (int32_t v : face) {
        same_z = same_z && std::fabs(m.pos[v].z - m.pos[face[0]].z) < 1e-12;
        at_x0 = at_x0 && std::fabs(m.pos[v].x) < 1e-12;
        low = low && m.pos[v].z < 0.5 + 1e-12;
      }
      if (same_z) m.sbdid[s] = 1 + static_cast<int32_t>(std::lround(2 * m.pos[face[0]].z));
      if (at_x0 && low) m.sbdid[s] = 4;
    }
    return m;
  }
};

NVector numbers(std::initializer_list<int> n) {
  NVector v;
  for (int k : n) v.push(static_cast<uint16_t>(k));
  return v;
}

}  // namespace

// Each surface of the layered box gives the unit square at its height,
// taken from the brick above it (below at the top, or when the brick
// above is void), from both with a layer list, drawn once.
TEST_F(PlotSurfaceMesh, SurfacesOfALayeredBox) {
  const struct {
    const char* name;
    int surface;
    bool void_above;
    std::vector<int> layers;
    std::vector<int> regions;  // the records expected in plotregions
  } cases[] = {{"bottom", 1, false, {}, {1}},        {"middle", 2, false, {}, {2}},
               {"middle, void above", 2, true, {}, {1}}, {"top", 3, false, {}, {2}},
               {"middle, both layers", 2, false, {1, 2}, {1, 2}}};
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    CompMesh& m = layered_box();
    problem_->domain->regions[2]->void_flag = t.void_above ? 1 : 0;
    PlotBase& d = *domain_;
    d.pvalid = 0;
    d.fullgrid = 0;
    d.oncutplane = 0;
    d.onsurface = t.surface;
    d.npointx = 2;
    d.OnLayer.resize(0, 4);
    for (int l : t.layers) d.OnLayer.push(static_cast<uint16_t>(l));
    ASSERT_TRUE(d.validate_plotmesh(m, ev()));
    ASSERT_EQ(d.plotregions.size(), static_cast<int32_t>(t.regions.size()));
    for (size_t i = 0; i < t.regions.size(); ++i) EXPECT_EQ(d.plotregions[i + 1], t.regions[i]);
    EXPECT_EQ(d.plotfaces.size(), 1);
    PlotMesh& p = *d.pmesh;
    EXPECT_EQ(p.ncells, 8);
    EXPECT_EQ(p.nnodes, 9);
    EXPECT_EQ(p.check_mesh("SURFACE", 9), nullptr);
    DVector ones;
    ones.resize(p.nnodes, p.nnodes);
    ones.fill(1);
    EXPECT_NEAR(p.integrate(ones, DVector()), 1, 1e-12);
    int open = 0;
    for (int32_t c = 1; c <= p.ncells; ++c) {
      EXPECT_GT(signed_area(p, c), 0) << "cell " << c;
      for (int k = 1; k <= 3; ++k) open += p.nabor(c, k) == 0;
    }
    EXPECT_EQ(open, 8);  // the square's outline
    for (int32_t v = 1; v <= p.nnodes; ++v) {
      EXPECT_NEAR(p.refpos[v].z, 0.5 * (t.surface - 1), 1e-15);
      EXPECT_EQ(p.pos[v].x, p.refpos[v].x);
      EXPECT_EQ(p.pos[v].z, 0);
    }
  }
  domain_->OnLayer.resize(0, 4);
}

// A splittable surface is refined in 3-D first by the plot-cell size
// times the basis order: a finer square, still conforming and facing up.
TEST_F(PlotSurfaceMesh, SplittableSurfaceIsRefinedBySize) {
  CompMesh& m = layered_box();
  PlotBase& d = *domain_;
  d.fullgrid = 0;
  d.onsurface = 3;
  d.npointx = 5;
  d.splittable = 1;
  ASSERT_TRUE(d.validate_plotmesh(m, ev()));
  PlotMesh& p = *d.pmesh;
  EXPECT_GT(p.ncells, 8);
  EXPECT_EQ(p.check_mesh("SURFACE", 9), nullptr);
  DVector ones;
  ones.resize(p.nnodes, p.nnodes);
  ones.fill(1);
  EXPECT_NEAR(p.integrate(ones, DVector()), 1, 1e-12);
  for (int32_t c = 1; c <= p.ncells; ++c) {
    EXPECT_GT(signed_area(p, c), 0) << "cell " << c;
    for (int k = 1; k <= 3; ++k)
      if (p.nabor(c, k) == 0) {
        EXPECT_TRUE(on_common_cube_face(p.refpos[p.nodix(c, kTriSide[k][0])],
                                        p.refpos[p.nodix(c, kTriSide[k][1])]));
      }
  }
  for (int32_t v = 1; v <= p.nnodes; ++v) EXPECT_NEAR(p.refpos[v].z, 1, 1e-15);
}

// A zoomed surface selects by the raw x and y of the faces' nodes: a box
// round the corner (0, 0) keeps the two triangles of the top square there.
TEST_F(PlotSurfaceMesh, ZoomedSurfaceSelectsByXAndY) {
  CompMesh& m = layered_box();
  PlotBase& d = *domain_;
  d.onsurface = 3;
  d.npointx = 2;
  d.zoomed = 1;
  d.keepbox = DRect2{-0.01, -0.01, 0.3, 0.3};
  // The plot axes of a surface are x and y.
  d.pmatrix[1] = d.pmatrix[5] = 1;
  d.pmesh_from_surface(m, ev());
  ASSERT_NE(d.pmesh, nullptr);
  PlotMesh& p = *d.pmesh;
  EXPECT_EQ(p.ncells, 2);
  DVector ones;
  ones.resize(p.nnodes, p.nnodes);
  ones.fill(1);
  EXPECT_NEAR(p.integrate(ones, DVector()), 0.25, 1e-12);
}

// A surface that selects no face leaves the plot mesh empty; side faces
// over a base boundary are not flattened: the plot is refused as the
// script's error, at the plot.
TEST_F(PlotSurfaceMesh, EmptyAndSideFaceSelections) {
  CompMesh& m = layered_box();
  PlotBase& d = *domain_;
  d.fullgrid = 0;
  d.onsurface = 9;
  EXPECT_FALSE(d.validate_plotmesh(m, ev()));
  EXPECT_EQ(d.pvalid, 0);
  d.onsurface = 0;
  d.onloop = 1;
  d.map_3dsurface_cells(m);
  EXPECT_EQ(d.plotfaces.size(), 1);
  EXPECT_EQ(d.plotfaces[1], 4);
  EXPECT_EQ(d.plotregions.size(), 1);
  d.OnRegion = numbers({2});
  d.map_3dsurface_cells(m);
  EXPECT_EQ(d.plotregions.size(), 0);
  d.OnRegion.resize(0, 4);
  d.textloc.set(nullptr, 7, 3, 7, 20);
  try {
    d.pmesh_from_surface(m, ev());
    ADD_FAILURE() << "no error";
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), RTException::stop_parse);
    EXPECT_EQ(std::string(e.message()),
              "Plots ON side faces are not available!\nUse a SURFACE or a cut plane instead.");
    ASSERT_NE(e.location(), nullptr);
    EXPECT_EQ(e.location()->start_line, 7);
    EXPECT_EQ(e.location()->start_column, 3);
  }
  EXPECT_EQ(d.pmesh, nullptr) << "no plot mesh is left";
}

}  // namespace
