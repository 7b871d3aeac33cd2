// PlotStyle: a plot's colour mode, number of colours, pens, font and text
// sizes, and the rule that picks the colour of contour level i of n.
// Plain record, copied with its plot.
#pragma once

#include <cstdint>

class PlotStyle {
 public:
  // Colour modes (script qualifiers: MONO and GRAY give 1, BLACK gives 2).
  static constexpr int kColor = 0;
  static constexpr int kGray = 1;
  static constexpr int kBlack = 2;

  // Axis and curve settings, in order.
  enum Setting { kXTicks, kXMinor, kYTicks, kYMinor, kXLabelsVertical, kYLabelsHorizontal };
  // Pens, in order.
  enum PenSlot { kFirstPen, kSecondPen, kFramePen, kTextPen, kFifthPen };

  PlotStyle() { init(kColor, 0, 0, 0); }

  // Reverse flag, default settings, font number and style (low bytes),
  // default text sizes, curve kind 3, then set_color_mode.
  void init(int color_mode, int reverse, int font_number, int style_bits);
  // Counts and pens of the mode: 0 and 1 take the spectrum's or the ramp's
  // size and the pens black, gray50, gray50, black, white; other modes two
  // colours, pens unchanged.
  void set_color_mode(int mode);
  // Values below 1 keep the defaults 35, 45, 4 (x) and 2.5 (y).
  void set_text_sizes(float title, float label, float x, float y);
  // Kind 6 is kind 3 with the default settings; others are stored.
  void set_curve_kind(int kind);
  void copy(const PlotStyle& other) { *this = other; }
  void reset_settings();

  // The palette index of contour level i of n; i itself without a style.
  static int level_color(const PlotStyle* style, int i, int n);

  // Fields, in order.
  uint8_t reverse = 0;
  int32_t settings[6] = {5, 5, 5, 5, 0, 1};
  int32_t font = 0;
  // Text divisors (lines per list height): the data list's title and
  // label texts, the header's (size3) and the footer's (size4).
  float title_size = 35, label_size = 45, size3 = 2.5f, size4 = 4;
  int32_t font_style = 0;
  int32_t spare[2] = {0, 0};
  int32_t pens[5] = {0, 0, 0, 0, 0};
  int32_t ncolors = 0, ncolors2 = 0;
  int32_t curve_kind = 3;
  int32_t color_mode = 0;
};
