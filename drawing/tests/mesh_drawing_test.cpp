// Mesh drawing: outlines draw each interior side once (every side of a
// selected region), curved sides in four segments, filled drawings refuse
// cells of region 0, the domain outline keeps the boundary and the
// interfaces only, a 3-D mesh's outline is its labelled box, and node
// markers are closed squares.
#include <gtest/gtest.h>

#include <algorithm>

#include "drawing/drawing.h"
#include "drawing/tests/drawing_test_support.h"
#include "drawing/view_point.h"
#include "mesh/model/tests/comp_mesh_fixtures.h"
#include "mesh/model/tests/test_meshes.h"

namespace {

int count(const std::vector<uint32_t>& ops, uint32_t op) {
  return static_cast<int>(std::count(ops.begin(), ops.end(), op));
}

std::vector<uint32_t> ops_of(Drawing& d) {
  DrawList* l = d.current();
  l->swap();
  return display_ops(*l);
}

struct MeshDrawing : testing::Test {
  void SetUp() override {
    build_square(mesh);
    mesh.resolve_nabors2();
    d.select_list(1);
    d.set_world_xy(false, 0, 0, 1, 1);
  }
  TestMesh mesh;
  Drawing d;
};

// CoreMesh::draw_mesh
TEST_F(MeshDrawing, OutlineDrawsSharedSidesOnce) {
  mesh.draw_mesh(d, mesh.pos, mesh.cellreg, 0, false, 1);
  std::vector<uint32_t> ops = ops_of(d);
  EXPECT_EQ(count(ops, DLmove), 5);  // 4 outer sides and the diagonal
  EXPECT_EQ(count(ops, DLdraw), 5);

  Drawing one;
  one.select_list(1);
  one.set_world_xy(false, 0, 0, 1, 1);
  mesh.cellreg[2] = 2;
  mesh.draw_mesh(one, mesh.pos, mesh.cellreg, 2, false, 2);
  ops = ops_of(one);
  EXPECT_EQ(count(ops, DLmove), 3);  // all three sides of cell 2
}

TEST_F(MeshDrawing, CurvedSidesInFourSegments) {
  TestMesh m;
  build_square(m);
  m.curved = 1;
  m.resolve_nabors2();
  m.build_side_lists(false);
  m.cellflags[1] |= CELL_WARP;
  m.draw_mesh(d, m.pos, m.cellreg, 0, false, 1);
  std::vector<uint32_t> ops = ops_of(d);
  EXPECT_EQ(count(ops, DLmove), 5);
  // Cell 1 (curved) draws its two boundary sides, cell 2 its two and the
  // diagonal.
  EXPECT_EQ(count(ops, DLdraw), 2 * 4 + 3);
}

TEST_F(MeshDrawing, FilledDrawingRefusesRegionZero) {
  mesh.draw_mesh(d, mesh.pos, mesh.cellreg, 0, true, 1);
  mesh.cellreg[2] = 0;
  expect_internal_error([&] { mesh.draw_mesh(d, mesh.pos, mesh.cellreg, 0, true, 1); },
                        "ZERO REGION");
}

// CoreMesh::draw_boundaries, CoreMesh::draw_node_boxes
TEST_F(MeshDrawing, OutlineOfTwoRegions) {
  TestMesh m;
  build_grid(m, 2);  // 8 triangles, 8 outer sides
  m.resolve_nabors2();
  Drawing one;
  one.select_list(1);
  m.draw_boundaries(one);
  EXPECT_EQ(count(ops_of(one), DLline), 8);
  // Left column of squares in region 2: the interface x = 1 adds two sides,
  // drawn from both sides.
  for (int32_t c = 1; c <= m.ncells; ++c) {
    const DPoint3 &a = m.pos[m.nodix(c, 1)], &b = m.pos[m.nodix(c, 2)], &e = m.pos[m.nodix(c, 3)];
    if (a.x + b.x + e.x < 3) m.cellreg[c] = 2;
  }
  Drawing two;
  two.select_list(1);
  m.draw_boundaries(two);
  EXPECT_EQ(count(ops_of(two), DLline), 8 + 2 * 2);

  Drawing boxes;
  boxes.select_list(1);
  boxes.set_world_xy(false, 0, 0, 2, 2);
  m.draw_node_boxes(boxes, 0.1);
  const std::vector<uint32_t> ops = ops_of(boxes);
  EXPECT_EQ(count(ops, DLmove), 9);
  EXPECT_EQ(count(ops, DLdraw), 36);
}

// CoreMesh::draw_boundaries of a 3-D mesh: the bounding box frame with the
// names given; the caller's box grows to hold the mesh and keeps its own
// extent beyond it.
TEST_F(MeshDrawing, OutlineOf3DMeshIsItsBox) {
  TestMesh m;
  build_two_tets(m);
  m.compute_bounds();
  DBounds box;
  box.extend_xyz(-5, 0.2, 0.2);
  box.extend_xyz(-4, 0.3, 0.3);
  ViewPoint view;
  view.set_default();
  Drawing three;
  three.select_list(1);
  m.draw_boundaries(three, &box, &view, "Xname", "Yname", "Zname");
  EXPECT_EQ(box.box.x0, -5);
  EXPECT_EQ(box.box.x1, m.bounds[3]);
  EXPECT_EQ(box.box.y0, m.bounds[1]);
  EXPECT_EQ(box.box.z1, m.bounds[5]);
  three.current()->swap();
  const std::vector<DecodedOp> ops = decode(*three.current());
  const std::vector<std::string> texts = texts_of(ops);
  for (const char* name : {"Xname", "Yname", "Zname"})
    EXPECT_EQ(std::count(texts.begin(), texts.end(), name), 1) << name;
  EXPECT_GE(count(op_codes(ops), DLline), 9);  // the visible box edges
}

}  // namespace
