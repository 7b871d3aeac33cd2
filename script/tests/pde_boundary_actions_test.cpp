// BOUNDARIES and EXTRUSION sections parsed whole: the domain records they
// leave (regions, joints, edges, loops, condition sets) and their errors.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

#include "base/thread_context.h"
#include "datafiles/table.h"
#include "equations/bc_table.h"
#include "equations/curve_function.h"
#include "geometry/domain_fillet.h"
#include "geometry/domain_spec.h"
#include "geometry/edge.h"
#include "geometry/loop.h"
#include "numerics/linear_table.h"
#include "script/tests/script_domain_actions.h"
#include "solvers/periodic.h"

namespace {

// Parses whole scripts and checks the records they leave in the current problem. A test calls
// parse_ok and then walks numbered tables: a region lists loop numbers, a loop lists signed edge
// numbers, an edge names its two joints and a condition tag, and the tag leads through the
// condition table to one record per variable. These tables are read from index 1. Error cases and
// table-driven cases call TearDown and SetUp between scripts, so a reference taken from dom() or
// pd() belongs to one script and must be fetched again after the next set-up.
class BoundaryActions : public ScriptDomainTest {
 protected:
  // Dereferences the problem's domain on every call instead of caching it, so after a TearDown and
  // SetUp pair the next call reaches the new problem's domain.
  DomainSpec& dom() { return *pd().domain_spec; }
  BCTable& bcs() { return pd().formulas->bcs; }
  // Loop lists may hold an edge number negated, and the record is the same for either sign: -3 and
  // 3 both give edges[3]. Every lookup from a loop has to drop the sign this way before it indexes
  // the table.
  Edge& edge(int e) { return *dom().edges[e < 0 ? -e : e]; }
  // The record of variable v in the condition set tag (null when none).
  BCRecord* condition(int tag, int v) {
    // Three things give null: a tag of 0 or less (no condition set), a row shorter than v, and a 0
    // entry in the row. The row holds record numbers, not records, so its value needs the second
    // lookup in record().
    if (tag <= 0) return nullptr;
    const NVector& row = bcs().sets[tag];
    return v <= row.size() && row[v] ? bcs().record(row[v]) : nullptr;
  }
  // Runs each case on a fresh problem: message, line and column.
  void expect_errors(std::initializer_list<ErrorCase> cases) {
    for (const ErrorCase& c : cases) {
      // The reset comes before each case, the first included, because the test body may already
      // have parsed a script. The problem of the last case is left for the framework's own
      // TearDown, which keeps the calls paired.
      TearDown();
      SetUp();
      ScriptError e = parse(c.script);
      // The whole message is compared, line breaks included, so changing the wording or wrapping
      // of an error text means changing its expectation here.
      EXPECT_EQ(e.message, c.message) << c.script;
      EXPECT_EQ(e.line, c.line) << c.script;
      EXPECT_EQ(e.start_column, c.column) << c.script;
    }
  }
};

// The path has four segments: the bottom, the right side, a half circle and the closing left side.
// The centre (1,1) lies at distance 1 from both (2,1) and (0,1), so the arc's two ends agree on
// its radius.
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
  // Two lookups are needed: the region's list gives a loop number, and the domain's loop table
  // turns it into the record.
  const Loop& loop = *d.loops[d.regions[1]->loops[1]];
  ASSERT_EQ(loop.edges.size(), 4);
  // The corners are (0,0), (2,0), (2,1) and (0,1). TO CLOSE returns to the first of them, so a
  // fifth joint here would mean that the path was closed by position but not by record.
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
  // The tags themselves are compared, not only the kinds: the two VALUE(temp) = 0 texts stand on
  // different segments, yet they must give one and the same set number.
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
  // Joints are numbered in the order the path reaches them: 1 is (0,0), 2 is (rod,0) and 3 is
  // (rod,0.1). The parameter rod must therefore have been evaluated to 0.01 by the time the joint
  // is stored.
  EXPECT_DOUBLE_EQ(d.joints[2]->pos[0], 0.01);
  EXPECT_DOUBLE_EQ(d.joints[3]->pos[1], 0.1);
  const Loop& loop = *d.loops[1];
  ASSERT_EQ(loop.edges.size(), 4);
  // The second TO after VALUE(temp) = 20 continues the same LINE, so both segments carry the one
  // condition, until NATURAL replaces it for the closing side.
  EXPECT_EQ(edge(loop.edges[2]).bcset, edge(loop.edges[3]).bcset);
  EXPECT_EQ(condition(edge(loop.edges[4]).bcset, 1)->kind, bc_nat);
  // The first coordinate is the radius in this geometry. Column 27 is the -1 inside START(-1,0),
  // so the check stops at the offending point and not at the end of the path.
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
  // One record per pairing, numbered as written: 1 for PERIODIC on the right side, 2 for
  // ANTIPERIODIC on the closing side. The edges and joints below refer to these numbers.
  ASSERT_EQ(d.periodics.count, 2);
  const Periodic& p = *d.periodics[1];
  ASSERT_NE(p.map, nullptr);
  EXPECT_EQ(p.map->op, TreeOp::vector);
  // The map is a vector with one leaf per coordinate, here x-1 and y.
  EXPECT_EQ(p.map->nleaf, 2);
  EXPECT_EQ(p.image_vars[1], 2) << "MAP(u) = -w maps u onto w";
  EXPECT_DOUBLE_EQ(p.weights[1], -1);
  // A variable without a MAP clause is its own image with weight 1. Here w (variable 2) keeps
  // itself, while u goes to w with weight -1.
  EXPECT_EQ(p.image_vars[2], 2);
  EXPECT_DOUBLE_EQ(p.weights[2], 1);
  EXPECT_DOUBLE_EQ(d.periodics[2]->weights[1], -1) << "ANTIPERIODIC";
  EXPECT_EQ(p.kind, 0) << "a boundary pairing";
  const Loop& loop = *d.loops[1];
  const Edge& right = edge(loop.edges[2]);
  EXPECT_EQ(right.maps[0], 1);
  // The joint at the start of the paired edge carries the pairing's number as well, so the corner
  // is tied to its image along with the edge.
  EXPECT_EQ(d.joints[right.joint1]->periodic_map(1), 1);
  EXPECT_EQ(edge(loop.edges[4]).maps[0], 2);
  EXPECT_EQ(edge(loop.edges[3]).maps[0], 0) << "a pairing ends with its segment";
  // Column 30 is the variable name inside the second MAP(u): repeating a variable within one
  // pairing is refused where it is named again.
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
  // A surface is stored as a difference, z minus its expression, which is zero on the surface.
  // Leaf 1 is the coordinate z and leaf 2 the expression, here 0.3 + 0.05*x.
  EXPECT_EQ((*d.sheetfuns)[3]->op, TreeOp::subop);
  EXPECT_EQ((*d.sheetfuns)[3]->leaf(1)->op, TreeOp::coordop);
  ASSERT_EQ(d.layernames.length(), 2);
  EXPECT_STREQ(d.layernames[2].c_str(), "film");
  EXPECT_EQ(pd().nlayers, 2);
  // The script wrote 'top' in lower case and the search uses upper case, so surface names are
  // found without regard to case.
  EXPECT_EQ(d.find_sheet_name("TOP"), 3);
  EXPECT_EQ(d.layervoid.size(), 2) << "sized to the layers at the section's end";
  // Surface conditions given before the first region reach every region.
  ASSERT_GE(d.sheetregbc[1].size(), 1);
  // The first index is the surface and the second the region: [1][1] is the bottom and [3][1] the
  // top, both for region 1. The middle surface was given no condition and must keep tag 0.
  EXPECT_EQ(condition(d.sheetregbc[1][1], 1)->kind, bc_val);
  EXPECT_EQ(condition(d.sheetregbc[3][1], 1)->kind, bc_nat);
  EXPECT_EQ(d.sheetregbc[2][1], 0);
  // Here the region is the index and the layer is the bit tested. A region that is not LIMITED is
  // present in each layer, so both bits are set.
  EXPECT_TRUE(d.layermap[1].test(1));
  EXPECT_TRUE(d.layermap[1].test(2));
  // Every side edge carries the path's condition in each layer.
  const Loop& loop = *d.loops[1];
  ASSERT_EQ(loop.edges.size(), 4);
  // This table is indexed directly by layer and edge number, without the help of edge(), so the
  // sign of the loop entry has to be removed first.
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
  // The square has four sides, and each treated corner adds one edge: 4 + 1 for the fillet + 1 for
  // the bevel = 6.
  ASSERT_EQ(loop.edges.size(), 6);
  int arcs = 0;
  for (int i = 1; i <= loop.edges.size(); ++i) {
    const Edge& e = edge(loop.edges[i]);
    EXPECT_TRUE(e.live_edge());
    // The cut pieces must inherit the path's condition: a fillet arc or bevel chord without one
    // would leave a gap in the boundary condition at that corner.
    EXPECT_EQ(condition(e.bcset, 1)->kind, bc_val);
    if (e.shape == edge_arc) {
      ++arcs;
      // The corner is (1,0) with a right angle, so the tangent points lie 0.2 back at (0.8,0) and
      // (1,0.2), and the centre of the arc is (0.8,0.2).
      EXPECT_NEAR(e.arc.cx, 0.8, 1e-12);
      EXPECT_NEAR(e.arc.cy, 0.2, 1e-12);
      EXPECT_NEAR(e.arc.r1, 0.2, 1e-12);
    }
  }
  EXPECT_EQ(arcs, 1);
  // The fillet's ends sit 0.2 back along both sides; the bevel's 0.1 / sqrt(2),
  // so that its chord is 0.1.
  const Edge& first = edge(loop.edges[1]);
  EXPECT_NEAR(d.joints[first.joint2]->pos[0], 0.8, 1e-12);
  // The order round the loop is bottom, fillet arc, right side, bevel chord, top, left side, which
  // makes the chord number 4. Its first joint lies on the right side, at y = 1 - 0.0707, or about
  // 0.9293.
  const Edge& chord = edge(loop.edges[4]);
  EXPECT_EQ(chord.shape, edge_line);
  EXPECT_NEAR(chord.length, 0.1, 1e-12);
  EXPECT_NEAR(d.joints[chord.joint1]->pos[1], 1 - 0.1 / std::sqrt(2.0), 1e-12);
}

