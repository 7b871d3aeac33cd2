// The split hooks of the computational mesh: the old cells are saved in the
// split elements before a split, and afterwards the new entities take the
// old field's values, the measures are divided and the split codes kept.
#include <algorithm>
#include <vector>

#include "geometry/domain.h"  // before the mesh: its node kinds hide the domain's classes

#include "base/trace.h"
#include "control/pde_data.h"
#include "mesh/model/cell_environment.h"
#include "mesh/model/comp_mesh.h"
#include "numerics/geometric_primitives.h"

namespace {

// The basis functions of local vertex k and of local side k.
uint32_t vertex_bit(int k) {
  return 1u << (k - 1);
}
uint32_t side_bit(int k) {
  return 1u << (k + 3);
}

double signed_area2(const CoreMesh& m, int32_t c) {
  const DPoint3& p = m.pos[m.nodix(c, 1)];
  const DPoint3& q = m.pos[m.nodix(c, 2)];
  const DPoint3& r = m.pos[m.nodix(c, 3)];
  return triangle_area2(p.x, p.y, q.x, q.y, r.x, r.y);
}

}  // namespace

CompMesh::CircleUpdate CompMesh::update_circles_hook = nullptr;

void CompMesh::save_split1(int32_t cell) {
  if (ucoflist.size() > 0 && cofsbuilt) load_element1(cell, splitelements);
}

void CompMesh::save_split2(int32_t cell, int32_t other) {
  if (ucoflist.size() == 0 || !cofsbuilt) return;
  if (other < 1)
    load_element1(cell, splitelements);
  else
    load_element2(cell, other, splitelements);
}

void CompMesh::fill_split1(int32_t a, int32_t k) {
  KX_TRACE_THREAD("CompMesh::fill_split1", thread_slot);
  if (ucoflist.size() > 0 && cofsbuilt) {
    klist.resize(0, 2);
    flist.resize(0, 2);
    // The new node is vertex 2 of a.
    klist.push(a);
    flist.push(static_cast<int32_t>(vertex_bit(2) | DOF_MASK_INTERIOR));
    klist.push(k);
    flist.push(static_cast<int32_t>(DOF_MASK_INTERIOR));
    DVector measures;
    interpolate_split(klist, flist, measures, splitelements, 0);
  }
  if (cellflags[a] & CELL_WARP) cellflags[k] |= CELL_WARP;
  const double m = measure[a] * splitfactor;
  measure[a] = measure[k] = m;
  cellflags[a] |= CELL_SPLITTED;
  cellflags[k] |= CELL_SPLITTED;
  if (splithistory) {
    splitnode[a].push(16 + 2);
    splitnode[k].push(32 + 1);
  }
}

