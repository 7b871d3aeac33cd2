// Cell merging in 3-D: the last split of a leg is undone when every cell
// around one half of the split leg lies at or below the merge level. Each
// cell of that ring is merged with its partner across the cut face. A
// split leg on a periodic boundary is undone only together with its
// images: every image half-leg and the primary are gathered and checked
// before any is merged, so the images never go out of step.
#include <vector>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "mesh/model/cell_environment.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/refinement/comp_refine.h"
#include "mesh/refinement/core_refine.h"

namespace {

// The split code every new cell of a 3-D split carries: kept end N2 at
// local 1, the split node at local 2.
constexpr int kNewCellCode = 18;

int last_code(const CompMesh& m, int32_t c) {
  if (c < 1 || c > m.splitnode.size()) return 0;
  const NVector& codes = m.splitnode[c];
  return codes.size() > 0 ? codes[codes.size()] : 0;
}

int32_t code_node(const CompMesh& m, int32_t c, int local) {
  return local >= 1 && local <= 4 ? m.nodix(c, local) : 0;
}

// The merge pairs of the half-leg L-P: survivors and partners, in ring
// order; empty lists (false) when the half-leg cannot be merged.
struct HalfLeg {
  int32_t L = 0, P = 0;
  LVector survivors{"merge survivors"}, partners{"merge partners"};
  int closed = 0;
  int32_t first_cell = 0, last_cell = 0;
  int first_face = 0, last_face = 0;
};

bool gather_merge_pairs3(CompMesh& m, int32_t L, int32_t P, double level, HalfLeg& h) {
  h.L = L;
  h.P = P;
  h.survivors.resize(0, 8);
  h.partners.resize(0, 8);
  SplitNestScope scope(m, 0);
  CellEnvironment& env = scope.env;
  const int ring = CoreRefine::gather_environment(m, L, P, env);
  if (ring < 0) return false;
  h.closed = ring;
  LVector K{"half-leg cells"}, Q{"half-leg partners"};
  int32_t L2 = 0;
  for (int32_t i = 1; i <= env.kcells.size(); ++i) {
    const int32_t c = env.kcells[i];
    if (c <= 0 || !m.cell_live(c)) return false;
    if (m.cellflags[c] & (CELL_SPLITTED | CELL_MERGED)) return false;
    if (m.measure[c] > level) return false;
    const int code = last_code(m, c);
    if (code == 0 || code_node(m, c, code >> 4) != L || code_node(m, c, code & 15) != P)
      return false;
    const int32_t q = m.nabor(c, m.node_slot(c, L));
    if (q <= 0 || !m.cell_live(q)) return false;
    const int qcode = last_code(m, q);
    if (qcode == 0 || code_node(m, q, qcode & 15) != P) return false;
    const int32_t kept = code_node(m, q, qcode >> 4);
    if (kept <= 0 || kept == L || (L2 != 0 && kept != L2)) return false;
    L2 = kept;
    K.push(c);
    Q.push(q);
  }
  if (K.size() == 0) return false;
  // The older halves survive: split cells are appended.
  const bool keep_ring = K[1] < Q[1];
  h.survivors.assign(keep_ring ? K : Q);
  h.partners.assign(keep_ring ? Q : K);
  const int32_t n = env.kcells.size();
  h.first_cell = env.kcells[1];
  h.last_cell = env.kcells[n];
  h.first_face = env.rightnab[1];
  h.last_face = env.leftnab[n];
  return true;
}

bool same_leg(const HalfLeg& a, int32_t x, int32_t y) {
  return (a.L == x && a.P == y) || (a.L == y && a.P == x);
}

// The image half-leg across one open end of h's ring; false when the end
// is periodic but its image cannot be merged (nothing is merged then).
bool gather_image(CompMesh& m, const HalfLeg& h, int32_t cell, int face, double level,
                  std::vector<HalfLeg>& images) {
  if (cell <= 0 || face < 1 || face > 4) return true;
  const int32_t link = m.nabor(cell, face);
  if (link >= 0) return true;
  const int32_t image = -link;
  if (!m.cell_live(image) || m.measure[image] > level) return false;
  int32_t Li = 0, Pi = 0, map = 0;
  int direction = 0;
  if (CompRefine::find_image_nodes(m, h.L, h.P, Li, Pi, cell, face, map, direction) != 1)
    return false;
  if (same_leg(h, Li, Pi)) return true;
  for (const auto& other : images)
    if (same_leg(other, Li, Pi)) return true;
  images.emplace_back();
  return gather_merge_pairs3(m, Li, Pi, level, images.back());
}

}  // namespace

