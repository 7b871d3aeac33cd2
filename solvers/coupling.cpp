// PDEData::build_matrix and its threaded cell loop: the element Jacobians of
// the field equations, loaded by the workers of the run's pool into the
// master matrix, then the boundary phase, the reduction and the scaling on
// the job thread.
#include "solvers/coupling.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include <emmintrin.h>
#include <sched.h>

#include "base/log.h"
#include "base/platform.h"
#include "base/rt_exception.h"
#include "base/service_thread_vector.h"
#include "base/signal_guard.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "control/global_data.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "equations/element.h"
#include "equations/equation.h"
#include "equations/evaluator.h"
#include "equations/fit_list.h"
#include "equations/fit_ops.h"
#include "equations/formulas.h"
#include "expr/tree.h"
#include "mesh/model/comp_mesh.h"
#include "numerics/rantable.h"
#include "solvers/coupling_support.h"
#include "solvers/master_matrix.h"
#include "solvers/residual_support.h"
#include "solvers/solution_set.h"
#include "solvers/sparse_matrix.h"
#include "solvers/variable_list.h"

using coupling::absent;
using coupling::thread_log;

namespace coupling {

void defer_block(PDEData& pd, CouplingWork& work, const LVector& cofs, const DMatrix& block,
                 int32_t row, int32_t column, int) {
  PendingBlock b;
  pd.master->map_block("IM", cofs, row, column, work.map_rows, work.map_cols, b.sign);
  b.column_at = static_cast<int32_t>(work.indices.size());
  b.columns = block.J;
  b.row_at = static_cast<int32_t>(work.rows.size());
  b.rows = std::min(block.I, work.map_rows.len);
  b.values = work.values.append(block.data, static_cast<int64_t>(block.I) * block.J, work.streamed);
  work.blocks.push_back(b);
  for (int32_t j = 1; j <= block.J; ++j)
    work.indices.push_back(j <= work.map_cols.len ? work.map_cols[j] : 0);
  // The columns' order follows them: one sort serves every row's load.
  work.indices.resize(work.indices.size() + static_cast<size_t>(block.J));
  MasterMatrix::column_order(work.indices.data() + b.column_at, block.J,
                             work.indices.data() + b.column_at + block.J);
  // A block's rows mostly share a range: its bit is set once.
  uint64_t* touched = work.touched.data();
  int32_t marked = -1;
  for (int32_t i = 1; i <= b.rows; ++i) {
    const int32_t p = work.map_rows[i];
    work.rows.push_back(p);
    if (p < 1) continue;
    const int32_t r = coupling_range_of(p, work.ranges) - 1;
    if (r == marked) continue;
    touched[r / 64] |= uint64_t{1} << (r % 64);
    marked = r;
  }
}

void defer_vector(CouplingWork& work, const char* code, const LVector& cofs, const DVector& v,
                  int32_t first, int32_t second) {
  PendingVector d;
  for (int c = 0; c < 3 && code[c] != 0; ++c) d.code[c] = code[c];
  d.first = first;
  d.second = second;
  d.n = std::min(cofs.len, v.len);
  d.values = static_cast<int64_t>(work.vector_values.size());
  d.coefficient_at = static_cast<int32_t>(work.vector_indices.size());
  for (int32_t i = 1; i <= d.n; ++i) {
    work.vector_values.push_back(v[i]);
    work.vector_indices.push_back(cofs[i]);
  }
  work.vectors.push_back(d);
}

}  // namespace coupling

int64_t PendingValues::append(const double* x, int64_t n, bool streamed) {
  const int64_t at = size_;
  const int64_t end = at + n + (n & 1);
  if (end > capacity_) grow(end);
  double* to = data_ + at;
  if (streamed) {
    int64_t k = 0;
    for (; k + 1 < n; k += 2) _mm_stream_pd(to + k, _mm_loadu_pd(x + k));
    if (k < n) {
      long long bits;
      std::memcpy(&bits, x + k, sizeof bits);
      _mm_stream_si64(reinterpret_cast<long long*>(to + k), bits);
    }
  } else if (n > 0) {
    std::memcpy(to, x, static_cast<size_t>(n) * sizeof(double));
  }
  size_ = end;
  return at;
}

void PendingValues::grow(int64_t at_least) {
  int64_t capacity = std::max<int64_t>(capacity_ * 2, 4096);
  while (capacity < at_least) capacity *= 2;
  auto* data =
      static_cast<double*>(std::aligned_alloc(64, static_cast<size_t>(capacity) * sizeof(double)));
  if (data == nullptr) throw std::bad_alloc();
  if (size_ > 0) std::memcpy(data, data_, static_cast<size_t>(size_) * sizeof(double));
  std::free(data_);
  data_ = data;
  capacity_ = capacity;
}

