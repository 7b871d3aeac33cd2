// The assembly of a problem's master matrix (the `Coupling` methods of
// PDEData, declared with the problem object in control/pde_data.h and
// defined here, in coupling*.cpp).
//
// One call of PDEData::build_matrix (job thread) is one linearisation:
//   1. the stored values of the master matrix are zeroed (pattern kept);
//   2. the worker pool runs `matrixthread` over the cells: each worker loads
//      the element Jacobians of its cells ("IM"), the global rows and
//      columns ("GM", "IG"), the constraint rows ("KM") and, for a moving
//      mesh, the motion blocks, with its own evaluator and CouplingWork;
//   3. on the job thread: the equation scales "bige", the point-equation
//      check, the global-by-global block, the boundary conditions (natural,
//      jump, value, point, periodic), the rigid rows and the links across
//      non-contact boundaries;
//   4. the value-condition block is eliminated and the system scaled.
//
// The master's map must be built (PDEData::map_master) and the active
// coefficients mapped before the call. Every master load holds the master's
// lock for one call; with SELECT GROUPLOAD a worker buffers a cell's blocks
// and loads them under one lock instead.
//
// Failures: an evaluation error in a worker becomes a script error at the
// expression being evaluated (categories 1 and 100 only; stop and close
// requests pass through unchanged). A hardware signal becomes a category-1
// error. A TABLE lookup out of range surfaces after the whole matrix is
// built.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/locks.h"
#include "containers/dmatrix.h"
#include "containers/dvector.h"
#include "containers/int_matrix.h"
#include "containers/ivector.h"

class PDEData;
class SolutionSet;
class Tree;

// One element block waiting in a worker's batch: the cell's coefficient
// list, the block, its row and column variables.
struct PendingBlock {
  LVector cofs{"cofs"};
  DMatrix block{"block"};
  int32_t row = 0;
  int32_t column = 0;
};

// Element blocks a worker collects before it loads them under one hold of
// the master's lock: one hold per block made the workers queue on the lock
// (bench/assembly_bench: 8 workers no faster than 1).
inline constexpr int kCouplingBatchBlocks = 64;

// The work containers of one worker call of PDEData::partial_matrix: made
// at its start and destroyed at its end, used by that worker only.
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
  // The blocks waiting for the master's lock (the first `pending` used).
  std::vector<std::unique_ptr<PendingBlock>> batch;
  int pending = 0;
  // The formula being evaluated and the script item it belongs to (not
  // owned), for the failing-tree record.
  const Tree* form = nullptr;
  const Tree* form_context = nullptr;
};

// What build_matrix hands to every worker; lives on the job thread's stack
// for one pool call.
struct CouplingShared {
  PDEData* problem = nullptr;
  SolutionSet* set = nullptr;
  double time = 0;
  BMutex merge_lock;  // the merge of the workers' sums into "bige", "pose", "nege"
};

// The worker callback of the assembly, handed to
// ServiceThreadVector::parallel_service as "matrixthread": runs
// PDEData::partial_matrix over first..last (data: a CouplingShared).
void matrixthread(void* data, int first, int last, int worker, int slot);

// The progress mask of a mesh of `cells` cell slots: 2^k - 1 with
// k = floor(log2(max(33, cells / 100))).
int32_t coupling_progress_mask(int32_t cells);

// The power iteration's relative tolerance and its start: the alternating
// vector (1, -1, 1, ...).
inline constexpr double kCouplingPowerTolerance = 0.001;
