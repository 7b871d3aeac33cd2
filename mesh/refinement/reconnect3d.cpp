// Reconnection of a tetrahedral mesh: the sphere records and border
// scales the evaluations read, the five evaluations, and the two local
// operations (a leg split through the ring of cells around it, a node
// recentered among its neighbours). The cavity refills of swaps, purges
// and insertions are reached through CompRefine_3d::cavity_ops.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "geometry/domain.h"
#include "geometry/edge.h"
#include "mesh/model/cell_environment.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/refinement/comp_refine.h"
#include "mesh/refinement/core_refine.h"
#include "mesh/refinement/reconnect.h"
#include "mesh/refinement/reconnect3d_support.h"
#include "mesh/refinement/reconnect_support.h"
#include "numerics/geometric_primitives.h"
#include "numerics/point_math.h"

using namespace pm;

using DomainEdge = class Edge;
using DomainFace = class Face;
using reconnect_support::region_allows;

namespace reconnect3d {

// Takes two passes on purpose: the first checks that every positive entry is a live cell, even
// when there is no owner, so a stale list is reported through dead_cell_trap before any permission
// is read. Without an owner nothing is forbidden. Entries of zero or less are skipped, and an
// empty list is allowed.
bool cells_allow(CompMesh& m, const LVector& cells, BVector PDEData::*table, const char* what,
                 int32_t row) {
  for (int32_t i = 1; i <= cells.size(); ++i) {
    const int32_t c = cells[i];
    if (c <= 0) continue;
    if (!m.cell_live(c)) m.dead_cell_trap(what, row, c);
  }
  if (!m.owner) return true;
  for (int32_t i = 1; i <= cells.size(); ++i)
    if (cells[i] > 0 && !region_allows(m.owner->*table, m.cellreg[cells[i]])) return false;
  return true;
}

namespace {
// Accepts a face number of either sign. A missing domain or a number out of range gives null, and
// a slot in range may itself be null, so callers test the result.
const DomainFace* face_of(const CompMesh& m, int32_t f) {
  if (f < 0) f = -f;
  if (!m.domain || f < 1 || f > m.domain->faces.count) return nullptr;
  return m.domain->faces[f];
}
const DomainEdge* edge_of(const CompMesh& m, int32_t e) {
  if (!m.domain || e < 1 || e > m.domain->edges.count) return nullptr;
  return m.domain->edges[e];
}
// A region with no domain record stands as its own material. Two different unrecorded regions
// therefore compare as different materials, because their numbers differ.
int32_t material(const CompMesh& m, int32_t r) {
  if (!m.domain || r < 1 || r > m.domain->regions.count || !m.domain->regions[r]) return r;
  return m.domain->regions[r]->material;
}
bool lists(const LVector& l, int32_t f) {
  for (int32_t i = 1; i <= l.size(); ++i)
    if (l[i] == f || l[i] == -f) return true;
  return false;
}
}  // namespace

bool face_curved(const CompMesh& m, int32_t f) {
  const DomainFace* x = face_of(m, f);
  return x && x->curved;
}
bool edge_curved(const CompMesh& m, int32_t e) {
  const DomainEdge* x = edge_of(m, e);
  return x && x->curved_in_plane();
}
// Needs a region on both sides. An outer face or an unknown one answers false, so it never counts
// as a material interface here.
bool face_splits_materials(const CompMesh& m, int32_t f) {
  const DomainFace* x = face_of(m, f);
  return x && x->left > 0 && x->right > 0 && material(m, x->left) != material(m, x->right);
}
// An unknown face counts as outer, whereas face_curved and face_splits_materials answer false for
// it.
bool face_outer(const CompMesh& m, int32_t f) {
  const DomainFace* x = face_of(m, f);
  return !x || x->left <= 0 || x->right <= 0;
}
bool edge_face_curved(const CompMesh& m, int32_t e) {
  const DomainEdge* x = edge_of(m, e);
  if (!x) return false;
  for (int32_t i = 1; i <= x->faces.size(); ++i)
    if (face_curved(m, x->faces[i])) return true;
  return false;
}
bool edge_face_splits_materials(const CompMesh& m, int32_t e) {
  const DomainEdge* x = edge_of(m, e);
  if (!x) return false;
  for (int32_t i = 1; i <= x->faces.size(); ++i)
    if (face_splits_materials(m, x->faces[i])) return true;
  return false;
}
// Neighbour w belongs to domain edge e either directly, as an edge node with that number, or as a
// joint whose edge list names e. Face and interior nodes never match, even when they are joined to
// the node by a leg.
bool on_own_edge(const CompMesh& m, int32_t e, int32_t w) {
  const int kind = m.nodekind[w];
  const int32_t id = m.nbdid[w];
  if (kind == Edge) return id == e;
  if (kind == Joint && m.domain && id >= 1 && id <= m.domain->joints.count &&
      m.domain->joints[id])
    return lists(m.domain->joints[id]->edges, e);
  return false;
}
// Widens the same test to faces: a face node matches by number, while edge nodes and joints match
// through the face list of their domain entity, under either sign.
bool on_own_face(const CompMesh& m, int32_t f, int32_t w) {
  const int kind = m.nodekind[w];
  const int32_t id = m.nbdid[w];
  if (kind == Face) return id == f;
  if (kind == Edge) {
    const DomainEdge* x = edge_of(m, id);
    return x && lists(x->faces, f);
  }
  if (kind == Joint && m.domain && id >= 1 && id <= m.domain->joints.count &&
      m.domain->joints[id])
    return lists(m.domain->joints[id]->faces, f);
  return false;
}
double length(const CompMesh& m, int32_t a, int32_t b) {
  return norm(m.pos[a] - m.pos[b]);
}

// Judges flatness from the mesh nodes themselves, not from the curved flags of the domain. For an
// edge node, take neighbours at offsets (1, 0, 0) and (-2, 0.1, 0): the second is the farthest and
// sets the line, the first lies about 0.05 off it, and with no domain the tolerance is about 2e-7,
// so the node bends. Interior nodes and joints answer false, as does a node with fewer than two
// neighbours on its own entity.
bool bends_at(const CompMesh& m, int32_t node, const LVector& around) {
  const int kind = m.nodekind[node];
  if (kind != Edge && kind != Face) return false;
  const int32_t id = m.nbdid[node];
  const DPoint3 at = m.pos[node];
  std::vector<DPoint3> to;
  double reach = 0;
  for (int32_t i = 1; i <= around.size(); ++i) {
    const int32_t w = around[i];
    if (kind == Edge ? !on_own_edge(m, id, w) : !on_own_face(m, id, w)) continue;
    to.push_back(m.pos[w] - at);
    reach = std::max(reach, norm(to.back()));
  }
  if (to.size() < 2) return false;
  // The tolerance is a length. The part relative to reach keeps the test from reacting to rounding
  // when the model is large compared with the fuzz limit.
  const double tol = std::max(m.domain ? m.domain->limits.fuzz : 0.0, 1e-7 * reach);
  if (kind == Edge) {
    // The farthest neighbour gives the direction least disturbed by small offsets. The pointer
    // into the vector stays valid because nothing is added to it from here on.
    const DPoint3* far = &to[0];
    for (const DPoint3& v : to)
      if (norm(v) > norm(*far)) far = &v;
    const DPoint3 d = (1.0 / norm(*far)) * *far;
    for (const DPoint3& v : to)
      if (norm(cross(v, d)) > tol) return true;
    return false;
  }
  // The plane through the node that its face neighbours span best.
  DPoint3 n{0, 0, 0};
  for (size_t i = 0; i < to.size(); ++i)
    for (size_t j = i + 1; j < to.size(); ++j) {
      const DPoint3 c = cross(to[i], to[j]);
      if (norm(c) > norm(n)) n = c;
    }
  // A cross product has the unit of an area, hence tol times reach. Neighbours that all lie nearly
  // on one line with the node fix no plane, so the node counts as not bent; this also prevents
  // dividing by a zero normal.
  if (!(norm(n) > tol * reach)) return false;
  n = (1.0 / norm(n)) * n;
  for (const DPoint3& v : to)
    if (std::fabs(dot(v, n)) > tol) return true;
  return false;
}

// Stores the old elements in splitelements, where refit reads them back. It has to run while the
// nodes still stand at their old positions. Both do nothing when there is no field to carry.
void save_cells(CompMesh& m, const LVector& cells) {
  if (m.ucoflist.size() > 0 && m.cofsbuilt) m.load_elements(cells, m.splitelements);
}
// The masks run parallel to the cells: entry i tells which entities of cells[i] are fitted again.
// The measures are a by-product that is dropped here.
void refit(CompMesh& m, const LVector& cells, const LVector& masks) {
  if (m.ucoflist.size() == 0 || !m.cofsbuilt || cells.size() == 0) return;
  DVector measures;
  m.interpolate_split(cells, masks, measures, m.splitelements, 0);
}

// Spreads the warp mark from each warped leg of the given cells to the live cells around that leg,
// including cells outside the list. It only sets flags and never clears one, so running it again
// on the same cells changes nothing.
void warp_around_legs(CompMesh& m, const LVector& cells) {
  if (!m.validlegs) return;
  for (int32_t i = 1; i <= cells.size(); ++i) {
    const int32_t c = cells[i];
    if (c <= 0 || !m.cell_live(c)) continue;
    for (int l = 1; l <= 6; ++l) {
      const int32_t leg = m.legix(c, l);
      if (leg <= 0 || !(m.legflags[leg] & LEG_WARP)) continue;
      const LVector& around = m.legcells[leg];
      for (int32_t j = 1; j <= around.size(); ++j) {
        const int32_t d = around[j];
        if (d <= 0 || !m.cell_live(d)) continue;
        m.cellflags[d] |= CELL_WARP;
        for (int q = 1; q <= 6; ++q) {
          // q is the slot the shared leg takes in cell d, which can differ from its slot l in cell
          // c. Only the faces of d that contain slot q get the side mark; the other faces keep
          // theirs.
          if (m.legix(d, q) != leg) continue;
          for (int k = 1; k <= 4; ++k) {
            const int* legs = kTetFaceLegs[k];
            const int32_t side = m.validsides ? m.sidix(d, k) : 0;
            if (side > 0 && (legs[0] == q || legs[1] == q || legs[2] == q))
              m.sideflags[side] |= SIDE_WARP;
          }
        }
      }
    }
  }
}

}  // namespace reconnect3d