void PendingValues::stream_fence() {
  _mm_sfence();
}

double coupling::dominant_eigenvalue(const DMatrix& m, double tol) {
  constexpr int32_t kMost = 32;
  const int32_t n = m.I;
  if (n > kMost || m.J != n) {
    DVector x, y;
    RANTABLE unused;
    return m.power_iteration(x, y, unused, 0.0, 1.0, tol);
  }
  // The sums run in extended precision in index order, as the matrix and
  // vector routines of the general iteration run them.
  using LD = long double;
  double x[kMost], y[kMost];
  for (int32_t i = 0; i < n; ++i) x[i] = i % 2 == 0 ? 1.0 : -1.0;
  double prev = 1.0;
  for (int count = 1;; ++count) {
    LD gs = 0;
    for (int32_t i = 0; i < n; ++i) gs += LD(x[i]) * x[i];
    const double g = static_cast<double>(gs);
    if (g < 1e-300) return 0.0;
    // Three rows at a time: their sums are independent chains.
    int32_t i = 0;
    for (; i + 3 <= n; i += 3) {
      const double* a = m.data + static_cast<int64_t>(i) * n;
      LD s0 = 0, s1 = 0, s2 = 0;
      for (int32_t j = 0; j < n; ++j) {
        const LD xj = x[j];
        s0 += a[j] * xj;
        s1 += a[n + j] * xj;
        s2 += a[2 * n + j] * xj;
      }
      y[i] = static_cast<double>(s0);
      y[i + 1] = static_cast<double>(s1);
      y[i + 2] = static_cast<double>(s2);
    }
    for (; i < n; ++i) {
      const double* a = m.data + static_cast<int64_t>(i) * n;
      LD s = 0;
      for (int32_t j = 0; j < n; ++j) s += LD(a[j]) * x[j];
      y[i] = static_cast<double>(s);
    }
    LD rs = 0;
    for (int32_t i = 0; i < n; ++i) rs += LD(y[i]) * x[i];
    double r = static_cast<double>(rs);
    if (std::fabs(r) < 1e-300) return 0.0;
    const double root = std::sqrt(g);
    for (int32_t i = 0; i < n; ++i) x[i] = y[i] / root;
    r = r / g;
    if (std::fabs(r - prev) > std::fabs(r) * tol && count <= 100) {
      prev = r;
      continue;
    }
    return r;
  }
}

int32_t coupling_progress_mask(int32_t cells) {
  const double n = std::max(33.0, cells * 0.01);
  const int k = static_cast<int>(std::floor(std::log(n) / std::log(2.0)));
  return static_cast<int32_t>((1u << k) - 1u);
}

namespace {

void timing_line(bool timing, const char* format, int a, int b = 0, int c = 0, int d = 0) {
  if (!timing) return;
  if (FILE* f = thread_log()) {
    std::fprintf(f, format, a, b, c, d);
    if (log_flush_flag()) std::fflush(f);
  }
}

int elapsed(int64_t mark) {
  return static_cast<int>(GlobalData::clock_ms() - mark);
}

// Per variable: the value range (largest minus smallest) and the mean
// magnitude of its coefficients, and the same of the globals; the inputs of
// the master's scaling factors. A variable without spread takes its
// magnitude, and one that is zero everywhere 1.
void solution_ranges(const PDEData& pd, const SolutionSet* set, DVector& field_range,
                     DVector& field_mean, DVector& global_range, DVector& global_mean) {
  const int32_t nf = pd.nvars;
  field_range.resize(nf, -1);
  field_mean.resize(nf, -1);
  for (int32_t v = 1; v <= nf; ++v) {
    double lo = 0, hi = 0, sum = 0;
    int32_t n = 0;
    if (set && v <= set->values.size()) {
      const DVector& u = set->values[v];
      for (int32_t i = 1; i <= u.len; ++i) {
        const double x = u[i];
        if (n == 0) lo = hi = x;
        lo = std::min(lo, x);
        hi = std::max(hi, x);
        sum += std::fabs(x);
        ++n;
      }
    }
    const double mean = n > 0 ? sum / n : 0;
    field_mean[v] = mean > 0 ? mean : 1;
    field_range[v] = hi > lo ? hi - lo : field_mean[v];
  }
  const int32_t ng = pd.nglobals;
  global_range.resize(ng, -1);
  global_mean.resize(ng, -1);
  for (int32_t g = 1; g <= ng; ++g) {
    const double x = set && g <= set->gvalues.len ? std::fabs(set->gvalues[g]) : 0;
    global_mean[g] = x > 0 ? x : 1;
    global_range[g] = global_mean[g];
  }
}

// Stored elements and zeros of the system.
void element_counts(const SparseMatrix& a, int32_t& elements, int32_t& zeros) {
  elements = zeros = 0;
  for (int32_t i = 1; i <= a.N; ++i)
    for (int32_t p = 1; p <= a.row[i].len; ++p) {
      ++elements;
      if (a.row[i].value[p] == 0.0) ++zeros;
    }
}

}  // namespace

