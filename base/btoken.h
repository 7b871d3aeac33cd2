// BToken: the class-table character tokenizer, base of every tokenizer of
// the system; ReadToken: a BToken over a stdio FILE.
//
// Use: construct, configure the class table once (set_default_classes,
// set_quote, set_block_comment, set_line_comment, set_decimal_point, ...),
// then call next_token until it returns kEnd. The value of each token is in
// the fields: name (kName), integer (kInteger; also the integer part of a
// real), real (kReal), string (kString, without its quotes), character
// (the token's first character; ' ' for a decimal number, 'x' for a
// hexadecimal one).
//
// A subclass supplies the characters (getc: 0..255, 0 at the end of input;
// ungetc: at least two characters given back, read again last-given first)
// and may observe token boundaries: mark() is called after a token's first
// character was read, unmark() after its look-ahead character was given
// back.
//
// A source that holds its text in lines may lend the tokenizer a window on
// the current line (open_window): the tokenizer then takes characters from
// it and gives the last ones back by stepping back, without calling getc
// or ungetc, until the window is used up (then getc is called as usual) or
// the source closes it. The window must stand for exactly what getc and
// ungetc would do: nothing given back is pending, and stepping back over
// a character is what ungetc of that character does. A source lends a
// window only while in_token(), and takes its position back from the
// window in unmark (next_token calls it after every token it read), or has
// the tokenizer write it back (keep_positions), so that between tokens the
// source is right for anyone else. The window stays open for the next
// token unless the source was read or moved by others in between (the
// move count given with the window tells).
//
// The tokenizer never throws: problems are kept in error() until the caller
// clears it: kErrString (a quoted string ended at a control character),
// kErrOverflow (an integer of more than 19 significant decimal digits or 16
// hexadecimal ones; the value stops at INT64_MAX, it never wraps),
// kErrSetup (a conflicting class set-up), kErrStray (a stray block-comment
// closer, an exponent without digits, or a block comment nested deeper than
// the 7 levels the comment state can hold), kErrRange (a real beyond the
// range of a double: larger than the largest, or nonzero and below half the
// smallest; the value is DBL_MAX or 0).
//
// Numbers are built from their digits (integer * 10^e + f * 10^(e - n) with
// token_pow10), not by the C library, so results repeat exactly. An integer
// within the digit limit but above INT64_MAX is the real of its value. A
// real that this build cannot give (an exponent beyond +-299, a result past
// the powers' range or below the normal range) is the correctly rounded
// double of its digits.
#ifndef KX_BASE_BTOKEN_H
#define KX_BASE_BTOKEN_H

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/bstring.h"
#include "base/text_loc.h"

// 10^n as a double: a table for 0..9, the product of the two halves above 9,
// the reciprocal for negative n.
double token_pow10(int n);

// Exponents within which a real is built from token_pow10.
inline constexpr int kTokenPowerLimit = 299;

// whole.fraction (places fraction digits) times 10^exponent as the
// tokenizer builds it from token_pow10; false where that cannot give it
// (beyond the power table, infinite, or below the normal range), and the
// value is rounded from its text instead.
inline bool token_table_value(uint64_t whole, uint64_t fraction, int places, int exponent,
                              double& out) {
  if (exponent < -kTokenPowerLimit || exponent > kTokenPowerLimit ||
      exponent - places < -kTokenPowerLimit)
    return false;
  const double v = static_cast<double>(whole) * token_pow10(exponent) +
                   static_cast<double>(fraction) * token_pow10(exponent - places);
  if (!std::isfinite(v) || v < DBL_MIN) return false;
  out = v;
  return true;
}

