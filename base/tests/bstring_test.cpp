// BString: the storage rule and its 16-bit limit, editing, comparison and
// search, the symbol-table hash, the number format and path splitting.
#include "base/bstring.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/bstring_format.h"

#include "base/tests/log_capture.h"

TEST(BString, StorageRule) {
  // The limit comes from the larger of length and requested limit, rounded down to a multiple of
  // 16, plus 15. So 16 gives 31, and 40 with a request of 10 gives 32 + 15 = 47. One more byte for
  // the terminator makes each block a multiple of 16.
  struct Case {
    int length, limit, expected_limit;
  } cases[] = {{0, 0, 15}, {15, 0, 15}, {16, 0, 31}, {0, 31, 31}, {0, 32, 47}, {40, 10, 47}, {65519, 0, 65519}};
  for (const Case& c : cases) {
    BString s(c.length, c.limit);
    EXPECT_EQ(s.limit(), c.expected_limit) << c.length << "," << c.limit;
    EXPECT_EQ(s.length(), c.length);
    EXPECT_EQ(s.c_str()[c.length], 0);
  }
  BString s("");
  EXPECT_EQ(s.limit(), 15);
  // Sixteen characters no longer fit in a limit of 15, so the storage grows by one step.
  s.assign_cstr("0123456789abcdef");
  EXPECT_EQ(s.limit(), 31);
  s.assign_cstr("x");
  EXPECT_EQ(s.limit(), 31);  // never shrinks
  EXPECT_STREQ(s.c_str(), "x");
}

TEST(BString, AssignMoveAndRelease) {
  BString empty_source;
  BString target;
  target.assign(empty_source);
  EXPECT_EQ(target.length(), 0);
  EXPECT_EQ(target.limit(), 15);  // storage allocated even for an empty source
  EXPECT_STREQ(target.data(), "");

  BString s("hello");
  // A null pointer is taken as the empty string, and the old text is dropped.
  s.assign_cstr(nullptr);
  EXPECT_EQ(s.length(), 0);
  EXPECT_STREQ(s.c_str(), "");

  BString source("moved text");
  // Kept to prove that the move hands over the storage itself, not a copy of the characters.
  const char* storage = source.data();
  BString dest("old");
  dest.move_from(source);
  EXPECT_EQ(dest.data(), storage);
  EXPECT_STREQ(dest.c_str(), "moved text");
  EXPECT_EQ(source.length(), 0);
  EXPECT_EQ(source.limit(), 0);
  EXPECT_EQ(source.data(), nullptr);
  // After a move data() is null while c_str() still gives an empty text, so code that may meet a
  // moved-from or released string should read it through c_str().
  EXPECT_STREQ(source.c_str(), "");

  BString copy(dest);
  EXPECT_STREQ(copy.c_str(), "moved text");
  // A copy owns storage of its own, so changing or releasing one string leaves the other alone.
  EXPECT_NE(copy.data(), dest.data());
  // Self-assignment, through a reference so the compiler does not refuse
  // the plain form.
  const BString& same = copy;
  copy = same;
  EXPECT_STREQ(copy.c_str(), "moved text");
  copy.release();
  EXPECT_EQ(copy.limit(), 0);
  EXPECT_EQ(copy.data(), nullptr);
}

TEST(BString, ResizeKeepsContentsAndNeverShrinks) {
  BString s("abc");
  // Cuts the text to two characters while asking for more room: 40 rounds to 47, and the
  // characters kept survive the new allocation.
  s.resize(2, 40);
  EXPECT_EQ(s.limit(), 47);
  EXPECT_STREQ(s.c_str(), "ab");
  // Growing the length writes no new characters. The string now counts three, but its third is the
  // NUL left by the cut, so length() and strlen disagree until someone fills it.
  s.resize(3, 0);
  EXPECT_EQ(s.length(), 3);
  EXPECT_STREQ(s.c_str(), "ab");  // the terminator written at 2 stays
  EXPECT_EQ(s.limit(), 47);
}

