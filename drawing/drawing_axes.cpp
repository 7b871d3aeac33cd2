// Tick choice, frame set-up and axes of 2-D plots.
#include <algorithm>
#include <cmath>

#include "base/bstring.h"
#include "base/rt_exception.h"
#include "drawing/drawing.h"

namespace {

// Turns data ranges into plot frames, tick positions and drawn axes. set_frame sorts the corners,
// decides for each axis between linear and logarithmic, and stores the result in shared members:
// xmin to ymax in data units, X0 to Y1 in frame units, which are natural logarithms on a
// logarithmic axis. place_frame then adds the margins that hold the text. axes reads this state
// and passes each axis to a linear or a logarithmic routine, so a frame has to be set before axes,
// title or clip_frame is called. nice_ticks and log_decades work from their arguments alone and
// serve both the axes and the two tick-list methods.
constexpr double kLn10 = 2.302585092994046;

// Multipliers of a decade by density, and the labels printed for them.
constexpr int kLogCounts[5] = {0, 1, 2, 4, 9};
// Each row must hold as many entries as kLogCounts gives for it, because the rest of the row is
// zero and would lead to log(0). The rows in use begin with 1, the decade itself, so the axis code
// takes its minor ticks from index 1 on.
constexpr int kLogMult[5][9] = {{}, {1}, {1, 2}, {1, 2, 4, 8}, {1, 2, 3, 4, 5, 6, 7, 8, 9}};

// Leading blanks of a formatted number removed.
const char* trim_left(const BString& s) {
  // The result points into the buffer of s, so it must be used before s is changed or destroyed.
  // The terminating zero stops the loop on a text of blanks only.
  const char* c = s.c_str();
  while (*c == ' ') ++c;
  return c;
}

// The lines of one tick for a curve kind: 0 in from the first side, 1 in from
// both, 2 out from the first, 3 out from both, 4 and 5 across the frame.
void tick_lines(Drawing& dw, int kind, const DPoint2& P, const DPoint2& Q, const DPoint2& d) {
  // d points from P into the frame: adding it at P and subtracting it at Q both go inward, and the
  // opposite signs go outward.
  auto plus = [](const DPoint2& a, const DPoint2& b) { return DPoint2{a.x + b.x, a.y + b.y}; };
  auto minus = [](const DPoint2& a, const DPoint2& b) { return DPoint2{a.x - b.x, a.y - b.y}; };
  switch (kind) {
    case 0:
      dw.line(P, plus(P, d));
      break;
    case 1:
      dw.line(P, plus(P, d));
      dw.line(Q, minus(Q, d));
      break;
    case 2:
      dw.line(P, minus(P, d));
      break;
    case 3:
      dw.line(P, minus(P, d));
      dw.line(Q, plus(Q, d));
      break;
    case 4:
      dw.line(plus(P, d), minus(Q, d));
      break;
    case 5:
      dw.line(minus(P, d), plus(Q, d));
      break;
    default:
      break;
  }
}

}  // namespace

int scale_exponent(double x) {
  double a = std::fabs(x);
  if (a == 0 || !std::isfinite(a)) return 0;
  if (a > 999.999) return static_cast<int>(std::trunc(std::log10(a)));
  if (a < 0.1) return -static_cast<int>(std::trunc(std::fabs(std::log10(a)))) - 1;
  return 0;
}

// Scales by the power of ten that leaves three digits before the point, rounds, and scales back:
// 1234 has ceil(log10) 4, so s is 0.1, 123.4 becomes 123 and the result is 1230. Zero and
// non-finite input has no usable logarithm and is returned unchanged.
double round_3_digits(double x) {
  if (x == 0 || !std::isfinite(x)) return x;
  double s = std::pow(10.0, 3 - std::ceil(std::log10(std::fabs(x))));
  return std::round(x * s) / s;
}

