// The OpenGL canvas under the display's software renderer: the view state
// driven by mouse, wheel, keys and the spin timer, the viewport of a size
// event, and pictures of a real OpenGL list read back from the canvas.
#include <gtest/gtest.h>
#include <GL/gl.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/uiaction.h>

#include <functional>
#include <vector>

#include "drawing/drawing.h"
#include "drawing/palette.h"
#include "gui/panes/gl_canvas.h"
#include "gui/testing/gui_test_support.h"

namespace {

// A pane stand-in: holds the page the canvas shows and counts what the
// canvas hands back to it.
class TestPane : public wxPanel, public GLCanvasOwner {
 public:
  explicit TestPane(wxWindow* parent) : wxPanel(parent) {}
  DrawList* list = nullptr;
  int menus = 0, clicks = 0;
  DrawList* gl_data_list() override { return list; }
  int gl_pen_width() override { return 1; }
  void gl_menu(wxMouseEvent&) override { ++menus; }
  void gl_click(wxMouseEvent&) override { ++clicks; }
};

// One red triangle over the unit square at z = 0, written as the OpenGL
// plots write theirs: the box, then indexed vertices and cells.
struct RedTriangle {
  Drawing drawing;
  RedTriangle() {
    drawing.select_list(1);
    DRect3 box{0, 0, 0, 1, 1, 0};
    drawing.gl_bound_box(box);
    SPoint4Vector v;
    v.resize(0, 3);
    const float red = static_cast<float>(program_palette().pen(Palette::kRed));
    for (SPoint4 p : {SPoint4{0, 0, 0, red}, SPoint4{1, 0, 0, red}, SPoint4{0.5f, 1, 0, red}})
      v.push(p);
    LPoint3Vector cells;
    cells.resize(0, 1);
    cells.push(LPoint3{1, 2, 3});
    drawing.gl_triangles(v, cells);
    drawing.pages->swap_lists();
  }
  DrawList* list() { return drawing.pages->DataList; }
};

class GLCanvasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame = new wxFrame(nullptr, wxID_ANY, "gl canvas", wxPoint(0, 0), wxSize(240, 240));
    pane = new TestPane(frame);
    canvas = new GLCanvas(pane, wxID_ANY);
    canvas->SetSize(0, 0, 200, 200);
    frame->Show();
    ASSERT_TRUE(pump_gui_until([&] { return canvas->IsShownOnScreen(); }));
    pump_gui_for(100);
  }
  void TearDown() override {
    // The tests' lists end with them: a paint still due must not reach one.
    pane->list = nullptr;
    frame->Destroy();
    pump_gui_for(50);
  }

  void mouse(wxEventType type, int x, int y, bool left, bool shift = false) {
    wxMouseEvent e(type);
    e.SetEventObject(canvas);
    e.SetPosition(wxPoint(x, y));
    e.SetLeftDown(left);
    e.SetShiftDown(shift);
    canvas->GetEventHandler()->ProcessEvent(e);
  }
  bool key(int code, bool shift = false, bool ctrl = false, bool alt = false) {
    wxKeyEvent e(wxEVT_KEY_DOWN);
    e.SetEventObject(canvas);
    e.m_keyCode = code;
    e.SetShiftDown(shift);
    e.SetControlDown(ctrl);
    e.SetAltDown(alt);
    // Skipped events are not processed.
    return canvas->GetEventHandler()->ProcessEvent(e);
  }

  wxFrame* frame = nullptr;
  TestPane* pane = nullptr;
  GLCanvas* canvas = nullptr;
};

TEST_F(GLCanvasTest, FreshViewState) {
  EXPECT_FLOAT_EQ(canvas->zoom, 1.3f);
  EXPECT_FLOAT_EQ(canvas->turn, 5);
  EXPECT_FLOAT_EQ(canvas->tilt, 300);
  EXPECT_FLOAT_EQ(canvas->spin_ms, 100);
  EXPECT_FALSE(canvas->spin.IsRunning());
  EXPECT_EQ(canvas->spin.GetId(), GLCanvas::kSpinTimerId);
  EXPECT_EQ(canvas->GetName(), "GLCanvas");
}

