// The cavity refills of 3-D reconnection: the cells of a cavity are kept
// while a front mesh built on the cavity's faces fills it with new cells;
// the old cells go only when the fill is complete (and, for a swap, no
// worse), otherwise every cell, side, leg and node made meanwhile is
// pruned and every link the fill touched is put back.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "datafiles/debug_mesh.h"
#include "mesh/generation/front_mesh.h"
#include "mesh/model/cell_environment.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/refinement/comp_refine.h"
#include "mesh/refinement/core_refine.h"
#include "mesh/refinement/reconnect.h"
#include "mesh/refinement/reconnect3d.h"
#include "mesh/refinement/reconnect3d_support.h"
#include "mesh/refinement/ring_cut.h"
#include "numerics/geometric_primitives.h"
#include "numerics/point_math.h"

using namespace pm;

using namespace reconnect3d;

namespace {

constexpr double kSwapFactor = 0.1;
constexpr double kPurgeFactor = 0.25;

// One cavity operation: the cells cut out, the faces handed to the front,
// what the fill may change outside the cavity (saved so that a rollback
// restores it exactly), and the new cells.
class Cavity {
 public:
  Cavity(CompMesh& m, const LVector& cells, Evaluator* ev) : m_(m), ev_(ev) {
    cells_.assign(cells);
    nc0_ = m.ncells;
    ns0_ = m.nsides;
    nl0_ = m.nlegs;
    nn0_ = m.nnodes;
    m.sbdidsave.Resize(0, 6, std::max<int32_t>(4, 4 * cells.size()));
    m.lbdidsave.Resize(0, 4, std::max<int32_t>(6, 6 * cells.size()));
    save_cells(m, cells_);
    for (int32_t i = 1; i <= cells_.size(); ++i) {
      const int32_t c = cells_[i];
      for (int k = 1; k <= 4; ++k) keep_node(m.nodix(c, k));
      if (m.validlegs)
        for (int k = 1; k <= 6; ++k) keep_leg(m.legix(c, k));
    }
  }

  const LVector& cells() const { return cells_; }
  const LVector& new_cells() const { return newcells_; }
  LVector& flags() { return flags_; }
  LVector sdump{"sdump"}, ldump{"ldump"};

  // Face k of cavity cell c goes to the front.
  void add_face(int32_t c, int k) { faces_.push_back({c, k}); }

