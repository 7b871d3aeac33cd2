// Face selection and face lists of mesh surfaces, and the 3-D mesh views
// drawn from them.
#include "plots/plot_faces.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "base/bstring.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/global_data.h"
#include "control/pde_thread.h"
#include "control/pde_data.h"
#include "drawing/drawing.h"
#include "drawing/face_list.h"
#include "drawing/plot_style.h"
#include "drawing/view_point.h"
#include "equations/element.h"
#include "equations/evaluator.h"
#include "geometry/domain.h"
#include "mesh/model/core_mesh.h"
#include "plots/plot.h"
#include "plots/plot_base.h"
#include "plots/plot_kinds.h"
#include "plots/plot_support.h"

using plot_support::list_holds;
using plot_support::material_count;

namespace {

// The timing lines of the -TM switch, in the thread's debug file.
struct Stopwatch {
  bool on = ms_timing();
  uint32_t start = on ? GlobalData::elapsed_ms(0) : 0;
  // The clock restarts after each line, so a line gives the time since the line before it, not
  // since the Stopwatch was made. The restart happens even when there is no debug file to write
  // to.
  void line(const char* what) {
    if (!on) return;
    ThreadContext* tc = current_thread_context(-1);
    if (tc && tc->debug_file)
      std::fprintf(tc->debug_file, "Timing: %s ms=%d\n", what,
                   static_cast<int>(GlobalData::elapsed_ms(0) - start));
    start = GlobalData::elapsed_ms(0);
  }
};

// Without a domain this is the highest region number of the live cells, not the number of
// different ones: live cells in regions 1, 3 and 3 give 3. The result is at least 1, even for an
// empty mesh, so it can serve as a colour count.
int32_t region_count(const CoreMesh& mesh) {
  if (mesh.domain && mesh.domain->regions.count > 0) return mesh.domain->regions.count;
  int32_t n = 1;
  for (int32_t c = 1; c <= mesh.ncells; ++c)
    if (mesh.cell_live(c)) n = std::max(n, mesh.cellreg[c]);
  return n;
}

// The first rule that applies wins: no paint gives 0, then a fixed_colour of 1 or more, then the
// cell's region, then its material. With fixed_colour 0 and by_region set, a cell of region 2
// takes level 2 of colour_count.
int face_colour(const CoreMesh& mesh, const Drawing& drawing, int32_t cell, bool paint, bool by_region,
                int fixed_colour, int colour_count) {
  if (!paint) return 0;
  const int m = fixed_colour >= 1 ? fixed_colour : by_region ? mesh.cellreg[cell] : mesh.cellmat[cell];
  return PlotStyle::level_color(drawing.style, m, colour_count);
}

// Rough sizes taken from the whole mesh, since a surface uses a fraction of it. The integer
// division asks for 0 when a count is below ten.
void reserve_for(FaceList& faces, const CoreMesh& mesh) {
  faces.reserve(mesh.nnodes / 10, mesh.ncells / 10, mesh.nlegs / 10);
}

}  // namespace

void surface_list(const CoreMesh& mesh, LBVector& out, const NVector* regions, const NVector* layers) {
  KX_TRACE("DoPlot::surface_list");
  Stopwatch clock;
  out.resize(0, std::max(out.capacity(), 16));
  // A list counts as given by its pointer, not by its length, so a caller that wants no
  // restriction has to pass null, as mesh_grid_3d does for an empty list.
  const bool by_list = regions != nullptr || layers != nullptr;
  // The selected 3-D region entries.
  std::vector<uint8_t> mask;
  if (by_list) {
    // The mask has one entry more than there are regions, so that it can be indexed by region
    // numbers from 1. A mesh without a domain has n = 0: nothing can be selected and out stays
    // empty.
    const int32_t n = mesh.domain ? mesh.domain->regions.count : 0;
    mask.assign(static_cast<size_t>(n) + 1, 0);
    bool any = false;
    for (int32_t r = 1; r <= n; ++r) {
      const Region* g = mesh.domain->regions[r];
      const bool in = (!regions || list_holds(*regions, g->base)) && (!layers || list_holds(*layers, g->layer));
      mask[r] = in ? 1 : 0;
      any = any || in;
    }
    clock.line("SetMask");
    if (!any) return;
  }
  // A region number outside the mask counts as not selected, which also keeps the index in range.
  auto selected = [&](int32_t cell) {
    const int32_t r = mesh.cellreg[cell];
    return r >= 1 && r < static_cast<int32_t>(mask.size()) && mask[r] != 0;
  };
  for (int32_t c = 1; c <= mesh.ncells; ++c) {
    if (!mesh.cell_live(c)) continue;
    if (by_list && !selected(c)) continue;
    for (int f = 1; f <= 4; ++f) {
      const int32_t e = mesh.nabor(c, f);
      // A neighbour number of 0 or less, or a dead neighbour, leaves the face open. The order of
      // the two tests matters: cell_live is asked about real cell numbers only.
      const bool none = e <= 0 || !mesh.cell_live(e);
      // A face between two selected cells is inside the body and is dropped. Between a selected
      // and an unselected cell it is entered once, from the selected side, because the other cell
      // was skipped above.
      if (none || (by_list && !selected(e))) out.push(c, static_cast<uint8_t>(f));
    }
  }
  clock.line("Scan Cells");
}

