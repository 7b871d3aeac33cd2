// NodeFront3d: construction, face activation, border spacing and the
// growth loop.
#include "geometry/domain.h"  // before the mesh headers: their node kinds hide the domain's classes

#include "mesh/generation/node_front3d.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <queue>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/global_data.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "datafiles/debug_mesh.h"
#include "drawing/view_point.h"
#include "geometry/edge.h"
#include "mesh/generation/front_mesh.h"
#include "mesh/model/comp_mesh.h"
#include "numerics/point_math.h"
#include "script/script_switches.h"

namespace {

double distance(const DPoint3& a, const DPoint3& b) { return pm::norm(pm::operator-(a, b)); }

// The stalled-growth loop loosens the clearance by 0.1 a pass; a script's
// EXCLUDERANGE beyond this many passes only repeats passes that change
// nothing more than the front's tolerances.
constexpr int kMaxStallPasses = 50;

// Room for region r's border list and border grid (new lists empty).
void ensure_border_list(CompMesh& m, int32_t r) {
  const int32_t old = m.borders.size();
  if (old < r) {
    m.borders.Resize(r, r);
    for (int32_t i = old + 1; i <= r; ++i) m.borders[i].len = 0;
  }
  if (m.borderboxes.count < r) m.borderboxes.resize(r, r);
}

}  // namespace

NodeFront3d::NodeFront3d(PDEData* owner_, CompMesh* compmesh_, Domain* domain_, uint8_t boxed,
                         double size_a, double size_b)
    : NodeFront(owner_, compmesh_, domain_, 0, boxed, size_a, size_b) {
  KX_TRACE_THREAD("NodeFront3d::construct", thread_slot);
  frontmesh->set_cell_type(2, 1, 1);
}

NodeFront3d::~NodeFront3d() {
  KX_TRACE_THREAD_DTOR("NodeFront3d::destruct", thread_slot);
  objlinks.Release(true);
  hournodes.release();
  bordernodes.release();
}

int32_t NodeFront3d::grid_failure() const { return owner ? owner->grid_failure : own_failure_; }

// ---- activation ----

