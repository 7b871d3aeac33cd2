/*
 * Supplies the callbacks that create, delete, count and reset meshes, and hands them to problem
 * control in one registration call.
 */
#include "mesh/model/comp_mesh_parts.h"

#include "control/owned_part.h"
#include "control/pde_data.h"
#include "control/run_presets.h"
#include "mesh/model/comp_mesh.h"

namespace {

CompMesh* create_mesh(ProblemHandle handle) {
  // A null handle gives a mesh with a null owner.
  return new CompMesh(handle ? *handle : nullptr, 1, 1);
}

void destroy_mesh(CompMesh* mesh) {
  delete mesh;
}

// Records below the mesh model hold meshes by their base (a face's mesh).
void destroy_core_mesh(CoreMesh* mesh) {
  delete mesh;
}

void count_mesh(const CompMesh& mesh, int32_t& nodes, int32_t& cells) {
  nodes = mesh.nnodes;
  cells = mesh.ncells;
}

void reset_mesh_refinement(PDEData& problem, bool) {
  if (problem.mesh) problem.mesh->reset_refinement_settings();
}

}  // namespace

void register_comp_mesh_parts() {
  register_owned_part<CompMesh>("CompMesh", create_mesh, destroy_mesh);
  // The null creator means meshes held by base class are only destroyed through this entry.
  register_owned_part<CoreMesh>("CoreMesh", nullptr, destroy_core_mesh);
  set_mesh_count_hook(count_mesh);
  register_preset_hook(reset_mesh_refinement);
}
