// B-spline curves: the basis must be a partition of unity whose derivatives
// agree with finite differences, for every degree and both kinds of knot
// ends; single basis functions must match the span's basis; the natural
// cubic fit must interpolate and reproduce straight lines; rational curves
// with equal weights must be the plain curve.
#include "numerics/dnurbcurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/rt_exception.h"

namespace {

struct CurveCase {
  int degree;
  bool periodic;
  bool irregular;  // knots 0, 0.5, 1.75, 2, 3.5, ... instead of uniform
};

const CurveCase kCases[] = {{1, false, false}, {2, false, false}, {3, false, false}, {1, true, false},
                            {2, true, false},  {3, true, false},  {3, false, true},  {2, true, true}};

void make_curve(dnurbcurve& c, const CurveCase& cc, int32_t n) {
  if (!cc.irregular) {
    c.uniform_knots(n, cc.degree, cc.periodic);
    return;
  }
  DVector v(n);
  double x = 0;
  for (int32_t i = 1; i <= n; i++) {
    v[i] = x;
    x += (i % 3 == 0) ? 0.25 : 1.25;
  }
  c.knots_from(v, cc.degree, cc.periodic);
}

}  // namespace

// dnurbcurve::basis, basis_d1, basis_d2, locate
TEST(Dnurbcurve, BasisIsAPartitionOfUnityWithMatchingDerivatives) {
  for (const CurveCase& cc : kCases) {
    dnurbcurve c;
    const int32_t n = 9;
    make_curve(c, cc, n);
    const double lo = c.t(1), hi = c.t(n - cc.degree + 1);
    for (int step = 0; step <= 40; step++) {
      double x = lo + (hi - lo) * (step + 0.37) / 41.5;
      double xx = x;
      const int32_t s = c.locate(xx);
      ASSERT_GE(s, 1);
      ASSERT_LE(s, n - cc.degree);
      double b[4], d1[4], d2[4];
      c.basis(b, x, s);
      c.basis_d1(d1, x, s);
      c.basis_d2(d2, x, s);
      double sum = 0, dsum = 0;
      for (int k = 0; k <= cc.degree; k++) {
        sum += b[k];
        dsum += d1[k];
        EXPECT_GE(b[k], -1e-14);
      }
      EXPECT_NEAR(sum, 1.0, 1e-13) << cc.degree << " " << x;
      EXPECT_NEAR(dsum, 0.0, 1e-12);
      // Central differences inside the span.
      const double h = 1e-5;
      if (x - h > c.t(s) && x + h < c.t(s + 1)) {
        double bp[4], bm[4], dp[4], dm[4];
        c.basis(bp, x + h, s);
        c.basis(bm, x - h, s);
        c.basis_d1(dp, x + h, s);
        c.basis_d1(dm, x - h, s);
        for (int k = 0; k <= cc.degree; k++) {
          EXPECT_NEAR(d1[k], (bp[k] - bm[k]) / (2 * h), 1e-6) << "d1 degree " << cc.degree << " k " << k;
          EXPECT_NEAR(d2[k], (dp[k] - dm[k]) / (2 * h), 1e-5) << "d2 degree " << cc.degree << " k " << k;
        }
      }
      if (cc.degree == 1) {
        for (int k = 0; k <= 1; k++) EXPECT_EQ(d2[k], 0.0);
      }
    }
  }
}

