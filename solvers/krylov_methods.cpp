// SparseCG: the preconditioned operators and the six Krylov iterations,
// each run by the driver through its phases (0 init, 1 start, 2 one
// iteration, 3 finish, 4 cleanup).
//
// M^-1 is the inverse of the factor set-up built: the diagonal vector D,
// the block-inverse matrix P once, the incomplete Cholesky or LU factor's
// own solve, the band LU, the dense block LU. BiCGstab and QMRCGstab are
// preconditioned from the right with the same M^-1, and QMRCGstab maps its
// solution back with it: the transposed solves, as a right preconditioner
// of a matrix that is not symmetric, approximate the inverse of the
// transpose and can stall the iteration.
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/rt_exception.h"
#include "base/service_thread_vector.h"
#include "base/thread_context.h"
#include "containers/work_pools.h"
#include "numerics/rantable.h"
#include "solvers/band_numbering.h"
#include "solvers/sparse_cg.h"
#include "solvers/sparse_cg_strategy.h"
#include "solvers/sparse_kernels.h"
#include "solvers/sparse_matrix.h"
#include "solvers/sparse_precon.h"

namespace {

// Thrown out of a phase when the iteration cannot go on (a failed product,
// a breakdown); the driver turns it into status -3.
struct KrylovFailure {};

// A residual this far below the starting one is rounding noise.
constexpr double kNegligible = 1e-15;

// a / d, or 1 when |d| <= 1e-37 |a| (the single-precision constant).
inline double guarded_ratio(double a, double d) {
  if (std::fabs(d) <= static_cast<double>(1e-37f) * std::fabs(a)) return 1.0;
  return a / d;
}

FILE* debug_file() {
  ThreadContext* context = current_thread_context(-1);
  return context ? context->debug_file : nullptr;
}

// x += alpha p and r -= alpha q (each element formed in long double and
// rounded once), with r . r and the fourth-power sums of r and x over the
// first count elements, in one pass.
void update_with_norms(double* x, double* r, const double* p, const double* q, double alpha,
                       int32_t n, int32_t count, long double& rr, long double& r4,
                       long double& x4) {
  rr = r4 = x4 = 0;
  const long double a = alpha;
  for (int32_t i = 1; i <= n; ++i) {
    const double xi = static_cast<double>(x[i] + a * p[i]);
    const double ri = static_cast<double>(r[i] - a * q[i]);
    x[i] = xi;
    r[i] = ri;
    const long double r2 = static_cast<long double>(ri) * ri;
    rr += r2;
    if (i <= count) {
      const long double x2 = static_cast<long double>(xi) * xi;
      r4 += r2 * r2;
      x4 += x2 * x2;
    }
  }
}

// Orthomin with a diagonal preconditioner D, in two passes per iteration
// where the plain form makes nine: (1) the direction update left from the
// previous iteration, s = D p, q = D (A s) and p . q, s made a band's reach
// ahead of the rows whose products read it; (2) the solution and residual
// updates with r . r and the fourth-power sums. With a pool each pass is
// one call over whole blocks of kDiagonalBlock rows; the sums are taken per
// block and added in block order, so that they are the same for any worker
// count. A worker makes s over its own rows and the reach beyond them in a
// window of its own, from the old direction: the new one goes to a second
// vector, as the neighbours' rows of the old one are still read. One
// thread over the whole matrix keeps s in a window that slides along the
// blocks: s is read only a reach away from where it is made, and a whole
// vector would go out to memory and be fetched back every iteration.
//
// The sums and the products of A are formed in long double as the vector
// operations form them. The updates p = r + beta p, x + alpha p and
// r - alpha q are fused multiply-adds: exact before their one rounding,
// where a long-double sum rounds twice and costs a pass bound by the x87
// unit instead of by memory.
constexpr int32_t kDiagonalBlock = 1024;

struct DiagonalStep {
  const int64_t* start;
  const int16_t* near;  // the column as an offset from the row, or
  const int32_t* col;   // the column itself
  const double* val;
  const double* d;
  double *x, *r, *p, *s, *q;
  double* p_out;  // the new direction: p itself, or a second vector
  int32_t n, count;
  int32_t reach;  // of the columns from their rows
  int32_t slide;  // the whole matrix on one thread: s in a sliding window of
                  // this many rows (0: s made in place)
  bool pending;
  double beta, alpha;
  enum Pass { kDirection, kProducts, kDirectionAndProducts, kUpdates };
  Pass pass;
  long double* sums;             // three per block
  std::vector<double>* windows;  // by worker number: s around its rows
};

// v . v as the diagonal step sums: the terms as the dot product forms them,
// summed per block, the blocks added in order.
long double blocked_selfdot(const double* v, int32_t n) {
  long double total = 0;
  for (int32_t lo = 1; lo <= n; lo += kDiagonalBlock) {
    const int32_t hi =
        static_cast<int32_t>(std::min<int64_t>(int64_t(lo) + kDiagonalBlock - 1, n));
    long double block = 0;
    for (int32_t i = lo; i <= hi; ++i) block += static_cast<long double>(v[i]) * v[i];
    total += block;
  }
  return total;
}

inline int32_t block_last_row(int block, int32_t n) {
  return static_cast<int32_t>(std::min<int64_t>(int64_t(block) * kDiagonalBlock, n));
}

// Element k of the diagonal step's s is at[k - from]: the whole vector
// (from 0) or a worker's window.
struct SWindow {
  double* at;
  int32_t from;
};

// s over rows lo..hi; own rows get their new direction too. The vectors
// never overlap (but for p and p_out, which are one vector or two): plain
// local pointers let the loops keep their values in registers.
[[gnu::always_inline]] inline void make_direction(const DiagonalStep& j, SWindow w, int32_t lo,
                                                  int32_t hi, bool own) {
  double* __restrict sv = w.at;
  const int32_t from = w.from;
  const double* __restrict r = j.r;
  const double* __restrict d = j.d;
  const double beta = j.beta;
  if (!j.pending) {
    const double* __restrict p = j.p;
    for (int32_t i = lo; i <= hi; ++i) sv[i - from] = d[i] * p[i];
  } else if (own && j.p_out == j.p) {
    double* __restrict p = j.p;
    for (int32_t i = lo; i <= hi; ++i) {
      const double pi = __builtin_fma(beta, p[i], r[i]);
      p[i] = pi;
      sv[i - from] = d[i] * pi;
    }
  } else if (own) {
    const double* __restrict p = j.p;
    double* __restrict p_out = j.p_out;
    for (int32_t i = lo; i <= hi; ++i) {
      const double pi = __builtin_fma(beta, p[i], r[i]);
      p_out[i] = pi;
      sv[i - from] = d[i] * pi;
    }
  } else {
    const double* __restrict p = j.p;
    for (int32_t i = lo; i <= hi; ++i) sv[i - from] = d[i] * __builtin_fma(beta, p[i], r[i]);
  }
}

// sparse_kernels::row_dot of two rows at once, each summed in the same
// order (odd and even positions apart, then added): four chains of
// long-double additions instead of two keep the adder busy where one row's
// chains would wait on its latency.
template <class Index>
[[gnu::always_inline]] inline void row_dot_pair(const Index* ia, const double* va, int32_t la,
                                                const double* xa, const Index* ib,
                                                const double* vb, int32_t lb, const double* xb,
                                                long double& ra, long double& rb) {
  long double a0 = 0.0L, a1 = 0.0L, b0 = 0.0L, b1 = 0.0L;
  const int32_t both = std::min(la, lb);
  int32_t k = 1;
  for (; k < both; k += 2) {
    a0 += static_cast<long double>(va[k]) * xa[ia[k]];
    b0 += static_cast<long double>(vb[k]) * xb[ib[k]];
    a1 += static_cast<long double>(va[k + 1]) * xa[ia[k + 1]];
    b1 += static_cast<long double>(vb[k + 1]) * xb[ib[k + 1]];
  }
  int32_t ka = k;
  for (; ka < la; ka += 2) {
    a0 += static_cast<long double>(va[ka]) * xa[ia[ka]];
    a1 += static_cast<long double>(va[ka + 1]) * xa[ia[ka + 1]];
  }
  if (ka == la) a0 += static_cast<long double>(va[ka]) * xa[ia[ka]];
  int32_t kb = k;
  for (; kb < lb; kb += 2) {
    b0 += static_cast<long double>(vb[kb]) * xb[ib[kb]];
    b1 += static_cast<long double>(vb[kb + 1]) * xb[ib[kb + 1]];
  }
  if (kb == lb) b0 += static_cast<long double>(vb[kb]) * xb[ib[kb]];
  ra = a0 + a1;
  rb = b0 + b1;
}

// q and p . q over one block, s made for every column it reads. The sum
// p . q runs along with the row sums, its additions in the row order: on
// its own its chain of additions would wait on the adder's latency.
[[gnu::always_inline]] inline void block_products(const DiagonalStep& j, SWindow w, int block,
                                                  int32_t lo, int32_t hi) {
  const double* __restrict sv = w.at;
  const int32_t from = w.from;
  const double* __restrict d = j.d;
  const double* __restrict pn = j.pending ? j.p_out : j.p;
  double* __restrict q = j.q;
  const int64_t* __restrict start = j.start;
  const double* __restrict val = j.val;
  long double pq = 0;
  auto finish = [&](int32_t i, long double sum) {
    const double qi = static_cast<double>(sum) * d[i];
    q[i] = qi;
    pq += static_cast<long double>(pn[i]) * qi;
  };
  int32_t i = lo;
  // Offsets count from the row: the vector moves along with it. Whole
  // columns read s in place (from is 0 then).
  if (j.near) {
    const int16_t* __restrict near = j.near;
    for (; i < hi; i += 2) {
      const int64_t a = start[i], b = start[i + 1], c = start[i + 2];
      long double qa, qb;
      row_dot_pair(near + a, val + a, static_cast<int32_t>(b - a), sv + (i - from), near + b,
                   val + b, static_cast<int32_t>(c - b), sv + (i + 1 - from), qa, qb);
      finish(i, qa);
      finish(i + 1, qb);
    }
    if (i == hi) {
      const int64_t a = start[i];
      finish(i, sparse_kernels::row_dot(near + a, val + a, static_cast<int32_t>(start[i + 1] - a),
                                        sv + (i - from)));
    }
  } else {
    const int32_t* __restrict col = j.col;
    for (; i < hi; i += 2) {
      const int64_t a = start[i], b = start[i + 1], c = start[i + 2];
      long double qa, qb;
      row_dot_pair(col + a, val + a, static_cast<int32_t>(b - a), sv, col + b, val + b,
                   static_cast<int32_t>(c - b), sv, qa, qb);
      finish(i, qa);
      finish(i + 1, qb);
    }
    if (i == hi) {
      const int64_t a = start[i];
      finish(i, sparse_kernels::row_dot(col + a, val + a, static_cast<int32_t>(start[i + 1] - a),
                                        sv));
    }
  }
  j.sums[3 * static_cast<size_t>(block)] = pq;
}

[[gnu::always_inline]] inline void diagonal_blocks(const DiagonalStep& j, int first, int last,
                                                   int worker) {
  SWindow sw{j.s, 0};
  const int32_t first_row = (first - 1) * kDiagonalBlock + 1;
  const int32_t last_row = block_last_row(last, j.n);
  if (first_row > last_row) return;
  if (j.pass == DiagonalStep::kDirectionAndProducts) {
    // The whole matrix on one thread makes s in place; a part of it in its
    // worker's window, from reach rows before its first to reach after its
    // last, those of the neighbours from the old direction.
    int32_t made = 0;
    int32_t window_last = j.n;
    const bool whole = first_row == 1 && last_row == j.n;
    if (whole && j.slide > 0) {
      std::vector<double>& window = j.windows[worker];
      if (window.size() < static_cast<size_t>(j.slide)) window.resize(static_cast<size_t>(j.slide));
      sw.at = window.data();
      sw.from = 1;
      for (int block = first; block <= last; ++block) {
        const int32_t lo = (block - 1) * kDiagonalBlock + 1;
        const int32_t hi = block_last_row(block, j.n);
        const int32_t needed = static_cast<int32_t>(std::min<int64_t>(int64_t(hi) + j.reach, j.n));
        if (needed - sw.from >= j.slide) {
          // Keep what the rows from lo on still read: from lo - reach to
          // hi + reach, a block and two reaches, half of the window.
          const int32_t from = std::max(1, lo - j.reach);
          std::memmove(sw.at, sw.at + (from - sw.from),
                       static_cast<size_t>(made - from + 1) * sizeof(double));
          sw.from = from;
        }
        if (needed > made) {
          make_direction(j, sw, made + 1, needed, true);
          made = needed;
        }
        block_products(j, sw, block, lo, hi);
      }
      return;
    }
    if (!whole) {
      sw.from = std::max(1, first_row - j.reach);
      window_last = static_cast<int32_t>(std::min<int64_t>(int64_t(last_row) + j.reach, j.n));
      std::vector<double>& window = j.windows[worker];
      const size_t size = static_cast<size_t>(window_last - sw.from + 1);
      if (window.size() < size) window.resize(size);
      sw.at = window.data();
      make_direction(j, sw, sw.from, first_row - 1, false);
      made = first_row - 1;
    }
    for (int block = first; block <= last; ++block) {
      const int32_t lo = (block - 1) * kDiagonalBlock + 1;
      const int32_t hi = block_last_row(block, j.n);
      const int32_t needed =
          static_cast<int32_t>(std::min<int64_t>(int64_t(hi) + j.reach, window_last));
      if (needed > made) {
        const int32_t own_end = std::min(needed, last_row);
        if (own_end > made) make_direction(j, sw, made + 1, own_end, true);
        if (needed > own_end) make_direction(j, sw, std::max(made, own_end) + 1, needed, false);
        made = needed;
      }
      block_products(j, sw, block, lo, hi);
    }
    return;
  }
  for (int block = first; block <= last; ++block) {
    const int32_t lo = (block - 1) * kDiagonalBlock + 1;
    const int32_t hi = block_last_row(block, j.n);
    long double* sums = j.sums + 3 * static_cast<size_t>(block);
    switch (j.pass) {
      case DiagonalStep::kDirection:
        make_direction(j, sw, lo, hi, true);
        break;
      case DiagonalStep::kProducts:
        block_products(j, sw, block, lo, hi);
        break;
      default: {
        double* __restrict x = j.x;
        double* __restrict r = j.r;
        const double* __restrict p = j.p;
        const double* __restrict q = j.q;
        const double alpha = j.alpha;
        long double rr = 0, r4 = 0, x4 = 0;
        const int32_t counted = std::min(hi, j.count);
        for (int32_t i = lo; i <= hi; ++i) {
          const double xi = __builtin_fma(alpha, p[i], x[i]);
          const double ri = __builtin_fma(-alpha, q[i], r[i]);
          x[i] = xi;
          r[i] = ri;
          const long double r2 = static_cast<long double>(ri) * ri;
          rr += r2;
          if (i <= counted) {
            const long double x2 = static_cast<long double>(xi) * xi;
            r4 += r2 * r2;
            x4 += x2 * x2;
          }
        }
        sums[0] = rr;
        sums[1] = r4;
        sums[2] = x4;
        break;
      }
    }
  }
}

// The same passes with and without the machine's fused multiply-add (the
// library's fma rounds the same way, only slower).
__attribute__((target("fma"))) void diagonal_blocks_fma(const DiagonalStep& j, int first,
                                                        int last, int worker) {
  diagonal_blocks(j, first, last, worker);
}

void diagonal_blocks_plain(const DiagonalStep& j, int first, int last, int worker) {
  diagonal_blocks(j, first, last, worker);
}

const bool kHardwareFma = (__builtin_cpu_init(), __builtin_cpu_supports("fma"));

void diagonal_worker(void* data, int first, int last, int worker, int) {
  const DiagonalStep& j = *static_cast<const DiagonalStep*>(data);
  if (kHardwareFma)
    diagonal_blocks_fma(j, first, last, worker);
  else
    diagonal_blocks_plain(j, first, last, worker);
}

}  // namespace

