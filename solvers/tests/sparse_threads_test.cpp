// The threaded sparse kernels against their serial forms for 1, 2, 4 and 8
// workers, concurrent loading through the matrix lock, and the failure path
// of the threaded product (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>
#include <map>

#include "base/service_thread_vector.h"
#include "base/tests/log_capture.h"
#include "containers/work_pools.h"
#include "solvers/sparse_matrix.h"
#include "solvers/tests/sparse_test_support.h"

namespace {

// One pool per worker count for the whole program, stopped at its end.
class PoolEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    for (auto& [count, pool] : pools_) delete pool;
    pools_.clear();
  }
  static ServiceThreadVector* pool(int workers) {
    ServiceThreadVector*& p = pools_[workers];
    if (p == nullptr) p = new ServiceThreadVector(workers, nullptr, nullptr);
    return p;
  }

 private:
  static inline std::map<int, ServiceThreadVector*> pools_;
};
const auto* const pool_environment = ::testing::AddGlobalTestEnvironment(new PoolEnvironment);

ServiceThreadVector* pool_of(int workers) {
  return PoolEnvironment::pool(workers);
}

const int kWorkerCounts[] = {1, 2, 4, 8};

bool same_bits(const DVector& a, const DVector& b) {
  return a.len == b.len &&
         (a.len == 0 || std::memcmp(a.data + 1, b.data + 1, sizeof(double) * a.len) == 0);
}

bool same_rows(const SparseMatrix& a, const SparseMatrix& b) {
  if (a.N != b.N || a.M != b.M) return false;
  for (int32_t i = 1; i <= a.N; ++i) {
    const LDVector& r = a.row[i];
    const LDVector& s = b.row[i];
    if (r.len != s.len) return false;
    for (int32_t p = 1; p <= r.len; ++p)
      if (r.index[p] != s.index[p] || std::memcmp(&r.value[p], &s.value[p], sizeof(double)) != 0)
        return false;
  }
  return true;
}

// A nonsymmetric matrix above the serial limit: the five-point Laplacian
// with a varying convection term, so every row differs.
void test_matrix(SparseMatrix& A) {
  five_point(A, 80);
  for (int32_t i = 1; i <= A.N; ++i)
    for (int32_t p = 1; p <= A.row[i].len; ++p)
      A.row[i].value[p] += 0.001 * ((i * 7 + p * 3) % 11) - 0.004;
  ASSERT_GE(A.N, kSparseThreadMinRows);
}

DVector ramp(int32_t n, double a) {
  DVector x(n);
  for (int32_t i = 1; i <= n; ++i) x[i] = std::sin(a * i) + 0.1;
  return x;
}

void make_element(int32_t k, int32_t n, LVector& g, DMatrix& e) {
  for (int32_t q = 1; q <= 3; ++q) g[q] = 1 + (k * 7 + q * 13) % n;
  for (int32_t i = 1; i <= 3; ++i)
    for (int32_t j = 1; j <= 3; ++j) e(i, j) = (k + i * j) % 5 - 2;
}

struct LoadJob {
  SparseMatrix* a;
  int32_t n;
};

void load_worker(void* data, int first, int last, int, int) {
  auto* job = static_cast<LoadJob*>(data);
  LVector g(3);
  DMatrix e(3, 3);
  for (int32_t k = first; k <= last; ++k) {
    make_element(k, job->n, g, e);
    job->a->load_submatrix(g, g, e);
  }
}

}  // namespace

// mvthread gives the serial product bit for bit: each row is one worker's
// whole sum.
TEST(SparseMatrixThreads, MvThreadEqualsSerial) {
  SparseMatrix A;
  test_matrix(A);
  const DVector x = ramp(A.M, 0.37);
  DVector serial;
  A.mv(serial, x);
  for (int w : kWorkerCounts) {
    DVector y;
    SparseMatrix::mvthread(A, y, x, pool_of(w));
    EXPECT_TRUE(same_bits(y, serial)) << w << " workers";
  }
}

// mtvthread sums the workers' partial vectors in worker order: equal to the
// serial product within rounding, and the same bits for a given count.
TEST(SparseMatrixThreads, MtvThreadEqualsSerial) {
  SparseMatrix A;
  test_matrix(A);
  const DVector x = ramp(A.N, 0.53);
  DVector serial;
  A.mtv(serial, x);
  DVectorPool vectors;
  for (int w : kWorkerCounts) {
    DVector y, again;
    SparseMatrix::mtvthread(A, y, x, pool_of(w), vectors);
    SparseMatrix::mtvthread(A, again, x, pool_of(w), vectors);
    ASSERT_EQ(y.len, serial.len);
    EXPECT_TRUE(same_bits(y, again)) << w;
    for (int32_t j = 1; j <= y.len; ++j)
      ASSERT_NEAR(y[j], serial[j], 1e-13 * (1 + std::fabs(serial[j]))) << w << " workers, " << j;
    if (w == 1) {
      EXPECT_TRUE(same_bits(y, serial));
    }
  }
}

