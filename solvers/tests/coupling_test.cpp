// The threaded assembly of the master matrix on structured triangle meshes:
// the P1 Laplacian's five-point stencil, P2 and P3 matrices against an
// element loop of the test's own, the same matrix from any number of
// workers with and without GROUPLOAD, exact solutions of the element space
// solved through the master matrix, natural and point conditions, and the
// failures of the assembly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "solvers/coupling.h"
#include "solvers/tests/coupling_fixture.h"

namespace {

// Gauss-Legendre points and weights on [0, 1].
void gauss01(int n, std::vector<double>& x, std::vector<double>& w) {
  x.assign(n, 0);
  w.assign(n, 0);
  for (int i = 0; i < n; ++i) {
    double z = std::cos(3.14159265358979323846 * (i + 0.75) / (n + 0.5));
    for (int it = 0; it < 100; ++it) {
      double p1 = 1, p2 = 0;
      for (int j = 1; j <= n; ++j) {
        const double p3 = p2;
        p2 = p1;
        p1 = ((2 * j - 1) * z * p2 - (j - 1) * p3) / j;
      }
      const double dp = n * (z * p1 - p2) / (z * z - 1);
      const double dz = p1 / dp;
      z -= dz;
      if (std::fabs(dz) < 1e-16) {
        x[i] = 0.5 * (1 - z);
        w[i] = 1 / ((1 - z * z) * dp * dp);
        break;
      }
    }
  }
}

using Dense = std::vector<std::vector<double>>;

double largest(const Dense& a) {
  double m = 0;
  for (const auto& r : a)
    for (double x : r) m = std::max(m, std::fabs(x));
  return m;
}

double difference(const Dense& a, const Dense& b) {
  double m = 0;
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < a[i].size(); ++j) m = std::max(m, std::fabs(a[i][j] - b[i][j]));
  return m;
}

}  // namespace

class Coupling : public CouplingFixture {
 protected:
  // Per cell, with a collapsed 8 x 8 Gauss rule over the reference
  // triangle: integrand(loc) over the cell's basis pairs (stiffness:
  // gradients; load: f times the basis), added by master index.
  Dense reference_stiffness() {
    PDEData& p = pd();
    CompMesh& m = *p.mesh;
    const int32_t n = p.master->nt;
    Dense ref(static_cast<size_t>(n) + 1, std::vector<double>(static_cast<size_t>(n) + 1, 0.0));
    std::vector<double> gx, gw;
    gauss01(8, gx, gw);
    Evaluator* ev = Evaluator::get_mesh_evaluator(&m, p.solutions[0], -1, 0);
    for (int32_t h = 1; h <= m.ncells; ++h) {
      m.load_element(ev->element, h);
      Element& el = *ev->element;
      Locator& loc = el.locator;
      for (size_t a = 0; a < gx.size(); ++a)
        for (size_t b = 0; b < gx.size(); ++b) {
          const double s = gx[a], t = gx[b] * (1 - gx[a]);
          const double w = gw[a] * gw[b] * (1 - gx[a]);
          const double L[4] = {s, t, 1 - s - t, 0};
          loc.set_local(L);
          loc.basis_gradients();
          const double jac = 2 * loc.measure;
          for (int i = 1; i <= el.NCOF; ++i)
            for (int j = 1; j <= el.NCOF; ++j)
              ref[index_[el.ecofix[i]]][index_[el.ecofix[j]]] +=
                  w * jac * (loc.bx[i] * loc.bx[j] + loc.by[i] * loc.by[j]);
        }
    }
    Evaluator::release_evaluator(ev);
    return ref;
  }

