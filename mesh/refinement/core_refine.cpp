// Cell splitting in 1-D and 2-D.
#include "mesh/refinement/core_refine.h"

#include "base/rt_exception.h"
#include "base/trace.h"
#include "mesh/model/core_mesh.h"

namespace {

// The nesting of refine_cell2 is bounded: a chain of neighbours longer
// than this is refused rather than run out of stack.
constexpr int kMaxNesting = 400;
// Retries of one cell after its neighbour was bisected.
constexpr int kMaxRetries = 64;

// Squared distance, so any ratio compared against these values must be squared as well, as
// longest_side2 does with its 0.8.
double dist2(const DPoint3& p, const DPoint3& q) {
  const double dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
  return dx * dx + dy * dy + dz * dz;
}

// Keeps the split-nest counter paired on every return.
struct NestGuard {
  // refine_cell2 counts itself before testing the limit, so a call refused there is counted back
  // down by the destructor too.
  explicit NestGuard(CoreMesh& m) : mesh(m) { ++mesh.splitnest; }
  ~NestGuard() { --mesh.splitnest; }
  CoreMesh& mesh;
};

}  // namespace

int32_t CoreRefine::split_cell1(CoreMesh& m, int32_t a) {
  KX_TRACE_THREAD("CoreRefine::split_cell1", m.thread_slot);
  const int32_t L = m.nodix(a, 1), R = m.nodix(a, 2);
  const DPoint3& pl = m.pos[L];
  const DPoint3& pr = m.pos[R];
  const DPoint3 mid{0.5 * (pl.x + pr.x), 0.5 * (pl.y + pr.y), 0.5 * (pl.z + pr.z)};
  const int32_t P = m.new_node(mid, m.cellreg[a]);
  m.nodekind[P] = Edge;
  // The hook runs while a is still the whole cell (L, R); after the changes below it would see a
  // half.
  m.save_split1(a);
  const int32_t k = m.new_cell(m.cellreg[a]);
  m.cellmat[k] = m.cellmat[a];
  // Entry i of a cell's neighbours lies opposite its node i, so entry 1 of a looks past R. That
  // link passes to k, which now holds R.
  const int32_t beyond = m.nabor(a, 1);
  m.nabor(a, 1) = k;
  m.nabor(k, 2) = a;
  m.nabor(k, 1) = beyond;
  if (beyond > 0) m.nabor(beyond, 2) = k;
  // A negative entry is a periodic link, and its sign must survive on both sides. For a single
  // cell that is its own image, beyond is -a: k keeps -a past R, and a's own entry 2 becomes -k.
  if (beyond < 0) m.nabor(-beyond, 2) = -k;
  m.patch_nodecell(R, a, k);
  m.nodecells[P].len = 0;
  m.new_nodecells(P, {a, k});
  m.nodix(a, 2) = P;
  m.nodix(k, 1) = P;
  m.nodix(k, 2) = R;
  // a has given up R, so it stays bounding only when L is a Joint; the end at R counts for k
  // instead.
  if (m.nodekind[L] != Joint) m.cellflags[a] &= static_cast<uint16_t>(~CELL_BOUND);
  if (m.nodekind[R] == Joint) m.cellflags[k] |= CELL_BOUND;
  if (m.validsides) {
    const int32_t t = m.sidix(a, 1);
    const int32_t u = m.new_side(a, k);
    m.sidix(k, 1) = t;
    m.sidix(k, 2) = u;
    m.sidix(a, 1) = u;
    if (t > 0) m.fix_sidecell(t, a, k);
  }
  m.fill_split1(a, k);
  return P;
}

