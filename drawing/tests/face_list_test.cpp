// The 3-D face list: curvature of six-node faces, the painter's order of
// overlapping faces, one-sided drawing, and the silhouette pieces of
// curved faces seen edge-on.
#include "drawing/face_list.h"

#include <gtest/gtest.h>

#include <cmath>

#include "drawing/drawing.h"
#include "drawing/tests/drawing_test_support.h"
#include "drawing/view_point.h"

namespace {

// One six-node face on the unit right triangle whose midside nodes are
// lifted by the given heights (edges 2-3, 3-1, 1-2).
void six_node_face(FaceList& f, double h23, double h31, double h12) {
  int p1 = f.add_node(DPoint3{0, 0, 0}), p2 = f.add_node(DPoint3{1, 0, 0}),
      p3 = f.add_node(DPoint3{0, 1, 0});
  int m23 = f.add_midnode(DPoint3{0.5, 0.5, h23});
  int m31 = f.add_midnode(DPoint3{0, 0.5, h31});
  int m12 = f.add_midnode(DPoint3{0.5, 0, h12});
  f.add_triangle6(p1, p2, p3, m23, m31, m12, 20);
}

TEST(FaceList, CurvatureOfSixNodeFaces) {
  struct Case {
    double h;
    bool plot_arcs;
    bool curved;
  } cases[] = {{0.005, true, false}, {0.02, true, true}, {0.3, false, false}};
  for (const Case& c : cases) {
    FaceList f;
    f.plot_arcs = c.plot_arcs;
    six_node_face(f, c.h, 0, 0);
    f.compute_normals();
    EXPECT_EQ(f.curved_face(1), c.curved) << c.h;
    if (!c.curved) {
      EXPECT_NEAR(f.normals[0][1].z, 1, 1e-12);
    }
  }
  // A curved face's corner normals lean with the bulge.
  FaceList f;
  six_node_face(f, 0.5, 0, 0);
  f.compute_normals();
  EXPECT_NEAR(f.normals[0][1].z, 1, 1e-12);
  EXPECT_LT(f.normals[1][1].y, 0);
  EXPECT_LT(f.normals[2][1].x, 0);
}

// Two flat triangles, the second one unit above the first; both overlap in
// the view from above.
void two_layers(FaceList& f) {
  for (double z : {0.0, 1.0}) {
    int a = f.add_node(DPoint3{0, 0, z}), b = f.add_node(DPoint3{1, 0, z}),
        c = f.add_node(DPoint3{0, 1, z});
    f.add_triangle(a, b, c, z == 0 ? 30 : 60);
  }
  f.compute_normals();
}

std::vector<uint32_t> fill_colours(Drawing& d) {
  std::vector<uint32_t> out;
  std::vector<DecodedOp> ops = publish(*d.current());
  for (size_t i = 1; i < ops.size(); ++i)
    if (ops[i].op == DLpolyfill && ops[i - 1].op == DLcolorop)
      out.push_back(ops[i - 1].words[0] & 0xFFFF);
  return out;
}

// The fill colours of f drawn two-sided from tilt (azimuth 225), in paint
// order.
std::vector<uint32_t> painted_from(FaceList& f, double tilt) {
  Drawing d;
  d.select_list(1);
  d.set_box3(f.box, 0, false, false, 1.1);
  ViewPoint v;
  v.set_angles(tilt, 225);
  f.draw(d, v, false);
  return fill_colours(d);
}

TEST(FaceList, NearerFacesArePaintedLater) {
  for (double tilt : {20.0, 160.0}) {  // from above, then from below
    FaceList f;
    two_layers(f);
    std::vector<uint32_t> order = painted_from(f, tilt);
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order.back(), tilt < 90 ? 60u : 30u) << tilt;
  }
}

