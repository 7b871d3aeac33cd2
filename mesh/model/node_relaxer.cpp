// Barrier relaxation of node positions: the per-node minimisation and the
// 2-D and 3-D drivers.
#include "mesh/model/node_relaxer.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

#include "base/service_thread_vector.h"
#include "base/trace.h"
#include "containers/dmatrix.h"
#include "control/global_data.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/core_mesh.h"

namespace {

double dot(const DPoint3& u, const DPoint3& v) {
  return u.x * v.x + u.y * v.y + u.z * v.z;
}

// Number of passes of the drivers.
constexpr int kPasses = 20;

}  // namespace

NodeRelaxer::NodeRelaxer(CoreMesh& mesh_, int, double strength_)
    : mesh(mesh_), strength(strength_) {
  // Newton on the condition that phi is least at t = 1 (with k eliminated).
  double x = 1, delta = 0;
  do {
    const double e = std::exp(x);
    delta = (std::exp(2 * x) / strength - 2 * x * e + 1) / (2 * (1 - x) * e - (x + 1));
    x += delta;
  } while (std::fabs(delta) > 0.001);
  a = x;
  k = a * std::exp(-a) / 2;
}

template <int Dims>
void NodeRelaxer::minimise(int32_t P, int m, double mean) {
  // Worked on in a copy and stored once: on the workers the row shares its
  // cache line with nodes being read elsewhere.
  DPoint3 p = mesh.pos[P];
  const DPoint3 start = p;
  const DPoint3* nc = normals.data();
  const double* hc = target.begin() - 1;
  const double* oc = offset.begin() - 1;
  const double na = -a, aa = a * a, k2 = 2 * k;
  const size_t room = 2 * (static_cast<size_t>(m) + 1);
  if (scratch.size() < room) scratch.resize(room);
  double* ts = scratch.data();
  double* es = ts + m + 1;
  DPoint3 step{0, 0, 0};
  iterations = 0;
  while (iterations < kMaxSteps) {
    ++iterations;
    double H00 = 0, H01 = 0, H02 = 0, H10 = 0, H11 = 0, H12 = 0, H20 = 0, H21 = 0, H22 = 0;
    double r0 = 0, r1 = 0, r2 = 0;
    // The distances and exponentials first, so that no sum is live across
    // the calls; the sums keep the order and rounding of the plain form.
    for (int c = 1; c <= m; ++c) {
      const double t = (dot(nc[c], p) - oc[c]) / hc[c];
      ts[c] = t;
      es[c] = std::exp(na * t);
    }
    for (int c = 1; c <= m; ++c) {
      const DPoint3& n = nc[c];
      const double h = hc[c];
      const double t = ts[c];
      const double e = es[c];
      const double g = (na * e + k2 * t) / h;
      const double w = (aa * e + k2) / (h * h);
      r0 -= g * n.x;
      r1 -= g * n.y;
      H00 += w * n.x * n.x;
      H01 += w * n.x * n.y;
      H10 += w * n.y * n.x;
      H11 += w * n.y * n.y;
      if constexpr (Dims == 3) {
        r2 -= g * n.z;
        H02 += w * n.x * n.z;
        H12 += w * n.y * n.z;
        H20 += w * n.z * n.x;
        H21 += w * n.z * n.y;
        H22 += w * n.z * n.z;
      }
    }
    double x1 = 0, x2 = 0, x3 = 0;
    if constexpr (Dims == 2) {
      if (solve2_values(H00, H01, H10, H11, r0, r1, x1, x2)) step = DPoint3{x1, x2, 0};
    } else {
      const double a9[9] = {H00, H01, H02, H10, H11, H12, H20, H21, H22};
      if (solve3_values(a9, r0, r1, r2, x1, x2, x3)) step = DPoint3{x1, x2, x3};
    }
    p.x += step.x;
    p.y += step.y;
    p.z += step.z;
    // A step past a side meets the barrier's exponential and can overflow.
    if (!std::isfinite(p.x + p.y + p.z)) break;
    if (std::sqrt(dot(step, step)) <= 0.001 * mean) break;
  }
  // A node must stay on the inner side of every opposite side or face (and
  // keep a position).
  for (int c = 1; c <= m; ++c)
    if (!(dot(nc[c], p) - oc[c] > 0)) {
      p = start;
      break;
    }
  mesh.pos[P] = p;
}

void NodeRelaxer::gather2(int32_t P, const DVector* scale, double factor) {
  const LVector& cells = mesh.nodecells[P];
  const int m = cells.size();
  const size_t mm = static_cast<size_t>(m);
  // Room for the most the node can add, written in place and cut back to
  // what it did add.
  const size_t s0 = plan_sides.size(), r0 = plan_ring.size(), o0 = plan_others.size();
  const size_t a0 = plan_other_at.size();
  plan_sides.resize(s0 + 2 * mm);
  plan_ring.resize(r0 + 2 * mm);
  plan_other_at.resize(a0 + mm);
  int32_t* sides = plan_sides.data() + s0;
  int32_t* ring = plan_ring.data() + r0;
  size_t r = 0;
  // The ring: each node once, in order of first appearance; zero stays out.
  auto add = [&](int32_t v) {
    if (v == 0) return;
    for (size_t i = 0; i < r; ++i)
      if (ring[i] == v) return;
    ring[r++] = v;
  };
  for (int c = 1; c <= m; ++c) {
    const int32_t cell = cells[c];
    const int j = mesh.node_slot(cell, P);
    const int32_t A = mesh.nodix(cell, kTriRotation[j][2]);
    const int32_t B = mesh.nodix(cell, kTriRotation[j][3]);
    sides[2 * c - 2] = A;
    sides[2 * c - 1] = B;
    add(A);
    add(B);
  }
  plan_ring.resize(r0 + r);
  // Per cell, the ring nodes off its opposite side, in ring order.
  plan_others.resize(o0 + mm * r);
  int32_t* others = plan_others.data();
  int32_t* other_at = plan_other_at.data() + a0;
  ring = plan_ring.data() + r0;
  size_t o = o0;
  for (size_t c = 0; c < mm; ++c) {
    const int32_t A = sides[2 * c], B = sides[2 * c + 1];
    for (size_t i = 0; i < r; ++i)
      if (ring[i] != A && ring[i] != B) others[o++] = static_cast<int32_t>(i);
    other_at[c] = static_cast<int32_t>(o);
  }
  plan_others.resize(o);
  plan_ring_at.push_back(static_cast<int32_t>(r0 + r));
  // The targets and their mean depend on the scale alone, not on where the
  // nodes are.
  const bool scaled = scale && scale->size() >= mesh.nnodes;
  double mean = 0;
  for (size_t c = 0; c < mm; ++c) {
    const int32_t A = sides[2 * c], B = sides[2 * c + 1];
    const double h = scaled ? ((*scale)[A] + (*scale)[P] + (*scale)[B]) / 3 : 1.0;
    plan_spacing.push_back(h);
    mean += h * factor;
  }
  plan_mean.push_back(m > 0 ? mean / m : 0.0);
}

void NodeRelaxer::plan2(int32_t region, const DVector* scale, double factor) {
  plan_nodes.clear();
  plan_spacing.clear();
  plan_mean.clear();
  plan_cell_at.assign(1, 0);
  plan_sides.clear();
  plan_other_at.assign(1, 0);
  plan_others.clear();
  plan_ring_at.assign(1, 0);
  plan_ring.clear();
  auto planned = [&](int32_t i) {
    return mesh.node_live(i) && mesh.nodekind[i] == Interior &&
           (region == 0 || mesh.nbdid[i] == region);
  };
  // The room of the whole plan at once: a closed ring has as many nodes as
  // cells, each cell two of them on its side.
  size_t nodes = 0, cells = 0, others = 0;
  for (int32_t i = 1; i <= mesh.nnodes; ++i) {
    if (!planned(i)) continue;
    const size_t m = static_cast<size_t>(mesh.nodecells[i].size());
    ++nodes;
    cells += m;
    others += m * (m > 2 ? m - 2 : 0);
  }
  plan_nodes.reserve(nodes);
  plan_cell_at.reserve(nodes + 1);
  plan_ring_at.reserve(nodes + 1);
  plan_sides.reserve(2 * cells);
  plan_ring.reserve(cells + 2);
  plan_other_at.reserve(cells + 1);
  plan_others.reserve(others + 64);
  plan_spacing.reserve(cells);
  plan_mean.reserve(nodes);
  for (int32_t i = 1; i <= mesh.nnodes; ++i) {
    if (!planned(i)) continue;
    plan_nodes.push_back(i);
    gather2(i, scale, factor);
    plan_cell_at.push_back(static_cast<int32_t>(plan_sides.size() / 2));
  }
}