namespace {

// A free slot for the next task (one this worker computed in last, when
// there is one), made when none is free and the waiting tasks' storage
// allows another; 0 when no task is left. A worker holds its slot before
// it takes a task, so every task taken and not done has a slot and the
// loads always go on.
int32_t take_slot(CouplingShared& shared, int worker, int slot) {
  for (int spins = 0;; ++spins) {
    if (shared.stopped.load() || shared.next.load() > shared.tasks) return 0;
    {
      Locker guard(shared.slot_lock, "Coupling::take_slot", slot);
      std::vector<int32_t>& free = shared.free_slots;
      if (!free.empty()) {
        size_t k = free.size() - 1;
        for (size_t j = free.size(); j-- > 0;)
          if (shared.slot_worker[static_cast<size_t>(free[j])] == worker) {
            k = j;
            break;
          }
        const int32_t s = free[k];
        free.erase(free.begin() + static_cast<std::ptrdiff_t>(k));
        shared.slot_worker[static_cast<size_t>(s)] = worker;
        return s;
      }
      const int64_t bytes = std::max<int64_t>(shared.task_bytes.load(), 1);
      const int64_t most = std::max<int64_t>(
          shared.workers, std::min<int64_t>(int64_t{kCouplingTasksPerWorker + 1} * shared.workers,
                                            shared.workers + kCouplingChunkBytes / bytes));
      if (shared.made < most) {
        const int32_t s = ++shared.made;
        if (!shared.work[static_cast<size_t>(s)])
          shared.work[static_cast<size_t>(s)] = std::make_unique<CouplingWork>();
        shared.slot_worker[static_cast<size_t>(s)] = worker;
        return s;
      }
    }
    // Every slot waits for the load of a task before it: help with it.
    for (int32_t r = 1; r <= shared.ranges; ++r) load_range(shared, r);
    if (spins > 16) sched_yield();
  }
}

void free_slot(CouplingShared& shared, int32_t s, int slot) {
  Locker guard(shared.slot_lock, "Coupling::free_slot", slot);
  shared.free_slots.push_back(s);
}

// The task's sums, its global and constraint loads and its row ranges go
// to its tail; its blocks stay in the slot for their load. Returns the
// count of its ranges.
int32_t keep_tail(CouplingShared& shared, CouplingWork& work, int32_t t) {
  CouplingTail& tail = shared.tails[static_cast<size_t>(t)];
  tail.lbige.assign(work.lbige.data + 1, work.lbige.data + 1 + work.lbige.len);
  tail.lpose.assign(work.lpose.data + 1, work.lpose.data + 1 + work.lpose.len);
  tail.lnege.assign(work.lnege.data + 1, work.lnege.data + 1 + work.lnege.len);
  tail.vectors.swap(work.vectors);
  tail.vector_values.swap(work.vector_values);
  tail.vector_indices.swap(work.vector_indices);
  tail.touched.assign(work.touched.begin(), work.touched.end());
  int32_t touched = 0;
  for (const uint64_t bits : tail.touched) touched += __builtin_popcountll(bits);
  shared.remaining[static_cast<size_t>(shared.slot_of[static_cast<size_t>(t)])].n.store(touched);
  int64_t seen = shared.task_bytes.load();
  const int64_t bytes = work.bytes();
  while (bytes > seen && !shared.task_bytes.compare_exchange_weak(seen, bytes)) {
  }
  return touched;
}

// Moves `ready` past the computed tasks next in order, loading the row
// ranges of each task it passes.
void advance_ready(CouplingShared& shared) {
  int32_t u = shared.ready.load();
  while (u < shared.tasks && shared.done[static_cast<size_t>(u + 1)].load() != 0) {
    if (!shared.ready.compare_exchange_weak(u, u + 1)) continue;  // u is reread
    ++u;
    const std::vector<uint64_t>& touched = shared.tails[static_cast<size_t>(u)].touched;
    for (size_t w = 0; w < touched.size(); ++w)
      for (uint64_t bits = touched[w]; bits != 0; bits &= bits - 1)
        load_range(shared, static_cast<int32_t>(w * 64) + __builtin_ctzll(bits) + 1);
  }
}

}  // namespace

