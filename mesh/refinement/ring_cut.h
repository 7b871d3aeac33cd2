// RingCut: the work record that fills a ring of nodes with triangles, when
// a node (2-D), a leg or a face node (3-D) is removed and the polygon of
// its neighbours must be closed again. cut_ring tries every triangulation
// of a convex polygon with the ring's node count from a fixed table and
// keeps the one with the shortest diagonals among those whose triangles
// are all well shaped.
//
// Order of calls: init, then cut_ring as often as the operation needs
// (each cut overwrites the results), then release (or destruction). One
// record per operation, owned by its caller; one thread at a time. The
// mesh is only read.
#pragma once

#include <cstdint>
#include <vector>

#include "containers/dvector.h"
#include "containers/int_matrix.h"
#include "containers/ivector.h"

class CoreMesh;

struct RingCut {
  // Root-mean-square length of the chosen diagonals (1e300: none found).
  double quality = 1e300;
  // The largest first-to-last distance of the chosen triangles.
  double longest = 0;
  // One row of three node numbers per chosen triangle; the row count is
  // the number of triangles (0 when none).
  LMatrix cutnodes{"cutnodes"};
  DVector cutvol{"cutvol"};    // left to the callers
  DVector cutdist{"cutdist"};  // first-to-third distance per chosen triangle
  // Ring position pairs already joined by a leg (3-D), coded i * 256 + j,
  // and per pair whether the triangulation under test uses it.
  LVector linked{"linked"};
  BVector gotlink{"gotlink"};
  LVector comcells{"comcells"};  // work: cells shared by two ring nodes
  // The node pairs of the linked positions after a successful cut.
  LVector nlink1{"nlink1"}, nlink2{"nlink2"};
  LVector klink1{"klink1"}, klink2{"klink2"};  // left to the callers

  // Sizes every list to 21 entries and names it.
  void init();
  void release();

  // Fills the ring (node numbers in ring order, 3 to 9 of them) with n - 2
  // triangles and returns n - 2, or 0 (no row in cutnodes, quality 1e300)
  // when no acceptable triangulation exists. dim 0 means the mesh's
  // dimension. In 3-D each triangle with the apex forms a tetrahedron that
  // must have positive volume; ring position pairs already joined by a leg
  // must be diagonals of the cut (and are taken out of `forbidden`). A
  // pair of `forbidden` (i * 256 + j, either order) is never a diagonal.
  // In 2-D the triangle areas are signed, oriented as the ring, so that a
  // non-convex ring is never covered by an inverted triangle. force skips
  // the shape test (links and forbidden pairs still hold).
  int cut_ring(const CoreMesh& mesh, int32_t apex, const LVector& ring, int dim, LVector& forbidden,
               bool force);

  // A lower bound of the quality any cut_ring of this 3-D ring (4 to 9
  // nodes) can report, whatever its links, forbidden pairs and shape
  // test: the least root-mean-square diagonal length over all
  // triangulations, less a rounding margin (0 for other sizes). Cheap
  // next to cut_ring, so a caller with a quality limit can refuse first.
  static double least_quality(const CoreMesh& mesh, const LVector& ring);

  // The program-wide empty list for callers that forbid nothing.
  static LVector& no_forbidden();

  // The triangulation table: the number of triangulations of an n-gon
  // (3 <= n <= 10; 0 otherwise) and triangle k (1..n-2) of triangulation t
  // (1-based), coded first << 8 | middle << 4 | last in ring positions.
  static int triangulation_count(int n);
  static uint16_t triangle(int n, int t, int k);
};
