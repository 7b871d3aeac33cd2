// Pair rows: the remembered-position search and insertion that sparse
// matrix rows rely on, growth and byte accounting of the two arrays, the
// slot-0 guard at release, the sorts and the table prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

#include "base/thread_context.h"
#include "containers/ivector.h"
#include "containers/pair_vectors.h"
#include "containers/tests/test_support.h"

namespace {

int64_t counted_bytes() {
  return current_thread_context(-1)->allocated_bytes;
}

LDVector row(std::initializer_list<int32_t> indices) {
  LDVector r;
  for (int32_t i : indices) r.push(i, 10.0 * i);
  return r;
}

std::vector<int32_t> indices(const LDVector& r) {
  return std::vector<int32_t>(r.index + 1, r.index + 1 + r.len);
}

template <class R>
std::vector<std::pair<int32_t, int32_t>> pairs(const R& r) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (int32_t p = 1; p <= r.len; ++p) out.emplace_back(r.index[p], int32_t(r.value[p]));
  return out;
}

}  // namespace

TEST(LDVector, SeekCasesOnFiveColumns) {
  const LDVector r = row({2, 5, 9, 14, 20});
  struct Case {
    int32_t key, start, position;
    bool found;
  } cases[] = {
      {1, 0, 0, false},   // below the first index
      {2, 0, 1, true},    // the first index
      {6, 0, 2, false},   // between: last index below the key
      {9, 2, 3, true},    // from a remembered position
      {20, 0, 5, true},   // the last index from 0
      {21, 3, 5, false},  // above the last index
  };
  for (const Case& c : cases) {
    int32_t p = c.start;
    EXPECT_EQ(r.seek(c.key, p), c.found) << c.key;
    EXPECT_EQ(p, c.position) << c.key;
  }
  LDVector empty;
  int32_t p = 7;
  EXPECT_FALSE(empty.seek(3, p));
  EXPECT_EQ(p, 0);
}

// Beyond 10 positions ahead seek bisects; the answer must match the walk.
TEST(LDVector, SeekBisectsLongRowsAndSweepsAscendingKeys) {
  LDVector r;
  for (int32_t c = 1; c <= 200; ++c) r.push(3 * c, c);
  int32_t p = 0;
  for (int32_t key = 1; key <= 605; ++key) {
    int32_t fresh = 0;
    const bool found = r.seek(key, fresh);
    EXPECT_EQ(r.seek(key, p), found) << key;  // remembered from the last key
    EXPECT_EQ(p, fresh) << key;
    EXPECT_EQ(found, key % 3 == 0 && key <= 600) << key;
    EXPECT_EQ(fresh, std::min(key / 3, 200)) << key;
  }
}

// The sparse matrix adds a missing column at position + 1 of a failed seek.
TEST(LDVector, InsertAfterFailedSeekKeepsRowAscending) {
  for (int32_t key : {1, 7, 30}) {
    LDVector r = row({2, 5, 9, 14, 20});
    int32_t p = 0;
    ASSERT_FALSE(r.seek(key, p));
    EXPECT_EQ(r.insert_at(p + 1, key, -1.0), p + 1);
    std::vector<int32_t> expected = {2, 5, 9, 14, 20};
    expected.insert(std::upper_bound(expected.begin(), expected.end(), key), key);
    EXPECT_EQ(indices(r), expected) << key;
    EXPECT_EQ(r.value[p + 1], -1.0);
  }
}

TEST(LDVector, LocateAndLocateHint) {
  const LDVector r = row({2, 5, 9});
  EXPECT_EQ(r.locate(6, 0, 0), 2);
  EXPECT_EQ(r.locate(1, 0, 0), 1);  // at or below the low index: low
  EXPECT_EQ(r.locate(2, 0, 0), 1);
  EXPECT_EQ(r.locate(9, 0, 0), 3);  // at or above the high index: high
  EXPECT_EQ(r.locate(50, 0, 0), 3);
  EXPECT_EQ(r.locate(6, 2, 3), 2);

  int32_t hint = 1;
  EXPECT_EQ(r.locate_hint(5, &hint), 1);  // index at hint + 1 equals the key
  EXPECT_EQ(hint, 1);
  hint = 2;
  EXPECT_EQ(r.locate_hint(3, &hint), 1);  // key below the hint's index
  EXPECT_EQ(hint, 1);
  hint = 1;
  EXPECT_EQ(r.locate_hint(9, &hint), 3);  // beyond the next index
  EXPECT_EQ(hint, 3);
  hint = 0;
  EXPECT_EQ(r.locate_hint(6, &hint), 2);
  EXPECT_EQ(hint, 2);
  EXPECT_EQ(r.locate_hint(6, nullptr), 2);
}

