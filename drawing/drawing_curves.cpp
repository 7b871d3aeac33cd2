// Curves with placed labels, and colour legends.
#include <algorithm>
#include <cmath>

#include "base/bstring.h"
#include "base/bstring_vector.h"
#include "base/rt_exception.h"
#include "drawing/drawing.h"
#include "drawing/palette.h"

namespace {

// Draws curves whose labels try to keep apart from one another, and a legend of levels with their
// colours. The curve methods check lengths, convert the data to frame units in world_work as log_x
// and log_y demand, and pass that buffer to labelled_polyline, whole or in pieces through
// curve_work; the frame therefore has to be set first, and the next conversion overwrites the
// buffer. label_positions belongs to the caller and carries the places already taken from one
// curve to the next. color_legend stands apart and sets up its own coordinates, counted in text
// lines. Mismatched lengths end in a trap before anything is drawn.
[[noreturn]] void length_error(int a, int b) {
  char text[64];
  std::snprintf(text, sizeof text, "LENGTH ERROR (%d,%d)", a, b);
  TRAP(text);
}

}  // namespace

void Drawing::labelled_polyline(const DPoint2Vector& pts, DPoint2Vector& label_positions,
                                const char* label) {
  const int n = pts.len;
  // Also keeps n - 1, the divisor in the choice of a segment below, from being zero.
  if (n < 2) return;
  polyline(pts);
  if (label == nullptr) return;
  // Text units; a frame not yet set up has none, so plain units stand in.
  const double ux = tw > 0 ? tw : 1, uy = th > 0 ? th : 1;
  DPoint2 cand{};
  for (int attempt = 1; attempt <= 10; ++attempt) {
    uint32_t d = label_random();
    // The low 15 bits choose the segment by its end point k, from 2 to n, and the next three bits
    // the place on it, from 1/16 to 15/16 and so never on a vertex. For n = 11 and d = 100000,
    // 1696 % 10 + 2 gives k = 8, and f is 3.5 / 8 = 0.4375.
    int k = static_cast<int>((d % 32768) % static_cast<uint32_t>(n - 1)) + 2;
    double f = (((d / 32768) % 8) + 0.5) * 0.125;
    const DPoint2& a = pts.data[k - 1];
    const DPoint2& b = pts.data[k];
    cand = DPoint2{f * a.x + (1 - f) * b.x, f * a.y + (1 - f) * b.y};
    if (label_positions.len == 0) break;
    double best = 100;
    for (int i = 1; i <= label_positions.len; ++i) {
      double dx = (cand.x - label_positions.data[i].x) / ux;
      double dy = (cand.y - label_positions.data[i].y) / uy;
      best = std::min(best, dx * dx + dy * dy);
    }
    // best is a squared distance in text units, so the nearest label has to be about 1.41 units
    // away. After ten failures the last candidate is used, however near it is.
    if (best >= 2) break;
  }
  set_text_align(0.5, 0.5);
  text_xy(label, cand.x, cand.y);
  label_positions.push(cand);
}

// The values on a logarithmic axis have to be positive, since they are not tested here.
void Drawing::log_xy(const DVector& x, const DVector& y) {
  if (x.len != y.len) length_error(x.len, y.len);
  world_work.resize(x.len, x.len);
  for (int i = 1; i <= x.len; ++i)
    world_work.data[i] =
        DPoint2{log_x ? std::log(x.data[i]) : x.data[i], log_y ? std::log(y.data[i]) : y.data[i]};
}

void Drawing::log_points(const DPoint2Vector& pts) {
  world_work.resize(pts.len, pts.len);
  for (int i = 1; i <= pts.len; ++i) {
    const DPoint2& p = pts.data[i];
    world_work.data[i] = DPoint2{log_x ? std::log(p.x) : p.x, log_y ? std::log(p.y) : p.y};
  }
}