CouplingWork& CouplingShared::worker_work(int worker) {
  if (worker < 1 || static_cast<size_t>(worker) >= own.size())
    TRAP("Coupling: a worker outside the pool's count");
  std::unique_ptr<CouplingWork>& w = own[static_cast<size_t>(worker)];
  if (!w) w = std::make_unique<CouplingWork>();
  return *w;
}

void CouplingShared::split_tasks() {
  task_first.assign(1, 0);
  const int32_t n = last_cell - first_cell + 1;
  const int32_t long_cells =
      std::max(0, n - kCouplingTailCells) / kCouplingTaskCells * kCouplingTaskCells;
  for (int32_t c = first_cell; c <= last_cell;) {
    task_first.push_back(c);
    c += c - first_cell < long_cells ? kCouplingTaskCells : kCouplingShortTaskCells;
  }
  tasks = static_cast<int32_t>(task_first.size()) - 1;
  task_first.push_back(last_cell + 1);
}

void load_range(CouplingShared& shared, int32_t r) {
  CouplingRange& range = shared.range[static_cast<size_t>(r)];
  MasterMatrix& mx = *shared.problem->master;
  const int32_t lo = (r - 1) * kCouplingLoadRows + 1;
  const int32_t hi = r < shared.ranges ? r * kCouplingLoadRows : INT32_MAX;
  for (;;) {
    // Read only while there is nothing to load: every worker looks at every
    // range while it waits.
    if (range.loaded.load() >= shared.ready.load()) return;
    if (range.busy.exchange(1) != 0) return;  // its holder looks again before it leaves
    int32_t u = range.loaded.load();
    for (const int32_t upto = shared.ready.load(); u < upto; ++u) {
      const int32_t t = u + 1;
      if (!shared.tails[static_cast<size_t>(t)].touches(r)) continue;
      const int32_t s = shared.slot_of[static_cast<size_t>(t)];
      const CouplingWork& work = *shared.work[static_cast<size_t>(s)];
      const double* values = work.values.data();
      const int32_t* columns = work.indices.data();
      const int32_t* rows = work.rows.data();
      // The blocks in the order they were made, each block's rows in order.
      for (const PendingBlock& b : work.blocks)
        for (int32_t i = 0; i < b.rows; ++i) {
          const int32_t p = rows[b.row_at + i];
          if (p < lo || p > hi) continue;
          mx.load_mapped_row(p, columns + b.column_at, columns + b.column_at + b.columns,
                             values + b.values + static_cast<int64_t>(i) * b.columns, b.columns,
                             b.sign, range.flags);
        }
      if (shared.remaining[static_cast<size_t>(s)].n.fetch_sub(1) == 1) free_slot(shared, s, -1);
    }
    range.loaded.store(u);
    range.busy.store(0);
    // A task finished after the test above found the range busy: it is
    // loaded here.
  }
}

void matrixthread(void* data, int, int, int worker, int slot) {
  auto& shared = *static_cast<CouplingShared*>(data);
  const bool timing = ms_timing();
  // Each worker takes the next task until none is left: a worker held up
  // by the machine's load leaves its share to the others, and the tasks
  // done wait only for the load of their rows.
  try {
    for (;;) {
      const int32_t s = take_slot(shared, worker, slot);
      if (s == 0) break;
      const int32_t t = shared.next.fetch_add(1);
      if (t > shared.tasks) {
        free_slot(shared, s, slot);
        break;
      }
      shared.slot_of[static_cast<size_t>(t)] = s;
      const int64_t mark = GlobalData::clock_ms();
      const int32_t from = shared.task_first[static_cast<size_t>(t)];
      const int32_t to = shared.task_first[static_cast<size_t>(t) + 1] - 1;
      CouplingWork& own = shared.worker_work(worker);
      CouplingWork& stores = *shared.work[static_cast<size_t>(s)];
      own.swap_stores(stores);
      shared.problem->partial_matrix(shared, from, to, worker, slot);
      PendingValues::stream_fence();
      const int32_t touched = keep_tail(shared, own, t);
      own.swap_stores(stores);
      shared.done[static_cast<size_t>(t)].store(1);
      if (touched == 0) free_slot(shared, s, slot);
      advance_ready(shared);
      if (timing)
        if (FILE* f = thread_log()) {
          std::fprintf(f, "Thread %d MatrixThread[%d,%d] %d ms\n", worker, from, to, elapsed(mark));
          if (log_flush_flag()) std::fflush(f);
        }
    }
  } catch (...) {
    // No more tasks for anyone, and no worker waits for a slot that the
    // failed task would have let go.
    shared.stopped.store(true);
    shared.next.store(INT32_MAX / 2);
    throw;
  }
}

