// SparseMatrix: sums, copies, scalings, products with dense and sparse
// vectors, norms, checks and the power iteration (the serial forms; the
// threaded ones are in sparse_threads.cpp).
#include <algorithm>
#include <cmath>

#include "base/rt_exception.h"
#include "base/service_thread_vector.h"
#include "base/thread_context.h"
#include "containers/work_pools.h"
#include "numerics/rantable.h"
#include "solvers/sparse_checks.h"
#include "solvers/sparse_kernels.h"
#include "solvers/sparse_matrix.h"

namespace {

using sparse_checks::check_rows;
using sparse_checks::thread_debug_file;

// Each line takes two row counts, the destination's first. The subtractions in both directions
// share the SUB line.
constexpr const char* kAddLine = "ADD SparseMatrix DEST.LENGTH=%d SRC.LENGTH=%d\n";
constexpr const char* kAddwLine = "ADDW SparseMatrix DEST.LENGTH=%d SRC.LENGTH=%d\n";
constexpr const char* kSubLine = "SUB SparseMatrix DEST.LENGTH=%d SRC.LENGTH=%d\n";

// The rows of a sum: end <= 0 means all rows, with the N check; an explicit
// range must lie inside both matrices.
template <class Body>
void merge_rows(SparseMatrix& D, const SparseMatrix& S, int32_t start, int32_t end,
                const char* line, Body body) {
  // An end of 0 or less overrides start too: (3, 0) means every row, not rows 3 to the last.
  if (end <= 0) {
    check_rows(line, D.N, S.N);
    start = 1;
    end = D.N;
  }
  if (start < 1) start = 1;
  if (end > D.N || end > S.N) check_rows(line, D.N, S.N);
  for (int32_t i = start; i <= end; ++i) body(D.row[i], S.row[i]);
  // Merging can insert entries and shift the ones behind them, while the column map stores
  // positions inside rows, so the change is announced once the rows are finished.
  D.structure_changed();
}

void check_length(const DVector& x, int32_t required) {
  if (x.len != required) raise_vector_length_error(x.len, required);
}

// Columns max(c1, 1)..c2 (c2 < 1: limit) of a row multiplied by x.
void scale_row_window(LDVector& r, int32_t c1, int32_t c2, int32_t limit, double x) {
  const int32_t lo = std::max(c1, 1);
  const int32_t hi = c2 < 1 ? limit : c2;
  for (int32_t p = 1; p <= r.len; ++p) {
    const int32_t c = r.index[p];
    if (c >= lo && c <= hi) r.value[p] *= x;
  }
}

}  // namespace

// ======================== sums and copies ========================

void SparseMatrix::add(const SparseMatrix& S, int32_t start, int32_t end) {
  merge_rows(*this, S, start, end, kAddLine,
             [](LDVector& d, const LDVector& s) { d.add_sparse(s); });
}

void SparseMatrix::addw(const SparseMatrix& S, int32_t start, int32_t end, double a) {
  merge_rows(*this, S, start, end, kAddwLine,
             [a](LDVector& d, const LDVector& s) { d.add_sparse_scaled(s, a); });
}

void SparseMatrix::sub(const SparseMatrix& S, int32_t start, int32_t end) {
  merge_rows(*this, S, start, end, kSubLine,
             [](LDVector& d, const LDVector& s) { d.sub_sparse(s); });
}

// Rows in the range become S minus this matrix; rows outside it keep their values and their sign.
void SparseMatrix::subr(const SparseMatrix& S, int32_t start, int32_t end) {
  // s - d is exactly s + (-d): negate, then merge S in.
  merge_rows(*this, S, start, end, kSubLine, [](LDVector& d, const LDVector& s) {
    // Has to come before the merge, or the entries of S would be negated as well.
    d.negate();
    d.add_sparse(s);
  });
}

void SparseMatrix::copy_rows(const SparseMatrix& S, int32_t start, int32_t end) {
  copy_rows_scaled(S, start, end, 1.0);
}

// With end <= 0 this matrix takes the shape and capacity of S before the rows are filled. With an
// explicit range it keeps its shape, and only the rows in the range are replaced.
void SparseMatrix::copy_rows_scaled(const SparseMatrix& S, int32_t start, int32_t end, double a) {
  if (end <= 0) {
    resize1(S.N, S.M, S.capacity);
    start = 1;
    end = S.N;
  }
  if (start < 1) start = 1;
  if (end > N || end > S.N) check_rows(kAddLine, N, S.N);
  for (int32_t i = start; i <= end; ++i) {
    // A factor of exactly 1 needs no multiplication, so copy_rows ends up in the plain assignment.
    if (a == 1.0)
      row[i].assign(S.row[i]);
    else
      row[i].assign_scaled(S.row[i], a);
  }
  structure_changed();
}

