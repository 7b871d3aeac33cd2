// Reconnection of triangle meshes: swaps make a sheared grid Delaunay;
// every kind of operation leaves a conforming mesh without inverted cells
// and carries a linear field exactly; the rejections of the evaluations
// and operations; recentering refuses a move that inverts a cell; the
// cycle's passes and stop handling; a triangle moved across a periodic
// boundary keeps side and node images linked.
#include "geometry/domain_spec.h"  // before the mesh: its node kinds hide the domain's classes
#include "geometry/domain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "control/pde_data.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/tests/comp_mesh_fixtures.h"
#include "mesh/model/tests/comp_mesh_grid.h"
#include "mesh/model/tests/test_meshes.h"
#include "mesh/refinement/comp_refine.h"
#include "mesh/refinement/core_refine.h"
#include "mesh/refinement/reconnect.h"
#include "mesh/refinement/reconnect_hook.h"
#include "mesh/refinement/refinement_parts.h"
#include "mesh/refinement/tests/refine_test_support.h"
#include "solvers/periodic.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

class Reconnect : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
    register_refinement_parts();
  }

  // A problem whose regions 1 and 2 allow every kind; the listed kinds
  // switched on, in that order.
  void problem_with(std::initializer_list<int> kinds) {
    pd.reconnect_given = 1;
    pd.reconnect_passes = 3;
    pd.swaptrigger = pd.splittrigger = pd.inserttrigger = pd.purgetrigger = 1;
    for (BVector* t : {&pd.swaplegs, &pd.splitlegs, &pd.insertnodes, &pd.purgenodes,
                       &pd.recenternodes, &pd.anyreconnect}) {
      t->resize(2, 2);
      (*t)[1] = (*t)[2] = 1;
    }
    pd.reconnect_codes.len = 0;
    for (int k : kinds) {
      pd.reconnect_codes.push(static_cast<uint16_t>(k));
      uint8_t* on[6] = {nullptr, &pd.reconnect_swap, &pd.reconnect_split, &pd.reconnect_insert,
                        &pd.reconnect_purge, &pd.reconnect_recenter};
      *on[k] = 1;
    }
  }

  // The n x n unit grid with sides, node scales `scale`, a quadratic
  // basis and the linear field f.
  void grid(CompMesh& m, int n, double scale) {
    u = Unknowns{};
    build_grid(m, n);
    for (int32_t i = 1; i <= m.nnodes; ++i) {
      const DPoint3& p = m.pos[i];
      if (p.x == 0 || p.y == 0 || p.x == n || p.y == n) {
        m.nodekind[i] = Edge;
        m.nbdid[i] = 1;
      }
    }
    m.resolve_nabors2();
    m.build_side_lists(true);
    m.refinedata = 1;
    m.set_basis(2, 2, 1);
    u.bind(m, 1);
    m.build_coefficients(2);
    for (int32_t i = 1; i <= m.nnodes; ++i) m.nodescale[i] = scale;
  }

  static double field(const DPoint3& p) { return 2 + 3 * p.x - 0.5 * p.y; }

  PDEData pd{nullptr, nullptr, "reconnect", "", 1, 0};
  Unknowns u;
};

int32_t node_at(const CoreMesh& m, double x, double y) {
  for (int32_t n = 1; n <= m.nnodes; ++n)
    if (m.node_live(n) && std::fabs(m.pos[n].x - x) < 1e-12 && std::fabs(m.pos[n].y - y) < 1e-12)
      return n;
  return 0;
}

// Every live cell counter-clockwise with a positive area.
void expect_no_inverted(const CoreMesh& m, const std::string& what) {
  for (int32_t c = 1; c <= m.ncells; ++c)
    if (m.cell_live(c)) {
      EXPECT_GT(signed_area(m, c), 1e-12) << what << " cell " << c;
    }
}

double live_area(const CoreMesh& m) {
  double sum = 0;
  for (int32_t c = 1; c <= m.ncells; ++c)
    if (m.cell_live(c)) sum += signed_area(m, c);
  return sum;
}

