// Periodic definitions: pair lists (reuse of pairs, filling of open pairs,
// print layout), image matching at the tolerance, list growth and copying
// with renumbering.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "solvers/periodic.h"

namespace {

// Runs write on an in-memory stream and returns what it printed. open_memstream allocates the
// buffer itself, so it is freed here once the string holds a copy.
template <class F>
std::string capture(F&& write) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  write(f);
  // buf and len are sure to be current only after a flush or close, so the stream is closed before
  // they are read.
  std::fclose(f);
  std::string s(buf, len);
  std::free(buf);
  return s;
}

}  // namespace

// PairList::add_pair, find_second, find_first
TEST(PairList, AddPairReusesAndFillsOpenPairs) {
  PairList p;
  EXPECT_EQ(p.add_pair(5, 7), 1);
  EXPECT_EQ(p.add_pair(5, 7), 1);
  // A second of 0 leaves the pair open. The next add_pair with first 6 fills that slot instead of
  // appending, so both calls return 2 and the count stays 2.
  EXPECT_EQ(p.add_pair(6, 0), 2);
  EXPECT_EQ(p.add_pair(6, 9), 2);
  EXPECT_EQ(p.count, 2);
  EXPECT_EQ(p.capacity, 100);
  EXPECT_EQ(p.find_second(6), 9);
  EXPECT_EQ(p.find_first(7), 5);
  EXPECT_EQ(p.find_second(8), 0);
  // 200 new firsts, 100 to 299, bring the count to 2 + 200 = 202 and push the list past its
  // capacity of 100. Pair 1 must survive the growth.
  for (int i = 0; i < 200; ++i) p.add_pair(100 + i, i);
  EXPECT_EQ(p.count, 202);
  EXPECT_EQ(p.find_second(299), 199);
  EXPECT_EQ(p[1].second, 7);
}

// PairList::print
TEST(PairList, PrintBreaksAfterEveryTenthPair) {
  PairList p;
  for (int i = 1; i <= 10; ++i) p.add_pair(i, i + 1);
  const std::string ten = capture([&](FILE* f) { p.print(f, "Jointpairs "); });
  EXPECT_EQ(ten.substr(0, 18), "Jointpairs  (1,2)(");
  EXPECT_EQ(ten.back(), '\n');
  // The break after the tenth pair also ends the list; a second one would leave a blank line.
  EXPECT_NE(ten[ten.size() - 2], '\n') << "a single final line break";
  p.add_pair(11, 12);
  const std::string eleven = capture([&](FILE* f) { p.print(f, "X"); });
  EXPECT_NE(eleven.find("(10,11)\n(11,12)\n"), std::string::npos);
  PairList empty;
  EXPECT_EQ(capture([&](FILE* f) { empty.print(f, nullptr); }), "");
}

// Periodic::image_match
TEST(Periodic, ImageMatchIsInclusiveAtTheTolerance) {
  Periodic p;
  p.forward.m[0][3] = 2;  // x + 2
  DTransform::inverse(p.backward, p.forward);
  const DPoint3 a{1, 0, 0};
  double d2 = -1;
  // The shift takes x = 1 to 3. A miss of 0.5e-9 is accepted and one of 2e-9 refused, so the
  // tolerance lies between them. d2 starts at -1, so a positive value shows that it was written.
  EXPECT_TRUE(p.image_match(a, {3 + 0.5e-9, 0, 0}, false, &d2));
  EXPECT_GT(d2, 0);
  EXPECT_FALSE(p.image_match(a, {3 + 2e-9, 0, 0}, false));
  EXPECT_TRUE(p.image_match({3, 0, 0}, a, true));
}

// PeriodicList::one_more, copy_plist, print
TEST(PeriodicList, GrowsAndCopiesThroughRenumberings) {
  PeriodicList list;
  EXPECT_EQ(list.one_more(), 1);
  EXPECT_EQ(list.capacity, 4);
  for (int i = 2; i <= 6; ++i) EXPECT_EQ(list.one_more(), i);
  // Taken after the last one_more, so the list does not grow while the reference is in use.
  Periodic& p = *list[1];
  p.state = 1;
  p.weights.push(-1);
  p.image_vars.push(1);
  p.joint_pairs.add_pair(1, 2);
  p.edge_pairs.add_pair(3, 0);
  p.forward.m[0][3] = 5;

  // Entry i holds the new number of joint i, here 10 * i, so the joint pair (1,2) arrives in the
  // copy as (10,20).
  NVector joints;
  for (int i = 1; i <= 3; ++i) joints.push(uint16_t(10 * i));
  PeriodicList copy;
  EXPECT_EQ(copy.copy_plist(list, false, joints, empty_renumbering(), empty_renumbering()), 6);
  EXPECT_EQ(copy[1]->state, 1);
  EXPECT_EQ(copy[1]->weights[1], -1);
  EXPECT_EQ(copy[1]->joint_pairs.find_second(10), 20);
  // The empty renumberings leave edge 3 as it is, and the open second stays 0.
  EXPECT_EQ(copy[1]->edge_pairs.find_second(3), 0);
  EXPECT_EQ(copy[1]->edge_pairs.count, 1);
  EXPECT_EQ(copy[1]->forward.m[0][3], 0) << "transforms are not copied";

  // With the flag true the joint pairs are left out, even though renumberings are given.
  PeriodicList skipped;
  skipped.copy_plist(list, true, joints, joints, joints);
  EXPECT_EQ(skipped[1]->joint_pairs.count, 0);

  const std::string text = capture([&](FILE* f) { copy.print(f, "Periodics"); });
  EXPECT_EQ(text.substr(0, 38), "\n        Periodics\nPERIODIC 1\nJointpai");
}
