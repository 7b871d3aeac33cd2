// SparseMatrix structure transforms against dense computations on random
// sparse matrices, and their edge cases.
#include <gtest/gtest.h>

#include "base/tests/log_capture.h"
#include "containers/dmatrix.h"
#include "solvers/sparse_matrix.h"
#include "solvers/tests/sparse_test_support.h"

namespace {

Dense dense_of(const DMatrix& D) {
  Dense d(static_cast<size_t>(D.I), std::vector<double>(static_cast<size_t>(D.J)));
  for (int32_t i = 1; i <= D.I; ++i)
    for (int32_t j = 1; j <= D.J; ++j) d[i - 1][j - 1] = D(i, j);
  return d;
}

}  // namespace

// Both transposes give the dense transpose with ascending rows.
TEST(SparseTransform, Transposes) {
  for (unsigned seed : {1u, 2u, 3u}) {
    const Dense a = random_dense(12, 12, 0.3, seed);
    SparseMatrix A, T, S;
    fill_from(A, a);
    T.transpose_of(A);
    EXPECT_TRUE(rows_ascending(T));
    EXPECT_EQ(dense_of(T), dense_transpose(a));
    const Dense w = random_dense(7, 11, 0.3, seed + 10);
    SparseMatrix W;
    fill_from(W, w);
    S.transpose_scan(W);
    EXPECT_EQ(S.N, 11);
    EXPECT_EQ(S.M, 7);
    EXPECT_EQ(dense_of(S), dense_transpose(w));
  }
  // Upper triangular in, lower triangular out.
  SparseMatrix U, L;
  fill_from(U, {{1, 2, 3}, {0, 4, 5}, {0, 0, 6}});
  L.transpose_of(U);
  EXPECT_EQ(dense_of(L), Dense({{1, 0, 0}, {2, 4, 0}, {3, 5, 6}}));
}

// A * transpose(B), A * transpose(A) and A * B against the dense products;
// patterns hold every pair of rows that meet, the plain product stores no
// exact zero.
TEST(SparseTransform, Products) {
  const Dense a = random_dense(10, 10, 0.25, 4);
  const Dense b = random_dense(10, 10, 0.25, 5);
  SparseMatrix A, B, C;
  fill_from(A, a);
  fill_from(B, b);
  C.product_abt(A, B);
  EXPECT_EQ(dense_of(C), dense_product(a, dense_transpose(b)));
  C.gram(A);
  EXPECT_EQ(dense_of(C), dense_product(a, dense_transpose(a)));
  C.mm(A, B);
  EXPECT_EQ(dense_of(C), dense_product(a, b));
  for (int32_t i = 1; i <= C.N; ++i)
    for (int32_t p = 1; p <= C.row[i].len; ++p) EXPECT_NE(C.row[i].value[p], 0.0);

  // Cancelling products leave no entry; a row of A meeting no row of B
  // gives an empty row of the pattern.
  SparseMatrix P, Q, R;
  fill_from(P, {{1, 1}, {0, 1}});
  fill_from(Q, {{1, 0}, {-1, 0}});
  R.mm(P, Q);
  EXPECT_EQ(R.row[1].len, 0);
  fill_from(Q, {{0, 1}, {0, 1}});
  fill_from(P, {{1, 0}, {1, 1}});
  R.product_abt(P, Q);
  EXPECT_EQ(R.row[1].len, 0);
  EXPECT_EQ(dense_of(R), Dense({{0, 0}, {1, 1}}));

  // gram_pattern with values keeps A's own entries on the pattern.
  R.gram_pattern(P, true);
  EXPECT_EQ(dense_of(R), Dense({{1, 0}, {1, 1}}));
  EXPECT_EQ(R.row[1].len, 2);
}

// A * transpose(B) of a 3 x 2 and a 4 x 2 matrix is 3 x 4: one column per
// row of B, so a product with it takes vectors of B's row count.
TEST(SparseTransform, ProductAbtShape) {
  const Dense a = {{1, 2}, {0, 3}, {4, 0}};
  const Dense b = {{1, 0}, {0, 1}, {1, 1}, {2, -1}};
  SparseMatrix A, B, C;
  fill_from(A, a);
  fill_from(B, b);
  C.product_abt(A, B);
  EXPECT_EQ(C.N, 3);
  EXPECT_EQ(C.M, 4);
  EXPECT_EQ(dense_of(C), dense_product(a, dense_transpose(b)));
  DVector y;
  C.mv(y, dvector_of({1, 1, 1, 1}));
  EXPECT_EQ(y[1], 1 + 2 + 3 + 0.0);
}

