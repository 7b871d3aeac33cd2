// Hot loops of the sparse matrix over plain arrays: one place to tune and
// to benchmark (bench/sparse_bench). Rows are a pair of 1-based arrays
// (index, value) of n entries; x and y are 1-based too. Gather sums are
// formed in long double, each product in long double, and rounded to
// double once per result.
#pragma once

#include <algorithm>
#include <cstdint>

#include "containers/pair_vectors.h"

namespace sparse_kernels {

// Sum over p = 1..n of value[p] * x[index[p]]. Two partial sums, even and
// odd positions, added at the end: one chain of long-double additions
// would bound the product by the adder's latency rather than by memory
// (bench/sparse_bench, one worker). The index may also be a narrow offset
// with x moved to where it counts from.
template <class Index>
inline long double row_dot(const Index* index, const double* value, int32_t n, const double* x) {
  long double s0 = 0.0L, s1 = 0.0L;
  int32_t p = 1;
  for (; p < n; p += 2) {
    s0 += static_cast<long double>(value[p]) * x[index[p]];
    s1 += static_cast<long double>(value[p + 1]) * x[index[p + 1]];
  }
  if (p == n) s0 += static_cast<long double>(value[p]) * x[index[p]];
  return s0 + s1;
}

// The same, leaving out the entry of column skip.
inline long double row_dot_skip(const int32_t* index, const double* value, int32_t n,
                                const double* x, int32_t skip) {
  long double s = 0.0L;
  for (int32_t p = 1; p <= n; ++p)
    if (index[p] != skip) s += static_cast<long double>(value[p]) * x[index[p]];
  return s;
}

// Sum of products over the indices both rows hold, walking both and
// stopping as soon as either current index exceeds limit.
inline long double sparse_dot(const int32_t* ai, const double* av, int32_t an, const int32_t* bi,
                              const double* bv, int32_t bn, int32_t limit) {
  long double s = 0.0L;
  int32_t p = 1, q = 1;
  while (p <= an && q <= bn) {
    const int32_t a = ai[p], b = bi[q];
    if (a > limit || b > limit) break;
    if (a == b) {
      s += static_cast<long double>(av[p]) * bv[q];
      ++p;
      ++q;
    } else if (a < b) {
      ++p;
    } else {
      ++q;
    }
  }
  return s;
}

// Every value of row r := x; the row ends before its first column past m
// (true when that cut it). Rows ascend, so the last column tells whether
// any is past m and the fill itself needs no column.
inline bool fill_row(LDVector& r, int32_t m, double x) {
  int32_t n = r.len;
  bool cut = false;
  if (n > 0 && r.index[n] > m) {
    n = 0;
    while (r.index[n + 1] <= m) ++n;
    r.len = n;
    cut = true;
  }
  // An empty row may have no storage: no offset on its null pointer.
  if (n > 0) std::fill(r.value + 1, r.value + 1 + n, x);
  return cut;
}

// y[i] = row i . x for i = first..last.
inline void mv_range(const LDVector* rows, int32_t first, int32_t last, const double* x,
                     double* y) {
  for (int32_t i = first; i <= last; ++i) {
    const LDVector& r = rows[i];
    y[i] = static_cast<double>(row_dot(r.index, r.value, r.len, x));
  }
}

// y[j] += v * x[i] (in double) over the entries (j, v) of rows first..last.
inline void mtv_range(const LDVector* rows, int32_t first, int32_t last, const double* x,
                      double* y) {
  for (int32_t i = first; i <= last; ++i) {
    const LDVector& r = rows[i];
    const double xi = x[i];
    for (int32_t p = 1; p <= r.len; ++p) y[r.index[p]] += r.value[p] * xi;
  }
}

}  // namespace sparse_kernels
