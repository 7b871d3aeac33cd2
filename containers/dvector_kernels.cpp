#include "containers/dvector_kernels.h"

using LD = long double;

void dvk_negate(double* v, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] = -v[i];
}
void dvk_abs(double* v, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (v[i] < 0.0) v[i] = -v[i];
}
void dvk_copy(double* v, const double* x, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] = x[i];
}
void dvk_add(double* v, const double* x, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] += x[i];
}
void dvk_sub(double* v, const double* x, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] -= x[i];
}
void dvk_mul(double* v, const double* x, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] *= x[i];
}
void dvk_div(double* v, const double* x, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] /= x[i];
}
void dvk_addw(double* v, const double* x, double w, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] = x[i] * w + v[i];
}
void dvk_subw(double* v, const double* x, double w, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] = v[i] - x[i] * w;
}
void dvk_addc(double* v, double k, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] += k;
}
void dvk_subc(double* v, double k, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] -= k;
}
void dvk_mulc(double* v, double k, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] *= k;
}
void dvk_divc(double* v, double k, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] /= k;
}
void dvk_sum(double* v, const double* x, const double* y, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] = x[i] + y[i];
}
void dvk_diff(double* v, const double* x, const double* y, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] = x[i] - y[i];
}
void dvk_prod(double* v, const double* x, const double* y, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] = x[i] * y[i];
}
void dvk_quot(double* v, const double* x, const double* y, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] = x[i] / y[i];
}

void dvk_twosum(double* v, const double* x, double a, const double* y, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] = static_cast<double>(LD(a) * y[i] + x[i]);
}
void dvk_twosum_norms(double* v, const double* x, double a, const double* y, int32_t n,
                      long double& sum_v, long double& sum_ay) {
  LD sv = sum_v, say = sum_ay;
  for (int32_t i = 0; i < n; ++i) {
    const LD t = LD(a) * y[i];
    const double r = static_cast<double>(t + x[i]);
    v[i] = r;
    sv += r * r;
    say += t * t;
  }
  sum_v = sv;
  sum_ay = say;
}
void dvk_twosum_ab(double* v, double a, const double* x, double b, const double* y, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] = static_cast<double>(LD(a) * x[i] + LD(b) * y[i]);
}
void dvk_threesum(double* v, const double* x, double a, const double* y, double b, const double* z,
                  int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] = static_cast<double>((LD(a) * y[i] + x[i]) + LD(b) * z[i]);
}
void dvk_threesum_abc(double* v, double a, const double* x, double b, const double* y, double c,
                      const double* z, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    v[i] = static_cast<double>((LD(a) * x[i] + LD(b) * y[i]) + LD(c) * z[i]);
}

long double dvk_selfdot_ext(const double* v, int32_t n) {
  LD s = 0;
  for (int32_t i = 0; i < n; ++i) s += LD(v[i]) * v[i];
  return s;
}
long double dvk_selfdot_dterms(const double* v, int32_t n) {
  LD s = 0;
  for (int32_t i = 0; i < n; ++i) s += v[i] * v[i];
  return s;
}
long double dvk_dot(const double* x, const double* y, int32_t n) {
  LD s = 0;
  for (int32_t i = 0; i < n; ++i) s += LD(y[i]) * x[i];
  return s;
}
