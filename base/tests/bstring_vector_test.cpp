// String lists: growth, the unique/sorted insertions and removals, the
// exchange sort, the recent-entry ring and the print layouts.
#include "base/bstring_vector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/tests/text_test_support.h"

namespace {

// Checks the string lists by pushing short literals and comparing the resulting order, length and
// capacity with values worked out by hand. Two local helpers serve the list tests: one fills a
// list from literals, the other copies it out, in storage order from index 1 to the length, so
// that whole lists can be compared at once. The ring tests also read entries by age, because once
// a ring has wrapped, storage order and age order differ. Each test builds its own lists, so none
// depends on another having run.
std::vector<std::string> contents(const BStringVector& v) {
  std::vector<std::string> out;
  for (int i = 1; i <= v.length(); ++i) out.push_back(v[i].c_str());
  return out;
}

void push_all(BStringVector& v, std::initializer_list<const char*> texts) {
  for (const char* t : texts) v.push_cstr(t);
}

}  // namespace

TEST(BStringVector, PushGrowsByAQuarterPlusTen) {
  BStringVector v;
  std::vector<int> capacities;
  for (int i = 1; i <= 23; ++i) {
    // The value returned by push is the new entry's position, and positions start at 1.
    EXPECT_EQ(v.push(BString(std::to_string(i).c_str())), i);
    capacities.push_back(v.capacity());
  }
  // The same growth rule covers the empty list: 0 * 5 / 4 + 10 gives 10, which lasts until the
  // eleventh push.
  EXPECT_EQ(capacities[0], 10);
  EXPECT_EQ(capacities[9], 10);
  EXPECT_EQ(capacities[10], 22);    // 10 * 5 / 4 + 10
  EXPECT_EQ(capacities[22], 37);    // 22 * 5 / 4 + 10
  EXPECT_STREQ(v[1].c_str(), "1");  // strings survive the moves
  EXPECT_STREQ(v[23].c_str(), "23");
}

TEST(BStringVector, ResizeKeepsStringsAndAssignCopies) {
  BStringVector v(0, 2);
  push_all(v, {"a", "b"});
  v.resize(5, 40);
  EXPECT_EQ(v.length(), 5);
  EXPECT_EQ(v.capacity(), 40);
  EXPECT_STREQ(v[2].c_str(), "b");
  BStringVector w;
  w.assign(v);
  EXPECT_EQ(contents(w), contents(v));
  // Writing through the copy must leave the source alone, which holds only if assign duplicated
  // the strings.
  w[1].assign_cstr("changed");
  EXPECT_STREQ(v[1].c_str(), "a");

  BStringVector m;
  m.move_from(w);
  // A move leaves the source with neither entries nor room, while the changed string turns up in
  // the target.
  EXPECT_EQ(w.length(), 0);
  EXPECT_EQ(w.capacity(), 0);
  EXPECT_STREQ(m[1].c_str(), "changed");
}

TEST(BStringVector, AddUniqueReusesEmptiedEntryBeforeAppending) {
  BStringVector v;
  push_all(v, {"a", "b", "c"});
  EXPECT_EQ(v.add_unique(BString("b")), 2);
  // Clearing empties the entry in place, so the length stays 3 and position 2 is free for "x".
  // With no empty entry left, "y" is then appended as number 4.
  v.clear_value(BString("b"));
  EXPECT_EQ(v.length(), 3);
  EXPECT_EQ(v.add_unique(BString("x")), 2);
  EXPECT_EQ(v.add_unique(BString("y")), 4);
  EXPECT_EQ(contents(v), (std::vector<std::string>{"a", "x", "c", "y"}));

  BStringVector other;
  // "c" and "a" are already present, so only "z" is added.
  push_all(other, {"c", "z", "a"});
  v.add_all_unique(other);
  EXPECT_EQ(contents(v), (std::vector<std::string>{"a", "x", "c", "y", "z"}));
}