// The domain is marked changed by what is not straight or flat, and only by
// that.
TEST_F(BoundaryActions, CurvedShapesMarkTheDomainChanged) {
  const char* head = "VARIABLES u\nEQUATIONS div(grad(u)) = 0\nBOUNDARIES REGION 1 START(0,0) ";
  const char* head3 = "COORDINATES CARTESIAN3\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\n";
  const char* box = "BOUNDARIES REGION 1 START(0,0) LINE TO (1,0) TO (1,1) TO CLOSE\nEND";
  // The rows come in contrasting pairs: a bevel adds only a straight chord and leaves 0, while a
  // fillet adds an arc and gives 1; flat extrusion surfaces leave 0, while a sphere or cylinder
  // gives 1. The rotation gives 1 although its path is made of straight lines only.
  struct Case {
    std::string script;
    int changed;
  } cases[] = {
      {std::string(head) + "LINE TO (1,0) TO (1,1) TO CLOSE\nEND", 0},
      {std::string(head) + "LINE TO (1,0) BEVEL = 0.1 TO (1,1) TO CLOSE\nEND", 0},
      {std::string(head) + "LINE TO (1,0) FILLET = 0.1 TO (1,1) TO CLOSE\nEND", 1},
      {std::string(head) + "ARC(CENTER=0.5,0) ANGLE=180 LINE TO CLOSE\nEND", 1},
      {std::string(head) + "LINE TO (1,0) ARC(RADIUS=1) TO (1,1) LINE TO CLOSE\nEND", 1},
      {std::string(head) + "LINE TO (1,0) ARC TO (1.5,0.5) TO (1,1) LINE TO CLOSE\nEND", 1},
      {std::string(head) + "SPLINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nEND", 1},
      {std::string(head3) + "EXTRUSION z = 0, 1\n" + box, 0},
      {std::string(head3) + "EXTRUSION SURFACE z = 0 SURFACE z = SPHERE((0,0,0), 5)\n" + box, 1},
      {std::string(head3) +
           "EXTRUSION SURFACE z = 0 SURFACE z = CYLINDER((0,0,0), (1,0,0), 5)\n" + box,
       1},
      {"COORDINATES XCYLINDER3\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\n"
       "ROTATION z = 0, 90\nBOUNDARIES REGION 1 START(0,1) LINE TO (1,1) TO (1,2) TO CLOSE\nEND",
       1},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    parse_ok(c.script.c_str());
    EXPECT_EQ(dom().changed, c.changed) << c.script;
  }
}