// ======================== scalings ========================

void SparseMatrix::scale_rows_by(const DVector& f, int32_t start, int32_t end, int32_t c1,
                                 int32_t c2) {
  // The whole-matrix form: end, c1 and c2 are ignored, and the entry and zero counts are rebuilt
  // during the same walk.
  if (start < 1) {
    if (f.len < N) raise_vector_length_error(f.len, N);
    entry_count = 0;
    zero_count = 0;
    for (int32_t i = 1; i <= N; ++i) {
      LDVector& r = row[i];
      entry_count += r.len;
      const double fi = f[i];
      for (int32_t p = 1; p <= r.len; ++p) {
        // Stored zeros are counted and not multiplied, so a zero stays zero even under an infinite
        // factor, where the product would be NaN. The count is of zeros found before scaling; a
        // product that underflows to 0 is not in it.
        if (r.value[p] == 0.0)
          ++zero_count;
        else
          r.value[p] *= fi;
      }
    }
    return;
  }
  if (end < 1) end = N;
  end = std::min(end, N);
  // Only the factors up to the clipped end are needed, so f may be shorter than N for a partial
  // range.
  if (f.len < end) raise_vector_length_error(f.len, end);
  for (int32_t i = start; i <= end; ++i) scale_row_window(row[i], c1, c2, N, f[i]);
}

// Divides row i by f[i] through a temporary vector of reciprocals, so f itself is unchanged. The
// value is rounded twice, once in the reciprocal and once in the product, and can differ in the
// last bit from a direct division.
void SparseMatrix::scale_rows(const DVector& f, int32_t start, int32_t end, int32_t c1,
                              int32_t c2) {
  DVector g;
  g.reciprocal_of(f);
  scale_rows_by(g, start, end, c1, c2);
}

void SparseMatrix::scale_row_range(int32_t i, int32_t c1, int32_t c2, double x) {
  if (i < 1 || i > N) return;
  scale_row_window(row[i], c1, c2, N, x);
}

void SparseMatrix::divide_row_range(int32_t i, int32_t c1, int32_t c2, double x) {
  scale_row_range(i, c1, c2, 1.0 / x);
}

void SparseMatrix::scale_columns_by(const DVector& f, int32_t r1, int32_t r2, int32_t start,
                                    int32_t end) {
  // The whole-matrix form ignores r2, start and end and walks the rows, so it needs no column map.
  // The ranged form below goes column by column through the map.
  if (r1 <= 0) {
    for (int32_t i = 1; i <= N; ++i) {
      LDVector& r = row[i];
      for (int32_t p = 1; p <= r.len; ++p) {
        const int32_t c = r.index[p];
        // Tested entry by entry: f has to reach only the largest column that is really stored, and
        // the entries visited before a failing one have already been scaled.
        if (c < 1 || c > f.len) raise_vector_length_error(f.len, c);
        r.value[p] *= f[c];
      }
    }
    return;
  }
  if (start <= 0) start = 1;
  if (end <= 0) end = N;
  if (f.len < end) raise_vector_length_error(f.len, end);
  for (int32_t j = start; j <= end; ++j) scale_column_range(j, r1, r2, f[j]);
}

void SparseMatrix::scale_columns(const DVector& f, int32_t r1, int32_t r2, int32_t start,
                                 int32_t end) {
  DVector g;
  g.reciprocal_of(f);
  scale_columns_by(g, r1, r2, start, end);
}

void SparseMatrix::scale_column_range(int32_t j, int32_t r1, int32_t r2, double x) {
  // Has to run before column_map_size and column_map are read, since both describe the map it
  // provides.
  ensure_column_map();
  if (j < 1 || j > column_map_size) return;
  const int32_t lo = std::max(r1, 1);
  const int32_t hi = r2 <= 0 ? N : r2;
  const LLVector& entries = column_map[j];
  for (int32_t q = 1; q <= entries.len; ++q) {
    const int32_t i = entries.index[q];
    // The map's index is the row and its value the position inside that row. If row 7 holds column
    // 3 as its second entry, column_map[3] has an entry with index 7 and value 2, and
    // row[7].value[2] is scaled.
    if (i >= lo && i <= hi) row[i].value[entries.value[q]] *= x;
  }
}

