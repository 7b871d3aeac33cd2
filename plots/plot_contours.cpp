// Contour lines and field lines traced through the straight triangles of a
// 2-D plot mesh, the loops that draw them with their colours and labels,
// painted bands, the mesh boundary, and the nodal vectors of vector plots.
//
// The problem's headers come first: the mesh's node kinds Joint, Edge and
// Face would hide the domain's classes of those names.
#include "control/pde_data.h"

#include <cmath>
#include <cstdio>

#include "base/bstring.h"
#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "containers/dcomplex.h"
#include "drawing/drawing.h"
#include "drawing/palette.h"
#include "equations/element.h"
#include "equations/evaluator.h"
#include "equations/finder.h"
#include "expr/tree.h"
#include "numerics/geometric_primitives.h"
#include "plots/plot_base.h"
#include "plots/plot_mesh.h"
#include "plots/plot_support.h"

using namespace plot_support;

namespace {

DPoint2 xy(const DPoint3& p) { return DPoint2{p.x, p.y}; }

// The strict comparison puts a node lying exactly on the level on the upper side, so equality
// needs no case of its own. At v = 2, ends 1 and 2 are crossed, while ends 2 and 3 are not.
bool below(double u, double v) { return u < v; }

// The level crosses (a, b) when exactly one end lies below it.
bool crosses(double ua, double ub, double v) { return below(ua, v) != below(ub, v); }

// A null file means no export, so callers pass their pointer on untested.
void write_curve(FILE* f, const char* header, const DPoint2Vector& pts) {
  if (f == nullptr) return;
  std::fprintf(f, "\n        %s\n", header);
  BString x, y;
  for (int32_t i = 1; i <= pts.size(); ++i) {
    x.format_double(pts[i].x, 12, true, true);
    y.format_double(pts[i].y, 12, true, true);
    std::fprintf(f, "%s  %s\n", x.c_str(), y.c_str());
  }
}

}  // namespace

// ---- tracing ----

void PlotMesh::prepare_marks() {
  // One bit per cell is enough because a level cuts a linear triangle in at most one segment.
  // draw_contour clears the marks for each level and start_field for each field line.
  cellmarks.resize(ncells, ncells);
  cellmarks.clear_all();
}

// Follows level v from side (i, j) of cell a into the neighbours, adding a point on each side it
// crosses. Every cell passed is marked, which also ends a closed line: it returns to its starting
// side and finds the first cell marked. The marks must have been prepared. pts is appended to, and
// stays unchanged if the cell is marked or the side is not crossed.
void PlotMesh::trace_contour(DPoint2Vector& pts, const DVector& u, int32_t i, int32_t j, int32_t a,
                             double v) {
  if (cellmarks.test(a) || !crosses(u[i], u[j], v)) return;
  auto point_on = [&](int32_t p, int32_t q, double t) {
    const DPoint3& P = pos[p];
    const DPoint3& Q = pos[q];
    return DPoint2{P.x + t * (Q.x - P.x), P.y + t * (Q.y - P.y)};
  };
  // crosses() has put the two ends on different sides of the level, so the divisor is not zero.
  // Values 1 and 5 with v = 2 give t = 0.25.
  pts.push(point_on(i, j, (v - u[i]) / (u[j] - u[i])));
  for (;;) {
    if (cellmarks.test(a)) return;
    int32_t m = 0;
    for (int k = 1; k <= 3; ++k)
      if (nodix(a, k) != i && nodix(a, k) != j) m = nodix(a, k);
    if (m == 0) return;
    // Leave through (m, j) when m lies on i's side of the level.
    int32_t p = i, q = m;
    // m shares its side of the level with either i or j, so exactly one of the other two sides is
    // crossed. p stays on i's side of the level and q on j's. With u[i] = 1, u[j] = 3, u[m] = 2.5
    // and v = 2, the line leaves through (i, m) at t = 1 / 1.5, about 0.67.
    if (below(u[m], v) == below(u[i], v)) {
      p = m;
      q = j;
    }
    double t = u[q] != u[p] ? (v - u[p]) / (u[q] - u[p]) : 0.5;
    t = std::clamp(t, 0.0, 1.0);
    pts.push(point_on(p, q, t));
    // Marked before the neighbour is looked up, so that a line ending here at the boundary is not
    // traced again from this cell.
    cellmarks.set(a);
    // Both node orders are tried because p and q are ordered by the level, not by the cell's own
    // numbering.
    const int side = find_side_slot2(a, p, q) ? find_side_slot2(a, p, q) : find_side_slot2(a, q, p);
    if (side == 0) return;
    const int32_t n = nabor(a, side);
    if (n == 0) return;
    // A positive neighbour shares nodes p and q, so the crossing just pushed holds for it too and
    // no second point is needed. The slot test makes sure that it points back at this cell.
    if (n > 0) {
      if (n > ncells || !cell_live(n) || nabor_slot(n, a) == 0) return;
      a = n;
      i = p;
      j = q;
      continue;
    }
    const int32_t b = -n;
    if (b > ncells || !cell_live(b) || nabor_slot(b, -a) == 0) return;
    // The jump neighbour's copies of the side's nodes sit at the same places.
    const int s = nabor_slot(b, -a);
    const int32_t bp = nodix(b, kTriSide[s][0]), bq = nodix(b, kTriSide[s][1]);
    // Match the copies to p and q by position.
    const bool same = pos[bp].x == pos[p].x && pos[bp].y == pos[p].y;
    const int32_t cp = same ? bp : bq, cq = same ? bq : bp;
    if (!crosses(u[cp], u[cq], v) && u[cp] != u[cq]) return;
    // The copies carry their own values, so beyond the jump the level may meet the side elsewhere.
    // With 0 and 4 on this side, 0 and 2 on the other and v = 1, the crossing moves from 0.25 to
    // 0.5, and the extra point draws a step along the side. A crossing at or beyond an end stops
    // the line.
    const double tb = u[cq] != u[cp] ? (v - u[cp]) / (u[cq] - u[cp]) : 0.5;
    if (!(tb > 0 && tb < 1)) return;
    pts.push(point_on(p, q, tb));
    a = b;
    i = cp;
    j = cq;
  }
}