void CompMesh::fix_split2(int32_t a, int r, int32_t b, int rb, int32_t g, int32_t d) {
  KX_TRACE_THREAD("CompMesh::fix_split2", thread_slot);
  const int* R = kTriRotation[r];
  const int* RB = kTriRotation[b >= 1 ? rb : 1];
  if (ucoflist.size() > 0 && cofsbuilt) {
    klist.resize(0, 4);
    flist.resize(0, 4);
    klist.push(a);
    flist.push(static_cast<int32_t>(vertex_bit(R[3]) | side_bit(R[2]) | side_bit(R[1]) |
                                    DOF_MASK_INTERIOR));
    klist.push(d);
    flist.push(static_cast<int32_t>(side_bit(R[1]) | DOF_MASK_INTERIOR));
    if (b >= 1) {
      klist.push(b);
      flist.push(static_cast<int32_t>(side_bit(RB[3]) | DOF_MASK_INTERIOR));
      klist.push(g);
      flist.push(static_cast<int32_t>(DOF_MASK_INTERIOR));
    }
    DVector measures;
    interpolate_split(klist, flist, measures, splitelements, 0);
  }
  place_split_node2(a, R, b, g, d);
  // The half B-P of a on a periodic boundary: the pair goes to image 1,
  // for the image bisection to link.
  if (validsides && sideimaged) {
    const int32_t half = sidix(a, R[1]);
    if (half > 0 && sbdid[half] > 0 && nabor(a, R[1]) < 0)
      splitimages.image[1].add_side(a, R[1], d, R[1]);
  }
  const double ma = measure[a] * splitfactor;
  measure[a] = measure[d] = ma;
  cellflags[a] |= CELL_SPLITTED;
  cellflags[d] |= CELL_SPLITTED;
  if (b >= 1) {
    const double mb = measure[b] * splitfactor;
    measure[b] = measure[g] = mb;
    cellflags[b] |= CELL_SPLITTED;
    cellflags[g] |= CELL_SPLITTED;
  }
  if (splithistory) {
    if (b >= 1) {
      splitnode[a].push(static_cast<uint16_t>(16 + R[3]));
      splitnode[b].push(static_cast<uint16_t>(32 + RB[2]));
      splitnode[g].push(static_cast<uint16_t>(48 + RB[3]));
      splitnode[d].push(static_cast<uint16_t>(64 + R[2]));
    } else {
      splitnode[d].push(static_cast<uint16_t>(16 + R[2]));
      splitnode[a].push(static_cast<uint16_t>(32 + R[3]));
    }
  }
  // The reconnection records of the halves (and their node scales).
  if (refinedata && ucoflist.size() > 0 && update_circles_hook) {
    update_circles_hook(*this, a);
    update_circles_hook(*this, d);
    if (b >= 1) {
      update_circles_hook(*this, b);
      update_circles_hook(*this, g);
    }
  }
}

// A split across a side on a curved domain edge puts the new node onto the
// curve, so the boundary converges to the domain under refinement. A
// straight cell leaves it at the chord midpoint. A curved cell leaves it on
// its quadratic side with a quarter of the bulge on each half, which is the
// same parabola again: the cells would keep the first mesh's boundary
// forever, so the node is pushed onto the curve and each half's bulge is
// taken from the curve afresh. The field was carried before the move: the
// values stay, only the geometry follows the boundary. A move that would
// fold one of the split cells is not made.
void CompMesh::place_split_node2(int32_t a, const int* R, int32_t b, int32_t g, int32_t d) {
  if (ndim != 2 || domain == nullptr) return;
  // Without side tables (a fresh mesh) the cells are straight.
  const bool warped = validsides && curved && (cellflags[a] & CELL_WARP);
  const int32_t P = nodix(a, R[3]);
  if (nodekind[P] != Edge) return;
  const int32_t e = nbdid[P];
  if (e < 1 || e > domain->edges.count) return;
  const class Edge& edge = *domain->edges[e];
  if (edge.shape == edge_line || edge.shape == edge_vline || edge.shape == edge_arc3 ||
      edge.shape == edge_bad)
    return;
  // The halves B-P (a's side opposite A) and P-E (d's side opposite A).
  const int32_t halves[2] = {warped ? sidix(a, R[1]) : 0, warped ? sidix(d, R[1]) : 0};
  if (warped)
    for (int32_t s : halves)
      if (s <= 0 || s > bulge.size() || !(sideflags[s] & SIDE_WARP) || sbdid[s] != e) return;
  const int32_t cells[4] = {a, d, b, g};
  const int ncells_moved = b >= 1 ? 4 : 2;
  double before[4];
  for (int i = 0; i < ncells_moved; ++i) before[i] = signed_area2(*this, cells[i]);
  const DPoint3 old = pos[P];
  DPoint2 q{old.x, old.y};
  edge.push_to_curve(q);
  pos[P].x = q.x;
  pos[P].y = q.y;
  for (int i = 0; i < ncells_moved; ++i) {
    const double after = signed_area2(*this, cells[i]);
    if (!(after * before[i] > 0)) {
      pos[P] = old;
      return;
    }
  }
  if (!warped) return;
  const int32_t ends[2][2] = {{nodix(a, R[2]), P}, {P, nodix(d, R[3])}};
  for (int h = 0; h < 2; ++h) {
    const DPoint3& u = pos[ends[h][0]];
    const DPoint3& v = pos[ends[h][1]];
    const DPoint3 mid{0.5 * (u.x + v.x), 0.5 * (u.y + v.y), 0.5 * (u.z + v.z)};
    DPoint2 c{mid.x, mid.y};
    edge.push_to_curve(c);
    bulge[halves[h]] = DPoint3{c.x - mid.x, c.y - mid.y, 0.0};
  }
}

