// Cell splitting in 3-D: a leg is cut at its midpoint together with every
// tetrahedron around it. The cells around the leg are gathered into a
// CellEnvironment (one per nesting level, on the mesh's split-nest stack),
// then every cell u of the ring gives up its N2 half to a new cell W.
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "geometry/domain.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/core_mesh.h"
#include "mesh/refinement/core_refine.h"
#include "script/script_switches.h"

namespace {

// Levels 1..kNestLimit of the split-nest stack are used.
constexpr int kNestLimit = 20;
// Restarts of one subdivision after a neighbour was subdivided first; the
// split itself never needs them (it is conforming), only its quality.
constexpr int kMaxRestarts = 64;

// SPLITNEST: the nesting below which a subdivision looks at its
// neighbours first. Not set (0) means the default, 2.
int splitnest_limit() {
  const int v = ScriptSwitches::splitnest.load();
  return v > 0 ? v : 2;
}

uint32_t vbit(int k) {
  return 1u << (k - 1);
}
uint32_t fbit(int k) {
  return 1u << (k + 3);
}
uint32_t lbit(int k) {
  return 1u << (k + 7);
}

DPoint3 scaled(const DPoint3& p, double f) {
  return DPoint3{f * p.x, f * p.y, f * p.z};
}

bool face_curved(const CoreMesh& m, int32_t side) {
  if (!(m.sideflags[side] & SIDE_WARP)) return false;
  if (m.sidekind[side] != Face) return true;
  const int32_t f = m.sbdid[side];
  return m.domain && f >= 1 && f <= m.domain->faces.count && m.domain->faces[f]->curved;
}

// What split_cell3 needs of one ring cell, read before anything changes.
struct RingCell {
  int32_t u = 0, W = 0;
  int i = 0, j = 0;  // local numbers of N1 and N2
  int32_t X = 0, Y = 0;
  int32_t nabN1 = 0, nabX = 0, nabY = 0;
  int32_t faceN1 = 0, faceX = 0, faceY = 0;
  int32_t legN2X = 0, legN1X = 0, legN2Y = 0, legN1Y = 0, legXY = 0;
  int32_t tagN1 = 0, tagX = 0, tagY = 0;
  bool first = false, last = false;
  int element = 0;  // position among the saved old cells
};

}  // namespace

// ---- the split-nest stack ----

CellEnvironment& CoreRefine::push_splitnest(CoreMesh& m, int32_t axis_leg) {
  if (!m.splitstack) {
    m.splitstack.reset(new CellEnvironment[kNestLimit + 1]);
    for (int k = 0; k <= kNestLimit; ++k) m.splitstack[k].init();
  }
  if (m.splitnest >= kNestLimit) {
    std::fprintf(m.debug(), "splitnest=%d splitstack=%p NESTLIMIT=%d\n", m.splitnest,
                 static_cast<void*>(m.splitstack.get()), kNestLimit);
    Exec_Error("SplitNest Overflow");
  }
  ++m.splitnest;
  CellEnvironment& env = m.splitstack[m.splitnest];
  env.init();
  env.axis_leg = axis_leg;
  return env;
}

void CoreRefine::pop_splitnest(CoreMesh& m) {
  if (m.splitnest > 0) --m.splitnest;
}

SplitNestScope::SplitNestScope(CoreMesh& m, int32_t axis_leg)
    : env(CoreRefine::push_splitnest(m, axis_leg)), mesh_(m) {}

SplitNestScope::~SplitNestScope() {
  CoreRefine::pop_splitnest(mesh_);
}

// ---- legs ----

int longest_leg_of(CoreMesh& m, int32_t k, int32_t& n1, int32_t& n2, double& length) {
  int best = 0;
  double shortest = 0;
  for (int l = 1; l <= 6; ++l) {
    double len = m.leg_length3(k, l);
    const int32_t leg = m.validlegs && m.legix.J == 6 ? m.legix(k, l) : 0;
    if (leg > 0 && leg <= m.nlegs && (m.legflags[leg] & LEG_WARP) && leg <= m.bulge.size()) {
      const DPoint3& g = m.bulge[leg];
      len += std::sqrt(g.x * g.x + g.y * g.y + g.z * g.z);
    }
    if (best == 0 || len < shortest) {
      best = l;
      shortest = len;
    }
  }
  n1 = m.nodix(k, kTetLeg[best][0]);
  n2 = m.nodix(k, kTetLeg[best][1]);
  length = shortest;
  return best;
}

