// SparseMatrix: the threaded kernels. Each splits a row range over the
// worker pool (ServiceThreadVector::parallel_service); a worker writes only
// its own rows of the destination, or its own partial vector, so nothing
// locks. The kernels of the assembled system (fill, symmetry test, block
// move, two-sided scaling) hand their rows out in small tasks instead (see
// below). Everything the workers read is prepared before the split, and the
// record's shared fields (shape, map flag) are written by the calling thread
// only. Below kSparseThreadMinRows rows, or without a pool of two or more
// workers, the serial form runs.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "base/log.h"
#include "base/rt_exception.h"
#include "base/service_thread_vector.h"
#include "base/thread_context.h"
#include "containers/work_pools.h"
#include "solvers/sparse_checks.h"
#include "solvers/sparse_kernels.h"
#include "solvers/sparse_matrix.h"
#include "solvers/sparse_transform_body.h"

namespace {

bool use_pool(const ServiceThreadVector* pool, int32_t rows) {
  return pool != nullptr && pool->count() > 1 && rows >= kSparseThreadMinRows;
}

// About the entries of rows of an assembled system: the work the pool
// weighs against the machine's load.
int64_t row_work(int32_t rows) { return int64_t(rows) * 16; }

using sparse_checks::check_rows;
using sparse_checks::thread_debug_file;

// ---- copies and sums ----

struct RowJob {
  SparseMatrix* D;
  const SparseMatrix* S;
  double a;
};

void copy_worker(void* data, int first, int last, int, int) {
  auto* job = static_cast<RowJob*>(data);
  for (int32_t i = first; i <= last; ++i) {
    if (job->a == 1.0)
      job->D->row[i].assign(job->S->row[i]);
    else
      job->D->row[i].assign_scaled(job->S->row[i], job->a);
  }
}

void add_worker(void* data, int first, int last, int, int) {
  auto* job = static_cast<RowJob*>(data);
  for (int32_t i = first; i <= last; ++i) job->D->row[i].add_sparse(job->S->row[i]);
}

void addw_worker(void* data, int first, int last, int, int) {
  auto* job = static_cast<RowJob*>(data);
  for (int32_t i = first; i <= last; ++i) job->D->row[i].add_sparse_scaled(job->S->row[i], job->a);
}

// D takes S's shape and capacity; every row's storage is grown here, on the
// calling thread, so the workers only copy.
void copy_threaded(SparseMatrix& D, const SparseMatrix& S, ServiceThreadVector* pool, double a,
                   const char* name) {
  D.resize1(S.N, S.M, S.capacity);
  for (int32_t i = 1; i <= S.N; ++i) {
    const LDVector& s = S.row[i];
    if (D.row[i].capacity() < s.len) D.row[i].xresize(D.row[i].len, s.capacity());
  }
  D.structure_changed();
  RowJob job{&D, &S, a};
  pool->parallel_service(copy_worker, &job, S.N, name, row_work(S.N));
}

// ---- products ----

struct ProductJob {
  const SparseMatrix* A;
  const double* x;
  double* y;
  std::vector<DVector*>* partial;  // mtv: worker w >= 2 sums into partial[w]
  const DVector* f;
};

void mv_worker(void* data, int first, int last, int, int) {
  auto* job = static_cast<ProductJob*>(data);
  sparse_kernels::mv_range(job->A->row, first, last, job->x, job->y);
}

void mtv_worker(void* data, int first, int last, int worker, int) {
  auto* job = static_cast<ProductJob*>(data);
  double* y = worker == 1 ? job->y : (*job->partial)[worker]->data;
  const int32_t m = job->A->M;
  std::fill(y + 1, y + 1 + m, 0.0);
  sparse_kernels::mtv_range(job->A->row, first, last, job->x, y);
}

void rowscale_worker(void* data, int first, int last, int, int) {
  auto* job = static_cast<ProductJob*>(data);
  SparseMatrix& A = const_cast<SparseMatrix&>(*job->A);
  const DVector& f = *job->f;
  // The range form: columns 1..N, entry statistics untouched.
  for (int32_t i = first; i <= last; ++i) {
    LDVector& r = A.row[i];
    const double fi = f[i];
    for (int32_t p = 1; p <= r.len; ++p)
      if (r.index[p] >= 1 && r.index[p] <= A.N) r.value[p] *= fi;
  }
}

void columnscale_worker(void* data, int first, int last, int, int) {
  auto* job = static_cast<ProductJob*>(data);
  SparseMatrix& A = const_cast<SparseMatrix&>(*job->A);
  const DVector& f = *job->f;
  for (int32_t i = first; i <= last; ++i) {
    LDVector& r = A.row[i];
    for (int32_t p = 1; p <= r.len; ++p) r.value[p] *= f[r.index[p]];
  }
}

struct MmJob {
  SparseMatrix* C;
  const SparseMatrix* A;
  const SparseMatrix* B;
};

void mm_worker(void* data, int first, int last, int, int) {
  auto* job = static_cast<MmJob*>(data);
  if (first > last) return;
  write_log("MM(%d,%d)\n", first, last);
  sparse_transform::mm_rows_body(*job->C, *job->A, *job->B, first, last);
}

struct SparseVectorJob {
  const SparseMatrix* A;
  const LDVector* x;
  std::vector<LDVector>* parts;  // one per worker
  double tol;
};

void mv_sparse_worker(void* data, int first, int last, int worker, int) {
  auto* job = static_cast<SparseVectorJob*>(data);
  LDVector& part = (*job->parts)[worker];
  part.len = 0;
  for (int32_t i = first; i <= last; ++i) {
    const double v = job->A->row[i].dot_sparse(*job->x, job->A->N);
    if (std::fabs(v) > job->tol) part.push(i, v);
  }
}

// ---- fills, checks and scalings of the assembled system ----

// These run in tasks of kTaskRows rows that the workers take in turn, not
// in one fixed range each: a worker held up by the machine's load leaves
// its rows to the others. Each row's result is the same whoever does it.
constexpr int32_t kTaskRows = 1024;

struct RowTasks {
  std::atomic<int32_t> next{0};
  int32_t first = 1;
  int32_t last = 0;

