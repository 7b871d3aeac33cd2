// DMatrix: the dense matrix of doubles; DTensor3 and DTensor4 keep many
// equal-shaped matrices as slices of one DMatrix.
//
// Record, storage order and shape protocol: MatrixStore (matrix_store.h).
// Arithmetic returns *this. Products accumulate in long double and round
// once where noted; shape errors raise UNCLE "MATRIX DIMENSION ERROR", a
// product into one of its own operands UNCLE "MATRIX OVERWRITE", both before
// the result is touched. The factorisations and eigen routines that work on
// a DMatrix are declared here and defined in dmatrix_solvers.cpp; they take
// the calling thread's MatrixWork as scratch space.
//
// A matrix is used by one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>

#include "containers/matrix_store.h"

class DVector;
class LVector;
class DVector2;
class MatrixWork;
class RANTABLE;
struct DPoint2;
struct DPoint3;

class DMatrix : public MatrixStore<DMatrix, double, DVector> {
 public:
  static constexpr MatrixTexts texts = KX_MATRIX_TEXTS(DMatrix);
  using MatrixStore::MatrixStore;

  // Print support: column numbers in digits+1 characters; elements " %s"
  // through BString::format_double (no trim, no appended exponent).
  static int header_width(int digits) { return digits + 1; }
  static void print_element(FILE* f, const double& x, int digits);

  // ---- element-wise and shape-combining arithmetic ----
  DMatrix& mulc(double x);        // every allocated element *= x
  DMatrix& negate();              // sign bit flipped over the allocation (0 -> -0)
  DMatrix& abs();                 // over I x J
  DMatrix& scale_rows(const DVector& v);     // row i *= v[i]
  DMatrix& scale_columns(const DVector& v);  // column j *= v[j]
  // Square: row and column k cleared over 1..I, then (k, k) = x.
  DMatrix& isolate_row(int32_t k, double x);
  DMatrix& transpose();                      // in place; square
  DMatrix& transpose_of(const DMatrix& A);   // this = transpose(A), any shape
  DMatrix& symmetrize();                     // square

  // Combining rule: the same shape works in place; otherwise this matrix
  // becomes max(I) x max(J) with 0 outside each operand.
  DMatrix& addw(const DMatrix& B, double w);  // this += w*B
  DMatrix& add(const DMatrix& B);             // this += B
  DMatrix& sub(const DMatrix& B);             // this -= B
  DMatrix& mul(const DMatrix& B);             // element-wise product
  DMatrix& div(const DMatrix& B);             // element-wise quotient
  DMatrix& sumw(const DMatrix& A, const DMatrix& B, double w);  // this = A + w*B
  DMatrix& sum(const DMatrix& A, const DMatrix& B);             // this = A + B
  // this = A .* B for A m x n and B n x m (defined for m = n).
  DMatrix& prod(const DMatrix& A, const DMatrix& B);

  // ---- products (long double sums unless noted) ----
  DMatrix& matmul(const DMatrix& A, const DMatrix& B);     // this = A*B
  DMatrix& matmul_tn(const DMatrix& A, const DMatrix& B);  // this = transpose(A)*B
  DMatrix& gram(const DMatrix& A);                         // this = transpose(A)*A
  DMatrix& matmul_nt(const DMatrix& A, const DMatrix& B);  // this = A*transpose(B), double sums
  // this = A*B into the existing storage (must be A.I x B.J), double sums.
  DMatrix& matmul_into(const DMatrix& A, const DMatrix& B);
  void mv(DVector& y, const DVector& x) const;       // y = A*x
  void mv_add(DVector& y, const DVector& x) const;   // y += A*x
  void mv_sub(DVector& y, const DVector& x) const;   // y -= A*x
  void mtv(DVector& y, const DVector& x) const;      // y = transpose(A)*x
  void mtv_add(DVector& y, const DVector& x) const;
  void mtv_sub(DVector& y, const DVector& x) const;
  // X taken as J vectors of one length m; Y shaped like X.
  void mv2(DVector2& Y, const DVector2& X) const;    // Y[i][k] = sum_l A(i,l) X[l][k]
  void mtv2(DVector2& Y, const DVector2& X) const;   // Y[i][k] = sum_l A(l,i) X[l][k]
  double row_selfdot(int32_t i, int32_t n) const;    // double sum; n < 1: the whole row
  double row_col_dot(int32_t i, int32_t j, int32_t n) const;  // sum_k (i,k)(k,j), double
  // sum over k = 1..n of (i, off+k) * v[voff+k], long double.
  double row_dot(int32_t i, int32_t off, const DVector& v, int32_t voff, int32_t n) const;
  double diagonal_product(double start) const;

