// CoreRefine: the splits of one cell of any mesh in 1-D and 2-D. A segment
// is cut at its midpoint; a triangle is bisected across one side together
// with the triangle beyond it, so the mesh stays conforming. refine_cell2
// picks the side by the longest-side rule and bisects the neighbour first
// when it would be cut across another side.
//
// Each operation leaves every node, cell, side and neighbour table
// consistent; new nodes and cells are appended, nothing is deleted. At
// fixed points they call the mesh's split hooks (save_split1/fill_split1,
// save_split2/fix_split2), which the computational mesh fills with the
// solution transfer, the divided measures and the split history. A split
// that cannot be made conforming is refused (result 0, mesh unchanged).
// One thread at a time per mesh.
#pragma once

#include <cstdint>

#include "containers/ivector.h"

class CoreMesh;
class CompMesh;

class CoreRefine {
 public:
  // Cuts 1-D cell a = (L, R) at its midpoint: a becomes (L, P), the new
  // cell (P, R). Returns the new node P (an Edge node).
  static int32_t split_cell1(CoreMesh& m, int32_t a);
  // Bisects side s of triangle a; b is the cell across it (below 1: none)
  // and sb b's local number of the same side. The new cells of b and of a
  // go to g_out and d_out when given. Returns the new node.
  static int32_t split_cell2(CoreMesh& m, int32_t a, int s, int32_t b, int sb, int32_t* g_out,
                             int32_t* d_out);
  // Bisects the interior side joining two nodes (the first and the last
  // cell holding both); 0 when fewer than two cells share them.
  static int32_t split_side_between(CoreMesh& m, int32_t n1, int32_t n2);
  // Conforming bisection of triangle a by the longest-side rule; 0 when the
  // cell has no side to bisect, when the bisection cannot be made without
  // a hanging node (the neighbour cannot be bisected first), or when the
  // side is periodic (its image split is not available).
  static int32_t refine_cell2(CoreMesh& m, int32_t a, bool allow_boundary);
  // The local side (1-3) of triangle k to bisect, 0 for none; n > 0 is the
  // cell the refinement comes from, whose shared side is preferred when
  // longer than 0.8 of the longest.
  static int longest_side2(const CoreMesh& m, int32_t k, int32_t n, bool allow_boundary);
  // BOUNDING and WARPED of triangle k from its sides.
  static void fix_bflag2(CoreMesh& m, int32_t k);

  // ---- 3-D leg removal and merging (core_merge3.cpp, remove_leg.cpp) ----
  // Removes the interior leg N1-N2 of a tetrahedral mesh by cutting the
  // ring of cells around it into 2B new cells over a triangulation of its
  // ring of nodes. Refused (false, mesh unchanged) for an open ring, a ring
  // over several regions or of 10 or more nodes, a cut whose diagonals are
  // longer than factor x the mean node scale of the ends, a new cell below
  // a fifth of a regular one, or a diagonal that an earlier removal made
  // into a leg. The unused double is the scans' second argument.
  static bool remove_leg(CompMesh& m, int32_t n1, int32_t n2, double factor, double unused);
  // The ring of nodes around the leg a-b, in the order of the cells (with
  // their local leg index of a-b): k + 1 nodes for an open chain of k
  // cells, k + 1 with the first repeated for a closed ring.
  static void orient_node_ring(LVector& ring, const CoreMesh& m, int32_t a, int32_t b,
                               const LVector& cells, const LVector& legs);
  // Merges the survivors K[i] with their partners Q[i] across the cut
  // faces of one half-leg; the number of pairs merged.
  static int merge_pairs3(CompMesh& m, const LVector& K, const LVector& Q);
  // Links the listed tetrahedra to each other across their faces that have
  // no positive neighbour and carry the same nodes in opposite order.
  static void link_ring_cells(CoreMesh& m, const LVector& cells);
  // By dimension: split_cell1 or refine_cell2 (boundary sides allowed);
  // "BAD BASIS" (category 1) for any other dimension.
  static int32_t refine_cell(CoreMesh& m, int32_t cell);
};
