// The 1-D and 2-D domain build and the mesh-spacing features over scripts
// parsed by the real parser: the domain prints after the build (shared
// sides, crossings, overlaps, outside edges), the build's errors, and the
// spacing the features give squares, arcs and thin strips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "base/tests/log_capture.h"
#include "base/thread_context.h"
#include "base/window_services.h"
#include "equations/curve_function.h"
#include "equations/domain_evaluation.h"
#include "expr/parameter.h"
#include "expr/tree_vector.h"
#include "geometry/domain_evaluation.h"
#include "geometry/domain_fillet.h"
#include "geometry/domain_spec.h"
#include "geometry/domain_view.h"
#include "geometry/tests/geometry_fixtures.h"
#include "script/tests/script_domain_actions.h"
#include "solvers/variable_list.h"

namespace {

const char* kSquare = "BOUNDARIES REGION 1 START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE";
const char* kTwoSquares =
    "BOUNDARIES\n"
    " REGION 1 START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
    " REGION 2 START(1,0) LINE TO (2,0) TO (2,1) TO (1,1) TO CLOSE";
const char* kQuarterDisc =
    "BOUNDARIES REGION 1 START(0,0) LINE TO (1,0) ARC(CENTER=0,0) TO (0,1) LINE TO CLOSE";
const char* kStrip = "BOUNDARIES REGION 1 START(0,0) LINE TO (1,0) TO (1,0.01) TO (0,0.01) TO CLOSE";
const char* kPeriodicStrip =
    "BOUNDARIES REGION 1 START(0,0) LINE TO (3,0) PERIODIC(x-3,y) LINE TO (3,1) NATURAL(u)=0 "
    "LINE TO (0,1) TO CLOSE";

class DomainBuild : public ScriptDomainTest {
 protected:
  static void SetUpTestSuite() {
    ScriptDomainTest::SetUpTestSuite();
    register_domain_evaluation_setup();
  }
  void SetUp() override {
    ScriptDomainTest::SetUp();
    set_window_services(&pauses_);
    saved_hook_ = coord_name_hook();
    set_coord_name_hook([](PDEData* p, int n) { return p ? p->coordinate_name(n) : nullptr; });
  }
  void TearDown() override {
    set_coord_name_hook(saved_hook_);
    set_window_services(nullptr);
    pauses_.messages.clear();
    pauses_.phases.clear();
    ScriptDomainTest::TearDown();
  }
  Domain& dom() { return *pd().domain_spec; }
  // Parses the script (a VARIABLES and EQUATIONS head is added) and builds
  // its domain in 2-D (or 1-D).
  void build(const std::string& boundaries, int dimension = 2) {
    std::string head = dimension == 1 ? "COORDINATES CARTESIAN1\n" : "";
    parse_ok(head + "VARIABLES u\nEQUATIONS div(grad(u)) = 0\n" + boundaries + "\nEND");
    if (dimension == 1)
      dom().build_1d_domain();
    else
      dom().build_2d_domain();
  }
  // The domain print with the domain's address left out.
  std::string print() {
    std::string s = ::capture([&](FILE* f) { dom().print_domain(f, "T", ""); });
    return std::regex_replace(s, std::regex("@0x[0-9a-f]+ "), "");
  }
  PauseRecorder pauses_;
  CoordNameHook saved_hook_ = nullptr;
};

// Two squares side by side: the shared side (running up) is one live edge
// with region 1 on its left and region 2 on its right, and both loops run
// through it, the second one backwards.
TEST_F(DomainBuild, SharedSideIsOneInterfaceEdge) {
  build(kTwoSquares);
  const std::string p = print();
  EXPECT_NE(p.find("2D DOMAIN has     2 Regions,     2 Loops,     0 Faces,     7 Edges,     6 "
                   "Joints, 0 Periodics"),
            std::string::npos)
      << p;
  EXPECT_NE(p.find("2D Loop    2  has    4 Edges\n                     5    6    7   -2\n"),
            std::string::npos)
      << p;
  EXPECT_NE(p.find("2D Edge    2 Joints(2 3) BCSET=0  type=line  base=(2) bloops=(1,2) length= "
                   "1.000000 interior\n              Regions=(1 2 ) Faces=()\n"),
            std::string::npos)
      << p;
  EXPECT_NE(p.find("2D Joint    3 (X,Y,Z)=( 1.000000, 1.000000, 0.000000) base=3 BCSET=0\n"
                   "              Edges=(2 3 7 ) Regions=(1 2 )\n"),
            std::string::npos)
      << p;
  const Edge& shared = *dom().edges[2];
  EXPECT_EQ(shared.left, 1);
  EXPECT_EQ(shared.right, 2);
  for (int k = 1; k <= dom().edges.count; ++k) {
    const Edge& e = *dom().edges[k];
    EXPECT_TRUE(e.live_edge()) << k;
    if (k != 2) {
      EXPECT_EQ(e.right, 0) << "outer edges have the outside on their right: " << k;
    }
  }
  ASSERT_EQ(pd().varactive.I, 1);
}

// A region lying over part of another: the covered sides are split at the
// joints on them, the pieces merged with the other region's sides (the
// removed edge's base and loops join the kept one), and every loop keeps
// its direction of travel.
TEST_F(DomainBuild, OverlappingSidesSplitAndMerge) {
  build(
      "BOUNDARIES\n"
      " REGION 1 START(0,0) LINE TO (2,0) TO (2,1) TO (0,1) TO CLOSE\n"
      " REGION 2 START(1,0) LINE TO (2,0) TO (2,1) TO (1,1) TO CLOSE");
  Domain& d = dom();
  EXPECT_EQ(d.edges.count, 7);
  const std::string p = print();
  EXPECT_NE(p.find("2D Loop    1  has    6 Edges\n                     7    1    2    5    3    4\n"),
            std::string::npos)
      << p;
  EXPECT_NE(p.find("2D Loop    2  has    4 Edges\n                     1    2    5    6\n"),
            std::string::npos)
      << p;
  EXPECT_NE(p.find("2D Edge    1 Joints(5 2) BCSET=0  type=line  base=(1,5) bloops=(1,2) length= "
                   "1.000000 interior\n              Regions=(2 ) Faces=()\n"),
            std::string::npos)
      << p;
  EXPECT_NE(p.find("2D Edge    6 Joints(6 5) BCSET=0  type=line  base=(7) bloops=(2) length= "
                   "1.000000 interior\n              Regions=(2 1 ) Faces=()\n"),
            std::string::npos)
      << p;
  // Every loop is a closed walk through its signed edges.
  for (int l = 1; l <= d.loops.count; ++l) {
    const LVector& edges = d.loops[l]->edges;
    for (int i = 1; i <= edges.size(); ++i) {
      const int a = edges[i], b = edges[i % edges.size() + 1];
      const Edge& ea = *d.edges[std::abs(a)];
      const Edge& eb = *d.edges[std::abs(b)];
      EXPECT_EQ(a > 0 ? ea.joint2 : ea.joint1, b > 0 ? eb.joint1 : eb.joint2) << "loop " << l;
    }
  }
}

// Two crossing feature lines: one new joint at the crossing with the
// location of the second line's first joint, four feature edges; a
// feature line outside every region is dropped with its joints.
TEST_F(DomainBuild, CrossingLinesMeetAtOneJoint) {
  build(
      "BOUNDARIES\n"
      " REGION 1 START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
      " FEATURE START(0.25,0.5) LINE TO (0.75,0.5)\n"
      " FEATURE START(0.5,0.25) LINE TO (0.5,0.75)\n"
      " FEATURE START(3,3) LINE TO (4,4)");
  Domain& d = dom();
  int32_t centre = 0;
  for (int j = 1; j <= d.joints.count; ++j)
    if (d.joints[j]->pos[0] == 0.5 && d.joints[j]->pos[1] == 0.5) centre = j;
  ASSERT_NE(centre, 0);
  EXPECT_EQ(d.joints[centre]->edges.size(), 4);
  for (int i = 1; i <= 4; ++i) {
    const Edge& e = *d.edges[d.joints[centre]->edges[i]];
    EXPECT_TRUE(e.live_edge());
    EXPECT_NE(e.flags & edge_feature, 0u);
    EXPECT_DOUBLE_EQ(e.length, 0.25);
    EXPECT_EQ(e.left, 1);
    EXPECT_EQ(e.right, 1);
  }
  const int32_t second = d.joints.find_joint_near((const double[3]){0.5, 0.25, 0},
                                                  (const double[3]){1e-9, 1e-9, 1e-9});
  EXPECT_EQ(d.joints[centre]->location.start_line, d.joints[second]->location.start_line);
  EXPECT_EQ(d.joints[centre]->location.start_column, d.joints[second]->location.start_column);
  const std::string p = print();
  EXPECT_NE(p.find("2D Edge    7 Joints(9 10) *DEAD* BCSET=0  type=line  base=(7) bloops=(4)"),
            std::string::npos)
      << p;
  EXPECT_NE(p.find("2D Joint    9 (X,Y,Z)=( 3.000000, 3.000000, 0.000000) base=9  DEAD\n"),
            std::string::npos)
      << p;
}

// A side of a region that another region covers has that region on both
// sides: dropped, or kept as a ghost feature edge with GHOST_BOUNDARIES.
TEST_F(DomainBuild, CoveredEdgesAreDroppedOrKeptAsGhosts) {
  for (const char* ghosts : {"OFF", "ON"}) {
    TearDown();
    SetUp();
    build(std::string("SELECT GHOST_BOUNDARIES=") + ghosts +
          "\nBOUNDARIES\n"
          " REGION 1 START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
          " REGION 2 START(0,0) LINE TO (2,0) TO (2,1) TO (0,1) TO CLOSE");
    Domain& d = dom();
    int32_t inner = 0;
    for (int k = 1; k <= d.edges.count; ++k) {
      const Edge& e = *d.edges[k];
      if (e.jx(1) == 1 && e.jx(2) == 1) inner = k;
    }
    ASSERT_NE(inner, 0) << ghosts;
    const Edge& e = *d.edges[inner];
    EXPECT_EQ(e.left, 2) << ghosts;
    EXPECT_EQ(e.right, 2) << ghosts;
    const bool on = std::string(ghosts) == "ON";
    EXPECT_EQ(e.live_edge(), on) << ghosts;
    EXPECT_EQ((e.flags & edge_feature) != 0, on) << ghosts;
    const std::string p = print();
    EXPECT_NE(p.find(on ? " length= 1.000000 feature\n" : "*DEAD*"), std::string::npos) << p;
  }
}

// A crossing at a point within the merge box of one edge's end joint, too
// near the other edge's end for the joint pass: that edge is left whole
// (a split at its own end would leave a piece of length zero), the other
// is split at the joint.
TEST(DomainSplit, CrossingNeverSplitsAnEdgeAtItsOwnEnd) {
  Domain d(nullptr, nullptr);
  d.dimension = 2;
  const int32_t a = joint_at(d, 0, 0), b = joint_at(d, 1, 0);
  const int32_t c = joint_at(d, 0.02, -0.005), e = joint_at(d, 0.02, 1);
  d.limits.extend_xyz(0, -0.005, 0);
  d.limits.extend_xyz(1, 1, 0);
  d.limits.adjust_fuzz();
  d.limits.xtol = d.limits.ytol = d.limits.ztol = 0.01;
  d.limits.gridlock = 0.05;
  const int32_t horizontal = d.edges.make_line_edge(a, b, d.limits, nullptr);
  const int32_t vertical = d.edges.make_line_edge(c, e, d.limits, nullptr);
  const int32_t l = d.loops.new_loop();
  d.loops.add_edge(l, horizontal);
  d.loops.add_edge(l, vertical);
  d.split_edges();
  ASSERT_EQ(d.edges.count, 3);
  for (int k = 1; k <= d.edges.count; ++k) EXPECT_GT(d.edges[k]->length, 0.004) << k;
  EXPECT_EQ(d.edges[vertical]->joint1, c);
  EXPECT_EQ(d.edges[vertical]->joint2, e);
  EXPECT_EQ(d.edges[3]->joint1, a);
  EXPECT_EQ(d.edges[3]->joint2, c);
  EXPECT_EQ(d.edges[horizontal]->joint1, c);
  const LVector& loop = d.loops[l]->edges;
  ASSERT_EQ(loop.size(), 3);
  EXPECT_EQ(loop[1], 3);
  EXPECT_EQ(loop[2], horizontal);
}

// An arc of three quarters of a turn split near its start: both pieces run
// the same way round and together keep the whole sweep.
TEST(DomainSplit, ArcLongerThanHalfATurnKeepsItsWayRound) {
  Domain d(nullptr, nullptr);
  d.dimension = 2;
  const int32_t a = joint_at(d, 1, 0);
  const double angle = 0.1;
  const int32_t j = joint_at(d, std::cos(angle), std::sin(angle));
  const double centre[2] = {0, 0};
  const int32_t arc =
      d.edges.make_arc_edge(a, 0, 0, 3, centre, 0, 1.5 * M_PI, d.limits, TextLoc(), nullptr);
  ASSERT_GT(arc, 0);
  const double* end = d.joints[d.edges[arc]->joint2]->pos;
  ASSERT_NEAR(end[0], 0, 1e-12);
  ASSERT_NEAR(end[1], -1, 1e-12);
  const int32_t piece = d.split_edge(arc, j);
  EXPECT_NEAR(d.edges[piece]->arc.sweep, angle, 1e-9);
  EXPECT_NEAR(d.edges[arc]->arc.sweep, 1.5 * M_PI - angle, 1e-9);
  EXPECT_NEAR(d.edges[arc]->length, 1.5 * M_PI - angle, 1e-9);
}

// The build's script errors: duplicate regions (CHECK_DUP_REGIONS on; the
// same loops in another order are no duplicate) and conditions that
// conflict on a merged edge.
TEST_F(DomainBuild, DuplicateRegionsAndConditionConflicts) {
  const char* dup =
      "SELECT CHECK_DUP_REGIONS=ON\nBOUNDARIES\n"
      " REGION 'a' START(0,0) LINE TO (1,0) TO (1,1) TO CLOSE\n"
      " REGION 'b' START(0,0) LINE TO (1,0) TO (1,1) TO CLOSE";
  parse_ok(std::string("VARIABLES u\nEQUATIONS div(grad(u)) = 0\n") + dup + "\nEND");
  int category = 0;
  EXPECT_EQ(raised([&] { dom().build_2d_domain(); }, &category),
            "Region 2 b is a Duplicate of Region 1 a.\nEach distinct region must appear only "
            "once.\nAll layer controls should appear in that one declaration.");
  EXPECT_EQ(category, RTException::stop_parse);

  TearDown();
  SetUp();
  build(
      "SELECT CHECK_DUP_REGIONS=ON\nBOUNDARIES\n"
      " REGION 'a' START(0,0) LINE TO (1,0) TO (1,1) TO CLOSE\n"
      " REGION 'b' START(1,0) LINE TO (1,1) TO (0,0) TO CLOSE");
  EXPECT_EQ(dom().regions.count, 2) << "another order is no duplicate";

  TearDown();
  SetUp();
  parse_ok(
      "VARIABLES u\nEQUATIONS div(grad(u)) = 0\nBOUNDARIES\n"
      " REGION 1 START(0,0) VALUE(u)=0 LINE TO (2,0) NATURAL(u)=0 LINE TO (2,1) TO (0,1) TO CLOSE\n"
      " REGION 2 START(1,0) VALUE(u)=1 LINE TO (2,0) NATURAL(u)=0 LINE TO (2,1) TO (1,1) TO "
      "CLOSE\nEND");
  EXPECT_EQ(raised([&] { dom().build_2d_domain(); }, &category),
            "Domain Boundary Condition Conflict!\nMore than one definition of the BC\nfor "
            "variable 1 at a point or on a boundary.");
  EXPECT_EQ(category, RTException::stop_parse);
}

// A 1-D domain: every segment has its region on both sides, joints list
// their segments and regions, the activity map is filled.
TEST_F(DomainBuild, OneDimensionalSegments) {
  build("BOUNDARIES\n REGION 1 START(0) LINE TO (1)\n REGION 2 START(1) LINE TO (3)", 1);
  Domain& d = dom();
  ASSERT_EQ(d.edges.count, 2);
  for (int k = 1; k <= 2; ++k) {
    EXPECT_EQ(d.edges[k]->left, k);
    EXPECT_EQ(d.edges[k]->right, k);
  }
  int32_t middle = 0;
  for (int j = 1; j <= d.joints.count; ++j)
    if (d.joints[j]->pos[0] == 1) middle = j;
  ASSERT_NE(middle, 0);
  EXPECT_EQ(d.joints[middle]->edges.size(), 2);
  EXPECT_EQ(d.joints[middle]->regions.size(), 2);
  EXPECT_EQ(pd().varactive.J, 2);
  // The features of a 1-D domain: NGRID 10 over the extent 3.
  pd().gridarc = 30;
  pd().aspect = 2;
  pd().grow2d = 1.3;
  d.build_features(10, 0);
  for (int k = 1; k <= 2; ++k) {
    const Edge& e = *d.edges[k];
    ASSERT_GE(e.feature_spacings.size(), 16) << k;
    for (int i = 1; i <= e.feature_spacings.size(); ++i)
      EXPECT_LE(e.feature_spacings[i], 0.3 + 1e-12) << k;
  }
  EXPECT_LE(d.joints[middle]->spacing, 0.3 + 1e-12);
}

// Fixture domains through the build: each live edge has a region on at
// least one side, an outer edge has the outside on exactly one, and the
// counts of the domain print.
TEST_F(DomainBuild, FixtureDomains) {
  struct Case {
    const char* name;
    const char* script;
    const char* header;
    int interfaces;  // live edges with a region on both sides
  } cases[] = {
      {"square", kSquare, "1 Regions,     1 Loops,     0 Faces,     4 Edges,     4 Joints", 0},
      {"L-shape",
       "BOUNDARIES REGION 1 START(0,0) LINE TO (2,0) TO (2,1) TO (1,1) TO (1,2) TO (0,2) TO CLOSE",
       "1 Regions,     1 Loops,     0 Faces,     6 Edges,     6 Joints", 0},
      {"square with a hole",
       "BOUNDARIES REGION 1 START(0,0) LINE TO (3,0) TO (3,3) TO (0,3) TO CLOSE\n"
       " EXCLUDE START(1,1) LINE TO (2,1) TO (2,2) TO (1,2) TO CLOSE",
       "2 Regions,     2 Loops,     0 Faces,     8 Edges,     8 Joints", 0},
      {"two regions", kTwoSquares, "2 Regions,     2 Loops,     0 Faces,     7 Edges,     6 Joints",
       1},
      {"arc", kQuarterDisc, "1 Regions,     1 Loops,     0 Faces,     3 Edges,     3 Joints", 0},
      {"thin strip", kStrip, "1 Regions,     1 Loops,     0 Faces,     4 Edges,     4 Joints", 0},
      {"periodic strip", kPeriodicStrip,
       "1 Regions,     1 Loops,     0 Faces,     4 Edges,     4 Joints, 1 Periodics", 0},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    build(c.script);
    const std::string p = print();
    EXPECT_NE(p.find(c.header), std::string::npos) << c.name << "\n" << p;
    int interfaces = 0;
    for (int k = 1; k <= dom().edges.count; ++k) {
      const Edge& e = *dom().edges[k];
      if (!e.live_edge()) continue;
      EXPECT_TRUE(e.left != 0 || e.right != 0) << c.name << " edge " << k;
      if (e.left != 0 && e.right != 0) ++interfaces;
    }
    EXPECT_EQ(interfaces, c.interfaces) << c.name;
  }
  // The hole's edges have the region on their outer side only.
  TearDown();
  SetUp();
  build(cases[2].script);
  for (int k = 5; k <= 8; ++k) {
    const Edge& e = *dom().edges[k];
    EXPECT_EQ(e.left + e.right, 1) << k;
  }
  // The periodic strip pairs its two short sides.
  TearDown();
  SetUp();
  build(kPeriodicStrip);
  EXPECT_NE(print().find("pmaster->4(#1)"), std::string::npos) << print();
}


// ---- mesh-spacing features ----

namespace {

const char* kSelect = "SELECT ngrid=10 gridarc=30 aspect=2 grow2d=1.3 min_feature=0.001\n";

struct Extremes {
  double joint_max = 0, joint_min = 1e300, sample_max = 0, sample_min = 1e300;
};

Extremes extremes(const Domain& d) {
  Extremes x;
  for (int j = 1; j <= d.joints.count; ++j) {
    if (!d.joints[j]->live) continue;
    x.joint_max = std::fmax(x.joint_max, d.joints[j]->spacing);
    x.joint_min = std::fmin(x.joint_min, d.joints[j]->spacing);
  }
  for (int k = 1; k <= d.edges.count; ++k) {
    const Edge& e = *d.edges[k];
    if (!e.live_edge()) continue;
    for (int i = 1; i <= e.feature_spacings.size(); ++i) {
      x.sample_max = std::fmax(x.sample_max, e.feature_spacings[i]);
      x.sample_min = std::fmin(x.sample_min, e.feature_spacings[i]);
    }
  }
  return x;
}

}  // namespace

// Domain::build_features on the unit square with NGRID 10: every spacing
// between MIN_FEATURE and the nominal 0.1, and tables of 16 to 2000
// increasing samples ending just inside the edge; with MIN_FEATURE above
// every computed spacing, everything equals MIN_FEATURE.
TEST_F(DomainBuild, FeaturesOfTheUnitSquare) {
  build(std::string(kSelect) + kSquare);
  dom().build_features(pd().ngrid, 0);
  const Extremes x = extremes(dom());
  EXPECT_LE(x.joint_max, 0.1 + 1e-12);
  EXPECT_LE(x.sample_max, 0.1 + 1e-12);
  EXPECT_GE(x.joint_min, 0.001);
  EXPECT_GE(x.sample_min, 0.001);
  for (int k = 1; k <= dom().edges.count; ++k) {
    const Edge& e = *dom().edges[k];
    const int n = e.feature_distances.size();
    ASSERT_GE(n, 16);
    ASSERT_LE(n, 2000);
    EXPECT_EQ(e.feature_spacings.size(), n);
    EXPECT_EQ(e.feature_points.size(), n);
    EXPECT_EQ(e.feature_distances[1], 0);
    for (int i = 2; i <= n; ++i) EXPECT_GT(e.feature_distances[i], e.feature_distances[i - 1]);
    EXPECT_LT(e.feature_distances[n], e.length);
    EXPECT_DOUBLE_EQ(e.feature_distances[n], e.length - 0.001 * e.length / 15)
        << "16 samples to begin with";
    DPoint2 q;
    e.point_at_distance(q, e.feature_distances[n / 2]);
    EXPECT_DOUBLE_EQ(e.feature_points[n / 2].x, q.x);
    EXPECT_DOUBLE_EQ(e.feature_points[n / 2].y, q.y);
  }
  TearDown();
  SetUp();
  build("SELECT ngrid=10 gridarc=30 aspect=2 grow2d=1.3 min_feature=0.5\n" + std::string(kSquare));
  dom().build_features(pd().ngrid, 0);
  const Extremes floor = extremes(dom());
  EXPECT_EQ(floor.joint_min, 0.5);
  EXPECT_EQ(floor.joint_max, 0.5);
  EXPECT_EQ(floor.sample_min, 0.5);
  EXPECT_EQ(floor.sample_max, 0.5);
}

// An arc of radius 1 with GRIDARC 30: no spacing on the arc or at its ends
// above 30 degrees of arc (0.5236); a thin strip: the long sides ask for no
// more than ASPECT times the width.
TEST_F(DomainBuild, FeaturesFollowCurvatureAndProximity) {
  build("SELECT ngrid=1 gridarc=30 aspect=2 grow2d=1.3 min_feature=0.001\n" +
        std::string(kQuarterDisc));
  dom().build_features(pd().ngrid, 0);
  int arcs = 0;
  for (int k = 1; k <= dom().edges.count; ++k) {
    const Edge& e = *dom().edges[k];
    if (e.shape != edge_arc) continue;
    ++arcs;
    for (int i = 1; i <= e.feature_spacings.size(); ++i)
      EXPECT_LE(e.feature_spacings[i], M_PI / 6 + 1e-12) << i;
    EXPECT_LE(dom().joints[e.joint1]->spacing, M_PI / 6 + 1e-12);
    EXPECT_LE(dom().joints[e.joint2]->spacing, M_PI / 6 + 1e-12);
  }
  EXPECT_EQ(arcs, 1);

  TearDown();
  SetUp();
  build(std::string(kSelect) + kStrip);
  dom().build_features(pd().ngrid, 0);
  for (int k = 1; k <= dom().edges.count; ++k) {
    const Edge& e = *dom().edges[k];
    if (e.length < 0.5) continue;
    for (int i = 1; i <= e.feature_spacings.size(); ++i)
      EXPECT_LE(e.feature_spacings[i], 2 * 0.01 + 1e-12) << k << ":" << i;
  }
}

// Mesh controls: a constant region control and an expression both bound
// the samples; a periodic strip's partner sides end with the same spacing
// at matching points.
// The tables are refined pass by pass, each pass inserting midpoints of
// the chords: in the finished table every sample of the arc and of the
// lines lies on its edge at its own distance, and its spacing keeps to the
// mesh control at its own point.
TEST_F(DomainBuild, FeatureSamplesLieAtTheirOwnDistances) {
  build(std::string(kSelect) +
        "BOUNDARIES REGION 1 MESH_SPACING = 0.002 + 0.2 * (x - y) * (x - y) START(0,0) LINE TO "
        "(1,0) ARC(CENTER=0,0) TO (0,1) LINE TO CLOSE");
  dom().build_features(pd().ngrid, 0);
  int arcs = 0;
  for (int k = 1; k <= dom().edges.count; ++k) {
    const Edge& e = *dom().edges[k];
    if (!e.live_edge()) continue;
    const int n = e.feature_distances.size();
    EXPECT_GT(n, 100) << "refined well past the first samples on edge " << k;
    arcs += e.shape == edge_arc;
    for (int i = 1; i <= n; ++i) {
      DPoint2 q;
      e.point_at_distance(q, e.feature_distances[i]);
      const DPoint3& p = e.feature_points[i];
      ASSERT_EQ(p.x, q.x) << k << ":" << i;
      ASSERT_EQ(p.y, q.y) << k << ":" << i;
      ASSERT_EQ(p.z, 0) << k << ":" << i;
      const double control = 0.002 + 0.2 * (p.x - p.y) * (p.x - p.y);
      ASSERT_LE(e.feature_spacings[i], control + 1e-12) << k << ":" << i;
    }
  }
  EXPECT_EQ(arcs, 1);
}

TEST_F(DomainBuild, FeaturesFollowMeshControlsAndPeriodicPartners) {
  build(std::string(kSelect) +
        "BOUNDARIES REGION 1 MESH_SPACING = 0.02 START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO "
        "CLOSE");
  dom().build_features(pd().ngrid, 0);
  EXPECT_LE(extremes(dom()).sample_max, 0.02 + 1e-12);
  EXPECT_LE(extremes(dom()).joint_max, 0.02 + 1e-12);

  TearDown();
  SetUp();
  build(std::string(kSelect) +
        "BOUNDARIES REGION 1 MESH_SPACING = 0.01 + 0.05 * x START(0,0) LINE TO (1,0) TO (1,1) TO "
        "(0,1) TO CLOSE");
  dom().build_features(pd().ngrid, 0);
  for (int k = 1; k <= dom().edges.count; ++k) {
    const Edge& e = *dom().edges[k];
    for (int i = 1; i <= e.feature_spacings.size(); ++i)
      EXPECT_LE(e.feature_spacings[i], 0.01 + 0.05 * e.feature_points[i].x + 1e-12) << k;
  }

  TearDown();
  SetUp();
  build(std::string(kSelect) + kPeriodicStrip);
  Domain& d = dom();
  d.build_features(pd().ngrid, 0);
  const Edge& master = *d.edges[2];  // x = 3
  const Edge& image = *d.edges[4];   // x = 0
  ASSERT_GT(master.feature_spacings.size(), 0);
  for (int i = 1; i <= master.feature_spacings.size(); ++i) {
    const DPoint3& p = master.feature_points[i];
    EXPECT_NEAR(image.feature_spacing_at_point(DPoint2{p.x - 3, p.y}), master.feature_spacings[i],
                1e-9)
        << i;
  }
}

// Node points: one on a side splits it and is held by the end spacings of
// the two pieces (its own distance would ask for 0 there); one inside the
// square still limits the samples near it to their distance from it.
TEST_F(DomainBuild, FeaturesAroundNodePoints) {
  build(std::string(kSelect) + kSquare + " NODE POINT (1,0.5) NODE POINT (0.5,0.05)");
  Domain& d = dom();
  ScriptError e = capture([&] { d.build_features(pd().ngrid, 0); });
  ASSERT_FALSE(e.raised) << e.message;
  const int32_t on_side = d.joints.find_joint_near((const double[3]){1, 0.5, 0},
                                                   (const double[3]){1e-9, 1e-9, 1e-9});
  ASSERT_NE(on_side, 0);
  EXPECT_EQ(d.joints[on_side]->edges.size(), 2) << "the side is split at the node point";
  EXPECT_GT(d.joints[on_side]->spacing, 0.05);
  EXPECT_LE(d.joints[on_side]->spacing, 0.1 + 1e-12);
  double near_inside = 1e30;
  for (int k = 1; k <= d.edges.count; ++k) {
    const Edge& ed = *d.edges[k];
    for (int i = 1; i <= ed.feature_spacings.size(); ++i) {
      const DPoint3& p = ed.feature_points[i];
      EXPECT_GT(ed.feature_spacings[i], 0.01) << k << ":" << i;
      const double r = std::hypot(p.x - 0.5, p.y - 0.05);
      EXPECT_LE(ed.feature_spacings[i], r + 1e-12) << k << ":" << i;
      if (r < 0.06) near_inside = std::fmin(near_inside, ed.feature_spacings[i]);
    }
  }
  EXPECT_LE(near_inside, 0.05 + 1e-12);
}

// A mesh control of size zero, a negative or a vanishing size, and a
// control that holds no tree: "Mesh Control Size is too small!" at the
// control (the build never lays out a zero or negative spacing).
TEST_F(DomainBuild, MeshControlSizeTooSmall) {
  struct Case {
    const char* control;
    int column;
  } cases[] = {
      {"MESH_SPACING = 0", 26},
      {"MESH_SPACING = -0.1", 26},
      {"MESH_SPACING = 1e-9 * (1 + x)", 31},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    build(std::string(kSelect) + "BOUNDARIES\n REGION 1 " + c.control +
          " START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE");
    ScriptError e = capture([&] { dom().build_features(pd().ngrid, 0); });
    EXPECT_TRUE(e.raised) << c.control;
    EXPECT_EQ(e.category, RTException::stop_parse) << c.control;
    EXPECT_EQ(e.message, "Mesh Control Size is too small!") << c.control;
    EXPECT_EQ(e.line, 5) << c.control;
    EXPECT_EQ(e.start_column, c.column) << c.control;
  }
  // A control with no tree and a constant 0 is never evaluated.
  TearDown();
  SetUp();
  build(std::string(kSelect) + kSquare);
  if (!pd().mesh_control_trees) pd().mesh_control_trees = new TreeVector();
  pd().mesh_control_trees->push(nullptr);
  pd().mesh_control_values.push(0);
  dom().regions[1]->spaces.push(static_cast<uint16_t>(pd().mesh_control_values.size()));
  int category = 0;
  EXPECT_EQ(raised([&] { dom().build_features(pd().ngrid, 0); }, &category),
            "Mesh Control Size is too small!");
  EXPECT_EQ(category, RTException::stop_parse);
}

// Selectors that leave a spacing of zero or less are refused: the boundary
// layout could not step along such a table.
TEST_F(DomainBuild, NonPositiveSpacingIsRefused) {
  for (const char* select : {"gridarc=0", "aspect=-1", "grow2d=-2"}) {
    TearDown();
    SetUp();
    build(std::string("SELECT ngrid=10 gridarc=30 aspect=2 grow2d=1.3 min_feature=0 ") + select +
          "\n" + kQuarterDisc);
    ScriptError e = capture([&] { dom().build_features(pd().ngrid, 0); });
    EXPECT_TRUE(e.raised) << select;
    EXPECT_EQ(e.category, RTException::stop_parse) << select;
    EXPECT_EQ(e.message.rfind("Mesh spacing is not positive at (", 0), 0u) << select << e.message;
  }
}

// Domain::sheet_fun_2d: the flat surface of a plane script gives constant
// gradients and no curvature; a surface x^3 has a second gradient that
// varies (curved), its gradient (3x^2, 0, 0) per region.
TEST_F(DomainBuild, SurfaceFunctionsOfAPlaneDomain) {
  build(kTwoSquares);
  Domain& d = dom();
  d.sheet_fun_2d();
  EXPECT_EQ(d.surfaces, 1);
  ASSERT_EQ(d.sheetreg->size(), 2);
  ASSERT_EQ(d.gradsheet->size(), 2);
  ASSERT_EQ(d.curvsheet->size(), 2);
  EXPECT_EQ(d.curved_surfaces, 0);
  EXPECT_EQ(d.tablesurface[1], 0);
  EXPECT_EQ((*d.sheetreg)[2]->op, TreeOp::realzero);

  Tree* square = new Tree(TreeOp::mulop);
  square->set_leaf(1, Tree::CoordTag(1));
  square->set_leaf(2, Tree::CoordTag(1));
  Tree* cube = new Tree(TreeOp::mulop);
  cube->set_leaf(1, square);
  cube->set_leaf(2, Tree::CoordTag(1));
  TreeVector& funs = *d.sheetfuns;
  Free_Tree(funs[1]);
  funs[1] = cube;
  d.sheet_fun_2d();
  EXPECT_EQ(d.curved_surfaces, 1);
  const Tree* g = (*d.gradsheet)[1];
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->op, TreeOp::vector);
  ASSERT_EQ(g->nleaf, 3);
  EXPECT_EQ(g->leaf(2)->op, TreeOp::realzero);
  EXPECT_EQ(g->leaf(3)->op, TreeOp::realzero);
  Evaluator& ev = *pd().evaluator;
  bool ok = true;
  EXPECT_DOUBLE_EQ(DomainEvaluation::value_at(ev, (*d.sheetreg)[2], DPoint3{1.5, 0.5, 0}, ok), 3.375);
  DPoint3 grad;
  EXPECT_TRUE(DomainEvaluation::vector_at(ev, g, DPoint3{1.5, 0.5, 0}, grad));
  EXPECT_DOUBLE_EQ(grad.x, 6.75);
  // The slope factor of the surface along x at x = 1.5: 1 / sqrt(1 + 6.75^2).
  EXPECT_NEAR(d.threed_feature(DPoint3{1.5, 0.5, 0}, DPoint3{1, 0, 0}, 1),
              1 / std::sqrt(1 + 6.75 * 6.75), 1e-12);
  EXPECT_EQ(d.threed_feature(DPoint3{1.5, 0.5, 0}, DPoint3{1, 0, 0}, 0), 1);