  // The front on the cavity's faces; false when its triangles do not close.
  // extra, when given, adds triangles of its own (through add_triangle)
  // after the cavity's faces are registered.
  bool build_front(double factor, const std::function<void(double*)>& extra = {}) {
    front_ = std::make_unique<FrontMesh>(m_.owner, 0, 1, 3.0, factor);
    FrontMesh& f = *front_;
    f.set_cell_type(2, 1, 1);
    f.scaled = 1;
    f.parentmesh = &m_;
    f.frontdomain = m_.domain;
    f.region = m_.cellreg[cells_[1]];
    if (ev_) f.formulas = CoreMesh::formula_evaluation(*ev_);
    double box[6] = {1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
    for (const auto& face : faces_) {
      const int32_t c = face.first;
      const int k = face.second;
      // The outside neighbour's link and the side's cells, which the
      // relinking of the new cells overwrites.
      const int32_t n = m_.nabor(c, k);
      if (n > 0) {
        const int back = m_.find_nabor_slot(n, c);
        if (back > 0) nabors_.push_back({n, back, c});
      }
      if (m_.validsides && m_.sidix(c, k) > 0) {
        const int32_t s = m_.sidix(c, k);
        sides_.push_back({s, {m_.sidecells(s, 1), m_.sidecells(s, 2)}});
      }
      m_.refresh_face3(c, k);
      int32_t v[3];
      m_.face_nodes3(v[0], v[1], v[2], c, k);
      // The boundary tag of the face rides on its front triangle into the
      // cell that closes it.
      const bool tags = m_.tagged && m_.sbdid_tags.I >= c;
      add_triangle(v, c, box, tags ? m_.sbdid_tags(c, k) : 0);
    }
    if (extra) extra(box);
    return finish_front(box);
  }

  // A triangle of mesh nodes v (seen from the cavity) added to the front;
  // c (when positive) is the cavity cell it came from.
  void add_triangle(const int32_t v[3], int32_t c, double box[6], int32_t tag) {
    FrontMesh& f = *front_;
    int32_t w[3];
    for (int i = 0; i < 3; ++i) {
      const int32_t u = v[i];
      auto it = frontnode_.find(u);
      if (it == frontnode_.end()) {
        const int32_t x = f.new_node(m_.pos[u], 0);
        f.parent[x] = u;
        f.nodescale[x] = m_.nodescale[u];
        border_.push(u, m_.nodescale[u]);
        it = frontnode_.emplace(u, x).first;
        const double q[3] = {m_.pos[u].x, m_.pos[u].y, m_.pos[u].z};
        for (int a = 0; a < 3; ++a) {
          box[a] = std::min(box[a], q[a]);
          box[a + 3] = std::max(box[a + 3], q[a]);
        }
      }
      w[i] = it->second;
      if (c > 0) m_.remove_nodecell(u, c);
    }
    f.make_triangle(w[0], w[1], w[2], 0);
    tags_.push_back(tag);
  }

  bool finish_front(const double box[6]) {
    FrontMesh& f = *front_;
    f.resolve_nabors2();
    for (int32_t c = 1; c <= f.ncells; ++c)
      for (int k = 1; k <= 3; ++k)
        if (f.cell_live(c) && f.nabor(c, k) <= 0) return false;
    if (pinched()) return false;
    f.node_resize();
    f.cell_resize();
    for (int32_t c = 1; c <= f.ncells && c <= static_cast<int32_t>(tags_.size()); ++c)
      f.facebdid[c] = tags_[static_cast<size_t>(c - 1)];
    const double diag = std::sqrt((box[3] - box[0]) * (box[3] - box[0]) +
                                  (box[4] - box[1]) * (box[4] - box[1]) +
                                  (box[5] - box[2]) * (box[5] - box[2]));
    f.build_boxes(box, 1, std::max(diag, 1e-300));
    for (int32_t c = 1; c <= f.ncells; ++c)
      if (f.cell_live(c)) f.face_data(c);
    return true;
  }

  FrontMesh& front() { return *front_; }

  // Two front triangles on the same three nodes enclose nothing: the taco
  // fill would close them on themselves without end.
  bool pinched() const {
    const FrontMesh& f = *front_;
    std::vector<std::array<int32_t, 3>> seen;
    for (int32_t c = 1; c <= f.ncells; ++c) {
      if (!f.cell_live(c)) continue;
      std::array<int32_t, 3> v{f.nodix(c, 1), f.nodix(c, 2), f.nodix(c, 3)};
      std::sort(v.begin(), v.end());
      seen.push_back(v);
    }
    std::sort(seen.begin(), seen.end());
    return std::adjacent_find(seen.begin(), seen.end()) != seen.end();
  }

  bool sound_cell(int32_t c) const {
    const int32_t n[4] = {m_.nodix(c, 1), m_.nodix(c, 2), m_.nodix(c, 3), m_.nodix(c, 4)};
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j)
        if (n[i] == n[j]) return false;
    return m_.tet_volume(n[0], n[1], n[2], n[3]) > 0;
  }

