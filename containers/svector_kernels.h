// The hot loops of the float vectors, over a pointer to the first element
// and a count; SVector's serial, range and threaded forms all run these.
// Single-element operations compute in float. Linear combinations form
// each element in double from the widened operands and round it once to
// float. Sums accumulate in double.
#pragma once

#include <cstdint>

void svk_negate(float* v, int32_t n);
void svk_abs(float* v, int32_t n);
void svk_copy(float* v, const float* x, int32_t n);
void svk_add(float* v, const float* x, int32_t n);
void svk_sub(float* v, const float* x, int32_t n);
void svk_mul(float* v, const float* x, int32_t n);
void svk_div(float* v, const float* x, int32_t n);
// v = x * w + v; v = v - x * w (the product rounded to float first).
void svk_addw(float* v, const float* x, float w, int32_t n);
void svk_subw(float* v, const float* x, float w, int32_t n);
void svk_addc(float* v, float k, int32_t n);
void svk_subc(float* v, float k, int32_t n);
void svk_mulc(float* v, float k, int32_t n);
void svk_divc(float* v, float k, int32_t n);
void svk_sum(float* v, const float* x, const float* y, int32_t n);
void svk_diff(float* v, const float* x, const float* y, int32_t n);
void svk_prod(float* v, const float* x, const float* y, int32_t n);
void svk_quot(float* v, const float* x, const float* y, int32_t n);

// v = a y + x.
void svk_twosum(float* v, const float* x, float a, const float* y, int32_t n);
// The same; adds the squares of the stored v (terms in float) and of a y
// (terms in double) to the two sums.
void svk_twosum_norms(float* v, const float* x, float a, const float* y, int32_t n, double& sum_v,
                      double& sum_ay);
// v = a x + b y.
void svk_twosum_ab(float* v, float a, const float* x, float b, const float* y, int32_t n);
// v = (a y + x) + b z.
void svk_threesum(float* v, const float* x, float a, const float* y, float b, const float* z,
                  int32_t n);
// v = (a x + b y) + c z.
void svk_threesum_abc(float* v, float a, const float* x, float b, const float* y, float c,
                      const float* z, int32_t n);

// Sum of v[i]^2 with each element widened and squared in double.
double svk_selfdot_dterms(const float* v, int32_t n);
// Sum of v[i]^2 with each square formed in float, then widened.
double svk_selfdot_fterms(const float* v, int32_t n);
// Sum of x[i] y[i], products of the widened elements in double.
double svk_dot(const float* x, const float* y, int32_t n);
