// Reconnection of a triangle mesh: the evaluations that weigh a side, cell
// or node, and the swaps, edge-side splits, insertions, purges and
// recentering that apply the chosen candidates. Every operation checks
// what it needs before it changes anything, saves the old cells, relinks
// nodes, cells and sides, refits the field on what changed and marks the
// cells relinked.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "geometry/domain.h"
#include "geometry/edge.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/refinement/comp_refine.h"
#include "mesh/refinement/core_refine.h"
#include "mesh/refinement/reconnect.h"
#include "mesh/refinement/reconnect_support.h"
#include "mesh/refinement/ring_cut.h"

using reconnect_support::at;
using reconnect_support::moved;
using reconnect_support::region_allows;
using reconnect_support::side_bit;
using reconnect_support::slot;
using reconnect_support::vertex_bit;

// The domain's edge record (the node kind of the same name hides it).
using DomainEdge = class Edge;

namespace {

// The fallback table is static so that the returned pointer stays valid after the call. Callers
// can therefore dereference the result without a null test, even for a mesh that has no owner.
const BVector* table(const CompMesh& m, BVector PDEData::*t) {
  static const BVector none{"no table"};
  return m.owner ? &(m.owner->*t) : &none;
}

// Without an owner the step is 0. The velocity terms in evaluate_swapside then vanish, and the
// predicted lengths equal the present ones.
double time_step(const CompMesh& m) {
  return m.owner ? m.owner->deltat : 0.0;
}

// Both save_cells and refit ask this, so a mesh whose coefficients are not built is relinked
// without any work on field values.
bool has_values(const CompMesh& m) {
  return m.ucoflist.size() > 0 && m.cofsbuilt;
}

// Loads the old cells into m.splitelements, which refit later interpolates from. It has to run
// before any node, link or position changes, because afterwards the old shapes can no longer be
// read from the mesh.
void save_cells(CompMesh& m, const LVector& cells) {
  if (has_values(m)) m.load_elements(cells, m.splitelements);
}

// Second half of the pair begun by save_cells. It works through klist and flist, so it must come
// after the changed cells have their final nodes, sides and positions and after add_refit has
// named them.
void refit(CompMesh& m) {
  if (!has_values(m)) return;
  DVector measures;
  m.interpolate_split(m.klist, m.flist, measures, m.splitelements, 0);
}

void start_lists(CompMesh& m, int32_t n) {
  m.klist.resize(0, n);
  m.flist.resize(0, n);
}

// The two lists run in parallel: entry i of flist holds the mask of unknowns to refit in cell
// klist[i]. Push to both or neither, or each later mask would go to the wrong cell.
void add_refit(CompMesh& m, int32_t cell, uint32_t mask) {
  m.klist.push(cell);
  m.flist.push(static_cast<int32_t>(mask));
}

// A cell number past the end of the bit set counts as not relinked. The range test must come
// first, since the bit for such a cell does not exist.
bool relinked(const CompMesh& m, int32_t cell) {
  return cell >= 1 && cell <= m.relinkedcells.size() && m.relinkedcells.test(cell);
}

// The live cells of a node, a dead one being the mesh error.
void live_cells_of(CompMesh& m, int32_t node) {
  const LVector& cells = m.nodecells[node];
  for (int32_t i = 1; i <= cells.size(); ++i)
    if (!m.cell_live(cells[i])) m.dead_cell_trap("node", node, cells[i]);
}

// A node past the end of the velocity list counts as at rest, so a mesh without velocities needs
// no special case.
DPoint2 velocity(const CompMesh& m, int32_t n) {
  if (n > m.nodevel.size()) return DPoint2{0, 0};
  return DPoint2{m.nodevel[n].x, m.nodevel[n].y};
}

// The outer neighbour across a side that changes owner: its entry for the
// old owner now names the new one (negated across a periodic link), and
// so do the side and its image.
void move_side_owner(CompMesh& m, int32_t side, int32_t outer, int32_t from, int32_t to) {
  // The sign of a link tells an ordinary neighbour from a periodic one. If cell 7 hands its side
  // to cell 12 and the link is -30, then cell 30 holds -7 and must now hold -12. A link of 0 has
  // no neighbour to patch, but the side record below still changes owner.
  if (outer > 0) m.try_patch_nabor(outer, from, to);
  if (outer < 0) m.try_patch_nabor(-outer, -from, -to);
  if (!m.validsides || side <= 0) return;
  m.fix_sidecell(side, from, to);
  if (m.sideimaged && side <= m.sideimage.size()) {
    // The image side stores the owner negated, so it is patched with both numbers negated. Leaving
    // it out would break the pairing of the two periodic sides.
    const int32_t image = m.sideimage[side];
    if (image > 0) m.fix_sidecell(image, -from, -to);
  }
}

// The edge record of a domain edge number, null outside the domain.
const DomainEdge* domain_edge(const CompMesh& m, int32_t e) {
  // Edge numbers start at 1, and 0 means that a side or node lies on no edge. Callers test for
  // null before they read the record.
  if (!m.domain || e < 1 || e > m.domain->edges.count) return nullptr;
  return m.domain->edges[e];
}

int32_t region_material(const CompMesh& m, int32_t r) {
  // A region without a record gets its own negated number, so two different missing regions do not
  // compare as the same material: regions 3 and 4 give -3 and -4.
  if (!m.domain || r < 1 || r > m.domain->regions.count || !m.domain->regions[r]) return -r;
  return m.domain->regions[r]->material;
}

}  // namespace

// ---- evaluations ----

