// Tick choice (linear and logarithmic, including degenerate and
// non-finite ranges), tick lists with their snapping, the frame set-up with
// its log fall-backs, axis labels, placed curve labels and colour legends.
#include <gtest/gtest.h>

#include <cmath>

#include "base/bstring_vector.h"
#include "drawing/drawing.h"
#include "drawing/tests/drawing_test_support.h"

namespace {

// Follows a data range on its way to a drawn axis. The static tick functions are checked first on
// plain numbers, including flat, reversed and non-finite ranges. The later tests call set_frame on
// a Drawing, draw axes, curves or legends, and read the texts and operations back after
// publishing. set_frame has to come before the axis calls, since it fixes the range and decides
// whether an axis is really logarithmic.
TEST(Drawing, NiceTicks) {
  struct Case {
    const char* what;
    int n;
    double a, b;
    // Tick i lies at i * m * p. For 0..5000 the step is 5 * 100 = 500, and i from 0 to 10 covers
    // the range; for 1000..1010 it is 0.001 * 1000 = 1.
    double m, p;
    // e is the power of ten in p, so p = 100 goes with e = 2. A range that cannot be divided
    // yields the single tick i = 1, whose value is then m itself: 3 when the other end is NaN,
    // 1e37 when an end is infinite.
    int e, i0, i1, k;
  } cases[] = {
      {"0..5000", 5, 0, 5000, 5, 100, 2, 0, 10, 5},
      {"either order", 5, 5000, 0, 5, 100, 2, 0, 10, 5},
      {"0..50000", 5, 0, 50000, 5, 1000, 3, 0, 10, 5},
      {"1000..1010", 5, 1000, 1010, 0.001, 1000, 3, 1000, 1010, 5},
      {"mantissa 3", 5, 0, 15, 3, 1, 0, 0, 5, 3},
      {"negative range", 5, -10, -2, 1, 1, 0, -10, -2, 5},
      {"degenerate", 5, 1, 1 + 1e-8, 1 + 1e-8, 1, 0, 1, 1, 1},
      {"both zero", 5, 0, 0, 0, 1, 0, 1, 1, 1},
      {"infinite end", 5, 0, INFINITY, 1e37f, 1, 0, 1, 1, 1},
      {"undefined end", 5, NAN, 3, 3, 1, 0, 1, 1, 1},
      {"both infinite", 5, -INFINITY, INFINITY, 1e37f, 1, 0, 1, 1, 1},
  };
  for (const Case& c : cases) {
    TickScale t = Drawing::nice_ticks(c.n, c.a, c.b, 0.01);
    // The tolerance is relative, so an expected 0 must match exactly, and 1 + 1e-8 is still told
    // apart from 1.
    EXPECT_NEAR(t.m, c.m, 1e-9 * std::fabs(c.m)) << c.what;
    EXPECT_NEAR(t.p, c.p, 1e-9 * c.p) << c.what;
    EXPECT_EQ(t.e, c.e) << c.what;
    EXPECT_EQ(t.i0, c.i0) << c.what;
    EXPECT_EQ(t.i1, c.i1) << c.what;
    EXPECT_EQ(t.k, c.k) << c.what;
  }
}

TEST(Drawing, LogDecades) {
  // The bounds are natural logarithms and may come in either order. With ten ticks asked for, the
  // density falls as the decades grow: 4 for one decade, 3 for four, 2 for six and 1 for twelve.
  // Non-finite bounds also give 1.
  LogDecades d = Drawing::log_decades(10, std::log(1.0), std::log(1e12));
  EXPECT_EQ(d.d0, 0);
  EXPECT_EQ(d.d1, 12);
  EXPECT_EQ(d.density, 1);
  EXPECT_EQ(Drawing::log_decades(10, std::log(1e4), std::log(1.0)).density, 3);
  EXPECT_EQ(Drawing::log_decades(10, 0, std::log(1e6)).density, 2);
  EXPECT_EQ(Drawing::log_decades(10, 0, std::log(10.0)).density, 4);
  EXPECT_EQ(Drawing::log_decades(10, NAN, INFINITY).density, 1);
}

std::vector<double> values(const DVector& v) {
  // DVector is indexed from 1, as list[1] and list[list.len] below show; the copy starts at 0.
  return std::vector<double>(v.begin(), v.end());
}

void expect_values(const DVector& v, const std::vector<double>& want, const char* what) {
  std::vector<double> got = values(v);
  // Sizes must agree before the loop, or got[i] could read past the end.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << what << " " << i;
}

TEST(Drawing, LinearTickLists) {
  DVector list;
  // The first flag extends the ticks to enclose the range, the second snaps the end ticks onto it.
  // The step is 0.1, so the last tick 0.9 is replaced by 0.95 and not joined by it. The call also
  // clears what the list held before.
  Drawing::linear_tick_list(5, list, false, true, 0, 0.95);
  expect_values(list, {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.95}, "snap to 0.95");
  Drawing::linear_tick_list(5, list, false, true, 0, 0.90001);
  expect_values(list, {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.90001}, "snap to 0.90001");
  Drawing::linear_tick_list(5, list, false, true, 0.05, 0.9);
  EXPECT_NEAR(list[1], 0.05, 1e-12);  // the first tick 0.1 becomes lo
  EXPECT_NEAR(list[2], 0.2, 1e-12);
  Drawing::linear_tick_list(5, list, true, false, 0.05, 0.95);
  EXPECT_NEAR(list[1], 0.0, 1e-12);  // extended to enclose the range
  EXPECT_NEAR(list[list.len], 1.0, 1e-12);
  // A constant field has one tick: the snap has no second tick to read.
  Drawing::linear_tick_list(5, list, false, true, 2, 2);
  expect_values(list, {2}, "constant");
  // An infinite end must still give a short list of finite numbers. The cap of 64 also holds when
  // 200 ticks are requested, as in the next call.
  Drawing::linear_tick_list(5, list, true, true, 0, INFINITY);
  ASSERT_LE(list.len, 64);
  for (double v : values(list)) EXPECT_TRUE(std::isfinite(v));
  Drawing::linear_tick_list(200, list, false, false, 0, 1000);
  EXPECT_LE(list.len, 64);
}

TEST(Drawing, LogTickLists) {
  DVector list;
  Drawing::log_tick_list(10, list, false, 1, 1000);
  // exp(3 ln 10) lies just above 1000: the first value above the range.
  expect_values(list, {1, 2, 4, 8, 10, 20, 40, 80, 100, 200, 400, 800, 1000}, "1..1000");
  // The list runs on to the first value above the range: after 800 that is 1000.
  Drawing::log_tick_list(10, list, false, 1, 900);
  EXPECT_EQ(list[list.len], 1000);
  Drawing::log_tick_list(10, list, true, 3, 1000);
  EXPECT_EQ(list[1], 2);  // the value just below the range first
  EXPECT_EQ(list[2], 4);
  // Twelve decades have density 1, so only powers of ten remain and 2, 4 and 8 drop out.
  Drawing::log_tick_list(10, list, false, 1, 1e12);
  EXPECT_EQ(list[1], 1);
  EXPECT_EQ(list[2], 10);
  // Rounding a second time must change nothing, which shows that the values already have at most
  // three significant digits.
  Drawing::log_tick_list(10, list, false, 1.234, 5.678);
  for (double v : values(list)) EXPECT_EQ(v, round_3_digits(v));
  Drawing::log_tick_list(10, list, false, -1, 0);  // no positive range
  EXPECT_EQ(list.len, 1);
}

TEST(Drawing, ScaleExponentAndRounding) {
  struct Case {
    // Magnitudes from 0.1 to just under 1000 need no factor and give 0, as does zero. Outside that
    // span the result is the decimal exponent: 4 for -25000 and -2 for 0.05.
    double x;
    int e;
  } cases[] = {{0, 0},      {5, 0},   {999.999, 0}, {1000, 3},
               {-25000, 4}, {0.1, 0}, {0.05, -2},   {0.0005, -4}};
  for (const Case& c : cases) EXPECT_EQ(scale_exponent(c.x), c.e) << c.x;
  EXPECT_DOUBLE_EQ(round_3_digits(1234.5), 1230);
  EXPECT_DOUBLE_EQ(round_3_digits(-0.0012345), -0.00123);
  // Zero has no decimal exponent to round by, so it must come back unchanged.
  EXPECT_DOUBLE_EQ(round_3_digits(0), 0);
}

// Collects the warning texts that Drawing passes to its virtual warning method, so a test can
// check a fall-back by its message.
class RecordingDrawing : public Drawing {
 public:
  std::vector<std::string> warnings;
  void warning(const char* t) override { warnings.push_back(t); }
};

TEST(Drawing, FrameSetUpAndLogFallBack) {
  RecordingDrawing d;
  d.select_list(1);
  // The limits are x0, y0, x1, y1. An x minimum of 0 is enough to turn that axis linear, while y
  // from 1 to 100 stays logarithmic.
  d.set_frame(Drawing::kLogX | Drawing::kLogY, false, 0, 1, 10, 100);
  EXPECT_EQ(d.warnings, std::vector<std::string>{"Negative X reverts to linear scale"});
  EXPECT_FALSE(d.log_x);
  EXPECT_TRUE(d.log_y);
  std::vector<DecodedOp> ops = publish(*d.current());
  ASSERT_EQ(ops.back().op, uint32_t(DLsetplotmap));
  EXPECT_EQ(ops.back().words[0], 8u | 2u);
  EXPECT_FLOAT_EQ(ops.back().f(1), float(d.origin_x));
  // The page rectangle carries the margins; the frame fills the rest.
  double t = 1 / 35.0, l = 1 / 45.0;
  // The left margin is 4/45 + 2/35, about 0.146 of the frame width; with x from 0 to 10 that is
  // about 1.46 world units.
  EXPECT_NEAR(d.PX0, d.X0 - (4 * l + 2 * t) * d.w, 1e-12);
  EXPECT_NEAR(d.PY0, d.Y0 - (2 * l + 2 * t) * d.h, 1e-12);  // x fell back: no wide bottom
  EXPECT_NEAR(d.scale_x, (d.PX1 - d.PX0) * 256.0 / 255, 1e-12);
  // A log axis spans at least one decade; a flat range gets width 1.
  d.set_frame(Drawing::kLogX, false, 2, 0, 4, 0);
  // log(4 / 2) = 0.69 is less than a decade, so the width is raised to log(10) = 2.30.
  EXPECT_NEAR(d.w, std::log(10.0), 1e-12);
  EXPECT_EQ(d.h, 1);
  d.set_frame(0, false, 2, 3, 4, 3);
  // A flat range away from zero opens by a billionth of its value, here 3e-9, whereas the flat
  // range at 0 above got 1.
  EXPECT_NEAR(d.h, 3e-9, 1e-20);
  // With equal scales the y range of 1 is widened to match the 4 of x.
  d.set_frame(0, true, 0, 0, 4, 1);
  EXPECT_EQ(d.w, 4);
  EXPECT_EQ(d.h, 4);
}

std::vector<std::string> axis_texts(double lo, double hi) {
  Drawing d;
  d.select_list(1);
  d.set_frame(0, false, lo, 0, hi, 1);
  // A null title adds no text, so the strings returned are the factor, if there is one, and the
  // tick labels.
  d.x_axis_linear(nullptr);
  return texts_of(publish(*d.current()));
}

TEST(Drawing, LinearAxisLabelsAndCommonFactor) {
  EXPECT_EQ(axis_texts(0, 5000),
            (std::vector<std::string>{"0", "500", "1000", "1500", "2000", "2500", "3000", "3500",
                                      "4000", "4500", "5000"}));
  // Here nice_ticks gives e = 3, and the labels are divided by 1000: "e3" comes first and "5"
  // stands for 5000. For 0..5000 e is 2 and the values are written in full.
  EXPECT_EQ(axis_texts(0, 50000), (std::vector<std::string>{"e3", "0", "5", "10", "15", "20", "25",
                                                            "30", "35", "40", "45", "50"}));
  std::vector<std::string> t = axis_texts(1000, 1010);
  ASSERT_GE(t.size(), 2u);
  EXPECT_EQ(t[0], "e3");
  EXPECT_EQ(t[1], "1");
  // With the factor 1000 taken out, 1010 becomes 1.01.
  EXPECT_EQ(t.back(), "1.01");
}

TEST(Drawing, LogAxisLabelsDecades) {
  Drawing d;
  d.select_list(1);
  d.set_frame(Drawing::kLogX, false, 0.5, 0, 2e12, 1);
  d.axes("x", "y");
  std::vector<std::string> t = texts_of(publish(*d.current()));
  // The x title precedes its labels and the y title follows them. The range 0.5..2e12 holds the 13
  // decades 1e0 to 1e12; the labels of the y axis come after these, hence the check for at least
  // this many.
  std::vector<std::string> want = {"x"};
  for (int g = 0; g <= 12; ++g) want.push_back("1e" + std::to_string(g));
  want.push_back("y");
  ASSERT_GE(t.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(t[i], want[i]);

  // Four decades: multipliers 1, 2, 4, 8 with their labels.
  d.set_frame(Drawing::kLogX, false, 1.5, 0, 2e4, 1);
  // The range starts at 1.5, so the label for 1 is missing and 2 comes first. Multiples are
  // written plainly, while a full decade is written as 1e1.
  d.x_axis_log(nullptr);
  t = texts_of(publish(*d.current()));
  EXPECT_EQ(t[0], "2");
  EXPECT_EQ(t[1], "4");
  EXPECT_EQ(t[3], "1e1");
}

TEST(Drawing, CurveLabelsArePlacedRepeatably) {
  auto draw = [](uint32_t seed) {
    // Label placement draws on random numbers shared between Drawing objects. Seeding here makes
    // both runs start from the same state; otherwise the second would continue the sequence of the
    // first.
    seed_label_random(seed);
    Drawing d;
    d.select_list(1);
    d.set_frame(0, false, 0, 0, 10, 10);
    d.x_axis_title(nullptr);
    DVector x, y;
    for (int i = 0; i <= 10; ++i) {
      x.push(i);
      y.push(i);
    }
    // Each curve adds the position of its label here, and the second call is given the first
    // label's position.
    DPoint2Vector placed;
    d.curve(x, y, placed, "a");
    d.curve(x, y, placed, "b");
    return std::vector<DPoint2>(placed.begin(), placed.end());
  };
  std::vector<DPoint2> first = draw(42), again = draw(42);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].x, again[0].x);
  EXPECT_EQ(first[1].y, again[1].y);
  // The first label is accepted at once, on the curve.
  EXPECT_NEAR(first[0].x, first[0].y, 1e-12);
}

