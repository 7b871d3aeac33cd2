// The factorisations, inversions and eigen routines of DMatrix. Their
// pivot choices, thresholds and iteration limits are fixed: results and
// orderings travel into the solvers and meshes, so no library routine
// stands in for them.
#include <cmath>
#include <utility>

#include "base/rt_exception.h"
#include "containers/dmatrix.h"
#include "containers/dvector.h"
#include "containers/ivector.h"
#include "containers/matrix_work.h"
#include "containers/points.h"
#include "numerics/rantable.h"

namespace {

// Resizing happens just when the length differs, so a scratch vector of the right length keeps its
// old elements. Callers must write an element before reading it, as invert does when it zeroes
// mark.
void size_vector(DVector& v, int32_t n) {
  if (v.len != n) v.resize(n, -1);
}
void size_vector(LVector& v, int32_t n) {
  if (v.len != n) v.resize(n, -1);
}
// Length n with capacity at least n.
void size_exact(DVector& v, int32_t n) {
  if (v.len != n || v.capacity() < n) v.resize(n, n);
}

// Goes through raw row pointers, which count from 0, while a(i, j) counts from 1. The whole row is
// exchanged, including columns already processed, which both invert and lu_decompose need because
// they keep results there.
void swap_rows(DMatrix& a, int32_t r1, int32_t r2) {
  double* p = a.row(r1);
  double* q = a.row(r2);
  for (int32_t j = 0; j < a.J; j++) std::swap(p[j], q[j]);
}

void swap_columns(DMatrix& a, int32_t c1, int32_t c2, int32_t rows) {
  for (int32_t i = 1; i <= rows; i++) std::swap(a(i, c1), a(i, c2));
}

}  // namespace

// ---- Gauss-Jordan inversion with full pivoting ----

int DMatrix::invert(MatrixWork& w) {
  const int32_t n = I;
  if (n == 1) {
    if (data[0] == 0.0) return 0;
    data[0] = 1.0 / data[0];
    return 1;
  }
  // The three index vectors belong to w, so a caller must not keep its own data in lv1 to lv3
  // across this call. mark counts how often a column has served as pivot; prow and pcol record
  // where each pass found its pivot.
  LVector& mark = w.lv1;
  LVector& prow = w.lv2;
  LVector& pcol = w.lv3;
  size_vector(mark, n);
  size_vector(prow, n);
  size_vector(pcol, n);
  for (int32_t i = 1; i <= n; i++) mark[i] = 0;
  DMatrix& a = *this;
  for (int32_t pass = 1; pass <= n; pass++) {
    // The search covers rows and columns not yet marked. For the rows (0, 2) and (4, 0), pass 1
    // picks the 4 at row 2, column 1, and the row exchange brings it to (1, 1). Pass 2 then takes
    // the 2 at (2, 2).
    double big = 0.0;
    int32_t irow = 1, icol = 1;
    for (int32_t j = 1; j <= n; j++) {
      if (mark[j] == 1) continue;
      for (int32_t k = 1; k <= n; k++) {
        if (mark[k] == 0) {
          // A later element of equal size replaces the candidate.
          if (std::fabs(a(j, k)) >= big) {
            big = std::fabs(a(j, k));
            irow = j;
            icol = k;
          }
        } else if (mark[k] > 1) {
          return 0;
        }
      }
    }
    ++mark[icol];
    if (irow != icol) swap_rows(a, irow, icol);
    prow[pass] = irow;
    pcol[pass] = icol;
    // When the largest remaining element is 0 the matrix is singular. Earlier passes and the row
    // exchange have already changed it, so after a return of 0 the original values are gone.
    if (a(icol, icol) == 0.0) return 0;
    const double pivinv = 1.0 / a(icol, icol);
    // The pivot is replaced by 1 before its row is scaled, so the slot ends as 1/pivot. Together
    // with the zeroing of a(ll, icol) below, this builds the inverse in the place of the identity
    // column that would otherwise need a second matrix.
    a(icol, icol) = 1.0;
    double* pr = a.row(icol);
    for (int32_t j = 0; j < n; j++) pr[j] *= pivinv;
    for (int32_t ll = 1; ll <= n; ll++) {
      if (ll == icol) continue;
      const double dum = a(ll, icol);
      a(ll, icol) = 0.0;
      double* r = a.row(ll);
      for (int32_t j = 0; j < n; j++) r[j] -= pr[j] * dum;
    }
  }
  // Row exchanges on the input become column exchanges on the inverse, undone last to first. In
  // the example above the reduced matrix is diag(0.25, 0.5); exchanging columns 2 and 1 gives (0,
  // 0.25) and (0.5, 0), the inverse.
  for (int32_t l = n; l >= 1; l--)
    if (prow[l] != pcol[l]) swap_columns(a, prow[l], pcol[l], n);
  return 1;
}

