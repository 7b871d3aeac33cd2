// LClist: a fixed-capacity ring of signed 32-bit integers.
//
// Written at its newest end, read from either end (pop: newest, next:
// oldest); when full, a push overwrites the oldest value. Positions are
// 1..capacity; slot 0 of the storage is never used. No container header, no
// byte accounting, no thread check. Order of calls: allocate (or reset),
// push/pop/next as needed, free (the destructor frees too).
#pragma once

#include <cstdint>
#include <cstdio>

class LClist {
 public:
  LClist() = default;
  ~LClist();
  LClist(const LClist&) = delete;
  LClist& operator=(const LClist&) = delete;

  // On a ring without storage: capacity n (n + 1 zeroed slots when n > 0,
  // none otherwise); the ring becomes empty.
  void allocate(int32_t n);
  // Same capacity: empties the ring and keeps the storage; otherwise frees
  // and allocates n.
  void reset(int32_t n);
  // Frees the storage; capacity 0, ring empty.
  void free();

  // Stores value at the newest end; raises TRAP "Illegal LClist Not
  // Allocated" when the ring has no storage.
  void push(int32_t value);
  void push2(int32_t a, int32_t b);
  void push3(int32_t a, int32_t b, int32_t c);
  // Moves every value of other into this ring, oldest first; other ends
  // empty. Appending a ring to itself leaves it as it is.
  void append(LClist& other);

  // Removes and returns the newest value; 0 when empty.
  int32_t pop();
  // Removes and returns the oldest value; 0 when empty.
  int32_t next();
  // Number of values held.
  int32_t count() const;
  // Rank (1 = oldest) of the first value equal to value; 0 when absent.
  int32_t find(int32_t value) const;
  // "\n        %s\n" with the caption, then each value oldest first as "%*d".
  void print(FILE* file, const char* caption, int width) const;

  int32_t oldest = 0;
  int32_t newest = 0;
  int32_t capacity = 0;
  int32_t* storage = nullptr;
};
