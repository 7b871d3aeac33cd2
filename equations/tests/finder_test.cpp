// The point finder: the box tree over the live cells of 1-D, 2-D and 3-D
// meshes locates every centroid and every point that a brute-force search
// finds, with the scan, preferred-region and coincident-centroid rules, its
// rebuild after a compression, a build on a pool that equals the serial one,
// and a lazy build shared by several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/service_thread_vector.h"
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
// left_region, of the right half right_region; keep, when given, leaves out
// the squares (by lower corner) it refuses.
void build_grid(CoreMesh& m, int n, int32_t left_region = 1, int32_t right_region = 1,
                bool (*keep)(int i, int j) = nullptr, int order = 1) {
  m.set_cell_type(2, order, order);
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) node(m, i, j);
  auto at = [n](int i, int j) { return 1 + i + (n + 1) * j; };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      if (keep && !keep(i, j)) continue;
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

// A walk stops at a wall of the mesh, but the point may lie in cells
// beyond it: past a closed cavity, round a notch cut in from the side. On
// lattices of points over the whole box (nodes, edge and face midpoints,
// cell interiors, and thirds whose rounding puts points a hair off the
// faces), the finder without its scan must hold a point exactly when some
// cell does within the tolerance, and leave the locator in a cell that
// holds it.
TEST_F(FinderTest, PointsBeyondWallsAreFoundWithoutTheScan) {
  TestMesh flat;
  // A 2 x 2 hole in the middle of a 6 x 6 square, a notch up from the
  // bottom.
  build_grid(flat, 6, 1, 1, [](int i, int j) {
    return !((i == 2 || i == 3) && (j == 2 || j == 3)) && !(i == 4 && j < 2);
  });
  TestMesh solid;
  // A 2 x 2 x 1 cavity inside a 4 x 4 x 4 block, a notch in from the top.
  build_cubes(solid, 4, [](int i, int j, int k) {
    return !((i == 1 || i == 2) && (j == 1 || j == 2) && k == 2) && !(i == 3 && j == 0 && k == 3);
  });
  for (CoreMesh* m : {static_cast<CoreMesh*>(&flat), static_cast<CoreMesh*>(&solid)}) {
    const double size = m->ndim == 2 ? 6 : 4;
    Element e;
    m->load_element(&e, 1);
    for (double tolerance : {1e-9, 0.01}) {
      int inside = 0, outside = 0;
      for (int steps : {16, 12, 9}) {
        const double h = size / steps;
        const int top = m->ndim == 2 ? 0 : steps;
        for (int k = 0; k <= top; ++k)
          for (int j = 0; j <= steps; ++j)
            for (int i = 0; i <= steps; ++i) {
              const DPoint3 p{i * h, j * h, k * h};
              bool held = false;
              for (int32_t c = 1; c <= m->ncells && !held; ++c)
                held = m->place_point(c, p, &e.locator) >= -tolerance;
              const int32_t c = m->finder->find_cell(&e.locator, p, 0, 0, 0, tolerance);
              ASSERT_EQ(c > 0, held) << "dimension " << m->ndim << " tolerance " << tolerance
                                     << " at (" << p.x << ", " << p.y << ", " << p.z << ")";
              if (c <= 0) {
                ++outside;
                continue;
              }
              ++inside;
              EXPECT_EQ(e.CELL, c);
              EXPECT_GE(min_coord(e.locator.L, m->ndim), -tolerance);
            }
      }
      EXPECT_GT(outside, 0);
      EXPECT_GT(inside, outside);
    }
  }
}

