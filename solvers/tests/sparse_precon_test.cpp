// The preconditioner factorisations and their solves: the exact values of
// incomplete Cholesky and LU on tridiagonal matrices, the column-indexed
// LU against a sweep over every row, every transposed solve against its
// plain solve (adjoint identities), and the block, band and diagonal
// builders' edge cases with their messages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/rt_exception.h"
#include "base/service_thread_vector.h"
#include "base/tests/log_capture.h"
#include "containers/dmatrix.h"
#include "containers/object_vectors.h"
#include "numerics/dband_matrix.h"
#include "solvers/sparse_matrix.h"
#include "solvers/sparse_precon.h"
#include "solvers/tests/sparse_test_matrices.h"

namespace {

using namespace sparse_test;

void random_vector(DVector& v, int32_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  v.resize(n, -1);
  for (int32_t i = 1; i <= n; ++i) v[i] = u(gen);
}

double plain_dot(const DVector& a, const DVector& b) {
  long double s = 0;
  for (int32_t i = 1; i <= a.len; ++i) s += static_cast<long double>(a[i]) * b[i];
  return static_cast<double>(s);
}

// The incomplete LU as a sweep over every row of every column, as the
// column form computes it: the reference for the column-indexed builder.
void ilu_every_row(SparseMatrix& F, const SparseMatrix& S, DVector& pivots) {
  F.copy_pattern(S);
  const int32_t n = F.N;
  pivots.resize(n, -1);
  std::vector<double> w(n + 1, 0.0);
  auto holds = [&](int32_t k, int32_t j) {
    const LDVector& r = F.row[k];
    for (int32_t p = 1; p <= r.len; ++p)
      if (r.index[p] == j) return p;
    return 0;
  };
  for (int32_t i = 1; i <= n; ++i) {
    for (int32_t k = 1; k <= i; ++k) {
      const LDVector& r = F.row[k];
      if (r.len == 0 || r.index[r.len] < i) {
        w[k] = 0;
        continue;
      }
      long double sum = 0;
      for (int32_t p = 1; p <= r.len && r.index[p] < k; ++p) sum += w[r.index[p]] * r.value[p];
      if (const int32_t p = holds(k, i)) {
        F.row[k].value[p] = static_cast<double>(static_cast<long double>(S.row[k].value[p]) - sum);
        w[k] = F.row[k].value[p];
      } else {
        w[k] = static_cast<double>(-sum);
      }
    }
    pivots[i] = w[i];
    for (int32_t k = i + 1; k <= n; ++k) {
      LDVector& r = F.row[k];
      if (r.len == 0 || r.index[1] > i) continue;
      const int32_t p = holds(k, i);
      if (r.index[1] == i) {
        r.value[p] = S.row[k].value[p] / pivots[i];
      } else if (p) {
        long double sum = 0;
        for (int32_t q = 1; q <= r.len && r.index[q] < i; ++q) sum += w[r.index[q]] * r.value[q];
        r.value[p] =
            static_cast<double>((static_cast<long double>(S.row[k].value[p]) - sum) / pivots[i]);
      }
    }
  }
}

// cholesky_factor_of, cholesky_solve: 1/sqrt(1.01 a(i,i) - sum) on the
// diagonal, L mirrored to the right, and the solve applies the inverse of
// L L^T built from those values.
TEST(SparsePrecon, CholeskyOfTridiagonalHasTheShiftedValues) {
  SparseMatrix A, F;
  const int32_t n = 6;
  tridiagonal(A, n, -1, 4, -1);
  ASSERT_TRUE(cholesky_factor_of(F, A, 0));
  std::vector<double> d(n + 1), l(n + 1);
  for (int32_t i = 1; i <= n; ++i) {
    const double li = i > 1 ? -1.0 * d[i - 1] : 0.0;
    l[i] = li;
    d[i] = 1.0 / std::sqrt(static_cast<double>(static_cast<long double>(1.01) * 4 -
                                               static_cast<long double>(li) * li));
    EXPECT_DOUBLE_EQ(F.get_element(i, i), d[i]) << i;
    if (i > 1) {
      EXPECT_DOUBLE_EQ(F.get_element(i, i - 1), li) << i;
      EXPECT_DOUBLE_EQ(F.get_element(i - 1, i), li) << i;
    }
  }
  DVector b, x, y;
  fill_rhs(b, n);
  cholesky_solve(F, x, b);
  // y = L L^T x with L(i,i) = 1/d[i], L(i,i-1) = l[i].
  std::vector<double> t(n + 2, 0.0);
  for (int32_t i = 1; i <= n; ++i) t[i] = x[i] / d[i] + (i < n ? l[i + 1] * x[i + 1] : 0.0);
  for (int32_t i = 1; i <= n; ++i)
    EXPECT_NEAR(t[i] / d[i] + (i > 1 ? l[i] * t[i - 1] : 0.0), b[i], 1e-13);
}

// cholesky_factor_of: a negative pivot above the limit row is taken by its
// magnitude; at or below it the builder refuses.
TEST(SparsePrecon, CholeskyNegativePivotAgainstTheLimit) {
  SparseMatrix A, F;
  tridiagonal(A, 4, 0, 1, 0);
  A.set_element(3, 3, -2);
  EXPECT_FALSE(cholesky_factor_of(F, A, 0));
  EXPECT_FALSE(cholesky_factor_of(F, A, 3));
  ASSERT_TRUE(cholesky_factor_of(F, A, 2));
  EXPECT_DOUBLE_EQ(F.get_element(3, 3), 1.0 / std::sqrt(2.02));
  // A row without its diagonal has no pivot.
  SparseMatrix B;
  tridiagonal(B, 3, -1, 4, -1);
  B.row[2].remove_at(2);
  EXPECT_FALSE(cholesky_factor_of(F, B, 0));
}

// cholesky_factor_of on a pattern that is not symmetric: the mirror entry
// is inserted, and the solves stay those of a lower factor and its mirror.
TEST(SparsePrecon, CholeskyMirrorsIntoRowsThatLackTheEntry) {
  SparseMatrix A, F;
  tridiagonal(A, 4, -1, 4, -1);
  A.set_element(1, 4, 0.5);  // (4, 1) is not stored
  ASSERT_TRUE(cholesky_factor_of(F, A, 0));
  double v = 1;
  EXPECT_GT(F.find_element(4, 1, v), 0);
  EXPECT_EQ(v, F.get_element(1, 4));
  DVector b, x;
  fill_rhs(b, 4);
  cholesky_solve(F, x, b);
  for (int32_t i = 1; i <= 4; ++i) EXPECT_TRUE(std::isfinite(x[i]));
  EXPECT_GT(F.get_element(4, 4), 0);
}

// ilu_factor_of, ilu_solve: on a tridiagonal matrix the incomplete factor
// is the exact LU, so the solve is exact.
TEST(SparsePrecon, IluOfTridiagonalIsTheExactLu) {
  SparseMatrix A, F;
  const int32_t n = 7;
  tridiagonal(A, n, -1.5, 4, -0.5);
  DVector piv, b, x, y;
  ilu_factor_of(F, A, piv);
  double u = 4;
  EXPECT_DOUBLE_EQ(piv[1], 4);
  for (int32_t i = 2; i <= n; ++i) {
    const double l = -1.5 / u;
    EXPECT_DOUBLE_EQ(F.get_element(i, i - 1), l) << i;
    EXPECT_DOUBLE_EQ(F.get_element(i - 1, i), -0.5) << i;
    u = static_cast<double>(4 - static_cast<long double>(l) * -0.5);
    EXPECT_DOUBLE_EQ(piv[i], u) << i;
  }
  fill_rhs(b, n);
  ilu_solve(F, x, piv, b);
  A.mv(y, x);
  for (int32_t i = 1; i <= n; ++i) EXPECT_NEAR(y[i], b[i], 1e-14);
  // The transposed solve is exact too.
  ilu_solvet(F, x, piv, b);
  A.mtv(y, x);
  for (int32_t i = 1; i <= n; ++i) EXPECT_NEAR(y[i], b[i], 1e-14);
}

// ilu_factor_of and ilu_factor visit only the rows that hold a column, yet
// give exactly the factor of a sweep over every row, dropped fill included.
TEST(SparsePrecon, IluColumnFormEqualsTheSweepOverEveryRow) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    SparseMatrix A, F, G, H;
    random_sparse(A, 40, 0.08, seed);
    DVector p1, p2, p3;
    ilu_factor_of(F, A, p1);
    ilu_every_row(G, A, p2);
    H.copy_rows(A, 0, 0);
    ilu_factor(H, p3);
    for (int32_t i = 1; i <= A.N; ++i) {
      ASSERT_EQ(p1[i], p2[i]) << seed << " " << i;
      ASSERT_EQ(p3[i], p2[i]) << seed << " " << i;
      ASSERT_EQ(F.row[i].len, G.row[i].len);
      for (int32_t p = 1; p <= F.row[i].len; ++p) {
        ASSERT_EQ(F.row[i].value[p], G.row[i].value[p]) << seed << " " << i << " " << p;
        ASSERT_EQ(H.row[i].value[p], G.row[i].value[p]) << seed << " " << i << " " << p;
      }
    }
  }
}