// Copies, sums, scalings, the sparse product and the sparse-vector product
// on the pool give the serial results exactly.
TEST(SparseMatrixThreads, RowKernelsEqualSerial) {
  SparseMatrix A, B;
  test_matrix(A);
  test_matrix(B);
  for (int32_t i = 1; i <= B.N; i += 3) B.set_element(i, 1 + (i * 31) % B.N, 0.25);
  const DVector f = ramp(A.N, 0.11);
  LDVector xs;
  for (int32_t j = 1; j <= A.N; j += 5) xs.push(j, 0.5 + j % 3);

  SparseMatrix copy_s, copyw_s, add_s, addw_s, rows_s, cols_s, mm_s;
  copy_s.copy_rows(A, 0, 0);
  copyw_s.copy_rows_scaled(A, 0, 0, -1.5);
  add_s.copy_rows(A, 0, 0);
  add_s.add(B, 0, 0);
  addw_s.copy_rows(A, 0, 0);
  addw_s.addw(B, 0, 0, 0.75);
  rows_s.copy_rows(A, 0, 0);
  rows_s.scale_rows_by(f, 1, 0, 0, 0);
  cols_s.copy_rows(A, 0, 0);
  cols_s.scale_columns_by(f, 0, 0, 0, 0);
  mm_s.mm(A, B);
  LDVector ys_s;
  A.mv_sparse(ys_s, xs, 0.0);

  LogCapture log;  // the "MM(%d,%d)" lines
  for (int w : kWorkerCounts) {
    ServiceThreadVector* pool = pool_of(w);
    SparseMatrix c, cw, s, sw, r, k, m;
    SparseMatrix::copythread(c, A, pool);
    EXPECT_TRUE(same_rows(c, copy_s)) << w;
    SparseMatrix::copywthread(cw, A, pool, -1.5);
    EXPECT_TRUE(same_rows(cw, copyw_s)) << w;
    SparseMatrix::copythread(s, A, pool);
    SparseMatrix::addthread(s, B, pool);
    EXPECT_TRUE(same_rows(s, add_s)) << w;
    SparseMatrix::copythread(sw, A, pool);
    SparseMatrix::addwthread(sw, B, pool, 0.75);
    EXPECT_TRUE(same_rows(sw, addw_s)) << w;
    SparseMatrix::copythread(r, A, pool);
    SparseMatrix::rowscalethread(r, f, pool);
    EXPECT_TRUE(same_rows(r, rows_s)) << w;
    SparseMatrix::copythread(k, A, pool);
    SparseMatrix::columnscalethread(k, f, pool);
    EXPECT_TRUE(same_rows(k, cols_s)) << w;
    SparseMatrix::mmthread(m, A, B, pool);
    EXPECT_TRUE(same_rows(m, mm_s)) << w;
    LDVector ys;
    SparseMatrix::mv_sparse_thread(A, ys, xs, pool, 0.0);
    ASSERT_EQ(ys.len, ys_s.len) << w;
    for (int32_t p = 1; p <= ys.len; ++p) {
      EXPECT_EQ(ys.index[p], ys_s.index[p]);
      EXPECT_EQ(ys.value[p], ys_s.value[p]);
    }
  }
}

// The kernels of the assembled system: the fill (with a row cut at the
// column count, which marks the column map stale), the two-sided scaling
// and the symmetry test give the serial results, the test with a single
// asymmetric pair placed in the first, a middle and the last worker's rows
// and with a missing partner.
TEST(SparseMatrixThreads, SystemKernelsEqualSerial) {
  SparseMatrix A;
  five_point(A, 80);
  const DVector left = ramp(A.N, 0.29), right = ramp(A.N, 0.71);
  SparseMatrix scaled_s;
  scaled_s.copy_rows(A, 0, 0);
  for (int32_t i = 1; i <= scaled_s.N; ++i) {
    LDVector& r = scaled_s.row[i];
    for (int32_t p = 1; p <= r.len; ++p) r.value[p] *= left[i] * right[r.index[p]];
  }
  for (int w : kWorkerCounts) {
    ServiceThreadVector* pool = pool_of(w);
    SparseMatrix s;
    SparseMatrix::copythread(s, A, pool);
    SparseMatrix::twosidedscalethread(s, left, right, s.N, pool);
    EXPECT_TRUE(same_rows(s, scaled_s)) << w;
    EXPECT_TRUE(SparseMatrix::symmetrythread(A, 0, 0, 1e-6, pool)) << w;
    for (int32_t i : {2, A.N / 2, A.N - 1}) {
      SparseMatrix b;
      SparseMatrix::copythread(b, A, pool);
      b.add_element(i, i + 1, 0, 1e-3);
      EXPECT_FALSE(b.check_symmetry(0, 0, 1e-6)) << i;
      EXPECT_FALSE(SparseMatrix::symmetrythread(b, 0, 0, 1e-6, pool)) << w << " workers, row " << i;
      // Rows 1..i only: the pair lies outside.
      EXPECT_TRUE(SparseMatrix::symmetrythread(b, 1, i, 1e-6, pool)) << w << " workers, row " << i;
      b.add_element(i, i + 1, 0, -1e-3);
      b.set_element(A.N, 1, 0.5);  // no partner in row 1
      EXPECT_FALSE(SparseMatrix::symmetrythread(b, 0, 0, 1e-6, pool)) << w;
    }
    SparseMatrix f;
    SparseMatrix::copythread(f, A, pool);
    f.cross_index();
    SparseMatrix::fillthread(f, 0.0, pool);
    EXPECT_TRUE(f.column_map_valid) << w;
    for (int32_t i = 1; i <= f.N; ++i) ASSERT_EQ(f.row[i].len, A.row[i].len);
    for (int32_t i = 1; i <= f.N; ++i)
      for (int32_t p = 1; p <= f.row[i].len; ++p) ASSERT_EQ(f.row[i].value[p], 0.0);
    f.M = f.N - 1;  // the last column goes
    SparseMatrix::fillthread(f, 2.0, pool);
    EXPECT_FALSE(f.column_map_valid) << w;
    EXPECT_EQ(f.get_element(f.N, f.N), 0.0);
    EXPECT_EQ(f.get_element(f.N, f.N - 1), 2.0);
  }
}

