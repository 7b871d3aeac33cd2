// FrontMesh 3-D advance: node proposals, the advance by tetrahedra, tunnels
// and the link check.
#include "control/pde_data.h"  // before the mesh headers: their node kinds hide the domain's classes
#include "mesh/generation/front_mesh.h"

#include "base/rt_exception.h"

void FrontMesh::vertex_data(int32_t) { Exec_Error("FrontMesh::vertex_data not built yet"); }
double FrontMesh::integrate_scale(DPoint3&, const DPoint3&, const DPoint3&, double) { Exec_Error("FrontMesh::integrate_scale not built yet"); return 0; }
void FrontMesh::rebuild_vertex(int32_t) { Exec_Error("FrontMesh::rebuild_vertex not built yet"); }
int FrontMesh::advance3d(int32_t, uint8_t) { Exec_Error("FrontMesh::advance3d not built yet"); return 0; }
int FrontMesh::advance_tunnel(int32_t) { Exec_Error("FrontMesh::advance_tunnel not built yet"); return 0; }
void FrontMesh::link_check(const char*, int32_t) { Exec_Error("FrontMesh::link_check not built yet"); }
double FrontMesh::spacing_at(const DPoint3&) { Exec_Error("FrontMesh::spacing_at not built yet"); return 0; }
void FrontMesh::store_boxkey(int32_t, int32_t) {}
int32_t FrontMesh::boxkey(int32_t) const { return 0; }
