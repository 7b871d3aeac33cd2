// The assembly of a problem's master matrix (the `Coupling` methods of
// PDEData, declared with the problem object in control/pde_data.h and
// defined here, in coupling*.cpp).
//
// One call of PDEData::build_matrix (job thread) is one linearisation:
//   1. the stored values of the master matrix are zeroed (pattern kept),
//      each row at its first load (MasterMatrix::zero_values_at_load);
//   2. the worker pool runs `matrixthread` over the cells, in fixed-size
//      tasks taken in order: each task keeps the element Jacobians of its
//      cells ("IM", the motion blocks of a moving mesh among them) in a
//      slot of the loop, with its own evaluator, and the workers load the
//      blocks of the finished tasks into the system by row ranges, each
//      range in task order, beside the cells of the tasks still running;
//      after the pool the job thread adds the tasks' sums and replays their
//      global and constraint loads ("GM", "IG", "KM") in task order;
//   3. on the job thread: the equation scales "bige", the point-equation
//      check, the global-by-global block, the boundary conditions (natural,
//      jump, value, point, periodic), the rigid rows and the links across
//      non-contact boundaries;
//   4. the value-condition block is eliminated and the system scaled.
//
// The master's map must be built (PDEData::map_master) and the active
// coefficients mapped before the call. Every addition of the cell loop is
// made in task order and, within a task, in the order the cells made it
// (a row range loads a task only after the one before it), so the matrix
// has the same bits for any number of workers.
//
// Failures: an evaluation error in a worker becomes a script error at the
// expression being evaluated (categories 1 and 100 only; stop and close
// requests pass through unchanged). A hardware signal becomes a category-1
// error. A TABLE lookup out of range surfaces after the whole matrix is
// built.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "base/locks.h"
#include "containers/dmatrix.h"
#include "containers/dvector.h"
#include "containers/int_matrix.h"
#include "containers/ivector.h"
#include "solvers/master_matrix.h"

class PDEData;
class SolutionSet;
class Tree;

// One element block waiting for its load, in its task's stores: the
// block's rows at `values` (row-major, `columns` entries a row), its system
// columns at `column_at` followed by their order (MasterMatrix::column_order),
// the system rows of its `rows` rows at `row_at` (0 for a row the code
// takes none of), the sign of its code. A row range's load walks the
// task's blocks and takes their rows in the range: the stores are a few
// flat vectors, written at every cell, with nothing per range.
struct PendingBlock {
  int64_t values = 0;
  int32_t column_at = 0;
  int32_t columns = 0;
  int32_t row_at = 0;
  int32_t rows = 0;
  double sign = 1;
};

// A global, constraint or field-by-global load ("GM", "IG", "KM") waiting
// for the end of the cell loop: its values at `values` and its
// coefficients at `coefficient_at` (n of each) in the task's vector
// stores, replayed on the job thread in task order so the additions never
// depend on the workers. (Its entries are never those of an "IM" block:
// the rows or the columns are a global's or a constraint's.)
struct PendingVector {
  char code[4] = {0, 0, 0, 0};
  int32_t first = 0, second = 0;  // the load's two selectors
  int64_t values = 0;
  int32_t coefficient_at = 0;
  int32_t n = 0;
};

// The values of a task's waiting blocks, each block on 16 bytes. With
// several workers they are copied in by streaming stores: another worker
// loads them, and ordinary stores would first fetch each line, often from
// the cache of the worker that loaded the slot's last task. (The task's
// end orders them before its done mark: stream_fence.)
class PendingValues {
 public:
  PendingValues() = default;
  PendingValues(const PendingValues&) = delete;
  PendingValues& operator=(const PendingValues&) = delete;
  ~PendingValues() { std::free(data_); }
  void swap(PendingValues& other) {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }
  const double* data() const { return data_; }
  int64_t size() const { return size_; }
  void clear() { size_ = 0; }
  // Appends x[0..n-1]; returns their offset.
  int64_t append(const double* x, int64_t n, bool streamed);
  static void stream_fence();

 private:
  void grow(int64_t at_least);
  double* data_ = nullptr;
  int64_t size_ = 0, capacity_ = 0;
};

