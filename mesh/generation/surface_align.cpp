// The volume of a layer measured over its upper surface mesh, and the
// alignment of the node rows of edges that neighbouring surfaces share:
// first by copying rows before the surfaces are meshed, then by refining
// the surface meshes until the rows meet node for node.
#include "geometry/domain_spec.h"  // before the mesh headers: their node kinds hide the domain's classes

#include <algorithm>
#include <cmath>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "expr/metric.h"
#include "expr/tree_vector.h"
#include "geometry/domain_evaluation.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/refinement/core_refine.h"
#include "numerics/geometric_primitives.h"

namespace {

int32_t map_at(const NVector2& t, int32_t s, int32_t i) {
  if (s < 1 || s > t.size() || i < 1 || i > t[s].size()) return 0;
  return t[s][i];
}

const Tree* sheet_tree(const Domain& d, int32_t r) {
  return d.sheetreg && r >= 1 && r <= d.sheetreg->size() ? (*d.sheetreg)[r] : nullptr;
}

// The surface function of region r of d at (x, y), z = 0: the negated
// height (0 without a tree).
double sheet_value(Evaluator& ev, const Domain& d, int32_t r, double x, double y) {
  const Tree* t = sheet_tree(d, r);
  if (!t) return 0;
  bool ok = true;
  return DomainEvaluation::value_at(ev, t, DPoint3{x, y, 0}, ok);
}

double distance3(const DPoint3& a, const DPoint3& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double scale_of(const CompMesh& m, int32_t n) {
  return n >= 1 && n <= m.nodescale.size() ? m.nodescale[n] : 0;
}

double largest_angle(const Domain& d) {
  double a = -1e300;
  for (int32_t j = 1; j <= d.joints.count; ++j) a = std::fmax(a, d.joints[j]->input[2]);
  return d.joints.count > 0 ? a : 0;
}

// Node rows of the matching live edges of surfaces k and k + 1 (both
// non-empty): f(lower edge, upper edge).
template <class F>
void for_matching_rows(DomainSpec& s, int32_t k, CompMesh& L, CompMesh& U, F f) {
  const Domain& DL = *s.sheetdomains[k];
  const Domain& DU = *s.sheetdomains[k + 1];
  for (int32_t i = 1; i <= DL.edges.count; ++i) {
    if (!DL.edges[i]->live_edge()) continue;
    const int32_t e3 = map_at(s.sheetedgemap, k, i);
    if (e3 == 0 || i > L.enodelist.size() || L.enodelist[i].size() == 0) continue;
    for (int32_t j = 1; j <= DU.edges.count; ++j) {
      if (!DU.edges[j]->live_edge() || map_at(s.sheetedgemap, k + 1, j) != e3) continue;
      if (j > U.enodelist.size() || U.enodelist[j].size() == 0) continue;
      f(i, j);
    }
  }
}

void check_pair(DomainSpec& s, int32_t k, const char* who) {
  if (k < 1 || k + 1 > s.nsheetmeshes || !s.sheetmeshes || !s.sheetmeshes[k] ||
      !s.sheetmeshes[k + 1] || k + 1 > s.sheetdomains.count) {
    char text[96];
    std::snprintf(text, sizeof text, "%s: surfaces %d and %d have no meshes", who, k, k + 1);
    Exec_Error(text);
  }
}

}  // namespace

double DomainSpec::layer_volume(int32_t k, Evaluator& ev) {
  KX_TRACE("DomainSpec::layer_volume");
  check_pair(*this, k, "DomainSpec::layer_volume");
  if (k > layerdomains.count) Exec_Error("DomainSpec::layer_volume: layer has no domain");
  PDEData& pd = **owner;
  const CompMesh& U = *sheetmeshes[k + 1];
  const Domain& DL = *sheetdomains[k];
  const Domain& DU = *sheetdomains[k + 1];
  const Domain& layer = *layerdomains[k];
  const Domain* base = pd.domain3d;
  const bool rotated = axial != 0 && pd.metric;
  const double turn = rotated ? largest_angle(DU) - largest_angle(DL) : 0;
  double sum = 0;
  for (int32_t c = 1; c <= U.ncells; ++c) {
    if (!U.cell_live(c)) continue;
    const DPoint3 &a = U.pos[U.nodix(c, 1)], &b = U.pos[U.nodix(c, 2)], &q = U.pos[U.nodix(c, 3)];
    DPoint3 P{(a.x + b.x + q.x) / 3, (a.y + b.y + q.y) / 3, (a.z + b.z + q.z) / 3};
    if (rotated) P = pd.metric->from_cartesian(P);
    const int32_t r = layer.find_region(DPoint2{P.x, P.y});
    if (r == 0) continue;
    const int32_t R = map_at(layeregmap, k, r);
    if (!base || R < 1 || R > base->regions.count || base->regions[R]->kind != includereg) continue;
    if (rotated) {
      // The cell swept through the layer's angle about the axis, at the
      // distance of its centroid (it lies in a plane through the axis).
      sum += triangle_area3(a, b, q) * std::fabs(P.x) * turn;
    } else {
      // The plan area: the thickness is measured vertically, so a tilted
      // upper surface must not count its slope.
      const double A = std::fabs(triangle_area2(a.x, a.y, b.x, b.y, q.x, q.y));
      const int32_t rl = DL.find_region(DPoint2{P.x, P.y});
      sum += A * (sheet_value(ev, DL, rl, P.x, P.y) - sheet_value(ev, DU, U.cellreg[c], P.x, P.y));
    }
  }
  return sum;
}

void DomainSpec::align_edges(int32_t k, bool upward) {
  KX_TRACE("DomainSpec::align_edges");
  check_pair(*this, k, "DomainSpec::align_edges");
  CompMesh& L = *sheetmeshes[k];
  CompMesh& U = *sheetmeshes[k + 1];
  // The inner nodes of row `to` take the places and spacings of row
  // `from`; the missing ones are made, the end node of `to` kept last.
  auto copy_row = [](CompMesh& F, const LVector& from, CompMesh& T, LVector& to, int32_t owner_edge) {
    const int32_t n = from.size(), m = to.size();
    for (int32_t t = 2; t <= std::min(n, m) - 1; ++t) {
      T.pos[to[t]] = F.pos[from[t]];
      T.set_node_scale(to[t], scale_of(F, from[t]));
    }
    if (m >= n) return;
    const int32_t last = to[m];
    to.resize(n, -1);
    to[n] = last;
    for (int32_t t = m; t <= n - 1; ++t) {
      const int32_t p = T.new_node(F.pos[from[t]], owner_edge);
      T.nodekind[p] = Edge;
      T.set_node_scale(p, scale_of(F, from[t]));
      to[t] = p;
    }
  };
  for_matching_rows(*this, k, L, U, [&](int32_t i, int32_t j) {
    LVector& a = L.enodelist[i];
    LVector& b = U.enodelist[j];
    if (b.size() < a.size() || (b.size() == a.size() && upward))
      copy_row(L, a, U, b, j);
    else
      copy_row(U, b, L, a, i);
  });
}

void DomainSpec::align_edges(int32_t k) {
  KX_TRACE("DomainSpec::align_edges");
  check_pair(*this, k, "DomainSpec::align_edges");
  CompMesh& L = *sheetmeshes[k];
  CompMesh& U = *sheetmeshes[k + 1];
  // Refinement (proximity) puts nodes on the rows without entering them:
  // the rows are read from the meshes again.
  L.build_enodelist();
  U.build_enodelist();
  // Splits the first cell of M holding p and q; the new node when it lies
  // between them on the row, else 0 (the split went across another side).
  auto split_between = [](CompMesh& M, int32_t p, int32_t q) -> int32_t {
    const int32_t cell = M.common_cell(p, q);
    if (cell == 0) return -1;
    const int32_t made = CoreRefine::refine_cell(M, cell);
    if (made <= 0) return -1;
    if (M.common_cell(p, q) == 0 && M.common_cell(p, made) != 0 && M.common_cell(made, q) != 0)
      return made;
    return 0;
  };
  for_matching_rows(*this, k, L, U, [&](int32_t i, int32_t j) {
    LVector& a = L.enodelist[i];
    LVector& b = U.enodelist[j];
    // Each split that misses the row still halves a cell at it; bounded so
    // that a row that will not meet ends the walk.
    int32_t budget = 8 * (a.size() + b.size()) + 64;
    int32_t t = 2;
    while (t <= std::min(a.size(), b.size()) && budget-- > 0) {
      const DPoint3 &pa = L.pos[a[t]], &pb = U.pos[b[t]];
      const double g = distance3(pa, pb);
      const double la = distance3(pa, L.pos[a[t - 1]]), lb = distance3(pb, U.pos[b[t - 1]]);
      const double D = std::fmax(la, lb);
      if (g < 0.01 * D) {
        ++t;
        continue;
      }
      const bool lower = lb < 0.99 * la;
      CompMesh& M = lower ? L : U;
      LVector& row = lower ? a : b;
      const DPoint3 other = lower ? pb : pa;
      const int32_t made = split_between(M, row[t - 1], row[t]);
      if (made < 0) break;
      if (made == 0) continue;
      row.insert_at(t, made);
      if (distance3(M.pos[made], other) < 0.1 * D) M.pos[made] = other;
    }
  });
}