// Implicit curves traced from the script's equation, cut where the trace's
// turning reaches equal shares: an arc of 60 degrees stays one edge, one of
// 3 radians becomes two pieces, one of 200 degrees (clockwise here) three.
// The pieces follow each other from the start to the target, each a real
// stretch of the circle.
TEST_F(BoundaryActions, ImplicitCurvesSplitAtQuarterTurns) {
  // 200 degrees is about 3.4907 radians. The target's y coordinate below is negated, which puts it
  // at polar angle -200 degrees, the same point as +160, reached clockwise from (1,0).
  const double a200 = 200 * M_PI / 180;
  // The curve may be written as an equation or as a bare expression taken to be zero, and the BY
  // direction decides which way round the circle the trace goes. std::to_string keeps six
  // decimals, so computed targets lie up to about 1e-6 off the circle, and the tolerances below
  // allow for it.
  struct Case {
    std::string curve;
    std::string to;
    int pieces;
    double sweep;  // signed polar angle of the target
  } cases[] = {
      {"CURVE(x^2 + y^2 = 1) BY(+y)", "(0.5, 0.8660254037844386)", 1, M_PI / 3},
      {"CURVE(x^2 + y^2 = size^2) BY(+y)",
       "(" + std::to_string(std::cos(3.0)) + ", " + std::to_string(std::sin(3.0)) + ")", 2, 3.0},
      {"ADAPT CURVE(x^2 + y^2 - 1) BY(-y)",
       "(" + std::to_string(std::cos(a200)) + ", " + std::to_string(-std::sin(a200)) + ")", 3,
       -a200},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    parse_ok("VARIABLES u\nDEFINITIONS size = 1\nEQUATIONS div(grad(u)) = 0\n"
             "BOUNDARIES REGION 1 START(1,0) VALUE(u) = 1 " +
             c.curve + " TO " + c.to + " VALUE(u) = 0 LINE TO CLOSE\nEND");
    DomainSpec& d = dom();
    const Loop& loop = *d.loops[1];
    // The extra edge is the closing line. The joint count is the same: the start plus one joint
    // per piece, with the closing line returning to the start.
    ASSERT_EQ(loop.edges.size(), c.pieces + 1) << c.curve;
    EXPECT_EQ(d.joints.count, c.pieces + 1) << c.curve;
    EXPECT_EQ(d.changed, 1) << c.curve;
    double last = 0;  // travelled angle of the previous joint
    for (int i = 1; i <= c.pieces; ++i) {
      const Edge& e = edge(loop.edges[i]);
      EXPECT_EQ(e.shape, edge_implicit) << c.curve << " piece " << i;
      EXPECT_EQ(condition(e.bcset, 1)->kind, bc_val);
      if (i > 1) {
        EXPECT_EQ(edge(loop.edges[i - 1]).joint2, e.joint1) << c.curve << " piece " << i;
      }
      const double* p = d.joints[e.joint2]->pos;
      EXPECT_NEAR(std::hypot(p[0], p[1]), 1, 1e-3) << c.curve << " piece " << i;
      // Angles travelled, measured in the direction of the curve.
      double travelled = std::atan2(p[1], p[0]) * (c.sweep > 0 ? 1 : -1);
      if (travelled < 0) travelled += 2 * M_PI;
      // Each piece must end clearly further along than the one before. A piece that is repeated,
      // reversed or of no length fails here even though its end point lies on the circle.
      EXPECT_GT(travelled, last + 0.2) << c.curve << " piece " << i;
      // The trace is fine enough that each cut lands where its share of the
      // curve's turning ends.
      if (i < c.pieces) {
        // The expected cuts are equal shares of the sweep: 1.5 for the curve of 3 radians, and
        // about 1.164 and 2.327 for the one of 200 degrees. The last piece is left out because its
        // end is the target itself, which is checked more tightly after the loop.
        EXPECT_NEAR(travelled, i * std::fabs(c.sweep) / c.pieces, 0.05)
            << c.curve << " piece " << i;
      }
      EXPECT_LE(travelled, std::fabs(c.sweep) + 1e-6) << c.curve << " piece " << i;
      // On a unit circle the arc length equals the angle, and the shortest piece expected is pi/3,
      // about 1.047. The bound of 0.2 therefore catches only a length that was never worked out or
      // that belongs to a sliver.
      EXPECT_GT(e.length, 0.2) << c.curve << " piece " << i;
      last = travelled;
    }
    EXPECT_NEAR(last, std::fabs(c.sweep), 1e-6) << c.curve << ": the last piece ends at the target";
    EXPECT_EQ(edge(loop.edges[c.pieces + 1]).shape, edge_line);
  }
  // On a closed curve, equal end points could mean no travel or a full turn, so the script is
  // stopped. The column is that of the target point after TO.
  expect_errors({
      {"VARIABLES u\nEQUATIONS div(grad(u)) = 0\nBOUNDARIES REGION 1 START(1,0)\n"
       "CURVE(x^2 + y^2 = 1) BY(+y) TO (1,0) LINE TO (2,0) TO CLOSE\nEND",
       "Starting and ending a curve at the same point is ambiguous.", 4, 33},
  });
}

// A full turn either way is the largest sweep, cut by ARCBREAK: four
// quarter arcs at 0.5.
TEST_F(BoundaryActions, FullTurnArcIsCutByArcbreak) {
  // These are the two limits of the accepted range, both inclusive. PathErrors holds the refused
  // neighbours, such as -361 and 720.
  for (const char* angle : {"360", "-360"}) {
    SCOPED_TRACE(angle);
    TearDown();
    SetUp();
    parse_ok(std::string("VARIABLES u\nSELECT ARCBREAK = 0.5\nEQUATIONS div(grad(u)) = 0\n"
                         "BOUNDARIES REGION 1 START(1,0) ARC(CENTER=0,0) ANGLE=") +
             angle + "\nEND");
    // The arc returns to its own start, so there is no closing line in the script and none may
    // appear in the count: exactly four edges, all cut from the arc.
    EXPECT_EQ(dom().edges.count, 4);
  }
}

// Errors of the region, path and segment actions: message, line and column.
TEST_F(BoundaryActions, PathErrors) {
  const char* head = "VARIABLES u\nEQUATIONS div(grad(u)) = 0\nBOUNDARIES\n";
  auto script = [&](const char* body) { return std::string(head) + body + "\nEND"; };
  std::string s1 = script("REGION 1 FIXED POINT (0,0)");
  std::string s2 = script("REGION 1 START(0,0,1) LINE TO (1,0)");
  // Both targets lie at distance 1 from the centre (0,1), and the error column is that of the
  // second one. The first TO is thus accepted, and it is the further target that is refused.
  std::string s3 = script("REGION 1 START(0,0) ARC(CENTER=0,1) TO (1,1) TO (-1,1)");
  // The chord from (2,0) to (2,2) is 2 long, while a radius of 0.9 reaches at most 1.8.
  std::string s9 = script("REGION 1 START(0,0) LINE TO (2,0) ARC(RADIUS=0.9) TO (2,2)");
  std::string s4 = script("REGION 1 START(0,0) CURVE(x^2+y^2=1) BY(+z) TO (1,0)");
  // The names differ only in case, and the message shows the upper case form: region names are
  // compared without regard to case.
  std::string s5 = script("REGION 'a' START(0,0) LINE TO (1,0) TO CLOSE REGION 'A'");
  // No LABEL 'x' was opened. This error carries no position, hence the line and column of 0 in the
  // table.
  std::string s6 = script("REGION 1 START(0,0) LINE TO (1,0) ENDLABEL 'x'");
  std::string s7 = script("REGION 1 START(0,0) SPLINE TO (1,0) FILLET=0.1 TO (1,1) TO CLOSE");
  std::string s10 = script("REGION 1 START(1,0) ARC(CENTER=0,0) ANGLE=720");
  std::string s11 = script("REGION 1 START(1,0) ARC(CENTER=0,0) ANGLE=1e9");
  std::string s12 = script("REGION 1 START(1,0) ARC(CENTER=0,0) ANGLE=1e15");
  std::string s13 = script("REGION 1 START(1,0) ARC(CENTER=0,0) ANGLE=-361");
  // The arc itself is a plain quarter turn; only the tiny ARCBREAK makes the piece count explode.
  // The limit has to be applied to the computed number of pieces before any is made.
  std::string s14 =
      "VARIABLES u\nSELECT ARCBREAK = 1e-300\nEQUATIONS div(grad(u)) = 0\nBOUNDARIES\n"
      "REGION 1 START(1,0) ARC(CENTER=0,0) ANGLE=90\nEND";
  // Squaring 1e300 exceeds the largest double, about 1.8e308, so a length computed from this point
  // would be infinite. The next script uses 1e31, whose square still fits, to show that the limit
  // is the stated 1e30 and not the overflow itself.
  std::string s15 = script("REGION 1 START(-1e300,0) LINE TO (1,0)");
  std::string s16 = script("REGION 1 START(0,0) LINE TO (1,0) TO (1,1e31) TO CLOSE");
  std::string s8 =
      "VARIABLES u\nDEFINITIONS k = 1\nEQUATIONS div(k*grad(u)) = 0\nBOUNDARIES\n"
      "REGION 1 k = 2 VALUE(u) = 0 START(0,0) LINE TO (1,0) TO CLOSE\nEND";
  expect_errors({
      {s1.c_str(), "FIXED POINT has been renamed NODE POINT", 4, 10},
      {s2.c_str(), "Region definitions must be 2d!\n(in projection plane)", 4, 16},
      {s3.c_str(), "BAD ARC SPECIFICATION", 4, 50},
      // A sweep past one turn retraces its circle; a tiny ARCBREAK would cut
      // a short arc into pieces without end.
      {s10.c_str(), "BAD ARC SPECIFICATION\nAn arc ANGLE sweeps at most one full turn", 4, 43},
      {s11.c_str(), "BAD ARC SPECIFICATION\nAn arc ANGLE sweeps at most one full turn", 4, 43},
      {s12.c_str(), "BAD ARC SPECIFICATION\nAn arc ANGLE sweeps at most one full turn", 4, 43},
      {s13.c_str(), "BAD ARC SPECIFICATION\nAn arc ANGLE sweeps at most one full turn", 4, 43},
      {s14.c_str(),
       "BAD ARC SPECIFICATION\nThe arc needs more than 1000 pieces: ARCBREAK is too small", 5, 43},
      // Points so far out that the lengths worked out from them overflow.
      {s15.c_str(), "Boundary point out of range: coordinates are at most 1e30 in size", 4, 16},
      {s16.c_str(), "Boundary point out of range: coordinates are at most 1e30 in size", 4, 39},
      {s4.c_str(), "Coordinate name required", 4, 42},
      {s5.c_str(), "Duplicated Domain component Name: A\nComponent names must be unique.", 4,
       53},
      {s6.c_str(), "Label does not exist", 0, 0},
      {s7.c_str(), "Illegal in Spline", 4, 37},
      {s8.c_str(), "Boundary conditions must be placed\ninside the boundary path\n(after START)", 5,
       16},
      // A chord longer than the diameter, at the end point as the other arc errors.
      {s9.c_str(), "Radius too small for distance.", 4, 55},
  });
}


