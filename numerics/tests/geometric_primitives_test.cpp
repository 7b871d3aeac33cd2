// Geometric primitives: segment crossings and distances, planes and lines,
// triangle and tetrahedron metrics, solid angles and the record vectors, on
// small figures whose answers are known in closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "containers/tests/test_support.h"
#include "numerics/geometric_primitives.h"

namespace {

const double kPi = 3.141592653589793;

// The tolerance is absolute and applies to each coordinate separately, so a failure shows which
// axis is off.
void expect_point(const DPoint3& p, double x, double y, double z, double tol = 1e-12) {
  EXPECT_NEAR(p.x, x, tol);
  EXPECT_NEAR(p.y, y, tol);
  EXPECT_NEAR(p.z, z, tol);
}

}  // namespace

// segments_cross2
TEST(Segments2, CrossingsTable) {
  // A crossing counts only strictly inside both segments. With tol 0.1 on the segment of length 2,
  // the crossing at x = 0.1 (parameter 0.05) is refused, while the one at x = 0.3 (parameter 0.15)
  // is accepted.
  const struct {
    DPoint2 p1, p2, q1, q2;
    double tol;
    int result;
    DPoint2 at;
  } cases[] = {
      {{0, 0}, {2, 2}, {0, 2}, {2, 0}, 0, 1, {1, 1}},     // an X
      {{0, 0}, {2, 0}, {0, 1}, {2, 1}, 0, 0, {}},         // parallel
      {{0, 0}, {2, 0}, {1, 0}, {3, 0}, 0, 0, {}},         // collinear
      {{0, 0}, {2, 0}, {0, 0}, {0, 2}, 0, 0, {}},         // meet at an end: strict
      {{0, 0}, {2, 0}, {1, 1}, {1, 3}, 0, 0, {}},         // the lines cross outside
      {{0, 0}, {2, 0}, {0.1, -1}, {0.1, 1}, 0.1, 0, {}},  // inside, but within tol of an end
      {{0, 0}, {2, 0}, {0.3, -1}, {0.3, 1}, 0.1, 1, {0.3, 0}},
  };
  for (const auto& c : cases) {
    DPoint2 out = {-7, -7};
    EXPECT_EQ(segments_cross2(c.p1, c.p2, c.q1, c.q2, out, c.tol), c.result);
    // The point is compared only when a crossing is reported; the rows with result 0 make no claim
    // about what out holds.
    if (c.result) {
      EXPECT_NEAR(out.x, c.at.x, 1e-14);
      EXPECT_NEAR(out.y, c.at.y, 1e-14);
    }
  }
}

// segment_line_cross2
TEST(Segments2, SegmentAgainstLine) {
  DPoint2 out = {-7, -7};
  double s = -7, t = -7;
  // The fourth argument is the line's direction, not a second point: (1, -1) + 0.5 * (0, 2) = (1,
  // 0), which lies at 1/4 of the segment. Read as a point, it would move the crossing to x = 2/3.
  EXPECT_EQ(segment_line_cross2({0, 0}, {4, 0}, {1, -1}, {0, 2}, out, s, 0, t), 1);
  EXPECT_DOUBLE_EQ(s, 0.25);
  EXPECT_DOUBLE_EQ(t, 0.5);
  EXPECT_DOUBLE_EQ(out.x, 1);
  EXPECT_DOUBLE_EQ(out.y, 0);
  // Beyond the segment's end: parameters written, result 0.
  EXPECT_EQ(segment_line_cross2({0, 0}, {4, 0}, {5, 3}, {0, 1}, out, s, 0, t), 0);
  EXPECT_DOUBLE_EQ(s, 1.25);
  // Parallel: nothing written.
  out = {-7, -7};
  // The calls above have written s and t, so both go back to -7; otherwise old results could pass
  // for untouched ones.
  s = t = -7;
  EXPECT_EQ(segment_line_cross2({0, 0}, {4, 0}, {0, 1}, {2, 0}, out, s, 0, t), 0);
  EXPECT_EQ(s, -7);
  EXPECT_EQ(t, -7);
  EXPECT_EQ(out.x, -7);
}

