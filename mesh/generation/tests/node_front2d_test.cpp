// The 2-D front on small fronts laid out by hand: the mapping frame, the
// step length and its bounds, the vertex data, the choice of vertex, the
// pocket closures of three- and four-node fronts, the 1.42 cut-off, the
// advance by two nodes above 120 degrees, and the failure texts.
#include "mesh/generation/tests/front_domains.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/rt_exception.h"
#include "base/tests/log_capture.h"
#include "control/pde_data.h"
#include "drawing/drawing.h"
#include "expr/tree.h"
#include "mesh/generation/front_mesh.h"
#include "mesh/generation/node_front2d.h"

namespace {

using Pts = std::vector<std::pair<double, double>>;

// n points round the ellipse of half-axes a and b, counter-clockwise from
// (a, 0).
Pts ellipse(int n, double a, double b) {
  Pts pts;
  for (int k = 0; k < n; ++k) pts.emplace_back(a * std::cos(2 * M_PI * k / n), b * std::sin(2 * M_PI * k / n));
  return pts;
}

// A closed front through the points (in order) over a computational mesh
// whose nodes are the points, every one a border node of region 1 with
// spacing h, the global spacing h.
struct HandFront {
  RecordingCompMesh m;
  std::unique_ptr<NodeFront2d> f;
  std::vector<int32_t> nodes;
  HandFront(const Pts& pts, double h) {
    m.scaled = 1;
    m.set_cell_type(2, 1, 1);
    m.gspace = h;
    m.borders.Resize(1, 1);
    for (const auto& p : pts) {
      const int32_t n = m.new_node(DPoint3{p.first, p.second, 0}, 1);
      m.nodekind[n] = Edge;
      m.nodescale[n] = h;
      m.borders[1].push(n, h);
      nodes.push_back(n);
    }
    f = std::make_unique<NodeFront2d>(nullptr, &m, nullptr, h, h);
    f->region = 1;
    for (size_t k = 0; k < nodes.size(); ++k)
      f->activate(nodes[k], nodes[(k + 1) % nodes.size()], 0, 1e-9);
    f->clearance = 0.5;
  }
  bool assemble() {
    if (!f->bifurcate()) return false;
    f->frontmesh->resolve_nabors1();
    for (int32_t n = 1; n <= f->frontmesh->nnodes; ++n) f->vertex_data(n);
    return true;
  }
  // The front node standing for point k (0-based).
  int32_t front_node(size_t k) const {
    for (int32_t n = 1; n <= f->frontmesh->nnodes; ++n)
      if (f->frontmesh->parent[n] == nodes[k]) return n;
    return 0;
  }
};

// Lends a hand front and its mesh a problem for a scope and takes it back
// on every way out: the problem, declared after the front, dies first, and
// a failed ASSERT leaves early.
class LentProblem {
 public:
  LentProblem(HandFront& t, PDEData& problem) : t_(t) { set(&problem); }
  ~LentProblem() { set(nullptr); }
  LentProblem(const LentProblem&) = delete;
  LentProblem& operator=(const LentProblem&) = delete;
  void set(PDEData* problem) {
    t_.m.owner = problem;
    t_.f->owner = problem;
  }

 private:
  HandFront& t_;
};

class NodeFront2dTest : public testing::Test {
 private:
  DebugCapture debug_;
};

}  // namespace

// NodeFront::set_mapping: the 2-D front's frame maps (x, y, z) to (x, y);
// normal x with axis z maps it to (y, z).
TEST_F(NodeFront2dTest, MappingFrames) {
  HandFront t({{0, 0}, {1, 0}, {0, 1}}, 1);
  const DPoint3 p{3, 4, 5};
  DPoint2 q = t.f->mapped_point(p);
  EXPECT_DOUBLE_EQ(q.x, 3);
  EXPECT_DOUBLE_EQ(q.y, 4);
  t.f->set_mapping(DPoint3{2, 0, 0}, DPoint3{0, 0, 3});
  q = t.f->mapped_point(p);
  EXPECT_DOUBLE_EQ(q.x, 4);
  EXPECT_DOUBLE_EQ(q.y, 5);
}

// NodeFront2d::integrate_scale: at a constant spacing the distance is one
// spacing (up to one step of 0.05); a start spacing of 0 or below, or a
// border scale of 0, is refused with a message instead of looping; a
// spacing query that keeps failing still ends, at about one spacing.
TEST_F(NodeFront2dTest, IntegrateScaleIsBounded) {
  HandFront t({{0, 0}, {4, 0}, {4, 4}, {0, 4}}, 0.5);
  DPoint3 end;
  const double L = t.f->integrate_scale(0.5, DPoint3{2, 2, 0}, DPoint3{1, 0, 0}, end);
  EXPECT_GE(L, 0.5 - 1e-12);
  EXPECT_LE(L, 0.5 * 1.05 + 1e-12);
  EXPECT_NEAR(end.x, 2 + L, 1e-12);

  for (double h : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
    try {
      t.f->integrate_scale(h, DPoint3{2, 2, 0}, DPoint3{1, 0, 0}, end);
      ADD_FAILURE() << "no error for a start spacing of " << h;
    } catch (const RTException& e) {
      EXPECT_EQ(e.category(), RTException::stop_exec);
      EXPECT_NE(std::string(e.message()).find("is not positive"), std::string::npos);
    }
  }
  t.m.borders[1].value[1] = 0;
  EXPECT_THROW(t.f->integrate_scale(0.5, DPoint3{0.1, 0.1, 0}, DPoint3{1, 0, 0}, end),
               RTException);
  t.m.borders[1].value[1] = 0.5;

  // The curvature limit asked for and never evaluable: every query fails.
  static const int dummy = 0;
  t.f->curvlimit = true;
  t.f->sheetfun = t.f->sheetgrad = reinterpret_cast<const Tree*>(&dummy);
  t.f->formulas = [](const Tree*, const DPoint3&, int component) {
    return component == 0 ? 0.0 : std::numeric_limits<double>::quiet_NaN();
  };
  const double L2 = t.f->integrate_scale(0.5, DPoint3{2, 2, 0}, DPoint3{1, 0, 0}, end);
  EXPECT_GE(L2, 0.5 - 1e-12);
  EXPECT_LE(L2, 0.5 * 1.05 + 1e-12);
}