int CompRefine_2d::evaluate_swapside(CompMesh& m, int32_t s, double& weight) {
  weight = 0;
  if (!m.side_live(s)) return DEADSIDE;
  const int32_t c1 = m.sidecells(s, 1), c2 = m.sidecells(s, 2);
  // An entry of 0 means no cell and a negative one a periodic neighbour. Neither kind of side can
  // be swapped, as both triangles must share the same two nodes.
  if (c1 <= 0 || c2 <= 0) return NOTINTERIOR;
  if (!m.cell_live(c1)) m.dead_cell_trap("side", s, c1);
  if (!m.cell_live(c2)) m.dead_cell_trap("side", s, c2);
  if (m.cellreg[c1] != m.cellreg[c2]) return MATERIALBOUNDARY;
  if (!region_allows(*table(m, &PDEData::swaplegs), m.cellreg[c1])) return FLAGOFF;
  // The swap itself does not look at sbdid, so the question whether a side on a domain edge may go
  // is settled here: an edge with a boundary condition set refuses.
  if (m.sbdid[s] > 0) {
    const DomainEdge* e = domain_edge(m, m.sbdid[s]);
    if (!e || e->bcset != 0) return BADBOUNDARY;
    std::fprintf(m.debug(), "Side %d Removed from Edge %d by Relink\n", s, m.sbdid[s]);
    // Inside one region the side is an ordinary interior side from now on.
    m.sbdid[s] = 0;
    m.sidekind[s] = Interior;
  }
  const int a = m.find_nabor_slot(c1, c2), b = m.find_nabor_slot(c2, c1);
  if (a == 0 || b == 0) return NOTINTERIOR;
  // Side k of a cell lies opposite its vertex k. The first cell is thus (P, L, M) and the second
  // (Q, M, L), with L-M as the present diagonal and P-Q as the one that would replace it.
  const int32_t P = m.nodix(c1, a), L = m.nodix(c1, slot(a, 1)), M = m.nodix(c1, slot(a, 2));
  const int32_t Q = m.nodix(c2, b);
  const double dt = time_step(m);
  const DPoint2 p = at(m, P), q = at(m, Q), l = at(m, L), mm = at(m, M);
  const DPoint2 vp = velocity(m, P), vq = velocity(m, Q), vl = velocity(m, L), vm = velocity(m, M);
  const double dnew = (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y);
  // First-order estimate of the squared length after the step; the term in dt squared is dropped.
  // Ends 1 apart that close at speed 0.5 with dt 0.1 give 1 - 2 * 0.1 * 0.5 = 0.9, against an
  // exact 0.9025.
  const double dnew1 = dnew + 2 * dt * ((q.x - p.x) * (vq.x - vp.x) + (q.y - p.y) * (vq.y - vp.y));
  const double dold = (l.x - mm.x) * (l.x - mm.x) + (l.y - mm.y) * (l.y - mm.y);
  const double dold1 =
      dold + 2 * dt * ((mm.x - l.x) * (vm.x - vl.x) + (mm.y - l.y) * (vm.y - vl.y));
  if (dnew1 > dold1) return WORSELENGTH;
  DPoint2 cross{0, 0};
  // The diagonals have to cross inside the quadrilateral; otherwise the swap would fold one
  // triangle over the other. Testing dnew here also protects the division below.
  if (dnew <= 0 || segments_cross2(l, mm, p, q, cross, 0.001) == 0) return CONCAVE;
  const double now = dold / dnew;
  // Uses the better of the present and the predicted ratio of squared lengths. The weight reaches
  // 1 when the old diagonal is 1.2 times the new one in squared length: 2.4 against 1 gives 2. The
  // linear estimate can fall to zero or below, and then the present ratio stands alone.
  weight = (dnew1 > 0 ? std::max(dold1 / dnew1, now) : now) / 1.2;
  return RECONNECTOK;
}

// The weight compares half the side with the mean node scale of its ends, so it is 1 when the side
// is twice that mean. Length 3 with scales 1 and 2 gives 0.5 * 3 / 1.5 = 1.
int CompRefine_2d::evaluate_splitside(CompMesh& m, int32_t s, double& weight) {
  weight = 0;
  if (!m.side_live(s)) return DEADLEG;
  if (m.sidekind[s] != Edge) return BLOCKED;
  for (int i = 1; i <= 2; ++i) {
    const int32_t c = m.sidecells(s, i);
    // Entries of 0 or below name no cell of this side, so they have no region that could object.
    if (c <= 0) continue;
    if (!m.cell_live(c)) m.dead_cell_trap("side", s, c);
    if (!region_allows(*table(m, &PDEData::splitlegs), m.cellreg[c])) return FLAGOFF;
  }
  int32_t a = 0, b = 0;
  m.side_nodes2(a, b, s);
  if (a <= 0 || b <= 0 || std::max(a, b) > m.nodescale.size()) return BADRECONNECT;
  const double mean = 0.5 * (m.nodescale[a] + m.nodescale[b]);
  // Written as a negated test so that a NaN mean is refused as well as zero or a negative one.
  if (!(mean > 0)) return BADRECONNECT;
  const DPoint2 p = at(m, a), q = at(m, b);
  weight = 0.5 * std::hypot(q.x - p.x, q.y - p.y) / mean;
  // The distance between the ends is the chord, which is shorter than a curved side, so a warped
  // side is weighted up by a fifth.
  if (m.sideflags[s] & SIDE_WARP) weight *= 1.2;
  return RECONNECTOK;
}

