// 3-D views: viewpoints in their three forms, the data box and its range
// errors, projection, box frames with hidden edges, the orientation glyph
// and the OpenGL payloads.
#include <gtest/gtest.h>

#include <cmath>

#include "drawing/drawing.h"
#include "drawing/palette.h"
#include "drawing/tests/drawing_test_support.h"
#include "drawing/view_point.h"

namespace {

// Builds data boxes and viewpoints, projects shapes through them and checks the geometry or the
// published operations. make_box stores the corners exactly as given between init and update, so a
// test can ask for an inverted or flat range. The projection tests keep the order set_box3,
// set_view, set_world_xy, draw: the view is resolved against the box, and the world rectangle is
// read from the X0..Y1 that set_box3 leaves behind. The OpenGL test skips projection and reads its
// payloads from DataList.
DBounds make_box(double x0, double y0, double z0, double x1, double y1, double z1) {
  DBounds b;
  b.init();
  b.box = DRect3{x0, y0, z0, x1, y1, z1};
  b.update();
  return b;
}

TEST(ViewPoint, ResolvesEveryForm) {
  DBounds box = make_box(0, 0, 0, 2, 2, 2);  // centre (1, 1, 1)
  ViewPoint v;
  v.set_eye_elevation(2, 2, 30);
  v.resolve(box);
  EXPECT_EQ(v.mode, 1);
  // Seen from the centre (1, 1), the eye at (2, 2) lies at 45 degrees. Azimuth is kept in steps of
  // pi / 128, and 128 * 0.25 + 0.49 truncates to 32.
  EXPECT_DOUBLE_EQ(v.azimuth, 32 * M_PI / 128);
  // Tilt is measured down from the z axis, so an elevation of 30 degrees becomes 60.
  EXPECT_DOUBLE_EQ(v.tilt, M_PI / 2 - 30 * M_PI / 180);
  EXPECT_DOUBLE_EQ(v.distance_factor, 3);
  EXPECT_NEAR(v.eye_distance, std::sqrt(2.0), 1e-12);
  v.set_eye_elevation(0, 0, 30);
  v.resolve(box);
  EXPECT_DOUBLE_EQ(v.azimuth, -95 * M_PI / 128);  // 128 * (-0.75) + 0.49 truncates to -95

  // The offset from the centre is (0, 3, 4), hence distance 5 and a cosine of 4 / 5 for the tilt.
  // The factor divides by the diagonal of the x-y base, sqrt(8), not by that of the whole box.
  v.set_eye(1, 1 + 3, 1 + 4);
  v.resolve(box);
  EXPECT_NEAR(v.azimuth, M_PI / 2, 1e-12);
  EXPECT_NEAR(v.eye_distance, 5, 1e-12);  // beyond the diagonal 2.83
  EXPECT_NEAR(v.tilt, std::acos(4.0 / 5), 1e-12);
  EXPECT_NEAR(v.distance_factor, 5 / std::sqrt(8.0), 1e-12);

  ViewPoint unset;
  EXPECT_EQ(unset.mode, 0);
  unset.resolve(box);
  EXPECT_DOUBLE_EQ(unset.tilt, M_PI / 3);
  EXPECT_DOUBLE_EQ(unset.azimuth, 1.375 * M_PI);
  // Here the height is 1 + 3 * 0.5 = 2.5 in plain units. With the flag true, eye_from_box also
  // multiplies by the space diagonal sqrt(12), which gives about 6.196.
  EXPECT_NEAR(unset.eye_z, 1 + 3 * std::cos(M_PI / 3), 1e-12);
  unset.eye_from_box(box, true);
  EXPECT_NEAR(unset.eye_z, 1 + 3 * std::sqrt(12.0) * 0.5, 1e-12);

  std::string path = temp_path("viewpoint.txt");
  FILE* f = std::fopen(path.c_str(), "w");
  ViewPoint d;
  // The arguments are distance, tilt and azimuth, with angles in degrees; print shows them in
  // radians. The eye still prints as zeros because nothing has resolved this viewpoint.
  d.set_view(2, 90, 180);
  d.print(f, "V");
  // Closing flushes the stream, so the text is in the file before it is read back.
  std::fclose(f);
  EXPECT_EQ(read_text(path), "V VIEWPOINT=(0,0,0) ANGLE=(2,1.5708,3.14159)\n");
}

TEST(Drawing, BoxRangesThatStopTheJob) {
  Drawing d;
  d.select_list(1);
  DBounds inverted = make_box(5, 0, 0, 1, 1, 1);
  expect_rt_error([&] { d.set_box3(inverted, 0, false, false, 1.1); }, RTException::stop_exec,
                  "BAD X-Coordinate Range(5,1) in 3D Plot");
  DBounds bad_y = make_box(0, 3, 0, 1, 2, 1);
  expect_rt_error([&] { d.set_box3(bad_y, 0, false, false, 1.1); }, RTException::stop_exec,
                  "BAD Y-Coordinate Range(3,2) in 3D Plot");
  // A flat z range never stops it.
  DBounds flat = make_box(0, 0, 5, 1, 2, 5);
  d.set_box3(flat, 0, true, false, 1.1);
  EXPECT_GT(d.sz, 0);
  // x spans 1 and y spans 2; with equal scales requested, x takes the 2 as well.
  EXPECT_EQ(d.sx, 2);  // equal x and y scales
  EXPECT_GT(d.X1, 0);
  EXPECT_DOUBLE_EQ(d.X0, -d.X1);
  // Log axes need positive minima; they silently stay linear otherwise.
  DBounds box = make_box(1, -1, 1, 100, 1, 10);
  // All three log flags are set, but y starts at -1 and so stays linear. The stored box holds
  // logarithms on the log axes, which is why x1 becomes log(100).
  d.set_box3(box, Drawing::kLogX | Drawing::kLogY | Drawing::kLogZ, false, false, 1.1);
  EXPECT_TRUE(d.log3_x);
  EXPECT_FALSE(d.log3_y);
  EXPECT_TRUE(d.log3_z);
  EXPECT_NEAR(d.box3.box.x1, std::log(100.0), 1e-12);
}

TEST(Drawing, ProjectionCentresTheBox) {
  Drawing d;
  d.select_list(1);
  DBounds box = make_box(0, 0, 0, 4, 2, 1);
  d.set_box3(box, 0, false, false, 1.1);
  ViewPoint v;
  d.set_view(v);
  d.set_world_xy(true, d.X0, d.Y0, d.X1, d.Y1);
  // The centre of the 4 by 2 by 1 box must land on world (0, 0), the middle of the projected
  // rectangle.
  SPoint c = d.project_xyz(2, 1, 0.5), o = d.to_page(0, 0);
  EXPECT_FLOAT_EQ(c.x, o.x);
  EXPECT_FLOAT_EQ(c.y, o.y);
  // Higher points appear higher on the page; the eye stands where the
  // viewpoint says.
  EXPECT_GT(d.project_xyz(2, 1, 1).y, c.y);
  // set_view resolves the caller's viewpoint in place, so v, passed in unset, now holds its eye.
  // The base diagonal is sqrt(20), and 2 + 3 * 4.472 * -0.3827 puts the eye at about x = -3.13.
  EXPECT_NEAR(v.eye_x, 2 + 3 * std::sqrt(4.0 * 4 + 2 * 2) * std::cos(1.375 * M_PI), 1e-9);
  // The logarithms of these inputs are 2, 1 and 0.5, the box centre again.
  SPoint lg = d.project_xyz_log(std::exp(2.0), std::exp(1.0), std::exp(0.5), 7);
  EXPECT_FLOAT_EQ(lg.x, c.x);

  d.polyline3_xyz(DVector(1), DVector(1), DVector(1));  // one point: nothing
  DPoint3Vector pts;
  pts.push3(DPoint3{0, 0, 0}, DPoint3{1, 0, 0}, DPoint3{1, 1, 0});
  d.polyline3(pts);
  // Unlike the 2-D text call, an empty string here adds not even a move; the move and print
  // checked below belong to "z".
  d.text3(DPoint3{0, 0, 0}, "");
  d.text3(DPoint3{0, 0, 0}, "z");
  d.arc3(DPoint2{1, 0}, 0, 1, 1, 0, M_PI / 2);
  d.arc3_clipped(DPoint2{1, 0}, 0, 1, 1, 0, M_PI, DRect2{0, 0, 2, 2});
  std::vector<DecodedOp> ops = publish(*d.current());
  std::vector<uint32_t> codes = op_codes(ops);
  ASSERT_GE(codes.size(), 6u);
  EXPECT_EQ(std::vector<uint32_t>(codes.begin(), codes.begin() + 5),
            (std::vector<uint32_t>{DLmove, DLdraw, DLdraw, DLmove, DLprint}));
  size_t arc_draws = 0, clipped_lines = 0;
  // The first five operations are the polyline and the text. arc3 continues with draws, while
  // arc3_clipped emits separate lines, so the op code tells the two arcs apart.
  for (size_t i = 5; i < codes.size(); ++i) {
    arc_draws += codes[i] == DLdraw;
    clipped_lines += codes[i] == DLline;
  }
  EXPECT_EQ(arc_draws, 9u);  // quarter circle in steps of 0.17453
  // A half circle of 18 steps clipped to x >= 0: about the first nine.
  EXPECT_NEAR(double(clipped_lines), 9, 1);
}

TEST(Drawing, BoxFrameHidesTheEdgesAtTheNearestCorner) {
  PlotStyle style;
  Drawing d;
  d.set_style(&style);
  d.select_list(1);
  DBounds box = make_box(0, 0, 0, 1, 1, 1);
  d.set_box3(box, 0, false, false, 1.1);
  ViewPoint v;
  v.set_angles(120, 225);  // from below, on the side of x0 and y0: corner 1 nearest
  d.set_view(v);
  d.set_world_xy(true, d.X0, d.Y0, d.X1, d.Y1);
  d.box3_frame(box, "x", "y", "z", false);
  std::vector<DecodedOp> ops = publish(*d.current());
  SPoint c1 = d.point_to_page(d.pcorners[1]);
  SPoint c3 = d.point_to_page(d.pcorners[3]), c4 = d.point_to_page(d.pcorners[4]);
  size_t edges = 0;
  bool touches_corner1 = false;
  // Counting stops at the first text colour, so lines drawn after it do not count as edges. A box
  // has 12 edges, and leaving out the three that meet at corner 1 gives 9.
  for (size_t i = 0; i < ops.size() && ops[i].op != DLtxcolor; ++i) {
    if (ops[i].op != DLline) continue;
    ++edges;
    for (int k : {0, 2})
      if (ops[i].f(k) == c1.x && ops[i].f(k + 1) == c1.y) touches_corner1 = true;
  }
  EXPECT_EQ(edges, 9u);
  EXPECT_FALSE(touches_corner1);
  // The x name stands beside the edge 4 -> 3, pushed away from corner 8.
  std::vector<std::string> t = texts_of(ops);
  ASSERT_GE(t.size(), 3u);
  EXPECT_EQ(t[0], "x");
  for (size_t i = 0; i < ops.size(); ++i) {
    if (ops[i].op != DLprint) continue;
    // The operation just before a print is the move that places it; only the first print, the x
    // name, is checked.
    float mx = ops[i - 1].f(0);
    EXPECT_NEAR(mx, (c3.x + c4.x) / 2, 0.1);  // midpoint plus a small offset
    break;
  }
  EXPECT_NE(std::find(t.begin(), t.end(), "0"), t.end());
  EXPECT_NE(std::find(t.begin(), t.end(), "1"), t.end());
}

TEST(Drawing, OrientationGlyph) {
  const Palette& p = program_palette();
  Drawing d;
  d.select_list(1);
  d.orientation_glyph(3, M_PI / 3, 1.375 * M_PI);
  std::vector<DecodedOp> ops = publish(*d.current());
  // Pens are collected in drawing order, so the comparison below fixes the sequence as well as the
  // colours.
  std::vector<uint32_t> pens;
  size_t moves = 0, lines = 0;
  for (const DecodedOp& o : ops) {
    if (o.op == DLpencolorop) pens.push_back(o.words[0]);
    moves += o.op == DLmove;
    lines += o.op == DLline;
  }
  EXPECT_EQ(pens, (std::vector<uint32_t>{
                      uint32_t(p.pen(Palette::kGray75)), uint32_t(p.pen(Palette::kBlack)),
                      uint32_t(p.pen(Palette::kBlue)), uint32_t(p.pen(Palette::kRed))}));
  EXPECT_EQ(moves, 4u);  // cube wires and three arrows
  EXPECT_EQ(lines, 4u);  // the pyramid
}

TEST(Drawing, OpenGlPayloads) {
  Drawing d;
  d.select_list(2);  // payloads go to DataList whatever list is current
  DRect3 box{0, 0, 0, 10, 20, 30};
  // The call sends the box as given and then enlarges the caller's copy by a tenth of each extent:
  // 1, 2 and 3 on every side. The payload below therefore still shows 10 and 30.
  d.gl_bound_box(box);
  EXPECT_EQ(box.x0, -1);
  EXPECT_EQ(box.y0, -2);
  EXPECT_EQ(box.z0, -3);
  EXPECT_EQ(box.x1, 11);
  EXPECT_EQ(box.y1, 22);
  EXPECT_EQ(box.z1, 33);
  std::vector<DecodedOp> ops = publish(*d.pages->DataList);
  ASSERT_EQ(op_codes(ops),
            (std::vector<uint32_t>{DLglBoundBox, DLglColor4, DLglBegin, DLglLineList, DLglEnd}));
  EXPECT_FLOAT_EQ(ops[0].f(1), 10);
  EXPECT_FLOAT_EQ(ops[0].f(5), 30);
  EXPECT_FLOAT_EQ(ops[1].f(3), 0.75f);
  EXPECT_EQ(ops[2].words[0], 1u);
  // 120 floats are 40 vertices, or 20 line segments. The 12 box edges use the first 72 floats, so
  // the axis marks begin at index 72, placed from the enlarged corners.
  ASSERT_EQ(ops[3].words.size(), 120u);
  // First vertex of the X mark: (cx - q/2, y0 - q, z0) with q = 1.5.
  EXPECT_FLOAT_EQ(ops[3].f(72), 5 - 0.75f);
  EXPECT_FLOAT_EQ(ops[3].f(73), -2 - 1.5f);
  EXPECT_FLOAT_EQ(ops[3].f(74), -3);
  // LabelList is current here, yet it must receive nothing.
  EXPECT_TRUE(DrawList::is_empty(d.pages->LabelList) && d.pages->LabelList->load_blocks() == 0);

  SPoint4Vector verts;
  // Each vertex has four words, the position and a colour index, hence 12 words for three.
  verts.push3(SPoint4{0, 0, 0, 14}, SPoint4{1, 0, 0, 15}, SPoint4{0, 1, 0, 16});
  LPoint3Vector cells;
  cells.push(LPoint3{1, 2, 3});
  LPointVector pairs;
  pairs.push2(LPoint{1, 2}, LPoint{2, 3});
  d.gl_triangles(verts, cells);
  // This sends indices without vertices, so it relies on those gl_triangles put in the list before
  // it. Indices count from 1 and are written unchanged.
  d.gl_indexed_lines(pairs);
  ops = publish(*d.pages->DataList);
  ASSERT_EQ(op_codes(ops),
            (std::vector<uint32_t>{DLglBegin, DLglColorIndexedVerts, DLglVertIndexedCells, DLglEnd,
                                   DLglColor4, DLglBegin, DLglVertIndexedLines, DLglEnd}));
  EXPECT_EQ(ops[0].words[0], 4u);
  EXPECT_EQ(ops[1].words.size(), 12u);
  EXPECT_EQ(ops[2].words, (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(ops[6].words, (std::vector<uint32_t>{1, 2, 2, 3}));
}

}  // namespace
