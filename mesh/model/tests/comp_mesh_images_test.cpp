// Periodic images on a strip whose top edge is the periodic image of its
// bottom edge, running against it: the cell and side links of
// map_2d_periodics (segment k of the image with segment n - k of the
// source), the refused rows ("IMAGE LIST MISMATCH"), the link check and
// the mesh check that now passes, and the coefficient pairs of find_images.
#include "geometry/domain_spec.h"  // before the mesh: its node kinds hide the domain's classes

#include <gtest/gtest.h>

#include <string>

#include "base/rt_exception.h"
#include "base/tests/log_capture.h"
#include "mesh/model/tests/comp_mesh_grid.h"
#include "mesh/model/tests/gridding_domains.h"

namespace {

class CompMeshImages : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
  }
  std::string debug_text() const { return debug_.text(); }

 private:
  DebugCapture debug_;
};

// An n x n grid on the periodic strip, with its boundary tagged, its side
// lists, its edge rows and (order 2) coefficients.
struct StripMesh {
  PeriodicStrip sq;
  RecordingCompMesh m{1};
  Grid g;
  DVector values{"values"};
  explicit StripMesh(int n) {
    g.n = n;
    g.build(m);
    g.tag_boundary(m);
    m.domain = &sq.d;
    m.set_basis(2, 2, 1);
    m.resolve_nabors2();
    m.build_side_lists(false);
    m.build_jnodelist();
    m.build_enodelist();
    m.ucoflist.push(&values);
    m.build_coefficients(2);
  }
  int32_t side_between(int32_t a, int32_t b) const {
    const int32_t c = m.common_cell(a, b);
    const int k = m.any_side_slot2(c, a, b);
    return k ? m.sidix(c, k) : 0;
  }
};

}  // namespace

// CompMesh::map_2d_periodics, check_periodics
TEST_F(CompMeshImages, ReversedEdgePairLinksSegmentKWithNMinusK) {
  StripMesh t(3);
  const LVector& bottom = t.m.enodelist[1];
  const LVector& top = t.m.enodelist[3];
  ASSERT_EQ(bottom.size(), 4);
  t.m.map_2d_periodics();
  const int32_t n = bottom.size();
  for (int32_t k = 1; k < n; ++k) {
    const int32_t si = t.side_between(top[k], top[k + 1]);
    const int32_t ss = t.side_between(bottom[n - k], bottom[n - k + 1]);
    ASSERT_GT(si, 0);
    ASSERT_GT(ss, 0);
    EXPECT_EQ(t.m.sideimage[si], ss) << "segment " << k;
    EXPECT_EQ(t.m.sideimage[ss], si) << "segment " << k;
    const int32_t ci = t.m.common_cell(top[k], top[k + 1]);
    const int32_t cs = t.m.common_cell(bottom[n - k], bottom[n - k + 1]);
    EXPECT_NE(t.m.nabor_slot(ci, -cs), 0);
    EXPECT_NE(t.m.nabor_slot(cs, -ci), 0);
  }
  EXPECT_EQ(t.m.check_periodics(), nullptr);
  EXPECT_EQ(t.m.check_mesh("GRID2D", 0x33F), nullptr);

  // A one-way cell link is garbled.
  const int32_t ci = t.m.common_cell(top[1], top[2]);
  int slot = 0;
  for (int j = 1; j <= 3; ++j)
    if (t.m.nabor(ci, j) < 0) slot = j;
  ASSERT_NE(slot, 0);
  const int32_t cs = -t.m.nabor(ci, slot);
  t.m.nabor(cs, t.m.nabor_slot(cs, -ci)) = 0;
  const char* got = t.m.check_periodics();
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(std::string(got).rfind("Garbled Periodic Image", 0), 0u) << got;
}

// Rows of different lengths stop before any link of the pair is written;
// a node that is no image of its partner stops too.
TEST_F(CompMeshImages, ImageListMismatch) {
  {
    StripMesh t(2);
    t.m.enodelist[3].remove_at(2);
    try {
      t.m.map_2d_periodics();
      ADD_FAILURE();
    } catch (const RTException& e) {
      EXPECT_EQ(e.category(), RTException::stop_exec);
      EXPECT_NE(std::string(e.message()).find("IMAGE LIST MISMATCH"), std::string::npos);
    }
    EXPECT_NE(debug_text().find("IMAGE EDGES 3 AND 1 HAVE DIFFERENT NODE COUNTS (2,3)\n"),
              std::string::npos);
    for (int32_t c = 1; c <= t.m.ncells; ++c)
      for (int k = 1; k <= 3; ++k) EXPECT_GE(t.m.nabor(c, k), 0) << "no link written";
  }
  {
    StripMesh t(2);
    t.m.pos[t.g.node(1, 2)].x = 0.6;
    EXPECT_THROW(t.m.map_2d_periodics(), RTException);
  }
}