// The cells of one assembly task. The cells go to tasks of this size, the
// last kCouplingTailCells or so to tasks of kCouplingShortTaskCells (the
// workers then finish close together); the split depends on the cell count
// alone, and the tasks' blocks are loaded and their sums added in task
// order, so the matrix has the same bits for any number of workers (and
// none).
inline constexpr int32_t kCouplingTaskCells = 512;
inline constexpr int32_t kCouplingShortTaskCells = 128;
inline constexpr int32_t kCouplingTailCells = 8192;
// The most tasks a worker may have waiting for their load beside the one it
// computes: enough that a worker held up by the machine's load leaves the
// others work, few enough that the blocks stay in the caches for their load.
inline constexpr int32_t kCouplingTasksPerWorker = 8;
// The system rows of one row range of the load: the rows of a task fall in
// a few ranges, which different workers load at the same time. (A power of
// 2: a row's range is a shift.)
inline constexpr int kCouplingLoadShift = 10;
inline constexpr int32_t kCouplingLoadRows = int32_t{1} << kCouplingLoadShift;
// The most block storage the waiting tasks may hold (beyond one task per
// worker).
inline constexpr int64_t kCouplingChunkBytes = int64_t{64} << 20;

// The work containers of the assembly. Each worker computes its tasks in
// a record of its own, made by that worker: the element blocks, the sums
// and the maps of one block are written at every cell, and a record handed
// from worker to worker with its slot made each worker miss on lines last
// written by another, slowing every worker's cells. The stores of the
// blocks waiting for their load belong to a slot of the loop, used by one
// task at a time and handed to the next once every row range has loaded
// the task's blocks: a worker takes the slot's stores into its record for
// the task and gives them back before the task counts as done
// (swap_stores).
struct alignas(128) CouplingWork {
  DVector lbige{"lbige"};  // the worker's sums for "bige", "pose", "nege"
  LVector lpose{"lpose"};
  LVector lnege{"lnege"};
  DVector cv{"cv"};        // a global or constraint row
  DMatrix jm{"jm"};        // the element block, NCOF x NCOF
  DMatrix tm{"tm"};        // the time Jacobian block
  DMatrix gm{"gm"};        // the field-by-global block, NCOF x 1
  DMatrix motion[3];       // the mesh-motion blocks, one per coordinate
  // GROUPLOAD: A x A slots of NCOF x NCOF, and the slot marks (1 untouched
  // in this cell, 0 written).
  DTensor4 group{"group"};
  BMatrix marks{"BMatrix"};
  DMatrix slot_view;       // a view of one slot, handed to the master
  // The task's blocks waiting for their load; the stores keep their
  // capacity from task to task, so the cell loop allocates only while they
  // grow.
  std::vector<PendingBlock> blocks;
  PendingValues values;
  std::vector<int32_t> indices;
  std::vector<int32_t> rows;
  // The task's global and constraint loads, kept apart: they stay for the
  // end of the loop (CouplingTail).
  std::vector<PendingVector> vectors;
  std::vector<double> vector_values;
  std::vector<int32_t> vector_indices;
  LVector map_rows{"rows"}, map_cols{"cols"};  // one block's map, before it is stored
  // The row ranges of the load the task's blocks touch (bit r - 1), kept
  // with the worker's record: the task's tail takes a copy.
  int32_t ranges = 1;
  std::vector<uint64_t> touched;
  bool streamed = false;  // the block values go by streaming stores
  int64_t bytes() const {
    return values.size() * 8 +
           static_cast<int64_t>(indices.size() + rows.size()) * 4 +
           static_cast<int64_t>(blocks.size()) * sizeof(PendingBlock);
  }
  // Exchanges the stores of the waiting blocks (not the scratch or the
  // sums) with other's.
  void swap_stores(CouplingWork& other) {
    blocks.swap(other.blocks);
    values.swap(other.values);
    indices.swap(other.indices);
    vectors.swap(other.vectors);
    vector_values.swap(other.vector_values);
    vector_indices.swap(other.vector_indices);
    rows.swap(other.rows);
  }
  void clear_pending() {
    blocks.clear();
    values.clear();
    indices.clear();
    rows.clear();
    vectors.clear();
    vector_values.clear();
    vector_indices.clear();
  }
  // The formula being evaluated and the script item it belongs to (not
  // owned), for the failing-tree record.
  const Tree* form = nullptr;
  const Tree* form_context = nullptr;
};

// What a task leaves for the end of the loop, in task order: its sums, its
// global and constraint loads (their rows are loaded on the job thread once
// every block is in) and the row ranges its blocks touch.
struct CouplingTail {
  std::vector<double> lbige;
  std::vector<int32_t> lpose, lnege;
  std::vector<PendingVector> vectors;
  std::vector<double> vector_values;
  std::vector<int32_t> vector_indices;
  std::vector<uint64_t> touched;  // one bit per row range (bit r - 1)
  bool touches(int32_t r) const {
    const size_t at = static_cast<size_t>(r - 1);
    return (touched[at / 64] >> (at % 64)) & 1u;
  }
};