// The factor's rows cut at the diagonal into two packed arrays: the strict
// lower part (columns ascending) and the strict upper part (columns
// descending, so a backward sweep reads it forward), with the diagonal
// apart. A third of the memory traffic of the row records.
struct SparseCG::PackedTriangles {
  std::vector<int32_t> lstart, lcol, ustart, ucol;
  std::vector<double> lval, uval, diag;
};

namespace {

// The packed copy's arrays, left unset until the fill on the workers writes
// them (a vector would first clear them on one thread, touching every page
// there). Large ones ask for huge pages: the first touch of tens of
// megabytes in small pages costs more than the pass that writes them.
constexpr size_t kHugePage = size_t(2) << 20;

struct SlotsFree {
  void operator()(void* p) const { std::free(p); }
};

template <class T>
class Slots {
 public:
  void allocate(size_t count) {
    const size_t bytes = count * sizeof(T);
    void* p = nullptr;
    if (bytes >= 4 * kHugePage) {
      p = std::aligned_alloc(kHugePage, (bytes + kHugePage - 1) / kHugePage * kHugePage);
      if (p) madvise(p, bytes, MADV_HUGEPAGE);  // a refusal leaves small pages
    }
    if (!p) p = std::malloc(std::max<size_t>(bytes, 1));
    if (!p) throw std::bad_alloc();
    data_.reset(static_cast<T*>(p));
    size_ = count;
  }
  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  bool empty() const { return size_ == 0; }

