// DTransform: a 3-D affine map p -> M p + t with a perspective distance for
// projecting the mapped point onto a 2-D view (depth along the second
// coordinate, view x from the first, view y from the third).
//
// Every modifying operation applies its change after the existing map
// (T becomes change o T), acting on whole rows including the translation.
// Build a view with set_identity, then shift, scale and rotate in the order
// the view needs; apply or project points. A plain value.
#pragma once

#include <cstdio>

#include "containers/points.h"

class DPoint2Vector;
class DPoint3Vector;

struct DTransform {
  // Rows 1..3: m[i][0..2] is row i of M, m[i][3] is t_i.
  double m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  // Row 4: the viewing distance (0 or negative: no perspective), the view x
  // about which perspective scales, and two entries kept at 0.
  double perspective = 0;
  double centre_x = 0;
  double row4_spare[2] = {0, 0};

  void set_identity();
  // t -= (dx, dy, dz).
  void shift(double dx, double dy, double dz);
  // Rows 1, 2, 3 times sx, sy, sz.
  void scale(double sx, double sy, double sz);
  void rotate_x_cs(double sn, double cs);
  void rotate_y_cs(double sn, double cs);
  void rotate_z_cs(double sn, double cs);
  // Angles in radians.
  void rotate_x(double angle);
  void rotate_y(double angle);
  void rotate_z(double angle);
  // Rotations by the angle of the direction (a, b); a zero direction has no
  // angle and leaves the transform unchanged.
  void rotate_x_toward(double a, double b);
  void rotate_y_toward(double a, double b);
  void rotate_z_toward(double a, double b);
  // Row 1 += cos(angle) row 2; shear_y: row 2 += cos(angle) row 1.
  void shear_x(double angle);
  void shear_y(double angle);
  // This after other: M = M M_other, t = M t_other + t; row 4 unchanged.
  void compose(const DTransform& other);
  // out = the inverse of src's affine part, src's perspective and centre
  // kept; false with out unchanged when det M is exactly 0. out may be src.
  static bool inverse(DTransform& out, const DTransform& src);
  // Columns X - O, Y - O, Z - O, rows then scaled by sa, sb, sc; t = O;
  // perspective 1e6, centre_x 0.
  void from_frame(const DPoint3& o, const DPoint3& x, const DPoint3& y, const DPoint3& z, double sa, double sb,
                  double sc);
  // The inverse of from_frame: world points to frame coordinates; false for
  // a degenerate frame (out unchanged).
  static bool to_frame(DTransform& out, const DPoint3& o, const DPoint3& x, const DPoint3& y, const DPoint3& z,
                       double sa, double sb, double sc);
  // Columns (X - O)/sa, (Y - O)/sb and (X - O) x (Y - O); t = O; perspective
  // 1e6, centre_x 0.
  void from_plane_frame(const DPoint3& o, const DPoint3& x, const DPoint3& y, double sa, double sb);

  void apply(DPoint3& out, const DPoint3& p) const;
  // Maps points 1..length in place.
  void apply_vector(DPoint3Vector& v) const;
  // The view point of p; a point at or behind the eye is not scaled.
  void project(DPoint2& out, const DPoint3& p) const;
  // Projects points 1..n of in into out (resized to n when needed); false
  // when any point's perspective factor was not positive (that point is left
  // unscaled), so a map without perspective returns false.
  bool project_vector(DPoint2Vector& out, const DPoint3Vector& in) const;
  // The title and a newline, then the four rows as
  // "%10.6e %10.6e %10.6e %10.6e \n".
  void print(FILE* file, const char* title) const;
};
