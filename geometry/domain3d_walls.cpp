// The vertical edges, sidewalls and bricks of one layer of a layered
// domain: a sidewall stands on every live layer edge where the layer is not
// pinched, bounded by the chains of surface edges under and over it; a
// brick fills every include region of the layer.
#include <cmath>
#include <cstdio>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "equations/bc_table.h"
#include "equations/formulas.h"
#include "expr/metric.h"
#include "expr/modifier.h"
#include "geometry/domain3d_support.h"
#include "geometry/domain_spec.h"

using layered::listed;
using layered::problem_of;

namespace {

// One full turn in radians, used where the third input coordinate of an axial domain wraps round.
constexpr double kTwoPi = 6.283185307179586;

// Looks up a 1-based number map and yields 0, the value for "none", when either index is out of
// range. A failed joint or region match, which is itself 0, can therefore be passed straight in:
// entry(map, 3, 0) is 0.
int32_t entry(const NVector2& map, int32_t k, int32_t i) {
  if (k < 1 || k > map.size()) return 0;
  const NVector& row = map[k];
  return i >= 1 && i <= row.size() ? row[i] : 0;
}

// Null stands for a missing row, and append_row takes null as nothing to add, so the two can be
// chained without a test in between.
const NVector* row_of(const NVector2& t, int32_t i) {
  return i >= 1 && i <= t.size() ? &t[i] : nullptr;
}

const NVector* row_of(const NVector3& t, int32_t a, int32_t i) {
  if (a < 1 || a > t.size()) return nullptr;
  return i >= 1 && i <= t[a].size() ? &t[a][i] : nullptr;
}

// Zeros and numbers already in the target are dropped, so overlapping sources can be appended one
// after another.
void append_row(NVector& to, const NVector* from) {
  if (!from) return;
  for (int32_t i = 1; i <= from->size(); ++i) to.push_unique_nonzero((*from)[i]);
}

// Edge numbers in loops and chains carry the direction of travel in their sign; this strips it
// before a table is indexed.
int32_t magnitude(int32_t v) { return v < 0 ? -v : v; }

bool touches(const Edge& e, int32_t j) { return e.joint1 == j || e.joint2 == j; }

}  // namespace

// The sidewall builder reads the first entry of a chain right after its check, so it depends on
// Exec_Error not returning from here.
void DomainSpec::sidewall_trace_error(int32_t layer, int32_t surface, int32_t segment) {
  PDEData& pd = problem_of(*this);
  char text[300];
  std::snprintf(text, sizeof text,
                "Failed Tracing Boundary of Sidewall\non Layer %d Surface %d Segment %d\n", layer,
                surface, segment);
  if (FILE* f = layered::debug_file()) print_domain(f, text, "");
  pd.pause_quit(text, false);
  Exec_Error(text);
}

// Depth-first search for a path of live candidate edges between two joints, recorded as signed
// edge numbers. With edge 4 joining 1 to 2 and edge 7 joining 3 to 2, the path from 1 to 3 is {4,
// -7}. A dead end pops its own edge, so a failed call leaves the chain as it found it. The budget
// is passed by reference and counts the calls of the whole search, not the depth.
bool DomainSpec::wander(LVector& chain, int32_t from, int32_t to, const Domain& s,
                        const LVector& candidates, int64_t& budget) const {
  // A malformed chain must end in the trace report, not in an endless search.
  if (--budget < 0 || chain.size() > s.edges.count) return false;
  for (int32_t x = 1; x <= candidates.size(); ++x) {
    const int32_t c = candidates[x];
    // An edge already in the chain, in either direction, is not walked again; this keeps the path
    // from circling.
    if (chain.find_abs(c) > 0) continue;
    const Edge& e = *s.edges[c];
    if (!e.live_edge()) continue;
    if (from == e.joint1) {
      chain.push(c);
      if (to == e.joint2 || wander(chain, e.joint2, to, s, candidates, budget)) return true;
      chain.pop();
    }
    if (from == e.joint2) {
      chain.push(-c);
      if (to == e.joint1 || wander(chain, e.joint1, to, s, candidates, budget)) return true;
      chain.pop();
    }
    if (budget < 0) return false;
  }
  return false;
}