 private:
  std::unique_ptr<T, SlotsFree> data_;
  size_t size_ = 0;
};

}  // namespace

// Row k of the copy is the matrix's row order[k] (k itself without the band
// numbering), its entries in their order, with columns renumbered alike.
struct SparseCG::PackedRows {
  int32_t n = 0;
  int64_t entries = 0;
  bool banded = false;
  bool plain_chosen = false;          // the matrix's numbering was narrow already
  int32_t reach = 0;                  // of the columns from their rows
  std::vector<int32_t> order, place;  // band numbering: new to old, old to new
  std::vector<int64_t> start;         // row k: slots start[k] + 1 .. start[k + 1]
  Slots<int16_t> near;                // column - k, when every entry lies that near
  Slots<int32_t> col;                 // or the column
  Slots<double> val;
  std::vector<double> d;  // the diagonal preconditioner in the band numbering
  // By worker number: the diagonal step's s over its rows and their reach.
  std::vector<std::vector<double>> windows;
  SetupKey key;           // the set-up whose matrix the values are
  bool keyed = false;
};

void SparseCG::drop_packed() {
  delete packed_;
  packed_ = nullptr;
}

void SparseCG::pack_factor() {
  drop_packed();
  const SparseMatrix& F = *factor_;
  const int32_t n = F.N;
  auto* t = new PackedTriangles;
  t->lstart.assign(static_cast<size_t>(n) + 2, 0);
  t->ustart.assign(static_cast<size_t>(n) + 2, 0);
  t->diag.assign(static_cast<size_t>(n) + 1, 0.0);
  for (int32_t i = 1; i <= n; ++i) {
    const LDVector& r = F.row[i];
    int32_t d = 1;
    while (d <= r.len && r.index[d] < i) ++d;
    t->lstart[i] = static_cast<int32_t>(t->lcol.size());
    for (int32_t p = 1; p < d; ++p) {
      t->lcol.push_back(r.index[p]);
      t->lval.push_back(r.value[p]);
    }
    // A row with no entry at or right of the diagonal has no factor value:
    // the sweeps then leave the remainder unscaled, as the row solves do.
    const bool has_diagonal = d <= r.len;
    t->diag[i] = has_diagonal ? r.value[d] : 1.0;
    t->ustart[i] = static_cast<int32_t>(t->ucol.size());
    for (int32_t p = r.len; has_diagonal && p > d; --p) {
      t->ucol.push_back(r.index[p]);
      t->uval.push_back(r.value[p]);
    }
  }
  t->lstart[n + 1] = static_cast<int32_t>(t->lcol.size());
  t->ustart[n + 1] = static_cast<int32_t>(t->ucol.size());
  packed_ = t;
}

namespace {

// x = L^-T p with the packed upper part: the far entries first, so only
// the nearest one waits for the value just computed. With r given, p is
// first updated to r + beta p on the way (as zaxpy forms it).
void packed_backward(const std::vector<int32_t>& start, const std::vector<int32_t>& col,
                     const std::vector<double>& val, const std::vector<double>& diag, int32_t n,
                     double* x, double* p, const double* r, double beta) {
  const long double b_ld = beta;
  for (int32_t i = n; i >= 1; --i) {
    const int32_t b = start[i], e = start[i + 1];
    if (r) p[i] = static_cast<double>(r[i] + b_ld * p[i]);
    long double rest = p[i];
    for (int32_t k = b; k < e - 1; ++k) rest -= static_cast<long double>(val[k]) * x[col[k]];
    if (e > b) rest -= static_cast<long double>(val[e - 1]) * x[col[e - 1]];
    x[i] = static_cast<double>(rest * diag[i]);
  }
}

// The forward half of the split fused with the product it follows:
// q = L^-1 (A s), with (A s)[i] rounded to double as the separate product
// stores it. Returns p . q.
long double packed_forward_of_product(const std::vector<int32_t>& start,
                                      const std::vector<int32_t>& col,
                                      const std::vector<double>& val,
                                      const std::vector<double>& diag, int32_t n,
                                      const int64_t* a_start, const int32_t* a_col,
                                      const double* a_val, double* q, const double* s,
                                      const double* p) {
  long double pq = 0;
  for (int32_t i = 1; i <= n; ++i) {
    long double as = 0;
    for (int64_t k = a_start[i] + 1; k <= a_start[i + 1]; ++k)
      as += static_cast<long double>(a_val[k]) * s[a_col[k]];
    const int32_t b = start[i], e = start[i + 1];
    long double rest = static_cast<long double>(static_cast<double>(as));
    for (int32_t k = b; k < e - 1; ++k) rest -= static_cast<long double>(val[k]) * q[col[k]];
    if (e > b) rest -= static_cast<long double>(val[e - 1]) * q[col[e - 1]];
    const double qi = static_cast<double>(rest * diag[i]);
    q[i] = qi;
    pq += static_cast<long double>(p[i]) * qi;
  }
  return pq;
}

}  // namespace

// ---- products and vector helpers ----

namespace {

// Runs one product of the iteration. A product that failed leaves its
// result stale, so the solve cannot go on: the failure is reported and the
// driver ends with status -3. Stop and close requests pass unchanged.
template <class Product>
void checked_product(const char* what, Product&& product) {
  try {
    product();
  } catch (const RTException& e) {
    if (e.category() != RTException::stop_exec && e.category() != RTException::sys_err) throw;
    if (FILE* f = debug_file())
      std::fprintf(f, "SPARSECG %s failed: %s\n", what, e.message() ? e.message() : "");
    throw KrylovFailure{};
  }
}

}  // namespace

