// The repair of periodic boundaries of a moving triangle mesh: a triangle
// whose periodic side is its longest and whose apex angle is obtuse is
// moved across to the image side, where it becomes an ordinary neighbour
// of its partner. Its apex gets an image node there; its two other sides
// become periodic sides paired with the sides its former neighbours keep,
// so side images, node images and boundary ids stay consistent.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "geometry/domain.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/refinement/comp_refine.h"
#include "mesh/refinement/core_refine.h"
#include "mesh/refinement/reconnect.h"
#include "mesh/refinement/reconnect_support.h"
#include "solvers/periodic.h"

using reconnect_support::slot;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The positive and the negated (periodic) cell of a side.
void side_pair(const CompMesh& m, int32_t s, int32_t& own, int32_t& other) {
  const int32_t c1 = m.sidecells(s, 1), c2 = m.sidecells(s, 2);
  own = c1 > 0 ? c1 : c2;
  other = c1 > 0 ? c2 : c1;
}

// The angle of cell c at its vertex k.
double vertex_angle(const CompMesh& m, int32_t c, int k) {
  const DPoint3& p = m.pos[m.nodix(c, k)];
  const DPoint3& q = m.pos[m.nodix(c, slot(k, 1))];
  const DPoint3& r = m.pos[m.nodix(c, slot(k, 2))];
  const double ux = q.x - p.x, uy = q.y - p.y, vx = r.x - p.x, vy = r.y - p.y;
  return std::atan2(std::fabs(ux * vy - uy * vx), ux * vx + uy * vy);
}

// The angle the live cells of node n cover there.
double covered_angle(const CompMesh& m, int32_t n) {
  double sum = 0;
  const LVector& cells = m.nodecells[n];
  for (int32_t i = 1; i <= cells.size(); ++i)
    if (m.cell_live(cells[i])) sum += vertex_angle(m, cells[i], m.node_slot(cells[i], n));
  return sum;
}

// Values of the image side from those of the source: per unknown slot the
// slot of the image variable, with the map's weight (antiperiodic -1).
struct ImageValues {
  CompMesh& m;
  const Periodic& per;
  int32_t target(int32_t q) const {
    if (q > m.varno.size()) return q;
    const int32_t v = m.varno[q];
    if (v < 1 || v > per.image_vars.size() || v > m.firstu.size()) return q;
    const int32_t iv = per.image_vars[v];
    if (iv < 1 || iv == v || iv > m.firstu.size()) return q;
    const int32_t t = m.firstu[iv] + (q - m.firstu[v]);
    return t >= 1 && t <= m.ucoflist.size() ? t : q;
  }
  double weight(int32_t q) const {
    if (q > m.varno.size()) return 1;
    const int32_t v = m.varno[q];
    return v >= 1 && v <= per.weights.size() ? per.weights[v] : 1;
  }
  bool active() const { return m.ucoflist.size() > 0 && m.cofsbuilt; }
  // The coefficient `to` of every slot from `from` (both may be the same
  // list of several coefficients, read before any is written).
  void copy(const std::vector<int32_t>& from, const std::vector<int32_t>& to) {
    if (!active()) return;
    const int32_t slots = m.ucoflist.size();
    std::vector<double> values;
    for (int32_t q = 1; q <= slots; ++q)
      for (int32_t f : from) values.push_back(f > 0 ? (*m.ucoflist[q])[f] : 0.0);
    size_t i = 0;
    for (int32_t q = 1; q <= slots; ++q) {
      DVector& out = *m.ucoflist[target(q)];
      const double w = weight(q);
      for (size_t j = 0; j < from.size(); ++j, ++i)
        if (to[j] > 0 && from[j] > 0) out[to[j]] = w * values[i];
    }
  }
  static std::vector<int32_t> coefficients(const LVector2& table, int32_t entity) {
    std::vector<int32_t> list;
    for (int32_t l = 1; l <= table.size(); ++l)
      list.push_back(entity <= table[l].size() ? table[l][entity] : 0);
    return list;
  }
};

}  // namespace