  // The load vector of f (per master index) and the coefficients of the
  // element-space function u (each from a local interpolation in the first
  // cell that holds it).
  void load_and_interpolant(double (*f)(double, double), double (*u)(double, double),
                            std::vector<double>& load, std::vector<double>& coef) {
    PDEData& p = pd();
    CompMesh& m = *p.mesh;
    const int32_t n = p.master->nt;
    load.assign(static_cast<size_t>(n) + 1, 0.0);
    coef.assign(static_cast<size_t>(n) + 1, 0.0);
    std::vector<bool> done(static_cast<size_t>(n) + 1, false);
    std::vector<double> gx, gw;
    gauss01(8, gx, gw);
    Evaluator* ev = Evaluator::get_mesh_evaluator(&m, p.solutions[0], -1, 0);
    for (int32_t h = 1; h <= m.ncells; ++h) {
      m.load_element(ev->element, h);
      Element& el = *ev->element;
      Locator& loc = el.locator;
      const int nc = el.NCOF;
      for (size_t a = 0; a < gx.size(); ++a)
        for (size_t b = 0; b < gx.size(); ++b) {
          const double s = gx[a], t = gx[b] * (1 - gx[a]);
          const double w = gw[a] * gw[b] * (1 - gx[a]);
          const double L[4] = {s, t, 1 - s - t, 0};
          loc.set_local(L);
          loc.evaluate_basis();
          const double jac = 2 * loc.measure;
          for (int i = 1; i <= nc; ++i) load[index_[el.ecofix[i]]] += w * jac * f(loc.x, loc.y) * loc.b[i];
        }
      // Interpolation: B c = u at the dof points of the cell.
      DMatrix B(nc, nc);
      DVector values(nc);
      for (int i = 1; i <= nc; ++i) {
        loc.set_local(m.coef_descriptor(i, h).L);
        loc.evaluate_basis();
        values[i] = u(loc.x, loc.y);
        for (int j = 1; j <= nc; ++j) B(i, j) = loc.b[j];
      }
      DVector c(nc), scale(nc);
      LVector piv;
      ASSERT_NE(B.lu_decompose(scale, piv), 0.0);
      B.lu_solve(c, values, piv);
      for (int i = 1; i <= nc; ++i) {
        const size_t g = static_cast<size_t>(index_[el.ecofix[i]]);
        if (!done[g]) coef[g] = c[i];
        done[g] = true;
      }
    }
    Evaluator::release_evaluator(ev);
  }
};

// The five-point stencil: every interior node's row of the P1 Laplacian
// on the rising-diagonal mesh holds 4 on the diagonal and -1 at its four
// axis neighbours, no diagonal couplings, zero sum; the matrix is
// symmetric. The equation's Jacobian is the negated stiffness, so its
// scale "bige" is negative and the left scaling turns the rows back.
TEST_F(Coupling, P1LaplacianHasTheFivePointStencil) {
  prepare(square_script("div(grad(u)) + 1 = 0"), 1, 6);
  workers(2);
  assemble();
  const Dense a = dense();
  const int k = k_;
  auto node = [k](int i, int j) { return j * (k + 1) + i + 1; };
  for (int j = 1; j < k; ++j)
    for (int i = 1; i < k; ++i) {
      const int r = index_[node(i, j)];
      double sum = 0;
      for (double x : a[r]) sum += x;
      EXPECT_NEAR(sum, 0, 1e-11) << i << "," << j;
      EXPECT_NEAR(a[r][r], 4, 1e-11);
      EXPECT_NEAR(a[r][index_[node(i + 1, j)]], -1, 1e-11);
      EXPECT_NEAR(a[r][index_[node(i - 1, j)]], -1, 1e-11);
      EXPECT_NEAR(a[r][index_[node(i, j + 1)]], -1, 1e-11);
      EXPECT_NEAR(a[r][index_[node(i, j - 1)]], -1, 1e-11);
      EXPECT_NEAR(a[r][index_[node(i + 1, j + 1)]], 0, 1e-11);
      EXPECT_NEAR(a[r][index_[node(i - 1, j - 1)]], 0, 1e-11);
    }
  for (size_t i = 1; i < a.size(); ++i)
    for (size_t j = 1; j < i; ++j) EXPECT_NEAR(a[i][j], a[j][i], 1e-14) << i << "," << j;
  // The equation scale: the signed root mean square of the diagonal
  // blocks' dominant eigenvalues, negative for the negated stiffness.
  EXPECT_LT(pd().bige[1], 0);
  EXPECT_EQ(pd().nege[1], pd().mesh->ncells);
  EXPECT_EQ(pd().pose[1], 0);
}

