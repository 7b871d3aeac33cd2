// The transfer reader's use of the element bases: basis sizes for the
// header checks and the mesh rows, the input's mesh blocks after reading,
// and the time slices of a cell.
#include "datafiles/transfer_mesh.h"

#include "datafiles/transfer.h"
#include "equations/element.h"
#include "solvers/basis.h"

TransferBasis transfer_basis(int32_t id) {
  // Numbers outside the table name no basis (the file then fails its tag check).
  const BasisRecord* r = basis_record(id >= 0 && id < kBasisCount ? static_cast<uint32_t>(id) : 0);
  TransferBasis b;
  b.name = r->name;
  b.dim = r->Dim;
  b.order = r->Ord;
  b.ndof = r->Ndof;
  b.nodec = r->Nodec;
  b.sidec = r->Sidec;
  b.legc = r->Legc;
  b.cellc = r->Cellc;
  return b;
}

void build_transfer_mesh(Transfer* /*t*/) {
  // The input keeps its mesh blocks as read (every link already checked
  // against its block); the computational mesh is made from them when an
  // input is bound to one.
}

void destroy_transfer_mesh(Transfer* /*t*/) noexcept {}

void Transfer::fill_tslice(Element* e, int32_t v, int32_t cell) {
  if (!e) return;
  const int32_t n = e->NCOF;
  e->tslice.resize(n, n);
  const int32_t material =
      cell >= 1 && cell <= blocks.cellmat.size() ? blocks.cellmat[cell] : 0;
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t q = i <= e->ecofix.size() ? e->ecofix[i] : 0;
    e->tslice[i] = coefficient_value(v, q, material);
  }
  e->tslice_source = nullptr;
}