  // The taco fill; true when no front node is left.
  bool fill() {
    FrontMesh& f = *front_;
    const CoreMesh::FormulaEvaluation eval =
        ev_ ? CoreMesh::formula_evaluation(*ev_) : CoreMesh::FormulaEvaluation{};
    BoxGrid grid;
    // A fill that closes a taco on a repeated node or with no volume, or
    // keeps making cells far past any filling of the front, would not end
    // or would leave a corrupt mesh: it fails, and the rollback undoes it.
    // The mesh refuses such a cell as the taco fill makes it (one round of
    // the fill could otherwise go on without end).
    struct Guard {
      CompMesh& m;
      ~Guard() { m.fill_limit = 0; }
    } guard{m_};
    m_.fill_limit = nc0_ + 64 + f.ncells * f.ncells;
    int32_t checked = nc0_;
    auto sound = [&] {
      for (; checked < m_.ncells; ++checked)
        if (m_.cell_live(checked + 1) && !sound_cell(checked + 1)) return false;
      return true;
    };
    try {
      while (f.do_tacos(border_, grid, eval, false) > 0)
        if (!sound()) return false;
    } catch (const CompMesh::FillRefused&) {
      return false;
    }
    if (!sound()) return false;
    for (int32_t n = 1; n <= f.nnodes; ++n)
      if (f.node_live(n)) return false;
    return true;
  }

  // The new cells take the first cavity cell's region and material and are
  // linked to the mesh and to one another.
  void link_new() {
    newcells_.resize(0, m_.ncells - nc0_);
    for (int32_t c = nc0_ + 1; c <= m_.ncells; ++c)
      if (m_.cell_live(c)) newcells_.push(c);
    flags_.resize(newcells_.size(), newcells_.size());
    for (int32_t i = 1; i <= newcells_.size(); ++i) {
      flags_[i] = 0;
      m_.cellreg[newcells_[i]] = m_.cellreg[cells_[1]];
      m_.cellmat[newcells_[i]] = m_.cellmat[cells_[1]];
    }
    m_.relink_cells3(newcells_, &flags_);
    CompRefine_3d::inner_links(m_, newcells_, flags_);
  }

  // Everything made since the start pruned and every touched link put
  // back: the mesh is as it was.
  void rollback() {
    m_.prune_mesh(nc0_, ns0_, nl0_);
    for (int32_t n = m_.nnodes; n > nn0_; --n)
      if (m_.node_live(n)) m_.delete_node(n);
    for (auto& saved : nodecells_) m_.nodecells[saved.first].assign(saved.second);
    for (auto& saved : legcells_) m_.legcells[saved.first].assign(saved.second);
    for (const Link& n : nabors_) m_.nabor(n.cell, n.slot) = n.old;
    for (auto& s : sides_) m_.set_sidecell(s.first, s.second.first, s.second.second);
    front_.reset();
  }

  // The old cells deleted and the new ones finished: boundary flags,
  // relinked marks, the field refitted.
  void accept() {
    std::vector<int32_t> old;
    for (int32_t i = 1; i <= cells_.size(); ++i) old.push_back(cells_[i]);
    std::sort(old.begin(), old.end());
    for (int32_t c : old) {
      LVector nodes;
      for (int k = 1; k <= 4; ++k) nodes.push(m_.nodix(c, k));
      m_.delete_cell(c);
      for (int32_t i = 1; i <= nodes.size(); ++i) m_.remove_nodecell(nodes[i], c);
    }
    for (int32_t i = 1; i <= sdump.size(); ++i)
      if (sdump[i] > 0 && m_.side_live(sdump[i])) m_.delete_side(sdump[i]);
    for (int32_t i = 1; i <= ldump.size(); ++i)
      if (ldump[i] > 0 && m_.leg_live(ldump[i])) m_.delete_leg(ldump[i]);
    // Legs inside the cavity that no new cell took.
    for (auto& saved : legcells_)
      if (m_.leg_live(saved.first) && m_.legcells[saved.first].size() == 0)
        m_.delete_leg(saved.first);
    for (int32_t i = 1; i <= newcells_.size(); ++i) CoreRefine::fix_bflag3(m_, newcells_[i]);
    warp_around_legs(m_, newcells_);
    for (int32_t i = 1; i <= newcells_.size(); ++i)
      CompRefine::mark_relinked(m_, newcells_[i], ev_);
    refit(m_, newcells_, flags_);
    front_.reset();
    ++m_.changestamp;
  }

  int32_t first_new_node() const { return m_.nnodes > nn0_ ? nn0_ + 1 : 0; }

