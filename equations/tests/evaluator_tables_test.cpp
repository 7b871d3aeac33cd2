// Evaluator::eval_table: TABLE values and derivatives from the linear and
// spline forms, at a given point or where the table's axis keys point, and
// the range record of lookups outside the table.
#include <gtest/gtest.h>

#include <functional>

#include "datafiles/table.h"
#include "equations/tests/evaluator_fixture.h"
#include "numerics/linear_table.h"
#include "numerics/spline_table.h"

namespace {

class EvaluatorTables : public EvaluatorFixture {
 public:
  // A table of one or two axes of f, in its linear or spline form.
  int add(int dimension, bool spline, const std::function<double(double, double)>& f) {
    Table* t = params().tables.add_table("data.tbl");
    t->dimension = dimension;
    t->keys[0] = table_key_x;
    t->keys[1] = dimension == 2 ? table_key_y : table_key_none;
    const double xs[] = {0, 1, 2, 4};
    const double ys[] = {0, 1, 3};
    DVector x, y;
    x.resize(4, 4);
    y.resize(3, 3);
    for (int i = 1; i <= 4; ++i) x[i] = xs[i - 1];
    for (int j = 1; j <= 3; ++j) y[j] = ys[j - 1];
    if (!spline) {
      DLinearTable* l = new DLinearTable;
      l->dimension = dimension;
      l->x_axis.assign(x);
      if (dimension == 1) {
        l->values1.resize(4, 4);
        for (int i = 1; i <= 4; ++i) l->values1[i] = f(x[i], 0);
      } else {
        l->y_axis.assign(y);
        l->values2.Resize(3, 3);
        for (int j = 1; j <= 3; ++j) {
          l->values2[j].resize(4, 4);
          for (int i = 1; i <= 4; ++i) l->values2[j][i] = f(x[i], y[j]);
        }
      }
      t->linear = l;
      return t->number;
    }
    t->spline = 1;
    t->modifier = table_spline;
    SplineTable* s = new SplineTable;
    if (dimension == 1) {
      DVector v;
      v.resize(4, 4);
      for (int i = 1; i <= 4; ++i) v[i] = f(x[i], 0);
      SplineTable::fit_values(*s, x, v, 3, false);
      t->spline1 = s;
    } else {
      DVector2 by_x;  // by x site first
      by_x.Resize(4, 4);
      for (int i = 1; i <= 4; ++i) {
        by_x[i].resize(3, 3);
        for (int j = 1; j <= 3; ++j) by_x[i][j] = f(x[i], y[j]);
      }
      SplineTable::build(*s, x, y, by_x, 3, false);
      t->spline2 = s;
    }
    return t->number;
  }
  Tree* node(int table, int dc1 = 0, int dc2 = 0) {
    Tree* t = own(at(new Tree(TreeOp::tableval, table), 1));
    t->dc1 = static_cast<uint8_t>(dc1);
    t->dc2 = static_cast<uint8_t>(dc2);
    return t;
  }
};

}  // namespace

