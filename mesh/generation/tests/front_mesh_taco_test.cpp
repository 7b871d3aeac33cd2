// FrontMesh in 3-D: taco angles and flags, the choice of the next taco,
// closures in a cavity, the diagonal split, the pinch-out, side splits
// near a taco diagonal and the sheet-link prisms, on small hand-built
// fronts.
#include "mesh/generation/tests/front_mesh3d_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "base/rt_exception.h"
#include "base/tests/log_capture.h"

namespace {

class FrontTaco : public testing::Test {
 protected:
  DebugCapture debug_;
  LDVector border_;
  BoxGrid grid_;
  CoreMesh::FormulaEvaluation ev_;
};

DPoint3 centroid(Front3& t, std::initializer_list<int32_t> nodes) {
  DPoint3 c{0, 0, 0};
  for (int32_t n : nodes) {
    c.x += t.f.pos[n].x / nodes.size();
    c.y += t.f.pos[n].y / nodes.size();
    c.z += t.f.pos[n].z / nodes.size();
  }
  return c;
}

// The four faces of the tetrahedron (a, b, c, d) as a cavity front.
void cavity(Front3& t, int32_t a, int32_t b, int32_t c, int32_t d) {
  const DPoint3 in = centroid(t, {a, b, c, d});
  t.tri(a, b, c, in);
  t.tri(a, b, d, in);
  t.tri(a, c, d, in);
  t.tri(b, c, d, in);
}

// The taco of the two cells on side (x, y) with tips P and S, the nodes
// in P's cell's own order.
Taco taco_on(Front3& t, int32_t P, int32_t x, int32_t y, int32_t S) {
  const int32_t c = t.f.common_cell3(P, x, y);
  const int k = t.f.node_slot(c, P);
  Taco taco;
  t.f.create_taco(taco, P, t.f.nodix(c, kTriRotation[k][2]), t.f.nodix(c, kTriRotation[k][3]), S);
  return taco;
}

std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), RTException::stop_exec);
    // The internal-error text wraps the message: keep its first line.
    std::string m = e.message() ? e.message() : "";
    if (m.rfind("Error: ", 0) == 0) m = m.substr(7);
    return m.substr(0, m.find('\n'));
  }
  return "(none)";
}

}  // namespace

// pick_taco takes the side of least angle: in a flat tetrahedral cavity
// the base edge farthest from the apex's foot, also when the apex lies
// almost in the base (the two faces nearly folded onto each other).
TEST_F(FrontTaco, PickTakesTheLeastAngle) {
  for (double eps : {0.05, 1e-4}) {
    SCOPED_TRACE(eps);
    Front3 t;
    const int32_t p = t.node(0, 0, 0), q = t.node(1, 0, 0), r = t.node(0, 1, 0),
                  s = t.node(0.25, 0.35, eps);
    cavity(t, p, q, r, s);
    t.finish();
    t.f.build_tacos();
    Taco taco;
    ASSERT_TRUE(t.f.pick_taco(taco));
    EXPECT_NEAR(taco.angle, std::atan2(eps, 0.35), 1e-6);
    EXPECT_EQ(std::set<int32_t>({taco.hinge1, taco.hinge2}), std::set<int32_t>({p, q}));
    EXPECT_EQ(std::set<int32_t>({taco.tip1, taco.tip2}), std::set<int32_t>({r, s}));
    EXPECT_EQ(t.f.nabor(taco.cell1, taco.side1), taco.cell2);
  }
}

