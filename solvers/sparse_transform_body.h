// Row-range bodies of the sparse transforms that the threaded kernels run
// on the workers (internal to the solvers' sparse files).
#pragma once

#include <cstdint>

class SparseMatrix;

namespace sparse_transform {

// Rows first..last of C = A * B, appended to C's rows (which the caller has
// sized A.N x B.M and emptied). Touches nothing of C but those rows.
void mm_rows_body(SparseMatrix& C, const SparseMatrix& A, const SparseMatrix& B, int32_t first,
                  int32_t last);

}  // namespace sparse_transform
