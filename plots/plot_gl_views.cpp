// The OpenGL contour and mesh views. Each face is sent as four triangles
// over its three corners and three mid-side points, so a curved cell or a
// quadratic field shows its bend; vertices are shared per node within one
// colour group (a region or material), never across groups, and each face
// edge is sent once as two segments through its mid-side point.
//
// The problem's headers come first: the mesh's node kinds Joint, Edge and
// Face would hide the domain's classes of those names.
#include "control/pde_data.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "drawing/drawing.h"
#include "drawing/plot_style.h"
#include "drawing/view_point.h"
#include "equations/element.h"
#include "equations/evaluator.h"
#include "geometry/domain.h"
#include "mesh/model/comp_mesh.h"
#include "plots/plot.h"
#include "plots/plot_base.h"
#include "plots/plot_faces.h"
#include "plots/plot_gl_views.h"
#include "plots/plot_support.h"
#include "plots/plot_surface.h"
#include "solvers/locator.h"

using namespace plot_support;

namespace {

int32_t region_count(const CoreMesh& mesh) {
  if (mesh.ndim == 3 && mesh.domain && mesh.domain->regions.count > 0)
    return mesh.domain->regions.count;
  int32_t n = 1;
  for (int32_t c = 1; c <= mesh.ncells; ++c)
    if (mesh.cell_live(c)) n = std::max(n, mesh.cellreg[c]);
  return n;
}

// The tree of a per-region list for a cell of region r (the first entry
// stands for regions without their own).
const Tree* for_region(const TreeVector& list, int32_t r) {
  if (r >= 1 && r <= list.size() && list[r]) return list[r];
  return list.size() >= 1 ? list[1] : nullptr;
}

// A value span that can be divided by: an all-equal field still gets one.
double usable_span(double lo, double hi) {
  const double span = hi - lo;
  if (span > 0 && std::isfinite(span)) return span;
  const double m = std::max(std::fabs(lo), std::fabs(hi));
  return m > 0 && std::isfinite(m) ? 0.1 * m : 1.0;
}

// What the vertices of a GL view are placed at and carry.
struct VertexSource {
  // Per-region position lists (x, y, z); null entries keep the mesh's.
  const TreeVector* lists[3] = {nullptr, nullptr, nullptr};
  // Single position trees (a distorted grid); used when lists are not.
  const Tree* single[3] = {nullptr, nullptr, nullptr};
  // The value shown (per region); null: none.
  const TreeVector* value = nullptr;
};

// The arrays of one drawing.
struct GLArrays {
  SPoint4Vector vertices;
  LPoint3Vector triangles;
  LPointVector lines;
  std::vector<double> values;  // per vertex, 0-based
  DRect3 box{1e300, 1e300, 1e300, -1e300, -1e300, -1e300};

