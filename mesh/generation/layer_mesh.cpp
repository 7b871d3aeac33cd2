// One layer of a layered domain filled with tetrahedra: its vertical edges
// gridded, its sidewall faces meshed, and every region grown by the 3-D
// node front inside the shell of its surface and sidewall meshes.
#include "geometry/domain_spec.h"  // before the mesh headers: their node kinds hide the domain's classes

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "control/pde_data.h"
#include "control/run_drivers.h"
#include "datafiles/debug_mesh.h"
#include "geometry/domain3d_support.h"
#include "mesh/generation/front_mesh.h"
#include "mesh/generation/node_front3d.h"
#include "mesh/model/comp_mesh.h"
#include "solvers/bary_coords.h"
#include "solvers/periodic.h"

namespace {

FILE* thread_debug_file() {
  ThreadContext* c = current_thread_context(-1);
  return c ? c->debug_file : nullptr;
}

int32_t map_at(const NVector2& t, int32_t s, int32_t i) {
  if (s < 1 || s > t.size() || i < 1 || i > t[s].size()) return 0;
  return t[s][i];
}

double distance(const DPoint3& a, const DPoint3& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

int32_t first_node(const CompMesh& m, int32_t joint) {
  if (joint < 1 || joint > m.jnodelist.size() || m.jnodelist[joint].size() < 1) return 0;
  return m.jnodelist[joint][1];
}

// The live vertical edges of layer domain L, one per joint that has one.
LVector layer_vedges(const Domain& L, const Domain& B) {
  LVector list{"vedges"};
  for (int32_t i = 1; i <= L.joints.count && i <= L.vedge.size(); ++i) {
    const int32_t e = L.vedge[i];
    if (e >= 1 && e <= B.edges.count && B.edges[e]->live_edge()) list.push_unique(e);
  }
  return list;
}

// Node n put into the tetrahedra that hold it. A node on a face or an
// edge of the mesh lies in every cell around it: each is split into the
// tetrahedra from n to its faces that do not hold n (a plain split there
// would leave cells of no volume); a face keeps its tag, and the parts of
// a face that n lies on take that face's tag.
void insert_inner_node(CompMesh& M, int32_t n) {
  constexpr double kOn = 1e-6;
  struct Holder {
    int32_t cell;
    double L[4];
  };
  std::vector<Holder> holders;
  for (int32_t c = M.ncells; c >= 1; --c) {
    if (!M.cell_live(c)) continue;
    Holder h{c, {0, 0, 0, 0}};
    const double least = tetra_coords_min(h.L, M.pos[M.nodix(c, 1)], M.pos[M.nodix(c, 2)],
                                          M.pos[M.nodix(c, 3)], M.pos[M.nodix(c, 4)], M.pos[n]);
    if (least > -kOn) holders.push_back(h);
  }
  for (const Holder& h : holders) {
    const int32_t c = h.cell;
    int32_t N[4], T[4];
    for (int k = 0; k < 4; ++k) {
      N[k] = M.nodix(c, k + 1);
      T[k] = M.tagged ? M.sbdid_tags(c, k + 1) : 0;
    }
    const int32_t region = M.cellreg[c];
    for (int k = 0; k < 4; ++k) M.remove_nodecell(N[k], c);
    M.delete_cell(c);
    for (int i = 0; i < 4; ++i) {
      if (h.L[i] <= kOn) continue;  // n lies on the face opposite node i
      int32_t V[4] = {N[0], N[1], N[2], N[3]};
      V[i] = n;
      const int32_t t = M.make_tetrahedron(V[0], V[1], V[2], V[3], region);
      if (!M.tagged) continue;
      for (int j = 0; j < 4; ++j)
        M.sbdid_tags(t, j + 1) = static_cast<uint16_t>(j == i ? T[i] : h.L[j] <= kOn ? T[j] : 0);
    }
  }
}

// A wall that ends inside its region (a feature line's): it has a
// vertical edge that bounds no other face.
bool ends_inside(const class Face& f, const Domain& B) {
  for (int32_t i = 1; i <= f.loops.size(); ++i) {
    const int32_t l = f.loops[i];
    if (l < 1 || l > B.loops.count) continue;
    const LVector& edges = B.loops[l]->edges;
    for (int32_t x = 1; x <= edges.size(); ++x) {
      const int32_t e = std::abs(edges[x]);
      if (e < 1 || e > B.edges.count) continue;
      const class Edge& edge = *B.edges[e];
      if (edge.shape != edge_vline || edge.faces.size() == 0) continue;
      bool own = true;
      for (int32_t j = 1; j <= edge.faces.size(); ++j)
        if (std::abs(edge.faces[j]) != f.number) own = false;
      if (own) return true;
    }
  }
  return false;
}

}  // namespace

void DomainSpec::match_periodic_vedges(CompMesh& M, int32_t k) {
  KX_TRACE("DomainSpec::match_periodic_vedges");
  Domain& B = *M.domain;
  if (k < 1 || k > layerdomains.count) TRAP("DomainSpec::match_periodic_vedges: no such layer");
  const LVector vedges = layer_vedges(*layerdomains[k], B);
  for (int32_t x = 1; x <= vedges.size(); ++x) {
    const int32_t e = vedges[x];
    const class Edge& edge = *B.edges[e];
    const int32_t p = edge.pimage;
    if (p < 1 || p > B.edges.count || e > M.enodelist.size() || p > M.enodelist.size()) continue;
    LVector& mine = M.enodelist[e];
    const LVector& theirs = M.enodelist[p];
    if (mine.size() != theirs.size()) {
      if (FILE* f = thread_debug_file())
        std::fprintf(f, "Enodelists (%d,%d) Lengths (%d,%d)\n", e, p, mine.size(), theirs.size());
      Exec_Error("Periodic vertical edge mismatch!");
    }
    const int32_t map = edge.pimage_map;
    if (map < 1 || map > B.periodics.count || mine.size() == 0) continue;
    const Periodic& pair = *B.periodics[map];
    // The transform that takes the partner's first node onto ours.
    DPoint3 fwd{0, 0, 0}, bwd{0, 0, 0};
    pair.forward.apply(fwd, M.pos[theirs[1]]);
    pair.backward.apply(bwd, M.pos[theirs[1]]);
    const DTransform& T = distance(fwd, M.pos[mine[1]]) <= distance(bwd, M.pos[mine[1]])
                              ? pair.forward
                              : pair.backward;
    for (int32_t i = 1; i <= mine.size(); ++i) T.apply(M.pos[mine[i]], M.pos[theirs[i]]);
  }
}

void DomainSpec::grid_layer(CompMesh& M, int32_t k) {
  KX_TRACE("DomainSpec::grid_layer");
  PDEData& pd = layered::problem_of(*this);
  Domain& B = *M.domain;
  if (k < 1 || k > layerdomains.count || k >= nsheetmeshes)
    TRAP("DomainSpec::grid_layer: no such layer");
  Domain& L = *layerdomains[k];
  CompMesh* lower = sheetmeshes[k];
  CompMesh* upper = upper_sheet_mesh(k);
  const Domain& DL = *sheetdomains[k];
  const Domain& DU = *sheetdomains[k + 1];
  const bool display = pd.getdbflag("DOMAIN") != 0 || M.dbcompmesh != 0 || pd.domain_review != 0;
  const bool batch = have_window_services() && window_services().is_batch();

  char layer_label[300];
  const BString* lname = k <= layernames.length() ? &layernames[k] : nullptr;
  if (lname && lname->length() > 0)
    std::snprintf(layer_label, sizeof layer_label, "Layer %d '%s'", k, lname->c_str());
  else
    std::snprintf(layer_label, sizeof layer_label, "Layer %d  ", k);

  // Vertical edges: spacing from the layer's edges at each joint, mixed
  // until settled, then their nodes.
  const double degree = M_PI / 180;
  for (int32_t i = 1; i <= L.joints.count && i <= L.vedge.size(); ++i) {
    const int32_t e = L.vedge[i];
    if (e < 1 || e > B.edges.count || !B.edges[e]->live_edge()) continue;
    double h = nominal_spacing;
    for (int32_t x = 1; x <= L.edges.count; ++x) {
      const class Edge& le = *L.edges[x];
      if (le.joint1 != i && le.joint2 != i) continue;
      h = std::fmin(h, le.length * pd.aspect);
      if (le.shape == edge_arc || le.shape == edge_erc)
        for (double r : {le.arc.r1, le.arc.r2, le.arc.r3})
          if (r > 0) h = std::fmin(h, r * pd.gridarc * degree);
    }
    vedge_scale(M, e, h);
  }
  const LVector vedges = layer_vedges(L, B);
  for (;;) {
    double change = 0;
    for (int32_t x = 1; x <= vedges.size(); ++x)
      change = std::fmax(change, mix_vedge_scale(M, vedges[x]));
    if (change <= 0.01) break;
  }
  for (int32_t x = 1; x <= vedges.size(); ++x) grid_vedge(M, vedges[x]);

  const bool periodic = B.periodics.count > 0;
  if (periodic) match_periodic_vedges(M, k);

  // Sidewall faces: those without a partner first, the partners mirrored
  // after them.
  auto face_mesh_for = [&](class Face& face) {
    auto* fm = new CompMesh(&pd, 1, M.sideimaged);
    delete face.mesh;
    face.mesh = fm;
    fm->domain = &B;
    fm->set_basis(2, 1, 1);
    fm->tagged = 1;
    fm->maxdim = 3;
    return fm;
  };
  for (int32_t i = 1; i <= L.edges.count; ++i) {
    const int32_t f = map_at(edgefacemap, k, i);
    if (f < 1 || f > B.faces.count) continue;
    class Face& face = *B.faces[f];
    if (!face.live || face.pimage != 0) continue;
    face_mesh_for(face);
    // Columns on a wall that ends inside its region join its free vertical
    // edges to its bottom and top rows, nodes that both sides of the wall
    // share: the 3-D front cannot close around such a leg. That wall is
    // meshed by the 2-D front.
    if (pd.regular_mesh && !ends_inside(face, B)) {
      table_face(face, M, k);
    } else {
      if (!pd.evaluator) TRAP("DomainSpec::grid_layer: the problem has no evaluator");
      if (!mesh_face(face, M, *pd.evaluator))
        Parse_Error_noloc("Mesh Generation Failed", nullptr, nullptr);
    }
  }
  if (periodic) {
    for (int32_t i = 1; i <= L.edges.count; ++i) {
      const int32_t f = map_at(edgefacemap, k, i);
      if (f < 1 || f > B.faces.count) continue;
      class Face& face = *B.faces[f];
      if (!face.live || face.pimage == 0) continue;
      face_mesh_for(face);
      if (!pd.evaluator) TRAP("DomainSpec::grid_layer: the problem has no evaluator");
      mirror_face_mesh(face, B, M, *pd.evaluator);
    }
  }

  // Every region of the layer that is neither void nor pinched.
  for (int32_t r = 1; r <= L.regions.count; ++r) {
    const Region& lr = *L.regions[r];
    if (lr.kind != includereg || lr.void_flag) continue;
    const int32_t R = map_at(layeregmap, k, r);
    if (R < 1 || R > B.regions.count) continue;
    const Region& region = *B.regions[R];

    char region_label[300];
    const int32_t number = region.tag > 0 ? region.tag : region.base > 0 ? region.base : R;
    if (region.name.length() > 0)
      std::snprintf(region_label, sizeof region_label, "Region %d '%s'", number, region.name.c_str());
    else
      std::snprintf(region_label, sizeof region_label, "Region %d", number);
    char caption[620];
    std::snprintf(caption, sizeof caption, "%s\n%s", layer_label, region_label);

    auto front = std::make_unique<NodeFront3d>(&pd, &M, &B, 1, 1e36, 4.0);
    front->region = R;
    // Mesh controls given as expressions are evaluated through it.
    if (pd.evaluator) front->formulas = CoreMesh::formula_evaluation(*pd.evaluator);
    FrontMesh& shell = *front->frontmesh;
    for (int32_t x = 1; x <= region.faces.size(); ++x) {
      const int32_t sf = region.faces[x], f = std::abs(sf);
      if (f < 1 || f > B.faces.count) continue;
      class Face& face = *B.faces[f];
      if (!face.live) continue;
      const int32_t b = face.merge > 0 ? face.merge : f;
      if (face.kind == face_surface) {
        CompMesh* s = face.position > k ? upper : lower;
        if (!s) continue;
        front->activate_face(*s, face.association, b, face.position > k ? 1 : 0, &s->nodeassign);
      } else if (face.mesh) {
        // The face's nodes carry their mesh nodes: both sides of the face
        // get the same ones, and close rim nodes stay apart.
        auto* own = dynamic_cast<CompMesh*>(face.mesh);
        front->activate_face(*face.mesh, 0, b, sf > 0 ? 1 : 0, own ? &own->nodeassign : nullptr);
      }
    }
    if (shell.deadcells > 0 || shell.deadnodes > 0) shell.front_compress3();
    // The batch program shows no bounding shell.
    if (display && !batch) {
      char text[700];
      std::snprintf(text, sizeof text, "%s %s\nBounding Shell", layer_label, region_label);
      run_calls::status_mesh(pd, shell, 3, text, B.faces.count, 0, 0, 0, true);
      pd.pause_quit(text, true);
    }
    const int32_t base_region = L.regions[r]->base;
    front->bifurcate(DU.align_regions.find(base_region) != 0);
    shell.resolve_nabors2();

    // Nodes the front must not bypass: the inner nodes of fixed vertical
    // edges between border nodes, and fixed points inside the layer.
    LVector inner{"innernodes"};
    auto on_border = [&](int32_t n) { return n >= 1 && n <= front->bordernodes.size() && front->bordernodes.test(n); };
    for (int32_t e = 1; e <= B.edges.count; ++e) {
      const class Edge& edge = *B.edges[e];
      if (!edge.live_edge() || edge.shape != edge_vline || edge.layer != k) continue;
      if (edge.joint1 < 1 || edge.joint1 > B.joints.count) continue;
      if (!(B.joints[edge.joint1]->flags & joint_fixpoint)) continue;
      if (!on_border(first_node(M, edge.joint1)) || !on_border(first_node(M, edge.joint2))) continue;
      if (e > M.enodelist.size()) continue;
      const LVector& row = M.enodelist[e];
      for (int32_t i = 1; i <= row.size(); ++i) {
        const int32_t n = row[i];
        if (on_border(n)) continue;
        inner.push_unique(n);
        if (front->bordernodes.size() < n) front->bordernodes.resize(n, n);
        front->bordernodes.set(n);
      }
    }
    for (int32_t g = 1; g <= B.joints.count; ++g) {
      const class Joint& joint = *B.joints[g];
      if (!(joint.flags & joint_fixpoint3)) continue;
      if (g <= M.jnodelist.size() && M.jnodelist[g].size() > 0) continue;
      const DPoint2 plan{joint.pos[0], joint.pos[1]};
      const int32_t rl = DL.find_region(plan), ru = DU.find_region(plan);
      // No surface height over the point in one of the surfaces.
      if (rl == 0 || ru == 0) continue;
      const double zl = layered::height(DL, rl, plan.x, plan.y);
      const double zu = layered::height(DU, ru, plan.x, plan.y);
      const double z = joint.pos[2];
      if (z < zl || z > zu) continue;
      const int32_t n = M.new_node(DPoint3{joint.pos[0], joint.pos[1], z}, 0);
      if (M.jnodelist.size() < g) M.jnodelist.Resize(B.joints.count, B.joints.count);
      M.jnodelist[g].push(n);
      M.nodekind[n] = NodeKind::Joint;
      M.nbdid[n] = g;
      M.set_node_scale(n, nominal_spacing);
      inner.push_unique(n);
    }

    if (!M.domain) TRAP("grid_layer: the final mesh lost its domain");
    shell.check_mesh("GRID_LAYER", 1);
    for (int32_t c = 1; c <= shell.ncells; ++c) {
      if (!shell.cell_live(c)) continue;
      if (shell.nabor(c, 1) != 0 && shell.nabor(c, 2) != 0 && shell.nabor(c, 3) != 0) continue;
      if (FILE* f = thread_debug_file()) {
        std::fprintf(f, "Cell %d has a zero nabor!\n", c);
        shell.print_cell(f, c);
        shell.print_mesh(f, "Incomplete Bounding Mesh", 0);
      }
      if (pd.debug_mesh && !pd.dialogs_suppressed())
        pd.debug_mesh->show_node(&shell, shell.nodix(c, 1), "Incomplete Bounding Mesh", nullptr, true);
      Exec_Error("Incomplete Bounding Mesh");
    }

    if (!front->growfront3(caption, R, k))
      Parse_Error_noloc("Mesh Generation Failed", nullptr, nullptr);

    for (int32_t i = 1; i <= inner.size(); ++i) insert_inner_node(M, inner[i]);

    M.resolve_nabors3(R);
    if (pd.relax3_flag) front->relax_hooks3(R);
    if (M.enodelist.size() == 0) M.build_enodelist();
    run_calls::status_mesh(pd, M, 0, caption, number, k, 0, 0, true);
    if (display) pd.pause_quit(caption, true);
    pd.check_interrupt();
  }
  run_calls::status_mesh(pd, M, 0, layer_label, 0, k, 0, 0, true);
  if (display) pd.pause_quit(layer_label, true);
}
