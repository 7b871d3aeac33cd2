// The output of an eigenvalue problem: the eigenvalue page (eigenvalues in
// mode order, complex pairs, the second column, a summary page's REPORT
// items), and the per-mode passes with their graphics-file group.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/bfile.h"
#include "base/rt_exception.h"
#include "control/pde_data.h"
#include "control/run_drivers.h"
#include "control/run_presets.h"
#include "drawing/draw_list.h"
#include "drawing/drawing.h"
#include "drawing/page_list.h"
#include "equations/tests/evaluator_fixture.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/tests/comp_mesh_fixtures.h"
#include "plots/plot.h"
#include "plots/plot_driver.h"
#include "plots/plot_eigen.h"
#include "plots/plot_kinds.h"
#include "plots/plot_mesh.h"
#include "solvers/solution_set.h"

namespace {

struct Drawn {
  int kind;
  int plot_mode;
  int current_mode;
  bool counted;
};
std::vector<Drawn> g_drawn;

struct Text {
  std::string text;
  float x, y;
};

// The texts of a published list, each at the page point of the move before it.
std::vector<Text> texts_of(DrawList& list) {
  std::vector<Text> out;
  list.start_read();
  float x = 0, y = 0;
  for (;;) {
    uint32_t n = 0;
    const uint32_t op = list.get_op(n);
    if (op == DLend) break;
    if (op == DLprint) {
      BString s;
      list.get_text(n, s);
      out.push_back({s.c_str(), x, y});
    } else if (op == DLmove && n == 2) {
      const uint32_t a = list.get_word();
      const uint32_t b = list.get_word();
      std::memcpy(&x, &a, sizeof x);
      std::memcpy(&y, &b, sizeof y);
    } else {
      list.skip(n);
    }
  }
  return out;
}

// The page point of (x, y) in the data list's world 0..L.
SPoint page_point(double L, double x, double y) {
  Drawing d;
  d.select_list(1);
  d.set_world_xy(false, 0, 0, L, L);
  return d.to_page(x, y);
}

class PlotEigen : public EvaluatorFixture {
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
    plot_hooks().do_plot = [](Plot& plot, bool count, Evaluator*, Evaluator*) {
      PDEData& p = **plot.problem;
      g_drawn.push_back({plot.kind, plot.mode, p.current_mode, count});
      plot.mode = static_cast<uint16_t>(p.current_mode);  // as the set-up does
    };
    mesh_ = std::make_unique<CompMesh>(problem_.get(), 0, 0);
    build_grid(*mesh_, 2);
    mesh_->resolve_nabors2();
    mesh_->build_side_lists(false);
    mesh_->set_basis(2, 1, 1);
    mesh_->build_coefficients(2);
    problem_->mesh = mesh_.get();
    set_mesh_count_hook([](const CompMesh& m, int32_t& nodes, int32_t& cells) {
      nodes = m.nnodes;
      cells = m.ncells;
    });
    saved_modes_ = problem_->eigenmodes;
    modes_.create(3);
    problem_->eigenmodes = &modes_;
    problem_->modes = 3;
    problem_->digits = 5;
    for (double v : {2.5, 7.0, 11.0}) problem_->eigenvalues_real.push(v);
    for (double v : {0.0, -1.5, 0.0}) problem_->eigenvalues_imag.push(v);
  }
  void TearDown() override {
    plot_hooks().do_plot = nullptr;
    set_mesh_count_hook(nullptr);
    problem_->summary_plot = nullptr;
    problem_->eigenvalue_plot = nullptr;
    problem_->eigenmodes = saved_modes_;
    problem_->graphics_file = nullptr;
    problem_->mesh = nullptr;
    mesh_.reset();
    EvaluatorFixture::TearDown();
  }
  int32_t plot_of_mode(int mode, int kind = 6) {
    auto* c = new ContourPlot(kind, problem_->handle);
    c->mode = static_cast<uint16_t>(mode);
    const int32_t n = problem_->plots.push(c);
    problem_->plot_numbers.push(static_cast<uint16_t>(n));
    return n;
  }
  std::vector<Text> page_texts() {
    return texts_of(*problem_->eigenvalue_plot->drawing->page_lists()->DataList);
  }
  std::string number(double v) {
    BString s;
    s.format_double(v, problem_->digits, false, false);
    return s.c_str();
  }

  std::unique_ptr<CompMesh> mesh_;
  SolutionSetList modes_;
  SolutionSetList* saved_modes_ = nullptr;
};

class TempFile {
 public:
  TempFile() {
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
  }
  ~TempFile() { std::remove(name); }
  char name[32] = "/tmp/kx_eig_XXXXXX";
};

}  // namespace

