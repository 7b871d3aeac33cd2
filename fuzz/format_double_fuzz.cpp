// BString::format_double on raw bit patterns: 8 bytes of a double, then
// one byte each for the digit count and the flags. Checks that the text
// fits, that NaN and the infinities print as such, that an exponent form
// starts with a digit 1 to 9, and that the text reads back as a number of
// the same sign and magnitude (within the digits shown).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/bstring.h"
#include "fuzz/fuzz_support.h"

namespace {

double g_value = 0;
const char* g_text = "";

void require(bool ok) {
  if (ok) return;
  std::fprintf(stderr, "format_double(%.17g) gave \"%s\"\n", g_value, g_text);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kx_fuzz::set_up();
  if (size < sizeof(double)) return 0;
  double v;
  std::memcpy(&v, data, sizeof v);
  const int digits = size > 8 ? static_cast<int8_t>(data[8]) : 8;
  const uint8_t flags = size > 9 ? data[9] : 0;
  BString s;
  s.format_double(v, digits, (flags & 1) != 0, (flags & 2) != 0);
  const char* text = s.c_str();
  g_value = v;
  g_text = text;
  const size_t n = std::strlen(text);
  require(n >= 2 && n < 64);
  if (std::isnan(v)) {
    require(std::strcmp(text, " NaN") == 0);
    return 0;
  }
  if (std::isinf(v)) {
    require(std::strcmp(text, v < 0 ? "-Inf" : " Inf") == 0);
    return 0;
  }
  require(text[0] == (v < 0 ? '-' : ' '));
  const char* e = std::strchr(text, 'e');
  if (e && v != 0) require(text[1] >= '1' && text[1] <= '9');
  char* end = nullptr;
  // Read back in the extended format: a value near the largest double may
  // round up past it in the digits shown.
  const long double back = std::strtold(text, &end);
  require(end == text + n);
  if (v == 0) {
    require(back == 0);
  } else {
    // At least one significant digit is shown, rounded: within a factor of
    // 2 of the value (9.5 shows as "1.e+1", 0.0096 as "0.01").
    const long double ratio = back / v;
    require(ratio > 0.5 && ratio < 2.0);
  }
  return 0;
}
