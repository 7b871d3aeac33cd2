// The consistency check and its traps: a table of broken meshes, each with
// the exact message of the trap that fires first; traps disarmed; the
// reports of a mesh (tables, dead rows, region filter, long cell lists).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "base/log.h"
#include "base/thread_context.h"
#include "containers/tests/test_support.h"
#include "equations/element.h"
#include "base/tests/log_capture.h"
#include "mesh/model/tests/test_meshes.h"
#include "numerics/geometric_primitives.h"

namespace {

class CoreMeshCheck : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
  }
  // The traps write to the thread's debug file; keep it out of the test log.
  std::string debug_text() const { return debug_.text(); }

 private:
  DebugCapture debug_;
};

void resolved_square(TestMesh& m) {
  build_square(m);
  m.resolve_nabors2();
  m.build_side_lists(false);
}

struct TrapCase {
  const char* what;
  int options;
  std::function<void(TestMesh&)> breakage;
  const char* message;  // the start of the returned report
};

TEST_F(CoreMeshCheck, FirstFailingTrapWins) {
  const TrapCase cases[] = {
      {"one-way neighbour", 0x10, [](TestMesh& m) { m.nabor(2, 3) = 0; },
       "Cell 1 Nabor 2 Nonreciprocal!\nMesh is tangled near (0.666667,0.333333,0)!"},
      {"neighbours sharing one node", 0x11,
       [](TestMesh& m) {
         m.nabor(1, 1) = 2;
         m.nabor(2, 1) = 1;
         m.nabor(1, 2) = 0;
         m.nabor(2, 3) = 0;
         m.nodix(2, 2) = 4;
         m.nodix(2, 3) = 4;
       },
       "Cell 1 Nabor 2 Nonreciprocal!"},
      {"vertex zero", 0, [](TestMesh& m) { m.nodix(2, 2) = 0; },
       "Cell 2 Vertex 0 Nonreciprocal!\nMesh is tangled near (0,0,0)!"},
      {"dead vertex", 0, [](TestMesh& m) { m.delete_node(4); },
       "Cell 2 Live, Vertex 4 Dead!\nMesh is tangled near (0,1,0)!"},
      {"vertex without the cell", 0, [](TestMesh& m) { m.nodecells[4].len = 0; },
       "Cell 2 Vertex 4 Nonreciprocal!"},
      {"node lists a foreign cell", 0, [](TestMesh& m) { m.nodecells[2].push(2); },
       "Node 2 Cell 2 Nonreciprocal!\n\nMesh is tangled near (1,0,0)!"},
      {"cell listed twice", 0, [](TestMesh& m) { m.nodecells[3].push(1); },
       "Node 3 Cell 1 Listed Twice!\n"},
      {"inverted cell", 0x08,
       [](TestMesh& m) {
         m.nodix(2, 2) = 4;
         m.nodix(2, 3) = 3;
       },
       " 1 Cells Are Inverted!\n"},
      {"flat cell", 0x08,
       [](TestMesh& m) {
         m.pos[4] = DPoint3{0.5, 0.5, 0};
       },
       " 1 Cells Are Inverted!\n"},
      {"inverted cell of a quadratic geometry", 0x08,
       [](TestMesh& m) {
         m.set_cell_type(2, 2, 2);
         m.nodix(2, 2) = 4;
         m.nodix(2, 3) = 3;
       },
       " 1 Cells Are Inverted!\n"},
      // Straight corners, folded by its curved side bowed past them.
      {"cell folded by its curved side", 0x08,
       [](TestMesh& m) {
         m.set_cell_type(2, 2, 2);
         m.cellflags[1] |= CELL_WARP;
         m.bulge[m.sidix(1, 1)] = DPoint3{-1.5, 0, 0};
       },
       " 1 Cells Are Inverted!\n"},
      {"boundary side with a neighbour", 0x10,
       [](TestMesh& m) {
         m.nabor(2, 1) = 1;
         m.nabor(1, 1) = 2;
       },
       "Cell 1 Nabor 2 Nonreciprocal!"},
      {"shared side without neighbours", 0x10,
       [](TestMesh& m) {
         for (int k = 1; k <= 3; ++k)
           if (m.nabor(1, k) == 2) m.nabor(1, k) = 0;
         m.nabor(2, 3) = 0;
       },
       "Cell 1 Nabor 0 Nonreciprocal!"},
      // A dead copy of cell 2 still on its nodes' lists shares cell 1's side:
      // the last cell sharing it, not the neighbour.
      {"dead cell left on the side's lists", 0x10,
       [](TestMesh& m) {
         m.make_triangle(1, 3, 4, 1);
         m.cellflags[3] &= ~CELL_LIVE;
       },
       "Cell 1 Nabor 2 Nonreciprocal!"},
      // The side-by-side groups on triangles: cells linked across the
      // wrong side, a side held by three live cells, a repeated corner.
      {"neighbour on the wrong side", 0x11,
       [](TestMesh& m) {
         m.nabor(1, 2) = 0;
         m.nabor(1, 3) = 2;
       },
       "Cell 1 Nabor 0 Nonreciprocal!"},
      {"side held by three cells", 0x10, [](TestMesh& m) { m.make_triangle(1, 3, 4, 1); },
       "Cell 1 Nabor 2 Nonreciprocal!"},
      {"repeated corner", 0x10,
       [](TestMesh& m) {
         m.nodix(2, 3) = 3;
         m.nodecells[4].len = 0;
       },
       "Cell 2 Nabor 0 Nonreciprocal!"},
      // Cell 2 turned into cell 1 reversed, linked to it across all three
      // sides: every side has its other cell, but they share three nodes.
      {"cells folded onto each other", 0x11,
       [](TestMesh& m) {
         m.nodix(2, 3) = 2;
         m.nodecells[4].len = 0;
         m.nodecells[2].push(2);
         for (int k = 1; k <= 3; ++k) {
           m.nabor(1, k) = 2;
           m.nabor(2, k) = 1;
         }
       },
       "Cell 1 Nabor 2 Nonreciprocal!"},
      {"duplicate nodes", 0x80,
       [](TestMesh& m) {
         m.pos[4] = DPoint3{1, 1, 1e-9};
       },
       "Node 3 Duplicates Node 4!"},
      {"side not back-linked", 0x02, [](TestMesh& m) { m.sidecells(m.sidix(2, 1), 1) = 1; },
       "2 Cells With Inconsistent Side Links!"},
  };
  for (const TrapCase& c : cases) {
    TestMesh m;
    resolved_square(m);
    c.breakage(m);
    const char* report = m.check_mesh("CHECK", c.options);
    ASSERT_NE(report, nullptr) << c.what;
    EXPECT_EQ(std::string(report).rfind(c.message, 0), 0u) << c.what << ": " << report;
  }
}

