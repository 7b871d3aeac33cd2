// PlotMesh: the plot arrays following nodes and cells, the plot integrals,
// boundary look-ups, and the linearisation of higher-order and curved
// cells into conforming straight meshes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/rt_exception.h"
#include "control/pde_data.h"
#include "mesh/model/tests/comp_mesh_fixtures.h"
#include "mesh/model/tests/test_meshes.h"
#include "plots/plot_mesh.h"
#include "solvers/basis.h"
#include "equations/element.h"
#include "solvers/quad_rule.h"

namespace {

class PlotMeshTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
  }
};

// Two counter-clockwise triangles over the unit square, sides built.
void square(PlotMesh& m, int order, int gorder) {
  m.set_cell_type(2, order, gorder);
  build_square(m);
  m.resolve_nabors2();
  m.build_side_lists(false);
  m.set_cell_type(2, order, gorder);  // sizes the bulges to the sides
  for (int32_t s = 1; s <= m.bulge.size(); ++s) m.bulge[s] = DPoint3{0, 0, 0};
  for (int32_t c = 1; c <= m.ncells; ++c) m.refcell[c] = 10 + c;
}

double total_area(const PlotMesh& m) {
  double a = 0;
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (!m.cell_live(c)) continue;
    const double s = signed_area(m, c);
    EXPECT_GT(s, 0) << "cell " << c << " turned over";
    a += s;
  }
  return a;
}

// Boundary side of the square mesh joining nodes a and b.
int32_t side_between(PlotMesh& m, int32_t a, int32_t b) {
  for (int32_t c = 1; c <= m.ncells; ++c)
    for (int k = 1; k <= 3; ++k) {
      const int32_t p = m.nodix(c, kTriSide[k][0]), q = m.nodix(c, kTriSide[k][1]);
      if ((p == a && q == b) || (p == b && q == a)) return m.sidix(c, k);
    }
  return 0;
}

}  // namespace

TEST_F(PlotMeshTest, NodeArraysFollowTheNodes) {
  PlotMesh m(nullptr, 2, nullptr);
  EXPECT_EQ(m.meshkind, MESHKIND_PLOT);
  const int32_t a = m.new_node(DPoint3{1, 2, 0}, 0);
  EXPECT_EQ(m.refpos.size(), 1);
  EXPECT_EQ(m.kmap.size(), 0);
  EXPECT_EQ(m.rmap.size(), 0);
  m.refpos[a] = DPoint3{5, 6, 7};
  m.dokmap = 1;
  const int32_t b = m.new_node(DPoint3{3, 4, 0}, 0);
  EXPECT_EQ(m.kmap.size(), 2);
  EXPECT_EQ(m.rmap.size(), 2);
  m.kmap[b] = 9;
  m.rmap[b] = 3;
  m.copy_node(a, b);
  EXPECT_EQ(m.kmap[a], 9);
  EXPECT_EQ(m.rmap[a], 3);
  EXPECT_EQ(m.refpos[a].x, 3);
  // Many nodes: the arrays grow with the node table's chunks.
  for (int i = 0; i < 40000; ++i) m.new_node(DPoint3{double(i), 0, 0}, 0);
  EXPECT_EQ(m.refpos.size(), m.nnodes);
  EXPECT_EQ(m.kmap.size(), m.nnodes);
  EXPECT_EQ(m.refpos[m.nnodes].x, 39999);
}

TEST_F(PlotMeshTest, CellArraysFollowCopiesAndCompression) {
  PlotMesh m(nullptr, 2, nullptr);
  square(m, 1, 1);
  m.refsub[2] = 3;
  m.copy_cell(1, 2);
  EXPECT_EQ(m.refcell[1], 12);
  EXPECT_EQ(m.refsub[1], 3);
  m.cellflags[1] &= static_cast<uint16_t>(~CELL_LIVE);
  m.plot_cell_compress();
  EXPECT_EQ(m.ncells, 1);
  EXPECT_EQ(m.refcell.size(), m.ncells);
  EXPECT_EQ(m.refsub.size(), m.ncells);
  EXPECT_EQ(m.refcell[1], 12);
}

