// FrontMesh 3-D advance: node proposals, the advance of one node by
// tetrahedra on its cells, the tunnel between two facing triangles and the
// link check.
#include "control/pde_data.h"  // before the mesh headers: their node kinds hide the domain's classes
#include "geometry/domain.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "base/service_thread_vector.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "datafiles/debug_mesh.h"
#include "mesh/generation/front_mesh.h"
#include "mesh/model/comp_mesh.h"
#include "numerics/point_math.h"

using pm::cross;
using pm::dot;
using pm::norm;
using pm::operator+;
using pm::operator-;
using pm::operator*;

namespace {

// The volume of a regular tetrahedron of edge 1, as the advance's
// degeneracy thresholds use it.
constexpr double kRegularTet = 0.11785;
// Integration steps before integrate_scale gives up: a spacing that keeps
// shrinking would otherwise never let the integral reach 1.
constexpr int kMaxScaleSteps = 100000;

// A zero vector comes back unchanged, which avoids the division and lets callers pass coincident
// points.
DPoint3 unit(const DPoint3& a) {
  const double l = norm(a);
  return l > 0 ? (1 / l) * a : a;
}

// Compares representations, not values: 0.0 and -0.0 count as different, and a NaN equals itself.
// A kept step is thus reused only for exactly the same input.
bool same_bits(const DPoint3& a, const DPoint3& b) {
  return std::bit_cast<uint64_t>(a.x) == std::bit_cast<uint64_t>(b.x) &&
         std::bit_cast<uint64_t>(a.y) == std::bit_cast<uint64_t>(b.y) &&
         std::bit_cast<uint64_t>(a.z) == std::bit_cast<uint64_t>(b.z);
}

// integrate_scale's walk with the spacing from spacing(x).
template <class Spacing>
double integrate_steps(DPoint3& X, const DPoint3& P, const DPoint3& d, double h,
                       const Spacing& spacing) {
  // d is taken as a unit vector. Each step moves a twentieth of the spacing at its start, so with
  // a constant spacing h it adds about 0.05 to the integral, and some twenty steps give a length
  // near h.
  X = P;
  DPoint3 Y = P;
  double s = 0;
  for (int step = 0; s < 1 && step < kMaxScaleSteps; ++step) {
    // With a bad h at the start the walk ends at once with X = P and length 0, which advance3d
    // refuses. A bad spacing met later stops it at the last point reached.
    if (!(h > 0) || !std::isfinite(h)) break;  // no step can be taken on such a spacing
    X = Y + (0.05 * h) * d;
    const double h2 = spacing(X);
    // The step is divided by the mean of the spacings at its two ends, so a spacing that changes
    // along the way is weighed from both sides.
    s += norm(X - Y) / ((h + h2) / 2);
    h = h2;
    Y = X;
  }
  return norm(X - P);
}

// Below this many front nodes the hand-over to the workers costs more
// than the proposals.
constexpr int32_t kParallelProposalNodes = 2000;

// One job is shared by all workers. It only borrows: the front, the border and the grid must stay
// in place and unresized while the workers run.
struct ProposalJob {
  FrontMesh* front = nullptr;
  const LDVector* border = nullptr;
  const BoxGrid* grid = nullptr;
};

}  // namespace

// Same layout as in build_boxes, low byte in the first of the node's three entries.
void FrontMesh::store_boxkey(int32_t n, int32_t key) {
  nodeboxloc[3 * n - 2] = static_cast<uint8_t>(key & 0xff);
  nodeboxloc[3 * n - 1] = static_cast<uint8_t>((key >> 8) & 0xff);
  nodeboxloc[3 * n] = static_cast<uint8_t>((key >> 16) & 0xff);
}

// Inverse of store_boxkey: bytes 1, 2, 3 give 1 + 512 + 196608 = 197121. The key must be the one
// the node was last filed under, since advance3d hands it to nodeboxes.move.
int32_t FrontMesh::boxkey(int32_t n) const {
  return nodeboxloc[3 * n - 2] + 256 * nodeboxloc[3 * n - 1] + 65536 * nodeboxloc[3 * n];
}

