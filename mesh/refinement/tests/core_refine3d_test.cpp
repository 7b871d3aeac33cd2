// CoreRefine in 3-D: the split of a leg's ring of tetrahedra (the counts
// of a closed ring and of an open chain, the tables of the pairs, the split
// codes and measures), random subdivision sequences on tetrahedral cubes
// that must stay consistent and conforming with their volume and carry a
// field exactly, the boundary flags of cells on a domain face, the
// split-nest stack and its overflow, and the split at an inner node.
#include "geometry/domain.h"  // before the mesh: its node kinds hide the domain's classes

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>

#include "base/rt_exception.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/tests/comp_mesh_fixtures.h"
#include "mesh/model/tests/test_meshes.h"
#include "mesh/refinement/core_refine.h"
#include "mesh/refinement/refinement_parts.h"
#include "mesh/refinement/tests/mesh3d_checks.h"
#include "mesh/refinement/tests/refine_test_support.h"
#include "script/script_switches.h"

namespace {

class CoreRefine3d : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
    register_refinement_parts();
  }
};

// A cube mesh over [0, n]^3 with faces and legs, split history on.
void build_cube_mesh(CompMesh& m, int n) {
  build_cubes(m, n);
  m.build_side_lists(false);
  m.build_leg_lists(true);
  m.splithistory = 1;
  for (int32_t c = 1; c <= m.ncells; ++c) m.measure[c] = 1;
}

// CoreRefine::split_leg3, gather_environment: an interior leg has a closed
// ring of k cells, a leg on the cube's surface an open chain; the split
// adds one node, k cells and the faces and legs the ring asks for.
TEST_F(CoreRefine3d, LegSplitCountsForRingsAndChains) {
  struct Case {
    const char* name;
    DPoint3 a, b;
    int ring;  // gather result: 1 closed, 0 open
  };
  const Case cases[] = {
      {"interior diagonal", {0, 0, 0}, {1, 1, 1}, 1},
      {"centre to face centre", {1, 1, 1}, {1, 1, 0}, 1},
      {"centre to corner", {1, 1, 1}, {2, 2, 2}, 1},
      {"surface leg", {0, 0, 0}, {1, 0, 0}, 0},
      {"surface diagonal", {0, 0, 0}, {1, 1, 0}, 0},
      {"cube edge", {0, 0, 0}, {0, 0, 1}, 0},
  };
  for (const Case& t : cases) {
    CompMesh m(nullptr, 1, 0);
    build_cube_mesh(m, 2);
    const int32_t a = node_at(m, t.a), b = node_at(m, t.b);
    ASSERT_GT(a, 0) << t.name;
    ASSERT_GT(b, 0) << t.name;
    const MeshCounts before = count_mesh(m);
    const double volume = total_volume(m);
    SplitNestScope nest(m, 0);
    ASSERT_EQ(CoreRefine::gather_environment(m, a, b, nest.env), t.ring) << t.name;
    const int32_t k = nest.env.kcells.size();
    const int32_t P = CoreRefine::split_leg3(m, a, b, nest.env);
    ASSERT_GT(P, 0) << t.name;
    const MeshCounts after = count_mesh(m);
    EXPECT_EQ(after.nodes, before.nodes + 1) << t.name;
    EXPECT_EQ(after.cells, before.cells + k) << t.name;
    EXPECT_EQ(after.sides, before.sides + (t.ring == 1 ? 2 * k : 2 * k + 1)) << t.name;
    // The half-leg and the legs from P to the ring nodes.
    EXPECT_EQ(after.legs, before.legs + 1 + (t.ring == 1 ? k : k + 1)) << t.name;
    EXPECT_NEAR(m.pos[P].x, 0.5 * (t.a.x + t.b.x), 1e-15);
    EXPECT_NEAR(m.pos[P].z, 0.5 * (t.a.z + t.b.z), 1e-15);
    EXPECT_NEAR(total_volume(m), volume, 1e-12) << t.name;
    // Every old cell keeps a, every new one takes b.
    for (int32_t i = 1; i <= k; ++i) {
      EXPECT_GT(m.node_slot(nest.env.kcells[i], a), 0);
      EXPECT_EQ(m.nodix(nest.env.lcells[i], 1), b);
      EXPECT_EQ(m.nodix(nest.env.lcells[i], 2), P);
    }
    expect_consistent_3d(m, 2, t.name);
  }
}

