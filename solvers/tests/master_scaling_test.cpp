// Row and column factors of the master matrix from the scaling selector,
// the factor of a global row, the equilibration of the interior block (with
// an empty row, which must not spread NaN), and the operations that apply
// and undo the factors.
#include <gtest/gtest.h>

#include <cmath>

#include "base/service_thread_vector.h"
#include "solvers/tests/master_support.h"

namespace {

// Variable 1: interior coefficients 1, 2; variable 2: interior 1, boundary
// 2; a global and a constraint. Diagonals 4, 4, 9, -2, the global row's
// norm `global`, a constraint row.
void build(MasterMatrix& m, double global) {
  map_system(m, 2, 2, 2,
             {{'I', 1, 1}, {'I', 1, 2}, {'I', 2, 1}, {'B', 2, 2}, {'G', 3, 1}, {'K', 4, 1}});
  SparseMatrix& A = m.system;
  A.set_element(1, 1, 4);
  A.set_element(1, 2, 1);
  A.set_element(2, 1, 1);
  A.set_element(2, 2, 4);
  A.set_element(3, 3, 9);
  A.set_element(4, 4, -2);
  A.set_element(5, 5, global);
  A.set_element(6, 1, 1);
}

struct Inputs {
  DVector p{2}, q{2}, d{2};
  Inputs() {
    p[1] = 4;
    p[2] = 9;
    q[1] = q[2] = 123;  // stored, never used
    d[1] = 2;
    d[2] = -3;
  }
};

void expect_factors(const DVector& f, const std::vector<double>& want, const char* side,
                    int32_t s) {
  ASSERT_EQ(f.len, static_cast<int32_t>(want.size())) << side << " " << s;
  for (int32_t i = 1; i <= f.len; ++i)
    EXPECT_NEAR(f[i], want[i - 1], 1e-15) << side << "[" << i << "] selector " << s;
}

}  // namespace

// scale_factors: the selector table, the signs from the diagonal vector
// (interior) and the diagonal (boundary), the global and constraint rules.
TEST(MasterMatrixScaling, SelectorTable) {
  const double r2 = std::sqrt(2.0), r3 = std::sqrt(3.0);
  struct Case {
    int32_t s;
    std::vector<double> left, right;
  };
  const Case cases[] = {
      {0, {1, 1, -1, -1, 1, -1}, {1, 1, 1, 1, 1, 1}},
      {11, {2, 2, -3, -3, 0.1, -1}, {2, 2, 3, 3, 0.1, 1}},
      // Tens digit 3 on the left (sqrt(p/|d|)), units digit 4 on the right (p/|d|).
      {34, {r2, r2, -r3, -3, 0.1, -1}, {2, 2, 3, 3, 0.1, 1}},
  };
  for (const Case& c : cases) {
    MasterMatrix m;
    build(m, 100);
    Inputs in;
    m.scale_factors(in.p, in.q, in.d, c.s);
    EXPECT_EQ(m.scaled, c.s != 0);
    expect_factors(m.left, c.left, "L", c.s);
    expect_factors(m.right, c.right, "R", c.s);
  }
}

// A variable with a zero diagonal measure is left unscaled by the rules
// that divide by it (3 and 4), never given an infinite factor.
TEST(MasterMatrixScaling, ZeroDiagonalMeasureStaysUnscaled) {
  for (int32_t s : {33, 44, 34}) {
    MasterMatrix m;
    build(m, 100);
    Inputs in;
    in.d[2] = 0;
    m.scale_factors(in.p, in.q, in.d, s);
    EXPECT_EQ(m.left[3], 1) << s;
    EXPECT_EQ(m.right[3], 1) << s;
    EXPECT_EQ(m.left[4], -1) << s;  // the boundary diagonal is negative
    EXPECT_EQ(m.right[4], 1) << s;
  }
}

