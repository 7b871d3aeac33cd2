// BToken: names, numbers built from their digits, strings, single
// characters, nested block comments (never deeper than the comment state
// holds), line comments, set-up conflicts, the comment state, token
// boundaries, and ReadToken over a file.
#include "base/btoken.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

#include "base/tests/text_test_support.h"

namespace {

// A tokenizer over a text in memory; counts the boundary calls.
class StringToken : public BToken {
 public:
  explicit StringToken(std::string text) : text_(std::move(text)) {}
  // Pushed-back characters come out first, the last one pushed being the first returned. At the
  // end of the text 0 is returned on each further call, because pos_ stops moving; a zero byte
  // inside the text looks the same to the caller.
  int getc() override {
    if (!back_.empty()) {
      int c = back_.back();
      back_.pop_back();
      return c;
    }
    // The cast keeps bytes from 0x80 up positive. The raw double in the escape test contains such
    // bytes, and a signed char would turn them into negative values.
    return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_++]) : 0;
  }
  void ungetc(int c) override { back_.push_back(c); }
  void mark() override { ++marks; }
  void unmark() override { ++unmarks; }
  int marks = 0;
  int unmarks = 0;

 private:
  std::string text_;
  size_t pos_ = 0;
  std::vector<int> back_;
};

// One token as text: "N:name", "I:value", "R:value", "S:text", "C:char",
// "#" for a comment.
std::string describe(const BToken& t, int kind) {
  // The value is read from the tokenizer's current state, so this has to run before the next call
  // of next_token.
  switch (kind) {
    case BToken::kName:
      return std::string("N:") + t.name().c_str();
    case BToken::kInteger:
      return "I:" + std::to_string(t.integer());
    case BToken::kReal: {
      char buf[40];
      // Seventeen significant digits tell any two different doubles apart, so comparing these
      // texts compares the values exactly.
      snprintf(buf, sizeof buf, "R:%.17g", t.real());
      return buf;
    }
    case BToken::kString:
      return std::string("S:") + t.string().c_str();
    case BToken::kChar:
      return std::string("C:") + static_cast<char>(t.character());
    case BToken::kComment:
      return "#";
    default:
      return "?";
  }
}

// Reads up to the end of input and leaves the tokenizer there. Errors do not stop the loop; a test
// asks for error() afterwards.
std::vector<std::string> tokens(BToken& t) {
  std::vector<std::string> out;
  for (int k = t.next_token(); k != BToken::kEnd; k = t.next_token()) out.push_back(describe(t, k));
  return out;
}

using Tokens = std::vector<std::string>;

// The format has to stay the same as the one for kReal in describe, or equal values would compare
// as different texts.
std::string real_text(double v) {
  char buf[40];
  snprintf(buf, sizeof buf, "R:%.17g", v);
  return buf;
}

}  // namespace

// An underscore or a digit may continue a name but not begin one: "ab_1" is one name, while "_z"
// gives the character '_' and the name z. A letter ends a number, so "2x" is 2 and then x.
TEST(BToken, DefaultClassesSplitNamesAndNumbers) {
  StringToken t("ab_1 2x\tq9\n_z");
  t.set_default_classes();
  EXPECT_EQ(tokens(t), (Tokens{"N:ab_1", "I:2", "N:x", "N:q9", "C:_", "N:z"}));
  EXPECT_EQ(t.error(), 0);
  // The end is sticky: asking again after it gives kEnd again.
  EXPECT_EQ(t.next_token(), BToken::kEnd);
  EXPECT_EQ(t.next_token(), BToken::kEnd);
}

