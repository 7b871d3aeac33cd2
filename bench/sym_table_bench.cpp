// Symbol-table lookups over generated names ("a1", "a2", ... and
// "u_1_1", "u_1_2", ...), whose rotate-and-xor hashes collide in large
// groups (100,000 names share a few hundred values), table sizes swept,
// names looked up in the order they were made and shuffled. The reference,
// in the same run: the same names in a table whose nodes carry distinct,
// well-spread hashes given by the caller, so that every comparison down the
// tree is an integer one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/sym_table.h"

namespace {

// range(0) names of form range(1): 0 "a<n>", 1 "u_<i>_<j>" over a square.
std::vector<BString> generated_names(int count, int form) {
  std::vector<BString> names;
  names.reserve(static_cast<size_t>(count));
  if (form == 0) {
    for (int i = 1; i <= count; ++i) names.emplace_back(("a" + std::to_string(i)).c_str());
    return names;
  }
  int side = 1;
  while (side * side < count) ++side;
  for (int i = 1; static_cast<int>(names.size()) < count; ++i)
    for (int j = 1; j <= side && static_cast<int>(names.size()) < count; ++j)
      names.emplace_back(("u_" + std::to_string(i) + "_" + std::to_string(j)).c_str());
  return names;
}

// A hash that no two of the generated names share (FNV-1a, 32 bits; the
// bench checks that it is distinct over the set).
uint32_t spread_hash(const BString& name) {
  uint32_t h = 2166136261u;
  for (int i = 0; i < name.length(); ++i) {
    h ^= static_cast<unsigned char>(name.c_str()[i]);
    h *= 16777619u;
  }
  return h;
}

void run_lookups(benchmark::State& state, bool spread) {
  const std::vector<BString> names =
      generated_names(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::vector<uint32_t> hashes;
  hashes.reserve(names.size());
  SymTable table;
  for (const BString& n : names) {
    hashes.push_back(spread ? spread_hash(n) : n.hash());
    table.insert(spread ? new SymNode(n, hashes.back()) : new SymNode(n));
  }
  std::vector<uint32_t> sorted = hashes;
  std::sort(sorted.begin(), sorted.end());
  const auto distinct = std::unique(sorted.begin(), sorted.end()) - sorted.begin();
  if (spread && distinct != static_cast<long>(names.size())) {
    state.SkipWithError("the reference hashes are not distinct");
    return;
  }
  std::vector<int> order(names.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  if (state.range(2) != 0) std::shuffle(order.begin(), order.end(), std::mt19937(45));
  int64_t missed = 0;
  for (auto _ : state) {
    for (int i : order) {
      const SymNode* found = table.find(names[i], hashes[i]);
      missed += found == nullptr;
      benchmark::DoNotOptimize(found);
    }
  }
  if (missed != 0) state.SkipWithError("a generated name was not found");
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(order.size()));
  state.counters["hashes"] = static_cast<double>(distinct);
}

// Each case is measured beside its reference, so that both see the same
// load on the machine: the names' own string hashes, as the script reader
// enters them, then the same names with a hash of their own per node.
const bool registered = [] {
  for (int shuffled : {0, 1})
    for (int form : {0, 1})
      for (int count : {1000, 10000, 100000}) {
        benchmark::RegisterBenchmark("BM_FindGeneratedNames",
                                     [](benchmark::State& s) { run_lookups(s, false); })
            ->ArgNames({"names", "form", "shuffled"})
            ->Args({count, form, shuffled});
        benchmark::RegisterBenchmark("BM_FindDistinctHashes",
                                     [](benchmark::State& s) { run_lookups(s, true); })
            ->ArgNames({"names", "form", "shuffled"})
            ->Args({count, form, shuffled});
      }
  return true;
}();

}  // namespace
