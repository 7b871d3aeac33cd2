// DebugMesh: the record's reset, the cell drawing of the views (triangle
// sides and tetrahedron edges, straight and curved, with the node numbers),
// the plain and typed views with their pauses and redraws, and the batch
// program, where every show returns at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "control/pde_data.h"
#include "control/run_drivers.h"
#include "drawing/palette.h"
#include "mesh/generation/front_mesh.h"
#include "numerics/bounds.h"

#include "datafiles/debug_mesh.h"
#include "drawing/drawing.h"
#include "drawing/tests/drawing_test_support.h"
#include "drawing/view_point.h"
#include "mesh/model/tests/test_meshes.h"

namespace {

int count(const std::vector<uint32_t>& ops, uint32_t op) {
  return static_cast<int>(std::count(ops.begin(), ops.end(), op));
}

// A 3-D view of the unit box in list 1.
struct View {
  View() {
    d.select_list(1);
    DBounds box;
    box.box = DRect3{-1, -1, -1, 2, 2, 2};
    box.range = DPoint3{3, 3, 3};
    box.reference = DPoint3{0.5, 0.5, 0.5};
    d.set_box3(box, 0, true, true, 1.1);
    d.set_view(v);
    d.set_world_xy(true, d.X0, d.Y0, d.X1, d.Y1);
  }
  std::vector<uint32_t> ops() {
    d.current()->swap();
    return display_ops(*d.current());
  }
  Drawing d;
  ViewPoint v;
};

// DebugMesh::DebugMesh, DebugMesh::reset
TEST(DebugMesh, ResetClearsTheView) {
  DebugMesh view;
  EXPECT_EQ(view.scale, 1.0);
  TestMesh m;
  view.kind = 4;
  view.mesh = &m;
  view.hilite = 3;
  view.meshnodes.push(7);
  view.connect = 1;
  view.flags = 5;
  view.scale = 0.25;
  view.reset();
  EXPECT_EQ(view.kind, 0);
  EXPECT_EQ(view.mesh, nullptr);
  EXPECT_EQ(view.hilite, 0);
  EXPECT_EQ(view.meshnodes.size(), 0);
  EXPECT_EQ(view.connect, 0);
  EXPECT_EQ(view.flags, 0);
  EXPECT_EQ(view.scale, 0.25);  // the scale stays
}

// DebugMesh::draw_triangle_edges
TEST(DebugMesh, TriangleEdgesStraightAndCurved) {
  TestMesh m;
  build_square(m);
  m.curved = 1;
  m.resolve_nabors2();
  m.build_side_lists(false);
  View straight;
  DebugMesh::draw_triangle_edges(straight.d, m, 1);
  EXPECT_EQ(count(straight.ops(), DLline), 3);
  m.sideflags[m.sidix(1, 3)] |= SIDE_WARP;
  m.bulge[m.sidix(1, 3)] = DPoint3{0, -0.1, 0};
  View curved;
  DebugMesh::draw_triangle_edges(curved.d, m, 1);
  EXPECT_EQ(count(curved.ops(), DLline), 4);
}

// DebugMesh::draw_tet, DebugMesh::draw_tet_edge
TEST(DebugMesh, TetrahedronEdgesAndNumbers) {
  TestMesh m;
  build_two_tets(m);
  View plain;
  DebugMesh::draw_tet(plain.d, m, 1, false);
  std::vector<uint32_t> ops = plain.ops();
  EXPECT_EQ(count(ops, DLline), 6);
  EXPECT_EQ(count(ops, DLprint), 0);
  View numbered;
  DebugMesh::draw_tet(numbered.d, m, 2, true);
  ops = numbered.ops();
  EXPECT_EQ(count(ops, DLline), 6);
  EXPECT_EQ(count(ops, DLprint), 4);
}


// ---- the views ----

// Window services that record the pause boxes besides the drawing calls.
class ViewServices : public RecordingServices {
 public:
  void pause_quit(JobRecord*, const char* title, const char* message) override {
    record(std::string("pause ") + (title ? title : "") + ": " + (message ? message : ""));
  }
  int pauses() {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [](const std::string& c) {
      return c.rfind("pause ", 0) == 0;
    }));
  }
};