// ---- Cholesky ----

bool DMatrix::cholesky(const DMatrix& A, bool negate_input) {
  // Only the lower triangle of A is read, and each A(i, j) is read before L(i, j) is written, so a
  // square matrix may be factored in place.
  const int32_t n = A.I;
  if (I != n || J != n) Resize(n, n, 0);
  const double s = negate_input ? -1.0 : 1.0;
  bool ok = true;
  DMatrix& L = *this;
  for (int32_t i = 1; i <= n; i++)
    for (int32_t j = 1; j <= i; j++) {
      long double acc = static_cast<long double>(s * A(i, j));
      for (int32_t k = 1; k < j; k++) acc -= static_cast<long double>(L(i, k)) * L(j, k);
      const double v = static_cast<double>(acc);
      if (j < i) {
        // L(j, j) already holds the reciprocal of the diagonal, so this product is the division by
        // it. For A with rows (4, 2) and (2, 5): the first diagonal is stored as 0.5, L(2, 1) = 2
        // * 0.5 = 1, and the second diagonal is 1/sqrt(5 - 1) = 0.5.
        L(i, j) = v * L(j, j);
      } else if (v > 0.0) {
        L(i, i) = 1.0 / std::sqrt(v);
      } else {
        // A pivot that is not positive does not stop the loop; the rest is computed from its
        // absolute value. The result is then not a factor of the input, so callers have to test
        // the return value.
        L(i, i) = 1.0 / std::sqrt(std::fabs(v));
        ok = false;
      }
    }
  // The mirrored upper half lets cholesky_back read transpose(L) along rows.
  for (int32_t i = 2; i <= n; i++)
    for (int32_t j = 1; j < i; j++) L(j, i) = L(i, j);
  return ok;
}

// Solves L y = b on a matrix prepared by cholesky, multiplying by the stored reciprocals. y is not
// sized here and needs n elements beforehand. b[i] is read before y[i] is written, so both may be
// one vector. With the factor from the example above and b = (4, 6): y = (2, 0.5 * (6 - 2)) = (2,
// 2).
void DMatrix::cholesky_forward(DVector& y, const DVector& b) const {
  const int32_t n = I;
  if (n < 1) return;
  y[1] = b[1] * (*this)(1, 1);
  for (int32_t i = 2; i <= n; i++) {
    long double acc = b[i];
    for (int32_t j = 1; j < i; j++) acc -= static_cast<long double>((*this)(i, j)) * y[j];
    y[i] = (*this)(i, i) * static_cast<double>(acc);
  }
}

// Solves transpose(L) x = y from the last row up; after cholesky_forward this completes the
// solution of A x = b. Continuing with y = (2, 2): x[2] = 1 and x[1] = 0.5 * (2 - 1) = 0.5. x must
// already have n elements.
void DMatrix::cholesky_back(DVector& x, const DVector& y) const {
  const int32_t n = I;
  for (int32_t i = n; i >= 1; i--) {
    long double acc = y[i];
    for (int32_t j = i + 1; j <= n; j++) acc -= static_cast<long double>((*this)(i, j)) * x[j];
    x[i] = (*this)(i, i) * static_cast<double>(acc);
  }
}

// ---- cyclic Jacobi ----