int32_t CoreRefine::split_cell2(CoreMesh& m, int32_t a, int s, int32_t b, int sb, int32_t* g_out,
                                int32_t* d_out) {
  KX_TRACE_THREAD("CoreRefine::split_cell2", m.thread_slot);
  // The rotations put the node opposite the cut side first. The cut side then runs B to E in a and
  // E to B in b, so r[2] and rb[3] both name B, while r[3] and rb[2] both name E.
  const int* r = kTriRotation[s];
  const int* rb = kTriRotation[b >= 1 ? sb : 1];
  const int32_t A = m.nodix(a, r[1]), B = m.nodix(a, r[2]), E = m.nodix(a, r[3]);
  const int32_t D = b >= 1 ? m.nodix(b, rb[1]) : 0;
  const int32_t s0 = m.validsides ? m.sidix(a, r[1]) : 0;

  const int32_t d = m.new_cell(m.cellreg[a]);
  // With no cell across the side g stays 0, and that 0 is what d later gets as its neighbour and
  // side s2 as its second cell.
  const int32_t g = b >= 1 ? m.new_cell(m.cellreg[b]) : 0;

  // The midpoint of the side, on the curve for a curved cell.
  const DPoint3& pb = m.pos[B];
  const DPoint3& pe = m.pos[E];
  DPoint3 mid{0.5 * (pb.x + pe.x), 0.5 * (pb.y + pe.y), 0.5 * (pb.z + pe.z)};
  // Read before the tables change, because fix_bflag2 below clears and rebuilds the flag on a.
  const bool warped = (m.cellflags[a] & CELL_WARP) != 0;
  if (warped && s0 > 0 && m.curved && s0 <= m.bulge.size()) {
    mid.x += m.bulge[s0].x;
    mid.y += m.bulge[s0].y;
    mid.z += m.bulge[s0].z;
  }
  const int32_t P = m.new_node(mid, m.cellreg[a]);
  // Last point at which a and b still hold their old nodes and neighbours, which the hook may
  // need.
  m.save_split2(a, b);

  // d = (A, P, E) in a's positions.
  const int32_t across_ae = m.nabor(a, r[2]);
  m.nodix(d, r[1]) = A;
  m.nodix(d, r[2]) = P;
  m.nodix(d, r[3]) = E;
  m.nabor(d, r[1]) = g;
  m.nabor(d, r[2]) = across_ae;
  m.nabor(d, r[3]) = a;
  m.patch_nabor(across_ae, a, d);
  // A belongs to both halves, so d is added to its list; E leaves a altogether, so there d
  // replaces a. B stays with a and needs no change.
  m.new_nodecell(A, d);
  m.patch_nodecell(E, a, d);
  m.cellmat[d] = m.cellmat[a];
  m.cellflags[d] |= m.cellflags[a] & 0x192;

  int32_t across_de = 0;
  if (b >= 1) {
    across_de = m.nabor(b, rb[3]);
    m.nodix(g, rb[1]) = D;
    m.nodix(g, rb[2]) = E;
    m.nodix(g, rb[3]) = P;
    m.nabor(g, rb[1]) = d;
    m.nabor(g, rb[2]) = b;
    m.nabor(g, rb[3]) = across_de;
    m.patch_nabor(across_de, b, g);
    m.new_nodecell(D, g);
    m.patch_nodecell(E, b, g);
    m.cellmat[g] = m.cellmat[b];
    m.cellflags[g] |= m.cellflags[b] & 0x192;
  }

  // a shrinks to (A, B, P) and b to (D, P, B). They still face each other across B-P, so their
  // mutual links stay as they are.
  m.nodix(a, r[3]) = P;
  m.nabor(a, r[2]) = d;
  m.nodecells[P].len = 0;
  m.new_nodecells(P, {a, d});
  if (b >= 1) {
    m.nodix(b, rb[2]) = P;
    m.nabor(b, rb[3]) = g;
    m.new_nodecells(P, {b, g});
  }

  if (m.validsides) {
    // s0 lives on as the half B-P. The new sides are s1 = A-P, s2 = P-E and s3 = D-P.
    const int32_t s1 = m.new_side(a, d);
    const int32_t s2 = m.new_side(d, b >= 1 ? g : 0);
    const int32_t s3 = b >= 1 ? m.new_side(b, g) : 0;
    if (m.validsiderefs) {
      if (s0 > 0) m.srefnode[s0] = P;
      m.srefnode[s1] = P;
      m.srefnode[s2] = P;
      if (s3 > 0) m.srefnode[s3] = D;
    }
    // s2 must take over kind, boundary id and flags before the fix_bflag2 calls, which derive the
    // flags of d and g from them.
    if (s0 > 0) {
      m.sidekind[s2] = m.sidekind[s0];
      m.sbdid[s2] = m.sbdid[s0];
      m.sideflags[s2] = m.sideflags[s0];
    }
    const int32_t side_ae = m.sidix(a, r[2]);
    m.sidix(d, r[1]) = s2;
    m.sidix(d, r[2]) = side_ae;
    m.sidix(d, r[3]) = s1;
    if (side_ae > 0) m.fix_sidecell(side_ae, a, d);
    m.sidix(a, r[2]) = s1;
    // a may have lost its boundary side A-E to d, so its flags are rebuilt, not just copied, once
    // its side entries are final.
    fix_bflag2(m, a);
    fix_bflag2(m, d);
    if (b >= 1) {
      const int32_t side_de = m.sidix(b, rb[3]);
      m.sidix(g, rb[1]) = s2;
      m.sidix(g, rb[2]) = s3;
      m.sidix(g, rb[3]) = side_de;
      if (side_de > 0) m.fix_sidecell(side_de, b, g);
      m.sidix(b, rb[3]) = s3;
      fix_bflag2(m, b);
      fix_bflag2(m, g);
    }
    if (warped && m.curved && s0 > 0 && s2 <= m.bulge.size()) {
      // A quadratic arc departs from its chord with the square of the length, so each half keeps a
      // quarter: an offset of 0.4 becomes 0.1 on both s0 and s2.
      const DPoint3 q{0.25 * m.bulge[s0].x, 0.25 * m.bulge[s0].y, 0.25 * m.bulge[s0].z};
      m.bulge[s0] = q;
      m.bulge[s2] = q;
    }
    if (s0 > 0 && m.sbdid[s0] > 0) {
      m.nodekind[P] = Edge;
      m.nbdid[P] = m.sbdid[s0];
    }
  } else if (const int32_t e = m.common_edge(B, E); e > 0) {
    // A fresh mesh has no side tables yet (its long-side scan runs before
    // them): the side lies on the edge its two ends share, as the tables
    // will record it. Left Interior, the new node would be relaxed off the
    // boundary and break the edge's node chain.
    m.nodekind[P] = Edge;
    m.nbdid[P] = e;
  }
  if (m.scaled && P <= m.nodescale.size()) m.nodescale[P] = 0.5 * (m.nodescale[B] + m.nodescale[E]);

  // Called last, when nodes, neighbours, sides and boundary data of all the halves are in place.
  m.fix_split2(a, s, b, sb, g, d);
  if (g_out) *g_out = g;
  if (d_out) *d_out = d;
  return P;
}