// Curved cells round a hole reach into it past their chords: a point in
// such a cap is held by its cell, and must be found there.
TEST_F(FinderTest, PointsInCurvedCellsPastTheirChordsAreFound) {
  TestMesh m;
  build_grid(m, 6, 1, 1, [](int i, int j) { return !((i == 2 || i == 3) && (j == 2 || j == 3)); },
             2);
  m.build_side_lists(false);
  // Each side on the hole's wall bows 0.3 into the hole at its middle.
  auto on_wall = [](const DPoint3& q) {
    const bool x_in = q.x >= 2 && q.x <= 4, y_in = q.y >= 2 && q.y <= 4;
    return x_in && y_in && (q.x == 2 || q.x == 4 || q.y == 2 || q.y == 4);
  };
  int curved = 0;
  for (int32_t c = 1; c <= m.ncells; ++c)
    for (int k = 1; k <= 3; ++k) {
      const DPoint3& a = m.pos[m.nodix(c, k % 3 + 1)];
      const DPoint3& b = m.pos[m.nodix(c, (k + 1) % 3 + 1)];
      const DPoint3 mid{(a.x + b.x) / 2, (a.y + b.y) / 2, 0};
      if (m.nabor(c, k) != 0 || !on_wall(a) || !on_wall(b) || !on_wall(mid)) continue;
      // Towards the hole's centre, along x or y.
      const double dx = 3 - mid.x, dy = 3 - mid.y;
      const double ux = std::fabs(dx) > std::fabs(dy) ? dx / std::fabs(dx) : 0;
      const double uy = std::fabs(dy) >= std::fabs(dx) ? dy / std::fabs(dy) : 0;
      m.bulge[m.sidix(c, k)] = DPoint3{0.3 * ux, 0.3 * uy, 0};
      m.cellflags[c] |= CELL_WARP;
      ++curved;
    }
  ASSERT_EQ(curved, 8);
  Element e;
  m.load_element(&e, 1);
  int in_caps = 0;
  for (int j = 0; j <= 48; ++j)
    for (int i = 0; i <= 48; ++i) {
      const DPoint3 p{i * 0.125, j * 0.125, 0};
      bool held = false;
      for (int32_t c = 1; c <= m.ncells && !held; ++c)
        held = m.place_point(c, p, &e.locator) >= -1e-9;
      const int32_t c = m.finder->find_cell(&e.locator, p, 0, 0, 0, 1e-9);
      ASSERT_EQ(c > 0, held) << "at (" << p.x << ", " << p.y << ")";
      if (c <= 0) continue;
      EXPECT_EQ(e.CELL, c);
      EXPECT_GE(min_coord(e.locator.L, 2), -1e-9);
      in_caps += p.x > 2 && p.x < 4 && p.y > 2 && p.y < 4;
    }
  EXPECT_GT(in_caps, 0);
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

// A corrupt node (here one whose coordinate is not a number) can give two
// cells centroids that no split could ever part: the build must still end,
// its tree within the depth bound, with the ordinary cells found.
TEST_F(FinderTest, CellsThatNoSplitCanPartDoNotSplitForever) {
  TestMesh m;
  build_grid(m, 2);
  const int32_t base = m.nnodes;
  node(m, 0, std::nan(""));
  node(m, 1, 3);
  node(m, 0, 3);
  m.make_triangle(base + 1, base + 2, 7, 1);
  m.make_triangle(base + 1, base + 3, 8, 1);
  Element e;
  m.load_element(&e, 1);
  m.finder->build_finder(&m, "far");
  EXPECT_LE(m.finder->kbox.size(), 4 * (Finder::kMaxDepth + m.ncells) + 1);
  for (int32_t c = 1; c <= 8; ++c)
    EXPECT_EQ(m.finder->find_cell(&e.locator, centroid(m, c), 0, 0, 0, 1e-9), c);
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

// The tree the build must give, by its plain rules: the live cells go in
// one by one in cell order, a full leaf splits until its two cells part
// (coincident centroids and cells on the same nodes stay with the first),
// new boxes are numbered in the order of the splits, and each empty box
// takes the cell filed under its parent nearest its centre, the first met in
// sub-box order on a tie.
struct ReferenceTree {
  int dim = 0, nsub = 0;
  std::vector<DPoint3> ctr, delta, cent;
  std::vector<int32_t> kbox;
  std::vector<std::vector<int32_t>> sub;

  explicit ReferenceTree(const CoreMesh& m) : dim(m.ndim), nsub(1 << m.ndim) {
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (int32_t n = 1; n <= m.nnodes; ++n) {
      if (!m.node_live(n)) continue;
      const double c[3] = {m.pos[n].x, m.pos[n].y, m.pos[n].z};
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], c[a]);
        hi[a] = std::max(hi[a], c[a]);
      }
    }
    double t = 0;
    for (int a = 0; a < 3; ++a) t = std::max(t, hi[a] - lo[a]);
    add_box({lo[0] + t / 2, lo[1] + t / 2, lo[2] + t / 2}, {1.01 * t, 1.01 * t, 1.01 * t});
    DVector values("reference values");
    m.centroid_values(values);
    cent.assign(m.ncells + 1, DPoint3{0, 0, 0});
    for (int32_t c = 1; c <= m.ncells; ++c) {
      if (!m.cell_live(c)) continue;
      cent[c] = m.centroid_from_values(c, values);
      insert(m, c, 1);
    }
    std::vector<int32_t> filed(kbox);
    for (size_t b = 1; b < kbox.size(); ++b) {
      if (filed[b] >= 0) continue;
      std::vector<int32_t> cells;
      collect(filed, static_cast<int32_t>(b), cells);
      for (int k = 0; k < nsub; ++k) {
        const int32_t s = sub[b][k];
        if (filed[s] != 0) continue;
        double best = 0;
        for (int32_t c : cells) {
          const double d = d2(cent[c], ctr[s]);
          if (kbox[s] == 0 || d < best) {
            kbox[s] = c;
            best = d;
          }
        }
      }
    }
  }
  static double d2(const DPoint3& a, const DPoint3& b) {
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z);
  }
  void add_box(const DPoint3& c, const DPoint3& d) {
    if (ctr.empty()) {  // slot 0 unused
      ctr.push_back({});
      delta.push_back({});
      kbox.push_back(0);
      sub.emplace_back();
    }
    ctr.push_back(c);
    delta.push_back(d);
    kbox.push_back(0);
    sub.emplace_back(nsub, 0);
  }
  int32_t leaf(const DPoint3& p, int32_t b) const {
    while (kbox[b] < 0) {
      const DPoint3& c = ctr[b];
      int k = (p.x > c.x ? 1 : 0);
      if (dim >= 2 && p.y > c.y) k += 2;
      if (dim == 3 && p.z > c.z) k += 4;
      b = sub[b][k];
    }
    return b;
  }
  void insert(const CoreMesh& m, int32_t a, int32_t start) {
    const int32_t L = leaf(cent[a], start);
    if (kbox[L] == 0) {
      kbox[L] = a;
      return;
    }
    const int32_t d = kbox[L];
    const DPoint3 e = delta[L];
    if (std::sqrt(d2(cent[a], cent[d])) < 1e-9 * std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z))
      return;
    bool same = true;
    for (int i = 1; i <= m.nvert && same; ++i) {
      bool found = false;
      for (int j = 1; j <= m.nvert; ++j) found = found || m.nodix(d, j) == m.nodix(a, i);
      same = found;
    }
    if (same) return;
    const DPoint3 c = ctr[L];
    for (int k = 0; k < nsub; ++k) {
      DPoint3 ck = c;
      if (dim >= 1) ck.x += (k & 1 ? 1.0 : -1.0) * (e.x / 4);
      if (dim >= 2) ck.y += (k & 2 ? 1.0 : -1.0) * (e.y / 4);
      if (dim == 3) ck.z += (k & 4 ? 1.0 : -1.0) * (e.z / 4);
      add_box(ck, {e.x / 2, e.y / 2, e.z / 2});
      sub[L][k] = static_cast<int32_t>(kbox.size()) - 1;
    }
    kbox[L] = -1;
    insert(m, d, L);
    insert(m, a, L);
  }
  void collect(const std::vector<int32_t>& filed, int32_t b, std::vector<int32_t>& out) const {
    for (int k = 0; k < nsub; ++k) {
      const int32_t s = sub[b][k];
      if (filed[s] < 0)
        collect(filed, s, out);
      else if (filed[s] > 0)
        out.push_back(filed[s]);
    }
  }
};