void SparseMatrix::divide_column_range(int32_t j, int32_t r1, int32_t r2, double x) {
  scale_column_range(j, r1, r2, 1.0 / x);
}

// ======================== products with dense vectors ========================

void SparseMatrix::mv(DVector& y, const DVector& x) const {
  y.resize(N, N);
  if (N <= 0) return;
  check_length(x, M);
  sparse_kernels::mv_range(row, 1, N, x.data, y.data);
}

// Neither resizes y nor checks a length: the caller must have sized y up to end and x to the
// columns in use. Entries of y outside the range are not part of the call's result.
void SparseMatrix::mv_rows(DVector& y, const DVector& x, int32_t start, int32_t end) const {
  sparse_kernels::mv_range(row, std::max(start, 1), end, x.data, y.data);
}

void SparseMatrix::mv_offdiag(DVector& y, const DVector& x, int32_t start, int32_t end) const {
  if (end <= 0) {
    y.resize(N, N);
    if (N > 0) check_length(x, M);
    start = 1;
    end = N;
  }
  for (int32_t i = std::max(start, 1); i <= end; ++i) {
    const LDVector& r = row[i];
    // The row number is passed as the column to skip. If row 2 holds 4, 10, 5 in columns 1, 2, 3
    // and x is (1, 2, 3), then y[2] is 4 + 15 = 19.
    y[i] = static_cast<double>(sparse_kernels::row_dot_skip(r.index, r.value, r.len, x.data, i));
  }
}

void SparseMatrix::mv_scaled(DVector& y, const DVector& x, int32_t start, int32_t end,
                             double a) const {
  if (end <= 0) {
    y.resize(N, N);
    if (N > 0) check_length(x, M);
    start = 1;
    end = N;
  }
  // y and x must be different vectors, because y[i] is written while later rows still read x.
  for (int32_t i = std::max(start, 1); i <= end; ++i) {
    const LDVector& r = row[i];
    // The factor multiplies the finished row sum before the conversion to double; the stored
    // entries are not changed.
    y[i] = static_cast<double>(a * sparse_kernels::row_dot(r.index, r.value, r.len, x.data));
  }
}

namespace {

// y[i] = y[i] + w * (row i . x) for every row, rounded once.
void mv_accumulate(const SparseMatrix& A, DVector& y, const DVector& x, long double w) {
  y.resize(A.N, A.N);
  if (A.N <= 0) return;
  check_length(x, A.M);
  for (int32_t i = 1; i <= A.N; ++i) {
    const LDVector& r = A.row[i];
    y[i] = static_cast<double>(y[i] + w * sparse_kernels::row_dot(r.index, r.value, r.len, x.data));
  }
}

}  // namespace

void SparseMatrix::mv_add(DVector& y, const DVector& x) const {
  mv_accumulate(*this, y, x, 1.0L);
}
void SparseMatrix::mv_addw(DVector& y, const DVector& x, double a) const {
  mv_accumulate(*this, y, x, a);
}
void SparseMatrix::mv_sub(DVector& y, const DVector& x) const {
  mv_accumulate(*this, y, x, -1.0L);
}

// The transposed product scatters: row i adds its entries times x[i] to the y of their columns.
// Hence x has length N and y length M, and y has to be cleared before the first row is added.
void SparseMatrix::mtv(DVector& y, const DVector& x) const {
  y.resize(M, M);
  check_length(x, N);
  y.fill(0.0);
  sparse_kernels::mtv_range(row, 1, N, x.data, y.data);
}

// Clears the whole of y, although only rows start..end contribute. Partial products of several row
// ranges therefore need a vector each and have to be summed afterwards.
void SparseMatrix::mtv_rows(DVector& y, const DVector& x, int32_t start, int32_t end) const {
  y.fill(0.0);
  sparse_kernels::mtv_range(row, std::max(start, 1), end, x.data, y.data);
}

void SparseMatrix::mtv_scaled(DVector& y, const DVector& x, int32_t start, int32_t end,
                              double a) const {
  if (end <= 0) {
    y.resize(M, M);
    check_length(x, N);
    start = 1;
    end = N;
  }
  y.fill(0.0);
  for (int32_t i = std::max(start, 1); i <= end; ++i) {
    const LDVector& r = row[i];
    const double xi = x[i];
    // The factor is applied to the entry first and x[i] second, the same grouping as in
    // mtv_accumulate; another grouping could change the last bit.
    for (int32_t p = 1; p <= r.len; ++p) y[r.index[p]] += (r.value[p] * a) * xi;
  }
}

