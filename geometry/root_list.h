// RootList: the roots of a small polynomial that fall in (-lo, 1 + hi),
// both ends strict, with the solvers that append them (linear, quadratic,
// cubic). Used by the spline ray test, which needs the crossings of one
// cubic piece in order.
#pragma once

#include "containers/dvector.h"

struct RootList {
  DVector roots{"roots"};
  double lo = 0;
  double hi = 0;

  // Appends r when -lo < r < 1 + hi.
  void offer(double r);
};

// a r + b = 0.
void linear_root_in(RootList& list, double a, double b);
// a r^2 + b r + c = 0; linear when a = 0 or |b| 1e-6 > |a|; a double root
// is offered twice.
void quadratic_roots_in(RootList& list, double a, double b, double c);
// a3 r^3 + a2 r^2 + a1 r + a0 = 0; quadratic when the cubic term is
// negligible.
void cubic_roots_in(RootList& list, double a3, double a2, double a1, double a0);