  // A plane's gradient is a vector of constants, read as such: the factor
  // depends on the direction only.
  Tree* plane = new Tree(TreeOp::mulop);
  plane->set_leaf(1, new Tree(TreeOp::realval));
  plane->left->val = 0.5;
  plane->set_leaf(2, Tree::CoordTag(1));
  Free_Tree(funs[1]);
  funs[1] = plane;
  d.sheet_fun_2d();
  const Tree* flat = (*d.gradsheet)[1];
  ASSERT_EQ(flat->op, TreeOp::vector);
  ASSERT_EQ(flat->leaf(1)->op, TreeOp::realval);
  EXPECT_EQ(flat->leaf(2)->op, TreeOp::realzero);
  for (const DPoint3& at : {DPoint3{1.5, 0.5, 0}, DPoint3{-40, 7, 0}}) {
    EXPECT_DOUBLE_EQ(d.threed_feature(at, DPoint3{1, 0, 0}, 1), 1 / std::sqrt(1.25));
    EXPECT_DOUBLE_EQ(d.threed_feature(at, DPoint3{0, 2, 0}, 1), 1);
    EXPECT_DOUBLE_EQ(d.threed_feature(at, DPoint3{1, 1, 0}, 1), 1 / std::sqrt(1.125));
  }
}

