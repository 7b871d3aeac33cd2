/*
 * Builds and runs the status column of a script page: a pad of text lines, an icon for the number
 * of workers, a progress gauge, four history plots and a pane that shows either the mesh or a view
 * being rotated. Report calls only change the pad's lists and raise its changed flag;
 * check_refresh later turns such flags into repaints. resizesidepanel stores which parts are
 * wanted, and GUIresizesidepanel applies that on the main thread, directly or through a task. The
 * task handler must therefore be installed before another thread asks for a resize.
 */
#include "gui/shell/side_panel.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>

#include <algorithm>
#include <cstdio>

#include "base/bstring.h"
#include "base/thread_context.h"
#include "base/window_services.h"
#include "control/task_list.h"
#include "gui/editor/progress.h"
#include "gui/panes/plot_pane.h"
#include "gui/panes/plot_panel.h"
#include "gui/panes/rotate_window.h"
#include "gui/shell/main_thread.h"
#include "gui/shell/status_plots.h"

namespace {

int slot() { return current_thread_index(-1); }

// One lightning bolt in a 16 x 16 cell at x.
void draw_bolt(wxDC& dc, int x, int y) {
  const wxPoint bolt[] = {{10, 0}, {3, 9}, {7, 9}, {5, 15}, {13, 6}, {9, 6}, {12, 0}};
  dc.SetPen(wxPen(wxColour(64, 48, 0), 1));
  dc.SetBrush(wxBrush(wxColour(255, 220, 0)));
  dc.DrawPolygon(7, bolt, x, y);
}

// Image n: n bolts side by side; image 9: seven bolts and an ellipsis.
wxBitmap make_icon(int n) {
  const int bolts = n < 9 ? n : 7;
  // Three bolts need 3 * 16 + 2 = 50 pixels. Image 9 needs 7 * 16 + 14 + 2 = 128, the extra 14
  // being room for the dots, which start at 114, 118 and 122.
  const int width = n == 1 ? 18 : bolts * 16 + (n == 9 ? 14 : 0) + 2;
  wxBitmap bitmap(width, 18, 24);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(wxBrush(wxColour(236, 236, 236)));
  dc.Clear();
  for (int i = 0; i < bolts; ++i) draw_bolt(dc, 1 + 16 * i, 1);
  if (n == 9) {
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxColour(64, 48, 0)));
    for (int i = 0; i < 3; ++i) dc.DrawRectangle(1 + 16 * 7 + 1 + 4 * i, 13, 3, 3);
  }
  // The bitmap must be released from the drawing context before it is used elsewhere.
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

std::vector<wxBitmap>& icons() {
  static std::vector<wxBitmap> table;
  return table;
}

// Optional. It is called after a resize that arrived as a task, not after one done directly on the
// main thread.
void (*g_relayout_hook)() = nullptr;

void resize_task(TaskRecord& task) {
  auto* panel = static_cast<SidePanel*>(task.object1);
  panel->GUIresizesidepanel(task.number);
  panel->Refresh();
  if (g_relayout_hook) g_relayout_hook();
}

// A small pane of the column: plot pane 0 with the data area only (the
// column has no room for labels, header and footer).
PlotPane* status_pane(wxWindow* parent, const char* name) {
  auto* pane = new PlotPane(parent, 0, name, 8);
  pane->SetName(name);
  // The pointers are set to null along with the destruction, so that no later code reaches a
  // window that is gone.
  for (InnerPlotwin** w : {&pane->label_win, &pane->header_win, &pane->footer_win}) {
    (*w)->Destroy();
    *w = nullptr;
  }
  pane->SetMinSize(wxSize(SidePanel::kWidth, SidePanel::kWidth));
  // Marked as shown for the drawing code, although the window itself stays hidden until
  // GUIresizesidepanel picks the mesh or the view pane.
  pane->shown = true;
  pane->available = true;
  pane->Hide();
  return pane;
}

}  // namespace

// ---- StatusPad ----

StatusPad::StatusPad(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER,
              "StatusPad") {
  SetBackgroundColour(*wxWHITE);
  Bind(wxEVT_PAINT, &StatusPad::paint_evt, this);
  set_size(180, 220);
}

StatusPad::~StatusPad() { check_gui_thread("StatusPad::Destructor"); }

