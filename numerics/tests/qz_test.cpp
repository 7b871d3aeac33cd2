// The QZ generalised eigensolver on pencils with known eigenvalues (the
// ordinary problem, a singular B with an infinite eigenvalue, a rotation
// with a complex pair, n = 1) and the eigenvector residuals of general
// pencils, real and complex.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "base/rt_exception.h"
#include "containers/dmatrix.h"
#include "containers/dvector.h"

namespace {

using Cx = std::complex<double>;

void fill(DMatrix& m, int n, std::initializer_list<double> rows) {
  m.Resize(n, n, n);
  auto it = rows.begin();
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) m(i, j) = *it++;
}

void copy(DMatrix& to, const DMatrix& from) {
  to.Resize(from.I, from.J, from.I);
  for (int i = 1; i <= from.I; ++i)
    for (int j = 1; j <= from.J; ++j) to(i, j) = from(i, j);
}

struct Result {
  DVector alfr, alfi, beta;
  DMatrix z;
  int ierr = -1;
};

// Runs rgg on copies of a and b.
void solve(Result& r, const DMatrix& a, const DMatrix& b, int matz = 1) {
  DMatrix ac, bc;
  copy(ac, a);
  copy(bc, b);
  ac.rgg(bc, r.alfr, r.alfi, r.beta, matz, r.z, r.ierr);
}

std::vector<double> finite_eigenvalues(const Result& r) {
  std::vector<double> v;
  for (int j = 1; j <= r.beta.len; ++j)
    if (r.beta[j] != 0) v.push_back(r.alfr[j] / r.beta[j]);
  std::sort(v.begin(), v.end());
  return v;
}

// |beta A x - alpha B x| over |beta A| |x| + |alpha B| |x| for every
// eigenpair, complex pairs from two columns; also the normalisation.
void expect_eigenpairs(const DMatrix& a, const DMatrix& b, const Result& r, double tol) {
  const int n = a.I;
  for (int j = 1; j <= n; ++j) {
    std::vector<Cx> x(n + 1);
    if (r.alfi[j] == 0) {
      for (int i = 1; i <= n; ++i) x[i] = r.z(i, j);
    } else if (r.alfi[j] > 0) {
      for (int i = 1; i <= n; ++i) x[i] = Cx(r.z(i, j), r.z(i, j + 1));
    } else {
      for (int i = 1; i <= n; ++i) x[i] = Cx(r.z(i, j - 1), -r.z(i, j));
    }
    double largest = 0;
    for (int i = 1; i <= n; ++i) largest = std::max(largest, std::abs(x[i]));
    EXPECT_NEAR(largest, 1.0, 1e-12) << "column " << j << " normalised";
    const Cx alpha(r.alfr[j], r.alfi[j]);
    double residual = 0, scale = 0;
    for (int i = 1; i <= n; ++i) {
      Cx ax = 0, bx = 0;
      double aa = 0, bb = 0;
      for (int k = 1; k <= n; ++k) {
        ax += a(i, k) * x[k];
        bx += b(i, k) * x[k];
        aa += std::fabs(a(i, k));
        bb += std::fabs(b(i, k));
      }
      residual = std::max(residual, std::abs(r.beta[j] * ax - alpha * bx));
      scale = std::max(scale, r.beta[j] * aa + std::abs(alpha) * bb);
    }
    EXPECT_LE(residual, tol * scale) << "eigenpair " << j;
  }
}

}  // namespace

