// The 3-D relaxation on a pool of workers against the node-order passes,
// under the thread checker too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "base/service_thread_vector.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/tests/comp_mesh_fixtures.h"

// CompMesh::relax3_parallel against the node-order passes of relax3: on a
// shaken cube grid (numbered so that many nodes wait on others), with and
// without spacings, on one, three and eight workers, the same passes and
// the same positions bit for bit.
TEST(NodeRelaxer, ParallelPassesMatchNodeOrder) {
  struct Case {
    bool scaled;
    int workers;
  } cases[] = {{true, 1}, {true, 3}, {false, 8}, {true, 8}};
  for (const Case& c : cases) {
    CompMesh plain(nullptr, 1, 1), shared(nullptr, 1, 1);
    shaken_cube(plain, 9, 11, c.scaled, 0.05);
    shaken_cube(shared, 9, 11, c.scaled, 0.05);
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

namespace {

// The cells of node n listed from the second on, the first last: the
// order the relaxation sums them in changes, and with it the rounding.
void rotate_cells(CompMesh& m, int32_t n) {
  LVector& cells = m.nodecells[n];
  if (cells.size() < 2) return;
  const int32_t first = cells[1];
  for (int32_t i = 1; i < cells.size(); ++i) cells[i] = cells[i + 1];
  cells[cells.size()] = first;
}

}  // namespace

// CompMesh::keep_relax3_plan, relax3_before_removal, relax3_after_removal:
// relaxations that keep their plan give the positions and passes of ones
// that gather it afresh, node order and on three and eight workers, while
// the spacing changes between calls, removals report the cells they
// remade, a refused removal reports nothing changed, and a change nobody
// reports moves the mesh's change stamp.
TEST(NodeRelaxer, KeptPlanMatchesAFreshOne) {
  for (const int workers : {0, 3, 8}) {
    CompMesh fresh(nullptr, 1, 1), kept(nullptr, 1, 1);
    shaken_cube(fresh, 12, 11, true, 0.05);
    shaken_cube(kept, 12, 11, true, 0.05);
    kept.keep_relax3_plan(true);
    std::vector<int32_t> nodes;
    for (int32_t i = 1; i <= kept.nnodes; ++i)
      if (kept.nodekind[i] == Interior) nodes.push_back(i);
    ServiceThreadVector pool(std::max(workers, 1), nullptr, nullptr);
    auto relax = [&](CompMesh& m) {
      return workers == 0 ? m.relax3(0, 1e-3, 1.0) : m.relax3_parallel(pool, nodes, 1e-3, 1.0);
    };
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(testing::Message() << "workers " << workers << " round " << round);
      EXPECT_EQ(relax(kept), relax(fresh));
      int32_t differ = 0;
      for (int32_t i = 1; i <= fresh.nnodes; ++i)
        differ += std::memcmp(&fresh.pos[i], &kept.pos[i], sizeof(DPoint3)) != 0;
      EXPECT_EQ(differ, 0);
      for (CompMesh* m : {&fresh, &kept})
        for (int32_t i = 1; i <= m->nodescale.size(); ++i) m->nodescale[i] *= 1.0 + 0.1 * (i % 3);
      // Legs (a, b) between planned nodes, their cells "remade", away from
      // the first nodes.
      for (size_t k = 300 + static_cast<size_t>(round); k < nodes.size(); k += 151) {
        const int32_t a = nodes[k];
        int32_t b = 0;
        for (int v = 1; v <= 4 && b == 0; ++v)
          if (kept.nodix(kept.nodecells[a][1], v) != a) b = kept.nodix(kept.nodecells[a][1], v);
        kept.relax3_before_removal(a, b);
        for (CompMesh* m : {&fresh, &kept}) {
          rotate_cells(*m, a);
          rotate_cells(*m, b);
          ++m->changestamp;
        }
        kept.relax3_after_removal(a, b, true);
      }
      // A refused removal.
      kept.relax3_before_removal(nodes[3], nodes[4]);
      kept.relax3_after_removal(nodes[3], nodes[4], false);
      if (round == 2)  // a change no removal reports
        for (CompMesh* m : {&fresh, &kept}) {
          rotate_cells(*m, nodes[5]);
          ++m->changestamp;
        }
    }
  }
}