// The formula evaluation is set up on first use and kept. A region outside the parent mesh's
// tables falls back to the member empty border and grid, so the call works before any border
// exists. Because it writes members, the proposal workers take another route to the spacing.
double FrontMesh::spacing_at(const DPoint3& x) {
  if (!formulas && owner && owner->evaluator) formulas = formula_evaluation(*owner->evaluator);
  const bool has_border = region >= 1 && region <= parentmesh->borders.size();
  const LDVector& border = has_border ? parentmesh->borders[region] : noborder_;
  BoxGrid& grid =
      region >= 1 && region <= parentmesh->borderboxes.count ? parentmesh->borderboxes[region]
                                                              : noborderboxes_;
  return parentmesh->boxed_bspace_feature(x, border, grid, bspacelist, formulas);
}

void FrontMesh::keep_steps(bool on) {
  keepsteps_ = on;
  // Runs for off as well as on. The storage stays, but no kept step survives a change of mode.
  for (StepMemo& m : stepmemo_) m.set = false;
}

void FrontMesh::rebuild_vertex(int32_t v) {
  KX_TRACE_THREAD("FrontMesh::rebuild_vertex", front_thread_slot);
  if (v < 1 || v > nnodes || !node_live(v)) return;
  // The cells are put in order before the neighbours are listed: propose and ring_cut's fallback
  // in advance3d read nearset as a ring, pairing each entry with the next and the last with the
  // first.
  order_nodecells(v);
  node_nabors(nearset[v], v);
}

double FrontMesh::integrate_scale(DPoint3& X, const DPoint3& P, const DPoint3& d, double h) {
  KX_TRACE_THREAD("FrontMesh::integrate_scale", front_thread_slot);
  return integrate_steps(X, P, d, h, [this](const DPoint3& x) { return spacing_at(x); });
}

// Brings the node's cell order and ring up to date, then proposes. The face planes of its cells
// are read, not refreshed, so nodal_face_data must come first after a node has moved.
void FrontMesh::vertex_data(int32_t v) {
  KX_TRACE_THREAD("FrontMesh::vertex_data", front_thread_slot);
  if (v < 1 || v > nnodes || !node_live(v)) return;
  order_nodecells(v);
  node_nabors(nearset[v], v);
  propose(v, ringterms_, [this](const DPoint3& x) { return spacing_at(x); });
}

