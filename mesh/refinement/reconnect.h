// Reconnection of a moving mesh: after a time step the nodes have moved
// with the solution, so cells stretch, flatten or invert while the
// topology is fixed. The reconnection cycle (reconnect.cpp) runs a few
// passes; each pass works through the kinds the script listed, in its
// order: every kind first weighs its candidates among the entities that
// changed recently (a weight above 1 makes a candidate), then applies them,
// largest weight first. The 2-D evaluations and operations (swaps, splits
// of sides on domain edges, insertions, purges, recentering) and the
// repair of obtuse triangles along periodic boundaries are CompRefine_2d
// (reconnect2d.cpp, reconnect2d_periodic.cpp).
//
// Every evaluation and operation returns a RejectionTag (0: a weight was
// given, or the change was made); a rejection leaves the mesh unchanged.
// Every operation reports each cell it made or changed with
// CompRefine::mark_relinked, which refreshes the cell's circle records.
// A cell, node or side that names a dead cell is the mesh error of
// CompMesh::dead_cell_trap.
//
// Job thread only, with no other user of the mesh.
#pragma once

#include <cstdint>

class CompMesh;
class Evaluator;
class PDEData;

enum ReconnectKind : int32_t {
  NORECONNECT = 0,
  SWAPLEG = 1,
  SPLITLEG = 2,
  INSERTNODE = 3,
  PURGENODE = 4,
  RECENTERNODE = 5
};

enum RejectionTag : int32_t {
  RECONNECTOK = 0,
  FLAGOFF = 1,
  NOTINTERIOR = 2,
  MATERIALBOUNDARY = 3,
  BUSYCELL = 4,
  BUSYLEG = 5,
  DEADCELL = 6,
  DEADNODE = 7,
  DEADSIDE = 8,
  DEADLEG = 9,
  NOTFLAT = 10,
  BCBOUNDARY = 11,
  CONCAVE = 12,
  WORSERATIO = 13,
  WORSELENGTH = 14,
  INVERTED = 15,
  BADCUTUP = 16,
  BADRECONNECT = 17,
  BADBOUNDARY = 18,
  BADDIVV = 19,
  LOOPING = 20,
  BLOCKED = 21
};

// The names of the kinds (0..5) and of the tags (0..21), as messages show
// them; "?" outside.
const char* reconnect_kind_name(int kind);
const char* rejection_tag_name(int tag);

// Start-up: the reconnection behind reconnect_hook and the circle refresh
// behind CompMesh::update_circles_hook (register_refinement_parts).
void register_reconnection();

class CompRefine_2d {
 public:
  // ---- evaluations: a tag, and for tag 0 the weight ----
  // A side that is longer (squared) than 1.2 times the other diagonal of
  // its two triangles, now or after the move; a side on a domain edge
  // without boundary conditions is detached from the edge here.
  static int evaluate_swapside(CompMesh& m, int32_t side, double& weight);
  // A side on a domain edge against the mean target spacing of its ends.
  static int evaluate_splitside(CompMesh& m, int32_t side, double& weight);
  // A cell large against its reference area and long against its width.
  static int evaluate_insert_2dnode(CompMesh& m, int32_t cell, double& weight);
  // A node close to an opposite side against its target spacing.
  static int evaluate_purge_2dnode(CompMesh& m, int32_t node, double& weight);
  // A node whose ring of cells is uneven in shape.
  static int evaluate_recenter_2dnode(CompMesh& m, int32_t node, double& weight);

  // ---- operations: a tag, 0 when the change was made ----
  static int swap_side(CompMesh& m, int32_t side, Evaluator* ev);
  static int split_side(CompMesh& m, int32_t side, Evaluator* ev);
  static int insert_2dnode(CompMesh& m, int32_t cell, Evaluator* ev);
  // The topology step of insert_2dnode: cells (K, Kzx, Kxy), ring
  // (X, Pxy, Y, Z, Pzx); a new node at K's centroid replaces X.
  static void insert_node_in_ring(CompMesh& m, const int32_t cells[3], const int32_t ring[5],
                                  Evaluator* ev);
  static int purge_2dnode(CompMesh& m, int32_t node, Evaluator* ev);
  // Moves an Interior node to the mean of the midpoints of its opposite
  // sides; refused (INVERTED) when that leaves a cell without positive
  // area.
  static int recenter_2dnode(CompMesh& m, int32_t node, Evaluator* ev);

  // ---- periodic repair ----
  // Checks every side pair of the periodic edges ("PERIODIC MISMATCH..."
  // when the image does not list the same cells negated) and moves every
  // triangle whose periodic side is its longest and whose apex angle
  // exceeds about 95.7 degrees across the boundary. Returns the moves.
  static int32_t reconnect_2d_periodics(CompMesh& m, Evaluator* ev);
  // Moves cell a (its periodic side k faces partner b, b's side j) to the
  // other side of the periodic boundary `map`: its apex is replaced by the
  // apex's image, it becomes b's ordinary neighbour, and its two other
  // sides become periodic sides paired with the sides of its former
  // neighbours, side and node images updated with them. Refused (false,
  // mesh unchanged) when the move would not leave a consistent pairing.
  static bool relink_2d_periodic(CompMesh& m, int32_t a, int k, int32_t b, int j, int32_t map,
                                 Evaluator* ev);

  // The border scale lists of the mesh: per region, the spacing the
  // boundary features (and the curvature of warped sides) ask for at its
  // boundary nodes.
  static void build_border_scales(CompMesh& m, Evaluator* ev);
};
