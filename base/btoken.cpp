#include "base/btoken.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/numeric_utils.h"

namespace {

// The significant digits kept of a fraction: more cannot change a double.
constexpr int kMaxFractionDigits = 19;
// Significant digits of an integer: all of them fit the unsigned 64-bit
// accumulator (19 decimal, 16 hexadecimal).
constexpr int kMaxDecimalDigits = 19;
constexpr int kMaxHexDigits = 16;
// Exponents (and leading zeros of a fraction) are counted only this far:
// every value past it is far beyond the range of a double.
constexpr int kExponentCap = 100000;
// Fraction digits (leading zeros included) written out in full when a value
// is rounded from its text.
constexpr int kMaxPaddedDigits = 40;

bool is_decimal(int c) {
  return c >= '0' && c <= '9';
}

}  // namespace

double token_pow10(int n) {
  return pow10(static_cast<int16_t>(std::clamp(n, -32767, 32767)));
}

BToken::BToken() {
  classes_[0] = kNul;
  for (int c = 1; c < 256; ++c) classes_[c] = kOther;
  for (int c = '0'; c <= '9'; ++c) classes_[c] = kDigit;
}

BToken::~BToken() {
  name_.release();
  string_.release();
}

// ---- class table ----

void BToken::set_default_classes() {
  set_default_letters();
  set_default_blanks();
}

void BToken::set_default_letters() {
  // Only the ASCII letters: the result must not depend on the locale.
  set_letter_range('A', 'Z');
  set_letter_range('a', 'z');
  for (int c = '0'; c <= '9'; ++c) classes_[c] = kNameDigit;
  set_name_char('_');
}

void BToken::set_default_blanks() {
  set_blanks(" \t\n\v\f\r");
}

void BToken::set_letter_range(int first, int last) {
  for (int c = first; c <= last; ++c)
    if (c > 0 && c < 256) classes_[c] = kLetter;
}

void BToken::set_letters(const char* list) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(list); *p; ++p)
    classes_[*p] = kLetter;
}

void BToken::set_name_char(int c) {
  c &= 255;
  switch (classes_[c]) {
    case kOther:
      classes_[c] = kNameChar;
      break;
    case kDigit:
      classes_[c] = kNameDigit;
      break;
    case kLetter:
    case kNameChar:
      break;
    default:
      error_ = kErrSetup;
      break;
  }
}

void BToken::set_name_char_range(int first, int last) {
  for (int c = first; c <= last; ++c) set_name_char(c);
}

void BToken::set_name_chars(const char* list) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(list); *p; ++p)
    set_name_char(*p);
}

void BToken::set_blank(int c) {
  c &= 255;
  if (classes_[c] == kOther)
    classes_[c] = kBlank;
  else
    error_ = kErrSetup;
}

void BToken::set_blank_range(int first, int last) {
  for (int c = first; c <= last; ++c) set_blank(c);
}

void BToken::set_blanks(const char* list) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(list); *p; ++p)
    set_blank(*p);
}

void BToken::set_quote(int c) {
  c &= 255;
  if (quote1_ == 0) {
    quote1_ = static_cast<uint8_t>(c);
    classes_[c] = kQuote1;
  } else if (quote2_ == 0) {
    quote2_ = static_cast<uint8_t>(c);
    classes_[c] = kQuote2;
  } else {
    error_ = kErrSetup;
  }
}

void BToken::set_block_comment(const char* form) {
  const unsigned char* f = reinterpret_cast<const unsigned char*>(form);
  size_t n = 0;
  while (f[n]) ++n;
  if (n == 2 && !block2_set_) {
    block2_set_ = 1;
    classes_[f[0]] = kBlockOpen2;
    classes_[f[1]] = kBlockClose2;
  } else if (n == 4 && !block4_set_) {
    block4_set_ = 1;
    classes_[f[0]] = f[0] == f[3] ? kBlock4FirstFourth : kBlock4First;
    classes_[f[1]] = f[1] == f[2] ? kBlock4SecondThird : kBlock4Second;
    classes_[f[2]] = f[1] == f[2] ? kBlock4SecondThird : kBlock4Third;
    classes_[f[3]] = f[0] == f[3] ? kBlock4FirstFourth : kBlock4Fourth;
  } else {
    error_ = kErrSetup;
  }
}

