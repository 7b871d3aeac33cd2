// The four history plots of a job's status column (mesh size, solver
// convergence, error measures, time step). The engine feeds them from the
// job thread and from worker threads: the data operations only change the
// traces under the plot's lock and mark the plot changed; the main thread
// repaints a changed plot when the status column asks for it.
#pragma once

#include <wx/panel.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "base/locks.h"

class wxDC;
class wxFont;
class wxPen;
class StatusHelp;
class StatusPlotwin;

// Program-wide drawing objects of the plots (main thread).
const wxPen& status_trace_pen(int trace);  // trace 0..4
const wxPen& status_limit_pen();
const wxPen& status_limit_pen2();
wxFont& status_title_font();  // set by the application at start-up
wxFont& status_label_font();

class StatusPlot : public wxPanel {
 public:
  static constexpr int kTraces = 5;
  // The empty range: the single-precision 1e37 the ranges start from.
  static constexpr double kEmptyMin = static_cast<double>(1e37f);
  static constexpr double kEmptyMax = -static_cast<double>(1e37f);
  // Where a non-positive y lands on a log scale.
  static constexpr double kLogFloor = -50.0;

  StatusPlot(wxWindow* parent, const char* title);
  ~StatusPlot() override;

  // ---- data operations (any thread) ----
  // title may be null (keeps the stored one). A bound > 0 becomes fixed.
  void setup(const char* title, int traces, bool log, double minimum, double maximum);
  void rename(const char* title);
  void push_bar(double value);
  void push_bar2(double value);
  void clear();
  void reset(int traces);
  // trace 0..4; a trace outside that is ignored.
  void push_xy(int trace, double x, double y);
  // Appends y at one more than the trace's last x (the engine's pushes).
  void push_next(int trace, double y);
  // The x of the last point pushed onto trace (0 after a clear).
  double last_x(int trace);
  // The number of traces drawn.
  int trace_count();
  // Publishes and trims to the last 201 points of the longest trace.
  void sync();

  // A copy of the data, taken under the lock.
  struct Snapshot {
    std::vector<double> x[kTraces];
    std::vector<double> y[kTraces];
    int traces = 0;
    bool log = false;
    bool bar1_on = false, bar2_on = false;
    double bar1 = 0, bar2 = 0;
    double xmin = kEmptyMin, xmax = kEmptyMax, ymin = kEmptyMin, ymax = kEmptyMax;
    std::string title;
  };
  Snapshot snapshot();

  // The scale labels of a w x h area: (exponent, row of its power of ten).
  static std::vector<std::pair<int, int>> label_rows(const Snapshot& s, int h);
  // Paints the area: white, the bars, the traces, the labels.
  static void draw(wxDC& dc, const Snapshot& s, int w, int h);

  // ---- main thread ----
  void repaint();
  void toggle_legend();
  StatusHelp* legend() const { return legend_; }
  StatusPlotwin* area() const { return area_; }
  // Legend line 1..6 (main thread, or under the plot's lock).
  std::string legend_line(int line);

  // Read by the status column's re-layout; written by its callers first.
  std::atomic<unsigned char> wanted{1};
  std::atomic<bool> changed{false};

 protected:
  // Subclass constructors: the scale and legend lines 1..5.
  void set_scale_and_legend(bool log, const std::vector<const char*>& lines);
  void set_legend_line(int line, const char* text);  // takes the lock

 private:
  friend class StatusHelp;
  void clear_locked();
  void push_locked(int trace, double x, double y);

  BMutex lock_;
  bool log_ = false;
  bool bar1_on_ = false, bar2_on_ = false;
  bool fixed_min_ = false, fixed_max_ = false;
  std::string frame_title_;
  // Kept as a copy: the solvers build their titles in buffers they refill.
  std::string current_title_;
  std::vector<double> x_[kTraces];
  std::vector<double> y_[kTraces];
  double bar1_ = 0, bar2_ = 0;
  double xmin_ = kEmptyMin, xmax_ = kEmptyMax, ymin_ = kEmptyMin, ymax_ = kEmptyMax;
  double fixed_ymin_ = 0, fixed_ymax_ = 0;
  double last_x_[kTraces] = {};
  int window_ = 200;
  int traces_ = 0;
  StatusPlotwin* area_ = nullptr;
  StatusHelp* legend_ = nullptr;
};

// The drawing area of one plot; a left click toggles the legend.
class StatusPlotwin : public wxPanel {
 public:
  explicit StatusPlotwin(StatusPlot* parent);
};

// The legend window of a plot; it floats over the main window and a click
// hides it.
class StatusHelp : public wxWindow {
 public:
  explicit StatusHelp(StatusPlot* plot);
  ~StatusHelp() override;
  static constexpr const char* kDefaultLine = "This is a dialog to explain status plots.";

 private:
  friend class StatusPlot;
  void paint_evt(wxPaintEvent& event);
  std::string lines_[6];  // guarded by the owner's lock
  StatusPlot* owner_;
  int line_pos_[6] = {};
};

class NodeStatus : public StatusPlot {
 public:
  NodeStatus(wxWindow* parent, const char* title);
};

class ConvStatus : public StatusPlot {
 public:
  ConvStatus(wxWindow* parent, const char* title);
  void start(int traces, double target);
};

class ErrorStatus : public StatusPlot {
 public:
  ErrorStatus(wxWindow* parent, const char* title);
  void start(int traces, double limit, double minimum);
  void start_timed(int traces, double space_limit, double space_minimum, double time_limit,
                   double time_minimum);

 private:
  void start_points(int traces);
};

class TimeStatus : public StatusPlot {
 public:
  TimeStatus(wxWindow* parent, const char* title);
  void start(int traces);
};
