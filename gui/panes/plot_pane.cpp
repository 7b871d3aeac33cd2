/*
 * Builds the plot pane out of four areas for data, labels, header and footer, plus an OpenGL
 * canvas that can take the data area's place. Each area paints by asking its owner to replay the
 * display list of its kind, found through picture_ref, which holds the address of a page-list
 * field. Mouse and key events go from the areas to the pane's handlers, which change the list's
 * zoom, maximise or restore through the panel, or open the pop-up menu. The menu and rotation mode
 * share the panel's held_plot_lock. Export, print and rotation are reached through function
 * pointers that are null until set.
 */
#include "gui/panes/plot_pane.h"

#include <wx/dcbuffer.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include <cmath>
#include <cstdio>

#include "base/log.h"
#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "control/global_data.h"
#include "control/pde_data.h"
#include "drawing/draw_list.h"
#include "control/run_drivers.h"
#include "datafiles/debug_mesh.h"
#include "drawing/page_list.h"
#include "drawing/view_point.h"
#include "drawing/wplay_list.h"
#include "gui/panes/plot_panel.h"
#include "gui/shell/main_thread.h"
#include "gui/editor/dialog.h"
#include "gui/shell/message_box.h"
#include "plots/plot.h"
#include "plots/plot_surface.h"

// The font is built on the first call and then shared, so that call must come after the toolkit
// has started.
const wxFont& pane_caption_font() {
  static wxFont font = [] {
    wxFont f = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    f.SetPointSize(8);
    f.SetWeight(wxFONTWEIGHT_BOLD);
    return f;
  }();
  return font;
}

// ---- picture export ----
namespace {
// While a command is null, build_menu() greys its items and menu_command() ignores them.
void (*g_export_command)(PlotPane*) = nullptr;
void (*g_print_command)(PlotPane*, bool) = nullptr;
}
void set_pane_export_command(void (*command)(PlotPane* pane)) { g_export_command = command; }
void set_pane_print_command(void (*command)(PlotPane* pane, bool preview)) { g_print_command = command; }
// ---- end of picture export ----

// ---- rotation ----
namespace {
// Called by rotate() with the starting polar angle and azimuth in whole degrees; a true answer
// makes rotate() apply those angles through setview().
bool (*g_rotate_entry)(PlotPane*, double, double) = nullptr;
}
void set_pane_rotate_entry(bool (*entry)(PlotPane*, double, double)) { g_rotate_entry = entry; }
// ---- end of rotation ----

namespace {
// Told true before the pop-up menu opens and false once plotmenu() returns, also when no menu was
// shown.
void (*menu_flag)(bool) = nullptr;
}  // namespace

void set_pane_menu_flag(void (*flag)(bool open)) {
  menu_flag = flag;
}

// ---- LittlePrintoutWindow ----