TEST(Drawing, CurveLengthErrors) {
  Drawing d;
  d.select_list(1);
  // x has two values and y has one, and the message reports both lengths. The masked call uses an
  // empty mask.
  DVector x, y;
  x.push(1);
  x.push(2);
  y.push(1);
  DPoint2Vector placed;
  expect_rt_error([&] { d.curve(x, y, placed, nullptr); }, RTException::stop_exec,
                  "LENGTH ERROR (2,1)");
  BVector mask;
  expect_rt_error([&] { d.curve_masked(x, y, placed, nullptr, mask); }, RTException::stop_exec,
                  "LENGTH ERROR");
  expect_rt_error([&] { d.plot_curve(x, y, 0, "x", "y"); }, RTException::stop_exec,
                  "LENGTH ERROR (2,1)");
}

TEST(Drawing, MaskedCurvesBreakIntoPieces) {
  Drawing d;
  d.select_list(1);
  d.set_world_xy(false, 0, 0, 10, 10);
  DVector x, y;
  BVector mask;
  // A 0 leaves its point out and ends the piece; a 3 keeps its point but ends the piece there. So
  // points 0-1, 3-4 and 5-7 form three polylines of 4, 4 and 6 words.
  uint8_t m[] = {1, 1, 0, 1, 3, 1, 1, 1};
  for (int i = 0; i < 8; ++i) {
    x.push(i);
    y.push(i);
    mask.push(m[i]);
  }
  DPoint2Vector placed;
  d.curve_masked(x, y, placed, nullptr, mask);
  std::vector<DecodedOp> ops = publish(*d.current());
  ASSERT_EQ(op_codes(ops), (std::vector<uint32_t>{DLpoly, DLpoly, DLpoly}));
  EXPECT_EQ(ops[0].words.size(), 4u);
  EXPECT_EQ(ops[1].words.size(), 4u);
  EXPECT_EQ(ops[2].words.size(), 6u);
}