// P2 and P3 against the test's own element loop (a product Gauss rule and
// the basis gradients of the Locator).
TEST_F(Coupling, P2AndP3MatchAnIndependentElementLoop) {
  for (int order : {2, 3}) {
    SCOPED_TRACE(order);
    TearDown();
    SetUp();
    prepare(square_script("div(grad(u)) + 1 = 0"), order, 3);
    workers(3);
    assemble();
    // The Jacobian is -K; the left scaling turns each row by the sign of
    // the (negative) equation scale.
    Dense ref = reference_stiffness();
    for (size_t i = 1; i < ref.size(); ++i)
      for (double& x : ref[i]) x *= -pd().master->left[static_cast<int32_t>(i)];
    const Dense a = dense();
    EXPECT_LT(difference(a, ref), 1e-11 * largest(ref));
  }
}

// 1, 2 and 8 workers (more workers than some chunks need), the job thread
// alone, and GROUPLOAD on and off: the same matrix to rounding.
TEST_F(Coupling, WorkersAndGroupLoadGiveTheSameMatrix) {
  prepare(square_script("div((1+x*y)*grad(u)) + u = 0"), 2, 5);
  workers(1);
  assemble();
  const Dense reference = dense();
  const double scale = largest(reference);
  for (int n : {0, 1, 2, 8})
    for (int group : {0, 1}) {
      pd().groupload = static_cast<uint8_t>(group);
      workers(n);
      assemble();
      EXPECT_LT(difference(dense(), reference), 1e-13 * scale) << n << " workers, GROUPLOAD " << group;
    }
  // More workers than cells: the surplus ones get empty ranges.
  TearDown();
  SetUp();
  prepare(square_script("div(grad(u)) + 1 = 0"), 1, 1);
  workers(1);
  assemble();
  const Dense two_cells = dense();
  workers(8);
  assemble();
  EXPECT_LT(difference(dense(), two_cells), 1e-15);
}

double f_p2(double, double) { return -4; }
double u_p2(double x, double y) { return x * x + y * y; }
double f_p3(double x, double y) { return -6 * (x + y); }
double u_p3(double x, double y) { return x * x * x + y * y * y; }