LittlePrintoutWindow::LittlePrintoutWindow(wxWindow* parent, const wxPoint& position, float vx,
                                           float vy)
    : wxPanel(parent, wxID_ANY, position, wxSize(2, 2), wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      x(vx),
      y(vy) {
  // The window starts at 2 by 2 pixels; the first paint measures the text and gives it its real
  // size.
  SetBackgroundStyle(wxBG_STYLE_SYSTEM);
  Bind(wxEVT_PAINT, &LittlePrintoutWindow::paint_evt, this);
}

wxString LittlePrintoutWindow::text() const {
  char buffer[100];
  // %g keeps six significant digits, so 1234567 reads 1.23457e+06, and two such numbers fit the
  // buffer easily.
  std::snprintf(buffer, sizeof buffer, "%g, %g", static_cast<double>(x), static_cast<double>(y));
  return wxString(buffer);
}

void LittlePrintoutWindow::paint_evt(wxPaintEvent&) {
  wxPaintDC dc(this);
  const wxString t = text();
  wxCoord w = 0, h = 0;
  dc.GetTextExtent(t, &w, &h);
  // Resizing only on a difference matters, since a new size brings another paint.
  if (GetSize() != wxSize(w, h)) SetSize(w, h);
  dc.Clear();
  dc.DrawText(t, 0, 0);
}

// ---- InnerPlotwin ----

InnerPlotwin::InnerPlotwin(PlotWindow* o, int k)
    : wxWindow(o, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxFULL_REPAINT_ON_RESIZE, "panel"),
      owner(o),
      kind(k) {
  // wxAutoBufferedPaintDC requires this style; paint_evt then has to fill the whole background
  // itself.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &InnerPlotwin::paint_evt, this);
  Bind(wxEVT_LEFT_DOWN, &InnerPlotwin::leftdown_evt, this);
  Bind(wxEVT_LEFT_UP, &InnerPlotwin::leftup_evt, this);
  Bind(wxEVT_LEFT_DCLICK, &InnerPlotwin::dclick_evt, this);
  Bind(wxEVT_RIGHT_UP, &InnerPlotwin::rightup_evt, this);
  Bind(wxEVT_MOUSEWHEEL, &InnerPlotwin::wheel_evt, this);
}

InnerPlotwin::~InnerPlotwin() = default;

void InnerPlotwin::paint_evt(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  dc.SetTextBackground(*wxWHITE);
  dc.SetBackgroundMode(wxBRUSHSTYLE_SOLID);
  const wxSize size = GetClientSize();
  owner->replay_kind(kind, dc, size.x, size.y);
}

void InnerPlotwin::leftdown_evt(wxMouseEvent& event) {
  // A click beside the data gives the focus to whichever data window is in use, the canvas
  // included.
  if (kind != kData) {
    if (owner->current_data) owner->current_data->SetFocus();
    event.Skip();
    return;
  }
  SetCursor(wxCursor(wxCURSOR_BULLSEYE));
  SetFocus();
  DrawList* list = owner->data_list();
  // No flags means the list has no mapping to read values from, and a zero scale would divide by
  // zero below.
  if (!list || list->map_flags == 0 || list->pixel_xscale == 0 || list->pixel_yscale == 0) return;
  const int px = event.GetX(), py = event.GetY();
  // The pixel becomes a fraction of the plot area, then a value. With an offset of 50 and a scale
  // of 400, pixel 150 gives 0.25; a range of 8 from a minimum of 2 then makes it 4. The vertical
  // fraction counts up from the bottom edge.
  const float fx =
      static_cast<float>(px - list->pixel_xoffset) / static_cast<float>(list->pixel_xscale);
  const float fy =
      static_cast<float>(list->pixel_ybottom - py) / static_cast<float>(list->pixel_yscale);
  // Written as a negation so that a NaN is rejected along with points outside the axes.
  if (!(fx >= 0 && fx <= 1 && fy >= 0 && fy <= 1)) return;
  float vx = fx * list->map_xrange + list->map_xmin;
  float vy = fy * list->map_yrange + list->map_ymin;
  // Bit 1 marks x and bit 2 marks y as mapped in natural logarithms; a mapped 0 reads as 1.
  if (list->map_flags & 1) vx = std::exp(vx);
  if (list->map_flags & 2) vy = std::exp(vy);
  // The data window keeps one readout: a press whose release went
  // elsewhere must not leave the earlier one behind.
  if (readout) {
    readout->Destroy();
    readout = nullptr;
  }
  // The readout is a child of the pane, not of this window, so this window's own position is added
  // to the pointer's. The extra 15 and 10 pixels keep it clear of the cursor.
  const wxPoint at = GetPosition();
  readout = new LittlePrintoutWindow(owner, wxPoint(px + at.x + 15, py + at.y + 10), vx, vy);
  readout->Show();
  readout->Raise();
}

void InnerPlotwin::leftup_evt(wxMouseEvent& event) {
  if (kind != kData) {
    event.Skip();
    return;
  }
  SetCursor(wxNullCursor);
  if (readout) {
    readout->Destroy();
    readout = nullptr;
  }
}

void InnerPlotwin::dclick_evt(wxMouseEvent& event) {
  SetFocus();
  owner->click_handler(event);
}

void InnerPlotwin::rightup_evt(wxMouseEvent& event) {
  // The menu point is taken in the pane's own coordinates.
  wxMouseEvent moved(event);
  moved.SetPosition(owner->ScreenToClient(ClientToScreen(event.GetPosition())));
  owner->menu_handler(moved);
}

void InnerPlotwin::wheel_evt(wxMouseEvent& event) {
  owner->wheel_handler(event);
}

// ---- PlotWindow ----

PlotWindow::PlotWindow(wxWindow* parent, const char* text, int v)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "PlotWindow"), version(v) {
  SetBackgroundColour(*wxWHITE);
  caption.assign_cstr(text ? text : "");
  caption_box = new wxStaticBox(this, wxID_ANY, wxString(caption.c_str(), wxConvLibc),
                                wxDefaultPosition, wxDefaultSize, 0, "groupBox");
  caption_box->SetFont(pane_caption_font());

  data_win = new InnerPlotwin(this, InnerPlotwin::kData);
  label_win = new InnerPlotwin(this, InnerPlotwin::kLabels);
  header_win = new InnerPlotwin(this, InnerPlotwin::kHeader);
  footer_win = new InnerPlotwin(this, InnerPlotwin::kFooter);
  current_data = data_win;

  // The screen areas match the page areas of a printed or exported page.
  auto* box = new wxStaticBoxSizer(caption_box, wxVERTICAL);
  // The proportions add up to 100 in both directions, 2 + 64 + 2 + 32 across and 6 + 85 + 9 down,
  // so each reads as a percentage.
  data_row = new wxBoxSizer(wxHORIZONTAL);
  data_row->Add(2, 2, 2, wxEXPAND);
  data_row->Add(data_win, 64, wxEXPAND);
  data_row->Add(2, 2, 2, wxEXPAND);
  data_row->Add(label_win, 32, wxEXPAND);
  box->Add(header_win, 6, wxEXPAND);
  box->Add(data_row, 85, wxEXPAND);
  box->Add(footer_win, 9, wxEXPAND);
  SetSizer(box);

  // The canvas stays hidden and outside the sizers until usegl() puts it in the data window's
  // place.
  gl_canvas = new GLCanvas(this, wxID_ANY);
  gl_canvas->Hide();

  Bind(wxEVT_LEFT_DCLICK, &PlotWindow::dclick_evt, this);
  Bind(wxEVT_RIGHT_UP, &PlotWindow::rightup_evt, this);
}

