// Reshaping a 2-D plot mesh after it is built: material copies of interface
// nodes (so fields that jump between materials plot both values), trimming
// to a plot's zoom box, and the boundary drawn into a 3-D view.
#include <cmath>

#include "base/trace.h"
#include "containers/bit_vector.h"
#include "drawing/drawing.h"
#include "equations/element.h"
#include "plots/plot_mesh.h"

namespace {

DPoint2 xy(const DPoint3& p) { return DPoint2{p.x, p.y}; }

// The absolute value makes the result the same for either winding of the three points, so callers
// can pass them in any order; (0,0), (2,0), (0,2) and its reverse both give 2.
double area2(const DPoint2& a, const DPoint2& b, const DPoint2& c) {
  return 0.5 * std::fabs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
}

double distance(const DPoint2& a, const DPoint2& b) { return std::hypot(b.x - a.x, b.y - a.y); }

}  // namespace

// Gives each interface node one copy per further material and hands that material's cells over to
// the copy. It does nothing without an owned reference mesh, in other than two dimensions, or when
// the live cells hold fewer than two materials.
void PlotMesh::replicate2(const CoreMesh* reference) {
  KX_TRACE_THREAD("PlotMesh::replicate2", thread_slot);
  if (reference == nullptr || reference->owner == nullptr || ndim != 2) return;
  int32_t most = 0;
  for (int32_t c = 1; c <= ncells; ++c)
    if (cell_live(c)) most = std::max(most, cellmat[c]);
  BitVector seen;
  seen.resize(most + 1, most + 1);
  seen.clear_all();
  int kinds = 0;
  for (int32_t c = 1; c <= ncells; ++c)
    if (cell_live(c) && !seen.test(cellmat[c])) {
      seen.set(cellmat[c]);
      ++kinds;
    }
  if (kinds < 2) return;

  LVector copies{"copies"};
  // The count is taken before any copy is made, so the loop does not go on to visit the copies
  // numbered above it.
  const int32_t nodes = nnodes;
  for (int32_t v = 1; v <= nodes; ++v) {
    if ((v & 4095) == 0) test_interrupt();
    if (!node_live(v) || nodecells[v].size() < 2) continue;
    const int32_t beyond = order_nodecells(v);
    if (beyond > 0 && beyond == nodecells[v][1]) rotate_nodecells(v, cellmat);
    // Work on a copy of the ring: moving cells edits the node's list.
    LVector ring;
    ring.assign(nodecells[v]);
    // The first cell of the ring decides which material keeps the original node. Ring materials 1,
    // 2, 2, 3, 1 leave both cells of 1 on v, put the two cells of 2 on one copy and the cell of 3
    // on another. Ring order matters: a return to 2 after 3 would start a further copy.
    const int32_t own = cellmat[ring[1]];
    int32_t copy = 0, copy_material = -1;
    for (int32_t i = 2; i <= ring.size(); ++i) {
      const int32_t c = ring[i];
      if (cellmat[c] == own) continue;
      if (copy == 0 || cellmat[c] != copy_material) {
        copy = new_node(pos[v], nbdid[v]);
        nodekind[copy] = nodekind[v];
        refpos[copy] = refpos[v];
        if (dokmap) {
          kmap[copy] = kmap[v];
          rmap[copy] = rmap[v];
        }
        copy_material = cellmat[c];
        copies.push(copy);
      }
      // These edits belong together: the copy's cell list, the old node's cell list and the cell's
      // own node numbers must all tell the same story before the next cell is handled.
      new_nodecell(copy, c);
      remove_nodecell(v, c);
      replace_cell_node(c, v, copy);
    }
  }
  // Cells that no longer share a side's nodes see each other as jump
  // neighbours.
  LVector near{"near"};
  for (int32_t i = 1; i <= copies.size(); ++i) {
    const int32_t copy = copies[i];
    node_nabors(near, copy);
    for (int32_t j = 1; j <= near.size(); ++j) {
      const int32_t other = near[j];
      const int32_t n = common_cell(copy, other);
      if (n == 0) continue;
      int slot = 0;
      for (int k = 1; k <= 3; ++k) {
        const int32_t a = nodix(n, kTriSide[k][0]), b = nodix(n, kTriSide[k][1]);
        if ((a == copy && b == other) || (a == other && b == copy)) slot = k;
      }
      if (slot == 0) continue;
      // Zero is no neighbour and a negative number is a side marked already, so a side reached
      // from both of its copied ends is treated once.
      const int32_t m = nabor(n, slot);
      if (m <= 0) continue;
      // A neighbour that still holds both nodes of the side is joined to it as before. With fewer
      // than two, the materials have come apart there, and both cells record the other as a
      // negative number.
      int has = 0;
      for (int k = 1; k <= 3; ++k) has += nodix(m, k) == copy || nodix(m, k) == other;
      if (has == 2) continue;
      nabor(n, slot) = -m;
      for (int k = 1; k <= 3; ++k)
        if (nabor(m, k) == n) nabor(m, k) = -n;
    }
  }
}

