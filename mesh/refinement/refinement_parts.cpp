/*
 * Assigns refinement routines to static hooks of the mesh classes and to leg_refusals, so calls
 * through those hooks depend on this function having run.
 */
#include "mesh/refinement/refinement_parts.h"

#include "mesh/model/comp_mesh.h"
#include "mesh/model/core_mesh.h"
#include "mesh/model/leg_refusals.h"
#include "mesh/refinement/comp_refine.h"
#include "mesh/refinement/core_refine.h"
#include "mesh/refinement/reconnect.h"

void register_refinement_parts() {
  CoreMesh::refine_cell2_hook = [](CoreMesh& mesh, int32_t cell, bool allow) {
    return CoreRefine::refine_cell2(mesh, cell, allow);
  };
  CompMesh::remove_leg_hook = &CoreRefine::remove_leg;
  leg_refusals.removal = &CoreRefine::remove_leg;
  leg_refusals.test = &CoreRefine::leg_refusals;
  CompMesh::split_around_leg = [](CompMesh& mesh, int32_t p, int32_t q) {
    SplitNestScope nest(mesh, 0);
    // subdivide_image3 works from image[1] of this list and returns at once when its count is 0,
    // so records of an earlier split must not remain.
    mesh.splitimages.reset(0, BoundarySplitList::kRecords - 1);
    if (CoreRefine::split_leg3(mesh, p, q, nest.env) == 0) return false;
    mesh.subdivide_image3(nest.env);
    return true;
  };
  CompMesh::subdivide_image3_hook = &CompRefine_3d::subdivide_image3;
  register_reconnection();
}
