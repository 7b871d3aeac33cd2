/*
 * Holds an affine map as a 3 by 4 matrix, linear part in columns 0 to 2 and translation in column
 * 3, with a perspective distance and centre beside it. Shifts, scales, rotations and shears
 * rewrite whole rows in place, so each acts after the map built so far and their order matters;
 * compose instead puts the other map first. Projection applies the matrix, takes the resulting y
 * as depth and scales x and z by it. Inverses and frames deal with the matrix alone and just carry
 * or set the perspective values.
 */
#include "numerics/transform.h"

#include <cmath>

#include "containers/point_vectors.h"

namespace {
// The perspective factor d / (q2 + d), or 0 when it is not a positive
// finite number (the point at or behind the eye; no perspective).
double perspective_factor(double d, double depth) {
  const double f = d / (depth + d);
  // With d = 10, depth 10 gives 0.5, depth -12 gives -5 and so 0, and depth -10 divides by zero
  // and is caught by isfinite. A NaN from 0 / 0 fails f > 0.
  return f > 0 && std::isfinite(f) ? f : 0;
}
}  // namespace

void DTransform::set_identity() { *this = DTransform(); }

// Moves the origin, so coordinates drop by the shift: after shift(1, 2, 3) the point (0, 0, 0)
// maps to (-1, -2, -3).
void DTransform::shift(double dx, double dy, double dz) {
  m[0][3] -= dx;
  m[1][3] -= dy;
  m[2][3] -= dz;
}

void DTransform::scale(double sx, double sy, double sz) {
  const double s[3] = {sx, sy, sz};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) m[i][j] *= s[i];
}

namespace {
// rows (i, k) become (cs ri + sn rk, cs rk - sn ri).
void rotate_rows(double (&m)[3][4], int i, int k, double sn, double cs) {
  for (int j = 0; j < 4; ++j) {
    // Both old values are read before either row is written. Column 3 turns too, because the
    // rotation follows the translation already present.
    const double ri = m[i][j], rk = m[k][j];
    m[i][j] = cs * ri + sn * rk;
    m[k][j] = cs * rk - sn * ri;
  }
}
}  // namespace

void DTransform::rotate_x_cs(double sn, double cs) { rotate_rows(m, 1, 2, sn, cs); }
// row 1' = cs row 1 - sn row 3; row 3' = sn row 1 + cs row 3.
void DTransform::rotate_y_cs(double sn, double cs) { rotate_rows(m, 0, 2, -sn, cs); }
void DTransform::rotate_z_cs(double sn, double cs) { rotate_rows(m, 0, 1, sn, cs); }

void DTransform::rotate_x(double angle) { rotate_x_cs(std::sin(angle), std::cos(angle)); }
void DTransform::rotate_y(double angle) { rotate_y_cs(std::sin(angle), std::cos(angle)); }
void DTransform::rotate_z(double angle) { rotate_z_cs(std::sin(angle), std::cos(angle)); }

// Takes cosine and sine straight from the direction: (3, 4) has r = 5, cs = 0.6, sn = 0.8, and a
// point with y = 3, z = 4 lands on y = 5, z = 0.
void DTransform::rotate_x_toward(double a, double b) {
  const double r = std::hypot(a, b);
  if (r == 0) return;
  rotate_x_cs(b / r, a / r);
}

// Here a is the sine and b the cosine, so a point with x = a, z = b ends on the z axis.
void DTransform::rotate_y_toward(double a, double b) {
  const double r = std::hypot(a, b);
  if (r == 0) return;
  rotate_y_cs(a / r, b / r);
}

void DTransform::rotate_z_toward(double a, double b) {
  const double r = std::hypot(a, b);
  if (r == 0) return;
  rotate_z_cs(b / r, a / r);
}

// The angle is the one between the sheared axes: 0 adds all of row 1, a right angle adds nothing
// beyond rounding.
void DTransform::shear_x(double angle) {
  const double c = std::cos(angle);
  for (int j = 0; j < 4; ++j) m[0][j] += c * m[1][j];
}

void DTransform::shear_y(double angle) {
  const double c = std::cos(angle);
  for (int j = 0; j < 4; ++j) m[1][j] += c * m[0][j];
}

void DTransform::compose(const DTransform& other) {
  // Built aside because every product needs the old m, and other may be this same object.
  double r[3][4];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) {
      // The unstored fourth row of other is 0 0 0 1, so this map's translation enters column 3
      // only.
      double s = j == 3 ? m[i][3] : 0.0;
      for (int k = 0; k < 3; ++k) s += m[i][k] * other.m[k][j];
      r[i][j] = s;
    }
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) m[i][j] = r[i][j];
}

