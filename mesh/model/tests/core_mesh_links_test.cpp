// Topology links and lookups: node, side and leg lists, neighbour patches,
// boundary nodes, slot and shared-cell lookups, node neighbourhoods, and the
// bridge to the element (load, measure, centroid, size ratio).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/rt_exception.h"
#include "containers/tests/test_support.h"
#include "equations/element.h"
#include "mesh/model/cell_environment.h"
#include "mesh/model/tests/test_meshes.h"

namespace {

class CoreMeshLinks : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
  }
};

void expect_exec_error(const std::function<void()>& f, const char* message) {
  try {
    f();
    ADD_FAILURE() << "no error for " << message;
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), 1);
    EXPECT_EQ(std::string(e.message()).rfind(std::string("Error: ") + message + "\n", 0), 0u)
        << e.message();
  }
}

TEST_F(CoreMeshLinks, NodeSideAndLegLists) {
  TestMesh m;
  build_square(m);
  m.new_nodecell(1, 0);  // no cell: nothing, not even the node check
  m.new_nodecell(99, -3);
  m.new_nodecell(1, 2);  // already there
  EXPECT_EQ(m.nodecells[1].size(), 2);
  expect_exec_error([&] { m.new_nodecell(9, 1); }, "BAD NODECELL");
  m.patch_nodecell(1, 2, 5);
  EXPECT_EQ(m.nodecells[1][2], 5);
  m.patch_nodecell(1, 77, 5);
  ASSERT_EQ(m.messages.size(), 1u);
  EXPECT_EQ(m.messages[0], "Bad Nodecell Patch");

  m.more_sides(1, 0);
  m.set_sidecell(1, 4, 0);
  m.add_sidecell(1, 4);
  m.add_sidecell(1, 6);
  m.add_sidecell(1, 8);  // both taken
  EXPECT_EQ(m.sidecells(1, 1), 4);
  EXPECT_EQ(m.sidecells(1, 2), 6);
  EXPECT_EQ(m.fix_sidecell(1, 4, 0), 1);
  EXPECT_EQ(m.sidecells(1, 1), 6);
  EXPECT_EQ(m.sidecells(1, 2), 0);
  EXPECT_EQ(m.fix_sidecell(1, 6, 0), 0);
  EXPECT_EQ(m.fix_sidecell(0, 6, 0), 0);

  m.new_leg(3, 0);
  m.add_legcell(1, 3);
  m.add_legcell(1, 5);
  m.add_legcell(1, 8);
  EXPECT_EQ(m.legcells[1].size(), 3);
  m.fix_legcell(1, 3, 0);  // the last entry moves into the gap
  EXPECT_EQ(m.legcells[1][1], 8);
  expect_exec_error([&] { m.add_legcell(2, 1); }, "BAD LEGCELL");
}

// Node-cell lists through a long run of additions, repeats and removals,
// in 2-D and 3-D, past every growth of the lists: each list holds its cells
// once, in the order they first came, as a plain list does.
TEST_F(CoreMeshLinks, NodeCellListsThroughCreationsAndDeletions) {
  for (int dim : {2, 3}) {
    TestMesh m;
    m.set_cell_type(dim, 1, 1);
    const int nodes = 6;
    for (int i = 0; i < nodes; ++i) add_node(m, i, i * i, dim == 3 ? i : 0);
    std::vector<std::vector<int32_t>> want(nodes + 1);
    uint32_t seed = 99;
    auto next = [&seed](uint32_t n) {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<int32_t>((seed >> 8) % n);
    };
    for (int step = 0; step < 3000; ++step) {
      // Node 1 gathers far more cells than any node of a real mesh.
      const int32_t node = step % 3 == 0 ? 1 : 1 + next(nodes);
      const int32_t cell = 1 + next(step < 1500 ? 120 : 40);
      std::vector<int32_t>& w = want[node];
      const auto at = std::find(w.begin(), w.end(), cell);
      if (next(4) == 0) {
        m.remove_nodecell(node, cell);
        if (at != w.end()) w.erase(at);
      } else {
        m.new_nodecell(node, cell);
        if (at == w.end()) w.push_back(cell);
      }
      if (step % 500 != 499) continue;
      for (int32_t n = 1; n <= nodes; ++n) {
        const LVector& v = m.nodecells[n];
        ASSERT_EQ(v.size(), static_cast<int32_t>(want[n].size()))
            << "dimension " << dim << " node " << n << " step " << step;
        for (int32_t i = 1; i <= v.size(); ++i) {
          ASSERT_EQ(v[i], want[n][i - 1]) << n;
        }
        if (v.size() > 0) {
          EXPECT_STREQ(v.name, "nodecells");
        }
      }
    }
    EXPECT_GT(want[1].size(), 32u) << "dimension " << dim;
  }
}

