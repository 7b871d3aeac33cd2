// FrontMesh side splits near taco diagonals, and the sheet links that fill
// the prisms between two sheets lying close on top of each other.
#include "control/pde_data.h"  // before the mesh headers: their node kinds hide the domain's classes

#include <cmath>
#include <cstdio>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/global_data.h"
#include "control/pde_thread.h"
#include "mesh/generation/front_mesh.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/refinement/core_refine.h"
#include "numerics/point_math.h"

using pm::dot;
using pm::norm;
using pm::operator+;
using pm::operator-;
using pm::operator*;

namespace {

// Splits front sides that run close to a taco's diagonal, and fills the thin prisms between two
// tagged sheets with tetrahedra. Both jobs meet in split_near_side, which cuts the nearest side in
// the front and gives the new node a volume node. chopup feeds it tacos from the heap; sheet_link
// calls it when a prism's diagonals leave no taco to start from. sheet_links finds the matching
// face pairs and repeats its pass until nothing more links. Planes must be current before taco
// angles are rebuilt, since the angles are read from them.
int32_t other_vertex(const CoreMesh& m, int32_t cell, int32_t x, int32_t y) {
  for (int k = 1; k <= 3; ++k) {
    const int32_t n = m.nodix(cell, k);
    if (n != x && n != y) return n;
  }
  return 0;
}

}  // namespace

// Returns the new front node, or 0 when no side qualifies. The search and its tests come before
// the first change, so a refusal there leaves both meshes as they were.
int32_t FrontMesh::split_near_side(const Taco& t) {
  KX_TRACE_THREAD("FrontMesh::split_near_side", front_thread_slot);
  const int32_t P = t.tip1, S = t.tip2;
  const double L = norm(pos[S] - pos[P]);
  const DPoint3 M = 0.5 * (pos[P] + pos[S]);
  double best = 1e300;
  int32_t x = 0, y = 0;
  for (int32_t i = 1; i <= ncells; ++i) {
    if (!cell_live(i) || i == t.cell1 || i == t.cell2) continue;
    for (int k = 1; k <= 3; ++k) {
      // A side shared by two cells is seen from the higher-numbered one, so its midpoint is
      // measured once.
      if (!(nabor(i, k) < i)) continue;
      const int32_t a = nodix(i, kTriRotation[k][2]), b = nodix(i, kTriRotation[k][3]);
      if (a == P || a == S || b == P || b == S) continue;
      const DPoint3 d = 0.5 * (pos[a] + pos[b]) - M;
      const double D = dot(d, d);
      if (D < best) {
        best = D;
        x = a;
        y = b;
      }
    }
  }
  if (x == 0) return 0;
  if (parentmesh->common_face(parent[x], parent[y]) > 0) return 0;
  // best is a squared distance, hence the root. With L = 2 and a side of length 1, the midpoints
  // must be less than 0.1 apart.
  if (!(std::sqrt(best) < 0.1 * std::min(L, norm(pos[x] - pos[y])))) return 0;
  // The halves keep the face tags of the cells they are cut from.
  const int32_t ca = common_cell(x, y), cb = last_common_cell(x, y);
  // The two cells and wa are read before the split, because afterwards x and y no longer share a
  // side. A new cell that contains wa was cut from ca and takes tag_a; the others take tag_b.
  const int32_t wa = ca > 0 ? other_vertex(*this, ca, x, y) : 0;
  const int32_t tag_a = ca > 0 && ca <= facebdid.size() ? facebdid[ca] : 0;
  const int32_t tag_b = cb > 0 && cb <= facebdid.size() ? facebdid[cb] : 0;
  const int32_t before = ncells;
  SplitNestScope nest(*this, 0);
  const int32_t m = CoreRefine::split_side_between(*this, x, y);
  if (m == 0) return 0;
  // The node arrays must grow before nodescale, parent and nearset are indexed with m.
  node_resize();
  nodescale[m] = spacing_at(pos[m]);
  if (boxed) store_boxkey(m, nodeboxes.insert(m, pos[m]));
  const int32_t px = parent[x], py = parent[y];
  if (parentmesh->common_cell(px, py) == 0) {
    // No volume cell holds the leg yet (a side of the first front): the
    // new node only needs its own volume node.
    const DPoint3 at = pos[m];
    parent[m] = parentmesh->new_node(at, region);
  } else {
    LVector work;
    parentmesh->resolve_nodecell_nabors3(px, work);
    parentmesh->resolve_nodecell_nabors3(py, work);
    parent[m] = CoreRefine::split_leg3(*parentmesh, px, py, nest.env);
    // The front side is split already: a volume leg that will not split
    // would leave a front node with no volume node behind it.
    if (parent[m] == 0) Exec_Error("Split Of Front Side Failed");
  }
  parentmesh->nodescale[parent[m]] = nodescale[m];
  cell_resize();
  for (int32_t c = before + 1; c <= ncells; ++c)
    facebdid[c] = wa != 0 && node_slot(c, wa) != 0 ? tag_a : tag_b;
  LVector cells;
  cells.assign(nodecells[m]);
  // Two loops on purpose: rebuild_tacos measures a cell against its neighbours' planes, so the
  // planes of all cells round m have to be renewed first.
  for (int32_t i = 1; i <= cells.size(); ++i) face_data(cells[i]);
  for (int32_t i = 1; i <= cells.size(); ++i) rebuild_tacos(cells[i]);
  node_nabors(nearset[m], m);
  LVector around;
  around.assign(nearset[m]);
  for (int32_t i = 1; i <= around.size(); ++i) rebuild_vertex(around[i]);
  return m;
}