bool CompRefine_2d::relink_2d_periodic(CompMesh& m, int32_t a, int k, int32_t b, int j, int32_t map,
                                       Evaluator* ev) {
  KX_TRACE_THREAD("CompRefine_2d::relink_2d_periodic", m.thread_slot);
  const int32_t which = map < 0 ? -map : map;
  if (!m.domain || which < 1 || which > m.domain->periodics.count) return false;
  if (!m.validsides || !m.sideimaged || !m.cell_live(a) || !m.cell_live(b)) return false;
  if (m.nabor(a, k) != -b || m.nabor(b, j) != -a) return false;
  const Periodic& per = *m.domain->periodics[which];
  const DTransform& T = map > 0 ? per.forward : per.backward;
  const int k1 = slot(k, 1), k2 = slot(k, 2), j1 = slot(j, 1), j2 = slot(j, 2);
  const int32_t P = m.nodix(a, k), L = m.nodix(a, k1), M = m.nodix(a, k2);
  const int32_t Li = m.nodix(b, j2), Mi = m.nodix(b, j1);
  const int32_t f = m.nabor(a, k1), h = m.nabor(a, k2);
  const int32_t s = m.sidix(a, k), si = m.sidix(b, j);
  const int32_t t1 = m.sidix(a, k1), t2 = m.sidix(a, k2);
  // Only a triangle with an inner apex and plain inner sides towards two
  // neighbours moves; its partner's side must carry the images of its ends.
  if (f <= 0 || h <= 0 || f == h || s <= 0 || si <= 0 || t1 <= 0 || t2 <= 0) return false;
  if (m.nodekind[P] != Interior || s > m.sideimage.size() || m.sideimage[s] != si) return false;
  for (int32_t t : {t1, t2})
    if (m.sidekind[t] != Interior || m.sbdid[t] > 0 || (m.sideflags[t] & (SIDE_PERIODIC | SIDE_JUMP | SIDE_WARP)))
      return false;
  if (!per.image_match(m.pos[L], m.pos[Li], map < 0) || !per.image_match(m.pos[M], m.pos[Mi], map < 0))
    return false;
  DPoint3 Pi{0, 0, 0};
  T.apply(Pi, m.pos[P]);
  // The moved cell must not overlap the cells at its new ends.
  const double at_L = vertex_angle(m, a, k1), at_M = vertex_angle(m, a, k2);
  if (covered_angle(m, Li) + at_L >= 2 * kPi - 1e-9 || covered_angle(m, Mi) + at_M >= 2 * kPi - 1e-9)
    return false;

  const int32_t source_edge = m.sbdid[s], image_edge = m.sbdid[si];
  ImageValues values{m, per};
  const std::vector<int32_t> cell_old = ImageValues::coefficients(m.cellcoflist, a);

  // The image node of the apex.
  const int32_t N = m.new_node(Pi, image_edge);
  m.nodekind[N] = Edge;
  m.nodekind[P] = Edge;
  m.nbdid[P] = source_edge;
  if (m.scaled && N <= m.nodescale.size() && P <= m.nodescale.size()) m.nodescale[N] = m.nodescale[P];
  if (P <= m.nodevel.size() && N <= m.nodevel.size()) {
    DPoint3 tip{m.pos[P].x + m.nodevel[P].x, m.pos[P].y + m.nodevel[P].y, m.pos[P].z + m.nodevel[P].z};
    DPoint3 moved_tip{0, 0, 0};
    T.apply(moved_tip, tip);
    m.nodevel[N] = DPoint3{moved_tip.x - Pi.x, moved_tip.y - Pi.y, moved_tip.z - Pi.z};
  }
  m.set_nodeimage(P, N);
  values.copy(ImageValues::coefficients(m.nodecoflist, P), ImageValues::coefficients(m.nodecoflist, N));

  // The cell moves: (P, L, M) becomes (N, L', M') against its partner.
  m.nodix(a, k) = N;
  m.nodix(a, k1) = Li;
  m.nodix(a, k2) = Mi;
  for (int32_t n : {P, L, M}) m.remove_nodecell(n, a);
  m.new_nodecells(N, {a});
  m.new_nodecell(Li, a);
  m.new_nodecell(Mi, a);
  values.copy(cell_old, cell_old);

  // The former periodic pair: the partner's side is now inner, the cell's
  // own side has no cell left.
  m.sideflags[si] &= static_cast<uint8_t>(~SIDE_PERIODIC);
  m.sidekind[si] = Interior;
  m.sbdid[si] = 0;
  m.sideimage[si] = 0;
  m.set_sidecell(si, b, a);
  m.sideimage[s] = 0;
  m.set_sidecell(s, 0, 0);
  m.delete_side(s);
  m.sidix(a, k) = si;
  m.nabor(a, k) = b;
  m.nabor(b, j) = a;

  // The new periodic pairs: the neighbours' sides on the source edge, the
  // cell's new sides on the image edge.
  const int32_t u1 = m.new_side(a, -f), u2 = m.new_side(a, -h);
  const int32_t pairs[2][3] = {{t1, u1, f}, {t2, u2, h}};
  for (const auto& pr : pairs) {
    const int32_t t = pr[0], u = pr[1], c = pr[2];
    m.set_sidecell(t, c, -a);
    m.sidekind[t] = m.sidekind[u] = Edge;
    m.sideflags[t] |= SIDE_PERIODIC;
    m.sideflags[u] |= SIDE_PERIODIC;
    m.sbdid[t] = source_edge;
    m.sbdid[u] = image_edge;
    m.sideimage[t] = u;
    m.sideimage[u] = t;
    m.patch_nabor(c, a, -a);
    if (m.validsiderefs && std::max(t, u) <= m.srefnode.size()) {
      const int32_t r = m.srefnode[t];
      m.srefnode[u] = r == P ? N : (r == L ? Li : (r == M ? Mi : N));
    }
    values.copy(ImageValues::coefficients(m.sidecoflist, t), ImageValues::coefficients(m.sidecoflist, u));
  }
  m.sidix(a, k1) = u1;
  m.sidix(a, k2) = u2;
  m.nabor(a, k1) = -f;
  m.nabor(a, k2) = -h;
  m.splitnode[a].len = 0;
  for (int32_t c : {a, b, f, h}) {
    CoreRefine::fix_bflag2(m, c);
    m.update_circles(c, ev);
  }
  if (m.dbrefine)
    std::fprintf(m.debug(), "RELINK PERIODIC cell %d to %d (node %d image %d)\n", a, b, P, N);
  return true;
}