TEST(BString, LengthsClampAtTheSixteenBitLimit) {
  // Near the limit, growth must clamp, never wrap the 16-bit fields.
  BString s;
  // More pushes than the string can hold; those past the limit are dropped and leave the text as
  // it is.
  for (int i = 0; i < 65530; ++i) s.push('a' + i % 26);
  EXPECT_EQ(s.length(), BString::kMaxLength);
  EXPECT_EQ(s.limit(), BString::kMaxLength);
  EXPECT_EQ(s.c_str()[BString::kMaxLength], 0);
  // Positions given to at() start at 1, so the last character is the one pushed at index
  // kMaxLength - 1.
  EXPECT_EQ(s.at(BString::kMaxLength), 'a' + (BString::kMaxLength - 1) % 26);

  // A 16-bit length that wrapped would come out as 70000 - 65536 = 4464 here.
  BString big(std::string(70000, 'x').c_str());
  EXPECT_EQ(big.length(), BString::kMaxLength);
  big.append_cstr("yz");
  EXPECT_EQ(big.length(), BString::kMaxLength);
  BString two("ab");
  // Inserts before position 2, so 'a' stays in front and the x's follow. The combined text is too
  // long, and what no longer fits at the end is lost.
  two.insert(big, 2);
  EXPECT_EQ(two.length(), BString::kMaxLength);
  EXPECT_EQ(two.at(1), 'a');
  EXPECT_EQ(two.at(2), 'x');
}

TEST(BString, PushGrowsBySixteen) {
  BString s;
  // With no storage yet, the growth asks for a limit of 0 + 16, which the storage rule rounds to
  // 31.
  s.push('a');
  EXPECT_EQ(s.limit(), 31);
  for (int i = 0; i < 29; ++i) s.push('b');
  EXPECT_EQ(s.length(), 30);
  EXPECT_EQ(s.limit(), 31);
  s.push('c');  // length + 1 >= limit: grows by 16 first
  EXPECT_EQ(s.limit(), 47);
  EXPECT_EQ(s.pop(), static_cast<unsigned>('c'));
  EXPECT_EQ(s.pop(), static_cast<unsigned>('b'));
  BString empty;
  // Popping an empty string gives 0 and leaves the length at 0; a decrement would wrap the
  // unsigned field.
  EXPECT_EQ(empty.pop(), 0u);
  EXPECT_EQ(empty.length(), 0);
}

TEST(BString, EditingOperations) {
  BString s("hello world");
  // Positions start at 1 and the count is clipped to what is there, so this removes the blank and
  // "world".
  s.erase(6, 100);
  EXPECT_STREQ(s.c_str(), "hello");
  s.insert(BString("XY"), 1);
  EXPECT_STREQ(s.c_str(), "XYhello");
  // One past the last character is a valid place to insert and appends.
  s.insert(BString("!"), s.length() + 1);
  EXPECT_STREQ(s.c_str(), "XYhello!");
  s.remove_first("he");
  EXPECT_STREQ(s.c_str(), "XYllo!");
  s.remove_first("absent");
  EXPECT_STREQ(s.c_str(), "XYllo!");
  s.replace_char('l', 'L');
  EXPECT_STREQ(s.c_str(), "XYLLo!");
  s.lower();
  EXPECT_STREQ(s.c_str(), "xyllo!");
  s.upper();
  EXPECT_STREQ(s.c_str(), "XYLLO!");
  s.fill('z');
  EXPECT_STREQ(s.c_str(), "zzzzzz");

  // A null part adds nothing and does not end the list: "d" after it is still joined.
  s.join("a", "b", nullptr, "d");
  EXPECT_STREQ(s.c_str(), "abd");
  // Source and target are the same string here, and in the next call the source points into the
  // target's own buffer. Both must take the old length and characters before the terminator is
  // overwritten.
  s.append(s);
  EXPECT_STREQ(s.c_str(), "abdabd");
  s.append_cstr(s.c_str() + 3);
  EXPECT_STREQ(s.c_str(), "abdabdabd");

  BString sub;
  // The count is clipped at the end of the source: from position 3 only four characters are left.
  sub.assign_sub(BString("abcdef"), 3, 10);
  EXPECT_STREQ(sub.c_str(), "cdef");
  sub.assign_sub(BString("abc"), 5, 2);
  EXPECT_STREQ(sub.c_str(), "");
  BString fresh;
  fresh.assign_sub(BString("abc"), 9, 1);
  EXPECT_NE(fresh.data(), nullptr);  // storage even for an empty result
  BString self("abcdef");
  // Source and target overlap, so the characters must be moved down without spoiling those not yet
  // read.
  self.assign_sub(self, 2, 3);
  EXPECT_STREQ(self.c_str(), "bcd");

  // An array rather than a pointer to a literal, because the two functions change the characters
  // in place.
  char plain[] = "MiXed";
  cstring_upper(plain);
  EXPECT_STREQ(plain, "MIXED");
  cstring_lower(plain);
  EXPECT_STREQ(plain, "mixed");
}

