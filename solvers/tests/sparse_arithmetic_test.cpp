// SparseMatrix arithmetic: sums and their row checks, scalings, products
// with dense and sparse vectors against dense computations (and their
// length errors), norms, checks and the power iteration; the row merges
// of LDVector.
#include <gtest/gtest.h>

#include <cmath>

#include "base/tests/log_capture.h"
#include "containers/work_pools.h"
#include "numerics/rantable.h"
#include "solvers/sparse_matrix.h"
#include "solvers/tests/sparse_test_support.h"

namespace {

Dense dense_sum(const Dense& a, const Dense& b, double w) {
  Dense c = a;
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < a[i].size(); ++j) c[i][j] += w * b[i][j];
  return c;
}

// Dense y = A x with the sum in long double.
std::vector<double> dense_mv(const Dense& a, const DVector& x) {
  std::vector<double> y;
  for (const auto& r : a) {
    long double s = 0;
    for (size_t j = 0; j < r.size(); ++j) s += static_cast<long double>(r[j]) * x[j + 1];
    y.push_back(static_cast<double>(s));
  }
  return y;
}

std::vector<double> values_of(const DVector& v) {
  return std::vector<double>(v.data + 1, v.data + 1 + v.len);
}

}  // namespace

// Sums merge rows of different patterns (new columns inserted in order,
// columns past the destination's last appended) and equal the dense sums.
TEST(SparseArithmetic, MatrixSums) {
  const Dense a = random_dense(9, 9, 0.3, 31);
  const Dense b = random_dense(9, 9, 0.3, 32);
  SparseMatrix A, B;
  struct Case {
    const char* name;
    void (*op)(SparseMatrix&, const SparseMatrix&);
    Dense want;
  };
  const Case cases[] = {
      {"add", [](SparseMatrix& d, const SparseMatrix& s) { d.add(s, 0, 0); }, dense_sum(a, b, 1)},
      {"addw", [](SparseMatrix& d, const SparseMatrix& s) { d.addw(s, 0, 0, 0.5); },
       dense_sum(a, b, 0.5)},
      {"sub", [](SparseMatrix& d, const SparseMatrix& s) { d.sub(s, 0, 0); }, dense_sum(a, b, -1)},
      {"subr", [](SparseMatrix& d, const SparseMatrix& s) { d.subr(s, 0, 0); },
       dense_sum(b, a, -1)},
  };
  for (const Case& c : cases) {
    fill_from(A, a);
    fill_from(B, b);
    c.op(A, B);
    EXPECT_TRUE(rows_ascending(A)) << c.name;
    EXPECT_EQ(dense_of(A), c.want) << c.name;
  }
  SparseMatrix D, S;
  fill_from(D, {{1, 0, 0, 0}});
  fill_from(S, {{0, 0, 2, 3}});
  D.add(S, 0, 0);
  EXPECT_EQ(D.row[1].len, 3);
  EXPECT_EQ(dense_of(D), Dense({{1, 0, 2, 3}}));
}

// Whole-matrix sums check the row counts (with the operation's line in the
// debug file); an explicit range does not.
TEST(SparseArithmetic, SumRowChecks) {
  SparseMatrix A, B;
  fill_from(A, {{1, 0}, {0, 1}});
  fill_from(B, {{1, 0}, {0, 1}, {1, 1}});
  struct Case {
    void (*op)(SparseMatrix&, const SparseMatrix&);
    const char* line;
  };
  const Case cases[] = {
      {[](SparseMatrix& d, const SparseMatrix& s) { d.add(s, 0, 0); },
       "ADD SparseMatrix DEST.LENGTH=2 SRC.LENGTH=3\n"},
      {[](SparseMatrix& d, const SparseMatrix& s) { d.addw(s, 0, 0, 2.0); },
       "ADDW SparseMatrix DEST.LENGTH=2 SRC.LENGTH=3\n"},
      {[](SparseMatrix& d, const SparseMatrix& s) { d.sub(s, 0, 0); },
       "SUB SparseMatrix DEST.LENGTH=2 SRC.LENGTH=3\n"},
      {[](SparseMatrix& d, const SparseMatrix& s) { d.subr(s, 0, 0); },
       "SUB SparseMatrix DEST.LENGTH=2 SRC.LENGTH=3\n"},
  };
  for (const Case& c : cases) {
    DebugCapture debug;
    expect_rt_error([&] { c.op(A, B); }, 1, "MATRIX SIZE MISMATCH");
    EXPECT_EQ(debug.text(), c.line);
  }
  A.add(B, 1, 2);
  EXPECT_EQ(dense_of(A), Dense({{2, 0}, {0, 2}}));
}