// The weight is half the product of excess area and elongation. A cell with twice its reference
// area and a longest side 1.5 times the shortest scores 0.5 * 2 * 1.5 = 1.5.
int CompRefine_2d::evaluate_insert_2dnode(CompMesh& m, int32_t c, double& weight) {
  weight = 0;
  if (!m.cell_live(c)) return DEADCELL;
  if (!region_allows(*table(m, &PDEData::insertnodes), m.cellreg[c])) return FLAGOFF;
  if (c > m.circles.length || c > m.refarea.size()) return BADRECONNECT;
  const DCircle& k = m.circles[c];
  if (k.area < 0) return INVERTED;
  const double shortest = k.side[k.shortest];
  if (!(m.refarea[c] > 0) || !(shortest > 0)) return BADRECONNECT;
  weight = 0.5 * (k.area / m.refarea[c]) * (k.side[k.longest] / shortest);
  return RECONNECTOK;
}

// The weight grows as the node comes close to a side opposite it. With scale 0.6 and a least
// distance of 0.1 it is 0.6 / 0.1 / 3 = 2, and it is 1 when that distance is a third of the scale.
int CompRefine_2d::evaluate_purge_2dnode(CompMesh& m, int32_t n, double& weight) {
  weight = 0;
  if (!m.node_live(n)) return DEADNODE;
  const int kind = m.nodekind[n];
  // A node on a domain edge qualifies only if the edge is straight, has a region on both sides and
  // separates equal materials. Removing it then changes neither the outline nor a material
  // interface.
  if (kind == Edge) {
    const DomainEdge* e = domain_edge(m, m.nbdid[n]);
    if (!e || e->left <= 0 || e->right <= 0) return NOTINTERIOR;
    if (e->shape != edge_line) return NOTFLAT;
    if (region_material(m, e->left) != region_material(m, e->right)) return NOTINTERIOR;
  } else if (kind != Interior) {
    return NOTINTERIOR;
  }
  const LVector& cells = m.nodecells[n];
  if (cells.size() == 0) return NOTINTERIOR;
  for (int32_t i = 1; i <= cells.size(); ++i) {
    if (!region_allows(*table(m, &PDEData::purgenodes), m.cellreg[cells[i]])) return FLAGOFF;
    if (!m.cell_live(cells[i])) m.dead_cell_trap("node", n, cells[i]);
  }
  double d = 1e37;
  const DPoint2 p = at(m, n);
  for (int32_t i = 1; i <= cells.size(); ++i) {
    const int32_t c = cells[i];
    const int k = m.node_slot(c, n);
    if (k == 0) continue;
    double l = signed_line_distance2(p, at(m, m.nodix(c, slot(k, 1))), at(m, m.nodix(c, slot(k, 2))));
    const int32_t side = m.validsides ? m.sidix(c, k) : 0;
    if (side > 0 && (m.sideflags[side] & SIDE_WARP) && side <= m.bulge.size()) {
      const DPoint3& w = m.bulge[side];
      // The bulge may bring the side closer to the node, so its full length is subtracted. The
      // floor of a tenth keeps a large bulge from driving a positive distance to zero or below.
      l = std::max(l - std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z), 0.1 * l);
    }
    d = std::min(d, l);
    // An inverted cell in xcircles shrinks the distance a hundredfold, which raises the weight by
    // the same factor and moves the node up among the candidates.
    if (c <= m.xcircles.length && m.xcircles[c].area < 0) d *= 0.01;
  }
  if (n > m.nodescale.size()) return BADRECONNECT;
  weight = m.nodescale[n] / d / 3;
  return RECONNECTOK;
}

// The weight is the spread of cell quality round the node: ratios between 2 and 4 give 2. With no
// cells, rmax stays 0 and the weight is 0.
int CompRefine_2d::evaluate_recenter_2dnode(CompMesh& m, int32_t n, double& weight) {
  weight = 0;
  if (!m.node_live(n)) return DEADNODE;
  if (m.nodekind[n] != Interior) return NOTINTERIOR;
  const LVector& cells = m.nodecells[n];
  double rmax = 0, rmin = 1e37;
  for (int32_t i = 1; i <= cells.size(); ++i) {
    const int32_t c = cells[i];
    if (!m.cell_live(c)) m.dead_cell_trap("node", n, c);
    if (!region_allows(*table(m, &PDEData::recenternodes), m.cellreg[c])) return FLAGOFF;
    if (c > m.circles.length) return BADRECONNECT;
    rmax = std::max(rmax, m.circles[c].ratio);
    rmin = std::min(rmin, m.circles[c].ratio);
  }
  weight = rmin > 0 ? rmax / rmin : 0;
  return RECONNECTOK;
}

// ---- swap ----