// The tables of one pair: W = (N2, P, Y, X), the split codes (kept end x
// 16 + P for the old cell, 18 for the new), the measures divided by the
// split factor, the flags.
TEST_F(CoreRefine3d, SplitPairTablesCodesAndMeasures) {
  CompMesh m(nullptr, 1, 0);
  build_two_tets(m);
  m.resolve_nabors3(0);
  m.build_side_lists(false);
  m.build_leg_lists(true);
  m.splithistory = 1;
  m.measure[1] = 8;
  m.measure[2] = 4;
  // Leg 1-2 lies on the shared face: an open chain of both cells.
  SplitNestScope nest(m, 0);
  ASSERT_EQ(CoreRefine::gather_environment(m, 1, 2, nest.env), 0);
  ASSERT_EQ(nest.env.kcells.size(), 2);
  const int32_t P = CoreRefine::split_leg3(m, 1, 2, nest.env);
  ASSERT_EQ(P, 6);
  for (int32_t i = 1; i <= 2; ++i) {
    const int32_t u = nest.env.kcells[i], W = nest.env.lcells[i];
    EXPECT_EQ(m.node_slot(u, 2), 0);
    const int iu = m.node_slot(u, 1), pu = m.node_slot(u, P);
    ASSERT_GT(iu, 0);
    ASSERT_GT(pu, 0);
    ASSERT_EQ(m.splitnode[u].size(), 1);
    EXPECT_EQ(m.splitnode[u][1], iu * 16 + pu);
    EXPECT_EQ(m.splitnode[W][1], 18);
    EXPECT_EQ(m.nabor(W, 1), u);
    EXPECT_EQ(m.nabor_slot(u, W), m.node_slot(u, 1));
    EXPECT_TRUE(m.cellflags[u] & CELL_SPLITTED);
    EXPECT_TRUE(m.cellflags[W] & CELL_SPLITTED);
  }
  EXPECT_EQ(m.measure[1], 2);
  EXPECT_EQ(m.measure[nest.env.lcells[nest.env.kcells.find(1)]], 2);
  EXPECT_EQ(m.measure[2], 1);
  expect_consistent_3d(m, -1, "two tets");
}

// CoreRefine::subdivide3 over random cells, with and without faces and
// legs: after every subdivision the mesh passes the checks, is conforming
// (every face has its neighbour or lies on the cube's surface) and keeps
// its volume; the split-nest counter is back at 0.
TEST_F(CoreRefine3d, RandomSubdivisionsStayConforming) {
  for (int tables = 0; tables <= 1; ++tables)
    for (unsigned seed : {1u, 2u, 3u}) {
      CompMesh m(nullptr, 1, 0);
      build_cubes(m, 2);
      if (tables) {
        m.build_side_lists(false);
        m.build_leg_lists(true);
      }
      m.splithistory = 1;
      std::mt19937 rng(seed);
      const double volume = total_volume(m);
      for (int step = 0; step < 40; ++step) {
        std::uniform_int_distribution<int32_t> pick(1, m.ncells);
        int32_t c = pick(rng);
        while (!m.cell_live(c)) c = pick(rng);
        const int32_t nodes = m.nnodes;
        ASSERT_GT(CoreRefine::subdivide3(m, c, true), 0) << "seed " << seed << " step " << step;
        ASSERT_GT(m.nnodes, nodes);
        ASSERT_EQ(m.splitnest, 0);
        std::string label = "seed " + std::to_string(seed) + " step " + std::to_string(step);
        expect_consistent_3d(m, 2, label.c_str());
        ASSERT_NEAR(total_volume(m), volume, 1e-10) << label;
        if (testing::Test::HasFailure()) return;
      }
    }
}

