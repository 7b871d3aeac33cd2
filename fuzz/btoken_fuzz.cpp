// The character tokenizer on arbitrary bytes. The first byte picks the
// set-up (comment style, decimal point, escape character); the rest is the
// text. Checks what every token must satisfy: the comment state never
// passes its 7 levels and survives a save and restore; a decimal number
// read without complaint has the value the C library reads from its text
// (integers exactly, reals within a relative 1e-12), and one reported out
// of range has no finite nonzero double. The same text, read by the script
// tokenizer (which takes its current line straight from memory) and by a
// tokenizer of the same set-up reading one character at a time through its
// file, gives the same tokens, values and positions, with look-ahead, text
// given back or the file moved between tokens.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/btoken.h"
#include "base/text_file.h"
#include "fuzz/fuzz_support.h"
#include "script/pde_token.h"
#include "script/tests/one_char_token.h"

namespace {

class MemoryToken : public BToken {
 public:
  MemoryToken(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int getc() override {
    if (pushed_ > 0) return back_[--pushed_];
    // Past the end the position still counts, so that a NUL given back
    // steps back over a NUL read.
    if (pos_ < size_) return data_[pos_++];
    ++pos_;
    return 0;
  }
  void ungetc(int c) override {
    // The tokenizer promises at most two characters given back at a time.
    if (pushed_ >= kBack) std::abort();
    back_[pushed_++] = c & 255;
  }
  // The token's first character was read; its look-ahead given back.
  void mark() override { start_ = position() - 1; }
  void unmark() override { end_ = position(); }
  // The text of the last token.
  std::string text() const {
    const size_t end = end_ < size_ ? end_ : size_;
    if (end <= start_) return std::string();
    return std::string(reinterpret_cast<const char*>(data_) + start_, end - start_);
  }

 private:
  static constexpr int kBack = 2;
  size_t position() const { return pos_ - static_cast<size_t>(pushed_); }

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  size_t start_ = 0;
  size_t end_ = 0;
  int back_[kBack] = {};
  int pushed_ = 0;
};

std::string g_text;

void require(bool ok) {
  if (ok) return;
  std::fprintf(stderr, "token \"%s\"\n", g_text.c_str());
  std::abort();
}

// A decimal number's token checked against the C library's reading of its
// text (hexadecimal numbers and escaped bytes have other rules).
void check_number(const MemoryToken& t, int kind, bool escaped) {
  if (kind != BToken::kInteger && kind != BToken::kReal) return;
  if (t.character() == 'x' || (escaped && kind == BToken::kReal)) return;
  g_text = t.text();
  if (g_text.empty() || g_text.size() > 4096) return;
  if (kind == BToken::kInteger) {
    if (t.error() != 0) return;
    require(t.integer() >= 0 && static_cast<unsigned long long>(t.integer()) ==
                                    std::strtoull(g_text.c_str(), nullptr, 10));
    return;
  }
  const double expected = std::strtod(g_text.c_str(), nullptr);
  if (t.error() == BToken::kErrOverflow) {
    // An integer part of more than 19 digits: reported; its leading digits
    // still give the magnitude.
    if (std::isfinite(expected) && expected >= DBL_MIN)
      require(std::fabs(t.real() - expected) <= 1e-12 * expected);
    return;
  }
  if (t.error() == BToken::kErrRange) {
    require(std::isinf(expected) || expected == 0 || std::fpclassify(expected) == FP_SUBNORMAL);
    return;
  }
  if (t.error() != 0) return;
  require(std::isfinite(t.real()) && t.real() >= 0);
  if (expected == 0) {
    require(t.real() == 0);
  } else {
    require(std::fabs(t.real() - expected) <= 1e-12 * expected);
  }
}

bool same_place(const TextLoc& a, const TextLoc& b) {
  return a.start_line == b.start_line && a.start_column == b.start_column &&
         a.end_line == b.end_line && a.end_column == b.end_column;
}

bool same_token(const BToken& a, const BToken& b) {
  const double ra = a.real(), rb = b.real();
  return a.kind() == b.kind() && a.character() == b.character() && a.integer() == b.integer() &&
         std::memcmp(&ra, &rb, sizeof ra) == 0 && a.error() == b.error() &&
         a.comment_depth() == b.comment_depth() && a.name().compare(b.name()) == 0 &&
         a.string().compare(b.string()) == 0;
}

// mode: what is done between tokens, to both readers alike (0 nothing,
// 1 a look-ahead given back, 2 text given back, 3 the file moved).
void check_window(const uint8_t* data, size_t size, int mode) {
  // The text ends at its first NUL, as a text read from a string does.
  const std::string text(reinterpret_cast<const char*>(data), size);
  TextFile fa, fb;
  fa.read_string(text.c_str());
  fb.read_string(text.c_str());
  PDEToken a;
  a.set_source(&fa, nullptr);
  OneAtATime b(fb);
  g_text = "line window";
  for (int i = 0; i < 200000; ++i) {
    const int ka = a.next_token();
    const int kb = b.next_token();
    require(ka == kb && same_token(a, b) && same_place(a.where, b.where));
    require(fa.line() == fb.line() && fa.column() == fb.column() &&
            fa.pushback().compare(fb.pushback()) == 0);
    a.clear_error();
    b.clear_error();
    if (ka == BToken::kEnd) break;
    if (mode == 1) {
      const int ca = a.getc();
      const int cb = b.getc();
      require(ca == cb);
      a.ungetc(ca);
      b.ungetc(cb);
    } else if (mode == 2 && i % 4 == 0) {
      a.ungetc('q');
      b.ungetc('q');
    } else if (mode == 3 && i == 15 && fa.line() > fa.offset()) {
      fa.seek(fa.line(), 1);
      fb.seek(fb.line(), 1);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kx_fuzz::set_up();
  if (size < 1) return 0;
  const uint8_t setup = data[0];
  MemoryToken t(data + 1, size - 1);
  t.set_default_classes();
  t.set_quote('\'');
  t.set_quote('"');
  switch (setup & 3) {
    case 0:  // the script language's comments
      t.set_block_comment("{}");
      t.set_block_comment("/**/");
      t.set_line_comment("!");
      break;
    case 1:
      t.set_block_comment("(**)");
      break;
    case 2:
      t.set_block_comment("/**/");
      t.set_line_comment("//");
      break;
    default:
      break;
  }
  if (setup & 4) t.set_decimal_point();
  const bool escaped = (setup & 8) != 0;
  if (escaped) t.set_escape(0x1b);
  t.clear_error();
  for (;;) {
    const int kind = t.next_token();
    require(kind >= BToken::kEnd && kind <= BToken::kComment);
    require(t.comment_depth() >= 0 && t.comment_depth() <= BToken::kMaxCommentDepth);
    const int32_t state = t.save_comment_state();
    t.restore_comment_state(state);
    require(t.save_comment_state() == state);
    check_number(t, kind, escaped);
    t.clear_error();
    if (kind == BToken::kEnd) break;
  }
  check_window(data + 1, size - 1, (setup >> 4) & 3);
  return 0;
}
