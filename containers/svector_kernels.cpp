#include "containers/svector_kernels.h"

void svk_negate(float* v, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] = -v[i];
}
void svk_abs(float* v, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (v[i] < 0.0f) v[i] = -v[i];
}
void svk_copy(float* v, const float* x, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] = x[i];
}
void svk_add(float* v, const float* x, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] += x[i];
}
void svk_sub(float* v, const float* x, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] -= x[i];
}
void svk_mul(float* v, const float* x, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] *= x[i];
}
void svk_div(float* v, const float* x, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] /= x[i];
}
void svk_addw(float* v, const float* x, float w, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const float p = x[i] * w;
    v[i] = p + v[i];
  }
}
void svk_subw(float* v, const float* x, float w, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const float p = x[i] * w;
    v[i] = v[i] - p;
  }
}
void svk_addc(float* v, float k, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] += k;
}
void svk_subc(float* v, float k, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] -= k;
}
void svk_mulc(float* v, float k, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] *= k;
}
void svk_divc(float* v, float k, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] /= k;
}
void svk_sum(float* v, const float* x, const float* y, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] = x[i] + y[i];
}
void svk_diff(float* v, const float* x, const float* y, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] = x[i] - y[i];
}
void svk_prod(float* v, const float* x, const float* y, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] = x[i] * y[i];
}
void svk_quot(float* v, const float* x, const float* y, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] = x[i] / y[i];
}

void svk_twosum(float* v, const float* x, float a, const float* y, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] = static_cast<float>(double(a) * y[i] + x[i]);
}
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
  for (int32_t i = 0; i < n; ++i) v[i] = static_cast<float>(double(a) * x[i] + double(b) * y[i]);
}
void svk_threesum(float* v, const float* x, float a, const float* y, float b, const float* z,
                  int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    v[i] = static_cast<float>((double(a) * y[i] + x[i]) + double(b) * z[i]);
}
void svk_threesum_abc(float* v, float a, const float* x, float b, const float* y, float c,
                      const float* z, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    v[i] = static_cast<float>((double(a) * x[i] + double(b) * y[i]) + double(c) * z[i]);
}

double svk_selfdot_dterms(const float* v, int32_t n) {
  double s = 0.0;
  for (int32_t i = 0; i < n; ++i) s += double(v[i]) * v[i];
  return s;
}
double svk_selfdot_fterms(const float* v, int32_t n) {
  double s = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const float sq = v[i] * v[i];
    s += sq;
  }
  return s;
}
double svk_dot(const float* x, const float* y, int32_t n) {
  double s = 0.0;
  for (int32_t i = 0; i < n; ++i) s += double(x[i]) * y[i];
  return s;
}