TEST_F(CoreMeshLinks, NeighbourPatches) {
  TestMesh m;
  m.set_cell_type(2, 1, 1);
  for (int i = 0; i < 5; ++i) m.new_cell(1);
  m.set_nabors(5, 3, -7, 2, 9);
  EXPECT_EQ(m.nabor(5, 2), -7);
  m.try_patch_nabor(-5, 7, 9);
  EXPECT_EQ(m.nabor(5, 2), -9);
  m.try_patch_nabor(5, 44, 1);  // absent: nothing
  EXPECT_EQ(m.nabor(5, 1), 3);
  expect_exec_error([&] { m.patch_nabor(5, 44, 1); }, "BAD NEIGHBOR PATCH");
  m.patch_nabor(0, 1, 2);
  TestMesh line;
  line.set_cell_type(1, 1, 1);
  line.new_cell(1);
  line.nabor(1, 1) = 0;
  line.set_nabors(1, 4, 5, 6, 7);
  EXPECT_EQ(line.nabor.J, 2);
  EXPECT_EQ(line.nabor(1, 2), 5);
}

TEST_F(CoreMeshLinks, BoundaryNodesAndTriangles) {
  TestMesh m;
  m.set_cell_type(2, 1, 1);
  const DPoint3 box{0.01, 0.01, 0.01};
  const int32_t j = m.find_or_make_joint_node({1, 1, 0}, 3, box, 0);
  EXPECT_EQ(m.nodekind[j], Joint);
  EXPECT_EQ(m.find_or_make_joint_node({1.005, 1, 0}, 3, box, 0), j);
  const int32_t e = m.find_or_make_edge_node({1, 1, 0}, 3, box, 0);
  EXPECT_NE(e, j);  // a joint never serves as an edge node
  EXPECT_EQ(m.nodekind[e], Edge);
  EXPECT_NE(m.find_or_make_edge_node({1, 1, 0}, 4, box, 0), e);  // another edge
  // A clockwise triangle still adds its positive area.
  add_node(m, 0, 0);
  add_node(m, 0, 2);
  add_node(m, 2, 0);
  const double before = m.madearea;
  m.make_triangle(4, 5, 6, 1);
  EXPECT_DOUBLE_EQ(m.madearea - before, 2.0);
  // 82 cells on one node overflow the 2-D limit of 81.
  for (int i = 0; i < 81; ++i) m.new_nodecell(4, m.new_cell(1));
  EXPECT_EQ(m.overfull_node, 4);
  m.compute_bounds();
  EXPECT_EQ(m.bounds[4], 2.0);
}

