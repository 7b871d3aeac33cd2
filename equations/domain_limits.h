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
  // Brings fuzz into [1e-7 E, 1e-6 E] by whole powers of 10 (E the largest
  // extent; from 1e-6 when fuzz is 0; unchanged when E <= 0), raises it to
  // the minimum fuzz, then sets gridlock (the given one when positive, else
  // fuzz) and each axis tolerance (its given value when positive, else
  // gridlock). Call after every joint that extends the bounds and after a
  // boundary path or surface mesh has been read. Returns the z tolerance;
  // gridlock is returned through the pointer when one is given.
  double adjust_fuzz(double* gridlock_out = nullptr);
  // The bounds print with the label, then
  // "shortseg=%g,fuzz=%g,afuzz=%g,gridlock=%g\n".
  void print(FILE* file, const char* label) const;

  // tolerances, in order
  double xtol, ytol, ztol;                    // per-axis joint match distances
  double given_xtol, given_ytol, given_ztol;  // 0 = not given
  double shortseg;
  double fuzz;
  double min_fuzz;  // 0 = none
  double afuzz;
  double gridlock;
  double given_gridlock;  // 0 = not given
};