// In 2-D a normal's z is 0 and the node's z finite, so the z term of each
// distance adds a zero, which changes no difference from an offset and no
// sign test; the steps keep z as the plain form does (z + 0).
// Inline in its one caller: the per-node call and its reloads were a
// noticeable part of a relaxation pass.
[[gnu::always_inline]] inline void NodeRelaxer::minimise2(int32_t P, int m, double mean) {
  DPoint3& p = mesh.pos[P];
  double px = p.x, py = p.y, pz = p.z;
  const double na = -a, aa = a * a, k2 = 2 * k;
  const size_t lanes = (static_cast<size_t>(m) + 1) & ~static_cast<size_t>(1);
  if (scratch.size() < 2 * lanes) scratch.resize(2 * lanes);
  double* ts = scratch.data();
  double* es = ts + lanes;
  const double* nx = lane_nx.data();
  const double* ny = lane_ny.data();
  const double* off = lane_off.data();
  const double* hc = lane_h.data();
  const double* hh = lane_hh.data();
  const double* nxy = lane_nxy.data();
  const __m128d NA = _mm_set1_pd(na), AA = _mm_set1_pd(aa), K2 = _mm_set1_pd(k2);
  const double least = 0.001 * mean;
  double sx = 0, sy = 0;  // a failed solve repeats the last step
  es[lanes - 1] = 1;      // the quiet lane's, if any
  iterations = 0;
  while (iterations < kMaxSteps) {
    ++iterations;
    const __m128d PX = _mm_set1_pd(px), PY = _mm_set1_pd(py);
    for (size_t c = 0; c < lanes; c += 2) {
      const __m128d d = _mm_sub_pd(
          _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(nx + c), PX), _mm_mul_pd(_mm_loadu_pd(ny + c), PY)),
          _mm_loadu_pd(off + c));
      _mm_storeu_pd(ts + c, _mm_div_pd(d, _mm_loadu_pd(hc + c)));
    }
    for (int c = 0; c < m; ++c) es[c] = std::exp(na * ts[c]);
    // The sums in cell order, (r0, r1), (H00, H01) and (H10, H11) side by
    // side.
    __m128d R = _mm_setzero_pd(), H0 = _mm_setzero_pd(), H1 = _mm_setzero_pd();
    auto add_cell = [&](__m128d g, __m128d w, __m128d N) {
      R = _mm_sub_pd(R, _mm_mul_pd(g, N));
      const __m128d WN = _mm_mul_pd(w, N);
      H0 = _mm_add_pd(H0, _mm_mul_pd(_mm_unpacklo_pd(WN, WN), N));
      H1 = _mm_add_pd(H1, _mm_mul_pd(_mm_unpackhi_pd(WN, WN), N));
    };
    for (size_t c = 0; c < lanes; c += 2) {
      const __m128d E = _mm_loadu_pd(es + c), T = _mm_loadu_pd(ts + c);
      const __m128d G =
          _mm_div_pd(_mm_add_pd(_mm_mul_pd(NA, E), _mm_mul_pd(K2, T)), _mm_loadu_pd(hc + c));
      const __m128d W = _mm_div_pd(_mm_add_pd(_mm_mul_pd(AA, E), K2), _mm_loadu_pd(hh + c));
      add_cell(_mm_unpacklo_pd(G, G), _mm_unpacklo_pd(W, W), _mm_loadu_pd(nxy + 2 * c));
      if (c + 1 < static_cast<size_t>(m))
        add_cell(_mm_unpackhi_pd(G, G), _mm_unpackhi_pd(W, W), _mm_loadu_pd(nxy + 2 * c + 2));
    }
    // Cramer's rule as solve2_values has it, in place (the call spilled the
    // loop's registers): x1 = (r0 H11 - H01 r1) / det and
    // x2 = (H00 r1 - r0 H10) / det side by side.
    const double H00 = _mm_cvtsd_f64(H0), H01 = _mm_cvtsd_f64(_mm_unpackhi_pd(H0, H0));
    const double H10 = _mm_cvtsd_f64(H1), H11 = _mm_cvtsd_f64(_mm_unpackhi_pd(H1, H1));
    const double det = H00 * H11 - H01 * H10;
    if (det != 0.0) {
      const __m128d X =
          _mm_div_pd(_mm_sub_pd(_mm_mul_pd(_mm_unpacklo_pd(R, H0), _mm_unpackhi_pd(H1, R)),
                                _mm_mul_pd(_mm_shuffle_pd(H0, R, 1), _mm_shuffle_pd(R, H1, 1))),
                     _mm_set1_pd(det));
      sx = _mm_cvtsd_f64(X);
      sy = _mm_cvtsd_f64(_mm_unpackhi_pd(X, X));
    }
    px += sx;
    py += sy;
    pz += 0.0;
    // A step past a side meets the barrier's exponential and can overflow.
    if (!std::isfinite(px + py + pz)) break;
    if (std::sqrt(sx * sx + sy * sy) <= least) break;
  }
  // A node must stay on the inner side of every opposite side (and keep a
  // position); two sides at a time, the quiet lane left out.
  {
    const __m128d PX = _mm_set1_pd(px), PY = _mm_set1_pd(py);
    for (size_t c = 0; c < lanes; c += 2) {
      const __m128d d = _mm_sub_pd(
          _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(nx + c), PX), _mm_mul_pd(_mm_loadu_pd(ny + c), PY)),
          _mm_loadu_pd(off + c));
      const int inside = _mm_movemask_pd(_mm_cmpgt_pd(d, _mm_setzero_pd()));
      if (inside != 3 && !(inside == 1 && c + 1 == static_cast<size_t>(m))) return;
    }
  }
  p.x = px;
  p.y = py;
  p.z = pz;
}

// Inline in both callers, as the Newton loop is in it.
[[gnu::always_inline]] inline void NodeRelaxer::relax_sides2(int32_t P, int m, const int32_t* sides,
                                                             const double* spacing, double mean,
                                                             const int32_t* ring_nodes, int r,
                                                             const int32_t* other_at) {
  if (m == 0) return;
  const size_t lanes = (static_cast<size_t>(m) + 1) & ~static_cast<size_t>(1);
  if (lane_nx.size() < lanes) {
    for (std::vector<double>* v : {&lane_nx, &lane_ny, &lane_off, &lane_h, &lane_hh})
      v->resize(lanes);
    lane_nxy.resize(2 * lanes);
  }
  if (ring_x.size() < static_cast<size_t>(r)) {
    ring_x.resize(static_cast<size_t>(r));
    ring_y.resize(static_cast<size_t>(r));
  }
  double* nx = lane_nx.data();
  double* ny = lane_ny.data();
  double* off = lane_off.data();
  double* hc = lane_h.data();
  double* hh = lane_hh.data();
  double* nxy = lane_nxy.data();
  const DPoint3* pos = &mesh.pos[0];
  // Per cell the unit normal of its opposite side and the side's offset,
  // two cells at a time.
  int c = 0;
  for (; c + 1 < m; c += 2) {
    const DPoint3 &a0 = pos[sides[2 * c]], &b0 = pos[sides[2 * c + 1]];
    const DPoint3 &a1 = pos[sides[2 * c + 2]], &b1 = pos[sides[2 * c + 3]];
    const __m128d AX = _mm_set_pd(a1.x, a0.x), AY = _mm_set_pd(a1.y, a0.y);
    const __m128d DX = _mm_sub_pd(_mm_set_pd(b1.x, b0.x), AX);
    const __m128d DY = _mm_sub_pd(_mm_set_pd(b1.y, b0.y), AY);
    const __m128d LEN = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(DX, DX), _mm_mul_pd(DY, DY)));
    // A side of no length has the zero normal.
    const __m128d some = _mm_cmpgt_pd(LEN, _mm_setzero_pd());
    const __m128d UX = _mm_and_pd(some, _mm_div_pd(_mm_xor_pd(DY, _mm_set1_pd(-0.0)), LEN));
    const __m128d UY = _mm_and_pd(some, _mm_div_pd(DX, LEN));
    _mm_storeu_pd(nx + c, UX);
    _mm_storeu_pd(ny + c, UY);
    _mm_storeu_pd(nxy + 2 * c, _mm_unpacklo_pd(UX, UY));
    _mm_storeu_pd(nxy + 2 * c + 2, _mm_unpackhi_pd(UX, UY));
    _mm_storeu_pd(off + c, _mm_add_pd(_mm_mul_pd(UX, AX), _mm_mul_pd(UY, AY)));
  }
  if (c < m) {
    const int32_t A = sides[2 * c];
    const int32_t B = sides[2 * c + 1];
    const DPoint3& pa = pos[A];
    const DPoint3& pb = pos[B];
    const double dx = pb.x - pa.x, dy = pb.y - pa.y;
    const double len = std::sqrt(dx * dx + dy * dy);
    double ux = 0, uy = 0;
    if (len > 0) {
      ux = -dy / len;
      uy = dx / len;
    }
    nx[c] = nxy[2 * c] = ux;
    ny[c] = nxy[2 * c + 1] = uy;
    off[c] = ux * pa.x + uy * pa.y;
  }
  if (lanes > static_cast<size_t>(m)) {  // a quiet last lane
    nx[m] = ny[m] = off[m] = 0;
    hc[m] = hh[m] = 1;
  }
  double* rx = ring_x.data();
  double* ry = ring_y.data();
  for (int i = 0; i < r; ++i) {
    const DPoint3& q = pos[ring_nodes[i]];
    rx[i] = q.x;
    ry[i] = q.y;
  }
  // Per cell the mean square distance of the ring nodes off its side; two
  // cells with as many such nodes at a time.
  const int32_t* others = plan_others.data();
  c = 0;
  while (c < m) {
    const int32_t lo = other_at[c], mid = other_at[c + 1];
    const int32_t j = mid - lo;
    if (c + 1 < m && other_at[c + 2] - mid == j) {
      const __m128d NX = _mm_loadu_pd(nx + c), NY = _mm_loadu_pd(ny + c);
      const __m128d O = _mm_loadu_pd(off + c);
      __m128d sum = _mm_setzero_pd();
      for (int32_t i = 0; i < j; ++i) {
        const int32_t q0 = others[lo + i], q1 = others[mid + i];
        const __m128d X = _mm_set_pd(rx[q1], rx[q0]), Y = _mm_set_pd(ry[q1], ry[q0]);
        const __m128d d = _mm_sub_pd(_mm_add_pd(_mm_mul_pd(NX, X), _mm_mul_pd(NY, Y)), O);
        sum = _mm_add_pd(sum, _mm_mul_pd(d, d));
      }
      __m128d H = _mm_loadu_pd(spacing + c);
      // min(h, x) keeps h unless x is below it, as std::min does.
      if (j >= 1)
        H = _mm_min_pd(_mm_sqrt_pd(_mm_div_pd(_mm_mul_pd(sum, _mm_set1_pd(0.5)), _mm_set1_pd(j))),
                       H);
      _mm_storeu_pd(hc + c, H);
      // A degenerate ring: the node stays.
      if (_mm_movemask_pd(_mm_cmpgt_pd(H, _mm_setzero_pd())) != 3) return;
      _mm_storeu_pd(hh + c, _mm_mul_pd(H, H));
      c += 2;
    } else {
      double sum = 0;
      for (int32_t i = lo; i < mid; ++i) {
        const double d = nx[c] * rx[others[i]] + ny[c] * ry[others[i]] - off[c];
        sum += d * d;
      }
      double& t = hc[c];
      t = spacing[c];
      if (j >= 1) t = std::min(t, std::sqrt(sum * 0.5 / j));
      if (!(t > 0)) return;
      hh[c] = t * t;
      c += 1;
    }
  }
  if (std::isfinite(mesh.pos[P].z)) {
    minimise2(P, m, mean);
    return;
  }
  // The plain form, whose distances carry the z term.
  target.resize(m, m);
  offset.resize(m, m);
  if (normals.size() < static_cast<size_t>(m) + 1) normals.resize(static_cast<size_t>(m) + 1);
  for (int c = 0; c < m; ++c) {
    normals[static_cast<size_t>(c) + 1] = DPoint3{nx[c], ny[c], 0};
    offset[c + 1] = off[c];
    target[c + 1] = hc[c];
  }
  minimise<2>(P, m, mean);
}

