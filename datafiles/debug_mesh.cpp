// The debug mesh views: the record, the plain mesh and front views on the
// view's own drawing, the typed views on the job's status drawing, and the
// cell drawing they share.
#include "datafiles/debug_mesh.h"

#include <cmath>
#include <cstdio>

#include "base/bstring.h"
#include "base/rt_exception.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "control/run_drivers.h"
#include "drawing/drawing.h"
#include "drawing/palette.h"
#include "drawing/view_point.h"
#include "mesh/generation/front_mesh.h"
#include "mesh/model/core_mesh.h"
#include "mesh/refinement/core_refine.h"
#include "numerics/bounds.h"

namespace {

int pen_of(Palette::Pen p) { return program_palette().pen(p); }

void number_at(Drawing& d, const DPoint3& p, int32_t n) {
  char text[16];
  // 16 characters hold the longest int32 text, -2147483648, which takes 11 and the terminator.
  std::snprintf(text, sizeof text, "%d", n);
  d.text3(p, text);
}

// "%d", or with the view flag bit 1 "%d(%d)" with the node's parent on a
// front mesh.
void node_label_at(Drawing& d, const CoreMesh& m, int32_t n, uint8_t view_flags) {
  // The cast gives null for a mesh that is not a front mesh, and such a mesh gets the plain
  // number. So does a node past the end of the parent list.
  const auto* front = dynamic_cast<const FrontMesh*>(&m);
  char text[32];
  if ((view_flags & 2) && front && n <= front->parent.size())
    std::snprintf(text, sizeof text, "%d(%d)", n, front->parent[n]);
  else
    std::snprintf(text, sizeof text, "%d", n);
  d.text3(m.pos[n], text);
}

// The result also serves as the number of neighbours to visit, since a triangle has three sides
// and a tetrahedron four faces.
int vertices_of(const CoreMesh& m) { return m.ndim >= 3 ? 4 : 3; }

// Nodes and cells are numbered from 1, so 0 fails these tests and can stand for "none". Code below
// tests numbers this way before using them as an index into pos or nodix.
bool valid_node(const CoreMesh& m, int32_t n) { return n >= 1 && n <= m.nnodes; }
bool valid_cell(const CoreMesh& m, int32_t c) { return c >= 1 && c <= m.ncells; }

// A cell by the dimension of its mesh: triangle sides or tetrahedron edges,
// with the node numbers when asked.
void draw_cell(Drawing& d, const CoreMesh& m, int32_t c, bool numbers) {
  if (m.ndim == 2) {
    DebugMesh::draw_triangle_edges(d, m, c);
    if (numbers) {
      d.set_text_align(0.5, 0.5);
      for (int k = 1; k <= 3; ++k) number_at(d, m.pos[m.nodix(c, k)], m.nodix(c, k));
    }
  } else {
    DebugMesh::draw_tet(d, m, c, numbers);
  }
}

// Grows the box by a cube of half-width h about the node, so that a single node still gets a box
// with room around it. With h = 0 only the point itself is added.
void extend_node(DBounds& b, const CoreMesh& m, int32_t n, double h) {
  const DPoint3& p = m.pos[n];
  b.extend_xyz(p.x - h, p.y - h, p.z - h);
  b.extend_xyz(p.x + h, p.y + h, p.z + h);
}

// A mesh whose nodescale list is shorter than its node list gives 0 here. Only the upper end is
// tested, so callers check the node with valid_node first.
double node_scale(const CoreMesh& m, int32_t n) {
  return n <= m.nodescale.size() ? m.nodescale[n] : 0.0;
}

// Unset or out-of-range corners are passed over, so a partly filled cell still adds the corners it
// has.
void extend_cell(DBounds& b, const CoreMesh& m, int32_t c) {
  for (int k = 1; k <= vertices_of(m); ++k) {
    const int32_t n = m.nodix(c, k);
    if (valid_node(m, n)) b.extend_point(m.pos[n]);
  }
}

// Draws a reference length from the low corner of the box along x. The negated test turns away
// zero, negative and NaN lengths alike.
void length_bar(Drawing& d, const DBounds& b, double bar) {
  if (!(bar > 0)) return;
  d.set_pen_color(pen_of(Palette::kOrange));
  const DPoint3 a{b.box.x0, b.box.y0, b.box.z0};
  d.line3(a, DPoint3{a.x + bar, a.y, a.z});
}

// The eye, box, view, world and box frame of the plain views.
void plain_frame(Drawing& d, ViewPoint& view, const DBounds& b) {
  // The eye is worked out from the box first, because the view handed to set_view further down
  // depends on it. Centred text alignment and font size 50 stay in force for the labels the caller
  // draws afterwards.
  view.eye_from_box(b, true);
  d.select_list(1);
  d.set_box3(b, 0, true, true, 1.1);
  d.set_view(view);
  d.set_world_xy(true, d.X0, d.Y0, d.X1, d.Y1);
  d.box3_frame(b, "PX", "PY", "PZ", false);
  d.set_text_align(0.5, 0.5);
  d.set_font_size(50, 0);
}

// Node k (1..3) of the base face (1, 2, 3) of a cell in rotation i.
int32_t rotated_node(const CoreMesh& m, int32_t c, int i, int k) {
  // The rotation shifts the start node and keeps the cyclic order: i = 2 maps k = 1, 2, 3 to local
  // nodes 2, 3, 1. A value of i outside 1..3 counts as no shift.
  const int local = (k - 1 + (i >= 1 && i <= 3 ? i - 1 : 0)) % 3 + 1;
  return m.nodix(c, local);
}

}  // namespace

