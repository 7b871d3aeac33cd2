// The unit square as a domain, for the tests of the mesh lists over a
// domain.
#pragma once

#include "geometry/domain.h"

// The unit square as a domain: joints 1..4 at (0,0), (1,0), (1,1), (0,1),
// edges 1..4 bottom, right, top, left (each from joint k to joint k + 1),
// loop 1 round them, one region.
struct SquareDomain {
  Domain d{nullptr, nullptr};
  SquareDomain() {
    d.dimension = 2;
    const double corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    for (const auto& c : corners) d.joints.find_or_add_joint(c, d.limits, 0);
    const int32_t l = d.loops.new_loop();
    for (int k = 1; k <= 4; ++k)
      d.loops.add_edge(l, d.edges.make_line_edge(k, k % 4 + 1, d.limits, nullptr));
    d.regions[d.regions.add_region(includereg, 0, 0)]->loops.push(l);
    d.bound_regions();
    d.edges.joinings();
  }
};
