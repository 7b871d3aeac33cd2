// SparseMatrix: structure transforms (transposes, products, symmetric
// parts, blocks, dense and compressed-row conversions, lumping, dropping).
// The destination is never one of the operands.
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "base/log.h"
#include "base/rt_exception.h"
#include "containers/dmatrix.h"
#include "solvers/sparse_kernels.h"
#include "solvers/sparse_matrix.h"
#include "solvers/sparse_transform_body.h"

namespace {

[[noreturn]] void size_mismatch() {
  throw RTException(kMatrixSizeMismatch, RTException::stop_exec);
}

// The value of column c in row r by a linear scan, 0 when absent.
double scan_value(const LDVector& r, int32_t c) {
  for (int32_t p = 1; p <= r.len; ++p)
    if (r.index[p] == c) return r.value[p];
  return 0.0;
}

// Whether two ascending rows share a column.
bool rows_meet(const LDVector& a, const LDVector& b) {
  // Merge walk: the side with the smaller column steps on, so it takes at most a.len + b.len steps
  // and needs both rows ascending. Columns {2,5} and {3,5}: 2 is passed, then 3, then 5 meets 5.
  // Values are not looked at, so a stored zero counts as present.
  int32_t p = 1, q = 1;
  while (p <= a.len && q <= b.len) {
    if (a.index[p] == b.index[q]) return true;
    if (a.index[p] < b.index[q])
      ++p;
    else
      ++q;
  }
  return false;
}

// Each stored (i, j) of this = sum over the shared columns of A(i, c) B(j, c).
void fill_abt(SparseMatrix& C, const SparseMatrix& A, const SparseMatrix& B) {
  for (int32_t i = 1; i <= C.N; ++i) {
    LDVector& r = C.row[i];
    const LDVector& a = A.row[i];
    for (int32_t p = 1; p <= r.len; ++p) {
      // The second factor is transposed, so column j of the product belongs to row j of B; the
      // pattern must therefore hold no column outside 1..B.N.
      const LDVector& b = B.row[r.index[p]];
      r.value[p] = static_cast<double>(
          sparse_kernels::sparse_dot(a.index, a.value, a.len, b.index, b.value, b.len, INT_MAX));
    }
  }
}

// The part flags of the dense conversions: 0 every entry; else lower (4),
// diagonal (2), upper (1).
bool part_taken(int flags, int32_t i, int32_t c) {
  // The flags add up: 6 takes the lower part with the diagonal, 5 takes both triangles without it.
  if (flags == 0) return true;
  if (c < i) return (flags & 4) != 0;
  if (c == i) return (flags & 2) != 0;
  return (flags & 1) != 0;
}

void shape_cleared(DMatrix& D, int32_t rows, int32_t cols) {
  // The fill runs even when the shape already fits, because the callers write stored entries alone
  // and rely on zeros everywhere else.
  if (D.I != rows || D.J != cols) D.Resize(rows, cols, rows);
  D.fill(0.0);
}

}  // namespace

// ---- transposes ----

void SparseMatrix::transpose_of(const SparseMatrix& S) {
  copy_pattern(S);
  clear_rows();
  // S is walked by rising row, so each destination row receives its columns in ascending order and
  // needs no sort. S(1,3)=5 and S(2,3)=7 make row 3 the pairs (1,5), (2,7).
  for (int32_t i = 1; i <= S.N; ++i) {
    const LDVector& s = S.row[i];
    for (int32_t p = 1; p <= s.len; ++p) {
      const int32_t c = s.index[p];
      // A square matrix has no column past its rows.
      if (c < 1 || c > N) size_mismatch();
      row[c].push(i, s.value[p]);
    }
  }
}

