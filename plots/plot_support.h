// Small helpers the plot builders and kinds share: the problem behind a
// handle or a plot, the run's interrupt checks, and a cleared bit map.
#pragma once

#include <cstdint>

#include "containers/bit_vector.h"
#include "control/pde_data.h"
#include "plots/plot.h"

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

// The time the plots evaluate at: the level being solved in a time run
// (the time stepper moves time0, not time), else the problem's time.
inline double plot_time(const PDEData& p) { return p.time_dependent ? p.time0 : p.time; }

// Sized to n bits, all clear.
inline void size_map(BitVector& map, int32_t n) {
  map.resize(n, n);
  map.clear_all();
}

}  // namespace plot_support