TEST(BToken, NumbersAreBuiltFromTheirDigits) {
  struct Case {
    const char* text;
    Tokens expected;
    int error;
  };
  // Error 3 goes with too many digits: 19 decimal or 16 hexadecimal digits pass, 20 or 17 do not.
  // Of 123456789012345678901 the first 19 digits are kept, and the two dropped ones raise the
  // exponent from -10 to -8. Error 6 goes with a value out of range, which becomes DBL_MAX or 0:
  // 2e-324 is less than half the smallest double, so it ends as 0. Some reals are spelled with
  // token_pow10 so that they carry its rounding.
  const Case cases[] = {
      {"0x1f", {"I:31"}, 0},
      {"0X1F+", {"I:31", "C:+"}, 0},
      {"0x", {"I:0"}, 0},
      {"007", {"I:7"}, 0},
      {"12.", {real_text(12.0)}, 0},
      {"1.e5", {real_text(100000.0)}, 0},
      {"1e5", {real_text(100000.0)}, 0},
      {"2.5E-3", {real_text(2.0 * token_pow10(-3) + 5.0 * token_pow10(-4))}, 0},
      {"0.3", {real_text(3.0 * 0.1)}, 0},
      // Leading zeros of a fraction scale it; they do not use up its digits.
      {"0.0000000000000000000000125", {real_text(125.0 * token_pow10(-25))}, 0},
      {"1e+", {real_text(1.0)}, 5},
      {"1..5", {"I:1", "C:.", "C:.", "I:5"}, 0},
      {"9223372036854775807", {"I:9223372036854775807"}, 0},
      {"00000000000000000000001", {"I:1"}, 0},
      // Past the digit limit of its radix an integer stops growing; within
      // it, a value above the signed range is the real of that value.
      {"12345678901234567890", {"I:9223372036854775807"}, 3},
      {"9223372036854775808", {real_text(9223372036854775808.0)}, 0},
      {"9999999999999999999", {real_text(9999999999999999999.0)}, 0},
      {"0x7fffffffffffffff", {"I:9223372036854775807"}, 0},
      {"0xFFFFFFFFFFFFFFFF", {real_text(18446744073709551615.0)}, 0},
      {"0x10000000000000001", {"I:9223372036854775807"}, 3},
      {"9999999999999999999.5", {real_text(9999999999999999999.5)}, 0},
      // An integer part past the limit is reported; its leading digits keep
      // their place in a real.
      {"123456789012345678901.5e-10",
       {real_text(1234567890123456789.0 * token_pow10(-8))}, 3},
      // Exponents beyond the power table: the correctly rounded double, or
      // an error where no double holds the value.
      {"1e300", {real_text(1e300)}, 0},
      {"2.5e-300", {real_text(2.5e-300)}, 0},
      {"1.7976931348623157e308", {real_text(DBL_MAX)}, 0},
      {"1e-310", {real_text(1e-310)}, 0},
      {"0.00001e-305", {real_text(1e-310)}, 0},
      {"5e-324", {real_text(5e-324)}, 0},
      {"0e99999", {real_text(0.0)}, 0},
      {"0.000e-400", {real_text(0.0)}, 0},
      {"1e309", {real_text(DBL_MAX)}, 6},
      {"1e400", {real_text(DBL_MAX)}, 6},
      {"9999999999999999999e299", {real_text(DBL_MAX)}, 6},
      {"1e-400", {real_text(0.0)}, 6},
      {"2e-324", {real_text(0.0)}, 6},
  };
  for (const Case& c : cases) {
    // A new tokenizer for each case keeps an error from reaching the next one.
    StringToken t(c.text);
    t.set_default_classes();
    Tokens got = tokens(t);
    // A case with an empty list would check the error code alone.
    if (!c.expected.empty()) {
      EXPECT_EQ(got, c.expected) << c.text;
    }
    EXPECT_EQ(t.error(), c.error) << c.text;
  }
}

TEST(BToken, HexadecimalNumbersCarryTheirMark) {
  StringToken t("0x10 10");
  t.set_default_classes();
  ASSERT_EQ(t.next_token(), BToken::kInteger);
  // Once converted, the value no longer shows how it was written, so character() tells: 'x' after
  // a hexadecimal number, a blank after a decimal one.
  EXPECT_EQ(t.character(), 'x');
  EXPECT_EQ(t.integer(), 16);
  ASSERT_EQ(t.next_token(), BToken::kInteger);
  EXPECT_EQ(t.character(), ' ');
}

TEST(BToken, LeadingPointNeedsThePointClass) {
  StringToken plain(".5");
  plain.set_default_classes();
  // Without set_decimal_point a point belongs to a number only after a digit, so ".5" splits into
  // a character and the integer 5.
  EXPECT_EQ(tokens(plain), (Tokens{"C:.", "I:5"}));
  StringToken point(".5 .x");
  point.set_default_classes();
  point.set_decimal_point();
  // Even with the point class set, a point needs a digit after it to begin a number; ".x" stays a
  // character and a name.
  EXPECT_EQ(tokens(point), (Tokens{real_text(0.5), "C:.", "N:x"}));
}

TEST(BToken, QuotedStrings) {
  StringToken t("'abc' \"d'e\" 'open\nnext");
  t.set_default_classes();
  t.set_quote('\'');
  t.set_quote('"');
  // A string ends only at the quote that opened it, so the apostrophe in "d'e" is text. A string
  // left open ends at the line feed, which sets error 1, and the next line is read normally.
  EXPECT_EQ(tokens(t), (Tokens{"S:abc", "S:d'e", "S:open", "N:next"}));
  EXPECT_EQ(t.error(), 1);
}