  RowTasks(int32_t a, int32_t b) : first(a), last(b) {}
  // The rows of the next task; false when none is left.
  bool take(int32_t& a, int32_t& b) {
    const int64_t t = next.fetch_add(1, std::memory_order_relaxed);
    const int64_t start = first + t * kTaskRows;
    if (start > last) return false;
    a = static_cast<int32_t>(start);
    b = static_cast<int32_t>(std::min<int64_t>(start + kTaskRows - 1, last));
    return true;
  }
};

// Every worker of the pool takes tasks until none is left.
void run_tasks(ServiceThreadVector* pool, ServiceFunction worker, void* job, const char* name,
               int64_t work) {
  pool->parallel_service(worker, job, pool->count(), name, work);
}


struct FillJob {
  SparseMatrix* A;
  double x;
  RowTasks tasks;
  std::atomic<bool> cut{false};  // a row was cut at M
};

void fill_worker(void* data, int, int, int, int) {
  auto* job = static_cast<FillJob*>(data);
  SparseMatrix& A = *job->A;
  bool cut = false;
  for (int32_t a, b; job->tasks.take(a, b);)
    for (int32_t i = a; i <= b; ++i) cut |= sparse_kernels::fill_row(A.row[i], A.M, job->x);
  if (cut) job->cut.store(true, std::memory_order_relaxed);
}

}  // namespace

// The two passes of packthread: each span's slot count, then, from the
// offsets their sums give, each span's rows into the one block.
struct SparseMatrix::PackJob {
  SparseMatrix* A;
  const std::vector<std::pair<int32_t, int32_t>>* spans;
  std::vector<int64_t> at;  // per span its slots, then its offset
  SparseMatrix::RowArena block;
  bool counting = true;
  std::atomic<size_t> next{0};

  static void worker(void* data, int, int, int, int) {
    auto* job = static_cast<PackJob*>(data);
    const auto& spans = *job->spans;
    for (size_t k; (k = job->next.fetch_add(1, std::memory_order_relaxed)) < spans.size();) {
      const auto [first, last] = spans[k];
      if (job->counting)
        job->at[k] = job->A->packed_slots(first, last);
      else
        job->A->pack_rows_at(first, last, job->block.index + job->at[k],
                             job->block.value + job->at[k]);
    }
  }
};

