// Reconnection of tetrahedral meshes on small fixtures: the relinking of a
// refilled cavity, the weights and refusals of the evaluations, leg
// splits, recentering of interior and boundary nodes, cavity refills for
// swaps, purges and insertions, and rollbacks that leave every table as it
// was (next to a split boundary leg too).
#include "geometry/domain.h"  // before the mesh: its node kinds hide the domain's classes

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/rt_exception.h"
#include "base/window_services.h"
#include "control/pde_data.h"
#include "datafiles/debug_mesh.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/tests/comp_mesh_fixtures.h"
#include "mesh/model/tests/test_meshes.h"
#include "mesh/refinement/comp_refine.h"
#include "mesh/refinement/core_refine.h"
#include "numerics/point_math.h"
#include "mesh/refinement/reconnect.h"
#include "mesh/refinement/reconnect3d.h"
#include "mesh/refinement/refinement_parts.h"
#include "mesh/refinement/tests/mesh3d_checks.h"
#include "mesh/refinement/tests/refine_test_support.h"

namespace {

class Reconnect3d : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
    register_refinement_parts();
    register_reconnection3d();
  }
  void SetUp() override {
    pd.reconnect_given = 1;
    pd.reconnect_passes = 3;
    pd.swaptrigger = pd.splittrigger = pd.inserttrigger = pd.purgetrigger = 1;
    for (BVector* t : {&pd.swaplegs, &pd.splitlegs, &pd.insertnodes, &pd.purgenodes,
                       &pd.recenternodes, &pd.anyreconnect}) {
      t->resize(1, 1);
      (*t)[1] = 1;
    }
  }
  // The links, sides and legs built, node scales `scale`, the records on.
  void finish(CompMesh& m, double scale) {
    m.build_side_lists(false);
    m.build_leg_lists(true);
    // Legs along a marked edge are of that edge (the check asks it).
    for (int32_t l = 1; l <= m.nlegs; ++l) {
      int32_t a = 0, b = 0;
      if (m.leg_nodes(a, b, l) == 0) continue;
      if (const int32_t e = m.common_edge(a, b); e > 0) {
        m.legkind[l] = Edge;
        m.lbdid[l] = e;
      }
    }
    m.owner = &pd;
    m.refinedata = 1;
    m.gspace = scale;
    for (int32_t n = 1; n <= m.nnodes; ++n) m.nodescale[n] = scale;
    m.build_spheres(nullptr);
  }
  void cube(CompMesh& m, int n) {
    build_cubes(m, n);
    finish(m, 1.0);
  }
  PDEData pd{nullptr, nullptr, "reconnect3d", "", 1, 0};
};

// A bipyramid: the leg a = (0, 0, -h), b = (0, 0, h) inside a ring of
// three nodes of radius 1 in z = 0, three cells around the leg.
int32_t bipyramid(CompMesh& m, double h) {
  m.set_cell_type(3, 1, 1);
  const int32_t a = add_node(m, 0, 0, -h), b = add_node(m, 0, 0, h);
  int32_t r[3];
  for (int i = 0; i < 3; ++i) {
    const double t = 2 * 3.14159265358979 * i / 3;
    r[i] = add_node(m, std::cos(t), std::sin(t), 0);
  }
  for (int i = 0; i < 3; ++i) {
    int32_t v[4] = {a, b, r[i], r[(i + 1) % 3]};
    if (m.tet_volume(v[0], v[1], v[2], v[3]) < 0) std::swap(v[2], v[3]);
    m.make_tetrahedron(v[0], v[1], v[2], v[3], 1);
  }
  m.resolve_nabors3(0);
  return a;
}

int32_t leg_between(const CoreMesh& m, int32_t a, int32_t b) {
  for (int32_t l = 1; l <= m.nlegs; ++l) {
    int32_t p = 0, q = 0;
    if (m.leg_live(l) && m.leg_nodes(p, q, l) && ((p == a && q == b) || (p == b && q == a)))
      return l;
  }
  return 0;
}

// Every table of the mesh over its entity rows, as text: two snapshots
// are equal when the mesh is exactly as it was (rows made meanwhile must
// be dead).
std::vector<std::string> snapshot(const CompMesh& m) {
  std::vector<std::string> out;
  auto list = [](const LVector& v) {
    std::string s;
    for (int32_t i = 1; i <= v.size(); ++i) s += std::to_string(v[i]) + ",";
    return s;
  };
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (!m.cell_live(c)) continue;
    std::string s = "c" + std::to_string(c) + ":" + std::to_string(m.cellflags[c]) + ":" +
                    std::to_string(m.cellreg[c]) + ":";
    for (int k = 1; k <= 4; ++k)
      s += std::to_string(m.nodix(c, k)) + "/" + std::to_string(m.nabor(c, k)) + "/" +
           std::to_string(m.sidix(c, k)) + " ";
    for (int k = 1; k <= 6; ++k) s += std::to_string(m.legix(c, k)) + " ";
    out.push_back(s);
  }
  for (int32_t n = 1; n <= m.nnodes; ++n) {
    if (!m.node_live(n)) continue;
    char p[96];
    std::snprintf(p, sizeof p, "%.17g,%.17g,%.17g", m.pos[n].x, m.pos[n].y, m.pos[n].z);
    out.push_back("n" + std::to_string(n) + ":" + p + ":" + list(m.nodecells[n]));
  }
  for (int32_t s = 1; s <= m.nsides; ++s)
    if (m.side_live(s))
      out.push_back("s" + std::to_string(s) + ":" + std::to_string(m.sidecells(s, 1)) + "," +
                    std::to_string(m.sidecells(s, 2)) + ":" + std::to_string(m.sideflags[s]) +
                    ":" + std::to_string(m.sidekind[s]) + ":" + std::to_string(m.sbdid[s]));
  for (int32_t l = 1; l <= m.nlegs; ++l)
    if (m.leg_live(l))
      out.push_back("l" + std::to_string(l) + ":" + list(m.legcells[l]) + ":" +
                    std::to_string(m.legflags[l]) + ":" + std::to_string(m.legkind[l]));
  return out;
}