// Conditions of every kind, groups, materials, points, layers and mesh
// controls recorded where they are written.
TEST_F(BoundaryActions, ConditionsGroupsMaterialsAndRegionBlocks) {
  parse_ok(
      "VARIABLES u v\n"
      "DEFINITIONS k = 1\n"
      "MATERIALS 'steel' : k = 50\n"
      "BOUNDARY CONDITIONS 'cold' : VALUE(u) = 0\n"
      "EQUATIONS u: div(k*grad(u)) = 0 v: div(grad(v)) = 0\n"
      "BOUNDARIES\n"
      "  REGION 1 USE MATERIAL 'STEEL' INACTIVE(v) MESH_SPACING = 0.1\n"
      "    START(0,0) USE BC 'cold' LINE TO (1,0)\n"
      "    NOBC(u) CONTACT(v) = 1 LINE TO (1,1)\n"
      "    POINT VALUE(v) = 2 POINT LOAD(u) = 3 MESH_DENSITY = 5 LINE TO (0,1)\n"
      "    LINE TO CLOSE\n"
      "  REGION 2 START(1,0) LINE TO (2,0) TO (2,1) TO (1,1) TO CLOSE\n"
      "END");
  DomainSpec& d = dom();
  const Loop& loop = *d.loops[1];
  // USE BC applies the group's VALUE; NOBC removes it on the next segment.
  EXPECT_EQ(condition(edge(loop.edges[1]).bcset, 1)->kind, bc_val);
  // The set of this edge is not empty, since it holds v's CONTACT. Only u's entry is missing, so
  // NOBC clears one variable and leaves the others in place.
  EXPECT_EQ(condition(edge(loop.edges[2]).bcset, 1), nullptr);
  EXPECT_EQ(condition(edge(loop.edges[2]).bcset, 2)->kind, bc_jmp);
  EXPECT_EQ(pd().contact_conditions, 1);
  // Both POINT conditions attach to the joint where they are written.
  const Joint& corner = *d.joints[edge(loop.edges[2]).joint2];
  EXPECT_EQ(condition(corner.bcset, 2)->kind, bc_vpt);
  EXPECT_EQ(condition(corner.bcset, 1)->kind, bc_lpt);
  // The shared segment of regions 1 and 2 keeps region 1's CONTACT.
  EXPECT_EQ(d.edges.count, 7);
  EXPECT_EQ(condition(edge(loop.edges[2]).bcset, 2)->kind, bc_jmp);
  // The material defines k for region 1 only.
  const Parameter& table = params();
  // For a parameter, the symbol's value is its index in the parameter table. The name is looked up
  // in upper case, as the scanner stores it.
  int k = symbol("K")->value;
  // The second argument selects the region; 0 there asks for the general definition, as the later
  // tests do. The general k is 1, so finding 50 shows that the material's value was recorded for
  // this region.
  const Tree* own = table.get_definition(k, 1, 0);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->op, TreeOp::realval);
  EXPECT_DOUBLE_EQ(own->val, 50);
  // INACTIVE(v) and the mesh controls of the region and the path.
  EXPECT_EQ(d.regions[1]->varactive[2], 0);
  EXPECT_EQ(d.regions[1]->varactive[1], 1);
  EXPECT_EQ(pd().inactive_variables, 1);
  // The values 0.1 and 5 go into one list of the problem, while regions and edges keep their own
  // lists of the controls that apply to them. The region's spacing is not copied to its edges, so
  // edge 2 has none.
  ASSERT_EQ(pd().mesh_control_values.size(), 2);
  EXPECT_DOUBLE_EQ(pd().mesh_control_values[1], 0.1);
  EXPECT_EQ(d.regions[1]->spaces.size(), 1);
  EXPECT_EQ(edge(loop.edges[3]).spaces.size(), 1) << "MESH_DENSITY on the third segment";
  EXPECT_EQ(edge(loop.edges[2]).spaces.size(), 0);
}

TEST_F(BoundaryActions, ConditionErrors) {
  const char* head = "VARIABLES u\nEQUATIONS div(grad(u)) = 0\nBOUNDARIES\n";
  auto script = [&](const char* body) { return std::string(head) + body + "\nEND"; };
  std::string s1 = script("REGION 1 USE MATERIAL 'iron' START(0,0) LINE TO (1,0) TO CLOSE");
  std::string s2 = script("REGION 1 START(0,0) USE BC 'hot' LINE TO (1,0) TO CLOSE");
  std::string s3 = script("REGION 1 START(0,0) VELOCITY(u) = 1 LINE TO (1,0) TO CLOSE");
  std::string s4 = script("REGION 1 START(0,0) FREEZE(u) LINE TO (1,0) TO CLOSE");
  std::string s5 = script("REGION 1 START(0,0) BC(u) u = 1 LINE TO (1,0) TO CLOSE");
  std::string s6 = script("REGION 1 LAYER 1 START(0,0) LINE TO (1,0) TO CLOSE");
  std::string s7 = script("REGION 1 START(0,0) VALUE(u) = vector(1,2) LINE TO (1,0) TO CLOSE");
  std::string s8 = script("REGION 1 START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (0,1) TO CLOSE\n"
                          "REGION 2 START(0,0) VALUE(u) = 1 LINE TO (1,0) TO (0,-1) TO CLOSE");
  std::string s9 = script("REGION 1 LAYER 'top' START(0,0) LINE TO (1,0) TO CLOSE");
  expect_errors({
      {s1.c_str(), "Undefined Material Name", 4, 23},
      {s2.c_str(), "Undefined BC Group Name", 4, 28},
      {s3.c_str(), "Variable is not a Mesh Mover", 4, 30},
      {s4.c_str(), "Variable is not a Mesh Mover", 4, 28},
      {s5.c_str(), "This function is not currently supported.", 4, 21},
      {s6.c_str(), "Bad Layer Number", 4, 16},
      {s7.c_str(), "Scalar value required", 4, 32},
      {s8.c_str(),
       "Domain Boundary Condition Conflict!\nMore than one definition of the BC\nfor variable 1 "
       "at a point or on a boundary.",
       5, 43},
      {s9.c_str(), "Unknown Layer Name", 4, 16},
  });
}