TEST(BString, Trim) {
  // A text of blanks only is not emptied but keeps a single blank, whereas an empty text stays
  // empty. Blanks between other characters are not touched.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"  x  ", "x"}, {"   ", " "}, {"", ""}, {"a b", "a b"}, {" ab", "ab"}, {"ab ", "ab"}};
  for (const Case& c : cases) {
    BString s(c.in);
    s.trim();
    EXPECT_STREQ(s.c_str(), c.out) << "'" << c.in << "'";
  }
}

TEST(BString, GetLine) {
  const char* text = "ab\r\ncd";
  BString s;
  // The second argument is the position to start at, counted from 1, and the result is where the
  // next line starts. CR LF counts as one line end, so after "ab" at 1 and 2 the next line is at
  // 5.
  EXPECT_EQ(s.get_line(text, 1), 5);
  EXPECT_STREQ(s.c_str(), "ab");
  // The last line has no line end; the result 7 is one past the six characters of the text.
  EXPECT_EQ(s.get_line(text, 5), 7);
  EXPECT_STREQ(s.c_str(), "cd");
  // A LF at the start gives an empty line and moves on by one. In the next call a CR alone ends
  // the line as well, at position 3, so the result is 4.
  EXPECT_EQ(s.get_line("\nx\ry", 1), 2);
  EXPECT_STREQ(s.c_str(), "");
  EXPECT_EQ(s.get_line("\nx\ry", 2), 4);
  EXPECT_STREQ(s.c_str(), "x");
}

TEST(BString, CompareAndFind) {
  // The length decides before any character does, so this order is not alphabetical.
  // compare_nocase follows the same rule, as "Z" before "aa" shows below, but compare_cstr does
  // not.
  EXPECT_LT(BString("b").compare(BString("aa")), 0);  // shorter first
  EXPECT_LT(BString("abc").compare(BString("abd")), 0);
  EXPECT_EQ(BString("abc").compare(BString("abc")), 0);
  EXPECT_GT(BString("aa").compare_cstr("b"), -1000);
  EXPECT_LT(BString("aa").compare_cstr("b"), 0);  // plain strcmp, no length rule
  EXPECT_EQ(BString("ABC").compare_nocase(BString("abc")), 0);
  EXPECT_LT(BString("Z").compare_nocase(BString("aa")), 0);
  EXPECT_EQ(BString("Hello").compare_nocase_cstr("hELLO"), 0);

  BString s("abcabc");
  // A match is reported by its position counted from 1, which leaves 0 free for "not found". An
  // empty pattern matches at once, at 1.
  EXPECT_EQ(s.find(BString("ca")), 3);
  EXPECT_EQ(s.find(BString("x")), 0);
  EXPECT_EQ(s.find(BString("")), 1);
  EXPECT_EQ(s.find_cstr("bc"), 2);
  EXPECT_EQ(s.find_nocase(BString("CAB")), 3);
  // A pattern longer than the text must be refused before any character is compared, or the search
  // would run past the end.
  EXPECT_EQ(s.find_nocase(BString("abcabcabc")), 0);
  EXPECT_EQ(s.find_nocase(BString("")), 1);
}

