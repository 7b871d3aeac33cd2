// 3-D merging and leg removal on tetrahedral meshes built through the mesh
// model, and periodic merging in 2-D: splits undone restore the cells and
// links with the measures summed; periodic images stay linked both ways
// after every operation and are merged all together or not at all;
// CoreRefine::remove_leg re-triangulates rings of 3 to 9 cells and refuses
// rings of 10 or more.
#include "geometry/domain_spec.h"  // before the mesh: its node kinds hide the domain's classes
#include "geometry/domain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "mesh/model/cell_environment.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/tests/comp_mesh_fixtures.h"
#include "mesh/model/tests/test_meshes.h"
#include "mesh/refinement/comp_refine.h"
#include "mesh/refinement/core_refine.h"
#include "mesh/refinement/refinement_parts.h"
#include "mesh/refinement/tests/refine_test_support.h"

namespace {

class CompRefineMerge3 : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
  }
};

void cube_mesh(CompMesh& m, int n) {
  build_cubes(m, n);
  m.build_side_lists(true);
  m.build_leg_lists(true);
  m.splithistory = 1;
}

void clear_marks(CompMesh& m) {
  for (int32_t c = 1; c <= m.ncells; ++c)
    if (m.cell_live(c)) m.cellflags[c] &= static_cast<uint16_t>(~(CELL_SPLITTED | CELL_MERGED));
}

// Every periodic link -x of a live cell is answered by x with -cell, and
// every side image is paired both ways.
void expect_images_linked(const CompMesh& m) {
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (!m.cell_live(c)) continue;
    for (int k = 1; k <= m.nvert; ++k) {
      const int32_t n = m.nabor(c, k);
      if (n >= 0) continue;
      ASSERT_TRUE(m.cell_live(-n)) << "cell " << c << " links dead " << -n;
      EXPECT_GT(m.nabor_slot(-n, -c), 0)
          << "cell " << cell_key(m, c) << " image " << cell_key(m, -n);
    }
  }
  if (!m.validsides || m.sideimage.size() < m.nsides) return;
  for (int32_t s = 1; s <= m.nsides; ++s) {
    if (!m.side_live(s) || m.sideimage[s] == 0) continue;
    EXPECT_EQ(m.sideimage[m.sideimage[s]], s) << "side " << s;
  }
}

// One interior leg split and merged back, then random splits of a cube
// block all merged back.
TEST_F(CompRefineMerge3, SplitsUndoneRestoreTheMesh) {
  for (unsigned seed : {5u, 13u}) {
    CompMesh m(nullptr, 1, 1);
    cube_mesh(m, 2);
    const auto before = topology(m);
    const int32_t nodes = m.nnodes, sides = m.nsides, legs = m.nlegs;
    std::mt19937 random(seed);
    int made = 0;
    for (int step = 0; step < 12; ++step) {
      const int32_t c = 1 + static_cast<int32_t>(random() % static_cast<unsigned>(m.ncells));
      if (CoreRefine::subdivide3(m, c, false) > 0) ++made;
      ASSERT_EQ(m.check_mesh("split", 319), nullptr) << step;
    }
    ASSERT_GT(made, 5);
    for (int32_t c = 1; c <= m.ncells; ++c) m.measure[c] = 0.01;
    const double total = live_measure(m);
    // A cell above the level blocks the merge of its half-leg.
    clear_marks(m);
    const int32_t last = m.ncells;
    m.measure[last] = 5;
    EXPECT_EQ(CompRefine::merge_cell3(m, last, 1), 0);
    m.measure[last] = 0.01;
    merge_all(m, 1, CompRefine::merge_cell3, seed == 13u);
    EXPECT_NEAR(live_measure(m), total, 1e-12);
    ASSERT_EQ(m.check_mesh("merged", 319), nullptr) << seed;
    m.mesh_compress(319, 0);
    ASSERT_EQ(m.check_mesh("compressed", 319), nullptr) << seed;
    EXPECT_EQ(m.ncells, 48);
    EXPECT_EQ(m.nnodes, nodes);
    EXPECT_EQ(m.nsides, sides);
    EXPECT_EQ(m.nlegs, legs);
    EXPECT_EQ(topology(m), before) << seed;
  }
}