int DMatrix::eigen_symmetric(DVector& d, DMatrix& V, MatrixWork& w) {
  const int32_t n = I;
  if (n == 0) return 0;
  // b holds the diagonal as it stood at the start of the sweep and z the sum of this sweep's
  // changes. Both live in w, so d must be neither dv3 nor dv4.
  DVector& b = w.dv3;
  DVector& z = w.dv4;
  size_vector(d, n);
  size_vector(b, n);
  size_vector(z, n);
  if (V.I != n || V.J != n) V.Resize(n, n, 0);
  V.fill_diagonal(0.0, 1.0);
  DMatrix& a = *this;
  for (int32_t i = 1; i <= n; i++) {
    b[i] = d[i] = a(i, i);
    z[i] = 0.0;
  }
  int nrot = 0;
  // Applies the rotation x' = c*x - s*y, y' = s*x + c*y in a form that adds a small correction to
  // the old value. It is exact algebra because 1 - s*tau = c for tau = s / (1 + c), and it loses
  // less to rounding when the angle is small.
  auto rotate = [](double& x, double& y, double s, double tau) {
    const double g = x, h = y;
    x = g - s * (h + g * tau);
    y = h + s * (g - h * tau);
  };
  for (int sweep = 1; sweep <= 50; sweep++) {
    long double sacc = 0.0L;
    for (int32_t p = 1; p < n; p++)
      for (int32_t q = p + 1; q <= n; q++) sacc += std::fabs(a(p, q));
    const double sm = static_cast<double>(sacc);
    // Convergence is an exact zero sum above the diagonal. It is reached because rotated elements
    // are set to 0 and negligible ones are cleared from the fifth sweep on.
    if (sm == 0.0) return nrot;
    // The first three sweeps skip small elements and spend rotations on the large ones. With n = 3
    // and an off-diagonal sum of 9 the limit is 0.2 * 9 / 9 = 0.2. From the fourth sweep the limit
    // is 0.
    const double tresh = sweep < 4 ? 0.2 * sm / (static_cast<double>(n) * n) : 0.0;
    for (int32_t p = 1; p < n; p++)
      for (int32_t q = p + 1; q <= n; q++) {
        const double g = 100.0 * std::fabs(a(p, q));
        // An element is dropped without a rotation once even 100 times its size no longer changes
        // either diagonal value in double precision.
        if (sweep > 4 && std::fabs(d[p]) + g == std::fabs(d[p]) && std::fabs(d[q]) + g == std::fabs(d[q])) {
          a(p, q) = 0.0;
        } else if (std::fabs(a(p, q)) > tresh) {
          double h = d[q] - d[p];
          double t;
          // For an element negligible beside the difference h, t = a/h is accurate enough and
          // avoids squaring a huge theta.
          if (std::fabs(h) + g == std::fabs(h)) {
            t = a(p, q) / h;
          } else {
            const double theta = 0.5 * h / a(p, q);
            // This is the smaller root of t*t + 2*theta*t - 1 = 0, so the angle stays within 45
            // degrees. For the rows (2, 1) and (1, 2): theta = 0, t = 1, and d becomes (1, 3).
            t = 1.0 / (std::fabs(theta) + std::sqrt(1.0 + theta * theta));
            if (theta < 0.0) t = -t;
          }
          const double c = 1.0 / std::sqrt(1.0 + t * t);
          const double s = t * c;
          const double tau = s / (1.0 + c);
          h = t * a(p, q);
          z[p] -= h;
          z[q] += h;
          d[p] -= h;
          d[q] += h;
          a(p, q) = 0.0;
          // The three loops cover j below p, between p and q, and above q, swapping indices so
          // that each access stays above the diagonal. The diagonal itself is carried in d, not in
          // the matrix.
          for (int32_t j = 1; j < p; j++) rotate(a(j, p), a(j, q), s, tau);
          for (int32_t j = p + 1; j < q; j++) rotate(a(p, j), a(j, q), s, tau);
          for (int32_t j = q + 1; j <= n; j++) rotate(a(p, j), a(q, j), s, tau);
          for (int32_t j = 1; j <= n; j++) rotate(V(j, p), V(j, q), s, tau);
          ++nrot;
        }
      }
    // d is rebuilt from the sweep's starting values plus the summed changes, so the rounding of
    // many separate updates does not pile up in it.
    for (int32_t i = 1; i <= n; i++) {
      b[i] += z[i];
      d[i] = b[i];
      z[i] = 0.0;
    }
  }
  UNCLE("Convergence Failure.");
}

int DMatrix::inverse_root(const DMatrix& A, int k, MatrixWork& w) {
  const int32_t n = A.I;
  if (n == 0) return 0;
  if (A.I != A.J) matrix_uncle(kMatrixDimensionError);
  if (n == 1) {
    const double a = A(1, 1);
    if (I != 1 || J != 1) Resize(1, 1, 0);
    if (a == 0.0) {
      (*this)(1, 1) = 1.0;
      return 0;
    }
    (*this)(1, 1) = 1.0 / std::sqrt(std::fabs(a));
    return 1;
  }
  // eigen_symmetric uses dv3 and dv4 of the same w, hence dv5 for the eigenvalues. A is copied
  // into W before this matrix is written, which is what allows A to be this matrix.
  DMatrix& W = w.dm3;
  DMatrix& V = w.dm2;
  DVector& d = w.dv5;
  W.assign(A);
  W.eigen_symmetric(d, V, w);
  if (I != n || J != n) Resize(n, n, 0);
  fill_diagonal(0.0, 1.0);
  for (int32_t i = 1; i <= n; i++) {
    double r = std::fabs(d[i]);
    // k square roots give |lambda|^(1/2^k): for lambda = 16 and k = 2, 16 becomes 4, then 2, and
    // 0.5 is stored. A zero eigenvalue leaves with the diagonal part filled, so the contents are
    // of no use after a 0.
    for (int m = 0; m < k; m++) r = std::sqrt(r);
    if (r == 0.0) return 0;
    (*this)(i, i) = 1.0 / r;
  }
  // Forms D * transpose(V) first and then V times that. W can take the first product because its
  // eigenvalues are already out in d; a product may not be written into one of its own operands.
  W.matmul_nt(*this, V);
  matmul(V, W);
  return 1;
}

