#include "containers/lapack_bridge.h"

#include <lapacke.h>

#include <mutex>

static_assert(sizeof(lapack_int) == 4, "the LAPACK bridge needs the 32-bit integer interface");

// Declared here rather than through the BLAS headers, which would bring a
// second set of prototypes into this file.
extern "C" void openblas_set_num_threads(int num_threads);

void lapack_bridge_init() {
  static std::once_flag once;
  std::call_once(once, [] { openblas_set_num_threads(1); });
}

int lapack_dgetrf(int layout, int m, int n, double* a, int lda, int* ipiv) {
  lapack_bridge_init();
  return LAPACKE_dgetrf(layout, m, n, a, lda, ipiv);
}

int lapack_dgetrs(int layout, char trans, int n, int nrhs, const double* a, int lda, const int* ipiv, double* b,
                  int ldb) {
  lapack_bridge_init();
  return LAPACKE_dgetrs(layout, trans, n, nrhs, a, lda, ipiv, b, ldb);
}