// A moving-mesh variable takes VELOCITY and FREEZE conditions.
TEST_F(BoundaryActions, MeshMoverConditions) {
  parse_ok(
      "VARIABLES u xm = MOVE(x)\n"
      "EQUATIONS u: div(grad(u)) = 0 xm: div(grad(xm)) = 0\n"
      "BOUNDARIES REGION 1 START(0,0) VELOCITY(xm) = 1 LINE TO (1,0)\n"
      "  FREEZE(xm) LINE TO (1,1) TO CLOSE\n"
      "END");
  // The two conditions are read as variable 2, since xm is declared after u. Plain variables are
  // refused the same clauses in ConditionErrors, so MOVE in the declaration is what admits them.
  const Loop& loop = *dom().loops[1];
  EXPECT_EQ(condition(edge(loop.edges[1]).bcset, 2)->kind, bc_vel);
  EXPECT_EQ(condition(edge(loop.edges[2]).bcset, 2)->kind, bc_fix);
  EXPECT_EQ(pd().variables->at(2)->velocity_condition, 1) << "VELOCITY marks its variable";
  EXPECT_EQ(pd().variables->at(1)->velocity_condition, 0);
  // The time-derivative form marks it too; FREEZE alone does not.
  for (const char* form : {"DT(xm) = 1", "FREEZE(xm)"}) {
    TearDown();
    SetUp();
    parse_ok(std::string("VARIABLES u xm = MOVE(x)\n"
                         "EQUATIONS u: div(grad(u)) = 0 xm: div(grad(xm)) = 0\n"
                         "BOUNDARIES REGION 1 START(0,0) ") +
             form + " LINE TO (1,0) TO (1,1) TO CLOSE\nEND");
    // The comparison gives 1 for the DT form and 0 for FREEZE, which serves as the expected flag.
    // A new form added to the list must keep to this first-letter rule.
    EXPECT_EQ(pd().variables->at(2)->velocity_condition, form[0] == 'D') << form;
  }
}

// Region blocks: a parameter declared without a value must be defined in
// every region.
TEST_F(BoundaryActions, RegionEndChecksUndefinedParameters) {
  // In the first script region 1 supplies its own k and passes, and region 2 fails. In the second,
  // layer 2 of region 1 also lacks k but is VOID and passes, so the first report is for region 2,
  // where that layer is present.
  expect_errors({
      {"VARIABLES u\nDEFINITIONS k\nEQUATIONS div(k*grad(u)) = 0\nBOUNDARIES\n"
       "REGION 1 k = 2 START(0,0) LINE TO (1,0) TO CLOSE\n"
       "REGION 2 START(1,0) LINE TO (2,0) TO CLOSE\nEND",
       "K is undefined in region 2\nProvide a definition in that region,or declare a default "
       "value in Definitions",
       6, 1},

      // In 3-D each layer the region is present in is checked, VOID ones not.
      {"COORDINATES CARTESIAN3\nVARIABLES u\nDEFINITIONS k\nEQUATIONS div(k*grad(u)) = 0\n"
       "EXTRUSION z = 0, 1, 2\nBOUNDARIES\n"
       "REGION 1 LAYER 1 k = 2 LAYER 2 VOID START(0,0) LINE TO (1,0) TO CLOSE\n"
       "REGION 2 LAYER 1 k = 2 START(1,0) LINE TO (2,0) TO CLOSE\nEND",
       "K is undefined in Layer 2   Region 2\nProvide a definition in that region/layer,or "
       "declare a default value in Definitions",
       8, 1},
  });
}

TEST_F(BoundaryActions, PointAngleAndLookupExpressions) {
  parse_ok(
      "VARIABLES u\n"
      "DEFINITIONS\n"
      "  p = point(1, 2)\n"
      "  a = TORADIANS(90)\n"
      "  b = TORADIANS(1 RADIANS)\n"
      "  c = 90 DEGREES\n"
      "  d = DISTANCE((0,0), (3,4))\n"
      "  e = VAL(u, 1, 2)\n"
      "  f = VAL(u, 1, 2)\n"
      "EQUATIONS div(grad(u)) = 0\n"
      "BOUNDARIES REGION 1 START(0,0) LINE TO (1,0) TO (1,1) TO CLOSE\n"
      "END");
  const Parameter& table = params();
  // Returns the general definition of a name. The name must exist, because the symbol's value is
  // read without a check.
  auto definition = [&](const char* name) { return table.get_definition(symbol(name)->value, 0, 0); };
  const Tree* a = definition("A");
  ASSERT_NE(a, nullptr);
  // The unit is kept as a flag on the tree, so later conversions can tell that the angle is
  // already in radians.
  EXPECT_TRUE(a->bitflags & Tree::RADIANS);
  const Tree* b = definition("B");
  EXPECT_NE(b->op, TreeOp::mulop) << "already in radians";
  EXPECT_TRUE(definition("C")->bitflags & Tree::DEGREES);
  EXPECT_EQ(definition("D")->op, TreeOp::vecleng);
  const Tree* e = definition("E");
  const Tree* f = definition("F");
  ASSERT_EQ(e->op, TreeOp::valop);
  // Each distinct VAL expression and point gets one record, and the tree holds only its index.
  // Parameters e and f use the same text and so must end with the same index.
  EXPECT_EQ(e->index, f->index) << "equal VAL pairs share one record";
  expect_errors({
      {"VARIABLES u\nEQUATIONS div(grad(u)) = 0\nBOUNDARIES REGION 1 START(1) LINE TO (2,0)\nEND",
       "Geometry is not 1D", 3, 27},
      {"VARIABLES u\nDEFINITIONS t = 2 v = LOOKUP(t, 1, 2)\nEQUATIONS div(grad(u)) = 0\nEND",
       "LOOKUP must reference a TABLE", 2, 30},
  });
}

// VAL is a value at a fixed point, recorded once: a function argument in
// its expression, met directly or through the parameters and calls it
// uses, cannot be known there; EVAL takes the same expression.
TEST_F(BoundaryActions, ValRefusesFunctionArguments) {
  const char* head = "VARIABLES u\nDEFINITIONS twice(b) = 2*b\n";
  auto script = [&](const char* body) {
    return std::string(head) + body + "\nEQUATIONS div(grad(u)) = 0\nEND";
  };
  // Both columns point at the multiplication inside VAL: 13 after the plain argument a, and 20
  // after the longer call twice(a).
  std::string direct = script("f(a) = VAL(a*u, 1, 2)");
  std::string called = script("f(a) = VAL(twice(a)*u, 1, 2)");
  expect_errors({
      {direct.c_str(), "Use EVAL here", 3, 13},
      {called.c_str(), "Use EVAL here", 3, 20},
  });
  TearDown();
  SetUp();
  // The call to twice is allowed here because its argument is the parameter k, which stands for
  // 3*u and can be evaluated at a fixed point. What is refused is an argument of the function
  // being defined, not function calls as such.
  parse_ok(script("f(a) = EVAL(a*u, 1, 2)\n k = 3*u\n v = VAL(twice(k), 1, 2)"));
  const Tree* v = params().get_definition(symbol("V")->value, 0, 0);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->op, TreeOp::valop);
}