TEST_F(PlotMeshTest, IntegralsInProblemCoordinates) {
  PlotMesh m(nullptr, 2, nullptr);
  square(m, 1, 1);
  // Plot coordinates flattened; the problem coordinates are a square of
  // side 2 tilted out of the plane (area 4 sqrt 2 / sqrt 2 ... kept simple:
  // scaled by 2 in x and y).
  for (int32_t n = 1; n <= m.nnodes; ++n) {
    m.refpos[n] = DPoint3{2 * m.pos[n].x, 2 * m.pos[n].y, 0};
    m.pos[n] = DPoint3{0, 0, 0};
  }
  DVector one(m.nnodes, m.nnodes), x(m.nnodes, m.nnodes), none;
  for (int32_t n = 1; n <= m.nnodes; ++n) {
    one[n] = 1;
    x[n] = m.refpos[n].x;
  }
  EXPECT_NEAR(m.integrate(one, none), 4.0, 1e-14);
  EXPECT_NEAR(m.integrate(x, none), 4.0, 1e-14);       // integral of x over [0,2]^2
  EXPECT_NEAR(m.integrate(x, x), 16.0 / 3.0, 1e-13);   // of x^2: exact for the rule
  PlotMesh line(nullptr, 1, nullptr);
  build_line(line, 3);
  DVector u(line.nnodes, line.nnodes);
  for (int32_t n = 1; n <= line.nnodes; ++n) u[n] = line.pos[n].x;
  EXPECT_NEAR(line.integrate(u, u), 9.0, 1e-13);  // x^2 over [0,3]
  PlotMesh solid(nullptr, 3, nullptr);
  build_two_tets(solid);
  DVector w(solid.nnodes, solid.nnodes);
  w.fill(1);
  EXPECT_EQ(solid.integrate(w, none), 0.0);
}

TEST_F(PlotMeshTest, CommonBoundaryNeedsBoundaryNodes) {
  PlotMesh m(nullptr, 2, nullptr);
  square(m, 1, 1);
  m.nodekind[1] = Edge;
  m.nodekind[2] = Edge;
  m.nodekind[3] = Interior;
  m.nbdid[1] = m.nbdid[2] = m.nbdid[3] = 4;
  EXPECT_EQ(m.common_boundary2(1, 2), 4);
  EXPECT_EQ(m.common_boundary2(1, 3), 0);
  m.nodekind[3] = Edge;
  EXPECT_EQ(m.common_boundary3(1, 2, 3), 4);
  m.nbdid[3] = 5;
  EXPECT_EQ(m.common_boundary3(1, 2, 3), 0);
}

TEST_F(PlotMeshTest, LinearizedTrianglesCountsAndSharing) {
  const struct {
    int order;
    int basis;
    int cells, nodes, sides;
  } cases[] = {{2, kTri6, 8, 9, 16}, {3, kTri10, 18, 16, 33}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.order);
    PlotMesh m(nullptr, 2, nullptr);
    square(m, c.order, 1);
    m.linearize(c.basis);
    EXPECT_EQ(m.ncells, c.cells);
    EXPECT_EQ(m.nnodes, c.nodes);
    EXPECT_EQ(m.nsides, c.sides);
    EXPECT_EQ(m.order, 1);
    EXPECT_NEAR(total_area(m), 1.0, 1e-14);
    EXPECT_EQ(m.check_mesh("LINEARIZE", 9), nullptr);
    // Every child keeps its parent's source cell; nodes their position.
    for (int32_t k = 1; k <= m.ncells; ++k) EXPECT_TRUE(m.refcell[k] == 11 || m.refcell[k] == 12);
    for (int32_t n = 1; n <= m.nnodes; ++n) EXPECT_EQ(m.refpos[n].x, m.pos[n].x);
    // Each interior side has two cells; the boundary has 4 x order sides.
    int boundary = 0;
    for (int32_t s = 1; s <= m.nsides; ++s) boundary += m.sidecells(s, 2) == 0;
    EXPECT_EQ(boundary, 4 * c.order);
  }
}