// Line height in pixels. One row more than asked is allowed for: a height of 220 with 10 rows
// gives (220 - 10) / 11 = 19, which is then held between the two limits.
int StatusPad::pitch_for(int height, int rows) {
  return std::clamp((height - 10) / (rows + 1), kMinPitch, kMaxPitch);
}

// The lock is held only to read the count and is released before the font changes. Painting
// already holds the lock and so calls fit_rows directly.
void StatusPad::fit_font() {
  int lines = 0;
  {
    Locker guard(lock, "StatusPad::fit_font", slot());
    lines = line_count();
  }
  fit_rows(lines);
}

void StatusPad::fit_rows(int lines) {
  // The row count only grows, up to kMaxRows, so the text does not jump back to a larger size
  // whenever lines are cleared.
  rows_ = std::min(std::max(rows_, lines), kMaxRows);
  pitch_ = pitch_for(height_, rows_);
  wxFont font = GetFont();
  font.SetPixelSize(wxSize(0, pitch_));
  SetFont(font);
}

void StatusPad::set_size(int width, int height) {
  width_ = width;
  height_ = height;
  fit_font();
  SetSize(width, height);
}

// The caller must hold the pad's lock, since the lists are read here without taking it. The first
// line is drawn in blue; the colour changes to black at the end of the first pass.
void StatusPad::draw(wxDC& dc, int w, int h) {
  width_ = w;
  height_ = h;
  fit_rows(line_count());
  dc.SetFont(GetFont());
  dc.SetTextForeground(*wxBLUE);
  for (int i = 1; i <= line_count(); ++i) {
    const int y = kMargin + pitch_ * (i - 1);
    dc.DrawText(wxString(labels[i - 1].c_str(), *wxConvCurrent), kMargin, y);
    if (!values[i - 1].empty()) {
      const wxString value(values[i - 1].c_str(), *wxConvCurrent);
      dc.DrawText(value, w - dc.GetTextExtent(value).x - kMargin, y);
    }
    dc.SetTextForeground(*wxBLACK);
  }
}

void StatusPad::paint_evt(wxPaintEvent&) {
  wxPaintDC dc(this);
  // Held for the whole drawing, so that a report from a job thread cannot grow or cut the lists in
  // the middle of the loop.
  Locker guard(lock, "StatusPad::paint_evt", slot());
  const wxSize size = GetSize();
  draw(dc, size.x, size.y);
}

// ---- SidePanel ----

const wxBitmap& SidePanel::status_icon(int n) {
  // All nine images are made at the first request and the table is not changed afterwards, so the
  // references handed out stay valid.
  if (icons().empty()) {
    for (int i = 1; i <= 9; ++i) icons().push_back(make_icon(i));
  }
  // A count outside the range gets the nearest image: 0 gives the first, 12 the ninth.
  return icons()[std::clamp(n, 1, 9) - 1];
}

SidePanel::SidePanel(wxWindow* page, const wxPoint& position, const wxSize& size)
    : wxPanel(page, wxID_ANY, position, size, wxTAB_TRAVERSAL | wxNO_BORDER, "SidePanel") {
  pad_ = new StatusPad(this);
  progress_ = new Progress(this, &progress_);
  icon_window_ = new wxStaticBitmap(this, wxID_ANY, status_icon(1), wxDefaultPosition, wxDefaultSize, 0,
                                    "staticBitmap");
  icon_window_->Hide();
  nodes_ = new NodeStatus(this, "Nodes/Cells");
  conv_ = new ConvStatus(this, "log Convergence");
  error_ = new ErrorStatus(this, "log Error");
  time_ = new TimeStatus(this, "log Timestep");
  mesh_pane_ = status_pane(this, "Mesh");
  view_pane_ = status_pane(this, "View");
  rotate_controls_ = new RotateControls(this, view_pane_);
  rotate_controls_->SetName("RotateControls");
  rotate_controls_->setview = [](PlotPane* pane, double polar, double azimuth) {
    pane->setview(polar, azimuth);
  };
  // The drawing is loaded when the controls ask for it, so they get the current one and not the
  // one present at construction.
  rotate_controls_->view_drawing = [this] { return view_drawing.load(); };
  // The way back from enter_rotation. The choice is set first because the resize shows whichever
  // pane it names, and the view pane is hidden here because the resize hides neither pane.
  rotate_controls_->restore_mesh_pane = [this] {
    mesh_choice = true;
    view_pane_->Hide();
    GUIresizesidepanel(worker_count ? worker_count() : 0);
  };

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  // Height is shared by these proportions among the visible parts, as the sizer leaves out hidden
  // windows. With the gauge and two plots shown, the pad gets 15 of 15 + 2 + 10 + 1 = 28 shares.
  sizer->Add(pad_, 15, wxEXPAND);
  sizer->Add(icon_window_, 0, wxALIGN_CENTER);
  sizer->Add(progress_, 2, wxEXPAND);
  sizer->Add(nodes_, 5, wxEXPAND);
  sizer->Add(conv_, 5, wxEXPAND);
  sizer->Add(error_, 5, wxEXPAND);
  sizer->Add(time_, 5, wxEXPAND);
  sizer->AddStretchSpacer(1);
  sizer->Add(mesh_pane_, 0, wxEXPAND);
  sizer->Add(view_pane_, 0, wxEXPAND);
  sizer->Add(rotate_controls_, 0, wxEXPAND);
  sizer->SetMinSize(kWidth, 600);
  SetSizer(sizer);
  sizer->SetSizeHints(this);
  Layout();
  Bind(wxEVT_SIZE, &SidePanel::on_size, this);
  Show();
}