// The angle of cell c at its vertex k.
double angle_at(const CoreMesh& m, int32_t c, int k) {
  const DPoint3& p = m.pos[m.nodix(c, k)];
  const DPoint3& q = m.pos[m.nodix(c, k % 3 + 1)];
  const DPoint3& r = m.pos[m.nodix(c, (k + 1) % 3 + 1)];
  const double ux = q.x - p.x, uy = q.y - p.y, vx = r.x - p.x, vy = r.y - p.y;
  return std::atan2(std::fabs(ux * vy - uy * vx), ux * vx + uy * vy);
}

// The inner sides whose two opposite angles sum above pi.
int non_delaunay_sides(const CompMesh& m) {
  int bad = 0;
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (!m.cell_live(c)) continue;
    for (int k = 1; k <= 3; ++k) {
      const int32_t d = m.nabor(c, k);
      if (d <= c) continue;
      const int j = m.find_nabor_slot(d, c);
      if (angle_at(m, c, k) + angle_at(m, d, j) > kPi + 1e-9) ++bad;
    }
  }
  return bad;
}

void shear(CompMesh& m, double factor) {
  for (int32_t n = 1; n <= m.nnodes; ++n) m.pos[n].x += factor * m.pos[n].y;
}

// A sheared grid is not Delaunay; the swaps make it so, keep the area and
// the field, and a second call finds nothing left to swap.
TEST_F(Reconnect, SwapsMakeAShearedGridDelaunay) {
  problem_with({SWAPLEG});
  CompMesh m(&pd, 1, 1);
  grid(m, 4, 1.0);
  shear(m, 0.8);
  fill_field(m, u, field);
  ASSERT_GT(non_delaunay_sides(m), 0);
  const double area = live_area(m);
  const int32_t applied = CompRefine::do_reconnections(m, nullptr);
  EXPECT_GT(applied, 0);
  EXPECT_EQ(non_delaunay_sides(m), 0);
  EXPECT_EQ(m.check_mesh("swapped", 319), nullptr);
  expect_no_inverted(m, "swapped");
  EXPECT_NEAR(live_area(m), area, 1e-12);
  EXPECT_EQ(m.ncells, 32);
  expect_field(m, field, 1e-10);
  EXPECT_EQ(CompRefine::do_reconnections(m, nullptr), 0);
}