int CompRefine::merge_cell3(CompMesh& m, int32_t k, double level) {
  KX_TRACE_THREAD("CompRefine::merge_cell3", m.thread_slot);
  if (k < 1 || k > m.ncells || !m.cell_live(k)) return 0;
  if (m.cellflags[k] & (CELL_SPLITTED | CELL_MERGED)) return 0;
  const int code = last_code(m, k);
  if (code == 0) return 0;
  const int32_t L = code_node(m, k, code >> 4), P = code_node(m, k, code & 15);
  if (L <= 0 || P <= 0 || L == P) return 0;
  HalfLeg primary;
  if (!gather_merge_pairs3(m, L, P, level, primary)) return 0;
  std::vector<HalfLeg> images;
  if (primary.closed == 0) {
    if (!gather_image(m, primary, primary.first_cell, primary.first_face, level, images)) return 0;
    if (!gather_image(m, primary, primary.last_cell, primary.last_face, level, images)) return 0;
  }
  int pairs = 0;
  for (const auto& image : images)
    pairs += CoreRefine::merge_pairs3(m, image.survivors, image.partners);
  pairs += CoreRefine::merge_pairs3(m, primary.survivors, primary.partners);
  return pairs;
}

int CoreRefine::merge_pairs3(CompMesh& m, const LVector& K, const LVector& Q) {
  KX_TRACE_THREAD("CoreRefine::merge_pairs3", m.thread_slot);
  const int32_t n = K.size();
  if (n == 0 || Q.size() != n) return 0;
  m.save_split3(K, Q);
  const int32_t P = m.nodix(Q[1], 2);
  const bool tables = m.validsides && m.validlegs;
  const int32_t half = tables ? m.legix(Q[1], 3) : 0;
  LVector faces{"merged faces"}, legs{"merged legs"};
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t s = K[i], q = Q[i];
    const int code = last_code(m, s);
    const int hi = code >> 4, lo = code & 15;
    if (hi < 1 || hi > 4 || lo < 1 || lo > 4 || hi == lo || m.nabor(s, hi) != q)
      Exec_Error("Merge Pairs don't match");
    if (last_code(m, q) != kNewCellCode) Exec_Error("Bad Cell Pair");
    const int* r = kTetRotation[hi][lo];
    const int32_t L = m.nodix(s, hi);
    const int32_t L2 = m.nodix(q, 1);
    const int32_t X = m.nodix(s, r[3]), Y = m.nodix(s, r[4]);
    const int slot_px = kTetLegOfPair[lo][r[3]], slot_py = kTetLegOfPair[lo][r[4]];
    // The partner's legs to L2 from X (leg 4) and Y (leg 2) and the legs
    // of P before the change.
    const int32_t px = tables ? m.legix(s, slot_px) : 0, py = tables ? m.legix(s, slot_py) : 0;
    const int32_t xl2 = tables ? m.legix(q, 4) : 0, yl2 = tables ? m.legix(q, 2) : 0;

    m.nodix(s, lo) = L2;
    const int32_t outer = m.nabor(q, 2);
    m.nabor(s, hi) = outer;
    if (outer != 0) m.patch_nabor(outer, q, s);
    m.patch_nodecell(L2, q, s);
    m.remove_nodecell(X, q);
    m.remove_nodecell(Y, q);
    if (tables) {
      const int32_t cut = m.sidix(s, hi);
      const int32_t outside = m.sidix(q, 2);
      m.sidix(s, hi) = outside;
      if (outside > 0) m.fix_sidecell(outside, q, s);
      faces.push_unique_nonzero2(cut, m.sidix(q, 3));
      faces.push_unique_nonzero(m.sidix(q, 4));
      m.legix(s, slot_px) = xl2;
      m.legix(s, slot_py) = yl2;
      if (xl2 > 0) m.fix_legcell(xl2, q, s);
      if (yl2 > 0) m.fix_legcell(yl2, q, s);
      legs.push_unique_nonzero2(px, py);
      const int32_t xy = m.legix(q, 6);
      if (xy > 0) m.remove_legcell(xy, q);
    }
    if (i == 1) {
      const int32_t restored = tables ? m.legix(s, kTetLegOfPair[hi][lo]) : 0;
      if (restored > 0 && m.curved && restored <= m.bulge.size()) {
        const DPoint3& p = m.pos[P];
        const DPoint3& a = m.pos[L];
        const DPoint3& b = m.pos[L2];
        m.bulge[restored] =
            DPoint3{p.x - 0.5 * (a.x + b.x), p.y - 0.5 * (a.y + b.y), p.z - 0.5 * (a.z + b.z)};
      }
      if (restored > 0 && m.validlegrefs && restored <= m.lrefnode.size() &&
          m.lrefnode[restored] == P)
        m.lrefnode[restored] = L2;
    }
    m.fill_split3(s, 0xFFFF, q, static_cast<int>(i));
    m.splitnode[s].pop();
    m.cellflags[s] |= CELL_MERGED;
    for (int f = 1; f <= 4; ++f) {
      m.nabor(q, f) = 0;
      if (tables) m.sidix(q, f) = 0;
    }
    if (tables)
      for (int l = 1; l <= 6; ++l) {
        const int32_t leg = m.legix(q, l);
        if (leg > 0) m.remove_legcell(leg, q);
        m.legix(q, l) = 0;
      }
    m.delete_cell(q);
  }
  for (int32_t i = 1; i <= faces.size(); ++i) m.delete_side(faces[i]);
  for (int32_t i = 1; i <= legs.size(); ++i) m.delete_leg(legs[i]);
  if (half > 0) m.delete_leg(half);
  m.nodecells[P].len = 0;
  m.delete_node(P);
  return static_cast<int>(n);
}
