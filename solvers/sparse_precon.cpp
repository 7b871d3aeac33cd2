/*
 * Builds incomplete factors, sweeps, scalings and fill patterns from a SparseMatrix and applies
 * them to dense vectors. The Cholesky and LU factorisations write into F on F's own pattern, and
 * the matching solves then read F's rows, plus the pivots vector for LU. The Cholesky
 * factorisation, the solves with the LU factors and the Gauss-Seidel sweeps share
 * diagonal_positions of the matrix, so a matrix must be factored or solved by one thread at a
 * time. fill_in and fill_in_levels widen a pattern with explicit zeros beforehand, giving a later
 * factorisation more places to keep values.
 */
#include "solvers/sparse_precon.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <queue>
#include <vector>

#include "base/rt_exception.h"
#include "base/service_thread_vector.h"
#include "base/thread_context.h"
#include "containers/dmatrix.h"
#include "containers/dvector.h"
#include "containers/ivector.h"
#include "containers/matrix_work.h"
#include "containers/object_vectors.h"
#include "numerics/dband_matrix.h"
#include "solvers/sparse_matrix.h"

namespace {

// Null when the thread has no context, so callers test the result before writing to it.
FILE* debug_file() {
  ThreadContext* context = current_thread_context(-1);
  return context ? context->debug_file : nullptr;
}

// The first position of row r whose column is >= i (r.len + 1 when none).
inline int32_t first_at_or_after(const LDVector& r, int32_t i) {
  int32_t p = 1;
  while (p <= r.len && r.index[p] < i) ++p;
  return p;
}

// The diagonal position of row i of F: the recorded one when it is still
// right, else found by a scan.
inline int32_t diagonal_of(const SparseMatrix& F, int32_t i) {
  const LDVector& r = F.row[i];
  if (F.diagonal_positions.len >= i) {
    const int32_t p = F.diagonal_positions[i];
    // A recorded position is used only if it still points at column i, so a row whose entries
    // moved since the recording falls through to the scan. The scan's result may be the first
    // column right of i, or r.len + 1, when (i, i) is not stored.
    if (p >= 1 && p <= r.len && r.index[p] == i) return p;
  }
  return first_at_or_after(r, i);
}

void check_rhs(const SparseMatrix& F, const DVector& b) {
  if (b.len != F.N) raise_vector_length_error(b.len, F.N);
}

// Scratch of long double accumulators for the scatter forms of the
// transposed solves, kept per thread so a solve allocates nothing once warm.
std::vector<long double>& accumulators(int32_t n) {
  thread_local std::vector<long double> acc;
  // Both the resize and the zeroing happen here, so every solve starts from clean sums. The thread
  // has a single buffer: a second call on the same thread wipes what the first caller still holds.
  acc.assign(static_cast<size_t>(n) + 1, 0.0L);
  return acc;
}

// The pattern of F by columns: for column j, the rows holding j in
// ascending order with their positions.
struct ColumnIndex {
  std::vector<int32_t> start;  // n + 2
  std::vector<int32_t> rows;
  std::vector<int32_t> pos;

