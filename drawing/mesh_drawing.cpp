// Mesh drawing: the triangles of a 2-D mesh filled or outlined, the framed
// status and debugging pictures, the domain outline and node markers.
#include <cstdio>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "drawing/drawing.h"
#include "drawing/palette.h"
#include "drawing/view_point.h"
#include "geometry/domain.h"
#include "mesh/model/core_mesh.h"

namespace {

DPoint2 xy(const DPoint3& p) {
  return {p.x, p.y};
}

// The point at fraction f along side k of a cell, on the curve for a
// curved side (quadratic through the bulged midpoint).
DPoint2 side_point(const CoreMesh& m, const DPoint3Vector& positions, int32_t cell, int k,
                   double f) {
  // kTriSide names the two corners of side k, so f = 0 gives the first corner and f = 1 the
  // second. Two cells that share a side may run along it in opposite directions.
  const DPoint3& a = positions[m.nodix(cell, kTriSide[k][0])];
  const DPoint3& b = positions[m.nodix(cell, kTriSide[k][1])];
  DPoint2 p{(1 - f) * a.x + f * b.x, (1 - f) * a.y + f * b.y};
  if (m.validsides && m.curved && (m.cellflags[cell] & CELL_WARP)) {
    const int32_t s = m.sidix(cell, k);
    // Side numbers start at 1. A side numbered 0, or beyond the bulge table, stays straight, so a
    // flagged cell may mix straight and curved sides.
    if (s > 0 && s <= m.bulge.size()) {
      // The weight is 0 at both ends, 1 at f = 0.5 and 0.75 at f = 0.25 or 0.75. The bulge is
      // therefore the offset of the side's midpoint from the middle of the chord, and the corners
      // stay exactly on the nodes.
      const double w = 4 * f * (1 - f);
      p.x += w * m.bulge[s].x;
      p.y += w * m.bulge[s].y;
    }
  }
  return p;
}

// The range starts from the first entry rather than from 0, so a list of negative numbers is not
// reported as 0. An empty list gives 0, which PlotStyle::level_color handles as its own case.
int largest(const LVector& numbers) {
  int32_t lo = 0, hi = 0;
  if (numbers.size() > 0) {
    lo = hi = numbers[1];
    numbers.range_update(lo, hi);
  }
  return hi;
}

}  // namespace

// Draws into a frame that the caller has already set up. The numbers are indexed by cell and pick
// the colour level out of levels, and region 0 stands for the whole mesh.
void CoreMesh::draw_mesh(Drawing& d, const DPoint3Vector& positions, const LVector& numbers,
                         int32_t region, bool filled, int levels) {
  KX_TRACE_THREAD("CoreMesh::draw_mesh", thread_slot);
  // Positions are looked up by node number, so a shorter vector would be read past its end. Such a
  // call, or a mesh that is not 2-D, draws nothing and reports no error.
  if (positions.size() < nnodes || ndim != 2) return;
  auto colour = [&](int32_t c) {
    // Cells past the end of numbers take level 0. With a style of 127 colours and 4 levels that
    // falls below the first colour and comes out white; with 0 levels it gives the middle colour.
    return PlotStyle::level_color(d.style, c <= numbers.size() ? numbers[c] : 0, levels);
  };
  for (int32_t c = 1; c <= ncells; ++c) {
    if (!cell_live(c) || (region != 0 && cellreg[c] != region)) continue;
    if (filled) {
      // Filling refuses a live cell of region 0, while outlining accepts it. With a non-zero
      // region argument such cells were already skipped above.
      if (cellreg[c] == 0) Exec_Error("ZERO REGION");
      const int fill = colour(c);
      const bool curve = validsides && curved && (cellflags[c] & CELL_WARP);
      if (curve) {
        // Vertex 1, side 3, vertex 2, side 1, vertex 3, side 2.
        const DPoint2 p[6] = {xy(positions[nodix(c, 1)]), side_point(*this, positions, c, 3, 0.5),
                              xy(positions[nodix(c, 2)]), side_point(*this, positions, c, 1, 0.5),
                              xy(positions[nodix(c, 3)]), side_point(*this, positions, c, 2, 0.5)};
        d.paint_triangle6(p, fill, Palette::kBlack, 7);
      } else {
        d.paint_triangle(xy(positions[nodix(c, 1)]), xy(positions[nodix(c, 2)]),
                         xy(positions[nodix(c, 3)]), fill, Palette::kBlack, 7);
      }
      continue;
    }
    d.set_pen_color(colour(c));
    const bool curve = validsides && curved && (cellflags[c] & CELL_WARP);
    for (int k = 1; k <= 3; ++k) {
      // For the whole mesh, a shared side is drawn once, by its higher-numbered cell: between
      // cells 4 and 9, cell 9 draws it because 4 < 9. Outer sides have a neighbour below 1 and
      // pass too. For a single region the neighbour may be a skipped cell, so all three sides are
      // drawn.
      if (!(nabor(c, k) < c || region != 0)) continue;
      d.move_to(side_point(*this, positions, c, k, 0));
      // A curved side becomes four chords, through the three inner points and then the end point.
      if (curve)
        for (double f : {0.25, 0.5, 0.75}) d.draw_to(side_point(*this, positions, c, k, f));
      d.draw_to(side_point(*this, positions, c, k, 1));
    }
  }
}