void PDEData::build_matrix(SolutionSet* set, double at_time) {
  KX_TRACE_THREAD("Coupling::build_matrix", thread_slot);
  const bool timing = ms_timing();
  const int64_t start = GlobalData::clock_ms();
  if (!mesh || !master || !formulas) TRAP("Coupling::build_matrix: the problem is not set up");
  MasterMatrix& mx = *master;
  ScopedEvaluator e1(mesh, set, thread_slot, at_time);
  ScopedEvaluator e2(mesh, set, thread_slot, at_time);
  signal_guard("Coupling::build_matrix", [&] {
    // 4-5.
    mx.equilibrated = equilibrate;
    mx.condition_report = getdbflag("MXCOND") ? 1 : 0;
    mx.modes_report = getdbflag("MXMODES") ? 1 : 0;
    mx.progress = progress;
    // Every record the workers may read is brought up to date here: a
    // refresh inside a worker would race, and a LUMP would call the pool
    // from one of its own workers.
    Fit::validate_for_assembly(*e1);
    timing_line(timing, "Build_Matrix: Fits %d ms\n", elapsed(start));
    DVector field_range("field ranges"), field_mean("field magnitudes");
    DVector global_range("global ranges"), global_mean("global magnitudes");
    solution_ranges(*this, set, field_range, field_mean, global_range, global_mean);
    mx.zero_values_at_load();
    timing_line(timing, "Build_Matrix: Ranges %d ms\n", elapsed(start));
    mx.full_b = fullbmatrix;
    mx.labelled = matrixlabels;
    // 6-7.
    const int32_t n = mesh->ncells;
    residual_support::progress_start(*this, "Build Matrix", n);
    show_times(elapsed_row, false);
    equation_signs(*e1);
    const int32_t scales = std::max<int32_t>(bige.len, nvars + nglobals);
    bige.resize(scales, -1);
    bige.fill(0.0);
    pose.resize(scales, -1);
    pose.fill(0);
    nege.resize(scales, -1);
    nege.fill(0);
    // 8-9.
    timing_line(timing, "Build_Matrix: Start Threads %d ms\n", elapsed(start));
    residual_support::clear_failure(*this);
    progress_mask = coupling_progress_mask(n);
    {
      CouplingShared shared;
      shared.problem = this;
      shared.set = set;
      shared.time = at_time;
      ServiceThreadVector* pool = mx.pool ? *mx.pool : nullptr;
      const bool pooled = pool && pool->count() > 0;
      const int32_t workers = pooled ? pool->count() : 1;
      // Short row ranges: the rows of the tasks in flight lie near each
      // other, and many ranges let several workers load them at once.
      shared.ranges = std::max(1, (mx.system.N + kCouplingLoadRows - 1) / kCouplingLoadRows);
      shared.range = std::make_unique<CouplingRange[]>(static_cast<size_t>(shared.ranges) + 1);
      for (int32_t r = 1; r <= shared.ranges; ++r) {
        CouplingRange& range = shared.range[static_cast<size_t>(r)];
        range.store.attach(mx.system);
        range.flags.store = &range.store;
      }
      shared.workers = workers;
      shared.first_cell = 1;
      shared.last_cell = n;
      shared.split_tasks();
      // The slots of the last assembly, with what they hold; back to the
      // master however the loop ends. (Never fewer: a count of workers
      // that comes back finds its slots grown.)
      if (!mx.assembly_stores) mx.assembly_stores = std::make_shared<CouplingStores>();
      struct KeptSlots {
        CouplingShared& shared;
        CouplingStores& kept;
        ~KeptSlots() {
          kept.slots.swap(shared.work);
          kept.slot_worker.swap(shared.slot_worker);
        }
      } kept_slots{shared, *static_cast<CouplingStores*>(mx.assembly_stores.get())};
      shared.work.swap(kept_slots.kept.slots);
      shared.slot_worker.swap(kept_slots.kept.slot_worker);
      const size_t slots = std::max(shared.work.size(),
                                    static_cast<size_t>(kCouplingTasksPerWorker + 1) * workers + 1);
      shared.work.resize(slots);
      shared.slot_worker.resize(slots, 0);
      shared.own.resize(static_cast<size_t>(workers) + 1);
      shared.remaining = std::make_unique<CouplingShared::Remaining[]>(slots);
      shared.slot_of.assign(static_cast<size_t>(shared.tasks) + 1, 0);
      shared.done = std::make_unique<std::atomic<uint8_t>[]>(static_cast<size_t>(shared.tasks) + 1);
      shared.tails.resize(static_cast<size_t>(shared.tasks) + 1);
      try {
        if (pooled)
          pool->parallel_service(matrixthread, &shared, workers, "matrixthread");
        else
          matrixthread(&shared, 1, 1, 1, thread_slot);
      } catch (const RTException& e) {
        mx.finish_zero_values();
        // An evaluation error becomes the script error at the formula;
        // a stop or close request keeps its category.
        residual_support::raise_worker_failure(*this, e);
      }
      check_interrupt();
      // Every task is done: what a range still holds is loaded here.
      std::vector<std::pair<int32_t, int32_t>> grown;
      for (int32_t r = 1; r <= shared.ranges; ++r) {
        load_range(shared, r);
        const MasterMatrix::RowLoadFlags& flags = shared.range[static_cast<size_t>(r)].flags;
        mx.apply_row_flags(flags);
        if (flags.inserted)
          grown.emplace_back((r - 1) * kCouplingLoadRows + 1,
                             r < shared.ranges ? r * kCouplingLoadRows : mx.system.N);
      }
      mx.finish_zero_values();
      timing_line(timing, "Build_Matrix: Loaded %d ms\n", elapsed(start));
      // The rows that grew here lie wherever they last grew, apart from
      // their neighbours: the next assemblies and the reduction walk them
      // in order, and read far less memory once they are laid out so.
      if (!grown.empty()) SparseMatrix::packthread(mx.system, grown, pool);
      timing_line(timing, "Build_Matrix: Packed %d ms\n", elapsed(start));
      // The sums and the global and constraint loads in task order, as
      // the blocks.
      LVector replay_cofs("cofs");
      DVector replay_values("cv");
      for (int32_t t = 1; t <= shared.tasks; ++t) {
        const CouplingTail& tail = shared.tails[static_cast<size_t>(t)];
        const int32_t m = std::min<int32_t>(bige.len, static_cast<int32_t>(tail.lbige.size()));
        for (int32_t v = 1; v <= m; ++v) {
          bige[v] += tail.lbige[static_cast<size_t>(v - 1)];
          pose[v] += tail.lpose[static_cast<size_t>(v - 1)];
          nege[v] += tail.lnege[static_cast<size_t>(v - 1)];
        }
        for (const PendingVector& d : tail.vectors) {
          replay_cofs.resize(d.n, -1);
          replay_values.resize(d.n, -1);
          for (int32_t i = 1; i <= d.n; ++i) {
            replay_cofs[i] = tail.vector_indices[static_cast<size_t>(d.coefficient_at + i - 1)];
            replay_values[i] = tail.vector_values[static_cast<size_t>(d.values + i - 1)];
          }
          mx.load_subvector(d.code, replay_cofs, replay_values, d.first, d.second, thread_slot);
        }
      }
    }
    timing_line(timing, "Build_Matrix: End Threads %d ms\n", elapsed(start));
    // 11.
    for (int32_t j = 1; j <= nactive && j <= active_vars.size(); ++j) {
      const int32_t v = active_vars[j];
      if (v < 1 || v > bige.len) continue;
      bige[v] = std::sqrt(bige[v] / std::max<int32_t>(n, 1));
      if (nege[v] > pose[v]) bige[v] = -bige[v];
    }
    // 12.
    if (point_equations > 0) point_matrix(*e1);
    if (nglobals > 0) global_global(*e1);
    if (nbcsides.len > 0) sideNBC_matrix(*e1, *e2);
    if (vbcsides.len > 0) sideVBC_matrix(*e1);
    if (nbclegs.len > 0) legNBC_matrix(*e1);
    if (vbclegs.len > 0) legVBC_matrix(*e1);
    if (pointbcnodes.len > 0) pointBC_matrix(*e1, *e2);
    if (pbcsides.len > 0) periodicBC_matrix();
    if (moving) clear_rigid_coefs();
    if (contact_conditions) link_noncontacts();
    timing_line(timing, "Build_Matrix: End BC's %d ms\n", elapsed(start));
    // 14-15.
    mx.reduce(symmetrize != 0);
    timing_line(timing, "Build_Matrix: Reduce %d ms\n", elapsed(start));
    if (scalerange)
      mx.scale_factors(field_range, global_range, bige, scaling);
    else
      mx.scale_factors(field_mean, global_mean, bige, scaling);
    timing_line(timing, "Build_Matrix: Scale factors %d ms\n", elapsed(start));
    residual_support::progress_start(*this, "Scale Matrix", 10);
    mx.scale_matrix();
    residual_support::progress_start(*this, "", 100);
    // 16.
    if (getdbflag("COUPLING") || print_matrix) {
      if (FILE* f = thread_log()) {
        int32_t elements = 0, zeros = 0;
        element_counts(mx.system, elements, zeros);
        std::fprintf(f, "Final Matrix %d Elements %d Zeroes\n", elements, zeros);
        char title[64];
        std::snprintf(title, sizeof title, "SCALED JACOBIAN cycle=%d", cycle);
        mx.print_matrix(f, title, "**");
      }
    }
    // 17.
    show_times(elapsed_row, false);
    timing_line(timing, "Exit Build_Matrix %d ms\n", elapsed(start));
    check_table_error("build_matrix");
    if (FILE* f = thread_log()) std::fflush(f);
  });
}