template <class Spacing>
void FrontMesh::propose(int32_t v, std::vector<RingTerm>& ring, const Spacing& spacing) {
  const LVector& ns = nearset[v];
  const int32_t t = ns.size();
  // Fewer than three neighbours make no ring; the node's previous proposal and solid angle stay as
  // they were.
  if (t <= 2) return;
  const DPoint3 P = pos[v];
  DPoint3 A{0, 0, 0}, M{0, 0, 0};
  const LVector& cells = nodecells[v];
  // The ring's unit legs serve the direction here and, with their terms
  // against the proposal's leg, both corners each one is in below.
  if (ring.size() < static_cast<size_t>(t)) ring.resize(static_cast<size_t>(t));
  for (int32_t i = 1; i <= t; ++i) {
    const DPoint3 u = unit(pos[ns[i]] - P);
    // A is the mean of the unit legs and M the mean of the face normals. Using unit vectors keeps
    // long legs from pulling the direction their way.
    ring[i - 1].u = u;
    A = A + u;
    if (i <= cells.size()) M = M + faceplane[cells[i]].unit_normal();
  }
  A = (1.0 / t) * A;
  M = (1.0 / t) * M;
  DPoint3 dir;
  // On a nearly flat front the normals agree (length of M near 1) while the legs cancel, so M
  // decides. Otherwise the legs do, turned over if they point against the normals. At a sharp peak
  // with A = (0,0,-0.8) and M = (0,0,0.6) the product is -0.48, so the direction becomes (0,0,1).
  if (norm(M) > 0.8 || norm(A) <= 0.01)
    dir = M;
  else
    dir = dot(M, A) < -0.01 ? -1.0 * A : A;
  dir = unit(dir);
  const double h0 = nodescale[v];
  DPoint3 X = P + h0 * dir;
  double E = 0;
  StepMemo* memo = nullptr;
  if (keepsteps_) {
    // Indexed by node number, hence one more than v. Under workers this must never grow;
    // refresh_proposals sizes it beforehand.
    if (stepmemo_.size() <= static_cast<size_t>(v)) stepmemo_.resize(static_cast<size_t>(v) + 1);
    memo = &stepmemo_[v];
  }
  // The match covers start, direction and first spacing only. A border spacing changed further
  // along goes unnoticed, so callers must switch keeping off or restart it when the border
  // changes.
  if (memo && memo->set && same_bits(memo->start, P) && same_bits(memo->dir, dir) &&
      std::bit_cast<uint64_t>(memo->h) == std::bit_cast<uint64_t>(h0)) {
    X = memo->end;
    E = memo->length;
  } else {
    E = integrate_steps(X, P, dir, h0, spacing);
    if (memo) *memo = StepMemo{P, dir, X, h0, E, true};
  }
  protodir[v] = dir;
  protoscale[v] = E;
  protopos[v] = X;
  // The corners at P of the tetrahedra (P, X, next ring node, ring node),
  // as tetra_solid_angle takes them.
  const DPoint3 u0 = unit(X - P);
  // Every leg is a side of two neighbouring corners, so its cosine and sine against u0 are worked
  // out once here.
  for (int32_t i = 0; i < t; ++i) {
    RingTerm& r = ring[static_cast<size_t>(i)];
    r.c = dot(u0, r.u);
    r.s = norm(cross(u0, r.u));
  }
  double sum = 0;
  for (int32_t i = 1; i <= t; ++i) {
    const int32_t j = i == t ? 1 : i + 1;
    const DPoint3& pi = pos[ns[i]];
    const DPoint3& pj = pos[ns[j]];
    const RingTerm &ri = ring[static_cast<size_t>(i - 1)], &rj = ring[static_cast<size_t>(j - 1)];
    const double a =
        tetra_solid_angle_units(rj.c, ri.c, dot(rj.u, ri.u), rj.s, ri.s, norm(cross(rj.u, ri.u)));
    // A corner whose tetrahedron is turned inside out counts negative, so folds in the ring
    // subtract.
    sum += signed_tet_volume(X, pj, pi, P) > 0 ? a : -a;
  }
  // The whole sphere counts as 1, and a negative sum is the complement: -0.3 becomes 0.7, which
  // advance3d refuses as above 0.667.
  solidang[v] = sum < 0 ? sum + 1 : sum;
}

void FrontMesh::proposal_worker(void* data, int first, int last, int worker, int slot) {
  KX_TRACE_THREAD("FrontMesh::refresh_proposals:worker", slot);
  const auto& job = *static_cast<const ProposalJob*>(data);
  FrontMesh& f = *job.front;
  const CoreMesh& m = *f.parentmesh;
  const LDVector& border = *job.border;
  const BoxGrid& grid = *job.grid;
  // Each worker has its own ring buffer. Otherwise it writes only the proposal entries and kept
  // step of its own nodes, and reads positions, planes and rings that no one changes meanwhile.
  std::vector<RingTerm>& ring = f.workerrings_[static_cast<size_t>(worker)];
  // Reads the one border box holding x directly instead of calling spacing_at, which fills
  // formulas and passes the shared bspacelist.
  auto spacing = [&](const DPoint3& x) {
    return m.boxed_border_spacing(x, border, grid.box_at(x));
  };
  for (int32_t v = first; v <= last; ++v)
    if (f.node_live(v)) f.propose(v, ring, spacing);
}