 private:
  void keep_node(int32_t n) {
    if (n <= 0 || nodecells_.count(n)) return;
    LVector copy;
    copy.assign(m_.nodecells[n]);
    nodecells_.emplace(n, std::move(copy));
  }
  void keep_leg(int32_t l) {
    if (l <= 0 || legcells_.count(l)) return;
    LVector copy;
    copy.assign(m_.legcells[l]);
    legcells_.emplace(l, std::move(copy));
  }
  struct Link {
    int32_t cell;
    int slot;
    int32_t old;
  };

  CompMesh& m_;
  Evaluator* ev_;
  LVector cells_{"cavity cells"};
  LVector newcells_{"new cells"}, flags_{"LFlags"};
  int32_t nc0_, ns0_, nl0_, nn0_;
  std::vector<std::pair<int32_t, int>> faces_;
  std::vector<Link> nabors_;
  std::vector<std::pair<int32_t, std::pair<int32_t, int32_t>>> sides_;
  std::unordered_map<int32_t, LVector> nodecells_, legcells_;
  std::unordered_map<int32_t, int32_t> frontnode_;
  std::vector<int32_t> tags_;
  LDVector border_{"border"};
  std::unique_ptr<FrontMesh> front_;
};

double worst_ratio(const CompMesh& m, const LVector& cells) {
  double q = 0;
  for (int32_t i = 1; i <= cells.size(); ++i) {
    const int32_t c = cells[i];
    DSphere s;
    s.compute(m.pos[m.nodix(c, 1)], m.pos[m.nodix(c, 2)], m.pos[m.nodix(c, 3)],
              m.pos[m.nodix(c, 4)]);
    q = std::max(q, s.ratio);
  }
  return q;
}

void push_unique(LVector& list, int32_t v) {
  if (v > 0 && list.find(v) == 0) list.push(v);
}

// The new cells of a refill all take the first cavity cell's region, so a
// cavity over two regions would lose the face between them.
bool one_region(const CompMesh& m, const LVector& cells) {
  for (int32_t i = 2; i <= cells.size(); ++i)
    if (m.cellreg[cells[i]] != m.cellreg[cells[1]]) return false;
  return true;
}

// The cut of the ring of a purged node's neighbours on its (flat, outer)
// face: triangles seen from inside the cavity, with the boundary tag and
// a side of the old faces at the node.
struct OuterCut {
  std::vector<std::array<int32_t, 3>> triangles;
  int32_t tag = 0, old_side = 0;

  bool make(CompMesh& m, int32_t node, const LVector& cells) {
    const int32_t f = m.nbdid[node];
    LVector around, ring;
    m.node_nabors(around, node);
    int32_t apex = 0;
    for (int32_t i = 1; i <= around.size(); ++i) {
      if (on_own_face(m, f, around[i]))
        ring.push(around[i]);
      else if (apex == 0)
        apex = around[i];
    }
    if (apex == 0 || ring.size() < 3 || ring.size() > 9) return false;
    const int32_t second = CompRefine_3d::third_face_node(m, node, ring[1], ring, cells);
    if (second == 0 || !m.chain_nodes(ring, second)) return false;
    for (int32_t i = 1; i <= cells.size(); ++i) {
      const int32_t c = cells[i];
      for (int k = 1; k <= 4; ++k)
        if (m.nabor(c, k) == 0 && k != m.node_slot(c, node)) {
          if (m.tagged && m.sbdid_tags.I >= c) tag = m.sbdid_tags(c, k);
          if (m.validsides) old_side = m.sidix(c, k);
        }
    }
    // The face is flat, so the volumes towards a node off it orient the
    // triangles of the cut as the face's own areas would.
    RingCut rc;
    rc.init();
    int made = rc.cut_ring(m, apex, ring, 3, RingCut::no_forbidden(), false);
    if (made <= 0) {
      LVector reversed;
      for (int32_t i = ring.size(); i >= 1; --i) reversed.push(ring[i]);
      made = rc.cut_ring(m, apex, reversed, 3, RingCut::no_forbidden(), false);
    }
    for (int t = 1; t <= made; ++t) {
      std::array<int32_t, 3> v{rc.cutnodes(t, 1), rc.cutnodes(t, 2), rc.cutnodes(t, 3)};
      if (m.tet_volume(v[0], v[1], v[2], apex) < 0) std::swap(v[1], v[2]);
      triangles.push_back(v);
    }
    rc.release();
    return made > 0;
  }
};

}  // namespace