using namespace reconnect3d;

namespace {

// Volume of a regular tetrahedron with unit edge, so the cube root of volume over this value is
// the edge of the regular cell of equal volume. A volume of 0.9428 gives a ratio of 8 and an edge
// of 2.
constexpr double kRegularVolume = 0.11785;

double trigger(const CompMesh& m, double PDEData::*t) {
  return m.owner ? m.owner->*t : 1.0;
}

// A node past the end of the array reports 0, which the callers read as no spacing known.
double scale_of(const CompMesh& m, int32_t n) {
  return n <= m.nodescale.size() ? m.nodescale[n] : 0.0;
}

// The largest over the smallest distance to a neighbour in units of the
// neighbour's spacing; 0 when not defined.
double spread(const CompMesh& m, int32_t node, const LVector& around) {
  // Distances of 2 and 6 to neighbours with spacings 1 and 2 become 2 and 3, so the result is 1.5;
  // perfectly even spacing gives 1. Neighbours without a spacing are left out, and a neighbour at
  // the node's own place makes tmin zero and the result 0.
  double tmin = 1e37, tmax = 0;
  for (int32_t i = 1; i <= around.size(); ++i) {
    const int32_t w = around[i];
    const double s = scale_of(m, w);
    if (!(s > 0)) continue;
    const double t = length(m, node, w) / s;
    tmin = std::min(tmin, t);
    tmax = std::max(tmax, t);
  }
  return tmin > 0 && tmax > 0 ? tmax / tmin : 0.0;
}

}  // namespace

