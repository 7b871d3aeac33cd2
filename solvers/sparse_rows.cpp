// The row merges of the sparse matrix: LDVector operations on two rows
// ascending by index (declared with LDVector in containers/pair_vectors.h).
#include "containers/dvector.h"
#include "containers/pair_vectors.h"
#include "solvers/sparse_kernels.h"

#include <cmath>

namespace sparse_rows {

// Merges source into row: for each source pair (h, v) a common index takes
// common(old, v); a new one is inserted at its place with fresh(v) unless
// keep_new(v) refuses; a common result that drop(result) names is removed.
// The cursor g only moves forward, so a row of the same pattern costs one
// pass.
template <class Common, class Fresh, class KeepNew, class Drop>
void merge(LDVector& row, const LDVector& source, Common common, Fresh fresh, KeepNew keep_new,
           Drop drop) {
  int32_t g = 1;
  for (int32_t q = 1; q <= source.len; ++q) {
    const int32_t h = source.index[q];
    const double v = source.value[q];
    while (g <= row.len && row.index[g] < h) ++g;
    if (g <= row.len && row.index[g] == h) {
      const double r = common(row.value[g], v);
      if (drop(r)) {
        row.remove_at(g);
      } else {
        row.value[g] = r;
        ++g;
      }
    } else if (keep_new(v)) {
      if (g > row.len)
        row.push(h, fresh(v));
      else
        row.insert_at(g, h, fresh(v));
      ++g;
    }
  }
}

inline bool always(double) {
  return true;
}
inline bool never(double) {
  return false;
}

}  // namespace sparse_rows

using sparse_rows::always;
using sparse_rows::merge;
using sparse_rows::never;

void LDVector::add_sparse(const LDVector& other) {
  merge(
      *this, other, [](double a, double v) { return a + v; }, [](double v) { return v; }, always,
      never);
}

void LDVector::add_sparse_scaled(const LDVector& other, double a) {
  merge(
      *this, other, [a](double old, double v) { return old + a * v; },
      [a](double v) { return a * v; }, always, never);
}

void LDVector::sub_sparse(const LDVector& other) {
  merge(
      *this, other, [](double a, double v) { return a - v; }, [](double v) { return -v; }, always,
      never);
}

void LDVector::sub_sparse_scaled(const LDVector& other, double a) {
  merge(
      *this, other, [a](double old, double v) { return old - a * v; },
      [a](double v) { return -a * v; }, always, never);
}

void LDVector::sub_sparse_drop(const LDVector& other, double a, double tol) {
  merge(
      *this, other, [a](double old, double v) { return old - a * v; },
      [a](double v) { return -a * v; }, [a, tol](double v) { return std::fabs(a * v) > tol; },
      [tol](double r) { return std::fabs(r) <= tol; });
}

double LDVector::sum_squares() const {
  long double s = 0.0L;
  for (int32_t p = 1; p <= len; ++p) s += static_cast<long double>(value[p]) * value[p];
  return static_cast<double>(s);
}

double LDVector::dot_sparse(const LDVector& other, int32_t limit) const {
  return static_cast<double>(
      sparse_kernels::sparse_dot(index, value, len, other.index, other.value, other.len, limit));
}

double LDVector::dot_dense(const DVector& x, int32_t limit) const {
  if (limit == 0) limit = len;
  long double s = 0.0L;
  for (int32_t p = 1; p <= len; ++p) {
    const int32_t c = index[p];
    if (c > limit) break;
    s += static_cast<long double>(value[p]) * x[c];
  }
  return static_cast<double>(s);
}
