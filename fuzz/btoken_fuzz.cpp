// The character tokenizer on arbitrary bytes. The first byte picks the
// set-up (comment style, decimal point, escape character); the rest is the
// text. Checks what every token must satisfy: the comment state never
// passes its 7 levels and survives a save and restore, an integer without
// an overflow is not negative, a real that is not escaped raw bytes is a
// finite non-negative number.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "base/btoken.h"
#include "fuzz/fuzz_support.h"

namespace {

class MemoryToken : public BToken {
 public:
  MemoryToken(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int getc() override {
    if (pushed_ > 0) return back_[--pushed_];
    return pos_ < size_ ? data_[pos_++] : 0;
  }
  void ungetc(int c) override {
    // The tokenizer promises at most two characters given back at a time.
    if (pushed_ >= kBack) std::abort();
    back_[pushed_++] = c & 255;
  }

 private:
  static constexpr int kBack = 2;
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  int back_[kBack] = {};
  int pushed_ = 0;
};

void require(bool ok) {
  if (!ok) std::abort();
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
    if (kind == BToken::kInteger && t.error() != BToken::kErrOverflow) require(t.integer() >= 0);
    if (kind == BToken::kReal && !escaped) require(std::isfinite(t.real()) && t.real() >= 0);
    if (kind == BToken::kEnd) break;
  }
  return 0;
}
