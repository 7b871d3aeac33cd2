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
// Job thread only, one call at a time per mesh; nothing locks.
#pragma once

#include <cstdint>

class CompMesh;
class Evaluator;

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

  // The images L' and P' of nodes L and P across face f of cell a (a
  // periodic link): through the boundary face's periodic map (map and
  // direction receive it; direction 1 forward, -1 backward), or within
  // the domain's matching tolerance without a map. 1 when both are found.
  static int find_image_nodes(const CompMesh& mesh, int32_t L, int32_t P, int32_t& Li,
                              int32_t& Pi, int32_t a, int f, int32_t& map, int& direction);

  // Recomputes nodescale of a live node from the spacing features of its
  // region and boundary; nothing unless the mesh keeps node scales for
  // reconnection. ev evaluates the features' formulas.
  static void update_nodescale(CompMesh& mesh, int32_t node, Evaluator* ev);

  // The longest sweep sequence of one call: a guard only, far above what
  // the error cap allows (three generations per call).
  static constexpr int kMaxSweeps = 64;
};
