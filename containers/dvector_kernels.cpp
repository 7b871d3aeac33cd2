#include "containers/dvector_kernels.h"

#include "containers/real_vector_kernels.h"

using LD = long double;

namespace rk = real_kernels;

void dvk_negate(double* v, int32_t n) { rk::negate(v, n); }
void dvk_abs(double* v, int32_t n) { rk::abs(v, n); }
void dvk_copy(double* v, const double* x, int32_t n) { rk::copy(v, x, n); }
void dvk_add(double* v, const double* x, int32_t n) { rk::add(v, x, n); }
void dvk_sub(double* v, const double* x, int32_t n) { rk::sub(v, x, n); }
void dvk_mul(double* v, const double* x, int32_t n) { rk::mul(v, x, n); }
void dvk_div(double* v, const double* x, int32_t n) { rk::div(v, x, n); }
void dvk_addw(double* v, const double* x, double w, int32_t n) { rk::addw(v, x, w, n); }
void dvk_subw(double* v, const double* x, double w, int32_t n) { rk::subw(v, x, w, n); }
void dvk_addc(double* v, double k, int32_t n) { rk::addc(v, k, n); }
void dvk_subc(double* v, double k, int32_t n) { rk::subc(v, k, n); }
void dvk_mulc(double* v, double k, int32_t n) { rk::mulc(v, k, n); }
void dvk_divc(double* v, double k, int32_t n) { rk::divc(v, k, n); }
void dvk_sum(double* v, const double* x, const double* y, int32_t n) { rk::sum(v, x, y, n); }
void dvk_diff(double* v, const double* x, const double* y, int32_t n) { rk::diff(v, x, y, n); }
void dvk_prod(double* v, const double* x, const double* y, int32_t n) { rk::prod(v, x, y, n); }
void dvk_quot(double* v, const double* x, const double* y, int32_t n) { rk::quot(v, x, y, n); }

void dvk_twosum(double* v, const double* x, double a, const double* y, int32_t n) {
  rk::twosum<LD>(v, x, a, y, n);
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
  rk::twosum_ab<LD>(v, a, x, b, y, n);
}
void dvk_threesum(double* v, const double* x, double a, const double* y, double b, const double* z,
                  int32_t n) {
  rk::threesum<LD>(v, x, a, y, b, z, n);
}
void dvk_threesum_abc(double* v, double a, const double* x, double b, const double* y, double c,
                      const double* z, int32_t n) {
  rk::threesum_abc<LD>(v, a, x, b, y, c, z, n);
}

long double dvk_selfdot_ext(const double* v, int32_t n) {
  return rk::selfdot_wide_terms<LD>(v, n);
}
long double dvk_selfdot_dterms(const double* v, int32_t n) {
  return rk::selfdot_narrow_terms<LD>(v, n);
}
long double dvk_dot(const double* x, const double* y, int32_t n) {
  LD s = 0;
  for (int32_t i = 0; i < n; ++i) s += LD(y[i]) * x[i];
  return s;
}
