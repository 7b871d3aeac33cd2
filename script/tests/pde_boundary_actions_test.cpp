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

}  // namespace
