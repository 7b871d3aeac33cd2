/*
 * Keeps the settings of a plot and turns a level number into a palette index. set_color_mode fixes
 * how many colours there are, and level_color spreads the levels over that count before it looks
 * into the spectrum or the ramp.
 */
#include "drawing/plot_style.h"

#include "drawing/palette.h"

void PlotStyle::reset_settings() {
  static constexpr int32_t kDefaults[6] = {5, 5, 5, 5, 0, 1};
  for (int i = 0; i < 6; ++i) settings[i] = kDefaults[i];
}

void PlotStyle::init(int mode, int reverse_flag, int font_number, int style_bits) {
  reverse = static_cast<uint8_t>(reverse_flag);
  reset_settings();
  font = font_number & 0xFF;
  font_style = style_bits & 0xFF;
  title_size = 35;
  label_size = 45;
  size3 = 2.5f;
  size4 = 4;
  curve_kind = 3;
  set_color_mode(mode);
}

void PlotStyle::set_color_mode(int mode) {
  color_mode = mode;
  if (mode == kColor || mode == kGray) {
    const Palette& p = program_palette();
    ncolors = ncolors2 = mode == kColor ? p.spectrum.len : p.ramp.len;
    pens[kFirstPen] = p.pen(Palette::kBlack);
    pens[kSecondPen] = p.pen(Palette::kGray50);
    pens[kFramePen] = p.pen(Palette::kGray50);
    pens[kTextPen] = p.pen(Palette::kBlack);
    pens[kFifthPen] = p.pen(Palette::kWhite);
  } else {
    // Two colours for every other mode; level_color maps them to ramp entries 8 and 24.
    ncolors = ncolors2 = 2;
  }
}

void PlotStyle::set_text_sizes(float title, float label, float x, float y) {
  title_size = title < 1 ? 35 : title;
  label_size = label < 1 ? 45 : label;
  size4 = x < 1 ? 4 : x;
  size3 = y < 1 ? 2.5f : y;
}

void PlotStyle::set_curve_kind(int kind) {
  if (kind == 6) {
    curve_kind = 3;
    reset_settings();
  } else {
    curve_kind = kind;
  }
}

int PlotStyle::level_color(const PlotStyle* style, int i, int n) {
  if (style == nullptr) return i;
  const Palette& p = program_palette();
  const int c = style->ncolors;
  int e;
  if (n == 0) {
    e = c / 2;
  } else {
    double r = static_cast<double>(c) / n;
    if (r < 1) {
      // With more levels than colours the colours repeat: of 127 colours, level 128 takes colour 1
      // again. The double remainder keeps levels below 1 in range.
      e = c > 0 ? ((i - 1) % c + c) % c + 1 : 0;
    } else {
      // Takes the middle of the level's band: for 127 colours and 4 levels, level 1 gives 16 and
      // level 4 gives 111.
      e = static_cast<int>(r * (i - 0.5) + 0.5);
    }
  }
  if (e > c || e < 1) return p.pen(Palette::kWhite);
  switch (style->color_mode) {
    case kGray:
      return e <= p.ramp.len ? p.ramp.data[e] : p.pen(Palette::kWhite);
    case kBlack: {
      int k = 16 * e - 8;
      return k >= 1 && k <= p.ramp.len ? p.ramp.data[k] : p.pen(Palette::kWhite);
    }
    case kColor: {
      // Reversal mirrors the position: 16 of 127 becomes 112.
      int k = style->reverse ? c + 1 - e : e;
      return k >= 1 && k <= p.spectrum.len ? p.spectrum.data[k] : p.pen(Palette::kWhite);
    }
    default:
      return p.pen(Palette::kRed);
  }
}
