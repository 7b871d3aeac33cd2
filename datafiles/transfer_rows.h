// The numbers of one mesh row taken straight from its line, for the large
// blocks (nodes, sides, legs, cells): the common plain forms only, with
// the values the token readers give them to the bit. Any other form (a
// comment, a name, an escape, a sign apart from its digits, a number long
// enough to overflow or to need rounding from its text) makes the scan
// decline, and the row is read by the token readers instead, which give
// its values or its error as always. Internal to datafiles/.
#pragma once

#include <cstdint>

#include "base/btoken.h"

namespace transfer_rows {

class RowScan {
 public:
  RowScan(const char* text, int length)
      : p_(reinterpret_cast<const unsigned char*>(text)), end_(p_ + length) {}

  // The next token as get_integer takes it: "[-]digits" within 32 bits.
  bool integer(int32_t& out) {
    bool negative = false;
    uint64_t whole = 0;
    int digits = 0;
    if (!start(negative) || !whole_digits(whole, digits)) return false;
    if (p_ != end_ && !blank(*p_)) return false;
    if (whole > INT32_MAX) return false;
    out =
        static_cast<int32_t>(negative ? -static_cast<int64_t>(whole) : static_cast<int64_t>(whole));
    return true;
  }

  // The next token as get_number takes it: an integer, or
  // "[-]digits.digits[e[+-]digits]" / "[-]digitse[+-]digits".
  bool number(double& out) {
    bool negative = false;
    uint64_t whole = 0;
    int digits = 0;
    if (!start(negative) || !whole_digits(whole, digits)) return false;
    const double sign = negative ? -1.0 : 1.0;
    if (p_ == end_ || blank(*p_)) {
      out = sign * static_cast<double>(whole);
      return true;
    }
    uint64_t fraction = 0;
    int places = 0;
    if (*p_ == '.') {
      ++p_;
      while (p_ != end_ && decimal(*p_)) {
        if (++places > kMaxDigits) return false;
        fraction = fraction * 10 + static_cast<uint64_t>(*p_++ - '0');
      }
      // "5." and "5.." are left to the token readers.
      if (places == 0) return false;
    }
    int exponent = 0;
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      bool minus = false;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) minus = *p_++ == '-';
      int n = 0;
      while (p_ != end_ && decimal(*p_)) {
        if (++n > kMaxExponentDigits) return false;
        exponent = exponent * 10 + (*p_++ - '0');
      }
      if (n == 0) return false;
      if (minus) exponent = -exponent;
    }
    if (p_ != end_ && !blank(*p_)) return false;
    double v = 0.0;
    if (whole != 0 || fraction != 0) {
      // The tokenizer's own arithmetic; where it rounds from the text
      // instead, declined.
      if (!token_table_value(whole, fraction, places, exponent, v)) return false;
    }
    out = sign * v;
    return true;
  }

 private:
  // Digits a value may have and still be gathered exactly (below the
  // tokenizer's overflow limit), and exponent digits.
  static constexpr int kMaxDigits = 18;
  static constexpr int kMaxExponentDigits = 3;

  static bool decimal(unsigned char c) { return c >= '0' && c <= '9'; }
  // The blanks of the tokenizer's classes, the line end aside.
  static bool blank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
  }

  // Past the blanks to a token that starts with a digit or with '-' right
  // before one.
  bool start(bool& negative) {
    while (p_ != end_ && blank(*p_)) ++p_;
    if (p_ != end_ && *p_ == '-') {
      negative = true;
      ++p_;
    }
    return p_ != end_ && decimal(*p_);
  }
  bool whole_digits(uint64_t& whole, int& digits) {
    // Whatever follows the digits other than a blank ("0x1f", "12a") is
    // checked by the caller and declined.
    while (p_ != end_ && decimal(*p_)) {
      if (++digits > kMaxDigits) return false;
      whole = whole * 10 + static_cast<uint64_t>(*p_++ - '0');
    }
    return true;
  }

  const unsigned char* p_;
  const unsigned char* end_;
};

}  // namespace transfer_rows