  // ---- placement ----
  // S must fit at (i0, j0), else UNCLE "Submatrix overrun".
  void put_submatrix(const DMatrix& S, int32_t i0, int32_t j0);
  void add_submatrix(const DMatrix& S, int32_t i0, int32_t j0);

  // ---- bridge to the dense LU library (row-major, 32-bit integers) ----
  // LU factors in place, 1-based row pivots in piv[1..min(I, J)]; the
  // library's info code (0 done, > 0 exactly zero pivot, < 0 bad argument).
  int lapack_factor(LVector& piv);
  // Solves with the factors for one right-hand side b (overwritten by the
  // solution); trans 'N' or 'T'. Returns the info code.
  int lapack_solve(char trans, LVector& piv, DVector& b) const;

  // ---- solvers and eigen routines (dmatrix_solvers.cpp) ----
  // Gauss-Jordan with full pivoting: 1 done (this holds the inverse), 0 singular.
  int invert(MatrixWork& w);
  // this = the Cholesky factor of A (or -A): L below the diagonal, its
  // transpose above, 1/L(i,i) on the diagonal. False on a pivot <= 0.
  bool cholesky(const DMatrix& A, bool negate);
  void cholesky_forward(DVector& y, const DVector& b) const;
  void cholesky_back(DVector& x, const DVector& y) const;
  // Cyclic Jacobi: eigenvalues into d (unsorted), eigenvectors into the
  // columns of V; returns the rotation count. This matrix is destroyed above
  // the diagonal. UNCLE "Convergence Failure." after 50 sweeps.
  int eigen_symmetric(DVector& d, DMatrix& V, MatrixWork& w);
  // this = V diag(|lambda|^(-1/2^k)) transpose(V) of a symmetric A (may be
  // this matrix); 0 when an eigenvalue is 0.
  int inverse_root(const DMatrix& A, int k, MatrixWork& w);
  void tridiagonalize(DVector& d, DVector& e);
  int tridiagonal_ql(DVector& d, DVector& e);
  void sort_eigen(DVector& d);
  // A x = lambda B x for symmetric A and definite B; eigenvectors into this.
  int eigen_general(DVector& lambda, const DMatrix& A, const DMatrix& B);
  // Crout with implicit row scaling: +1/-1 parity, 0 for a zero row.
  double lu_decompose(DVector& scale, LVector& piv);
  // b is used as scratch and left permuted.
  void lu_solve(DVector& x, DVector& b, const LVector& piv) const;
  int solve(DVector& x, DVector& b, LVector& piv);
  double determinant() const;
  // Dominant eigenvalue estimate; 0 when the iterate vanishes. a != 0 draws
  // the start vector from the random table.
  double power_iteration(DVector& x, DVector& y, RANTABLE& rt, double a, double b, double tol) const;

  // Closed-form (Cramer) solves: 1 and the solution, or 0 with nothing
  // written when the determinant is exactly 0.
  int solve2(double b1, double b2, double& x1, double& x2) const;
  int solve2_array(const double* b, double* x) const;  // 1-based arrays of two
  int solve2_point(const DPoint2& b, DPoint2& x) const;
  int solve3(double b1, double b2, double b3, double& x1, double& x2, double& x3) const;
  int solve3_array(const double* b, double* x) const;  // 1-based arrays of three
  int solve3_point(const DPoint3& b, DPoint3& x) const;
  int solve4(double b1, double b2, double b3, double b4, double& x1, double& x2, double& x3, double& x4) const;
  int solve4_array(const double* b, double* x) const;  // 1-based arrays of four

