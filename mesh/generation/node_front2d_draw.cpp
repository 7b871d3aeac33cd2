// NodeFront2d debug drawings: the front itself and the triangles made so
// far, in the mapped 2-D coordinates, into a status drawing. Drawn before
// the generator's error pauses (and after each link at a debug display
// level above 1) so that the user sees where it stopped.
#include "geometry/domain.h"  // before the mesh headers: their node kinds hide the domain's classes

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/trace.h"
#include "control/pde_data.h"
#include "drawing/drawing.h"
#include "drawing/palette.h"
#include "mesh/generation/front_mesh.h"
#include "mesh/generation/node_front2d.h"
#include "mesh/model/comp_mesh.h"
#include "numerics/rect.h"

namespace {

constexpr int kFrontColour = Palette::kBlue;
constexpr int kTextColour = Palette::kBlack;
constexpr int kMarkColour = Palette::kRed;

// An inverted box, with 1e300 in the low corner and -1e300 in the high one, serves as the empty
// start: a first point (2,3) makes both corners (2,3). A NaN coordinate fails both comparisons and
// leaves the box as it was.
void extend(DRect2& r, const DPoint2& p) {
  r.x0 = std::min(r.x0, p.x);
  r.y0 = std::min(r.y0, p.y);
  r.x1 = std::max(r.x1, p.x);
  r.y1 = std::max(r.y1, p.y);
}

}  // namespace

// One level shared by all generators, as it is static. Above 1, growfront2 draws the front before
// it grows and pauses once the growth is over.
uint8_t NodeFront2d::display_level = 0;

void NodeFront::mapped_line(Drawing& d, const DPoint3& p, const DPoint3& q) const {
  KX_TRACE_THREAD("NodeFront::mapped_line", thread_slot);
  d.line(mapped_point(p), mapped_point(q));
}

void NodeFront::mapped_cell(Drawing& d, const DPoint3& p, const DPoint3& q, const DPoint3& r,
                            int fill, int pen) const {
  KX_TRACE_THREAD("NodeFront::mapped_cell", thread_slot);
  d.set_pen_color(pen);
  d.paint_triangle(mapped_point(p), mapped_point(q), mapped_point(r), fill, 7, 0);
}

// With k at 1 or more only the border of region k sets the frame; a smaller k takes the borders of
// all regions together.
void NodeFront::plot_frame(FDrawing& d, int32_t k) const {
  KX_TRACE_THREAD("NodeFront::plot_frame", thread_slot);
  DRect2 r{1.0e300, 1.0e300, -1.0e300, -1.0e300};
  bool seen = false;
  const LDVector2& borders = compmesh->borders;
  for (int32_t t = 1; t <= borders.size(); ++t) {
    if (k >= 1 && t != k) continue;
    const LDVector& list = borders[t];
    for (int32_t q = 1; q <= list.size(); ++q) {
      const int32_t n = list.index[q];
      if (n < 1 || n > compmesh->nnodes) continue;
      extend(r, mapped_point(compmesh->pos[n]));
      seen = true;
    }
  }
  // Without a usable border node the box is still inverted, so the drawing is left untouched.
  if (!seen) return;
  d.select_list(1);
  d.frame(r, 0, true, "X", "Y");
  d.redraw();
}

// The frame comes from the border of the current region, so region has to be set before the call.
// The point is optional and marks the spot of a failure.
void NodeFront2d::show_shell(FDrawing& d, const DPoint3* point, bool labels) {
  KX_TRACE_THREAD("NodeFront2d::show_shell", thread_slot);
  const FrontMesh& f = *frontmesh;
  plot_frame(d, region);
  d.setrotatable(1);
  d.set_pen_color(kFrontColour);
  d.set_text_color(kTextColour, 0);
  d.set_text_align(0.5, 0.5);
  d.set_font_size(60, 0);
  // A front cell is a segment with two nodes, not a triangle. Dead cells keep their numbers, hence
  // the test for each.
  for (int32_t c = 1; c <= f.ncells; ++c) {
    if (!f.cell_live(c)) continue;
    const DPoint3 &a = f.pos[f.nodix(c, 1)], &b = f.pos[f.nodix(c, 2)];
    mapped_line(d, a, b);
    if (labels) {
      d.text(mapped_point(a), "x");
      d.text(mapped_point(b), "x");
    }
  }
  if (domain && domain->feature_joints.size() > 0) {
    d.set_font_size(50, 0);
    d.set_text_align(0.5, 0.5);
    for (int32_t i = 1; i <= domain->feature_joints.size(); ++i) {
      // Feature joints hold node numbers of compmesh; the front numbers its own nodes separately,
      // so f.pos would give other points here.
      const int32_t K = domain->feature_joints[i];
      if (K >= 1 && K <= compmesh->nnodes) d.text(mapped_point(compmesh->pos[K]), "o");
    }
  }
  d.set_text_align(0, 0);
  d.set_font_size(40, 0);
  d.move_to_xy(0, 0);
  d.print(title.c_str());
  // The mark is drawn twice, first in the text colour with a slightly different alignment, so that
  // the coloured X on top has a dark edge.
  if (point) {
    d.set_text_align(0.4, 0.4);
    d.set_text_color(kTextColour, 0);
    d.text(mapped_point(*point), "X");
    d.set_text_align(0.5, 0.5);
    d.set_text_color(kMarkColour, 0);
    d.text(mapped_point(*point), "X");
  }
  d.swap_redraw();
}

