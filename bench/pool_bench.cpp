// Dispatch cost of the worker pool: one parallel_service call with a job that
// does nothing, against an empty OpenMP parallel region of the same thread
// count, measured side by side so the ratio is read off one run. Also one
// call with a small real job (a sum over 1e5 elements), a threaded vector
// add and the column LU (one pool call per elimination step) both ways.
//
// Under load: with KX_BENCH_LOAD set ("all" for one busy process per core,
// or a count), every case runs a second time (load/1) while that many
// processes spin, as other jobs or a user's programs keep the cores busy;
// the quiet figures of the same run stand beside them. The column LU on the
// pool is also timed against the serial one round by round under one load
// (BM_ColumnLuOverSerial), as separate cases meet different loads on a
// shared machine.
#include <benchmark/benchmark.h>

#include <omp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/service_thread_vector.h"
#include "bench/bench_load.h"
#include "bench/bench_main.h"
#include "containers/dcol_matrix.h"
#include "containers/dense_kernels.h"
#include "containers/dmatrix.h"
#include "containers/dvector.h"
#include "containers/ivector.h"

namespace {

void noop_job(void*, int, int, int, int) {}

void BM_PoolNoop(benchmark::State& state) {
  ServiceThreadVector* pool = bench_pool(static_cast<int>(state.range(0)));
  auto load = load_for(state);
  for (auto _ : state) pool->parallel_service(noop_job, nullptr, 1000, "noop");
}

void BM_OpenMPNoop(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  auto load = load_for(state);
  for (auto _ : state) {
#pragma omp parallel num_threads(threads)
    { benchmark::ClobberMemory(); }
  }
}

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
  auto load = load_for(state);
  for (auto _ : state) {
    pool->parallel_service(sum_job, &job, kSumLength, "sum");
    double s = 0;
    for (int w = 1; w <= workers; ++w) s += job.partial[w];
    benchmark::DoNotOptimize(s);
  }
}

void BM_OpenMPSum(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  std::vector<double> x(kSumLength + 1, 1.0);
  auto load = load_for(state);
  for (auto _ : state) {
    double s = 0;
#pragma omp parallel for num_threads(threads) reduction(+ : s) schedule(static)
    for (int i = 1; i <= kSumLength; ++i) s += x[i];
    benchmark::DoNotOptimize(s);
  }
}

// The threaded vector add of the Krylov solvers, 1 Mi elements.
constexpr int kAddLength = 1 << 20;

void BM_PoolAdd(benchmark::State& state) {
  ServiceThreadVector* pool = bench_pool(static_cast<int>(state.range(0)));
  DVector v, x;
  v.resize(kAddLength, -1);
  x.resize(kAddLength, -1);
  for (int i = 1; i <= kAddLength; ++i) v[i] = x[i] = 1.0 / i;
  auto load = load_for(state);
  for (auto _ : state) {
    v.add(x, pool);
    benchmark::ClobberMemory();
  }
}

void BM_OpenMPAdd(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  std::vector<double> v(kAddLength + 1), x(kAddLength + 1);
  for (int i = 1; i <= kAddLength; ++i) v[i] = x[i] = 1.0 / i;
  auto load = load_for(state);
  for (auto _ : state) {
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int i = 1; i <= kAddLength; ++i) v[i] += x[i];
    benchmark::ClobberMemory();
  }
}

// The column LU of n = 300: one pool call per elimination step (0 workers:
// serial), and the same elimination with one OpenMP region per step.
constexpr int kLuOrder = 300;

void lu_matrix(DColMatrix& a) {
  a.Create(kLuOrder, kLuOrder, 0);
  for (int j = 1; j <= kLuOrder; ++j)
    for (int i = 1; i <= kLuOrder; ++i) a.col(i, j) = (i == j ? kLuOrder : 0) + 1.0 / (i + 2 * j);
}

void BM_PoolColumnLu(benchmark::State& state) {
  DColMatrix src, a;
  lu_matrix(src);
  ServiceThreadVector* pool = bench_pool(static_cast<int>(state.range(0)));
  a.set_threads(pool, 0);
  LVector piv;
  auto load = load_for(state);
  const uint64_t calls = pool != nullptr ? pool->calls() : 0;
  for (auto _ : state) {
    a.assign(src);
    a.factor(piv);
    benchmark::DoNotOptimize(a.data);
  }
  // Elimination steps per factor that reached the workers.
  if (pool != nullptr)
    state.counters["handed"] = double(pool->calls() - calls) / double(state.iterations());
}