// Packing moves rows to storage of their own length and changes nothing
// else: the entries, their positions (the column map stays valid), the
// rows outside the spans (their storage too), empty rows; a packed row
// grows again on an insertion, and a span past the last row stops at it.
TEST(SparseMatrixThreads, PackedRowsKeepTheirEntries) {
  SparseMatrix A;
  test_matrix(A);
  for (int32_t i = 7; i <= A.N; i += 97) A.row[i].len = 0;  // a few empty rows
  const int32_t half = A.N / 2;
  // Spans of different lengths, one of a single row, one past the end.
  const std::vector<std::pair<int32_t, int32_t>> spans{
      {1, 1000}, {1001, 1001}, {1500, half}, {half + 300, A.N + 50}};
  auto in_spans = [&](int32_t i) {
    for (const auto& [a, b] : spans)
      if (i >= a && i <= b) return true;
    return false;
  };
  for (int w : kWorkerCounts) {
    SparseMatrix b;
    b.copy_rows(A, 0, 0);
    for (int32_t i = 1; i <= b.N; ++i) {
      LDVector& r = b.row[i];
      if (r.len > 0) r.xresize(r.len, r.len + 5);  // room to spare
    }
    b.cross_index();
    std::vector<std::pair<const int32_t*, int32_t>> before(static_cast<size_t>(b.N) + 1);
    for (int32_t i = 1; i <= b.N; ++i)
      before[static_cast<size_t>(i)] = {b.row[i].index, b.row[i].capacity()};
    SparseMatrix::packthread(b, spans, pool_of(w));
    EXPECT_TRUE(same_rows(b, A)) << w;
    EXPECT_TRUE(b.column_map_valid) << w;
    for (int32_t i = 1; i <= b.N; ++i) {
      const LDVector& r = b.row[i];
      if (r.capacity() > 0) {
        ASSERT_EQ(r.index[0], 0) << i;
        ASSERT_EQ(r.value[0], 0.0) << i;
      }
      if (in_spans(i) && r.len > 0) {
        ASSERT_EQ(r.capacity(), r.len) << w << " workers, row " << i;
      } else {
        ASSERT_EQ(r.index, before[static_cast<size_t>(i)].first) << w << " workers, row " << i;
        ASSERT_EQ(r.capacity(), before[static_cast<size_t>(i)].second) << i;
      }
    }
    // The packed rows live in the matrix's blocks, which hold nothing else;
    // packing them again frees the blocks they leave.
    for (int32_t i = 1; i <= b.N; ++i)
      ASSERT_EQ(b.row[i].lent(), in_spans(i) && b.row[i].len > 0) << i;
    EXPECT_EQ(b.arena_slots(), b.lent_slots()) << w;
    SparseMatrix::packthread(b, spans, pool_of(w));
    EXPECT_TRUE(same_rows(b, A)) << w;
    EXPECT_EQ(b.arena_slots(), b.lent_slots()) << w;
    b.add_element(2, b.M, 0, 1.5);
    b.add_element(2, 1, 0, 0.25);
    EXPECT_EQ(b.get_element(2, b.M), 1.5);
    EXPECT_EQ(b.get_element(2, 1), A.get_element(2, 1) + 0.25);
    EXPECT_EQ(b.row[2].len, A.row[2].len + 1);
    EXPECT_FALSE(b.row[2].lent());
  }
}

