// Dense matrix product (long double accumulation) and the dense LU solve:
// the engine's Crout and column LU against a direct call of the library
// LU of the same size. Sizes are swept.
#include <benchmark/benchmark.h>

#include <lapacke.h>

#include <cmath>
#include <vector>

#include "base/service_thread_vector.h"
#include "bench/bench_main.h"
#include "containers/dcol_matrix.h"
#include "containers/dmatrix.h"
#include "containers/dvector.h"
#include "containers/ivector.h"
#include "containers/lapack_bridge.h"

namespace {

void fill_test_matrix(DMatrix& m, int n) {
  if (m.Lim == 0) m.Create(n, n, 0);
  for (int i = 1; i <= n; i++)
    for (int j = 1; j <= n; j++) m(i, j) = (i == j) ? n : std::sin(double(i * n + j));
}

void BM_MatmulExtended(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  DMatrix a, b, c;
  fill_test_matrix(a, n);
  fill_test_matrix(b, n);
  for (auto _ : state) {
    c.matmul(a, b);
    benchmark::DoNotOptimize(c.data);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(n) * n * n);
}
BENCHMARK(BM_MatmulExtended)->RangeMultiplier(2)->Range(8, 256);

void BM_MatmulIntoDouble(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  DMatrix a, b, c;
  fill_test_matrix(a, n);
  fill_test_matrix(b, n);
  c.Create(n, n, 0);
  for (auto _ : state) {
    c.matmul_into(a, b);
    benchmark::DoNotOptimize(c.data);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(n) * n * n);
}
BENCHMARK(BM_MatmulIntoDouble)->RangeMultiplier(2)->Range(8, 256);

// Factor and solve through the bridge (the path the block preconditioners take).
void BM_LuSolveBridge(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  DMatrix src, a;
  fill_test_matrix(src, n);
  LVector piv(n);
  DVector b(n);
  for (auto _ : state) {
    a.assign(src);
    b.fill(1.0);
    a.lapack_factor(piv);
    a.lapack_solve('N', piv, b);
    benchmark::DoNotOptimize(b.data);
  }
}
BENCHMARK(BM_LuSolveBridge)->RangeMultiplier(2)->Range(8, 512);

// The same factor and solve calling the library directly: the bridge must
// cost nothing measurable on top.
void BM_LuSolveLibraryDirect(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  DMatrix src;
  fill_test_matrix(src, n);
  std::vector<double> a(static_cast<size_t>(n) * n), b(static_cast<size_t>(n));
  std::vector<lapack_int> piv(static_cast<size_t>(n));
  lapack_bridge_init();
  for (auto _ : state) {
    std::copy(src.data, src.data + src.Lim, a.begin());
    std::fill(b.begin(), b.end(), 1.0);
    LAPACKE_dgetrf(LAPACK_ROW_MAJOR, n, n, a.data(), n, piv.data());
    LAPACKE_dgetrs(LAPACK_ROW_MAJOR, 'N', n, 1, a.data(), n, piv.data(), b.data(), 1);
    benchmark::DoNotOptimize(b.data());
  }
}
BENCHMARK(BM_LuSolveLibraryDirect)->RangeMultiplier(2)->Range(8, 512);

// Factorisation alone, large sizes: the bridge on row-major data against the
// library's column-major call on the same numbers (the reference: no layout
// copies), and the library's row-major call, which copies in and out.
void lu_factor_args(benchmark::internal::Benchmark* b) {
  for (int n : {300, 600, 1000, 2000}) b->Arg(n);
  b->Unit(benchmark::kMillisecond);
}

void BM_LuFactorBridge(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  DMatrix src, a;
  fill_test_matrix(src, n);
  LVector piv(n);
  for (auto _ : state) {
    a.assign(src);
    a.lapack_factor(piv);
    benchmark::DoNotOptimize(a.data);
  }
}
BENCHMARK(BM_LuFactorBridge)->Apply(lu_factor_args);

void lu_factor_library(benchmark::State& state, int layout) {
  const int n = static_cast<int>(state.range(0));
  DMatrix src;
  fill_test_matrix(src, n);
  std::vector<double> a(static_cast<size_t>(n) * n);
  std::vector<lapack_int> piv(static_cast<size_t>(n));
  lapack_bridge_init();
  for (auto _ : state) {
    std::copy(src.data, src.data + src.Lim, a.begin());
    LAPACKE_dgetrf(layout, n, n, a.data(), n, piv.data());
    benchmark::DoNotOptimize(a.data());
  }
}

void BM_LuFactorLibraryColMajor(benchmark::State& state) { lu_factor_library(state, LAPACK_COL_MAJOR); }
BENCHMARK(BM_LuFactorLibraryColMajor)->Apply(lu_factor_args);

void BM_LuFactorLibraryRowMajor(benchmark::State& state) { lu_factor_library(state, LAPACK_ROW_MAJOR); }
BENCHMARK(BM_LuFactorLibraryRowMajor)->Apply(lu_factor_args);

// Factor and solve at the large sizes: the bridge on row-major data (the
// factors of the transpose, solved with the transposed solve) against the
// library's column-major factor and plain solve of the same storage, each
// in a DMatrix, so the layouts and the allocations are the same and only
// the bridge differs.
void BM_LuFactorSolveBridge(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  DMatrix src, a;
  fill_test_matrix(src, n);
  LVector piv(n);
  DVector b(n);
  for (auto _ : state) {
    a.assign(src);
    b.fill(1.0);
    a.lapack_factor(piv);
    a.lapack_solve('N', piv, b);
    benchmark::DoNotOptimize(b.data);
  }
}
BENCHMARK(BM_LuFactorSolveBridge)->Apply(lu_factor_args);

void BM_LuFactorSolveLibraryColMajor(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  DMatrix src, a;
  fill_test_matrix(src, n);
  std::vector<lapack_int> piv(static_cast<size_t>(n));
  DVector b(n);
  lapack_bridge_init();
  for (auto _ : state) {
    a.assign(src);
    b.fill(1.0);
    LAPACKE_dgetrf(LAPACK_COL_MAJOR, n, n, a.data, n, piv.data());
    LAPACKE_dgetrs(LAPACK_COL_MAJOR, 'N', n, 1, a.data, n, piv.data(), b.data + 1, n);
    benchmark::DoNotOptimize(b.data);
  }
}
BENCHMARK(BM_LuFactorSolveLibraryColMajor)->Apply(lu_factor_args);

void BM_LuSolveCrout(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  DMatrix src, a;
  fill_test_matrix(src, n);
  LVector piv;
  DVector x, b(n);
  for (auto _ : state) {
    a.assign(src);
    b.fill(1.0);
    a.solve(x, b, piv);
    benchmark::DoNotOptimize(x.data);
  }
}
BENCHMARK(BM_LuSolveCrout)->RangeMultiplier(2)->Range(8, 512);

void BM_LuSolveColumn(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  DMatrix src;
  fill_test_matrix(src, n);
  DColMatrix a;
  LVector piv;
  DVector b(n);
  for (auto _ : state) {
    a.assign(src);
    b.fill(1.0);
    a.solve(b, piv);
    benchmark::DoNotOptimize(b.data);
  }
}
BENCHMARK(BM_LuSolveColumn)->RangeMultiplier(2)->Range(8, 512);

// Column LU factorisation on pools of 1, 4 and 8 workers: the threaded
// forms must never lose to the one-worker run of the same size.
void BM_LuFactorColumn(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  DMatrix src;
  fill_test_matrix(src, n);
  DColMatrix a;
  a.set_threads(bench_pool(static_cast<int>(state.range(1))));
  LVector piv;
  for (auto _ : state) {
    a.assign(src);
    a.factor(piv);
    benchmark::DoNotOptimize(a.data);
  }
}
BENCHMARK(BM_LuFactorColumn)
    ->ArgsProduct({{100, 300, 1000}, {1, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