TEST_F(PlotMeshTest, OneCellTemplates) {
  // One triangle of order 2 and 3, one tetrahedron of order 2 and 3.
  const struct {
    int dim, order, basis, cells, nodes;
  } cases[] = {{2, 2, kTri6, 4, 6}, {2, 3, kTri10, 9, 10}, {3, 2, kTet10, 8, 10},
               {3, 3, kTet20, 27, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.dim) + "/" + std::to_string(c.order));
    PlotMesh m(nullptr, c.dim, nullptr);
    m.set_cell_type(c.dim, c.order, 1);
    if (c.dim == 2) {
      add_node(m, 0, 0);
      add_node(m, 1, 0);
      add_node(m, 0, 1);
      m.make_triangle(1, 2, 3, 1);
      m.resolve_nabors2();
      m.build_side_lists(false);
    } else {
      m.new_node(DPoint3{0, 0, 0}, 0);
      m.new_node(DPoint3{1, 0, 0}, 0);
      m.new_node(DPoint3{0, 1, 0}, 0);
      m.new_node(DPoint3{0, 0, 1}, 0);
      m.make_tetrahedron(1, 2, 3, 4, 1);
      m.resolve_nabors3(0);
      m.build_side_lists(false);
      m.build_leg_lists(false);
    }
    m.linearize(c.basis);
    EXPECT_EQ(m.ncells, c.cells);
    EXPECT_EQ(m.nnodes, c.nodes);
    EXPECT_EQ(m.check_mesh("LINEARIZE", 9), nullptr);
    double measure = 0;
    for (int32_t k = 1; k <= m.ncells; ++k) {
      const double v = m.cell_area(k, m.element);
      EXPECT_GT(v, 0) << "cell " << k;
      measure += v;
    }
    EXPECT_NEAR(measure, c.dim == 2 ? 0.5 : 1.0 / 6.0, 1e-14);
  }
}

// Two tetrahedra sharing a face: the face's lattice is made once.
TEST_F(PlotMeshTest, SharedFaceOfTetrahedra) {
  const struct {
    int order, basis, cells, nodes;
  } cases[] = {{2, kTet10, 16, 14}, {3, kTet20, 54, 5 + 9 * 2 + 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.order);
    PlotMesh m(nullptr, 3, nullptr);
    m.set_cell_type(3, c.order, 1);
    build_two_tets(m);
    m.set_cell_type(3, c.order, 1);
    m.resolve_nabors3(0);
    m.build_side_lists(false);
    m.build_leg_lists(false);
    const double before = m.cell_area(1, m.element) + m.cell_area(2, m.element);
    m.linearize(c.basis);
    EXPECT_EQ(m.ncells, c.cells);
    EXPECT_EQ(m.nnodes, c.nodes);
    EXPECT_EQ(m.check_mesh("LINEARIZE", 9), nullptr);
    double after = 0;
    int outer = 0;
    for (int32_t k = 1; k <= m.ncells; ++k) after += m.cell_area(k, m.element);
    for (int32_t f = 1; f <= m.nsides; ++f) outer += m.sidecells(f, 2) == 0;
    EXPECT_NEAR(after, before, 1e-14);
    EXPECT_EQ(outer, 6 * c.order * c.order);  // six outer faces of n^2 pieces
  }
}

TEST_F(PlotMeshTest, CurvedEdgeNodesLieOnTheCurve) {
  PlotMesh m(nullptr, 2, nullptr);
  square(m, 1, 2);
  // The bottom edge bulges down by 0.1 at its middle.
  const int32_t bottom = side_between(m, 1, 2);
  ASSERT_GT(bottom, 0);
  m.bulge[bottom] = DPoint3{0, -0.1, 0};
  m.sbdid[bottom] = 7;
  m.sidekind[bottom] = Edge;
  for (int32_t c = 1; c <= m.ncells; ++c) m.cellflags[c] |= CELL_WARP;
  // A straight tri3 mesh over curved geometry takes the quadratic template.
  m.linearize(kTri3);
  EXPECT_EQ(m.ncells, 8);
  bool found = false;
  for (int32_t n = 1; n <= m.nnodes; ++n) {
    const DPoint3& p = m.pos[n];
    if (std::fabs(p.x - 0.5) < 1e-12 && p.y < 0) {
      found = true;
      EXPECT_NEAR(p.y, -0.1, 1e-12);
      EXPECT_EQ(m.nbdid[n], 7);
      EXPECT_EQ(m.nodekind[n], Edge);
    } else if (m.nodekind[n] == Interior) {
      EXPECT_EQ(m.nbdid[n], 0);
    }
  }
  EXPECT_TRUE(found) << "no node on the curved edge";
  // The two sub-sides of the bottom edge carry its boundary id.
  int pieces = 0;
  for (int32_t s = 1; s <= m.nsides; ++s) pieces += m.sbdid[s] == 7;
  EXPECT_EQ(pieces, 2);
  // A second call changes nothing: the mesh is straight now.
  const int32_t cells = m.ncells;
  m.linearize(kTri3);
  EXPECT_EQ(m.ncells, cells);
}

