// RingCut: the triangulation table (Catalan counts, every row a valid
// triangulation listed by its diagonals) and the choice of the cut: the
// shortest diagonals, the tie rule, links and forbidden pairs in 3-D, and
// signed areas in 2-D, so a non-convex ring is never covered by a triangle
// turned against it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "mesh/model/tests/test_meshes.h"
#include "mesh/refinement/ring_cut.h"

namespace {

struct Tri {
  int o, m, t;
};

Tri decode(uint16_t c) {
  return {c >> 8 & 0xF, c >> 4 & 0xF, c & 0xF};
}

bool adjacent(int n, int a, int b) {
  return std::abs(a - b) == 1 || std::abs(a - b) == n - 1;
}

// Whether chords (a, b) and (c, d) of a convex n-gon cross inside it.
bool crossing(int a, int b, int c, int d) {
  if (a > b) std::swap(a, b);
  auto inside = [&](int x) { return a < x && x < b; };
  if (a == c || a == d || b == c || b == d) return false;
  return inside(c) != inside(d);
}

// RingCut::triangulation_count, RingCut::triangle
TEST(RingCut, TableHoldsEveryTriangulationOnce) {
  const int catalan[] = {0, 0, 0, 1, 2, 5, 14, 42, 132, 429, 1430};
  EXPECT_EQ(RingCut::triangulation_count(2), 0);
  EXPECT_EQ(RingCut::triangulation_count(11), 0);
  for (int n = 3; n <= 10; ++n) {
    ASSERT_EQ(RingCut::triangulation_count(n), catalan[n]) << n;
    std::set<std::set<std::pair<int, int>>> seen;
    for (int t = 1; t <= catalan[n]; ++t) {
      std::set<std::pair<int, int>> diagonals;
      std::vector<std::pair<int, int>> list;
      std::set<std::set<int>> triangles;
      for (int k = 1; k <= n - 2; ++k) {
        const Tri tr = decode(RingCut::triangle(n, t, k));
        ASSERT_TRUE(tr.o >= 1 && tr.o <= n && tr.m >= 1 && tr.m <= n && tr.t >= 1 && tr.t <= n);
        triangles.insert({tr.o, tr.m, tr.t});
        const std::pair<int, int> d{std::min(tr.o, tr.t), std::max(tr.o, tr.t)};
        if (k < n - 2) {
          ASSERT_FALSE(adjacent(n, tr.o, tr.t)) << n << " row " << t << " triangle " << k;
          diagonals.insert(d);
          list.push_back(d);
        } else if (n > 3) {
          EXPECT_TRUE(diagonals.count(d))
              << "last pair repeats a diagonal, n " << n << " row " << t;
        }
      }
      EXPECT_EQ(static_cast<int>(diagonals.size()), n - 3);
      EXPECT_EQ(static_cast<int>(triangles.size()), n - 2);
      for (size_t i = 0; i < list.size(); ++i)
        for (size_t j = i + 1; j < list.size(); ++j)
          EXPECT_FALSE(crossing(list[i].first, list[i].second, list[j].first, list[j].second));
      EXPECT_TRUE(seen.insert(diagonals).second) << "n " << n << " row " << t << " repeats";
    }
  }
}

// The first rows in their fixed order.
TEST(RingCut, FirstRowsOfTheTable) {
  auto row = [](int n, int t) {
    std::vector<int> v;
    for (int k = 1; k <= n - 2; ++k) {
      const Tri tr = decode(RingCut::triangle(n, t, k));
      v.insert(v.end(), {tr.o, tr.m, tr.t});
    }
    return v;
  };
  EXPECT_EQ(row(3, 1), (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(row(4, 1), (std::vector<int>{4, 1, 2, 2, 3, 4}));
  EXPECT_EQ(row(4, 2), (std::vector<int>{1, 2, 3, 3, 4, 1}));
  EXPECT_EQ(row(5, 4), (std::vector<int>{1, 2, 3, 3, 4, 5, 5, 1, 3}));
  EXPECT_EQ(row(5, 5), (std::vector<int>{2, 3, 4, 4, 5, 1, 1, 2, 4}));
  EXPECT_EQ(row(6, 1), (std::vector<int>{6, 1, 2, 6, 2, 3, 6, 3, 4, 4, 5, 6}));
  // Rows of six nodes are grouped by their first ear.
  const int firsts[4] = {0x612, 0x123, 0x234, 0x345};
  int group = 0;
  for (int t = 1; t <= 14; ++t) {
    const int c = RingCut::triangle(6, t, 1);
    while (group < 4 && firsts[group] != c) ++group;
    EXPECT_LT(group, 4) << "row " << t;
  }
}

class RingCutCut : public testing::Test {
 protected:
  void SetUp() override {
    mesh.set_cell_type(2, 1, 1);
    cut.init();
  }
  LVector ring_of(const std::vector<std::pair<double, double>>& points) {
    LVector ring;
    for (auto [x, y] : points) ring.push(add_node(mesh, x, y));
    return ring;
  }
  double area(int row) const {
    const DPoint3& a = mesh.pos[cut.cutnodes(row, 1)];
    const DPoint3& b = mesh.pos[cut.cutnodes(row, 2)];
    const DPoint3& c = mesh.pos[cut.cutnodes(row, 3)];
    return 0.5 * ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
  }
  TestMesh mesh;
  RingCut cut;
};

// RingCut::cut_ring: the single triangle of three nodes, and rings too
// short or too long.
TEST_F(RingCutCut, SizesOfRings) {
  LVector three = ring_of({{0, 0}, {1, 0}, {0, 1}});
  EXPECT_EQ(cut.cut_ring(mesh, 0, three, 0, RingCut::no_forbidden(), false), 1);
  EXPECT_EQ(cut.quality, 0);
  EXPECT_EQ(cut.cutnodes.I, 1);
  EXPECT_EQ(cut.cutnodes(1, 1), three[3]);
  EXPECT_EQ(cut.cutnodes(1, 2), three[1]);

  LVector two;
  two.push(three[1]);
  two.push(three[2]);
  EXPECT_EQ(cut.cut_ring(mesh, 0, two, 0, RingCut::no_forbidden(), false), 0);
  EXPECT_EQ(cut.cutnodes.I, 0);
  EXPECT_EQ(cut.quality, 1e300);

  std::vector<std::pair<double, double>> circle;
  for (int k = 0; k < 10; ++k)
    circle.push_back({std::cos(k * 0.6283185307179586), std::sin(k * 0.6283185307179586)});
  LVector ten = ring_of(circle);
  EXPECT_EQ(cut.cut_ring(mesh, 0, ten, 0, RingCut::no_forbidden(), false), 0);
  ten.pop();
  EXPECT_EQ(cut.cut_ring(mesh, 0, ten, 0, RingCut::no_forbidden(), false), 7);
}

// A convex ring: the shortest diagonals win, and the triangles tile it.
TEST_F(RingCutCut, ConvexRingTakesTheShortDiagonals) {
  // A hexagon stretched along x: the short diagonals run across it.
  LVector ring = ring_of({{0, 0}, {2, -1}, {4, -1}, {6, 0}, {4, 1}, {2, 1}});
  ASSERT_EQ(cut.cut_ring(mesh, 0, ring, 0, RingCut::no_forbidden(), false), 4);
  double total = 0;
  for (int r = 1; r <= 4; ++r) {
    EXPECT_GT(area(r), 0);
    total += area(r);
  }
  EXPECT_NEAR(total, 8.0, 1e-12);
  // Diagonals 2-6, 3-5 and 2-5 or 3-6: lengths 2, 2, sqrt(8).
  EXPECT_NEAR(cut.quality, std::sqrt((4 + 4 + 8) / 3.0), 1e-12);
  EXPECT_NEAR(cut.longest, std::sqrt(8.0), 1e-12);
}

// Near-equal diagonals (within 0.1 %) are decided by the more even areas;
// exact ties keep the earlier row.
TEST_F(RingCutCut, NearTiesGoToEvenAreas) {
  LVector square = ring_of({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  ASSERT_EQ(cut.cut_ring(mesh, 0, square, 0, RingCut::no_forbidden(), false), 2);
  EXPECT_EQ(cut.cutnodes(1, 1), square[4]);  // row 1: diagonal 4-2
  EXPECT_EQ(cut.cutnodes(1, 3), square[2]);
  mesh.pos[square[3]] = DPoint3{1.0004, 1.0004, 0};
  ASSERT_EQ(cut.cut_ring(mesh, 0, square, 0, RingCut::no_forbidden(), false), 2);
  EXPECT_EQ(cut.cutnodes(1, 1), square[1]);  // row 2: diagonal 1-3, areas even
  EXPECT_EQ(cut.cutnodes(1, 3), square[3]);
}

// A non-convex ring (X, O, Y, R with R reflex): the short diagonal X-Y
// would lay the triangle (Y, R, X) over (X, O, Y), turned against the
// ring. Signed areas refuse it in either ring direction; force skips the
// shape test.
TEST_F(RingCutCut, NonConvexRingIsNeverOverlapped) {
  LVector ring = ring_of({{-1, 0}, {0, -3}, {1, 0}, {0, -0.5}});
  for (int reversed = 0; reversed < 2; ++reversed) {
    ASSERT_EQ(cut.cut_ring(mesh, 0, ring, 0, RingCut::no_forbidden(), false), 2);
    const double s = reversed ? -1 : 1;
    EXPECT_NEAR(s * area(1), 1.25, 1e-12);
    EXPECT_NEAR(s * area(2), 1.25, 1e-12);
    EXPECT_NEAR(cut.quality, 2.5, 1e-12);  // the diagonal O-R
    for (int i = 1, j = ring.size(); i < j; ++i, --j) std::swap(ring[i], ring[j]);
  }
  ASSERT_EQ(cut.cut_ring(mesh, 0, ring, 0, RingCut::no_forbidden(), true), 2);
  EXPECT_NEAR(cut.quality, 2.0, 1e-12);
}

// 3-D: tetrahedra with the apex must have positive volume; a forbidden
// pair is never a diagonal, unless a leg already joins it.
TEST(RingCut, LinksAndForbiddenPairsIn3d) {
  TestMesh mesh;
  mesh.set_cell_type(3, 1, 1);
  LVector ring;
  ring.push(add_node(mesh, 0, 0, 0));
  ring.push(add_node(mesh, 1, 0, 0));
  ring.push(add_node(mesh, 1, 1, 0));
  ring.push(add_node(mesh, 0, 1, 0));
  const int32_t apex = add_node(mesh, 0.5, 0.5, -1);
  const int32_t top = add_node(mesh, 0.5, 0.5, 1);
  RingCut cut;
  cut.init();
  LVector forbidden;
  ASSERT_EQ(cut.cut_ring(mesh, apex, ring, 0, forbidden, false), 2);
  EXPECT_EQ(cut.cutnodes(1, 1), ring[4]);  // the earlier row: diagonal 4-2
  // The apex above the ring: every tetrahedron is inverted.
  EXPECT_EQ(cut.cut_ring(mesh, top, ring, 0, forbidden, false), 0);

  forbidden.push(4 * 256 + 2);
  ASSERT_EQ(cut.cut_ring(mesh, apex, ring, 0, forbidden, false), 2);
  EXPECT_EQ(cut.cutnodes(1, 1), ring[1]);  // diagonal 1-3
  EXPECT_EQ(cut.nlink1.size(), 0);

  // A cell joins ring nodes 2 and 4: the link overrides the forbidden pair.
  forbidden.push(3 * 256 + 1);
  mesh.make_tetrahedron(ring[2], ring[3], ring[4], top, 1);
  ASSERT_EQ(cut.cut_ring(mesh, apex, ring, 0, forbidden, false), 2);
  EXPECT_EQ(cut.cutnodes(1, 1), ring[4]);
  ASSERT_EQ(cut.nlink1.size(), 1);
  EXPECT_EQ(cut.nlink1[1], ring[2]);
  EXPECT_EQ(cut.nlink2[1], ring[4]);
  EXPECT_EQ(forbidden.size(), 1);
  EXPECT_EQ(forbidden[1], 3 * 256 + 1);
  cut.release();
}

// RingCut::least_quality against the table itself: for rings of 4 to 9
// nodes it is the least root-mean-square diagonal over every row (less
// its small margin), so never above the quality cut_ring reports; rings
// of other sizes give 0.
TEST(RingCut, LeastQualityBoundsEveryCut) {
  std::mt19937 random(63);
  std::uniform_real_distribution<double> shake(-0.3, 0.3);
  for (int n = 3; n <= 10; ++n)
    for (int trial = 0; trial < 4; ++trial) {
      TestMesh mesh;
      mesh.set_cell_type(3, 1, 1);
      LVector ring;
      for (int k = 0; k < n; ++k) {
        const double a = 6.283185307179586 * k / n;
        ring.push(add_node(mesh, (1 + shake(random)) * std::cos(a),
                           (1 + shake(random)) * std::sin(a), 0.5 * shake(random)));
      }
      const int32_t apex = add_node(mesh, 0, 0, -1);
      const double least = RingCut::least_quality(mesh, ring);
      if (n < 4 || n > 9) {
        EXPECT_EQ(least, 0) << n;
        continue;
      }
      double table = 1e300;
      for (int t = 1; t <= RingCut::triangulation_count(n); ++t) {
        double sum = 0;
        for (int k = 1; k < n - 2; ++k) {
          const Tri tr = decode(RingCut::triangle(n, t, k));
          const DPoint3 &p = mesh.pos[ring[tr.o]], &q = mesh.pos[ring[tr.t]];
          sum += (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) + (p.z - q.z) * (p.z - q.z);
        }
        table = std::min(table, std::sqrt(sum / (n - 3)));
      }
      EXPECT_LE(least, table) << n << " trial " << trial;
      EXPECT_NEAR(least, table, 1e-8 * table) << n << " trial " << trial;
      RingCut cut;
      cut.init();
      LVector forbidden;
      for (bool force : {false, true}) {
        if (cut.cut_ring(mesh, apex, ring, 3, forbidden, force) > 0) {
          EXPECT_LE(least, cut.quality) << n << " trial " << trial;
        }
      }
      cut.release();
    }
}

}  // namespace