// With a point and a valid cell number the view closes in on the cells linked to that cell;
// otherwise the whole mesh is drawn, each live cell with its number.
void NodeFront2d::show_mesh(FDrawing& d, const DPoint3* point, int32_t cell) {
  KX_TRACE_THREAD("NodeFront2d::show_mesh", thread_slot);
  const CompMesh& m = *compmesh;
  d.select_list(1);
  d.set_text_color(kTextColour, 0);
  d.set_pen_color(kTextColour);
  d.set_text_align(0.5, 0.5);
  d.set_font_size(50, 0);
  auto draw_cell = [&](int32_t c) {
    const DPoint3 &a = m.pos[m.nodix(c, 1)], &b = m.pos[m.nodix(c, 2)], &q = m.pos[m.nodix(c, 3)];
    mapped_line(d, a, b);
    mapped_line(d, b, q);
    mapped_line(d, q, a);
  };
  if (point && cell > 0 && cell <= m.ncells) {
    // The cells reached from the cell through neighbour links.
    std::vector<int32_t> cells{cell};
    // Cells count from 1, so the marks need one extra entry. A mark lets a cell into the list
    // once, which ends the walk although neighbour links run in circles.
    std::vector<uint8_t> seen(static_cast<size_t>(m.ncells) + 1, 0);
    seen[cell] = 1;
    DRect2 r{1.0e300, 1.0e300, -1.0e300, -1.0e300};
    // The list is also the queue and grows while it is read. The loop goes by index because
    // push_back may move the storage and would break iterators.
    for (size_t i = 0; i < cells.size(); ++i) {
      const int32_t c = cells[i];
      for (int k = 1; k <= 3; ++k) {
        extend(r, mapped_point(m.pos[m.nodix(c, k)]));
        const int32_t n = m.nabor(c, k);
        if (n > 0 && n <= m.ncells && !seen[n]) {
          seen[n] = 1;
          cells.push_back(n);
        }
      }
    }
    d.set_frame(0, true, r.x0, r.y0, r.x1, r.y1);
    for (int32_t c : cells)
      if (m.cell_live(c)) draw_cell(c);
    d.text(mapped_point(*point), "X");
  } else {
    DRect2 r{1.0e300, 1.0e300, -1.0e300, -1.0e300};
    if (domain) {
      const DRect3& b = domain->limits.box;
      r = DRect2{b.x0, b.y0, b.x1, b.y1};
    } else {
      for (int32_t n = 1; n <= m.nnodes; ++n) extend(r, mapped_point(m.pos[n]));
    }
    // A mesh without nodes leaves the box inverted, and then no frame is set.
    if (r.x0 <= r.x1) d.set_frame(0, true, r.x0, r.y0, r.x1, r.y1);
    char number[16];
    for (int32_t c = 1; c <= m.ncells; ++c) {
      if (!m.cell_live(c)) continue;
      draw_cell(c);
      const DPoint3 &a = m.pos[m.nodix(c, 1)], &b = m.pos[m.nodix(c, 2)],
                    &q = m.pos[m.nodix(c, 3)];
      std::snprintf(number, sizeof number, "%d", c);
      // The number sits at the mean of the corners: (0,0), (3,0) and (0,3) put it at (1,1).
      d.text(mapped_point(DPoint3{(a.x + b.x + q.x) / 3, (a.y + b.y + q.y) / 3,
                                  (a.z + b.z + q.z) / 3}),
             number);
    }
    if (point) {
      d.set_text_color(kMarkColour, 0);
      d.text(mapped_point(*point), "X");
    }
  }
  d.set_text_align(0, 0);
  d.move_to_xy(0, 0);
  d.print(title.c_str());
  d.swap_redraw();
}

// Null without an owner or when the owner has no drawing; callers test the result before they
// draw.
FDrawing* NodeFront2d::status_drawing() const { return owner ? owner->status_drawing : nullptr; }
