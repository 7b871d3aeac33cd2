// The assembly of a problem's master matrix (the `Coupling` methods of
// PDEData, declared with the problem object in control/pde_data.h and
// defined here, in coupling*.cpp).
//
// One call of PDEData::build_matrix (job thread) is one linearisation:
//   1. the stored values of the master matrix are zeroed (pattern kept);
//   2. the worker pool runs `matrixthread` over the cells, in chunks of
//      fixed-size tasks: each task keeps the element Jacobians of its cells
//      ("IM") and loads the global rows and columns ("GM", "IG"), the
//      constraint rows ("KM") and, for a moving mesh, the motion blocks,
//      with its own evaluator and CouplingWork; then `loadthread` adds the
//      chunk's element blocks into the system, each worker its own rows;
//   3. on the job thread: the equation scales "bige", the point-equation
//      check, the global-by-global block, the boundary conditions (natural,
//      jump, value, point, periodic), the rigid rows and the links across
//      non-contact boundaries;
//   4. the value-condition block is eliminated and the system scaled.
//
// The master's map must be built (PDEData::map_master) and the active
// coefficients mapped before the call. Every master load holds the master's
// lock for one call, except the element blocks: the workers keep them by
// task and the chunk's blocks are loaded by row ranges in task order.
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

// One element block waiting for the load of its chunk: the block and where
// it goes in the system (map_block: rows, 0 where nothing is loaded, and
// columns).
struct PendingBlock {
  DMatrix block{"block"};
  LVector rows{"rows"};
  LVector cols{"cols"};
  double sign = 1;
};

// The cells of one assembly task. The cells go to tasks of this fixed size,
// and the tasks' blocks are loaded and their sums added in task order, so
// the matrix has the same bits for any number of workers (and none).
inline constexpr int32_t kCouplingTaskCells = 512;
// The block storage that the tasks of one chunk may hold before the chunk
// is loaded into the system.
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
  // The task's blocks waiting for the load of the chunk (the first
  // `pending` used).
  std::vector<std::unique_ptr<PendingBlock>> batch;
  int pending = 0;
  int64_t block_bytes = 0;  // what the batch holds, for the next chunk's size
  // The block rows by the row range of the system they load into: per
  // range, (block, row of the block) in the order the blocks were made.
  int32_t ranges = 1, per_range = 1;
  std::vector<std::vector<std::pair<int32_t, int32_t>>> by_range;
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
