#include "containers/lapack_bridge.h"

#include <lapacke.h>

#include <algorithm>
#include <mutex>
#include <vector>

static_assert(sizeof(lapack_int) == 4, "the LAPACK bridge needs the 32-bit integer interface");

// Declared here rather than through the BLAS headers, which would bring a
// second set of prototypes into this file.
extern "C" void openblas_set_num_threads(int num_threads);

void lapack_bridge_init() {
  static std::once_flag once;
  std::call_once(once, [] { openblas_set_num_threads(1); });
}

// A row-major m x n matrix with leading dimension lda is, in the same
// memory, the column-major n x m matrix of its transpose. The library's
// row-major entry copies the matrix into column order and back around every
// call; factoring the transpose in place instead costs no copy. Its factors
// (transpose(A) = P L U) are read only by lapack_dgetrs below, which solves
// A x = b as the transposed system of those factors, and trans 'T' as the
// plain one.
int lapack_dgetrf(int layout, int m, int n, double* a, int lda, int* ipiv) {
  lapack_bridge_init();
  if (layout == kLapackRowMajor) return LAPACKE_dgetrf(LAPACK_COL_MAJOR, n, m, a, lda, ipiv);
  return LAPACKE_dgetrf(layout, m, n, a, lda, ipiv);
}

int lapack_dgetrs(int layout, char trans, int n, int nrhs, const double* a, int lda, const int* ipiv, double* b,
                  int ldb) {
  lapack_bridge_init();
  if (layout != kLapackRowMajor) return LAPACKE_dgetrs(layout, trans, n, nrhs, a, lda, ipiv, b, ldb);
  char flipped;
  if (trans == 'N' || trans == 'n')
    flipped = 'T';
  else if (trans == 'T' || trans == 't' || trans == 'C' || trans == 'c')
    flipped = 'N';
  else
    return -2;  // the library's code for a bad trans argument
  if (nrhs == 1) {
    // One right-hand side is the same vector in either order.
    if (ldb < 1) return -8;
    return LAPACKE_dgetrs(LAPACK_COL_MAJOR, flipped, n, 1, a, lda, ipiv, b, std::max(n, 1));
  }
  // Several right-hand sides: row order is the transpose of column order,
  // so they go through a column-ordered copy.
  if (nrhs < 0) return -4;
  if (ldb < std::max(nrhs, 1)) return -8;
  std::vector<double> cols(static_cast<size_t>(std::max(n, 1)) * static_cast<size_t>(nrhs));
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < nrhs; ++k) cols[static_cast<size_t>(k) * n + i] = b[static_cast<size_t>(i) * ldb + k];
  const int info = LAPACKE_dgetrs(LAPACK_COL_MAJOR, flipped, n, nrhs, a, lda, ipiv, cols.data(), std::max(n, 1));
  if (info == 0)
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < nrhs; ++k) b[static_cast<size_t>(i) * ldb + k] = cols[static_cast<size_t>(k) * n + i];
  return info;
}

// The three below take column-major data; a row-major caller would need
// the transposed meaning of the factors, which none of them has.
int lapack_dgesv(int layout, int n, int nrhs, double* a, int lda, int* ipiv, double* b, int ldb) {
  lapack_bridge_init();
  if (layout != kLapackColMajor) return -1;
  return LAPACKE_dgesv(LAPACK_COL_MAJOR, n, nrhs, a, lda, ipiv, b, ldb);
}

int lapack_dgecon(int layout, char norm, int n, const double* a, int lda, double anorm, double* rcond) {
  lapack_bridge_init();
  if (layout != kLapackColMajor) return -1;
  return LAPACKE_dgecon(LAPACK_COL_MAJOR, norm, n, a, lda, anorm, rcond);
}

int lapack_dgeev_values(int layout, int n, double* a, int lda, double* wr, double* wi) {
  lapack_bridge_init();
  if (layout != kLapackColMajor) return -1;
  double unused = 0;
  return LAPACKE_dgeev(LAPACK_COL_MAJOR, 'N', 'N', n, a, lda, wr, wi, &unused, 1, &unused, 1);
}

int lapack_zggev(int layout, int n, double* a, int lda, double* b, int ldb, double* alpha,
                 double* beta, double* vr, int ldvr) {
  lapack_bridge_init();
  return LAPACKE_zggev(layout, 'N', 'V', n, reinterpret_cast<lapack_complex_double*>(a), lda,
                       reinterpret_cast<lapack_complex_double*>(b), ldb,
                       reinterpret_cast<lapack_complex_double*>(alpha),
                       reinterpret_cast<lapack_complex_double*>(beta), nullptr, std::max(n, 1),
                       reinterpret_cast<lapack_complex_double*>(vr), ldvr);
}