void NodeFront3d::activate_face(CoreMesh& s, int32_t g, int32_t t, int flip,
                                LVector* nodeassign) {
  KX_TRACE_THREAD("NodeFront3d::activate_face", thread_slot);
  FrontMesh& f = *frontmesh;
  CompMesh& m = *compmesh;
  if (g > 0 && (nodeassign == nullptr || nodeassign->size() < s.nnodes))
    Exec_Error("activate_face: a surface region without its node assignment");
  const int32_t grow = s.nnodes;
  bordernodes.resize(bordernodes.size() + grow, bordernodes.capacity() + grow);
  LVector fnodemap{"fnodemap"};
  fnodemap.resize(s.nnodes, s.nnodes);
  fnodemap.fill(0);
  LVector newcells{"newcells"};
  const int32_t N0 = f.nnodes, C0 = m.nnodes;

  // A face's own assignment grows to its node count; new entries are
  // unknown until found or made below.
  if (g <= 0 && nodeassign && nodeassign->size() < s.nnodes) {
    const int32_t old = nodeassign->size();
    nodeassign->resize(s.nnodes, s.nnodes);
    for (int32_t i = old + 1; i <= s.nnodes; ++i) (*nodeassign)[i] = 0;
  }
  // The front nodes made before this face, by the mesh node they stand
  // for. Nodes of two faces meet only through the same mesh node: close
  // nodes of one edge (region edges a fraction of a cell apart) lie well
  // inside any tolerance box taken from the cells' legs.
  std::unordered_map<int32_t, int32_t> front_of;
  front_of.reserve(static_cast<size_t>(N0));
  for (int32_t i = 1; i <= N0 && i <= f.parent.size(); ++i)
    if (f.node_live(i) && f.parent[i] > 0) front_of.emplace(f.parent[i], i);
  auto front_node = [&](int32_t P, const DPoint3& at_pos, NodeKind kind, int32_t id) {
    const auto at = front_of.find(P);
    if (at != front_of.end()) return at->second;
    const int32_t n = f.new_node(at_pos, 0);
    f.nodekind[n] = kind;
    f.nbdid[n] = id;
    return n;
  };

  // The face's layer for the hour-edge test; a domain's edges flagged hour
  // are the only ones that make hour nodes.
  int32_t face_layer = 0;
  const bool faces_known = domain && t >= 1 && t <= domain->faces.count;
  if (faces_known) face_layer = domain->faces[t]->position;
  auto hour_edge = [&](int32_t e) {
    if (!domain || e < 1 || e > domain->edges.count) return false;
    const class Edge& x = *domain->edges[e];
    return (x.flags & edge_hour) != 0;
  };

  if (g > 0) {
    if (f.sheettag2 == 0)
      f.sheettag2 = t;
    else
      f.sheettag1 = t;
  }

  static const int order[3][3] = {{1, 2, 3}, {2, 3, 1}, {3, 1, 2}};
  static const int slot_of[3] = {3, 2, 1};
  for (int32_t c = 1; c <= s.ncells; ++c) {
    if (!s.cell_live(c)) continue;
    if (g != 0 && s.cellreg[c] != g) continue;
    const int32_t l = f.new_cell(t);
    newcells.push(l);
    if (f.facebdid.size() < l) f.facebdid.resize(l, std::max(f.maxcells, l));
    f.facebdid[l] = t;
    for (int k = 0; k < 3; ++k) {
      const int32_t p = s.nodix(c, order[k][0]), q = s.nodix(c, order[k][1]),
                    r = s.nodix(c, order[k][2]);
      const double h = 0.1 * std::min(distance(s.pos[p], s.pos[r]), distance(s.pos[p], s.pos[q]));
      const DPoint3 box{h, h, h};
      if (fnodemap[p] == 0) {
        int32_t M = 0, P = 0;
        if (g <= 0) {
          const int32_t id = s.nbdid[p];
          const int32_t known = nodeassign ? (*nodeassign)[p] : 0;
          const NodeKind kind = s.nodekind[p] == Joint ? Joint : s.nodekind[p] == Edge ? Edge : Face;
          if (known > 0 && known <= C0) {
            P = known;
          } else if (kind == Face && nodeassign) {
            // Not yet made: a node of the face's own.
            P = m.new_node(s.pos[p], 0);
            m.nodekind[P] = Face;
            m.nbdid[P] = t;
          } else if (kind == Joint) {
            P = m.find_or_make_joint_node(s.pos[p], id, box, C0);
          } else if (kind == Edge) {
            P = m.find_or_make_edge_node(s.pos[p], id, box, C0);
          } else {
            P = m.find_or_make_face_node(s.pos[p], t, box, C0);
          }
          if (nodeassign) (*nodeassign)[p] = P;
          M = front_node(P, s.pos[p], kind, kind == Face ? t : id);
          if (kind == Joint && domain && id >= 1 && id <= domain->joints.count) {
            const LVector& edges = domain->joints[id]->edges;
            for (int32_t i = 1; i <= edges.size(); ++i) {
              const int32_t e = std::abs(edges[i]);
              if (hour_edge(e) && domain->edges[e]->layer == face_layer) hournodes.push_unique(M);
            }
          } else if (kind == Edge && hour_edge(id)) {
            hournodes.push_unique(M);
          }
        } else {
          P = (*nodeassign)[p];
          const int kind = m.nodekind[P];
          if (kind == Joint || kind == Edge) {
            M = front_node(P, s.pos[p], static_cast<NodeKind>(kind), m.nbdid[P]);
          } else {
            const auto at = front_of.find(P);
            M = at != front_of.end() ? at->second : f.make_node(s.pos[p], N0, 1e-4 * h);
            f.nodekind[M] = Face;
            f.nbdid[M] = t;
          }
        }
        fnodemap[p] = M;
        f.nodescale[M] = s.nodescale[p];
        if (m.nodescale.size() < P) m.nodescale.resize(P, std::max(m.maxnodes, P));
        m.nodescale[P] = s.nodescale[p];
        if (bordernodes.size() < P) bordernodes.resize(P, std::max(bordernodes.capacity(), P));
        bordernodes.set(P);
        if (f.parent.size() < M) f.parent.resize(M, std::max(f.maxnodes, M));
        f.parent[M] = P;
      }
      const int32_t M = fnodemap[p];
      const int slot = flip ? slot_of[k] : 4 - slot_of[k];
      f.nodix(l, slot) = M;
      f.new_nodecell(M, l);
    }
  }

  if (g > 0) {
    for (int32_t i = 1; i <= newcells.size(); ++i) {
      const int32_t l = newcells[i];
      if (f.cell_live(l)) f.check_facing_cells(f.nodix(l, 1), f.facebdid);
    }
    for (int32_t i = 1; i <= f.facingpairs.size(); ++i)
      m.facingpairs.push(f.facingpairs.index[i], f.facingpairs.value[i]);
  }
}

