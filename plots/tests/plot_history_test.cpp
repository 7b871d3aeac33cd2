// The history samples: which plots a sample reaches, the abscissae, the
// values at AT points (named, predefined and outside the mesh), global
// values, and faulty values kept as 0 with one log notice per plot.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/rt_exception.h"
#include "control/pde_data.h"
#include "control/run_drivers.h"
#include "equations/tests/evaluator_fixture.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/tests/comp_mesh_fixtures.h"
#include "plots/plot.h"
#include "plots/plot_driver.h"
#include "plots/plot_kinds.h"
#include "plots/plot_mesh.h"

namespace {

// Fixture for sampling histories without drawing them. Each test registers its plots through
// history(), calls plot_driver::history_point once per sample, and then reads the stored vectors
// back from the plots and from problem_->history_times.
class PlotHistory : public EvaluatorFixture {
 public:
  // gtest calls this once, ahead of the first test, so the tables and registrations are shared by
  // the whole suite while the mesh is built anew for each test.
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
    register_plot_mesh_parts();
    register_plot_records();
  }
  void SetUp() override {
    EvaluatorFixture::SetUp();
    // A 2 x 2 grid over [0,2]^2; node 5 is (1, 1).
    mesh_ = std::make_unique<CompMesh>(problem_.get(), 0, 0);
    build_grid(*mesh_, 2);
    mesh_->resolve_nabors2();
    mesh_->build_side_lists(false);
    mesh_->set_basis(2, 1, 1);
    mesh_->build_coefficients(2);
    problem_->mesh = mesh_.get();
  }
  void TearDown() override {
    reset_run_drivers();
    // mesh_ owns the mesh and the problem holds a bare pointer to it, so the pointer is cleared
    // before the mesh is destroyed and the base TearDown never sees a dangling one.
    problem_->mesh = nullptr;
    mesh_.reset();
    EvaluatorFixture::TearDown();
  }
  // A history of the given sampling with its expressions, AT points (point
  // texts, or "#n" for predefined node n) and its sample vectors sized as
  // the parser sizes them.
  HistoryPlot& history(char sampling, std::vector<std::string> exprs, std::vector<std::string> at) {
    auto* h = new HistoryPlot(10, problem_->handle);
    h->sampling = static_cast<uint8_t>(sampling);
    for (const std::string& e : exprs) {
      h->expressions.push(copy_tree(classified(e)));
      h->exprnames.push(BString(e.c_str()));
    }
    for (const std::string& a : at) {
      // atpoints and atindex stay parallel, one entry each per AT point: "#5" stores a null tree
      // and index 5, a point text stores its tree and index 0.
      const bool node = a[0] == '#';
      h->atpoints.push(node ? nullptr : copy_tree(classified(a)));
      h->atindex.push(node ? std::stoi(a.substr(1)) : 0);
    }
    // No AT point and one AT point both give a single vector per curve. Two expressions at three
    // points give samples[1..2][1..3].
    const int32_t per_curve = at.size() > 1 ? static_cast<int32_t>(at.size()) : 1;
    const int32_t curves = static_cast<int32_t>(exprs.size());
    h->samples.Resize(curves, curves);
    for (int32_t c = 1; c <= curves; ++c) h->samples[c].Resize(per_curve, per_curve);
    // The index returned by push goes into the plot and into history_list, which therefore refers
    // to plots by their position in problem_->plots. A history left out of that list would not be
    // announced to the driver.
    const int32_t n = problem_->plots.push(h);
    h->plotindex = static_cast<int16_t>(n);
    problem_->history_list.push(static_cast<uint16_t>(n));
    return *h;
  }
  // Copies the 1-based vector into a std::vector, so that EXPECT_EQ compares length and values in
  // one step. The comparison is exact, with no tolerance.
  static std::vector<double> values(const DVector& v) {
    std::vector<double> out;
    for (int32_t i = 1; i <= v.size(); ++i) out.push_back(v[i]);
    return out;
  }
  static int notices() {
    int n = 0;
    for (const std::string& l : lines())
      if (l.find("was stored as 0 (reported once per plot)") != std::string::npos) ++n;
    return n;
  }
  // Probes the lock by taking it. Only a successful try is followed by an unlock, so a lock that
  // is still held is left as it was.
  bool lock_free() {
    if (!problem_->plotlock.try_lock("test", -1)) return false;
    problem_->plotlock.unlock("test");
    return true;
  }
  std::unique_ptr<CompMesh> mesh_;
};

}  // namespace

