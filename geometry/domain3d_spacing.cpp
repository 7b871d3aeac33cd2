// Mesh spacing across the surfaces of a layered domain: the mesh controls
// each surface domain takes from the 3-D faces and regions above and below
// it, and the mixing of the edge tables of neighbouring surfaces.
#include <algorithm>
#include <cmath>

#include "control/pde_data.h"
#include "geometry/domain3d_support.h"
#include "geometry/domain_spec.h"

namespace {

void append_row(NVector& to, const NVector3& t, int32_t a, int32_t i) {
  if (a < 1 || a > t.size() || i < 1 || i > t[a].size()) return;
  const NVector& row = t[a][i];
  for (int32_t k = 1; k <= row.size(); ++k) to.push_unique_nonzero(row[k]);
}

void append_all(NVector& to, const NVector& from) {
  for (int32_t k = 1; k <= from.size(); ++k) to.push_unique_nonzero(from[k]);
}

int32_t map_at(const NVector2& t, int32_t s, int32_t i) {
  if (s < 1 || s > t.size() || i < 1 || i > t[s].size()) return 0;
  return t[s][i];
}

double distance3(const DPoint3& a, const DPoint3& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

int32_t DomainSpec::surface_density(int32_t s) {
  if (s < 1 || s > sheetdomains.count) return 0;
  Domain& d = *sheetdomains[s];
  // The 3-D domain of the grid stage (its build has finished).
  const Domain* t = built ? built : layered::problem_of(*this).domain3d;
  d.limits = limits;
  int32_t count = 0;
  for (int32_t r = 1; r <= d.regions.count; ++r) {
    Region& reg = *d.regions[r];
    if (mesh_control > 0) reg.spaces.push_unique_nonzero(mesh_control);
    const int32_t f = map_at(sheetfacemap, s, r);
    const Face* face = t && f >= 1 && f <= t->faces.count ? t->faces[f] : nullptr;
    if (!face) {
      reg.kind = voidreg;
      continue;
    }
    append_all(reg.spaces, face->fspaces);
    auto include = [&](int32_t k) -> const Region* {
      if (k < 1 || k > t->regions.count) return nullptr;
      const Region* x = t->regions[k];
      return x->kind == includereg ? x : nullptr;
    };
    const Region* a = include(face->left);
    const Region* b = include(face->right);
    if (!a && !b) {
      reg.kind = voidreg;
      continue;
    }
    if (a) append_all(reg.spaces, a->spaces);
    if (b) append_all(reg.spaces, b->spaces);
    ++count;
  }
  if (count > 0) {
    for (int32_t i = 1; i <= d.edges.count; ++i) {
      Edge& e = *d.edges[i];
      for (int32_t x = 1; x <= e.base.size(); ++x) {
        const int32_t k = e.base[x];
        append_row(e.spaces, sheetedgespaces, s, k);
        if (s < sheetdomains.count) append_row(e.spaces, layeredgespaces, s, k);
        if (s > 1) append_row(e.spaces, layeredgespaces, s - 1, k);
      }
      const int32_t g = map_at(sheetedgemap, s, i);
      if (t && g >= 1 && g <= t->edges.count) append_all(e.spaces, t->edges[g]->spaces);
    }
  }
  return count;
}

int32_t DomainSpec::infer_edge_scale(Edge& a, const Edge& b, double growth) {
  const int32_t na = std::min(a.feature_spacings.size(), a.feature_points.size());
  const int32_t nb = std::min(b.feature_spacings.size(), b.feature_points.size());
  // An empty table (an edge of length 0) neither limits nor is limited.
  if (na == 0 || nb == 0) return 0;
  const bool same_base = a.base.size() > 0 && b.base.size() > 0 && a.base[1] == b.base[1];
  for (int32_t i = 1; i <= na; ++i) {
    const DPoint3& p = a.feature_points[i];
    double f = a.feature_spacings[i];
    for (int32_t j = 1; j <= nb; ++j)
      f = std::fmin(f, distance3(p, b.feature_points[j]) * growth + b.feature_spacings[j]);
    if (same_base) {
      DPoint3 q{0, 0, 0};
      const double d = b.feature_at_point(DPoint2{p.x, p.y}, q, 1e300);
      if (d < 1e300) f = std::fmin(f, distance3(p, q) * growth + d);
    }
    a.feature_spacings[i] = f;
  }
  return 0;
}

int32_t DomainSpec::mix_edge_scale(int32_t s) {
  if (s < 1 || s + 1 > sheetdomains.count) return 0;
  Domain& A = *sheetdomains[s];
  Domain& B = *sheetdomains[s + 1];
  PDEData& pd = layered::problem_of(*this);
  const double g = pd.grow2d;
  for (int32_t i = 1; i <= A.edges.count; ++i) {
    Edge& a = *A.edges[i];
    if (!(a.flags & edge_live)) continue;
    for (int32_t k = 1; k <= B.edges.count; ++k) {
      Edge& b = *B.edges[k];
      if (b.flags & edge_live) {
        infer_edge_scale(a, b, g);
        infer_edge_scale(b, a, g);
      }
      // Aligned edges are meshed row for row: each is held to the
      // other's finest spacing. The third call passes b's new minimum back,
      // so that both end at the finer of the two minimums.
      if (b.aligned_below == i) {
        infer_edge_scale(a, b, 0);
        infer_edge_scale(b, a, 0);
        infer_edge_scale(a, b, 0);
      }
    }
  }
  pd.check_interrupt();
  return 0;
}