// ---- inner links ----

void CompRefine_3d::inner_links(CompMesh& m, const LVector& kcells, LVector& flags) {
  KX_TRACE_THREAD("CompRefine_3d::inner_links", m.thread_slot);
  m.lbdidsave.Resize(0, 4, std::max<int32_t>(6, 6 * kcells.size()));
  for (int32_t i = 1; i <= kcells.size(); ++i) {
    const int32_t b = kcells[i];
    if (b <= 0) continue;
    flags[i] |= static_cast<int32_t>(DOF_MASK_INTERIOR);
    for (int j = 1; j <= 4; ++j) {
      if (m.nabor(b, j) != 0) continue;
      int32_t p, q, r;
      m.face_nodes3(p, q, r, b, j);
      for (int32_t t = i + 1; t <= kcells.size(); ++t) {
        const int32_t c = kcells[t];
        const int fc = c > 0 ? m.find_face_slot3(c, p, r, q) : 0;
        if (fc == 0 || m.nabor(c, fc) != 0) continue;
        m.nabor(b, j) = c;
        m.nabor(c, fc) = b;
        if (m.validsides) {
          const int32_t s = m.new_side(b, c);
          m.sidix(b, j) = s;
          m.sidix(c, fc) = s;
        }
        flags[i] |= 1 << (j + 3);
        break;
      }
    }
    if (!m.validlegs) continue;
    for (int j = 1; j <= 6; ++j) {
      if (m.legix(b, j) > 0) continue;
      int32_t x, y;
      m.cell_leg_nodes3(x, y, b, j);
      const int32_t row = m.find_saved_leg(x, y);
      int32_t l = row > 0 ? m.lbdidsave(row, 3) : 0;
      if (l == 0) {
        l = m.new_leg(0, 0);
        m.save_lbdid(x, y, l, 0);
        if (m.validlegrefs && l <= m.lrefnode.size()) m.lrefnode[l] = x;
        flags[i] |= 1 << (j + 7);
      }
      m.legix(b, j) = l;
      m.add_legcell(l, b);
    }
  }
}

// ---- swap ----

int CompRefine_3d::swap_leg(CompMesh& m, int32_t leg, Evaluator* ev) {
  KX_TRACE_THREAD("CompRefine_3d::swap_leg", m.thread_slot);
  if (leg < 1 || leg > m.nlegs || !m.leg_live(leg)) return DEADLEG;
  if (leg == m.nlegs) return LOOPING;
  const LVector& around = m.legcells[leg];
  for (int32_t i = 1; i <= around.size(); ++i)
    if (!m.cell_live(around[i])) m.dead_cell_trap("leg", leg, around[i]);
  int32_t a = 0, b = 0;
  if (m.leg_nodes(a, b, leg) == 0) return NOTINTERIOR;
  SplitNestScope nest(m, leg);
  if (CoreRefine::gather_environment(m, a, b, nest.env) < 0) return NOTINTERIOR;
  LVector cells{"swap cavity"};
  for (int32_t i = 1; i <= nest.env.kcells.size(); ++i) push_unique(cells, nest.env.kcells[i]);
  if (cells.size() == 0) return NOTINTERIOR;
  if (!one_region(m, cells)) return MATERIALBOUNDARY;
  double j_old = 1;
  if (!m.max_jacobian_ratio(cells, j_old)) j_old = 1;

  Cavity cav(m, cells, ev);
  for (int32_t i = 1; i <= cells.size(); ++i) {
    const int32_t c = cells[i];
    const int ka = m.node_slot(c, a), kb = m.node_slot(c, b);
    cav.add_face(c, ka);
    cav.add_face(c, kb);
    if (m.validsides)
      for (int k = 1; k <= 4; ++k)
        if (k != ka && k != kb) push_unique(cav.sdump, m.sidix(c, k));
  }
  if (!cav.build_front(kSwapFactor) || !cav.fill()) {
    cav.rollback();
    return BADRECONNECT;
  }
  cav.link_new();
  double j_new = 0;
  const bool curved = m.max_jacobian_ratio(cav.new_cells(), j_new);
  if (worst_ratio(m, cav.new_cells()) > 10 || (curved && j_new >= j_old && j_new > 2)) {
    cav.rollback();
    return BADRECONNECT;
  }
  cav.ldump.push(leg);
  cav.accept();
  return RECONNECTOK;
}