// Finds the pieces of a sheet that lie along layer edge i, ordered from its first joint to its
// second. Candidates must carry every base number of the layer edge, since one sheet edge may
// stand for several merged ones. If an end joint has no match in the sheet, the chain is left
// empty and the result is false.
bool DomainSpec::list_fragments(LVector& chain, const Domain& s, const Domain& d,
                                int32_t i) const {
  const Edge& le = *d.edges[i];
  LVector candidates;
  for (int32_t c = 1; c <= s.edges.count; ++c) {
    const Edge& e = *s.edges[c];
    if (!e.live_edge()) continue;
    bool all = true;
    for (int32_t x = 1; x <= le.base.size() && all; ++x)
      if (e.base.find(le.base[x]) == 0) all = false;
    if (all) candidates.push(c);
  }
  const int32_t a = match_joint(s.joints, *d.joints[le.joint1]);
  const int32_t b = match_joint(s.joints, *d.joints[le.joint2]);
  chain.resize(0, -1);
  if (a == 0 || b == 0) return false;
  const int64_t edges = s.edges.count + 1;
  // The limit grows with the square of the edge count: a sheet of 9 edges allows 16 * 10 * 10 =
  // 1600 calls.
  int64_t budget = 16 * edges * edges;
  return wander(chain, a, b, s, candidates, budget);
}

// Records face f on each domain edge of the chain and on that edge's end joints. The joint and
// edge condition merging walks these lists, so a face left out here would not pass its conditions
// on.
void DomainSpec::face_tags(Domain& t, const LVector& chain, const NVector& map, int32_t f) {
  for (int32_t x = 1; x <= chain.size(); ++x) {
    const int32_t m = magnitude(chain[x]);
    const int32_t e = m >= 1 && m <= map.size() ? map[m] : 0;
    if (e < 1 || e > t.edges.count) continue;
    Edge& te = *t.edges[e];
    te.faces.push_unique(f);
    if (te.joint1) t.joints[te.joint1]->faces.push_unique(f);
    if (te.joint2) t.joints[te.joint2]->faces.push_unique(f);
  }
}