// NodeFront2d::vertex_data: a right-angled convex corner of a
// counter-clockwise front has cosine 0 and advances along the bisector; a
// straight vertex has cosine -1 and advances perpendicular to the front; a
// reflex vertex is marked -2.
TEST_F(NodeFront2dTest, VertexData) {
  HandFront t({{0, 0}, {1, 0}, {2, 0}, {2, 2}, {1, 2}, {1, 1}, {0, 1}}, 0.5);
  ASSERT_TRUE(t.assemble());
  NodeFront2d& f = *t.f;
  const int32_t corner = t.front_node(0), straight = t.front_node(1), reflex = t.front_node(5);
  EXPECT_NEAR(f.vcosine[corner], 0, 1e-12);
  EXPECT_NEAR(f.protodir[corner].x, std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(f.protodir[corner].y, std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(f.vcosine[straight], -1, 1e-12);
  EXPECT_NEAR(f.protodir[straight].x, 0, 1e-12);
  EXPECT_NEAR(f.protodir[straight].y, 1, 1e-12);
  EXPECT_EQ(f.vcosine[reflex], -2);
  EXPECT_DOUBLE_EQ(f.vscale[corner], 0.5);
}

// NodeFront2d::pick_vertex: the largest cosine first, the lowest node
// number among equals, reflex vertices never.
TEST_F(NodeFront2dTest, VertexChoiceTies) {
  HandFront t({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 1);
  ASSERT_TRUE(t.assemble());
  double best;
  int32_t live;
  EXPECT_EQ(t.f->pick_vertex(best, live), 1);
  EXPECT_NEAR(best, 0, 1e-12);
  EXPECT_EQ(live, 4);
  t.f->linkable[1] = 0;
  EXPECT_EQ(t.f->pick_vertex(best, live), 2);
  // A sharper vertex wins over the lower number.
  HandFront s({{0, 0}, {2, 0}, {2, 1}, {1.5, 3}, {0, 1}}, 1);
  ASSERT_TRUE(s.assemble());
  EXPECT_EQ(s.f->pick_vertex(best, live), s.front_node(3));
  // Clockwise: every vertex reflex.
  HandFront c({{0, 0}, {0, 1}, {1, 1}, {1, 0}}, 1);
  ASSERT_TRUE(c.assemble());
  EXPECT_EQ(c.f->pick_vertex(best, live), 0);
  EXPECT_EQ(best, -2);
}

// A front of three nodes closes with one triangle, one of four with two
// split along the shorter diagonal (E-F on a tie); all counter-clockwise.
TEST_F(NodeFront2dTest, ThreeAndFourNodeFronts) {
  const struct {
    Pts pts;
    int cells;
    int d1, d2;  // points of the expected diagonal, -1 for none
  } cases[] = {
      {{{0, 0}, {1, 0}, {0.3, 0.8}}, 1, -1, -1},
      {{{0, 0}, {2, 0}, {3, 1}, {0, 1}}, 2, 1, 3},
      // The square: node 1 first, its E (0,1) and F (1,0) on the tie.
      {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 2, 1, 3},
  };
  for (const auto& c : cases) {
    HandFront t(c.pts, 1);
    ASSERT_TRUE(t.assemble());
    ASSERT_TRUE(t.f->growfront2("T", 1));
    EXPECT_TRUE(t.m.paused.empty());
    const MeshFacts facts = mesh_facts(t.m);
    EXPECT_EQ(facts.cells, c.cells);
    EXPECT_EQ(facts.inverted, 0);
    if (c.d1 >= 0) {
      LVector shared;
      EXPECT_EQ(t.m.common_cells(shared, t.nodes[c.d1], t.nodes[c.d2]), 2);
    }
  }
}

// NodeFront2d::link_vertex: neighbours E and F closer than 1.42 local
// spacings cut a right-angled vertex off; a vertex a little wider than 90
// degrees needs them closer than one spacing.
TEST_F(NodeFront2dTest, CutOffAtOnePointFourTwoSpacings) {
  const double a = 1.3 / std::sqrt(2.0);  // |E - F| = 1.3 at spacing 1
  const struct {
    double px, py;  // the vertex
    double gap;     // |E - F| scale: E = (0, a gap), F = (a gap, 0)
    int expected;
  } cases[] = {
      {0, 0, 1, 1},            // 90 degrees, 1.3 < 1.42 L
      {0.02, 0.02, 1, 0},      // wider, 1.3 > L
      {0.02, 0.02, 0.69, 1},   // wider, 0.9 < L
      {0, 0, 1.2, 0},          // 90 degrees, 1.56 > 1.42 L
  };
  for (const auto& c : cases) {
    const double s = a * c.gap;
    HandFront t({{c.px, c.py}, {s, 0}, {4, 0}, {4, 4}, {0, 4}, {0, s}}, 1);
    ASSERT_TRUE(t.assemble());
    const int32_t P = t.front_node(0);
    const int before = t.m.ncells;
    EXPECT_EQ(t.f->link_vertex(P), c.expected) << c.px << " " << c.gap;
    EXPECT_EQ(t.m.ncells - before, c.expected);
  }
}

// NodeFront2d::advance2d: a vertex of 150 degrees with a gap of more than
// 2.4 spacings advances by two new nodes (three triangles); at 178 degrees
// it does not advance.
TEST_F(NodeFront2dTest, DoubleAdvanceAboveOneHundredTwentyDegrees) {
  for (double half : {15.0, 1.0}) {
    const double r = half * M_PI / 180;
    const double ex = -2 * std::cos(r), ey = 2 * std::sin(r);
    HandFront t({{0, 0}, {-ex, ey}, {6, ey}, {6, 8}, {-6, 8}, {-6, ey}, {ex, ey}}, 1);
    ASSERT_TRUE(t.assemble());
    const int32_t P = t.front_node(0);
    const int32_t nodes = t.m.nnodes, live_front = t.f->frontmesh->nnodes;
    const int got = t.f->advance2d(P, -0.999);
    if (half == 15.0) {
      EXPECT_EQ(got, 1);
      EXPECT_EQ(t.m.nnodes, nodes + 2);
      EXPECT_EQ(t.m.ncells, 3);
      EXPECT_EQ(t.f->frontmesh->nnodes, live_front + 1);
      EXPECT_EQ(mesh_facts(t.m).inverted, 0);
    } else {
      EXPECT_EQ(got, 0);
      EXPECT_EQ(t.m.nnodes, nodes);
    }
  }
}

// The clearance ellipse of a segment of length 1 reaches 0.4995 from its
// midpoint along it: a front cell crossing the segment's line just inside
// that reach fails it, one just past it (or through its end) does not,
// with the segment index and without.
TEST_F(NodeFront2dTest, ClearanceReachesAlmostToTheSegmentsEnds) {
  HandFront t({{0, 0}, {4, 0}, {4, 4}, {0, 4}}, 1);
  ASSERT_TRUE(t.assemble());
  NodeFront2d& f = *t.f;
  // The segment from (s, 2) to (s + 1, 2) meets the side x = 4 at
  // 3.5 - s from its midpoint.
  const struct {
    double s;
    bool clear;
  } cases[] = {{3.5, false},   {3.01, false},  {3.0006, false}, {3.0004, true}, {3, true},
               {2.999, true},  {3.9994, false}, {3.9996, true},  {4, true}};
  for (const bool indexed : {false, true}) {
    if (indexed) f.build_segment_index();
    ASSERT_EQ(f.segindex.on, indexed);
    for (const auto& c : cases) {
      const DPoint3 a{c.s, 2, 0}, b{c.s + 1, 2, 0};
      EXPECT_EQ(f.validate(a, b), c.clear) << "s " << c.s << (indexed ? " indexed" : "");
      EXPECT_EQ(f.validate(b, a), c.clear) << "s " << c.s << " reversed";
    }
  }
  f.segindex.on = false;
}

// The failure texts: a boundary node with three front cells; a front that
// cannot be consumed (clockwise, every vertex reflex).
TEST_F(NodeFront2dTest, BrokenBoundaryAndUnclosedFront) {
  HandFront t({{0, 0}, {1, 0}, {0, 1}}, 1);
  t.f->activate(t.nodes[0], t.m.new_node(DPoint3{-1, 0, 0}, 1), 0, 1e-9);
  EXPECT_FALSE(t.f->bifurcate());
  ASSERT_EQ(t.m.paused.size(), 1u);
  EXPECT_EQ(t.m.paused[0], "Region 1 Boundary is broken at (0,0,0)");

  HandFront c({{0, 0}, {0, 1}, {1, 1}, {1, 0}}, 1);
  ASSERT_TRUE(c.assemble());
  EXPECT_FALSE(c.f->growfront2("T", 1));
  ASSERT_EQ(c.m.paused.size(), 1u);
  EXPECT_EQ(c.m.paused[0], "Frontal Mesh Not Closed\n4 Unlinked Joints at (0,0)");
}

// A boundary that touches itself at one node (two squares meeting at a
// corner) is split into two front nodes recorded as images of each other,
// and both squares are meshed.
TEST_F(NodeFront2dTest, BoundaryTouchingItself) {
  HandFront t({{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}, {0, 1}}, 0.5);
  // The points at (1,1) make one front node (standing for the second of
  // them).
  ASSERT_EQ(t.f->frontmesh->nnodes, 7);
  ASSERT_TRUE(t.assemble());
  EXPECT_EQ(t.f->frontmesh->nnodes, 8);
  const int32_t a = t.front_node(6);
  int32_t b = 0;
  for (int32_t n = 1; n <= t.f->frontmesh->nnodes; ++n)
    if (n != a && t.f->frontmesh->parent[n] == t.nodes[6]) b = n;
  ASSERT_GT(b, 0);
  EXPECT_TRUE(t.f->frontmesh->is_nodeimage(a, b));
  ASSERT_TRUE(t.f->growfront2("T", 1));
  const MeshFacts facts = mesh_facts(t.m);
  EXPECT_EQ(facts.inverted, 0);
  EXPECT_NEAR(facts.area, 2.0, 1e-9);
}

// NodeFront2d::build_border_index: the indexed spacing equals the full
// scan of bspace_feature (spacing and mean nearest distance) at points
// inside, on and outside the border, with border scales that differ from
// node to node.
TEST_F(NodeFront2dTest, BorderIndexGivesTheFullScanSpacing) {
  const Pts pts = ellipse(40, 1, 0.5);
  HandFront t(pts, 0.3);
  for (int32_t q = 1; q <= t.m.borders[1].size(); ++q)
    t.m.borders[1].value[q] = 0.05 + 0.2 * std::fabs(std::sin(1.7 * q));
  t.f->build_border_index();
  ASSERT_EQ(t.f->borderindex.region, 1);
  LDVector& border = t.m.borders[1];
  const NVector none;
  // Without a problem the growth is 0; with one, its GROW2D.
  PDEData problem(nullptr, nullptr, "index", "", 1, 0);
  problem.grow2d = 1.3;
  LentProblem lent(t, problem);
  for (PDEData* owner : {static_cast<PDEData*>(nullptr), &problem}) {
    lent.set(owner);
    for (int i = -12; i <= 12; ++i)
      for (int j = -7; j <= 7; ++j) {
        const DPoint3 p{0.1 * i, 0.1 * j, 0};
        double h = 0;
        ASSERT_TRUE(t.f->fspace_feature2(h, p));
        EXPECT_EQ(h, t.m.bspace_feature(p, border, none, {})) << p.x << " " << p.y;
        // The curvature limit also needs the two nearest border distances.
        double full = 0, indexed = 0;
        const double s = t.m.bspace_feature(p, border, none, {}, &full);
        EXPECT_EQ(t.f->indexed_border_spacing(p, &indexed), s) << p.x << " " << p.y;
        EXPECT_EQ(indexed, full) << p.x << " " << p.y;
      }
  }
  // A spacing that shrinks away from the border bounds nothing: the full
  // scan answers.
  problem.grow2d = -0.05;
  lent.set(&problem);
  for (const DPoint3& p : {DPoint3{0, 0, 0}, DPoint3{0.9, 0.1, 0}, DPoint3{2, 2, 0}}) {
    double h = 0;
    t.f->fspace_feature2(h, p);
    EXPECT_EQ(h, t.m.bspace_feature(p, border, none, {})) << p.x << " " << p.y;
  }
}

// The searches of an index start where the one before left off while that
// still holds every entry that can give the spacing: asked beside the
// border under a steep growth, then at the same points under a gentle one
// and none, the spacing is the full scan's, a dip in the scales across the
// ellipse giving it once the growth no longer hides the dip.
TEST_F(NodeFront2dTest, BorderIndexUnderAnotherGrowthGivesTheFullScan) {
  const Pts pts = ellipse(400, 1, 0.5);
  HandFront t(pts, 1);
  LDVector& border = t.m.borders[1];
  for (int32_t q = 1; q <= border.size(); ++q) border.value[q] = q == 201 ? 0.01 : 0.05;
  t.f->build_border_index();
  const NVector none;
  PDEData problem(nullptr, nullptr, "growth", "", 1, 0);
  const LentProblem lent(t, problem);
  for (double grow : {1.3, 0.0, 1.3, 0.2, 0.01})
    for (const DPoint3& p : {DPoint3{0.98, 0.01, 0}, DPoint3{0.97, -0.02, 0}}) {
      problem.grow2d = grow;
      double h = 0;
      t.f->fspace_feature2(h, p);
      EXPECT_EQ(h, t.m.bspace_feature(p, border, none, {})) << grow << " " << p.x << " " << p.y;
    }
}

// Deep inside a long curved border many index boxes come about as near as
// the best entry, and which of them the walk takes first decides what it
// prunes: with scales graded round the circle and a few sharp dips, the
// indexed spacing and mean nearest distance equal the full scan's at
// points from the centre out to the border, under a steep and a gentle
// growth, each query after the one before (the remembered best entry) and
// after a far one.
TEST_F(NodeFront2dTest, BorderIndexDeepInsideACircleGivesTheFullScan) {
  const Pts pts = ellipse(1500, 1, 1);
  HandFront t(pts, 0.01);
  LDVector& border = t.m.borders[1];
  for (int32_t q = 1; q <= border.size(); ++q)
    border.value[q] = 0.004 + 0.003 * std::sin(2 * M_PI * q / border.size()) + (q % 97 == 0 ? -0.0035 : 0.0);
  t.f->build_border_index();
  ASSERT_EQ(t.f->borderindex.region, 1);
  const NVector none;
  PDEData problem(nullptr, nullptr, "index", "", 1, 0);
  const LentProblem lent(t, problem);
  for (double grow : {0.05, 1.3}) {
    problem.grow2d = grow;
    for (int i = 0; i <= 40; ++i)
      for (double angle : {0.3, 2.0, 4.4}) {
        const double rho = 0.999 * i / 40;
        const DPoint3 p{rho * std::cos(angle + 0.01 * i), rho * std::sin(angle + 0.01 * i), 0};
        for (const DPoint3& q : {p, DPoint3{-p.x, -p.y, 0}}) {
          double full = 0, indexed = 0;
          const double s = t.m.bspace_feature(q, border, none, {}, &full);
          EXPECT_EQ(t.f->indexed_border_spacing(q), s) << grow << " " << q.x << " " << q.y;
          EXPECT_EQ(t.f->indexed_border_spacing(q, &indexed), s) << grow << " " << q.x << " " << q.y;
          EXPECT_EQ(indexed, full) << grow << " " << q.x << " " << q.y;
        }
      }
  }
}

// NodeFront2d::integrate_scale steps through the border entries gathered
// round its path: on a long thin border with scales that differ from node
// to node, near and far from it, under a steep and a gentle growth and with
// a constant mesh control, and after the border scales change, every
// distance and end point equals the one the full scan of every query gives. An integration allowed to stop past a
// distance either gives the full distance or one beyond that distance and
// short of the full one; one allowed to stop once sure to end short of a
// distance is on the same side of it as the full one, and no shorter. The spacing asked for after an integration, near
// its path, is the full scan's too.
TEST_F(NodeFront2dTest, IntegrationGivesTheFullScanSteps) {
  const Pts pts = ellipse(400, 2, 0.3);
  HandFront t(pts, 0.5);
  for (int32_t q = 1; q <= t.m.borders[1].size(); ++q)
    t.m.borders[1].value[q] = 0.004 + 0.02 * std::fabs(std::sin(1.7 * q));
  PDEData problem(nullptr, nullptr, "ball", "", 1, 0);
  problem.mesh_control_values.push(0.09);
  const LentProblem lent(t, problem);
  // The last case differs from the one before only in its border scales;
  // a growth of zero gives a spacing that does not rise with distance.
  struct Case {
    double grow;
    bool control;
    double scales;
  };
  for (const Case& c : {Case{0.25, false, 1}, Case{1.3, false, 1}, Case{0, false, 1},
                        Case{0.25, true, 1}, Case{0.25, true, 0.5}}) {
    problem.grow2d = c.grow;
    for (int32_t q = 1; q <= t.m.borders[1].size(); ++q)
      t.m.borders[1].value[q] = c.scales * (0.004 + 0.02 * std::fabs(std::sin(1.7 * q)));
    t.f->spaces.resize(0, 1);
    if (c.control) t.f->spaces.push(1);
    // The starts in turn with the index (each integration may use what the
    // one before gathered, the first what the case before left), then again
    // with the full scan.
    struct Start {
      DPoint3 p, dir;
      double h0;
    };
    std::vector<Start> starts;
    for (int i = -9; i <= 9; ++i)
      for (int j = -2; j <= 2; ++j)
        for (int a = 0; a < 8; ++a) {
          const DPoint3 p{0.2 * i, 0.1 * j, 0};
          double h0 = 0;
          t.f->borderindex.region = 0;
          t.f->fspace_feature2(h0, p);
          starts.push_back({p, DPoint3{std::cos(a * M_PI / 4 + 0.3), std::sin(a * M_PI / 4 + 0.3), 0}, h0});
        }
    t.f->build_border_index();
    // The last start first as well: where the case before ended.
    starts.insert(starts.begin(), starts.back());
    std::vector<double> lengths, shortened, after, under;
    std::vector<DPoint3> ends;
    for (const Start& st : starts) {
      DPoint3 end, end_short;
      lengths.push_back(t.f->integrate_scale(st.h0, st.p, st.dir, end));
      ends.push_back(end);
      shortened.push_back(t.f->integrate_scale(st.h0, st.p, st.dir, end_short, 0.5 * lengths.back()));
      for (double f : {0.9, 1.3}) {
        DPoint3 end_under;
        under.push_back(t.f->integrate_scale(st.h0, st.p, st.dir, end_under, HUGE_VAL, f * lengths.back()));
      }
      // Single queries after it, near its path.
      double h = 0;
      t.f->fspace_feature2(h, DPoint3{0.5 * (st.p.x + end.x), 0.5 * (st.p.y + end.y), 0});
      after.push_back(h);
    }
    t.f->borderindex.region = 0;
    for (size_t k = 0; k < starts.size(); ++k) {
      const Start& st = starts[k];
      DPoint3 end_full;
      const double full = t.f->integrate_scale(st.h0, st.p, st.dir, end_full);
      const std::string where = std::to_string(st.p.x) + " " + std::to_string(st.p.y) + " " +
                                std::to_string(st.dir.x) + " grow " + std::to_string(c.grow);
      EXPECT_EQ(lengths[k], full) << where;
      EXPECT_EQ(ends[k].x, end_full.x) << where;
      EXPECT_EQ(ends[k].y, end_full.y) << where;
      EXPECT_GT(shortened[k], 0.5 * lengths[k]) << where;
      EXPECT_LE(shortened[k], full) << where;
      for (int u = 0; u < 2; ++u) {
        const double limit = (u == 0 ? 0.9 : 1.3) * lengths[k];
        EXPECT_EQ(under[2 * k + u] < limit, full < limit) << where;
        EXPECT_GE(under[2 * k + u], full) << where;
      }
      double h = 0;
      t.f->fspace_feature2(h, DPoint3{0.5 * (st.p.x + ends[k].x), 0.5 * (st.p.y + ends[k].y), 0});
      EXPECT_EQ(after[k], h) << where;
    }
  }
  // Integrations in a row that may share what the one before gathered: from
  // nearby points, a far one, and back, with the border scales changed and
  // the index rebuilt in between; then each again with the full scan.
  problem.grow2d = 0.25;
  t.f->spaces.resize(0, 1);
  struct Leg {
    bool from_end;  // p is then an offset from where the leg before ended
    DPoint3 p, dir;
    double scales;  // the border scales before it, rebuilt when changed
  };
  const DPoint3 ex{1, 0, 0}, ey{0, 1, 0}, exy{0.6, 0.8, 0};
  const std::vector<Leg> legs{{false, {0.3, 0.05, 0}, ex, 1},  {true, {0, 0, 0}, ex, 1},
                              {true, {-0.002, 0.001, 0}, exy, 1}, {true, {0.001, 0, 0}, ey, 1},
                              {false, {-1.5, -0.1, 0}, ex, 1}, {true, {0, 0, 0}, ex, 0.5},
                              {true, {0.001, 0.001, 0}, exy, 0.5}, {false, {0.3, 0.05, 0}, ex, 1.5},
                              {true, {-0.001, 0, 0}, ey, 1.5}};
  auto rescale = [&](double f) {
    for (int32_t q = 1; q <= t.m.borders[1].size(); ++q)
      t.m.borders[1].value[q] = f * (0.004 + 0.02 * std::fabs(std::sin(1.7 * q)));
  };
  auto run = [&](bool indexed) {
    std::vector<std::pair<double, DPoint3>> out;
    double scales = 0;
    DPoint3 last{0, 0, 0};
    for (const Leg& l0 : legs) {
      Leg l = l0;
      if (l.from_end) l.p = DPoint3{last.x + l.p.x, last.y + l.p.y, 0};
      if (l.scales != scales) {
        scales = l.scales;
        rescale(scales);
        if (indexed) t.f->build_border_index();
      }
      if (!indexed) t.f->borderindex.region = 0;
      DPoint3 end;
      const double L = t.f->integrate_scale(0.02, l.p, l.dir, end);
      out.push_back({L, end});
      double h = 0;
      t.f->fspace_feature2(h, DPoint3{0.5 * (l.p.x + end.x), 0.5 * (l.p.y + end.y), 0});
      out.push_back({h, end});
      last = end;
    }
    return out;
  };
  const auto shared = run(true), full = run(false);
  for (size_t k = 0; k < shared.size(); ++k) {
    const std::string where = "leg " + std::to_string(k / 2) + (k % 2 ? " after" : "");
    EXPECT_EQ(shared[k].first, full[k].first) << where;
    EXPECT_EQ(shared[k].second.x, full[k].second.x) << where;
    EXPECT_EQ(shared[k].second.y, full[k].second.y) << where;
  }
}

// The balls that integrations leave serve the queries that land in them
// later, in any order: inside a circle of many border nodes (where, deep
// inside, a great many of them are about as near, and a ball may be too
// full to gather) integrations at points far apart in turn, then
// spacing queries beside each of their paths, every one the full scan's;
// with equal border scales and with scales that differ from node to node.
TEST_F(NodeFront2dTest, KeptBallsGiveTheFullScanSpacing) {
  const Pts pts = ellipse(900, 1, 1);
  HandFront t(pts, 0.5);
  PDEData problem(nullptr, nullptr, "kept", "", 1, 0);
  problem.grow2d = 0.25;
  const LentProblem lent(t, problem);
  for (double vary : {0.0, 0.3}) {
    for (int32_t q = 1; q <= t.m.borders[1].size(); ++q)
      t.m.borders[1].value[q] = 0.007 * (1 + vary * std::fabs(std::sin(1.7 * q)));
    struct Leg {
      DPoint3 p, dir;
    };
    std::vector<Leg> legs;
    for (int k = 0; k < 9; ++k) {
      const double rho = k % 3 == 0 ? 0.05 : k % 3 == 1 ? 0.6 : 0.97, a = 2.4 * k;
      legs.push_back({DPoint3{rho * std::cos(a), rho * std::sin(a), 0},
                      DPoint3{std::cos(a + 1.9), std::sin(a + 1.9), 0}});
    }
    auto run = [&](bool indexed) {
      std::vector<double> out;
      if (indexed) t.f->build_border_index();
      else t.f->borderindex.region = 0;
      auto h0 = [&](const DPoint3& p) {
        double h = 0;
        t.f->fspace_feature2(h, p);
        return h;
      };
      std::vector<DPoint3> ends;
      for (const Leg& l : legs) {
        DPoint3 end;
        out.push_back(t.f->integrate_scale(h0(l.p), l.p, l.dir, end));
        out.push_back(end.x);
        out.push_back(end.y);
        ends.push_back(end);
      }
      // Beside the paths, the latest first.
      for (size_t k = legs.size(); k-- > 0;) {
        const DPoint3& p = legs[k].p;
        for (double f : {0.3, 0.7})
          out.push_back(h0(DPoint3{p.x + f * (ends[k].x - p.x) + 1e-4, p.y + f * (ends[k].y - p.y), 0}));
      }
      return out;
    };
    const std::vector<double> shared = run(true), full = run(false);
    ASSERT_EQ(shared.size(), full.size());
    for (size_t k = 0; k < shared.size(); ++k) EXPECT_EQ(shared[k], full[k]) << "vary " << vary << " item " << k;
  }
}

namespace {

// One integration from p along dir, then a single query at the middle of
// its path moved by `beside` (z: the query's height): the length, the end
// and that spacing go to out.
void integrate_and_query(NodeFront2d& f, const DPoint3& p, const DPoint3& dir, const DPoint3& beside,
                         std::vector<double>& out) {
  double h0 = 0;
  f.fspace_feature2(h0, p);
  DPoint3 end;
  out.push_back(f.integrate_scale(h0, p, dir, end));
  out.push_back(end.x);
  out.push_back(end.y);
  double h = 0;
  f.fspace_feature2(h, DPoint3{0.5 * (p.x + end.x) + beside.x, 0.5 * (p.y + end.y) + beside.y, beside.z});
  out.push_back(h);
}

}  // namespace

// Index leaves as full as they get (a border of 1024 nodes splits into
// leaves of 32 entries, one bit each of a word): single queries inside and
// outside an ellipse and integrations from near its border inward and along
// it give the full scan's numbers, with scales that differ from node to
// node.
TEST_F(NodeFront2dTest, FullIndexLeavesGiveTheFullScan) {
  const Pts pts = ellipse(1024, 1.2, 0.7);
  HandFront t(pts, 0.5);
  PDEData problem(nullptr, nullptr, "full", "", 1, 0);
  problem.grow2d = 0.25;
  const LentProblem lent(t, problem);
  LDVector& border = t.m.borders[1];
  for (int32_t q = 1; q <= border.size(); ++q) border.value[q] = 0.004 + 0.006 * std::fabs(std::sin(0.8 * q));
  t.f->build_border_index();
  bool full = false;
  for (const NodeFront2d::BorderIndex::Node& nd : t.f->borderindex.nodes)
    full = full || (nd.first == 0 && nd.hi - nd.lo == 32);
  ASSERT_TRUE(full);
  const NVector none;
  for (int i = -13; i <= 13; ++i)
    for (int j = -8; j <= 8; ++j) {
      const DPoint3 p{0.1 * i, 0.1 * j, 0};
      EXPECT_EQ(t.f->indexed_border_spacing(p), t.m.bspace_feature(p, border, none, {})) << p.x << " " << p.y;
    }
  auto run = [&](bool indexed) {
    if (indexed) t.f->build_border_index();
    else t.f->borderindex.region = 0;
    std::vector<double> out;
    for (int k = 0; k < 30; ++k) {
      const double a = 0.21 * k, rho = k % 2 ? 0.99 : 0.9;
      const DPoint3 p{rho * 1.2 * std::cos(a), rho * 0.7 * std::sin(a), 0};
      const DPoint3 dir = k % 3 == 0 ? DPoint3{-std::cos(a), -std::sin(a), 0} : DPoint3{-std::sin(a), std::cos(a), 0};
      integrate_and_query(*t.f, p, dir, {0, 1e-4, 0}, out);
    }
    return out;
  };
  const std::vector<double> indexed = run(true), scan = run(false);
  ASSERT_EQ(indexed.size(), scan.size());
  for (size_t k = 0; k < indexed.size(); ++k) EXPECT_EQ(indexed[k], scan[k]) << "item " << k;
}

// Border nodes off the plane of the queries: the ball scans drop the
// height only when every entry and the point share one, so with heights
// that differ from node to node, with one height the queries are not at,
// and with the queries at that height, integrations that jump from side to
// side of an ellipse (each gathering starts from entries found far away)
// and single queries beside their paths give the full scan's numbers.
TEST_F(NodeFront2dTest, BallsOffTheLevelGiveTheFullScan) {
  const Pts pts = ellipse(600, 1.5, 0.6);
  HandFront t(pts, 0.5);
  PDEData problem(nullptr, nullptr, "lifted", "", 1, 0);
  problem.grow2d = 0.3;
  const LentProblem lent(t, problem);
  for (int32_t q = 1; q <= t.m.borders[1].size(); ++q)
    t.m.borders[1].value[q] = 0.006 + 0.01 * std::fabs(std::sin(0.9 * q));
  struct Case {
    const char* name;
    bool varying;      // heights node to node, else all at lift
    double lift, at;   // the border's height, the queries'
  };
  for (const Case& c : {Case{"varying", true, 0.04, 0}, Case{"lifted", false, 0.02, 0},
                        Case{"shared", false, 0.02, 0.02}}) {
    for (size_t k = 0; k < t.nodes.size(); ++k)
      t.m.pos[t.nodes[k]].z = c.varying ? c.lift * std::sin(2.3 * static_cast<double>(k)) : c.lift;
    auto run = [&](bool indexed) {
      if (indexed) t.f->build_border_index();
      else t.f->borderindex.region = 0;
      std::vector<double> out;
      for (int k = 0; k < 24; ++k) {
        // Alternate sides, near the border and deeper in.
        const double side = k % 2 ? -1 : 1, rho = k % 3 == 0 ? 0.92 : k % 3 == 1 ? 0.6 : 0.2;
        const double a = 0.7 * k;
        const DPoint3 p{side * rho * 1.5 * std::fabs(std::cos(a)), rho * 0.6 * std::sin(a), c.at};
        const DPoint3 dir{std::cos(1.3 * k), std::sin(1.3 * k), 0};
        integrate_and_query(*t.f, p, dir, {1e-4, 0, c.at}, out);
      }
      return out;
    };
    const std::vector<double> balls = run(true), full = run(false);
    ASSERT_EQ(balls.size(), full.size());
    for (size_t k = 0; k < balls.size(); ++k) EXPECT_EQ(balls[k], full[k]) << c.name << " item " << k;
  }
}

// NodeFront2d::local_curvature_limit on level sheets (a constant height or
// the plain z coordinate, constant gradient) keeps the spacing without
// evaluating the heights; a sheet that varies is still evaluated and a
// gradient that is not finite still refuses. The shortcut follows the
// sheet trees it was worked out for.
TEST_F(NodeFront2dTest, CurvatureLimitOnLevelSheets) {
  HandFront t({{0, 0}, {2, 0}, {2, 1}, {0, 1}}, 0.4);
  int heights = 0;
  // Heights: constants give their value, x and z coordinates the point's.
  t.f->formulas = [&](const Tree* formula, const DPoint3& at, int component) -> double {
    if (component > 0) return formula->leaf(component)->val;
    ++heights;
    if (formula->op == TreeOp::coordop) return formula->index == 1 ? at.x * at.x : at.z;
    return formula->val;
  };
  Tree* constant = new Tree(0.25);
  Tree* zcoord = new Tree(TreeOp::coordop, 3);
  Tree* xcoord = new Tree(TreeOp::coordop, 1);  // a parabola through the formulas above
  Tree* upward = new Tree(0.0, 0.0, 1.0);
  Tree* broken = new Tree(0.0, std::numeric_limits<double>::quiet_NaN(), 1.0);
  struct Case {
    Tree* fun;
    Tree* grad;
    bool evaluated, result;
    double h;
  } cases[] = {
      {constant, upward, false, true, 2.0},
      {zcoord, upward, false, true, 2.0},
      {zcoord, broken, false, false, 2.0},
      // Curvature 2 / 2^1.5 across x at x = 0.5: 30 degrees over it.
      {xcoord, upward, true, true, (30.0 * M_PI / 180.0) / (2.0 / std::pow(2.0, 1.5))},
      {constant, broken, false, false, 2.0},
  };
  for (const Case& c : cases) {
    t.f->sheetfun = c.fun;
    t.f->sheetgrad = c.grad;
    heights = 0;
    double h = 2.0;
    EXPECT_EQ(t.f->local_curvature_limit(h, DPoint3{0.5, 0.5, 0}), c.result);
    EXPECT_EQ(heights > 0, c.evaluated);
    if (c.result) {
      EXPECT_NEAR(h, c.h, 1e-4);
    }
  }
  t.f->sheetfun = t.f->sheetgrad = nullptr;
  for (Tree* tree : {constant, zcoord, xcoord, upward, broken}) Free_Tree(tree);
}

// NodeFront2d::show_shell and show_mesh draw into the drawing's data list:
// the front with its marks, the whole mesh numbered, and the neighbourhood
// of one cell with a point marked.
TEST_F(NodeFront2dTest, DebugDrawings) {
  HandFront t({{0, 0}, {2, 0}, {2, 1}, {0, 1}}, 0.4);
  ASSERT_TRUE(t.assemble());
  const DPoint3 mark{1, 0.5, 0};
  {
    FDrawing d;
    t.f->show_shell(d, &mark, true);
    EXPECT_FALSE(DrawList::is_empty(d.pages->DataList));
  }
  ASSERT_TRUE(t.f->growfront2("T", 1));
  t.m.resolve_nabors2();
  for (int32_t cell : {0, 1}) {
    FDrawing d;
    t.f->show_mesh(d, cell ? &mark : nullptr, cell);
    EXPECT_FALSE(DrawList::is_empty(d.pages->DataList)) << cell;
  }
}

// NodeFront2d::front_node_at with the cell hash on finds the node the scan
// of make_node finds: the lowest numbered within the tolerance in every
// coordinate (across cell boundaries and with several in reach), and makes
// a new node when none is, which later searches then find.
TEST_F(NodeFront2dTest, FrontNodeHashFindsWhatTheScanFinds) {
  HandFront t({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 0.5);
  FrontMesh& f = *t.f->frontmesh;
  const double tol = 0.1;
  // Beside the corners: two nodes within the tolerance of (0.3, 0.3), the
  // higher numbered one nearer; nodes just either side of cell boundaries.
  for (const DPoint3& p : {DPoint3{0.35, 0.3, 0}, DPoint3{0.3, 0.31, 0}, DPoint3{0.199999, 0.5, 0},
                           DPoint3{0.2, 0.700001, 0}, DPoint3{-0.05, -0.05, 0}})
    f.new_node(p, 0);
  const struct {
    DPoint3 p;
    const char* what;
  } cases[] = {
      {{0.3, 0.3, 0}, "two in reach: the lower numbered"},
      {{0.29, 0.5, 0}, "across a cell boundary in x"},
      {{0.2, 0.6000011, 0}, "across a cell boundary in y"},
      {{0.02, 0.02, 0}, "a corner and a node beside it"},
      {{0.5, 0.5, 0}, "none in reach"},
      {{0.5, 0.5, 0.05}, "the new one, from above"},
      {{0.55, 0.5, 0.2}, "out of reach in z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t before = f.nnodes;
    const int32_t scanned = f.make_node(c.p, 0, tol);
    const bool made = f.nnodes > before;
    if (made) f.nnodes = before;  // taken back: the hash makes it again
    t.f->nodehash.on = true;
    const int32_t hashed = t.f->front_node_at(c.p, tol);
    t.f->nodehash.on = false;
    EXPECT_EQ(hashed, scanned);
    EXPECT_EQ(f.nnodes > before, made);
  }
  // Without the hash switched on, the scan itself answers.
  EXPECT_EQ(t.f->front_node_at(DPoint3{0.36, 0.3, 0}, tol), 5);
}

// Through many nodes (the table regrown several times, keys sharing probe
// runs) on two levels in z, the hash still finds what the scan finds: every
// node made earlier, the lowest numbered of near twins, and nothing on the
// other level out of reach in z.
TEST_F(NodeFront2dTest, FrontNodeHashThroughRegrowthsAndLevels) {
  HandFront t({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 0.5);
  FrontMesh& f = *t.f->frontmesh;
  const double tol = 1e-3;
  auto point = [](int k, double z) {
    return DPoint3{0.37 * std::cos(0.05 * k) * (1 + 0.001 * k), 0.37 * std::sin(0.05 * k), z};
  };
  std::vector<DPoint3> queries;
  // The lower level just below a cell boundary in z.
  const double low = 0.95 * tol;
  for (int k = 0; k < 700; ++k) {
    queries.push_back(point(k, low));
    if (k % 3 == 0) queries.push_back(point(k, 0.5));
    // A twin just inside the tolerance, then the first again.
    if (k % 7 == 0) queries.push_back(pm::operator+(point(k, low), DPoint3{0.6 * tol, -0.4 * tol, 0}));
    if (k % 5 == 0) queries.push_back(point(k / 2, low));
    // A third of a tolerance above a node of the lower level, in the cell
    // above: found there.
    if (k % 11 == 0) queries.push_back(point(k, low + 0.3 * tol));
  }
  t.f->nodehash.on = true;
  for (size_t q = 0; q < queries.size(); ++q) {
    const int32_t before = f.nnodes;
    t.f->nodehash.on = false;
    const int32_t scanned = f.make_node(queries[q], 0, tol);
    const bool made = f.nnodes > before;
    if (made) f.nnodes = before;
    t.f->nodehash.on = true;
    const int32_t hashed = t.f->front_node_at(queries[q], tol);
    ASSERT_EQ(hashed, scanned) << "query " << q;
    ASSERT_EQ(f.nnodes > before, made) << "query " << q;
  }
  t.f->nodehash.on = false;
  EXPECT_GT(f.nnodes, 900);
}

// The segment index through many links (cells dying, new ones made, the
// index rebuilt over fewer boxes) and a compression of the front: its live
// list is the full scan's, in the same order, and its clearance and wall
// searches give what scanning every cell gives; so do the clearance tests
// of several segments at once, and the wall search cut short past the
// distance it is compared with.
TEST_F(NodeFront2dTest, SegmentIndexAfterManyDeathsIsTheFullScan) {
  Pts pts;
  for (int k = 0; k < 64; ++k) {
    const double a = 2 * M_PI * k / 64, r = k % 2 ? 1.0 : 0.97;
    pts.push_back({r * std::cos(a), r * std::sin(a)});
  }
  HandFront t(pts, 0.1);
  ASSERT_TRUE(t.assemble());
  NodeFront2d& f = *t.f;
  FrontMesh& fm = *f.frontmesh;
  auto full_live = [&] {
    std::vector<int32_t> live;
    for (int32_t c = 1; c <= fm.ncells; ++c)
      if (fm.cell_live(c)) live.push_back(c);
    return live;
  };
  auto same_answers = [&](int step) {
    ASSERT_TRUE(f.segindex.on);
    EXPECT_EQ(f.live_front_cells(), full_live()) << "step " << step;
    for (int32_t n = 1; n <= fm.nnodes; ++n) {
      if (!fm.node_live(n)) continue;
      for (int32_t m = n + 1; m <= fm.nnodes; m += 3) {
        if (!fm.node_live(m)) continue;
        f.segindex.on = false;
        const bool plain = f.validate(fm.pos[n], fm.pos[m]);
        f.segindex.on = true;
        EXPECT_EQ(f.validate(fm.pos[n], fm.pos[m]), plain) << "step " << step << " " << n << "-" << m;
      }
      const DPoint3 d{std::cos(n * 0.7), std::sin(n * 0.7), 0};
      f.segindex.on = false;
      const double plain = f.hit_wall(n, d, 0, 3.0);
      f.segindex.on = true;
      EXPECT_EQ(f.hit_wall(n, d, 0, 3.0), plain) << "step " << step << " node " << n;
      // A search that stops just past 1.2 L tells a wall past 1.2 L as the
      // longer one does, near the front's spacing and far past it.
      for (const double L : {0.04, 0.1, 0.25, 1.0}) {
        const bool past = f.hit_wall(n, d, 0, 3 * L) > 1.2 * L;
        EXPECT_EQ(f.hit_wall(n, d, 0, 1.2 * L * (1 + 1e-9)) > 1.2 * L, past)
            << "step " << step << " node " << n << " L " << L;
      }
    }
    // Three segments tested at once (a triangle over live nodes, the cells
    // at its first corner left out) pass exactly when each passes alone.
    std::vector<int32_t> live_nodes;
    for (int32_t n = 1; n <= fm.nnodes; ++n)
      if (fm.node_live(n)) live_nodes.push_back(n);
    const size_t count = live_nodes.size();
    int passed = 0, failed = 0;
    for (size_t i = 0; i + 2 < count; ++i)
      for (const size_t gap : {size_t{1}, size_t{2}, count / 3}) {
        const int32_t a = live_nodes[i], b = live_nodes[(i + gap) % count],
                      c = live_nodes[(i + 2 * gap) % count];
        if (a == b || b == c || a == c) continue;
        int32_t in, out;
        fm.node_segments(a, in, out);
        const DPoint3 ends[6] = {fm.pos[a], fm.pos[b], fm.pos[b], fm.pos[c], fm.pos[c], fm.pos[a]};
        f.segindex.on = false;
        const bool each = f.validate(ends[0], ends[1], in, out) && f.validate(ends[2], ends[3], in, out) &&
                          f.validate(ends[4], ends[5], in, out);
        const bool each_full = f.validate_each(ends, 3, in, out);
        f.segindex.on = true;
        EXPECT_EQ(f.validate_each(ends, 3, in, out), each) << "step " << step << " " << a << "," << b << "," << c;
        EXPECT_EQ(each_full, each) << "step " << step << " " << a << "," << b << "," << c;
        ++(each ? passed : failed);
      }
    // Both answers came up.
    if (count > 8) {
      EXPECT_GT(passed, 0) << "step " << step;
      EXPECT_GT(failed, 0) << "step " << step;
    }
  };
  // As a sweep starts: the index, then the vertices filed in it.
  auto start_sweep = [&] {
    f.build_segment_index();
    f.vertexheap.clear();
    f.vertexversion.assign(static_cast<size_t>(fm.maxnodes) + 1, 0);
    for (int32_t n = 1; n <= fm.nnodes; ++n) f.vertex_data(n);
  };
  start_sweep();
  ASSERT_TRUE(f.segindex.on);
  const size_t boxes_at_start = f.segindex.boxes.size();
  int links = 0;
  for (int step = 0; step < 400; ++step) {
    double best;
    int32_t live;
    const int32_t P = f.pick_vertex(best, live);
    if (P < 1) break;
    f.linkable[P] = 0;
    if (f.easy_links(P) || f.link_vertex(P) || f.close_link(P, 1.42) || f.advance2d(P, -0.999)) ++links;
    if (step % 25 == 0) same_answers(step);
    // Rebuilt on a shrinking front: fewer boxes, and those used before
    // must be empty again.
    if (step % 60 == 59) {
      start_sweep();
      same_answers(step);
    }
  }
  EXPECT_GT(links, 40);
  EXPECT_LT(f.segindex.boxes.size(), boxes_at_start);
  same_answers(-1);
  fm.front_compress2();
  f.forget_live_cells();
  f.node_resize();
  start_sweep();
  if (f.segindex.on) same_answers(-2);
  f.segindex.on = false;
}