// A merge made in the same call as the split never happens; the split
// history is a stack, undone most recent first.
TEST_F(CompRefineMerge3, MostRecentSplitFirst) {
  CompMesh m(nullptr, 1, 1);
  cube_mesh(m, 1);
  const int32_t P = CoreRefine::subdivide3(m, 1, false);
  ASSERT_GT(P, 0);
  for (int32_t c = 1; c <= m.ncells; ++c) m.measure[c] = 0.01;
  EXPECT_EQ(CompRefine::merge_cell3(m, 1, 1), 0);  // SPLITTED in this call
  clear_marks(m);
  const int32_t cells = live_cells(m);
  const int32_t Q = CoreRefine::subdivide3(m, m.ncells, false);
  ASSERT_GT(Q, 0);
  clear_marks(m);
  // A cell of the first split that the second did not touch cannot merge
  // while a cell of its half-leg carries the later split.
  EXPECT_GT(merge_all(m, 1, CompRefine::merge_cell3), 0);
  m.mesh_compress(319, 0);
  EXPECT_EQ(m.check_mesh("merged", 319), nullptr);
  EXPECT_LT(live_cells(m), cells);
}

// A ring of k tetrahedra around the leg from (0,0,-1) to (0,0,1), its ring
// nodes on the unit circle.
void ring_mesh(CompMesh& m, int k) {
  m.set_cell_type(3, 1, 1);
  const int32_t a = add_node(m, 0, 0, -1), b = add_node(m, 0, 0, 1);
  for (int i = 0; i < k; ++i) {
    const double t = 2 * 3.14159265358979323846 * i / k;
    add_node(m, std::cos(t), std::sin(t), 0);
  }
  for (int i = 0; i < k; ++i) {
    const int32_t p = 3 + i, q = 3 + (i + 1) % k;
    m.make_tetrahedron(a, p, q, b, 1);
    if (m.cell_volume3(m.ncells) < 0) {
      m.nodix(m.ncells, 2) = q;
      m.nodix(m.ncells, 3) = p;
    }
  }
  m.resolve_nabors3(0);
  m.nodescale.resize(m.nnodes, m.nnodes);
  for (int32_t i = 1; i <= m.nnodes; ++i) m.nodescale[i] = 1;
}

TEST_F(CompRefineMerge3, RemoveLegRingSizes) {
  for (int k : {3, 4, 6, 9, 10, 12}) {
    CompMesh m(nullptr, 1, 1);
    ring_mesh(m, k);
    const auto before = topology(m);
    double volume = 0;
    for (int32_t c = 1; c <= m.ncells; ++c) volume += m.cell_volume3(c);
    const bool removed = CoreRefine::remove_leg(m, 1, 2, 10.0, 0.2);
    if (k >= 10) {
      EXPECT_FALSE(removed) << k;
      EXPECT_EQ(topology(m), before) << k;
      continue;
    }
    ASSERT_TRUE(removed) << k;
    EXPECT_EQ(live_cells(m), 2 * (k - 2)) << k;
    LVector shared;
    EXPECT_EQ(m.common_cells(shared, 1, 2), 0) << k;
    double after = 0;
    for (int32_t c = 1; c <= m.ncells; ++c) {
      if (!m.cell_live(c)) continue;
      EXPECT_GT(m.cell_volume3(c), 0) << k << " cell " << c;
      after += m.cell_volume3(c);
    }
    EXPECT_NEAR(after, volume, 1e-12) << k;
    EXPECT_EQ(m.check_mesh("removed", 23), nullptr) << k;
    ASSERT_EQ(m.removedlegs1.size(), 1);
    // The leg is gone: removing it again is refused.
    EXPECT_FALSE(CoreRefine::remove_leg(m, 1, 2, 10.0, 0.2));
  }
}