// CompMesh::find_images: the side coefficients and the node coefficients
// of corresponding vertices are paired (the source carried onto the image).
TEST_F(CompMeshImages, FindImagesPairsCorrespondingCoefficients) {
  StripMesh t(2);
  t.m.map_2d_periodics();
  const LVector& top = t.m.enodelist[3];
  const LVector& bottom = t.m.enodelist[1];
  const int32_t si = t.side_between(top[1], top[2]);
  const int32_t ss = t.m.sideimage[si];
  PairList pairs;
  t.m.find_images(pairs, si, ss, 1);
  // Top (1,1)-(0.5,1) is the image of bottom (1,0)-(0.5,0).
  auto has = [&](int32_t a, int32_t b) {
    for (int32_t i = 1; i <= pairs.count; ++i)
      if (pairs[i].first == a && pairs[i].second == b) return true;
    return false;
  };
  const LVector& nodes = t.m.nodecoflist[1];
  EXPECT_TRUE(has(nodes[top[1]], nodes[bottom[3]]));
  EXPECT_TRUE(has(nodes[top[2]], nodes[bottom[2]]));
  EXPECT_TRUE(has(t.m.sidecoflist[1][si], t.m.sidecoflist[1][ss]));
  EXPECT_EQ(pairs.count, 3);
  // Sides that are no images of each other fail.
  const int32_t other = t.side_between(bottom[1], bottom[2]);
  EXPECT_THROW(t.m.find_images(pairs, si, other, 1), RTException);
}

// CompMesh::image_match: a jump image within fuzz, a periodic one within
// ten times fuzz of the transformed point.
TEST_F(CompMeshImages, ImageMatchTolerances) {
  StripMesh t(1);
  const double fuzz = t.sq.d.limits.fuzz;
  ASSERT_GT(fuzz, 0);
  const DPoint3 p{0.3, 0, 0};
  EXPECT_TRUE(t.m.image_match(p, DPoint3{0.3 + 0.5 * fuzz, 0, 0}, 0));
  EXPECT_FALSE(t.m.image_match(p, DPoint3{0.3 + 2 * fuzz, 0, 0}, 0));
  double tol = 0;
  EXPECT_TRUE(t.m.image_match(p, DPoint3{0.3 + 5 * fuzz, 1, 0}, 1, &tol));
  EXPECT_DOUBLE_EQ(tol, 10 * fuzz);
  EXPECT_FALSE(t.m.image_match(p, DPoint3{0.3 + 20 * fuzz, 1, 0}, 1));
}

// Two tetrahedra whose faces opposite their apexes are a periodic face
// pair under the shift z + 2: face 1 the bottom of the first at z = 0, face
// 2 the top of the second at z = 2, its image. The second cell's face
// starts at vertex `rotation` of the top triangle.
struct TwoTetPair {
  Domain d{nullptr, nullptr};
  RecordingCompMesh m{1};
  int32_t A = 0, B = 0, map = 0;
  explicit TwoTetPair(int rotation) {
    const DPoint3 top[3] = {{0, 0, 2}, {0, 1, 2}, {1, 0, 2}};
    d.dimension = 3;
    d.limits.fuzz = 1e-9;
    map = d.periodics.one_more();
    d.periodics[map]->forward.shift(0, 0, -2);
    d.periodics[map]->tolerance = 1e-8;
    m.domain = &d;
    m.set_cell_type(3, 1, 1);
    for (const DPoint3& p : {DPoint3{0, 0, 0}, DPoint3{1, 0, 0}, DPoint3{0, 1, 0}, DPoint3{0.2, 0.2, 1}})
      m.new_node(p, 0);
    m.make_tetrahedron(1, 3, 2, 4, 1);  // base at z = 0, apex above
    for (int i = 0; i < 3; ++i) m.new_node(top[(i + rotation) % 3], 0);
    m.new_node(DPoint3{0.2, 0.2, 1.5}, 0);
    m.make_tetrahedron(5, 6, 7, 8, 1);
    if (m.cell_volume3(1) < 0) std::swap(m.nodix(1, 2), m.nodix(1, 3));
    if (m.cell_volume3(2) < 0) std::swap(m.nodix(2, 2), m.nodix(2, 3));
    m.build_side_lists(false);
    m.build_leg_lists(false);
    A = m.sidix(1, m.node_slot(1, 4));
    B = m.sidix(2, m.node_slot(2, 8));
  }
  // The two faces as domain faces, paired.
  void pair_faces() {
    for (int f = 1; f <= 2; ++f) d.faces.add_face(face_named);
    d.faces[2]->pimage = 1;
    d.faces[2]->pimage_map = map;
    d.periodics[map]->face_pairs.add_pair(1, 2);
    m.sidekind[A] = Face;
    m.sbdid[A] = 1;
    m.sidekind[B] = Face;
    m.sbdid[B] = 2;
  }
};

