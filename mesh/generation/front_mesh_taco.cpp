// FrontMesh taco cells: the angle and flag of every front side, the choice,
// tests and closing of tacos, the pinch-out where a closure makes the front
// touch itself, and the taco driver.
#include "control/pde_data.h"  // before the mesh headers: their node kinds hide the domain's classes

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/global_data.h"
#include "control/pde_thread.h"
#include "mesh/generation/front_mesh.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/refinement/core_refine.h"
#include "numerics/point_math.h"

using pm::dot;
using pm::norm;
using pm::operator+;
using pm::operator-;
using pm::operator*;

namespace {

DPoint3 unit(const DPoint3& a) {
  const double l = norm(a);
  return l > 0 ? (1 / l) * a : a;
}

// Heap order: the least angle on top, then the lowest cell and side, as a
// scan in increasing order that keeps the first strictly least would pick.
struct Later {
  template <class K>
  bool operator()(const K& a, const K& b) const {
    if (a.angle != b.angle) return a.angle > b.angle;
    if (a.cell != b.cell) return a.cell > b.cell;
    return a.side > b.side;
  }
};

}  // namespace

void FrontMesh::push_taco_key(int32_t cell, int side) {
  tacoheap_.push_back(TacoKey{tacoangle(cell, side), cell, side});
  std::push_heap(tacoheap_.begin(), tacoheap_.end(), Later{});
}

double FrontMesh::create_taco(Taco& t, int32_t P, int32_t Q, int32_t R, int32_t S) {
  t.tip1 = P;
  t.hinge1 = Q;
  t.hinge2 = R;
  t.tip2 = S;
  t.cell1 = common_cell3(P, Q, R);
  t.cell2 = common_cell3(R, Q, S);
  if (t.cell1 == 0 || t.cell2 == 0) Exec_Error("No Common Cell in create_taco");
  t.side1 = static_cast<uint8_t>(nabor_slot(t.cell1, t.cell2));
  t.side2 = static_cast<uint8_t>(nabor_slot(t.cell2, t.cell1));
  t.angle = t.side1 > 0 && t.cell1 <= tacoangle.I ? tacoangle(t.cell1, t.side1) : 0;
  return t.angle;
}

void FrontMesh::rebuild_tacos(int32_t a) {
  KX_TRACE_THREAD("FrontMesh::rebuild_tacos", front_thread_slot);
  if (a < 1 || a > ncells || !cell_live(a)) return;
  side_tacos(a, false);
}

void FrontMesh::side_tacos(int32_t a, bool later_only) {
  const DPoint3 &u1 = pos[nodix(a, 1)], &u2 = pos[nodix(a, 2)], &u3 = pos[nodix(a, 3)];
  const DPoint3 axes[4] = {{0, 0, 0}, u2 - u3, u3 - u1, u1 - u2};
  for (int k = 1; k <= 3; ++k) {
    const int32_t b = nabor(a, k);
    if (b < 1) {
      print_mesh(debug(), "Illegal Face Mesh (k2=0)", 0);
      Exec_Error("Illegal Face Mesh (k2=0)");
    }
    const int j = nabor_slot(b, a);
    // A leg shared by more than two front faces links one way only.
    if (j < 1) {
      print_mesh(debug(), "Illegal Face Mesh (one-way link)", 0);
      Exec_Error("Illegal Face Mesh (one-way link)");
    }
    if (later_only && b > a && cell_live(b)) continue;
    const double x = faceplane[a].angle_to(faceplane[b], axes[k]);
    tacoangle(a, k) = x;
    tacoangle(b, j) = x;
    uint8_t flag = tacomin < x && x < tacomax ? 1 : 0;
    if (bannedleg[0] > 0) {
      const int32_t e = nodix(a, k), f = nodix(b, j);
      if ((e == bannedleg[0] && f == bannedleg[1]) || (e == bannedleg[1] && f == bannedleg[0]))
        flag = 0;
    }
    tacoflag(a, k) = flag;
    tacoflag(b, j) = flag;
    if (flag) {
      push_taco_key(a, k);
      push_taco_key(b, j);
    }
    if (x < 0) Exec_Error("Negative Taco Angle");
  }
}

