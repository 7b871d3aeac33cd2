// Curved 3-D legs: the bulge of every curved leg, from the path traced
// along its domain edge or its projection onto a shared domain face.
#include <cmath>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "geometry/domain.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/entity_arrays.h"

// Moves the point in place. For an arc3 edge it is pushed onto each live sidewall face of the edge
// in turn; other shapes are left to the domain's own lift.
void CompMesh::put_on_edge3(int32_t e, DPoint3& at, double scale, Evaluator& ev) {
  const class Edge& edge = *domain->edges[e];
  if (edge.shape != edge_arc3) {
    domain->lift_to_edge(e, at, ev);
    return;
  }
  for (int32_t i = 1; i <= edge.faces.size(); ++i) {
    const int32_t f = std::abs(edge.faces[i]);
    if (f < 1 || f > domain->faces.count) continue;
    const class Face& face = *domain->faces[f];
    if (!face.live || face.kind != face_sidewall) continue;
    Domain::push_to_surface(at, face.function, face.gradient, ev, scale);
  }
}

// Fills px with eight points from p to q and dist with the length walked up to each, so dist[8] is
// the length of the whole path.
void CompMesh::trace_path(int32_t p, int32_t q, int32_t e, DVector& dist, DPoint3Vector& px,
                          Evaluator& ev) {
  KX_TRACE_THREAD("CompMesh::trace_path", thread_slot);
  dist.resize(8, 17);
  px.resize(8, 17);
  px[1] = pos[p];
  dist[1] = 0;
  // The node spacing at p sets the scale for the surface projection; gspace stands in when p has
  // no entry.
  const double scale = p <= nodescale.size() ? nodescale[p] : gspace;
  for (int v = 1; v <= 6; ++v) {
    // The six inner points start at 1/7 to 6/7 of the straight chord, and each is then moved onto
    // the edge. The two end nodes are used unchanged.
    const double w = v / 7.0;
    DPoint3 at{(1 - w) * pos[p].x + w * pos[q].x, (1 - w) * pos[p].y + w * pos[q].y,
               (1 - w) * pos[p].z + w * pos[q].z};
    put_on_edge3(e, at, scale, ev);
    px[v + 1] = at;
  }
  px[8] = pos[q];
  for (int i = 1; i <= 7; ++i) {
    const double dx = px[i + 1].x - px[i].x, dy = px[i + 1].y - px[i].y,
                 dz = px[i + 1].z - px[i].z;
    dist[i + 1] = dist[i] + std::sqrt(dx * dx + dy * dy + dz * dz);
  }
}

// Returns the point halfway by path length, not by chord. With distances 0,1,...,7 half is 3.5,
// the loop stops at i = 4, and f = 0.5 puts the point midway between px[4] and px[5].
DPoint3 CompMesh::push_to_edge_3d(int32_t p, int32_t q, int32_t e, DVector& dist,
                                  DPoint3Vector& px, Evaluator& ev) {
  if (ndim != 3) Exec_Error("call to push_to_edge_3d is not 3D!");
  trace_path(p, q, e, dist, px, ev);
  const double half = dist[8] / 2;
  for (int i = 1; i <= 7; ++i) {
    // The last segment is accepted without the length test, so the loop still returns a point if
    // the comparison fails throughout.
    if (dist[i + 1] < half && i < 7) continue;
    // Coinciding points give a zero span; the segment's start is then used instead of dividing by
    // zero.
    const double span = dist[i + 1] - dist[i];
    const double f = span > 0 ? (half - dist[i]) / span : 0.0;
    return DPoint3{px[i].x + f * (px[i + 1].x - px[i].x), px[i].y + f * (px[i + 1].y - px[i].y),
                   px[i].z + f * (px[i + 1].z - px[i].z)};
  }
  return px[8];
}

// Needs legcells, the leg flags and the node positions to be current. The dist and px buffers are
// shared by all legs of the loop.
void CompMesh::midsides3(Evaluator& ev) {
  KX_TRACE_THREAD("CompMesh::midsides3", thread_slot);
  if (domain == nullptr || ndim != 3 || gorder < 2 || !curved) return;
  size_array(bulge, "bulge", nlegs, maxlegs);
  DVector dist{"dist"};
  DPoint3Vector px{"px"};
  for (int32_t L = 1; L <= nlegs; ++L) {
    // A leg that is straight now may keep a bulge from an earlier call.
    bulge[L] = DPoint3{0, 0, 0};
    if (!leg_live(L) || !(legflags[L] & LEG_WARP) || legcells[L].size() == 0) continue;
    // Any cell around the leg has the same two end nodes, so the first one is enough to find p and
    // q.
    const int32_t c = legcells[L][1];
    const int k = leg_slot3(c, L);
    if (k == 0) continue;
    if (element) load_element(element, c);
    const int32_t p = nodix(c, kTetLeg[k][0]), q = nodix(c, kTetLeg[k][1]);
    bulge[L] = leg_bulge3(p, q, dist, px, ev);
  }
}

DPoint3 CompMesh::leg_midside3(int32_t p, int32_t q, DVector& dist, DPoint3Vector& px,
                               Evaluator& ev) {
  DPoint3 m{(pos[p].x + pos[q].x) / 2, (pos[p].y + pos[q].y) / 2, (pos[p].z + pos[q].z) / 2};
  // The domain edge is tried before the face because a leg on an edge also lies on the faces
  // beside it, and must follow the edge. A leg on neither keeps its chord midpoint.
  if (const int32_t e = common_edge(p, q); e > 0 && e <= domain->edges.count) {
    m = push_to_edge_3d(p, q, e, dist, px, ev);
  } else if (const int32_t f = common_face(p, q); f > 0 && f <= domain->faces.count) {
    const class Face& face = *domain->faces[f];
    const double sp = p <= nodescale.size() ? nodescale[p] : gspace;
    const double sq = q <= nodescale.size() ? nodescale[q] : gspace;
    // The projection scale is the mean of the spacings at the two ends.
    Domain::push_to_surface(m, face.function, face.gradient, ev, (sp + sq) / 2);
  }
  return m;
}

// The result is an offset from the chord midpoint, so a leg on no edge or face gives zero.
DPoint3 CompMesh::leg_bulge3(int32_t p, int32_t q, DVector& dist, DPoint3Vector& px,
                             Evaluator& ev) {
  const DPoint3 moved = leg_midside3(p, q, dist, px, ev);
  return DPoint3{moved.x - (pos[p].x + pos[q].x) / 2, moved.y - (pos[p].y + pos[q].y) / 2,
                 moved.z - (pos[p].z + pos[q].z) / 2};
}