void SparseMatrix::transpose_scan(const SparseMatrix& S) {
  resize1(S.M, S.N);
  clear_rows();
  // cur[k] is the next unread entry of S's row k. Since j rises and the rows ascend, one cursor
  // per row is enough: with columns {2,5} it waits at the first entry until j is 2, then at the
  // second until j is 5. Every (j, k) pair is tested, so the cost is S.M times S.N whatever the
  // number of entries.
  std::vector<int32_t> cur(static_cast<size_t>(S.N) + 1, 1);
  for (int32_t j = 1; j <= S.M; ++j) {
    LDVector& r = row[j];
    for (int32_t k = 1; k <= S.N; ++k) {
      const LDVector& s = S.row[k];
      int32_t& q = cur[k];
      if (q <= s.len && s.index[q] == j) {
        r.push(k, s.value[q]);
        ++q;
      }
    }
  }
}

// ---- products ----

void SparseMatrix::product_pattern(const SparseMatrix& A, const SparseMatrix& B) {
  // Rows ascend, so the last index is the largest and one test covers the row. Both loops run
  // before the resize, so a mismatch leaves the destination as it was.
  for (int32_t i = 1; i <= A.N; ++i) {
    const LDVector& a = A.row[i];
    if (a.len > 0 && a.index[a.len] > B.N) size_mismatch();
  }
  for (int32_t j = 1; j <= B.N; ++j) {
    const LDVector& b = B.row[j];
    if (b.len > 0 && b.index[b.len] > A.N) size_mismatch();
  }
  // A * transpose(B) has one column per row of B.
  resize1(A.N, B.N);
  clear_rows();
  // A slot is made wherever the two rows share a column, even if the products later cancel. j
  // rises, so each row is built in order.
  for (int32_t i = 1; i <= A.N; ++i)
    for (int32_t j = 1; j <= B.N; ++j)
      if (rows_meet(A.row[i], B.row[j])) row[i].push(j, 0.0);
}

// The pattern must come first: fill_abt writes values into slots that exist and adds none.
void SparseMatrix::product_abt(const SparseMatrix& A, const SparseMatrix& B) {
  product_pattern(A, B);
  fill_abt(*this, A, B);
}

// Row i meets itself, so every non-empty row of A gets a diagonal slot. With take_values a slot
// starts with A's own (i, j) value, or 0 where A stores none; an entry of A whose rows i and j
// share no column gets no slot.
void SparseMatrix::gram_pattern(const SparseMatrix& A, bool take_values) {
  resize1(A.N, A.N);
  clear_rows();
  for (int32_t i = 1; i <= A.N; ++i) {
    const LDVector& a = A.row[i];
    for (int32_t j = 1; j <= A.N; ++j)
      if (rows_meet(a, A.row[j])) row[i].push(j, take_values ? scan_value(a, j) : 0.0);
  }
}

void SparseMatrix::gram(const SparseMatrix& A) {
  gram_pattern(A, false);
  fill_abt(*this, A, A);
}

namespace sparse_transform {

// Pushes onto the rows of C, which the caller must have shaped and cleared. The work arrays belong
// to the call, so calls on separate row ranges can run side by side.
void mm_rows_body(SparseMatrix& C, const SparseMatrix& A, const SparseMatrix& B, int32_t first,
                  int32_t last) {
  // A dense accumulator per call: for every column j the products are added
  // in the order of row i's entries, as a column-by-column walk adds them,
  // but the cost is that of the products, not B's M times the row length.
  const int32_t m = B.M;
  std::vector<long double> acc(static_cast<size_t>(std::max(m, 0)) + 1, 0.0L);
  std::vector<uint8_t> hit(static_cast<size_t>(std::max(m, 0)) + 1, 0);
  std::vector<int32_t> cols;
  for (int32_t i = std::max(first, 1); i <= last && i <= A.N; ++i) {
    const LDVector& a = A.row[i];
    if (a.len == 0) continue;
    cols.clear();
    for (int32_t p = 1; p <= a.len; ++p) {
      const int32_t c = a.index[p];
      if (c < 1 || c > B.N) continue;
      const long double v = a.value[p];
      const LDVector& b = B.row[c];
      for (int32_t q = 1; q <= b.len; ++q) {
        const int32_t j = b.index[q];
        if (j < 1 || j > m) continue;
        // hit marks the columns begun in this row, so a sum is zeroed on first touch and the whole
        // of acc is not wiped for each row. Row i = (1,2), (3,4) with B's row 1 = (2,5) and row 3
        // = (2,1), (4,3) gives acc[2] = 10 + 4 = 14 and acc[4] = 12.
        if (!hit[j]) {
          hit[j] = 1;
          acc[j] = 0.0L;
          cols.push_back(j);
        }
        acc[j] += v * b.value[q];
      }
    }
    // cols is in order of first touch; the pushes below must be ascending.
    std::sort(cols.begin(), cols.end());
    LDVector& r = C.row[i];
    for (const int32_t j : cols) {
      const double s = static_cast<double>(acc[j]);
      // A sum that cancels exactly gets no entry. Its mark is still cleared below, or the next row
      // would add to the old sum.
      if (acc[j] != 0.0L) r.push(j, s);
      hit[j] = 0;
    }
  }
}

}  // namespace sparse_transform