// Face and leg numbers by their nodes (sorted), for the live cells.
std::map<std::string, int32_t> numbers_by_nodes(const CompMesh& m, int32_t skip) {
  std::map<std::string, int32_t> out;
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (!m.cell_live(c)) continue;
    for (int k = 1; k <= 4; ++k) {
      int32_t v[3];
      m.face_nodes3(v[0], v[1], v[2], c, k);
      std::sort(v, v + 3);
      if (v[0] == skip || v[1] == skip || v[2] == skip) continue;
      out["f" + std::to_string(v[0]) + "," + std::to_string(v[1]) + "," + std::to_string(v[2])] =
          m.sidix(c, k);
    }
    for (int k = 1; k <= 6; ++k) {
      int32_t a, b;
      m.cell_leg_nodes3(a, b, c, k);
      if (a > b) std::swap(a, b);
      if (a == skip || b == skip) continue;
      out["l" + std::to_string(a) + "," + std::to_string(b)] = m.legix(c, k);
    }
  }
  return out;
}

void expect_unchanged(const std::vector<std::string>& before, const CompMesh& m,
                      const char* what) {
  const std::vector<std::string> after = snapshot(m);
  EXPECT_EQ(after.size(), before.size()) << what;
  for (size_t i = 0; i < before.size() && i < after.size(); ++i)
    EXPECT_EQ(after[i], before[i]) << what;
}

// A cavity cut out and refilled with cells of the same nodes, relinked
// through the saved tables: every link, side and leg number outside the
// cavity is as before, and the mesh checks.
TEST_F(Reconnect3d, RelinkedCavityRestoresEveryLink) {
  CompMesh m(nullptr, 1, 0);
  cube(m, 2);
  const int32_t centre = node_at(m, DPoint3{1, 1, 1});
  const std::multiset<std::string> shape = topology(m);
  const std::map<std::string, int32_t> before = numbers_by_nodes(m, centre);
  LVector cavity;
  cavity.assign(m.nodecells[centre]);
  m.sbdidsave.Resize(0, 6, 4 * cavity.size());
  m.lbdidsave.Resize(0, 4, 6 * cavity.size());
  std::vector<std::array<int32_t, 4>> rows;
  for (int32_t i = 1; i <= cavity.size(); ++i) {
    const int32_t c = cavity[i];
    m.refresh_face3(c, m.node_slot(c, centre));
    rows.push_back({m.nodix(c, 1), m.nodix(c, 2), m.nodix(c, 3), m.nodix(c, 4)});
  }
  for (int32_t i = 1; i <= cavity.size(); ++i) {
    const int32_t c = cavity[i];
    for (int k = 1; k <= 4; ++k) m.remove_nodecell(m.nodix(c, k), c);
    m.delete_cell(c);
  }
  LVector made, flags;
  for (const auto& r : rows) made.push(m.make_tetrahedron(r[0], r[1], r[2], r[3], 1));
  flags.resize(made.size(), made.size());
  for (int32_t i = 1; i <= made.size(); ++i) flags[i] = 0;
  m.relink_cells3(made, &flags);
  CompRefine_3d::inner_links(m, made, flags);
  // The old inner faces and legs, which no new cell took.
  for (int32_t l = 1; l <= m.nlegs; ++l)
    if (m.leg_live(l) && m.legcells[l].size() == 0) m.delete_leg(l);
  for (int32_t s = 1; s <= m.nsides; ++s)
    if (m.side_live(s) && m.sidecells(s, 1) <= 0 && m.sidecells(s, 2) <= 0) m.delete_side(s);
  for (int32_t i = 1; i <= made.size(); ++i) CoreRefine::fix_bflag3(m, made[i]);
  EXPECT_EQ(topology(m), shape);
  // Faces and legs away from the centre keep their numbers.
  EXPECT_EQ(numbers_by_nodes(m, centre), before);
  for (int32_t i = 1; i <= made.size(); ++i)
    EXPECT_TRUE(flags[i] & static_cast<int32_t>(DOF_MASK_INTERIOR));
  m.mesh_compress(319, 0);
  expect_consistent_3d(m, 2, "relinked cavity");
}