// ---- Householder tridiagonalisation and QL ----

void DMatrix::tridiagonalize(DVector& d, DVector& e) {
  const int32_t n = I;
  size_exact(d, n);
  size_exact(e, n);
  if (n == 0) return;
  DMatrix& a = *this;
  // Rows are reduced from the last upwards, using just the lower triangle of the input. Row i
  // keeps its Householder vector u, column i gets u/h, and d[i] keeps h for the accumulation that
  // follows.
  for (int32_t i = n; i >= 2; i--) {
    const int32_t l = i - 1;
    double h = 0.0;
    if (l > 1) {
      double scale = 0.0;
      for (int32_t k = 1; k <= l; k++) scale += std::fabs(a(i, k));
      // A row that is already zero left of the diagonal needs no reflection; h stays 0 and marks
      // that for the second phase.
      if (scale == 0.0) {
        e[i] = a(i, l);
      } else {
        for (int32_t k = 1; k <= l; k++) {
          a(i, k) /= scale;
          h += a(i, k) * a(i, k);
        }
        double f = a(i, l);
        // g takes the sign opposite to f, so f - g adds magnitudes and cannot cancel. For the row
        // part (3, 4): scale = 7, f = 4/7, g = -5/7, and e[i] = -5, the negated length.
        double g = f >= 0.0 ? -std::sqrt(h) : std::sqrt(h);
        e[i] = scale * g;
        h -= f * g;
        a(i, l) = f - g;
        f = 0.0;
        for (int32_t j = 1; j <= l; j++) {
          a(j, i) = a(i, j) / h;
          g = 0.0;
          // Column j of the symmetric block is read as row j up to the diagonal and as column j
          // below it, because the upper half now holds the stored u/h vectors.
          for (int32_t k = 1; k <= j; k++) g += a(j, k) * a(i, k);
          for (int32_t k = j + 1; k <= l; k++) g += a(k, j) * a(i, k);
          e[j] = g / h;
          f += e[j] * a(i, j);
        }
        // Subtracting hh * u from e turns the two-sided reflection into one symmetric update of
        // the lower triangle. e[1..j] must be final before row j is updated, which is why both
        // happen in the same loop.
        const double hh = f / (h + h);
        for (int32_t j = 1; j <= l; j++) {
          f = a(i, j);
          e[j] = g = e[j] - hh * f;
          for (int32_t k = 1; k <= j; k++) a(j, k) -= (f * e[k] + g * a(i, k));
        }
      }
    } else {
      e[i] = a(i, l);
    }
    d[i] = h;
  }
  d[1] = 0.0;
  e[1] = 0.0;
  for (int32_t i = 1; i <= n; i++) {
    const int32_t l = i - 1;
    // Builds the orthogonal matrix in place, from the small leading block outwards. A nonzero d[i]
    // says that row i had a reflection. The diagonal element is saved to d[i] before row and
    // column i are reset to those of the identity for the next step.
    if (d[i] != 0.0) {
      for (int32_t j = 1; j <= l; j++) {
        double g = 0.0;
        for (int32_t k = 1; k <= l; k++) g += a(i, k) * a(k, j);
        for (int32_t k = 1; k <= l; k++) a(k, j) -= g * a(k, i);
      }
    }
    d[i] = a(i, i);
    a(i, i) = 1.0;
    for (int32_t j = 1; j <= l; j++) a(j, i) = a(i, j) = 0.0;
  }
}