TEST_F(PlotEigen, PageListsTheEigenvaluesInModeOrder) {
  plot_driver::eig_list(*problem_, false);
  ASSERT_NE(problem_->eigenvalue_plot, nullptr);  // the pane's plot is the page
  auto t = page_texts();
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].text, "Eigenvalues:");
  EXPECT_EQ(t[1].text, "Mode   1: " + number(2.5));
  EXPECT_EQ(t[2].text, "Mode   2: " + number(7));
  EXPECT_EQ(t[3].text, "Mode   3: " + number(11));
  // 35 lines: the title on line 33, the modes from line 32 down.
  EXPECT_FLOAT_EQ(t[0].y, page_point(35, 1, 33).y);
  EXPECT_FLOAT_EQ(t[1].y, page_point(35, 1, 32).y);
  EXPECT_FLOAT_EQ(t[3].y, page_point(35, 1, 30).y);

  // Complex eigenvalues: "(re,im)" after the prefix.
  problem_->complex_eigenvalues = 1;
  plot_driver::eig_list(*problem_, false);
  t = page_texts();
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[2].text, "Mode   2: (" + number(7) + "," + number(-1.5) + ")");
  EXPECT_EQ(t[1].text, "Mode   1: (" + number(2.5) + "," + number(0) + ")");
}

TEST_F(PlotEigen, ModesPastTheFirstColumnContinueInASecond) {
  problem_->modes = 40;
  problem_->eigenvalues_real.resize(0, 40);
  for (int m = 1; m <= 40; ++m) problem_->eigenvalues_real.push(m);
  plot_driver::eig_list(*problem_, false);
  auto t = page_texts();
  ASSERT_EQ(t.size(), 41u);
  // Lines 32 down to 1 hold modes 1 to 32; mode 33 starts the second
  // column half the page to the right.
  EXPECT_FLOAT_EQ(t[32].y, page_point(35, 1, 1).y);
  EXPECT_EQ(t[33].text.rfind("Mode  33: ", 0), 0u);
  EXPECT_FLOAT_EQ(t[33].y, page_point(35, 18.5, 32).y);
  EXPECT_FLOAT_EQ(t[33].x, page_point(35, 18.5, 32).x);
  EXPECT_FLOAT_EQ(t[40].y, page_point(35, 18.5, 25).y);
}

TEST_F(PlotEigen, SummaryPageWithModeFreeItemsOnly) {
  auto page = std::make_unique<SummaryPlot>(11, problem_->handle);
  page->names.push(BString("Modes"));
  page->reportnames.push_cstr("area");
  page->reportnames.push_cstr("pair");
  page->reportlists.resize(2, 2);
  page->reportlists[1].push(classified("4"));
  page->reportlists[2].push(classified("1"));
  page->reportlists[2].push(classified("2"));
  problem_->summary_plot = page.get();
  plot_driver::eig_list(*problem_, false);
  EXPECT_EQ(problem_->eigenvalue_plot, page.get());
  auto t = page_texts();
  ASSERT_EQ(t.size(), 6u);
  EXPECT_EQ(t[0].text, "Modes");
  EXPECT_EQ(t[1].text, "area=" + number(4));
  EXPECT_EQ(t[2].text, "pair=" + number(1) + "," + number(2));
  // A blank line, then the mode lines: no item depends on the mode, so no
  // prefix and nothing else.
  EXPECT_FLOAT_EQ(t[3].y, page_point(35, 1, 28).y);
  EXPECT_EQ(t[3].text, "");
  page->reportlists[1].resize(0, 0);
  page->reportlists[2].resize(0, 0);
}

