// Bend-adapted surfaces: surface 1's mesh is refined wherever a surface
// bends strongly against the thickness of its layer, its spacings follow
// the refined mesh, and its edge rows then stand for every other
// surface's, so that all surfaces are meshed from the same boundary nodes.
#include "geometry/domain_spec.h"  // before the mesh headers: their node kinds hide the domain's classes

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "control/run_drivers.h"
#include "expr/tree_vector.h"
#include "geometry/domain_evaluation.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/refinement/core_refine.h"

namespace {

// Smoothing sweeps end at an RMS relative change of 0.01; a spacing table
// that keeps changing is stopped here.
constexpr int kMaxSmoothingSweeps = 1000;

double distance3(const DPoint3& a, const DPoint3& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double scale_of(const CompMesh& m, int32_t n) {
  return n >= 1 && n <= m.nodescale.size() ? m.nodescale[n] : 0;
}

}  // namespace

void DomainSpec::broken_sheets(Evaluator& ev) {
  KX_TRACE("DomainSpec::broken_sheets");
  if (nsheetmeshes < 1 || !sheetmeshes || !sheetmeshes[1] || sheetdomains.count < 1)
    Exec_Error("DomainSpec::broken_sheets: surface 1 has no mesh");
  PDEData& pd = **owner;
  CompMesh& M = *sheetmeshes[1];
  const Domain& D1 = *sheetdomains[1];
  const int32_t S = std::min(sheetdomains.count, nsheetmeshes);
  const int32_t N0 = M.nnodes;
  // Height of surface i over region r at (x, y).
  auto height = [&](int32_t i, int32_t r, double x, double y) {
    const Domain& d = *sheetdomains[i];
    const Tree* f = d.sheetreg && r >= 1 && r <= d.sheetreg->size() ? (*d.sheetreg)[r] : nullptr;
    if (!f) return 0.0;
    bool ok = true;
    return 0.0 - DomainEvaluation::value_at(ev, f, DPoint3{x, y, 0}, ok);
  };

  // 1. Bend refinement.
  std::vector<double> zc(static_cast<size_t>(S) + 1), zs(static_cast<size_t>(S) + 1);
  bool any = false;
  for (bool refined = true; refined && M.nnodes < 2 * N0;) {
    refined = false;
    const int32_t cells = M.ncells;
    for (int32_t c = 1; c <= cells && M.nnodes < 2 * N0; ++c) {
      if (!M.cell_live(c)) continue;
      const int32_t r = M.cellreg[c];
      const DPoint3 &a = M.pos[M.nodix(c, 1)], &b = M.pos[M.nodix(c, 2)], &q = M.pos[M.nodix(c, 3)];
      const double cx = (a.x + b.x + q.x) / 3, cy = (a.y + b.y + q.y) / 3;
      for (int32_t i = 1; i <= S; ++i) {
        zc[i] = (height(i, r, a.x, a.y) + height(i, r, b.x, b.y) + height(i, r, q.x, q.y)) / 3;
        zs[i] = height(i, r, cx, cy);
      }
      double h = 0;
      for (int32_t i = 2; i <= S; ++i) {
        const double d = zs[i] - zc[i - 1];
        if (!(d > 0)) continue;
        h = std::max({h, (zs[i - 1] - zc[i - 1]) / d, (zc[i] - zs[i]) / d});
      }
      if (h > pd.bend_fraction && CoreRefine::refine_cell2(M, c, true) > 0) refined = any = true;
    }
  }
  // 2. Nothing bends: every spacing and every row stays.
  if (!any) return;

  // 3-4. Spacings from the refined mesh, then smoothed at GROW2D.
  LVector nabors("nears");
  for (int32_t n = 1; n <= M.nnodes; ++n) {
    if (!M.node_live(n)) continue;
    M.node_nabors(nabors, n);
    if (nabors.size() == 0) continue;
    double sum = 0;
    for (int32_t x = 1; x <= nabors.size(); ++x) {
      const double d = distance3(M.pos[n], M.pos[nabors[x]]);
      sum += d * d;
    }
    M.set_node_scale(n, std::fmin(scale_of(M, n), std::sqrt(sum / nabors.size())));
  }
  for (int sweep = 1; sweep <= kMaxSmoothingSweeps; ++sweep) {
    double change = 0;
    int32_t counted = 0;
    for (int32_t n = 1; n <= M.nnodes; ++n) {
      if (!M.node_live(n)) continue;
      M.node_nabors(nabors, n);
      const double old = scale_of(M, n);
      double s = old;
      for (int32_t x = 1; x <= nabors.size(); ++x) {
        const int32_t m = nabors[x];
        s = std::fmin(s, pd.grow2d * distance3(M.pos[n], M.pos[m]) + scale_of(M, m));
      }
      M.set_node_scale(n, s);
      if (old > 0) {
        const double rel = (old - s) / old;
        change += rel * rel;
      }
      ++counted;
    }
    if (counted == 0 || std::sqrt(change / counted) <= 0.01) break;
  }

  // 5. Size refinement.
  for (bool refined = true; refined && M.nnodes < 2 * N0;) {
    refined = false;
    const int32_t cells = M.ncells;
    for (int32_t c = 1; c <= cells && M.nnodes < 2 * N0; ++c) {
      if (!M.cell_live(c)) continue;
      bool long_side = false;
      for (int k = 1; k <= 3 && !long_side; ++k) {
        const int32_t p = M.nodix(c, k), q = M.nodix(c, k % 3 + 1);
        long_side = distance3(M.pos[p], M.pos[q]) > 1.5 * 0.5 * (scale_of(M, p) + scale_of(M, q));
      }
      if (long_side && CoreRefine::refine_cell(M, c) > 0) refined = true;
    }
  }

  // 6-7. Surface 1's rows, and from them every other surface's.
  M.build_enodelist();
  for (int32_t s = 2; s <= S; ++s) {
    if (!sheetmeshes[s]) continue;
    CompMesh& T = *sheetmeshes[s];
    if (T.enodelist.size() < D1.edges.count) T.enodelist.Resize(D1.edges.count, D1.edges.count);
    // The inner nodes of the surface's own rows: those the new rows do not
    // reuse would stay behind as edge nodes of no row.
    std::vector<int32_t> old;
    for (int32_t e = 1; e <= T.enodelist.size(); ++e)
      for (int32_t t = 2; t < T.enodelist[e].size(); ++t) old.push_back(T.enodelist[e][t]);
    for (int32_t e = 1; e <= D1.edges.count && e <= M.enodelist.size(); ++e) {
      const LVector& from = M.enodelist[e];
      LVector list2("list2");
      const int32_t n = from.size();
      for (int32_t t = 1; t <= n; ++t) {
        const int32_t p = from[t];
        const DPoint3& at = M.pos[p];
        const double span = n < 2 ? 0
                            : t == 1 ? distance3(at, M.pos[from[2]])
                            : t == n ? distance3(at, M.pos[from[n - 1]])
                                     : distance3(M.pos[from[t - 1]], M.pos[from[t + 1]]);
        const int32_t r = M.nodecells[p].size() > 0 ? M.cellreg[M.nodecells[p][1]] : 0;
        const DPoint3 place{at.x, at.y, height(s, r, at.x, at.y)};
        const int32_t made = T.make_node(place, 0, 1e-6 * span);
        const class Edge& edge = *D1.edges[e];
        if (t == 1 || t == n) {
          T.nodekind[made] = Joint;
          T.nbdid[made] = t == 1 ? edge.joint1 : edge.joint2;
        } else {
          T.nodekind[made] = Edge;
          T.nbdid[made] = e;
        }
        T.set_node_scale(made, scale_of(M, p));
        list2.push(made);
      }
      T.enodelist[e].resize(0, -1);
      for (int32_t t = 1; t <= list2.size(); ++t) T.enodelist[e].push(list2[t]);
    }
    std::vector<char> in_row(static_cast<size_t>(T.nnodes) + 1, 0);
    for (int32_t e = 1; e <= T.enodelist.size(); ++e)
      for (int32_t t = 1; t <= T.enodelist[e].size(); ++t) in_row[T.enodelist[e][t]] = 1;
    bool dropped = false;
    for (int32_t p : old)
      if (!in_row[p] && T.nodekind[p] == Edge && T.node_live(p)) {
        T.nodeflags[p] &= static_cast<uint8_t>(~NODE_LIVE);
        dropped = true;
      }
    // Nothing is meshed on this surface yet: only node numbers move (the
    // compression renumbers the rows and joint lists).
    if (dropped) T.mesh_compress(319, 0);
  }

  // 8. The adapted mesh for review.
  const int db = pd.getdbflag("DOMAIN");
  if (pd.domain_review || db) {
    if (FILE* f = current_thread_context(-1)->debug_file)
      std::fprintf(f, "BROKEN_SHEETS Domainonly=%d db=%d\n", pd.domain_review, db);
    run_calls::status_mesh(pd, M, 3, "Bend-Adapted Mesh", D1.regions.count, 0, 0, 0, true);
    pd.pause_quit("Bend-Adapted Mesh", true);
  }
}
