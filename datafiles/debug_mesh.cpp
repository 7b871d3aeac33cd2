// The debug mesh record and its cell drawing.
#include "datafiles/debug_mesh.h"

#include <cstdio>

#include "drawing/drawing.h"
#include "mesh/model/core_mesh.h"

DebugMesh::DebugMesh() = default;

void DebugMesh::reset() {
  meshnodes.resize(0, meshnodes.capacity());
  kind = 0;
  frontmesh = nullptr;
  mesh = nullptr;
  hilite = 0;
  hilite_face = 0;
  node_marks = nullptr;
  cell_selection = nullptr;
  selection = 0;
  connect = quad = segment = chain_lines = 0;
  flags = 0;
}

void DebugMesh::draw_triangle_edges(Drawing& d, const CoreMesh& m, int32_t c) {
  for (int k = 1; k <= 3; ++k) {
    const DPoint3& a = m.pos[m.nodix(c, kTriSide[k][0])];
    const DPoint3& b = m.pos[m.nodix(c, kTriSide[k][1])];
    const int32_t s = m.validsides ? m.sidix(c, k) : 0;
    if (m.curved && s > 0 && s <= m.bulge.size() && (m.sideflags[s] & SIDE_WARP)) {
      const DPoint3& o = m.bulge[s];
      const DPoint3 mid{(a.x + b.x) / 2 + o.x, (a.y + b.y) / 2 + o.y, (a.z + b.z) / 2 + o.z};
      d.line3(a, mid);
      d.line3(mid, b);
    } else {
      d.line3(a, b);
    }
  }
}

void DebugMesh::draw_tet_edge(Drawing& d, const CoreMesh& m, int32_t c, int edge) {
  const DPoint3& A = m.pos[m.nodix(c, kTetLeg[edge][0])];
  const DPoint3& B = m.pos[m.nodix(c, kTetLeg[edge][1])];
  const int32_t l = m.validlegs ? m.legix(c, edge) : 0;
  if (m.curved && l > 0 && l <= m.bulge.size() && (m.legflags[l] & LEG_WARP)) {
    const DPoint3& o = m.bulge[l];
    auto at = [&](double f, double w) {
      return DPoint3{(1 - f) * A.x + f * B.x + w * o.x, (1 - f) * A.y + f * B.y + w * o.y,
                     (1 - f) * A.z + f * B.z + w * o.z};
    };
    const DPoint3 p1 = at(0.25, 0.75), p2 = at(0.5, 1), p3 = at(0.75, 0.75);
    d.line3(A, p1);
    d.line3(p1, p2);
    d.line3(p2, p3);
    d.line3(p3, B);
  } else {
    d.line3(A, B);
  }
}

void DebugMesh::draw_tet(Drawing& d, const CoreMesh& m, int32_t c, bool numbers) {
  for (int e = 1; e <= 6; ++e) draw_tet_edge(d, m, c, e);
  if (!numbers) return;
  d.set_text_align(0.5, 0.5);
  char text[16];
  for (int k = 1; k <= 4; ++k) {
    const int32_t n = m.nodix(c, k);
    std::snprintf(text, sizeof text, "%d", n);
    d.text3(m.pos[n], text);
  }
}