DebugMesh::DebugMesh() = default;

// Clears the mesh pointers, the highlight and the switches that choose what is drawn. Caption,
// scale, chain, the cell lists, the point arrays and the plain node and cell numbers keep their
// last values, so a show function sets the ones its view reads after calling this.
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

bool DebugMesh::batch() const { return window_services().is_batch(); }

// Null without a job, and also when the job handle points to no problem; callers have to test the
// result.
PDEData* DebugMesh::problem() const { return job ? *job : nullptr; }

// ---- kind 0 ----

void DebugMesh::show_mesh() {
  // Draws on the view's own drawing. In batch mode, or with the mesh, drawing or viewpoint
  // missing, it does nothing, so the pause functions can call it without testing these themselves.
  if (batch() || !mesh || !drawing || !viewpoint) return;
  CoreMesh& m = *mesh;
  int cell_pen = pen_of(Palette::kRed);
  const int hilite_pen = pen_of(Palette::kRed);
  // A valid highlighted cell replaces the node list with its own corners, and the surrounding
  // cells turn gray so that the red cell stands out. Otherwise the list must already hold nodes:
  // one node or connected nodes give gray cells, several unconnected ones red cells.
  if (valid_cell(m, hilite)) {
    meshnodes.resize(0, meshnodes.capacity());
    for (int k = 1; k <= vertices_of(m); ++k) meshnodes.push_unique_nonzero(m.nodix(hilite, k));
    cell_pen = pen_of(Palette::kGray75);
  } else {
    if (meshnodes.size() == 0) return;
    if (meshnodes.size() == 1 || connect) cell_pen = pen_of(Palette::kGray75);
  }
  // One bad number drops the whole view before anything is drawn, because the code below uses
  // these nodes as indices without testing them again.
  for (int32_t i = 1; i <= meshnodes.size(); ++i)
    if (!valid_node(m, meshnodes[i])) return;
  FDrawing& d = *drawing;
  DBounds b;
  for (int32_t i = 1; i <= meshnodes.size(); ++i) extend_node(b, m, meshnodes[i], scale);
  b.update();
  plain_frame(d, *viewpoint, b);

  LVector around("around"), nabors("nabors");
  // Collects the neighbours of all listed nodes without duplicates, so that a node next to two of
  // them is labelled once.
  for (int32_t i = 1; i <= meshnodes.size(); ++i) {
    m.node_nabors(nabors, meshnodes[i]);
    for (int32_t j = 1; j <= nabors.size(); ++j) around.push_unique_nonzero(nabors[j]);
  }
  d.set_pen_color(cell_pen);
  // The lines start from the first two listed nodes at most and run to the valid nodes of the
  // chain; the cells around the nodes are then left out.
  if (chain_lines) {
    for (int32_t i = 1; i <= std::min<int32_t>(2, meshnodes.size()); ++i)
      for (int32_t j = 1; j <= chain.size(); ++j)
        if (valid_node(m, chain[j])) d.line3(m.pos[meshnodes[i]], m.pos[chain[j]]);
  } else {
    LVector list("cells");
    for (int32_t i = 1; i <= meshnodes.size(); ++i) {
      // The listed nodes get their own labels further down in a smaller font. Taking them out of
      // the neighbour set keeps the two labels from being printed over each other.
      around.remove_value(meshnodes[i]);
      m.get_nodecells(list, meshnodes[i]);
      for (int32_t j = 1; j <= list.size(); ++j)
        if (valid_cell(m, list[j])) draw_cell(d, m, list[j], false);
    }
  }
  d.set_pen_color(hilite_pen);
  if (valid_cell(m, hilite)) {
    // The neighbours are drawn in green before the cell itself, so the sides they share with it
    // end up red.
    d.set_pen_color(pen_of(Palette::kGreen));
    for (int k = 1; k <= vertices_of(m); ++k) {
      const int32_t n = m.nabor(hilite, k);
      if (n > 0 && valid_cell(m, n)) draw_cell(d, m, n, false);
    }
    d.set_pen_color(hilite_pen);
    draw_cell(d, m, hilite, false);
  } else if (connect) {
    // Starting j at i + 1 draws one line per pair: three nodes give 1-2, 1-3 and 2-3.
    for (int32_t i = 1; i <= meshnodes.size(); ++i)
      for (int32_t j = i + 1; j <= meshnodes.size(); ++j)
        d.line3(m.pos[meshnodes[i]], m.pos[meshnodes[j]]);
  }
  d.set_font_size(50, 0);
  for (int32_t i = 1; i <= around.size(); ++i) number_at(d, m.pos[around[i]], around[i]);
  d.set_font_size(40, 0);
  for (int32_t i = 1; i <= meshnodes.size(); ++i)
    number_at(d, m.pos[meshnodes[i]], meshnodes[i]);
  if (chain.size() > 0) {
    d.set_pen_color(pen_of(Palette::kGreen));
    DPoint3Vector ring("chain");
    for (int32_t j = 1; j <= chain.size(); ++j)
      if (valid_node(m, chain[j])) ring.push(m.pos[chain[j]]);
    // Repeating the first point closes the polyline. When none of the chain nodes was valid there
    // is no first point to repeat.
    if (ring.size() > 0) ring.push(ring[1]);
    d.polyline3(ring);
  }
  if (segment) {
    d.set_pen_color(pen_of(Palette::kBlue));
    d.line3(segment_points[0], segment_points[1]);
  }
  d.set_window_mode(3);
  d.swap_redraw();
}

