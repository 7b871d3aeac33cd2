// DComplex: a complex value of two doubles, real part first (16 bytes).
//
// The element type of DComplexVector, DComplexVector2 and DComplexMatrix and
// a plain value for the expression evaluator. Arithmetic uses the textbook
// formulas in double precision, with no scaling against overflow and no
// check for division by zero: IEEE infinities and NaNs pass through.
// Order is by modulus; equality needs both parts equal.
#pragma once

#include <cmath>
#include <cstdio>

struct DComplex {
  double re;
  double im;

  // Modulus sqrt(re*re + im*im) in double precision.
  double modulus() const { return std::sqrt(re * re + im * im); }

  // Square root of the modulus: sqrt(sqrt(re*re + im*im)).
  double root_modulus() const;

  // this := this * (a + ib); returns the new value.
  DComplex& mul(double a, double b);
  // this := this / (a + ib), denominator a*a + b*b; returns the new value.
  DComplex& div(double a, double b);
  // this := (a + ib) * (c + id).
  DComplex& set_product(double a, double b, double c, double d);
  // this := (a + ib) / (c + id).
  DComplex& set_quotient(double a, double b, double c, double d);
  // this := log(x + iy) = (0.5*log(x*x + y*y), atan2(y, x)).
  DComplex& set_log(double x, double y);
  // this := exp(x + iy), sine and cosine from one sincos call.
  DComplex& set_exp(double x, double y);
  // this := principal square root of (a + ib); the imaginary part takes the
  // sign of b only when b < 0, so (-4, -0.0) gives (0, 2).
  DComplex& set_sqrt(double a, double b);

  // Writes "(%s,%s)" with each part formatted by BString::format_double with
  // the given digit count (no trimming, no appended exponent).
  void print(FILE* file, int digits) const;
};

static_assert(sizeof(DComplex) == 16, "DComplex must be two packed doubles");

// Order by modulus.
inline bool operator<(const DComplex& a, const DComplex& b) {
  return a.modulus() < b.modulus();
}
inline bool operator>(const DComplex& a, const DComplex& b) {
  return a.modulus() > b.modulus();
}
// Equal exactly when both parts are equal.
inline bool operator==(const DComplex& a, const DComplex& b) {
  return a.re == b.re && a.im == b.im;
}
inline bool operator!=(const DComplex& a, const DComplex& b) {
  return !(a == b);
}

// Textbook complex product and quotient, in double.
inline DComplex complex_mul(const DComplex& x, const DComplex& y) {
  return DComplex{x.re * y.re - x.im * y.im, x.re * y.im + x.im * y.re};
}
inline DComplex complex_div(const DComplex& x, const DComplex& y) {
  double m = y.re * y.re + y.im * y.im;
  return DComplex{(x.re * y.re + x.im * y.im) / m, (x.im * y.re - x.re * y.im) / m};
}

// Writes the "(%s,%s)" element text of a complex value into buf (at most n
// bytes, terminator included); shared by every complex print.
void format_complex(char* buf, int n, const DComplex& z, int digits);