PlotWindow::~PlotWindow() {
  // Only the own page list is ours; a referenced one belongs to a drawing
  // or to another pane.
  delete own_pages;
  own_pages = nullptr;
}

void PlotWindow::gl_menu(wxMouseEvent& event) {
  // The menu point is taken in the pane's own coordinates.
  wxMouseEvent moved(event);
  moved.SetPosition(ScreenToClient(gl_canvas->ClientToScreen(event.GetPosition())));
  menu_handler(moved);
}

// A plain PlotWindow ignores these events; PlotPane overrides all three.
void PlotWindow::click_handler(wxMouseEvent&) {}
void PlotWindow::menu_handler(wxMouseEvent&) {}
void PlotWindow::wheel_handler(wxMouseEvent&) {}

// Asking for the mode already in use does nothing. Replace() keeps the sizer item and so its
// proportion, and current_data must follow the swap because focus, zoom and coordinate conversions
// all go through it.
void PlotWindow::usegl(bool on) {
  if (!gl_canvas) return;
  if (on && current_data != gl_canvas) {
    data_win->Hide();
    data_row->Replace(data_win, gl_canvas);
    gl_canvas->Show();
    current_data = gl_canvas;
    // Forces the sizers to lay the canvas out.
    const wxSize s = GetSize();
    SetSize(s.x - 1, s.y - 1);
    SetSize(s);
  } else if (!on && current_data == gl_canvas) {
    gl_canvas->Hide();
    data_row->Replace(gl_canvas, data_win);
    data_win->Show();
    current_data = data_win;
    Layout();
  }
}

bool PlotWindow::gl_in_use() const {
  return gl_canvas && current_data == gl_canvas;
}

// Changes the shown label only; the caption member keeps the text given at construction.
void PlotWindow::setcaption(const char* text) {
  caption_box->SetLabel(wxString(text ? text : "", wxConvLibc));
}