// Refusals: a boundary leg (open ring), two regions, a cut longer than
// the node scales allow, a mesh that keeps its face tables.
TEST_F(CompRefineMerge3, RemoveLegRefusals) {
  {
    CompMesh m(nullptr, 1, 1);
    ring_mesh(m, 5);
    EXPECT_FALSE(CoreRefine::remove_leg(m, 1, 3, 10.0, 0.2));  // a boundary leg
    m.cellreg[2] = 2;
    EXPECT_FALSE(CoreRefine::remove_leg(m, 1, 2, 10.0, 0.2));
    m.cellreg[2] = 1;
    EXPECT_FALSE(CoreRefine::remove_leg(m, 1, 2, 0.1, 0.2));
    EXPECT_EQ(live_cells(m), 5);
  }
  {
    CompMesh m(nullptr, 1, 1);
    ring_mesh(m, 5);
    m.build_side_lists(true);
    EXPECT_FALSE(CoreRefine::remove_leg(m, 1, 2, 10.0, 0.2));
  }
  // Through the 3-D leg scan: the axis (length 2, scales 1) is longer
  // than 1.95 scales, and the pentagon's diagonals (1.90) are short enough.
  register_refinement_parts();
  ASSERT_NE(CompMesh::remove_leg_hook, nullptr);
  CompMesh m(nullptr, 1, 1);
  ring_mesh(m, 5);
  EXPECT_EQ(m.scan_legs_3d(0, 1.95), 1);
  EXPECT_EQ(live_cells(m), 6);
  LVector shared;
  EXPECT_EQ(m.common_cells(shared, 1, 2), 0);
}

// The saved face table: rotations of a face are found, its mirror is not;
// a face saved twice is one row; a full table doubles.
TEST_F(CompRefineMerge3, SavedFaceAndLegTables) {
  CompMesh m(nullptr, 1, 1);
  m.set_cell_type(3, 1, 1);
  const int32_t r = m.save_face3(1, 2, 3, 7, 4, 0);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(m.find_saved_face(2, 3, 1), 1);
  EXPECT_EQ(m.find_saved_face(3, 1, 2), 1);
  EXPECT_EQ(m.find_saved_face(1, 3, 2), 0);
  EXPECT_EQ(m.save_face3(3, 1, 2, 9, 9, 0), 0);
  for (int i = 0; i < 40; ++i) m.save_face3(10 + i, 11 + i, 12 + i, i, 0, 0);
  EXPECT_EQ(m.sbdidsave.I, 41);
  EXPECT_EQ(m.sbdidsave(1, 4), 7);
  EXPECT_EQ(m.find_saved_face(49, 50, 51), 41);
  EXPECT_EQ(m.save_lbdid(4, 5, 17, 0), 1);
  EXPECT_EQ(m.save_lbdid(5, 4, 18, 0), 0);
  EXPECT_EQ(m.find_saved_leg(5, 4), 1);
  EXPECT_EQ(m.find_saved_leg(5, 6), 0);
}

// The node ring of a leg: k + 1 nodes of a closed ring, the first
// repeated, consecutive ones sharing a cell with the leg.
TEST_F(CompRefineMerge3, OrientNodeRing) {
  CompMesh m(nullptr, 1, 1);
  ring_mesh(m, 6);
  SplitNestScope scope(m, 0);
  ASSERT_EQ(CoreRefine::gather_environment(m, 1, 2, scope.env), 1);
  LVector ring;
  CoreRefine::orient_node_ring(ring, m, 1, 2, scope.env.kcells, scope.env.llegs);
  ASSERT_EQ(ring.size(), 7);
  EXPECT_EQ(ring[1], ring[7]);
  for (int32_t i = 1; i <= 6; ++i) {
    const int32_t c = scope.env.kcells[i];
    EXPECT_GT(m.node_slot(c, ring[i]), 0);
    EXPECT_GT(m.node_slot(c, ring[i + 1]), 0);
  }
}

