// FrontMesh taco cells: angles and flags of the front sides, the choice and
// closing of tacos, the pinch-out and the taco driver.
#include "control/pde_data.h"  // before the mesh headers: their node kinds hide the domain's classes
#include "mesh/generation/front_mesh.h"

#include "base/rt_exception.h"

double FrontMesh::create_taco(Taco&, int32_t, int32_t, int32_t, int32_t) { Exec_Error("FrontMesh::create_taco not built yet"); return 0; }
void FrontMesh::rebuild_tacos(int32_t) { Exec_Error("FrontMesh::rebuild_tacos not built yet"); }
void FrontMesh::build_tacos() { Exec_Error("FrontMesh::build_tacos not built yet"); }
bool FrontMesh::pick_taco(Taco&) { Exec_Error("FrontMesh::pick_taco not built yet"); return false; }
bool FrontMesh::valid_taco(const Taco&) { Exec_Error("FrontMesh::valid_taco not built yet"); return false; }
int FrontMesh::link_taco(Taco&, const LDVector&, BoxGrid&, const FormulaEvaluation&, bool) { Exec_Error("FrontMesh::link_taco not built yet"); return 0; }
int FrontMesh::simple_taco(int32_t, int32_t, int32_t, int32_t) { Exec_Error("FrontMesh::simple_taco not built yet"); return 0; }
bool FrontMesh::pinchout(Taco&) { Exec_Error("FrontMesh::pinchout not built yet"); return false; }
void FrontMesh::propagate_renode(int32_t, int32_t, int32_t) { Exec_Error("FrontMesh::propagate_renode not built yet"); }
int32_t FrontMesh::do_tacos(const LDVector&, BoxGrid&, const FormulaEvaluation&, bool) { Exec_Error("FrontMesh::do_tacos not built yet"); return 0; }
int32_t FrontMesh::close_taco(Taco&) { return 0; }
