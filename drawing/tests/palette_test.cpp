// The palette's layout (pens, spectrum, ramp, swapped forms), the named
// colour table, and the plot style's modes, sizes and level colours.
#include "drawing/palette.h"

#include <gtest/gtest.h>

#include "drawing/plot_style.h"

namespace {

struct Rgb {
  int r, g, b;
};
// get_rgb hands the three parts back through references; gathering them in one Rgb lets a test
// compare them by name.
Rgb rgb_of(int index) {
  Rgb c{};
  program_palette().get_rgb(index, c.r, c.g, c.b);
  return c;
}

TEST(Palette, LayoutAfterInit) {
  const Palette& p = program_palette();
  // The 172 entries are 13 pens, 127 spectrum colours and 32 ramp grays laid end to end: 1 to 13,
  // 14 to 140 and 141 to 172. Several cases below sit on these borders, so an entry added to one
  // block shows up as a shifted colour in the next.
  ASSERT_EQ(p.size(), 172);
  EXPECT_EQ(p.spectrum.len, 127);
  EXPECT_EQ(p.ramp.len, 32);
  struct Case {
    int index;
    Rgb rgb;
  } cases[] = {{1, {0, 0, 0}},       {2, {255, 255, 255}},   {4, {255, 165, 0}},
               {5, {255, 255, 100}}, {10, {127, 127, 127}},  {13, {229, 229, 229}},
               {14, {150, 0, 0}},    {76, {0, 204, 0}},      {88, {0, 207, 165}},
               {140, {242, 0, 242}}, {141, {212, 212, 212}}, {172, {52, 52, 52}}};
  for (const Case& c : cases) {
    Rgb got = rgb_of(c.index);
    EXPECT_EQ(got.r, c.rgb.r) << c.index;
    EXPECT_EQ(got.g, c.rgb.g) << c.index;
    EXPECT_EQ(got.b, c.rgb.b) << c.index;
  }
  // pen(), spectrum and ramp yield indexes into the palette rather than colours, and the two
  // vectors count from 1.
  EXPECT_EQ(p.pen(Palette::kGray90), 13);
  EXPECT_EQ(p.spectrum[1], 14);
  EXPECT_EQ(p.ramp[32], 172);
  EXPECT_EQ(static_cast<uint32_t>(p.colors[3]), 0xFFFF0000u);
  EXPECT_EQ(static_cast<uint32_t>(p.swapped[3]), 0xFF0000FFu);
  // Entry 5 is (255, 255, 100). The swapped form has blue, 0x64, in the high colour byte, then
  // green and red, both 0xFF, under the same alpha.
  EXPECT_EQ(static_cast<uint32_t>(p.swapped[5]), 0xFF64FFFFu);
}

TEST(Palette, NamedColourTable) {
  EXPECT_EQ(std::string(kNamedColors[0].name), "snow");
  EXPECT_EQ(std::string(kNamedColors[751].name), "LightGreen");
  EXPECT_EQ(std::string(kNamedColors[752].name), "NoMore");
  int navy = Palette::find_name("navy");
  EXPECT_EQ(std::string(kNamedColors[navy].name), "navy");
  EXPECT_EQ(Palette::find_name("NaVY"), navy);
  // 752 is the index of the closing "NoMore" entry, so a failed search still gives a readable
  // index, and a name that exists must come out below it.
  EXPECT_EQ(Palette::find_name("no such colour"), 752);
  EXPECT_EQ(Palette::find_name("grey100"), Palette::find_name("GREY100"));
  int r, g, b;
  rgb_by_name("navy", r, g, b);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(b, 128);
  // The variables still hold navy's 128 here, so the zero sum shows that an unknown name
  // overwrites them with black.
  rgb_by_name("no such colour", r, g, b);
  EXPECT_EQ(r + g + b, 0);
  // Both forms of two-word names and of the gray levels are present.
  for (const char* n : {"light green", "LightGreen", "gray0", "grey100", "DarkSlateGray"})
    EXPECT_LT(Palette::find_name(n), 752) << n;
  EXPECT_EQ(Palette::find_name("DebianRed"), 752);
}

TEST(PlotStyle, ModesSizesAndCurveKinds) {
  const Palette& p = program_palette();
  PlotStyle s;
  s.init(PlotStyle::kGray, 0, 0x101, 0x4);
  EXPECT_EQ(s.ncolors, 32);
  EXPECT_EQ(s.font, 1);
  EXPECT_EQ(s.pens[PlotStyle::kFramePen], p.pen(Palette::kGray50));
  EXPECT_EQ(s.pens[PlotStyle::kFifthPen], p.pen(Palette::kWhite));
  s.set_color_mode(PlotStyle::kBlack);
  EXPECT_EQ(s.ncolors, 2);
  EXPECT_EQ(s.ncolors2, 2);
  EXPECT_EQ(s.pens[PlotStyle::kFramePen], p.pen(Palette::kGray50));  // unchanged
  s.set_text_sizes(0, 50, 0.5f, 3);
  EXPECT_EQ(s.title_size, 35);
  EXPECT_EQ(s.label_size, 50);
  EXPECT_EQ(s.size4, 4);
  EXPECT_EQ(s.size3, 3);
  // The planted 9 tells the two calls apart: kind 5 leaves settings[0] alone, while 6 is stored as
  // kind 3 and puts 5 there.
  s.settings[0] = 9;
  s.set_curve_kind(5);
  EXPECT_EQ(s.curve_kind, 5);
  EXPECT_EQ(s.settings[0], 9);
  s.set_curve_kind(6);
  EXPECT_EQ(s.curve_kind, 3);
  EXPECT_EQ(s.settings[0], 5);
  PlotStyle t;
  t.copy(s);
  EXPECT_EQ(t.label_size, 50);
}

TEST(PlotStyle, LevelColours) {
  const Palette& p = program_palette();
  PlotStyle colour;
  PlotStyle reversed;
  reversed.init(PlotStyle::kColor, 1, 0, 0);
  PlotStyle black;
  black.init(PlotStyle::kBlack, 0, 0, 0);
  PlotStyle gray;
  gray.init(PlotStyle::kGray, 0, 0, 0);
  PlotStyle odd;
  odd.init(PlotStyle::kColor, 0, 0, 0);
  // Set directly in the field after init, so that level_color meets a mode outside the cases above
  // and falls back to the red pen.
  odd.color_mode = 7;
  // Levels fall on the middles of equal bands. Ten levels on 127 colours make bands 12.7 wide:
  // level 1 lies at 6.35, entry 6, and level 10 at 120.65, entry 121. Reversing mirrors the entry,
  // 127 + 1 - 6 = 122, and level 128 of 300 wraps round to entry 1.
  struct Case {
    const char* what;
    const PlotStyle* style;
    int i, n, want;
  } cases[] = {
      {"no style", nullptr, 4, 10, 4},
      {"first of 10", &colour, 1, 10, p.spectrum[6]},
      {"last of 10", &colour, 10, 10, p.spectrum[121]},
      {"n = 0", &colour, 1, 0, p.spectrum[63]},
      {"colours repeat", &colour, 128, 300, p.spectrum[1]},
      {"reversed", &reversed, 1, 10, p.spectrum[127 + 1 - 6]},
      {"black mode first", &black, 1, 2, p.ramp[8]},
      {"black mode second", &black, 2, 2, p.ramp[24]},
      {"black mode beyond", &black, 3, 2, p.pen(Palette::kWhite)},
      {"gray", &gray, 32, 32, p.ramp[32]},
      {"above the count", &colour, 11, 10, p.pen(Palette::kWhite)},
      {"other mode", &odd, 1, 10, p.pen(Palette::kRed)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PlotStyle::level_color(c.style, c.i, c.n), c.want) << c.what;
  Rgb g = rgb_of(PlotStyle::level_color(&black, 1, 2));
  EXPECT_EQ(g.r, 185);
  g = rgb_of(PlotStyle::level_color(&black, 2, 2));
  EXPECT_EQ(g.r, 97);
}

}  // namespace