SidePanel::~SidePanel() {
  if (progress_) progress_->Hide();
}

int SidePanel::setline(int line, const char* label, const char* value) {
  StatusPad& p = *pad_;
  if (line < 0 || line > p.line_count()) return 0;
  if (line == 0) {
    p.labels.emplace_back(label ? label : "");
    p.values.emplace_back(value ? value : "");
    line = p.line_count();
  } else {
    // Null leaves that half of the line alone, which is how the value-only reports replace a
    // number and keep its label.
    if (label) p.labels[line - 1] = label;
    if (value) p.values[line - 1] = value;
  }
  p.changed = true;
  return line;
}

int SidePanel::report(int line, const char* label, const char* value, bool locked) {
  // The caller already holds the pad's lock here, so it is not taken a second time.
  if (locked) return setline(line, label, value);
  Locker guard(pad_->lock, "SidePanel::report", slot());
  return setline(line, label, value);
}

int SidePanel::report_text(int line, const char* label, const char* value, bool locked) {
  return report(line, label, value, locked);
}

int SidePanel::report_int(int line, const char* label, int value, bool locked) {
  char text[40];
  std::snprintf(text, sizeof text, "%d", value);
  return report(line, label, text, locked);
}

int SidePanel::report_int_value(int line, int value, bool locked) {
  return report_int(line, nullptr, value, locked);
}

int SidePanel::report_int2(int line, const char* label, int a, int b, bool locked) {
  char text[40];
  std::snprintf(text, sizeof text, "%d,%d", a, b);
  return report(line, label, text, locked);
}

int SidePanel::report_int2_value(int line, int a, int b, bool locked) {
  return report_int2(line, nullptr, a, b, locked);
}

int SidePanel::report_real(int line, const char* label, double value, bool locked) {
  // A text of its own per call: worker threads may report reals side by side.
  BString text;
  text.format_double(value, 7, true, false);
  return report(line, label, text.c_str(), locked);
}

int SidePanel::report_real_value(int line, double value, bool locked) {
  return report_real(line, nullptr, value, locked);
}

// Drops the given line and all below it: with five lines, 3 keeps the first two, while 0 and 1
// both empty the pad. Labels and values are cut to the same length because draw indexes them
// together.
void SidePanel::clear_report(int line, bool locked) {
  auto drop = [&] {
    StatusPad& p = *pad_;
    const int from = std::max(line, 1);
    if (from <= p.line_count()) {
      p.labels.resize(from - 1);
      p.values.resize(from - 1);
    }
    p.changed = true;
  };
  if (locked) {
    drop();
    return;
  }
  Locker guard(pad_->lock, "SidePanel::report", slot());
  drop();
}