void FrontMesh::build_tacos() {
  KX_TRACE_THREAD("FrontMesh::build_tacos", front_thread_slot);
  cell_resize();
  tacoheap_.clear();
  // A side shared by two live cells is worked out once, from the later
  // one: the angle comes out the same from either side, and the earlier
  // one's keys would only be repeats.
  for (int32_t c = 1; c <= ncells; ++c) {
    if (!cell_live(c)) continue;
    side_tacos(c, true);
    if (c % 4096 == 0) {
      test_interrupt();
      if (owner) owner->check_interrupt();
    }
  }
}

bool FrontMesh::pick_taco(Taco& t) {
  KX_TRACE_THREAD("FrontMesh::pick_taco", front_thread_slot);
  double best = 1e300;
  int32_t cell = 0;
  int side = 0;
  while (!tacoheap_.empty()) {
    const TacoKey& top = tacoheap_.front();
    if (top.cell <= ncells && top.cell <= tacoflag.I && cell_live(top.cell) &&
        tacoflag(top.cell, top.side) && tacoangle(top.cell, top.side) == top.angle &&
        top.angle < best) {
      best = top.angle;
      cell = top.cell;
      side = top.side;
      break;  // stays on the heap until its side changes
    }
    std::pop_heap(tacoheap_.begin(), tacoheap_.end(), Later{});
    tacoheap_.pop_back();
  }
  if (cell == 0) {
    t.cell1 = 0;
    t.side1 = 0;
    return false;
  }
  t.cell1 = cell;
  t.side1 = static_cast<uint8_t>(side);
  t.tip1 = nodix(cell, side);
  t.hinge1 = nodix(cell, kTriRotation[side][2]);
  t.hinge2 = nodix(cell, kTriRotation[side][3]);
  t.cell2 = nabor(cell, side);
  t.side2 = static_cast<uint8_t>(nabor_slot(t.cell2, cell));
  t.tip2 = nodix(t.cell2, t.side2);
  t.angle = best;
  return true;
}

bool FrontMesh::valid_taco(const Taco& t) {
  KX_TRACE_THREAD("FrontMesh::valid_taco", front_thread_slot);
  const int32_t P = t.tip1, Q = t.hinge1, R = t.hinge2, S = t.tip2;
  if (boxed) {
    nodeboxes.gather(pos[P], true);
    nodeboxes.gather(pos[S], false);
  }
  const int32_t parents[4] = {parent[P], parent[Q], parent[R], parent[S]};
  if (facecheck) {
    LVector list;
    list.push4(parents[0], parents[1], parents[2], parents[3]);
    if (parentmesh->common_face_of_list(list) >= 1) return false;
  }
  const double L = norm(pos[S] - pos[P]);
  const double d1 = faceplane[t.cell2].distance(pos[P]);
  const double d2 = faceplane[t.cell1].distance(pos[S]);
  const double h = std::min({L, d1, d2});
  const double s = clearance * 0.5 * h / L;
  // A clearance above 1 would take the root of a negative number: the
  // spheroid then degenerates to the sphere on the diagonal.
  const double f = 0.5 - std::sqrt(std::max(0.0, 0.25001 - s * s));
  // The two new faces against the legs, and the spheroid round the
  // diagonal, in one pass over the gathered boxes.
  LegProbe probes[3];
  cut_probe(probes[0], P, R, S, pos[S], false);
  cut_probe(probes[1], P, S, Q, pos[Q], false);
  LegProbe& ball = probes[2];
  ball.kind = kSpheroid;
  std::copy(parents, parents + 4, ball.parents);
  ball.corner[0] = pos[P];
  ball.corner[1] = pos[S];
  ball.focus[0] = (1 - f) * pos[P] + f * pos[S];
  ball.focus[1] = f * pos[P] + (1 - f) * pos[S];
  ball.length = L;
  // The spheroid lies in the ball of radius L / 2 around the diagonal's
  // midpoint; the box round it has a margin far above rounding.
  ball.centre = 0.5 * (pos[P] + pos[S]);
  const double e = 0.5 * L * 1.000001;
  const double c[3] = {ball.centre.x, ball.centre.y, ball.centre.z};
  for (int a = 0; a < 3; ++a) {
    ball.lo[a] = c[a] - e;
    ball.hi[a] = c[a] + e;
  }
  return !legs_meet(probes, 3);
}

