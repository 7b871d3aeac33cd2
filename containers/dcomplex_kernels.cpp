/*
 * Elementwise loops over 0-based arrays of complex values, built on the inline product and
 * quotient and the member mul and div. Each loop reads the operands at index i before it writes
 * v[i], so v may be the same array as an operand. With a shifted overlap, later steps would read
 * results already written. A count of zero or less leaves the arrays untouched.
 */
#include "containers/dcomplex_kernels.h"

namespace {
inline DComplex add(DComplex a, DComplex b) {
  return DComplex{a.re + b.re, a.im + b.im};
}
inline DComplex sub(DComplex a, DComplex b) {
  return DComplex{a.re - b.re, a.im - b.im};
}
}  // namespace

void zk_negate(DComplex* v, long n) {
  for (long i = 0; i < n; ++i) v[i] = DComplex{-v[i].re, -v[i].im};
}

void zk_copy(DComplex* v, const DComplex* x, long n) {
  for (long i = 0; i < n; ++i) v[i] = x[i];
}

void zk_add(DComplex* v, const DComplex* x, long n) {
  for (long i = 0; i < n; ++i) v[i] = add(v[i], x[i]);
}

void zk_sub(DComplex* v, const DComplex* x, long n) {
  for (long i = 0; i < n; ++i) v[i] = sub(v[i], x[i]);
}

void zk_mul(DComplex* v, const DComplex* x, long n) {
  for (long i = 0; i < n; ++i) v[i].mul(x[i].re, x[i].im);
}

// A finite element divided by (0, 0) becomes NaN in both parts, as 0/0 is formed, and the loop
// carries on.
void zk_div(DComplex* v, const DComplex* x, long n) {
  for (long i = 0; i < n; ++i) v[i].div(x[i].re, x[i].im);
}

// The weight applies to x, not v: v = (5, 0), x = (0, 1) and w = (0, 1) give (4, 0).
void zk_addw(DComplex* v, const DComplex* x, DComplex w, long n) {
  for (long i = 0; i < n; ++i) v[i] = add(complex_mul(x[i], w), v[i]);
}

void zk_subw(DComplex* v, const DComplex* x, DComplex w, long n) {
  for (long i = 0; i < n; ++i) v[i] = sub(v[i], complex_mul(x[i], w));
}

void zk_addc(DComplex* v, DComplex k, long n) {
  for (long i = 0; i < n; ++i) v[i] = add(v[i], k);
}

void zk_subc(DComplex* v, DComplex k, long n) {
  for (long i = 0; i < n; ++i) v[i] = sub(v[i], k);
}

void zk_mulc(DComplex* v, DComplex k, long n) {
  for (long i = 0; i < n; ++i) v[i].mul(k.re, k.im);
}

void zk_divc(DComplex* v, DComplex k, long n) {
  for (long i = 0; i < n; ++i) v[i].div(k.re, k.im);
}

// Reversed operands: k minus the element, where zk_subc takes the element minus k.
void zk_rsubc(DComplex* v, DComplex k, long n) {
  for (long i = 0; i < n; ++i) v[i] = sub(k, v[i]);
}

void zk_mulc_of(DComplex* v, DComplex k, const DComplex* x, long n) {
  for (long i = 0; i < n; ++i) v[i] = complex_mul(k, x[i]);
}

void zk_sum(DComplex* v, const DComplex* x, const DComplex* y, long n) {
  for (long i = 0; i < n; ++i) v[i] = add(x[i], y[i]);
}

void zk_diff(DComplex* v, const DComplex* x, const DComplex* y, long n) {
  for (long i = 0; i < n; ++i) v[i] = sub(x[i], y[i]);
}

void zk_prod(DComplex* v, const DComplex* x, const DComplex* y, long n) {
  for (long i = 0; i < n; ++i) v[i] = complex_mul(x[i], y[i]);
}

void zk_quot(DComplex* v, const DComplex* x, const DComplex* y, long n) {
  for (long i = 0; i < n; ++i) v[i] = complex_div(x[i], y[i]);
}

// Sum of plain squares with no conjugate, so it is not a squared length: the single element (1, 2)
// gives (-3, 4).
DComplex zk_selfdot(const DComplex* v, long n) {
  double sr = 0.0, si = 0.0;
  for (long i = 0; i < n; ++i) {
    DComplex s = complex_mul(v[i], v[i]);
    sr += s.re;
    si += s.im;
  }
  return DComplex{sr, si};
}

// Neither operand is conjugated, so swapping x and y gives the same sum; an empty range gives (0,
// 0).
DComplex zk_dot(const DComplex* x, const DComplex* y, long n) {
  double sr = 0.0, si = 0.0;
  for (long i = 0; i < n; ++i) {
    DComplex s = complex_mul(x[i], y[i]);
    sr += s.re;
    si += s.im;
  }
  return DComplex{sr, si};
}

void zk_twosum(DComplex* v, const DComplex* x, DComplex a, const DComplex* y, long n) {
  for (long i = 0; i < n; ++i) v[i] = add(complex_mul(a, y[i]), x[i]);
}

// Does the work of zk_twosum and in the same pass adds the unconjugated squares of the result to r
// and of the a*y term to p. With x = 1, a = 2 and y = 1, v becomes 3, r grows by 9 and p by 4.
void zk_twosum_norms(DComplex* v, const DComplex* x, DComplex a, const DComplex* y, long n,
                     DComplex* r, DComplex* p) {
  // The sums continue from what r and p hold on entry, so the caller must set both first, to zero
  // for a fresh sum.
  double rr = r->re, ri = r->im, pr = p->re, pi = p->im;
  for (long i = 0; i < n; ++i) {
    DComplex t = complex_mul(a, y[i]);
    DComplex e = add(x[i], t);
    v[i] = e;
    DComplex e2 = complex_mul(e, e);
    DComplex t2 = complex_mul(t, t);
    rr += e2.re;
    ri += e2.im;
    pr += t2.re;
    pi += t2.im;
  }
  *r = DComplex{rr, ri};
  *p = DComplex{pr, pi};
}

void zk_twosum_ab(DComplex* v, DComplex a, const DComplex* x, DComplex b, const DComplex* y,
                  long n) {
  for (long i = 0; i < n; ++i) v[i] = add(complex_mul(a, x[i]), complex_mul(b, y[i]));
}

void zk_threesum(DComplex* v, const DComplex* x, DComplex a, const DComplex* y, DComplex b,
                 const DComplex* z, long n) {
  // The order of additions is part of the result in floating point: a*y + x is formed first, then
  // b*z is added.
  for (long i = 0; i < n; ++i) v[i] = add(add(complex_mul(a, y[i]), x[i]), complex_mul(b, z[i]));
}

void zk_threesum_abc(DComplex* v, DComplex a, const DComplex* x, DComplex b, const DComplex* y,
                     DComplex c, const DComplex* z, long n) {
  for (long i = 0; i < n; ++i)
    v[i] = add(add(complex_mul(a, x[i]), complex_mul(b, y[i])), complex_mul(c, z[i]));
}
