/*
 * Keeps the points of up to five traces per status plot and draws them with limit bars, exponent
 * labels and a click-up legend. Data calls come from any thread and change the traces under the
 * plot's lock, setting the changed flag; painting takes a snapshot under the same lock and draws
 * from that copy. On a log scale values become natural logs as they are stored, so a start routine
 * runs setup first, then empties the traces, then pushes its first points. The subclasses differ
 * only in scale, legend texts and start sequence. Plot and legend window point at each other, and
 * whichever is destroyed first clears the other's pointer.
 */
#include "gui/shell/status_plots.h"

#include <wx/dcclient.h>
#include <wx/pen.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/thread_context.h"
#include "drawing/palette.h"

namespace {

// Log plots store natural logs but label powers of ten, so one decade is this far apart in stored
// units.
constexpr double kLn10 = 2.302585092994046;

wxColour named(const char* name) {
  int r = 0, g = 0, b = 0;
  rgb_by_name(name, r, g, b);
  return wxColour(static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                  static_cast<unsigned char>(b));
}

// A row or column as a pixel; far-off values are pinned so that the
// conversion stays defined and the toolkit clips the line.
int to_pixel(double v) {
  // Written as a negated comparison so that NaN is pinned here too; casting NaN or an out-of-range
  // double to int is undefined.
  if (!(v > -1e6)) return -1000000;
  if (v > 1e6) return 1000000;
  return static_cast<int>(v);
}

int slot() { return current_thread_index(-1); }

}  // namespace

const wxPen& status_trace_pen(int trace) {
  static const char* const kNames[StatusPlot::kTraces] = {"gray40", "red2", "orange",
                                                          "mediumseagreen", "mediumorchid"};
  static std::unique_ptr<wxPen> pens[StatusPlot::kTraces];
  // An index outside the table takes the nearest end, so trace 7 draws with the pen of trace 4.
  trace = std::clamp(trace, 0, StatusPlot::kTraces - 1);
  // Pens are made on first use because toolkit drawing objects cannot be built before the toolkit
  // has started. The table has no lock, which is why only the main thread may call this.
  if (!pens[trace]) pens[trace] = std::make_unique<wxPen>(named(kNames[trace]), 1, wxPENSTYLE_SOLID);
  return *pens[trace];
}

const wxPen& status_limit_pen() {
  static wxPen pen(named("lightsalmon"), 1, wxPENSTYLE_SOLID);
  return pen;
}

const wxPen& status_limit_pen2() {
  static wxPen pen(named("lightskyblue"), 1, wxPENSTYLE_SOLID);
  return pen;
}

// Returns a changeable reference so that start-up can replace the font. Each plot hands it to its
// frame in the constructor, so a later change does not reach frames already built.
wxFont& status_title_font() {
  static wxFont font = [] {
    wxFont f = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    f.SetWeight(wxFONTWEIGHT_BOLD);
    return f;
  }();
  return font;
}

wxFont& status_label_font() {
  static wxFont font = [] {
    wxFont f = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    f.SetWeight(wxFONTWEIGHT_NORMAL);
    f.SetPointSize(6);
    return f;
  }();
  return font;
}

// ---- StatusPlot ----

StatusPlot::StatusPlot(wxWindow* parent, const char* title)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER,
              "panel"),
      frame_title_(title ? title : "") {
  auto* frame = new wxStaticBox(this, wxID_ANY, wxString::FromUTF8(frame_title_), wxDefaultPosition,
                                wxDefaultSize, 0, "groupBox");
  frame->SetFont(status_title_font());
  auto* sizer = new wxStaticBoxSizer(frame, wxVERTICAL);
  area_ = new StatusPlotwin(this);
  sizer->Add(area_, 20, wxEXPAND);
  sizer->SetMinSize(-1, 40);
  SetSizer(sizer);
  Hide();
  // The legend moves itself under the top-level window as it is built, so this panel does not
  // delete it as a child; the destructor has to.
  legend_ = new StatusHelp(this);
  legend_->Hide();
}

StatusPlot::~StatusPlot() {
  // The legend lives under the main window; it goes with its plot.
  if (legend_) {
    // Cleared before Destroy so that the legend's destructor does not write back into a plot that
    // is going away.
    legend_->owner_ = nullptr;
    legend_->Destroy();
  }
}

