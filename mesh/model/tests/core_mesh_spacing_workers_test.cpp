// The border boxes filled on a pool of workers against the node-order
// fill, under the thread checker too.
#include "geometry/domain_spec.h"  // before the mesh: its node kinds hide the domain's classes

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "base/service_thread_vector.h"
#include "base/tests/log_capture.h"
#include "control/pde_data.h"
#include "mesh/model/tests/comp_mesh_grid.h"

namespace {

// Every box's items, in grid order, each box ended by -1.
std::vector<int32_t> box_items(const BoxGrid& grid) {
  std::vector<int32_t> all;
  for (int32_t i = 1; i <= grid.nx; ++i)
    for (int32_t j = 1; j <= grid.ny; ++j)
      for (int32_t k = 1; k <= grid.nz; ++k) {
        const LVector& box = const_cast<BoxGrid&>(grid).box(i, j, k);
        for (int32_t q = 1; q <= box.size(); ++q) all.push_back(box[q]);
        all.push_back(-1);
      }
  return all;
}

}  // namespace

// CoreMesh::build_border_boxes: a fine grid of boxes over a border cloud
// (clustered, so box loads differ), with and without growth, filled on
// three and eight workers gives the node-order fill's items box for box.
TEST(BorderBoxesOnWorkers, SameItemsAsNodeOrder) {
  DebugCapture debug;
  for (const double grow : {0.25, 0.0}) {
    PDEData problem(nullptr, nullptr, "boxes", "", 1, 0);
    problem.grow3d = grow;
    RecordingCompMesh m;
    m.owner = &problem;
    m.set_cell_type(3, 1, 1);
    m.gspace = 1.0;
    m.borders.Resize(1, 1);
    LDVector& list = m.borders[1];
    list.len = 0;
    uint32_t seed = 2024;
    auto next = [&] {
      seed = seed * 1103515245u + 12345u;
      return ((seed >> 8) & 0xffff) / 65536.0;
    };
    for (int q = 0; q < 1500; ++q) {
      // Most of the nodes in one corner.
      const double shrink = q % 3 ? 0.2 : 1.0;
      const DPoint3 at{shrink * next(), shrink * next(), shrink * next()};
      list.push(m.new_node(at, 0), 0.03 + 0.01 * (q % 5));
    }
    list.push(0, 0.001);  // a dead entry takes no part
    ASSERT_GT(m.build_border_boxes(1), 0);
    const BoxGrid& grid = m.borderboxes[1];
    ASSERT_GE(static_cast<int64_t>(grid.nx) * grid.ny * grid.nz, 4096) << "too few boxes for the workers";
    const std::vector<int32_t> plain = box_items(grid);
    for (const int workers : {3, 8}) {
      ServiceThreadVector pool(workers, nullptr, nullptr);
      problem.mesh_pool = &pool;
      ASSERT_GT(m.build_border_boxes(1), 0);
      EXPECT_GT(pool.calls(), 0u);
      EXPECT_EQ(box_items(m.borderboxes[1]), plain) << "grow " << grow << " workers " << workers;
      problem.mesh_pool = nullptr;
    }
  }
}