// Finds the pieces of one level by looking for unmarked cells with a crossed side and tracing from
// there. A trace runs one way only, so an open line must be started at an end; begun in the middle
// it would come out in two pieces. That is why boundary sides are searched first and arbitrary
// sides last.
void PlotMesh::draw_contour(Drawing& d, const DVector& u, DPoint2Vector& options, const char* label,
                            FILE* points, double v) {
  KX_TRACE_THREAD("PlotMesh::draw_contour", thread_slot);
  prepare_marks();
  DPoint2Vector pts(0, 500);
  char header[64];
  // Only the first character of the label reaches the export header; a null or empty label leaves
  // a blank.
  std::snprintf(header, sizeof header, "CONTOUR %c %g", label && label[0] ? label[0] : ' ', v);
  int labelled[2] = {0, 0};
  auto finish = [&](int group) {
    if (pts.size() == 0) return;
    write_curve(points, header, pts);
    // Lines of three points or fewer go unlabelled. At most four lines from the first two sweeps
    // carry the label, and at most four from the third.
    const bool with_label = pts.size() > 3 && labelled[group] < 4;
    d.curve_points(pts, options, with_label ? label : "");
    if (with_label) ++labelled[group];
    pts.len = 0;
  };
  for (int sweep = 1; sweep <= 3; ++sweep) {
    for (int32_t a = 1; a <= ncells; ++a) {
      if ((a & 4095) == 0) test_interrupt();
      if (!cell_live(a) || cellmarks.test(a)) continue;
      // The mark is tested again for each side, since a trace begun at an earlier side has already
      // used up this cell.
      for (int k = 1; k <= 3 && !cellmarks.test(a); ++k) {
        const int32_t e = nabor(a, k);
        // Sweep 1 starts at sides without a neighbour. Sweep 2 also admits negative entries above
        // the cutoff, where a line can begin at a jump. Sweep 3 takes any side and so picks up
        // what is left, such as closed loops.
        const bool start = sweep == 1 ? e == 0 : sweep == 2 ? (e > -2000000 && e <= 0) : true;
        if (!start) continue;
        const int32_t i = nodix(a, kTriSide[k][0]), j = nodix(a, kTriSide[k][1]);
        if (!crosses(u[i], u[j], v)) continue;
        trace_contour(pts, u, i, j, a, v);
        finish(sweep == 3 ? 1 : 0);
      }
    }
  }
}