namespace {

// y[j] += (v * w) * x[i] over every entry, w = 1 without the scaling.
template <bool Scaled>
void mtv_accumulate(const SparseMatrix& A, DVector& y, const DVector& x, double w) {
  y.resize(A.M, A.M);
  check_length(x, A.N);
  for (int32_t i = 1; i <= A.N; ++i) {
    const LDVector& r = A.row[i];
    const double xi = x[i];
    for (int32_t p = 1; p <= r.len; ++p) {
      if constexpr (Scaled)
        y[r.index[p]] += (r.value[p] * w) * xi;
      else
        y[r.index[p]] += r.value[p] * xi;
    }
  }
}

}  // namespace

void SparseMatrix::mtv_add(DVector& y, const DVector& x) const {
  mtv_accumulate<false>(*this, y, x, 1.0);
}
void SparseMatrix::mtv_addw(DVector& y, const DVector& x, double a) const {
  mtv_accumulate<true>(*this, y, x, a);
}
// Gives what mtv_addw gives with a factor of -1, without the extra multiplication.
void SparseMatrix::mtv_sub(DVector& y, const DVector& x) const {
  y.resize(M, M);
  check_length(x, N);
  for (int32_t i = 1; i <= N; ++i) {
    const LDVector& r = row[i];
    const double xi = x[i];
    for (int32_t p = 1; p <= r.len; ++p) y[r.index[p]] -= r.value[p] * xi;
  }
}

// ======================== products with sparse vectors ========================

void SparseMatrix::mv_sparse(LDVector& y, const LDVector& x, double tol) const {
  mv_sparse_rows(y, x, 1, N, tol);
}

void SparseMatrix::mv_sparse_rows(LDVector& y, const LDVector& x, int32_t start, int32_t end,
                                  double tol) const {
  // y is emptied before x is read, so the two must be different vectors.
  y.len = 0;
  for (int32_t i = std::max(start, 1); i <= end && i <= N; ++i) {
    const double v = row[i].dot_sparse(x, N);
    // Rows are visited in ascending order, so y comes out sorted. The bound itself is dropped:
    // with tol 0.1 the products 0.5, 0.1 and -0.3 leave only rows 1 and 3. A tol of 0 drops exact
    // zeros.
    if (std::fabs(v) > tol) y.push(i, v);
  }
}

void SparseMatrix::mv_sparse_dense(DVector& y, const LDVector& x) const {
  // Grows y when it is too short; a longer y keeps its length, and its entries past N are not
  // written.
  if (y.len < N) y.resize(N, N);
  mv_sparse_dense_rows(y, x, 1, N);
}

void SparseMatrix::mv_sparse_dense_rows(DVector& y, const LDVector& x, int32_t start,
                                        int32_t end) const {
  for (int32_t i = std::max(start, 1); i <= end && i <= N; ++i) y[i] = row[i].dot_sparse(x, N);
}

// ======================== norms and checks ========================

double SparseMatrix::norm_inf() const {
  double best = 0.0;
  for (int32_t i = 1; i <= N; ++i) {
    const LDVector& r = row[i];
    long double s = 0.0L;
    for (int32_t p = 1; p <= r.len; ++p) s += std::fabs(r.value[p]);
    // The largest row sum of magnitudes: rows (1, -4) and (2, 2) give 5. A sum that is NaN leaves
    // best as it was, because the comparison with it is false.
    best = std::max(best, static_cast<double>(s));
  }
  return best;
}

namespace {

// The norms below know one kind, selector 0. It is tested before the row or column number, so a
// wrong selector raises even where the result would have been 0.
void check_selector(int selector) {
  if (selector != 0) throw RTException("BAD NORM SELECTOR", RTException::stop_exec);
}

}  // namespace

// The largest magnitude in columns c1..c2 of row i. A row outside 1..N, or one without entries in
// the window, gives 0.
double SparseMatrix::row_max(int32_t i, int selector, int32_t c1, int32_t c2) const {
  check_selector(selector);
  if (i < 1 || i > N) return 0.0;
  const int32_t lo = std::max(c1, 1);
  const int32_t hi = c2 <= 0 ? N : c2;
  const LDVector& r = row[i];
  double best = 0.0;
  for (int32_t p = 1; p <= r.len; ++p) {
    const int32_t c = r.index[p];
    if (c >= lo && c <= hi) best = std::max(best, std::fabs(r.value[p]));
  }
  return best;
}