TEST_F(PlotHistory, TimeAndStageSamplesAtTheirPoints) {
  HistoryPlot& timed = history('T', {"X+2*Y", "X*Y"}, {"point(0.5, 0.25)", "#5", "point(5, 5)"});
  HistoryPlot& staged = history('S', {"X-Y"}, {"point(1.5, 0.5)"});
  install_plot_driver();
  // Through the run drivers' table, as the time driver reaches it.
  run_calls::history_point(*problem_, problem_->history_list, 'T', 0.0);
  plot_driver::history_point(*problem_, 'T', 0.5);
  EXPECT_EQ(values(problem_->history_times), (std::vector<double>{0.0, 0.5}));
  // Curve 1 at the three points: a free point, node 5 at (1,1), and a point
  // outside the mesh, which is 0.
  EXPECT_EQ(values(timed.samples[1][1]), (std::vector<double>{1.0, 1.0}));
  // X+2*Y at node 5 is 1+2*1 = 3; at the free point (0.5, 0.25) it is 0.5+0.5 = 1.
  EXPECT_EQ(values(timed.samples[1][2]), (std::vector<double>{3.0, 3.0}));
  EXPECT_EQ(values(timed.samples[1][3]), (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(values(timed.samples[2][1]), (std::vector<double>{0.125, 0.125}));
  EXPECT_EQ(values(timed.samples[2][2]), (std::vector<double>{1.0, 1.0}));
  EXPECT_EQ(timed.abscissa.size(), 0) << "time histories share the history times";
  EXPECT_EQ(timed.nsamples, 2);
  EXPECT_EQ(staged.samples[1][1].size(), 0) << "a time sample leaves stage histories alone";

  // For 'S' the last argument is the stage number. It lands in the plot's own abscissa, and
  // history_times keeps its two entries.
  plot_driver::history_point(*problem_, 'S', 1.0);
  plot_driver::history_point(*problem_, 'S', 2.0);
  EXPECT_EQ(values(staged.samples[1][1]), (std::vector<double>{1.0, 1.0}));
  EXPECT_EQ(values(staged.abscissa), (std::vector<double>{1.0, 2.0})) << "the stage numbers";
  EXPECT_EQ(problem_->history_times.size(), 2);
  EXPECT_EQ(timed.samples[1][1].size(), 2);
  EXPECT_TRUE(lock_free());
}

// With versus set, the abscissa is the value of extratree at each sample, here 10*4 = 40 both
// times, and not the sample times 0.25 and 0.75.
TEST_F(PlotHistory, OwnAbscissaAndGlobalValues) {
  HistoryPlot& h = history('T', {"2+3", "7"}, {});
  h.versus = 1;
  h.extratree = copy_tree(classified("10*4"));
  plot_driver::history_point(*problem_, 'T', 0.25);
  plot_driver::history_point(*problem_, 'T', 0.75);
  EXPECT_EQ(values(h.samples[1][1]), (std::vector<double>{5.0, 5.0}));
  EXPECT_EQ(values(h.samples[2][1]), (std::vector<double>{7.0, 7.0}));
  EXPECT_EQ(values(h.abscissa), (std::vector<double>{40.0, 40.0}));
}

// With history_list empty the call returns without even recording the time, so history_times gets
// no entry that lacks matching samples.
TEST_F(PlotHistory, NoHistoryPlotsNoSample) {
  plot_driver::history_point(*problem_, 'T', 1.0);
  EXPECT_EQ(problem_->history_times.size(), 0);
}

// A predefined node that cannot be found raises an error, unlike a free point outside the mesh,
// which is stored as 0. The exception must leave no partial sample and must release both the plot
// lock and the evaluator stack.
TEST_F(PlotHistory, PredefinedPointTheMeshLacks) {
  HistoryPlot& h = history('T', {"X"}, {"#10"});
  try {
    plot_driver::history_point(*problem_, 'T', 0.0);
    // Reached only when the call above does not throw.
    ADD_FAILURE() << "no error";
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), 100);
    EXPECT_NE(std::string(e.message()).find("'AT' location not found!"), std::string::npos)
        << e.message();
  }
  EXPECT_EQ(h.samples[1][1].size(), 0);
  EXPECT_TRUE(lock_free()) << "the lock is given back";
  EXPECT_EQ(eval_workspace_.stack.top, 0) << "the evaluator is given back";
}