void BToken::set_line_comment(const char* form) {
  const unsigned char* f = reinterpret_cast<const unsigned char*>(form);
  size_t n = 0;
  while (f[n]) ++n;
  if (n == 1 && !line1_set_) {
    line1_set_ = 1;
    classes_[f[0]] = kLine1;
  } else if (n == 2 && !line2_set_) {
    line2_set_ = 1;
    if (f[0] == f[1]) {
      classes_[f[0]] = kLine2Same;
    } else {
      classes_[f[0]] = kLine2First;
      classes_[f[1]] = kLine2Second;
    }
  } else {
    error_ = kErrSetup;
  }
}

void BToken::set_decimal_point() {
  classes_[static_cast<unsigned char>('.')] = kPoint;
}

void BToken::set_script_conventions() {
  set_default_classes();
  set_quote('\'');
  set_quote('"');
  set_block_comment("{}");
  set_block_comment("/**/");
  set_line_comment("!");
  set_decimal_point();
}

void BToken::set_escape(int c) {
  escape_ = static_cast<uint8_t>(c & 255);
  classes_[escape_] = kEscape;
}

// ---- comment state ----

int32_t BToken::save_comment_state() const {
  uint32_t packed = static_cast<uint32_t>(comment_depth_) & 15u;
  for (int i = 1; i <= comment_depth_; ++i)
    packed |= (static_cast<uint32_t>(comment_stack_[i]) & 15u) << (4 * i);
  return static_cast<int32_t>(packed);
}

void BToken::restore_comment_state(int32_t packed) {
  uint32_t p = static_cast<uint32_t>(packed);
  int depth = static_cast<int>(p & 15u);
  if (depth > kMaxCommentDepth) depth = kMaxCommentDepth;
  comment_depth_ = depth;
  for (int i = 1; i <= kMaxCommentDepth; ++i)
    comment_stack_[i] = i <= depth ? static_cast<int32_t>((p >> (4 * i)) & 15u) : 0;
}

void BToken::push_comment(int form) {
  // The state holds 7 levels; a deeper opener is read as comment text and
  // reported, so its closer later shows up as a stray closer.
  if (comment_depth_ >= kMaxCommentDepth) {
    error_ = kErrStray;
    return;
  }
  comment_stack_[++comment_depth_] = form;
}

int BToken::read_run(uint32_t class_mask, BString* out) {
  for (;;) {
    if (win_pos_ != win_end_) {
      // The rest of the run within the window at once.
      const unsigned char* p = win_pos_;
      const unsigned char* const end = win_end_;
      while (p != end) {
        const unsigned char c = *p;
        if (c == 0 || ((class_mask >> classes_[c]) & 1u) == 0) break;
        ++p;
      }
      if (out && p != win_pos_)
        out->append_bytes(reinterpret_cast<const char*>(win_pos_), static_cast<int>(p - win_pos_));
      if (p != end) {
        win_pos_ = p + 1;
        return *p;
      }
      win_pos_ = p;
    }
    const int c = getc();
    if (c == 0 || ((class_mask >> classes_[c]) & 1u) == 0) return c;
    if (out) out->push(static_cast<char>(c));
  }
}

namespace {

// Classes that continue a name.
constexpr uint32_t kNameRun = BToken::class_bit(BToken::kLetter) |
                              BToken::class_bit(BToken::kNameChar) |
                              BToken::class_bit(BToken::kNameDigit);
// Inside a block comment only openers and closers (and the end) matter.
constexpr uint32_t kCommentRun =
    ~(BToken::class_bit(BToken::kNul) | BToken::class_bit(BToken::kBlockOpen2) |
      BToken::class_bit(BToken::kBlockClose2) | BToken::class_bit(BToken::kBlock4First) |
      BToken::class_bit(BToken::kBlock4FirstFourth) | BToken::class_bit(BToken::kBlock4Third) |
      BToken::class_bit(BToken::kBlock4SecondThird));

}  // namespace

