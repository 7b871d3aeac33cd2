// The bounds record: extension from empty, ranges with the thickness given
// to flat boxes, updates only when a limit moves, and the print.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "containers/tests/test_support.h"
#include "numerics/bounds.h"

// init, extend_xyz, extend_point, update
TEST(DBounds, ExtensionRangesAndCentre) {
  DBounds b;
  b.init();
  EXPECT_EQ(b.box.x0, 1e300);
  EXPECT_EQ(b.box.z1, -1e300);
  b.extend_xyz(1, 2, 3);
  EXPECT_EQ(b.range.x, 0) << "a single point: all extents 0";
  EXPECT_EQ(b.range.z, 0);
  EXPECT_EQ(b.max_range, 0);
  EXPECT_EQ(b.reference.y, 2);
  b.extend_point({5, 0, 3});  // flat in z
  EXPECT_EQ(b.range.x, 4);
  EXPECT_EQ(b.range.y, 2);
  EXPECT_EQ(b.max_range, 4);
  EXPECT_DOUBLE_EQ(b.range.z, 0.004) << "a flat box gets 0.001 of the largest extent";
  EXPECT_EQ(b.reference.x, 3);
  EXPECT_EQ(b.reference.y, 1);

  // A point inside moves no limit, so nothing is recomputed.
  b.range.x = -99;
  b.extend_xyz(2, 1, 3);
  EXPECT_EQ(b.range.x, -99);
  b.update();
  EXPECT_EQ(b.range.x, 4);
}

// extend_xy, extend_rect2, extend_bounds, copy
TEST(DBounds, ExtendByRectanglesAndBounds) {
  DBounds b;
  b.init();
  b.extend_xyz(0, 0, 0);
  b.extend_rect2({-1, -2, 3, 4});
  EXPECT_EQ(b.box.x0, -1);
  EXPECT_EQ(b.box.y1, 4);
  EXPECT_EQ(b.box.z0, 0) << "z unchanged";
  EXPECT_EQ(b.max_range, 6);
  DBounds other;
  other.init();
  other.extend_xyz(10, 0, -5);
  b.extend_bounds(other);
  EXPECT_EQ(b.box.x1, 10);
  EXPECT_EQ(b.box.z0, -5);
  EXPECT_EQ(b.max_range, 11);
  DBounds copy;
  copy.copy(b);
  EXPECT_EQ(copy.reference.x, b.reference.x);
  EXPECT_EQ(copy.box.z0, -5);
}

// print
TEST(DBounds, PrintLayout) {
  DBounds b;
  b.init();
  b.extend_xyz(0, 0, 0);
  b.extend_xyz(2, 4, 8);
  const std::string text = printed([&](FILE* f) { b.print(f, "DOMAIN"); });
  EXPECT_EQ(text.substr(0, 15), " DOMAIN BOUNDS\n");
  const size_t box = text.find("BOX (");
  const size_t range = text.find("RANGE(");
  const size_t max = text.find("MAX=8\n");
  const size_t ref = text.find("REF(");
  ASSERT_NE(box, std::string::npos);
  ASSERT_NE(range, std::string::npos);
  ASSERT_NE(max, std::string::npos);
  ASSERT_NE(ref, std::string::npos);
  EXPECT_TRUE(box < range && range < max && max < ref);
}
