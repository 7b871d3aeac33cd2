// RotateControls: the status column's controls of a pane in rotation mode.
// "Azi" (-180..180) and "Pol" (0..180) set the viewing angles; in live mode
// every slider move redraws the pane, in static mode only the orientation
// figure of the view pane follows and "Redraw" redraws the pane. "Close"
// (RotateWindow::cancel) leaves rotation mode and releases the plot lock
// the pane menu took.
//
// Main thread only.
#pragma once

#include <wx/panel.h>

#include <cstdint>
#include <functional>

class FDrawing;
class PDEPanel;
class PlotPane;
class wxBoxSizer;
class wxButton;
class wxSlider;

class RotateControls : public wxPanel {
 public:
  enum : int { kToggle = 1331, kPolar = 1332, kAzimuth = 1333, kRedraw = 1334, kClose = 1335 };

  // Built hidden, live.
  RotateControls(wxWindow* side_panel, wxWindow* view_window);
  ~RotateControls() override;

  // The orientation figure for the angles (degrees) into the view pane's
  // drawing, published, and the view window repainted.
  void newview(double polar, double azimuth);
  // Enters rotation mode for the pane: the sliders take its angles (polar
  // clamped to 0..180, azimuth folded into -180..180), the controls show
  // and the first view is drawn.
  void start(PlotPane* pane, double polar, double azimuth);
  // Leaves rotation mode (RotateWindow::cancel).
  void cancel();

  // The pane redrawn at the angles (degrees); nothing when unset.
  std::function<void(PlotPane* pane, double polar, double azimuth)> setview;
  // The view pane's drawing (null: no figure is drawn).
  std::function<FDrawing*()> view_drawing;
  // The side panel shows its mesh pane again and lays itself out.
  std::function<void()> restore_mesh_pane;

  wxWindow* view_window = nullptr;
  PlotPane* pane = nullptr;
  wxWindow* side_panel = nullptr;
  wxSlider* polar_slider = nullptr;
  wxSlider* azimuth_slider = nullptr;
  wxButton* redraw_button = nullptr;
  wxButton* close_button = nullptr;
  wxButton* toggle_button = nullptr;
  int32_t rotating = 0;
  int32_t live = 1;
  wxBoxSizer* sizer = nullptr;

 private:
  void redraw_evt(wxCommandEvent& event);
  void close_evt(wxCommandEvent& event);
  void toggle_evt(wxCommandEvent& event);
  void scroll_evt(wxScrollEvent& event);
  void show_mode();

  wxDECLARE_EVENT_TABLE();
};

namespace RotateWindow {
// Leaves rotation mode of the controls (null: nothing).
void cancel(RotateControls* controls);
// Leaves rotation mode of the panel's panes before a run replaces their
// problem: the controls rotating one of its panes are cancelled, and a
// plot lock the panel still holds is released.
void leave(PDEPanel* panel);
}  // namespace RotateWindow