void DebugMesh::show_frontmesh() {
  if (batch() || !frontmesh || !drawing || !viewpoint) return;
  CoreMesh& m = *frontmesh;
  // The box is built from the nodes and the cells are drawn as triangles or tetrahedra, so an
  // empty mesh or one below two dimensions has nothing to show.
  if (m.nnodes == 0 || m.ndim < 2) return;
  FDrawing& d = *drawing;
  DBounds b;
  for (int32_t n = 1; n <= m.nnodes; ++n) b.extend_point(m.pos[n]);
  b.update();
  plain_frame(d, *viewpoint, b);
  const int gray = pen_of(Palette::kGray75);
  d.set_pen_color(gray);
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (!m.cell_live(c)) continue;
    // The array is indexed by cell number, so its entry 0 is not used. With selection 0 the filter
    // is off and every live cell is drawn in gray; with selection 2 only cells holding the value 2
    // appear, in blue.
    if (cell_selection && selection != 0) {
      const uint8_t v = cell_selection[c];
      if (v != selection) continue;
      d.set_pen_color(v == 2 ? pen_of(Palette::kBlue) : v == 1 ? pen_of(Palette::kMagenta) : gray);
    }
    if (m.ndim == 2)
      draw_triangle_edges(d, m, c);
    else
      draw_tet(d, m, c, false);
  }
  if (quad) {
    d.set_pen_color(pen_of(Palette::kGreen));
    // The remainder joins the last corner back to the first: k = 3 draws from point 3 to point 0.
    for (int k = 0; k < 4; ++k) d.line3(quad_points[k], quad_points[(k + 1) % 4]);
  }
  // Goes over the tetrahedra a second time and repaints in magenta the edges whose two ends are
  // both marked. It has to follow the gray pass, which would otherwise cover them. The marks are
  // indexed by node number.
  if (node_marks && m.ndim >= 3) {
    d.set_pen_color(pen_of(Palette::kMagenta));
    for (int32_t c = 1; c <= m.ncells; ++c) {
      if (!m.cell_live(c)) continue;
      for (int e = 1; e <= 6; ++e)
        if (node_marks[m.nodix(c, kTetLeg[e][0])] && node_marks[m.nodix(c, kTetLeg[e][1])])
          draw_tet_edge(d, m, c, e);
    }
  }
  // reset empties the node list, so this line appears only when two nodes were added after it.
  if (meshnodes.size() >= 2 && valid_node(m, meshnodes[1]) && valid_node(m, meshnodes[2])) {
    d.set_pen_color(pen_of(Palette::kRed));
    d.line3(m.pos[meshnodes[1]], m.pos[meshnodes[2]]);
  }
  if (valid_cell(m, hilite)) {
    d.set_pen_color(pen_of(Palette::kRed));
    // A face number outside 1..4 falls back to face 4, which is also what the 0 left by reset
    // gives. On a triangle mesh the face number is ignored and nodes 1, 2 and 3 outline the cell.
    const int f = hilite_face >= 1 && hilite_face <= 4 && m.ndim >= 3 ? hilite_face : 4;
    const int32_t a = m.nodix(hilite, m.ndim >= 3 ? kTetFace[f][0] : 1);
    const int32_t e = m.nodix(hilite, m.ndim >= 3 ? kTetFace[f][1] : 2);
    const int32_t g = m.nodix(hilite, m.ndim >= 3 ? kTetFace[f][2] : 3);
    d.line3(m.pos[a], m.pos[e]);
    d.line3(m.pos[e], m.pos[g]);
    d.line3(m.pos[g], m.pos[a]);
  }
  d.set_window_mode(4);
  d.swap_redraw();
}

void DebugMesh::pause_box() {
  // The view state is kept until the pause returns, so a redraw in the meantime still finds it.
  // The reset then drops the borrowed mesh, mark and selection pointers, which the caller may free
  // afterwards. Without a problem the box gets a null job item and an empty name.
  PDEData* p = problem();
  window_services().pause_quit(p && p->job ? p->job->item() : nullptr, p ? p->problem_name.c_str() : "",
                               caption.c_str());
  reset();
}

void DebugMesh::show_nodes_pause(CoreMesh* m, int count, int32_t n1, int32_t n2, int32_t n3,
                                 bool connect_nodes, const char* text) {
  // Leaving before the reset means that a batch run keeps the object's state untouched.
  if (batch()) return;
  reset();
  mesh = m;
  const int32_t nodes[3] = {n1, n2, n3};
  // The count is held to 0..3, the size of the local array: 5 takes three nodes and -1 none. With
  // no nodes nothing is drawn, but the pause box still opens.
  for (int k = 0; k < std::min(std::max(count, 0), 3); ++k) meshnodes.push(nodes[k]);
  connect = connect_nodes ? 1 : 0;
  caption = text ? text : "";
  show_mesh();
  pause_box();
}

void DebugMesh::show_mesh_pause(CoreMesh* m, int32_t c, const char* text) {
  if (batch()) return;
  reset();
  mesh = m;
  // The number is tested in show_mesh. An invalid cell leaves the view undrawn, since reset has
  // just emptied the node list, and the pause still follows.
  hilite = c;
  caption = text ? text : "";
  show_mesh();
  pause_box();
}

void DebugMesh::show_segment_pause(CoreMesh* m, int32_t c, const DPoint3& a, const DPoint3& b,
                                   const char* text) {
  if (batch()) return;
  reset();
  mesh = m;
  hilite = c;
  // The segment is drawn after the cells and labels, so it lies on top of them. It appears only if
  // the cell number is valid, because show_mesh returns early otherwise.
  segment = 1;
  segment_points[0] = a;
  segment_points[1] = b;
  caption = text ? text : "";
  show_mesh();
  pause_box();
}