  explicit ColumnIndex(const SparseMatrix& F) {
    const int32_t n = F.N;
    start.assign(static_cast<size_t>(n) + 2, 0);
    int64_t total = 0;
    for (int32_t i = 1; i <= n; ++i) {
      const LDVector& r = F.row[i];
      // Column j is counted one slot ahead, in start[j + 1], so that the running sum turns counts
      // into beginnings. With 2, 1 and 3 entries in columns 1 to 3, start[1..4] goes from 0, 2, 1,
      // 3 to 0, 2, 3, 6, and column 2 owns slot 2 alone.
      for (int32_t p = 1; p <= r.len; ++p)
        if (r.index[p] >= 1 && r.index[p] <= n) ++start[r.index[p] + 1];
      total += r.len;
    }
    start[1] = 0;
    for (int32_t j = 1; j <= n; ++j) start[j + 1] += start[j];
    rows.resize(static_cast<size_t>(total));
    pos.resize(static_cast<size_t>(total));
    // The insertion points advance as slots are filled, so they are a copy and start keeps the
    // column bounds. Walking the rows upward makes each column's row list ascending, which the
    // early breaks in ilu_impl depend on.
    std::vector<int32_t> fill(start.begin(), start.end());
    for (int32_t i = 1; i <= n; ++i) {
      const LDVector& r = F.row[i];
      for (int32_t p = 1; p <= r.len; ++p) {
        const int32_t j = r.index[p];
        if (j < 1 || j > n) continue;
        rows[fill[j]] = i;
        pos[fill[j]] = p;
        ++fill[j];
      }
    }
  }
};

// Computes the lower triangle row by row on the existing pattern, then copies it into the upper
// triangle so the backward sweep can read transpose(L) by rows. The diagonal slot holds the
// reciprocal of the pivot's root, so solves multiply instead of dividing. With S null the factor
// replaces F's own values: this works because each source value is read just before its slot is
// overwritten. A false return leaves F partly factored.
bool cholesky_impl(SparseMatrix& F, const SparseMatrix* S, int32_t limit) {
  const int32_t h0 = F.progress_begin("Factoring", S ? S->N : F.N);
  if (S) F.copy_pattern(*S);
  const SparseMatrix& src = S ? *S : F;
  const int32_t n = F.N;
  // Rows past lim may have a negative pivot; a limit of 0 means n, which allows it for no row.
  const int32_t lim = limit ? limit : n;
  LVector& diag = F.diagonal_positions;
  diag.resize(n, -1);
  diag.fill(0);
  for (int32_t i = 1; i <= n; ++i) {
    LDVector& r = F.row[i];
    const LDVector& s = src.row[i];
    if (r.len == 0) {
      F.progress_end(h0);
      return false;
    }
    for (int32_t p = 1; p <= r.len; ++p) {
      const int32_t c = r.index[p];
      if (c > i) break;
      // The products of rows i and c left of column c use only finished values: row c is complete
      // because c <= i, and row i is filled from left to right.
      const long double h = rowdot(F, i, c, c);
      if (c == i) {
        // Only the diagonal is enlarged, by 1 percent, to keep pivots away from zero when dropped
        // fill would have raised or lowered them. A diagonal of 4 with h = 0 gives m = 4.04 and a
        // stored value of 1 / sqrt(4.04), about 0.4975.
        const double m = static_cast<double>(static_cast<long double>(1.01) * s.value[p] - h);
        diag[i] = p;
        if (m > 0) {
          r.value[p] = 1.0 / std::sqrt(m);
        } else if (m < 0 && i > lim) {
          // Past lim the root of the pivot's magnitude is taken, so the sign is lost. A pivot of
          // exactly 0, or one that is not a number, matches neither branch and ends the
          // factorisation in any row.
          r.value[p] = 1.0 / std::sqrt(-m);
        } else {
          F.progress_end(h0);
          return false;
        }
      } else {
        const double fcc = F.row[c].value[diag[c]];
        r.value[p] = static_cast<double>((static_cast<long double>(s.value[p]) - h) * fcc);
      }
    }
    // A row without its diagonal has no pivot: the factor cannot be applied.
    if (diag[i] == 0) {
      F.progress_end(h0);
      return false;
    }
    if (i % 100 == 0) F.poll();
    if ((i + 1) % 256 == 0) F.progress_step(h0, i + 1);
  }
  F.progress_end(h0);

  // Row i's entries right of the diagonal take the values of column i below it. Until this pass
  // they hold zeros from copy_pattern, or the original values when factoring in place.
  const int32_t h1 = F.progress_begin("Transpose", n);
  for (int32_t i = 1; i <= n; ++i) {
    LDVector& r = F.row[i];
    for (int32_t p = diag[i] + 1; p <= r.len; ++p) {
      const int32_t c = r.index[p];
      LDVector& t = F.row[c];
      int32_t q = 0;
      if (t.seek(i, q)) {
        r.value[p] = t.value[q];
      } else {
        // Row c lacks column i: the mirrored entry enters row c with the
        // value (i, c) holds, left of c's diagonal, which moves up one.
        F.set_element(c, i, r.value[p]);
        if (c <= n) ++diag[c];
      }
    }
    if (i % 100 == 0) {
      F.poll();
      if (F.abort_requested()) return false;
    }
    if ((i + 1) % 256 == 0) F.progress_step(h1, i + 1);
  }
  F.progress_end(h1);
  return true;
}

// Works column by column: for column i it computes U(k, i) for k <= i into w, then the unit lower
// factor L(k, i) for k > i. For rows (4, 2) and (2, 3), column 1 gives pivot 4 and L(2, 1) = 0.5;
// column 2 gives w[1] = 2 and pivot 3 - 0.5 * 2 = 2. The pattern of F must not change meanwhile,
// because cols stores positions into its rows.
void ilu_impl(SparseMatrix& F, const SparseMatrix* S, DVector& pivots) {
  if (S) F.copy_pattern(*S);
  const SparseMatrix& src = S ? *S : F;
  const int32_t n = F.N;
  pivots.resize(n, -1);
  F.work.resize(n, -1);
  F.work.fill(0.0);
  F.diagonal_positions.resize(n, -1);
  const int32_t h = F.progress_begin("Factoring", n);
  double* w = F.work.data;

  const ColumnIndex cols(F);
  std::vector<int32_t> last(static_cast<size_t>(n) + 1, 0), first(static_cast<size_t>(n) + 1, 0);
  for (int32_t k = 1; k <= n; ++k) {
    const LDVector& r = F.row[k];
    if (r.len > 0) {
      first[k] = r.index[1];
      last[k] = r.index[r.len];
    }
  }
  std::vector<int32_t> mark(static_cast<size_t>(n) + 1, 0);
  std::vector<int32_t> touched;
  std::priority_queue<int32_t, std::vector<int32_t>, std::greater<int32_t>> heap;
  int64_t count = 0;

  for (int32_t i = 1; i <= n; ++i) {
    // a. Column i of U, and the dropped fill of that column in w. A row
    // that holds neither column i nor an entry in a column whose w is not
    // zero gets w = 0 exactly, so only those rows are visited, in
    // ascending order.
    for (int32_t e = cols.start[i]; e < cols.start[i + 1]; ++e) {
      const int32_t k = cols.rows[e];
      if (k > i) break;
      // mark[k] = i says row k is already queued for column i, so each row enters the heap at most
      // once per column and mark needs no clearing between columns.
      mark[k] = i;
      heap.push(k);
    }
    while (!heap.empty()) {
      // The smallest row comes out first, and a row only queues rows below itself, so each w[j]
      // this row's sum needs is final by now.
      const int32_t k = heap.top();
      heap.pop();
      if (last[k] < i) continue;
      const LDVector& r = F.row[k];
      long double sum = 0;
      int32_t p = 1;
      for (; p <= r.len && r.index[p] < k; ++p) sum += w[r.index[p]] * r.value[p];
      while (p <= r.len && r.index[p] < i) ++p;
      double wk;
      if (p <= r.len && r.index[p] == i) {
        wk = static_cast<double>(static_cast<long double>(src.row[k].value[p]) - sum);
        F.row[k].value[p] = wk;
      } else {
        // (k, i) is not in the pattern, so the value is not stored in F, but it stays in w and
        // still affects the rest of column i.
        wk = static_cast<double>(-sum);
      }
      w[k] = wk;
      touched.push_back(k);
      ++count;
      // A nonzero w[k] changes the sums of the lower rows holding column k, so those down to row i
      // are queued. A row that ends before column i is left out and its w stays 0: fill to the
      // right of a row's last stored column is not carried.
      if (wk != 0) {
        for (int32_t e = cols.start[k]; e < cols.start[k + 1]; ++e) {
          const int32_t k2 = cols.rows[e];
          if (k2 <= k) continue;
          if (k2 > i) break;
          if (mark[k2] == i || last[k2] < i) continue;
          mark[k2] = i;
          heap.push(k2);
        }
      }
    }
    // b.
    const double pivot = w[i];
    pivots[i] = pivot;
    // c. Column i of L.
    for (int32_t e = cols.start[i]; e < cols.start[i + 1]; ++e) {
      const int32_t k = cols.rows[e];
      if (k <= i) continue;
      const int32_t p = cols.pos[e];
      LDVector& r = F.row[k];
      const double s = src.row[k].value[p];
      // A row beginning at column i has nothing to its left, so there is no sum to subtract.
      if (first[k] == i) {
        r.value[p] = s / pivot;
      } else {
        long double sum = 0;
        for (int32_t q = 1; q < p; ++q) sum += w[r.index[q]] * r.value[q];
        r.value[p] = static_cast<double>((static_cast<long double>(s) - sum) / pivot);
      }
      ++count;
    }
    // Resets only the entries this column wrote, which keeps the cost tied to the work done
    // instead of n per column.
    for (const int32_t k : touched) w[k] = 0;
    touched.clear();
    // Polls after roughly n computed entries, so the interval follows the work and not the number
    // of columns.
    if (count > n) {
      F.poll();
      F.progress_step(h, i + 1);
      count = 0;
    }
  }
  F.progress_end(h);
}

}  // namespace