void CoreMesh::show_mesh(Drawing& d, const DRect2& world, const char* title, const char* xlabel,
                         const char* ylabel, const LVector& numbers, bool filled) {
  KX_TRACE_THREAD("CoreMesh::show_mesh", thread_slot);
  if (nnodes == 0) return;
  const int levels = largest(numbers);
  d.frame(world, 0, true, xlabel, ylabel);
  if (title) d.title(title);
  // Slot 2 is PlotStyle::kFramePen. In outline mode draw_mesh replaces this pen for each cell.
  if (d.style) d.set_pen_color(d.style->pens[2]);
  draw_mesh(d, pos, numbers, 0, filled, levels);
}

int CoreMesh::show_region_mesh(Drawing& d, int32_t region, const DPoint3Vector& positions,
                               const char* title, const char* xlabel, const char* ylabel,
                               const LVector& numbers, bool filled) {
  KX_TRACE_THREAD("CoreMesh::show_region_mesh", thread_slot);
  if (positions.size() == 0) return 0;
  // The bounds hold the x, y, z minima in 0..2 and the maxima in 3..5, so a 2-D window takes
  // entries 0, 1, 3 and 4. They are used as they stand, without a call to compute_bounds.
  DRect2 world{bounds[0], bounds[1], bounds[3], bounds[4]};
  // An existing region narrows the window to its own box. Region 0 or an unknown number keeps the
  // window of the whole mesh, but draw_mesh still filters by the number given.
  if (domain && region >= 1 && region <= domain->regions.count && domain->regions[region]) {
    const double* b = domain->regions[region]->box;
    world = DRect2{b[0], b[1], b[3], b[4]};
  }
  const int levels = largest(numbers);
  d.frame(world, 0, true, xlabel, ylabel);
  if (title) d.title(title);
  if (d.style) d.set_pen_color(d.style->pens[2]);
  draw_mesh(d, positions, numbers, region, filled, levels);
  return 0;
}

void CoreMesh::show_dbmesh(FDrawing& d, const DRect2& world, const char* title, const char* xlabel,
                           const char* ylabel, const LVector& numbers, bool filled, int box_color,
                           bool number_cells) {
  KX_TRACE_THREAD("CoreMesh::show_dbmesh", thread_slot);
  const int levels = largest(numbers);
  d.select_list(1);
  d.unclip();
  // An empty mesh skips the frame and the cells, yet the box below and the final swap_redraw still
  // take place.
  if (nnodes > 0) {
    d.frame(world, 0, true, xlabel, ylabel);
    if (title) d.title(title);
    if (d.style) d.set_pen_color(d.style->pens[2]);
    draw_mesh(d, pos, numbers, 0, filled, levels);
  }
  if (box_color > 0) {
    d.set_pen_color(box_color);
    d.rect(world);
  }
  if (number_cells && ndim == 2) {
    d.set_text_color(Palette::kBlack, 0);
    d.set_text_align(0.5, 0.5);
    // The longest 32-bit number takes 11 characters and the terminating zero, so 16 bytes are
    // enough.
    char text[16];
    for (int32_t c = 1; c <= ncells; ++c) {
      if (!cell_live(c)) continue;
      const DPoint3 &a = pos[nodix(c, 1)], &b = pos[nodix(c, 2)], &e = pos[nodix(c, 3)];
      std::snprintf(text, sizeof text, "%d", c);
      // The label sits at the mean of the three corners; the bulge of curved sides is not
      // considered.
      d.text(DPoint2{(a.x + b.x + e.x) / 3, (a.y + b.y + e.y) / 3}, text);
    }
  }
  d.swap_redraw();
}