TEST(BString, Hashes) {
  // Each step rotates the hash left by one and exclusive-ors the next character: 0x61 becomes
  // 0xC2, and 0xC2 ^ 0x62 = 0xA0. The member and the plain function must agree, as a name may be
  // hashed through either.
  EXPECT_EQ(BString("ab").hash(), 0xA0u);
  EXPECT_EQ(hash_cstr("ab"), 0xA0u);
  EXPECT_EQ(BString("").hash(), 0u);
  EXPECT_EQ(hash_cstr(""), 0u);
  // 33 characters: the first character's bits rotate a full turn and come
  // back in place (a plain shift would lose them).
  std::string a = "\x81" + std::string(32, 'A');
  std::string b = "\x01" + std::string(32, 'A');
  // Rotation and exclusive or treat each bit on its own, so the 32 equal characters cancel out and
  // just the differing bit 0x80 of the first one is left.
  EXPECT_EQ(BString(a.c_str()).hash() ^ BString(b.c_str()).hash(), 0x80u);
  EXPECT_EQ(hash_cstr(a.c_str()) ^ hash_cstr(b.c_str()), 0x80u);

  uint32_t seeded = 0;
  // The seeded form mixes the seed in again with every character, not only at the start.
  for (unsigned char c : std::string("ab")) seeded = ((seeded << 1) | (seeded >> 31)) ^ c ^ 7u;
  EXPECT_EQ(BString("ab").hash_seeded(7), seeded);
  EXPECT_EQ(hash_seeded_cstr("ab", 7), seeded);
  // This form shifts instead of rotating, then folds the upper half into the lower. For "ab" the
  // upper half is zero, so the fold leaves 0xA0 as it is.
  uint32_t shifted = ((0x61u << 1) ^ 0x62u);
  EXPECT_EQ(BString("ab").hash_shift(), shifted ^ (shifted >> 16));
  EXPECT_EQ(hash_shift_cstr("ab"), shifted ^ (shifted >> 16));
  // Worked by hand for seed 5: the first character gives 5 ^ 0x61 = 0x64, the second 0xC8 ^ 5 ^
  // 0x62 = 0xAF.
  uint32_t shift_seeded = (((0u << 1) ^ 5u ^ 0x61u) << 1) ^ 5u ^ 0x62u;
  EXPECT_EQ(BString("ab").hash_shift_seeded(5), shift_seeded ^ (shift_seeded >> 16));
  EXPECT_EQ(hash_shift_seeded_cstr("ab", 5), shift_seeded ^ (shift_seeded >> 16));
}

TEST(BString, FormatDouble) {
  struct Case {
    double value;
    // The width of the number behind the sign column, point included: 123.4 at 8 gives "123.4000".
    // A needed exponent normally takes its room from this width too, so 123456789 at 8 gives
    // "1.235e+8". With 0 a wide form of 16 decimals is used.
    int digits;
    // With trim the zeros at the end of the fraction go, and the point too unless an exponent
    // follows, as in "1.e+9". With append the exponent is added behind the full width instead of
    // being taken from it.
    bool trim, append;
    // The first column holds a minus sign or a blank. Rounding may carry into a new digit:
    // 99999.99 at width 6 becomes "100000".
    const char* text;
  } cases[] = {
      {3.14159265, 8, false, false, " 3.141593"},
      {0.0, 8, false, false, " 0.000000"},
      {0.0, 8, true, false, " 0"},
      {-2.5, 8, false, false, "-2.500000"},
      {-2.5, 8, true, false, "-2.5"},
      {123.4, 8, false, false, " 123.4000"},
      {123.4, 8, true, false, " 123.4"},
      {0.0123456789, 8, false, false, " 0.012346"},
      {0.001, 8, false, false, " 0.001000"},
      {0.001, 8, false, true, " 1.000000e-3"},
      {0.000125, 8, false, false, " 1.250e-4"},
      {0.000125, 8, true, false, " 1.25e-4"},
      {0.000125, 8, false, true, " 1.250000e-4"},
      {123456789.0, 8, false, false, " 1.235e+8"},
      {123456789.0, 8, false, true, " 1.234568e+8"},
      {1e9, 8, false, false, " 1.000e+9"},
      {1e9, 8, true, false, " 1.e+9"},
      {99999.99, 8, false, false, " 99999.99"},
      {99999.99, 6, false, false, " 100000"},
      {1e5, 6, false, false, " 1.0e+5"},
      {123.0, 4, false, false, " 123"},
      {-1.5e-20, 8, false, false, "-1.50e-20"},
      {2.5e300, 8, false, false, " 2.5e+300"},
      {1.0, 0, false, false, " 1.0000000000000000"},
      // Widths too narrow for "0.", the zeros and a digit: one significant
      // digit still shows, in its true decimal place.
      {0.00123, 2, false, false, " 0.001"},
      {0.00123, 3, false, false, " 0.001"},
      {0.0123, 2, false, false, " 0.01"},
      {-0.0096, 2, false, false, "-0.01"},
      {0.6, 2, false, false, " 0.6"},
  };
  BString s;
  for (const Case& c : cases) {
    // The same string takes every result, so each call must replace the text of the one before,
    // whether longer or shorter.
    s.format_double(c.value, c.digits, c.trim, c.append);
    EXPECT_STREQ(s.c_str(), c.text) << c.value << " d=" << c.digits << " trim=" << c.trim
                                    << " append=" << c.append;
  }
}

