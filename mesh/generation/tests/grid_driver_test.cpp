// The generation entries of the grid stage on domains built by the real
// parser: what they tell the side panel's nodes/cells plot and the plot
// panel (recorded by the window services), and the debug-file listings of
// the final and the relaxed mesh, each followed by the boundary-condition
// sets.
#include "geometry/domain_spec.h"  // before the mesh headers: their node kinds hide the domain's classes

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "base/thread_context.h"
#include "base/window_services.h"
#include "control/pde_thread.h"
#include "control/run_drivers.h"
#include "equations/domain_evaluation.h"
#include "expr/tree.h"
#include "geometry/tests/geometry_fixtures.h"
#include "mesh/generation/mesh_generation.h"
#include "mesh/generation/tests/closed_surfaces.h"
#include "mesh/generation/tests/mesh_test_services.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/comp_mesh_parts.h"
#include "script/tests/script_domain_actions.h"
#include "solvers/basis.h"
#include "solvers/quad_rule.h"

namespace {

// The status plot and pane calls, one text each.
class StatusRecorder : public PauseRecorder {
 public:
  void node_status_reset(JobRecord*, int traces) override {
    calls.push_back("reset " + std::to_string(traces));
  }
  void node_status_push(JobRecord*, int trace, double y) override {
    char text[64];
    std::snprintf(text, sizeof text, "push %d %g", trace, y);
    calls.emplace_back(text);
  }
  void node_status_sync(JobRecord*) override { calls.emplace_back("sync"); }
  void progress_idle(JobRecord*) override {}
  void progress_start_percent(JobRecord*, const char*, int) override {}
  void drawing_explode(PDEPanel*, int pane) override {
    calls.push_back("explode " + std::to_string(pane));
  }
  std::vector<std::string> calls;
};

class GridDriver : public ScriptDomainTest {
 protected:
  static void SetUpTestSuite() {
    ScriptDomainTest::SetUpTestSuite();
    register_mesh_road_parts();
  }
  void SetUp() override {
    ScriptDomainTest::SetUp();
    services_scope_.emplace(services_);
    debug_.emplace(*context_);
  }
  void TearDown() override {
    debug_.reset();
    services_scope_.reset();
    ScriptDomainTest::TearDown();
  }
  // The fixture set up anew for the next section of a test.
  void renew() {
    TearDown();
    SetUp();
  }
  // check on each case, each in a fixture set up for it alone: the test's
  // own for the first case, a renewed one for each later case.
  template <class Cases, class Check>
  void each_case(const Cases& cases, const Check& check) {
    bool first = true;
    for (const auto& c : cases) {
      if (!first) renew();
      first = false;
      check(c);
    }
  }
  Domain& dom() { return *pd().domain_spec; }
  // The problem's mesh on its parsed domain, as the grid stage hands it on.
  void bind(CompMesh& m, int dimension) {
    m.owner = problem_.get();
    m.domain = &dom();
    m.set_basis(dimension, 1, 1);
    pd().plot_panel = reinterpret_cast<PDEPanel*>(&panel_tag_);
  }
  std::string debug_text() { return debug_->text(); }

  StatusRecorder services_;
  std::optional<TestServices> services_scope_;
  std::optional<DebugCapture> debug_;
  int panel_tag_ = 0;
};

const char kSquare[] =
    "SELECT GRIDARC = 30 ASPECT = 2 GROW2D = 1.3\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\nBOUNDARIES REGION 1 START(0,0) VALUE(u) = 0\n"
    " LINE TO (1,0) NATURAL(u) = 1 LINE TO (1,1) TO (0,1) TO CLOSE\nEND";

}  // namespace

// A 1-D mesh starts both traces at 1 and then gives its node and cell
// counts.
TEST_F(GridDriver, LineStartsTheNodesPlotAtOneThenCounts) {
  parse_ok(
      "COORDINATES CARTESIAN1\nSELECT NGRID = 5 GRIDARC = 30 ASPECT = 2 GROW2D = 1.3\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\n"
      "BOUNDARIES REGION 1 START(0) POINT VALUE(u) = 0 LINE TO (1) POINT VALUE(u) = 1\nEND");
  dom().build_1d_domain();
  CompMesh m(nullptr, 0, 0);
  bind(m, 1);
  EXPECT_EQ(m.grid1d(), PDEGridded);
  ASSERT_GT(m.ncells, 1);
  const std::vector<std::string> expected = {
      "reset 2", "push 0 1", "push 1 1", "sync",
      "push 0 " + std::to_string(m.nnodes), "push 1 " + std::to_string(m.ncells), "sync"};
  EXPECT_EQ(services_.calls, expected);
}

// A generated plane mesh is shown once, with the status pane maximised; a
// later stage shows it again only when every stage regrids.
TEST_F(GridDriver, PlaneMeshIsShownOncePerRegriddingStage) {
  const struct {
    int stage;
    int stagegrid;
    bool shown;
  } cases[] = {{0, 0, true}, {1, 0, true}, {2, 0, false}, {2, 1, true}};
  each_case(cases, [&](const auto& c) {
    SCOPED_TRACE(c.stage * 10 + c.stagegrid);
    parse_ok(std::string("SELECT NGRID = 4\n") + kSquare);
    dom().build_2d_domain();
    CompMesh m(nullptr, 0, 0);
    bind(m, 2);
    pd().stage = c.stage;
    pd().stagegrid = static_cast<uint8_t>(c.stagegrid);
    services_.calls.clear();
    EXPECT_EQ(MeshGeneration::grid2d(m), PDEGridded);
    EXPECT_GT(m.ncells, 8);
    EXPECT_EQ(services_.calls, c.shown ? std::vector<std::string>{"explode 0"}
                                       : std::vector<std::string>{});
  });
}

