/*
 * Draws a pane's data list with OpenGL and lets mouse, keys and a timer move the view. The input
 * handlers change the zoom, turn, tilt and pan fields and ask for a repaint; the next paint calls
 * render(), which makes the context current, builds the camera from the list's bounding box and
 * those fields, and replays the list into the back buffer. Swapping the buffers is left to the
 * callers of render(). A context can become current only on a canvas that is on screen, so it is
 * activated again before drawing.
 */
#include "gui/panes/gl_canvas.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <wx/dcclient.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "drawing/draw_list.h"
#include "drawing/wplay_list.h"
#include "gui/panes/wplay_screen.h"
#include "numerics/bounds.h"

namespace {

// Pairs of attribute and value, ended by the 0. The depth buffer serves GL_DEPTH_TEST, and double
// buffering serves SwapBuffers and the read-back in snapshot().
const int kAttributes[] = {WX_GL_RGBA, WX_GL_MIN_RED,    1, WX_GL_MIN_GREEN,    1, WX_GL_MIN_BLUE,
                           1,          WX_GL_DEPTH_SIZE, 1, WX_GL_DOUBLEBUFFER, 0};

// The last pointer position seen by any canvas (GUI thread only).
float g_last_x = 0, g_last_y = 0;

}  // namespace

// glGetError hands out one pending error per call and clears it, hence the loop. The same code
// twice in a row is taken as a state that will not clear, as can happen without a current context,
// and ends the loop.
void CheckGLError() {
  GLenum previous = GL_NO_ERROR;
  for (;;) {
    const GLenum e = glGetError();
    if (e == GL_NO_ERROR) return;
    if (e == previous) {
      wxLogError("OpenGL error state couldn't be reset.");
      return;
    }
    wxLogError("OpenGL error %d", static_cast<int>(e));
    previous = e;
  }
}

// ---- GLContext ----

GLContext::GLContext(wxGLCanvas* canvas) : wxGLContext(canvas) {
  activate(*canvas);
}

bool GLContext::activate(wxGLCanvas& canvas) {
  // A canvas not on screen has no drawable to be current on.
  if (!canvas.IsShownOnScreen() || !canvas.SetCurrent(*this)) return false;
  if (!ready_) {
    ready_ = true;
    set_fixed_state();
  }
  return true;
}

void GLContext::set_fixed_state() {
  glClearColor(1, 1, 1, 1);
  glShadeModel(GL_SMOOTH);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_LINE_SMOOTH);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Holds only until the first picture, since render() loads its own projection and model matrices
  // each time.
  glFrustum(-1, 1, -1, 1, 3, 25);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  const GLfloat ambient[] = {0.3f, 0.3f, 0.3f, 1}, diffuse[] = {1, 1, 1, 1},
                position[] = {0, 0, 200, 0};
  glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
  glLightfv(GL_LIGHT0, GL_POSITION, position);
  glEnable(GL_LIGHT0);
  const GLfloat model_ambient[] = {1, 1, 1, 1};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, model_ambient);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
  // Unlit: the list's vertex colours are drawn as given, shaded smoothly.
  glDisable(GL_LIGHTING);
  const GLfloat specular[] = {0.2f, 0.2f, 0.2f, 1}, material[] = {0.5f, 0.5f, 0.5f, 1};
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, material);
  CheckGLError();
}

// ---- GLCanvas ----

// clang-format off
wxBEGIN_EVENT_TABLE(GLCanvas, wxGLCanvas)
  EVT_SIZE(GLCanvas::size_evt)
  EVT_PAINT(GLCanvas::paint_evt)
  EVT_KEY_DOWN(GLCanvas::key_evt)
  EVT_MOUSE_EVENTS(GLCanvas::mouse_evt)
  EVT_MOUSEWHEEL(GLCanvas::wheel_evt)
  EVT_RIGHT_UP(GLCanvas::rightup_evt)
  EVT_LEFT_DCLICK(GLCanvas::dclick_evt)
  EVT_TIMER(GLCanvas::kSpinTimerId, GLCanvas::timer_evt)
wxEND_EVENT_TABLE()
// clang-format on

GLCanvas::GLCanvas(wxWindow* parent, wxWindowID id)
    : wxGLCanvas(parent, id, kAttributes, wxDefaultPosition, wxDefaultSize,
                 wxFULL_REPAINT_ON_RESIZE | wxCLIP_CHILDREN, "GLCanvas", wxNullPalette),
      spin(this, kSpinTimerId) {
  context = new GLContext(this);
}