// A joint closer than 1e-4 of an edge's length to it (but outside the
// merge box) is the near-miss pause at the nearest point.
TEST_F(DomainBuild, NearMissIsAPause) {
  build(std::string(kSelect) + kSquare + "\n FEATURE START(0.5,0.00005) LINE TO (0.5,0.5)");
  dom().build_features(pd().ngrid, 0);
  bool seen = false;
  for (const std::string& m : pauses_.messages)
    seen = seen || m.rfind("A near-miss boundary proximity at (0.5, 0)\nDemands extremely dense "
                           "meshing\n",
                           0) == 0;
  EXPECT_TRUE(seen);
  // The bottom edge's table would need 20000 samples: it stays at 2000.
  const Edge& bottom = *dom().edges[1];
  EXPECT_EQ(bottom.feature_distances.size(), 2000);
}


// ---- fillets and bevels ----

// A fillet at the corner of a line and an arc: the line is cut back, the
// arc keeps its centre and radius and is shortened by the same cut, and
// the placeholder itself becomes the tangent arc of the fillet's radius.
// A corner that a third edge meets is refused at the fillet.
TEST_F(DomainBuild, FilletNextToAnArc) {
  parse_ok(
      "VARIABLES u\nEQUATIONS div(grad(u)) = 0\nBOUNDARIES\n"
      " REGION 1 START(0,0) LINE TO (1,0) FILLET=0.1 ARC(CENTER=0,0) TO (0,1) LINE TO CLOSE\nEND");
  Domain& d = dom();
  ASSERT_EQ(d.edges.count, 4);
  const Edge& line = *d.edges[1];
  const Edge& fillet = *d.edges[2];
  const Edge& arc = *d.edges[3];
  EXPECT_EQ(fillet.shape, edge_arc);
  EXPECT_NE(fillet.flags & edge_curve, 0u);
  EXPECT_NEAR(std::fabs(fillet.arc.r1), 0.1, 1e-12);
  EXPECT_EQ(fillet.joint1, line.joint2);
  EXPECT_EQ(fillet.joint2, arc.joint1);
  // Tangent to the line (centre 0.1 above it) and, nearly, to the circle.
  EXPECT_NEAR(fillet.arc.cy, 0.1, 1e-6);
  EXPECT_NEAR(std::hypot(fillet.arc.cx, fillet.arc.cy), 0.9, 1e-3);
  const double cut = 1 - line.length;
  EXPECT_GT(cut, 0.1);
  EXPECT_EQ(arc.arc.cx, 0);
  EXPECT_EQ(arc.arc.cy, 0);
  EXPECT_DOUBLE_EQ(arc.arc.r1, 1);
  EXPECT_NEAR(arc.length, M_PI / 2 - cut, 1e-9);
  EXPECT_NEAR(std::hypot(d.joints[arc.joint1]->pos[0], d.joints[arc.joint1]->pos[1]), 1, 1e-12);

  TearDown();
  SetUp();
  ScriptError e = parse(
      "VARIABLES u\nEQUATIONS div(grad(u)) = 0\nBOUNDARIES\n"
      " REGION 1 START(0,0) LINE TO (1,0) FILLET=0.1 TO (1,1) LINE TO CLOSE\n"
      " REGION 2 START(1,0) LINE TO (2,0) TO (2,1) TO CLOSE\nEND");
  EXPECT_TRUE(e.raised);
  EXPECT_EQ(e.category, RTException::stop_parse);
  EXPECT_EQ(e.message, "fillet joint is too complex or incomplete");
  EXPECT_EQ(e.line, 4);
}


