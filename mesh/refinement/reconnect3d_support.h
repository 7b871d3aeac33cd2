// What the 3-D reconnection files share: the domain facts the evaluations
// and operations ask about boundary nodes and legs, the region tests and
// the refit of the field on changed cells.
#pragma once

#include <cstdint>

#include "containers/ivector.h"
#include "mesh/model/comp_mesh.h"

namespace reconnect3d {

// The region of every listed live cell allows the kind (table of the
// problem); a dead cell is the mesh error of dead_cell_trap with `what`.
bool cells_allow(CompMesh& m, const LVector& cells, BVector PDEData::*table, const char* what,
                 int32_t row);
// Domain queries; without a domain a face is flat with one region, an edge
// straight, and nothing else is known.
bool face_curved(const CompMesh& m, int32_t f);
bool edge_curved(const CompMesh& m, int32_t e);
// The face has a region on both sides and their materials differ.
bool face_splits_materials(const CompMesh& m, int32_t f);
// The face has a region on one side only.
bool face_outer(const CompMesh& m, int32_t f);
// Any face of the edge is curved, or splits materials.
bool edge_face_curved(const CompMesh& m, int32_t e);
bool edge_face_splits_materials(const CompMesh& m, int32_t e);
// Neighbour w of a boundary node lies on the node's own edge (Edge node)
// or face (Face node): Joint neighbours whose joint lists it, Edge
// neighbours on the edge (or whose edge lists the face), Face neighbours
// on the face.
bool on_own_edge(const CompMesh& m, int32_t e, int32_t w);
bool on_own_face(const CompMesh& m, int32_t f, int32_t w);
double length(const CompMesh& m, int32_t a, int32_t b);
// A boundary node whose neighbours on its own edge (face) do not lie on
// one line (plane) through it: its edge or face bends there, as at a
// crease or corner of an imported surface, so a weighted mean of those
// neighbours would leave the boundary.
bool bends_at(const CompMesh& m, int32_t node, const LVector& around);

// The old cells' elements saved for the refit (when the mesh carries
// values), and the refit of the listed cells by their masks.
void save_cells(CompMesh& m, const LVector& cells);
void refit(CompMesh& m, const LVector& cells, const LVector& masks);

// The boundary flags of new cells may find an old leg curved: every
// cell that shares a curved leg of the listed cells, and its faces
// through that leg, are then flagged curved too.
void warp_around_legs(CompMesh& m, const LVector& cells);

}  // namespace reconnect3d