int32_t CoreRefine::split_side_between(CoreMesh& m, int32_t n1, int32_t n2) {
  KX_TRACE_THREAD("CoreRefine::split_side_between", m.thread_slot);
  const int32_t a = m.common_cell(n1, n2);
  const int32_t b = m.last_common_cell(n1, n2);
  // The same cell found first and last means that just one cell holds both nodes, so there is no
  // interior side to cut.
  if (a <= 0 || b <= 0 || a == b) return 0;
  int s = 0, sb = 0;
  for (int k = 1; k <= 3; ++k) {
    // A side has the number of the node opposite it: for a cell (n1, n2, x) s becomes 3.
    if (m.nodix(a, k) != n1 && m.nodix(a, k) != n2) s = k;
    if (m.nodix(b, k) != n1 && m.nodix(b, k) != n2) sb = k;
  }
  if (s == 0 || sb == 0 || m.nabor(a, s) != b) return 0;
  return split_cell2(m, a, s, b, sb, nullptr, nullptr);
}

int CoreRefine::longest_side2(const CoreMesh& m, int32_t k, int32_t n, bool allow) {
  const bool warped = (m.cellflags[k] & CELL_WARP) && m.curved && m.validsides;
  double len[4] = {0, 0, 0, 0};
  for (int i = 1; i <= 3; ++i) {
    len[i] = dist2(m.pos[m.nodix(k, kTriSide[i][0])], m.pos[m.nodix(k, kTriSide[i][1])]);
    if (warped) {
      const int32_t side = m.sidix(k, i);
      if (side > 0 && side <= m.bulge.size()) {
        const DPoint3& q = m.bulge[side];
        len[i] += q.x * q.x + q.y * q.y + q.z * q.z;
      }
    }
  }
  // Without side tables no side counts as a boundary side, so nothing is excluded even when allow
  // is false.
  auto on_boundary = [&](int i) {
    if (!m.validsides) return false;
    const int32_t side = m.sidix(k, i);
    return side > 0 && m.sbdid[side] > 0;
  };
  double w = 0;
  int choice = 0;
  for (int i = 1; i <= 3; ++i) {
    // The strict comparison keeps the lower number on a tie, and a triangle whose sides all have
    // length zero yields 0.
    if (len[i] > w) {
      w = len[i];
      if (allow || !on_boundary(i)) choice = i;
    }
  }
  if (n > 0) {
    // The lengths are squared, hence 0.8 twice. With a longest side of 10, w is 100 and the floor
    // 64: a shared side of 8.1 (65.6) is taken, one of 7.9 (62.4) is not.
    const double floor = 0.8 * 0.8 * w;
    for (int i = 1; i <= 3; ++i)
      if (m.nabor(k, i) == n && len[i] > floor && (allow || !on_boundary(i))) return i;
    // This pass also accepts a periodic link to n, and a shared side on a boundary whatever allow
    // says.
    for (int i = 1; i <= 3; ++i)
      if ((m.nabor(k, i) == n || m.nabor(k, i) == -n) && len[i] > floor) choice = i;
  }
  return choice;
}

