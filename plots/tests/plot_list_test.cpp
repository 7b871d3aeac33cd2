// Plot lists: 1-based numbering across growth, destruction of the entries
// through the registered function, the plot-time growth rule.
#include "plots/plot_list.h"

#include <gtest/gtest.h>

#include "control/owned_part.h"

namespace {

int destroyed = 0;

// Entries are opaque here: integers stand in for the plot records the
// registered function would delete.
void destroy_probe(Plot* p) {
  ++destroyed;
  delete reinterpret_cast<int*>(p);
}

}  // namespace

// PlotList::push, release
TEST(PlotList, PushNumbersFromOneAndReleaseDestroysEachEntry) {
  register_owned_part<Plot>("Plot", nullptr, destroy_probe);
  destroyed = 0;
  {
    PlotList list;
    for (int i = 1; i <= 40; ++i)
      EXPECT_EQ(list.push(reinterpret_cast<Plot*>(new int(i))), i);
    EXPECT_EQ(*reinterpret_cast<int*>(list.plot(33)), 33);
    EXPECT_EQ(list.plot(41), nullptr);
  }
  EXPECT_EQ(destroyed, 40);
  register_owned_part<Plot>("Plot", nullptr, nullptr);
}

// PlotTimeList::push, resize
TEST(PlotTimeList, GrowthKeepsRecordsAndFollowsTheRule) {
  PlotTimeList list;
  EXPECT_EQ(list.push(), 1);
  EXPECT_EQ(list.capacity, 10);
  list[1].every = 5;
  list[1].times.push(0.5);
  for (int i = 2; i <= 11; ++i) EXPECT_EQ(list.push(), i);
  EXPECT_EQ(list.capacity, 22);
  EXPECT_EQ(list[1].every, 5);
  ASSERT_EQ(list[1].times.size(), 1);
  EXPECT_EQ(list[1].times[1], 0.5);
  list.resize(1, 0);
  EXPECT_EQ(list.count, 1);
  EXPECT_EQ(list.push(), 2);
  EXPECT_EQ(list[2].every, 0) << "a reused record starts empty";
}
