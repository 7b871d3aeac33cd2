// The band-reducing numbering: a permutation of the rows for every kind of
// pattern (pieces that do not touch, rows without neighbours, one-way
// couplings, columns outside the matrix), and a narrow band for a grid
// whose nodes were numbered at random.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "base/service_thread_vector.h"
#include "solvers/band_numbering.h"
#include "solvers/sparse_matrix.h"
#include "solvers/tests/sparse_test_matrices.h"

namespace {

using namespace sparse_test;

// The largest distance between coupled rows in the numbering order.
int32_t band_of(const SparseMatrix& A, const std::vector<int32_t>& order) {
  std::vector<int32_t> place(static_cast<size_t>(A.N) + 1, 0);
  for (int32_t k = 1; k <= A.N; ++k) place[order[k]] = k;
  int32_t band = 0;
  for (int32_t i = 1; i <= A.N; ++i)
    for (int32_t p = 1; p <= A.row[i].len; ++p) {
      const int32_t c = A.row[i].index[p];
      if (c >= 1 && c <= A.N) band = std::max(band, std::abs(place[c] - place[i]));
    }
  return band;
}

std::vector<int32_t> identity(int32_t n) {
  std::vector<int32_t> order(static_cast<size_t>(n) + 1);
  for (int32_t k = 0; k <= n; ++k) order[k] = k;
  return order;
}

TEST(BandNumbering, NarrowsAGridNumberedAtRandom) {
  constexpr int32_t m = 40;
  SparseMatrix A;
  scrambled_grid(A, m, 4, 7);
  std::vector<int32_t> order;
  band_order(A, order);
  ASSERT_EQ(order.size(), static_cast<size_t>(m * m) + 1);
  EXPECT_GT(band_of(A, identity(A.N)), 20 * m);
  // Level by level from a corner: one diagonal of the grid at a time.
  EXPECT_LE(band_of(A, order), 2 * m);
  std::vector<int32_t> again;
  band_order(A, again);
  EXPECT_EQ(again, order);
}

// The degrees found on the workers give the serial numbering, over several
// of their blocks.
TEST(BandNumbering, SameNumberingWithAPool) {
  SparseMatrix A;
  scrambled_grid(A, 110, 4, 11);
  const int32_t n = A.N;
  std::vector<int64_t> start(static_cast<size_t>(n) + 2, 0);
  for (int32_t i = 1; i <= n; ++i) start[i + 1] = start[i] + A.row[i].len;
  std::vector<int32_t> col(static_cast<size_t>(start[n + 1]) + 1, 0);
  for (int32_t i = 1; i <= n; ++i)
    for (int32_t p = 1; p <= A.row[i].len; ++p) col[start[i] + p] = A.row[i].index[p];
  std::vector<int32_t> serial;
  band_order(A, serial);
  for (int workers : {2, 5}) {
    ServiceThreadVector pool(workers, nullptr, nullptr);
    std::vector<int32_t> threaded;
    band_order(n, start.data(), col.data(), threaded, &pool);
    EXPECT_EQ(threaded, serial) << workers << " workers";
  }
}

TEST(BandNumbering, EveryRowOnceWhateverThePattern) {
  struct Case {
    const char* what;
    void (*build)(SparseMatrix&);
  };
  const Case cases[] = {
      {"empty", [](SparseMatrix& A) { A.construct1(0, 0, 0); }},
      {"diagonal only",
       [](SparseMatrix& A) {
         A.construct1(9, 9, 9);
         for (int32_t i = 1; i <= 9; ++i) A.set_element(i, i, 1);
       }},
      {"pieces, lone rows and an empty row",
       [](SparseMatrix& A) {
         SparseMatrix grid;
         scrambled_grid(grid, 6, 4, 3);
         A.construct1(80, 80, 80);
         for (int32_t i = 1; i <= 36; ++i)
           for (int32_t p = 1; p <= grid.row[i].len; ++p) {
             A.set_element(i, grid.row[i].index[p], grid.row[i].value[p]);
             A.set_element(36 + i, 36 + grid.row[i].index[p], grid.row[i].value[p]);
           }
         for (int32_t i = 73; i <= 79; ++i) A.set_element(i, i, 1);  // row 80 stays empty
       }},
      {"one-way couplings",
       [](SparseMatrix& A) {
         A.construct1(30, 30, 30);
         for (int32_t i = 1; i <= 30; ++i) {
           A.set_element(i, i, 2);
           if (i % 3 != 0) A.set_element(i, 31 - i, 1);
           if (i > 20) A.set_element(i, i - 20, 1);
         }
       }},
      {"columns outside the matrix",
       [](SparseMatrix& A) {
         A.construct1(12, 14, 12);
         for (int32_t i = 1; i <= 12; ++i) {
           A.set_element(i, i, 2);
           A.set_element(i, 13 + i % 2, 1);
           if (i > 1) A.set_element(i, i - 1, 1);
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SparseMatrix A;
    c.build(A);
    std::vector<int32_t> order;
    band_order(A, order);
    ASSERT_EQ(order.size(), static_cast<size_t>(std::max(A.N, 0)) + 1);
    EXPECT_EQ(order[0], 0);
    std::vector<int32_t> sorted(order.begin() + 1, order.end());
    std::sort(sorted.begin(), sorted.end());
    for (int32_t k = 1; k <= A.N; ++k) ASSERT_EQ(sorted[static_cast<size_t>(k - 1)], k);
  }
}

}  // namespace