// ---- incomplete Cholesky ----

bool cholesky_factor_of(SparseMatrix& F, const SparseMatrix& S, int32_t limit) {
  return cholesky_impl(F, &S, limit);
}

bool cholesky_factor(SparseMatrix& F, int32_t limit) {
  return cholesky_impl(F, nullptr, limit);
}

// Sums F(i, k) * F(c, k) over the columns k < limit stored in both rows by merging the two
// ascending lists. Rows (1: 2, 3: 5) and (1: 4, 2: 7, 3: 1) with limit 3 give 2 * 4 = 8.
long double rowdot(const SparseMatrix& F, int32_t i, int32_t c, int32_t limit) {
  const LDVector& ri = F.row[i];
  const LDVector& rc = F.row[c];
  long double sum = 0;
  int32_t q = 1;
  int32_t p = 1;
  for (; p <= ri.len && ri.index[p] < limit; ++p) {
    const int32_t k = ri.index[p];
    while (q <= rc.len && rc.index[q] < k) ++q;
    if (q <= rc.len && rc.index[q] == k) sum += static_cast<long double>(ri.value[p]) * rc.value[q];
  }
  // Row i must itself store column limit. The Cholesky loop meets this by passing a column it has
  // just read from row i.
  if (p > ri.len || ri.index[p] != limit) {
    if (FILE* f = debug_file())
      std::fprintf(f, "NO ROWDOT ELEMENT, LISTI=%d, COL=%d, LIM=%d\n", p,
                   p <= ri.len ? ri.index[p] : 0, limit);
    Exec_Error("NO ROWDOT ELEMENT");
  }
  return sum;
}

// Solves L x = b from the top, multiplying by the stored reciprocal diagonal. b[i] is read before
// x[i] is written, so x and b may be the same vector.
void cholesky_forward(const SparseMatrix& F, DVector& x, const DVector& b) {
  check_rhs(F, b);
  if (x.len != b.len) x.resize(b.len, -1);
  const int32_t n = F.N;
  for (int32_t i = 1; i <= n; ++i) {
    const LDVector& r = F.row[i];
    long double sum = 0;
    int32_t p = 1;
    for (; p <= r.len && r.index[p] < i; ++p)
      sum += static_cast<long double>(r.value[p]) * x[r.index[p]];
    const long double rest = static_cast<long double>(b[i]) - sum;
    x[i] = static_cast<double>(p <= r.len ? rest * r.value[p] : rest);
  }
}

// Solves transpose(L) x = r from the bottom, using the upper entries that the factorisation's
// transpose pass filled. r[i] is read before x[i] is written, which lets cholesky_solve pass one
// vector as both.
void cholesky_backward(const SparseMatrix& F, DVector& x, const DVector& r) {
  check_rhs(F, r);
  if (x.len != r.len) x.resize(r.len, -1);
  double* xv = x.data;
  const double* rv = r.data;
  for (int32_t i = F.N; i >= 1; --i) {
    const LDVector& row = F.row[i];
    if (row.len == 0) {
      xv[i] = rv[i];
      continue;
    }
    // A row with a single entry is taken to hold its diagonal, which avoids the lookup.
    const int32_t d = row.len == 1 ? 1 : diagonal_of(F, i);
    if (d > row.len) {
      long double sum = 0;
      xv[i] = static_cast<double>(static_cast<long double>(rv[i]) - sum);
      continue;
    }
    // The far entries first: only the nearest one waits for the value just
    // computed, so the sweep's chain from row to row stays short.
    const long double fii = row.value[d];
    // With the diagonal at position 2 of 5, positions 5 and 4 are summed here and position 3 is
    // subtracted last.
    long double far = 0;
    for (int32_t p = row.len; p > d + 1; --p)
      far += static_cast<long double>(row.value[p]) * xv[row.index[p]];
    long double rest = static_cast<long double>(rv[i]) - far;
    if (d + 1 <= row.len) rest -= static_cast<long double>(row.value[d + 1]) * xv[row.index[d + 1]];
    xv[i] = static_cast<double>(rest * fii);
  }
}

