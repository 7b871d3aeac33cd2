/*
 * Implements dense complex matrix arithmetic with 1-based (i, j) access, plus a set of scratch
 * objects created on demand for each thread context. The element-wise add, sub, mul and div and
 * the sums go through two templates, which settle differing shapes in one place. The two-operand
 * matrix products check dimensions, then aliasing, then reshape the result, and build each element
 * in a double accumulator. Matrix-vector forms share one routine per orientation, with an enum
 * choosing whether the result is stored, added or subtracted. The work objects hang off
 * ThreadContext, so a reference to them lasts until that context's release.
 */
#include "containers/dcomplex_matrix.h"

#include "base/thread_context.h"
#include "containers/dcomplex_vector2.h"

#include <algorithm>

namespace {

inline DComplex cadd(DComplex a, DComplex b) {
  return DComplex{a.re + b.re, a.im + b.im};
}
inline DComplex csub(DComplex a, DComplex b) {
  return DComplex{a.re - b.re, a.im - b.im};
}

// Running complex sum with two double accumulators.
struct Acc {
  // A new accumulator is made for each output element; the zero start makes a sum over no terms
  // come out as 0.
  double re = 0.0;
  double im = 0.0;
  void add(const DComplex& a, const DComplex& b) {
    // Plain product without a conjugate: (1+2i)*(3+4i) adds 1*3 - 2*4 = -5 to re and 1*4 + 2*3 =
    // 10 to im.
    re += a.re * b.re - a.im * b.im;
    im += a.re * b.im + a.im * b.re;
  }
  DComplex value() const { return DComplex{re, im}; }
};

}  // namespace

void DComplexMatrix::print_element(FILE* f, const DComplex& z, int) {
  z.print(f, 10);
}

DComplexMatrix& DComplexMatrix::mulc(DComplex x) {
  for (int32_t k = 0; k < Lim; ++k) data[k].mul(x.re, x.im);
  return *this;
}

DComplexMatrix& DComplexMatrix::scale_rows(const DComplexVector& v) {
  for (int32_t i = 1; i <= I; ++i)
    for (int32_t j = 1; j <= J; ++j) (*this)(i, j) = complex_mul((*this)(i, j), v[i]);
  return *this;
}

// The factor is indexed by j, so here v needs at least J elements.
DComplexMatrix& DComplexMatrix::scale_columns(const DComplexVector& v) {
  for (int32_t i = 1; i <= I; ++i)
    for (int32_t j = 1; j <= J; ++j) (*this)(i, j) = complex_mul((*this)(i, j), v[j]);
  return *this;
}

DComplexMatrix& DComplexMatrix::negate() {
  for (int32_t k = 0; k < Lim; ++k) data[k] = DComplex{-data[k].re, -data[k].im};
  return *this;
}

// Needs a square matrix and k within 1..I, since k is used both as a row and as a column. The
// diagonal is written last because both loops clear it. x is a copy, so it survives the clearing
// even if it was read from this row.
DComplexMatrix& DComplexMatrix::isolate_row(int32_t k, DComplex x) {
  for (int32_t j = 1; j <= J; ++j) (*this)(k, j) = DComplex{0.0, 0.0};
  for (int32_t i = 1; i <= I; ++i) (*this)(i, k) = DComplex{0.0, 0.0};
  (*this)(k, k) = x;
  return *this;
}

DComplexMatrix& DComplexMatrix::transpose() {
  if (I != J) matrix_uncle(kMatrixDimensionError);
  // j starts above i so that each mirrored pair is swapped once; starting at 1 would swap each
  // pair twice and leave the matrix as it was.
  for (int32_t i = 1; i <= I; ++i)
    for (int32_t j = i + 1; j <= J; ++j) std::swap((*this)(i, j), (*this)(j, i));
  return *this;
}