// A strip periodic in x: the long left side of cell 1 is the image of the
// long right side of cell 2. Bisecting cell 1 bisects its image; merging
// either half merges both, and the links are paired both ways after each
// step; an image half above the level blocks both.
TEST_F(CompRefineMerge3, PeriodicSplitMergedWithItsImage) {
  CompMesh m(nullptr, 1, 1);
  m.set_cell_type(2, 1, 1);
  add_node(m, 0, 0);                                  // 1 A
  add_node(m, 0, 3);                                  // 2 B
  add_node(m, 1, 0);                                  // 3 C
  add_node(m, 1, 3);                                  // 4 D
  add_node(m, 0.5, 1.5);                              // 5 M
  const int32_t left = m.make_triangle(1, 5, 2, 1);   // side 2: B-A
  const int32_t right = m.make_triangle(3, 4, 5, 1);  // side 3: C-D
  m.make_triangle(1, 3, 5, 1);
  m.make_triangle(2, 5, 4, 1);
  m.resolve_nabors2();
  m.build_side_lists(true);
  m.sideimage.resize(m.nsides, m.nsides);
  m.splithistory = 1;
  const int sl = m.side_slot2(left, 2, 1) ? m.side_slot2(left, 2, 1) : m.side_slot2(left, 1, 2);
  const int sr = m.side_slot2(right, 3, 4) ? m.side_slot2(right, 3, 4) : m.side_slot2(right, 4, 3);
  ASSERT_GT(sl, 0);
  ASSERT_GT(sr, 0);
  m.nabor(left, sl) = -right;
  m.nabor(right, sr) = -left;
  m.set_cell_side_bdid(left, sl, 1);
  m.set_cell_side_bdid(right, sr, 2);
  m.sideimage[m.sidix(left, sl)] = m.sidix(right, sr);
  m.sideimage[m.sidix(right, sr)] = m.sidix(left, sl);
  const auto before = topology(m);
  expect_images_linked(m);

  ASSERT_GT(CoreRefine::refine_cell2(m, left, true), 0);
  ASSERT_EQ(m.check_mesh("split", 319), nullptr);
  expect_images_linked(m);
  ASSERT_EQ(live_cells(m), 6);
  for (int32_t c = 1; c <= m.ncells; ++c) m.measure[c] = 0.01;
  clear_marks(m);
  // An image half above the level: nothing merges on either side.
  const int32_t image_half = m.ncells;
  m.measure[image_half] = 5;
  for (int32_t c = 1; c <= m.ncells; ++c) EXPECT_EQ(CompRefine::merge_cell2(m, c, 1), 0) << c;
  EXPECT_EQ(live_cells(m), 6);
  m.measure[image_half] = 0.01;
  EXPECT_EQ(merge_all(m, 1, CompRefine::merge_cell2), 2);
  EXPECT_EQ(live_cells(m), 4);
  ASSERT_EQ(m.check_mesh("merged", 319), nullptr);
  expect_images_linked(m);
  m.mesh_compress(319, 0);
  expect_images_linked(m);
  EXPECT_EQ(topology(m), before);
}