void NodeRelaxer::relax_node2(int32_t P, const DVector* scale, double factor) {
  plan_sides.clear();
  plan_other_at.assign(1, 0);
  plan_others.clear();
  plan_ring_at.assign(1, 0);
  plan_ring.clear();
  plan_spacing.clear();
  plan_mean.clear();
  gather2(P, scale, factor);
  relax_sides2(P, static_cast<int>(plan_sides.size() / 2), plan_sides.data(), plan_spacing.data(),
               plan_mean[0], plan_ring.data(), static_cast<int>(plan_ring.size()),
               plan_other_at.data());
  plan_nodes.clear();  // the run's plan, if any, is gone
}

#if defined(__x86_64__) && defined(__GNUC__)
namespace {
// Read once at load, so the per-node choice is a plain test.
const bool kVex = (__builtin_cpu_init(), __builtin_cpu_supports("avx"));
}  // namespace
#endif

#if defined(__x86_64__) && defined(__GNUC__)
namespace {
__attribute__((target("avx"), always_inline)) inline __m256d face_lanes(const DPoint3* const* q,
                                                                          int k, double DPoint3::*axis) {
  return _mm256_set_pd((*q[9 + k]).*axis, (*q[6 + k]).*axis, (*q[3 + k]).*axis, (*q[k]).*axis);
}

// Four cells of relax_rows3, one per lane, with its operations: q holds
// each cell's three face nodes in turn, slots their places in the ring of
// r nodes (rx, ry, rz). Each cell's unit face normal and offset, then its
// target (spacings, to targets) bounded by the root mean square distance
// of the ring nodes off its face, summed in ring order, a node whose
// keep[4 i + l] is 0 adding +0 (keep has a spare row r for the places of
// -1); true when all four targets stay above 0.
__attribute__((target("avx"))) bool faces4(const DPoint3* const* q, const int32_t* slots,
                                           const double* rx, const double* ry, const double* rz,
                                           int r, int64_t* keep, const double* spacing,
                                           DPoint3* normals, double* offsets, double* targets) {
  const __m256d X1 = face_lanes(q, 0, &DPoint3::x), Y1 = face_lanes(q, 0, &DPoint3::y),
                Z1 = face_lanes(q, 0, &DPoint3::z);
  const __m256d UX = _mm256_sub_pd(face_lanes(q, 1, &DPoint3::x), X1),
                UY = _mm256_sub_pd(face_lanes(q, 1, &DPoint3::y), Y1),
                UZ = _mm256_sub_pd(face_lanes(q, 1, &DPoint3::z), Z1);
  const __m256d VX = _mm256_sub_pd(face_lanes(q, 2, &DPoint3::x), X1),
                VY = _mm256_sub_pd(face_lanes(q, 2, &DPoint3::y), Y1),
                VZ = _mm256_sub_pd(face_lanes(q, 2, &DPoint3::z), Z1);
  __m256d NX = _mm256_sub_pd(_mm256_mul_pd(UY, VZ), _mm256_mul_pd(UZ, VY));
  __m256d NY = _mm256_sub_pd(_mm256_mul_pd(UZ, VX), _mm256_mul_pd(UX, VZ));
  __m256d NZ = _mm256_sub_pd(_mm256_mul_pd(UX, VY), _mm256_mul_pd(UY, VX));
  const __m256d LEN = _mm256_sqrt_pd(_mm256_add_pd(
      _mm256_add_pd(_mm256_mul_pd(NX, NX), _mm256_mul_pd(NY, NY)), _mm256_mul_pd(NZ, NZ)));
  // A face of no length (or none to measure) keeps its normal as it is.
  const __m256d some = _mm256_cmp_pd(LEN, _mm256_setzero_pd(), _CMP_GT_OQ);
  NX = _mm256_blendv_pd(NX, _mm256_div_pd(NX, LEN), some);
  NY = _mm256_blendv_pd(NY, _mm256_div_pd(NY, LEN), some);
  NZ = _mm256_blendv_pd(NZ, _mm256_div_pd(NZ, LEN), some);
  const __m256d O = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(NX, X1), _mm256_mul_pd(NY, Y1)),
                                  _mm256_mul_pd(NZ, Z1));
  alignas(32) double nx[4], ny[4], nz[4];
  _mm256_store_pd(nx, NX);
  _mm256_store_pd(ny, NY);
  _mm256_store_pd(nz, NZ);
  _mm256_storeu_pd(offsets, O);
  for (int l = 0; l < 4; ++l) normals[l] = DPoint3{nx[l], ny[l], nz[l]};
  // The ring nodes off each face: all but its distinct places.
  int others[4];
  for (int l = 0; l < 4; ++l) {
    const int32_t s0 = slots[3 * l], s1 = slots[3 * l + 1], s2 = slots[3 * l + 2];
    others[l] = r - (s0 >= 0) - (s1 >= 0 && s1 != s0) - (s2 >= 0 && s2 != s0 && s2 != s1);
    for (int k = 0; k < 3; ++k) keep[4 * (slots[3 * l + k] >= 0 ? slots[3 * l + k] : r) + l] = 0;
  }
  __m256d sum = _mm256_setzero_pd();
  for (int i = 0; i < r; ++i) {
    const __m256d d = _mm256_sub_pd(
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(NX, _mm256_broadcast_sd(rx + i)),
                                    _mm256_mul_pd(NY, _mm256_broadcast_sd(ry + i))),
                      _mm256_mul_pd(NZ, _mm256_broadcast_sd(rz + i))),
        O);
    const __m256d k = _mm256_castsi256_pd(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keep + 4 * static_cast<size_t>(i))));
    sum = _mm256_add_pd(sum, _mm256_and_pd(_mm256_mul_pd(d, d), k));
  }
  // The masks back to all ones for the next cells.
  for (int l = 0; l < 12; ++l) keep[4 * (slots[l] >= 0 ? slots[l] : r) + l / 3] = -1;
  const __m256d J = _mm256_set_pd(others[3], others[2], others[1], others[0]);
  const __m256d T = _mm256_loadu_pd(spacing);
  // min(x, t) keeps t unless x is below it, as std::min(t, x) does.
  const __m256d bounded = _mm256_blendv_pd(
      T, _mm256_min_pd(_mm256_sqrt_pd(_mm256_div_pd(sum, J)), T),
      _mm256_cmp_pd(J, _mm256_set1_pd(1.0), _CMP_GE_OQ));
  _mm256_storeu_pd(targets, bounded);
  return _mm256_movemask_pd(_mm256_cmp_pd(bounded, _mm256_setzero_pd(), _CMP_GT_OQ)) == 15;
}
}  // namespace
#endif