void SparseMatrix::mm_rows(const SparseMatrix& A, const SparseMatrix& B, int32_t first,
                           int32_t last) {
  write_log("MM(%d,%d)\n", first, last);
  // C is shaped for all of A's rows even when first..last is a part; the rows outside that range
  // stay empty.
  resize1(A.N, B.M);
  clear_rows();
  sparse_transform::mm_rows_body(*this, A, B, first, last);
}

void SparseMatrix::mm(const SparseMatrix& A, const SparseMatrix& B) {
  mm_rows(A, B, 1, A.N);
}

void SparseMatrix::mul_dense(DMatrix& D, const DMatrix& B) const {
  if (D.I != B.I || D.J != B.J) D.Resize(B.I, B.J, B.I);
  const int32_t rows = std::min(B.I, N);
  for (int32_t i = 1; i <= rows; ++i) {
    const LDVector& r = row[i];
    for (int32_t j = 1; j <= B.J; ++j) {
      long double s = 0.0L;
      for (int32_t p = 1; p <= r.len; ++p) {
        const int32_t c = r.index[p];
        // Columns past B's rows lie outside the part B multiplies.
        if (r.value[p] == 0.0 || c < 1 || c > B.I) continue;
        s += static_cast<long double>(r.value[p]) * B(c, j);
      }
      D(i, j) = static_cast<double>(s);
    }
  }
  // D has B's shape, so rows past N have no factor row and become zero: with B.I = 5 and N = 3,
  // rows 4 and 5.
  for (int32_t i = rows + 1; i <= D.I; ++i) D.fill_row(i, 0.0);
}

// ---- symmetric and antisymmetric parts ----

void SparseMatrix::split_symmetric(SparseMatrix& K) {
  K.resize_like(*this);
  for (int32_t i = 1; i <= N; ++i) {
    const LDVector& r = row[i];
    LDVector& k = K.row[i];
    // K takes this matrix's columns before any value is computed, since the second loop reads K
    // back through get_element. The row lengths are not set here and have to come from
    // resize_like.
    for (int32_t p = 1; p <= r.len; ++p) {
      k.index[p] = r.index[p];
      k.value[p] = 0.0;
    }
  }
  K.structure_changed();
  for (int32_t i = 1; i <= N; ++i) {
    LDVector& r = row[i];
    LDVector& k = K.row[i];
    for (int32_t p = 1; p <= r.len; ++p) {
      const int32_t c = r.index[p];
      const double b = r.value[p];
      if (c > i) {
        // Row c lies below and has not been rewritten yet, so t is still the original lower value.
        // A(1,2)=6 and A(2,1)=2 give 4 here and 2 in K.
        const double t = c <= N ? get_element(c, i) : 0.0;
        r.value[p] = (b + t) / 2;
        k.value[p] = (b - t) / 2;
      } else if (c < i) {
        // Row c was finished earlier, so its upper entry already holds the average and is copied;
        // K takes the opposite sign. In the example above, row 2 gets 4 and -2.
        r.value[p] = get_element(c, i);
        k.value[p] = -K.get_element(c, i);
      } else {
        k.value[p] = 0.0;
      }
    }
  }
}