TEST_F(CoreMeshLinks, SlotsWithinCells) {
  TestMesh m;
  m.set_cell_type(2, 1, 1);
  for (int i = 0; i < 9; ++i) add_node(m, i, i * i);
  const int32_t c = m.make_triangle(4, 7, 9, 1);
  EXPECT_EQ(m.find_side_slot2(c, 7, 9), 1);
  EXPECT_EQ(m.find_side_slot2(c, 9, 4), 2);
  EXPECT_EQ(m.find_side_slot2(c, 4, 7), 3);
  EXPECT_EQ(m.find_side_slot2(c, 9, 7), 0);
  EXPECT_EQ(m.any_side_slot2(c, 9, 7), 1);
  EXPECT_EQ(m.side_slot2(0, 7, 9), 0);
  EXPECT_EQ(m.node_slot(c, 9), 3);
  EXPECT_EQ(m.node_slot(-1, 9), 0);
  EXPECT_EQ(m.match_cell_side2(c, m.pos[9], m.pos[4], 1e-9), 2);
  EXPECT_EQ(m.match_cell_side2(c, m.pos[7], m.pos[9], 1e-9), 1);
  EXPECT_EQ(m.match_cell_side2(c, m.pos[7], m.pos[1], 1e-9), 0);

  TestMesh t;
  build_two_tets(t);
  EXPECT_EQ(t.find_face_slot3(1, 2, 4, 3), 1);
  EXPECT_EQ(t.find_face_slot3(1, 4, 3, 2), 1);
  EXPECT_EQ(t.find_face_slot3(1, 3, 2, 4), 1);
  EXPECT_EQ(t.find_face_slot3(1, 2, 3, 4), 0);
  EXPECT_EQ(t.any_face_slot3(1, 2, 3, 4), 1);
}

// On tetrahedra: a node's neighbours are its cells' other nodes, each once
// in order of first appearance (cell order, then corner order); the leg
// lists give one leg per node pair, shared by exactly the cells holding it.
TEST_F(CoreMeshLinks, TetNeighboursAndLegsFollowTheCells) {
  TestMesh m;
  build_cubes(m, 2);
  LVector list;
  for (int32_t node = 1; node <= m.nnodes; ++node) {
    std::vector<int32_t> expected;
    const LVector& cells = m.nodecells[node];
    for (int32_t i = 1; i <= cells.size(); ++i)
      for (int k = 1; k <= 4; ++k) {
        const int32_t n = m.nodix(cells[i], k);
        if (n != node && std::find(expected.begin(), expected.end(), n) == expected.end())
          expected.push_back(n);
      }
    m.node_nabors(list, node);
    EXPECT_EQ(std::vector<int32_t>(list.begin(), list.end()), expected) << "node " << node;
  }
  m.build_leg_lists(false);
  std::map<std::pair<int32_t, int32_t>, int32_t> leg_of;
  std::map<int32_t, std::set<int32_t>> cells_of;
  for (int32_t c = 1; c <= m.ncells; ++c)
    for (int l = 1; l <= 6; ++l) {
      const int32_t a = m.nodix(c, kTetLeg[l][0]), b = m.nodix(c, kTetLeg[l][1]);
      const auto key = std::minmax(a, b);
      const int32_t leg = m.legix(c, l);
      ASSERT_GT(leg, 0);
      const auto at = leg_of.emplace(key, leg).first;
      EXPECT_EQ(at->second, leg) << "cell " << c << " leg " << l;
      cells_of[leg].insert(c);
    }
  EXPECT_EQ(m.nlegs, static_cast<int32_t>(leg_of.size()));
  for (const auto& [leg, cells] : cells_of) {
    const LVector& listed = m.legcells[leg];
    EXPECT_EQ(std::set<int32_t>(listed.begin(), listed.end()), cells) << "leg " << leg;
  }
}