int32_t FrontMesh::split_taco_side(int32_t P, int32_t Q, int32_t R, int32_t S) {
  Taco t;
  create_taco(t, P, Q, R, S);
  return split_near_side(t);
}

bool FrontMesh::chop_taco(const Taco& t) {
  KX_TRACE_THREAD("FrontMesh::chop_taco", front_thread_slot);
  // An angle equal to tacomax still goes on to the split.
  if (t.angle > tacomax) return false;
  return split_near_side(t) != 0;
}

int32_t FrontMesh::chopup() {
  KX_TRACE_THREAD("FrontMesh::chopup", front_thread_slot);
  const uint32_t mark = GlobalData::elapsed_ms(0);
  node_resize();
  cell_resize();
  build_tacos();
  int32_t splits = 0;
  uint16_t chops = 0;
  Taco t;
  while (pick_taco(t)) {
    if (chop_taco(t)) ++splits;
    // pick_taco leaves its entry on the heap, so without this the same taco would come back
    // forever. It follows the chop to override a flag that rebuild_tacos may have set again. The
    // twin entry from cell2 keeps its own flag and gets its own try.
    tacoflag(t.cell1, t.side1) = 0;
    // True on the first taco and then on each 4096th after it (1, 4097, ...). The 16-bit wrap
    // keeps the rhythm, as 65536 is a multiple of 4096.
    if ((++chops & 4095) == 1 && owner) owner->check_interrupt();
  }
  if (ms_timing() || (owner && owner->getdbflag("TIMING")))
    std::fprintf(debug(), "CHOPUP TIME = %d MS\n", static_cast<int>(GlobalData::elapsed_ms(mark)));
  return splits;
}

void FrontMesh::sheet_link_failed(int code) {
  char* text = current_thread_context(-1)->message_buffer;
  std::snprintf(text, sizeof(current_thread_context(-1)->message_buffer), "SHEET_LINK %03x FAILED!",
                code);
  pause_quit(text, 0);
}