// PRINT(GRID) lists the relaxed and the final mesh, each followed by the
// boundary-condition sets the side tags name; without it neither appears.
TEST_F(GridDriver, MeshListingsAreFollowedByTheConditionSets) {
  const char* const kTags = "BOUNDARY CONDITION TAGS with associated BC INDEX";
  const bool listings[] = {true, false};
  each_case(listings, [&](bool listed) {
    SCOPED_TRACE(listed);
    parse_ok(std::string(listed ? "SELECT NGRID = 4 PRINT(GRID)\n" : "SELECT NGRID = 4\n") + kSquare);
    dom().build_2d_domain();
    CompMesh m(nullptr, 0, 0);
    bind(m, 2);
    EXPECT_EQ(MeshGeneration::grid2d(m), PDEGridded);
    const std::string text = debug_text();
    const size_t relaxed = text.find("RELAXED");
    const size_t final_mesh = text.find("FINAL");
    if (!listed) {
      EXPECT_EQ(text.find(kTags), std::string::npos);
      EXPECT_EQ(final_mesh, std::string::npos);
      return;
    }
    ASSERT_NE(relaxed, std::string::npos) << text;
    ASSERT_NE(final_mesh, std::string::npos) << text;
    const size_t first = text.find(kTags, relaxed);
    ASSERT_NE(first, std::string::npos);
    EXPECT_LT(first, final_mesh);
    const size_t second = text.find(kTags, final_mesh);
    ASSERT_NE(second, std::string::npos);
    // Two sets: the value side and the natural sides.
    EXPECT_NE(text.find("BC SET   2: ", second), std::string::npos) << text.substr(second);
  });
}

// ---- the vertical edges of a layered domain ----

// The 3-D domain of a parsed layered script as the 3-D road builds it (the
// road meshes it in a mesh of its own), with an empty mesh on it holding a
// joint node of the given spacing at each joint.
class VerticalEdges : public GridDriver {
 protected:
  void TearDown() override {
    road_.reset();
    GridDriver::TearDown();
  }
  void build(CompMesh& m, const std::string& extra = "") {
    parse_ok("COORDINATES CARTESIAN3\nSELECT NGRID = 6 GRIDARC = 30 ASPECT = 2 GROW2D = 1.3 SIDEFACTOR = 2\nVARIABLES u\n"
             "DEFINITIONS\n" + extra + "EQUATIONS div(grad(u)) = 0\nEXTRUSION z = 0, 1\nBOUNDARIES\n"
             "  REGION 1 START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nEND");
    road_ = std::make_unique<CompMesh>(nullptr, 0, 0);
    bind(*road_, 3);
    EXPECT_EQ(raised([&] { MeshGeneration::grid3d(*road_); }), "");
    bind(m, 3);
    m.domain = road_->domain;
    Domain& t = *m.domain;
    m.jnodelist.Resize(t.joints.count, t.joints.count);
    m.enodelist.Resize(t.edges.count, t.edges.count);
    for (int32_t j = 1; j <= t.joints.count; ++j) {
      const class Joint& jt = *t.joints[j];
      const int32_t n = m.new_node(DPoint3{jt.pos[0], jt.pos[1], jt.pos[2]}, 0);
      m.nodekind[n] = 1;
      m.nbdid[n] = j;
      m.set_node_scale(n, 1);
      m.jnodelist[j].push(n);
    }
    first_ = second_ = 0;
    for (int32_t e = 1; e <= t.edges.count; ++e) {
      const class Edge& edge = *t.edges[e];
      if (edge.shape != edge_vline) continue;
      if (!first_) first_ = e;
      else if (!second_) second_ = e;
    }
    ASSERT_GT(second_, 0) << t.edges.count;
  }
  void end_spacings(CompMesh& m, int32_t e, double s1, double s2) {
    const class Edge& edge = *m.domain->edges[e];
    m.nodescale[m.jnodelist[edge.joint1][1]] = s1;
    m.nodescale[m.jnodelist[edge.joint2][1]] = s2;
  }
  // The interior nodes placed on e, in order along it.
  std::vector<double> heights(CompMesh& m, int32_t e) {
    std::vector<double> z;
    const LVector& row = m.enodelist[e];
    for (int32_t i = 1; i <= row.size(); ++i) {
      EXPECT_EQ(m.nodekind[row[i]], 2);
      EXPECT_EQ(m.nbdid[row[i]], e);
      z.push_back(m.pos[row[i]].z);
    }
    return z;
  }
  DomainSpec& spec() { return *pd().domain_spec; }
  int32_t first_ = 0, second_ = 0;
  std::unique_ptr<CompMesh> road_;  // the mesh the 3-D road made
};

// The tables of a vertical edge of length 1: at least 32 samples, at most
// 2000 for end spacings near 0, each sample no coarser than the growth from
// either end or the cap; and the nodes the cell-count integral puts on it.
TEST_F(VerticalEdges, TablesAndNodes) {
  const struct {
    const char* what;
    double s1, s2, cap;
    int32_t samples, nodes;
  } cases[] = {
      {"0.1 and 0.2: 11 raised to 32", 0.1, 0.2, 1, 32, -1},
      {"fine ends: 1 / 0.01 + 1", 0.01, 0.01, 1, 101, -1},
      {"a spacing near 0 stops at 2000", 1e-300, 0.5, 1, 2000, -1},
      {"integral below 1.5: one cell", 1, 1, 1, 32, 0},
      {"integral 2: two cells", 0.5, 0.5, 0.5, 32, 1},
      {"even spacing 0.1: ten cells", 0.1, 0.1, 0.1, 32, 9},
  };
  each_case(cases, [&](const auto& c) {
    SCOPED_TRACE(c.what);
    CompMesh m(nullptr, 0, 0);
    build(m);
    const int32_t e = first_;
    end_spacings(m, e, c.s1, c.s2);
    spec().vedge_scale(m, e, c.cap);
    const class Edge& edge = *m.domain->edges[e];
    ASSERT_EQ(edge.feature_spacings.size(), c.samples);
    EXPECT_EQ(edge.feature_distances[1], 0);
    EXPECT_NEAR(edge.feature_distances[c.samples], 1, 1e-12);
    for (int32_t k = 1; k <= c.samples; ++k) {
      const double D = edge.feature_distances[k];
      EXPECT_LE(edge.feature_spacings[k], c.s1 + 1.3 * D + 1e-12) << k;
      EXPECT_LE(edge.feature_spacings[k], c.s2 + 1.3 * (1 - D) + 1e-12) << k;
      EXPECT_LE(edge.feature_spacings[k], c.cap) << k;
      EXPECT_NEAR(edge.feature_points[k].z, D, 1e-12) << k;
    }
    if (c.nodes < 0) return;
    const int32_t before = m.nnodes;
    spec().grid_vedge(m, e);
    EXPECT_EQ(m.nnodes - before, c.nodes);
    const std::vector<double> z = heights(m, e);
    ASSERT_EQ(static_cast<int>(z.size()), c.nodes);
    for (size_t i = 0; i < z.size(); ++i) {
      EXPECT_NEAR(z[i], (i + 1.0) / (c.nodes + 1), 1e-9) << "even spacing " << i;
      EXPECT_NEAR(m.nodescale[m.enodelist[e][i + 1]], 1.0 / (c.nodes + 1), 1e-9);
    }
  });
}