namespace {

// The parts of the symmetry test, one pass of the rows each.
struct SymmetryJob {
  const SparseMatrix* A;
  int32_t from, end;
  double tol;
  int32_t x0, x1;  // the columns left out of the second verdict
  bool unpaired;   // the lower entries without a partner, else the pairs
  const int32_t* order;  // the pairs' rows by position, or null: in row order
  RowTasks tasks;
  std::atomic<bool> symmetric{true};
  std::atomic<bool> without{true};
  std::atomic<int64_t> lower{0}, partnered{0};
};

void symmetry_worker(void* data, int, int, int, int) {
  auto* job = static_cast<SymmetryJob*>(data);
  const SparseMatrix& A = *job->A;
  int64_t lower = 0, partnered = 0;
  bool ok = true, without = true;
  // Another worker's failure settles it; read once per task.
  for (int32_t a, b; ok && job->symmetric.load(std::memory_order_relaxed) && job->tasks.take(a, b);)
    ok = job->unpaired
             ? A.symmetric_unpaired(a, b, job->from, job->end, job->tol, job->x0, job->x1, without)
         : job->order
             ? A.symmetric_pairs(job->order, a, b, job->from, job->end, job->tol, job->x0,
                                 job->x1, lower, partnered, without)
             : A.symmetric_pairs(a, b, job->from, job->end, job->tol, job->x0, job->x1, lower,
                                 partnered, without);
  if (!ok) job->symmetric.store(false, std::memory_order_relaxed);
  if (!without) job->without.store(false, std::memory_order_relaxed);
  job->lower.fetch_add(lower, std::memory_order_relaxed);
  job->partnered.fetch_add(partnered, std::memory_order_relaxed);
}

struct TwoSidedJob {
  SparseMatrix* A;
  const double* left;
  const double* right;
  int32_t columns;
  bool unit_right;  // every right factor is 1: rows only
  RowTasks tasks;
};

void twosided_worker(void* data, int, int, int, int) {
  auto* job = static_cast<TwoSidedJob*>(data);
  const int32_t columns = job->columns;
  for (int32_t a, b; job->tasks.take(a, b);)
    for (int32_t i = a; i <= b; ++i) {
      LDVector& r = job->A->row[i];
      const double li = job->left[i];
      // li * 1 is li and v * 1 is v: the same bits without the pass.
      if (job->unit_right) {
        if (li == 1.0) continue;
        for (int32_t p = 1; p <= r.len; ++p) {
          const int32_t j = r.index[p];
          if (j >= 1 && j <= columns) r.value[p] *= li;
        }
        continue;
      }
      for (int32_t p = 1; p <= r.len; ++p) {
        const int32_t j = r.index[p];
        if (j >= 1 && j <= columns) r.value[p] *= li * job->right[j];
      }
    }
}

// A block moved out of rows r0.. (C's row i from A's row r0 + i - 1): first
// the entries each of C's rows will take, so that C's storage is grown on
// the calling thread, then the move, in one walk of each row.
struct MoveJob {
  SparseMatrix* A;
  SparseMatrix* C;
  int32_t r0, c0, c1;
  int32_t* counts;  // null: the move itself
  RowTasks tasks;
};

void move_worker(void* data, int, int, int, int) {
  auto* job = static_cast<MoveJob*>(data);
  const int32_t c0 = job->c0, c1 = job->c1;
  for (int32_t a, b; job->tasks.take(a, b);)
    for (int32_t i = a; i <= b; ++i) {
      const int32_t g = job->r0 + i - 1;
      if (g < 1 || g > job->A->N) continue;
      LDVector& r = job->A->row[g];
      // Rows ascend: the block's columns are one run a..b-1 of the row, found
      // by bisection (most rows hold none of them), and a row without one is
      // not written.
      const int32_t* first = r.index + 1;
      const int32_t* end = r.index + 1 + r.len;
      const int32_t* from = std::lower_bound(first, end, c0);
      const int32_t a = static_cast<int32_t>(from - first) + 1;
      const int32_t b = static_cast<int32_t>(std::upper_bound(from, end, c1) - first) + 1;
      if (job->counts) {
        job->counts[i] = b - a;
        continue;
      }
      if (b == a) continue;
      LDVector& d = job->C->row[i];
      for (int32_t p = a; p < b; ++p) d.push(r.index[p] - c0 + 1, r.value[p]);
      const int32_t gone = b - a;
      for (int32_t p = b; p <= r.len; ++p) {
        r.index[p - gone] = r.index[p];
        r.value[p - gone] = r.value[p];
      }
      r.len -= gone;
    }
}

}  // namespace