// The built tree against the reference, box for box; the number of split
// boxes.
int expect_reference_tree(CoreMesh& m) {
  Finder& f = *m.finder;
  f.build_finder(&m, nullptr);
  const ReferenceTree ref(m);
  EXPECT_EQ(f.kbox.size() + 1, static_cast<int32_t>(ref.kbox.size())) << "dimension " << m.ndim;
  if (f.kbox.size() + 1 != static_cast<int32_t>(ref.kbox.size())) return 0;
  int split = 0;
  for (int32_t b = 1; b <= f.kbox.size(); ++b) {
    EXPECT_EQ(f.kbox[b], ref.kbox[b]) << "dimension " << m.ndim << " box " << b;
    EXPECT_EQ(f.boxctr[b].x, ref.ctr[b].x);
    EXPECT_EQ(f.boxctr[b].y, ref.ctr[b].y);
    EXPECT_EQ(f.boxctr[b].z, ref.ctr[b].z);
    EXPECT_EQ(f.boxdelta[b].x, ref.delta[b].x);
    if (f.kbox[b] >= 0) continue;
    ++split;
    for (int k = 1; k <= f.nsub; ++k) EXPECT_EQ(f.subbox(b, k), ref.sub[b][k - 1]) << b;
  }
  return split;
}

// Nodes crowded towards one corner, the inner ones jittered, a few cells
// deleted: empty boxes at many depths. far moves the mesh far from the
// origin, where the boxes' rounding follows the coordinates' size.
void grade(CoreMesh& m, bool far) {
  uint32_t seed = 12345;
  auto jitter = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return (static_cast<double>(seed >> 8) / (1 << 24) - 0.5) * 0.2;
  };
  const double n = m.ndim == 2 ? 40 : 6;
  for (int32_t i = 1; i <= m.nnodes; ++i) {
    DPoint3& p = m.pos[i];
    const bool inner_x = p.x > 0 && p.x < n, inner_y = p.y > 0 && p.y < n;
    const bool inner_z = m.ndim == 2 || (p.z > 0 && p.z < n);
    const double jx = inner_x && inner_y && inner_z ? jitter() : 0;
    const double jy = inner_x && inner_y && inner_z ? jitter() : 0;
    p.x = (p.x + jx) * (p.x + jx) / n;
    p.y = (p.y + jy) * (p.y + jy) / n;
    if (m.ndim == 3) p.z = p.z * p.z / n;
    if (far) p = DPoint3{p.x + 3.7e6, p.y - 1.1e5, 0};
  }
  for (int32_t c = 7; c <= m.ncells; c += 97) m.expunge(c);
}

