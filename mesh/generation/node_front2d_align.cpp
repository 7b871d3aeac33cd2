// NodeFront2d::align_sheet and test_crossing: a region of an extrusion
// surface takes the mesh of its region on the surface below, node for
// node, instead of growing a front; on a curved mesh the copy checks that
// the two surfaces do not cross.
#include "geometry/domain_spec.h"  // before the mesh headers: their node kinds hide the domain's classes

#include <cmath>
#include <vector>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "expr/tree_vector.h"
#include "mesh/generation/node_front2d.h"
#include "mesh/model/comp_mesh.h"

namespace {

const Tree* tree_of(const TreeVector* v, int32_t k) {
  return v && k >= 1 && k <= v->size() ? (*v)[k] : nullptr;
}

}  // namespace

DomainSpec* NodeFront2d::domain_spec() const {
  if (DomainSpec* spec = dynamic_cast<DomainSpec*>(domain)) return spec;
  return owner ? owner->domain_spec : nullptr;
}

int NodeFront2d::align_sheet(int32_t surface, int32_t t) {
  KX_TRACE_THREAD("NodeFront2d::align_sheet", thread_slot);
  DomainSpec* spec = domain_spec();
  CompMesh* below = spec && surface >= 2 && surface - 1 <= spec->nsheetmeshes
                        ? spec->sheetmeshes[surface - 1]
                        : nullptr;
  if (domain == nullptr || below == nullptr || t < 1 || t > domain->regions.count)
    Exec_Error("Illegal Sheet Unification");
  Domain& dom = *domain;
  CompMesh& m = *compmesh;
  const CompMesh& M = *below;
  const int32_t c = dom.regions[t]->below;
  std::vector<int32_t> map(static_cast<size_t>(M.nnodes) + 1, 0);

  // The boundary rows: the same nodes of this surface stand for the rows'
  // nodes below, position by position.
  for (int32_t e = 1; e <= dom.edges.count; ++e) {
    const class Edge& edge = *dom.edges[e];
    const int32_t from = edge.aligned_below;
    if (!edge.live_edge() || from < 1) continue;
    const int32_t n = e <= m.enodelist.size() ? m.enodelist[e].size() : 0;
    const int32_t nb = from <= M.enodelist.size() ? M.enodelist[from].size() : 0;
    if (n != nb) Exec_Error("Boundary Mismatch");
    for (int32_t k = 1; k <= n; ++k) {
      const int32_t p = M.enodelist[from][k];
      if (p >= 1 && p <= M.nnodes) map[static_cast<size_t>(p)] = m.enodelist[e][k];
    }
  }

  // The inner nodes, projected onto this surface unless the region keeps
  // the heights below.
  const Tree* f = tree_of(dom.sheetreg, t);
  const Tree* g = tree_of(dom.gradsheet, t);
  const bool keep_heights = dom.merge_regions.find(t) != 0;
  for (int32_t i = 1; i <= M.nnodes; ++i) {
    if (!M.node_live(i) || M.nodekind[i] != Interior || M.nbdid[i] != c) continue;
    DPoint3 at = M.pos[i];
    if (!keep_heights && f && g && formulas) {
      const double fz = formulas(g, at, 3);
      const double dz = fz != 0 ? formulas(f, at, 0) / fz : 0;
      if (std::isfinite(dz)) at.z -= dz;
    }
    const int32_t K = m.new_node(at, t);
    map[static_cast<size_t>(i)] = K;
    if (m.nodescale.size() < m.nnodes) m.nodescale.resize(m.nnodes, m.maxnodes);
    m.nodescale[K] = i <= M.nodescale.size() ? M.nodescale[i] : 0.0;
  }

  // The triangles; on a curved mesh the surfaces are compared at the side
  // midpoints and the centroid of each.
  const CompMesh* problem_mesh = owner && owner->mesh ? owner->mesh : &m;
  const bool curved = problem_mesh->curved || problem_mesh->curveall;
  const Domain* lower = surface - 1 <= spec->sheetdomains.count && spec->sheetdomains[surface - 1]
                            ? spec->sheetdomains[surface - 1]
                            : M.domain;
  const Tree* lower_fun = lower ? tree_of(lower->sheetreg, c) : nullptr;
  for (int32_t cell = 1; cell <= M.ncells; ++cell) {
    if (!M.cell_live(cell) || M.cellreg[cell] != c) continue;
    int32_t v[3];
    for (int k = 0; k < 3; ++k) {
      const int32_t p = M.nodix(cell, k + 1);
      v[k] = p >= 1 && p <= M.nnodes ? map[static_cast<size_t>(p)] : 0;
      // A corner the matched rows did not reach: the boundaries of the two
      // regions differ.
      if (v[k] == 0) Exec_Error("Boundary Mismatch");
    }
    const int32_t made = m.make_triangle(v[0], v[1], v[2], t);
    m.cellreg[made] = t;
    if (!curved) continue;
    const DPoint3 &a = M.pos[M.nodix(cell, 1)], &b = M.pos[M.nodix(cell, 2)],
                  &q = M.pos[M.nodix(cell, 3)];
    const DPoint2 probes[4] = {{0.5 * (a.x + b.x), 0.5 * (a.y + b.y)},
                               {0.5 * (b.x + q.x), 0.5 * (b.y + q.y)},
                               {0.5 * (q.x + a.x), 0.5 * (q.y + a.y)},
                               {(a.x + b.x + q.x) / 3, (a.y + b.y + q.y) / 3}};
    for (const DPoint2& p : probes) test_crossing(lower_fun, f, p, surface - 1);
  }
  return 1;
}

void NodeFront2d::test_crossing(const Tree* lower, const Tree* upper, const DPoint2& p,
                                int32_t lower_index) {
  KX_TRACE_THREAD("NodeFront2d::test_crossing", thread_slot);
  if (!formulas) return;
  // Each function is z minus the surface height: at z = 0 it gives the
  // negated height, so the lower surface stands above where a < b.
  const DPoint3 at{p.x, p.y, 0};
  const double a = lower ? formulas(lower, at, 0) : 0;
  const double b = upper ? formulas(upper, at, 0) : 0;
  if (a < b) {
    if (DomainSpec* spec = domain_spec()) spec->cross_layers(lower_index, p, "are crossed");
  }
}

bool NodeFront2d::movable(int32_t node) const {
  KX_TRACE_THREAD("NodeFront2d::movable", thread_slot);
  const CompMesh& m = *compmesh;
  if (m.nodekind[node] != Interior) return false;
  const LVector& cells = m.nodecells[node];
  for (int32_t k = 1; k <= cells.size(); ++k) {
    const int32_t cell = cells[k];
    int frozen = 0;
    for (int v = 1; v <= 3; ++v)
      if (m.nodeflags[m.nodix(cell, v)] & NODE_FROZEN) ++frozen;
    if (frozen >= 2) return false;
  }
  return true;
}