// Mesh controls on a vertical edge: an expression over part of it refines
// only there; a control of constant 0 with no expression sets no limit;
// one of 0 or below from its expression is refused, not looped on.
TEST_F(VerticalEdges, MeshControls) {
  CompMesh m(nullptr, 0, 0);
  build(m, "  MESH_SPACING = if z < 0.5 then 0.05 else 2\n");
  const int32_t e = first_;
  end_spacings(m, e, 1, 1);
  class Edge& edge = *m.domain->edges[e];
  const int32_t control = pd().domain_spec->mesh_control;
  ASSERT_GT(control, 0);
  edge.spaces.push(control);
  spec().vedge_scale(m, e, 1);
  for (int32_t k = 1; k <= edge.feature_spacings.size(); ++k) {
    const double D = edge.feature_distances[k];
    EXPECT_EQ(edge.feature_spacings[k], D < 0.5 ? 0.05 : std::fmin(1.0, std::fmin(1 + 1.3 * D, 1 + 1.3 * (1 - D))))
        << D;
  }
  spec().grid_vedge(m, e);
  const std::vector<double> z = heights(m, e);
  int below = 0;
  for (double h : z) below += h < 0.5;
  EXPECT_GE(below, 9) << "cells of about 0.05 below the middle";
  EXPECT_LE(static_cast<int>(z.size()) - below, 2) << "coarse above it";
  for (size_t i = 1; i < z.size(); ++i) EXPECT_LT(z[i - 1], z[i]);

  // A constant of 0 with no expression: no limit.
  pd().mesh_control_values.push(0);
  const int32_t bare = pd().mesh_control_values.size();
  edge.spaces.resize(0, -1);
  edge.spaces.push(bare);
  spec().vedge_scale(m, e, 0.7);
  for (int32_t k = 1; k <= edge.feature_spacings.size(); ++k)
    EXPECT_LE(edge.feature_spacings[k], 0.7);
  EXPECT_EQ(edge.feature_spacings[16], 0.7);
  // A negative constant: refused.
  pd().mesh_control_values[bare] = -1;
  EXPECT_EQ(raised([&] { spec().vedge_scale(m, e, 0.7); }), "Mesh Control Size is too small!");
}

// Periodic partners are gridded from one table, the sample-wise minimum of
// both over the heights of either, whichever is gridded first and however
// many samples each has: tables that alone round to 7 and 8 cells give 8
// cells on both, and an edge fine at the bottom paired with one fine at
// the top gives both edges fine ends.
TEST_F(VerticalEdges, PeriodicPartnersShareOneTable) {
  const struct {
    const char* what;
    double master_bottom, master_top, master_cap, image_bottom, image_top, image_cap;
    bool image_first;
    int32_t nodes;  // -1: fine at both ends
  } cases[] = {
      {"even 0.15 and 0.125", 0.15, 0.15, 0.15, 0.125, 0.125, 0.125, true, 7},
      {"the same, the master first", 0.15, 0.15, 0.15, 0.125, 0.125, 0.125, false, 7},
      {"the finer one the master", 0.125, 0.125, 0.125, 0.15, 0.15, 0.15, true, 7},
      {"51 samples against 32", 0.02, 0.02, 0.02, 0.1, 0.1, 0.1, true, 49},
      {"fine at opposite ends", 0.02, 0.3, 0.3, 0.3, 0.02, 0.3, false, -1},
  };
  each_case(cases, [&](const auto& c) {
    SCOPED_TRACE(c.what);
    CompMesh m(nullptr, 0, 0);
    build(m);
    Domain& t = *m.domain;
    class Edge& master = *t.edges[first_];
    class Edge& image = *t.edges[second_];
    image.pimage = first_;
    end_spacings(m, first_, c.master_bottom, c.master_top);
    end_spacings(m, second_, c.image_bottom, c.image_top);
    spec().vedge_scale(m, first_, c.master_cap);
    spec().vedge_scale(m, second_, c.image_cap);
    // The tables as built, to read back at the shared heights.
    auto table = [](const class Edge& e) {
      std::vector<std::pair<double, double>> rows;
      for (int32_t k = 1; k <= e.feature_spacings.size(); ++k)
        rows.emplace_back(e.feature_distances[k], e.feature_spacings[k]);
      return rows;
    };
    auto at = [](const std::vector<std::pair<double, double>>& rows, double D) {
      for (size_t k = 1; k < rows.size(); ++k)
        if (D <= rows[k].first) {
          const double u = (D - rows[k - 1].first) / (rows[k].first - rows[k - 1].first);
          return rows[k - 1].second * (1 - u) + rows[k].second * u;
        }
      return rows.back().second;
    };
    const auto before_master = table(master), before_image = table(image);
    if (c.image_first) spec().grid_vedge(m, second_);
    spec().grid_vedge(m, first_);
    if (!c.image_first) spec().grid_vedge(m, second_);

    const std::vector<double> zm = heights(m, first_), zi = heights(m, second_);
    ASSERT_EQ(zm.size(), zi.size());
    for (size_t i = 0; i < zm.size(); ++i) EXPECT_NEAR(zm[i], zi[i], 1e-12) << i;
    const auto shared = table(master);
    ASSERT_EQ(shared, table(image));
    EXPECT_GE(shared.size(), std::max(before_master.size(), before_image.size()));
    for (const auto& [D, f] : shared)
      EXPECT_NEAR(f, std::fmin(at(before_master, D), at(before_image, D)), 1e-12) << D;
    if (c.nodes >= 0) {
      EXPECT_EQ(static_cast<int32_t>(zm.size()), c.nodes);
    } else {
      ASSERT_GE(zm.size(), 2u);
      EXPECT_LT(zm.front(), 0.05);
      EXPECT_GT(zm.back(), 0.95);
    }
  });
}