void SparseCG::diagonal_step() {
  DVector &r = w(1), &p = w(2), &s = w(3), &q = w(4);
  DVector& x = *x_;
  const int32_t n = matrix_->N;
  if (s.len != n) s.resize(n, -1);
  if (q.len != n) q.resize(n, -1);
  ServiceThreadVector* pool = n >= kSparseThreadMinRows ? product_pool() : nullptr;
  const int blocks = static_cast<int>((int64_t(n) + kDiagonalBlock - 1) / kDiagonalBlock);
  std::vector<long double> sums(3 * (static_cast<size_t>(blocks) + 1), 0.0L);
  // The band numbering is taken only when the norms run over every row.
  const int32_t count = banded_ ? n : std::min(norm_count_, n);
  PackedRows& t = *rows_;
  // One pass for the direction and the products, but on workers with
  // whole columns: their windows would each reach over most of s.
  const bool one_pass = pool == nullptr || !t.near.empty();
  // On workers the new direction goes to a second vector.
  double* p_out = p.data;
  if (p_pending_ && one_pass && pool != nullptr) {
    if (work_count_ < 5) {
      work_[5] = pool_->get_work(n, n);
      work_count_ = 5;
    }
    if (w(5).len != n) w(5).resize(n, -1);
    p_out = w(5).data;
  }
  const size_t worker_count = pool != nullptr ? static_cast<size_t>(pool->count()) + 1 : 1;
  if (one_pass && t.windows.size() < worker_count) t.windows.resize(worker_count);
  // Two blocks and four reaches: a slide every few blocks, each moving the
  // two reaches the next rows still read.
  const int64_t slide = 2 * (int64_t(kDiagonalBlock) + 2 * int64_t(t.reach));
  DiagonalStep job{t.start.data(),
                   t.near.empty() ? nullptr : t.near.data(),
                   t.col.empty() ? nullptr : t.col.data(),
                   t.val.data(),
                   banded_ ? t.d.data() : diag_.data,
                   x.data, r.data, p.data, s.data, q.data, p_out, n, count,
                   // A copy with whole columns may have been made for ICCG,
                   // without its reach: s is then made whole before the
                   // products.
                   t.near.empty() ? n : t.reach,
                   !t.near.empty() && slide < n ? static_cast<int32_t>(slide) : 0, p_pending_,
                   beta_, 0.0,
                   DiagonalStep::kDirection, sums.data(), t.windows.data()};
  auto run = [&](DiagonalStep::Pass pass, int64_t work) {
    job.pass = pass;
    if (pool)
      pool->parallel_service_any_cut(diagonal_worker, &job, blocks, "SparseCG::diagonal_step",
                                     work);
    else
      diagonal_worker(&job, 1, blocks, 0, 0);
  };
  auto total = [&](int k) {
    long double t = 0;
    for (int block = 1; block <= blocks; ++block) t += sums[3 * static_cast<size_t>(block) + k];
    return t;
  };
  checked_product("matrix product", [&] {
    // The product's multiply-adds, and per row the scaling and the dot.
    if (one_pass) {
      run(DiagonalStep::kDirectionAndProducts, t.entries + 3 * int64_t(n));
    } else {
      run(DiagonalStep::kDirection, n);
      run(DiagonalStep::kProducts, t.entries + 2 * int64_t(n));
    }
  });
  if (p_out != p.data) {
    std::swap(work_[2], work_[5]);
    job.p = p_out;
  }
  alpha_ = guarded_ratio(rho_, static_cast<double>(total(0)));
  job.alpha = alpha_;
  run(DiagonalStep::kUpdates, 2 * int64_t(n));
  const long double rr = total(0), r4 = total(1), x4 = total(2);
  const double rho_old = rho_;
  rho_ = static_cast<double>(rr);
  beta_ = guarded_ratio(rho_, rho_old);
  p_pending_ = true;
  rnorm_ = count > 0 ? static_cast<double>(std::sqrt(std::sqrt(r4 / count))) : 0;
  xnorm_fused_ = count > 0 ? static_cast<double>(std::sqrt(std::sqrt(x4 / count))) : 0;
  xnorm_ready_ = true;
}

ServiceThreadVector* SparseCG::product_pool() const {
  return workers_ != nullptr && workers_->count() >= 2 ? workers_ : nullptr;
}

void SparseCG::matvec(DVector& y, const DVector& x) {
  checked_product("matrix product",
                  [&] { SparseMatrix::mvthread(*matrix_, y, x, product_pool()); });
}

void SparseCG::matvec_t(DVector& y, const DVector& x) {
  ensure_transpose();
  checked_product("transposed product",
                  [&] { SparseMatrix::mvthread(*transpose_, y, x, product_pool()); });
}

void SparseCG::factor_mv(DVector& y, const DVector& x) {
  checked_product("preconditioner product",
                  [&] { SparseMatrix::mvthread(*factor_, y, x, product_pool()); });
}

void SparseCG::factor_mtv(DVector& y, const DVector& x) {
  checked_product("preconditioner product",
                  [&] { SparseMatrix::mtvthread(*factor_, y, x, product_pool(), *pool_); });
}

double SparseCG::dot(const DVector& a, const DVector& b) {
  return a.dot(b, 0, vpool_);
}

double SparseCG::norm(const DVector& v) const {
  return v.norm(norm_power_, norm_count_);
}

void SparseCG::ensure_transpose() {
  if (transpose_ != nullptr) return;
  transpose_ = new SparseMatrix();
  transpose_->transpose_of(*matrix_);
}

void SparseCG::take_work(int count) {
  give_work();
  const int32_t n = matrix_->N;
  for (int i = 1; i <= count; ++i) {
    work_[i] = pool_->get_work(n, n);
    work_count_ = i;
  }
}

void SparseCG::give_work() {
  for (int i = 1; i <= work_count_; ++i) {
    if (work_[i]) pool_->free_work(*work_[i]);
    work_[i] = nullptr;
  }
  work_count_ = 0;
}

// ---- preconditioned operators ----

void SparseCG::precon_solve(DVector& out, DVector* scratch, const DVector& in) {
  if (out.len != in.len) out.resize(in.len, -1);
  switch (precon_) {
    case SparseCGStrategy::kNoPrecon:
      out.copy(in, vpool_);
      return;
    case SparseCGStrategy::kDInv:
    case SparseCGStrategy::kAtA:
      out.prod(diag_, in, vpool_);
      return;
    case SparseCGStrategy::kBInv: {
      if (&out != &in) {
        factor_mv(out, in);
        return;
      }
      DVector* s = scratch ? scratch : pool_->get_work(in.len, in.len);
      s->copy(in, vpool_);
      factor_mv(out, *s);
      if (!scratch) pool_->free_work(*s);
      return;
    }
    case SparseCGStrategy::kILU:
      if (factor_is_cholesky_)
        cholesky_solve(*factor_, out, in);
      else
        ilu_solve(*factor_, out, diag_, in);
      return;
    case SparseCGStrategy::kBLU:
      out.copy(in, vpool_);
      band_.solve_pivot(out);
      return;
    case SparseCGStrategy::kBlockInv:
      out.copy(in, vpool_);
      blockf_.block_solve(out, blockp_, 'N');
      return;
    default:
      illegal_precon();
  }
}