void BToken::read_comment() {
  kind_ = kComment;
  while (comment_depth_ > 0) {
    int c = read_run(kCommentRun, nullptr);
    if (c == 0) {
      give(0);
      comment_depth_ = 0;
      break;
    }
    int cls = classes_[c];
    int top = comment_stack_[comment_depth_];
    if (cls == kBlockOpen2) {
      push_comment(1);
    } else if (cls == kBlock4First || cls == kBlock4FirstFourth) {
      int c2 = take();
      int cls2 = classes_[c2];
      if (cls2 == kBlock4Second || cls2 == kBlock4SecondThird)
        push_comment(2);
      else
        give(c2);
    } else if (cls == kBlockClose2 && top == 1) {
      --comment_depth_;
    } else if ((cls == kBlock4Third || cls == kBlock4SecondThird) && top == 2) {
      int c2 = take();
      int cls2 = classes_[c2];
      if (cls2 == kBlock4Fourth || cls2 == kBlock4FirstFourth)
        --comment_depth_;
      else
        give(c2);
    }
  }
}

void BToken::read_line_comment() {
  kind_ = kComment;
  // The run stops at the class of the line feed; of that class only the
  // line feed itself ends the comment.
  const uint32_t run = ~(class_bit(kNul) | class_bit(classes_[static_cast<unsigned char>('\n')]));
  // The rest of the window's line at once when neither a NUL nor a line
  // feed is in it: the loop would read all of it.
  const unsigned char* q = win_pos_;
  while (q != win_end_ && *q != 0 && *q != '\n') ++q;
  if (q == win_end_) win_pos_ = q;
  for (;;) {
    int c = read_run(run, nullptr);
    if (c == 0) {
      give(0);
      return;
    }
    if (c == '\n') return;
  }
}

// ---- tokens ----

int BToken::read_token() {
  if (comment_depth_ > 0) {
    begin_span();
    read_comment();
    end_span();
    return kind_ = kComment;
  }
  int c;
  {
    // Blanks inside the window are passed over here; the rest of the run
    // (a line end among them) goes the general way.
    const unsigned char* p = win_pos_;
    const unsigned char* const end = win_end_;
    while (p != end && classes_[*p] == kBlank) ++p;
    win_pos_ = p;
    if (p != end && *p != 0) {
      c = *p;
      win_pos_ = p + 1;
    } else {
      c = read_run(class_bit(kBlank), nullptr);
    }
  }
  if (c == 0) {
    begin_span();
    end_span();
    return kind_ = kEnd;
  }
  return read_token_from(c);
}