TEST_F(PlotMeshTest, StraightOrLinearMeshesAreLeftAlone) {
  PlotMesh m(nullptr, 2, nullptr);
  square(m, 1, 1);
  m.linearize(kTri3);
  EXPECT_EQ(m.ncells, 2);
  m.linearize(kLine2);
  EXPECT_EQ(m.ncells, 2);
  PlotMesh line(nullptr, 1, nullptr);
  line.set_cell_type(1, 3, 1);
  build_line(line, 2);
  line.set_cell_type(1, 3, 1);
  line.resolve_nabors1();
  line.linearize(kLine4);
  EXPECT_EQ(line.ncells, 6);
  EXPECT_EQ(line.nnodes, 7);
  for (int32_t c = 1; c <= line.ncells; ++c) {
    const DPoint3& a = line.pos[line.nodix(c, 1)];
    const DPoint3& b = line.pos[line.nodix(c, 2)];
    EXPECT_NEAR(b.x - a.x, 1.0 / 3.0, 1e-14) << c;
  }
}

TEST_F(PlotMeshTest, BadOrderIsAnInternalError) {
  for (int id : {int(kNoBasis), 11}) {
    PlotMesh m(nullptr, 2, nullptr);
    square(m, 1, 1);
    try {
      m.linearize(id);
      ADD_FAILURE() << "no error for " << id;
    } catch (const RTException& e) {
      EXPECT_NE(std::string(e.message()).find("BAD ORDER"), std::string::npos) << e.message();
    }
  }
}

// ---- replication and trimming ----

namespace {

int count_at(const PlotMesh& m, double x, double y) {
  int k = 0;
  for (int32_t n = 1; n <= m.nnodes; ++n)
    if (m.node_live(n) && m.pos[n].x == x && m.pos[n].y == y) ++k;
  return k;
}

int negative_nabors(const PlotMesh& m) {
  int k = 0;
  for (int32_t c = 1; c <= m.ncells; ++c)
    for (int j = 1; j <= 3; ++j) k += m.nabor(c, j) < 0;
  return k;
}

}  // namespace

