// Leg removal in a tetrahedral mesh: the ring of cells around an interior
// leg is replaced by two cells over each triangle of a cut of the ring of
// nodes around it, one towards each end of the leg. Also the node ring of
// a leg for the debug pictures, and the linking of a group of new cells.
#include <algorithm>
#include <cmath>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "mesh/model/cell_environment.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/leg_refusals.h"
#include "mesh/refinement/core_refine.h"
#include "mesh/refinement/ring_cut.h"

namespace {

// The volume of a regular tetrahedron of unit edge.
constexpr double kRegularVolume = 0.11785;

// The two vertices of tetrahedron c that are not a or b.
void off_leg(const CoreMesh& m, int32_t c, int32_t a, int32_t b, int32_t& x, int32_t& y) {
  x = y = 0;
  for (int k = 1; k <= 4; ++k) {
    const int32_t n = m.nodix(c, k);
    if (n == a || n == b) continue;
    if (x == 0)
      x = n;
    else
      y = n;
  }
}

bool holds(const CoreMesh& m, int32_t c, int32_t n) {
  return m.node_slot(c, n) > 0;
}

// The lists one leg removal works in, kept between removals (one set
// per thread).
struct LegRemovalWork {
  LegRemovalWork() {
    env.init();
    cut.init();
  }
  ~LegRemovalWork() { cut.release(); }
  LegRemovalWork(const LegRemovalWork&) = delete;
  LegRemovalWork& operator=(const LegRemovalWork&) = delete;
  CellEnvironment env;
  CoreRefine::EnvironmentWork gather;
  LVector ring{"leg ring"}, forbidden{"boundary diagonals"}, made{"new ring cells"};
  RingCut cut;
};

enum class Plan { Refused, Ready, Unoriented, Broken };

// Everything remove_leg decides before it changes the mesh: the ring
// around the leg, oriented (n1 and n2 swapped when needed), and its cut,
// or the refusal. Reads the mesh only.
Plan plan_removal(const CompMesh& m, int32_t& n1, int32_t& n2, double factor, LegRemovalWork& w) {
  if (m.ndim != 3 || n1 < 1 || n2 < 1 || n1 > m.nnodes || n2 > m.nnodes || n1 == n2)
    return Plan::Refused;
  // The ring's faces and legs are relinked by nodes only: a mesh that keeps
  // its face and leg tables would be left with stale ones.
  if (m.validsides || m.validlegs) return Plan::Refused;
  if (CoreRefine::gather_environment(m, n1, n2, w.env, w.gather) < 1) return Plan::Refused;
  const LVector& K = w.env.kcells;
  const int32_t k = K.size();
  if (k < 3) return Plan::Refused;
  const int32_t region = m.cellreg[K[1]];
  for (int32_t i = 1; i <= k; ++i) {
    if (K[i] <= 0 || m.cellreg[K[i]] != region) return Plan::Refused;
    // A periodic link of the ring would point at a cell that is remade.
    for (int f = 1; f <= 4; ++f)
      if (m.nabor(K[i], f) < 0) return Plan::Refused;
  }
  const double length = std::sqrt((m.pos[n1].x - m.pos[n2].x) * (m.pos[n1].x - m.pos[n2].x) +
                                  (m.pos[n1].y - m.pos[n2].y) * (m.pos[n1].y - m.pos[n2].y) +
                                  (m.pos[n1].z - m.pos[n2].z) * (m.pos[n1].z - m.pos[n2].z));
  const bool scaled = m.nodescale.size() >= std::max(n1, n2);
  const double s1 = scaled ? m.nodescale[n1] : length, s2 = scaled ? m.nodescale[n2] : length;

  // The ring of nodes, oriented so that the last cell closes it at f.
  int32_t f, g;
  off_leg(m, K[1], n1, n2, f, g);
  if (!holds(m, K[k], f)) {
    std::swap(f, g);
    if (!holds(m, K[k], f)) return Plan::Unoriented;
  }
  if (m.tet_volume(f, g, n1, n2) <= 0) std::swap(n1, n2);
  LVector& ring = w.ring;
  ring.len = 0;
  ring.push(f);
  ring.push(g);
  for (int32_t i = 2; i <= k; ++i) {
    int32_t x, y;
    off_leg(m, K[i], n1, n2, x, y);
    const int32_t last = ring[ring.size()];
    if (x != last && y != last) return Plan::Broken;
    if (i < k) ring.push(x == last ? y : x);
  }
  if (ring.size() > 9) return Plan::Refused;
  const double M = 0.5 * (s1 + s2);
  // Most candidates fail the quality limit whatever the cut: refuse them
  // before the boundary pairs and the cut are worked out.
  if (RingCut::least_quality(m, ring) > factor * M) return Plan::Refused;

  // Ring nodes that share a boundary face but are not ring neighbours must
  // not become a diagonal (it would cut through the boundary).
  LVector& forbidden = w.forbidden;
  forbidden.len = 0;
  const int32_t n = ring.size();
  for (int32_t i = 1; i <= n; ++i)
    for (int32_t j = i + 2; j <= n; ++j) {
      if (i == 1 && j == n) continue;
      if (m.common_face(ring[i], ring[j]) > 0) forbidden.push(i * 256 + j);
    }
  RingCut& cut = w.cut;
  const int b = cut.cut_ring(m, n1, ring, 3, forbidden, false);
  if (b <= 0) return Plan::Refused;
  if (cut.quality > factor * M) return Plan::Refused;
  const double V = 0.2 * kRegularVolume * M * M * M;
  for (int t = 1; t <= b; ++t) {
    const int32_t p1 = cut.cutnodes(t, 1), p2 = cut.cutnodes(t, 2), p3 = cut.cutnodes(t, 3);
    if (m.tet_volume(p2, p1, p3, n1) < V || m.tet_volume(p2, p3, p1, n2) < V) return Plan::Refused;
  }
  return Plan::Ready;
}

// Whether a diagonal of the cut joins the ends of a leg removed before.
bool rejoins_removed(const CompMesh& m, const RingCut& cut) {
  const int b = cut.cutnodes.I;
  int32_t first[9], last[9];
  for (int t = 0; t < b; ++t) {
    first[t] = cut.cutnodes(t + 1, 1);
    last[t] = cut.cutnodes(t + 1, 3);
  }
  const int32_t count = std::min(m.removedlegs1.size(), m.removedlegs2.size());
  const int32_t* P = m.removedlegs1.data + 1;
  const int32_t* Q = m.removedlegs2.data + 1;
  for (int t = 0; t < b; ++t) {
    const int32_t a = last[t], c = first[t];
    bool hit = false;
    for (int32_t i = 0; i < count; ++i)
      hit |= (P[i] == a && Q[i] == c) | (P[i] == c && Q[i] == a);
    if (hit) return true;
  }
  return false;
}

}  // namespace

