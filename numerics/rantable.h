// RANTABLE: the random table, three linear congruential generators behind a
// 97-entry shuffle table. A small copyable value record with no heap
// storage. Construct it (seeded from the clock) or seed it, then draw with
// next().
//
// Job threads draw from the program-wide table at once, and a job's table is
// drawn by that job's worker pool, so seed, next, dump and copying take the
// table's own lock: draws never overlap, and each draw advances the one
// sequence. The fields are public for inspection; read them only while no
// other thread draws.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>

class RANTABLE {
 public:
  // Zeroes the states, then seeds from the current time in seconds.
  RANTABLE();
  // A copy continues the same sequence (the lock is not copied).
  RANTABLE(const RANTABLE& other);
  RANTABLE& operator=(const RANTABLE& other);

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

 private:
  void copy_state(const RANTABLE& other);
  mutable std::mutex lock_;
};

// The program-wide table, seeded from the clock at start-up.
extern RANTABLE global_random_table;
