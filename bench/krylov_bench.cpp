// ICCG on the five-point Poisson matrix: the solver's Orthomin with the
// incomplete Cholesky factor against one matrix-vector product of the same
// matrix (the per-iteration budget is 2.5 products) and against Eigen's
// ConjugateGradient with IncompleteCholesky on the same system (the
// reference, measured in the same run). Grids of 300 x 300 and 1000 x 1000
// (a million unknowns); the solver serial and on 8 workers.
//
// BM_IterationOverProduct repeats the ratio of one iteration to one product
// on a mid-sized grid, for ICCG and for the diagonal preconditioner (the
// choice above 100,000 unknowns), on 1 and 8 workers, quiet and, with
// KX_BENCH_LOAD, loaded: five repetitions each, with their median and
// spread.
//
// Counters: iterations, ms per iteration, ms per product, their ratio, and
// the relative residual |b - A x| / |b| each solve reached. The solver
// stops on the stagnation of its solution's norm, not on the residual:
// Eigen is given as its tolerance the residual the solver reached.
#include <benchmark/benchmark.h>

#include <Eigen/IterativeLinearSolvers>
#include <Eigen/SparseCore>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <cmath>
#include <vector>

#include "base/service_thread_vector.h"
#include "bench/bench_load.h"
#include "bench/bench_main.h"
#include "containers/work_pools.h"
#include "solvers/sparse_cg.h"
#include "solvers/sparse_cg_strategy.h"
#include "solvers/sparse_matrix.h"