void SparseCG::precon_solve_t(DVector& out, DVector* scratch, const DVector& in) {
  if (out.len != in.len) out.resize(in.len, -1);
  switch (precon_) {
    case SparseCGStrategy::kNoPrecon:
      out.copy(in, vpool_);
      return;
    case SparseCGStrategy::kDInv:
    case SparseCGStrategy::kAtA:
      out.prod(diag_, in, vpool_);
      return;
    case SparseCGStrategy::kBInv: {
      if (&out != &in) {
        factor_mtv(out, in);
        return;
      }
      DVector* s = scratch ? scratch : pool_->get_work(in.len, in.len);
      s->copy(in, vpool_);
      factor_mtv(out, *s);
      if (!scratch) pool_->free_work(*s);
      return;
    }
    case SparseCGStrategy::kILU:
      if (factor_is_cholesky_)
        cholesky_solve(*factor_, out, in);
      else
        ilu_solvet(*factor_, out, diag_, in);
      return;
    case SparseCGStrategy::kBLU:
      if (!band_t_built_) illegal_precon();
      out.copy(in, vpool_);
      band_t_.solve_pivot(out);
      return;
    case SparseCGStrategy::kBlockInv:
      out.copy(in, vpool_);
      blockf_.block_solve(out, blockp_, 'T');
      return;
    default:
      illegal_precon();
  }
}

void SparseCG::right_solve(DVector& out, DVector* scratch, const DVector& in) {
  precon_solve(out, scratch, in);
}

void SparseCG::split_first(DVector& out, const DVector& in) {
  if (out.len != in.len) out.resize(in.len, -1);
  switch (precon_) {
    case SparseCGStrategy::kNoPrecon:
      out.copy(in, vpool_);
      return;
    case SparseCGStrategy::kDInv:
    case SparseCGStrategy::kAtA:
      out.prod(diag_, in, vpool_);
      return;
    case SparseCGStrategy::kBInv:
      factor_mv(out, in);
      return;
    case SparseCGStrategy::kILU:
      if (!factor_is_cholesky_) illegal_precon();
      cholesky_forward(*factor_, out, in);
      return;
    case SparseCGStrategy::kBLU:
      band_.forward_solve(out, in);
      return;
    default:
      illegal_precon();
  }
}

void SparseCG::split_second(DVector& x) {
  switch (precon_) {
    case SparseCGStrategy::kNoPrecon:
      return;
    case SparseCGStrategy::kDInv:
    case SparseCGStrategy::kAtA:
      x.mul(diag_, vpool_);
      return;
    case SparseCGStrategy::kBInv: {
      DVector* s = pool_->get_work(x.len, x.len);
      s->copy(x, vpool_);
      factor_mv(x, *s);
      pool_->free_work(*s);
      return;
    }
    case SparseCGStrategy::kILU:
      if (!factor_is_cholesky_) illegal_precon();
      cholesky_backward(*factor_, x, x);
      return;
    case SparseCGStrategy::kBLU:
      band_.back_solve(x, x);
      return;
    default:
      illegal_precon();
  }
}

void SparseCG::split_product(DVector& out, DVector& scratch, const DVector& in) {
  switch (precon_) {
    case SparseCGStrategy::kNoPrecon:
      matvec(out, in);
      return;
    case SparseCGStrategy::kDInv:
    case SparseCGStrategy::kAtA:
      scratch.prod(diag_, in, vpool_);
      matvec(out, scratch);
      out.mul(diag_, vpool_);
      return;
    case SparseCGStrategy::kBInv:
      factor_mv(scratch, in);
      matvec(out, scratch);
      scratch.copy(out, vpool_);
      factor_mv(out, scratch);
      return;
    case SparseCGStrategy::kILU:
      if (!factor_is_cholesky_) illegal_precon();
      cholesky_backward(*factor_, scratch, in);
      matvec(out, scratch);
      cholesky_forward(*factor_, out, out);
      return;
    case SparseCGStrategy::kBLU:
      band_.back_solve(scratch, in);
      matvec(out, scratch);
      band_.forward_solve(out, out);
      return;
    default:
      illegal_precon();
  }
}

void SparseCG::left_product(DVector& out, DVector& scratch, const DVector& in) {
  matvec(scratch, in);
  precon_solve(out, nullptr, scratch);
}

void SparseCG::right_product(DVector& out, DVector& scratch, const DVector& in) {
  right_solve(scratch, nullptr, in);
  matvec(out, scratch);
}

void SparseCG::left_product_t(DVector& out, DVector& scratch, const DVector& in) {
  precon_solve_t(scratch, nullptr, in);
  matvec_t(out, scratch);
}

void SparseCG::shadow_vector(DVector& out, const DVector& r) {
  const int32_t n = r.len;
  if (out.len != n) out.resize(n, -1);
  RANTABLE& table = strategy_ && strategy_->random ? *strategy_->random : global_random_table;
  switch (rt_) {
    case SparseCGStrategy::kCGOne:
      out.fill(1.0);
      return;
    case SparseCGStrategy::kCGRandom:
      out.fill_random(table, 0, rnorm_);
      return;
    case SparseCGStrategy::kCGCopy: {
      int32_t zeros = 0;
      for (int32_t i = 1; i <= n; ++i)
        if (r[i] == 0) ++zeros;
      // A residual that is nearly all zeros makes a poor shadow.
      if (zeros >= static_cast<int32_t>(0.98 * n) && zeros < n)
        out.fill_random(table, 0, rnorm_);
      else
        out.copy(r, vpool_);
      return;
    }
    default:
      return;
  }
}

// ---- the methods ----

void SparseCG::orthomin(int phase) {
  // r, p, scratch, q
  switch (phase) {
    case 0:
      take_work(4);
      return;
    case 1: {
      DVector &r = w(1), &p = w(2);
      p_pending_ = false;
      banded_ = false;
      const int32_t n = matrix_->N;
      const bool diagonal = diagonal_fused();
      const bool fused =
          (diagonal || iccg_fused()) && pack_rows(diagonal && std::min(norm_count_, n) == n);
      if (!fused) drop_packed_rows();
      if (banded_)
        banded_start();
      else
        split_first(r, *b_);
      p.copy(r, vpool_);
      // The fused iterations' first sum by blocks too, so that no sum of
      // the solve depends on the worker count.
      rho_ = fused ? static_cast<double>(blocked_selfdot(r.data, r.len)) : dot(r, r);
      r0_ = rnorm_ = norm(r);
      return;
    }
    case 2: {
      DVector &r = w(1), &p = w(2), &s = w(3), &q = w(4);
      DVector& x = *x_;
      if (iccg_fused() && rows_ready()) {
        // ICCG: the same operations in two passes over the matrices and one
        // over the vectors.
        const int32_t n = matrix_->N;
        if (q.len != n) q.resize(n, -1);
        const PackedTriangles& t = *packed_;
        if (s.len != n) s.resize(n, -1);
        // The direction update of the previous iteration is made here.
        packed_backward(t.ustart, t.ucol, t.uval, t.diag, n, s.data, p.data,
                        p_pending_ ? r.data : nullptr, beta_);
        // The product stays fused and serial with a pool too: split off
        // onto 8 workers it made the iteration slower (bench/krylov_bench),
        // the two sweeps being serial anyway.
        const long double pq = packed_forward_of_product(
            t.lstart, t.lcol, t.lval, t.diag, n, rows_->start.data(), rows_->col.data(),
            rows_->val.data(), q.data, s.data, p.data);
        alpha_ = guarded_ratio(rho_, static_cast<double>(pq));
        long double rr, r4, x4;
        const int32_t count = std::min(norm_count_, n);
        update_with_norms(x.data, r.data, p.data, q.data, alpha_, n, count, rr, r4, x4);
        const double rho_old = rho_;
        rho_ = static_cast<double>(rr);
        beta_ = guarded_ratio(rho_, rho_old);
        p_pending_ = true;
        rnorm_ = count > 0 ? static_cast<double>(std::sqrt(std::sqrt(r4 / count))) : 0;
        xnorm_fused_ = count > 0 ? static_cast<double>(std::sqrt(std::sqrt(x4 / count))) : 0;
        xnorm_ready_ = true;
        return;
      }
      if (diagonal_fused() && rows_ready()) {
        diagonal_step();
        return;
      }
      split_product(q, s, p);
      alpha_ = guarded_ratio(rho_, dot(p, q));
      x.zaxpy(x, alpha_, p, vpool_);
      r.zaxpy(r, -alpha_, q, vpool_);
      const double rho_old = rho_;
      rho_ = dot(r, r);
      beta_ = guarded_ratio(rho_, rho_old);
      p.zaxpy(r, beta_, p, vpool_);
      rnorm_ = norm(r);
      return;
    }
    case 3:
      if (banded_)
        banded_finish(true);
      else
        split_second(*x_);
      return;
    case 4:
      // A solve that failed on the way leaves the unscaled iterate.
      banded_finish(false);
      give_work();
      return;
    default:
      return;
  }
}