int CompRefine_2d::swap_side(CompMesh& m, int32_t s, Evaluator* ev) {
  KX_TRACE_THREAD("CompRefine_2d::swap_side", m.thread_slot);
  if (!m.side_live(s)) return DEADSIDE;
  const int32_t c1 = m.sidecells(s, 1), c2 = m.sidecells(s, 2);
  if (c1 <= 0 || c2 <= 0) return NOTINTERIOR;
  if (!m.cell_live(c1)) m.dead_cell_trap("side", s, c1);
  if (!m.cell_live(c2)) m.dead_cell_trap("side", s, c2);
  // Candidates are weighed before earlier operations are applied, so a cell relinked since then no
  // longer matches its evaluation and is left alone.
  if (relinked(m, c1) || relinked(m, c2)) return BUSYCELL;
  const int a = m.find_nabor_slot(c1, c2), b = m.find_nabor_slot(c2, c1);
  if (a == 0 || b == 0) return NOTINTERIOR;
  const int a1 = slot(a, 1), a2 = slot(a, 2), b1 = slot(b, 1), b2 = slot(b, 2);
  const int32_t P = m.nodix(c1, a), L = m.nodix(c1, a1), M = m.nodix(c1, a2);
  const int32_t Q = m.nodix(c2, b);
  const double dt = time_step(m);
  // The new cells (P, Q, M) and (P, L, Q): positive now and after the move.
  if (triangle_area2(at(m, P), at(m, Q), at(m, M)) <= 0 ||
      triangle_area2(at(m, P), at(m, L), at(m, Q)) <= 0)
    return INVERTED;
  DCircle n1, n2;
  // The same two triangles again, with their nodes carried forward by the time step. A swap that
  // is good now but inverts during the move is refused.
  n1.compute2(moved(m, P, dt), moved(m, Q, dt), moved(m, M, dt));
  n2.compute2(moved(m, P, dt), moved(m, L, dt), moved(m, Q, dt));
  if (n1.area < 0 || n2.area < 0) return INVERTED;
  // Compares the worse new cell with the worse old one, so one poor cell cannot hide behind a good
  // one. The test is skipped if either old cell has no entry in xcircles.
  if (c1 <= m.xcircles.length && c2 <= m.xcircles.length &&
      std::max(n1.ratio, n2.ratio) > std::max(m.xcircles[c1].ratio, m.xcircles[c2].ratio))
    return WORSERATIO;

  LVector saved{"swap cells"};
  saved.push(c1);
  saved.push(c2);
  save_cells(m, saved);

  // Read the outer links and sides before anything is overwritten. out1 lies across Q-M and goes
  // from c2 to c1; out2 lies across P-L and goes from c1 to c2. The sides M-P and L-Q stay with
  // their cells.
  const int32_t out1 = m.nabor(c2, b2), out2 = m.nabor(c1, a2);
  const int32_t t1 = m.validsides ? m.sidix(c2, b2) : 0;
  const int32_t t2 = m.validsides ? m.sidix(c1, a2) : 0;
  // Replacing one node in each cell is enough: (P, L, M) becomes (P, Q, M), and (Q, M, L) becomes
  // (Q, P, L). Both keep their orientation.
  m.nodix(c1, a1) = Q;
  m.nodix(c2, b1) = P;
  m.nabor(c1, a) = out1;
  m.nabor(c1, a2) = c2;
  m.nabor(c2, b) = out2;
  m.nabor(c2, b2) = c1;
  move_side_owner(m, t1, out1, c2, c1);
  move_side_owner(m, t2, out2, c1, c2);
  if (m.validsides) {
    m.sidix(c1, a) = t1;
    // The side record s is reused for the new diagonal. Its two cells are still c1 and c2, so
    // sidecells needs no change.
    m.sidix(c1, a2) = s;
    m.sidix(c2, b) = t2;
    m.sidix(c2, b2) = s;
    if (m.validsiderefs && s <= m.srefnode.size()) m.srefnode[s] = P;
    // The bulge belonged to the old diagonal. The new one starts straight, so both the vector and
    // the flag are cleared.
    if (s <= m.bulge.size()) m.bulge[s] = DPoint3{0, 0, 0};
    m.sideflags[s] &= static_cast<uint8_t>(~SIDE_WARP);
  }
  // The old diagonal's ends lose one cell each and the new one's ends gain one. These lists must
  // agree with nodix, because purging and recentering walk them.
  m.remove_nodecell(M, c2);
  m.remove_nodecell(L, c1);
  m.new_nodecell(P, c2);
  m.new_nodecell(Q, c1);
  m.splitnode[c1].len = 0;
  m.splitnode[c2].len = 0;
  if (m.dbrefine) std::fprintf(m.debug(), "SWAP LINKS cells (%d,%d)\n", c1, c2);

  start_lists(m, 2);
  // No node moved, so vertex values stay. What needs a refit is the new diagonal, which is side a2
  // in one cell and b2 in the other, and the two interiors.
  add_refit(m, c1, side_bit(a2) | DOF_MASK_INTERIOR);
  add_refit(m, c2, side_bit(b2) | DOF_MASK_INTERIOR);
  refit(m);
  CoreRefine::fix_bflag2(m, c1);
  CoreRefine::fix_bflag2(m, c2);
  CompRefine::mark_relinked(m, c1, ev);
  CompRefine::mark_relinked(m, c2, ev);
  return RECONNECTOK;
}

// ---- split of a side on a domain edge ----

int CompRefine_2d::split_side(CompMesh& m, int32_t s, Evaluator* ev) {
  KX_TRACE_THREAD("CompRefine_2d::split_side", m.thread_slot);
  if (!m.side_live(s)) return DEADLEG;
  for (int i = 1; i <= 2; ++i) {
    const int32_t c = m.sidecells(s, i);
    if (c > 0 && !m.cell_live(c)) m.dead_cell_trap("side", s, c);
  }
  int32_t a = 0, b = 0;
  m.side_nodes2(a, b, s);
  SplitNestScope nest(m, 0);
  // split_side_between creates the node and relinks the cells itself. A result of 0 or below means
  // that no node was made, and nothing is marked.
  const int32_t P = CoreRefine::split_side_between(m, a, b);
  if (P <= 0) return BADRECONNECT;
  LVector cells{"split cells"};
  cells.assign(m.nodecells[P]);
  for (int32_t i = 1; i <= cells.size(); ++i) CompRefine::mark_relinked(m, cells[i], ev);
  return RECONNECTOK;
}

