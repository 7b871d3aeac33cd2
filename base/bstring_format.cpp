// BString::format_double: the system's own number format, written by hand
// (not printf) so every print and dump shows numbers the same way.
//
// The digits come from extended-precision arithmetic (normalise to
// 1 <= m < 10, add half a unit of the last digit, peel digits off). Its
// result for most values is the exactly rounded decimal, which integer
// arithmetic gives much faster; the integer form is taken only where it
// provably gives the same digits, and every other value takes the
// extended-precision form.
#include "base/bstring_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/bstring.h"

namespace {

constexpr uint64_t kPow10[20] = {1ull,
                                 10ull,
                                 100ull,
                                 1000ull,
                                 10000ull,
                                 100000ull,
                                 1000000ull,
                                 10000000ull,
                                 100000000ull,
                                 1000000000ull,
                                 10000000000ull,
                                 100000000000ull,
                                 1000000000000ull,
                                 10000000000000ull,
                                 100000000000000ull,
                                 1000000000000000ull,
                                 10000000000000000ull,
                                 100000000000000000ull,
                                 1000000000000000000ull,
                                 10000000000000000000ull};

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

// The form of a number of decimal exponent e in d characters.
struct Shape {
  bool fixed;
  int chars;  // characters of the mantissa in exponent form
  int sig;    // significant digits shown
};

Shape shape_of(int d, int e, bool append_exponent) {
  const int w = exponent_width(e);
  Shape s;
  s.fixed = d > e + 1 && e >= (append_exponent ? -2 : -w) && e <= 8;
  s.chars = s.fixed ? d : (append_exponent ? d : d - w);
  if (s.fixed)
    s.sig = e >= 0 ? d - 1 : d - 1 + e;
  else
    s.sig = s.chars >= 2 ? s.chars - 1 : 1;
  if (s.sig < 1) s.sig = 1;
  return s;
}

constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The mantissa digits of the extended-precision form, one at a time: m
// becomes the remainder scaled by 10.
struct ExtendedDigits {
  long double m;
  void take(char* out, int n) {
    for (int i = 0; i < n; ++i) {
      int digit = static_cast<int>(m);
      if (digit < 0) digit = 0;
      if (digit > 9) digit = 9;
      m = (m - digit) * 10.0L;
      out[i] = static_cast<char>('0' + digit);
    }
  }
};

// Digits already rounded, zeros past them. A take copies a fixed 24
// characters (the most a number shows is 18), which the output's room
// holds; what lies past the digits taken is written over or past the end.
struct ExactDigits {
  static constexpr int kCopy = 24;
  char text[2 * kCopy];
  int at = 0;
  ExactDigits() { std::memset(text, '0', sizeof text); }
  // The sig digits of whole, which has that many.
  void set(uint64_t whole, int sig) {
    char* q = text + sig;
    while (whole >= 100) {
      const uint64_t r = whole % 100;
      whole /= 100;
      q -= 2;
      std::memcpy(q, kPairs + 2 * r, 2);
    }
    if (whole >= 10) {
      q -= 2;
      std::memcpy(q, kPairs + 2 * whole, 2);
    } else {
      *--q = static_cast<char>('0' + whole);
    }
  }
  void take(char* out, int n) {
    std::memcpy(out, text + at, kCopy);
    at += n;
  }
};

// The mantissa (its digits from source, already rounded) and exponent of a
// number of decimal exponent e after the sign at out[k]; the length. out
// has bstring_format::kTextRoom characters.
template <class Digits>
int lay_out(char* out, int k, Digits& source, int d, int e, const Shape& s, bool trim_zeros) {
  int point = -1;
  if (s.fixed) {
    if (e >= 0) {
      // d places: e + 1 digits, the point, the other digits.
      source.take(out + k, e + 1);
      k += e + 1;
      point = k;
      out[k++] = '.';
      source.take(out + k, d - e - 2);
      k += d - e - 2;
    } else {
      const int mantissa_start = k;
      out[k++] = '0';
      point = k;
      out[k++] = '.';
      // All the leading zeros, even past the width: a width too narrow for
      // them still shows one significant digit, in its true decimal place.
      for (int z = 0; z < -e - 1; ++z) out[k++] = '0';
      const int n = std::max(1, d - (k - mantissa_start));
      source.take(out + k, n);
      k += n;
    }
  } else {
    source.take(out + k, 1);
    ++k;
    if (s.chars >= 2) {
      point = k;
      out[k++] = '.';
      source.take(out + k, s.chars - 2);
      k += s.chars - 2;
    }
  }

  if (trim_zeros && point >= 0)
    while (k > point + 1 && out[k - 1] == '0') --k;
  if (s.fixed && point >= 0 && k == point + 1) --k;

  if (!s.fixed) {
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
  return k;
}

// The extended-precision form departs from the exact decimal only through
// its rounding errors: at most 20 steps of normalisation, the added half
// unit and the digit steps keep it within 1.25e-17 of the exact mantissa.
// Within that exponent range, away from both ends of the decade (where its
// normalisation may land one exponent off) and away from a rounding tie by
// a margin above that error, both give the same digits.
constexpr int kExactExponent = 20;
constexpr int kExactDigits = 15;
// 2^-kTieShift[sig] >= 1e-16 * 10^(sig - 1): the margin from a tie, in
// units of the last digit.
constexpr int kTieShift[kExactDigits + 1] = {0,  53, 49, 46, 43, 39, 36, 33,
                                             29, 26, 23, 19, 16, 13, 9,  6};

// The exact digits of x > 0 (or zero) in the form of d characters, or
// only their form without the digits: false where the extended-precision
// form must give them.
template <bool kDigits>
bool exact_digits(double x, int d, bool append_exponent, int& e, Shape& s, ExactDigits* digits) {
  if (x == 0) {
    e = 0;
    s = shape_of(d, 0, append_exponent);
    return true;  // all zeros
  }
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const int biased = static_cast<int>(bits >> 52) & 0x7ff;
  if (biased == 0 || biased == 0x7ff) return false;  // subnormal, or not finite
  const uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  const int shift = 1075 - biased;  // x = mantissa / 2^shift
  // x lies in [2^p, 2^(p+1)): its decimal exponent is floor(p log10 2) or
  // one more. 78913 / 2^18 is log10 2 within 1e-6, which gives that floor
  // over the exponents taken here; a wrong guess elsewhere only falls back.
  const int p = biased - 1023;
  const int low = p >= 0 ? (p * 78913) >> 18 : -((-p * 78913 + (1 << 18) - 1) >> 18);
  for (e = low; e <= low + 1; ++e) {
    if (e < -kExactExponent || e > kExactExponent) return false;
    s = shape_of(d, e, append_exponent);
    if (s.sig > kExactDigits) return false;
    const int k = s.sig - 1 - e;  // x * 10^k holds sig digits before the point
    if (k < 0 || k > 19 || shift <= kTieShift[s.sig] || shift >= 128) return false;
    const unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * kPow10[k];
    uint64_t whole = static_cast<uint64_t>(scaled >> shift);
    if (whole >= kPow10[s.sig]) continue;  // one decade up
    // At either end of the decade the normalisation may land one off.
    if (whole <= kPow10[s.sig - 1] || whole == kPow10[s.sig] - 1) return false;
    // The form alone holds whichever way a tie goes: the rounded digits
    // never reach the next decade (whole < 10^sig - 1).
    if constexpr (kDigits) {
      const unsigned __int128 part = scaled - (static_cast<unsigned __int128>(whole) << shift);
      const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
      const unsigned __int128 off = part >= half ? part - half : half - part;
      if ((off >> (shift - kTieShift[s.sig])) == 0) return false;  // too near a tie
      if (part > half) ++whole;
      digits->set(whole, s.sig);
    }
    return true;
  }
  return false;
}

int special_text(char* out, double value) {
  const char* text = std::isnan(value) ? " NaN" : value < 0 ? "-Inf" : " Inf";
  std::memcpy(out, text, 5);
  return 4;
}

int clamp_digits(int digits) {
  return (digits <= 0 || digits > 18) ? 18 : digits;
}

}  // namespace

namespace bstring_format {

int format_double_text_extended(char* out, double value, int digits, bool trim_zeros,
                                bool append_exponent) {
  if (!std::isfinite(value)) return special_text(out, value);
  const int d = clamp_digits(digits);
  int k = 0;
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

  const Shape s = shape_of(d, e, append_exponent);
  m += 0.5L / power10(s.sig - 1);
  if (m >= 10.0L) {
    m /= 10.0L;
    ++e;
  }
  ExtendedDigits source{m};
  return lay_out(out, k, source, d, e, s, trim_zeros);
}

int format_double_text(char* out, double value, int digits, bool trim_zeros, bool append_exponent) {
  if (!std::isfinite(value)) return special_text(out, value);
  const int d = clamp_digits(digits);
  int e;
  Shape s;
  ExactDigits source;
  if (!exact_digits<true>(std::fabs(value), d, append_exponent, e, s, &source))
    return format_double_text_extended(out, value, digits, trim_zeros, append_exponent);
  out[0] = value < 0 ? '-' : ' ';
  return lay_out(out, 1, source, d, e, s, trim_zeros);
}

int format_double_shown(double value, int digits, bool append_exponent) {
  if (!std::isfinite(value)) return -1;
  if (value == 0) return 0;
  int e;
  Shape s;
  // Where the digits are exact, the text shows all sig of them, the first
  // nonzero.
  if (!exact_digits<false>(std::fabs(value), clamp_digits(digits), append_exponent, e, s, nullptr))
    return -1;
  return s.sig;
}

int printf_g_text(char* out, double value) {
  // The standard gives this conversion printf's text at the same precision.
  const std::to_chars_result r =
      std::to_chars(out, out + kTextRoom - 1, value, std::chars_format::general, 6);
  *r.ptr = '\0';
  return static_cast<int>(r.ptr - out);
}

}  // namespace bstring_format

void BString::format_double(double value, int digits, bool trim_zeros, bool append_exponent) {
  char out[bstring_format::kTextRoom];
  bstring_format::format_double_text(out, value, digits, trim_zeros, append_exponent);
  assign_cstr(out);
}
