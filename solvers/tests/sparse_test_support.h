// Small fixtures of the sparse-matrix tests: matrices from dense tables,
// dense copies back, random sparse matrices and the five-point Laplacian.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "containers/dmatrix.h"
#include "containers/tests/test_support.h"
#include "solvers/sparse_matrix.h"
#include "solvers/tests/five_point.h"

using Dense = std::vector<std::vector<double>>;

// Every nonzero of the table stored; rows x columns from the table.
inline void fill_from(SparseMatrix& A, const Dense& d) {
  const int32_t n = static_cast<int32_t>(d.size());
  const int32_t m = n > 0 ? static_cast<int32_t>(d[0].size()) : 0;
  A.resize1(n, m);
  A.clear_rows();
  for (int32_t i = 1; i <= n; ++i)
    for (int32_t j = 1; j <= m; ++j)
      if (d[i - 1][j - 1] != 0.0) A.row[i].push(j, d[i - 1][j - 1]);
  A.structure_changed();
}

// N x M table of the stored values (0 where absent).
inline Dense dense_of(const SparseMatrix& A) {
  Dense d(static_cast<size_t>(A.N), std::vector<double>(static_cast<size_t>(A.M), 0.0));
  for (int32_t i = 1; i <= A.N; ++i)
    for (int32_t p = 1; p <= A.row[i].len; ++p) {
      const int32_t c = A.row[i].index[p];
      if (c >= 1 && c <= A.M) d[i - 1][c - 1] = A.row[i].value[p];
    }
  return d;
}

inline bool rows_ascending(const SparseMatrix& A) {
  for (int32_t i = 1; i <= A.N; ++i)
    for (int32_t p = 2; p <= A.row[i].len; ++p)
      if (A.row[i].index[p] <= A.row[i].index[p - 1]) return false;
  return true;
}

// rows x cols with about `fill` of the entries nonzero (small integers, so
// sums of products are exact in double).
inline Dense random_dense(int rows, int cols, double fill, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::uniform_int_distribution<int> v(-9, 9);
  Dense d(static_cast<size_t>(rows), std::vector<double>(static_cast<size_t>(cols), 0.0));
  for (auto& r : d)
    for (auto& x : r)
      if (u(gen) < fill) {
        const int t = v(gen);
        x = t == 0 ? 1 : t;
      }
  return d;
}

inline Dense dense_product(const Dense& a, const Dense& b) {
  Dense c(a.size(), std::vector<double>(b.empty() ? 0 : b[0].size(), 0.0));
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t k = 0; k < b.size(); ++k)
      for (size_t j = 0; j < c[i].size(); ++j) c[i][j] += a[i][k] * b[k][j];
  return c;
}

inline Dense dense_transpose(const Dense& a) {
  Dense t(a.empty() ? 0 : a[0].size(), std::vector<double>(a.size(), 0.0));
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < a[i].size(); ++j) t[j][i] = a[i][j];
  return t;
}

inline DVector dvector_of(const std::vector<double>& v) {
  DVector x(static_cast<int32_t>(v.size()));
  for (size_t i = 0; i < v.size(); ++i) x[static_cast<int32_t>(i) + 1] = v[i];
  return x;
}

