// The point finder: the box tree over the live cells of 1-D, 2-D and 3-D
// meshes locates every centroid and every point that a brute-force search
// finds, with the scan, preferred-region and coincident-centroid rules, its
// rebuild after a compression, and a lazy build shared by several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "equations/element.h"
#include "equations/finder.h"
#include "mesh/model/tests/test_meshes.h"
#include "solvers/bary_coords.h"
#include "solvers/locator.h"

namespace {

class FinderTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
  }
};


int32_t node(CoreMesh& m, double x, double y, double z = 0) {
  return m.new_node(DPoint3{x, y, z}, 0);
}

// n x n squares over [0, n]^2, two triangles each; region of the left half
// left_region, of the right half right_region.
void build_grid(CoreMesh& m, int n, int32_t left_region = 1, int32_t right_region = 1) {
  m.set_cell_type(2, 1, 1);
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) node(m, i, j);
  auto at = [n](int i, int j) { return 1 + i + (n + 1) * j; };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int32_t r = 2 * i < n ? left_region : right_region;
      m.make_triangle(at(i, j), at(i + 1, j), at(i + 1, j + 1), r);
      m.make_triangle(at(i, j), at(i + 1, j + 1), at(i, j + 1), r);
    }
  m.resolve_nabors2();
}

DPoint3 centroid(const CoreMesh& m, int32_t c) {
  DPoint3 s{0, 0, 0};
  for (int k = 1; k <= m.nvert; ++k) {
    s.x += m.pos[m.nodix(c, k)].x / m.nvert;
    s.y += m.pos[m.nodix(c, k)].y / m.nvert;
    s.z += m.pos[m.nodix(c, k)].z / m.nvert;
  }
  return s;
}

TEST_F(FinderTest, LocatesEveryCentroidIn2dAnd3d) {
  TestMesh flat;
  build_grid(flat, 16);
  TestMesh solid;
  build_cubes(solid, 4);
  for (CoreMesh* m : {static_cast<CoreMesh*>(&flat), static_cast<CoreMesh*>(&solid)}) {
    Element e;
    m->load_element(&e, 1);
    for (int32_t c = 1; c <= m->ncells; ++c)
      ASSERT_EQ(m->finder->find_cell(&e.locator, centroid(*m, c), 0, 0, 0, 1e-9), c)
          << "dimension " << m->ndim;
    EXPECT_TRUE(m->finder->is_built());
    EXPECT_EQ(m->finder->nsub, 1 << m->ndim);
  }
}

TEST_F(FinderTest, PointsOutsideAndTheScan) {
  TestMesh m;
  build_grid(m, 4);
  Element e;
  m.load_element(&e, 1);
  const int32_t walked = m.finder->find_cell(&e.locator, {2.5, -1.0, 0}, 0, 0, 0, 1e-6);
  EXPECT_LT(walked, 0);
  // With the scan: the cell with the largest smallest coordinate.
  const DPoint3 p{2.5, -1.0, 0};
  int32_t best = 0;
  double best_g = -1e300;
  for (int32_t c = 1; c <= m.ncells; ++c) {
    const double g = m.place_point(c, p, &e.locator);
    if (g > best_g) {
      best_g = g;
      best = c;
    }
  }
  EXPECT_EQ(m.finder->find_cell(&e.locator, p, 1, 0, 0, 1e-6), -best);
  EXPECT_EQ(e.CELL, best);  // the locator is left in that cell

  // One live cell: the root holds it.
  TestMesh one;
  one.set_cell_type(2, 1, 1);
  node(one, 0, 0);
  node(one, 1, 0);
  node(one, 0, 1);
  one.make_triangle(1, 2, 3, 1);
  one.resolve_nabors2();
  Element f;
  one.load_element(&f, 1);
  EXPECT_EQ(one.finder->find_cell(&f.locator, {0.2, 0.2, 0}, 0, 0, 0, 0), 1);
  EXPECT_EQ(one.finder->find_cell(&f.locator, {0.9, 0.9, 0}, 0, 0, 0, 0), -1);
  EXPECT_EQ(one.finder->kbox.size(), 1);
}

TEST_F(FinderTest, PreferredRegionOnAnInterface) {
  TestMesh m;
  build_grid(m, 4, 1, 2);  // interface at x = 2
  Element e;
  m.load_element(&e, 1);
  const DPoint3 p{2.0, 0.5, 0};
  for (int32_t region : {1, 2}) {
    const int32_t c = m.finder->find_cell(&e.locator, p, 0, 0, region, 1e-6);
    ASSERT_GT(c, 0);
    EXPECT_EQ(m.cellreg[c], region);
    EXPECT_EQ(e.CELL, c);
  }
}

TEST_F(FinderTest, CoincidentCentroidsDoNotSplitForever) {
  TestMesh m;
  m.set_cell_type(2, 1, 1);
  // Two overlapping triangles with the centroid (1, 1).
  node(m, 0, 0);
  node(m, 3, 0);
  node(m, 0, 3);
  node(m, 2, 2);
  node(m, 1, 0);
  node(m, 0, 1);
  m.make_triangle(1, 2, 3, 1);
  m.make_triangle(4, 6, 5, 1);
  Element e;
  m.load_element(&e, 1);
  m.finder->build_finder(&m, "twins");
  EXPECT_EQ(m.finder->kbox.size(), 1);
  EXPECT_EQ(m.finder->kbox[1], 1);
}