#if defined(__x86_64__) && defined(__GNUC__)
namespace {
// solve3_values in place, the same operations in the same order: the call
// and its spills cost more than the solve in the Newton loop.
[[gnu::always_inline]] inline double det3_of(double a11, double a12, double a13, double a21,
                                             double a22, double a23, double a31, double a32,
                                             double a33) {
  return a11 * (a22 * a33 - a23 * a32) - a12 * (a21 * a33 - a23 * a31) +
         a13 * (a21 * a32 - a22 * a31);
}

// n . P - offset for faces c..c+3, in the plain form's order.
__attribute__((target("avx"), always_inline)) inline __m256d plane_lanes(
    const double* nx, const double* ny, const double* nz, const double* off, size_t c,
    __m256d PX, __m256d PY, __m256d PZ) {
  return _mm256_sub_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(nx + c), PX),
                                                   _mm256_mul_pd(_mm256_loadu_pd(ny + c), PY)),
                                     _mm256_mul_pd(_mm256_loadu_pd(nz + c), PZ)),
                       _mm256_loadu_pd(off + c));
}
}  // namespace

// minimise<3> four cells at a time: the distances, exponentials' arguments,
// gradients and weights lane by lane with the plain form's operations; the
// sums still cell by cell in cell order, (r0, r1, r2) and each row of H
// side by side in one register.
__attribute__((target("avx"))) void NodeRelaxer::minimise3_vex(int32_t P, int m, double mean) {
  DPoint3 p = mesh.pos[P];
  const DPoint3 start = p;
  const size_t mm = static_cast<size_t>(m);
  const size_t lanes = (mm + 3) & ~static_cast<size_t>(3);
  for (std::vector<double>* v : {&lane_nx, &lane_ny, &lane_nz, &lane_off, &lane_h, &lane_hh})
    if (v->size() < lanes) v->resize(lanes);
  if (lane_n4.size() < 4 * lanes) lane_n4.resize(4 * lanes);
  if (scratch.size() < 6 * lanes) scratch.resize(6 * lanes);
  double* nx = lane_nx.data();
  double* ny = lane_ny.data();
  double* nz = lane_nz.data();
  double* off = lane_off.data();
  double* hc = lane_h.data();
  double* hh = lane_hh.data();
  double* n4 = lane_n4.data();
  for (size_t c = 0; c < mm; ++c) {
    const DPoint3& n = normals[c + 1];
    nx[c] = n4[4 * c] = n.x;
    ny[c] = n4[4 * c + 1] = n.y;
    nz[c] = n4[4 * c + 2] = n.z;
    n4[4 * c + 3] = 0;
    off[c] = offset[static_cast<int32_t>(c) + 1];
    const double h = target[static_cast<int32_t>(c) + 1];
    hc[c] = h;
    hh[c] = h * h;
  }
  double* ts = scratch.data();
  double* es = ts + lanes;
  double* gs = es + lanes;
  double* wx = gs + lanes;
  double* wy = wx + lanes;
  double* wz = wy + lanes;
  for (size_t c = mm; c < lanes; ++c) {  // quiet lanes, never summed
    nx[c] = ny[c] = nz[c] = off[c] = 0;
    hc[c] = hh[c] = 1;
    es[c] = 1;
  }
  const double na = -a, aa = a * a, k2 = 2 * k;
  const __m256d NA = _mm256_set1_pd(na), AA = _mm256_set1_pd(aa), K2 = _mm256_set1_pd(k2);
  const double least = 0.001 * mean;
  double sx = 0, sy = 0, sz = 0;  // a failed solve repeats the last step
  iterations = 0;
  while (iterations < kMaxSteps) {
    ++iterations;
    const __m256d PX = _mm256_set1_pd(p.x), PY = _mm256_set1_pd(p.y), PZ = _mm256_set1_pd(p.z);
    for (size_t c = 0; c < lanes; c += 4) {
      const __m256d d = plane_lanes(nx, ny, nz, off, c, PX, PY, PZ);
      _mm256_storeu_pd(ts + c, _mm256_div_pd(d, _mm256_loadu_pd(hc + c)));
    }
    for (size_t c = 0; c < mm; ++c) es[c] = std::exp(na * ts[c]);
    for (size_t c = 0; c < lanes; c += 4) {
      const __m256d E = _mm256_loadu_pd(es + c), T = _mm256_loadu_pd(ts + c);
      const __m256d G = _mm256_div_pd(_mm256_add_pd(_mm256_mul_pd(NA, E), _mm256_mul_pd(K2, T)),
                                      _mm256_loadu_pd(hc + c));
      const __m256d W = _mm256_div_pd(_mm256_add_pd(_mm256_mul_pd(AA, E), K2), _mm256_loadu_pd(hh + c));
      _mm256_storeu_pd(gs + c, G);
      _mm256_storeu_pd(wx + c, _mm256_mul_pd(W, _mm256_loadu_pd(nx + c)));
      _mm256_storeu_pd(wy + c, _mm256_mul_pd(W, _mm256_loadu_pd(ny + c)));
      _mm256_storeu_pd(wz + c, _mm256_mul_pd(W, _mm256_loadu_pd(nz + c)));
    }
    __m256d R = _mm256_setzero_pd(), H0 = _mm256_setzero_pd(), H1 = _mm256_setzero_pd(),
            H2 = _mm256_setzero_pd();
    for (size_t c = 0; c < mm; ++c) {
      const __m256d N = _mm256_loadu_pd(n4 + 4 * c);
      R = _mm256_sub_pd(R, _mm256_mul_pd(_mm256_broadcast_sd(gs + c), N));
      H0 = _mm256_add_pd(H0, _mm256_mul_pd(_mm256_broadcast_sd(wx + c), N));
      H1 = _mm256_add_pd(H1, _mm256_mul_pd(_mm256_broadcast_sd(wy + c), N));
      H2 = _mm256_add_pd(H2, _mm256_mul_pd(_mm256_broadcast_sd(wz + c), N));
    }
    alignas(32) double r[4], h0[4], h1[4], h2[4];
    _mm256_store_pd(r, R);
    _mm256_store_pd(h0, H0);
    _mm256_store_pd(h1, H1);
    _mm256_store_pd(h2, H2);
    const double det = det3_of(h0[0], h0[1], h0[2], h1[0], h1[1], h1[2], h2[0], h2[1], h2[2]);
    if (det != 0.0) {
      sx = det3_of(r[0], h0[1], h0[2], r[1], h1[1], h1[2], r[2], h2[1], h2[2]) / det;
      sy = det3_of(h0[0], r[0], h0[2], h1[0], r[1], h1[2], h2[0], r[2], h2[2]) / det;
      sz = det3_of(h0[0], h0[1], r[0], h1[0], h1[1], r[1], h2[0], h2[1], r[2]) / det;
    }
    p.x += sx;
    p.y += sy;
    p.z += sz;
    // A step past a face meets the barrier's exponential and can overflow.
    if (!std::isfinite(p.x + p.y + p.z)) break;
    if (std::sqrt(sx * sx + sy * sy + sz * sz) <= least) break;
  }
  // A node must stay on the inner side of every opposite face (and keep a
  // position); four faces at a time, the quiet lanes left out.
  {
    const __m256d PX = _mm256_set1_pd(p.x), PY = _mm256_set1_pd(p.y), PZ = _mm256_set1_pd(p.z);
    for (size_t c = 0; c < lanes; c += 4) {
      const __m256d d = plane_lanes(nx, ny, nz, off, c, PX, PY, PZ);
      const int inside = _mm256_movemask_pd(_mm256_cmp_pd(d, _mm256_setzero_pd(), _CMP_GT_OQ));
      const int want = mm - c >= 4 ? 15 : (1 << (mm - c)) - 1;
      if ((inside & want) != want) {
        p = start;
        break;
      }
    }
  }
  mesh.pos[P] = p;
}
#endif

// Only the choice here: the forms' register saves stay behind it.
void NodeRelaxer::relax_planned2(size_t slot) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (kVex) return relax_planned2_vex(slot);
#endif
  relax_planned2_plain(slot);
}

// Both encodings' one body.
[[gnu::always_inline]] inline void NodeRelaxer::relax_slot2(size_t slot) {
  const int32_t c0 = plan_cell_at[slot];
  const int32_t r0 = plan_ring_at[slot];
  const size_t s0 = 2 * static_cast<size_t>(c0);
  relax_sides2(plan_nodes[slot], plan_cell_at[slot + 1] - c0, plan_sides.data() + s0,
               plan_spacing.data() + c0, plan_mean[slot], plan_ring.data() + r0,
               plan_ring_at[slot + 1] - r0, plan_other_at.data() + c0);
}

void NodeRelaxer::relax_planned2_plain(size_t slot) { relax_slot2(slot); }

#if defined(__x86_64__) && defined(__GNUC__)
// The same lanes in the three-operand encoding, which saves the register
// copies of the two-operand one; no fused multiply-add, so the same bits.
__attribute__((target("avx"))) void NodeRelaxer::relax_planned2_vex(size_t slot) {
  relax_slot2(slot);
}
#endif