// rgg with B = I: the ordinary eigenvalues, beta 1
TEST(DMatrixQZ, IdentityBGivesTheOrdinaryEigenvalues) {
  // S diag(2, 3, 5) S^-1 with S = [[1,1,0],[0,1,1],[1,0,1]].
  DMatrix a, b;
  fill(a, 3, {2.5, 0.5, -0.5, -1, 4, 1, -1.5, 1.5, 3.5});
  fill(b, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  Result r;
  solve(r, a, b);
  ASSERT_EQ(r.ierr, 0);
  const std::vector<double> ev = finite_eigenvalues(r);
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_NEAR(ev[0], 2, 1e-13);
  EXPECT_NEAR(ev[1], 3, 1e-13);
  EXPECT_NEAR(ev[2], 5, 1e-13);
  for (int j = 1; j <= 3; ++j) {
    EXPECT_NEAR(r.beta[j], 1, 1e-14);
    EXPECT_EQ(r.alfi[j], 0);
  }
  expect_eigenpairs(a, b, r, 1e-14);

  // Without eigenvectors: the same eigenvalues, Z untouched by the stages.
  Result values;
  solve(values, a, b, 0);
  EXPECT_EQ(values.ierr, 0);
  for (int j = 1; j <= 3; ++j) EXPECT_NEAR(values.alfr[j] / values.beta[j], r.alfr[j] / r.beta[j], 1e-13);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(values.z(i, j), 0);
}

// rgg with a singular B: an infinite eigenvalue, beta exactly 0
TEST(DMatrixQZ, SingularBGivesAnInfiniteEigenvalue) {
  DMatrix a, b;
  fill(a, 3, {2, 1, 0, 1, 3, 1, 0, 1, 4});
  fill(b, 3, {1, 0, 0, 0, 1, 0, 0, 0, 0});
  Result r;
  solve(r, a, b);
  ASSERT_EQ(r.ierr, 0);
  int infinite = 0;
  for (int j = 1; j <= 3; ++j) {
    EXPECT_GE(r.beta[j], 0);
    infinite += r.beta[j] == 0;
  }
  EXPECT_EQ(infinite, 1);
  // The finite ones solve det(A - l B) = 0: (2 - l)(3 - l) - 1 - (2 - l)/4 = 0
  // with the third row eliminated: l^2 - 4.75 l + 4.5 = 0.
  const std::vector<double> ev = finite_eigenvalues(r);
  ASSERT_EQ(ev.size(), 2u);
  const double disc = std::sqrt(4.75 * 4.75 - 4 * 4.5);
  EXPECT_NEAR(ev[0], (4.75 - disc) / 2, 1e-13);
  EXPECT_NEAR(ev[1], (4.75 + disc) / 2, 1e-13);
  expect_eigenpairs(a, b, r, 1e-14);
}

// rgg on a rotation: a conjugate pair, positive imaginary part first
TEST(DMatrixQZ, RotationGivesAConjugatePair) {
  const double c = std::cos(0.7), s = std::sin(0.7);
  DMatrix a, b;
  fill(a, 2, {c, -s, s, c});
  fill(b, 2, {1, 0, 0, 1});
  Result r;
  solve(r, a, b);
  ASSERT_EQ(r.ierr, 0);
  EXPECT_GT(r.alfi[1], 0);
  EXPECT_LT(r.alfi[2], 0);
  for (int j = 1; j <= 2; ++j) {
    EXPECT_NEAR(r.alfr[j] / r.beta[j], c, 1e-14);
    EXPECT_NEAR(std::fabs(r.alfi[j] / r.beta[j]), s, 1e-14);
  }
  expect_eigenpairs(a, b, r, 1e-14);
}

// rgg of order 1
TEST(DMatrixQZ, OrderOne) {
  for (double bv : {2.0, -4.0}) {
    DMatrix a, b;
    fill(a, 1, {3});
    fill(b, 1, {bv});
    Result r;
    solve(r, a, b);
    EXPECT_EQ(r.ierr, 0);
    EXPECT_EQ(r.beta[1], std::fabs(bv));
    EXPECT_EQ(r.alfr[1], bv < 0 ? -3 : 3);
    EXPECT_EQ(r.alfi[1], 0);
    EXPECT_EQ(r.z(1, 1), 1);
  }
}

// rgg on general pencils: residuals of every eigenpair
TEST(DMatrixQZ, GeneralPencilsSatisfyTheirEigenpairs) {
  DMatrix a, b;
  // Real and complex eigenvalues mixed, B full and non-symmetric.
  fill(a, 5, {1, 2, 0, -1, 3,   4, -2, 1, 0, 1,   0, 1, 3, 2, -1,   2, 0, -3, 1, 1,   1, 1, 1, -2, 0});
  fill(b, 5, {2, 1, 0, 0, 1,    0, 3, 1, 0, 0,    1, 0, 4, 1, 0,    0, 1, 0, 2, 1,    1, 0, 0, 1, 3});
  Result r;
  solve(r, a, b);
  ASSERT_EQ(r.ierr, 0);
  int complex_pairs = 0;
  for (int j = 1; j <= 5; ++j) {
    EXPECT_GT(r.beta[j], 0);
    if (r.alfi[j] > 0) {
      ++complex_pairs;
      ASSERT_LT(j, 5);
      EXPECT_NEAR(r.alfi[j + 1] / r.beta[j + 1], -r.alfi[j] / r.beta[j], 1e-12);
      EXPECT_NEAR(r.alfr[j + 1] / r.beta[j + 1], r.alfr[j] / r.beta[j], 1e-12);
    }
  }
  EXPECT_GE(complex_pairs, 1);
  expect_eigenpairs(a, b, r, 1e-13);

  // A B that is singular in a less obvious way (two equal rows) and an A
  // whose leading block needs the infinite-eigenvalue deflation.
  fill(a, 4, {0, 1, 2, 0,   1, 0, 1, 2,   2, 1, 0, 1,   0, 2, 1, 0});
  fill(b, 4, {1, 2, 0, 1,   1, 2, 0, 1,   0, 1, 3, 0,   2, 0, 1, 1});
  solve(r, a, b);
  ASSERT_EQ(r.ierr, 0);
  int infinite = 0;
  for (int j = 1; j <= 4; ++j) infinite += r.beta[j] < 1e-12;
  EXPECT_EQ(infinite, 1);
  expect_eigenpairs(a, b, r, 1e-13);
}

// rgg: B of another size
TEST(DMatrixQZ, SizeMismatch) {
  DMatrix a, b, z;
  fill(a, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  fill(b, 2, {1, 0, 0, 1});
  DVector ar, ai, be;
  int ierr = 0;
  try {
    a.rgg(b, ar, ai, be, 1, z, ierr);
    FAIL() << "no exception";
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), 1);
    EXPECT_STREQ(e.message(), "B: Size Mismatch");
  }
}