// ---- insertion ----

int CompRefine_2d::insert_2dnode(CompMesh& m, int32_t K, Evaluator* ev) {
  KX_TRACE_THREAD("CompRefine_2d::insert_2dnode", m.thread_slot);
  if (!m.cell_live(K)) return DEADCELL;
  if (relinked(m, K)) return BUSYCELL;
  if (K > m.circles.length || !m.validsides) return BADRECONNECT;
  // X is the vertex opposite the shortest side Y-Z, so Kzx and Kxy lie across the two longer
  // sides, Z-X and X-Y.
  const int s = m.circles[K].shortest;
  const int32_t X = m.nodix(K, s), Y = m.nodix(K, slot(s, 1)), Z = m.nodix(K, slot(s, 2));
  const int32_t Kzx = m.nabor(K, slot(s, 1)), Kxy = m.nabor(K, slot(s, 2));
  // Both neighbours must be real, distinct cells. A periodic link is negative and is refused here,
  // since the new node would also need an image.
  if (Kzx <= 0 || Kxy <= 0 || Kzx == Kxy) return BADBOUNDARY;
  if (m.cellreg[Kzx] != m.cellreg[K] || m.cellreg[Kxy] != m.cellreg[K]) return BADBOUNDARY;
  if (relinked(m, Kzx) || relinked(m, Kxy)) return BUSYCELL;
  // The two sides at X become spokes of the new node: they must be plain
  // interior sides.
  for (int d = 1; d <= 2; ++d) {
    const int32_t side = m.sidix(K, slot(s, d));
    if (side <= 0 || m.sidekind[side] != Interior || m.sbdid[side] > 0 ||
        (m.sideflags[side] & (SIDE_WARP | SIDE_PERIODIC | SIDE_JUMP)))
      return BADBOUNDARY;
  }
  const int jzx = m.find_nabor_slot(Kzx, K), jxy = m.find_nabor_slot(Kxy, K);
  if (jzx == 0 || jxy == 0) return BADBOUNDARY;
  const int32_t Pzx = m.nodix(Kzx, jzx), Pxy = m.nodix(Kxy, jxy);
  // The star of the new node at K's centroid must hold only positive cells.
  const DPoint2 x = at(m, X), y = at(m, Y), z = at(m, Z), pzx = at(m, Pzx), pxy = at(m, Pxy);
  const DPoint2 nn{(x.x + y.x + z.x) / 3, (x.y + y.y + z.y) / 3};
  if (triangle_area2(nn, y, z) <= 0 || triangle_area2(nn, z, pzx) <= 0 || triangle_area2(pzx, x, nn) <= 0 ||
      triangle_area2(x, pxy, nn) <= 0 || triangle_area2(nn, pxy, y) <= 0)
    return INVERTED;
  if (m.dbrefine) {
    LVector list{"cells"};
    list.push(K);
    list.push(Kzx);
    list.push(Kxy);
    std::fprintf(m.debug(), "INSERT NODE ");
    m.print_cell_list(m.debug(), list);
  }
  const int32_t cells[3] = {K, Kzx, Kxy};
  // The ring runs once round the three cells in their own orientation. insert_node_in_ring unpacks
  // both arrays by position, so the order matters.
  const int32_t ring[5] = {X, Pxy, Y, Z, Pzx};
  insert_node_in_ring(m, cells, ring, ev);
  return RECONNECTOK;
}