// The table is created on the first call and shared by all meshes. It is handed out by reference,
// so an entry set through it is what apply calls later.
CompRefine_3d::CavityOps& CompRefine_3d::cavity_ops() {
  static CavityOps ops;
  return ops;
}

// ---- records ----

namespace {

// Node scales found once per build of the records: a node's scale depends
// on its place, not on the cell whose record asks for it (0 not found yet,
// 1 found, 2 none to store).
struct ScaleCache {
  std::vector<uint8_t> state;
  std::vector<double> value;
};

// Renews the sphere of one cell, then the scales of its four nodes, and last caps those scales by
// the error measure of the cell. The cap needs the volume of the sphere, so the sphere comes
// first. A null cache means a single update, where each node is evaluated afresh. Cells in regions
// where every reconnection is off are left without a new record.
void cell_records(CompMesh& m, int32_t cell, Evaluator* ev, ScaleCache* cache) {
  if (!m.owner || !m.owner->reconnect_given || cell < 1 || cell > m.ncells || !m.cell_live(cell))
    return;
  if (!region_allows(m.owner->anyreconnect, m.cellreg[cell])) return;
  if (m.spheres.length < cell) m.spheres.resize(m.ncells, m.maxcells);
  const int32_t n[4] = {m.nodix(cell, 1), m.nodix(cell, 2), m.nodix(cell, 3), m.nodix(cell, 4)};
  m.spheres[cell].compute(m.pos[n[0]], m.pos[n[1]], m.pos[n[2]], m.pos[n[3]]);
  if (!ev) ev = m.owner->evaluator;
  for (int32_t v : n) {
    if (!cache || v < 1 || static_cast<size_t>(v) >= cache->state.size()) {
      CompRefine::update_nodescale(m, v, ev);
      continue;
    }
    uint8_t& state = cache->state[static_cast<size_t>(v)];
    if (state == 0)
      state = CompRefine::node_scale(m, v, ev, cache->value[static_cast<size_t>(v)]) ? 1 : 2;
    if (state == 1) m.nodescale[v] = cache->value[static_cast<size_t>(v)];
  }
  // A node can end up with nothing stored, so the scale array may be too short for one of the
  // four; the cap is applied only when the largest node number fits.
  if (m.owner->cellscale_given && m.nodescale.size() >= *std::max_element(n, n + 4)) {
    const double limit = m.owner->errlim;
    const double meas = cell <= m.measure.size() ? m.measure[cell] : 0;
    // With errlim 0.01, a measure of 0.04, a cell of equivalent edge 2 and cellscale 1, F is 0.25
    // * 2 = 0.5, so a cell with too much error asks for smaller neighbours. A missing or zero
    // measure is raised to 1e-37, which makes F so large that the minimum keeps the scale.
    const double F = limit / std::max(1e-37, meas) *
                     std::cbrt(m.spheres[cell].volume / kRegularVolume) * m.owner->cellscale;
    for (int32_t v : n) m.nodescale[v] = std::min(m.nodescale[v], F);
  }
}

}  // namespace