bool CoreRefine::remove_leg(CompMesh& m, int32_t n1, int32_t n2, double factor, double) {
  KX_TRACE_THREAD("CoreRefine::remove_leg", m.thread_slot);
  thread_local LegRemovalWork w;
  switch (plan_removal(m, n1, n2, factor, w)) {
    case Plan::Refused:
      return false;
    case Plan::Unoriented:
      Exec_Error("Can't Orient Node Ring!");
    case Plan::Broken:
      Exec_Error("Broken Node Ring!");
    case Plan::Ready:
      break;
  }
  const LVector& K = w.env.kcells;
  const int32_t k = K.size();
  const int32_t region = m.cellreg[K[1]];
  const RingCut& cut = w.cut;
  const int b = cut.cutnodes.I;
  if (rejoins_removed(m, cut)) return false;

  // Carry out: the old cells' outer faces saved, the cells remade.
  m.save_faces3(K);
  for (int32_t i = 1; i <= k; ++i) {
    const int32_t c = K[i];
    for (int v = 1; v <= 4; ++v) m.remove_nodecell(m.nodix(c, v), c);
    for (int v = 1; v <= 4; ++v) m.nabor(c, v) = 0;
  }
  LVector& made = w.made;
  made.len = 0;
  for (int t = 1; t <= 2 * b; ++t) made.push(t <= k ? K[t] : m.new_cell(m.cellreg[K[k]]));
  for (int32_t i = 2 * b + 1; i <= k; ++i) {
    for (int v = 1; v <= 4; ++v) m.nodix(K[i], v) = 0;
    m.delete_cell(K[i]);
  }
  for (int t = 1; t <= b; ++t) {
    const int32_t p1 = cut.cutnodes(t, 1), p2 = cut.cutnodes(t, 2), p3 = cut.cutnodes(t, 3);
    const int32_t up = made[2 * t - 1], down = made[2 * t];
    m.cellreg[up] = m.cellreg[down] = region;
    m.cellmat[up] = m.cellmat[down] = m.cellmat[K[1]];
    m.set_cell_nodes3(up, p2, p1, p3, n1);
    m.set_cell_nodes3(down, p2, p3, p1, n2);
    for (int32_t c : {up, down})
      for (int v = 1; v <= 4; ++v) m.nabor(c, v) = 0;
    m.new_nodecell(n1, up);
    m.new_nodecell(n2, down);
    for (int32_t p : {p1, p2, p3}) {
      m.new_nodecell(p, up);
      m.new_nodecell(p, down);
    }
  }
  m.restore_faces3(made);
  link_ring_cells(m, made);
  m.removedlegs1.push(n1);
  m.removedlegs2.push(n2);
  ++m.changestamp;
  return true;
}