// ---- review views and moving boundaries ----

namespace {

// A view that writes each call as a line.
class RecordingView : public DomainView {
 public:
  explicit RecordingView(std::string* log) : out(log) {}
  void set_pen_color(int c) override { put("pen %d", c); }
  void set_font(double size, int, int) override { put("font %g", size); }
  void set_text_align(double h, double v) override { put("align %g %g", h, v); }
  void set_text_color(int c) override { put("textcolor %d", c); }
  void line_xy(double x1, double y1, double x2, double y2) override {
    put("line %g %g %g %g", x1, y1, x2, y2);
  }
  void arc_polyline(const DPoint2& s, double, double, double, double sweep, double,
                    double) override {
    put("arc %g %g %g", s.x, s.y, sweep);
  }
  void text_xy(const char* t, double x, double y) override { put("text %s %g %g", t, x, y); }
  void set_frame_margins(double, double, double, double) override { put("margins"); }
  void axes() override { put("axes"); }
  void frame(double x0, double y0, double x1, double y1, const char*, const char*) override {
    put("frame %g %g %g %g", x0, y0, x1, y1);
  }
  void page_text(const char* t, double, double) override { put("page %s", t); }
  void explode() override { put("explode"); }
  void select_list(int) override {}
  void swap_redraw() override { put("show"); }
  int default_colour() const override { return 1; }
  int feature_colour() const override { return 2; }
  int mark_colour() const override { return 3; }
  int level_colour(int32_t r, int32_t) const override { return 10 + r; }