void CompRefine_3d::get_cell_reconnect_data_3d(CompMesh& m, int32_t cell, Evaluator* ev) {
  cell_records(m, cell, ev, nullptr);
}

void CompMesh::build_spheres(Evaluator* ev) {
  spheres.resize(ncells, maxcells);
  ScaleCache cache;
  // Nodes are numbered from 1, hence one extra slot; slot 0 stays unused.
  cache.state.assign(static_cast<size_t>(nnodes) + 1, 0);
  cache.value.assign(static_cast<size_t>(nnodes) + 1, 0.0);
  for (int32_t c = 1; c <= ncells; ++c)
    if (cell_live(c)) cell_records(*this, c, ev, &cache);
}

// Works face by face: collects the spacing at the nodes of the legs on a domain face, then hands
// those nodes to each region that lists the face. The leg, edge-node and face-node lists are
// rebuilt first. Without a domain or valid legs it returns with the borders as they were.
void CompRefine_3d::build_border_scales(CompMesh& m, Evaluator* ev) {
  KX_TRACE_THREAD("CompRefine_3d::build_border_scales", m.thread_slot);
  if (!m.domain || !m.validlegs) return;
  Domain& d = *m.domain;
  m.build_fleglist();
  m.build_enodelist();
  m.build_fnodelist();
  const CoreMesh::FormulaEvaluation eval =
      ev ? CoreMesh::formula_evaluation(*ev) : CoreMesh::FormulaEvaluation{};
  const double bulgescale = m.owner ? m.owner->bulgescale : 0;
  // Indexed by node and kept from face to face, so a node on several faces carries the smallest
  // spacing found so far.
  std::vector<double> spacing(static_cast<size_t>(m.nnodes) + 1, 1e37);
  const int32_t regions = d.regions.count;
  LDVector2 lists;
  lists.name = "borders";
  lists.Resize(regions, regions);
  std::vector<int32_t> touched;
  for (int32_t f = 1; f <= d.faces.count && f <= m.fleglist.size(); ++f) {
    if (!d.faces[f] || !d.faces[f]->live) continue;
    touched.clear();
    const LVector& on = m.fleglist[f];
    for (int32_t i = 1; i <= on.size(); ++i) {
      const int32_t l = on[i];
      int32_t a = 0, b = 0;
      if (l <= 0 || !m.leg_live(l) || m.leg_nodes(a, b, l) == 0 || a <= 0 || b <= 0) continue;
      double ga = m.border_feature(a, eval), gb = m.border_feature(b, eval);
      if ((m.legflags[l] & LEG_WARP) && l <= m.bulge.size()) {
        const DPoint3 chord = m.pos[b] - m.pos[a];
        // Part of the bulge perpendicular to the chord; a shift along the chord adds no curvature
        // and drops out. The floor on the chord length avoids dividing by zero.
        const double across = norm(cross(chord, m.bulge[l])) / std::max(norm(chord), 1e-300);
        if (across > d.limits.fuzz) {
          const double L = length(m, a, b);
          // The more a leg bows, the smaller the spacing it asks for. With L = 2, bulgescale 0.25
          // and a bow of 0.1, h is 4 * 0.125 / 0.1 = 5; a bow of 0.2 gives 2.5. The fuzz test
          // above keeps nearly straight legs from entering.
          const double h = L * L * (bulgescale * 0.5) / across;
          ga = std::min(ga, h);
          gb = std::min(gb, h);
        }
      }
      spacing[static_cast<size_t>(a)] = std::min(spacing[static_cast<size_t>(a)], ga);
      spacing[static_cast<size_t>(b)] = std::min(spacing[static_cast<size_t>(b)], gb);
      touched.push_back(a);
      touched.push_back(b);
    }
    // Legs of one face share end nodes, so each node was noted several times. Duplicates go, and
    // each region receives a node once per face.
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    for (int32_t r = 1; r <= regions; ++r) {
      // A face between two regions is listed by both, so its nodes enter both border lists.
      if (!d.regions[r] || !lists_face(d.regions[r]->faces, f)) continue;
      for (int32_t node : touched) lists[r].push(node, spacing[static_cast<size_t>(node)]);
    }
  }
  m.borders.Resize(regions, regions);
  for (int32_t r = 1; r <= regions; ++r) m.borders[r].assign(lists[r]);
  // The boxes are built after every region has its border list, and the valid flag is raised last,
  // when lists and boxes are both in place.
  for (int32_t r = 1; r <= regions; ++r) m.build_border_boxes(r);
  m.validborders = 1;
}

bool CompRefine_3d::lists_face(const LVector& faces, int32_t f) {
  for (int32_t i = 1; i <= faces.size(); ++i)
    if (faces[i] == f || faces[i] == -f) return true;
  return false;
}

// ---- evaluations ----