bool SparseCG::iccg_fused() const {
  return precon_ == SparseCGStrategy::kILU && factor_is_cholesky_ && packed_ && norm_power_ == 4 &&
         matrix_->N == factor_->N;
}

bool SparseCG::diagonal_fused() const {
  return (precon_ == SparseCGStrategy::kDInv || precon_ == SparseCGStrategy::kAtA) &&
         norm_power_ == 4 && diag_.len == matrix_->N && matrix_->M == matrix_->N;
}

int32_t SparseCG::packed_reach() const {
  return rows_ != nullptr ? rows_->reach : 0;
}

bool SparseCG::rows_ready() const {
  return rows_ != nullptr && rows_->n == matrix_->N;
}

namespace {

// One pass over the matrix's rows for the packed copy, on blocks of
// kDiagonalBlock rows of the matrix, read in their order (taken in the band
// numbering, each would wait on memory); the copy's rows are written where
// they lie. kColumns copies the columns alone into one array in the
// matrix's numbering, with their reach from the row (-1 for a column
// outside the matrix); kFill makes the copy, its columns from that array
// when given; kRefresh copies the values again, finding whether the pattern
// is still the copy's (1 where it is not).
struct RowsJob {
  enum Task { kColumns, kFill, kRefresh };
  const LDVector* rows;
  const int32_t* place;     // null: the matrix's own numbering
  const int64_t* start;     // of the copy, or of kColumns' array
  const int32_t* from_col;  // kFill: kColumns' array, with its rows at
  const int64_t* from_start;
  int16_t* near;
  int32_t* col;
  double* val;
  int32_t n;
  Task task;
  int32_t* result;  // per block
};

void rows_worker(void* data, int first, int last, int, int) {
  const RowsJob& j = *static_cast<const RowsJob*>(data);
  for (int block = first; block <= last; ++block) {
    const int32_t lo = (block - 1) * kDiagonalBlock + 1;
    const int32_t hi =
        static_cast<int32_t>(std::min<int64_t>(int64_t(block) * kDiagonalBlock, j.n));
    int32_t result = 0;
    for (int32_t i = lo; i <= hi && result >= 0; ++i) {
      if (j.place && j.task != RowsJob::kColumns) {
        // The copy's rows lie scattered in this order: ask for the ones a
        // few rows on, so that their misses overlap.
        if (i + 16 <= hi) __builtin_prefetch(j.start + j.place[i + 16]);
        if (i + 8 <= hi) {
          const int64_t ahead = j.start[j.place[i + 8]] + 1;
          if (j.near)
            __builtin_prefetch(j.near + ahead);
          else
            __builtin_prefetch(j.col + ahead);
          __builtin_prefetch(j.val + ahead, 1);
        }
      }
      const LDVector& r = j.rows[i];
      const int32_t k = j.place ? j.place[i] : i;
      const int64_t b = j.start[k];
      if (j.task == RowsJob::kRefresh && r.len != j.start[k + 1] - b) {
        result = 1;
        break;
      }
      if (r.len <= 0) continue;
      const int32_t* columns = j.from_col ? j.from_col + j.from_start[i] : r.index;
      for (int32_t p = 1; p <= r.len; ++p) {
        const int32_t c = columns[p];
        if (c < 1 || c > j.n) {
          result = j.task == RowsJob::kRefresh ? 1 : -1;
          break;
        }
        const int32_t at = j.place ? j.place[c] : c;
        switch (j.task) {
          case RowsJob::kColumns:
            j.col[b + p] = c;
            result = std::max(result, c > i ? c - i : i - c);
            break;
          case RowsJob::kFill:
            if (j.near)
              j.near[b + p] = static_cast<int16_t>(at - k);
            else
              j.col[b + p] = at;
            break;
          case RowsJob::kRefresh:
            if (j.near ? j.near[b + p] != at - k : j.col[b + p] != at) result = 1;
            break;
        }
      }
      if (result != 0 && j.task == RowsJob::kRefresh) break;
      if (j.task != RowsJob::kColumns && result >= 0)
        std::copy(r.value + 1, r.value + 1 + r.len, j.val + b + 1);
    }
    j.result[block] = result;
  }
}

// The reach of the columns from the row in the band numbering, over
// blocks of rows of kColumns' array (every column within the matrix).
struct ReachJob {
  const int64_t* start;
  const int32_t* col;
  const int32_t* place;
  int32_t n;
  int32_t* result;  // per block
};

void reach_worker(void* data, int first, int last, int, int) {
  const ReachJob& j = *static_cast<const ReachJob*>(data);
  for (int block = first; block <= last; ++block) {
    const int32_t lo = (block - 1) * kDiagonalBlock + 1;
    const int32_t hi =
        static_cast<int32_t>(std::min<int64_t>(int64_t(block) * kDiagonalBlock, j.n));
    int32_t reach = 0;
    for (int32_t i = lo; i <= hi; ++i) {
      const int32_t k = j.place[i];
      for (int64_t p = j.start[i] + 1; p <= j.start[i + 1]; ++p) {
        const int32_t at = j.place[j.col[p]];
        reach = std::max(reach, at > k ? at - k : k - at);
      }
    }
    j.result[block] = reach;
  }
}

}  // namespace

