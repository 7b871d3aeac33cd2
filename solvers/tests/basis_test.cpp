// The eleven bases: vertex Kronecker property and partition of unity, every
// local derivative of order one to three against finite differences of the
// order below, the fixed values that pin the conventions, the tables built at
// start-up, and the derivative selectors.
#include "solvers/basis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/rt_exception.h"

namespace {

// Every test goes through this fixture because the basis records, vertex points and nodal tables
// they read must be built first. The build runs once, before the first test, and the tests only
// read the result.
class BasisTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { build_basis_tables(); }
};

// A point of a cell of dimension d from its independent coordinates.
void point_of(int d, const double* pqr, double* L) {
  // Clears all four, so coordinates beyond the cell's dimension stay zero; the last one in use is
  // what the others leave of 1. With kSample, d = 2 gives (0.21, 0.17, 0.62, 0) and d = 3 gives
  // (0.21, 0.17, 0.29, 0.33).
  L[0] = L[1] = L[2] = L[3] = 0.0;
  double s = 0.0;
  for (int a = 0; a < d; ++a) {
    L[a] = pqr[a];
    s += pqr[a];
  }
  L[d] = 1.0 - s;
}

// Inside the cell in each dimension and with unequal coordinates, so that two swapped ones change
// the values.
const double kSample[3] = {0.21, 0.17, 0.29};
// Indexed by edge number from 1. Sizes and signs differ, so a factor taken from the wrong edge or
// a lost sign shows.
const double kFactors[7] = {0, 10.0, -9.0, 8.5, -11.0, 7.0, 12.0};

TEST_F(BasisTest, VertexFunctionsAreKroneckerAndSumToOne) {
  for (uint32_t id = 1; id < kBasisCount; ++id) {
    const BasisRecord* b = basis_record(id);
    const int d = b->Dim;
    DVector v;
    for (int k = 1; k <= d + 1; ++k) {
      basis_values_at(v, b, vertex_points[k].L, kFactors);
      for (int i = 1; i <= b->Ndof; ++i)
        EXPECT_DOUBLE_EQ(v[i], i == k ? 1.0 : 0.0) << b->name << " vertex " << k << " dof " << i;
    }
    double L[4];
    point_of(d, kSample, L);
    basis_values_at(v, b, L, kFactors);
    double s = 0.0;
    // Only the d + 1 vertex functions enter the sum: the higher ones are added on top of them and
    // are not part of the partition of unity.
    for (int k = 1; k <= d + 1; ++k) s += v[k];
    EXPECT_NEAR(s, 1.0, 1e-15) << b->name;
  }
}

TEST_F(BasisTest, QuadraticAndBubbleFunctionsAreOneAtTheirNodes) {
  for (uint32_t id = 1; id < kBasisCount; ++id) {
    const BasisRecord* b = basis_record(id);
    DVector v;
    for (int i = 1; i <= b->Ndof; ++i) {
      const uint16_t d = b->descriptors[i - 1];
      // Vertex functions have the test above. The oriented cubics scale with their edge factor,
      // and the line4 cubic peaks slightly above 1, so neither would meet this tolerance.
      // Descriptors count from 0, nodal points from 1.
      if (dof_order(d) == 1 || dof_oriented(d) || id == kLine4) continue;
      basis_values_at(v, b, (*b->nodal)[i].L, kFactors);
      EXPECT_NEAR(v[i], 1.0, 1e-14) << b->name << " dof " << i;
    }
  }
}

