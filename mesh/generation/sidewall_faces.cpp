// The sidewall faces of a layered domain: meshed by the 2-D node front on
// the face's own surface; or as vertical columns (the face's bottom row,
// top row and the rows of its two vertical edges, with a column spread
// between each inner bottom node and the top node above it, zipped into
// triangles strip by strip); or copied from a periodic partner face.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "control/pde_data.h"
#include "control/run_drivers.h"
#include "equations/element.h"
#include "equations/evaluator.h"
#include "geometry/domain_evaluation.h"
#include "geometry/domain_spec.h"
#include "mesh/generation/front_mesh.h"
#include "mesh/generation/node_front2d.h"
#include "mesh/model/comp_mesh.h"

namespace {

bool is_vertical(const class Edge& e) { return e.shape == edge_vline || e.shape == edge_arc3; }

// The face's mesh, made on first use as the layer code makes it.
CompMesh& face_mesh_of(class Face& f, const CompMesh& mesh) {
  if (!f.mesh) {
    auto* fm = new CompMesh(mesh.owner, 0, mesh.sideimaged);
    fm->domain = mesh.domain;
    fm->set_basis(2, 1, 1);
    fm->tagged = 1;
    fm->maxdim = 3;
    f.mesh = fm;
  }
  auto* face_mesh = dynamic_cast<CompMesh*>(f.mesh);
  if (!face_mesh) Exec_Error("DomainSpec: the face mesh is not a computational mesh");
  return *face_mesh;
}

int32_t joint_node(const CompMesh& m, int32_t joint) {
  if (joint < 1 || joint > m.jnodelist.size() || m.jnodelist[joint].size() < 1) return 0;
  return m.jnodelist[joint][1];
}

uint8_t axial_code(uint8_t axial) { return axial == 'x' ? 7 : axial == 'y' ? 8 : 0; }

double distance3(const DPoint3& a, const DPoint3& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Face node q is mesh node `node` (the rim): the 3-D front finds the
// face's nodes by it.
void assign_rim_node(CompMesh& fm, int32_t q, int32_t node) {
  LVector& a = fm.nodeassign;
  if (a.size() < q) {
    const int32_t old = a.size();
    a.resize(q, q > a.capacity() ? std::max(q, 2 * a.capacity()) : 0);
    for (int32_t i = old + 1; i <= q; ++i) a[i] = 0;
  }
  if (a[q] == 0) a[q] = node;
}

// The face's own nodes (columns, the 2-D front's, split legs) stand for
// no mesh node yet. A rim node that no longer sits on its mesh node (the
// face mesh renumbered under it) loses its entry: the front then matches
// it by place.
void close_assignment(CompMesh& fm, const CompMesh& M, double fuzz) {
  LVector& a = fm.nodeassign;
  const int32_t old = a.size();
  if (old < fm.nnodes) {
    a.resize(fm.nnodes, fm.nnodes);
    for (int32_t i = old + 1; i <= fm.nnodes; ++i) a[i] = 0;
  }
  for (int32_t q = 1; q <= fm.nnodes; ++q) {
    const int32_t n = a[q];
    if (n == 0) continue;
    if (n < 0 || n > M.nnodes || !fm.node_live(q) || distance3(fm.pos[q], M.pos[n]) > fuzz) a[q] = 0;
  }
}

// A sheet that ends inside its region (a feature line's wall) is seen by
// the 3-D front from both sides, which share only the nodes of its free
// vertical edges: a face leg joining two of those nodes off such an edge
// would carry four front triangles and pinch the shell. Each such leg is
// split at its middle, a node of the face's inside that each side gets
// its own copy of.
void split_free_legs(const class Face& f, const Domain& t, CompMesh& fm, Evaluator* evaluator) {
  auto free_edge = [&](int32_t e) {
    if (e < 1 || e > t.edges.count) return false;
    const class Edge& edge = *t.edges[e];
    if (!is_vertical(edge)) return false;
    for (int32_t i = 1; i <= edge.faces.size(); ++i)
      if (std::abs(edge.faces[i]) != f.number) return false;
    return edge.faces.size() > 0;
  };
  auto free_node = [&](int32_t n) {
    const int32_t id = fm.nbdid[n];
    if (fm.nodekind[n] == NodeKind::Edge) return free_edge(id);
    if (fm.nodekind[n] != NodeKind::Joint || id < 1 || id > t.joints.count) return false;
    const LVector& edges = t.joints[id]->edges;
    for (int32_t i = 1; i <= edges.size(); ++i)
      if (free_edge(std::abs(edges[i]))) return true;
    return false;
  };
  bool any_free = false;
  for (int32_t i = 1; i <= f.loops.size() && !any_free; ++i) {
    const int32_t l = f.loops[i];
    if (l < 1 || l > t.loops.count) continue;
    const LVector& edges = t.loops[l]->edges;
    for (int32_t x = 1; x <= edges.size() && !any_free; ++x)
      any_free = free_edge(std::abs(edges[x]));
  }
  if (!any_free) return;

  LVector shared{"shared"};
  bool split = false;
  for (int32_t c = 1; c <= fm.ncells; ++c) {
    if (!fm.cell_live(c)) continue;
    for (int k = 1; k <= 3; ++k) {
      const int32_t a = fm.nodix(c, k), b = fm.nodix(c, k % 3 + 1);
      if (!free_node(a) || !free_node(b)) continue;
      // A leg of the face's rim is shared with the surfaces or the free
      // edges; only inside legs are the face's own.
      if (fm.common_cells(shared, a, b) != 2) continue;
      const int32_t pair[2] = {shared[1], shared[2]};
      DPoint3 mid{(fm.pos[a].x + fm.pos[b].x) / 2, (fm.pos[a].y + fm.pos[b].y) / 2,
                  (fm.pos[a].z + fm.pos[b].z) / 2};
      const double h = (fm.nodescale[a] + fm.nodescale[b]) / 2;
      if (evaluator && f.function && f.gradient)
        Domain::push_to_surface(mid, f.function, f.gradient, *evaluator, h);
      const int32_t m = fm.new_node(mid, 0);
      fm.set_node_scale(m, h);
      for (const int32_t x : pair) {
        // (p, q, o) in the cell's own turn becomes (p, m, o) and (m, q, o).
        const int s = fm.node_slot(x, a), r = fm.node_slot(x, b);
        const int32_t q = (s % 3 + 1 == r) ? b : a;
        const int32_t o = fm.nodix(x, 6 - s - r);
        fm.replace_cell_node(x, q, m);
        fm.remove_nodecell(q, x);
        fm.new_nodecell(m, x);
        fm.make_triangle(m, q, o, fm.cellreg[x]);
      }
      split = true;
      c = 0;  // the cell's legs changed: look again from the start
      break;
    }
  }
  if (split) {
    fm.resolve_nabors2();
    fm.check_mesh("MESH_FACE", 1);
  }
}

}  // namespace

double DomainSpec::avg_normal(DPoint3& sum, const Tree* gradient, const DPoint3& p,
                              Evaluator& evaluator) {
  DPoint3 g{0, 0, 0};
  if (gradient && DomainEvaluation::vector_at(evaluator, gradient, p, g) && std::isfinite(g.x) &&
      std::isfinite(g.y) && std::isfinite(g.z)) {
    sum.x += g.x;
    sum.y += g.y;
    sum.z += g.z;
  }
  return sum.z;
}

int32_t DomainSpec::mesh_face(class Face& f, CompMesh& M, Evaluator& evaluator) {
  KX_TRACE("DomainSpec::mesh_face");
  if (!M.owner || !M.domain) Exec_Error("DomainSpec::mesh_face: mesh without problem or domain");
  PDEData& pd = *M.owner;
  Domain& t = *M.domain;
  CompMesh& fm = face_mesh_of(f, M);
  const double fuzz = limits.fuzz;
  const double spacing = nominal_spacing > 0 ? nominal_spacing : t.nominal_spacing;
  fm.coordsys = axial_code(axial);
  fm.scaled = 1;
  if (evaluator.element) evaluator.element->bind_mesh(&M);
  fm.borders.name = "borders";
  fm.borders.Resize(1, 1);
  fm.borders[1].len = 0;
  fm.gspace = spacing;
  NodeFront2d front(M.owner, &fm, nullptr, spacing, pd.aspect);
  front.formulas = CoreMesh::formula_evaluation(evaluator);
  front.evaluator = &evaluator;
  front.region = 1;
  front.sheetfun = f.function;
  front.sheetgrad = f.gradient;
  front.spaces.assign(f.fspaces);
  for (int32_t r : {f.left, f.right}) {
    if (r < 1 || r > t.regions.count) continue;
    const NVector& more = t.regions[r]->spaces;
    for (int32_t i = 1; i <= more.size(); ++i)
      if (more[i] > 0 && front.spaces.find(more[i]) == 0) front.spaces.push(more[i]);
  }

  // The border, loop by loop, in the loops' own order: each loop closes on
  // itself.
  LDVector& border = fm.borders[1];
  std::vector<std::vector<int32_t>> rings;
  DPoint3 normal{0, 0, 0};
  for (int32_t i = 1; i <= f.loops.size(); ++i) {
    const int32_t l = f.loops[i];
    if (l < 1 || l > t.loops.count) continue;
    const LVector& edges = t.loops[l]->edges;
    std::vector<int32_t> ring;
    for (int32_t x = 1; x <= edges.size(); ++x) {
      const int32_t se = edges[x], e = std::abs(se);
      if (e < 1 || e > t.edges.count || e > M.enodelist.size()) continue;
      const LVector& row = M.enodelist[e];
      const int32_t n = row.size();
      for (int32_t y = 1; y <= n; ++y) {
        const int32_t node = row[se < 0 ? n + 1 - y : y];
        const double h = node <= M.nodescale.size() ? M.nodescale[node] : 0;
        const int32_t q = fm.make_node(M.pos[node], 0, fuzz);
        fm.set_node_scale(q, h);
        fm.nodekind[q] = M.nodekind[node];
        fm.nbdid[q] = M.nbdid[node];
        assign_rim_node(fm, q, node);
        border.find_or_add(q, h);
        if (ring.empty() || ring.back() != q) ring.push_back(q);
      }
      // The rows start and end at the joint nodes (in the mesh's own
      // coordinates, which an axial extrusion has turned Cartesian).
      const class Edge& edge = *t.edges[e];
      for (int32_t j : {edge.joint1, edge.joint2}) {
        const int32_t node = joint_node(M, j);
        if (node > 0) avg_normal(normal, f.gradient, M.pos[node], evaluator);
      }
    }
    if (ring.size() > 1 && ring.front() == ring.back()) ring.pop_back();
    if (ring.size() >= 3) rings.push_back(std::move(ring));
  }
  if (rings.empty()) return 0;
  front.set_mapping(normal, DPoint3{0, 0, 1});

  // Each border node takes the boundary spacing at its place before the
  // front copies it.
  std::vector<double> wanted(static_cast<size_t>(border.size()) + 1, 0);
  front.capscale = 0;
  for (int32_t i = 1; i <= border.size(); ++i) {
    const int32_t q = border.index[i];
    wanted[i] = fm.bspace_feature(fm.pos[q], border, front.spaces, front.formulas);
  }
  for (int32_t i = 1; i <= border.size(); ++i) {
    border.value[i] = wanted[i];
    fm.nodescale[border.index[i]] = wanted[i];
    front.capscale = std::max(front.capscale, wanted[i]);
  }
  for (const std::vector<int32_t>& ring : rings)
    for (size_t k = 0; k < ring.size(); ++k)
      front.activate(ring[k], ring[(k + 1) % ring.size()], f.number, fuzz);
  // The border is complete: the growth's spacing queries search it through
  // an index, as a surface's front does, not entry by entry.
  front.build_border_index();
  if (!front.bifurcate()) return 0;
  front.frontmesh->resolve_nabors1();
  char caption[64];
  std::snprintf(caption, sizeof caption, "FACE %d", f.number);
  if (!front.growfront2(caption, 1)) return 0;
  fm.resolve_nabors2();
  fm.check_mesh("MESH_FACE", 1);
  for (int32_t c = 1; c <= fm.ncells; ++c) fm.cellreg[c] = 1;
  if (pd.relax2_flag) {
    front.relax_hooks(1);
    // The relaxation moves nodes in space: on a curved wall they leave it.
    if (f.function && f.gradient)
      for (int32_t i = 1; i <= fm.nnodes; ++i)
        if (fm.node_live(i) && fm.nodekind[i] == NodeKind::Interior)
          Domain::push_to_surface(fm.pos[i], f.function, f.gradient, evaluator, fm.nodescale[i]);
  }
  split_free_legs(f, t, fm, &evaluator);
  close_assignment(fm, M, fuzz);
  if (M.dbcompmesh) {
    std::snprintf(caption, sizeof caption, "Face %d Layer %d", f.number, f.position);
    run_calls::status_mesh(pd, fm, 3, caption, 0, 0, 0, 0, true);
    pd.pause_quit(caption, 1);
  }
  return 1;
}

int32_t DomainSpec::table_face(class Face& f, CompMesh& mesh, int32_t k) {
  KX_TRACE("DomainSpec::table_face");
  Domain& t = *mesh.domain;
  CompMesh& fm = face_mesh_of(f, mesh);
  const double fuzz = limits.fuzz;
  LVector bottom{"bottomedge"}, top{"topedge"}, down{"downedge"}, up{"upedge"};
  // Joint nodes are shared by the edges that meet there: each list holds a
  // node once, or the strips would get triangles of no area.
  auto front = [](LVector& list, int32_t q) {
    if (list.find(q) == 0) list.insert_at(1, q);
  };
  for (int32_t i = 1; i <= f.loops.size(); ++i) {
    const int32_t l = f.loops[i];
    if (l < 1 || l > t.loops.count) continue;
    const LVector& edges = t.loops[l]->edges;
    for (int32_t x = 1; x <= edges.size(); ++x) {
      const int32_t se = edges[x], e = std::abs(se);
      if (e < 1 || e > t.edges.count || e > mesh.enodelist.size()) continue;
      const class Edge& edge = *t.edges[e];
      const LVector& row = mesh.enodelist[e];
      const int32_t n = row.size();
      for (int32_t y = 1; y <= n; ++y) {
        const int32_t node = row[se < 0 ? n + 1 - y : y];
        const int32_t q = fm.make_node(mesh.pos[node], 0, fuzz);
        fm.set_node_scale(q, node <= mesh.nodescale.size() ? mesh.nodescale[node] : 0);
        fm.nodekind[q] = mesh.nodekind[node];
        fm.nbdid[q] = mesh.nbdid[node];
        assign_rim_node(fm, q, node);
        if (is_vertical(edge)) {
          if (se < 0)
            front(down, q);
          else
            up.push_unique(q);
        } else if (edge.sheet == k) {
          bottom.push_unique(q);
        } else if (edge.sheet > k) {
          front(top, q);
        }
      }
    }
  }
  if (bottom.size() == 0) return 1;
  if (down.size() == 0) down.push(bottom[1]);
  if (up.size() == 0) up.push(bottom[bottom.size()]);
  if (bottom[1] != down[1] && have_window_services())
    window_services().askok(nullptr, nullptr, "SIDEWALL LOOP IS NOT CLOSED!", 1);

  LVector left{"leftcol"}, right{"rightcol"};
  left.copy_from_array(&down[1], down.size());
  DVector dist{"dist"}, scal{"scal"};
  for (int32_t i = 2; i <= bottom.size(); ++i) {
    const int32_t b = bottom[i];
    right.resize(0, -1);
    if (i == bottom.size() || i > top.size()) {
      right.copy_from_array(&up[1], up.size());
    } else {
      const int32_t tn = top[i];
      const DPoint3 pb = fm.pos[b], pt = fm.pos[tn];
      const double hb = fm.nodescale[b];
      const double length = pt.z - pb.z;
      CoreMesh::spreadout(dist, scal, hb, std::fmax(hb, length), fm.nodescale[tn], 1, length, 1.2);
      right.push(b);
      for (int32_t m = 2; m < dist.size(); ++m) {
        const int32_t q = fm.make_node(DPoint3{pb.x, pb.y, pb.z + dist[m]}, 0, fuzz);
        fm.set_node_scale(q, scal[m]);
        right.push(q);
      }
      right.push(tn);
    }
    // The strict test: at equal heights the right column advances.
    int32_t l = 1, r = 1;
    while (l < left.size() || r < right.size()) {
      const double zl = l < left.size() ? fm.pos[left[l + 1]].z : 1e37;
      const double zr = r < right.size() ? fm.pos[right[r + 1]].z : 1e37;
      if (zl < zr) {
        fm.make_triangle(left[l], right[r], left[l + 1], 1);
        ++l;
      } else {
        fm.make_triangle(left[l], right[r], right[r + 1], 1);
        ++r;
      }
    }
    left.copy_from_array(&right[1], right.size());
  }
  fm.resolve_nabors2();
  fm.check_mesh("MONITOR 4b TableFace 3D_DOMAIN", 1);
  split_free_legs(f, t, fm, nullptr);
  close_assignment(fm, mesh, fuzz);
  return 1;
}

void DomainSpec::mirror_face_mesh(class Face& f, Domain& B, CompMesh& M, Evaluator& evaluator) {
  KX_TRACE("DomainSpec::mirror_face_mesh");
  if (f.pimage < 1 || f.pimage > B.faces.count || f.pimage_map < 1 ||
      f.pimage_map > B.periodics.count)
    Exec_Error("DomainSpec::mirror_face_mesh: the face has no periodic partner");
  class Face& g = *B.faces[f.pimage];
  const auto* partner = dynamic_cast<const CompMesh*>(g.mesh);
  if (!partner) Exec_Error("DomainSpec::mirror_face_mesh: the partner face has no mesh");
  const CompMesh& gm = *partner;
  const Periodic& P = *B.periodics[f.pimage_map];
  CompMesh& fm = face_mesh_of(f, M);
  fm.copy_mesh(gm, 0);
  const double lock = B.limits.gridlock;
  LVector around{"around"};
  for (int32_t i = 1; i <= fm.nnodes; ++i) {
    DPoint3 p{0, 0, 0};
    P.forward.apply(p, gm.pos[i]);
    DPoint3 q = p;
    const double h = i <= fm.nodescale.size() ? fm.nodescale[i] : 0;
    if (f.function && f.gradient) Domain::push_to_surface(q, f.function, f.gradient, evaluator, h);
    // The image of a node on a plane wall lies on its partner to rounding;
    // the projection's bisection (which stops within 1e-7 of the spacing)
    // would move it off by up to that much, and the walls would no longer
    // enclose the domain.
    if (distance3(p, q) <= 1e-7 * h) q = p;
    const double miss = distance3(p, q);
    if (miss > lock) {
      double reach = 0;
      gm.node_nabors(around, i);
      for (int32_t k = 1; k <= around.size(); ++k)
        reach = std::fmax(reach, distance3(gm.pos[i], gm.pos[around[k]]));
      if (miss > 1e-4 * reach) Fatal_Error("Periodic faces don't match!");
    }
    fm.pos[i] = q;
    if (fm.nodekind[i] == NodeKind::Joint)
      fm.nbdid[i] = P.joint_pairs.find_second(gm.nbdid[i]);
    else if (fm.nodekind[i] == NodeKind::Edge)
      fm.nbdid[i] = P.edge_pairs.find_second(gm.nbdid[i]);
  }
  // The copy's edge nodes stand for nodes of the image edges' rows: the
  // nearest, when no other node of the row is nearly as close.
  close_assignment(fm, M, 0);
  for (int32_t i = 1; i <= fm.nnodes; ++i) {
    const int32_t e = fm.nbdid[i];
    if (fm.nodekind[i] != NodeKind::Edge || e < 1 || e > M.enodelist.size()) continue;
    const LVector& row = M.enodelist[e];
    int32_t best = 0;
    double d1 = 1e300, d2 = 1e300;
    for (int32_t k = 1; k <= row.size(); ++k) {
      const double d = distance3(fm.pos[i], M.pos[row[k]]);
      if (d < d1) {
        d2 = d1;
        d1 = d;
        best = row[k];
      } else if (d < d2) {
        d2 = d;
      }
    }
    if (best > 0 && (d2 < 1e300 ? d1 < 0.1 * d2 : d1 <= lock)) fm.nodeassign[i] = best;
  }
  // The same sign on both faces: the copy, seen from f, runs the wrong way.
  const int32_t rf = B.get_face_reference(f.number), rg = B.get_face_reference(g.number);
  if (static_cast<int64_t>(rf) * rg > 0)
    for (int32_t c = 1; c <= fm.ncells; ++c) {
      std::swap(fm.nodix(c, 2), fm.nodix(c, 3));
      std::swap(fm.nabor(c, 2), fm.nabor(c, 3));
    }
  fm.check_mesh("PERIODIC FACE", 1);
  if (M.owner) M.owner->check_interrupt();
}
