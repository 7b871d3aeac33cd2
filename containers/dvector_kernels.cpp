/*
 * Runs the serial loops behind DVector's kernels, over 0-based arrays.
 */
#include "containers/dvector_kernels.h"

using LD = long double;

void dvk_twosum_norms(double* v, const double* x, double a, const double* y, int32_t n,
                      long double& sum_v, long double& sum_ay) {
  LD sv = sum_v, say = sum_ay;
  for (int32_t i = 0; i < n; ++i) {
    const LD t = LD(a) * y[i];
    const double r = static_cast<double>(t + x[i]);
    // x[i] and y[i] have been read by now, so v may be the same array as either.
    v[i] = r;
    sv += r * r;
    say += t * t;
  }
  sum_v = sv;
  sum_ay = say;
}

long double dvk_dot(const double* x, const double* y, int32_t n) {
  LD s = 0;
  for (int32_t i = 0; i < n; ++i) s += LD(y[i]) * x[i];
  return s;
}