// A solution in the element space is reproduced at every unknown: the
// assembled system with the value rows of the boundary (collocation rows
// in the value block) and the test's own load vector, solved through the
// master matrix.
TEST_F(Coupling, ElementSpaceSolutionsAreSolvedExactly) {
  struct Case {
    int order;
    const char* equation;
    const char* value;
    double (*f)(double, double);
    double (*u)(double, double);
  };
  const Case cases[] = {
      {2, "div(grad(u)) + 4 = 0", "VALUE(u) = x^2 + y^2", f_p2, u_p2},
      {3, "div(grad(u)) + 6*(x+y) = 0", "VALUE(u) = x^3 + y^3", f_p3, u_p3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    TearDown();
    SetUp();
    prepare(square_script(c.equation, c.value, c.value, c.value, c.value), c.order, 3,
            [](double, double) { return true; });
    const int32_t record = record_of_kind(bc_val);
    ASSERT_GT(record, 0);
    list_sides(pd().vbcsides, pd().vbcsidemap, record, [](double, double) { return true; });
    pd().fullbmatrix = 1;
    workers(2);
    assemble();
    MasterMatrix& mx = *pd().master;
    std::vector<double> load, coef;
    load_and_interpolant(c.f, c.u, load, coef);
    // Interior rows: -K u = -load (scaled by the left factors); value rows:
    // the assembled collocation row applied to the interpolant.
    const Dense a = dense();
    mx.rhs.resize(mx.nt, -1);
    for (int32_t i = 1; i <= mx.nt; ++i) {
      if (i <= mx.ni) {
        mx.rhs[i] = mx.left[i] * -load[static_cast<size_t>(i)];
      } else {
        double s = 0;
        for (int32_t j = 1; j <= mx.nt; ++j) s += a[i][j] * coef[static_cast<size_t>(j)];
        mx.rhs[i] = s;
      }
    }
    ASSERT_GT(mx.nb, 0);
    ASSERT_TRUE(mx.reduce_rhs());
    ASSERT_EQ(mx.solve(false, 10), 0);
    mx.unscale_solution();
    double worst = 0;
    for (int32_t i = 1; i <= mx.nt; ++i)
      worst = std::max(worst, std::fabs(mx.u[i] - coef[static_cast<size_t>(i)]));
    EXPECT_LT(worst, 1e-10);
  }
}

// A natural condition adds its surface Jacobian on the listed sides only:
// NATURAL(u) = -2*u on the east side adds -2 times the side mass matrix
// there (h/6 (2 1; 1 2) per P1 side), nothing elsewhere; an outer side has
// one cell, so the whole Jacobian is added.
TEST_F(Coupling, NaturalConditionAddsTheSideMassMatrix) {
  prepare(square_script("div(grad(u)) = 0", "", "NATURAL(u) = -2*u"), 1, 4);
  workers(2);
  assemble();
  const Dense without = dense();
  const int32_t record = record_of_kind(bc_nat);
  ASSERT_GT(record, 0);
  list_sides(pd().nbcsides, pd().nbcsidemap, record, [](double x, double) { return x > 0.99; });
  ASSERT_EQ(pd().nbcsides.len, 4);
  assemble();
  const Dense with = dense();
  const int k = k_;
  const double h = 1.0 / k;
  auto node = [k](int i, int j) { return j * (k + 1) + i + 1; };
  for (size_t i = 1; i < with.size(); ++i)
    for (size_t j = 1; j < with.size(); ++j) {
      double expected = 0;
      for (int q = 0; q <= k; ++q)
        for (int r = 0; r <= k; ++r) {
          if (static_cast<size_t>(index_[node(k, q)]) != i || static_cast<size_t>(index_[node(k, r)]) != j)
            continue;
          const int ends = (q == 0 || q == k) ? 1 : 2;
          if (q == r) expected = -2 * ends * 2 * h / 6;
          if (std::abs(q - r) == 1) expected = -2 * h / 6;
        }
      // Rows as the left scaling leaves them.
      expected *= pd().master->left[static_cast<int32_t>(i)];
      EXPECT_NEAR(with[i][j] - without[i][j], expected, 1e-12) << i << "," << j;
    }
}

// A point condition at a joint: VALUE(u) at the start point gives the
// joint node's value row its Jacobian (1) and nothing else; a point
// condition listed at a node that is not a joint stops the run.
TEST_F(Coupling, PointConditionAtAJoint) {
  const std::string script =
      "TITLE 'point'\nCOORDINATES CARTESIAN2\nVARIABLES u\nEQUATIONS\n  u: div(grad(u)) = 0\n"
      "BOUNDARIES\n  REGION 1\n    START(0,0) POINT VALUE(u) = 0\n    LINE TO (1,0) TO (1,1) TO "
      "(0,1) TO CLOSE\nEND\n";
  prepare(script, 1, 2, nullptr);
  // Node 1 at (0, 0) on joint 1 goes into the value block.
  CompMesh& m = *pd().mesh;
  boundary_.assign(boundary_.size(), false);
  boundary_[1] = true;
  {
    MasterMatrix& mx = *pd().master;
    mx.clear_map();
    mx.system.owner = pd().handle;
    mx.size_map(pd().nvars, m.meshdof, 0);
    for (int pass = 0; pass < 2; ++pass)
      for (int32_t j = 1; j <= m.meshdof; ++j)
        if (boundary_[static_cast<size_t>(j)] == (pass == 1))
          index_[static_cast<size_t>(j)] = mx.map_unknown(pass == 0 ? "I" : "B", 1, j);
    mx.map_matrix();
  }
  m.nodekind[1] = 1;
  m.nbdid[1] = 1;
  pd().pointbcnodes.resize(1, 1);
  pd().pointbcnodes[1] = 1;
  pd().fullbmatrix = 1;
  workers(1);
  assemble();
  const Dense a = dense();
  const int32_t b = index_[1];
  ASSERT_GT(b, pd().master->ni);
  for (size_t j = 1; j < a.size(); ++j)
    EXPECT_EQ(a[b][j] != 0, static_cast<int32_t>(j) == b) << j;

  m.nodekind[1] = 2;
  ScriptError e = capture([&] { assemble(); });
  EXPECT_EQ(e.category, RTException::stop_parse);
  EXPECT_EQ(e.message, "Point BC Node is not a Joint");
}

// An evaluation error inside a worker reaches the job thread as a script
// error at the equation (the fractional power of a negative number is
// refused from its sixth event).
TEST_F(Coupling, WorkerEvaluationErrorIsAScriptError) {
  prepare(square_script("div(grad(u)) + u*(x-2)^0.3 = 0"), 1, 4);
  workers(2);
  ScriptError e = capture([&] { assemble(); });
  ASSERT_TRUE(e.raised);
  EXPECT_EQ(e.category, RTException::stop_parse) << e.message;
  EXPECT_EQ(e.line, 5) << e.message;
  // The evaluators of the job thread were given back.
  EXPECT_EQ(workspace_.stack.top, 0);
}

// The progress mask thins the progress calls with the mesh size.
TEST(CouplingProgress, MaskGrowsWithTheCellCount) {
  const struct {
    int32_t cells, mask;
  } cases[] = {{0, 31}, {3300, 31}, {6399, 31}, {6400, 63}, {100000, 511}};
  for (const auto& c : cases) EXPECT_EQ(coupling_progress_mask(c.cells), c.mask) << c.cells;
}

// What the job thread passes on from a failed cell loop: an internal error
// met while a formula was evaluated becomes the script error at the
// formula's script item; a stop (108), a close (101), the quit code (255)
// and an error already located (100) keep their category and message, so a
// stop request never returns the job to the editor.
TEST_F(Coupling, FailedCellLoopKeepsStopAndCloseRequests) {
  prepare(square_script("div(grad(u)) + 1 = 0"), 1, 1);
  const Tree* formula = equations().at(1)->definition;
  ASSERT_NE(formula, nullptr);
  ASSERT_NE(formula->where.file, nullptr);
  const struct {
    int category;
    int expected;
    bool with_formula;
  } cases[] = {
      {RTException::stop_exec, RTException::stop_parse, true},
      {RTException::stop_exec, RTException::stop_exec, false},
      {RTException::stop_parse, RTException::stop_parse, true},
      {RTException::stop_close, RTException::stop_close, true},
      {RTException::stop_now, RTException::stop_now, true},
      {RTException::stop_quit, RTException::stop_quit, true},
  };
  for (const auto& c : cases) {
    ScriptError e = capture([&] {
      coupling_rethrow(RTException("worker failed", c.category), nullptr,
                       c.with_formula ? formula : nullptr);
    });
    EXPECT_EQ(e.category, c.expected) << c.category;
    EXPECT_EQ(e.message, "worker failed") << c.category;
    if (c.expected == RTException::stop_parse && c.category == RTException::stop_exec) {
      EXPECT_EQ(e.line, 5) << c.category;
    }
  }
}
