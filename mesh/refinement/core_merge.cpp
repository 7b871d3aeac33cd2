// Cell merging in 1-D and 2-D: the last recorded split of a cell group is
// undone when every cell of the group lies at or below the merge level.
// The split codes name the group: (position in the group) x 16 + (local
// index of the split node P). A periodic boundary split is undone only
// together with its image.
#include "base/rt_exception.h"
#include "base/trace.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/refinement/comp_refine.h"
#include "mesh/refinement/core_refine.h"

namespace {

int last_code(const CompMesh& m, int32_t c) {
  if (c < 1 || c > m.splitnode.size()) return 0;
  const NVector& codes = m.splitnode[c];
  return codes.size() > 0 ? codes[codes.size()] : 0;
}

// The split node of a cell's last split, 0 when it has none.
int32_t split_node_of(const CompMesh& m, int32_t c) {
  const int code = last_code(m, c);
  const int local = code & 15;
  if (code == 0 || local < 1 || local > m.nvert) return 0;
  return m.nodix(c, local);
}

// A cell the merge at P may remove or keep: live, made by no split or
// merge of this call, at or below the level, its last split made at P.
bool mergeable(const CompMesh& m, int32_t c, int32_t P, double level) {
  if (c < 1 || c > m.ncells || !m.cell_live(c)) return false;
  if (m.cellflags[c] & (CELL_SPLITTED | CELL_MERGED)) return false;
  if (m.measure[c] > level) return false;
  return split_node_of(m, c) == P;
}

// The cells of P by group position (1..count), count 2 or 4; 0 when P's
// cells do not form one mergeable group.
int gather_group(const CompMesh& m, int32_t P, double level, int32_t group[5]) {
  if (P < 1 || P > m.nnodes || !m.node_live(P)) return 0;
  const LVector& cells = m.nodecells[P];
  const int n = cells.size();
  if (n != 2 && n != 4) return 0;
  for (int i = 0; i < 5; ++i) group[i] = 0;
  for (int i = 1; i <= n; ++i) {
    const int32_t c = cells[i];
    if (!mergeable(m, c, P, level)) return 0;
    const int position = last_code(m, c) >> 4;
    if (position < 1 || position > n || group[position] != 0) return 0;
    group[position] = c;
  }
  // The ring around P, in group order.
  for (int i = 1; i <= n; ++i) {
    const int32_t next = group[i % n + 1];
    if (n == 2 && i == 2) break;
    if (m.nabor_slot(group[i], next) == 0) return 0;
  }
  return n;
}

// Deletes a merged-away cell whose links and sides were handed on.
void drop_cell(CompMesh& m, int32_t c) {
  for (int k = 1; k <= m.nvert; ++k) {
    m.nabor(c, k) = 0;
    if (m.validsides) m.sidix(c, k) = 0;
  }
  m.delete_cell(c);
}

// The outer neighbour of a removed cell r (across its side without P)
// handed to survivor s in place of r.
void hand_on_outer(CompMesh& m, int32_t s, int32_t r, int32_t P) {
  const int rp = m.node_slot(r, P);
  const int sr = m.nabor_slot(s, r);
  const int32_t outer = m.nabor(r, rp);
  m.nabor(s, sr) = outer;
  if (outer != 0) m.patch_nabor(outer, r, s);
  if (m.validsides) {
    const int32_t side = m.sidix(r, rp);
    m.sidix(s, sr) = side;
    if (side > 0) m.fix_sidecell(side, r, s);
  }
}

// The restored side of survivor s (slot r: its half of the split side,
// ends P and E; T replaces P): bulge and reference node.
void restore_side(CompMesh& m, int32_t s, int slot, int32_t P, int32_t T) {
  if (!m.validsides) return;
  const int32_t side = m.sidix(s, slot);
  if (side <= 0) return;
  int32_t a = 0, b = 0;
  m.cell_side_nodes2(a, b, s, slot);
  const int32_t other = a == T ? b : a;
  if ((m.cellflags[s] & CELL_WARP) && m.curved && side <= m.bulge.size()) {
    const DPoint3& p = m.pos[P];
    const DPoint3& t = m.pos[T];
    const DPoint3& o = m.pos[other];
    m.bulge[side] =
        DPoint3{p.x - 0.5 * (t.x + o.x), p.y - 0.5 * (t.y + o.y), p.z - 0.5 * (t.z + o.z)};
  }
  if (m.validsiderefs && side <= m.srefnode.size() && m.srefnode[side] == P) m.srefnode[side] = T;
}

// The vertex after P in cell c's cyclic order.
int32_t after(const CompMesh& m, int32_t c, int32_t P) {
  return m.nodix(c, kTriNext[m.node_slot(c, P)]);
}

// Merges the four triangles around P (group order c1..c4) into c1, c2.
void merge_four(CompMesh& m, int32_t P, const int32_t g[5]) {
  const int32_t c1 = g[1], c2 = g[2], c3 = g[3], c4 = g[4];
  m.save_reconnect(c1, c2, c3, c4);
  const int32_t T = after(m, c4, P);
  const int32_t u1 = after(m, c1, P), u3 = after(m, c3, P);
  const int r1 = m.nabor_slot(c1, c2), r2 = m.nabor_slot(c2, c1);
  const int32_t half_34 = m.validsides ? m.sidix(c4, m.nabor_slot(c4, c3)) : 0;
  const int32_t inner_14 = m.validsides ? m.sidix(c1, m.nabor_slot(c1, c4)) : 0;
  const int32_t inner_23 = m.validsides ? m.sidix(c2, m.nabor_slot(c2, c3)) : 0;
  hand_on_outer(m, c1, c4, P);
  hand_on_outer(m, c2, c3, P);
  m.nodix(c1, m.node_slot(c1, P)) = T;
  m.nodix(c2, m.node_slot(c2, P)) = T;
  m.patch_nodecell(T, c4, c1);
  m.patch_nodecell(T, c3, c2);
  m.remove_nodecell(u1, c4);
  m.remove_nodecell(u3, c3);
  if (m.validsides) {
    for (int32_t s : {half_34, inner_14, inner_23})
      if (s > 0) m.delete_side(s);
    CoreRefine::fix_bflag2(m, c1);
    CoreRefine::fix_bflag2(m, c2);
    restore_side(m, c1, r1, P, T);
  }
  m.fill_reconnect(P, c1, r1, c2, r2, c3, c4);
  drop_cell(m, c3);
  drop_cell(m, c4);
  m.nodecells[P].len = 0;
  m.delete_node(P);
}

// Merges the two triangles of a boundary split: a (position 1) goes, b
// survives.
void merge_two(CompMesh& m, int32_t P, int32_t a, int32_t b) {
  m.save_reconnect(b, 0, 0, a);
  const int32_t T = after(m, a, P);
  const int32_t u = after(m, b, P);
  const int ab = m.nabor_slot(a, b);
  const int32_t inner = m.validsides ? m.sidix(a, ab) : 0;
  const int32_t half = m.validsides ? m.sidix(a, 6 - ab - m.node_slot(a, P)) : 0;
  const int r = 6 - m.node_slot(b, P) - m.nabor_slot(b, a);
  hand_on_outer(m, b, a, P);
  m.nodix(b, m.node_slot(b, P)) = T;
  m.patch_nodecell(T, a, b);
  m.remove_nodecell(u, a);
  if (m.validsides) {
    if (inner > 0) m.delete_side(inner);
    if (half > 0) m.delete_side(half);
    CoreRefine::fix_bflag2(m, b);
    restore_side(m, b, r, P, T);
  }
  m.fill_reconnect(P, b, r, 0, 0, 0, a);
  drop_cell(m, a);
  m.nodecells[P].len = 0;
  m.delete_node(P);
}

// The slot of cell c holding periodic link -x, 0 when none.
int image_slot(const CompMesh& m, int32_t c, int32_t x) {
  for (int k = 1; k <= 3; ++k)
    if (m.nabor(c, k) == -x) return k;
  return 0;
}

}  // namespace

