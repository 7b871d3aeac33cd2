// BString::format_double: the system's own number format, written by hand
// (not printf) so every print and dump shows numbers the same way.
#include <cmath>

#include "base/bstring.h"

namespace {

int exponent_width(int e) {
  int a = e < 0 ? -e : e;
  if (a <= 9) return 3;
  if (a <= 99) return 4;
  return 5;
}

long double power10(int n) {
  long double r = 1.0L;
  for (int i = 0; i < n; ++i) r *= 10.0L;
  return r;
}

// The next mantissa digit; m becomes the remainder scaled by 10.
char next_digit(long double& m) {
  int digit = static_cast<int>(m);
  if (digit < 0) digit = 0;
  if (digit > 9) digit = 9;
  m = (m - digit) * 10.0L;
  return static_cast<char>('0' + digit);
}

}  // namespace

void BString::format_double(double value, int digits, bool trim_zeros, bool append_exponent) {
  char out[64];
  int k = 0;
  if (std::isnan(value)) {
    assign_cstr(" NaN");
    return;
  }
  if (std::isinf(value)) {
    assign_cstr(value < 0 ? "-Inf" : " Inf");
    return;
  }
  int d = (digits <= 0 || digits > 18) ? 18 : digits;
  out[k++] = value < 0 ? '-' : ' ';
  long double m = value < 0 ? -static_cast<long double>(value) : static_cast<long double>(value);

  // Normalised to 1 <= m < 10 over the whole range of a double, subnormals
  // included (the extended format holds every step without underflow); a
  // finite m always gets there.
  int e = 0;
  if (m >= 10.0L) {
    while (m >= 10.0L) {
      m /= 10.0L;
      ++e;
    }
  } else if (m > 0.0L && m < 1.0L) {
    while (m < 1.0L) {
      m *= 10.0L;
      --e;
    }
  }

  int w = exponent_width(e);
  bool fixed = d > e + 1 && e >= (append_exponent ? -2 : -w) && e <= 8;

  // Significant digits shown.
  int chars = fixed ? d : (append_exponent ? d : d - w);
  int sig;
  if (fixed)
    sig = e >= 0 ? d - 1 : d - 1 + e;
  else
    sig = chars >= 2 ? chars - 1 : 1;
  if (sig < 1) sig = 1;

  m += 0.5L / power10(sig - 1);
  if (m >= 10.0L) {
    m /= 10.0L;
    ++e;
  }

  int mantissa_start = k;
  int point = -1;
  if (fixed) {
    if (e >= 0) {
      for (int pos = 1; pos <= d; ++pos) {
        if (pos == e + 2) {
          point = k;
          out[k++] = '.';
        } else {
          out[k++] = next_digit(m);
        }
      }
    } else {
      out[k++] = '0';
      point = k;
      out[k++] = '.';
      // All the leading zeros, even past the width: a width too narrow for
      // them still shows one significant digit, in its true decimal place.
      for (int z = 0; z < -e - 1; ++z) out[k++] = '0';
      int produced = 0;
      while (k - mantissa_start < d || produced == 0) {
        out[k++] = next_digit(m);
        ++produced;
      }
    }
  } else {
    out[k++] = next_digit(m);
    if (chars >= 2) {
      point = k;
      out[k++] = '.';
      for (int i = 2; i < chars; ++i) out[k++] = next_digit(m);
    }
  }

  if (trim_zeros && point >= 0)
    while (k > point + 1 && out[k - 1] == '0') --k;
  if (fixed && point >= 0 && k == point + 1) --k;

  if (!fixed) {
    out[k++] = 'e';
    out[k++] = e < 0 ? '-' : '+';
    int a = e < 0 ? -e : e;
    char reversed[4];
    int n = 0;
    do {
      reversed[n++] = static_cast<char>('0' + a % 10);
      a /= 10;
    } while (a > 0);
    while (n > 0) out[k++] = reversed[--n];
  }
  out[k] = 0;
  assign_cstr(out);
}
