// The batch plot passes through the run drivers' table, with the console
// window services: monitor groups in the graphics file exactly with
// HARDMONITOR, plot groups always, nothing on the console but the pause of
// PAUSEPLOTS, whose prompt has an empty title.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "base/bfile.h"
#include "base/tests/log_capture.h"
#include "batch/batch_plots.h"
#include "batch/batch_services.h"
#include "batch/console_dialog.h"
#include "control/global_data.h"
#include "control/pde_data.h"
#include "control/run_drivers.h"
#include "control/run_presets.h"
#include "equations/tests/evaluator_fixture.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/tests/comp_mesh_fixtures.h"
#include "plots/plot.h"
#include "plots/plot_driver.h"
#include "plots/plot_kinds.h"
#include "plots/plot_mesh.h"

namespace {

int g_drawn = 0;

class BatchPlots : public EvaluatorFixture {
 public:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
    register_plot_mesh_parts();
    register_plot_records();
  }
  void SetUp() override {
    EvaluatorFixture::SetUp();
    g_drawn = 0;
    plot_hooks().do_plot = [](Plot&, bool, Evaluator*, Evaluator*) { ++g_drawn; };
    mesh_ = std::make_unique<CompMesh>(problem_.get(), 0, 0);
    build_grid(*mesh_, 2);
    mesh_->resolve_nabors2();
    mesh_->build_side_lists(false);
    mesh_->set_basis(2, 1, 1);
    mesh_->build_coefficients(2);
    problem_->mesh = mesh_.get();
    set_window_services(&services_);
    in_ = tmpfile();
    out_ = tmpfile();
    set_console_streams(in_, out_);
    install_plot_driver();
    install_batch_plot_driver();
    std::snprintf(name_, sizeof name_, "/tmp/kx_batch_pg8_XXXXXX");
    const int fd = mkstemp(name_);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(file_.create(4096, name_));
    problem_->graphics_file = &file_;
    set_mesh_count_hook([](const CompMesh& m, int32_t& nodes, int32_t& cells) {
      nodes = m.nnodes;
      cells = m.ncells;
    });
    list_.push(static_cast<uint16_t>(problem_->plots.push(new ContourPlot(6, problem_->handle))));
  }
  void TearDown() override {
    set_mesh_count_hook(nullptr);
    problem_->graphics_file = nullptr;
    if (!closed_) file_.close_write();
    std::remove(name_);
    reset_run_drivers();
    set_console_streams(nullptr, nullptr);
    fclose(in_);
    fclose(out_);
    set_window_services(nullptr);
    plot_hooks().do_plot = nullptr;
    problem_->mesh = nullptr;
    mesh_.reset();
    EvaluatorFixture::TearDown();
  }
  // The graphics file's length once the run is done with it.
  long written() {
    problem_->graphics_file = nullptr;
    file_.close_write();
    closed_ = true;
    FILE* f = std::fopen(name_, "rb");
    std::fseek(f, 0, SEEK_END);
    const long n = std::ftell(f);
    std::fclose(f);
    return n;
  }
  std::string console() { return read_whole(out_); }
  void input(const char* text) {
    std::fputs(text, in_);
    std::rewind(in_);
  }

  BatchServices services_;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
  char name_[64];
  BFile file_;
  bool closed_ = false;
  NVector list_;
  std::unique_ptr<CompMesh> mesh_;
};

}  // namespace

// Monitors are drawn either way; their group reaches the graphics file only
// with HARDMONITOR. Nothing goes to the console.
TEST_F(BatchPlots, MonitorGroupsOnlyWithHardmonitor) {
  run_calls::show_monitors(*problem_, list_, 0);
  EXPECT_EQ(g_drawn, 1);
  const long before = written();
  EXPECT_EQ(before, 0) << "no group without HARDMONITOR";
  closed_ = false;
  ASSERT_TRUE(file_.create(4096, name_));
  problem_->graphics_file = &file_;
  problem_->hardmonitor = 1;
  run_calls::show_monitors(*problem_, list_, 0);
  EXPECT_EQ(g_drawn, 2);
  EXPECT_GT(written(), 0);
  EXPECT_EQ(console(), "");
}

TEST_F(BatchPlots, PlotGroupWithoutAPause) {
  run_calls::show_plots(*problem_, list_);
  EXPECT_EQ(g_drawn, 1);
  EXPECT_GT(written(), 0);
  EXPECT_EQ(console(), "");
}

// The pause question: an empty title, one word read, none in a silent run.
TEST_F(BatchPlots, PausePromptHasAnEmptyTitle) {
  problem_->pauseplots = 1;
  input("go on\n");
  const uint8_t silent = global_data().silent;
  global_data().silent = 0;
  run_calls::show_plots(*problem_, list_);
  EXPECT_EQ(console(), ": Pause: OK to continue? ");
  std::string rest;
  for (int c; (c = std::fgetc(in_)) != EOF;) rest += static_cast<char>(c);
  EXPECT_EQ(rest.find("go"), std::string::npos) << "one word was read: " << rest;
  global_data().silent = 1;
  run_calls::show_plots(*problem_, list_);
  EXPECT_EQ(console(), ": Pause: OK to continue? : Pause: OK to continue? \n");
  global_data().silent = silent;
  EXPECT_EQ(g_drawn, 2);
}
