// A pane under the user's hands (simulated input on the X display): the
// double-click maximise and restore, the zoom and pan keys (Ctrl and Alt
// pass through), the wheel, the menu's enabled states and the coordinate
// readout of a left press, on pages drawn by the drawing layer.
#include "gui/panes/plot_pane.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/uiaction.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>

#include "base/bfile.h"
#include "base/thread_context.h"
#include "base/tests/thread_test_support.h"
#include "control/pde_data.h"
#include "drawing/draw_list.h"
#include "drawing/drawing.h"
#include "drawing/page_list.h"
#include "gui/panes/plot_panel.h"
#include "gui/shell/main_thread.h"
#include "gui/testing/gui_test_support.h"

namespace {

// A framed 2-D page as the plots draw it: the frame's plot map (log x when
// asked) and a line across it.
void draw_framed_page(Drawing& d, int log_flags, double x0, double x1, double y0, double y1) {
  d.select_list(1);
  d.set_frame(log_flags, false, x0, y0, x1, y1);
  d.set_pen_color(3);
  d.line(DPoint2{x0, y0}, DPoint2{x1, y1});
  d.page_lists()->swap_lists();
}

class PlotPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_main_thread_bridge();
    install_plot_panel_tasks();
    frame = new wxFrame(nullptr, wxID_ANY, "panes", wxPoint(0, 0), wxSize(100, 100));
    panel = new PDEPanel(frame);
    frame->SetClientSize(900, 500);
    frame->Show();
    frame->Raise();
    pump_gui_until([&] { return panel->GetClientSize() == wxSize(900, 500); }, 2000);
    panel->createplotpanel(2, 8);
    panel->displayall();
    pump_gui_for(100);
  }
  void TearDown() override {
    for (PlotPane* p : {panel->getplot(1), panel->getplot(2), panel->maximised_copy()})
      if (p) p->bind_pages(nullptr);
    frame->Destroy();
    pump_gui_for(20);
  }
  // Binds a drawing's page to pane i, as a plot's set-up does.
  void show(int i, Drawing& d) {
    panel->getplot(i)->bind_pages(&d.pages);
    panel->getplot(i)->Refresh();
    pump_gui_for(100);
  }
  wxPoint screen_of(wxWindow* w, wxPoint at) { return w->ClientToScreen(at); }
  wxPoint centre_of(wxWindow* w) {
    const wxSize s = w->GetClientSize();
    return w->ClientToScreen(wxPoint(s.x / 2, s.y / 2));
  }
  void settle() { pump_gui_for(150); }

  wxFrame* frame = nullptr;
  PDEPanel* panel = nullptr;
  wxUIActionSimulator sim;
};

}  // namespace

TEST_F(PlotPaneTest, DoubleClickMaximisesAndRestores) {
  PlotPane* one = panel->getplot(1);
  sim.MouseMove(centre_of(one->data_win));
  settle();
  sim.MouseDblClick();
  ASSERT_TRUE(pump_gui_until([&] { return panel->maximised() == 1; }, 3000));
  PlotPane* big = panel->maximised_copy();
  EXPECT_TRUE(big->IsShown());
  EXPECT_FALSE(one->IsShown());
  sim.MouseMove(centre_of(big->data_win));
  settle();
  sim.MouseDblClick();
  ASSERT_TRUE(pump_gui_until([&] { return panel->maximised() == -1; }, 3000));
  EXPECT_TRUE(one->IsShown());
  EXPECT_FALSE(big->IsShown());
}

