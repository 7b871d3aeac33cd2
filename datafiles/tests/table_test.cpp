// TableList numbering and growth: records keep their addresses across
// growth (readers and tabulated surfaces keep record pointers).
#include "datafiles/table.h"

#include <gtest/gtest.h>

#include "expr/tree.h"

// TableList::add_table, find_table, resize, destruct
TEST(TableList, RecordsKeepNumbersAndAddressesAcrossGrowth) {
  TableList list;
  Table* first = list.add_table("a.tbl");
  first->smooth1 = new Tree(1.0);
  for (int i = 2; i <= 40; ++i) EXPECT_EQ(list.add_table(i == 20 ? "b.tbl" : "Internal")->number, i);
  EXPECT_EQ(list.table(1), first) << "the first record did not move";
  EXPECT_EQ(list.capacity, 48);
  EXPECT_EQ(list.find_table("b.tbl"), 20);
  EXPECT_EQ(list.find_table("missing"), 0);
  EXPECT_EQ(list.table(41), nullptr);
  EXPECT_EQ(first->axes.size(), 3);
  EXPECT_EQ(first->modifier, table_plain);

  list.resize(10, 16);
  EXPECT_EQ(list.count, 10);
  EXPECT_EQ(list.add_table("c.tbl")->number, 11);
  list.destruct();
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.add_table("again")->number, 1);
}
