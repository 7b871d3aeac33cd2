// NodeRelaxer: moves one interior node at a time to the minimum of a
// barrier energy over the cells around it. Each cell contributes
// phi(t) = exp(-a t) + k t^2 of the node's distance t to the opposite side
// (2-D) or face (3-D), measured in units of the cell's target distance;
// a and k are chosen from the strength so that phi is least at t = 1.
//
// Order of calls: construct for one driver run (CoreMesh::relax2,
// CompMesh::relax3), relax_node2 or relax_node3 per node (or plan2 once and
// relax_planned2 per node; in 3-D clear_plan3, then append_plan3 and
// relax_planned3 per node), destroy. The lists are reused from node to
// node. One thread; the mesh is borrowed.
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
  // The 2-D driver's form: plan2 gathers, in node order, the live interior
  // nodes (of `region`, all when 0) with their cells' opposite sides, rings
  // and spacing targets; relax_planned2 then relaxes plan_nodes[slot] as
  // relax_node2 would with that scale and factor, as long as the cells and
  // the scale stay as they were (only positions change between passes).
  void plan2(int32_t region, const DVector* scale, double factor);
  void relax_planned2(size_t slot);
  // The same in 3-D, all three coordinates.
  void relax_node3(int32_t P, const DVector& scale, double factor);
  // The 3-D driver's form: clear_plan3, then append_plan3 per live interior
  // node in node order, which gathers its cells' opposite faces, its ring
  // and its spacing targets; relax_planned3 then relaxes plan_nodes[slot]
  // exactly as relax_node3 would with that scale and factor, as long as
  // the cells and the scale stay as they were (only positions change).
  void clear_plan3();
  // Room for a plan of `nodes` nodes with `cells` cells in all, so that the
  // appends do not move it as it grows.
  void reserve_plan3(size_t nodes, size_t cells);
  void append_plan3(int32_t P, const DVector& scale, double factor);
  void relax_planned3(size_t slot);
  // Asks for the positions of plan slot `slot`'s ring ahead of its turn
  // (nothing past the plan's end); changes nothing.
  void fetch_ring3(size_t slot) const;

  // A 3-D plan as the arrays a pass reads, laid out as the plan_* lists
  // (count slots): the relaxer's own, or a copy in another order that the
  // workers of a pass share.
  struct Rows3 {
    const int32_t* nodes = nullptr;
    const int32_t* cell_at = nullptr;  // count + 1
    const int32_t* ring_at = nullptr;  // count + 1
    const int32_t* ring = nullptr;
    const int32_t* faces = nullptr;  // may be null: a place of -1 is then node 0
    const int32_t* face_slots = nullptr;
    const double* spacing = nullptr;
    const double* mean = nullptr;
    size_t count = 0;
  };
  Rows3 rows3() const;
  // relax_planned3 of slot `slot` of rows, with this relaxer's work lists.
  void relax_rows3(const Rows3& rows, size_t slot);
  // fetch_ring3 of rows' slot `slot`; fetch_rows3 asks for the slot's face
  // ring places, spacings and ring, whose bounds it reads. Neither changes
  // anything.
  void fetch_rows_ring3(const Rows3& rows, size_t slot) const;
  static void fetch_rows3(const Rows3& rows, size_t slot);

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
  // The plan: per planned node its cells from plan_cell_at[slot] up to
  // plan_cell_at[slot + 1] and its ring (the cells' other nodes, each once,
  // in order of first appearance) from plan_ring_at[slot] up to
  // plan_ring_at[slot + 1]; per cell (0-based over the plan) its opposite
  // side (plan_sides[2c], plan_sides[2c + 1]) and the ring nodes off it, as
  // places in the node's ring, plan_others[plan_other_at[c] ..
  // plan_other_at[c + 1]); per cell its spacing target before the ring
  // bounds it, plan_spacing[c], and per node the mean of its cells' targets
  // times the factor, plan_mean[slot].
  std::vector<double> scratch;  // the Newton loop's distances and exponentials
  std::vector<int32_t> plan_nodes, plan_cell_at, plan_sides, plan_ring_at, plan_ring, plan_other_at,
      plan_others;
  std::vector<double> plan_spacing, plan_mean;
  // 3-D plan: per cell (0-based over the plan) its opposite face's nodes
  // plan_faces[3c .. 3c + 2] and their places in the node's ring
  // (plan_face_slots, -1 for a zero node).
  std::vector<int32_t> plan_faces, plan_face_slots;
  // Per node, the stamp of the ring it was last placed in and its place
  // there.
  std::vector<uint32_t> plan_stamp;
  std::vector<int32_t> plan_place;
  uint32_t plan_stamp_next = 0;

 private:
  // The Newton iteration shared by both dimensions, over m cells.
  template <int Dims>
  void minimise(int32_t P, int m, double mean);
  // Appends node P's cells to the plan's sides, ring, others, spacings and
  // mean.
  void gather2(int32_t P, const DVector* scale, double factor);
  // relax_node2 over m cells given by their sides, their spacing targets
  // and mean, the ring of r nodes and the bounds of the cells' others.
  void relax_sides2(int32_t P, int m, const int32_t* sides, const double* spacing, double mean,
                    const int32_t* ring_nodes, int r, const int32_t* other_at);
  // The 2-D Newton iteration over the cells in the lanes below, two cells
  // at a time: per cell the same operations in the same order as
  // minimise<2>, which takes a node whose z is not finite.
  void minimise2(int32_t P, int m, double mean);
  // minimise<3> on a processor with the wide lanes: per cell the same
  // operations in the same order, the exponentials still one by one.
  void minimise3_vex(int32_t P, int m, double mean);
  // relax_planned2 in the two-operand encoding, and on a processor with
  // the three-operand one.
  void relax_planned2_plain(size_t slot);
  void relax_planned2_vex(size_t slot);
  // relax_sides2 of plan slot `slot`, inline in both forms above.
  void relax_slot2(size_t slot);
  // Per cell, padded to an even count: the unit normal of the opposite side,
  // its offset, the target distance and its square, and the normals again
  // side by side; per ring node its position.
  std::vector<double> lane_nx, lane_ny, lane_off, lane_h, lane_hh, lane_nxy, ring_x, ring_y;
  // 3-D: the normals' z, and per cell its normal as four (x, y, z, 0).
  std::vector<double> lane_nz, lane_n4;
  std::vector<DPoint3> ring_pos;  // 3-D: the planned node's ring positions
  std::vector<double> ring_z;
  // 3-D: per ring node four lane masks, all ones but for the four cells
  // being bounded, whose face nodes' are 0 while they are; one spare row
  // past the ring takes the zero node's.
  std::vector<int64_t> ring_keep;
};