int CompRefine_3d::evaluate_splitleg(CompMesh& m, int32_t leg, double& weight) {
  // Cleared first, so a refusal leaves a weight of 0 behind.
  weight = 0;
  if (leg < 1 || leg > m.nlegs || !m.leg_live(leg)) return DEADLEG;
  if (!cells_allow(m, m.legcells[leg], &PDEData::splitlegs, "leg", leg)) return FLAGOFF;
  int32_t a = 0, b = 0;
  if (m.leg_nodes(a, b, leg) == 0) return NOTINTERIOR;
  // An end without a scale enters as 0 and pulls the mean down; only when both are missing is the
  // leg refused. A straight leg of length 4 between nodes of spacing 2 gets 0.5 * 4 / 2 = 1 before
  // the trigger, and 1.2 if warped.
  const double mean = 0.5 * (scale_of(m, a) + scale_of(m, b));
  if (!(mean > 0)) return NOTINTERIOR;
  weight = 0.5 * length(m, a, b) / mean;
  if (m.legflags[leg] & LEG_WARP) weight *= 1.2;
  weight *= trigger(m, &PDEData::splittrigger);
  return RECONNECTOK;
}

// Finds the nodes that are neighbours of both ends by intersecting the two neighbour lists, not by
// walking the cells of the leg. The ring therefore comes in the order of a's neighbours, not in
// order around the leg.
void CompRefine_3d::leg_ring(const CompMesh& m, int32_t a, int32_t b, LVector& ring) {
  LVector na, nb;
  m.node_nabors(na, a);
  m.node_nabors(nb, b);
  ring.resize(0, na.size());
  for (int32_t i = 1; i <= na.size(); ++i)
    if (na[i] != a && na[i] != b && nb.find(na[i]) > 0) ring.push(na[i]);
}

int CompRefine_3d::evaluate_swapleg(CompMesh& m, int32_t leg, double& weight) {
  weight = 0;
  if (leg < 1 || leg > m.nlegs || !m.leg_live(leg)) return DEADLEG;
  const LVector& cells = m.legcells[leg];
  // Legs on boundaries are filtered before any geometry is measured. An edge leg needs bits 1 to 5
  // of its flags clear and one material in all its cells, a face leg must not lie on a material
  // interface, and kinds other than these and interior are refused.
  switch (m.legkind[leg]) {
    case Edge: {
      if (m.legflags[leg] & 0x3E) return BCBOUNDARY;
      for (int32_t i = 1; i <= cells.size(); ++i) {
        if (!m.cell_live(cells[i])) m.dead_cell_trap("leg", leg, cells[i]);
        if (m.cellmat[cells[i]] != m.cellmat[cells[1]]) return MATERIALBOUNDARY;
      }
      break;
    }
    case Face:
      if (face_splits_materials(m, m.lbdid[leg])) return MATERIALBOUNDARY;
      break;
    case Interior:
      break;
    default:
      return BADBOUNDARY;
  }
  if (!cells_allow(m, cells, &PDEData::swaplegs, "leg", leg)) return FLAGOFF;
  int32_t a = 0, b = 0;
  if (m.leg_nodes(a, b, leg) == 0) return NOTINTERIOR;
  LVector ring;
  leg_ring(m, a, b, ring);
  // With no ring there is nothing to measure: the leg is admitted, but with weight 0.
  if (ring.size() == 0) return RECONNECTOK;
  const double J = m.leg_jacobian_ratio(a, b, leg);
  const double L = length(m, a, b);
  double dmin = 1e37, s = 0;
  for (int32_t i = 1; i <= ring.size(); ++i) {
    dmin = std::min(dmin, point_segment_distance3(m.pos[ring[i]], m.pos[a], m.pos[b]));
    s += scale_of(m, ring[i]);
  }
  s /= ring.size();
  // The worst of three measures counts: distortion, length against the nearest ring node, and
  // length against the mean ring spacing. J = 1.6, L = 4, dmin = 1 and s = 2 make each of them 1,
  // and the weight is then 1 / 1.25 = 0.8 times the trigger.
  double w = J / 1.6;
  if (dmin > 0) w = std::max(w, 0.25 * L / dmin);
  if (s > 0) w = std::max(w, 0.5 * L / s);
  weight = w / 1.25 * trigger(m, &PDEData::swaptrigger);
  return RECONNECTOK;
}