void DebugMesh::show_frontmesh_pause(CoreMesh* m, const char* text) {
  if (batch()) return;
  reset();
  frontmesh = m;
  // Switches on the outline through quad_points. The corners are not set here; they are the ones
  // the object already holds.
  quad = 1;
  caption = text ? text : "";
  show_frontmesh();
  pause_box();
}

void DebugMesh::show_front_selection_pause(CoreMesh* m, const uint8_t* selected, uint8_t value,
                                           const char* text) {
  if (batch()) return;
  reset();
  frontmesh = m;
  quad = 1;
  // The array is borrowed, not copied, and must stay alive until the pause ends. It needs an entry
  // for each cell number up to ncells.
  cell_selection = selected;
  selection = value;
  caption = text ? text : "";
  show_frontmesh();
  pause_box();
}

void DebugMesh::show_front_marks_pause(CoreMesh* m, const uint8_t* marks, const char* text) {
  if (batch()) return;
  reset();
  frontmesh = m;
  quad = 1;
  // The marks are read for tetrahedra only, so a triangle mesh shows just the plain front and the
  // outline. The array is borrowed until the reset in pause_box.
  node_marks = marks;
  caption = text ? text : "";
  show_frontmesh();
  pause_box();
}

// ---- the shell of the typed views ----

bool DebugMesh::show_shell(FDrawing& d, const CoreMesh& m, const DBounds& box, int pen,
                           const char* text, uint8_t view_flags) {
  KX_TRACE_THREAD("DebugMesh::show_shell", thread_slot);
  if (batch()) return false;
  // An empty box in x or y, or one with NaN limits, is refused and the caller then stops. The z
  // range is not tested, so a flat mesh passes.
  if (!(box.box.x0 < box.box.x1) || !(box.box.y0 < box.box.y1)) return false;
  PDEData* p = problem();
  // The caption goes to list 4 in plain 0..1 coordinates. List 1 is selected afterwards and stays
  // selected on return, so what the callers draw next lands in the framed 3-D view.
  d.select_list(4);
  d.set_world_xy(false, 0, 0, 1, 1);
  d.set_font_size(d.style ? d.style->size4 : 4, 0);
  d.set_text_align(0, 0);
  d.text(DPoint2{0, 0}, text ? text : "");

  d.select_list(1);
  d.set_box3(box, 0, true, true, 1.1);
  ViewPoint fallback;
  fallback.set_default();
  // The typed views use the view direction of the job's status plot; the default one stands in
  // when there is no problem or no status view.
  d.set_view(p && p->status_view ? *p->status_view : fallback);
  d.set_world_xy(true, d.X0, d.Y0, d.X1, d.Y1);
  auto name = [&](int n) {
    const BString* s = p ? p->coordinate_name(n) : nullptr;
    return s ? s->c_str() : "";
  };
  d.box3_frame(box, name(1), name(2), name(3), false);
  d.set_text_align(0.5, 0.5);
  d.set_font_size(40, 0);
  // Pen 0 asks for the caption and frame alone, for callers that draw the cells they need
  // themselves.
  if (pen != 0) {
    d.set_pen_color(pen);
    d.set_text_color(pen_of(Palette::kBlack), 0);
    // One corner inside the box is enough to keep a cell. A cell that crosses the box with all its
    // corners outside is left out.
    auto inside = [&](int32_t c) {
      for (int k = 1; k <= vertices_of(m); ++k) {
        const int32_t n = m.nodix(c, k);
        if (valid_node(m, n) && box.box.contains(m.pos[n])) return true;
      }
      return false;
    };
    for (int32_t c = 1; c <= m.ncells; ++c) {
      if (!m.cell_live(c)) continue;
      if (m.ndim == 2) {
        if (m.nodix(c, 3) <= 0 || !inside(c)) continue;
        for (int k = 1; k <= 3; ++k) {
          // A side shared by two cells is drawn by the higher-numbered one: between cells 4 and 7,
          // cell 7 draws it and cell 4 skips it. A side without a neighbour, where the number is
          // 0, passes the test as well.
          if (!(m.nabor(c, k) < c)) continue;
          const int32_t a = m.nodix(c, kTriSide[k][0]), b = m.nodix(c, kTriSide[k][1]);
          d.line3(m.pos[a], m.pos[b]);
          node_label_at(d, m, a, view_flags);
        }
      } else if (m.ndim >= 3 && inside(c)) {
        draw_tet(d, m, c, false);
      }
    }
  }
  d.set_window_mode(1);
  return true;
}

// ---- the typed views ----

