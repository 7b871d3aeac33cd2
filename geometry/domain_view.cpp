// The domain's debug dump, its review and error views, and the curve
// flags of moving boundaries.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "base/trace.h"
#include "control/pde_data.h"
#include "equations/bc_table.h"
#include "equations/formulas.h"
#include "expr/modifier.h"
#include "expr/tree.h"
#include "expr/tree_vector.h"
#include "geometry/domain.h"
#include "geometry/domain_spec.h"
#include "geometry/domain_view.h"
#include "geometry/rk_trace.h"
#include "containers/points.h"
#include "solvers/variable_list.h"

// Writes the counts and bounds first, then any named extrusion surfaces, then every region, loop,
// face, edge and joint in number order. A null title or subtitle prints as an empty string.
void Domain::print_domain(FILE* f, const char* title, const char* subtitle) const {
  std::fprintf(f, "%s %s ", title ? title : "", subtitle ? subtitle : "");
  std::fprintf(f,
               "%dD DOMAIN @%p has %5d Regions, %5d Loops, %5d Faces, %5d Edges, %5d Joints, %d "
               "Periodics, %s %s\n",
               dimension, static_cast<const void*>(this), regions.count, loops.count, faces.count,
               edges.count, joints.count, periodics.count, zperiodic ? "ZPeriodic" : "",
               axial ? "Axial" : "");
  const DRect3& b = limits.box;
  std::fprintf(f, "Bounds (%g,%g,%g) (%g,%g,%g)\n\n", b.x0, b.y0, b.z0, b.x1, b.y1, b.z1);
  const int32_t ns = sheetnames.length();
  if (ns > 0) {
    int width = 0;
    // The longest surface name sets the column width, so the formulas after the colons line up.
    for (int32_t i = 1; i <= ns; ++i) width = std::max(width, sheetnames[i].length());
    for (int32_t i = 1; i <= ns; ++i) {
      std::fprintf(f, "Extrusion Surface %d %-*s", i, width, sheetnames[i].c_str());
      // The formula list may be absent or shorter than the name list; such a surface is printed by
      // name only.
      const Tree* t = sheetfuns && i <= sheetfuns->size() ? (*sheetfuns)[i] : nullptr;
      if (t) {
        std::fprintf(f, ": ");
        Tree::pretty_print(t, f);
      }
      std::fprintf(f, "\n");
      // Layer i is listed under surface i, the surface below it. With 3 surfaces and 2 layer
      // names, nothing follows surface 3.
      if (i <= layernames.length())
        std::fprintf(f, "          Layer     %s\n", layernames[i].c_str());
    }
    std::fprintf(f, "\n");
  }
  for (int32_t i = 1; i <= regions.count; ++i) regions[i]->print_region(f, *this);
  for (int32_t i = 1; i <= loops.count; ++i) loops[i]->print_loop(f, "", dimension);
  for (int32_t i = 1; i <= faces.count; ++i) faces[i]->print_face(f, *this);
  for (int32_t i = 1; i <= edges.count; ++i) edges[i]->print_edge(f, *this);
  for (int32_t i = 1; i <= joints.count; ++i) joints[i]->print_joint(f, *this);
}

// ---- review and error views ----

DomainView::Factory DomainView::factory = nullptr;

// Callers must test the result: it is null without a factory, without a handle, or when the handle
// no longer leads to a problem.
std::unique_ptr<DomainView> DomainView::for_problem(ProblemHandle problem) {
  if (!factory || !problem || !*problem) return nullptr;
  return std::unique_ptr<DomainView>(factory(problem));
}

