// The status column on the left of every job page: the pad of status lines,
// the worker-thread icon, the progress gauge, the four history plots and
// the two small mesh and view panes.
//
// The report family may be called from any thread: it changes the pad's
// lines under the pad lock and marks the pad changed; the main thread
// repaints in check_refresh (the notebook's status timer). Re-laying the
// column out is a window operation: resizesidepanel hands it to the main
// thread (task 35) and waits.
#pragma once

#include <wx/bitmap.h>
#include <wx/panel.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "base/locks.h"

class wxDC;
class wxStaticBitmap;
class ConvStatus;
class FDrawing;
class Progress;
class ErrorStatus;
class NodeStatus;
class PlotPane;
class RotateControls;
class StatusPlot;
class TimeStatus;

class StatusPad : public wxPanel {
 public:
  static constexpr int kMargin = 5;
  static constexpr int kMaxRows = 18;
  static constexpr int kMinPitch = 4;
  static constexpr int kMaxPitch = 18;

  explicit StatusPad(wxWindow* parent);
  ~StatusPad() override;

  // The pitch for a pad height and a rows count (already bounded).
  static int pitch_for(int height, int rows);
  // rows = min(max(rows, line count), 18); the pitch from the height; the
  // pad's font gets the pitch as its pixel height. Main thread, without
  // the pad lock.
  void fit_font();
  void set_size(int width, int height);

  // Paints the lines on dc over a w x h area: line 1 blue, the others black,
  // values right-aligned. The caller holds the pad lock.
  void draw(wxDC& dc, int w, int h);

  int pitch() const { return pitch_; }
  int rows() const { return rows_; }

  // The lines, 1-based (lines_[0] unused); guarded by lock.
  BMutex lock;
  std::vector<std::string> labels;
  std::vector<std::string> values;
  int line_count() const { return static_cast<int>(labels.size()); }
  std::atomic<bool> changed{false};

 private:
  void paint_evt(wxPaintEvent& event);
  void fit_rows(int lines);
  int width_ = 180;
  int height_ = 220;
  int pitch_ = 0;
  int rows_ = 10;
};

class SidePanel : public wxPanel {
 public:
  // Plot flags of resizesidepanel.
  enum : int { kWantProgress = 1, kWantConv = 2, kWantNodes = 4, kWantError = 8, kWantTime = 16 };
  static constexpr int kWidth = 180;

  SidePanel(wxWindow* page, const wxPoint& position, const wxSize& size);
  ~SidePanel() override;

  // ---- status lines, any thread ----
  // Each returns the line it wrote, 0 when it wrote nothing. Line 0 appends.
  // A null label or value keeps that half. locked: the caller holds
  // pad().lock.
  int report(int line, const char* label, const char* value, bool locked);
  int report_text(int line, const char* label, const char* value, bool locked);
  int report_int(int line, const char* label, int value, bool locked);
  int report_int_value(int line, int value, bool locked);
  int report_int2(int line, const char* label, int a, int b, bool locked);
  int report_int2_value(int line, int a, int b, bool locked);
  int report_real(int line, const char* label, double value, bool locked);
  int report_real_value(int line, double value, bool locked);
  // Drops the lines from line on (a line below 1 counts as 1).
  void clear_report(int line, bool locked);

  // ---- re-layout ----
  // Any thread: stores the wanted flags, then lays the column out on the
  // main thread (waiting for it off the main thread). icon <= 0 keeps the
  // icon.
  void resizesidepanel(int flags, int icon);
  // Main thread.
  void GUIresizesidepanel(int icon);
  void check_refresh();
  void hide_legends();

  // The plot of a WindowServices plot kind (1 convergence, 2 error, 3 time
  // step), null for any other.
  StatusPlot* status_plot(int kind) const;

  StatusPad& pad() { return *pad_; }
  NodeStatus* nodes_plot() const { return nodes_; }
  ConvStatus* conv_plot() const { return conv_; }
  ErrorStatus* error_plot() const { return error_; }
  TimeStatus* time_plot() const { return time_; }
  wxStaticBitmap* thread_icon() const { return icon_window_; }
  Progress* progress() const { return progress_; }
  // Plot pane 0 of the page's plot panel ("Mesh") and the rotation
  // preview ("View").
  PlotPane* mesh_pane() const { return mesh_pane_; }
  PlotPane* view_pane() const { return view_pane_; }
  // The rotation controls in the column (hidden outside rotation mode).
  RotateControls* rotate_controls() const { return rotate_controls_; }
  // Rotation mode for the pane: the "View" pane and the controls take the
  // "Mesh" pane's place, the sliders the angles (degrees). Main thread.
  void enter_rotation(PlotPane* pane, double polar, double azimuth);
  // The thread icons 1..9 (built by the first side panel).
  static const wxBitmap& status_icon(int n);

  // Set when the mesh pane, clear when the view pane is to be shown.
  std::atomic<bool> mesh_choice{true};
  // The progress panel's wanted flag, read by the re-layout.
  std::atomic<unsigned char> progress_wanted{1};
  // The drawings of the mesh and view panes, made and stored by the
  // engine's plot set-up and the viewer (not owned).
  std::atomic<FDrawing*> mesh_drawing{nullptr};
  std::atomic<FDrawing*> view_drawing{nullptr};
  // The worker count a resize of a script page shows; a view page has none.
  std::function<int()> worker_count;

 private:
  int setline(int line, const char* label, const char* value);
  void on_size(wxSizeEvent& event);

  StatusPad* pad_ = nullptr;
  Progress* progress_ = nullptr;
  wxStaticBitmap* icon_window_ = nullptr;
  NodeStatus* nodes_ = nullptr;
  ConvStatus* conv_ = nullptr;
  ErrorStatus* error_ = nullptr;
  TimeStatus* time_ = nullptr;
  PlotPane* mesh_pane_ = nullptr;
  PlotPane* view_pane_ = nullptr;
  RotateControls* rotate_controls_ = nullptr;
};

// Program start-up (main thread): the handler of task 35.
void install_side_panel_tasks();
// Called on the main thread after each re-layout a job asked for (the
// program's window probe).
void set_side_panel_relayout_hook(void (*hook)());