// The factor of a global row: norm 100 gives m = 10 and 0.1; norm 0.5
// gives m = 0.707, log10 -0.15, integer part 0 and factor 1; norm 1e6
// gives m = 1000 and 0.001.
TEST(MasterMatrixScaling, GlobalRowFactor) {
  for (const auto& [norm, factor] : std::vector<std::pair<double, double>>{
           {100, 0.1}, {0.5, 1}, {1e6, 0.001}, {0, 1}}) {
    MasterMatrix m;
    build(m, norm);
    Inputs in;
    m.scale_factors(in.p, in.q, in.d, 11);
    EXPECT_NEAR(m.left[5], factor, 1e-15) << norm;
    EXPECT_NEAR(m.right[5], factor, 1e-15) << norm;
  }
}

// A digit above 4 stops the run with the side's message.
TEST(MasterMatrixScaling, IllegalSelectorDigits) {
  LogCapture log;
  DebugCapture debug;
  for (const auto& [s, text] : std::vector<std::pair<int32_t, std::string>>{
           {5, "Illegal right scaling selector"}, {50, "Illegal left scaling selector"}}) {
    MasterMatrix m;
    build(m, 1);
    Inputs in;
    auto r = raised([&] { m.scale_factors(in.p, in.q, in.d, s); });
    EXPECT_TRUE(exec_error_is(r, text)) << r.second;
  }
}

// Selector -11: the interior factors from the equilibration leave every
// interior row and column of the scaled block with largest entry near 1;
// the block keeps its values until scale_matrix; boundary factors sqrt(p);
// the equation with a negative diagonal measure gets a negative left factor.
TEST(MasterMatrixScaling, EquilibrationOfTheInterior) {
  LogCapture log;
  DebugCapture debug;
  MasterMatrix m;
  build(m, 100);
  m.system.set_element(1, 3, 0.01);
  m.system.set_element(3, 2, 50);
  const auto before = dense_of(m.system);
  Inputs in;
  m.scale_factors(in.p, in.q, in.d, -11);
  EXPECT_EQ(m.equilibrated, 1);
  const auto after = dense_of(m.system);
  for (size_t i = 0; i < before.size(); ++i)
    for (size_t j = 0; j < before.size(); ++j)
      EXPECT_NEAR(after[i][j], before[i][j], 1e-12 * std::fabs(before[i][j])) << i << "," << j;
  EXPECT_EQ(m.left[4], -3);
  EXPECT_EQ(m.right[4], 3);
  EXPECT_LT(m.left[3], 0);
  m.scale_matrix();
  for (int32_t i = 1; i <= m.ni; ++i) {
    double row = m.system.row_max(i, 0, 1, m.ni);
    double column = m.system.column_max(i, 0, 1, m.ni);
    EXPECT_NEAR(row, 1, 0.01) << i;
    EXPECT_NEAR(column, 1, 0.01) << i;
  }
  const std::string text = debug.text();
  EXPECT_NE(text.find("pass 1 Dmx="), std::string::npos);
  EXPECT_NE(text.find("Equilibration Done "), std::string::npos);
}

// An interior block already equilibrated ends after one pass.
TEST(MasterMatrixScaling, EquilibratedBlockTakesOnePass) {
  LogCapture log;
  DebugCapture debug;
  MasterMatrix m;
  map_interior(m, 3);
  for (int32_t i = 1; i <= 3; ++i) m.system.set_element(i, i, 1);
  m.system.set_element(1, 2, 0.5);
  DVector p(1), q(1), d(1);
  p[1] = d[1] = 1;
  m.scale_factors(p, q, d, -11);
  EXPECT_NE(debug.text().find("pass 1 Dmx=0  "), std::string::npos) << debug.text();
  EXPECT_NE(debug.text().find("Equilibration Done 1 Passes\n"), std::string::npos);
}

