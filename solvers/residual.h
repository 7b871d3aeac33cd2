// Residual and Loading: the problem object's boundary-condition tables, the
// master map of its unknowns, the equation signs and the residual of the
// discrete equations. The entries are methods of PDEData (declared in
// control/pde_data.h, group "Residual and Loading") defined in
// kx_solvers_residual; this header documents them and holds what they
// share: the packed condition entries, the flag bits they write into the
// mesh and the worker record of the residual assembly.
//
// Order of calls for one solve: the driver clears `bcs_tabulated` and
// `maps_built`; map_active_coefficients (which tabulates the conditions),
// map_master; per assembly equation_signs (before the Jacobian); per
// residual build_residual, which runs partial_residual on the worker pool
// and the boundary, node, point, periodic, rigid and non-contact terms on
// the job thread.
//
// Tables (members of PDEData, 1-based):
// - nbcsides, vbcsides, xbcsides: boundary sides with natural-type,
//   value-type and explicit conditions; nbcsidemap, vbcsidemap,
//   xbcsidemap: per listed side its packed entries (bc_entry).
// - nbclegs, vbclegs with nbclegmap, vbclegmap: the same for 3-D legs.
// - pointbcnodes with pointbcmap: nodes on joints with point conditions.
// - pbcsides: sides with a periodic partner (1-D: periodic joint nodes).
// - cofvbc (only when asked for): per variable and coefficient the index
//   of the value condition that fixes it, 0 elsewhere.
// - vbccofs: rows keyed by coefficient, the variables with a value-type
//   condition there; nonjumpcofs with nonjumpimages: the coefficients of
//   jump sides with the variables that have no jump condition and the
//   far coefficient; rigidcofs: coefficients holding rigid variables.
// - active_coefficients, inactive_coefficients, explicit_coefficients
//   (one bit row per variable), explicit_cell, explicit_eq, cofcount.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/rt_exception.h"
#include "control/pde_data.h"
#include "equations/bc_table.h"

class SolutionSet;

// ---- packed condition entries: variable << 16 | condition index ----
// The map readers keep the index in the low 12 bits and the variable in
// the high 16, so both are checked when an entry is made: a table too
// large for the packing is an internal error, never a wrong record.
inline constexpr int32_t kBCIndexBits = 12;
inline constexpr int32_t kBCIndexMask = (1 << kBCIndexBits) - 1;
inline constexpr int32_t kBCVariableLimit = 0x7FFF;

// The entry of (variable, condition index); an internal error naming the
// counts when either is out of the packing's range.
int32_t bc_entry(int32_t variable, int32_t index);
inline int32_t bc_entry_variable(int32_t entry) {
  return entry >> 16;
}
inline int32_t bc_entry_index(int32_t entry) {
  return entry & kBCIndexMask;
}

// ---- flag bits the tabulation writes besides those of core_mesh.h ----
inline constexpr uint8_t LEG_OTHER_VALUE = 0x08;  // a value-type condition other than VALUE
inline constexpr uint8_t NODE_JUMP_POINT = 0x08;

// The value-type kinds of BCRecord (equations/bc_table.h): VALUE, VELOCITY,
// NORMAL, TANGENTIAL and FREEZE. The residual and the coupling load a value
// row for each of them, since the map gives each of their coefficients a
// row of the value block that nothing else fills (a FREEZE row holds its
// coefficient where it is; NORMAL and TANGENTIAL collocate the component of
// the gradient at the side's nodes, as VALUE collocates the value).
inline bool bc_value_type(int32_t kind) {
  return kind == bc_val || kind == bc_vel || kind == bc_nrm || kind == bc_tan || kind == bc_fix;
}

// The worker record of the residual assembly. Workers add their cells'
// rows into adds[worker] instead of the right-hand side, and the job thread
// loads the lists in worker order: the sums then do not depend on which
// worker reached the lock first, so a run repeats to the bit.
struct ResidualContext {
  PDEData* problem = nullptr;
  SolutionSet* set = nullptr;
  double time = 0;
  // Blocks of kResidualBlock cells, each taken by whichever worker is free;
  // a block's adds are kept apart and loaded in block order, the order of
  // the cells, whatever the worker count.
  int32_t blocks = 0;
  std::atomic<int32_t> next_block{1};
  std::vector<std::vector<std::pair<int32_t, double>>> adds;  // per block (1-based)
};
inline constexpr int32_t kResidualBlock = 256;

// The pool task "residualthread": partial_residual of the context's
// problem over the blocks of cells not yet taken (ServiceFunction form).
void residualthread(void* context, int first, int last, int worker, int slot);

// ---- what the tabulation reads of the variables ----
// The level of variable v (its polynomial order, 1..3): a value condition
// on a side reaches the coefficients whose level does not exceed it.
int32_t variable_level(const PDEData& pde, int32_t v);
// The rigid code of v: 1 for a variable that moves a coordinate (held
// rigid at the coefficients above the linear ones), 0 otherwise.
int32_t variable_rigid_code(const PDEData& pde, int32_t v);
