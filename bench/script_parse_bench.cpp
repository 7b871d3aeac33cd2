// Script front end throughput: the scanner alone, the scanner with the
// LALR(1) parser as a syntax pass, and the real parser with its actions,
// each over a generated DEFINITIONS section, sizes swept, reported in
// script lines per second with listing off. The reference is a plain byte
// scan of the same file (read and every byte looked at), in the same run,
// so the ratios are read off one report.
//
// The syntax pass (SyntaxParser) runs the real tables, scanner and
// dispatcher, with every reduction but the end-of-script ones passing its
// first value up. With actions, every definition is entered, analysed and
// stored as a parse of a real script does; its names are the coordinates,
// since undeclared ones would stop the parse.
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
#include "datafiles/data_export.h"
#include "equations/equation.h"
#include "equations/evaluator.h"
#include "expr/modifier.h"
#include "plots/plot.h"
#include "script/pde_parser.h"
#include "script/pde_parser_data.h"
#include "script/pde_sym_table.h"
#include "script/tests/syntax_parser.h"
#include "solvers/variable_list.h"

namespace {

// Frees the record the scanner made for an undeclared name.
void forget_unknown(PDEParserData& data, PDEParserValue& v) { data.discard_unknown(v); }

// A script of `count` definitions, one a line, then END. With declared
// names only, the coordinates x and y stand where the other names vary.
std::string write_script(int count, bool declared_names = false) {
  std::string path = (std::filesystem::temp_directory_path() /
                      ("kx_parse_bench_" + std::to_string(::getpid()) + "_" +
                       std::to_string(count) + (declared_names ? "d" : "") + ".pde"))
                         .string();
  std::ofstream out(path);
  out << "TITLE 'generated'\nDEFINITIONS\n";
  for (int i = 1; i <= count; ++i) {
    out << "  k" << i << " = 1.5*sin(x";
    if (!declared_names) out << i;
    out << ") + (y - 2)^2 / 3  { note " << i << " }\n";
  }
  out << "END\n";
  return path;
}

// The parts of a problem object that the actions use, registered once.
void register_problem_parts() {
  static const bool done = [] {
    register_expression_parts();
    register_evaluation_parts();
    register_equation_records();
    register_variable_records();
    register_plot_records();
    register_data_export_records();
    return true;
  }();
  (void)done;
}

struct Front {
  explicit Front(const std::string& path, bool remove_script = true)
      : problem(nullptr, nullptr, "bench", "", 0, 0), script(path), remove(remove_script) {
    problem.scopes.nest();
    data = std::make_unique<PDEParserData>(problem.handle);
  }
  ~Front() {
    data.reset();
    if (remove) std::remove(script.c_str());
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
  bool remove;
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

// The real parser: each parse needs a fresh problem (the definitions are
// entered in it), made and destroyed outside the timed part.
void BM_ParseScriptWithActions(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  register_problem_parts();
  const std::string path = write_script(count, true);
  for (auto _ : state) {
    state.PauseTiming();
    auto front = std::make_unique<Front>(path, false);
    auto parser = std::make_unique<PDEParser>(front->data.get());
    const bool opened = front->open();
    state.ResumeTiming();
    if (!opened) {
      state.SkipWithError("script not opened");
      break;
    }
    bool ok = false;
    try {
      ok = parser->parse();
    } catch (const RTException& e) {
      state.SkipWithError(e.message() ? e.message() : "parse error");
      break;
    }
    if (!ok) {
      state.SkipWithError("syntax error");
      break;
    }
    state.PauseTiming();
    parser.reset();
    front.reset();
    state.ResumeTiming();
  }
  std::remove(path.c_str());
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
BENCHMARK(BM_ParseScriptWithActions)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
