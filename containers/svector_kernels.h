// The two hot loops of the float vectors that differ from the double
// vectors' (the squares and the operand order are the family's own); the
// loops the two families share are templates in real_vector_kernels.h.
// Linear combinations form each element in double from the widened operands
// and round it once to float; sums accumulate in double.
#pragma once

#include <cstdint>

// v = a y + x; adds the squares of the stored v (terms in float) and of
// a y (terms in double) to the two sums.
void svk_twosum_norms(float* v, const float* x, float a, const float* y, int32_t n, double& sum_v,
                      double& sum_ay);
// Sum of x[i] y[i], products of the widened elements in double.
double svk_dot(const float* x, const float* y, int32_t n);
