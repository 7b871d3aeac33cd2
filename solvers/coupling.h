// The assembly of a problem's master matrix (the `Coupling` methods of
// PDEData, declared with the problem object in control/pde_data.h and
// defined here, in coupling*.cpp).
//
// One call of PDEData::build_matrix (job thread) is one linearisation:
//   1. the stored values of the master matrix are zeroed (pattern kept);
//   2. the worker pool runs `matrixthread` over the cells, in chunks of
//      fixed-size tasks: each task keeps the element Jacobians of its cells
//      ("IM", the motion blocks of a moving mesh among them) and its global
//      and constraint loads ("GM", "IG", "KM"), with its own evaluator and
//      CouplingWork; then `loadthread` adds the chunk's element blocks into
//      the system, each worker its own rows, and the job thread replays the
//      global and constraint loads;
//   3. on the job thread: the equation scales "bige", the point-equation
//      check, the global-by-global block, the boundary conditions (natural,
//      jump, value, point, periodic), the rigid rows and the links across
//      non-contact boundaries;
//   4. the value-condition block is eliminated and the system scaled.
//
// The master's map must be built (PDEData::map_master) and the active
// coefficients mapped before the call. The workers load nothing into the
// master themselves: every addition of the cell loop is made in task order
// and, within a task, in the order the cells made it, so the matrix has the
// same bits for any number of workers.
//
// Failures: an evaluation error in a worker becomes a script error at the
// expression being evaluated (categories 1 and 100 only; stop and close
// requests pass through unchanged). A hardware signal becomes a category-1
// error. A TABLE lookup out of range surfaces after the whole matrix is
// built.
#pragma once

#include <atomic>
#include <cstdint>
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

// One element block waiting for the load of its chunk, in its task's
// stores: the block's rows at `values` (row-major, `columns` entries a
// row), its system columns at `column_at`, the sign of its code.
struct PendingBlock {
  int64_t values = 0;
  int32_t column_at = 0;
  int32_t columns = 0;
  double sign = 1;
};

// One block row by the system row it loads into.
struct PendingRow {
  int32_t block = 0;  // 0-based, in the task's blocks
  int32_t row = 0;    // the system row
  int32_t at = 0;     // 1-based row of the block
};

// A global, constraint or field-by-global load ("GM", "IG", "KM") waiting
// for the end of its chunk: its values at `values` and its coefficients at
// `coefficient_at` (n of each) in the task's stores, replayed on the job
// thread in task order so the additions never depend on the workers.
struct PendingVector {
  char code[4] = {0, 0, 0, 0};
  int32_t first = 0, second = 0;  // the load's two selectors
  int64_t values = 0;
  int32_t coefficient_at = 0;
  int32_t n = 0;
};

// The cells of one assembly task. The cells go to tasks of this fixed size,
// and the tasks' blocks are loaded and their sums added in task order, so
// the matrix has the same bits for any number of workers (and none).
inline constexpr int32_t kCouplingTaskCells = 512;
// The tasks a chunk gives each worker before its blocks are loaded: enough
// that the last tasks of a chunk leave the workers little idle time, few
// enough that the chunk's blocks stay in the caches for their load.
inline constexpr int32_t kCouplingTasksPerWorker = 8;
// The system rows of one range of a chunk's load (at least two ranges per
// worker).
inline constexpr int32_t kCouplingLoadRows = 1024;
// The most block storage the tasks of one chunk may hold.
inline constexpr int64_t kCouplingChunkBytes = int64_t{64} << 20;

// The work containers of one assembly task (PDEData::partial_matrix over
// its cells): kept for the tasks of a chunk, used by one worker at a time.
struct CouplingWork {
  DVector lbige{"lbige"};  // the worker's sums for "bige", "pose", "nege"
  LVector lpose{"lpose"};
  LVector lnege{"lnege"};
  DVector cv{"cv"};        // a global or constraint row
  DMatrix jm{"jm"};        // the element block, NCOF x NCOF
  DMatrix tm{"tm"};        // the time Jacobian block
  DMatrix gm{"gm"};        // the field-by-global block, NCOF x 1
  DMatrix motion[3];       // the mesh-motion blocks, one per coordinate
  DVector power_x, power_y;  // the power iteration's vectors
  // GROUPLOAD: A x A slots of NCOF x NCOF, and the slot marks (1 untouched
  // in this cell, 0 written).
  DTensor4 group{"group"};
  BMatrix marks{"BMatrix"};
  DMatrix slot_view;       // a view of one slot, handed to the master
  // The task's blocks, and its global and constraint loads, waiting for
  // the load of the chunk; the stores keep their capacity from chunk to
  // chunk, so the cell loop allocates only while they grow.
  std::vector<PendingBlock> blocks;
  std::vector<PendingVector> vectors;
  std::vector<double> values;
  std::vector<int32_t> indices;
  LVector map_rows{"rows"}, map_cols{"cols"};  // one block's map, before it is stored
  // The block rows by the row range of the system they load into, in the
  // order the blocks were made.
  int32_t ranges = 1, per_range = 1;
  std::vector<std::vector<PendingRow>> by_range;
  int64_t bytes() const {
    return static_cast<int64_t>(values.size()) * 8 + static_cast<int64_t>(indices.size()) * 4 +
           static_cast<int64_t>(blocks.size()) * sizeof(PendingBlock);
  }
  void clear_pending() {
    blocks.clear();
    vectors.clear();
    values.clear();
    indices.clear();
  }
  // The formula being evaluated and the script item it belongs to (not
  // owned), for the failing-tree record.
  const Tree* form = nullptr;
  const Tree* form_context = nullptr;
};

// What build_matrix hands to every worker; lives on the job thread's stack
// for one assembly. A chunk of tasks is computed ("matrixthread"), then
// loaded by row ranges ("loadthread").
struct CouplingShared {
  PDEData* problem = nullptr;
  SolutionSet* set = nullptr;
  double time = 0;
  int32_t first_cell = 1;  // the chunk: its first and last cell, its tasks
  int32_t last_cell = 0;
  int32_t tasks = 0;
  std::atomic<int32_t> next{1};                     // the next task (or row range) to take
  std::vector<std::unique_ptr<CouplingWork>> work;  // one per task of a chunk
  int32_t ranges = 1;     // the row ranges of a load, of per_range rows each
  int32_t per_range = 1;  // (the last one also takes the rows past the system)
  std::vector<MasterMatrix::RowLoadFlags> flags;  // one per row range
  // The work of the task that starts at cell `first`.
  CouplingWork& task_work(int32_t first) {
    return *work[static_cast<size_t>((first - first_cell) / kCouplingTaskCells)];
  }
};

// The worker callbacks of the assembly (data: a CouplingShared), one call
// per worker, each taking the next task (row range) until none is left:
// "matrixthread" runs PDEData::partial_matrix over the cells of the chunk's
// tasks; "loadthread" loads the chunk's blocks into the system's row ranges.
void matrixthread(void* data, int first, int last, int worker, int slot);
void loadthread(void* data, int first, int last, int worker, int slot);

// The progress mask of a mesh of `cells` cell slots: 2^k - 1 with
// k = floor(log2(max(33, cells / 100))).
int32_t coupling_progress_mask(int32_t cells);

// The power iteration's relative tolerance and its start: the alternating
// vector (1, -1, 1, ...).
inline constexpr double kCouplingPowerTolerance = 0.001;