// Mixing: a vertical edge of the same layer with a fine table lowers this
// one by growth over their distance, at most to SIDEFACTOR times this
// edge's coarser end; a periodic partner of length 0 (an empty table) sets
// no limit and is never read; an edge of length 0 gets no table.
TEST_F(VerticalEdges, Mixing) {
  CompMesh m(nullptr, 0, 0);
  build(m);
  Domain& t = *m.domain;
  class Edge& a = *t.edges[first_];
  class Edge& b = *t.edges[second_];
  for (int32_t k = 1; k <= t.edges.count; ++k)
    if (k != first_ && k != second_) t.edges[k]->flags &= ~edge_live;
  pd().grow2d = 0.2;
  end_spacings(m, first_, 0.5, 0.5);
  end_spacings(m, second_, 0.5, 0.5);
  spec().vedge_scale(m, first_, 0.5);
  spec().vedge_scale(m, second_, 0.01);
  ASSERT_EQ(a.feature_spacings.size(), b.feature_spacings.size()) << "samples at the same heights";
  DPoint3 pa = a.feature_points[1], pb = b.feature_points[1];
  const double apart = std::hypot(pa.x - pb.x, pa.y - pb.y);
  const double expect = std::fmin(0.01 + 0.2 * apart, 2 * 0.5);
  const double change = spec().mix_vedge_scale(m, first_);
  EXPECT_NEAR(change, 0.5 - std::fmin(0.5, expect), 1e-12);
  for (int32_t k = 1; k <= a.feature_spacings.size(); ++k)
    EXPECT_NEAR(a.feature_spacings[k], std::fmin(0.5, expect), 1e-12) << k;
  EXPECT_EQ(spec().mix_vedge_scale(m, first_), 0) << "settled";

  // The partner of length 0.
  b.length = 0;
  spec().vedge_scale(m, second_, 0.01);
  EXPECT_EQ(b.feature_spacings.size(), 0);
  b.pimage = first_;
  EXPECT_EQ(spec().mix_vedge_scale(m, first_), 0);
  EXPECT_EQ(spec().mix_vedge_scale(m, second_), 0);
  const int32_t nodes = m.nnodes;
  spec().grid_vedge(m, second_);
  EXPECT_EQ(m.nnodes, nodes);
}

// ---- one surface of a layered domain meshed ----

struct StatusCall {
  int kind;
  std::string caption;
  int32_t region;
};
std::vector<StatusCall> status_calls;

void record_status(PDEData&, CoreMesh&, int kind, const char* caption, int32_t region, int32_t, int,
                   int, bool) {
  status_calls.push_back({kind, caption ? caption : "", region});
}

// Surface 1 of the flat box: meshed and closed, its title within its
// buffer, shown in the surface view with its region count, and its
// domain's bounds widened to the new nodes. A surface whose front cannot
// close stops the run instead of being used.
TEST_F(VerticalEdges, SurfaceMesh) {
  const RunDrivers saved = run_drivers();
  RunDrivers drivers = saved;
  drivers.status_mesh = record_status;
  install_run_drivers(drivers);
  const struct {
    const char* what;
    size_t name_length;
    bool rows;  // false: the loop turned inside out
  } cases[] = {{"unnamed", 0, true}, {"long name", 300, true}, {"front that cannot close", 0, false}};
  each_case(cases, [&](const auto& c) {
    SCOPED_TRACE(c.what);
    CompMesh m(nullptr, 0, 0);
    build(m);
    status_calls.clear();  // the views of the road's own meshes
    DomainSpec& s = spec();
    Domain& d = *s.sheetdomains[1];
    d.name = BString(std::string(c.name_length, 'a').c_str());
    CompMesh sm(nullptr, 0, 0);
    sm.owner = problem_.get();
    sm.domain = &d;
    sm.set_basis(2, 1, 1);
    sm.maxdim = 3;
    EXPECT_EQ(s.surface_density(1), 1);
    d.build_features(pd().ngrid, 1);
    sm.assign_joint_nodes();
    ASSERT_NE(pd().evaluator, nullptr);
    sm.grid_edges(1, CoreMesh::formula_evaluation(*pd().evaluator));
    // The region on the outer side of its loop: the front advances outward.
    if (!c.rows)
      for (int32_t e = 1; e <= d.edges.count; ++e) std::swap(d.edges[e]->left, d.edges[e]->right);
    d.limits.box = DRect3{0.4, 0.4, 0, 0.6, 0.6, 0};
    if (!c.rows) {
      EXPECT_EQ(raised([&] { sm.grid_surface(1); }), "Mesh Generation Failed");
      EXPECT_TRUE(status_calls.empty());
      return;
    }
    sm.grid_surface(1);
    EXPECT_GT(sm.ncells, 8);
    EXPECT_NEAR(d.limits.box.x0, 0, 1e-12);
    EXPECT_NEAR(d.limits.box.x1, 1, 1e-12);
    EXPECT_NEAR(d.limits.box.y1, 1, 1e-12);
    ASSERT_EQ(status_calls.size(), 1u);
    EXPECT_EQ(status_calls[0].kind, 3);
    EXPECT_EQ(status_calls[0].region, d.regions.count);
    if (c.name_length == 0) {
      EXPECT_EQ(status_calls[0].caption, "Surface 1 Mesh");
    } else {
      EXPECT_EQ(status_calls[0].caption.size(), 255u);
      EXPECT_EQ(status_calls[0].caption.rfind("Surface 1 'aaa", 0), 0u);
    }
  });
  install_run_drivers(saved);
}

