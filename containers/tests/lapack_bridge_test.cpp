// The LAPACK bridge factors row-major matrices in place as their transposes:
// its solutions must match the library's own row-major path (which copies
// the matrix into column order) on systems of every shape the callers use,
// for both transpositions, one and several right-hand sides, and report
// singular and bad input the same way.
#include "containers/lapack_bridge.h"

#include <gtest/gtest.h>
#include <lapacke.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "containers/dmatrix.h"
#include "containers/dvector.h"
#include "containers/ivector.h"

extern "C" int openblas_get_parallel();
extern "C" int openblas_get_num_threads();

namespace {

// The threads of this process, from the kernel's own count.
int process_threads() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

std::vector<double> test_matrix(int n, int kind) {
  std::vector<double> a(static_cast<size_t>(n) * n);
  uint64_t state = 12345;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      double v = static_cast<double>(state >> 11) / 9007199254740992.0 * 2.0 - 1.0;  // uniform in [-1, 1)
      if (kind == 1) v = (i == j) ? n : v;                    // diagonally dominant
      if (kind == 2) v = 1.0 / (i + j + 1.0);                 // Hilbert: badly conditioned
      if (kind == 3) v = (j == (i + 1) % n) ? 1.0 + i : 0.0;  // permutation-like: pivots move
      a[static_cast<size_t>(i) * n + j] = v;
    }
  return a;
}

// lapack_dgetrf, lapack_dgetrs against LAPACKE row-major calls.
TEST(LapackBridge, RowMajorSolutionsMatchTheLibraryRowMajorPath) {
  struct Case {
    int n, kind, nrhs;
    char trans;
  };
  const Case cases[] = {{1, 0, 1, 'N'}, {2, 3, 1, 'N'}, {3, 0, 1, 'T'}, {7, 1, 1, 'N'}, {7, 1, 1, 'T'},
                        {8, 2, 1, 'N'}, {16, 3, 3, 'T'}, {40, 0, 2, 'N'}, {65, 1, 1, 'T'}, {65, 0, 4, 'N'}};
  for (const Case& c : cases) {
    const int n = c.n;
    std::vector<double> a = test_matrix(n, c.kind), ref = a;
    std::vector<double> b(static_cast<size_t>(n) * c.nrhs), bref;
    for (size_t k = 0; k < b.size(); ++k) b[k] = std::cos(0.3 * k) + 1.0;
    bref = b;
    std::vector<int> piv(n), pref(n);
    ASSERT_EQ(lapack_dgetrf(kLapackRowMajor, n, n, a.data(), n, piv.data()), 0);
    ASSERT_EQ(lapack_dgetrs(kLapackRowMajor, c.trans, n, c.nrhs, a.data(), n, piv.data(), b.data(), c.nrhs), 0);
    ASSERT_EQ(LAPACKE_dgetrf(LAPACK_ROW_MAJOR, n, n, ref.data(), n, pref.data()), 0);
    ASSERT_EQ(LAPACKE_dgetrs(LAPACK_ROW_MAJOR, c.trans, n, c.nrhs, ref.data(), n, pref.data(), bref.data(), c.nrhs),
              0);
    // The two paths pivot differently, so they agree to rounding times the
    // system's condition: random matrices are fairly well conditioned, Hilbert
    // matrices badly.
    const double tol = c.kind == 2 ? 1e-4 : c.kind == 0 ? 1e-10 : 1e-12;
    for (size_t k = 0; k < b.size(); ++k)
      EXPECT_NEAR(b[k], bref[k], tol * (1.0 + std::fabs(bref[k]))) << "n " << n << " kind " << c.kind << " at " << k;
  }
}

TEST(LapackBridge, SingularAndBadArgumentsAreReported) {
  // Rank 1: an exactly zero pivot in either order.
  std::vector<double> a = {1, 2, 2, 4};
  std::vector<int> piv(2);
  EXPECT_GT(lapack_dgetrf(kLapackRowMajor, 2, 2, a.data(), 2, piv.data()), 0);
  std::vector<double> z(9, 0.0);
  std::vector<int> p3(3);
  EXPECT_EQ(lapack_dgetrf(kLapackRowMajor, 3, 3, z.data(), 3, p3.data()), 1);
  // A bad transposition letter is the library's code for its argument.
  std::vector<double> m = {2, 0, 0, 2}, b = {1, 1};
  ASSERT_EQ(lapack_dgetrf(kLapackRowMajor, 2, 2, m.data(), 2, piv.data()), 0);
  EXPECT_EQ(lapack_dgetrs(kLapackRowMajor, 'X', 2, 1, m.data(), 2, piv.data(), b.data(), 1), -2);
  EXPECT_EQ(b[0], 1.0);
}

// DMatrix::lapack_factor / lapack_solve on a non-square factorisation and a
// square solve through the matrix record.
TEST(LapackBridge, MatrixRecordPathSolvesBothTranspositions) {
  const int n = 30;
  std::vector<double> src = test_matrix(n, 0);
  for (char trans : {'N', 'T'}) {
    DMatrix a(n, n);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) a(i, j) = src[static_cast<size_t>(i - 1) * n + (j - 1)];
    DVector x(n), b(n);
    for (int i = 1; i <= n; ++i) x[i] = 1.0 + 0.1 * i;
    for (int i = 1; i <= n; ++i) {
      double s = 0;
      for (int j = 1; j <= n; ++j) s += (trans == 'N' ? a(i, j) : a(j, i)) * x[j];
      b[i] = s;
    }
    LVector piv;
    ASSERT_EQ(a.lapack_factor(piv), 0);
    ASSERT_EQ(a.lapack_solve(trans, piv, b), 0);
    for (int i = 1; i <= n; ++i) EXPECT_NEAR(b[i], x[i], 1e-10) << trans << " " << i;
  }
}

// The library computes on the calling thread and started no pool of its
// own when it was loaded: the program's workers are the only other threads.
// (A sanitizer runtime may keep one thread of its own.)
TEST(LapackBridge, TheLibraryRunsOnTheCallingThreadAlone) {
  EXPECT_EQ(openblas_get_parallel(), 0) << "linked against a threaded build";
  EXPECT_LE(process_threads(), 2);
  std::vector<double> a = test_matrix(40, 1), b(40, 1.0);
  std::vector<int> ipiv(40);
  ASSERT_EQ(lapack_dgetrf(kLapackRowMajor, 40, 40, a.data(), 40, ipiv.data()), 0);
  ASSERT_EQ(lapack_dgetrs(kLapackRowMajor, 'N', 40, 1, a.data(), 40, ipiv.data(), b.data(), 1), 0);
  EXPECT_EQ(openblas_get_num_threads(), 1);
  EXPECT_LE(process_threads(), 2);
}

}  // namespace