// Points already stored are not converted when log changes, so callers empty the traces
// afterwards. A bound of zero or less does not release one fixed earlier; it leaves it as it was.
// On a log scale a maximum of 10 is stored as about 2.303.
void StatusPlot::setup(const char* title, int traces, bool log, double minimum, double maximum) {
  Locker guard(lock_, "StatusPlot::setup", slot());
  if (title) current_title_ = title;
  traces_ = std::clamp(traces, 0, kTraces);
  log_ = log;
  if (minimum > 0) {
    fixed_ymin_ = log ? std::log(minimum) : minimum;
    ymin_ = fixed_ymin_;
    fixed_min_ = true;
  }
  if (maximum > 0) {
    fixed_ymax_ = log ? std::log(maximum) : maximum;
    ymax_ = fixed_ymax_;
    fixed_max_ = true;
  }
  window_ = 200;
  changed = true;
}

void StatusPlot::rename(const char* title) {
  Locker guard(lock_, "StatusPlot::rename", slot());
  if (title) current_title_ = title;
  changed = true;
}

void StatusPlot::push_bar(double value) {
  Locker guard(lock_, "StatusPlot::push_bar", slot());
  // The value is converted with the scale in force now, so the scale must be set before the bar is
  // pushed. Zero or less has no logarithm and goes to the floor.
  bar1_ = log_ ? (value > 0 ? std::log(value) : kLogFloor) : value;
  bar1_on_ = true;
  changed = true;
}

void StatusPlot::push_bar2(double value) {
  Locker guard(lock_, "StatusPlot::push_bar2", slot());
  bar2_ = log_ ? (value > 0 ? std::log(value) : kLogFloor) : value;
  bar2_on_ = true;
  changed = true;
}

// The caller holds lock_. Bars, the trace count and fixed bounds survive; a range that is not
// fixed goes back to its inverted empty state, so that the next point sets both ends.
void StatusPlot::clear_locked() {
  for (int i = 0; i < kTraces; ++i) {
    x_[i].clear();
    y_[i].clear();
    last_x_[i] = 0;
  }
  xmin_ = kEmptyMin;
  xmax_ = kEmptyMax;
  if (!fixed_min_) ymin_ = kEmptyMin;
  if (!fixed_max_) ymax_ = kEmptyMax;
  changed = true;
}

void StatusPlot::clear() {
  Locker guard(lock_, "StatusPlot::clear", slot());
  clear_locked();
}

// Emptying and changing the count happen under one lock, so a snapshot cannot catch the old count
// with the new traces.
void StatusPlot::reset(int traces) {
  Locker guard(lock_, "StatusPlot::clear", slot());
  clear_locked();
  traces_ = std::clamp(traces, 0, kTraces);
}

// The caller holds lock_. A trace at or above the drawn count is still stored and still widens the
// ranges; it is just not drawn.
void StatusPlot::push_locked(int trace, double x, double y) {
  if (trace < 0 || trace >= kTraces) return;
  x_[trace].push_back(x);
  last_x_[trace] = x;
  // Must come before the range update, because ymin_ and ymax_ are in stored units. A NaN also
  // fails the test and lands on the floor.
  if (log_) y = y > 0 ? std::log(y) : kLogFloor;
  y_[trace].push_back(y);
  xmin_ = std::min(xmin_, x);
  xmax_ = std::max(xmax_, x);
  if (!fixed_min_) ymin_ = std::min(ymin_, y);
  if (!fixed_max_) ymax_ = std::max(ymax_, y);
  changed = true;
}

void StatusPlot::push_xy(int trace, double x, double y) {
  Locker guard(lock_, "StatusPlot::push_xy", slot());
  push_locked(trace, x, y);
}

void StatusPlot::push_next(int trace, double y) {
  if (trace < 0 || trace >= kTraces) return;
  Locker guard(lock_, "StatusPlot::push_xy", slot());
  // The last x is read under the same lock as the push, so two threads cannot both take the same
  // next x. After a clear the first point lands at x = 1.
  push_locked(trace, last_x_[trace] + 1, y);
}

int StatusPlot::trace_count() {
  Locker guard(lock_, "StatusPlot::trace_count", slot());
  return traces_;
}

double StatusPlot::last_x(int trace) {
  if (trace < 0 || trace >= kTraces) return 0;
  Locker guard(lock_, "StatusPlot::last_x", slot());
  return last_x_[trace];
}