void SidePanel::resizesidepanel(int flags, int icon) {
  // The wanted flags are stored before the layout is asked for, because the task carries only the
  // icon number and the main thread reads the flags from the panel.
  progress_wanted = (flags & kWantProgress) ? 1 : 0;
  conv_->wanted = (flags & kWantConv) ? 1 : 0;
  nodes_->wanted = (flags & kWantNodes) ? 1 : 0;
  error_->wanted = (flags & kWantError) ? 1 : 0;
  time_->wanted = (flags & kWantTime) ? 1 : 0;
  if (on_main_thread()) {
    GUIresizesidepanel(icon);
    return;
  }
  main_thread_call(kTaskResizeSidePanel, this, icon, nullptr, 0, nullptr,
                   "SidePanel::resizesidepanel->sem");
}

// Main thread only, as it changes windows. It works from stored state, so size events and pane
// switches can repeat it without knowing which parts were asked for.
void SidePanel::GUIresizesidepanel(int icon) {
  pad_->fit_font();
  if (progress_) {
    progress_->gauge_shown = progress_wanted != 0;
    progress_->Show(progress_wanted != 0);
  }
  nodes_->Show(nodes_->wanted != 0);
  conv_->Show(conv_->wanted != 0);
  error_->Show(error_->wanted != 0);
  time_->Show(time_->wanted != 0);
  // A count of 0 keeps the present icon, so callers without a worker count can pass 0.
  if (icon > 0) {
    icon_window_->SetBitmap(status_icon(std::min(icon, 9)));
    icon_window_->Show();
  }
  // Only the chosen pane is shown; whoever changes mesh_choice has to hide the other one.
  wxWindow* pane = mesh_choice ? mesh_pane_ : view_pane_;
  pane->Layout();
  pane->Show();
  Layout();
  pad_->changed = true;
}

// The painting half of the reports: job threads raise the flags, and this call repaints just the
// parts that changed.
void SidePanel::check_refresh() {
  if (pad_->changed) {
    pad_->Refresh();
    pad_->changed = false;
  }
  if (progress_ && progress_wanted) progress_->check_refresh();
  StatusPlot* plots[] = {nodes_, conv_, error_, time_};
  for (StatusPlot* plot : plots) {
    if (plot && plot->changed) {
      plot->repaint();
      plot->changed = false;
    }
  }
}

StatusPlot* SidePanel::status_plot(int kind) const {
  switch (kind) {
    case WindowServices::kConvergencePlot:
      return conv_;
    case WindowServices::kErrorPlot:
      return error_;
    case WindowServices::kTimeStepPlot:
      return time_;
    default:
      return nullptr;
  }
}

void SidePanel::hide_legends() {
  StatusPlot* plots[] = {nodes_, conv_, error_, time_};
  for (StatusPlot* plot : plots)
    if (plot->legend()) plot->legend()->Hide();
}

void SidePanel::on_size(wxSizeEvent& event) {
  GUIresizesidepanel(worker_count ? worker_count() : 0);
  // Skipping the event lets the toolkit's own size handling run as well.
  event.Skip();
}

void SidePanel::enter_rotation(PlotPane* pane, double polar, double azimuth) {
  mesh_pane_->Hide();
  view_pane_->Show();
  // Has to be cleared before the resize below, which would otherwise show the mesh pane again.
  mesh_choice = false;
  rotate_controls_->start(pane, polar, azimuth);
  rotate_controls_->Layout();
  view_pane_->Layout();
  Layout();
  GUIresizesidepanel(worker_count ? worker_count() : 0);
  Refresh();
}

namespace {
// The pane's page keeps its side panel as the parent of pane 0.
bool enter_rotation(PlotPane* pane, double polar, double azimuth) {
  // A pane does not know its column, so the way leads through its panel to pane 0, whose parent is
  // the column. False means that no column was found and nothing was changed.
  PlotPane* mesh = pane && pane->panel ? pane->panel->getplot(0) : nullptr;
  auto* side = mesh ? dynamic_cast<SidePanel*>(mesh->GetParent()) : nullptr;
  if (!side) return false;
  side->enter_rotation(pane, polar, azimuth);
  return true;
}
}  // namespace

void install_side_panel_tasks() {
  task_list().set_task_handler(kTaskResizeSidePanel, resize_task);
  set_pane_rotate_entry(enter_rotation);
}

// There is a single hook: a new one replaces the earlier, and null switches it off.
void set_side_panel_relayout_hook(void (*hook)()) { g_relayout_hook = hook; }