// Subnormal values once printed as zero: the mantissa is normalised over
// the whole range of a double.
TEST(BString, FormatDoubleCoversTheWholeRange) {
  struct Case {
    double value;
    // At width 8 an exponent of three digits leaves room for only two digits of the value, as in
    // "4.9e-324"; with append the 17 columns all go to the value.
    int digits;
    bool append;
    const char* text;
  } cases[] = {
      {5e-324, 8, false, " 4.9e-324"},
      {-5e-324, 8, false, "-4.9e-324"},
      {1e-310, 8, false, " 1.0e-310"},
      {DBL_MIN, 8, false, " 2.2e-308"},
      {DBL_MAX, 8, false, " 1.8e+308"},
      {5e-324, 17, true, " 4.940656458412465e-324"},
      {DBL_MAX, 17, true, " 1.797693134862316e+308"},
  };
  BString s;
  for (const Case& c : cases) {
    s.format_double(c.value, c.digits, false, c.append);
    EXPECT_STREQ(s.c_str(), c.text) << c.value;
  }
  // Every finite value starts with a digit 1 to 9, from the smallest
  // subnormal up through the normal range.
  for (double v = 5e-324; v < 1e-290; v *= 7.3) {
    s.format_double(v, 8, false, false);
    // Index 0 is the sign column, so the first digit is at index 1. A value not fully normalised
    // would show a 0 there.
    EXPECT_TRUE(s.c_str()[1] >= '1' && s.c_str()[1] <= '9') << v << " " << s.c_str();
  }
}

// Most values take their digits from integer arithmetic rather than the
// extended-precision steps; the text must be the same character for
// character: near rounding ties, at both ends of each decade, at zero,
// subnormal and huge values, at every width and flag.
TEST(BString, FormatDoubleFastDigitsMatchTheExtendedForm) {
  std::vector<double> values = {0.0,     -0.0,  5e-324, 1e-310, DBL_MIN, DBL_MAX, 1.0,
                                0.5,     0.05,  0.15,   0.45,   2.5,     9.5,     0.95,
                                0.995,   0.125, 123456.5, 99999999999.5, 4503599627370497.0,
                                1e-20,   1e20,  1e21,   1e-21};
  for (int e = -24; e <= 24; ++e) {
    // Powers on both sides of 1, each taken with mantissas at the start, middle and very end of
    // the decade. The neighbouring doubles added below fall just to either side of a rounding or
    // decade limit.
    const double p = std::pow(10.0, e);
    for (double m : {1.0, 1.5, 2.5, 5.0, 9.5, 9.99999999999995, 1.00000000000005}) {
      const double v = m * p;
      values.push_back(v);
      values.push_back(std::nextafter(v, 0.0));
      values.push_back(std::nextafter(v, INFINITY));
    }
  }
  // Halves of the last digit at each digit count (exact at the unit scale)
  // and their neighbours.
  for (int digits = 1; digits <= 16; ++digits)
    for (int64_t k : {int64_t{1}, int64_t{7}, int64_t{123456789012345}}) {
      // Keeps at most the given number of digits, so that the added half lies right behind the
      // last one. For 3 digits 123456789012345 gives 345, and 345.5 / 10 = 34.55 is a tie, or as
      // near to one as a double gets.
      const int64_t kept = k % static_cast<int64_t>(std::pow(10.0, digits));
      const double v = (static_cast<double>(kept) + 0.5) / std::pow(10.0, digits / 2);
      values.push_back(v);
      values.push_back(std::nextafter(v, 0.0));
      values.push_back(std::nextafter(v, INFINITY));
    }
  // A sweep of mesh-like values and of arbitrary bit patterns.
  uint64_t state = 0x9e3779b97f4a7c15ull;
  // Captures the state by reference, so each call moves the same sequence on; the fixed start
  // makes a failure repeatable.
  auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state;
  };
  for (int i = 0; i < 6000; ++i) {
    // The upper 53 bits divided by 2 to the 53rd give a value from 0 up to but not including 1,
    // with no rounding; it is then spread over -1 to 1.
    const double unit = static_cast<double>(next() >> 11) / 9007199254740992.0 * 2 - 1;
    values.push_back(unit);
    values.push_back(unit * std::pow(10.0, i % 45 - 22));
    const uint64_t bits = next();
    double any;
    // Copies the bits, as reading an integer through a double pointer is undefined. Patterns for
    // infinities and NaN are left out by the next line.
    std::memcpy(&any, &bits, sizeof any);
    if (std::isfinite(any)) values.push_back(any);
  }
  char fast[bstring_format::kTextRoom], extended[bstring_format::kTextRoom];
  int differ = 0;
  for (double v : values)
    for (int d = 0; d <= 19; ++d)
      for (bool trim : {false, true})
        for (bool append : {false, true}) {
          const int n = bstring_format::format_double_text(fast, v, d, trim, append);
          bstring_format::format_double_text_extended(extended, v, d, trim, append);
          // The returned length is checked apart from the text, since a caller may use it to
          // append without measuring again.
          EXPECT_EQ(n, static_cast<int>(std::strlen(fast)));
          // The count goes up for every mismatch, but only the first ten are printed: about a
          // million and a half pairs are compared, and one mistake could flood the log.
          if (std::strcmp(fast, extended) != 0 && ++differ <= 10)
            ADD_FAILURE() << v << " d=" << d << " trim=" << trim << " append=" << append
                          << ": '" << fast << "' against '" << extended << "'";
        }
  EXPECT_EQ(differ, 0);
}