namespace {

// Each range of 1000 rows grows its rows from a store of its own, a pair
// at a time, as the assembly's row ranges do.
struct GrowJob {
  SparseMatrix* a;
  const SparseMatrix* pattern;
};

void grow_worker(void* data, int first, int last, int, int) {
  auto* job = static_cast<GrowJob*>(data);
  SparseMatrix& a = *job->a;
  for (int range = first; range <= last; ++range) {
    SparseMatrix::RowStore store(a);
    const int32_t lo = (range - 1) * 1000 + 1;
    const int32_t hi = std::min(range * 1000, a.N);
    for (int32_t i = lo; i <= hi; ++i) {
      const LDVector& p = job->pattern->row[i];
      LDVector& r = a.row[i];
      for (int32_t k = 1; k <= p.len; ++k) {
        if (r.len >= r.capacity()) store.grow(r, r.len + 1);
        r.push(p.index[k], p.value[k]);
      }
    }
  }
}

}  // namespace

// Rows grown from the stores of several workers at once hold the pairs
// pushed, in the matrix's blocks; packing them gives each row its length
// and frees every block the stores handed out; rows that leave are
// compacted away, and the matrix's release frees the rest.
TEST(SparseMatrixThreads, RowsGrownFromStoresArePackedIntoTheMatrixArenas) {
  SparseMatrix A;
  test_matrix(A);
  const int ranges = (A.N + 999) / 1000;
  std::vector<std::pair<int32_t, int32_t>> spans;
  for (int r = 1; r <= ranges; ++r) spans.emplace_back((r - 1) * 1000 + 1, r * 1000);
  for (int w : kWorkerCounts) {
    SparseMatrix b;
    b.construct1(A.N, A.M, A.N);
    GrowJob job{&b, &A};
    pool_of(w)->parallel_service(grow_worker, &job, ranges, "SparseMatrixTest::grow");
    ASSERT_TRUE(same_rows(b, A)) << w;
    int32_t spare = 0;
    for (int32_t i = 1; i <= b.N; ++i) {
      ASSERT_TRUE(b.row[i].lent()) << i;
      spare += b.row[i].capacity() - b.row[i].len;
    }
    EXPECT_GT(spare, 0) << w;
    SparseMatrix::packthread(b, spans, pool_of(w));
    ASSERT_TRUE(same_rows(b, A)) << w;
    for (int32_t i = 1; i <= b.N; ++i) ASSERT_EQ(b.row[i].capacity(), b.row[i].len) << i;
    EXPECT_EQ(b.arena_slots(), b.lent_slots()) << w;
    // Rows that let go leave the blocks at most twice what the others use:
    // two rows of every three gone, the others move to one block of their
    // own, pairs and all.
    for (int32_t i = b.N / 2; i <= b.N; ++i) b.row[i].release();
    b.compact_arenas();
    EXPECT_LE(b.arena_slots(), 2 * b.lent_slots()) << w;
    for (int32_t i = 1; i < b.N / 2; ++i)
      if (i % 3 != 0) b.row[i].release();
    b.compact_arenas();
    EXPECT_EQ(b.arena_slots(), b.lent_slots()) << w;
    for (int32_t i = 3; i < b.N / 2; i += 3) {
      const LDVector& r = b.row[i];
      ASSERT_TRUE(r.lent()) << i;
      ASSERT_EQ(r.index[0], 0) << i;
      ASSERT_EQ(r.len, A.row[i].len) << i;
      for (int32_t p = 1; p <= r.len; ++p) {
        ASSERT_EQ(r.index[p], A.row[i].index[p]) << i;
        ASSERT_EQ(r.value[p], A.row[i].value[p]) << i;
      }
    }
    b.release();
    EXPECT_EQ(b.arena_slots(), 0);
  }
}

// The two-sided scaling with every right factor 1 (the rows alone change,
// those with a left factor of 1 not at all) and with only the last one
// apart: the bits of the scaling entry by entry, on every worker count.
TEST(SparseMatrixThreads, TwoSidedScalingWithUnitRightFactors) {
  SparseMatrix A;
  test_matrix(A);
  DVector left = ramp(A.N, 0.37);
  for (int32_t i = 1; i <= A.N; i += 3) left[i] = i % 2 ? 1.0 : -1.0;
  for (const bool last_apart : {false, true}) {
    DVector right(A.N);
    right.fill(1.0);
    if (last_apart) right[A.N] = 0.5;
    SparseMatrix expected;
    expected.copy_rows(A, 0, 0);
    for (int32_t i = 1; i <= expected.N; ++i) {
      LDVector& r = expected.row[i];
      for (int32_t p = 1; p <= r.len; ++p) r.value[p] *= left[i] * right[r.index[p]];
    }
    for (int w : kWorkerCounts) {
      SparseMatrix s;
      s.copy_rows(A, 0, 0);
      SparseMatrix::twosidedscalethread(s, left, right, s.N, pool_of(w));
      EXPECT_TRUE(same_rows(s, expected)) << w << " workers, last apart " << last_apart;
    }
  }
}