void NodeRelaxer::relax_node3(int32_t P, const DVector& scale, double factor) {
  const LVector& cells = mesh.nodecells[P];
  const int m = cells.size();
  if (m == 0) return;
  const bool scaled = scale.size() >= mesh.nnodes;
  target.resize(m, m);
  first.resize(m, m);
  second.resize(m, m);
  third.resize(m, m);
  offset.resize(m, m);
  normals.assign(static_cast<size_t>(m) + 1, DPoint3{0, 0, 0});
  ring.resize(0, 3 * m);
  double mean = 0;
  for (int c = 1; c <= m; ++c) {
    const int32_t cell = cells[c];
    const int j = mesh.node_slot(cell, P);
    const int32_t F1 = mesh.nodix(cell, kTetFace[j][0]);
    const int32_t F2 = mesh.nodix(cell, kTetFace[j][1]);
    const int32_t F3 = mesh.nodix(cell, kTetFace[j][2]);
    first[c] = F1;
    second[c] = F2;
    third[c] = F3;
    ring.push_unique_nonzero3(F1, F2, F3);
    const DPoint3 &p1 = mesh.pos[F1], &p2 = mesh.pos[F2], &p3 = mesh.pos[F3];
    const DPoint3 u{p2.x - p1.x, p2.y - p1.y, p2.z - p1.z};
    const DPoint3 v{p3.x - p1.x, p3.y - p1.y, p3.z - p1.z};
    DPoint3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    const double len = std::sqrt(dot(n, n));
    if (len > 0) n = DPoint3{n.x / len, n.y / len, n.z / len};
    normals[static_cast<size_t>(c)] = n;
    offset[c] = dot(n, p1);
    const double s = scaled ? (scale[F1] + scale[F2] + scale[F3]) / 3 * scale[P] : 1.0;
    target[c] = std::sqrt(s) * factor;
    mean += target[c];
  }
  mean /= m;
  for (int c = 1; c <= m; ++c) {
    const DPoint3& n = normals[static_cast<size_t>(c)];
    double sum = 0;
    int j = 0;
    for (int32_t i = 1; i <= ring.size(); ++i) {
      const int32_t q = ring[i];
      if (q == first[c] || q == second[c] || q == third[c]) continue;
      const double s = dot(n, mesh.pos[q]) - offset[c];
      sum += s * s;
      ++j;
    }
    if (j >= 1) target[c] = std::min(target[c], std::sqrt(sum / j));
    if (!(target[c] > 0)) return;
  }
  minimise<3>(P, m, mean);
}

void NodeRelaxer::clear_plan3() {
  plan_nodes.clear();
  plan_cell_at.assign(1, 0);
  plan_ring_at.assign(1, 0);
  plan_ring.clear();
  plan_faces.clear();
  plan_face_slots.clear();
  plan_spacing.clear();
  plan_mean.clear();
}

void NodeRelaxer::reserve_plan3(size_t nodes, size_t cells) {
  plan_nodes.reserve(nodes);
  plan_cell_at.reserve(nodes + 1);
  plan_ring_at.reserve(nodes + 1);
  plan_mean.reserve(nodes);
  plan_faces.reserve(3 * cells);
  plan_face_slots.reserve(3 * cells);
  plan_spacing.reserve(cells);
  // A closed ring has half as many nodes as cells, and two more.
  plan_ring.reserve(cells / 2 + 2 * nodes);
}

void NodeRelaxer::append_plan3(int32_t P, const DVector& scale, double factor) {
  const bool scaled = scale.size() >= mesh.nnodes;
  const LVector& cells = mesh.nodecells[P];
  const int m = cells.size();
  const size_t r0 = plan_ring.size();
  // The ring: each node once, in order of first appearance; zero stays out
  // (its place is -1).
  // A stamp per node marks it as placed in this ring: a scan of the ring
  // per face node costs its square.
  if (++plan_stamp_next == 0) {
    std::fill(plan_stamp.begin(), plan_stamp.end(), 0u);
    plan_stamp_next = 1;
  }
  const uint32_t stamp = plan_stamp_next;
  auto place = [&](int32_t v) -> int32_t {
    if (v == 0) return -1;
    if (v > 0) {
      if (static_cast<size_t>(v) >= plan_stamp.size()) {
        plan_stamp.resize(std::max(static_cast<size_t>(v) + 1, static_cast<size_t>(mesh.nnodes) + 1), 0);
        plan_place.resize(plan_stamp.size(), 0);
      }
      if (plan_stamp[static_cast<size_t>(v)] == stamp) return plan_place[static_cast<size_t>(v)];
    } else {
      for (size_t i = r0; i < plan_ring.size(); ++i)
        if (plan_ring[i] == v) return static_cast<int32_t>(i - r0);
    }
    plan_ring.push_back(v);
    const int32_t at = static_cast<int32_t>(plan_ring.size() - 1 - r0);
    if (v > 0) {
      plan_stamp[static_cast<size_t>(v)] = stamp;
      plan_place[static_cast<size_t>(v)] = at;
    }
    return at;
  };
  // The cells' rows are far apart: asked for all at once, not one by one;
  // the next node's cell list too.
  for (int c = 1; c <= m; ++c)
    if (cells[c] > 0) __builtin_prefetch(&mesh.nodix(cells[c], 1));
  if (P < mesh.nnodes && mesh.nodecells[P + 1].size() > 0) __builtin_prefetch(&mesh.nodecells[P + 1][1]);
  double mean = 0;
  for (int c = 1; c <= m; ++c) {
    const int32_t cell = cells[c];
    // The corners read once: the slot search and the face both need them.
    int32_t corner[5] = {0, 0, 0, 0, 0};
    int j = 0;
    if (mesh.nvert == 4 && cell > 0) {
      for (int k = 1; k <= 4; ++k) corner[k] = mesh.nodix(cell, k);
      for (int k = 1; k <= 4 && j == 0; ++k)
        if (corner[k] == P) j = k;
    }
    if (j == 0) {
      j = mesh.node_slot(cell, P);
      for (int k = 0; k < 3; ++k) corner[kTetFace[j][k]] = mesh.nodix(cell, kTetFace[j][k]);
    }
    int32_t f[3];
    for (int k = 0; k < 3; ++k) {
      f[k] = corner[kTetFace[j][k]];
      plan_faces.push_back(f[k]);
      plan_face_slots.push_back(place(f[k]));
    }
    const double s = scaled ? (scale[f[0]] + scale[f[1]] + scale[f[2]]) / 3 * scale[P] : 1.0;
    const double t = std::sqrt(s) * factor;
    plan_spacing.push_back(t);
    mean += t;
  }
  plan_nodes.push_back(P);
  plan_cell_at.push_back(static_cast<int32_t>(plan_spacing.size()));
  plan_ring_at.push_back(static_cast<int32_t>(plan_ring.size()));
  plan_mean.push_back(m > 0 ? mean / m : 0.0);
}

void NodeRelaxer::relax_planned3(size_t slot) {
  relax_rows3(rows3(), slot);
}

NodeRelaxer::Rows3 NodeRelaxer::rows3() const {
  Rows3 rows;
  rows.nodes = plan_nodes.data();
  rows.cell_at = plan_cell_at.data();
  rows.ring_at = plan_ring_at.data();
  rows.ring = plan_ring.data();
  rows.faces = plan_faces.data();
  rows.face_slots = plan_face_slots.data();
  rows.spacing = plan_spacing.data();
  rows.mean = plan_mean.data();
  rows.count = plan_nodes.size();
  return rows;
}

void NodeRelaxer::fetch_ring3(size_t slot) const {
  fetch_rows_ring3(rows3(), slot);
}

void NodeRelaxer::fetch_rows_ring3(const Rows3& rows, size_t slot) const {
  if (slot >= rows.count) return;
  for (int32_t k = rows.ring_at[slot]; k < rows.ring_at[slot + 1]; ++k)
    __builtin_prefetch(&mesh.pos[rows.ring[k]]);
}

void NodeRelaxer::fetch_rows3(const Rows3& rows, size_t slot) {
  if (slot >= rows.count) return;
  auto lines = [](const auto* from, const auto* to) {
    for (const char* q = reinterpret_cast<const char*>(from); q < reinterpret_cast<const char*>(to); q += 64)
      __builtin_prefetch(q);
  };
  const size_t c0 = static_cast<size_t>(rows.cell_at[slot]),
               c1 = static_cast<size_t>(rows.cell_at[slot + 1]);
  const size_t r0 = static_cast<size_t>(rows.ring_at[slot]),
               r1 = static_cast<size_t>(rows.ring_at[slot + 1]);
  lines(rows.face_slots + 3 * c0, rows.face_slots + 3 * c1);
  lines(rows.spacing + c0, rows.spacing + c1);
  lines(rows.ring + r0, rows.ring + r1);
}

