// The plot driver's passes: which plots each pass draws, the monitor
// throttle, exports refused in a plot list, the graphics-file group, and
// domains built once for the plots that share them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/bfile.h"
#include "base/rt_exception.h"
#include "control/global_data.h"
#include "control/pde_data.h"
#include "control/run_presets.h"
#include "equations/tests/evaluator_fixture.h"
#include "geometry/domain.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/tests/comp_mesh_fixtures.h"
#include "plots/plot.h"
#include "plots/plot_base.h"
#include "plots/plot_driver.h"
#include "plots/plot_kinds.h"
#include "plots/plot_mesh.h"

namespace {

std::vector<int> g_drawn;  // kinds drawn, in order
// Holds the count flag of each draw, at the same index as its kind in g_drawn. Both are globals
// because the hook's lambda captures nothing.
std::vector<bool> g_counted;

// The hook records each draw instead of drawing, so the tests see which plots a pass selects and
// in what order. The problem carries a real mesh of 2 x 2 cells' extent.
class PlotDriver : public EvaluatorFixture {
 public:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
    register_plot_mesh_parts();
    register_plot_records();
  }
  void SetUp() override {
    EvaluatorFixture::SetUp();
    g_drawn.clear();
    g_counted.clear();
    plot_hooks().do_plot = [](Plot& plot, bool count, Evaluator*, Evaluator*) {
      g_drawn.push_back(plot.kind);
      g_counted.push_back(count);
    };
    mesh_ = std::make_unique<CompMesh>(problem_.get(), 0, 0);
    build_grid(*mesh_, 2);
    mesh_->resolve_nabors2();
    mesh_->build_side_lists(false);
    mesh_->set_basis(2, 1, 1);
    mesh_->build_coefficients(2);
    problem_->mesh = mesh_.get();
  }
  void TearDown() override {
    plot_hooks().do_plot = nullptr;
    // The problem only borrows the mesh, so its pointer is cleared before the mesh is destroyed.
    problem_->mesh = nullptr;
    mesh_.reset();
    EvaluatorFixture::TearDown();
  }
  // A contour plot (kind 6) on a new domain; its number.
  int32_t contour(PlotBase* shared = nullptr) {
    // Without an argument the plot gets a new domain, numbered by its place in the problem's list.
    // Passing the domain of another plot makes the two share it, and nothing is added to that
    // list.
    auto* c = new ContourPlot(6, problem_->handle);
    if (shared == nullptr) {
      shared = new PlotBase(problem_->handle);
      shared->pbinit(0, 0, TextLoc{});
      problem_->plot_bases.push(shared);
      shared->pbasenum = problem_->plot_bases.count;
    }
    c->plotbase = shared;
    return problem_->plots.push(c);
  }
  NVector list(std::initializer_list<int> n) {
    NVector v;
    for (int k : n) v.push(static_cast<uint16_t>(k));
    return v;
  }
  std::unique_ptr<CompMesh> mesh_;
};

}  // namespace

TEST_F(PlotDriver, PlotPassDrawsEveryPlotCounted) {
  const int32_t a = contour(), b = contour();
  plot_driver::show_plots(*problem_, list({a, b}));
  EXPECT_EQ(g_drawn, (std::vector<int>{6, 6}));
  EXPECT_EQ(g_counted, (std::vector<bool>{true, true}));
  // The counter goes up once for the pass, not once for each of the two plots.
  EXPECT_EQ(problem_->plots_shown, 1);
}

TEST_F(PlotDriver, ExportInAPlotListIsAScriptError) {
  const int32_t a = contour();
  // The object is still a contour plot; the driver goes by the kind number, and 14 is one of the
  // data-export kinds.
  problem_->plots.plot(a)->kind = 14;
  try {
    plot_driver::show_plots(*problem_, list({a}));
    ADD_FAILURE() << "no error";
  } catch (const RTException& e) {
    EXPECT_NE(std::string(e.message()).find("Export in plotlist"), std::string::npos) << e.message();
  }
  EXPECT_TRUE(g_drawn.empty());
  problem_->plots.plot(a)->kind = 99;
  EXPECT_THROW(plot_driver::show_plots(*problem_, list({a})), RTException);
}