// The block move of the reduction: what stays and what is moved, entry for
// entry, are those of the serial move, for a block inside the matrix, one
// reaching past its last row, and into a matrix that held another block.
TEST(SparseMatrixThreads, MoveBlockEqualsSerial) {
  SparseMatrix A;
  test_matrix(A);
  struct Block {
    int32_t r0, c0, nr, nc;
  };
  const Block blocks[] = {{1, 3001, 3000, 3400}, {2401, 1, 4000, 2500}, {3, 2, 2 * A.N, 40}};
  for (int w : kWorkerCounts) {
    SparseMatrix C;
    five_point(C, 60);  // rows and storage the moves must not keep
    for (const Block& k : blocks) {
      SparseMatrix serial, serial_block;
      serial.copy_rows(A, 0, 0);
      serial.move_block(serial_block, k.r0, k.c0, k.nr, k.nc);
      SparseMatrix threaded;
      threaded.copy_rows(A, 0, 0);
      SparseMatrix::moveblockthread(threaded, C, k.r0, k.c0, k.nr, k.nc, pool_of(w));
      EXPECT_TRUE(same_rows(threaded, serial)) << w << " workers, rows from " << k.r0;
      EXPECT_TRUE(same_rows(C, serial_block)) << w << " workers, rows from " << k.r0;
      EXPECT_GT(serial_block.N, 0);
    }
  }
}

// The symmetry test by its definition: every stored (i, j) of the window
// against (j, i) with row i's tolerance, a missing partner counting as 0
// and an empty partner row failing at once.
bool symmetric_by_definition(const SparseMatrix& A, int32_t first, int32_t count, double tol) {
  const int32_t from = first == 0 ? 1 : first;
  const int32_t last = count == 0 ? A.N : std::min(from + count - 1, A.N);
  for (int32_t i = 1; i <= last; ++i) {
    const double c = tol * std::sqrt(A.row_sum_squares(i, 0));
    const LDVector& r = A.row[i];
    for (int32_t p = 1; p <= r.len; ++p) {
      const int32_t j = r.index[p];
      if (j > last || std::max(i, j) < from) continue;
      if (A.row[j].len == 0) return false;
      if (std::fabs(r.value[p] - A.get_element(j, i)) > c) return false;
    }
  }
  return true;
}

// The symmetry test meets each pair once, from its upper entry: a pair
// must still fail on the tolerance of either row (the rows' norms set
// apart), a lower entry without a partner is still held to its own row's
// tolerance, and an empty row met only from below still fails. Each case
// sits in the first rows, across the boundary of the workers' row tasks
// and in the last rows, and the windowed forms leave out what lies
// outside.
TEST(SparseMatrixThreads, SymmetryOfOneRowOnAnyWorkerCount) {
  SparseMatrix A;
  five_point(A, 80);
  struct Case {
    const char* what;
    void (*edit)(SparseMatrix& b, int32_t i);
    bool symmetric;
  };
  const Case cases[] = {
      {"apart beyond the lower row's tolerance only",
       [](SparseMatrix& b, int32_t i) {
         b.set_element(i, i, 1e6);
         b.add_element(i, i + 1, 0, 1e-3);
       },
       false},
      {"apart beyond the upper row's tolerance only",
       [](SparseMatrix& b, int32_t i) {
         b.set_element(i + 1, i + 1, 1e6);
         b.add_element(i, i + 1, 0, 1e-3);
       },
       false},
      {"the lower entry apart beyond the lower row's tolerance only",
       [](SparseMatrix& b, int32_t i) {
         b.set_element(i, i, 1e6);
         b.add_element(i + 1, i, 0, 1e-3);
       },
       false},
      {"apart within both tolerances",
       [](SparseMatrix& b, int32_t i) { b.add_element(i, i + 1, 0, 1e-6); }, true},
      {"a lower entry without a partner",
       [](SparseMatrix& b, int32_t i) { b.add_element(i + 2, i, 0, 1e-3); }, false},
      {"a lower entry without a partner, within its row's tolerance",
       [](SparseMatrix& b, int32_t i) { b.add_element(i + 2, i, 0, 1e-9); }, true},
      {"an upper entry without a partner",
       [](SparseMatrix& b, int32_t i) { b.add_element(i, i + 2, 0, 1e-3); }, false},
      {"an upper entry without a partner, within its row's tolerance",
       [](SparseMatrix& b, int32_t i) { b.add_element(i, i + 2, 0, 1e-9); }, true},
  };
  for (int w : kWorkerCounts) {
    ServiceThreadVector* pool = pool_of(w);
    for (const Case& c : cases)
      // Rows each with i + 1 and i + 2 in their grid row.
      for (int32_t i : {1, 1023, 1024, A.N / 2 + 1, A.N - 2}) {
        SparseMatrix b;
        b.copy_rows(A, 0, 0);
        c.edit(b, i);
        const std::string where = std::string(c.what) + ", row " + std::to_string(i) + ", " +
                                  std::to_string(w) + " workers";
        ASSERT_EQ(symmetric_by_definition(b, 0, 0, 1e-6), c.symmetric) << where;
        EXPECT_EQ(SparseMatrix::symmetrythread(b, 0, 0, 1e-6, pool), c.symmetric) << where;
        EXPECT_EQ(b.check_symmetry(0, 0, 1e-6), c.symmetric) << where;
        // Windows that take in, or leave out, rows i + 1 and i + 2.
        const std::pair<int32_t, int32_t> windows[] = {{i + 1, 0}, {i + 2, 0}, {i + 3, 0},
                                                       {1, i},     {1, i + 1}, {i, 2}};
        for (const auto& [first, count] : windows) {
          EXPECT_EQ(SparseMatrix::symmetrythread(b, first, count, 1e-6, pool),
                    symmetric_by_definition(b, first, count, 1e-6))
              << where << ", window " << first << " + " << count;
        }
      }
    // Row 1 emptied: only the rows below point at it.
    SparseMatrix b;
    b.copy_rows(A, 0, 0);
    b.row[1].len = 0;
    b.structure_changed();
    EXPECT_FALSE(SparseMatrix::symmetrythread(b, 0, 0, 1e-6, pool)) << w;
    // Rows 2 and 81 point at it; from row 82 on neither is in the window.
    EXPECT_FALSE(SparseMatrix::symmetrythread(b, 81, 0, 1e-6, pool)) << w;
    EXPECT_TRUE(SparseMatrix::symmetrythread(b, 82, 0, 1e-6, pool)) << w;
  }
}

