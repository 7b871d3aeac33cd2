// Sparse matrix-vector product (SparseMatrix::mvthread) of a P2 Laplacian
// pattern of about a million unknowns, for 1 and 8 workers, beside a
// STREAM-style triad a = b + s c on the same worker count in the same run
// (the reference). The bandwidth of the product counts what it must move:
// 12 bytes per stored entry (column and value), the row record, y written
// and x read once; the triad counts 24 bytes per element, as STREAM does.
// The ratio of the two is printed at the end. A sweep of small matrices,
// serial against the pool, shows where the threaded product starts to pay
// (kSparseThreadMinRows).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "base/service_thread_vector.h"
#include "bench/bench_main.h"
#include "solvers/sparse_matrix.h"
#include "solvers/tests/five_point.h"

namespace {

// The pattern of P2 triangles on a k x k grid of squares, each cut into two
// triangles: (2k + 1)^2 nodes (vertices and side midpoints); a node couples
// with every node of the triangles it belongs to. Values: the graph
// Laplacian (degree on the diagonal, -1 off it).
void p2_laplacian(SparseMatrix& A, int k) {
  const int side = 2 * k + 1;
  const int32_t n = side * side;
  auto node = [side](int x, int y) { return y * side + x + 1; };
  std::vector<int32_t> count(static_cast<size_t>(n) + 2, 0);
  std::vector<std::array<int32_t, 6>> triangles;
  triangles.reserve(static_cast<size_t>(2) * k * k);
  for (int j = 0; j < k; ++j)
    for (int i = 0; i < k; ++i) {
      const int x = 2 * i, y = 2 * j;
      // Lower-left and upper-right triangles of the square, with their
      // side midpoints.
      triangles.push_back({node(x, y), node(x + 2, y), node(x, y + 2), node(x + 1, y),
                           node(x + 1, y + 1), node(x, y + 1)});
      triangles.push_back({node(x + 2, y), node(x + 2, y + 2), node(x, y + 2), node(x + 2, y + 1),
                           node(x + 1, y + 2), node(x + 1, y + 1)});
    }
  for (const auto& t : triangles)
    for (int32_t a : t) count[a] += 6;
  std::vector<int64_t> start(static_cast<size_t>(n) + 2, 0);
  for (int32_t i = 1; i <= n; ++i) start[i + 1] = start[i] + count[i];
  std::vector<int32_t> cols(static_cast<size_t>(start[n + 1]));
  std::vector<int64_t> fill(start.begin(), start.end());
  for (const auto& t : triangles)
    for (int32_t a : t)
      for (int32_t b : t) cols[static_cast<size_t>(fill[a]++)] = b;
  A.resize1(n, n);
  A.clear_rows();
  for (int32_t i = 1; i <= n; ++i) {
    auto first = cols.begin() + start[i];
    auto last = cols.begin() + start[i + 1];
    std::sort(first, last);
    last = std::unique(first, last);
    const int32_t len = static_cast<int32_t>(last - first);
    LDVector& r = A.row[i];
    r.xresize(0, len);
    for (auto p = first; p != last; ++p) r.push(*p, *p == i ? len - 1 : -1.0);
  }
  A.structure_changed();
}

int64_t entries_of(const SparseMatrix& A) {
  int64_t e = 0;
  for (int32_t i = 1; i <= A.N; ++i) e += A.row[i].len;
  return e;
}

// The bytes one product moves.
double product_bytes(const SparseMatrix& A) {
  return 12.0 * static_cast<double>(entries_of(A)) +
         (16.0 + sizeof(LDVector)) * static_cast<double>(A.N);
}

struct Big {
  SparseMatrix A;
  DVector x, y;
  double bytes = 0;
};

// k = 500: 1001^2 = 1,002,001 unknowns; built once, freed at the end.
Big* the_big = nullptr;

Big& big() {
  if (the_big == nullptr) {
    the_big = new Big;
    p2_laplacian(the_big->A, 500);
    the_big->x.resize(the_big->A.N, -1);
    for (int32_t i = 1; i <= the_big->A.N; ++i) the_big->x[i] = std::sin(0.001 * i);
    the_big->bytes = product_bytes(the_big->A);
    bench_at_end([] {
      delete the_big;
      the_big = nullptr;
    });
  }
  return *the_big;
}

std::map<int, double>& bandwidth(const char* what) {
  static std::map<std::string, std::map<int, double>> all;
  static bool registered = false;
  if (!registered) {
    registered = true;
    bench_at_end([] {
      const auto& mv = all["mv"];
      const auto& triad = all["triad"];
      for (const auto& [workers, gbs] : mv) {
        auto t = triad.find(workers);
        if (t == triad.end() || t->second <= 0) continue;
        std::printf("mv/triad bandwidth, %d worker(s): %.2f GB/s / %.2f GB/s = %.0f %%\n", workers,
                    gbs, t->second, 100.0 * gbs / t->second);
      }
    });
  }
  return all[what];
}

// The rate of the last run of a case (the one reported), in GB/s.
void keep_rate(const char* what, int workers, double bytes,
               std::chrono::steady_clock::time_point t0) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (seconds > 0) bandwidth(what)[workers] = bytes / seconds / 1e9;
}

