// The volume mesh of an initial-mesh transfer file as the end-to-end runs
// read it back: node positions, side tags and per cell its nodes, sides,
// neighbours and region.
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "containers/points.h"

namespace transfer_mesh {

// The signed volume of a tetrahedron (positive when d lies on the side of
// abc that a right-handed turn a, b, c points to).
inline double tet_volume(const DPoint3& a, const DPoint3& b, const DPoint3& c, const DPoint3& d) {
  const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
  const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
  const double wx = d.x - a.x, wy = d.y - a.y, wz = d.z - a.z;
  return (ux * (vy * wz - vz * wy) - uy * (vx * wz - vz * wx) + uz * (vx * wy - vy * wx)) / 6;
}

// The volume mesh of a transfer file: node positions, side tags and per
// cell its nodes, sides, neighbours and region.
struct TransferMesh {
  std::vector<DPoint3> pos{DPoint3{0, 0, 0}};
  std::vector<int> sbdid{0};
  struct Cell {
    int node[4], side[4], nabor[4], region;
  };
  std::vector<Cell> cells;
};

// Reads the count in front of `word` and then that many lines.
inline bool read_block(std::istringstream& in, const std::string& word,
                const std::function<void(std::istringstream&)>& row) {
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream head(line);
    int count = 0;
    std::string w;
    if (!(head >> count >> w) || w != word) continue;
    for (int i = 0; i < count && std::getline(in, line); ++i) {
      std::istringstream r(line);
      row(r);
    }
    return true;
  }
  return false;
}

inline TransferMesh read_transfer_mesh(const std::string& text) {
  TransferMesh m;
  std::istringstream in(text);
  int n = 0;
  read_block(in, "NODES", [&](std::istringstream& r) {
    DPoint3 p{0, 0, 0};
    r >> n >> p.x >> p.y >> p.z;
    m.pos.push_back(p);
  });
  read_block(in, "SIDES", [&](std::istringstream& r) {
    int flags = 0, id = 0;
    r >> n >> flags >> id;
    m.sbdid.push_back(id);
  });
  read_block(in, "CELLS", [&](std::istringstream& r) {
    TransferMesh::Cell c{};
    int flags = 0, leg = 0;
    r >> n >> flags;
    for (int& v : c.node) r >> v;
    for (int& v : c.side) r >> v;
    for (int k = 0; k < 6; ++k) r >> leg;
    for (int& v : c.nabor) r >> v;
    r >> c.region;
    m.cells.push_back(c);
  });
  return m;
}

}  // namespace transfer_mesh