// Random subdivisions of a cube mesh carrying a field (linear, quadratic or
// cubic, of the cells' order): every new node, face, leg and cell takes the
// old field's values, so the field stays exact; the cubic leg functions
// whatever way their cells see the new legs.
TEST_F(CoreRefine3d, RandomSubdivisionsCarryTheField) {
  for (int order : {1, 2, 3}) {
    auto f = [order](const DPoint3& p) {
      switch (order) {
        case 1:
          return 1 + 2 * p.x - 3 * p.y + 0.5 * p.z;
        case 2:
          return 1 + p.x * p.x - 2 * p.x * p.y + 0.5 * p.z * p.y - p.z * p.z;
        default:
          return p.x * p.x * p.x + p.x * p.y * p.y + p.y * p.y * p.y - p.x * p.y * p.z +
                 p.z * p.z * p.z;
      }
    };
    CompMesh m(nullptr, 1, 0);
    build_cube_mesh(m, 2);
    m.set_basis(3, order, 1);
    Unknowns u;
    u.bind(m, 1);
    m.build_coefficients(3);
    fill_field(m, u, f);
    std::mt19937 rng(11);
    for (int step = 0; step < 20; ++step) {
      std::uniform_int_distribution<int32_t> pick(1, m.ncells);
      ASSERT_GT(CoreRefine::subdivide3(m, pick(rng), false), 0);
    }
    expect_consistent_3d(m, 2, "field");
    for (int32_t c = 1; c <= m.ncells; ++c) {
      Element e;
      m.load_element(&e, c);
      e.load_var_slices_v(m.ucoflist, m.ucofnum);
      for (const auto& L :
           {std::array<double, 4>{0.1, 0.2, 0.3, 0.4}, std::array<double, 4>{1, 0, 0, 0},
            std::array<double, 4>{0.5, 0.5, 0, 0}, std::array<double, 4>{0, 0.5, 0, 0.5},
            std::array<double, 4>{0.25, 0, 0, 0.75}}) {
        e.locator.set_local(L.data());
        DPoint3 at{0, 0, 0};
        e.local_to_global(at, L.data());
        ASSERT_NEAR(e.locator.interpolate(e.CSLICES[1]), f(at), 1e-10)
            << "order " << order << " cell " << c;
      }
    }
  }
}

// CoreRefine::fix_bflag3 on a mesh whose bottom lies on a curved domain
// face: the legs and faces there take the face's kind and id, the cells
// touching it are BOUNDING and WARPED, the others not. Splitting a leg of
// that face gives P the leg's kind and id, and the boundary face halves
// the old face's; the mesh check's tag tests hold.
TEST_F(CoreRefine3d, BoundaryFlagsOnADomainFace) {
  Domain d{nullptr, nullptr};
  d.dimension = 3;
  d.limits.fuzz = 1e-9;
  d.faces.add_face(face_named);
  d.faces[1]->curved = 1;
  d.faces[1]->left = 1;  // region 1 above it
  CompMesh m(nullptr, 1, 0);
  build_cube_mesh(m, 2);
  m.domain = &d;
  m.curvegrid = 1;
  for (int32_t n = 1; n <= m.nnodes; ++n)
    if (m.pos[n].z == 0) {
      m.nodekind[n] = Face;
      m.nbdid[n] = 1;
    }
  for (int32_t c = 1; c <= m.ncells; ++c) m.cellflags[c] |= CELL_BOUND;
  for (int32_t c = 1; c <= m.ncells; ++c) CoreRefine::fix_bflag3(m, c);
  for (int32_t c = 1; c <= m.ncells; ++c) {
    int low = 0;
    for (int k = 1; k <= 4; ++k) low += m.pos[m.nodix(c, k)].z == 0;
    EXPECT_EQ((m.cellflags[c] & CELL_BOUND) != 0, low >= 2) << "cell " << c;
    EXPECT_EQ((m.cellflags[c] & CELL_WARP) != 0, low >= 2) << "cell " << c;
    for (int k = 1; k <= 4; ++k) {
      const int32_t s = m.sidix(c, k);
      if (low == 3 && m.pos[m.nodix(c, k)].z != 0) {
        EXPECT_EQ(m.sidekind[s], Face);
        EXPECT_EQ(m.sbdid[s], 1);
      }
    }
  }
  expect_consistent_3d(m, 2, "flags");
  const int32_t a = node_at(m, {0, 0, 0}), b = node_at(m, {1, 0, 0});
  SplitNestScope nest(m, 0);
  const int32_t P = CoreRefine::split_leg3(m, a, b, nest.env);
  ASSERT_GT(P, 0);
  EXPECT_EQ(m.nodekind[P], Face);
  EXPECT_EQ(m.nbdid[P], 1);
  int halves = 0;
  for (int32_t s = 1; s <= m.nsides; ++s) halves += m.side_live(s) && m.sbdid[s] == 1;
  EXPECT_EQ(halves, 8 + 1) << "the bottom triangle at the leg halved";
  expect_consistent_3d(m, 2, "boundary leg");
}