TEST_F(CoreMeshLinks, SharedCellsAndNeighbourhoods) {
  TestMesh m;
  build_hexagon(m);
  LVector list;
  EXPECT_EQ(m.common_cells(list, 1, 3), 2);
  EXPECT_EQ(list[1], 1);
  EXPECT_EQ(list[2], 2);
  EXPECT_EQ(m.common_cells(list, 0, 3), 0);
  EXPECT_EQ(list.size(), 0);
  EXPECT_EQ(m.common_cell(1, 3), 1);
  EXPECT_EQ(m.last_common_cell(1, 3), 2);
  EXPECT_EQ(m.common_cell3(1, 3, 4), 2);
  EXPECT_EQ(m.common_cell3(1, 3, 5), 0);
  EXPECT_EQ(m.common_cells3(list, 1, 2, 3), 1);
  m.node_nabors(list, 1);
  ASSERT_EQ(list.size(), 6);
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(list[i], i + 1);
  m.node_nabors(list, 3);
  EXPECT_EQ(list.size(), 3);
  // A list too short for the answer grows; what it held is dropped.
  LVector small(2, 2);
  small[1] = small[2] = 9;
  m.node_nabors(small, 1);
  ASSERT_EQ(small.size(), 6);
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(small[i], i + 1);
  m.resolve_nabors2();
  m.build_side_lists(false);
  m.incident_sides2(list, 1);
  EXPECT_EQ(list.size(), 6);
  LVector sides;
  m.node_sides2(sides, 1, nullptr);
  EXPECT_EQ(sides.size(), 6);
  // Walking a boundary edge: the one match, when excluded, gives 0.
  m.nodekind[2] = m.nodekind[3] = Edge;
  const int32_t s = m.sidix(1, 1);  // side (2,3)
  m.sidekind[s] = Edge;
  m.sbdid[s] = 5;
  EXPECT_EQ(m.next_edge_side(2, 5, list, 0), s);
  EXPECT_EQ(m.next_edge_side(2, 5, list, s), 0);
  EXPECT_EQ(m.next_edge_node(2, 5, list, 0), 3);
  EXPECT_EQ(m.next_edge_node(2, 5, list, 3), -1);
  EXPECT_EQ(m.next_edge_node(3, 5, list, 0), 2);
}

TEST_F(CoreMeshLinks, ElementBridge) {
  TestMesh m;
  build_square(m);
  m.resolve_nabors2();
  m.build_side_lists(false);
  Element e;
  m.load_element(&e, 2);
  EXPECT_EQ(e.CELL, 2);
  EXPECT_EQ(e.enodix[3], 4);
  EXPECT_EQ(e.enabor[2], 0);
  EXPECT_EQ(e.esidix[1], m.sidix(2, 1));
  EXPECT_DOUBLE_EQ(e.SAREA, 0.5);
  EXPECT_DOUBLE_EQ(m.cell_area(1, &e), 0.5);
  const DPoint3 c = m.local_to_global(1, &e);
  EXPECT_NEAR(c.x, 2.0 / 3, 1e-15);
  EXPECT_NEAR(c.y, 1.0 / 3, 1e-15);
  // Placing a locator on a node: the cell of the highest region.
  m.cellreg[1] = 2;
  Locator& loc = m.element->locator;
  EXPECT_EQ(m.node_element(&loc, 3, 0), 1);
  EXPECT_EQ(loc.node_index, 3);
  EXPECT_EQ(loc.L[2], 1.0);
  EXPECT_EQ(loc.x, 1.0);
  EXPECT_EQ(m.node_element(&loc, 3, 2), 2);
  EXPECT_EQ(loc.node_index, 2);
  m.cellreg[1] = m.cellreg[2] = 0;
  m.element->CELL = 0;
  EXPECT_EQ(m.node_element(&loc, 3, 0), 0);
  EXPECT_EQ(m.element->CELL, 0);           // nothing loaded
  EXPECT_EQ(m.cell_scale(1, 0.433), 0.0);  // no scales kept
  m.scaled = 1;
  m.nodescale.resize(4, 4);
  for (int i = 1; i <= 4; ++i) m.nodescale[i] = 1.0;
  EXPECT_NEAR(m.cell_scale(1, 0.433), 1.0, 1e-4);
  EXPECT_NEAR(m.cell_scale(1, 0.433), 0.433 * 2.3094688221709005, 1e-15);
}

TEST(CellEnvironment, InitNamesAndEmptiesTheLists) {
  CellEnvironment env;
  env.kcells.push(4);
  env.axis_leg = 12;
  env.init();
  EXPECT_EQ(env.kcells.size(), 0);
  EXPECT_STREQ(env.rightnab.name, "rightnab");
  env.lflags.push(3);
  const std::string s = printed([&](FILE* f) { env.print(f, "SPLIT"); });
  EXPECT_NE(s.find(" SPLIT axis leg=12\nkcells\n"), std::string::npos) << s;
  EXPECT_NE(s.find("lflags      3\n"), std::string::npos) << s;
}

}  // namespace
