// Plot windows and panes. A PlotWindow is a captioned frame with four
// drawing windows (data, labels, header, footer) that replay the four
// display lists of one page; a PlotPane adds its place in a plot panel and
// the user's commands: double-click maximise and restore, the pop-up menu,
// zoom and pan of 2-D pictures (menu, wheel, keys) and the coordinate
// readout under the pointer.
//
// A pane never owns the picture it shows: its picture reference points to
// a page-list slot owned by a drawing, by the pane itself (own_pages, filled
// from a graphics file) or, for the maximised copy, by the pane it stands
// for. The reference is written by job threads (binding a drawing) and read
// by the main thread's paint, so it is atomic.
#pragma once

#include <wx/panel.h>
#include <wx/window.h>

#include <atomic>

#include "base/bstring.h"
#include "gui/panes/gl_canvas.h"

class DrawList;
class PageList;
class PDEPanel;
class Plot;
class PlotWindow;
class ViewPoint;
class wxBoxSizer;
class wxDC;
class wxStaticBox;

// The bold 8-point caption font of every pane (made on first use).
const wxFont& pane_caption_font();

// The notebook's menu-open flag: set while a pane menu is open (the status
// refresh waits for it). The shell installs it at start-up.
void set_pane_menu_flag(void (*flag)(bool open));

// ---- picture export (export_dialog.cpp) ----
class PlotPane;
// What the pane menu's Export runs (the export module sets it); nothing
// when unset.
void set_pane_export_command(void (*command)(PlotPane* pane));
// What the pane menu's Print (preview false) and Preview run (the shell
// sets it, with the program's print data); nothing when unset.
void set_pane_print_command(void (*command)(PlotPane* pane, bool preview));
// ---- end of picture export ----

// ---- rotation ----
// What PlotPane::rotate hands the page's side panel to enter rotation mode:
// the pane to turn and its angles (whole degrees); false when the pane has
// no side panel to rotate it. The side panel module sets it; without it the
// Rotate item stays greyed.
void set_pane_rotate_entry(bool (*entry)(PlotPane* pane, double polar, double azimuth));
// ---- end of rotation ----

// The readout of plot coordinates beside the pointer.
class LittlePrintoutWindow : public wxPanel {
 public:
  LittlePrintoutWindow(wxWindow* parent, const wxPoint& position, float x, float y);
  // "%g, %g" of the two values.
  wxString text() const;

  float x, y;

 private:
  void paint_evt(wxPaintEvent& event);
};

// One of the four drawing windows of a PlotWindow.
class InnerPlotwin : public wxWindow {
 public:
  enum Kind : int { kData = 1, kLabels = 2, kHeader = 3, kFooter = 4 };

  InnerPlotwin(PlotWindow* owner, int kind);
  ~InnerPlotwin() override;

  PlotWindow* owner;
  int kind;
  LittlePrintoutWindow* readout = nullptr;

 private:
  void paint_evt(wxPaintEvent& event);
  void leftdown_evt(wxMouseEvent& event);
  void leftup_evt(wxMouseEvent& event);
  void dclick_evt(wxMouseEvent& event);
  void rightup_evt(wxMouseEvent& event);
  void wheel_evt(wxMouseEvent& event);
};

class PlotWindow : public wxWindow, public GLCanvasOwner {
 public:
  PlotWindow(wxWindow* parent, const char* caption, int version);
  ~PlotWindow() override;

  // Mouse handlers of the frame; nothing here (PlotPane acts on them).
  virtual void click_handler(wxMouseEvent& event);
  virtual void menu_handler(wxMouseEvent& event);
  virtual void wheel_handler(wxMouseEvent& event);

  // Puts the OpenGL canvas (on) or the data window (off) into the data
  // place. Nothing while the pane has no OpenGL canvas.
  void usegl(bool on);
  bool gl_in_use() const;
  void setcaption(const char* text);
  void copycaption(const PlotWindow* other);
  wxString caption_label() const;

  // The page shown (null without one).
  PageList* pages() const;
  // The list a drawing window of this kind replays (null without a page).
  DrawList* list_of_kind(int kind) const;
  DrawList* data_list() const { return list_of_kind(InnerPlotwin::kData); }
  // Binds the page-list slot to show (null: none). Any thread.
  void bind_pages(PageList** field) { picture_ref.store(field); }
  // Gives the pane its own page list and shows it (nothing when the pane
  // already shows one).
  void make_own_pages();
  // Deletes the own page list; the reference stays and finds no list.
  void delete_own_pages();

