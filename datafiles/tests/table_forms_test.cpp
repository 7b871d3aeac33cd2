// The evaluation forms of a table read from a file: plain linear
// interpolation against the data at and between nodes, SMOOTH against the
// equation it solves, BLOCK's staircase, the cubic spline through its data,
// and the modifier errors.
#include <cmath>

#include "datafiles/tests/table_test_support.h"
#include "expr/tree.h"
#include "numerics/linear_table.h"
#include "numerics/spline_table.h"

using TableFormsTest = TableFileTest;

// Table::apply_modifier 0 (setup_linear), 4 (setup_spline)
TEST_F(TableFormsTest, PlainAndSplineFormsInterpolateTheData) {
  // f = x^3 on uneven nodes.
  ASSERT_FALSE(read("x 6 0 0.5 1 2 2.5 4 data 0 0.125 1 8 15.625 64").raised);
  Table* t = list.table(1);
  t->apply_modifier(table_plain, nullptr, nullptr, nullptr);
  ASSERT_NE(t->linear, nullptr);
  EXPECT_EQ(t->spline, 0);
  EXPECT_DOUBLE_EQ(t->linear->eval(2.0, 0, 0), 8.0);
  EXPECT_DOUBLE_EQ(t->linear->eval(1.5, 0, 0), 4.5);

  t->apply_modifier(table_spline, nullptr, nullptr, nullptr);
  EXPECT_EQ(t->spline, 1);
  EXPECT_EQ(t->linear, nullptr) << "only the spline form exists";
  ASSERT_NE(t->spline1, nullptr);
  DVector value;
  for (int n = 1; n <= 6; ++n) {
    SplineTable::eval_1d(*t->spline1, value, t->spline1->coefficients, 0, t->axes[1][n]);
    EXPECT_NEAR(value[1], t->data1[n], 1e-9) << "node " << n;
  }

  // A 2-D spline of a bilinear function reproduces it between nodes.
  ASSERT_FALSE(read("x 4 0 1 2 3 y 3 0 1 2 data 0 1 2 3  0 2 4 6  0 3 6 9").raised);
  t = list.table(1);
  t->apply_modifier(table_spline, nullptr, nullptr, nullptr);
  ASSERT_NE(t->spline2, nullptr);
  DPoint2 at(1.5, 0.5);
  SplineTable::eval(*t->spline2, value, at, t->spline2->coefficients);
  EXPECT_NEAR(value[1], 1.5 * 1.5, 1e-9);
}

// Table::smooth_values: the smoothed values solve v - w v'' = f inside with
// the end values kept; s = 0 leaves the plain table.
TEST_F(TableFormsTest, SmoothingSolvesItsEquation) {
  ASSERT_FALSE(read("x 7 0 1 2 3.5 4 5 7 data 0 3 -1 4 0 2 1").raised);
  Table* t = list.table(1);
  t->setup_linear();
  t->smooth_values(0.0, 0.0);
  for (int n = 1; n <= 7; ++n) EXPECT_DOUBLE_EQ(t->linear->values1[n], t->data1[n]);

  const double s = 0.8, w = s * s;
  t->smooth_values(s, 0.0);
  const DVector& v = t->linear->values1;
  const DVector& x = t->axes[1];
  EXPECT_DOUBLE_EQ(v[1], t->data1[1]);
  EXPECT_DOUBLE_EQ(v[7], t->data1[7]);
  double spread = 0, data_spread = 0;
  for (int i = 2; i <= 6; ++i) {
    const double h1 = x[i] - x[i - 1], h2 = x[i + 1] - x[i], H = x[i + 1] - x[i - 1];
    const double second = 2 * (h1 * v[i + 1] + h2 * v[i - 1] - H * v[i]) / (h1 * h2 * H);
    EXPECT_NEAR(v[i] - w * second, t->data1[i], 1e-4) << "node " << i;
    spread += std::fabs(v[i] - v[i - 1]);
    data_spread += std::fabs(t->data1[i] - t->data1[i - 1]);
  }
  EXPECT_LT(spread, data_spread) << "smoothing flattens the data";
}