void PlotWindow::copycaption(const PlotWindow* other) {
  caption_box->SetLabel(other->caption_box->GetLabel());
}

wxString PlotWindow::caption_label() const {
  return caption_box->GetLabel();
}

// The reference is to the owner's field, not to the list, so when the owner puts another list
// there the next call finds it without a new binding. An unbound pane and an empty field both give
// null.
PageList* PlotWindow::pages() const {
  PageList** ref = picture_ref.load();
  return ref ? *ref : nullptr;
}

DrawList* PlotWindow::list_of_kind(int kind) const {
  PageList* p = pages();
  return p && kind >= 1 && kind <= 4 ? p->list(kind) : nullptr;
}

// Does nothing while some list is already shown. Otherwise the pane is bound to its own field,
// replacing a reference whose field was empty.
void PlotWindow::make_own_pages() {
  if (pages()) return;
  if (!own_pages) own_pages = new PageList;
  picture_ref.store(&own_pages);
}

void PlotWindow::delete_own_pages() {
  // The field is emptied before the list is deleted, so a later pages() through it finds null. The
  // binding itself stays, and make_own_pages() can fill the field again.
  PageList* p = own_pages;
  own_pages = nullptr;
  delete p;
}

// Turns a pixel of the data window into page coordinates under the current zoom. At x 250 of 500,
// u is 0.5; an area from 0.1 to 0.9 makes that 0.5 of the area, and a zoom size of 0.4 from origin
// 0.2 gives 0.4. Without a list, a window size or an area the result stays 0, 0.
void PlotWindow::pixel_to_page(int x, int y, float& px, float& py) const {
  const wxSize s = current_data->GetClientSize();
  DrawList* list = data_list();
  px = py = 0;
  if (!list || s.x <= 0 || s.y <= 0) return;
  const float u = static_cast<float>(x) / static_cast<float>(s.x);
  const float v = 1.0f - static_cast<float>(y) / static_cast<float>(s.y);
  const float dx = list->area_x1 - list->area_x0, dy = list->area_y1 - list->area_y0;
  if (dx == 0 || dy == 0) return;
  px = (u - list->area_x0) / dx * list->zoom.size + list->zoom.origin_x;
  py = (v - list->area_y0) / dy * list->zoom.size + list->zoom.origin_y;
}

void PlotWindow::replay_kind(int kind, wxDC& dc, int w, int h) const {
  DrawList* list = list_of_kind(kind);
  if (!list || w <= 0 || h <= 0) return;
  WPlayList state = WPlayList::screen_init(w, h, screen_pen_width.load());
  try {
    state.replay(list, dc, true);
  } catch (const RTException& e) {
    // A damaged picture (a graphics file) keeps what was drawn before the
    // fault; a box here would come back with every repaint.
    e.report(log_file(), "PlotWindow::replay");
  }
}

// ---- PlotPane ----

namespace {

const char kCommandList[] =
    "GL Window Keyboard Commands :\n"
    "-----------------------------\n"
    "L: Rotate Left   R: Rotate Right\n"
    "U: Rotate Up     D: Rotate Down\n"
    "Arrow Keys  : Pan L/R/Up/Down\n"
    "Shift-Mouse : Pan L/R/Up/Down\n"
    "Space bar : start/stop spinning\n"
    "< : Slower spin rate\n"
    "> : Faster spin rate";

}  // namespace

PlotPane::PlotPane(wxWindow* parent, int i, const char* text, int v)
    : PlotWindow(parent, text, v), source_index(i) {
  SetName("PlotPane");
  index = i;
  file_number = i;
  // The char hook comes up from whichever child has the focus, ahead of the ordinary key-down
  // event.
  Bind(wxEVT_CHAR_HOOK, &PlotPane::char_hook, this);
  Bind(wxEVT_MENU, &PlotPane::menu_command, this);
}

PlotPane::~PlotPane() {
  // The panel must drop its pointer to this pane before the pane is gone.
  if (panel) panel->forget_pane(this);
}