void SparseMatrix::moveblockthread(SparseMatrix& A, SparseMatrix& C, int32_t r0, int32_t c0,
                                   int32_t nr, int32_t nc, ServiceThreadVector* pool) {
  if (!use_pool(pool, nr)) {
    A.move_block(C, r0, c0, nr, nc);
    return;
  }
  C.resize1(nr, nc);
  C.clear_rows();
  std::vector<int32_t> counts(static_cast<size_t>(nr) + 1, 0);
  MoveJob count{&A, &C, r0, c0, c0 + nc - 1, counts.data(), RowTasks(1, nr)};
  run_tasks(pool, move_worker, &count, "SparseMatrix::moveblockthread", row_work(nr));
  for (int32_t i = 1; i <= nr; ++i)
    if (C.row[i].capacity() < counts[static_cast<size_t>(i)])
      C.row[i].xresize(0, counts[static_cast<size_t>(i)]);
  MoveJob move{&A, &C, r0, c0, c0 + nc - 1, nullptr, RowTasks(1, nr)};
  run_tasks(pool, move_worker, &move, "SparseMatrix::moveblockthread", row_work(nr));
  A.structure_changed();
}

void SparseMatrix::packthread(SparseMatrix& A,
                              const std::vector<std::pair<int32_t, int32_t>>& spans,
                              ServiceThreadVector* pool) {
  PackJob job{&A, &spans, std::vector<int64_t>(spans.size(), 0), {}};
  // The pool's work estimates: a row's copy taken as 32 entries of a
  // product, the count (the rows' headers only) as 4.
  int64_t rows = 0;
  for (const auto& span : spans) rows += std::max(0, span.second - span.first + 1);
  // A pool call costs more than packing a span or two.
  const bool pooled = pool != nullptr && pool->count() > 1 && spans.size() > 2;
  auto pass = [&](int64_t cost) {
    job.next.store(0);
    if (pooled)
      run_tasks(pool, PackJob::worker, &job, "SparseMatrix::packthread", rows * cost);
    else
      PackJob::worker(&job, 0, 0, 0, 0);
  };
  pass(4);
  int64_t total = 0;
  for (int64_t& n : job.at) {
    const int64_t slots = n;
    n = total;
    total += slots;
  }
  if (total > 0) {
    // One block for every span: one allocation, and its pages are
    // mapped once rather than by each worker apart.
    job.block = A.add_arena(total);
    job.counting = false;
    pass(32);
  }
  // Rows packed again leave their old blocks half used.
  A.compact_arenas();
}

void SparseMatrix::fillthread(SparseMatrix& A, double x, ServiceThreadVector* pool) {
  if (!use_pool(pool, A.N)) {
    A.fill_values(x);
    return;
  }
  FillJob job{&A, x, RowTasks(1, A.N)};
  run_tasks(pool, fill_worker, &job, "SparseMatrix::fillthread", row_work(A.N));
  if (job.cut.load()) A.structure_changed();
}

bool SparseMatrix::symmetrythread(const SparseMatrix& A, int32_t first, int32_t count, double tol,
                                  ServiceThreadVector* pool) {
  bool without = true;
  return symmetrythread(A, first, count, tol, pool, 1, 0, without);
}