TEST_F(GLCanvasTest, DragTurnsOrPansOnlyWithTheLeftButton) {
  mouse(wxEVT_LEFT_DOWN, 50, 50, true);
  mouse(wxEVT_MOTION, 60, 50, true);
  EXPECT_FLOAT_EQ(canvas->turn, 10);  // 10 pixels: 5 degrees
  EXPECT_FLOAT_EQ(canvas->tilt, 300);
  mouse(wxEVT_MOTION, 70, 60, true, true);
  EXPECT_FLOAT_EQ(canvas->pan_x, 0.125f);
  EXPECT_FLOAT_EQ(canvas->pan_y, 0.125f);
  EXPECT_FLOAT_EQ(canvas->turn, 10);
  // Without the button nothing changes, not even the last position: the
  // next drag counts from (70, 60).
  mouse(wxEVT_MOTION, 170, 160, false);
  EXPECT_FLOAT_EQ(canvas->turn, 10);
  EXPECT_FLOAT_EQ(canvas->pan_x, 0.125f);
  mouse(wxEVT_MOTION, 72, 64, true);
  EXPECT_FLOAT_EQ(canvas->turn, 11);
  EXPECT_FLOAT_EQ(canvas->tilt, 302);
}

TEST_F(GLCanvasTest, RealDragThroughTheXServer) {
  wxUIActionSimulator sim;
  const wxRect r = canvas->GetScreenRect();
  sim.MouseMove(r.x + 50, r.y + 50);
  pump_gui_for(50);
  sim.MouseDown();
  pump_gui_for(50);
  sim.MouseMove(r.x + 60, r.y + 50);
  pump_gui_for(50);
  sim.MouseUp();
  ASSERT_TRUE(pump_gui_until([&] { return canvas->turn != 5; }, 2000));
  EXPECT_FLOAT_EQ(canvas->turn, 10);
  EXPECT_FLOAT_EQ(canvas->tilt, 300);
}

TEST_F(GLCanvasTest, WheelClicksAndZoomSteps) {
  struct Case {
    int rotation;
    float zoom;
  };
  for (const Case& c : {Case{120, 1.3f * 1.1f}, Case{-120, 1.3f / 1.1f}, Case{0, 1.3f / 1.1f}}) {
    canvas->zoom = 1.3f;
    wxMouseEvent e(wxEVT_MOUSEWHEEL);
    e.SetEventObject(canvas);
    e.m_wheelRotation = c.rotation;
    canvas->GetEventHandler()->ProcessEvent(e);
    EXPECT_FLOAT_EQ(canvas->zoom, c.zoom) << c.rotation;
  }
  canvas->zoom_steps(2);
  EXPECT_FLOAT_EQ(canvas->zoom, 1.3f / 1.1f * 1.1f * 1.1f);
  canvas->zoom_steps(-3);
  canvas->zoom_steps(0);
  EXPECT_FLOAT_EQ(canvas->zoom, 1.3f);
  // The right release and the double-click reach the pane.
  mouse(wxEVT_RIGHT_UP, 10, 10, false);
  mouse(wxEVT_LEFT_DCLICK, 10, 10, true);
  EXPECT_EQ(pane->menus, 1);
  EXPECT_EQ(pane->clicks, 1);
}