int32_t FrontMesh::close_taco(Taco& t) {
  const int32_t P = t.tip1, Q = t.hinge1, R = t.hinge2, S = t.tip2;
  const int32_t c1 = t.cell1, c2 = t.cell2;
  const int32_t tet = parentmesh->make_tetrahedron(parent[P], parent[Q], parent[R], parent[S], region);
  const int32_t f3 = common_cell3(P, S, Q);
  const int32_t f2 = common_cell3(P, R, S);
  set_cell_nodes2(c1, P, Q, S);
  set_cell_nodes2(c2, P, S, R);
  new_nodecell(P, c2);
  new_nodecell(S, c1);
  remove_nodecell(R, c1);
  remove_nodecell(Q, c2);
  naborize2(P);
  naborize2(S);
  check_facing_cells(P, facebdid);
  if (parentmesh->tagged && parentmesh->sbdid_tags.I >= tet) {
    NMatrix& tags = parentmesh->sbdid_tags;
    tags(tet, 1) = static_cast<uint16_t>(facebdid[c2]);
    tags(tet, 4) = static_cast<uint16_t>(facebdid[c1]);
    if (f3 != 0) tags(tet, 3) = static_cast<uint16_t>(facebdid[f3]);
    if (f2 != 0) tags(tet, 2) = static_cast<uint16_t>(facebdid[f2]);
  }
  facebdid[c1] = 0;
  facebdid[c2] = 0;
  if (f3 != 0) facebdid[f3] = 0;
  if (f2 != 0) facebdid[f2] = 0;
  return tet;
}

int FrontMesh::link_taco(Taco& t, const LDVector& border, BoxGrid& grid,
                         const FormulaEvaluation& ev, bool split) {
  KX_TRACE_THREAD("FrontMesh::link_taco", front_thread_slot);
  const int32_t P = t.tip1, Q = t.hinge1, R = t.hinge2, S = t.tip2;
  if (t.cell1 == 0) {
    t.cell1 = common_cell3(P, Q, R);
    t.cell2 = common_cell3(Q, S, R);
    if (t.cell1 == 0 || t.cell2 == 0) Exec_Error("Bad Link Cells");
  }
  const bool diagonal_exists = nearset[P].find(S) != 0;
  if (facecheck && parentmesh->common_face(parent[P], parent[S]) > 0 && !diagonal_exists) return 0;
  auto spacing = [&](const DPoint3& x) {
    return boxed ? parentmesh->boxed_bspace_feature(x, border, grid, bspacelist, ev)
                 : parentmesh->bspace_feature(x, border, bspacelist, ev);
  };
  const double sp = spacing(0.5 * (pos[P] + pos[S]));
  const double scale =
      std::min({sp, parentmesh->nodescale[parent[P]], parentmesh->nodescale[parent[S]]});
  // No leg from Q or R may run through the new face on the other side. A
  // wall's two sides hold copies of one node: a leg to a copy of the new
  // face's corner ends on that corner, it does not cross the face.
  auto same = [&](int32_t w, int32_t a) {
    return w == a || (parent[a] != 0 && parent[w] == parent[a]);
  };
  DPlane G(pos[P], pos[R], pos[S]);
  const LVector& nq = nearset[Q];
  for (int32_t i = 1; i <= nq.size(); ++i) {
    const int32_t w = nq[i];
    if (same(w, P) || same(w, R) || same(w, S)) continue;
    if (G.line_intersection(pos[Q], unit(pos[w] - pos[Q]), true, 100 * sp, 0.1) < 100 * sp)
      return 0;
  }
  DPlane H(pos[P], pos[S], pos[Q]);
  const LVector& nr = nearset[R];
  for (int32_t i = 1; i <= nr.size(); ++i) {
    const int32_t w = nr[i];
    if (same(w, P) || same(w, Q) || same(w, S)) continue;
    if (H.line_intersection(pos[R], unit(pos[w] - pos[R]), true, 100 * sp, 0.1) < 100 * sp)
      return 0;
  }
  if (!valid_taco(t)) return 0;
  // A taco thin against its diagonal whose thinner tip also holds a face
  // turned against the face across from it spans a slot between two walls.
  // Splitting its diagonal would put a node between the walls, a sliver of
  // the spacing from both, and the front stalls round it: the taco closes
  // whole.
  auto across_slot = [&] {
    const double d1 = std::fabs(faceplane[t.cell2].distance(pos[P]));
    const double d2 = std::fabs(faceplane[t.cell1].distance(pos[S]));
    if (!(std::min(d1, d2) < 0.05 * norm(pos[S] - pos[P]))) return false;
    const bool s_thin = d2 <= d1;
    const DPoint3 across = faceplane[s_thin ? t.cell1 : t.cell2].unit_normal();
    const LVector& around = nodecells[s_thin ? S : P];
    for (int32_t i = 1; i <= around.size(); ++i) {
      const int32_t x = around[i];
      if (x == t.cell1 || x == t.cell2 || !cell_live(x)) continue;
      if (dot(faceplane[x].unit_normal(), across) < -0.9) return true;
    }
    return false;
  };
  const bool keep_whole = split && across_slot();
  if (diagonal_exists && common_cell3(P, R, S) == 0 && common_cell3(P, S, Q) == 0)
    return pinchout(t) ? 1 : 0;
  const int32_t c1 = t.cell1, c2 = t.cell2;
  close_taco(t);
  face_data(c1);
  face_data(c2);
  rebuild_tacos(c1);
  rebuild_tacos(c2);
  for (int32_t n : {P, Q, R, S}) rebuild_vertex(n);
  if (split && !keep_whole && norm(pos[S] - pos[P]) > 1.8 * scale && cell_live(c1) &&
      cell_live(c2) &&
      nabor_slot(c1, c2) > 0 && nabor_slot(c2, c1) > 0) {
    SplitNestScope nest(*this, 0);
    const int32_t m = CoreRefine::split_cell2(*this, c1, nabor_slot(c1, c2), c2,
                                              nabor_slot(c2, c1), nullptr, nullptr);
    node_resize();
    nodescale[m] = spacing(pos[m]);
    if (boxed) store_boxkey(m, nodeboxes.insert(m, pos[m]));
    cell_resize();
    parentmesh->resolve_node_nabors3(parent[P]);
    parentmesh->resolve_node_nabors3(parent[S]);
    parent[m] = CoreRefine::split_leg3(*parentmesh, parent[P], parent[S], nest.env);
    // The front side is split already: a volume leg that will not split
    // leaves a front node with no volume node behind it.
    if (parent[m] == 0) Exec_Error("Split Of Taco Diagonal Failed");
    LVector cells;
    cells.assign(nodecells[m]);
    for (int32_t i = 1; i <= cells.size(); ++i) face_data(cells[i]);
    for (int32_t i = 1; i <= cells.size(); ++i) rebuild_tacos(cells[i]);
    for (int32_t n : {m, P, Q, R, S}) rebuild_vertex(n);
  }
  if (owner && owner->getdbflag("LINKCHECK")) link_check("TACO", R);
  return 1;
}

