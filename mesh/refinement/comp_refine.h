// CompRefine: adaptive refinement of the computational mesh between two
// solves. refine is the pass the solution drivers call: cells whose error
// measure lies below the merge level are merged back into their parents,
// cells above the split level are split, sweep after sweep, until nothing
// needs splitting, the cell limit is reached or the merge level catches up
// with the remaining errors; the mesh is then compressed.
//
// The merges undo the most recent split of a cell group recorded in the
// split history (splitnode), in 1-D, 2-D and 3-D, periodic images
// included; the split and merge hooks of the computational mesh carry the
// field and the measures across. Every merge refuses (returns 0, mesh
// unchanged) when a condition fails; mesh inconsistencies are internal
// errors (category 1).
//
// The periodic side of splits: the image nodes of a split leg across a
// periodic face and the linking of a split's halves to its image's
// (split_images.cpp). CompRefine_3d: the image legs of a 3-D split,
// reached through the mesh's subdivide_image3 hook.
//
// Job thread only, one call at a time per mesh; nothing locks.
#pragma once

#include <cstdint>

#include "containers/ivector.h"
#include "containers/points.h"

class CompMesh;
class Evaluator;
struct BoundarySplitList;
struct CellEnvironment;

class CompRefine {
 public:
  // One refinement pass (refine_pass.cpp). measure must hold a value for
  // every cell 1..ncells. Returns the merges made plus the cells handed to
  // a split operation (0: nothing changed). When the result is positive
  // the mesh was compressed: every per-entity table kept outside it is
  // stale. merge_level below 0 is taken as 0.
  static int refine(CompMesh& mesh, int32_t cell_limit, bool merge, double split_level,
                    double merge_level);

  // Merges (core_merge.cpp, core_merge3.cpp): the number of merges made,
  // 0 when the cell's last split cannot be undone at this level.
  // merge_cell2 gives 1 for a boundary split, 2 for a split with a
  // neighbour or a periodic split undone with its image; merge_cell3 the
  // number of cell pairs merged, images included.
  static int merge_cell1(CompMesh& mesh, int32_t cell, double level);
  static int merge_cell2(CompMesh& mesh, int32_t cell, double level);
  static int merge_cell3(CompMesh& mesh, int32_t cell, double level);

  // Recomputes nodescale of a live node from the spacing features of its
  // region and boundary; nothing unless the mesh keeps node scales for
  // reconnection. ev evaluates the features' formulas.
  static void update_nodescale(CompMesh& mesh, int32_t node, Evaluator* ev);
  // The value update_nodescale stores; false when it stores none.
  static bool node_scale(CompMesh& mesh, int32_t node, Evaluator* ev, double& scale);

  // The longest sweep sequence of one call: a guard only, far above what
  // the error cap allows (three generations per call).
  static constexpr int kMaxSweeps = 64;

  // The images lp, pp of nodes l and p across face f of cell a: a's
  // neighbour there must be a periodic link -c; the nodes of c's face back
  // to a that the face's periodic map (a's face forward, c's backward)
  // pairs with l and p, or without a map those within the domain's
  // matching tolerance. map and direction (1 forward, -1 backward, 0 no
  // map) receive what was used. 1 when both were found (lp, pp 0 where
  // not).
  static int find_image_nodes(CompMesh& m, int32_t l, int32_t p, int32_t& lp, int32_t& pp,
                              int32_t a, int f, int32_t& map, int& direction);
  // Links the new halves of images 1 and 2 of the list across the faces
  // of periodic map `map`: "Unmatchable Split Image" when the images hold
  // different numbers of pairs, "Btrace axis nodes disagree!" when a new
  // cell does not start at its image's axis node 2 (category 1).
  static void match_split_images(CompMesh& m, BoundarySplitList& list, int32_t map);

  // ---- reconnection of a moving mesh (reconnect.cpp) ----
  // The passes on the owner problem's mesh: the border scales and circle
  // records rebuilt, then RECONNECT_PASSES passes over the kinds in the
  // problem's order; the number of changes applied (0: mesh unchanged).
  // When positive the mesh was compressed and checked, and every
  // per-entity table kept outside it is stale. 2-D and 3-D meshes ("3-D
  // mesh reconnection is not available", category 1, for others, and for
  // 3-D without the cavity library). A stop
  // request throws between two candidates; a finish request skips the
  // candidates left.
  static int32_t do_reconnections(CompMesh& m, Evaluator* ev);
  // The periodic repair of a 2-D mesh before a reconnection call (nothing
  // for other meshes); the triangles moved across.
  static int32_t reconnect_periodics(CompMesh& m, Evaluator* ev);
  // The candidate scans: each empties the mesh's candidate lists, weighs
  // the kind's entities that changed (the relinked and reval sets), lists
  // those weighing above 1 and sorts the order by ascending weight.
  // Nothing (0) while the kind's switch is off.
  static int32_t evaluate_swaps(CompMesh& m);
  static int32_t evaluate_splits(CompMesh& m);
  static int32_t evaluate_inserts(CompMesh& m);
  static int32_t evaluate_purges(CompMesh& m);
  static int32_t evaluate_recenters(CompMesh& m);
  static void add_candidate(CompMesh& m, int32_t kind, int32_t entity, double weight);
  // A cell made or changed in this pass: it and its nodes and sides are
  // marked relinked and its circle records refreshed.
  static void mark_relinked(CompMesh& m, int32_t cell, Evaluator* ev);
};