int CompRefine_3d::evaluate_insert_3dnode(CompMesh& m, int32_t cell, double& weight) {
  weight = 0;
  if (cell < 1 || cell > m.ncells || !m.cell_live(cell)) return DEADCELL;
  for (int k = 1; k <= 4; ++k) {
    // A number of zero or less means no cell across that face, so there is no permission to ask
    // for.
    const int32_t n = m.nabor(cell, k);
    if (n <= 0) continue;
    if (!m.cell_live(n)) m.dead_cell_trap("cell", cell, n);
    if (m.owner && !region_allows(m.owner->insertnodes, m.cellreg[n])) return FLAGOFF;
  }
  double s = 0;
  for (int k = 1; k <= 4; ++k) s += scale_of(m, m.nodix(cell, k));
  s /= 4;
  DSphere sp;
  // Uses the stored sphere when the records reach this cell, and otherwise computes one locally
  // without storing it. Stored spheres must therefore be renewed after nodes move.
  if (cell <= m.spheres.length) {
    sp = m.spheres[cell];
  } else {
    sp.compute(m.pos[m.nodix(cell, 1)], m.pos[m.nodix(cell, 2)], m.pos[m.nodix(cell, 3)],
               m.pos[m.nodix(cell, 4)]);
  }
  const double lmax = sp.edge[sp.longest];
  const double q = sp.ratio / 10;
  // A straight cell counts as undistorted with ratio 1, so its w is at least 1. With a sphere
  // ratio of 15, a longest edge of 6 and a mean spacing of 2, the candidates are 1.5, 1 and 3, and
  // the weight is 1.5 times the trigger.
  const double jr = (m.cellflags[cell] & CELL_WARP) ? m.jacobian_ratio(cell) : 1.0;
  double w = std::max(q, jr);
  if (s > 0) w = std::max(w, lmax / s);
  weight = 0.5 * w * trigger(m, &PDEData::inserttrigger);
  return RECONNECTOK;
}

int CompRefine_3d::evaluate_purge_3dnode(CompMesh& m, int32_t node, double& weight) {
  weight = 0;
  if (node < 1 || node > m.nnodes || !m.node_live(node)) return DEADNODE;
  const int32_t id = m.nbdid[node];
  // A boundary node may go only where its faces are flat and separate no materials; joints fall to
  // the default and always stay.
  switch (m.nodekind[node]) {
    case Interior:
      break;
    case Face:
      if (face_curved(m, id)) return NOTFLAT;
      if (face_splits_materials(m, id)) return NOTINTERIOR;
      break;
    case Edge:
      if (edge_face_curved(m, id)) return NOTFLAT;
      if (edge_face_splits_materials(m, id)) return NOTINTERIOR;
      break;
    default:
      return NOTINTERIOR;
  }
  const LVector& cells = m.nodecells[node];
  if (!cells_allow(m, cells, &PDEData::purgenodes, "node", node)) return FLAGOFF;
  // d is the smallest distance from the node to the opposite face over its cells, r the worst
  // Jacobian ratio found on warped opposite faces.
  double d = 1e37, r = 0;
  for (int32_t i = 1; i <= cells.size(); ++i) {
    const int32_t c = cells[i];
    const int k = m.node_slot(c, node);
    int32_t p, q, s;
    m.face_nodes3(p, q, s, c, k);
    DPoint3 at;
    triangle_closest_point3(at, m.pos[node], m.pos[p], m.pos[q], m.pos[s], true, true);
    double l = norm(m.pos[node] - at);
    if (m.validsides && (m.sideflags[m.sidix(c, k)] & SIDE_WARP)) {
      double b = 0;
      for (int j = 0; j < 3; ++j) {
        const int32_t leg = m.legix(c, kTetFaceLegs[k][j]);
        if (leg > 0 && leg <= m.bulge.size()) b = std::max(b, norm(m.bulge[leg]));
      }
      // A bulging face may come closer to the node than its flat triangle, so the largest bulge of
      // its three legs is subtracted, but at least a tenth of the distance is kept: l = 2 becomes
      // 1.5 for a bulge of 0.5 and 0.2 for a bulge of 3.
      l = std::max(l - b, 0.1 * l);
      const double J0 = m.nodal_jacobian(c, 0);
      for (int j = 0; j < 3; ++j) {
        const double Jv = m.nodal_jacobian(c, kTetFace[k][j]);
        if (Jv > 0) r = std::max(r, J0 / Jv);
      }
    }
    d = std::min(d, l);
  }
  double w = 0.5 * r;
  // A node crowded by a near face scores high: scale 6 and distance 1 give 2. A zero distance is
  // left out to avoid the division, and then only the Jacobian part counts.
  if (d > 0) w = std::max(w, scale_of(m, node) / d / 3);
  weight = w * trigger(m, &PDEData::purgetrigger);
  return RECONNECTOK;
}

int CompRefine_3d::evaluate_recenter_3dnode(CompMesh& m, int32_t node, double& weight) {
  weight = 0;
  if (node < 1 || node > m.nnodes || !m.node_live(node)) return DEADNODE;
  const int kind = m.nodekind[node];
  if (kind == Joint) return NOTINTERIOR;
  if (kind == Edge && edge_curved(m, m.nbdid[node])) return NOTFLAT;
  if (kind == Face && face_curved(m, m.nbdid[node])) return NOTFLAT;
  if (!cells_allow(m, m.nodecells[node], &PDEData::recenternodes, "node", node)) return FLAGOFF;
  LVector around;
  m.node_nabors(around, node);
  if (around.size() > 15) return BUSYCELL;
  // Asked in addition to the curved flags above, since the move follows an average of neighbours
  // and would pull a node off a bent line or surface. recenter_3dnode repeats the test before it
  // moves anything.
  if (bends_at(m, node, around)) return NOTFLAT;
  const double ratio = spread(m, node, around);
  // Even spacing scores 1/3, and a ratio of 3 reaches 1. An undefined ratio leaves the weight at
  // 0.
  if (ratio > 0) weight = ratio / 3;
  return RECONNECTOK;
}