void PDEData::partial_matrix(CouplingShared& shared, int32_t first, int32_t last, int worker,
                             int slot) {
  KX_TRACE_THREAD("Coupling::partial_matrix", slot);
  CouplingWork& work = shared.worker_work(worker);
  work.clear_pending();
  work.ranges = shared.ranges;
  work.touched.assign(static_cast<size_t>(shared.ranges + 63) / 64, 0);
  work.streamed = shared.workers > 1;
  work.lbige.resize(0, -1);
  const bool timing = ms_timing();
  const int64_t mark = GlobalData::clock_ms();
  const int32_t probe = global_data().fault_injection;
  if (probe != 0 && (probe & 0xF) == worker) Platform::test_exception(probe);
  if (first > last) return;
  const int32_t m = progress_mask;
  ScopedEvaluator ev(mesh, shared.set, slot, shared.time);
  work.lbige.resize(bige.len, -1);
  work.lbige.fill(0.0);
  work.lpose.resize(bige.len, -1);
  work.lpose.fill(0);
  work.lnege.resize(bige.len, -1);
  work.lnege.fill(0);
  const int32_t a = std::min<int32_t>(nactive, active_vars.size());
  try {
    signal_guard("Coupling::partial_matrix", [&] {
      if (probe != 0 && (probe & 0xF) == worker) Platform::test_exception(probe);
      for (int32_t h = first; h <= last; ++h) {
        if (mesh->cell_live(h)) {
          const int32_t k = h - first + 1;
          if ((k & m) == 0) residual_support::progress_increment(*this, m + 1);
          mesh->load_element(ev->element, h);
          ev->volume_weights();
          ev->load_slices();
          const int32_t ncof = ev->element->NCOF;
          if (work.jm.I != ncof || work.jm.J != ncof) work.jm.Resize(ncof, ncof, ncof);
          if (groupload) {
            if (work.group.m != a || work.group.n != a || work.group.slice_rows != ncof ||
                work.group.J != ncof)
              work.group.resize(a, a, ncof, ncof, 0);
            work.group.fill(0.0);
            if (work.marks.I != a || work.marks.J != a) work.marks.Resize(a, a, a);
            work.marks.fill(1);
          }
          if (mesh->cellflags[h] & CELL_BOUND) ev->surface_weights();
          for (int32_t j = 1; j <= a; ++j) {
            const int32_t v = active_vars[j];
            const int32_t e = active_var_indices[j];
            if (coupling::is_global(*this, v))
              global_matrix(h, v, e, *ev, work);
            else if (all_active || (v <= cofcount.len && cofcount[v] > 0))
              field_matrix(h, v, e, *ev, work);
          }
          if (groupload) {
            const int32_t block = ncof * ncof;
            for (int32_t i = 1; i <= a; ++i)
              for (int32_t j = 1; j <= a; ++j) {
                if (work.marks(i, j) != 0) continue;
                double* at = work.group.data + static_cast<int64_t>((i - 1) * a + (j - 1)) * block;
                work.slot_view.set_view(at, ncof, ncof);
                coupling::defer_block(*this, work, ev->element->ecofix, work.slot_view,
                                      active_vars[i], active_vars[j], slot);
                work.slot_view.clear_view();
              }
          }
          if (mesh->cellflags[h] & CELL_CONST) constraint_matrix(h, *ev, work);
        }
        if (h % 4096 == 0) check_interrupt();
        // Another worker failed: its error is what the job thread reports.
        if (job != nullptr && job->control.load() == kControlTaken) break;
      }
    });
  } catch (const RTException& x) {
    // What the worker was evaluating, for the script error of the job
    // thread; the other workers stop after their current cell.
    residual_support::record_failure(*this, "PARTIAL_MATRIX", x, work.form, work.form_context);
    residual_support::stop_other_workers(*this);
    if (work.slot_view.is_view()) work.slot_view.clear_view();
    throw;
  }
  timing_line(timing, "Thread %d PARTIAL MATRIX CELL LOOP %d ms\n", worker, elapsed(mark));
  residual_support::progress_increment(*this, (last - first + 1) & m);
  timing_line(timing, "Thread %d PARTIAL MATRIX %d ms\n", worker, elapsed(mark));
}

