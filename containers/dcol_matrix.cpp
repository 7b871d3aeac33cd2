#include "containers/dcol_matrix.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/service_thread_vector.h"
#include "containers/dense_kernels.h"
#include "containers/dvector.h"
#include "containers/ivector.h"

// Constant-initialised, so it holds the default before any code runs; no
// constructor touches it, so the script's setting stays in force.
int MINTHREAD = kMinThreadDefault;

void minthread_reset() { MINTHREAD = kMinThreadDefault; }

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

}  // namespace

void DColMatrix::daxpy(int32_t n, const double* x, double* y, ServiceThreadVector* pool, double a) {
  if (n <= 0) return;
  if (pool != nullptr && pool->count() > 1) {
    DaxpyJob job{x, y, a};
    pool->parallel_service(daxpy_worker, &job, n, "DColMatrix::daxpy");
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
    // The column below the pivot, as a 1-based array of n - k entries.
    const double* pk = &col(k + 1, k) - 1;
    ServiceThreadVector* pool = (threads != nullptr && n - k > MINTHREAD) ? threads : nullptr;
    for (int32_t j = k + 1; j <= n; j++) {
      t = col(l, j);
      if (l != k) std::swap(col(l, j), col(k, j));
      daxpy(n - k, pk, &col(k + 1, j) - 1, pool, t);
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