// Not const, unlike row_max, because it may have to build the column map. The entries are then
// reached through their rows, as in scale_column_range.
double SparseMatrix::column_max(int32_t j, int selector, int32_t r1, int32_t r2) {
  check_selector(selector);
  ensure_column_map();
  if (j < 1 || j > column_map_size) return 0.0;
  const int32_t lo = std::max(r1, 1);
  const int32_t hi = r2 < 1 ? N : r2;
  const LLVector& entries = column_map[j];
  double best = 0.0;
  for (int32_t q = 1; q <= entries.len; ++q) {
    const int32_t i = entries.index[q];
    if (i >= lo && i <= hi) best = std::max(best, std::fabs(row[i].value[entries.value[q]]));
  }
  return best;
}

double SparseMatrix::row_sum_squares(int32_t i, int32_t limit) const {
  if (i < 1 || i > N) return 0.0;
  // The limit is exclusive, so M + 1 takes in every column. For a row with 3, 4, 2 in columns 1,
  // 4, 9, a limit of 9 gives 9 + 16 = 25 and a limit of 0 gives 29.
  if (limit == 0) limit = M + 1;
  const LDVector& r = row[i];
  long double s = 0.0L;
  for (int32_t p = 1; p <= r.len; ++p) {
    // Stopping here relies on the columns of a row being in ascending order.
    if (r.index[p] >= limit) break;
    s += static_cast<long double>(r.value[p]) * r.value[p];
  }
  return static_cast<double>(s);
}

namespace {

void check_pair(const SparseMatrix& A, const DVector& y, const DVector& x) {
  if (y.len != A.N || x.len != A.N) raise_vector_length_error(x.len, A.N);
}

// Compares lengths only: the result is 1 when the product is as long as y, whatever its direction,
// so y = -A x gives 1 too. A zero y makes the divisor 0.
double ratio_of_norms(const DVector& p, const DVector& y) {
  return std::sqrt(p.selfdot_serial(0)) / std::sqrt(y.selfdot_serial(0));
}

}  // namespace

double SparseMatrix::check_mv(const DVector& y, const DVector& x) const {
  check_pair(*this, y, x);
  DVector p;
  mv(p, x);
  return ratio_of_norms(p, y);
}

double SparseMatrix::check_mtv(const DVector& y, const DVector& x) const {
  check_pair(*this, y, x);
  DVector p;
  mtv(p, x);
  return ratio_of_norms(p, y);
}

namespace {

// The tolerance of row r as check_symmetry takes it (the squares summed as
// row_sum_squares sums them), leaving out columns x0..x1 when x0 <= x1.
double row_tolerance(const LDVector& r, int32_t columns, double tol, int32_t x0, int32_t x1) {
  long double s = 0.0L;
  if (x0 > x1) {
    for (int32_t p = 1; p <= r.len && r.index[p] <= columns; ++p)
      s += static_cast<long double>(r.value[p]) * r.value[p];
  } else {
    for (int32_t p = 1; p <= r.len; ++p) {
      const int32_t c = r.index[p];
      if (c > columns) break;
      if (c >= x0 && c <= x1) continue;
      s += static_cast<long double>(r.value[p]) * r.value[p];
    }
  }
  return tol * std::sqrt(static_cast<double>(s));
}

// Whether every entry of the (ascending, not empty) row lies in columns
// x0..x1: the row is empty once they are gone.
bool only_in(const LDVector& r, int32_t x0, int32_t x1) {
  // The first and last entries are enough because the columns ascend. Callers must have ruled out
  // an empty row, which has no first entry.
  return r.index[1] >= x0 && r.index[r.len] <= x1;
}

// Whether d lies within the tolerance of the partner row, whose entry at
// the pair is a, without summing that row: a's square is one of the row's
// terms, so the tolerance is at least tol |a| but for rounding, which half
// of it clears. Only for magnitudes far from underflow and overflow.
bool within_partner_bound(double d, double a, double tol) {
  const double m = std::fabs(a);
  return m > 1e-150 && m < 1e150 && tol > 1e-150 && tol < 1e150 && d < 0.5 * tol * m;
}

}  // namespace

