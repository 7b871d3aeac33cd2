// FrontMesh in 3-D: side splits near a taco diagonal and the prism fills
// of the sheet links, on small hand-built fronts.
#include "mesh/generation/tests/front_mesh3d_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/rt_exception.h"
#include "base/tests/log_capture.h"

namespace {

class FrontSheet : public testing::Test {
 protected:
  DebugCapture debug_;
};

std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const RTException& e) {
    std::string m = e.message() ? e.message() : "";
    if (m.rfind("Error: ", 0) == 0) m = m.substr(7);
    return m.substr(0, m.find('\n'));
  }
  return "(none)";
}

// An octahedron round the diagonal P-S (length 1, midpoint at the origin):
// the taco (P, Q, R) + (R, Q, S) on one side, and across the diagonal the
// side x-y of length 1 whose midpoint lies `gap` below the origin.
struct Octahedron : Front3 {
  int32_t P, S, Q, R, x, y;
  explicit Octahedron(double gap) {
    P = node(-0.5, 0, 0);
    S = node(0.5, 0, 0);
    Q = node(0, 0.25, 0.433);
    R = node(0, -0.25, 0.433);
    x = node(0, -0.5, -gap);
    y = node(0, 0.5, -gap);
    const DPoint3 in{0, 0, 0.1};
    const int32_t ring[4] = {Q, R, x, y};
    for (int k = 0; k < 4; ++k) {
      tri(P, ring[k], ring[(k + 1) % 4], in);
      tri(S, ring[k], ring[(k + 1) % 4], in);
    }
  }
};

// A thin prism: a = (A1, A2, A3) in z = 0 facing up, b over it at height
// 0.05 facing down (its top turned by `twist` about the prism's axis), and
// the listed side triangles (each facing into the prism).
struct Prism : Front3 {
  int32_t A[4] = {}, B[4] = {};
  int32_t a = 0, b = 0;
  DPoint3 in;
  explicit Prism(double twist = 0) {
    const DPoint3 base[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const double cx = 1.0 / 3, cy = 1.0 / 3, c = std::cos(twist), s = std::sin(twist);
    for (int i = 1; i <= 3; ++i) A[i] = node(base[i - 1]);
    for (int i = 1; i <= 3; ++i) {
      const double dx = base[i - 1].x - cx, dy = base[i - 1].y - cy;
      B[i] = node(cx + c * dx - s * dy, cy + s * dx + c * dy, 0.05);
    }
    in = DPoint3{cx, cy, 0.025};
    a = tri(A[1], A[2], A[3], in);
    b = tri(B[1], B[3], B[2], in);
  }
  void side(int32_t p, int32_t q, int32_t r) { tri(p, q, r, in); }
  int link() { return f.sheet_link(a, f.node_slot(a, A[1]), b, f.node_slot(b, B[1])); }
};

}  // namespace

// split_near_side splits the side nearest the taco diagonal's midpoint when
// it lies within a tenth of the shorter length: 0.05 from a side of
// length 1 under a diagonal of length 1, not 0.15; never a side whose two
// parents lie on one boundary face. The halves keep their cells' face
// tags, and the volume mesh gets the new node.
TEST_F(FrontSheet, SideSplitNearATacoDiagonal) {
  struct Case {
    const char* what;
    double gap;
    bool on_face, split;
  };
  for (const Case& c : {Case{"0.05", 0.05, false, true}, Case{"0.15", 0.15, false, false},
                        Case{"on one face", 0.05, true, false}}) {
    SCOPED_TRACE(c.what);
    Octahedron t(c.gap);
    Domain d(nullptr, "faces");
    if (c.on_face) {
      const int32_t face = d.faces.add_face(face_named);
      t.vol.domain = &d;
      for (int32_t n : {t.x, t.y}) {
        t.vol.nodekind[t.f.parent[n]] = Face;
        t.vol.nbdid[t.f.parent[n]] = face;
      }
    }
    t.finish();
    t.f.build_tacos();
    const int32_t below1 = t.f.common_cell3(t.P, t.x, t.y), below2 = t.f.common_cell3(t.S, t.x, t.y);
    t.f.facebdid[below1] = 7;
    t.f.facebdid[below2] = 8;
    Taco taco;
    t.f.create_taco(taco, t.P, t.Q, t.R, t.S);
    const int32_t nodes = t.f.nnodes, cells = t.f.ncells;
    const int32_t m = t.f.split_near_side(taco);
    t.vol.domain = nullptr;
    if (!c.split) {
      EXPECT_EQ(m, 0);
      EXPECT_EQ(t.f.nnodes, nodes);
      continue;
    }
    ASSERT_EQ(m, nodes + 1);
    EXPECT_NEAR(t.f.pos[m].z, -c.gap, 1e-12);
    EXPECT_EQ(t.f.ncells, cells + 2);
    EXPECT_TRUE(t.closed());
    ASSERT_GT(t.f.parent[m], 0);
    EXPECT_NEAR(t.vol.pos[t.f.parent[m]].z, -c.gap, 1e-12);
    int tagged7 = 0, tagged8 = 0;
    for (int32_t i = 1; i <= t.f.ncells; ++i) {
      if (t.f.node_slot(i, m) == 0) continue;
      tagged7 += t.f.facebdid[i] == 7 && t.f.node_slot(i, t.P) != 0;
      tagged8 += t.f.facebdid[i] == 8 && t.f.node_slot(i, t.S) != 0;
    }
    EXPECT_EQ(tagged7, 2);
    EXPECT_EQ(tagged8, 2);
  }
}