int BToken::read_token_from(int c) {
  begin_span();
  character_ = static_cast<uint8_t>(c);
  kind_ = kChar;
  switch (classes_[c]) {
    case kLetter: {
      if (win_pos_ != win_start_ && win_pos_[-1] == c) {
        // A name that ends inside the window is copied in one piece, and
        // the character after it is left unread. (NUL never has a name
        // class: the set-up calls refuse it.)
        const unsigned char* const first = win_pos_ - 1;
        const unsigned char* p = win_pos_;
        while (p != win_end_ && ((kNameRun >> classes_[*p]) & 1u) != 0) ++p;
        if (p != win_end_) {
          const int n = static_cast<int>(p - first);
          name_.resize(n, n);
          std::memcpy(name_.data(), first, static_cast<size_t>(name_.length()));
          win_pos_ = p;
          kind_ = kName;
          break;
        }
      }
      name_.resize(0, 0);
      if (win_pos_ != win_start_ && win_pos_[-1] == c) {
        // The first letter is still in the window: the name is copied from
        // it in one piece.
        --win_pos_;
      } else {
        name_.push(static_cast<char>(c));
      }
      c = read_run(kNameRun, &name_);
      give(c);
      kind_ = kName;
      break;
    }
    case kDigit:
    case kNameDigit:
      if (win_pos_ != win_start_ && win_pos_[-1] == c) {
        // A plain decimal number inside the window, too short to
        // overflow: its digits straight from the line. (Zeros followed by
        // an x start a hexadecimal one.)
        const unsigned char* p = win_pos_;
        uint64_t value = static_cast<uint64_t>(c - '0');
        while (p != win_end_ && p - win_pos_ < kMaxDecimalDigits - 2 && is_decimal(*p))
          value = value * 10 + static_cast<uint64_t>(*p++ - '0');
        if (p != win_end_ && !is_decimal(*p) && *p != '.' && *p != 'e' && *p != 'E' &&
            (value != 0 || (*p != 'x' && *p != 'X'))) {
          kind_ = kInteger;
          character_ = ' ';
          integer_ = static_cast<int64_t>(value);
          win_pos_ = p;
          break;
        }
        if (p != win_end_ && (*p == '.' || *p == 'e' || *p == 'E') && read_short_real(value, p))
          break;
      }
      read_number(c);
      break;
    case kQuote1:
    case kQuote2: {
      string_.resize(0, 0);
      for (;;) {
        int q = take();
        if (q == c) break;
        if (q < 32) {
          error_ = kErrString;
          break;
        }
        string_.push(static_cast<char>(q));
      }
      kind_ = kString;
      break;
    }
    case kPoint: {
      int c2 = take();
      give(c2);
      int cls2 = classes_[c2];
      if (c2 != 0 && (cls2 == kDigit || cls2 == kNameDigit)) {
        integer_ = 0;
        read_fraction(0, 0);
      }
      break;
    }
    case kBlockOpen2:
      if (win_pos_ != win_start_ && win_pos_[-1] == c) {
        // A comment that closes on its line with nothing nested in it: its
        // closer found at once, the state as read_comment leaves it.
        const unsigned char* q = win_pos_;
        while (q != win_end_ && ((kCommentRun >> classes_[*q]) & 1u) != 0) ++q;
        if (q != win_end_ && classes_[*q] == kBlockClose2) {
          comment_stack_[1] = 1;
          comment_depth_ = 0;
          kind_ = kComment;
          win_pos_ = q + 1;
          break;
        }
      }
      comment_depth_ = 0;
      push_comment(1);
      read_comment();
      break;
    case kBlockClose2:
      error_ = kErrStray;
      break;
    case kBlock4First:
    case kBlock4FirstFourth: {
      int c2 = take();
      int cls2 = classes_[c2];
      if (c2 != 0 && (cls2 == kBlock4Second || cls2 == kBlock4SecondThird)) {
        comment_depth_ = 0;
        push_comment(2);
        read_comment();
      } else {
        give(c2);
      }
      break;
    }
    case kLine1:
      read_line_comment();
      break;
    case kLine2First:
    case kLine2Same: {
      int want = classes_[c] == kLine2First ? kLine2Second : kLine2Same;
      int c2 = take();
      if (c2 != 0 && classes_[c2] == want)
        read_line_comment();
      else
        give(c2);
      break;
    }
    case kEscape: {
      unsigned char bytes[sizeof(double)];
      for (unsigned char& b : bytes) b = static_cast<unsigned char>(take());
      double v;
      std::memcpy(&v, bytes, sizeof v);
      real_ = v;
      kind_ = kReal;
      break;
    }
    default:
      break;
  }
  end_span();
  return kind_;
}

namespace {

// token_pow10(-n) for the fraction digits a short real may have.
const double* short_fraction_scales() {
  static const auto scales = [] {
    std::array<double, kMaxDecimalDigits> t{};
    for (int n = 0; n < kMaxDecimalDigits; ++n) t[n] = token_pow10(-n);
    return t;
  }();
  return scales.data();
}

}  // namespace