void CompRefine_2d::insert_node_in_ring(CompMesh& m, const int32_t cells[3], const int32_t ring[5],
                                        Evaluator* ev) {
  const int32_t K = cells[0], Kzx = cells[1], Kxy = cells[2];
  const int32_t X = ring[0], Pxy = ring[1], Y = ring[2], Z = ring[3], Pzx = ring[4];
  LVector saved{"insert cells"};
  for (int i = 0; i < 3; ++i) saved.push(cells[i]);
  // Three old cells are saved, but five are refitted: the new node's star covers the same area as
  // K, Kzx and Kxy.
  save_cells(m, saved);
  start_lists(m, 5);

  DPoint3 centre{0, 0, 0};
  if (m.gbasis) {
    DVector values;
    centre = m.cell_centroid(K, values);
  } else {
    for (int k = 1; k <= 3; ++k) {
      const DPoint3& p = m.pos[m.nodix(K, k)];
      centre = DPoint3{centre.x + p.x / 3, centre.y + p.y / 3, centre.z + p.z / 3};
    }
  }
  const int32_t N = m.new_node(centre, 0);
  if (m.scaled && std::max({N, X, Y, Z}) <= m.nodescale.size())
    m.nodescale[N] = (m.nodescale[X] + m.nodescale[Y] + m.nodescale[Z]) / 3;

  // The outer links of the two ring sides at X that go to the new cells.
  const int kz = m.node_slot(Kzx, Z), ky = m.node_slot(Kxy, Y);
  const int32_t outz = m.nabor(Kzx, kz), outy = m.nabor(Kxy, ky);
  const int32_t sidez = m.sidix(Kzx, kz), sidey = m.sidix(Kxy, ky);

  // The new node takes the place of X in all three cells. The sides K shares with Kzx and Kxy
  // become the spokes N-Z and N-Y with their links intact; the gap left towards X is filled by T1
  // and T2.
  m.replace_cell_node(K, X, N);
  m.replace_cell_node(Kzx, X, N);
  m.replace_cell_node(Kxy, X, N);
  const int32_t region = m.cellreg[K];
  const int32_t T1 = m.make_triangle(Pzx, X, N, region);
  const int32_t T2 = m.make_triangle(X, Pxy, N, region);
  m.cellmat[T1] = m.cellmat[T2] = m.cellmat[K];
  const int32_t sA = m.new_side(Kzx, T1);  // N-Pzx
  const int32_t sB = m.new_side(T1, T2);   // X-N
  const int32_t sC = m.new_side(T2, Kxy);  // N-Pxy

  // Kzx = (N, Z, Pzx): its side opposite Z is now the spoke N-Pzx.
  m.nabor(Kzx, kz) = T1;
  m.sidix(Kzx, kz) = sA;
  // Kxy = (Y, N, Pxy): its side opposite Y is now the spoke N-Pxy.
  m.nabor(Kxy, ky) = T2;
  m.sidix(Kxy, ky) = sC;
  // T1 = (Pzx, X, N), T2 = (X, Pxy, N).
  m.nabor(T1, 1) = T2;
  m.nabor(T1, 2) = Kzx;
  m.nabor(T1, 3) = outz;
  m.sidix(T1, 1) = sB;
  m.sidix(T1, 2) = sA;
  m.sidix(T1, 3) = sidez;
  m.nabor(T2, 1) = Kxy;
  m.nabor(T2, 2) = T1;
  m.nabor(T2, 3) = outy;
  m.sidix(T2, 1) = sC;
  m.sidix(T2, 2) = sB;
  m.sidix(T2, 3) = sidey;
  // The outer cells still name Kzx and Kxy as neighbours. Without this step their links and side
  // records would point at cells that no longer touch them.
  move_side_owner(m, sidez, outz, Kzx, T1);
  move_side_owner(m, sidey, outy, Kxy, T2);

  m.new_nodecells(N, {K, Kzx, Kxy, T1, T2});
  // X keeps no corner in the three old cells, and its only cells inside the ring are now T1 and
  // T2.
  m.remove_nodecell(X, K);
  m.remove_nodecell(X, Kzx);
  m.remove_nodecell(X, Kxy);

  if (m.validsiderefs) {
    // Each of the five spokes takes its ring end as reference node. The first two are found
    // through K, as the sides opposite Z and Y.
    const int32_t spokes[5][2] = {{m.sidix(K, m.node_slot(K, Z)), Y},
                                  {m.sidix(K, m.node_slot(K, Y)), Z},
                                  {sA, Pzx},
                                  {sB, X},
                                  {sC, Pxy}};
    for (const auto& spoke : spokes)
      if (spoke[0] > 0 && spoke[0] <= m.srefnode.size()) m.srefnode[spoke[0]] = spoke[1];
  }

  const int kn = m.node_slot(K, N);
  // K carries the new node's vertex value and the spokes N-Y and N-Z; the entries after it take
  // one further spoke each, and T2 has just its interior. Each new unknown is thus asked for once.
  add_refit(m, K, vertex_bit(kn) | side_bit(slot(kn, 1)) | side_bit(slot(kn, 2)) | DOF_MASK_INTERIOR);
  add_refit(m, Kzx, side_bit(kz) | DOF_MASK_INTERIOR);
  add_refit(m, Kxy, side_bit(ky) | DOF_MASK_INTERIOR);
  add_refit(m, T1, side_bit(1) | DOF_MASK_INTERIOR);
  add_refit(m, T2, DOF_MASK_INTERIOR);
  const int32_t all[5] = {K, Kzx, Kxy, T1, T2};
  for (int32_t c : all) CoreRefine::fix_bflag2(m, c);
  refit(m);
  for (int32_t c : all) CompRefine::mark_relinked(m, c, ev);
}

// ---- purge ----