int32_t CoreRefine::split_periodic2(CoreMesh& m, int32_t a, int e) {
  KX_TRACE_THREAD("CoreRefine::split_periodic2", m.thread_slot);
  const int32_t c = -m.nabor(a, e);
  // A cell that is its own image cannot be bisected with its image.
  if (c == a || c <= 0 || c > m.ncells || !m.cell_live(c)) return 0;
  // The halves are linked through the side pairs the computational mesh
  // records; without them the image links would go stale.
  if (m.meshkind != MESHKIND_COMP || !m.sideimaged || !m.validsides) return 0;
  const int32_t side = m.sidix(a, e);
  if (side <= 0 || m.sbdid[side] <= 0) return 0;
  // The image's side is found by its link back to a; a missing back link refuses the pair. Every
  // refusal comes before the first split, so a is never cut without its image.
  const int t = m.nabor_slot(c, -a);
  if (t == 0) return 0;
  const int32_t image_side = m.sidix(c, t);
  if (image_side <= 0 || m.sbdid[image_side] <= 0) return 0;
  m.splitimages.reset(0, 2);
  // Each cell is cut as if nothing lay beyond it, which gives its new cell no neighbour across the
  // outer half. The links can be made once both cuts exist, so fill_image_split2 must come last.
  const int32_t P = split_cell2(m, a, e, 0, 0, nullptr, nullptr);
  m.splitimages.insert_first(1);
  split_cell2(m, c, t, 0, 0, nullptr, nullptr);
  m.fill_image_split2();
  return P;
}

int32_t CoreRefine::refine_cell2(CoreMesh& m, int32_t a, bool allow) {
  KX_TRACE_THREAD("CoreRefine::refine_cell2", m.thread_slot);
  NestGuard nest(m);
  if (m.splitnest > kMaxNesting) return 0;
  for (int attempt = 0; attempt <= kMaxRetries; ++attempt) {
    const int e = longest_side2(m, a, 0, allow);
    if (e == 0) return 0;
    // Looked up again on each attempt, since bisecting the neighbour can put another cell across
    // side e.
    const int32_t n = m.nabor(a, e);
    if (n < 0) return split_periodic2(m, a, e);
    if (n == 0) {
      m.splitimages.reset(0, 2);
      return split_cell2(m, a, e, 0, 0, nullptr, nullptr);
    }
    // Passing a as the origin lets the neighbour accept the shared side when it is merely close to
    // its longest, which shortens the chain of bisections.
    const int t = longest_side2(m, n, a, allow);
    if (t > 0 && m.nabor(n, t) == a) {
      // The list belongs to the mesh and nested calls use it too, so it is emptied directly before
      // the split and not at the start of the call.
      m.splitimages.reset(0, 2);
      return split_cell2(m, a, e, n, t, nullptr, nullptr);
    }
    // The neighbour would be cut across another side: bisect it first. When
    // it cannot be bisected, bisecting a now would leave a hanging node, so
    // a is refused.
    if (refine_cell2(m, n, allow) == 0) return 0;
  }
  // Reached after 65 attempts without agreement on a side. Neighbours bisected on the way stay
  // bisected.
  return 0;
}

void CoreRefine::fix_bflag2(CoreMesh& m, int32_t k) {
  // Both flags are cleared first, so a cell that no longer has an Edge side loses them; without
  // side tables they stay cleared.
  m.cellflags[k] &= static_cast<uint16_t>(~(CELL_BOUND | CELL_WARP));
  if (!m.validsides) return;
  for (int i = 1; i <= 3; ++i) {
    const int32_t side = m.sidix(k, i);
    // Curvature counts on Edge sides alone: a warp flag on any other side does not make the cell
    // warped.
    if (side <= 0 || m.sidekind[side] != Edge) continue;
    m.cellflags[k] |= CELL_BOUND;
    if (m.sideflags[side] & SIDE_WARP) m.cellflags[k] |= CELL_WARP;
  }
}

int32_t CoreRefine::refine_cell(CoreMesh& m, int32_t cell) {
  // A result of 0 means the cell was refused, which callers must expect in 2-D and 3-D; the 1-D
  // split has no refusal.
  switch (m.ndim) {
    case 1:
      return split_cell1(m, cell);
    case 2:
      return refine_cell2(m, cell, true);
    case 3:
      return subdivide3(m, cell, true);
    default:
      Exec_Error("BAD BASIS");
  }
  return 0;
}