// Row j holds only a coupling past column ni, and only row r points at it
// (with a value within any tolerance).
void only_past(SparseMatrix& b, int32_t j, int32_t ni, int32_t r) {
  for (int32_t i = 1; i <= b.N; ++i) {
    LDVector& row = b.row[i];
    int32_t kept = 0;
    for (int32_t p = 1; p <= row.len; ++p)
      if (row.index[p] != j || i == j) {
        ++kept;
        row.index[kept] = row.index[p];
        row.value[kept] = row.value[p];
      }
    row.len = kept;
  }
  b.row[j].len = 0;
  b.structure_changed();
  b.set_element(j, ni + 1, 1.0);
  b.set_element(r, j, 1e-12);
}

// The test's second answer, for rows 1..I once columns I+1.. have gone
// (the couplings to B that the reduction moves out): the tolerances shrink
// without those entries, and a row holding nothing else is then empty. On
// every worker count it is what the test gives after the move itself.
TEST(SparseMatrixThreads, SymmetryWithoutTheColumnsPastTheWindow) {
  const int32_t k = 80;
  SparseMatrix A;
  five_point(A, k);
  const int32_t ni = A.N - k;
  struct Case {
    const char* what;
    void (*edit)(SparseMatrix& b, int32_t i, int32_t ni);
    bool symmetric, without;
  };
  const Case cases[] = {
      {"symmetric", [](SparseMatrix&, int32_t, int32_t) {}, true, true},
      {"apart within the tolerance the couplings past the window give",
       [](SparseMatrix& b, int32_t i, int32_t ni) {
         b.set_element(i, ni + 5, 1e4);
         b.set_element(i + 1, ni + 6, 1e4);
         b.add_element(i, i + 1, 0, 1e-3);
       },
       true, false},
      {"apart beyond any tolerance",
       [](SparseMatrix& b, int32_t i, int32_t) { b.add_element(i, i + 1, 0, 1e-3); }, false, false},
      {"an entry above pointing at a row that holds only columns past the window",
       [](SparseMatrix& b, int32_t i, int32_t ni) { only_past(b, i + 2, ni, i + 1); }, true, false},
      {"an entry below pointing at a row that holds only columns past the window",
       [](SparseMatrix& b, int32_t i, int32_t ni) { only_past(b, i + 2, ni, i + 3); }, true, false},
  };
  for (int w : kWorkerCounts)
    for (const Case& c : cases)
      for (int32_t i : {81, 1024, ni / 2 + 1, ni - 83}) {
        SparseMatrix b;
        b.copy_rows(A, 0, 0);
        c.edit(b, i, ni);
        const std::string where = std::string(c.what) + ", row " + std::to_string(i) + ", " +
                                  std::to_string(w) + " workers";
        bool without = !c.without;
        EXPECT_EQ(SparseMatrix::symmetrythread(b, 1, ni, 1e-6, pool_of(w), ni + 1, A.N, without),
                  c.symmetric)
            << where;
        EXPECT_EQ(without, c.without) << where;
        SparseMatrix moved, block;
        moved.copy_rows(b, 0, 0);
        moved.move_block(block, 1, ni + 1, ni, k);
        EXPECT_EQ(symmetric_by_definition(moved, 1, ni, 1e-6), c.without) << where;
      }
}