int FrontMesh::simple_taco(int32_t P, int32_t Q, int32_t R, int32_t S) {
  KX_TRACE_THREAD("FrontMesh::simple_taco", front_thread_slot);
  Taco t;
  create_taco(t, P, Q, R, S);
  if (nearset[P].find(S) == 0 || common_cell3(P, R, S) != 0 || common_cell3(P, S, Q) != 0) {
    close_taco(t);
    face_data(t.cell1);
    face_data(t.cell2);
    for (int32_t n : {P, Q, R, S}) rebuild_vertex(n);
    return 1;
  }
  return pinchout(t) ? 1 : 0;
}

void FrontMesh::propagate_renode(int32_t a, int32_t u, int32_t m) {
  KX_TRACE_THREAD("FrontMesh::propagate_renode", front_thread_slot);
  for (int k = 1; k <= 3; ++k) {
    renodelist.push_unique_nonzero(nodix(a, k));
    const int32_t x = nabor(a, k);
    if (x < 1 || !cell_live(x)) continue;
    if (replace_cell_node(x, u, m) != 0) {
      remove_nodecell(u, x);
      new_nodecell(m, x);
      propagate_renode(x, u, m);
    }
  }
}

bool FrontMesh::pinchout(Taco& t) {
  KX_TRACE_THREAD("FrontMesh::pinchout", front_thread_slot);
  const int32_t P = t.tip1, Q = t.hinge1, R = t.hinge2, S = t.tip2;
  LVector around;
  if (common_cells(around, S, P) == 0 || around.size() == 0) return false;
  int32_t B1 = around[1], B2 = around.size() >= 2 ? around[2] : 0;
  const int32_t c1 = t.cell1, c2 = t.cell2;
  if (c1 == 0 || c2 == 0) Exec_Error("No Common Cell");
  // Everything that can refuse is settled before the tetrahedron and the
  // copies are made: a refusal then leaves the front and the volume mesh
  // as they were.
  int F = side_slot2(B1, P, S);
  if (F == 0 && B2 > 0) {
    std::swap(B1, B2);
    F = side_slot2(B1, P, S);
  }
  if (F == 0) Exec_Error("CAN'T MATCH PRIOR CELLS");
  const int32_t W = nodix(B1, F);
  const int32_t K1 = nabor(c1, node_slot(c1, R));
  const int32_t K2 = nabor(c2, node_slot(c2, Q));
  const int32_t N2 = nabor(c2, node_slot(c2, R));  // across (Q, S)
  const int32_t N1 = nabor(c1, node_slot(c1, Q));  // across (R, P)

  const int32_t tet = parentmesh->make_tetrahedron(parent[P], parent[Q], parent[R], parent[S], region);
  if (parentmesh->tagged && parentmesh->sbdid_tags.I >= tet) {
    parentmesh->sbdid_tags(tet, 4) = static_cast<uint16_t>(facebdid[c1]);
    parentmesh->sbdid_tags(tet, 1) = static_cast<uint16_t>(facebdid[c2]);
  }
  facebdid[c1] = 0;
  facebdid[c2] = 0;
  const DPoint3 at_s = pos[S], at_p = pos[P];
  const int32_t S2 = new_node(at_s, nbdid[S]);
  const int32_t P2 = new_node(at_p, nbdid[P]);
  node_resize();
  if (boxed) {
    store_boxkey(S2, nodeboxes.insert(S2, at_s));
    store_boxkey(P2, nodeboxes.insert(P2, at_p));
  }
  parent[S2] = parent[S];
  parent[P2] = parent[P];
  nodescale[S2] = nodescale[S];
  nodescale[P2] = nodescale[P];

  // cell2 = (R, Q, S) becomes (P', Q, S'); cell1 = (P, Q, R) becomes (P, S, R).
  set_cell_nodes2(c2, P2, Q, S2);
  remove_nodecell(R, c2);
  remove_nodecell(S, c2);
  new_nodecell(P2, c2);
  new_nodecell(S2, c2);
  set_cell_nodes2(c1, P, S, R);
  remove_nodecell(Q, c1);
  new_nodecell(S, c1);
  set_nabors(c2, N2, B1, K1, 0);
  set_nabors(c1, K2, N1, B2, 0);
  if (K1 > 0) try_patch_nabor(K1, c1, c2);
  nabor(B1, F) = c2;
  if (K2 > 0) try_patch_nabor(K2, c2, c1);
  if (B2 > 0) try_patch_nabor(B2, B1, c1);

  renodelist.len = 0;
  propagate_renode(c2, S, S2);
  propagate_renode(c2, P, P2);
  for (int32_t n : {R, Q, S, P, S2, P2, W}) naborize2(n);
  check_facing_cells(R, facebdid);
  for (int32_t c : {c1, c2, B1}) face_data(c);
  for (int32_t c : {c1, c2, B1}) rebuild_tacos(c);
  LVector touched;
  touched.assign(renodelist);
  for (int32_t i = 1; i <= touched.size(); ++i) rebuild_vertex(touched[i]);
  if (owner && owner->getdbflag("LINKCHECK")) link_check("PINCHOUT", R);
  return true;
}

