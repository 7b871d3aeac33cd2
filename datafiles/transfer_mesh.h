// What the transfer reader needs of the element bases: a basis record's
// sizes for the header checks and the mesh rows; and the end of the mesh
// blocks, which the input keeps as read until it is bound to a mesh.
// Internal to datafiles/.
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
// After the blocks are read; the input keeps them as its mesh data.
void build_transfer_mesh(Transfer* t);
void destroy_transfer_mesh(Transfer* t) noexcept;
