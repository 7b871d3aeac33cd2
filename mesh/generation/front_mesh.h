// FrontMesh: the working mesh of the advancing-front generators. The front
// is held as an ordinary mesh (a closed chain of segments in 2-D, a closed
// surface of triangles in 3-D) with extra per-node and per-cell arrays;
// every front node stands for a node of the mesh being built, its parent.
//
// Order of calls: construct; the creator sets parentmesh, frontdomain and
// region and switches `scaled` on; fills the front through the CoreMesh
// operations and sets every parent; node_resize and cell_resize; then the
// growth operations of the node fronts. Nodes and cells die by their live
// bits; front_compress2 (2-D) or front_compress3 (3-D) squeezes them out.
//
// Owned by one node front (or one 3-D reconnection) on the job thread;
// nothing locks. parentmesh and frontdomain are borrowed.
//
// The records (construction, sizing, storage overrides) are in
// front_mesh.cpp; the whole-front services in front_mesh_ops.cpp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "containers/bit_vector.h"
#include "containers/dmatrix.h"
#include "containers/dvector.h"
#include "containers/int_matrix.h"
#include "containers/ivector.h"
#include "containers/nested_vectors.h"
#include "containers/pair_vectors.h"
#include "containers/point_vectors.h"
#include "mesh/model/box_grid.h"
#include "mesh/model/core_mesh.h"
#include "numerics/geometric_primitives.h"

class CompMesh;
class Domain;

// A pair of live front triangles sharing a side: cell1 = (P, Q, R) holds
// the side (Q, R) with tip P; cell2 = (R, Q, S) with tip S. Closing it
// builds the tetrahedron (P, Q, R, S); (P, S) is its diagonal.
struct Taco {
  double angle = 0;
  int32_t tip1 = 0;    // P
  int32_t hinge1 = 0;  // Q
  int32_t hinge2 = 0;  // R
  int32_t tip2 = 0;    // S
  int32_t cell1 = 0, cell2 = 0;
  uint8_t side1 = 0;  // slot of cell2 in cell1's nabor row
  uint8_t side2 = 0;  // slot of cell1 in cell2's nabor row
};

class FrontMesh : public CoreMesh {
 public:
  // ---- data model, in declaration order ----
  int16_t front_thread_slot = -1;   // thread of the constructor; traced operations enter with it
  CompMesh* parentmesh = nullptr;   // the mesh whose cells the front builds (borrowed)
  Domain* frontdomain = nullptr;    // the domain of the joint-node list (borrowed)
  int32_t region = 0;               // region of every cell made in parentmesh
  double clearance = 0.5;
  double minhit = 1.0;
  double tacomax = 0;
  double tacomin = 0;
  int32_t sheettag1 = 0, sheettag2 = 0;
  int32_t bannedleg[2] = {0, 0};
  uint8_t boxed = 0;       // nodeboxes in use
  uint8_t facecheck = 0;   // boundary-face tests of the taco closures
  LVector parent{"parent"};
  NVector bspacelist{"bspacelist"};
  DPoint3Vector protodir{"protodir"};
  DPoint3Vector protopos{"protopos"};
  DVector solidang{"solidang"};
  DVector protoscale{"protoscale"};
  LVector2 nearset{"nearset"};
  DPlaneVector faceplane;
  LVector facebdid{"facebdid"};
  DMatrix tacoangle{"tacoangle"};
  BVector linkable{"linkable"};
  BMatrix tacoflag{"BMatrix"};
  LLVector reported;
  BitVector visited;  // the hit scans' marks, clear between scans
  BoxGrid nodeboxes;
  BVector nodeboxloc{"nodeboxloc"};  // three bytes (box i, j, k) per node
  LVector renodelist{"renodelist"};
  LVector2 nearcells{"nearcells"};   // entry 1: cells of a node; entry 2: cells near it
  LVector hitcells{"hitcells"};
  DVector hitdist{"hitdist"};
  int32_t debugflag = 0;             // DEBUG "FRONTMESH"
  // The evaluation of mesh-control formulas for the spacing; when empty,
  // the owner's evaluator is used.
  FormulaEvaluation formulas;

