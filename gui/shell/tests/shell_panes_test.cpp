// The window services' pane entries over a real plot panel: the panel of a
// problem, the plot a pane shows, a drawing bound to a pane (and to the
// maximised copy standing for it) until the drawing goes, and the groups
// of the plot driver.
#include <gtest/gtest.h>
#include <wx/frame.h>

#include <algorithm>
#include <atomic>

#include "base/tests/thread_test_support.h"
#include "base/window_services.h"
#include "control/pde_data.h"
#include "control/task_list.h"
#include "datafiles/debug_mesh.h"
#include "drawing/drawing.h"
#include "drawing/draw_list.h"
#include "drawing/page_list.h"
#include "gui/panes/plot_pane.h"
#include "gui/panes/plot_panel.h"
#include "gui/shell/main_thread.h"
#include "gui/shell/shell_services.h"
#include "gui/testing/gui_test_support.h"
#include "drawing/tests/drawing_test_support.h"
#include "mesh/model/tests/test_meshes.h"
#include "plots/plot.h"

namespace {

class PanePlot : public Plot {
 public:
  PanePlot(int32_t kind, ProblemHandle problem) { Plot_init(kind, problem); }
  void do_plot(bool, Evaluator*, Evaluator*) override {}
};

class ShellPanes : public ::testing::Test {
 protected:
  void SetUp() override {
    set_window_services(&services);
    install_main_thread_bridge();
    install_plot_panel_tasks();
    frame = new wxFrame(nullptr, wxID_ANY, "panes", wxPoint(0, 0), wxSize(100, 100));
    panel = new PDEPanel(frame);
    frame->SetClientSize(1000, 600);
    frame->Show();
    pump_gui_until([&] { return panel->GetClientSize() == wxSize(1000, 600); }, 2000);
    problem = new PDEData(nullptr, nullptr, "panes", "", 1, 0);
    problem->plot_panel = panel;
  }
  void TearDown() override {
    delete problem;
    frame->Destroy();
    pump_gui_for(20);
    set_window_services(nullptr);
  }
  PlotPane* pane(int i) { return panel->getplot(i); }

  ShellServices services;
  wxFrame* frame = nullptr;
  PDEPanel* panel = nullptr;
  PDEData* problem = nullptr;
};

}  // namespace

TEST_F(ShellPanes, ADrawingShowsInItsPaneAndItsCopyUntilItGoes) {
  services.create_plot_panel(*problem, 3, 8);
  ASSERT_EQ(panel->pane_count(), 3);
  EXPECT_EQ(panel->problem(), problem);
  services.display_panes(*problem, nullptr, 0);
  EXPECT_EQ(panel->shown_count(), 3);

  auto* first = new FDrawing();
  first->connect(pane(2), panel);
  EXPECT_EQ(pane(2)->picture_ref.load(), &first->pages);
  EXPECT_EQ(services.drawing_window_pane(pane(2)), 2);
  first->set_window_mode(5);
  EXPECT_EQ(pane(2)->rotation_selector.load(), 5);

  panel->explode(2);
  PlotPane* big = panel->maximised_copy();
  EXPECT_EQ(big->picture_ref.load(), &first->pages);
  // A later drawing of the pane: the copy follows it.
  auto* second = new FDrawing();
  second->connect(pane(2), panel);
  EXPECT_EQ(big->picture_ref.load(), &second->pages);
  second->redraw();  // the copy's repaint, no wait on the main thread
  delete second;
  EXPECT_EQ(pane(2)->picture_ref.load(), nullptr);
  EXPECT_EQ(big->picture_ref.load(), nullptr);
  delete first;
  pump_gui_for(50);  // a paint now finds no page
}

TEST_F(ShellPanes, APlotsSetUpBindsItsPane) {
  services.create_plot_panel(*problem, 3, 8);
  PanePlot plot(21, problem->handle);
  plot.pane = 1;
  plot.penwidth = 3;
  plot.framecount = 4;
  if (!plot.drawing) plot.drawing = new FDrawing();
  services.set_pane_plot(*problem, 1, &plot);
  EXPECT_EQ(pane(1)->plot.load(), &plot);
  services.set_pane_caption(*problem, 1, "temp");
  EXPECT_EQ(pane(1)->caption_label(), "temp");

  services.bind_plot_pane(*problem, plot, true);
  EXPECT_EQ(pane(1)->picture_ref.load(), &plot.drawing->pages);
  EXPECT_EQ(plot.drawing->window, pane(1));
  EXPECT_EQ(plot.drawing->panel, panel);
  EXPECT_EQ(pane(1)->screen_pen_width.load(), 3);
  EXPECT_EQ(pane(1)->sequence.load(), 4);
  EXPECT_TRUE(pane(1)->opengl.load());
  EXPECT_EQ(pane(1)->bound_problem.load(), problem);

  // The panes of a run are kept while a drawing of its problem may still
  // point at them.
  services.create_plot_panel(*problem, 2, 8);
  EXPECT_EQ(panel->retired_count(), 1);
  delete plot.drawing;
  plot.drawing = nullptr;
}

TEST_F(ShellPanes, GroupsAndRepaintsFromTheJobThread) {
  std::atomic<bool> done{false};
  LambdaThread job([&] {
    services.create_plot_panel(*problem, 4, 8);
    const uint16_t group[] = {2, 3};
    services.display_panes(*problem, group, 2);
    services.drawing_redraw_pane(panel, 2);
    services.drawing_set_rotatable(panel, 3, 1);
    services.drawing_explode(panel, 3);
    done = true;
  });
  job.start();
  ASSERT_TRUE(pump_gui_until([&] { return done.load() && task_list().count() == 0; }));
  job.wait();
  EXPECT_EQ(panel->shown_count(), 2);
  EXPECT_TRUE(pane(3)->rotatable.load());
  EXPECT_EQ(panel->maximised(), 3);
  EXPECT_TRUE(panel->maximised_copy()->rotatable.load());
}

// The panel's debug mesh view draws through the job's problem into the
// "Debug" pane, pane n of the newest set.
TEST_F(ShellPanes, DebugViewsShowInTheDebugPane) {
  DebugMesh* view = panel->debug_mesh();
  ASSERT_NE(view, nullptr);
  services.create_plot_panel(*problem, 3, 8);
  EXPECT_EQ(view->job, problem->handle);
  ASSERT_NE(view->drawing, nullptr);
  ASSERT_NE(view->viewpoint, nullptr);
  EXPECT_EQ(pane(3)->caption_label(), "Debug");
  EXPECT_EQ(view->drawing->window, pane(3));
  EXPECT_EQ(pane(3)->picture_ref.load(), &view->drawing->pages);

  TestMesh hexagon;
  build_hexagon(hexagon);
  hexagon.resolve_nabors2();
  view->mesh = &hexagon;
  view->meshnodes.push(1);
  view->show_mesh();
  ASSERT_NE(pane(3)->data_list(), nullptr);
  const std::vector<uint32_t> ops = display_ops(*pane(3)->data_list());
  EXPECT_GE(std::count(ops.begin(), ops.end(), static_cast<uint32_t>(DLline)), 6);

  // A later set of panes: the views move to its debug pane.
  services.create_plot_panel(*problem, 2, 8);
  EXPECT_EQ(view->drawing->window, pane(2));
  EXPECT_EQ(pane(2)->caption_label(), "Debug");
  EXPECT_EQ(pane(2)->picture_ref.load(), &view->drawing->pages);
  view->reset();
}