// The cube block [0,2]^3 periodic in x: the boundary faces at x = 0 are
// linked to their translates at x = 2 (domain faces 1 and 2 under one
// periodic map). Splits next to x = 0 are repeated on the image; after
// every split and merge the images are linked both ways; an image cell
// above the level blocks the merge on both sides; merged back, the block
// is what it was.
struct PeriodicCubes {
  Domain d{nullptr, nullptr};
  CompMesh m{nullptr, 1, 1};
  PeriodicCubes() {
    register_refinement_parts();  // the 3-D image split is the mesh's hook
    d.dimension = 3;
    d.limits.fuzz = 1e-9;
    const int32_t map = d.periodics.one_more();
    d.periodics[map]->forward.shift(2, 0, 0);
    d.periodics[map]->tolerance = 1e-8;
    d.faces.add_face(face_named);
    d.faces.add_face(face_named);
    d.faces[1]->pmaster = map;
    d.faces[2]->pimage = 1;
    d.faces[2]->pimage_map = map;
    m.domain = &d;
    cube_mesh(m, 2);
    m.sideimage.resize(m.nsides, m.nsides);
    for (int32_t c = 1; c <= m.ncells; ++c)
      for (int k = 1; k <= 4; ++k) {
        int32_t p, q, r;
        m.face_nodes3(p, q, r, c, k);
        const int32_t side = m.sidix(c, k);
        if (on_plane(p, q, r, 2)) {
          m.sidekind[side] = Face;
          m.sbdid[side] = 2;
        }
        if (m.nabor(c, k) != 0 || !on_plane(p, q, r, 0)) continue;
        m.sidekind[side] = Face;
        m.sbdid[side] = 1;
        const int32_t P = image_of(p), Q = image_of(q), R = image_of(r);
        for (int32_t e = 1; e <= m.ncells; ++e) {
          const int j = m.find_face_slot3(e, P, Q, R) ? m.find_face_slot3(e, P, Q, R)
                                                      : m.find_face_slot3(e, P, R, Q);
          if (j == 0) continue;
          m.nabor(c, k) = -e;
          m.nabor(e, j) = -c;
          m.sideimage[side] = m.sidix(e, j);
          m.sideimage[m.sidix(e, j)] = side;
        }
      }
  }
  bool on_plane(int32_t p, int32_t q, int32_t r, double x) const {
    return m.pos[p].x == x && m.pos[q].x == x && m.pos[r].x == x;
  }
  int32_t image_of(int32_t n) const {
    for (int32_t i = 1; i <= m.nnodes; ++i)
      if (m.pos[i].x == m.pos[n].x + 2 && m.pos[i].y == m.pos[n].y && m.pos[i].z == m.pos[n].z)
        return i;
    return 0;
  }
  int32_t node_at(const DPoint3& p) const {
    for (int32_t i = 1; i <= m.nnodes; ++i)
      if (m.pos[i].x == p.x && m.pos[i].y == p.y && m.pos[i].z == p.z) return i;
    return 0;
  }
  // Live cells by the side of x = 1 their centroid lies on: the block is
  // symmetric, and so are its splits with their images.
  int32_t cells_left() const { return cells_where(true); }
  int32_t cells_right() const { return cells_where(false); }
  int32_t cells_where(bool left) const {
    int32_t n = 0;
    for (int32_t c = 1; c <= m.ncells; ++c) {
      if (!m.cell_live(c)) continue;
      double x = 0;
      for (int k = 1; k <= 4; ++k) x += 0.25 * m.pos[m.nodix(c, k)].x;
      if ((x < 1) == left) ++n;
    }
    return n;
  }
  int32_t periodic_links() const {
    int32_t n = 0;
    for (int32_t c = 1; c <= m.ncells; ++c)
      for (int k = 1; k <= 4; ++k)
        if (m.cell_live(c) && m.nabor(c, k) < 0) ++n;
    return n;
  }
};