class BToken {
 public:
  // Token kinds returned by next_token.
  enum Kind : int32_t {
    kEnd = 1,
    kName = 2,
    kInteger = 3,
    kChar = 4,
    kString = 5,
    kReal = 6,
    kComment = 7
  };
  // Error codes.
  enum Error : int32_t {
    kErrNone = 0,
    kErrString = 1,
    kErrOverflow = 3,
    kErrSetup = 4,
    kErrStray = 5,
    kErrRange = 6
  };
  // Character classes.
  enum Class : int32_t {
    kNul = 0,
    kOther = 1,
    kBlank = 2,
    kLetter = 3,
    kNameChar = 4,
    kDigit = 5,
    kNameDigit = 6,
    kQuote1 = 7,
    kQuote2 = 8,
    kPoint = 9,
    kBlockOpen2 = 10,
    kBlockClose2 = 11,
    kBlock4First = 12,
    kBlock4Second = 13,
    kBlock4Third = 14,
    kBlock4Fourth = 15,
    kBlock4FirstFourth = 16,
    kBlock4SecondThird = 17,
    kLine1 = 18,
    kLine2First = 19,
    kLine2Second = 20,
    kLine2Same = 21,
    kEscape = 22
  };
  static constexpr uint32_t class_bit(int cls) { return 1u << cls; }
  // Classes that continue a name.
  static constexpr uint32_t kNameClasses =
      (1u << kLetter) | (1u << kNameChar) | (1u << kNameDigit);
  // Classes of a first character that is a token by itself (read_token
  // does nothing more for them).
  static constexpr uint32_t kPlainClasses =
      ((1u << (kEscape + 1)) - 1) &
      ~((1u << kNul) | (1u << kBlank) | (1u << kLetter) | (1u << kDigit) | (1u << kNameDigit) |
        (1u << kQuote1) | (1u << kQuote2) | (1u << kPoint) | (1u << kBlockOpen2) |
        (1u << kBlockClose2) | (1u << kBlock4First) | (1u << kBlock4FirstFourth) |
        (1u << kLine1) | (1u << kLine2First) | (1u << kLine2Same) | (1u << kEscape));
  // Open block comments whose form the state records.
  static constexpr int kMaxCommentDepth = 7;

  // Empty texts, all values 0; class 1 for codes 1..255, 0 for NUL, 5 for
  // '0'..'9'.
  BToken();
  virtual ~BToken();
  BToken(const BToken&) = delete;
  BToken& operator=(const BToken&) = delete;

  // The character source.
  virtual int getc() = 0;
  virtual void ungetc(int c) = 0;
  // Token boundaries (empty by default).
  virtual void mark() {}
  virtual void unmark() {}

  // ---- class table (a conflict sets kErrSetup and keeps the class) ----
  void set_default_classes();
  // Letters (A-Z, a-z) class 3, digits class 6, '_' a name character.
  void set_default_letters();
  // Blank, tab, LF, VT, FF and CR class 2.
  void set_default_blanks();
  void set_letter_range(int first, int last);
  void set_letters(const char* list);
  void set_name_char(int c);
  void set_name_char_range(int first, int last);
  void set_name_chars(const char* list);
  void set_blank(int c);
  void set_blank_range(int first, int last);
  void set_blanks(const char* list);
  // First call: quote 1, second: quote 2; a third is a conflict.
  void set_quote(int c);
  // "{}"-like two-character or "(**)"-like four-character form, each once.
  void set_block_comment(const char* form);
  // "!"-like one-character or "//"-like two-character form, each once.
  void set_line_comment(const char* form);
  // '.' may start a real ('.5').
  void set_decimal_point();
  // The lexical conventions of scripts and the data files they read: the
  // default classes, '...' and "..." strings, {...} and /*...*/ block
  // comments, ! line comments and the decimal point.
  void set_script_conventions();
  // The escape character: followed by the 8 raw bytes of a double.
  void set_escape(int c);

