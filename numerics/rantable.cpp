/*
 * Draws uniform deviates from a shuffled sequence. On each draw the third generator chooses a
 * table slot, the slot's stored value is returned, and the first two generators compute its
 * replacement. Seeding fills every slot beforehand, which next relies on.
 */
#include "numerics/rantable.h"

#include <ctime>

#include "base/rt_exception.h"

namespace {
constexpr uint32_t kM1 = 259200, kA1 = 7141, kC1 = 54772;
constexpr uint32_t kM2 = 134456, kA2 = 8121, kC2 = 28411;
constexpr uint32_t kM3 = 243000, kA3 = 4561, kC3 = 51349;
}  // namespace

RANTABLE global_random_table;

RANTABLE::RANTABLE() {
  // Two tables built within the same second start the same sequence.
  seed(static_cast<uint32_t>(std::time(nullptr)));
}

RANTABLE::RANTABLE(const RANTABLE& other) {
  std::lock_guard<std::mutex> hold(other.lock_);
  copy_state(other);
}

RANTABLE& RANTABLE::operator=(const RANTABLE& other) {
  if (this == &other) return *this;
  // scoped_lock takes both mutexes without deadlock, even if another thread assigns the opposite
  // way; the self-test above keeps one mutex from being locked twice.
  std::scoped_lock hold(lock_, other.lock_);
  copy_state(other);
  return *this;
}

void RANTABLE::copy_state(const RANTABLE& other) {
  ix1 = other.ix1;
  ix2 = other.ix2;
  ix3 = other.ix3;
  rm1 = other.rm1;
  rm2 = other.rm2;
  for (int j = 0; j < 97; ++j) table[j] = other.table[j];
}

void RANTABLE::seed(uint32_t s) {
  std::lock_guard<std::mutex> hold(lock_);
  rm1 = 1.0 / 259200;
  rm2 = 1.0 / 134456;
  uint32_t i1 = (s + kC1) % kM1;
  // The product fits 32 bits: 7141 * 259199 + 54772 is about 1.85e9.
  i1 = (kA1 * i1 + kC1) % kM1;
  uint32_t i2 = i1 % kM2;
  i1 = (kA1 * i1 + kC1) % kM1;
  ix3 = static_cast<int32_t>(i1 % kM3);
  for (int j = 0; j < 97; ++j) {
    i1 = (kA1 * i1 + kC1) % kM1;
    i2 = (kA2 * i2 + kC2) % kM2;
    table[j] = (i1 + i2 * rm2) * rm1;
  }
  ix1 = static_cast<int32_t>(i1);
  ix2 = static_cast<int32_t>(i2);
}

double RANTABLE::next() {
  std::lock_guard<std::mutex> hold(lock_);
  ix1 = static_cast<int32_t>((kA1 * static_cast<uint32_t>(ix1) + kC1) % kM1);
  ix2 = static_cast<int32_t>((kA2 * static_cast<uint32_t>(ix2) + kC2) % kM2);
  ix3 = static_cast<int32_t>((kA3 * static_cast<uint32_t>(ix3) + kC3) % kM3);
  // ix3 is at most 242999, so j is at most 96: 97 * 242999 / 243000 truncates to 96.
  const int64_t j = (97 * int64_t(ix3)) / int64_t(kM3);
  if (j < 0 || j > 96) UNCLE("BAD RANF");
  const double value = table[j];
  table[j] = (ix1 + ix2 * rm2) * rm1;
  return value;
}

void RANTABLE::dump(FILE* file) const {
  std::lock_guard<std::mutex> hold(lock_);
  std::fprintf(file, "RANTABLE @%p IX(%d,%d,%d) RM(%g,%g)\nTABLE:\n",
               static_cast<const void*>(this), ix1, ix2, ix3, rm1, rm2);
  for (int j = 0; j < 97; ++j) std::fprintf(file, "[%d] %g\n", j, table[j]);
}