// A pair fails when |a(i, j) - a(j, i)| exceeds the tolerance of either
// row, which is what testing it once from each row would find; an entry
// without a partner is held to its own row's tolerance. The partner row's
// tolerance is summed only where neither the pair's agreement (0 exceeds
// no tolerance of a factor of 0 or more) nor the partner's entry settles
// it. The second verdict (without) takes the smaller tolerances of the
// rows without columns x0..x1; it can only fail where the first does not.
namespace {

// The pair test of symmetric_pairs over the rows row_at(k), k = first..last.
template <class RowAt>
bool pairs_of_rows(const SparseMatrix& A, RowAt row_at, int32_t first, int32_t last, int32_t from,
                   int32_t end, double tol, int32_t x0, int32_t x1, int64_t& lower,
                   int64_t& partnered, bool& without) {
  const LDVector* row = A.row;
  const int32_t M = A.M;
  const bool two = x0 <= x1;
  // A difference of 0 exceeds no tolerance of a factor of 0 or more: the
  // row's tolerances are summed only when a test needs them, which on an
  // exactly symmetric row is never.
  const bool zero_passes = tol >= 0;
  for (int32_t k = first; k <= last; ++k) {
    const int32_t i = row_at(k);
    const LDVector& r = row[i];
    // The last entry has the row's largest column. If that and i both lie below from, no pair of
    // this row is in the window.
    if (r.len == 0 || std::max(i, r.index[r.len]) < from) continue;
    double ci_sum = 0, si_sum = 0;
    bool ci_made = false, si_made = false;
    // Once the second verdict has failed it cannot recover, so later rows skip its work.
    const bool strict = two && without;
    // The tolerance is summed at the first call and kept for the rest of the row; si does the same
    // for the tolerance without x0..x1, and falls back to this one when no second verdict is
    // wanted.
    auto ci = [&] {
      if (!ci_made) ci_sum = row_tolerance(r, M, tol, 1, 0), ci_made = true;
      return ci_sum;
    };
    auto si = [&] {
      if (!strict) return ci();
      if (!si_made) si_sum = row_tolerance(r, M, tol, x0, x1), si_made = true;
      return si_sum;
    };
    for (int32_t p = 1; p <= r.len; ++p) {
      const int32_t j = r.index[p];
      if (j > end) break;
      if (j < 1 || std::max(i, j) < from) continue;
      const double v = r.value[p];
      if (j < i) {
        // Its pair is tested from row j. A lower entry with no partner there is found by
        // symmetric_unpaired.
        ++lower;
        continue;
      }
      if (j == i) {
        // v - v is 0, or NaN, which exceeds nothing.
        if (zero_passes) continue;
        if (std::fabs(v - v) > ci()) return false;
        if (strict && std::fabs(v - v) > si()) without = false;
        continue;
      }
      const LDVector& t = row[j];
      // An empty partner row fails the check outright, however small v is.
      if (t.len == 0) return false;
      int32_t q = 0;
      if (t.seek(i, q)) {
        ++partnered;
        // Both members of the pair exist, so the difference is held first against this row's
        // tolerance, which is kept, and then against the partner's, which would have to be summed
        // anew for each pair.
        const double d = std::fabs(v - t.value[q]);
        if (d <= 0 && zero_passes) continue;
        if (d > ci()) return false;
        const bool clear = d <= 0 ? tol >= 0 : within_partner_bound(d, t.value[q], tol);
        if (!clear && d > row_tolerance(t, M, tol, 1, 0)) return false;
        if (strict && without && (d > si() || (!clear && d > row_tolerance(t, M, tol, x0, x1))))
          without = false;
      } else {
        // A missing partner counts as 0, so the difference is the magnitude of v itself.
        if (std::fabs(v) > ci()) return false;
        // A partner row lying wholly in x0..x1 would be empty without those columns, and an empty
        // partner row fails.
        if (strict && (std::fabs(v) > si() || only_in(t, x0, x1))) without = false;
      }
    }
  }
  return true;
}

}  // namespace

bool SparseMatrix::symmetric_pairs(int32_t first, int32_t last, int32_t from, int32_t end,
                                   double tol, int32_t x0, int32_t x1, int64_t& lower,
                                   int64_t& partnered, bool& without) const {
  return pairs_of_rows(*this, [](int32_t k) { return k; }, first, last, from, end, tol, x0, x1,
                       lower, partnered, without);
}

// The same test with the rows taken from order[first..last], such as the list pair_order makes;
// the counts and verdicts keep their meaning.
bool SparseMatrix::symmetric_pairs(const int32_t* order, int32_t first, int32_t last,
                                   int32_t from, int32_t end, double tol, int32_t x0, int32_t x1,
                                   int64_t& lower, int64_t& partnered, bool& without) const {
  return pairs_of_rows(*this, [order](int32_t k) { return order[k]; }, first, last, from, end,
                       tol, x0, x1, lower, partnered, without);
}