// The 3-D form: a split of a leg on a curved domain face or edge puts P
// where the curved cells' midsides put their middle points (the same
// projection), so the boundary converges under refinement whether the
// cells are straight or curved; and on curved cells each boundary leg from
// P takes its bulge from the domain afresh instead of a quarter of the old
// one. The field was carried before the move. The move is not made when it
// would fold a cell around P, straight or curved: P stays where the split
// put it (the chord midpoint, or the middle of a curved leg). Rings with a
// periodic or contact face are left alone, so that a split and its image
// still match; so are moving meshes, whose boundary is no longer the domain's,
// and axial extrusions, whose surface functions take the script's
// rotated coordinates, not the mesh's Cartesian ones.
void CompMesh::place_split_node3(int32_t n1, int32_t n2, int32_t P, const CellEnvironment& env) {
  if (ndim != 3 || domain == nullptr || !validlegs || moving || domain->axial) return;
  const int kind = nodekind[P];
  const int32_t id = nbdid[P];
  if (kind == Edge) {
    if (id < 1 || id > domain->edges.count) return;
    const class Edge& e = *domain->edges[id];
    if (e.shape == edge_vline || e.shape == edge_bad) return;
    if (!e.curved_in_plane() && e.shape != edge_arc3) return;
  } else if (kind == Face) {
    if (id < 1 || id > domain->faces.count) return;
    const class Face& f = *domain->faces[id];
    if (!f.curved || !f.function || !f.gradient) return;
  } else {
    return;
  }
  Evaluator* ev = owner ? owner->evaluator : nullptr;
  if (!ev && domain->owner && *domain->owner) ev = (*domain->owner)->evaluator;
  if (!ev) return;

  // The cells around P: the ring's old cells and their new halves.
  std::vector<int32_t> cells;
  for (int32_t i = 1; i <= env.kcells.size(); ++i) {
    if (env.kcells[i] <= 0) continue;
    cells.push_back(env.kcells[i]);
    if (i <= env.lcells.size() && env.lcells[i] > 0) cells.push_back(env.lcells[i]);
  }
  for (int32_t c : cells)
    for (int k = 1; k <= 4; ++k)
      if (nabor(c, k) < 0) return;

  // The curved boundary legs from P, whose bulges follow the move.
  struct Kept {
    int32_t leg;
    DPoint3 bulge;
  };
  std::vector<Kept> legs;
  if (curved)
    for (int32_t c : cells)
      for (int l = 1; l <= 6; ++l) {
        const int32_t L = legix(c, l);
        if (L <= 0 || L > bulge.size() || !(legflags[L] & LEG_WARP) || legkind[L] == Interior)
          continue;
        if (nodix(c, kTetLeg[l][0]) != P && nodix(c, kTetLeg[l][1]) != P) continue;
        bool seen = false;
        for (const Kept& k : legs) seen = seen || k.leg == L;
        if (!seen) legs.push_back({L, bulge[L]});
      }

  // Straight volumes, and for curved cells the least vertex Jacobian.
  auto least_jacobian = [&](int32_t c) {
    double j = 1e300;
    if (cellflags[c] & CELL_WARP)
      for (int t = 1; t <= 4; ++t) j = std::min(j, nodal_jacobian(c, t));
    return j;
  };
  std::vector<double> volume(cells.size()), jacobian(cells.size());
  for (size_t i = 0; i < cells.size(); ++i) {
    volume[i] = cell_volume3(cells[i]);
    jacobian[i] = least_jacobian(cells[i]);
  }

  DVector dist{"dist"};
  DPoint3Vector px{"px"};
  const DPoint3 old = pos[P];
  DPoint3 at = leg_midside3(n1, n2, dist, px, *ev);
  // The edge path's halfway point lies on a chord of the path: lifted once
  // more, the node is on the edge itself.
  if (kind == Edge) put_on_edge3(id, at, P <= nodescale.size() ? nodescale[P] : gspace, *ev);
  pos[P] = at;
  for (const Kept& k : legs) {
    int32_t a = 0, b = 0;
    leg_nodes(a, b, k.leg);
    bulge[k.leg] = leg_bulge3(a, b, dist, px, *ev);
  }
  for (size_t i = 0; i < cells.size(); ++i) {
    const bool folded = !(cell_volume3(cells[i]) * volume[i] > 0) ||
                        (jacobian[i] > 0 && !(least_jacobian(cells[i]) > 0));
    if (!folded) continue;
    pos[P] = old;
    for (const Kept& k : legs) bulge[k.leg] = k.bulge;
    return;
  }
}