// Follows the gradient of u from S. As u is linear in a triangle, the path through a cell is
// straight and only its exit has to be found. (i, j) is the side taken as the entry to cell b.
// Each turn of the loop marks its cell or returns, and a marked cell ends the line, so there are
// at most ncells turns.
void PlotMesh::trace_field(DPoint2Vector& pts, const DVector& u, int32_t i, int32_t j, int32_t b,
                           DPoint2 S) {
  pts.push(S);
  double sign = 1;
  bool first = true, started_inside = true;
  while (!cellmarks.test(b)) {
    int32_t m = 0;
    for (int k = 1; k <= 3; ++k)
      if (nodix(b, k) != i && nodix(b, k) != j) m = nodix(b, k);
    if (m == 0) return;
    const DPoint3 &Pi = pos[i], &Pj = pos[j], &Pm = pos[m];
    const double ui = u[i], uj = u[j], um = u[m];
    if (first) {
      // The sense is chosen once, when m is the highest or the lowest of the three nodes;
      // otherwise sign stays 1. Take Pm = (0,0), Pi = (1,0), Pj = (0,1) with values 0, 1, 2: both
      // differences are positive, sign becomes -1 and dir is (-1,-2), the gradient reversed,
      // leading down towards m.
      if ((ui - um) * (uj - um) > 0) sign = ui - um < 0 ? 1 : -1;
      first = false;
    }
    // This is the gradient multiplied by twice the signed area of the cell; only the direction
    // matters, so the division is left out. Swapping i and j would reverse it, so each new cell
    // must supply its side in kTriSide order.
    const DPoint2 dir{sign * ((Pj.y - Pm.y) * (ui - um) - (Pi.y - Pm.y) * (uj - um)),
                      sign * ((uj - um) * (Pi.x - Pm.x) - (ui - um) * (Pj.x - Pm.x))};
    // No direction exists where the three values are equal, so the line ends here.
    if (dir.x == 0 && dir.y == 0) {
      cellmarks.set(b);
      return;
    }
    DPoint2 cj, ci;
    double sj = -1, si = -1, tj = -1, ti = -1;
    // On both sides s runs from the first node to m, and t measures the way along dir from S.
    const int hj = segment_line_cross2(xy(Pj), xy(Pm), S, dir, cj, sj, 1e-4, tj);
    const int hi = segment_line_cross2(xy(Pi), xy(Pm), S, dir, ci, si, 1e-4, ti);
    // Crossings strictly inside a side and ahead of the point.
    const bool ahead_j = hj && tj > 0, ahead_i = hi && ti > 0;
    // A line passing within 1e-4 of the side's first node also leaves by that side, unless the
    // other side has a proper crossing.
    const bool near_j = tj > 0 && std::fabs(sj) <= 1e-4;
    const bool near_i = ti > 0 && std::fabs(si) <= 1e-4;
    int32_t p = 0, q = 0;
    DPoint2 exit{0, 0};
    // A line started inside its first cell may leave through the side it
    // was taken to enter by.
    DPoint2 cs;
    double ss = -1, ts = -1;
    // The entry side of the first cell is only an assumption made by start_field, and the line may
    // be heading for it. Then neither of the other sides lies ahead and (i, j) is the exit. The
    // 1e-12 keeps a start lying on that side from counting as an exit at once.
    const bool back = started_inside &&
                      segment_line_cross2(xy(Pi), xy(Pj), S, dir, cs, ss, 1e-4, ts) && ts > 1e-12 &&
                      !ahead_j && !ahead_i;
    started_inside = false;
    if (back) {
      p = i, q = j, exit = cs;
    } else if ((ahead_j && !ahead_i) || (near_j && !ahead_i)) {
      p = j, q = m, exit = cj;
    } else if ((ahead_i && !ahead_j) || (near_i && !ahead_j)) {
      p = i, q = m, exit = ci;
    } else {
      // The line runs into a vertex: continue from it in a cell around it.
      int32_t V = 0;
      // Both sides end at m, so s close to 1 on either one selects m. A negative s ahead of S
      // means that the line passes outside the first node, i or j.
      if (sj > 0.9999 || si > 0.9999)
        V = m;
      else if (si < 0 && ti > 0)
        V = i;
      else if (sj < 0 && tj > 0)
        V = j;
      else
        V = i;
      cellmarks.set(b);
      const DPoint2 PV = xy(pos[V]);
      pts.push(PV);
      int32_t next = 0, ni = 0, nj = 0;
      const LVector& around = nodecells[V];
      for (int32_t k = 1; k <= around.size() && next == 0; ++k) {
        const int32_t c = around[k];
        if (c == b || !cell_live(c) || cellmarks.test(c)) continue;
        const int slot = node_slot(c, V);
        if (slot == 0) continue;
        const int32_t a1 = nodix(c, kTriSide[slot][0]), a2 = nodix(c, kTriSide[slot][1]);
        DPoint2 out;
        double s, t;
        if (segment_line_cross2(xy(pos[a1]), xy(pos[a2]), PV, dir, out, s, 1e-4, t) && t > 0) {
          next = c;
          ni = a1;
          nj = a2;
        }
      }
      if (next == 0) return;
      // In the next cell the vertex is the third node of the side (ni, nj).
      b = next;
      i = ni;
      j = nj;
      S = PV;
      first = false;
      // Re-enter the loop: the direction is recomputed in the new cell with
      // the vertex taking the place of the third node.
      continue;
    }
    pts.push(exit);
    cellmarks.set(b);
    const int side = find_side_slot2(b, p, q) ? find_side_slot2(b, p, q) : find_side_slot2(b, q, p);
    if (side == 0) return;
    const int32_t n = nabor(b, side);
    if (n == 0) return;
    // A negative entry is a jump neighbour. The side is taken over in the neighbour's own nodes,
    // so the next direction comes from its values. There is no level to match, so no extra point
    // is added as in trace_contour.
    const int32_t c = n > 0 ? n : -n;
    if (c > ncells || !cell_live(c)) return;
    const int s = nabor_slot(c, n > 0 ? b : -b);
    if (s == 0) return;
    i = nodix(c, kTriSide[s][0]);
    j = nodix(c, kTriSide[s][1]);
    b = c;
    S = exit;
  }
}

