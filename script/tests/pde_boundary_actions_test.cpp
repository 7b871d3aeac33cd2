// BOUNDARIES and EXTRUSION sections parsed whole: the domain records they
// leave (regions, joints, edges, loops, condition sets) and their errors.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "equations/bc_table.h"
#include "geometry/domain_fillet.h"
#include "geometry/domain_spec.h"
#include "geometry/edge.h"
#include "geometry/loop.h"
#include "script/tests/script_actions.h"
#include "solvers/periodic.h"

namespace {

class BoundaryActions : public ScriptActionsTest {
 protected:
  static void SetUpTestSuite() {
    ScriptActionsTest::SetUpTestSuite();
    register_domain_script_hooks();
  }
  DomainSpec& dom() { return *pd().domain_spec; }
  BCTable& bcs() { return pd().formulas->bcs; }
  Edge& edge(int e) { return *dom().edges[e < 0 ? -e : e]; }
  // The record of variable v in the condition set tag (null when none).
  BCRecord* condition(int tag, int v) {
    if (tag <= 0) return nullptr;
    const NVector& row = bcs().sets[tag];
    return v <= row.size() && row[v] ? bcs().record(row[v]) : nullptr;
  }
  // Runs each case on a fresh problem: message, line and column.
  void expect_errors(std::initializer_list<ErrorCase> cases) {
    for (const ErrorCase& c : cases) {
      TearDown();
      SetUp();
      ScriptError e = parse(c.script);
      EXPECT_EQ(e.message, c.message) << c.script;
      EXPECT_EQ(e.line, c.line) << c.script;
      EXPECT_EQ(e.start_column, c.column) << c.script;
    }
  }
};

const char* kPlate =
    "VARIABLES temp\n"
    "EQUATIONS div(grad(temp)) = 0\n"
    "BOUNDARIES\n"
    "  REGION 'plate'\n"
    "    START(0,0)\n"
    "    VALUE(temp) = 0   LINE TO (2,0)\n"
    "    NATURAL(temp) = 1 LINE TO (2,1)\n"
    "    ARC(CENTER=1,1) TO (0,1)\n"
    "    VALUE(temp) = 0   LINE TO CLOSE\n"
    "END";

TEST_F(BoundaryActions, PlaneRegionWithLinesAndArc) {
  parse_ok(kPlate);
  DomainSpec& d = dom();
  ASSERT_EQ(d.regions.count, 1);
  EXPECT_EQ(pd().nregions, 1);
  EXPECT_STREQ(d.regionnames[1].c_str(), "plate");
  ASSERT_EQ(d.regions[1]->loops.size(), 1);
  const Loop& loop = *d.loops[d.regions[1]->loops[1]];
  ASSERT_EQ(loop.edges.size(), 4);
  EXPECT_EQ(d.joints.count, 4);
  // The path closes on its first joint.
  EXPECT_EQ(edge(loop.edges[1]).joint1, edge(loop.edges[4]).joint2);
  EXPECT_EQ(edge(loop.edges[3]).shape, edge_arc);
  EXPECT_EQ(d.surfaces, 0);
  ASSERT_NE(d.sheetfuns, nullptr);
  EXPECT_EQ(d.sheetfuns->size(), 1) << "a 2-D domain gets the plane z = 0";
  // Conditions: equal VALUE texts share one record and one set; the arc
  // keeps the NATURAL condition in force.
  int t1 = edge(loop.edges[1]).bcset, t2 = edge(loop.edges[2]).bcset,
      t3 = edge(loop.edges[3]).bcset, t4 = edge(loop.edges[4]).bcset;
  EXPECT_EQ(t1, t4);
  EXPECT_NE(t1, t2);
  EXPECT_EQ(t2, t3);
  ASSERT_NE(condition(t1, 1), nullptr);
  EXPECT_EQ(condition(t1, 1)->kind, bc_val);
  EXPECT_EQ(condition(t2, 1)->kind, bc_nat);
  EXPECT_EQ(edge(loop.edges[1]).bc2d, 1);
}


TEST_F(BoundaryActions, AxisymmetricPathAndItsRadiusCheck) {
  parse_ok(
      "COORDINATES YCYLINDER('R','Z')\n"
      "VARIABLES temp\n"
      "DEFINITIONS rod = 0.01\n"
      "EQUATIONS div(grad(temp)) = 0\n"
      "BOUNDARIES\n"
      "  REGION 'rod'\n"
      "    START(0,0) NATURAL(temp) = 0 LINE TO (rod,0)\n"
      "    VALUE(temp) = 20 LINE TO (rod,0.1) TO (0,0.1)\n"
      "    NATURAL(temp) = 0 LINE TO CLOSE\n"
      "END");
  DomainSpec& d = dom();
  ASSERT_EQ(d.joints.count, 4);
  EXPECT_DOUBLE_EQ(d.joints[2]->pos[0], 0.01);
  EXPECT_DOUBLE_EQ(d.joints[3]->pos[1], 0.1);
  const Loop& loop = *d.loops[1];
  ASSERT_EQ(loop.edges.size(), 4);
  EXPECT_EQ(edge(loop.edges[2]).bcset, edge(loop.edges[3]).bcset);
  EXPECT_EQ(condition(edge(loop.edges[4]).bcset, 1)->kind, bc_nat);
  expect_errors({
      {"COORDINATES YCYLINDER('R','Z')\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\n"
       "BOUNDARIES REGION 1 START(-1,0) LINE TO (1,0) TO CLOSE\nEND",
       "Negative Radius is Illegal in Cylindrical Geometry.", 4, 27},
  });
}

TEST_F(BoundaryActions, PeriodicPairingsAndTheirMaps) {
  parse_ok(
      "VARIABLES u w\n"
      "EQUATIONS u: div(grad(u)) = 0 w: div(grad(w)) = 0\n"
      "BOUNDARIES\n"
      "  REGION 1\n"
      "    START(0,0) VALUE(u) = 0 LINE TO (1,0)\n"
      "    NATURAL(u) = 0 PERIODIC(x-1, y) MAP(u) = -w LINE TO (1,1)\n"
      "    VALUE(u) = 1 LINE TO (0,1)\n"
      "    NATURAL(u) = 0 ANTIPERIODIC(x, y-1) LINE TO CLOSE\n"
      "END");
  DomainSpec& d = dom();
  ASSERT_EQ(d.periodics.count, 2);
  const Periodic& p = *d.periodics[1];
  ASSERT_NE(p.map, nullptr);
  EXPECT_EQ(p.map->op, TreeOp::vector);
  EXPECT_EQ(p.map->nleaf, 2);
  EXPECT_EQ(p.image_vars[1], 2) << "MAP(u) = -w maps u onto w";
  EXPECT_DOUBLE_EQ(p.weights[1], -1);
  EXPECT_EQ(p.image_vars[2], 2);
  EXPECT_DOUBLE_EQ(p.weights[2], 1);
  EXPECT_DOUBLE_EQ(d.periodics[2]->weights[1], -1) << "ANTIPERIODIC";
  const Loop& loop = *d.loops[1];
  const Edge& right = edge(loop.edges[2]);
  EXPECT_EQ(right.maps[0], 1);
  EXPECT_EQ(d.joints[right.joint1]->periodic_map(1), 1);
  EXPECT_EQ(edge(loop.edges[4]).maps[0], 2);
  EXPECT_EQ(edge(loop.edges[3]).maps[0], 0) << "a pairing ends with its segment";
  expect_errors({
      {"VARIABLES u\nEQUATIONS div(grad(u)) = 0\nBOUNDARIES REGION 1 START(0,0)\n"
       "PERIODIC(x-1) MAP(u) = 1 MAP(u) = 2 LINE TO (1,0) TO CLOSE\nEND",
       "Duplicate Periodic Map", 4, 30},
  });
}

TEST_F(BoundaryActions, ExtrudedDomainWithLayersAndSurfaceConditions) {
  parse_ok(
      "COORDINATES CARTESIAN3\n"
      "VARIABLES temp\n"
      "DEFINITIONS k = 1 heat = 0\n"
      "EQUATIONS div(k*grad(temp)) + heat = 0\n"
      "EXTRUSION\n"
      "  SURFACE 'bottom' z = 0\n"
      "    LAYER 'substrate'\n"
      "  SURFACE 'middle' z = 0.2\n"
      "    LAYER 'film'\n"
      "  SURFACE 'top' z = 0.3 + 0.05*x\n"
      "BOUNDARIES\n"
      "  SURFACE 'bottom' VALUE(temp) = 0\n"
      "  SURFACE 'top' NATURAL(temp) = 1\n"
      "  REGION 1\n"
      "    LAYER 'substrate' k = 0.5\n"
      "    LAYER 'film' k = 20 heat = 1e3\n"
      "    START(0,0) NATURAL(temp) = 0\n"
      "    LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
      "END");
  DomainSpec& d = dom();
  EXPECT_EQ(d.dimension, 3);
  ASSERT_NE(d.sheetfuns, nullptr);
  ASSERT_EQ(d.sheetfuns->size(), 3);
  EXPECT_EQ((*d.sheetfuns)[3]->op, TreeOp::subop);
  EXPECT_EQ((*d.sheetfuns)[3]->leaf(1)->op, TreeOp::coordop);
  ASSERT_EQ(d.layernames.length(), 2);
  EXPECT_STREQ(d.layernames[2].c_str(), "film");
  EXPECT_EQ(pd().nlayers, 2);
  EXPECT_EQ(d.find_sheet_name("TOP"), 3);
  EXPECT_EQ(d.layervoid.size(), 2) << "sized to the layers at the section's end";
  // Surface conditions given before the first region reach every region.
  ASSERT_GE(d.sheetregbc[1].size(), 1);
  EXPECT_EQ(condition(d.sheetregbc[1][1], 1)->kind, bc_val);
  EXPECT_EQ(condition(d.sheetregbc[3][1], 1)->kind, bc_nat);
  EXPECT_EQ(d.sheetregbc[2][1], 0);
  EXPECT_TRUE(d.layermap[1].test(1));
  EXPECT_TRUE(d.layermap[1].test(2));
  // Every side edge carries the path's condition in each layer.
  const Loop& loop = *d.loops[1];
  ASSERT_EQ(loop.edges.size(), 4);
  int m = loop.edges[1] < 0 ? -loop.edges[1] : loop.edges[1];
  EXPECT_EQ(condition(d.layeredgebc[1][m], 1)->kind, bc_nat);
  EXPECT_EQ(condition(d.layeredgebc[2][m], 1)->kind, bc_nat);
}

TEST_F(BoundaryActions, FilletAndBevelCutTheirCorners) {
  parse_ok(
      "VARIABLES u\n"
      "EQUATIONS div(grad(u)) = 0\n"
      "BOUNDARIES\n"
      "  REGION 1\n"
      "    START(0,0) VALUE(u) = 0\n"
      "    LINE TO (1,0) FILLET = 0.2 TO (1,1) BEVEL = 0.1 TO (0,1) TO CLOSE\n"
      "END");
  DomainSpec& d = dom();
  const Loop& loop = *d.loops[1];
  ASSERT_EQ(loop.edges.size(), 6);
  int arcs = 0;
  for (int i = 1; i <= loop.edges.size(); ++i) {
    const Edge& e = edge(loop.edges[i]);
    EXPECT_TRUE(e.live_edge());
    EXPECT_EQ(condition(e.bcset, 1)->kind, bc_val);
    if (e.shape == edge_arc) {
      ++arcs;
      EXPECT_NEAR(e.arc.cx, 0.8, 1e-12);
      EXPECT_NEAR(e.arc.cy, 0.2, 1e-12);
      EXPECT_NEAR(e.arc.r1, 0.2, 1e-12);
    }
  }
  EXPECT_EQ(arcs, 1);
  // The fillet's ends sit 0.2 back along both sides; the bevel's 0.1.
  const Edge& first = edge(loop.edges[1]);
  EXPECT_NEAR(d.joints[first.joint2]->pos[0], 0.8, 1e-12);
  const Edge& chord = edge(loop.edges[4]);
  EXPECT_EQ(chord.shape, edge_line);
  EXPECT_NEAR(chord.length, 0.1 * std::sqrt(2.0), 1e-12);
}

// Errors of the region, path and segment actions: message, line and column.
TEST_F(BoundaryActions, PathErrors) {
  const char* head = "VARIABLES u\nEQUATIONS div(grad(u)) = 0\nBOUNDARIES\n";
  auto script = [&](const char* body) { return std::string(head) + body + "\nEND"; };
  std::string s1 = script("REGION 1 FIXED POINT (0,0)");
  std::string s2 = script("REGION 1 START(0,0,1) LINE TO (1,0)");
  std::string s3 = script("REGION 1 START(0,0) ARC(CENTER=0,1) TO (1,1) TO (-1,1)");
  std::string s4 = script("REGION 1 START(0,0) CURVE(x^2+y^2=1) BY(+z) TO (1,0)");
  std::string s5 = script("REGION 'a' START(0,0) LINE TO (1,0) TO CLOSE REGION 'A'");
  std::string s6 = script("REGION 1 START(0,0) LINE TO (1,0) ENDLABEL 'x'");
  std::string s7 = script("REGION 1 START(0,0) SPLINE TO (1,0) FILLET=0.1 TO (1,1) TO CLOSE");
  std::string s8 =
      "VARIABLES u\nDEFINITIONS k = 1\nEQUATIONS div(k*grad(u)) = 0\nBOUNDARIES\n"
      "REGION 1 k = 2 VALUE(u) = 0 START(0,0) LINE TO (1,0) TO CLOSE\nEND";
  expect_errors({
      {s1.c_str(), "FIXED POINT has been renamed NODE POINT", 4, 10},
      {s2.c_str(), "Region definitions must be 2d!\n(in projection plane)", 4, 16},
      {s3.c_str(), "BAD ARC SPECIFICATION", 4, 50},
      {s4.c_str(), "Coordinate name required", 4, 42},
      {s5.c_str(), "Duplicated Domain component Name: A\nComponent names must be unique.", 4,
       53},
      {s6.c_str(), "Label does not exist", 0, 0},
      {s7.c_str(), "Illegal in Spline", 4, 37},
      {s8.c_str(), "Boundary conditions must be placed\ninside the boundary path\n(after START)", 5,
       16},
  });
}

}  // namespace
