// DBandMatrix: a square matrix of order n whose non-zero entries lie within
// `lower` diagonals below and `upper` above the main one, stored as that band
// only, with two factorisations:
//   - factor / solve: compact Crout without pivoting (the spline fits, one
//     diagonal on each side);
//   - factor_pivot / solve_pivot (forward_solve + back_solve): LU with
//     partial pivoting inside the band (the band preconditioner).
//
// The band is the DMatrix part (n rows, width = lower + upper + 1 columns,
// 1-based): row i, column k holds A(i, i - lower + k - 1), the diagonal is
// column lower + 1, entries whose matrix column falls outside 1..n are 0.
// Call order: create (or resize), fill the band, factor, then solve once per
// right-hand side. No lock: a band matrix belongs to one caller.
#pragma once

#include <cstdint>

#include "containers/dmatrix.h"
#include "containers/dvector.h"
#include "containers/ivector.h"

class DBandMatrix : public DMatrix {
 public:
  uint16_t lower = 0;
  uint16_t upper = 0;
  uint16_t width = 0;
  DMatrix multipliers;  // n x lower, the pivoting factorisation's multipliers
  LVector pivots;       // row exchanged with row k at step k

  DBandMatrix() = default;

  // The band n x width, zero-filled; a negative upper means upper = lower.
  void create(int32_t n, int lower_count, int upper_count);
  // Sets the widths; the band is resized only when its shape differs (old
  // entries survive as DMatrix::Resize keeps them).
  void resize(int32_t n, int lower_count, int upper_count);
  void resize_like(const DBandMatrix& other);
  // Widths 0 and the band released; release_all also the multipliers and
  // pivots.
  void release();
  void release_all();

  int32_t order() const { return I; }
  // Entry A(i, j) of the matrix (1-based), which must lie inside the band.
  double& at(int32_t i, int32_t j) { return (*this)(i, j - i + lower + 1); }
  double at(int32_t i, int32_t j) const { return (*this)(i, j - i + lower + 1); }

  // Every band entry 0, the diagonal 1.
  void set_identity();
  // this = transpose(other), with other's shape; only for lower = upper
  // (otherwise UNCLE "transpose unsymmetric band matrix").
  void transpose(const DBandMatrix& other);
  // out = A x; out is resized to n when its length differs. x of another
  // length: UNCLE "SIZE MISMATCH".
  void multiply(DVector& out, const DVector& x) const;

  // Crout in place, no pivot test: false for an empty matrix (nothing
  // changed), else true.
  bool factor();
  // out = A^-1 b with the Crout factors. b of a length other than n: the
  // category-1 run error "SIZE MISMATCH".
  void solve(DVector& out, const DVector& b) const;

  // Band LU with partial pivoting (a zero pivot is replaced by 1e-20): the
  // sign of the row permutation, +1 for an empty matrix.
  int factor_pivot();
  // out = b (when different vectors), then the row exchanges and the
  // multipliers applied to out.
  void forward_solve(DVector& out, const DVector& b) const;
  // Back substitution of b with the packed upper factor into out; out may
  // be b.
  void back_solve(DVector& out, const DVector& b) const;
  // forward_solve(x, x) then back_solve(x, x).
  void solve_pivot(DVector& x) const;

 private:
  void set_widths(int lower_count, int upper_count);
  void check_length(const DVector& b) const;
};