// point_segment_distance2, point_segment_foot2, segment_param2,
// segment_offset2, local_coords2, signed_line_distance2, angle_tan2
TEST(Segments2, DistancesAndLocalCoordinates) {
  const DPoint2 a = {0, 0}, b = {4, 0};
  const struct {
    DPoint2 p;
    double distance;
    DPoint2 foot;
  } cases[] = {
      {{-3, 4}, 5, {0, 0}},  // before A
      {{2, -3}, 3, {2, 0}},  // beside the segment
      {{7, 4}, 5, {4, 0}},   // beyond B
      {{4, 0}, 0, {4, 0}},
  };
  for (const auto& c : cases) {
    DPoint2 foot = {-7, -7};
    // The foot is clamped to the segment, and the distance is measured to the clamped point: (7,
    // 4) goes to B = (4, 0), offset (3, 4), distance 5.
    EXPECT_DOUBLE_EQ(point_segment_foot2(foot, c.p, a, b), c.distance);
    EXPECT_DOUBLE_EQ(point_segment_distance2(c.p, a, b), c.distance);
    EXPECT_DOUBLE_EQ(foot.x, c.foot.x);
    EXPECT_DOUBLE_EQ(foot.y, c.foot.y);
  }
  DPoint2 foot = {-7, -7};
  // With A equal to B the distance to that point is still returned, but no foot is written, so a
  // caller has to set the foot itself.
  EXPECT_DOUBLE_EQ(point_segment_foot2(foot, {3, 4}, a, a), 5) << "a point segment";
  EXPECT_EQ(foot.x, -7) << "left unchanged";

  DPoint2 local;
  // Both local coordinates are fractions of the length of AB, here 4: one unit along gives 0.25,
  // two units to the left give 0.5.
  local_coords2(local, {1, 2}, a, b);
  EXPECT_DOUBLE_EQ(local.x, 0.25);
  EXPECT_DOUBLE_EQ(local.y, 0.5);
  EXPECT_DOUBLE_EQ(segment_param2({1, 2}, a, b), 0.25);
  EXPECT_DOUBLE_EQ(segment_offset2({1, -2}, a, b), -0.5);
  // Unlike segment_offset2, this result is in plain length units: 2, not 2/4. Both are positive on
  // the left of A->B.
  EXPECT_DOUBLE_EQ(signed_line_distance2({1, 2}, a, b), 2) << "left of A->B";
  EXPECT_DOUBLE_EQ(signed_line_distance2({1, -2}, a, b), -2);
  // Without a direction there is no side, so the result is the plain distance to A, hypot(3, 4) =
  // 5.
  EXPECT_DOUBLE_EQ(signed_line_distance2({3, 4}, a, a), 5);
  EXPECT_DOUBLE_EQ(angle_tan2({1, 1}, a, b), 1) << "45 degrees";
}

// triangle_area2, line2_from_points
TEST(Segments2, AreaSignAndLineNormalForm) {
  // Corners in counterclockwise order give a positive area, 2 * 3 / 2 = 3; swapping two of them
  // flips the sign.
  EXPECT_DOUBLE_EQ(triangle_area2({0, 0}, {2, 0}, {0, 3}), 3);
  EXPECT_DOUBLE_EQ(triangle_area2({0, 0}, {0, 3}, {2, 0}), -3);
  EXPECT_DOUBLE_EQ(triangle_area2(0, 0, 2, 0, 0, 3), 3);
  DPoint3 line;
  const DPoint2 p = {1, 2}, q = {4, 6};
  line2_from_points(line, p, q);
  // x and y hold a unit normal and z the offset, so x * px + y * py + z is a distance without
  // further scaling.
  EXPECT_DOUBLE_EQ(std::hypot(line.x, line.y), 1);
  EXPECT_NEAR(line.x * p.x + line.y * p.y + line.z, 0, 1e-14);
  EXPECT_NEAR(line.x * q.x + line.y * q.y + line.z, 0, 1e-14);
  // The direction (3, 4) gives the normal (4, -3) / 5 and offset 0.4, so (0, 10) yields -6 + 0.4 =
  // -5.6. Points left of p->q are negative here, the opposite of signed_line_distance2.
  EXPECT_NEAR(line.x * 0 + line.y * 10 + line.z, -5.6, 1e-14) << "signed distance of (0, 10)";
}