TEST(BStringVector, FindIsExactOrCaseBlind) {
  BStringVector v;
  push_all(v, {"Alpha", "beta", "alpha"});
  // The exact search passes over "Alpha" at 1 and stops at 3, while the case-blind one stops at
  // the first match. Since positions start at 1, 0 can mean not found.
  EXPECT_EQ(v.find(BString("alpha")), 3);
  EXPECT_EQ(v.find_nocase(BString("ALPHA")), 1);
  EXPECT_EQ(v.find(BString("gamma")), 0);
}

TEST(BStringVector, InsertSortedKeepsOrderAndRefusesDuplicates) {
  BStringVector v;
  // A non-zero result means the text was inserted; 0 is kept for a refused duplicate.
  for (const char* t : {"m", "c", "x", "a", "zz"}) EXPECT_NE(v.insert_sorted(BString(t)), 0);
  EXPECT_EQ(v.insert_sorted(BString("m")), 0);
  EXPECT_EQ(contents(v), (std::vector<std::string>{"a", "c", "m", "x", "zz"}));
}

TEST(BStringVector, RemovalsShiftLaterEntriesDown) {
  BStringVector v;
  push_all(v, {"a", "b", "c", "d"});
  v.erase_value(BString("b"));
  EXPECT_EQ(contents(v), (std::vector<std::string>{"a", "c", "d"}));
  v.erase_at(3);
  EXPECT_EQ(contents(v), (std::vector<std::string>{"a", "c"}));
  // Positions outside 1 to the length, here 0, 3 and 5 on a list of two, must leave the list
  // unchanged.
  v.erase_at(0);
  v.erase_at(3);
  v.swap_items(1, 5);
  EXPECT_EQ(contents(v), (std::vector<std::string>{"a", "c"}));
  v.swap_items(1, 2);
  EXPECT_EQ(contents(v), (std::vector<std::string>{"c", "a"}));
}

TEST(BStringVector, SortOrdersShorterFirstThenByCharacters) {
  BStringVector v;
  push_all(v, {"c", "aaa", "a", "zz", "b"});
  v.sort();
  // Length is compared before characters, so "zz" comes ahead of "aaa".
  EXPECT_EQ(contents(v), (std::vector<std::string>{"a", "b", "c", "zz", "aaa"}));
  BStringVector w;
  w.sort();
  EXPECT_EQ(w.length(), 0);
}

TEST(BStringVector, FillCopiesIntoEveryEntry) {
  BStringVector v(3, 3);
  v.fill(BString("q"));
  EXPECT_EQ(contents(v), (std::vector<std::string>{"q", "q", "q"}));
}

TEST(BStringVector, PrintAndDescribeLayouts) {
  BStringVector v;
  push_all(v, {"one", "two"});
  CapturedOutput out;
  v.print(out.file(), "Names", "\n");
  EXPECT_EQ(out.text(), "\n        Names(2)\n    1 | one\n    2 | two\n");
  CapturedOutput d;
  v.describe(d.file(), "V", nullptr);
  char expected[64];
  // The layout shows length, capacity and the data pointer; the pointer differs between runs, so
  // the expected text is built here.
  snprintf(expected, sizeof expected, "V(2,10,%p)\n", static_cast<void*>(v.data()));
  EXPECT_EQ(d.text(), expected);
}

TEST(BStringList, RingKeepsTheNewestEntries) {
  BStringList list(3, 0, 0);
  for (const char* t : {"a", "b", "c", "d"}) list.push_recent(BString(t), false);
  // The fourth push overwrites "a" in position 1, so storage reads d, b, c. Reading by age starts
  // at the newest position and steps back with wrap: 1, then 3, then 2.
  EXPECT_EQ(contents(list), (std::vector<std::string>{"d", "b", "c"}));
  EXPECT_EQ(list.newest(), 1);
  EXPECT_STREQ(list.get(1).c_str(), "d");
  EXPECT_STREQ(list.get(2).c_str(), "c");
  EXPECT_STREQ(list.get(3).c_str(), "b");
}

