// The locator on hand-filled elements: localising points in straight and
// curved segments, triangles and tetrahedra (vertices, centroids, points on
// faces and corners, degenerate cells), the Jacobian and inverse gradients,
// normals and tangents, and global derivatives of fields reproduced exactly.
#include "solvers/locator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "containers/tests/test_support.h"
#include "equations/element.h"
#include "solvers/bary_coords.h"

namespace {

class LocatorTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { build_basis_tables(); }

  // An element of one loaded cell with the given bases, vertices and bulges
  // (sides in 2-D, legs in 3-D), filled as the mesh would fill it.
  static void setup(Element& e, uint32_t basis, uint32_t gbasis, const std::vector<DPoint3>& v,
                    const std::vector<DPoint3>& bulges = {}) {
    e.basis = basis_record(basis);
    e.egbasis = basis_record(gbasis);
    e.NDIM = e.basis->Dim;
    e.linear_basis = linear_basis_of(e.NDIM);
    e.NCOF = e.basis->Ndof;
    e.CURVED = e.egbasis->Ord > 1 ? 1 : 0;
    e.nbulge = e.CURVED ? (e.NDIM == 2 ? 3 : e.NDIM == 3 ? 6 : 0) : 0;
    e.XDOF = e.CURVED ? e.egbasis->Ndof : e.linear_basis->Ndof;
    e.CELL = 1;
    const int xd = e.egbasis->Ndof;
    e.pos.resize(e.NDIM + 1, e.NDIM + 1);
    e.xslice.resize(xd, xd);
    e.yslice.resize(xd, xd);
    e.zslice.resize(xd, xd);
    for (int i = 1; i <= xd; ++i) e.xslice[i] = e.yslice[i] = e.zslice[i] = 0.0;
    for (int i = 1; i <= e.NDIM + 1; ++i) {
      e.pos[i] = v[i - 1];
      e.xslice[i] = v[i - 1].x;
      e.yslice[i] = v[i - 1].y;
      e.zslice[i] = v[i - 1].z;
    }
    e.bulge.resize(e.nbulge, e.nbulge);
    for (int i = 1; i <= e.nbulge; ++i) {
      const DPoint3 b = i <= static_cast<int>(bulges.size()) ? bulges[i - 1] : DPoint3{0, 0, 0};
      e.bulge[i] = b;
      e.xslice[e.NDIM + 1 + i] = b.x;
      e.yslice[e.NDIM + 1 + i] = b.y;
      e.zslice[e.NDIM + 1 + i] = b.z;
    }
    e.ecofix.resize(e.NCOF, e.NCOF);
    for (int i = 1; i <= e.NCOF; ++i) e.ecofix[i] = i;
    e.locator.bind_element(&e);
  }

  // Coefficients of a field given by its values at the basis's dof nodes.
  static DVector coefficients_of(Element& e, double (*u)(const DPoint3&)) {
    DVector nodal(e.NCOF);
    for (int i = 1; i <= e.NCOF; ++i) {
      DPoint3 p;
      e.local_to_global(p, (*e.basis->nodal)[i].L);
      nodal[i] = u(p);
    }
    DVector c(e.NCOF);
    c.assign(e.power_basis_slice(nodal));
    return c;
  }
};

const std::vector<DPoint3> kUnitTriangle = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
const std::vector<DPoint3> kTriangle = {{0.2, 0.1, 0}, {1.3, 0.4, 0}, {0.5, 1.2, 0}};
const std::vector<DPoint3> kTetra = {{0, 0, 0}, {1, 0.1, 0}, {0.2, 1, 0.1}, {0.1, 0.3, 1.2}};