void StatusPlot::sync() {
  Locker guard(lock_, "StatusPlot::sync", slot());
  if (!changed) return;
  int longest = -1;
  size_t count = 0;
  // Only drawn traces compete for the longest; on a tie the lower index wins.
  for (int i = 0; i < traces_; ++i) {
    if (x_[i].size() > count) {
      count = x_[i].size();
      longest = i;
    }
  }
  if (longest < 0 || count <= static_cast<size_t>(window_)) return;
  // With 250 points at x = 1 to 250 and a window of 200, this is element 49, x = 50, which leaves
  // 201 points. Other traces are cut at the same x, not at the same count, so that they stay
  // aligned. The y range is not narrowed by the cut.
  const double cut = x_[longest][count - window_ - 1];
  xmin_ = cut;
  for (int i = 0; i < kTraces; ++i) {
    std::vector<double>& x = x_[i];
    std::vector<double>& y = y_[i];
    const size_t n = x.size();
    // Skips traces too short to trim and those that already start at or after the cut.
    if (n < 2 || !(x[0] < cut)) continue;
    size_t kept = 0;
    for (size_t k = 0; k < n; ++k) {
      if (x[k] < cut) {
        // The segment crossing the cut is shortened instead of dropped, so the line still reaches
        // the left edge. With points (40, 2) and (60, 4) and a cut of 50, the first becomes (50,
        // 3).
        if (k + 1 < n && x[k + 1] > cut && x[k + 1] > x[k]) {
          // y has to be worked out before x[k] is overwritten, since the interpolation uses the
          // old x.
          y[k] += (cut - x[k]) * (y[k + 1] - y[k]) / (x[k + 1] - x[k]);
          x[k] = cut;
        } else if (k + 1 == n) {
          // A trace that ends before the cut keeps its last point, moved onto the cut, so it does
          // not become empty.
          x[k] = cut;
        }
      }
      // Compacts in place; kept never passes k, so no unread point is overwritten.
      if (x[k] >= cut) {
        x[kept] = x[k];
        y[kept] = y[k];
        ++kept;
      }
    }
    x.resize(kept);
    y.resize(kept);
  }
}

// Copies everything a paint needs, so the slow drawing runs without the lock and does not hold up
// threads that push points.
StatusPlot::Snapshot StatusPlot::snapshot() {
  Locker guard(lock_, "StatusPlot::paint_evt", slot());
  Snapshot s;
  for (int i = 0; i < kTraces; ++i) {
    s.x[i] = x_[i];
    s.y[i] = y_[i];
  }
  s.traces = traces_;
  s.log = log_;
  s.bar1_on = bar1_on_;
  s.bar2_on = bar2_on_;
  s.bar1 = bar1_;
  s.bar2 = bar2_;
  s.xmin = xmin_;
  s.xmax = xmax_;
  s.ymin = ymin_;
  s.ymax = ymax_;
  s.title = current_title_;
  return s;
}

namespace {

double y_scale(const StatusPlot::Snapshot& s, int h) {
  // The tenth of the magnitudes keeps a flat trace from dividing by zero: with both ends at 100
  // the span is 20. The last term covers a range that is all zero.
  const double span = std::max({0.1 * (std::fabs(s.ymin) + std::fabs(s.ymax)), s.ymax - s.ymin, 1e-20});
  return h / span;
}

}  // namespace

std::vector<std::pair<int, int>> StatusPlot::label_rows(const Snapshot& s, int h) {
  std::vector<std::pair<int, int>> rows;
  if (!(s.xmax > s.xmin) || !(s.ymax >= s.ymin)) return rows;
  const double ys = y_scale(s, h);
  int t = 0;
  double v = 0;
  if (s.log) {
    // The cast drops the fraction towards zero. A ymin of -8.52 (the log of 0.0002) gives -3.7 and
    // so starts at -3, the first decade inside the range; a positive ymin starts at or below the
    // range.
    t = static_cast<int>(s.ymin / kLn10);
    v = t * kLn10;
  } else {
    // Starting no lower than a tenth of the maximum keeps a linear scale to a few labels. For a
    // range of 0 to 5000 the start is 500, so t is 2 and the labels stand at 100 and 1000.
    const double start = std::max(0.1 * s.ymax, s.ymin);
    // A linear scale without a positive maximum has no power of ten to show and gets no labels.
    if (!(start > 0) || !std::isfinite(start)) return rows;
    t = static_cast<int>(std::log10(start));
    v = std::pow(10.0, t);
    if (!(v > 0) || !std::isfinite(v)) return rows;
  }
  while (v <= s.ymax) {
    rows.emplace_back(t, to_pixel((s.ymax - v) * ys));
    ++t;
    if (s.log)
      v += kLn10;
    else
      v *= 10;
  }
  return rows;
}

