// Powers from tables, the guarded integer power, array searches and byte
// order reversal.
#include "base/numeric_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/rt_exception.h"
#include "base/tests/log_capture.h"

TEST(NumericUtils, PowerOf2) {
  // The valid exponents run from 0 to 31, the bits of an unsigned 32-bit value; 32 throws instead
  // of wrapping.
  EXPECT_EQ(power_of_2(0), 1u);
  EXPECT_EQ(power_of_2(31), 2147483648u);
  // Constructing an RTException writes to the log, so the log is captured before the call that
  // throws.
  LogCapture log;
  try {
    power_of_2(32);
    FAIL() << "no error";
  } catch (RTException& e) {
    EXPECT_EQ(e.category(), 1);
    EXPECT_STREQ(e.message(), "BAD POWER OF 2");
  }
}

TEST(NumericUtils, Pow2AndPow10) {
  EXPECT_EQ(pow2(0), 1.0);
  EXPECT_EQ(pow2(16), 65536.0);
  EXPECT_EQ(pow2(1023), std::ldexp(1.0, 1023));
  // 1023 is the largest power of two a double holds; the next one is infinity rather than an
  // error.
  EXPECT_TRUE(std::isinf(pow2(1024)));
  EXPECT_EQ(pow10(0), 1.0);
  EXPECT_EQ(pow10(9), 1e9);
  EXPECT_EQ(pow10(-3), 1.0 / 1000.0);
  EXPECT_EQ(pow10(15), pow10(7) * pow10(8));
  // A negative power is the reciprocal of the whole positive one, not a product of two
  // reciprocals, which could round differently.
  EXPECT_EQ(pow10(-15), 1.0 / (pow10(7) * pow10(8)));
  // The ends of the 16-bit range: no endless recursion at -32768.
  EXPECT_TRUE(std::isinf(pow10(INT16_MAX)));
  // Negating -32768 does not fit in 16 bits. The result is the reciprocal of infinity, 0.
  EXPECT_EQ(pow10(INT16_MIN), 0.0);
}

// The exponent comes first. Exponent 0 gives 1 even for base 0. Negative powers are limited to
// 1e300 in size with the sign kept: the cube of -1e-101 is -1e-303, whose reciprocal -1e303
// becomes -1e300.
TEST(NumericUtils, IntPower) {
  struct Case {
    int n;
    double x, expected;
  } cases[] = {
      {0, 0.0, 1.0},       {0, 5.0, 1.0},         {3, 2.0, 8.0},         {10, -2.0, 1024.0},
      {-1, 4.0, 0.25},     {-2, 0.0, 1e300},      {-3, -1e-101, -1e300}, {-2, 2.0, 0.25},
      {5, 1.5, 7.59375},   {-1, -0.5, -2.0},
  };
  for (const Case& c : cases) EXPECT_EQ(int_power(c.n, c.x), c.expected) << c.n << " " << c.x;
}

TEST(NumericUtils, IndexSearches) {
  const int32_t ints[] = {5, 7, 9};
  // The last argument is the last index, not the count, so -1 means an empty array. The result 0
  // means either "found first" or "not found"; a caller has to look at element 0 to tell.
  EXPECT_EQ(index_of_int(ints, 9, 2), 2);
  EXPECT_EQ(index_of_int(ints, 4, 2), 0);
  EXPECT_EQ(index_of_int(ints, 9, 1), 0);  // beyond the last index
  EXPECT_EQ(index_of_int(ints, 5, -1), 0);
  const char chars[] = "abcb";
  // The first match wins: 'b' is also at index 3.
  EXPECT_EQ(index_of_char(chars, 'b', 3), 1);
  const int16_t shorts[] = {-1, 2, -3};
  EXPECT_EQ(index_of_short(shorts, -3, 2), 2);
  const uint16_t ushorts[] = {1, 65535};
  EXPECT_EQ(index_of_ushort(ushorts, 65535, 1), 1);
}

TEST(NumericUtils, ByteOrder) {
  unsigned char four[] = {1, 2, 3, 4};
  reverse_bytes(four, 4);
  EXPECT_EQ(memcmp(four, "\4\3\2\1", 4), 0);
  unsigned char five[] = {1, 2, 3, 4, 5};
  reverse_bytes(five, 5);
  // With an odd length the middle byte stays in place.
  EXPECT_EQ(memcmp(five, "\5\4\3\2\1", 5), 0);
  unsigned char one[] = {9};
  reverse_bytes(one, 1);
  reverse_bytes(one, 0);
  EXPECT_EQ(one[0], 9);
  unsigned char eight[] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The count is in groups of four bytes, not in bytes: 2 covers all eight.
  swap_bytes4(eight, 2);
  EXPECT_EQ(memcmp(eight, "\4\3\2\1\10\7\6\5", 8), 0);
  unsigned char pairs[] = {1, 2, 3, 4, 5};
  // Two pairs are swapped and the fifth byte is left alone.
  swap_bytes2(pairs, 2);
  EXPECT_EQ(memcmp(pairs, "\2\1\4\3\5", 5), 0);
}

TEST(NumericUtils, HeapHooks) {
  LogCapture log;
  // With a null file the dump goes to the log.
  gHeapDump(nullptr, "title", true);
  EXPECT_NE(log.text().find("<-gHeapDump "), std::string::npos);
  EXPECT_TRUE(heap_check(nullptr, "title"));
}