 private:
  template <class... A>
  void put(const char* format, A... args) {
    char line[200];
    std::snprintf(line, sizeof line, format, args...);
    *out += line;
    *out += "\n";
  }
  std::string* out;
};

std::string view_log;
DomainView* recording_view(ProblemHandle) { return new RecordingView(&view_log); }

}  // namespace

// Domain::show_edge and show_error_view: a periodic edge drawn with marks
// has "O" at both ends and "P" at its middle in the mark colour; a
// vertical line is not drawn; the error view marks the point, pauses with
// the message and turns AUTOTRANSFER off. A periodic joint without its
// image shows the view before the script error.
TEST_F(DomainBuild, ReviewAndErrorViews) {
  build(std::string(kSelect) + kPeriodicStrip);
  view_log.clear();
  RecordingView v(&view_log);
  dom().show_edge(v, 2, 5, true);
  EXPECT_EQ(view_log,
            "pen 3\nfont 70\nalign 0.5 0.5\ntextcolor 3\ntext O 3 0\ntext O 3 1\nline 3 0 3 1\n"
            "text P 3 0.5\n");
  view_log.clear();
  dom().show_edge(v, 1, 0, false);
  EXPECT_EQ(view_log, "pen 1\nline 0 0 3 0\n");
  view_log.clear();
  Edge& e = *dom().edges[3];
  const int32_t shape = e.shape;
  e.shape = edge_vline;
  dom().show_edge(v, 3, 4, false);
  EXPECT_EQ(view_log, "pen 4\n") << "a vertical line is not drawn";
  e.shape = shape;

  DomainView::factory = recording_view;
  view_log.clear();
  pd().autotransfer = 1;
  EXPECT_EQ(dom().show_error_view(DPoint2{1.5, 0.5}, "x", "Region searches disagree"), 0);
  EXPECT_EQ(view_log.rfind("explode\nframe 0 0 3 1\n", 0), 0u) << view_log;
  EXPECT_NE(view_log.find("align 0.5 0.5\ntextcolor 3\nfont 40\ntext x 1.5 0.5\nshow\n"),
            std::string::npos)
      << view_log;
  ASSERT_EQ(pauses_.messages.size(), 1u);
  EXPECT_EQ(pauses_.messages[0], "Region searches disagree");
  EXPECT_EQ(pd().autotransfer, 0);

  TearDown();
  SetUp();
  view_log.clear();
  parse_ok(
      "VARIABLES u\nEQUATIONS div(grad(u)) = 0\nBOUNDARIES REGION 1 START(0,0) LINE TO (3,0) "
      "PERIODIC(x-5,y) LINE TO (3,1) NATURAL(u)=0 LINE TO (0,1) TO CLOSE\nEND");
  int category = 0;
  EXPECT_EQ(raised([&] { dom().build_2d_domain(); }, &category),
            "No Matching Periodic point (3,0,0)=>(-2,0,0)");
  EXPECT_EQ(category, RTException::stop_parse);
  EXPECT_NE(view_log.find("text X 3 0\nshow\n"), std::string::npos) << view_log;
  ASSERT_EQ(pauses_.messages.size(), 1u);
  EXPECT_EQ(pauses_.messages[0], "No Matching Periodic point (3,0,0)=>(-2,0,0)");
  DomainView::factory = nullptr;
}
// DomainSpec::cross_layers: the text names both surfaces, with the hint on
// a line of its own; it is shown over layer domain k once the layers
// exist, over the layered domain itself before.
TEST_F(DomainBuild, CrossedLayersReport) {
  build(std::string(kSelect) + kPeriodicStrip);
  DomainSpec& spec = *pd().domain_spec;
  const DomainView::Factory saved = DomainView::factory;
  DomainView::factory = recording_view;
  view_log.clear();
  spec.cross_layers(2, DPoint2{1.5, 0.25}, "are crossed");
  EXPECT_EQ(view_log.rfind("explode\nframe 0 0 3 1\n", 0), 0u) << view_log;
  EXPECT_NE(view_log.find("text X 1.5 0.25\n"), std::string::npos) << view_log;
  for (int k = 0; k < 2; ++k) spec.layerdomains.add_domain(pd().handle);
  DRect3& box = spec.layerdomains[2]->limits.box;
  box.x0 = box.y0 = 0;
  box.x1 = 5;
  box.y1 = 2;
  view_log.clear();
  spec.cross_layers(2, DPoint2{1.5, 0.25}, "are partially merged",
                    "You should split this region into merged and unmerged subregions");
  EXPECT_EQ(view_log.rfind("explode\nframe 0 0 5 2\n", 0), 0u) << view_log;
  DomainView::factory = saved;
  EXPECT_EQ(pauses_.messages,
            (std::vector<std::string>{
                "Surfaces 2 and 3 are crossed at (1.5,0.25)\n",
                "Surfaces 2 and 3 are partially merged at (1.5,0.25)\nYou should split this region "
                "into merged and unmerged subregions\n"}));
}

