// The simplex minimiser on bowls with known minima, its stopping rules and
// its first simplex.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "numerics/creep.h"

namespace {
class Fn : public Creep {
 public:
  explicit Fn(std::function<double(const DVector&)> f) : f_(std::move(f)) {}
  double objective(const DVector& p) override { return f_(p); }

 private:
  std::function<double(const DVector&)> f_;
};

DVector point(std::initializer_list<double> values) {
  DVector v(int32_t(values.size()));
  int32_t i = 1;
  for (double x : values) v[i++] = x;
  return v;
}
}  // namespace

// minimize
TEST(Creep, ConvergesToTheMinimumOfBowls) {
  Fn bowl([](const DVector& p) { return (p[1] - 1) * (p[1] - 1) + (p[2] + 2) * (p[2] + 2); });
  DVector start = point({0, 0});
  const double range = bowl.minimize(start, 2000, 1, 0, 1e-7);
  EXPECT_NEAR(start[1], 1, 1e-6);
  EXPECT_NEAR(start[2], -2, 1e-6);
  EXPECT_LE(bowl.size, 1e-7) << "stopped by the size tolerance";
  EXPECT_GE(range, 0);
  EXPECT_LT(bowl.evaluations, 2000);
  EXPECT_NEAR(bowl.best, 0, 1e-12);

  // A curved valley in three variables.
  Fn valley([](const DVector& p) {
    return 10 * (p[2] - p[1] * p[1]) * (p[2] - p[1] * p[1]) + (1 - p[1]) * (1 - p[1]) + (p[3] - 0.5) * (p[3] - 0.5);
  });
  DVector v = point({-1, 1, 0});
  valley.minimize(v, 20000, 0.5, 1e-18, 1e-9);
  EXPECT_NEAR(v[1], 1, 1e-4);
  EXPECT_NEAR(v[2], 1, 1e-4);
  EXPECT_NEAR(v[3], 0.5, 1e-4);

  // One variable: a two-vertex simplex.
  Fn parabola([](const DVector& p) { return (p[1] - 3) * (p[1] - 3); });
  DVector x = point({0});
  parabola.minimize(x, 1000, 2, 0, 1e-9);
  EXPECT_NEAR(x[1], 3, 1e-8);
}

// minimize: stopping on the evaluation budget and on the value spread; the
// first simplex
TEST(Creep, StoppingRulesAndTheFirstSimplex) {
  int calls = 0;
  Fn counted([&](const DVector& p) {
    ++calls;
    return p[1] * p[1] + p[2] * p[2];
  });
  DVector start = point({5, 5});
  counted.minimize(start, 4, 1, 0, 0);  // n + 2 = 4: one iteration
  EXPECT_EQ(calls, counted.evaluations - 1) << "the counter starts at 1";
  EXPECT_GE(calls, 4);
  EXPECT_LE(calls, 3 + 2 + 2) << "three vertices and one iteration";
  // The first simplex: (4.5, 5), (5, 4.5), (5.5, 5.5); the best is kept.
  EXPECT_EQ(start[1] + start[2], 9.5);

  Fn flat([](const DVector&) { return 7.0; });
  DVector p = point({1, 2});
  EXPECT_EQ(flat.minimize(p, 1000, 1, 1e-12, 0), 0.0);
  EXPECT_LE(flat.evaluations, 10) << "no spread: stops after the first iteration";
}