// Numbers out of range and edges that are not live are skipped silently, so callers can pass edge
// numbers straight from loop lists.
void Domain::show_edge(DomainView& v, int32_t k, int colour, bool marks) const {
  if (k < 1 || k > edges.count) return;
  const Edge& e = *edges[k];
  if (!e.live_edge()) return;
  // The feature colour wins over the colour asked for, and a colour below 1 means the view's
  // default. With marks on, the mark colour of a periodic edge then overrides both.
  int pen = (e.flags & edge_feature) ? v.feature_colour() : colour < 1 ? v.default_colour() : colour;
  // Any one of these signs makes the edge periodic: its flag, a first map entry or a periodic
  // image.
  const bool periodic = (e.flags & edge_periodic) != 0 || e.maps[0] != 0 || e.pimage != 0;
  if (marks && periodic) pen = v.mark_colour();
  v.set_pen_color(pen);
  if (marks) {
    v.set_font(70, 0, 0);
    v.set_text_align(0.5, 0.5);
    v.set_text_color(pen);
    v.text_xy("O", e.jx(1), e.jy(1));
    v.text_xy("O", e.jx(2), e.jy(2));
  }
  switch (e.shape) {
    case edge_line:
      v.line_xy(e.jx(1), e.jy(1), e.jx(2), e.jy(2));
      break;
    case edge_arc:
    case edge_erc: {
      // A zero second radius means a circle, so r1 stands for both. With r1 = 2 and r2 = 0, a = b
      // = 2 and the strokes are limited to 0.03 * 2 * 2 = 0.12.
      const double a = std::fabs(e.arc.r1), b = std::fabs(e.arc.r2 != 0 ? e.arc.r2 : e.arc.r1);
      v.arc_polyline(DPoint2{e.jx(1), e.jy(1)}, a, b, e.arc.start, e.arc.sweep,
                     0.03 * 2 * std::fmin(a, b), e.arc.tilt);
      break;
    }
    case edge_cubic: {
      DPoint2 p{e.jx(1), e.jy(1)}, q;
      // The cubic is drawn as ten chords between points at equal distances along the edge: a
      // length of 5 gives a point every 0.5. Each chord starts where the last one ended.
      for (int i = 1; i <= 10; ++i) {
        e.point_at_distance(q, e.length * i / 10.0);
        v.line_xy(p.x, p.y, q.x, q.y);
        p = q;
      }
      break;
    }
    case edge_implicit:
      // An implicit edge is drawn from its traced points, so one without a tracer leaves no
      // stroke, though its marks still appear.
      if (e.implicit.tracer) {
        const DPoint2Vector& pts = e.implicit.tracer->points;
        for (int32_t i = 2; i <= pts.size(); ++i)
          v.line_xy(pts[i - 1].x, pts[i - 1].y, pts[i].x, pts[i].y);
      }
      break;
    default:
      break;
  }
  if (marks && periodic) {
    DPoint2 m;
    e.point_at_distance(m, 0.5 * e.length);
    v.text_xy("P", m.x, m.y);
  }
}

// Edges are reached through the regions' loops, so an edge shared by two regions is drawn twice
// and keeps the later region's colour. A negative colour gives each region its own level colour.
void Domain::show_domain(DomainView& v, int colour, bool marks) const {
  KX_TRACE_THREAD("Domain::show_domain", thread);
  for (int32_t r = 1; r <= regions.count; ++r) {
    const int c = colour < 0 ? v.level_colour(r, regions.count) : colour;
    const Region& reg = *regions[r];
    for (int32_t l = 1; l <= reg.loops.size(); ++l) {
      const int32_t loop = reg.loops[l];
      if (loop < 1 || loop > loops.count) continue;
      const LVector& list = loops[loop]->edges;
      for (int32_t i = 1; i <= list.size(); ++i)
        show_edge(v, list[i] < 0 ? -list[i] : list[i], c, marks);
    }
  }
}

// Selects edges by the region on their left or right rather than through loops, so each edge is
// drawn once at most.
void Domain::show_region(DomainView& v, int32_t r, bool marks) const {
  KX_TRACE_THREAD("Domain::show_region", thread);
  if (r < 1 || r > regions.count) return;
  const int c = v.level_colour(r, regions.count);
  const double* b = regions[r]->box;
  // The box keeps x, y, z of one corner in 0 to 2 and of the other in 3 to 5; the z entries 2 and
  // 5 are not needed in this plane view.
  v.set_frame_margins(b[0], b[1], b[3], b[4]);
  v.axes();
  for (int32_t k = 1; k <= edges.count; ++k)
    if (edges[k]->left == r || edges[k]->right == r) show_edge(v, k, c, marks);
}

