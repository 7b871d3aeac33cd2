// Linear tables: values, slopes and curvatures of the piecewise-linear
// interpolant in one, two and three axes, the out-of-range record and its log
// lines, the four-triangle mode, hints that never change a result, separate
// lookup states for concurrent evaluation, node merging and the failures.
#include "numerics/linear_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/rt_exception.h"
#include "base/tests/thread_test_support.h"

namespace {

void axis(DVector& v, std::initializer_list<double> nodes) {
  v.resize(static_cast<int32_t>(nodes.size()), -1);
  int32_t i = 1;
  for (double x : nodes) v[i++] = x;
}

void table_1d(DLinearTable& t) {
  t.dimension = 1;
  axis(t.x_axis, {0, 1, 2});
  axis(t.values1, {0, 10, 30});
}

// f(x, y) = 1 + 2x + 3y + 4xy on an uneven grid: bilinear, so exact.
double bilinear_f(double x, double y) { return 1 + 2 * x + 3 * y + 4 * x * y; }

void table_2d(DLinearTable& t) {
  t.dimension = 2;
  axis(t.x_axis, {0, 1, 3, 4});
  axis(t.y_axis, {-1, 0, 2});
  t.resize_values(4, 3, 0);
  for (int32_t j = 1; j <= 3; j++)
    for (int32_t i = 1; i <= 4; i++) t.values2[j][i] = bilinear_f(t.x_axis[i], t.y_axis[j]);
}

}  // namespace

// DLinearTable::eval, derivative, second_derivative in one axis.
TEST(DLinearTable, OneAxisValuesSlopesAndRange) {
  DLinearTable t;
  table_1d(t);
  LogCapture log;
  EXPECT_DOUBLE_EQ(t.eval(0.5, 0, 0), 5.0);
  EXPECT_DOUBLE_EQ(t.eval(1.5, 0, 0), 20.0);
  EXPECT_DOUBLE_EQ(t.eval(-0.4, 0, 0), 0.0);
  EXPECT_EQ(log.text(), "");
  EXPECT_EQ(t.range_flags, 0);
  EXPECT_DOUBLE_EQ(t.eval(-0.6, 0, 0), 0.0);
  EXPECT_NE(log.text().find("DLinearTable FAILED: Reference=-0.6 Bottom=0 gap=0.6 buffer=0.5\n"), std::string::npos)
      << log.text();
  EXPECT_EQ(t.range_flags, 1);
  EXPECT_DOUBLE_EQ(t.out_x, -0.6);
  EXPECT_DOUBLE_EQ(t.eval(2.7, 0, 0), 30.0);
  EXPECT_NE(log.text().find("DLinearTable FAILED: Reference=2.7 Top=2 buffer=0.5\n"), std::string::npos);

  EXPECT_DOUBLE_EQ(t.derivative(0.5, 0, 0, 1), 10.0);
  EXPECT_DOUBLE_EQ(t.derivative(1.5, 0, 0, 1), 20.0);
  EXPECT_DOUBLE_EQ(t.derivative(-0.2, 0, 0, 1), 0.0);
  EXPECT_DOUBLE_EQ(t.derivative(2.2, 0, 0, 1), 0.0);
  for (double x : {0.1, 0.9, 1.2, 1.9}) EXPECT_DOUBLE_EQ(t.second_derivative(x, 0, 0, 1), 10.0) << x;
}

// Hints only speed lookups up: sweeps up and down give fresh results.
TEST(DLinearTable, HintsNeverChangeAResult) {
  DLinearTable t;
  table_2d(t);
  DLinearTable fresh;
  table_2d(fresh);
  std::vector<double> xs;
  for (int k = 0; k <= 40; k++) xs.push_back(-0.5 + 5.0 * k / 40);
  for (int pass = 0; pass < 2; pass++) {
    for (size_t n = 0; n < xs.size(); n++) {
      const double x = pass == 0 ? xs[n] : xs[xs.size() - 1 - n];
      const double y = 2.5 - 0.09 * n;
      fresh.hint_x = fresh.hint_y = 0;
      EXPECT_EQ(t.eval(x, y, 0), fresh.eval(x, y, 0)) << x << " " << y;
    }
  }
}

