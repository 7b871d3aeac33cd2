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

// Column updates shorter than this many rows run inline. 100 at program
// start; the script selector MINTHREAD sets it, and minthread_reset restores
// the default (at each run start, before the script's selections apply).
extern int MINTHREAD;
inline constexpr int kMinThreadDefault = 100;
void minthread_reset();

// The trailing block (rows times columns) below which an elimination step of
// DColMatrix::factor runs inline even with a pool and more than MINTHREAD
// rows left: smaller steps cost less than a pool call. Chosen with
// bench/dense_bench (BM_LuFactorColumn).
inline constexpr int64_t kColumnLuMinWork = 128 * 128;

class DColMatrix : public DMatrix {
 public:
  ServiceThreadVector* threads = nullptr;

  DColMatrix() = default;
  explicit DColMatrix(const char* name_text) : DMatrix(name_text) {}

  // Element (i, j) in column order, 1-based, unchecked.
  double& col(int32_t i, int32_t j) { return data[static_cast<int64_t>(j - 1) * J + (i - 1)]; }
  const double& col(int32_t i, int32_t j) const { return data[static_cast<int64_t>(j - 1) * J + (i - 1)]; }

  // Worker pool for the column updates, or null for none.
  void set_threads(ServiceThreadVector* pool) { threads = pool; }

  // LU with partial pivoting: 0 done, else the index of the last zero pivot
  // column. Pivots into piv[1..n]. With a pool, the column updates of a step
  // are shared among its workers when more than MINTHREAD rows and at least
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