namespace {

// The triangles of the selected faces: corners (and, in a curved mesh,
// mid-side nodes) entered once each, placed by place(point, cell), each
// face coloured by colour(cell).
template <class Place, class Colour>
void fill_faces(CoreMesh& mesh, FaceList& faces, const LBVector& pairs, Evaluator& ev, Place place,
                Colour colour) {
  Stopwatch clock;
  // The evaluator is bound before its element is taken. That one element serves both this loop and
  // the place functions, which reach it through ev.element.
  ev.bind_mesh(&mesh);
  Element& element = *ev.element;
  LVector nodemap, legmap;
  nodemap.resize(mesh.nnodes, mesh.nnodes);
  // An entry of 0 means not yet entered; afterwards it holds the node's number in faces. The key
  // is the mesh node alone, so the first face to reach a node decides its position, and later
  // faces reuse it even if their cell lies in another region.
  for (int32_t i = 1; i <= mesh.nnodes; ++i) nodemap[i] = 0;
  const bool curved = mesh.curved != 0;
  if (curved) {
    legmap.resize(mesh.nlegs, mesh.nlegs);
    for (int32_t i = 1; i <= mesh.nlegs; ++i) legmap[i] = 0;
  }
  faces.reset_box();
  for (int32_t i = 1; i <= pairs.size(); ++i) {
    // Looks for an interrupt once in 4096 pairs (at i = 4096, 8192 and so on), which keeps a long
    // surface stoppable at little cost.
    if ((i & 4095) == 0 && mesh.owner) mesh.owner->check_interrupt();
    const int32_t c = pairs.index[i];
    const int f = pairs.value[i];
    // Pairs that do not name a live cell and a face from 1 to 4 are passed over; the cell and the
    // face index the mesh arrays and kTetFace below.
    if (c < 1 || c > mesh.ncells || f < 1 || f > 4 || !mesh.cell_live(c)) continue;
    // Must come before any place call for this cell: place localizes its point in the loaded
    // element, and local_to_global below maps through it.
    mesh.load_element(&element, c);
    const int face_colour = colour(c);
    int corner[3];
    for (int k = 0; k < 3; ++k) {
      const int32_t n = mesh.nodix(c, kTetFace[f][k]);
      if (nodemap[n] == 0) nodemap[n] = faces.add_node(place(mesh.pos[n], c));
      corner[k] = nodemap[n];
    }
    if (!curved) {
      faces.add_triangle(corner[0], corner[1], corner[2], face_colour);
      continue;
    }
    // Mid-side nodes 4, 5, 6: between face corners (2, 3), (3, 1), (1, 2).
    static const int kEnds[3][2] = {{1, 2}, {2, 0}, {0, 1}};
    int midnode[3];
    for (int k = 0; k < 3; ++k) {
      // The leg's sign is dropped, so cells that hold the same leg with opposite signs share one
      // mid-side node. A leg number out of range still gets a node, but one that is not shared.
      const int32_t leg = std::abs(mesh.legix(c, kTetFaceLegs[f][k]));
      if (leg >= 1 && leg <= mesh.nlegs && legmap[leg] != 0) {
        midnode[k] = legmap[leg];
        continue;
      }
      // Half weight on the two end corners and none on the others is the middle of the side in
      // element coordinates; local_to_global then puts it on the curved side. For a face with
      // corners 1, 2, 3, k = 0 takes the second and third and gives {0, 0.5, 0.5, 0}.
      double local[4] = {0, 0, 0, 0};
      local[kTetFace[f][kEnds[k][0]] - 1] = 0.5;
      local[kTetFace[f][kEnds[k][1]] - 1] = 0.5;
      DPoint3 p;
      element.local_to_global(p, local);
      midnode[k] = faces.add_midnode(place(p, c));
      if (leg >= 1 && leg <= mesh.nlegs) legmap[leg] = midnode[k];
    }
    faces.add_triangle6(corner[0], corner[1], corner[2], midnode[0], midnode[1], midnode[2], face_colour);
  }
  // Done once at the end, when the triangles around the shared nodes are all in the list.
  faces.compute_normals();
  clock.line("Scan Cells");
}

}  // namespace