// Two-axis values and derivatives, plain and split into four triangles.
TEST(DLinearTable, TwoAxesBilinearAndFourTriangles) {
  DLinearTable t;
  table_2d(t);
  for (int32_t j = 1; j <= 3; j++)
    for (int32_t i = 1; i <= 4; i++)
      EXPECT_NEAR(t.eval(t.x_axis[i], t.y_axis[j], 0), t.values2[j][i], 1e-12);
  // Bilinear data are reproduced inside, with their slopes.
  for (double x : {0.3, 1.7, 3.5})
    for (double y : {-0.5, 0.4, 1.9}) {
      EXPECT_NEAR(t.eval(x, y, 0), bilinear_f(x, y), 1e-12);
      EXPECT_NEAR(t.derivative(x, y, 0, 1), 2 + 4 * y, 1e-12);
      EXPECT_NEAR(t.derivative(x, y, 0, 2), 3 + 4 * x, 1e-12);
    }
  // Outside in y: the end row; its y slope is 0.
  EXPECT_NEAR(t.eval(2.0, 2.5, 0), bilinear_f(2.0, 2.0), 1e-12);
  EXPECT_EQ(t.derivative(2.0, 2.5, 0, 2), 0.0);

  t.split_cells = 1;
  // The cell centre is the mean of the four corners; along each edge the
  // value is linear between its corners.
  const double c = (bilinear_f(1, 0) + bilinear_f(3, 0) + bilinear_f(1, 2) + bilinear_f(3, 2)) / 4;
  EXPECT_NEAR(t.eval(2.0, 1.0, 0), c, 1e-12);
  for (double s : {0.0, 0.25, 0.6, 1.0}) {
    EXPECT_NEAR(t.eval(1 + 2 * s, 0, 0), bilinear_f(1, 0) * (1 - s) + bilinear_f(3, 0) * s, 1e-12);  // bottom
    EXPECT_NEAR(t.eval(3, 2 * s, 0), bilinear_f(3, 0) * (1 - s) + bilinear_f(3, 2) * s, 1e-12);      // right
  }
  // Triangle gradients match central differences inside each triangle.
  const struct {
    double x, y;
  } inside[] = {{2.0, 0.3}, {2.7, 1.0}, {2.0, 1.7}, {1.3, 1.0}};
  for (const auto& p : inside) {
    const double h = 1e-6;
    const double dx = (t.eval(p.x + h, p.y, 0) - t.eval(p.x - h, p.y, 0)) / (2 * h);
    const double dy = (t.eval(p.x, p.y + h, 0) - t.eval(p.x, p.y - h, 0)) / (2 * h);
    EXPECT_NEAR(t.derivative(p.x, p.y, 0, 1), dx, 1e-6);
    EXPECT_NEAR(t.derivative(p.x, p.y, 0, 2), dy, 1e-6);
  }
}