TEST_F(PlotPaneTest, ZoomAndPanKeys) {
  Drawing d;
  draw_framed_page(d, 0, 0, 10, 0, 5);
  show(1, d);
  PlotPane* one = panel->getplot(1);
  ZoomBox& zoom = one->data_list()->zoom;
  sim.MouseMove(centre_of(one->data_win));
  settle();
  sim.MouseClick();
  settle();
  ASSERT_TRUE(pump_gui_until([&] { return wxWindow::FindFocus() == one->data_win; }, 2000));

  struct Step {
    int key;
    int modifiers;
    bool zoomed;    // factor above 1 afterwards
    bool panned_x;  // origin moved across
  };
  // Each step starts from a reset window, then one key.
  const Step steps[] = {
      {'z', wxMOD_NONE, true, false},    {'I', wxMOD_NONE, true, false},
      {WXK_PAGEUP, wxMOD_NONE, true, false}, {'z', wxMOD_CONTROL, false, false},
      {'z', wxMOD_ALT, false, false},    {'x', wxMOD_NONE, false, false},
  };
  for (const Step& s : steps) {
    zoom.reset();
    sim.Char(s.key, s.modifiers);
    settle();
    EXPECT_EQ(zoom.factor > 1, s.zoomed) << s.key << " " << s.modifiers;
  }

  // Pan and zoom out act on a zoomed window; '0' and Home reset it.
  zoom.reset();
  sim.Char('z');
  settle();
  const float origin = zoom.origin_x;
  sim.Char('l');
  settle();
  EXPECT_NE(zoom.origin_x, origin);
  const float left = zoom.origin_x;
  sim.Char(WXK_RIGHT);
  settle();
  EXPECT_NE(zoom.origin_x, left);
  const float before_up = zoom.origin_y;
  sim.Char('U');
  settle();
  EXPECT_NE(zoom.origin_y, before_up);
  sim.Char('m');
  settle();
  EXPECT_FLOAT_EQ(zoom.factor, 1);
  sim.Char('z');
  settle();
  sim.Char('0');
  settle();
  EXPECT_FLOAT_EQ(zoom.factor, 1);
  EXPECT_FLOAT_EQ(zoom.origin_x, 0);
}

TEST_F(PlotPaneTest, WheelZoomsInAndRotationZeroZoomsOut) {
  Drawing d;
  draw_framed_page(d, 0, 0, 10, 0, 5);
  show(1, d);
  PlotPane* one = panel->getplot(1);
  ZoomBox& zoom = one->data_list()->zoom;
  auto wheel = [&](int rotation) {
    wxMouseEvent e(wxEVT_MOUSEWHEEL);
    e.SetEventObject(one->data_win);
    e.SetPosition(wxPoint(20, 20));
    e.m_wheelRotation = rotation;
    e.m_wheelDelta = 120;
    one->data_win->GetEventHandler()->ProcessEvent(e);
  };
  wheel(120);
  EXPECT_GT(zoom.factor, 1);
  const float in_once = zoom.factor;
  wheel(120);
  EXPECT_GT(zoom.factor, in_once);
  wheel(0);
  EXPECT_FLOAT_EQ(zoom.factor, in_once);
  wheel(-120);
  EXPECT_FLOAT_EQ(zoom.factor, 1);
}

TEST_F(PlotPaneTest, MenuStates) {
  PlotPane* one = panel->getplot(1);
  auto enabled = [&](int id) {
    wxMenu* m = one->build_menu();
    const bool on = m->IsEnabled(id);
    delete m;
    return on;
  };
  EXPECT_TRUE(enabled(PlotPane::kMaximize));
  EXPECT_FALSE(enabled(PlotPane::kRestore));
  EXPECT_FALSE(enabled(PlotPane::kRotate));  // not rotatable
  panel->setrotatable(1, 1);
  panel->set_rotating(true);
  EXPECT_FALSE(enabled(PlotPane::kRotate));  // another pane rotates
  panel->set_rotating(false);
  panel->explode(1);
  EXPECT_FALSE(enabled(PlotPane::kMaximize));
  EXPECT_TRUE(enabled(PlotPane::kRestore));
  for (int id : {PlotPane::kZoomIn, PlotPane::kZoomOut, PlotPane::kCancelZoom,
                 PlotPane::kShowCommands})
    EXPECT_TRUE(enabled(id)) << id;
}