TEST(FaceList, CrossingEdgesDecideWhenNoCornerLiesInside) {
  // Two triangles overlapping as a six-pointed star: no corner of one lies
  // inside the other, so the order comes from the crossing edges.
  for (double tilt : {10.0, 170.0}) {
    FaceList f;
    int a = f.add_node(DPoint3{0, 0, 0}), b = f.add_node(DPoint3{2, 0, 0}),
        c = f.add_node(DPoint3{1, 2, 0});
    f.add_triangle(a, b, c, 30);
    int d = f.add_node(DPoint3{0, 1.3, 1}), e = f.add_node(DPoint3{2, 1.3, 1}),
        g = f.add_node(DPoint3{1, -0.7, 1});
    f.add_triangle(d, e, g, 60);
    f.compute_normals();
    std::vector<uint32_t> order = painted_from(f, tilt);
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order.back(), tilt < 90 ? 60u : 30u) << tilt;
  }
}

TEST(FaceList, OneSidedDrawingLeavesOutFlaggedFaces) {
  FaceList f;
  two_layers(f);
  Drawing d;
  d.select_list(1);
  d.set_box3(f.box, 0, false, false, 1.1);
  ViewPoint v;
  v.set_angles(160, 225);  // both normals (up) point away from this eye: flag 0
  f.draw(d, v, true);
  EXPECT_EQ(fill_colours(d).size(), 2u);
  v.set_angles(20, 225);  // towards the eye: flag 1, only the box frame is drawn
  f.draw(d, v, true);
  std::vector<DecodedOp> ops = publish(*d.current());
  size_t fills = 0, lines = 0;
  for (const DecodedOp& o : ops) {
    fills += o.op == DLpolyfill;
    lines += o.op == DLline;
  }
  EXPECT_EQ(fills, 0u);
  EXPECT_GE(lines, 9u);
}

TEST(FaceList, SeparateFacesAreAllPainted) {
  FaceList f;
  for (double x : {0.0, 3.0}) {
    int a = f.add_node(DPoint3{x, 0, 0}), b = f.add_node(DPoint3{x + 1, 0, 0}),
        c = f.add_node(DPoint3{x, 1, 0});
    f.add_triangle(a, b, c, 40);
  }
  f.compute_normals();
  Drawing d;
  d.select_list(1);
  d.set_box3(f.box, 0, false, false, 1.1);
  ViewPoint v;
  f.draw(d, v, false);
  EXPECT_EQ(fill_colours(d).size(), 2u);
}

TEST(FaceList, CurvedFaceSeenEdgeOnKeepsItsVisiblePiece) {
  struct Case {
    DPoint3 eye;
    bool quadrilateral;
    size_t polygon_points;
  } cases[] = {{{10, 10, 1}, true, 11}, {{10, 0.2, 1}, false, 7}};
  for (const Case& c : cases) {
    FaceList f;
    six_node_face(f, 0.4, 0, 0);
    f.compute_normals();
    ASSERT_TRUE(f.curved_face(1));
    // No view transform: plan projection, depth 0.
    f.eye[0] = c.eye.x;
    f.eye[1] = c.eye.y;
    f.eye[2] = c.eye.z;
    f.project();
    ASSERT_NE(f.piece[1], 0) << c.quadrilateral;
    EXPECT_EQ(f.piece_pt[3][1] != 0, c.quadrilateral);
    Drawing d;
    d.select_list(1);
    d.set_world_xy(false, -2, -2, 2, 2);
    f.draw_faces(d, false);
    std::vector<DecodedOp> ops = publish(*d.current());
    ASSERT_EQ(op_codes(ops), (std::vector<uint32_t>{DLcolorop, DLpolyfill, DLcolorop, DLpoly}));
    EXPECT_EQ(ops[1].words.size(), 2 * c.polygon_points);
  }
}

TEST(FaceList, TimingLines) {
  FaceList f;
  two_layers(f);
  Drawing d;
  d.select_list(1);
  d.set_box3(f.box, 0, false, false, 1.1);
  std::string path = temp_path("timing.txt");
  f.timing = std::fopen(path.c_str(), "w");
  ViewPoint v;
  f.draw(d, v, false);
  std::fclose(f.timing);
  std::string t = read_text(path);
  EXPECT_EQ(t.rfind("DRAW_FACES(2)\nDRAW_FACES: AVERAGE = ", 0), 0u);
  EXPECT_NE(t.find(" MS\nDRAW_FACES: SORT = "), std::string::npos);
  EXPECT_NE(t.find(" MS\nDRAW_FACES: DRAW = "), std::string::npos);
}

}  // namespace