  void extend(const DPoint3& p) {
    box.x0 = std::min(box.x0, p.x);
    box.y0 = std::min(box.y0, p.y);
    box.z0 = std::min(box.z0, p.z);
    box.x1 = std::max(box.x1, p.x);
    box.y1 = std::max(box.y1, p.y);
    box.z1 = std::max(box.z1, p.z);
  }
};

uint64_t pair_key(int32_t a, int32_t b) {
  if (a > b) std::swap(a, b);
  return (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b);
}

// Fills the arrays from the faces, grouped by group_of(cell) in the order
// the groups first appear; colour_of(cell) is stored in every vertex of the
// cell's faces (0 when the caller colours vertices by value later).
template <class Group, class Colour>
void build_arrays(CoreMesh& mesh, const LBVector& faces, const VertexSource& src, bool lines,
                  Evaluator& ev, Group group_of, Colour colour_of, GLArrays& out) {
  ev.bind_mesh(&mesh);
  Element& element = *ev.element;
  Locator& loc = element.locator;
  // The faces of each group, in face order.
  std::vector<int> group_ids;
  std::unordered_map<int, std::vector<int32_t>> members;
  for (int32_t i = 1; i <= faces.size(); ++i) {
    const int32_t c = faces.index[i];
    if (c < 1 || c > mesh.ncells || !mesh.cell_live(c)) continue;
    const int g = group_of(c);
    auto it = members.find(g);
    if (it == members.end()) {
      group_ids.push_back(g);
      it = members.emplace(g, std::vector<int32_t>()).first;
    }
    it->second.push_back(i);
  }
  out.vertices.resize(0, std::max(16, faces.size() * 3));
  out.triangles.resize(0, std::max(16, faces.size() * 4));
  out.lines.resize(0, lines ? std::max(16, faces.size() * 3) : 0);
  std::unordered_set<uint64_t> edge_marks;
  std::unordered_map<int32_t, int32_t> corner_vertex;
  std::unordered_map<uint64_t, int32_t> mid_vertex;
  int32_t visited = 0;
  for (int g : group_ids) {
    corner_vertex.clear();
    mid_vertex.clear();
    for (int32_t i : members[g]) {
      if ((++visited & 4095) == 0 && mesh.owner) mesh.owner->check_interrupt();
      const int32_t c = faces.index[i];
      const int f = faces.value[i];
      mesh.load_element(&element, c);
      ev.current = &loc;
      const int32_t r = mesh.cellreg[c];
      const int colour = colour_of(c);
      // Local vertex numbers of the face's corners (a 2-D cell is its own
      // face, f = 0).
      int local[3];
      for (int k = 0; k < 3; ++k) local[k] = f >= 1 && f <= 4 ? kTetFace[f][k] : k + 1;
      auto make_vertex = [&](const double* L) {
        loc.set_local(L);
        double p[3] = {loc.x, loc.y, loc.z};
        if (mesh.ndim < 3) p[2] = 0;
        for (int k = 0; k < 3; ++k) {
          const Tree* t = src.lists[k] ? for_region(*src.lists[k], r) : src.single[k];
          if (t) p[k] = ev.eval(t);
        }
        const double v = src.value ? ev.eval(for_region(*src.value, r)) : 0.0;
        const DPoint3 at{p[0], p[1], p[2]};
        out.extend(at);
        out.vertices.push(SPoint4{static_cast<float>(at.x), static_cast<float>(at.y),
                                  static_cast<float>(at.z), static_cast<float>(colour)});
        out.values.push_back(v);
        return out.vertices.size();
      };
      int32_t node[3], corner[3], mid[3];
      for (int k = 0; k < 3; ++k) {
        node[k] = mesh.nodix(c, local[k]);
        auto it = corner_vertex.find(node[k]);
        if (it != corner_vertex.end()) {
          corner[k] = it->second;
          continue;
        }
        double L[4] = {0, 0, 0, 0};
        L[local[k] - 1] = 1;
        corner[k] = make_vertex(L);
        corner_vertex.emplace(node[k], corner[k]);
      }
      // Mid-side point k lies between the face corners other than k.
      static const int kEnds[3][2] = {{1, 2}, {2, 0}, {0, 1}};
      for (int k = 0; k < 3; ++k) {
        const int a = kEnds[k][0], b = kEnds[k][1];
        const uint64_t key = pair_key(node[a], node[b]);
        auto it = mid_vertex.find(key);
        if (it != mid_vertex.end()) {
          mid[k] = it->second;
          continue;
        }
        double L[4] = {0, 0, 0, 0};
        L[local[a] - 1] = 0.5;
        L[local[b] - 1] = 0.5;
        mid[k] = make_vertex(L);
        mid_vertex.emplace(key, mid[k]);
      }
      out.triangles.push(LPoint3{corner[0], mid[2], mid[1]});
      out.triangles.push(LPoint3{mid[1], mid[2], mid[0]});
      out.triangles.push(LPoint3{mid[2], corner[1], mid[0]});
      out.triangles.push(LPoint3{mid[1], mid[0], corner[2]});
      if (!lines) continue;
      for (int k = 0; k < 3; ++k) {
        const int a = kEnds[k][0], b = kEnds[k][1];
        if (!edge_marks.insert(pair_key(node[a], node[b])).second) continue;
        out.lines.push(LPoint{corner[a], mid[k]});
        out.lines.push(LPoint{mid[k], corner[b]});
      }
    }
  }
}

// The box of the vertices as the plot keeps it.
void keep_box(Plot& plot, const GLArrays& a) {
  plot.databox.init();
  if (a.vertices.size() == 0) return;
  plot.databox.extend_xyz(a.box.x0, a.box.y0, a.box.z0);
  plot.databox.extend_xyz(a.box.x1, a.box.y1, a.box.z1);
  plot.databox.update();
}

// Box, triangles and (when there are any) lines into the data list.
void send_arrays(FDrawing& d, GLArrays& a, const Plot& plot) {
  d.select_list(1);
  DRect3 box = plot.databox.box;
  d.gl_bound_box(box);
  d.gl_triangles(a.vertices, a.triangles);
  if (a.lines.size() > 0) d.gl_indexed_lines(a.lines);
}

// The viewpoint caption as the last title line while the legend is drawn.
class CaptionLine {
 public:
  explicit CaptionLine(Plot& plot) : plot_(plot) {
    BString caption;
    if (plot.view) view_string(caption, *plot.view);
    plot.names.push(caption);
  }
  ~CaptionLine() {
    if (plot_.names.length() > 0)
      plot_.names.resize(plot_.names.length() - 1, plot_.names.length());
  }
  CaptionLine(const CaptionLine&) = delete;
  CaptionLine& operator=(const CaptionLine&) = delete;