TEST_F(CoreMeshCheck, SoundMeshesAndSkippedGroups) {
  TestMesh m;
  resolved_square(m);
  EXPECT_EQ(m.check_mesh("OK", 0xFF), nullptr);
  EXPECT_TRUE(m.trapping);
  TestMesh bare;
  build_square(bare);  // no sides, no legs: their groups are skipped
  EXPECT_EQ(bare.check_mesh("BARE", 0x06), nullptr);
  // A dead duplicate does not count.
  TestMesh d;
  resolved_square(d);
  d.pos[4] = DPoint3{1, 1, 0};
  d.expunge(2);
  EXPECT_EQ(d.check_mesh("DEAD", 0x80), nullptr);
  // Faces across a jump boundary: negated both ways passes.
  TestMesh t;
  build_two_tets(t);
  t.resolve_nabors3(0);
  t.nabor(1, 4) = -2;
  t.nabor(2, 4) = -1;
  EXPECT_EQ(t.check_mesh("JUMP", 0x10), nullptr);
  t.nabor(1, 4) = 2;
  EXPECT_NE(t.check_mesh("JUMP", 0x10), nullptr);
}

TEST_F(CoreMeshCheck, BrokenLegLinks) {
  TestMesh t;
  build_two_tets(t);
  t.resolve_nabors3(0);
  t.build_side_lists(false);
  t.build_leg_lists(false);
  TestMesh u;
  u.copy_core(t);
  t.legcells[t.legix(1, 1)].remove_value(2);
  const char* r = t.check_mesh("LEGS", 0x04);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r, "2 BAD CELL/LEG LINKS!");  // cell 2 is no longer listed either
  EXPECT_NE(debug_text().find("LEG 1 CELL COUNTS DON'T MATCH (Common=2, Legcells=1)"),
            std::string::npos);
  u.legcells[9].push(1);
  r = u.check_mesh("LEGS", 0x04);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r, "1 BAD CELL/LEG LINKS!");
}