// ---- local operations ----

int CompRefine_3d::split_leg(CompMesh& m, int32_t leg, Evaluator* ev) {
  KX_TRACE_THREAD("CompRefine_3d::split_leg", m.thread_slot);
  if (leg < 1 || leg > m.nlegs || !m.leg_live(leg)) return DEADLEG;
  const LVector& cells = m.legcells[leg];
  // All cells are checked before the split starts, so a dead cell is reported while the mesh is
  // still unchanged.
  for (int32_t i = 1; i <= cells.size(); ++i)
    if (!m.cell_live(cells[i])) m.dead_cell_trap("leg", leg, cells[i]);
  int32_t a = 0, b = 0;
  if (m.leg_nodes(a, b, leg) == 0) return BADRECONNECT;
  SplitNestScope nest(m, leg);
  m.splitimages.reset(0, BoundarySplitList::kRecords - 1);
  if (CoreRefine::split_leg3(m, a, b, nest.env) < 1) return BADRECONNECT;
  m.subdivide_image3(nest.env);
  // Warp marks are spread over the whole list before any of its cells is marked as relinked.
  // Entries of zero or less are passed over.
  for (const LVector* list : {&nest.env.kcells, &nest.env.lcells}) {
    warp_around_legs(m, *list);
    for (int32_t i = 1; i <= list->size(); ++i)
      if ((*list)[i] > 0) CompRefine::mark_relinked(m, (*list)[i], ev);
  }
  return RECONNECTOK;
}

bool CompRefine_3d::recenter_position(const CompMesh& m, int32_t node, const LVector& around,
                                      DPoint3& to) {
  const int kind = m.nodekind[node];
  const int32_t id = m.nbdid[node];
  DPoint3 sum{0, 0, 0};
  double weights = 0;
  for (int32_t i = 1; i <= around.size(); ++i) {
    const int32_t w = around[i];
    if (kind == Edge && !on_own_edge(m, id, w)) continue;
    if (kind == Face && !on_own_face(m, id, w)) continue;
    const double s = scale_of(m, w);
    if (!(s > 0)) continue;
    // The weight grows with distance, so far neighbours pull harder. On a line with unit spacings,
    // a node at 1 between neighbours at 0 and 4 has weights 1 and 3 and a mean of 12 / 4 = 3, its
    // mirror image; halfway there is 2, the centre.
    const double t = length(m, node, w) / s;
    sum = sum + t * m.pos[w];
    weights += t;
  }
  // A boundary node with no neighbour on its own edge or face has nowhere
  // defined to go.
  if (!(weights > 0)) return false;
  // Halfway to the weighted mean: the mean itself mirrors a node between
  // two neighbours (and overshoots among more), so it would swing about
  // the centre rather than reach it.
  to = 0.5 * (m.pos[node] + (1.0 / weights) * sum);
  return true;
}

// Moves the node on trial, restores it if a cell becomes too small or the spacing gets no more
// even, and only then transfers the field. The refusals up to that point leave the position as it
// was.
int CompRefine_3d::recenter_3dnode(CompMesh& m, int32_t node, Evaluator* ev) {
  KX_TRACE_THREAD("CompRefine_3d::recenter_3dnode", m.thread_slot);
  if (node < 1 || node > m.nnodes || !m.node_live(node)) return DEADNODE;
  const LVector& list = m.nodecells[node];
  if (list.size() < 3) return NOTINTERIOR;
  for (int32_t i = 1; i <= list.size(); ++i)
    if (!m.cell_live(list[i])) m.dead_cell_trap("node", node, list[i]);
  std::fprintf(m.debug(), "\n DO RECENTER_3DNODE %d of %d cycle %d DB=%d\n", node, m.nnodes,
               m.owner ? m.owner->cycle : 0, m.dbrefine);
  if (m.nodekind[node] == Joint) return NOTINTERIOR;
  // A copy, so the loops below do not depend on the mesh's own list staying unchanged.
  LVector cells{"recentered cells"};
  cells.assign(list);
  double mean = 0;
  for (int32_t i = 1; i <= cells.size(); ++i) mean += m.cell_volume3(cells[i]);
  mean /= cells.size();
  LVector around;
  m.node_nabors(around, node);
  if (bends_at(m, node, around)) return NOTFLAT;
  DPoint3 to;
  if (!recenter_position(m, node, around, to)) return NOTINTERIOR;
  const DPoint3 from = m.pos[node];
  const double before = spread(m, node, around);
  m.pos[node] = to;
  for (int32_t i = 1; i <= cells.size(); ++i) {
    const double v = m.cell_volume3(cells[i]);
    // The mean belongs to the old position. With a mean of 2, a cell that falls below 0.1 cancels
    // the move.
    if (v < 0.05 * mean) {
      m.pos[node] = from;
      std::fprintf(m.debug(), "BAD VOLUME %g :: %g\n", v, mean);
      return WORSERATIO;
    }
  }
  // The weighted mean can overshoot (the far neighbours pull hardest) or
  // stand where the node already is: a move that leaves the spacing no
  // more even is put back, or the node would swing or be moved in place
  // pass after pass, every time carrying the field to it again.
  if (!(spread(m, node, around) < (1 - 1e-6) * before)) {
    m.pos[node] = from;
    return WORSELENGTH;
  }
  // The field is refitted on every entity of the moved cells that touches
  // the node: its faces and legs there, and the node itself once.
  m.pos[node] = from;
  save_cells(m, cells);
  m.pos[node] = to;
  LVector masks{"recenter masks"};
  for (int32_t i = 1; i <= cells.size(); ++i) {
    const int32_t c = cells[i];
    const int k = m.node_slot(c, node);
    // Bits 0 to 3 stand for the corners, 4 to 7 for the faces and 8 to 13 for the legs. Face j
    // lies opposite corner j, so the faces touching the node are those with j != k: for k = 2 they
    // set bits 4, 6 and 7.
    uint32_t mask = DOF_MASK_INTERIOR;
    for (int j = 1; j <= 4; ++j)
      if (j != k) mask |= 1u << (j + 3);
    for (int l = 1; l <= 6; ++l)
      if (kTetLeg[l][0] == k || kTetLeg[l][1] == k) mask |= 1u << (l + 7);
    // The node is shared by all these cells, so its own bit is set in the first one alone.
    if (i == 1) mask |= 1u << (k - 1);
    masks.push(static_cast<int32_t>(mask));
  }
  refit(m, cells, masks);
  // Cells are marked after the position and the field are final.
  for (int32_t i = 1; i <= cells.size(); ++i) CompRefine::mark_relinked(m, cells[i], ev);
  char label[64];
  std::snprintf(label, sizeof label, "Exit Recenter_Node %d", node);
  std::fprintf(m.debug(), "%s\n", label);
  if (const char* fault = m.check_mesh(label, 319, 0)) Exec_Error(fault);
  return RECONNECTOK;
}