bool SparseMatrix::symmetrythread(const SparseMatrix& A, int32_t first, int32_t count, double tol,
                                  ServiceThreadVector* pool, int32_t x0, int32_t x1,
                                  bool& without, const std::vector<int32_t>* order) {
  const int32_t from = first == 0 ? 1 : first;
  const int32_t last = count == 0 ? A.N : std::min(from + count - 1, A.N);
  const bool pooled = use_pool(pool, last);
  bool all_met = true;
  const int32_t* rows =
      order && order->size() == static_cast<size_t>(last) + 1 ? order->data() : nullptr;
  auto pass = [&](bool unpaired) {
    SymmetryJob job{&A, from, last, tol, x0, x1, unpaired, rows, RowTasks(1, last)};
    if (pooled)
      run_tasks(pool, symmetry_worker, &job, "SparseMatrix::symmetrythread", row_work(A.N));
    else
      symmetry_worker(&job, 1, last, 1, 0);
    all_met = job.lower.load() == job.partnered.load();
    if (!job.without.load()) without = false;
    return job.symmetric.load();
  };
  without = true;
  // When the counts agree every lower entry was met from above; otherwise
  // those without a partner still want their own test.
  const bool symmetric = pass(false) && (all_met || pass(true));
  if (!symmetric) without = false;
  return symmetric;
}

void SparseMatrix::twosidedscalethread(SparseMatrix& A, const DVector& left, const DVector& right,
                                       int32_t columns, ServiceThreadVector* pool) {
  if (left.len < A.N) raise_vector_length_error(left.len, A.N);
  if (right.len < columns) raise_vector_length_error(right.len, columns);
  bool unit_right = true;
  for (int32_t j = 1; j <= columns && unit_right; ++j) unit_right = right[j] == 1.0;
  // Unit factors on both sides change no value: no pass, and no pool call.
  bool unit_left = unit_right;
  for (int32_t i = 1; i <= A.N && unit_left; ++i) unit_left = left[i] == 1.0;
  if (unit_left) return;
  TwoSidedJob job{&A, left.data, right.data, columns, unit_right, RowTasks(1, A.N)};
  if (!use_pool(pool, A.N)) {
    twosided_worker(&job, 1, A.N, 1, 0);
    return;
  }
  run_tasks(pool, twosided_worker, &job, "SparseMatrix::twosidedscalethread", row_work(A.N));
}

void SparseMatrix::copythread(SparseMatrix& D, const SparseMatrix& S, ServiceThreadVector* pool) {
  if (!use_pool(pool, S.N)) {
    D.copy_rows(S, 0, 0);
    return;
  }
  copy_threaded(D, S, pool, 1.0, "SparseMatrix::copythread");
}

void SparseMatrix::copywthread(SparseMatrix& D, const SparseMatrix& S, ServiceThreadVector* pool,
                               double a) {
  if (!use_pool(pool, S.N)) {
    D.copy_rows_scaled(S, 0, 0, a);
    return;
  }
  copy_threaded(D, S, pool, a, "SparseMatrix::copywthread");
}

void SparseMatrix::addthread(SparseMatrix& D, const SparseMatrix& S, ServiceThreadVector* pool) {
  if (!use_pool(pool, D.N)) {
    D.add(S, 0, 0);
    return;
  }
  check_rows("ADD SparseMatrix DEST.LENGTH=%d SRC.LENGTH=%d\n", D.N, S.N);
  D.structure_changed();
  RowJob job{&D, &S, 1.0};
  pool->parallel_service(add_worker, &job, D.N, "SparseMatrix::addthread", row_work(D.N));
}

void SparseMatrix::addwthread(SparseMatrix& D, const SparseMatrix& S, ServiceThreadVector* pool,
                              double a) {
  if (!use_pool(pool, D.N)) {
    D.addw(S, 0, 0, a);
    return;
  }
  check_rows("ADDW SparseMatrix DEST.LENGTH=%d SRC.LENGTH=%d\n", D.N, S.N);
  D.structure_changed();
  RowJob job{&D, &S, a};
  pool->parallel_service(addw_worker, &job, D.N, "SparseMatrix::addwthread", row_work(D.N));
}

void SparseMatrix::mvthread(const SparseMatrix& A, DVector& y, const DVector& x,
                            ServiceThreadVector* pool) {
  try {
    if (!use_pool(pool, A.N)) {
      A.mv(y, x);
      return;
    }
    y.resize(A.N, A.N);
    if (x.len != A.M) raise_vector_length_error(x.len, A.M);
    ProductJob job{&A, x.data, y.data, nullptr, nullptr};
    pool->parallel_service(mv_worker, &job, A.N, "SparseMatrix::mvthread", row_work(A.N));
  } catch (const RTException&) {
    // The operands go to the debug file for the report, and the failure on
    // to the solver: a product left as it was would pass for a result.
    if (FILE* f = thread_debug_file()) {
      x.print_table(f, "S", 10, 10);
      y.print_table(f, "D", 10, 10);
    }
    throw;
  }
}