// ---- gathering ----

int CoreRefine::gather_environment(CoreMesh& m, int32_t n1, int32_t n2, CellEnvironment& E) {
  KX_TRACE_THREAD("CoreRefine::gather_environment", m.thread_slot);
  thread_local EnvironmentWork work;
  return gather_environment(static_cast<const CoreMesh&>(m), n1, n2, E, work);
}

int CoreRefine::gather_environment(const CoreMesh& m, int32_t n1, int32_t n2, CellEnvironment& E,
                                   EnvironmentWork& W) {
  // Untraced: the scans' workers gather on a mesh of another thread.
  E.kcells.len = E.lcells.len = E.llegs.len = E.leftnab.len = E.rightnab.len = 0;
  E.kflags.len = E.lflags.len = 0;
  const LVector& cells = W.cells;
  m.common_cells(W.cells, n1, n2);
  const int32_t n = cells.size();
  if (n == 0) return -1;
  W.legs.resize(n, n);
  W.left.resize(n, n);
  W.right.resize(n, n);
  W.lnab.resize(n, n);
  W.rnab.resize(n, n);
  W.noleft.len = W.noright.len = 0;
  for (int32_t c = 1; c <= n; ++c) {
    const int32_t cell = cells[c];
    const int i = m.node_slot(cell, n1), j = m.node_slot(cell, n2);
    if (i == 0 || j == 0 || i == j) return -1;
    const int* row = kTetRotation[i][j];
    W.legs[c] = kTetLegOfPair[i][j];
    W.left[c] = row[4];
    W.right[c] = row[3];
    const int32_t left = m.nabor(cell, row[4]), right = m.nabor(cell, row[3]);
    W.lnab[c] = left > 0 ? cells.find(left) : 0;
    W.rnab[c] = right > 0 ? cells.find(right) : 0;
    if (W.lnab[c] == 0) W.noleft.push(c);
    if (W.rnab[c] == 0) W.noright.push(c);
  }
  std::vector<uint8_t>& placed = W.placed;
  placed.assign(static_cast<size_t>(n) + 1, 0);
  int32_t count = 0, next_start = 1;
  int32_t cur = W.noright.size() > 0 ? W.noright[next_start++] : 1;
  for (;;) {
    placed[cur] = 1;
    ++count;
    E.kcells.push(cells[cur]);
    E.llegs.push(W.legs[cur]);
    E.leftnab.push(W.left[cur]);
    E.rightnab.push(W.right[cur]);
    if (count == n) break;
    const int32_t nxt = W.lnab[cur];
    if (nxt != 0 && !placed[nxt]) {
      cur = nxt;
      continue;
    }
    // The chain ends here: the next one starts at the next cell without a
    // right neighbour. None left means the cells do not form chains.
    while (next_start <= W.noright.size() && placed[W.noright[next_start]]) ++next_start;
    if (next_start > W.noright.size()) return -2;
    cur = W.noright[next_start++];
    E.kcells.push(0);
    E.llegs.push(0);
    E.leftnab.push(0);
    E.rightnab.push(0);
  }
  return 1 - W.noright.size();
}

// ---- the split of an environment ----

