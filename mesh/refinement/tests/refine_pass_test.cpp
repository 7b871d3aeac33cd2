// CompRefine::refine with synthetic error fields: the cap that allows at
// most three generations per call, the cell-limit rules, the strict
// thresholds, the end of the sweeps when splits are refused, merging back
// (not in regions that reconnect), the timing lines only under -TM, and
// random refine/merge sequences in 1-D, 2-D and 3-D that keep the mesh
// consistent. CompMesh::count_refine_candidates.
#include "geometry/domain_spec.h"  // before the mesh: its node kinds hide the domain's classes
#include "geometry/domain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/tests/comp_mesh_fixtures.h"
#include "mesh/model/tests/test_meshes.h"
#include "mesh/refinement/comp_refine.h"
#include "mesh/refinement/core_refine.h"
#include "mesh/refinement/tests/refine_test_support.h"

namespace {

class CompRefinePass : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
  }
};

void line_mesh(CompMesh& m, int n) {
  build_line(m, n);
  m.resolve_nabors1();
  m.build_side_lists(true);
  m.splithistory = 1;
}

void grid_mesh(CompMesh& m, int n) {
  build_grid(m, n);
  m.resolve_nabors2();
  m.build_side_lists(true);
  m.splithistory = 1;
}

double shortest_segment(const CompMesh& m) {
  double h = 1e300;
  for (int32_t c = 1; c <= m.ncells; ++c)
    if (m.cell_live(c)) h = std::min(h, std::fabs(m.pos[m.nodix(c, 2)].x - m.pos[m.nodix(c, 1)].x));
  return h;
}

// One cell with a huge error: its descendants are split three times and
// no more (8 segments of an eighth), the rest untouched.
TEST_F(CompRefinePass, AtMostThreeGenerationsPerCall) {
  CompMesh m(nullptr, 1, 1);
  line_mesh(m, 4);
  for (int32_t c = 1; c <= 4; ++c) m.measure[c] = 1e-6;
  m.measure[2] = 1e9;
  EXPECT_EQ(CompRefine::refine(m, 1000, false, 1.0, 0.0), 7);
  EXPECT_EQ(m.ncells, 11);
  EXPECT_DOUBLE_EQ(shortest_segment(m), 0.125);
  EXPECT_EQ(m.check_mesh("refined", 319), nullptr);
  // A second call may go three generations further.
  for (int32_t c = 1; c <= m.ncells; ++c) {
    const double x = m.pos[m.nodix(c, 1)].x;
    m.measure[c] = x >= 1 && x < 2 ? 1e9 : 0;
  }
  CompRefine::refine(m, 1000, false, 1.0, 0.0);
  EXPECT_DOUBLE_EQ(shortest_segment(m), 0.125 / 8);
}

// The limit is tested before each split against the live count; a cell
// exactly at the split level is not split.
TEST_F(CompRefinePass, CellLimitAndThresholds) {
  struct Case {
    int32_t limit;
    double error;
    int result;
    int32_t cells;
  };
  const Case cases[] = {
      {100, 2.0, 4, 8},  // every cell split once (children at 0.5)
      {4, 2.0, 1, 5},    // the limit equal to the live count: one more split
      {3, 2.0, 0, 4},    // below the live count: none
      {100, 1.0, 0, 4},  // exactly at the split level: not split
  };
  for (const Case& t : cases) {
    CompMesh m(nullptr, 1, 1);
    line_mesh(m, 4);
    for (int32_t c = 1; c <= 4; ++c) m.measure[c] = t.error;
    EXPECT_EQ(CompRefine::refine(m, t.limit, false, 1.0, 0.0), t.result) << t.limit;
    EXPECT_EQ(live_cells(m), t.cells) << t.limit;
  }
  CompMesh empty(nullptr, 1, 1);
  empty.set_cell_type(1, 1, 1);
  EXPECT_EQ(CompRefine::refine(empty, 100, true, 1.0, 0.01), 0);
}

// A triangle that is its own periodic image is refused by its split: one
// sweep hands it over once and the call ends (before, the sweeps counted
// the handed cell and went on for ever).
TEST_F(CompRefinePass, RefusedSplitsEndTheSweeps) {
  CompMesh m(nullptr, 1, 1);
  m.set_cell_type(2, 1, 1);
  add_node(m, 0, 0);
  add_node(m, 3, 0);
  add_node(m, 1, 1);
  const int32_t a = m.make_triangle(1, 2, 3, 1);
  m.resolve_nabors2();
  m.build_side_lists(true);
  m.nabor(a, 3) = -a;  // the long side 1-2 linked to itself
  m.measure[a] = 50;
  EXPECT_EQ(CompRefine::refine(m, 100, false, 1.0, 0.0), 1);
  EXPECT_EQ(m.ncells, 1);
  // With merging on the merge level grows, but a refused split still ends
  // the call after its first sweep.
  EXPECT_EQ(CompRefine::refine(m, 100, true, 1.0, 0.01), 1);
}