TEST(Drawing, ColourLegendLabels) {
  for (int plot : {3, 0}) {
    PlotStyle style;
    Drawing d;
    d.set_style(&style);
    d.select_list(2);
    DVector levels;
    for (double v : {0.0, 0.5, 1.0}) levels.push(v);
    BStringVector header;
    header.push_cstr("u");
    d.color_legend(levels, true, false, false, &header, -0.25, 1.25, plot);
    std::vector<std::string> t = texts_of(publish(*d.current()));
    // Levels are listed from the top, so the first letter is c, for the third level, 1.0. Plot 3
    // puts its number in front of the letter.
    std::string first = plot == 3 ? "3c :" : "c :";
    // Numbers take six characters: 1.250 gets a leading blank, which the minus sign of -0.250
    // fills.
    std::vector<std::string> want = {"max", " 1.250", first, " 1.000"};
    size_t at = plot < 2 ? 1 : 0;  // the header line comes first for plots 0 and 1
    ASSERT_GE(t.size(), at + 4) << plot;
    if (plot < 2) {
      EXPECT_EQ(t[0], "u");
    }
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(t[at + i], want[i]) << plot << " " << i;
    EXPECT_EQ(t[t.size() - 2], "min");
    EXPECT_EQ(t.back(), "-0.250");
  }
}

}  // namespace