// Domain::warp_edges: with the variable linked to the mesh motion, an edge
// whose condition varies gets the curve bit, one with a constant condition
// does not.
TEST_F(DomainBuild, MovingBoundariesCurveTheirEdges) {
  build(
      "BOUNDARIES REGION 1 START(0,0) VALUE(u)=0 LINE TO (1,0) VALUE(u)=x LINE TO (1,1) "
      "NATURAL(u)=0 LINE TO (0,1) TO CLOSE");
  pd().variables->at(1)->move_coordinate = 1;
  dom().warp_edges();
  EXPECT_EQ(dom().edges[1]->flags & edge_curve, 0u) << "constant displacement";
  EXPECT_NE(dom().edges[2]->flags & edge_curve, 0u);
  EXPECT_EQ(dom().edges[3]->flags & edge_curve, 0u) << "natural 0 is constant";
  pd().variables->at(1)->move_coordinate = 0;
  dom().edges[2]->flags &= ~static_cast<uint32_t>(edge_curve);
  dom().warp_edges();
  EXPECT_EQ(dom().edges[2]->flags & edge_curve, 0u) << "not linked to the motion";
}

}  // namespace

// The progress phases of the build and the features: the crossing pass
// starts "Edge Crosses" over the current edges at every restart and the
// last scan (no crossing) runs to its total; "Breakup" and every smoothing
// pass's "Features" step once per edge; a surface's breakup names it.
TEST_F(DomainBuild, BuildAndFeaturesReportProgress) {
  build(std::string(kSelect) +
        "BOUNDARIES\n"
        " REGION 1 START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
        " FEATURE START(0.25,0.5) LINE TO (0.75,0.5)\n"
        " FEATURE START(0.5,0.25) LINE TO (0.5,0.75)");
  Domain& d = dom();
  using Phase = PauseRecorder::Phase;
  std::vector<Phase> crosses;
  for (const Phase& p : pauses_.phases)
    if (p.caption == "Edge Crosses") crosses.push_back(p);
  ASSERT_GE(crosses.size(), 2u) << "one crossing, so one restart";
  EXPECT_EQ(crosses.front().total, 6) << "the edges as parsed";
  for (const Phase& p : crosses) EXPECT_LE(p.steps, p.total);
  EXPECT_LT(crosses.front().steps, crosses.front().total) << "the scan stopped at the crossing";
  EXPECT_EQ(crosses.back().total, d.edges.count);
  EXPECT_EQ(crosses.back().steps, d.edges.count) << "the last scan ran over every edge";

  pauses_.phases.clear();
  d.build_features(pd().ngrid, 0);
  ASSERT_GE(pauses_.phases.size(), 2u);
  EXPECT_EQ(pauses_.phases[0].caption, "Breakup");
  EXPECT_EQ(pauses_.phases[0].total, d.edges.count);
  EXPECT_EQ(pauses_.phases[0].steps, d.edges.count);
  ASSERT_LE(pauses_.phases.size(), 1u + d.feature_induction) << "one phase per smoothing pass";
  for (size_t i = 1; i < pauses_.phases.size(); ++i) {
    EXPECT_EQ(pauses_.phases[i].caption, "Features");
    EXPECT_EQ(pauses_.phases[i].total, d.edges.count);
    EXPECT_EQ(pauses_.phases[i].steps, d.edges.count);
  }

  pauses_.phases.clear();
  d.resolve_features(2);
  ASSERT_EQ(pauses_.phases.size(), 1u);
  EXPECT_EQ(pauses_.phases[0].caption, "Breakup Sheet 2");
}