void CompMesh::fill_image_split2() {
  KX_TRACE_THREAD("CompMesh::fill_image_split2", thread_slot);
  const BoundarySplit& im1 = splitimages.image[1];  // the image cell and its new cell
  const BoundarySplit& im2 = splitimages.image[2];  // the primary cell and its new cell
  if (im1.count < 1 || im2.count < 1) return;
  const int32_t A1 = im1.cellA[1], B1 = im1.cellB[1], A2 = im2.cellA[1], B2 = im2.cellB[1];
  const int s1 = im1.sideA[1], t1 = im1.sideB[1], s2 = im2.sideA[1], t2 = im2.sideB[1];
  // The two boundaries run opposite ways, so each old half faces the other
  // split's new half.
  nabor(A1, s1) = -B2;
  nabor(B1, t1) = -A2;
  nabor(A2, s2) = -B1;
  nabor(B2, t2) = -A1;
  if (validsides) {
    const int32_t S[4] = {sidix(A1, s1), sidix(B2, t2), sidix(B1, t1), sidix(A2, s2)};
    const int32_t owner[4] = {A1, B2, B1, A2};
    for (int k = 0; k < 4; ++k) {
      const int32_t image = S[k ^ 1];
      if (sideimaged && S[k] > 0 && S[k] <= sideimage.size()) sideimage[S[k]] = image;
      if (S[k] > 0) set_sidecell(S[k], owner[k], -owner[k ^ 1]);
    }
    if (validsiderefs) {
      // Each half's reference node is its old end, not the new node.
      const int slot[4] = {s1, t2, t1, s2};
      const int32_t fresh[4] = {nodix(A1, kTriRotation[s1][3]), nodix(A2, kTriRotation[s2][3]),
                                nodix(A1, kTriRotation[s1][3]), nodix(A2, kTriRotation[s2][3])};
      for (int k = 0; k < 4; ++k) {
        if (S[k] <= 0 || S[k] > srefnode.size()) continue;
        int32_t e1 = 0, e2 = 0;
        cell_side_nodes2(e1, e2, owner[k], slot[k]);
        srefnode[S[k]] = e1 == fresh[k] ? e2 : e1;
      }
    }
  }
  // A badly shaped image half is bisected once more, unless that would cut
  // a periodic or jump side.
  DCircle c1, c2;
  auto metrics = [&](DCircle& c, int32_t cell) {
    const DPoint3 &p = pos[nodix(cell, 1)], &q = pos[nodix(cell, 2)], &r = pos[nodix(cell, 3)];
    c.compute2(DPoint2{p.x, p.y}, DPoint2{q.x, q.y}, DPoint2{r.x, r.y});
  };
  metrics(c1, A1);
  metrics(c2, B1);
  if (std::max(c1.ratio, c2.ratio) <= 5) return;
  const int32_t worse = c1.ratio >= c2.ratio ? A1 : B1;
  const int32_t fresh = nodix(A1, kTriRotation[s1][3]);
  const int slot = node_slot(worse, fresh);
  if (slot > 0 && validsides) {
    const int32_t far = sidix(worse, slot);
    if (far > 0 && (sideflags[far] & (SIDE_JUMP | SIDE_PERIODIC))) return;
  }
  if (refine_cell2_hook) refine_cell2_hook(*this, worse, false);
}