// Finds a step m * p, p being a power of ten and e its exponent, and the indices i0 to i1 of the
// multiples inside the range; k is the number of minor intervals in a step. n is only a rough
// target: 0 to 100 with n = 5 gives r = 13.3, scaled to 1.33 with p = 10, so m is 1, the step is
// 10 and eleven ticks result. The ends may come in either order.
TickScale Drawing::nice_ticks(int n, double a, double b, double slack) {
  TickScale t;
  // A diverged solution can bring infinite or undefined ends: such a range
  // is degenerate (one tick), never a search that does not end.
  const bool finite = std::isfinite(a) && std::isfinite(b);
  if (!finite) {
    a = std::isnan(a) ? 0 : clamp_float(a);
    b = std::isnan(b) ? 0 : clamp_float(b);
  }
  double lo = std::min(a, b), hi = std::max(a, b);
  // The tolerance is relative to the larger end: 1000 to 1000.0005 is narrower than 0.001 and
  // counts as one value. That value is then returned as index 1 with mantissa hi, and k = 1 leaves
  // no minor ticks.
  double tol = (lo == 0 && hi == 0) ? 1e-6 : 1e-6 * std::max(std::fabs(lo), std::fabs(hi));
  if (!finite || hi - lo < tol) {
    t.m = hi;
    t.k = 1;
    t.i0 = t.i1 = 1;
    return t;
  }
  if (n < 1) n = 1;
  double r = (hi - lo) / (1.5 * n);
  // These two loops bring r into the interval from 1 to 7.071 that the thresholds below divide up,
  // while p and e record the shift.
  while (r < 1) {
    r *= 10;
    t.p /= 10;
    t.e -= 1;
  }
  while (r >= 7.071) {
    r /= 10;
    t.p *= 10;
    t.e += 1;
  }
  if (r > 3.162) {
    t.m = 5;
    t.k = 5;
  } else if (r > 1.732) {
    t.m = 3;
    t.k = 3;
  } else if (r > 1.414) {
    t.m = 2;
    t.k = 5;
  } else {
    t.m = 1;
    t.k = 5;
  }
  double step = t.m * t.p;
  // Rounds away from zero first, then steps back if that left the range. For lo = -25 and step 10,
  // 2.5 + 0.9999 is cut to 3, giving -3; since -25 lies above -29.9, i0 becomes -2. The slack,
  // counted in steps, lets a tick just outside stay: lo = -29.95 keeps -3.
  t.i0 = static_cast<int32_t>(std::trunc(std::fabs(lo / step) + 0.9999));
  if (lo < 0) t.i0 = -t.i0;
  if (lo > (t.i0 + slack) * step) t.i0 += 1;
  t.i1 = static_cast<int32_t>(std::trunc(std::fabs(hi / step) + 0.9999));
  if (hi < 0) t.i1 = -t.i1;
  if ((t.i1 - slack) * step > hi) t.i1 -= 1;
  // Moves powers of ten from m to p without changing their product, so that labels written as i *
  // m stay short: 1200 to 1210 in steps of 1 ends with m = 0.001 and e = 3. Both ends have to
  // reach 10, so a range starting at 0 is not shifted.
  for (int guard = 0; guard < 400 && std::fabs(t.m * t.i0) >= 10 && std::fabs(t.m * t.i1) >= 10;
       ++guard) {
    t.m /= 10;
    t.p *= 10;
    t.e += 1;
  }
  for (int guard = 0; guard < 400 && std::fabs(t.m * t.i0) < 1 && std::fabs(t.m * t.i1) < 1;
       ++guard) {
    t.m *= 10;
    t.p /= 10;
    t.e -= 1;
  }
  return t;
}

LogDecades Drawing::log_decades(int n, double a, double b) {
  // The ends are natural logarithms. Infinite ones become 100 or -100, about 43 decades, which
  // keeps the conversions to int32_t defined and later loops over the decades short.
  if (!std::isfinite(a)) a = std::isnan(a) ? 0 : (a > 0 ? 100 : -100);
  if (!std::isfinite(b)) b = std::isnan(b) ? 0 : (b > 0 ? 100 : -100);
  double lo = std::min(a, b) / kLn10, hi = std::max(a, b) / kLn10;
  LogDecades d;
  d.d0 = static_cast<int32_t>(std::floor(lo));
  d.d1 = static_cast<int32_t>(std::ceil(hi));
  // The wider the span, the fewer multiples are shown in a decade. With n = 10, 6 decades give
  // density 2 (1 and 2), 3 decades give density 3 (1, 2, 4, 8), and 2 decades give density 4, all
  // nine multiples.
  double span = hi - lo;
  if (span > n)
    d.density = 1;
  else if (span > n / 2.0)
    d.density = 2;
  else if (span > n / 4.0)
    d.density = 3;
  else
    d.density = 4;
  return d;
}