  // ---- QZ generalised eigensolver (numerics/qz.cpp, kx_numerics) ----
  // Defined in the numerical routines: callable from there and above only.
  // A x = lambda B x with A this n x n matrix; A and B are overwritten. The
  // eigenvalues are (alfr + i alfi) / beta, beta >= 0 (0: infinite), complex
  // pairs with the positive imaginary part first; with matz the eigenvectors
  // go into the columns of Z, largest component of modulus 1. ierr = 0, or
  // the eigenvalue index at which 30 n iterations ran out (vectors are then
  // not computed). TRAP "B: Size Mismatch" when B is not n x n.
  void rgg(DMatrix& B, DVector& alfr, DVector& alfi, DVector& beta, int matz, DMatrix& Z, int& ierr);
  // The stages: B to triangular and A to Hessenberg form; the iteration to
  // quasi-triangular form (leaves B's threshold in B(n, 1)); the eigenvalues.
  void qzhes(DMatrix& B, int matz, DMatrix& Z);
  void qzit(DMatrix& B, int matz, DMatrix& Z, int& ierr);
  void qzval(DMatrix& B, DVector& alfr, DVector& alfi, DVector& beta, int matz, DMatrix& Z);
};

// Complex eigenvalues (re, im) sorted ascending by modulus, the columns of M
// swapped alike.
void sort_by_modulus(DMatrix& M, DVector& re, DVector& im);

// Two-by-two solves: columns (c1, c2) as pairs, or rows (a, b) and (c, d).
int solve2_columns(const DPoint2& c1, const DPoint2& c2, const DPoint2& b, DPoint2& x);
int solve2_values(double a, double b, double c, double d, double b1, double b2, double& x1, double& x2);
// Three-by-three solves: three points as rows, or nine values row by row.
int solve3_points(const DPoint3& r1, const DPoint3& r2, const DPoint3& r3, const DPoint3& b, DPoint3& x);
int solve3_values(const double* a9, double b1, double b2, double b3, double& x1, double& x2, double& x3);

double det2(double a, double b, double c, double d);
double det3(double a11, double a12, double a13, double a21, double a22, double a23, double a31, double a32,
            double a33);
double det3_points(const DPoint3& p, const DPoint3& q, const DPoint3& r);  // p . (q x r)
double det4(const double* a16);  // sixteen values row by row

// Small fixed-array prints: " %g" for values[0..n] (n = second byte of the
// shape record), and the leading (n+1) x (n+1) block of rows of four.
void print_values_g(const unsigned char* shape, FILE* f, const double* values, const char* caption);
void print_rows4_g(FILE* f, const double (*rows)[4], int n, const char* caption);

// DTensor3: s slices of rows x J elements in one DMatrix; slice k occupies
// matrix rows (k-1)*rows+1 .. k*rows.
class DTensor3 : public DMatrix {
 public:
  int32_t slices = 0;
  int32_t slice_elements = 0;
  int32_t slice_rows = 0;

  DTensor3() = default;
  explicit DTensor3(const char* name_text) : DMatrix(name_text) {}

  void create(int32_t s, int32_t rows, int32_t cols, int32_t slice_limit);
  void resize(int32_t s, int32_t rows, int32_t cols, int32_t slice_limit);
  void set(int32_t k, const DMatrix& M);   // slice k = M (TRAP on another shape)
  void add(int32_t k, const DMatrix& M);   // slice k += M
  void get(DMatrix& M, int32_t k) const;   // M = slice k
  void fill_diagonal(double a, double d);  // every slice (square slices)
  void fill(double x);                     // every element of every slice
  void print(FILE* f, const char* caption, int digits, int block) const;
};

// DTensor4: m x n slices; slice (a, b) is DTensor3 slice b + (a-1)*n.
class DTensor4 : public DTensor3 {
 public:
  int32_t m = 0;
  int32_t n = 0;
  int32_t block_elements = 0;

  DTensor4() = default;
  explicit DTensor4(const char* name_text) : DTensor3(name_text) {}

  void create(int32_t m_, int32_t n_, int32_t rows, int32_t cols, int32_t limit);
  void resize(int32_t m_, int32_t n_, int32_t rows, int32_t cols, int32_t limit);
  void set(int32_t a, int32_t b, const DMatrix& M);
  void add(int32_t a, int32_t b, const DMatrix& M);
  void get(DMatrix& M, int32_t a, int32_t b) const;
};
