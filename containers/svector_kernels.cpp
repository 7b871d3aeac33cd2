#include "containers/svector_kernels.h"

#include "containers/real_vector_kernels.h"

namespace rk = real_kernels;

void svk_negate(float* v, int32_t n) { rk::negate(v, n); }
void svk_abs(float* v, int32_t n) { rk::abs(v, n); }
void svk_copy(float* v, const float* x, int32_t n) { rk::copy(v, x, n); }
void svk_add(float* v, const float* x, int32_t n) { rk::add(v, x, n); }
void svk_sub(float* v, const float* x, int32_t n) { rk::sub(v, x, n); }
void svk_mul(float* v, const float* x, int32_t n) { rk::mul(v, x, n); }
void svk_div(float* v, const float* x, int32_t n) { rk::div(v, x, n); }
void svk_addw(float* v, const float* x, float w, int32_t n) { rk::addw(v, x, w, n); }
void svk_subw(float* v, const float* x, float w, int32_t n) { rk::subw(v, x, w, n); }
void svk_addc(float* v, float k, int32_t n) { rk::addc(v, k, n); }
void svk_subc(float* v, float k, int32_t n) { rk::subc(v, k, n); }
void svk_mulc(float* v, float k, int32_t n) { rk::mulc(v, k, n); }
void svk_divc(float* v, float k, int32_t n) { rk::divc(v, k, n); }
void svk_sum(float* v, const float* x, const float* y, int32_t n) { rk::sum(v, x, y, n); }
void svk_diff(float* v, const float* x, const float* y, int32_t n) { rk::diff(v, x, y, n); }
void svk_prod(float* v, const float* x, const float* y, int32_t n) { rk::prod(v, x, y, n); }
void svk_quot(float* v, const float* x, const float* y, int32_t n) { rk::quot(v, x, y, n); }

void svk_twosum(float* v, const float* x, float a, const float* y, int32_t n) {
  rk::twosum<double>(v, x, a, y, n);
}
// The squares of the stored values and the operand order are this
// family's own, so this loop and the dot product are not shared.
void svk_twosum_norms(float* v, const float* x, float a, const float* y, int32_t n, double& sum_v,
                      double& sum_ay) {
  double sv = sum_v, say = sum_ay;
  for (int32_t i = 0; i < n; ++i) {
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
void svk_twosum_ab(float* v, float a, const float* x, float b, const float* y, int32_t n) {
  rk::twosum_ab<double>(v, a, x, b, y, n);
}
void svk_threesum(float* v, const float* x, float a, const float* y, float b, const float* z,
                  int32_t n) {
  rk::threesum<double>(v, x, a, y, b, z, n);
}
void svk_threesum_abc(float* v, float a, const float* x, float b, const float* y, float c,
                      const float* z, int32_t n) {
  rk::threesum_abc<double>(v, a, x, b, y, c, z, n);
}

double svk_selfdot_dterms(const float* v, int32_t n) {
  return rk::selfdot_wide_terms<double>(v, n);
}
double svk_selfdot_fterms(const float* v, int32_t n) {
  return rk::selfdot_narrow_terms<double>(v, n);
}
double svk_dot(const float* x, const float* y, int32_t n) {
  double s = 0.0;
  for (int32_t i = 0; i < n; ++i) s += double(x[i]) * y[i];
  return s;
}
