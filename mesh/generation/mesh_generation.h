// MeshGeneration: the entries the grid stage calls to give the problem's
// computational mesh its initial form. Each builds into a mesh whose owner
// and domain are set, either by generation from the domain or by import of
// a transfer file's mesh (mesh_import.h), and returns the gridded state
// (PDEGridded); failures are thrown (script errors for the user's faults,
// internal errors otherwise). The 1-D entry and the region mesher are
// CompMesh members (CompMesh::grid1d, CompMesh::newmesh2), defined with
// these in grid_driver.cpp.
//
// Job thread only.
#pragma once

#include <cstdint>

class CompMesh;

namespace MeshGeneration {

// 2-D: the script's TRANSFERMESH mesh, else the automatic initial mesh,
// else the node front over every region. The mesh is checked ("GRID2D").
int grid2d(CompMesh& mesh);
// 3-D: the script's TRANSFERMESH mesh, else the automatic initial mesh,
// else the layered domain meshed surface by surface and layer by layer.
// The mesh is checked ("GRID_3D"); the generation time goes to the debug
// file.
int grid3d(CompMesh& mesh);

// After the leg lists of a 3-D mesh: every leg on a domain edge or face
// gets that edge or face as its kind and number, as the sides do; on a
// mesh of quadratic cells a leg on a curved face, or on an edge not
// straight in space, is flagged curved with its cells and faces
// (newmesh3.cpp).
void tag_legs(CompMesh& mesh);

// A live node of the mesh much closer to a neighbour than its neighbours
// are on average leaves a cell of next to no volume: the run pauses with
// "EMPTY CELL" (a batch or silent run stops). The mesh's owner is the
// problem (newmesh3.cpp).
void check_empty_cells(CompMesh& mesh);

// Whether a mesh of the domain keeps side images: periodic pairs, a
// periodic z or jump boundaries.
bool wants_side_images(const CompMesh& mesh);

}  // namespace MeshGeneration