std::vector<uint32_t> published_ops(DrawList* l) { return l ? display_ops(*l) : std::vector<uint32_t>{}; }

bool nothing_loaded(const FDrawing& d) {
  for (int s = 1; s <= 5; ++s)
    if (DrawList* l = d.pages->list(s); l && !load_words(*l).empty()) return false;
  return true;
}

// A view bound to a problem with a status drawing, as the plot panel binds
// it; the test thread is the main thread, so swaps publish at once.
struct Views : testing::Test {
  void SetUp() override {
    set_window_services(&services);
    problem = new PDEData(nullptr, &slot, "dbg", "", 1, 0);
    slot = problem;
    problem->status_drawing = &status;
    status_view.set_default();
    problem->status_view = &status_view;
    own_view.set_default();
    view.job = &slot;
    view.drawing = &own;
    view.viewpoint = &own_view;
    build_hexagon(hexagon);
    hexagon.resolve_nabors2();
    hexagon.nodescale.resize(hexagon.nnodes, -1);
    hexagon.nodescale.fill(0.25);
  }
  void TearDown() override {
    problem->status_drawing = nullptr;
    problem->status_view = nullptr;
    delete problem;
    set_window_services(nullptr);
  }
  std::vector<DecodedOp> status_data() { return decode(*status.pages->DataList); }
  std::vector<std::string> status_texts() { return texts_of(status_data()); }
  int status_lines() { return count(op_codes(status_data()), DLline); }

  ViewServices services;
  PDEData* slot = nullptr;
  PDEData* problem = nullptr;
  FDrawing status, own;
  ViewPoint status_view, own_view;
  DebugMesh view;
  TestMesh hexagon;
};

int count_text(const std::vector<std::string>& texts, const std::string& t) {
  return static_cast<int>(std::count(texts.begin(), texts.end(), t));
}

// The batch program: every show returns at once, nothing drawn or paused.
TEST_F(Views, BatchShowsNothing) {
  services.batch = true;
  LVector list("list");
  list.push(1);
  const int32_t record[7] = {1, 2, 0, 1, 2, 3, 4};
  const std::vector<std::function<void()>> shows = {
      [&] { view.show_mesh(); },
      [&] { view.show_frontmesh(); },
      [&] { view.show_nodes_pause(&hexagon, 1, 1, 0, 0, false, "n"); },
      [&] { view.show_mesh_pause(&hexagon, 1, "m"); },
      [&] { view.show_segment_pause(&hexagon, 1, DPoint3{0, 0, 0}, DPoint3{1, 0, 0}, "s"); },
      [&] { view.show_frontmesh_pause(&hexagon, "f"); },
      [&] { view.show_front_marks_pause(&hexagon, nullptr, "k"); },
      [&] { view.show_growfront(&hexagon, "g", true, 1, 0.5); },
      [&] { view.show_node(&hexagon, 1, "n", nullptr, true); },
      [&] { view.show_node_cells(&hexagon, 1, "c", true, 0.5); },
      [&] { view.show_cell(&hexagon, 1, "c", DPoint3{0.1, 0.1, 0}, true, 0.5); },
      [&] { view.show_taco(&hexagon, record, "t", true, 0); },
      [&] { view.show_taco_cells(&hexagon, 9, 9, 9, 9, "t", true, 0); },
      [&] { view.show_face_pair(&hexagon, 1, 1, 2, 1, "f", true); },
      [&] { view.show_cells(&hexagon, 1, list, list, "c", 0.5, true); },
      [&] { view.show_node_star(&hexagon, &hexagon, 1, "s", true, 0.5, 0); },
      [&] { view.show_cell_set(&hexagon, 1, list, "s", true); },
  };
  view.meshnodes.push(1);
  view.mesh = view.frontmesh = &hexagon;
  for (size_t i = 0; i < shows.size(); ++i) {
    SCOPED_TRACE(i);
    shows[i]();
    EXPECT_TRUE(nothing_loaded(status));
    EXPECT_TRUE(nothing_loaded(own));
  }
  DBounds box;
  box.box = DRect3{0, 0, 0, 1, 1, 1};
  box.update();
  view.show_shell(status, hexagon, box, 1, "shell", 0);
  EXPECT_TRUE(nothing_loaded(status));
  EXPECT_TRUE(services.calls.empty());
}

