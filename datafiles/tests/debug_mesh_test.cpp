// DebugMesh: the record's reset, and the cell drawing of the views:
// triangle sides and tetrahedron edges, straight and curved, with the node
// numbers.
#include <gtest/gtest.h>

#include <algorithm>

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

}  // namespace