TEST_F(GLCanvasTest, KeysMoveTheView) {
  struct Case {
    int key;
    bool shift;
    float turn, tilt, zoom, pan_x, pan_y;
  };
  const float z = 1.3f;
  const std::vector<Case> cases = {
      {WXK_LEFT, false, 5, 300, z, -0.05f, 0},   {WXK_NUMPAD_RIGHT, false, 5, 300, z, 0.05f, 0},
      {WXK_UP, false, 5, 300, z, 0, -0.05f},     {WXK_NUMPAD_DOWN, false, 5, 300, z, 0, 0.05f},
      {'D', false, 6, 300, z, 0, 0},             {'U', false, 4, 300, z, 0, 0},
      {'R', false, 5, 301, z, 0, 0},             {'L', false, 5, 299, z, 0, 0},
      {'Z', false, 5, 300, z * 1.1f, 0, 0},      {'M', false, 5, 300, z / 1.1f, 0, 0},
  };
  for (const Case& c : cases) {
    canvas->turn = 5;
    canvas->tilt = 300;
    canvas->zoom = z;
    canvas->pan_x = canvas->pan_y = 0;
    EXPECT_TRUE(key(c.key, c.shift)) << c.key;
    EXPECT_FLOAT_EQ(canvas->turn, c.turn) << c.key;
    EXPECT_FLOAT_EQ(canvas->tilt, c.tilt) << c.key;
    EXPECT_FLOAT_EQ(canvas->zoom, c.zoom) << c.key;
    EXPECT_FLOAT_EQ(canvas->pan_x, c.pan_x) << c.key;
    EXPECT_FLOAT_EQ(canvas->pan_y, c.pan_y) << c.key;
  }
  // Shift+0 resets the pan only, 0 the zoom only; the angles stay.
  canvas->pan_x = canvas->pan_y = 2;
  canvas->zoom = 7;
  canvas->turn = 33;
  key('0', true);
  EXPECT_EQ(canvas->pan_x, 0);
  EXPECT_EQ(canvas->pan_y, 0);
  EXPECT_EQ(canvas->zoom, 7);
  canvas->pan_x = 2;
  key('0');
  EXPECT_FLOAT_EQ(canvas->zoom, 1.3f);
  EXPECT_EQ(canvas->pan_x, 2);
  EXPECT_EQ(canvas->turn, 33);
  // Ctrl passes every key on; Alt only S and T are taken.
  EXPECT_FALSE(key('D', false, true));
  EXPECT_FALSE(key('D', false, false, true));
  EXPECT_TRUE(key('S', false, false, true));
  EXPECT_EQ(canvas->turn, 33);
  EXPECT_FALSE(key('Q'));
}

TEST_F(GLCanvasTest, SpinIntervalKeys) {
  // Only while spinning.
  key(',');
  EXPECT_FLOAT_EQ(canvas->spin_ms, 100);
  key(WXK_SPACE);
  ASSERT_TRUE(canvas->spin.IsRunning());
  EXPECT_EQ(canvas->spin.GetInterval(), 100);
  const std::vector<float> slower = {120, 144, 172.8f, 207.36f};
  for (float ms : slower) {
    key(',');
    EXPECT_NEAR(canvas->spin_ms, ms, 1e-3) << ms;
  }
  EXPECT_EQ(canvas->spin.GetInterval(), 207);
  for (int i = 0; i < 20; ++i) key(',');
  EXPECT_EQ(canvas->spin_ms, 1000);
  EXPECT_EQ(canvas->spin.GetInterval(), 1000);
  canvas->spin_ms = 1.1f;
  key('.');
  EXPECT_EQ(canvas->spin_ms, 1);
  key(WXK_ESCAPE);
  EXPECT_FALSE(canvas->spin.IsRunning());
  key('.');
  EXPECT_EQ(canvas->spin_ms, 1);
}

TEST_F(GLCanvasTest, TimerTicksTurnThePicture) {
  pane->list = nullptr;
  canvas->turn = 100;
  for (int i = 0; i < 72; ++i) {
    wxTimerEvent tick(canvas->spin);
    canvas->GetEventHandler()->ProcessEvent(tick);
  }
  EXPECT_FLOAT_EQ(canvas->turn, 388);
  RedTriangle t;
  pane->list = t.list();
  canvas->snapshot();
  EXPECT_FLOAT_EQ(canvas->turn, 28);  // shown modulo 360
}

