// Copying a solution set (values and time derivatives of every variable,
// and the globals), as the time integration does between levels: serial
// and on pools of 2 and 4 workers, the coefficient count swept from 4 Ki to
// 1 Mi per variable for 3 variables. Shows what the pooled copy gains per
// step.
#include <benchmark/benchmark.h>


#include "base/service_thread_vector.h"
#include "bench/bench_main.h"
#include "solvers/solution_set.h"

namespace {

constexpr int kVariables = 3;

void BM_SolutionSetCopy(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ServiceThreadVector* pool = bench_pool(static_cast<int>(state.range(1)));
  SolutionSet source(kVariables, 2, true), dest(kVariables, 2, true);
  source.resize_vectors(n, n);
  dest.resize_vectors(n, n);
  for (int v = 1; v <= kVariables; ++v)
    for (int k = 1; k <= n; ++k) {
      source.values[v][k] = v + 1.0 / k;
      source.derivatives[v][k] = v - 1.0 / k;
    }
  for (auto _ : state) {
    dest.copy(source, pool);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(n) * kVariables * 2 * 16);
}

void args(benchmark::internal::Benchmark* b) {
  for (int workers : {0, 2, 4})
    for (int n = 1 << 12; n <= 1 << 20; n <<= 2) b->Args({n, workers});
}

}  // namespace

BENCHMARK(BM_SolutionSetCopy)->Apply(args)->ArgNames({"n", "workers"})->UseRealTime();
