// Split images on periodic boundaries. A 2-D strip whose top edge is the
// image of its bottom edge, and tetrahedral cubes with periodic face pairs
// (one pair, or two pairs meeting at corner edges): after every split the
// mesh passes its checks and every periodic link holds both ways, between
// faces that are images of each other, with their sides paired. Also the
// split list record and its fixed size.
#include "geometry/domain.h"  // before the mesh: its node kinds hide the domain's classes

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "base/rt_exception.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/tests/comp_mesh_grid.h"
#include "mesh/model/tests/gridding_domains.h"
#include "mesh/model/tests/test_meshes.h"
#include "mesh/refinement/comp_refine.h"
#include "mesh/refinement/core_refine.h"
#include "mesh/refinement/refinement_parts.h"
#include "mesh/refinement/tests/mesh3d_checks.h"
#include "solvers/periodic.h"

namespace {

class SplitImages : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
    register_refinement_parts();
  }
};

// Every negative neighbour -e of a live cell: e is live and links back,
// the two faces' nodes are images under `shift` (one way or the other,
// the difference of the positions being +-shift component by component),
// and the two sides name each other in sideimage.
void expect_images_linked(CompMesh& m, const std::vector<DPoint3>& shifts, const char* label) {
  int links = 0;
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (!m.cell_live(c)) continue;
    for (int k = 1; k <= m.ndim + 1; ++k) {
      const int32_t v = m.nabor(c, k);
      if (v >= 0) continue;
      ++links;
      const int32_t e = -v;
      ASSERT_TRUE(e <= m.ncells && m.cell_live(e)) << label << " cell " << c;
      const int back = m.nabor_slot(e, -c);
      ASSERT_GT(back, 0) << label << " one-way link " << c << " -> " << e;
      LVector a, b;
      m.side_nodes(a, c, k);
      m.side_nodes(b, e, back);
      bool matched = false;
      for (const DPoint3& s : shifts)
        for (double sign : {1.0, -1.0}) {
          bool all = true;
          for (int32_t i = 1; i <= a.size() && all; ++i) {
            bool found = false;
            for (int32_t j = 1; j <= b.size() && !found; ++j) {
              const DPoint3 &p = m.pos[a[i]], &q = m.pos[b[j]];
              found = std::fabs(q.x - p.x - sign * s.x) < 1e-9 &&
                      std::fabs(q.y - p.y - sign * s.y) < 1e-9 &&
                      std::fabs(q.z - p.z - sign * s.z) < 1e-9;
            }
            all = found;
          }
          matched = matched || all;
        }
      EXPECT_TRUE(matched) << label << " cells " << c << " and " << e << " are not images";
      const int32_t sc = m.sidix(c, k), se = m.sidix(e, back);
      EXPECT_EQ(m.sideimage[sc], se) << label << " cell " << c;
      EXPECT_EQ(m.sideimage[se], sc) << label << " cell " << e;
    }
  }
  EXPECT_GT(links, 0) << label;
}

// ---- 2-D ----

// The unit strip with its bottom and top edges periodic (y + 1), n x n.
struct PeriodicStripMesh {
  PeriodicStrip sq;
  RecordingCompMesh m{1};
  Grid g;
  explicit PeriodicStripMesh(int n) {
    g.n = n;
    g.build(m);
    g.tag_boundary(m);
    m.domain = &sq.d;
    m.resolve_nabors2();
    m.build_side_lists(true);
    m.build_jnodelist();
    m.build_enodelist();
    m.map_2d_periodics();
    m.splithistory = 1;
  }
};