// Through a run of closures and refusals pick_taco keeps choosing what a
// full scan of the flags would: the least angle, the lowest cell and side
// on ties.
TEST_F(FrontTaco, PickFollowsTheFlagsThroughClosures) {
  Front3 t;
  t.f.tacomax = 3.5;
  const int32_t X = t.node(1, 0, 0.1), Y = t.node(0, 1.2, 0), x = t.node(-1, 0.1, 0),
                y = t.node(0, -0.9, 0), Z = t.node(0.1, 0, 1), z = t.node(0, 0.2, -1.1);
  const DPoint3 in{0, 0, 0};
  const int32_t ring[4] = {X, Y, x, y};
  for (int k = 0; k < 4; ++k) {
    t.tri(Z, ring[k], ring[(k + 1) % 4], in);
    t.tri(z, ring[k], ring[(k + 1) % 4], in);
  }
  t.finish();
  t.f.build_tacos();
  int closed = 0;
  for (int step = 0; step < 200; ++step) {
    double best = 1e300;
    int32_t cell = 0;
    int side = 0;
    for (int32_t i = 1; i <= t.f.ncells; ++i)
      for (int k = 1; k <= 3 && t.f.cell_live(i); ++k)
        if (t.f.tacoflag(i, k) && t.f.tacoangle(i, k) < best) {
          best = t.f.tacoangle(i, k);
          cell = i;
          side = k;
        }
    Taco taco;
    const bool found = t.f.pick_taco(taco);
    ASSERT_EQ(found, cell != 0);
    if (!found) break;
    ASSERT_EQ(taco.cell1, cell);
    ASSERT_EQ(taco.side1, side);
    if (t.f.link_taco(taco, border_, grid_, ev_, false) != 0)
      ++closed;
    else
      t.f.tacoflag(taco.cell1, taco.side1) = 0;
  }
  EXPECT_GT(closed, 0);
  EXPECT_EQ(t.live_cells(), 0);
  double least = 0;
  t.volume(&least);
  EXPECT_GT(least, 0);
}

// build_tacos works each shared side out once: the angles and flags it
// leaves, and the order in which pick_taco then offers the sides, are
// those of rebuild_tacos run over every cell in order, with and without a
// banned leg.
TEST_F(FrontTaco, BuildTacosAsEachCellRebuilt) {
  // A double pyramid over a ring of eight, its corners shaken.
  auto bipyramid = [](Front3& t, unsigned seed) {
    t.f.tacomax = 3.5;
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> shake(-0.15, 0.15);
    int32_t ring[8];
    for (int k = 0; k < 8; ++k)
      ring[k] = t.node(std::cos(M_PI * k / 4) + shake(gen), std::sin(M_PI * k / 4) + shake(gen),
                       shake(gen));
    const int32_t Z = t.node(shake(gen), shake(gen), 1 + shake(gen)),
                  z = t.node(shake(gen), shake(gen), -1 + shake(gen));
    const DPoint3 in{0, 0, 0};
    for (int k = 0; k < 8; ++k) {
      t.tri(Z, ring[k], ring[(k + 1) % 8], in);
      t.tri(z, ring[k], ring[(k + 1) % 8], in);
    }
    t.finish();
    return std::pair<int32_t, int32_t>{Z, z};
  };
  for (unsigned seed = 1; seed <= 3; ++seed)
    for (bool banned : {false, true}) {
      SCOPED_TRACE(testing::Message() << seed << " " << banned);
      Front3 once, each;
      const auto tips = bipyramid(once, seed);
      bipyramid(each, seed);
      if (banned) {
        for (Front3* t : {&once, &each}) {
          t->f.bannedleg[0] = tips.first;
          t->f.bannedleg[1] = tips.second;
        }
      }
      once.f.build_tacos();
      each.f.cell_resize();
      for (int32_t c = 1; c <= each.f.ncells; ++c) each.f.rebuild_tacos(c);
      int flagged = 0;
      for (int32_t c = 1; c <= once.f.ncells; ++c)
        for (int k = 1; k <= 3; ++k) {
          EXPECT_EQ(once.f.tacoangle(c, k), each.f.tacoangle(c, k)) << c << " " << k;
          EXPECT_EQ(once.f.tacoflag(c, k), each.f.tacoflag(c, k)) << c << " " << k;
          flagged += once.f.tacoflag(c, k);
        }
      EXPECT_GT(flagged, 8);
      // Every side refused in turn: both offer the same sides in one order.
      for (int step = 0; step < 60; ++step) {
        Taco a, b;
        const bool found = once.f.pick_taco(a);
        ASSERT_EQ(found, each.f.pick_taco(b));
        if (!found) break;
        ASSERT_EQ(a.cell1, b.cell1);
        ASSERT_EQ(a.side1, b.side1);
        ASSERT_EQ(a.angle, b.angle);
        once.f.tacoflag(a.cell1, a.side1) = 0;
        each.f.tacoflag(b.cell1, b.side1) = 0;
      }
    }
}

