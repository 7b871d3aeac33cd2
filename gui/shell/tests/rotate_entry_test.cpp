// Entering rotation mode from a pane: the Rotate item's greying, the
// controls taking the "Mesh" pane's place in the status column with the
// pane's angles, slider moves turning the pane's view, Close releasing the
// plot lock, and a bad rotation selector.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/slider.h>

#include <cmath>
#include <vector>

#include "base/thread_context.h"
#include "control/pde_data.h"
#include "control/run_drivers.h"
#include "drawing/view_point.h"
#include "gui/panes/plot_pane.h"
#include "gui/panes/plot_panel.h"
#include "gui/panes/rotate_window.h"
#include "gui/shell/main_thread.h"
#include "gui/shell/message_box.h"
#include "gui/shell/shell_services.h"
#include "gui/shell/side_panel.h"
#include "gui/testing/gui_test_support.h"
#include "plots/plot.h"

namespace {

struct Redraw {
  double tilt_deg, azimuth_deg;
  bool lock_free;  // the redraw could take the plot lock itself
};
std::vector<Redraw> g_redraws;

void record_redraw(PDEData& pde) {
  const bool free = pde.plotlock.try_lock("test", current_thread_index(kGuiThreadSlot));
  if (free) pde.plotlock.unlock("test");
  g_redraws.push_back({pde.status_view->tilt / ViewPoint::kDegree,
                       pde.status_view->azimuth / ViewPoint::kDegree, free});
}

class PanePlot : public Plot {
 public:
  PanePlot(int32_t kind, ProblemHandle problem) { Plot_init(kind, problem); }
  void do_plot(bool, Evaluator*, Evaluator*) override {}
};

class RotateEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    set_window_services(&services);
    install_main_thread_bridge();
    install_plot_panel_tasks();
    install_side_panel_tasks();
    saved_drivers = run_drivers();
    RunDrivers d = saved_drivers;
    d.redraw_status_mesh = record_redraw;
    install_run_drivers(d);
    g_redraws.clear();
    frame = new wxFrame(nullptr, wxID_ANY, "rotate", wxPoint(0, 0), wxSize(1000, 800));
    side = new SidePanel(frame, wxPoint(0, 0), wxSize(180, 760));
    panel = new PDEPanel(frame);
    panel->SetPosition(wxPoint(200, 0));
    panel->SetSize(700, 600);
    problem = new PDEData(nullptr, nullptr, "rotate", "", 1, 0);
    problem->plot_panel = panel;
    problem->status_view = new ViewPoint();
    // 60.7 degrees up, 247.5 degrees round: the azimuth folds to -112.5.
    problem->status_view->set_angles(60.7, 247.5);
    slot = problem;
    panel->set_problem_slot(&slot);
    panel->set_status_pane(side->mesh_pane());
    frame->Show();
    panel->createplotpanel(2, 8);
    pump_gui_for(50);
    pane = panel->getplot(1);
    // A pane of file number 0 shows the status view.
    panel->setmodemap(1, 0, 0, 0);
    pane->rotatable = true;
    pane->rotation_selector = 2;
  }
  void TearDown() override {
    set_message_box_hook(nullptr);
    RotateWindow::leave(panel);
    install_run_drivers(saved_drivers);
    panel->set_problem_slot(nullptr);
    delete problem->status_view;
    problem->status_view = nullptr;
    delete problem;
    frame->Destroy();
    pump_gui_for(20);
    set_window_services(nullptr);
  }
  // What plotmenu does before the menu shows: the panel takes the lock.
  void open_menu() {
    ASSERT_TRUE(problem->plotlock.try_lock("menu", current_thread_index(kGuiThreadSlot)));
    panel->held_plot_lock = &problem->plotlock;
  }
  // What plotmenu does after it: the lock goes unless rotation keeps it.
  void close_menu() {
    if (panel->held_plot_lock && !panel->rotating()) {
      panel->held_plot_lock->unlock("menu");
      panel->held_plot_lock = nullptr;
    }
  }
  void choose(PlotPane* p, int id) {
    wxCommandEvent e(wxEVT_MENU, id);
    e.SetEventObject(p);
    p->GetEventHandler()->ProcessEvent(e);
  }
  bool rotate_enabled(PlotPane* p) {
    wxMenu* menu = p->build_menu();
    const bool on = menu->IsEnabled(PlotPane::kRotate);
    delete menu;
    return on;
  }
  void scroll(wxSlider* s, int value) {
    s->SetValue(value);
    wxScrollEvent e(wxEVT_SCROLL_THUMBTRACK, s->GetId(), s->GetValue());
    e.SetEventObject(s);
    s->GetParent()->GetEventHandler()->ProcessEvent(e);
  }
  void click(wxButton* b) {
    wxCommandEvent e(wxEVT_BUTTON, b->GetId());
    e.SetEventObject(b);
    b->GetParent()->GetEventHandler()->ProcessEvent(e);
  }
  bool lock_free() {
    if (!problem->plotlock.try_lock("probe", current_thread_index(kGuiThreadSlot))) return false;
    problem->plotlock.unlock("probe");
    return true;
  }

  ShellServices services;
  RunDrivers saved_drivers;
  wxFrame* frame = nullptr;
  SidePanel* side = nullptr;
  PDEPanel* panel = nullptr;
  PDEData* problem = nullptr;
  PDEData* slot = nullptr;
  PlotPane* pane = nullptr;
};

}  // namespace