bool DTransform::inverse(DTransform& out, const DTransform& src) {
  const double(&a)[3][4] = src.m;
  const double c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
  const double c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
  const double c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
  const double det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
  // Returns before out is touched, so a caller keeps its old map on failure.
  if (det == 0) return false;
  double inv[3][3];
  inv[0][0] = c00 / det;
  inv[1][0] = c01 / det;
  inv[2][0] = c02 / det;
  inv[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
  inv[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
  inv[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
  inv[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
  inv[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
  inv[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
  const double t[3] = {a[0][3], a[1][3], a[2][3]};
  DTransform r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r.m[i][j] = inv[i][j];
    // Undoing q = A p + t gives p = inv q - inv t, hence the negated product as translation.
    r.m[i][3] = -(inv[i][0] * t[0] + inv[i][1] * t[1] + inv[i][2] * t[2]);
  }
  r.perspective = src.perspective;
  r.centre_x = src.centre_x;
  out = r;
  return true;
}

// x, y and z are the end points of the axes, not directions. Local (1, 0, 0) maps to o + sa * (x -
// o); lengths are not normalised.
void DTransform::from_frame(const DPoint3& o, const DPoint3& x, const DPoint3& y, const DPoint3& z, double sa,
                            double sb, double sc) {
  const DPoint3 axes[3] = {{x.x - o.x, x.y - o.y, x.z - o.z},
                           {y.x - o.x, y.y - o.y, y.z - o.z},
                           {z.x - o.x, z.y - o.y, z.z - o.z}};
  const double s[3] = {sa, sb, sc};
  const double origin[3] = {o.x, o.y, o.z};
  *this = DTransform();
  for (int j = 0; j < 3; ++j) {
    const double col[3] = {axes[j].x, axes[j].y, axes[j].z};
    for (int i = 0; i < 3; ++i) m[i][j] = col[i] * s[i];
  }
  for (int i = 0; i < 3; ++i) m[i][3] = origin[i];
  // Large enough to be nearly flat: at depth 100 the factor is about 0.9999.
  perspective = 1e6;
  centre_x = 0;
}

// Fails when the three axes lie in one plane, for example when x equals o.
bool DTransform::to_frame(DTransform& out, const DPoint3& o, const DPoint3& x, const DPoint3& y, const DPoint3& z,
                          double sa, double sb, double sc) {
  DTransform frame;
  frame.from_frame(o, x, y, z, sa, sb, sc);
  return inverse(out, frame);
}

// Divides by sa and sb where from_frame multiplies, so local (sa, 0, 0) maps to x and (0, sb, 0)
// to y. Both must be nonzero.
void DTransform::from_plane_frame(const DPoint3& o, const DPoint3& x, const DPoint3& y, double sa, double sb) {
  const DPoint3 u = {x.x - o.x, x.y - o.y, x.z - o.z};
  const DPoint3 v = {y.x - o.x, y.y - o.y, y.z - o.z};
  const DPoint3 n = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
  *this = DTransform();
  const double cols[3][3] = {{u.x / sa, u.y / sa, u.z / sa}, {v.x / sb, v.y / sb, v.z / sb}, {n.x, n.y, n.z}};
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) m[i][j] = cols[j][i];
  m[0][3] = o.x;
  m[1][3] = o.y;
  m[2][3] = o.z;
  perspective = 1e6;
  centre_x = 0;
}

void DTransform::apply(DPoint3& out, const DPoint3& p) const {
  const DPoint3 q = p;  // out may be p
  out.x = m[0][0] * q.x + m[0][1] * q.y + m[0][2] * q.z + m[0][3];
  out.y = m[1][0] * q.x + m[1][1] * q.y + m[1][2] * q.z + m[1][3];
  out.z = m[2][0] * q.x + m[2][1] * q.y + m[2][2] * q.z + m[2][3];
}

void DTransform::apply_vector(DPoint3Vector& v) const {
  for (int32_t i = 1; i <= v.len; ++i) apply(v.data[i], v.data[i]);
}

void DTransform::project(DPoint2& out, const DPoint3& p) const {
  DPoint3 q;
  apply(q, p);
  double f = 1;
  if (perspective > 0) {
    f = perspective_factor(perspective, q.y);
    if (f == 0) f = 1;
  }
  // Scales about centre_x, so a point there keeps its x at any depth.
  out.x = (q.x - centre_x) * f + centre_x;
  out.y = q.z * f;
}

// False means at least one point had no usable factor; such points are still written, unscaled.
// Empty input returns true.
bool DTransform::project_vector(DPoint2Vector& out, const DPoint3Vector& in) const {
  const int32_t n = in.len;
  if (out.len != n || out.capacity() < n) out.resize(n, n);
  bool all = true;
  for (int32_t i = 1; i <= n; ++i) {
    DPoint3 q;
    apply(q, in.data[i]);
    double f = perspective_factor(perspective, q.y);
    if (f == 0) {
      f = 1;
      all = false;
    }
    out.data[i] = {(q.x - centre_x) * f + centre_x, q.z * f};
  }
  return all;
}

void DTransform::print(FILE* file, const char* title) const {
  std::fprintf(file, "%s\n", title ? title : "");
  for (int i = 0; i < 3; ++i) std::fprintf(file, "%10.6e %10.6e %10.6e %10.6e \n", m[i][0], m[i][1], m[i][2], m[i][3]);
  // Not a matrix row: the perspective values and spares fill the fourth line.
  std::fprintf(file, "%10.6e %10.6e %10.6e %10.6e \n", perspective, centre_x, row4_spare[0], row4_spare[1]);
}