// Works in two stages: first a vertical edge for each layer joint, then a face for each live layer
// edge, whose loop needs the vertical edges at both ends. The joint and edge maps of the sheets
// under and over the layer must be filled beforehand. find_bricks later attaches the regions to
// the faces made here.
void DomainSpec::sidewalls(int32_t layer, Modifier& analyser) {
  KX_TRACE_THREAD("DomainSpec::sidewalls", thread);
  PDEData& pd = problem_of(*this);
  if (!built) Exec_Error("DomainSpec::sidewalls: no 3-D domain is being built");
  Domain& t = *built;
  Domain& d = *layerdomains[layer];
  const Domain& b = *sheetdomains[layer];
  const Domain& u = *sheetdomains[layer + 1];
  BCTable& bcs = pd.formulas->bcs;
  // Indexed by layer joint, with 0 meaning that no vertical edge stands there; vface does the same
  // by layer edge.
  d.vedge.resize(d.joints.count, d.joints.count);
  d.vedge.fill(0);
  d.vface.resize(d.edges.count, d.edges.count);
  d.vface.fill(0);
  for (int32_t j = 1; j <= d.joints.count; ++j) {
    const int32_t m1 = match_joint(b.joints, *d.joints[j]);
    const int32_t m2 = match_joint(u.joints, *d.joints[j]);
    const int32_t a = entry(sheetjointmap, layer, m1);
    const int32_t c = entry(sheetjointmap, layer + 1, m2);
    // Both sheets use one domain joint where the layer has no thickness, and a zero means the
    // joint is absent from one sheet. Either way vedge stays 0.
    if (a == c || a == 0 || c == 0) continue;  // pinched
    const Joint& ja = *t.joints[a];
    const Joint& jc = *t.joints[c];
    // In the axial case the upper joint counts as below only if it is still lower after a full
    // turn is added. Lower 6.0 and upper 0.5 pass, because 0.5 + 6.283 exceeds 6.0.
    const bool below = axial ? jc.input[2] < ja.input[2] && jc.input[2] + kTwoPi < ja.input[2]
                             : jc.pos[2] < ja.pos[2];
    if (below) cross_layers(layer, DPoint2{ja.pos[0], ja.pos[1]}, "are crossed");
    const int32_t e = t.edges.make_vline_edge(a, c, t.limits, "", pd.metric);
    // The returned number can be negative, so its magnitude finds the edge, and the edge's own
    // number goes into the lists.
    Edge& ve = *t.edges[e < 0 ? -e : e];
    const int32_t en = ve.number;
    ve.layer = layer;
    t.joints[a]->edges.push_unique(en);
    t.joints[c]->edges.push_unique(en);
    ve.add_periodic_image(u.joints[m2]->maps[0]);
    ve.add_periodic_image(u.joints[m2]->maps[1]);
    if (t.mesh_control > 0) ve.spaces.push_unique(static_cast<uint16_t>(t.mesh_control));
    const double dist = std::sqrt((jc.pos[0] - ja.pos[0]) * (jc.pos[0] - ja.pos[0]) +
                                  (jc.pos[1] - ja.pos[1]) * (jc.pos[1] - ja.pos[1]) +
                                  (jc.pos[2] - ja.pos[2]) * (jc.pos[2] - ja.pos[2]));
    // A spacing of zero or less means none has been recorded yet, so the first length is taken as
    // it is instead of being compared.
    t.min_spacing = t.min_spacing > 0 ? std::fmin(t.min_spacing, dist) : dist;
    d.vedge[j] = en;
  }
  for (int32_t i = 1; i <= u.joints.count; ++i) {
    const Joint& jt = *u.joints[i];
    if (jt.maps[0] <= 0) continue;
    const int32_t m = match_joint(d.joints, jt);
    if (m > 0 && d.vedge[m] > 0) {
      t.edges[d.vedge[m]]->add_periodic_image(jt.maps[0]);
      t.edges[d.vedge[m]]->add_periodic_image(jt.maps[1]);
    }
  }
  edgefacemap[layer].resize(d.edges.count, d.edges.count);
  edgefacemap[layer].fill(0);
  LVector bottom, top;
  for (int32_t i = 1; i <= d.edges.count; ++i) {
    Edge& le = *d.edges[i];
    if (!le.live_edge()) continue;
    if (!list_fragments(bottom, b, d, i) || bottom.size() == 0)
      sidewall_trace_error(layer, layer, i);
    if (!list_fragments(top, u, d, i) || top.size() == 0)
      sidewall_trace_error(layer, layer + 1, i);
    // Each sheet numbers its edges independently, so the chains can be compared only after both
    // are translated to domain edge numbers.
    const int32_t ue = entry(sheetedgemap, layer, magnitude(bottom[1]));
    const int32_t ve = entry(sheetedgemap, layer + 1, magnitude(top[1]));
    if (ue == ve) {
      // Pinched along the edge: the shared surface edge carries the layer
      // edge's conditions.
      t.edges[ue]->bcset = bcs.combine_tags(t.edges[ue]->bcset, le.bcset);
      continue;
    }
    const int32_t f = t.faces.add_face(face_sidewall);
    Face& face = *t.faces[f];
    face.curved = (le.flags & edge_curve) ? 1 : 0;
    face.position = layer;
    face.base = le.base.size() ? le.base[1] : 0;
    face.pmaster = le.maps[0];
    face.bloops.assign(le.loops);
    // Both sides start empty. find_bricks fills in the adjoining bricks, and a side that faces a
    // void or nothing keeps its 0.
    face.left = face.right = 0;
    face.wall_function(le, analyser);
    if (axial && pd.metric) {
      const Edge& eu = *t.edges[ue];
      const Edge& ev = *t.edges[ve];
      const double u1 = t.joints[eu.joint1]->input[2], u2 = t.joints[eu.joint2]->input[2];
      const double v1 = t.joints[ev.joint1]->input[2], v2 = t.joints[ev.joint2]->input[2];
      // The wall gets the axial function, and counts as curved, only when the third input
      // coordinate differs between the lower and upper edge at both ends.
      if (u1 != v1 && u2 != v2) {
        face.axiface_function(pd.metric->axis, analyser);
        face.curved = 1;
      }
    }
    if (t.mesh_control > 0) face.fspaces.push_unique(static_cast<uint16_t>(t.mesh_control));
    append_row(face.fspaces, row_of(layerspaces, layer));
    for (int32_t x = 1; x <= le.base.size(); ++x)
      append_row(face.fspaces, row_of(layeredgespaces, layer, le.base[x]));
    d.vface[i] = f;
    face.bcset = le.bcset;
    face_tags(t, bottom, sheetedgemap[layer], f);
    face_tags(t, top, sheetedgemap[layer + 1], f);
    edgefacemap[layer][i] = static_cast<uint16_t>(f);
    // A pinched end gives 0 here. The loop below then omits that vertical edge and still closes,
    // because the two chains meet in the same joint.
    const int32_t va = le.joint1 <= d.vedge.size() ? d.vedge[le.joint1] : 0;
    const int32_t vb = le.joint2 <= d.vedge.size() ? d.vedge[le.joint2] : 0;
    if (va > 0) t.edges[va]->faces.push_unique(f);
    if (vb > 0) t.edges[vb]->faces.push_unique(f);
    // Bottom chain forward, up at the second joint, top chain backward,
    // down at the first joint.
    const int32_t loop = t.loops.new_loop();
    // With bottom edge 11, top edges 21 and 22, and vertical edges 31 and 32 at the first and
    // second joint, the loop becomes 11, 32, -22, -21, -31.
    LVector& list = t.loops[loop]->edges;
    for (int32_t x = 1; x <= bottom.size(); ++x) {
      const int32_t e = entry(sheetedgemap, layer, magnitude(bottom[x]));
      list.push(bottom[x] < 0 ? -e : e);
    }
    if (vb) list.push(vb);
    for (int32_t x = top.size(); x >= 1; --x) {
      const int32_t e = entry(sheetedgemap, layer + 1, magnitude(top[x]));
      list.push(top[x] < 0 ? e : -e);
    }
    if (va) list.push(-va);
    t.faces[f]->loops.push(loop);
  }
}

