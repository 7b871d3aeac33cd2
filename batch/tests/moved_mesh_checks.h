// What the end-to-end runs of moving 3-D meshes check on a tetrahedral
// mesh read back from a transfer file: inverted cells, neighbour links
// that do not agree across a face, untagged outer faces, and the volume
// in total, per region and as the outer faces enclose it.
#pragma once

#include <algorithm>
#include <array>
#include <map>

#include "batch/tests/transfer_mesh_support.h"

namespace moved_mesh {

using transfer_mesh::tet_volume;

struct Report {
  int inverted = 0;   // cells of volume <= 0
  int unmatched = 0;  // faces whose neighbour does not link back through the same nodes
  int untagged = 0;   // outer faces without a boundary tag
  double volume = 0, enclosed = 0;
  double top = 0;  // the largest z
  std::map<int, double> region_volume;
};

inline std::array<int, 3> face_nodes(const transfer_mesh::TransferMesh::Cell& c, int k) {
  std::array<int, 3> f{};
  for (int a = 0, j = 0; a < 4; ++a)
    if (a != k) f[static_cast<size_t>(j++)] = c.node[a];
  std::sort(f.begin(), f.end());
  return f;
}

inline Report check(const transfer_mesh::TransferMesh& m) {
  Report r;
  for (size_t n = 1; n < m.pos.size(); ++n) r.top = std::max(r.top, m.pos[n].z);
  const int cells = static_cast<int>(m.cells.size());
  for (int i = 0; i < cells; ++i) {
    const auto& c = m.cells[static_cast<size_t>(i)];
    const double v = tet_volume(m.pos[c.node[0]], m.pos[c.node[1]], m.pos[c.node[2]],
                                m.pos[c.node[3]]);
    r.inverted += !(v > 0);
    r.volume += v;
    r.region_volume[c.region] += v;
    for (int k = 0; k < 4; ++k) {
      const int n = c.nabor[k];
      if (n > 0) {
        bool back = false;
        if (n <= cells) {
          const auto& o = m.cells[static_cast<size_t>(n - 1)];
          for (int j = 0; j < 4 && !back; ++j)
            back = o.nabor[j] == i + 1 && face_nodes(o, j) == face_nodes(c, k);
        }
        r.unmatched += !back;
        continue;
      }
      if (n == 0 && !(c.side[k] >= 1 && c.side[k] < static_cast<int>(m.sbdid.size()) &&
                      m.sbdid[static_cast<size_t>(c.side[k])] > 0))
        ++r.untagged;
      // The outer face turned away from the cell's fourth node.
      DPoint3 f[3];
      for (int a = 0, j = 0; a < 4; ++a)
        if (a != k) f[j++] = m.pos[c.node[a]];
      if (tet_volume(f[0], f[1], f[2], m.pos[c.node[k]]) > 0) std::swap(f[1], f[2]);
      r.enclosed += tet_volume(DPoint3{0, 0, 0}, f[0], f[1], f[2]);
    }
  }
  return r;
}

}  // namespace moved_mesh