void SparseMatrix::symmetrize() {
  for (int32_t i = 1; i <= N; ++i) {
    for (int32_t p = 1; p <= row[i].len; ++p) {
      const int32_t c = row[i].index[p];
      // Rows ascend, so the first column past the diagonal ends the lower part. Each pair is
      // handled from its lower entry, which writes the mean to both places.
      if (c > i) break;
      if (c < 1) continue;
      const double x = (get_element(c, i) + row[i].value[p]) / 2;
      row[i].value[p] = x;
      set_element(c, i, x);
    }
  }
}

void SparseMatrix::mirror_lower() {
  for (int32_t i = 1; i <= N; ++i) {
    const LDVector& r = row[i];
    for (int32_t p = 1; p <= r.len; ++p) {
      const int32_t c = r.index[p];
      if (c >= i) break;
      // Expects rows without entries above the diagonal. i rises, so row c gets its new columns in
      // order, and since c < i the row being walked is never the one that grows.
      if (c >= 1) row[c].push(i, r.value[p]);
    }
  }
  structure_changed();
}

// ---- blocks ----

// Calls take(i, j, value) for each stored entry of the nr x nc block at
// (r0, c0), (i, j) counted within the block; rows outside A are skipped.
template <class Take>
static void for_each_in_block(const SparseMatrix& A, int32_t r0, int32_t c0, int32_t nr,
                              int32_t nc, Take take) {
  // c1 is inclusive; nc = 0 puts it below c0 and nothing matches. With r0 = 3 and c0 = 4, A(3,5)
  // is passed on as (1,2).
  const int32_t c1 = c0 + nc - 1;
  for (int32_t i = 1; i <= nr; ++i) {
    const int32_t g = r0 + i - 1;
    if (g < 1 || g > A.N) continue;
    const LDVector& r = A.row[g];
    for (int32_t p = 1; p <= r.len; ++p) {
      const int32_t c = r.index[p];
      if (c >= c0 && c <= c1) take(i, c - c0 + 1, r.value[p]);
    }
  }
}

void SparseMatrix::copy_block(SparseMatrix& C, int32_t r0, int32_t c0, int32_t nr,
                              int32_t nc) const {
  C.resize1(nr, nc);
  C.clear_rows();
  for_each_in_block(*this, r0, c0, nr, nc,
                    [&](int32_t i, int32_t j, double v) { C.row[i].push(j, v); });
}

void SparseMatrix::move_block(SparseMatrix& C, int32_t r0, int32_t c0, int32_t nr, int32_t nc) {
  // The copy must precede the squeeze below, which overwrites the moved entries.
  copy_block(C, r0, c0, nr, nc);
  const int32_t c1 = c0 + nc - 1;
  for (int32_t i = 1; i <= nr; ++i) {
    const int32_t g = r0 + i - 1;
    if (g < 1 || g > N) continue;
    LDVector& r = row[g];
    int32_t kept = 0;
    for (int32_t p = 1; p <= r.len; ++p) {
      const int32_t c = r.index[p];
      if (c >= c0 && c <= c1) continue;
      // kept never exceeds p, so the row closes up in place without losing an unread entry.
      // Columns {2,4,5,9} with block 4..5 become {2,9}.
      ++kept;
      r.index[kept] = c;
      r.value[kept] = r.value[p];
    }
    r.len = kept;
  }
  structure_changed();
}

void SparseMatrix::dense_block(DMatrix& D, int32_t r0, int32_t c0, int32_t nr, int32_t nc) const {
  shape_cleared(D, nr, nc);
  for_each_in_block(*this, r0, c0, nr, nc, [&](int32_t i, int32_t j, double v) { D(i, j) = v; });
}