// A curved boundary leg: P lies on the curve (midpoint plus bulge), both
// halves keep a quarter of the bulge and stay curved, and the flags of the
// cells and faces around it follow their legs.
TEST_F(CoreRefine3d, CurvedLegSplitsOnTheCurve) {
  Domain d{nullptr, nullptr};
  d.dimension = 3;
  d.limits.fuzz = 1e-9;
  CompMesh m(nullptr, 1, 0);
  build_cubes(m, 2);
  m.domain = &d;
  m.curved = 1;
  m.build_side_lists(false);
  m.build_leg_lists(true);
  const int32_t a = node_at(m, {0, 0, 0}), b = node_at(m, {1, 0, 0});
  const int32_t c = m.common_cell(a, b);
  const int32_t A = m.legix(c, kTetLegOfPair[m.node_slot(c, a)][m.node_slot(c, b)]);
  m.bulge[A] = DPoint3{0, -0.2, 0};
  m.legflags[A] |= LEG_WARP;
  for (int32_t k = 1; k <= m.ncells; ++k) CoreRefine::fix_bflag3(m, k);
  ASSERT_EQ(m.check_mesh("curved", 319), nullptr);
  SplitNestScope nest(m, 0);
  const int32_t legs = m.nlegs;
  const int32_t P = CoreRefine::split_leg3(m, a, b, nest.env);
  ASSERT_GT(P, 0);
  EXPECT_DOUBLE_EQ(m.pos[P].x, 0.5);
  EXPECT_DOUBLE_EQ(m.pos[P].y, -0.2);
  EXPECT_DOUBLE_EQ(m.pos[P].z, 0);
  const int32_t H = legs + 1;
  for (int32_t half : {A, H}) {
    EXPECT_DOUBLE_EQ(m.bulge[half].y, -0.05) << "leg " << half;
    EXPECT_TRUE(m.legflags[half] & LEG_WARP) << "leg " << half;
  }
  for (int32_t i = 1; i <= nest.env.kcells.size(); ++i) {
    EXPECT_TRUE(m.cellflags[nest.env.kcells[i]] & CELL_WARP);
    EXPECT_TRUE(m.cellflags[nest.env.lcells[i]] & CELL_WARP);
  }
  expect_consistent_3d(m, -1, "curved");
}