TEST_F(CoreMeshCheck, WarpFlagsAndReferenceNodes) {
  TestMesh m;
  resolved_square(m);
  m.sideflags[4] |= SIDE_WARP;                  // a curved side in a straight cell
  EXPECT_EQ(m.check_mesh("W", 0x02), nullptr);  // not asked for
  const char* r = m.check_mesh("W", 0x22);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r, "1 Cells With Inconsistent Side Links!");
  EXPECT_NE(debug_text().find("SIDE 4 CELL 2 WARP FLAGS DISAGREE\n"), std::string::npos);

  TestMesh s;
  build_square(s);
  s.resolve_nabors2();
  s.build_side_lists(true);
  EXPECT_EQ(s.check_mesh("R", 0x02), nullptr);
  s.srefnode[2] = 4;  // the diagonal runs between nodes 3 and 1
  r = s.check_mesh("R", 0x02);
  ASSERT_NE(r, nullptr);
  EXPECT_NE(debug_text().find("BAD SIDE REFNODES SIDE 2 REF 4 CELLS 1 NODES(3,1)\n"),
            std::string::npos)
      << debug_text();

  TestMesh t;
  build_two_tets(t);
  t.resolve_nabors3(0);
  t.build_side_lists(false);
  t.build_leg_lists(true);
  EXPECT_EQ(t.check_mesh("LR", 0x04), nullptr);
  t.lrefnode[1] = 5;
  r = t.check_mesh("LR", 0x04);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r, "1 LEGS WITH BAD DATA!");
}