TEST_F(GLCanvasTest, EmptySizeSetsAOnePixelViewport) {
  wxSizeEvent e(wxSize(0, 0));
  e.SetEventObject(canvas);
  canvas->GetEventHandler()->ProcessEvent(e);
  GLint vp[4] = {-1, -1, -1, -1};
  canvas->make_current();
  glGetIntegerv(GL_VIEWPORT, vp);
  EXPECT_EQ(vp[2], 1);
  EXPECT_EQ(vp[3], 1);
  wxSizeEvent real(wxSize(200, 150));
  real.SetEventObject(canvas);
  canvas->GetEventHandler()->ProcessEvent(real);
  glGetIntegerv(GL_VIEWPORT, vp);
  EXPECT_EQ(vp[2], 200);
  EXPECT_EQ(vp[3], 150);
}

// Counts of pixels in the image by kind.
struct Census {
  int red = 0, white = 0, other = 0;
  int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;  // of the red ones
};
Census census(const wxImage& img) {
  Census c;
  for (int y = 0; y < img.GetHeight(); ++y)
    for (int x = 0; x < img.GetWidth(); ++x) {
      const int r = img.GetRed(x, y), g = img.GetGreen(x, y), b = img.GetBlue(x, y);
      if (r > 200 && g < 60 && b < 60) {
        ++c.red;
        c.left = std::min(c.left, x);
        c.right = std::max(c.right, x);
        c.top = std::min(c.top, y);
        c.bottom = std::max(c.bottom, y);
      } else if (r == 255 && g == 255 && b == 255) {
        ++c.white;
      } else {
        ++c.other;
      }
    }
  return c;
}

TEST_F(GLCanvasTest, RedTriangleInTheDataAreaAndASpinMovesIt) {
  RedTriangle t;
  pane->list = t.list();
  // Face on: no turn, no tilt.
  canvas->turn = 0;
  canvas->tilt = 0;
  const wxImage front = canvas->snapshot();
  const Census a = census(front);
  EXPECT_GT(a.red, 400);
  EXPECT_GT(a.white, 10000);  // the cleared background around it
  // Inside the canvas, clear of its edges.
  EXPECT_GT(a.left, 5);
  EXPECT_LT(a.right, 195);
  EXPECT_GT(a.top, 5);
  EXPECT_LT(a.bottom, 195);
  // The apex is up: the top row of red is narrower than the bottom one.
  int top_row = 0, bottom_row = 0;
  for (int x = 0; x < 200; ++x) {
    top_row += front.GetRed(x, a.top + 2) > 200 && front.GetGreen(x, a.top + 2) < 60;
    bottom_row += front.GetRed(x, a.bottom - 2) > 200 && front.GetGreen(x, a.bottom - 2) < 60;
  }
  EXPECT_LT(top_row, bottom_row);

  // Spinning for a second turns the picture.
  key(WXK_SPACE);
  pump_gui_for(1000);
  key(WXK_SPACE);
  EXPECT_GT(canvas->turn, 0);
  const wxImage later = canvas->snapshot();
  const Census b = census(later);
  EXPECT_GT(b.red, 0);
  EXPECT_NE(a.red, b.red);
  int differ = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) differ += front.GetRed(x, y) != later.GetRed(x, y);
  EXPECT_GT(differ, 50);
}

TEST_F(GLCanvasTest, NoListPaintsNothingAndNoBoxStillShows) {
  // Without a data list the canvas is only cleared.
  const Census blank = census(canvas->snapshot());
  EXPECT_EQ(blank.red, 0);
  // A list without a box: the camera uses a unit box and the triangle
  // still shows.
  Drawing d;
  d.select_list(1);
  SPoint4Vector v;
  v.resize(0, 3);
  const float red = static_cast<float>(program_palette().pen(Palette::kRed));
  for (SPoint4 p : {SPoint4{0, 0, 0, red}, SPoint4{1, 0, 0, red}, SPoint4{0.5f, 1, 0, red}})
    v.push(p);
  LPoint3Vector cells;
  cells.resize(0, 1);
  cells.push(LPoint3{1, 2, 3});
  d.gl_triangles(v, cells);
  d.pages->swap_lists();
  pane->list = d.pages->DataList;
  canvas->turn = canvas->tilt = 0;
  EXPECT_GT(census(canvas->snapshot()).red, 400);
}

}  // namespace
