// Palette: the one program-wide colour table behind the palette indices of
// display lists, and the named-colour table it is built from.
//
// Colours are 0xAARRGGBB words with alpha 0xFF; the palette also keeps each
// as 0xAABBGGRR, the order the screen replay hands to the toolkit. An index
// is the 1-based position of a colour. After init: 13 standard pens
// (1..13), the 127-colour spectrum (14..140) and the 32-level gray ramp
// (141..172).
//
// The palette is filled once (on first use or at start-up) and then read by
// every thread without a lock.
#pragma once

#include <cstdint>

#include "containers/ivector.h"

struct NamedColor {
  uint8_t red, green, blue;
  const char* name;
};

// The 752 colour names in their list order, then the sentinel "NoMore".
constexpr int kNamedColorRows = 753;
extern const NamedColor kNamedColors[kNamedColorRows];

// The three bytes of the named row (black for an unknown name).
void rgb_by_name(const char* name, int& red, int& green, int& blue);

class Palette {
 public:
  Palette() = default;
  Palette(const Palette&) = delete;
  Palette& operator=(const Palette&) = delete;

  // Fills the palette from empty: pens, spectrum, gray ramp, swapped forms.
  // The start-up's argument (7) is accepted and has no effect.
  void init(int unused = 0);
  // 0-based row of the first name equal to name without regard to case;
  // the "NoMore" row for an unknown name.
  static int find_name(const char* name);
  // Appends the colour of the named row; returns its index.
  int add_named(const char* name);
  // Appends the colour 0xAARRGGBB; returns its index.
  int add_color(uint32_t argb);
  // The bytes of colour index (black outside the palette).
  void get_rgb(int index, int& red, int& green, int& blue) const;
  // The 0xAARRGGBB colour of an index (opaque black outside the palette).
  uint32_t color(int index) const;
  int size() const { return colors.len; }

  // Standard pens, in order.
  enum Pen {
    kBlack,
    kWhite,
    kRed,
    kOrange,
    kYellow,
    kGreen,
    kCyan,
    kBlue,
    kMagenta,
    kGray50,
    kGray60,
    kGray75,
    kGray90
  };
  static constexpr int kPens = 13;
  static constexpr int kSpectrumSize = 127;
  static constexpr int kRampSize = 32;

  int pen(Pen p) const { return pens[p]; }

  // Fields, in order.
  uint16_t pens[kPens] = {};
  NVector spectrum;
  NVector ramp;
  LVector colors;
  LVector swapped;
};

// The program-wide palette, filled on first use.
Palette& program_palette();