void Drawing::linear_tick_list(int n, DVector& list, bool extend, bool snap, double lo, double hi) {
  if (n < 1) n = 1;
  // Ends as the tick choice sees them: a non-finite range is degenerate.
  if (!std::isfinite(lo)) lo = std::isnan(lo) ? 0 : clamp_float(lo);
  if (!std::isfinite(hi)) hi = std::isnan(hi) ? 0 : clamp_float(hi);
  TickScale t;
  // nice_ticks can return more ticks than asked for, so n is lowered until at most 64 remain or n
  // has reached 1.
  for (;;) {
    t = nice_ticks(n, lo, hi, 0.01);
    double step = t.step();
    if (extend) {
      // The chosen ticks lie inside the range, and one more at an end encloses it: with lo = 25
      // and step 10, i0 goes from 3 to 2 and the list starts at 20.
      if (t.i0 * step > lo) t.i0 -= 1;
      if (t.i1 * step < hi) t.i1 += 1;
    }
    if (t.i1 - t.i0 + 1 > 64 && n > 1) {
      --n;
      continue;
    }
    break;
  }
  int count = t.i1 - t.i0 + 1;
  list.resize(0, std::max(count, 1));
  for (int i = t.i0; i <= t.i1; ++i) list.push(i * t.step());
  // A narrow range can fall between two ticks, which leaves i1 below i0; the caller still gets one
  // value.
  if (list.len == 0) list.push(lo);
  // The snap tests compare with the second and the next-to-last tick: a
  // single tick (a constant field) has neither and keeps its value.
  if (snap && list.len >= 2) {
    double* v = list.data;
    // If lo practically coincides with the second tick, moving the first one onto lo would give
    // the same value twice, so the first is removed. Otherwise 20, 30 and so on with lo = 25
    // becomes 25, 30 and so on.
    if ((lo - v[1]) / (v[2] - v[1]) > 0.99999) list.remove_at(1);
    list.data[1] = lo;
    v = list.data;
    int k = list.len;
    // The removal above can leave a single value, which has no predecessor to compare with.
    if (k >= 2) {
      // The same test at the upper end: with hi on the next-to-last tick, the last tick is removed
      // and the one before it takes the exact value of hi.
      if ((hi - v[k - 1]) / (v[k] - v[k - 1]) < 0.0001) {
        list.remove_at(k);
        list.data[list.len] = hi;
      } else {
        v[k] = hi;
      }
    }
  }
}

// Walks the decades and stores the multiples that kLogMult gives for the density. With bracket,
// the last value below lo comes first: 3 to 50 with n = 4 spans 1.22 decades, which is density 3,
// and yields 2, 4, 8, 10, 20, 40, 80; without it the 2 is left out. If hi is not positive there is
// no logarithm to work with, and lo alone is stored.
void Drawing::log_tick_list(int n, DVector& list, bool bracket, double lo, double hi) {
  list.resize(0, 16);
  if (!(hi > 0) || !std::isfinite(hi) || std::isnan(lo)) {
    list.push(lo);
    return;
  }
  // A zero or negative lo is replaced by a bound 18 decades below hi, which keeps the logarithm
  // defined and the list finite.
  double lo1 = std::max(1e-18 * hi, lo);
  LogDecades d = log_decades(n, std::log(lo1), std::log(hi));
  bool have_prev = false;
  double prev = 0;
  // Without the bracket the walk ends after d1; with it, at the first value
  // above hi, which lies at most two decades on.
  int last = d.d1 + 2;
  for (int g = d.d0; g <= last; ++g) {
    for (int j = 0; j < kLogCounts[d.density]; ++j) {
      double v = std::exp(g * kLn10 + std::log(double(kLogMult[d.density][j])));
      if (v < lo1) {
        prev = v;
        have_prev = true;
        continue;
      }
      if (bracket && have_prev) {
        list.push(round_3_digits(prev));
        have_prev = false;
      }
      have_prev = false;
      // The exponential of a sum of logarithms can miss a round number in its last bits; rounding
      // restores it.
      list.push(round_3_digits(v));
      if (v > hi) return;
    }
    if (g >= d.d1 && !bracket) return;
  }
}

