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
  BitVector visited;
  BoxGrid nodeboxes;
  BVector nodeboxloc{"nodeboxloc"};  // three bytes (box i, j, k) per node
  LVector renodelist{"renodelist"};
  LVector2 nearcells{"nearcells"};   // entry 1: cells of a node; entry 2: cells near it
  LVector hitcells{"hitcells"};
  DVector hitdist{"hitdist"};
  int32_t debugflag = 0;             // DEBUG "FRONTMESH"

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

 private:
  void null_check_node(int32_t v);
};
