// The plot mesh of a surface of a 3-D problem: the triangular faces of the
// tetrahedra that lie on the selected domain faces (one extrusion surface,
// or the side faces over one base boundary), flattened to their x and y.
//
// The problem's headers come first: the mesh's node kinds Joint, Edge and
// Face would hide the domain's classes of those names.
#include "control/pde_data.h"
#include "geometry/domain.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "equations/evaluator.h"
#include "mesh/model/core_mesh.h"
#include "plots/plot_base.h"
#include "plots/plot_flat_mesh.h"
#include "plots/plot_mesh.h"
#include "plots/plot_support.h"

using namespace plot_support;

namespace {

bool in_list(const NVector& list, int32_t value) {
  return value >= 0 && value <= 0xFFFF && list.find(static_cast<uint16_t>(value)) != 0;
}

void push_unique(NVector& list, int32_t value) {
  if (!in_list(list, value)) list.push(static_cast<uint16_t>(value));
}

const Region* record_of(const Domain& dom, int32_t r) {
  return r >= 1 && r <= dom.regions.count ? dom.regions[r] : nullptr;
}

// The domain face a side of a 3-D plot mesh lies on when it is selected.
bool selected_face(const CoreMesh& mesh, const NVector& faces, int32_t cell, int k) {
  const int32_t s = mesh.validsides ? mesh.sidix(cell, k) : 0;
  return s > 0 && mesh.sbdid[s] > 0 && in_list(faces, mesh.sbdid[s]);
}

}  // namespace

void PlotBase::map_3dsurface_cells(CoreMesh& mesh) {
  KX_TRACE_THREAD("PlotBase::map_3dsurface_cells", thread_slot);
  size_map(nodemap, mesh.nnodes);
  size_map(cellmap, mesh.ncells);
  size_map(sidemap, mesh.nsides);
  size_map(legmap, mesh.nlegs);
  plotfaces.resize(0, std::max(plotfaces.capacity(), 4));
  plotregions.resize(0, std::max(plotregions.capacity(), 4));
  meshbox.init_empty();
  const Domain* dom = mesh.domain;
  if (dom == nullptr) return;
  for (int32_t i = 1; i <= dom->faces.count; ++i) {
    const class Face* f = dom->faces[i];
    if (f == nullptr) continue;
    const Region* sides[2] = {record_of(*dom, f->left), record_of(*dom, f->right)};
    const int32_t numbers[2] = {f->left, f->right};
    if (onsurface < 1 && onloop > 0) {
      if (f->kind != face_sidewall || f->bloops.find(onloop) == 0) continue;
      if (OnLayer.size() > 0 && !in_list(OnLayer, f->position)) continue;
      push_unique(plotfaces, i);
      for (int s = 0; s < 2; ++s)
        if (sides[s] != nullptr && (OnRegion.size() == 0 || in_list(OnRegion, sides[s]->base)))
          push_unique(plotregions, numbers[s]);
    } else if (onsurface >= 1) {
      if (f->kind != face_surface || f->position != onsurface) continue;
      if (OnRegion.size() > 0 && !in_list(OnRegion, f->base)) continue;
      // A patch merged into the one below it lies on both surfaces; the
      // mesh's sides carry the merge target.
      push_unique(plotfaces, f->merge > 0 && f->merge <= dom->faces.count ? f->merge : i);
      if (OnLayer.size() == 0) {
        // The brick above, unless it is void; then the one below.
        const int32_t high = std::max(f->left, f->right), low = std::min(f->left, f->right);
        const Region* top = record_of(*dom, high);
        const int32_t take = top != nullptr && top->void_flag ? low : high;
        if (take > 0) push_unique(plotregions, take);
      } else {
        for (int s = 0; s < 2; ++s)
          if (sides[s] != nullptr && in_list(OnLayer, sides[s]->layer)) push_unique(plotregions, numbers[s]);
      }
    }
  }
  for (int32_t c = 1; c <= mesh.ncells; ++c) {
    if ((c & 4095) == 0) interrupt_check(pdelink);
    if (!mesh.cell_live(c) || !in_list(plotregions, mesh.cellreg[c])) continue;
    for (int k = 1; k <= 4; ++k) {
      if (!selected_face(mesh, plotfaces, c, k)) continue;
      if (zoomed) {
        bool inside = false;
        for (int j = 0; j < 3 && !inside; ++j) {
          const DPoint3& p = mesh.pos[mesh.nodix(c, kTetFace[k][j])];
          inside = keepbox.contains_xy(p.x, p.y);
        }
        if (!inside) break;
      }
      cellmap.set(c);
    }
  }
  for (int32_t c = 1; c <= mesh.ncells; ++c) {
    if (!cellmap.test(c)) continue;
    for (int k = 1; k <= 4; ++k) {
      nodemap.set(mesh.nodix(c, k));
      meshbox.extend(mesh.pos[mesh.nodix(c, k)]);
      if (mesh.validsides && mesh.sidix(c, k) > 0) sidemap.set(mesh.sidix(c, k));
    }
    if (mesh.validlegs)
      for (int k = 1; k <= 6; ++k)
        if (mesh.legix(c, k) > 0) legmap.set(mesh.legix(c, k));
  }
}