// DebugMesh::show_mesh: nothing without a node or a cell; one node is drawn
// with its cells and the numbers of its neighbours and itself.
TEST_F(Views, MeshViewOfANode) {
  view.mesh = &hexagon;
  view.show_mesh();
  EXPECT_TRUE(nothing_loaded(own));
  EXPECT_TRUE(services.calls.empty());

  view.meshnodes.push(1);
  view.show_mesh();
  const std::vector<std::string> texts = texts_of(decode(*own.pages->DataList));
  for (const char* n : {"1", "2", "3", "4", "5", "6", "7"}) EXPECT_GE(count_text(texts, n), 1) << n;
  const int centre = count(display_ops(*own.pages->DataList), DLline);
  // A ring node has two cells, the centre six: three sides more per cell.
  view.meshnodes.resize(0, -1);
  view.meshnodes.push(2);
  view.show_mesh();
  EXPECT_EQ(centre - count(display_ops(*own.pages->DataList), DLline), 4 * 3);
}

// DebugMesh::show_mesh_pause and show_nodes_pause: drawn, the pause box
// with the caption, then the view reset; a redraw after the reset shows the
// status mesh.
TEST_F(Views, PauseFormsResetAfterThePause) {
  int status_redraws = 0;
  RunDrivers drivers = run_drivers();
  static int* counter = nullptr;
  counter = &status_redraws;
  drivers.redraw_status_mesh = [](PDEData&) { ++*counter; };
  install_run_drivers(drivers);
  view.show_mesh_pause(&hexagon, 3, "Bad cell");
  EXPECT_FALSE(published_ops(own.pages->DataList).empty());
  EXPECT_EQ(services.pauses(), 1);
  EXPECT_NE(std::find(services.calls.begin(), services.calls.end(), "pause dbg: Bad cell"),
            services.calls.end());
  EXPECT_EQ(view.mesh, nullptr);
  EXPECT_EQ(view.hilite, 0);
  EXPECT_EQ(view.meshnodes.size(), 0);
  view.redraw();
  EXPECT_EQ(status_redraws, 1);

  view.show_nodes_pause(&hexagon, 2, 2, 3, 0, true, "Two nodes");
  EXPECT_EQ(services.pauses(), 2);
  EXPECT_EQ(view.connect, 0);
  reset_run_drivers();
}

// DebugMesh::show_shell: nothing at all for a box flat in x; else the
// caption in the footer and each side of the cells in the box once, with
// the number of its first node ("%d(%d)" with the parent on a front).
TEST_F(Views, ShellDrawsEachSideOnce) {
  TestMesh square;
  build_square(square);
  square.resolve_nabors2();
  DBounds flat;
  flat.box = DRect3{0.5, 0, 0, 0.5, 1, 1};
  view.show_shell(status, square, flat, program_palette().pen(Palette::kGray50), "flat", 0);
  EXPECT_TRUE(nothing_loaded(status));

  DBounds box;
  box.box = DRect3{-0.1, -0.1, -0.1, 1.1, 1.1, 0.1};
  box.update();
  view.show_shell(status, square, box, 0, "frame", 0);
  status.swap_redraw();
  const int frame_lines = status_lines();
  EXPECT_EQ(texts_of(decode(*status.pages->FooterList)), std::vector<std::string>{"frame"});
  view.show_shell(status, square, box, program_palette().pen(Palette::kGray50), "cells", 0);
  status.swap_redraw();
  EXPECT_EQ(status_lines() - frame_lines, 5);  // four outer sides and the diagonal

  FrontMesh front(nullptr, 0, 0, 0, 0);
  build_square(front);
  front.resolve_nabors2();
  front.node_resize();
  for (int32_t n = 1; n <= front.nnodes; ++n) front.parent[n] = 10 + n;
  view.show_shell(status, front, box, program_palette().pen(Palette::kGray50), "front", 2);
  status.swap_redraw();
  EXPECT_EQ(count_text(status_texts(), "1(11)"), 2);  // sides 1-2 and 1-3 start at node 1
}