void BM_MatVecP2(benchmark::State& state) {
  const int workers = static_cast<int>(state.range(0));
  ServiceThreadVector* pool = bench_pool(workers);
  Big& b = big();
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    SparseMatrix::mvthread(b.A, b.y, b.x, pool);
    benchmark::ClobberMemory();
  }
  keep_rate("mv", workers, state.iterations() * b.bytes, t0);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.bytes));
  state.counters["rows"] = b.A.N;
  state.counters["entries"] = static_cast<double>(entries_of(b.A));
}

constexpr int32_t kTriadLength = 1 << 24;  // 3 x 128 MiB, well past the caches

struct TriadJob {
  double* a;
  const double* b;
  const double* c;
  double s;
};

void triad_range(TriadJob& j, int first, int last) {
  for (int i = first; i <= last; ++i) j.a[i] = j.b[i] + j.s * j.c[i];
}

void triad_worker(void* data, int first, int last, int, int) {
  triad_range(*static_cast<TriadJob*>(data), first, last);
}

void BM_Triad(benchmark::State& state) {
  const int workers = static_cast<int>(state.range(0));
  ServiceThreadVector* pool = bench_pool(workers);
  std::vector<double> a(kTriadLength + 1, 0.0), b(kTriadLength + 1, 1.0), c(kTriadLength + 1, 2.0);
  TriadJob job{a.data(), b.data(), c.data(), 3.0};
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (workers > 1)
      pool->parallel_service(triad_worker, &job, kTriadLength, "triad");
    else
      triad_range(job, 1, kTriadLength);
    benchmark::ClobberMemory();
  }
  keep_rate("triad", workers, double(state.iterations()) * kTriadLength * 24, t0);
  state.SetBytesProcessed(state.iterations() * int64_t(kTriadLength) * 24);
}

BENCHMARK(BM_MatVecP2)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Triad)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// Small five-point matrices: the serial product against the pool's
// (8 workers), for the row count below which the pool does not pay.
struct ProductRows {
  const SparseMatrix* A;
  const DVector* x;
  DVector* y;
};

void rows_worker(void* data, int first, int last, int, int) {
  auto* j = static_cast<ProductRows*>(data);
  j->A->mv_rows(*j->y, *j->x, first, last);
}

void BM_MatVecSmall(benchmark::State& state) {
  const int32_t k = static_cast<int32_t>(state.range(0));
  const bool pooled = state.range(1) != 0;
  SparseMatrix A;
  five_point(A, k);
  DVector x(A.N), yv;
  for (int32_t i = 1; i <= A.N; ++i) x[i] = 1.0 / i;
  ServiceThreadVector* pool = bench_pool(8);
  ProductRows rows{&A, &x, &yv};
  yv.resize(A.N, -1);
  for (auto _ : state) {
    if (pooled)
      pool->parallel_service(rows_worker, &rows, A.N, "mv");
    else
      A.mv_rows(yv, x, 1, A.N);
    benchmark::ClobberMemory();
  }
  state.counters["rows"] = A.N;
}
BENCHMARK(BM_MatVecSmall)->ArgsProduct({{16, 32, 45, 64, 90, 128, 181}, {0, 1}})->UseRealTime();

}  // namespace