void SparseMatrix::mtvthread(const SparseMatrix& A, DVector& y, const DVector& x,
                             ServiceThreadVector* pool, DVectorPool& vectors) {
  if (!use_pool(pool, A.N)) {
    A.mtv(y, x);
    return;
  }
  y.resize(A.M, A.M);
  if (x.len != A.N) raise_vector_length_error(x.len, A.N);
  const int workers = pool->count();
  std::vector<DVector*> partial(static_cast<size_t>(workers) + 1, nullptr);
  for (int w = 2; w <= workers; ++w) partial[w] = vectors.get_work(A.M, A.M);
  ProductJob job{&A, x.data, y.data, &partial, nullptr};
  auto give_back = [&] {
    for (int w = 2; w <= workers; ++w)
      if (partial[w] != nullptr) vectors.free_work(*partial[w]);
  };
  try {
    pool->parallel_service(mtv_worker, &job, A.N, "SparseMatrix::mtvthread", row_work(A.N));
    // In worker order, so a given worker count repeats its last bits.
    for (int w = 2; w <= workers; ++w) y.add(*partial[w], pool);
  } catch (...) {
    give_back();
    throw;
  }
  give_back();
}

void SparseMatrix::rowscalethread(SparseMatrix& A, const DVector& f, ServiceThreadVector* pool) {
  if (!use_pool(pool, A.N)) {
    A.scale_rows_by(f, 0, 0, 0, 0);
    return;
  }
  if (f.len < A.N) raise_vector_length_error(f.len, A.N);
  ProductJob job{&A, nullptr, nullptr, nullptr, &f};
  pool->parallel_service(rowscale_worker, &job, A.N, "SparseMatrix::rowscalethread", row_work(A.N));
}

void SparseMatrix::columnscalethread(SparseMatrix& A, const DVector& f, ServiceThreadVector* pool) {
  if (!use_pool(pool, A.N)) {
    A.scale_columns_by(f, 0, 0, 0, 0);
    return;
  }
  // Every column the workers meet must have its factor; checked before the
  // split so no worker reads past f.
  for (int32_t i = 1; i <= A.N; ++i) {
    const LDVector& r = A.row[i];
    for (int32_t p = 1; p <= r.len; ++p)
      if (r.index[p] < 1 || r.index[p] > f.len) raise_vector_length_error(f.len, r.index[p]);
  }
  ProductJob job{&A, nullptr, nullptr, nullptr, &f};
  pool->parallel_service(columnscale_worker, &job, A.N, "SparseMatrix::columnscalethread", row_work(A.N));
}

void SparseMatrix::mmthread(SparseMatrix& C, const SparseMatrix& A, const SparseMatrix& B,
                            ServiceThreadVector* pool) {
  if (!use_pool(pool, A.N)) {
    C.mm_rows(A, B, 1, A.N);
    return;
  }
  C.resize1(A.N, B.M);
  C.clear_rows();
  MmJob job{&C, &A, &B};
  pool->parallel_service(mm_worker, &job, A.N, "SparseMatrix::mmthread");
}

void SparseMatrix::mv_sparse_thread(const SparseMatrix& A, LDVector& y, const LDVector& x,
                                    ServiceThreadVector* pool, double tol) {
  if (!use_pool(pool, A.N)) {
    if (A.N != 0)
      A.mv_sparse(y, x, tol);
    else
      y.len = 0;
    return;
  }
  const int workers = pool->count();
  std::vector<LDVector> parts(static_cast<size_t>(workers) + 1);
  SparseVectorJob job{&A, &x, &parts, tol};
  pool->parallel_service(mv_sparse_worker, &job, A.N, "SparseMatrix::mvthread", row_work(A.N));
  y.len = 0;
  for (int w = 1; w <= workers; ++w) {
    const LDVector& part = parts[w];
    for (int32_t p = 1; p <= part.len; ++p) y.push(part.index[p], part.value[p]);
  }
}