void CoreRefine::leg_refusals(const CompMesh& m, const int32_t* a, const int32_t* b, int32_t count,
                              double factor, uint8_t* refused, int32_t* nodes) {
  LegRemovalWork w;
  for (int32_t k = 0; k < count; ++k) {
    int32_t n1 = a[k], n2 = b[k];
    refused[k] = 0;
    int32_t* list = nodes + static_cast<size_t>(k) * LegRefusals::kNodes;
    list[0] = 0;
    w.gather.cells.len = 0;  // a refusal before the gathering rests on the ends alone
    if (plan_removal(m, n1, n2, factor, w) != Plan::Refused) continue;
    // The refusal rests on the cells holding both ends (their corners,
    // neighbours and regions) and on the cells of the ring's nodes.
    int used = 0;
    bool room = true;
    auto add = [&](int32_t v) {
      for (int i = 0; i < used; ++i)
        if (list[i] == v) return;
      if (used + 1 < LegRefusals::kNodes)
        list[used++] = v;
      else
        room = false;
    };
    add(a[k]);
    add(b[k]);
    const LVector& cells = w.gather.cells;
    for (int32_t i = 1; i <= cells.size() && room; ++i)
      for (int v = 1; v <= 4; ++v) add(m.nodix(cells[i], v));
    list[used] = 0;
    refused[k] = room ? 1 : 0;
  }
}

void CoreRefine::link_ring_cells(CoreMesh& m, const LVector& cells) {
  for (int32_t i = 1; i <= cells.size(); ++i) {
    const int32_t a = cells[i];
    if (a <= 0) continue;
    for (int fa = 1; fa <= 4; ++fa) {
      if (m.nabor(a, fa) > 0) continue;
      int32_t p, q, r;
      m.face_nodes3(p, q, r, a, fa);
      for (int32_t j = 1; j <= cells.size(); ++j) {
        const int32_t c = cells[j];
        if (c <= 0 || c == a) continue;
        const int fc = m.find_face_slot3(c, p, r, q);
        if (fc > 0 && m.nabor(c, fc) <= 0) {
          m.nabor(a, fa) = c;
          m.nabor(c, fc) = a;
          break;
        }
      }
    }
  }
}

void CoreRefine::orient_node_ring(LVector& ring, const CoreMesh& m, int32_t a, int32_t b,
                                  const LVector& cells, const LVector& legs) {
  ring.resize(0, cells.size() + 2);
  if (cells.size() == 0 || cells[1] <= 0) return;
  const int32_t c = cells[1];
  const int leg = legs.size() >= 1 ? legs[1] : 0;
  if (leg < 1 || leg > 6) Exec_Error("Bad Node Ring");
  const int32_t first = m.nodix(c, kTetLeg[leg][0]);
  const int i = m.node_slot(c, a), j = m.node_slot(c, b);
  if (i == 0 || j == 0) Exec_Error("Bad Node Ring");
  const int* r = kTetRotation[i][j];
  if (first == a) {
    ring.push(m.nodix(c, r[3]));
    ring.push(m.nodix(c, r[4]));
  } else if (first == b) {
    ring.push(m.nodix(c, r[4]));
    ring.push(m.nodix(c, r[3]));
  } else {
    Exec_Error("Bad Node Ring");
  }
  for (int32_t n = 2; n <= cells.size(); ++n) {
    const int32_t cell = cells[n];
    if (cell <= 0) break;
    int32_t x, y;
    off_leg(m, cell, a, b, x, y);
    const int32_t last = ring[ring.size()];
    if (x == last)
      ring.push(y);
    else if (y == last)
      ring.push(x);
    else
      Exec_Error("Broken Node Ring!");
  }
}