// The cell must be the one that holds the start point; a number out of range draws nothing.
// Clearing the marks for every line lets it run through cells that earlier lines have used.
void PlotMesh::start_field(Drawing& d, const DVector& u, const DPoint3& start, int32_t cell,
                           int line, FILE* points) {
  KX_TRACE_THREAD("PlotMesh::start_field", thread_slot);
  prepare_marks();
  if (cell < 1 || cell > ncells) return;
  // This locator belongs to the mesh's element and is overwritten here, so its former position is
  // lost to other users.
  Locator& loc = element->locator;
  loc.x = start.x;
  loc.y = start.y;
  loc.z = 0;
  const double smallest = cell_coords2(cell, &loc);
  int k = 0;
  // The smallest coordinate belongs to the node farthest, in relative terms, from the start, and
  // the side opposite that node serves as the entry side. Coordinates 0.2, 0.1, 0.7 give k = 2.
  // The exact comparison relies on cell_coords2 returning one of the values in L; if none matches,
  // nothing is drawn.
  for (int v = 1; v <= 3 && k == 0; ++v)
    if (loc.L[v - 1] == smallest) k = v;
  if (k == 0) return;
  DPoint2Vector pts(0, 500);
  trace_field(pts, u, nodix(cell, kTriSide[k][0]), nodix(cell, kTriSide[k][1]), cell, xy(start));
  if (pts.size() == 0) return;
  char header[32];
  std::snprintf(header, sizeof header, "FIELDLINE %d", line);
  write_curve(points, header, pts);
  d.polyline(pts);
}

// ---- drawing loops ----

namespace {

// 255 is passed through because show_boundary takes it as "do not draw". Values from 200 up are
// used as colours directly and lower ones pick a grey: 80 gives kGray75, 40 gives kGray50.
int feature_colour(int setting) {
  if (setting == 255) return 255;
  if (setting >= 200) return setting;
  if (setting >= 90) return Palette::kGray90;
  if (setting >= 75) return Palette::kGray75;
  if (setting >= 60) return Palette::kGray60;
  return Palette::kGray50;
}

void label_font(Drawing& d) {
  const double size = d.style ? static_cast<int>(d.style->label_size + 10) : 55;
  d.set_font(size, 0, 0);
}

}  // namespace