// The first plot divides by zero at both points and the second takes the root of X-5, which is
// negative for X below 5. Over three samples that makes 6+3 = 9 faulty values but only two
// notices, because faultnoted is kept per plot and not per curve or point.
TEST_F(PlotHistory, FaultyValuesAreZeroWithOneNoticePerPlot) {
  HistoryPlot& a = history('T', {"1/(X-X)", "X"}, {"point(0.5, 0.5)", "point(1.5, 0.5)"});
  HistoryPlot& b = history('T', {"sqrt(X-5)"}, {});
  HistoryPlot& clean = history('T', {"Y"}, {"point(0.5, 0.5)"});
  for (double t : {0.0, 1.0, 2.0}) plot_driver::history_point(*problem_, 'T', t);
  EXPECT_EQ(values(a.samples[1][1]), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(values(a.samples[1][2]), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(values(a.samples[2][2]), (std::vector<double>{1.5, 1.5, 1.5})) << "sound curves kept";
  EXPECT_EQ(values(b.samples[1][1]), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(values(clean.samples[1][1]), (std::vector<double>{0.5, 0.5, 0.5}));
  EXPECT_EQ(notices(), 2) << "once for each faulty plot, none for the clean one";
  EXPECT_EQ(a.faultnoted, 1);
  EXPECT_EQ(clean.faultnoted, 0);
}

// With modes, the curves are the modes (one expression at AT points) or
// each expression has one vector per mode (no AT points); the problem's
// current mode is given back.
TEST_F(PlotHistory, ModeLayouts) {
  problem_->modes = 3;
  problem_->current_mode = 0;
  HistoryPlot& at = history('S', {"X"}, {"point(0.5, 0.25)", "point(1.5, 0.25)"});
  at.modelayout = 1;
  // history() sized the samples for one curve per expression, so they are resized here to the mode
  // layout: samples[mode][point], 3 by 2. The other plot below uses samples[expression][mode], 2
  // by 3.
  at.samples.Resize(3, 3);
  for (int32_t c = 1; c <= 3; ++c) at.samples[c].Resize(2, 2);
  HistoryPlot& global = history('S', {"4", "5"}, {});
  global.modelayout = 2;
  for (int32_t c = 1; c <= 2; ++c) global.samples[c].Resize(3, 3);
  plot_driver::history_point(*problem_, 'S', 1.0);
  // None of the expressions depends on the mode, so each mode stores the same values. The loop
  // checks that every slot of both layouts is filled exactly once and in the right place.
  for (int32_t m = 1; m <= 3; ++m) {
    EXPECT_EQ(values(at.samples[m][1]), (std::vector<double>{0.5})) << "mode " << m;
    EXPECT_EQ(values(at.samples[m][2]), (std::vector<double>{1.5})) << "mode " << m;
    EXPECT_EQ(values(global.samples[1][m]), (std::vector<double>{4.0})) << "mode " << m;
    EXPECT_EQ(values(global.samples[2][m]), (std::vector<double>{5.0})) << "mode " << m;
  }
  EXPECT_EQ(problem_->current_mode, 0);
  problem_->modes = 0;
}
