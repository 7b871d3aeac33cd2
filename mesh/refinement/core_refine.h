// CoreRefine: the splits of one cell of any mesh. A segment is cut at its
// midpoint; a triangle is bisected across one side together with the
// triangle beyond it, so the mesh stays conforming. refine_cell2 picks the
// side by the longest-side rule and bisects the neighbour first when it
// would be cut across another side. A tetrahedron is split by cutting a leg
// at its midpoint together with every cell around the leg (subdivide3,
// split_leg3, split_cell3; core_refine3d.cpp).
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
#include <vector>

#include "containers/ivector.h"

class CoreMesh;
class CompMesh;
struct CellEnvironment;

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
  // cell has no side to bisect, or when the bisection cannot be made
  // without a hanging node (the neighbour cannot be bisected first). A
  // periodic side is bisected with its image (split_periodic2).
  static int32_t refine_cell2(CoreMesh& m, int32_t a, bool allow_boundary);
  // Bisects side e of triangle a, a periodic side, and its image cell
  // across the side facing a; fill_image_split2 links the halves. 0 (no
  // change) when a is its own image, or when the mesh does not keep the
  // side images the link needs (a computational mesh with sides and side
  // images, the sides on a boundary).
  static int32_t split_periodic2(CoreMesh& m, int32_t a, int e);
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
  // The refusals of remove_leg found without changing the mesh, for the
  // scans' workers (LegRefusals::Test in mesh/model/leg_refusals.h).
  static void leg_refusals(const CompMesh& m, const int32_t* a, const int32_t* b, int32_t count,
                           double factor, uint8_t* refused, int32_t* nodes);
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
  // By dimension: split_cell1, refine_cell2 (boundary sides allowed) or
  // subdivide3 (with images); "BAD BASIS" (category 1) for any other.
  static int32_t refine_cell(CoreMesh& m, int32_t cell);

  // ---- 3-D (core_refine3d.cpp) ----
  // Refines tetrahedron k along its longest leg: while the nesting is below
  // SPLITNEST, the cells around that leg whose own longest leg is another
  // one are subdivided first; then every cell around the leg is split, and
  // with images the image legs on periodic boundaries too. Returns the new
  // node, 0 when the leg's cells do not form one ring or chain. "SplitNest
  // Overflow" (category 1) past 20 nested environments.
  static int32_t subdivide3(CoreMesh& m, int32_t k, bool images);
  // Splits every cell around the leg n1-n2 at its midpoint, with env (from
  // push_splitnest) as the record. Returns the new node, 0 (no change) when
  // the cells around the leg are not one ring or chain.
  static int32_t split_leg3(CoreMesh& m, int32_t n1, int32_t n2, CellEnvironment& env);
  // Splits the cells of a gathered environment of the leg n1-n2; returns
  // the new node. "SPLIT_CELL3 ROTATION ERROR" (category 1) for a listed
  // cell without both nodes.
  static int32_t split_cell3(CoreMesh& m, int32_t n1, int32_t n2, CellEnvironment& env);
  // Fills env with the cells around leg n1-n2 in ring order (kcells, llegs,
  // leftnab, rightnab; a 0 entry between two chains). 1: a closed ring, 0:
  // one open chain, below 0: several chains, -1 when no cell holds both.
  static int gather_environment(CoreMesh& m, int32_t n1, int32_t n2, CellEnvironment& env);
  // The lists the gathering works in. The same gathering with the caller's
  // lists (one per thread) reads the mesh only; work.cells is left holding
  // every cell with both nodes.
  struct EnvironmentWork {
    LVector cells{"env cells"}, legs{"env legs"}, left{"env left"}, right{"env right"};
    LVector lnab{"env lnab"}, rnab{"env rnab"}, noleft{"env noleft"}, noright{"env noright"};
    std::vector<uint8_t> placed;
  };
  static int gather_environment(const CoreMesh& m, int32_t n1, int32_t n2, CellEnvironment& env,
                                EnvironmentWork& work);
  // The environment of the next nesting level, emptied, its axis set
  // (raises the split-nest counter; "SplitNest Overflow", category 1, when
  // it is already 20); pop_splitnest lowers it.
  static CellEnvironment& push_splitnest(CoreMesh& m, int32_t axis_leg);
  static void pop_splitnest(CoreMesh& m);
  // Boundary kinds, ids and curvature flags of a tetrahedron's legs and
  // faces from its nodes, and its BOUNDING and WARPED flags (nothing for a
  // mesh without a domain).
  static void fix_bflag3(CoreMesh& m, int32_t k);

  // ---- 3-D clean-up of badly shaped cells (cell_cleanup3.cpp) ----
  // The radius ratio 3 r_in / r_out of tetrahedron c (1 regular, 0 flat
  // or turned).
  static double cell_shape3(const CoreMesh& m, int32_t c);
  // Takes out each cell of the region whose radius ratio is below floor by
  // removing one of its legs between two Interior nodes: of every such
  // leg's ring (3 to 9 cells, all of the region) and every cut of its node
  // ring, the refill that raises the least ratio of the cells it replaces
  // the most; none when no refill raises it. For the fresh meshes of the
  // generators (no face or leg tables); warped cells and cells across a
  // periodic face stay. Up to three sweeps in cell order, on one thread.
  // The number of removals.
  static int32_t improve_cells3(CompMesh& m, int32_t region, double floor);
};

// push_splitnest on construction, pop_splitnest on every exit.
class SplitNestScope {
 public:
  SplitNestScope(CoreMesh& m, int32_t axis_leg);
  ~SplitNestScope();
  SplitNestScope(const SplitNestScope&) = delete;
  SplitNestScope& operator=(const SplitNestScope&) = delete;
  CellEnvironment& env;

 private:
  CoreMesh& mesh_;
};

// The SHORTEST leg of tetrahedron k by the measure of longest_leg3 (ties
// keep the lower number), with its end nodes and length (the 3-D front's
// merge check).
int longest_leg_of(CoreMesh& m, int32_t k, int32_t& n1, int32_t& n2, double& length);
