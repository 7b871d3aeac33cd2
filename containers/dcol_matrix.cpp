#include "containers/dcol_matrix.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/service_thread_vector.h"
#include "containers/dense_kernels.h"
#include "containers/dvector.h"
#include "containers/ivector.h"

namespace {

struct DaxpyJob {
  const double* x;  // 1-based
  double* y;        // 1-based
  double a;
};

void daxpy_worker(void* data, int first, int last, int, int) {
  const auto* job = static_cast<const DaxpyJob*>(data);
  if (last >= first) dense_daxpy(last - first + 1, job->a, job->x + first, job->y + first);
}

// The trailing update of one elimination step, for the columns of one
// chunk: each column gets the same row swap and daxpy as on one thread, so
// the factors do not depend on the number of workers.
struct TrailingUpdateJob {
  DColMatrix* m;
  int32_t k;  // the pivot column
  int32_t l;  // its pivot row
};

void trailing_update(DColMatrix& m, int32_t k, int32_t l, int32_t first, int32_t last) {
  const int32_t n = m.I;
  const double* pk = &m.col(k + 1, k) - 1;
  for (int32_t j = first; j <= last; j++) {
    const double t = m.col(l, j);
    if (l != k) std::swap(m.col(l, j), m.col(k, j));
    dense_daxpy(n - k, t, pk + 1, &m.col(k + 1, j));
  }
}

void trailing_update_worker(void* data, int first, int last, int, int) {
  const auto* job = static_cast<const TrailingUpdateJob*>(data);
  // Chunk indices 1..n-k stand for the columns k+1..n.
  if (last >= first) trailing_update(*job->m, job->k, job->l, job->k + first, job->k + last);
}

}  // namespace

void DColMatrix::daxpy(int32_t n, const double* x, double* y, ServiceThreadVector* pool, double a) {
  if (n <= 0) return;
  if (pool != nullptr && pool->count() > 1) {
    DaxpyJob job{x, y, a};
    pool->parallel_service(daxpy_worker, &job, n, "DColMatrix::daxpy", n);
    return;
  }
  dense_daxpy(n, a, x + 1, y + 1);
}

int32_t DColMatrix::pivot_row(int32_t k, double& value) const {
  const int32_t n = I;
  int32_t l = k;
  double big = std::fabs(col(k, k));
  for (int32_t i = k + 1; i <= n; i++)
    if (std::fabs(col(i, k)) > big) {
      big = std::fabs(col(i, k));
      l = i;
    }
  value = big;
  return l;
}

int DColMatrix::factor(LVector& piv) {
  const int32_t n = I;
  if (piv.len != n) piv.resize(n, -1);
  if (n <= 0) return 0;
  int info = 0;
  for (int32_t k = 1; k < n; k++) {
    double big;
    const int32_t l = pivot_row(k, big);
    piv[k] = l;
    if (col(l, k) == 0.0) {
      info = k;
      continue;
    }
    if (l != k) std::swap(col(l, k), col(k, k));
    double t = -1.0 / col(k, k);
    for (int32_t i = k + 1; i <= n; i++) col(i, k) *= t;
    // One pool call per elimination step, each worker taking whole columns:
    // a call per column, as daxpy would make, costs more than the column's
    // work at every size. Steps whose trailing block is small run inline.
    const int32_t rest = n - k;
    if (threads != nullptr && threads->count() > 1 && rest > min_thread &&
        int64_t(rest) * rest >= kColumnLuMinWork) {
      TrailingUpdateJob job{this, k, l};
      threads->parallel_service(trailing_update_worker, &job, rest, "DColMatrix::factor",
                                 int64_t(rest) * rest);
    } else {
      trailing_update(*this, k, l, k + 1, n);
    }
  }
  piv[n] = n;
  if (col(n, n) == 0.0) info = n;
  return info;
}

void DColMatrix::solve_factored(DVector& b, const LVector& piv) const {
  const int32_t n = I;
  if (n <= 0) return;
  for (int32_t k = 1; k < n; k++) {
    const int32_t l = piv[k];
    const double t = b[l];
    if (l != k) {
      b[l] = b[k];
      b[k] = t;
    }
    dense_daxpy(n - k, t, &col(k + 1, k), &b[k + 1]);
  }
  for (int32_t k = n; k >= 1; k--) {
    b[k] /= col(k, k);
    dense_daxpy(k - 1, -b[k], &col(1, k), &b[1]);
  }
}

int DColMatrix::solve(DVector& b, LVector& piv) {
  const int info = factor(piv);
  if (info == 0) solve_factored(b, piv);
  return info;
}

void DColMatrix::print_table(FILE* f, const char* caption, int digits, int block) const {
  print_table_with(f, caption, digits + 1, block, [&](int32_t i, int32_t j) { print_element(f, col(i, j), digits); });
}