// Drawing is optional but the pause is not: without a view the message still reaches pause_quit.
// The result is always 0.
int Domain::show_error_view(const DPoint2& p, const char* mark, const char* message) {
  KX_TRACE_THREAD("Domain::show_error_view", thread);
  PDEData* problem = owner ? *owner : nullptr;
  if (std::unique_ptr<DomainView> v = DomainView::for_problem(owner)) {
    v->explode();
    const DRect3& b = limits.box;
    // problem needs no test here, because for_problem gives a view only when the handle leads to a
    // problem.
    v->frame(b.x0, b.y0, b.x1, b.y1, problem->axis_labels[0].c_str(),
             problem->axis_labels[1].c_str());
    show_domain(*v, -1, true);
    v->set_text_align(0.5, 0.5);
    v->set_text_color(v->mark_colour());
    v->set_font(40, 0, 0);
    v->text_xy(mark, p.x, p.y);
    v->swap_redraw();
  }
  if (problem) {
    problem->pause_quit(message, false);
    // Reached only if pause_quit returns.
    problem->autotransfer = 0;
  }
  return 0;
}

void DomainSpec::cross_layers(int32_t k, const DPoint2& p, const char* word, const char* hint) {
  KX_TRACE_THREAD("DomainSpec::cross_layers", thread);
  char text[512];
  if (hint)
    std::snprintf(text, sizeof text, "Surfaces %d and %d %s at (%g,%g)\n%s\n", k, k + 1, word, p.x,
                  p.y, hint);
  else
    std::snprintf(text, sizeof text, "Surfaces %d and %d %s at (%g,%g)\n", k, k + 1, word, p.x, p.y);
  // Layer k lies between surfaces k and k + 1, so its domain shows the spot best. For k = 3 the
  // text names surfaces 3 and 4 and layer domain 3 is drawn, if it exists.
  Domain* layer = k >= 1 && k <= layerdomains.count ? layerdomains[k] : nullptr;
  (layer ? layer : this)->show_error_view(p, "X", text);
}

// ---- moving boundaries ----

namespace {

// Whether a condition of the set moves with the mesh: a variable linked to
// the motion whose condition is not constant.
bool moves_with_mesh(PDEData& p, int32_t set) {
  // Set numbers start at 1; zero or less means no condition is attached, which counts as not
  // moving.
  if (set <= 0 || !p.formulas || !p.variables) return false;
  BCTable& t = p.formulas->bcs;
  if (set > t.sets.size()) return false;
  const NVector& row = t.sets[set];
  Modifier classifier(&p, 0, 0);
  for (int32_t v = 1; v <= row.size(); ++v) {
    BCRecord* r = t.record(row[v]);
    // The position in the row is also the variable number, so entries without a record or past the
    // last variable are passed over.
    if (!r || v > p.variables->count()) continue;
    if (p.variables->at(v)->move_coordinate <= 0) continue;
    // The comparison relies on the order of RHSClass: everything up to Constex counts as constant.
    // One moving condition settles the answer for the whole set.
    if (classifier.classify_rhs(r->tree) > RHSClass::Constex) return true;
  }
  return false;
}

}  // namespace

// Flags are only added here, never cleared, so edges already marked as curves stay so.
void Domain::warp_edges() {
  KX_TRACE_THREAD("Domain::warp_edges", thread);
  if (!owner || !*owner) return;
  for (int32_t k = 1; k <= edges.count; ++k)
    if (moves_with_mesh(**owner, edges[k]->bcset)) edges[k]->flags |= edge_curve;
}

// A moving face also marks the edges of its loops as curves, even those whose own condition set
// does not move.
void Domain::warp_faces() {
  KX_TRACE_THREAD("Domain::warp_faces", thread);
  if (!owner || !*owner) return;
  for (int32_t f = 1; f <= faces.count; ++f) {
    Face& face = *faces[f];
    if (!moves_with_mesh(**owner, face.bcset)) continue;
    face.curved = 1;
    for (int32_t l = 1; l <= face.loops.size(); ++l) {
      const int32_t loop = face.loops[l] < 0 ? -face.loops[l] : face.loops[l];
      if (loop < 1 || loop > loops.count) continue;
      const LVector& list = loops[loop]->edges;
      for (int32_t i = 1; i <= list.size(); ++i) {
        // The sign in a loop list is not part of the edge number: -7 and 7 both mean edge 7.
        const int32_t m = list[i] < 0 ? -list[i] : list[i];
        if (m >= 1 && m <= edges.count) edges[m]->flags |= edge_curve;
      }
    }
  }
}