// The corners may come in any order. A logarithmic axis needs a positive minimum and otherwise
// reverts to linear; log_flags records what was granted, and later steps have to go by it, not by
// flags.
void Drawing::set_frame(int flags, bool equal_scale, double x0, double y0, double x1, double y1) {
  xmin = std::min(x0, x1);
  xmax = std::max(x0, x1);
  ymin = std::min(y0, y1);
  ymax = std::max(y0, y1);
  X0 = xmin;
  X1 = xmax;
  Y0 = ymin;
  Y1 = ymax;
  log_x = log_y = 0;
  log_flags = 0;
  if (flags & kLogX) {
    if (xmin <= 0) {
      log_warning("Negative X reverts to linear scale");
    } else {
      log_x = 1;
      log_flags |= kLogX;
    }
  }
  if (flags & kLogY) {
    if (ymin <= 0) {
      log_warning("Negative Y reverts to linear scale");
    } else {
      log_y = 1;
      log_flags |= kLogY;
    }
  }
  if (log_x) {
    X0 = std::log(xmin);
    X1 = std::log(xmax);
  }
  if (log_y) {
    Y0 = std::log(ymin);
    Y1 = std::log(ymax);
  }
  cx = (X0 + X1) / 2;
  cy = (Y0 + Y1) / 2;
  // Keeps the extent above zero: at least one decade on a logarithmic axis, a billionth of the
  // larger end on a linear one, and 1 where both ends are 0. A logarithmic x from 10 to 20 is
  // opened to a full decade about its centre 14.1, so xmin becomes 4.47 and xmax 44.7.
  w = log_x ? std::max(kLn10, X1 - X0)
            : std::max(1e-9 * std::max(std::fabs(X0), std::fabs(X1)), X1 - X0);
  if (w == 0) w = 1;
  h = log_y ? std::max(kLn10, Y1 - Y0)
            : std::max(1e-9 * std::max(std::fabs(Y0), std::fabs(Y1)), Y1 - Y0);
  if (h == 0) h = 1;
  // Equal scales need the same kind of unit on both axes, so a mixed pair ignores the request. The
  // smaller extent grows about its centre.
  if (log_x == log_y && equal_scale) w = h = std::max(w, h);
  X0 = cx - w / 2;
  X1 = cx + w / 2;
  Y0 = cy - h / 2;
  Y1 = cy + h / 2;
  // The extents may have grown, so the data bounds are derived again; the linear axes choose their
  // ticks from them.
  xmin = log_x ? std::exp(X0) : X0;
  xmax = log_x ? std::exp(X1) : X1;
  ymin = log_y ? std::exp(Y0) : Y0;
  ymax = log_y ? std::exp(Y1) : Y1;
  PX0 = X0;
  PY0 = Y0;
  PX1 = X1;
  PY1 = Y1;
  // Reads X0 to Y1, w, h and the two log switches, so it has to follow all the adjustments above.
  place_frame();
  cur().put_setplotmap(log_flags, clamp_float(origin_x), clamp_float(origin_y),
                       clamp_float(scale_x), clamp_float(scale_y));
}

void Drawing::set_frame_box(const DRect2& r, int flags, bool equal_scale) {
  set_frame(flags, equal_scale, r.x0, r.y0, r.x1, r.y1);
}