// The flag window: two coplanar triangles (angle pi) are a candidate only
// under a tacomax above pi; a banned apex pair is never a candidate, in
// either order.
TEST_F(FrontTaco, FlagWindowAndBannedLeg) {
  {
    for (double tmax : {1.75, 3.5}) {
      SCOPED_TRACE(tmax);
      Front3 t;
      t.f.tacomax = tmax;
      const int32_t p = t.node(0, 0, 0), q = t.node(1, 0, 0), r = t.node(0, 1, 0),
                    s = t.node(0.3, 0.3, 1), m = t.node(0, 0.5, 0);
      const DPoint3 in = centroid(t, {p, q, r, s});
      t.tri(p, q, m, in);
      t.tri(q, r, m, in);
      t.tri(p, q, s, in);
      t.tri(q, r, s, in);
      t.tri(r, m, s, in);
      t.tri(m, p, s, in);
      t.finish();
      t.f.build_tacos();
      const int32_t c = t.f.common_cell3(p, q, m);
      const int k = t.f.nabor_slot(c, t.f.common_cell3(q, r, m));
      EXPECT_NEAR(t.f.tacoangle(c, k), M_PI, 1e-12);
      EXPECT_EQ(t.f.tacoflag(c, k), tmax > M_PI ? 1 : 0);
    }
  }
  struct Case {
    const char* what;
    bool ban, reversed;
  };
  for (const Case& c : {Case{"not banned", false, false}, Case{"banned", true, false},
                        Case{"banned reversed", true, true}}) {
    SCOPED_TRACE(c.what);
    Front3 t;
    const int32_t p = t.node(0, 0, 0), q = t.node(1, 0, 0), r = t.node(0, 1, 0),
                  s = t.node(0.3, 0.3, 0.8);
    if (c.ban) {
      t.f.bannedleg[0] = c.reversed ? s : p;
      t.f.bannedleg[1] = c.reversed ? p : s;
    }
    cavity(t, p, q, r, s);
    t.finish();
    t.f.build_tacos();
    const int32_t a = t.f.common_cell3(p, q, r), b = t.f.common_cell3(q, r, s);
    const int k = t.f.nabor_slot(a, b);
    EXPECT_EQ(t.f.tacoflag(a, k), c.ban ? 0 : 1);
    EXPECT_EQ(t.f.tacoflag(b, t.f.nabor_slot(b, a)), c.ban ? 0 : 1);
  }
}

// The last taco of a tetrahedral cavity: one tetrahedron, the two new
// faces meet the two remaining ones and the front is empty; each face of
// the tetrahedron carries the tag of the front face it replaced, and no
// tag is left on the front.
TEST_F(FrontTaco, LastTacoOfACavity) {
  Front3 t;
  const int32_t p = t.node(0, 0, 0), q = t.node(1, 0, 0), r = t.node(0, 1, 0),
                s = t.node(0.3, 0.3, 0.8);
  cavity(t, p, q, r, s);
  t.finish();
  for (int32_t c = 1; c <= 4; ++c) t.f.facebdid[c] = 10 + c;
  int32_t tag_of[5] = {};  // by the node the front face misses
  for (int32_t c = 1; c <= 4; ++c)
    for (int32_t n : {p, q, r, s})
      if (t.f.node_slot(c, n) == 0) tag_of[n] = t.f.facebdid[c];
  EXPECT_EQ(t.f.do_tacos(border_, grid_, ev_, false), 1);
  EXPECT_EQ(t.live_cells(), 0);
  for (int32_t n = 1; n <= t.f.nnodes; ++n) EXPECT_FALSE(t.f.node_live(n));
  ASSERT_EQ(t.vol_cells(), 1);
  EXPECT_NEAR(t.volume(), 0.8 / 6, 1e-12);
  for (int k = 1; k <= 4; ++k) {
    const int32_t n = t.vol.nodix(1, k);
    EXPECT_EQ(t.vol.sbdid_tags(1, k), tag_of[n]) << "face opposite node " << n;
  }
  for (int32_t c = 1; c <= 4; ++c) EXPECT_EQ(t.f.facebdid[c], 0);
}

