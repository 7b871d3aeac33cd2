// The status view: the mesh or the domain in the status drawing of the
// job, remembered in the problem for the redraws.
//
// The problem's headers come first: the mesh's node kinds Joint, Edge and
// Face would hide the domain's classes of those names.
#include "control/pde_data.h"

#include <cstdio>
#include <memory>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/owned_part.h"
#include "control/run_drivers.h"
#include "drawing/drawing.h"
#include "drawing/palette.h"
#include "drawing/plot_style.h"
#include "drawing/view_point.h"
#include "equations/evaluator.h"
#include "geometry/domain.h"
#include "geometry/domain_spec.h"
#include "geometry/domain_view.h"
#include "mesh/model/core_mesh.h"
#include "plots/plot_faces.h"
#include "plots/plot_status_view.h"

namespace {

// Holds the plot lock on a job thread; on the main thread only when it is
// free (a rotation never waits for a plot pass).
class StatusLock {
 public:
  // The lock may be refused, so a user must test held() before touching the remembered view or the
  // drawing.
  explicit StatusLock(PDEData& p) : p_(p) {
    if (is_current_thread(kGuiThreadSlot)) {
      held_ = p.plotlock.try_lock("status_mesh", kGuiThreadSlot);
    } else {
      held_ = p.plotlock.lock("status_mesh", p.thread_slot);
    }
  }
  ~StatusLock() {
    // Unlocks only what this guard obtained; after a refused try_lock the lock belongs to another
    // holder and must stay with it.
    if (held_) p_.plotlock.unlock("status_mesh");
  }
  // A copy would release the same lock a second time.
  StatusLock(const StatusLock&) = delete;
  StatusLock& operator=(const StatusLock&) = delete;
  bool held() const { return held_; }