void cholesky_solve(const SparseMatrix& F, DVector& x, const DVector& b) {
  if (F.N != b.len) raise_vector_length_error(F.N, b.len);
  // x is brought to b's length and at least its capacity here, so neither sweep has to resize it.
  if (x.len != b.len || x.capacity() < b.capacity()) x.resize(b.len, b.capacity());
  cholesky_forward(F, x, b);
  cholesky_backward(F, x, x);
}

// ---- incomplete LU ----

void ilu_factor_of(SparseMatrix& F, const SparseMatrix& S, DVector& pivots) {
  ilu_impl(F, &S, pivots);
}

void ilu_factor(SparseMatrix& F, DVector& pivots) {
  ilu_impl(F, nullptr, pivots);
}

// Solves L y = b with the unit lower part, then U x = y with the separate pivots. With the factors
// of rows (4, 2) and (2, 3) and b = (4, 4), the first sweep gives (4, 2) and the second gives x =
// (0.5, 1).
void ilu_solve(SparseMatrix& F, DVector& x, const DVector& pivots, const DVector& b) {
  check_rhs(F, b);
  const int32_t n = F.N;
  if (x.len != n) x.resize(n, -1);
  LVector& dp = F.diagonal_positions;
  if (dp.len != n) dp.resize(n, -1);
  for (int32_t i = 1; i <= n; ++i) {
    const LDVector& r = F.row[i];
    long double sum = 0;
    int32_t p = 1;
    for (; p <= r.len && r.index[p] < i; ++p)
      sum += static_cast<long double>(x[r.index[p]]) * r.value[p];
    // The forward scan stops at the diagonal anyway, so its position is recorded here for the
    // backward sweep. The positions are refreshed on each call and need no earlier preparation.
    dp[i] = p;
    x[i] = static_cast<double>(static_cast<long double>(b[i]) - sum);
    if (i % 256 == 0) F.poll();
  }
  for (int32_t i = n; i >= 1; --i) {
    const LDVector& r = F.row[i];
    long double sum = 0;
    for (int32_t p = dp[i] + 1; p <= r.len; ++p)
      sum += static_cast<long double>(x[r.index[p]]) * r.value[p];
    x[i] = static_cast<double>((static_cast<long double>(x[i]) - sum) / pivots[i]);
    if (i % 256 == 0) F.poll();
  }
}

// The transpose of L U is transpose(U) transpose(L), so the U factor is solved first here. The
// matrix is stored by rows, hence each finished unknown is scattered into the sums of the unknowns
// still to come instead of being gathered by column.
void ilu_solvet(SparseMatrix& F, DVector& x, const DVector& pivots, const DVector& b) {
  check_rhs(F, b);
  const int32_t n = F.N;
  if (x.len != n) x.resize(n, -1);
  std::vector<long double>& acc = accumulators(n);
  // transpose(U) y = b: row j's entries right of its diagonal are column j
  // of transpose(U), scattered once y[j] is known.
  for (int32_t i = 1; i <= n; ++i) {
    const double y = static_cast<double>((static_cast<long double>(b[i]) - acc[i]) / pivots[i]);
    x[i] = y;
    const LDVector& r = F.row[i];
    for (int32_t p = r.len; p >= 1 && r.index[p] > i; --p)
      acc[r.index[p]] += static_cast<long double>(r.value[p]) * y;
    if (i % 256 == 0) F.poll();
  }
  // transpose(L) x = y, unit diagonal.
  std::fill(acc.begin(), acc.end(), 0.0L);
  // Runs upward because row i's entries left of the diagonal feed only unknowns with smaller
  // indices.
  for (int32_t i = n; i >= 1; --i) {
    const double xi = static_cast<double>(static_cast<long double>(x[i]) - acc[i]);
    x[i] = xi;
    const LDVector& r = F.row[i];
    for (int32_t p = 1; p <= r.len && r.index[p] < i; ++p)
      acc[r.index[p]] += static_cast<long double>(r.value[p]) * xi;
    if (i % 256 == 0) F.poll();
  }
}

// ---- Gauss-Seidel ----

void find_diagonals(SparseMatrix& S) {
  const int32_t n = S.N;
  S.diagonal_positions.resize(n, -1);
  for (int32_t i = 1; i <= n; ++i) {
    const LDVector& r = S.row[i];
    const int32_t p = first_at_or_after(r, i);
    // Every row must store its diagonal, even if its value is small, because the sweeps divide by
    // the entry at this position.
    if (p > r.len || r.index[p] != i) UNCLE("No Diagonal Element");
    S.diagonal_positions[i] = p;
  }
}

// One forward and one backward sweep from a zero start. The first solves (D + L) y = b, the second
// (D + U) x = D y, with D, L and U the diagonal and the strict triangles of S itself. For rows (2,
// 1) and (1, 2) and b = (2, 3), y = (1, 1) and then x[1] = 1 - 1 / 2 = 0.5.
void sgs_solve(SparseMatrix& S, DVector& x, const DVector& b) {
  check_rhs(S, b);
  const int32_t n = S.N;
  if (x.len != n) x.resize(n, -1);
  LVector& dp = S.diagonal_positions;
  if (dp.len != n) dp.resize(n, -1);
  for (int32_t i = 1; i <= n; ++i) {
    const LDVector& r = S.row[i];
    long double sum = 0;
    int32_t p = 1;
    for (; p <= r.len && r.index[p] < i; ++p)
      sum += static_cast<long double>(r.value[p]) * x[r.index[p]];
    if (p > r.len || r.index[p] != i) UNCLE("No Diagonal Element");
    dp[i] = p;
    x[i] = static_cast<double>((static_cast<long double>(b[i]) - sum) / r.value[p]);
  }
  // Starts at n - 1 because the last row has nothing right of its diagonal, so x[n] is already
  // final.
  for (int32_t i = n - 1; i >= 1; --i) {
    const LDVector& r = S.row[i];
    long double sum = 0;
    for (int32_t p = dp[i] + 1; p <= r.len; ++p)
      sum += static_cast<long double>(r.value[p]) * x[r.index[p]];
    x[i] = static_cast<double>(x[i] - sum / r.value[dp[i]]);
  }
}