// The transposed solves are the adjoints of the plain ones:
// y . M^-1 z = M^-T y . z for ilu_solvet and sgs_solvet.
TEST(SparsePrecon, TransposedSolvesAreAdjoints) {
  SparseMatrix A, F;
  random_sparse(A, 30, 0.1, 7);
  DVector piv, y, z, a, c;
  random_vector(y, 30, 1);
  random_vector(z, 30, 2);
  ilu_factor_of(F, A, piv);
  ilu_solve(F, a, piv, z);
  ilu_solvet(F, c, piv, y);
  EXPECT_NEAR(plain_dot(y, a), plain_dot(c, z), 1e-12);
  sgs_solve(A, a, z);
  sgs_solvet(A, c, y);
  EXPECT_NEAR(plain_dot(y, a), plain_dot(c, z), 1e-12);
}

// sgs_solve: x = (D + U)^-1 D (D + L)^-1 b, checked by applying the three
// factors back to x.
TEST(SparsePrecon, SymmetricGaussSeidelAppliesItsThreeFactors) {
  SparseMatrix A;
  random_sparse(A, 20, 0.15, 3);
  DVector b, x;
  random_vector(b, 20, 4);
  sgs_solve(A, x, b);
  const int32_t n = 20;
  std::vector<double> t(n + 1), u(n + 1);
  for (int32_t i = 1; i <= n; ++i) {  // t = (D + U) x, then u = D^-1 t
    double s = 0;
    for (int32_t p = 1; p <= A.row[i].len; ++p)
      if (A.row[i].index[p] >= i) s += A.row[i].value[p] * x[A.row[i].index[p]];
    t[i] = s;
    u[i] = s / A.get_element(i, i);
  }
  for (int32_t i = 1; i <= n; ++i) {  // (D + L) u = b
    double s = 0;
    for (int32_t p = 1; p <= A.row[i].len; ++p)
      if (A.row[i].index[p] <= i) s += A.row[i].value[p] * u[A.row[i].index[p]];
    EXPECT_NEAR(s, b[i], 1e-12);
  }
}