 private:
  PDEData& p_;
  bool held_ = false;
};

// k counts from 1. A problem with fewer names yields an empty text, never null, so the result can
// go straight to the drawing calls.
const char* axis_name(const PDEData& pde, int k) {
  return pde.coordinate_names.length() >= k ? pde.coordinate_names[k].c_str() : "";
}

// A caption in the page coordinates of the data list.
void page_caption(FDrawing& d, const BString& caption, double x, double y, bool title_font) {
  d.select_list(1);
  // Replaces the world coordinates with a unit square, so x and y are fractions of the page: 0.05,
  // 0.95 is near one corner whatever the mesh's size. Anything in mesh coordinates must therefore
  // be drawn before the caption.
  d.set_world_xy(false, 0, 0, 1, 1);
  if (title_font) {
    d.set_text_color(program_palette().pen(Palette::kBlack), 0);
    d.set_title_font(0);
  } else {
    d.set_label_font(0);
  }
  d.set_text_align(0, 0.5);
  d.text_xy(caption.c_str(), x, y);
}

// The 3-D face view of the remembered mesh.
void face_view(PDEData& pde, FDrawing& d, CoreMesh& mesh) {
  // Made on first use and then kept in the problem, so later draws start from the same viewpoint.
  if (!pde.status_view) pde.status_view = create_owned_part<ViewPoint>(pde.handle);
  if (!pde.status_view) Exec_Error("DoPlot::status_mesh: the problem has no status viewpoint");
  if (!pde.evaluator) Exec_Error("DoPlot::status_mesh: the problem has no evaluator");
  show_3d_mesh(mesh, d, *pde.status_view, *pde.evaluator, pde.paintgrid != 0, true, true,
               pde.status_values[0], pde.status_values[1], pde.status_colours,
               pde.status_fixed_colour, pde.status_draw_flag != 0);
}

// The 2-D drawing of the mesh over its box, then the domain's boundaries.
void flat_view(PDEData& pde, FDrawing& d, CoreMesh& mesh) {
  d.select_list(1);
  // The low corner is at indices 0 and 1, the high corner at 3 and 4; index 2 is passed over
  // because this view is flat.
  const DRect2 world{mesh.bounds[0], mesh.bounds[1], mesh.bounds[3], mesh.bounds[4]};
  // Written as negated comparisons so that a NaN bound is refused as well as an empty box. With x
  // from 2 to 2 nothing is drawn here, but the caller still adds the caption.
  if (!(world.x1 > world.x0) || !(world.y1 > world.y0)) return;
  mesh.show_mesh(d, world, nullptr, axis_name(pde, 1), axis_name(pde, 2), mesh.cellreg,
                 pde.paintgrid != 0);
  // The mesh's own domain wins; the problem's is only the fallback.
  Domain* domain = mesh.domain ? mesh.domain : pde.domain;
  if (!domain) return;
  if (std::unique_ptr<DomainView> v = DomainView::for_problem(pde.handle))
    domain->show_domain(*v, v->default_colour(), false);
}

// The remembered mesh view into the status drawing.
void draw_mesh_view(PDEData& pde, FDrawing& d, bool redraw) {
  // Dereferenced without a test: callers set or check status_mesh first, and hold the plot lock.
  CoreMesh& mesh = *pde.status_mesh;
  d.select_list(1);
  if (pde.status_mode == 3)
    face_view(pde, d, mesh);
  else
    flat_view(pde, d, mesh);
  if (pde.status_has_caption) {
    if (redraw)
      page_caption(d, pde.status_caption, 0.1, 1.0, true);
    else
      page_caption(d, pde.status_caption, 0.05, 0.95, false);
  }
}

// The layered domain behind a domain view: the domain itself, or
// the problem's for its 3-D domain; null for a plane domain.
DomainSpec* layered_spec(PDEData& pde, Domain& domain) {
  // A layered domain that has no surfaces yet does not return here; it falls through to the flag
  // test below.
  if (DomainSpec* spec = dynamic_cast<DomainSpec*>(&domain))
    if (spec->sheetdomains.count > 0) return spec;
  if (domain.layered_flag && pde.domain_spec && pde.domain_spec->sheetdomains.count > 0)
    return pde.domain_spec;
  return nullptr;
}

// Needs status_domain set and the plot lock held. A layered domain is drawn in 3-D and returns
// early; any other goes through a DomainView, and without one only the caption appears.
void draw_domain_view(PDEData& pde, FDrawing& d) {
  Domain& domain = *pde.status_domain;
  d.select_list(1);
  if (DomainSpec* spec = layered_spec(pde, domain)) {
    if (!pde.status_view) pde.status_view = create_owned_part<ViewPoint>(pde.handle);
    if (!pde.status_view) Exec_Error("DoPlot::draw_status_domain: the problem has no status viewpoint");
    draw_spec_domain(pde, *spec, d, *pde.status_view);
    d.setrotatable(1);
    if (pde.status_has_marker) {
      d.set_text_align(0.5, 0.5);
      d.set_font_size(50, 0);
      d.text3(pde.status_marker, "X");
    }
    if (pde.status_has_caption) page_caption(d, pde.status_caption, 0.1, 1.0, true);
    return;
  }
  if (std::unique_ptr<DomainView> v = DomainView::for_problem(pde.handle)) {
    const DRect3& b = domain.limits.box;
    // A box without area only loses its frame and axis names; the domain is still shown.
    if (b.x1 > b.x0 && b.y1 > b.y0)
      v->frame(b.x0, b.y0, b.x1, b.y1, axis_name(pde, 1), axis_name(pde, 2));
    domain.show_domain(*v, -1, true);
    if (pde.status_has_marker) {
      v->set_text_align(0.5, 0.5);
      v->set_font(50, 0, 0);
      // The plane view uses the marker's x and y and drops its z.
      v->text_xy("X", pde.status_marker.x, pde.status_marker.y);
    }
  }
  d.setrotatable(1);
  if (pde.status_has_caption) page_caption(d, pde.status_caption, 0.1, 1.0, true);
}

void set_caption(PDEData& pde, const char* caption) {
  // The flag, not the text, decides whether a caption is drawn; a null pointer is never handed to
  // the string.
  pde.status_has_caption = caption != nullptr;
  pde.status_caption.assign_cstr(caption ? caption : "");
}

}  // namespace