// Table::smooth_sweep2d: the five-point form on a 2-D table; a table that is
// linear in both axes has no curvature and stays as it is.
TEST_F(TableFormsTest, TwoAxisSmoothing) {
  ASSERT_FALSE(read("x 4 0 1 3 4 y 4 0 2 3 5 data "
                    " 0 1 3 4   2 3 5 6   3 4 6 7   5 6 8 9").raised);
  Table* t = list.table(1);
  t->smooth_values(0.7, 0.4);
  for (int j = 1; j <= 4; ++j)
    for (int i = 1; i <= 4; ++i) EXPECT_NEAR(t->linear->values2[j][i], t->data2[j][i], 1e-6);

  ASSERT_FALSE(read("x 3 0 1 2 y 3 0 1 2 data 0 0 0 0 9 0 0 0 0").raised);
  t = list.table(1);
  t->smooth_values(1.0, 1.0);
  const double centre = t->linear->values2[2][2];
  EXPECT_GT(centre, 0.0);
  EXPECT_LT(centre, 9.0);
  // v - a v_xx - b v_yy = f at the centre, with unit spacings.
  const DVector2& v = t->linear->values2;
  const double vxx = v[2][1] + v[2][3] - 2 * centre, vyy = v[1][2] + v[3][2] - 2 * centre;
  EXPECT_NEAR(centre - vxx - vyy, 9.0, 1e-4);
}

// Table::block_values: f[i] holds from x[i] to x[i+1], ramps of width 2g.
TEST_F(TableFormsTest, BlockGivesAStaircase) {
  ASSERT_FALSE(read("x 4 0 1 2 4 data 10 20 30 40").raised);
  Table* t = list.table(1);
  t->block_values(0.2);
  DLinearTable& b = *t->linear;
  EXPECT_EQ(b.x_axis.size(), 7);
  EXPECT_DOUBLE_EQ(b.eval(0.5, 0, 0), 10.0);
  EXPECT_DOUBLE_EQ(b.eval(1.5, 0, 0), 20.0);
  EXPECT_DOUBLE_EQ(b.eval(3.0, 0, 0), 30.0);
  EXPECT_DOUBLE_EQ(b.eval(1.0, 0, 0), 15.0) << "the middle of a ramp";
  EXPECT_DOUBLE_EQ(b.x_axis[6], 4 - 0.1 * 2);

  // Zero-width ramps: steps exactly at the nodes.
  t->block_values(0.0);
  EXPECT_DOUBLE_EQ(t->linear->eval(0.999, 0, 0), 10.0);
  EXPECT_DOUBLE_EQ(t->linear->eval(1.001, 0, 0), 20.0);
  EXPECT_TRUE(std::isfinite(t->linear->eval(1.0, 0, 0)));
}

// Modifier errors: messages and where they stand.
TEST_F(TableFormsTest, ModifierErrors) {
  auto caught = [](auto&& f) {
    std::string message;
    try {
      f();
    } catch (const RTException& e) {
      message = e.message() ? e.message() : "";
    }
    return message;
  };
  ASSERT_FALSE(read("x 2 0 1 y 2 0 1 data 1 2 3 4").raised);
  Table* t = list.table(1);
  EXPECT_EQ(caught([&] { t->block_values(0.1); }), "Only 1D Tables can be BLOCKed");
  EXPECT_EQ(caught([&] { t->apply_modifier(3, nullptr, nullptr, nullptr); }), "Illegal table modifier");
  ASSERT_FALSE(read("x 2 0 1 y 2 0 1 u 2 0 1 data 1 2 3 4 5 6 7 8").raised);
  t = list.table(1);
  EXPECT_EQ(caught([&] { t->smooth_values(1, 1); }), "3D Table smoothing is not implemented.");
  EXPECT_EQ(caught([&] { t->apply_modifier(table_spline, nullptr, nullptr, nullptr); }),
            "3D Spline Tables are not supported");
  EXPECT_EQ(caught([&] { t->apply_modifier(table_smooth, new Tree(1.0), nullptr, nullptr); }),
            "3D Table smoothing is not implemented.");
}

// TableList::restage: only staged tables are rebuilt; unstaged ones keep
// their form.
TEST_F(TableFormsTest, RestageSkipsUnstagedTables) {
  ASSERT_FALSE(read("x 3 0 1 2 data 0 5 0").raised);
  Table* t = list.table(1);
  t->apply_modifier(table_block, nullptr, nullptr, nullptr);
  EXPECT_EQ(t->linear->x_axis.size(), 5);
  t->linear->x_axis.resize(0, 0);
  list.restage(nullptr);
  EXPECT_EQ(t->linear->x_axis.size(), 0) << "not staged: left alone";
  t->staged = 1;
  list.restage(nullptr);
  EXPECT_EQ(t->linear->x_axis.size(), 5);
}

