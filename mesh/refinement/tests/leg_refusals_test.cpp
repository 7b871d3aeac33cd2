// The leg removals' refusals found ahead (CoreRefine::leg_refusals): a leg
// reported refused is refused by remove_leg for as long as none of the
// nodes it lists has its cells remade, through a run of removals as the
// leg scan makes them; and the workers find the same refusals as one
// thread (under the thread checker too).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/service_thread_vector.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/leg_refusals.h"
#include "mesh/model/tests/comp_mesh_fixtures.h"
#include "mesh/refinement/core_refine.h"

namespace {

struct Legs {
  std::vector<int32_t> a, b;
};

// Every leg from an interior node to a neighbour of higher number.
Legs interior_legs(const CompMesh& m) {
  Legs legs;
  LVector nabors;
  for (int32_t i = 1; i <= m.nnodes; ++i) {
    if (m.nodekind[i] != Interior) continue;
    m.node_nabors(nabors, i);
    for (int32_t k = 1; k <= nabors.size(); ++k)
      if (nabors[k] > i) {
        legs.a.push_back(i);
        legs.b.push_back(nabors[k]);
      }
  }
  return legs;
}

struct Refusals {
  std::vector<uint8_t> refused;
  std::vector<int32_t> nodes;
  void size(size_t n) {
    refused.assign(n, 0);
    nodes.assign(n * LegRefusals::kNodes, -1);
  }
  const int32_t* of(size_t k) const { return nodes.data() + k * LegRefusals::kNodes; }
};

Refusals refusals(const CompMesh& m, const Legs& legs, double factor) {
  Refusals r;
  r.size(legs.a.size());
  CoreRefine::leg_refusals(m, legs.a.data(), legs.b.data(), static_cast<int32_t>(legs.a.size()),
                           factor, r.refused.data(), r.nodes.data());
  return r;
}

// The corners of the cells holding both a and b.
std::vector<int32_t> ring_corners(const CompMesh& m, int32_t a, int32_t b) {
  std::vector<int32_t> corners;
  LVector cells;
  m.common_cells(cells, a, b);
  for (int32_t i = 1; i <= cells.size(); ++i)
    for (int v = 1; v <= 4; ++v) corners.push_back(m.nodix(cells[i], v));
  return corners;
}

// Spacings that make the grid's legs long: factor 1.3 removes some legs
// and refuses most.
void spaced_cube(CompMesh& m, unsigned seed) {
  shaken_cube(m, 6, seed, true, 0.0);
  for (int32_t i = 1; i <= m.nnodes; ++i) m.nodescale[i] = 0.8;
}

constexpr double kFactor = 1.3;

// In leg order: a refusal found at the start, none of whose nodes has been
// touched, is a refusal now; every other leg goes to remove_leg, and a
// removal touches the corners of the ring before and of the ends' cells
// after. The listed nodes hold both ends and every corner of the ring.
TEST(LegRefusals, RefusalsStandUntilTheirNodesAreTouched) {
  for (unsigned seed : {5u, 17u}) {
    CompMesh m(nullptr, 1, 1);
    spaced_cube(m, seed);
    const Legs legs = interior_legs(m);
    const Refusals ahead = refusals(m, legs, kFactor);
    std::vector<uint8_t> touched(static_cast<size_t>(m.nnodes) + 1, 0);
    int removed = 0, vouched = 0, vouched_near = 0;
    for (size_t k = 0; k < legs.a.size(); ++k) {
      const int32_t a = legs.a[k], b = legs.b[k];
      const int32_t* nodes = ahead.of(k);
      if (ahead.refused[k]) {
        std::vector<int32_t> listed;
        for (int i = 0; i < LegRefusals::kNodes && nodes[i] != 0; ++i) listed.push_back(nodes[i]);
        bool fresh = true, missing = false, near = false;
        for (int32_t v : listed) fresh = fresh && !touched[static_cast<size_t>(v)];
        if (fresh) {
          for (int32_t v : ring_corners(m, a, b))
            missing = missing || std::find(listed.begin(), listed.end(), v) == listed.end();
          EXPECT_FALSE(missing) << "leg " << a << "-" << b << " lists not all its corners";
          ASSERT_TRUE(std::find(listed.begin(), listed.end(), a) != listed.end());
          ASSERT_TRUE(std::find(listed.begin(), listed.end(), b) != listed.end());
          ++vouched;
          // Near a removal: a neighbour of an end was touched.
          LVector nabors;
          m.node_nabors(nabors, a);
          for (int32_t i = 1; i <= nabors.size(); ++i) near = near || touched[nabors[i]];
          vouched_near += near;
          EXPECT_FALSE(CoreRefine::remove_leg(m, a, b, kFactor, 0.2))
              << "seed " << seed << " leg " << a << "-" << b << " after " << removed
              << " removals";
          continue;
        }
      }
      std::vector<int32_t> around = ring_corners(m, a, b);
      if (!CoreRefine::remove_leg(m, a, b, kFactor, 0.2)) continue;
      ++removed;
      for (int32_t end : {a, b})
        for (int32_t j = 1; j <= m.nodecells[end].size(); ++j)
          for (int v = 1; v <= 4; ++v) around.push_back(m.nodix(m.nodecells[end][j], v));
      for (int32_t v : around) touched[static_cast<size_t>(v)] = 1;
    }
    EXPECT_GT(removed, 5) << seed;
    EXPECT_GT(vouched_near, 20) << seed;
    EXPECT_EQ(m.check_mesh("refusals", 23), nullptr);
  }
}

// A mesh that keeps its face tables refuses every removal, and says so
// with the two ends alone; a cell of a second region refuses the legs
// around it.
TEST(LegRefusals, WholeMeshRefusals) {
  CompMesh m(nullptr, 1, 1);
  spaced_cube(m, 5);
  const Legs legs = interior_legs(m);
  m.build_side_lists(true);
  const Refusals all = refusals(m, legs, 100.0);
  for (size_t k = 0; k < legs.a.size(); ++k) {
    ASSERT_EQ(all.refused[k], 1);
    EXPECT_EQ(all.of(k)[0], legs.a[k]);
    EXPECT_EQ(all.of(k)[1], legs.b[k]);
    EXPECT_EQ(all.of(k)[2], 0);
  }
}

struct Job {
  const CompMesh* mesh = nullptr;
  const Legs* legs = nullptr;
  Refusals* out = nullptr;
};

void refusal_worker(void* data, int first, int last, int, int) {
  auto& job = *static_cast<Job*>(data);
  if (first > last) return;
  const size_t from = static_cast<size_t>(first - 1);
  CoreRefine::leg_refusals(*job.mesh, job.legs->a.data() + from, job.legs->b.data() + from,
                           last - first + 1, kFactor, job.out->refused.data() + from,
                           job.out->nodes.data() + from * LegRefusals::kNodes);
}

// Eight workers on one mesh at once find what one thread finds.
TEST(LegRefusals, WorkersFindTheSameRefusals) {
  CompMesh m(nullptr, 1, 1);
  spaced_cube(m, 17);
  const Legs legs = interior_legs(m);
  const Refusals plain = refusals(m, legs, kFactor);
  Refusals shared;
  shared.size(legs.a.size());
  Job job{&m, &legs, &shared};
  ServiceThreadVector pool(8, nullptr, nullptr);
  pool.parallel_service(refusal_worker, &job, static_cast<int>(legs.a.size()), "leg refusals");
  EXPECT_EQ(shared.refused, plain.refused);
  EXPECT_EQ(shared.nodes, plain.nodes);
  EXPECT_GT(std::count(plain.refused.begin(), plain.refused.end(), 1), 0);
}

}  // namespace