bool BToken::read_short_real(uint64_t whole, const unsigned char* p) {
  // Only "digits.digits", "digits.digitsEexp" or "digitsEexp" inside the
  // window (exponent of at most 3 digits, with or without its sign), with
  // few enough digits that read_fraction would keep them all, and a value
  // its power table gives: the value the same way. Nothing is read when
  // false.
  uint64_t fraction = 0;
  int digits = 0;
  if (*p == '.') {
    const unsigned char* const first = ++p;
    while (p != win_end_ && p - first < kMaxDecimalDigits - 2 && is_decimal(*p)) {
      fraction = fraction * 10 + static_cast<uint64_t>(*p++ - '0');
      ++digits;
    }
    if (digits == 0 || p == win_end_ || is_decimal(*p)) return false;
  }
  int exponent = 0;
  if (*p == 'e' || *p == 'E') {
    ++p;
    bool negative = false;
    if (p != win_end_ && (*p == '+' || *p == '-')) negative = *p++ == '-';
    const unsigned char* const first = p;
    while (p != win_end_ && p - first < 3 && is_decimal(*p)) exponent = exponent * 10 + (*p++ - '0');
    if (p == first || p == win_end_ || is_decimal(*p)) return false;
    if (negative) exponent = -exponent;
  }
  double v = 0.0;
  if (whole != 0 || fraction != 0) {
    if (exponent == 0) {
      // token_pow10(0) is 1: whole * 1 + fraction * 10^-digits.
      v = static_cast<double>(whole) + static_cast<double>(fraction) * short_fraction_scales()[digits];
    } else if (!token_table_value(whole, fraction, digits, exponent, v)) {
      return false;
    }
  }
  kind_ = kReal;
  character_ = ' ';
  integer_ = static_cast<int64_t>(whole);
  real_ = v;
  win_pos_ = p;
  return true;
}