void Drawing::curve(const DVector& x, const DVector& y, DPoint2Vector& label_positions,
                    const char* label) {
  log_xy(x, y);
  labelled_polyline(world_work, label_positions, label);
}

void Drawing::curve_points(const DPoint2Vector& pts, DPoint2Vector& label_positions,
                           const char* label) {
  log_points(pts);
  labelled_polyline(world_work, label_positions, label);
}

void Drawing::curve_masked(const DVector& x, const DVector& y, DPoint2Vector& label_positions,
                           const char* label, const BVector& mask) {
  if (x.len != y.len) TRAP("LENGTH ERROR");
  // A mask shorter than the curve would be read past its end.
  if (mask.len < x.len) length_error(x.len, mask.len);
  log_xy(x, y);
  masked_pieces(x.len, label_positions, label, mask);
}

void Drawing::curve_points_masked(const DPoint2Vector& pts, DPoint2Vector& label_positions,
                                  const char* label, const BVector& mask) {
  if (mask.len < pts.len) length_error(pts.len, mask.len);
  log_points(pts);
  masked_pieces(pts.len, label_positions, label, mask);
}

// Splits the first n points of world_work, which the caller has to fill beforehand. Mask 0 drops
// its point and ends the piece, 3 keeps its point and ends the piece, and other values continue
// it: 1 1 0 1 3 1 1 gives points 1-2, 4-5 and 6-7. Each piece gets its own label, and one with a
// single point vanishes in labelled_polyline.
void Drawing::masked_pieces(int n, DPoint2Vector& label_positions, const char* label,
                            const BVector& mask) {
  curve_work.resize(0, n);
  for (int i = 1; i <= n; ++i) {
    uint8_t m = mask.data[i];
    if (m == 0) {
      labelled_polyline(curve_work, label_positions, label);
      curve_work.resize(0, curve_work.capacity());
      continue;
    }
    curve_work.push(world_work.data[i]);
    if (m == 3) {
      labelled_polyline(curve_work, label_positions, label);
      curve_work.resize(0, curve_work.capacity());
    }
  }
  labelled_polyline(curve_work, label_positions, label);
}

namespace {

// The legend's number text: rounded to the digits, formatted by the
// system's number format.
void legend_number(BString& out, int digits, bool own_exponents, double value) {
  int own_e = own_exponents ? scale_exponent(value) : 0;
  // digits counts the decimals left once the number's own exponent is taken out: 12345.678 with
  // digits 5 has own_e 4, so q is 10 and the result 12345.7. Scaled values of 1e9 and more are not
  // rounded.
  double q = std::pow(10.0, digits - own_e);
  if (std::fabs(value * q) < 1e9) value = std::round(value * q) / q;
  if (own_e != 0)
    out.format_double(value, digits + 3, true, false);
  else
    out.format_double(value, digits, false, false);
}

}  // namespace

void Drawing::legend_entry(const char* label, int digits, bool own_e, double y, double label_x,
                           double number_x, double value) {
  BString s;
  legend_number(s, digits, own_e, value);
  set_text_align(0, 0);
  text_xy(label, label_x, y);
  set_text_align(1, 0);
  text_xy(s.c_str(), number_x, y);
}

// Centred on y, unlike legend_entry, because the number marks the line between two boxes.
void Drawing::legend_value(int digits, bool own_e, double y, double number_x, double value) {
  BString s;
  legend_number(s, digits, own_e, value);
  set_text_align(1, 0.5);
  text_xy(s.c_str(), number_x, y);
}