// LOOKUP reads a TABLE at the folded point when the script is read: the
// table is found through parameters and user functions; a named point
// leaves an EVAL for later.
TEST_F(BoundaryActions, LookupReadsTheTableAtThePoint) {
  // A table of x with the values 10 x, built as the table reader leaves it.
  auto table_tab = [&] {
    Table* table = params().tables.add_table("data.tbl");
    table->dimension = 1;
    table->keys[0] = table_key_x;
    DLinearTable* linear = new DLinearTable;
    linear->dimension = 1;
    linear->x_axis.resize(4, 4);
    linear->values1.resize(4, 4);
    for (int i = 1; i <= 4; ++i) {
      // Entries 1 to 4 hold x = 0, 1, 2, 3 and the values 0, 10, 20, 30, so a linear reading at
      // 2.5 gives 25.
      linear->x_axis[i] = i - 1;
      linear->values1[i] = 10 * (i - 1);
    }
    table->linear = linear;
    // The symbol is entered in scope 1 under its upper case name, the form in which the scanner
    // will present it.
    IDRecord* s = new IDRecord(BString("TAB"));
    pd().scopes.scope(1)->insert(s);
    int index = params().add_param(s, SymKind::Parameter);
    // The general definition is a single tree node that carries the table's number. LOOKUP
    // recognises a table by reaching such a node, directly or through other names.
    params().set_definition(index, 0, 0, new Tree(TreeOp::tableval, table->number));
    s->kind = SymKind::Parameter;
    s->value = static_cast<uint16_t>(index);
  };
  // The expected values follow from 10 x: 2.5 gives 25, 0.5 gives 5, 1.5 gives 15, and 30 + 10
  // gives 40. The second coordinate, such as the 7, has no effect because the table has one
  // dimension.
  struct Case {
    const char* lookup;
    double value;
  } cases[] = {
      {"LOOKUP(TAB, 2.5, 0)", 25},
      {"LOOKUP(other, 0.5, 7)", 5},
      {"LOOKUP(pick(1), 1.5, 0)", 15},
      {"LOOKUP(TAB, 3, 0) + LOOKUP(TAB, 1, 0)", 40},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    table_tab();
    parse_ok(std::string("VARIABLES u\nDEFINITIONS other = TAB pick(a) = TAB\n k = ") +
             c.lookup + "\nEQUATIONS div(grad(u)) = 0\nEND");
    const Tree* k = params().get_definition(symbol("K")->value, 0, 0);
    ASSERT_NE(k, nullptr) << c.lookup;
    // A plain number here means that the table was read during parsing; a lookup left in the tree
    // would have another operator.
    ASSERT_EQ(k->op, TreeOp::realval) << c.lookup;
    EXPECT_NEAR(k->val, c.value, 1e-12) << c.lookup;
  }
  TearDown();
  SetUp();
  table_tab();
  parse_ok("VARIABLES u\nDEFINITIONS spot = POINT(1, 2) k = LOOKUP(TAB, spot)\n"
           "EQUATIONS div(grad(u)) = 0\nEND");
  const Tree* k = params().get_definition(symbol("K")->value, 0, 0);
  ASSERT_NE(k, nullptr);
  // The same table with the point behind a name must not be folded, so the tree keeps an
  // evaluation node.
  EXPECT_EQ(k->op, TreeOp::evalop) << "a named point is evaluated later";
}

TEST_F(BoundaryActions, SurfaceFunctionsAndRotations) {
  parse_ok(
      "COORDINATES CARTESIAN3\n"
      "VARIABLES u\n"
      "EQUATIONS div(grad(u)) = 0\n"
      "EXTRUSION\n"
      "  SURFACE z = PLANE((0,0,0), (1,0,1), (0,1,0))\n"
      "  SURFACE z = SPHERE((0,0,0), -2)\n"
      "  SURFACE z = CYLINDER((0,0,0), (3,4,0), -1)\n"
      "BOUNDARIES REGION 1 START(0,0) LINE TO (1,0) TO (1,1) TO CLOSE\n"
      "END");
  DomainSpec& d = dom();
  ASSERT_EQ(d.sheetfuns->size(), 3);
  EXPECT_EQ(d.layernames.length(), 2) << "unnamed layers between the surfaces";
  const Tree* plane = (*d.sheetfuns)[1]->leaf(2);
  // z = c0 + c1 x + c2 y with c1 = 1 through these points.
  EXPECT_EQ(plane->op, TreeOp::addop);
  // The steps go left to c0 + c1 x, right to the product with x, and right again to its
  // coefficient. The points (0,0,0), (1,0,1) and (0,1,0) lie on z = x, so c1 is 1.
  EXPECT_NEAR(plane->left->right->right->val, 1, 1e-12);
  const Tree* cyl = (*d.sheetfuns)[3]->leaf(2);
  ASSERT_EQ(cyl->op, TreeOp::cylspec);
  // The axis (3,4,0) has length 5 and is stored as a unit vector, (0.6, 0.8, 0).
  EXPECT_NEAR(cyl->leaf(2)->leaf(1)->val, 0.6, 1e-12);
  EXPECT_NEAR(cyl->leaf(2)->leaf(2)->val, 0.8, 1e-12);
  EXPECT_NEAR(cyl->leaf(3)->leaf(3)->val, -1, 1e-12) << "a negative radius negates the ratio";
  TearDown();
  SetUp();
  parse_ok(
      "COORDINATES XCYLINDER3\n"
      "VARIABLES u\n"
      "EQUATIONS div(grad(u)) = 0\n"
      "ROTATION z = 0, 270\n"
      "BOUNDARIES REGION 1 START(0,1) LINE TO (1,1) TO (1,2) TO CLOSE\n"
      "END");
  DomainSpec& r = dom();
  // The script names two angles, but 270 degrees is too wide for one layer, so a surface is
  // inserted halfway at 135 and given a made-up name. Angles without a unit are read as degrees
  // and stored in radians.
  ASSERT_EQ(r.axiangle.size(), 3);
  EXPECT_NEAR(r.axiangle[2], 135 * M_PI / 180, 1e-12);
  EXPECT_NEAR(r.axiangle[3], 270 * M_PI / 180, 1e-12);
  EXPECT_STREQ(r.sheetnames[2].c_str(), "fake1");
  EXPECT_EQ(r.sheetfuns->size(), 3);
  const char* head3 = "COORDINATES CARTESIAN3\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\n";
  auto script3 = [&](const char* body) { return std::string(head3) + body + "\nEND"; };
  // These points all lie on the line x = y = z, so they fix no plane. The two scripts after it
  // have a sphere of radius 0 and a cylinder whose axis is vertical, which gives no height over
  // the plane.
  std::string e1 = script3("EXTRUSION SURFACE z = PLANE((0,0,0), (1,1,1), (2,2,2)) SURFACE z = 1");
  std::string e2 = script3("EXTRUSION SURFACE z = SPHERE((0,0,0), 0) SURFACE z = 1");
  std::string e3 = script3("EXTRUSION SURFACE z = CYLINDER((0,0,0), (0,0,1), 1) SURFACE z = 1");
  std::string e4 = script3("EXTRUSION SURFACE z = 0\nBOUNDARIES REGION 1 START(0,0) LINE TO (1,0)");
  std::string e5 = script3("ROTATION z = 0, 1");
  expect_errors({
      {e1.c_str(), "PLANE Declaration is Invalid.\nPlane is vertical or points are co-linear.", 4,
       23},
      {e2.c_str(), "SPHERE declaration is Invalid.\nRadius is zero.", 4, 39},
      {e3.c_str(), "CYLINDER declaration is Invalid.\nAxis is vertical.", 4, 42},
      {e4.c_str(), "3D Requires at least two surfaces\nin the EXTRUSION section", 5, 1},
      {e5.c_str(), "Rotation allowed only in XCYLINDER3 or YCYLINDER3", 4, 1},
      {"VARIABLES u\nEQUATIONS div(grad(u)) = 0\nEXTRUSION z = 0, 1\nEND", "Illegal in 2D Geometry",
       3, 1},
  });
}


