// Sizing of the per-entity arrays of a mesh, shared by the core storage and
// the computational mesh's own containers.
#pragma once

#include <algorithm>
#include <cstdint>

// Length n and storage for at least cap; entries that come into use are
// zeroed (storage within the old capacity may hold earlier values).
template <class V>
void size_array(V& v, const char* name, int32_t n, int32_t cap) {
  v.name = name;
  const int32_t old = v.size();
  if (old == n && v.capacity() >= cap) return;
  v.resize(n, std::max(cap, v.capacity()));
  using T = typename V::value_type;
  for (int32_t i = old + 1; i <= n; ++i) v[i] = T{};
}