  // ---- reading ----
  int next_token() {
    if (unget_) {
      unget_ = 0;
      return kind_;
    }
    // A window left from the last token holds only while nobody else read
    // from its source or moved it.
    if (win_moves_ && !window_current()) close_window();
    if (span_ && comment_depth_ == 0) {
      // The commonest tokens inside the window (a character that is a
      // token by itself, a name, a short integer): read_token's steps for
      // them inline (blanks passed over, the positions kept).
      const unsigned char* p = win_pos_;
      while (p != win_end_ && classes_[*p] == kBlank) ++p;
      win_pos_ = p;
      if (p != win_end_ && *p != 0) {
        const int c = *p;
        win_pos_ = p + 1;
        const int cls = classes_[c];
        // A block-comment starter not followed by its second character
        // (looked at, not read) is a character token as well.
        if (((kPlainClasses >> cls) & 1u) != 0 ||
            ((cls == kBlock4First || cls == kBlock4FirstFourth) && p + 1 != win_end_ &&
             classes_[p[1]] != kBlock4Second && classes_[p[1]] != kBlock4SecondThird)) {
          character_ = static_cast<uint8_t>(c);
          const uint16_t col = static_cast<uint16_t>(window_column());
          span_->start_column = span_->end_column = col;
          span_->start_line = span_->end_line = win_line_number_;
          *span_column_ = col + 1;
          return kind_ = kChar;
        }
        if (classes_[c] == kLetter) {
          // A name that ends inside the window, as read_token copies it.
          const unsigned char* q = p + 1;
          while (q != win_end_ && ((kNameClasses >> classes_[*q]) & 1u) != 0) ++q;
          if (q != win_end_) {
            character_ = static_cast<uint8_t>(c);
            const uint16_t col = static_cast<uint16_t>(window_column());
            span_->start_column = col;
            span_->start_line = span_->end_line = win_line_number_;
            const int n = static_cast<int>(q - p);
            name_.resize(n, n);
            std::memcpy(name_.data(), p, static_cast<size_t>(name_.length()));
            win_pos_ = q;
            const uint16_t end = static_cast<uint16_t>(window_column());
            span_->end_column = end;
            *span_column_ = end + 1;
            return kind_ = kName;
          }
        }
        if (c >= '1' && c <= '9') {
          // A short decimal integer that ends inside the window (read_token
          // reads the others, and reals).
          const unsigned char* q = p + 1;
          uint64_t value = static_cast<uint64_t>(c - '0');
          while (q != win_end_ && q - p < 9 && *q >= '0' && *q <= '9')
            value = value * 10 + static_cast<uint64_t>(*q++ - '0');
          if (q != win_end_ && !(*q >= '0' && *q <= '9') && *q != '.' && *q != 'e' && *q != 'E' &&
              (classes_[c] == kDigit || classes_[c] == kNameDigit)) {
            character_ = ' ';
            integer_ = static_cast<int64_t>(value);
            const uint16_t col = static_cast<uint16_t>(window_column());
            span_->start_column = col;
            span_->start_line = span_->end_line = win_line_number_;
            win_pos_ = q;
            const uint16_t end = static_cast<uint16_t>(window_column());
            span_->end_column = end;
            *span_column_ = end + 1;
            return kind_ = kInteger;
          }
        }
        in_token_ = 1;
        const int kind = read_token_from(c);
        in_token_ = 0;
        return kind;
      }
    }
    in_token_ = 1;
    const int kind = read_token();
    in_token_ = 0;
    return kind;
  }
  // The next next_token returns the same kind again without reading.
  void unget_token() { unget_ = 1; }
  // Depth and forms of the open block comments packed into one integer:
  // bits 0-3 the depth, then 4 bits per open comment, outermost first.
  int32_t save_comment_state() const;
  void restore_comment_state(int32_t packed);

  // ---- fields ----
  const BString& name() const { return name_; }
  const BString& string() const { return string_; }
  uint8_t character() const { return character_; }
  int64_t integer() const { return integer_; }
  double real() const { return real_; }
  int32_t error() const { return error_; }
  void clear_error() { error_ = 0; }
  int32_t kind() const { return kind_; }
  int32_t comment_depth() const { return comment_depth_; }
  int32_t char_class(int c) const { return classes_[c & 255]; }
  uint8_t quote1() const { return quote1_; }
  uint8_t quote2() const { return quote2_; }

 protected:
  void read_number(int first);
  // A short real after its integer digits (value whole), whose fraction
  // point or exponent letter is at p in the window, read at once; false
  // (nothing read) for a form or value it does not cover.
  bool read_short_real(uint64_t whole, const unsigned char* p);
  // The fraction and exponent after the integer part whole, of which
  // `dropped` last digits were lost to an overflow.
  void read_fraction(uint64_t whole, int dropped);
  // Reads the rest of the open block comments; kind 7.
  void read_comment();
  void push_comment(int form);
  void read_line_comment();
  void set_class_checked(int c, int32_t cls);
  // One token after an unget check (next_token's body).
  int read_token();
  // The same once its first character c, not NUL, was read (the blanks
  // before it passed over).
  int read_token_from(int c);

