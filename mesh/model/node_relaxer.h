// NodeRelaxer: moves one interior node at a time to the minimum of a
// barrier energy over the cells around it. Each cell contributes
// phi(t) = exp(-a t) + k t^2 of the node's distance t to the opposite side
// (2-D) or face (3-D), measured in units of the cell's target distance;
// a and k are chosen from the strength so that phi is least at t = 1.
//
// Order of calls: construct for one driver run (CoreMesh::relax2,
// CompMesh::relax3), relax_node2 or relax_node3 per node, destroy. The
// lists are reused from node to node. One thread; the mesh is borrowed.
#pragma once

#include <cstdint>
#include <vector>

#include "containers/dvector.h"
#include "containers/ivector.h"
#include "containers/points.h"

class CoreMesh;

class NodeRelaxer {
 public:
  // dimension 2 or 3; strength 4 in both drivers (a near 3.2531, k near
  // 0.06287).
  NodeRelaxer(CoreMesh& mesh, int dimension, double strength);
  NodeRelaxer(const NodeRelaxer&) = delete;
  NodeRelaxer& operator=(const NodeRelaxer&) = delete;

  // Moves node P (x and y) to its energy minimum; scale (may be null or
  // empty) gives the target distances, factor multiplies them. The Newton
  // iteration ends when a step is below 0.001 of the mean target, after
  // kMaxSteps steps at most; a node that would end beyond the opposite side
  // of one of its cells goes back where it was.
  void relax_node2(int32_t P, const DVector* scale, double factor);
  // The same in 3-D, all three coordinates.
  void relax_node3(int32_t P, const DVector& scale, double factor);

  static constexpr int kMaxSteps = 50;

  CoreMesh& mesh;
  int32_t iterations = 0;  // Newton steps of the last node
  double strength = 4.0;
  double a = 0, k = 0;
  DVector target{"target"};
  LVector first{"first"}, second{"second"}, third{"third"};
  LVector ring{"ring"};
  // Per cell: the unit normal of the opposite side or face (pointing to the
  // node's side) and its offset, n . q - offset being the signed distance.
  std::vector<DPoint3> normals;
  DVector offset{"offset"};

 private:
  // The Newton iteration shared by both dimensions, over m cells.
  void minimise(int32_t P, int m, int dims, double mean);
};
