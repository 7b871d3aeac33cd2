// The one module through which every dense LAPACK call of the system goes.
//
// Thin wrappers over the C interface of the system LAPACK library: integers
// are 32-bit, and the info code comes back untouched for the caller to judge.
// Row-major data (101) is factored in place as its column-major transpose,
// without the copies the library's row-major entry makes; the factors are
// then those of the transpose, for lapack_dgetrs of this module to use.
// Before the first call the BLAS library is held to one thread, because the
// engine runs its own worker pool and its own signal handlers, and foreign
// threads would meet those handlers without a thread context.
//
// Add further routines here (and only here) when a solver needs them.
#pragma once

constexpr int kLapackRowMajor = 101;
constexpr int kLapackColMajor = 102;

// Holds the BLAS library to one thread; runs once, later calls do nothing.
// Every wrapper below calls it, so callers need not.
void lapack_bridge_init();

// LU factorisation with partial pivoting of an m x n matrix at a with
// leading dimension lda; ipiv receives min(m, n) 1-based pivots (for
// row-major data, those of the transpose's factorisation).
// Returns the library's info code: 0 done, > 0 an exactly zero pivot (the
// factors are still complete), < 0 a bad argument.
int lapack_dgetrf(int layout, int m, int n, double* a, int lda, int* ipiv);

// Solves with the factors of lapack_dgetrf: trans 'N' or 'T', n the order,
// nrhs right-hand sides in b with leading dimension ldb (overwritten by the
// solution). Returns the info code.
int lapack_dgetrs(int layout, char trans, int n, int nrhs, const double* a, int lda, const int* ipiv, double* b,
                  int ldb);

// Solves A x = b by LU with partial pivoting (the factors stay in a): n the
// order, nrhs right-hand sides in b with leading dimension ldb, ipiv n
// pivots. Column-major data only. Returns the info code (> 0: the index of
// an exactly zero pivot; the solution is then not computed).
int lapack_dgesv(int layout, int n, int nrhs, double* a, int lda, int* ipiv, double* b, int ldb);

// The reciprocal condition number of a matrix factored by lapack_dgetrf in
// the norm named by norm: '1' or 'O' with the one-norm (largest column sum)
// of the original matrix in anorm, 'I' with its infinity norm (largest row
// sum). Column-major data only. Returns the info code.
int lapack_dgecon(int layout, char norm, int n, const double* a, int lda, double anorm, double* rcond);

// All eigenvalues of a general n x n matrix (no eigenvectors): real parts
// into wr, imaginary parts into wi, a conjugate pair next to each other with
// the positive imaginary part first. a is overwritten. Column-major data
// only. Returns the info code (> 0: the QR iteration failed; eigenvalues
// info+1..n are valid).
int lapack_dgeev_values(int layout, int n, double* a, int lda, double* wr, double* wi);

// The generalised complex eigenproblem A x = lambda B x of order n: the
// eigenvalues alpha / beta and the right eigenvectors (columns of vr), no
// left ones; a and b are overwritten. Arrays hold interleaved (re, im)
// pairs. Returns the info code (0 on success).
int lapack_zggev(int layout, int n, double* a, int lda, double* b, int ldb, double* alpha,
                 double* beta, double* vr, int ldvr);