namespace {

// Rows per block of work; the pool is handed block numbers, not row numbers.
constexpr int32_t kPairKeyBlock = 4096;

// Borrowed pointers shared by the workers. keys is indexed by row from 1, so it needs last + 1
// elements; each row's key is written by the one worker that has its block.
struct PairKeys {
  const SparseMatrix* A;
  int32_t last;
  int32_t* keys;
};

// Row i's smallest column, or i when smaller. Each row reads its own
// entries' array, a miss per row: on the workers these overlap.
void pair_keys_worker(void* data, int first, int last, int, int) {
  const PairKeys& j = *static_cast<const PairKeys*>(data);
  for (int block = first; block <= last; ++block) {
    // With last = 10000 there are three blocks, and block 3 covers rows 8193..10000. The product
    // for hi is formed in 64 bits so that it cannot overflow before it is cut to last.
    const int32_t lo = (block - 1) * kPairKeyBlock + 1;
    const int32_t hi =
        static_cast<int32_t>(std::min<int64_t>(int64_t(block) * kPairKeyBlock, j.last));
    for (int32_t i = lo; i <= hi; ++i) {
      const LDVector& r = j.A->row[i];
      // The key lies in 1..i, which keeps it inside the counting array. Row 7 with columns 3, 7, 9
      // has key 3; with columns 8, 9 it has key 7, as does an empty row 7.
      j.keys[i] = r.len > 0 && r.index[1] >= 1 && r.index[1] < i ? r.index[1] : i;
    }
  }
}

}  // namespace

// Lists rows 1..last by ascending key, and rows with equal keys by ascending number. Element 0 of
// order is not used. The pool affects only how the keys are found, not the result.
void SparseMatrix::pair_order(int32_t last, std::vector<int32_t>& order,
                              ServiceThreadVector* pool) const {
  // A counting sort by the key; the keys alone are found on the workers.
  std::vector<int32_t> start(static_cast<size_t>(std::max(last, 0)) + 2, 0);
  std::vector<int32_t> keys(static_cast<size_t>(std::max(last, 0)) + 1, 0);
  const int blocks =
      static_cast<int>((int64_t(std::max(last, 0)) + kPairKeyBlock - 1) / kPairKeyBlock);
  PairKeys job{this, last, keys.data()};
  if (pool != nullptr && pool->count() >= 2 && last >= kSparseThreadMinRows)
    pool->parallel_service_any_cut(pair_keys_worker, &job, blocks, "SparseMatrix::pair_order",
                                   int64_t(last) * 4);
  else if (blocks > 0)
    pair_keys_worker(&job, 1, blocks, 0, 0);
  // Counts are stored one place up, so that after the running sum start[k] is the number of rows
  // with a key below k.
  for (int32_t i = 1; i <= last; ++i)
    ++start[static_cast<size_t>(keys[static_cast<size_t>(i)]) + 1];
  for (int32_t k = 1; k <= last; ++k) start[static_cast<size_t>(k) + 1] += start[static_cast<size_t>(k)];
  order.assign(static_cast<size_t>(last) + 1, 0);
  // Raising the counter before its use gives 1-based places. Keys 1, 2, 1, 2 for rows 1..4 start
  // the counters at 0 and 2, and the order becomes 1, 3, 2, 4.
  for (int32_t i = 1; i <= last; ++i)
    order[static_cast<size_t>(++start[static_cast<size_t>(keys[static_cast<size_t>(i)])])] = i;
}

// Covers what pairs_of_rows only counts: lower entries with no partner above the diagonal. Since j
// < i, the window test on max(i, j) comes down to i alone, hence the loop bounds.
bool SparseMatrix::symmetric_unpaired(int32_t first, int32_t last, int32_t from, int32_t end,
                                      double tol, int32_t x0, int32_t x1, bool& without) const {
  for (int32_t i = std::max(first, from); i <= last && i <= end; ++i) {
    const LDVector& r = row[i];
    for (int32_t p = 1; p <= r.len; ++p) {
      const int32_t j = r.index[p];
      // The columns ascend, so from the diagonal on there is no lower entry left.
      if (j >= i) break;
      if (j < 1) continue;
      const LDVector& t = row[j];
      if (t.len == 0) return false;
      int32_t q = 0;
      // Both entries exist, so the pair is tested from row j and needs nothing here.
      if (t.seek(i, q)) continue;
      const double v = std::fabs(r.value[p]);
      if (v > row_tolerance(r, M, tol, 1, 0)) return false;
      if (x0 <= x1 && without && (v > row_tolerance(r, M, tol, x0, x1) || only_in(t, x0, x1)))
        without = false;
    }
  }
  return true;
}

