// The 3-D relaxation on a pool of workers against the node-order passes,
// under the thread checker too.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/service_thread_vector.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/tests/test_meshes.h"

// CompMesh::relax3_parallel against the node-order passes of relax3: on a
// shaken cube grid (numbered so that many nodes wait on others), with and
// without spacings, on one, three and eight workers, the same passes and
// the same positions bit for bit.
TEST(NodeRelaxer, ParallelPassesMatchNodeOrder) {
  struct Case {
    bool scaled;
    int workers;
  } cases[] = {{true, 1}, {true, 3}, {false, 8}, {true, 8}};
  auto shaken_cube = [](CompMesh& m, bool scaled) {
    const int n = 9;
    build_cubes(m, n);
    std::mt19937 random(11);
    std::uniform_real_distribution<double> u(-0.3, 0.3);
    for (int32_t i = 1; i <= m.nnodes; ++i) {
      DPoint3& p = m.pos[i];
      const bool outer = p.x == 0 || p.y == 0 || p.z == 0 || p.x == n || p.y == n || p.z == n;
      m.nodekind[i] = outer ? Face : Interior;
      if (!outer) p = DPoint3{p.x + u(random), p.y + u(random), p.z + u(random)};
    }
    m.nodescale.resize(scaled ? m.nnodes : 0, m.nnodes);
    for (int32_t i = 1; i <= m.nodescale.size(); ++i) m.nodescale[i] = 0.6 + 0.05 * m.pos[i].x;
  };
  for (const Case& c : cases) {
    CompMesh plain(nullptr, 1, 1), shared(nullptr, 1, 1);
    shaken_cube(plain, c.scaled);
    shaken_cube(shared, c.scaled);
    const int passes = plain.relax3(0, 1e-6, 1.0);
    std::vector<int32_t> nodes;
    for (int32_t i = 1; i <= shared.nnodes; ++i)
      if (shared.nodekind[i] == Interior) nodes.push_back(i);
    ServiceThreadVector pool(c.workers, nullptr, nullptr);
    EXPECT_EQ(shared.relax3_parallel(pool, nodes, 1e-6, 1.0), passes)
        << "scaled " << c.scaled << " workers " << c.workers;
    EXPECT_GT(passes, 2);
    int32_t differ = 0;
    for (int32_t i = 1; i <= plain.nnodes; ++i)
      differ += std::memcmp(&plain.pos[i], &shared.pos[i], sizeof(DPoint3)) != 0;
    EXPECT_EQ(differ, 0) << "scaled " << c.scaled << " workers " << c.workers;
  }
}