// dnurbcurve::single_basis, located_single_basis
TEST(Dnurbcurve, SingleBasisMatchesTheSpanBasis) {
  for (const CurveCase& cc : kCases) {
    dnurbcurve c;
    const int32_t n = 8;
    make_curve(c, cc, n);
    const int p = cc.degree;
    for (int32_t s = 1; s <= n - p; s++) {
      const double x = 0.3 * c.t(s) + 0.7 * c.t(s + 1);
      double b[4], d1[4], d2[4];
      c.basis(b, x, s);
      c.basis_d1(d1, x, s);
      c.basis_d2(d2, x, s);
      for (int k = 0; k <= p; k++) {
        // The function of control point s + k sits around knot s + k (degree
        // 1) or s + k - 1 (degrees 2 and 3).
        const int32_t j = p == 1 ? s + k : s + k - 1;
        EXPECT_NEAR(c.single_basis(j, x), b[k], 1e-13) << p << " s " << s << " k " << k;
        EXPECT_NEAR(c.single_basis_d1(j, x), d1[k], 1e-11);
        EXPECT_NEAR(c.single_basis_d2(j, x), d2[k], 1e-9);
      }
      // Outside its support a function is 0.
      const int32_t far = p == 1 ? s + 3 : s + 4;
      EXPECT_EQ(c.single_basis(far, x), 0.0);
      EXPECT_EQ(c.located_single_basis(x), c.single_basis(s, x));
    }
  }
}

// dnurbcurve::interpolation_knots, locate
TEST(Dnurbcurve, ClampedInterpolationKnotsAndOutsideParameters) {
  dnurbcurve c;
  DVector sites(4);
  for (int i = 1; i <= 4; i++) sites[i] = i - 1;
  c.interpolation_knots(sites, 3, false);
  ASSERT_EQ(c.count, 6u);
  ASSERT_EQ(c.knots.len, 10);
  const double want[10] = {0, 0, 0, 0, 1, 2, 3, 3, 3, 3};
  for (int i = 1; i <= 10; i++) EXPECT_EQ(c.knots[i], want[i - 1]) << i;

  // Periodic ends carry the spacing round: the knots 0, 1, 3 of a quadratic
  // extend to -3, -2 below and 4, 6 above.
  dnurbcurve per;
  DVector v(4);
  v[1] = 0;
  v[2] = 1;
  v[3] = 3;
  v[4] = 99;  // beyond n - p + 1: not a knot
  per.knots_from(v, 2, true);
  const double pwant[7] = {-3, -2, 0, 1, 3, 4, 6};
  for (int k = -1; k <= 5; k++) EXPECT_EQ(per.t(k), pwant[k + 1]) << k;

  double x = -0.4;  // less than half the first span below: clamped, not outside
  EXPECT_EQ(c.locate(x), 1);
  EXPECT_EQ(x, 0.0);
  EXPECT_EQ(c.outside, 0);
  x = -0.6;
  c.locate(x);
  EXPECT_EQ(c.outside, 1);
  EXPECT_EQ(c.outside_value, -0.6);
  x = 3.7;
  EXPECT_EQ(c.locate(x), 3);
  EXPECT_EQ(x, 3.0);
  EXPECT_EQ(c.outside, 1);
  x = 3.0;
  EXPECT_EQ(c.locate(x), 3);
  EXPECT_EQ(c.outside, 0);
}

// dnurbcurve::basis_table, locate_basis_order
TEST(Dnurbcurve, BasisTableAndOrders) {
  dnurbcurve q;
  q.uniform_knots(6, 2, false);
  double table[4][4];
  q.basis_table(table, 2, 3, 2.4);
  for (int j = 0; j < 4; j++) EXPECT_EQ(table[j][3], 0.0);
  double b[4];
  q.basis(b, 2.4, 2);
  for (int j = 0; j <= 2; j++) EXPECT_EQ(table[j][0], b[j]);

  dnurbcurve cubic;
  cubic.uniform_knots(7, 3, false);
  cubic.basis_table(table, 2, 3, 2.5);
  double third = 0;
  for (int j = 0; j <= 3; j++) third += table[j][3];
  EXPECT_NEAR(third, 0.0, 1e-12);  // constants are reproduced: derivatives sum to 0
  EXPECT_NE(table[0][3], 0.0);

  double out[4];
  double x = 2.5;
  try {
    cubic.locate_basis_order(out, x, 3);
    ADD_FAILURE() << "no error";
  } catch (RTException& e) {
    EXPECT_EQ(e.category(), 1);
    EXPECT_EQ(std::string(e.message()).rfind("Error: Derivative order not supported\n", 0), 0u) << e.message();
  }
}