void FrontMesh::refresh_proposals() {
  KX_TRACE_THREAD("FrontMesh::refresh_proposals", front_thread_slot);
  ServiceThreadVector* pool = parentmesh ? parentmesh->mesh_workers() : nullptr;
  // The workers read the border spacing as spacing_at does when it comes
  // down to one box and no controls.
  const BoxGrid* grid = region >= 1 && region <= parentmesh->borderboxes.count
                            ? &parentmesh->borderboxes[region]
                            : nullptr;
  const bool has_border = region >= 1 && region <= parentmesh->borders.size();
  // Workers are used only when spacing_at would need nothing beyond the border box at the point; a
  // grid with reach, a full border search or a listed control sends the whole front through the
  // serial loop.
  const bool workers = pool && pool->count() > 1 && nnodes >= kParallelProposalNodes && grid &&
                       has_border && !grid->empty() && grid->reach == 0 &&
                       !(parentmesh->owner && parentmesh->owner->dofullborder) &&
                       bspacelist.size() == 0;
  if (!workers) {
    for (int32_t v = 1; v <= nnodes; ++v) vertex_data(v);
    return;
  }
  // Ordering cells and listing neighbours write the front's shared lists, so they are finished on
  // this thread before any worker starts reading them.
  for (int32_t v = 1; v <= nnodes; ++v) {
    if (!node_live(v)) continue;
    order_nodecells(v);
    node_nabors(nearset[v], v);
  }
  // Both arrays get their final size here because a resize during the parallel run would move
  // entries other workers hold.
  if (keepsteps_ && stepmemo_.size() <= static_cast<size_t>(nnodes))
    stepmemo_.resize(static_cast<size_t>(nnodes) + 1);
  if (workerrings_.size() < static_cast<size_t>(pool->count()) + 2)
    workerrings_.resize(static_cast<size_t>(pool->count()) + 2);
  ProposalJob job;
  job.front = this;
  job.border = &parentmesh->borders[region];
  job.grid = grid;
  // About twenty spacing reads of a border box for each step integration.
  pool->parallel_service_any_cut(proposal_worker, &job, nnodes, "FrontMesh::refresh_proposals",
                                 static_cast<int64_t>(nnodes) * 400);
}