// Per-cell face tags (the mesh keeps them): after subdivisions every
// boundary face of a cell still carries the tag of its plane, and no
// inner face a tag.
TEST_F(CoreRefine3d, FaceTagsFollowTheFaces) {
  CompMesh m(nullptr, 1, 0);
  m.tagged = 1;
  build_cube_mesh(m, 2);
  // The plane of a face: 1 + 2 axis + end for a face on the cube's
  // surface (axis 0..2, end 0 or 1), 0 inside.
  auto plane_tag = [&m](int32_t c, int k) -> uint16_t {
    for (int axis = 0; axis < 3; ++axis)
      for (int end = 0; end <= 1; ++end) {
        bool all = true;
        for (int i = 0; i < 3; ++i) {
          const DPoint3& p = m.pos[m.nodix(c, kTetFace[k][i])];
          all = all && (axis == 0 ? p.x : axis == 1 ? p.y : p.z) == 2.0 * end;
        }
        if (all) return static_cast<uint16_t>(1 + 2 * axis + end);
      }
    return 0;
  };
  for (int32_t c = 1; c <= m.ncells; ++c)
    for (int k = 1; k <= 4; ++k) m.sbdid_tags(c, k) = plane_tag(c, k);
  std::mt19937 rng(3);
  for (int step = 0; step < 25; ++step) {
    std::uniform_int_distribution<int32_t> pick(1, m.ncells);
    ASSERT_GT(CoreRefine::subdivide3(m, pick(rng), false), 0);
  }
  for (int32_t c = 1; c <= m.ncells; ++c)
    for (int k = 1; k <= 4; ++k) ASSERT_EQ(m.sbdid_tags(c, k), plane_tag(c, k)) << c << " " << k;
  expect_consistent_3d(m, 2, "tags");
}

// SPLITNEST: at 2 (the default) a cell first subdivides the cells around
// its leg whose own longest leg is another one; at 1 nothing is looked at
// and only the cell's own ring is split.
TEST_F(CoreRefine3d, SplitNestLimitsTheNeighbourSubdivisions) {
  const int32_t saved = ScriptSwitches::splitnest.load();
  auto prepare = [](CompMesh& m) {
    build_cube_mesh(m, 2);
    std::mt19937 rng(7);
    for (int i = 0; i < 6; ++i) {
      std::uniform_int_distribution<int32_t> pick(1, m.ncells);
      CoreRefine::subdivide3(m, pick(rng), false);
    }
  };
  // A cell whose ring holds a cell that disagrees on the leg.
  CompMesh probe(nullptr, 1, 0);
  prepare(probe);
  int32_t cell = 0, ring = 0;
  for (int32_t c = 1; c <= probe.ncells && cell == 0; ++c) {
    int32_t n1 = 0, n2 = 0, a = 0, b = 0;
    double len = 0;
    probe.longest_leg3(c, n1, n2, len, 0, 0);
    SplitNestScope nest(probe, 0);
    ASSERT_GE(CoreRefine::gather_environment(probe, n1, n2, nest.env), 0);
    for (int32_t i = 1; i <= nest.env.kcells.size(); ++i) {
      probe.longest_leg3(nest.env.kcells[i], a, b, len, n1, n2);
      if (!((a == n1 && b == n2) || (a == n2 && b == n1))) {
        cell = c;
        ring = nest.env.kcells.size();
        break;
      }
    }
  }
  ASSERT_GT(cell, 0);
  for (int limit : {1, 2}) {
    ScriptSwitches::splitnest = limit;
    CompMesh m(nullptr, 1, 0);
    prepare(m);
    const int32_t cells = m.ncells;
    ASSERT_GT(CoreRefine::subdivide3(m, cell, false), 0);
    if (limit == 1)
      EXPECT_EQ(m.ncells - cells, ring);
    else
      EXPECT_GT(m.ncells - cells, ring);
    EXPECT_EQ(m.splitnest, 0);
    expect_consistent_3d(m, 2, "splitnest");
  }
  ScriptSwitches::splitnest = saved;
}

// CoreRefine::push_splitnest: levels 1..20; a 21st is "SplitNest
// Overflow" (category 1), also for a subdivision started there.
TEST_F(CoreRefine3d, SplitNestOverflowAtTwenty) {
  CompMesh m(nullptr, 1, 0);
  build_cube_mesh(m, 1);
  for (int level = 1; level <= 20; ++level) {
    CellEnvironment& e = CoreRefine::push_splitnest(m, level);
    EXPECT_EQ(e.axis_leg, level);
    EXPECT_EQ(e.kcells.size(), 0);
  }
  EXPECT_EQ(m.splitnest, 20);
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      if (attempt == 0)
        CoreRefine::push_splitnest(m, 0);
      else
        CoreRefine::subdivide3(m, 1, false);
      ADD_FAILURE() << "no overflow";
    } catch (const RTException& e) {
      EXPECT_EQ(e.category(), RTException::stop_exec);
      EXPECT_NE(std::string(e.message()).find("SplitNest Overflow"), std::string::npos);
    }
  }
  EXPECT_EQ(m.splitnest, 20);
  for (int level = 20; level >= 1; --level) CoreRefine::pop_splitnest(m);
  EXPECT_EQ(m.splitnest, 0);
  EXPECT_GT(CoreRefine::subdivide3(m, 1, false), 0);
}