// Domain::sheet_fun_2d: the surface's parameters count as used, and with
// CSE on the common subexpressions of every region's trees are numbered in
// the problem's one table, so no two regions share a number.
TEST_F(DomainBuild, SurfaceFunctionsUseTheProblemsTables) {
  build("SELECT cse=on\nDEFINITIONS p = 2\n" + std::string(kTwoSquares));
  Domain& d = dom();
  Parameter& params = *pd().formulas->parameters;
  ASSERT_EQ(params.count, 1) << "p, the one parameter";
  const int32_t p = 1;
  ASSERT_EQ(params.used.find(p), 0) << "nothing refers to p yet";
  ASSERT_TRUE(pd().cse);
  // (p x + x)^2 * (p x + x): the repeated sum is one subexpression.
  auto sum = [&] {
    Tree* px = new Tree(TreeOp::mulop);
    px->set_leaf(1, new Tree(TreeOp::param, p));
    px->set_leaf(2, Tree::CoordTag(1));
    Tree* s = new Tree(TreeOp::addop);
    s->set_leaf(1, px);
    s->set_leaf(2, Tree::CoordTag(1));
    return s;
  };
  Tree* sq = new Tree(TreeOp::mulop);
  sq->set_leaf(1, sum());
  sq->set_leaf(2, sum());
  Tree* f = new Tree(TreeOp::mulop);
  f->set_leaf(1, sq);
  f->set_leaf(2, sum());
  TreeVector& funs = *d.sheetfuns;
  Free_Tree(funs[1]);
  funs[1] = f;
  pd().subexpressions.resize(0, -1);
  d.sheet_fun_2d();
  EXPECT_NE(params.used.find(p), 0) << "the surface's parameter is used";
  ASSERT_GT(pd().subexpressions.size(), 0) << "linked into the problem's table";
  // Every definition made is in the table once, at its own number.
  std::vector<int> seen;
  std::function<void(const Tree*)> walk = [&](const Tree* t) {
    if (!t) return;
    if (t->op == TreeOp::subdef) {
      EXPECT_EQ(pd().subexpressions[t->index], t) << "definition at its number";
      seen.push_back(t->index);
    }
    if (t->op == TreeOp::subref) return;
    for (int k = 1; k <= t->nleaf && k <= 3; ++k) walk(t->leaf(k));
  };
  for (int32_t r = 1; r <= 2; ++r)
    for (TreeVector* l : {d.sheetreg, d.gradsheet, d.curvsheet}) walk((*l)[r]);
  ASSERT_FALSE(seen.empty());
  std::vector<int> sorted = seen;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end())
      << "no number shared by two definitions";
  // The surface still evaluates as (3x)^3 in both regions.
  bool ok = true;
  for (int32_t r = 1; r <= 2; ++r)
    EXPECT_NEAR(DomainEvaluation::value_at(*pd().evaluator, (*d.sheetreg)[r], DPoint3{0.5, 0.5, 0}, ok),
                3.375, 1e-12)
        << r;
}