// A named angle carries the unit of its definition into TORADIANS,
// TODEGREES, the trigonometric functions and the surfaces of a rotation;
// one written without a unit takes the conversion's default.
TEST_F(BoundaryActions, NamedAnglesKeepTheirDefinitionsUnits) {
  // The value without a unit shows the two defaults: TORADIANS takes 90 as degrees and gives pi/2,
  // whereas TODEGREES takes it as radians and gives about 5156.6. The unit also survives an alias
  // (other), a product (half) and a function call (twice).
  struct Case {
    const char* expression;
    double value;
  } cases[] = {
      {"TORADIANS(rad)", 1},
      {"TORADIANS(other)", 1},
      {"TORADIANS(twice(rad))", 2},
      {"TODEGREES(deg)", 90},
      {"TORADIANS(deg)", M_PI / 2},
      {"TORADIANS(plain)", M_PI / 2},
      {"TODEGREES(plain)", 90 * 180 / M_PI},
      {"SIN(deg)", 1},
      {"COS(half)", -1},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    parse_ok(std::string("VARIABLES u\nDEFINITIONS\n rad = 1 RADIANS\n deg = 90 DEGREES\n"
                         " half = 2*deg\n other = rad\n plain = 90\n twice(a) = 2*a\n"
                         " k = CONST(") +
             c.expression + ")\nEQUATIONS div(grad(u)) = 0\nEND");
    const Tree* k = params().get_definition(symbol("K")->value, 0, 0);
    ASSERT_NE(k, nullptr) << c.expression;
    // CONST in the script forces the expression down to one number, so the value can be compared
    // directly, whatever tree the conversion would otherwise build.
    ASSERT_EQ(k->op, TreeOp::realval) << c.expression;
    EXPECT_NEAR(k->val, c.value, 1e-12) << c.expression;
  }
  // The tree keeps its reference, so a region's own definition still
  // applies where the angle is used.
  TearDown();
  SetUp();
  parse_ok("VARIABLES u\nDEFINITIONS deg = 90 DEGREES k = SIN(deg)\n"
           "EQUATIONS div(grad(u)) + k = 0\n"
           "BOUNDARIES REGION 1 START(0,0) LINE TO (1,0) TO (1,1) TO CLOSE\nEND");
  const Tree* sine = params().get_definition(symbol("K")->value, 0, 0);
  ASSERT_NE(sine, nullptr);
  ASSERT_EQ(sine->op, TreeOp::sinop);
  // The degrees are converted by a factor placed around the reference to deg. Replacing the
  // reference by the number 90 would give the same sine here but would lose any definition a
  // region makes for deg.
  ASSERT_EQ(sine->leaf(1)->op, TreeOp::mulop);
  EXPECT_EQ(sine->leaf(1)->leaf(1)->op, TreeOp::param);
  // A rotation through a named angle in radians.
  TearDown();
  SetUp();
  parse_ok("COORDINATES XCYLINDER3\nVARIABLES u\nDEFINITIONS turn = 3 RADIANS\n"
           "EQUATIONS div(grad(u)) = 0\nROTATION z = 0, turn\n"
           "BOUNDARIES REGION 1 START(0,1) LINE TO (1,1) TO (1,2) TO CLOSE\nEND");
  DomainSpec& r = dom();
  // An angle of 3 radians is about 172 degrees and needs no inserted surface, unlike the 270
  // degrees in SurfaceFunctionsAndRotations. Had the unit been lost, the stored angle would be 3
  // degrees, about 0.052.
  ASSERT_EQ(r.axiangle.size(), 2);
  EXPECT_NEAR(r.axiangle[2], 3, 1e-12);
}

// A surface paragraph before any section that sets up the coordinates has
// no coordinate names to build its function with: each form stops with a
// script error instead of reading an empty name list.
TEST_F(BoundaryActions, SurfacesBeforeTheCoordinatesStop) {
  const char* message = "Coordinates are not defined yet: COORDINATES must come first";
  expect_errors({
      {"SURFACE z = 0\nEND", message, 1, 1},
      {"\nSURFACE 'top' z = 1\nEND", message, 2, 1},
      {"SURFACE z = PLANE((0,0,0), (1,0,1), (0,1,0))\nEND", message, 1, 13},
      {"SURFACE z = SPHERE((0,0,0), 2)\nEND", message, 1, 13},
      {"SURFACE z = CYLINDER((0,0,0), (1,0,0), 1)\nEND", message, 1, 1},
  });
  // With coordinates the same paragraph is a surface.
  TearDown();
  SetUp();
  parse_ok("COORDINATES CARTESIAN3\nSURFACE z = 1 + x\nEND");
  ASSERT_NE(dom().sheetfuns, nullptr);
  ASSERT_EQ(dom().sheetfuns->size(), 1);
  EXPECT_EQ((*dom().sheetfuns)[1]->leaf(1)->op, TreeOp::coordop);
}

// RECONNECT inside a region sets that region's switches, and inside one of
// its layers the region's entries for that layer; the problem's switches
// only gain the operations named.
TEST_F(BoundaryActions, ReconnectInRegionsAndLayers) {
  parse_ok(
      "VARIABLES u\nSELECT RECONNECT(SWAP)\nEQUATIONS div(grad(u)) = 0\n"
      "BOUNDARIES\n"
      "  REGION 1 RECONNECT(PURGE) START(0,0) LINE TO (1,0) TO (1,1) TO CLOSE\n"
      "  REGION 2 RECONNECT(OFF) START(2,0) LINE TO (3,0) TO (3,1) TO CLOSE\n"
      "  REGION 3 RECONNECT(ALL) START(4,0) LINE TO (5,0) TO (5,1) TO CLOSE\n"
      "  REGION 4 START(6,0) LINE TO (7,0) TO (7,1) TO CLOSE\n"
      "END");
  DomainSpec& d = dom();
  // Each region starts with the problem's switches as they stand; region 4
  // names none and so has those left by the regions before it.
  struct Expected {
    // Region 1 adds PURGE to the SWAP of the SELECT; region 2 clears its own copy only; region 3's
    // ALL adds insert, but not split, in this 2-D domain; and region 4 takes over the sum of what
    // the problem has gathered.
    int purge, swap, split, insert, recenter;
  } regions[] = {{1, 1, 0, 0, 0}, {0, 0, 0, 0, 0}, {1, 1, 0, 1, 0}, {1, 1, 0, 1, 0}};
  for (int r = 1; r <= 4; ++r) {
    const Region& g = *d.regions[r];
    // The expectations are an ordinary array from 0, while regions count from 1.
    const Expected& e = regions[r - 1];
    EXPECT_EQ(g.purge, e.purge) << "region " << r;
    EXPECT_EQ(g.swap, e.swap) << "region " << r;
    EXPECT_EQ(g.split, e.split) << "region " << r;
    EXPECT_EQ(g.insert, e.insert) << "region " << r;
    EXPECT_EQ(g.recenter, e.recenter) << "region " << r;
  }
  EXPECT_EQ(pd().reconnect_swap, 1) << "a region's OFF leaves the problem's switches";
  EXPECT_EQ(pd().reconnect_purge, 1);
  EXPECT_EQ(pd().reconnect_insert, 1);
  const NVector& codes = pd().reconnect_codes;
  // Swap comes from the SELECT, purge from region 1 and insert from region 3's ALL. ALL names swap
  // and purge again, but they are not entered a second time.
  ASSERT_EQ(codes.size(), 3) << "each operation listed once";
  EXPECT_EQ(codes[1], 1);
  EXPECT_EQ(codes[2], 4);
  EXPECT_EQ(codes[3], 3);
  // In a layer of an extruded domain: the region's entries for that layer,
  // with no RECONNECT before the section.
  TearDown();
  SetUp();
  parse_ok(
      "COORDINATES CARTESIAN3\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\n"
      "EXTRUSION SURFACE z = 0 LAYER 'base' SURFACE z = 1 LAYER 'film' SURFACE z = 2\n"
      "BOUNDARIES\n"
      "  REGION 1 LAYER 'film' RECONNECT(SPLIT, RECENTER)\n"
      "    START(0,0) LINE TO (1,0) TO (1,1) TO CLOSE\n"
      "  REGION 2 LAYER 'base' RECONNECT(ALL)\n"
      "    START(2,0) LINE TO (3,0) TO (3,1) TO CLOSE\n"
      "END");
  DomainSpec& e = dom();
  ASSERT_GE(e.layerregsplit.size(), 2);
  // The first index is the layer and the second the region: 'film' is layer 2, so region 1's
  // entries are at [2][1], and region 2's entries for 'base' are at [1][2].
  EXPECT_EQ(e.layerregsplit[2][1], 1);
  EXPECT_EQ(e.layerregrecenter[2][1], 1);
  EXPECT_EQ(e.regions[1]->split, 0) << "the region's own switch stays";
  EXPECT_EQ(e.layerregsplit[1][2], 1) << "ALL in 3-D splits";
  EXPECT_EQ(e.layerregpurge[1][2], 1);
  EXPECT_EQ(e.layerregswap[1][2], 1);
  EXPECT_EQ(e.layerreginsert[1][2], 0) << "and does not insert";
  EXPECT_EQ(e.regions[2]->purge, 0);
  EXPECT_EQ(pd().reconnect_split, 1);
}

