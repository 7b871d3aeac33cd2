#include <gtest/gtest.h>

#include "base/rt_exception.h"
#include "equations/equation.h"
#include "expr/tree.h"

TEST(EquationRecords, ListGrowsAndReplacesTrees) {
  EquationList list(nullptr);
  for (int i = 1; i <= 20; ++i) EXPECT_EQ(list.new_equation(i % 3 + 1), i);
  EXPECT_EQ(list.count(), 20);
  EXPECT_EQ(list.at(9)->number, 9);
  EXPECT_EQ(list.at(9)->kind, 9 % 3 + 1);
  list.set_tree(9, new Tree(1.0));
  list.set_tree(9, new Tree(2.0));  // the first tree is freed
  EXPECT_DOUBLE_EQ(list.at(9)->definition->val, 2.0);
  EXPECT_STREQ(list.at(1)->flag_faces.name, "flag_faces");
  EXPECT_THROW(list.at(21), RTException);
  EXPECT_THROW(list.at(0), RTException);
}

TEST(EquationRecords, TenGroupsThenNone) {
  EquationGroupList groups(nullptr);
  for (int i = 1; i <= EquationGroupList::kGroups; ++i) EXPECT_EQ(groups.add_group(1), i);
  EXPECT_EQ(groups.add_group(2), 0);
  EXPECT_EQ(groups.count(), 10);
  EquationGroup* g = groups.group(3);
  EXPECT_FALSE(g->time_dependent());
  g->add(2, 5, 0);
  g->add(1, 6, 1);
  EXPECT_EQ(g->size(), 2);
  EXPECT_EQ(g->do_vars[2], 1);
  EXPECT_EQ(g->do_eqs[2], 6);
  EXPECT_TRUE(g->time_dependent());
  groups.init(nullptr);
  EXPECT_EQ(groups.count(), 0);
  EXPECT_EQ(groups.add_group(8), 1);
  EXPECT_EQ(groups.group(1)->size(), 0);
  EXPECT_EQ(groups.group(1)->type, 8);
}