// Applies the transpose of the sgs_solve operator, with the triangles swapped and both sweeps in
// scatter form.
void sgs_solvet(SparseMatrix& S, DVector& x, const DVector& b) {
  check_rhs(S, b);
  const int32_t n = S.N;
  if (x.len != n) x.resize(n, -1);
  LVector& dp = S.diagonal_positions;
  // Positions of the right length are used as they stand, so they must belong to S's current
  // pattern; after a pattern change find_diagonals or sgs_solve has to run first.
  if (dp.len != n) find_diagonals(S);
  std::vector<long double>& acc = accumulators(n);
  // (D + transpose(U)) y = b.
  for (int32_t i = 1; i <= n; ++i) {
    const LDVector& r = S.row[i];
    const double d = r.value[dp[i]];
    const double y = static_cast<double>((static_cast<long double>(b[i]) - acc[i]) / d);
    x[i] = y;
    for (int32_t p = dp[i] + 1; p <= r.len; ++p)
      acc[r.index[p]] += static_cast<long double>(r.value[p]) * y;
  }
  // (D + transpose(L)) x = D y.
  std::fill(acc.begin(), acc.end(), 0.0L);
  for (int32_t i = n; i >= 1; --i) {
    const LDVector& r = S.row[i];
    const double xi = static_cast<double>(x[i] - acc[i] / r.value[dp[i]]);
    x[i] = xi;
    for (int32_t p = 1; p < dp[i]; ++p)
      acc[r.index[p]] += static_cast<long double>(r.value[p]) * xi;
  }
}

// The block form of sgs_solve: equations are taken in groups of m, and the division by a diagonal
// becomes a product with that group's ready inverse block. inverse_blocks must therefore match S's
// current diagonal blocks.
void bsgs_solve(SparseMatrix& S, DVector& x, const DTensor3& inverse_blocks, const DVector& b) {
  check_rhs(S, b);
  const int32_t n = S.N;
  const int32_t nb = inverse_blocks.slices;
  const int32_t m = inverse_blocks.slice_rows;
  // The product is formed in 64 bits; once it is known not to exceed n, the 32-bit block offsets
  // below cannot overflow.
  if (static_cast<int64_t>(nb) * m > n) raise_vector_length_error(nb * m, n);
  if (x.len != n) x.resize(n, -1);
  const LVector& dp = S.diagonal_positions;
  const int32_t half = n / 2;
  if (dp.len != n || (half >= 1 && (dp[half] < 1 || dp[half] > S.row[half].len ||
                                    S.row[half].index[dp[half]] != half)))
    find_diagonals(S);
  std::vector<long double> work(static_cast<size_t>(m) + 1);
  // Multiplies block k, stored row after row, by work. Sign +1 replaces x in the group, -1
  // subtracts from it. work must be complete for the whole group first, because x changes while
  // the product is being formed.
  auto apply_block = [&](int32_t k, int32_t l, int sign) {
    const double* block = inverse_blocks.row((k - 1) * m + 1);
    for (int32_t t = 1; t <= m; ++t) {
      long double s = 0;
      for (int32_t u = 1; u <= m; ++u)
        s += static_cast<long double>(block[(t - 1) * m + (u - 1)]) * work[u];
      if (sign > 0)
        x[l + t - 1] = static_cast<double>(s);
      else
        x[l + t - 1] = static_cast<double>(x[l + t - 1] - s);
    }
  };
  for (int32_t k = 1; k <= nb; ++k) {
    const int32_t l = (k - 1) * m + 1;
    for (int32_t t = 1; t <= m; ++t) {
      const LDVector& r = S.row[l + t - 1];
      long double sum = 0;
      // Stops before the group's first column: the couplings inside the group are already
      // accounted for by the inverse block.
      for (int32_t p = 1; p <= r.len && r.index[p] < l; ++p)
        sum += static_cast<long double>(r.value[p]) * x[r.index[p]];
      work[t] = static_cast<long double>(b[l + t - 1]) - sum;
    }
    apply_block(k, l, +1);
  }
  // The last group has no group after it, so the correction begins one earlier. Only columns past
  // the group's end count here.
  for (int32_t k = nb - 1; k >= 1; --k) {
    const int32_t l = (k - 1) * m + 1;
    const int32_t end = l + m - 1;
    for (int32_t t = 1; t <= m; ++t) {
      const LDVector& r = S.row[l + t - 1];
      long double sum = 0;
      for (int32_t p = 1; p <= r.len; ++p)
        if (r.index[p] > end) sum += static_cast<long double>(r.value[p]) * x[r.index[p]];
      work[t] = sum;
    }
    apply_block(k, l, -1);
  }
}

void bsgs_solvet(SparseMatrix& S, DVector& x, const DTensor3& inverse_blocks, const DVector& b) {
  check_rhs(S, b);
  (void)inverse_blocks;
  if (x.len != S.N) x.resize(S.N, -1);
  UNCLE("bsgs_solvet not implemented");
}

// ---- diagonal and column scalings ----

