// Hot loops of the complex vector family, over pointer and length.
//
// Every pointer addresses the first element of the run (0-based here; the
// callers pass &v[lo]). Products and quotients are the textbook formulas of
// DComplex in double precision, with no conjugation; sums have two double
// accumulators (real, imaginary) filled in index order. The checked public
// operations of DComplexVector and DComplexMatrix call these.
#pragma once

#include "containers/dcomplex.h"

// v[i] = -v[i] (both signs flipped).
void zk_negate(DComplex* v, long n);
void zk_copy(DComplex* v, const DComplex* x, long n);
// v[i] op= x[i].
void zk_add(DComplex* v, const DComplex* x, long n);
void zk_sub(DComplex* v, const DComplex* x, long n);
void zk_mul(DComplex* v, const DComplex* x, long n);
void zk_div(DComplex* v, const DComplex* x, long n);
// v[i] = x[i]*w + v[i]; v[i] = v[i] - x[i]*w.
void zk_addw(DComplex* v, const DComplex* x, DComplex w, long n);
void zk_subw(DComplex* v, const DComplex* x, DComplex w, long n);
// v[i] op= k.
void zk_addc(DComplex* v, DComplex k, long n);
void zk_subc(DComplex* v, DComplex k, long n);
void zk_mulc(DComplex* v, DComplex k, long n);
void zk_divc(DComplex* v, DComplex k, long n);
// v[i] = k - v[i].
void zk_rsubc(DComplex* v, DComplex k, long n);
// v[i] = k*x[i].
void zk_mulc_of(DComplex* v, DComplex k, const DComplex* x, long n);
// v[i] = x[i] op y[i].
void zk_sum(DComplex* v, const DComplex* x, const DComplex* y, long n);
void zk_diff(DComplex* v, const DComplex* x, const DComplex* y, long n);
void zk_prod(DComplex* v, const DComplex* x, const DComplex* y, long n);
void zk_quot(DComplex* v, const DComplex* x, const DComplex* y, long n);
// Sum of v[i]*v[i] (complex squares, not moduli squared).
DComplex zk_selfdot(const DComplex* v, long n);
// Sum of x[i]*y[i], neither conjugated.
DComplex zk_dot(const DComplex* x, const DComplex* y, long n);
// v[i] = a*y[i] + x[i].
void zk_twosum(DComplex* v, const DComplex* x, DComplex a, const DComplex* y, long n);
// As zk_twosum; also adds the complex sums of v[i]^2 and (a*y[i])^2 into
// *r and *p.
void zk_twosum_norms(DComplex* v, const DComplex* x, DComplex a, const DComplex* y, long n,
                     DComplex* r, DComplex* p);
// v[i] = a*x[i] + b*y[i].
void zk_twosum_ab(DComplex* v, DComplex a, const DComplex* x, DComplex b, const DComplex* y,
                  long n);
// v[i] = (a*y[i] + x[i]) + b*z[i].
void zk_threesum(DComplex* v, const DComplex* x, DComplex a, const DComplex* y, DComplex b,
                 const DComplex* z, long n);
// v[i] = (a*x[i] + b*y[i]) + c*z[i].
void zk_threesum_abc(DComplex* v, DComplex a, const DComplex* x, DComplex b, const DComplex* y,
                     DComplex c, const DComplex* z, long n);