// Evaluations: the split thresholds (2 spacings, 2/1.2 for a curved leg),
// the refusals, and the recentering's neighbour limit.
TEST_F(Reconnect3d, EvaluationsWeighAndRefuse) {
  struct SplitCase {
    bool warped;
    double ratio;  // leg length over the ends' spacing
    bool listed;
  };
  const SplitCase splits[] = {{false, 2.02, true}, {false, 1.98, false}, {true, 2 / 1.2 * 1.01, true},
                              {true, 2 / 1.2 * 0.99, false}};
  for (const SplitCase& t : splits) {
    CompMesh m(nullptr, 1, 0);
    cube(m, 2);
    const int32_t a = node_at(m, DPoint3{1, 1, 1}), b = node_at(m, DPoint3{2, 2, 2});
    const int32_t leg = leg_between(m, a, b);
    ASSERT_GT(leg, 0);
    m.nodescale[a] = m.nodescale[b] = std::sqrt(3.0) / t.ratio;
    if (t.warped) m.legflags[leg] |= LEG_WARP;
    double w = 0;
    EXPECT_EQ(CompRefine_3d::evaluate_splitleg(m, leg, w), RECONNECTOK);
    EXPECT_EQ(w > 1, t.listed) << t.warped << " " << t.ratio << " weight " << w;
  }
  CompMesh m(nullptr, 1, 0);
  cube(m, 2);
  double w = 0;
  const int32_t centre = node_at(m, DPoint3{1, 1, 1});
  m.legflags[1] &= static_cast<uint8_t>(~LEG_LIVE);
  EXPECT_EQ(CompRefine_3d::evaluate_splitleg(m, 1, w), DEADLEG);
  EXPECT_EQ(CompRefine_3d::evaluate_swapleg(m, 1, w), DEADLEG);
  EXPECT_EQ(CompRefine_3d::swap_leg(m, 1, nullptr), DEADLEG);
  m.legflags[1] |= LEG_LIVE;
  const std::vector<std::string> before = snapshot(m);
  EXPECT_EQ(CompRefine_3d::swap_leg(m, m.nlegs, nullptr), LOOPING);
  EXPECT_EQ(CompRefine_3d::purge_3dnode(m, m.nnodes, nullptr), LOOPING);
  m.nodekind[centre] = Joint;
  EXPECT_EQ(CompRefine_3d::evaluate_recenter_3dnode(m, centre, w), NOTINTERIOR);
  EXPECT_EQ(CompRefine_3d::recenter_3dnode(m, centre, nullptr), NOTINTERIOR);
  EXPECT_EQ(CompRefine_3d::purge_3dnode(m, centre, nullptr), NOTINTERIOR);
  m.nodekind[centre] = Interior;
  pd.splitlegs[1] = pd.recenternodes[1] = 0;
  EXPECT_EQ(CompRefine_3d::evaluate_splitleg(m, 1, w), FLAGOFF);
  EXPECT_EQ(CompRefine_3d::evaluate_recenter_3dnode(m, centre, w), FLAGOFF);
  pd.splitlegs[1] = pd.recenternodes[1] = 1;
  expect_unchanged(before, m, "refusals");
  // The centre has 14 neighbours; splits of two legs of its ring add two.
  LVector around;
  m.node_nabors(around, centre);
  ASSERT_EQ(around.size(), 14);
  EXPECT_EQ(CompRefine_3d::evaluate_recenter_3dnode(m, centre, w), RECONNECTOK);
  for (int split = 0; split < 2; ++split) {
    int32_t chosen = 0;
    for (int32_t i = 1; i <= m.nodecells[centre].size() && chosen == 0; ++i) {
      const int32_t c = m.nodecells[centre][i];
      for (int k = 1; k <= 6 && chosen == 0; ++k) {
        int32_t p, q;
        m.cell_leg_nodes3(p, q, c, k);
        if (p != centre && q != centre) chosen = m.legix(c, k);
      }
    }
    ASSERT_EQ(CompRefine_3d::split_leg(m, chosen, nullptr), RECONNECTOK);
  }
  m.node_nabors(around, centre);
  ASSERT_EQ(around.size(), 16);
  EXPECT_EQ(CompRefine_3d::evaluate_recenter_3dnode(m, centre, w), BUSYCELL);
  expect_consistent_3d(m, 2, "after two splits");
}

// Recentering: an interior node moves back among its neighbours; an Edge
// node stays on its edge, a Face node on its face; a boundary node with no
// neighbour on its own edge is refused without moving (no NaN); a move
// that would crush a cell is put back.
TEST_F(Reconnect3d, RecenteringMovesOnlyWhereItMay) {
  struct Case {
    const char* name;
    DPoint3 node, moved_to;
    int kind;          // of the node, and of the marked neighbours
    int axis_fixed;    // the coordinate(s) that must not change: 1 x, 2 y, 4 z
    int expect;
  };
  const Case cases[] = {
      {"interior", {1, 1, 1}, {1.3, 0.8, 1.2}, Interior, 0, RECONNECTOK},
      {"edge node", {0, 0, 1}, {0, 0, 1.4}, Edge, 1 | 2, RECONNECTOK},
      {"face node", {1, 1, 0}, {1.3, 0.7, 0}, Face, 4, RECONNECTOK},
      {"edge node without edge neighbours", {0, 0, 1}, {0, 0, 1.4}, -Edge, 0, NOTINTERIOR},
  };
  for (const Case& t : cases) {
    CompMesh m(nullptr, 1, 0);
    build_cubes(m, 2);
    const int32_t n = node_at(m, t.node);
    ASSERT_GT(n, 0) << t.name;
    const int kind = t.kind < 0 ? -t.kind : t.kind;
    if (kind == Edge && t.kind > 0) {
      for (int z = 0; z <= 2; ++z) {
        const int32_t e = node_at(m, DPoint3{0, 0, double(z)});
        m.nodekind[e] = Edge;
        m.nbdid[e] = 1;
      }
    } else if (kind == Edge) {
      m.nodekind[n] = Edge;
      m.nbdid[n] = 1;
    } else if (kind == Face) {
      for (int32_t v = 1; v <= m.nnodes; ++v)
        if (m.pos[v].z == 0) {
          m.nodekind[v] = Face;
          m.nbdid[v] = 2;
        }
    }
    finish(m, 1.0);
    m.pos[n] = t.moved_to;
    const DPoint3 from = m.pos[n];
    EXPECT_EQ(CompRefine_3d::recenter_3dnode(m, n, nullptr), t.expect) << t.name;
    const DPoint3 to = m.pos[n];
    EXPECT_TRUE(std::isfinite(to.x) && std::isfinite(to.y) && std::isfinite(to.z)) << t.name;
    if (t.expect != RECONNECTOK) {
      EXPECT_EQ(to.x, from.x) << t.name;
      EXPECT_EQ(to.z, from.z) << t.name;
      continue;
    }
    EXPECT_GT(pm::norm(pm::operator-(to, from)), 1e-3) << t.name;
    if (t.axis_fixed & 1) {
      EXPECT_EQ(to.x, from.x) << t.name;
    }
    if (t.axis_fixed & 2) {
      EXPECT_EQ(to.y, from.y) << t.name;
    }
    if (t.axis_fixed & 4) {
      EXPECT_EQ(to.z, from.z) << t.name;
    }
    expect_consistent_3d(m, 0, t.name);
    EXPECT_NEAR(total_volume(m), 8, 1e-12) << t.name;
  }
  // One neighbour with a tiny spacing pulls the node (already near it)
  // nearly onto itself.
  CompMesh m(nullptr, 1, 0);
  cube(m, 2);
  const int32_t n = node_at(m, DPoint3{1, 1, 1}), w = node_at(m, DPoint3{2, 1, 1});
  m.pos[n] = DPoint3{1.95, 1, 1};
  m.nodescale[w] = 1e-4;
  const std::vector<std::string> before = snapshot(m);
  EXPECT_EQ(CompRefine_3d::recenter_3dnode(m, n, nullptr), WORSERATIO);
  expect_unchanged(before, m, "bad volume");
}