// One fixture per kind, each run through the whole cycle with only that
// kind on: the kind changes the mesh, which stays conforming, without an
// inverted cell, over the same area, with the linear field exact.
TEST_F(Reconnect, EveryKindKeepsTheMeshConformingAndTheFieldExact) {
  struct Case {
    const char* name;
    int kind;
    double scale;
    std::function<void(CompMesh&)> setup;
    std::function<void(CompMesh&)> expect;
  };
  const Case cases[] = {
      {"swap", SWAPLEG, 1.0, [](CompMesh& m) { shear(m, 0.8); }, nullptr},
      {"insert", INSERTNODE, 0.25, nullptr,
       [](CompMesh& m) { EXPECT_GT(m.nnodes, 16); }},
      {"purge", PURGENODE, 1.0,
       [](CompMesh& m) {
         m.pos[node_at(m, 1, 1)] = DPoint3{1.75, 1.2, 0};
       },
       [](CompMesh& m) {
         EXPECT_LT(m.nnodes, 16);
         EXPECT_EQ(node_at(m, 1.75, 1.2), 0);
       }},
      {"recenter", RECENTERNODE, 1.0,
       [](CompMesh& m) { m.pos[node_at(m, 1, 1)] = DPoint3{1.3, 0.8, 0}; },
       [](CompMesh& m) { EXPECT_EQ(node_at(m, 1.3, 0.8), 0); }},
      {"split", SPLITLEG, 0.3,
       [](CompMesh& m) {
         // The sides along x = 1 lie on a domain edge between regions 1
         // and 2; the outer boundary sides are edge sides too.
         for (int32_t c = 1; c <= m.ncells; ++c) {
           double cx = 0;
           for (int k = 1; k <= 3; ++k) cx += m.pos[m.nodix(c, k)].x / 3;
           if (cx > 1) m.cellreg[c] = 2;
         }
         for (int32_t s = 1; s <= m.nsides; ++s) {
           int32_t a = 0, b = 0;
           m.side_nodes2(a, b, s);
           const bool inner = m.pos[a].x == 1 && m.pos[b].x == 1;
           if (inner || m.sidecells(s, 2) == 0) {
             m.sidekind[s] = Edge;
             m.sbdid[s] = inner ? 9 : 1;
           }
         }
       },
       [](CompMesh& m) {
         // Only the inner edge was split: every new node lies on x = 1.
         EXPECT_GT(m.nnodes, 16);
         for (int32_t n = 17; n <= m.nnodes; ++n) EXPECT_DOUBLE_EQ(m.pos[n].x, 1) << n;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    problem_with({c.kind});
    CompMesh m(&pd, 1, 1);
    grid(m, 3, c.scale);
    if (c.setup) c.setup(m);
    fill_field(m, u, field);
    const double area = live_area(m);
    expect_no_inverted(m, "before");
    EXPECT_GT(CompRefine::do_reconnections(m, nullptr), 0);
    EXPECT_EQ(m.check_mesh(c.name, 319), nullptr);
    expect_no_inverted(m, c.name);
    EXPECT_NEAR(live_area(m), area, 1e-12);
    // Compressed: nothing dead is left behind.
    EXPECT_EQ(m.deadcells, 0);
    for (int32_t n = 1; n <= m.nnodes; ++n) EXPECT_TRUE(m.node_live(n)) << n;
    for (int32_t s = 1; s <= m.nsides; ++s) EXPECT_TRUE(m.side_live(s)) << s;
    expect_field(m, field, 1e-10);
    if (c.expect) c.expect(m);
  }
}

// The rejections the evaluations give on small fixtures.
TEST_F(Reconnect, EvaluationRejections) {
  problem_with({SWAPLEG, SPLITLEG, INSERTNODE, PURGENODE, RECENTERNODE});
  CompMesh m(&pd, 1, 1);
  grid(m, 2, 1.0);
  m.build_circles(nullptr);
  const int32_t centre = node_at(m, 1, 1);
  double w = 0;
  // An inner side and a boundary side: the split takes neither, the swap
  // only the inner one.
  const int32_t inner = m.sidix(1, 2), outer = m.sidix(1, 3);
  ASSERT_GT(m.sidecells(inner, 2), 0);
  ASSERT_EQ(m.sidecells(outer, 2), 0);
  EXPECT_EQ(CompRefine_2d::evaluate_splitside(m, inner, w), BLOCKED);
  EXPECT_EQ(CompRefine_2d::evaluate_swapside(m, outer, w), NOTINTERIOR);
  // A grid's diagonal against the other diagonal: equal lengths, the quad
  // is convex, the weight is 1 / 1.2 (no candidate).
  const int32_t diagonal = m.sidix(1, 2);
  EXPECT_EQ(CompRefine_2d::evaluate_swapside(m, diagonal, w), RECONNECTOK);
  EXPECT_NEAR(w, 1 / 1.2, 1e-12);
  // Regions differ; the region forbids.
  m.cellreg[m.sidecells(diagonal, 2)] = 2;
  EXPECT_EQ(CompRefine_2d::evaluate_swapside(m, diagonal, w), MATERIALBOUNDARY);
  m.cellreg[m.sidecells(diagonal, 2)] = 1;
  pd.swaplegs[1] = 0;
  EXPECT_EQ(CompRefine_2d::evaluate_swapside(m, diagonal, w), FLAGOFF);
  pd.swaplegs[1] = 1;
  // The moved diagonal would be longer than the side after the step.
  pd.deltat = 1;
  m.nodevel.resize(m.nnodes, m.nnodes);
  for (int32_t n = 1; n <= m.nnodes; ++n) m.nodevel[n] = DPoint3{0, 0, 0};
  m.nodevel[m.nodix(1, 2)] = DPoint3{1, -1, 0};
  EXPECT_EQ(CompRefine_2d::evaluate_swapside(m, diagonal, w), WORSELENGTH);
  m.nodevel[m.nodix(1, 2)] = DPoint3{0, 0, 0};
  pd.deltat = 0;
  // A dart: the short diagonal crosses the line of the long side beyond
  // its end, so the quadrilateral is not convex.
  {
    CompMesh dart(&pd, 1, 1);
    dart.set_cell_type(2, 1, 1);
    add_node(dart, 0, 0);
    add_node(dart, 3, 0);
    add_node(dart, 3.5, 1);
    add_node(dart, 3.5, -1);
    dart.make_triangle(3, 1, 2, 1);
    dart.make_triangle(4, 2, 1, 1);
    dart.resolve_nabors2();
    dart.build_side_lists(true);
    EXPECT_EQ(CompRefine_2d::evaluate_swapside(dart, dart.sidix(1, 1), w), CONCAVE);
  }
  // Purges and recentering want a live inner node.
  EXPECT_EQ(CompRefine_2d::evaluate_purge_2dnode(m, node_at(m, 0, 0), w), NOTINTERIOR);
  EXPECT_EQ(CompRefine_2d::evaluate_recenter_2dnode(m, node_at(m, 2, 1), w), NOTINTERIOR);
  EXPECT_EQ(CompRefine_2d::evaluate_recenter_2dnode(m, centre, w), RECONNECTOK);
  EXPECT_NEAR(w, 1, 1e-12);  // a uniform ring
  pd.recenternodes[1] = 0;
  EXPECT_EQ(CompRefine_2d::evaluate_recenter_2dnode(m, centre, w), FLAGOFF);
  pd.recenternodes[1] = 1;
  // An inverted cell gets no inserted node.
  m.circles[1].area = -1;
  EXPECT_EQ(CompRefine_2d::evaluate_insert_2dnode(m, 1, w), INVERTED);
}

// The operations' own refusals: a changed cell waits for the next pass; a
// boundary side is not split; a corner cell gets no inserted node.
TEST_F(Reconnect, OperationRefusals) {
  problem_with({SWAPLEG});
  CompMesh m(&pd, 1, 1);
  grid(m, 2, 0.1);
  m.build_circles(nullptr);
  m.relinkedcells.resize(m.ncells, m.ncells);
  m.relinkedcells.clear_all();
  const int32_t diagonal = m.sidix(1, 2);
  m.relinkedcells.set(m.sidecells(diagonal, 2));
  EXPECT_EQ(CompRefine_2d::swap_side(m, diagonal, nullptr), BUSYCELL);
  m.relinkedcells.clear_all();
  const int32_t outer = m.sidix(1, 3);
  m.sidekind[outer] = Edge;
  double w = 0;
  EXPECT_EQ(CompRefine_2d::evaluate_splitside(m, outer, w), RECONNECTOK);
  EXPECT_GT(w, 1);
  EXPECT_EQ(CompRefine_2d::split_side(m, outer, nullptr), BADRECONNECT);
  EXPECT_EQ(m.splitnest, 0);
  // Cell 1 at the corner (0,0): a neighbour across its sides at the vertex
  // opposite the shortest side is missing.
  EXPECT_EQ(CompRefine_2d::insert_2dnode(m, 1, nullptr), BADBOUNDARY);
  EXPECT_EQ(m.check_mesh("refused", 319), nullptr);
  EXPECT_EQ(m.nnodes, 9);

  // A long cell K whose neighbour across Z-X reaches past Z: the new node
  // at K's centroid would see that neighbour turned over.
  CompMesh fan(&pd, 1, 1);
  fan.set_cell_type(2, 1, 1);
  const int32_t X = add_node(fan, 0, 0), Y = add_node(fan, 3, -0.5), Z = add_node(fan, 3, 0.5);
  const int32_t Pzx = add_node(fan, 4, 0.8), Pxy = add_node(fan, 1.5, -1.5);
  const int32_t K = fan.make_triangle(X, Y, Z, 1);
  fan.make_triangle(X, Z, Pzx, 1);
  fan.make_triangle(Y, X, Pxy, 1);
  fan.resolve_nabors2();
  fan.build_side_lists(true);
  fan.refinedata = 1;
  for (int32_t i = 1; i <= fan.nnodes; ++i) fan.nodescale[i] = 0.1;
  fan.build_circles(nullptr);
  ASSERT_EQ(fan.nodix(K, fan.circles[K].shortest), X);
  EXPECT_EQ(CompRefine_2d::evaluate_insert_2dnode(fan, K, w), RECONNECTOK);
  EXPECT_GT(w, 1);
  EXPECT_EQ(CompRefine_2d::insert_2dnode(fan, K, nullptr), INVERTED);
  EXPECT_EQ(fan.nnodes, 5);
  EXPECT_EQ(fan.ncells, 3);
  expect_no_inverted(fan, "fan");
}

// Recentering moves a node to the mean of the midpoints of its opposite
// sides, but not when that position would turn a cell over: a ring whose
// mean midpoint lies outside the ring's kernel keeps its node.
TEST_F(Reconnect, RecenteringRefusesAnInvertingMove) {
  problem_with({RECENTERNODE});
  CompMesh m(&pd, 1, 1);
  m.set_cell_type(2, 1, 1);
  // Node 1 inside a ring with a deep notch at (0.15, 0): the mean of the
  // midpoints lies beyond the notch.
  const double ring[][2] = {{0.15, 0}, {1, -0.2}, {1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
  add_node(m, 0.1, 0.05);
  for (const auto& p : ring) add_node(m, p[0], p[1]);
  const int count = 6;
  for (int k = 0; k < count; ++k) m.make_triangle(1, 2 + k, 2 + (k + 1) % count, 1);
  m.resolve_nabors2();
  m.build_side_lists(true);
  m.refinedata = 1;
  for (int32_t i = 1; i <= m.nnodes; ++i) m.nodescale[i] = 1;
  expect_no_inverted(m, "ring");
  m.build_circles(nullptr);
  m.relinkedcells.resize(m.ncells, m.ncells);
  m.relinkedcells.clear_all();
  double w = 0;
  ASSERT_EQ(CompRefine_2d::evaluate_recenter_2dnode(m, 1, w), RECONNECTOK);
  EXPECT_GT(w, 1);
  const DPoint3 was = m.pos[1];
  EXPECT_EQ(CompRefine_2d::recenter_2dnode(m, 1, nullptr), INVERTED);
  EXPECT_EQ(m.pos[1].x, was.x);
  EXPECT_EQ(m.pos[1].y, was.y);
  expect_no_inverted(m, "kept");

  // The notch filled out: the same node moves to the mean midpoint.
  m.pos[2] = DPoint3{1, -0.6, 0};
  ASSERT_EQ(CompRefine_2d::recenter_2dnode(m, 1, nullptr), RECONNECTOK);
  double mx = 0, my = 0;
  for (int k = 0; k < count; ++k) {
    const DPoint3 &p = m.pos[2 + k], &q = m.pos[2 + (k + 1) % count];
    mx += 0.5 * (p.x + q.x) / count;
    my += 0.5 * (p.y + q.y) / count;
  }
  EXPECT_NEAR(m.pos[1].x, mx, 1e-14);
  EXPECT_NEAR(m.pos[1].y, my, 1e-14);
  expect_no_inverted(m, "moved");
}

// The cycle: no pass below 1, no change under a pending finish request, a
// kind that is switched off lists nothing, and a tetrahedral mesh is refused
// while the cavity refills are not registered.
TEST_F(Reconnect, CycleLimitsAndStops) {
  problem_with({SWAPLEG});
  for (int variant = 0; variant < 3; ++variant) {
    CompMesh m(&pd, 1, 1);
    grid(m, 3, 1.0);
    shear(m, 0.8);
    pd.reconnect_passes = variant == 0 ? 0.9 : 3;
    pd.interrupt_code.store(variant == 1 ? 103 : 0);
    pd.reconnect_swap = variant == 2 ? 0 : 1;
    EXPECT_EQ(CompRefine::do_reconnections(m, nullptr), 0) << variant;
    EXPECT_EQ(m.ncells, 18);
    EXPECT_GT(non_delaunay_sides(m), 0) << variant;
  }
  pd.interrupt_code.store(0);
  pd.reconnect_swap = 1;
  CompMesh solid(&pd, 1, 1);
  build_two_tets(solid);
  expect_internal_error([&] { CompRefine::do_reconnections(solid, nullptr); },
                        "3-D mesh reconnection is not available");
}

// Start-up registers the entry the time driver calls and the circle
// refresh of the split hooks: a split in a reconnecting region refreshes
// the halves' records.
TEST_F(Reconnect, RegisteredEntryAndSplitRefresh) {
  EXPECT_NE(reconnect_hook(), nullptr);
  ASSERT_NE(CompMesh::update_circles_hook, nullptr);
  problem_with({SWAPLEG});
  CompMesh m(&pd, 1, 1);
  grid(m, 2, 0.5);
  m.build_circles(nullptr);
  const int32_t P = CoreRefine::refine_cell2(m, 1, true);
  ASSERT_GT(P, 0);
  for (int32_t i = 1; i <= m.nodecells[P].size(); ++i) {
    const int32_t c = m.nodecells[P][i];
    ASSERT_LE(c, m.circles.length);
    EXPECT_NEAR(m.circles[c].area, signed_area(m, c), 1e-14) << c;
    EXPECT_NEAR(m.refarea[c], 0.5 * 0.25, 1e-14) << c;
  }
}

// The unit square periodic in x (edge 4 at x = 0 maps onto edge 2 at
// x = 1), meshed by a 2 x 2 grid whose periodic sides are linked.
struct PeriodicSquare {
  SquareDomain sq;
  Grid g;
  int32_t map = 0;
  explicit PeriodicSquare(CompMesh& m) {
    Domain& d = sq.d;
    d.limits.fuzz = 1e-9;
    map = d.periodics.one_more();
    Periodic& per = *d.periodics[map];
    per.forward.m[0][3] = 1;
    per.backward.m[0][3] = -1;
    per.edge_pairs.add_pair(4, 2);
    d.joints[2]->pimage = 1;  // edge 2 runs up, its source edge 4 down
    g.n = 2;
    g.build(m);
    g.tag_boundary(m);
    m.domain = &d;
    m.resolve_nabors2();
    m.build_side_lists(true);
    for (int32_t s = 1; s <= m.nsides; ++s) {
      int32_t a = 0, b = 0;
      m.side_nodes2(a, b, s);
      const int32_t e = m.common_edge(a, b);
      if (m.sidecells(s, 2) == 0) {
        m.sidekind[s] = Edge;
        m.sbdid[s] = e;
      }
    }
    m.sideimaged = 1;
    m.sideimage.resize(m.nsides, m.nsides);
    for (int32_t s = 1; s <= m.nsides; ++s) m.sideimage[s] = 0;
    m.build_jnodelist();
    m.build_enodelist();
    m.map_2d_periodics();
    for (int32_t s = 1; s <= m.nsides; ++s)
      if (m.sideimage[s] > 0) m.sideflags[s] |= SIDE_PERIODIC;
  }
};

// The cell at x = 0 whose apex is pulled close to the boundary has an
// obtuse apex over its periodic side: the repair moves it to x = 1 beside
// its partner. Side images pair up again, the apex has its image node, the
// boundary ids follow, the mesh checks and a field periodic in x is
// carried exactly. A second repair finds nothing to move.
TEST_F(Reconnect, PeriodicFlipKeepsImagesLinked) {
  problem_with({SWAPLEG});
  CompMesh m(&pd, 1, 1);
  PeriodicSquare ps(m);
  m.refinedata = 1;
  m.set_basis(2, 2, 1);
  u = Unknowns{};
  u.bind(m, 1);
  m.build_coefficients(2);
  ASSERT_EQ(m.check_periodics(), nullptr);
  const int32_t apex = ps.g.node(1, 1);
  m.pos[apex] = DPoint3{0.15, 0.25, 0};
  auto periodic_field = [](const DPoint3& p) { return 1 + 2 * p.y; };
  fill_field(m, u, periodic_field);
  const int32_t a = m.common_cell(ps.g.node(0, 0), ps.g.node(0, 1));
  const int k = m.node_slot(a, apex);
  const int32_t b = -m.nabor(a, k);
  ASSERT_GT(b, 0);
  const double area = live_area(m);
  ASSERT_EQ(CompRefine::reconnect_periodics(m, nullptr), 1);

  const int j = m.find_nabor_slot(b, a);
  EXPECT_EQ(m.nabor(a, k), b);
  EXPECT_GT(j, 0);
  const int32_t image = m.nodix(a, k);
  EXPECT_NEAR(m.pos[image].x, 1.15, 1e-15);
  EXPECT_NEAR(m.pos[image].y, 0.25, 1e-15);
  EXPECT_TRUE(m.is_nodeimage(apex, image));
  EXPECT_EQ(m.nodekind[apex], Edge);
  EXPECT_EQ(m.nbdid[apex], 4);
  EXPECT_EQ(m.nodekind[image], Edge);
  EXPECT_EQ(m.nbdid[image], 2);
  // The moved cell's two outer sides pair with the sides its former
  // neighbours keep; the partner side is inner now.
  EXPECT_EQ(m.sideimage[m.sidix(a, k)], 0);
  EXPECT_EQ(m.sbdid[m.sidix(a, k)], 0);
  for (int e : {k % 3 + 1, (k + 1) % 3 + 1}) {
    const int32_t s = m.sidix(a, e), t = m.sideimage[s];
    ASSERT_GT(t, 0);
    EXPECT_EQ(m.sideimage[t], s);
    EXPECT_EQ(m.sbdid[s], 2);
    EXPECT_EQ(m.sbdid[t], 4);
    const int32_t f = -m.nabor(a, e);
    ASSERT_GT(f, 0);
    EXPECT_GT(m.find_nabor_slot(f, -a), 0);
  }
  EXPECT_EQ(m.check_periodics(), nullptr);
  EXPECT_NEAR(live_area(m), area, 1e-12);
  expect_no_inverted(m, "flipped");
  m.mesh_compress(319, 0);
  EXPECT_EQ(m.check_mesh("flipped", 319), nullptr);
  EXPECT_EQ(m.check_periodics(), nullptr);
  expect_field(m, periodic_field, 1e-10);
  EXPECT_EQ(CompRefine::reconnect_periodics(m, nullptr), 0);
}

// An image side that does not name the same cells negated stops the
// repair with the mismatch.
TEST_F(Reconnect, PeriodicMismatchIsAnInternalError) {
  problem_with({SWAPLEG});
  CompMesh m(&pd, 1, 1);
  PeriodicSquare ps(m);
  const int32_t a = m.common_cell(ps.g.node(0, 0), ps.g.node(0, 1));
  const int32_t s = m.sidix(a, m.find_nabor_slot(a, m.nabor(a, 1) < 0 ? m.nabor(a, 1)
                                                    : (m.nabor(a, 2) < 0 ? m.nabor(a, 2)
                                                                         : m.nabor(a, 3))));
  const int32_t image = m.sideimage[s];
  ASSERT_GT(image, 0);
  int32_t own = m.sidecells(image, 1) > 0 ? m.sidecells(image, 1) : m.sidecells(image, 2);
  m.fix_sidecell(image, -a, -(a + 1));
  expect_internal_error([&] { CompRefine::reconnect_periodics(m, nullptr); },
                        "PERIODIC MISMATCH(" + std::to_string(a) + "," + std::to_string(-(a + 1)) +
                            ")(" + std::to_string(-own) + "," + std::to_string(own) +
                            ") IN RECONNECT_2D_PERIODICS");
}

// Purging a node on a domain edge: only on a straight edge between two
// regions of one material, and then only with a closed ring of cells; a
// cell of the node that is dead is the mesh error.
TEST_F(Reconnect, PurgesOnDomainEdges) {
  problem_with({PURGENODE});
  SquareDomain sq;
  sq.d.regions[1]->material = 1;
  const int32_t r2 = sq.d.regions.add_region(includereg, 0, 0);
  sq.d.regions[r2]->material = 1;
  Grid g;
  g.n = 2;
  CompMesh m(&pd, 1, 1);
  g.build(m);
  g.tag_boundary(m);
  m.domain = &sq.d;
  m.resolve_nabors2();
  m.build_side_lists(true);
  m.refinedata = 1;
  for (int32_t i = 1; i <= m.nnodes; ++i) m.nodescale[i] = 1;
  m.build_circles(nullptr);
  m.relinkedcells.resize(m.ncells, m.ncells);
  m.relinkedcells.clear_all();
  const int32_t node = g.node(1, 0);  // on edge 1, the bottom
  class Edge& bottom = *sq.d.edges[1];
  struct Case {
    int32_t left, right, shape, material2;
    int tag;
  } cases[] = {{1, 0, edge_line, 1, NOTINTERIOR},
               {1, 2, edge_arc, 1, NOTFLAT},
               {1, 2, edge_line, 7, NOTINTERIOR},
               {1, 2, edge_line, 1, RECONNECTOK}};
  double w = 0;
  for (const Case& c : cases) {
    bottom.left = c.left;
    bottom.right = c.right;
    bottom.shape = c.shape;
    sq.d.regions[r2]->material = c.material2;
    EXPECT_EQ(CompRefine_2d::evaluate_purge_2dnode(m, node, w), c.tag)
        << c.left << " " << c.right << " " << c.shape << " " << c.material2;
  }
  // The bottom is the outer boundary all the same: the ring is open, and
  // the purge leaves the mesh as it was.
  EXPECT_EQ(CompRefine_2d::purge_2dnode(m, node, nullptr), NOTINTERIOR);
  EXPECT_TRUE(m.node_live(node));
  EXPECT_EQ(m.check_mesh("kept", 319), nullptr);
  bottom.shape = edge_line;
  bottom.left = 1;
  bottom.right = 0;
  const int32_t dead = m.nodecells[g.node(1, 1)][1];
  m.cellflags[dead] &= static_cast<uint16_t>(~CELL_LIVE);
  expect_internal_error([&] { CompRefine_2d::evaluate_purge_2dnode(m, g.node(1, 1), w); },
                        "node " + std::to_string(g.node(1, 1)) + " References DEAD Cell " +
                            std::to_string(dead));
}

// Border scales: per region the spacing at every boundary node, the
// curvature of a bulging side lowering it at the side's ends.
TEST_F(Reconnect, BorderScalesFollowFeaturesAndBulges) {
  problem_with({SWAPLEG});
  pd.bulgescale = 1;
  SquareDomain sq;
  for (int e = 1; e <= 4; ++e) sq.d.edges[e]->left = 1;  // as the domain build tags them
  Grid g;
  g.n = 4;
  CompMesh m(&pd, 1, 1);
  g.build(m);
  g.tag_boundary(m);
  m.domain = &sq.d;
  m.resolve_nabors2();
  m.build_side_lists(true);
  m.gspace = 0.3;
  m.curved = 1;
  m.bulge.resize(m.nsides, m.nsides);
  for (int32_t s = 1; s <= m.nsides; ++s) m.bulge[s] = DPoint3{0, 0, 0};
  const int32_t bent = m.cell_side2(m.common_cell(g.node(1, 0), g.node(2, 0)), g.node(1, 0),
                                    g.node(2, 0));
  ASSERT_GT(bent, 0);
  m.sideflags[bent] |= SIDE_WARP;
  m.bulge[bent] = DPoint3{0, 0.2, 0};
  CompRefine_2d::build_border_scales(m, nullptr);
  ASSERT_EQ(m.borders.size(), 1);
  const LDVector& list = m.borders[1];
  // Every edge lists its five nodes; the corners come twice.
  ASSERT_EQ(list.size(), 20);
  const double h = 0.25 * 0.25 * 0.5 / 0.2;
  for (int32_t i = 1; i <= list.size(); ++i) {
    const int32_t n = list.index[i];
    const bool end = n == g.node(1, 0) || n == g.node(2, 0);
    EXPECT_DOUBLE_EQ(list.value[i], end ? h : 0.3) << n;
  }
}

}  // namespace