// Expects d and e as tridiagonalize leaves them, and this matrix holding its transformation; the
// columns then become eigenvectors of the original matrix. Returns 0 when an eigenvalue is not
// isolated after 30 iterations, with d, e and the columns partly transformed.
int DMatrix::tridiagonal_ql(DVector& d, DVector& e) {
  const int32_t n = d.len;
  if (n == 0) return 1;
  // On entry e[i] couples i - 1 and i; after the shift e[i] couples i and i + 1, and e[n] = 0
  // closes the end.
  for (int32_t i = 2; i <= n; i++) e[i - 1] = e[i];
  e[n] = 0.0;
  DMatrix& z = *this;
  for (int32_t l = 1; l <= n; l++) {
    int iter = 0;
    int32_t m;
    do {
      // Looks for the first coupling too small to change the sum of its neighbouring diagonals. m
      // == l means that d[l] stands alone and is finished; otherwise the block l..m gets another
      // step.
      for (m = l; m <= n - 1; m++) {
        const double dd = std::fabs(d[m]) + std::fabs(d[m + 1]);
        if (std::fabs(e[m]) + dd == dd) break;
      }
      if (m != l) {
        if (iter++ == 30) return 0;
        double g = (d[l + 1] - d[l]) / (2.0 * e[l]);
        double r = std::sqrt(g * g + 1.0);
        // The shift comes from the leading 2 x 2 block. Giving the root the sign of g keeps the
        // denominator away from zero and picks the eigenvalue closer to d[l].
        g = d[m] - d[l] + e[l] / (g + (g >= 0.0 ? std::fabs(r) : -std::fabs(r)));
        double s = 1.0, c = 1.0, p = 0.0;
        for (int32_t i = m - 1; i >= l; i--) {
          double f = s * e[i];
          const double b = c * e[i];
          if (std::fabs(f) >= std::fabs(g)) {
            c = g / f;
            r = std::sqrt(c * c + 1.0);
            e[i + 1] = f * r;
            s = 1.0 / r;
            c *= s;
          } else {
            s = f / g;
            r = std::sqrt(s * s + 1.0);
            e[i + 1] = g * r;
            c = 1.0 / r;
            s *= c;
          }
          g = d[i + 1] - p;
          r = (d[i] - g) * s + 2.0 * c * b;
          p = s * r;
          d[i + 1] = g + p;
          g = c * r - b;
          // The same plane rotation is applied to columns i and i + 1, which keeps the vectors in
          // step with d.
          for (int32_t k = 1; k <= n; k++) {
            f = z(k, i + 1);
            z(k, i + 1) = s * z(k, i) + c * f;
            z(k, i) = c * z(k, i) - s * f;
          }
        }
        d[l] -= p;
        e[l] = g;
        e[m] = 0.0;
      }
    } while (m != l);
  }
  return 1;
}

// Ascending by absolute value with signs kept: (3, -1, 2) becomes (-1, 2, 3). Columns move along
// with their values.
void DMatrix::sort_eigen(DVector& d) {
  const int32_t n = d.len;
  for (int32_t i = 1; i < n; i++)
    for (int32_t j = i + 1; j <= n; j++)
      if (std::fabs(d[j]) < std::fabs(d[i])) {
        std::swap(d[i], d[j]);
        swap_columns(*this, i, j, I);
      }
}

// The moduli are computed once and exchanged together with re, im and the columns. Entries of
// equal modulus may change order: 2a, 2b, 1 ends as 1, 2b, 2a.
void sort_by_modulus(DMatrix& M, DVector& re, DVector& im) {
  const int32_t n = M.I;
  DVector mod;
  mod.create(n, n);
  for (int32_t i = 1; i <= n; i++) mod[i] = std::sqrt(re[i] * re[i] + im[i] * im[i]);
  for (int32_t i = 1; i < n; i++)
    for (int32_t j = i + 1; j <= n; j++)
      if (mod[j] < mod[i]) {
        std::swap(mod[i], mod[j]);
        std::swap(re[i], re[j]);
        std::swap(im[i], im[j]);
        swap_columns(M, i, j, M.I);
      }
  mod.release();
}