bool SparseMatrix::check_symmetry(int32_t first, int32_t count, double tol) const {
  // Passing no pool leaves the whole check to the calling thread.
  return symmetrythread(*this, first, count, tol, nullptr);
}

// Power iteration: p is multiplied by the matrix again and again, and d estimates the eigenvalue
// of largest magnitude. With normal set, the product is the transpose times the matrix, so d
// estimates the square of the largest singular value. The work vectors all have length N, so the
// matrix has to be square.
double SparseMatrix::big_eigen(DVectorPool& pool, RANTABLE& random, bool normal,
                               DVector* eigenvector, double scale, double offset,
                               double tol) const {
  DVector* p = pool.get_work(N, N);
  DVector* q = pool.get_work(N, N);
  DVector* r = normal ? pool.get_work(N, N) : nullptr;
  // Called before each return, also after a caught exception, so that the work vectors go back to
  // the pool.
  auto give_back = [&] {
    pool.free_work(*p);
    pool.free_work(*q);
    if (r != nullptr) pool.free_work(*r);
  };
  double d = 0.0;
  double previous = 1.0;
  try {
    // A scale of 0 asks for a repeatable start without random numbers: offset 1 gives 1, -1, 1, -1
    // and so on.
    if (scale != 0.0) {
      for (int32_t i = 1; i <= N; ++i) (*p)[i] = random.next() * scale + offset;
    } else {
      for (int32_t i = 1; i <= N; ++i) (*p)[i] = (i % 2 == 1) ? offset : -offset;
    }
    int32_t k = 0;
    for (;;) {
      const double l = p->dot_serial(*p, 0);
      // p has vanished, from a zero start or because the last product was zero. Returning here
      // avoids the division by l.
      if (l == 0.0) {
        give_back();
        return 0.0;
      }
      if (normal) {
        mv(*r, *p);
        mtv(*q, *r);
      } else {
        mv(*q, *p);
      }
      d = p->dot_serial(*q, 0) / l;
      const double root = std::sqrt(l);
      // Divides by the length of the old p, not of q, so the new p is as long as the growth of the
      // step. For twice the identity and p = (3, 4), q is (6, 8), d is 50 / 25 = 2, and the new p
      // is (1.2, 1.6) with length 2. Dividing by l above keeps d independent of that length.
      for (int32_t i = 1; i <= N; ++i) (*p)[i] = (*q)[i] / root;
      // Stops when the relative change is within tol, or on the 101st pass if it never is. A NaN
      // estimate also stops it, since the comparison is false.
      if (std::fabs(d - previous) > std::fabs(d) * tol && ++k <= 100) {
        previous = d;
        continue;
      }
      break;
    }
    double result = d;
    if (normal) {
      result = std::sqrt(d);
      // The square root loses the sign. q is the transpose times r, so this product equals r times
      // A r, which has the sign of the eigenvalue when r is close to an eigenvector. q and r still
      // belong to the last pass; only p has changed.
      if (q->dot_serial(*r, 0) < 0.0) result = -result;
    }
    if (eigenvector != nullptr) {
      if (normal) {
        mv(*r, *p);
        mtv(*q, *r);
      } else {
        mv(*q, *p);
      }
      eigenvector->resize(N, N);
      // Stores the ratio of the product to p for each component, not p itself. Once the iteration
      // has settled, each ratio is near the eigenvalue; with normal it is near the square, hence
      // the root. A component of p that is 0 gives infinity or NaN.
      for (int32_t i = 1; i <= N; ++i) {
        (*eigenvector)[i] = (*q)[i] / (*p)[i];
        if (normal) (*eigenvector)[i] = std::sqrt((*eigenvector)[i]);
      }
    }
    give_back();
    return result;
  } catch (const RTException&) {
    // The estimate of the last pass that went on to another is logged if a debug file is open, and
    // returned; it is 1 if there was no such pass.
    ThreadContext* context = current_thread_context(-1);
    if (context != nullptr && context->debug_file != nullptr)
      std::fprintf(context->debug_file, "CAUGHT EXCEPTION IN BIG_EIGEN. RETURN R1=%g\n", previous);
    give_back();
    return previous;
  }
}