void PlotBase::show_boundary(Drawing& d) {
  if (pmesh == nullptr || !pmesh->validsides) return;
  PlotMesh& m = *pmesh;
  PDEData* pd = problem_of(pdelink);
  const int feature = feature_colour(pd ? pd->featureplot : 255);
  const int flags = d.log_flags;
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (!m.cell_live(c)) continue;
    for (int k = 1; k <= 3; ++k) {
      // Only sides with a positive boundary number are drawn; interior sides of the plot mesh are
      // passed over.
      const int32_t s = m.sidix(c, k);
      if (s <= 0 || m.sbdid[s] <= 0) continue;
      if (m.sideflags[s] & SIDE_FEATURE) {
        if (feature == 255) continue;
        d.set_pen_color(feature);
      } else {
        d.set_pen_color(Palette::kBlack);
      }
      const DPoint3& a = m.pos[m.nodix(c, kTriSide[k][0])];
      const DPoint3& b = m.pos[m.nodix(c, kTriSide[k][1])];
      d.move_to_log(xy(a), flags);
      // A warped side is drawn as two straight pieces through its displaced midpoint. Ends (0,0)
      // and (2,0) with bulge (0,0.1) bend at (1,0.1). The size test covers sides that have no
      // bulge entry.
      if ((m.sideflags[s] & SIDE_WARP) && s <= m.bulge.size()) {
        const DPoint2 mid{0.5 * (a.x + b.x) + m.bulge[s].x, 0.5 * (a.y + b.y) + m.bulge[s].y};
        d.draw_to_log(mid, flags);
      }
      d.draw_to_log(xy(b), flags);
    }
  }
}

void PlotBase::show_contours(Drawing& d, const DVector& values, const DVector& levels,
                             DPoint2Vector& options, int label_number, FILE* export_file) {
  if (pmesh == nullptr) return;
  label_font(d);
  const int32_t L = levels.size();
  for (int32_t i = 1; i <= L; ++i) {
    const int colour = PlotStyle::level_color(d.style, i, L);
    d.set_pen_color(colour);
    d.set_text_color(colour, 1);
    char label[8] = "";
    const char c = static_cast<char>(contour_label_char(i));
    // A positive number is put before the level character and cut to two digits, so 203 prints as
    // 3. Zero leaves the character alone, and a negative number leaves the label empty.
    if (label_number > 0)
      std::snprintf(label, sizeof label, "%d%c", label_number % 100, c);
    else if (label_number == 0)
      std::snprintf(label, sizeof label, "%c", c);
    pmesh->draw_contour(d, values, options, label, export_file, levels[i]);
  }
  // Drawn last so that the boundary lies over the contour lines.
  show_boundary(d);
  interrupt_check(pdelink);
}

void PlotBase::show_field(Drawing& d, const DVector& values, const DPoint3Vector& starts,
                          FILE* export_file, Evaluator& ev) {
  if (pmesh == nullptr) return;
  PlotMesh& m = *pmesh;
  if (m.finder) m.finder->build_finder(&m, "Show_Field");
  label_font(d);
  (void)ev;
  const int32_t n = starts.size();
  for (int32_t k = 1; k <= n; ++k) {
    // The sign of the result is dropped and only zero counts as not found. Without a finder every
    // start is skipped.
    const int32_t found = m.finder ? m.finder->find_cell(&m.element->locator, starts[k], 1, 0, 0, 1e-6) : 0;
    const int32_t cell = found < 0 ? -found : found;
    const int colour = PlotStyle::level_color(d.style, k, n);
    d.set_pen_color(colour);
    d.set_text_color(colour, 1);
    // A skipped start still uses up its number k, so colours and FIELDLINE numbers stay tied to
    // the position in starts.
    if (cell > 0) m.start_field(d, values, starts[k], cell, k, export_file);
    interrupt_check(pdelink);
  }
  show_boundary(d);
}