bool DebugMesh::draw_growfront(FDrawing& d, bool swap) {
  // The mesh is used without a test here, as draw_kind has made sure that it is set.
  CoreMesh& m = *mesh;
  if (m.nnodes == 0) return false;
  DBounds b;
  for (int32_t n = 1; n <= m.nnodes; ++n) b.extend_point(m.pos[n]);
  b.update();
  if (!show_shell(d, m, b, pen_of(Palette::kGray50), caption.c_str(), flags)) return false;
  // Bit 1 of the flags asks for the normals, drawn from the centre of each live cell that has a
  // third node.
  if (flags & 1) {
    d.set_pen_color(pen_of(Palette::kGreen));
    for (int32_t c = 1; c <= m.ncells; ++c) {
      if (!m.cell_live(c) || m.nodix(c, 3) <= 0) continue;
      const DPoint3 &p1 = m.pos[m.nodix(c, 1)], &p2 = m.pos[m.nodix(c, 2)],
                    &p3 = m.pos[m.nodix(c, 3)];
      const DPoint3 u{p2.x - p1.x, p2.y - p1.y, p2.z - p1.z};
      const DPoint3 v{p3.x - p1.x, p3.y - p1.y, p3.z - p1.z};
      const DPoint3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
      // The cross product of two sides has twice the triangle's area as its length.
      const double area2 = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
      const DPoint3 c3{(p1.x + p2.x + p3.x) / 3, (p1.y + p2.y + p3.y) / 3,
                       (p1.z + p2.z + p3.z) / 3};
      // The line's length becomes 0.2 times the root of area2, so it grows with the triangle's
      // size. For sides (2,0,0) and (0,2,0), n is (0,0,4), len is 0.2 * 2 / 4 = 0.1 and the line
      // is 0.4 long. A triangle without area would divide by zero; it gets the "x" but no line.
      if (area2 > 0) {
        const double len = 0.2 * std::sqrt(area2) / area2;
        d.line3(c3, DPoint3{c3.x + len * n.x, c3.y + len * n.y, c3.z + len * n.z});
      }
      d.text3(c3, "x");
    }
  }
  length_bar(d, b, scale);
  // Showing the picture is held back when the caller has more to draw, as kind 9 does, or when bit
  // 4 of the flags is set.
  if (swap && !(flags & 4)) d.swap_redraw();
  return true;
}