// Widens the range by 5 percent at each end, in logarithms on a logarithmic axis: 10 to 1000
// becomes 7.94 to 1259. Where the lower end is not positive the linear rule applies, in step with
// set_frame, which makes such an axis linear.
void Drawing::set_frame_margins(const DRect2& r, int flags, bool equal_scale) {
  auto widen = [](double& a, double& b, bool log_axis) {
    double lo = std::min(a, b), hi = std::max(a, b);
    if (log_axis && lo > 0) {
      double la = std::log(lo), lb = std::log(hi), lw = lb - la;
      a = std::exp(la - 0.05 * lw);
      b = std::exp(lb + 0.05 * lw);
    } else {
      double d = 0.05 * (hi - lo);
      a = lo - d;
      b = hi + d;
    }
  };
  double x0 = r.x0, x1 = r.x1, y0 = r.y0, y1 = r.y1;
  widen(x0, x1, flags & kLogX);
  widen(y0, y1, flags & kLogY);
  set_frame(flags, equal_scale, x0, y0, x1, y1);
}

// The margins are fractions of the frame's extent, counted in title and label lines. With
// title_size 20 and label_size 25 the left margin is 2 * 0.04 + 2 * 0.05 = 0.18 of w, or 0.26 for
// horizontal or logarithmic labels, which reach further out. The right and top margins are one
// title line.
void Drawing::place_frame() {
  const PlotStyle& s = st();
  double t = 1.0 / s.title_size, l = 1.0 / s.label_size;
  double left =
      (s.settings[PlotStyle::kYLabelsHorizontal] || log_y) ? 4 * l + 2 * t : 2 * l + 2 * t;
  double bottom =
      (s.settings[PlotStyle::kXLabelsVertical] || log_x) ? 4 * l + 2 * t : 2 * l + 2 * t;
  PX0 = X0 - left * w;
  PY0 = Y0 - bottom * h;
  PX1 = X1 + t * w;
  PY1 = Y1 + t * h;
  set_world_xy(true, PX0, PY0, PX1, PY1);
}

void Drawing::axes(const char* xtitle, const char* ytitle) {
  set_pen_color(st().pens[PlotStyle::kFramePen]);
  rect(DRect2{X0, Y0, X1, Y1});
  if (log_x)
    x_axis_log(xtitle);
  else
    x_axis_linear(xtitle);
  if (log_y)
    y_axis_log(ytitle);
  else
    y_axis_linear(ytitle);
}

void Drawing::frame(const DRect2& r, int flags, bool equal_scale, const char* xtitle,
                    const char* ytitle) {
  set_frame_margins(r, flags, equal_scale);
  axes(xtitle, ytitle);
}

void Drawing::title(const char* t) {
  if (t == nullptr) return;
  set_title_font(0);
  set_text_color(st().pens[PlotStyle::kTextPen], 0);
  set_text_align(0.5, -1);
  text_xy(t, cx, Y1);
}

void Drawing::plot_curve(const DVector& x, const DVector& y, int flags, const char* xtitle,
                         const char* ytitle) {
  if (x.len != y.len) {
    char text[64];
    std::snprintf(text, sizeof text, "LENGTH ERROR (%d,%d)", x.len, y.len);
    TRAP(text);
  }
  if (x.len == 0) return;
  // The vectors count from 1. Only y is searched for its extremes; the x range is taken from the
  // first and last element, so x has to be ordered, rising or falling, for the curve to stay
  // inside the frame.
  double lo = y.data[1], hi = y.data[1];
  for (int i = 2; i <= y.len; ++i) {
    lo = std::min(lo, y.data[i]);
    hi = std::max(hi, y.data[i]);
  }
  set_frame(flags, false, x.data[1], lo, x.data[x.len], hi);
  axes(xtitle, ytitle);
  set_pen_color(st().pens[PlotStyle::kFirstPen]);
  // On a logarithmic axis the frame holds logarithms: so must the data.
  polyline_xy_log(x, y, log_flags);
}

// r is given in data units and converted as the frame was, so on a logarithmic axis its
// coordinates have to be positive.
void Drawing::clip_frame(const DRect2& r) {
  DRect2 c = r;
  if (log_x) {
    c.x0 = std::log(c.x0);
    c.x1 = std::log(c.x1);
  }
  if (log_y) {
    c.y0 = std::log(c.y0);
    c.y1 = std::log(c.y1);
  }
  clip(c);
}