int32_t FrontMesh::do_tacos(const LDVector& border, BoxGrid& grid, const FormulaEvaluation& ev,
                            bool split) {
  KX_TRACE_THREAD("FrontMesh::do_tacos", front_thread_slot);
  const bool timing = ms_timing() || (owner && owner->getdbflag("TIMING"));
  uint32_t mark = GlobalData::elapsed_ms(0);
  node_resize();
  cell_resize();
  build_tacos();
  for (int32_t n = 1; n <= nnodes; ++n) rebuild_vertex(n);
  if (timing)
    std::fprintf(debug(), "BUILD_TACOS TIME %d MS\n", static_cast<int>(GlobalData::elapsed_ms(mark)));
  mark = GlobalData::elapsed_ms(0);
  int32_t closed = 0;
  uint8_t attempts = 0;
  Taco t;
  while (pick_taco(t)) {
    if (t.angle < tacomax) {
      ++attempts;
      if (link_taco(t, border, grid, ev, split) != 0)
        ++closed;
      else
        tacoflag(t.cell1, t.side1) = 0;
    } else {
      tacoflag(t.cell1, t.side1) = 0;
    }
    if (attempts == 0) test_interrupt();
  }
  if (timing)
    std::fprintf(debug(), "LINK_TACO TIME = %d MS\n", static_cast<int>(GlobalData::elapsed_ms(mark)));
  return closed;
}
