// FrontMesh searches: rays from front nodes and cells against the front
// triangles, and the cut tests of candidate faces against front legs. They
// look only at the boxes of the last gather of nodeboxes.
#include <algorithm>
#include <bit>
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

double coord(const DPoint3& p, int a) { return a == 0 ? p.x : a == 1 ? p.y : p.z; }

// The box lo..hi round the ball (c, r), widened far above the rounding of
// the points the tests compute, so that a point outside it is outside the
// ball too.
void ball_box(double* lo, double* hi, const DPoint3& c, double r) {
  const double e =
      r * 1.000001 + 1e-12 * std::max({std::fabs(c.x), std::fabs(c.y), std::fabs(c.z)});
  for (int a = 0; a < 3; ++a) {
    lo[a] = coord(c, a) - e;
    hi[a] = coord(c, a) + e;
  }
}

bool stands_for(const int32_t* parents, int32_t q) {
  return q == parents[0] || q == parents[1] || q == parents[2] || q == parents[3];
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
  // Only the node's own cells are needed here, not the ring's.
  if (nearcells.size() < 2) nearcells.Resize(2, 2);
  LVector& mine = nearcells[1];
  mine.len = 0;
  const LVector& vc = nodecells[v];
  for (int32_t i = 1; i <= vc.size(); ++i) mine.push_unique_nonzero(vc[i]);
  nearcells[2].len = 0;
  hitcells.len = 0;
  hitdist.len = 0;
  nearfront_.clear();
  const double a = protoscale[v];
  nodeboxes.gather(protopos[v], true);
  visited.resize(ncells, ncells);
  // The own cells are marked up front so that the scan turns them away
  // with the one bit test it makes anyway; dead cells are marked too, so
  // their flags are read once.
  const LVector& own = nearcells[1];
  for (int32_t i = 1; i <= own.size(); ++i) mark_visited(own[i]);
  // The cells first, each one's plane fetched ahead of the ray tests.
  list_box_nodes();
  each_box_cell([&](int32_t x) {
    __builtin_prefetch(&faceplane[x]);
    nearfront_.push_back(x);
  });
  clear_visited();
  for (const int32_t x : nearfront_) {
    const double d = faceplane[x].line_intersection(pos[v], protodir[v], true, 3 * a, 0.5);
    if (d < 3 * a) {
      hitcells.push(x);
      hitdist.push(d / a);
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
  mark_visited(k);
  list_box_nodes();
  each_box_cell([&](int32_t x) {
    const double e = hit_cell(x, P, d, 3 * h, 0.5);
    if (e < 3 * h) {
      hitcells.push(x);
      hitdist.push(e / h);
    }
  });
  clear_visited();
}

void FrontMesh::list_box_nodes() {
  boxnodes_.clear();
  for (const LVector* box : nodeboxes.found) __builtin_prefetch(box->data);
  for (LVector* box : nodeboxes.found)
    for (int32_t i = 1; i <= box->size(); ++i) {
      const int32_t n = (*box)[i];
      if (n < 1 || n > nnodes) continue;
      __builtin_prefetch(&nodecells[n]);
      boxnodes_.push_back(n);
    }
  for (const int32_t n : boxnodes_) __builtin_prefetch(nodecells[n].data);
}

void FrontMesh::mark_visited(int32_t cell) {
  visited.set(cell);
  marked_.push_back(cell);
}

void FrontMesh::clear_visited() {
  for (const int32_t x : marked_) visited.clear(x);
  marked_.clear();
}

bool FrontMesh::cut_cell(int32_t p1, int32_t p2, int32_t p3) {
  KX_TRACE_THREAD("FrontMesh::cut_cell", front_thread_slot);
  LegProbe probe;
  cut_probe(probe, p1, p2, p3, pos[p3], false);
  return legs_meet(&probe, 1);
}

bool FrontMesh::cut_cellp(int32_t p1, int32_t p2, const DPoint3& P) {
  KX_TRACE_THREAD("FrontMesh::cut_cellp", front_thread_slot);
  LegProbe probe;
  cut_probe(probe, p1, p2, 0, P, true);
  return legs_meet(&probe, 1);
}

void FrontMesh::cut_probe(LegProbe& probe, int32_t p1, int32_t p2, int32_t p3, const DPoint3& C,
                          bool strict) const {
  const DPoint3 &A = pos[p1], &B = pos[p2];
  probe.kind = strict ? kCutStrict : kCut;
  probe.plane = DPlane(A, B, C);
  probe.corner[0] = A;
  probe.corner[1] = B;
  probe.corner[2] = C;
  const int32_t e3 = p3 > 0 ? parent[p3] : parent[p2];
  probe.parents[0] = parent[p1];
  probe.parents[1] = parent[p2];
  probe.parents[2] = e3;
  probe.parents[3] = e3;
  probe.centre = mean3(A, B, C);
  probe.r2 = largest_r2(probe.centre, A, B, C);
  ball_box(probe.lo, probe.hi, probe.centre, std::sqrt(probe.r2));
}

namespace {

// Whether the leg A-B counts for the probe of the given kind (0 cut, 1
// strict cut, 2 spheroid): the tests of cut_cell, cut_cellp and
// valid_taco's spheroid.
template <class Probe>
bool leg_counts(const Probe& p, const DPoint3& A, const DPoint3& B, int kind) {
  if (kind == 2) {
    DPoint3 onPS, Y;
    const double L = p.length;
    const double d = segment_segment_closest3(onPS, p.corner[0], p.corner[1], Y, A, B);
    return d < L && pm::norm(Y - p.focus[0]) + pm::norm(Y - p.focus[1]) < 0.999 * L;
  }
  const double w = p.plane.distance(A);
  const double z = p.plane.distance(B);
  DPoint3 X;
  if (kind == 1) {
    if (!(w * z < 0)) return false;
    const double f = std::fabs(z) / (std::fabs(w) + std::fabs(z));
    X = f * A + (1 - f) * B;
    return norm2(X - p.centre) < p.r2 &&
           point_in_prism(p.corner[0], p.corner[1], p.corner[2], X, p.plane, 0.01);
  }
  if (w != z) {
    const double t = -z / (w - z);
    if (!(t > -0.1 && t < 1.1)) return false;
    X = t * A + (1 - t) * B;
  } else {
    if (w != 0) return false;
    X = 0.5 * (A + B);
  }
  return norm2(X - p.centre) < p.r2 &&
         point_in_prism(p.corner[0], p.corner[1], p.corner[2], X, p.plane, 0.1);
}

bool outside(const double* lo, const double* hi, const double* plo, const double* phi) {
  return lo[0] > phi[0] || hi[0] < plo[0] || lo[1] > phi[1] || hi[1] < plo[1] || lo[2] > phi[2] ||
         hi[2] < plo[2];
}

}  // namespace

bool FrontMesh::legs_meet(const LegProbe* probes, int count) {
  const uint64_t all = count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
  scanboxes_.assign(nodeboxes.found.begin(), nodeboxes.found.end());
  scanmasks_.assign(scanboxes_.size(), all);
  return legs_meet(probes, scanboxes_.data(), scanmasks_.data(), scanboxes_.size());
}

bool FrontMesh::legs_meet(const LegProbe* probes, const LVector* const* boxes,
                          const uint64_t* masks, size_t nboxes) {
  static_assert(kCut == 0 && kCutStrict == 1 && kSpheroid == 2);
  // Most legs in the boxes pass by every probe: the box round all of them
  // turns those away first.
  uint64_t any = 0;
  for (size_t x = 0; x < nboxes; ++x) any |= masks[x];
  double ulo[3] = {1e300, 1e300, 1e300}, uhi[3] = {-1e300, -1e300, -1e300};
  for (uint64_t m = any; m != 0; m &= m - 1) {
    const LegProbe& p = probes[std::countr_zero(m)];
    for (int c = 0; c < 3; ++c) {
      ulo[c] = std::min(ulo[c], p.lo[c]);
      uhi[c] = std::max(uhi[c], p.hi[c]);
    }
  }
  // The live nodes of the boxes first, each one's neighbour list and
  // position fetched ahead of the pass over its legs: the lists lie all
  // over memory.
  // The boxes' entries are listed first with their flags and parents
  // fetched, so that those scattered reads overlap instead of stalling one
  // by one.
  scannodes_.clear();
  for (size_t x = 0; x < nboxes; ++x) __builtin_prefetch(boxes[x]->data);
  for (size_t x = 0; x < nboxes; ++x) {
    const LVector& box = *boxes[x];
    for (int32_t i = 1; i <= box.size(); ++i) {
      const int32_t a = box[i];
      if (a < 1 || a > nnodes) continue;
      __builtin_prefetch(&nodeflags[a]);
      __builtin_prefetch(&parent[a]);
      scannodes_.push_back({a, masks[x]});
    }
  }
  size_t kept = 0;
  for (const ScanNode& s : scannodes_) {
    const int32_t a = s.node;
    if (!node_live(a)) continue;
    const int32_t qa = parent[a];
    uint64_t live = 0;
    for (uint64_t m = s.live; m != 0; m &= m - 1) {
      const int k = std::countr_zero(m);
      if (!stands_for(probes[k].parents, qa)) live |= uint64_t{1} << k;
    }
    if (live == 0) continue;
    __builtin_prefetch(&nearset[a]);
    __builtin_prefetch(&pos[a]);
    scannodes_[kept++] = {a, live};
  }
  scannodes_.resize(kept);
  constexpr size_t kAhead = 4;
  for (size_t n = 0; n < scannodes_.size(); ++n) {
    if (n + kAhead < scannodes_.size()) __builtin_prefetch(nearset[scannodes_[n + kAhead].node].data);
    const int32_t a = scannodes_[n].node;
    const uint64_t live = scannodes_[n].live;
    const DPoint3& A = pos[a];
    const LVector& ns = nearset[a];
    for (int32_t j = 1; j <= ns.size(); ++j) {
      const int32_t b = ns[j];
      if (b <= a) continue;
      const DPoint3& B = pos[b];
      // The leg's box, and the box of its extension by a tenth at each
      // end, where cut_cell's crossings may lie.
      double lo[3], hi[3], wlo[3], whi[3];
      for (int c = 0; c < 3; ++c) {
        const double u = coord(A, c), v = coord(B, c);
        lo[c] = std::min(u, v);
        hi[c] = std::max(u, v);
        const double e = 0.11 * (hi[c] - lo[c]);
        wlo[c] = lo[c] - e;
        whi[c] = hi[c] + e;
      }
      if (outside(wlo, whi, ulo, uhi)) continue;
      for (uint64_t m = live; m != 0; m &= m - 1) {
        const LegProbe& p = probes[std::countr_zero(m)];
        const bool wide = p.kind == kCut;
        if (outside(wide ? wlo : lo, wide ? whi : hi, p.lo, p.hi)) continue;
        if (stands_for(p.parents, parent[b])) continue;
        if (leg_counts(p, A, B, p.kind)) return true;
      }
    }
  }
  return false;
}

int FrontMesh::ring_cut(int32_t v) {
  KX_TRACE_THREAD("FrontMesh::ring_cut", front_thread_slot);
  const LVector& ns = nearset[v];
  const int32_t t = ns.size();
  if (t == 0) return 0;
  if (t > 64) return -1;
  probes_.resize(static_cast<size_t>(t));
  int32_t keys[65];
  int32_t lo[3] = {1 << 30, 1 << 30, 1 << 30}, hi[3] = {-(1 << 30), -(1 << 30), -(1 << 30)};
  for (int32_t i = 1; i <= t; ++i) {
    cut_probe(probes_[i - 1], ns[i], ns[i == t ? 1 : i + 1], 0, protopos[v], true);
    keys[i] = nodeboxes.key_of(pos[ns[i]]);
    const int32_t ijk[3] = {keys[i] & 0xff, (keys[i] >> 8) & 0xff, (keys[i] >> 16) & 0xff};
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], ijk[a]);
      hi[a] = std::max(hi[a], ijk[a]);
    }
  }
  // Bit k of a box's node mask: the box is within reach of ring node k + 1,
  // so it is among the boxes gather would give around that node.
  const int32_t r = nodeboxes.reach;
  const int32_t n[3] = {nodeboxes.nx, nodeboxes.ny, nodeboxes.nz};
  for (int a = 0; a < 3; ++a) {
    lo[a] = std::max(1, lo[a] - r);
    hi[a] = std::min(n[a], hi[a] + r);
  }
  const int32_t span[3] = {hi[0] - lo[0] + 1, hi[1] - lo[1] + 1, hi[2] - lo[2] + 1};
  ringmasks_.assign(static_cast<size_t>(span[0]) * span[1] * span[2], 0);
  auto slot = [&](int32_t i, int32_t j, int32_t k) {
    return (static_cast<size_t>(i - lo[0]) * span[1] + (j - lo[1])) * span[2] + (k - lo[2]);
  };
  for (int32_t s = 1; s <= t; ++s) {
    const int32_t c[3] = {keys[s] & 0xff, (keys[s] >> 8) & 0xff, (keys[s] >> 16) & 0xff};
    const uint64_t bit = uint64_t{1} << (s - 1);
    for (int32_t i = std::max(lo[0], c[0] - r); i <= std::min(hi[0], c[0] + r); ++i)
      for (int32_t j = std::max(lo[1], c[1] - r); j <= std::min(hi[1], c[1] + r); ++j)
        for (int32_t k = std::max(lo[2], c[2] - r); k <= std::min(hi[2], c[2] + r); ++k)
          ringmasks_[slot(i, j, k)] |= bit;
  }
  // Side s joins ring nodes s and s + 1 (the last the first).
  scanboxes_.clear();
  scanmasks_.clear();
  for (int32_t i = lo[0]; i <= hi[0]; ++i)
    for (int32_t j = lo[1]; j <= hi[1]; ++j) {
      LVector2& row = nodeboxes.boxes[i][j];
      for (int32_t k = lo[2]; k <= hi[2]; ++k) {
        const uint64_t m = ringmasks_[slot(i, j, k)];
        if (m == 0) continue;
        const LVector& box = row[k];
        if (box.size() == 0) continue;
        scanboxes_.push_back(&box);
        scanmasks_.push_back(m | (m >> 1) | ((m & 1) << (t - 1)));
      }
    }
  return legs_meet(probes_.data(), scanboxes_.data(), scanmasks_.data(), scanboxes_.size()) ? 1 : 0;
}