// Copies take the source's shape and capacity.
TEST(SparseArithmetic, Copies) {
  SparseMatrix A, B;
  fill_from(A, {{1, 2}, {0, 3}});
  A.resize1(2, 2, 9);
  B.copy_rows_scaled(A, 0, 0, -2.0);
  EXPECT_EQ(B.capacity, 9);
  EXPECT_EQ(dense_of(B), Dense({{-2, -4}, {0, -6}}));
  B.copy_rows(A, 2, 2);
  EXPECT_EQ(dense_of(B), Dense({{-2, -4}, {0, 3}}));
}

// Row and column scalings, by factors or by their reciprocals, over windows
// and through the column map; the whole-matrix row form counts the entries
// and the stored zeros and leaves zeros at 0.
TEST(SparseArithmetic, Scalings) {
  const Dense a = {{1, 2, 3}, {4, 0, 6}, {7, 8, 9}};
  SparseMatrix A;
  fill_from(A, a);
  A.row[2].insert_at(2, 2, 0.0);
  const DVector f = dvector_of({2, 4, 8});
  A.scale_rows_by(f, 0, 0, 0, 0);
  EXPECT_EQ(A.entry_count, 9);
  EXPECT_EQ(A.zero_count, 1);
  EXPECT_EQ(dense_of(A), Dense({{2, 4, 6}, {16, 0, 24}, {56, 64, 72}}));
  A.scale_rows(f, 2, 3, 2, 3);
  EXPECT_EQ(dense_of(A), Dense({{2, 4, 6}, {16, 0, 6}, {56, 8, 9}}));

  fill_from(A, a);
  A.scale_columns_by(f, 0, 0, 0, 0);
  EXPECT_EQ(dense_of(A), Dense({{2, 8, 24}, {8, 0, 48}, {14, 32, 72}}));
  fill_from(A, a);
  A.scale_columns_by(f, 2, 3, 2, 0);
  EXPECT_EQ(dense_of(A), Dense({{1, 2, 3}, {4, 0, 48}, {7, 32, 72}}));
  fill_from(A, a);
  A.scale_columns(f, 1, 0, 0, 0);
  EXPECT_EQ(dense_of(A), Dense({{0.5, 0.5, 0.375}, {2, 0, 0.75}, {3.5, 2, 1.125}}));
  fill_from(A, a);
  A.scale_row_range(1, 2, 0, 10.0);
  A.divide_row_range(3, 0, 1, 7.0);
  A.scale_column_range(3, 2, 2, -1.0);
  A.divide_column_range(1, 2, 0, 4.0);
  EXPECT_EQ(dense_of(A), Dense({{1, 20, 30}, {1, 0, -6}, {0.25, 8, 9}}));
}

// Products with dense vectors against the dense product in long double.
TEST(SparseArithmetic, DenseVectorProducts) {
  const Dense a = random_dense(11, 8, 0.4, 41);
  SparseMatrix A;
  fill_from(A, a);
  DVector x(8), xt(11);
  for (int32_t j = 1; j <= 8; ++j) x[j] = 1.0 / (j + 0.3);
  for (int32_t i = 1; i <= 11; ++i) xt[i] = std::cos(i * 0.7);
  const std::vector<double> ax = dense_mv(a, x);
  const std::vector<double> atx = dense_mv(dense_transpose(a), xt);

  DVector y;
  A.mv(y, x);
  EXPECT_EQ(values_of(y), ax);
  DVector z = dvector_of(std::vector<double>(11, 1.0));
  A.mv_add(z, x);
  for (int32_t i = 1; i <= 11; ++i) EXPECT_DOUBLE_EQ(z[i], 1.0 + ax[i - 1]);
  A.mv_sub(z, x);
  for (int32_t i = 1; i <= 11; ++i) EXPECT_NEAR(z[i], 1.0, 1e-14);
  A.mv_addw(z, x, 3.0);
  for (int32_t i = 1; i <= 11; ++i) EXPECT_NEAR(z[i], 1.0 + 3 * ax[i - 1], 1e-13);
  A.mv_scaled(y, x, 0, 0, -2.0);
  for (int32_t i = 1; i <= 11; ++i) EXPECT_DOUBLE_EQ(y[i], -2 * ax[i - 1]);

  SparseMatrix S;  // square, for the off-diagonal product
  fill_from(S, {{2, 1, 0}, {1, 5, 1}, {0, 1, 7}});
  S.mv_offdiag(y, dvector_of({1, 2, 3}), 0, 0);
  EXPECT_EQ(values_of(y), std::vector<double>({2, 4, 2}));

  A.mtv(y, xt);
  for (int32_t j = 1; j <= 8; ++j) EXPECT_NEAR(y[j], atx[j - 1], 1e-14);
  DVector w = dvector_of(std::vector<double>(8, 2.0));
  A.mtv_add(w, xt);
  A.mtv_sub(w, xt);
  A.mtv_addw(w, xt, 0.5);
  for (int32_t j = 1; j <= 8; ++j) EXPECT_NEAR(w[j], 2.0 + 0.5 * atx[j - 1], 1e-13);
  A.mtv_scaled(w, xt, 0, 0, 4.0);
  for (int32_t j = 1; j <= 8; ++j) EXPECT_NEAR(w[j], 4.0 * atx[j - 1], 1e-13);
  A.mtv_rows(w, xt, 2, 2);
  for (int32_t j = 1; j <= 8; ++j) EXPECT_EQ(w[j], a[1][j - 1] * xt[2]);
}