namespace {

constexpr int32_t kDiagInverseBlock = 4096;

struct DiagInverseJob {
  const SparseMatrix* S;
  double* d;
  bool symmetric;
  unsigned char* zero_row;  // per block: 1 where a row is all zero
};

// Each row's entry on its own, so any cut of the blocks gives the same d.
void diag_inverse_worker(void* data, int first, int last, int, int) {
  const DiagInverseJob& j = *static_cast<const DiagInverseJob*>(data);
  const SparseMatrix& S = *j.S;
  for (int block = first; block <= last; ++block) {
    const int32_t lo = (block - 1) * kDiagInverseBlock + 1;
    // The block's end is computed in 64 bits since block * 4096 may pass the 32-bit range near the
    // last block. Block 2 covers rows 4097 to 8192, cut at N.
    const int32_t hi =
        static_cast<int32_t>(std::min<int64_t>(int64_t(block) * kDiagInverseBlock, S.N));
    for (int32_t i = lo; i <= hi; ++i) {
      const LDVector& r = S.row[i];
      if (r.len == 0) {
        // An empty row is left unscaled and is not a failure, unlike a row whose stored entries
        // are all 0.
        j.d[i] = 1;
        continue;
      }
      long double ss = 0;
      double e = 0;
      for (int32_t p = 1; p <= r.len; ++p) {
        ss += static_cast<long double>(r.value[p]) * r.value[p];
        if (r.index[p] == i) e = r.value[p];
      }
      const double rms = std::sqrt(static_cast<double>(ss / r.len));
      double c;
      // A diagonal that is missing or negligible beside the row's root mean square is replaced by
      // that mean. A row with values 3 and 4 and no diagonal has rms = sqrt(25 / 2), about 3.54,
      // and gets about 0.283.
      if (std::fabs(e) > 1e-9 * rms) {
        c = 1.0 / e;
      } else if (rms > 0) {
        c = 1.0 / rms;
      } else {
        // Each block has its own flag, so workers need no lock. The rest of this worker's range is
        // abandoned, leaving zeros in d.
        j.zero_row[block] = 1;
        return;
      }
      // The symmetric form is meant for scaling from both sides, so it takes the root of the
      // magnitude: a diagonal of -4 gives 0.5 here and -0.25 otherwise.
      j.d[i] = j.symmetric ? std::sqrt(std::fabs(c)) : c;
    }
  }
}

}  // namespace

bool diag_inverse(const SparseMatrix& S, DVector& d, bool symmetric, ServiceThreadVector* pool) {
  const int32_t n = S.N;
  d.resize(n, -1);
  d.fill(0.0);
  if (n < 1) return true;
  // Rounds up, so 5000 rows make two blocks, the second one partly filled.
  const int blocks = static_cast<int>((int64_t(n) + kDiagInverseBlock - 1) / kDiagInverseBlock);
  std::vector<unsigned char> zero_row(static_cast<size_t>(blocks) + 1, 0);
  DiagInverseJob job{&S, d.data, symmetric, zero_row.data()};
  if (pool != nullptr && pool->count() >= 2 && n >= kSparseThreadMinRows)
    // About a product's cost per row, as the other row kernels count it.
    pool->parallel_service_any_cut(diag_inverse_worker, &job, blocks, "diag_inverse",
                                   int64_t(n) * 16);
  else
    diag_inverse_worker(&job, 1, blocks, 0, 0);
  return std::none_of(zero_row.begin() + 1, zero_row.end(), [](unsigned char z) { return z; });
}

void column_sum_squares(const SparseMatrix& S, DVector& d) {
  const int32_t n = S.N;
  d.resize(n, -1);
  d.fill(0.0);
  for (int32_t i = 1; i <= n; ++i) {
    const LDVector& r = S.row[i];
    for (int32_t p = 1; p <= r.len; ++p) {
      const int32_t j = r.index[p];
      // d has N entries, so columns past N are skipped even if S has more columns than rows.
      if (j >= 1 && j <= n) d[j] += r.value[p] * r.value[p];
    }
  }
}

// Gives each column the reciprocal of its 2-norm, or the root of that with root set. A column
// holding 3 and 4 goes from 25 to 0.04 to 0.2, and to about 0.447 with root. A column of zeros
// gets 1 and stays unscaled.
void column_scales(const SparseMatrix& S, DVector& d, bool root) {
  column_sum_squares(S, d);
  for (int32_t j = 1; j <= d.len; ++j) {
    d[j] = d[j] == 0 ? 1.0 : 1.0 / d[j];
    d[j] = std::sqrt(d[j]);
    if (root) d[j] = std::sqrt(d[j]);
  }
}

// ---- block preconditioners ----

namespace {

// One block of the block-diagonal inverse into P's rows d+1..d+m; false
// when it cannot be inverted.
bool invert_block(SparseMatrix& S, SparseMatrix& P, int32_t d, int32_t m, bool root, bool schur,
                  DMatrix& dm, MatrixWork& mw) {
  S.dense_block(dm, d + 1, d + 1, m, m);
  // Replaces the block by transpose(C) * P * C, where C is the part of S above it. The block's own
  // entries do not enter. P's rows 1..d are read here, so the earlier blocks must already be in
  // place. The first block has no rows above it and keeps its own entries.
  if (schur && d > 0) {
    DMatrix C, T, R;
    S.dense_block(C, 1, d + 1, d, m);
    P.mul_dense(T, C);
    R.matmul_tn(C, T);
    dm.Resize(m, m, m);
    for (int32_t a = 1; a <= m; ++a)
      for (int32_t c = 1; c <= m; ++c) dm(a, c) = R(a, c);
  }
  if (root) {
    if (dm.inverse_root(dm, 1, mw) == 0) return false;
  } else {
    if (dm.invert(mw) == 0) return false;
  }
  // P's rows are written only after the inversion succeeded. All m entries are pushed, zeros
  // included, so the rows of a block share one pattern in ascending column order.
  for (int32_t t = 1; t <= m; ++t) {
    LDVector& r = P.row[d + t];
    r.len = 0;
    for (int32_t c = 1; c <= m; ++c) r.push(d + c, dm(t, c));
  }
  // push edits the rows directly, so the column map has to be marked stale by hand.
  P.structure_changed();
  return true;
}

// The scratch belongs to the calling thread's context, which must exist.
MatrixWork& thread_matrix_work() {
  return *current_thread_context(-1)->matrix_work();
}

}  // namespace

