// Small helpers the plot builders and kinds share: the problem behind a
// handle or a plot, the run's interrupt checks, and a cleared bit map.
#pragma once

#include <cstdint>

#include "base/rt_exception.h"
#include "containers/bit_vector.h"
#include "control/pde_data.h"
#include "mesh/model/core_mesh.h"
#include "plots/plot.h"
#include "plots/plot_base.h"

namespace plot_support {

inline PDEData* problem_of(ProblemHandle h) { return h ? *h : nullptr; }
inline PDEData* problem_of(const Plot& plot) { return problem_of(plot.problem); }

// The problem's interrupt check (stop and close requests), when there is one.
inline void interrupt_check(ProblemHandle h) {
  if (PDEData* pd = problem_of(h)) pd->check_interrupt();
}
// The plot's interrupt test on its own thread.
inline void interrupt_test(const Plot& plot) {
  if (PDEData* pde = problem_of(plot)) pde->test_interrupt(plot.threadindex);
}

// A plot that shows faces or areas of the mesh has nothing to show on a
// line: refused at its script line, as the area plots are.
inline void refuse_in_1d(const Plot& plot, const CoreMesh& mesh) {
  if (mesh.ndim != 1) return;
  static const TextLoc kNowhere;
  Parse_Error(plot.plotbase ? plot.plotbase->textloc : kNowhere, "This Plot Form is not supported in 1D", nullptr,
              nullptr);
}

// Whether a 1-based list holds the value.
inline bool list_holds(const NVector& list, int32_t value) {
  for (int32_t i = 1; i <= list.size(); ++i)
    if (list[i] == value) return true;
  return false;
}

// The highest material number of the live cells (at least 1).
inline int32_t material_count(const CoreMesh& mesh) {
  int32_t n = 1;
  for (int32_t c = 1; c <= mesh.ncells; ++c)
    if (mesh.cell_live(c) && mesh.cellmat[c] > n) n = mesh.cellmat[c];
  return n;
}

// Sized to n bits, all clear.
inline void size_map(BitVector& map, int32_t n) {
  map.resize(n, n);
  map.clear_all();
}

}  // namespace plot_support
