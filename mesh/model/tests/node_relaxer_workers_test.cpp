// The 3-D relaxation on a pool of workers against the node-order passes,
// under the thread checker too.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/service_thread_vector.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/tests/comp_mesh_fixtures.h"

namespace {

// For every third interior node, drops from its cell list the cells around
// its edge to an interior neighbour numbered below it: the neighbour still
// holds the node in its ring, the node's ring no longer holds it.
void drop_cells(CompMesh& m) {
  int32_t seen = 0;
  for (int32_t i = 1; i <= m.nnodes; ++i) {
    if (m.nodekind[i] != Interior || ++seen % 3 != 0) continue;
    LVector& cells = m.nodecells[i];
    int32_t below = 0;
    for (int k = 1; k <= 4 && below == 0; ++k) {
      const int32_t q = m.nodix(cells[1], k);
      if (q != i && q < i && m.nodekind[q] == Interior) below = q;
    }
    if (below == 0) continue;
    for (int32_t c = cells.size(); c >= 1; --c)
      for (int k = 1; k <= 4; ++k)
        if (m.nodix(cells[c], k) == below) {
          cells.remove_at(c);
          break;
        }
  }
}

}  // namespace

// CompMesh::relax3_parallel against the node-order passes of relax3: on a
// shaken cube grid (numbered so that many nodes wait on others), with and
// without spacings, on one, three and eight workers, and on more workers
// than processors (so that some sleep on a neighbour), the same passes and
// the same positions bit for bit; also where some rings are one-sided, so
// that a node must wait for a neighbour below it that its ring lacks.
TEST(NodeRelaxer, ParallelPassesMatchNodeOrder) {
  struct Case {
    bool scaled;
    int workers;
    bool one_sided = false;
  } cases[] = {{true, 1},  {true, 3},       {false, 8},     {true, 8},
               {true, 24}, {true, 1, true}, {true, 8, true}};
  for (const Case& c : cases) {
    CompMesh plain(nullptr, 1, 1), shared(nullptr, 1, 1);
    shaken_cube(plain, 9, 11, c.scaled, 0.05);
    shaken_cube(shared, 9, 11, c.scaled, 0.05);
    if (c.one_sided) {
      drop_cells(plain);
      drop_cells(shared);
    }
    const int passes = plain.relax3(0, 1e-6, 1.0);
    std::vector<int32_t> nodes;
    for (int32_t i = 1; i <= shared.nnodes; ++i)
      if (shared.nodekind[i] == Interior) nodes.push_back(i);
    ServiceThreadVector pool(c.workers, nullptr, nullptr);
    EXPECT_EQ(shared.relax3_parallel(pool, nodes, 1e-6, 1.0), passes)
        << "scaled " << c.scaled << " workers " << c.workers << " one-sided " << c.one_sided;
    EXPECT_GT(passes, 2);
    int32_t differ = 0;
    for (int32_t i = 1; i <= plain.nnodes; ++i)
      differ += std::memcmp(&plain.pos[i], &shared.pos[i], sizeof(DPoint3)) != 0;
    EXPECT_EQ(differ, 0) << "scaled " << c.scaled << " workers " << c.workers << " one-sided "
                         << c.one_sided;
  }
}
