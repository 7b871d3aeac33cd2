// Spline tables: one- and two-axis natural cubic fits reproduce the
// functions they can represent exactly, with their derivatives; lookups far
// outside are clamped and recorded; separate lookup states let threads share
// one spline; bad degrees and unsolvable fits are refused.
#include "numerics/spline_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/rt_exception.h"
#include "base/tests/thread_test_support.h"

namespace {

// Bilinear, so its second derivative along either axis is zero: the natural end conditions hold,
// and fits of degree 3 and degree 1 can both match it to rounding.
double surface(double x, double y) { return 1.5 + 2 * x - 3 * y + 0.5 * x * y; }

void sites(DVector& v, std::initializer_list<double> s) {
  v.resize(static_cast<int32_t>(s.size()), -1);
  int32_t i = 1;
  for (double x : s) v[i++] = x;
}

void surface_data(DVector2& data, const DVector& xs, const DVector& ys) {
  data.resize_each(xs.len, ys.len);
  for (int32_t i = 1; i <= xs.len; i++)
    for (int32_t j = 1; j <= ys.len; j++) data[i][j] = surface(xs[i], ys[j]);
}

}  // namespace

// SplineTable::fit_values, eval_1d
TEST(SplineTable, OneAxisReproducesALineAndRecordsFarLookups) {
  SplineTable s;
  DVector xs, vs;
  sites(xs, {0, 0.5, 2, 3, 4.5});
  vs.resize(xs.len, -1);
  // A line has no curvature, so the natural cubic fit must return it between the sites however
  // unevenly they are spaced.
  for (int32_t i = 1; i <= xs.len; i++) vs[i] = 4 - 1.5 * xs[i];
  SplineTable::fit_values(s, xs, vs, 3, false);
  DVector r(1);
  for (double x : {0.1, 1.3, 2.9, 4.4}) {
    SplineTable::eval_1d(s, r, s.coefficients, 0, x);
    EXPECT_NEAR(r[1], 4 - 1.5 * x, 1e-12);
    SplineTable::eval_1d(s, r, s.coefficients, 1, x);
    EXPECT_NEAR(r[1], -1.5, 1e-11);
    SplineTable::eval_1d(s, r, s.coefficients, 2, x);
    EXPECT_NEAR(r[1], 0.0, 1e-10);
  }
  // The value is held at the first site: 4.0, not the 4.3 that the line would give at -0.2.
  SplineTable::eval_1d(s, r, s.coefficients, 0, -0.2);  // less than half of 0.5 below
  EXPECT_NEAR(r[1], 4.0, 1e-12);
  EXPECT_EQ(s.curve.outside, 0);
  // Half of the first interval is 0.25, so -0.3 counts as far outside and is recorded with its
  // value before clamping.
  SplineTable::eval_1d(s, r, s.coefficients, 0, -0.3);
  EXPECT_NEAR(r[1], 4.0, 1e-12);
  EXPECT_EQ(s.curve.outside, 1);
  EXPECT_EQ(s.curve.outside_value, -0.3);
}

// SplineTable::build, eval, eval_derivs with degree 3 and 1.
TEST(SplineTable, TwoAxesReproduceABilinearSurface) {
  DVector xs, ys;
  sites(xs, {0, 1, 2.5, 3, 5});
  sites(ys, {-1, 0, 1.5, 2});
  DVector2 data;
  surface_data(data, xs, ys);
  for (int degree : {3, 1}) {
    SplineTable s;
    SplineTable::build(s, xs, ys, data, degree, false);
    DVector r;
    DTensor3 d;
    for (double x : {0.2, 1.7, 2.6, 4.9})
      for (double y : {-0.9, 0.3, 1.8}) {
        // eval takes the point by non-const reference and may move it, so each call gets a point
        // of its own.
        DPoint2 p{x, y};
        SplineTable::eval(s, r, p, s.coefficients);
        EXPECT_NEAR(r[1], surface(x, y), 1e-9) << degree << " " << x << " " << y;
        if (degree == 3) {
          DPoint2 q{x, y};
          // The last argument asks for orders 0 and 1 on each axis; the row is 2 * x order + y
          // order + 1.
          SplineTable::eval_derivs(s, d, q, s.coefficients, 1);
          EXPECT_NEAR(d(1, 1), surface(x, y), 1e-9);          // (0, 0)
          EXPECT_NEAR(d(2, 1), -3 + 0.5 * x, 1e-8);           // d/dy: slice 1 (x order 0), row 2
          EXPECT_NEAR(d(3, 1), 2 + 0.5 * y, 1e-8);            // d/dx: slice 2 (x order 1), row 1
          EXPECT_NEAR(d(4, 1), 0.5, 1e-8);                    // d2/dxdy
        }
      }
    EXPECT_EQ(s.clamped, 0);
    // y = 1.0 lies inside -1 to 2, so only the x bit, 1, is set, and the point itself is moved to
    // the last site.
    DPoint2 far{9.0, 1.0};  // x far outside
    SplineTable::eval(s, r, far, s.coefficients);
    EXPECT_EQ(s.clamped, 1);
    EXPECT_EQ(s.clamped_x, 5.0);
    EXPECT_EQ(far.x, 5.0);
    DPoint2 both{1.0, -4.0};
    SplineTable::eval(s, r, both, s.coefficients);
    EXPECT_EQ(s.clamped, 3);  // the y bit added to the x record kept
    EXPECT_EQ(s.clamped_y, -1.0);
    EXPECT_NEAR(r[1], surface(1.0, -1.0), 1e-9);
  }
}