// Besides drawing the title, this sets th and tw, one title line measured in y and in x units, and
// leaves the label font and alignment selected. The axis routines depend on all of that and call
// it before they place labels or ticks.
void Drawing::x_axis_title(const char* t) {
  const PlotStyle& s = st();
  set_text_color(s.pens[PlotStyle::kTextPen], 0);
  th = h / s.title_size;
  tw = (w / h) * th;
  if (t != nullptr) {
    set_title_font(0);
    set_text_align(0.5, 0);
    text_xy(t, cx, PY0 + 0.2 * th);
  }
  if (s.settings[PlotStyle::kXLabelsVertical] || log_x) {
    set_label_font(90);
    set_text_align(1, 0.5);
  } else {
    set_label_font(0);
    set_text_align(0.5, 1);
  }
}

// Works like x_axis_title, with the title in the left margin. Both compute the same th and tw, so
// either axis can be drawn first.
void Drawing::y_axis_title(const char* t) {
  const PlotStyle& s = st();
  set_text_color(s.pens[PlotStyle::kTextPen], 0);
  th = h / s.title_size;
  tw = (w / h) * th;
  if (t != nullptr) {
    set_title_font(90);
    set_text_align(0.5, 0);
    text_xy(t, PX0 + 1.2 * tw, cy);
  }
  if (s.settings[PlotStyle::kYLabelsHorizontal] || log_y) {
    set_label_font(0);
    set_text_align(1, 0.5);
  } else {
    set_label_font(90);
    set_text_align(0.5, 0);
  }
}

void Drawing::major_tick(const DPoint2& P, const DPoint2& Q, const DPoint2& d) {
  tick_lines(*this, st().curve_kind, P, Q, d);
}

// Minor ticks never cross the frame: the crossing kinds fall back to ticks
// on both sides.
void Drawing::minor_tick(const DPoint2& P, const DPoint2& Q, const DPoint2& d) {
  int kind = st().curve_kind;
  if (kind == 4) kind = 1;
  if (kind == 5) kind = 3;
  tick_lines(*this, kind, P, Q, d);
}

void Drawing::x_axis_linear(const char* t) {
  const PlotStyle& s = st();
  x_axis_title(t);
  TickScale ts = nice_ticks(s.settings[PlotStyle::kXTicks], xmin, xmax, 0.01);
  set_pen_color(s.pens[PlotStyle::kFramePen]);
  set_text_color(s.pens[PlotStyle::kTextPen], 0);
  const double ell = 0.2 * th, eps = 0.01 * tw, step = ts.step();
  // Outside these exponents the power of ten is written once beside the axis and the labels carry
  // only i * m: 0 to 100000 in steps of 10000 is labelled 0 to 10, with e4 at the end.
  const bool common = ts.e < -1 || ts.e > 2;
  char buf[32];
  if (common) {
    std::snprintf(buf, sizeof buf, "e%d", ts.e);
    text_xy(buf, X1, Y0 - 2 * th);
  }
  BString label;
  for (int i = ts.i0; i <= ts.i1; ++i) {
    label.format_double(common ? i * ts.m : i * step, 6, true, false);
    text_xy(trim_left(label), i * step, Y0 - 0.5 * th);
  }
  // v starts one step before the first labelled tick, so that the minor ticks between the frame
  // edge and that tick are drawn too. With X0 = 25, step 10 and k = 5, v = 20 draws no major tick,
  // 22 and 24 are dropped, and 26 and 28 appear. eps absorbs rounding at the edges.
  for (int i = ts.i0; i <= ts.i1 + 1; ++i) {
    double v = (i - 1) * step;
    if (v - X0 > -eps) major_tick(DPoint2{v, Y0}, DPoint2{v, Y1}, DPoint2{0, 2 * ell});
    if (s.settings[PlotStyle::kXMinor] > 0 && ts.k > 1) {
      for (int j = 1; j < ts.k; ++j) {
        double u = v + j * step / ts.k;
        if (u - X0 > -eps && u - X1 < eps)
          minor_tick(DPoint2{u, Y0}, DPoint2{u, Y1}, DPoint2{0, ell});
      }
    }
  }
}