// With the split flag, a diagonal longer than 1.8 times the local scale is
// split at once, and the volume mesh's leg between the two parents with
// it; a shorter one (scale 1.2) or no flag leaves it.
TEST_F(FrontTaco, LongDiagonalIsSplit) {
  struct Case {
    const char* what;
    double h;
    bool split, expect_split;
  };
  for (const Case& c : {Case{"scale 1", 1.0, true, true}, Case{"scale 1.2", 1.2, true, false},
                        Case{"no split flag", 1.0, false, false}}) {
    SCOPED_TRACE(c.what);
    Front3 t(c.h);
    const int32_t X = t.node(1, 0, 0), Y = t.node(0, 1, 0), x = t.node(-1, 0, 0),
                  y = t.node(0, -1, 0), Z = t.node(0, 0, 1), z = t.node(0, 0, -1);
    const DPoint3 in{0, 0, 0};
    const int32_t ring[4] = {X, Y, x, y};
    for (int k = 0; k < 4; ++k) {
      t.tri(Z, ring[k], ring[(k + 1) % 4], in);
      t.tri(z, ring[k], ring[(k + 1) % 4], in);
    }
    t.finish();
    t.f.build_tacos();
    Taco taco = taco_on(t, Z, X, Y, z);
    const int32_t nodes = t.f.nnodes;
    EXPECT_EQ(t.f.link_taco(taco, border_, grid_, ev_, c.split), 1);
    double least = 0;
    EXPECT_NEAR(t.volume(&least), 1.0 / 3, 1e-12);
    EXPECT_GT(least, 0);
    if (!c.expect_split) {
      EXPECT_EQ(t.f.nnodes, nodes);
      EXPECT_EQ(t.vol_cells(), 1);
      continue;
    }
    ASSERT_EQ(t.f.nnodes, nodes + 1);
    const int32_t m = t.f.nnodes;
    EXPECT_NEAR(norm_of(t.f.pos[m]), 0, 1e-12);
    EXPECT_EQ(t.vol_cells(), 2);
    ASSERT_GT(t.f.parent[m], 0);
    EXPECT_NEAR(norm_of(t.vol.pos[t.f.parent[m]]), 0, 1e-12);
    EXPECT_TRUE(t.closed());
  }
}

// A slab w thick between the walls x = 0 and x = w, closed at y = 0, 1 and
// z = 0, 1; the taco of the wall x = 0 and the floor on the edge y from 0
// to 1 has its diagonal from (0, 0, 1) to (w, 1, 0), and that tip holds the
// faces of the other wall. Across a thin slot (w = 0.02) the diagonal
// stays whole: its midpoint would lie between the walls, a sliver of the
// spacing from both. A wide slot is split as before.
TEST_F(FrontTaco, DiagonalAcrossThinSlotStaysWhole) {
  struct Case {
    const char* what;
    double w;
    bool expect_split;
  };
  for (const Case& c : {Case{"thin slot", 0.02, false}, Case{"wide slot", 0.2, true}}) {
    SCOPED_TRACE(c.what);
    Front3 t(0.5);
    const double w = c.w;
    const int32_t A = t.node(0, 0, 0), B = t.node(0, 1, 0), C = t.node(0, 1, 1),
                  D = t.node(0, 0, 1), E = t.node(w, 0, 0), F = t.node(w, 1, 0),
                  G = t.node(w, 1, 1), H = t.node(w, 0, 1);
    const DPoint3 in{w / 2, 0.5, 0.5};
    const int32_t faces[12][3] = {{A, B, D}, {B, C, D}, {A, B, F}, {A, F, E},
                                  {E, F, H}, {F, G, H}, {D, C, G}, {D, G, H},
                                  {A, E, H}, {A, H, D}, {B, F, G}, {B, G, C}};
    for (const auto& k : faces) t.tri(k[0], k[1], k[2], in);
    t.finish();
    t.f.build_tacos();
    Taco taco = taco_on(t, D, A, B, F);
    const int32_t nodes = t.f.nnodes;
    EXPECT_EQ(t.f.link_taco(taco, border_, grid_, ev_, true), 1);
    double least = 0;
    EXPECT_NEAR(t.volume(&least), w / 6, 1e-12);
    EXPECT_GT(least, 0);
    EXPECT_EQ(t.f.nnodes, nodes + (c.expect_split ? 1 : 0));
    EXPECT_EQ(t.vol_cells(), c.expect_split ? 2 : 1);
    EXPECT_TRUE(t.closed());
  }
}

