// The drawing layer's world mapping with the per-list aspect correction,
// its texts, arcs, arrows, painted triangles and colour bands, and the
// label characters.
#include <gtest/gtest.h>

#include <cmath>

#include "drawing/drawing.h"
#include "drawing/palette.h"
#include "drawing/tests/drawing_test_support.h"

namespace {

// Exercises the 2-D primitives on a freshly made Drawing and compares the results with
// hand-computed numbers. A test usually selects a display list, sets a world rectangle, draws, and
// then publishes the list to read back op codes, raw words and floats. The list must be selected
// first, because primitives append to the current one. A later publish returns just what was drawn
// since the one before, so a test can reuse one Drawing for several shapes.
TEST(Drawing, AspectCorrectionPerList) {
  struct Case {
    int selector;
    // Expected scales are the world extent times the correction of the list. The rectangle 1..3 by
    // 1..5 is 2 wide and 4 high, so selectors 5 and 0 expect plain 2 and 4. Selectors 1, 3 and 4
    // change x alone, while 2 changes y alone, to 4 * 255 / 128 = 7.96875.
    double sx, sy;
  } cases[] = {{1, 2 * 256.0 / 255, 4},
               {2, 2, 4 / (128.0 / 255)},
               {3, 2 * 200.0 / 9, 4},
               {4, 2 * 400.0 / 27, 4},
               {5, 2, 4},
               {0, 2, 4}};
  for (const Case& c : cases) {
    Drawing d;
    d.select_list(c.selector);
    d.set_world(DRect2{1, 1, 3, 5}, true);
    EXPECT_DOUBLE_EQ(d.scale_x, c.sx) << c.selector;
    EXPECT_DOUBLE_EQ(d.scale_y, c.sy) << c.selector;
    // With the flag false the correction is left out, so the x scale is 2 whatever list is
    // selected. The point (2, 3) then maps to (2 - 1) / 2 and (3 - 1) / 4, both 0.5.
    d.set_world_xy(false, 1, 1, 3, 5);
    EXPECT_DOUBLE_EQ(d.scale_x, 2);
    SPoint p = d.to_page(2, 3);
    EXPECT_FLOAT_EQ(p.x, 0.5f);
    EXPECT_FLOAT_EQ(p.y, 0.5f);
  }
  Drawing d;
  d.select_list(2);
  DrawList* label = d.current();
  d.select_list(0);  // the list stays, the correction goes
  EXPECT_EQ(d.current(), label);
  EXPECT_EQ(Drawing::list_aspect(0), 1.0);
  // No world was set on this Drawing, so page units equal world units and the logarithms 1 and 2
  // come out unchanged.
  SPoint q = d.to_page_log(Drawing::kLogX | Drawing::kLogY, std::exp(1.0), std::exp(2.0));
  EXPECT_FLOAT_EQ(q.x, 1.0f);
  EXPECT_FLOAT_EQ(q.y, 2.0f);
}

TEST(Drawing, PrimitivesNeedACurrentList) {
  Drawing d;
  expect_rt_error([&] { d.move_to_xy(0, 0); }, RTException::stop_exec,
                  "Drawing has no current list: select a list or connect a window first");
}

TEST(Drawing, TextsMoveAndPrint) {
  Drawing d;
  d.select_list(1);
  d.set_world_xy(false, 0, 0, 1, 1);
  // The calls treat missing text differently. text with "" gives a move alone, text_xy with ""
  // gives a move and a print whose payload is one zero word, text_xy with null gives a move alone,
  // and print with null adds nothing.
  d.text(DPoint2{0.5, 0.5}, "");
  d.text_xy("", 0.5, 0.5);
  d.text_xy(nullptr, 0.5, 0.5);
  d.text(DPoint2{0.1, 0.2}, "ab");
  d.print(nullptr);
  std::vector<DecodedOp> ops = publish(*d.current());
  EXPECT_EQ(op_codes(ops),
            (std::vector<uint32_t>{DLmove, DLmove, DLprint, DLmove, DLmove, DLprint}));
  EXPECT_EQ(ops[2].words, std::vector<uint32_t>{0});
  EXPECT_EQ(texts_of(ops), (std::vector<std::string>{"", "ab"}));
}

TEST(Drawing, MessagePageWritesTwoCentredLines) {
  Drawing d;
  d.select_list(1);
  d.set_world_xy(false, 0, 0, 1, 1);
  d.message_page("first", "second");
  std::vector<DecodedOp> ops = publish(*d.current());
  EXPECT_EQ(op_codes(ops), (std::vector<uint32_t>{DLtxfont, DLtxcenter, DLtxcolor, DLmove, DLprint,
                                                  DLmove, DLprint}));
  EXPECT_EQ(ops[0].words[0], (56u << 16) | 0x8000u);  // size 7 in eighths
  EXPECT_EQ(ops[2].words[0], uint32_t(program_palette().pen(Palette::kGray90)));
  // In a unit world the two lines sit 0.1 above and 0.1 below the middle of the page.
  EXPECT_FLOAT_EQ(ops[3].f(1), 0.6f);
  EXPECT_FLOAT_EQ(ops[5].f(1), 0.4f);
}

TEST(Drawing, ArcSegmentsFollowTheEllipse) {
  struct Case {
    double sweep, max_len;
    // A half turn in steps of 0.17453 gives 18 segments. At that step a sweep of 0.3 would need
    // only two, yet five are expected, in either direction. A length limit of 0.01 on the unit
    // circle gives pi / 0.01 = 314.16, cut to 314.
    size_t segments;
  } cases[] = {{M_PI, 100, 18}, {0.3, 100, 5}, {-0.3, 100, 5}, {0, 100, 0}, {M_PI, 0.01, 314}};
  for (const Case& c : cases) {
    Drawing d;
    d.select_list(5);  // no correction: world units stay page units
    d.select_list(1);
    d.set_world_xy(false, 0, 0, 1, 1);
    // The point is where the arc starts, not its centre: from (1, 0) with radii 1 the centre is
    // the origin, so the end is (cos sweep, sin sweep).
    d.arc_polyline(DPoint2{1, 0}, 1, 1, 0, c.sweep, c.max_len, 0);
    std::vector<DecodedOp> ops = publish(*d.current());
    ASSERT_EQ(ops.size(), c.segments) << c.sweep;
    // Without segments there is no last operation, and ops.back() below would be undefined.
    if (c.segments == 0) continue;
    // Consecutive segments join, and the end lies on the circle at the sweep.
    for (size_t i = 1; i < ops.size(); ++i) EXPECT_EQ(ops[i].words[0], ops[i - 1].words[2]);
    float ex = ops.back().f(2), ey = ops.back().f(3);
    EXPECT_NEAR(ex, std::cos(c.sweep), 1e-2) << c.sweep;
    EXPECT_NEAR(ey, std::sin(c.sweep), 1e-2) << c.sweep;
  }
  Drawing d;
  d.select_list(1);
  d.arc_polyline(DPoint2{1, 0}, 0, 1, 0, 1, 1, 0);  // flat ellipse: nothing
  EXPECT_EQ(d.current()->load_blocks(), 0);
}

TEST(Drawing, ArrowBarbs) {
  Drawing d;
  d.select_list(1);
  d.set_world_xy(false, 0, 0, 1, 1);
  d.arrow(DPoint2{0, 0}, DPoint2{1, 0}, 0.25);
  std::vector<DecodedOp> ops = publish(*d.current());
  ASSERT_EQ(op_codes(ops), (std::vector<uint32_t>{DLline, DLline, DLline}));
  // The shaft comes first, then the barbs. With size 0.25 the barb ends lie 0.23575 behind the tip
  // and 0.08325 to either side, which makes each barb about 0.25 long.
  EXPECT_FLOAT_EQ(ops[1].f(2), 1 - 0.943f * 0.25f);
  EXPECT_FLOAT_EQ(ops[1].f(3), -0.333f * 0.25f);
  EXPECT_FLOAT_EQ(ops[2].f(3), 0.333f * 0.25f);
}

TEST(Drawing, PaintedTriangles) {
  Drawing d;
  d.select_list(1);
  d.set_world_xy(false, 0, 0, 1, 1);
  d.paint_triangle(DPoint2{0, 0}, DPoint2{1, 0}, DPoint2{0, 1}, 20, 1, 0);
  std::vector<DecodedOp> ops = publish(*d.current());
  EXPECT_EQ(op_codes(ops), (std::vector<uint32_t>{DLcolorop, DLpolyfill}));
  // The colour word carries one pen in each half; a fill uses 20 in both, so the pattern has a
  // single colour.
  EXPECT_EQ(ops[0].words[0], (20u << 16) | 20u);
  EXPECT_EQ(ops[1].words.size(), 8u);  // closed: four points

  d.paint_triangle(DPoint2{0, 0}, DPoint2{1, 0}, DPoint2{0, 1}, 20, 1, 5);
  ops = publish(*d.current());
  EXPECT_EQ(op_codes(ops),
            (std::vector<uint32_t>{DLcolorop, DLpolyfill, DLcolorop, DLline, DLline}));
  EXPECT_EQ(ops[2].words[0], (1u << 16) | 20u);
  EXPECT_FLOAT_EQ(ops[3].f(0), 1.0f);  // bit 2 first: p2 - p3
  EXPECT_FLOAT_EQ(ops[4].f(0), 0.0f);  // then bit 0: p1 - p2

  // The six nodes run round the triangle, corners and mid-sides in turn. The fill repeats the
  // first node to close, giving 7 points or 14 words.
  DPoint2 six[6] = {{0, 0}, {0.5, 0}, {1, 0}, {0.5, 0.5}, {0, 1}, {0, 0.5}};
  struct Case {
    int flags;
    size_t outline_points;
  } cases[] = {{7, 7}, {1, 4}, {4, 3}, {3, 6}};
  for (const Case& c : cases) {
    d.paint_triangle6(six, 20, 1, c.flags);
    ops = publish(*d.current());
    ASSERT_EQ(op_codes(ops), (std::vector<uint32_t>{DLcolorop, DLpolyfill, DLcolorop, DLpoly}))
        << c.flags;
    EXPECT_EQ(ops[1].words.size(), 14u);
    EXPECT_EQ(ops[3].words.size(), 2 * c.outline_points) << c.flags;
  }
  // Here the three corners come first and the edge nodes follow in pairs, so the outline cannot
  // simply join the array in order. Nine nodes plus the closing one make 20 words.
  DPoint2 nine[9] = {{0, 0},     {1, 0},     {0, 1},   {0.3, 0}, {0.6, 0},
                     {0.6, 0.3}, {0.3, 0.6}, {0, 0.6}, {0, 0.3}};
  d.paint_triangle9(nine, 20, 1, 6);
  ops = publish(*d.current());
  EXPECT_EQ(op_codes(ops),
            (std::vector<uint32_t>{DLcolorop, DLpolyfill, DLcolorop, DLline, DLline}));
  EXPECT_EQ(ops[1].words.size(), 20u);
}

// Area of a DLpolyfill payload (shoelace).
double fill_area(const DecodedOp& o) {
  double a = 0;
  size_t n = o.words.size() / 2;
  for (size_t i = 0; i < n; ++i) {
    // The index wraps to the first point. When the payload already repeats that point at its end,
    // the extra term is zero.
    size_t j = (i + 1) % n;
    a += double(o.f(2 * i)) * o.f(2 * j + 1) - double(o.f(2 * j)) * o.f(2 * i + 1);
  }
  // The sign depends on the winding of the polygon, so it is dropped.
  return std::fabs(a) / 2;
}

TEST(Drawing, ContourBandsOfATriangle) {
  PlotStyle style;
  Drawing d;
  d.set_style(&style);
  d.select_list(1);
  d.set_world_xy(false, 0, 0, 1, 1);
  DVector levels;
  for (double v : {0.0, 1.0, 2.0}) levels.push(v);
  // Values 0.5, 1.5, 2.5 at the corners of a unit right triangle.
  d.paint_contour_triangle(DPoint2{0, 0}, DPoint2{1, 0}, DPoint2{0, 1}, levels, false, 0.5, 1.5,
                           2.5);
  std::vector<DecodedOp> ops = publish(*d.current());
  ASSERT_EQ(op_codes(ops), (std::vector<uint32_t>{DLcolorop, DLpolyfill, DLcolorop, DLpolyfill}));
  // The band in colour 2 is expected in the list before the band in colour 1.
  uint32_t c2 = uint32_t(PlotStyle::level_color(&style, 2, 2)),
           c1 = uint32_t(PlotStyle::level_color(&style, 1, 2));
  EXPECT_EQ(ops[0].words[0], (c2 << 16) | c2);
  EXPECT_EQ(ops[2].words[0], (c1 << 16) | c1);
  // z = 0.5 + x + 2y: the part above 2 (area 0.0625) stays
  // unpainted (corners (0, 0.75), (0.5, 0.5), (0, 1)); the two bands cover the rest of the 0.5
  // triangle.
  double above = 0.0625;
  // Only the sum of the two bands is checked, 0.4375; how they share it is left open.
  EXPECT_NEAR(fill_area(ops[1]) + fill_area(ops[3]), 0.5 - above, 2e-3);

  // Below the first level: painted in colour 1 unless kept unpainted.
  for (bool keep : {false, true}) {
    // Corner values -1, -0.5 and 0.5 straddle the first level, 0. The part above it is one fill in
    // both passes, and the part below adds a second when keep is false.
    d.paint_contour_triangle(DPoint2{0, 0}, DPoint2{1, 0}, DPoint2{0, 1}, levels, keep, -1, -0.5,
                             0.5);
    ops = publish(*d.current());
    size_t fills = 0;
    for (const DecodedOp& o : ops) fills += o.op == DLpolyfill;
    EXPECT_EQ(fills, keep ? 1u : 2u);
  }
  DVector none;
  d.paint_contour_triangle(DPoint2{0, 0}, DPoint2{1, 0}, DPoint2{0, 1}, none, false, 0, 1, 2);
  EXPECT_EQ(d.current()->load_blocks(), 0);
}

TEST(Drawing, LabelCharactersAndClamps) {
  struct Case {
    // Numbers start at 1 for contour letters, which repeat after 52, so 53 is 'a' again. The
    // alphanumeric form continues from 'A' at 10 by character code, reaches '[' at 36 and returns
    // 0 at 37.
    int (*fn)(int);
    int n, want;
  } cases[] = {
      {contour_label_char, 1, 'a'},  {contour_label_char, 26, 'z'}, {contour_label_char, 27, 'A'},
      {contour_label_char, 52, 'Z'}, {contour_label_char, 53, 'a'}, {alnum_label_char, 9, '9'},
      {alnum_label_char, 10, 'A'},   {alnum_label_char, 36, '['},   {alnum_label_char, 37, 0},
      {hex_digit_char, 9, '9'},      {hex_digit_char, 15, 'F'}};
  for (const Case& c : cases) EXPECT_EQ(c.fn(c.n), c.want) << c.n;
  // A double beyond the range of float has no defined conversion, so values are limited to 1e37
  // either way and NaN becomes 0.
  EXPECT_EQ(clamp_float(1e300), 1e37f);
  EXPECT_EQ(clamp_float(-INFINITY), -1e37f);
  EXPECT_EQ(clamp_float(NAN), 0.0f);
  EXPECT_EQ(clamp_float(2.5), 2.5f);
}

}  // namespace