int DMatrix::eigen_general(DVector& lambda, const DMatrix& A, const DMatrix& B) {
  const int32_t n = static_cast<uint16_t>(A.I);
  if (B.I != n) UNCLE("Dimension Error");
  if (I != n || J != n) Resize(n, n, 0);
  size_vector(lambda, n);
  if (n == 0) return 1;
  // A definite matrix has diagonal elements of one sign, so the first one tells whether B or -B
  // must be factored. With -B the computed eigenvalues have the wrong sign, which the last loop
  // turns back.
  const bool neg = B(1, 1) < 0.0;
  DMatrix L;
  DVector col, y, e;
  col.create(n, n);
  y.create(n, n);
  if (!L.cholesky(B, neg)) return 0;
  // Forward solves on the columns of A give inverse(L)*A. Transposing and solving again gives
  // inverse(L)*A*transpose(inverse(L)), a symmetric matrix with the same eigenvalues as the
  // general problem.
  for (int32_t i = 1; i <= n; i++) {
    A.get_column(col, i, 0);
    L.cholesky_forward(y, col);
    set_column(y, i, 0);
  }
  transpose();
  for (int32_t i = 1; i <= n; i++) {
    get_column(col, i, 0);
    L.cholesky_forward(y, col);
    set_column(y, i, 0);
  }
  tridiagonalize(lambda, e);
  if (!tridiagonal_ql(lambda, e)) return 0;
  sort_eigen(lambda);
  for (int32_t i = 1; i <= n; i++) {
    if (neg) lambda[i] = -lambda[i];
    get_column(col, i, 0);
    // Maps the eigenvector of the reduced problem back to x = transpose(inverse(L))*y. It is then
    // scaled to Euclidean length 1, not to length 1 with respect to B.
    L.cholesky_back(y, col);
    double ss = 0.0;
    for (int32_t k = 1; k <= n; k++) ss += y[k] * y[k];
    const double len = std::sqrt(ss);
    for (int32_t k = 1; k <= n; k++) y[k] /= len;
    set_column(y, i, 0);
  }
  return 1;
}

// ---- Crout LU with implicit row scaling ----

double DMatrix::lu_decompose(DVector& scale, LVector& piv) {
  const int32_t n = I;
  if (n == 0) return 0.0;
  if (piv.len != n) piv.resize(n, n);
  if (scale.len != n) scale.resize(n, n);
  DMatrix& a = *this;
  for (int32_t i = 1; i <= n; i++) {
    double big = 0.0;
    // Each row is judged relative to its largest element. For the rows (1, 1000) and (1, 1) the
    // scales are 0.001 and 1, so row 2 supplies the first pivot although both candidates are 1.
    for (int32_t j = 1; j <= n; j++) big = std::max(big, std::fabs(a(i, j)));
    if (big == 0.0) return 0.0;
    scale[i] = 1.0 / big;
  }
  double parity = 1.0;
  for (int32_t j = 1; j <= n; j++) {
    for (int32_t i = 1; i < j; i++) {
      double sum = a(i, j);
      for (int32_t k = 1; k < i; k++) sum -= a(i, k) * a(k, j);
      a(i, j) = sum;
    }
    double big = 0.0;
    int32_t imax = j;
    for (int32_t i = j; i <= n; i++) {
      double sum = a(i, j);
      for (int32_t k = 1; k < j; k++) sum -= a(i, k) * a(k, j);
      a(i, j) = sum;
      const double dum = scale[i] * std::fabs(sum);
      if (dum > big) {
        big = dum;
        imax = i;
      }
    }
    if (imax != j) {
      swap_rows(a, imax, j);
      parity = -parity;
      // scale[j] is not needed again, so it is moved rather than exchanged.
      scale[imax] = scale[j];
    }
    // piv[j] is the row exchanged with row j at this step, not a finished permutation; lu_solve
    // has to replay the exchanges in the same order.
    piv[j] = imax;
    // A zero pivot is replaced by a tiny value, so a singular matrix without a zero row still
    // returns +1 or -1. The return value is therefore no test for singularity.
    if (a(j, j) == 0.0) a(j, j) = 1e-20;
    if (j < n) {
      const double dum = 1.0 / a(j, j);
      for (int32_t i = j + 1; i <= n; i++) a(i, j) *= dum;
    }
  }
  return parity;
}

void DMatrix::lu_solve(DVector& x, DVector& b, const LVector& piv) const {
  const int32_t n = I;
  if (x.len != n) x.resize(n, -1);
  if (n == 0) return;
  if (b.len != n) matrix_uncle(kMatrixDimensionError);
  const DMatrix& a = *this;
  // Replays the row exchanges on b while solving with L, whose diagonal is an implied 1 and needs
  // no division. The second loop solves with U and divides by its stored diagonal.
  for (int32_t i = 1; i <= n; i++) {
    const int32_t ip = piv[i];
    long double acc = b[ip];
    b[ip] = b[i];
    for (int32_t j = 1; j < i; j++) acc -= static_cast<long double>(a(i, j)) * x[j];
    x[i] = static_cast<double>(acc);
  }
  for (int32_t i = n; i >= 1; i--) {
    long double acc = x[i];
    for (int32_t j = i + 1; j <= n; j++) acc -= static_cast<long double>(a(i, j)) * x[j];
    x[i] = static_cast<double>(acc) / a(i, i);
  }
}