void NodeRelaxer::relax_rows3(const Rows3& plan, size_t slot) {
  const int32_t P = plan.nodes[slot];
  const int32_t c0 = plan.cell_at[slot];
  const int m = plan.cell_at[slot + 1] - c0;
  if (m == 0) return;
  const int32_t r0 = plan.ring_at[slot];
  const int r = plan.ring_at[slot + 1] - r0;
  const size_t rr = static_cast<size_t>(r);
  if (ring_pos.size() < rr) ring_pos.resize(rr);
  if (ring_x.size() < rr) {
    ring_x.resize(rr);
    ring_y.resize(rr);
    ring_z.resize(rr);
  }
  DPoint3* rp = ring_pos.data();
  double* rx = ring_x.data();
  double* ry = ring_y.data();
  double* rz = ring_z.data();
  for (int i = 0; i < r; ++i) {
    const DPoint3& q = mesh.pos[plan.ring[r0 + i]];
    rp[i] = q;
    rx[i] = q.x;
    ry[i] = q.y;
    rz[i] = q.z;
  }
  target.resize(m, m);
  offset.resize(m, m);
  if (normals.size() < static_cast<size_t>(m) + 1) normals.resize(static_cast<size_t>(m) + 1);
  const int32_t* faces = plan.faces ? plan.faces + 3 * static_cast<size_t>(c0) : nullptr;
  const int32_t* slots = plan.face_slots + 3 * static_cast<size_t>(c0);
  const double* spacing = plan.spacing + c0;
  // The same operations in the same order as relax_node3, the positions
  // read from the ring's copy.
  auto at = [&](int k) -> const DPoint3& {
    return slots[k] >= 0 ? rp[slots[k]] : mesh.pos[faces ? faces[k] : 0];
  };
  int c = 1;  // the first cell left to the loops below
#if defined(__x86_64__) && defined(__GNUC__)
  // Four cells at a time where the processor has the wide lanes, each from
  // its normal to its bound: a node that stops at a bound moves in neither
  // form.
  if (kVex) {
    if (ring_keep.size() < 4 * (rr + 1)) ring_keep.resize(4 * (rr + 1), -1);
    int64_t* keep = ring_keep.data();
    for (; c + 3 <= m; c += 4) {
      const DPoint3* q[12];
      for (int l = 0; l < 12; ++l) q[l] = &at(3 * (c - 1) + l);
      if (!faces4(q, slots + 3 * (c - 1), rx, ry, rz, r, keep, spacing + (c - 1),
                  &normals[static_cast<size_t>(c)], &offset[c], &target[c]))
        return;
    }
  }
#endif
  const int first = c;
  for (; c <= m; ++c) {
    const int k = 3 * (c - 1);
    const DPoint3 &p1 = at(k), &p2 = at(k + 1), &p3 = at(k + 2);
    const DPoint3 u{p2.x - p1.x, p2.y - p1.y, p2.z - p1.z};
    const DPoint3 v{p3.x - p1.x, p3.y - p1.y, p3.z - p1.z};
    DPoint3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    const double len = std::sqrt(dot(n, n));
    if (len > 0) n = DPoint3{n.x / len, n.y / len, n.z / len};
    normals[static_cast<size_t>(c)] = n;
    offset[c] = dot(n, p1);
    target[c] = spacing[c - 1];
  }
  // Per cell the mean square distance of the ring nodes off its face.
  auto bound = [&](int c, double sum, int j) {
    if (j >= 1) target[c] = std::min(target[c], std::sqrt(sum / j));
    return target[c] > 0;
  };
  c = first;
  if (r <= 64) {
    // The ring nodes on the face as bits, and how many others there are.
    auto face_bits = [&](int c, int& j) {
      const int32_t* s3 = slots + 3 * (c - 1);
      uint64_t bits = 0;
      for (int k = 0; k < 3; ++k)
        if (s3[k] >= 0) bits |= uint64_t{1} << s3[k];
      // Three bits at most: a library call for the count costs more.
      int on = 0;
      for (uint64_t b = bits; b != 0; b &= b - 1) ++on;
      j = r - on;
      return bits;
    };
    // Two cells at a time, each lane's sum in ring order as the plain loop
    // has it: a node on the face adds +0, which changes no sum of squares.
    for (; c + 1 <= m; c += 2) {
      int j0 = 0, j1 = 0;
      const uint64_t b0 = face_bits(c, j0), b1 = face_bits(c + 1, j1);
      const DPoint3 &n0 = normals[static_cast<size_t>(c)], &n1 = normals[static_cast<size_t>(c) + 1];
      const __m128d NX = _mm_set_pd(n1.x, n0.x), NY = _mm_set_pd(n1.y, n0.y),
                    NZ = _mm_set_pd(n1.z, n0.z), O = _mm_set_pd(offset[c + 1], offset[c]);
      __m128d sum = _mm_setzero_pd();
      for (int i = 0; i < r; ++i) {
        const __m128d d =
            _mm_sub_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(NX, _mm_set1_pd(rx[i])),
                                             _mm_mul_pd(NY, _mm_set1_pd(ry[i]))),
                                  _mm_mul_pd(NZ, _mm_set1_pd(rz[i]))),
                       O);
        const __m128i keep = _mm_set_epi64x(static_cast<int64_t>(((b1 >> i) & 1) - 1),
                                            static_cast<int64_t>(((b0 >> i) & 1) - 1));
        sum = _mm_add_pd(sum, _mm_and_pd(_mm_mul_pd(d, d), _mm_castsi128_pd(keep)));
      }
      if (!bound(c, _mm_cvtsd_f64(sum), j0)) return;
      if (!bound(c + 1, _mm_cvtsd_f64(_mm_unpackhi_pd(sum, sum)), j1)) return;
    }
  }
  for (; c <= m; ++c) {
    const DPoint3& n = normals[static_cast<size_t>(c)];
    const int32_t* s3 = slots + 3 * (c - 1);
    const double off = offset[c];
    double sum = 0;
    int j = 0;
    for (int i = 0; i < r; ++i) {
      if (i == s3[0] || i == s3[1] || i == s3[2]) continue;
      const double s = dot(n, rp[i]) - off;
      sum += s * s;
      ++j;
    }
    if (!bound(c, sum, j)) return;
  }
#if defined(__x86_64__) && defined(__GNUC__)
  if (kVex) return minimise3_vex(P, m, plan.mean[slot]);
#endif
  minimise<3>(P, m, plan.mean[slot]);
}

int CoreMesh::relax2(int32_t region, const DVector* scale, double tolerance) {
  KX_TRACE_THREAD("CoreMesh::relax2", thread_slot);
  const bool timing = ms_timing();
  const uint32_t mark = timing ? GlobalData::elapsed_ms(0) : 0;
  NodeRelaxer relaxer(*this, 2, 4.0);
  const bool scaled_nodes = scale && scale->size() >= nnodes;
  // Only positions change in the passes: the nodes and their rings are
  // gathered once.
  relaxer.plan2(region, scale, 1.0);
  int pass = 0;
  while (pass < kPasses) {
    ++pass;
    double sum = 0;
    int32_t count = 0;
    for (size_t slot = 0; slot < relaxer.plan_nodes.size(); ++slot) {
      const int32_t i = relaxer.plan_nodes[slot];
      const DPoint3 old = pos[i];
      relaxer.relax_planned2(slot);
      const double dx = pos[i].x - old.x, dy = pos[i].y - old.y, dz = pos[i].z - old.z;
      const double s = scaled_nodes ? (*scale)[i] : 1.0;
      sum += (dx * dx + dy * dy + dz * dz) / (s * s);
      ++count;
    }
    const double value = sum > 0 ? std::sqrt(sum / count) : 0.0;
    test_interrupt();
    if (value <= tolerance) break;
  }
  if (timing)
    std::fprintf(debug(), "RELAX2 = %d MS\n", static_cast<int>(GlobalData::elapsed_ms(mark)));
  return pass;
}

namespace {

// The nodes of one 3-D relaxation on the run's workers. A pass is the
// sequential pass in another order: each node waits until the planned
// neighbours numbered below it have moved in this pass, and the ones above
// it wait for it, so every node sees the same positions as in node order
// and ends at the same bits. The nodes go out in order of their depth in
// that chain, so a wait is short and never on a node not yet handed out.
// A worker that still finds a neighbour unfinished after a short spin
// sleeps until it is: on a busy machine the worker it waits for may be off
// its processor, and spinning or yielding keeps that one waiting longer.
struct Relax3Job {
  CompMesh* mesh = nullptr;
  const std::vector<int32_t>* nodes = nullptr;  // planned, in node order
  std::vector<std::unique_ptr<NodeRelaxer>> plans;  // one part per worker
  std::vector<size_t> part_first;  // first planned index of each part
  std::vector<int32_t> part_of;    // per planned index, its part
  std::vector<std::unique_ptr<NodeRelaxer>> work;  // work lists per worker
  // Per planned node its planned index (-1 for the others).
  std::vector<int32_t> index_of;
  // Per part, per node of it the planned neighbours below it from its own
  // ring (as planned indices), and the pairs (lower, upper) that only the
  // lower one's ring holds; then all those pairs by their upper index.
  std::vector<std::vector<int32_t>> own_at, own;
  std::vector<std::vector<std::pair<int32_t, int32_t>>> one_sided;
  std::vector<int32_t> extra_at, extra;
  // The order out, and per planned index its place in it.
  std::vector<int32_t> order, place;
  // Per place in the order out, so that one batch writes neighbouring
  // words: its node's scaled square step, and the pass it last moved in.
  std::vector<double> moved;
  std::unique_ptr<std::atomic<uint32_t>[]> done;
  // The parts' rows and the lower lists copied in the order out (slot k is
  // place k), so that a batch reads one stretch of each array, not rows
  // scattered over the parts.
  std::unique_ptr<int32_t[]> row_nodes, row_cell_at, row_ring_at, row_ring, row_slots, row_lower_at,
      row_lower;
  std::unique_ptr<double[]> row_spacing, row_mean;
  NodeRelaxer::Rows3 rows;
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};  // a worker threw: the others stop
  uint32_t pass = 0;
  double factor = 1;
  bool scaled = false;
  int workers = 0;
};

constexpr size_t kRelaxBatch = 16;  // nodes taken at a time
constexpr int kRelaxSpins = 256;     // looks at a neighbour's word before sleeping on it
constexpr uint32_t kAbandoned = ~0u; // a worker failed: no pass will finish