DComplexMatrix& DComplexMatrix::transpose_of(const DComplexMatrix& A) {
  // A square matrix can swap in place, but a non-square one changes shape while its old layout is
  // still being read. That result is built in t, a different object from A, so the inner call goes
  // straight to the copying loop.
  if (&A == this) {
    if (I == J) return transpose();
    DComplexMatrix t;
    t.transpose_of(A);
    Move(t);
    return *this;
  }
  if (I != A.J || J != A.I) Resize(A.J, A.I, 0);
  for (int32_t i = 1; i <= I; ++i)
    for (int32_t j = 1; j <= J; ++j) (*this)(i, j) = A(j, i);
  return *this;
}

namespace {

// The combining rule: same shape in place; otherwise a temporary of the
// larger shape is filled and assigned. `inside_both` marks mul and div,
// which give 0 outside either operand.
template <class Op>
DComplexMatrix& combine(DComplexMatrix& t, const DComplexMatrix& B, bool inside_both, Op op) {
  // This path also covers B being this matrix: each result depends only on the two elements at its
  // own position.
  if (t.I == B.I && t.J == B.J) {
    for (int32_t i = 1; i <= t.I; ++i)
      for (int32_t j = 1; j <= t.J; ++j) t(i, j) = op(t(i, j), B(i, j));
    return t;
  }
  // Example: a 2x2 matrix combined with a 1x3 one gives 2x3. For add, (1, 3) is B's element, (2,
  // 1) is this matrix's, and (2, 3) is 0; for mul, (2, 1) is 0 as well. For sub, (1, 3) becomes 0
  // minus B's element.
  const int32_t mi = std::max(t.I, B.I), mj = std::max(t.J, B.J);
  DComplexMatrix tmp;
  tmp.Create(mi, mj, 0);
  const DComplex zero{0.0, 0.0};
  for (int32_t i = 1; i <= mi; ++i)
    for (int32_t j = 1; j <= mj; ++j) {
      const bool in_t = i <= t.I && j <= t.J;
      const bool in_b = i <= B.I && j <= B.J;
      if (inside_both) {
        tmp(i, j) = (in_t && in_b) ? op(t(i, j), B(i, j)) : zero;
      } else {
        // The element of this matrix (or 0), combined with B's where B has one.
        DComplex a = in_t ? t(i, j) : zero;
        tmp(i, j) = in_b ? op(a, B(i, j)) : a;
      }
    }
  // t is replaced only now, because the loop reads its old elements and old shape up to the last
  // step.
  t.assign(tmp);
  tmp.Release();
  return t;
}

}  // namespace

// Only B's elements are weighted; where B has no element, this matrix's value is kept unscaled.
DComplexMatrix& DComplexMatrix::addw(const DComplexMatrix& B, DComplex w) {
  return combine(*this, B, false,
                 [w](DComplex a, DComplex b) { return cadd(a, complex_mul(w, b)); });
}
DComplexMatrix& DComplexMatrix::add(const DComplexMatrix& B) {
  return combine(*this, B, false, [](DComplex a, DComplex b) { return cadd(a, b); });
}
DComplexMatrix& DComplexMatrix::sub(const DComplexMatrix& B) {
  return combine(*this, B, false, [](DComplex a, DComplex b) { return csub(a, b); });
}
DComplexMatrix& DComplexMatrix::mul(const DComplexMatrix& B) {
  return combine(*this, B, true, [](DComplex a, DComplex b) { return complex_mul(a, b); });
}
// Where one operand has no element the result is set to 0 without calling complex_div, so a
// missing divisor is not treated as a zero one.
DComplexMatrix& DComplexMatrix::div(const DComplexMatrix& B) {
  return combine(*this, B, true, [](DComplex a, DComplex b) { return complex_div(a, b); });
}