PlotMesh* PlotBase::flatten_3dsurface(PlotMesh& T) {
  KX_TRACE_THREAD("PlotBase::flatten_3dsurface", thread_slot);
  // Side faces stand upright over the base boundary: no flattening of
  // them into plot coordinates exists. The script asked for it, so the
  // refusal is the script's error, at the plot.
  if (onsurface < 1)
    Parse_Error(textloc, "Plots ON side faces are not available!\nUse a SURFACE or a cut plane instead.",
                nullptr, nullptr);
  PDEData* pd = problem_of(pdelink);
  auto S = std::make_unique<PlotMesh>(pd, 2, this);
  S->domain = T.domain;
  S->source_dim = 3;
  S->validsides = 1;
  LVector node_to{"surfacenodes"};
  node_to.resize(T.nnodes, T.nnodes);
  node_to.fill(0);
  const Domain* dom = T.domain;
  auto node_of = [&](int32_t v) {
    if (node_to[v] == 0) {
      const int32_t n = S->new_node(T.pos[v], 0);
      node_to[v] = n;
    }
    return node_to[v];
  };
  auto entity_edge = [&](int32_t a, int32_t b) -> int32_t {
    if (dom == nullptr || T.nodekind[a] < 1 || T.nodekind[a] > 3 || T.nodekind[b] < 1 || T.nodekind[b] > 3)
      return 0;
    return dom->shared_edge(T.nodekind[a], T.nbdid[a], T.nodekind[b], T.nbdid[b]);
  };
  // Triangles face up in the plot: the faces of cells on either side of
  // a surface come out the same way round, so neighbours link.
  const double up[3] = {0, 0, 1};
  for (int32_t i = 1; i <= T.ncells; ++i) {
    if ((i & 4095) == 0) interrupt_check(pdelink);
    if (!T.cell_live(i)) continue;
    for (int k = 1; k <= 4; ++k) {
      if (!selected_face(T, plotfaces, i, k)) continue;
      const int32_t p = T.nodix(i, kTetFace[k][0]), q = T.nodix(i, kTetFace[k][1]),
                    r = T.nodix(i, kTetFace[k][2]);
      const int32_t nodes[3] = {node_of(p), node_of(q), node_of(r)};
      const int32_t ids[3] = {entity_edge(q, r), entity_edge(r, p), entity_edge(p, q)};
      const int32_t made = plot_flat::add_triangle(*S, nodes[0], nodes[1], nodes[2], T.cellreg[i], up);
      if (made == 0) continue;
      const int32_t c = made < 0 ? -made : made;
      S->cellmat[c] = T.cellmat[i];
      S->refcell[c] = T.refcell[i];
      S->refsub[c] = 0;
      for (int j = 1; j <= 3; ++j)
        for (int m = 0; m < 3; ++m)
          if (S->nodix(c, j) == nodes[m] && ids[m] > 0) S->sbdid[S->sidix(c, j)] = ids[m];
    }
  }
  for (int32_t v = 1; v <= S->nnodes; ++v) {
    S->refpos[v] = S->pos[v];
    S->pos[v].z = 0;
  }
  S->resolve_nabors2();
  S->refcell.len = std::min(S->refcell.len, S->ncells);
  S->refsub.len = std::min(S->refsub.len, S->ncells);
  plot_flat::finish_side_ids(*S, pd ? pd->featureplot : 255);
  if (splittable) S->replicate2(refmesh);
  return S.release();
}

void PlotBase::pmesh_from_surface(CoreMesh& mesh, Evaluator& ev) {
  KX_TRACE_THREAD("PlotBase::pmesh_from_surface", thread_slot);
  map_3dsurface_cells(mesh);
  std::unique_ptr<PlotMesh> T(copy_pmesh(mesh, false));
  if (T->nnodes == 0) return;
  if (npointx <= 1) npointx = 101;
  const BasisRecord* basis = gridform ? mesh.gbasis : mesh.basis;
  if (splittable) {
    const double diag = std::sqrt((meshbox.x1 - meshbox.x0) * (meshbox.x1 - meshbox.x0) +
                                  (meshbox.y1 - meshbox.y0) * (meshbox.y1 - meshbox.y0) +
                                  (meshbox.z1 - meshbox.z0) * (meshbox.z1 - meshbox.z0));
    const int order = basis ? basis->Ord : 1;
    refine_3d_plotmesh(*T, ev, diag / (npointx - 1) * order, 0);
  }
  T->linearize(basis ? static_cast<int>(basis->id) : 0);
  trim_3d_plotmesh(*T, ev);
  delete pmesh;
  pmesh = nullptr;
  pmesh = flatten_3dsurface(*T);
  interrupt_check(pdelink);
}