  // ---- construction (front_mesh.cpp) ----
  // The CoreMesh part with the owner (may be null), the front arrays empty.
  FrontMesh(PDEData* owner_, uint8_t boxed_, uint8_t facecheck_, double tacomax_,
            double tacomin_);
  ~FrontMesh() override;

  // ---- overrides ----
  // The parent column of the node table: header "| Parent " for node 0.
  int print_node_extra(FILE* f, int32_t node) override;
  void more_nodes(int32_t count, int32_t want) override;
  int32_t new_node(const DPoint3& p, int32_t bdid) override;
  // Parents travel with their nodes through compression.
  void copy_node(int32_t to, int32_t from) override;
  void test_interrupt() override;
  // The owner problem's pause point; without an owner a stop is an internal
  // error with the message.
  void pause_quit(const char* message, int flag) override;

  // ---- sizing (front_mesh.cpp) ----
  // Every per-node array to nnodes with room for maxnodes (new entries
  // zero); nodeboxloc to three bytes per node when boxed.
  void node_resize();
  // Every per-cell array to ncells with room for maxcells.
  void cell_resize();
  // Sizes nodeboxes over the bounds and files every node (dead ones too).
  void build_boxes(const double* bounds6, int32_t count, double edge);
  // faceplane of a live cell (or of every cell of a live node).
  void face_data(int32_t cell);
  void nodal_face_data(int32_t node);

  // ---- whole-front services (front_mesh_ops.cpp) ----
  // 2-D: node then cell compression; the or of their results.
  int front_compress2();
  // 3-D: compression carrying face tags, node boxes and face planes.
  int front_compress3();
  int32_t new_frontcell();
  // Removes pairs of coincident opposite triangles at the node; true when
  // one was removed.
  bool check_facing_cells(int32_t node, const LVector& tags);
  void merge_parents();
  // Connected parts of the live front; returns the number of live nodes.
  int32_t build_chains(LVector2& node_chains, LVector2& cell_chains);
  // 2-D: removes segment a = (p, q): the previous segment is extended to q
  // and linked to the next; p and a die.
  void remove(int32_t a);
  // 2-D: removes null segments (spikes, segments whose two ends stand for
  // one parent) at the given nodes; 0 entries and dead nodes are skipped.
  int null_check(int32_t n1 = 0, int32_t n2 = 0, int32_t n3 = 0, int32_t n4 = 0, int32_t n5 = 0,
                 int32_t n6 = 0);

  // The incoming segment (E, P) and the outgoing one (P, F) of a live 2-D
  // front node: the second listed cell is the outgoing one when it starts
  // at P.
  void node_segments(int32_t P, int32_t& in, int32_t& out) const;

  // ---- hits and cuts (front_mesh_hits.cpp) ----
  // Distance along the ray (start, dir) at which it meets the cell's
  // triangle from its free side, else limit. Barycentric tolerance tol.
  double hit_cell(int32_t cell, const DPoint3& start, const DPoint3& dir, double limit, double tol);
  // hitcells/hitdist (in steps) for the node's proposal, within three
  // steps; the node's own cells never count (left in nearcells entry 1,
  // entry 2 empty).
  void find_hits(int32_t node);
  // The same for a ray from the centroid of cell k.
  void find_hits_k(int32_t k, const DPoint3& dir, double step);
  // list entry 1: the node's cells; entry 2: the cells of the listed nodes
  // that are not the node's.
  void near_cells(int32_t node, LVector2& list, const LVector& nodes);
  // A front leg (among the last gathered boxes) crosses the triangle of
  // the three nodes; legs ending on its plane count.
  bool cut_cell(int32_t p1, int32_t p2, int32_t p3);
  // A front leg strictly crosses the triangle (p1, p2, p).
  bool cut_cellp(int32_t p1, int32_t p2, const DPoint3& p);
  // advance3d's cut test: 1 when a leg strictly crosses a face from a ring
  // side (a, b) of the node to its proposal, each face against the boxes
  // gather gives around a and b, all in one scan of the boxes; -1 when the
  // ring is too long for it (the caller then tests side by side).
  int ring_cut(int32_t node);