// One row range of the load: the tasks whose rows in it are loaded (1 to
// `loaded`, in task order), and the worker loading it now. A line of its
// own: the ranges are written by different workers at once.
struct alignas(64) CouplingRange {
  std::atomic<int32_t> loaded{0};
  std::atomic<uint8_t> busy{0};
  MasterMatrix::RowLoadFlags flags;
  // Room for the range's rows that grow (flags.store points here).
  SparseMatrix::RowStore store;
};

// What build_matrix hands to every worker; lives on the job thread's stack
// for one assembly. The workers take the tasks in order; each computes its
// task into a free slot, then loads every row range that can go on, so the
// loads of the finished tasks go on beside the cells of the others.
struct CouplingShared {
  PDEData* problem = nullptr;
  SolutionSet* set = nullptr;
  double time = 0;
  int32_t first_cell = 1;  // the cells and their tasks
  int32_t last_cell = 0;
  int32_t tasks = 0;
  std::vector<int32_t> task_first;  // per task (1-based) its first cell; then last_cell + 1
  int32_t workers = 1;
  std::atomic<int32_t> next{1};        // the next task to take
  std::atomic<bool> stopped{false};    // a worker failed: no more tasks
  // Tasks 1 to `ready` are computed: the ranges load up to it. The worker
  // that moves it past a task loads that task's ranges.
  alignas(64) std::atomic<int32_t> ready{0};
  // Per worker (1-based) its own record, made by the worker itself.
  std::vector<std::unique_ptr<CouplingWork>> own;
  // The slots, made as needed (at most kCouplingTasksPerWorker + 1 per
  // worker; kept by the master from one assembly to the next, with their
  // capacity), the free ones, and the largest block storage of a task yet;
  // only their stores are used. A worker takes back a free slot it computed
  // in before, whose lines its cache may still own.
  std::vector<std::unique_ptr<CouplingWork>> work;
  int32_t made = 0;
  std::vector<int32_t> free_slots;
  std::vector<int32_t> slot_worker;  // per slot the worker that last computed in it
  BMutex slot_lock;
  std::atomic<int64_t> task_bytes{0};
  // Per task (1-based): its slot, whether it is computed, what it leaves.
  std::vector<int32_t> slot_of;
  std::unique_ptr<std::atomic<uint8_t>[]> done;
  std::vector<CouplingTail> tails;
  // Per slot: the row ranges still to load its task's blocks.
  struct alignas(64) Remaining {
    std::atomic<int32_t> n{0};
  };
  std::unique_ptr<Remaining[]> remaining;
  // The row ranges of the load, of kCouplingLoadRows rows each (the last one
  // also takes the rows past the system).
  int32_t ranges = 1;
  std::unique_ptr<CouplingRange[]> range;  // 1-based
  // The record worker computes in, made on its first call.
  CouplingWork& worker_work(int worker);
  // The tasks of cells first_cell to last_cell.
  void split_tasks();
};

// The slots of a problem's assembly between two calls (MasterMatrix::
// assembly_stores), with the worker that last computed in each.
struct CouplingStores {
  std::vector<std::unique_ptr<CouplingWork>> slots;
  std::vector<int32_t> slot_worker;
};

// The row range of system row p >= 1.
inline int32_t coupling_range_of(int32_t p, int32_t ranges) {
  return std::min(((p - 1) >> kCouplingLoadShift) + 1, ranges);
}

// The worker callback of the assembly (data: a CouplingShared), one call
// per worker: takes the next task until none is left, runs
// PDEData::partial_matrix over its cells and loads what it can.
void matrixthread(void* data, int first, int last, int worker, int slot);

// Loads row range r of the tasks up to `ready` (nothing when another
// worker is at it: that one looks again before it leaves).
void load_range(CouplingShared& shared, int32_t r);

// The progress mask of a mesh of `cells` cell slots: 2^k - 1 with
// k = floor(log2(max(33, cells / 100))).
int32_t coupling_progress_mask(int32_t cells);

// The power iteration's relative tolerance and its start: the alternating
// vector (1, -1, 1, ...).
inline constexpr double kCouplingPowerTolerance = 0.001;