// Fills the prism between face a and face b, where corner ka lies opposite corner kb. Returns the
// number of tacos closed, 0 if no case applies.
int FrontMesh::sheet_link(int32_t a, int ka, int32_t b, int kb) {
  KX_TRACE_THREAD("FrontMesh::sheet_link", front_thread_slot);
  int32_t A1 = nodix(a, kTriRotation[ka][1]), A2 = nodix(a, kTriRotation[ka][2]),
          A3 = nodix(a, kTriRotation[ka][3]);
  // b is read in the reverse sense because the two faces wind opposite ways; this makes B1, B2, B3
  // the partners of A1, A2, A3.
  int32_t B1 = nodix(b, kTriRotation[kb][1]), B2 = nodix(b, kTriRotation[kb][3]),
          B3 = nodix(b, kTriRotation[kb][2]);
  auto linked = [&](int32_t x, int32_t y) { return nearset[y].find(x) != 0; };
  if (!linked(A2, B2)) pause_quit("MISSING 2-2 LINK", 0);
  if (!linked(A3, B3)) pause_quit("MISSING 3-3 LINK", 0);
  // One hex digit per prism wall: low for 1-2, middle for 1-3, high for 2-3. The digit tells which
  // diagonal the front already has there, 0 for none.
  int code = 0;
  if (linked(A2, B1))
    code |= 0x001;
  else if (linked(A1, B2))
    code |= 0x002;
  if (linked(A1, B3))
    code |= 0x010;
  else if (linked(A3, B1))
    code |= 0x020;
  if (linked(A3, B2))
    code |= 0x100;
  else if (linked(A2, B3))
    code |= 0x200;
  // The cases cover one orientation each, so the corners are renamed up to twice to reach one.
  // Code 0x001 becomes 0x010, then 0x100, which matches. Code 0 matches in no turn.
  for (int turn = 0; turn < 3; ++turn) {
    int sum = -1, want = 3;
    auto three = [&](const int32_t (&c)[3][4]) {
      sum = 0;
      for (const auto& q : c) sum += simple_taco(q[0], q[1], q[2], q[3]);
    };
    switch (code) {
      // The three diagonals run round the prism in a cycle, and no corner order yields three
      // tacos. A node on a nearby side breaks the cycle. If the split is refused, sum stays -1 and
      // the next turn, with the same code, tries another wall.
      case 0x111: {
        Taco t;
        create_taco(t, A2, A3, A1, B3);
        const int32_t n = split_near_side(t);
        if (n > 0) {
          want = 2;
          sum = simple_taco(A1, A2, A3, n) + simple_taco(n, A3, A1, B3);
        }
        break;
      }
      case 0x222: {
        Taco t;
        create_taco(t, A3, A1, A2, B2);
        const int32_t n = split_near_side(t);
        if (n > 0) {
          want = 2;
          sum = simple_taco(A1, A2, A3, n) + simple_taco(n, A1, A2, B2);
        }
        break;
      }
      case 0x210:
      case 0x212:
      case 0x200:
        // The order matters, as create_taco raises an error when a face is absent: the first
        // closing makes face A1 A2 B3 for the second, which makes A1 B2 B3 for the third.
        three({{A1, A2, A3, B3}, {A1, A2, B3, B2}, {A1, B2, B3, B1}});
        break;
      case 0x220:
      case 0x221:
        three({{A2, A3, A1, B1}, {A2, A3, B1, B3}, {A2, B3, B1, B2}});
        break;
      case 0x120:
      case 0x121:
        three({{A2, A3, A1, B1}, {B1, A2, A3, B2}, {B1, B2, A3, B3}});
        break;
      case 0x110:
      case 0x112:
      case 0x100:
        three({{A1, A2, A3, B2}, {A1, B2, A3, B3}, {A1, B2, B3, B1}});
        break;
      default:
        break;
    }
    if (sum >= 0) {
      if (sum != want) sheet_link_failed(code);
      return sum;
    }
    // The digits turn with the corners: old wall 2-3 becomes 1-2, 1-2 becomes 1-3, and 1-3 becomes
    // 2-3. So 0x012 turns into 0x120.
    code = (code >> 8) | ((code << 4) & 0xff0);
    const int32_t a1 = A1, b1 = B1;
    A1 = A2;
    A2 = A3;
    A3 = a1;
    B1 = B2;
    B2 = B3;
    B3 = b1;
  }
  return 0;
}

