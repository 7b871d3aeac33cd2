/*
 * Checks VariableList and VariableSetList, which both number their records, rows and variables
 * from 1. The list tests fill past the first capacity and read one record beyond the end. The set
 * tests mark variables in rows, walk the members, let rows be added by key and compare a printed
 * table with its exact text.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/rt_exception.h"
#include "script/pde_sym_table.h"
#include "solvers/variable_list.h"

TEST(VariableList, RecordsAndGrowth) {
  VariableList list;
  IDRecord u(BString("U")), g(BString("G"));
  EXPECT_EQ(list.add_variable(&u, TextLoc(), 1), 1);
  EXPECT_EQ(list.add_variable(&g, TextLoc(), 2), 2);
  EXPECT_EQ(list.capacity(), 32);
  VariableRecord* r = list.at(1);
  EXPECT_STREQ(r->name.c_str(), "U");
  EXPECT_EQ(r->field, 1);
  EXPECT_EQ(r->global, 0);
  EXPECT_DOUBLE_EQ(r->error_weight, 1.0);
  EXPECT_EQ(list.at(2)->global, 1);
  // Records 3 to 33 all reuse U; the 33rd is one more than the capacity of 32 holds, so the
  // storage grows to 64.
  for (int i = 3; i <= 33; ++i) list.add_variable(&u, TextLoc(), 1);
  EXPECT_EQ(list.count(), 33);
  EXPECT_EQ(list.capacity(), 64);
  EXPECT_THROW(list.at(34), RTException);
}

TEST(VariableSetList, BitsRowsAndBounds) {
  VariableSetList sets(2, 40, 0);
  sets.set(1, 2);
  sets.set(1, 5);
  sets.set(2, 40);  // variable n itself is in range
  EXPECT_EQ(sets.next_member(1, 0), 2);
  EXPECT_EQ(sets.next_member(1, 2), 5);
  // A result of 0 ends the walk, which works because no variable has the number 0.
  EXPECT_EQ(sets.next_member(1, 5), 0);
  EXPECT_EQ(sets.next_member(2, 0), 40);
  EXPECT_TRUE(sets.test(2, 40));
  EXPECT_FALSE(sets.test(2, 39));
  EXPECT_THROW(sets.set(1, 41), RTException);
  EXPECT_THROW(sets.set(3, 1), RTException);

  VariableSetList grown;
  EXPECT_EQ(grown.row_capacity, 0);
  grown.resize(0, 3, 0);
  EXPECT_EQ(grown.add_row(7), 1);
  EXPECT_EQ(grown.row_capacity, 8);
  EXPECT_FALSE(grown.any(1));
  grown.set(1, 3);
  EXPECT_TRUE(grown.any(1));
  EXPECT_EQ(grown.find_or_add_row(7), 1);
  EXPECT_EQ(grown.find_or_add_row(9), 2);
  EXPECT_EQ(grown.rows, 2);
  EXPECT_TRUE(grown.test(1, 3));  // rows keep their bits when the list grows
  grown.identity_keys();
  EXPECT_EQ(grown.keys[2], 2);
  // identity_keys has also emptied the rows: variable 3 was still in row 1 before it.
  EXPECT_FALSE(grown.any(1));
}

TEST(VariableSetList, PrintsRowsInColumns) {
  VariableSetList sets(3, 2, 0);
  sets.keys[1] = 4;
  // Row 2 has key 0 and no member, and the expected text leaves it out.
  sets.keys[2] = 0;
  sets.keys[3] = 6;
  sets.set(1, 1);
  sets.set(3, 2);
  char* text = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  sets.print(f, "Sets", 2, 3);
  // Closing the stream completes text and size; the buffer then belongs to the test, which frees
  // it.
  std::fclose(f);
  EXPECT_EQ(std::string(text),
            "Sets DB=3\n"
            "      4 ( 1)  \t|      6 ( 2)  \t\n");
  free(text);
}
