// Tokenizer throughput on a generated script-like text (names, integers,
// reals with exponents, quoted strings, block and line comments), sizes
// swept: the class-table tokenizer alone over memory, over the script text
// reader one character at a time (TextFile::getc / ungetc), and the script
// tokenizer, which reads the reader's current line straight from memory.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/btoken.h"
#include "base/text_file.h"
#include "script/pde_token.h"

namespace {

// Cycles through five fixed lines, so the text depends only on the requested size and the
// benchmarks at one size tokenize identical input.
std::string generate_script(size_t bytes) {
  static const char* const kLines[] = {
      "  u = 1.5e-3*x^2 + sin(2*pi*y) { coefficient }\n",
      "  value(u) = 0 ! outer wall\n",
      "  k = 'steel' h = 12.75 t0 = 300 /* nested { comment } */\n",
      "  start(0,0) line to (10,0) arc(center=5,5) to (0,10) close\n",
      "  plots contour(u) painted elevation(u) from (0,0) to (1,1)\n",
  };
  std::string s;
  // The loop stops at the first whole line that reaches the target, so the text overshoots by less
  // than one line. Each line is shorter than 128 characters, so this reserve avoids a
  // reallocation.
  s.reserve(bytes + 128);
  for (size_t i = 0; s.size() < bytes; ++i) s += kLines[i % 5];
  return s;
}

void configure(BToken& t) { t.set_script_conventions(); }

// Holds pointers into the caller's string, not a copy, so the string must outlive the tokenizer
// and stay unchanged meanwhile.
class MemoryToken : public BToken {
 public:
  explicit MemoryToken(const std::string& text) : p_(text.data()), end_(p_ + text.size()) {}
  // Pushed-back characters come first, the latest one first. The cast keeps bytes above 127 from
  // turning negative, and past the end each call returns 0 again.
  int getc() override {
    if (n_back_ > 0) return back_[--n_back_];
    return p_ < end_ ? static_cast<unsigned char>(*p_++) : 0;
  }
  void ungetc(int c) override {
    // At most four characters can be pending; the test keeps the write inside back_.
    if (n_back_ < 4) back_[n_back_++] = c;
  }

 private:
  const char* p_;
  const char* end_;
  int back_[4] = {};
  int n_back_ = 0;
};

class FileToken : public BToken {
 public:
  explicit FileToken(TextFile& f) : f_(f) {}
  int getc() override { return f_.getc(); }
  void ungetc(int c) override { f_.ungetc(c); }

 private:
  TextFile& f_;
};

void BM_TokenizeMemory(benchmark::State& state) {
  const std::string text = generate_script(static_cast<size_t>(state.range(0)));
  int64_t tokens = 0;
  for (auto _ : state) {
    // The read pointer only moves forward, so each pass needs a new tokenizer; its set-up is part
    // of the timed work.
    MemoryToken t(text);
    configure(t);
    while (t.next_token() != BToken::kEnd) ++tokens;
    benchmark::DoNotOptimize(t.real());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  // The count runs over all iterations, and kIsRate divides it by the elapsed time, giving tokens
  // per second.
  state.counters["tokens"] =
      benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
}

void BM_TokenizeTextFile(benchmark::State& state) {
  const std::string text = generate_script(static_cast<size_t>(state.range(0)));
  TextFile file;
  file.read_string(text.c_str());
  int64_t tokens = 0;
  for (auto _ : state) {
    // The file is loaded once, outside the timing, and its read position outlives each FileToken.
    // Without the rewind a later pass would start where the last one ended.
    file.rewind();
    FileToken t(file);
    configure(t);
    while (t.next_token() != BToken::kEnd) ++tokens;
    benchmark::DoNotOptimize(t.real());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.counters["tokens"] =
      benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
}

void BM_TokenizeScriptToken(benchmark::State& state) {
  const std::string text = generate_script(static_cast<size_t>(state.range(0)));
  TextFile file;
  file.read_string(text.c_str());
  int64_t tokens = 0;
  for (auto _ : state) {
    file.rewind();
    PDEToken t;
    t.set_source(&file, nullptr);
    while (t.next_token() != BToken::kEnd) ++tokens;
    benchmark::DoNotOptimize(t.real());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.counters["tokens"] =
      benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
}

}  // namespace

// Range takes both ends and the powers of 8 between them: 64 KiB, 256 KiB, 2 MiB and 4 MiB.
BENCHMARK(BM_TokenizeMemory)->RangeMultiplier(8)->Range(64 << 10, 4 << 20);
BENCHMARK(BM_TokenizeTextFile)->RangeMultiplier(8)->Range(64 << 10, 4 << 20);
BENCHMARK(BM_TokenizeScriptToken)->RangeMultiplier(8)->Range(64 << 10, 4 << 20);