// An empty interior row and column leave their factors at 1: nothing
// infinite or NaN reaches the scaled system, and the direct solve then
// reports the singular row instead of returning NaN.
TEST(MasterMatrixScaling, EmptyRowStaysUnscaled) {
  LogCapture log;
  DebugCapture debug;
  MasterMatrix m;
  map_interior(m, 3);
  m.system.set_element(1, 1, 4);
  m.system.set_element(3, 3, 16);
  m.system.set_element(2, 2, 0);  // stored, but zero
  DVector p(1), q(1), d(1);
  p[1] = d[1] = 1;
  m.scale_factors(p, q, d, -11);
  for (int32_t i = 1; i <= 3; ++i) {
    EXPECT_TRUE(std::isfinite(m.left[i])) << i;
    EXPECT_TRUE(std::isfinite(m.right[i])) << i;
  }
  EXPECT_EQ(m.left[2], 1);
  EXPECT_EQ(m.right[2], 1);
  m.scale_matrix();
  for (const auto& row : dense_of(m.system))
    for (double v : row) EXPECT_TRUE(std::isfinite(v));
  SparseCGStrategy s;
  m.set_strategy(&s);
  m.rhs.fill(1.0);
  EXPECT_EQ(m.solve(false, 10), -3);
  EXPECT_NE(debug.text().find("Matrix is singular at row 2"), std::string::npos);
}

// scale_matrix and rescale_matrix, scale_rhs and unscale_rhs undo each
// other; unscale_solution multiplies by the right factors.
TEST(MasterMatrixScaling, ApplyAndUndo) {
  MasterMatrix m;
  build(m, 100);
  Inputs in;
  m.scale_factors(in.p, in.q, in.d, 34);
  const auto before = dense_of(m.system);
  for (int32_t i = 1; i <= m.nt; ++i) m.rhs[i] = i;
  m.scale_matrix();
  EXPECT_NEAR(m.system.get_element(1, 2), 1 * m.left[1] * m.right[2], 1e-15);
  m.rescale_matrix();
  const auto back = dense_of(m.system);
  for (size_t i = 0; i < before.size(); ++i)
    for (size_t j = 0; j < before.size(); ++j)
      EXPECT_NEAR(back[i][j], before[i][j], 1e-13 * std::fabs(before[i][j]));
  m.scale_rhs();
  EXPECT_NEAR(m.rhs[3], 3 * m.left[3], 1e-15);
  m.unscale_rhs();
  for (int32_t i = 1; i <= m.nt; ++i) EXPECT_NEAR(m.rhs[i], i, 1e-14);
  m.u.fill(2.0);
  m.unscale_solution();
  EXPECT_EQ(m.u[1], 2 * 2);  // R[1] = p/|d| = 2
  m.zero_values();
  EXPECT_EQ(m.scaled, 0);
}

// Ranges far from 1 (legal values of 1e-300, 1e299, a subnormal): the
// factors gain one power of two on each side, so that the scaled unknowns
// (range / right factor) and the largest scaled entry lie near 1 and the
// scaled system, its right side and solution stay finite and normal; the
// ratios between the factors are those of the selector's rules. Ranges near
// 1 keep the rules' factors exactly (the SelectorTable cases).
TEST(MasterMatrixScaling, FarRangesStayInsideTheFloatingPointRange) {
  for (double range : {1e-300, 7e-310, 1e250, 1e299}) {
    SCOPED_TRACE(range);
    // The field block of build(), without its global and constraint rows
    // (their rules do not follow the ranges).
    MasterMatrix m;
    map_system(m, 2, 2, 0, {{'I', 1, 1}, {'I', 1, 2}, {'I', 2, 1}, {'B', 2, 2}});
    m.system.set_element(1, 1, 4);
    m.system.set_element(1, 2, 1);
    m.system.set_element(2, 1, 1);
    m.system.set_element(2, 2, 4);
    m.system.set_element(3, 3, 9);
    m.system.set_element(4, 4, -2);
    Inputs in;
    in.p[1] = in.p[2] = range;
    m.scale_factors(in.p, in.q, in.d, 11);
    for (int32_t i = 1; i <= 4; ++i) {
      const double unknown = range / std::fabs(m.right[i]);
      EXPECT_GT(unknown, 1e-50) << i;
      EXPECT_LT(unknown, 1e20) << i;
    }
    // The factors of the two variables keep rule 1's equal ratio (sqrt(p)
    // for both), and every factor is a normal number.
    EXPECT_DOUBLE_EQ(m.right[1] / m.right[3], 1.0);
    EXPECT_DOUBLE_EQ(m.left[1] / m.left[2], 1.0);
    for (int32_t i = 1; i <= m.left.len; ++i) {
      EXPECT_TRUE(std::isnormal(m.left[i])) << i << " " << m.left[i];
      EXPECT_TRUE(std::isnormal(m.right[i])) << i << " " << m.right[i];
    }
    m.scale_matrix();
    double largest = 0;
    for (int32_t i = 1; i <= 4; ++i)
      for (int32_t p = 1; p <= m.system.row[i].len; ++p)
        if (m.system.row[i].index[p] <= 4)
          largest = std::max(largest, std::fabs(m.system.row[i].value[p]));
    EXPECT_GT(largest, 1e-20);
    EXPECT_LT(largest, 1e20);
  }
}