namespace {

// Writes A + wb(B) into t, where wb maps one element of B: the identity for sum, a product with w
// for sumw. A's shape is not tested, so A must cover the shape t has on entry.
template <class Op>
DComplexMatrix& sum_into(DComplexMatrix& t, const DComplexMatrix& A, const DComplexMatrix& B,
                         Op wb) {
  if (t.I == B.I && t.J == B.J) {
    for (int32_t i = 1; i <= t.I; ++i)
      for (int32_t j = 1; j <= t.J; ++j) t(i, j) = cadd(A(i, j), wb(B(i, j)));
    return t;
  }
  // The old shape is kept because Resize changes t.I and t.J, and A is read only inside the old
  // shape. With t and A 2x2 and B 3x2, t grows to 3x2 and row 3 takes only the mapped B. A t
  // larger than B is not shrunk.
  const int32_t oi = t.I, oj = t.J;
  if (t.I < B.I || t.J < B.J) t.Resize(std::max(t.I, B.I), std::max(t.J, B.J), 0);
  const DComplex zero{0.0, 0.0};
  for (int32_t i = 1; i <= t.I; ++i)
    for (int32_t j = 1; j <= t.J; ++j) {
      DComplex a = (i <= oi && j <= oj) ? A(i, j) : zero;
      t(i, j) = (i <= B.I && j <= B.J) ? cadd(a, wb(B(i, j))) : a;
    }
  return t;
}

}  // namespace

DComplexMatrix& DComplexMatrix::sumw(const DComplexMatrix& A, const DComplexMatrix& B, DComplex w) {
  return sum_into(*this, A, B, [w](DComplex b) { return complex_mul(w, b); });
}

DComplexMatrix& DComplexMatrix::sum(const DComplexMatrix& A, const DComplexMatrix& B) {
  return sum_into(*this, A, B, [](DComplex b) { return b; });
}

// A 2x3 with a 3x2 passes the first two tests and is refused by the third; what passes all three
// is a pair of n by n matrices.
DComplexMatrix& DComplexMatrix::prod(const DComplexMatrix& A, const DComplexMatrix& B) {
  // Only the square case has a meaning, as for the double matrices; other
  // shapes are refused rather than read past B's rows.
  if (A.I != B.J || A.J != B.I || A.I != A.J) matrix_uncle(kMatrixDimensionError);
  if (this == &A || this == &B) matrix_uncle(kMatrixOverwrite);
  if (I != A.I || J != A.J) Resize(A.I, A.J, 0);
  for (int32_t i = 1; i <= I; ++i)
    for (int32_t j = 1; j <= J; ++j) (*this)(i, j) = complex_mul(A(i, j), B(i, j));
  return *this;
}

// ---- products ----

DComplexMatrix& DComplexMatrix::matmul(const DComplexMatrix& A, const DComplexMatrix& B) {
  // The inner dimensions must agree: 2x3 times 3x4 gives 2x4, each element a sum of 3 products.
  if (A.J != B.I) matrix_uncle(kMatrixDimensionError);
  // Result elements are written while A and B are still being read, so the result must be a
  // separate object.
  if (this == &A || this == &B) matrix_uncle(kMatrixOverwrite);
  if (I != A.I || J != B.J) Resize(A.I, B.J, 0);
  for (int32_t i = 1; i <= I; ++i)
    for (int32_t j = 1; j <= J; ++j) {
      Acc s;
      for (int32_t k = 1; k <= A.J; ++k) s.add(A(i, k), B(k, j));
      (*this)(i, j) = s.value();
    }
  return *this;
}

DComplexMatrix& DComplexMatrix::matmul_tn(const DComplexMatrix& A, const DComplexMatrix& B) {
  if (A.I != B.I) matrix_uncle(kMatrixDimensionError);
  if (this == &A || this == &B) matrix_uncle(kMatrixOverwrite);
  if (I != A.J || J != B.J) Resize(A.J, B.J, 0);
  // The transposition is done by index order: A(k, i) walks down column i, so no transposed copy
  // is made. A of 5x2 with B of 5x3 gives 2x3.
  for (int32_t i = 1; i <= I; ++i)
    for (int32_t j = 1; j <= J; ++j) {
      Acc s;
      for (int32_t k = 1; k <= A.I; ++k) s.add(A(k, i), B(k, j));
      (*this)(i, j) = s.value();
    }
  return *this;
}