// A sidewall of the flat box meshed as columns from the rows of its edges:
// the rows of its vertical edges become the outer columns, zipped by the
// strict "lower" test. With nodes at equal heights on both columns the
// right column advances first; with a finer right column every node is
// used once and the triangles cover the wall exactly.
TEST_F(VerticalEdges, SidewallColumns) {
  const struct {
    const char* what;
    double left, right;  // spacings of the two vertical edges
    int32_t cells;
  } cases[] = {{"equal heights", 0.5, 0.5, 4}, {"finer right column", 0.5, 0.25, 6}};
  each_case(cases, [&](const auto& c) {
    SCOPED_TRACE(c.what);
    CompMesh m(nullptr, 0, 0);
    build(m);
    Domain& t = *m.domain;
    for (int32_t e = 1; e <= t.edges.count; ++e) {
      const class Edge& edge = *t.edges[e];
      m.enodelist[e].push2(m.jnodelist[edge.joint1][1], m.jnodelist[edge.joint2][1]);
    }
    int32_t wall = 0;
    for (int32_t f = 1; f <= t.faces.count && !wall; ++f)
      if (t.faces[f]->kind == face_sidewall) wall = f;
    ASSERT_GT(wall, 0);
    class Face& face = *t.faces[wall];
    // Its loop: bottom edge, up at its second joint, top edge back, down.
    const LVector& loop = t.loops[face.loops[1]]->edges;
    ASSERT_EQ(loop.size(), 4);
    const int32_t up = std::abs(loop[2]), down = std::abs(loop[4]);
    ASSERT_EQ(t.edges[up]->shape, edge_vline);
    ASSERT_EQ(t.edges[down]->shape, edge_vline);
    for (auto [e, h] : {std::pair{down, c.left}, std::pair{up, c.right}}) {
      end_spacings(m, e, h, h);
      spec().vedge_scale(m, e, h);
      spec().grid_vedge(m, e);
    }
    EXPECT_EQ(spec().table_face(face, m, 1), 1);
    CoreMesh& fm = *face.mesh;
    ASSERT_EQ(fm.ncells, c.cells);
    const int32_t rows = static_cast<int32_t>(std::lround(1 / c.left)) +
                         static_cast<int32_t>(std::lround(1 / c.right)) + 2;
    EXPECT_EQ(fm.nnodes, rows) << "every column node once, none added";
    const DPoint3 right_foot = m.pos[m.enodelist[up][1]];
    double area = 0;
    for (int32_t cell = 1; cell <= fm.ncells; ++cell) {
      const DPoint3 a = fm.pos[fm.nodix(cell, 1)], b = fm.pos[fm.nodix(cell, 2)],
                    q = fm.pos[fm.nodix(cell, 3)];
      const DPoint3 u{b.x - a.x, b.y - a.y, b.z - a.z}, v{q.x - a.x, q.y - a.y, q.z - a.z};
      const double cross = std::hypot(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z,
                                      u.x * v.y - u.y * v.x);
      EXPECT_GT(cross, 1e-9) << "cell " << cell << " has area";
      area += 0.5 * cross;
    }
    EXPECT_NEAR(area, 1, 1e-9) << "the unit wall, covered once";
    // The first triangle: the two feet and the next node of the right
    // column (a tie advances the right column).
    const DPoint3 third = fm.pos[fm.nodix(1, 3)];
    EXPECT_NEAR(third.x, right_foot.x, 1e-12);
    EXPECT_NEAR(third.y, right_foot.y, 1e-12);
    EXPECT_NEAR(third.z, c.right, 1e-9);
  });
}

