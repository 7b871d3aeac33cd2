// RANTABLE: the random table, three linear congruential generators behind a
// 97-entry shuffle table. A small copyable value record with no heap
// storage. Construct it (seeded from the clock) or seed it, then draw with
// next(). It has no lock: one thread at a time draws from one table.
#pragma once

#include <cstdint>
#include <cstdio>

class RANTABLE {
 public:
  // Zeroes the states, then seeds from the current time in seconds.
  RANTABLE();

  // Restarts the sequence from s.
  void seed(uint32_t s);

  // The next uniform deviate in [0, 1). A slot outside the table raises
  // UNCLE "BAD RANF" (unreachable for a seeded table).
  double next();

  // "RANTABLE @%p IX(%d,%d,%d) RM(%g,%g)\nTABLE:\n", then "[%d] %g\n" for
  // each entry 0..96.
  void dump(FILE* file) const;

  int32_t ix1 = 0;
  int32_t ix2 = 0;
  int32_t ix3 = 0;
  double rm1 = 1.0 / 259200;
  double rm2 = 1.0 / 134456;
  double table[97] = {};
};

// The program-wide table, seeded from the clock at start-up.
extern RANTABLE global_random_table;
