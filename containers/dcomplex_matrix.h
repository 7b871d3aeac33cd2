// DComplexMatrix: the dense complex matrix, and ComplexMatrixWork, each
// thread's set of complex work objects.
//
// The record, storage order and shape protocol (Create, Resize, Reshape,
// Release, assign, Move), checks and messages are those of the double
// matrices (MatrixStore); elements are DComplex. Arithmetic uses the
// textbook complex formulas in double precision with no conjugation
// anywhere: gram gives transpose(A)*A (symmetric, not Hermitian). Sums of
// products are double, real and imaginary parts apart, in increasing k.
// There is no inversion, factorisation, eigen or linear-solve operation.
//
// A matrix is used by one thread at a time; nothing here locks or runs on
// the worker pool.
#pragma once

#include <cstdint>
#include <cstdio>

#include "containers/dcomplex.h"
#include "containers/dcomplex_vector.h"
#include "containers/ivector.h"
#include "containers/matrix_store.h"

class DComplexVector2;

class DComplexMatrix : public MatrixStore<DComplexMatrix, DComplex, DComplexVector> {
 public:
  static constexpr MatrixTexts texts = KX_MATRIX_TEXTS(DComplexMatrix);
  using MatrixStore::MatrixStore;

  // Prints: the digit count sets only the column-number field (digits + 1)
  // and the rule; every element is "(%s,%s)" with 10 digits, no separator.
  static int header_width(int digits) { return digits + 1; }
  static void print_element(FILE* f, const DComplex& z, int digits);

  // ---- scaling ----
  DComplexMatrix& mulc(DComplex x);                        // every allocated element *= x
  DComplexMatrix& scale_rows(const DComplexVector& v);     // row i *= v[i], i = 1..I
  DComplexMatrix& scale_columns(const DComplexVector& v);  // column j *= v[j], j = 1..J
  DComplexMatrix& negate();  // both signs of every allocated element flipped

  // ---- shape ----
  // Square: row and column k cleared over 1..I, then (k, k) = x.
  DComplexMatrix& isolate_row(int32_t k, DComplex x);
  // In place; UNCLE "MATRIX DIMENSION ERROR" unless square.
  DComplexMatrix& transpose();
  // this = transpose(A), shaped A.J x A.I (A may be this matrix).
  DComplexMatrix& transpose_of(const DComplexMatrix& A);

  // ---- element-wise: same shape in place, otherwise this becomes
  // max(I) x max(J) with 0 outside each operand ----
  DComplexMatrix& addw(const DComplexMatrix& B, DComplex w);  // this += w*B
  DComplexMatrix& add(const DComplexMatrix& B);
  DComplexMatrix& sub(const DComplexMatrix& B);
  DComplexMatrix& mul(const DComplexMatrix& B);  // element-wise product; 0 outside either
  DComplexMatrix& div(const DComplexMatrix& B);  // element-wise quotient this/B; 0 outside either
  // this = A + w*B (A at least this matrix's shape).
  DComplexMatrix& sumw(const DComplexMatrix& A, const DComplexMatrix& B, DComplex w);
  DComplexMatrix& sum(const DComplexMatrix& A, const DComplexMatrix& B);
  // this = A .* B for square A and B of A's shape (else MATRIX DIMENSION
  // ERROR); MATRIX OVERWRITE when this is A or B.
  DComplexMatrix& prod(const DComplexMatrix& A, const DComplexMatrix& B);

  // ---- products: dimension errors before anything is touched, then
  // MATRIX OVERWRITE when the result is an operand ----
  DComplexMatrix& matmul(const DComplexMatrix& A, const DComplexMatrix& B);     // A*B
  DComplexMatrix& matmul_tn(const DComplexMatrix& A, const DComplexMatrix& B);  // transpose(A)*B
  DComplexMatrix& gram(const DComplexMatrix& A);                                // transpose(A)*A
  DComplexMatrix& matmul_nt(const DComplexMatrix& A, const DComplexMatrix& B);  // A*transpose(B)
  // y = A*x (y resized to I when its length differs; length of x must be J).
  void mv(DComplexVector& y, const DComplexVector& x) const;
  void mv_add(DComplexVector& y, const DComplexVector& x) const;
  void mv_sub(DComplexVector& y, const DComplexVector& x) const;
  // y = transpose(A)*x (length of x must be I; y resized to J).
  void mtv(DComplexVector& y, const DComplexVector& x) const;
  void mtv_add(DComplexVector& y, const DComplexVector& x) const;
  void mtv_sub(DComplexVector& y, const DComplexVector& x) const;
  // X taken as J vectors of one length m; Y[i][k] = sum_l A(i,l) X[l][k].
  void mv2(DComplexVector2& Y, const DComplexVector2& X) const;
  // X taken as I vectors of one length m; Y[i][k] = sum_l A(l,i) X[l][k].
  void mtv2(DComplexVector2& Y, const DComplexVector2& X) const;
};

// Each thread's complex work objects, all empty when created.
class ComplexMatrixWork {
 public:
  LVector lv1, lv2, lv3;
  DComplexVector cv1, cv2, cv3;
  DComplexMatrix cm1, cm2, cm3;

  // Releases the matrices (last first), the complex vectors (last first)
  // and the LVectors (last first).
  void release_all();
};

class ThreadContext;

// The context's workspace, created on first request and stored in it.
ComplexMatrixWork& complex_matrix_work_of(ThreadContext& context);
// Frees the context's workspace with its nine objects, if any, and clears
// the pointer. Call on the owning thread, or while it is idle.
void release_complex_matrix_work_of(ThreadContext& context);

// The same for the calling thread.
ComplexMatrixWork& current_complex_matrix_work();
void release_current_complex_matrix_work();