// ---- dense and compressed-row conversions ----

void SparseMatrix::to_dense_rows(DMatrix& D, int flags) const {
  shape_cleared(D, N, N);
  for (int32_t i = 1; i <= N; ++i) {
    const LDVector& r = row[i];
    for (int32_t p = 1; p <= r.len; ++p) {
      const int32_t c = r.index[p];
      if (c >= 1 && c <= N && part_taken(flags, i, c)) D(i, c) = r.value[p];
    }
  }
}

void SparseMatrix::to_dense(DMatrix& D, int flags) const {
  shape_cleared(D, N, N);
  for (int32_t i = 1; i <= N; ++i) {
    const LDVector& r = row[i];
    for (int32_t p = 1; p <= r.len; ++p) {
      const int32_t c = r.index[p];
      // Written transposed, unlike to_dense_rows. The flags judge the position in this matrix, so
      // a lower entry lands above D's diagonal.
      if (c >= 1 && c <= N && part_taken(flags, i, c)) D(c, i) = r.value[p];
    }
  }
}

void SparseMatrix::get_diagonal(DVector& d) const {
  d.resize(N, N);
  for (int32_t i = 1; i <= N; ++i) d[i] = get_element(i, i);
}

void SparseMatrix::to_csr(DVector& values, LVector& columns, LVector& starts) const {
  // A first guess of four entries per row; the bound on N keeps 4 * N from overflowing.
  const int32_t room = N > 0 && N <= INT32_MAX / 4 ? 4 * N : std::max(N, 0);
  values.resize(0, room);
  columns.resize(0, room);
  starts.resize(0, N + 1);
  for (int32_t i = 1; i <= N; ++i) {
    // Starts count from 1, and row i occupies starts[i] to starts[i + 1] - 1. Rows with 2, 0 and 1
    // nonzero entries give 1, 3, 3, 4, the last pushed after the loop. Stored zeros are left out,
    // so they do not come back through from_csr.
    starts.push(values.len + 1);
    const LDVector& r = row[i];
    for (int32_t p = 1; p <= r.len; ++p) {
      if (r.value[p] == 0.0) continue;
      values.push(r.value[p]);
      columns.push(r.index[p]);
    }
  }
  starts.push(values.len + 1);
}

void SparseMatrix::from_csr(const DVector& values, const LVector& columns, const LVector& starts) {
  const int32_t n = std::max(starts.len - 1, 0);
  resize1(n, n);
  // Rebuilt, not appended to: pairs added after what a row held would break
  // its ascending order.
  clear_rows();
  for (int32_t i = 1; i <= n; ++i) {
    LDVector& r = row[i];
    // The range is clipped to what the arrays hold. An empty row has equal starts, so to falls
    // below from and nothing is pushed. Columns are taken as given and must already ascend within
    // a row.
    const int32_t from = std::max(starts[i], 1);
    const int32_t to = std::min({starts[i + 1] - 1, values.len, columns.len});
    for (int32_t q = from; q <= to; ++q) r.push(columns[q], values[q]);
  }
}

// ---- columns ----

bool SparseMatrix::get_column(DVector& y, int32_t j) const {
  y.resize(N, N);
  bool any = false;
  for (int32_t i = 1; i <= N; ++i) {
    y[i] = 0.0;
    const LDVector& r = row[i];
    // The row's first and last columns bound it, so most misses can skip the scan. A stored zero
    // does not make the result true.
    if (r.len == 0 || j < r.index[1] || j > r.index[r.len]) continue;
    y[i] = scan_value(r, j);
    if (y[i] != 0.0) any = true;
  }
  return any;
}

void SparseMatrix::set_column(const DVector& x, int32_t j) {
  // Zeros in x are passed over: an entry already stored there keeps its value.
  for (int32_t i = 1; i <= x.len; ++i)
    if (x[i] != 0.0) set_element(i, j, x[i]);
}

