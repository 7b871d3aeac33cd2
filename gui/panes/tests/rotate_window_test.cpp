// The rotation controls: slider ranges, live and static redraw, the
// toggle's labels, entering with a pane's angles, and leaving rotation
// mode with and without the plot lock held.
#include "gui/panes/rotate_window.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/slider.h>

#include <utility>
#include <vector>

#include "base/locks.h"
#include "drawing/draw_list.h"
#include "drawing/drawing.h"
#include "drawing/page_list.h"
#include "gui/panes/plot_pane.h"
#include "gui/panes/plot_panel.h"
#include "gui/shell/main_thread.h"
#include "gui/testing/gui_test_support.h"

namespace {

class RotateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_main_thread_bridge();
    install_plot_panel_tasks();
    frame = new wxFrame(nullptr, wxID_ANY, "rotate", wxPoint(0, 0), wxSize(700, 500));
    panel = new PDEPanel(frame);
    side = new wxPanel(frame);
    view = new wxPanel(side);
    frame->Show();
    panel->createplotpanel(1, 8);
    pump_gui_for(50);
    pane = panel->getplot(1);
    controls = new RotateControls(side, view);
    // Stands in for the real redraw: the angles are collected in call order, so the length of
    // views counts the redraws asked for.
    controls->setview = [this](PlotPane* p, double polar, double azimuth) {
      EXPECT_EQ(p, pane);
      views.emplace_back(polar, azimuth);
    };
    // A list has to be selected before the controls draw their figure into this drawing.
    figure.select_list(1);
    controls->view_drawing = [this] { return &figure; };
    controls->restore_mesh_pane = [this] { ++restores; };
  }
  void TearDown() override {
    frame->Destroy();
    pump_gui_for(20);
  }
  // SetValue sends no event, so the scroll event is built by hand and handled before the call
  // returns. It carries the slider's value after clamping: 999 on the polar slider arrives as 180.
  void scroll(wxSlider* s, int value) {
    s->SetValue(value);
    wxScrollEvent e(wxEVT_SCROLL_THUMBTRACK, s->GetId(), s->GetValue());
    e.SetEventObject(s);
    controls->GetEventHandler()->ProcessEvent(e);
  }
  // Looks at the published list, so the figure counts as drawn once its pages have been swapped.
  bool figure_drawn() { return !DrawList::is_empty(figure.page_lists()->DataList); }

  wxFrame* frame = nullptr;
  PDEPanel* panel = nullptr;
  wxPanel* side = nullptr;
  wxPanel* view = nullptr;
  PlotPane* pane = nullptr;
  RotateControls* controls = nullptr;
  FDrawing figure;
  std::vector<std::pair<double, double>> views;
  int restores = 0;
};

TEST_F(RotateTest, SlidersReachTheirEndsAndStartFromThePaneAngles) {
  EXPECT_FALSE(controls->IsShown());
  EXPECT_EQ(controls->azimuth_slider->GetMin(), -180);
  EXPECT_EQ(controls->azimuth_slider->GetMax(), 180);
  EXPECT_EQ(controls->polar_slider->GetMin(), 0);
  EXPECT_EQ(controls->polar_slider->GetMax(), 180);
  // Polar angles are clamped to 0..180, so 200 gives 180 and -10 gives 0. Azimuths are wrapped by
  // whole turns: 270 - 360 = -90 and 540 - 360 = 180.
  struct Case {
    double polar, azimuth;
    int shown_polar, shown_azimuth;
  } cases[] = {{30, 45, 30, 45},
               {200, 270, 180, -90},
               {-10, -180, 0, -180},
               {0, 180, 0, 180},
               {90, 540, 90, 180}};
  for (const Case& c : cases) {
    // Started again without leaving in between; each start has to replace the angles of the one
    // before.
    controls->start(pane, c.polar, c.azimuth);
    EXPECT_EQ(controls->polar_slider->GetValue(), c.shown_polar);
    // Magnitudes are compared, since -180 and 180 are the same direction and either may be shown.
    EXPECT_EQ(std::abs(controls->azimuth_slider->GetValue()), std::abs(c.shown_azimuth));
  }
  EXPECT_TRUE(controls->IsShown());
  EXPECT_TRUE(panel->rotating());
  EXPECT_TRUE(figure_drawn());
  EXPECT_TRUE(views.empty()) << "entering draws only the figure";
  scroll(controls->azimuth_slider, -180);
  EXPECT_EQ(controls->azimuth_slider->GetValue(), -180);
  scroll(controls->azimuth_slider, 180);
  EXPECT_EQ(controls->azimuth_slider->GetValue(), 180);
  scroll(controls->polar_slider, -20);
  EXPECT_EQ(controls->polar_slider->GetValue(), 0);
  scroll(controls->polar_slider, 999);
  EXPECT_EQ(controls->polar_slider->GetValue(), 180);
}

