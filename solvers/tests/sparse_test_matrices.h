// Test systems of the preconditioner and solver tests: the five-point
// Poisson matrix on an m x m grid, a convection-diffusion matrix on the
// same grid (central differences, so not symmetric), tridiagonal and random
// sparse matrices, and a dense reference solve through the library LU.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "containers/dmatrix.h"
#include "containers/dvector.h"
#include "containers/ivector.h"
#include "solvers/sparse_matrix.h"

namespace sparse_test {

inline void poisson2d(SparseMatrix& A, int32_t m) {
  const int32_t n = m * m;
  A.construct1(n, n, n);
  for (int32_t j = 1; j <= m; ++j)
    for (int32_t i = 1; i <= m; ++i) {
      const int32_t k = (j - 1) * m + i;
      if (j > 1) A.set_element(k, k - m, -1);
      if (i > 1) A.set_element(k, k - 1, -1);
      A.set_element(k, k, 4);
      if (i < m) A.set_element(k, k + 1, -1);
      if (j < m) A.set_element(k, k + m, -1);
    }
}

// -Laplace(u) + c . grad(u) with the flow (cx, cy) times the grid step.
inline void convection_diffusion(SparseMatrix& A, int32_t m, double cx, double cy) {
  const int32_t n = m * m;
  A.construct1(n, n, n);
  for (int32_t j = 1; j <= m; ++j)
    for (int32_t i = 1; i <= m; ++i) {
      const int32_t k = (j - 1) * m + i;
      if (j > 1) A.set_element(k, k - m, -1 - cy / 2);
      if (i > 1) A.set_element(k, k - 1, -1 - cx / 2);
      A.set_element(k, k, 4);
      if (i < m) A.set_element(k, k + 1, -1 + cx / 2);
      if (j < m) A.set_element(k, k + m, -1 + cy / 2);
    }
}

inline void tridiagonal(SparseMatrix& A, int32_t n, double lower, double diag, double upper) {
  A.construct1(n, n, n);
  for (int32_t i = 1; i <= n; ++i) {
    if (i > 1) A.set_element(i, i - 1, lower);
    A.set_element(i, i, diag);
    if (i < n) A.set_element(i, i + 1, upper);
  }
}

// A diagonally dominant matrix with a random pattern (diagonal always held).
inline void random_sparse(SparseMatrix& A, int32_t n, double density, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  std::uniform_real_distribution<double> pick(0, 1);
  A.construct1(n, n, n);
  for (int32_t i = 1; i <= n; ++i) {
    A.set_element(i, i, 2.0 * n * density + 2 + u(gen));
    for (int32_t j = 1; j <= n; ++j)
      if (j != i && pick(gen) < density) A.set_element(i, j, u(gen));
  }
}

// The five-point matrix of an m x m grid (diagonal value diagonal, -1 off
// it) with its nodes numbered at random, as a mesh may number them: most
// rows then reach far from the diagonal.
inline void scrambled_grid(SparseMatrix& A, int32_t m, double diagonal, uint32_t seed) {
  const int32_t n = m * m;
  std::vector<int32_t> label(static_cast<size_t>(n) + 1);
  for (int32_t k = 1; k <= n; ++k) label[k] = k;
  std::mt19937 gen(seed);
  std::shuffle(label.begin() + 1, label.end(), gen);
  A.construct1(n, n, n);
  for (int32_t j = 1; j <= m; ++j)
    for (int32_t i = 1; i <= m; ++i) {
      const int32_t k = label[(j - 1) * m + i];
      if (j > 1) A.set_element(k, label[(j - 2) * m + i], -1);
      if (i > 1) A.set_element(k, label[(j - 1) * m + i - 1], -1);
      A.set_element(k, k, diagonal);
      if (i < m) A.set_element(k, label[(j - 1) * m + i + 1], -1);
      if (j < m) A.set_element(k, label[j * m + i], -1);
    }
}

inline void fill_rhs(DVector& b, int32_t n) {
  b.resize(n, -1);
  for (int32_t i = 1; i <= n; ++i) b[i] = 1.0 + 0.5 * std::sin(0.37 * i);
}

// x = A^-1 b through the library LU of the dense copy.
inline void dense_solve(const SparseMatrix& A, DVector& x, const DVector& b) {
  DMatrix D;
  A.to_dense_rows(D, 0);
  LVector piv;
  D.lapack_factor(piv);
  x.resize(b.len, -1);
  for (int32_t i = 1; i <= b.len; ++i) x[i] = b[i];
  D.lapack_solve('N', piv, x);
}

inline double max_rel_diff(const DVector& a, const DVector& b) {
  double big = 0, diff = 0;
  for (int32_t i = 1; i <= a.len; ++i) {
    big = std::max(big, std::fabs(b[i]));
    diff = std::max(diff, std::fabs(a[i] - b[i]));
  }
  return big > 0 ? diff / big : diff;
}

}  // namespace sparse_test
