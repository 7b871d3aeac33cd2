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
#include <vector>

#include "containers/ivector.h"
#include "containers/points.h"

class CompMesh;
class CoreMesh;
class LDVector;
class HistoryPlot;
class PDEData;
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
// The transfer's history times become the problem's; every HISTORY plot
// takes its transferred samples (match_history) or, without a match, the
// transfer's TIME as its range start and one zero per imported time on
// each of its series (mesh_import_histories.cpp).
void import_histories(PDEData& problem, const Transfer& t);
// The first transferred history with the plot's curve and point counts,
// range values, axis data when the plot has a VERSUS axis, and curve and
// point texts: its samples, axis values and sample count go into the plot.
bool match_history(HistoryPlot& plot, const Transfer& t);

// The border part of CoreMesh::bspace_feature (the spacing before the
// controls, from s = gspace) for one region's border list, at many points:
// the same value, the list sorted by spacing once so that a scan stops at
// the first entry that can no longer lower it. grow must not be negative.
class BorderSpacing {
 public:
  BorderSpacing(const CoreMesh& mesh, const LDVector& border);
  double at(const DPoint3& p, double s, double grow) const;

 private:
  struct Entry {
    double value;
    DPoint3 pos;
  };
  std::vector<Entry> entries_;
};

}  // namespace MeshImport