// Central differences of the order below, along each independent axis.
TEST_F(BasisTest, DerivativesMatchFiniteDifferences) {
  // The central difference errs by the order of h squared, about 1e-10, and by rounding of about
  // 1e-16 / h = 1e-11 for values near 1; the tolerances below leave room for both.
  const double h = 1e-5;
  for (uint32_t id = 1; id < kBasisCount; ++id) {
    const BasisRecord* b = basis_record(id);
    const int d = b->Dim, n = b->Ndof;
    double L[4], Lp[4], Lm[4];
    point_of(d, kSample, L);
    DMatrix D, Dp, Dm;
    basis_local_derivatives_at(D, b, L, kFactors);
    DVector s2[6], s2p[6], s2m[6], s3[10];
    DVector* o2[6] = {&s2[0], &s2[1], &s2[2], &s2[3], &s2[4], &s2[5]};
    DVector* o2p[6] = {&s2p[0], &s2p[1], &s2p[2], &s2p[3], &s2p[4], &s2p[5]};
    DVector* o2m[6] = {&s2m[0], &s2m[1], &s2m[2], &s2m[3], &s2m[4], &s2m[5]};
    DVector* o3[10];
    for (int i = 0; i < 10; ++i) o3[i] = &s3[i];
    basis_second_local_at(o2, d, b, L, kFactors);
    basis_third_local_at(o3, d, b, L, kFactors);
    for (int a = 1; a <= d; ++a) {
      double pp[3] = {kSample[0], kSample[1], kSample[2]},
             pm[3] = {kSample[0], kSample[1], kSample[2]};
      pp[a - 1] += h;
      pm[a - 1] -= h;
      // Recomputing the point lets the last coordinate fall by h as coordinate a rises by h, so
      // the difference is taken along an independent axis, as the local derivatives are.
      point_of(d, pp, Lp);
      point_of(d, pm, Lm);
      DVector vp, vm;
      basis_values_at(vp, b, Lp, kFactors);
      basis_values_at(vm, b, Lm, kFactors);
      basis_local_derivatives_at(Dp, b, Lp, kFactors);
      basis_local_derivatives_at(Dm, b, Lm, kFactors);
      basis_second_local_at(o2p, d, b, Lp, kFactors);
      basis_second_local_at(o2m, d, b, Lm, kFactors);
      for (int i = 1; i <= n; ++i) {
        EXPECT_NEAR(D(a, i), (vp[i] - vm[i]) / (2 * h), 1e-7) << b->name << " d" << a << " f" << i;
        // Second derivative (a, c) with a <= c is the a-difference of d/dc.
        for (int c = a; c <= d; ++c) {
          // Place of (a, c) in the order 11, 12, 22 for a triangle and 11, 12, 13, 22, 23, 33 for
          // a tetrahedron, from 0: in three dimensions a = 2, c = 3 gives 4.
          const int pair = d == 1   ? 0
                           : d == 2 ? (a == 1 ? c - 1 : 2)
                                    : (a == 1   ? c - 1
                                       : a == 2 ? c + 1
                                                : 5);
          EXPECT_NEAR(s2[pair][i], (Dp(c, i) - Dm(c, i)) / (2 * h), 1e-6)
              << b->name << " d" << a << c << " f" << i;
        }
      }
      // Third derivatives (a, c, e) with a <= c <= e from the (c, e) second.
      int t = 0;
      // t numbers the triples x <= y <= z and must advance for skipped ones too, which the loop
      // header does even on continue. For d = 2 the order is 111, 112, 122, 222, so a = 2 checks
      // only t = 3. Over the whole loop on a, each triple is checked once.
      for (int x = 1; x <= d; ++x)
        for (int y = x; y <= d; ++y)
          for (int z = y; z <= d; ++z, ++t) {
            if (x != a) continue;
            const int pair = d == 1   ? 0
                             : d == 2 ? (y == 1 ? z - 1 : 2)
                                      : (y == 1   ? z - 1
                                         : y == 2 ? z + 1
                                                  : 5);
            for (int i = 1; i <= n; ++i)
              EXPECT_NEAR(s3[t][i], (s2p[pair][i] - s2m[pair][i]) / (2 * h), 1e-5)
                  << b->name << " d" << x << y << z << " f" << i;
          }
    }
  }
}