// ---- spacing data ----

void NodeFront3d::build_border_scales(int32_t r) {
  KX_TRACE_THREAD("NodeFront3d::build_border_scales", thread_slot);
  if (bordernodes.size() == 0) return;
  CompMesh& m = *compmesh;
  ensure_border_list(m, r);
  LDVector& list = m.borders[r];
  list.len = 0;
  for (int32_t n = bordernodes.next_set(0, 0); n > 0; n = bordernodes.next_set(n, 0))
    list.push(n, m.nodescale[n]);
}

void NodeFront3d::build_border_boxes(int32_t r) {
  KX_TRACE_THREAD("NodeFront3d::build_border_boxes", thread_slot);
  CompMesh& m = *compmesh;
  FrontMesh& f = *frontmesh;
  double d = m.build_border_boxes(r);
  // The region's box as the border-box build takes it: the border nodes.
  double box[6] = {1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
  bool any = false;
  if (r >= 1 && r <= m.borders.size()) {
    const LDVector& list = m.borders[r];
    for (int32_t q = 1; q <= list.size(); ++q) {
      const int32_t n = list.index[q];
      if (n <= 0 || n > m.nnodes) continue;
      const double c[3] = {m.pos[n].x, m.pos[n].y, m.pos[n].z};
      for (int a = 0; a < 3; ++a) {
        box[a] = std::min(box[a], c[a]);
        box[a + 3] = std::max(box[a + 3], c[a]);
      }
      any = true;
    }
  }
  for (int32_t n = 1; n <= f.nnodes; ++n) {
    const double c[3] = {f.pos[n].x, f.pos[n].y, f.pos[n].z};
    for (int a = 0; a < 3; ++a) {
      box[a] = std::min(box[a], c[a]);
      box[a + 3] = std::max(box[a + 3], c[a]);
    }
    any = true;
  }
  if (!any) return;
  // Border scales all zero give no box edge: fall back on the global
  // spacing so that the grid sizing ends.
  if (!(d > 0)) d = globalspacing > 0 ? globalspacing : 1.0;
  f.build_boxes(box, 2, d);
}

// ---- growth ----

bool NodeFront3d::growfront3(const char*, int32_t r, int32_t y) {
  KX_TRACE_THREAD("NodeFront3d::growfront3", thread_slot);
  FrontMesh& f = *frontmesh;
  CompMesh& m = *compmesh;
  if (owner) {
    if (owner->status_view && owner->default_view) *owner->status_view = *owner->default_view;
    const uint8_t level = static_cast<uint8_t>(owner->getdbflag("REFINE"));
    m.dbrefine = level;
  }
  region = r;
  f.region = r;
  m.gspace = globalspacing;
  f.minhit = 1.0;
  if (domain && r >= 1 && r <= domain->regions.count) spaces.assign(domain->regions[r]->spaces);
  build_border_scales(r);
  build_border_boxes(r);

  if (f.nnodes > 0) {
    f.clearance = ScriptSwitches::excluderange.load();
    if (owner && owner->sheetlinks) f.sheet_links();
    int passes = 0;
    for (;;) {
      linkup();
      if (f.chopup() > 0) linkup();
      if (nactive == 0) {
        f.clearance -= 0.1;
        f.minhit *= 0.5;
        break;
      }
      coerce_mesh();
      linkup();
      f.minhit *= 0.5;
      f.clearance -= 0.1;
      if (nactive == 0) break;
      if (f.clearance > 0.11 && ++passes < kMaxStallPasses) continue;
      special_fixes();
      if (nactive > 0) {
        int32_t base = r;
        if (domain && r >= 1 && r <= domain->regions.count) base = domain->regions[r]->base;
        char text[200];
        std::snprintf(text, sizeof text,
                      "Mesh Construction Has Failed\nin Layer %d Region %d!\n(this will leave "
                      "holes in the mesh)",
                      y, base);
        std::fprintf(m.debug(), "%s\n", text);
        // The holes make the mesh unusable: the caller ends the road with
        // "Mesh Generation Failed" (interactively the user saw the front
        // and chose to go on).
        if (owner) {
          owner->grid_failure = 1;
          owner->log_line(text);
          if (owner->debug_mesh && !owner->dialogs_suppressed())
            owner->debug_mesh->show_growfront(&f, text, true, 0, 0);
        } else {
          own_failure_ = 1;
        }
      }
      break;
    }
    if (owner) owner->check_interrupt();
  }
  m.merge_check();
  f.nodeboxes.release();
  return grid_failure() == 0;
}

int32_t NodeFront3d::linkup() {
  KX_TRACE_THREAD("NodeFront3d::linkup", thread_slot);
  FrontMesh& f = *frontmesh;
  CompMesh& m = *compmesh;
  const bool timing = ms_timing();
  const uint32_t mark = timing ? GlobalData::elapsed_ms(0) : 0;
  f.node_resize();
  f.cell_resize();
  for (int32_t c = 1; c <= f.ncells; ++c) {
    f.face_data(c);
    if (c % 256 == 0) m.test_interrupt();
  }
  ensure_border_list(m, region);
  // The border spacing stays put through the passes: a node whose proposal
  // inputs did not change keeps its step.
  struct KeepSteps {
    FrontMesh& f;
    explicit KeepSteps(FrontMesh& f_) : f(f_) { f.keep_steps(true); }
    ~KeepSteps() { f.keep_steps(false); }
  } keep(f);
  int32_t total = 0;
  int32_t made = 0;
  do {
    const bool tunnels = owner && owner->obj_imported && owner->tunnelobj;
    made = f.do_tacos(m.borders[region], m.borderboxes[region], formulas, 1);
    show_progress();
    f.node_resize();
    nactive = 0;
    for (int32_t i = 1; i <= f.nnodes; ++i) {
      f.linkable[i] = f.node_live(i) ? 1 : 0;
      if (f.linkable[i]) ++nactive;
    }
    f.refresh_proposals();
    if (timing)
      std::fprintf(m.debug(), "BUILD VERTEX DATA NACTIVE=%d OF %d  TIME = %d MS\n", nactive,
                   f.nnodes, static_cast<int>(GlobalData::elapsed_ms(mark)));
    if (nactive > 0) made += do_advances(tunnels);
    if (nactive < f.nnodes / 2) {
      f.front_compress3();
      f.reported.len = 0;
    }
    total += made;
  } while (made > 0);
  if (timing)
    std::fprintf(m.debug(), "LINKUP3 = %d MS\n", static_cast<int>(GlobalData::elapsed_ms(mark)));
  return total;
}

int32_t NodeFront3d::do_advances(bool tunnels) {
  KX_TRACE_THREAD("NodeFront3d::do_advances", thread_slot);
  FrontMesh& f = *frontmesh;
  const bool timing = ms_timing();
  const uint32_t mark = timing ? GlobalData::elapsed_ms(0) : 0;
  int32_t count = 0;
  // The most enclosed spot first: the smallest solid angle x spacing, the
  // lowest number on a tie. A heap gives the same pick as a scan of the
  // front: a key is checked against the node's value when it comes up (an
  // advance refreshes only its neighbours, which it also takes out), and a
  // tunnel, which may change any node around it, rebuilds the heap.
  using Key = std::pair<double, int32_t>;
  std::priority_queue<Key, std::vector<Key>, std::greater<Key>> heap;
  auto value_of = [&](int32_t i) { return f.solidang[i] * f.nodescale[i]; };
  auto fill_heap = [&] {
    heap = {};
    const int32_t n = std::min(f.nnodes, f.linkable.size());
    for (int32_t i = 1; i <= n; ++i)
      if (f.linkable[i] && value_of(i) == value_of(i)) heap.emplace(value_of(i), i);
  };
  // A front fills at most the volume it encloses. One whose advances have
  // made twice that runs outward (turned inside out, or corrupt) and would
  // advance for ever: its advances stop, so the growth ends as a failure.
  if (advance_region_ != region) {
    advance_region_ = region;
    advanced_volume_ = 0;
    double enclosed = 0;
    for (int32_t c = 1; c <= f.ncells; ++c) {
      if (!f.cell_live(c)) continue;
      const DPoint3 &a = f.pos[f.nodix(c, 1)], &b = f.pos[f.nodix(c, 2)], &d = f.pos[f.nodix(c, 3)];
      // The faces look into the region: each adds minus its cone from the origin.
      enclosed -= pm::dot(a, pm::cross(b, d)) / 6;
    }
    advance_room_ = 2 * std::max(enclosed, 0.0);
  }
  // An advance takes its node's ring out of the picks below, and linkup
  // refreshes every node before the next call: the ring's new proposals
  // are made there, once.
  struct LeaveRing {
    FrontMesh& f;
    explicit LeaveRing(FrontMesh& f_) : f(f_) { f.leave_ring_data(true); }
    ~LeaveRing() { f.leave_ring_data(false); }
  } leave(f);
  bool room = advanced_volume_ <= advance_room_;
  if (room) fill_heap();
  for (int32_t k = 0; room; ++k) {
    int32_t pick = 0;
    while (!heap.empty()) {
      const Key top = heap.top();
      heap.pop();
      const int32_t i = top.second;
      if (i > f.linkable.size() || !f.linkable[i]) continue;
      const double v = value_of(i);
      if (v != v) continue;  // a value the scan's comparison never picks
      if (v != top.first) {
        heap.emplace(v, i);
        continue;
      }
      if (!(v < 1e300)) break;  // as the scan, which starts from 1e300
      pick = i;
      break;
    }
    if (pick == 0) break;
    f.linkable[pick] = 0;
    const double made_before = compmesh->madearea;
    const int result = f.advance3d(pick, tunnels);
    advanced_volume_ += compmesh->madearea - made_before;
    if (advanced_volume_ > advance_room_) {
      std::fprintf(compmesh->debug(), "ADVANCES MADE VOLUME %g OF AT MOST %g IN REGION %d\n",
                   advanced_volume_, advance_room_, region);
      room = false;
    }
    if (result == -1) {
      ++count;
      tunnels = false;
      fill_heap();
    } else if (result == 1) {
      ++count;
      if (pick <= f.nearset.size()) {
        const LVector& near = f.nearset[pick];
        for (int32_t j = 1; j <= near.size(); ++j)
          if (near[j] >= 1 && near[j] <= f.linkable.size()) f.linkable[near[j]] = 0;
      }
    }
    if ((k & 0xff) == 0) {
      show_progress();
      if (owner) owner->test_interrupt(thread_slot);
    }
  }
  if (timing)
    std::fprintf(compmesh->debug(), "ADVANCE TIME = %d MS\n",
                 static_cast<int>(GlobalData::elapsed_ms(mark)));
  return count;
}

void NodeFront3d::coerce_mesh() {
  KX_TRACE_THREAD("NodeFront3d::coerce_mesh", thread_slot);
  FrontMesh& f = *frontmesh;
  CompMesh& m = *compmesh;
  const bool timing = ms_timing();
  const uint32_t mark = timing ? GlobalData::elapsed_ms(0) : 0;
  f.merge_parents();
  m.stretch_mesh3(region, m.nodescale, 0.001);
  for (int32_t i = 1; i <= f.nnodes; ++i) {
    if (!f.node_live(i)) continue;
    const int32_t p = f.parent[i];
    if (p >= 1 && p <= m.nnodes) f.pos[i] = m.pos[p];
  }
  for (int32_t i = 1; i <= f.nodescale.size(); ++i) f.nodescale[i] *= 0.9;
  if (timing)
    std::fprintf(m.debug(), "COERCE/STRETCH TIME = %d MS\n",
                 static_cast<int>(GlobalData::elapsed_ms(mark)));
}

void NodeFront3d::special_fixes() {
  KX_TRACE_THREAD("NodeFront3d::special_fixes", thread_slot);
  LVector2 nodechain{"nodechain"}, cellchain{"cellchain"};
  nactive = frontmesh->build_chains(nodechain, cellchain);
}

double NodeFront3d::iterate_scale(DPoint3& out, const DPoint3& base, const DPoint3& dir,
                                  double s) {
  KX_TRACE_THREAD("NodeFront3d::iterate_scale", thread_slot);
  CompMesh& m = *compmesh;
  ensure_border_list(m, region);
  auto along = [&](double w) {
    return DPoint3{base.x + w * dir.x, base.y + w * dir.y, base.z + w * dir.z};
  };
  double b = s, next = s;
  for (int k = 0; k < 200; ++k) {
    const double w = std::sqrt(b * s);
    const DPoint3 p = along(w);
    next = (m.boxed_bspace_feature(p, m.borders[region], m.borderboxes[region], spaces, formulas) +
            b) /
           2;
    if (std::fabs(next - b) <= 0.1 * w) break;
    b = next;
  }
  out = along(std::sqrt(next * s));
  return next;
}

void NodeFront3d::pull_apart() {
  KX_TRACE_THREAD("NodeFront3d::pull_apart", thread_slot);
  FrontMesh& f = *frontmesh;
  CompMesh& m = *compmesh;
  LVector nabors{"nabors"};
  for (int32_t i = 1; i < f.nnodes; ++i) {
    if (!f.node_live(i)) continue;
    const int32_t p = f.parent[i];
    if (p < 1 || p > m.nnodes || m.nodekind[p] != Interior) continue;
    m.node_nabors(nabors, p);
    if (nabors.size() == 0) continue;
    DPoint3 c{0, 0, 0};
    for (int32_t k = 1; k <= nabors.size(); ++k) c = pm::operator+(c, m.pos[nabors[k]]);
    const double w = 1.0 / nabors.size();
    const DPoint3 mid{(m.pos[p].x + w * c.x) / 2, (m.pos[p].y + w * c.y) / 2,
                      (m.pos[p].z + w * c.z) / 2};
    m.pos[p] = mid;
    f.pos[i] = mid;
    if (f.boxed && !f.nodeboxes.empty() && 3 * i <= f.nodeboxloc.size()) {
      const int32_t old = f.nodeboxloc[3 * i - 2] | (f.nodeboxloc[3 * i - 1] << 8) |
                          (f.nodeboxloc[3 * i] << 16);
      const int32_t key = f.nodeboxes.move(i, old, mid);
      f.nodeboxloc[3 * i - 2] = static_cast<uint8_t>(key & 0xff);
      f.nodeboxloc[3 * i - 1] = static_cast<uint8_t>((key >> 8) & 0xff);
      f.nodeboxloc[3 * i] = static_cast<uint8_t>((key >> 16) & 0xff);
    }
  }
}
