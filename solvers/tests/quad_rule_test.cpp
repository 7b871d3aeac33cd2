// Quadrature rules: every rule integrates every monomial of its degree
// exactly (average over the simplex a! b! c! d! n! / (a+b+c+d+n)!), the
// counts each kind offers, and the storage and rebuild rules.
#include "solvers/quad_rule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "base/rt_exception.h"
#include "containers/tests/test_support.h"

namespace {

// Returns 1 for 0 as well, which the absent exponents need. The largest argument is 17 + 1 = 18,
// and 18! is still below 2^53, so the double holds it exactly.
double factorial(int n) {
  return n <= 1 ? 1.0 : n * factorial(n - 1);
}

// One rule to check: the selector doubles as the simplex dimension, and the tolerance is an
// absolute error that differs from rule to rule.
struct RuleCase {
  int selector, count, degree;
  double tolerance;
};

TEST(QuadRule, EveryRuleIsExactToItsDegree) {
  // The line rules follow Gauss's 2 * count - 1, so 4 points reach degree 7 and 9 points degree
  // 17.
  const RuleCase cases[] = {{1, 2, 3, 1e-12},  {1, 3, 5, 1e-12},  {1, 4, 7, 1e-14},
                            {1, 5, 9, 1e-14},  {1, 7, 13, 1e-14}, {1, 9, 17, 1e-14},
                            {2, 3, 2, 1e-15},  {2, 4, 3, 1e-15},  {2, 7, 5, 1e-12},
                            {2, 13, 7, 1e-12}, {3, 5, 3, 1e-15},  {3, 15, 5, 1e-14}};
  for (const RuleCase& c : cases) {
    QuadRule rule(c.selector, c.count);
    ASSERT_EQ(rule.count, c.count);
    // A line has two coordinates, a triangle three, a tetrahedron four. The loops hold the
    // exponents of the absent ones at 0, where pow gives 1 whatever L stores there.
    const int n = c.selector;  // simplex dimension
    // Monomials L1^a L2^b L3^c L4^d over the n + 1 coordinates.
    for (int a = 0; a <= c.degree; ++a)
      for (int b = 0; a + b <= c.degree; ++b)
        for (int e = 0; a + b + e <= c.degree && (n >= 2 || e == 0); ++e)
          for (int f = 0; a + b + e + f <= c.degree && (n >= 3 || f == 0); ++f) {
            double sum = 0.0;
            for (int k = 1; k <= rule.count; ++k) {
              const double* L = rule.point(k).L;
              sum += rule.weights[k] * std::pow(L[0], a) * std::pow(L[1], b) * std::pow(L[2], e) *
                     std::pow(L[3], f);
            }
            // For L1^2 on a triangle this is 2! * 2! / 4! = 1/6. With all exponents 0 it is n! /
            // n! = 1, so the weights must sum to 1.
            const double exact = factorial(a) * factorial(b) * factorial(e) * factorial(f) *
                                 factorial(n) / factorial(a + b + e + f + n);
            EXPECT_NEAR(sum, exact, c.tolerance)
                << "rule " << c.selector << "/" << c.count << " monomial " << a << b << e << f;
          }
  }
}

TEST(QuadRule, CountsNotOfferedAreInternalErrors) {
  const int bad[][2] = {{1, 6}, {1, 1}, {2, 5}, {3, 4}};
  for (const auto& b : bad) {
    QuadRule rule;
    try {
      rule.set_rule(b[0], b[1]);
      // Reached only if set_rule accepts the count; FAIL then returns from the test, and the
      // remaining pairs are not tried.
      FAIL() << b[0] << "/" << b[1];
    } catch (const RTException& e) {
      EXPECT_EQ(e.category(), 1);
      // rfind from position 0 can match only at the start, so the rest of the message is left
      // open.
      EXPECT_EQ(std::string(e.message()).rfind("Error: Illegal Quadrature selector\n", 0), 0u)
          << e.message();
    }
  }
  // An unknown selector, unlike an unknown count, raises nothing: the rule takes the count and its
  // weights are 0.
  QuadRule other(7, 3);
  EXPECT_EQ(other.count, 3);
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(other.weights[k], 0.0);
}

TEST(QuadRule, PointRuleAndRebuilds) {
  // Selector 0 cuts the requested 3 points to a single one of weight 1, while a request for 0
  // points stays empty.
  QuadRule p(0, 3);
  EXPECT_EQ(p.count, 1);
  EXPECT_EQ(p.weights.size(), 1);
  EXPECT_EQ(p.point(1).L[0], 1.0);
  EXPECT_EQ(p.weights[1], 1.0);
  QuadRule empty(0, 0);
  EXPECT_EQ(empty.count, 0);

  QuadRule t(2, 4);
  // Asking again for the rule already held must keep the same point array, which the address
  // shows.
  const QuadPoint* storage = t.points;
  t.ensure_rule(2, 4);
  EXPECT_EQ(t.points, storage);
  // A negative selector leaves the current rule alone, so the count stays 4 and not 13.
  t.ensure_rule(-1, 13);
  EXPECT_EQ(t.count, 4);
  t.ensure_rule(2, 13);
  EXPECT_EQ(t.capacity, 13);
  // Going down from 13 to 7 points changes the count but keeps the larger storage.
  t.ensure_rule(2, 7);
  EXPECT_EQ(t.capacity, 13);
  EXPECT_EQ(t.count, 7);
  const std::string out = printed([&](FILE* f) { t.print(f); });
  int lines = 0;
  for (char ch : out) lines += ch == '\n';
  EXPECT_EQ(lines, 7);
  // The coordinates sum to 1 up to the six printed digits: 0.101287 + 0.101287 + 0.797427 =
  // 1.000001.
  EXPECT_EQ(out.rfind("QUADAC[1]=(0.101287,0.101287,0.797427) W=0.125939\n", 0), 0u) << out;
}

}  // namespace