// Equal blocks of m rows, which must divide N exactly. schur is the 1-based number of the block to
// build from the rows above it; 0 selects none. After false, the blocks before the failing one are
// already in P.
bool diag_bip(SparseMatrix& S, SparseMatrix& P, int32_t m, bool root, int32_t schur) {
  const int32_t n = S.N;
  if (m < 1 || n % m != 0) UNCLE("Size Mismatch");
  const int32_t nb = n / m;
  P.resize1(S.N, S.M);
  DMatrix dm("dm");
  MatrixWork& mw = thread_matrix_work();
  for (int32_t b = 1; b <= nb; ++b)
    if (!invert_block(S, P, (b - 1) * m, m, root, b == schur, dm, mw)) return false;
  return true;
}

// Blocks of varying size, laid one after another: sizes 3, 0, 2 cover rows 1 to 3 and 4 to 5.
// Empty blocks still count in the numbering that schur refers to.
bool diag_bip(SparseMatrix& S, SparseMatrix& P, const NVector& sizes, bool root, int32_t schur) {
  P.resize1(S.N, S.M);
  DMatrix dm("dm");
  MatrixWork& mw = thread_matrix_work();
  const int32_t h = S.progress_begin("Build Preconditioner", S.N);
  int32_t d = 0;
  for (int32_t b = 1; b <= sizes.len; ++b) {
    const int32_t m = sizes[b];
    if (m == 0) continue;
    // Stops at the first block that would pass the last row. Rows of P from there on are not
    // written and keep what resize1 left in them.
    if (d + m > S.N) break;
    if (!invert_block(S, P, d, m, root, b == schur, dm, mw)) return false;
    d += m;
    if (b % 256 == 0) S.progress_step(h, b);
  }
  S.progress_end(h);
  return true;
}

// Keeps a dense LU factor and its row exchanges per block instead of an inverse. Entry b of both
// vectors belongs to sizes[b], and matrices left from an earlier call are reused.
void diag_bipLU(SparseMatrix& S, DMatrixV& blocks, LVectorV& pivots, const NVector& sizes) {
  const int32_t nb = sizes.len;
  blocks.resize(nb, -1);
  pivots.resize(nb, -1);
  const int32_t h = S.progress_begin("Build Preconditioner", S.N);
  int32_t d = 0;
  for (int32_t b = 1; b <= nb; ++b) {
    const int32_t m = sizes[b];
    if (blocks.data[b] == nullptr) blocks.data[b] = new DMatrix("BlockPrecon");
    if (pivots.data[b] == nullptr) pivots.data[b] = new LVector("BlockPivot");
    DMatrix& block = *blocks.data[b];
    LVector& piv = *pivots.data[b];
    // An empty block keeps its objects but gives up its contents, so the numbering of the later
    // blocks does not shift.
    if (m == 0) {
      block.Release();
      piv.resize(0, -1);
      continue;
    }
    if (b % 256 == 0) S.progress_step(h, b);
    S.dense_block(block, d + 1, d + 1, m, m);
    piv.resize(m, -1);
    if (block.lapack_factor(piv) != 0) {
      // A singular block applies as the identity: no factors and no row
      // exchanges.
      block.fill_diagonal(0, 1);
      for (int32_t t = 1; t <= m; ++t) piv[t] = t;
    }
    d += m;
  }
  S.progress_end(h);
}

// Copies the diagonal blocks of S into P without inverting them. Each block becomes full in P, so
// places S does not store are written as entries too. Rows past the last block that fits are not
// written.
void extract_block_diagonal(const SparseMatrix& S, SparseMatrix& P, const NVector& sizes) {
  P.resize1(S.N, S.M);
  DMatrix dm;
  int32_t d = 0;
  for (int32_t b = 1; b <= sizes.len; ++b) {
    const int32_t m = sizes[b];
    if (m == 0) continue;
    if (d + m > S.N) break;
    S.dense_block(dm, d + 1, d + 1, m, m);
    for (int32_t t = 1; t <= m; ++t) {
      LDVector& r = P.row[d + t];
      r.len = 0;
      for (int32_t c = 1; c <= m; ++c) r.push(d + c, dm(t, c));
    }
    d += m;
  }
  P.structure_changed();
}

// ---- band ----

void to_band(SparseMatrix& S, DBandMatrix& band, int32_t bandwidth) {
  const int32_t n = S.N;
  // The width is split evenly on both sides, so 4 and 5 both give two diagonals each way. Entries
  // farther out are dropped silently.
  const int32_t h = bandwidth / 2;
  band.resize(n, h, h);
  band.fill(0.0);
  const int32_t handle = S.progress_begin("Banding Matrix", n);
  for (int32_t i = 1; i <= n; ++i) {
    const LDVector& r = S.row[i];
    const int32_t lo = std::max(1, i - h);
    const int32_t hi = std::min(n, i + h);
    for (int32_t p = 1; p <= r.len; ++p) {
      const int32_t j = r.index[p];
      if (j >= lo && j <= hi) band.at(i, j) = r.value[p];
    }
    if (i % 256 == 0) S.progress_step(handle, i);
  }
  S.progress_end(handle);
}

// Returns the reach right of the diagonal first, then the reach left of it, neither below 0. Rows
// ascend by column, so the first and last entries suffice: row 3 with columns 1 to 7 gives 4 and
// 2. To keep every entry, to_band needs at least twice the larger number.
std::pair<int32_t, int32_t> bandwidth(const SparseMatrix& S) {
  int32_t upper = 0;
  int32_t lower = 0;
  for (int32_t i = 1; i <= S.N; ++i) {
    const LDVector& r = S.row[i];
    if (r.len == 0) continue;
    upper = std::max(upper, r.index[r.len] - i);
    lower = std::max(lower, i - r.index[1]);
  }
  return {upper, lower};
}