// sheet_link reads the prism's diagonal code and fills it: 0x100 directly
// by three closures; 0x001 after two rotations; untwisted 0x111 and 0x222
// by a split of the facing diagonal and two tetrahedra; a twisted 0x111
// with no side close enough to split not at all.
TEST_F(FrontSheet, PrismCodes) {
  struct Case {
    const char* what;
    double twist;
    // 1: quad A2A3B3B2 by A3-B2; 2: quad A1A2B2B1 by A2-B1; 3: all three
    // quads turning one way, 4: the other way
    int sides;
    int result, tets;
  };
  const Case cases[] = {
      {"0x100", 0, 1, 3, 3},
      {"0x001", 0, 2, 3, 3},
      {"0x111 untwisted", 0, 3, 2, 2},
      {"0x222 untwisted", 0, 4, 2, 2},
      {"0x111 twisted", 0.6, 3, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Prism t(c.twist);
    const int32_t *A = t.A, *B = t.B;
    if (c.sides == 1 || c.sides == 3) {
      t.side(A[2], A[3], B[2]);
      t.side(A[3], B[3], B[2]);
    }
    if (c.sides == 2 || c.sides == 3) {
      t.side(A[1], A[2], B[1]);
      t.side(A[2], B[2], B[1]);
    }
    if (c.sides == 3) {
      t.side(A[3], A[1], B[3]);
      t.side(A[1], B[1], B[3]);
    }
    if (c.sides == 4) {
      t.side(A[1], A[2], B[2]);
      t.side(A[1], B[2], B[1]);
      t.side(A[3], A[1], B[1]);
      t.side(A[3], B[1], B[3]);
      t.side(A[2], A[3], B[3]);
      t.side(A[2], B[3], B[2]);
    }
    if (c.sides == 2) {
      // Some wall beside the prism holding the leg A3-B3.
      const int32_t w = t.node(-1, 2, 0.025);
      t.tri(A[3], B[3], w);
    }
    t.finish();
    const int32_t nodes = t.f.nnodes;
    EXPECT_EQ(t.link(), c.result);
    EXPECT_EQ(t.vol_cells(), c.tets);
    double least = 1;
    const double v = t.volume(&least);
    if (c.tets > 0) {
      EXPECT_GT(least, 0);
    }
    if (c.result == 3) {
      EXPECT_NEAR(v, 0.5 * 0.05, 1e-12);
    }
    EXPECT_EQ(t.f.nnodes, nodes + (c.result == 2 ? 1 : 0));
  }
}

// The sheet-link reports: a vertical leg that is no front leg, and a fill
// whose closures fell short.
TEST_F(FrontSheet, Reports) {
  {
    Prism t;
    t.side(t.A[3], t.A[1], t.B[3]);
    t.side(t.A[1], t.B[1], t.B[3]);
    t.finish();
    EXPECT_EQ(error_of([&] { t.link(); }), "MISSING 2-2 LINK");
  }
  {
    Prism t;
    t.side(t.A[1], t.A[2], t.B[1]);
    t.side(t.A[2], t.B[2], t.B[1]);
    t.finish();
    EXPECT_EQ(error_of([&] { t.link(); }), "MISSING 3-3 LINK");
  }
  Front3 t;
  EXPECT_EQ(error_of([&] { t.f.sheet_link_failed(0x2a); }), "SHEET_LINK 02a FAILED!");
}

// sheet_links on a thin slab of four prisms between two sheets, closed by
// walls at right angles: prism by prism, pass after pass, three by three
// closures and the last, whose diagonals the others left twisted, by two
// tetrahedra round a split; the taco closures then finish the slab.
TEST_F(FrontSheet, ThinSlabIsFilledPrismByPrism) {
  Front3 t;
  const double thick = 0.05;
  int32_t lo[3][2], hi[3][2];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) {
      lo[i][j] = t.node(i, j, 0);
      hi[i][j] = t.node(i, j, thick);
    }
  const DPoint3 in{1, 0.5, thick / 2};
  auto tagged = [&](int32_t a, int32_t b, int32_t c, int32_t tag) {
    const int32_t cell = t.tri(a, b, c, in);
    t.f.cell_resize();
    t.f.facebdid[cell] = tag;
  };
  for (int i = 0; i < 2; ++i) {
    tagged(lo[i][0], lo[i + 1][0], lo[i + 1][1], 1);
    tagged(lo[i][0], lo[i + 1][1], lo[i][1], 1);
    tagged(hi[i][0], hi[i + 1][0], hi[i + 1][1], 2);
    tagged(hi[i][0], hi[i + 1][1], hi[i][1], 2);
  }
  // The walls round the boundary, each quad cut the same way.
  const int32_t loop[6][2] = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {0, 1}};
  for (int k = 0; k < 6; ++k) {
    const int* p = loop[k];
    const int* q = loop[(k + 1) % 6];
    tagged(lo[p[0]][p[1]], lo[q[0]][q[1]], hi[q[0]][q[1]], 3);
    tagged(lo[p[0]][p[1]], hi[q[0]][q[1]], hi[p[0]][p[1]], 3);
  }
  t.finish();
  ASSERT_TRUE(t.closed());
  t.f.sheettag1 = 1;
  t.f.sheettag2 = 2;
  EXPECT_EQ(t.f.sheet_links(), 11);
  LDVector border;
  BoxGrid grid;
  t.f.do_tacos(border, grid, CoreMesh::FormulaEvaluation{}, false);
  double least = 0;
  EXPECT_NEAR(t.volume(&least), 2 * thick, 1e-12);
  EXPECT_GT(least, 0);
  EXPECT_EQ(t.live_cells(), 0);
}