bool SparseCG::pack_rows(bool banded) {
  const SparseMatrix& A = *matrix_;
  const int32_t n = A.N;
  // ICCG's sweeps read the columns themselves in the matrix's numbering.
  const bool narrow = diagonal_fused();
  const int blocks = static_cast<int>((int64_t(n) + kDiagonalBlock - 1) / kDiagonalBlock);
  std::vector<int32_t> result(static_cast<size_t>(blocks) + 1, 0);
  ServiceThreadVector* pool = n >= kSparseThreadMinRows ? product_pool() : nullptr;
  auto run = [&](ServiceFunction worker, void* job, int64_t work) {
    if (pool)
      pool->parallel_service_any_cut(worker, job, blocks, "SparseCG::pack_rows", work);
    else
      worker(job, 1, blocks, 0, 0);
  };
  auto fails = [&] {
    return std::any_of(result.begin() + 1, result.end(), [](int32_t v) { return v < 0; });
  };
  auto widest = [&] { return *std::max_element(result.begin() + 1, result.end()); };
  auto keep = [&](PackedRows& t) {
    t.key = kept_key_;
    t.keyed = kept_ && matrix_keyed_;
    banded_ = t.banded;
    return true;
  };

  // A copy in the numbering and column form this solve would choose.
  const bool usable = rows_ != nullptr && rows_->n == n &&
                      (narrow ? (rows_->banded ? banded : rows_->plain_chosen || !banded)
                              : !rows_->banded && rows_->near.empty());
  if (usable) {
    PackedRows& t = *rows_;
    // The set-up found the matrix the copy was made or refreshed from.
    if (same_matrix_ && t.keyed && kept_ && t.key == kept_key_) return keep(t);
    RowsJob job{A.row,
                t.banded ? t.place.data() : nullptr,
                t.start.data(),
                nullptr,
                nullptr,
                t.near.empty() ? nullptr : t.near.data(),
                t.col.empty() ? nullptr : t.col.data(),
                t.val.data(),
                n,
                RowsJob::kRefresh,
                result.data()};
    run(rows_worker, &job, t.entries);
    if (std::all_of(result.begin() + 1, result.end(), [](int32_t v) { return v == 0; }))
      return keep(t);
  }

  drop_packed_rows();
  auto* t = new PackedRows;
  rows_ = t;
  t->n = n;
  std::vector<int64_t> from_start;
  Slots<int32_t> from_col;
  int32_t reach = INT32_MAX;
  if (narrow) {
    from_start.assign(static_cast<size_t>(n) + 2, 0);
    for (int32_t i = 1; i <= n; ++i) from_start[i + 1] = from_start[i] + A.row[i].len;
    from_col.allocate(static_cast<size_t>(from_start[n + 1]) + 1);
    RowsJob job{A.row, nullptr, from_start.data(), nullptr, nullptr, nullptr, from_col.data(),
                nullptr, n, RowsJob::kColumns, result.data()};
    run(rows_worker, &job, from_start[n + 1]);
    if (fails()) {
      drop_packed_rows();
      return false;
    }
    reach = widest();
    // A numbering whose columns all lie within 16-bit offsets keeps the
    // gathers of a row within a window the caches hold: it stays.
    t->plain_chosen = reach <= INT16_MAX;
    if (banded && !t->plain_chosen) {
      // The numbering walks the pattern many times: in one array, not in
      // the rows scattered over the heaps.
      t->banded = true;
      band_order(n, from_start.data(), from_col.data(), t->order, pool);
      t->place.assign(static_cast<size_t>(n) + 1, 0);
      for (int32_t k = 1; k <= n; ++k) t->place[t->order[k]] = k;
      ReachJob reaches{from_start.data(), from_col.data(), t->place.data(), n, result.data()};
      run(reach_worker, &reaches, from_start[n + 1]);
      reach = widest();
    }
  }
  t->start.assign(static_cast<size_t>(n) + 2, 0);
  int64_t at = 0;
  for (int32_t k = 1; k <= n; ++k) {
    t->start[k] = at;
    at += A.row[t->banded ? t->order[k] : k].len;
  }
  t->start[n + 1] = t->entries = at;
  // A copy of the whole matrix: on the workers it is a small part of the
  // solve's time instead of a serial pass of tens of milliseconds.
  if (reach <= INT16_MAX)
    t->near.allocate(static_cast<size_t>(t->entries) + 1);
  else
    t->col.allocate(static_cast<size_t>(t->entries) + 1);
  t->val.allocate(static_cast<size_t>(t->entries) + 1);
  RowsJob job{A.row,
              t->banded ? t->place.data() : nullptr,
              t->start.data(),
              from_col.empty() ? nullptr : from_col.data(),
              from_start.empty() ? nullptr : from_start.data(),
              t->near.empty() ? nullptr : t->near.data(),
              t->col.empty() ? nullptr : t->col.data(),
              t->val.data(),
              n,
              RowsJob::kFill,
              result.data()};
  run(rows_worker, &job, t->entries);
  if (fails()) {
    drop_packed_rows();
    return false;
  }
  t->reach = narrow ? reach : 0;
  ++packings_;
  return keep(*t);
}

void SparseCG::drop_packed_rows() {
  delete rows_;
  rows_ = nullptr;
}

void SparseCG::banded_start() {
  DVector& r = w(1);
  PackedRows& t = *rows_;
  const int32_t n = t.n;
  if (r.len != n) r.resize(n, -1);
  t.d.resize(static_cast<size_t>(n) + 1);
  const DVector& b = *b_;
  for (int32_t k = 1; k <= n; ++k) {
    const int32_t i = t.order[k];
    t.d[k] = diag_[i];
    r[k] = diag_[i] * b[i];
  }
  x_banded_ = true;
}

void SparseCG::banded_finish(bool scale) {
  if (!x_banded_) return;
  x_banded_ = false;
  DVector& x = *x_;
  const PackedRows& t = *rows_;
  const int32_t n = t.n;
  std::vector<double> caller(static_cast<size_t>(n) + 1);
  for (int32_t k = 1; k <= n; ++k) caller[t.order[k]] = scale ? x[k] * t.d[k] : x[k];
  for (int32_t i = 1; i <= n; ++i) x[i] = caller[i];
}

void SparseCG::lanczos(int phase) {
  // r, p, scratch, q, r^, p^, t
  switch (phase) {
    case 0:
      take_work(7);
      ensure_transpose();
      return;
    case 1: {
      DVector &r = w(1), &p = w(2), &s = w(3), &rh = w(5), &ph = w(6);
      precon_solve(r, &s, *b_);
      p.copy(r, vpool_);
      r0_ = rnorm_ = norm(r);
      shadow_vector(rh, r);
      ph.copy(rh, vpool_);
      rho_ = dot(rh, r);
      sigma_ = 0;
      alpha_ = 0;
      return;
    }
    case 2: {
      DVector &r = w(1), &p = w(2), &s = w(3), &q = w(4), &rh = w(5), &ph = w(6), &t = w(7);
      DVector& x = *x_;
      left_product_t(t, s, ph);
      left_product(q, s, p);
      sigma_ = dot(ph, q);
      if (sigma_ != 0)
        alpha_ = rho_ / sigma_;
      else
        sigma_ = 1;
      if (alpha_ == 0) alpha_ = 0.01;
      x.zaxpy(x, alpha_, p, vpool_);
      r.zaxpy(r, -alpha_, q, vpool_);
      rh.zaxpy(rh, -alpha_, t, vpool_);
      const double rho_old = rho_ != 0 ? rho_ : 1;
      rho_ = dot(rh, r);
      beta_ = rho_ / rho_old;
      if (beta_ == 0) beta_ = 1;
      p.zaxpy(r, beta_, p, vpool_);
      ph.zaxpy(rh, beta_, ph, vpool_);
      rnorm_ = norm(r);
      return;
    }
    case 4:
      give_work();
      return;
    default:
      return;
  }
}

void SparseCG::lanczos2(int phase) {
  // r, v, Av, w, u, r~, v~, Av~, w~, u~, scratch
  switch (phase) {
    case 0:
      take_work(11);
      ensure_transpose();
      return;
    case 1: {
      DVector &r = w(1), &v = w(2), &av = w(3), &u = w(5), &rt = w(6), &vt = w(7), &avt = w(8),
              &ut = w(10), &s = w(11);
      precon_solve(r, &s, *b_);
      r0_ = rnorm_ = norm(r);
      shadow_vector(rt, r);
      left_product(u, s, r);
      const double h = 2 * dot(u, rt);
      sign_ = h < 0 ? -1 : 1;
      beta_ = std::sqrt(std::fabs(h));
      const double c = beta_ != 0 ? 1 / beta_ : 1;
      v.twosum(c, r, 0.0, r, vpool_);
      vt.twosum(c, rt, 0.0, rt, vpool_);
      left_product(av, s, v);
      left_product_t(avt, s, vt);
      u.copy(av, vpool_);
      ut.copy(avt, vpool_);
      return;
    }
    case 2: {
      DVector &r = w(1), &v = w(2), &av = w(3), &ww = w(4), &u = w(5), &rt = w(6), &vt = w(7),
              &avt = w(8), &wt = w(9), &ut = w(10), &s = w(11);
      DVector& x = *x_;
      const double delta = sign_ * (dot(rt, v) + dot(r, vt));
      x.zaxpy(x, delta, v, vpool_);
      r.zaxpy(r, -delta, u, vpool_);
      rt.zaxpy(rt, -delta, ut, vpool_);
      gamma_ = dot(ut, av) + dot(u, avt);
      ww.zaxpy(av, -gamma_ * sign_, v, vpool_);
      wt.zaxpy(avt, -gamma_ * sign_, vt, vpool_);
      left_product(u, s, ww);
      const double h = 2 * dot(u, wt);
      const double sign_old = sign_;
      sign_ = h < 0 ? -1 : 1;
      beta_ = std::sqrt(std::fabs(h));
      const double f = -beta_ * sign_old * sign_;
      av.twosum(f, v, 0.0, v, vpool_);
      avt.twosum(f, vt, 0.0, vt, vpool_);
      const double t = beta_ != 0 ? 1 / beta_ : 1;
      v.twosum(t, ww, 0.0, ww, vpool_);
      vt.twosum(t, wt, 0.0, wt, vpool_);
      left_product(u, s, v);
      left_product_t(ut, s, vt);
      av.add(u, vpool_);
      avt.add(ut, vpool_);
      rnorm_ = norm(r);
      return;
    }
    case 4:
      give_work();
      return;
    default:
      return;
  }
}