TEST_F(LocatorTest, StraightTriangleVerticesCentroidAndEdges) {
  Element e;
  setup(e, kTri3, kTri3, kTriangle);
  Locator& loc = e.locator;
  for (int k = 0; k < 3; ++k) {
    loc.localize(kTriangle[k]);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(loc.L[i], i == k ? 1.0 : 0.0, 1e-14);
  }
  const DPoint3 c{(0.2 + 1.3 + 0.5) / 3, (0.1 + 0.4 + 1.2) / 3, 0};
  loc.localize(c);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(loc.L[i], 1.0 / 3, 1e-14);
  const DPoint3 mid{0.25, 0.25, 0};
  Element u;
  setup(u, kTri3, kTri3, kUnitTriangle);
  EXPECT_FALSE(u.locator.inside_margin({0.5, 0.0, 0}, 0.0));
  EXPECT_TRUE(u.locator.inside_margin({0.5, 0.0, 0}, 1e-9));
  EXPECT_TRUE(u.locator.inside_margin(mid, 0.0));
  // Coordinates of a triangle without area fail every inside test.
  Element flat;
  setup(flat, kTri3, kTri3, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
  flat.locator.localize({0.5, 0.5, 0});
  EXPECT_EQ(flat.locator.L[0], kDegenerateCoord);
  EXPECT_FALSE(flat.locator.inside_margin({0.5, 0.5, 0}, 1.0));
}

TEST_F(LocatorTest, TriangleJacobianAndGradients) {
  Element e;
  setup(e, kTri3, kTri3, kUnitTriangle);
  Locator& loc = e.locator;
  const double c[4] = {0.2, 0.3, 0.5, 0};
  loc.set_local(c);
  EXPECT_DOUBLE_EQ(loc.determinant, 1.0);
  EXPECT_DOUBLE_EQ(loc.measure, 0.5);
  EXPECT_NEAR(loc.x, 0.3, 1e-15);
  EXPECT_NEAR(loc.y, 0.5, 1e-15);
  Element s;
  setup(s, kTri3, kTri3, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}});
  s.locator.set_local(c);
  EXPECT_DOUBLE_EQ(s.locator.determinant, -1.0);
  EXPECT_DOUBLE_EQ(s.locator.measure, -0.5);
  // Still the gradients of the mapping: L1 = 1 - x - y, L2 = y, L3 = x.
  EXPECT_NEAR(s.locator.grad[0][0], -1, 1e-15);
  EXPECT_NEAR(s.locator.grad[0][1], -1, 1e-15);
  EXPECT_NEAR(s.locator.grad[1][1], 1, 1e-15);
  EXPECT_NEAR(s.locator.grad[2][0], 1, 1e-15);
  // The normal of side 1 points away from vertex 1 with length 1.
  loc.set_local(c);
  loc.side = 1;
  ASSERT_TRUE(loc.side_normal());
  EXPECT_NEAR(loc.nx, std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(loc.ny, std::sqrt(0.5), 1e-15);
  loc.side = 0;
  EXPECT_FALSE(loc.side_normal());
}