TEST_F(PlotMeshTest, ReplicationCopiesInterfaceNodesPerMaterial) {
  PDEData* slot = nullptr;
  PDEData pde(nullptr, &slot, "p", "/", 1, 0);
  {
    // One material: nothing changes.
    PlotMesh m(&pde, 2, nullptr);
    build_grid(m, 2);
    m.resolve_nabors2();
    for (int32_t c = 1; c <= m.ncells; ++c) m.cellmat[c] = 1;
    m.replicate2(&m);
    EXPECT_EQ(m.nnodes, 9);
    EXPECT_EQ(negative_nabors(m), 0);
  }
  {
    // Materials 1 | 2 meeting along x = 1: the three interface nodes get one
    // copy each; the two pairs of cells across it become jump neighbours.
    PlotMesh m(&pde, 2, nullptr);
    build_grid(m, 2);
    m.resolve_nabors2();
    for (int32_t c = 1; c <= m.ncells; ++c) {
      const double cx = (m.pos[m.nodix(c, 1)].x + m.pos[m.nodix(c, 2)].x + m.pos[m.nodix(c, 3)].x) / 3;
      m.cellmat[c] = cx < 1 ? 1 : 2;
    }
    m.replicate2(&m);
    EXPECT_EQ(m.nnodes, 12);
    for (double y : {0.0, 1.0, 2.0}) EXPECT_EQ(count_at(m, 1, y), 2) << y;
    EXPECT_EQ(count_at(m, 0, 1), 1);
    EXPECT_EQ(negative_nabors(m), 4);
    // No cell shares a node with a cell of the other material.
    for (int32_t n = 1; n <= m.nnodes; ++n) {
      const LVector& cells = m.nodecells[n];
      for (int32_t i = 2; i <= cells.size(); ++i) EXPECT_EQ(m.cellmat[cells[i]], m.cellmat[cells[1]]);
      EXPECT_EQ(m.refpos[n].x, m.pos[n].x);
    }
  }
  {
    // Three materials round the hexagon's centre: two copies of it.
    PlotMesh m(&pde, 2, nullptr);
    build_hexagon(m);
    m.resolve_nabors2();
    const int materials[6] = {1, 1, 2, 2, 3, 3};
    for (int32_t c = 1; c <= 6; ++c) m.cellmat[c] = materials[c - 1];
    m.replicate2(&m);
    EXPECT_EQ(count_at(m, 0, 0), 3);
  }
  // Without a problem link materials do not matter.
  PlotMesh m(nullptr, 2, nullptr);
  build_grid(m, 2);
  m.resolve_nabors2();
  for (int32_t c = 1; c <= m.ncells; ++c) m.cellmat[c] = c;
  m.replicate2(&m);
  EXPECT_EQ(m.nnodes, 9);
}

TEST_F(PlotMeshTest, TrimmingToTheZoomBox) {
  PlotMesh m(nullptr, 2, nullptr);
  build_grid(m, 4);  // [0,4]^2
  m.resolve_nabors2();
  const int32_t before = m.ncells;
  // The box [1.5,2.5]^2: cells crossing its edges stay, cells wholly apart go.
  m.trimbox(DRect2{1.5, 1.5, 2.5, 2.5}, false);
  int live = 0;
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (!m.cell_live(c)) continue;
    ++live;
    double x0 = 9, x1 = -9, y0 = 9, y1 = -9;
    for (int k = 1; k <= 3; ++k) {
      const DPoint3& p = m.pos[m.nodix(c, k)];
      x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    EXPECT_TRUE(x1 >= 1.5 && x0 <= 2.5 && y1 >= 1.5 && y0 <= 2.5) << "cell " << c << " kept";
  }
  EXPECT_GT(live, 0);
  EXPECT_LT(live, before);
  // Node positions are not moved without the snap.
  for (int32_t n = 1; n <= m.nnodes; ++n) {
    if (m.node_live(n)) {
      EXPECT_EQ(m.pos[n].x, std::round(m.pos[n].x));
    }
  }

  // A box inside one triangle (no edge meets it): that triangle is all the
  // plot shows, so it stays; the others go.
  PlotMesh one(nullptr, 2, nullptr);
  build_square(one);
  one.resolve_nabors2();
  one.trimbox(DRect2{0.6, 0.2, 0.7, 0.3}, false);
  EXPECT_TRUE(one.cell_live(1));
  EXPECT_FALSE(one.cell_live(2));
}

TEST_F(PlotMeshTest, SnappedTrimMovesNodesOntoTheBox) {
  // One triangle with a small corner beyond x = 1: the corner node moves
  // to the middle of the two crossings, its problem position with it.
  PlotMesh m(nullptr, 2, nullptr);
  m.set_cell_type(2, 1, 1);
  add_node(m, 0, 0);
  add_node(m, 1.2, 0.5);
  add_node(m, 0, 1);
  m.make_triangle(1, 2, 3, 1);
  m.resolve_nabors2();
  m.trimbox(DRect2{-1, -1, 1, 2}, true);
  ASSERT_TRUE(m.cell_live(1));
  EXPECT_NEAR(m.pos[2].x, 1.0, 1e-12);
  EXPECT_NEAR(m.pos[2].y, 0.5, 1e-12);
  EXPECT_NEAR(m.refpos[2].x, 1.0, 1e-12);
  EXPECT_NEAR(m.refpos[2].y, 0.5, 1e-12);
}
