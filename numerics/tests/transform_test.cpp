// Affine transforms: the composition order of the modifying operations,
// inverse and frame round trips, perspective projection of points and
// vectors, and the zero direction of the rotations toward a direction.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "containers/tests/test_support.h"
#include "containers/point_vectors.h"
#include "numerics/transform.h"

namespace {
const double kPi = 3.141592653589793;

DPoint3 map(const DTransform& t, DPoint3 p) {
  t.apply(p, p);
  return p;
}

void expect_point(const DPoint3& p, double x, double y, double z, double tol = 1e-12) {
  EXPECT_NEAR(p.x, x, tol);
  EXPECT_NEAR(p.y, y, tol);
  EXPECT_NEAR(p.z, z, tol);
}
}  // namespace

// set_identity, apply, project, rotate_z, shift
TEST(DTransform, BasicMaps) {
  DTransform t;
  t.set_identity();
  expect_point(map(t, {1, 2, 3}), 1, 2, 3, 0);
  DPoint2 v;
  t.project(v, {1, 2, 3});
  EXPECT_EQ(v.x, 1);
  EXPECT_EQ(v.y, 3);

  t.rotate_z(kPi / 2);
  expect_point(map(t, {1, 0, 0}), 0, -1, 0);
  expect_point(map(t, {0, 1, 0}), 1, 0, 0);

  t.set_identity();
  t.shift(1, 2, 3);
  expect_point(map(t, {0, 0, 0}), -1, -2, -3, 0);
  // Each change acts after the existing map: shift, then scale.
  t.scale(2, 3, 4);
  expect_point(map(t, {0, 0, 0}), -2, -6, -12, 0);

  t.set_identity();
  t.rotate_x(kPi / 2);
  expect_point(map(t, {0, 1, 0}), 0, 0, -1);
  t.set_identity();
  t.rotate_y(kPi / 2);
  expect_point(map(t, {1, 0, 0}), 0, 0, 1);
  t.set_identity();
  t.shear_x(0);
  expect_point(map(t, {0, 1, 0}), 1, 1, 0);
  t.set_identity();
  t.shear_y(kPi);
  expect_point(map(t, {1, 0, 0}), 1, -1, 0);
}

// rotate_x_toward, rotate_y_toward, rotate_z_toward
TEST(DTransform, RotateTowardADirection) {
  for (double angle : {0.3, 2.0, -1.2}) {
    DTransform a, b;
    a.rotate_z(angle);
    b.rotate_z_toward(std::cos(angle) * 5, std::sin(angle) * 5);
    DTransform c, d;
    c.rotate_x(angle);
    d.rotate_x_toward(std::cos(angle), std::sin(angle));
    DTransform e, f;
    e.rotate_y(angle);
    f.rotate_y_toward(std::sin(angle), std::cos(angle));  // a and b exchange roles
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 4; ++j) {
        EXPECT_NEAR(a.m[i][j], b.m[i][j], 1e-15);
        EXPECT_NEAR(c.m[i][j], d.m[i][j], 1e-15);
        EXPECT_NEAR(e.m[i][j], f.m[i][j], 1e-15);
      }
  }
  // A zero direction has no angle: the transform stays as it was instead of
  // filling with 0/0.
  DTransform t;
  t.shift(1, 2, 3);
  const DTransform before = t;
  t.rotate_x_toward(0, 0);
  t.rotate_y_toward(0, 0);
  t.rotate_z_toward(0, 0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(t.m[i][j], before.m[i][j]);
}

// compose, inverse: round trips over a table of maps
TEST(DTransform, InverseAndComposeRoundTrips) {
  auto build = [](int which) {
    DTransform t;
    switch (which) {
      case 0:
        t.shift(1, -2, 0.5);
        break;
      case 1:
        t.rotate_x(0.4);
        t.rotate_z(-1.1);
        t.shift(3, 0, 0);
        break;
      case 2:
        t.scale(2, 0.5, -3);
        t.rotate_y(2.2);
        break;
      case 3:
        t.shear_x(1.0);
        t.rotate_z(0.7);
        t.shift(-1, 1, 4);
        t.scale(1, 7, 1);
        break;
    }
    t.perspective = 10;
    t.centre_x = 0.5;
    return t;
  };
  const DPoint3 points[] = {{0, 0, 0}, {1, 2, 3}, {-4, 0.5, 9}};
  for (int which = 0; which < 4; ++which) {
    const DTransform t = build(which);
    DTransform inv;
    ASSERT_TRUE(DTransform::inverse(inv, t)) << which;
    EXPECT_EQ(inv.perspective, 10);
    EXPECT_EQ(inv.centre_x, 0.5);
    for (const DPoint3& p : points) {
      const DPoint3 back = map(inv, map(t, p));
      expect_point(back, p.x, p.y, p.z, 1e-12);
    }
    // inverse after t is the identity.
    DTransform both = inv;
    both.compose(t);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 4; ++j) EXPECT_NEAR(both.m[i][j], i == j ? 1 : 0, 1e-12) << which;
    // compose(other) maps p to this(other(p)).
    const DTransform other = build((which + 1) % 4);
    DTransform composed = t;
    composed.compose(other);
    for (const DPoint3& p : points) {
      const DPoint3 want = map(t, map(other, p));
      const DPoint3 got = map(composed, p);
      expect_point(got, want.x, want.y, want.z, 1e-12);
    }
    EXPECT_EQ(composed.perspective, t.perspective);
  }
  // In place.
  DTransform t = build(1);
  const DTransform copy = t;
  ASSERT_TRUE(DTransform::inverse(t, t));
  expect_point(map(t, map(copy, {1, 2, 3})), 1, 2, 3);

  DTransform singular;
  singular.scale(1, 0, 1);
  DTransform out;
  out.shift(5, 5, 5);
  EXPECT_FALSE(DTransform::inverse(out, singular));
  EXPECT_EQ(out.m[0][3], -5) << "left as it was";
}

