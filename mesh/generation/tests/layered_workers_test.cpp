// A layered cube meshed with and without the run's workers: the relaxation
// passes, the face links and the mesh check take the workers on a mesh this
// large, and the mesh must come out the same bit for bit; the check must
// still find and report a broken link exactly as the plain loops do.
#include "geometry/domain_spec.h"  // before the mesh headers: their node kinds hide the domain's classes

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/service_thread_vector.h"
#include "equations/domain_evaluation.h"
#include "geometry/tests/geometry_fixtures.h"
#include "mesh/generation/mesh_generation.h"
#include "mesh/generation/tests/closed_surfaces.h"
#include "mesh/generation/tests/layered_mesh_fixture.h"
#include "mesh/generation/tests/mesh_test_services.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/comp_mesh_parts.h"
#include "mesh/refinement/core_refine.h"
#include "mesh/refinement/refinement_parts.h"
#include "script/tests/script_domain_actions.h"
#include "solvers/basis.h"
#include "solvers/quad_rule.h"

namespace {

// NGRID 16: about 25,000 tetrahedra and 5,300 nodes, over 2,000 inside, past the
// sizes at which the relaxation and the check use the workers.
const char kCube[] =
    "COORDINATES CARTESIAN3\nSELECT NGRID = 16 GRIDARC = 25 ASPECT = 2 GROW2D = 0.25 GROW3D = 0.25\n"
    "SIDEFACTOR = 1.25\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\n"
    "EXTRUSION z = 0, 1\nBOUNDARIES\n"
    "  REGION 1 START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nEND";

// The cube's mesh digest and neighbour-table digest from the node-order
// code; they change only when the mesher is meant to change its meshes.
constexpr uint64_t kCubeDigest = 0xd193d254d1b86e94ull;
constexpr uint64_t kCubeNaborDigest = 0xecae773b6be8c0e9ull;

// FNV-1a over the live cells' neighbours (the mesh digest leaves them out).
uint64_t nabor_digest(const CoreMesh& m) {
  uint64_t h = 1469598103934665603ull;
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (!m.cell_live(c)) continue;
    for (int k = 1; k <= m.nvert; ++k) {
      h ^= static_cast<uint32_t>(m.nabor(c, k));
      h *= 1099511628211ull;
    }
  }
  return h;
}

class LayeredWorkers : public LayeredScriptMesh {
 protected:
  // The cube meshed on pool (null: none); the thrown text ("" when none).
  std::string mesh(ServiceThreadVector* pool) { return mesh_script(kCube, pool); }
  // check_mesh's report on pool ("" when it passes).
  std::string check(ServiceThreadVector* pool) {
    pd().mesh_pool = pool;
    const char* report = mesh_->check_mesh("WORKERS", 0x17);
    return report ? report : "";
  }
};

}  // namespace

// MeshGeneration::grid3d, CompMesh::relax3, CoreMesh::resolve_nabors3,
// CoreMesh::check_mesh: no pool,
// a pool of one (the -T1 run), of three and of eight give the same mesh.
class LayeredWorkerCounts : public LayeredWorkers, public ::testing::WithParamInterface<int> {};

