// Small helpers of the reconnection files: triangle slots and the basis
// masks of vertices and sides, the per-region permission tables of the
// problem and the moved position of a node.
#pragma once

#include <cstdint>

#include "containers/ivector.h"
#include "mesh/model/comp_mesh.h"

namespace reconnect_support {

// Slot k moved on by d around a triangle.
inline int slot(int k, int d) {
  return (k - 1 + d) % 3 + 1;
}

// The basis-function masks of vertex k and of side k.
inline uint32_t vertex_bit(int k) {
  return 1u << (k - 1);
}
inline uint32_t side_bit(int k) {
  return 1u << (k + 3);
}

// Whether the region's entry of a permission table is set (0 outside it).
inline bool region_allows(const BVector& table, int32_t region) {
  return region >= 1 && region <= table.size() && table[region] != 0;
}

// The node's position after the time step dt with its mesh velocity.
inline DPoint2 moved(const CompMesh& m, int32_t n, double dt) {
  const DPoint3& p = m.pos[n];
  if (n > m.nodevel.size()) return DPoint2{p.x, p.y};
  const DPoint3& v = m.nodevel[n];
  return DPoint2{p.x + dt * v.x, p.y + dt * v.y};
}

inline DPoint2 at(const CompMesh& m, int32_t n) {
  return DPoint2{m.pos[n].x, m.pos[n].y};
}

}  // namespace reconnect_support