// ---- support ----

double CompRefine_3d::get_max_ratio(const CompMesh& m, const LVector& cells, double& longest) {
  // Reads stored spheres only; cells beyond the records are skipped, and a list with no usable
  // cell gives 0 for both results.
  double ratio = 0;
  longest = 0;
  for (int32_t i = 1; i <= cells.size(); ++i) {
    const int32_t c = cells[i];
    if (c <= 0 || c > m.spheres.length) continue;
    const DSphere& s = m.spheres[c];
    ratio = std::max(ratio, s.ratio);
    longest = std::max(longest, s.edge[s.longest]);
  }
  return ratio;
}

// Looks for a face that holds both a and b and whose remaining corner is in the list. The first
// match in cell order wins, and 0 means none was found.
int32_t CompRefine_3d::third_face_node(const CompMesh& m, int32_t a, int32_t b, const LVector& list,
                                       const LVector& cells) {
  for (int32_t i = 1; i <= cells.size(); ++i) {
    const int32_t c = cells[i];
    if (c <= 0) continue;
    for (int k = 1; k <= 4; ++k) {
      int32_t p[3];
      m.face_nodes3(p[0], p[1], p[2], c, k);
      int hits = 0;
      int32_t other = 0;
      for (int32_t v : p) {
        if (v == a || v == b)
          ++hits;
        else
          other = v;
      }
      if (hits == 2 && list.find(other) > 0) return other;
    }
  }
  return 0;
}

// The meaning of entity follows the kind: a leg for swaps and splits, a cell for insertions, a
// node for purges and recentering. An unknown kind returns BLOCKED and leaves the weight
// untouched.
int CompRefine_3d::evaluate(CompMesh& m, int kind, int32_t entity, double& weight) {
  switch (kind) {
    case SWAPLEG:
      return evaluate_swapleg(m, entity, weight);
    case SPLITLEG:
      return evaluate_splitleg(m, entity, weight);
    case INSERTNODE:
      return evaluate_insert_3dnode(m, entity, weight);
    case PURGENODE:
      return evaluate_purge_3dnode(m, entity, weight);
    case RECENTERNODE:
      return evaluate_recenter_3dnode(m, entity, weight);
    default:
      return BLOCKED;
  }
}

// Takes the same kinds and entity numbers as evaluate but does not call it. split_leg and
// recenter_3dnode do not read the region permissions themselves, so the evaluation has to come
// first.
int CompRefine_3d::apply(CompMesh& m, int kind, int32_t entity, Evaluator* ev) {
  const CavityOps& ops = cavity_ops();
  switch (kind) {
    case SWAPLEG:
      return ops.swap_leg(m, entity, ev);
    case SPLITLEG:
      return split_leg(m, entity, ev);
    case INSERTNODE:
      return ops.insert_3dnode(m, entity, ev);
    case PURGENODE:
      return ops.purge_3dnode(m, entity, ev);
    case RECENTERNODE:
      return recenter_3dnode(m, entity, ev);
    default:
      return BLOCKED;
  }
}