TEST_F(RotateEntry, RotateIsOfferedOnlyForARotatablePaneWhileNoneRotates) {
  EXPECT_TRUE(rotate_enabled(pane));
  pane->rotatable = false;
  EXPECT_FALSE(rotate_enabled(pane));
  pane->rotatable = true;
  panel->getplot(2)->rotatable = true;
  open_menu();
  choose(pane, PlotPane::kRotate);
  close_menu();
  ASSERT_TRUE(panel->rotating());
  EXPECT_FALSE(rotate_enabled(panel->getplot(2)));
  EXPECT_FALSE(rotate_enabled(pane));
}

TEST_F(RotateEntry, RotateEntersTheControlsSlidersTurnTheViewAndCloseReleasesTheLock) {
  open_menu();
  choose(pane, PlotPane::kRotate);
  close_menu();
  RotateControls* controls = side->rotate_controls();
  ASSERT_NE(controls, nullptr);
  EXPECT_TRUE(panel->rotating());
  EXPECT_EQ(controls->pane, pane);
  EXPECT_EQ(pane->view, problem->status_view);
  EXPECT_TRUE(controls->IsShown());
  EXPECT_TRUE(side->view_pane()->IsShown());
  EXPECT_FALSE(side->mesh_pane()->IsShown());
  EXPECT_FALSE(side->mesh_choice.load());
  EXPECT_EQ(controls->polar_slider->GetValue(), 60);
  EXPECT_EQ(controls->azimuth_slider->GetValue(), -112);
  // The menu's lock is kept through rotation mode.
  EXPECT_FALSE(lock_free());
  // The first view is drawn at the whole-degree angles, and the redraw
  // can take the lock it needs.
  ASSERT_EQ(g_redraws.size(), 1u);
  EXPECT_NEAR(g_redraws[0].tilt_deg, 60, 1e-9);
  EXPECT_NEAR(g_redraws[0].azimuth_deg, -112, 1e-9);
  EXPECT_TRUE(g_redraws[0].lock_free);
  EXPECT_DOUBLE_EQ(problem->status_view->distance_factor, 3.0);

  scroll(controls->azimuth_slider, 30);
  scroll(controls->polar_slider, 150);
  ASSERT_EQ(g_redraws.size(), 3u);
  EXPECT_NEAR(g_redraws[1].azimuth_deg, 30, 1e-9);
  EXPECT_NEAR(g_redraws[2].tilt_deg, 150, 1e-9);
  EXPECT_NEAR(g_redraws[2].azimuth_deg, 30, 1e-9);
  EXPECT_TRUE(g_redraws[2].lock_free);
  // Lent for the redraws, the lock is held again between them.
  EXPECT_EQ(panel->held_plot_lock, &problem->plotlock);
  EXPECT_FALSE(lock_free());

  click(controls->close_button);
  EXPECT_FALSE(panel->rotating());
  EXPECT_EQ(panel->held_plot_lock, nullptr);
  EXPECT_TRUE(lock_free());
  EXPECT_FALSE(controls->IsShown());
  EXPECT_FALSE(side->view_pane()->IsShown());
  EXPECT_TRUE(side->mesh_pane()->IsShown());
  EXPECT_TRUE(side->mesh_choice.load());
  EXPECT_TRUE(rotate_enabled(pane));
}

// Rotate in the maximised copy turns the pane it stands for.
TEST_F(RotateEntry, TheMaximisedCopyRotatesItsPane) {
  panel->GUIexplode(1);
  pump_gui_for(20);
  PlotPane* copy = panel->maximised_copy();
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->source_index, 1);
  open_menu();
  choose(copy, PlotPane::kRotate);
  close_menu();
  EXPECT_EQ(side->rotate_controls()->pane, pane);
  EXPECT_EQ(g_redraws.size(), 1u);
}

// A plot's pane turns the plot's view; an azimuth below -180 degrees is
// brought back by one turn.
TEST_F(RotateEntry, APlotPaneTurnsItsPlotsView) {
  PanePlot plot(21, problem->handle);
  plot.view->set_angles(30.4, -200);
  panel->setmodemap(1, 3, 0, 0);
  pane->plot = &plot;
  pane->rotation_selector = 0;  // no redraw of the plot here
  set_message_box_hook([](const MessageBoxRequest&) { return wxOK; });
  open_menu();
  choose(pane, PlotPane::kRotate);
  close_menu();
  RotateControls* controls = side->rotate_controls();
  EXPECT_EQ(pane->view, plot.view);
  EXPECT_EQ(controls->polar_slider->GetValue(), 30);
  EXPECT_EQ(controls->azimuth_slider->GetValue(), 160);
  EXPECT_NEAR(plot.view->azimuth / ViewPoint::kDegree, 160, 1e-9);
  EXPECT_NEAR(plot.view->tilt / ViewPoint::kDegree, 30, 1e-9);
  EXPECT_TRUE(g_redraws.empty());
  click(controls->close_button);
  pane->plot = nullptr;
}

TEST_F(RotateEntry, ABadSelectorSaysSo) {
  std::vector<wxString> said;
  set_message_box_hook([&said](const MessageBoxRequest& r) {
    said.push_back(r.caption + ": " + r.message);
    return wxOK;
  });
  for (int selector : {0, 6, -1}) {
    SCOPED_TRACE(selector);
    said.clear();
    pane->rotation_selector = selector;
    pane->view = problem->status_view;
    pane->setview(45, 10);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], "Message: Bad Rotation Selector");
    EXPECT_TRUE(g_redraws.empty());
  }
}
