// Barrier relaxation of node positions: the per-node minimisation and the
// 2-D and 3-D drivers.
#include "mesh/model/node_relaxer.h"

#include <cmath>

#include "base/trace.h"
#include "containers/dmatrix.h"
#include "control/global_data.h"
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
  DPoint3& p = mesh.pos[P];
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
}

void NodeRelaxer::gather2(int32_t P) {
  const LVector& cells = mesh.nodecells[P];
  const int m = cells.size();
  ring.resize(0, 2 * m);
  const size_t base = plan_sides.size();
  for (int c = 1; c <= m; ++c) {
    const int32_t cell = cells[c];
    const int j = mesh.node_slot(cell, P);
    const int32_t A = mesh.nodix(cell, kTriRotation[j][2]);
    const int32_t B = mesh.nodix(cell, kTriRotation[j][3]);
    plan_sides.push_back(A);
    plan_sides.push_back(B);
    ring.push_unique_nonzero(A);
    ring.push_unique_nonzero(B);
  }
  // Per cell, the ring nodes off its opposite side, in ring order.
  for (int c = 0; c < m; ++c) {
    const int32_t A = plan_sides[base + 2 * static_cast<size_t>(c)];
    const int32_t B = plan_sides[base + 2 * static_cast<size_t>(c) + 1];
    for (int32_t i = 1; i <= ring.size(); ++i)
      if (ring[i] != A && ring[i] != B) plan_others.push_back(ring[i]);
    plan_other_at.push_back(static_cast<int32_t>(plan_others.size()));
  }
}

void NodeRelaxer::plan2(int32_t region) {
  plan_nodes.clear();
  plan_cell_at.assign(1, 0);
  plan_sides.clear();
  plan_other_at.assign(1, 0);
  plan_others.clear();
  for (int32_t i = 1; i <= mesh.nnodes; ++i) {
    if (!mesh.node_live(i) || mesh.nodekind[i] != Interior) continue;
    if (region != 0 && mesh.nbdid[i] != region) continue;
    plan_nodes.push_back(i);
    gather2(i);
    plan_cell_at.push_back(static_cast<int32_t>(plan_sides.size() / 2));
  }
}

void NodeRelaxer::relax_node2(int32_t P, const DVector* scale, double factor) {
  plan_sides.clear();
  plan_other_at.assign(1, 0);
  plan_others.clear();
  gather2(P);
  relax_sides2(P, static_cast<int>(plan_sides.size() / 2), plan_sides.data(),
               plan_other_at.data(), scale, factor);
  plan_nodes.clear();  // the run's plan, if any, is gone
}

void NodeRelaxer::relax_planned2(size_t slot, const DVector* scale, double factor) {
  const int32_t c0 = plan_cell_at[slot];
  relax_sides2(plan_nodes[slot], plan_cell_at[slot + 1] - c0,
               plan_sides.data() + 2 * static_cast<size_t>(c0), plan_other_at.data() + c0, scale,
               factor);
}

void NodeRelaxer::relax_sides2(int32_t P, int m, const int32_t* sides, const int32_t* other_at,
                               const DVector* scale, double factor) {
  if (m == 0) return;
  const bool scaled = scale && scale->size() >= mesh.nnodes;
  if (target.size() != m) {
    target.resize(m, m);
    offset.resize(m, m);
  }
  if (normals.size() < static_cast<size_t>(m) + 1) normals.resize(static_cast<size_t>(m) + 1);
  double* tc = target.begin() - 1;
  double* oc = offset.begin() - 1;
  const DPoint3* pos = &mesh.pos[0];
  double mean = 0;
  for (int c = 1; c <= m; ++c) {
    const int32_t A = sides[2 * c - 2];
    const int32_t B = sides[2 * c - 1];
    const DPoint3& pa = pos[A];
    const DPoint3& pb = pos[B];
    const double dx = pb.x - pa.x, dy = pb.y - pa.y;
    const double len = std::sqrt(dx * dx + dy * dy);
    const DPoint3 n = len > 0 ? DPoint3{-dy / len, dx / len, 0} : DPoint3{0, 0, 0};
    normals[static_cast<size_t>(c)] = n;
    oc[c] = n.x * pa.x + n.y * pa.y;
    tc[c] = scaled ? ((*scale)[A] + (*scale)[P] + (*scale)[B]) / 3 : 1.0;
    mean += tc[c] * factor;
  }
  mean /= m;
  const int32_t* others = plan_others.data();
  for (int c = 1; c <= m; ++c) {
    const DPoint3& n = normals[static_cast<size_t>(c)];
    double sum = 0;
    const int32_t lo = other_at[c - 1], hi = other_at[c];
    for (int32_t i = lo; i < hi; ++i) {
      const DPoint3& q = pos[others[i]];
      const double s = n.x * q.x + n.y * q.y - oc[c];
      sum += s * s;
    }
    const int j = hi - lo;
    if (j >= 1) tc[c] = std::min(tc[c], std::sqrt(sum * 0.5 / j));
    if (!(tc[c] > 0)) return;  // a degenerate ring: the node stays
  }
  minimise<2>(P, m, mean);
}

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

int CoreMesh::relax2(int32_t region, const DVector* scale, double tolerance) {
  KX_TRACE_THREAD("CoreMesh::relax2", thread_slot);
  const bool timing = ms_timing();
  const uint32_t mark = timing ? GlobalData::elapsed_ms(0) : 0;
  NodeRelaxer relaxer(*this, 2, 4.0);
  const bool scaled_nodes = scale && scale->size() >= nnodes;
  // Only positions change in the passes: the nodes and their rings are
  // gathered once.
  relaxer.plan2(region);
  int pass = 0;
  while (pass < kPasses) {
    ++pass;
    double sum = 0;
    int32_t count = 0;
    for (size_t slot = 0; slot < relaxer.plan_nodes.size(); ++slot) {
      const int32_t i = relaxer.plan_nodes[slot];
      const DPoint3 old = pos[i];
      relaxer.relax_planned2(slot, scale, 1.0);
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

int CompMesh::relax3(int32_t region, double tolerance, double factor) {
  KX_TRACE_THREAD("CompMesh::relax3", thread_slot);
  const bool timing = ms_timing();
  const uint32_t mark = timing ? GlobalData::elapsed_ms(0) : 0;
  NodeRelaxer relaxer(*this, 3, 4.0);
  const bool scaled_nodes = nodescale.size() >= nnodes;
  int pass = 0;
  while (pass < kPasses) {
    ++pass;
    double sum = 0;
    int32_t count = 0;
    for (int32_t i = 1; i <= nnodes; ++i) {
      if (!node_live(i) || nodekind[i] != Interior) continue;
      if (region != 0 && nbdid[i] != region) continue;
      const DPoint3 old = pos[i];
      relaxer.relax_node3(i, nodescale, factor);
      const double dx = pos[i].x - old.x, dy = pos[i].y - old.y, dz = pos[i].z - old.z;
      const double s = factor * (scaled_nodes ? nodescale[i] : 1.0);
      sum += (dx * dx + dy * dy + dz * dz) / (s * s);
      ++count;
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