void BToken::read_number(int first) {
  kind_ = kInteger;
  character_ = ' ';
  // The digits are gathered unsigned; a count of significant digits within
  // the radix's limit always fits, and past it the value stops growing (it
  // never wraps) and the overflow is reported.
  uint64_t value = static_cast<uint64_t>(first - '0');
  uint64_t radix = 10;
  int limit = kMaxDecimalDigits;
  int significant = first != '0' ? 1 : 0;
  for (;;) {
    int c = take();
    int digit = -1;
    if (is_decimal(c))
      digit = c - '0';
    else if (radix == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (radix == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    if (digit >= 0) {
      if (value != 0 || digit != 0) {
        if (++significant > limit) {
          error_ = kErrOverflow;
          continue;
        }
      }
      value = value * radix + static_cast<uint64_t>(digit);
      continue;
    }
    if ((c == 'x' || c == 'X') && value == 0) {
      radix = 16;
      limit = kMaxHexDigits;
      character_ = 'x';
      significant = 0;
      continue;
    }
    const bool overflow = significant > limit;
    integer_ = value > static_cast<uint64_t>(INT64_MAX) || overflow
                   ? INT64_MAX
                   : static_cast<int64_t>(value);
    if (c == '.') {
      int c2 = take();
      if (c2 == '.') {
        give(c2);
        give(c);
      } else {
        give(c2);
        read_fraction(value, overflow ? significant - limit : 0);
        return;
      }
    } else if (c == 'e' || c == 'E') {
      give(c);
      read_fraction(value, overflow ? significant - limit : 0);
      return;
    } else {
      give(c);
    }
    // Too large for the signed integer field but within the digit limit:
    // the token is the real of the same value.
    if (!overflow && value > static_cast<uint64_t>(INT64_MAX)) {
      kind_ = kReal;
      real_ = static_cast<double>(value);
    }
    return;
  }
}

void BToken::read_fraction(uint64_t whole, int dropped) {
  kind_ = kReal;
  uint64_t fraction = 0;
  int digits = 0;
  int c = take();
  int significant = 0;
  while (is_decimal(c)) {
    // Leading zeros only scale the fraction: counting them against the kept
    // digits would turn '0.000...0001' into 0.
    if (fraction == 0 && c == '0') {
      if (digits < kExponentCap) ++digits;
    } else if (significant < kMaxFractionDigits) {
      fraction = fraction * 10 + static_cast<uint64_t>(c - '0');
      ++digits;
      ++significant;
    }
    c = take();
  }
  int exponent = 0;
  bool negative = false;
  if (c == 'e' || c == 'E') {
    c = take();
    if (c == '+' || c == '-') {
      negative = c == '-';
      c = take();
    }
    if (!is_decimal(c)) error_ = kErrStray;
    while (is_decimal(c)) {
      if (exponent < kExponentCap) exponent = exponent * 10 + (c - '0');
      c = take();
    }
  }
  give(c);
  if (negative) exponent = -exponent;
  if (whole == 0 && fraction == 0) {
    real_ = 0.0;
    return;
  }
  if (dropped > 0) {
    // The integer part lost its last digits to the overflow (reported):
    // its leading digits keep their place, and a fraction after more than
    // 19 digits cannot change the value.
    exponent += std::min(dropped, kExponentCap);
    fraction = 0;
    digits = 0;
  }
  // Within the power table the value is built from its parts, as always;
  // a result the table cannot give (beyond its exponents, infinite, or
  // below the normal range) is the correctly rounded double of the digits
  // kept, and a value beyond every double is reported.
  if (double v; token_table_value(whole, fraction, digits, exponent, v)) {
    real_ = v;
    return;
  }
  // The digits as one integer text with the exponent of its last digit
  // (no decimal point, so the locale plays no part), rounded by strtod.
  char text[96];
  const auto u = [](uint64_t x) { return static_cast<unsigned long long>(x); };
  if (whole == 0) {
    std::snprintf(text, sizeof text, "%llue%d", u(fraction), exponent - digits);
  } else if (digits <= kMaxPaddedDigits) {
    if (digits > 0)
      std::snprintf(text, sizeof text, "%llu%0*llue%d", u(whole), digits, u(fraction),
                    exponent - digits);
    else
      std::snprintf(text, sizeof text, "%llue%d", u(whole), exponent);
  } else {
    // A fraction that starts this far down cannot move the value, except
    // to break a tie in the rounding: a last digit 1 stands for it.
    std::snprintf(text, sizeof text, "%llu%0*de%d", u(whole), kMaxPaddedDigits,
                  fraction != 0 ? 1 : 0, exponent - kMaxPaddedDigits);
  }
  double v = std::strtod(text, nullptr);
  if (std::isinf(v) || v == 0.0) {
    // No double holds it: beyond the largest, or below half the smallest.
    error_ = kErrRange;
    real_ = v == 0.0 ? 0.0 : DBL_MAX;
    return;
  }
  real_ = v;
}

// ---- ReadToken ----

ReadToken::ReadToken(int style) {
  set_default_classes();
  set_quote('\'');
  set_quote('"');
  switch (style) {
    case 'F':
    case 'f':
      set_block_comment("{}");
      set_block_comment("/**/");
      set_line_comment("!");
      break;
    case 'P':
    case 'p':
      set_block_comment("(**)");
      break;
    case 'C':
    case 'c':
      set_block_comment("/**/");
      set_line_comment("//");
      break;
    default:
      break;
  }
}

ReadToken::~ReadToken() {
  if (file_) fclose(file_);
}

bool ReadToken::open(const char* path) {
  if (file_) fclose(file_);
  pushed_ = 0;
  file_ = fopen(path, "rb");
  return file_ != nullptr;
}

int ReadToken::getc() {
  if (pushed_ > 0) return pushback_[--pushed_];
  if (!file_) return 0;
  int c = fgetc(file_);
  return c == EOF ? 0 : c;
}

void ReadToken::ungetc(int c) {
  // Kept here rather than in the FILE: stdio promises only one character.
  if (pushed_ < kPushbackSize) pushback_[pushed_++] = static_cast<unsigned char>(c);
}
