// Whole-region meshes of domains written as scripts and built by the real
// parser and the 2-D domain build with its spacing features: the square,
// an L-shape, a square with an excluded hole, two regions with an
// interface, a quarter disc with an arc and a thin strip. Each mesh is
// closed, counter-clockwise, fills the polygon of its boundary rows,
// keeps Euler's count and a floor on its smallest angle, and passes the
// grid stage's checks.
#include "geometry/domain_spec.h"  // before the mesh headers: their node kinds hide the domain's classes

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/thread_context.h"
#include "base/window_services.h"
#include "equations/curve_function.h"
#include "equations/domain_evaluation.h"
#include "geometry/domain_fillet.h"
#include "mesh/generation/front_mesh.h"
#include "mesh/generation/node_front2d.h"
#include "mesh/generation/tests/front_domains.h"
#include "script/tests/script_domain_actions.h"

namespace {

class ScriptRegionMesh : public ScriptDomainTest {
 protected:
  static void SetUpTestSuite() {
    ScriptDomainTest::SetUpTestSuite();
    register_domain_evaluation_setup();
    build_basis_tables();
    build_quadrature_tables();
  }
  void SetUp() override {
    ScriptDomainTest::SetUp();
    set_window_services(&pauses_);
  }
  void TearDown() override {
    set_window_services(nullptr);
    pauses_.messages.clear();
    ScriptDomainTest::TearDown();
  }
  Domain& dom() { return *pd().domain_spec; }
  // Parses the Laplace problem with these SELECT and BOUNDARIES lines,
  // builds its domain with the spacing features and makes m the domain's
  // computational mesh with its edges gridded, ready for the front.
  void grid_domain(const std::string& lines, RecordingCompMesh& m) {
    parse_ok(std::string("VARIABLES u\nEQUATIONS div(grad(u)) = 0\n") + lines);
    dom().build_2d_domain();
    dom().build_features(pd().ngrid, 0);
    m.owner = problem_.get();
    m.domain = &dom();
    m.set_cell_type(2, 1, 1);
    m.assign_joint_nodes();
    m.grid_edges(0, {});
  }
  PauseRecorder pauses_;
};

const char* kSelect = "SELECT ngrid=10 gridarc=30 aspect=2 grow2d=1.3 min_feature=0.001\n";

}  // namespace

