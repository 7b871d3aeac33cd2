/*
 * Lets the user turn a pane's view with two sliders. start ties the controls to a pane and marks
 * its panel as rotating; slider and button events then go through newview, which redraws the
 * orientation figure, and through setview, which redraws the pane itself. cancel undoes start and
 * releases the plot lock kept in the panel. Live controls are listed in a static vector, so
 * RotateWindow::leave can find those that belong to a given panel.
 */
#include "gui/panes/rotate_window.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/locks.h"
#include "base/trace.h"
#include "drawing/drawing.h"
#include "drawing/page_list.h"
#include "gui/panes/plot_pane.h"
#include "gui/panes/plot_panel.h"

namespace {
// The controls alive, so a run can find the ones rotating its panes.
std::vector<RotateControls*>& all_controls() {
  static std::vector<RotateControls*> controls;
  return controls;
}
}  // namespace

wxBEGIN_EVENT_TABLE(RotateControls, wxPanel)
    EVT_BUTTON(RotateControls::kRedraw, RotateControls::redraw_evt)
        EVT_BUTTON(RotateControls::kClose, RotateControls::close_evt)
            EVT_BUTTON(RotateControls::kToggle, RotateControls::toggle_evt)
                EVT_SCROLL(RotateControls::scroll_evt) wxEND_EVENT_TABLE()

                    RotateControls::RotateControls(wxWindow* side, wxWindow* view)
    : view_window(view), side_panel(side) {
  // The base was default-constructed, so the window exists only from this call on; the child
  // controls below need it as their parent.
  Create(side, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE,
         "panel");
  all_controls().push_back(this);
  Hide();
  sizer = new wxBoxSizer(wxVERTICAL);
  azimuth_slider = new wxSlider(this, kAzimuth, 0, -180, 180);
  polar_slider = new wxSlider(this, kPolar, 0, 0, 180);
  auto* azi_row = new wxBoxSizer(wxHORIZONTAL);
  azi_row->Add(new wxStaticText(this, wxID_ANY, "Azi"), 0, wxALIGN_CENTER_VERTICAL, 0);
  azi_row->Add(azimuth_slider, 1, wxALIGN_CENTER_VERTICAL, 0);
  sizer->Add(azi_row, 1, wxEXPAND, 0);
  auto* pol_row = new wxBoxSizer(wxHORIZONTAL);
  pol_row->Add(new wxStaticText(this, wxID_ANY, "Pol"), 0, wxALIGN_CENTER_VERTICAL, 0);
  pol_row->Add(polar_slider, 1, wxALIGN_CENTER_VERTICAL, 0);
  sizer->Add(pol_row, 1, wxEXPAND, 0);
  redraw_button = new wxButton(this, kRedraw, "Redraw");
  close_button = new wxButton(this, kClose, "Close");
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(redraw_button, 1, wxEXPAND, 0);
  buttons->Add(close_button, 1, wxEXPAND, 0);
  sizer->Add(buttons, 1, 0, 0);
  toggle_button = new wxButton(this, kToggle, "switch to Static Redraw");
  sizer->Add(toggle_button, 1, wxALIGN_CENTER, 0);
  live = 1;
  // show_mode touches both the toggle and the Redraw button, so it has to come after they are
  // created.
  show_mode();
  SetSizer(sizer);
  sizer->Fit(this);
}

// Taking the entry out keeps leave from following a pointer to destroyed controls.
RotateControls::~RotateControls() {
  auto& all = all_controls();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void RotateControls::show_mode() {
  // The label names the mode a click leads to, not the current one.
  toggle_button->SetLabel(live ? "switch to Static Redraw" : "switch to Live Redraw");
  redraw_button->Enable(!live);
}

void RotateControls::newview(double polar, double azimuth) {
  KX_TRACE("RotateControls::newview");
  constexpr double kRadians = 0.0174533;
  FDrawing* drawing = view_drawing ? view_drawing() : nullptr;
  if (drawing) {
    drawing->orientation_glyph(3, polar * kRadians, azimuth * kRadians);
    // The figure is drawn into the list being built; swapping makes it the one shown, so it must
    // precede the Refresh.
    if (PageList* pages = drawing->page_lists()) pages->swap_lists();
  }
  if (view_window) view_window->Refresh(true);
}

void RotateControls::start(PlotPane* target, double polar, double azimuth) {
  pane = target;
  rotating = 1;
  if (PDEPanel* panel = target ? target->panel : nullptr) panel->set_rotating(true);
  polar = polar < 0 ? 0 : polar > 180 ? 180 : polar;
  // An azimuth of 270 becomes -90 and 190 becomes -170, which the slider can hold.
  azimuth = std::remainder(azimuth, 360.0);  // -180..180
  polar_slider->SetValue(static_cast<int>(std::lround(polar)));
  azimuth_slider->SetValue(static_cast<int>(std::lround(azimuth)));
  Show();
  if (view_window) view_window->Show();
  // The figure uses the rounded slider values, so it agrees with what the sliders show. setview is
  // not called here; the pane is first redrawn by a slider move or by Redraw.
  newview(polar_slider->GetValue(), azimuth_slider->GetValue());
}

void RotateControls::redraw_evt(wxCommandEvent&) {
  const double polar = polar_slider->GetValue(), azimuth = azimuth_slider->GetValue();
  newview(polar, azimuth);
  Refresh();
  if (setview && pane) setview(pane, polar, azimuth);
}

void RotateControls::close_evt(wxCommandEvent&) {
  cancel();
}

void RotateControls::toggle_evt(wxCommandEvent&) {
  live = live ? 0 : 1;
  show_mode();
}

void RotateControls::scroll_evt(wxScrollEvent&) {
  const double polar = polar_slider->GetValue(), azimuth = azimuth_slider->GetValue();
  newview(polar, azimuth);
  // In static mode the angles stay in the sliders until redraw_evt reads them.
  if (live && setview && pane) setview(pane, polar, azimuth);
}

void RotateControls::cancel() {
  PDEPanel* panel = pane ? pane->panel : nullptr;
  rotating = 0;
  Hide();
  if (view_window) view_window->Hide();
  if (restore_mesh_pane) restore_mesh_pane();
  if (panel) {
    panel->set_rotating(false);
    // The lock pointer is cleared with the unlock, so a second cancel, or leave running after this
    // one, does not unlock again.
    if (panel->held_plot_lock) {
      panel->held_plot_lock->unlock("RotateWindow::cancel");
      panel->held_plot_lock = nullptr;
    }
  }
}

void RotateWindow::cancel(RotateControls* controls) {
  if (controls) controls->cancel();
}

void RotateWindow::leave(PDEPanel* panel) {
  if (!panel) return;
  // cancel does not reset pane, so idle controls may still name an old one. Testing rotating first
  // keeps that pointer from being followed.
  for (RotateControls* c : all_controls())
    if (c->rotating && c->pane && c->pane->panel == panel) c->cancel();
  panel->set_rotating(false);
  // Covers a lock held while no controls were rotating, as a pane menu may do; if cancel ran
  // above, the pointer is already null.
  if (panel->held_plot_lock) {
    panel->held_plot_lock->unlock("RotateWindow::cancel");
    panel->held_plot_lock = nullptr;
  }
}