TEST_F(FinderTest, BuildKeepsItsNameAndCompressionMarksItUnbuilt) {
  TestMesh m;
  build_grid(m, 3);
  m.finder->build_finder(&m, "first");
  const int32_t boxes = m.finder->kbox.size();
  m.finder->build_finder(&m, "second");
  EXPECT_STREQ(m.finder->name.c_str(), "first");
  EXPECT_EQ(m.finder->kbox.size(), boxes);

  // Cells renumbered by a compression: the tree is rebuilt on the next use.
  m.expunge(1);
  m.mesh_compress(0, 0);
  EXPECT_FALSE(m.finder->is_built());
  Element e;
  m.load_element(&e, 1);
  for (int32_t c = 1; c <= m.ncells; ++c)
    EXPECT_EQ(m.finder->find_cell(&e.locator, centroid(m, c), 0, 0, 0, 1e-9), c);
}

TEST_F(FinderTest, NearbySearchFallsBackToTheTree) {
  TestMesh m;
  build_grid(m, 12);
  Element e;
  m.load_element(&e, 1);
  const DPoint3 near{1.3, 0.2, 0}, far{11.4, 11.7, 0};
  const int32_t a = m.finder->find_cell_near(&e.locator, near, 1, 0, 0, 1e-9);
  EXPECT_GT(a, 0);
  EXPECT_GE(min_coord(e.locator.L, 2), -1e-9);
  const int32_t b = m.finder->find_cell_near(&e.locator, far, 1, 0, 0, 1e-9);
  ASSERT_GT(b, 0);
  EXPECT_EQ(b, m.finder->find_cell(&e.locator, far, 0, 0, 0, 1e-9));
}

// Every box the tree left empty starts its searches at the cell nearest its
// center among the cells filed under its parent, at every depth.
TEST_F(FinderTest, EmptyBoxesHoldTheNearestCellOfTheirParent) {
  TestMesh flat;
  build_grid(flat, 9);
  TestMesh solid;
  build_cubes(solid, 3);
  for (CoreMesh* m : {static_cast<CoreMesh*>(&flat), static_cast<CoreMesh*>(&solid)}) {
    Finder& f = *m->finder;
    f.build_finder(m, nullptr);
    // The cells whose centroids fall in the tree under box b.
    std::function<void(int32_t, std::vector<int32_t>&)> filed = [&](int32_t b,
                                                                    std::vector<int32_t>& out) {
      if (f.kbox[b] >= 0) {
        if (f.kbox[b] > 0 && f.box_of_point(centroid(*m, f.kbox[b]), 1) == b)
          out.push_back(f.kbox[b]);
        return;
      }
      for (int k = 1; k <= f.nsub; ++k) filed(f.subbox(b, k), out);
    };
    auto d2 = [](const DPoint3& a, const DPoint3& b) {
      return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z);
    };
    int filled = 0;
    for (int32_t b = 1; b <= f.kbox.size(); ++b) {
      if (f.kbox[b] >= 0) continue;
      std::vector<int32_t> cells;
      filed(b, cells);
      ASSERT_FALSE(cells.empty());
      for (int k = 1; k <= f.nsub; ++k) {
        const int32_t s = f.subbox(b, k);
        const int32_t c = f.kbox[s];
        ASSERT_NE(c, 0) << "dimension " << m->ndim << " box " << s;
        if (c < 0 || f.box_of_point(centroid(*m, c), 1) == s) continue;
        ++filled;
        double best = 1e300;
        for (int32_t e : cells) best = std::min(best, d2(centroid(*m, e), f.boxctr[s]));
        EXPECT_NEAR(d2(centroid(*m, c), f.boxctr[s]), best, 1e-12)
            << "dimension " << m->ndim << " box " << s << " cell " << c;
      }
    }
    EXPECT_GT(filled, 0) << "dimension " << m->ndim;
  }
}

TEST_F(FinderTest, ListingOfATwoCellMesh) {
  TestMesh m;
  build_grid(m, 1);
  m.finder->build_finder(&m, "grid");
  std::FILE* f = std::tmpfile();
  m.finder->print(f, "grid");
  std::rewind(f);
  std::string text;
  char buf[256];
  while (std::fgets(buf, sizeof buf, f)) text += buf;
  std::fclose(f);
  EXPECT_EQ(text.rfind("\ngrid FINDER LIST (% = split box)\n"
                       " box  | cell |       center       |       delta     |    Tree\n",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("     1%|      0 |"), std::string::npos) << text;
}

// Several threads locate points at once on a finder nobody built yet.
TEST_F(FinderTest, ConcurrentLookupsShareOneBuild) {
  TestMesh m;
  build_grid(m, 20);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&m, &wrong, t] {
      Element e;
      e.bind_mesh(&m);
      for (int32_t c = 1 + t; c <= m.ncells; c += 4)
        if (m.finder->find_cell(&e.locator, centroid(m, c), 0, 0, 0, 1e-9) != c) ++wrong;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