void map_plot_surface(CoreMesh& mesh, Drawing& drawing, FaceList& faces, const TreeVector2* positions,
                      const LBVector& pairs, bool deform, bool paint, bool by_region, int fixed_colour,
                      int colour_count, Evaluator& ev) {
  KX_TRACE("DoPlot::map_plot_surface");
  // With deform, the position expressions of the cell's region at the point.
  auto place = [&](const DPoint3& at, int32_t cell) {
    if (!deform || !positions) return at;
    // The evaluator reads its values at ev.current, so the point is located in the loaded element
    // before an expression is evaluated.
    ev.current = &ev.element->locator;
    ev.current->localize(at);
    const int32_t r = mesh.cellreg[cell];
    double v[3] = {at.x, at.y, at.z};
    for (int k = 1; k <= 3 && k <= positions->size(); ++k) {
      const TreeVector& list = (*positions)[k];
      // Takes the expression of the cell's region, else the list's first one, else none, in which
      // case the mesh coordinate stays. With two entries, a cell of region 3 uses entry 1.
      const Tree* t = r >= 1 && r <= list.size() && list[r] ? list[r] : list.size() >= 1 ? list[1] : nullptr;
      if (t) v[k - 1] = ev.eval(t);
    }
    return DPoint3{v[0], v[1], v[2]};
  };
  fill_faces(mesh, faces, pairs, ev, place, [&](int32_t cell) {
    return face_colour(mesh, drawing, cell, paint, by_region, fixed_colour, colour_count);
  });
}

void map_plot_surface_values(CoreMesh& mesh, Drawing& drawing, FaceList& faces, const LBVector& pairs,
                             const Tree* x, const Tree* y, const Tree* z, bool by_region, int colour_count,
                             NVector& colour_list, NVector& region_list, Evaluator& ev) {
  KX_TRACE("DoPlot::map_plot_surface_values");
  const Tree* trees[3] = {x, y, z};
  // The same three expressions hold in all regions, so the cell is not needed. An axis with a null
  // tree keeps its mesh coordinate, and with no tree at all the evaluator is left alone.
  auto place = [&](const DPoint3& at, int32_t) {
    if (!x && !y && !z) return at;
    ev.current = &ev.element->locator;
    ev.current->localize(at);
    double v[3] = {at.x, at.y, at.z};
    for (int k = 0; k < 3; ++k)
      if (trees[k]) v[k] = ev.eval(trees[k]);
    return DPoint3{v[0], v[1], v[2]};
  };
  // This callback also gathers the lists. fill_faces calls it once for a face it accepts, so a
  // skipped pair leaves no colour or region behind.
  fill_faces(mesh, faces, pairs, ev, place, [&](int32_t cell) {
    const int colour = face_colour(mesh, drawing, cell, true, by_region, 0, colour_count);
    colour_list.push_unique_nonzero(static_cast<uint16_t>(colour));
    region_list.push_unique_nonzero(static_cast<uint16_t>(mesh.cellreg[cell]));
    return colour;
  });
}

// The cells themselves are the triangles, entered by their three corners with straight sides even
// if the mesh is curved. Nodes are shared through a nodemap as in fill_faces.
void mesh_faces_2d(CoreMesh& mesh, Drawing& drawing, FaceList& faces, bool paint, bool by_region,
                   int fixed_colour, int colour_count) {
  KX_TRACE("DoPlot::mesh_faces_2d");
  LVector nodemap;
  nodemap.resize(mesh.nnodes, mesh.nnodes);
  for (int32_t i = 1; i <= mesh.nnodes; ++i) nodemap[i] = 0;
  faces.reset_box();
  for (int32_t c = 1; c <= mesh.ncells; ++c) {
    if (!mesh.cell_live(c)) continue;
    int corner[3];
    for (int k = 0; k < 3; ++k) {
      const int32_t n = mesh.nodix(c, k + 1);
      if (nodemap[n] == 0) nodemap[n] = faces.add_node(mesh.pos[n]);
      corner[k] = nodemap[n];
    }
    faces.add_triangle(corner[0], corner[1], corner[2],
                       face_colour(mesh, drawing, c, paint, by_region, fixed_colour, colour_count));
  }
  faces.compute_normals();
}

