// Threaded double-vector arithmetic against the serial kernels: the
// element-wise add, the zaxpy of the Krylov solvers, selfdot and dot, over
// sizes swept from 1 Ki to 4 Mi elements and pools of 0 (serial), 2 and 4
// workers. Shows where handing chunks to the pool starts to pay.
#include <benchmark/benchmark.h>

#include <cmath>

#include "base/service_thread_vector.h"
#include "bench/bench_main.h"
#include "containers/dvector.h"

namespace {

void fill(DVector& v, int n, double scale) {
  v.resize(n, -1);
  // Elements are numbered from 1 to n. The sine keeps every value within -1 and 1, and a different
  // scale gives each vector its own data.
  for (int i = 1; i <= n; ++i) v[i] = std::sin(i * scale);
}

// Each pair is {n, workers}, read back as range(0) and range(1). The shift by 2 multiplies n by 4,
// so 1024, 4096 and so on to 4194304 make seven sizes, 21 cases with the three pools.
void args(benchmark::internal::Benchmark* b) {
  for (int workers : {0, 2, 4})
    for (int n = 1 << 10; n <= 1 << 22; n <<= 2) b->Args({n, workers});
}

void BM_Add(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // Fetched before the loop, so starting the workers is not timed; 0 workers gives a null pool,
  // the serial case.
  ServiceThreadVector* pool = bench_pool(static_cast<int>(state.range(1)));
  DVector v, x;
  fill(v, n, 0.1);
  fill(x, n, 0.2);
  for (auto _ : state) {
    v.add(x, pool);
    // The result stays in the vector's memory, so the compiler must be made to treat those stores
    // as seen.
    benchmark::ClobberMemory();
  }
  // Counts three 8-byte doubles per element: n = 1024 gives 24576 bytes per iteration.
  state.SetBytesProcessed(state.iterations() * int64_t(n) * 24);
}

void BM_Zaxpy(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ServiceThreadVector* pool = bench_pool(static_cast<int>(state.range(1)));
  DVector v, x, y;
  fill(v, n, 0.1);
  fill(x, n, 0.2);
  fill(y, n, 0.3);
  for (auto _ : state) {
    v.zaxpy(x, 0.5, y, pool);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(n) * 24);
}

void BM_ZaxpyNorms(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ServiceThreadVector* pool = bench_pool(static_cast<int>(state.range(1)));
  DVector v, x, y;
  fill(v, n, 0.1);
  fill(x, n, 0.2);
  fill(y, n, 0.3);
  long double nv = 0, nay = 0;
  for (auto _ : state) {
    v.zaxpy(x, 0.5, y, nv, nay, pool);
    benchmark::DoNotOptimize(nv);
  }
  // Same byte count as BM_Zaxpy, so the two rates show directly what the extra nv and nay
  // arguments cost.
  state.SetBytesProcessed(state.iterations() * int64_t(n) * 24);
}

void BM_Selfdot(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ServiceThreadVector* pool = bench_pool(static_cast<int>(state.range(1)));
  DVector v;
  fill(v, n, 0.1);
  for (auto _ : state) benchmark::DoNotOptimize(v.selfdot(0, pool));
  state.SetBytesProcessed(state.iterations() * int64_t(n) * 8);
}

void BM_Dot(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ServiceThreadVector* pool = bench_pool(static_cast<int>(state.range(1)));
  DVector v, y;
  fill(v, n, 0.1);
  fill(y, n, 0.2);
  for (auto _ : state) benchmark::DoNotOptimize(v.dot(y, 0, pool));
  // Two doubles are counted per element here, against one in BM_Selfdot.
  state.SetBytesProcessed(state.iterations() * int64_t(n) * 16);
}

}  // namespace

// Wall-clock time is needed because the main thread's CPU time leaves out work done by the pool's
// threads, which would flatter the threaded cases.
BENCHMARK(BM_Add)->Apply(args)->ArgNames({"n", "workers"})->UseRealTime();
BENCHMARK(BM_Zaxpy)->Apply(args)->ArgNames({"n", "workers"})->UseRealTime();
BENCHMARK(BM_ZaxpyNorms)->Apply(args)->ArgNames({"n", "workers"})->UseRealTime();
BENCHMARK(BM_Selfdot)->Apply(args)->ArgNames({"n", "workers"})->UseRealTime();
BENCHMARK(BM_Dot)->Apply(args)->ArgNames({"n", "workers"})->UseRealTime();