// x serves first as the row scales and then receives the solution. This matrix is replaced by its
// factors. Returns 0 for a zero row and also for an empty matrix.
int DMatrix::solve(DVector& x, DVector& b, LVector& piv) {
  if (lu_decompose(x, piv) == 0.0) return 0;
  lu_solve(x, b, piv);
  return 1;
}

double DMatrix::determinant() const {
  if (I != J) matrix_uncle(kMatrixDimensionError);
  const int32_t n = I;
  const DMatrix& a = *this;
  if (n == 0) return 1.0;  // the empty product
  if (n == 1) return a(1, 1);
  if (n == 2) return a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1);
  if (n == 3)
    return a(1, 1) * (a(2, 2) * a(3, 3) - a(2, 3) * a(3, 2)) - a(1, 2) * (a(2, 1) * a(3, 3) - a(2, 3) * a(3, 1)) +
           a(1, 3) * (a(2, 1) * a(3, 2) - a(2, 2) * a(3, 1));
  // Expands along the first column, recursing down to 3 x 3. The work grows factorially: n = 10
  // evaluates 10!/3! = 604800 determinants of size 3. The matrix itself is unchanged.
  DMatrix minor;
  minor.Create(n - 1, n - 1, 0);
  double det = 0.0;
  for (int32_t i = 1; i <= n; i++) {
    minor.fill(0.0);
    for (int32_t r = 1, mr = 1; r <= n; r++) {
      if (r == i) continue;
      for (int32_t c = 2; c <= n; c++) minor(mr, c - 1) = a(r, c);
      mr++;
    }
    const double sign = (i % 2 == 1) ? 1.0 : -1.0;
    det += sign * a(i, 1) * minor.determinant();
  }
  minor.Release();
  return det;
}

double DMatrix::power_iteration(DVector& x, DVector& y, RANTABLE& rt, double a, double b, double tol) const {
  const int32_t n = I;
  size_vector(x, n);
  size_vector(y, n);
  for (int32_t i = 1; i <= n; i++) {
    if (a != 0.0)
      x[i] = a * rt.next() + b;
    else
      x[i] = (i % 2 == 1) ? b : -b;
  }
  double prev = 1.0;
  int count = 0;
  for (;;) {
    // r / g is the Rayleigh quotient x.Ax / x.x. x is then replaced by A*x over the old length of
    // x, so its length stays near the size of the eigenvalue instead of growing with each pass.
    const double g = x.dot_serial(x, n);
    if (g < 1e-300) return 0.0;
    mv(y, x);
    double r = x.dot_serial(y, n);
    if (std::fabs(r) < 1e-300) return 0.0;
    const double root = std::sqrt(g);
    for (int32_t i = 1; i <= n; i++) x[i] = y[i] / root;
    r = r / g;
    ++count;
    // Stops on a relative change within tol or after 101 products, and the return value does not
    // tell which.
    if (std::fabs(r - prev) > std::fabs(r) * tol && count <= 100) {
      prev = r;
      continue;
    }
    return r;
  }
}

// ---- closed-form solves ----

double det2(double a, double b, double c, double d) { return a * d - b * c; }

double det3(double a11, double a12, double a13, double a21, double a22, double a23, double a31, double a32,
            double a33) {
  return a11 * (a22 * a33 - a23 * a32) - a12 * (a21 * a33 - a23 * a31) + a13 * (a21 * a32 - a22 * a31);
}

double det3_points(const DPoint3& p, const DPoint3& q, const DPoint3& r) {
  return p.x * (q.y * r.z - q.z * r.y) + p.y * (q.z * r.x - q.x * r.z) + p.z * (q.x * r.y - q.y * r.x);
}

