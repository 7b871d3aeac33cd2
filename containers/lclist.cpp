/*
 * Keeps integers in a circular array through two indices that step from capacity back to 1. Both
 * are 0 while the ring is empty; equal but nonzero indices mean exactly one value, so removing the
 * last value must reset both. Appending drains the other ring through next and push, while
 * searching and printing walk count() places from oldest without changing anything.
 */
#include "containers/lclist.h"

#include "base/rt_exception.h"

#include <cstdio>

LClist::~LClist() {
  free();
}

void LClist::allocate(int32_t n) {
  storage = nullptr;
  if (n > 0) storage = new int32_t[static_cast<size_t>(n) + 1]();
  capacity = n;
  oldest = newest = 0;
}

void LClist::reset(int32_t n) {
  if (capacity > 0 && n == capacity) {
    oldest = newest = 0;
    return;
  }
  free();
  allocate(n);
}

void LClist::free() {
  if (capacity > 0) delete[] storage;
  storage = nullptr;
  capacity = 0;
  oldest = newest = 0;
}

void LClist::push(int32_t value) {
  if (newest == 0) {
    if (capacity <= 0) TRAP("Illegal LClist Not Allocated");
    oldest = newest = 1;
    storage[1] = value;
    return;
  }
  newest = newest == capacity ? 1 : newest + 1;
  storage[newest] = value;
  // The ring was full if newest has caught up with oldest, so oldest steps on and its value is
  // lost. With capacity 3, oldest 1 and newest 3, a push writes place 1 and leaves oldest 2,
  // newest 1.
  if (newest == oldest) oldest = oldest == capacity ? 1 : oldest + 1;
}

void LClist::push2(int32_t a, int32_t b) {
  push(a);
  push(b);
}

void LClist::push3(int32_t a, int32_t b, int32_t c) {
  push(a);
  push(b);
  push(c);
}

void LClist::append(LClist& other) {
  // Each value taken from a ring appended to itself would free the place its
  // push refills, so the loop would never end.
  if (&other == this) return;
  while (other.count() > 0) push(other.next());
}

int32_t LClist::pop() {
  if (newest == 0) return 0;
  int32_t v = storage[newest];
  if (oldest == newest)
    oldest = newest = 0;
  else
    newest = newest == 1 ? capacity : newest - 1;
  return v;
}

int32_t LClist::next() {
  if (newest == 0) return 0;
  int32_t v = storage[oldest];
  if (oldest == newest)
    oldest = newest = 0;
  else
    oldest = oldest == capacity ? 1 : oldest + 1;
  return v;
}

int32_t LClist::count() const {
  if (newest == 0) return 0;
  int32_t c = newest - oldest + 1;
  // The held range wraps. With capacity 5, oldest 4 and newest 1 the difference gives -2, plus 5
  // is 3 (places 4, 5, 1). A full wrapped ring gives 0 here, hence <= and not <.
  if (c <= 0) c += capacity;
  return c;
}

int32_t LClist::find(int32_t value) const {
  int32_t n = count();
  int32_t p = oldest;
  for (int32_t k = 1; k <= n; ++k) {
    if (storage[p] == value) return k;
    p = p == capacity ? 1 : p + 1;
  }
  return 0;
}

void LClist::print(FILE* file, const char* caption, int width) const {
  std::fprintf(file, "\n        %s\n", caption ? caption : "");
  int32_t n = count();
  int32_t p = oldest;
  for (int32_t k = 1; k <= n; ++k) {
    std::fprintf(file, "%*d", width, storage[p]);
    p = p == capacity ? 1 : p + 1;
  }
}
