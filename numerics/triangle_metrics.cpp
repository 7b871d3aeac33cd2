// Triangle and tetrahedron metrics and the solid angle of a corner.
#include <algorithm>
#include <cmath>

#include "numerics/geometric_primitives.h"
#include "numerics/point_math.h"

using namespace pm;

namespace {
constexpr double kPi = 3.141592653589793;

// Sides, longest and shortest, and the radii from the Heron area with its
// floor 0.001 s^2 (a negative product under the root stays not a number).
void circle_radii(DCircle& c) {
  const double* s = c.side;
  c.longest = 1;
  c.shortest = 1;
  // The comparisons are strict, so ties keep the earlier choice: three equal sides give longest 1
  // and shortest 2, and side 3 takes a place only by beating both others.
  if (s[2] > s[1])
    c.longest = 2;
  else
    c.shortest = 2;
  if (s[3] > s[1] && s[3] > s[2]) c.longest = 3;
  if (s[3] < s[1] && s[3] < s[2]) c.shortest = 3;
  const double half = (s[1] + s[2] + s[3]) / 2;
  // Sides 3, 4 and 5 give half 6, a product of 36 and an area of 6, well above the floor 0.036;
  // r_in is then 1, r_out 60 / 24 = 2.5 and ratio 2.5.
  const double heron = std::sqrt((half - s[1]) * half * (half - s[2]) * (half - s[3]));
  const double floor = 0.001 * half * half;
  const double f = heron < floor ? floor : heron;
  c.r_in = f / half;
  c.r_out = s[1] * s[2] * s[3] / (4 * f);
  c.ratio = c.r_out / c.r_in;
}
}  // namespace

// side[k] lies opposite corner k, which the weights of c_in rely on; circle_radii reads the sides,
// so they are set first.
void DCircle::compute2(const DPoint2& a, const DPoint2& b, const DPoint2& c) {
  side[1] = norm(c - b);
  side[2] = norm(a - c);
  side[3] = norm(b - a);
  circle_radii(*this);
  const double sum = side[1] + side[2] + side[3];
  c_in = {(side[1] * a.x + side[2] * b.x + side[3] * c.x) / sum,
          (side[1] * a.y + side[2] * b.y + side[3] * c.y) / sum, 0};
  const DPoint2 e = b - a, f = c - a;
  // Twice the signed area, negative for clockwise corners. Corners (0,0), (4,0), (0,3) give j =
  // 12, c_out = (48, 36) / 24 = (2, 1.5) and area 6.
  const double j = cross(e, f);
  const DPoint2 pe = {-e.y, e.x}, pf = {-f.y, f.x};
  const DPoint2 o = a + (1 / (2 * j)) * (dot(f, f) * pe - dot(e, e) * pf);
  c_out = {o.x, o.y, 0};
  area = j / 2;
  area_z = area;
}

void DCircle::compute3(const DPoint3& a, const DPoint3& b, const DPoint3& c) {
  side[1] = norm(c - b);
  side[2] = norm(a - c);
  side[3] = norm(b - a);
  circle_radii(*this);
  const double sum = side[1] + side[2] + side[3];
  c_in = (1 / sum) * (side[1] * a + side[2] * b + side[3] * c);
  const DPoint3 e = b - a, f = c - a;
  const DPoint3 n = cross(e, f);
  const double nn = dot(n, n);
  c_out = a + (1 / (2 * nn)) * (dot(e, e) * cross(f, n) + dot(f, f) * cross(n, e));
  // The length of n has no sign, so orientation survives only in area_z, the signed area of the
  // projection onto the xy plane.
  area = std::sqrt(nn) / 2;
  area_z = n.z / 2;
}