int CompRefine_2d::purge_2dnode(CompMesh& m, int32_t n, Evaluator* ev) {
  KX_TRACE_THREAD("CompRefine_2d::purge_2dnode", m.thread_slot);
  if (!m.node_live(n)) return DEADNODE;
  if (!m.validsides) return BADCUTUP;
  live_cells_of(m, n);
  const int32_t count = m.nodecells[n].size();
  for (int32_t i = 1; i <= count; ++i)
    if (relinked(m, m.nodecells[n][i])) return BUSYCELL;
  // A closed ring of cells round the node (an open one is a boundary).
  if (count < 3 || m.order_nodecells(n) != m.nodecells[n][1]) return NOTINTERIOR;
  LVector old{"purged cells"};
  old.assign(m.nodecells[n]);
  LVector ring{"purge ring"};
  m.node_nabors(ring, n);
  // A closed ring has as many nodes as cells. A mismatch means the lists do not describe a simple
  // ring, and it is refused while the mesh is still untouched.
  if (ring.size() < 2 || ring.size() != count) return BADCUTUP;
  RingCut cut;
  cut.init();
  const int triangles = cut.cut_ring(m, n, ring, 2, RingCut::no_forbidden(), false);
  if (triangles <= 0) return BADCUTUP;
  // The whole cut is checked before the first cell is made, so a refusal leaves nothing to undo.
  for (int t = 1; t <= triangles; ++t)
    if (triangle_area2(at(m, cut.cutnodes(t, 1)), at(m, cut.cutnodes(t, 2)), at(m, cut.cutnodes(t, 3))) <=
        0)
      return BADCUTUP;
  if (m.dbrefine)
    std::fprintf(m.debug(), "PURGE NODE %d (%g,%g)\n", n, m.pos[n].x, m.pos[n].y);

  save_cells(m, old);
  // The ring sides with their outer links: cell old[i] holds the ring pair
  // (ring[i], ring[i + 1]) opposite the node.
  struct RingSide {
    int32_t a, b, side, outer, cell;
  };
  std::vector<RingSide> sides;
  for (int32_t i = 1; i <= count; ++i) {
    const int32_t c = old[i];
    const int k = m.node_slot(c, n);
    sides.push_back({m.nodix(c, slot(k, 1)), m.nodix(c, slot(k, 2)), m.sidix(c, k), m.nabor(c, k), c});
  }
  // All new cells take the region and material of the first old cell.
  const int32_t region = m.cellreg[old[1]], material = m.cellmat[old[1]];
  std::vector<int32_t> made;
  std::vector<uint32_t> masks;
  for (int t = 1; t <= triangles; ++t) {
    const int32_t v[3] = {cut.cutnodes(t, 1), cut.cutnodes(t, 2), cut.cutnodes(t, 3)};
    const int32_t c = m.make_triangle(v[0], v[1], v[2], region);
    m.cellmat[c] = material;
    made.push_back(c);
    masks.push_back(DOF_MASK_INTERIOR);
    for (int k = 1; k <= 3; ++k) {
      const int32_t p = v[k % 3], q = v[(k + 1) % 3];  // side k runs from vertex k+1 to k+2
      const RingSide* rs = nullptr;
      for (const RingSide& r : sides)
        if (r.a == p && r.b == q) rs = &r;
      if (rs) {
        m.sidix(c, k) = rs->side;
        m.nabor(c, k) = rs->outer;
        move_side_owner(m, rs->side, rs->outer, rs->cell, c);
        if (rs->side > 0) {
          if (m.sidekind[rs->side] == Edge) m.cellflags[c] |= CELL_BOUND;
          if (m.sideflags[rs->side] & SIDE_WARP) m.cellflags[c] |= CELL_WARP;
        }
        continue;
      }
      bool linked = false;
      // Two triangles of the cut run along their common side in opposite directions, hence the
      // search for q to p. The last entry of made is the cell itself and is left out.
      for (size_t e = 0; e + 1 < made.size() && !linked; ++e) {
        const int32_t o = made[e];
        const int ko = m.find_side_slot2(o, q, p);
        if (ko == 0) continue;
        m.sidix(c, k) = m.sidix(o, ko);
        m.nabor(c, k) = o;
        m.nabor(o, ko) = c;
        // The side was created with 0 as its second cell when the earlier triangle was built; that
        // place is filled now. The refit bit goes to the earlier cell alone, so the side is not
        // asked for twice.
        m.set_sidecell(m.sidix(o, ko), o, c);
        masks[e] |= side_bit(ko);
        linked = true;
      }
      if (!linked) {
        // First of the two triangles to reach this cut side. It creates the record and leaves the
        // neighbour 0 until the second one finds it.
        const int32_t fresh = m.new_side(c, 0);
        m.sidix(c, k) = fresh;
        m.nabor(c, k) = 0;
        if (m.validsiderefs && fresh <= m.srefnode.size()) m.srefnode[fresh] = p;
      }
    }
  }
  // The old cells go with the node and its spokes.
  for (int32_t i = 1; i <= count; ++i) {
    const int32_t c = old[i];
    const int k = m.node_slot(c, n);
    // Taking the side opposite the next vertex gives one spoke per cell, so going round the ring
    // reaches each spoke once. The ring sides belong to new cells by now and must not be deleted.
    const int32_t spoke = m.sidix(c, slot(k, 1));
    if (spoke > 0 && m.side_live(spoke)) m.delete_side(spoke);
    for (int j = 1; j <= 3; ++j) {
      const int32_t v = m.nodix(c, j);
      if (v != n) m.remove_nodecell(v, c);
      // The links are zeroed before the cell is deleted, so the dead cell no longer names sides or
      // neighbours that live on.
      m.nabor(c, j) = 0;
      m.sidix(c, j) = 0;
    }
    m.delete_cell(c);
  }
  // The loop above skipped the node's own entries; its list is emptied here in one step.
  m.nodecells[n].len = 0;
  m.delete_node(n);
  start_lists(m, triangles);
  // made and masks share an index. The masks are complete only now, because later triangles add
  // bits to earlier ones.
  for (size_t e = 0; e < made.size(); ++e) add_refit(m, made[e], masks[e]);
  for (int32_t c : made) CoreRefine::fix_bflag2(m, c);
  refit(m);
  for (int32_t c : made) CompRefine::mark_relinked(m, c, ev);
  return RECONNECTOK;
}

// ---- recentering ----

