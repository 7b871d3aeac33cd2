// The two hot loops of the double vectors that differ from the float
// vectors' (the squares and the operand order are the family's own); the
// loops the two families share are templates in real_vector_kernels.h.
// Sums accumulate in extended precision (long double).
#pragma once

#include <cstdint>

// v = a y + x; adds the squares of the stored v (terms in double) and of
// a y (terms in extended precision) to the two sums.
void dvk_twosum_norms(double* v, const double* x, double a, const double* y, int32_t n,
                      long double& sum_v, long double& sum_ay);
// Sum of x[i] y[i] with the terms formed in extended precision.
long double dvk_dot(const double* x, const double* y, int32_t n);