// Three axes, curvatures along y, merging, and each failure's text.
TEST(DLinearTable, ThreeAxesCurvaturesMergeAndFailures) {
  DLinearTable t;
  t.dimension = 3;
  axis(t.x_axis, {0, 1});
  axis(t.y_axis, {0, 1});
  axis(t.z_axis, {0, 2});
  t.resize_values(2, 2, 2);
  for (int32_t k = 1; k <= 2; k++)
    for (int32_t j = 1; j <= 2; j++)
      for (int32_t i = 1; i <= 2; i++) t.values3[k][j][i] = t.x_axis[i] + 10 * t.y_axis[j] + 100 * t.z_axis[k];
  EXPECT_NEAR(t.eval(0.5, 0.25, 1.5), 0.5 + 2.5 + 150, 1e-12);
  EXPECT_NEAR(t.derivative(0.5, 0.25, 1.5, 3), 100, 1e-12);
  EXPECT_NEAR(t.derivative(0.5, 0.25, 1.5, 2), 10, 1e-12);

  const struct {
    int dimension, axis;
    bool second;
    const char* text;
  } failures[] = {{1, 2, false, "WRONG DERIVATIVE"},
                  {2, 3, false, "WRONG DERIVATIVE"},
                  {3, 4, false, "WRONG DERIVATIVE"},
                  {3, 1, true, "3D Table Curvature not implemented"},
                  {3, 5, true, "WRONG DERIVATIVE"},
                  {4, 1, false, "Illegal Dimensionality"}};
  for (const auto& f : failures) {
    DLinearTable u;
    u.dimension = f.dimension;
    try {
      if (f.second)
        u.second_derivative(0, 0, 0, f.axis);
      else
        u.derivative(0, 0, 0, f.axis);
      ADD_FAILURE() << f.text;
    } catch (RTException& e) {
      EXPECT_NE(std::string(e.message()).find(f.text), std::string::npos) << e.message();
    }
  }

  // y curvature of a table quadratic in y is exact: f = y^2 gives 2.
  DLinearTable q;
  q.dimension = 2;
  axis(q.x_axis, {0, 1});
  axis(q.y_axis, {0, 1, 2, 3, 4});
  q.resize_values(2, 5, 0);
  for (int32_t j = 1; j <= 5; j++)
    for (int32_t i = 1; i <= 2; i++) q.values2[j][i] = q.y_axis[j] * q.y_axis[j];
  for (double y : {0.5, 1.5, 2.5, 3.5}) EXPECT_NEAR(q.second_derivative(0.5, y, 0, 2), 2.0, 1e-12) << y;

  // Merging another table's nodes keeps the function.
  DLinearTable m, other;
  table_2d(m);
  other.dimension = 2;
  axis(other.x_axis, {0.5, 1.0000001, 2.0, 5.0});
  axis(other.y_axis, {1.0, -2.0});
  m.merge(other, 1e-4);
  EXPECT_EQ(m.x_axis.len, 7);  // 0.5, 2 and 5 are new; 1.0000001 is within tolerance of 1
  EXPECT_EQ(m.y_axis.len, 5);
  for (int32_t i = 2; i <= m.x_axis.len; i++) EXPECT_LT(m.x_axis[i - 1], m.x_axis[i]);
  for (double x : {0.3, 1.7, 3.5})
    for (double y : {-0.5, 0.4, 1.9}) EXPECT_NEAR(m.eval(x, y, 0), bilinear_f(x, y), 1e-12);
  DLinearTable three;
  three.dimension = 3;
  EXPECT_THROW(three.merge(other, 0), RTException);
}

// Lookup states of their own: threads evaluate one table together.
TEST(DLinearTable, SeparateLookupStatesShareOneTable) {
  DLinearTable t;
  table_2d(t);
  std::vector<std::unique_ptr<LambdaThread>> threads;
  std::atomic<int> wrong{0};
  for (int w = 0; w < 4; w++)
    threads.push_back(std::make_unique<LambdaThread>([&, w] {
      DLinearTable::Lookup state;
      for (int k = 0; k < 20000; k++) {
        const double x = std::fmod(0.37 * k + w, 4.0), y = std::fmod(0.11 * k, 3.0) - 1.0;
        if (std::fabs(t.eval(x, y, 0, state) - bilinear_f(x, y)) > 1e-9) wrong++;
      }
    }));
  for (auto& th : threads) th->start();
  for (auto& th : threads) th->wait();
  EXPECT_EQ(wrong.load(), 0);
}

// The single-precision twin, cell sizes and the print layout.
TEST(DLinearTable, SinglePrecisionCellSizeAndPrint) {
  SLinearTable s;
  s.dimension = 1;
  s.x_axis.resize(3, -1);
  s.values1.resize(3, -1);
  for (int i = 1; i <= 3; i++) {
    s.x_axis[i] = float(i - 1);
    s.values1[i] = float((i - 1) * 10);
  }
  EXPECT_FLOAT_EQ(s.eval(0.5f, 0, 0), 5.0f);

  DLinearTable t;
  t.dimension = 1;
  axis(t.x_axis, {0, 1, 3, 7});
  axis(t.values1, {0, 0, 0, 0});
  EXPECT_EQ(t.cell_size(), 1.0);  // no lookup yet: the first cell
  t.eval(2.0, 0, 0);               // the middle of cell 2
  EXPECT_DOUBLE_EQ(t.cell_size(), 2.0);
  t.eval(1.25, 0, 0);  // between the midpoints of cells 1 and 2
  EXPECT_DOUBLE_EQ(t.cell_size(), linear_between(1.25, 0.5, 1.0, 2.0, 2.0));
  t.eval(9.0, 0, 0);
  EXPECT_DOUBLE_EQ(t.cell_size(), 4.0);

  char* buffer = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buffer, &size);
  DLinearTable bad;
  bad.dimension = 5;
  bad.print(f, "T");
  std::fclose(f);
  EXPECT_EQ(std::string(buffer, size), "T\nILLEGAL TABLE DIMENSION 5\n");
  std::free(buffer);
}
