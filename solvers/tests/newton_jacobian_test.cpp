// The Jacobian that Newton's iteration solves with, for coupled convection
// equations on a mesh of their parsed domain: every column of the assembled
// (unscaled) system is the derivative of the residual in that unknown, the
// cross-variable columns (v*dy(u) in u's rows, the velocity columns of a
// penalty pressure row) included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "solvers/tests/residual_fixture.h"

namespace {

class NewtonJacobian : public ResidualFixture {
 protected:
  // The residual by master index (the right-hand side holds its negative).
  std::vector<double> residual_vector() {
    MasterMatrix& mx = *pd().master;
    pd().build_residual(pd().solutions[0], false, false, 0);
    std::vector<double> r(static_cast<size_t>(mx.nt) + 1, 0.0);
    for (int32_t i = 1; i <= mx.nt && i <= mx.rhs.len; ++i) r[static_cast<size_t>(i)] = -mx.rhs[i];
    return r;
  }
};

std::string cavity(const std::string& variables, const std::string& equations,
                   const std::string& boundary) {
  return "TITLE 'jacobian'\n"
         "COORDINATES CARTESIAN2\nVARIABLES\n  " +
         variables + "\nEQUATIONS\n" + equations +
         "BOUNDARIES\n  REGION 1\n    START(0,0) " + boundary +
         "\n    LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nEND\n";
}

}  // namespace

// Central differences of the residual match every column of the system at a
// state where every convection term is active (no velocity is zero).
TEST_F(NewtonJacobian, ConvectionColumnsMatchDifferencedResidual) {
  const struct {
    const char* name;
    std::string script;
  } cases[] = {
      {"convected pair",
       cavity("u, v",
              "  u: u*dx(u) + v*dy(u) = div(grad(u)) + 3\n"
              "  v: u*dx(v) + v*dy(v) = div(grad(v)) + 3*x\n",
              "VALUE(u) = x VALUE(v) = y")},
      {"flow with a penalty pressure",
       cavity("u, v, p",
              "  u: u*dx(u) + v*dy(u) + dx(p) = 0.5*div(grad(u))\n"
              "  v: u*dx(v) + v*dy(v) + dy(p) = 0.5*div(grad(v)) + 7*x\n"
              "  p: div(grad(p)) = -1e3*(dx(u) + dy(v))\n",
              "VALUE(u) = x VALUE(v) = y NATURAL(p) = 0")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    prepare(c.script);
    PDEData& p = pd();
    const int32_t nv = p.nactive;
    for (int32_t v = 1; v <= nv; ++v)
      interpolate(v, [v](double x, double y) { return 0.4 + 0.3 * v * x - 0.2 * y + 0.5 * x * y; });
    p.build_matrix(p.solutions[0], 0);
    MasterMatrix& mx = *p.master;
    ASSERT_GT(mx.nt, 0);
    std::vector<std::vector<double>> a(static_cast<size_t>(mx.nt) + 1,
                                       std::vector<double>(static_cast<size_t>(mx.nt) + 1, 0.0));
    for (int32_t i = 1; i <= mx.system.N; ++i)
      for (int32_t q = 1; q <= mx.system.row[i].len; ++q) {
        const int32_t j = mx.system.row[i].index[q];
        if (j >= 1 && j <= mx.nt)
          a[static_cast<size_t>(i)][static_cast<size_t>(j)] +=
              mx.system.row[i].value[q] / (mx.left[i] * mx.right[j]);
      }
    // Columns of every variable, interior and boundary.
    std::vector<int32_t> columns;
    for (int32_t v = 1; v <= nv; ++v) {
      int32_t first = 0, last = 0;
      for (int32_t k = 1; k <= mx.nt; ++k) {
        int32_t row = 0, col = 0;
        mx.unknown_of(k, row, col);
        if (row != v) continue;
        if (first == 0) first = k;
        last = k;
      }
      ASSERT_GT(first, 0) << "variable " << v;
      columns.insert(columns.end(), {first, (first + last) / 2, last});
    }
    const double h = 1e-6;
    int coupled = 0;
    for (int32_t j : columns) {
      int32_t row = 0, col = 0;
      mx.unknown_of(j, row, col);
      SCOPED_TRACE("unknown " + std::to_string(j) + " of variable " + std::to_string(row));
      double& x = p.solutions[0]->values[row][col];
      x += h;
      const std::vector<double> up = residual_vector();
      x -= 2 * h;
      const std::vector<double> down = residual_vector();
      x += h;
      double worst = 0, size = 0;
      for (int32_t i = 1; i <= mx.nt; ++i) {
        const double derivative = (up[static_cast<size_t>(i)] - down[static_cast<size_t>(i)]) / (2 * h);
        const double column = a[static_cast<size_t>(i)][static_cast<size_t>(j)];
        worst = std::max(worst, std::fabs(derivative - column));
        size = std::max(size, std::fabs(column));
        int32_t r = 0, rc = 0;
        mx.unknown_of(i, r, rc);
        if (r != row && column != 0) ++coupled;
      }
      EXPECT_GT(size, 0);
      EXPECT_LT(worst, 1e-6 * size);
    }
    EXPECT_GT(coupled, 0) << "no cross-variable entry was compared";
  }
}