int CompRefine_2d::recenter_2dnode(CompMesh& m, int32_t n, Evaluator* ev) {
  KX_TRACE_THREAD("CompRefine_2d::recenter_2dnode", m.thread_slot);
  if (!m.node_live(n)) return DEADNODE;
  if (m.nodekind[n] != Interior) return NOTINTERIOR;
  const int32_t count = m.nodecells[n].size();
  if (count == 0) return NOTINTERIOR;
  live_cells_of(m, n);
  for (int32_t i = 1; i <= count; ++i)
    if (relinked(m, m.nodecells[n][i])) return BUSYCELL;
  if (count < 3) return NOTINTERIOR;
  m.order_nodecells(n);
  LVector cells{"recentered cells"};
  cells.assign(m.nodecells[n]);
  DPoint3 sum{0, 0, 0};
  for (int32_t i = 1; i <= count; ++i) {
    const int32_t c = cells[i];
    const int k = m.node_slot(c, n);
    const DPoint3 &p = m.pos[m.nodix(c, slot(k, 1))], &q = m.pos[m.nodix(c, slot(k, 2))];
    // Averages the midpoints of the ring sides. In a closed ring each node counts twice at half
    // weight, so the result is the mean of the ring nodes: corners (0,0), (2,0), (2,2) and (0,2)
    // give (1,1).
    sum = DPoint3{sum.x + 0.5 * (p.x + q.x), sum.y + 0.5 * (p.y + q.y), sum.z + 0.5 * (p.z + q.z)};
  }
  const DPoint3 to{sum.x / count, sum.y / count, sum.z / count};
  // No move that leaves a cell of the ring without positive area.
  const DPoint2 to2{to.x, to.y};
  for (int32_t i = 1; i <= count; ++i) {
    const int32_t c = cells[i];
    const int k = m.node_slot(c, n);
    if (triangle_area2(to2, at(m, m.nodix(c, slot(k, 1))), at(m, m.nodix(c, slot(k, 2)))) <= 0)
      return INVERTED;
  }
  save_cells(m, cells);
  start_lists(m, count);
  for (int32_t i = 1; i <= count; ++i) {
    const int32_t c = cells[i];
    const int k = m.node_slot(c, n);
    // Moving the node changes its own value, the spokes and the cell interiors. Each cell takes
    // one spoke, and the first cell alone takes the vertex.
    uint32_t mask = DOF_MASK_INTERIOR | side_bit(slot(k, 1));
    if (i == 1) mask |= vertex_bit(k);
    add_refit(m, c, mask);
  }
  // The move has to fall between save_cells and refit, so that old values are read from the old
  // shapes and fitted to the new ones.
  m.pos[n] = to;
  refit(m);
  for (int32_t i = 1; i <= count; ++i) CompRefine::mark_relinked(m, cells[i], ev);
  if (m.dbrefine) std::fprintf(m.debug(), "RECENTER NODE %d(%g,%g)\n", n, to.x, to.y);
  return RECONNECTOK;
}

// ---- border scales ----

void CompRefine_2d::build_border_scales(CompMesh& m, Evaluator* ev) {
  KX_TRACE_THREAD("CompRefine_2d::build_border_scales", m.thread_slot);
  if (!m.domain || !m.validsides) return;
  Domain& d = *m.domain;
  m.build_jnodelist();
  m.build_enodelist();
  m.build_esidelist(0);
  const CoreMesh::FormulaEvaluation eval =
      ev ? CoreMesh::formula_evaluation(*ev) : CoreMesh::FormulaEvaluation{};
  const double bulgescale = m.owner ? m.owner->bulgescale : 0;
  // Least spacing found so far per node, with index 0 unused. It carries over from edge to edge,
  // so a corner node keeps the smaller value of the edges already seen.
  std::vector<double> spacing(static_cast<size_t>(m.nnodes) + 1, 1e37);
  const int32_t regions = d.regions.count;
  LDVector2 lists;
  lists.name = "borders";
  lists.Resize(regions, regions);
  std::vector<int32_t> touched;
  for (int32_t e = 1; e <= d.edges.count && e <= m.esidelist.size(); ++e) {
    const DomainEdge* edge = d.edges[e];
    if (!edge || !edge->live_edge()) continue;
    touched.clear();
    const LVector& on = m.esidelist[e];
    for (int32_t i = 1; i <= on.size(); ++i) {
      const int32_t s = on[i];
      int32_t a = 0, b = 0;
      if (s <= 0 || !m.side_live(s) || m.side_nodes2(a, b, s) == 0 || a <= 0 || b <= 0) continue;
      double ga = m.border_feature(a, eval), gb = m.border_feature(b, eval);
      if ((m.sideflags[s] & SIDE_WARP) && s <= m.bulge.size()) {
        const DPoint3 &p = m.pos[a], &q = m.pos[b];
        const double len = std::hypot(q.x - p.x, q.y - p.y);
        if (len > 0) {
          const DPoint3& w = m.bulge[s];
          // Only the part of the bulge perpendicular to the chord counts as curvature. Below the
          // fuzz limit the side is treated as straight, which also keeps the division away from
          // zero.
          const double across = std::fabs(((q.x - p.x) * w.y - (q.y - p.y) * w.x) / len);
          if (across > d.limits.fuzz) {
            // The allowed spacing falls as the curve gets sharper. Length 2, bulge 0.1 and
            // bulgescale 1 give 4 * 0.5 / 0.1 = 20; doubling the bulge halves it to 10.
            const double h = len * len * (bulgescale * 0.5) / across;
            ga = std::min(ga, h);
            gb = std::min(gb, h);
          }
        }
      }
      spacing[static_cast<size_t>(a)] = std::min(spacing[static_cast<size_t>(a)], ga);
      spacing[static_cast<size_t>(b)] = std::min(spacing[static_cast<size_t>(b)], gb);
      touched.push_back(a);
      touched.push_back(b);
    }
    // Neighbouring sides share a node, so the list holds repeats. After sorting, unique leaves
    // each node once per edge.
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    for (int32_t r : {edge->left, edge->right}) {
      // An edge on the outside of the domain has no valid region on one side, and that side is
      // skipped.
      if (r < 1 || r > regions) continue;
      for (int32_t node : touched) lists[r].push(node, spacing[static_cast<size_t>(node)]);
    }
  }
  // The mesh's border lists are replaced only after all edges are done, from the lists gathered
  // per region.
  m.borders.Resize(regions, regions);
  for (int32_t r = 1; r <= regions; ++r) m.borders[r].assign(lists[r]);
}