// Moves the node to its proposal and builds one tetrahedron on each of its cells. The tests for
// hits, volume, face clearance and cut legs all come before the first tetrahedron, so a refusal
// leaves both meshes' links alone, although the stored proposal may already be snapped or
// shortened. With tunnel set, a close opposite front may be bridged instead.
int FrontMesh::advance3d(int32_t v, uint8_t tunnel) {
  KX_TRACE_THREAD("FrontMesh::advance3d", front_thread_slot);
  if (solidang[v] > 0.667) return 0;
  // A step that integrate_scale could not take builds nothing but slivers.
  if (!(protoscale[v] > 0)) return 0;
  const DPoint3 P = pos[v];
  // Snap onto the nearest free joint node.
  int32_t snap = 0;
  LVector* joints = frontdomain ? &frontdomain->feature_joints : nullptr;
  if (joints && joints->size() > 0) {
    double best = 1e300;
    int32_t u = 0;
    for (int32_t i = 1; i <= joints->size(); ++i) {
      const int32_t n = (*joints)[i];
      if (n < 1 || n > parentmesh->nnodes) continue;
      const DPoint3& q = parentmesh->pos[n];
      const double s = norm(P - q) + norm(protopos[v] - q);
      if (s < best) {
        best = s;
        u = n;
      }
    }
    if (u > 0 && best < 1.4) {
      snap = u;
      protopos[v] = parentmesh->pos[u];
      protodir[v] = unit(protopos[v] - P);
    }
  }
  find_hits(v);
  double E = 1e300;
  // The distances are in steps; with no hit E stays at 1e300 and passes every limit below.
  for (int32_t i = 1; i <= hitdist.size(); ++i) E = std::min(E, hitdist[i]);
  if (E < minhit) return 0;
  double g = protoscale[v], G = protoscale[v];
  if (E <= 2) {
    if (snap == 0) {
      if (tunnel && E < 1.5) {
        const int r = advance_tunnel(v);
        if (r != 0) return r;
        // The tunnel search gathered elsewhere: the checks below read the
        // boxes around the proposal.
        find_hits(v);
      }
      // The step is cut to half the distance to the hit, leaving the other half to the opposite
      // front. With a step of 0.5 and E = 1.2 the hit lies 0.6 away and g is 0.3; at E = 2 the
      // step keeps its full length. E still holds the first search's value.
      g = protoscale[v] * E * 0.5;
      protopos[v] = P + g * protodir[v];
      G = spacing_at(P);
      protoscale[v] = G;
    } else if (!(E > 1.75)) {
      return 0;
    }
  }
  // One hundredth of a regular tetrahedron with edge G: about 0.00118 for G = 1 and 0.0094 for G =
  // 2.
  const double least = 0.01 * kRegularTet * G * G * G;
  const LVector& cells = nodecells[v];
  for (int32_t i = 1; i <= cells.size(); ++i) {
    const int32_t x = cells[i];
    const DPoint3& a = parentmesh->pos[parent[nodix(x, 1)]];
    const DPoint3& b = parentmesh->pos[parent[nodix(x, 2)]];
    const DPoint3& c = parentmesh->pos[parent[nodix(x, 3)]];
    // Measured on the parents' positions, the ones the tetrahedra will have. A negative volume
    // fails too, so every face must see the proposal from the proper side.
    if (signed_tet_volume(a, b, c, protopos[v]) < least) return 0;
  }
  // Face clearance against the cells around the proposal: those find_hits
  // went through in the same boxes. A face whose plane is already too far
  // needs no foot.
  const double room = clearance * g;
  for (const int32_t x : nearfront_) {
    if (!(std::fabs(faceplane[x].distance(protopos[v])) < room)) continue;
    DPoint3 foot;
    if (faceplane[x].closest_point(foot, protopos[v], true, false) < room) return 0;
  }
  const int ring = boxed && !nodeboxes.empty() ? ring_cut(v) : -1;
  if (ring > 0) return 0;
  const LVector& ns = nearset[v];
  // Runs only when ring_cut gave -1 or there are no boxes; 0 means it has already cleared all the
  // sides.
  for (int32_t i = 1; ring < 0 && i <= ns.size(); ++i) {
    const int32_t a = ns[i], b = ns[i == ns.size() ? 1 : i + 1];
    nodeboxes.gather(pos[a], true);
    nodeboxes.gather(pos[b], false);
    if (cut_cellp(a, b, protopos[v])) return 0;
  }
  // No refusal follows. A snapped joint is taken off the domain's list so that a later node does
  // not snap to it; otherwise the parent mesh gets a new node.
  int32_t u = snap;
  if (u > 0)
    joints->remove_value(u);
  else
    u = parentmesh->new_node(protopos[v], region);
  const bool tags = parentmesh->tagged != 0;
  for (int32_t i = 1; i <= cells.size(); ++i) {
    const int32_t x = cells[i];
    // The front triangles are kept: they become the outer faces of the new tetrahedra once v moves
    // to u. A node with six cells yields six tetrahedra and still has six cells.
    const int32_t tet = parentmesh->make_tetrahedron(parent[nodix(x, 1)], parent[nodix(x, 2)],
                                                     parent[nodix(x, 3)], u, region);
    if (tags && parentmesh->sbdid_tags.I >= tet)
      parentmesh->sbdid_tags(tet, 4) = static_cast<uint16_t>(facebdid[x]);
    facebdid[x] = 0;
  }
  // The order matters from here: the new position gives the spacing, the old box key is needed to
  // refile the node, and the planes must be fresh before vertex_data reads them.
  pos[v] = protopos[v];
  nodescale[v] = spacing_at(pos[v]);
  parentmesh->nodescale[u] = nodescale[v];
  parent[v] = u;
  if (boxed) store_boxkey(v, nodeboxes.move(v, boxkey(v), pos[v]));
  if (owner && owner->getdbflag("LINKCHECK")) link_check("ADVANCE", v);
  nodal_face_data(v);
  vertex_data(v);
  if (ring_left_) return 1;
  // The neighbours' proposals depend on v's position and on the planes just renewed, so they are
  // redone as well.
  LVector around;
  around.assign(nearset[v]);
  for (int32_t i = 1; i <= around.size(); ++i) vertex_data(around[i]);
  return 1;
}

