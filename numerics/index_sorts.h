// Sorts of the positions 1..n of a collection the sort never sees: the
// caller's comparator says whether item i comes before item j, and the
// result is a permutation p (item p(1) first). Each sort sizes p to n
// (reallocating when its length or capacity is short) and fills it with
// 1..n first; n = 0 gives an empty permutation.
#pragma once

#include <cstdint>

#include "containers/ivector.h"

class IndexComparator {
 public:
  virtual ~IndexComparator() = default;
  // True when item i sorts before item j.
  virtual bool less(int32_t i, int32_t j) = 0;
};

// Exchange sort, about n^2 / 2 comparisons; not stable.
void exchange_sort(IndexComparator& comparator, LVector& perm, int32_t n);
// Insertion sort; stable.
void insertion_sort(IndexComparator& comparator, LVector& perm, int32_t n);
// Heap sort, ascending; not stable.
void heap_sort(IndexComparator& comparator, LVector& perm, int32_t n);

// -1 for x < 0, otherwise +1 (0 and -0.0 give +1).
inline int sign_of(double x) { return x < 0 ? -1 : 1; }
