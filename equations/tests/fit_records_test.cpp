// FitList: records are shared by equal operator uses and keep their
// numbers as the list grows; a record's regional read follows the region
// and column it is asked for.
#include <gtest/gtest.h>

#include "base/bstring_vector.h"
#include "equations/fit_records.h"
#include "expr/tree.h"

namespace {

// Every call builds a fresh tree, so two lookups can share a record only if the list compares the
// trees by content; comparing pointers would give each call its own number.
Tree* sum_xy() {
  Tree* t = new Tree(TreeOp::addop);
  t->left = new Tree(TreeOp::coordop, 1);
  t->right = new Tree(TreeOp::coordop, 2);
  return t;
}

}  // namespace

TEST(FitList, EqualUsesShareOneRecord) {
  FitList list;
  // Numbers start at 1 and follow the order of creation. The calls for c, d and e each change one
  // argument of the first call, so five calls leave four records.
  int a = list.find_or_add_valued(sum_xy(), 0, TreeOp::volint, 0);
  int b = list.find_or_add_valued(sum_xy(), 0, TreeOp::volint, 0);
  int c = list.find_or_add_valued(sum_xy(), 0, TreeOp::surfint, 0);
  int d = list.find_or_add_valued(sum_xy(), 2, TreeOp::volint, 0);
  int e = list.find_or_add_valued(sum_xy(), 0, TreeOp::volint, 1.5);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(c, 2);
  EXPECT_EQ(d, 3);
  EXPECT_EQ(e, 4);
  EXPECT_EQ(list.count, 4);

  int s1 = list.find_or_add_selected(sum_xy(), 1, "LEFT", TreeOp::bdryint);
  int s2 = list.find_or_add_selected(sum_xy(), 1, "LEFT", TreeOp::bdryint);
  int s3 = list.find_or_add_selected(sum_xy(), 1, "RIGHT", TreeOp::bdryint);
  EXPECT_EQ(s1, s2);
  EXPECT_NE(s1, s3);
  EXPECT_STREQ(list.record(s3)->selector_names[1].c_str(), "RIGHT");

  BStringVector names;
  // Selector names are read and written from index 1, so both slots of this two-name vector are
  // filled before the lookup.
  names.create(2, 2);
  names[1].assign_cstr("A");
  names[2].assign_cstr("B");
  int m1 = list.find_or_add_multi_selected(sum_xy(), 0, names, TreeOp::bdryint);
  int m2 = list.find_or_add_multi_selected(sum_xy(), 0, names, TreeOp::bdryint);
  EXPECT_EQ(m1, m2);
  EXPECT_EQ(list.record(m1)->selector_count, 2);

  int p1 = list.find_or_add_pair(sum_xy(), new Tree(1.0), TreeOp::valop);
  int p2 = list.find_or_add_pair(sum_xy(), new Tree(1.0), TreeOp::valop);
  int p3 = list.find_or_add_pair(sum_xy(), new Tree(2.0), TreeOp::valop);
  EXPECT_EQ(p1, p2);
  EXPECT_NE(p1, p3);
}

TEST(FitList, RecordsKeepTheirNumbersAsTheListGrows) {
  FitList list;
  for (int i = 1; i <= 40; ++i) EXPECT_EQ(list.new_record(), i);
  EXPECT_GE(list.capacity, 40);
  for (int i = 1; i <= 40; ++i) EXPECT_EQ(list.record(i)->index, i);
  // Only 1 to count are valid numbers: 0 and 41 answer null rather than fail, and after release()
  // so does 1.
  EXPECT_EQ(list.record(0), nullptr);
  EXPECT_EQ(list.record(41), nullptr);
  list.release();
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.record(1), nullptr);
}

TEST(FitRecord, RegionalTreeFollowsRegionAndColumn) {
  FitRecord r;
  r.tree = new Tree(1.0);
  EXPECT_EQ(r.regional_tree(0, 0), r.tree);
  EXPECT_EQ(r.regional_tree(2, 0), r.tree);
  EXPECT_TRUE(r.covers(0));
  // Slot 1 is left without a tree, which is what sends region 1 back to the main tree below.
  r.regional.create(2, 2);
  r.regional[2] = new Tree(2.0);
  r.derivatives.create(2, 2);
  r.derivatives[2].create(3, 3);
  r.derivatives[2][3] = new Tree(3.0);
  EXPECT_EQ(r.regional_tree(2, 0), r.regional[2]);
  EXPECT_EQ(r.regional_tree(2, 3), r.derivatives[2][3]);
  // A column beyond the list, or a region without its own tree, reads the
  // region's tree or the main tree.
  EXPECT_EQ(r.regional_tree(2, 5), r.regional[2]);
  EXPECT_EQ(r.regional_tree(1, 3), r.tree);
  // Once a region has its own tree, covers() answers false for region 1, although regional_tree(1,
  // 3) still finds the main tree to read.
  EXPECT_TRUE(r.covers(2));
  EXPECT_FALSE(r.covers(1));
}
