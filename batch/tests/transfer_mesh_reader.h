// The volume mesh of a transfer file as the end-to-end tests read it back.
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "containers/points.h"

namespace transfer_reader {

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

}  // namespace transfer_reader