// ---- purge ----

int CompRefine_3d::purge_3dnode(CompMesh& m, int32_t node, Evaluator* ev) {
  KX_TRACE_THREAD("CompRefine_3d::purge_3dnode", m.thread_slot);
  if (node < 1 || node > m.nnodes || !m.node_live(node)) return DEADNODE;
  if (node == m.nnodes) return LOOPING;
  const int kind = m.nodekind[node];
  if (kind == Joint || kind == Edge) return NOTINTERIOR;
  LVector cells{"purge cavity"};
  cells.assign(m.nodecells[node]);
  for (int32_t i = 1; i <= cells.size(); ++i)
    if (!m.cell_live(cells[i])) m.dead_cell_trap("node", node, cells[i]);
  if (cells.size() == 0) return NOTINTERIOR;
  if (kind == Face) {
    const int32_t f = m.nbdid[node];
    if (!face_outer(m, f) && face_splits_materials(m, f)) return MATERIALBOUNDARY;
  }
  if (!one_region(m, cells)) return MATERIALBOUNDARY;
  // A Face node on the outer boundary leaves a hole in the face: the ring
  // of its neighbours on the face is cut into triangles that close it.
  OuterCut cut;
  if (kind == Face && face_outer(m, m.nbdid[node]) && !cut.make(m, node, cells))
    return BADCUTUP;
  Cavity cav(m, cells, ev);
  for (int32_t i = 1; i <= cells.size(); ++i) {
    const int32_t c = cells[i];
    const int k = m.node_slot(c, node);
    cav.add_face(c, k);
    if (m.validsides)
      for (int j = 1; j <= 4; ++j)
        if (j != k) push_unique(cav.sdump, m.sidix(c, j));
    if (m.validlegs)
      for (int l = 1; l <= 6; ++l)
        if (kTetLeg[l][0] == k || kTetLeg[l][1] == k) push_unique(cav.ldump, m.legix(c, l));
  }
  auto close_hole = [&](double* box) {
    if (cut.triangles.empty()) return;
    const int32_t f = m.nbdid[node];
    for (const auto& t : cut.triangles) {
      int32_t s = 0;
      if (m.validsides) {
        s = m.new_side(0, 0);
        m.sidekind[s] = m.sidekind[cut.old_side];
        m.sbdid[s] = m.sbdid[cut.old_side];
      }
      m.save_face3(t[0], t[1], t[2], s, 0, 1);
      for (int i = 0; i < 3 && m.validlegs; ++i) {
        const int32_t a = t[i], b = t[(i + 1) % 3];
        if (m.find_saved_leg(a, b) > 0) continue;
        const int32_t l = m.new_leg(0, 0);
        m.legkind[l] = Face;
        m.lbdid[l] = f;
        if (m.validlegrefs && l <= m.lrefnode.size()) m.lrefnode[l] = a;
        m.save_lbdid(a, b, l, 1);
      }
      cav.add_triangle(t.data(), 0, box, cut.tag);
    }
  };
  if (!cav.build_front(kPurgeFactor, close_hole) || !cav.fill()) {
    cav.rollback();
    return BADRECONNECT;
  }
  cav.link_new();
  if (m.owner && m.owner->getdbflag("FRONTVOLUME")) {
    // Volumes, not the error measures: the new cells have none yet.
    double old = 0;
    for (int32_t i = 1; i <= cells.size(); ++i) old += m.cell_volume3(cells[i]);
    const LVector& made = cav.new_cells();
    for (int32_t i = 1; i <= made.size(); ++i)
      if (m.cell_volume3(made[i]) < 0.01 * old / made.size()) {
        std::fprintf(m.debug(), "BAD FILLED AREA\n");
        for (int32_t j = 1; j <= made.size(); ++j) m.print_cell_links(m.debug(), made[j]);
        if (m.owner->debug_mesh)
          m.owner->debug_mesh->show_cell_set(&m, made[i], made, "Empty Cell", false);
        break;
      }
  }
  cav.accept();
  m.delete_node(node);
  return RECONNECTOK;
}

