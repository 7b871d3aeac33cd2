// The box index: sizing with its 50-box cap, gathering within a reach,
// insertion and moves (clamped into the grid), renumbering and the prints.
#include "mesh/model/box_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "containers/tests/test_support.h"

namespace {

TEST(BoxGrid, SizingCapsEveryAxisAtFifty) {
  BoxGrid g;
  const double b[6] = {0, 0, 0, 10, 2, 0};
  const double d = g.size_for(b, 1, 0.1);
  EXPECT_DOUBLE_EQ(d, 0.1 * static_cast<double>(101.0f / 50.0f));
  EXPECT_DOUBLE_EQ(d, 0.20199999809265137);
  EXPECT_EQ(g.nx, 50);
  EXPECT_EQ(g.nz, 1);  // flat box
  EXPECT_DOUBLE_EQ(g.origin[0], -0.001 * d);
}

TEST(BoxGrid, ZeroEdgeTakesTheSmallestAllowed) {
  // Every border scale 0 gave an edge of 0, which never grew: sizing looped
  // for ever.
  BoxGrid g;
  const double b[6] = {0, 0, 0, 4, 1, 1};
  const double d = g.size_for(b, 0, 0.0);
  EXPECT_GT(d, 0.0);
  EXPECT_EQ(g.nx, 50);
  BoxGrid p;
  const double point[6] = {1, 1, 1, 1, 1, 1};
  EXPECT_GT(p.size_for(point, 0, -3.0), 0.0);
  EXPECT_EQ(p.nx, 1);
}

TEST(BoxGrid, GatherReach) {
  BoxGrid g;
  const double b[6] = {0, 0, 0, 9.99, 9.99, 9.99};
  g.size_for(b, 0, 1.0);
  ASSERT_EQ(g.nx, 10);
  g.gather({5.5, 5.5, 5.5}, true);
  EXPECT_EQ(g.found.size(), 1u);
  g.reach = 2;
  g.gather({0.1, 0.1, 0.1}, true);
  EXPECT_EQ(g.found.size(), 27u);
  const int32_t key = g.gather({-4, 5.5, 20}, true);  // clamped on x and z
  EXPECT_EQ(key, 1 + 256 * 6 + 65536 * 10);
  EXPECT_EQ(g.found.size(), 45u);
  g.gather({9.5, 9.5, 9.5}, false);
  EXPECT_EQ(g.found.size(), 45u + 27u);  // kept: 3 x 5 x 3 around the clamped box
}

// Gathers kept across calls (clear false), overlapping or not, clamped or
// not: every box once, in the order of a search of the boxes found so far
// (the centre box, then the block around it).
TEST(BoxGrid, GatherSequencesListEachBoxOnceInOrder) {
  BoxGrid g;
  const double b[6] = {0, 0, 0, 9.99, 9.99, 9.99};
  g.size_for(b, 1, 1.0);
  const std::vector<std::vector<DPoint3>> sequences = {
      {{5.5, 5.5, 5.5}, {6.5, 5.5, 5.5}},                   // overlapping
      {{5.5, 5.5, 5.5}, {5.5, 5.5, 5.5}},                   // the same block twice
      {{0.1, 0.1, 0.1}, {9.5, 9.5, 9.5}},                   // apart, both at corners
      {{-4, 5.5, 20}, {1.5, 6.5, 9.5}, {2.5, 5.5, 8.5}},    // clamped, then inside it
      {{3.5, 3.5, 3.5}, {5.5, 3.5, 3.5}, {4.5, 3.5, 3.5}},  // the third inside the first two
  };
  for (size_t s = 0; s < sequences.size(); ++s) {
    std::vector<LVector*> expected;
    auto add = [&](LVector* v) {
      if (std::find(expected.begin(), expected.end(), v) == expected.end()) expected.push_back(v);
    };
    for (size_t q = 0; q < sequences[s].size(); ++q) {
      const DPoint3& p = sequences[s][q];
      const int32_t key = g.gather(p, q == 0);
      const int32_t i0 = key & 0xff, j0 = (key >> 8) & 0xff, k0 = key >> 16;
      if (q == 0) expected.clear();
      add(&g.box(i0, j0, k0));
      for (int32_t i = std::max(1, i0 - 1); i <= std::min(g.nx, i0 + 1); ++i)
        for (int32_t j = std::max(1, j0 - 1); j <= std::min(g.ny, j0 + 1); ++j)
          for (int32_t k = std::max(1, k0 - 1); k <= std::min(g.nz, k0 + 1); ++k)
            add(&g.box(i, j, k));
    }
    EXPECT_EQ(g.found, expected) << "sequence " << s;
  }
}

TEST(BoxGrid, InsertMoveAndRenumber) {
  BoxGrid g;
  const double b[6] = {0, 0, 0, 3.99, 3.99, 0};
  g.size_for(b, 0, 1.0);
  const int32_t k1 = g.insert(7, {0.5, 0.5, 0});
  g.insert(7, {0.5, 0.5, 0});
  EXPECT_EQ(g.box(1, 1, 1).size(), 2);  // duplicates allowed
  EXPECT_EQ(g.insert_unique(7, {0.5, 0.5, 0}), k1);
  EXPECT_EQ(g.box(1, 1, 1).size(), 2);
  g.insert_unique(0, {0.5, 0.5, 0});
  EXPECT_EQ(g.box(1, 1, 1).size(), 2);
  EXPECT_EQ(g.move(7, k1, {0.6, 0.7, 0}), k1);
  EXPECT_EQ(g.box(1, 1, 1).size(), 2);
  const int32_t k2 = g.move(7, k1, {2.5, 1.5, 0});
  EXPECT_EQ(k2, 3 + 256 * 2 + 65536);
  EXPECT_EQ(g.box(1, 1, 1).size(), 1);
  EXPECT_EQ(g.box(3, 2, 1).size(), 1);
  // Points outside the grid are filed in the nearest border box.
  EXPECT_EQ(g.insert(9, {-1, 7, 0}), 1 + 256 * 4 + 65536);
  EXPECT_EQ(g.key_of({100, -100, 5}), 4 + 256 * 1 + 65536);
  EXPECT_EQ(g.box(1, 4, 1).size(), 1);
  LVector map(9);
  for (int i = 1; i <= 9; ++i) map[i] = 0;
  map[9] = 2;
  g.renumber(map);
  EXPECT_EQ(g.box(1, 1, 1).size(), 0);
  EXPECT_EQ(g.box(1, 4, 1)[1], 2);
  for (int i = 1; i <= 9; ++i) map[i] = 0;
  g.renumber(map);
  EXPECT_EQ(g.box(1, 4, 1).size(), 0);
  g.release();
  EXPECT_TRUE(g.empty());
}

TEST(BoxGrid, Prints) {
  EXPECT_STREQ(BoxGrid::format_location(3, 12, 1), "(3,12,1)");
  BVector loc(33);
  for (int i = 1; i <= 33; ++i) loc[i] = static_cast<uint8_t>(i);
  BVector none;
  const std::string s = printed([&](FILE* f) {
    BoxGrid::print_locations(loc, f, "AT");
    BoxGrid::print_locations(none, f, "NONE");
  });
  EXPECT_EQ(s.rfind("AT\n 1| (1,2,3) (4,5,6)", 0), 0u) << s;
  EXPECT_NE(s.find("\n 11| (31,32,33)\nNONE\n"), std::string::npos) << s;
}

TEST(BoxGridList, ResizeMovesGrids) {
  BoxGridList list;
  list.resize(2, 0);
  const double b[6] = {0, 0, 0, 1, 1, 1};
  list[2].size_for(b, 1, 0.5);
  list[2].insert(4, {0.1, 0.1, 0.1});
  list.resize(5, 8);
  EXPECT_EQ(list.count, 5);
  EXPECT_EQ(list.capacity, 8);
  EXPECT_EQ(list[2].box(1, 1, 1)[1], 4);
  list.release();
  EXPECT_EQ(list.grids, nullptr);
}

}  // namespace