TEST_F(CompRefineMerge3, PeriodicImagesMergedAllOrNone) {
  PeriodicCubes t;
  CompMesh& m = t.m;
  const auto before = topology(m);
  const int32_t links = t.periodic_links();
  ASSERT_EQ(links, 16);
  expect_images_linked(m);
  // Legs in the x = 0 face split with their images.
  register_refinement_parts();
  const DPoint3 legs[3][2] = {
      {{0, 0, 0}, {0, 1, 1}}, {{0, 1, 1}, {0, 2, 2}}, {{0, 0, 1}, {0, 1, 2}}};
  for (const auto& leg : legs) {
    const int32_t a = t.node_at(leg[0]), b = t.node_at(leg[1]);
    ASSERT_TRUE(a > 0 && b > 0);
    ASSERT_TRUE(CompMesh::split_around_leg(m, a, b));
    ASSERT_EQ(m.check_mesh("periodic split", 319), nullptr);
    ASSERT_EQ(t.cells_left(), t.cells_right());
    SCOPED_TRACE("split of a leg");
    expect_images_linked(m);
  }
  ASSERT_GT(t.periodic_links(), links);
  for (int32_t c = 1; c <= m.ncells; ++c) m.measure[c] = 0.01;
  clear_marks(m);
  // One image cell above the level: no merge changes a periodic link.
  int32_t image_cell = 0;
  for (int32_t c = m.ncells; c >= 1 && image_cell == 0; --c)
    for (int k = 1; k <= 4; ++k)
      if (m.nabor(c, k) < 0 && m.pos[m.nodix(c, 1)].x >= 1) image_cell = c;
  ASSERT_GT(image_cell, 0);
  m.measure[image_cell] = 5;
  const int32_t split_links = t.periodic_links();
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (!m.cell_live(c) || c == image_cell) continue;
    bool periodic = false;
    for (int k = 1; k <= 4; ++k) periodic |= m.nabor(c, k) < 0;
    if (periodic && m.pos[m.nodix(c, 1)].x < 1) CompRefine::merge_cell3(m, c, 1);
    EXPECT_EQ(t.cells_left(), t.cells_right()) << "merge at cell " << c;
    SCOPED_TRACE("merge at cell " + std::to_string(c));
    expect_images_linked(m);
  }
  EXPECT_EQ(m.check_mesh("blocked", 319), nullptr);
  m.measure[image_cell] = 0.01;
  for (int32_t c = 1; c <= m.ncells; ++c)
    if (m.cell_live(c)) m.measure[c] = 0.01;
  merge_all(m, 1, [&](CompMesh& mesh, int32_t c, double level) {
    const int n = CompRefine::merge_cell3(mesh, c, level);
    EXPECT_EQ(t.cells_left(), t.cells_right()) << "merge at cell " << c;
    SCOPED_TRACE("merge at cell " + std::to_string(c));
    expect_images_linked(m);
    return n;
  });
  EXPECT_LT(t.periodic_links(), split_links);
  ASSERT_EQ(m.check_mesh("merged", 319), nullptr);
  m.mesh_compress(319, 0);
  expect_images_linked(m);
  EXPECT_EQ(t.periodic_links(), links);
  EXPECT_EQ(topology(m), before);
}

// Random subdivisions next to the periodic faces, then everything merged
// back: the images are linked both ways after every operation.
TEST_F(CompRefineMerge3, PeriodicRandomRefineThenMerge) {
  PeriodicCubes t;
  CompMesh& m = t.m;
  const auto before = topology(m);
  std::mt19937 random(7);
  for (int step = 0; step < 40; ++step) {
    const int32_t c = 1 + static_cast<int32_t>(random() % static_cast<unsigned>(m.ncells));
    bool touches = false;
    for (int k = 1; k <= 4; ++k) touches |= m.nabor(c, k) < 0;
    if (!touches || !m.cell_live(c)) continue;
    CoreRefine::subdivide3(m, c, true);
    ASSERT_EQ(m.check_mesh("periodic split", 319), nullptr) << step;
    SCOPED_TRACE("subdivision of cell " + std::to_string(c));
    expect_images_linked(m);
  }
  ASSERT_GT(m.ncells, 80);
  for (int32_t c = 1; c <= m.ncells; ++c) m.measure[c] = 0.01;
  merge_all(m, 1, [&](CompMesh& mesh, int32_t c, double level) {
    const int n = CompRefine::merge_cell3(mesh, c, level);
    SCOPED_TRACE("merge at cell " + std::to_string(c));
    expect_images_linked(mesh);
    return n;
  });
  ASSERT_EQ(m.check_mesh("merged", 319), nullptr);
  m.mesh_compress(319, 0);
  expect_images_linked(m);
  EXPECT_EQ(topology(m), before);
}