// An imported surface is one face bending at its creases and corners; an
// imported edge where two such faces meet bends at its corners. A node
// where its own face or edge bends is not recentered (its face or edge
// neighbours' mean lies off the boundary); on a flat stretch of that face
// it moves within the plane.
TEST_F(Reconnect3d, RecenteringKeepsToABendingBoundary) {
  struct Case {
    const char* name;
    bool edge;  // an imported edge, else an imported face
    DPoint3 node, moved_to;
    int expect;
  };
  const Case cases[] = {
      {"face corner", false, {0, 0, 0}, {0, 0, 0}, NOTFLAT},
      {"face crease", false, {2, 0, 0}, {2, 0, 0}, NOTFLAT},
      {"flat stretch of the face", false, {2, 2, 0}, {2.3, 1.8, 0}, RECONNECTOK},
      {"edge corner", true, {0, 0, 0}, {0, 0, 0}, NOTFLAT},
      {"straight stretch of the edge", true, {2, 0, 0}, {2.4, 0, 0}, RECONNECTOK},
  };
  for (const Case& t : cases) {
    CompMesh m(nullptr, 1, 0);
    build_cubes(m, 4);
    const bool edge = t.edge;
    for (int32_t v = 1; v <= m.nnodes; ++v) {
      const DPoint3& p = m.pos[v];
      if (edge) {
        // The edge runs along x and along y in z = 0: an L.
        if (p.z == 0 && (p.x == 0 || p.y == 0)) {
          m.nodekind[v] = Edge;
          m.nbdid[v] = 1;
        }
      } else if (p.x == 0 || p.y == 0 || p.z == 0 || p.x == 4 || p.y == 4 || p.z == 4) {
        m.nodekind[v] = Face;
        m.nbdid[v] = 1;
      }
    }
    const int32_t n = node_at(m, t.node);
    ASSERT_GT(n, 0) << t.name;
    m.pos[n] = t.moved_to;
    finish(m, 1.0);
    double w = 0;
    EXPECT_EQ(CompRefine_3d::evaluate_recenter_3dnode(m, n, w), t.expect == NOTFLAT ? NOTFLAT : 0)
        << t.name;
    const std::vector<std::string> before = snapshot(m);
    EXPECT_EQ(CompRefine_3d::recenter_3dnode(m, n, nullptr), t.expect) << t.name;
    if (t.expect != RECONNECTOK) {
      expect_unchanged(before, m, t.name);
      continue;
    }
    EXPECT_GT(pm::norm(pm::operator-(m.pos[n], t.moved_to)), 1e-3) << t.name;
    EXPECT_EQ(m.pos[n].z, 0) << t.name;
    if (edge) {
      EXPECT_EQ(m.pos[n].y, 0) << t.name;
    }
    EXPECT_NEAR(total_volume(m), 64, 1e-12) << t.name;
  }
}

// Recentered again and again, a node settles: every accepted move makes
// its spacings more even (the weight falls), a node between two edge
// neighbours lands on their midpoint rather than on its mirror image, and
// once no move helps (also for a node already at its centre) the move is
// refused with the mesh as it was, so the cycle does not move it in every
// pass.
TEST_F(Reconnect3d, RecenteringSettlesAndThenRefuses) {
  struct Case {
    const char* name;
    DPoint3 node, moved_to;
    bool edge;
  };
  const Case cases[] = {
      {"interior", {1, 1, 1}, {1.3, 0.8, 1.2}, false},
      {"interior at its centre", {1, 1, 1}, {1, 1, 1}, false},
      {"edge node", {0, 0, 1}, {0, 0, 1.4}, true},
  };
  for (const Case& t : cases) {
    CompMesh m(nullptr, 1, 0);
    build_cubes(m, 2);
    if (t.edge)
      for (int z = 0; z <= 2; ++z) {
        const int32_t e = node_at(m, DPoint3{0, 0, double(z)});
        m.nodekind[e] = Edge;
        m.nbdid[e] = 1;
      }
    const int32_t n = node_at(m, t.node);
    ASSERT_GT(n, 0) << t.name;
    m.pos[n] = t.moved_to;
    finish(m, 1.0);
    double last = 1e37;
    int moves = 0, tag = RECONNECTOK;
    for (int i = 0; i < 40 && tag == RECONNECTOK; ++i) {
      double w = 0;
      ASSERT_EQ(CompRefine_3d::evaluate_recenter_3dnode(m, n, w), RECONNECTOK) << t.name;
      EXPECT_LT(w, last) << t.name << " move " << moves;
      last = w;
      tag = CompRefine_3d::recenter_3dnode(m, n, nullptr);
      moves += tag == RECONNECTOK;
    }
    EXPECT_EQ(tag, WORSELENGTH) << t.name;
    if (t.moved_to.x == t.node.x && t.moved_to.z == t.node.z) {
      EXPECT_EQ(moves, 0) << t.name;
    }
    if (t.edge) {
      EXPECT_GE(moves, 1);
      EXPECT_NEAR(m.pos[n].z, 1, 1e-6) << t.name;
    }
    const std::vector<std::string> before = snapshot(m);
    EXPECT_EQ(CompRefine_3d::recenter_3dnode(m, n, nullptr), WORSELENGTH) << t.name;
    expect_unchanged(before, m, t.name);
    expect_consistent_3d(m, 0, t.name);
  }
}