 private:
  Plot& plot_;
};

// The computational mesh a GL view draws, made the domain's reference mesh.
CompMesh& view_mesh(Plot& plot, Evaluator* evaluator, const char* who) {
  PDEData* pde = problem_of(plot);
  if (!evaluator || !pde || !pde->mesh || !plot.drawing || !plot.plotbase) {
    char text[96];
    std::snprintf(text, sizeof text, "%s: no problem to plot", who);
    Exec_Error(text);
  }
  plot.plotbase->refmesh = pde->mesh;
  return *pde->mesh;
}

void domain_faces(const CompMesh& mesh, const PlotBase& domain, LBVector& faces) {
  gl_face_list(mesh, faces, domain.OnRegion.size() > 0 ? &domain.OnRegion : nullptr,
               domain.OnLayer.size() > 0 ? &domain.OnLayer : nullptr);
}

}  // namespace

void gl_face_list(const CoreMesh& mesh, LBVector& out, const NVector* regions,
                  const NVector* layers) {
  KX_TRACE("DoPlot::gl_face_list");
  if (mesh.ndim == 3) {
    surface_list(mesh, out, regions, layers);
    return;
  }
  out.resize(0, std::max(16, mesh.ncells));
  for (int32_t c = 1; c <= mesh.ncells; ++c) {
    if (!mesh.cell_live(c)) continue;
    if (regions && !list_holds(*regions, mesh.cellreg[c])) continue;
    out.push(c, 0);
  }
}

void glcontour_plot(Plot& plot, CoreMesh& mesh, const LBVector& faces, Evaluator& ev,
                    DVector& levels, int count) {
  KX_TRACE("Plot::glcontour_plot");
  if (!plot.drawing) return;
  FDrawing& d = *plot.drawing;
  d.set_style(plot.style);
  if (plot.exprlists.size() < 1) Exec_Error("GLContourPlot: plot data not analysed");
  VertexSource src;
  const PlotBase* domain = plot.plotbase;
  if (domain && domain->gonxtree) {
    src.single[0] = domain->gonxtree;
    src.single[1] = domain->gonytree;
    src.single[2] = domain->gonztree;
  }
  src.value = &plot.exprlists[1];
  GLArrays a;
  build_arrays(
      mesh, faces, src, plot.nolines == 0, ev, [&](int32_t c) { return mesh.cellreg[c]; },
      [](int32_t) { return 0; }, a);
  // The value range of the vertices, widened by 0.5 % on both sides; an
  // all-equal field is centred in a span of a tenth of its value.
  double lo = 1e300, hi = -1e300;
  for (double v : a.values) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  if (a.values.empty()) lo = hi = 0;
  const double diff = hi - lo;
  if (diff > 0 && std::isfinite(diff)) {
    lo -= 0.005 * diff;
    hi += 0.005 * diff;
  } else {
    const double span = usable_span(lo, hi);
    lo -= 0.5 * span;
    hi = lo + span;
  }
  if (count > 0) {
    levels.resize(0, count + 8);
    Drawing::linear_tick_list(count, levels, true, plot.fixedrange != 0, lo, hi);
  } else if (levels.size() > 0) {
    lo = levels[1];
    hi = levels[levels.size()];
    plot.fixedrange = 1;
  }
  double* r = plot.range[0];
  r[1] = lo;
  r[3] = hi;
  const int L = std::max<int32_t>(levels.size(), 1);
  const double span = usable_span(lo, hi);
  for (int32_t v = 1; v <= a.vertices.size(); ++v) {
    const double value = a.values[static_cast<size_t>(v - 1)];
    const double t = (value - lo) * L / span + 1;
    const int level = std::isfinite(t) ? static_cast<int>(std::clamp(t, -1e6, 1e6)) : 1;
    a.vertices[v].w = static_cast<float>(PlotStyle::level_color(plot.style, level, L));
  }
  keep_box(plot, a);
  d.select_list(2);
  const bool logv = (plot.logaxes & Drawing::kLogZ) != 0;
  d.color_legend(levels, plot.minmax != 0, logv, true, &plot.names, lo, hi, 0);
  send_arrays(d, a, plot);
}