// Links the surface patches of sheet sn to the bricks of the layer by probing points, which also
// works when a patch covers only part of a brick's base. It reads layeregmap, so the bricks must
// exist first.
void DomainSpec::face_patches(int32_t sn, int32_t layer) {
  Domain& t = *built;
  const Domain& s = *sheetdomains[sn];
  const Domain& d = *layerdomains[layer];
  for (int32_t r = 1; r <= s.regions.count; ++r) {
    const Region& reg = *s.regions[r];
    for (int32_t l = 1; l <= reg.loops.size(); ++l) {
      const int32_t loop = reg.loops[l];
      if (loop < 1 || loop > s.loops.count) continue;
      const LVector& list = s.loops[loop]->edges;
      for (int32_t x = 1; x <= list.size(); ++x) {
        const int32_t ei = magnitude(list[x]);
        if (ei < 1 || ei > s.edges.count) continue;
        const Edge& e = *s.edges[ei];
        DPoint2 m;
        e.point_at_distance(m, 0.5 * e.length);
        const Joint& a = *s.joints[e.joint1];
        const Joint& b = *s.joints[e.joint2];
        // The chord turned by a quarter to the left; dividing by the edge length gives a unit
        // vector for a straight edge.
        double nx = a.pos[1] - b.pos[1], ny = b.pos[0] - a.pos[0];
        if (e.length != 0) {
          nx /= e.length;
          ny /= e.length;
        }
        // Either side of the edge may belong to region r, so both are probed, at a thousandth of
        // the length from the midpoint: 0.002 for an edge of length 2. Probes that land outside r
        // are dropped.
        for (double sign : {1.0, -1.0}) {
          const DPoint2 p{m.x + sign * 0.001 * e.length * nx, m.y + sign * 0.001 * e.length * ny};
          if (s.find_region(p) != r) continue;
          const int32_t rl = d.find_region(p);
          if (rl <= 0) continue;
          const int32_t brick = entry(layeregmap, layer, rl);
          if (brick <= 0 || t.regions[brick]->kind != includereg) continue;
          const int32_t patch = entry(sheetfacemap, sn, r);
          if (patch <= 0) continue;
          for (int32_t j : {entry(sheetjointmap, sn, e.joint1), entry(sheetjointmap, sn, e.joint2)}) {
            if (j <= 0) continue;
            t.joints[j]->regions.push_unique(brick);
            t.joints[j]->faces.push_unique(patch);
          }
          // The bottom sheet's patch has the brick on its right and enters the brick's list
          // negative; the top sheet's patch has it on its left and enters positive. Sidewalls
          // follow the same pairing of sign and side.
          if (sn == layer) {
            t.regions[brick]->faces.push_unique(-patch);
            t.faces[patch]->right = brick;
          } else {
            t.regions[brick]->faces.push_unique(patch);
            t.faces[patch]->left = brick;
          }
        }
      }
    }
  }
}

