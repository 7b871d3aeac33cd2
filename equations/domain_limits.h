// DomainLimits: the extent of a domain and the tolerances derived from it
// (joint merge distances, short-segment length, coincidence fuzz).
// The bounds part is the four fields of the bounds record (box, extent per
// axis, centre, largest extent); it moves onto that record once it exists.
#pragma once

#include <cstdio>

#include "containers/points.h"
#include "numerics/rect.h"

class DomainLimits {
 public:
  DomainLimits() { init(); }

  // Empty bounds (minima 1e300, maxima -1e300), zero extents and tolerances,
  // shortseg 1e300, afuzz 0.001.
  void init();

  // bounds
  DRect3 box;
  DPoint3 range;
  DPoint3 reference;
  double max_range;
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