TEST_F(LocatorTest, TetrahedronCoordinatesAndGradients) {
  Element e;
  setup(e, kTet4, kTet4, kTetra);
  Locator& loc = e.locator;
  const double want[4] = {0.1, 0.2, 0.3, 0.4};
  const DPoint3 p = combine_point4(want, kTetra[0], kTetra[1], kTetra[2], kTetra[3]);
  loc.localize(p);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(loc.L[i], want[i], 1e-14);
  for (int c = 0; c < 3; ++c) {
    double s = 0.0;
    for (int k = 0; k < 4; ++k) s += loc.grad[k][c];
    EXPECT_NEAR(s, 0.0, 1e-14);
  }
  // A point on face 4 (opposite vertex 4) and a corner.
  const double face[4] = {0.3, 0.3, 0.4, 0};
  loc.localize(combine_point4(face, kTetra[0], kTetra[1], kTetra[2], kTetra[3]));
  EXPECT_NEAR(loc.L[3], 0.0, 1e-14);
  loc.localize(kTetra[2]);
  EXPECT_NEAR(loc.L[2], 1.0, 1e-14);
  EXPECT_NEAR(loc.L[0], 0.0, 1e-14);
  // A flat tetrahedron is reported, not given infinite coordinates.
  Element flat;
  setup(flat, kTet4, kTet4, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
  flat.locator.localize({0.2, 0.2, 0.0});
  EXPECT_TRUE(flat.locator.localize_failed);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(flat.locator.L[i], kDegenerateCoord);
  EXPECT_FALSE(flat.locator.inside_margin({0.2, 0.2, 0.0}, 1.0));
}

TEST_F(LocatorTest, SegmentEnds) {
  Element e;
  setup(e, kLine2, kLine2, {{1, 0, 0}, {3, 0, 0}});
  e.locator.localize({3, 0, 0});
  EXPECT_NEAR(e.locator.L[0], 0.0, 1e-15);
  EXPECT_NEAR(e.locator.L[1], 1.0, 1e-15);
  e.locator.localize({1, 0, 0});
  EXPECT_NEAR(e.locator.L[0], 1.0, 1e-15);
  e.locator.localize({2.5, 0, 0});
  EXPECT_NEAR(e.locator.L[1], 0.75, 1e-15);
}

TEST_F(LocatorTest, CurvedCellsAreInvertedByNewton) {
  // A tri6 geometry with a bulged hypotenuse: the mapped point of known
  // coordinates is found again; zero bulges give the straight coordinates.
  Element e;
  setup(e, kTri6, kTri6, kUnitTriangle, {{0.12, 0.1, 0}, {-0.05, 0, 0}, {0, -0.04, 0}});
  const double cases[][4] = {
      {0.2, 0.3, 0.5, 0}, {0.0, 0.5, 0.5, 0}, {1, 0, 0, 0}, {0.05, 0.9, 0.05, 0}};
  for (const auto& c : cases) {
    DPoint3 p;
    e.local_to_global(p, c);
    e.locator.localize(p);
    EXPECT_FALSE(e.locator.localize_failed);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(e.locator.L[i], c[i], 1e-6);
  }
  Element z;
  setup(z, kTri6, kTri6, kTriangle);
  z.locator.localize({0.6, 0.5, 0});
  double straight[3];
  triangle_coords(straight, kTriangle[0], kTriangle[1], kTriangle[2], {0.6, 0.5, 0});
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(z.locator.L[i], straight[i], 1e-12);
  // Far outside: the straight coordinates stay.
  e.locator.localize({9, 9, 0});
  EXPECT_NEAR(e.locator.L[0], -17.0, 1e-12);

  Element t;
  setup(t, kTet10, kTet10, kTetra,
        {{0.05, 0, 0.02},
         {0, 0.04, 0},
         {0.01, -0.06, 0},
         {0, 0, 0.03},
         {-0.02, 0, 0},
         {0, 0.02, 0.01}});
  const double c3[4] = {0.15, 0.25, 0.35, 0.25};
  DPoint3 p;
  t.local_to_global(p, c3);
  t.locator.localize(p);
  EXPECT_FALSE(t.locator.localize_failed);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(t.locator.L[i], c3[i], 1e-6);
}

double linear_x(const DPoint3& p) {
  return p.x;
}
double cubic(const DPoint3& p) {
  return p.x * p.x * p.y + 0.5 * p.y * p.y * p.y - p.x + 2.0;
}
double cubic3(const DPoint3& p) {
  return p.x * p.y * p.z + p.z * p.z * p.x - 3.0 * p.y * p.y;
}

TEST_F(LocatorTest, FieldDerivativesReproducePolynomials) {
  Element e;
  setup(e, kTri6, kTri3, kTriangle);
  DVector c = coefficients_of(e, linear_x);
  const double at[4] = {0.3, 0.3, 0.4, 0};
  e.locator.set_local(at);
  EXPECT_NEAR(e.locator.first_derivative(c, 1), 1.0, 1e-13);
  EXPECT_NEAR(e.locator.first_derivative(c, 2), 0.0, 1e-13);
  EXPECT_EQ(e.locator.first_derivative(c, 3), 0.0);

  Element t;
  setup(t, kTri10, kTri3, kTriangle);
  DVector u = coefficients_of(t, cubic);
  t.locator.set_local(at);
  const double x = t.locator.x, y = t.locator.y;
  EXPECT_NEAR(t.locator.interpolate(u), cubic({x, y, 0}), 1e-12);
  EXPECT_NEAR(t.locator.derivative(1, 0, 0, u), 2 * x * y - 1, 1e-11);
  EXPECT_NEAR(t.locator.derivative(2, 0, 0, u), x * x + 1.5 * y * y, 1e-11);
  EXPECT_NEAR(t.locator.derivative(1, 2, 0, u), 2 * x, 1e-10);
  EXPECT_NEAR(t.locator.derivative(2, 1, 0, u), 2 * x, 1e-10);
  EXPECT_NEAR(t.locator.derivative(2, 2, 0, u), 3 * y, 1e-10);
  EXPECT_NEAR(t.locator.third_derivative(u, 74), 2.0, 1e-9);   // UXXY
  EXPECT_NEAR(t.locator.third_derivative(u, 146), 3.0, 1e-9);  // UYYY
  EXPECT_EQ(t.locator.third_derivative(u, 81), 0.0);           // UXYX, unsorted
  EXPECT_EQ(t.locator.second_derivative(u, 11), 0.0);          // UXZ in 2-D
  // The cubic part alone: three edge functions and the bubble.
  double whole = 0.0;
  for (int order = 1; order <= 3; ++order) whole += t.locator.interpolate_entity(u, order);
  EXPECT_NEAR(whole, t.locator.interpolate(u), 1e-13);

  Element q;
  setup(q, kTet20, kTet4, kTetra);
  DVector w = coefficients_of(q, cubic3);
  const double at3[4] = {0.2, 0.3, 0.1, 0.4};
  q.locator.set_local(at3);
  const double X = q.locator.x, Y = q.locator.y, Z = q.locator.z;
  DPoint3 g;
  q.locator.gradient(w, g);
  EXPECT_NEAR(g.x, Y * Z + Z * Z, 1e-10);
  EXPECT_NEAR(g.y, X * Z - 6 * Y, 1e-10);
  EXPECT_NEAR(g.z, X * Y + 2 * Z * X, 1e-10);
  EXPECT_NEAR(q.locator.derivative(1, 3, 0, w), Y + 2 * Z, 1e-9);
  EXPECT_NEAR(q.locator.derivative(3, 3, 0, w), 2 * X, 1e-9);
  EXPECT_NEAR(q.locator.derivative(1, 2, 3, w), 1.0, 1e-8);
  EXPECT_NEAR(q.locator.derivative(1, 3, 3, w), 2.0, 1e-8);
  EXPECT_NEAR(q.locator.derivative(2, 2, 2, w), 0.0, 1e-8);
}

TEST_F(LocatorTest, TetrahedronTangentsFollowTheLegs) {
  Element e;
  setup(e, kTet4, kTet4, kTetra);
  const double at[4] = {0.25, 0.25, 0.25, 0.25};
  e.locator.set_local(at);
  // Leg 1 runs from vertex 2 to vertex 3, leg 4 from vertex 4 to vertex 1.
  const int pairs[6][2] = {{1, 2}, {2, 0}, {0, 1}, {3, 0}, {3, 1}, {3, 2}};
  for (int l = 1; l <= 6; ++l) {
    e.locator.leg = static_cast<uint8_t>(l);
    ASSERT_TRUE(e.locator.side_tangent());
    const DPoint3 &a = kTetra[pairs[l - 1][0]], &b = kTetra[pairs[l - 1][1]];
    DPoint3 d{b.x - a.x, b.y - a.y, b.z - a.z};
    const double n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    EXPECT_NEAR(e.locator.tx, d.x / n, 1e-14) << l;
    EXPECT_NEAR(e.locator.ty, d.y / n, 1e-14) << l;
    EXPECT_NEAR(e.locator.tz, d.z / n, 1e-14) << l;
  }
}

// djacobian: the derivative of the measure (triangle), of the determinant
// (tetrahedron) or of dx/dp (segment) with respect to each geometry
// coordinate, against differences of the Jacobian itself.
TEST_F(LocatorTest, JacobianDerivativesMatchFiniteDifferences) {
  struct Case {
    uint32_t gbasis;
    std::vector<DPoint3> v;
    std::vector<DPoint3> bulges;
  } cases[] = {{kLine2, {{0.3, 0, 0}, {1.7, 0, 0}}, {}},
               {kTri3, kTriangle, {}},
               {kTri6, kTriangle, {{0.05, 0.02, 0}, {-0.03, 0.01, 0}, {0, -0.02, 0}}},
               {kTet4, kTetra, {}}};
  const double h = 1e-6;
  for (const Case& c : cases) {
    Element e;
    const uint32_t basis = c.gbasis == kTri6 ? kTri6 : c.gbasis;
    setup(e, basis, c.gbasis, c.v, c.bulges);
    const double at[4] = {0.3, 0.2, 0.4, 0.1};
    double L[4] = {at[0], at[1], at[2], at[3]};
    if (e.NDIM == 1) L[1] = 0.7, L[2] = L[3] = 0;
    if (e.NDIM == 2) L[2] = 0.5, L[3] = 0;
    const BasisRecord* gb = e.CURVED ? e.egbasis : e.linear_basis;
    auto value = [&](Locator& loc) {
      loc.jacobian(gb);
      return e.NDIM == 1 ? loc.dxdL[0][0] : e.NDIM == 2 ? loc.measure : loc.determinant;
    };
    for (int i = 0; i < 4; ++i) e.locator.L[i] = L[i];
    value(e.locator);
    DVector dx, dy, dz;
    e.locator.djacobian(dx, dy, dz);
    DVector* slices[3] = {&e.xslice, &e.yslice, &e.zslice};
    DVector* ders[3] = {&dx, &dy, &dz};
    for (int axis = 0; axis < std::min<int>(e.NDIM, 3); ++axis)
      for (int i = 1; i <= e.XDOF; ++i) {
        DVector& sl = *slices[axis];
        const double keep = sl[i];
        sl[i] = keep + h;
        const double up = value(e.locator);
        sl[i] = keep - h;
        const double down = value(e.locator);
        sl[i] = keep;
        EXPECT_NEAR((*ders[axis])[i], (up - down) / (2 * h), 1e-7)
            << e.egbasis->name << " axis " << axis << " node " << i;
      }
  }
}

TEST_F(LocatorTest, Listings) {
  Element e;
  setup(e, kTri3, kTri3, kUnitTriangle);
  const double at[4] = {0.5, 0.25, 0.25, 0};
  e.locator.set_local(at);
  Locator unbound;
  const std::string s = printed([&](FILE* f) {
    e.locator.print_coords(f, 2, "AC", "|");
    e.locator.print(f, "HERE");
    unbound.print(f, "FREE");
  });
  EXPECT_EQ(s.rfind("AC( 0.5", 0), 0u) << s;
  EXPECT_NE(s.find(" HERE\n ELEMENT tri3 CELL 1"), std::string::npos) << s;
  EXPECT_NE(s.find(" FREE\nEP=(nil)\nAC("), std::string::npos) << s;
}

TEST(BaryCoords, Helpers) {
  const double c[4] = {0.3, -0.2, 0.7, -0.2};
  EXPECT_EQ(min_coord(c, 3), -0.2);
  EXPECT_EQ(min_coord_index(c, 3), 4);  // ties go to the later position
  EXPECT_EQ(min_coord_index(c, 2), 2);
  const double d[4] = {0.3, -0.05, 0.05, 0.6};
  EXPECT_EQ(min_abs_coord_index(d, 3), 3);
  EXPECT_EQ(min_coord(d, 0), 0.0);
  double n[4] = {1, 1, 2, 9};
  normalize_coords(n, 2);
  EXPECT_DOUBLE_EQ(n[2], 0.5);
  EXPECT_EQ(n[3], 9);
  double out[4];
  const double a[4] = {1, 0, 0, 0}, b[4] = {0, 0, 1, 0};
  lerp_coords(out, a, b, 0.25);
  EXPECT_DOUBLE_EQ(out[0], 0.75);
  EXPECT_DOUBLE_EQ(out[2], 0.25);
  double rc[2];
  cylinder_coords(rc, {5, 0, -2}, 'x');  // about x: the angle of (y, z) = (0, -2)
  EXPECT_DOUBLE_EQ(rc[0], 2.0);
  EXPECT_NEAR(rc[1], 1.5 * 3.14159265358979323846, 1e-15);
  cylinder_coords(rc, {3, 9, 4}, 'y');
  EXPECT_DOUBLE_EQ(rc[0], 5.0);
  cylinder_coords(rc, {3, 9, 4}, 'z');
  EXPECT_EQ(rc[0], 0.0);
  double s2[2];
  EXPECT_DOUBLE_EQ(segment_coords_min(s2, {0, 0, 0}, {2, 0, 0}, {1.5, 0.3, 0}), 0.25);
}

TEST_F(LocatorTest, NewtonFailureKeepsFiniteCoordinates) {
  // With the bulge (0, 1) on side 3 the mapping is x = L2,
  // y = L3 (1 - 4 L2) + 4 L2 (1 - L2): every point of x = 1/4 maps to
  // y = 3/4, so (1/4, 5) has no preimage. No iteration converges, the
  // restarts run down to the smallest step and report failure.
  Element e;
  setup(e, kTri6, kTri6, kUnitTriangle, {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}});
  e.locator.L[0] = 0.3;
  e.locator.L[1] = 0.3;
  e.locator.L[2] = 0.4;
  e.locator.x = 0.25;
  e.locator.y = 5;
  EXPECT_FALSE(e.locator.refine_curved_2d(10, 1.0));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(e.locator.L[i]));
  EXPECT_TRUE(std::isfinite(e.locator.determinant));
}