// find_diagonals: a row without its diagonal.
TEST(SparsePrecon, FindDiagonalsNeedsEveryDiagonal) {
  SparseMatrix M;
  tridiagonal(M, 3, 1, 2, 1);
  M.row[2].remove_at(2);
  try {
    find_diagonals(M);
    ADD_FAILURE();
  } catch (const RTException& e) {
    EXPECT_STREQ(e.message(), "No Diagonal Element");
  }
}

// bsgs_solve with blocks of one row is the point sweep; bsgs_solvet fails.
TEST(SparsePrecon, BlockGaussSeidelWithUnitBlocksIsThePointSweep) {
  SparseMatrix A;
  random_sparse(A, 12, 0.2, 5);
  DTensor3 inv;
  inv.create(12, 1, 1, 1);
  for (int32_t k = 1; k <= 12; ++k) inv(k, 1) = 1.0 / A.get_element(k, k);
  inv.slices = 12;
  inv.slice_rows = 1;
  DVector b, x1, x2;
  random_vector(b, 12, 6);
  sgs_solve(A, x1, b);
  bsgs_solve(A, x2, inv, b);
  for (int32_t i = 1; i <= 12; ++i) EXPECT_NEAR(x1[i], x2[i], 1e-13);
  try {
    bsgs_solvet(A, x2, inv, b);
    ADD_FAILURE();
  } catch (const RTException& e) {
    EXPECT_STREQ(e.message(), "bsgs_solvet not implemented");
  }
}