void StatusPlot::draw(wxDC& dc, const Snapshot& s, int w, int h) {
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  // Needs two different x values. An empty plot fails as well, since its range starts inverted,
  // and stays white.
  if (!(s.xmax > s.xmin)) return;
  const double xs = w / (s.xmax - s.xmin);
  const double ys = y_scale(s, h);
  auto row = [&](double v) { return to_pixel((s.ymax - v) * ys); };
  auto col = [&](double x) { return to_pixel((x - s.xmin) * xs); };
  // Bars go first so that the traces are drawn over them.
  if (s.bar1_on) {
    dc.SetPen(status_limit_pen());
    dc.DrawLine(0, row(s.bar1), w, row(s.bar1));
  }
  if (s.bar2_on) {
    dc.SetPen(status_limit_pen2());
    dc.DrawLine(0, row(s.bar2), w, row(s.bar2));
  }
  for (int i = 0; i < s.traces; ++i) {
    dc.SetPen(status_trace_pen(i));
    const std::vector<double>& x = s.x[i];
    const std::vector<double>& y = s.y[i];
    for (size_t k = 1; k < x.size(); ++k)
      dc.DrawLine(col(x[k - 1]), row(y[k - 1]), col(x[k]), row(y[k]));
  }
  dc.SetFont(status_label_font());
  dc.SetTextForeground(*wxBLACK);
  for (const auto& [t, r] : label_rows(s, h)) dc.DrawText(wxString::Format("%d", t), 0, r - 4);
}

void StatusPlot::repaint() {
  Refresh();
  area_->Refresh();
}

void StatusPlot::toggle_legend() {
  // The pointer is null once the main window has destroyed the legend.
  if (!legend_) return;
  if (legend_->IsShown()) {
    legend_->Hide();
    return;
  }
  const wxPoint at = GetPosition();
  const wxSize size = GetSize();
  legend_->SetSize(at.x + size.x + 5, at.y + 25, -1, -1, wxSIZE_AUTO);
  legend_->Show();
  legend_->Raise();
}

std::string StatusPlot::legend_line(int line) {
  if (line < 1 || line > 6) return {};
  Locker guard(lock_, "StatusPlot::legend_line", slot());
  return legend_ ? legend_->lines_[line - 1] : std::string();
}

void StatusPlot::set_scale_and_legend(bool log, const std::vector<const char*>& lines) {
  Locker guard(lock_, "StatusPlot::legend", slot());
  log_ = log;
  // Stops at five lines because the sixth is kept for the limit bar. The pointers must not be
  // null, as they are assigned to strings.
  for (size_t i = 0; legend_ && i < lines.size() && i < 5; ++i) legend_->lines_[i] = lines[i];
}

// line must be 1 to 6, since it is used as an index unchecked, and text must not be null.
void StatusPlot::set_legend_line(int line, const char* text) {
  Locker guard(lock_, "StatusPlot::legend", slot());
  if (legend_) legend_->lines_[line - 1] = text;
}

// ---- StatusPlotwin ----

StatusPlotwin::StatusPlotwin(StatusPlot* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER,
              "panel") {
  // The paint clears the area itself.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
  Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
    wxPaintDC dc(this);
    auto* plot = static_cast<StatusPlot*>(GetParent());
    const wxSize size = GetClientSize();
    StatusPlot::draw(dc, plot->snapshot(), size.x, size.y);
    plot->changed = false;
  });
  // The toolkit turns a quick second press into a double click: that is a
  // click all the same.
  auto toggle = [this](wxMouseEvent&) { static_cast<StatusPlot*>(GetParent())->toggle_legend(); };
  Bind(wxEVT_LEFT_DOWN, toggle);
  Bind(wxEVT_LEFT_DCLICK, toggle);
}

// ---- StatusHelp ----

StatusHelp::StatusHelp(StatusPlot* plot)
    : wxWindow(plot, wxID_ANY, wxPoint(10, 10), wxSize(50, 20), wxBORDER_SIMPLE | wxSTAY_ON_TOP,
               "panel"),
      owner_(plot) {
  // It floats over the page, so it belongs to the main window.
  if (wxWindow* top = wxGetTopLevelParent(plot)) Reparent(top);
  for (int i = 0; i < 5; ++i) lines_[i] = kDefaultLine;
  lines_[5] = "--- Errlim target";
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &StatusHelp::paint_evt, this);
  Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) { Hide(); });
  Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent&) { Hide(); });
}

