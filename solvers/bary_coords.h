// Barycentric coordinates of a point in a segment, triangle or tetrahedron,
// and the small helpers over coordinate sets of four doubles (L1..L4), used
// by the locator, the mesh and the plot code.
#pragma once

#include "containers/points.h"

// The coordinate value of a cell that has no area or volume: a
// single-precision 1e37 widened, so every inside test fails.
inline constexpr double kDegenerateCoord = -static_cast<double>(1e37f);

// t = ((X - A).(B - A)) / |B - A|^2 in the plane; out = (t, 1 - t).
void segment_coords(double* out, const DPoint3& a, const DPoint3& b, const DPoint3& x);
double segment_coords_min(double* out, const DPoint3& a, const DPoint3& b, const DPoint3& x);
// Signed-area coordinates in the plane; a triangle of zero area gives
// kDegenerateCoord in all three.
void triangle_coords(double* out, const DPoint3& p1, const DPoint3& p2, const DPoint3& p3,
                     const DPoint3& x);
double triangle_coords_min(double* out, const DPoint3& p1, const DPoint3& p2, const DPoint3& p3,
                           const DPoint3& x);
// Coordinates from the four face planes (2,4,3), (3,4,1), (1,4,2), (1,2,3).
// A tetrahedron of zero volume gives kDegenerateCoord in all four and
// returns false (true otherwise).
bool tetra_coords(double* out, const DPoint3& p1, const DPoint3& p2, const DPoint3& p3,
                  const DPoint3& p4, const DPoint3& x);
double tetra_coords_min(double* out, const DPoint3& p1, const DPoint3& p2, const DPoint3& p3,
                        const DPoint3& p4, const DPoint3& x);

// Over the first dim + 1 coordinates (dim 1..3; 0 otherwise). Ties in the
// index forms go to the later position.
double min_coord(const double* c, int dim);
int min_coord_index(const double* c, int dim);
int min_abs_coord_index(const double* c, int dim);
// Divides c[0..n] by their sum.
void normalize_coords(double* c, int n);
// out = (1 - s) a + s b over all four coordinates.
void lerp_coords(double* out, const double* a, const double* b, double s);
double combine_coords3(const double* c, double a, double b, double d);
double combine_coords4(const double* c, double a, double b, double d, double e);
DPoint3 combine_point3(const double* c, const DPoint3& a, const DPoint3& b, const DPoint3& d);
DPoint3 combine_point4(const double* c, const DPoint3& a, const DPoint3& b, const DPoint3& d,
                       const DPoint3& e);
// Radius (out[0]) and angle in [0, 2 pi) (out[1]) about axis 'x' or 'y';
// both 0 for any other axis.
void cylinder_coords(double* out, const DPoint3& p, char axis);