void Drawing::color_legend(const DVector& levels, bool minmax, bool own_exponents, bool boxes,
                           const BStringVector* header, double vmin, double vmax, int plot_number) {
  const PlotStyle& s = st();
  const int n = levels.len;
  const double* L = levels.data;
  const int H = header ? header->length() : 0;
  const int black = program_palette().pen(Palette::kBlack);
  int digits = 5;
  double big = n >= 1 ? std::max(std::fabs(L[1]), std::fabs(L[n])) : 0;
  if (n >= 2) {
    // The smallest of the mean, first and last spacing decides how many digits tell the levels
    // apart: 0 to 100 in tens gives log10(100 / 10) + 2.999999, cut to 3.
    double delta = std::min({(L[n] - L[1]) / (n - 1), L[2] - L[1], L[n] - L[n - 1]});
    if (delta > 0 && big > 0)
      digits = static_cast<int>(std::trunc(std::log10(big / delta) + 2.999999));
  }
  int E = 0;
  double factor = 1;
  int used = 5;
  if (!own_exponents) {
    // One exponent is shared by all the numbers: a largest level of 25000 gives E = 4 and prints
    // as 2.5, with the note Scale = E4 below.
    E = scale_exponent(big);
    factor = std::pow(10.0, -E);
    used = std::max(digits, 5);
  }
  int lines = minmax ? n + H + 4 : n + H + 2;
  if (E != 0) lines += 2;
  // The height is one unit per line and at least label_size units, so a long legend gets smaller
  // text instead of running off the page.
  double u = std::max(double(lines), double(s.label_size));
  set_world_xy(false, 0, 0, u / 2, u);
  set_font(u, s.font_style, 0);
  set_text_color(s.pens[PlotStyle::kTextPen], 0);
  set_text_align(0, 0);
  double y = u - 2;
  double lx, nx;
  if (plot_number < 2) {
    for (int i = 1; i <= H; ++i) {
      text_xy((*header)[i].c_str(), 1, y);
      y -= 1;
    }
    set_pen_color(black);
    line_xy(1, y + 0.5, u / 2, y + 0.5);
    lx = 1;
    nx = 0.4 * (u / 2);
  } else {
    // A second or later plot uses the right-hand column and omits the header, but still skips its
    // height to start at the same row.
    y -= H;
    lx = 0.6 * (u / 2);
    nx = u / 2;
  }
  y -= 1;
  nx = std::min(nx, used + 4 + lx);
  if (minmax) {
    legend_entry("max", used, own_exponents, y, lx, nx, vmax * factor);
    y -= 1;
  }
  char label[32];
  if (boxes && n >= 1) {
    double yy = y + 0.5;
    set_pen_color(black);
    line_xy(lx + 2, yy, lx + 3, yy);
    legend_value(used, own_exponents, yy, nx, L[n] * factor);
    // n levels bound n - 1 boxes. The box filled here reaches from level i up to level i + 1; the
    // top edge with L[n] is already drawn.
    for (int i = n - 1; i >= 1; --i) {
      yy -= 1;
      int c = PlotStyle::level_color(style, i, n - 1);
      set_colors(c, c);
      rect_fill(DRect2{lx, yy, lx + 2, yy + 1});
      set_pen_color(black);
      line_xy(lx + 2, yy, lx + 3, yy);
      legend_value(used, own_exponents, yy, nx, L[i] * factor);
    }
    yy -= 0.5;
    y = yy;
  } else {
    for (int i = n; i >= 1; --i) {
      set_text_color(PlotStyle::level_color(style, i, n), 0);
      if (plot_number > 0)
        std::snprintf(label, sizeof label, "%d%c :", plot_number, contour_label_char(i));
      else
        std::snprintf(label, sizeof label, "%c :", contour_label_char(i));
      legend_entry(label, used, own_exponents, y, lx, nx, L[i] * factor);
      y -= 1;
    }
  }
  // The loop over the levels leaves the text in the last level's colour, so the plain one is set
  // again for the closing lines.
  set_text_color(s.pens[PlotStyle::kTextPen], 0);
  if (minmax) legend_entry("min", used, own_exponents, y, lx, nx, vmin * factor);
  set_text_align(0, 0);
  if (E != 0) {
    std::snprintf(label, sizeof label, "Scale = E%d", E);
    text_xy(label, lx, y - 1);
  }
}