void PlotPane::click_handler(wxMouseEvent& event) {
  if (event.GetEventType() != wxEVT_LEFT_DCLICK || !panel) return;
  const int big = panel->maximised();
  // With nothing maximised, a double click maximises this pane. If pane 3 is maximised and pane 0
  // is clicked, 3 is restored and 0 takes its place; in the remaining cases the click restores
  // this pane's index.
  if (big < 0) {
    panel->explode(source_index);
  } else if (source_index == 0 && big != 0) {
    panel->implode(big);
    panel->explode(0);
  } else {
    panel->implode(source_index);
  }
}

void PlotPane::menu_handler(wxMouseEvent& event) {
  if (menu_flag) menu_flag(true);
  plotmenu(event.GetX(), event.GetY());
  if (menu_flag) menu_flag(false);
  // The canvas's context is made current again, since other drawing may have run while the menu
  // was open.
  if (gl_in_use()) gl_canvas->make_current();
}

void PlotPane::wheel_handler(wxMouseEvent& event) {
  // The position is the data window's; the wheel reaches the pane from it.
  wxPoint at = event.GetPosition();
  // The event may come from another area, such as the labels, so its point is carried through
  // screen coordinates into the data window's.
  if (event.GetEventObject() != current_data)
    at = current_data->ScreenToClient(
        static_cast<wxWindow*>(event.GetEventObject())->ClientToScreen(at));
  zoom_at(event.GetWheelRotation() > 0, at.x, at.y);
}

void PlotPane::bind_drawing(PageList** field) {
  PageList** old = picture_ref.exchange(field);
  // The maximised copy follows only if it still refers to the same field as this pane did; a copy
  // bound elsewhere is left alone. The check for null keeps an unbound pane from matching an
  // unbound copy.
  PlotPane* big = panel ? panel->maximised_copy() : nullptr;
  if (big && big != this && old != nullptr) big->picture_ref.compare_exchange_strong(old, field);
}

void PlotPane::update_now() {
  if (on_main_thread()) {
    Refresh();
    Update();
    return;
  }
  // The pane's own queue: its pending calls go with it if it is destroyed.
  GetEventHandler()->CallAfter([this] {
    Refresh();
    Update();
  });
}

void PlotPane::zoom_at(bool in, const wxPoint& at) {
  zoom_at(in, at.x, at.y);
}

void PlotPane::zoom_at(bool in, int x, int y) {
  DrawList* list = data_list();
  if (!list) return;
  float px = 0, py = 0;
  pixel_to_page(x, y, px, py);
  if (in)
    list->zoom.zoom_in(px, py);
  else
    list->zoom.zoom_out(px, py);
  Refresh();
}

// True means the key was taken, which holds for a known key even when there is no list to move.
// The zoom keys return early because zoom_at() refreshes by itself.
bool PlotPane::key_zoom(int key, bool ctrl_or_alt, int x, int y) {
  if (ctrl_or_alt) return false;
  DrawList* list = data_list();
  switch (key) {
    case '0':
    case WXK_HOME:
    case WXK_NUMPAD_HOME:
      if (list) list->zoom.reset();
      break;
    case 'Z':
    case 'z':
    case 'I':
    case 'i':
    case WXK_PAGEUP:
    case WXK_NUMPAD_PAGEUP:
      zoom_at(true, x, y);
      return true;
    case 'M':
    case 'm':
    case 'O':
    case 'o':
    case WXK_PAGEDOWN:
    case WXK_NUMPAD_PAGEDOWN:
      zoom_at(false, x, y);
      return true;
    case 'L':
    case 'l':
    case WXK_LEFT:
    case WXK_NUMPAD_LEFT:
      if (list) list->zoom.pan_left();
      break;
    case 'R':
    case 'r':
    case WXK_RIGHT:
    case WXK_NUMPAD_RIGHT:
      if (list) list->zoom.pan_right();
      break;
    case 'U':
    case 'u':
    case WXK_UP:
    case WXK_NUMPAD_UP:
      if (list) list->zoom.pan_up();
      break;
    case 'D':
    case 'd':
    case WXK_DOWN:
    case WXK_NUMPAD_DOWN:
      if (list) list->zoom.pan_down();
      break;
    default:
      return false;
  }
  Refresh();
  return true;
}