// point_segment_foot3, segment_segment_closest3, segment_segment_distance3
TEST(Segments3, NearPointsOfSegments) {
  DPoint3 out = {-7, -7, -7};
  EXPECT_DOUBLE_EQ(point_segment_foot3(out, {1, 1, 0}, {0, 0, 0}, {2, 0, 0}), 1);
  expect_point(out, 1, 0, 0);
  EXPECT_DOUBLE_EQ(point_segment_foot3(out, {-1, 0, 0}, {0, 0, 0}, {2, 0, 0}), 1);
  expect_point(out, 0, 0, 0);
  // The projection falls beyond the end x = 2, so the distance runs to that end: offset (3, 0, 4),
  // length 5.
  EXPECT_DOUBLE_EQ(point_segment_foot3(out, {5, 0, 4}, {0, 0, 0}, {2, 0, 0}), 5);
  expect_point(out, 2, 0, 0);
  // The reset matters because a segment of zero length returns its distance but leaves the foot as
  // it was.
  out = {-7, -7, -7};
  EXPECT_DOUBLE_EQ(point_segment_foot3(out, {0, 3, 4}, {0, 0, 0}, {0, 0, 0}), 5);
  expect_point(out, -7, -7, -7);

  // Parallel segments that overlap have many closest pairs, so the expected points fix which one
  // is chosen: the shared range x = 2 to 4 gives x = 3 on both.
  const struct {
    DPoint3 p1, p2, q1, q2;
    double distance;
    DPoint3 at_p, at_q;
  } cases[] = {
      // skew, closest points inside both
      {{-1, 0, 0}, {1, 0, 0}, {0, -1, 2}, {0, 1, 2}, 2, {0, 0, 0}, {0, 0, 2}},
      // the second segment starts beyond the first's end
      {{0, 0, 0}, {1, 0, 0}, {3, -1, 1}, {3, 1, 1}, std::sqrt(5.0), {1, 0, 0}, {3, 0, 1}},
      // parallel with an overlap: the middle of the overlap
      {{0, 0, 0}, {4, 0, 0}, {2, 1, 0}, {6, 1, 0}, 1, {3, 0, 0}, {3, 1, 0}},
      // parallel, apart along the axis
      {{0, 0, 0}, {1, 0, 0}, {3, 1, 0}, {5, 1, 0}, std::sqrt(5.0), {1, 0, 0}, {3, 1, 0}},
      // a point against a segment, both ways round
      {{1, 2, 0}, {1, 2, 0}, {0, 0, 0}, {2, 0, 0}, 2, {1, 2, 0}, {1, 0, 0}},
      {{0, 0, 0}, {2, 0, 0}, {1, 2, 0}, {1, 2, 0}, 2, {1, 0, 0}, {1, 2, 0}},
  };
  for (const auto& c : cases) {
    DPoint3 p, q;
    EXPECT_NEAR(segment_segment_closest3(p, c.p1, c.p2, q, c.q1, c.q2), c.distance, 1e-14);
    expect_point(p, c.at_p.x, c.at_p.y, c.at_p.z, 1e-14);
    expect_point(q, c.at_q.x, c.at_q.y, c.at_q.z, 1e-14);
    // The distance alone has to agree with the version that also returns the points, including for
    // parallel and zero-length segments.
    EXPECT_NEAR(segment_segment_distance3(c.p1, c.p2, c.q1, c.q2), c.distance, 1e-14);
  }
}