// Second derivatives asked for again at the same point, then with one
// thing changed at a time (the point, an edge factor, factors or none, the
// basis, the dimension), are each those of the functions one by one.
TEST_F(BasisTest, RepeatedSecondDerivativesFollowEveryChange) {
  // Indexed by dimension, with an empty row for 0; the same pair order as the outputs. The counts
  // below keep the loop off the zero padding of the shorter rows.
  const int pairs[4][6][2] = {
      {}, {{1, 1}}, {{1, 1}, {1, 2}, {2, 2}}, {{1, 1}, {1, 2}, {1, 3}, {2, 2}, {2, 3}, {3, 3}}};
  const int counts[4] = {0, 1, 3, 6};
  double flipped[7];
  for (int e = 0; e < 7; ++e) flipped[e] = kFactors[e];
  flipped[2] = -flipped[2];
  const double other[3] = {0.4, 0.05, 0.3};
  // The order of the rows is the test: each is to be read against the one before it, and a result
  // wrongly kept from the previous call would show. The last row returns to the first request
  // after other bases and dimensions have been through.
  const struct {
    uint32_t id;
    const double* pqr;
    const double* factors;
  } calls[] = {
      {kTri10, kSample, kFactors}, {kTri10, kSample, kFactors}, {kTri10, kSample, flipped},
      {kTri10, kSample, nullptr},  {kTri10, other, nullptr},    {kTri9, other, nullptr},
      {kTri6, other, nullptr},     {kTri6, other, nullptr},     {kTet20, other, kFactors},
      {kTet20, other, flipped},    {kLine4, other, kFactors},   {kTri10, kSample, kFactors},
  };
  for (const auto& c : calls) {
    const BasisRecord* b = basis_record(c.id);
    const int d = b->Dim;
    double L[4];
    point_of(d, c.pqr, L);
    DVector s2[6];
    DVector* out[6] = {&s2[0], &s2[1], &s2[2], &s2[3], &s2[4], &s2[5]};
    basis_second_local_at(out, d, b, L, c.factors);
    for (int p = 0; p < counts[d]; ++p) {
      ASSERT_EQ(s2[p].size(), b->Ndof) << b->name;
      // Compared exactly, not within a tolerance: both routes must do the same arithmetic, so
      // regrouping terms in just one of them can fail here.
      for (int i = 1; i <= b->Ndof; ++i)
        EXPECT_EQ(s2[p][i], basis_function_derivative(b, i, L, c.factors, pairs[d][p][0],
                                                      pairs[d][p][1], 0))
            << b->name << " pair " << p << " f" << i << (c.factors ? "" : " no factors");
    }
  }
}

TEST_F(BasisTest, FixedValuesPinTheConventions) {
  const BasisRecord* line4 = basis_record(kLine4);
  double L[4] = {0.3, 0.7, 0, 0};
  const double C = kEdgeFactor;
  DMatrix D;
  basis_local_derivatives_at(D, line4, L, nullptr);
  // Without factors the cubic uses kEdgeFactor: C L1 L2 (L2 - L1) with L2 = 1 - L1. Its slope is C
  // (L1² - 4 L1 L2 + L2²), here -0.26 C; the second derivative is -6C (L2 - L1) and the third 12C,
  // which are the literals below.
  EXPECT_NEAR(D(1, 4), C * (0.09 - 4 * 0.21 + 0.49), 1e-12);
  EXPECT_NEAR(basis_function_derivative(line4, 4, L, nullptr, 1, 1, 0),
              -62.35580220739539 * (0.7 - 0.3), 1e-11);
  EXPECT_NEAR(basis_function_derivative(line4, 4, L, nullptr, 1, 1, 1), 124.71160441479078, 1e-10);
  // The extreme of the line4 cubic is C/(6 sqrt 3), just above 1.
  const double t = 0.5 + 0.5 / std::sqrt(3.0);
  double Lx[4] = {1 - t, t, 0, 0};
  DVector v;
  basis_values_at(v, line4, Lx, nullptr);
  EXPECT_NEAR(std::fabs(v[4]), C / (6 * std::sqrt(3.0)), 1e-13);
  EXPECT_GT(std::fabs(v[4]), 1.00003);

  double Lt[4] = {0.2, 0.3, 0.5, 0};
  // These second derivatives are constant, so the point does not matter. In 4 L1 L3, L3 falls as
  // L1 rises, which gives -8.
  EXPECT_DOUBLE_EQ(basis_function_derivative(basis_record(kTri6), 5, Lt, nullptr, 1, 1, 0), -8.0);
  EXPECT_DOUBLE_EQ(basis_function_derivative(basis_record(kTri6), 4, Lt, nullptr, 1, 2, 0), -4.0);
  // The bubble 27 L1 L2 L3 has second derivative -54 L2 along axis 1, hence -54 after one more
  // along axis 2.
  EXPECT_DOUBLE_EQ(basis_function_derivative(basis_record(kTri10), 10, Lt, nullptr, 1, 1, 2),
                   -54.0);

  // On edge 1 (L1 = 0) the bubble and the side 2 and 3 functions vanish;
  // at (0, 1/3, 2/3) the side 1 cubic is c1 2/27.
  double Le[4] = {0, 1.0 / 3, 2.0 / 3, 0};
  basis_values_at(v, basis_record(kTri10), Le, kFactors);
  EXPECT_NEAR(v[7], kFactors[1] * 2.0 / 27.0, 1e-15);
  // Function 4 is left out because it belongs to side 1 and does not vanish there.
  for (int i : {5, 6, 8, 9, 10}) EXPECT_NEAR(v[i], 0.0, 1e-15) << i;
}