  // ---- advance (front_mesh_advance.cpp) ----
  // The node's proposal: direction, step, proposed position, solid angle.
  void vertex_data(int32_t node);
  // Walks from start along dir until the integral of 1/spacing reaches 1;
  // the end point goes to end, the distance is returned.
  double integrate_scale(DPoint3& end, const DPoint3& start, const DPoint3& dir, double h);
  // Orders the node's cells and rebuilds its nearset.
  void rebuild_vertex(int32_t node);
  // 1 advanced, -1 a tunnel was built instead, 0 refused.
  int advance3d(int32_t node, uint8_t tunnel);
  // -1 when a tunnel of three tetrahedra was built from the node's cells.
  int advance_tunnel(int32_t node);
  // Debug check: cells of the region with no volume, front nodes inside a
  // cell (each pair once).
  void link_check(const char* label, int32_t node);
  // The target spacing at x from parentmesh's border of `region`.
  double spacing_at(const DPoint3& x);
  // While on, vertex_data keeps each node's step integration and reuses it
  // when the node's position, direction and spacing are bit for bit the
  // same: for a stretch of growth in which the border spacing stays put
  // (NodeFront3d::linkup). Turning it on forgets what was kept.
  void keep_steps(bool on);
  // While on, a successful advance3d refreshes the moved node only, not
  // its ring: for a caller that takes the ring out of its picks and runs
  // vertex_data over the whole front before it picks again
  // (NodeFront3d::do_advances). The move leaves the front's links alone,
  // so the ring's neighbour lists stay right.
  void leave_ring_data(bool on) { ring_left_ = on; }

  // ---- tacos (front_mesh_taco.cpp) ----
  // Fills t for cells (P, Q, R) and (R, Q, S); returns its angle.
  double create_taco(Taco& t, int32_t P, int32_t Q, int32_t R, int32_t S);
  void rebuild_tacos(int32_t cell);
  void build_tacos();
  bool pick_taco(Taco& t);
  bool valid_taco(const Taco& t);
  // 1 closed, 0 refused. The spacing arguments go to parentmesh's
  // boxed_bspace_feature (bspace_feature when not boxed).
  int link_taco(Taco& t, const LDVector& border, BoxGrid& grid, const FormulaEvaluation& ev,
                bool split);
  // Closes (P, Q, R, S) without tests; 1 when closed.
  int simple_taco(int32_t P, int32_t Q, int32_t R, int32_t S);
  bool pinchout(Taco& t);
  void propagate_renode(int32_t cell, int32_t old_node, int32_t new_node);
  // Closes tacos until none is left in the angle window; the number closed.
  int32_t do_tacos(const LDVector& border, BoxGrid& grid, const FormulaEvaluation& ev, bool split);

  // ---- sheet links and side splits (front_mesh_sheet.cpp) ----
  // Splits a front side close to the taco's diagonal; the new node or 0.
  int32_t split_near_side(const Taco& t);
  int32_t split_taco_side(int32_t P, int32_t Q, int32_t R, int32_t S);
  bool chop_taco(const Taco& t);
  int32_t chopup();
  // Fills the prisms between the two sheets; the number of tetrahedra.
  int32_t sheet_links();
  int sheet_link(int32_t a, int ka, int32_t b, int kb);
  void sheet_link_failed(int code);

 private:
  void null_check_node(int32_t v);
  // Box key of a node into nodeboxloc, and back.
  void store_boxkey(int32_t node, int32_t key);
  int32_t boxkey(int32_t node) const;
  // Taco closure into parentmesh and the front (steps shared by
  // link_taco and simple_taco); the new tetrahedron.
  int32_t close_taco(Taco& t);
  // merge_parents: whether the cells of live nodes i and j, j read as i,
  // still make one ring around i once facing pairs are gone.
  bool merges_to_one_fan(int32_t i, int32_t j) const;
  BoxGrid noborderboxes_;  // an empty grid when parentmesh has none for region
  LDVector noborder_;
  // Flagged sides by (angle, cell, side), least on top, so that pick_taco
  // need not scan the front; entries whose side has since changed are
  // dropped when they come up. Filled by rebuild_tacos, emptied by
  // build_tacos.
  struct TacoKey {
    double angle;
    int32_t cell;
    int side;
  };
  std::vector<TacoKey> tacoheap_;
  void push_taco_key(int32_t cell, int side);