// The field rides through splits and merges: a quadratic field on
// quadratic tetrahedra, or a cubic one on cubic tetrahedra, is the same
// polynomial afterwards.
TEST_F(CompRefineMerge3, FieldCarriedThroughSplitAndMerge) {
  for (int order : {2, 3}) {
    SCOPED_TRACE(order);
    auto f = [order](const DPoint3& p) {
      return order == 2 ? 1 + p.x * p.x - 2 * p.y * p.z + 0.5 * p.z
                        : p.x * p.x * p.x + p.x * p.y * p.y + p.y * p.y * p.y - 2 * p.y * p.z * p.z;
    };
    CompMesh m(nullptr, 1, 1);
    cube_mesh(m, 1);
    m.set_basis(3, order, 1);
    Unknowns u;
    u.bind(m, 1);
    m.build_coefficients(3);
    fill_field(m, u, f);
    std::mt19937 random(3);
    for (int step = 0; step < 10; ++step)
      CoreRefine::subdivide3(
          m, 1 + static_cast<int32_t>(random() % static_cast<unsigned>(m.ncells)), false);
    ASSERT_GT(m.ncells, 12);
    expect_field(m, f, 1e-10);
    for (int32_t c = 1; c <= m.ncells; ++c) m.measure[c] = 0.01;
    merge_all(m, 1, CompRefine::merge_cell3);
    m.mesh_compress(319, 0);
    ASSERT_EQ(m.check_mesh("merged", 319), nullptr);
    EXPECT_EQ(m.ncells, 6);
    expect_field(m, f, 1e-10);
  }
}

// A split history that does not match the cells is an internal error.
TEST_F(CompRefineMerge3, GarbledSplitCodesStop) {
  CompMesh m(nullptr, 1, 1);
  cube_mesh(m, 1);
  ASSERT_GT(CoreRefine::subdivide3(m, 1, false), 0);
  clear_marks(m);
  for (int32_t c = 1; c <= m.ncells; ++c) {
    m.measure[c] = 0.01;
    NVector& codes = m.splitnode[c];
    // The new cells' code names the split node as their kept end too.
    if (codes.size() > 0 && codes[codes.size()] == 18) codes[codes.size()] = 34;
  }
  expect_internal_error([&] { CompRefine::merge_cell3(m, 1, 1); }, "Bad Cell Pair");
}

// Inside a block of cubes the new cells are linked to the cells around the
// ring: the mesh passes the check, the volume is kept.
TEST_F(CompRefineMerge3, RemoveLegRelinksTheNeighbours) {
  int removed = 0;
  for (const DPoint3& far :
       {DPoint3{1, 1, 0}, DPoint3{0, 0, 0}, DPoint3{2, 1, 1}, DPoint3{1, 2, 2}}) {
    CompMesh m(nullptr, 1, 1);
    build_cubes(m, 2);
    m.nodescale.resize(m.nnodes, m.nnodes);
    for (int32_t i = 1; i <= m.nnodes; ++i) m.nodescale[i] = 1;
    int32_t centre = 0, other = 0;
    for (int32_t i = 1; i <= m.nnodes; ++i) {
      if (m.pos[i].x == 1 && m.pos[i].y == 1 && m.pos[i].z == 1) centre = i;
      if (m.pos[i].x == far.x && m.pos[i].y == far.y && m.pos[i].z == far.z) other = i;
    }
    LVector shared;
    if (m.common_cells(shared, centre, other) == 0) continue;
    if (!CoreRefine::remove_leg(m, centre, other, 10.0, 0.2)) continue;
    ++removed;
    EXPECT_EQ(m.check_mesh("removed", 23), nullptr);
    double volume = 0;
    for (int32_t c = 1; c <= m.ncells; ++c) {
      if (!m.cell_live(c)) continue;
      EXPECT_GT(m.cell_volume3(c), 0);
      volume += m.cell_volume3(c);
      for (int k = 1; k <= 4; ++k) {
        const int32_t n = m.nabor(c, k);
        if (n <= 0) continue;
        EXPECT_TRUE(m.nabor_slot(n, c) > 0 && m.cell_live(n)) << c;
      }
    }
    EXPECT_NEAR(volume, 8, 1e-12);
  }
  EXPECT_GT(removed, 0);
}

