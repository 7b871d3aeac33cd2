// FrontMesh side splits near taco diagonals and the sheet links that fill
// prisms between two close sheets.
#include "control/pde_data.h"  // before the mesh headers: their node kinds hide the domain's classes
#include "mesh/generation/front_mesh.h"

#include "base/rt_exception.h"

int32_t FrontMesh::split_near_side(const Taco&) { Exec_Error("FrontMesh::split_near_side not built yet"); return 0; }
int32_t FrontMesh::split_taco_side(int32_t, int32_t, int32_t, int32_t) { Exec_Error("FrontMesh::split_taco_side not built yet"); return 0; }
bool FrontMesh::chop_taco(const Taco&) { Exec_Error("FrontMesh::chop_taco not built yet"); return false; }
int32_t FrontMesh::chopup() { Exec_Error("FrontMesh::chopup not built yet"); return 0; }
int32_t FrontMesh::sheet_links() { Exec_Error("FrontMesh::sheet_links not built yet"); return 0; }
int FrontMesh::sheet_link(int32_t, int, int32_t, int) { Exec_Error("FrontMesh::sheet_link not built yet"); return 0; }
void FrontMesh::sheet_link_failed(int) { Exec_Error("FrontMesh::sheet_link_failed not built yet"); }