// While a cavity is filled the mesh refuses, before any change, a cell
// past the fill's limit, with a repeated node, or without positive
// volume: a fill whose front keeps closing such cells ends.
TEST_F(Reconnect3d, FillGuardRefusesBadCells) {
  CompMesh m(nullptr, 1, 0);
  build_cubes(m, 1);
  const int32_t a = node_at(m, DPoint3{0, 0, 0}), b = node_at(m, DPoint3{1, 0, 0}),
                c = node_at(m, DPoint3{1, 1, 0}), d = node_at(m, DPoint3{1, 1, 1}),
                e = node_at(m, DPoint3{0, 1, 0});
  const int32_t sound[4] = {a, b, c, d};
  ASSERT_GT(m.tet_volume(a, b, c, d), 0);
  struct Case {
    const char* name;
    int32_t limit_over;  // fill_limit - ncells
    int32_t v[4];
    bool made;
  };
  const Case cases[] = {
      {"sound cell", 1, {a, b, c, d}, true},
      {"at the limit", 0, {a, b, c, d}, false},
      {"repeated node", 5, {a, b, c, c}, false},
      {"flat", 5, {a, b, c, e}, false},
      {"inverted", 5, {a, c, b, d}, false},
  };
  for (const Case& t : cases) {
    const int32_t cells = m.ncells;
    m.fill_limit = m.ncells + t.limit_over;
    bool refused = false;
    try {
      m.make_tetrahedron(t.v[0], t.v[1], t.v[2], t.v[3], 1);
    } catch (const CompMesh::FillRefused&) {
      refused = true;
    }
    m.fill_limit = 0;
    EXPECT_EQ(refused, !t.made) << t.name;
    EXPECT_EQ(m.ncells, cells + (t.made ? 1 : 0)) << t.name;
  }
  // Outside a fill nothing is refused.
  const int32_t cells = m.ncells;
  m.make_tetrahedron(sound[0], sound[2], sound[1], sound[3], 1);
  EXPECT_EQ(m.ncells, cells + 1);
}

// A dead cell in a node's or a leg's list ends the job with the mesh error.
TEST_F(Reconnect3d, DeadCellEndsTheJob) {
  CompMesh m(nullptr, 1, 0);
  cube(m, 2);
  const int32_t n = node_at(m, DPoint3{1, 1, 1});
  const int32_t c = m.nodecells[n][1];
  const int32_t leg = m.legix(c, 1);
  m.cellflags[c] &= static_cast<uint16_t>(~CELL_LIVE);
  auto expect_trap = [&](auto call, const std::string& text) {
    try {
      call();
      ADD_FAILURE() << "no trap: " << text;
    } catch (const RTException& e) {
      EXPECT_NE(std::string(e.message()).find(text), std::string::npos) << e.message();
    }
  };
  const std::string cell = " References DEAD Cell " + std::to_string(c);
  expect_trap([&] { CompRefine_3d::recenter_3dnode(m, n, nullptr); },
              "node " + std::to_string(n) + cell);
  expect_trap([&] { CompRefine_3d::purge_3dnode(m, n, nullptr); }, "node " + std::to_string(n) + cell);
  expect_trap([&] { CompRefine_3d::split_leg(m, leg, nullptr); }, "leg " + std::to_string(leg) + cell);
}

// Swaps: the three cells around a leg become two when the refill is good;
// a refill whose cells would be flat is undone (tag 17) with every table
// as it was, also after a boundary leg of the ring was split.
TEST_F(Reconnect3d, SwapRefillsOrRollsBackExactly) {
  {
    CompMesh m(nullptr, 1, 0);
    const int32_t a = bipyramid(m, 0.8);
    finish(m, 1.0);
    const int32_t leg = leg_between(m, a, a + 1);
    ASSERT_GT(leg, 0);
    ASSERT_LT(leg, m.nlegs);
    const double volume = total_volume(m);
    EXPECT_EQ(CompRefine_3d::swap_leg(m, leg, nullptr), RECONNECTOK);
    EXPECT_FALSE(m.leg_live(leg));
    EXPECT_EQ(live_cells(m), 2);
    EXPECT_NEAR(total_volume(m), volume, 1e-12);
    m.mesh_compress(319, 0);
    expect_consistent_3d(m, 0, "swap 3 to 2");
  }
  for (bool split_first : {false, true}) {
    CompMesh m(nullptr, 1, 0);
    const int32_t a = bipyramid(m, 0.05);
    finish(m, 1.0);
    if (split_first) {
      const int32_t ring_leg = leg_between(m, a + 2, a + 3);
      ASSERT_EQ(CompRefine_3d::split_leg(m, ring_leg, nullptr), RECONNECTOK);
    }
    const int32_t leg = leg_between(m, a, a + 1);
    ASSERT_GT(leg, 0);
    ASSERT_LT(leg, m.nlegs);
    const std::vector<std::string> before = snapshot(m);
    EXPECT_EQ(CompRefine_3d::swap_leg(m, leg, nullptr), BADRECONNECT) << split_first;
    expect_unchanged(before, m, split_first ? "rollback next to a split leg" : "rollback");
    m.mesh_compress(319, 0);
    expect_consistent_3d(m, 0, "after rollback");
  }
}