void PlotBase::paint_contours(Drawing& d, const DVector& values, const DVector& levels, bool painting) {
  if (pmesh == nullptr) return;
  PlotMesh& m = *pmesh;
  PDEData* pd = problem_of(pdelink);
  auto paint = [&](int32_t i) {
    const int32_t a = m.nodix(i, 1), b = m.nodix(i, 2), c = m.nodix(i, 3);
    d.paint_contour_triangle(xy(m.pos[a]), xy(m.pos[b]), xy(m.pos[c]), levels, painting, values[a],
                             values[b], values[c]);
  };
  if (pd && pd->mergecontours) {
    LVector cells{"paintcells"};
    merge_paint_contours(d, values, levels, cells);
    for (int32_t k = 1; k <= cells.size(); ++k) {
      if ((cells[k] & 4095) == 0) interrupt_check(pdelink);
      paint(cells[k]);
    }
  } else {
    for (int32_t i = 1; i <= m.ncells; ++i) {
      if (!m.cell_live(i)) continue;
      paint(i);
      if ((i & 4095) == 0) interrupt_check(pdelink);
    }
  }
  show_boundary(d);
}

void PlotBase::merge_paint_contours(Drawing&, const DVector& values, const DVector& levels, LVector& out) {
  PlotMesh& m = *pmesh;
  ThreadContext* tc = current_thread_context(thread_slot);
  FILE* f = tc && tc->debug_file ? tc->debug_file : stdout;
  std::fputs("MERGE_PAINT_CONTOURS\n", f);
  levels.print_table(f, "CLEVELS", 12, 10);
  out.resize(0, 64);
  const int32_t L = levels.size();
  if (L < 2) return;
  LVector band{"nodelevel"};
  band.resize(m.nnodes, m.nnodes);
  for (int32_t n = 1; n <= m.nnodes; ++n) {
    band[n] = 0;
    // Band j takes in its lower level but not its upper one, and 0 means no band. With levels 0,
    // 1, 2 the value 1 falls in band 2 and the value 2 in none.
    for (int32_t j = 1; j < L; ++j)
      if (levels[j] <= values[n] && values[n] < levels[j + 1]) band[n] = j;
  }
  band.print_table(f, "NODELEVEL", 7, 20);
  LVector2 levelcells{"levelcells"};
  levelcells.Resize(L, L);
  BitVector done;
  done.resize(m.ncells, m.ncells);
  done.clear_all();
  LVector cellband{"cellband"};
  cellband.resize(m.ncells, m.ncells);
  cellband.fill(0);
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (!m.cell_live(c)) continue;
    const int32_t b = band[m.nodix(c, 1)];
    if (band[m.nodix(c, 2)] == b && band[m.nodix(c, 3)] == b) {
      if (b >= 1) levelcells[b].push(c);
      cellband[c] = b;
      done.set(c);
    }
  }
  for (int32_t b = 1; b <= L; ++b) {
    char caption[32];
    std::snprintf(caption, sizeof caption, "LEVELCELLS %d", b);
    levelcells[b].print_table(f, caption, 7, 20);
  }
  LVector unlisted{"unlisted"};
  for (int32_t c = 1; c <= m.ncells; ++c)
    if (m.cell_live(c) && !done.test(c)) {
      // The nodes of these cells lie in different bands, so a level passes through and the cell
      // has to be painted by itself.
      out.push(c);
      unlisted.push(c);
    }
  unlisted.print_table(f, "UNLISTED CELLS", 7, 20);
  for (int32_t b = 1; b < L; ++b) {
    LVector border{"border"}, sides{"sides"};
    for (int32_t k = 1; k <= levelcells[b].size(); ++k) {
      const int32_t c = levelcells[b][k];
      int same = 0, code = 0;
      for (int j = 1; j <= 3; ++j) {
        const int32_t e = m.nabor(c, j);
        const bool in = e > 0 && done.test(e) && cellband[e] == b;
        same += in;
        // The bits name the sides that border on something else: side 1 is 4, side 2 is 2, side 3
        // is 1. A cell open at sides 1 and 3 gets 5.
        if (!in) code |= 1 << (3 - j);
      }
      if (same == 0) {
        out.push(c);
      } else if (same < 3) {
        border.push(c);
        sides.push(code);
      }
    }
    border.print_table(f, "BORDER CELLS", 7, 20);
    sides.print_table(f, "BORDER SIDES", 7, 20);
  }
}

// ---- vector data ----