void draw_spec_domain(PDEData& pde, DomainSpec& spec, FDrawing& d, ViewPoint& view) {
  KX_TRACE("DoPlot::draw_spec_domain");
  // update() works on a local box, leaving the limits of the domain as they were.
  DBounds box = spec.limits;
  box.update();
  // Only x and y are tested, so a box that is flat in z still gets drawn.
  if (!(box.box.x1 > box.box.x0) || !(box.box.y1 > box.box.y0)) return;
  d.set_box3(box, 0, true, true, 1.1);
  d.set_view(view);
  d.box3_frame(box, axis_name(pde, 1), axis_name(pde, 2), axis_name(pde, 3), false);
  const int32_t n = spec.sheetdomains.count;
  const Domain* solid = pde.domain3d;
  auto line = [&](const DPoint3& a, const DPoint3& b) { d.line3(a, b); };
  auto text = [&](const DPoint3& at, const char* t) { d.text3(at, t); };
  for (int32_t s = 1; s <= n; ++s) {
    // The colour follows the surface's place among n, and the vertical edges drawn later in the
    // same pass keep it.
    const int colour = PlotStyle::level_color(d.style, s, n);
    d.set_pen_color(colour);
    d.set_text_color(colour, 0);
    d.set_text_align(0.5, 0.5);
    const Domain& sheet = *spec.sheetdomains[s];
    for (int32_t i = 1; i <= sheet.edges.count; ++i) {
      // The word class makes the compiler look for the type even where another name Edge hides it.
      const class Edge& e = *sheet.edges[i];
      if (e.live_edge()) e.draw_edge(line, text, i);
    }
    // The vertical edges of the layer above, once the 3-D domain has them.
    if (s == n || !solid || s > spec.layerdomains.count) continue;
    const Domain& layer = *spec.layerdomains[s];
    for (int32_t j = 1; j <= layer.vedge.size(); ++j) {
      const int32_t v = layer.vedge[j];
      // The range test must come before the lookup, as edge numbers count from 1; an entry of 0
      // means no drawing for that place.
      if (v < 1 || v > solid->edges.count || !solid->edges[v]->live_edge()) continue;
      const class Edge& e = *solid->edges[v];
      const class Joint& a = *solid->joints[e.joint1];
      const class Joint& b = *solid->joints[e.joint2];
      const DPoint3 pa{a.pos[0], a.pos[1], a.pos[2]}, pb{b.pos[0], b.pos[1], b.pos[2]};
      d.line3(pa, pb);
      char label[24];
      std::snprintf(label, sizeof label, "e%d", v);
      // The edge label sits at the midpoint: ends at z 0 and 2 put it at z 1.
      d.text3(DPoint3{0.5 * (pa.x + pb.x), 0.5 * (pa.y + pb.y), 0.5 * (pa.z + pb.z)}, label);
      std::snprintf(label, sizeof label, "j%d", e.joint1);
      d.text3(pa, label);
      // Each layer labels the lower joints, and only the topmost adds the upper ones. With n = 3,
      // layer 1 labels joint1 and layer 2 labels both ends.
      if (s == n - 1) {
        std::snprintf(label, sizeof label, "j%d", e.joint2);
        d.text3(pb, label);
      }
    }
  }
}

