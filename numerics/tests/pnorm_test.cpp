// The norm accumulator: means of p-th powers for every order, the overflow
// cap, the largest value and its place, and the bad order.
#include <gtest/gtest.h>

#include <cmath>

#include "base/rt_exception.h"
#include "numerics/pnorm.h"

// add, result, power, norm_root for every order
TEST(PNorm, EveryOrderMatchesThePowerMean) {
  // The zero adds nothing to the sum but still counts as one of the 5 values, and the negatives
  // enter by magnitude. For p = 1 the mean is (1.5 + 2.25 + 3 + 0 + 0.5) / 5 = 1.45.
  const double values[] = {1.5, -2.25, 3.0, 0.0, -0.5};
  for (int p = 1; p <= 16; ++p) {
    PNorm norm(p);
    double want = 0;
    for (double v : values) {
      norm.add(1, 2, v);
      want += std::pow(std::fabs(v), p);
    }
    want = std::pow(want / 5, 1.0 / p);
    EXPECT_NEAR(norm.result(), want, 1e-13 * want) << "order " << p;
    EXPECT_EQ(norm.largest, 3.0);
    EXPECT_NEAR(norm.power(-2.25), std::pow(2.25, p), 1e-14 * std::pow(2.25, p)) << p;
    EXPECT_EQ(norm.power(0.0), 0.0);
  }
  PNorm two(2);
  two.add(7, 1, 3);
  two.add(9, 4, -4);
  EXPECT_NEAR(two.result(), std::sqrt(12.5), 1e-15);
  EXPECT_EQ(two.largest, 4);
  EXPECT_EQ(two.where_i, 9);
  EXPECT_EQ(two.where_j, 4);
  // The mean stays unrooted: (9 + 16) / 2 = 12.5, while result takes its square root.
  EXPECT_DOUBLE_EQ(two.mean(), 12.5);
  EXPECT_EQ(norm_root(5, 0.0), 0.0) << "exp(-infinity)";
  EXPECT_NEAR(norm_root(6, 64.0), 2.0, 1e-12);
  EXPECT_NEAR(norm_root(3, 27.0), 3.0, 1e-12);
}

// add: the overflow cap
TEST(PNorm, ValuesAboveTheLimitCapTheSum) {
  PNorm norm(16);
  // The limit is the 16th root of 1e300, 10^18.75. Doubles of that size lie 1024 apart, so 1e4
  // allows about ten of them.
  EXPECT_NEAR(norm.limit, 5.6234132519034912e18, 1e4);
  norm.add(1, 1, 2);
  EXPECT_EQ(norm.add(2, 1, 1e19), 1e300) << "replaces what was there";
  // 3^16 is about 4.3e7, which is lost in rounding beside 1e300, so the exact comparison holds.
  EXPECT_EQ(norm.add(3, 1, 3), 1e300) << "an ordinary value adds to the cap";
  EXPECT_EQ(norm.where_i, 2);
  EXPECT_EQ(norm.power(1e19), 1e300);
  EXPECT_TRUE(std::isfinite(norm.result()));
  PNorm one(1);
  EXPECT_EQ(one.limit, 1e300);
  one.add(1, 1, 1e299);
  EXPECT_EQ(one.sum, 1e299);
}

// PNorm, reset, clear, mean, merge; the bad order
TEST(PNorm, StateAndBadOrder) {
  PNorm fresh(2);
  // With nothing added the answer is 0, not the NaN of 0 / 0.
  EXPECT_EQ(fresh.result(), 0);
  EXPECT_EQ(fresh.mean(), 0);
  fresh.add(4, 5, 2);
  fresh.clear();
  EXPECT_EQ(fresh.count, 0);
  EXPECT_EQ(fresh.order, 2);
  EXPECT_EQ(fresh.where_i, 0);
  EXPECT_EQ(fresh.where_j, 5) << "where_j is left";
  fresh.reset(4);
  EXPECT_EQ(fresh.order, 4);
  EXPECT_DOUBLE_EQ(fresh.limit, std::exp(std::log(1e300) / 4));
  PNorm other(4);
  other.add(1, 1, 2);
  other.add(1, 1, 2);
  fresh.add(1, 1, 1);
  fresh.merge(other);
  EXPECT_EQ(fresh.count, 3);
  // 1 + 2^4 + 2^4 = 33, from 1 + 2 values.
  EXPECT_EQ(fresh.sum, 33);
  EXPECT_EQ(fresh.largest, 1) << "largest is not merged";

  // 0 and 17 lie just outside the orders 1 to 16. The object is built outside the try, so a
  // constructor that threw would fail the test.
  for (int bad : {0, 17, -1}) {
    PNorm norm(bad);  // no error yet
    try {
      norm.add(1, 1, 1.0);
      ADD_FAILURE() << "order " << bad;
    } catch (const RTException& e) {
      EXPECT_EQ(e.category(), 1);
      EXPECT_STREQ(e.message(), "Bad Norm Selector");
    }
  }
}