// barycentric3, plane_distance3, plane_offset_of3, corner_cosine3,
// component_along3, triangle_area3, triangle_normal3, triangle_normal_dot3,
// negated_dot3, normal_sine3
TEST(Segments3, TriangleMeasures) {
  const DPoint3 a = {0, 0, 1}, b = {2, 0, 1}, c = {0, 2, 1};
  DPoint3 w;
  // The weights come in the order a, b, c: 0.25 * (2, 0) + 0.25 * (0, 2) gives (0.5, 0.5), which
  // leaves 0.5 for a.
  barycentric3(w, {0.5, 0.5, 1}, a, b, c);
  expect_point(w, 0.5, 0.25, 0.25);
  barycentric3(w, {3, 0, 1}, a, b, c);
  // (3, 0, 1) has weight 1.5 on b and 0 on c, so a gets -0.5. A negative weight marks a point
  // outside, and the sum stays 1.
  EXPECT_LT(w.x, 0) << "outside beyond B";
  EXPECT_NEAR(w.x + w.y + w.z, 1, 1e-14);
  EXPECT_DOUBLE_EQ(plane_distance3(a, b, c, {5, 5, 4}), 3);
  // Swapping two corners turns the normal over and with it the sign of the distance.
  EXPECT_DOUBLE_EQ(plane_distance3(a, c, b, {5, 5, 4}), -3);
  EXPECT_DOUBLE_EQ(plane_offset_of3({1, 1, 3}, a, b, c), -3);
  EXPECT_DOUBLE_EQ(triangle_area3(a, b, c), 2);
  triangle_normal3(w, a, b, c);
  // The normal is the raw cross product (2, 0, 0) x (0, 2, 0). It is not scaled to unit length;
  // its length 4 is twice the area.
  expect_point(w, 0, 0, 4);
  EXPECT_DOUBLE_EQ(triangle_normal_dot3(a, b, c, {1, 1, 2}), 8);
  EXPECT_NEAR(corner_cosine3(a, b, c), 0, 1e-15);
  // The corner is the first argument: the angle at b between a and c is 45 degrees, whereas at a
  // it is 90.
  EXPECT_NEAR(corner_cosine3(b, a, c), std::sqrt(0.5), 1e-15);
  EXPECT_DOUBLE_EQ(component_along3({3, 4, 0}, a, b), 3);
  EXPECT_DOUBLE_EQ(negated_dot3({1, 2, 3}, {4, 5, 6}), -32);
  // The vector is tilted 45 degrees from the triangle's normal, so the sine is sqrt(0.5); a vector
  // along the normal gives 0.
  EXPECT_NEAR(normal_sine3({std::sqrt(0.5), 0, std::sqrt(0.5)}, a, b, c), std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(normal_sine3({0, 0, 1}, a, b, c), 0, 1e-15);
}

// DPlane: from_points, distance, project, closest_point, segment_intersection
TEST(DPlane, ProjectionAndClosestPoint) {
  DPlane plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  EXPECT_EQ(plane.valid, 1);
  EXPECT_DOUBLE_EQ(plane.twice_area, 1);
  EXPECT_DOUBLE_EQ(plane.distance({0.2, 0.2, 3}), 3);
  DPoint3 out;
  plane.project(out, {0.2, 0.3, 3});
  expect_point(out, 0.2, 0.3, 0);
  DPoint2 xy;
  plane.project_xy(xy, {0.2, 0.3, 3});
  EXPECT_DOUBLE_EQ(xy.y, 0.3);

  EXPECT_DOUBLE_EQ(plane.closest_point(out, {0.2, 0.2, -2}, true, false), 2) << "inside";
  // The first flag asks for the inside test and the second for a search of the edges. With both
  // off, a point beside the triangle still gets its distance to the unbounded plane.
  EXPECT_DOUBLE_EQ(plane.closest_point(out, {2, 0.5, 1}, false, false), 1)
      << "plane distance alone";
  // 1e300 means no answer, so a caller looking for a minimum can compare it like any other
  // distance.
  EXPECT_EQ(plane.closest_point(out, {2, 0.5, 1}, true, false), 1e300) << "outside, no edges";
  EXPECT_DOUBLE_EQ(plane.closest_point(out, {2, 0, 1}, true, true), std::sqrt(2.0))
      << "outside, nearest edge";
  expect_point(out, 1, 0, 0);

  // Collinear corners define no normal, so valid is 0 and the inside test finds nothing. The edge
  // search still works: (1, 1, 0) is 1 away from the edge on y = 0.
  DPlane flat({0, 0, 0}, {1, 0, 0}, {2, 0, 0});
  EXPECT_EQ(flat.valid, 0);
  EXPECT_EQ(flat.closest_point(out, {1, 1, 0}, true, false), 1e300);
  EXPECT_DOUBLE_EQ(flat.closest_point(out, {1, 1, 0}, true, true), 1);

  EXPECT_TRUE(plane.segment_intersection(out, {0.5, 0.5, -1}, {0.5, 0.5, 3}));
  expect_point(out, 0.5, 0.5, 0);
  EXPECT_FALSE(plane.segment_intersection(out, {0, 0, 1}, {0, 0, 3}))
      << "crossing beyond the segment";
  EXPECT_FALSE(plane.segment_intersection(out, {0, 0, 1}, {1, 1, 1}));
  // A segment parallel to the plane and off it fails and sets the point to 1e37 in each
  // coordinate.
  expect_point(out, 1e37, 1e37, 1e37);
  // A segment lying in the plane counts as a hit, and its first end is reported.
  EXPECT_TRUE(plane.segment_intersection(out, {0, 0, 0}, {1, 1, 0}));
  expect_point(out, 0, 0, 0);

  DPlaneEq eq;
  EXPECT_TRUE(eq.from_point_normal({0, 0, 2}, {0, 0, 5}));
  EXPECT_DOUBLE_EQ(eq.d0, 2);
  // Equal arguments leave no direction between them, so no plane results: the second argument is a
  // point that fixes the normal, not the normal itself.
  EXPECT_FALSE(eq.from_point_normal({1, 1, 1}, {1, 1, 1}));
}

// DPlane::line_intersection, ray_intersection
TEST(DPlane, LineAndRayHits) {
  DPlane plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  EXPECT_DOUBLE_EQ(plane.line_intersection({0.25, 0.25, 2}, {0, 0, -1}, false, 1e30, 0), 2);
  expect_point(plane.hit, 0.25, 0.25, 0);
  // The fourth argument is the best distance so far and comes back unless the hit is nearer: 2 is
  // not below 1.5. Passing each result to the next call therefore keeps the nearest hit.
  EXPECT_DOUBLE_EQ(plane.line_intersection({0.25, 0.25, 2}, {0, 0, -1}, false, 1.5, 0), 1.5)
      << "not nearer";
  // With the flag set, a line running along the normal, thus reaching the triangle from its back,
  // is ignored; the same line hits at 2 when the flag is off.
  EXPECT_DOUBLE_EQ(plane.line_intersection({0.25, 0.25, -2}, {0, 0, 1}, true, 1e30, 0), 1e30)
      << "from behind";
  EXPECT_DOUBLE_EQ(plane.line_intersection({0.25, 0.25, -2}, {0, 0, 1}, false, 1e30, 0), 2);
  EXPECT_DOUBLE_EQ(plane.line_intersection({2, 2, 2}, {0, 0, -1}, false, 1e30, 0), 1e30)
      << "misses the triangle";
  // At x = 1.05 the weight of the first corner is 1 - 1.05 = -0.05, which a tolerance of 0.1 still
  // admits.
  EXPECT_DOUBLE_EQ(plane.line_intersection({1.05, 0, 2}, {0, 0, -1}, false, 1e30, 0.1), 2)
      << "within -tol";

  EXPECT_TRUE(plane.ray_intersection({0.2, 0.2, 1}, {0, 0, -1}, 0));
  expect_point(plane.hit, 0.2, 0.2, 0);
  EXPECT_FALSE(plane.ray_intersection({0.2, 0.2, 1}, {0, 0, 1}, 0)) << "pointing away";
  EXPECT_FALSE(plane.ray_intersection({0.2, 0.2, 1}, {1, 0, 0}, 0)) << "parallel";
  EXPECT_FALSE(plane.ray_intersection({3, 3, 1}, {0, 0, -1}, 0)) << "outside the triangle";
}

// DPlane::angle_to
TEST(DPlane, FoldAngles) {
  DPlane floor({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  DPlane wall({0, 0, 0}, {0, 1, 0}, {0, 0, 1});     // normal +x
  DPlane ceiling({0, 0, 0}, {0, 1, 0}, {1, 0, 0});  // normal -z
  // The angle lies between the faces, not their normals: equal normals are a flat sheet with angle
  // pi, opposite normals a sheet folded shut with angle 0.
  EXPECT_DOUBLE_EQ(floor.angle_to(floor, {0, 1, 0}), kPi);
  EXPECT_EQ(floor.angle_to(ceiling, {0, 1, 0}), 0.0);
  const double a = floor.angle_to(wall, {0, 1, 0});
  // Reversing the axis measures from the other side, so pi / 2 becomes 2 pi - pi / 2 = 1.5 pi.
  const double b = floor.angle_to(wall, {0, -1, 0});
  EXPECT_NEAR(a, kPi / 2, 1e-12);
  EXPECT_NEAR(b, 1.5 * kPi, 1e-12) << "the axis gives the sign";
  FILE* null = std::fopen("/dev/null", "w");
  floor.print(null, "floor");
  std::fclose(null);
  // A is twice_area, which is 1 for this triangle of area 0.5.
  EXPECT_EQ(printed([&](FILE* f) { floor.print(f, "F"); }), "F N=(0,0,1) D0=0 A=1\n");
}

// DLine::from_planes, cross_segment, from_points; triangles_intersect3
TEST(DLine, CommonLineAndTriangleOverlap) {
  DPlaneEq zplane, xplane, parallel;
  zplane.from_points({0, 0, 1}, {1, 0, 1}, {0, 1, 1});  // z = 1
  xplane.from_points({2, 0, 0}, {2, 1, 0}, {2, 0, 1});  // x = 2
  parallel.from_points({0, 0, 3}, {1, 0, 3}, {0, 1, 3});
  DLine line;
  EXPECT_FALSE(line.from_planes(zplane, parallel));
  // The later checks all use this line, so the test stops here if it cannot be built.
  ASSERT_TRUE(line.from_planes(zplane, xplane));
  // The direction is the cross product of the normals in argument order, z x x = +y.
  expect_point(line.direction, 0, 1, 0);
  expect_point(line.origin, 2, 0, 1);
  // The range starts inverted so that the first crossing sets both limits; cross_segment widens it
  // from call to call.
  line.t_min = 1e37;
  line.t_max = -1e37;
  EXPECT_EQ(line.cross_segment({0, 3, 1}, {4, 3, 1}, 1e-9), 1);
  expect_point(line.crossing, 2, 3, 1);
  EXPECT_DOUBLE_EQ(line.t_last, 3);
  EXPECT_EQ(line.cross_segment({0, -1, 1}, {1, -1, 1}, 1e-9), 0) << "ends before the line";
  // A segment along the line has no single crossing: the result is 0 and the crossing point is set
  // to 1e300.
  EXPECT_EQ(line.cross_segment({2, 5, 1}, {2, 9, 1}, 1e-9), 0) << "along the line";
  EXPECT_EQ(line.crossing.x, 1e300);
  // Both limits are still the 3 of the one real crossing, so the two misses did not widen the
  // range.
  EXPECT_DOUBLE_EQ(line.t_min, 3);
  EXPECT_DOUBLE_EQ(line.t_max, 3);

  line.from_points({1, 1, 1}, {1, 1, 4});
  EXPECT_DOUBLE_EQ(line.length, 3);
  expect_point(line.direction, 0, 0, 1);

  // Two triangles piercing each other, one beside the other, two parallel.
  EXPECT_TRUE(triangles_intersect3({0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {1, 1, -1}, {1, 1, 1},
                                   {3, -2, 0.5}, 1e-9));
  // The first triangle lies within x + y <= 4, while the second has x + y = 12 at each corner, so
  // it passes the plane z = 0 well outside.
  EXPECT_FALSE(triangles_intersect3({0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {6, 6, -1}, {6, 6, 1},
                                    {8, 4, 0.5}, 1e-9));
  EXPECT_FALSE(
      triangles_intersect3({0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {0, 0, 1}, {4, 0, 1}, {0, 4, 1}, 1e-9));
}

// DCircle::compute2, compute3
TEST(DCircle, TriangleMetrics) {
  const double h = std::sqrt(3.0) / 2;
  DCircle ccw, cw;
  ccw.compute2({0, 0}, {1, 0}, {0.5, h});
  cw.compute2({0, 0}, {0.5, h}, {1, 0});
  EXPECT_NEAR(ccw.ratio, 2, 1e-12);
  // For an equilateral triangle of side 1 both centres fall at height h / 3, and the outer radius
  // is twice the inner one.
  EXPECT_NEAR(ccw.r_in, std::sqrt(3.0) / 6, 1e-15);
  EXPECT_NEAR(ccw.r_out, 1 / std::sqrt(3.0), 1e-15);
  expect_point(ccw.c_in, 0.5, h / 3, 0, 1e-15);
  expect_point(ccw.c_out, 0.5, h / 3, 0, 1e-15);
  EXPECT_NEAR(ccw.area, h / 2, 1e-15);
  EXPECT_LT(cw.area, 0);
  EXPECT_EQ(cw.area_z, cw.area);

  DCircle flat;
  // Side i lies opposite corner i, so the lengths are 2, 3 and 1; longest and shortest hold side
  // numbers, not lengths.
  flat.compute2({0, 0}, {1, 0}, {3, 0});  // sides 2, 3, 1
  // The true area is 0, yet the floor keeps the inner radius at 0.003 instead of letting it
  // vanish.
  EXPECT_NEAR(flat.r_in, 0.001 * 3, 1e-15) << "the area floor";
  EXPECT_EQ(flat.longest, 2);
  EXPECT_EQ(flat.shortest, 3);

  DCircle right;
  right.compute3({0, 0, 0}, {4, 0, 0}, {0, 3, 0});  // hypotenuse is side 1
  EXPECT_EQ(right.longest, 1);
  EXPECT_EQ(right.shortest, 2);
  // In a right triangle the outer centre is the middle of the hypotenuse, (2, 1.5), with radius 5
  // / 2; the inner radius is (3 + 4 - 5) / 2 = 1.
  expect_point(right.c_out, 2, 1.5, 0);
  EXPECT_NEAR(right.r_out, 2.5, 1e-12);
  EXPECT_NEAR(right.r_in, 1, 1e-12);
  EXPECT_DOUBLE_EQ(right.area, 6);
  DCircle tilted;
  tilted.compute3({0, 0, 0}, {0, 4, 0}, {0, 0, 3});
  EXPECT_DOUBLE_EQ(tilted.area, 6);
  // area_z is the area as seen along z. This triangle stands in the plane x = 0, so it is 0
  // although the area is 6.
  EXPECT_DOUBLE_EQ(tilted.area_z, 0);
  expect_point(tilted.c_out, 0, 2, 1.5);
}

// DSphere::compute, copy, print; tetra_solid_angle
TEST(DSphere, TetrahedronMetrics) {
  // Alternate corners of a cube make a regular tetrahedron centred on the origin, with outer
  // radius sqrt(3), a third of that inside, and volume 8 / 3.
  const DPoint3 a = {1, 1, 1}, b = {1, -1, -1}, c = {-1, 1, -1}, d = {-1, -1, 1};
  DSphere s, t;
  s.compute(a, b, c, d);
  t.compute(b, a, c, d);
  // The radii carry the sign of the corner order, so the check of r_out borrows the sign of r_in
  // instead of assuming one; ratio and volume do not change with the order.
  const double sign = s.r_in > 0 ? 1 : -1;
  EXPECT_NEAR(s.ratio, 3, 1e-12);
  EXPECT_NEAR(s.volume, 8.0 / 3, 1e-12);
  EXPECT_NEAR(sign * s.r_out, std::sqrt(3.0), 1e-12);
  expect_point(s.c_out, -1, -1, -1);  // the centre, as offset from A
  expect_point(s.c_in, -1, -1, -1);
  EXPECT_DOUBLE_EQ(t.r_in, -s.r_in) << "swapped corners flip the signs";
  EXPECT_DOUBLE_EQ(t.r_out, -s.r_out);
  EXPECT_DOUBLE_EQ(t.ratio, s.ratio);
  EXPECT_DOUBLE_EQ(t.volume, s.volume);

  DSphere corner;
  corner.compute({0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {0, 0, 3});
  EXPECT_NEAR(corner.volume, 1, 1e-15);
  // Edges are numbered from 1 to 6. C-D has squared length 4 + 9 = 13, the largest, and A-B has
  // length 1.
  EXPECT_EQ(corner.longest, 6) << "C-D";
  EXPECT_EQ(corner.shortest, 3) << "A-B";
  EXPECT_DOUBLE_EQ(corner.edge2[6], 13);
  EXPECT_DOUBLE_EQ(corner.edge[4], 3);
  expect_point(corner.c_out, 0.5, 1, 1.5);

  DSphere copy;
  copy.copy(corner);
  EXPECT_EQ(copy.volume, corner.volume);
  // A copied record has no usable edge data; compute has to run on it before edge or edge2 is
  // read.
  EXPECT_EQ(copy.edge2[6], 0) << "edges are not copied";

  // The result is a fraction of the full sphere, seen from the first corner: three perpendicular
  // edges span one octant, 1 / 8.
  EXPECT_NEAR(tetra_solid_angle({0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {0, 0, 3}), 0.125, 1e-14);
  EXPECT_EQ(tetra_solid_angle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}), 0.0) << "a flat corner";
  EXPECT_NEAR(tetra_solid_angle(a, b, c, d), (3 * std::acos(1.0 / 3) - kPi) / (4 * kPi), 1e-14);
  EXPECT_EQ(tetra_solid_angle({0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}), 0.0)
      << "two edges in line";

  // Rin is 3 * volume / surface: the faces 1, 1.5, 3 and 3.5 add up to 9, giving 3 / 9. Rout is
  // sqrt(1 + 4 + 9) / 2.
  EXPECT_EQ(printed([&](FILE* f) { corner.print(f, 4); }),
            "4 Rin=0.333333 Rout=1.87083 Ratio=5.61249 Vol=1 Cin=(0.333333,0.333333,0.333333) "
            "Cout=0.5,1,1.5)\n");
}

// DCircleVector, DSphereVector, DPlaneVector: create, resize, assign, release
TEST(RecordVector, GrowKeepsRecordsAndAssignCopies) {
  DCircleVector circles;
  // A capacity below the length is raised to it, so 0 simply means no spare room. Records are
  // numbered from 1.
  circles.create(2, 0);
  EXPECT_EQ(circles.capacity, 2);
  circles[1].compute2({0, 0}, {1, 0}, {0, 1});
  circles[2].compute2({0, 0}, {2, 0}, {0, 2});
  circles.resize_named(5, 8, "cells");
  EXPECT_EQ(circles.length, 5);
  EXPECT_EQ(circles.capacity, 8);
  EXPECT_STREQ(circles.name, "cells");
  EXPECT_DOUBLE_EQ(circles[2].area, 2);
  EXPECT_EQ(circles[5].area, 0) << "new records are zero";
  // Shortening changes the length only; the storage for 8 records stays.
  circles.resize(3, 0);
  EXPECT_EQ(circles.capacity, 8) << "never shrinks";

  DCircleVector other;
  other.assign(circles);
  EXPECT_EQ(other.length, 3);
  EXPECT_DOUBLE_EQ(other[1].area, 0.5);
  EXPECT_EQ(other[1].longest, circles[1].longest);

  DSphereVector spheres, copies;
  spheres.create(1, 1);
  spheres[1].compute({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  copies.assign(spheres);
  EXPECT_EQ(copies[1].volume, spheres[1].volume);
  // The source has edge2[1] = 1, so the 0 shows that assign leaves out the edges, as copy does.
  EXPECT_EQ(copies[1].edge2[1], 0) << "sphere records copy from r_in on";

  DPlaneVector planes;
  planes.create(0, 4);
  EXPECT_EQ(planes.length, 0);
  planes.release();
  EXPECT_EQ(planes.capacity, 0);
  EXPECT_EQ(planes.data, nullptr);
}