namespace {

// The relative residual the solver's own stop rule reached on each grid:
// Eigen's solve is asked for the same accuracy.
std::map<int, double> g_reached;

void poisson(SparseMatrix& A, int m) {
  const int n = m * m;
  A.construct1(n, n, n);
  for (int j = 1; j <= m; ++j)
    for (int i = 1; i <= m; ++i) {
      const int k = (j - 1) * m + i;
      LDVector& r = A.row[k];
      if (j > 1) r.push(k - m, -1);
      if (i > 1) r.push(k - 1, -1);
      r.push(k, 4);
      if (i < m) r.push(k + 1, -1);
      if (j < m) r.push(k + m, -1);
    }
  A.structure_changed();
}

void rhs(DVector& b, int n) {
  b.resize(n, -1);
  for (int i = 1; i <= n; ++i) b[i] = 1.0 + 0.5 * std::sin(0.37 * i);
}

double relative_residual(const SparseMatrix& A, const DVector& x, const DVector& b) {
  DVector y;
  A.mv(y, x);
  long double r = 0, s = 0;
  for (int i = 1; i <= b.len; ++i) {
    r += static_cast<long double>(b[i] - y[i]) * (b[i] - y[i]);
    s += static_cast<long double>(b[i]) * b[i];
  }
  return static_cast<double>(std::sqrt(r / s));
}

// Seconds of one product, the best of a few.
double product_seconds(const SparseMatrix& A, ServiceThreadVector* pool) {
  DVector x, y;
  rhs(x, A.N);
  double best = 1e30;
  for (int k = 0; k < 5; ++k) {
    const auto t0 = std::chrono::steady_clock::now();
    SparseMatrix::mvthread(A, y, x, pool);
    best = std::min(best,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

void BM_ICCG(benchmark::State& state) {
  const int m = static_cast<int>(state.range(0));
  ServiceThreadVector* pool = bench_pool(static_cast<int>(state.range(1)));
  SparseMatrix A;
  poisson(A, m);
  DVector b, x;
  rhs(b, A.N);
  DVectorPool vectors;
  ServiceThreadVector* slot = pool;
  SparseCGStrategy strategy;
  strategy.init(&vectors, &slot, nullptr);
  strategy.method = SparseCGStrategy::kOrthomin;
  strategy.precon = SparseCGStrategy::kILU;
  strategy.set_limits(5000, 1e-6, 0);
  SparseCG solver;
  solver.set_strategy(strategy);
  solver.set_matrix(&A, "poisson");
  solver.set_preconditioner(0, 0, 0, NVector());
  int iterations = 0;
  double solve_seconds = 0;
  for (auto _ : state) {
    solver.set_matrix(&A, "poisson");  // the factor is rebuilt in every solve
    const auto t0 = std::chrono::steady_clock::now();
    if (solver.cg(x, b) != 0) state.SkipWithError("ICCG did not converge");
    solve_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    iterations = solver.iterations();
  }
  // The iterations alone: a second solve reuses the factor.
  const auto t0 = std::chrono::steady_clock::now();
  solver.cg(x, b);
  const double iterate_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double product = product_seconds(A, pool);
  const double per_iteration = iterate_seconds / std::max(1, iterations);
  state.counters["factor_ms"] = (solve_seconds - iterate_seconds) * 1e3;
  state.counters["iterations"] = iterations;
  state.counters["solve_ms"] = solve_seconds * 1e3;
  state.counters["iter_ms"] = per_iteration * 1e3;
  state.counters["mv_ms"] = product * 1e3;
  state.counters["iter_per_mv"] = per_iteration / product;
  state.counters["residual"] = relative_residual(A, x, b);
  if (state.range(1) == 0) g_reached[m] = relative_residual(A, x, b);
}

void BM_EigenICCG(benchmark::State& state) {
  const int m = static_cast<int>(state.range(0));
  SparseMatrix A;
  poisson(A, m);
  const int n = A.N;
  std::vector<Eigen::Triplet<double>> entries;
  entries.reserve(static_cast<size_t>(5) * n);
  for (int i = 1; i <= n; ++i)
    for (int p = 1; p <= A.row[i].len; ++p)
      entries.emplace_back(i - 1, A.row[i].index[p] - 1, A.row[i].value[p]);
  Eigen::SparseMatrix<double> E(n, n);
  E.setFromTriplets(entries.begin(), entries.end());
  DVector b;
  rhs(b, n);
  Eigen::VectorXd eb(n), ex(n);
  for (int i = 0; i < n; ++i) eb[i] = b[i + 1];
  int iterations = 0;
  double solve_seconds = 0, factor_seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    Eigen::ConjugateGradient<Eigen::SparseMatrix<double>, Eigen::Lower | Eigen::Upper,
                             Eigen::IncompleteCholesky<double>>
        cg;
    cg.setTolerance(g_reached.count(m) ? g_reached[m] : 1e-6);
    cg.setMaxIterations(5000);
    cg.compute(E);
    factor_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ex = cg.solve(eb);
    solve_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    iterations = static_cast<int>(cg.iterations());
  }
  DVector x(n);
  for (int i = 0; i < n; ++i) x[i + 1] = ex[i];
  state.counters["iterations"] = iterations;
  state.counters["solve_ms"] = solve_seconds * 1e3;
  state.counters["factor_ms"] = factor_seconds * 1e3;
  state.counters["iter_ms"] = (solve_seconds - factor_seconds) * 1e3 / std::max(1, iterations);
  state.counters["residual"] = relative_residual(A, x, b);
}

// One iteration against one product, alternately: a solve that reuses its
// preconditioner, then as many products as it made iterations, each timed
// apart, in each repetition.
constexpr int kRatioGrid = 400;

void BM_IterationOverProduct(benchmark::State& state) {
  const int precon = static_cast<int>(state.range(0));
  const int workers = static_cast<int>(state.range(1));
  auto load = start_load(state.range(2) != 0);
  SparseMatrix A;
  poisson(A, kRatioGrid);
  DVector b, x, y;
  rhs(b, A.N);
  ServiceThreadVector* pool = bench_pool(workers);
  ServiceThreadVector* slot = pool;
  DVectorPool vectors;
  SparseCGStrategy strategy;
  strategy.init(&vectors, pool ? &slot : nullptr, nullptr);
  strategy.method = SparseCGStrategy::kOrthomin;
  strategy.precon = precon;
  strategy.set_limits(5000, 1e-6, 0);
  SparseCG solver;
  solver.set_strategy(strategy);
  solver.set_matrix(&A, "poisson");
  solver.cg(x, b);  // builds the preconditioner
  double iterate = 0, product = 0;
  int iterations = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (solver.cg(x, b) != 0) state.SkipWithError("the solve did not converge");
    const auto t1 = std::chrono::steady_clock::now();
    iterations = solver.iterations();
    for (int k = 0; k < iterations; ++k) SparseMatrix::mvthread(A, y, x, pool);
    const auto t2 = std::chrono::steady_clock::now();
    iterate += std::chrono::duration<double>(t1 - t0).count();
    product += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  state.counters["iterations"] = iterations;
  state.counters["iter_ms"] = 1e3 * iterate / (state.iterations() * std::max(1, iterations));
  state.counters["mv_ms"] = 1e3 * product / (state.iterations() * std::max(1, iterations));
  state.counters["iter_per_mv"] = iterate / product;
}

}  // namespace

namespace {

// The large grid: 1000 (a million unknowns), or KX_KRYLOV_BENCH_GRID (the
// suite's quick pass takes a small one: Eigen's solve of the large grid
// alone runs for minutes).
int large_grid() {
  const char* text = std::getenv("KX_KRYLOV_BENCH_GRID");
  const int m = text ? std::atoi(text) : 0;
  return m > 0 ? m : 1000;
}

const int kLarge = large_grid();

}  // namespace

BENCHMARK(BM_ICCG)
    ->Args({300, 0})
    ->Args({kLarge, 0})
    ->Args({kLarge, 8})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_EigenICCG)->Arg(300)->Arg(kLarge)->Unit(benchmark::kMillisecond)->Iterations(1);

// precon (4 ICCG, 1 diagonal), workers, load; quiet always, loaded with
// KX_BENCH_LOAD.
[[maybe_unused]] const bool ratio_registered = [] {
  auto* b = benchmark::RegisterBenchmark("BM_IterationOverProduct", BM_IterationOverProduct);
  b->ArgNames({"precon", "workers", "load"})->UseManualTime()->Iterations(1)->Repetitions(5);
  b->Unit(benchmark::kMillisecond);
  for (int load = 0; load <= (load_count() > 0 ? 1 : 0); ++load)
    for (int precon : {SparseCGStrategy::kILU, SparseCGStrategy::kDInv})
      for (int workers : {0, 8}) b->Args({precon, workers, load});
  return true;
}();

namespace {

// The pattern of quadratic triangles on an m x m grid of squares cut into
// two triangles each, numbered as the meshes number them: the corner nodes
// first, then the midside nodes. Six nodes per triangle couple pairwise;
// off the diagonal -1, on it the row's count (positive definite). About 11
// entries per row, with every corner row reaching far into the midside
// numbers: the layout of the quadratic disk at large unknown counts.
void quadratic_pattern(SparseMatrix& A, int m, bool scattered) {
  const int corners = (m + 1) * (m + 1);
  const int horizontal = m * (m + 1), vertical = (m + 1) * m;
  const int n = corners + horizontal + vertical + m * m;
  auto corner = [&](int i, int j) { return j * (m + 1) + i + 1; };
  auto hedge = [&](int i, int j) { return corners + j * m + i + 1; };        // (i,j)-(i+1,j)
  auto vedge = [&](int i, int j) { return corners + horizontal + j * (m + 1) + i + 1; };
  auto diagonal = [&](int i, int j) { return corners + horizontal + vertical + j * m + i + 1; };
  std::vector<std::vector<int32_t>> rows(static_cast<size_t>(n) + 1);
  auto triangle = [&](std::array<int, 6> nodes) {
    for (int a : nodes)
      for (int b : nodes) rows[a].push_back(b);
  };
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < m; ++i) {
      triangle({corner(i, j), corner(i + 1, j), corner(i + 1, j + 1), hedge(i, j),
                vedge(i + 1, j), diagonal(i, j)});
      triangle({corner(i, j), corner(i + 1, j + 1), corner(i, j + 1), diagonal(i, j),
                hedge(i, j + 1), vedge(i, j)});
    }
  if (scattered) {
    // Nodes numbered at random, as far as a mesh may scatter them: the
    // gathers of a row then miss the caches unless the solver renumbers.
    std::vector<int32_t> label(static_cast<size_t>(n) + 1);
    for (int32_t k = 0; k <= n; ++k) label[k] = k;
    std::mt19937 gen(17);
    std::shuffle(label.begin() + 1, label.end(), gen);
    std::vector<std::vector<int32_t>> moved(rows.size());
    for (int32_t k = 1; k <= n; ++k) {
      for (int32_t& c : rows[k]) c = label[c];
      moved[label[k]] = std::move(rows[k]);
    }
    rows.swap(moved);
  }
  A.construct1(n, n, n);
  for (int32_t k = 1; k <= n; ++k) {
    std::vector<int32_t>& r = rows[k];
    std::sort(r.begin(), r.end());
    r.erase(std::unique(r.begin(), r.end()), r.end());
    for (int32_t c : r) A.row[k].push(c, c == k ? static_cast<double>(r.size()) : -1.0);
  }
  A.structure_changed();
}

// Nanoseconds per unknown of one Orthomin iteration with the diagonal
// preconditioner on the quadratic pattern (about 345k unknowns at m = 293),
// in its own numbering and with its nodes numbered at random, serial and
// on 8 workers: a fixed count of iterations, repeated, with the best and
// the median of the repetitions. At m = 60 (15k unknowns) the matrix and
// the vectors stay in one core's caches: against it, the cost per entry at
// m = 293 shows how much of one worker's iteration waits on memory. The solves after the first copy the
// values into the solver's packed copy again (no set_matrix between them).
void BM_DiagonalIteration(benchmark::State& state) {
  const int m = static_cast<int>(state.range(0));
  const int workers = static_cast<int>(state.range(1));
  SparseMatrix A;
  quadratic_pattern(A, m, state.range(2) != 0);
  DVector b, x;
  rhs(b, A.N);
  ServiceThreadVector* pool = bench_pool(workers);
  ServiceThreadVector* slot = pool;
  DVectorPool vectors;
  SparseCGStrategy strategy;
  strategy.init(&vectors, pool ? &slot : nullptr, nullptr);
  strategy.method = SparseCGStrategy::kOrthomin;
  strategy.precon = SparseCGStrategy::kDInv;
  constexpr int kIterations = 200;
  strategy.set_limits(kIterations, 1e-30, 0);
  SparseCG solver;
  solver.set_strategy(strategy);
  solver.set_matrix(&A, "quadratic");
  std::vector<double> ns;
  for (auto _ : state) {
    x.resize(A.N, -1);
    x.fill(0.0);
    const auto t0 = std::chrono::steady_clock::now();
    solver.cg(x, b);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(s);
    ns.push_back(1e9 * s / (std::max(1, solver.iterations()) * double(A.N)));
  }
  std::sort(ns.begin(), ns.end());
  int64_t entries = 0;
  for (int32_t i = 1; i <= A.N; ++i) entries += A.row[i].len;
  // The file's other cases fix the counter columns: the figures of this
  // one go into its label.
  state.counters["iterations"] = solver.iterations();
  state.counters["iter_ms"] = ns.empty() ? 0 : 1e-6 * ns[ns.size() / 2] * A.N;
  // Per stored entry: the iteration's cost against the matrix it sweeps,
  // and the packed rows' bytes (a 16-bit offset or a 32-bit column, and
  // the value) over the median iteration.
  const double median = ns.empty() ? 0 : ns[ns.size() / 2];
  const double per_entry = median * A.N / std::max<int64_t>(1, entries);
  const int column_bytes = solver.packed_reach() <= INT16_MAX ? 2 : 4;
  char label[300];
  std::snprintf(label, sizeof label,
                "%d unknowns, %.2f entries/row, columns within %d of the row as iterated, ns per "
                "unknown: best %.2f median %.2f worst %.2f; ns per entry %.3f, packed rows "
                "%.1f GB/s",
                A.N, double(entries) / A.N, solver.packed_reach(), ns.empty() ? 0 : ns.front(),
                median, ns.empty() ? 0 : ns.back(), per_entry,
                per_entry > 0 ? (column_bytes + 8) / per_entry : 0.0);
  state.SetLabel(label);
}

}  // namespace

BENCHMARK(BM_DiagonalIteration)
    ->ArgNames({"m", "workers", "scattered"})
    ->Args({60, 0, 0})
    ->Args({293, 0, 0})
    ->Args({293, 8, 0})
    ->Args({293, 0, 1})
    ->Args({293, 8, 1})
    ->UseManualTime()
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);
