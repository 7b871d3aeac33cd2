// The nodes of one surface mesh moved into the final mesh of a layered
// domain: a node that coincides with a node of an earlier surface is
// shared, the others become the face, edge and joint nodes of the 3-D
// domain; the surface's edge tables go to the 3-D edges.
#include <algorithm>
#include <cmath>
#include <vector>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "geometry/domain_spec.h"
#include "mesh/model/comp_mesh.h"

namespace {

int32_t map_at(const NVector2& t, int32_t s, int32_t i) {
  if (s < 1 || s > t.size() || i < 1 || i > t[s].size()) return 0;
  return t[s][i];
}

// An edge of length 0 has an empty table: nothing of it is read.
template <class Table>
void copy_table(Table& to, const Table& from) {
  if (from.size() == 0)
    to.resize(0, 0);
  else
    to.copy_from_array(&from[1], from.size());
}

double distance3(const DPoint3& a, const DPoint3& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

void DomainSpec::copy_surface_nodes(CompMesh& M, int32_t j) {
  KX_TRACE("DomainSpec::copy_surface_nodes");
  if (j < 1 || j > nsheetmeshes || !sheetmeshes || !sheetmeshes[j] || j > sheetdomains.count)
    Exec_Error("DomainSpec::copy_surface_nodes: surface has no mesh");
  CompMesh& S = *sheetmeshes[j];
  const Domain& D = *sheetdomains[j];
  Domain& B = *M.domain;
  PDEData& pd = *M.owner;
  const int32_t m0 = M.nnodes;
  S.nodeassign.resize(S.nnodes, -1);
  S.nodeassign.fill(-1);
  const int32_t nreg = D.regions.count;
  std::vector<int32_t> merged(nreg + 1, 0), fresh(nreg + 1, 0);
  std::vector<DPoint3> saved(nreg + 1, DPoint3{0, 0, 0});
  auto region_ok = [&](int32_t r) { return r >= 1 && r <= nreg; };
  for (int32_t i = 1; i <= S.nnodes; ++i) {
    const DPoint3& at = S.pos[i];
    double h = 1e300;
    if (i <= S.nodecells.size()) {
      const LVector& cells = S.nodecells[i];
      for (int32_t c = 1; c <= cells.size(); ++c)
        for (int32_t k = 1; k <= 3; ++k) {
          const int32_t n = S.nodix(cells[c], k);
          if (n != i && n > 0) h = std::fmin(h, distance3(at, S.pos[n]));
        }
    }
    // A node in no cell has no length to scale by: it merges only with a
    // node at exactly its place.
    const double tol = h < 1e300 ? 0.001 * h : 0;
    const int32_t p = m0 > 0 ? M.make_node(at, m0, tol) : M.new_node(at, 0);
    // A joint or edge node taken into a node of another 3-D joint or edge:
    // the layer between is thinner than the merge tolerance of its cells
    // but not pinched, and would lose its vertical edge there.
    if (p <= m0 && (S.nodekind[i] == NodeKind::Joint || S.nodekind[i] == NodeKind::Edge)) {
      const bool joint = S.nodekind[i] == NodeKind::Joint;
      const int32_t own = map_at(joint ? sheetjointmap : sheetedgemap, j, S.nbdid[i]);
      if (M.nodekind[p] != S.nodekind[i] || M.nbdid[p] != own) {
        cross_layers(j - 1, DPoint2{at.x, at.y}, "are too close to mesh",
                     "You should MERGE the layer there or mesh it more finely");
        Parse_Error_noloc("Mesh Generation Failed", nullptr, nullptr);
      }
    }
    S.nodeassign[i] = p;
    M.set_node_scale(p, i <= S.nodescale.size() ? S.nodescale[i] : 0);
    const int32_t id = S.nbdid[i];
    if (p > m0) {
      switch (S.nodekind[i]) {
        case NodeKind::Interior:
          if (region_ok(id)) ++fresh[id];
          M.nodekind[p] = NodeKind::Face;
          M.nbdid[p] = map_at(sheetfacemap, j, id);
          break;
        case NodeKind::Edge: {
          if (id >= 1 && id <= D.edges.count && (D.edges[id]->flags & edge_feature) &&
              region_ok(D.edges[id]->left))
            ++fresh[D.edges[id]->left];
          const int32_t e = map_at(sheetedgemap, j, id);
          M.nodekind[p] = NodeKind::Edge;
          M.nbdid[p] = e;
          if (e >= 1 && e <= M.enodelist.size()) M.enodelist[e].push(p);
          break;
        }
        case NodeKind::Joint: {
          const int32_t g = map_at(sheetjointmap, j, id);
          M.nodekind[p] = NodeKind::Joint;
          M.nbdid[p] = g;
          if (g >= 1 && g <= M.jnodelist.size()) M.jnodelist[g].push(p);
          if (g >= 1 && g <= B.joints.count) {
            // A region that comes back around the joint pinches the layer
            // there: the 3-D front treats the vertical edge above it apart.
            const bool pinched = i <= S.nodecells.size() && S.nodecells[i].size() > 1 &&
                                 S.regions_contiguous_at(i, S.cellreg) != 0;
            const LVector& edges = B.joints[g]->edges;
            for (int32_t x = 1; x <= edges.size(); ++x) {
              const int32_t e = std::abs(edges[x]);
              if (e < 1 || e > B.edges.count || !(B.edges[e]->flags & edge_live)) continue;
              class Edge& edge = *B.edges[e];
              if (e <= M.enodelist.size()) M.enodelist[e].push(p);
              if (pinched && edge.shape == edge_vline && edge.layer == j) edge.flags |= edge_hour;
            }
          }
          break;
        }
        default:
          break;
      }
    } else if (S.nodekind[i] == NodeKind::Interior && region_ok(id)) {
      ++merged[id];
      saved[id] = at;
    }
  }
  for (int32_t r = 1; r <= nreg; ++r)
    if (merged[r] > 0 && fresh[r] > 0)
      cross_layers(j - 1, DPoint2{saved[r].x, saved[r].y}, "are partially merged",
                   "You should split this region into merged and unmerged subregions");
  for (int32_t i = 1; i <= D.edges.count; ++i) {
    const int32_t e = map_at(sheetedgemap, j, i);
    if (e < 1 || e > B.edges.count) continue;
    const class Edge& from = *D.edges[i];
    class Edge& to = *B.edges[e];
    copy_table(to.feature_spacings, from.feature_spacings);
    copy_table(to.feature_distances, from.feature_distances);
    copy_table(to.feature_points, from.feature_points);
    if (e > M.enodelist.size()) continue;
    const LVector& row = M.enodelist[e];
    const int32_t n = std::min(to.feature_spacings.size(), to.feature_points.size());
    for (int32_t t = 1; t <= n; ++t)
      for (int32_t x = 1; x <= row.size(); ++x) {
        const int32_t q = row[x];
        const double s = q <= M.nodescale.size() ? M.nodescale[q] : 0;
        to.feature_spacings[t] =
            std::fmin(to.feature_spacings[t], pd.grow3d * distance3(to.feature_points[t], M.pos[q]) + s);
      }
  }
  pd.check_interrupt();
}