int32_t CoreRefine::split_cell3(CoreMesh& m, int32_t N1, int32_t N2, CellEnvironment& E) {
  KX_TRACE_THREAD("CoreRefine::split_cell3", m.thread_slot);
  const LVector& K = E.kcells;
  const int32_t n = K.size();
  if (n == 0) return 0;
  const bool faces_and_legs = m.validsides && m.validlegs;

  // Everything the split reads of the old cells, before any change.
  std::vector<RingCell> R(static_cast<size_t>(n) + 1);
  LVector saved;
  for (int32_t i = 1; i <= n; ++i) {
    RingCell& c = R[i];
    c.u = K[i];
    if (c.u <= 0) continue;
    c.i = m.node_slot(c.u, N1);
    c.j = m.node_slot(c.u, N2);
    if (c.i == 0 || c.j == 0 || c.i == c.j) Exec_Error("SPLIT_CELL3 ROTATION ERROR");
    const int* row = kTetRotation[c.i][c.j];
    const int* lr = kTetLegRotation[c.i][c.j];
    c.X = m.nodix(c.u, row[3]);
    c.Y = m.nodix(c.u, row[4]);
    c.nabN1 = m.nabor(c.u, row[1]);
    c.nabX = m.nabor(c.u, row[3]);
    c.nabY = m.nabor(c.u, row[4]);
    if (faces_and_legs) {
      c.faceN1 = m.sidix(c.u, row[1]);
      c.faceX = m.sidix(c.u, row[3]);
      c.faceY = m.sidix(c.u, row[4]);
      c.legN2X = m.legix(c.u, lr[1]);
      c.legN1X = m.legix(c.u, lr[2]);
      c.legN1Y = m.legix(c.u, lr[4]);
      c.legN2Y = m.legix(c.u, lr[5]);
      c.legXY = m.legix(c.u, lr[6]);
    }
    if (m.tagged) {
      c.tagN1 = m.sbdid_tags(c.u, row[1]);
      c.tagX = m.sbdid_tags(c.u, row[3]);
      c.tagY = m.sbdid_tags(c.u, row[4]);
    }
    c.first = i == 1 || K[i - 1] <= 0;
    c.last = i == n || K[i + 1] <= 0;
    saved.push(c.u);
    c.element = saved.size();
  }
  // A closed ring: one chain whose last cell's left neighbour is its first.
  bool closed = n >= 3 && R[n].nabY == K[1];
  for (int32_t i = 1; i <= n && closed; ++i) closed = K[i] > 0;

  // The split list holds two periodic side pairs per image; a split that
  // would record more is refused before anything changes.
  if (m.meshkind == MESHKIND_COMP && m.sideimaged) {
    int pairs = 0;
    for (int32_t i = 1; i <= n; ++i)
      if (R[i].u > 0) pairs += (R[i].nabX < 0) + (R[i].nabY < 0);
    if (pairs > BoundarySplit::kMaxPairs) {
      std::fprintf(m.debug(), "SPLIT_CELL3 leg (%d,%d): %d periodic faces around the leg\n", N1, N2,
                   pairs);
      Exec_Error("BoundarySplit Overflow");
    }
  }

  // 1. The old cells for the field transfer.
  CompMesh* cm = m.meshkind == MESHKIND_COMP ? dynamic_cast<CompMesh*>(&m) : nullptr;
  if (cm && cm->ucoflist.size() > 0 && cm->cofsbuilt) cm->load_elements(saved, cm->splitelements);
  E.lcells.resize(n, n);
  for (int32_t i = 1; i <= n; ++i) E.lcells[i] = 0;

  // 2. The new node.
  const int32_t K1 = R[1].u > 0 ? R[1].u : K[2];
  const DPoint3 &p1 = m.pos[N1], &p2 = m.pos[N2];
  const int32_t P = m.new_node(
      DPoint3{0.5 * (p1.x + p2.x), 0.5 * (p1.y + p2.y), 0.5 * (p1.z + p2.z)}, m.cellreg[K1]);
  if (m.scaled && P <= m.nodescale.size())
    m.nodescale[P] = 0.5 * (m.nodescale[N1] + m.nodescale[N2]);

  // 3. The half-leg H = P-N2; A stays as N1-P.
  int32_t A = 0, H = 0;
  DPoint3 bulgeA{0, 0, 0};
  if (m.validlegs) {
    A = m.legix(K1, kTetLegOfPair[m.node_slot(K1, N1)][m.node_slot(K1, N2)]);
    H = m.new_leg(0, 0);
    m.legkind[H] = m.legkind[A];
    m.lbdid[H] = m.lbdid[A];
    // An interior node keeps its region as nbdid, as every interior node.
    m.nodekind[P] = m.legkind[A];
    if (m.legkind[A] != Interior) m.nbdid[P] = m.lbdid[A];
    if (m.meshkind == MESHKIND_COMP && m.domain) {
      const int32_t f12 = m.common_face(N1, N2);
      const int32_t f1p = f12 > 0 ? m.common_face(N1, P) : 0;
      if (f12 > 0 && f1p != f12) {
        std::fprintf(m.debug(), "Split node %d between nodes (%d,%d) Faces (%d,%d)\n", P, N1, N2,
                     f12, f1p);
        Exec_Error("FACE NODE DISAGREES WITH LEG KIND");
      }
    }
    if ((m.legflags[A] & LEG_WARP) && m.curved && A <= m.bulge.size()) {
      bulgeA = m.bulge[A];
      m.pos[P].x += bulgeA.x;
      m.pos[P].y += bulgeA.y;
      m.pos[P].z += bulgeA.z;
      m.bulge[A] = m.bulge[H] = scaled(bulgeA, 0.25);
      m.legflags[H] |= LEG_WARP;
    }
    if (m.validlegrefs && A <= m.lrefnode.size() && H <= m.lrefnode.size()) {
      if (m.lrefnode[A] != N1) {
        m.lrefnode[A] = P;
        m.lrefnode[H] = N2;
      } else {
        m.lrefnode[H] = P;
      }
    }
  }

  // 4. The new cells.
  for (int32_t i = 1; i <= n; ++i)
    if (R[i].u > 0) {
      R[i].W = m.new_cell(m.cellreg[R[i].u]);
      E.lcells[i] = R[i].W;
    }
  m.nodecells[P].len = 0;

  // A new leg's curvature from the face it lies on.
  auto curve_leg = [&](int32_t leg, int32_t face, int32_t legN1, int32_t legN2) {
    if (!m.curved || leg > m.bulge.size() || !face_curved(m, face)) return;
    m.legflags[leg] |= LEG_WARP;
    const DPoint3 b1 = legN1 > 0 && legN1 <= m.bulge.size() ? m.bulge[legN1] : DPoint3{0, 0, 0};
    const DPoint3 b2 = legN2 > 0 && legN2 <= m.bulge.size() ? m.bulge[legN2] : DPoint3{0, 0, 0};
    m.bulge[leg] =
        DPoint3{0.5 * (b1.x + b2.x) - 0.25 * bulgeA.x, 0.5 * (b1.y + b2.y) - 0.25 * bulgeA.y,
                0.5 * (b1.z + b2.z) - 0.25 * bulgeA.z};
  };
  auto copy_face = [&](int32_t to, int32_t from) {
    if (from <= 0) return;
    m.sidekind[to] = m.sidekind[from];
    m.sbdid[to] = m.sbdid[from];
  };

  // 5. Each cell pair.
  for (int32_t i = 1; i <= n; ++i) {
    RingCell& c = R[i];
    if (c.u <= 0) continue;
    const int32_t u = c.u, W = c.W;
    const int* row = kTetRotation[c.i][c.j];
    const int* lr = kTetLegRotation[c.i][c.j];
    const bool open_first = c.first && !closed, open_last = c.last && !closed;
    // a. Nodes: W = (N2, P, Y, X); u takes P in place of N2.
    m.cellmat[W] = m.cellmat[u];
    m.cellflags[W] |= m.cellflags[u] & 0x192;
    m.nodix(W, 1) = N2;
    m.nodix(W, 2) = P;
    m.nodix(W, 3) = c.Y;
    m.nodix(W, 4) = c.X;
    m.nodix(u, row[2]) = P;
    // b. Neighbours.
    m.nabor(W, 1) = u;
    m.nabor(W, 2) = c.nabN1;
    // u's own entry changes first: a cell linked to itself across this
    // face and another keeps the other link.
    m.nabor(u, row[1]) = W;
    if (c.nabN1 != 0) m.patch_nabor(c.nabN1, u, W);
    m.nabor(W, 3) = !c.last ? R[i + 1].W : closed ? R[1].W : c.nabY;
    m.nabor(W, 4) = !c.first ? R[i - 1].W : closed ? R[n].W : c.nabX;
    // c. Node-cell lists.
    m.new_nodecell(c.X, W);
    m.new_nodecell(c.Y, W);
    m.new_nodecells(P, {u, W});
    m.patch_nodecell(N2, u, W);
    // d. Face tags.
    if (m.tagged) {
      m.sbdid_tags(W, 2) = static_cast<uint16_t>(c.tagN1);
      m.sbdid_tags(u, row[1]) = 0;
      if (open_first) m.sbdid_tags(W, 4) = static_cast<uint16_t>(c.tagX);
      if (open_last) m.sbdid_tags(W, 3) = static_cast<uint16_t>(c.tagY);
    }
    // e. Faces and legs.
    if (faces_and_legs) {
      m.sidix(W, 2) = c.faceN1;
      if (c.faceN1 > 0) m.fix_sidecell(c.faceN1, u, W);
      const int32_t cut = m.new_side(u, W);
      m.sidix(W, 1) = cut;
      m.sidix(u, row[1]) = cut;
      m.legix(W, 2) = c.legN2Y;
      m.fix_legcell(c.legN2Y, u, W);
      m.legix(W, 4) = c.legN2X;
      m.fix_legcell(c.legN2X, u, W);
      m.legix(W, 6) = c.legXY;
      m.add_legcell(c.legXY, W);
      m.legix(W, 3) = H;
      m.add_legcell(H, W);
      // Face 4 (N2, P, Y) and leg P-Y.
      int32_t face4 = 0, legPY = 0;
      if (c.first) {
        face4 = m.new_side(W, closed ? R[n].W : 0);
        copy_face(face4, c.faceX);
        if (open_first) m.sideflags[face4] = m.sideflags[c.faceX] | SIDE_LIVE;
        legPY = m.new_leg(W, u);
        m.legkind[legPY] = m.sidekind[face4];
        m.lbdid[legPY] = m.sbdid[face4];
        curve_leg(legPY, c.faceX, c.legN1Y, c.legN2Y);
        if (m.validlegrefs && legPY <= m.lrefnode.size()) m.lrefnode[legPY] = P;
      } else {
        face4 = m.sidix(R[i - 1].W, 3);
        m.add_sidecell(face4, W);
        legPY = m.legix(R[i - 1].W, 5);
        m.add_legcell(legPY, W);
        m.add_legcell(legPY, u);
      }
      m.sidix(W, 4) = face4;
      m.legix(W, 1) = legPY;
      m.legix(u, lr[5]) = legPY;
      // Face 3 (N2, P, X) and leg P-X.
      int32_t face3 = 0, legPX = 0;
      if (c.last && closed) {
        face3 = m.sidix(R[1].W, 4);
        legPX = m.legix(R[1].W, 1);
        m.add_legcell(legPX, W);
        m.add_legcell(legPX, u);
      } else {
        face3 = m.new_side(W, 0);
        copy_face(face3, c.faceY);
        if (open_last) m.sideflags[face3] = m.sideflags[c.faceY] | SIDE_LIVE;
        legPX = m.new_leg(W, u);
        m.legkind[legPX] = m.sidekind[face3];
        m.lbdid[legPX] = m.sbdid[face3];
        curve_leg(legPX, c.faceY, c.legN1X, c.legN2X);
        if (m.validlegrefs && legPX <= m.lrefnode.size()) m.lrefnode[legPX] = P;
      }
      m.sidix(W, 3) = face3;
      m.legix(W, 5) = legPX;
      m.legix(u, lr[1]) = legPX;
    }
    // f. Boundary flags.
    fix_bflag3(m, u);
    fix_bflag3(m, W);
    // g. The hook, with the DOFs to carry onto the new and halved entities.
    uint32_t mask_u = DOF_MASK_INTERIOR | fbit(row[1]) | fbit(row[4]) | lbit(lr[1]);
    if (c.first) mask_u |= vbit(row[2]) | fbit(row[3]) | lbit(lr[3]) | lbit(lr[5]);
    if (c.last) mask_u |= lbit(lr[3]) | lbit(lr[5]);
    if (open_last) mask_u |= fbit(row[3]);
    const uint32_t mask_w = c.first || c.last ? 0x44C0u : 0x4040u;
    const int code = tet_rotation_code(c.i, c.j);
    m.fix_split3(u, code, code, mask_u, W, mask_w, c.element);
  }
  // 6. A new node on a curved boundary goes onto it, the field carried.
  if (cm) cm->place_split_node3(N1, N2, P, E);
  return P;
}