// Surface meshes moved into the final mesh: surface 1's nodes are all new;
// a second surface lying on the first shares every node and adds none. A
// node of it moved along x by just under 0.001 of its shortest cell edge
// still merges; just over, it is new, and its region, partly merged, is
// reported.
TEST_F(VerticalEdges, SurfaceNodesMergeWithEarlierSurfaces) {
  const struct {
    double shift;  // of one interior node, in its shortest cell edge
    int32_t added;
    int reports;
    bool shared = true;  // the surfaces' 3-D joints and edges
  } cases[] = {{0, 0, 0}, {0.9e-3, 0, 0}, {1.1e-3, 1, 1}, {0, 0, 0, false}};
  each_case(cases, [&](const auto& c) {
    SCOPED_TRACE(c.shift);
    CompMesh m(nullptr, 0, 0);
    build(m);
    DomainSpec& s = spec();
    Domain& d = *s.sheetdomains[1];
    auto* s1 = new CompMesh(problem_.get(), 0, 0);
    s1->domain = &d;
    s1->set_basis(2, 1, 1);
    s1->maxdim = 3;
    s.surface_density(1);
    d.build_features(pd().ngrid, 1);
    s1->assign_joint_nodes();
    s1->grid_edges(1, CoreMesh::formula_evaluation(*pd().evaluator));
    s1->grid_surface(1);
    auto* s2 = new CompMesh(problem_.get(), 0, 0);
    s2->domain = s.sheetdomains[2];
    s2->copy_mesh(*s1, 0);
    s.nsheetmeshes = 2;
    s.sheetmeshes = new CompMesh*[3]{nullptr, s1, s2};
    // Coinciding surfaces share their 3-D joints and edges; with joints of
    // their own the layer between is thinner than the cells resolve.
    if (c.shared) {
      for (NVector2* map : {&s.sheetjointmap, &s.sheetedgemap})
        for (int32_t i = 1; i <= (*map)[1].size() && i <= (*map)[2].size(); ++i)
          (*map)[2][i] = (*map)[1][i];
    }

    int32_t moved = 0;
    double h = 1e300;
    for (int32_t i = 1; i <= s2->nnodes && !moved; ++i)
      if (s2->nodekind[i] == 0) moved = i;
    ASSERT_GT(moved, 0);
    for (int32_t x = 1; x <= s2->nodecells[moved].size(); ++x)
      for (int k = 1; k <= 3; ++k) {
        const int32_t n = s2->nodix(s2->nodecells[moved][x], k);
        if (n == moved) continue;
        const DPoint3 a = s2->pos[moved], b = s2->pos[n];
        h = std::fmin(h, std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                                   (a.z - b.z) * (a.z - b.z)));
      }
    s2->pos[moved].x += c.shift * h;

    CompMesh final_mesh(problem_.get(), 0, 0);
    final_mesh.domain = m.domain;
    final_mesh.jnodelist.Resize(m.domain->joints.count, m.domain->joints.count);
    final_mesh.enodelist.Resize(m.domain->edges.count, m.domain->edges.count);
    services_.messages.clear();
    s.copy_surface_nodes(final_mesh, 1);
    EXPECT_EQ(final_mesh.nnodes, s1->nnodes);
    for (int32_t i = 1; i <= s1->nnodes; ++i) {
      EXPECT_EQ(s1->nodeassign[i], i);
      if (s1->nodekind[i] == 0) {
        EXPECT_EQ(final_mesh.nodekind[i], 3);
        EXPECT_EQ(final_mesh.nbdid[i], s.sheetfacemap[1][s1->nbdid[i]]);
      }
    }
    if (!c.shared) {
      EXPECT_EQ(raised([&] { s.copy_surface_nodes(final_mesh, 2); }), "Mesh Generation Failed");
      ASSERT_EQ(services_.messages.size(), 1u);
      EXPECT_EQ(services_.messages[0].rfind("Surfaces 1 and 2 are too close to mesh at (", 0), 0u)
          << services_.messages[0];
      EXPECT_NE(services_.messages[0].find("\nYou should MERGE the layer there or mesh it more finely\n"),
                std::string::npos);
      return;
    }
    s.copy_surface_nodes(final_mesh, 2);
    EXPECT_EQ(final_mesh.nnodes, s1->nnodes + c.added);
    int reports = 0;
    for (const std::string& text : services_.messages)
      if (text.find("are partially merged") != std::string::npos &&
          text.find("You should split this region into merged and unmerged subregions") !=
              std::string::npos)
        ++reports;
    EXPECT_EQ(reports, c.reports);
  });
}

// ---- layered domains meshed end to end ----

// The script of a layered domain over the plan, with the extrusion given.
std::string layered_script(const std::string& select, const std::string& extrusion,
                           const std::string& plan) {
  return "COORDINATES CARTESIAN3\nSELECT GRIDARC = 30 ASPECT = 2 GROW2D = 1.3 GROW3D = 1.3 "
         "SIDEFACTOR = 2 " + select +
         "\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\nEXTRUSION " + extrusion +
         "\nBOUNDARIES\n" + plan + "END";
}

const char kUnitPlan[] =
    "  REGION 1 START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n";

class LayeredMesh : public VerticalEdges {
 protected:
  // The road on a parsed script, into road_; the thrown text ("" when none).
  std::string mesh(const std::string& script, const std::function<void()>& before = nullptr) {
    parse_ok(script);
    road_ = std::make_unique<CompMesh>(nullptr, 1, 0);
    bind(*road_, 3);
    if (before) before();
    return raised([&] { MeshGeneration::grid3d(*road_); });
  }
};

