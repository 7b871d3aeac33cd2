// The five-point Laplacian, shared by the sparse-matrix tests and the
// sparse benchmark (no test framework needed).
#pragma once

#include <cstdint>

#include "solvers/sparse_matrix.h"

// The five-point Laplacian of a k x k grid (Dirichlet rows dropped).
inline void five_point(SparseMatrix& A, int32_t k) {
  const int32_t n = k * k;
  A.resize1(n, n);
  A.clear_rows();
  for (int32_t y = 0; y < k; ++y)
    for (int32_t x = 0; x < k; ++x) {
      const int32_t i = y * k + x + 1;
      LDVector& r = A.row[i];
      if (y > 0) r.push(i - k, -1.0);
      if (x > 0) r.push(i - 1, -1.0);
      r.push(i, 4.0);
      if (x < k - 1) r.push(i + 1, -1.0);
      if (y < k - 1) r.push(i + k, -1.0);
    }
  A.structure_changed();
}
