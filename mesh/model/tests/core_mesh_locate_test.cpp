// Point location on the mesh: the neighbour walk (CoreMesh::locate_point)
// and the ring search (CoreMesh::locate_point_nearby) in 1-D, 2-D and 3-D,
// against a brute-force search over every cell.
#include <gtest/gtest.h>

#include "equations/element.h"
#include "mesh/model/tests/test_meshes.h"
#include "solvers/bary_coords.h"
#include "solvers/locator.h"

namespace {

class CoreMeshLocate : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
  }
};

// n x n squares over [x0, x0 + n] x [0, n], each split along its rising
// diagonal; node (i, j) is first + i + (n + 1) j.
int32_t build_grid(CoreMesh& m, int n, double x0 = 0, int32_t region = 1) {
  const int32_t first = m.nnodes + 1;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) add_node(m, x0 + i, j);
  auto node = [&](int i, int j) { return first + i + (n + 1) * j; };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      m.make_triangle(node(i, j), node(i + 1, j), node(i + 1, j + 1), region);
      m.make_triangle(node(i, j), node(i + 1, j + 1), node(i, j + 1), region);
    }
  return first;
}

// The cell holding p within tol by brute force, 0 when none.
int32_t brute_force(CoreMesh& m, const DPoint3& p, Locator* loc, double tol) {
  for (int32_t c = 1; c <= m.ncells; ++c)
    if (m.cell_live(c) && m.place_point(c, p, loc) > -tol) return c;
  return 0;
}

struct Located {
  TestMesh m;
  Element e;
  Locator* loc() { return &e.locator; }
  void bind() { m.load_element(&e, 1); }
};

TEST_F(CoreMeshLocate, WalkFindsTheCellOfEveryPointFromEveryCorner) {
  Located t;
  t.m.set_cell_type(2, 1, 1);
  build_grid(t.m, 8);
  t.m.resolve_nabors2();
  t.bind();
  const int32_t starts[] = {1, 16, t.m.ncells, t.m.ncells - 15};
  for (int32_t start : starts)
    for (double y = 0.13; y < 8; y += 0.71)
      for (double x = 0.07; x < 8; x += 0.53) {
        const DPoint3 p{x, y, 0};
        const int32_t c = t.m.locate_point(p, start, t.loc(), 1e-9);
        ASSERT_GT(c, 0) << "point " << x << "," << y << " from " << start;
        // The locator is left in the returned cell, with p inside it.
        EXPECT_EQ(t.e.CELL, c);
        EXPECT_GT(min_coord(t.loc()->L, 2), -1e-9);
      }
}

TEST_F(CoreMeshLocate, WalkEdgeCases) {
  Located t;
  t.m.set_cell_type(2, 1, 1);
  build_grid(t.m, 4);
  t.m.resolve_nabors2();
  t.bind();
  // Inside the start cell: no move (cell 1 is (0,0),(1,0),(1,1)).
  EXPECT_EQ(t.m.locate_point({0.6, 0.2, 0}, 1, t.loc(), 0), 1);
  // On the side shared by cells 1 and 2 (coordinate exactly 0): the cell
  // the walk is in.
  EXPECT_EQ(t.m.locate_point({0.5, 0.5, 0}, 1, t.loc(), 0), 1);
  EXPECT_EQ(t.m.locate_point({0.5, 0.5, 0}, 2, t.loc(), 0), 2);
  // Just below the bottom boundary: within the tolerance the boundary cell,
  // beyond it that cell negated.
  const int32_t inside = t.m.locate_point({2.5, -0.0005, 0}, t.m.ncells, t.loc(), 0.001);
  EXPECT_GT(inside, 0);
  EXPECT_EQ(inside, brute_force(t.m, {2.5, -0.0005, 0}, t.loc(), 0.001));
  const int32_t outside = t.m.locate_point({2.5, -0.5, 0}, t.m.ncells, t.loc(), 0.001);
  EXPECT_LT(outside, 0);
  EXPECT_EQ(-outside, brute_force(t.m, {2.5, -0.0005, 0}, t.loc(), 0.001));
  // A start cell that is not live starts from the first live one.
  EXPECT_GT(t.m.locate_point({3.5, 3.2, 0}, 0, t.loc(), 0), 0);
}

TEST_F(CoreMeshLocate, LineAndTetrahedra) {
  Located line;
  build_line(line.m, 10);
  line.m.resolve_nabors1();
  line.bind();
  for (double x = 0.25; x < 10; x += 1.1) {
    const int32_t c = line.m.locate_point({x, 0, 0}, 1, line.loc(), 0);
    EXPECT_EQ(c, static_cast<int32_t>(x) + 1) << x;
  }
  EXPECT_EQ(line.m.locate_point({10.5, 0, 0}, 3, line.loc(), 0.01), -10);

  Located tets;
  build_two_tets(tets.m);
  tets.m.resolve_nabors3(0);
  tets.bind();
  EXPECT_EQ(tets.m.locate_point({0.2, 0.2, 0.3}, 2, tets.loc(), 0), 1);
  EXPECT_EQ(tets.m.locate_point({0.2, 0.2, -0.3}, 1, tets.loc(), 0), 2);
  EXPECT_LT(tets.m.locate_point({0.2, 0.2, 2.0}, 2, tets.loc(), 0), 0);
}

// Two strips far apart, the right column of the first linked to the left
// column of the second by negative (periodic) links across flagged sides.
struct PeriodicPair : Located {
  int32_t a = 0, b = 0;  // the linked cells
  PeriodicPair() {
    m.set_cell_type(2, 1, 1);
    build_grid(m, 1, 0);   // cells 1, 2 over [0,1]^2
    build_grid(m, 1, 10);  // cells 3, 4 over [10,11]^2
    m.resolve_nabors2();
    m.build_side_lists(false);
    // Cell 1 (0,0),(1,0),(1,1): its side opposite node 1 is x = 1. Cell 4
    // (10,0),(11,1),(10,1): its side opposite node 2 is x = 10.
    a = 1;
    b = 4;
    m.nabor(a, 1) = -b;
    m.nabor(b, 2) = -a;
    m.sideflags[m.sidix(a, 1)] |= SIDE_PERIODIC;
    m.sideflags[m.sidix(b, 2)] |= SIDE_PERIODIC;
    bind();
  }
};

TEST_F(CoreMeshLocate, WalkStopsAtPeriodicSidesRingSearchFollowsThem) {
  PeriodicPair t;
  const DPoint3 p{10.2, 0.5, 0};  // in cell 4
  EXPECT_EQ(t.m.locate_point(p, t.a, t.loc(), 1e-6), -t.a);
  EXPECT_EQ(t.m.locate_point_nearby(p, t.a, t.loc(), 1e-6), t.b);
}

TEST_F(CoreMeshLocate, RingSearchReachesFourRingsOnly) {
  Located t;
  t.m.set_cell_type(2, 1, 1);
  build_grid(t.m, 12);
  t.m.resolve_nabors2();
  t.bind();
  // Cells along the bottom row are 1..24: cell 2k - 1 is the lower triangle
  // of square k. A point one or two squares away is found; one far across
  // the grid is not, and the start comes back negated.
  const DPoint3 near{2.6, 0.3, 0};
  EXPECT_EQ(t.m.locate_point_nearby(near, 1, t.loc(), 0), brute_force(t.m, near, t.loc(), 0));
  EXPECT_EQ(t.m.locate_point_nearby({11.5, 11.2, 0}, 1, t.loc(), 0), -1);
}

}  // namespace