// Three copies of one plot and one plot of no mode: drawn mode by mode,
// then the mode-free one; the group holds the page and the four plots.
TEST_F(PlotEigen, PlotPassDrawsEachModeAndCountsItsRecords) {
  plot_of_mode(2);
  plot_of_mode(0, 3);
  plot_of_mode(1);
  plot_of_mode(3);
  TempFile tmp;
  BFile file;
  ASSERT_TRUE(file.create(4096, tmp.name));
  problem_->graphics_file = &file;
  plot_driver::show_eig_plots(*problem_);
  problem_->graphics_file = nullptr;
  file.close_write();

  ASSERT_EQ(g_drawn.size(), 4u);
  const int modes[] = {1, 2, 3, 0};
  const int kinds[] = {6, 6, 6, 3};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(g_drawn[i].current_mode, modes[i]) << i;
    EXPECT_EQ(g_drawn[i].kind, kinds[i]) << i;
    EXPECT_TRUE(g_drawn[i].counted) << i;
  }
  EXPECT_EQ(g_drawn[3].plot_mode, 0);
  EXPECT_EQ(problem_->current_mode, 3);  // left at the last mode drawn
  EXPECT_EQ(problem_->plots_shown, 1);

  BFile in;
  ASSERT_TRUE(in.open(4096, tmp.name));
  in.read_int();
  in.read_int();
  in.read_double();
  in.read_double();
  in.read_int();
  in.read_int();
  in.read_ushort();
  in.read_ushort();
  EXPECT_EQ(in.read_ushort(), 5);  // records
  EXPECT_EQ(in.read_ushort(), 0);
  // The page first: plot 1, index 1, mode 0, frame 1, "Eigenvalues:", no kind.
  EXPECT_EQ(in.read_ushort(), 1);
  EXPECT_EQ(in.read_ushort(), 1);
  EXPECT_EQ(in.read_ushort(), 0);
  EXPECT_EQ(in.read_ushort(), 1);
  BString title;
  in.read_bstring(title);
  EXPECT_STREQ(title.c_str(), "Eigenvalues:");
  EXPECT_EQ(in.read_ushort(), 0);
  in.close_read();

  // Drawing sets a plot's mode from the current one: the mode-free plot is
  // drawn with none, so a second pass still draws it last and mode-free.
  g_drawn.clear();
  plot_driver::show_eig_plots(*problem_);
  ASSERT_EQ(g_drawn.size(), 4u);
  EXPECT_EQ(g_drawn[3].kind, 3);
  EXPECT_EQ(g_drawn[3].plot_mode, 0);
}

TEST_F(PlotEigen, ExportInThePlotListIsRefusedBeforeAnythingIsWritten) {
  plot_of_mode(1);
  const int32_t e = plot_of_mode(1);
  problem_->plots.plot(e)->kind = 14;
  TempFile tmp;
  BFile file;
  ASSERT_TRUE(file.create(4096, tmp.name));
  problem_->graphics_file = &file;
  try {
    plot_driver::show_eig_plots(*problem_);
    ADD_FAILURE() << "no error";
  } catch (const RTException& ex) {
    EXPECT_NE(std::string(ex.message()).find("Export in plotlist"), std::string::npos) << ex.message();
  }
  problem_->graphics_file = nullptr;
  file.close_write();
  EXPECT_TRUE(g_drawn.empty());
  FILE* f = std::fopen(tmp.name, "rb");
  ASSERT_NE(f, nullptr);
  std::fseek(f, 0, SEEK_END);
  EXPECT_EQ(std::ftell(f), 0);
  std::fclose(f);
}

TEST_F(PlotEigen, MonitorPassRunsEveryModeUncounted) {
  for (int m : {3, 1, 2}) {
    auto* c = new ContourPlot(6, problem_->handle);
    c->mode = static_cast<uint16_t>(m);
    problem_->monitor_list.push(static_cast<uint16_t>(problem_->plots.push(c)));
  }
  plot_driver::show_eig_monitors(*problem_);
  ASSERT_EQ(g_drawn.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(g_drawn[i].current_mode, i + 1);
    EXPECT_FALSE(g_drawn[i].counted);
  }
  EXPECT_EQ(problem_->monitors_shown, 1);
  EXPECT_EQ(problem_->current_mode, 3);  // left at the last mode drawn
}

// A plot that fails in a mode pass ends the pass with its error, and the
// two evaluators the pass held for it are given back.
TEST_F(PlotEigen, AFailingPlotGivesThePassEvaluatorsBack) {
  static int32_t held;
  plot_hooks().do_plot = [](Plot&, bool, Evaluator* a, Evaluator* b) {
    held = a && b && a != b ? thread_workspace(-1).stack.top : -1;
    Exec_Error("the plot failed");
  };
  plot_of_mode(2);
  problem_->monitor_list.push(problem_->plot_numbers[1]);
  const std::pair<const char*, void (*)(PDEData&)> passes[] = {
      {"plots", plot_driver::show_eig_plots},
      {"monitors", plot_driver::show_eig_monitors},
  };
  for (const auto& [name, pass] : passes) {
    held = 0;
    try {
      pass(*problem_);
      ADD_FAILURE() << name << ": no error";
    } catch (const RTException& e) {
      EXPECT_NE(std::string(e.message()).find("the plot failed"), std::string::npos) << name;
    }
    EXPECT_EQ(held, 2) << name;
    EXPECT_EQ(eval_workspace_.stack.top, 0) << name;
  }
}

// The run stages reach the passes through the drivers' table.
TEST_F(PlotEigen, InstalledForTheRunStages) {
  install_plot_driver();
  plot_of_mode(1);
  run_calls::show_eig_plots(*problem_, problem_->plot_numbers);
  EXPECT_EQ(g_drawn.size(), 1u);
  reset_run_drivers();
}