void BM_OpenMPColumnLu(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  DColMatrix src, a;
  lu_matrix(src);
  auto load = load_for(state);
  const int n = kLuOrder;
  for (auto _ : state) {
    a.assign(src);
    for (int k = 1; k < n; ++k) {
      double big;
      const int l = a.pivot_row(k, big);
      if (l != k) std::swap(a.col(l, k), a.col(k, k));
      const double t = -1.0 / a.col(k, k);
      for (int i = k + 1; i <= n; ++i) a.col(i, k) *= t;
      const int rest = n - k;
      auto update = [&](int j) {
        const double s = a.col(l, j);
        if (l != k) std::swap(a.col(l, j), a.col(k, j));
        dense_daxpy(rest, s, &a.col(k + 1, k), &a.col(k + 1, j));
      };
      if (int64_t(rest) * rest >= kColumnLuMinWork) {
#pragma omp parallel for num_threads(threads) schedule(static)
        for (int j = k + 1; j <= n; ++j) update(j);
      } else {
        for (int j = k + 1; j <= n; ++j) update(j);
      }
    }
    benchmark::DoNotOptimize(a.data);
  }
}

// The column LU on the pool against the serial one in the same rounds, so
// that both meet the same load: each round factors once each way, the order
// alternating; the median of the rounds' ratios (pool over serial) with the
// lowest and highest, and the steps per factor that reached the workers.
void BM_ColumnLuOverSerial(benchmark::State& state) {
  ServiceThreadVector* pool = bench_pool(static_cast<int>(state.range(0)));
  DColMatrix src, serial, pooled;
  lu_matrix(src);
  pooled.set_threads(pool, 0);
  LVector piv;
  auto load = load_for(state);
  using Clock = std::chrono::steady_clock;
  auto timed = [&](DColMatrix& a) {
    a.assign(src);
    const auto t0 = Clock::now();
    a.factor(piv);
    benchmark::DoNotOptimize(a.data);
    return std::chrono::duration<double>(Clock::now() - t0).count();
  };
  std::vector<double> ratios;
  const uint64_t calls = pool->calls();
  for (auto _ : state) {
    const bool pool_first = ratios.size() % 2 != 0;
    const double first = timed(pool_first ? pooled : serial);
    const double second = timed(pool_first ? serial : pooled);
    const double on_pool = pool_first ? first : second;
    ratios.push_back(on_pool / (pool_first ? second : first));
    state.SetIterationTime(on_pool);
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["over_serial"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
  state.counters["lowest"] = ratios.empty() ? 0 : ratios.front();
  state.counters["highest"] = ratios.empty() ? 0 : ratios.back();
  state.counters["handed"] = double(pool->calls() - calls) /
                             double(std::max<benchmark::IterationCount>(1, state.iterations()));
}

// Quiet runs always; loaded ones (second argument 1) with KX_BENCH_LOAD.
[[maybe_unused]] const bool registered = [] {
  const bool loaded = load_count() > 0;
  using Fn = void (*)(benchmark::State&);
  const std::pair<const char*, Fn> cases[] = {
      {"BM_PoolNoop", BM_PoolNoop},       {"BM_OpenMPNoop", BM_OpenMPNoop},
      {"BM_PoolSum", BM_PoolSum},         {"BM_OpenMPSum", BM_OpenMPSum},
      {"BM_PoolAdd", BM_PoolAdd},         {"BM_OpenMPAdd", BM_OpenMPAdd},
      {"BM_PoolColumnLu", BM_PoolColumnLu}, {"BM_OpenMPColumnLu", BM_OpenMPColumnLu},
  };
  for (const auto& c : cases) {
    const bool lu = std::strstr(c.first, "ColumnLu") != nullptr;
    auto* b = benchmark::RegisterBenchmark(c.first, c.second);
    b->ArgNames({"threads", "load"})->UseRealTime();
    if (lu) b->Unit(benchmark::kMillisecond);
    for (int load = 0; load <= (loaded ? 1 : 0); ++load) {
      if (lu && std::strstr(c.first, "Pool")) b->Args({0, load});
      for (int threads : {2, 4, 8}) b->Args({threads, load});
    }
  }
  auto* b = benchmark::RegisterBenchmark("BM_ColumnLuOverSerial", BM_ColumnLuOverSerial);
  b->ArgNames({"threads", "load"})->UseManualTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);
  for (int load = 0; load <= (loaded ? 1 : 0); ++load)
    for (int threads : {2, 4, 8}) b->Args({threads, load});
  return true;
}();

}  // namespace
