// CellEnvironment: the neighbourhood of one leg during a 3-D split, filled
// and read by the refinement; init names and empties its lists.
#pragma once

#include <cstdint>
#include <cstdio>

#include "containers/ivector.h"

struct CellEnvironment {
  int32_t axis_leg = 0;
  LVector kcells, lcells, llegs, leftnab, rightnab, kflags, lflags;

  void init();
  // "CellEnvironment %p %s axis leg=%d\n", then each list under its name.
  void print(FILE* f, const char* text) const;
};