// CoreRefine::split_periodic2, CompMesh::fill_image_split2: the bottom
// side of a cell and its image on the top are bisected together; the two
// pairs of halves are linked across and their sides paired, the new nodes
// are images of each other.
TEST_F(SplitImages, PeriodicBisectionSplitsTheImage) {
  PeriodicStripMesh t(2);
  const int32_t a = t.m.common_cell(t.g.node(0, 0), t.g.node(1, 0));
  const int e = t.m.nabor_slot(a, t.m.nabor(a, 3)) ? 3 : 0;
  ASSERT_EQ(e, 3);
  ASSERT_LT(t.m.nabor(a, e), 0);
  const int32_t nodes = t.m.nnodes, cells = t.m.ncells;
  const int32_t P = CoreRefine::split_periodic2(t.m, a, e);
  ASSERT_GT(P, 0);
  EXPECT_EQ(t.m.nnodes, nodes + 2);
  EXPECT_EQ(t.m.ncells, cells + 2);
  const int32_t Q = node_at(t.m, DPoint3{t.m.pos[P].x, 1, 0});
  EXPECT_EQ(Q, nodes + 2) << "the image node on the top edge";
  EXPECT_EQ(t.m.nodekind[Q], Edge);
  EXPECT_EQ(t.m.check_mesh("periodic", 319), nullptr);
  EXPECT_EQ(t.m.check_periodics(), nullptr);
  expect_images_linked(t.m, {DPoint3{0, 1, 0}}, "periodic bisection");
}

// A flat image cell: its halves are badly shaped (circumradius over
// inradius above 5), so the worse one is bisected once more, across a side
// that is not periodic; the images stay linked.
TEST_F(SplitImages, BadlyShapedImageHalfIsBisectedAgain) {
  for (bool flat : {false, true}) {
    PeriodicStripMesh t(3);
    if (flat) t.m.pos[t.g.node(1, 2)].y = 0.98;  // the top cell over x in [1/3, 2/3] is flat
    const int32_t a = t.m.common_cell(t.g.node(1, 0), t.g.node(2, 0));
    ASSERT_LT(t.m.nabor(a, 3), 0);
    const int32_t cells = t.m.ncells;
    ASSERT_GT(CoreRefine::split_periodic2(t.m, a, 3), 0);
    if (flat)
      EXPECT_GT(t.m.ncells, cells + 2);
    else
      EXPECT_EQ(t.m.ncells, cells + 2);
    EXPECT_EQ(t.m.check_mesh("shape", 319), nullptr);
    EXPECT_EQ(t.m.check_periodics(), nullptr);
    expect_images_linked(t.m, {DPoint3{0, 1, 0}}, flat ? "flat" : "regular");
  }
}

// CoreRefine::refine_cell2 in random order on the strip: periodic sides
// are bisected with their images, and the images stay linked both ways.
TEST_F(SplitImages, RandomBisectionsKeepImagesLinked2d) {
  for (unsigned seed : {1u, 5u, 9u}) {
    PeriodicStripMesh t(3);
    std::mt19937 rng(seed);
    const int32_t bottom = static_cast<int32_t>(t.m.enodelist[1].size());
    int splits = 0;
    for (int step = 0; step < 60; ++step) {
      std::uniform_int_distribution<int32_t> pick(1, t.m.ncells);
      const int32_t c = pick(rng);
      if (!t.m.cell_live(c)) continue;
      splits += CoreRefine::refine_cell2(t.m, c, true) > 0;
      const std::string label = "seed " + std::to_string(seed) + " step " + std::to_string(step);
      ASSERT_EQ(t.m.check_mesh(label.c_str(), 319), nullptr) << label;
      ASSERT_EQ(t.m.check_periodics(), nullptr) << label;
      expect_images_linked(t.m, {DPoint3{0, 1, 0}}, label.c_str());
      ASSERT_EQ(t.m.splitnest, 0);
      if (HasFailure()) return;
    }
    EXPECT_GT(splits, 20);
    // Periodic sides were among them: the bottom edge has more nodes now.
    int32_t on_bottom = 0, on_top = 0;
    for (int32_t n = 1; n <= t.m.nnodes; ++n) {
      on_bottom += t.m.pos[n].y == 0;
      on_top += t.m.pos[n].y == 1;
    }
    EXPECT_GT(on_bottom, bottom) << "seed " << seed;
    EXPECT_EQ(on_top, on_bottom) << "seed " << seed;
  }
}

// ---- 3-D ----

