/*
 * Out-of-line arithmetic and text output for complex values. The operations overwrite the object
 * and return it, so calls can be chained; printing goes through one shared formatter and a local
 * buffer.
 */
#include "containers/dcomplex.h"

#include "base/bstring.h"

#include <cmath>
#include <cstdio>

double DComplex::root_modulus() const {
  return std::sqrt(std::sqrt(re * re + im * im));
}

DComplex& DComplex::mul(double a, double b) {
  // Both parts are worked out before either is stored, because the imaginary part still needs the
  // old re.
  double r = re * a - im * b;
  double i = im * a + re * b;
  re = r;
  im = i;
  return *this;
}

DComplex& DComplex::div(double a, double b) {
  double d = a * a + b * b;
  double r = (re * a + im * b) / d;
  double i = (im * a - re * b) / d;
  re = r;
  im = i;
  return *this;
}

DComplex& DComplex::set_product(double a, double b, double c, double d) {
  re = a * c - b * d;
  im = b * c + a * d;
  return *this;
}

DComplex& DComplex::set_quotient(double a, double b, double c, double d) {
  double e = c * c + d * d;
  re = (a * c + b * d) / e;
  im = (b * c - a * d) / e;
  return *this;
}

DComplex& DComplex::set_log(double x, double y) {
  re = 0.5 * std::log(x * x + y * y);
  im = std::atan2(y, x);
  return *this;
}

DComplex& DComplex::set_exp(double x, double y) {
  double s, c;
  ::sincos(y, &s, &c);
  double e = std::exp(x);
  re = e * c;
  im = e * s;
  return *this;
}

// For (3, 4), r is 5, so re = sqrt(4) = 2 and t = sqrt(1) = 1; (3, -4) gives (2, -1).
DComplex& DComplex::set_sqrt(double a, double b) {
  double r = std::sqrt(a * a + b * b);
  re = std::sqrt((r + a) * 0.5);
  double t = std::sqrt((r - a) * 0.5);
  im = b < 0 ? -t : t;
  return *this;
}

void format_complex(char* buf, int n, const DComplex& z, int digits) {
  BString r, i;
  r.format_double(z.re, digits, false, false);
  i.format_double(z.im, digits, false, false);
  // Text longer than n - 1 characters is cut off, still terminated.
  std::snprintf(buf, static_cast<size_t>(n), "(%s,%s)", r.c_str(), i.c_str());
}

void DComplex::print(FILE* file, int digits) const {
  char buf[160];
  format_complex(buf, sizeof buf, *this, digits);
  std::fputs(buf, file);
}