int CompRefine::merge_cell1(CompMesh& m, int32_t k, double level) {
  KX_TRACE_THREAD("CompRefine::merge_cell1", m.thread_slot);
  if (k < 1 || k > m.ncells || !m.cell_live(k) || (m.cellflags[k] & CELL_SPLITTED)) return 0;
  const int32_t P = split_node_of(m, k);
  if (P == 0 || !m.node_live(P) || m.nodecells[P].size() != 2) return 0;
  int32_t l = m.nodecells[P][1], q = m.nodecells[P][2];
  if (!mergeable(m, l, P, level) || !mergeable(m, q, P, level)) return 0;
  if (m.nodix(l, 2) != P) std::swap(l, q);
  if (m.nodix(l, 2) != P || m.nodix(q, 1) != P) return 0;

  m.save_split2(l, q);
  const int32_t F = m.nodix(q, 2);
  m.nodix(l, 2) = F;
  const int32_t beyond = m.nabor(q, 1);
  m.nabor(l, 1) = beyond;
  if (beyond > 0) m.nabor(beyond, 2) = l;
  if (beyond < 0) m.nabor(-beyond, 2) = -l;
  m.patch_nodecell(F, q, l);
  if (m.nodekind[F] == Joint) m.cellflags[l] |= CELL_BOUND;
  if (m.validsides) {
    const int32_t at_p = m.sidix(l, 1);
    const int32_t at_f = m.sidix(q, 1);
    m.sidix(l, 1) = at_f;
    if (at_f > 0) m.fix_sidecell(at_f, q, l);
    if (at_p > 0) m.delete_side(at_p);
  }
  m.nodecells[P].len = 0;
  m.delete_node(P);
  m.fill_split2(l, q);
  drop_cell(m, q);
  return 1;
}