// Moves node to the first box corner, in the order listed, that lies in the cell. If the cell
// holds none, the node stays where it is.
void PlotMesh::place_box_corner(int32_t node, int32_t cell, const DRect2& box) {
  const DPoint2 corners[4] = {{box.x0, box.y0}, {box.x1, box.y0}, {box.x0, box.y1}, {box.x1, box.y1}};
  Locator& loc = element->locator;
  for (const DPoint2& c : corners) {
    loc.x = c.x;
    loc.y = c.y;
    loc.z = 0;
    if (cell_coords2(cell, &loc) > 0) {
      const DPoint3& a = refpos[nodix(cell, 1)];
      const DPoint3& b = refpos[nodix(cell, 2)];
      const DPoint3& d = refpos[nodix(cell, 3)];
      const double* L = loc.L;
      pos[node] = DPoint3{c.x, c.y, 0};
      // The weights that place the corner among the cell's nodes also blend their reference
      // positions, so the moved node still reads its fields at the right place. The new point is
      // complete before it is stored, which matters because node may be one of the three being
      // read.
      refpos[node] = DPoint3{L[0] * a.x + L[1] * b.x + L[2] * d.x, L[0] * a.y + L[1] * b.y + L[2] * d.y,
                             L[0] * a.z + L[1] * b.z + L[2] * d.z};
      return;
    }
  }
}