// Creates the bricks, then links them to patches and sidewalls. It must follow the sidewall pass
// for the same layer, as it searches the faces made there.
void DomainSpec::find_bricks(int32_t layer) {
  KX_TRACE_THREAD("DomainSpec::find_bricks", thread);
  PDEData& pd = problem_of(*this);
  Domain& t = *built;
  Domain& d = *layerdomains[layer];
  const Domain& b = *sheetdomains[layer];
  const Domain& u = *sheetdomains[layer + 1];
  layeregmap[layer].resize(d.regions.count, d.regions.count);
  layeregmap[layer].fill(0);
  for (int32_t r = 1; r <= d.regions.count; ++r) {
    Region& reg = *d.regions[r];
    if (reg.kind != includereg) continue;
    const int32_t m = reg.base;
    const int32_t k = t.regions.add_region(includereg, m, layer);
    Region& brick = *t.regions[k];
    if (m >= 1 && m <= regionnames.length()) brick.name.assign_cstr(regionnames[m].c_str());
    brick.tag = reg.tag;
    layeregmap[layer][r] = static_cast<uint16_t>(k);
    const bool is_void = listed(layervoid, layer, m);
    // A void brick still lists its faces, but the faces do not name it as a neighbour, so their
    // side on the void is left unset by this pass.
    if (is_void) {
      brick.void_flag = 1;
      brick.kind = voidreg;
      reg.void_flag = 1;
    }
    // Handles a brick whose outline matches a whole surface region; the probing in face_patches
    // adds the patches that have no such match.
    const int32_t rb = match_region(b.regions, reg);
    if (rb > 0) {
      const int32_t patch = entry(sheetfacemap, layer, rb);
      if (patch > 0) {
        brick.faces.push(-patch);
        if (!is_void) t.faces[patch]->right = k;
      }
    }
    const int32_t ra = match_region(u.regions, reg);
    if (ra > 0) {
      const int32_t patch = entry(sheetfacemap, layer + 1, ra);
      if (patch > 0) {
        brick.faces.push(patch);
        if (!is_void) t.faces[patch]->left = k;
      }
    }
    if (t.mesh_control > 0) brick.spaces.push_unique(static_cast<uint16_t>(t.mesh_control));
    append_row(brick.spaces, row_of(layerspaces, layer));
    append_row(brick.spaces, row_of(regspaces, m));
    append_row(brick.spaces, row_of(layerregspaces, layer, m));
    if (pd.reconnect_given) {
      // A layer or region beyond the table reads as 0, so short tables need no padding.
      auto byte = [&](const BVector2& tb) -> uint8_t {
        if (layer > tb.size()) return 0;
        return m >= 1 && m <= tb[layer].size() ? tb[layer][m] : 0;
      };
      brick.split = byte(layerregsplit);
      brick.swap = byte(layerregswap);
      brick.insert = byte(layerreginsert);
      brick.purge = byte(layerregpurge);
      brick.recenter = byte(layerregrecenter);
    }
  }
  face_patches(layer, layer);
  face_patches(layer + 1, layer);
  for (int32_t i = 1; i <= d.edges.count; ++i) {
    const Edge& e = *d.edges[i];
    if (!e.live_edge()) continue;
    const int32_t a = match_joint(b.joints, *d.joints[e.joint1]);
    const int32_t bj = match_joint(b.joints, *d.joints[e.joint2]);
    const int32_t c = match_joint(u.joints, *d.joints[e.joint1]);
    const int32_t dj = match_joint(u.joints, *d.joints[e.joint2]);
    if (same_edge(b, a, bj, u, c, dj)) continue;
    const int32_t ja = entry(sheetjointmap, layer, a), jb = entry(sheetjointmap, layer, bj);
    const int32_t jc = entry(sheetjointmap, layer + 1, c), jd = entry(sheetjointmap, layer + 1, dj);
    for (int32_t f = 1; f <= t.faces.count; ++f) {
      Face& face = *t.faces[f];
      if (face.kind != face_sidewall || face.position != layer) continue;
      if (face.loops.size() > 1) Exec_Error("Multi-loop Sidewall");
      if (face.loops.size() != 1) continue;
      const LVector& list = t.loops[face.loops[1]]->edges;
      bool ta = false, tb = false, tc = false, td = false;
      for (int32_t x = 1; x <= list.size(); ++x) {
        const int32_t m = magnitude(list[x]);
        if (m < 1 || m > t.edges.count) continue;
        const Edge& te = *t.edges[m];
        ta = ta || touches(te, ja);
        tb = tb || touches(te, jb);
        tc = tc || touches(te, jc);
        td = td || touches(te, jd);
      }
      // The wall over this edge is the one whose loop reaches all four corner joints. When one end
      // is pinched, its lower and upper joint coincide, and the test still holds for the
      // three-sided wall.
      if (!(ta && tb && tc && td)) continue;
      for (int side = 0; side < 2; ++side) {
        const int32_t rr = side == 0 ? e.left : e.right;
        const int32_t brick = entry(layeregmap, layer, rr);
        if (brick <= 0) continue;
        Region& br = *t.regions[brick];
        // The brick left of the layer edge takes the wall as +f and the one on the right as -f, so
        // a wall between two bricks appears once with each sign.
        br.faces.push_unique(side == 0 ? f : -f);
        if (br.kind != voidreg) (side == 0 ? face.left : face.right) = brick;
        for (int32_t j : {ja, jb, jc, jd})
          if (j > 0) t.joints[j]->regions.push_unique(brick);
        // The wall also takes over the spacing entries of the bricks beside it, which were
        // collected when the bricks were made.
        for (int32_t x = 1; x <= br.spaces.size(); ++x) face.fspaces.push_unique_nonzero(br.spaces[x]);
      }
    }
  }
}
