// Sparse pair rows: the remembered-position search and the in-place
// insertion that sparse matrix assembly runs for every element, swept over
// row lengths around the walk/bisect switch (10 positions ahead).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "containers/pair_vectors.h"

namespace {

// A row of n ascending columns 2, 4, 6, ...
LDVector make_row(int32_t n) {
  LDVector r(0, n);
  for (int32_t c = 1; c <= n; ++c) r.push(2 * c, 1.0);
  return r;
}

// Left-to-right sweep over the row's own columns with the remembered
// position, as an assembly of ascending element columns does.
void BM_SeekSweep(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const LDVector r = make_row(n);
  for (auto _ : state) {
    int32_t p = 0;
    int32_t hits = 0;
    for (int32_t c = 1; c <= n; ++c) hits += r.seek(2 * c, p);
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SeekSweep)->RangeMultiplier(2)->Range(4, 1 << 12);

// Fresh searches (position 0) for scattered keys: bisection beyond 10.
void BM_SeekFresh(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const LDVector r = make_row(n);
  std::vector<int32_t> keys;
  for (int32_t k = 0; k < 256; ++k)
    keys.push_back(static_cast<int32_t>((k * 7919LL) % (2 * n)) + 1);
  for (auto _ : state) {
    int32_t hits = 0;
    for (int32_t key : keys) {
      int32_t p = 0;
      hits += r.seek(key, p);
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * keys.size());
}
BENCHMARK(BM_SeekFresh)->RangeMultiplier(4)->Range(4, 1 << 12);

// Building a row by seek and insert_at(position + 1), columns arriving in
// a scattered order: the sparse matrix's way of adding an element.
void BM_SeekInsertBuild(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  std::vector<int32_t> columns;
  for (int32_t k = 0; k < n; ++k)
    columns.push_back(static_cast<int32_t>((k * 2654435761ULL) % (4 * n)) + 1);
  for (auto _ : state) {
    LDVector r;
    for (int32_t c : columns) {
      int32_t p = 0;
      if (r.seek(c, p))
        r.value[p] += 1.0;
      else
        r.insert_at(p + 1, c, 1.0);
    }
    benchmark::DoNotOptimize(r.len);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SeekInsertBuild)->RangeMultiplier(4)->Range(4, 1 << 12);

// The linear scan of set, for comparison with seek + insert_at.
void BM_SetBuild(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  std::vector<int32_t> columns;
  for (int32_t k = 0; k < n; ++k)
    columns.push_back(static_cast<int32_t>((k * 2654435761ULL) % (4 * n)) + 1);
  for (auto _ : state) {
    LDVector r;
    for (int32_t c : columns) r.set(c, 1.0);
    benchmark::DoNotOptimize(r.len);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SetBuild)->RangeMultiplier(4)->Range(4, 1 << 12);

}  // namespace
