// BCTable record and set operations: reuse of equal records and sets, the
// merge precedence by kind and level, and the unlisted-region error.
#include "equations/bc_table.h"

#include <gtest/gtest.h>

#include "base/rt_exception.h"
#include "equations/formulas.h"
#include "expr/tree.h"

namespace {

NVector row(std::initializer_list<uint16_t> values) {
  NVector v;
  v.resize(static_cast<int32_t>(values.size()), static_cast<int32_t>(values.size()));
  int32_t i = 1;
  for (uint16_t x : values) v[i++] = x;
  return v;
}

}  // namespace

// find_or_add_record, new_record, set_record
TEST(BCTable, RecordsAreSharedOnlyWhenKindVariableLevelAndTreeMatch) {
  BCTable table;
  Tree* a = new Tree(2.0);
  EXPECT_EQ(table.find_or_add_record(a, bc_val, 1, 0), 1);
  Tree* same = new Tree(2.0);
  EXPECT_EQ(table.find_or_add_record(same, bc_val, 1, 0), 1);
  Free_Tree(same);  // not stored: the caller still owns it
  Tree* other_level = new Tree(2.0);
  EXPECT_EQ(table.find_or_add_record(other_level, bc_val, 1, 1), 2);
  Tree* other_value = new Tree(3.0);
  EXPECT_EQ(table.find_or_add_record(other_value, bc_val, 1, 0), 3);
  EXPECT_EQ(table.record(1)->tree, a);
  EXPECT_EQ(table.record(1)->kind, bc_val);

  // Point conditions: always a new record; growth past the first 8 slots
  // keeps the earlier records.
  for (int i = 0; i < 10; ++i) {
    const int32_t n = table.new_record();
    table.set_record(n, new Tree(double(i)), bc_vpt, 2, bc_level_point);
  }
  EXPECT_EQ(table.count, 13);
  EXPECT_EQ(table.record(1)->tree, a);
  table.set_record(13, new Tree(7.0), bc_lpt, 2, bc_level_point);  // frees the old tree
  EXPECT_EQ(table.record(13)->kind, bc_lpt);
  EXPECT_EQ(table.record(0), nullptr);
  EXPECT_EQ(table.record(14), nullptr);
}

TEST(BCTable, KindZeroLeavesTreeWithCaller) {
  BCTable table;
  Tree* t = new Tree(1.0);
  EXPECT_EQ(table.find_or_add_record(t, bc_none, 1, 0), 0);
  EXPECT_EQ(table.count, 0);
  Free_Tree(t);
}

// find_or_add_set
TEST(BCTable, SetsAreReusedAndEmptyRowsGiveTagZero) {
  BCTable table;
  EXPECT_EQ(table.find_or_add_set(NVector()), 0);
  EXPECT_EQ(table.find_or_add_set(row({0, 0, 0})), 0);
  EXPECT_EQ(table.find_or_add_set(row({1, 0, 2})), 1);
  EXPECT_EQ(table.find_or_add_set(row({1, 0})), 2) << "a shorter row is another set";
  EXPECT_EQ(table.find_or_add_set(row({1, 0, 2})), 1);
  for (uint16_t i = 3; i < 20; ++i) EXPECT_EQ(table.find_or_add_set(row({i})), i);
  EXPECT_EQ(table.sets[1][3], 2);
}