int32_t FrontMesh::sheet_links() {
  KX_TRACE_THREAD("FrontMesh::sheet_links", front_thread_slot);
  node_resize();
  cell_resize();
  for (int32_t c = 1; c <= ncells; ++c) face_data(c);
  for (int32_t n = 1; n <= nnodes; ++n) rebuild_vertex(n);
  build_tacos();
  const double half_pi = 1.5707963267948966;
  int32_t total = 0;
  for (;;) {
    int32_t pass = 0;
    for (int32_t j = 1; j <= ncells; ++j) {
      if (!cell_live(j)) continue;
      const int32_t tag = facebdid[j];
      // The test for 0 comes first so that untagged faces stay out even if a sheet tag is 0.
      // close_taco zeroes the tags of the faces it touches, which keeps them from being linked
      // again.
      if (tag == 0 || (tag != sheettag1 && tag != sheettag2)) continue;
      const int32_t T = tag == sheettag1 ? sheettag2 : sheettag1;
      for (int k = 1; k <= 3; ++k) {
        const int32_t m = nodix(j, k), g = nodix(j, kTriRotation[k][2]),
                      h = nodix(j, kTriRotation[k][3]);
        int32_t other = common_cell(g, h);
        if (other == j) other = last_common_cell(g, h);
        if (other == 0 || other == j) break;
        const double angle = faceplane[j].angle_to(faceplane[other], pos[g] - pos[h]);
        // The face across g-h must stand nearly upright on j, within 0.1 radian, to count as a
        // wall between the sheets.
        if (!(std::fabs(angle - half_pi) < 0.1)) continue;
        const int32_t w = other_vertex(*this, other, g, h);
        const double u = faceplane[j].distance(pos[w]);
        if (!(u < 0.1 * std::min(nodescale[m], nodescale[w]))) continue;
        // w is paired with the nearer of g and h; a tie goes to h.
        const bool to_h = norm(pos[w] - pos[g]) >= norm(pos[h] - pos[w]);
        bool linked = false;
        LVector cells;
        // A copy, because sheet_link changes the cell lists of the nodes while it closes tacos.
        cells.assign(nodecells[w]);
        for (int32_t i = 1; i <= cells.size() && !linked; ++i) {
          const int32_t y = cells[i];
          if (!cell_live(y) || facebdid[y] != T) continue;
          const int s = node_slot(y, w);
          const int s1 = kTriNext[s], s2 = kTriNext[s1];
          const int32_t y1 = nodix(y, s1), y2 = nodix(y, s2);
          // The vertex of y matched to m, and the pairs (y vertex, j vertex).
          const int sm = to_h ? s2 : s1;
          const int32_t pairs[3][2] = {{w, to_h ? h : g}, {y1, to_h ? g : m}, {y2, to_h ? m : h}};
          // Partners may be at most a tenth farther apart than the gap u, so the faces must lie
          // almost straight over each other. With u of zero or less no distance passes.
          const double tol = 1.1 * u;
          bool close = true;
          for (const auto& p : pairs) close = close && norm(pos[p[0]] - pos[p[1]]) < tol;
          if (!close) continue;
          pass += sheet_link(j, k, y, sm);
          linked = true;
        }
        // j has been reworked by the closings, so its other corners are not tried with the old
        // data.
        if (linked) break;
      }
    }
    total += pass;
    // A pass that closes nothing ends the search; otherwise the changed front is scanned again for
    // new pairs.
    if (pass == 0) break;
    bool any = false;
    for (int32_t c = 1; c <= ncells && !any; ++c) any = cell_live(c);
    if (!any) break;
  }
  return total;
}