// Each fixture is filled: positive tetrahedra whose volumes sum to the
// domain's, every side without a neighbour tagged with a face, the final
// check passing, cells in every layer region that is not void, and the
// trace file holding the generation time.
TEST_F(LayeredMesh, LayersAreFilled) {
  const struct {
    const char* what;
    std::string select, extrusion, plan;
    double volume;
    int32_t regions;  // 3-D regions holding cells
  } cases[] = {
      {"unit cube, coarse", "NGRID = 3", "z = 0, 1", kUnitPlan, 1, 1},
      {"unit cube, fine", "NGRID = 12", "z = 0, 1", kUnitPlan, 1, 1},
      {"two layers", "NGRID = 5", "z = 0, 0.4, 1", kUnitPlan, 1, 2},
      {"thin layer between two", "NGRID = 6", "z = 0, 0.45, 0.5, 1", kUnitPlan, 1, 3},
      {"tilted top", "NGRID = 6", "z = 0, 1 + 0.2*x", kUnitPlan, 1.1, 1},
      {"void in layer 1", "NGRID = 6", "z = 0, 0.5, 1",
       std::string(kUnitPlan) +
           "  REGION 'hole' LAYER 1 VOID START(0.25,0.25) LINE TO (0.75,0.25) TO (0.75,0.75) TO "
           "(0.25,0.75) TO CLOSE\n",
       1 - 0.125, 3},
  };
  each_case(cases, [&](const auto& c) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(mesh(layered_script(c.select, c.extrusion, c.plan)), "");
    CompMesh& m = *road_;
    const closed_surfaces::Invariants v = closed_surfaces::invariants_of(m);
    EXPECT_GT(v.cells, 0);
    EXPECT_EQ(v.nonpositive, 0);
    EXPECT_EQ(v.untagged_faces, 0);
    EXPECT_NEAR(v.volume, c.volume, 1e-9 * c.volume);
    EXPECT_EQ(v.check, "");
    std::set<int32_t> filled;
    for (int32_t cell = 1; cell <= m.ncells; ++cell)
      if (m.cell_live(cell)) filled.insert(m.cellreg[cell]);
    EXPECT_EQ(static_cast<int32_t>(filled.size()), c.regions);
    for (int32_t n = 1; n <= m.nnodes; ++n)
      EXPECT_GT(m.nodecells[n].size(), 0) << "node " << n << " in no cell";
    EXPECT_NE(debug_text().find("\n3D MESH GENERATION TIME "), std::string::npos);
  });
}
// The road's stops and reports: a layer whose top lies below its bottom
// stops with "Domain is Empty!"; under domain review the finished mesh pauses
// with "Completed 3D Mesh" and goes on; the mesh and domain prints; the
// status view of each step; a bounding shell with a hole stops before any
// tetrahedron is grown.
TEST_F(LayeredMesh, StopsAndReports) {
  // (One surface is refused by the parser already.)
  EXPECT_EQ(mesh(layered_script("NGRID = 3", "z = 0, -1", kUnitPlan)), "Domain is Empty!");

  renew();
  ASSERT_EQ(mesh(layered_script("NGRID = 3", "z = 0, 1", kUnitPlan),
                 [&] {
                   pd().domain_review = 1;
                   pd().print_grid = 1;
                   pd().print_domain = 1;
                 }),
            "");
  EXPECT_NE(std::find(services_.messages.begin(), services_.messages.end(), "Completed 3D Mesh"),
            services_.messages.end());
  const std::string text = debug_text();
  const size_t printed = text.find("FINAL 3D");
  ASSERT_NE(printed, std::string::npos);
  const size_t domain = text.find("\nFINAL", printed + 8);
  ASSERT_NE(domain, std::string::npos);
  EXPECT_LT(domain, text.find("\n3D MESH GENERATION TIME "));

  // Each step in the status view: the surfaces in the face view, each
  // region and layer as it is filled, then the final mesh.
  renew();
  const RunDrivers saved = run_drivers();
  RunDrivers drivers = saved;
  drivers.status_mesh = record_status;
  install_run_drivers(drivers);
  status_calls.clear();
  const std::string stopped = mesh(layered_script("NGRID = 3", "z = 0, 0.5, 1", kUnitPlan));
  install_run_drivers(saved);
  ASSERT_EQ(stopped, "");
  std::vector<std::string> seen;
  for (const StatusCall& call : status_calls) seen.push_back(std::to_string(call.kind) + " " + call.caption);
  const std::vector<std::string> expected = {
      "3 Surface 1 Mesh", "3 Surface 2 Mesh", "3 Surface 3 Mesh", "0 Layer 1  \nRegion 1",
      "0 Layer 1  ",      "0 Layer 2  \nRegion 1", "0 Layer 2  ", "0 Final 3D Mesh"};
  EXPECT_EQ(seen, expected);

  // A sidewall left out of the shell.
  renew();
  ASSERT_EQ(mesh(layered_script("NGRID = 3", "z = 0, 1", kUnitPlan)), "");
  Domain& t = *road_->domain;
  for (int32_t f = 1; f <= t.faces.count; ++f)
    if (t.faces[f]->kind == face_sidewall) {
      t.faces[f]->live = 0;
      break;
    }
  CompMesh again(problem_.get(), 1, 0);
  again.domain = &t;
  again.set_basis(3, 1, 1);
  again.jnodelist.Resize(t.joints.count, t.joints.count);
  again.enodelist.Resize(t.edges.count, t.edges.count);
  EXPECT_NE(raised([&] { spec().newmesh3(again); }).find("Incomplete Bounding Mesh"), std::string::npos);
  EXPECT_EQ(again.ncells, 0);
  EXPECT_NE(debug_text().find(" has a zero nabor!\n"), std::string::npos);
}

// Layers that hold no cells, merged and pinched ones, and fixed points:
// what is filled is still sound; a void layer leaves its bottom surface
// without a mesh (no node there) and no cells; a merged or pinched layer gives
// its surfaces one set of nodes; a fixed point inside a layer, or on a
// surface, is a node of the mesh.
TEST_F(LayeredMesh, EmptyLayersAndFixedPoints) {
  const struct {
    const char* what;
    std::string extrusion, plan;
    std::vector<DPoint3> fixed;
    double volume;
    int32_t empty_layer;  // the layer left without cells (0: none)
    double lowest = 0;    // the lowest node
  } cases[] = {
      {"void bottom layer", "z = 0, 0.5, 1",
       "  REGION 1 LAYER 1 VOID START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n", {}, 0.5, 1,
       0.5},
      // Surface 1 bounds no material: surface 2 is meshed on its own.
      {"merged bottom layer", "z = 0, 0.3, 1",
       "  REGION 1 LAYER 1 MERGE START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n", {}, 1, 1},
      {"merged middle layer", "z = 0, 0.5, 0.6, 1",
       "  REGION 1 LAYER 2 MERGE START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n", {}, 1, 2},
      {"pinched layer", "z = 0, 0, 1", kUnitPlan, {}, 1, 1},
      {"point inside layer 2", "z = 0, 1, 2", kUnitPlan, {{0.5, 0.5, 1.5}}, 2, 0},
      {"point on surface 2", "z = 0, 1, 2", kUnitPlan, {{0.5, 0.5, 1}}, 2, 0},
  };
  each_case(cases, [&](const auto& c) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(mesh(layered_script("NGRID = 4", c.extrusion, c.plan),
                   [&] {
                     for (const DPoint3& p : c.fixed)
                       spec().joints[joint_at(spec(), p.x, p.y, p.z)]->flags |= joint_fixpoint3;
                   }),
              "");
    CompMesh& m = *road_;
    const closed_surfaces::Invariants v = closed_surfaces::invariants_of(m);
    EXPECT_EQ(v.nonpositive, 0);
    EXPECT_EQ(v.untagged_faces, 0);
    EXPECT_NEAR(v.volume, c.volume, 1e-9 * c.volume);
    EXPECT_EQ(v.check, "");
    const Domain& t = *m.domain;
    for (int32_t cell = 1; cell <= m.ncells; ++cell) {
      if (!m.cell_live(cell)) continue;
      const int32_t r = m.cellreg[cell];
      ASSERT_GE(r, 1);
      EXPECT_NE(t.regions[r]->layer, c.empty_layer) << "cell " << cell;
    }
    double lowest = 1e300;
    for (int32_t n = 1; n <= m.nnodes; ++n)
      if (m.node_live(n)) lowest = std::fmin(lowest, m.pos[n].z);
    EXPECT_NEAR(lowest, c.lowest, 1e-12);
    for (const DPoint3& p : c.fixed) {
      int32_t found = 0;
      for (int32_t n = 1; n <= m.nnodes && !found; ++n)
        if (std::fabs(m.pos[n].x - p.x) + std::fabs(m.pos[n].y - p.y) + std::fabs(m.pos[n].z - p.z) < 1e-12)
          found = n;
      ASSERT_GT(found, 0) << "no node at the point";
      EXPECT_GT(m.nodecells[found].size(), 0);
    }
  });
}

