// NodeFront3d: the 3-D advancing-front generator of one region. The faces
// that bound the region are copied into the front mesh as a closed surface
// of triangles, each front node standing for a node of the computational
// mesh (its parent); the front then grows inward through the front mesh's
// taco closures and node advances, which make the tetrahedra in the
// computational mesh, until no live front node is left. A stalled front
// loosens its clearance and hit distance, is smoothed and tried again.
//
// Order of calls: construct; activate_face for every face of the region;
// bifurcate; resolve the front's neighbours; growfront3; resolve the
// computational mesh's neighbours for the region; relax_hooks3 when the
// problem selects it; destroy.
//
// Job thread only. A front that cannot be closed is shown with its message
// and recorded as the problem's grid failure: growfront3 then returns
// false and the caller must not use the mesh. Stop requests surface as
// RTExceptions from the interrupt polls.
//
// Activation and growth: node_front3d.cpp; bifurcation:
// node_front3d_bifurcate.cpp; merge_check and relax_hooks3:
// node_front3d_cleanup.cpp.
#pragma once

#include <cstdint>

#include "containers/bit_vector.h"
#include "containers/ivector.h"
#include "containers/nested_vectors.h"
#include "mesh/generation/node_front.h"
#include "mesh/model/core_mesh.h"

class NodeFront3d : public NodeFront {
 public:
  // The base with the box-grid switch and the two fallback sizes; the front
  // mesh holds triangles.
  NodeFront3d(PDEData* owner_, CompMesh* compmesh_, Domain* domain_, uint8_t boxed, double size_a,
              double size_b);
  ~NodeFront3d() override;

  // Formulas of the mesh controls, evaluated through the caller's
  // evaluator (empty for a front without controls).
  CoreMesh::FormulaEvaluation formulas;

  // ---- activation (node_front3d.cpp) ----
  // Adds the cells of surface mesh s whose region is g (every cell for
  // g = 0) to the front as triangles of face tag t, reversed unless flip
  // is set. g > 0: s is a region of an extrusion surface whose node p
  // stands for the computational-mesh node nodeassign[p] (required then).
  // g <= 0: a face mesh; when nodeassign is given, its entries above 0 are
  // the computational-mesh nodes of s's nodes (the rim, from the sidewall
  // builders), and the node found or made for every other node is written
  // back, so the face activated again from its other side gets the same
  // nodes. A front node is then found by its parent, never by distance;
  // without nodeassign, nodes are matched by kind, id and a tolerance box.
  void activate_face(CoreMesh& s, int32_t g, int32_t t, int flip,
                     LVector* nodeassign = nullptr);

  // ---- growth (node_front3d.cpp) ----
  // Grows the front of region r (layer y is only named in the failure
  // message) until it closes; false when the problem records a grid
  // failure, which an unclosable front sets.
  bool growfront3(const char* caption, int32_t r, int32_t y);
  void build_border_scales(int32_t r);
  void build_border_boxes(int32_t r);
  int32_t linkup();
  int32_t do_advances(bool tunnels);
  void coerce_mesh();
  void special_fixes();
  // Not called by the generator; kept for experiments with the spacing
  // along a direction and with smoothing the new nodes.
  double iterate_scale(DPoint3& out, const DPoint3& base, const DPoint3& dir, double s);
  void pull_apart();

  // ---- bifurcation (node_front3d_bifurcate.cpp) ----
  // Pairs coincident opposite triangles, removes the pairs on sheettag2
  // when remove is set, and gives every separate fan of triangles around a
  // node a node of its own.
  void bifurcate(bool remove);
  // One fan of n's cells from `remaining` into `group`; the cells left in
  // `remaining` when the fan closed, 0 when it could not be closed.
  int32_t group_nodecells(LVector& group, LVector& remaining, const LVector& match, int32_t n);
  void vaporize(int32_t a, int32_t b);

  // ---- cleanup (node_front3d_cleanup.cpp) ----
  // Relaxation alternating with flat-cell and long-leg scans, at most ten
  // passes; the changes made (0 when a grid failure was recorded).
  int32_t relax_hooks3(int32_t r);
  // Each live interior node's spacing in region r from the border boxes
  // and the controls, on the run's workers when it pays.
  void interior_spacing3(int32_t r);

  // The grid-failure code of the owner (0 without one).
  int32_t grid_failure() const;

  // ---- data ----
  int32_t nactive = 0;  // live front nodes at the last count; 0 = closed
  int32_t spare1 = 0, spare2 = 0;
  BitVector bordernodes;
  LVector hournodes{"hournodes"};
  LVector2 objlinks{"objlinks"};

 private:
  // Without an owner the failure is kept here, so a front built in code
  // still reports it.
  int32_t own_failure_ = 0;
  LVector parent_uses_{"parent_uses"};  // during bifurcate: live front nodes per parent
  // The volume the advances of region advance_region_ have made, and the
  // most they may make: twice what its front enclosed when they began.
  int32_t advance_region_ = -1;
  double advanced_volume_ = 0, advance_room_ = 0;
  void clone_for_group(int32_t d, const LVector& group);
};