void CoreMesh::draw_boundaries(Drawing& d) { draw_boundaries(d, nullptr, nullptr, "", "", ""); }

void CoreMesh::draw_boundaries(Drawing& d, DBounds* box3, ViewPoint* view, const char* xlabel,
                               const char* ylabel, const char* zlabel) {
  // The window and the 3-D box below are taken from bounds, so these must first be brought up to
  // date with the nodes.
  compute_bounds();
  const DRect2 box{bounds[0], bounds[1], bounds[3], bounds[4]};
  d.set_pen_color(Palette::kBlack);
  if (ndim == 1) {
    d.set_frame_margins(box, 0, false);
    for (int32_t c = 1; c <= ncells; ++c)
      if (cell_live(c)) d.line(xy(pos[nodix(c, 1)]), xy(pos[nodix(c, 2)]));
  } else if (ndim == 2) {
    d.set_frame_margins(box, 0, true);
    for (int32_t c = 1; c <= ncells; ++c) {
      if (!cell_live(c)) continue;
      for (int k = 1; k <= 3; ++k) {
        const int32_t n = nabor(c, k);
        // A side counts as outline when it has no neighbour or when the neighbour lies in another
        // region. An interface between two regions meets this test from both cells and is drawn
        // twice.
        if (n < 1 || cellreg[n] != cellreg[c]) draw_side(d, c, k);
      }
    }
  } else if (ndim == 3) {
    // A 3-D mesh contributes its bounding box, framed with the axis names.
    DBounds own;
    // A box passed by the caller is enlarged in place, so successive calls with the same box
    // gather the extent of several meshes. Without one, a local box serves this call alone.
    DBounds& b = box3 ? *box3 : own;
    DBounds mesh_box;
    mesh_box.extend_xyz(bounds[0], bounds[1], bounds[2]);
    mesh_box.extend_xyz(bounds[3], bounds[4], bounds[5]);
    b.extend_bounds(mesh_box);
    b.update();
    ViewPoint fallback;
    fallback.set_default();
    d.set_box3(b, 0, true, true, 1.1);
    d.set_world(DRect2{d.X0, d.Y0, d.X1, d.Y1}, true);
    d.set_view(view ? *view : fallback);
    d.box3_frame(b, xlabel ? xlabel : "", ylabel ? ylabel : "", zlabel ? zlabel : "", false);
  }
}

void CoreMesh::draw_side(Drawing& d, int32_t cell, int k) {
  d.set_pen_color(Palette::kBlack);
  const DPoint2 a = side_point(*this, pos, cell, k, 0);
  const DPoint2 b = side_point(*this, pos, cell, k, 1);
  if (!(validsides && curved && (cellflags[cell] & CELL_WARP))) {
    d.line(a, b);
    return;
  }
  // Two chords through the bulged midpoint stand for the curve here, coarser than the four that
  // draw_mesh uses.
  const DPoint2 m = side_point(*this, pos, cell, k, 0.5);
  d.line_log(a, m, 0);
  d.line_log(m, b, 0);
}

// Outlines a square of edge size, in mesh units, around each live node. With size 0.2, a node at
// (2, 3) gets the square from (1.9, 2.9) to (2.1, 3.1). Only x and y are used, whatever the
// dimension of the mesh.
void CoreMesh::draw_node_boxes(Drawing& d, double size) {
  d.set_pen_color(Palette::kBlack);
  const double h = size / 2;
  for (int32_t i = 1; i <= nnodes; ++i) {
    if (!node_live(i)) continue;
    const double x = pos[i].x, y = pos[i].y;
    d.move_to_xy(x - h, y - h);
    d.draw_to_xy(x + h, y - h);
    d.draw_to_xy(x + h, y + h);
    d.draw_to_xy(x - h, y + h);
    d.draw_to_xy(x - h, y - h);
  }
}
