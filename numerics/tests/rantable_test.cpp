// The random table: repeatable sequences from a seed, values in [0, 1)
// with a plausible spread, and the dump layout.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include <algorithm>

#include "containers/tests/test_support.h"
#include "numerics/rantable.h"

// seed, next
TEST(RANTABLE, SeedRestartsTheSequence) {
  RANTABLE t;
  t.seed(12345);
  double first[50];
  for (double& x : first) x = t.next();
  t.seed(12345);
  for (double x : first) EXPECT_EQ(t.next(), x);
  RANTABLE copy = t;
  EXPECT_EQ(copy.next(), t.next()) << "a copy continues the same sequence";
  RANTABLE other;
  other.seed(12346);
  int same = 0;
  t.seed(12345);
  for (int i = 0; i < 50; ++i) same += other.next() == t.next();
  EXPECT_LT(same, 5);
}

// seed, next: the generator states and first deviates, worked out apart
// from the three generators and the shuffle (the second seed wraps in the
// unsigned 32-bit sum)
TEST(RANTABLE, KnownSequences) {
  const struct {
    uint32_t seed;
    int32_t ix1, ix2, ix3;
    double first[4];
  } cases[] = {
      {12345,
       167845,
       6744,
       1701,
       {0.83622635416161661, 0.48832468138528223, 0.47804485709492739, 0.47931252634644994}},
      {4294967295u,
       72339,
       17094,
       151475,
       {0.89452114730428134, 0.76538299041170565, 0.88859259752215047, 0.83180251194089283}},
  };
  for (const auto& c : cases) {
    RANTABLE t;
    t.seed(c.seed);
    EXPECT_EQ(t.ix1, c.ix1) << c.seed;
    EXPECT_EQ(t.ix2, c.ix2) << c.seed;
    EXPECT_EQ(t.ix3, c.ix3) << c.seed;
    for (double want : c.first) EXPECT_DOUBLE_EQ(t.next(), want) << c.seed;
  }
}

// next from several threads at once: together they draw exactly the values
// one thread would draw, each once
TEST(RANTABLE, ConcurrentDrawsShareOneSequence) {
  constexpr int kThreads = 4, kDraws = 20000;
  RANTABLE shared;
  shared.seed(2024);
  RANTABLE alone = shared;
  std::vector<double> expected(kThreads * kDraws);
  for (double& x : expected) x = alone.next();
  std::vector<std::vector<double>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      got[t].reserve(kDraws);
      for (int i = 0; i < kDraws; ++i) got[t].push_back(shared.next());
    });
  for (auto& th : threads) th.join();
  std::vector<double> all;
  for (const auto& g : got) all.insert(all.end(), g.begin(), g.end());
  std::sort(all.begin(), all.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(all, expected);
  EXPECT_EQ(shared.next(), alone.next()) << "both tables end in the same state";
}

// the range and spread of the deviates, for seeds at the ends of 32 bits
TEST(RANTABLE, ValuesAreUniformInTheUnitInterval) {
  for (uint32_t s : {0u, 1u, 4294967295u, 4294967295u - 54771u}) {
    RANTABLE t;
    t.seed(s);
    double sum = 0;
    int low = 0;
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
      const double x = t.next();
      ASSERT_GE(x, 0.0);
      ASSERT_LT(x, 1.0);
      sum += x;
      low += x < 0.25;
    }
    EXPECT_NEAR(sum / n, 0.5, 0.02) << "seed " << s;
    EXPECT_NEAR(low / double(n), 0.25, 0.02) << "seed " << s;
  }
}

// dump
TEST(RANTABLE, DumpListsTheTable) {
  RANTABLE t;
  t.seed(7);
  const std::string text = printed([&](FILE* f) { t.dump(f); });
  char head[128];
  std::snprintf(head, sizeof head, "RANTABLE @%p IX(%d,%d,%d) RM(%g,%g)\nTABLE:\n", (void*)&t,
                t.ix1, t.ix2, t.ix3, t.rm1, t.rm2);
  EXPECT_EQ(text.substr(0, std::strlen(head)), head);
  EXPECT_NE(text.find("\n[0] "), std::string::npos);
  EXPECT_NE(text.find("\n[96] "), std::string::npos);
  EXPECT_EQ(text.find("[97]"), std::string::npos);
  EXPECT_EQ(t.rm1, 1.0 / 259200);
  EXPECT_EQ(t.rm2, 1.0 / 134456);
}