void PlotPane::char_hook(wxKeyEvent& event) {
  if (gl_in_use()) {
    // The canvas handler skips the keys it does not know; a key it takes is finished here and
    // brings no second key-down event.
    gl_canvas->key_evt(event);
    return;
  }
  wxPoint at = event.GetPosition();
  if (event.GetEventObject() && event.GetEventObject() != current_data)
    at = current_data->ScreenToClient(
        static_cast<wxWindow*>(event.GetEventObject())->ClientToScreen(at));
  if (!key_zoom(event.GetKeyCode(), event.ControlDown() || event.AltDown(), at.x, at.y))
    event.Skip();
}

// The caller owns the menu and deletes it.
wxMenu* PlotPane::build_menu() const {
  auto* menu = new wxMenu;
  menu->Append(kMaximize, "Maximize");
  menu->Append(kRestore, "Restore");
  menu->Append(kPrint, "Print");
  menu->Append(kPreview, "Preview");
  menu->Append(kExport, "Export");
  menu->Append(kRotate, "Rotate");
  menu->Append(kZoomIn, "Zoom In (Z)");
  menu->Append(kZoomOut, "Zoom Out (M)");
  menu->Append(kCancelZoom, "Cancel Zoom (0)");
  menu->Append(kShowCommands, "Show Command List");
  const bool big = panel && panel->maximised() >= 0;
  // Exactly one of Maximize and Restore is greyed, depending on whether the panel has a maximised
  // pane.
  menu->Enable(big ? kMaximize : kRestore, false);
  menu->Enable(kRotate, g_rotate_entry && rotatable.load() && !(panel && panel->rotating()));
  // Without a printer or an export module the items stay visible but
  // cannot be chosen.
  menu->Enable(kPrint, g_print_command != nullptr);
  menu->Enable(kPreview, g_print_command != nullptr);
  menu->Enable(kExport, g_export_command != nullptr);
  return menu;
}

void PlotPane::plotmenu(int x, int y) {
  // Kept for menu_command(), which zooms about the point where the menu was opened.
  menu_x = x;
  menu_y = y;
  if (!panel) return;
  char owner[10];
  std::snprintf(owner, sizeof owner, "Pane%d", source_index);
  PDEData* pde = panel->problem();
  // A lock already held, as in rotation mode, is used as it is; taking it again is neither needed
  // nor tried. Trying instead of waiting keeps the window responsive while the engine draws.
  if (pde && !panel->held_plot_lock) {
    // The engine is drawing: no menu now.
    if (!pde->plotlock.try_lock("PlotPane::plotmenu", current_thread_index(kGuiThreadSlot))) return;
    panel->held_plot_lock = &pde->plotlock;
  }
  wxMenu* menu = build_menu();
  PopupMenu(menu);
  // In rotation mode the lock outlives the menu, and setview() lends it to the redraws. Otherwise
  // it is given back here, so the engine can draw again.
  if (panel->held_plot_lock && !panel->rotating()) {
    panel->held_plot_lock->unlock("plotpane::plotmenu");
    panel->held_plot_lock = nullptr;
  }
  delete menu;
}

void PlotPane::menu_command(wxCommandEvent& event) {
  switch (event.GetId()) {
    case kMaximize:
      if (panel) panel->GUIexplode(source_index);
      break;
    case kRestore:
      if (panel) panel->GUIimplode(source_index);
      break;
    case kZoomIn:
    case kZoomOut:
    case kCancelZoom:
      if (gl_in_use()) {
        // The canvas has its own zoom: 1 multiplies it by 1.1, -1 divides it, and 0 returns it to
        // 1.3 with the pan unchanged.
        gl_canvas->zoom_steps(event.GetId() == kZoomIn ? 1 : event.GetId() == kZoomOut ? -1 : 0);
        break;
      }
      if (event.GetId() == kCancelZoom) {
        if (DrawList* list = data_list()) list->zoom.reset();
        Refresh();
        break;
      }
      zoom_at(event.GetId() == kZoomIn,
              current_data->ScreenToClient(ClientToScreen(wxPoint(menu_x, menu_y))));
      break;
    // ---- picture export ----
    case kExport:
      if (g_export_command) g_export_command(this);
      break;
    case kPrint:
    case kPreview:
      if (g_print_command) g_print_command(this, event.GetId() == kPreview);
      break;
    // ---- end of picture export ----
    case kRotate:
      rotate();
      break;
    case kShowCommands:
      Dialog::askok(static_cast<wxWindow*>(global_data().main_window), nullptr, kCommandList, 1,
                    true);
      break;
    default:
      event.Skip();
  }
}