TEST(BToken, BlockCommentsNestByForm) {
  struct Case {
    const char* text;
    Tokens expected;
    int error;
  };
  const Case cases[] = {
      {"a { b { c } d } e", {"N:a", "#", "N:e"}, 0},
      {"a /* b /* c */ d */ e", {"N:a", "#", "N:e"}, 0},
      {"{ /* } */ } x", {"#", "N:x"}, 0},
      {"} x", {"C:}", "N:x"}, 5},
      {"a / b", {"N:a", "C:/", "N:b"}, 0},
      {"{ never closed", {"#"}, 0},
      {"/* a **/ b", {"#", "N:b"}, 0},
  };
  for (const Case& c : cases) {
    StringToken t(c.text);
    t.set_default_classes();
    t.set_block_comment("{}");
    t.set_block_comment("/**/");
    EXPECT_EQ(tokens(t), c.expected) << c.text;
    EXPECT_EQ(t.error(), c.error) << c.text;
    EXPECT_EQ(t.comment_depth(), 0);
  }
}

TEST(BToken, DeepNestingNeverPassesTheCommentState) {
  StringToken t("{{{{{{{{{{ x }}}}}}}}}} 'q'");
  t.set_default_classes();
  t.set_quote('\'');
  t.set_block_comment("{}");
  // Ten openers meet ten closers. The depth stops at 7, so the seventh closer ends the comment and
  // three closers remain. The error is already set here, before those three are read.
  ASSERT_EQ(t.next_token(), BToken::kComment);
  EXPECT_EQ(t.error(), BToken::kErrStray);
  EXPECT_EQ(t.comment_depth(), 0);
  // The three openers past the seventh were text; their closers are strays.
  EXPECT_EQ(tokens(t), (Tokens{"C:}", "C:}", "C:}", "S:q"}));
  // The quote and the class of the closing brace must still be what set-up gave them; nesting past
  // the limit may change no other setting.
  EXPECT_EQ(t.quote1(), '\'');
  EXPECT_EQ(t.char_class('}'), BToken::kBlockClose2);
}

TEST(BToken, CommentStateSurvivesARestart) {
  StringToken t(" a */ b } c");
  t.set_default_classes();
  t.set_block_comment("{}");
  t.set_block_comment("/**/");
  // The low four bits hold the depth, and each further group of four bits holds the form of one
  // open comment, outermost first. Here that is 2 + 16 + 512 = 530. Eight groups fill the 32 bits,
  // which leaves room for seven levels.
  const int32_t packed = 2 | (1 << 4) | (2 << 8);  // "{" then "/*" open
  t.restore_comment_state(packed);
  EXPECT_EQ(t.save_comment_state(), packed);
  EXPECT_EQ(tokens(t), (Tokens{"#", "N:c"}));
  EXPECT_EQ(t.save_comment_state(), 0);
}

TEST(BToken, LineCommentsEndWithTheirLineFeed) {
  StringToken bang("a ! rest\nb");
  bang.set_default_letters();
  // Only the space is made a blank here, yet no token appears for the line feed: the comment takes
  // in the line feed that ends it.
  bang.set_blank(' ');
  bang.set_line_comment("!");
  EXPECT_EQ(tokens(bang), (Tokens{"N:a", "#", "N:b"}));

  StringToken slashes("a // x\nb - / c");
  slashes.set_default_classes();
  slashes.set_line_comment("//");
  // One slash alone is not a comment; the character after it decides, and "/ c" comes back as a
  // character and a name.
  EXPECT_EQ(tokens(slashes), (Tokens{"N:a", "#", "N:b", "C:-", "C:/", "N:c"}));

  StringToken dashes("a -- x\nb -+");
  dashes.set_default_classes();
  dashes.set_line_comment("-+");
  // The first character of the mark followed by anything else stays a character, so "--" gives two
  // of them. The closing "-+" shows that a comment may also end with the input.
  EXPECT_EQ(tokens(dashes), (Tokens{"N:a", "C:-", "C:-", "N:x", "N:b", "#"}));
}

TEST(BToken, EscapeIsFollowedByARawDouble) {
  const double v = -1234.5678;
  std::string text = "\x01";
  char raw[sizeof v];
  memcpy(raw, &v, sizeof v);
  // The length is passed because the bytes of a double may include zeros, which would end a C
  // string early.
  text.append(raw, sizeof v);
  text += " z";
  StringToken t(text);
  t.set_default_classes();
  t.set_escape(1);
  ASSERT_EQ(t.next_token(), BToken::kReal);
  // Exact comparison is right here: the bits are copied in the machine's own order and no digits
  // are converted.
  EXPECT_EQ(t.real(), v);
  // Finding z next shows that exactly the eight bytes of the double were taken.
  EXPECT_EQ(tokens(t), (Tokens{"N:z"}));
}