  // ---- leg scans (front_mesh_hits.cpp) ----
  // A candidate face or diagonal tested against the front legs. kCut: a
  // leg through the face, legs ending on its plane too (the cut_cell test);
  // kCutStrict: strict crossings only (cut_cellp); kSpheroid: a leg inside
  // the spheroid on a taco's diagonal (valid_taco). Every point that can
  // count lies in the box lo..hi, so a leg wholly beyond one of its faces
  // is passed without the plane arithmetic.
  enum LegProbeKind : uint8_t { kCut, kCutStrict, kSpheroid };
  struct LegProbe {
    LegProbeKind kind = kCut;
    int32_t parents[4] = {0, 0, 0, 0};  // legs of nodes standing for these never count
    DPlane plane;                        // the face's plane (cuts)
    DPoint3 corner[3];                   // the face (cuts); the diagonal in 0, 1 (spheroid)
    DPoint3 centre;                      // the ball holding every counting point
    double r2 = 0;                       // its squared radius (cuts)
    DPoint3 focus[2];                    // the spheroid's foci
    double length = 0;                   // the diagonal's length
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  };
  void cut_probe(LegProbe& probe, int32_t p1, int32_t p2, int32_t p3, const DPoint3& c,
                 bool strict) const;
  // True when a leg (a, b), a < b, of a live node a in one of the boxes
  // counts for one of the probes the box's mask names (bit k for probe k).
  bool legs_meet(const LegProbe* probes, const LVector* const* boxes, const uint64_t* masks,
                 size_t nboxes);
  bool legs_meet(const LegProbe* probes, int count);  // over nodeboxes.found
  std::vector<LegProbe> probes_;
  std::vector<const LVector*> scanboxes_;
  std::vector<uint64_t> scanmasks_;
  std::vector<uint64_t> ringmasks_;  // ring_cut's node masks over its block of boxes
  struct ScanNode {
    int32_t node;
    uint64_t live;  // the probes its legs go to
  };
  std::vector<ScanNode> scannodes_;  // legs_meet's live nodes
  // The live cells near the proposal that find_hits went through (the
  // node's own left out), for the clearance test that reads the same boxes.
  std::vector<int32_t> nearfront_;
  // The scans' marks in visited, wiped when each scan ends: visited stays
  // clear between scans, so no scan pays for clearing the whole front.
  std::vector<int32_t> marked_;
  void mark_visited(int32_t cell);
  void clear_visited();
  // The nodes of the gathered boxes into boxnodes_, their cell lists
  // fetched ahead of the scans over them.
  std::vector<int32_t> boxnodes_;
  void list_box_nodes();
  // f on each live cell of the listed box nodes not marked yet, once; the
  // cells met stay marked until clear_visited.
  template <class F>
  void each_box_cell(F&& f) {
    for (const int32_t n : boxnodes_) {
      const LVector& cells = nodecells[n];
      for (int32_t j = 1; j <= cells.size(); ++j) {
        const int32_t x = cells[j];
        if (visited.test(x)) continue;
        mark_visited(x);
        if (cell_live(x)) f(x);
      }
    }
  }
  // vertex_data's kept step integrations (keep_steps), by node.
  struct StepMemo {
    DPoint3 start, dir, end;
    double h = 0, length = 0;
    bool set = false;
  };
  bool keepsteps_ = false;
  bool ring_left_ = false;  // leave_ring_data
  std::vector<StepMemo> stepmemo_;
  // vertex_data's ring: each node's unit leg, and its cosine and sine
  // against the proposal's leg.
  struct RingTerm {
    DPoint3 u;
    double c = 0, s = 0;
  };
  std::vector<RingTerm> ringterms_;
};