// A graded grid with cells made again: on the same nodes, and on other
// nodes with another cell's centroid. Which twin the tree files depends on
// the cells' order.
void build_twins(CoreMesh& m) {
  build_grid(m, 24);
  for (int32_t i = 1; i <= m.nnodes; ++i) {
    DPoint3& p = m.pos[i];
    p = DPoint3{p.x * p.x / 24, p.y * p.y / 24, 0};
  }
  const int32_t cells = m.ncells;
  for (int32_t c = 3; c <= cells; c += 41) {
    const int32_t a = m.nodix(c, 1), b = m.nodix(c, 2), d = m.nodix(c, 3);
    if (c % 2) {
      m.make_triangle(a, b, d, 1);
      continue;
    }
    // Each corner halfway to the centroid: the same centroid on other nodes.
    const DPoint3 g = centroid(m, c);
    int32_t n[3];
    for (int k = 0; k < 3; ++k) {
      const DPoint3& p = m.pos[m.nodix(c, k + 1)];
      n[k] = node(m, (p.x + g.x) / 2, (p.y + g.y) / 2);
    }
    m.make_triangle(n[0], n[1], n[2], 1);
  }
}

// On graded meshes the built tree must be the reference's box for box, and
// every centroid must still be found.
TEST_F(FinderTest, BuildMatchesThePlainRulesOnGradedMeshes) {
  TestMesh flat;
  build_grid(flat, 40);
  grade(flat, false);
  TestMesh solid;
  build_cubes(solid, 6);
  grade(solid, false);
  TestMesh far;
  build_grid(far, 40);
  grade(far, true);
  for (CoreMesh* m : {static_cast<CoreMesh*>(&flat), static_cast<CoreMesh*>(&solid),
                      static_cast<CoreMesh*>(&far)}) {
    Finder& f = *m->finder;
    EXPECT_GT(expect_reference_tree(*m), 100) << "dimension " << m->ndim;
    const ReferenceTree ref(*m);
    Element e;
    m->load_element(&e, 1);
    // The scan, as the deleted cells leave holes the walk may not cross.
    for (int32_t c = 1; c <= m->ncells; ++c) {
      if (!m->cell_live(c)) continue;
      ASSERT_EQ(f.find_cell(&e.locator, ref.cent[c], 1, 0, 0, 1e-9), c) << "dimension " << m->ndim;
    }
  }
}