// dnurbcurve::fit_natural_cubic, column_value
TEST(Dnurbcurve, NaturalCubicFitInterpolatesAndReproducesLines) {
  const int32_t m = 7;
  DVector sites(m);
  DMatrix data(m, 2);
  for (int32_t i = 1; i <= m; i++) {
    sites[i] = i * i * 0.25;  // uneven spacing
    data(i, 1) = 3.0 - 2.0 * sites[i];
    data(i, 2) = std::sin(sites[i]);
  }
  dnurbcurve c;
  DMatrix coef;
  c.fit_natural_cubic(coef, sites, data, 3, false);
  ASSERT_EQ(coef.I, m + 2);
  ASSERT_EQ(coef.J, 2);
  for (int32_t i = 1; i <= m; i++) {
    EXPECT_NEAR(c.column_value(coef, 1, 0, sites[i]), data(i, 1), 1e-12) << i;
    EXPECT_NEAR(c.column_value(coef, 2, 0, sites[i]), data(i, 2), 1e-12) << i;
  }
  for (double x : {0.3, 1.1, 5.0, 11.9}) {
    EXPECT_NEAR(c.column_value(coef, 1, 0, x), 3.0 - 2.0 * x, 1e-11);
    EXPECT_NEAR(c.column_value(coef, 1, 1, x), -2.0, 1e-11);
  }
  // Natural ends: no curvature at the first and last sites.
  EXPECT_NEAR(c.column_value(coef, 2, 2, sites[1]), 0.0, 1e-11);
  EXPECT_NEAR(c.column_value(coef, 2, 2, sites[m]), 0.0, 1e-11);

  // Two sites: the straight line through them.
  DVector two(2);
  two[1] = 1.0;
  two[2] = 2.0;
  DMatrix d2(2, 1);
  d2(1, 1) = 5.0;
  d2(2, 1) = 7.0;
  c.fit_natural_cubic(coef, two, d2, 3, false);
  EXPECT_NEAR(c.column_value(coef, 1, 0, 1.5), 6.0, 1e-12);
}

// dnurbcurve::value, point2, weighted_sums, rational_value, rinterp2
TEST(Dnurbcurve, RationalCurvesWithEqualWeightsAreThePlainCurve) {
  register_nurbs_work_hooks();
  dnurbcurve c;
  const int32_t n = 6;
  c.uniform_knots(n, 3, false);
  DVector values(n);
  DPoint2Vector pairs(n), pts(n);
  DPoint3Vector weighted(n);
  for (int32_t i = 1; i <= n; i++) {
    values[i] = std::cos(0.7 * i);
    pairs[i] = DPoint2{values[i], 2.5};  // equal weights
    pts[i] = DPoint2{double(i), values[i]};
    weighted[i] = DPoint3{double(i), values[i], 2.5};
  }
  for (double x : {1.0, 1.6, 2.2, 3.9}) {
    for (int order = 0; order <= 2; order++) {
      const double plain = c.value(values, order, x);
      EXPECT_NEAR(c.rational_value(pairs, order, x), plain, 1e-12) << order;
      DPoint2 r, q;
      c.rinterp2(r, weighted, order, x);
      c.point2(q, pts, order, x);
      EXPECT_NEAR(r.x, q.x, 1e-12);
      EXPECT_NEAR(r.y, q.y, 1e-12);
    }
  }
  // Unequal weights: the derivative of the rational value agrees with a
  // finite difference.
  for (int32_t i = 1; i <= n; i++) pairs[i].y = 1.0 + 0.5 * i;
  const double h = 1e-6, x = 2.3;
  const double fd = (c.rational_value(pairs, 0, x + h) - c.rational_value(pairs, 0, x - h)) / (2 * h);
  EXPECT_NEAR(c.rational_value(pairs, 1, x), fd, 1e-7);
  const double fd2 = (c.rational_value(pairs, 1, x + h) - c.rational_value(pairs, 1, x - h)) / (2 * h);
  EXPECT_NEAR(c.rational_value(pairs, 2, x), fd2, 1e-5);
  release_current_nurbs_work();
}