// Each thread passes its own SplineLookup. The shorter eval call keeps its clamp record in the
// spline itself, which does not suit a spline shared between threads.
TEST(SplineTable, SeparateLookupStatesShareOneSpline) {
  DVector xs, ys;
  sites(xs, {0, 1, 2, 3, 4, 5});
  sites(ys, {0, 1, 2, 3});
  DVector2 data;
  surface_data(data, xs, ys);
  SplineTable s;
  SplineTable::build(s, xs, ys, data, 3, false);
  std::atomic<int> wrong{0};
  std::vector<std::unique_ptr<LambdaThread>> threads;
  for (int w = 0; w < 4; w++)
    threads.push_back(std::make_unique<LambdaThread>([&, w] {
      SplineLookup state;
      DVector r;
      for (int k = 0; k < 5000; k++) {
        // fmod keeps x below 5 and y below 3, within the sites. For k = 10 and w = 2, x is 5.7 - 5
        // = 0.7 and y is 1.3.
        DPoint2 p{std::fmod(0.37 * k + w, 5.0), std::fmod(0.13 * k, 3.0)};
        const DPoint2 q = p;
        SplineTable::eval(s, r, p, s.coefficients, state);
        if (std::fabs(r[1] - surface(q.x, q.y)) > 1e-8) wrong++;
      }
    }));
  for (auto& t : threads) t->start();
  // The threads hold references to locals of this test, so every wait must finish before wrong is
  // read and the locals go.
  for (auto& t : threads) t->wait();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(SplineTable, RefusedBuilds) {
  DVector xs, ys;
  sites(xs, {0, 1, 2});
  sites(ys, {0, 1});
  DVector2 data;
  surface_data(data, xs, ys);
  SplineTable s;
  try {
    SplineTable::build(s, xs, ys, data, 2, false);
    ADD_FAILURE() << "degree 2 built";
  } catch (RTException& e) {
    EXPECT_NE(std::string(e.message()).find("Unimplemented Nurb Degree"), std::string::npos);
  }
  // Repeated sites make the fitting system singular.
  DVector rep;
  sites(rep, {0, 1, 1, 2});
  DVector2 d2;
  // The table is made anew with four rows for the four sites, so the repeated site is what the fit
  // trips over.
  surface_data(d2, rep, ys);
  try {
    SplineTable::build(s, rep, ys, d2, 3, false);
    ADD_FAILURE() << "singular fit accepted";
  } catch (RTException& e) {
    EXPECT_EQ(std::string(e.message()).rfind("spline table fit failed", 0), 0u) << e.message();
  }
  DVector one;
  sites(one, {0});
  try {
    SplineTable::build(s, one, ys, data, 3, false);
    ADD_FAILURE() << "one site accepted";
  } catch (RTException& e) {
    EXPECT_EQ(std::string(e.message()).rfind("spline table fit failed", 0), 0u) << e.message();
  }
}

// The surface evaluators over a net given per call, plain and rational.
TEST(SplineTable, SurfaceEvaluatorsOverAGivenNet) {
  DVector xs, ys;
  sites(xs, {0, 1, 2, 4});
  sites(ys, {0, 2, 3});
  DVector2 data;
  surface_data(data, xs, ys);
  SplineTable s;
  SplineTable::build(s, xs, ys, data, 3, false);
  // The cubic fit has two more coefficients than sites on each axis: 4 + 2 = 6 by 3 + 2 = 5, 30 in
  // all.
  const int32_t na = xs.len + 2, nb = ys.len + 2;
  DVector2 net;
  DPoint2Vector2 weighted;
  net.resize_each(na, nb);
  weighted.resize_each(na, nb);
  for (int32_t a = 1; a <= na; a++)
    for (int32_t b = 1; b <= nb; b++) {
      // The coefficients are laid out with y running fastest: with nb = 5, a = 2 and b = 3 is row
      // 8.
      net[a][b] = s.coefficients((a - 1) * nb + b, 1);
      // The coefficient goes in without being multiplied by its weight; if the evaluator expected
      // products, the result would be a third of the surface.
      weighted[a][b] = DPoint2{net[a][b], 3.0};  // equal weights: the plain surface
    }
  for (double x : {0.5, 3.1})
    for (double y : {0.4, 2.7}) {
      DPoint2 p{x, y};
      EXPECT_NEAR(s.surface_value(p, net), surface(x, y), 1e-9);
      DPoint2 q{x, y};
      EXPECT_NEAR(s.rational_surface_value(q, weighted), surface(x, y), 1e-9);
      DMatrix plain, rational;
      DPoint2 p1{x, y}, p2{x, y};
      s.surface_derivs(plain, p1, net, 2);
      s.rational_surface_derivs(rational, p2, weighted);
      for (int i = 1; i <= 3; i++)
        for (int j = 1; i + j <= 4; j++) EXPECT_NEAR(rational(i, j), plain(i, j), 1e-8) << i << j;
    }
}

// SplineTable::fit_chord2: points on a straight line stay on it.
TEST(SplineTable, ChordFitOfPointsOnALine) {
  DPoint2Vector pts(5);
  // Distances from the first point are 5 * (i * i - 1), that is 0, 15, 40, 75 and 120, so the
  // spacing is uneven.
  for (int32_t i = 1; i <= 5; i++) pts[i] = DPoint2{1.0 + 3.0 * i * i, 2.0 + 4.0 * i * i};
  SplineTable s;
  SplineTable::fit_chord2(s, pts);
  DVector r;
  // The parameter is the chord length: 0 and 120 are the end points, while 10 and 50 fall inside
  // intervals.
  for (double t : {0.0, 10.0, 50.0, 120.0}) {
    SplineTable::eval_1d(s, r, s.coefficients, 0, t);
    EXPECT_NEAR(r[1], 4.0 + 0.6 * t, 1e-9);  // x = 4 + 3/5 t along the chord from (4, 6)
    EXPECT_NEAR(r[2], 6.0 + 0.8 * t, 1e-9);
  }
}