TEST_F(FinderTest, BuildMatchesThePlainRulesWithTwinCells) {
  TestMesh m;
  build_twins(m);
  EXPECT_GT(expect_reference_tree(m), 100);
}

// The build on a pool gives the serial build's tree: the same boxes in the
// same order, the same cells in them, reaches and unfiled cells.
TEST_F(FinderTest, PooledBuildEqualsTheSerialOne) {
  ServiceThreadVector pool(4, nullptr, nullptr);
  // As if every worker had a core, so that the passes do reach the workers.
  pool.set_others_running(0);
  TestMesh flat;
  build_grid(flat, 90);
  grade(flat, false);
  TestMesh solid;
  build_cubes(solid, 10);
  grade(solid, false);
  TestMesh twins;
  build_twins(twins);
  for (CoreMesh* m : {static_cast<CoreMesh*>(&flat), static_cast<CoreMesh*>(&solid),
                      static_cast<CoreMesh*>(&twins)}) {
    Finder& serial = *m->finder;
    serial.build_finder(m, nullptr, nullptr);
    Finder pooled;
    pooled.build_finder(m, nullptr, &pool);
    ASSERT_EQ(pooled.nboxes, serial.nboxes) << "dimension " << m->ndim;
    EXPECT_GT(serial.nboxes, 2000) << "dimension " << m->ndim;
    for (int32_t b = 1; b <= serial.nboxes; ++b) {
      ASSERT_EQ(pooled.kbox[b], serial.kbox[b]) << "dimension " << m->ndim << " box " << b;
      ASSERT_EQ(pooled.boxctr[b].x, serial.boxctr[b].x) << b;
      ASSERT_EQ(pooled.boxctr[b].y, serial.boxctr[b].y) << b;
      ASSERT_EQ(pooled.boxctr[b].z, serial.boxctr[b].z) << b;
      ASSERT_EQ(pooled.boxdelta[b].x, serial.boxdelta[b].x) << b;
      for (int k = 1; k <= serial.nsub && serial.kbox[b] < 0; ++k)
        ASSERT_EQ(pooled.subbox(b, k), serial.subbox(b, k)) << b;
    }
    EXPECT_EQ(pooled.reach, serial.reach) << "dimension " << m->ndim;
    EXPECT_EQ(pooled.unfiled, serial.unfiled) << "dimension " << m->ndim;
  }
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