DComplexMatrix& DComplexMatrix::gram(const DComplexMatrix& A) {
  // The result is formed in a temporary when it is A itself, so that the
  // operand is not overwritten while it is read.
  if (this == &A) {
    DComplexMatrix tmp;
    tmp.gram(A);
    Move(tmp);
    return *this;
  }
  if (I != A.J || J != A.J) Resize(A.J, A.J, 0);
  // Both triangles are computed, although (i, j) equals (j, i). Without conjugation a diagonal
  // element can be 0 for a nonzero column: the column (1, i) gives 1 + (-1).
  for (int32_t i = 1; i <= I; ++i)
    for (int32_t j = 1; j <= J; ++j) {
      Acc s;
      for (int32_t k = 1; k <= A.I; ++k) s.add(A(k, i), A(k, j));
      (*this)(i, j) = s.value();
    }
  return *this;
}

DComplexMatrix& DComplexMatrix::matmul_nt(const DComplexMatrix& A, const DComplexMatrix& B) {
  // Equal column counts let k run along a row of both operands. Equal row counts are demanded too,
  // so the result is square, A.I by A.I.
  if (A.J != B.J || A.I != B.I) matrix_uncle(kMatrixDimensionError);
  if (this == &A || this == &B) matrix_uncle(kMatrixOverwrite);
  if (I != A.I || J != B.I) Resize(A.I, B.I, 0);
  for (int32_t i = 1; i <= I; ++i)
    for (int32_t j = 1; j <= J; ++j) {
      Acc s;
      for (int32_t k = 1; k <= A.J; ++k) s.add(A(i, k), B(j, k));
      (*this)(i, j) = s.value();
    }
  return *this;
}

namespace {
enum class Update { set, add, sub };

// y refers to the caller's element, so add and sub read its old value, which set ignores.
void store(DComplex& y, DComplex s, Update u) {
  if (u == Update::set)
    y = s;
  else if (u == Update::add)
    y = cadd(y, s);
  else
    y = csub(y, s);
}

void mv_any(const DComplexMatrix& A, DComplexVector& y, const DComplexVector& x, Update u) {
  if (x.len != A.J) matrix_uncle(kMatrixDimensionError);
  if (&y == &x) {
    // y is also the operand: read from a copy so no element is read after
    // it was overwritten.
    DComplexVector copy;
    copy.assign(x);
    // With the copy as operand the two objects differ, so the inner call skips this branch and y
    // can be resized without losing the operand.
    mv_any(A, y, copy, u);
    return;
  }
  // For add and sub the old elements of y enter the result, so y needs its A.I values in place
  // beforehand.
  if (y.len != A.I) y.resize(A.I, A.I);
  for (int32_t i = 1; i <= A.I; ++i) {
    Acc s;
    for (int32_t k = 1; k <= A.J; ++k) s.add(A(i, k), x[k]);
    store(y[i], s.value(), u);
  }
}

// The roles of rows and columns are reversed against mv_any: for a 3x2 matrix x has 3 elements and
// y gets 2, each summed down one column.
void mtv_any(const DComplexMatrix& A, DComplexVector& y, const DComplexVector& x, Update u) {
  if (x.len != A.I) matrix_uncle(kMatrixDimensionError);
  if (&y == &x) {
    DComplexVector copy;
    copy.assign(x);
    mtv_any(A, y, copy, u);
    return;
  }
  if (y.len != A.J) y.resize(A.J, A.J);
  for (int32_t i = 1; i <= A.J; ++i) {
    Acc s;
    for (int32_t k = 1; k <= A.I; ++k) s.add(A(k, i), x[k]);
    store(y[i], s.value(), u);
  }
}
}  // namespace

