// Rectangles and boxes: closed containment, extension from empty, the
// prints, and the segment clipping codes in double, single and integer
// precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "containers/tests/test_support.h"
#include "numerics/rect.h"

// contains, contains_xyz, init_empty, extend, extend_rect, extend_xy,
// set_corners, set_xy
TEST(DRect3, ClosedBoxesAndExtension) {
  DRect3 box;
  box.init_empty();
  EXPECT_FALSE(box.contains({0, 0, 0}));
  box.extend({1, 2, 3});
  EXPECT_TRUE(box.contains({1, 2, 3})) << "a single point box";
  box.extend({-1, 4, 3});
  box.extend_xy({5, -2});
  EXPECT_EQ(box.x0, -1);
  EXPECT_EQ(box.x1, 5);
  EXPECT_EQ(box.y0, -2);
  EXPECT_EQ(box.z0, 3);
  EXPECT_EQ(box.z1, 3) << "extend_xy leaves z";
  EXPECT_TRUE(box.contains_xyz(5, 4, 3)) << "the boundary is inside";
  EXPECT_FALSE(box.contains_xyz(5, 4, 3.0000001));
  box.extend_rect({0, 0, -7, 0, 0, 0});
  EXPECT_EQ(box.z0, -7);
  box.set_xy({10, 11, 12, 13});
  EXPECT_EQ(box.x0, 10);
  EXPECT_EQ(box.y1, 13);
  EXPECT_EQ(box.z0, -7);

  DRect3 reversed;
  reversed.set_corners({1, 1, 1}, {0, 0, 0});
  EXPECT_EQ(reversed.x0, 1) << "not reordered";
  EXPECT_FALSE(reversed.contains({0.5, 0.5, 0.5}));

  DRect2 r;
  r.init_empty();
  r.extend({2, 3});
  r.extend_rect({-1, 0, 0, 0});
  EXPECT_TRUE(r.contains({-1, 3}));
  EXPECT_FALSE(r.contains_xy(2.5, 1));

  SRect3 s = {0, 0, 0, 1, 1, 1};
  s.extend({2, -1, 0.5f});
  s.extend_xy({-3, 0});
  EXPECT_TRUE(s.contains({-3, -1, 1}));
  SRect2 s2 = {0, 0, 1, 1};
  s2.extend_rect({-1, -1, 0, 0});
  EXPECT_TRUE(s2.contains_xy(-1, 1));
  LRect l = {0, 0, 10, 10};
  l.extend({-5, 20});
  EXPECT_TRUE(l.contains({-5, 20}));
  EXPECT_FALSE(l.contains_xy(11, 0));
}

// print
TEST(DRect3, Prints) {
  const DRect3 box = {0, 1, 2, 3, 4, 5};
  const std::string text = printed([&](FILE* f) { box.print(f, "B", "|\n"); });
  EXPECT_EQ(text.substr(0, 3), "B (");
  EXPECT_EQ(text.substr(text.size() - 3), ")|\n");
  EXPECT_EQ(std::count(text.begin(), text.end(), ','), 4);
  EXPECT_NE(text.find(") ("), std::string::npos);
  const DRect2 r = {0, 1, 2, 3};
  const std::string text2 = printed([&](FILE* f) { r.print(f, "R", ""); });
  EXPECT_EQ(std::count(text2.begin(), text2.end(), ','), 2);
  EXPECT_EQ(text2.back(), ')');
  const SRect2 s = {0, 1, 2, 3};
  EXPECT_EQ(printed([&](FILE* f) { s.print(f, "S"); }).back(), '\n');
  const LRect l = {1, -2, 30, 4};
  EXPECT_EQ(printed([&](FILE* f) { l.print(f, "L"); }), "L (1,-2)(30,4)\n");
}

// clip_segment of each kind against the unit square (LRect: 0..100)
TEST(DRect2, ClipSegmentCodes) {
  const struct {
    DPoint2 a, b;
    int code;
    DPoint2 out_a, out_b;
  } cases[] = {
      {{0.2, 0.2}, {0.8, 0.9}, 0, {0.2, 0.2}, {0.8, 0.9}},  // inside
      {{0, 0}, {1, 0}, 0, {0, 0}, {1, 0}},                  // on the boundary
      {{-1, -1}, {2, 2}, 3, {0, 0}, {1, 1}},                // through both sides
      {{-1, 0.5}, {0.5, 0.5}, 1, {0, 0.5}, {0.5, 0.5}},     // first end left
      {{0.5, 0.5}, {0.5, 3}, 2, {0.5, 0.5}, {0.5, 1}},      // second end above
      {{0.5, -1}, {0.5, 0.5}, 1, {0.5, 0}, {0.5, 0.5}},     // first end below
      {{-1, 0.5}, {0.5, 2}, 4, {}, {}},                     // passes above the corner
      {{-2, 0}, {-1, 1}, 4, {}, {}},                        // both left
      {{0, 2}, {1, 3}, 4, {}, {}},                          // both above
  };
  const DRect2 unit = {0, 0, 1, 1};
  for (const auto& c : cases) {
    DPoint2 a, b;
    EXPECT_EQ(unit.clip_segment(a, b, c.a, c.b), c.code) << c.a.x << "," << c.a.y;
    if (c.code == 4) continue;
    EXPECT_DOUBLE_EQ(a.x, c.out_a.x);
    EXPECT_DOUBLE_EQ(a.y, c.out_a.y);
    EXPECT_DOUBLE_EQ(b.x, c.out_b.x);
    EXPECT_DOUBLE_EQ(b.y, c.out_b.y);

    // The same in single precision.
    const SRect2 sunit = {0, 0, 1, 1};
    SPoint sa, sb;
    EXPECT_EQ(
        sunit.clip_segment(sa, sb, {float(c.a.x), float(c.a.y)}, {float(c.b.x), float(c.b.y)}),
        c.code);
    EXPECT_FLOAT_EQ(sb.y, float(c.out_b.y));

    // And in page units, scaled by 100.
    const LRect page = {0, 0, 100, 100};
    LPoint la, lb;
    auto l = [](double v) { return int32_t(std::lround(v * 100)); };
    EXPECT_EQ(page.clip_segment(la, lb, {l(c.a.x), l(c.a.y)}, {l(c.b.x), l(c.b.y)}), c.code);
    EXPECT_EQ(la.x, l(c.out_a.x));
    EXPECT_EQ(lb.y, l(c.out_b.y));
  }
  // The outputs may be the inputs.
  DPoint2 a = {-1, -1}, b = {2, 2};
  EXPECT_EQ(unit.clip_segment(a, b, a, b), 3);
  EXPECT_EQ(a.x, 0);
  EXPECT_EQ(b.y, 1);
}

TEST(LRect, ClipTruncatesTowardsZero) {
  // The first end slides to x = 0: y = 0 + (-2 - 0) (0 - -1) / (2 - -1) =
  // -2 / 3, which truncates to 0 (a floor would give -1).
  const LRect page = {0, -10, 100, 100};
  LPoint a, b;
  EXPECT_EQ(page.clip_segment(a, b, {-1, 0}, {2, -2}), 1);
  EXPECT_EQ(a.x, 0);
  EXPECT_EQ(a.y, 0);
  // Large page coordinates: the product does not overflow.
  const LRect big = {0, 0, 2000000, 2000000};
  EXPECT_EQ(big.clip_segment(a, b, {-1000000, 0}, {1000000, 2000000}), 1);
  EXPECT_EQ(a.x, 0);
  EXPECT_EQ(a.y, 1000000);
}