// ---- rotation ----
void PlotPane::rotate() {
  if (!panel || !g_rotate_entry) return;
  // On a maximised copy the rotation is done for the pane it was made from, if the panel still has
  // that pane.
  PlotPane* target = this;
  if (this == panel->maximised_copy()) {
    if (PlotPane* source = panel->getplot(source_index)) target = source;
  }
  PDEData* pde = panel->problem();
  if (!pde) return;
  ViewPoint* point = nullptr;
  // File number 0 is turned by the problem's status view, any other by the view of its plot.
  if (target->file_number.load() == 0) {
    point = pde->status_view;
  } else if (Plot* p = target->plot.load()) {
    point = p->view;
  }
  // No view to turn: the pane stays as it is.
  if (!point) return;
  // Both panes keep the same view point, so setview() finds it whichever of them it is called on.
  view = point;
  target->view = point;
  constexpr double kPi = 3.14159265358979323846;
  double azimuth = point->azimuth;
  // One turn is added or taken off to bring the azimuth to within half a turn: 4 radians become
  // about -2.283.
  if (azimuth > kPi) {
    azimuth -= 2 * kPi;
  } else if (azimuth < -kPi) {
    azimuth += 2 * kPi;
  }
  // trunc cuts towards zero, so 30.9 gives 30 and -30.9 gives -30.
  const double polar = std::trunc(point->tilt / ViewPoint::kDegree);
  const double azi = std::trunc(azimuth / ViewPoint::kDegree);
  if (g_rotate_entry(target, polar, azi)) target->setview(polar, azi);
}

void PlotPane::setview(double polar, double azimuth) {
  PlotPane* source = this;
  if (panel && this == panel->maximised_copy()) {
    if (PlotPane* s = panel->getplot(source_index)) source = s;
  }
  // The pane's own view comes first and the source pane's is the fallback; with neither, the
  // angles are dropped but the redraw below still runs.
  ViewPoint* point = view ? view : source->view;
  if (point) point->set_view(3.0, polar, azimuth);
  PDEData* pde = panel ? panel->problem() : nullptr;
  DebugMesh* debug = panel ? panel->debug_mesh() : nullptr;
  // The status and plot redraws take the plot lock themselves; the lock
  // rotation mode holds is lent to them and taken back (the engine may
  // have drawn in between, then the mode goes on without it).
  auto lend_lock = [&](auto&& redraw) {
    BMutex* held = panel ? panel->held_plot_lock : nullptr;
    if (held) held->unlock("PlotPane::setview");
    redraw();
    // When the lock cannot be had back, the pointer is cleared, so that plotmenu() does not later
    // release a lock this thread no longer holds.
    if (held && !held->try_lock("PlotPane::setview", current_thread_index(kGuiThreadSlot)))
      panel->held_plot_lock = nullptr;
  };
  // The selector names the drawing that has to be made again. It is read from the source pane, so
  // a maximised copy redraws what its source shows.
  switch (source->rotation_selector.load()) {
    case 1:
      // With no debug view of its own it redraws the status view.
      if (debug && debug->kind == 0 && !debug->mesh) {
        lend_lock([&] { debug->redraw(); });
      } else if (debug) {
        debug->redraw();
      }
      break;
    case 2:
      if (pde) lend_lock([&] { run_calls::redraw_status_mesh(*pde); });
      break;
    case 3:
      if (debug) debug->show_mesh();
      break;
    case 4:
      if (debug) debug->show_frontmesh();
      break;
    case 5:
      if (Plot* p = source->plot.load()) lend_lock([&] { redo_plot(*p); });
      break;
    default:
      message_box("Bad Rotation Selector", "Message", wxOK | wxCENTRE);
      break;
  }
}
// ---- end of rotation ----
