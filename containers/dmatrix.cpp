/*
 * Implements arithmetic, products and placement for dense row-major matrices, and tensors as
 * matrices whose slices are stacked row-wise. Products check shapes, refuse or sidestep a target
 * that is also an operand, size or check the target and then hand raw arrays to the dense kernels.
 * Matrices and vectors are addressed from 1 and the kernels from 0, so vectors are passed from
 * data + 1. Tensor slice access lays a temporary DMatrix view over one slice and reuses the matrix
 * operations, which relies on slice_rows and slice_elements matching the layout set by create or
 * resize.
 */
#include "containers/dmatrix.h"

#include <algorithm>
#include <cmath>

#include "base/bstring.h"
#include "base/rt_exception.h"
#include "containers/dense_kernels.h"
#include "containers/dvector.h"
#include "containers/ivector.h"
#include "containers/lapack_bridge.h"

void matrix_uncle(const char* message) { UNCLE(message); }

namespace {

// Clears a stack view however its scope ends, so its destructor finds an
// empty owning matrix.
struct ViewGuard {
  // Declare the guard after the view: locals are destroyed in reverse order, so the view is
  // cleared before its own destructor runs.
  DMatrix& view;
  ~ViewGuard() { view.clear_view(); }
};

// The target is written while the operands are still being read, and a Resize of a shared matrix
// would change the operand itself, so this check has to come before both.
void check_not_operand(const DMatrix* self, const DMatrix& A, const DMatrix& B) {
  if (self == &A || self == &B) matrix_uncle(kMatrixOverwrite);
}

}  // namespace

void DMatrix::print_element(FILE* f, const double& x, int digits) {
  BString s;
  s.format_double(x, digits, false, false);
  std::fprintf(f, " %s", s.c_str());
}

// ---- element-wise ----

DMatrix& DMatrix::mulc(double x) {
  // One flat pass over all Lim elements, so any storage past I * J is scaled as well; abs, by
  // contrast, visits only the current shape.
  for (int32_t k = 0; k < Lim; k++) data[k] *= x;
  return *this;
}

DMatrix& DMatrix::negate() {
  for (int32_t k = 0; k < Lim; k++) data[k] = -data[k];
  return *this;
}

DMatrix& DMatrix::abs() {
  for (int32_t i = 1; i <= I; i++)
    for (int32_t j = 1; j <= J; j++) (*this)(i, j) = std::fabs((*this)(i, j));
  return *this;
}

DMatrix& DMatrix::scale_rows(const DVector& v) {
  for (int32_t i = 1; i <= I; i++) {
    double* r = row(i);
    for (int32_t j = 0; j < J; j++) r[j] *= v[i];
  }
  return *this;
}

DMatrix& DMatrix::scale_columns(const DVector& v) {
  for (int32_t i = 1; i <= I; i++) {
    double* r = row(i);
    for (int32_t j = 1; j <= J; j++) r[j - 1] *= v[j];
  }
  return *this;
}

DMatrix& DMatrix::isolate_row(int32_t k, double x) {
  // Row k over its columns, column k over the rows: for a square matrix
  // both are 1..I.
  for (int32_t j = 1; j <= J; j++) (*this)(k, j) = 0.0;
  for (int32_t i = 1; i <= I; i++)
    if (k <= J) (*this)(i, k) = 0.0;
  if (k <= J) (*this)(k, k) = x;
  return *this;
}

DMatrix& DMatrix::transpose() {
  if (I != J) matrix_uncle(kMatrixDimensionError);
  // Only pairs above the diagonal are visited; a full pass would swap each pair twice and undo
  // itself.
  for (int32_t i = 1; i <= I; i++)
    for (int32_t j = i + 1; j <= J; j++) std::swap((*this)(i, j), (*this)(j, i));
  return *this;
}

DMatrix& DMatrix::transpose_of(const DMatrix& A) {
  if (&A == this) {
    if (I == J) return transpose();
    // Writing a non-square transpose in place would overwrite elements not read yet, so it is
    // built in t and then moved in. The inner call has a different target and takes the copying
    // path.
    DMatrix t;
    t.transpose_of(A);
    Move(t);
    return *this;
  }
  // Any shape: this becomes A.J x A.I.
  if (I != A.J || J != A.I) Resize(A.J, A.I, 0);
  for (int32_t i = 1; i <= A.I; i++)
    for (int32_t j = 1; j <= A.J; j++) (*this)(j, i) = A(i, j);
  return *this;
}