// The pair order: every row once, by its smallest column (its own index
// when smaller), ties in row order; an empty row and a row whose entries
// all lie to its right keep their own place.
TEST(SparseMatrixThreads, PairOrderPlacesRowsAfterTheirFirstPartner) {
  SparseMatrix A;
  A.resize1(6, 6);
  A.clear_rows();
  for (int32_t i = 1; i <= 4; ++i) A.add_element(i, i, 0, 1.0);
  A.add_element(1, 5, 0, 1.0);
  A.add_element(5, 1, 0, 1.0);
  A.add_element(3, 6, 0, 1.0);
  A.add_element(6, 3, 0, 1.0);
  A.add_element(6, 2, 0, 1.0);
  A.add_element(2, 6, 0, 1.0);
  // Row 5 first pairs with 1, row 6 with 2; row 4 holds its diagonal.
  std::vector<int32_t> order;
  A.pair_order(6, order);
  EXPECT_EQ(order, (std::vector<int32_t>{0, 1, 5, 2, 6, 3, 4}));
  A.row[2].len = 0;  // an empty row stays at its own place
  A.structure_changed();
  A.pair_order(6, order);
  EXPECT_EQ(order, (std::vector<int32_t>{0, 1, 5, 2, 6, 3, 4}));
  A.pair_order(4, order);  // rows past the count are left out
  EXPECT_EQ(order, (std::vector<int32_t>{0, 1, 2, 3, 4}));
}

// Over several key blocks, with empty rows and rows whose first column lies
// above them: the order is a permutation by nondecreasing key, ties in row
// order, and the same on every worker count.
TEST(SparseMatrixThreads, PairOrderOnTheWorkersEqualsSerial) {
  std::mt19937 random(20261230);
  const int32_t n = 19000;
  SparseMatrix A;
  A.resize1(n, n);
  A.clear_rows();
  std::uniform_int_distribution<int32_t> row_of(1, n), near(1, 40);
  for (int32_t i = 1; i <= n; ++i) {
    if (i % 97 == 0) continue;  // empty
    A.add_element(i, i, 0, 1.0);
    if (i % 5 != 0)
      A.add_element(i, i % 3 ? std::max(1, i - near(random)) : row_of(random), 0, 1.0);
  }
  std::vector<int32_t> serial;
  A.pair_order(n, serial);
  ASSERT_EQ(serial.size(), static_cast<size_t>(n) + 1);
  auto key = [&](int32_t i) {
    const LDVector& r = A.row[i];
    return r.len > 0 && r.index[1] < i ? r.index[1] : i;
  };
  std::vector<char> seen(static_cast<size_t>(n) + 1, 0);
  for (int32_t k = 1; k <= n; ++k) {
    const int32_t i = serial[static_cast<size_t>(k)];
    ASSERT_TRUE(i >= 1 && i <= n && !seen[static_cast<size_t>(i)]) << k;
    seen[static_cast<size_t>(i)] = 1;
    if (k > 1) {
      const int32_t before = serial[static_cast<size_t>(k) - 1];
      ASSERT_TRUE(key(before) < key(i) || (key(before) == key(i) && before < i)) << k;
    }
  }
  for (int w : kWorkerCounts) {
    std::vector<int32_t> threaded;
    A.pair_order(n, threaded, pool_of(w));
    EXPECT_EQ(threaded, serial) << w << " workers";
    A.pair_order(n - 5000, threaded, pool_of(w));
    std::vector<int32_t> shorter;
    A.pair_order(n - 5000, shorter);
    EXPECT_EQ(threaded, shorter) << w << " workers, fewer rows";
  }
}