// ---- symbolic fill ----

void fill_in(SparseMatrix& F, const SparseMatrix& S) {
  // F's row i takes S's row i plus each column, from S's first column in that row up to N, held by
  // any finished row k from that first column to i - 1, whether or not (i, k) is stored. With rows
  // {1, 4}, {2} and {1, 3}, row 3 becomes {1, 2, 3, 4}. F must be a different matrix from S,
  // because its rows are emptied first.
  const int32_t n = S.N;
  F.resize1(S.N, S.M);
  F.clear_rows();
  const int32_t h = F.progress_begin("Matrix Fill-in", n);
  // last[k]: the last column of F's row k; a row's bits are its columns.
  std::vector<int32_t> last(static_cast<size_t>(n) + 1, 0);
  std::vector<int32_t> cursor(static_cast<size_t>(n) + 1, 1);
  for (int32_t i = 1; i <= n; ++i) {
    const LDVector& s = S.row[i];
    LDVector& f = F.row[i];
    if (s.len == 0) continue;
    const int32_t fi = s.index[1];
    last[i] = s.index[s.len];
    // The column scan restarts for each row, so the positions in the earlier rows go back to their
    // beginning; within one row they only move forward.
    for (int32_t k = fi; k < i; ++k) cursor[k] = 1;
    int32_t sp = 1;
    for (int32_t j = fi; j <= n; ++j) {
      while (sp <= s.len && s.index[sp] < j) ++sp;
      bool reach = j <= last[i];
      bool set = false;
      // Ends at the first row that holds column j. Positions in the rows after it lag behind and
      // catch up when they are next examined.
      for (int32_t k = fi; k < i && !set; ++k) {
        if (last[k] < j) continue;
        reach = true;
        const LDVector& fk = F.row[k];
        int32_t& q = cursor[k];
        while (q <= fk.len && fk.index[q] < j) ++q;
        if (q <= fk.len && fk.index[q] == j) set = true;
      }
      // No row involved has an entry at column j or beyond, so nothing further can be added.
      if (!reach) break;
      if (sp <= s.len && s.index[sp] == j)
        f.push(j, s.value[sp]);
      else if (set)
        f.push(j, 0.0);
    }
    // Fill may have extended the row, and later rows need its new end.
    if (f.len > 0) last[i] = f.index[f.len];
    if (i % 256 == 0) {
      F.progress_step(h, i);
      F.poll();
    }
  }
  F.structure_changed();
  F.progress_end(h);
}

void fill_in_levels(SparseMatrix& F, const SparseMatrix& S, int32_t level) {
  // Marks a column without a level. Sums are formed in 32 bits, so adding 1 to it cannot overflow,
  // and the result never beats an existing level. level should stay below it, or absent columns
  // would be kept as well.
  constexpr int32_t kNone = 0x7fff;
  const int32_t n = S.N;
  F.resize1(S.N, S.M);
  F.clear_rows();
  const int32_t h = F.progress_begin("Matrix Fill-in", n);
  std::vector<int32_t> reach(static_cast<size_t>(n) + 1, 0);
  std::vector<int32_t> first(static_cast<size_t>(n) + 1, 0);
  // The levels of the entries kept in F's rows, position by position.
  std::vector<std::vector<int16_t>> kept(static_cast<size_t>(n) + 1);
  auto level_of = [&](int32_t k, int32_t j) -> int32_t {
    const LDVector& r = F.row[k];
    int32_t p = 0;
    // An entry dropped from an earlier row counts as absent, so it creates no further fill.
    if (!r.seek(j, p)) return kNone;
    return kept[k][p - 1];
  };
  int32_t running = 0;
  for (int32_t i = 1; i <= n; ++i) {
    const LDVector& s = S.row[i];
    // Row i is examined up to the farthest column of any row so far, because fill can extend it
    // that far: if row 1 ends at column 7 and row 2 at column 3, row 2 is examined up to 7.
    if (s.len > 0) running = std::max(running, s.index[s.len]);
    reach[i] = running;
    if (s.len == 0) continue;
    first[i] = s.index[1];
    const int32_t lo = first[i];
    const int32_t hi = reach[i];
    std::vector<int32_t> lev(static_cast<size_t>(hi - lo + 1), kNone);
    std::vector<double> val(static_cast<size_t>(hi - lo + 1), 0.0);
    for (int32_t p = 1; p <= s.len; ++p) {
      lev[s.index[p] - lo] = 0;
      val[s.index[p] - lo] = s.value[p];
    }
    for (int32_t j = lo; j <= hi; ++j) {
      int32_t& lij = lev[j - lo];
      if (lij == 0) continue;
      for (int32_t k = lo; k <= i; ++k) {
        if (reach[k] < j) continue;
        const int32_t lik = k <= hi ? lev[k - lo] : kNone;
        const int32_t lkj = k == i ? lij : level_of(k, j);
        // Fill through row k ranks one above the worse of its two sources: levels 0 and 0 give 1,
        // levels 0 and 1 give 2. Columns go from left to right, so levels found earlier in this
        // row feed the later ones.
        lij = std::min(lij, std::max(lik, lkj) + 1);
      }
    }
    LDVector& f = F.row[i];
    for (int32_t j = lo; j <= hi; ++j)
      if (lev[j - lo] <= level) {
        // Entry and level are appended together, which keeps kept[i][p - 1] the level of position
        // p. Fill enters with value 0, and level 0 gives back S's own pattern.
        f.push(j, val[j - lo]);
        kept[i].push_back(static_cast<int16_t>(lev[j - lo]));
      }
    if (i % 256 == 0) {
      F.progress_step(h, i);
      F.poll();
    }
  }
  F.structure_changed();
  F.progress_end(h);
}
