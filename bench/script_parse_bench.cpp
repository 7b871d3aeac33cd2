// Script front end throughput: the scanner alone and the scanner with the
// LALR(1) parser over a generated DEFINITIONS section, sizes swept,
// reported in script lines per second with listing off. The reference is a
// plain byte scan of the same file (read and every byte looked at), in the
// same run, so the ratio is read off one report.
//
// The DEFINITIONS actions are not part of this build yet, so the parse runs
// as a syntax pass (SyntaxParser): the real tables, scanner and dispatcher,
// with the reductions whose routines are missing passing their first value
// up.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "control/pde_data.h"
#include "script/pde_parser.h"
#include "script/pde_parser_data.h"
#include "script/pde_sym_table.h"
#include "script/tests/syntax_parser.h"

namespace {

// Frees the record the scanner made for an undeclared name.
void forget_unknown(PDEParserData& data, PDEParserValue& v) { data.discard_unknown(v); }

// A script of `count` definitions, one a line, then END.
std::string write_script(int count) {
  std::string path = (std::filesystem::temp_directory_path() /
                      ("kx_parse_bench_" + std::to_string(::getpid()) + "_" +
                       std::to_string(count) + ".pde"))
                         .string();
  std::ofstream out(path);
  out << "TITLE 'generated'\nDEFINITIONS\n";
  for (int i = 1; i <= count; ++i)
    out << "  k" << i << " = 1.5*sin(x" << i << ") + (y - 2)^2 / 3  { note " << i << " }\n";
  out << "END\n";
  return path;
}

struct Front {
  explicit Front(const std::string& path)
      : problem(nullptr, nullptr, "bench", "", 0, 0) {
    problem.scopes.nest();
    data = std::make_unique<PDEParserData>(problem.handle);
    script = path;
  }
  ~Front() {
    data.reset();
    std::remove(script.c_str());
  }
  bool open() {
    // Listing off: no listing given, and no debug file for the reader to
    // echo the lines to instead.
    ThreadContext* context = current_thread_context(-1);
    FILE* debug = context->debug_file;
    context->debug_file = nullptr;
    bool ok = data->initialize(BString(script.c_str()), nullptr);
    context->debug_file = debug;
    data->eof_check = 1;
    data->boundaries_seen = 1;
    return ok;
  }
  PDEData problem;
  std::unique_ptr<PDEParserData> data;
  std::string script;
};

void BM_ScanScript(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Front front(write_script(count));
  front.data->values.resize(2);
  for (auto _ : state) {
    if (!front.open()) {
      state.SkipWithError("script not opened");
      return;
    }
    int tokens = 0;
    for (;;) {
      forget_unknown(*front.data, front.data->values[1]);
      if (front.data->readsymbol(1, false) == 1) break;
      ++tokens;
    }
    benchmark::DoNotOptimize(tokens);
  }
  forget_unknown(*front.data, front.data->values[1]);
  state.counters["lines/s"] = benchmark::Counter(
      static_cast<double>(count + 3) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

void BM_ParseScript(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Front front(write_script(count));
  SyntaxParser parser(front.data.get());
  for (auto _ : state) {
    if (!front.open()) {
      state.SkipWithError("script not opened");
      return;
    }
    bool ok = false;
    try {
      ok = parser.parse();
    } catch (const RTException& e) {
      state.SkipWithError(e.message() ? e.message() : "parse error");
      return;
    }
    benchmark::DoNotOptimize(ok);
  }
  state.counters["lines/s"] = benchmark::Counter(
      static_cast<double>(count + 3) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

// The reference: the same file read in blocks and every byte looked at
// (line feeds counted), as the cheapest pass over the text can be.
void BM_ByteScan(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string path = write_script(count);
  std::vector<unsigned char> block(1 << 16);
  int64_t lines = 0;
  for (auto _ : state) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
      state.SkipWithError("script not opened");
      break;
    }
    lines = 0;
    size_t n;
    while ((n = std::fread(block.data(), 1, block.size(), file)) > 0)
      for (size_t i = 0; i < n; ++i) lines += block[i] == '\n';
    std::fclose(file);
    benchmark::DoNotOptimize(lines);
  }
  std::remove(path.c_str());
  state.counters["lines/s"] = benchmark::Counter(
      static_cast<double>(count + 3) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_ByteScan)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanScript)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseScript)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
