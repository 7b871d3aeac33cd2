// DomainLimits: the extent of a domain and the tolerances derived from it
// (joint merge distances, short-segment length, coincidence fuzz).
// The bounds part (box, extent per axis, centre, largest extent) is the
// bounds record it extends.
#pragma once

#include <cstdio>

#include "numerics/bounds.h"

class DomainLimits : public DBounds {
 public:
  DomainLimits() { init(); }

  // Empty bounds (minima 1e300, maxima -1e300), zero extents and tolerances,
  // shortseg 1e300, afuzz 0.001.
  void init();

  // tolerances, in order
  double xtol, ytol, ztol;           // per-axis joint match distances
  double given_xtol, given_ytol, given_ztol;  // 0 = not given
  double shortseg;
  double fuzz;
  double min_fuzz;                   // 0 = none
  double afuzz;
  double gridlock;
  double given_gridlock;             // 0 = not given
};
