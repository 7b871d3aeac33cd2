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

void NodeRelaxer::minimise(int32_t P, int m, int dims, double mean) {
  DPoint3& p = mesh.pos[P];
  const DPoint3 start = p;
  DPoint3 step{0, 0, 0};
  iterations = 0;
  while (iterations < kMaxSteps) {
    ++iterations;
    double H[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    double r[3] = {0, 0, 0};
    for (int c = 1; c <= m; ++c) {
      const DPoint3& n = normals[static_cast<size_t>(c)];
      const double h = target[c];
      const double t = (dot(n, p) - offset[c]) / h;
      const double e = std::exp(-a * t);
      const double d1 = -a * e + 2 * k * t;
      const double d2 = a * a * e + 2 * k;
      const double nv[3] = {n.x, n.y, n.z};
      for (int i = 0; i < dims; ++i) {
        r[i] -= d1 / h * nv[i];
        for (int j = 0; j < dims; ++j) H[i][j] += d2 / (h * h) * nv[i] * nv[j];
      }
    }
    double x1 = 0, x2 = 0, x3 = 0;
    if (dims == 2) {
      if (solve2_values(H[0][0], H[0][1], H[1][0], H[1][1], r[0], r[1], x1, x2))
        step = DPoint3{x1, x2, 0};
    } else {
      const double a9[9] = {H[0][0], H[0][1], H[0][2], H[1][0], H[1][1],
                            H[1][2], H[2][0], H[2][1], H[2][2]};
      if (solve3_values(a9, r[0], r[1], r[2], x1, x2, x3)) step = DPoint3{x1, x2, x3};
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
    if (!(dot(normals[static_cast<size_t>(c)], p) - offset[c] > 0)) {
      p = start;
      break;
    }
}

void NodeRelaxer::relax_node2(int32_t P, const DVector* scale, double factor) {
  const LVector& cells = mesh.nodecells[P];
  const int m = cells.size();
  if (m == 0) return;
  const bool scaled = scale && scale->size() >= mesh.nnodes;
  target.resize(m, m);
  first.resize(m, m);
  second.resize(m, m);
  offset.resize(m, m);
  normals.assign(static_cast<size_t>(m) + 1, DPoint3{0, 0, 0});
  ring.resize(0, 2 * m);
  double mean = 0;
  for (int c = 1; c <= m; ++c) {
    const int32_t cell = cells[c];
    const int j = mesh.node_slot(cell, P);
    const int32_t A = mesh.nodix(cell, kTriRotation[j][2]);
    const int32_t B = mesh.nodix(cell, kTriRotation[j][3]);
    first[c] = A;
    second[c] = B;
    ring.push_unique_nonzero(A);
    ring.push_unique_nonzero(B);
    const DPoint3& pa = mesh.pos[A];
    const DPoint3& pb = mesh.pos[B];
    const double dx = pb.x - pa.x, dy = pb.y - pa.y;
    const double len = std::sqrt(dx * dx + dy * dy);
    const DPoint3 n = len > 0 ? DPoint3{-dy / len, dx / len, 0} : DPoint3{0, 0, 0};
    normals[static_cast<size_t>(c)] = n;
    offset[c] = n.x * pa.x + n.y * pa.y;
    target[c] = scaled ? ((*scale)[A] + (*scale)[P] + (*scale)[B]) / 3 : 1.0;
    mean += target[c] * factor;
  }
  mean /= m;
  for (int c = 1; c <= m; ++c) {
    const DPoint3& n = normals[static_cast<size_t>(c)];
    double sum = 0;
    int j = 0;
    for (int32_t i = 1; i <= ring.size(); ++i) {
      const int32_t q = ring[i];
      if (q == first[c] || q == second[c]) continue;
      const double s = n.x * mesh.pos[q].x + n.y * mesh.pos[q].y - offset[c];
      sum += s * s;
      ++j;
    }
    if (j >= 1) target[c] = std::min(target[c], std::sqrt(sum * 0.5 / j));
    if (!(target[c] > 0)) return;  // a degenerate ring: the node stays
  }
  minimise(P, m, 2, mean);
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
  minimise(P, m, 3, mean);
}

int CoreMesh::relax2(int32_t region, const DVector* scale, double tolerance) {
  KX_TRACE_THREAD("CoreMesh::relax2", thread_slot);
  const bool timing = ms_timing();
  const uint32_t mark = timing ? GlobalData::elapsed_ms(0) : 0;
  NodeRelaxer relaxer(*this, 2, 4.0);
  const bool scaled_nodes = scale && scale->size() >= nnodes;
  int pass = 0;
  while (pass < kPasses) {
    ++pass;
    double sum = 0;
    int32_t count = 0;
    for (int32_t i = 1; i <= nnodes; ++i) {
      if (!node_live(i) || nodekind[i] != Interior) continue;
      if (region != 0 && nbdid[i] != region) continue;
      const DPoint3 old = pos[i];
      relaxer.relax_node2(i, scale, 1.0);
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