void SparseCG::vandenberg(int phase) {
  // r, p, z1, z2
  switch (phase) {
    case 0:
      take_work(4);
      ensure_transpose();
      return;
    case 1: {
      DVector &r = w(1), &p = w(2), &z1 = w(3), &z2 = w(4);
      if (precon_ < SparseCGStrategy::kNoPrecon || precon_ >= SparseCGStrategy::kBlockInv)
        illegal_precon();
      sigma_ = 0;
      r.copy(*b_, vpool_);
      matvec_t(z2, r);
      if (precon_ == SparseCGStrategy::kNoPrecon) {
        gamma_ = dot(z2, z2);
        p.copy(z2, vpool_);
      } else {
        precon_solve_t(z1, nullptr, z2);
        precon_solve(p, nullptr, z1);
        gamma_ = dot(z1, z1);
      }
      r0_ = rnorm_ = norm(r);
      return;
    }
    case 2: {
      DVector &r = w(1), &p = w(2), &z1 = w(3), &z2 = w(4);
      DVector& x = *x_;
      matvec(z2, p);
      sigma_ = dot(z2, z2);
      alpha_ = sigma_ != 0 ? gamma_ / sigma_ : gamma_;
      x.zaxpy(x, alpha_, p, vpool_);
      r.zaxpy(r, -alpha_, z2, vpool_);
      rnorm_ = norm(r);
      const double gamma_old = gamma_ != 0 ? gamma_ : 1;
      matvec_t(z2, r);
      if (precon_ == SparseCGStrategy::kNoPrecon) {
        gamma_ = dot(z2, z2);
      } else {
        precon_solve_t(z1, nullptr, z2);
        precon_solve(z2, nullptr, z1);
        gamma_ = dot(z1, z1);
      }
      beta_ = gamma_ / gamma_old;
      p.zaxpy(z2, beta_, p, vpool_);
      return;
    }
    case 4:
      give_work();
      return;
    default:
      return;
  }
}

void SparseCG::bicgstab(int phase) {
  // r, p, v, y, r^, s, t, y^, x~
  switch (phase) {
    case 0:
      take_work(9);
      return;
    case 1: {
      DVector &r = w(1), &p = w(2), &v = w(3), &rh = w(5);
      r.copy(*b_, vpool_);
      r0_ = rnorm_ = norm(r);
      shadow_vector(rh, r);
      p.fill(0.0);
      v.fill(0.0);
      rho_ = alpha_ = omega_ = 1;
      return;
    }
    case 2: {
      DVector &r = w(1), &p = w(2), &v = w(3), &y = w(4), &rh = w(5), &s = w(6), &t = w(7),
              &yh = w(8), &xt = w(9);
      DVector& x = *x_;
      const double rho_old = rho_;
      rho_ = dot(rh, r);
      beta_ = (rho_old != 0 ? rho_ / rho_old : 1) * (omega_ != 0 ? alpha_ / omega_ : alpha_);
      y.zaxpy(p, -omega_, v, vpool_);
      p.zaxpy(r, beta_, y, vpool_);
      right_product(v, yh, p);
      const double e = dot(rh, v);
      alpha_ = e != 0 ? rho_ / e : rho_;
      xt.zaxpy(x, alpha_, yh, vpool_);
      s.zaxpy(r, -alpha_, v, vpool_);
      right_product(t, y, s);
      const double tt = dot(t, t);
      if (tt != 0) {
        omega_ = dot(t, s) / tt;
        x.zaxpy(xt, omega_, y, vpool_);
        r.zaxpy(s, -omega_, t, vpool_);
        rnorm_ = norm(r);
      } else {
        x.copy(xt, vpool_);
        r.copy(s, vpool_);
        rnorm_ = norm(s);
        // t = 0 from an s below rounding is convergence; with s of any
        // size the operator is singular on s.
        if (rnorm_ > kNegligible * r0_) throw KrylovFailure{};
        rnorm_ = 0;
      }
      return;
    }
    case 4:
      give_work();
      return;
    default:
      return;
  }
}

void SparseCG::qmrcgstab(int phase) {
  // r, p, v, d, r^, s, t, scratch, y
  switch (phase) {
    case 0:
      take_work(9);
      return;
    case 1: {
      DVector &r = w(1), &p = w(2), &v = w(3), &d = w(4), &rh = w(5);
      r.copy(*b_, vpool_);
      r0_ = rnorm_ = norm(r);
      shadow_vector(rh, r);
      p.fill(0.0);
      d.fill(0.0);
      v.fill(0.0);
      theta_ = eta_ = 0;
      rho_ = alpha_ = omega_ = 1;
      tau_ = r0_;
      return;
    }
    case 2: {
      DVector &r = w(1), &p = w(2), &v = w(3), &d = w(4), &rh = w(5), &s = w(6), &t = w(7),
              &sc = w(8), &y = w(9);
      DVector& x = *x_;
      const double rho_old = rho_;
      rho_ = dot(rh, r);
      beta_ = (rho_ / rho_old) * (alpha_ / omega_);
      y.zaxpy(p, -omega_, v, vpool_);
      p.zaxpy(r, beta_, y, vpool_);
      right_product(v, sc, p);
      const double e = dot(rh, v);
      alpha_ = e != 0 ? rho_ / e : rho_;
      s.zaxpy(r, -alpha_, v, vpool_);
      const double ns = norm(s);
      const double theta_h = tau_ != 0 ? ns / tau_ : ns;
      const double c_h = 1 / std::sqrt(1 + theta_h * theta_h);
      const double tau_h = tau_ * theta_h * c_h;
      const double eta_h = c_h * c_h * alpha_;
      d.zaxpy(p, theta_ * theta_ * eta_ / alpha_, d, vpool_);
      x.zaxpy(x, eta_h, d, vpool_);

      right_product(t, sc, s);
      const double tt = dot(t, t);
      if (tt == 0) {
        // s = 0: the quasi-residual vanished and x is the solution.
        r.copy(s, vpool_);
        rnorm_ = ns;
        if (rnorm_ > kNegligible * r0_) throw KrylovFailure{};
        rnorm_ = 0;
        return;
      }
      omega_ = dot(t, s) / tt;
      r.zaxpy(s, -omega_, t, vpool_);
      rnorm_ = norm(r);
      theta_ = rnorm_ / tau_h;
      const double c = 1 / std::sqrt(1 + theta_ * theta_);
      tau_ = tau_h * theta_ * c;
      eta_ = c * c * omega_;
      d.zaxpy(s, theta_h * theta_h * eta_h / omega_, d, vpool_);
      x.zaxpy(x, eta_, d, vpool_);
      return;
    }
    case 3:
      // The iteration ran on A R: x is mapped back by the same R.
      right_solve(*x_, &w(8), *x_);
      return;
    case 4:
      give_work();
      return;
    default:
      return;
  }
}
