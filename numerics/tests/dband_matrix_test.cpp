// Band matrices: both factorisations must reproduce the dense solution of
// the same system (the Crout form on the spline fits' tridiagonal shape, the
// pivoting form on wider, unsymmetric bands whose pivots move), and the
// shape rules and failures must hold.
#include "numerics/dband_matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/rt_exception.h"

namespace {

// Fills a band of order n with a deterministic pattern, stronger on the
// diagonal when dominant.
void fill_band(DBandMatrix& b, int32_t n, int lo, int up, bool dominant) {
  b.create(n, lo, up);
  for (int32_t i = 1; i <= n; i++)
    for (int32_t j = std::max(1, i - lo); j <= std::min(n, i + up); j++)
      b.at(i, j) = std::sin(1.0 + 1.7 * i + 0.9 * j * j) + (dominant && i == j ? lo + up + 2.0 : 0.0);
}

// The dense matrix of a band matrix (before factoring).
void dense_of(DMatrix& a, const DBandMatrix& b) {
  const int32_t n = b.order();
  a.Create(n, n, 0);
  for (int32_t i = 1; i <= n; i++)
    for (int32_t j = std::max(1, i - int(b.lower)); j <= std::min(n, i + int(b.upper)); j++) a(i, j) = b.at(i, j);
}

void rhs(DVector& v, int32_t n) {
  v.resize(n, -1);
  for (int32_t i = 1; i <= n; i++) v[i] = 1.0 + 0.25 * i;
}

// Solves the dense system of order n with the right-hand side rhs by the
// engine's own dense LU.
void dense_solution(DVector& x, DMatrix& a, int32_t n) {
  DVector bb;
  rhs(bb, n);
  LVector piv;
  EXPECT_NE(a.solve(x, bb, piv), 0);
}

}  // namespace

// DBandMatrix::create, resize, release_all
TEST(DBandMatrix, WidthsAndShapes) {
  DBandMatrix b;
  b.create(6, 2, -1);
  EXPECT_EQ(b.upper, 2);
  EXPECT_EQ(b.width, 5);
  EXPECT_EQ(b.I, 6);
  EXPECT_EQ(b.J, 5);
  b.at(3, 3) = 7.0;
  b.resize(6, 2, 2);  // same shape: entries kept
  EXPECT_EQ(b.at(3, 3), 7.0);
  b.resize(6, 1, 1);
  EXPECT_EQ(b.J, 3);
  b.release_all();
  EXPECT_EQ(b.width, 0);
  EXPECT_TRUE(b.empty());
}

// DBandMatrix::factor, solve: the Crout form on symmetric-width bands.
TEST(DBandMatrix, CroutSolvesLikeTheDenseSolver) {
  for (int m : {1, 2, 3}) {
    for (int32_t n : {1, 2, 5, 12}) {
      DBandMatrix b;
      fill_band(b, n, m, m, true);
      DMatrix a;
      dense_of(a, b);
      DVector want, r;
      dense_solution(want, a, n);
      ASSERT_TRUE(b.factor());
      DVector x(3);  // wrong length: resized
      rhs(r, n);
      b.solve(x, r);
      ASSERT_EQ(x.len, n);
      for (int32_t i = 1; i <= n; i++) EXPECT_NEAR(x[i], want[i], 1e-12) << "m " << m << " n " << n << " i " << i;
    }
  }
}

// DBandMatrix::multiply, factor_pivot, solve_pivot
TEST(DBandMatrix, PivotingSolvesUnsymmetricBands) {
  struct Case {
    int32_t n;
    int lo, up;
  };
  for (const Case c : {Case{1, 0, 0}, Case{4, 1, 2}, Case{9, 2, 1}, Case{15, 3, 2}, Case{7, 2, 0}}) {
    DBandMatrix b;
    fill_band(b, c.n, c.lo, c.up, false);
    DVector x0, bx;
    rhs(x0, c.n);
    b.multiply(bx, x0);
    b.factor_pivot();
    DVector x;
    x.assign(bx);
    b.solve_pivot(x);
    for (int32_t i = 1; i <= c.n; i++) EXPECT_NEAR(x[i], x0[i], 1e-9) << c.n << " " << c.lo << " " << c.up << " " << i;
    // forward_solve and back_solve into separate vectors give the same.
    DVector y, z;
    b.forward_solve(y, bx);
    b.back_solve(z, y);
    for (int32_t i = 1; i <= c.n; i++) EXPECT_EQ(z[i], x[i]);
  }
}

TEST(DBandMatrix, PivotSignAndSingularBand) {
  // Tridiagonal whose first column is largest below the diagonal: one row
  // exchange at the first step.
  DBandMatrix b;
  b.create(3, 1, 1);
  b.at(1, 1) = 1;
  b.at(1, 2) = 2;
  b.at(2, 1) = 5;
  b.at(2, 2) = 1;
  b.at(2, 3) = 1;
  b.at(3, 2) = 1;
  b.at(3, 3) = 4;
  DMatrix a;
  dense_of(a, b);
  DVector want, x;
  dense_solution(want, a, 3);
  EXPECT_EQ(b.factor_pivot(), -1);
  EXPECT_EQ(b.pivots[1], 2);
  rhs(x, 3);
  b.solve_pivot(x);
  for (int i = 1; i <= 3; i++) EXPECT_NEAR(x[i], want[i], 1e-13);

  // A zero matrix: the 1e-20 pivots give finite, huge values.
  DBandMatrix z;
  z.create(4, 1, 1);
  EXPECT_EQ(z.factor_pivot(), 1);
  DVector y;
  rhs(y, 4);
  z.solve_pivot(y);
  for (int i = 1; i <= 4; i++) {
    EXPECT_TRUE(std::isfinite(y[i]));
    EXPECT_GT(std::fabs(y[i]), 1e15);
  }
}

// DBandMatrix::transpose, set_identity
TEST(DBandMatrix, TransposeOfASymmetricWidthBand) {
  DBandMatrix b, t;
  fill_band(b, 6, 2, 2, false);
  t.transpose(b);
  for (int32_t i = 1; i <= 6; i++)
    for (int32_t j = std::max(1, i - 2); j <= std::min(6, i + 2); j++) EXPECT_EQ(t.at(i, j), b.at(j, i));
  t.set_identity();
  DVector x, y;
  rhs(x, 6);
  t.multiply(y, x);
  for (int32_t i = 1; i <= 6; i++) EXPECT_EQ(y[i], x[i]);
}

TEST(DBandMatrix, FailuresAndEmptyMatrix) {
  DBandMatrix b, t;
  b.create(4, 1, 2);
  try {
    t.transpose(b);
    ADD_FAILURE() << "no error";
  } catch (RTException& e) {
    EXPECT_NE(std::string(e.message()).find("transpose unsymmetric band matrix"), std::string::npos);
  }
  EXPECT_EQ(t.width, 4);  // the shape was taken first
  DVector shortv(3), out;
  try {
    b.solve(out, shortv);
    ADD_FAILURE() << "no error";
  } catch (RTException& e) {
    EXPECT_EQ(e.category(), 1);
    EXPECT_EQ(std::string(e.message()), "SIZE MISMATCH");
  }
  EXPECT_THROW(b.multiply(out, shortv), RTException);
  DBandMatrix empty;
  EXPECT_FALSE(empty.factor());
  EXPECT_EQ(empty.factor_pivot(), 1);
}