void DComplexMatrix::mv(DComplexVector& y, const DComplexVector& x) const {
  mv_any(*this, y, x, Update::set);
}
void DComplexMatrix::mv_add(DComplexVector& y, const DComplexVector& x) const {
  mv_any(*this, y, x, Update::add);
}
void DComplexMatrix::mv_sub(DComplexVector& y, const DComplexVector& x) const {
  mv_any(*this, y, x, Update::sub);
}
void DComplexMatrix::mtv(DComplexVector& y, const DComplexVector& x) const {
  mtv_any(*this, y, x, Update::set);
}
void DComplexMatrix::mtv_add(DComplexVector& y, const DComplexVector& x) const {
  mtv_any(*this, y, x, Update::add);
}
void DComplexMatrix::mtv_sub(DComplexVector& y, const DComplexVector& x) const {
  mtv_any(*this, y, x, Update::sub);
}

namespace {
// Y gets `rows` inner vectors of X's inner length m; square matrices shape Y
// exactly like X.
void shape_result(DComplexVector2& Y, const DComplexVector2& X, int32_t rows) {
  if (rows == X.len) {
    Y.resize_like(X);
    return;
  }
  // X[1] is looked at only when X has vectors; an empty X gives inner length 0.
  const int32_t m = X.len > 0 ? X[1].len : 0;
  Y.Resize(rows, 0);
  for (int32_t i = 1; i <= rows; ++i)
    if (Y[i].len != m) Y[i].resize(m, -1);
}
}  // namespace

// With I = 2, J = 3 and inner length 4, X holds 3 vectors of 4 and Y becomes 2 vectors of 4. Each
// k is a separate matrix-vector product over the k-th components.
void DComplexMatrix::mv2(DComplexVector2& Y, const DComplexVector2& X) const {
  if (X.len != J) matrix_uncle(kMatrixDimensionError);
  shape_result(Y, X, I);
  const int32_t m = J > 0 ? X[1].len : 0;
  for (int32_t i = 1; i <= I; ++i)
    for (int32_t k = 1; k <= m; ++k) {
      Acc s;
      for (int32_t l = 1; l <= J; ++l) s.add((*this)(i, l), X[l][k]);
      Y[i][k] = s.value();
    }
}

void DComplexMatrix::mtv2(DComplexVector2& Y, const DComplexVector2& X) const {
  if (X.len != I) matrix_uncle(kMatrixDimensionError);
  shape_result(Y, X, J);
  // The first vector's length stands for all of them, so no X[l] may be shorter.
  const int32_t m = I > 0 ? X[1].len : 0;
  for (int32_t i = 1; i <= J; ++i)
    for (int32_t k = 1; k <= m; ++k) {
      Acc s;
      for (int32_t l = 1; l <= I; ++l) s.add((*this)(l, i), X[l][k]);
      Y[i][k] = s.value();
    }
}

// ---- workspace ----

void ComplexMatrixWork::release_all() {
  cm3.Release();
  cm2.Release();
  cm1.Release();
  cv3.release();
  cv2.release();
  cv1.release();
  lv3.release();
  lv2.release();
  lv1.release();
}

ComplexMatrixWork& complex_matrix_work_of(ThreadContext& context) {
  // The pointer itself records whether the workspace exists. Nothing locks here, so two threads
  // must not make the first request on one context together.
  if (context.complex_matrix_workspace == nullptr)
    context.complex_matrix_workspace = new ComplexMatrixWork();
  return *context.complex_matrix_workspace;
}

void release_complex_matrix_work_of(ThreadContext& context) {
  ComplexMatrixWork* w = context.complex_matrix_workspace;
  if (w == nullptr) return;
  w->release_all();
  delete w;
  // Clearing the pointer makes a second release return at the null test and lets a later request
  // build a new set. References handed out earlier are invalid from here on.
  context.complex_matrix_workspace = nullptr;
}

void ThreadContext::release_complex_matrix_work() {
  release_complex_matrix_work_of(*this);
}

ComplexMatrixWork& current_complex_matrix_work() {
  return complex_matrix_work_of(*current_thread_context(-1));
}

void release_current_complex_matrix_work() {
  release_complex_matrix_work_of(*current_thread_context(-1));
}