TEST_F(EvaluatorTables, ValuesAndDerivativesOfEachForm) {
  auto line = [](double x, double) { return 4 - 1.5 * x; };
  auto plane = [](double x, double y) { return x + 10 * y + x * y; };
  int linear1 = add(1, false, line);
  int linear2 = add(2, false, plane);
  int spline1 = add(1, true, line);
  int spline2 = add(2, true, plane);
  struct Case {
    const char* what;
    int table, dc1, dc2;
    double x, y, value;
  } cases[] = {
      {"linear 1-D", linear1, 0, 0, 1.5, 0, 1.75},
      {"linear 1-D d/dx", linear1, 1, 0, 3, 0, -1.5},
      {"linear 1-D mixed second derivative", linear1, 1, 2, 1.5, 0, 0},
      {"linear 2-D", linear2, 0, 0, 1.5, 2, 1.5 + 20 + 3},
      {"linear 2-D d/dy", linear2, 2, 0, 1, 2, 11},
      {"spline 1-D", spline1, 0, 0, 1.3, 0, 4 - 1.5 * 1.3},
      {"spline 1-D d/dx", spline1, 1, 0, 2.5, 0, -1.5},
      {"spline 1-D d2/dx2", spline1, 1, 1, 2.5, 0, 0},
      {"spline 2-D", spline2, 0, 0, 1.5, 2, 1.5 + 20 + 3},
      {"spline 2-D d/dx", spline2, 1, 0, 1.5, 2, 3},
      {"spline 2-D d/dy", spline2, 2, 0, 1.5, 2, 11.5},
      {"spline 2-D d2/dxdy", spline2, 1, 2, 1.5, 2, 1},
      {"spline 2-D d2/dy2", spline2, 2, 2, 1.5, 2, 0},
  };
  for (const Case& c : cases) {
    const double p[3] = {c.x, c.y, 0};
    EXPECT_NEAR(ev().eval_table(node(c.table, c.dc1, c.dc2), p), c.value, 1e-9) << c.what;
    // Without a point the axis keys read the current point.
    ev().set_point(c.x, c.y, 0);
    EXPECT_NEAR(ev().eval(node(c.table, c.dc1, c.dc2)), c.value, 1e-9) << c.what;
  }
}

TEST_F(EvaluatorTables, RefusalsAndLookupsOutsideTheTable) {
  Table* cube = params().tables.add_table("cube.tbl");
  cube->dimension = 3;
  cube->spline = 1;
  cube->modifier = table_spline;
  const double p[3] = {0, 0, 0};
  Raised r = capture([&] { ev().eval_table(node(cube->number), p); });
  EXPECT_EQ(r.message, "3D Spline not implemented");
  r = capture([&] { ev().eval_table(node(cube->number + 1), p); });
  EXPECT_EQ(r.message, "Illegal Table Reference");
  // Far outside: the value continues the end, and the lookup is kept for
  // the report when the script checks tables.
  int t = add(1, false, [](double x, double) { return 2 * x; });
  const double far[3] = {10, 0, 0};
  EXPECT_NEAR(ev().eval_table(node(t), far), 8, 1e-12);
  EXPECT_EQ(problem_->table_error_pending, 0) << "not checked";
  problem_->check_tables = 1;
  EXPECT_NEAR(ev().eval_table(node(t), far), 8, 1e-12);
  EXPECT_GT(problem_->table_error_pending, 0);
  EXPECT_EQ(problem_->table_error_point[0], 10);
  problem_->clear_table_error();
}

// TABLE entries by index: 1-D and 2-D entries, indices outside the axes,
// and a spline table, which keeps no entries.
TEST_F(EvaluatorTables, EntriesByIndex) {
  const int line = add(1, false, [](double x, double) { return 10 * x + 1; });
  const int grid = add(2, false, [](double x, double y) { return 100 * y + x; });
  const int spline = add(1, true, [](double x, double) { return x; });
  auto entry = [&](int table, double i, double j) {
    Tree* t = own(new Tree(TreeOp::tablentry, table));
    t->set_leaf(1, new Tree(i));
    t->set_leaf(2, new Tree(j));
    t->nleaf = 2;  // so the fixture frees the two index leaves with it
    t->where = own(read("1"))->where;
    return t;
  };
  EXPECT_EQ(ev().eval(entry(line, 3, 0)), 21);  // x = 2
  EXPECT_EQ(ev().eval(entry(line, 4.7, 0)), 41);  // truncated to 4
  EXPECT_EQ(ev().eval(entry(grid, 2, 3)), 301);  // x = 1, y = 3
  for (double bad : {0.0, 5.0, -1.0}) {
    Raised r = capture([&] { ev().eval(entry(line, bad, 1)); });
    EXPECT_NE(r.message.find("Illegal Index"), std::string::npos) << bad << r.message;
  }
  Raised r = capture([&] { ev().eval(entry(grid, 1, 4)); });
  EXPECT_NE(r.message.find("Illegal Index"), std::string::npos) << r.message;
  r = capture([&] { ev().eval(entry(spline, 1, 1)); });
  EXPECT_NE(r.message.find("Illegal Table Reference"), std::string::npos) << r.message;
}
