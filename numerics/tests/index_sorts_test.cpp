// The comparator index sorts: orderings of small and larger collections,
// stability of the insertion sort, and sign_of.
#include <gtest/gtest.h>

#include <vector>

#include "numerics/index_sorts.h"

namespace {
class ByKey : public IndexComparator {
 public:
  explicit ByKey(std::vector<double> keys) : keys_(std::move(keys)) {}
  // Items are numbered from 1 but the keys are stored from 0, hence the - 1. The comparison is
  // strict, so equal keys are not less either way round.
  bool less(int32_t i, int32_t j) override {
    ++comparisons;
    return keys_[i - 1] < keys_[j - 1];
  }
  int comparisons = 0;
  double key(int32_t i) const { return keys_[i - 1]; }

 private:
  std::vector<double> keys_;
};

using Sort = void (*)(IndexComparator&, LVector&, int32_t);
const Sort kSorts[] = {exchange_sort, insertion_sort, heap_sort};

// perm starts empty, so the sort itself has to size it and fill in the item numbers 1 to n; the
// keys never move.
std::vector<int32_t> sorted(Sort sort, const std::vector<double>& keys) {
  ByKey cmp(keys);
  LVector perm;
  sort(cmp, perm, int32_t(keys.size()));
  return std::vector<int32_t>(perm.begin(), perm.end());
}
}  // namespace

// exchange_sort, insertion_sort, heap_sort
TEST(IndexSorts, OrderItems) {
  for (Sort sort : kSorts) {
    EXPECT_EQ(sorted(sort, {1, 2, 3}), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(sorted(sort, {3, 2, 1}), (std::vector<int32_t>{3, 2, 1}));
    EXPECT_EQ(sorted(sort, {5}), (std::vector<int32_t>{1}));
    EXPECT_TRUE(sorted(sort, {}).empty());
    std::vector<double> keys;
    // 211 is prime and i stays below it, so the 200 keys are distinct and well mixed, with both
    // signs present.
    for (int i = 0; i < 200; ++i) keys.push_back((i * 7919) % 211 - 100.5);
    ByKey cmp(keys);
    LVector perm;
    perm.resize(3, 3);  // too short: resized
    sort(cmp, perm, 200);
    ASSERT_EQ(perm.len, 200);
    for (int32_t i = 2; i <= 200; ++i) EXPECT_LE(cmp.key(perm[i - 1]), cmp.key(perm[i]));
  }
  ByKey one({1});
  LVector perm;
  insertion_sort(one, perm, 1);
  // A single item is already in order, so less must not be called at all.
  EXPECT_EQ(one.comparisons, 0);
}

// insertion_sort keeps equal items in input order
TEST(IndexSorts, InsertionSortIsStable) {
  // Key 1 belongs to items 2 and 4, key 2 to items 1, 3 and 5; within each group the numbers stay
  // ascending.
  EXPECT_EQ(sorted(insertion_sort, {2, 1, 2, 1, 2}), (std::vector<int32_t>{2, 4, 1, 3, 5}));
}

// sign_of
TEST(IndexSorts, SignOf) {
  EXPECT_EQ(sign_of(0.0), 1);
  // Both zeros count as positive, so the result is never 0.
  EXPECT_EQ(sign_of(-0.0), 1);
  EXPECT_EQ(sign_of(3.5), 1);
  EXPECT_EQ(sign_of(-1e-300), -1);
  EXPECT_EQ(sign_of(-7), -1);
}