// Tetrahedral cubes over [0, 2]^3 with the faces of the periodic axes
// paired (axis a: face 2a - 1 at 0 the master, face 2a at 2 its image
// under map a), every boundary side tagged with its face.
struct PeriodicCubes {
  Domain d{nullptr, nullptr};
  RecordingCompMesh m{1};
  std::vector<DPoint3> shifts;
  explicit PeriodicCubes(const std::vector<int>& axes) {
    d.dimension = 3;
    d.limits.fuzz = 1e-9;
    for (int f = 1; f <= 6; ++f) d.faces.add_face(face_named);
    build_cubes(m, 2);
    m.domain = &d;
    m.build_side_lists(false);
    m.build_leg_lists(true);
    m.splithistory = 1;
    auto coord = [](const DPoint3& p, int axis) { return axis == 1 ? p.x : axis == 2 ? p.y : p.z; };
    // Tag every outer face.
    for (int32_t c = 1; c <= m.ncells; ++c)
      for (int k = 1; k <= 4; ++k) {
        if (m.nabor(c, k) != 0) continue;
        for (int axis = 1; axis <= 3; ++axis)
          for (int end = 0; end <= 1; ++end) {
            bool all = true;
            for (int i = 0; i < 3; ++i)
              all = all && coord(m.pos[m.nodix(c, kTetFace[k][i])], axis) == 2.0 * end;
            if (!all) continue;
            const int32_t s = m.sidix(c, k);
            m.sidekind[s] = Face;
            m.sbdid[s] = 2 * axis - 1 + end;
          }
      }
    for (int axis : axes) {
      const int32_t map = d.periodics.one_more();
      // shift(-d) carries a point by +d.
      d.periodics[map]->forward.shift(axis == 1 ? -2 : 0, axis == 2 ? -2 : 0, axis == 3 ? -2 : 0);
      d.periodics[map]->tolerance = 1e-8;
      d.faces[2 * axis - 1]->pmaster = map;
      d.faces[2 * axis]->pimage = 2 * axis - 1;
      d.faces[2 * axis]->pimage_map = map;
      shifts.push_back(DPoint3{axis == 1 ? 2.0 : 0, axis == 2 ? 2.0 : 0, axis == 3 ? 2.0 : 0});
      for (int32_t A = 1; A <= m.nsides; ++A) {
        if (m.sbdid[A] != 2 * axis - 1) continue;
        bool linked = false;
        for (int32_t B = 1; B <= m.nsides && !linked; ++B)
          if (m.sbdid[B] == 2 * axis) linked = m.match_3d_images(A, B, map, true, nullptr);
        EXPECT_TRUE(linked) << "face side " << A;
      }
    }
  }
};

// CompRefine::find_image_nodes: across a periodic face the image of each
// face node is the node shifted by the map.
TEST_F(SplitImages, ImageNodesAcrossAPeriodicFace) {
  PeriodicCubes t({3});
  const int32_t a = node_at(t.m, {0, 0, 0}), b = node_at(t.m, {1, 0, 0});
  const int32_t c = t.m.common_cell(a, b);
  int f = 0;
  for (int k = 1; k <= 4; ++k)
    if (t.m.nabor(c, k) < 0) f = k;
  // A cell at the bottom holding the leg on its periodic face.
  LVector cells;
  t.m.common_cells(cells, a, b);
  int32_t cell = 0;
  for (int32_t i = 1; i <= cells.size() && cell == 0; ++i)
    for (int k = 1; k <= 4; ++k)
      if (t.m.nabor(cells[i], k) < 0 && t.m.node_slot(cells[i], a) != k &&
          t.m.node_slot(cells[i], b) != k) {
        cell = cells[i];
        f = k;
      }
  ASSERT_GT(cell, 0);
  int32_t ap = 0, bp = 0, map = 0;
  int direction = 0;
  EXPECT_EQ(CompRefine::find_image_nodes(t.m, a, b, ap, bp, cell, f, map, direction), 1);
  EXPECT_EQ(ap, node_at(t.m, {0, 0, 2}));
  EXPECT_EQ(bp, node_at(t.m, {1, 0, 2}));
  EXPECT_EQ(map, 1);
  EXPECT_NE(direction, 0);
  // An interior face is no periodic face.
  int inner = 0;
  for (int k = 1; k <= 4; ++k)
    if (t.m.nabor(cell, k) > 0) inner = k;
  EXPECT_EQ(CompRefine::find_image_nodes(t.m, a, b, ap, bp, cell, inner, map, direction), 0);
}

