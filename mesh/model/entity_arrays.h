// Sizing of the per-entity arrays of a mesh, shared by the core storage and
// the computational mesh's own containers.
#pragma once

#include <algorithm>
#include <cstdint>

// The storage an array holding `have` entries takes when it must hold
// `need`: at least half as much again. A family's capacity grows by one
// chunk at a time; storage that followed it exactly would copy every array
// once per chunk (some fifty times on the way to a million cells), and the
// freed blocks come back as page faults on the next copy.
inline int32_t grown_storage(int32_t have, int32_t need) {
  if (have >= need) return have;
  const int64_t more = static_cast<int64_t>(have) + have / 2;
  return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(need, more), INT32_MAX - 1));
}

// Length n and storage for at least cap; entries that come into use are
// zeroed (storage within the old capacity may hold earlier values).
template <class V>
void size_array(V& v, const char* name, int32_t n, int32_t cap) {
  v.name = name;
  const int32_t old = v.size();
  if (old == n && v.capacity() >= cap) return;
  using T = typename V::value_type;
  // One entry more within the storage, as entities are made one at a time:
  // only the length moves (a view still goes to resize, which refuses it).
  if (n == old + 1 && v.capacity() >= std::max(cap, n) && !v.is_view()) {
    v.len = n;
    v[n] = T{};
    return;
  }
  v.resize(n, grown_storage(v.capacity(), std::max(cap, n)));
  for (int32_t i = old + 1; i <= n; ++i) v[i] = T{};
}