TEST_F(BasisTest, NoBasisAndWrongDimensions) {
  const BasisRecord* none = basis_record(kNoBasis);
  double L[4] = {0.25, 0.25, 0.25, 0.25};
  // Starts with three entries, so the size check proves that the call empties the vector.
  DVector v(3);
  basis_values_at(v, none, L, nullptr);
  EXPECT_EQ(v.size(), 0);
  DMatrix D;
  basis_local_derivatives_at(D, none, L, nullptr);
  EXPECT_EQ(D.J, 0);
  EXPECT_EQ(basis_function_value(none, 3, L), 1.0);
  // An index past the last cubic function gives zero, not an error.
  EXPECT_EQ(basis_function_value(basis_record(kTri3), 11, L), 0.0);
  // Numbered as in tri10: dof 10 of tri3 is the bubble.
  EXPECT_NEAR(basis_function_value(basis_record(kTri3), 10, L), 27 * 0.25 * 0.25 * 0.25, 1e-15);

  DVector a, b2, c;
  DVector* out[3] = {&a, &b2, &c};
  try {
    basis_second_local_at(out, 2, basis_record(kTet4), L, nullptr);
    FAIL() << "no error";
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), 1);
    // rfind from position 0 tests for a prefix; whatever follows the first line of the message is
    // left open.
    EXPECT_EQ(std::string(e.message()).rfind("Error: ILLEGAL BASIS ID=8\n", 0), 0u) << e.message();
  }
  // The same dimension argument raises no error when there is no basis.
  basis_second_local_at(out, 2, none, L, nullptr);
  EXPECT_EQ(a.size(), 0);
}

TEST_F(BasisTest, MirroredTablesDifferOnlyAtOrientedCubics) {
  for (uint32_t id = 1; id < kBasisCount; ++id) {
    const BasisRecord* b = basis_record(id);
    ASSERT_EQ(b->nodal->count, b->Ndof);
    for (int i = 1; i <= b->Ndof; ++i) {
      bool same = true;
      for (int k = 0; k < 4; ++k) same = same && (*b->nodal)[i].L[k] == (*b->mirrored)[i].L[k];
      const bool oriented = dof_oriented(b->descriptors[i - 1]);
      // Checked both ways: an oriented cubic's point must move in the mirrored table, and any
      // other point must stay exactly equal.
      EXPECT_EQ(same, !oriented) << b->name << " dof " << i;
    }
  }
  EXPECT_EQ(basis_for(2, 3)->id, kTri10);
}

TEST_F(BasisTest, DerivativeSelectors) {
  struct Case {
    // The code packs the axes as octal digits: 1, 2, 3 gives 1*64 + 2*8 + 3 = 83. Second-order
    // selectors have a name in either order (10 and 17), while 1, 2, 1 still packs to 81 with
    // order 3 but has no legal name.
    int a, b, c, code, order;
    const char* name;
  } cases[] = {{0, 0, 0, 0, 0, "U"},     {1, 0, 0, 1, 1, "UX"},      {1, 2, 0, 10, 2, "UXY"},
               {2, 1, 0, 17, 2, "UYX"},  {3, 3, 3, 219, 3, "UZZZ"},  {1, 1, 2, 74, 3, "UXXY"},
               {1, 2, 3, 83, 3, "UXYZ"}, {1, 2, 1, 81, 3, "illegal"}};
  for (const Case& k : cases) {
    // Preset to a value no case expects, so that the 0 of plain U has to be written by the call.
    int code = -1;
    EXPECT_EQ(pack_derivative_selector(k.a, k.b, k.c, &code), k.order);
    EXPECT_EQ(code, k.code);
    EXPECT_STREQ(derivative_name(code), k.name);
  }
}

}  // namespace