int32_t CoreRefine::split_leg3(CoreMesh& m, int32_t n1, int32_t n2, CellEnvironment& env) {
  KX_TRACE_THREAD("CoreRefine::split_leg3", m.thread_slot);
  if (gather_environment(m, n1, n2, env) < 0) return 0;
  return split_cell3(m, n1, n2, env);
}

// ---- subdivision of one cell ----

int32_t CoreRefine::subdivide3(CoreMesh& m, int32_t k, bool images) {
  KX_TRACE_THREAD("CoreRefine::subdivide3", m.thread_slot);
  SplitNestScope nest(m, 0);
  CellEnvironment& E = nest.env;
  int32_t N1 = 0, N2 = 0;
  for (int restart = 0;; ++restart) {
    double length = 0;
    const int l = m.longest_leg3(k, N1, N2, length, 0, 0);
    E.axis_leg = m.validlegs ? m.legix(k, l) : 0;
    if (gather_environment(m, N1, N2, E) < 0) return 0;
    if (restart >= kMaxRestarts || m.splitnest >= splitnest_limit()) break;
    bool changed = false;
    // The ring is copied: a subdivision below reuses the work lists.
    LVector ring;
    for (int32_t i = 1; i <= E.kcells.size(); ++i) ring.push(E.kcells[i]);
    for (int32_t i = 1; i <= ring.size() && !changed; ++i) {
      const int32_t j = ring[i];
      if (j <= 0 || j == k) continue;
      int32_t a = 0, b = 0;
      m.longest_leg3(j, a, b, length, N1, N2);
      if ((a == N1 && b == N2) || (a == N2 && b == N1)) continue;
      changed = subdivide3(m, j, images) > 0;
    }
    if (!changed) break;
  }
  m.splitimages.reset(0, BoundarySplitList::kRecords - 1);
  const int32_t P = split_cell3(m, N1, N2, E);
  if (images) m.subdivide_image3(E);
  return P;
}