// Looks for the cell of node a and the facing front triangle that fit best, and fills the prism
// between them with three tetrahedra. The search and all tests leave both meshes' links alone, so
// a return of 0 lets advance3d go on with its ordinary advance after repeating find_hits.
int FrontMesh::advance_tunnel(int32_t a) {
  KX_TRACE_THREAD("FrontMesh::advance_tunnel", front_thread_slot);
  int32_t best_b = 0, best_e = 0;
  int best_k = 0;
  double best_G = 1e300;
  LVector cells;
  cells.assign(nodecells[a]);
  for (int32_t c = 1; c <= cells.size(); ++c) {
    const int32_t e = cells[c];
    find_hits_k(e, protodir[a], protoscale[a]);
    if (hitcells.size() == 0) continue;
    int32_t b = 0;
    double d = 1e300;
    for (int32_t i = 1; i <= hitcells.size(); ++i)
      if (hitdist[i] < d) {
        d = hitdist[i];
        b = hitcells[i];
      }
    // Only a nearest hit within one step of the cell's centroid is bridged.
    if (d > 1) continue;
    bool shares = false;
    for (int k = 1; k <= 3; ++k) shares = shares || node_slot(e, nodix(b, k)) != 0;
    if (shares) continue;
    // The normals must be at least about 134 degrees apart, so that the two triangles really face
    // each other.
    if (dot(faceplane[b].unit_normal(), faceplane[e].unit_normal()) > -0.7) continue;
    const DPoint3 &J = pos[nodix(e, 1)], &K = pos[nodix(e, 2)], &L = pos[nodix(e, 3)];
    // The facing triangle winds the other way, so its corners 1, 3, 2 are matched with e's corners
    // 1, 2, 3, in each of three rotations. The gaps combine as a root of squares: three gaps of
    // 0.8 step give 1.39 and pass, three of 0.9 give 1.56 and fail.
    for (int k = 1; k <= 3; ++k) {
      const DPoint3& b1 = pos[nodix(b, kTriRotation[k][1])];
      const DPoint3& b2 = pos[nodix(b, kTriRotation[k][2])];
      const DPoint3& b3 = pos[nodix(b, kTriRotation[k][3])];
      const DPoint3 d1 = b1 - J, d3 = b3 - K, d2 = b2 - L;
      const double G = std::sqrt(dot(d1, d1) + dot(d3, d3) + dot(d2, d2));
      if (G / protoscale[a] <= 1.5 && G < best_G) {
        best_G = G;
        best_b = b;
        best_e = e;
        best_k = k;
      }
    }
  }
  if (best_b == 0) return 0;
  const int32_t b = best_b, e = best_e;
  // The matched pairs, which become the prism's three long sides, are m with f, i with g and o
  // with h.
  const int32_t f = nodix(e, 1), g = nodix(e, 2), h = nodix(e, 3);
  const int32_t m = nodix(b, kTriRotation[best_k][1]), o = nodix(b, kTriRotation[best_k][2]),
                i = nodix(b, kTriRotation[best_k][3]);
  // A front cell already joining the two triangles rules the prism out.
  for (int32_t x : {m, i, o})
    for (int32_t y : {f, g, h})
      if (common_cell(x, y) != 0) return 0;
  LVector upper, lower;
  for (int32_t x : {m, i, o}) upper.append_unique_nonzero(nearset[x]);
  for (int32_t y : {f, g, h}) lower.append_unique_nonzero(nearset[y]);
  // A node next to both triangles also refuses the tunnel; the two rings must be wholly separate.
  for (int32_t j = 1; j <= upper.size(); ++j)
    if (lower.find(upper[j]) != 0) return 0;
  const DPoint3 &Pm = parentmesh->pos[parent[m]], &Po = parentmesh->pos[parent[o]],
                &Pi = parentmesh->pos[parent[i]], &Pf = parentmesh->pos[parent[f]],
                &Pg = parentmesh->pos[parent[g]], &Ph = parentmesh->pos[parent[h]];
  // The three tetrahedra share the diagonals f-i, g-o and f-o; the six new front triangles below
  // use the same ones, so the front matches the cells built.
  const double V1 = signed_tet_volume(Pm, Po, Pi, Pf), V2 = signed_tet_volume(Pg, Pi, Po, Pf),
               V3 = signed_tet_volume(Pf, Pg, Ph, Po);
  const double s = protoscale[a];
  // Tested on the smallest of the three before anything is made, so the prism is built whole or
  // not at all.
  if (std::min({V1, V2, V3}) < 0.01 * kRegularTet * s * s * s) return 0;
  const int32_t T1 = parentmesh->make_tetrahedron(parent[m], parent[o], parent[i], parent[f], region);
  parentmesh->make_tetrahedron(parent[g], parent[i], parent[o], parent[f], region);
  // The first tetrahedron holds triangle b and the third holds e, each as face 4, which is where
  // their tags go. The middle one touches neither, so its number is not kept.
  const int32_t T3 = parentmesh->make_tetrahedron(parent[f], parent[g], parent[h], parent[o], region);
  if (parentmesh->tagged) {
    if (parentmesh->sbdid_tags.I >= T1)
      parentmesh->sbdid_tags(T1, 4) = static_cast<uint16_t>(facebdid[b]);
    if (parentmesh->sbdid_tags.I >= T3)
      parentmesh->sbdid_tags(T3, 4) = static_cast<uint16_t>(facebdid[e]);
  }
  facebdid[b] = 0;
  facebdid[e] = 0;
  for (int32_t x : {b, e}) {
    // The cell is taken off its nodes' lists while its row can still be read, and only then
    // deleted.
    for (int k = 1; k <= 3; ++k) remove_nodecell(nodix(x, k), x);
    delete_cell(x);
  }
  // Two triangles go and six come, two on each side of the prism, turning the two facing patches
  // into one passage.
  const int32_t made[6][3] = {{o, i, g}, {o, g, h}, {o, f, m}, {o, h, f}, {i, m, f}, {i, f, g}};
  for (const auto& t : made) make_triangle(t[0], t[1], t[2], region);
  // The per-cell arrays must cover the new triangles before their tags and planes are written. The
  // next line counts on the six having the last six cell numbers.
  cell_resize();
  for (int32_t x = ncells - 5; x <= ncells; ++x) facebdid[x] = 0;
  const int32_t six[6] = {m, i, o, f, g, h};
  // One pass per stage over all six nodes: vertex_data needs the links and planes of every new
  // triangle finished.
  for (int32_t x : six) naborize2(x);
  for (int32_t x : six) nodal_face_data(x);
  for (int32_t x : six) vertex_data(x);
  LVector around;
  for (int32_t x : six) around.append(nearset[x]);
  // The list can repeat nodes, the six among them; repeating vertex_data costs time but gives the
  // same proposal.
  for (int32_t j = 1; j <= around.size(); ++j) vertex_data(around[j]);
  for (int32_t x : six) {
    const LVector& ns = nearset[x];
    for (int32_t j = 1; j <= ns.size(); ++j) linkable[ns[j]] = 0;
  }
  return -1;
}

