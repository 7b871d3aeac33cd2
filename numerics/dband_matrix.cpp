/*
 * Stores, multiplies and solves band matrices through two separate routes that both overwrite the
 * band. factor leaves its factors in the normal layout, where at still finds them, and solve reads
 * them there. factor_pivot shifts the rows left and keeps its multipliers and row exchanges in
 * separate members, so its result can be read only by forward_solve and back_solve. After either
 * factorisation the band has to be refilled before multiply or another factorisation can use the
 * matrix.
 */
#include "numerics/dband_matrix.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/rt_exception.h"

void DBandMatrix::set_widths(int lower_count, int upper_count) {
  if (upper_count < 0) upper_count = lower_count;
  lower = static_cast<uint16_t>(lower_count);
  upper = static_cast<uint16_t>(upper_count);
  width = static_cast<uint16_t>(lower + upper + 1);
}

void DBandMatrix::create(int32_t n, int lower_count, int upper_count) {
  set_widths(lower_count, upper_count);
  Create(n, width, 0);
}

void DBandMatrix::resize(int32_t n, int lower_count, int upper_count) {
  set_widths(lower_count, upper_count);
  if (I != n || J != width) Resize(n, width, 0);
}

void DBandMatrix::resize_like(const DBandMatrix& other) { resize(other.I, other.lower, other.upper); }

void DBandMatrix::release() {
  lower = upper = width = 0;
  Release();
}

void DBandMatrix::release_all() {
  release();
  multipliers.Release();
  pivots.release();
}

void DBandMatrix::set_identity() {
  fill(0.0);
  for (int32_t i = 1; i <= I; i++) (*this)(i, lower + 1) = 1.0;
}

// The band is cleared before other is read, so other must be a different object.
void DBandMatrix::transpose(const DBandMatrix& other) {
  resize_like(other);
  if (other.lower != other.upper) UNCLE("transpose unsymmetric band matrix");
  const int32_t n = I;
  const int m = lower;
  fill(0.0);
  for (int32_t i = 1; i <= n; i++)
    for (int j = -m; j <= m; j++) {
      const int32_t q = i + j;
      if (q >= 1 && q <= n) (*this)(i, m + j + 1) = other(q, m - j + 1);
    }
}

void DBandMatrix::check_length(const DVector& b) const {
  if (b.len != I) throw RTException("SIZE MISMATCH", RTException::stop_exec);
}

void DBandMatrix::multiply(DVector& out, const DVector& x) const {
  const int32_t n = I;
  if (x.len != n) UNCLE("SIZE MISMATCH");
  // x must not be the same vector as out, since later rows still read entries of x that would
  // already be overwritten.
  if (out.len != n) out.resize(n, -1);
  for (int32_t i = 1; i <= n; i++) {
    double s = 0.0;
    for (int k = 1; k <= width; k++) {
      const int32_t j = i - lower + k - 1;
      if (j >= 1 && j <= n) s += (*this)(i, k) * x[j];
    }
    out[i] = s;
  }
}

// L keeps the diagonal and U has an implied unit diagonal. For rows (4, 2) and (2, 5) the band
// ends up with L11 = 4, U12 = 0.5, L21 = 2 and L22 = 5 - 2 * 0.5 = 4.
bool DBandMatrix::factor() {
  const int32_t n = I;
  if (n <= 0) return false;
  const int32_t lo = lower, up = upper;
  for (int32_t i = 1; i <= n; i++) {
    // Row i from the diagonal rightwards: L(i, i), then U(i, j) before the
    // division.
    const int32_t jmax = std::min(n, i + up);
    for (int32_t j = i; j <= jmax; j++) {
      double s = at(i, j);
      // The lower bound on p keeps both factors inside the band; at does not test this, and an
      // index outside would hit another entry.
      for (int32_t p = std::max({int32_t(1), i - lo, j - up}); p < i; p++) s -= at(i, p) * at(p, j);
      at(i, j) = s;
    }
    const double d = at(i, i);
    for (int32_t j = i + 1; j <= jmax; j++) at(i, j) /= d;
    // Column i below the diagonal: L(r, i).
    if (i < n && lo > 0) {
      const int32_t rmax = std::min(n, i + lo);
      for (int32_t r = i + 1; r <= rmax; r++) {
        double s = at(r, i);
        for (int32_t p = std::max({int32_t(1), r - lo, i - up}); p < i; p++) s -= at(r, p) * at(p, i);
        at(r, i) = s;
      }
    }
  }
  return true;
}