// Length failures of the solves: b's length then N, except cholesky_solve.
TEST(SparsePrecon, SolvesRefuseAWrongLength) {
  SparseMatrix A, F;
  tridiagonal(A, 5, -1, 4, -1);
  ASSERT_TRUE(cholesky_factor_of(F, A, 0));
  DVector b(4), x, piv;
  DebugCapture capture;
  EXPECT_THROW(cholesky_solve(F, x, b), RTException);
  EXPECT_NE(capture.text().find("VECTOR LENGTH ERROR 5 :: 4"), std::string::npos);
  ilu_factor_of(F, A, piv);
  EXPECT_THROW(ilu_solve(F, x, piv, b), RTException);
  EXPECT_NE(capture.text().find("VECTOR LENGTH ERROR 4 :: 5"), std::string::npos);
  EXPECT_THROW(sgs_solve(A, x, b), RTException);
}

// diag_inverse: the reciprocal diagonal, 1/RMS below 1e-9 RMS, rooted when
// symmetric, false at an all-zero row; column_scales.
TEST(SparsePrecon, DiagonalAndColumnScalings) {
  SparseMatrix A;
  A.construct1(3, 3, 3);
  A.set_element(1, 1, 4);
  A.set_element(2, 1, 3);
  A.set_element(2, 2, 1e-12);
  A.set_element(2, 3, 4);
  A.set_element(3, 3, -9);
  DVector d;
  ASSERT_TRUE(diag_inverse(A, d, false));
  EXPECT_DOUBLE_EQ(d[1], 0.25);
  EXPECT_DOUBLE_EQ(d[2], 1.0 / std::sqrt(25.0 / 3));
  EXPECT_DOUBLE_EQ(d[3], -1.0 / 9);
  ASSERT_TRUE(diag_inverse(A, d, true));
  EXPECT_DOUBLE_EQ(d[3], 1.0 / 3);
  column_scales(A, d, false);
  EXPECT_DOUBLE_EQ(d[1], 0.2);
  A.set_element(1, 1, 0);
  EXPECT_FALSE(diag_inverse(A, d, false));
}

// The rows shared out over a pool give the serial d bit for bit, small
// diagonals and empty rows among them; an all-zero row in a late block
// still fails.
TEST(SparsePrecon, DiagonalInverseOnTheWorkersEqualsSerial) {
  const int32_t n = 21000;
  SparseMatrix A;
  A.resize1(n, n);
  A.clear_rows();
  for (int32_t i = 1; i <= n; ++i) {
    if (i % 1001 == 0) continue;  // empty: 1
    A.add_element(i, i, 0, i % 13 == 0 ? 1e-14 : 2.0 + std::sin(0.37 * i));
    if (i > 1) A.add_element(i, i - 1, 0, -0.5 - 0.25 * std::cos(0.11 * i));
    if (i + 300 <= n) A.add_element(i, i + 300, 0, 0.125 * (i % 7) - 0.4);
  }
  for (bool symmetric : {false, true}) {
    DVector serial;
    ASSERT_TRUE(diag_inverse(A, serial, symmetric));
    for (int workers : {2, 3, 8}) {
      ServiceThreadVector pool(workers, nullptr, nullptr);
      DVector threaded;
      ASSERT_TRUE(diag_inverse(A, threaded, symmetric, &pool)) << workers;
      ASSERT_EQ(threaded.len, n);
      EXPECT_EQ(std::memcmp(threaded.data + 1, serial.data + 1, sizeof(double) * n), 0)
          << workers << " workers, symmetric " << symmetric;
    }
  }
  for (int32_t p = 1; p <= A.row[n - 10].len; ++p) A.row[n - 10].value[p] = 0;
  ServiceThreadVector pool(4, nullptr, nullptr);
  DVector d;
  EXPECT_FALSE(diag_inverse(A, d, false, &pool));
}

