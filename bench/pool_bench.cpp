// Dispatch cost of the worker pool: one parallel_service call with a job that
// does nothing, against an empty OpenMP parallel region of the same thread
// count, measured side by side so the ratio is read off one run. Also one
// call with a small real job (a sum over 1e5 elements) both ways.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <vector>

#include "base/service_thread_vector.h"
#include "bench/bench_main.h"

namespace {

void noop_job(void*, int, int, int, int) {}

void BM_PoolNoop(benchmark::State& state) {
  ServiceThreadVector* pool = bench_pool(static_cast<int>(state.range(0)));
  for (auto _ : state) pool->parallel_service(noop_job, nullptr, 1000, "noop");
}
BENCHMARK(BM_PoolNoop)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();

void BM_OpenMPNoop(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
#pragma omp parallel num_threads(threads)
    { benchmark::ClobberMemory(); }
  }
}
BENCHMARK(BM_OpenMPNoop)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();

struct SumJob {
  const double* x;  // 1-based
  double partial[129];
};

void sum_job(void* data, int first, int last, int worker, int) {
  auto* job = static_cast<SumJob*>(data);
  double s = 0;
  for (int i = first; i <= last; ++i) s += job->x[i];
  job->partial[worker] = s;
}

constexpr int kSumLength = 100000;

void BM_PoolSum(benchmark::State& state) {
  const int workers = static_cast<int>(state.range(0));
  ServiceThreadVector* pool = bench_pool(workers);
  std::vector<double> x(kSumLength + 1, 1.0);
  SumJob job{x.data(), {}};
  for (auto _ : state) {
    pool->parallel_service(sum_job, &job, kSumLength, "sum");
    double s = 0;
    for (int w = 1; w <= workers; ++w) s += job.partial[w];
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_PoolSum)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();

void BM_OpenMPSum(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  std::vector<double> x(kSumLength + 1, 1.0);
  for (auto _ : state) {
    double s = 0;
#pragma omp parallel for num_threads(threads) reduction(+ : s) schedule(static)
    for (int i = 1; i <= kSumLength; ++i) s += x[i];
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_OpenMPSum)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();

}  // namespace