void show_3d_mesh(CoreMesh& mesh, Drawing& drawing, ViewPoint& view, Evaluator& ev, bool standard_names,
                  bool paint, bool by_region, int32_t region, int32_t layer, int colour_count,
                  int fixed_colour, bool one_sided) {
  KX_TRACE("DoPlot::show_3d_mesh");
  Stopwatch clock;
  FaceList faces;
  NVector regions, layers;
  if (region != 0) regions.push(static_cast<uint16_t>(region));
  if (layer != 0) layers.push(static_cast<uint16_t>(layer));
  // With fewer than three names the face list keeps the axis names it has.
  if (PDEData* pde = ev.problem()) {
    const BStringVector& names = standard_names ? pde->default_coordinate_names : pde->coordinate_names;
    if (names.length() >= 3) faces.set_axis_names(names[1], names[2], names[3]);
  }
  reserve_for(faces, mesh);
  if (colour_count == 0) colour_count = by_region ? region_count(mesh) : material_count(mesh);
  drawing.select_list(1);
  // The region and layer choice applies to the 3-D branch; a 2-D mesh is shown whole.
  if (mesh.ndim == 2) {
    mesh_faces_2d(mesh, drawing, faces, paint, by_region, fixed_colour, colour_count);
  } else {
    LBVector pairs;
    surface_list(mesh, pairs, region != 0 ? &regions : nullptr, layer != 0 ? &layers : nullptr);
    map_plot_surface(mesh, drawing, faces, nullptr, pairs, false, paint, by_region, fixed_colour,
                     colour_count, ev);
  }
  clock.line("Surface List");
  // Fewer than three nodes make no triangle; the box and the view are then left as they were.
  if (faces.nodes.size() > 2) {
    faces.box.update();
    drawing.set_box3(faces.box, 0, true, true, 1.1);
    clock.line("Surface Plotmap");
    // The faces of a 3-D mesh have their normals into the cell, so the
    // one-sided view keeps those whose normal points away from the eye. A
    // flat 2-D mesh is an open sheet (normals up): hiding its "back" would
    // leave nothing to see from above.
    faces.draw(drawing, view, one_sided && mesh.ndim == 3);
    clock.line("Show_3d_Mesh");
  }
}

bool mesh_grid_3d(CoreMesh& mesh, Drawing& drawing, Plot& plot, PlotBase& domain, const BString& xname,
                  const BString& yname, const BString& zname, Evaluator& ev) {
  KX_TRACE("DoPlot::mesh_grid_3d");
  // The caller must pass a plot that really is a MeshPlot: the cast is not checked.
  auto& grid = static_cast<MeshPlot&>(plot);
  if (!grid.faces) grid.faces = std::make_shared<FaceList>();
  FaceList& faces = *grid.faces;
  reserve_for(faces, mesh);
  // The face list stays with the plot from one drawing to the next, so the former triangles go
  // before new ones are added.
  faces.clear();
  faces.set_axis_names(xname, yname, zname);
  drawing.select_list(1);
  const int colours = plot.paintregions ? region_count(mesh) : material_count(mesh);
  LBVector pairs;
  surface_list(mesh, pairs, domain.OnRegion.size() > 0 ? &domain.OnRegion : nullptr,
               domain.OnLayer.size() > 0 ? &domain.OnLayer : nullptr);
  map_plot_surface(mesh, drawing, faces, &plot.exprlists, pairs, true, plot.painted != 0,
                   plot.paintregions != 0, 0, colours, ev);
  if (faces.nodes.size() == 0) return false;
  // Comes after the fill, which resets the box; a frame set earlier would be lost.
  if (domain.framed) {
    const DRect3& b = domain.framebox;
    faces.set_box(b.x0, b.y0, b.z0, b.x1, b.y1, b.z1);
  }
  faces.box.update();
  drawing.set_box3(faces.box, 0, true, true, 1.1);
  if (plot.view) {
    // The view is resolved against the drawing's box, so set_box3 has to run first. Without a view
    // nothing is drawn here, but the faces are kept and the result is still true.
    plot.view->resolve(drawing.box3);
    drawing.set_window_mode(5);
    faces.draw(drawing, *plot.view, false);
  }
  return true;
}