// Random patterns with far couplings (as the numbering of higher-order
// elements gives) and a few random departures from symmetry around the
// tolerances: the test agrees with its definition on every worker count.
TEST(SparseMatrixThreads, SymmetryAgreesWithItsDefinition) {
  std::mt19937 random(20261229);
  const int32_t n = 5000;
  int verdicts[2] = {0, 0};
  for (int trial = 0; trial < 24; ++trial) {
    SparseMatrix A;
    A.resize1(n, n);
    A.clear_rows();
    std::uniform_int_distribution<int32_t> row_of(1, n), near(1, 6), kind(0, 4), magnitude(0, 3);
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    for (int32_t i = 1; i <= n; ++i) A.add_element(i, i, 0, 8.0 + value(random));
    for (int32_t k = 0; k < 4 * n; ++k) {
      const int32_t i = row_of(random);
      const int32_t j = k % 2 ? std::min(n, i + near(random)) : row_of(random);
      const double v = value(random);
      A.add_element(i, j, 0, v);
      if (i != j) A.add_element(j, i, 0, v);
    }
    const double sizes[] = {1e-9, 3e-6, 1e-5, 1e-2};
    for (int d = 0, departures = 1 + trial % 3; d < departures; ++d) {
      const int32_t i = row_of(random), j = row_of(random);
      const double e = sizes[magnitude(random)];
      // A value apart or a new entry; with one row's norm apart; below the
      // diagonal; above it; an empty row.
      const int what = kind(random);
      if (what == 1) A.set_element(i, i, 1e4);
      if (what <= 1) A.add_element(i, j, 0, e);
      if (what == 2) A.add_element(std::max(i, j), std::min(i, j), 0, e);
      if (what == 3) A.add_element(std::min(i, j), std::max(i, j), 0, e);
      if (what == 4) {
        A.row[i].len = 0;
        A.structure_changed();
      }
    }
    const bool expected = symmetric_by_definition(A, 0, 0, 1e-6);
    ++verdicts[expected ? 1 : 0];
    EXPECT_EQ(A.check_symmetry(0, 0, 1e-6), expected) << trial;
    for (int w : kWorkerCounts)
      EXPECT_EQ(SparseMatrix::symmetrythread(A, 0, 0, 1e-6, pool_of(w)), expected)
          << trial << ", " << w << " workers";
    // Rows 1..n - 400 once their entries in the last 400 columns are gone.
    const int32_t window = n - 400;
    bool without = false;
    const bool in_window =
        SparseMatrix::symmetrythread(A, 1, window, 1e-6, pool_of(4), window + 1, n, without);
    EXPECT_EQ(in_window, symmetric_by_definition(A, 1, window, 1e-6)) << trial;
    SparseMatrix moved, block;
    moved.copy_rows(A, 0, 0);
    moved.move_block(block, 1, window + 1, window, n - window);
    EXPECT_EQ(without, symmetric_by_definition(moved, 1, window, 1e-6)) << trial;
    const int32_t first = row_of(random);
    EXPECT_EQ(SparseMatrix::symmetrythread(A, first, n / 3, 1e-6, pool_of(4)),
              symmetric_by_definition(A, first, n / 3, 1e-6))
        << trial << ", window from " << first;
    // The pairs taken in pair order, or in reverse row order, give the same
    // answers, in the window too; an order of another length is not used.
    std::vector<int32_t> paired, reversed(static_cast<size_t>(n) + 1, 0), paired_window;
    A.pair_order(n, paired);
    A.pair_order(window, paired_window);
    for (int32_t k = 1; k <= n; ++k) reversed[static_cast<size_t>(k)] = n + 1 - k;
    for (const std::vector<int32_t>* order : {&paired, &reversed}) {
      for (int w : kWorkerCounts) {
        bool unused = false;
        EXPECT_EQ(SparseMatrix::symmetrythread(A, 0, 0, 1e-6, pool_of(w), 1, 0, unused, order),
                  expected)
            << trial << ", " << w << " workers, ordered";
      }
      bool ordered_without = !without;
      EXPECT_EQ(SparseMatrix::symmetrythread(A, 1, window, 1e-6, pool_of(4), window + 1, n,
                                             ordered_without, order),
                in_window)
          << trial;
      EXPECT_EQ(ordered_without, without) << trial;
    }
    bool window_without = !without;
    EXPECT_EQ(SparseMatrix::symmetrythread(A, 1, window, 1e-6, pool_of(4), window + 1, n,
                                           window_without, &paired_window),
              in_window)
        << trial;
    EXPECT_EQ(window_without, without) << trial;
  }
  // Both answers were met, so neither was given blindly.
  EXPECT_GT(verdicts[0], 0);
  EXPECT_GT(verdicts[1], 0);
}

// The sums of the threaded forms check the row counts first.
TEST(SparseMatrixThreads, AddThreadChecksRowCounts) {
  SparseMatrix A, B;
  test_matrix(A);
  five_point(B, 70);
  DebugCapture debug;
  expect_rt_error([&] { SparseMatrix::addthread(A, B, pool_of(4)); }, 1, "MATRIX SIZE MISMATCH");
  EXPECT_NE(debug.text().find("ADD SparseMatrix DEST.LENGTH=6400 SRC.LENGTH=4900\n"),
            std::string::npos);
}

// A failed product is passed on (with x as "S" and y as "D" in the debug
// file), on the pool and serially, so a solver never goes on with a stale
// product.
TEST(SparseMatrixThreads, MvThreadPassesFailuresOn) {
  SparseMatrix A;
  test_matrix(A);
  const DVector x = ramp(A.M - 1, 0.2);
  for (int w : {1, 4}) {
    DebugCapture debug;
    DVector y;
    expect_rt_error([&] { SparseMatrix::mvthread(A, y, x, pool_of(w)); }, 1, "VECTOR LENGTH ERROR");
    const std::string text = debug.text();
    EXPECT_NE(text.find("VECTOR LENGTH ERROR 6399 :: 6400\n"), std::string::npos) << text;
    EXPECT_NE(text.find("        S\n"), std::string::npos) << text;
    EXPECT_NE(text.find("        D\n"), std::string::npos) << text;
  }
}

// Several workers load element matrices into one matrix at once through
// its lock; the result equals the serial load (integer values: exact in any
// order).
TEST(SparseMatrixThreads, ConcurrentLoadSubmatrix) {
  const int32_t n = 300;
  const int32_t elements = 4000;
  SparseMatrix serial;
  serial.resize1(n, n);
  LVector g(3);
  DMatrix e(3, 3);
  for (int32_t k = 1; k <= elements; ++k) {
    make_element(k, n, g, e);
    serial.load_submatrix(g, g, e);
  }
  for (int w : {2, 8}) {
    SparseMatrix shared;
    shared.resize1(n, n);
    LoadJob job{&shared, n};
    pool_of(w)->parallel_service(load_worker, &job, elements, "SparseMatrixTest::load");
    EXPECT_TRUE(rows_ascending(shared));
    EXPECT_EQ(dense_of(shared), dense_of(serial)) << w;
  }
}