// Two checks no script reaches, shown on a finished mesh: its surface nodes
// come in from the surface meshes merged within 0.001 of their shortest
// side (a layer thinner than that stops), joints closer than the merge
// distance (1e-6 of the extent) are one, and node points closer under a
// smaller MERGEDIST stop the 3-D front first ("Too Many Neighbors"), so no
// node lies within 1e-6 of its mean neighbour distance of another; and
// periodic vertical partners have one length and share one
// spacing table, so their rows have one count. A node moved onto its
// neighbour pauses with "EMPTY CELL"; a row one node longer than its
// partner's stops after the debug line.
TEST_F(LayeredMesh, EmptyCellAndPeriodicRowChecks) {
  ASSERT_EQ(mesh(layered_script("NGRID = 3", "z = 0, 1", kUnitPlan)), "");
  CompMesh& m = *road_;
  services_.messages.clear();
  MeshGeneration::check_empty_cells(m);
  EXPECT_TRUE(services_.messages.empty());
  LVector nabors{"nabors"};
  int32_t n = 1;
  while (!m.node_live(n)) ++n;
  m.node_nabors(nabors, n);
  ASSERT_GT(nabors.size(), 0);
  const DPoint3 at = m.pos[nabors[1]];
  m.pos[n] = DPoint3{at.x + 1e-9, at.y, at.z};
  MeshGeneration::check_empty_cells(m);
  EXPECT_EQ(services_.messages, std::vector<std::string>{"EMPTY CELL"});

  renew();
  ASSERT_EQ(mesh(layered_script("NGRID = 4", "z = 0, 1",
                                "  REGION 1 START(0,0) LINE TO (1,0) PERIODIC(x - 1, y) LINE TO (1,1) "
                                "LINE TO (0,1) LINE TO CLOSE\n")),
            "");
  CompMesh& p = *road_;
  const Domain& t = *p.domain;
  int32_t e = 0;
  for (int32_t i = 1; i <= t.edges.count && e == 0; ++i)
    if (t.edges[i]->shape == edge_vline && t.edges[i]->pimage > 0) e = i;
  ASSERT_GT(e, 0);
  const int32_t partner = t.edges[e]->pimage;
  EXPECT_EQ(raised([&] { spec().match_periodic_vedges(p, 1); }), "");
  const int32_t counts[2] = {p.enodelist[e].size(), p.enodelist[partner].size()};
  ASSERT_EQ(counts[0], counts[1]);
  p.enodelist[e].push(p.enodelist[e][1]);
  EXPECT_NE(raised([&] { spec().match_periodic_vedges(p, 1); }).find("Periodic vertical edge mismatch!"),
            std::string::npos);
  char line[100];
  std::snprintf(line, sizeof line, "Enodelists (%d,%d) Lengths (%d,%d)\n", e, partner, counts[0] + 1,
                counts[1]);
  EXPECT_NE(debug_text().find(line), std::string::npos) << debug_text();
}

// Under REGULAR_MESH the grid places the surface nodes: a vertical edge
// takes no spacing finer than the grid's at its ends from the short plan
// edges there (the cap) nor from their spacing tables (the mixing); other
// vertical edges still mix in. Without it both lower it as before.
TEST_F(VerticalEdges, RegularGridSetsTheSpacing) {
  const bool kinds[] = {false, true};
  each_case(kinds, [&](bool regular) {
    SCOPED_TRACE(regular ? "regular" : "free");
    CompMesh m(nullptr, 0, 0);
    build(m);
    Domain& t = *m.domain;
    class Edge& a = *t.edges[first_];
    pd().regular_mesh = regular;
    end_spacings(m, first_, 0.5, 0.5);
    spec().vedge_scale(m, first_, 0.01);
    for (int32_t k = 1; k <= a.feature_spacings.size(); ++k)
      EXPECT_EQ(a.feature_spacings[k], regular ? 0.5 : 0.01) << k;

    // A fine table on a plan edge of the layer's lower surface, the only
    // other live edge.
    spec().vedge_scale(m, first_, 0.5);
    int32_t plan = 0;
    for (int32_t k = 1; k <= t.edges.count; ++k) {
      class Edge& b = *t.edges[k];
      if (!plan && b.shape != edge_vline && b.sheet == a.layer && b.feature_spacings.size() > 0)
        plan = k;
      else if (k != first_)
        b.flags &= ~edge_live;
    }
    ASSERT_GT(plan, 0);
    class Edge& b = *t.edges[plan];
    for (int32_t i = 1; i <= b.feature_spacings.size(); ++i) b.feature_spacings[i] = 0.01;
    const double change = spec().mix_vedge_scale(m, first_);
    if (regular) {
      EXPECT_EQ(change, 0);
      for (int32_t k = 1; k <= a.feature_spacings.size(); ++k) EXPECT_EQ(a.feature_spacings[k], 0.5);
    } else {
      EXPECT_GT(change, 0);
      EXPECT_LT(a.feature_spacings[1], 0.5);
    }

    // Another vertical edge with fine ends still lowers it.
    spec().vedge_scale(m, first_, 0.5);
    b.flags &= ~edge_live;
    t.edges[second_]->flags |= edge_live;
    pd().grow2d = 0.2;
    end_spacings(m, second_, 0.01, 0.01);
    spec().vedge_scale(m, second_, 0.01);
    EXPECT_GT(spec().mix_vedge_scale(m, first_), 0);
    EXPECT_LT(a.feature_spacings[1], 0.5);
  });
}