// The boundary tag a face of the cube [0, 2]^3 should carry: 1 + 2 axis
// for the low plane, 2 + 2 axis for the high one; 0 inside.
int plane_tag(const CoreMesh& m, int32_t c, int k) {
  int32_t v[3];
  m.face_nodes3(v[0], v[1], v[2], c, k);
  for (int axis = 0; axis < 3; ++axis)
    for (int high = 0; high < 2; ++high) {
      bool all = true;
      for (int32_t n : v) all = all && pm::get(m.pos[n], axis) == 2.0 * high;
      if (all) return 1 + 2 * axis + high;
    }
  return 0;
}
void tag_boundary(CompMesh& m) {
  for (int32_t c = 1; c <= m.ncells; ++c)
    for (int k = 1; k <= 4; ++k) m.sbdid_tags(c, k) = static_cast<uint16_t>(plane_tag(m, c, k));
}
int boundary_tag_faults(const CompMesh& m) {
  int faults = 0;
  for (int32_t c = 1; c <= m.ncells; ++c)
    if (m.cell_live(c))
      for (int k = 1; k <= 4; ++k)
        if (m.nabor(c, k) == 0) faults += m.sbdid_tags(c, k) != plane_tag(m, c, k);
  return faults;
}

// Purges and insertions refill their cavities: the mesh checks, no cell is
// inverted, the volume is kept, the node count moves by one and the new
// cells on the outer boundary carry its tags.
TEST_F(Reconnect3d, PurgeAndInsertRefillTheCavity) {
  {
    CompMesh m(nullptr, 1, 0);
    m.tagged = 1;
    cube(m, 2);
    tag_boundary(m);
    const int32_t n = node_at(m, DPoint3{1, 1, 1});
    const MeshCounts before = count_mesh(m);
    EXPECT_EQ(CompRefine_3d::purge_3dnode(m, n, nullptr), RECONNECTOK);
    EXPECT_FALSE(m.node_live(n));
    EXPECT_EQ(count_mesh(m).nodes, before.nodes - 1);
    EXPECT_NEAR(total_volume(m), 8, 1e-12);
    m.mesh_compress(319, 0);
    expect_consistent_3d(m, 2, "purge");
    EXPECT_EQ(boundary_tag_faults(m), 0);
  }
  {
    // A cavity over two regions would be refilled in one of them.
    CompMesh m(nullptr, 1, 0);
    cube(m, 2);
    for (BVector* t : {&pd.swaplegs, &pd.splitlegs, &pd.insertnodes, &pd.purgenodes,
                       &pd.recenternodes, &pd.anyreconnect}) {
      t->resize(2, 2);
      (*t)[2] = 1;
    }
    for (int32_t c = 1; c <= m.ncells; ++c)
      if (cell_centre(m, c).x > 1) m.cellreg[c] = 2;
    const int32_t n = node_at(m, DPoint3{1, 1, 1});
    const int32_t a = node_at(m, DPoint3{1, 0, 0}), b = node_at(m, DPoint3{1, 1, 1});
    const std::vector<std::string> before = snapshot(m);
    EXPECT_EQ(CompRefine_3d::purge_3dnode(m, n, nullptr), MATERIALBOUNDARY);
    EXPECT_EQ(CompRefine_3d::swap_leg(m, leg_between(m, a, b), nullptr), MATERIALBOUNDARY);
    expect_unchanged(before, m, "two regions");
  }
  for (int extra : {0, 4}) {
    // A Face node of the bottom: its hole is closed by a cut of its ring;
    // a ring of more than 9 face neighbours (four ring legs split first)
    // has no cut.
    CompMesh m(nullptr, 1, 0);
    m.tagged = 1;
    cube(m, 2);
    tag_boundary(m);
    const int32_t n = node_at(m, DPoint3{1, 1, 0});
    auto on_bottom = [&m](int32_t v) { return m.pos[v].z == 0; };
    for (int32_t v = 1; v <= m.nnodes; ++v)
      if (on_bottom(v)) {
        m.nodekind[v] = Face;
        m.nbdid[v] = 1;
      }
    for (int split = 0; split < extra; ++split) {
      LVector ring;
      m.node_nabors(ring, n);
      int32_t leg = 0;
      for (int32_t i = 1; i <= ring.size() && leg == 0; ++i)
        for (int32_t j = i + 1; j <= ring.size() && leg == 0; ++j)
          if (on_bottom(ring[i]) && on_bottom(ring[j]) && m.common_cell3(n, ring[i], ring[j]) > 0)
            leg = leg_between(m, ring[i], ring[j]);
      ASSERT_GT(leg, 0);
      ASSERT_EQ(CompRefine_3d::split_leg(m, leg, nullptr), RECONNECTOK);
      m.nodekind[m.nnodes] = Face;
      m.nbdid[m.nnodes] = 1;
    }
    LVector around;
    m.node_nabors(around, n);
    int on_face = 0;
    for (int32_t i = 1; i <= around.size(); ++i) on_face += m.nodekind[around[i]] == Face;
    ASSERT_EQ(on_face, 6 + extra);
    const std::vector<std::string> before = snapshot(m);
    if (extra > 0) {
      EXPECT_EQ(CompRefine_3d::purge_3dnode(m, n, nullptr), BADCUTUP);
      expect_unchanged(before, m, "ring of ten");
      continue;
    }
    EXPECT_EQ(CompRefine_3d::purge_3dnode(m, n, nullptr), RECONNECTOK);
    EXPECT_FALSE(m.node_live(n));
    EXPECT_NEAR(total_volume(m), 8, 1e-12);
    m.mesh_compress(319, 0);
    expect_consistent_3d(m, 2, "outer face node");
    EXPECT_EQ(boundary_tag_faults(m), 0);
  }
  {
    // Cells long against the wanted spacing, as an insertion finds them.
    CompMesh m(nullptr, 1, 0);
    build_cubes(m, 2);
    finish(m, 0.4);
    const int32_t cell = m.nodecells[node_at(m, DPoint3{1, 1, 1})][1];
    double w = 0;
    EXPECT_EQ(CompRefine_3d::evaluate_insert_3dnode(m, cell, w), RECONNECTOK);
    EXPECT_GT(w, 1);
    const MeshCounts before = count_mesh(m);
    EXPECT_EQ(CompRefine_3d::insert_3dnode(m, cell, nullptr), RECONNECTOK);
    EXPECT_EQ(count_mesh(m).nodes, before.nodes + 1);
    EXPECT_NEAR(total_volume(m), 8, 1e-12);
    m.mesh_compress(319, 0);
    expect_consistent_3d(m, 2, "insert");
  }
}

