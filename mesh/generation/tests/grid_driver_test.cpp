// The generation entries of the grid stage on domains built by the real
// parser: what they tell the side panel's nodes/cells plot and the plot
// panel (recorded by the window services), and the debug-file listings of
// the final and the relaxed mesh, each followed by the boundary-condition
// sets.
#include "geometry/domain_spec.h"  // before the mesh headers: their node kinds hide the domain's classes

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/thread_context.h"
#include "base/window_services.h"
#include "control/pde_thread.h"
#include "equations/domain_evaluation.h"
#include "mesh/generation/mesh_generation.h"
#include "mesh/model/comp_mesh.h"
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
  void drawing_explode(PDEPanel*, int pane) override {
    calls.push_back("explode " + std::to_string(pane));
  }
  std::vector<std::string> calls;
};

class GridDriver : public ScriptDomainTest {
 protected:
  static void SetUpTestSuite() {
    ScriptDomainTest::SetUpTestSuite();
    register_domain_evaluation_setup();
    build_basis_tables();
    build_quadrature_tables();
  }
  void SetUp() override {
    ScriptDomainTest::SetUp();
    set_window_services(&services_);
    debug_ = std::tmpfile();
    saved_debug_ = context_->debug_file;
    context_->debug_file = debug_;
  }
  void TearDown() override {
    context_->debug_file = saved_debug_;
    if (debug_) std::fclose(debug_);
    debug_ = nullptr;
    set_window_services(nullptr);
    ScriptDomainTest::TearDown();
  }
  Domain& dom() { return *pd().domain_spec; }
  // The problem's mesh on its parsed domain, as the grid stage hands it on.
  void bind(CompMesh& m, int dimension) {
    m.owner = problem_.get();
    m.domain = &dom();
    m.set_basis(dimension, 1, 1);
    pd().plot_panel = reinterpret_cast<PDEPanel*>(&panel_tag_);
  }
  std::string debug_text() {
    std::fflush(debug_);
    std::string text(static_cast<size_t>(std::ftell(debug_)), '\0');
    std::rewind(debug_);
    if (!text.empty()) {
      EXPECT_EQ(std::fread(text.data(), 1, text.size(), debug_), text.size());
    }
    return text;
  }

  StatusRecorder services_;
  std::FILE* debug_ = nullptr;
  std::FILE* saved_debug_ = nullptr;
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stage * 10 + c.stagegrid);
    TearDown();
    SetUp();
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
  }
}

// PRINT(GRID) lists the relaxed and the final mesh, each followed by the
// boundary-condition sets the side tags name; without it neither appears.
TEST_F(GridDriver, MeshListingsAreFollowedByTheConditionSets) {
  const char* const kTags = "BOUNDARY CONDITION TAGS with associated BC INDEX";
  for (bool listed : {true, false}) {
    SCOPED_TRACE(listed);
    TearDown();
    SetUp();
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
      continue;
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
  }
}