TEST(LDVector, SetOverwritesOrInsertsAndGrowsFullRow) {
  LDVector r(0, 3);
  r.push(2, 1.0);
  r.push(5, 2.0);
  r.push(9, 3.0);
  ASSERT_EQ(r.capacity(), 3);
  EXPECT_EQ(r.set(5, 7.0), 2);
  EXPECT_EQ(r.len, 3);
  EXPECT_EQ(r.value[2], 7.0);
  EXPECT_EQ(r.capacity(), 3);

  EXPECT_EQ(r.set(6, 4.0), 3);
  EXPECT_EQ(indices(r), (std::vector<int32_t>{2, 5, 6, 9}));
  EXPECT_EQ(r.capacity(), 3 * 5 / 4 + 8);
  EXPECT_EQ(r.set(1, 0.5), 1);
  EXPECT_EQ(r.set(40, 0.5), 6);
  EXPECT_EQ(indices(r), (std::vector<int32_t>{1, 2, 5, 6, 9, 40}));
}

TEST(LDVector, FindFindOrAddRemove) {
  LDVector r = row({4, 0, 8, 0});
  EXPECT_EQ(r.find(8), 3);
  EXPECT_EQ(r.find(7), 0);
  EXPECT_EQ(r.find_or_add(8, 99.0), 3);
  EXPECT_EQ(r.value[3], 80.0);          // an existing pair keeps its value
  EXPECT_EQ(r.find_or_add(7, 1.0), 2);  // first free pair (index 0) reused
  EXPECT_EQ(r.find_or_add(6, 1.0), 4);
  EXPECT_EQ(r.find_or_add(3, 1.0), 5);  // no free pair left: pushed
  r.remove_index(7);
  EXPECT_EQ(indices(r), (std::vector<int32_t>{4, 8, 6, 3}));
  r.remove_at(0);
  r.remove_at(5);
  r.remove_at(4);
  EXPECT_EQ(indices(r), (std::vector<int32_t>{4, 8, 6}));
  r.remove_index(42);
  EXPECT_EQ(r.len, 3);
}

TEST(LDVector, InsertByValue) {
  LDVector r;
  r.push(1, 1.0);
  r.push(2, 3.0);
  r.push(3, 5.0);
  EXPECT_EQ(r.insert_by_value(9, 5.0), 3);  // equal to the last: not inserted
  EXPECT_EQ(r.len, 3);
  EXPECT_EQ(r.insert_by_value(9, 6.0), 4);
  EXPECT_EQ(r.insert_by_value(8, 2.0), 2);
  EXPECT_EQ(indices(r), (std::vector<int32_t>{1, 8, 2, 3, 9}));
  EXPECT_EQ(r.insert_by_value(7, 3.0), 4);  // before the first larger value
  EXPECT_EQ(indices(r), (std::vector<int32_t>{1, 8, 2, 7, 3, 9}));

  // An empty list compares with slot 0's value 0.
  LDVector e;
  EXPECT_EQ(e.insert_by_value(1, -1.0), 0);
  EXPECT_EQ(e.insert_by_value(1, 0.0), 0);
  EXPECT_EQ(e.len, 0);
  EXPECT_EQ(e.insert_by_value(1, 2.0), 1);
}