TEST_F(BoundaryActions, ListsSplinesLabelsAndNodes) {
  parse_ok(
      "VARIABLES u\n"
      "DEFINITIONS xs = ARRAY(1, 1, 1, 0) ys = ARRAY(0, 0, 1, 1)\n"
      "EQUATIONS div(grad(u)) = 0\n"
      "BOUNDARIES\n"
      "  REGION 1\n"
      "    START 'outer' (0,0) LABEL 'bottom' LINE LIST(xs, ys) ENDLABEL 'bottom' LINE TO CLOSE\n"
      "  NODE POINT (0.5, 0.5)\n"
      "  FEATURE 'crack' START(0.2,0.2) SPLINE TO (0.4,0.3) TO (0.6,0.2)\n"
      "END");
  DomainSpec& d = dom();
  const Loop& outer = *d.loops[1];
  EXPECT_STREQ(outer.name.c_str(), "outer");
  // The arrays give (1,0), (1,0), (1,1) and (0,1). The repeat is dropped, which leaves three edges
  // from the start (0,0), and the closing line makes four.
  ASSERT_EQ(outer.edges.size(), 4) << "the repeated point adds no edge";
  // A label is kept as a loop of its own, numbered after the path it lies on. It holds the three
  // edges between LABEL and ENDLABEL, not the closing line.
  EXPECT_EQ(d.loops.find_loop_name("bottom"), 2);
  EXPECT_EQ(d.loops[2]->edges.size(), 3);
  // The outer path made joints 1 to 4, so the node point is joint 5.
  EXPECT_NE(d.joints[5]->flags & 4, 0u) << "NODE POINT";
  ASSERT_EQ(d.regions.count, 2);
  EXPECT_EQ(d.regions[2]->kind, featurereg);
  // The loop is reached through the region's own list because the label has taken a loop number in
  // between; counting paths would give the wrong loop.
  const Loop& crack = *d.loops[d.regions[2]->loops[1]];
  EXPECT_STREQ(crack.name.c_str(), "crack");
  // A feature is an open path: two targets give two edges, and no closing edge is added.
  ASSERT_EQ(crack.edges.size(), 2);
  EXPECT_EQ(edge(crack.edges[1]).shape, edge_cubic);
  EXPECT_NE(edge(crack.edges[1]).flags & edge_feature, 0u);
  expect_errors({
      {"VARIABLES u\nDEFINITIONS xs = ARRAY(1, 2) ys = ARRAY(0, 0, 1)\nEQUATIONS div(grad(u)) = 0\n"
       "BOUNDARIES REGION 1 START(0,0) LINE LIST(xs, ys) TO CLOSE\nEND",
       "ARRAY lengths don't match", 4, 46},
  });
}


// A LIMITED region exists only in the layers and surfaces its blocks name;
// a region's own SURFACE condition replaces the global one for it alone.
TEST_F(BoundaryActions, LimitedRegionsAndSurfaceOverrides) {
  parse_ok(
      "COORDINATES CARTESIAN3\n"
      "VARIABLES u\n"
      "EQUATIONS div(grad(u)) = 0\n"
      "EXTRUSION z = 0, 1, 2\n"
      "BOUNDARIES\n"
      "  SURFACE 1 VALUE(u) = 0\n"
      "  REGION 1 SURFACE 1 VALUE(u) = 5\n"
      "    START(0,0) LINE TO (2,0) TO (2,2) TO CLOSE\n"
      "  LIMITED REGION 2 LAYER 2\n"
      "    START(0.5,0.5) LINE TO (1,0.5) TO (1,1) TO CLOSE\n"
      "  REGION 3 START(3,0) LINE TO (4,0) TO (4,1) TO CLOSE\n"
      "END");
  DomainSpec& d = dom();
  ASSERT_EQ(d.regions.count, 3);
  EXPECT_FALSE(d.layermap[2].test(1));
  EXPECT_TRUE(d.layermap[2].test(2));
  // Region 2 is limited to layer 2, between surfaces 2 and 3, so it does not touch surface 1.
  EXPECT_FALSE(d.sheetmap[2].test(1));
  EXPECT_TRUE(d.layermap[3].test(1));
  const BCRecord* own = condition(d.sheetregbc[1][1], 1);
  const BCRecord* global = condition(d.sheetregbc[1][3], 1);
  ASSERT_NE(own, nullptr);
  ASSERT_NE(global, nullptr);
  EXPECT_NE(d.sheetregbc[1][1], d.sheetregbc[1][3]) << "region 1's own surface condition";
  // Region 1's override must not leak into the following regions. The table has an entry for
  // region 2 as well, although that region is absent from this surface.
  EXPECT_EQ(d.sheetregbc[1][2], d.sheetregbc[1][3]) << "the next region starts from the global one";
}


TEST_F(BoundaryActions, ExplicitInactiveAndPointPeriodic) {
  parse_ok(
      "VARIABLES u c = COMPLEX(cr, ci)\n"
      "EQUATIONS u: div(grad(u)) = 0 c: div(grad(c)) = 0\n"
      "BOUNDARIES\n"
      "  REGION 1 EXPLICIT(u) = 3 INACTIVE(c)\n"
      "    START(0,0) LINE TO (1,0) POINT PERIODIC(x+1) LINE TO (1,1) TO CLOSE\n"
      "END");
  DomainSpec& d = dom();
  const Region& r = *d.regions[1];
  EXPECT_EQ(r.varactive[1], 2) << "EXPLICIT";
  ASSERT_NE(r.explicit_trees, nullptr);
  // The explicit expressions are indexed by variable, so entry 1 holds the one given for u.
  EXPECT_NE((*r.explicit_trees)[1], nullptr);
  EXPECT_EQ(pd().explicit_equations, 1);
  // INACTIVE of a complex variable deactivates both parts.
  EXPECT_EQ(r.varactive[2], 0);
  EXPECT_EQ(r.varactive[3], 0);
  ASSERT_EQ(d.periodics.count, 1);
  const Periodic& p = *d.periodics[1];
  EXPECT_EQ(p.joint_pairs.count, 1);
  // The pairing holds joints instead of edges. Joint 2 is (1,0), the point the path had reached
  // when POINT PERIODIC was read.
  EXPECT_EQ(p.joint_pairs[1].first, 2);
  EXPECT_EQ(d.joints[2]->periodic_map(1), 1);
  // The script gives only x+1, yet the map has a leaf for each of the two coordinates, so the
  // missing one is filled in.
  EXPECT_EQ(p.map->nleaf, 2);
  EXPECT_EQ(p.kind, 256) << "a point pairing";
  EXPECT_EQ(d.changed, 0) << "straight lines only";
}

}  // namespace
