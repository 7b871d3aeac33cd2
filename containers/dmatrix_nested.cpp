// DMatrix products with nested vectors (X taken as a set of equal-length
// vectors, one per matrix column or row).
#include "containers/dmatrix.h"
#include "containers/nested_vectors.h"

namespace {

// Y[i][k] = sum over l of op(A)(i, l) * X[l][k], long double sums; op is
// A itself (trans false) or its transpose. X holds one vector per column of
// op(A); Y gets one per row, each as long as X's vectors.
void nested_product(const DMatrix& A, DVector2& Y, const DVector2& X, bool trans) {
  const int32_t rows = trans ? A.J : A.I;
  const int32_t inner = trans ? A.I : A.J;
  if (X.len != inner) matrix_uncle(kMatrixDimensionError);
  if (&Y == &X) matrix_uncle(kMatrixOverwrite);
  const int32_t m = X.len > 0 ? X[1].len : 0;
  if (rows == X.len)
    Y.resize_like(X);
  else
    Y.resize_each(rows, m);
  for (int32_t i = 1; i <= rows; i++)
    for (int32_t k = 1; k <= m; k++) {
      long double s = 0.0L;
      for (int32_t l = 1; l <= inner; l++) s += static_cast<long double>(trans ? A(l, i) : A(i, l)) * X[l][k];
      Y[i][k] = static_cast<double>(s);
    }
}

}  // namespace

void DMatrix::mv2(DVector2& Y, const DVector2& X) const { nested_product(*this, Y, X, false); }
void DMatrix::mtv2(DVector2& Y, const DVector2& X) const { nested_product(*this, Y, X, true); }