// CoreRefine::subdivide3 with images on one periodic pair and on two pairs
// (corner edges with four images each): every split keeps the mesh
// consistent and the images linked both ways; a leg on a periodic face
// is split on both faces.
TEST_F(SplitImages, RandomSubdivisionsKeepImagesLinked3d) {
  const std::vector<std::vector<int>> pairs = {{3}, {1, 2}};
  for (const auto& axes : pairs)
    for (unsigned seed : {2u, 4u}) {
      PeriodicCubes t(axes);
      std::mt19937 rng(seed);
      const double volume = total_volume(t.m);
      for (int step = 0; step < 25; ++step) {
        std::uniform_int_distribution<int32_t> pick(1, t.m.ncells);
        int32_t c = pick(rng);
        while (!t.m.cell_live(c)) c = pick(rng);
        ASSERT_GT(CoreRefine::subdivide3(t.m, c, true), 0);
        const std::string label = "axes " + std::to_string(axes.size()) + " seed " +
                                  std::to_string(seed) + " step " + std::to_string(step);
        expect_consistent_3d(t.m, 2, label.c_str());
        EXPECT_EQ(t.m.check_periodics(), nullptr) << label;
        expect_images_linked(t.m, t.shifts, label.c_str());
        ASSERT_NEAR(total_volume(t.m), volume, 1e-10) << label;
        ASSERT_EQ(t.m.imagenest, 0);
        if (HasFailure()) return;
      }
    }
}

// A leg on the corner edge of two periodic pairs has four images: all four
// corner legs are split and linked around the corner.
TEST_F(SplitImages, CornerLegSplitsItsFourImages) {
  PeriodicCubes t({1, 2});
  const int32_t nodes = t.m.nnodes;
  const int32_t a = node_at(t.m, {0, 0, 0}), b = node_at(t.m, {0, 0, 1});
  SplitNestScope nest(t.m, 0);
  t.m.splitimages.reset(0, 5);
  ASSERT_GT(CoreRefine::split_leg3(t.m, a, b, nest.env), 0);
  t.m.subdivide_image3(nest.env);
  EXPECT_EQ(t.m.nnodes, nodes + 4);
  for (const DPoint3& p :
       {DPoint3{0, 0, 0.5}, DPoint3{2, 0, 0.5}, DPoint3{0, 2, 0.5}, DPoint3{2, 2, 0.5}})
    EXPECT_GT(node_at(t.m, p), 0) << p.x << "," << p.y;
  expect_consistent_3d(t.m, 2, "corner");
  EXPECT_EQ(t.m.check_periodics(), nullptr);
  expect_images_linked(t.m, t.shifts, "corner");
}

// BoundarySplitList: insert_first, drop_first and the two-pair record; a
// third pair is "BoundarySplit Overflow" and leaves the record as it was.
TEST_F(SplitImages, SplitListRecords) {
  BoundarySplitList list;
  list.init();
  EXPECT_EQ(list.Nimage, 1);
  for (int k = 1; k <= 4; ++k) {
    if (k > 1) list.insert_first(5);
    list.image[1].add_side(10 * k, 1, 10 * k + 1, 4);
  }
  EXPECT_EQ(list.Nimage, 4);
  EXPECT_EQ(list.image[1].cellA[1], 40);
  EXPECT_EQ(list.image[4].cellA[1], 10);
  list.drop_first();
  EXPECT_EQ(list.Nimage, 4);
  EXPECT_EQ(list.image[1].cellA[1], 10);  // the fourth image first
  EXPECT_EQ(list.image[2].cellA[1], 40);
  EXPECT_EQ(list.image[4].cellA[1], 20);
  BoundarySplit& r = list.image[2];
  EXPECT_EQ(r.add_side(5, 2, 6, 3), 2);
  try {
    r.add_side(7, 1, 8, 1);
    ADD_FAILURE() << "a third pair was taken";
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), RTException::stop_exec);
    EXPECT_NE(std::string(e.message()).find("BoundarySplit Overflow"), std::string::npos);
  }
  EXPECT_EQ(r.count, 2);
  EXPECT_EQ(r.cellA[2], 5);
}

}  // namespace