// The digit count a writer chooses widths by, known without the text, is
// the count the text shows wherever it is given.
TEST(BString, FormatDoubleShownDigitsAreThoseOfTheText) {
  auto shown_in = [](const char* text) {
    int count = 0;
    bool started = false;
    for (const char* p = text; *p && *p != 'e'; ++p) {
      if (*p < '0' || *p > '9') continue;
      // Zeros before the first other digit do not count, later ones do: "0.012346" shows 5 digits
      // and "123.4000" shows 7. A plain zero therefore shows none.
      started = started || *p != '0';
      count += started ? 1 : 0;
    }
    return count;
  };
  std::vector<double> values = {0.0, -0.0, 1.0, 9.5, 0.95, 0.0999999999999999, 0.1, 99999.5,
                                5e-324, DBL_MAX, 1e-21, 1e21, -123.456, 0.25, 1e8, 123456789.0};
  uint64_t state = 12345;
  for (int i = 0; i < 4000; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const double unit = static_cast<double>(state >> 11) / 9007199254740992.0 * 2 - 1;
    values.push_back(unit * std::pow(10.0, i % 31 - 15));
  }
  char text[bstring_format::kTextRoom];
  for (double v : values)
    for (int d = 0; d <= 19; ++d)
      for (bool append : {false, true}) {
        const int shown = bstring_format::format_double_shown(v, d, append);
        // A negative result means that the count cannot be told without making the text, so there
        // is nothing to compare; NaN below is one such value.
        if (shown < 0) continue;
        // Formatted without trim, because the count includes the zeros that trim would remove.
        bstring_format::format_double_text(text, v, d, false, append);
        EXPECT_EQ(shown, shown_in(text)) << v << " d=" << d << " append=" << append << ": " << text;
      }
  // A mesh coordinate at the widths of the mesh file is known at once.
  EXPECT_EQ(bstring_format::format_double_shown(0.123456789, 13, false), 11);
  EXPECT_EQ(bstring_format::format_double_shown(-0.0123456789, 14, false), 11);
  EXPECT_EQ(bstring_format::format_double_shown(3.25, 13, false), 12);
  EXPECT_EQ(bstring_format::format_double_shown(NAN, 13, false), -1);
}

// The listings' "%g" text is printf's, character for character: signed
// zeros, denormals, the extremes, integers at and past six digits, exact
// and near rounding halves, the switch to the exponent form, the
// non-finite values, and a sweep of magnitudes and bit patterns.
TEST(BString, PrintfGTextIsPrintfs) {
  std::vector<double> values = {0.0,    -0.0,    5e-324, -5e-324, 2.2250738585072009e-308,
                                2.2250738585072014e-308, 1e-300, 1e300, -1e300, DBL_MAX,
                                -DBL_MAX, 1,     -1,      42,     999999, 1000000, 1234567,
                                9007199254740992.0, 0.5, 1.5,  2.5,   1234565, 1234575,
                                0.0001234565, 999999.5, 9999995, 999999.4999999, 0.15,
                                1e-4,   1e-5,    0.0001, 0.00009999995, 123456.5, 1e15,
                                INFINITY, -INFINITY, NAN, -NAN};
  uint64_t state = 0x2545f4914f6cdd1dull;
  for (int i = 0; i < 20000; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const double unit = static_cast<double>(state >> 11) / 9007199254740992.0 * 2 - 1;
    values.push_back(unit * std::pow(10.0, i % 61 - 30));
    double any;
    // Every bit pattern is kept here, infinities and NaN included, since printf has a text for
    // those as well.
    std::memcpy(&any, &state, sizeof any);
    values.push_back(any);
  }
  char ours[bstring_format::kTextRoom], theirs[bstring_format::kTextRoom];
  int differ = 0;
  for (double v : values) {
    const int n = bstring_format::printf_g_text(ours, v);
    // The expected text comes from the C library at run time, so its own spelling of NaN and its
    // rounding of exact halves are the measure.
    std::snprintf(theirs, sizeof theirs, "%g", v);
    EXPECT_EQ(n, static_cast<int>(std::strlen(ours)));
    if (std::strcmp(ours, theirs) != 0 && ++differ <= 10)
      ADD_FAILURE() << "'" << ours << "' against printf's '" << theirs << "'";
  }
  EXPECT_EQ(differ, 0);
}