void DebugMesh::draw_kind() {
  PDEData* p = problem();
  // The typed views share the problem's status drawing instead of the object's own, so without a
  // problem there is nowhere to draw. Cases that break out of the switch reach the swap at the
  // end; a case whose checks fail returns, and no new picture is shown.
  if (!p || !p->status_drawing || !mesh) return;
  FDrawing& d = *p->status_drawing;
  CoreMesh& m = *mesh;
  const char* text = caption.c_str();
  const int black = pen_of(Palette::kBlack);
  switch (kind) {
    case 1:
      // draw_growfront swaps the drawing itself, so this case returns instead of breaking to a
      // second swap.
      draw_growfront(d, true);
      return;
    case 2: {
      if (!valid_node(m, first)) return;
      DBounds b;
      extend_node(b, m, first, node_scale(m, first));
      b.update();
      if (!show_shell(d, m, b, pen_of(Palette::kGray75), text, flags)) return;
      d.set_text_color(pen_of(Palette::kRed), 0);
      number_at(d, m.pos[first], first);
      d.set_pen_color(pen_of(Palette::kRed));
      LVector nabors("nabors");
      m.node_nabors(nabors, first);
      for (int32_t j = 1; j <= nabors.size(); ++j) {
        if (!valid_node(m, nabors[j])) continue;
        d.line3(m.pos[first], m.pos[nabors[j]]);
        number_at(d, m.pos[nabors[j]], nabors[j]);
      }
      // The points are indexed by node number like pos, so the array must reach at least to this
      // node. The green line joins the node to its entry there.
      if (extra_points) {
        d.set_pen_color(pen_of(Palette::kGreen));
        d.line3(m.pos[first], extra_points[first]);
      }
      break;
    }
    case 3: {
      if (!valid_node(m, first)) return;
      LVector nabors("nabors"), list("cells");
      m.node_nabors(nabors, first);
      DBounds b;
      b.extend_point(m.pos[first]);
      for (int32_t j = 1; j <= nabors.size(); ++j)
        if (valid_node(m, nabors[j])) b.extend_point(m.pos[nabors[j]]);
      b.update();
      // The shell draws no cells here, because the cells around the node are drawn below in two
      // colours.
      if (!show_shell(d, m, b, 0, text, flags)) return;
      m.get_nodecells(list, first);
      const int red = pen_of(Palette::kRed), gray = pen_of(Palette::kGray75);
      for (int32_t j = 1; j <= list.size(); ++j) {
        const int32_t c = list[j];
        if (!valid_cell(m, c)) continue;
        if (m.ndim >= 3) {
          for (int e = 1; e <= 6; ++e) {
            // Edges that meet at the node are red and the ones opposite it gray. The colour
            // depends on the edge's ends alone, so an edge shared by several cells gets the same
            // colour each time.
            const bool touches =
                m.nodix(c, kTetLeg[e][0]) == first || m.nodix(c, kTetLeg[e][1]) == first;
            d.set_pen_color(touches ? red : gray);
            draw_tet_edge(d, m, c, e);
          }
        } else {
          for (int k = 1; k <= 3; ++k) {
            const int32_t a = m.nodix(c, kTriSide[k][0]), e = m.nodix(c, kTriSide[k][1]);
            d.set_pen_color(a == first || e == first ? red : gray);
            d.line3(m.pos[a], m.pos[e]);
          }
        }
      }
      d.set_text_color(black, 0);
      for (int32_t j = 1; j <= nabors.size(); ++j)
        if (valid_node(m, nabors[j])) number_at(d, m.pos[nabors[j]], nabors[j]);
      number_at(d, m.pos[first], first);
      length_bar(d, b, scale);
      break;
    }
    case 4: {
      if (!valid_cell(m, cell)) return;
      DBounds b;
      extend_cell(b, m, cell);
      b.update();
      if (!show_shell(d, m, b, pen_of(Palette::kGray50), text, flags)) return;
      d.set_pen_color(pen_of(Palette::kRed));
      draw_cell(d, m, cell, false);
      length_bar(d, b, scale);
      const DPoint3& o = segment_points[0];
      // A point of all zeros stands for "not given", so a point exactly at the origin gets no
      // mark.
      if (o.x != 0 || o.y != 0 || o.z != 0) d.text3(o, "o");
      break;
    }
    case 5: {
      // Entries 3 to 6 of the record are the nodes; the first three entries are not read here.
      // P-Q-S-R is outlined in red, the diagonal Q-R shared by the two triangles is magenta and
      // the other diagonal P-S green.
      const int32_t P = taco[3], Q = taco[4], R = taco[5], S = taco[6];
      for (int32_t n : {P, Q, R, S})
        if (!valid_node(m, n)) return;
      DBounds b;
      for (int32_t n : {P, Q, R, S}) extend_node(b, m, n, node_scale(m, n));
      b.update();
      if (!show_shell(d, m, b, pen_of(Palette::kGray75), text, flags)) return;
      d.set_pen_color(pen_of(Palette::kRed));
      d.line3(m.pos[P], m.pos[Q]);
      d.line3(m.pos[S], m.pos[Q]);
      d.line3(m.pos[P], m.pos[R]);
      d.line3(m.pos[S], m.pos[R]);
      d.set_pen_color(pen_of(Palette::kMagenta));
      d.line3(m.pos[Q], m.pos[R]);
      d.set_pen_color(pen_of(Palette::kGreen));
      d.line3(m.pos[P], m.pos[S]);
      d.set_text_color(pen_of(Palette::kBlue), 0);
      // A node whose lowest flag bit is set gets no blue label.
      for (int32_t n : {P, Q, R, S})
        if (!(m.nodeflags[n] & 1)) node_label_at(d, m, n, flags);
      break;
    }
    case 6: {
      // The four numbers are pairs: first and second are a cell and its rotation, third and fourth
      // the same for the other cell. Arrays A and B are used from index 1.
      const int32_t a = first, b2 = third;
      const int i = second, j = fourth;
      if (!valid_cell(m, a) || !valid_cell(m, b2)) return;
      int32_t A[4], B[4];
      for (int k = 1; k <= 3; ++k) {
        A[k] = rotated_node(m, a, i, k);
        B[k] = rotated_node(m, b2, j, k);
      }
      DBounds b;
      for (int k = 1; k <= 3; ++k) {
        b.extend_point(m.pos[A[k]]);
        b.extend_point(m.pos[B[k]]);
      }
      b.update();
      if (!show_shell(d, m, b, pen_of(Palette::kGray75), text, flags)) return;
      d.set_pen_color(pen_of(Palette::kRed));
      for (int k = 1; k <= 3; ++k) {
        d.line3(m.pos[A[k]], m.pos[A[k % 3 + 1]]);
        d.line3(m.pos[B[k]], m.pos[B[k % 3 + 1]]);
      }
      d.set_pen_color(pen_of(Palette::kGreen));
      // The second face is matched in reverse order. Once the first nodes are paired, node 2 of
      // one face goes with node 3 of the other, as for two faces that lie against each other.
      d.line3(m.pos[A[1]], m.pos[B[1]]);
      d.line3(m.pos[A[2]], m.pos[B[3]]);
      d.line3(m.pos[A[3]], m.pos[B[2]]);
      break;
    }
    case 7: {
      const int32_t a = first, b2 = second;
      if (!valid_node(m, a) || !valid_node(m, b2)) return;
      LVector ring("ring");
      // The ring of nodes about the leg a-b is derived from the cell list, so with no cells it
      // stays empty and the view falls back to the whole mesh in gray.
      if (cells.size() > 0) CoreRefine::orient_node_ring(ring, m, a, b2, cells, cells2);
      DBounds b;
      b.extend_point(m.pos[a]);
      b.extend_point(m.pos[b2]);
      for (int32_t k = 1; k <= ring.size(); ++k)
        if (valid_node(m, ring[k])) b.extend_point(m.pos[ring[k]]);
      b.update();
      const int pen = ring.size() == 0 ? pen_of(Palette::kGray50) : 0;
      if (!show_shell(d, m, b, pen, text, flags)) return;
      const int gray = pen_of(Palette::kGray75);
      d.set_pen_color(gray);
      d.set_text_color(gray, 0);
      for (int32_t k = 1; k <= cells.size(); ++k)
        if (valid_cell(m, cells[k])) draw_cell(d, m, cells[k], false);
      d.set_pen_color(pen_of(Palette::kGreen));
      // The bound stops one short of the ring's end: 5 ring nodes with 4 cells label nodes 1 to 4.
      // An empty ring gives -1 and the loop does not run. cells2 is read as the edge number in the
      // matching cell, with 0 used when that list is shorter.
      for (int32_t k = 1; k <= std::min(ring.size() - 1, cells.size()); ++k) {
        const int e = k <= cells2.size() ? cells2[k] : 0;
        if (valid_cell(m, cells[k]) && e >= 1 && e <= 6 && m.ndim >= 3)
          draw_tet_edge(d, m, cells[k], e);
        if (valid_node(m, ring[k])) number_at(d, m.pos[ring[k]], ring[k]);
      }
      if (cells.size() > 0 && valid_cell(m, cells[1])) {
        d.set_pen_color(pen_of(Palette::kRed));
        d.line3(m.pos[a], m.pos[b2]);
      }
      d.set_text_color(black, 0);
      number_at(d, m.pos[a], a);
      number_at(d, m.pos[b2], b2);
      length_bar(d, b, scale);
      break;
    }
    case 8: {
      DBounds b;
      // The box covers the listed cells and the main one, so none of them is cut off. Invalid
      // numbers are skipped, and a main cell of 0 leaves just the list.
      for (int32_t k = 1; k <= cells.size(); ++k)
        if (valid_cell(m, cells[k])) extend_cell(b, m, cells[k]);
      if (valid_cell(m, cell)) extend_cell(b, m, cell);
      b.update();
      if (!show_shell(d, m, b, 0, text, flags)) return;
      const int gray = pen_of(Palette::kGray50);
      d.set_text_color(gray, 0);
      d.set_pen_color(gray);
      for (int32_t k = 1; k <= cells.size(); ++k)
        if (valid_cell(m, cells[k])) draw_cell(d, m, cells[k], true);
      // The main cell comes after the listed ones, so it is red even where it shares edges with
      // them or is in the list itself.
      if (valid_cell(m, cell)) {
        d.set_pen_color(pen_of(Palette::kRed));
        draw_cell(d, m, cell, true);
      }
      if (chain.size() > 0) {
        d.set_pen_color(pen_of(Palette::kGreen));
        // The chain is drawn as an open line here, whereas show_mesh closes it.
        DPoint3Vector line("chain");
        for (int32_t k = 1; k <= chain.size(); ++k)
          if (valid_node(m, chain[k])) line.push(m.pos[chain[k]]);
        d.polyline3(line);
      }
      length_bar(d, b, scale);
      break;
    }
    case 9: {
      // Two meshes take part: the node belongs to frontmesh, and green lines run from it to all
      // nodes of mesh.
      if (!frontmesh || !valid_node(*frontmesh, first)) return;
      // Passing false leaves the swap to the end of draw_kind, so the front and the star appear as
      // one picture.
      if (!draw_growfront(d, false)) return;
      const DPoint3& at = frontmesh->pos[first];
      d.set_pen_color(pen_of(Palette::kGreen));
      for (int32_t n = 1; n <= m.nnodes; ++n) d.line3(at, m.pos[n]);
      d.set_text_color(black, 0);
      number_at(d, at, first);
      break;
    }
    case 10: {
      if (!valid_cell(m, cell)) return;
      DBounds b;
      // The view is fitted to the main cell alone, so listed cells may reach beyond the frame.
      extend_cell(b, m, cell);
      b.update();
      if (!show_shell(d, m, b, 0, text, flags)) return;
      d.set_pen_color(pen_of(Palette::kGray50));
      for (int32_t k = 1; k <= cells.size(); ++k)
        if (valid_cell(m, cells[k])) draw_cell(d, m, cells[k], false);
      d.set_pen_color(pen_of(Palette::kRed));
      draw_cell(d, m, cell, true);
      break;
    }
    default:
      return;
  }
  d.swap_redraw();
}