// Whether the neighbours below the node at place k have moved in this pass;
// false when a worker failed.
bool await_lower(Relax3Job& job, size_t k) {
  for (int32_t l = job.row_lower_at[k]; l < job.row_lower_at[k + 1]; ++l) {
    std::atomic<uint32_t>& d = job.done[static_cast<size_t>(job.row_lower[l])];
    for (int spin = 0;; ++spin) {
      const uint32_t v = d.load(std::memory_order_seq_cst);
      if (v == job.pass) break;
      if (v == kAbandoned || job.failed.load(std::memory_order_seq_cst)) return false;
      if (spin < kRelaxSpins)
        _mm_pause();
      else
        d.wait(v, std::memory_order_seq_cst);
    }
  }
  return true;
}

void plan3_worker(void* data, int, int, int worker, int slot) {
  KX_TRACE_THREAD("CompMesh::relax3:plan", slot);
  auto& job = *static_cast<Relax3Job*>(data);
  const size_t w = static_cast<size_t>(worker - 1);
  NodeRelaxer& plan = *job.plans[w];
  plan.clear_plan3();
  const size_t end = w + 1 < job.part_first.size() ? job.part_first[w + 1] : job.nodes->size();
  size_t cells = 0;
  for (size_t i = job.part_first[w]; i < end; ++i)
    cells += static_cast<size_t>(job.mesh->nodecells[(*job.nodes)[i]].size());
  plan.reserve_plan3(end - job.part_first[w], cells);
  for (size_t i = job.part_first[w]; i < end; ++i)
    plan.append_plan3((*job.nodes)[i], job.mesh->nodescale, job.factor);
  // The neighbours below each node that its own ring holds.
  const int32_t nnodes = job.mesh->nnodes;
  std::vector<int32_t>& own_at = job.own_at[w];
  std::vector<int32_t>& own = job.own[w];
  own_at.assign(1, 0);
  own.clear();
  own.reserve(plan.plan_ring.size() / 2 + 1);
  for (size_t local = 0; local < plan.plan_nodes.size(); ++local) {
    const int32_t s = static_cast<int32_t>(job.part_first[w] + local);
    job.part_of[static_cast<size_t>(s)] = static_cast<int32_t>(w);
    for (int32_t k = plan.plan_ring_at[local]; k < plan.plan_ring_at[local + 1]; ++k) {
      const int32_t q = plan.plan_ring[static_cast<size_t>(k)];
      if (q <= 0 || q > nnodes) continue;
      const int32_t t = job.index_of[static_cast<size_t>(q)];
      if (t >= 0 && t < s) own.push_back(t);
    }
    own_at.push_back(static_cast<int32_t>(own.size()));
  }
}

// The pairs whose upper node's ring lacks the lower one: the upper one must
// wait all the same.
void one_sided3_worker(void* data, int, int, int worker, int slot) {
  KX_TRACE_THREAD("CompMesh::relax3:order", slot);
  auto& job = *static_cast<Relax3Job*>(data);
  const size_t w = static_cast<size_t>(worker - 1);
  const NodeRelaxer& plan = *job.plans[w];
  const int32_t nnodes = job.mesh->nnodes;
  auto& found = job.one_sided[w];
  found.clear();
  for (size_t local = 0; local < plan.plan_nodes.size(); ++local) {
    const int32_t s = static_cast<int32_t>(job.part_first[w] + local);
    for (int32_t k = plan.plan_ring_at[local]; k < plan.plan_ring_at[local + 1]; ++k) {
      const int32_t q = plan.plan_ring[static_cast<size_t>(k)];
      if (q <= 0 || q > nnodes) continue;
      const int32_t t = job.index_of[static_cast<size_t>(q)];
      if (t <= s) continue;
      // s is in t's ring when it is among t's neighbours below it, a list
      // half the ring's length.
      const size_t part = static_cast<size_t>(job.part_of[static_cast<size_t>(t)]);
      const size_t at = static_cast<size_t>(t) - job.part_first[part];
      const int32_t* own = job.own[part].data();
      const int32_t *from = own + job.own_at[part][at], *to = own + job.own_at[part][at + 1];
      if (std::find(from, to, s) == to) found.emplace_back(s, t);
    }
  }
}

// Copies the rows of the node at place k from its part.
void pack_rows3(Relax3Job& job, size_t k) {
  const size_t s = static_cast<size_t>(job.order[k]);
  const size_t part = static_cast<size_t>(job.part_of[s]);
  const NodeRelaxer& plan = *job.plans[part];
  const size_t local = s - job.part_first[part];
  const size_t c0 = static_cast<size_t>(plan.plan_cell_at[local]),
               c1 = static_cast<size_t>(plan.plan_cell_at[local + 1]);
  const size_t r0 = static_cast<size_t>(plan.plan_ring_at[local]),
               r1 = static_cast<size_t>(plan.plan_ring_at[local + 1]);
  const size_t c = static_cast<size_t>(job.row_cell_at[k]);
  job.row_nodes[k] = plan.plan_nodes[local];
  job.row_mean[k] = plan.plan_mean[local];
  std::copy(plan.plan_face_slots.data() + 3 * c0, plan.plan_face_slots.data() + 3 * c1,
            job.row_slots.get() + 3 * c);
  std::copy(plan.plan_spacing.data() + c0, plan.plan_spacing.data() + c1,
            job.row_spacing.get() + c);
  std::copy(plan.plan_ring.data() + r0, plan.plan_ring.data() + r1,
            job.row_ring.get() + job.row_ring_at[k]);
  int32_t* lower = job.row_lower.get() + job.row_lower_at[k];
  const std::vector<int32_t>& own_at = job.own_at[part];
  for (int32_t l = own_at[local]; l < own_at[local + 1]; ++l)
    *lower++ = job.place[static_cast<size_t>(job.own[part][static_cast<size_t>(l)])];
  if (!job.extra_at.empty())
    for (int32_t l = job.extra_at[s]; l < job.extra_at[s + 1]; ++l)
      *lower++ = job.place[static_cast<size_t>(job.extra[static_cast<size_t>(l)])];
}

void relax3_nodes(Relax3Job& job, NodeRelaxer& work) {
  CompMesh& m = *job.mesh;
  const NodeRelaxer::Rows3& rows = job.rows;
  const size_t count = rows.count;
  // The first pass copies each batch's rows as it takes it: the rows past
  // the batch may not be there yet.
  const bool packing = job.pass == 1;
  for (;;) {
    const size_t from = job.next.fetch_add(kRelaxBatch, std::memory_order_relaxed);
    if (from >= count) return;
    const size_t to = std::min(count, from + kRelaxBatch);
    if (packing)
      for (size_t k = from; k < to; ++k) pack_rows3(job, k);
    for (size_t k = from; k < to; ++k) {
      // The ring's positions are read from the rows asked for a node
      // before.
      if (!packing) {
        NodeRelaxer::fetch_rows3(rows, k + 2);
        work.fetch_rows_ring3(rows, k + 1);
      } else if (k + 1 < to) {
        work.fetch_rows_ring3(rows, k + 1);
      }
      if (!await_lower(job, k)) return;
      const int32_t i = rows.nodes[k];
      const DPoint3 old = m.pos[i];
      work.relax_rows3(rows, k);
      const double dx = m.pos[i].x - old.x, dy = m.pos[i].y - old.y, dz = m.pos[i].z - old.z;
      const double sc = job.factor * (job.scaled ? m.nodescale[i] : 1.0);
      job.moved[k] = (dx * dx + dy * dy + dz * dz) / (sc * sc);
      job.done[k].store(job.pass, std::memory_order_seq_cst);
      job.done[k].notify_all();
    }
  }
}

void relax3_worker(void* data, int, int, int worker, int slot) {
  KX_TRACE_THREAD("CompMesh::relax3:pass", slot);
  auto& job = *static_cast<Relax3Job*>(data);
  try {
    relax3_nodes(job, *job.work[static_cast<size_t>(worker - 1)]);
  } catch (...) {
    // The others would wait for this worker's nodes for ever: wake them.
    job.failed.store(true, std::memory_order_seq_cst);
    for (size_t k = 0; k < job.order.size(); ++k) {
      job.done[k].store(kAbandoned, std::memory_order_seq_cst);
      job.done[k].notify_all();
    }
    throw;
  }
}

// Below this many planned nodes the hand-over costs more than it saves.
constexpr size_t kParallelRelaxNodes = 2000;

}  // namespace