TEST_F(RotateTest, LiveRedrawsOnEveryMoveStaticOnlyOnRedraw) {
  // The controls begin in live mode; the button's label names the mode it would switch to, not the
  // present one.
  controls->start(pane, 10, 20);
  EXPECT_EQ(controls->toggle_button->GetLabel(), "switch to Static Redraw");
  EXPECT_FALSE(controls->redraw_button->IsEnabled());
  scroll(controls->azimuth_slider, 60);
  ASSERT_EQ(views.size(), 1u);
  // The polar angle comes from start and the azimuth from the slider: both are passed on although
  // one moved.
  EXPECT_EQ(views[0], std::make_pair(10.0, 60.0));

  press_button(controls->toggle_button);
  EXPECT_EQ(controls->toggle_button->GetLabel(), "switch to Live Redraw");
  EXPECT_TRUE(controls->redraw_button->IsEnabled());
  EXPECT_EQ(views.size(), 1u) << "switching redraws nothing";
  scroll(controls->polar_slider, 45);
  EXPECT_EQ(views.size(), 1u) << "static: only the figure follows";
  // The button takes both sliders as they stand now: polar 45 from the static move, azimuth 60
  // from the earlier live one.
  press_button(controls->redraw_button);
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[1], std::make_pair(45.0, 60.0));

  press_button(controls->toggle_button);
  EXPECT_EQ(controls->toggle_button->GetLabel(), "switch to Static Redraw");
  EXPECT_EQ(views.size(), 2u);
  // A third view shows that live mode is really back and not just its label.
  scroll(controls->polar_slider, 50);
  EXPECT_EQ(views.size(), 3u);
}

TEST_F(RotateTest, CloseLeavesRotationModeAndReleasesTheLockOnlyWhenHeld) {
  // Without the lock: the controls hide and the mesh pane comes back.
  controls->start(pane, 0, 0);
  // No lock was given to the panel here, so leaving must cope with a null held_plot_lock.
  controls->cancel();
  EXPECT_FALSE(controls->IsShown());
  EXPECT_EQ(controls->rotating, 0);
  EXPECT_EQ(restores, 1);
  EXPECT_FALSE(panel->rotating());

  BMutex lock;
  ASSERT_TRUE(lock.try_lock("PlotPane::plotmenu", 0));
  // The panel keeps a plain pointer to the lock taken above. Leaving rotation mode unlocks it and
  // clears the pointer, so the local mutex must outlive that step.
  panel->held_plot_lock = &lock;
  // Entering again after a cancel also shows that the controls can be reused; the count of
  // restores goes from 1 to 2.
  controls->start(pane, 0, 0);
  press_button(controls->close_button);
  EXPECT_EQ(panel->held_plot_lock, nullptr);
  EXPECT_EQ(restores, 2);
  // Released: it can be taken again.
  EXPECT_TRUE(lock.try_lock("test", 0));
  lock.unlock("test");
  // A null argument is accepted and does nothing.
  RotateWindow::cancel(nullptr);
}

// A run started while a pane rotates (Run, Domain Review, a job's task)
// leaves rotation mode first, so the plot lock of the problem it replaces
// is released before that problem goes.
TEST_F(RotateTest, LeavingBeforeARunCancelsTheControlsAndFreesTheLock) {
  BMutex lock;
  ASSERT_TRUE(lock.try_lock("PlotPane::plotmenu", 0));
  panel->held_plot_lock = &lock;
  controls->start(pane, 20, 30);
  // Takes the panel, not the controls: callers that start a run need not know which controls are
  // active.
  RotateWindow::leave(panel);
  EXPECT_FALSE(controls->IsShown());
  EXPECT_EQ(controls->rotating, 0);
  EXPECT_EQ(panel->held_plot_lock, nullptr);
  EXPECT_FALSE(panel->rotating());
  EXPECT_TRUE(lock.try_lock("test", 0));
  lock.unlock("test");
  // Nothing rotating: nothing happens.
  RotateWindow::leave(panel);
  RotateWindow::leave(nullptr);
  // The first leave restored the mesh pane once; the two calls after it must not add to that
  // count.
  EXPECT_EQ(restores, 1);
}

}  // namespace
