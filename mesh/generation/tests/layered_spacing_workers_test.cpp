// A layered cube whose region asks for a spacing of its own, meshed with
// and without the run's workers: the border part of the interior spacing
// is worked out on the workers and the control after it in node order, and
// the mesh must come out the same bit for bit.
#include "geometry/domain_spec.h"  // before the mesh headers: their node kinds hide the domain's classes

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "base/service_thread_vector.h"
#include "geometry/tests/geometry_fixtures.h"
#include "mesh/generation/mesh_generation.h"
#include "mesh/generation/tests/closed_surfaces.h"
#include "mesh/generation/tests/layered_mesh_fixture.h"
#include "mesh/generation/tests/mesh_test_services.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/comp_mesh_parts.h"
#include "mesh/refinement/refinement_parts.h"
#include "script/tests/script_domain_actions.h"

namespace {

// A region spacing below the border's in part of the cube, so both the
// border boxes and the control decide some nodes.
const char kGradedCube[] =
    "COORDINATES CARTESIAN3\nSELECT NGRID = 14 GRIDARC = 25 ASPECT = 2 GROW2D = 0.25 GROW3D = 0.25\n"
    "SIDEFACTOR = 1.25\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\n"
    "EXTRUSION z = 0, 1\nBOUNDARIES\n"
    "  REGION 1 MESH_SPACING = 0.05\n"
    "    START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nEND";

// The graded cube's mesh digest from the node-order code.
constexpr uint64_t kGradedDigest = 0x0d7ac12712cadc11ull;

class LayeredSpacingWorkers : public LayeredScriptMesh, public ::testing::WithParamInterface<int> {
 protected:
  // The graded cube's digest meshed on pool (null: none); 0 when it throws.
  uint64_t digest_of(ServiceThreadVector* pool, int32_t& interior) {
    if (mesh_script(kGradedCube, pool) != "") return 0;
    interior = 0;
    for (int32_t n = 1; n <= mesh_->nnodes; ++n)
      interior += mesh_->node_live(n) && mesh_->nodekind[n] == Interior;
    return mesh_digest(*mesh_);
  }
};

}  // namespace

// NodeFront3d::interior_spacing3 through MeshGeneration::grid3d: no pool,
// three and eight workers give the node-order code's mesh.
TEST_P(LayeredSpacingWorkers, SameMeshAsWithoutWorkers) {
  const int workers = GetParam();
  std::unique_ptr<ServiceThreadVector> pool;
  if (workers > 0) pool = std::make_unique<ServiceThreadVector>(workers, nullptr, nullptr);
  int32_t interior = 0;
  const uint64_t digest = digest_of(pool.get(), interior);
  EXPECT_GT(interior, 2000);  // past the size at which the workers take the spacing
  EXPECT_EQ(digest, kGradedDigest) << std::hex << digest;
  if (pool) {
    EXPECT_GT(pool->calls(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, LayeredSpacingWorkers, ::testing::Values(0, 3, 8));