double det4(const double* a) {
  double det = 0.0;
  for (int c = 0; c < 4; c++) {
    double m[9];
    int k = 0;
    // Collects the 3 x 3 minor of rows 1 to 3 without column c, row by row, in the order det3
    // takes its arguments.
    for (int r = 1; r < 4; r++)
      for (int cc = 0; cc < 4; cc++)
        if (cc != c) m[k++] = a[r * 4 + cc];
    const double sign = (c % 2 == 0) ? 1.0 : -1.0;
    det += sign * a[c] * det3(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
  }
  return det;
}

// Cramer's rule: each unknown is the determinant with its column replaced by the right-hand side.
// For 2x + y = 5 and x + 3y = 10: det = 5, x1 = (15 - 10) / 5 = 1, x2 = (20 - 5) / 5 = 3. The test
// is for exactly 0, so a nearly singular system still yields a result.
int solve2_values(double a, double b, double c, double d, double b1, double b2, double& x1, double& x2) {
  const double det = det2(a, b, c, d);
  if (det == 0.0) return 0;
  x1 = det2(b1, b, b2, d) / det;
  x2 = det2(a, b1, c, b2) / det;
  return 1;
}

int solve2_columns(const DPoint2& c1, const DPoint2& c2, const DPoint2& b, DPoint2& x) {
  double x1, x2;
  // The points are columns here, so the solution satisfies x.x * c1 + x.y * c2 = b. solve3_points
  // takes its points as rows instead.
  if (!solve2_values(c1.x, c2.x, c1.y, c2.y, b.x, b.y, x1, x2)) return 0;
  x = DPoint2{x1, x2};
  return 1;
}

int DMatrix::solve2(double b1, double b2, double& x1, double& x2) const {
  const DMatrix& m = *this;
  return solve2_values(m(1, 1), m(1, 2), m(2, 1), m(2, 2), b1, b2, x1, x2);
}

// The right-hand side is passed by value, so b and x may be the same array; element 0 is not
// touched.
int DMatrix::solve2_array(const double* b, double* x) const { return solve2(b[1], b[2], x[1], x[2]); }

int DMatrix::solve2_point(const DPoint2& b, DPoint2& x) const {
  double x1, x2;
  if (!solve2(b.x, b.y, x1, x2)) return 0;
  x = DPoint2{x1, x2};
  return 1;
}

int solve3_values(const double* a, double b1, double b2, double b3, double& x1, double& x2, double& x3) {
  const double det = det3(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
  if (det == 0.0) return 0;
  x1 = det3(b1, a[1], a[2], b2, a[4], a[5], b3, a[7], a[8]) / det;
  x2 = det3(a[0], b1, a[2], a[3], b2, a[5], a[6], b3, a[8]) / det;
  x3 = det3(a[0], a[1], b1, a[3], a[4], b2, a[6], a[7], b3) / det;
  return 1;
}

int solve3_points(const DPoint3& r1, const DPoint3& r2, const DPoint3& r3, const DPoint3& b, DPoint3& x) {
  const double a[9] = {r1.x, r1.y, r1.z, r2.x, r2.y, r2.z, r3.x, r3.y, r3.z};
  double x1, x2, x3;
  if (!solve3_values(a, b.x, b.y, b.z, x1, x2, x3)) return 0;
  x = DPoint3{x1, x2, x3};
  return 1;
}

int DMatrix::solve3(double b1, double b2, double b3, double& x1, double& x2, double& x3) const {
  const DMatrix& m = *this;
  const double a[9] = {m(1, 1), m(1, 2), m(1, 3), m(2, 1), m(2, 2), m(2, 3), m(3, 1), m(3, 2), m(3, 3)};
  return solve3_values(a, b1, b2, b3, x1, x2, x3);
}

int DMatrix::solve3_array(const double* b, double* x) const { return solve3(b[1], b[2], b[3], x[1], x[2], x[3]); }

int DMatrix::solve3_point(const DPoint3& b, DPoint3& x) const {
  double x1, x2, x3;
  if (!solve3(b.x, b.y, b.z, x1, x2, x3)) return 0;
  x = DPoint3{x1, x2, x3};
  return 1;
}

int DMatrix::solve4(double b1, double b2, double b3, double b4, double& x1, double& x2, double& x3,
                    double& x4) const {
  const DMatrix& m = *this;
  double a[16];
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) a[r * 4 + c] = m(r + 1, c + 1);
  const double det = det4(a);
  if (det == 0.0) return 0;
  const double b[4] = {b1, b2, b3, b4};
  double x[4];
  for (int c = 0; c < 4; c++) {
    // A fresh copy for each unknown, because replacing column c must not carry over to the next
    // determinant.
    double t[16];
    for (int k = 0; k < 16; k++) t[k] = a[k];
    for (int r = 0; r < 4; r++) t[r * 4 + c] = b[r];
    x[c] = det4(t) / det;
  }
  x1 = x[0];
  x2 = x[1];
  x3 = x[2];
  x4 = x[3];
  return 1;
}

int DMatrix::solve4_array(const double* b, double* x) const {
  return solve4(b[1], b[2], b[3], b[4], x[1], x[2], x[3], x[4]);
}