bool PlotBase::build_vector_data(CoreMesh& mesh, DPoint2Vector& vectors, double* range,
                                 const TreeVector& list, Evaluator& ev) {
  KX_TRACE_THREAD("PlotBase::build_vector_data", ev.thread);
  PlotMesh& m = *pmesh;
  PDEData* pd = problem_of(pdelink);
  int depth = 0;
  if (pd && pd->dimensions == 3)
    for (int32_t i = 1; i <= list.size(); ++i)
      if (list[i]) depth = std::max(depth, list[i]->max_vector_length());
  // range needs at least eight entries: 1 and 3 hold the smallest and largest magnitude, 4 and 5
  // the position of the smallest, 6 and 7 that of the largest. With no node evaluated the starting
  // values remain.
  range[1] = 1e37;
  range[3] = -1e37;
  vectors.resize(m.nnodes, m.nnodes);
  BitVector visited;
  visited.resize(m.nnodes, m.nnodes);
  visited.clear_all();
  for (int32_t i = 1; i <= m.ncells; ++i) {
    if ((i & 4095) == 0) interrupt_check(pdelink);
    if (!m.cell_live(i)) continue;
    mesh.load_element(ev.element, m.refcell[i]);
    ev.current = &ev.element->locator;
    for (int k = 1; k <= m.ndim + 1; ++k) {
      const int32_t n = m.nodix(i, k);
      // A node shared by several cells is evaluated once, in the first live cell that reaches it,
      // and so with that cell's region.
      if (n <= 0 || visited.test(n)) continue;
      // Evaluation takes place at the node's problem position, while the range records its
      // position in the plot.
      ev.current->localize(m.refpos[n]);
      if (oncutplane) ev.current->set_normal_xyz(cutplane.normal[0], cutplane.normal[1], cutplane.normal[2]);
      const int32_t r = ev.element->REGION;
      // A region without an expression of its own falls back on the first one. With neither, the
      // vector is zero and still counts in the range.
      const Tree* t = r >= 1 && r <= list.size() && list[r] ? list[r] : list.size() >= 1 ? list[1] : nullptr;
      DPoint3 V{0, 0, 0};
      if (t != nullptr && t->op != TreeOp::realzero) {
        try {
          if (t->valclass == ValClass::Complex) {
            DComplex z;
            ev.eval_complex_root(z, t);
            // A complex value is plotted as a vector, with the real part as x and the imaginary
            // part as y.
            V = DPoint3{z.re, z.im, 0};
          } else {
            for (int c = 1; c <= 2; ++c) {
              const Tree* part = t->leaf(c);
              if (t->op == TreeOp::vector && part && part->valclass != ValClass::Scalar)
                Parse_Error_at_tree(t, "Vector components must be scalar", nullptr, nullptr);
            }
            ev.eval_vec_root(V, t);
          }
        } catch (const RTException& x) {
          const Tree* at = ev.current_node;
          ThreadContext* tc = current_thread_context(ev.thread);
          FILE* f = tc && tc->debug_file ? tc->debug_file : stderr;
          // Without a current node there is no place in the input to report, so the exception goes
          // on unchanged.
          if (at == nullptr) {
            if (ev.context) print_tree(ev.context, f, "IN CONTEXT");
            throw;
          }
          const std::string text = x.message() ? x.message() : "";
          char title[600];
          std::snprintf(title, sizeof title, "BUILD_VECTOR_DATA: %s\nEVALUATING", text.c_str());
          print_tree(at, f, title);
          if (ev.context) print_tree(ev.context, f, "IN CONTEXT");
          Parse_Error_at_tree(at, text.c_str(), nullptr, nullptr);
        }
      }
      DPoint2 out{V.x, V.y};
      // On a cut plane, vectors of three components are first turned into the plane's own
      // coordinates; otherwise x and y are used as they are.
      if (oncutplane && depth >= 3) {
        DPoint3 q;
        project(q, V);
        out = DPoint2{q.x, q.y};
      }
      vectors[n] = out;
      const double mag = std::hypot(out.x, out.y);
      if (mag > range[3]) {
        range[3] = mag;
        range[6] = m.pos[n].x;
        range[7] = m.pos[n].y;
      }
      if (mag < range[1]) {
        range[1] = mag;
        range[4] = m.pos[n].x;
        range[5] = m.pos[n].y;
      }
      if ((n & 4095) == 0) interrupt_check(pdelink);
      visited.set(n);
    }
  }
  return true;
}