// diag_bip: blocks inverted into dense rows; "Size Mismatch" when the
// block size does not divide N. diag_bipLU: a singular block is the
// identity, with no row exchanges.
TEST(SparsePrecon, BlockBuilders) {
  SparseMatrix A, P;
  tridiagonal(A, 10, -1, 4, -1);
  try {
    diag_bip(A, P, 3, false, 0);
    ADD_FAILURE();
  } catch (const RTException& e) {
    EXPECT_STREQ(e.message(), "Size Mismatch");
  }
  ASSERT_TRUE(diag_bip(A, P, 2, false, 0));
  EXPECT_NEAR(P.get_element(1, 1), 4.0 / 15, 1e-15);
  EXPECT_NEAR(P.get_element(1, 2), 1.0 / 15, 1e-15);
  EXPECT_EQ(P.get_element(2, 3), 0.0);

  SparseMatrix S;
  S.construct1(4, 4, 4);
  S.set_element(1, 1, 1);
  S.set_element(1, 2, 2);
  S.set_element(2, 1, 2);
  S.set_element(2, 2, 4);  // singular
  S.set_element(3, 3, 0);
  S.set_element(3, 4, 3);
  S.set_element(4, 3, 2);
  S.set_element(4, 4, 0);
  NVector sizes;
  sizes.push(2);
  sizes.push(2);
  DMatrixV blocks;
  LVectorV pivots;
  diag_bipLU(S, blocks, pivots, sizes);
  DVector b(4);
  b[1] = 5;
  b[2] = 7;
  b[3] = 6;
  b[4] = 4;
  EXPECT_EQ(blocks.block_solve(b, pivots, 'N'), 0);
  EXPECT_DOUBLE_EQ(b[1], 5);
  EXPECT_DOUBLE_EQ(b[2], 7);
  EXPECT_DOUBLE_EQ(b[3], 2);
  EXPECT_DOUBLE_EQ(b[4], 2);
  blocks.free_matrices(true);
  pivots.free_vectors(true);
}

// to_band with bandwidth 5 keeps the entries with |i - j| <= 2; bandwidth.
TEST(SparsePrecon, BandCopyKeepsTheHalfWidth) {
  SparseMatrix A;
  A.construct1(6, 6, 6);
  for (int32_t i = 1; i <= 6; ++i)
    for (int32_t j = 1; j <= 6; ++j) A.set_element(i, j, 10 * i + j);
  DBandMatrix band;
  to_band(A, band, 5);
  EXPECT_EQ(band.lower, 2);
  EXPECT_EQ(band.upper, 2);
  EXPECT_EQ(band.at(3, 1), 31);
  EXPECT_EQ(band.at(3, 5), 35);
  EXPECT_EQ(band.at(6, 4), 64);
  SparseMatrix T;
  tridiagonal(T, 5, -1, 2, 0);
  T.set_element(1, 4, 1);
  const auto w = bandwidth(T);
  EXPECT_EQ(w.first, 3);
  EXPECT_EQ(w.second, 1);
}

// fill_in completes the envelope pattern that elimination fills; level 0
// of fill_in_levels is the pattern itself and level 1 adds the first fill.
TEST(SparsePrecon, FillInBuilders) {
  SparseMatrix A, F;
  A.construct1(4, 4, 4);
  for (int32_t i = 1; i <= 4; ++i) A.set_element(i, i, 1);
  A.set_element(1, 3, 1);
  A.set_element(3, 1, 1);
  A.set_element(2, 1, 1);
  fill_in(F, A);
  EXPECT_EQ(F.row[1].len, 2);  // (1,1) (1,3)
  EXPECT_EQ(F.row[2].len, 3);  // (2,1) (2,2) and the fill (2,3)
  EXPECT_EQ(F.row[2].index[3], 3);
  fill_in_levels(F, A, 0);
  for (int32_t i = 1; i <= 4; ++i) EXPECT_EQ(F.row[i].len, A.row[i].len) << i;
  fill_in_levels(F, A, 1);
  double v = 1;
  EXPECT_GT(F.find_element(2, 3, v), 0);
  EXPECT_EQ(v, 0);
}

}  // namespace