// Region searches that never agree: a spline takes no part in the crossing
// pass, so a side of another region crossing a spline piece in its middle
// is never a joint of it; every probe pair then straddles that side, all five
// attempts fail and the build pauses with the marked view, the spline kept
// live with no regions.
TEST_F(DomainBuild, RegionSearchesThatNeverAgree) {
  DebugCapture debug;
  build(
      "BOUNDARIES\n"
      " REGION 1 START(0,0) SPLINE TO (0.5,-0.1) TO (1,0) LINE TO (1,1) TO (0,1) TO CLOSE\n"
      " REGION 2 START(0.25,-0.5) LINE TO (2,-0.5) TO (2,0.5) TO (0.25,0.5) TO CLOSE");
  Domain& d = dom();
  // The spline's first piece, (0,0) to (0.5,-0.1), crossed near its middle.
  int32_t spline = 0;
  for (int32_t k = 1; k <= d.edges.count; ++k)
    if (d.edges[k]->shape == edge_cubic && d.joints[d.edges[k]->joint1]->pos[0] == 0) spline = k;
  ASSERT_NE(spline, 0);
  const Edge& e = *d.edges[spline];
  EXPECT_TRUE(e.live_edge());
  EXPECT_EQ(e.left, 0);
  EXPECT_EQ(e.right, 0);
  ASSERT_EQ(std::count(pauses_.messages.begin(), pauses_.messages.end(),
                       std::string("Region searches disagree")),
            1)
      << "one pause, for the spline alone";
  const std::string written = debug.text();
  const std::string line = "Tag_Edge " + std::to_string(spline) + " Left FAILS (1,2)\n";
  size_t at = 0;
  int count = 0;
  while ((at = written.find(line, at)) != std::string::npos) {
    ++count;
    at += line.size();
  }
  EXPECT_EQ(count, 5) << written;
}

// The surface's curvature across an edge (3-D surface domains): on z =
// 10 y^2 over the unit square the bottom side (curvature 20 across it)
// gets spacings of at most GRIDARC / 20 / ZCURVATURE, the left side (no
// curvature across it) keeps its own; ZCURVATURE 0, a table surface or a
// plane problem turn the rule off.
TEST_F(DomainBuild, SurfaceCurvatureAcrossEdges) {
  struct Case {
    const char* name;
    int dimensions;
    double zcurvature;
    bool table;
    bool limited;
  };
  const Case cases[] = {
      {"3-D", 3, 1, false, true},
      {"3-D, ZCURVATURE 2", 3, 2, false, true},
      {"3-D, ZCURVATURE 0", 3, 0, false, false},
      {"3-D, table surface", 3, 1, true, false},
      {"2-D", 2, 1, false, false},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    build("SELECT ngrid=10 gridarc=30 aspect=2 grow2d=1.3 min_feature=0.0001\n" +
          std::string(kSquare));
    Domain& d = dom();
    Tree* yy = new Tree(TreeOp::mulop);
    yy->set_leaf(1, Tree::CoordTag(2));
    yy->set_leaf(2, Tree::CoordTag(2));
    Tree* f = new Tree(TreeOp::mulop);
    f->set_leaf(1, new Tree(10.0));
    f->set_leaf(2, yy);
    Free_Tree((*d.sheetfuns)[1]);
    (*d.sheetfuns)[1] = f;
    d.sheet_fun_2d();
    if (c.table) d.tablesurface[1] = 1;
    pd().dimensions = c.dimensions;
    pd().zcurvature = c.zcurvature;
    d.build_features(pd().ngrid, 0);
    double bottom = 0, left = 0;
    for (int32_t k = 1; k <= d.edges.count; ++k) {
      const Edge& e = *d.edges[k];
      const double* a = d.joints[e.joint1]->pos;
      const double* b = d.joints[e.joint2]->pos;
      double largest = 0;
      for (int32_t i = 1; i <= e.feature_spacings.size(); ++i)
        largest = std::fmax(largest, e.feature_spacings[i]);
      if (a[1] == 0 && b[1] == 0) bottom = largest;
      if (a[0] == 0 && b[0] == 0) left = largest;
    }
    const double target = (M_PI / 6) / 20 / std::fmax(c.zcurvature, 1);
    if (c.limited)
      EXPECT_LE(bottom, target * 1.01) << c.name;
    else
      EXPECT_GT(bottom, 2 * target) << c.name;
    EXPECT_GT(left, 2 * target) << c.name << ": no curvature across the left side";
  }
}