int CompMesh::relax3_parallel(ServiceThreadVector& pool, const std::vector<int32_t>& nodes,
                              double tolerance, double factor) {
  Relax3Job job;
  job.mesh = this;
  job.nodes = &nodes;
  job.factor = factor;
  job.scaled = nodescale.size() >= nnodes;
  job.workers = pool.count();
  const size_t n = nodes.size(), W = static_cast<size_t>(job.workers);
  for (size_t w = 0; w < W; ++w) {
    job.plans.push_back(std::make_unique<NodeRelaxer>(*this, 3, 4.0));
    job.work.push_back(std::make_unique<NodeRelaxer>(*this, 3, 4.0));
    job.part_first.push_back(n * w / W);
  }
  job.index_of.assign(static_cast<size_t>(nnodes) + 1, -1);
  for (size_t s = 0; s < n; ++s)
    job.index_of[static_cast<size_t>(nodes[s])] = static_cast<int32_t>(s);
  job.part_of.resize(n);
  job.own_at.resize(W);
  job.own.resize(W);
  job.one_sided.resize(W);
  // The plan depends on the cells and the scale alone: built once, in parts,
  // with each node's planned neighbours below it from its ring; then the
  // pairs only one ring holds, so that such a pair is still ordered.
  pool.parallel_service(plan3_worker, &job, job.workers, "CompMesh::relax3:plan");
  pool.parallel_service(one_sided3_worker, &job, job.workers, "CompMesh::relax3:order");
  size_t one_sided = 0;
  for (const auto& found : job.one_sided) one_sided += found.size();
  if (one_sided > 0) {
    job.extra_at.assign(n + 2, 0);
    for (const auto& found : job.one_sided)
      for (const auto& [lo, hi] : found) ++job.extra_at[static_cast<size_t>(hi) + 2];
    for (size_t s = 2; s < job.extra_at.size(); ++s) job.extra_at[s] += job.extra_at[s - 1];
    job.extra.resize(one_sided);
    for (const auto& found : job.one_sided)
      for (const auto& [lo, hi] : found)
        job.extra[static_cast<size_t>(job.extra_at[static_cast<size_t>(hi) + 1]++)] = lo;
    job.extra_at.pop_back();
  }
  // Each node's depth: one more than its deepest neighbour below it.
  std::vector<int32_t> depth(n, 0);
  int32_t deepest = 0;
  for (size_t w = 0; w < W; ++w) {
    const std::vector<int32_t>& own_at = job.own_at[w];
    const std::vector<int32_t>& own = job.own[w];
    for (size_t local = 0; local + 1 < own_at.size(); ++local) {
      const size_t s = job.part_first[w] + local;
      int32_t d = 0;
      for (int32_t l = own_at[local]; l < own_at[local + 1]; ++l)
        d = std::max(d, depth[static_cast<size_t>(own[static_cast<size_t>(l)])] + 1);
      if (one_sided > 0)
        for (int32_t l = job.extra_at[s]; l < job.extra_at[s + 1]; ++l)
          d = std::max(d, depth[static_cast<size_t>(job.extra[static_cast<size_t>(l)])] + 1);
      depth[s] = d;
      deepest = std::max(deepest, d);
    }
  }
  // Out by depth, in node order within one depth.
  std::vector<int32_t> at(static_cast<size_t>(deepest) + 2, 0);
  for (size_t s = 0; s < n; ++s) ++at[static_cast<size_t>(depth[s]) + 1];
  for (size_t d = 1; d < at.size(); ++d) at[d] += at[d - 1];
  job.order.resize(n);
  job.place.resize(n);
  job.row_cell_at = std::make_unique_for_overwrite<int32_t[]>(n + 1);
  job.row_ring_at = std::make_unique_for_overwrite<int32_t[]>(n + 1);
  job.row_lower_at = std::make_unique_for_overwrite<int32_t[]>(n + 1);
  job.row_cell_at[0] = job.row_ring_at[0] = job.row_lower_at[0] = 0;
  for (size_t w = 0; w < W; ++w) {
    const NodeRelaxer& plan = *job.plans[w];
    for (size_t local = 0; local < plan.plan_nodes.size(); ++local) {
      const size_t s = job.part_first[w] + local;
      const size_t k = static_cast<size_t>(at[static_cast<size_t>(depth[s])]++);
      job.order[k] = static_cast<int32_t>(s);
      job.place[s] = static_cast<int32_t>(k);
      job.row_cell_at[k + 1] = plan.plan_cell_at[local + 1] - plan.plan_cell_at[local];
      job.row_ring_at[k + 1] = plan.plan_ring_at[local + 1] - plan.plan_ring_at[local];
      job.row_lower_at[k + 1] = job.own_at[w][local + 1] - job.own_at[w][local] +
                                (one_sided > 0 ? job.extra_at[s + 1] - job.extra_at[s] : 0);
    }
  }
  for (size_t k = 0; k < n; ++k) {
    job.row_cell_at[k + 1] += job.row_cell_at[k];
    job.row_ring_at[k + 1] += job.row_ring_at[k];
    job.row_lower_at[k + 1] += job.row_lower_at[k];
  }
  const size_t cells = static_cast<size_t>(job.row_cell_at[n]);
  job.row_nodes = std::make_unique_for_overwrite<int32_t[]>(n);
  job.row_mean = std::make_unique_for_overwrite<double[]>(n);
  job.row_slots = std::make_unique_for_overwrite<int32_t[]>(3 * cells);
  job.row_spacing = std::make_unique_for_overwrite<double[]>(cells);
  job.row_ring = std::make_unique_for_overwrite<int32_t[]>(static_cast<size_t>(job.row_ring_at[n]));
  job.row_lower =
      std::make_unique_for_overwrite<int32_t[]>(static_cast<size_t>(job.row_lower_at[n]));
  NodeRelaxer::Rows3& rows = job.rows;
  rows.nodes = job.row_nodes.get();
  rows.cell_at = job.row_cell_at.get();
  rows.ring_at = job.row_ring_at.get();
  rows.ring = job.row_ring.get();
  rows.faces = nullptr;  // only the zero node has no place in a ring
  rows.face_slots = job.row_slots.get();
  rows.spacing = job.row_spacing.get();
  rows.mean = job.row_mean.get();
  rows.count = n;
  job.moved.assign(n, 0.0);
  job.done = std::make_unique<std::atomic<uint32_t>[]>(n);
  for (size_t s = 0; s < n; ++s) job.done[s].store(0, std::memory_order_relaxed);
  int pass = 0;
  while (pass < kPasses) {
    ++pass;
    job.pass = static_cast<uint32_t>(pass);
    job.next.store(0, std::memory_order_relaxed);
    pool.parallel_service(relax3_worker, &job, job.workers, "CompMesh::relax3:pass");
    // The sum in node order, as the sequential pass adds it.
    double sum = 0;
    for (size_t s = 0; s < n; ++s) sum += job.moved[static_cast<size_t>(job.place[s])];
    const int32_t count = static_cast<int32_t>(n);
    const double value = sum > 0 ? std::sqrt(sum / count) : 0.0;
    test_interrupt();
    if (value <= tolerance) break;
  }
  return pass;
}

int CompMesh::relax3(int32_t region, double tolerance, double factor) {
  KX_TRACE_THREAD("CompMesh::relax3", thread_slot);
  const bool timing = ms_timing();
  const uint32_t mark = timing ? GlobalData::elapsed_ms(0) : 0;
  ServiceThreadVector* pool = mesh_workers();
  if (pool && pool->count() > 1) {
    std::vector<int32_t> nodes;
    for (int32_t i = 1; i <= nnodes; ++i)
      if (node_live(i) && nodekind[i] == Interior && (region == 0 || nbdid[i] == region))
        nodes.push_back(i);
    if (nodes.size() >= kParallelRelaxNodes) {
      const int pass = relax3_parallel(*pool, nodes, tolerance, factor);
      if (timing)
        std::fprintf(debug(), "RELAX3 = %d MS\n", static_cast<int>(GlobalData::elapsed_ms(mark)));
      return pass;
    }
  }
  NodeRelaxer relaxer(*this, 3, 4.0);
  const bool scaled_nodes = nodescale.size() >= nnodes;
  // Only positions change in the passes: the nodes, their faces and rings
  // are gathered once, in the first pass as each node comes up.
  relaxer.clear_plan3();
  {
    size_t planned = 0, cells = 0;
    for (int32_t i = 1; i <= nnodes; ++i)
      if (node_live(i) && nodekind[i] == Interior && (region == 0 || nbdid[i] == region)) {
        ++planned;
        cells += static_cast<size_t>(nodecells[i].size());
      }
    relaxer.reserve_plan3(planned, cells);
  }
  int pass = 0;
  while (pass < kPasses) {
    ++pass;
    double sum = 0;
    int32_t count = 0;
    auto relax = [&](size_t slot) {
      const int32_t i = relaxer.plan_nodes[slot];
      const DPoint3 old = pos[i];
      relaxer.relax_planned3(slot);
      const double dx = pos[i].x - old.x, dy = pos[i].y - old.y, dz = pos[i].z - old.z;
      const double s = factor * (scaled_nodes ? nodescale[i] : 1.0);
      sum += (dx * dx + dy * dy + dz * dz) / (s * s);
      ++count;
    };
    if (pass == 1) {
      // One node planned ahead, so that its ring's positions are asked for
      // before its turn: a plan reads no positions.
      int32_t next = 1;
      auto plan_next = [&] {
        for (; next <= nnodes; ++next)
          if (node_live(next) && nodekind[next] == Interior && (region == 0 || nbdid[next] == region)) {
            relaxer.append_plan3(next++, nodescale, factor);
            return;
          }
      };
      plan_next();
      for (size_t slot = 0; slot < relaxer.plan_nodes.size(); ++slot) {
        plan_next();
        relaxer.fetch_ring3(slot + 1);
        relax(slot);
      }
    } else {
      for (size_t slot = 0; slot < relaxer.plan_nodes.size(); ++slot) {
        relaxer.fetch_ring3(slot + 1);
        relax(slot);
      }
    }
    const double value = sum > 0 ? std::sqrt(sum / count) : 0.0;
    test_interrupt();
    if (value <= tolerance) break;
  }
  if (timing)
    std::fprintf(debug(), "RELAX3 = %d MS\n", static_cast<int>(GlobalData::elapsed_ms(mark)));
  return pass;
}

int CompMesh::do_relax3(int type, int32_t region, double tolerance, double factor) {
  KX_TRACE_THREAD("CompMesh::do_relax3", thread_slot);
  return type == 6 ? relax3(region, tolerance, factor) : 0;
}