// ---- the clean-up of badly shaped cells ----

double least_live_shape(const CompMesh& m) {
  double least = 1;
  for (int32_t c = 1; c <= m.ncells; ++c)
    if (m.cell_live(c)) least = std::min(least, CoreRefine::cell_shape3(m, c));
  return least;
}

// Rings of k cells around an axis from -h to h: a long axis makes needles
// that the removal of the axis mends (above 0.3 up to six cells; seven are
// raised, not to 0.3), a short one wedges that every cut would make
// worse, so they stay. Only the axis is interior: the volume is kept and
// the refill is linked as a mesh.
TEST_F(CompRefineMerge3, BadlyShapedCellsLoseALeg) {
  const struct {
    int k;
    double h;
    bool removed;
    double least_after;
  } cases[] = {
      {3, 3, true, 0.3},  {4, 3, true, 0.3},   {5, 3, true, 0.3}, {6, 3, true, 0.3},
      {7, 3, true, 0.29}, {4, 0.05, false, 0}, {4, 1, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.k << " cells, h " << c.h);
    CompMesh m(nullptr, 1, 1);
    ring_mesh(m, c.k);
    m.pos[1].z = -c.h;
    m.pos[2].z = c.h;
    const double before = least_live_shape(m);
    const auto cells = topology(m);
    double volume = 0;
    for (int32_t i = 1; i <= m.ncells; ++i) volume += m.cell_volume3(i);
    const int32_t changes = CoreRefine::improve_cells3(m, 1, 0.3);
    if (!c.removed) {
      EXPECT_EQ(changes, 0);
      EXPECT_EQ(topology(m), cells);
      continue;
    }
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(live_cells(m), 2 * (c.k - 2));
    LVector shared;
    EXPECT_EQ(m.common_cells(shared, 1, 2), 0);
    EXPECT_GT(least_live_shape(m), std::max(before, c.least_after));
    double after = 0;
    for (int32_t i = 1; i <= m.ncells; ++i)
      if (m.cell_live(i)) after += m.cell_volume3(i);
    EXPECT_NEAR(after, volume, 1e-12);
    EXPECT_EQ(m.check_mesh("cleaned", 23), nullptr);
  }
}

// Left alone: a ring over two regions, the other region's cells, a mesh
// that keeps its face tables, an axis ending on the boundary and a ring
// node on it.
TEST_F(CompRefineMerge3, BadlyShapedCellsKeptWhereTheRingMayNotChange) {
  for (int variant = 0; variant < 5; ++variant) {
    SCOPED_TRACE(variant);
    CompMesh m(nullptr, 1, 1);
    ring_mesh(m, 4);
    m.pos[1].z = -3;
    m.pos[2].z = 3;
    int32_t region = 1;
    if (variant == 0) m.cellreg[2] = 2;
    if (variant == 1) region = 2;
    if (variant == 2) m.build_side_lists(true);
    if (variant == 3) m.nodekind[2] = Face;
    if (variant == 4) m.nodekind[4] = Face;
    const auto cells = topology(m);
    EXPECT_EQ(CoreRefine::improve_cells3(m, region, 0.3), 0);
    EXPECT_EQ(topology(m), cells);
  }
}

}  // namespace