// DebugMesh::show_cell: the "o" only at a point other than the origin;
// the pause goes to the problem's pause point; redraw repeats the view.
TEST_F(Views, CellViewAndItsRedraw) {
  view.show_cell(&hexagon, 2, "at origin", DPoint3{0, 0, 0}, false, 0.5);
  EXPECT_EQ(count_text(status_texts(), "o"), 0);
  EXPECT_EQ(services.pauses(), 0);
  view.show_cell(&hexagon, 2, "inside", DPoint3{0.4, 0.3, 0}, true, 0.5);
  const std::vector<uint32_t> first = op_codes(status_data());
  EXPECT_EQ(count_text(status_texts(), "o"), 1);
  EXPECT_EQ(count_text(texts_of(decode(*status.pages->FooterList)), "inside"), 1);
  EXPECT_EQ(services.pauses(), 1);
  EXPECT_EQ(view.kind, 4);
  view.redraw();
  EXPECT_EQ(op_codes(status_data()), first);
  EXPECT_EQ(services.pauses(), 1);  // a redraw never pauses
}

// DebugMesh::show_node: a line to each neighbour with its number, and the
// caller's point joined to the node.
TEST_F(Views, NodeViewWithItsNeighbours) {
  view.show_node(&hexagon, 2, "node", nullptr, false);
  const int lines = status_lines();
  const std::vector<std::string> texts = status_texts();
  for (const char* n : {"1", "2", "3", "7"}) EXPECT_GE(count_text(texts, n), 1) << n;
  DPoint3 extra[8] = {};
  extra[2] = DPoint3{2, 0, 0};
  view.show_node(&hexagon, 2, "node", extra, false);
  EXPECT_EQ(status_lines(), lines + 1);
}

// DebugMesh::show_taco_cells: the two triangles must be cells of the mesh.
TEST_F(Views, TacoOfTwoCells) {
  // Cells (1, 2, 3) and (1, 3, 4) share the side 1-3: p = 2, q = 3, r = 1, s = 4.
  view.show_taco_cells(&hexagon, 2, 3, 1, 4, "taco", false, 0);
  EXPECT_EQ(view.kind, 5);
  EXPECT_EQ(view.taco[3], 2);
  EXPECT_EQ(view.taco[6], 4);
  EXPECT_FALSE(status_data().empty());
  expect_rt_error_containing([&] { view.show_taco_cells(&hexagon, 2, 3, 5, 7, "x", false, 0); },
                             1, "No Common Cell in create_taco");
}

// DebugMesh::show_frontmesh: with a selection only the selected cells.
TEST_F(Views, FrontViewOfSelectedCells) {
  view.show_frontmesh_pause(&hexagon, "all");
  const int all = count(display_ops(*own.pages->DataList), DLline);
  uint8_t selected[7] = {0, 1, 0, 0, 0, 0, 0};
  view.show_front_selection_pause(&hexagon, selected, 1, "one");
  EXPECT_EQ(all - count(display_ops(*own.pages->DataList), DLline), 5 * 3);
  EXPECT_EQ(services.pauses(), 2);
  EXPECT_EQ(view.cell_selection, nullptr);
}

// A mesh made for a problem reaches the problem's debug view; one without
// an owner has none.
TEST_F(Views, MeshesTakeTheirProblemsView) {
  problem->debug_mesh = &view;
  FrontMesh front(problem, 0, 0, 0, 0);
  EXPECT_EQ(front.debugmesh, &view);
  FrontMesh alone(nullptr, 0, 0, 0, 0);
  EXPECT_EQ(alone.debugmesh, nullptr);
  problem->debug_mesh = nullptr;
}

// DebugMesh::show_growfront: the normals with flag bit 0 and the pause that
// may go on; flag bit 2 leaves the drawing unpublished.
TEST_F(Views, GrowingFront) {
  view.show_growfront(&hexagon, "front", true, 1, 0.5);
  EXPECT_EQ(count_text(status_texts(), "x"), 6);
  EXPECT_EQ(services.pauses(), 1);
  view.show_growfront(&hexagon, "hidden", false, 4, 0);
  EXPECT_FALSE(load_words(*status.pages->DataList).empty());
}

}  // namespace