// product_pattern refuses a row of A reaching past B's rows (and the
// other way round).
TEST(SparseTransform, ProductPatternSizeCheck) {
  SparseMatrix A, B, C;
  fill_from(A, {{0, 0, 1}});
  fill_from(B, {{1, 0, 0}, {0, 1, 0}});
  expect_rt_error([&] { C.product_pattern(A, B); }, 1, "MATRIX SIZE MISMATCH");
  expect_rt_error([&] { C.product_pattern(B, A); }, 1, "MATRIX SIZE MISMATCH");
}

// mul_dense against the dense product.
TEST(SparseTransform, MulDense) {
  const Dense a = random_dense(6, 6, 0.5, 8);
  const Dense b = random_dense(6, 3, 0.8, 9);
  SparseMatrix A;
  fill_from(A, a);
  DMatrix B(6, 3), D;
  for (int32_t i = 1; i <= 6; ++i)
    for (int32_t j = 1; j <= 3; ++j) B(i, j) = b[i - 1][j - 1];
  A.mul_dense(D, B);
  EXPECT_EQ(dense_of(D), dense_product(a, b));
}

// Symmetric and antisymmetric parts, symmetrize and mirror_lower.
TEST(SparseTransform, SymmetricParts) {
  SparseMatrix A, K;
  fill_from(A, {{1, 2}, {4, 3}});
  A.split_symmetric(K);
  EXPECT_EQ(dense_of(A), Dense({{1, 3}, {3, 3}}));
  EXPECT_EQ(dense_of(K), Dense({{0, -1}, {1, 0}}));

  const Dense s = random_dense(9, 9, 0.4, 12);
  Dense full = s;  // a structurally symmetric pattern
  for (size_t i = 0; i < 9; ++i)
    for (size_t j = 0; j < 9; ++j)
      if (full[i][j] != 0 && full[j][i] == 0) full[j][i] = 1;
  fill_from(A, full);
  A.split_symmetric(K);
  const Dense sym = dense_of(A), anti = dense_of(K);
  for (size_t i = 0; i < 9; ++i)
    for (size_t j = 0; j < 9; ++j) {
      EXPECT_EQ(sym[i][j], (full[i][j] + full[j][i]) / 2);
      EXPECT_EQ(anti[i][j], (full[i][j] - full[j][i]) / 2);
    }

  fill_from(A, {{1, 0, 5}, {2, 3, 0}, {4, 0, 6}});
  A.symmetrize();
  EXPECT_TRUE(rows_ascending(A));
  EXPECT_EQ(dense_of(A), Dense({{1, 1, 4.5}, {1, 3, 0}, {4.5, 0, 6}}));

  fill_from(A, {{1, 0, 0}, {2, 3, 0}, {4, 5, 6}});
  A.mirror_lower();
  EXPECT_TRUE(rows_ascending(A));
  EXPECT_EQ(dense_of(A), Dense({{1, 2, 4}, {2, 3, 5}, {4, 5, 6}}));
}

// Block windows: copied renumbered from 1, moved out, or made dense.
TEST(SparseTransform, Blocks) {
  const Dense a = random_dense(8, 8, 0.6, 21);
  SparseMatrix A, C;
  fill_from(A, a);
  Dense window(3, std::vector<double>(4));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) window[i][j] = a[2 + i][4 + j];
  A.copy_block(C, 3, 5, 3, 4);
  EXPECT_EQ(dense_of(C), window);
  DMatrix D;
  A.dense_block(D, 3, 5, 3, 4);
  EXPECT_EQ(dense_of(D), window);
  A.move_block(C, 3, 5, 3, 4);
  EXPECT_EQ(dense_of(C), window);
  Dense rest = a;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) rest[2 + i][4 + j] = 0;
  EXPECT_EQ(dense_of(A), rest);
  EXPECT_TRUE(rows_ascending(A));
}

// The part flags of the dense conversions; to_dense is the transpose.
TEST(SparseTransform, DenseConversions) {
  SparseMatrix A;
  const Dense a = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  fill_from(A, a);
  struct Case {
    int flags;
    Dense rows;
  };
  const Case cases[] = {
      {0, a},
      {1, {{0, 2, 3}, {0, 0, 6}, {0, 0, 0}}},
      {2, {{1, 0, 0}, {0, 5, 0}, {0, 0, 9}}},
      {4, {{0, 0, 0}, {4, 0, 0}, {7, 8, 0}}},
      {6, {{1, 0, 0}, {4, 5, 0}, {7, 8, 9}}},
  };
  DMatrix D;
  for (const Case& c : cases) {
    A.to_dense_rows(D, c.flags);
    EXPECT_EQ(dense_of(D), c.rows) << c.flags;
    A.to_dense(D, c.flags);
    EXPECT_EQ(dense_of(D), dense_transpose(c.rows)) << c.flags;
  }
  DVector d;
  fill_from(A, {{1, 2, 0}, {0, 0, 3}, {0, 0, 9}});
  A.get_diagonal(d);
  EXPECT_EQ(d.len, 3);
  EXPECT_EQ(d[1], 1.0);
  EXPECT_EQ(d[2], 0.0);
  EXPECT_EQ(d[3], 9.0);
}

