// What the cut-plane and surface builders share when they turn the faces
// and sections of tetrahedra into a 2-D plot mesh: merging coincident new
// nodes, adding one oriented triangle with its sides, and the final
// boundary numbers of its sides.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "containers/points.h"

class CoreMesh;
class PlotMesh;

namespace plot_flat {

// The tolerance that classifies points against a cut plane and merges
// them: the domain's fuzz, or without one a billionth of the mesh's extent.
double merge_tolerance(const CoreMesh& mesh);

// Finds or makes the node of a mesh at a point: the lowest-numbered node
// whose x, y and z each differ from the point by less than the tolerance,
// else a new node. Every node of the mesh must be made through it. The
// nodes are kept in buckets twice the tolerance wide, so a lookup reads
// the eight buckets a match can lie in instead of every node.
class NodeMerger {
 public:
  // expected: the number of nodes the mesh is likely to get (room only).
  NodeMerger(PlotMesh& mesh, double tolerance, int32_t expected = 0);
  // The node at p; made tells whether it is new.
  int32_t node_at(const DPoint3& p, bool* made = nullptr);

 private:
  struct Key {
    int64_t i, j, k;
    bool operator==(const Key& o) const { return i == o.i && j == o.j && k == o.k; }
  };
  struct KeyHash {
    size_t operator()(const Key& key) const;
  };
  bool key_of(const DPoint3& p, Key& key, int (&step)[3]) const;
  bool close(int32_t node, const DPoint3& p) const;

  PlotMesh& mesh_;
  double tolerance_;
  double width_;
  // Per bucket its newest node; next_[n] the node before n in its bucket.
  std::unordered_map<Key, int32_t, KeyHash> buckets_;
  std::vector<int32_t> next_;
  // Nodes too far out for a bucket (searched one by one).
  std::vector<int32_t> outside_;
};

// Adds triangle (n1, n2, n3) of existing nodes to mesh, exchanging n2 and
// n3 when the triangle's normal (by the nodes' positions) points against
// facing: 0 when two nodes are equal or a cell of the same three nodes
// exists, else the new cell, negated after an exchange. Sides shared with
// an earlier cell are reused; refpos takes the nodes' positions.
int32_t add_triangle(PlotMesh& mesh, int32_t n1, int32_t n2, int32_t n3, int32_t region,
                     const double facing[3]);

// Boundary numbers after the neighbours are resolved: a numbered side
// becomes 1; between two cells of one region it becomes 2 with the
// feature mark, or 0 when feature lines are off (feature 255).
void finish_side_ids(PlotMesh& mesh, int feature);

}  // namespace plot_flat