// A repeated site (a jump): a point on it takes the value of the side
// below, the first of its entries, whatever the lookup before it; points
// beside it take their own side; nothing is NaN. DLinearTable::eval
TEST_F(TableFormsTest, RepeatedSiteTakesTheSideBelow) {
  struct Case {
    const char* text;
    double x, y;     // the point on the repeated site
    double before;   // a point looked up first (its hint)
    double value;    // the side below
  };
  const Case cases[] = {
      {"x 3  1 1 2  data 5 6 7", 1, 0, 1.5, 5},
      {"x 3  1 1 2  data 5 6 7", 1, 0, 0.5, 5},
      {"x 4 0 1 1 2 data 1 2 7 8", 1, 0, 1.5, 2},
      {"x 4 0 1 1 2 data 1 2 7 8", 1, 0, 0.5, 2},
      {"x 5 0 1 1 1 2 data 1 2 5 7 8", 1, 0, 1.5, 2},
      {"x 2 0 1  y 2 3 3  data 1 2 3 4", 0.5, 3, 0.5, 1.5},
      {"x 2 0 1  y 3 2 3 3  data 1 2 3 4 5 6", 0.5, 3, 0.5, 3.5},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(read(c.text).raised) << c.text;
    Table* t = list.table(1);
    t->setup_linear();
    DLinearTable& l = *t->linear;
    LinearTableLookup<double> fresh;
    EXPECT_EQ(static_cast<const DLinearTable&>(l).eval(c.x, c.y, 0, fresh), c.value) << c.text;
    l.eval(c.before, c.y == 0 ? 0 : c.y - 0.5, 0);
    EXPECT_EQ(l.eval(c.x, c.y, 0), c.value) << c.text << " after " << c.before;
    for (int axis = 1; axis <= t->dimension; ++axis) {
      EXPECT_FALSE(std::isnan(l.derivative(c.x, c.y, 0, axis))) << c.text;
      EXPECT_FALSE(std::isnan(l.second_derivative(c.x, c.y, 0, axis))) << c.text;
    }
    l.split_cells = 1;
    EXPECT_FALSE(std::isnan(l.eval(c.x, c.y, 0))) << c.text << " split";
    EXPECT_FALSE(std::isnan(l.derivative(c.x, c.y, 0, 1))) << c.text << " split";
  }
  ASSERT_FALSE(read("x 4 0 1 1 2 data 1 2 7 8").raised);
  list.table(1)->setup_linear();
  EXPECT_DOUBLE_EQ(list.table(1)->linear->eval(1.5, 0, 0), 7.5) << "the side above keeps its own";
}

// Table::smooth_sweep1d, smooth_sweep2d: a zero-width cell is skipped, so
// the sites beside a jump keep their values and the two sides stay apart.
TEST_F(TableFormsTest, SmoothingSkipsZeroWidthCells) {
  ASSERT_FALSE(read("x 6 0 1 2 2 3 4 data 0 1 0 5 6 5").raised);
  Table* t = list.table(1);
  t->smooth_values(1.0, 0.0);
  const DVector& v = t->linear->values1;
  EXPECT_EQ(v[3], 0.0);
  EXPECT_EQ(v[4], 5.0);
  EXPECT_LT(v[2], 1.0) << "the rest is still smoothed";
  EXPECT_GT(v[2], 0.0);

  ASSERT_FALSE(read("x 3 0 1 2  y 4 0 1 1 2  data 0 0 0  0 0 0  5 5 5  5 9 5").raised);
  t = list.table(1);
  t->smooth_values(1.0, 1.0);
  const DVector2& w = t->linear->values2;
  for (int j = 1; j <= 4; ++j)
    for (int i = 1; i <= 3; ++i) EXPECT_FALSE(std::isnan(w[j][i])) << j << " " << i;
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(w[2][i], 0.0) << i;
    EXPECT_EQ(w[3][i], 5.0) << i;
  }
}
