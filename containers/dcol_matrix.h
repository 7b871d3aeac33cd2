// DColMatrix: a square DMatrix read column by column, with an LU
// factorisation and solve whose column updates may run on the worker pool.
//
// Element (i, j) lies at position (j-1)*n + (i-1) of the allocation, so a
// DColMatrix sees the transpose of what a DMatrix over the same storage
// sees, and its order is the one column-major library solvers expect. Call
// order: Create (or Resize) n x n, fill through col(i, j), optionally
// set_threads, factor, then solve_factored once per right-hand side (or
// solve for both steps).
#pragma once

#include <cstdint>
#include <cstdio>

#include "containers/dmatrix.h"

class ServiceThreadVector;

// Column updates shorter than this many rows run inline: the threshold a
// new DColMatrix starts with. A problem's own value (SELECT MINTHREAD) is
// handed to each matrix with set_threads, so jobs running side by side in
// one process never change each other's threshold.
inline constexpr int kMinThreadDefault = 100;

// The trailing block (rows times columns) below which an elimination step of
// DColMatrix::factor runs inline even with a pool and more than min_thread
// rows left: smaller steps cost less than a pool call. Chosen with
// bench/dense_bench (BM_LuFactorColumn).
inline constexpr int64_t kColumnLuMinWork = 128 * 128;

class DColMatrix : public DMatrix {
 public:
  ServiceThreadVector* threads = nullptr;
  // Column updates of at most this many rows run inline.
  int32_t min_thread = kMinThreadDefault;

  DColMatrix() = default;
  explicit DColMatrix(const char* name_text) : DMatrix(name_text) {}

  // Element (i, j) in column order, 1-based, unchecked.
  double& col(int32_t i, int32_t j) { return data[static_cast<int64_t>(j - 1) * J + (i - 1)]; }
  const double& col(int32_t i, int32_t j) const { return data[static_cast<int64_t>(j - 1) * J + (i - 1)]; }

  // Worker pool for the column updates, or null for none, and the running
  // problem's threshold (its MINTHREAD selection).
  void set_threads(ServiceThreadVector* pool, int32_t threshold = kMinThreadDefault) {
    threads = pool;
    min_thread = threshold;
  }

  // LU with partial pivoting: 0 done, else the index of the last zero pivot
  // column. Pivots into piv[1..n]. With a pool, the column updates of a step
  // are shared among its workers when more than min_thread rows and at least
  // kColumnLuMinWork elements are left; the factors are the same either way.
  int factor(LVector& piv);
  // b becomes the solution; never uses the pool.
  void solve_factored(DVector& b, const LVector& piv) const;
  // factor, then solve_factored when the factor result is 0.
  int solve(DVector& b, LVector& piv);

  // y[i] += a*x[i], i = 1..n, on 1-based arrays; on the pool when it holds
  // more than one worker, else on the calling thread.
  static void daxpy(int32_t n, const double* x, double* y, ServiceThreadVector* pool, double a);

  // The row at or below k holding column k's largest absolute value (the
  // first such row; k when all are 0), and that value.
  int32_t pivot_row(int32_t k, double& value) const;

  // The table of DMatrix::print_table with (i, j) taken in column order.
  void print_table(FILE* f, const char* caption, int digits, int block) const;
};
