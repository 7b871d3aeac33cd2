// The hot loops of the double vectors, over a pointer to the first element
// and a count. DVector's serial, range and threaded forms all run these, so
// there is one place to optimise and one to benchmark (bench/).
// Linear combinations form each element in extended precision and round it
// once; sums accumulate in extended precision (long double).
#pragma once

#include <cstdint>

void dvk_negate(double* v, int32_t n);
void dvk_abs(double* v, int32_t n);
void dvk_copy(double* v, const double* x, int32_t n);
void dvk_add(double* v, const double* x, int32_t n);
void dvk_sub(double* v, const double* x, int32_t n);
void dvk_mul(double* v, const double* x, int32_t n);
void dvk_div(double* v, const double* x, int32_t n);
// v = x * w + v; v = v - x * w (in double).
void dvk_addw(double* v, const double* x, double w, int32_t n);
void dvk_subw(double* v, const double* x, double w, int32_t n);
void dvk_addc(double* v, double k, int32_t n);
void dvk_subc(double* v, double k, int32_t n);
void dvk_mulc(double* v, double k, int32_t n);
void dvk_divc(double* v, double k, int32_t n);
void dvk_sum(double* v, const double* x, const double* y, int32_t n);
void dvk_diff(double* v, const double* x, const double* y, int32_t n);
void dvk_prod(double* v, const double* x, const double* y, int32_t n);
void dvk_quot(double* v, const double* x, const double* y, int32_t n);

// v = a y + x.
void dvk_twosum(double* v, const double* x, double a, const double* y, int32_t n);
// The same; adds the squares of the stored v (terms in double) and of a y
// (terms in extended precision) to the two sums.
void dvk_twosum_norms(double* v, const double* x, double a, const double* y, int32_t n,
                      long double& sum_v, long double& sum_ay);
// v = a x + b y.
void dvk_twosum_ab(double* v, double a, const double* x, double b, const double* y, int32_t n);
// v = (a y + x) + b z.
void dvk_threesum(double* v, const double* x, double a, const double* y, double b, const double* z,
                  int32_t n);
// v = (a x + b y) + c z.
void dvk_threesum_abc(double* v, double a, const double* x, double b, const double* y, double c,
                      const double* z, int32_t n);

// Sum of v[i]^2 with the terms formed in extended precision.
long double dvk_selfdot_ext(const double* v, int32_t n);
// Sum of v[i]^2 with the terms formed in double.
long double dvk_selfdot_dterms(const double* v, int32_t n);
// Sum of x[i] y[i] with the terms formed in extended precision.
long double dvk_dot(const double* x, const double* y, int32_t n);
