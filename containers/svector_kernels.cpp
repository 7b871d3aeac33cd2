/*
 * Widens float elements to double and adds terms in index order; an empty range leaves the
 * caller's sums as they were.
 */
#include "containers/svector_kernels.h"

void svk_twosum_norms(float* v, const float* x, float a, const float* y, int32_t n, double& sum_v,
                      double& sum_ay) {
  double sv = sum_v, say = sum_ay;
  for (int32_t i = 0; i < n; ++i) {
    // x[i] and y[i] are read before v[i] is stored, so v may be either.
    const double t = double(a) * y[i];
    const float r = static_cast<float>(x[i] + t);
    v[i] = r;
    const float rr = r * r;
    sv += rr;
    say += t * t;
  }
  sum_v = sv;
  sum_ay = say;
}

double svk_dot(const float* x, const float* y, int32_t n) {
  double s = 0.0;
  for (int32_t i = 0; i < n; ++i) s += double(x[i]) * y[i];
  return s;
}
