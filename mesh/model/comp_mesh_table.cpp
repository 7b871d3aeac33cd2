// CompMesh::tablemesh: a 2-D mesh laid on the grid of the domain's surface
// table (the boundary nodes are already placed at the crossings of the
// edges with the grid lines).
#include <cmath>

#include "base/trace.h"
#include "geometry/domain.h"
#include "mesh/model/comp_mesh.h"
#include "numerics/linear_table.h"

namespace {

// The mean of the intervals before and after point i of an axis; the end
// intervals repeat their neighbours.
double local_spacing(const DVector& axis, int32_t i) {
  const int32_t n = axis.size();
  if (n < 2) return 1.0;
  const double before = i > 1 ? axis[i] - axis[i - 1] : axis[2] - axis[1];
  const double after = i < n ? axis[i + 1] - axis[i] : axis[n] - axis[n - 1];
  return 0.5 * (before + after);
}

}  // namespace

void CompMesh::tablemesh(const char* /*title*/, int32_t /*surface*/) {
  KX_TRACE("CompMesh::tablemesh");
  if (!domain || !domain->tab_linear) TRAP("CompMesh::tablemesh: the domain has no table");
  Domain& d = *domain;
  const DLinearTable& tab = *d.tab_linear;
  const DVector& X = tab.x_axis;
  const DVector& Y = tab.y_axis;
  const int32_t nx = X.size(), ny = Y.size();
  const int32_t n0 = nnodes;

  // A void region of a surface (no layer beside it is filled) covers the
  // regions drawn before it: the grid holds no point or cell inside it,
  // as the front would leave it unmeshed.
  auto region_of = [&](const DPoint2& q) -> int32_t {
    const int32_t r = d.find_region(q);
    for (int32_t v = d.regions.count; v > r; --v)
      if (d.regions[v]->kind == voidreg && d.test_region(q, v) == 1) return 0;
    return r;
  };
  auto region_near = [&](const DPoint2& q, double dx, double dy) -> int32_t {
    const DPoint2 probes[5] = {q, {q.x + dx, q.y}, {q.x, q.y + dy}, {q.x - dx, q.y}, {q.x, q.y - dy}};
    for (const DPoint2& t : probes)
      if (const int32_t r = region_of(t)) return r;
    return 0;
  };

  LVector2 nodemap{"nodemap"};
  LVector2 regmap{"regmap"};
  nodemap.Resize(ny, ny);
  regmap.Resize(ny, ny);
  for (int32_t i = 1; i <= ny; ++i) {
    nodemap[i].resize(nx, nx);
    regmap[i].resize(nx, nx);
    const double hy = local_spacing(Y, i);
    for (int32_t j = 1; j <= nx; ++j) {
      nodemap[i][j] = 0;
      const double hx = local_spacing(X, j);
      const double z = i <= tab.values2.size() && j <= tab.values2[i].size() ? tab.values2[i][j] : 0;
      const DPoint3 p{X[j], Y[i], z};
      const int32_t r = region_near(DPoint2{p.x, p.y}, 0.01 * hx, 0.01 * hy);
      regmap[i][j] = r;
      if (r <= 0) continue;
      const double w = std::sqrt(hx * hx + hy * hy);
      // Boundary nodes are matched in the plane: joint nodes are placed at
      // the joints' flat positions, so a height test would duplicate every
      // corner whose table height is not 0. A reused node is lifted onto
      // the table.
      const double tol = 0.001 * w;
      int32_t node = 0;
      for (int32_t q = 1; q <= n0 && node == 0; ++q)
        if (std::fabs(pos[q].x - p.x) < tol && std::fabs(pos[q].y - p.y) < tol) node = q;
      if (node > 0) {
        pos[node].z = p.z;
      } else {
        node = new_node(p, 0);
      }
      nodemap[i][j] = node;
      if (nbdid[node] == 0) {
        nbdid[node] = r;
        nodescale[node] = w;
      }
    }
  }

  auto region_at = [&](int32_t a, int32_t b, int32_t c) {
    const DPoint3& pa = pos[a];
    const DPoint3& pb = pos[b];
    const DPoint3& pc = pos[c];
    return region_of(DPoint2{(pa.x + pb.x + pc.x) / 3.0, (pa.y + pb.y + pc.y) / 3.0});
  };
  auto triangle = [&](int32_t a, int32_t b, int32_t c) {
    if (const int32_t r = region_at(a, b, c)) make_triangle(a, b, c, r);
  };
  for (int32_t i = 2; i <= ny; ++i) {
    for (int32_t j = 1; j < nx; ++j) {
      const int32_t ll = nodemap[i - 1][j], lr = nodemap[i - 1][j + 1];
      const int32_t ul = nodemap[i][j], ur = nodemap[i][j + 1];
      if (ll && lr && ur) triangle(ll, lr, ur);
      if (ll && ur && ul) triangle(ll, ur, ul);
    }
  }
  resolve_nabors2();
  for (int32_t c = 1; c <= ncells; ++c) {
    const int32_t r = cellreg[c];
    cellmat[c] = r >= 1 && r <= d.matmap.size() ? d.matmap[r] : 0;
  }
  check_mesh("AFTER TABLEMESH", 9, dbcompmesh);
}
