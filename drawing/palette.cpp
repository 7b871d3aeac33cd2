/*
 * Builds the colour table and answers lookups by index and by name. init appends pens, spectrum
 * and gray ramp to one list of colours, and the order of these appends decides each colour's
 * index. The spectrum and ramp vectors store such indices, not colours. Names are resolved against
 * a table that ends in a sentinel row, which also serves as the answer for unknown names.
 * program_palette runs init once, before anyone can see the object.
 */
#include "drawing/palette.h"

#include <strings.h>

namespace {

constexpr uint8_t kSpectrum[Palette::kSpectrumSize][3] = {
    {150, 0, 0},   {155, 0, 0},   {160, 0, 0},   {165, 0, 0},   {170, 0, 0},   {175, 0, 0},
    {180, 0, 0},   {185, 0, 0},   {190, 0, 0},   {195, 0, 0},   {200, 0, 0},   {202, 10, 0},
    {204, 20, 0},  {204, 30, 0},  {204, 40, 0},  {204, 50, 0},  {204, 60, 0},  {204, 65, 0},
    {204, 70, 0},  {204, 75, 0},  {204, 80, 0},  {204, 85, 0},  {204, 90, 0},  {204, 95, 0},
    {204, 100, 0}, {204, 105, 0}, {204, 110, 0}, {204, 115, 0}, {204, 120, 0}, {204, 126, 0},
    {204, 132, 0}, {204, 138, 0}, {204, 144, 0}, {204, 150, 0}, {204, 156, 0}, {204, 162, 0},
    {204, 168, 0}, {204, 174, 0}, {204, 180, 0}, {204, 185, 0}, {204, 190, 0}, {204, 192, 0},
    {204, 195, 0}, {204, 199, 0}, {204, 204, 0}, {195, 204, 0}, {187, 204, 0}, {178, 204, 0},
    {170, 204, 0}, {161, 204, 0}, {153, 204, 0}, {144, 204, 0}, {136, 204, 0}, {127, 204, 0},
    {119, 204, 0}, {110, 204, 0}, {102, 204, 0}, {93, 204, 0},  {85, 204, 0},  {76, 204, 0},
    {68, 204, 0},  {34, 204, 0},  {0, 204, 0},   {0, 204, 17},  {0, 204, 34},  {0, 204, 51},
    {0, 204, 68},  {0, 204, 76},  {0, 204, 85},  {0, 204, 103}, {0, 204, 122}, {0, 204, 131},
    {0, 204, 140}, {0, 205, 152}, {0, 207, 165}, {0, 205, 173}, {0, 204, 182}, {0, 204, 194},
    {0, 204, 206}, {0, 204, 210}, {0, 204, 215}, {0, 204, 222}, {0, 204, 230}, {0, 204, 242},
    {0, 204, 255}, {0, 196, 242}, {0, 189, 230}, {0, 179, 230}, {0, 170, 230}, {0, 157, 230},
    {0, 145, 230}, {0, 133, 230}, {0, 122, 230}, {0, 112, 230}, {0, 102, 230}, {0, 92, 230},
    {0, 82, 230},  {0, 72, 230},  {0, 63, 230},  {3, 55, 230},  {6, 47, 230},  {3, 23, 230},
    {0, 0, 230},   {0, 17, 230},  {0, 34, 230},  {26, 17, 230}, {52, 0, 230},  {67, 0, 230},
    {82, 0, 230},  {97, 0, 230},  {113, 0, 230}, {120, 0, 230}, {128, 0, 230}, {135, 0, 230},
    {143, 0, 230}, {156, 0, 230}, {170, 0, 230}, {178, 0, 230}, {187, 0, 230}, {195, 0, 230},
    {204, 0, 230}, {211, 0, 230}, {218, 0, 230}, {224, 0, 230}, {230, 0, 230}, {236, 0, 236},
    {242, 0, 242}};

// Gray levels from light to dark, one byte each; init copies the byte into red, green and blue.
constexpr uint8_t kRamp[Palette::kRampSize] = {
    212, 209, 205, 201, 197, 193, 189, 185, 180, 175, 170, 165, 160, 155, 150, 145,
    139, 133, 127, 121, 115, 109, 103, 97,  91,  85,  79,  73,  67,  62,  57,  52};

constexpr uint32_t rgb(unsigned r, unsigned g, unsigned b) {
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

uint32_t to_abgr(uint32_t argb) {
  // Alpha and green keep their places while red and blue change sides: 0xFFFFFF64 becomes
  // 0xFF64FFFF.
  return (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFF) | ((argb & 0xFF) << 16);
}

int named_rows() {
  // The row count is found once, by the sentinel.
  static const int rows = [] {
    // The search has no other bound than the sentinel, so the table must keep its "NoMore" row.
    int i = 0;
    while (strcasecmp(kNamedColors[i].name, "NoMore") != 0) ++i;
    return i;
  }();
  return rows;
}

}  // namespace

void rgb_by_name(const char* name, int& red, int& green, int& blue) {
  const NamedColor& c = kNamedColors[Palette::find_name(name)];
  red = c.red;
  green = c.green;
  blue = c.blue;
}

int Palette::find_name(const char* name) {
  int rows = named_rows();
  if (name == nullptr) return rows;
  // A linear search, so the first of several equal names wins. The sentinel row lies outside the
  // loop and is returned just below as the fallback.
  for (int i = 0; i < rows; ++i)
    if (strcasecmp(kNamedColors[i].name, name) == 0) return i;
  return rows;
}

int Palette::add_color(uint32_t argb) {
  return colors.push(static_cast<int32_t>(argb));
}

int Palette::add_named(const char* name) {
  const NamedColor& c = kNamedColors[find_name(name)];
  return add_color(rgb(c.red, c.green, c.blue));
}

void Palette::init(int /*unused*/) {
  // Setting the length to 0 makes a repeated init start over instead of appending. The second
  // argument, 180, exceeds the 172 colours added below (13 + 127 + 32).
  colors.resize(0, 180);
  // The pens must be added first and in enum order. An index is then one more than the enum value:
  // kBlack is 0 and gets index 1, kGray90 is 12 and gets index 13.
  pens[kBlack] = static_cast<uint16_t>(add_color(rgb(0, 0, 0)));
  pens[kWhite] = static_cast<uint16_t>(add_color(rgb(255, 255, 255)));
  pens[kRed] = static_cast<uint16_t>(add_color(rgb(255, 0, 0)));
  pens[kOrange] = static_cast<uint16_t>(add_named("orange"));
  pens[kYellow] = static_cast<uint16_t>(add_color(0xFFFFFF64u));
  pens[kGreen] = static_cast<uint16_t>(add_color(rgb(0, 255, 0)));
  pens[kCyan] = static_cast<uint16_t>(add_color(rgb(0, 255, 255)));
  pens[kBlue] = static_cast<uint16_t>(add_color(rgb(0, 0, 255)));
  pens[kMagenta] = static_cast<uint16_t>(add_color(rgb(255, 0, 255)));
  pens[kGray50] = static_cast<uint16_t>(add_named("gray50"));
  pens[kGray60] = static_cast<uint16_t>(add_named("gray60"));
  pens[kGray75] = static_cast<uint16_t>(add_named("gray75"));
  pens[kGray90] = static_cast<uint16_t>(add_named("gray90"));
  spectrum.resize(0, kSpectrumSize);
  for (const auto& c : kSpectrum)
    spectrum.push(static_cast<uint16_t>(add_color(rgb(c[0], c[1], c[2]))));
  ramp.resize(0, kRampSize);
  // Multiplying by 0x010101 repeats the byte in all three channels: 212 is 0xD4 and gives
  // 0xFFD4D4D4.
  for (uint8_t v : kRamp) ramp.push(static_cast<uint16_t>(add_color(0xFF000000u + v * 0x010101u)));
  // This must come last, since it converts the colours present at this moment. A colour added
  // later by add_color gets no entry in swapped.
  swapped.resize(colors.len, colors.len);
  for (int32_t i = 1; i <= colors.len; ++i)
    swapped.data[i] = static_cast<int32_t>(to_abgr(static_cast<uint32_t>(colors.data[i])));
}

uint32_t Palette::color(int index) const {
  // Index 0 and anything past the end give opaque black, so get_rgb needs no check of its own.
  if (index < 1 || index > colors.len) return 0xFF000000u;
  return static_cast<uint32_t>(colors.data[index]);
}

void Palette::get_rgb(int index, int& red, int& green, int& blue) const {
  uint32_t c = color(index);
  red = (c >> 16) & 0xFF;
  green = (c >> 8) & 0xFF;
  blue = c & 0xFF;
}

Palette& program_palette() {
  // The language runs the initializer of a local static once, even when several threads arrive
  // together. The object is not deleted, so it stays usable while the program shuts down.
  static Palette* palette = [] {
    auto* p = new Palette;
    p->init();
    return p;
  }();
  return *palette;
}
