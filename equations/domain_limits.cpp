/*
 * Keeps a domain's tolerances in step with its extent: adjust_fuzz rederives them from max_range
 * and the given values, starting from the state init sets.
 */
#include "equations/domain_limits.h"

void DomainLimits::init() {
  DBounds::init();
  xtol = ytol = ztol = 0;
  given_xtol = given_ytol = given_ztol = 0;
  shortseg = 1e300;
  fuzz = 0;
  min_fuzz = 0;
  afuzz = 0.001;
  gridlock = 0;
  given_gridlock = 0;
}

double DomainLimits::adjust_fuzz(double* gridlock_out) {
  const double extent = max_range;
  double f = fuzz;
  // With extent 50 and fuzz 0, f starts at 1e-6, is below 5e-6 and becomes 1e-5, which the upper
  // limit 5e-5 allows.
  if (extent > 0) {
    if (f == 0) f = 1e-6;
    // Whole powers of ten keep repeated adjustments from drifting.
    while (1e-7 * extent > f) f *= 10;
    while (f > 1e-6 * extent) f /= 10;
  }
  fuzz = f > min_fuzz ? f : min_fuzz;
  gridlock = given_gridlock > 0 ? given_gridlock : fuzz;
  xtol = given_xtol > 0 ? given_xtol : gridlock;
  ytol = given_ytol > 0 ? given_ytol : gridlock;
  ztol = given_ztol > 0 ? given_ztol : gridlock;
  if (gridlock_out) *gridlock_out = gridlock;
  return ztol;
}

void DomainLimits::print(FILE* file, const char* label) const {
  DBounds::print(file, label);
  std::fprintf(file, "shortseg=%g,fuzz=%g,afuzz=%g,gridlock=%g\n", shortseg, fuzz, afuzz, gridlock);
}