DMatrix& DMatrix::symmetrize() {
  if (I != J) matrix_uncle(kMatrixDimensionError);
  for (int32_t i = 1; i <= I; i++)
    for (int32_t j = i + 1; j <= J; j++) {
      double v = ((*this)(i, j) + (*this)(j, i)) * 0.5;
      (*this)(i, j) = v;
      (*this)(j, i) = v;
    }
  return *this;
}

namespace {

// op: 0 addw, 1 mul, 2 div.
DMatrix& combine(DMatrix& self, const DMatrix& B, double w, int op) {
  auto apply = [&](double a, double b) {
    if (op == 0) return a + w * b;
    if (op == 1) return a * b;
    return a / b;
  };
  // Equal shapes work in place, also when B is self, since both operands of an element are read
  // before it is stored.
  if (B.I == self.I && B.J == self.J) {
    for (int32_t i = 1; i <= self.I; i++)
      for (int32_t j = 1; j <= self.J; j++) self(i, j) = apply(self(i, j), B(i, j));
    return self;
  }
  // Different shapes give the larger extent in each direction: 2 x 3 with 3 x 2 becomes 3 x 3. For
  // op 0 a missing operand counts as 0, so (3,1) gets w * B(3,1). For mul and div an element
  // missing from either side yields 0, which also keeps div from dividing by an absent value.
  DMatrix t;
  const int32_t m = std::max(self.I, B.I), n = std::max(self.J, B.J);
  t.Create(m, n, 0);
  for (int32_t i = 1; i <= m; i++)
    for (int32_t j = 1; j <= n; j++) {
      const bool in_a = i <= self.I && j <= self.J;
      const bool in_b = i <= B.I && j <= B.J;
      double v;
      if (op == 0)
        v = (in_a ? self(i, j) : 0.0) + (in_b ? w * B(i, j) : 0.0);
      else
        v = (in_a && in_b) ? apply(self(i, j), B(i, j)) : 0.0;
      t(i, j) = v;
    }
  self.assign(t);
  t.Release();
  return self;
}

}  // namespace

DMatrix& DMatrix::addw(const DMatrix& B, double w) { return combine(*this, B, w, 0); }
DMatrix& DMatrix::add(const DMatrix& B) { return combine(*this, B, 1.0, 0); }
DMatrix& DMatrix::sub(const DMatrix& B) { return combine(*this, B, -1.0, 0); }
DMatrix& DMatrix::mul(const DMatrix& B) { return combine(*this, B, 0.0, 1); }
DMatrix& DMatrix::div(const DMatrix& B) { return combine(*this, B, 0.0, 2); }

DMatrix& DMatrix::sumw(const DMatrix& A, const DMatrix& B, double w) {
  // The target's shape is governed by this matrix and B, not by A. On this direct path A is
  // indexed over the whole of B's shape, so it must be at least that large.
  if (I == B.I && J == B.J) {
    for (int32_t i = 1; i <= I; i++)
      for (int32_t j = 1; j <= J; j++) (*this)(i, j) = A(i, j) + w * B(i, j);
    return *this;
  }
  const int32_t oi = I, oj = J;
  if (I < B.I || J < B.J) Resize(std::max(I, B.I), std::max(J, B.J), 0);
  // A contributes inside this matrix's former shape and inside A itself
  // (an A smaller than this matrix counts as 0 outside).
  for (int32_t i = 1; i <= I; i++)
    for (int32_t j = 1; j <= J; j++) {
      const double a = (i <= oi && j <= oj && i <= A.I && j <= A.J) ? A(i, j) : 0.0;
      const double b = (i <= B.I && j <= B.J) ? w * B(i, j) : 0.0;
      (*this)(i, j) = a + b;
    }
  return *this;
}

DMatrix& DMatrix::sum(const DMatrix& A, const DMatrix& B) { return sumw(A, B, 1.0); }

DMatrix& DMatrix::prod(const DMatrix& A, const DMatrix& B) {
  // Only the square case has a meaning (A .* B); other shapes are refused
  // rather than read past B's rows.
  if (A.J != B.I || A.I != B.J || A.I != A.J) matrix_uncle(kMatrixDimensionError);
  check_not_operand(this, A, B);
  if (I != A.I || J != A.J) Resize(A.I, A.J, 0);
  for (int32_t i = 1; i <= I; i++)
    for (int32_t j = 1; j <= J; j++) (*this)(i, j) = A(i, j) * B(i, j);
  return *this;
}

// ---- products ----