StatusHelp::~StatusHelp() {
  // Destroyed with the main window before its plot: the plot forgets it.
  if (owner_) owner_->legend_ = nullptr;
}

void StatusHelp::paint_evt(wxPaintEvent&) {
  wxPaintDC dc(this);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  if (!owner_) return;
  wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  font.SetWeight(wxFONTWEIGHT_NORMAL);
  font.SetPointSize(8);
  dc.SetFont(font);
  std::string text[6];
  int n = 0;
  bool bar = false;
  {
    // The texts are copied under the plot's lock, and measuring and drawing follow after its
    // release. The trace count was clamped to five, so it cannot run into the bar's line.
    Locker guard(owner_->lock_, "StatusHelp::paint_evt", slot());
    n = owner_->traces_;
    bar = owner_->bar1_on_;
    for (int i = 0; i < 6; ++i) text[i] = lines_[i];
  }
  int y = 8, widest = 10;
  auto place = [&](int i) {
    line_pos_[i] = y;
    const wxSize ext = dc.GetTextExtent(wxString::FromUTF8(text[i]));
    y += ext.y + 2;
    widest = std::max(widest, ext.x);
  };
  for (int i = 0; i < n; ++i) place(i);
  if (bar) place(5);
  SetSize(-1, -1, widest + 20, y + 10, wxSIZE_AUTO);
  for (int i = 0; i < n; ++i) {
    dc.SetTextForeground(status_trace_pen(i).GetColour());
    dc.DrawText(wxString::FromUTF8(text[i]), 5, line_pos_[i]);
  }
  if (bar) {
    dc.SetTextForeground(status_limit_pen().GetColour());
    dc.DrawText(wxString::FromUTF8(text[5]), 5, line_pos_[5]);
  }
}

// ---- the four plots ----

NodeStatus::NodeStatus(wxWindow* parent, const char* title) : StatusPlot(parent, title) {
  set_scale_and_legend(false, {"--- Mesh Nodes", "--- Mesh Cells"});
}

ConvStatus::ConvStatus(wxWindow* parent, const char* title) : StatusPlot(parent, title) {
  set_scale_and_legend(true, {"--- Conjugate Gradient Convergence error", "--- PDE Residual Error"});
}

// The first points have the value 1, which is 0 on the log scale. The plot stays blank until a
// point with another x arrives, as both start at x = 1.
void ConvStatus::start(int traces, double target) {
  setup("log Convergence", traces, true, target, 10);
  reset(traces);
  push_xy(0, 1, 1);
  push_xy(1, 1, 1);
  sync();
}

ErrorStatus::ErrorStatus(wxWindow* parent, const char* title) : StatusPlot(parent, title) {
  set_scale_and_legend(true, {"--- Largest spatial error", "--- RMS spatial error", "--- Largest time error",
                              "--- RMS time error", "--- RMS Front or Resolve error"});
}

void ErrorStatus::start_points(int traces) {
  for (int i = 0; i < kTraces; ++i) {
    // The first two traces get a starting point whatever the count; the others only when they are
    // drawn. After the clear each one starts at x = 1.
    if (i < 2 || traces > i) push_xy(i, last_x(i) + 1, 1);
  }
}

void ErrorStatus::start(int traces, double limit, double minimum) {
  setup(nullptr, traces, true, minimum, 10);
  clear();
  push_bar(limit);
  start_points(traces);
  // With three traces the third is the front or resolve error.
  if (traces == 3) set_legend_line(3, "--- RMS Front or Resolve error");
  sync();
}

void ErrorStatus::start_timed(int traces, double space_limit, double space_minimum, double time_limit,
                              double time_minimum) {
  // The lower of the two minimums becomes the fixed bottom, so both error families fit: 1e-5 and
  // 1e-7 give 1e-7.
  setup(nullptr, traces, true, std::min(space_minimum, time_minimum), 10);
  clear();
  push_bar(space_limit);
  push_bar2(time_limit);
  start_points(traces);
  sync();
}

TimeStatus::TimeStatus(wxWindow* parent, const char* title) : StatusPlot(parent, title) {
  set_scale_and_legend(true, {"--- Timestep"});
}

void TimeStatus::start(int traces) {
  // Zero bounds fix nothing, so the y range follows the time steps pushed.
  setup(nullptr, traces, true, 0, 0);
  clear();
}