TEST_F(CoreMeshCheck, TrapsStaySilentWhenDisarmed) {
  TestMesh m;
  resolved_square(m);
  LVector cells(1);
  cells[1] = 1;
  EXPECT_EQ(m.trapnabor(1, 2, nullptr), nullptr);
  EXPECT_EQ(m.trapbadside(cells, nullptr), nullptr);
  EXPECT_EQ(m.traparea(cells, nullptr), nullptr);
  EXPECT_NE(debug_text().find(" 1 Cells Are Inverted! trapping=0 areatrap=1\n"), std::string::npos);
  m.trapping = 1;
  m.areatrap = 0;
  EXPECT_EQ(m.traparea(cells, nullptr), nullptr);
  m.areatrap = 1;
  EXPECT_NE(m.traparea(cells, nullptr), nullptr);
  EXPECT_FALSE(m.trapping);
  // After a tangle report the next trap is silent.
  m.trapping = 1;
  EXPECT_NE(m.trapnodecell(1, 2, "note"), nullptr);
  EXPECT_EQ(m.trapnodecell(1, 2, nullptr), nullptr);
  EXPECT_EQ(m.messages.size(), 1u);
  // A trap on a node 0 tangles at the cell's first positive vertex.
  m.trapping = 1;
  m.nodix(2, 1) = 0;
  const char* r = m.trapnodix(2, 0, false, nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_NE(std::string(r).find("(1,1,0)"), std::string::npos) << r;
}

TEST_F(CoreMeshCheck, Reports) {
  TestMesh m;
  resolved_square(m);
  std::string s = printed([&](FILE* f) { EXPECT_EQ(m.print_cell(f, 0), 0.0); });
  EXPECT_EQ(s, "     0 | ILLEGAL\n");
  s = printed([&](FILE* f) { m.print_mesh(f, "SQUARE", 0); });
  EXPECT_NE(s.find(" SQUARE 2D GRID REPORT("), std::string::npos);
  EXPECT_NE(s.find(" 4 NODES   2 CELLS   5 SIDES   0 LEGS\n"), std::string::npos);
  EXPECT_NE(s.find(" cell  | *bwcj |      nodes     "), std::string::npos);
  EXPECT_NE(s.find("  side | bwvnpj | bdry |     cells     "), std::string::npos);

  TestMesh h;
  const int regions[] = {1, 2, 2, 1, 1, 1};
  build_hexagon(h, regions);
  h.delete_cell(3);
  s = printed([&](FILE* f) { h.print_cells(f, 0); });
  EXPECT_NE(s.find("     3 | *"), std::string::npos) << s;
  EXPECT_NE(debug_text().find("     1 DEAD CELLS"), std::string::npos);
  s = printed([&](FILE* f) { h.print_nodes(f, 2); });
  // Region 2 keeps only cell 2 (deleting cell 3 cleared its region).
  EXPECT_NE(s.find("     3 |"), std::string::npos);
  EXPECT_EQ(s.find("     7 |"), std::string::npos);
  // A node with 23 cells writes them on three lines.
  TestMesh wide;
  wide.set_cell_type(2, 1, 1);
  add_node(wide, 0, 0);
  for (int i = 0; i < 23; ++i) wide.new_nodecell(1, wide.new_cell(1));
  s = printed([&](FILE* f) { wide.print_node(f, 1); });
  int lines = 0;
  for (char c : s) lines += c == '\n';
  EXPECT_EQ(lines, 3);
  m.sbdid[4] = 3;  // a boundary number alone marks the side as boundary
  s = printed([&](FILE* f) { EXPECT_EQ(m.print_side_row(f, m.sidix, 2), 3); });
  EXPECT_NE(s.find("\n     4 | b      | i  3 |"), std::string::npos) << s;
  // Cell 2 has sides 4, 5 and the shared diagonal 2.
  EXPECT_NE(s.find("\n     4 | "), std::string::npos) << s;
  EXPECT_NE(s.find("\n     2 | "), std::string::npos);
  EXPECT_EQ(s.find("\n     1 | "), std::string::npos);
  s = printed([&](FILE* f) {
    m.print_side_flags(f, 1);
    m.print_kind(f, Edge);
    m.print_node_kind(f, 0);
  });
  EXPECT_EQ(s, " LIVE Edge  =0= ");
}

TEST_F(CoreMeshCheck, LegTablesMarkReferenceEnds) {
  TestMesh t;
  build_two_tets(t);
  t.resolve_nabors3(0);
  t.build_side_lists(false);
  t.build_leg_lists(true);
  t.delete_leg(9);
  const std::string s = printed([&](FILE* f) { t.print_legs(f); });
  // Leg 1 runs from node 2 to node 3 in cell 1, node 2 its reference end;
  // it lies around both cells.
  EXPECT_NE(s.find("\n     1 |       | i  0 |      2r      3  |     1      2 \n"),
            std::string::npos)
      << s;
  EXPECT_NE(s.find("\n     9 |   *   | i  0 | \n"), std::string::npos) << s;
  EXPECT_NE(debug_text().find("     1 DEAD LEGS\n"), std::string::npos);
  const std::string b = printed([&](FILE* f) {
    BoxGrid g;
    const double box[6] = {0, 0, 0, 1, 1, 0};
    g.size_for(box, 0, 0.6);
    g.insert(3, {0.1, 0.1, 0});
    g.print(f, "GRID");
  });
  EXPECT_EQ(b.rfind("GRID (2,2,1) DELTA=0.6\nBOXES(2)\n", 0), 0u) << b;
}

TEST_F(CoreMeshCheck, PrismAndClearance) {
  const DPoint3 a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
  DPlane plane(a, b, c);
  EXPECT_TRUE(point_in_prism(a, b, c, {0.5, 0.0, 0}, plane, 0.0));
  EXPECT_TRUE(point_in_prism(a, b, c, {0.2, 0.2, 5.0}, plane, 0.0));
  EXPECT_FALSE(point_in_prism(a, b, c, {0.5, -0.01, 0}, plane, 0.01));
  EXPECT_TRUE(point_in_prism(a, b, c, {0.5, -0.01, 0}, plane, 0.2));
  const DPoint3 d{0, 0, 1};
  EXPECT_GT(min_face_clearance(a, b, c, d, {0.1, 0.1, 0.1}), 0.0);
  EXPECT_LT(min_face_clearance(a, b, c, d, {0.1, 0.1, -0.1}), 0.0);
}

}  // namespace