void DebugMesh::show_growfront(CoreMesh* m, const char* text, bool pause, uint8_t view_flags,
                               double bar) {
  if (batch()) return;
  // Like the other typed views, this one keeps its state after the pause so that redraw can repeat
  // it. The mesh must therefore stay alive until the next show call or reset.
  reset();
  kind = 1;
  mesh = m;
  caption = text ? text : "";
  flags = view_flags;
  scale = bar;
  draw_kind();
  PDEData* p = problem();
  if (pause && p) p->pause_quit(caption.c_str(), true);
}

void DebugMesh::show_node(CoreMesh* m, int32_t node, const char* text, const DPoint3* points,
                          bool pause) {
  if (batch()) return;
  reset();
  kind = 2;
  mesh = m;
  first = node;
  caption = text ? text : "";
  // The point array is borrowed, not copied, and a later redraw reads it again, so it has to
  // outlive the view. Null leaves out the green line.
  extra_points = points;
  draw_kind();
  if (PDEData* p = problem(); p && pause) p->pause_quit(caption.c_str(), false);
}

void DebugMesh::show_node_cells(CoreMesh* m, int32_t node, const char* text, bool pause,
                                double bar) {
  if (batch()) return;
  reset();
  kind = 3;
  mesh = m;
  first = node;
  caption = text ? text : "";
  scale = bar;
  draw_kind();
  if (PDEData* p = problem(); p && pause) p->pause_quit(caption.c_str(), false);
}

void DebugMesh::show_cell(CoreMesh* m, int32_t c, const char* text, const DPoint3& point,
                          bool pause, double bar) {
  if (batch()) return;
  reset();
  kind = 4;
  mesh = m;
  cell = c;
  caption = text ? text : "";
  // Pass a zero point when there is none to mark.
  segment_points[0] = point;
  scale = bar;
  draw_kind();
  if (PDEData* p = problem(); p && pause) p->pause_quit(caption.c_str(), false);
}

void DebugMesh::show_taco(CoreMesh* m, const int32_t record[7], const char* text, bool pause,
                          uint8_t view_flags) {
  if (batch()) return;
  reset();
  kind = 5;
  mesh = m;
  // The record is copied, so the caller's array may go away once this returns.
  for (int k = 0; k < 7; ++k) taco[k] = record[k];
  caption = text ? text : "";
  flags = view_flags;
  draw_kind();
  if (PDEData* p = problem(); p && pause) p->pause_quit(caption.c_str(), false);
}