void DSphere::compute(const DPoint3& a, const DPoint3& b, const DPoint3& c, const DPoint3& d) {
  const DPoint3 e1 = b - a, e2 = c - a, e3 = d - a;
  // Entry 0 only fills the place before the 1-based numbering: 1 to 3 are bc, ac and ab, 4 to 6
  // are ad, bd and cd.
  const DPoint3 edges[7] = {{0, 0, 0}, c - b, e2, e1, e3, d - b, d - c};
  longest = 1;
  shortest = 1;
  for (int k = 1; k <= 6; ++k) edge2[k] = dot(edges[k], edges[k]);
  for (int k = 2; k <= 6; ++k) {
    if (edge2[k] > edge2[longest]) longest = k;
    if (edge2[k] < edge2[shortest]) shortest = k;
  }
  const DPoint3 n23 = cross(e2, e3), n31 = cross(e3, e1), n12 = cross(e1, e2);
  const double v6 = dot(e1, n23);
  volume = std::fabs(v6) / 6;
  // Each norm is twice a face area; the three cross products add up to the normal of the face
  // opposite a.
  const double kk = norm(n23), q = norm(n31), x = norm(n12), w = norm(n23 + n31 + n12);
  const double s = kk + q + x + w;
  // r_in carries the sign of v6 and r_out is given the same sign below, so ratio comes out
  // positive for either corner order.
  r_in = v6 / s;
  // Both centres are built from e1, e2 and e3 alone, so they are offsets from corner a.
  c_in = (1 / s) * (kk * e1 + q * e2 + x * e3);
  c_out = (1 / (2 * v6)) * (dot(e1, e1) * n23 + dot(e2, e2) * n31 + dot(e3, e3) * n12);
  r_out = v6 < 0 ? -norm(c_out) : norm(c_out);
  for (int k = 1; k <= 6; ++k) edge[k] = std::sqrt(edge2[k]);
  ratio = r_out / r_in;
}

// Takes over the radii, ratio, volume and centres only; the edge lengths and the longest and
// shortest indices keep their old values.
void DSphere::copy(const DSphere& other) {
  r_in = other.r_in;
  r_out = other.r_out;
  ratio = other.ratio;
  volume = other.volume;
  c_in = other.c_in;
  c_out = other.c_out;
}

void DSphere::print(FILE* file, int number) const {
  std::fprintf(file, "%d Rin=%g Rout=%g Ratio=%g Vol=%g Cin=(%g,%g,%g) Cout=%g,%g,%g)\n", number,
               r_in, r_out, ratio, volume, c_in.x, c_in.y, c_in.z, c_out.x, c_out.y, c_out.z);
}

double tetra_solid_angle(const DPoint3& a, const DPoint3& b, const DPoint3& c, const DPoint3& d) {
  DPoint3 u[3] = {b - a, c - a, d - a};
  for (DPoint3& v : u) {
    const double l = norm(v);
    if (l > 0) v = (1 / l) * v;
  }
  const double c12 = dot(u[0], u[1]), c13 = dot(u[0], u[2]), c23 = dot(u[1], u[2]);
  const double s12 = norm(cross(u[0], u[1])), s13 = norm(cross(u[0], u[2])),
               s23 = norm(cross(u[1], u[2]));
  return tetra_solid_angle_units(c12, c13, c23, s12, s13, s23);
}

double tetra_solid_angle_units(double c12, double c13, double c23, double s12, double s13,
                               double s23) {
  // Edges within about 0.0014 radian of parallel or opposite count as a flat corner, which also
  // keeps vanishing sines out of the divisor below.
  if (std::fabs(c12) > 0.999999 || std::fabs(c13) > 0.999999 || std::fabs(c23) > 0.999999) return 0;
  // The spherical law of cosines gives the angle between two faces; rounding can push the quotient
  // just past 1, where acos has no value, hence the clamp.
  auto corner = [](double opposite, double ca, double cb, double sa, double sb) {
    return std::acos(std::clamp((opposite - ca * cb) / (sa * sb), -1.0, 1.0));
  };
  const double angles = corner(c23, c12, c13, s12, s13) + corner(c13, c12, c23, s12, s23) +
                        corner(c12, c13, c23, s13, s23);
  // The angle sum less pi is the solid angle, returned as a fraction of the full sphere: a cube
  // corner has three angles of pi/2, giving (pi/2) / (4 pi) = 1/8.
  return (angles - kPi) / (4 * kPi);
}
