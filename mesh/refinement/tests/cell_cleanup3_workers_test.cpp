// The clean-up of badly shaped tetrahedra on a block large enough for the
// workers: the shape tests made ahead on a pool give the replacements, in
// the same order, of the plain sweeps.
#include "control/pde_data.h"  // before the mesh headers

#include <gtest/gtest.h>

#include <cstdint>

#include "base/service_thread_vector.h"
#include "base/tests/log_capture.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/tests/test_meshes.h"
#include "mesh/refinement/core_refine.h"

namespace {

// The block stretched along z into needles, whose legs along z the
// clean-up removes, close together so that a replacement changes the shape
// tests of cells the sweep has yet to reach; and every `every`-th inner
// node pushed along x by `shift` of the spacing, so that the needles
// differ.
void pushed_block(CompMesh& m, double stretch, int every, double shift) {
  constexpr int n = 15;
  build_cubes(m, n);
  for (int32_t v = 1; v <= m.nnodes; ++v) m.pos[v].z *= stretch;
  for (int k = 1; k < n; ++k)
    for (int j = 1; j < n; ++j)
      for (int i = 1; i < n; ++i)
        if ((i + 2 * j + 3 * k) % every == 0) m.pos[1 + i + (n + 1) * (j + (n + 1) * k)].x += shift;
}

}  // namespace

TEST(CleanupOnWorkers, ReplacementsAsThePlainSweeps) {
  const struct {
    double stretch;
    int every;
    double shift;
    double floor;  // the shape below which a cell is worth a replacement
  } cases[] = {{5, 7, 0.3, 0.3}, {4, 3, -0.25, 0.4}, {1, 2, 0.45, 0.6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "stretch " << c.stretch << ", every " << c.every << ", shift "
                                      << c.shift << ", floor " << c.floor);
    int32_t changes[2] = {0, 0};
    uint64_t digests[2] = {0, 0};
    for (int run = 0; run < 2; ++run) {
      DebugCapture debug;
      PDEData problem(nullptr, nullptr, "cleanup", "", 1, 0);
      CompMesh m(&problem, 1, 1);
      pushed_block(m, c.stretch, c.every, c.shift);
      ASSERT_GE(m.ncells, 20000) << "too few cells for the workers";
      m.resolve_nabors3(0);
      ServiceThreadVector pool(8, nullptr, nullptr);
      if (run == 1) problem.mesh_pool = &pool;
      changes[run] = CoreRefine::improve_cells3(m, 1, c.floor);
      if (run == 1) {
        EXPECT_GT(pool.calls(), 0u);
      }
      problem.mesh_pool = nullptr;
      digests[run] = mesh_digest(m);
      EXPECT_EQ(m.check_mesh("cleaned", 23), nullptr);
    }
    EXPECT_GT(changes[0], 0);
    EXPECT_EQ(changes[1], changes[0]);
    EXPECT_EQ(digests[1], digests[0]);
  }
}
