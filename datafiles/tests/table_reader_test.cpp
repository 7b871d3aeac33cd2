// Table data files read through the table grammar: layouts of one to three
// axes, keys of the axis names, and every fault a file can hold with the
// message and position it must give.
#include <string>

#include "datafiles/tests/table_test_support.h"
#include "datafiles/table_tables.h"

namespace {

const char kRepair[] = "\nPlease EXIT Kestrix to repair the file.";

}  // namespace

using TableReaderTest = TableFileTest;

// The parse tables: counts of the grammar and the two lookahead sets.
TEST(TableParserTables, CountsAndLookaheadSets) {
  const ParserTables& t = table_parser_tables;
  EXPECT_STREQ(t.name, "Table");
  const int counts[kParserCountSize] = {11, 14, 25, 6, 46, 2, 1, 7, 8, 14};
  for (int n = 0; n < kParserCountSize; ++n) EXPECT_EQ(t.counts[n], counts[n]) << "count " << n;
  // Set A: <ident>, <string>, DATA; set B: <eof>, DATA.
  EXPECT_EQ(t.lookahead_sets[0].words[0], (1u << 29) | (1u << 27) | (1u << 23));
  EXPECT_EQ(t.lookahead_sets[1].words[0], (1u << 30) | (1u << 23));
  // State 6: three reduce entries, set A, default production 4.
  EXPECT_EQ(t.states[5].entries, 5);
  EXPECT_EQ(t.states[5].reduce_entries, 3);
  EXPECT_EQ(t.states[5].lookahead_set, 1);
  EXPECT_EQ(t.states[5].default_production, 4);
}

// TableReader actions 2-7: a 1-D table keyed to the first coordinate, with
// the keyword in lower case and comments of every form.
TEST_F(TableReaderTest, OneAxisTable) {
  TableOutcome r = read("{ header } x 3 0 1 2 ! line comment\n data /* block */ 5 6 7\n");
  ASSERT_FALSE(r.raised) << r.message;
  Table* t = list.table(1);
  EXPECT_EQ(t->dimension, 1);
  EXPECT_EQ(t->keys[0], table_key_x);
  ASSERT_EQ(t->axes[1].size(), 3);
  EXPECT_DOUBLE_EQ(t->axes[1][3], 2.0);
  ASSERT_EQ(t->data1.size(), 3);
  EXPECT_DOUBLE_EQ(t->data1[1], 5.0);
  EXPECT_DOUBLE_EQ(t->data1[3], 7.0);
}

// Two and three axes: the first axis varies fastest; signs, reals,
// hexadecimal integers and a quoted axis name.
TEST_F(TableReaderTest, TwoAndThreeAxes) {
  ASSERT_FALSE(read("X 2 0 1 'y' 3 0 .5 1 DATA 1 2 3 -4 +5 0x10").raised);
  Table* t = list.table(1);
  EXPECT_EQ(t->dimension, 2);
  EXPECT_EQ(t->keys[1], table_key_y);
  EXPECT_DOUBLE_EQ(t->axes[2][2], 0.5);
  EXPECT_DOUBLE_EQ(t->data2[1][2], 2.0);
  EXPECT_DOUBLE_EQ(t->data2[2][2], -4.0);
  EXPECT_DOUBLE_EQ(t->data2[3][1], 5.0);
  EXPECT_DOUBLE_EQ(t->data2[3][2], 16.0);

  ASSERT_FALSE(read("x 2 0 1 y 2 0 1 u 2 0 1 data 1 2 3 4 5 6 7 8").raised);
  t = list.table(1);
  EXPECT_EQ(t->dimension, 3);
  EXPECT_EQ(t->keys[2], 5) << "variable 1";
  EXPECT_DOUBLE_EQ(t->data3[1][1][2], 2.0);
  EXPECT_DOUBLE_EQ(t->data3[2][1][1], 5.0);
  EXPECT_DOUBLE_EQ(t->data3[2][2][2], 8.0);
}

// Axis keys: coordinate, variable, parameter, the time name, and overrides.
TEST_F(TableReaderTest, AxisKeys) {
  struct Case {
    const char* text;
    std::vector<int16_t> overrides;
    int16_t key;
  } cases[] = {
      {"y 2 0 1 data 1 2", {}, table_key_y},
      {"u 2 0 1 data 1 2", {}, 5},
      {"p 2 0 1 data 1 2", {}, 103},
      {"w 2 0 1 data 1 2", {7}, 7},
      {"x 2 0 1 data 1 2", {106}, 106},
  };
  for (const Case& c : cases) {
    TableOutcome r = read(c.text, 1, c.overrides);
    ASSERT_FALSE(r.raised) << c.text << ": " << r.message;
    EXPECT_EQ(list.table(1)->keys[0], c.key) << c.text;
  }
  // The time coordinate's name, not yet entered: the problem becomes
  // time-dependent and the axis is keyed to time.
  EXPECT_EQ(problem->time_dependent, 0);
  ASSERT_FALSE(read("time 2 0 1 data 1 2").raised);
  EXPECT_EQ(list.table(1)->keys[0], table_key_time);
  EXPECT_EQ(problem->time_dependent, 1);
  // Entered now as coordinate 6: still time, not a variable.
  ASSERT_FALSE(read("Time 2 0 1 data 1 2").raised);
  EXPECT_EQ(list.table(1)->keys[0], table_key_time);
}