// ---- lumping and dropping ----

double SparseMatrix::lump_rows(int32_t n, bool magnitude) {
  // Restarted for each row that reaches the leading n columns, so the return value is the last
  // such row's sum, or 0 if there was none.
  double sum = 0.0;
  n = std::min(n, N);
  for (int32_t i = 1; i <= n; ++i) {
    LDVector& r = row[i];
    if (r.len == 0 || r.index[1] > n) continue;
    sum = 0.0;
    int32_t diagonal = 0;
    // Columns past n keep their values and all slots stay, so the pattern is unchanged. Row 2 =
    // (1,-3), (2,5), (3,1) with n = 3 ends with 3 on the diagonal, or 9 by magnitude.
    for (int32_t p = 1; p <= r.len && r.index[p] <= n; ++p) {
      sum += magnitude ? std::fabs(r.value[p]) : r.value[p];
      r.value[p] = 0.0;
      if (r.index[p] == i) diagonal = p;
    }
    if (diagonal > 0) r.value[diagonal] = sum;
  }
  return sum;
}

void SparseMatrix::drop_small(double tolerance) {
  for (int32_t i = 1; i <= N; ++i) {
    LDVector& r = row[i];
    int32_t kept = 0;
    for (int32_t p = 1; p <= r.len; ++p) {
      // An entry equal to the tolerance goes too, so 0 removes just the stored zeros. The diagonal
      // has no exemption. A NaN fails the comparison and stays, whereas copy_large leaves it out.
      if (std::fabs(r.value[p]) <= tolerance) continue;
      ++kept;
      r.index[kept] = r.index[p];
      r.value[kept] = r.value[p];
    }
    r.len = kept;
  }
  structure_changed();
}

void SparseMatrix::copy_large(const SparseMatrix& S, double tolerance) {
  // Tested before the clear, so a failure leaves the rows intact. The destination keeps its own
  // shape, and any rows past S.N end up empty.
  if (N < S.N) size_mismatch();
  clear_rows();
  for (int32_t i = 1; i <= S.N; ++i) {
    const LDVector& s = S.row[i];
    LDVector& r = row[i];
    for (int32_t p = 1; p <= s.len; ++p)
      if (std::fabs(s.value[p]) > tolerance) r.push(s.index[p], s.value[p]);
  }
}

void SparseMatrix::drop_relative(const NVector& map, const DVector& d, double tolerance) {
  // The scale of column c: d[map[c]] when map names an entry of d.
  auto scale_of = [&](int32_t c, double& s) {
    if (c < 1 || c > map.len) return false;
    const int32_t m = map[c];
    if (m < 1 || m > d.len) return false;
    s = d[m];
    return true;
  };
  for (int32_t i = 1; i <= N; ++i) {
    LDVector& r = row[i];
    // The norm needs the whole row, so it is summed in one pass and entries are dropped in a
    // second.
    long double sum = 0.0L;
    for (int32_t p = 1; p <= r.len; ++p) {
      double s;
      if (scale_of(r.index[p], s)) {
        const long double t = static_cast<long double>(s) * r.value[p];
        sum += t * t;
      }
    }
    // Scaled values 3 and 4 have norm 5; a tolerance of 0.7 sets the bound at 3.5, so 3 goes and 4
    // stays.
    const double bound = std::sqrt(static_cast<double>(sum)) * tolerance;
    int32_t kept = 0;
    for (int32_t p = 1; p <= r.len; ++p) {
      double s;
      // Entries without a scale are kept whatever their size. The negated test also drops a value
      // equal to the bound, so a row whose scaled values are all 0 loses them, and it drops a NaN.
      if (scale_of(r.index[p], s) && !(std::fabs(s * r.value[p]) > bound)) continue;
      ++kept;
      r.index[kept] = r.index[p];
      r.value[kept] = r.value[p];
    }
    r.len = kept;
  }
  structure_changed();
}