// Cells wholly in the box are kept and cells apart from it are removed. With snap, cells that
// straddle the edge have nodes moved onto it; without snap they stay whole. Moved nodes are
// shared, so cells handled later see the new positions.
int PlotMesh::trimbox(const DRect2& box, bool snap) {
  KX_TRACE_THREAD("PlotMesh::trimbox", thread_slot);
  if (ndim != 2 || ngbasis > 3) return 0;
  Locator& loc = element->locator;
  const int32_t cells = ncells;
  for (int32_t c = 1; c <= cells; ++c) {
    if ((c & 4095) == 0) test_interrupt();
    if (!cell_live(c)) continue;
    const int32_t n[3] = {nodix(c, 1), nodix(c, 2), nodix(c, 3)};
    bool inside[3];
    for (int i = 0; i < 3; ++i) inside[i] = box.contains(xy(pos[n[i]]));
    if (inside[0] && inside[1] && inside[2]) continue;
    // Edge e joins node e and node e + 1 (cyclic).
    DPoint2 cut_a[3], cut_b[3];
    int code[3], outside = 0;
    for (int e = 0; e < 3; ++e) {
      code[e] = box.clip_segment(cut_a[e], cut_b[e], xy(pos[n[e]]), xy(pos[n[(e + 1) % 3]]));
      outside += code[e] == 4;
    }
    if (outside == 3) {
      // No edge meets the box: the cell is either apart from it or holds
      // all of it, and then it is all the plot shows.
      loc.x = 0.5 * (box.x0 + box.x1);
      loc.y = 0.5 * (box.y0 + box.y1);
      loc.z = 0;
      if (cell_coords2(c, &loc) < 0) expunge(c);
      continue;
    }
    if (!snap) continue;

    // Carries a point on edge e over to reference space by its fraction of the edge: a point 1
    // along an edge of length 4 gives t = 0.25. It reads the current node positions, so it must
    // run before either end is moved.
    auto refpos_at = [&](int e, const DPoint2& p) {
      const DPoint3& A = refpos[n[e]];
      const DPoint3& B = refpos[n[(e + 1) % 3]];
      const double length = distance(xy(pos[n[e]]), xy(pos[n[(e + 1) % 3]]));
      const double t = length > 0 ? distance(xy(pos[n[e]]), p) / length : 0;
      return DPoint3{A.x + t * (B.x - A.x), A.y + t * (B.y - A.y), A.z + t * (B.z - A.z)};
    };
    auto move = [&](int32_t node, const DPoint2& p, const DPoint3& r) {
      pos[node] = DPoint3{p.x, p.y, 0};
      refpos[node] = r;
    };
    // The crossing of edge e nearer its end at node k (k is e or e + 1).
    auto crossing = [&](int e, int k) { return k == e ? cut_a[e] : cut_b[e]; };
    const int ins = inside[0] + inside[1] + inside[2];
    const double half = 0.5 * area2(xy(pos[n[0]]), xy(pos[n[1]]), xy(pos[n[2]]));
    if (ins == 2 && outside == 0) {
      const int o = !inside[0] ? 0 : !inside[1] ? 1 : 2;
      const int a = (o + 1) % 3, b = (o + 2) % 3;  // edges o (o->a) and b (b->o)
      const DPoint2 x1 = crossing(o, o), x2 = crossing(b, o);
      const DPoint3 r1 = refpos_at(o, x1), r2 = refpos_at(b, x2);
      // The triangle at o is the part outside the box. If it is under half the cell, pulling o
      // back to the middle of the cut loses little. Otherwise the cell goes, and its two inside
      // nodes move out to the cut so that neighbours sharing them reach the box edge.
      if (area2(xy(pos[n[o]]), x1, x2) < half) {
        const DPoint2 mid{0.5 * (x1.x + x2.x), 0.5 * (x1.y + x2.y)};
        move(n[o], mid, DPoint3{0.5 * (r1.x + r2.x), 0.5 * (r1.y + r2.y), 0.5 * (r1.z + r2.z)});
      } else {
        move(n[a], x1, r1);
        move(n[b], x2, r2);
        expunge(c);
      }
    } else if (ins == 1 && outside == 1) {
      const int i = inside[0] ? 0 : inside[1] ? 1 : 2;
      const int p = (i + 1) % 3, q = (i + 2) % 3;  // edges i (i->p) and q (q->i)
      const DPoint2 x1 = crossing(i, p), x2 = crossing(q, q);
      const DPoint3 r1 = refpos_at(i, x1), r2 = refpos_at(q, x2);
      // Here the triangle at i is the part inside, so the choice is reversed: a small one is given
      // up and its node moved to the cut, a large one is kept by drawing both outside nodes in to
      // the cut.
      if (area2(xy(pos[n[i]]), x1, x2) < half) {
        const DPoint2 mid{0.5 * (x1.x + x2.x), 0.5 * (x1.y + x2.y)};
        move(n[i], mid, DPoint3{0.5 * (r1.x + r2.x), 0.5 * (r1.y + r2.y), 0.5 * (r1.z + r2.z)});
        expunge(c);
      } else {
        move(n[p], x1, r1);
        move(n[q], x2, r2);
      }
    } else if (outside == 2) {
      const int e = code[0] != 4 ? 0 : code[1] != 4 ? 1 : 2;  // the edge that crosses
      const int far = (e + 2) % 3;  // the node of the two outside edges
      const DPoint3 ra = refpos_at(e, cut_a[e]), rb = refpos_at(e, cut_b[e]);
      // The corner is placed while the nodes of the crossing edge still have their old positions,
      // because finding it depends on the cell's shape. The reference points ra and rb were taken
      // earlier for the same reason.
      place_box_corner(n[far], c, box);
      move(n[e], cut_a[e], ra);
      move(n[(e + 1) % 3], cut_b[e], rb);
    }
  }
  return 0;
}

// Draws the sides that carry a positive boundary number at height z. Colour 255 means no drawing
// at all.
void PlotMesh::draw_3d_boundary(Drawing& d, int colour, double z) {
  if (colour == 255) return;
  d.set_pen_color(colour);
  for (int32_t c = 1; c <= ncells; ++c) {
    if (!cell_live(c)) continue;
    for (int k = 1; k <= 3; ++k) {
      if (!validsides || sidix(c, k) <= 0 || cell_side_bdid(c, k) <= 0) continue;
      const int32_t a = nodix(c, kTriSide[k][0]), b = nodix(c, kTriSide[k][1]);
      d.line3_at_z(xy(pos[a]), xy(pos[b]), z);
    }
  }
}
