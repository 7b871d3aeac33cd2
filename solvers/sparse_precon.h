// Preconditioner factorisations of a SparseMatrix and the solves that
// apply them: incomplete Cholesky with a diagonal shift, incomplete LU on
// the matrix pattern, symmetric Gauss-Seidel sweeps, diagonal and column
// scalings, block-diagonal inverses and dense block LU factors, a band copy
// for the band solver, and two symbolic fill-in builders.
//
// A factor F is a SparseMatrix with the pattern of the system matrix S
// (every row of S must hold its diagonal):
//   - incomplete Cholesky: row i holds L(i, j) left of the diagonal,
//     1/sqrt(pivot i) on it and L(j, i) right of it (after the transpose
//     phase each row carries the lower factor and its transpose);
//   - incomplete LU: L(i, j) left of the diagonal (unit diagonal implied),
//     U(i, j) from the diagonal on; the pivots U(i, i) also in a DVector,
//     which the solves divide by.
// A builder that returns false leaves a partial factor that must not be
// applied; the solver falls back to another preconditioner.
//
// Sums of products accumulate in long double. The LU factorisation and the
// transposed solves visit, per column, only the rows that hold it (through
// a column index of the pattern), with the same arithmetic as a sweep over
// every row.
//
// Builders and solves run on the calling thread; the work members of the
// factor matrix (work, cursor, diagonal_positions) make concurrent solves
// with one factor unsafe. Progress and stop hooks are the factor's (or, for
// builders that read S only, S's) virtual operations.
//
// Length failures of the solves write "%s %d :: %d\n" with
// "VECTOR LENGTH ERROR" and throw it (category 1): b's length then N,
// except cholesky_solve (N then b's length).
#pragma once

#include <cstdint>
#include <utility>

class SparseMatrix;
class DVector;
class DMatrix;
class DMatrixV;
class LVectorV;
class NVector;
class DTensor3;
class DBandMatrix;
class ServiceThreadVector;

// ---- incomplete Cholesky ----

// F = incomplete Cholesky factor of S with the diagonal shifted by 1.01. A
// negative pivot in a row above `limit` (0: N) is replaced by its
// magnitude; at or below it, as a zero pivot or an empty row, the result is
// false. False also when the abort hook answers in the transpose phase.
bool cholesky_factor_of(SparseMatrix& F, const SparseMatrix& S, int32_t limit);
// The same in place.
bool cholesky_factor(SparseMatrix& F, int32_t limit);
// Sum over columns k < limit held by both rows i and c of F(i, k) F(c, k);
// "NO ROWDOT ELEMENT" when row i does not reach column limit exactly.
long double rowdot(const SparseMatrix& F, int32_t i, int32_t c, int32_t limit);
// x = L^-1 b and x = L^-T r with the factor's two triangles; x may be r.
void cholesky_forward(const SparseMatrix& F, DVector& x, const DVector& b);
void cholesky_backward(const SparseMatrix& F, DVector& x, const DVector& r);
// x = (L L^T)^-1 b.
void cholesky_solve(const SparseMatrix& F, DVector& x, const DVector& b);

// ---- incomplete LU ----

// F = incomplete LU factor of S on S's pattern, pivots U(i, i) into pivots.
// Fill outside the pattern is dropped from F but enters the later sums of
// its own column.
void ilu_factor_of(SparseMatrix& F, const SparseMatrix& S, DVector& pivots);
void ilu_factor(SparseMatrix& F, DVector& pivots);
// x = (L U)^-1 b and x = (L U)^-T b.
void ilu_solve(SparseMatrix& F, DVector& x, const DVector& pivots, const DVector& b);
void ilu_solvet(SparseMatrix& F, DVector& x, const DVector& pivots, const DVector& b);

// ---- Gauss-Seidel ----

// Records every row's diagonal position; UNCLE "No Diagonal Element" when
// a row lacks it.
void find_diagonals(SparseMatrix& S);
// Symmetric Gauss-Seidel sweep with S itself, and with transpose(S)
// (which uses the positions of an earlier sgs_solve or find_diagonals).
void sgs_solve(SparseMatrix& S, DVector& x, const DVector& b);
void sgs_solvet(SparseMatrix& S, DVector& x, const DVector& b);
// Block sweep with the inverse diagonal blocks, nb slices of m x m.
void bsgs_solve(SparseMatrix& S, DVector& x, const DTensor3& inverse_blocks, const DVector& b);
// Not available: UNCLE "bsgs_solvet not implemented".
void bsgs_solvet(SparseMatrix& S, DVector& x, const DTensor3& inverse_blocks, const DVector& b);

// ---- diagonal and column scalings ----

// d = reciprocal diagonal (1/RMS where the diagonal is below 1e-9 RMS, 1
// for an empty row), rooted when symmetric; false at an all-zero row. With
// a pool of two or more workers the rows are shared out; d is the same.
bool diag_inverse(const SparseMatrix& S, DVector& d, bool symmetric,
                  ServiceThreadVector* pool = nullptr);
void column_sum_squares(const SparseMatrix& S, DVector& d);
// d[j] = 1/|column j| (1 for an empty column), or its square root.
void column_scales(const SparseMatrix& S, DVector& d, bool root);

// ---- block preconditioners ----

// P = block-diagonal inverse (inverse square root with root) of S with
// blocks of size m; block number schur is first replaced by its Schur
// complement against the earlier rows. UNCLE "Size Mismatch" when m does
// not divide N; false when a block cannot be inverted.
bool diag_bip(SparseMatrix& S, SparseMatrix& P, int32_t m, bool root, int32_t schur);
// The same with the blocks of the size list (size 0 skipped).
bool diag_bip(SparseMatrix& S, SparseMatrix& P, const NVector& sizes, bool root, int32_t schur);
// Dense LU factors (library LU with partial pivoting) of every diagonal
// block into blocks, pivots into pivots; a singular block becomes the
// identity. Every slot gets an object (size 0: an empty one).
void diag_bipLU(SparseMatrix& S, DMatrixV& blocks, LVectorV& pivots, const NVector& sizes);
// P = the diagonal blocks of S as dense rows.
void extract_block_diagonal(const SparseMatrix& S, SparseMatrix& P, const NVector& sizes);

// ---- band ----

// band = the entries of S within bandwidth/2 of the diagonal.
void to_band(SparseMatrix& S, DBandMatrix& band, int32_t bandwidth);
// (upper, lower): the largest distance of an entry right of and left of
// the diagonal.
std::pair<int32_t, int32_t> bandwidth(const SparseMatrix& S);

// ---- symbolic fill ----

// F = S's pattern completed by the fill within the row envelopes.
void fill_in(SparseMatrix& F, const SparseMatrix& S);
// F = S's pattern with fill up to the level.
void fill_in_levels(SparseMatrix& F, const SparseMatrix& S, int32_t level);