// A quadratic field on a quadratic basis is refitted exactly on the cells
// each operation makes or moves.
TEST_F(Reconnect3d, OperationsCarryAQuadraticField) {
  auto f = [](const DPoint3& p) { return 1 + p.x * p.x - 2 * p.x * p.y + 0.5 * p.z * p.y; };
  struct Case {
    const char* name;
    double scale;
    bool moved;  // the centre node moved off the grid first
    std::function<int(CompMesh&)> op;
  };
  const Case cases[] = {
      {"split", 1.0, false,
       [](CompMesh& m) {
         const int32_t a = node_at(m, DPoint3{1, 1, 1}), b = node_at(m, DPoint3{2, 2, 2});
         return CompRefine_3d::split_leg(m, leg_between(m, a, b), nullptr);
       }},
      {"recenter", 1.0, true,
       [](CompMesh& m) {
         return CompRefine_3d::recenter_3dnode(m, node_at(m, DPoint3{1.3, 0.8, 1.2}), nullptr);
       }},
      {"purge", 1.0, true,
       [](CompMesh& m) {
         return CompRefine_3d::purge_3dnode(m, node_at(m, DPoint3{1.3, 0.8, 1.2}), nullptr);
       }},
      {"purge on the outer face", 1.0, false,
       [](CompMesh& m) {
         for (int32_t v = 1; v <= m.nnodes; ++v)
           if (m.pos[v].z == 0) {
             m.nodekind[v] = Face;
             m.nbdid[v] = 1;
           }
         return CompRefine_3d::purge_3dnode(m, node_at(m, DPoint3{1, 1, 0}), nullptr);
       }},
      {"insert", 0.4, false,
       [](CompMesh& m) {
         const int32_t n = node_at(m, DPoint3{1, 1, 1});
         return CompRefine_3d::insert_3dnode(m, m.nodecells[n][1], nullptr);
       }},
  };
  for (const Case& t : cases) {
    CompMesh m(nullptr, 1, 0);
    build_cubes(m, 2);
    if (t.moved) m.pos[node_at(m, DPoint3{1, 1, 1})] = DPoint3{1.3, 0.8, 1.2};
    finish(m, t.scale);
    m.set_basis(3, 2, 1);
    Unknowns u;
    u.bind(m, 1);
    m.build_coefficients(3);
    fill_field(m, u, f);
    EXPECT_EQ(t.op(m), RECONNECTOK) << t.name;
    expect_consistent_3d(m, 2, t.name);
    expect_field(m, f, 1e-9);
  }
}

// The grid point p of the cube turned by 0.3 about the z axis.
DPoint3 turned(const DPoint3& p) {
  const double c = std::cos(0.3), s = std::sin(0.3);
  return DPoint3{c * p.x - s * p.y, s * p.x + c * p.y, p.z};
}

// A moved mesh carries its node positions as quadratic fields, one slot
// per coordinate (as the time driver leaves them after a move). Whatever
// an operation makes or moves, the fields at every node must still be
// the node's position, or the next move would shift it.
TEST_F(Reconnect3d, PositionFieldsFollowTheNodes) {
  struct Case {
    const char* name;
    double scale;
    bool sheared;  // the centre node moved off the grid first
    int32_t added;
    std::function<int(CompMesh&, int32_t centre)> op;
  };
  const Case cases[] = {
      {"split an inner leg", 1.0, true, 1,
       [](CompMesh& m, int32_t c) {
         const int32_t b = node_at(m, turned(DPoint3{2, 2, 2}));
         return CompRefine_3d::split_leg(m, leg_between(m, c, b), nullptr);
       }},
      {"split a boundary leg", 1.0, true, 1,
       [](CompMesh& m, int32_t) {
         const int32_t a = node_at(m, turned(DPoint3{0, 0, 0}));
         const int32_t b = node_at(m, turned(DPoint3{1, 0, 0}));
         return CompRefine_3d::split_leg(m, leg_between(m, a, b), nullptr);
       }},
      {"recenter", 1.0, true, 0,
       [](CompMesh& m, int32_t c) { return CompRefine_3d::recenter_3dnode(m, c, nullptr); }},
      {"insert", 0.4, false, 1,
       [](CompMesh& m, int32_t c) {
         return CompRefine_3d::insert_3dnode(m, m.nodecells[c][1], nullptr);
       }},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    CompMesh m(nullptr, 1, 0);
    build_cubes(m, 2);
    const int32_t centre = node_at(m, DPoint3{1, 1, 1});
    if (t.sheared) m.pos[centre] = DPoint3{1.3, 0.8, 1.2};
    for (int32_t n = 1; n <= m.nnodes; ++n) m.pos[n] = turned(m.pos[n]);
    finish(m, t.scale);
    m.set_basis(3, 2, 1);
    Unknowns u;
    u.bind(m, 3);
    m.build_coefficients(3);
    fill_field(m, u, [](const DPoint3& p) { return p.x; }, 1);
    fill_field(m, u, [](const DPoint3& p) { return p.y; }, 2);
    fill_field(m, u, [](const DPoint3& p) { return p.z; }, 3);
    const DPoint3 before = m.pos[centre];
    const int32_t nodes = count_mesh(m).nodes;
    ASSERT_EQ(t.op(m, centre), RECONNECTOK);
    EXPECT_EQ(count_mesh(m).nodes, nodes + t.added);
    if (t.added == 0) {
      const DPoint3& p = m.pos[centre];
      EXPECT_GT(std::hypot(p.x - before.x, p.y - before.y, p.z - before.z), 0.05)
          << "the node moved";
    }
    for (int32_t n = 1; n <= m.nnodes; ++n) {
      if (!m.node_live(n)) continue;
      const int32_t q = m.nodecoflist[1][n];
      const DPoint3& p = m.pos[n];
      EXPECT_NEAR(u[1][q], p.x, 1e-12) << "node " << n;
      EXPECT_NEAR(u[2][q], p.y, 1e-12) << "node " << n;
      EXPECT_NEAR(u[3][q], p.z, 1e-12) << "node " << n;
    }
    expect_consistent_3d(m, 0, t.name);  // turned: its faces are off the axes
  }
}