TEST_F(ScriptRegionMesh, ParsedDomainsAreMeshedWhole) {
  const struct {
    const char* name;
    const char* script;
    double area;  // of the domain itself
    int holes;
  } cases[] = {
      {"square", "BOUNDARIES REGION 1 START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE", 1, 0},
      {"L-shape",
       "BOUNDARIES REGION 1 START(0,0) LINE TO (2,0) TO (2,1) TO (1,1) TO (1,2) TO (0,2) TO CLOSE",
       3, 0},
      {"square with a hole",
       "BOUNDARIES REGION 1 START(0,0) LINE TO (3,0) TO (3,3) TO (0,3) TO CLOSE\n"
       " EXCLUDE START(1,1) LINE TO (2,1) TO (2,2) TO (1,2) TO CLOSE",
       8, 1},
      {"two regions",
       "BOUNDARIES\n REGION 1 START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
       " REGION 2 START(1,0) LINE TO (2,0) TO (2,1) TO (1,1) TO CLOSE",
       2, 0},
      {"quarter disc",
       "BOUNDARIES REGION 1 START(0,0) LINE TO (1,0) ARC(CENTER=0,0) TO (0,1) LINE TO CLOSE",
       M_PI / 4, 0},
      {"thin strip", "BOUNDARIES REGION 1 START(0,0) LINE TO (1,0) TO (1,0.05) TO (0,0.05) TO CLOSE",
       0.05, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    RecordingCompMesh m;
    grid_domain(std::string(kSelect) + c.script + "\nEND", m);
    NodeFront2d front(problem_.get(), &m, &dom(), 0, 0);
    ASSERT_TRUE(front.meshgen("GRID2D", 0));
    EXPECT_TRUE(m.paused.empty()) << (m.paused.empty() ? "" : m.paused[0]);
    EXPECT_TRUE(pauses_.messages.empty());
    const MeshFacts f = mesh_facts(m);
    EXPECT_EQ(f.inverted, 0);
    EXPECT_EQ(f.open_inner_sides, 0);
    // The mesh fills the polygon of the boundary rows exactly, and that
    // polygon is the domain up to the chords of its arcs.
    EXPECT_NEAR(f.area, m.targetarea, 1e-9 * c.area);
    EXPECT_NEAR(f.area, c.area, 0.01 * c.area);
    EXPECT_EQ(f.nodes - f.edges + f.cells, 1 - c.holes);
    EXPECT_GT(f.min_angle, 15.0);
    expect_grid_checks_pass(m);
  }
}

namespace {

// The cells scaled by f, each starting at its lowest vertex (the turning
// order kept), in ascending order: the same mesh numbered differently gives
// the same list. The order is taken on a grid much finer than the cells, so
// rounding in the last digits cannot reorder them.
std::vector<std::vector<double>> cell_set(std::vector<std::vector<double>> cells, double f) {
  auto key = [](double x) { return std::llround(x * 1e9); };
  auto lower = [&](const std::vector<double>& c, int i, int j) {
    return std::make_pair(key(c[2 * i]), key(c[2 * i + 1])) <
           std::make_pair(key(c[2 * j]), key(c[2 * j + 1]));
  };
  for (auto& c : cells) {
    for (double& v : c) v *= f;
    int first = 0;
    for (int i = 1; i < 3; ++i)
      if (lower(c, i, first)) first = i;
    std::rotate(c.begin(), c.begin() + 2 * first, c.end());
  }
  std::sort(cells.begin(), cells.end(), [&](const auto& a, const auto& b) {
    for (size_t v = 0; v < a.size(); ++v)
      if (key(a[v]) != key(b[v])) return key(a[v]) < key(b[v]);
    return false;
  });
  return cells;
}

}  // namespace

// The batch program's default growth of the spacing.
const char* kGradedSelect = "SELECT ngrid=10 gridarc=30 aspect=2 grow2d=0.25 min_feature=0.001\n";

// A fine boundary spacing graded inward: the front coarsens as it goes, so
// its cell index is rebuilt during the sweeps, and the mesh is the one the
// searches give scanning every front cell; it also keeps its angle floor.
TEST_F(ScriptRegionMesh, GradedMeshIsTheFullScanMesh) {
  const char* script =
      "BOUNDARIES REGION 1 START(0,0) MESH_SPACING = 0.01 LINE TO (2,0) TO (2,1) TO (1,1) TO (1,2) "
      "TO (0,2) TO CLOSE";
  std::vector<std::vector<double>> meshes[2];
  for (int scan = 0; scan < 2; ++scan) {
    TearDown();
    SetUp();
    NodeFront2d::use_segment_index = scan == 0;
    RecordingCompMesh m;
    grid_domain(std::string(kGradedSelect) + script + "\nEND", m);
    NodeFront2d front(problem_.get(), &m, &dom(), 0, 0);
    ASSERT_TRUE(front.meshgen("GRID2D", 0));
    const MeshFacts f = mesh_facts(m);
    EXPECT_EQ(f.inverted, 0);
    EXPECT_GT(f.min_angle, 15.0);
    meshes[scan] = cells_of(m);
  }
  NodeFront2d::use_segment_index = true;
  // Far more cells than a uniform mesh of the boundary spacing's largest
  // interior cells: the spacing did grade.
  EXPECT_GT(meshes[0].size(), 1000u);
  EXPECT_EQ(meshes[0], meshes[1]);
}

// Once meshgen has meshed every region, the spacing of any region (as the
// refresh after it asks region by region) comes from that region's border
// tree and equals the full scan of its border list, at points inside,
// outside and on the border of either region.
TEST_F(ScriptRegionMesh, SpacingAfterMeshingIsTheFullScanOfEachRegion) {
  RecordingCompMesh m;
  grid_domain(std::string(kSelect) +
                  "BOUNDARIES\n REGION 1 START(0,0) MESH_SPACING = 0.02 LINE TO (1,0) TO (1,1) "
                  "TO (0,1) TO CLOSE\n REGION 2 START(1,0) LINE TO (2,0) TO (2,1) TO (1,1) TO "
                  "CLOSE\nEND",
              m);
  NodeFront2d front(problem_.get(), &m, &dom(), 0, 0);
  ASSERT_TRUE(front.meshgen("GRID2D", 0));
  ASSERT_TRUE(front.borders_settled);
  int compared = 0;
  for (int32_t r = 1; r <= 2; ++r) {
    front.region = r;
    front.spaces.assign(dom().regions[r]->spaces);
    for (int i = -2; i <= 22; ++i)
      for (int j = -2; j <= 12; ++j) {
        const DPoint3 p{0.1 * i + 0.003 * j, 0.1 * j, 0};
        double tree = 0, full = 0;
        front.borders_settled = true;
        const bool a = front.fspace_feature2(tree, p);
        front.borders_settled = false;
        const bool b = front.fspace_feature2(full, p);
        EXPECT_EQ(a, b);
        EXPECT_EQ(tree, full) << "region " << r << " at " << p.x << "," << p.y;
        ++compared;
      }
    ASSERT_LT(static_cast<size_t>(r), front.settledindex.size());
    EXPECT_EQ(front.settledindex[r].region, r);
  }
  EXPECT_GT(compared, 0);
}

// A graded quarter disc relaxed by the passes after the front (the barrier
// relaxation a plane domain gets) keeps a 25 degree floor and a mean
// smallest angle above the front's, and the same quarter disc shrunk by 1e-4 meshes
// and relaxes to the same shape: nothing in the passes holds an absolute
// size.
TEST_F(ScriptRegionMesh, RelaxedGradedDiskIsScaleFree) {
  struct Result {
    MeshFacts front, relaxed;
    std::vector<std::vector<double>> cells;
  };
  auto grid = [&](double s) {
    TearDown();
    SetUp();
    char text[400];
    std::snprintf(text, sizeof text,
                  "BOUNDARIES REGION 1 START(0,0) MESH_SPACING = %.9g LINE TO (%.9g,0) "
                  "ARC(CENTER=0,0) TO (0,%.9g) LINE TO CLOSE\nEND",
                  0.01 * s, s, s);
    // The smallest feature is a length too: it shrinks with the domain.
    char select[200];
    std::snprintf(select, sizeof select,
                  "SELECT ngrid=10 gridarc=30 aspect=2 grow2d=0.25 min_feature=%.9g\n", 0.001 * s);
    RecordingCompMesh m;
    grid_domain(std::string(select) + text, m);
    NodeFront2d front(problem_.get(), &m, &dom(), 0, 0);
    Result r;
    if (!front.meshgen("GRID2D", 0)) return r;
    r.front = mesh_facts(m);
    front.relax_hooks(3);
    r.relaxed = mesh_facts(m);
    r.cells = cells_of(m);
    return r;
  };
  const Result unit = grid(1), small = grid(1e-4);
  for (const Result* r : {&unit, &small}) {
    EXPECT_EQ(r->relaxed.inverted, 0);
    EXPECT_GE(r->relaxed.min_angle, 25.0);
    EXPECT_GT(r->relaxed.mean_angle, r->front.mean_angle);
  }
  ASSERT_GT(unit.cells.size(), 1000u);
  ASSERT_EQ(unit.cells.size(), small.cells.size());
  // Cells compared as a set: segments of equal length tie in the front's
  // order, and the rounding that breaks those ties is not the same at the
  // two sizes, so the cells may be numbered differently.
  const auto unit_cells = cell_set(unit.cells, 1), small_cells = cell_set(small.cells, 1e4);
  double worst = 0;
  for (size_t k = 0; k < unit_cells.size(); ++k)
    for (int v = 0; v < 6; ++v)
      worst = std::max(worst, std::fabs(unit_cells[k][v] - small_cells[k][v]));
  EXPECT_LT(worst, 1e-6) << "the shrunk quarter disc's nodes, scaled back";
}