// Checks each live cell of the region against each live front node, so its cost is the product of
// the two counts; advance3d calls it only under the LINKCHECK flag. It alters no geometry, only
// the reported list and the debug output.
void FrontMesh::link_check(const char* label, int32_t node) {
  KX_TRACE_THREAD("FrontMesh::link_check", front_thread_slot);
  FILE* f = debug();
  char* text = current_thread_context(-1)->message_buffer;
  const size_t cap = sizeof(current_thread_context(-1)->message_buffer);
  DebugMesh* view = owner ? owner->debug_mesh : nullptr;
  CompMesh& pm_ = *parentmesh;
  auto node_lines = [&](const int32_t* N) {
    for (int k = 0; k < 4; ++k) {
      const DPoint3& p = pm_.pos[N[k]];
      std::fprintf(f, k == 3 ? " %5d(%g,%g,%g)\n" : " %5d(%g,%g,%g)", N[k], p.x, p.y, p.z);
    }
  };
  for (int32_t T = 1; T <= pm_.ncells; ++T) {
    if (!pm_.cell_live(T) || pm_.cellreg[T] != region) continue;
    const int32_t N[4] = {pm_.nodix(T, 1), pm_.nodix(T, 2), pm_.nodix(T, 3), pm_.nodix(T, 4)};
    const DPoint3 &P1 = pm_.pos[N[0]], &P2 = pm_.pos[N[1]], &P3 = pm_.pos[N[2]], &P4 = pm_.pos[N[3]];
    const double L = (norm(P2 - P1) + norm(P3 - P1) + norm(P4 - P1) + norm(P3 - P2) +
                      norm(P4 - P2) + norm(P4 - P3)) / 6;
    const double vol = signed_tet_volume(P1, P2, P3, P4);
    // The limit scales with the cube of the mean edge, so thin positive cells are caught as well:
    // with L = 2, anything below 0.000008. These messages are not remembered and return at every
    // call.
    if (vol < 1e-6 * L * L * L) {
      std::snprintf(text, cap, "%s ILLEGAL LINK!\nCELL %d(%d,%d,%d,%d)\nHAS NEGATIVE VOLUME %g",
                    label, T, N[0], N[1], N[2], N[3], vol);
      std::fprintf(f, "%s\n", text);
      node_lines(N);
      if (view) view->show_mesh_pause(parentmesh, T, text);
    }
    // Used only for the printed distances; min_face_clearance makes the decision.
    const DPlane planes[4] = {DPlane(P2, P4, P3), DPlane(P3, P4, P1), DPlane(P1, P4, P2),
                              DPlane(P1, P2, P3)};
    for (int32_t u = 1; u <= nnodes; ++u) {
      if (!node_live(u)) continue;
      const int32_t pu = parent[u];
      // A front node standing for one of the cell's corners touches the cell by construction.
      if (pu == N[0] || pu == N[1] || pu == N[2] || pu == N[3]) continue;
      // The small negative limit counts nodes on a face, or just outside it, as inside: with L =
      // 2, up to 0.002 out.
      if (!(min_face_clearance(P1, P2, P3, P4, pos[u]) > -0.001 * L)) continue;
      // The pair is kept with the front, so later calls stay quiet about the same node and cell.
      if (reported.find_pair(u, T) != 0) continue;
      std::snprintf(text, cap, "%s ILLEGAL LINK!\nNODE %d(P%d) IS INSIDE CELL %d\n(%d,%d,%d,%d)",
                    label, u, pu, T, N[0], N[1], N[2], N[3]);
      std::fprintf(f, "\n%s\nPLANE DISTANCES=(%g,%g,%g,%g)\n", text, planes[0].distance(pos[u]),
                   planes[1].distance(pos[u]), planes[2].distance(pos[u]),
                   planes[3].distance(pos[u]));
      node_lines(N);
      if (view) view->show_node(this, node, text, protopos.data, true);
      reported.push_unique_pair(u, T);
    }
  }
}
