// FrontMesh in 3-D: the hit and cut searches, the node proposal, the
// advance with its gates (solid angle, hits, joint snap), the tunnel and the
// link check, on small hand-built fronts.
#include "mesh/generation/tests/front_mesh3d_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/service_thread_vector.h"
#include "base/tests/log_capture.h"

namespace {

class FrontMesh3d : public testing::Test {
 protected:
  DebugCapture debug_;
};

// A large triangle over the origin in the plane z, facing down (towards
// the fan) or up.
int32_t roof(Front3& t, double z, bool down) {
  const double h = t.h;
  const int32_t a = t.node(-3 * h, -3 * h, z), b = t.node(3 * h, -3 * h, z), c = t.node(0, 4 * h, z);
  return t.tri(a, b, c, DPoint3{0, 0, down ? z - 1 : z + 1});
}

void propose(Front3& t, int32_t v, const DPoint3& dir) {
  t.f.protodir[v] = dir;
  t.f.protoscale[v] = t.h;
  t.f.protopos[v] = DPoint3{t.f.pos[v].x + t.h * dir.x, t.f.pos[v].y + t.h * dir.y,
                            t.f.pos[v].z + t.h * dir.z};
}

}  // namespace

// find_hits from the centre of a flat fan: distances in steps within three
// steps only, one-sided, never the node's own cells.
TEST_F(FrontMesh3d, HitsOfANodeProposal) {
  struct Case {
    const char* what;
    double z;
    bool down;
    DPoint3 dir;
    bool hit;
    double dist;
  };
  const Case cases[] = {
      {"2.9 steps", 2.9, true, {0, 0, 1}, true, 2.9},
      {"3.1 steps", 3.1, true, {0, 0, 1}, false, 0},
      {"from behind", 2.0, false, {0, 0, 1}, false, 0},
      {"parallel", 2.0, true, {1, 0, 0}, false, 0},
      {"back across the own cells", -2.0, false, {0, 0, -1}, true, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FlatFan t;
    const int32_t r = roof(t, c.z, c.down);
    t.finish();
    propose(t, t.centre, c.dir);
    t.f.find_hits(t.centre);
    if (!c.hit) {
      EXPECT_EQ(t.f.hitcells.size(), 0);
      continue;
    }
    ASSERT_EQ(t.f.hitcells.size(), 1);
    EXPECT_EQ(t.f.hitcells[1], r);
    EXPECT_NEAR(t.f.hitdist[1], c.dist, 1e-12);
  }
}

// The hit scans leave no marks behind: repeated scans, a scan from a cell
// in between, and a cell that dies and comes back all see the same roof.
TEST_F(FrontMesh3d, HitScansForgetTheirMarks) {
  FlatFan t;
  const int32_t r = roof(t, 2.0, true);
  t.finish();
  propose(t, t.centre, {0, 0, 1});
  auto hits_roof = [&](const char* what) {
    SCOPED_TRACE(what);
    t.f.find_hits(t.centre);
    ASSERT_EQ(t.f.hitcells.size(), 1);
    EXPECT_EQ(t.f.hitcells[1], r);
    EXPECT_NEAR(t.f.hitdist[1], 2.0, 1e-12);
  };
  hits_roof("first scan");
  hits_roof("second scan");
  t.f.find_hits_k(1, DPoint3{0, 0, 1}, t.h);
  ASSERT_EQ(t.f.hitcells.size(), 1);
  EXPECT_EQ(t.f.hitcells[1], r);
  hits_roof("after a scan from a cell");
  t.f.cellflags[r] &= static_cast<uint16_t>(~CELL_LIVE);
  t.f.find_hits(t.centre);
  EXPECT_EQ(t.f.hitcells.size(), 0);
  t.f.find_hits_k(1, DPoint3{0, 0, 1}, t.h);
  EXPECT_EQ(t.f.hitcells.size(), 0);
  t.f.cellflags[r] |= CELL_LIVE;
  hits_roof("after the roof came back");
}

// near_cells: entry 1 the node's cells, entry 2 the other cells of the
// listed nodes.
TEST_F(FrontMesh3d, NearCells) {
  FlatFan t;
  const int32_t far = t.node(3, 3, 0);
  const int32_t extra = t.tri(t.ring[1], t.ring[0], far);
  t.finish();
  LVector2 list;
  t.f.near_cells(t.centre, list, t.f.nearset[t.centre]);
  EXPECT_EQ(list[1].size(), 6);
  for (int32_t c = 1; c <= 6; ++c) EXPECT_NE(list[1].find(c), 0);
  ASSERT_EQ(list[2].size(), 1);
  EXPECT_EQ(list[2][1], extra);
}

// The two cut tests against one leg a-b and the triangle (p1, p2, p3) in
// z = 0: cut_cell counts a leg that ends on the triangle, cut_cellp only a
// strict crossing; a leg standing for a triangle's parent never cuts; with
// no boxes gathered nothing is seen.
TEST_F(FrontMesh3d, CutTests) {
  struct Case {
    const char* what;
    DPoint3 a, b;
    bool same_parent, no_boxes;
    bool cut, cutp;
  };
  const Case cases[] = {
      {"crossing", {0.25, 0.25, -0.5}, {0.25, 0.25, 0.5}, false, false, true, true},
      {"ends on it (t = 1)", {0.25, 0.25, 0}, {0.25, 0.25, 1}, false, false, true, false},
      {"ends on it (t = 0)", {0.25, 0.25, 1}, {0.25, 0.25, 0}, false, false, true, false},
      {"beside it", {2, 2, -0.5}, {2, 2, 0.5}, false, false, false, false},
      // Its line meets the triangle 8 % of its length past its end.
      {"long, ending short of it", {0.25, 0.25, 0.8}, {0.25, 0.25, 10.8}, false, false, true, false},
      {"one of its parents", {0.25, 0.25, -0.5}, {0.25, 0.25, 0.5}, true, false, false, false},
      {"no boxes", {0.25, 0.25, -0.5}, {0.25, 0.25, 0.5}, false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Front3 t;
    const int32_t p1 = t.node(0, 0, 0), p2 = t.node(1, 0, 0), p3 = t.node(0, 1, 0);
    const int32_t a = t.node(c.a), b = t.node(c.b);
    if (c.same_parent) t.f.parent[a] = t.f.parent[p1];
    t.f.node_resize();
    if (!c.no_boxes) {
      const double bounds[6] = {-3, -3, -3, 3, 3, 3};
      t.f.build_boxes(bounds, 1, 10);
      t.f.nodeboxes.gather(t.f.pos[p1], true);
    }
    t.f.nearset[a].push(b);
    t.f.nearset[b].push(a);
    EXPECT_EQ(t.f.cut_cell(p1, p2, p3), c.cut);
    EXPECT_EQ(t.f.cut_cellp(p1, p2, t.f.pos[p3]), c.cutp);
  }
}

// On a flat front at uniform spacing the proposal is the face normal, one
// spacing long, and the free space is half the sphere.
TEST_F(FrontMesh3d, ProposalOnAFlatFront) {
  for (double h : {0.5, 1.0, 40.0}) {
    SCOPED_TRACE(h);
    FlatFan t(h);
    t.finish();
    const int32_t v = t.centre;
    EXPECT_NEAR(t.f.protodir[v].x, 0, 1e-12);
    EXPECT_NEAR(t.f.protodir[v].y, 0, 1e-12);
    EXPECT_NEAR(t.f.protodir[v].z, 1, 1e-12);
    EXPECT_NEAR(t.f.protoscale[v], h, 1e-9 * h);
    EXPECT_NEAR(t.f.protopos[v].z, h, 1e-9 * h);
    EXPECT_NEAR(t.f.solidang[v], 0.5, 1e-9);
  }
}

// A fan with its ring tilted up and down: the solid angle vertex_data
// builds from the ring's shared terms is, bit for bit, the signed sum of
// tetra_solid_angle over the corners (P, proposal, next, this) it stands
// for, at the centre (six corners) and at the ring nodes (three).
TEST_F(FrontMesh3d, SolidAngleFromTheRingTermsIsTheCornersSum) {
  struct BumpyFan : FlatFan {
    BumpyFan() {
      const double dz[6] = {0.31, -0.17, 0.05, 0.42, -0.29, 0.11};
      for (int k = 0; k < 6; ++k) f.pos[ring[k]].z = vol.pos[f.parent[ring[k]]].z = dz[k];
    }
  } t;
  t.finish();
  for (int32_t v = 1; v <= t.f.nnodes; ++v) {
    SCOPED_TRACE(v);
    const LVector& ns = t.f.nearset[v];
    ASSERT_GT(ns.size(), 2);
    const DPoint3 P = t.f.pos[v], X = t.f.protopos[v];
    double sum = 0;
    for (int32_t i = 1; i <= ns.size(); ++i) {
      const DPoint3& pi = t.f.pos[ns[i]];
      const DPoint3& pj = t.f.pos[ns[i == ns.size() ? 1 : i + 1]];
      const double a = tetra_solid_angle(P, X, pj, pi);
      sum += signed_tet_volume(X, pj, pi, P) > 0 ? a : -a;
    }
    EXPECT_EQ(t.f.solidang[v], sum < 0 ? sum + 1 : sum);
  }
}

// An advance that leaves its ring's proposals to the caller: refreshing
// the ring afterwards gives, bit for bit, what the advance that refreshes
// it gives, neighbour lists included.
TEST_F(FrontMesh3d, RingLeftByAnAdvanceRefreshesAsWithIt) {
  FlatFan now, later;
  for (FlatFan* t : {&now, &later}) {
    t->f.pos[t->ring[2]].z = t->vol.pos[t->f.parent[t->ring[2]]].z = 0.2;
    t->finish();
  }
  later.f.leave_ring_data(true);
  ASSERT_EQ(now.f.advance3d(now.centre, 0), 1);
  ASSERT_EQ(later.f.advance3d(later.centre, 0), 1);
  later.f.leave_ring_data(false);
  for (int32_t v : later.ring) later.f.vertex_data(v);
  auto bits = [](const DPoint3& p) { return std::vector<double>{p.x, p.y, p.z}; };
  for (int32_t v = 1; v <= now.f.nnodes; ++v) {
    SCOPED_TRACE(v);
    EXPECT_EQ(bits(later.f.protopos[v]), bits(now.f.protopos[v]));
    EXPECT_EQ(bits(later.f.protodir[v]), bits(now.f.protodir[v]));
    EXPECT_EQ(later.f.protoscale[v], now.f.protoscale[v]);
    EXPECT_EQ(later.f.solidang[v], now.f.solidang[v]);
    const LVector &a = later.f.nearset[v], &b = now.f.nearset[v];
    ASSERT_EQ(a.size(), b.size());
    for (int32_t i = 1; i <= a.size(); ++i) EXPECT_EQ(a[i], b[i]);
  }
}

// A bumpy sheet of 48 x 48 nodes over a border spacing that varies from
// node to node, its border boxes without reach: past the size at which the
// whole front's proposals go to the workers. On three and on eight workers
// and with no owner at all, every proposal and neighbour list must
// come out the same bit for bit, kept steps included.
TEST_F(FrontMesh3d, ProposalsOnWorkersAreTheNodeOrderOnes) {
  constexpr int kSide = 48;
  struct Sheet : Front3 {
    PDEData problem{nullptr, nullptr, "proposals", "", 1, 0};
    explicit Sheet(ServiceThreadVector* pool) : Front3(0.1) {
      if (pool) {
        problem.mesh_pool = pool;
        vol.owner = &problem;
      }
      int32_t id[kSide][kSide];
      for (int i = 0; i < kSide; ++i)
        for (int j = 0; j < kSide; ++j) {
          const double x = 0.1 * i, y = 0.1 * j;
          id[i][j] = node(x, y, 0.05 * std::sin(3 * x) * std::cos(2 * y));
        }
      for (int i = 0; i + 1 < kSide; ++i)
        for (int j = 0; j + 1 < kSide; ++j) {
          tri(id[i][j], id[i + 1][j], id[i + 1][j + 1]);
          tri(id[i][j], id[i + 1][j + 1], id[i][j + 1]);
        }
      vol.borders.Resize(1, 1);
      for (int32_t n = 1; n <= vol.nnodes; ++n)
        vol.borders[1].push(n, 0.05 + 0.1 * std::fabs(std::sin(0.37 * n)));
      vol.build_border_boxes(1);
      for (int32_t n = 1; n <= f.nnodes; ++n) f.naborize2(n);
      f.node_resize();
      f.cell_resize();
      for (int32_t c = 1; c <= f.ncells; ++c) f.face_data(c);
      f.keep_steps(true);
    }
    ~Sheet() { vol.owner = nullptr; }
  };
  ServiceThreadVector eight(8, nullptr, nullptr), three(3, nullptr, nullptr);
  // As on a quiet machine, so that the job reaches the workers.
  for (ServiceThreadVector* pool : {&eight, &three}) pool->set_others_running(0);
  Sheet plain(nullptr), few(&three), many(&eight);
  ASSERT_FALSE(many.vol.borderboxes[1].empty());
  ASSERT_EQ(many.vol.borderboxes[1].reach, 0);
  auto bits = [](const DPoint3& p) { return std::vector<double>{p.x, p.y, p.z}; };
  auto same = [&](Sheet& a, Sheet& b) {
    for (int32_t v = 1; v <= a.f.nnodes; ++v) {
      SCOPED_TRACE(v);
      ASSERT_EQ(bits(a.f.protopos[v]), bits(b.f.protopos[v]));
      ASSERT_EQ(bits(a.f.protodir[v]), bits(b.f.protodir[v]));
      ASSERT_EQ(a.f.protoscale[v], b.f.protoscale[v]);
      ASSERT_EQ(a.f.solidang[v], b.f.solidang[v]);
      const LVector &x = a.f.nearset[v], &y = b.f.nearset[v];
      ASSERT_EQ(x.size(), y.size());
      for (int32_t i = 1; i <= x.size(); ++i) ASSERT_EQ(x[i], y[i]);
    }
  };
  // Twice: fresh step integrations, then the kept ones, with a node moved
  // and a spacing changed in between so that some are integrated anew.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    const uint64_t before[2] = {three.calls(), eight.calls()};
    for (Sheet* t : {&plain, &few, &many}) t->f.refresh_proposals();
    EXPECT_GT(three.calls(), before[0]);
    EXPECT_GT(eight.calls(), before[1]);
    same(plain, few);
    same(plain, many);
    for (Sheet* t : {&plain, &few, &many}) {
      t->f.pos[500].z += 0.01;
      t->f.nodescale[1200] = 0.07;
    }
  }
  // The spacing varies, so the steps are not all one length.
  double lo = 1e300, hi = 0;
  for (int32_t v = 1; v <= plain.f.nnodes; ++v) {
    lo = std::min(lo, plain.f.protoscale[v]);
    hi = std::max(hi, plain.f.protoscale[v]);
  }
  EXPECT_LT(lo, 0.9 * hi);
}

// While steps are kept, a node whose position, direction and spacing are
// bit for bit unchanged keeps its step, even over a spacing field that has
// moved under it; new inputs are integrated anew, and keeping again
// forgets what was kept.
TEST_F(FrontMesh3d, KeptSteps) {
  FlatFan t(1.0);
  t.finish();
  const int32_t v = t.centre;
  t.f.keep_steps(true);
  t.f.vertex_data(v);
  EXPECT_NEAR(t.f.protoscale[v], 1.0, 1e-9);
  t.vol.gspace = 2.0;
  t.f.vertex_data(v);
  EXPECT_NEAR(t.f.protoscale[v], 1.0, 1e-9);
  t.f.nodescale[v] = 2.0;
  t.f.vertex_data(v);
  EXPECT_NEAR(t.f.protoscale[v], 2.0, 1e-9);
  t.f.nodescale[v] = 1.0;
  t.f.keep_steps(true);
  t.f.vertex_data(v);
  const double kept = t.f.protoscale[v];
  EXPECT_GT(kept, 1.5);
  t.f.keep_steps(false);
  t.f.vertex_data(v);
  EXPECT_EQ(t.f.protoscale[v], kept);
}

// A spacing that is not positive (a mesh control gone negative) ends the
// step integration instead of walking backwards for ever.
TEST_F(FrontMesh3d, StepIntegrationStopsOnASpacingThatIsNotPositive) {
  FlatFan t;
  t.vol.gspace = -0.5;
  t.finish();
  const double step = t.f.protoscale[t.centre];
  EXPECT_TRUE(std::isfinite(step));
  EXPECT_NEAR(step, 0.05, 1e-12);
}

// The gates of advance3d: a jutting node (solid angle above 0.667) stays;
// a face 0.9 steps ahead refuses, at 1.2 steps the step is halved to the
// hit (0.6 of the proposal), at 2.5 the full step is taken; a face within
// clearance (half the step) of the proposal refuses. An advance
// builds one positive tetrahedron per cell, moves the face tags into them
// and moves the front node onto the new volume node.
TEST_F(FrontMesh3d, AdvanceGates) {
  struct Case {
    const char* what;
    double solid;  // < 0: as computed
    double roof;   // 0: none
    double wall;   // > 0: a face beside the proposal at this distance from it
    int result;
    double z;  // the node's height afterwards
  };
  const Case cases[] = {
      {"solid angle 0.7", 0.7, 0, 0, 0, 0},
      {"solid angle 0.6", 0.6, 0, 0, 1, 1.0},
      {"hit at 0.9 steps", -1, 0.9, 0, 0, 0},
      {"hit at 1.2 steps", -1, 1.2, 0, 1, 0.6},
      {"hit at 2.5 steps", -1, 2.5, 0, 1, 1.0},
      {"a face 0.3 beside the proposal", -1, 0, 0.3, 0, 0},
      {"a face 0.7 beside the proposal", -1, 0, 0.7, 1, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FlatFan t;
    if (c.roof > 0) roof(t, c.roof, true);
    if (c.wall > 0) {
      // Upright, parallel to the proposal, and clear of the new faces' legs.
      const double x = c.wall;
      t.tri(t.node(x, -1, 0.9), t.node(x, 1, 0.9), t.node(x, 0, 2), DPoint3{0, 0, 1});
    }
    t.finish();
    for (int32_t x = 1; x <= 6; ++x) t.f.facebdid[x] = 3;
    const int32_t v = t.centre, before = t.f.parent[v];
    if (c.solid >= 0) t.f.solidang[v] = c.solid;
    EXPECT_EQ(t.f.advance3d(v, 0), c.result);
    EXPECT_NEAR(t.f.pos[v].z, c.z, 1e-9);
    if (c.result == 0) {
      EXPECT_EQ(t.vol_cells(), 0);
      EXPECT_EQ(t.f.parent[v], before);
      continue;
    }
    ASSERT_EQ(t.vol_cells(), 6);
    double least = 0;
    EXPECT_NEAR(t.volume(&least), 6 * (std::sqrt(3.0) / 4) * c.z / 3, 1e-9);
    EXPECT_GT(least, 0);
    const int32_t u = t.f.parent[v];
    EXPECT_EQ(u, t.vol.nnodes);
    EXPECT_NEAR(t.vol.pos[u].z, c.z, 1e-9);
    for (int32_t k = 1; k <= 6; ++k) {
      EXPECT_EQ(t.vol.sbdid_tags(k, 4), 3);
      EXPECT_EQ(t.vol.nodix(k, 4), u);
      EXPECT_EQ(t.f.facebdid[k], 0);
    }
  }
}

// The joint snap length is a length in model units (the sum of the joint
// node's distances to the node and to its proposal below 1.4), not a
// multiple of the step: at spacing 1 the sums 1.3 and 1.5 fall either side;
// on a front a few thousandths across a joint five steps out is still
// taken over, and at spacing 100 one a tenth of a step from the proposal
// is not. A joint taken over in the front's own plane gives flat
// tetrahedra: the advance is refused and the joint stays free.
TEST_F(FrontMesh3d, JointSnapIsInModelUnits) {
  struct Case {
    const char* what;
    double h;
    DPoint3 joint;
    int result;
    bool taken;
  };
  const Case cases[] = {
      {"sum 1.3", 1, {0, 0, 1.15}, 1, true},
      {"sum 1.5", 1, {0, 0, 1.25}, 1, false},
      {"0.01 across: five steps out", 0.001, {0, 0, 0.005}, 1, true},
      {"1000 across: a tenth of a step", 100, {0, 0, 110}, 1, false},
      {"in the front's plane", 1, {0.1, 0.1, 0.005}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FlatFan t(c.h);
    Domain d(nullptr, "snap");
    t.f.frontdomain = &d;
    const int32_t u = t.vol.new_node(c.joint, 0);
    t.vol.nodescale[u] = c.h;
    d.feature_joints.insert_sorted(u);
    t.finish();
    const int32_t v = t.centre;
    EXPECT_EQ(t.f.advance3d(v, 0), c.result);
    EXPECT_EQ(t.f.parent[v] == u, c.taken);
    EXPECT_EQ(d.feature_joints.size(), c.taken ? 0 : 1);
    const double z = c.result == 0 ? 0 : (c.taken ? c.joint.z : c.h);
    EXPECT_NEAR(t.f.pos[v].z, z, 1e-9 * c.h);
  }
}

// A triangle of the fan faced by another 0.8 steps above it, vertex over
// vertex: the advance bridges them with a prism of three tetrahedra and
// six new front triangles facing out of the prism, and returns -1. minhit
// is at the value the node front reaches after a pass without progress,
// so that the hit at 0.8 steps does not refuse first.
TEST_F(FrontMesh3d, TunnelBetweenFacingTriangles) {
  FlatFan t;
  const int32_t e = 1;  // (centre, ring0, ring1)
  int32_t lifted[3];
  for (int k = 1; k <= 3; ++k) {
    const DPoint3& p = t.f.pos[t.f.nodix(e, k)];
    lifted[k - 1] = t.node(p.x, p.y, p.z + 0.8);
  }
  const int32_t b = t.tri(lifted[0], lifted[1], lifted[2], DPoint3{0.3, 0.3, 0});
  t.finish();
  t.f.facebdid[e] = 5;
  t.f.facebdid[b] = 6;
  t.f.minhit = 0.5;
  const int32_t cells_before = t.f.ncells;
  EXPECT_EQ(t.f.advance3d(t.centre, 1), -1);
  EXPECT_FALSE(t.f.cell_live(e));
  EXPECT_FALSE(t.f.cell_live(b));
  EXPECT_EQ(t.f.ncells, cells_before + 6);
  ASSERT_EQ(t.vol_cells(), 3);
  double least = 0;
  EXPECT_NEAR(t.volume(&least), (std::sqrt(3.0) / 4) * 0.8, 1e-9);
  EXPECT_GT(least, 0);
  // The new faces look out of the prism.
  DPoint3 mid{0, 0, 0};
  for (int32_t n : {t.centre, t.ring[0], t.ring[1]}) {
    mid.x += t.f.pos[n].x / 3;
    mid.y += t.f.pos[n].y / 3;
  }
  mid.z = 0.4;
  for (int32_t c = cells_before + 1; c <= t.f.ncells; ++c) {
    ASSERT_TRUE(t.f.cell_live(c));
    EXPECT_LT(signed_tet_volume(t.f.pos[t.f.nodix(c, 1)], t.f.pos[t.f.nodix(c, 2)],
                                t.f.pos[t.f.nodix(c, 3)], mid),
              0);
  }
  // Both face tags went into the tetrahedra, none is left on the front.
  int tags = 0;
  for (int32_t k = 1; k <= 3; ++k) tags += t.vol.sbdid_tags(k, 4);
  EXPECT_EQ(tags, 11);
  EXPECT_EQ(t.f.linkable[t.ring[0]], 0);
}

// link_check: a front node inside a tetrahedron of the region is reported
// once however often the check runs; a tetrahedron without volume every
// time.
TEST_F(FrontMesh3d, LinkCheckReportsEachPairOnce) {
  Front3 t;
  int32_t c[4];
  const DPoint3 corners[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int k = 0; k < 4; ++k) c[k] = t.vol.new_node(corners[k], 0);
  t.vol.make_tetrahedron(c[0], c[1], c[2], c[3], 1);
  t.vol.make_tetrahedron(c[0], c[2], c[1], c[3], 1);  // inside out
  const int32_t v = t.node(0.1, 0.1, 0.1);
  t.f.node_resize();
  t.f.link_check("ADVANCE", v);
  t.f.link_check("ADVANCE", v);
  const std::string text = debug_.text();
  const std::string inside = "ADVANCE ILLEGAL LINK!\nNODE 1(P5) IS INSIDE CELL 1\n(1,2,3,4)";
  const size_t first = text.find(inside);
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text.find(inside, first + 1), std::string::npos);
  EXPECT_EQ(t.f.reported.size(), 1);
  const std::string negative = "ADVANCE ILLEGAL LINK!\nCELL 2(1,3,2,4)\nHAS NEGATIVE VOLUME";
  const size_t n1 = text.find(negative);
  ASSERT_NE(n1, std::string::npos);
  EXPECT_NE(text.find(negative, n1 + 1), std::string::npos);
}

// ring_cut against the side-by-side test it stands for: each face from a
// ring side to the proposal checked with cut_cellp over the boxes gathered
// round the side's two nodes. Small boxes, so that a leg is within reach of
// some sides' nodes only, and random legs and proposals over the fan.
TEST_F(FrontMesh3d, RingCutIsTheSideBySideTest) {
  Front3 t;
  const int32_t c = t.node(0, 0, 0);
  int32_t ring[6];
  for (int i = 0; i < 6; ++i)
    ring[i] = t.node(std::cos(i * M_PI / 3), std::sin(i * M_PI / 3), 0.1 * (i % 2));
  for (int i = 0; i < 6; ++i) t.tri(c, ring[i], ring[(i + 1) % 6], DPoint3{0, 0, 1});
  int32_t legs[8][2];
  for (auto& leg : legs) {
    leg[0] = t.node(5, 5, 5);
    leg[1] = t.node(5, 5, 6);
  }
  t.finish();
  ASSERT_EQ(t.f.nearset[c].size(), 6);
  for (auto& leg : legs) {
    t.f.nearset[leg[0]].push(leg[1]);
    t.f.nearset[leg[1]].push(leg[0]);
  }
  std::mt19937 rng(63);
  std::uniform_real_distribution<double> u(-1, 1);
  int cut = 0, clear = 0;
  for (int trial = 0; trial < 400; ++trial) {
    for (auto& leg : legs) {
      const DPoint3 m{1.6 * u(rng), 1.6 * u(rng), 0.6 + 0.7 * u(rng)};
      const DPoint3 d{0.5 * u(rng), 0.5 * u(rng), 0.5 * u(rng)};
      t.f.pos[leg[0]] = DPoint3{m.x - d.x, m.y - d.y, m.z - d.z};
      t.f.pos[leg[1]] = DPoint3{m.x + d.x, m.y + d.y, m.z + d.z};
    }
    t.f.protopos[c] = DPoint3{0.4 * u(rng), 0.4 * u(rng), 0.9 + 0.3 * u(rng)};
    const double bounds[6] = {-2, -2, -1, 2, 2, 2};
    t.f.build_boxes(bounds, 1, 0.4);
    bool expected = false;
    for (int i = 0; i < 6 && !expected; ++i) {
      t.f.nodeboxes.gather(t.f.pos[ring[i]], true);
      t.f.nodeboxes.gather(t.f.pos[ring[(i + 1) % 6]], false);
      expected = t.f.cut_cellp(ring[i], ring[(i + 1) % 6], t.f.protopos[c]);
    }
    ASSERT_EQ(t.f.ring_cut(c), expected ? 1 : 0) << "trial " << trial;
    (expected ? cut : clear) += 1;
  }
  // Both answers come up often enough for the comparison to mean something.
  EXPECT_GT(cut, 40);
  EXPECT_GT(clear, 40);
}
