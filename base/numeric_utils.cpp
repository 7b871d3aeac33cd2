/*
 * Small stateless helpers for powers, array searches and byte reversal, plus two heap-debugging
 * hooks. The power functions combine table entries or repeated squares, and the typed searches
 * share one template. The byte swappers apply reverse_bytes to each word in turn.
 */
#include "base/numeric_utils.h"

#include "base/log.h"
#include "base/rt_exception.h"
#include "base/trace.h"

namespace {

constexpr double kPow2[16] = {1.0,    2.0,    4.0,    8.0,     16.0,    32.0,    64.0,    128.0,
                              256.0,  512.0,  1024.0, 2048.0,  4096.0,  8192.0,  16384.0, 32768.0};
constexpr double kPow10[10] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

// The bound is inclusive: values must hold last + 1 elements.
template <class T>
int index_of(const T* values, T value, int last) {
  for (int i = 0; i <= last; ++i)
    if (values[i] == value) return i;
  return 0;
}

}  // namespace

uint32_t power_of_2(uint16_t n) {
  // Shifting a 32-bit value by 32 or more is undefined, so 31 is the limit.
  if (n > 31) UNCLE("BAD POWER OF 2");
  return uint32_t{1} << n;
}

double pow2(uint16_t n) {
  double r = 1.0;
  // For n = 35 this multiplies by 65536 twice, and kPow2[3] = 8 completes 2^35.
  for (int g = n / 16; g > 0; --g) r *= 65536.0;
  return r * kPow2[n % 16];
}

double pow10(int16_t n) {
  // -32768 has no 16-bit negation: it would recurse for ever.
  if (n == INT16_MIN) return 1.0 / (pow10(INT16_MAX) * 10.0);
  if (n < 0) return 1.0 / pow10(static_cast<int16_t>(-n));
  if (n <= 9) return kPow10[n];
  // 25 splits into 12 and 13, then 6 + 6 and 6 + 7, which the table answers.
  int16_t h = static_cast<int16_t>(n / 2);
  return pow10(h) * pow10(static_cast<int16_t>(n - h));
}

double int_power(int n, double x) {
  if (n == 0) return 1.0;
  double r = 1.0;
  // Unsigned so that |INT_MIN| does not overflow.
  unsigned m = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
  // Each set bit of m multiplies in the current square: for n = 5, x = 2, r becomes 2, then 2 * 16
  // = 32.
  while (m > 0) {
    if (m & 1u) r *= x;
    x *= x;
    m /= 2;
  }
  if (n > 0) return r;
  // With x = 0 and n = -2, r is 0 and the result is 1e300.
  if (r < -1e-300 || r > 1e-300) return 1.0 / r;
  return r < 0 ? -1e300 : 1e300;
}

int index_of_char(const char* values, char value, int last) { return index_of(values, value, last); }
int index_of_short(const int16_t* values, int16_t value, int last) {
  return index_of(values, value, last);
}
int index_of_ushort(const uint16_t* values, uint16_t value, int last) {
  return index_of(values, value, last);
}
int index_of_int(const int32_t* values, int32_t value, int last) {
  return index_of(values, value, last);
}

void reverse_bytes(void* buffer, uint16_t n) {
  auto* b = static_cast<unsigned char*>(buffer);
  // With n = 0, j starts at -1 and nothing moves; an odd n leaves the middle byte in place.
  for (int i = 0, j = n - 1; i < j; ++i, --j) {
    unsigned char t = b[i];
    b[i] = b[j];
    b[j] = t;
  }
}

void swap_bytes4(void* data, uint16_t count) {
  auto* b = static_cast<unsigned char*>(data);
  // Works bytewise, so data needs no alignment; 01 02 03 04 becomes 04 03 02 01.
  for (int k = 0; k < count; ++k) reverse_bytes(b + 4 * k, 4);
}

void swap_bytes2(void* data, uint16_t count) {
  auto* b = static_cast<unsigned char*>(data);
  for (int k = 0; k < count; ++k) reverse_bytes(b + 2 * k, 2);
}

void gHeapDump(FILE* /*file*/, const char* /*title*/, bool /*detailed*/) {
  KX_TRACE("gHeapDump");
  // A thread without a call table writes nothing.
  tbtable* table = kx_trace.context()->tb;
  if (table != nullptr) table->print_chain(log_file(), 10);
}

bool heap_check(FILE* /*file*/, const char* /*title*/) { return true; }
