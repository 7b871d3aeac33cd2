// The two orderings every vector family shares, over 1-based positions:
// the heap index sort (positions into a permutation vector, the elements
// stay) and the exchange sort (elements moved in place). Each family passes
// its own comparison, so its tie rule stays its own.
#pragma once

#include <cstdint>

// perm (resized to n unless it already has length n) becomes 1..n ordered
// by less(a, b) on positions. Tie rules: a right child is taken only when
// strictly greater, and the sifted position moves down only while strictly
// less. Meshes and plots depend on this exact order, ties included.
template <class Perm, class Less>
void heap_sort_index(Perm& perm, int32_t n, Less less) {
  using P = typename Perm::value_type;
  if (!(perm.len == n && perm.capacity() >= n)) perm.resize(n, n);
  if (n <= 0) return;
  P* q = perm.data;
  for (int32_t i = 1; i <= n; ++i) q[i] = static_cast<P>(i);
  int32_t l = n / 2 + 1;
  int32_t r = n;
  for (;;) {
    P p;
    if (l > 1) {
      p = q[--l];
    } else {
      p = q[r];
      q[r] = q[1];
      if (--r <= 1) {
        q[1] = p;
        return;
      }
    }
    int32_t i = l;
    int32_t j = 2 * l;
    while (j <= r) {
      if (j < r && less(q[j], q[j + 1])) ++j;
      if (less(p, q[j])) {
        q[i] = q[j];
        i = j;
        j = 2 * j;
      } else {
        break;
      }
    }
    q[i] = p;
  }
}

// Ascending exchange sort of positions 1..n: greater(i, j) reads the
// current elements, exchange(i, j) swaps them (and any companion). Equal
// elements are never exchanged, yet the sort is not stable.
template <class Greater, class Exchange>
void exchange_sort(int32_t n, Greater greater, Exchange exchange) {
  for (int32_t i = 1; i < n; ++i)
    for (int32_t j = i + 1; j <= n; ++j)
      if (greater(i, j)) exchange(i, j);
}