// from_frame, to_frame, from_plane_frame
TEST(DTransform, Frames) {
  const DPoint3 o = {1, 2, 3};
  DTransform to;
  ASSERT_TRUE(DTransform::to_frame(to, o, {2, 2, 3}, {1, 3, 3}, {1, 2, 4}, 1, 1, 1));
  expect_point(map(to, o), 0, 0, 0);
  expect_point(map(to, {2, 2, 3}), 1, 0, 0);
  expect_point(map(to, {1, 2, 4}), 0, 0, 1);

  DTransform from;
  from.from_frame(o, {1, 4, 3}, {0, 2, 3}, {1, 2, 5}, 1, 1, 1);  // axes 2y, -x, 2z
  EXPECT_EQ(from.perspective, 1e6);
  expect_point(map(from, {1, 1, 1}), 0, 4, 5);
  DTransform back;
  ASSERT_TRUE(DTransform::to_frame(back, o, {1, 4, 3}, {0, 2, 3}, {1, 2, 5}, 1, 1, 1));
  expect_point(map(back, map(from, {0.3, -2, 7})), 0.3, -2, 7);
  EXPECT_FALSE(DTransform::to_frame(back, o, o, {0, 2, 3}, {1, 2, 5}, 1, 1, 1))
      << "a degenerate frame";

  DTransform plane;
  plane.from_plane_frame({0, 0, 1}, {2, 0, 1}, {0, 3, 1}, 2, 3);
  expect_point(map(plane, {1, 1, 0}), 1, 1, 1);
  // The third column is the unnormalised normal (2,0,0) x (0,3,0).
  expect_point(map(plane, {0, 0, 1}), 0, 0, 7);
}

// project, project_vector
TEST(DTransform, PerspectiveProjection) {
  DTransform t;
  t.perspective = 10;
  t.centre_x = 1;
  DPoint2 v;
  t.project(v, {5, 10, 4});  // depth 10: factor 10 / 20
  EXPECT_DOUBLE_EQ(v.x, 3);
  EXPECT_DOUBLE_EQ(v.y, 2);
  t.project(v, {5, -12, 4});  // behind the eye: not scaled
  EXPECT_EQ(v.x, 5);
  EXPECT_EQ(v.y, 4);
  t.project(v, {5, -10, 4});  // at the eye
  EXPECT_EQ(v.x, 5);
  EXPECT_EQ(v.y, 4);

  DPoint3Vector in(3);
  in[1] = {5, 10, 4};
  in[2] = {5, 0, 4};
  in[3] = {5, -20, 4};
  DPoint2Vector out;
  EXPECT_FALSE(t.project_vector(out, in)) << "one point behind the eye";
  ASSERT_EQ(out.len, 3);
  EXPECT_DOUBLE_EQ(out[1].x, 3);
  EXPECT_DOUBLE_EQ(out[2].y, 4);
  EXPECT_EQ(out[3].y, 4);
  in.resize(2, 2);
  EXPECT_TRUE(t.project_vector(out, in));
  EXPECT_EQ(out.len, 2);

  // Without perspective every point is unscaled and the result is false,
  // a point at depth 0 included (0 / 0 must not turn it into a NaN).
  DTransform flat;
  DPoint3Vector pts(2);
  pts[1] = {1, 0, 2};
  pts[2] = {3, 4, 5};
  EXPECT_FALSE(flat.project_vector(out, pts));
  EXPECT_EQ(out[1].x, 1);
  EXPECT_EQ(out[1].y, 2);
  EXPECT_EQ(out[2].y, 5);
}

// apply_vector, print
TEST(DTransform, VectorsAndPrint) {
  const int32_t n = 70000;
  DPoint3Vector v(n);
  for (int32_t i = 1; i <= n; ++i) v[i] = {double(i), 0, 0};
  DTransform t;
  t.shift(0, 0, -1);
  t.apply_vector(v);
  EXPECT_EQ(v[1].z, 1);
  EXPECT_EQ(v[n].z, 1) << "past 65535 points";
  EXPECT_EQ(v[n].x, n);

  DTransform id;
  const std::string text = printed([&](FILE* f) {
    id.print(f, "T");
    id.print(f, nullptr);
  });
  const std::string one = "1.000000e+00 0.000000e+00 0.000000e+00 0.000000e+00 \n";
  const std::string last = "0.000000e+00 0.000000e+00 0.000000e+00 0.000000e+00 \n";
  const std::string block = one + "0.000000e+00 1.000000e+00 0.000000e+00 0.000000e+00 \n" +
                            "0.000000e+00 0.000000e+00 1.000000e+00 0.000000e+00 \n" + last;
  EXPECT_EQ(text, "T\n" + block + "\n" + block);
}