DMatrix& DMatrix::matmul(const DMatrix& A, const DMatrix& B) {
  if (A.J != B.I) matrix_uncle(kMatrixDimensionError);
  check_not_operand(this, A, B);
  if (I != A.I || J != B.J) Resize(A.I, B.J, 0);
  // An empty result skips the kernel; an inner size A.J of 0 does not, and gives zeros.
  if (I > 0 && J > 0) dense_matmul_ext(A.data, B.data, data, A.I, A.J, B.J);
  return *this;
}

DMatrix& DMatrix::matmul_tn(const DMatrix& A, const DMatrix& B) {
  if (A.I != B.I) matrix_uncle(kMatrixDimensionError);
  check_not_operand(this, A, B);
  if (I != A.J || J != B.J) Resize(A.J, B.J, 0);
  if (I > 0 && J > 0) dense_matmul_tn_ext(A.data, B.data, data, A.I, A.J, B.J);
  return *this;
}

DMatrix& DMatrix::gram(const DMatrix& A) {
  if (&A == this) {
    DMatrix t;
    t.gram(A);
    Move(t);
    return *this;
  }
  if (I != A.J || J != A.J) Resize(A.J, A.J, 0);
  if (I > 0) dense_matmul_tn_ext(A.data, A.data, data, A.I, A.J, A.J);
  return *this;
}

DMatrix& DMatrix::matmul_nt(const DMatrix& A, const DMatrix& B) {
  if (A.J != B.J || A.I != B.I) matrix_uncle(kMatrixDimensionError);
  check_not_operand(this, A, B);
  if (I != A.I || J != B.I) Resize(A.I, B.I, 0);
  if (I > 0 && J > 0) dense_matmul_nt(A.data, B.data, data, A.I, A.J, B.I);
  return *this;
}

DMatrix& DMatrix::matmul_into(const DMatrix& A, const DMatrix& B) {
  if (A.J != B.I) matrix_uncle(kMatrixDimensionError);
  // The result is written in place: another shape would run past it.
  if (I != A.I || J != B.J) matrix_uncle(kMatrixDimensionError);
  check_not_operand(this, A, B);
  // The plain kernel sums in double, so the last digits can differ from those of matmul.
  if (I > 0 && J > 0) dense_matmul(A.data, B.data, data, A.I, A.J, B.J);
  return *this;
}

void DMatrix::mv(DVector& y, const DVector& x) const {
  if (x.len != J) matrix_uncle(kMatrixDimensionError);
  if (y.len != I) y.resize(I, I);
  if (I > 0) dense_mv_ext(data, x.data + 1, y.data + 1, I, J, 0);
}

void DMatrix::mv_add(DVector& y, const DVector& x) const {
  if (x.len != J) matrix_uncle(kMatrixDimensionError);
  if (y.len != I) y.resize(I, I);
  if (I > 0) dense_mv_ext(data, x.data + 1, y.data + 1, I, J, +1);
}

void DMatrix::mv_sub(DVector& y, const DVector& x) const {
  if (x.len != J) matrix_uncle(kMatrixDimensionError);
  if (y.len != I) y.resize(I, I);
  if (I > 0) dense_mv_ext(data, x.data + 1, y.data + 1, I, J, -1);
}

namespace {

// y = transpose(A) * x for any shape: x has A.I entries, y gets A.J.
void mtv_mode(const DMatrix& A, DVector& y, const DVector& x, int mode) {
  if (x.len != A.I) matrix_uncle(kMatrixDimensionError);
  if (y.len != A.J) y.resize(A.J, A.J);
  if (A.J > 0) dense_mtv_ext(A.data, x.data + 1, y.data + 1, A.I, A.J, mode);
}

}  // namespace

void DMatrix::mtv(DVector& y, const DVector& x) const { mtv_mode(*this, y, x, 0); }
void DMatrix::mtv_add(DVector& y, const DVector& x) const { mtv_mode(*this, y, x, +1); }
void DMatrix::mtv_sub(DVector& y, const DVector& x) const { mtv_mode(*this, y, x, -1); }

double DMatrix::row_selfdot(int32_t i, int32_t n) const {
  if (J < 1) return 0.0;
  // An n outside 1..J means the whole row: with J = 5, both 0 and 9 sum five squares.
  if (n < 1 || n > J) n = J;
  const double* r = row(i);
  double s = 0.0;
  for (int32_t k = 0; k < n; k++) s += r[k] * r[k];
  return s;
}

