// DebugMesh: the state of a debugging view of the part of a mesh that
// mesh generation or refinement is working on (a node with its
// neighbours, a cell, a front, a taco of two triangles, a set of cells),
// and its drawing in 3-D with the node and cell numbers beside the
// geometry. One belongs to the plot panel of each job in the interactive
// program, which sets the job link, the drawing and the view point after
// construction; the batch program never creates one, and there every show
// operation returns at once (nothing drawn, no pause).
//
// The plain views (kind 0: show_mesh, show_frontmesh and their pause
// forms) draw on the view's own drawing; the typed views (kinds 1..10)
// draw on the job's status drawing and stay current, so that redraw
// repeats them, until the next show or reset.
//
// Job thread for the views, main thread for redraws of the panel; the
// meshes, drawings, lists of points and marks are borrowed (the caption
// is copied, so a redraw outlives the caller's message buffer).
#pragma once

#include <cstdint>
#include <string>

#include "containers/ivector.h"
#include "containers/points.h"

class CoreMesh;
class Drawing;
class FDrawing;
class PDEData;
class ViewPoint;
struct DBounds;

class DebugMesh {
 public:
  // Empty lists, everything zero, scale 1.
  DebugMesh();
  DebugMesh(const DebugMesh&) = delete;
  DebugMesh& operator=(const DebugMesh&) = delete;

  // Empties the node list; clears the view kind, both meshes, the
  // highlighted cell, the node marks, the cell selection and the flags.
  void reset();

  // ---- kind 0, on the view's own drawing ----
  // The listed nodes (or the highlighted cell) with their cells and
  // neighbours, boxed by the scale; nothing for no node and no cell.
  void show_mesh();
  // Every live cell of the stored front mesh (only the selected ones with
  // a selection), the marker quadrilateral, marked edges, the first two
  // listed nodes joined and the highlighted face.
  void show_frontmesh();
  // Each: reset, store, draw, the pause box with the caption, reset again.
  void show_nodes_pause(CoreMesh* m, int count, int32_t n1, int32_t n2, int32_t n3,
                        bool connect_nodes, const char* text);
  void show_mesh_pause(CoreMesh* m, int32_t c, const char* text);
  void show_segment_pause(CoreMesh* m, int32_t c, const DPoint3& a, const DPoint3& b,
                          const char* text);
  void show_frontmesh_pause(CoreMesh* m, const char* text);
  void show_front_selection_pause(CoreMesh* m, const uint8_t* selected, uint8_t value,
                                  const char* text);
  void show_front_marks_pause(CoreMesh* m, const uint8_t* marks, const char* text);

  // ---- kinds 1..10, on the job's status drawing ----
  // With pause, PDEData::pause_quit with the caption (may continue for
  // kinds 1 and 9). A bar length above 0 draws a length bar.
  void show_growfront(CoreMesh* m, const char* text, bool pause, uint8_t view_flags, double bar);
  void show_node(CoreMesh* m, int32_t node, const char* text, const DPoint3* points, bool pause);
  void show_node_cells(CoreMesh* m, int32_t node, const char* text, bool pause, double bar);
  void show_cell(CoreMesh* m, int32_t c, const char* text, const DPoint3& point, bool pause,
                 double bar);
  // The taco record: three leading words, then the nodes p, q, r, s.
  void show_taco(CoreMesh* m, const int32_t record[7], const char* text, bool pause,
                 uint8_t view_flags);
  // The taco of the triangles (p, q, r) and (r, q, s); Exec_Error "No
  // Common Cell in create_taco" when either is not a cell of the mesh.
  void show_taco_cells(CoreMesh* m, int32_t p, int32_t q, int32_t r, int32_t s,
                       const char* text, bool pause, uint8_t view_flags);
  // Base faces of cell a in rotation i and cell b in rotation j (1..3).
  void show_face_pair(CoreMesh* m, int32_t a, int i, int32_t b, int j, const char* text,
                      bool pause);
  // The cells around the leg a-b; faces holds, per listed cell, the local
  // edge (1..6) drawn with the ring node of the same position.
  void show_leg_ring(CoreMesh* m, int32_t a, int32_t b, const LVector& cell_list,
                     const LVector& faces, double bar, const char* text, bool pause);
  void show_cells(CoreMesh* m, int32_t c, const LVector& cell_list, const LVector& node_chain,
                  const char* text, double bar, bool pause);
  // Mesh A as the growing front, with lines from node of mesh B to every
  // node of A.
  void show_node_star(CoreMesh* a, CoreMesh* b, int32_t node, const char* text, bool pause,
                      double bar, uint8_t view_flags);
  void show_cell_set(CoreMesh* m, int32_t c, const LVector& cell_list, const char* text,
                     bool pause);