TEST(BToken, ConflictingSetupIsReported) {
  struct Case {
    const char* what;
    void (*setup)(BToken&);
  };
  // A character that already has a class cannot be given another, even the same one, so setting
  // the default blanks twice is an error too. There is room for two quotes, one two-character
  // block form and one one-character line form. A block form has two or four characters, never
  // three.
  const Case cases[] = {
      {"third quote",
       [](BToken& t) {
         t.set_quote('a');
         t.set_quote('b');
         t.set_quote('c');
       }},
      {"blank over letter",
       [](BToken& t) {
         t.set_default_letters();
         t.set_blank('a');
       }},
      {"name char over quote",
       [](BToken& t) {
         t.set_quote('q');
         t.set_name_char('q');
       }},
      {"three-character block", [](BToken& t) { t.set_block_comment("(*)"); }},
      {"second two-character block",
       [](BToken& t) {
         t.set_block_comment("{}");
         t.set_block_comment("[]");
       }},
      {"second one-character line",
       [](BToken& t) {
         t.set_line_comment("!");
         t.set_line_comment("#");
       }},
      {"blanks twice",
       [](BToken& t) {
         t.set_default_blanks();
         t.set_default_blanks();
       }},
  };
  for (const Case& c : cases) {
    StringToken t("");
    c.setup(t);
    EXPECT_EQ(t.error(), BToken::kErrSetup) << c.what;
  }
  // Forms of different lengths can be combined. The star of "(**)" is both its second and third
  // character, and one class stands for both places.
  StringToken ok("");
  ok.set_default_classes();
  ok.set_name_chars("$#");
  ok.set_block_comment("(**)");
  ok.set_line_comment("!");
  EXPECT_EQ(ok.error(), 0);
  EXPECT_EQ(ok.char_class('('), BToken::kBlock4First);
  EXPECT_EQ(ok.char_class('*'), BToken::kBlock4SecondThird);
  EXPECT_EQ(ok.char_class(')'), BToken::kBlock4Fourth);
  EXPECT_EQ(ok.char_class('$'), BToken::kNameChar);
  ok.clear_error();
}

TEST(BToken, UngetReturnsTheSameTokenWithoutReading) {
  StringToken t("one two");
  t.set_default_classes();
  ASSERT_EQ(t.next_token(), BToken::kName);
  // The token is handed out once more and only once: the call after the repeat moves on to "two".
  t.unget_token();
  ASSERT_EQ(t.next_token(), BToken::kName);
  EXPECT_STREQ(t.name().c_str(), "one");
  ASSERT_EQ(t.next_token(), BToken::kName);
  EXPECT_STREQ(t.name().c_str(), "two");
}

TEST(BToken, EveryTokenIsMarkedAndUnmarked) {
  StringToken t("a 12 'q' { c } +");
  t.set_default_classes();
  t.set_quote('\'');
  t.set_block_comment("{}");
  // The five tokens are a, 12, the string, the comment and the plus sign. The call that finds the
  // end is marked as well, which makes six pairs.
  EXPECT_EQ(tokens(t).size(), 5u);
  EXPECT_EQ(t.marks, 6);  // the end of input too
  EXPECT_EQ(t.unmarks, 6);
}

TEST(BToken, Pow10FollowsTheTableAndTheHalves) {
  EXPECT_EQ(token_pow10(0), 1.0);
  EXPECT_EQ(token_pow10(9), 1e9);
  // An exponent of 15 is split into 7 and 8 and the two powers are multiplied, so the expected
  // value is built the same way to round alike.
  EXPECT_EQ(token_pow10(15), token_pow10(7) * token_pow10(8));
  EXPECT_EQ(token_pow10(-3), 1.0 / 1000.0);
}

TEST(ReadToken, StylesSelectTheCommentForms) {
  ScratchDir dir;
  put_file(dir.file("f.txt"), "a {x} b /* y */ c ! z\nd 'e' \"f\"");
  ReadToken f('F');
  ASSERT_TRUE(f.open(dir.file("f.txt").c_str()));
  EXPECT_EQ(tokens(f), (Tokens{"N:a", "#", "N:b", "#", "N:c", "#", "N:d", "S:e", "S:f"}));

  put_file(dir.file("c.txt"), "a /* b // c\nd");
  ReadToken c('c');
  ASSERT_TRUE(c.open(dir.file("c.txt").c_str()));
  EXPECT_EQ(tokens(c), (Tokens{"N:a", "C:/", "C:*", "N:b", "#", "N:d"}));

  put_file(dir.file("p.txt"), "(* x *) y [KEY]");
  ReadToken p('P');
  ASSERT_TRUE(p.open(dir.file("p.txt").c_str()));
  // Style 'P' takes "(*" as a comment, while square brackets stay single characters around a name.
  EXPECT_EQ(tokens(p), (Tokens{"#", "N:y", "C:[", "N:KEY", "C:]"}));

  ReadToken none('0');
  EXPECT_FALSE(none.open(dir.file("missing").c_str()));
}