void DebugMesh::show_taco_cells(CoreMesh* m, int32_t p, int32_t q, int32_t r, int32_t s,
                                const char* text, bool pause, uint8_t view_flags) {
  // The mesh is tested here because it is searched for the two cells before draw_kind could find
  // it missing.
  if (batch() || !m) return;
  // The record of the two triangles (p, q, r) and (r, q, s) sharing q-r:
  // both cells, then the four nodes.
  const int32_t c1 = m->common_cell3(p, q, r);
  const int32_t c2 = m->common_cell3(r, q, s);
  if (c1 == 0 || c2 == 0) Exec_Error("No Common Cell in create_taco");
  // The nodes land in entries 3 to 6, where the kind 5 view looks for them. For nodes 8, 5, 6, 9
  // the view joins 5-6 in magenta and 8-9 in green.
  const int32_t record[7] = {c1, c2, 0, p, q, r, s};
  show_taco(m, record, text, pause, view_flags);
}

void DebugMesh::show_face_pair(CoreMesh* m, int32_t a, int i, int32_t b, int j,
                               const char* text, bool pause) {
  if (batch()) return;
  reset();
  kind = 6;
  mesh = m;
  // Neither the cells nor the rotations are tested here: draw_kind leaves on an invalid cell, and
  // rotated_node treats a rotation outside 1..3 as 1.
  first = a;
  second = i;
  third = b;
  fourth = j;
  caption = text ? text : "";
  draw_kind();
  if (PDEData* p = problem(); p && pause) p->pause_quit(caption.c_str(), false);
}

void DebugMesh::show_leg_ring(CoreMesh* m, int32_t a, int32_t b, const LVector& cell_list,
                              const LVector& faces, double bar, const char* text, bool pause) {
  if (batch()) return;
  reset();
  kind = 7;
  mesh = m;
  first = a;
  second = b;
  // The two lists run in parallel, entry k of the second belonging to cell k of the first, so they
  // must be given in the same order.
  cells.assign(cell_list);
  cells2.assign(faces);
  scale = bar;
  caption = text ? text : "";
  draw_kind();
  if (PDEData* p = problem(); p && pause) p->pause_quit(caption.c_str(), false);
}

void DebugMesh::show_cells(CoreMesh* m, int32_t c, const LVector& cell_list,
                           const LVector& node_chain, const char* text, double bar, bool pause) {
  if (batch()) return;
  reset();
  kind = 8;
  mesh = m;
  cell = c;
  cells.assign(cell_list);
  chain.assign(node_chain);
  caption = text ? text : "";
  scale = bar;
  draw_kind();
  if (PDEData* p = problem(); p && pause) p->pause_quit(caption.c_str(), false);
}

void DebugMesh::show_node_star(CoreMesh* a, CoreMesh* b, int32_t node, const char* text,
                               bool pause, double bar, uint8_t view_flags) {
  if (batch()) return;
  reset();
  kind = 9;
  mesh = a;
  // This has to come after reset, which sets frontmesh to null.
  frontmesh = b;
  first = node;
  caption = text ? text : "";
  scale = bar;
  flags = view_flags;
  draw_kind();
  if (PDEData* p = problem(); p && pause) p->pause_quit(caption.c_str(), true);
}

void DebugMesh::show_cell_set(CoreMesh* m, int32_t c, const LVector& cell_list,
                              const char* text, bool pause) {
  if (batch()) return;
  reset();
  kind = 10;
  mesh = m;
  cell = c;
  cells.assign(cell_list);
  caption = text ? text : "";
  draw_kind();
  if (PDEData* p = problem(); p && pause) p->pause_quit(caption.c_str(), false);
}

void DebugMesh::redraw() {
  // Repeats the last typed view from the stored state, or the node and cell view if a mesh is
  // still set. After a pause box has reset the object neither holds, and the job's normal status
  // mesh is drawn instead.
  if (kind >= 1 && kind <= 10) {
    draw_kind();
  } else if (kind == 0 && mesh) {
    show_mesh();
  } else if (PDEData* p = problem()) {
    run_calls::redraw_status_mesh(*p);
  }
}

// ---- cell drawing ----

void DebugMesh::draw_triangle_edges(Drawing& d, const CoreMesh& m, int32_t c) {
  for (int k = 1; k <= 3; ++k) {
    const DPoint3& a = m.pos[m.nodix(c, kTriSide[k][0])];
    const DPoint3& b = m.pos[m.nodix(c, kTriSide[k][1])];
    // Side numbers are looked up only while the mesh marks them as valid; with 0 the side is drawn
    // straight.
    const int32_t s = m.validsides ? m.sidix(c, k) : 0;
    if (m.curved && s > 0 && s <= m.bulge.size() && (m.sideflags[s] & SIDE_WARP)) {
      const DPoint3& o = m.bulge[s];
      // The bulge is an offset from the middle of the straight side, and two lines through the
      // shifted point stand for the curve. From (0,0) to (2,0) with bulge (0,0.5) they meet at
      // (1,0.5).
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
    // The weights follow the parabola 4f(1 - f): 0.75 at a quarter, 1 in the middle and 0.75 at
    // three quarters, falling to 0 at the ends. The four lines thus meet both end nodes and pass
    // through the full bulge at the middle.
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
  // Edges are numbered 1 to 6 to match the rows of kTetLeg. Neighbouring cells draw a shared edge
  // again, so the colour of the last one drawn is the one that stays.
  for (int e = 1; e <= 6; ++e) draw_tet_edge(d, m, c, e);
  if (!numbers) return;
  d.set_text_align(0.5, 0.5);
  for (int k = 1; k <= 4; ++k) number_at(d, m.pos[m.nodix(c, k)], m.nodix(c, k));
}