// Follows x_axis_linear with the directions exchanged: the ticks run along x, so their length is
// measured in tw, and the tolerance along the axis in th.
void Drawing::y_axis_linear(const char* t) {
  const PlotStyle& s = st();
  y_axis_title(t);
  TickScale ts = nice_ticks(s.settings[PlotStyle::kYTicks], ymin, ymax, 0.01);
  set_pen_color(s.pens[PlotStyle::kFramePen]);
  set_text_color(s.pens[PlotStyle::kTextPen], 0);
  const double ell = 0.2 * tw, eps = 0.01 * th, step = ts.step();
  const bool common = ts.e < -1 || ts.e > 2;
  char buf[32];
  if (common) {
    std::snprintf(buf, sizeof buf, "e%d", ts.e);
    text_xy(buf, X0 - 3 * tw, Y1);
  }
  BString label;
  for (int i = ts.i0; i <= ts.i1; ++i) {
    label.format_double(common ? i * ts.m : i * step, 6, true, false);
    text_xy(trim_left(label), X0 - 0.5 * tw, i * step);
  }
  for (int i = ts.i0; i <= ts.i1 + 1; ++i) {
    double v = (i - 1) * step;
    if (v - Y0 > -eps) major_tick(DPoint2{X0, v}, DPoint2{X1, v}, DPoint2{2 * ell, 0});
    if (s.settings[PlotStyle::kYMinor] > 0 && ts.k > 1) {
      // k intervals need k - 1 minor ticks; j = 0 would fall on the major tick.
      for (int j = 1; j < ts.k; ++j) {
        double u = v + j * step / ts.k;
        if (u - Y0 > -eps && u - Y1 < eps)
          minor_tick(DPoint2{X0, u}, DPoint2{X1, u}, DPoint2{ell, 0});
      }
    }
  }
}

// The title call has to come first, because log_axis_ticks uses the th, tw, font and alignment it
// leaves behind.
void Drawing::x_axis_log(const char* t) {
  x_axis_title(t);
  log_axis_ticks(false);
}

void Drawing::y_axis_log(const char* t) {
  y_axis_title(t);
  log_axis_ticks(true);
}

// The decade labels and ticks of a logarithmic axis, along x (labels
// below the frame) or along y (labels left of it).
void Drawing::log_axis_ticks(bool vertical) {
  const PlotStyle& s = st();
  const double lo = vertical ? Y0 : X0, hi = vertical ? Y1 : X1;
  LogDecades d = log_decades(10, lo, hi);
  set_text_color(s.pens[PlotStyle::kTextPen], 0);
  set_pen_color(s.pens[PlotStyle::kFramePen]);
  const double ell = 0.2 * (vertical ? tw : th);
  const DPoint2 length = vertical ? DPoint2{ell, 0} : DPoint2{0, ell};
  // The label point, and the tick's two ends across the frame, at u.
  auto label = [&](const char* text, double u) {
    if (vertical)
      text_xy(text, X0 - 0.5 * tw, u);
    else
      text_xy(text, u, Y0 - 0.5 * th);
  };
  auto from = [&](double u) { return vertical ? DPoint2{X0, u} : DPoint2{u, Y0}; };
  auto to = [&](double u) { return vertical ? DPoint2{X1, u} : DPoint2{u, Y1}; };
  char buf[32];
  // d0 and d1 are rounded outward, so a decade mark can lie outside the frame while some of its
  // multiples lie inside: from 25 to 250, the marks 10 and 20 are skipped and 30 to 90 are drawn.
  for (int g = d.d0; g <= d.d1; ++g) {
    double v = g * kLn10;
    if (lo <= v && v <= hi) {
      std::snprintf(buf, sizeof buf, "1e%d", g);
      label(buf, v);
      major_tick(from(v), to(v), length);
    }
    // Index 0 is the decade itself, handled above. A multiple is labelled with its bare digit: g =
    // 2 and mult = 5 give u = 4.605 + 1.609 = 6.215, the logarithm of 500, labelled 5.
    for (int j = 1; j < kLogCounts[d.density]; ++j) {
      int mult = kLogMult[d.density][j];
      double u = v + std::log(double(mult));
      if (lo <= u && u <= hi) {
        std::snprintf(buf, sizeof buf, "%d", mult);
        label(buf, u);
        minor_tick(from(u), to(u), length);
      }
    }
  }
}