// The cycle on a cube whose inner nodes were moved: it runs in 3-D, and
// what it leaves checks with no inverted cell and the same volume.
TEST_F(Reconnect3d, CycleKeepsAConsistentMesh) {
  CompMesh m(nullptr, 1, 0);
  build_cubes(m, 3);
  for (int32_t n = 1; n <= m.nnodes; ++n) {
    DPoint3& p = m.pos[n];
    if (p.x > 0 && p.x < 3 && p.y > 0 && p.y < 3 && p.z > 0 && p.z < 3) p.x += 0.3 * (p.y - 1.5);
  }
  finish(m, 0.6);
  pd.reconnect_codes.len = 0;
  for (int k : {SPLITLEG, SWAPLEG, RECENTERNODE}) pd.reconnect_codes.push(static_cast<uint16_t>(k));
  pd.reconnect_split = pd.reconnect_swap = pd.reconnect_recenter = 1;
  const int32_t applied = CompRefine::do_reconnections(m, nullptr);
  EXPECT_GT(applied, 0);
  EXPECT_NEAR(total_volume(m), 27, 1e-9);
  expect_consistent_3d(m, 3, "cycle");
}

// An interactive program, where the debug views are kept.
struct ViewingServices : WindowServices {
  bool is_batch() const override { return false; }
};

// Node p inside the union of two tetrahedra on the triangle of radius 1 in
// z = 0, their apexes at (0.3, 0, 1) and (-0.6, 0, low): the line between
// the apexes passes outside the triangle, so a refill without p is the two
// tetrahedra again. One cell from p to each of the six outer faces.
int32_t starred_bipyramid(CompMesh& m, double low, const DPoint3& p) {
  m.set_cell_type(3, 1, 1);
  const int32_t centre = add_node(m, p.x, p.y, p.z);
  const int32_t top = add_node(m, 0.3, 0, 1), bottom = add_node(m, -0.6, 0, low);
  int32_t r[3];
  for (int i = 0; i < 3; ++i) {
    const double t = 2 * 3.14159265358979 * i / 3;
    r[i] = add_node(m, std::cos(t), std::sin(t), 0);
  }
  for (int32_t apex : {top, bottom})
    for (int i = 0; i < 3; ++i) {
      int32_t v[4] = {centre, apex, r[i], r[(i + 1) % 3]};
      if (m.tet_volume(v[0], v[1], v[2], v[3]) < 0) std::swap(v[2], v[3]);
      m.make_tetrahedron(v[0], v[1], v[2], v[3], 1);
    }
  m.resolve_nabors3(0);
  return centre;
}

// The FRONTVOLUME report compares the new cells' volumes with the old
// ones' (the new cells have no error measures yet): with or without it, a
// purge whose refill has no thin cell stands and leaves the "Empty Cell"
// view alone.
TEST_F(Reconnect3d, FilledVolumeReportOnAPurge) {
  ViewingServices services;
  set_window_services(&services);
  PDEData* slot = &pd;
  DebugMesh view;
  view.job = &slot;
  pd.debug_mesh = &view;
  for (const bool flag : {true, false}) {
    SCOPED_TRACE(flag);
    pd.debug_names.resize(0, 1);
    pd.debug_restrictions.len = pd.debug_values.len = 0;
    if (flag) {
      pd.debug_names.push_cstr("FRONTVOLUME");
      pd.debug_restrictions.push(0);
      pd.debug_values.push(1);
    }
    view.reset();
    CompMesh m(nullptr, 1, 0);
    const int32_t n = starred_bipyramid(m, -1, DPoint3{-0.15, 0, -0.25});
    finish(m, 1.0);
    const double volume = total_volume(m);
    ASSERT_EQ(CompRefine_3d::purge_3dnode(m, n, nullptr), RECONNECTOK);
    EXPECT_FALSE(m.node_live(n));
    EXPECT_NEAR(total_volume(m), volume, 1e-12);
    EXPECT_EQ(m.check_mesh("purge", 319), nullptr);
    EXPECT_EQ(view.kind, 0);
  }
  pd.debug_mesh = nullptr;
  set_window_services(nullptr);
}

}  // namespace