void glmesh_plot(Plot& plot, CoreMesh& mesh, const LBVector& faces, Evaluator& ev) {
  KX_TRACE("GLMeshPlot::glmesh_plot");
  if (!plot.drawing) return;
  FDrawing& d = *plot.drawing;
  d.set_style(plot.style);
  VertexSource src;
  for (int k = 1; k <= 3 && k <= plot.exprlists.size(); ++k) src.lists[k - 1] = &plot.exprlists[k];
  const bool by_region = plot.paintregions != 0;
  const int colours = by_region ? region_count(mesh) : material_count(mesh);
  auto colour = [&](int32_t c) {
    return PlotStyle::level_color(plot.style, by_region ? mesh.cellreg[c] : mesh.cellmat[c],
                                  colours);
  };
  GLArrays a;
  build_arrays(mesh, faces, src, plot.nolines == 0, ev, colour, colour, a);
  keep_box(plot, a);
  send_arrays(d, a, plot);
}

void draw_glcontour_plot(Plot& plot, bool count, Evaluator* evaluator, Evaluator* evaluator2) {
  KX_TRACE("Plot::do_plot(GLContourPlot)");
  PlotBase* domain = plot.plotbase;
  if (domain && domain->gonxtree && (!domain->gonytree || !domain->gonztree))
    Parse_Error_at_tree(domain->gonxtree,
                        "Must provide X, Y, and Z expressions for distorted grid!", nullptr,
                        nullptr);
  if (domain && plot.problem && *plot.problem && (*plot.problem)->mesh)
    domain->refmesh = (*plot.problem)->mesh;
  plot.plot_setup(count, evaluator, evaluator2);
  CompMesh& mesh = view_mesh(plot, evaluator, "GLContourPlot");
  refuse_in_1d(plot, mesh);
  LBVector faces;
  domain_faces(mesh, *plot.plotbase, faces);
  if (!plot.exportonly) {
    if (faces.size() == 0) {
      plot.empty_plot(*plot.drawing);
    } else {
      const bool explicit_levels = plot.levels.size() > 0;
      DVector& lv = explicit_levels ? plot.levels : plot.scratch;
      const int n = explicit_levels ? 0 : std::max<int>(plot.contours, 1);
      glcontour_plot(plot, mesh, faces, *evaluator, lv, n);
      plot.plot_labels(true, evaluator);
      // The OpenGL view rotates by itself.
      plot.drawing->setrotatable(0);
      plot.drawing->swap_redraw();
      if (count) plot.check_bmp();
    }
  }
  interrupt_test(plot);
}

void draw_glmesh_plot(Plot& plot, bool count, Evaluator* evaluator, Evaluator* evaluator2) {
  KX_TRACE("Plot::do_plot(GLMeshPlot)");
  if (plot.plotbase && plot.problem && *plot.problem && (*plot.problem)->mesh)
    plot.plotbase->refmesh = (*plot.problem)->mesh;
  plot.plot_setup(count, evaluator, evaluator2);
  CompMesh& mesh = view_mesh(plot, evaluator, "GLMeshPlot");
  refuse_in_1d(plot, mesh);
  LBVector faces;
  domain_faces(mesh, *plot.plotbase, faces);
  if (faces.size() == 0) {
    plot.empty_plot(*plot.drawing);
  } else {
    glmesh_plot(plot, mesh, faces, *evaluator);
    plot.plot_labels(true, evaluator);
    {
      CaptionLine caption(plot);
      plot.drawing->select_list(2);
      DVector nolevels{"nolevels"};
      // Column 0: the titles and the caption head the legend.
      plot.drawing->color_legend(nolevels, false, false, false, &plot.names, 0, 0, 0);
      plot.drawing->setrotatable(0);
      plot.drawing->swap_redraw();
      if (count) plot.check_bmp();
    }
  }
  interrupt_test(plot);
}