void PDEData::field_matrix(int32_t h, int32_t v, int32_t e, Evaluator& ev, CouplingWork& work) {
  KX_TRACE("Coupling::field_matrix");
  const int32_t r = mesh->cellreg[h];
  Equation& q = *formulas->equations->at(e);
  const int32_t p = coupling::active_position(*this, v);
  if (!coupling::active_in(*this, v, r)) return;
  if (q.point_equation) {
    if (FILE* f = thread_log()) std::fprintf(f, "SKIPPING POINT EQUATION %d VARIABLE %d\n", e, v);
    return;
  }
  if (q.upwind_active && r <= q.flow_vector.size() && q.flow_vector[r] != nullptr) {
    work.form = q.flow_vector[r];
    work.form_context = q.definition;
    const Tree* diffusion = r <= q.diffusion_vector.size() ? q.diffusion_vector[r] : nullptr;
    // The equation's sign orients the streamline term (UPFACTOR is applied inside).
    ev.upwind_weights(diffusion, q.flow_vector[r], q.time_dependent != 0, q.sign);
  }
  const int32_t a = std::min<int32_t>(nactive, active_vars.size());
  for (int32_t j = 1; j <= a; ++j) {
    const int32_t u = active_vars[j];
    if (coupling::is_global(*this, u) || !coupling::active_in(*this, u, r)) continue;
    const Tree* t = q.time_dependent ? coupling::tree_at(q.time_jacobian, r, u) : nullptr;
    const Tree* s = coupling::tree_at(q.volume_jacobian, r, u);
    if (absent(t)) t = nullptr;
    if (absent(s)) s = nullptr;
    work.form_context = q.definition;
    if (t) {
      work.form = t;
      ev.vol_jacobian(work.tm, t);
      if (s) {
        work.form = s;
        ev.vol_jacobian(work.jm, s);
        for (int32_t x = 1; x <= work.jm.I; ++x)
          for (int32_t y = 1; y <= work.jm.J; ++y) work.jm(x, y) += work.tm(x, y);
      } else {
        work.jm.assign(work.tm);
      }
    } else {
      if (!s) continue;
      work.form = s;
      ev.vol_jacobian(work.jm, s);
    }
    if (groupload) {
      work.group.add(p, j, work.jm);
      work.marks(p, j) = 0;
    } else {
      coupling::defer_block(*this, work, ev.element->ecofix, work.jm, v, u, ev.thread);
    }
    if (u == v) {
      const double lambda = coupling::dominant_eigenvalue(work.jm, kCouplingPowerTolerance);
      work.lbige[v] += lambda * lambda;
      if (lambda > 0)
        work.lpose[v] += 1;
      else
        work.lnege[v] += 1;
    }
  }
  if (moving && movejac) coupling::motion_terms(*this, h, v, q, ev, work);
}

void PDEData::get_jdiag(const SparseMatrix& matrix, int32_t a, int32_t b) {
  KX_TRACE("Coupling::get_jdiag");
  if (!formulas || !formulas->fits || !mesh) return;
  FitList& list = *formulas->fits;
  for (int32_t i = 1; i <= jacobian_elements.size(); ++i) {
    FitRecord* r = list.record(jacobian_elements[i]);
    if (!r || !r->main || r->main->index != a || r->integer_parameter != b) continue;
    r->result.name = "fitcof";
    const int32_t n = mesh->nnodes;
    r->result.resize(n, -1);
    for (int32_t j = 1; j <= n; ++j) r->result[j] = j <= matrix.N ? matrix.get_element(j, j) : 0.0;
    r->mesh_stamp = static_cast<int32_t>(mesh->changestamp);
    r->up_to_date = 1;
  }
}