// ---- boundary flags ----

void CoreRefine::fix_bflag3(CoreMesh& m, int32_t k) {
  if (m.domain == nullptr) return;
  const Domain& d = *m.domain;
  // The mesh's curvature switch, or a mesh that keeps bulges.
  const bool curved = m.curvegrid || m.curved;
  bool warped = false, bounding = false;
  bool leg_warped[7] = {false};
  for (int l = 1; l <= 6; ++l) {
    const int32_t a = m.nodix(k, kTetLeg[l][0]), b = m.nodix(k, kTetLeg[l][1]);
    const int32_t leg = m.validlegs ? m.legix(k, l) : 0;
    const int32_t e = m.common_edge(a, b);
    if (e > 0) {
      bounding = true;
      if (leg > 0) {
        m.legkind[leg] = Edge;
        m.lbdid[leg] = e;
        // A line in plan bends with a curved surface it runs on.
        if (curved && e <= d.edges.count &&
            (d.edges[e]->shape != edge_line || (d.edges[e]->flags & edge_curve)))
          m.legflags[leg] |= LEG_WARP;
      }
    } else {
      const int32_t f = m.common_face(a, b);
      if (f > 0) {
        bounding = true;
        if (leg > 0) {
          m.legkind[leg] = Face;
          m.lbdid[leg] = f;
          if (curved && f <= d.faces.count && d.faces[f]->curved) m.legflags[leg] |= LEG_WARP;
        }
      }
    }
    leg_warped[l] = leg > 0 && (m.legflags[leg] & LEG_WARP);
    warped = warped || leg_warped[l];
  }
  if (warped)
    m.cellflags[k] |= CELL_WARP;
  else
    m.cellflags[k] &= static_cast<uint16_t>(~CELL_WARP);
  for (int s = 1; s <= 4; ++s) {
    const int32_t side = m.validsides ? m.sidix(k, s) : 0;
    if (side > 0) {
      const bool w = leg_warped[kTetFaceLegs[s][0]] || leg_warped[kTetFaceLegs[s][1]] ||
                     leg_warped[kTetFaceLegs[s][2]];
      if (w)
        m.sideflags[side] |= SIDE_WARP;
      else
        m.sideflags[side] &= static_cast<uint8_t>(~SIDE_WARP);
    }
    const int32_t f = m.common_face3(m.nodix(k, kTetFace[s][0]), m.nodix(k, kTetFace[s][1]),
                                     m.nodix(k, kTetFace[s][2]), k);
    if (f > 0) {
      bounding = true;
      if (side > 0) {
        m.sidekind[side] = Face;
        m.sbdid[side] = f;
      }
    }
  }
  if (bounding)
    m.cellflags[k] |= CELL_BOUND;
  else
    m.cellflags[k] &= static_cast<uint16_t>(~CELL_BOUND);
}
