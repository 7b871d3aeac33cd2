// The read-only test the 3-D leg scans run on the workers ahead of their
// removals. Nearly every leg a scan hands to CompMesh::remove_leg_hook is
// refused; the removals themselves must run in scan order on one thread,
// so the refusals are found first, in parallel, and the serial loop calls
// the removal only for the legs not known to be refused.
#pragma once

#include <cstdint>

#include "mesh/model/comp_mesh.h"

struct LegRefusals {
  // Room for the nodes behind one refusal, the list ended by a 0.
  static constexpr int kNodes = 16;

  // For k = 0..count-1: refused[k] = 1 when the removal `removal` of leg
  // a[k]-b[k] with this ratio returns false on the mesh as it is, and then
  // nodes[k * kNodes ...] lists every node whose cells decide it: while
  // none of them gains or loses a cell, and no node moves, the refusal
  // stands. 0 (not known) otherwise. Reads the mesh only; one call per
  // worker at a time.
  using Test = void (*)(const CompMesh& mesh, const int32_t* a, const int32_t* b, int32_t count,
                        double ratio, uint8_t* refused, int32_t* nodes);

  CompMesh::RemoveLeg removal = nullptr;  // the removal the test speaks for
  Test test = nullptr;
};

// Registered with the removal by mesh refinement; the scans use it only
// while CompMesh::remove_leg_hook is that removal.
extern LegRefusals leg_refusals;