// Split, then merged back in the next call once the errors fell; a region
// that reconnects keeps its cells.
TEST_F(CompRefinePass, MergesBackBelowTheMergeLevel) {
  for (bool reconnecting : {false, true}) {
    PDEData problem(nullptr, nullptr, "refine", "", 1, 0);
    if (reconnecting) {
      problem.anyreconnect.resize(1, 1);
      problem.anyreconnect[1] = 1;
    }
    CompMesh m(&problem, 1, 1);
    grid_mesh(m, 2);
    const auto before = topology(m);
    for (int32_t c = 1; c <= m.ncells; ++c) m.measure[c] = 0.001;
    m.measure[1] = 5;
    ASSERT_GT(CompRefine::refine(m, 1000, true, 1.0, 0.0), 0);
    ASSERT_GT(m.ncells, 8);
    for (int32_t c = 1; c <= m.ncells; ++c) m.measure[c] = 0.001;
    const int merged = CompRefine::refine(m, 1000, true, 1.0, 0.01);
    EXPECT_EQ(m.check_mesh("merged", 319), nullptr);
    if (reconnecting) {
      EXPECT_EQ(merged, 0);
      EXPECT_GT(m.ncells, 8);
    } else {
      EXPECT_GT(merged, 0);
      // Each call undoes one generation; a few calls restore the grid.
      for (int call = 0; call < 8 && m.ncells > 8; ++call) {
        for (int32_t c = 1; c <= m.ncells; ++c) m.measure[c] = 0.001;
        CompRefine::refine(m, 1000, true, 1.0, 0.01);
      }
      EXPECT_EQ(m.ncells, 8);
      EXPECT_EQ(topology(m), before);
      EXPECT_EQ(m.deadcells, 0);
    }
  }
}

TEST_F(CompRefinePass, TimingLinesOnlyUnderTheSwitch) {
  for (bool timing : {false, true}) {
    set_ms_timing(timing);
    CompMesh m(nullptr, 1, 1);
    line_mesh(m, 4);
    for (int32_t c = 1; c <= 4; ++c) m.measure[c] = 2;
    const std::string text = debug_text([&] { CompRefine::refine(m, 100, true, 1.0, 0.01); });
    set_ms_timing(false);
    EXPECT_EQ(text.find("Timing: Merge ms=") != std::string::npos, timing) << text;
    EXPECT_EQ(text.find("Timing: Split ms=") != std::string::npos, timing);
    EXPECT_EQ(text.find("Timing: Refine ms=") != std::string::npos, timing);
  }
}

TEST_F(CompRefinePass, CountRefineCandidates) {
  CompMesh m(nullptr, 1, 1);
  line_mesh(m, 4);
  DVector e{"errors"};
  e.resize(4, 4);
  e[1] = 0.001;
  e[2] = 1.0;
  e[3] = 3.0;
  e[4] = 0.5;
  EXPECT_EQ(m.count_refine_candidates(e, 1.0, 0.0), 1);   // strictly above
  EXPECT_EQ(m.count_refine_candidates(e, 1.0, 0.01), 2);  // and the one below
  EXPECT_EQ(m.count_refine_candidates(e, 1.0, 0.6), 3);
  m.delete_cell(3);
  EXPECT_EQ(m.count_refine_candidates(e, 1.0, 0.0), 0);  // dead cells ignored
}

// Random error fields, refinement calls with merging, in 1-D, 2-D and
// 3-D: the mesh passes the check after every call.
TEST_F(CompRefinePass, RandomRefineMergeSequencesKeepTheMesh) {
  for (int dim : {1, 2, 3}) {
    std::mt19937 random(17u + static_cast<unsigned>(dim));
    std::uniform_real_distribution<double> unit(0, 1);
    CompMesh m(nullptr, 1, 1);
    if (dim == 1) line_mesh(m, 6);
    if (dim == 2) grid_mesh(m, 3);
    if (dim == 3) {
      build_cubes(m, 2);
      m.build_side_lists(true);
      m.build_leg_lists(true);
      m.splithistory = 1;
    }
    const int32_t limit = dim == 3 ? 600 : 400;
    for (int call = 0; call < 12; ++call) {
      for (int32_t c = 1; c <= m.ncells; ++c) {
        const double u = unit(random);
        m.measure[c] = u < 0.3 ? 3 * u : 0.001 * u;
      }
      CompRefine::refine(m, limit, call % 3 != 2, 0.5, 0.01);
      ASSERT_EQ(m.check_mesh("refine", 319), nullptr) << "dim " << dim << " call " << call;
      ASSERT_EQ(m.splitnest, 0);
      ASSERT_EQ(m.deadcells, 0);
    }
    EXPECT_GT(live_cells(m), dim == 1 ? 6 : dim == 2 ? 18 : 48) << dim;
  }
}

// CompRefine::update_nodescale: the spacing the region's border asks for
// at a live node (the default spacing capped by the border scale), only
// while the mesh keeps its refinement records.
TEST_F(CompRefinePass, NodeScaleFromTheBorder) {
  Domain d{nullptr, nullptr};
  d.regions.add_region(0, 0, 0);
  CompMesh m(nullptr, 1, 1);
  m.domain = &d;
  grid_mesh(m, 2);
  m.gspace = 0.7;
  m.borders.Resize(1, 1);
  m.borders[1].push(1, 0.2);
  m.nodescale.resize(m.nnodes, m.nnodes);
  for (int32_t i = 1; i <= m.nnodes; ++i) m.nodescale[i] = 9;
  CompRefine::update_nodescale(m, 5, nullptr);
  EXPECT_EQ(m.nodescale[5], 9);  // reconnection records off: nothing
  m.refinedata = 1;
  CompRefine::update_nodescale(m, 5, nullptr);
  EXPECT_DOUBLE_EQ(m.nodescale[5], 0.2);
  m.borders[1].value[1] = 3;
  m.nodekind[2] = Edge;  // a boundary node takes the least over its cells
  CompRefine::update_nodescale(m, 2, nullptr);
  EXPECT_DOUBLE_EQ(m.nodescale[2], 0.7);
  m.delete_node(4);
  CompRefine::update_nodescale(m, 4, nullptr);
  EXPECT_EQ(m.nodescale[4], 9);
}

}  // namespace