// What a placing leaves in a locator, as bits: the mapping, the point and
// the global basis gradients.
std::vector<double> placed_state(Locator& loc) {
  loc.basis_gradients();
  std::vector<double> v(&loc.dxdL[0][0], &loc.dxdL[0][0] + 12);
  v.insert(v.end(), &loc.grad[0][0], &loc.grad[0][0] + 12);
  v.insert(v.end(), loc.norms, loc.norms + 3);
  v.insert(v.end(), loc.norms2, loc.norms2 + 3);
  v.insert(v.end(), {loc.determinant, loc.measure, loc.x, loc.y, loc.z});
  v.insert(v.end(), loc.L, loc.L + 4);
  const DVector* g[3] = {&loc.bx, &loc.by, &loc.bz};
  for (int a = 0; a < loc.element->NDIM; ++a) v.insert(v.end(), g[a]->begin(), g[a]->end());
  return v;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST_F(LocatorTest, MovingOverPointsMatchesFreshLocators) {
  // One locator moved over a cell's points, another cell's locator placed
  // between its moves, must leave what a locator placed once leaves, with
  // nothing remembered from earlier cells (a new thread has none). Each
  // case then moves a vertex of the same element: the old cell's mapping
  // must not be kept.
  struct Case {
    uint32_t basis, gbasis;
    std::vector<DPoint3> v;
    std::vector<DPoint3> bulges;
  } cases[] = {
      {kLine3, kLine2, {{0.3, 0, 0}, {1.7, 0, 0}}, {}},
      {kTri6, kTri3, kTriangle, {}},
      {kTri6, kTri6, kTriangle, {{0.05, 0.02, 0}, {-0.03, 0.01, 0}, {0, -0.02, 0}}},
      {kTet10, kTet4, kTetra, {}},
      {kTet10,
       kTet10,
       kTetra,
       {{0.05, 0, 0.02}, {0, 0.04, 0}, {0.01, -0.06, 0}, {0, 0, 0.03}, {-0.02, 0, 0}, {0, 0.02, 0.01}}},
  };
  for (const Case& c : cases) {
    for (int moved = 0; moved < 2; ++moved) {
      std::vector<DPoint3> v = c.v;
      if (moved) v[1] = {v[1].x + 0.125, v[1].y - 0.0625, v[1].z};
      Element e, other;
      setup(e, c.basis, c.gbasis, c.v, c.bulges);
      // Another cell of the same kind, placed between the moves.
      std::vector<DPoint3> w = c.v;
      for (DPoint3& p : w) p = {p.x * 1.5 + 0.1, p.y * 0.75, p.z * 1.25};
      setup(other, c.basis, c.gbasis, w, c.bulges);
      if (moved) {
        // Placed in the old cell, then the same element's slices move, as
        // the mesh loading another cell into it would.
        e.locator.to_centroid();
        setup(e, c.basis, c.gbasis, v, c.bulges);
      }
      const BasisTable& nodal = *e.basis->nodal;
      for (int i = 1; i <= nodal.count; ++i) {
        const double* at = nodal[i].L;
        e.locator.set_local(at);
        const std::vector<double> got = placed_state(e.locator);
        other.locator.set_local(nodal[nodal.count + 1 - i].L);
        DPoint3 p{e.locator.x, e.locator.y, e.locator.z};
        e.locator.localize(p);
        const std::vector<double> found = placed_state(e.locator);
        std::vector<double> want, want_found;
        std::thread([&] {
          Element f;
          setup(f, c.basis, c.gbasis, v, c.bulges);
          f.locator.set_local(at);
          want = placed_state(f.locator);
          Element g;
          setup(g, c.basis, c.gbasis, v, c.bulges);
          g.locator.localize(p);
          want_found = placed_state(g.locator);
        }).join();
        EXPECT_TRUE(same_bits(got, want)) << e.egbasis->name << " moved " << moved << " point " << i;
        EXPECT_TRUE(same_bits(found, want_found))
            << e.egbasis->name << " moved " << moved << " localized point " << i;
      }
    }
  }
}

TEST(LocatorVector, ResizeCreatesEverySlotOnce) {
  LocatorVector v;
  v.resize(3, 5);
  EXPECT_EQ(v.length, 3);
  EXPECT_EQ(v.capacity, 5);
  Locator* fifth = v[5];
  ASSERT_NE(fifth, nullptr);
  v.resize(2, 4);
  EXPECT_EQ(v.length, 2);
  EXPECT_EQ(v.capacity, 5);
  EXPECT_EQ(v[5], fifth);
}

}  // namespace
