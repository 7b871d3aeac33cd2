// What the end-to-end layered runs check on an initial-mesh file read
// back: tetrahedra of positive volume, the volume its boundary sides
// enclose (a fill with a hole or an overlap misses it), untagged boundary
// sides, cells that are their own periodic neighbour, and the regions.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>

#include "batch/tests/transfer_mesh_support.h"

namespace layered_checks {

using transfer_mesh::tet_volume;

struct Invariants {
  double volume = 0, enclosed = 0;
  int nonpositive = 0, untagged = 0, own_image = 0;
  std::set<int> regions;
};

inline Invariants invariants_of(const transfer_mesh::TransferMesh& m) {
  Invariants v;
  for (size_t i = 0; i < m.cells.size(); ++i) {
    const transfer_mesh::TransferMesh::Cell& cell = m.cells[i];
    const double t = tet_volume(m.pos[cell.node[0]], m.pos[cell.node[1]], m.pos[cell.node[2]],
                                m.pos[cell.node[3]]);
    v.volume += t;
    if (!(t > 0)) ++v.nonpositive;
    v.regions.insert(cell.region);
    for (int k = 0; k < 4; ++k) {
      if (cell.nabor[k] == -static_cast<int>(i + 1)) ++v.own_image;
      // A periodic side bounds the volume too.
      if (cell.nabor[k] > 0) continue;
      if (cell.nabor[k] == 0 && !(cell.side[k] >= 1 && m.sbdid[cell.side[k]] > 0)) ++v.untagged;
      // Each side turned away from the cell's fourth node.
      DPoint3 f[3];
      for (int a = 0, j = 0; a < 4; ++a)
        if (a != k) f[j++] = m.pos[cell.node[a]];
      if (tet_volume(f[0], f[1], f[2], m.pos[cell.node[k]]) > 0) std::swap(f[1], f[2]);
      v.enclosed += tet_volume(DPoint3{0, 0, 0}, f[0], f[1], f[2]);
    }
  }
  return v;
}

// A sound mesh of the given volume (within tolerance times it): no
// tetrahedron of non-positive volume, no untagged boundary side, and the
// volume what its boundary sides enclose.
inline Invariants expect_sound(const transfer_mesh::TransferMesh& m, double volume,
                               double tolerance = 1e-9) {
  const Invariants v = invariants_of(m);
  EXPECT_EQ(v.nonpositive, 0);
  EXPECT_EQ(v.untagged, 0);
  EXPECT_NEAR(v.volume, v.enclosed, tolerance * volume);
  EXPECT_NEAR(v.volume, volume, tolerance * volume);
  return v;
}

struct SoundMesh {
  transfer_mesh::TransferMesh mesh;
  Invariants invariants;
};

// The mesh of an initial-mesh file's text, checked by expect_sound and,
// unless `regions` is 0, for its region count; a failure and nothing when
// the text holds no mesh.
inline std::optional<SoundMesh> sound_mesh(const std::string& text, double volume,
                                           size_t regions = 0) {
  SoundMesh s{transfer_mesh::read_transfer_mesh(text), {}};
  if (s.mesh.cells.empty()) {
    ADD_FAILURE() << "no mesh";
    return std::nullopt;
  }
  s.invariants = expect_sound(s.mesh, volume);
  if (regions > 0) {
    EXPECT_EQ(s.invariants.regions.size(), regions);
  }
  return s;
}

}  // namespace layered_checks