  // ---- the line window ----
  // The next character: from the window while it lasts, else getc.
  int take() { return win_pos_ != win_end_ ? *win_pos_++ : getc(); }
  // Gives c back: a step back in the window when c is the character before
  // its position, else ungetc.
  void give(int c) {
    if (win_pos_ != win_start_ && win_pos_[-1] == c)
      --win_pos_;
    else
      ungetc(c);
  }
  // Reads on while each character's class is in class_mask (bit k stands
  // for class k; NUL always stops it), appending the characters to out
  // when out is not null; returns the first character outside the mask
  // (read, not given back).
  int read_run(uint32_t class_mask, BString* out);
  // The window: line is the line's first character, pos the next one to
  // read, end just past the line's last one (line <= pos <= end). It holds
  // while *moves keeps the value it has now: the source counts there every
  // read or move that others make of it. line_number is the window's line
  // as the source's positions give it.
  void open_window(const unsigned char* line, const unsigned char* pos, const unsigned char* end,
                   const uint32_t* moves, uint16_t line_number) {
    win_start_ = line;
    win_pos_ = pos;
    win_end_ = end;
    win_moves_ = moves;
    win_moves_seen_ = *moves;
    win_line_number_ = line_number;
  }
  void close_window() {
    win_start_ = win_pos_ = win_end_ = nullptr;
    win_moves_ = nullptr;
  }
  // True while next_token reads a token: only then does a source lend a
  // window; calls from outside go to the source itself.
  bool in_token() const { return in_token_ != 0; }
  bool window_open() const { return win_start_ != nullptr; }
  // Open, and its source not read or moved by others since it was lent.
  bool window_current() const { return win_moves_ && *win_moves_ == win_moves_seen_; }
  // Characters of the window's line before its position (the 1-based
  // column of the last character read from it).
  int window_column() const { return static_cast<int>(win_pos_ - win_start_); }
  // A source that lends windows may have the tokenizer keep a token's
  // positions itself while a window is open, as its mark and unmark would:
  // start and end (line, column of the last character read) into *span,
  // and at the token's end the column after it into *column, the source's
  // own column. mark and unmark are then called only when no window is
  // open. Null: always call them.
  void keep_positions(TextLoc* span, int32_t* column) {
    span_ = span;
    span_column_ = column;
  }
  // mark() or the same from the window.
  void begin_span() {
    if (span_ && win_start_) {
      const uint16_t col = static_cast<uint16_t>(window_column());
      span_->start_column = span_->end_column = col;
      span_->start_line = span_->end_line = win_line_number_;
    } else {
      mark();
    }
  }
  // unmark() or the same from the window.
  void end_span() {
    if (span_ && win_start_) {
      span_->end_column = static_cast<uint16_t>(window_column());
      span_->end_line = win_line_number_;
      *span_column_ = window_column() + 1;
    } else {
      unmark();
    }
  }

  BString name_;
  BString string_;
  uint8_t character_ = 0;
  int64_t integer_ = 0;
  double real_ = 0;
  int32_t error_ = 0;
  int32_t kind_ = 0;
  int32_t comment_depth_ = 0;
  int32_t comment_stack_[kMaxCommentDepth + 1] = {};  // entries 1..7
  uint8_t quote1_ = 0;
  uint8_t quote2_ = 0;
  uint8_t escape_ = 0;
  uint8_t block2_set_ = 0;
  uint8_t block4_set_ = 0;
  uint8_t line1_set_ = 0;
  uint8_t line2_set_ = 0;
  uint8_t unget_ = 0;
  uint8_t in_token_ = 0;
  int32_t classes_[256];
  const unsigned char* win_start_ = nullptr;
  const unsigned char* win_pos_ = nullptr;
  const unsigned char* win_end_ = nullptr;
  const uint32_t* win_moves_ = nullptr;
  uint32_t win_moves_seen_ = 0;
  uint16_t win_line_number_ = 0;
  TextLoc* span_ = nullptr;
  int32_t* span_column_ = nullptr;
};

// A BToken over a stdio FILE (the preferences reader uses style '0').
class ReadToken : public BToken {
 public:
  // Default classes, quotes ' and "; comments by style letter (either case):
  // 'F' "{}", "/**/" and "!"; 'P' "(**)"; 'C' "/**/" and "//" (the line
  // form takes '/', so "/*" opens no comment); any other letter none.
  explicit ReadToken(int style);
  // Closes the file.
  ~ReadToken() override;

  // Opens the file for reading; true when it opened.
  bool open(const char* path);
  int getc() override;
  void ungetc(int c) override;

 private:
  static constexpr int kPushbackSize = 8;
  FILE* file_ = nullptr;
  unsigned char pushback_[kPushbackSize] = {};
  int pushed_ = 0;
};

#endif  // KX_BASE_BTOKEN_H