// Products accumulate in long double and round once: terms that cancel in
// double leave the small one.
TEST(SparseArithmetic, ProductsRoundOnce) {
  SparseMatrix A;
  fill_from(A, {{1e16, 1, -1e16}});
  DVector y;
  A.mv(y, dvector_of({1, 1, 1}));
  EXPECT_EQ(y[1], 1.0);
}

// The length rules of the products: the "%s %d :: %d" line with the
// operand's length and the count it must have, then the category-1 text;
// an empty matrix skips the check.
TEST(SparseArithmetic, VectorLengthErrors) {
  SparseMatrix A;
  fill_from(A, {{1, 2, 3}, {4, 5, 6}});
  const DVector short_x = dvector_of({1, 2});
  const DVector long_x = dvector_of({1, 2, 3, 4});
  DVector y;
  struct Case {
    std::function<void()> op;
    const char* line;
  };
  const Case cases[] = {
      {[&] { A.mv(y, short_x); }, "VECTOR LENGTH ERROR 2 :: 3\n"},
      {[&] { A.mv_add(y, long_x); }, "VECTOR LENGTH ERROR 4 :: 3\n"},
      {[&] { A.mv_offdiag(y, short_x, 0, 0); }, "VECTOR LENGTH ERROR 2 :: 3\n"},
      {[&] { A.mtv(y, long_x); }, "VECTOR LENGTH ERROR 4 :: 2\n"},
      {[&] { A.mtv_sub(y, long_x); }, "VECTOR LENGTH ERROR 4 :: 2\n"},
      {[&] { A.check_mv(y, long_x); }, "VECTOR LENGTH ERROR 4 :: 2\n"},
  };
  for (const Case& c : cases) {
    DebugCapture debug;
    expect_rt_error(c.op, 1, "VECTOR LENGTH ERROR");
    EXPECT_EQ(debug.text(), c.line);
  }
  SparseMatrix empty;
  empty.resize1(0, 5);
  y.resize(3, 3);
  empty.mv(y, short_x);
  EXPECT_EQ(y.len, 0);
}

// Products with sparse vectors.
TEST(SparseArithmetic, SparseVectorProducts) {
  SparseMatrix A;
  fill_from(A, {{1, 0, 2}, {0, 3, 0}, {4, 0, -2}});
  LDVector x;
  x.push(1, 1.0);
  x.push(3, 2.0);
  LDVector y;
  A.mv_sparse(y, x, 0.0);
  ASSERT_EQ(y.len, 1);  // rows 2 and 3 give 0 and are left out
  EXPECT_EQ(y.index[1], 1);
  EXPECT_EQ(y.value[1], 5.0);
  A.mv_sparse(y, x, 10.0);
  EXPECT_EQ(y.len, 0);
  DVector d;
  A.mv_sparse_dense(d, x);
  EXPECT_EQ(values_of(d), std::vector<double>({5, 0, 0}));
}

// Norms, row and column maxima, sums of squares and the product checks.
TEST(SparseArithmetic, NormsAndChecks) {
  SparseMatrix A;
  fill_from(A, {{1, -7, 2}, {0, 3, 0}, {4, 0, -2}});
  EXPECT_EQ(A.norm_inf(), 10.0);
  EXPECT_EQ(A.row_max(1, 0, 0, 0), 7.0);
  EXPECT_EQ(A.row_max(1, 0, 3, 3), 2.0);
  EXPECT_EQ(A.column_max(1, 0, 0, 0), 4.0);
  EXPECT_EQ(A.column_max(1, 0, 1, 2), 1.0);
  EXPECT_EQ(A.row_sum_squares(1, 0), 54.0);
  EXPECT_EQ(A.row_sum_squares(1, 3), 50.0);
  expect_rt_error([&] { A.row_max(1, 1, 0, 0); }, 1, "BAD NORM SELECTOR");
  expect_rt_error([&] { A.column_max(1, 2, 0, 0); }, 1, "BAD NORM SELECTOR");
  const DVector x = dvector_of({1, 1, 1});
  DVector y;
  A.mv(y, x);
  EXPECT_DOUBLE_EQ(A.check_mv(y, x), 1.0);
  A.mtv(y, x);
  EXPECT_DOUBLE_EQ(A.check_mtv(y, x), 1.0);
}

