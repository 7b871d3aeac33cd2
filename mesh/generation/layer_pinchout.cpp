// Layer regions of zero thickness: where the two surfaces of a layer
// coincide over a whole region, the upper surface takes the lower one's
// triangulation of it and the two 3-D faces become one, so the layers
// above and below meet conformingly and the region gets no cells.
#include "geometry/domain_spec.h"  // before the mesh headers: their node kinds hide the domain's classes

#include <cmath>
#include <cstdio>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "equations/bc_table.h"
#include "equations/formulas.h"
#include "expr/tree_vector.h"
#include "geometry/domain_evaluation.h"
#include "mesh/model/comp_mesh.h"

namespace {

int32_t map_at(const NVector2& t, int32_t s, int32_t i) {
  if (s < 1 || s > t.size() || i < 1 || i > t[s].size()) return 0;
  return t[s][i];
}

const Tree* sheet_tree(const Domain& d, int32_t r) {
  return d.sheetreg && r >= 1 && r <= d.sheetreg->size() ? (*d.sheetreg)[r] : nullptr;
}

double distance3(const DPoint3& a, const DPoint3& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The boundary nodes, interior nodes and cells of region r of mesh m over
// surface domain d, each in increasing number.
struct RegionPart {
  LVector boundary{"boundary"}, interior{"interior"}, cells{"cells"};
};

void classify(const CompMesh& m, const Domain& d, int32_t r, const LVector& edges, RegionPart& out) {
  for (int32_t i = 1; i <= m.nnodes; ++i) {
    if (!m.node_live(i)) continue;
    const int32_t id = m.nbdid[i];
    switch (m.nodekind[i]) {
      case Interior:
        if (id == r) out.interior.push(i);
        break;
      case Edge:
        if (edges.find(id) != 0) out.boundary.push(i);
        break;
      case Joint:
        if (id >= 1 && id <= d.joints.count && d.joints[id]->regions.find(r) != 0)
          out.boundary.push(i);
        break;
      default:
        break;
    }
  }
  for (int32_t c = 1; c <= m.ncells; ++c)
    if (m.cell_live(c) && m.cellreg[c] == r) out.cells.push(c);
}

void replace_value(LVector& list, int32_t from, int32_t to) {
  if (list.find(from) == 0) return;
  list.remove_value(from);
  list.push_unique(to);
}

}  // namespace

void DomainSpec::check_pinchouts(int32_t k, Evaluator& ev) {
  KX_TRACE("DomainSpec::check_pinchouts");
  if (k < 1 || k > layerdomains.count) Exec_Error("DomainSpec::check_pinchouts: no such layer");
  Domain& layer = *layerdomains[k];
  for (int32_t r = 1; r <= layer.regions.count; ++r) {
    Region& reg = *layer.regions[r];
    if (reg.kind != includereg) continue;
    if (sheet_pinchout(k, r, ev) != 0) reg.kind = pinchedreg;
  }
}

int32_t DomainSpec::sheet_pinchout(int32_t k, int32_t r, Evaluator& ev) {
  KX_TRACE("DomainSpec::sheet_pinchout");
  if (k < 1 || k + 1 > nsheetmeshes || !sheetmeshes || !sheetmeshes[k] || !sheetmeshes[k + 1] ||
      k + 1 > sheetdomains.count || k > layerdomains.count || r < 1 ||
      r > layerdomains[k]->regions.count)
    Exec_Error("DomainSpec::sheet_pinchout: layer has no surface meshes");
  PDEData& pd = **owner;
  CompMesh& L = *sheetmeshes[k];
  CompMesh& U = *sheetmeshes[k + 1];
  const Domain& DL = *sheetdomains[k];
  const Domain& DU = *sheetdomains[k + 1];
  const Region& lr = *layerdomains[k]->regions[r];
  const double G = limits.gridlock;

  // 1-2. The regions and edges around them; every upper edge must lie on
  // an edge below.
  const int32_t e = match_region(DL.regions, lr);
  const int32_t u = match_region(DU.regions, lr);
  if (e == 0 || u == 0) return 0;
  LVector lower_edges("lower_edges"), upper_edges("upper_edges");
  for (int32_t i = 1; i <= DL.edges.count; ++i)
    if (DL.edges[i]->left == e || DL.edges[i]->right == e) lower_edges.push(i);
  for (int32_t i = 1; i <= DU.edges.count; ++i) {
    const class Edge& edge = *DU.edges[i];
    if (edge.left != u && edge.right != u) continue;
    if (edge.merge == 0) return 0;
    upper_edges.push(i);
  }

  // 3-4. The two parts; the boundaries must pair.
  RegionPart lo, up;
  classify(L, DL, e, lower_edges, lo);
  classify(U, DU, u, upper_edges, up);
  const int32_t nb = lo.boundary.size();
  if (up.boundary.size() != nb) return 0;

  // 5. Partners apart by more than the merge tolerance: moved together
  // when close against the spacing, else reported.
  for (int32_t t = 1; t <= nb; ++t) {
    const int32_t a = lo.boundary[t], b = up.boundary[t];
    const double d = distance3(L.pos[a], U.pos[b]);
    if (!(d > G)) continue;
    const double sa = a <= L.nodescale.size() ? L.nodescale[a] : 0;
    const double sb = b <= U.nodescale.size() ? U.nodescale[b] : 0;
    if (d < 0.05 * sa && d < 0.05 * sb) {
      U.pos[b] = L.pos[a];
      continue;
    }
    ThreadContext* tc = current_thread_context(-1);
    char* text = tc->message_buffer;
    std::snprintf(text, sizeof tc->message_buffer,
                  "Boundary Node Pinchout Mismatch in Layer %d\n(%g, %g, %g) cannot merge with "
                  "(%g, %g, %g)\nBoundary nodes must appear in both surfaces %d and %d\n",
                  k, L.pos[a].x, L.pos[a].y, L.pos[a].z, U.pos[b].x, U.pos[b].y, U.pos[b].z, k,
                  k + 1);
    if (tc->debug_file) std::fputs(text, tc->debug_file);
    pd.pause_quit(text, false);
  }

  // 6. The surfaces must agree at every interior node above.
  const Tree* fu_tree = sheet_tree(DU, u);
  const Tree* fl_tree = sheet_tree(DL, e);
  for (int32_t t = 1; t <= up.interior.size(); ++t) {
    const DPoint3& p = U.pos[up.interior[t]];
    bool ok = true;
    const double a = fu_tree ? DomainEvaluation::value_at(ev, fu_tree, DPoint3{p.x, p.y, 0}, ok) : 0;
    const double b = fl_tree ? DomainEvaluation::value_at(ev, fl_tree, DPoint3{p.x, p.y, 0}, ok) : 0;
    if (std::fabs(a - b) > G) return 0;
  }

  // 7. Pinched: the upper part becomes a copy of the lower one.
  const int32_t nl = lo.interior.size(), nu = up.interior.size();
  const int32_t cl = lo.cells.size(), cu = up.cells.size();
  const bool compress = nl != nu || cl != cu;
  for (int32_t t = nu + 1; t <= nl; ++t) up.interior.push(U.new_node(L.pos[lo.interior[t]], u));
  for (int32_t t = cu + 1; t <= cl; ++t) up.cells.push(U.new_cell(u));
  for (int32_t t = cl + 1; t <= cu; ++t) U.cellflags[up.cells[t]] &= static_cast<uint16_t>(~CELL_LIVE);
  for (int32_t t = nl + 1; t <= nu; ++t) U.nodeflags[up.interior[t]] &= static_cast<uint8_t>(~NODE_LIVE);

  LVector mapnode1("mapnode1"), mapnode2("mapnode2"), mapcell1("mapcell1"), mapcell2("mapcell2");
  mapnode1.resize(L.nnodes, L.nnodes);
  mapnode1.fill(0);
  mapnode2.resize(U.nnodes, U.nnodes);
  mapnode2.fill(0);
  mapcell1.resize(L.ncells, L.ncells);
  mapcell1.fill(0);
  mapcell2.resize(U.ncells, U.ncells);
  mapcell2.fill(0);
  for (int32_t t = 1; t <= nb; ++t) {
    mapnode1[lo.boundary[t]] = up.boundary[t];
    mapnode2[up.boundary[t]] = lo.boundary[t];
  }
  for (int32_t t = 1; t <= nl; ++t) {
    const int32_t a = lo.interior[t], b = up.interior[t];
    mapnode1[a] = b;
    mapnode2[b] = a;
    U.pos[b] = L.pos[a];
    U.set_node_scale(b, a <= L.nodescale.size() ? L.nodescale[a] : 0);
  }
  for (int32_t t = 1; t <= cl; ++t) {
    const int32_t a = lo.cells[t], b = up.cells[t];
    mapcell1[a] = b;
    mapcell2[b] = a;
    for (int x = 1; x <= 3; ++x) U.nodix(b, x) = mapnode1[L.nodix(a, x)];
  }

  // Node-cell lists: boundary nodes keep their cells outside the region.
  auto images = [&](LVector& list, int32_t lower_node) {
    const LVector& from = L.nodecells[lower_node];
    for (int32_t x = 1; x <= from.size(); ++x) {
      const int32_t c = from[x];
      if (c >= 1 && c <= mapcell1.size()) list.push_unique_nonzero(mapcell1[c]);
    }
  };
  for (int32_t t = 1; t <= nb; ++t) {
    const int32_t b = up.boundary[t];
    LVector kept("nodecells");
    const LVector& old = U.nodecells[b];
    for (int32_t x = 1; x <= old.size(); ++x) {
      const int32_t c = old[x];
      if (c >= 1 && c <= U.ncells && U.cell_live(c) && mapcell2[c] == 0) kept.push_unique(c);
    }
    images(kept, lo.boundary[t]);
    U.set_nodecells(b, kept);
  }
  for (int32_t t = 1; t <= nl; ++t) {
    LVector list("nodecells");
    images(list, lo.interior[t]);
    U.set_nodecells(up.interior[t], list);
  }
  for (int32_t t = 1; t <= cl; ++t)
    for (int x = 1; x <= 3; ++x) U.nabor(up.cells[t], x) = 0;
  for (int32_t t = 1; t <= nb; ++t) U.naborize2(up.boundary[t]);
  for (int32_t t = 1; t <= nl; ++t) U.naborize2(up.interior[t]);

  merge_pinched_faces(k, e, u, r);

  if (compress) {
    U.mesh_compress(319, 0);
    U.build_enodelist();
  }
  return 1;
}

// The two patches of a pinched-out layer region become one: the lower
// patch takes the brick above and both condition sets, the upper one
// records it as its merge target, and the region, edges and joints name
// the lower one.
void DomainSpec::merge_pinched_faces(int32_t k, int32_t e, int32_t u, int32_t r) {
  PDEData& pd = **owner;
  const int32_t fl = map_at(sheetfacemap, k, e);
  const int32_t fu = map_at(sheetfacemap, k + 1, u);
  if (fu != 0 && u <= sheetfacemap[k + 1].size()) sheetfacemap[k + 1][u] = static_cast<uint16_t>(fl);
  Domain* B = pd.domain3d;
  if (B && fl >= 1 && fu >= 1 && fl <= B->faces.count && fu <= B->faces.count && fl != fu) {
    const int32_t R = map_at(layeregmap, k, r);
    if (R >= 1 && R <= B->regions.count) {
      LVector& faces = B->regions[R]->faces;
      for (int32_t x = 1; x <= faces.size(); ++x)
        if (faces[x] == fu || faces[x] == -fu) faces[x] = faces[x] < 0 ? -fl : fl;
    }
    for (int32_t i = 1; i <= B->edges.count; ++i) replace_value(B->edges[i]->faces, fu, fl);
    for (int32_t i = 1; i <= B->joints.count; ++i) replace_value(B->joints[i]->faces, fu, fl);
    class Face& lower_face = *B->faces[fl];
    class Face& upper_face = *B->faces[fu];
    lower_face.right = upper_face.right;
    // The base stays the base region: selections by region read it.
    upper_face.merge = fl;
    if (pd.formulas)
      lower_face.bcset = pd.formulas->bcs.combine_tags(lower_face.bcset, upper_face.bcset);
  }
}

void DomainSpec::rejoin_pinched_faces(const CompMesh& M) {
  KX_TRACE("DomainSpec::rejoin_pinched_faces");
  const Domain* B = (**owner).domain3d;
  if (B == nullptr) return;
  LVector cells("brickcells");
  cells.resize(B->regions.count, B->regions.count);
  cells.fill(0);
  for (int32_t c = 1; c <= M.ncells; ++c) {
    const int32_t R = M.cellreg[c];
    if (M.cell_live(c) && R >= 1 && R <= B->regions.count) cells[R] = 1;
  }
  for (int32_t k = 1; k <= layerdomains.count && k + 1 <= sheetdomains.count; ++k) {
    Domain& layer = *layerdomains[k];
    for (int32_t r = 1; r <= layer.regions.count; ++r) {
      Region& reg = *layer.regions[r];
      const int32_t R = map_at(layeregmap, k, r);
      if (reg.kind != includereg || R < 1 || R > B->regions.count) continue;
      if (B->regions[R]->kind != includereg || cells[R] != 0) continue;
      const int32_t e = match_region(sheetdomains[k]->regions, reg);
      const int32_t u = match_region(sheetdomains[k + 1]->regions, reg);
      if (e == 0 || u == 0) continue;
      reg.kind = pinchedreg;
      merge_pinched_faces(k, e, u, r);
    }
  }
}