// A field block large enough for the pool: the far range's shifts come out
// the same on four workers as serially, also when the one entry that sets
// the left shift lies in the first, a middle or the last worker's rows.
TEST(MasterMatrixScaling, FarRangeShiftsOnThePoolEqualTheSerialOnes) {
  constexpr int32_t kRows = 5000;
  ServiceThreadVector workers(4, nullptr, nullptr);
  ServiceThreadVector* handle = &workers;
  DVector p{1}, q{1}, d{1};
  p[1] = 1e250;
  q[1] = 1;
  d[1] = 1;
  auto scaled = [&](MasterMatrix& x, int32_t big_row, bool pooled) {
    map_interior(x, kRows);
    for (int32_t i = 1; i <= kRows; ++i) {
      x.system.set_element(i, i, i == big_row ? 1e200 : 4);
      if (i > 1) x.system.set_element(i, i - 1, -1);
      if (i < kRows) x.system.set_element(i, i + 1, -1);
    }
    if (pooled) x.pool = &handle;
    x.scale_factors(p, q, d, 11);
  };
  MasterMatrix plain;
  scaled(plain, 0, true);
  for (int32_t big_row : {1, kRows / 2, kRows}) {
    SCOPED_TRACE(big_row);
    MasterMatrix serial, pooled;
    scaled(serial, big_row, false);
    scaled(pooled, big_row, true);
    ASSERT_EQ(serial.left.len, pooled.left.len);
    for (int32_t i = 1; i <= serial.left.len; ++i) {
      ASSERT_EQ(serial.left[i], pooled.left[i]) << i;
      ASSERT_EQ(serial.right[i], pooled.right[i]) << i;
    }
    // The big entry moved the left factors wherever it lies.
    EXPECT_NE(pooled.left[1], plain.left[1]);
  }
}

// The left shift follows the rounded exponent of the largest scaled entry
// also next to the window's edges, where the scan's exponent bound alone
// cannot settle it, serially and on the pool alike.
TEST(MasterMatrixScaling, LeftShiftAtTheWindowEdges) {
  constexpr int32_t kRows = 5000;
  ServiceThreadVector workers(4, nullptr, nullptr);
  ServiceThreadVector* handle = &workers;
  DVector p{1}, q{1}, d{1};
  p[1] = q[1] = d[1] = 1;  // every rule's factor 1: the entries alone decide
  struct Case {
    double log2_largest;
    int shift;
  };
  const Case cases[] = {{0.0, 0},    {63.6, 0},     {63.999, 0},  {64.4, 0},   {64.6, -65},
                        {200.3, -200}, {-63.7, 0},  {-64.4, 0},   {-64.6, 65}, {-200.3, 200}};
  for (const Case& c : cases)
    for (bool pooled : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.log2_largest << (pooled ? " pooled" : " serial"));
      const double big = std::exp2(c.log2_largest);
      MasterMatrix m;
      map_interior(m, kRows);
      for (int32_t i = 1; i <= kRows; ++i) {
        // One row holds the largest entry; the others stay well below it.
        const double v = i == kRows / 3 ? big : big / 1024;
        m.system.set_element(i, i, v);
        if (i > 1) m.system.set_element(i, i - 1, -v / 8);
      }
      if (pooled) m.pool = &handle;
      m.scale_factors(p, q, d, 11);
      EXPECT_EQ(m.left[1], std::ldexp(1.0, c.shift));
      EXPECT_EQ(m.left[kRows], std::ldexp(1.0, c.shift));
      EXPECT_EQ(m.right[1], 1.0);
    }
}
