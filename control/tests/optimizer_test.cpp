// The simplex search of MINIMIZE and MAXIMIZE, driven as the stages drive
// it: one trial point out, one objective value in.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "control/optimizer_record.h"

namespace {

void add_parameter(OptimizerRecord& r, double start, double scale) {
  r.parameter_ids.push(r.parameter_ids.len + 1);
  r.start_values.push(start);
  r.scales.push(scale);
  r.lower_bounds.push(-1e300);
  r.upper_bounds.push(1e300);
}

std::vector<double> as_vector(const DVector& v) {
  std::vector<double> out;
  for (int32_t i = 1; i <= v.len; ++i) out.push_back(v[i]);
  return out;
}

// Runs the search on f as the stages do (next point, solve, value, end
// test); returns the number of objective evaluations.
int run_search(OptimizerRecord& r, const std::function<double(const DVector&)>& f,
               double tolerance, int limit = 2000) {
  DVector point;
  r.start_simplex(tolerance, tolerance);
  r.next_point(point);
  int evaluations = 0;
  while (evaluations < limit) {
    const double value = f(point);
    ++evaluations;
    r.take_value(value);
    r.next_point(point);
    if (r.converged()) break;
  }
  return evaluations;
}

TEST(OptimizerRecord, FirstTrialPointsAreTheScaledVertices) {
  OptimizerRecord one;
  add_parameter(one, 1, 2);
  one.start_simplex(1e-7, 1e-7);
  DVector p;
  one.next_point(p);
  EXPECT_EQ(as_vector(p), std::vector<double>({2}));
  one.take_value(5);
  one.next_point(p);
  EXPECT_EQ(as_vector(p), std::vector<double>({0}));

  // Rows x0 + s(e1 + .. + e(i-1)) - s ei, handed out from the last row down.
  OptimizerRecord two;
  add_parameter(two, 0, 1);
  add_parameter(two, 0, 1);
  two.start_simplex(1e-7, 1e-7);
  std::vector<std::vector<double>> seen;
  for (int k = 0; k < 3; ++k) {
    two.next_point(p);
    seen.push_back(as_vector(p));
    two.take_value(10 - k);
  }
  EXPECT_EQ(seen, (std::vector<std::vector<double>>{{0.5, 0.5}, {0.5, -0.5}, {-0.5, 0}}));
  EXPECT_EQ(two.state, 2);
}

TEST(OptimizerRecord, FindsTheMinimumOfAQuadratic) {
  OptimizerRecord r;
  add_parameter(r, 0, 1);
  add_parameter(r, 0, 1);
  auto f = [](const DVector& x) {
    return (x[1] - 1.5) * (x[1] - 1.5) + 2 * (x[2] + 0.75) * (x[2] + 0.75) + 3;
  };
  int n = run_search(r, f, 1e-9);
  EXPECT_LT(n, 2000);
  const DVector& best = r.simplex[r.lowest];
  EXPECT_NEAR(best[1], 1.5, 1e-3);
  EXPECT_NEAR(best[2], -0.75, 1e-3);
  EXPECT_NEAR(r.f_lowest, 3, 1e-8);
}

// A first value that happens to lie within the tolerance of 0 (the value an
// unsolved vertex holds) must not end the search before every vertex of
// the first pass has been solved.
TEST(OptimizerRecord, NoEndBeforeEveryVertexIsSolved) {
  OptimizerRecord r;
  add_parameter(r, 0, 1);
  add_parameter(r, 0, 1);
  r.start_simplex(2e-7, 2e-7);
  DVector p;
  r.next_point(p);
  r.take_value(1e-9);
  r.next_point(p);
  EXPECT_FALSE(r.converged());
  r.take_value(4);
  r.next_point(p);
  EXPECT_FALSE(r.converged());
  r.take_value(9);
  r.next_point(p);
  EXPECT_EQ(r.state, 2);
  EXPECT_EQ(r.lowest, 3);  // the vertex that gave 1e-9
}

// A bounded parameter is handed out at its bound; the same clamped point
// four times in a row ends the search.
TEST(OptimizerRecord, BoundsClampAndRepeatsEndTheSearch) {
  OptimizerRecord r;
  add_parameter(r, 0, 1);
  r.lower_bounds[1] = -0.25;
  r.upper_bounds[1] = 0.25;
  r.bounded.push(1);
  // Falling towards +infinity: every reflection leaves the range.
  auto f = [](const DVector& x) { return -x[1]; };
  int n = run_search(r, f, 1e-12, 100);
  EXPECT_LT(n, 100);
  EXPECT_GT(r.repeats, 2);
  EXPECT_EQ(r.last_point[1], 0.25);
}

// A contraction that does not help shrinks the simplex toward the lowest
// vertex, and the vertices are solved again before the next reflection.
TEST(OptimizerRecord, ShrinkSolvesTheVerticesAgain) {
  OptimizerRecord r;
  add_parameter(r, 0, 1);
  r.start_simplex(1e-9, 1e-9);
  DVector p;
  r.next_point(p);  // row 2: 0.5
  r.take_value(1);
  r.next_point(p);  // row 1: -0.5
  r.take_value(2);
  r.next_point(p);  // reflection of the highest (row 1)
  r.take_value(3);  // worse than every vertex: contract
  EXPECT_EQ(r.state, 4);
  r.next_point(p);
  r.take_value(5);  // contraction worse too: shrink toward row 2
  EXPECT_EQ(r.state, 1);
  EXPECT_EQ(r.skip, 2);
  EXPECT_DOUBLE_EQ(r.simplex[1][1], 0.0);
  EXPECT_DOUBLE_EQ(r.simplex[2][1], 0.5);
  r.next_point(p);
  EXPECT_EQ(as_vector(p), std::vector<double>({0.5}));
  r.take_value(1);
  r.next_point(p);
  EXPECT_EQ(as_vector(p), std::vector<double>({0.0}));
  r.take_value(1.5);
  EXPECT_EQ(r.state, 2);
  r.next_point(p);
  EXPECT_EQ(r.lowest, 2);
  EXPECT_EQ(r.highest, 1);
}

TEST(OptimizerRecord, ClearEmptiesTheSearch) {
  OptimizerRecord r;
  add_parameter(r, 1, 1);
  r.start_simplex(1, 1);
  r.clear();
  EXPECT_EQ(r.running, 0);
  EXPECT_EQ(r.state, 0);
  EXPECT_EQ(r.simplex.size(), 0);
  EXPECT_EQ(r.start_values.len, 0);
  EXPECT_EQ(r.unsolved, 0);
}

}  // namespace