  // The data window's pixel point as page fractions of the data list under
  // its zoom (single precision, as the replay maps them).
  void pixel_to_page(int x, int y, float& px, float& py) const;

  // Replays the list of a drawing window's kind onto dc over w x h pixels.
  void replay_kind(int kind, wxDC& dc, int w, int h) const;

  // The OpenGL canvas's view of its pane.
  DrawList* gl_data_list() override { return data_list(); }
  int gl_pen_width() override { return screen_pen_width.load(); }
  void gl_menu(wxMouseEvent& event) override;
  void gl_click(wxMouseEvent& event) override { click_handler(event); }

  int index = 0;
  std::atomic<PageList**> picture_ref{nullptr};
  PageList* own_pages = nullptr;
  std::atomic<bool> shown{false};
  std::atomic<bool> available{false};
  int version = 0;
  std::atomic<int> screen_pen_width{1};
  std::atomic<bool> opengl{false};
  wxStaticBox* caption_box = nullptr;
  wxWindow* current_data = nullptr;
  InnerPlotwin* data_win = nullptr;
  InnerPlotwin* label_win = nullptr;
  InnerPlotwin* header_win = nullptr;
  InnerPlotwin* footer_win = nullptr;
  GLCanvas* gl_canvas = nullptr;
  wxBoxSizer* data_row = nullptr;
  BString caption;

 private:
  void dclick_evt(wxMouseEvent& event) { click_handler(event); }
  void rightup_evt(wxMouseEvent& event) { menu_handler(event); }
};

class PlotPane : public PlotWindow {
 public:
  // Menu identifiers of the pane menu.
  enum : int {
    kMaximize = 1241,
    kRestore = 1242,
    kPrint = 1243,
    kPreview = 5013,
    kExport = 1244,
    kRotate = 1245,
    kZoomIn = 1246,
    kZoomOut = 1247,
    kCancelZoom = 1248,
    kShowCommands = 1249
  };

  PlotPane(wxWindow* parent, int index, const char* caption, int version);
  ~PlotPane() override;

  void click_handler(wxMouseEvent& event) override;
  void menu_handler(wxMouseEvent& event) override;
  void wheel_handler(wxMouseEvent& event) override;
  // Shows the pane menu at (x, y) of the pane.
  void plotmenu(int x, int y);
  // The pane menu as plotmenu shows it (its enabled states set); the
  // caller deletes it.
  wxMenu* build_menu() const;
  // The zoom keys of 2-D pictures; false when the key was not theirs.
  bool key_zoom(int key_code, bool ctrl_or_alt, int x, int y);
  // Zoom in (in) or out at the data window's pixel point; refreshes.
  void zoom_at(bool in, int x, int y);
  void zoom_at(bool in, const wxPoint& at);
  // A drawing's page-list slot (null when the drawing goes). The maximised
  // copy showing this pane's page follows it, so it never keeps a slot of
  // a drawing that is gone. Any thread.
  void bind_drawing(PageList** field);
  // Repaints now on the main thread; from another thread the repaint is
  // queued to the pane.
  void update_now();
  // Enters rotation mode with the side panel's controls (the pane a
  // maximised copy stands for is the one turned).
  void rotate();
  // The view point at the angles (degrees), then the pane's picture
  // redrawn by its rotation selector.
  void setview(double polar, double azimuth);

  std::atomic<int> rotation_selector{0};
  PDEPanel* panel = nullptr;
  std::atomic<Plot*> plot{nullptr};
  ViewPoint* view = nullptr;
  int source_index = 0;
  std::atomic<int> file_number{0};
  std::atomic<int> mode{0};
  std::atomic<int> sequence{0};
  std::atomic<bool> rotatable{false};
  int menu_x = 0, menu_y = 0;
  // The problem whose drawing was last bound to the pane (null: none);
  // the panel keeps a retired pane until that problem is gone.
  std::atomic<const void*> bound_problem{nullptr};

 private:
  void char_hook(wxKeyEvent& event);
  void menu_command(wxCommandEvent& event);
};