// A plot that fails while it draws ends the pass with its error, and the
// two evaluators the pass held for it are given back.
TEST_F(PlotDriver, AFailingPlotGivesThePassEvaluatorsBack) {
  // Static, so that the lambda below can write to it without a capture.
  static int32_t held;
  plot_hooks().do_plot = [](Plot&, bool, Evaluator* a, Evaluator* b) {
    // Records how many evaluators are in use during the draw, or -1 unless the plot was given two
    // different ones.
    held = a && b && a != b ? thread_workspace(-1).stack.top : -1;
    Exec_Error("the plot failed");
  };
  const NVector plots = list({contour()});
  const std::pair<const char*, void (*)(PDEData&, const NVector&)> passes[] = {
      {"plots", [](PDEData& p, const NVector& l) { plot_driver::show_plots(p, l); }},
      {"monitors", [](PDEData& p, const NVector& l) { plot_driver::show_monitors(p, l, 0); }},
  };
  for (const auto& [name, pass] : passes) {
    // Cleared for each pass, so that the 2 left by the plot pass cannot stand in for the monitor
    // pass.
    held = 0;
    try {
      pass(*problem_, plots);
      ADD_FAILURE() << name << ": no error";
    } catch (const RTException& e) {
      EXPECT_NE(std::string(e.message()).find("the plot failed"), std::string::npos) << name;
    }
    EXPECT_EQ(held, 2) << name;
    // The stack must be back at 0 although the pass was left by an exception.
    EXPECT_EQ(eval_workspace_.stack.top, 0) << name;
  }
}

TEST_F(PlotDriver, MonitorThrottle) {
  const int32_t a = contour();
  // Nothing to do: nothing runs, no lock, no panel.
  EXPECT_EQ(plot_driver::show_monitors(*problem_, NVector{}, 0), 0);
  EXPECT_EQ(problem_->monitors_shown, 0);
  // Throttle 0 always runs; a pass just ended blocks a long throttle.
  plot_driver::show_monitors(*problem_, list({a}), 0);
  EXPECT_EQ(g_drawn.size(), 1u);
  EXPECT_EQ(g_counted[0], false);  // counted only with HARDMONITOR
  plot_driver::show_monitors(*problem_, list({a}), 1000000);
  EXPECT_EQ(g_drawn.size(), 1u);
  // With busymon set, the same call under the same long throttle does draw.
  problem_->busymon = 1;
  plot_driver::show_monitors(*problem_, list({a}), 1000000);
  EXPECT_EQ(g_drawn.size(), 2u);
}

TEST_F(PlotDriver, GroupOfTheGraphicsFile) {
  // mkstemp writes the final name over the X's, so this must be a writable array. The descriptor
  // is closed at once because BFile opens the file by name.
  char name[] = "/tmp/kx_pg8_XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  BFile file;
  ASSERT_TRUE(file.create(4096, name));
  problem_->graphics_file = &file;
  set_mesh_count_hook([](const CompMesh& m, int32_t& nodes, int32_t& cells) {
    nodes = m.nnodes;
    cells = m.ncells;
  });
  const int32_t a = contour();
  // Without hardmonitor a monitor is drawn uncounted; the flag is set here so that the pass writes
  // its group to the graphics file.
  problem_->hardmonitor = 1;
  plot_driver::show_monitors(*problem_, list({a}), 0);
  problem_->graphics_file = nullptr;
  file.close_write();
  BFile in;
  ASSERT_TRUE(in.open(4096, name));
  // The group opens with the node count and then the cell count, as the hook supplied them.
  EXPECT_EQ(in.read_int(), mesh_->nnodes);
  EXPECT_EQ(in.read_int(), mesh_->ncells);
  in.close_read();
  std::remove(name);
  set_mesh_count_hook(nullptr);
}

TEST_F(PlotDriver, SharedDomainIsBuiltOnce) {
  const int32_t a = contour();
  const int32_t b = contour(problem_->plots.plot(a)->plotbase);
  problem_->preplot = 1;
  Domain& dom = *problem_->domain;
  // Two opposite corners extend the domain's limits to 0 to 2 in x and y, the extent of the mesh.
  dom.limits.extend_xyz(0, 0, 0);
  dom.limits.extend_xyz(2, 2, 0);
  plot_driver::get_mesh_list(*problem_, list({a, b}), "Plots", ev());
  PlotBase* d = problem_->plots.plot(a)->plotbase;
  EXPECT_EQ(d->pvalid, 1);
  ASSERT_NE(d->pmesh, nullptr);
  // Both plots use the domain, and it is linked to the first of them in the list.
  EXPECT_EQ(d->plotlink, problem_->plots.plot(a));
  // Valid now: a second list has nothing to build.
  PlotMesh* built = d->pmesh;
  plot_driver::get_mesh_list(*problem_, list({b}), "Plots", ev());
  EXPECT_EQ(d->pmesh, built);
}