// merge_sets: one case per precedence rule. Records: 1 NAT level 0,
// 2 NAT level 1, 3 VAL level 0 (tree 1), 4 VAL level 0 (tree 2),
// 5 VAL level 1, 6 JMP, 7 EQU, 8 LPT.
TEST(BCTable, MergeFollowsKindPrecedenceAndLevel) {
  BCTable table;
  const struct {
    int32_t kind, level;
    double value;
  } recs[] = {{bc_nat, 0, 0}, {bc_nat, 1, 0}, {bc_val, 0, 1}, {bc_val, 0, 2},
              {bc_val, 1, 1}, {bc_jmp, 0, 0}, {bc_equ, 0, 0}, {bc_lpt, 0, 0}};
  for (const auto& r : recs) {
    const int32_t n = table.new_record();
    table.set_record(n, new Tree(r.value), r.kind, 1, r.level);
  }
  const struct {
    uint16_t target, source, result;
    int32_t conflict;
  } cases[] = {
      {0, 1, 1, 0},  // NAT into nothing
      {1, 2, 2, 0},  // NAT of higher level replaces NAT
      {2, 1, 2, 0},  // NAT of lower level does not
      {3, 1, 3, 0},  // NAT never replaces a value
      {1, 3, 3, 0},  // value replaces NAT
      {3, 5, 5, 0},  // value of higher level replaces value
      {5, 3, 5, 0},  // lower level keeps the target; equal trees are no conflict
      {3, 4, 3, 1},  // same level, different trees: conflict, target kept
      {6, 3, 6, 0},  // a JMP target survives a value
      {3, 6, 6, 0},  // JMP always enters
      {3, 8, 8, 0},  // LPT always enters
      {3, 7, 3, 0},  // EQU never enters
      {3, 0, 3, 0},  // no source
  };
  for (const auto& c : cases) {
    NVector target = row({c.target});
    const NVector source = row({c.source});
    const int32_t conflict = table.merge_sets(target, source);
    EXPECT_EQ(target[1], c.result) << "target " << c.target << " source " << c.source;
    EXPECT_EQ(conflict, c.conflict) << "target " << c.target << " source " << c.source;
  }
  // The target grows to the source's length.
  NVector shorter = row({1});
  table.merge_sets(shorter, row({0, 3}));
  ASSERT_EQ(shorter.size(), 2);
  EXPECT_EQ(shorter[2], 3);
}

// combine_tags
TEST(BCTable, CombineTagsMergesIntoACopyOfTheFirstSet) {
  BCTable table;
  for (int i = 0; i < 2; ++i) table.set_record(table.new_record(), new Tree(1.0 + i), bc_nat + i, 1, 0);
  const int32_t a = table.find_or_add_set(row({1, 0}));
  const int32_t b = table.find_or_add_set(row({2, 1}));
  EXPECT_EQ(table.combine_tags(0, b), b);
  EXPECT_EQ(table.combine_tags(a, 0), a);
  EXPECT_EQ(table.combine_tags(a, a), a);
  const int32_t c = table.combine_tags(a, b);
  EXPECT_EQ(table.sets[c][1], 2);
  EXPECT_EQ(table.sets[c][2], 1);
  EXPECT_EQ(table.sets[a][1], 1) << "set a itself is unchanged";
}

// BCRecord::region_index
TEST(BCRecord, RegionIndexIsThePositionOrAnInternalError) {
  BCRecord r;
  r.regions.push(4);
  r.regions.push(2);
  EXPECT_EQ(r.region_index(2), 2);
  try {
    r.region_index(3);
    FAIL() << "no error for an unlisted region";
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), 1);
    EXPECT_STREQ(e.message(), "Look Up BC in Unlisted Region");
  }
}

// Formulas::destruct
TEST(Formulas, DestructTwiceIsSafeAndReleasesTheTable) {
  Formulas f(nullptr);
  f.bcs.set_record(f.bcs.new_record(), new Tree(1.0), bc_val, 1, 0);
  f.initial_lambda = new Tree(2.0);
  f.destruct();
  EXPECT_EQ(f.bcs.count, 0);
  EXPECT_EQ(f.initial_lambda, nullptr);
  f.destruct();
}

// Set entries are 16-bit: a record number past the largest one a set can
// hold would alias another record, so it is refused.
TEST(BCTable, RecordNumbersStayWithinWhatASetHolds) {
  BCTable t;
  for (int32_t i = 1; i <= BCTable::kMaxRecords; ++i) ASSERT_EQ(t.new_record(), i);
  try {
    t.new_record();
    FAIL() << "no error";
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), 1);
    EXPECT_STREQ(e.message(), "Too many boundary conditions: 32768 records, a condition set holds at most 32767");
  }
  EXPECT_EQ(t.count, BCTable::kMaxRecords);
}
