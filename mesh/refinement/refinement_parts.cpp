#include "mesh/refinement/refinement_parts.h"

#include "mesh/model/comp_mesh.h"
#include "mesh/model/core_mesh.h"
#include "mesh/refinement/core_refine.h"

void register_refinement_parts() {
  CoreMesh::refine_cell2_hook = [](CoreMesh& mesh, int32_t cell, bool allow) {
    return CoreRefine::refine_cell2(mesh, cell, allow);
  };
  CompMesh::remove_leg_hook = [](CompMesh& mesh, int32_t a, int32_t b, double ratio,
                                 double limit) {
    return CoreRefine::remove_leg(mesh, a, b, ratio, limit);
  };
}