double DMatrix::row_col_dot(int32_t i, int32_t j, int32_t n) const {
  double s = 0.0;
  for (int32_t k = 1; k <= n; k++) s += (*this)(i, k) * (*this)(k, j);
  return s;
}

// off and voff count the entries skipped: off = 2 and n = 3 read columns 3..5. The sum is kept in
// long double and rounded once on return; n below 1 gives 0.
double DMatrix::row_dot(int32_t i, int32_t off, const DVector& v, int32_t voff, int32_t n) const {
  long double s = 0.0L;
  for (int32_t k = 1; k <= n; k++) s += static_cast<long double>((*this)(i, off + k)) * v[voff + k];
  return static_cast<double>(s);
}

double DMatrix::diagonal_product(double start) const {
  double p = start;
  for (int32_t i = 1; i <= I; i++) p *= (*this)(i, i);
  return p;
}

// ---- placement ----

namespace {

void check_fit(const DMatrix& self, const DMatrix& S, int32_t i0, int32_t j0) {
  // The last row used is i0 + S.I - 1. With I = 4 and a 2-row S, i0 = 3 passes (5 < 5 is false)
  // and i0 = 4 is refused (5 < 6).
  if (i0 < 1 || j0 < 1 || self.I + 1 < i0 + S.I || self.J + 1 < j0 + S.J) matrix_uncle("Submatrix overrun");
}

}  // namespace

void DMatrix::put_submatrix(const DMatrix& S, int32_t i0, int32_t j0) {
  check_fit(*this, S, i0, j0);
  for (int32_t k = 1; k <= S.I; k++)
    for (int32_t l = 1; l <= S.J; l++) (*this)(i0 + k - 1, j0 + l - 1) = S(k, l);
}

void DMatrix::add_submatrix(const DMatrix& S, int32_t i0, int32_t j0) {
  check_fit(*this, S, i0, j0);
  for (int32_t k = 1; k <= S.I; k++)
    for (int32_t l = 1; l <= S.J; l++) (*this)(i0 + k - 1, j0 + l - 1) += S(k, l);
}

// ---- library LU ----

int DMatrix::lapack_factor(LVector& piv) {
  const int32_t np = std::min(I, J);
  if (piv.len < np) piv.resize(np, -1);
  // The factors replace the matrix itself. LAPACK requires a row stride of at least 1 even for an
  // empty matrix, hence the max. A positive result means an exact zero on U's diagonal, so the
  // factors must not be used for solving.
  return lapack_dgetrf(kLapackRowMajor, I, J, data, std::max<int32_t>(J, 1), piv.data + 1);
}

// Needs a square matrix already overwritten by lapack_factor and the piv it filled; b enters as
// the right-hand side and is replaced by the solution. The final 1 is the row stride of b, which
// has one column in row-major order.
int DMatrix::lapack_solve(char trans, LVector& piv, DVector& b) const {
  return lapack_dgetrs(kLapackRowMajor, trans, I, 1, data, std::max<int32_t>(J, 1), piv.data + 1, b.data + 1, 1);
}

// ---- small prints ----

void print_values_g(const unsigned char* shape, FILE* f, const double* values, const char* caption) {
  std::fputs(caption, f);
  const int n = shape[1];
  // The bound is inclusive: shape[1] = 2 prints values[0] to values[2], so values needs shape[1] +
  // 1 entries.
  for (int k = 0; k <= n; k++) std::fprintf(f, " %g", values[k]);
  std::fputc('\n', f);
}

void print_rows4_g(FILE* f, const double (*rows)[4], int n, const char* caption) {
  std::fprintf(f, "%s\n", caption);
  // Also inclusive: n + 1 rows are read, and n may be at most 3 because each row has four entries.
  for (int r = 0; r <= n; r++) {
    for (int c = 0; c <= n; c++) std::fprintf(f, " %g", rows[r][c]);
    std::fputc('\n', f);
  }
}

// ---- tensors ----

void DTensor3::create(int32_t s, int32_t rows, int32_t cols, int32_t slice_limit) {
  // Slices lie one under another in a single matrix of s * rows rows: 4 slices of 2 x 3 make an 8
  // x 3 matrix with slice_elements 6, and slice 3 starts at element 12.
  DMatrix::Create(s * rows, cols, rows * slice_limit);
  slices = s;
  slice_elements = rows * cols;
  slice_rows = rows;
}

void DTensor3::resize(int32_t s, int32_t rows, int32_t cols, int32_t slice_limit) {
  if (I != s * rows || J != cols || Ilim() < rows * slice_limit) DMatrix::Resize(s * rows, cols, rows * slice_limit);
  // Stored even when the matrix was left alone, because the same 6 rows can be cut as 2 slices of
  // 3 or 3 slices of 2.
  slices = s;
  slice_elements = rows * cols;
  slice_rows = rows;
}