GLCanvas::~GLCanvas() {
  // No tick may arrive once the context is gone.
  spin.Stop();
  delete context;
}

void GLCanvas::make_current() {
  context->activate(*this);
}

void GLCanvas::zoom_steps(int n) {
  if (n == 0) zoom = 1.3f;
  for (int i = 0; i < n; ++i) zoom *= 1.1f;
  for (int i = 0; i > n; --i) zoom /= 1.1f;
  repaint();
}

bool GLCanvas::render(wxDC& dc) {
  auto* owner = dynamic_cast<GLCanvasOwner*>(GetParent());
  DrawList* list = owner ? owner->gl_data_list() : nullptr;
  if (list == nullptr) return false;
  if (!context->activate(*this)) return false;
  const wxSize size = GetClientSize();
  // A window of no size still gets a viewport of at least one pixel each way.
  const int w = std::max(size.x, 1), h = std::max(size.y, 1);
  glViewport(0, 0, w, h);

  // A list without a box op (none of ours) still gets a usable camera.
  DBounds box;
  // The unit cube is the starting value that stays when the list supplies no box.
  box.init();
  box.box = DRect3{0, 0, 0, 1, 1, 1};
  WPlayList state = WPlayList::screen_init(w, h, owner->gl_pen_width());
  WPlayList::get_bound_box(list, box);
  box.update();
  // The eye distance grows with the box, and the clipping planes below are multiples of it. With
  // max_range 1 and z1 1, d is 3, the near plane 1.5 and the far plane 150.
  const float d = static_cast<float>(2 * box.max_range + box.box.z1);

  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // The aspect stays 1 while the viewport is w by h, so the picture stretches with the window's
  // shape.
  gluPerspective(50, 1, 0.5 * d, 50 * d);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  gluLookAt(0, 0, d, 0, 0, 0, 0, 1, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glPushMatrix();
  // OpenGL applies the last transform first: a point is moved so the box's reference is the
  // origin, then scaled, tilted, turned and panned. So zoom and rotation are about the reference
  // point, and pan is not multiplied by zoom. pan_y counts downwards like the mouse, hence its
  // minus sign.
  glTranslatef(pan_x, -pan_y, 0);
  // Brings the angle back into 0 to 360: -1 becomes 359 and 725 becomes 5. Adding 360 first covers
  // small negative steps, because fmod keeps the sign.
  turn = std::fmod(360 + turn, 360.0f);
  tilt = std::fmod(360 + tilt, 360.0f);
  glRotatef(turn, 0, 1, 0);
  glRotatef(tilt, 1, 0, 0);
  glScalef(zoom, zoom, zoom);
  glTranslatef(static_cast<float>(-box.reference.x), static_cast<float>(-box.reference.y),
               static_cast<float>(-box.reference.z));
  if (!DrawList::is_empty(list)) {
    // Pixels set beside OpenGL's would go to the window, not the frame.
    DcReplayTarget target(dc, DcReplayTarget::Mode::kToolkit);
    try {
      state.replay_to(list, target, false);
    } catch (...) {
      // A damaged list: leave the context ready for the next picture.
      target.finish();
      glPopMatrix();
      throw;
    }
  }
  glPopMatrix();
  glFlush();
  return true;
}

void GLCanvas::paint_evt(wxPaintEvent&) {
  // The paint DC must exist even when nothing is drawn; on some platforms the window otherwise
  // stays invalid and is asked to paint again.
  wxPaintDC dc(this);
  if (render(dc)) SwapBuffers();
}

wxImage GLCanvas::snapshot() {
  const wxSize size = GetClientSize();
  const int w = std::max(size.x, 1), h = std::max(size.y, 1);
  wxImage image(w, h);
  if (!context->activate(*this)) return image;
  wxClientDC dc(this);
  // Without a picture the back buffer's content is undefined, so it is cleared before being read.
  if (!render(dc)) {
    glViewport(0, 0, w, h);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  std::vector<unsigned char> rows(static_cast<size_t>(w) * h * 3);
  glReadBuffer(GL_BACK);
  // The default alignment of 4 would pad rows: a width of 5 needs 15 bytes but would take 16 and
  // overrun the buffer.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
  // OpenGL rows run bottom-up.
  unsigned char* out = image.GetData();
  for (int y = 0; y < h; ++y)
    std::copy_n(&rows[static_cast<size_t>(h - 1 - y) * w * 3], static_cast<size_t>(w) * 3,
                out + static_cast<size_t>(y) * w * 3);
  // The swap must follow the read, as the back buffer is undefined after it.
  SwapBuffers();
  return image;
}

void GLCanvas::size_evt(wxSizeEvent& event) {
  if (!IsShownOnScreen()) return;
  int w = event.GetSize().x, h = event.GetSize().y;
  if (w <= 0 || h <= 0) w = h = 1;
  // The viewport belongs to this canvas's context, not to whichever is
  // current.
  if (context->activate(*this)) glViewport(0, 0, w, h);
  Update();
}

void GLCanvas::mouse_evt(wxMouseEvent& event) {
  // The catch-all mouse entry comes first in the event table; skipping lets the search go on to
  // the wheel, right-button and double-click entries.
  event.Skip();
  if (!event.LeftIsDown()) return;
  const float x = static_cast<float>(event.GetX()), y = static_cast<float>(event.GetY());
  // A press only records its position, so the first motion is measured from there. Dragging 20
  // pixels right turns by 10 degrees, or with Shift pans by 0.25.
  if (event.GetEventType() == wxEVT_MOTION) {
    const float dx = x - g_last_x, dy = y - g_last_y;
    if (event.ShiftDown() || wxGetKeyState(WXK_SHIFT)) {
      pan_x += 0.0125f * dx;
      pan_y += 0.0125f * dy;
    } else {
      turn += 0.5f * dx;
      tilt += 0.5f * dy;
    }
    repaint();
  }
  g_last_x = x;
  g_last_y = y;
}

void GLCanvas::wheel_evt(wxMouseEvent& event) {
  if (event.GetWheelRotation() > 0)
    zoom *= 1.1f;
  else
    zoom /= 1.1f;
  repaint();
}

void GLCanvas::rightup_evt(wxMouseEvent& event) {
  if (auto* owner = dynamic_cast<GLCanvasOwner*>(GetParent())) owner->gl_menu(event);
}

void GLCanvas::dclick_evt(wxMouseEvent& event) {
  SetFocus();
  if (auto* owner = dynamic_cast<GLCanvasOwner*>(GetParent())) owner->gl_click(event);
}

void GLCanvas::timer_evt(wxTimerEvent&) {
  // At the initial 100 ms per tick, a full turn takes 90 ticks or 9 seconds.
  turn += 4;
  repaint();
}

void GLCanvas::key_evt(wxKeyEvent& event) {
  if (event.ControlDown()) {
    event.Skip();
    return;
  }
  const int key = event.GetKeyCode();
  if (event.AltDown()) {
    if (key == 'S' || key == 'T' || key == 's' || key == 't')
      repaint();
    else
      event.Skip();
    return;
  }
  // Key-down codes are untranslated: letters arrive as capitals, and '<' and '>' arrive as the
  // comma and period keys on a US layout.
  switch (key) {
    case WXK_LEFT:
    case WXK_NUMPAD_LEFT:
      pan_x -= 0.05f;
      break;
    case WXK_RIGHT:
    case WXK_NUMPAD_RIGHT:
      pan_x += 0.05f;
      break;
    case WXK_UP:
    case WXK_NUMPAD_UP:
      pan_y -= 0.05f;
      break;
    case WXK_DOWN:
    case WXK_NUMPAD_DOWN:
      pan_y += 0.05f;
      break;
    case WXK_ESCAPE:
    case WXK_SPACE:
      if (spin.IsRunning())
        spin.Stop();
      else
        spin.Start(static_cast<int>(spin_ms), wxTIMER_CONTINUOUS);
      break;
    case ',':
      if (spin.IsRunning()) {
        // Starting a running timer restarts it with the new interval: 100 ms becomes 120 here. The
        // limits of 1000 and, below, 1 keep the interval positive.
        spin_ms = std::min(spin_ms * 1.2f, 1000.0f);
        spin.Start(static_cast<int>(spin_ms), wxTIMER_CONTINUOUS);
      }
      break;
    case '.':
      if (spin.IsRunning()) {
        spin_ms = std::max(spin_ms / 1.2f, 1.0f);
        spin.Start(static_cast<int>(spin_ms), wxTIMER_CONTINUOUS);
      }
      break;
    case '0':
      if (event.ShiftDown())
        pan_x = pan_y = 0;
      else
        zoom = 1.3f;
      break;
    case 'D':
      turn += 1;
      break;
    case 'U':
      turn -= 1;
      break;
    case 'R':
      tilt += 1;
      break;
    case 'L':
      tilt -= 1;
      break;
    case 'Z':
      zoom *= 1.1f;
      break;
    case 'M':
      zoom /= 1.1f;
      break;
    default:
      // An unknown key is passed on and causes no repaint.
      event.Skip();
      return;
  }
  repaint();
}