class CompRefine_3d {
 public:
  // After a 3-D subdivision: when image 1 of the mesh's split list holds
  // periodic side pairs, the image leg is split with the same environment
  // and linked, then its own image, up to the four images of a corner. An
  // image leg whose cells cannot be split is "Unmatchable Split Image"
  // (category 1).
  static void subdivide_image3(CompMesh& m, CellEnvironment& env);

  // ---- reconnection of a tetrahedral mesh (reconnect3d.cpp,
  // reconnect3d_cavity.cpp) ----
  // Evaluations: a RejectionTag, and for tag 0 the weight (already times
  // the kind's trigger factor).
  // A leg long against the mean target spacing of its ends (curved legs
  // count 1.2 times longer).
  static int evaluate_splitleg(CompMesh& m, int32_t leg, double& weight);
  // A leg long against its ring's distance to it or the ring's spacing, or
  // with badly curved cells around it.
  static int evaluate_swapleg(CompMesh& m, int32_t leg, double& weight);
  // A cell long against its nodes' spacing, badly shaped or badly curved.
  static int evaluate_insert_3dnode(CompMesh& m, int32_t cell, double& weight);
  // A node close to an opposite face against its target spacing.
  static int evaluate_purge_3dnode(CompMesh& m, int32_t node, double& weight);
  // A node whose neighbours lie at uneven distances in their own spacing.
  static int evaluate_recenter_3dnode(CompMesh& m, int32_t node, double& weight);
  // Operations: a RejectionTag, 0 when the change was made; a refusal
  // leaves the mesh as it was.
  static int split_leg(CompMesh& m, int32_t leg, Evaluator* ev);
  static int recenter_3dnode(CompMesh& m, int32_t node, Evaluator* ev);
  // Cavity refills through a front mesh on the cavity's faces: the leg's
  // ring of cells refilled without the leg, a node's cells refilled
  // without the node, the cells around a cell's three shortest-faced legs
  // refilled with a new node. A refill that is incomplete or (swap) worse
  // is rolled back: BADRECONNECT with every table as before.
  static int swap_leg(CompMesh& m, int32_t leg, Evaluator* ev);
  static int purge_3dnode(CompMesh& m, int32_t node, Evaluator* ev);
  static int insert_3dnode(CompMesh& m, int32_t cell, Evaluator* ev);
  // The cavity operations as the cycle reaches them: the cavity library
  // (which needs the front mesh of the generators) fills them at start-up
  // with register_reconnection3d; null until then.
  struct CavityOps {
    int (*swap_leg)(CompMesh&, int32_t, Evaluator*) = nullptr;
    int (*purge_3dnode)(CompMesh&, int32_t, Evaluator*) = nullptr;
    int (*insert_3dnode)(CompMesh&, int32_t, Evaluator*) = nullptr;
  };
  static CavityOps& cavity_ops();
  // Dispatch of the cycle by kind (BLOCKED for kind 0 or an unknown one).
  static int evaluate(CompMesh& m, int kind, int32_t entity, double& weight);
  static int apply(CompMesh& m, int kind, int32_t entity, Evaluator* ev);

  // The sphere record of one live tetrahedron of a region that
  // reconnects, and the target spacings of its nodes (capped by the cell
  // scale when CELLSCALE is given).
  static void get_cell_reconnect_data_3d(CompMesh& m, int32_t cell, Evaluator* ev);
  // Per region, the spacing the boundary features (and the curvature of
  // warped legs) ask for at the nodes of its faces; the border boxes
  // rebuilt.
  static void build_border_scales(CompMesh& m, Evaluator* ev);
  // The largest aspect ratio of the listed cells' spheres; longest gets
  // their longest leg (both 0 for none).
  static double get_max_ratio(const CompMesh& m, const LVector& cells, double& longest);
  // The third vertex of a face of one of the cells holding a and b, when
  // it is in the list; 0 when none.
  static int32_t third_face_node(const CompMesh& m, int32_t a, int32_t b, const LVector& list,
                                 const LVector& cells);
  // Links the new cells to one another across their matching free faces
  // (new sides) and gives them their legs (found among those this call
  // made, else new); the interior, face and leg bits go to their masks.
  static void inner_links(CompMesh& m, const LVector& kcells, LVector& flags);
  // The common neighbours of a and b (the ring of the leg a-b).
  static void leg_ring(const CompMesh& m, int32_t a, int32_t b, LVector& ring);
  // Halfway from the node to the weighted mean of the neighbours it may
  // move towards; false when none qualifies.
  static bool recenter_position(const CompMesh& m, int32_t node, const LVector& around,
                                DPoint3& to);
  static bool lists_face(const LVector& faces, int32_t f);
};
