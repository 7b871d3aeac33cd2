// GLCanvas: the OpenGL window of a plot pane. It replays the pane's data
// list (its DLgl ops) under a perspective camera placed from the list's
// bounding box, and turns, tilts, zooms and pans the picture by mouse and
// keys; a spin timer turns it continuously. GLContext holds the OpenGL
// state the canvas sets once.
//
// The pane that holds the canvas is its parent and answers GLCanvasOwner:
// without one (or without a data list) the canvas paints nothing. GUI
// thread only.
#pragma once

#include <wx/glcanvas.h>
#include <wx/image.h>
#include <wx/timer.h>

class DrawList;

class GLCanvasOwner {
 public:
  virtual ~GLCanvasOwner() = default;
  // The data list of the pane's page; null when there is none.
  virtual DrawList* gl_data_list() = 0;
  // The pane's screen pen width.
  virtual int gl_pen_width() = 0;
  // A right-button release and a left double-click on the canvas, handed
  // to the pane's pop-up menu and click handling.
  virtual void gl_menu(wxMouseEvent& event) = 0;
  virtual void gl_click(wxMouseEvent& event) = 0;
};

class GLContext : public wxGLContext {
 public:
  explicit GLContext(wxGLCanvas* canvas);
  // Makes the context current on canvas; the fixed state is set the first
  // time this succeeds (a canvas not yet shown has no drawable, so that
  // may be later than construction). False when it cannot be made current.
  bool activate(wxGLCanvas& canvas);

 private:
  bool ready_ = false;
  void set_fixed_state();
};

class GLCanvas : public wxGLCanvas {
 public:
  static constexpr int kSpinTimerId = 6000;

  GLCanvas(wxWindow* parent, wxWindowID id);
  ~GLCanvas() override;

  void make_current();
  // 0: zoom 1.3; n > 0: times 1.1 n times; n < 0: divided |n| times.
  void zoom_steps(int n);
  // The picture as a paint draws it, read back before the buffer swap
  // (which then shows it); white where nothing is drawn.
  wxImage snapshot();

  void size_evt(wxSizeEvent& event);
  void paint_evt(wxPaintEvent& event);
  void key_evt(wxKeyEvent& event);
  void mouse_evt(wxMouseEvent& event);
  void wheel_evt(wxMouseEvent& event);
  void rightup_evt(wxMouseEvent& event);
  void dclick_evt(wxMouseEvent& event);
  void timer_evt(wxTimerEvent& event);

  // The view; a maximised copy of the pane takes these over.
  float zoom = 1.3f;
  float turn = 5;   // about the vertical axis, degrees
  float tilt = 300; // about the horizontal axis, degrees
  wxTimer spin;
  float spin_ms = 100;
  float pan_x = 0, pan_y = 0;
  GLContext* context = nullptr;  // owned

 private:
  // The picture into the back buffer; false (nothing drawn) without a data
  // list.
  bool render(wxDC& dc);
  void repaint() { Refresh(false); }

  wxDECLARE_EVENT_TABLE();
};

// Reports pending OpenGL errors to the toolkit's error log.
void CheckGLError();