int32_t CompRefine_2d::reconnect_2d_periodics(CompMesh& m, Evaluator* ev) {
  KX_TRACE_THREAD("CompRefine_2d::reconnect_2d_periodics", m.thread_slot);
  if (!m.domain || !m.validsides || !m.sideimaged) return 0;
  Domain& d = *m.domain;
  if (m.jnodelist.size() == 0) m.build_jnodelist();
  if (m.enodelist.size() == 0) m.build_enodelist();
  int32_t moved = 0;
  for (int32_t map = 1; map <= d.periodics.count; ++map) {
    const Periodic& per = *d.periodics[map];
    for (int32_t i = 1; i <= per.edge_pairs.count; ++i) {
      // Both edges of the pair: the source maps forward, the image back.
      const int32_t edges[2] = {per.edge_pairs[i].first, per.edge_pairs[i].second};
      for (int w = 0; w < 2; ++w) {
        const int32_t e = edges[w];
        if (e < 1 || e > d.edges.count || !d.edges[e] || !d.edges[e]->live_edge()) continue;
        m.build_esidelist(e);
        if (e > m.esidelist.size()) continue;
        LVector sides{"periodic sides"};
        sides.assign(m.esidelist[e]);
        for (int32_t n = 1; n <= sides.size(); ++n) {
          const int32_t s = sides[n];
          if (s <= 0 || !m.side_live(s) || s > m.sideimage.size()) continue;
          const int32_t si = m.sideimage[s];
          if (si <= 0 || !m.side_live(si)) continue;
          int32_t k1 = 0, k2 = 0, i1 = 0, i2 = 0;
          side_pair(m, s, k1, k2);
          side_pair(m, si, i1, i2);
          if (k1 + i2 != 0 || k2 + i1 != 0) {
            char* text = current_thread_context(-1)->message_buffer;
            std::snprintf(text, ThreadContext::kMessageCapacity,
                          "PERIODIC MISMATCH(%d,%d)(%d,%d) IN RECONNECT_2D_PERIODICS", k1, i2, k2,
                          i1);
            Exec_Error(text);
          }
          if (k1 <= 0 || i1 <= 0) continue;
          const int k = m.find_nabor_slot(k1, -i1), j = m.find_nabor_slot(i1, -k1);
          if (k == 0 || j == 0) continue;
          // The side must be the cell's longest with an apex angle above
          // about 95.7 degrees (cosine below -0.1), measured now.
          const double ls = m.side_length2(k1, k), l1 = m.side_length2(k1, slot(k, 1)),
                       l2 = m.side_length2(k1, slot(k, 2));
          if (ls < l1 || ls < l2 || l1 <= 0 || l2 <= 0) continue;
          if ((l1 * l1 + l2 * l2 - ls * ls) / (2 * l1 * l2) >= -0.1) continue;
          if (relink_2d_periodic(m, k1, k, i1, j, w == 0 ? map : -map, ev)) ++moved;
        }
      }
    }
  }
  if (moved > 0) m.clear_edge_lists();
  return moved;
}
