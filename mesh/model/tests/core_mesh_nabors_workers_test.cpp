// The tet neighbour links resolved on a pool of workers against the plain
// pass, from links left stale, under the thread checker too.
#include "control/pde_data.h"  // before the mesh headers

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/service_thread_vector.h"
#include "base/tests/log_capture.h"
#include "mesh/model/tests/test_meshes.h"

namespace {

std::vector<int32_t> all_links(const CoreMesh& m) {
  std::vector<int32_t> links;
  for (int32_t c = 1; c <= m.ncells; ++c)
    for (int k = 1; k <= 4; ++k) links.push_back(m.nabor(c, k));
  return links;
}

void stale_links(CoreMesh& m) {
  for (int32_t c = 1; c <= m.ncells; ++c)
    for (int k = 1; k <= 4; ++k) m.nabor(c, k) = -1;
}

}  // namespace

// A block large enough for the workers: each face is looked up from one
// side only, so a face left to the other side that no one writes keeps
// its stale entry. The plain pass and pools of three and eight give the
// same links, and none is left stale.
TEST(NaborsOnWorkers, StaleLinksResolveAsThePlainPass) {
  DebugCapture debug;
  PDEData problem(nullptr, nullptr, "nabors", "", 1, 0);
  TestMesh m;
  build_cubes(m, 15);
  ASSERT_GE(m.ncells, 20000) << "too few cells for the workers";
  m.owner = &problem;
  stale_links(m);
  m.resolve_nabors3(0);
  const std::vector<int32_t> plain = all_links(m);
  int32_t open = 0;
  for (const int32_t d : plain) {
    ASSERT_GE(d, 0);
    open += d == 0;
  }
  EXPECT_EQ(open, 6 * 2 * 15 * 15);  // two triangles per boundary square
  for (const int workers : {3, 8}) {
    ServiceThreadVector pool(workers, nullptr, nullptr);
    problem.mesh_pool = &pool;
    stale_links(m);
    m.resolve_nabors3(0);
    EXPECT_GT(pool.calls(), 0u);
    EXPECT_EQ(all_links(m), plain) << workers << " workers";
    problem.mesh_pool = nullptr;
  }
  EXPECT_TRUE(m.messages.empty());
}