// check_symmetry within the row tolerance, over a row window, and with an
// empty row that another row points at.
TEST(SparseArithmetic, CheckSymmetry) {
  SparseMatrix A;
  fill_from(A, {{4, 1, 0}, {1, 4, 2}, {0, 2, 4}});
  EXPECT_TRUE(A.check_symmetry(0, 0, 1e-6));
  A.set_element(3, 2, 2.0 + 1e-3);
  EXPECT_FALSE(A.check_symmetry(0, 0, 1e-6));
  EXPECT_TRUE(A.check_symmetry(0, 0, 1e-3));
  EXPECT_TRUE(A.check_symmetry(1, 2, 1e-6));
  A.set_element(1, 3, 1e-9);  // no partner, but within the tolerance
  EXPECT_TRUE(A.check_symmetry(0, 0, 1e-3));
  fill_from(A, {{1, 0, 1}, {0, 1, 0}, {0, 0, 0}});
  EXPECT_FALSE(A.check_symmetry(0, 0, 1e-6));
}

// The power iteration: the largest eigenvalue of the tridiagonal (-1, 2, -1)
// matrix is 2 - 2 cos(n pi / (n + 1)); with the normal flag it is the
// largest singular value; the zero matrix gives 0.
TEST(SparseArithmetic, BigEigen) {
  const int32_t n = 12;
  SparseMatrix T;
  T.resize1(n, n);
  for (int32_t i = 1; i <= n; ++i) {
    if (i > 1) T.row[i].push(i - 1, -1.0);
    T.row[i].push(i, 2.0);
    if (i < n) T.row[i].push(i + 1, -1.0);
  }
  DVectorPool pool;
  RANTABLE random;
  const double want = 2.0 - 2.0 * std::cos(n * M_PI / (n + 1));
  DVector v;
  const double got = T.big_eigen(pool, random, false, &v, 0.0, 1.0, 1e-12);
  EXPECT_NEAR(got, want, 1e-6);
  EXPECT_EQ(v.len, n);
  EXPECT_NEAR(v[n / 2], want, 1e-3);  // A p / p of the converged vector

  SparseMatrix U;  // both singular values sqrt(2), no real eigenvalue
  fill_from(U, {{1, 1}, {-1, 1}});
  EXPECT_NEAR(U.big_eigen(pool, random, true, nullptr, 1.0, 0.5, 1e-12), std::sqrt(2.0), 1e-9);

  SparseMatrix Z;
  fill_from(Z, {{0, 0}, {0, 0}});
  Z.row[1].push(1, 0.0);
  EXPECT_EQ(Z.big_eigen(pool, random, false, nullptr, 0.0, 1.0, 1e-6), 0.0);
}

// The row merges: a dropping subtraction removes results within the
// tolerance and keeps small new entries out; the dots stop at their limit.
TEST(SparseArithmetic, RowMerges) {
  LDVector a, b;
  a.push(1, 1.0);
  a.push(4, 2.0);
  a.push(6, 3.0);
  b.push(1, 1.0);
  b.push(2, 1e-9);
  b.push(5, 4.0);
  b.push(6, 1.0);
  a.sub_sparse_drop(b, 1.0, 1e-6);
  const std::vector<int32_t> want_index = {4, 5, 6};
  const std::vector<double> want_value = {2.0, -4.0, 2.0};
  ASSERT_EQ(a.len, 3);
  for (int32_t p = 1; p <= 3; ++p) {
    EXPECT_EQ(a.index[p], want_index[p - 1]);
    EXPECT_EQ(a.value[p], want_value[p - 1]);
  }
  EXPECT_EQ(a.dot_sparse(b, 100), -16.0 + 2.0);
  EXPECT_EQ(a.dot_sparse(b, 5), -16.0);
  EXPECT_EQ(a.sum_squares(), 24.0);
  a.add_sparse_scaled(b, 2.0);
  EXPECT_EQ(a.len, 5);
  EXPECT_EQ(a.value[1], 2.0);
  DVector x = dvector_of({1, 1, 1, 1, 1, 1});
  EXPECT_DOUBLE_EQ(a.dot_dense(x, 4), 2.0 + 2e-9 + 2.0);
}
