// Hot loops of the dense matrices over plain row-major arrays (0-based).
//
// Functions ending in _ext hold every running sum in long double (80-bit on
// x86-64) and round it to double once; the others sum in double. Each
// result element is summed over its inner index in ascending order, so the
// results do not depend on how the loops are blocked. Outputs must not
// overlap inputs.
#pragma once

#include <cstdint>

// C (m x n) = A (m x k) * B (k x n).
void dense_matmul_ext(const double* A, const double* B, double* C, int32_t m, int32_t k, int32_t n);
void dense_matmul(const double* A, const double* B, double* C, int32_t m, int32_t k, int32_t n);
// C (p x q) = transpose(A) * B for A (r x p) and B (r x q).
void dense_matmul_tn_ext(const double* A, const double* B, double* C, int32_t r, int32_t p, int32_t q);
// C (m x p) = A (m x k) * transpose(B) for B (p x k).
void dense_matmul_nt(const double* A, const double* B, double* C, int32_t m, int32_t k, int32_t p);

// y (m) = A (m x n) * x (n); mode 0 sets y, +1 adds, -1 subtracts the
// product (rounded once before it is applied).
void dense_mv_ext(const double* A, const double* x, double* y, int32_t m, int32_t n, int mode);
// y (n) = transpose(A) (A m x n) * x (m); mode as dense_mv_ext.
void dense_mtv_ext(const double* A, const double* x, double* y, int32_t m, int32_t n, int mode);

// y[i] += a * x[i], i = 0..n-1.
void dense_daxpy(int32_t n, double a, const double* x, double* y);
