// FrontMesh searches: rays from front nodes and cells against the front
// triangles, and the cut tests of candidate faces against front legs. They
// look only at the boxes of the last gather of nodeboxes.
#include <algorithm>
#include <cmath>

#include "base/trace.h"
#include "mesh/generation/front_mesh.h"
#include "numerics/point_math.h"

using pm::operator+;
using pm::operator-;
using pm::operator*;
using pm::dot;

namespace {

double norm2(const DPoint3& a) { return dot(a, a); }

DPoint3 mean3(const DPoint3& a, const DPoint3& b, const DPoint3& c) {
  return {(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3};
}

double largest_r2(const DPoint3& g, const DPoint3& a, const DPoint3& b, const DPoint3& c) {
  return std::max({norm2(a - g), norm2(b - g), norm2(c - g)});
}

}  // namespace

double FrontMesh::hit_cell(int32_t cell, const DPoint3& start, const DPoint3& dir, double limit,
                           double tol) {
  KX_TRACE_THREAD("FrontMesh::hit_cell", front_thread_slot);
  return faceplane[cell].line_intersection(start, dir, true, limit, tol);
}

void FrontMesh::near_cells(int32_t v, LVector2& list, const LVector& nodes) {
  KX_TRACE_THREAD("FrontMesh::near_cells", front_thread_slot);
  if (list.size() < 2) list.Resize(2, 2);
  LVector& own = list[1];
  LVector& near = list[2];
  own.len = 0;
  near.len = 0;
  const LVector& vc = nodecells[v];
  for (int32_t i = 1; i <= vc.size(); ++i) own.push_unique_nonzero(vc[i]);
  for (int32_t n = 1; n <= nodes.size(); ++n) {
    const int32_t w = nodes[n];
    if (w < 1 || w > nnodes) continue;
    const LVector& wc = nodecells[w];
    for (int32_t i = 1; i <= wc.size(); ++i) near.push_unique_nonzero(wc[i]);
  }
  for (int32_t i = 1; i <= own.size(); ++i) near.remove_value(own[i]);
}

void FrontMesh::find_hits(int32_t v) {
  KX_TRACE_THREAD("FrontMesh::find_hits", front_thread_slot);
  near_cells(v, nearcells, nearset[v]);
  hitcells.len = 0;
  hitdist.len = 0;
  const double a = protoscale[v];
  nodeboxes.gather(protopos[v], true);
  visited.resize(ncells, ncells);
  visited.clear_all();
  const LVector& own = nearcells[1];
  for (LVector* box : nodeboxes.found)
    for (int32_t i = 1; i <= box->size(); ++i) {
      const int32_t n = (*box)[i];
      if (n < 1 || n > nnodes) continue;
      const LVector& cells = nodecells[n];
      for (int32_t j = 1; j <= cells.size(); ++j) {
        const int32_t x = cells[j];
        if (!cell_live(x) || visited.test(x)) continue;
        if (own.find(x) != 0) continue;
        const double d = hit_cell(x, pos[v], protodir[v], 3 * a, 0.5);
        if (d < 3 * a) {
          hitcells.push(x);
          hitdist.push(d / a);
        }
        visited.set(x);
      }
    }
}

void FrontMesh::find_hits_k(int32_t k, const DPoint3& d, double h) {
  KX_TRACE_THREAD("FrontMesh::find_hits_k", front_thread_slot);
  // Front cells are straight: the centroid is the mean of the corners.
  const DPoint3 P = mean3(pos[nodix(k, 1)], pos[nodix(k, 2)], pos[nodix(k, 3)]);
  hitcells.len = 0;
  hitdist.len = 0;
  nodeboxes.gather(P + h * d, true);
  visited.resize(ncells, ncells);
  visited.clear_all();
  visited.set(k);
  for (LVector* box : nodeboxes.found)
    for (int32_t i = 1; i <= box->size(); ++i) {
      const int32_t n = (*box)[i];
      if (n < 1 || n > nnodes) continue;
      const LVector& cells = nodecells[n];
      for (int32_t j = 1; j <= cells.size(); ++j) {
        const int32_t x = cells[j];
        if (!cell_live(x) || visited.test(x)) continue;
        const double e = hit_cell(x, P, d, 3 * h, 0.5);
        if (e < 3 * h) {
          hitcells.push(x);
          hitdist.push(e / h);
        }
        visited.set(x);
      }
    }
}

bool FrontMesh::cut_cell(int32_t p1, int32_t p2, int32_t p3) {
  KX_TRACE_THREAD("FrontMesh::cut_cell", front_thread_slot);
  const DPoint3 &A = pos[p1], &B = pos[p2], &C = pos[p3];
  const DPlane Q(A, B, C);
  const int32_t e1 = parent[p1], e2 = parent[p2], e3 = parent[p3];
  auto excluded = [&](int32_t n) {
    const int32_t q = parent[n];
    return q == e1 || q == e2 || q == e3;
  };
  const DPoint3 G = mean3(A, B, C);
  const double R2 = largest_r2(G, A, B, C);
  for (LVector* box : nodeboxes.found)
    for (int32_t i = 1; i <= box->size(); ++i) {
      const int32_t a = (*box)[i];
      if (a < 1 || a > nnodes || !node_live(a) || excluded(a)) continue;
      const double w = Q.distance(pos[a]);
      const LVector& ns = nearset[a];
      for (int32_t j = 1; j <= ns.size(); ++j) {
        const int32_t b = ns[j];
        if (b <= a || excluded(b)) continue;
        const double z = Q.distance(pos[b]);
        DPoint3 X;
        if (w != z) {
          const double t = -z / (w - z);
          if (!(t > -0.1 && t < 1.1)) continue;
          X = t * pos[a] + (1 - t) * pos[b];
        } else {
          if (w != 0) continue;
          X = 0.5 * (pos[a] + pos[b]);
        }
        if (norm2(X - G) < R2 && point_in_prism(A, B, C, X, Q, 0.1)) return true;
      }
    }
  return false;
}

bool FrontMesh::cut_cellp(int32_t p1, int32_t p2, const DPoint3& P) {
  KX_TRACE_THREAD("FrontMesh::cut_cellp", front_thread_slot);
  const DPoint3 &A = pos[p1], &B = pos[p2];
  const DPlane Q(A, B, P);
  const int32_t e1 = parent[p1], e2 = parent[p2];
  auto excluded = [&](int32_t n) {
    const int32_t q = parent[n];
    return q == e1 || q == e2;
  };
  const DPoint3 G = mean3(A, B, P);
  const double R2 = largest_r2(G, A, B, P);
  for (LVector* box : nodeboxes.found)
    for (int32_t i = 1; i <= box->size(); ++i) {
      const int32_t a = (*box)[i];
      if (a < 1 || a > nnodes || !node_live(a) || excluded(a)) continue;
      const double w = Q.distance(pos[a]);
      const LVector& ns = nearset[a];
      for (int32_t j = 1; j <= ns.size(); ++j) {
        const int32_t b = ns[j];
        if (b <= a || excluded(b)) continue;
        const double z = Q.distance(pos[b]);
        if (!(w * z < 0)) continue;
        const double f = std::fabs(z) / (std::fabs(w) + std::fabs(z));
        const DPoint3 X = f * pos[a] + (1 - f) * pos[b];
        if (norm2(X - G) < R2 && point_in_prism(A, B, P, X, Q, 0.01)) return true;
      }
    }
  return false;
}
