// Domains built in code for the boundary-gridding, image and jump tests:
// spacing profiles on edges, a periodic pairing of the unit square's
// bottom and top edges, and domain records with hand-set regions and
// jump flags.
#pragma once

#include <cmath>
#include <vector>

#include "geometry/domain.h"
#include "mesh/model/tests/square_domain.h"
#include "numerics/linear_table.h"
#include "solvers/periodic.h"

// Edge e gets a profile sampled at the given fractions of its length
// (ascending, from 0 to 1) with the given spacings; its points lie on the
// straight line between its joints.
inline void set_profile(Domain& d, int32_t e, const std::vector<double>& at,
                        const std::vector<double>& h) {
  class Edge& edge = *d.edges[e];
  const class Joint& a = *d.joints[edge.joint1];
  const class Joint& b = *d.joints[edge.joint2];
  const double len = std::hypot(b.pos[0] - a.pos[0], b.pos[1] - a.pos[1]);
  edge.feature_points.resize(0, 0);
  edge.feature_spacings.resize(0, 0);
  edge.feature_distances.resize(0, 0);
  for (size_t i = 0; i < at.size(); ++i) {
    const double t = at[i];
    edge.feature_points.push(DPoint3{a.pos[0] + t * (b.pos[0] - a.pos[0]),
                                     a.pos[1] + t * (b.pos[1] - a.pos[1]), 0});
    edge.feature_spacings.push(h[i]);
    edge.feature_distances.push(t * len);
  }
}

inline void set_constant_profile(Domain& d, int32_t e, double h) { set_profile(d, e, {0, 1}, {h, h}); }

// The unit square with every edge bounding region 1 on its left.
struct GriddedSquare : SquareDomain {
  GriddedSquare() {
    for (int e = 1; e <= 4; ++e) {
      d.edges[e]->left = 1;
      d.edges[e]->regions.push(1);
    }
    for (int j = 1; j <= 4; ++j) d.joints[j]->regions.push(1);
  }
};

// A surface table lent to a domain for one test (a domain owns its
// table): handed back before the domain goes.
struct LentTable {
  explicit LentTable(Domain& domain) : d(domain) { d.tab_linear = &table; }
  ~LentTable() { d.tab_linear = nullptr; }
  LentTable(const LentTable&) = delete;
  LentTable& operator=(const LentTable&) = delete;

  Domain& d;
  DLinearTable table;
};

// The square with its top edge 3 (joint 3 to 4) the periodic image of its
// bottom edge 1 (joint 1 to 2) under the shift y + 1: the image runs
// against its source.
struct PeriodicStrip : GriddedSquare {
  PeriodicStrip() {
    const int32_t m = d.periodics.one_more();
    Periodic& p = *d.periodics[m];
    p.forward.shift(0, -1, 0);
    p.backward.shift(0, 1, 0);
    p.joint_pairs.add_pair(1, 4);
    p.joint_pairs.add_pair(2, 3);
    p.edge_pairs.add_pair(1, 3);
    d.joints[4]->pimage = 1;
    d.joints[4]->pimage_map = m;
    d.joints[3]->pimage = 2;
    d.joints[3]->pimage_map = m;
    d.edges[3]->pimage = 1;
    d.edges[3]->pimage_map = m;
  }
};