// CompMesh::map_3d_periodics, check_periodics (3-D): the pair is linked and
// passes the check; a side image that names the wrong triangle fails it;
// face meshes of different side counts stop.
TEST_F(CompMeshImages, FacePairsLinkAndCheckIn3d) {
  {
    TwoTetPair t(1);
    t.pair_faces();
    t.m.map_3d_periodics();
    EXPECT_EQ(t.m.sideimage[t.A], t.B);
    EXPECT_EQ(t.m.sideimage[t.B], t.A);
    EXPECT_EQ(t.m.check_periodics(), nullptr);
    // The image side names a side that is no image of it.
    const int32_t other = t.m.sidix(2, t.m.node_slot(2, 5));
    t.m.sideimage[t.A] = other;
    t.m.sideimage[other] = t.A;
    t.m.sbdid[other] = 2;
    EXPECT_NE(t.m.check_periodics(), nullptr);
  }
  {
    TwoTetPair t(0);
    t.pair_faces();
    t.m.sidekind[t.B] = Interior;  // the image face has no side left
    try {
      t.m.map_3d_periodics();
      ADD_FAILURE();
    } catch (const RTException& e) {
      EXPECT_NE(std::string(e.message()).find("Periodic Face meshes don't match. Try a larger NGRID."),
                std::string::npos);
    }
    EXPECT_NE(debug_text().find("IMAGE FACES 2 AND 1 HAVE DIFFERENT SIDE COUNTS (0,1)\n"),
              std::string::npos);
  }
}

// CompMesh::match_3d_images: the bottom face of one tetrahedron and the
// top face of another, its image under the shift z + 2, match whichever
// vertex the second cell starts its face with; the links are written and
// corresponding legs get corresponding reference nodes.
TEST_F(CompMeshImages, TriangleImagesMatchInAnyRotation) {
  for (int rotation = 0; rotation < 3; ++rotation) {
    TwoTetPair t(rotation);
    RecordingCompMesh& m = t.m;
    const int32_t m1 = t.map;
    m.validlegrefs = 1;
    m.lrefnode.resize(m.nlegs, m.nlegs);
    for (int32_t l = 1; l <= m.nlegs; ++l) m.lrefnode[l] = 0;
    const int32_t A = t.A, B = t.B;
    BitVector done;
    done.resize(m.nlegs, m.nlegs);
    done.clear_all();
    ASSERT_TRUE(m.match_3d_images(A, B, m1, true, &done)) << rotation;
    EXPECT_EQ(m.sideimage[A], B);
    EXPECT_EQ(m.sideimage[B], A);
    EXPECT_NE(m.nabor_slot(1, -2), 0);
    EXPECT_NE(m.nabor_slot(2, -1), 0);
    EXPECT_TRUE(m.match_3d_images(A, B, m1, false, nullptr)) << "the links now hold";
    EXPECT_FALSE(m.match_3d_images(A, B, 0, false, nullptr)) << "map 0 is no periodic map";
    // Each face leg of A and its image leg carry reference nodes that are
    // images of each other.
    int32_t la[3], lb[3];
    m.face_legs3(la[0], la[1], la[2], 1, m.node_slot(1, 4));
    m.face_legs3(lb[0], lb[1], lb[2], 2, m.node_slot(2, 8));
    for (int32_t a : la) {
      ASSERT_GT(m.lrefnode[a], 0);
      int32_t a1, a2;
      m.leg_nodes(a1, a2, a);
      bool found = false;
      for (int32_t b : lb) {
        int32_t b1, b2;
        m.leg_nodes(b1, b2, b);
        const bool same = (m.image_match(a1, b1, m1) && m.image_match(a2, b2, m1)) ||
                          (m.image_match(a1, b2, m1) && m.image_match(a2, b1, m1));
        if (!same) continue;
        found = true;
        EXPECT_TRUE(m.image_match(m.lrefnode[a], m.lrefnode[b], m1)) << rotation;
      }
      EXPECT_TRUE(found) << rotation;
    }
  }
}