// ---- insertion ----

int CompRefine_3d::insert_3dnode(CompMesh& m, int32_t cell, Evaluator* ev) {
  KX_TRACE_THREAD("CompRefine_3d::insert_3dnode", m.thread_slot);
  if (cell < 1 || cell > m.ncells || !m.cell_live(cell)) return DEADCELL;
  if (!m.validlegs) return NOTINTERIOR;
  DSphere s;
  s.compute(m.pos[m.nodix(cell, 1)], m.pos[m.nodix(cell, 2)], m.pos[m.nodix(cell, 3)],
            m.pos[m.nodix(cell, 4)]);
  int best = 1;
  double least = 1e300;
  for (int k = 1; k <= 4; ++k) {
    double sum = 0;
    for (int j = 0; j < 3; ++j) sum += s.edge[kTetFaceLegs[k][j]];
    if (sum < least) {
      least = sum;
      best = k;
    }
  }
  LVector cells{"insert cavity"};
  for (int l = 1; l <= 6; ++l) {
    if (kTetLeg[l][0] != best && kTetLeg[l][1] != best) continue;
    const LVector& around = m.legcells[m.legix(cell, l)];
    for (int32_t i = 1; i <= around.size(); ++i) {
      if (!m.cell_live(around[i])) m.dead_cell_trap("cell", cell, around[i]);
      push_unique(cells, around[i]);
    }
  }
  if (!one_region(m, cells)) return MATERIALBOUNDARY;
  Cavity cav(m, cells, ev);
  for (int32_t i = 1; i <= cells.size(); ++i) {
    const int32_t c = cells[i];
    for (int k = 1; k <= 4; ++k) {
      const int32_t n = m.nabor(c, k);
      if (n > 0 && cells.find(n) > 0) {
        if (m.validsides) push_unique(cav.sdump, m.sidix(c, k));
      } else {
        cav.add_face(c, k);
      }
    }
  }
  bool made = cav.build_front(kSwapFactor);
  if (made) {
    FrontMesh& f = cav.front();
    f.node_resize();
    std::vector<int32_t> order;
    for (int32_t n = 1; n <= f.nnodes; ++n) {
      f.vertex_data(n);
      order.push_back(n);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&f](int32_t x, int32_t y) { return f.solidang[x] > f.solidang[y]; });
    made = false;
    for (int32_t n : order)
      if (f.node_live(n) && f.advance3d(n, 0) > 0) {
        made = true;
        break;
      }
  }
  if (!made || !cav.fill()) {
    cav.rollback();
    return BADRECONNECT;
  }
  cav.link_new();
  const int32_t fresh = cav.first_new_node();
  const LVector& fresh_cells = cav.new_cells();
  for (int32_t i = 1; i <= fresh_cells.size() && fresh > 0; ++i) {
    const int k = m.node_slot(fresh_cells[i], fresh);
    if (k > 0) {
      cav.flags()[i] |= 1 << (k - 1);
      break;
    }
  }
  cav.accept();
  return RECONNECTOK;
}

void register_reconnection3d() {
  CompRefine_3d::CavityOps& ops = CompRefine_3d::cavity_ops();
  ops.swap_leg = &CompRefine_3d::swap_leg;
  ops.purge_3dnode = &CompRefine_3d::purge_3dnode;
  ops.insert_3dnode = &CompRefine_3d::insert_3dnode;
}