int CompRefine::merge_cell2(CompMesh& m, int32_t k, double level) {
  KX_TRACE_THREAD("CompRefine::merge_cell2", m.thread_slot);
  if (k < 1 || k > m.ncells || !m.cell_live(k) || (m.cellflags[k] & CELL_SPLITTED)) return 0;
  const int32_t P = split_node_of(m, k);
  int32_t g[5];
  const int n = gather_group(m, P, level, g);
  if (n == 4) {
    merge_four(m, P, g);
    return 2;
  }
  if (n != 2) return 0;
  const int32_t a = g[1], b = g[2];
  // The halves of the split side: b's next to P, a's next to P.
  const int hb = 6 - m.node_slot(b, P) - m.nabor_slot(b, a);
  const int ha = 6 - m.node_slot(a, P) - m.nabor_slot(a, b);
  const int32_t nb = m.nabor(b, hb), na = m.nabor(a, ha);
  if (nb == 0 && na == 0) {
    merge_two(m, P, a, b);
    return 1;
  }
  if (nb > 0 || na > 0 || nb == 0 || na == 0) Exec_Error("Interior boundary split");

  // A periodic split: its image (the pair across both halves) is merged
  // with it or not at all.
  const int32_t ib = -nb, ia = -na;
  const int sb = image_slot(m, ib, b), sa = image_slot(m, ia, a);
  if (sb == 0 || sa == 0) Exec_Error("Garbled Periodic Images");
  int32_t b1, b2, a1, a2;
  m.cell_side_nodes2(b1, b2, ib, sb);
  m.cell_side_nodes2(a1, a2, ia, sa);
  int32_t Pi = 0;
  if (b1 == a1 || b1 == a2) Pi = b1;
  if (b2 == a1 || b2 == a2) Pi = Pi == 0 ? b2 : -1;
  // An image that is not split at one node is out of step with this
  // split: merging this side alone would leave the image halves linked
  // to a cell that is gone.
  if (Pi <= 0 || Pi == P) return 0;
  int32_t gi[5];
  if (gather_group(m, Pi, level, gi) != 2) return 0;
  if (!((gi[1] == ia && gi[2] == ib) || (gi[1] == ib && gi[2] == ia))) return 0;
  merge_two(m, P, a, b);
  merge_two(m, Pi, gi[1], gi[2]);
  // The survivors' restored sides face each other across the boundary.
  const int32_t si = gi[2];
  int ri = 0;
  for (int s = 1; s <= 3; ++s)
    if (m.nabor(si, s) == -b || m.nabor(si, s) == -a) ri = s;
  if (ri == 0) Exec_Error("Garbled Periodic Images");
  const int rb = hb;
  m.nabor(b, rb) = -si;
  m.nabor(si, ri) = -b;
  if (m.validsides && m.sideimaged && m.sideimage.size() >= m.nsides) {
    const int32_t s1 = m.sidix(b, rb), s2 = m.sidix(si, ri);
    if (s1 > 0 && s2 > 0) {
      m.sideimage[s1] = s2;
      m.sideimage[s2] = s1;
    }
  }
  return 2;
}