void DBandMatrix::solve(DVector& out, const DVector& b) const {
  check_length(b);
  const int32_t n = I;
  if (out.len != n || out.capacity() < n) out.resize(n, -1);
  for (int32_t i = 1; i <= n; i++) {
    double s = b[i];
    for (int32_t j = std::max(int32_t(1), i - int32_t(lower)); j < i; j++) s -= at(i, j) * out[j];
    out[i] = s / at(i, i);
  }
  // The unit diagonal of U means no division here, and the last unknown is already final.
  for (int32_t i = n - 1; i >= 1; i--) {
    double s = out[i];
    const int32_t jmax = std::min(n, i + int32_t(upper));
    for (int32_t j = i + 1; j <= jmax; j++) s -= at(i, j) * out[j];
    out[i] = s;
  }
}

int DBandMatrix::factor_pivot() {
  const int32_t n = I;
  const int32_t m1 = lower, mm = width;
  if (m1 > 0 && (multipliers.I != n || multipliers.J != m1)) multipliers.Resize(n, m1, 0);
  if (pivots.len != n) pivots.resize(n, -1);
  if (n <= 0) return 1;
  DBandMatrix& a = *this;
  // Shift the first rows left so that column 1 holds the leftmost entry
  // that lies inside the matrix.
  int32_t l = m1;
  // With one diagonal on each side, row 1 changes from (0, d, u) to (d, u, 0).
  for (int32_t i = 1; i <= std::min(m1, n); i++) {
    for (int32_t j = m1 + 2 - i; j <= mm; j++) a(i, j - l) = a(i, j);
    l--;
    for (int32_t j = mm - l; j <= mm; j++) a(i, j) = 0.0;
  }
  int d = 1;
  l = m1;
  for (int32_t k = 1; k <= n; k++) {
    double dum = a(k, 1);
    int32_t i = k;
    // l is the last row that can have an entry in column k, which is min(n, k + lower).
    if (l < n) l++;
    for (int32_t j = k + 1; j <= l; j++)
      if (std::fabs(a(j, 1)) > std::fabs(dum)) {
        dum = a(j, 1);
        i = j;
      }
    pivots[k] = i;
    // The pivot is zero only if the whole candidate column is, so i is still k and no exchange
    // follows.
    if (dum == 0.0) a(k, 1) = 1e-20;
    if (i != k) {
      d = -d;
      // Both rows have been shifted to start at matrix column k, so equal storage columns can be
      // swapped directly. Multipliers of earlier steps are not swapped along.
      for (int32_t j = 1; j <= mm; j++) std::swap(a(k, j), a(i, j));
    }
    for (i = k + 1; i <= l; i++) {
      const double factor = a(i, 1) / a(k, 1);
      multipliers(k, i - k) = factor;
      // Eliminates and shifts left in one pass, so column 1 holds matrix column k + 1 at the next
      // step. The freed last column takes the fill-in that row exchanges cause.
      for (int32_t j = 2; j <= mm; j++) a(i, j - 1) = a(i, j) - factor * a(k, j);
      a(i, mm) = 0.0;
    }
  }
  return d;
}

void DBandMatrix::forward_solve(DVector& out, const DVector& b) const {
  check_length(b);
  const int32_t n = I;
  if (&out != &b) out.assign(b);
  int32_t l = lower;
  for (int32_t k = 1; k <= n; k++) {
    const int32_t p = pivots[k];
    // Exchange and elimination must alternate step by step as in factor_pivot; doing all exchanges
    // first would pair multipliers with the wrong rows.
    if (p != k) std::swap(out[k], out[p]);
    if (l < n) l++;
    for (int32_t i = k + 1; i <= l; i++) out[i] -= multipliers(k, i - k) * out[k];
  }
}

void DBandMatrix::back_solve(DVector& out, const DVector& b) const {
  check_length(b);
  const int32_t n = I;
  if (&out != &b && out.len != n) out.resize(n, -1);
  // l is the number of stored columns in use for the row: 1 for the last row, then one more per
  // row up to width.
  int32_t l = 1;
  for (int32_t i = n; i >= 1; i--) {
    double s = b[i];
    for (int32_t k = 2; k <= l; k++) s -= (*this)(i, k) * out[k + i - 1];
    out[i] = s / (*this)(i, 1);
    if (l < width) l++;
  }
}

void DBandMatrix::solve_pivot(DVector& x) const {
  forward_solve(x, x);
  back_solve(x, x);
}