// A script that named no time coordinate: the default name T is time.
TEST_F(TableReaderTest, DefaultTimeName) {
  problem->coordinate_names[6].assign_cstr("");
  ASSERT_FALSE(read("t 2 0 1 data 1 2").raised);
  EXPECT_EQ(list.table(1)->keys[0], table_key_time);
}

// Two DATA blocks fill two tables over the same axes; a short block keeps
// zeros; equal neighbouring coordinates are accepted; two minus signs cancel.
TEST_F(TableReaderTest, BlocksShortDataAndSigns) {
  ASSERT_FALSE(read("x 4 0 1 1 2 data 1 2 3 4 data - - 4 9", 2).raised);
  Table* a = list.table(1);
  Table* b = list.table(2);
  EXPECT_EQ(b->dimension, 1);
  EXPECT_DOUBLE_EQ(b->axes[1][4], 2.0);
  EXPECT_DOUBLE_EQ(a->data1[4], 4.0);
  EXPECT_DOUBLE_EQ(b->data1[1], 4.0);
  EXPECT_DOUBLE_EQ(b->data1[2], 9.0);
  EXPECT_DOUBLE_EQ(b->data1[3], 0.0);
  EXPECT_DOUBLE_EQ(b->data1[4], 0.0);
}

// Every fault of a file: message, and the line and column after the token
// that showed it.
TEST_F(TableReaderTest, FaultsGiveTheirMessages) {
  const std::string repair = kRepair;
  struct Case {
    const char* text;
    std::string message;
    int line, column;
  } cases[] = {
      {"x 1 0 data 1", "Table <t.tbl> Has NO DATA\nPlease EXIT Kestrix and repair it.", 1, 4},
      {"x -3 0 data 1", "Illegal Symbol", 1, 4},
      {"x 3 0 2 1 data 1", "Table coordinates must be monotonic increasing.", 1, 10},
      {"x 3 0 1 2 3 data 1", "Too Many Coordinate Points", 1, 12},
      {"x 3 0 1\n y 2 0 1 data 1", "Wrong Number of Coordinate Points" + repair, 2, 5},
      {"x 3 0 1 data 1", "Wrong Number of Coordinate Points" + repair, 1, 13},
      {"x 2 0 1 y 2 0 1 data 1 2 3 4 5", "Too many data points [3][1] of [2][2]" + repair, 1, 31},
      {"x 2 0 1 data 1 2 3", "Too many data points [3] of [2]" + repair, 1, 19},
      {"x 2 0 1 y 2 0 1 u 2 0 1 data 1 2 3 4 5 6 7 8 9",
       "Too many data points [3][1][1] of [2][2][2]" + repair, 1, 47},
      {"f 2 0 1 data 1 2", "Unknown Dependency", 1, 4},
      {"w 2 0 1 data 1 2", "UNDEFINED NAME", 1, 4},
      {"x 2 0 1 # data 1 2", "Illegal Character", 1, 10},
      {"x 2 0 1 data 1 2 'open", "Illegal Character", 1, 24},
      {"x 2 0 1 data 1 12345678901234567890", "Integer Overflow (>9 digits)", 1, 36},
      {"x 2 0 1", "Illegal Symbol", 1, 9},
      {"data 1 2", "Illegal Symbol", 1, 5},
      {"x 2 0 1 y 2 0 1 u 2 0 1 p 2 0 1 data 1", "Too Many Table Coordinates: a table has at most 3", 1, 28},
      {"x 2 0 1 data 1 2 data 3 4", "DATA Block 2 Has No Table Name: the definition names 1" + repair, 1, 22},
      {"x 99999999999 0 1 data 1", "Table <t.tbl> Has Too Many Coordinate Points (99999999999, at most 16777216)" + repair,
       1, 14},
  };
  for (const Case& c : cases) {
    TableOutcome r = read(c.text);
    EXPECT_TRUE(r.raised) << c.text;
    EXPECT_EQ(r.category, RTException::stop_parse) << c.text;
    EXPECT_EQ(r.message, c.message) << c.text;
    EXPECT_EQ(r.line, c.line) << c.text;
    EXPECT_EQ(r.column, c.column) << c.text;
  }
}

// Table sizes are products of three counts: computed in 64 bits and
// refused beyond the limit before any storage is sized.
TEST_F(TableReaderTest, HugeGridIsRefusedBeforeStorage) {
  // 4097 x 4097 is just above 2^24 values; each axis alone is fine.
  std::string text = "x 4097";
  for (int n = 0; n < 4097; ++n) text += " " + std::to_string(n);
  text += " y 4097";
  for (int n = 0; n < 4097; ++n) text += " " + std::to_string(n);
  text += " data 1";
  TableOutcome r = read(text);
  ASSERT_TRUE(r.raised);
  EXPECT_EQ(r.message, "Table <t.tbl> Has Too Many Data Points (16785409, at most 16777216)" + std::string(kRepair));
  EXPECT_EQ(list.table(1)->data2.size(), 0) << "nothing was sized";
}