TEST(BStringList, RingWithoutRoomHoldsNothing) {
  BStringList list(0, 0, 0);
  EXPECT_EQ(list.push_recent(BString("a"), false), 0);
  EXPECT_EQ(list.push_recent(BString("a"), true), 0);
  EXPECT_EQ(list.length(), 0);
}

TEST(BStringList, PushingAgainMovesToTheFront) {
  struct Case {
    std::vector<const char*> pushes;
    std::vector<std::string> newest_first;
  };
  // Pushing a text the ring already holds must reorder it without losing another entry. In the
  // third case the ring holds d, c, b by age; pushing "b" gives b, d, c.
  const Case cases[] = {
      {{"a", "b", "a"}, {"a", "b"}},                      // ring not full
      {{"a", "b", "c", "a"}, {"a", "c", "b"}},            // full, newest last
      {{"a", "b", "c", "d", "b"}, {"b", "d", "c"}},       // wrapped, entry above newest
      {{"a", "b", "c", "d", "e", "d"}, {"d", "e", "c"}},  // wrapped, entry below newest
      {{"a", "b", "c", "d", "d"}, {"d", "c", "b"}},       // already newest
  };
  for (const Case& c : cases) {
    BStringList list(3, 0, 0);
    for (const char* t : c.pushes) list.push_recent(BString(t), false);
    std::vector<std::string> got;
    for (int n = 1; n <= list.length(); ++n) got.push_back(list.get(n).c_str());
    EXPECT_EQ(got, c.newest_first) << "after pushing " << c.pushes.size() << " texts";
    EXPECT_LE(list.length(), 3);
  }
}

TEST(BStringList, DuplicatesAllowedAreKept) {
  BStringList list(4, 0, 0);
  list.push_recent(BString("a"), true);
  list.push_recent(BString("a"), true);
  EXPECT_EQ(list.length(), 2);
  // Without duplicates the first equal entry moves to the front.
  list.push_recent(BString("b"), true);
  // Only one of the two equal entries moves; the other stays as the oldest, so the length remains
  // 3.
  EXPECT_EQ(list.push_recent(BString("a"), false), 3);
  EXPECT_EQ(list.length(), 3);
  EXPECT_STREQ(list.get(1).c_str(), "a");
  EXPECT_STREQ(list.get(2).c_str(), "b");
  EXPECT_STREQ(list.get(3).c_str(), "a");
}

TEST(BStringList, PrintListsNewestFirst) {
  BStringList list(2, 0, 0);
  for (const char* t : {"x", "y", "z"}) list.push_recent(BString(t), false);
  CapturedOutput out;
  list.print(out.file(), "Recent", "\n");
  // "z" has replaced "x" in position 1, so storage order and newest-first order are both z, y and
  // the two blocks list the same lines.
  EXPECT_EQ(out.text(),
            "\n        Recent(2)\n    1 | z\n    2 | y\n"
            "\n        Recent(2) FILO ORDER\n    1 | z\n    2 | y\n");
}

TEST(BStringVector2, PushCopiesAndPrintNamesEachVector) {
  BStringVector2 vv;
  BStringVector a;
  push_all(a, {"p"});
  EXPECT_EQ(vv.push(a), 1);
  // The stored vector must be a copy: this change shows up in the second push but not in the
  // first.
  a[1].assign_cstr("changed");
  EXPECT_EQ(vv.push(a), 2);
  EXPECT_EQ(vv.capacity(), 10);
  EXPECT_STREQ(vv[1][1].c_str(), "p");
  CapturedOutput out;
  vv.print(out.file(), "T");
  EXPECT_EQ(out.text(),
            "\n T\n  T[1]\n\n        T(1)\n    1 | p\n  T[2]\n\n        T(1)\n    1 | changed\n");
  vv.release(true);
  EXPECT_EQ(vv.length(), 0);
}
