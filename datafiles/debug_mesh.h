// DebugMesh: the state of a debugging view of the part of a mesh that
// mesh generation or refinement is working on (a node with its
// neighbours, a cell, a front, a set of cells), and the drawing of cells
// for those views. One belongs to the plot panel of each job in the
// interactive program, which sets the job link, the drawing and the view
// point after construction; the batch program never creates one, so its
// views are never drawn.
//
// Job thread for the views, main thread for redraws of the panel; the
// meshes, drawings, lists of points and marks are borrowed.
#pragma once

#include <cstdint>

#include "containers/ivector.h"
#include "containers/points.h"

class CoreMesh;
class Drawing;
class PDEData;
class ViewPoint;

class DebugMesh {
 public:
  // Empty lists, everything zero, scale 1.
  DebugMesh();
  DebugMesh(const DebugMesh&) = delete;
  DebugMesh& operator=(const DebugMesh&) = delete;

  // Empties the node list; clears the view kind, both meshes, the
  // highlighted cell, the node marks, the cell selection and the flags.
  void reset();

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
  DPoint3 segment_points[2] = {};
  const uint8_t* node_marks = nullptr;
  const uint8_t* cell_selection = nullptr;
  uint8_t selection = 0;
  Drawing* drawing = nullptr;
  const char* caption = nullptr;
  // The taco record of the front mesh: three leading words, then its four
  // nodes p, q, r, s.
  int32_t taco[7] = {0, 0, 0, 0, 0, 0, 0};
};
