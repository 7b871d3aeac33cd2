// What the transfer reader needs of the element bases and the mesh model:
// a basis record's sizes, making and freeing the input's mesh, and loading
// a cell's coefficient numbers for fill_tslice. Internal to datafiles/.
#pragma once

#include <cstdint>

class Transfer;

struct TransferBasis {
  const char* name = "";
  int dim = 0, order = 0, ndof = 0;
  int nodec = 0, sidec = 0, legc = 0, cellc = 0;  // coefficients per node, side, leg, cell
};

// The record of basis number id (ids outside 0..10 take record 0).
TransferBasis transfer_basis(int32_t id);
// The input's mesh from its mesh blocks, checked; nothing without blocks.
void build_transfer_mesh(Transfer* t);
void destroy_transfer_mesh(Transfer* t) noexcept;
