// MeshImport: moves the mesh a transfer input holds (its blocks as read)
// into the problem's computational mesh, entity by entity through
// renumbering maps, after checking that the transferred domain and automesh
// settings are the local ones. Everything the file gives is outside input:
// every index is checked against the transferred counts, every kind and
// boundary number against its range, and a node no cell uses is refused.
//
// trap on (the script's TRANSFERMESH): a refusal is a script error at the
// statement that named the file. trap off (the automatic initial mesh): a
// refusal is traced, the mesh's counts are cleared and the import returns
// false, so that the caller generates the mesh instead.
//
// Job thread only.
#pragma once

#include <cstdint>

#include "containers/ivector.h"

class CompMesh;
class Transfer;

namespace MeshImport {

// True when the mesh was imported.
bool importmesh(CompMesh& mesh, const Transfer& t, bool trap);
// The refusal: "<message>\nTransferred mesh does not match local
// domain!\n(Boundary descriptions must match exactly.)". Throws with trap,
// else returns false after emptying the mesh.
bool abort_import(CompMesh& mesh, const Transfer& t, const char* message, bool trap);
bool check_automesh_header(CompMesh& mesh, const Transfer& t, bool trap);
bool check_import_domain(CompMesh& mesh, const Transfer& t, bool trap);
// The damaged-file checks of the mesh blocks (indices, kinds, boundary
// numbers, orphan nodes) before anything is created.
bool check_blocks(CompMesh& mesh, const Transfer& t, bool trap);

}  // namespace MeshImport