// Compressed rows hold the nonzeros only: a row of stored zeros gets two
// equal starts and comes back empty. from_csr rebuilds the rows even when
// they held entries before.
TEST(SparseTransform, CompressedRows) {
  SparseMatrix A;
  fill_from(A, {{1, 0, 2}, {0, 0, 0}, {0, 3, 4}});
  A.row[2].push(2, 0.0);
  DVector values;
  LVector columns, starts;
  A.to_csr(values, columns, starts);
  ASSERT_EQ(starts.len, 4);
  EXPECT_EQ(starts[2], starts[3]);
  EXPECT_EQ(values.len, 4);
  SparseMatrix B;
  fill_from(B, {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}});
  B.from_csr(values, columns, starts);
  EXPECT_EQ(B.row[2].len, 0);
  EXPECT_TRUE(rows_ascending(B));
  EXPECT_EQ(dense_of(B), Dense({{1, 0, 2}, {0, 0, 0}, {0, 3, 4}}));
}

// Columns read and written through the rows.
TEST(SparseTransform, Columns) {
  SparseMatrix A;
  fill_from(A, {{1, 0, 2}, {0, 0, 0}, {0, 3, 4}});
  DVector y;
  EXPECT_TRUE(A.get_column(y, 3));
  EXPECT_EQ(y[1], 2.0);
  EXPECT_EQ(y[2], 0.0);
  EXPECT_FALSE(A.get_column(y, 4));
  A.set_column(dvector_of({0, 5, 6}), 2);
  EXPECT_EQ(dense_of(A), Dense({{1, 0, 2}, {0, 5, 0}, {0, 6, 4}}));
  expect_rt_error([&] { A.set_column(dvector_of({0, 0, 0, 1}), 1); }, 1, "BAD MATRIX MAP ROW");
}

// Lumping of the leading block: sums (or sums of magnitudes) on the
// diagonal, zeros elsewhere in the block, the columns past it kept.
TEST(SparseTransform, LumpRows) {
  SparseMatrix A;
  const Dense a = {{2, -1, 0, 7}, {-1, 2, -1, 0}, {0, -1, 2, 5}, {1, 1, 1, 1}};
  fill_from(A, a);
  EXPECT_EQ(A.lump_rows(3, false), 1.0);
  EXPECT_EQ(dense_of(A), Dense({{1, 0, 0, 7}, {0, 0, 0, 0}, {0, 0, 1, 5}, {1, 1, 1, 1}}));
  fill_from(A, a);
  EXPECT_EQ(A.lump_rows(3, true), 3.0);
  EXPECT_EQ(dense_of(A), Dense({{3, 0, 0, 7}, {0, 4, 0, 0}, {0, 0, 3, 5}, {1, 1, 1, 1}}));
  EXPECT_EQ(A.row[2].len, 3);  // the zeros stay stored
}

// Dropping small entries: absolutely, by copying, and against the row's
// scaled norm.
TEST(SparseTransform, Dropping) {
  SparseMatrix A, B;
  fill_from(A, {{1, 0.001, -2}, {0.01, 0, -0.002}});
  B.resize1(2, 3);
  B.copy_large(A, 0.005);
  EXPECT_EQ(dense_of(B), Dense({{1, 0, -2}, {0.01, 0, 0}}));
  A.drop_small(0.01);
  EXPECT_EQ(A.row[2].len, 0);
  EXPECT_EQ(A.row[1].len, 2);
  SparseMatrix small;
  small.resize1(1, 3);
  expect_rt_error([&] { small.copy_large(B, 0.0); }, 1, "MATRIX SIZE MISMATCH");

  // Row norm about 5; with tol 0.1 an entry needs |d v| above about 0.5.
  // Column 3 maps past d and is kept whatever its size.
  fill_from(A, {{3, 4, 0.001, 0.4}});
  NVector map(4);
  map[1] = 1;
  map[2] = 1;
  map[3] = 9;
  map[4] = 1;
  DVector d = dvector_of({1.0});
  A.drop_relative(map, d, 0.1);
  EXPECT_EQ(dense_of(A), Dense({{3, 4, 0.001, 0}}));
  EXPECT_EQ(A.row[1].len, 3);
}
