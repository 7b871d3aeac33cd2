#include "numerics/index_sorts.h"

#include <utility>

#include "containers/index_sort.h"

namespace {
// perm sized to n and filled with 1..n.
void identity(LVector& perm, int32_t n) {
  if (!(perm.len == n && perm.capacity() >= n)) perm.resize(n, n);
  for (int32_t i = 1; i <= n; ++i) perm[i] = i;
}
}  // namespace

void exchange_sort(IndexComparator& comparator, LVector& perm, int32_t n) {
  identity(perm, n);
  for (int32_t i = 2; i <= n; ++i)
    for (int32_t j = i; j <= n; ++j)
      if (comparator.less(perm[j], perm[i - 1])) std::swap(perm[i - 1], perm[j]);
}

void insertion_sort(IndexComparator& comparator, LVector& perm, int32_t n) {
  identity(perm, n);
  for (int32_t i = 2; i <= n; ++i) {
    int32_t j = i - 1;
    while (j >= 1 && comparator.less(i, perm[j])) {
      perm[j + 1] = perm[j];
      --j;
    }
    perm[j + 1] = i;
  }
}

void heap_sort(IndexComparator& comparator, LVector& perm, int32_t n) {
  // The vector families' heap index sort, with the same tie rules.
  heap_sort_index(perm, n, [&](int32_t a, int32_t b) { return comparator.less(a, b); });
}