// A closure whose diagonal is already a front side, with neither new face
// on the front, pinches the front: afterwards two closed fronts that share
// no node, which the driver then closes completely.
TEST_F(FrontTaco, PinchOutSplitsTheFront) {
  Front3 t;
  const int32_t P = t.node(0, 0, 0), S = t.node(0, 0, 1), Q = t.node(1, 0, 0.5),
                R = t.node(0, 1, 0.5), X = t.node(-0.7, 0.7, 0.5), Y = t.node(0.7, -0.7, 0.5);
  const DPoint3 in0 = centroid(t, {P, Q, R, S}), in1 = centroid(t, {P, R, S, X}),
                in2 = centroid(t, {P, S, Q, Y});
  t.tri(P, Q, R, in0);
  t.tri(R, Q, S, in0);
  t.tri(P, R, X, in1);
  t.tri(R, S, X, in1);
  t.tri(P, S, X, in1);
  t.tri(P, Q, Y, in2);
  t.tri(S, Q, Y, in2);
  t.tri(P, S, Y, in2);
  t.finish();
  ASSERT_TRUE(t.closed());
  t.f.build_tacos();
  Taco taco = taco_on(t, P, Q, R, S);
  EXPECT_EQ(t.f.link_taco(taco, border_, grid_, ev_, false), 1);
  EXPECT_EQ(t.vol_cells(), 1);
  EXPECT_TRUE(t.closed());
  LVector2 nodes, cells;
  t.f.build_chains(nodes, cells);
  ASSERT_EQ(nodes.size(), 2);
  for (int i = 1; i <= 2; ++i) {
    EXPECT_EQ(nodes[i].size(), 4);
    EXPECT_EQ(cells[i].size(), 4);
  }
  for (int32_t a = 1; a <= nodes[1].size(); ++a) EXPECT_EQ(nodes[2].find(nodes[1][a]), 0);
  EXPECT_EQ(t.f.do_tacos(border_, grid_, ev_, false), 2);
  EXPECT_EQ(t.live_cells(), 0);
  const double whole = signed_tet_volume(t.vol.pos[1], t.vol.pos[3], t.vol.pos[4], t.vol.pos[2]) +
                       std::fabs(signed_tet_volume(t.vol.pos[1], t.vol.pos[4], t.vol.pos[2],
                                                   t.vol.pos[5])) +
                       std::fabs(signed_tet_volume(t.vol.pos[1], t.vol.pos[2], t.vol.pos[3],
                                                   t.vol.pos[6]));
  double least = 0;
  EXPECT_NEAR(t.volume(&least), std::fabs(whole), 1e-12);
  EXPECT_GT(least, 0);
}

// A pinch-out whose diagonal side cannot be matched is an internal error
// raised before anything is built: no tetrahedron, no node copies.
TEST_F(FrontTaco, UnmatchedPinchOutBuildsNothing) {
  Front3 t;
  const int32_t P = t.node(0, 0, 0), S = t.node(0, 0, 1), Q = t.node(1, 0, 0.5),
                R = t.node(0, 1, 0.5), X = t.node(-0.7, 0.7, 0.5);
  const DPoint3 in0 = centroid(t, {P, Q, R, S}), in1 = centroid(t, {P, R, S, X});
  t.tri(P, Q, R, in0);
  t.tri(R, Q, S, in0);
  t.tri(P, S, X, in1);  // the only cell on (P, S), holding it from S to P
  t.finish();
  const int32_t nodes = t.f.nnodes;
  EXPECT_EQ(error_of([&] { t.f.simple_taco(P, Q, R, S); }), "CAN'T MATCH PRIOR CELLS");
  EXPECT_EQ(t.vol_cells(), 0);
  EXPECT_EQ(t.f.nnodes, nodes);
}