void DTensor3::set(int32_t k, const DMatrix& M) {
  if (M.I != slice_rows || M.J != J) container_trap("Size Mismatch in DTensor3::set");
  DMatrix view;
  ViewGuard guard{view};
  view.set_view(data + static_cast<int64_t>(k - 1) * slice_elements, slice_rows, J);
  // M has the view's shape, checked above, so the copy lands in the tensor's own storage.
  view.assign(M);
}

void DTensor3::add(int32_t k, const DMatrix& M) {
  if (M.I != slice_rows || M.J != J) container_trap("Size Mismatch in DTensor3::set");
  DMatrix view;
  ViewGuard guard{view};
  view.set_view(data + static_cast<int64_t>(k - 1) * slice_elements, slice_rows, J);
  view.DMatrix::add(M);
}

void DTensor3::get(DMatrix& M, int32_t k) const {
  if (M.I != slice_rows || M.J != J) container_trap("Size Mismatch in DTensor3::get");
  DMatrix view;
  ViewGuard guard{view};
  view.set_view(data + static_cast<int64_t>(k - 1) * slice_elements, slice_rows, J);
  M.assign(view);
}

void DTensor3::fill_diagonal(double a, double d) {
  DMatrix t;
  t.Create(slice_rows, J, 0);
  t.fill_diagonal(a, d);
  {
    DMatrix view;
    ViewGuard guard{view};
    for (int32_t k = 1; k <= slices; k++) {
      view.set_view(data + static_cast<int64_t>(k - 1) * slice_elements, slice_rows, J);
      view.assign(t);
    }
  }
  t.Release();
}

void DTensor3::fill(double x) {
  DMatrix view;
  ViewGuard guard{view};
  for (int32_t k = 1; k <= slices; k++) {
    view.set_view(data + static_cast<int64_t>(k - 1) * slice_elements, slice_rows, J);
    view.DMatrix::fill(x);
  }
}

void DTensor3::print(FILE* f, const char* caption, int digits, int block) const {
  std::fprintf(f, "%s\n", caption);
  if (J <= 0) return;
  if (block <= 0) block = J;
  // Wide slices are printed in column groups, each going through all slices again: J = 7 with
  // block 3 gives columns 1..3, 4..6 and 7.
  for (int32_t c0 = 1; c0 <= J; c0 += block) {
    const int32_t c1 = std::min<int32_t>(J, c0 + block - 1);
    std::fputs("    ", f);
    for (int32_t c = c0; c <= c1; c++) std::fprintf(f, "%*d", digits + 2, c);
    std::fputc('\n', f);
    for (int32_t k = 1; k <= slices; k++) {
      std::fprintf(f, "--- %d ------------------------------\n", k);
      for (int32_t i = 1; i <= slice_rows; i++) {
        std::fprintf(f, "%6d", i);
        // Row i of slice k in the stacked matrix: with 3 rows per slice, row 1 of slice 2 is row
        // 4.
        const int32_t mi = (k - 1) * slice_rows + i;
        for (int32_t c = c0; c <= c1; c++) print_element(f, (*this)(mi, c), digits);
        std::fputc('\n', f);
      }
    }
  }
}

void DTensor4::create(int32_t m_, int32_t n_, int32_t rows, int32_t cols, int32_t limit) {
  DTensor3::create(m_ * n_, rows, cols, m_ * limit);
  m = m_;
  n = n_;
  block_elements = n_ * slice_elements;
}

void DTensor4::resize(int32_t m_, int32_t n_, int32_t rows, int32_t cols, int32_t limit) {
  DTensor3::resize(m_ * n_, rows, cols, n_ * limit);
  m = m_;
  n = n_;
  block_elements = n_ * slice_elements;
}

// The second index runs fastest: with n = 3, (1,3) is slice 3 and (2,1) is slice 4. b has to stay
// within 1..n, since a larger one lands in the next group.
void DTensor4::set(int32_t a, int32_t b, const DMatrix& M) { DTensor3::set(b + (a - 1) * n, M); }
void DTensor4::add(int32_t a, int32_t b, const DMatrix& M) { DTensor3::add(b + (a - 1) * n, M); }
void DTensor4::get(DMatrix& M, int32_t a, int32_t b) const { DTensor3::get(M, b + (a - 1) * n); }
