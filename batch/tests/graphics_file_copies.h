// Copies of a graphics file the program wrote, rewritten for the tests of
// its readers: every number in the other byte order, extra words in the
// file, group and record headers.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace graphics_file {

// How a copy of a file is rewritten.
struct Rewrite {
  bool swap = false;   // every number in the other byte order
  int extra = 0;       // extra words in the file, group and record headers
};

// Walks a little-endian graphics file and writes it again as the rewrite
// asks; the walk follows the writer's layout word for word.
class Rewriter {
 public:
  Rewriter(const std::string& in, Rewrite how) : in_(in), how_(how) {}

  std::string run() {
    text();
    text();
    for (int i = 0; i < 4; ++i) copy(2);
    skip_extra();
    while (at_ < in_.size()) {
      for (int i = 0; i < 2; ++i) copy(4);
      for (int i = 0; i < 2; ++i) copy(8);
      for (int i = 0; i < 2; ++i) copy(4);
      copy(2);
      copy(2);
      const int plots = copy(2);
      skip_extra();
      for (int p = 0; p < plots; ++p) {
        for (int i = 0; i < 4; ++i) copy(2);
        text();
        const int words = get(2);
        put(words + how_.extra, 2);
        for (int w = 0; w < words; ++w) copy(2);
        for (int w = 0; w < how_.extra; ++w) put(7, 2);
        for (int l = 0; l < 4; ++l) {
          copy(4);
          copy(4);
          for (;;) {
            const uint32_t d = static_cast<uint32_t>(copy(4));
            if (d == 0) break;
            uint32_t n = d >> 16;
            if (n == 0xFFFF) n = static_cast<uint32_t>(copy(4));
            for (uint32_t k = 0; k < n; ++k) copy(4);
          }
        }
      }
      copy(2);
    }
    return out_;
  }

 private:
  int64_t get(int n) {
    if (at_ + static_cast<size_t>(n) > in_.size()) throw std::runtime_error("past the end");
    uint64_t v = 0;
    std::memcpy(&v, in_.data() + at_, static_cast<size_t>(n));
    at_ += static_cast<size_t>(n);
    if (n == 2) return static_cast<uint16_t>(v);
    if (n == 4) return static_cast<uint32_t>(v);
    return static_cast<int64_t>(v);
  }
  void put(uint64_t v, int n) {
    char b[8];
    std::memcpy(b, &v, 8);
    if (how_.swap)
      for (int i = n - 1; i >= 0; --i) out_.push_back(b[i]);
    else
      out_.append(b, static_cast<size_t>(n));
  }
  int64_t copy(int n) {
    const int64_t v = get(n);
    put(static_cast<uint64_t>(v), n);
    return v;
  }
  void text() {
    const int n = static_cast<int>(copy(2));
    out_.append(in_, at_, static_cast<size_t>(n));
    at_ += static_cast<size_t>(n);
  }
  void skip_extra() {
    const int n = static_cast<int>(get(2));
    put(n + how_.extra, 2);
    for (int w = 0; w < n; ++w) copy(2);
    for (int w = 0; w < how_.extra; ++w) put(0x4B58, 2);
  }

  const std::string& in_;
  Rewrite how_;
  std::string out_;
  size_t at_ = 0;
};

}  // namespace graphics_file
