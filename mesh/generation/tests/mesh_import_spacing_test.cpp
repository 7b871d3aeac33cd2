// MeshImport::BorderSpacing, the node scales of an imported mesh: at every
// point it gives what the full scan of CoreMesh::bspace_feature gives (no
// controls), with border scales that differ, tie, are not a number, and
// entries that name no node, under growths from none to steep and a
// gspace below, among and above the scales.
#include <gtest/gtest.h>

#include <cmath>

#include "control/pde_data.h"
#include "mesh/generation/mesh_import.h"
#include "mesh/model/tests/comp_mesh_grid.h"

namespace {

TEST(MeshImportSpacing, SortedScanGivesTheFullScan) {
  RecordingCompMesh m;
  m.set_cell_type(2, 1, 1);
  m.borders.Resize(1, 1);
  LDVector& border = m.borders[1];
  const int kRing = 60;
  for (int k = 0; k < kRing; ++k) {
    const double a = 2 * M_PI * k / kRing;
    const int32_t n = m.new_node(DPoint3{std::cos(a), 0.6 * std::sin(a), 0.01 * k}, 1);
    // Repeating scales give ties; every 17th is not a number.
    const double v = k % 17 == 5 ? std::nan("") : 0.02 + 0.01 * (k % 7) + 0.1 * std::fabs(std::sin(1.3 * k));
    border.push(n, v);
  }
  border.push(0, 1e-9);         // no node
  border.push(m.nnodes + 5, 1e-9);  // past the nodes
  PDEData problem(nullptr, nullptr, "spacing", "", 1, 0);
  m.owner = &problem;
  const NVector none;
  const MeshImport::BorderSpacing scan(m, border);
  for (double grow : {0.0, 0.2, 1.3, 40.0})
    for (double gspace : {0.001, 0.05, 0.1, 10.0}) {
      problem.grow2d = grow;
      m.gspace = gspace;
      for (int i = -14; i <= 14; ++i)
        for (int j = -9; j <= 9; ++j) {
          const DPoint3 p{0.1 * i, 0.1 * j, 0.05 * (i % 3)};
          EXPECT_EQ(scan.at(p, gspace, grow), m.bspace_feature(p, border, none, {}))
              << "grow " << grow << " gspace " << gspace << " at " << p.x << " " << p.y;
        }
    }
  m.owner = nullptr;
}

// A list without a usable entry leaves gspace.
TEST(MeshImportSpacing, EmptyBorderGivesGspace) {
  RecordingCompMesh m;
  m.set_cell_type(2, 1, 1);
  LDVector border;
  border.push(3, 0.01);  // no such node
  const MeshImport::BorderSpacing scan(m, border);
  EXPECT_EQ(scan.at(DPoint3{0, 0, 0}, 0.25, 1.0), 0.25);
}

}  // namespace