// The internal errors of the taco operations.
TEST_F(FrontTaco, Errors) {
  struct Case {
    const char* message;
    std::function<void(Front3&, int32_t, int32_t, int32_t, int32_t)> run;
  };
  const Case cases[] = {
      {"No Common Cell in create_taco",
       [](Front3& t, int32_t p, int32_t q, int32_t, int32_t s) {
         Taco taco;
         t.f.create_taco(taco, p, q, t.f.nnodes, s);  // the loose node is in no cell
       }},
      {"Bad Link Cells",
       [this](Front3& t, int32_t p, int32_t q, int32_t, int32_t s) {
         Taco taco;
         taco.tip1 = p;
         taco.hinge1 = q;
         taco.hinge2 = t.f.nnodes;
         taco.tip2 = s;
         t.f.link_taco(taco, border_, grid_, ev_, false);
       }},
      {"No Common Cell",
       [](Front3& t, int32_t p, int32_t q, int32_t r, int32_t s) {
         Taco taco;
         taco.tip1 = p;
         taco.hinge1 = q;
         taco.hinge2 = r;
         taco.tip2 = s;
         t.f.pinchout(taco);
       }},
      {"Illegal Face Mesh (k2=0)",
       [](Front3& t, int32_t p, int32_t q, int32_t r, int32_t) {
         const int32_t c = t.f.common_cell3(p, q, r);
         t.f.delete_cell(t.f.nabor(c, 1));
         t.f.rebuild_tacos(c);
       }},
      // A leg of three front faces: the neighbour does not link back.
      {"Illegal Face Mesh (one-way link)",
       [](Front3& t, int32_t p, int32_t q, int32_t r, int32_t) {
         const int32_t c = t.f.common_cell3(p, q, r), b = t.f.nabor(c, 1);
         t.f.patch_nabor(b, c, t.f.nabor(c, 2));
         t.f.rebuild_tacos(c);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Front3 t;
    const int32_t p = t.node(0, 0, 0), q = t.node(1, 0, 0), r = t.node(0, 1, 0),
                  s = t.node(0.3, 0.3, 0.8);
    cavity(t, p, q, r, s);
    t.node(5, 5, 5);  // loose
    t.finish();
    t.f.build_tacos();
    EXPECT_EQ(error_of([&] { c.run(t, p, q, r, s); }), c.message);
  }
  EXPECT_NE(debug_.text().find("Illegal Face Mesh (k2=0)"), std::string::npos);
}

// valid_taco on the taco of side (Q, R) in the cavity P, Q, R, S (its
// diagonal P-S on the z axis) against one leg of two free nodes: a leg
// through either new face or inside the spheroid round the diagonal
// refuses it; a leg clear of them, or through a face of whose corners it
// stands for one, does not.
TEST_F(FrontTaco, ValidTacoAgainstOneLeg) {
  struct Case {
    const char* what;
    DPoint3 a, b;
    bool stands_for_R;
    bool valid;
  };
  const Case cases[] = {
      {"through face (P, R, S)", {-0.3, 0.25, 0.25}, {0.3, 0.25, 0.25}, false, false},
      {"through face (P, S, Q)", {0.25, -0.3, 0.25}, {0.25, 0.3, 0.25}, false, false},
      {"inside the spheroid", {0.05, 0.05, 0.5}, {0.1, 0.1, 0.5}, false, false},
      {"clear of both", {0.3, 0.3, 0.1}, {0.35, 0.3, 0.1}, false, true},
      {"through (P, R, S), standing for R", {-0.3, 0.25, 0.25}, {0.3, 0.25, 0.25}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Front3 t;
    const int32_t P = t.node(0, 0, 0), Q = t.node(1, 0, 0), R = t.node(0, 1, 0), S = t.node(0, 0, 1);
    cavity(t, P, Q, R, S);
    const int32_t a = t.node(c.a), b = t.node(c.b);
    t.finish();
    if (c.stands_for_R) t.f.parent[a] = t.f.parent[R];
    t.f.nearset[a].push(b);
    t.f.nearset[b].push(a);
    const Taco taco = taco_on(t, P, Q, R, S);
    EXPECT_EQ(t.f.valid_taco(taco), c.valid);
  }
}