TEST_P(LayeredWorkerCounts, SameMesh) {
  const int workers = GetParam();
  std::unique_ptr<ServiceThreadVector> pool;
  if (workers > 0) pool = std::make_unique<ServiceThreadVector>(workers, nullptr, nullptr);
  ASSERT_EQ(mesh(pool.get()), "");
  int32_t interior = 0, cells = 0;
  for (int32_t n = 1; n <= mesh_->nnodes; ++n)
    interior += mesh_->node_live(n) && mesh_->nodekind[n] == Interior;
  for (int32_t c = 1; c <= mesh_->ncells; ++c) cells += mesh_->cell_live(c);
  EXPECT_GT(interior, 2000);
  EXPECT_GT(cells, 20000);
  const uint64_t digest = mesh_digest(*mesh_);
  EXPECT_EQ(digest, kCubeDigest) << std::hex << digest;
  const uint64_t nabors = nabor_digest(*mesh_);
  EXPECT_EQ(nabors, kCubeNaborDigest) << std::hex << nabors;
  // One worker runs the node-order code itself, as -T1 does.
  if (workers > 1) {
    EXPECT_GT(pool->calls(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, LayeredWorkerCounts, ::testing::Values(0, 1, 3, 8));

// CoreMesh::check_mesh: a sound mesh passes on the workers; a face
// neighbour cut in the last cell and a leg listing a cell it is not in are
// reported on the workers with the plain loops' words.
TEST_F(LayeredWorkers, CheckOnTheWorkersReportsAsThePlainLoops) {
  ServiceThreadVector pool(8, nullptr, nullptr);
  ASSERT_EQ(mesh(&pool), "");
  CompMesh& m = *mesh_;
  ASSERT_TRUE(m.validnabors && m.validlegs);
  EXPECT_EQ(check(&pool), "");
  int32_t last = m.ncells;
  while (last > 0 && !m.cell_live(last)) --last;
  int face = 0;
  for (int k = 1; k <= 4 && face == 0; ++k)
    if (m.nabor(last, k) > 0) face = k;
  ASSERT_GT(face, 0);
  const int32_t kept = m.nabor(last, face);
  m.nabor(last, face) = 0;
  const std::string cut = check(&pool);
  EXPECT_NE(cut.find("Nonreciprocal"), std::string::npos) << cut;
  EXPECT_EQ(cut, check(nullptr));
  m.nabor(last, face) = kept;
  EXPECT_EQ(check(&pool), "");

  const int32_t leg = m.legix(last, 1);
  m.legcells[leg].push(1 == last ? 2 : 1);
  const std::string listed = check(&pool);
  EXPECT_NE(listed.find("BAD CELL/LEG LINKS"), std::string::npos) << listed;
  EXPECT_EQ(listed, check(nullptr));
}

// CoreMesh::check_mesh: the quiet face pass takes a face of two linked
// cells once; two of a cell's neighbours swapped (still linked back, still
// sharing three corners, so only the face test sees it) must be found on
// the lowest and on the highest such cell, with and without the workers,
// in the plain loop's words.
TEST_F(LayeredWorkers, SwappedNeighboursFoundFromEitherSide) {
  ServiceThreadVector pool(8, nullptr, nullptr);
  ASSERT_EQ(mesh(&pool), "");
  CompMesh& m = *mesh_;
  ASSERT_TRUE(m.validnabors);
  ASSERT_EQ(check(&pool), "");
  ASSERT_EQ(check(nullptr), "");
  auto inner = [&](int32_t c) {
    int faces = 0;
    for (int k = 1; k <= 4; ++k) faces += m.nabor(c, k) > 0;
    return m.cell_live(c) && faces >= 2;
  };
  int32_t lowest = 1, highest = m.ncells;
  while (lowest <= m.ncells && !inner(lowest)) ++lowest;
  while (highest > 0 && !inner(highest)) --highest;
  ASSERT_LT(lowest, highest);
  for (const int32_t c : {lowest, highest}) {
    int k1 = 0, k2 = 0;
    for (int k = 1; k <= 4; ++k)
      if (m.nabor(c, k) > 0) {
        if (k1 == 0)
          k1 = k;
        else if (k2 == 0)
          k2 = k;
      }
    std::swap(m.nabor(c, k1), m.nabor(c, k2));
    const std::string swapped = check(&pool);
    EXPECT_NE(swapped.find("Cell " + std::to_string(c) + " Nabor"), std::string::npos)
        << "cell " << c << ": " << swapped;
    EXPECT_EQ(swapped, check(nullptr)) << "cell " << c;
    std::swap(m.nabor(c, k1), m.nabor(c, k2));
    EXPECT_EQ(check(&pool), "") << "cell " << c;
  }
}

// CoreMesh::check_mesh: the quiet leg pass tests what depends on a leg
// alone once per leg; a fault that only a later cell of an already passed
// leg shows (its warp flag, its place on the leg's list) must still be
// found, with or without the workers, in the plain loops' words.
TEST_F(LayeredWorkers, LegFaultsBehindAPassedLeg) {
  ServiceThreadVector pool(8, nullptr, nullptr);
  ASSERT_EQ(mesh(&pool), "");
  CompMesh& m = *mesh_;
  ASSERT_TRUE(m.validlegs);
  // A live leg of several cells, and its last cell.
  int32_t leg = 0;
  for (int32_t l = 1; l <= m.nlegs && leg == 0; ++l)
    if (m.leg_live(l) && m.legcells[l].size() >= 3) leg = l;
  ASSERT_GT(leg, 0);
  LVector& cells = m.legcells[leg];
  int32_t first = cells[1], last = cells[1];
  for (int32_t i = 1; i <= cells.size(); ++i) {
    first = std::min(first, cells[i]);
    last = std::max(last, cells[i]);
  }
  auto report = [&](ServiceThreadVector* p) {
    pd().mesh_pool = p;
    const char* r = mesh_->check_mesh("WORKERS", 0x35);
    return std::string(r ? r : "");
  };
  ASSERT_EQ(report(&pool), "");
  ASSERT_EQ(report(nullptr), "");

  // The leg warped, only its first cell with it.
  const uint8_t legflags = m.legflags[leg];
  const uint16_t firstflags = m.cellflags[first], lastflags = m.cellflags[last];
  m.legflags[leg] |= LEG_WARP;
  m.cellflags[first] |= CELL_WARP;
  m.cellflags[last] &= static_cast<uint16_t>(~CELL_WARP);
  const std::string warp = report(&pool);
  EXPECT_NE(warp.find("BAD CELL/LEG LINKS"), std::string::npos) << warp;
  EXPECT_EQ(warp, report(nullptr));
  m.legflags[leg] = legflags;
  m.cellflags[first] = firstflags;
  m.cellflags[last] = lastflags;
  EXPECT_EQ(report(nullptr), "");

  // The last cell taken off the leg's list while it still names the leg.
  const int32_t at = cells.find(last);
  ASSERT_GT(at, 0);
  cells[at] = cells[cells.size()];
  --cells.len;
  const std::string unlisted = report(&pool);
  EXPECT_NE(unlisted.find("BAD CELL/LEG LINKS"), std::string::npos) << unlisted;
  EXPECT_EQ(unlisted, report(nullptr));
}

// CoreMesh::check_mesh: the node, cell-list and by-leg groups tested on
// the workers first; each broken link below is still reported as the plain
// loops report it, and the mesh passes again once it is mended.
TEST_F(LayeredWorkers, LinkFaultsReportAsThePlainLoops) {
  ServiceThreadVector pool(8, nullptr, nullptr);
  ASSERT_EQ(mesh(&pool), "");
  CompMesh& m = *mesh_;
  ASSERT_TRUE(m.validnabors && m.validlegs);
  int32_t last = m.ncells;
  while (last > 0 && !m.cell_live(last)) --last;
  const int32_t corner = m.nodix(last, 1);
  // A live cell that does not hold corner.
  int32_t other = 0;
  for (int32_t c = 1; c <= m.ncells && other == 0; ++c)
    if (m.cell_live(c) && !m.corner_of(c, corner)) other = c;
  ASSERT_GT(other, 0);
  struct Fault {
    const char* what;  // in the report
    std::function<void()> make, mend;
  };
  LVector& list = m.nodecells[corner];
  const int32_t kept_leg = m.legix(last, 2);
  const Fault faults[] = {
      {"Vertex", [&] { list[list.find(last)] = list[list.size()], --list.len; },
       [&] { list.push(last); }},
      {"Node", [&] { list.push(other); }, [&] { --list.len; }},
      {"Node", [&] { list.push(list[1]); }, [&] { --list.len; }},
      {"LEGS WITH BAD DATA", [&] { m.legix(last, 2) = m.legix(last, 1); },
       [&] { m.legix(last, 2) = kept_leg; }},
  };
  for (const Fault& f : faults) {
    f.make();
    const std::string report = check(&pool);
    EXPECT_NE(report.find(f.what), std::string::npos) << f.what << ": " << report;
    EXPECT_EQ(report, check(nullptr)) << f.what;
    f.mend();
    EXPECT_EQ(check(&pool), "") << f.what;
  }
}

// A square region inside the cube's at NGRID 15: the growth leaves one
// cell inside the outer region that relaxation and the scans keep (radius
// ratio 0.27).
// The clean-up after the scans takes it out, with and without the
// workers, into one mesh.
// The mesh digest of the two regions; it changes only when the mesher is
// meant to change its meshes.
constexpr uint64_t kTwoRegionsDigest = 0xfd7a497e7f5bb025ull;

class LayeredCleanup : public LayeredWorkers, public ::testing::WithParamInterface<int> {};

TEST_P(LayeredCleanup, NoBadlyShapedCellLeft) {
  const char two[] =
      "COORDINATES CARTESIAN3\nSELECT NGRID = 15 GRIDARC = 25 ASPECT = 2 GROW2D = 0.25\n"
      "GROW3D = 0.25 SIDEFACTOR = 1.25\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\n"
      "EXTRUSION z = 0, 1\nBOUNDARIES\n"
      "  REGION 1 START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
      "  REGION 2 START(0.3,0.3) LINE TO (0.7,0.3) TO (0.7,0.7) TO (0.3,0.7) TO CLOSE\nEND";
  std::unique_ptr<ServiceThreadVector> pool;
  if (GetParam() > 0) pool = std::make_unique<ServiceThreadVector>(GetParam(), nullptr, nullptr);
  ASSERT_EQ(mesh_script(two, pool.get()), "");
  double least = 1;
  for (int32_t c = 1; c <= mesh_->ncells; ++c)
    if (mesh_->cell_live(c)) least = std::min(least, CoreRefine::cell_shape3(*mesh_, c));
  EXPECT_GE(least, 0.3);
  const uint64_t digest = mesh_digest(*mesh_);
  EXPECT_EQ(digest, kTwoRegionsDigest) << std::hex << digest;
}

INSTANTIATE_TEST_SUITE_P(Workers, LayeredCleanup, ::testing::Values(0, 8));