namespace {

// The pixel of world point (x, y) of a framed list under the mapping its
// last replay recorded (log axes mapped through the logarithm).
wxPoint pixel_of(const DrawList& l, double x, double y) {
  const double wx = (l.map_flags & 1) ? std::log(x) : x;
  const double wy = (l.map_flags & 2) ? std::log(y) : y;
  const double fx = (wx - l.map_xmin) / l.map_xrange;
  const double fy = (wy - l.map_ymin) / l.map_yrange;
  return wxPoint(l.pixel_xoffset + static_cast<int>(std::lround(fx * l.pixel_xscale)),
                 l.pixel_ybottom - static_cast<int>(std::lround(fy * l.pixel_yscale)));
}

bool read_pair(const wxString& text, double& a, double& b) {
  return std::sscanf(text.utf8_str().data(), "%lf, %lf", &a, &b) == 2;
}

}  // namespace

TEST_F(PlotPaneTest, ReadoutOnALeftPress) {
  Drawing lin, logx, bare;
  draw_framed_page(lin, 0, 0, 10, 0, 5);
  draw_framed_page(logx, Drawing::kLogX, 1, 1000, 0, 5);
  bare.select_list(1);
  bare.set_world_xy(false, 0, 0, 1, 1);
  bare.line(DPoint2{0, 0}, DPoint2{1, 1});
  bare.page_lists()->swap_lists();

  struct Case {
    Drawing* page;
    double x, y;     // where to press, in world coordinates
    bool shown;
    double x_step;   // one pixel's worth of x
  };
  PlotPane* one = panel->getplot(1);
  InnerPlotwin* data = one->data_win;
  const Case cases[] = {
      {&lin, 2.5, 1.25, true, 0},
      {&logx, 10, 2, true, 0},
      {&lin, -3, 1, false, 0},   // left of the frame
      {&lin, 5, 7, false, 0},    // above it
      {&bare, 0.5, 0.5, false, 0},  // no plot map
  };
  for (const Case& c : cases) {
    show(1, *c.page);
    const DrawList& l = *one->data_list();
    ASSERT_NE(l.pixel_xscale, 0) << "the paint recorded no mapping";
    wxPoint at = c.page == &bare ? wxPoint(l.pixel_xoffset + 10, l.pixel_ybottom - 10)
                                 : pixel_of(l, c.x, c.y);
    sim.MouseMove(screen_of(data, at));
    settle();
    sim.MouseDown();
    settle();
    if (c.shown) {
      ASSERT_NE(data->readout, nullptr) << c.x;
      double a = 0, b = 0;
      ASSERT_TRUE(read_pair(data->readout->text(), a, b)) << data->readout->text();
      const double dx = l.map_xrange / l.pixel_xscale, dy = l.map_yrange / l.pixel_yscale;
      if (l.map_flags & 1)
        EXPECT_NEAR(std::log(a), std::log(c.x), 1.5 * dx);
      else
        EXPECT_NEAR(a, c.x, 1.5 * dx);
      EXPECT_NEAR(b, c.y, 1.5 * dy);
    } else {
      EXPECT_EQ(data->readout, nullptr) << c.x << "," << c.y;
    }
    sim.MouseUp();
    settle();
    EXPECT_EQ(data->readout, nullptr);
  }
}

// While the engine draws (it holds the problem's plot lock) no menu opens
// and the pane takes no lock.
TEST_F(PlotPaneTest, NoMenuWhileTheEngineDraws) {
  PDEData problem(nullptr, nullptr, "menu", "", 1, 0);
  PDEData* slot = &problem;
  panel->set_problem_slot(&slot);
  std::atomic<bool> locked{false}, release{false};
  LambdaThread engine([&] {
    problem.plotlock.lock("engine", current_thread_index(-1));
    locked = true;
    while (!release) wxMilliSleep(5);
    problem.plotlock.unlock("engine");
  });
  engine.start();
  while (!locked) wxMilliSleep(5);
  panel->getplot(1)->plotmenu(10, 10);  // returns at once: no menu
  EXPECT_EQ(panel->held_plot_lock, nullptr);
  EXPECT_EQ(panel->getplot(1)->menu_x, 10);
  release = true;
  engine.wait();
  panel->set_problem_slot(nullptr);
}
