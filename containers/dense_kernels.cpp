/*
 * Computes matrix products, matrix-vector products and a scaled vector addition with plain loops
 * over arrays the caller has sized. The extended forms that need a whole row of running sums
 * borrow it from row_buffer, one buffer per thread, clear it, accumulate, and round into the
 * output at the end. Zero sizes fall through the loops: an inner size of 0 gives a product of
 * zeros.
 */
#include "containers/dense_kernels.h"

#include <cstddef>
#include <vector>

namespace {

// Row accumulators reused between calls of one thread.
long double* row_buffer(int32_t n) {
  // Grows to the largest n asked for on this thread and never shrinks. The contents are left over
  // from earlier calls, so callers clear their sums first, and a second call on the same thread
  // hands out the same storage.
  thread_local std::vector<long double> buf;
  if (static_cast<int32_t>(buf.size()) < n) buf.resize(static_cast<size_t>(n));
  return buf.data();
}

}  // namespace

void dense_matmul_ext(const double* A, const double* B, double* C, int32_t m, int32_t k, int32_t n) {
  long double* acc = row_buffer(n);
  for (int32_t i = 0; i < m; i++) {
    for (int32_t j = 0; j < n; j++) acc[j] = 0.0L;
    // Widened before the multiplication: row 50000 of a matrix with 50000 columns starts at
    // element 2500000000, past the int32_t range.
    const double* a = A + static_cast<int64_t>(i) * k;
    // Going through B by rows keeps the inner loop on contiguous elements, while l still ascends
    // for each acc[j].
    for (int32_t l = 0; l < k; l++) {
      const long double ail = a[l];
      const double* b = B + static_cast<int64_t>(l) * n;
      for (int32_t j = 0; j < n; j++) acc[j] += ail * b[j];
    }
    double* c = C + static_cast<int64_t>(i) * n;
    for (int32_t j = 0; j < n; j++) c[j] = static_cast<double>(acc[j]);
  }
}

void dense_matmul(const double* A, const double* B, double* C, int32_t m, int32_t k, int32_t n) {
  for (int32_t i = 0; i < m; i++) {
    double* c = C + static_cast<int64_t>(i) * n;
    for (int32_t j = 0; j < n; j++) c[j] = 0.0;
    const double* a = A + static_cast<int64_t>(i) * k;
    for (int32_t l = 0; l < k; l++) {
      const double ail = a[l];
      const double* b = B + static_cast<int64_t>(l) * n;
      for (int32_t j = 0; j < n; j++) c[j] += ail * b[j];
    }
  }
}

void dense_matmul_tn_ext(const double* A, const double* B, double* C, int32_t r, int32_t p, int32_t q) {
  long double* acc = row_buffer(q);
  for (int32_t i = 0; i < p; i++) {
    for (int32_t j = 0; j < q; j++) acc[j] = 0.0L;
    for (int32_t l = 0; l < r; l++) {
      // Column i of A is read with stride p, which gives the transpose without forming it.
      const long double ali = A[static_cast<int64_t>(l) * p + i];
      const double* b = B + static_cast<int64_t>(l) * q;
      for (int32_t j = 0; j < q; j++) acc[j] += ali * b[j];
    }
    double* c = C + static_cast<int64_t>(i) * q;
    for (int32_t j = 0; j < q; j++) c[j] = static_cast<double>(acc[j]);
  }
}

void dense_matmul_nt(const double* A, const double* B, double* C, int32_t m, int32_t k, int32_t p) {
  for (int32_t i = 0; i < m; i++) {
    const double* a = A + static_cast<int64_t>(i) * k;
    for (int32_t j = 0; j < p; j++) {
      const double* b = B + static_cast<int64_t>(j) * k;
      double s = 0.0;
      for (int32_t l = 0; l < k; l++) s += a[l] * b[l];
      C[static_cast<int64_t>(i) * p + j] = s;
    }
  }
}

void dense_mv_ext(const double* A, const double* x, double* y, int32_t m, int32_t n, int mode) {
  for (int32_t i = 0; i < m; i++) {
    const double* a = A + static_cast<int64_t>(i) * n;
    long double s = 0.0L;
    // The cast makes the product itself long double; multiplying two doubles first could round
    // each term.
    for (int32_t j = 0; j < n; j++) s += static_cast<long double>(a[j]) * x[j];
    const double v = static_cast<double>(s);
    if (mode == 0)
      y[i] = v;
    else if (mode > 0)
      y[i] += v;
    else
      y[i] -= v;
  }
}

void dense_mtv_ext(const double* A, const double* x, double* y, int32_t m, int32_t n, int mode) {
  long double* acc = row_buffer(n);
  for (int32_t j = 0; j < n; j++) acc[j] = 0.0L;
  for (int32_t i = 0; i < m; i++) {
    const long double xi = x[i];
    const double* a = A + static_cast<int64_t>(i) * n;
    for (int32_t j = 0; j < n; j++) acc[j] += a[j] * xi;
  }
  for (int32_t j = 0; j < n; j++) {
    const double v = static_cast<double>(acc[j]);
    if (mode == 0)
      y[j] = v;
    else if (mode > 0)
      y[j] += v;
    else
      y[j] -= v;
  }
}

void dense_daxpy(int32_t n, double a, const double* x, double* y) {
  for (int32_t i = 0; i < n; i++) y[i] += a * x[i];
}