TEST(BString, NumberSetters) {
  BString s;
  // Returns the previous setting, here 8. The setting is shared by all strings, so it is put back
  // below before other tests rely on it.
  EXPECT_EQ(BString::set_default_digits(6), 8);
  s.set_double(3.14159265);
  // Six columns behind the sign: one digit, the point and four decimals.
  EXPECT_STREQ(s.c_str(), " 3.1416");
  EXPECT_EQ(BString::set_default_digits(8), 6);
  s.set_double_trimmed(2.5);
  EXPECT_STREQ(s.c_str(), " 2.5");
  s.set_int(-42);
  EXPECT_STREQ(s.c_str(), "-42");
  s.set_int_width(7, 4);
  // The decimal form is padded with blanks on the left, the hexadecimal one below with zeros.
  EXPECT_STREQ(s.c_str(), "   7");
  s.set_hex(255);
  EXPECT_STREQ(s.c_str(), "ff");
  s.set_hex_width(0xab, 4);
  EXPECT_STREQ(s.c_str(), "00ab");
}

TEST(BString, Printing) {
  FILE* out = tmpfile();
  BString s("txt");
  BString empty;
  s.print(out, "<", ">");
  // A null prefix prints nothing, and an empty string still prints its suffix.
  empty.print(out, nullptr, "|");
  s.print_line(out);
  empty.print_line(out);
  s.print_padded(out, 6, "#");
  // Eight columns for the number, then blanks on the left up to 12 in all, which replace the sign
  // column's single blank. The width 0 in the next call adds no padding.
  fprint_double(out, 8, 12, 2.5);
  fprint_double_line(out, 4, 0, -1.0);
  std::string text = read_whole(out);
  EXPECT_EQ(text, "<txt>|txt\n\ntxt   #    2.500000-1.00\n");
  fclose(out);

  out = tmpfile();
  s.describe(out, "S", nullptr);
  char expected[80];
  // The storage address differs from run to run, so the expected text is built from the same
  // pointer. The numbers before it are length and limit.
  snprintf(expected, sizeof expected, "S(3,15,%p)txt\n", static_cast<const void*>(s.data()));
  EXPECT_EQ(read_whole(out), expected);
  fclose(out);
}

TEST(BString, SplitPath) {
  // Only the last dot behind the directory starts an extension: "a.b/run" has none, and "y.tar.gz"
  // splits into "y.tar" and ".gz". A colon ends the directory part as a separator does, and blanks
  // at the end of the path are dropped.
  struct Case {
    const char* path;
    const char* directory;
    const char* name;
    const char* extension;
  } cases[] = {
      {"/home/u/run.pde", "/home/u/", "run", ".pde"},
      {"run", "", "run", ""},
      {"a.b/run", "a.b/", "run", ""},
      {"C:run.txt", "C:", "run", ".txt"},
      {"/x/y.tar.gz  ", "/x/", "y.tar", ".gz"},
      {"", "", "", ""},
  };
  // Shared by all cases, so a part that is missing must be set to empty: "run" comes right after a
  // path that filled all three.
  BString directory, name, extension;
  for (const Case& c : cases) {
    split_path(BString(c.path), directory, name, extension, '/');
    EXPECT_STREQ(directory.c_str(), c.directory) << c.path;
    EXPECT_STREQ(name.c_str(), c.name) << c.path;
    EXPECT_STREQ(extension.c_str(), c.extension) << c.path;
  }
}