  // The frame of the typed views: caption in the footer, the 3-D box frame
  // with the job's coordinate names, and with a pen the cells touching the
  // box (triangle sides once, with the first node's number; tetrahedron
  // edges). Nothing at all for a box empty in x or y (false; the view then
  // draws nothing more).
  bool show_shell(FDrawing& d, const CoreMesh& m, const DBounds& box, int pen, const char* text,
                  uint8_t view_flags);

  // Repeats the current view without pausing; after a reset (or with no
  // view) the job's status mesh view.
  void redraw();

  // The sides (2,3), (3,1), (1,2) of triangle cell, a curved side (side
  // flag 0x40 on a mesh with bulges) as two lines through its bulged
  // midpoint.
  static void draw_triangle_edges(Drawing& d, const CoreMesh& mesh, int32_t cell);
  // Edge 1..6 of a tetrahedron, a curved leg (leg flag 0x40 on a mesh with
  // leg bulges) as four lines through its quarter, half and three-quarter
  // points.
  static void draw_tet_edge(Drawing& d, const CoreMesh& mesh, int32_t cell, int edge);
  // The six edges; with numbers, the four node numbers ("%d", centred).
  static void draw_tet(Drawing& d, const CoreMesh& mesh, int32_t cell, bool numbers);

  // ---- data, in order ----
  int32_t kind = 0;  // 0..10, 0 for none or the plain mesh view
  int32_t thread_slot = -1;
  PDEData** job = nullptr;  // the panel's pointer to the job's problem
  int32_t first = 0, second = 0, third = 0, fourth = 0;
  int32_t cell = 0;
  // View options: bit 0 normals, bit 1 nodes as "%d(%d)", bit 2 no swap.
  uint8_t flags = 0;
  LVector meshnodes{"meshnodes"};
  LVector chain{"chain"};
  LVector cells2{"cells2"};
  LVector cells{"cells"};
  const DPoint3* extra_points = nullptr;  // per node, the caller's
  uint8_t connect = 0, quad = 0, segment = 0, chain_lines = 0;
  int32_t hilite = 0;
  int32_t hilite_face = 0;
  CoreMesh* frontmesh = nullptr;
  CoreMesh* mesh = nullptr;
  ViewPoint* viewpoint = nullptr;
  double scale = 1.0;
  DPoint3 quad_points[4] = {};
  // The marked segment; the cell view keeps its "o" point in the first.
  DPoint3 segment_points[2] = {};
  const uint8_t* node_marks = nullptr;
  const uint8_t* cell_selection = nullptr;
  uint8_t selection = 0;
  FDrawing* drawing = nullptr;
  std::string caption;
  // The taco record of the front mesh: three leading words, then its four
  // nodes p, q, r, s.
  int32_t taco[7] = {0, 0, 0, 0, 0, 0, 0};

 private:
  bool batch() const;
  PDEData* problem() const;
  // Draws the stored typed view (kinds 1..10) on the status drawing.
  void draw_kind();
  // False when nothing was drawn (no nodes, or a flat box).
  bool draw_growfront(FDrawing& d, bool swap);
  // Kind-0 pause: the box, then reset.
  void pause_box();
};