// A leg whose cells do not all hold both nodes is refused without change:
// two nodes that share no cell.
TEST_F(CoreRefine3d, LegWithoutCellsIsRefused) {
  CompMesh m(nullptr, 1, 0);
  build_cube_mesh(m, 2);
  const MeshCounts before = count_mesh(m);
  SplitNestScope nest(m, 0);
  const int32_t a = node_at(m, {0, 0, 0}), b = node_at(m, {2, 2, 2});
  EXPECT_EQ(CoreRefine::gather_environment(m, a, b, nest.env), -1);
  EXPECT_EQ(CoreRefine::split_leg3(m, a, b, nest.env), 0);
  const MeshCounts after = count_mesh(m);
  EXPECT_EQ(after.nodes, before.nodes);
  EXPECT_EQ(after.cells, before.cells);
}

// CompMesh::split_around_leg, registered for the mesh model: the cells
// around a leg are split, a pair of nodes without a shared cell refused;
// CoreRefine::refine_cell dispatches a tetrahedron to subdivide3.
TEST_F(CoreRefine3d, RegisteredLegSplitAndDispatch) {
  ASSERT_NE(CompMesh::split_around_leg, nullptr);
  CompMesh m(nullptr, 1, 0);
  build_cube_mesh(m, 2);
  const int32_t nodes = m.nnodes;
  EXPECT_TRUE(CompMesh::split_around_leg(m, node_at(m, {0, 0, 0}), node_at(m, {1, 1, 1})));
  EXPECT_FALSE(CompMesh::split_around_leg(m, node_at(m, {0, 0, 0}), node_at(m, {2, 2, 2})));
  EXPECT_EQ(m.nnodes, nodes + 1);
  EXPECT_EQ(m.splitnest, 0);
  EXPECT_GT(CoreRefine::refine_cell(m, 1), nodes + 1);
  expect_consistent_3d(m, 2, "registered");
}

// longest_leg_of gives the shortest leg; CoreMesh::longest_leg3 the longest.
TEST_F(CoreRefine3d, ShortestAndLongestLegs) {
  CompMesh m(nullptr, 1, 0);
  m.set_cell_type(3, 1, 1);
  add_node(m, 0, 0, 0);
  add_node(m, 3, 0, 0);
  add_node(m, 0, 2, 0);
  add_node(m, 0, 0, 1);
  m.make_tetrahedron(1, 2, 3, 4, 1);
  int32_t a = 0, b = 0;
  double len = 0;
  const int shortest = longest_leg_of(m, 1, a, b, len);
  EXPECT_EQ(shortest, 4);  // 4-1
  EXPECT_DOUBLE_EQ(len, 1);
  const int longest = m.longest_leg3(1, a, b, len, 0, 0);
  EXPECT_EQ(longest, 1);  // 2-3
  EXPECT_DOUBLE_EQ(len, std::sqrt(13.0));
}

// CoreMesh::split_cell_at_node3: four cells around the inner node, linked
// to each other and to the old neighbours, volume kept.
TEST_F(CoreRefine3d, SplitAtAnInnerNode) {
  CompMesh m(nullptr, 1, 0);
  build_cubes(m, 1);
  const double volume = total_volume(m);
  const int32_t c = 3;
  const DPoint3 centre = cell_centre(m, c);
  const int32_t B = m.new_node(centre, 0);
  m.split_cell_at_node3(c, B);
  EXPECT_EQ(m.ncells, 9);
  EXPECT_EQ(m.nodecells[B].size(), 4);
  EXPECT_NEAR(total_volume(m), volume, 1e-13);
  expect_consistent_3d(m, 1, "inner node");
}

}  // namespace