TEST(LDVector, GrowthKeepsSlotsAndCountsBothArrays) {
  const int64_t before = counted_bytes();
  {
    LDVector r;
    r.push(1, 1.0);
    EXPECT_EQ(r.capacity(), 8);  // 0 * 5 / 4 + 8
    EXPECT_EQ(counted_bytes() - before, 9 * (4 + 8));
    for (int32_t c = 2; c <= 9; ++c) r.push(c, c);
    EXPECT_EQ(r.capacity(), 18);
    EXPECT_EQ(counted_bytes() - before, 19 * (4 + 8));

    r.xresize(2, -1);  // lower the length: storage and pairs stay
    EXPECT_EQ(r.capacity(), 18);
    r.xresize(9, -1);
    EXPECT_EQ(indices(r), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(r.index[10], 0);
  }
  EXPECT_EQ(counted_bytes(), before);

  LLVector l;
  l.push(1, 1);
  EXPECT_EQ(counted_bytes() - before, 9 * (4 + 4));
  l.release();
  LBVector b;
  b.push(1, 1);
  EXPECT_EQ(counted_bytes() - before, 9 * (4 + 1));
  b.destroy();
  EXPECT_EQ(counted_bytes(), before);
}

TEST(LDVector, CorruptSlotZeroIsReportedThenFreed) {
  const int64_t before = counted_bytes();
  LDVector r = row({3});
  r.value[0] = 2.5;  // a store through the position of a failed find
  expect_rt_error([&] { r.release(); }, 1, "LDVector[0] corrupt!");
  EXPECT_EQ(r.index[0], 0);
  EXPECT_EQ(r.value[0], 0.0);
  EXPECT_EQ(r.len, 1);  // header unchanged
  r.release();
  EXPECT_EQ(r.index, nullptr);
  EXPECT_EQ(counted_bytes(), before);
}

TEST(LLVector, ZeroStoreChecksKeepStorage) {
  LLVector l;
  l.push(1, 2);
  l.index[0] = 4;
  expect_rt_error([&] { l.release(); }, 1, "LLVector zero store!");
  EXPECT_EQ(l.index[0], 4);  // not reset, nothing freed
  EXPECT_EQ(l.len, 1);
  l.index[0] = 0;
  l.release();

  LBVector b;
  b.push(1, 2);
  b.value[0] = 1;
  expect_rt_error([&] { b.release(); }, 1, "LBVector zero store!");
  EXPECT_EQ(b.len, 1);
  b.value[0] = 0;
}

TEST(LDVector, MoveAssignAndCopies) {
  LDVector a = row({1, 2, 3});
  LDVector b("target");
  b.capw |= 1;  // flag bits stay with their list
  b.move_assign(a);
  EXPECT_EQ(indices(b), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(b.capw & 0xF, 1);
  EXPECT_EQ(a.index, nullptr);
  EXPECT_EQ(a.len, 0);
  EXPECT_EQ(a.capacity(), 0);
  b.capw &= ~0xF;

  LDVector c;
  c.assign(b);
  EXPECT_EQ(indices(c), indices(b));
  EXPECT_GE(c.capacity(), b.capacity());
  c.assign(c);
  EXPECT_EQ(c.len, 3);
  c.assign_scaled(b, -2.0);
  EXPECT_EQ(c.value[3], -60.0);
}

// Arrays lent by an owner stay the owner's: a release drops them unfreed
// and uncounted, a growth copies the pairs (slot 0 too) into arrays of the
// list's own, and moves carry the flag with the arrays. (A free of the
// owner's block would be caught by the sanitizers.)
TEST(LDVector, LentArraysStayWithTheirOwner) {
  const int64_t before = counted_bytes();
  std::vector<int32_t> owner_index(16, 0);
  std::vector<double> owner_value(16, 0.0);
  int32_t* idx = owner_index.data() + 4;  // a row in the middle of a block
  double* val = owner_value.data() + 4;
  for (int32_t p = 1; p <= 3; ++p) {
    idx[p] = 2 * p;
    val[p] = 0.5 * p;
  }
  {
    LDVector r = row({7, 9});  // its own arrays are freed when it borrows
    r.lend(idx, val, 2, 3);
    EXPECT_TRUE(r.lent());
    EXPECT_EQ(r.capacity(), 3);
    EXPECT_EQ(counted_bytes(), before);
    r.push(6, 3.0);  // within the lent room
    EXPECT_EQ(r.index, idx);
    EXPECT_EQ(owner_index[7], 6);
    r.insert_at(1, 1, 0.25);  // past it: the list's own arrays
    EXPECT_FALSE(r.lent());
    EXPECT_NE(r.index, idx);
    EXPECT_EQ(indices(r), (std::vector<int32_t>{1, 2, 4, 6}));
    EXPECT_EQ(r.value[1], 0.25);
    EXPECT_EQ(r.value[3], 1.0);
    EXPECT_EQ(r.index[0], 0);
    EXPECT_GT(counted_bytes(), before);
    EXPECT_EQ(owner_index[5], 2);  // the owner's block untouched
  }
  EXPECT_EQ(counted_bytes(), before);

  LDVector a;
  a.lend(idx, val, 3, 3);
  LDVector moved(std::move(a));
  EXPECT_TRUE(moved.lent());
  EXPECT_FALSE(a.lent());
  LDVector b = row({1});
  b.move_assign(moved);
  EXPECT_TRUE(b.lent());
  EXPECT_FALSE(moved.lent());
  EXPECT_EQ(b.index, idx);
  LDVector c;
  c.take_header(b);
  EXPECT_TRUE(c.lent());
  EXPECT_EQ(c.len, 3);
  c.release();  // dropped, not freed
  EXPECT_FALSE(c.lent());
  EXPECT_EQ(c.index, nullptr);
  EXPECT_EQ(owner_index[5], 2);
  c.push(3, 1.0);  // a fresh list of its own again
  EXPECT_FALSE(c.lent());
  c.release();
  EXPECT_EQ(counted_bytes(), before);
}

TEST(LDVector, ValuesSumsAndSorts) {
  LDVector r;
  r.push(7, -3.0);
  r.push(2, 4.0);
  r.push(5, 1.0);
  EXPECT_EQ(r.total(), 2.0);
  EXPECT_EQ(r.sum_abs(), 8.0);
  EXPECT_DOUBLE_EQ(r.norm2(), std::sqrt(26.0));
  LDVector empty;
  EXPECT_EQ(empty.total(), 0.0);
  EXPECT_EQ(empty.norm2(), 0.0);

  LVector perm;
  r.sort_index(perm);
  EXPECT_EQ(perm.len, 3);
  EXPECT_EQ((std::vector<int32_t>(perm.data + 1, perm.data + 4)), (std::vector<int32_t>{1, 3, 2}));
  EXPECT_EQ(indices(r), (std::vector<int32_t>{7, 2, 5}));  // pairs stay

  r.sort_by_index();
  EXPECT_EQ(indices(r), (std::vector<int32_t>{2, 5, 7}));
  EXPECT_EQ(r.value[3], -3.0);  // values move with their indices
  r.sort_by_value();
  EXPECT_EQ(indices(r), (std::vector<int32_t>{7, 5, 2}));
  r.negate();
  EXPECT_EQ(r.value[1], 3.0);
}

TEST(LDVector, PrintTableLayout) {
  LDVector r;
  r.push(3, 1.5);
  r.push(12, -2.0);
  r.push(7, 0.25);
  const std::string text = printed([&](FILE* f) { r.print_table(f, "row", 3, 2); });
  EXPECT_EQ(text.rfind("\n        row\n    1 |  (     3)", 0), 0u) << text;
  EXPECT_NE(text.find("\n    3 |  (     7)"), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);

  LDVector empty;
  EXPECT_EQ(printed([&](FILE* f) { empty.print_table(f, "none", 3, 4); }),
            "\n        none\n    1 | \n");
}

TEST(LLVector, PairOperations) {
  LLVector l;
  l.insert_sorted(5, 50);
  l.insert_sorted(2, 20);
  l.insert_sorted(9, 90);
  l.insert_sorted(5, 77);  // present: value unchanged
  EXPECT_EQ(pairs(l), (std::vector<std::pair<int32_t, int32_t>>{{2, 20}, {5, 50}, {9, 90}}));
  EXPECT_EQ(l.find_index(9), 3);
  EXPECT_EQ(l.find_value(50), 2);
  EXPECT_EQ(l.find_pair(5, 51), 0);
  EXPECT_EQ(l.push_unique_pair(5, 50), 2);
  EXPECT_EQ(l.push_unique_pair(5, 51), 4);
  l.remove_pair(5, 50);
  EXPECT_EQ(pairs(l), (std::vector<std::pair<int32_t, int32_t>>{{2, 20}, {9, 90}, {5, 51}}));
  l.insert_at(1, 1, 10);
  l.insert_at(9, 8, 80);  // beyond the length: appended
  l.sort_by_index();
  EXPECT_EQ(pairs(l), (std::vector<std::pair<int32_t, int32_t>>{
                          {1, 10}, {2, 20}, {5, 51}, {8, 80}, {9, 90}}));
  EXPECT_EQ(l.append(l), 10);  // appending itself doubles it
  EXPECT_EQ(l.index[10], 9);
  l.remove_at(1);
  EXPECT_EQ(l.len, 9);

  LLVector c;
  c.assign(l);
  EXPECT_EQ(pairs(c), pairs(l));
  EXPECT_EQ(printed([&](FILE* f) {
              LLVector s;
              s.push(3, -4);
              s.print_table(f, "map", 3, 5);
            }),
            "\n        map\n    1 |  (  3  -4)\n");
}

TEST(LBVector, PairOperationsAndPrint) {
  LBVector b;
  b.insert_sorted(4, 200);
  b.insert_sorted(1, 7);
  b.insert_sorted(4, 1);
  EXPECT_EQ(pairs(b), (std::vector<std::pair<int32_t, int32_t>>{{1, 7}, {4, 200}}));
  EXPECT_EQ(b.find_value(200), 2);
  EXPECT_EQ(b.push_unique_pair(1, 7), 1);
  LBVector c;
  c.append(b);
  c.assign(b);
  EXPECT_EQ(pairs(c), pairs(b));
  c.resize(1, -1);
  EXPECT_EQ(c.len, 1);
  EXPECT_EQ(printed([&](FILE* f) { b.print_table(f, "faces", 2, 1); }),
            "\n        faces\n    1 |  ( 1   7)\n    2 |  ( 4 200)\n");
}