void install_sheets_view() {
  // The lambda captures nothing and finds its problem through the domain's owner. Without a
  // problem, status drawing or viewpoint it returns quietly instead of raising an error.
  DomainSpec::sheets_view = [](DomainSpec& spec, const DPoint3& marker) {
    PDEData* pde = spec.owner ? *spec.owner : nullptr;
    if (!pde || !pde->status_drawing) return;
    if (!pde->status_view) pde->status_view = create_owned_part<ViewPoint>(pde->handle);
    if (!pde->status_view) return;
    // The default view is copied first, since eye_from_box then adjusts the copy to the domain's
    // limits.
    if (pde->default_view) *pde->status_view = *pde->default_view;
    const Domain* domain = pde->domain ? pde->domain : &spec;
    pde->status_view->eye_from_box(domain->limits, true);
    draw_status_domain(*pde, spec, "Domain", 0, 0, &marker);
  };
}

void status_mesh(PDEData& pde, CoreMesh& mesh, int kind, const char* caption, int32_t region,
                 int32_t layer, int colour_count, int fixed_colour, bool draw_flag) {
  KX_TRACE("DoPlot::status_mesh");
  // Resolved before the test below, so kind 0 on a 1-D mesh becomes 1 and shows nothing.
  if (kind == 0) kind = mesh.ndim;
  if (kind == 1 || !pde.status_drawing) return;
  StatusLock lock(pde);
  if (!lock.held()) return;
  // Remembered first: the drawing reads the view from the problem, as the
  // redraws do.
  pde.status_mode = kind;
  pde.status_is_domain = 0;
  // The address is remembered, not a copy, so the mesh must outlive this view or be replaced by a
  // later one. Clearing status_domain keeps just one of the two pointers set.
  pde.status_mesh = &mesh;
  pde.status_domain = nullptr;
  set_caption(pde, caption);
  pde.status_values[0] = region;
  pde.status_values[1] = layer;
  pde.status_colours = colour_count;
  pde.status_fixed_colour = fixed_colour;
  pde.status_draw_flag = draw_flag ? 1 : 0;
  pde.status_has_marker = 0;
  FDrawing& d = *pde.status_drawing;
  draw_mesh_view(pde, d, false);
  // Only the face view has a viewpoint to turn; the flat drawing switches rotation off again after
  // an earlier 3-D view.
  d.setrotatable(kind == 3 ? 1 : 0);
  d.swap_redraw();
  d.set_window_mode(2);
}

void draw_status_domain(PDEData& pde, Domain& domain, const char* caption, int32_t value1,
                        int32_t value2, const DPoint3* marker) {
  KX_TRACE("DoPlot::draw_status_domain");
  if (!pde.status_drawing) return;
  StatusLock lock(pde);
  if (!lock.held()) return;
  pde.status_is_domain = 1;
  pde.status_mesh = nullptr;
  pde.status_domain = &domain;
  set_caption(pde, caption);
  pde.status_values[0] = value1;
  pde.status_values[1] = value2;
  // The flag tells a missing marker from a real one at the origin, as both store zeros.
  pde.status_has_marker = marker != nullptr;
  pde.status_marker = marker ? *marker : DPoint3{0, 0, 0};
  FDrawing& d = *pde.status_drawing;
  draw_domain_view(pde, d);
  d.swap_redraw();
}

void redraw_status_mesh(PDEData& pde) {
  KX_TRACE("DoPlot::redraw_status_mesh");
  if (!pde.status_drawing) return;
  StatusLock lock(pde);
  if (!lock.held()) return;
  FDrawing& d = *pde.status_drawing;
  // Chooses which pointer is valid; a null one means there is nothing to repeat. The remembered
  // state is read here, not reset.
  if (pde.status_is_domain) {
    if (!pde.status_domain) return;
    draw_domain_view(pde, d);
    d.swap_redraw();
    return;
  }
  if (!pde.status_mesh) return;
  draw_mesh_view(pde, d, true);
  d.swap_redraw();
}

void install_status_view() {
  // Starts from the current table and changes two entries, so drivers installed earlier by others
  // are kept.
  RunDrivers d = run_drivers();
  d.status_mesh = status_mesh;
  d.redraw_status_mesh = redraw_status_mesh;
  install_run_drivers(d);
  install_sheets_view();
}
