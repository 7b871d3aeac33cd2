// The transfer reader's use of the element bases and the mesh model: basis
// sizes for the header checks and the mesh rows, the input's mesh made from
// its mesh blocks, and the time slices of a cell.
#include "datafiles/transfer_mesh.h"

#include "base/rt_exception.h"
#include "datafiles/transfer.h"

TransferBasis transfer_basis(int32_t /*id*/) {
  UNCLE("Transfer files need the element basis table (solvers/basis.h), which is not in this build");
}

void build_transfer_mesh(Transfer* t) {
  const TransferMeshBlocks& b = t->blocks;
  if (b.pos.size() == 0 && b.cellreg.size() == 0 && b.bordernodes.size() == 0) return;
  UNCLE("Transfer meshes need the computational mesh (CompMesh), which is not in this build");
}

void destroy_transfer_mesh(Transfer* /*t*/) noexcept {}

void Transfer::fill_tslice(Element* /*element*/, int32_t /*v*/, int32_t /*cell*/) {
  UNCLE("Transfer::fill_tslice needs the element workspace (Element), which is not in this build");
}
