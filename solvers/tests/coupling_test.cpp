// The threaded assembly of the master matrix on structured triangle meshes:
// the P1 Laplacian's five-point stencil, P2 and P3 matrices against an
// element loop of the test's own, the same matrix from any number of
// workers with and without GROUPLOAD, exact solutions of the element space
// solved through the master matrix, natural and point conditions, and the
// failures of the assembly.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "numerics/rantable.h"
#include "solvers/coupling.h"
#include "solvers/coupling_support.h"
#include "solvers/residual_support.h"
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
  // blocks' dominant eigenvalues, negative for the negated stiffness. Every
  // cell is a right isosceles triangle, whose P1 stiffness has the
  // eigenvalues 0, 1/2 and 3/2 at any size.
  EXPECT_LT(pd().bige[1], 0);
  EXPECT_NEAR(pd().bige[1], -1.5, 1.5e-3);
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

// The scaled system, row by row, with its scaling factors.
struct SystemBits {
  std::vector<int32_t> index;
  std::vector<double> value, left, right;
  int symmetric = -1;
};
SystemBits system_bits(const MasterMatrix& mx) {
  SystemBits s;
  for (int32_t i = 1; i <= mx.system.N; ++i) {
    const LDVector& r = mx.system.row[i];
    s.index.push_back(-i);
    for (int32_t p = 1; p <= r.len; ++p) {
      s.index.push_back(r.index[p]);
      s.value.push_back(r.value[p]);
    }
  }
  for (int32_t i = 1; i <= mx.left.len; ++i) s.left.push_back(mx.left[i]);
  for (int32_t i = 1; i <= mx.right.len; ++i) s.right.push_back(mx.right[i]);
  s.symmetric = mx.symmetric;
  return s;
}

// Several chunks of assembly tasks on a mesh past the threaded kernels'
// row threshold: the job thread alone, 1, 2 and 8 workers and GROUPLOAD on
// and off give the same pattern and the same bits, scaled and unscaled
// (the tasks and their load order do not depend on the worker count).
TEST_F(Coupling, WorkerCountsGiveTheSameBits) {
  prepare(square_script("div((1+x*y)*grad(u)) + dx(u) + u = 0"), 2, 24);
  ASSERT_GT(pd().mesh->ncells, 2 * kCouplingTaskCells);
  ASSERT_GE(pd().master->system.N, kSparseThreadMinRows);
  for (int scaling : {0, 33}) {
    pd().scaling = scaling;
    pd().groupload = 0;
    workers(0);
    assemble();
    const SystemBits reference = system_bits(*pd().master);
    EXPECT_EQ(reference.symmetric, 0);
    // Every cell is in: each row has its diagonal.
    const SparseMatrix& a = pd().master->system;
    int32_t missing = 0;
    for (int32_t i = 1; i <= a.N; ++i)
      if (a.get_element(i, i) == 0.0) ++missing;
    EXPECT_EQ(missing, 0);
    for (int n : {0, 1, 2, 8})
      for (int group : {0, 1}) {
        pd().groupload = static_cast<uint8_t>(group);
        workers(n);
        assemble();
        const SystemBits s = system_bits(*pd().master);
        EXPECT_EQ(s.index, reference.index) << n << " workers, GROUPLOAD " << group;
        EXPECT_TRUE(s.value == reference.value) << n << " workers, GROUPLOAD " << group;
        EXPECT_TRUE(s.left == reference.left && s.right == reference.right) << n;
        EXPECT_EQ(s.symmetric, reference.symmetric) << n;
      }
  }
}

// A first assembly: every row grows while the workers load it, each row
// range from its own room in the matrix's blocks, and is packed after.
// From empty rows any number of workers gives the job thread's bits, and
// the matrix's blocks then hold the packed rows and nothing else (the room
// the rows grew in is freed).
TEST_F(Coupling, FirstAssembliesFromEmptyRowsGiveTheSameBits) {
  prepare(square_script("div((1+x*y)*grad(u)) + dx(u) + u = 0"), 2, 24);
  SparseMatrix& a = pd().master->system;
  auto empty_rows = [&] {
    for (int32_t i = 0; i <= a.capacity; ++i) a.row[i].release();
    a.structure_changed();
  };
  workers(0);
  empty_rows();
  assemble();
  const SystemBits reference = system_bits(*pd().master);
  for (int n : {0, 1, 2, 8}) {
    workers(n);
    empty_rows();
    assemble();
    const SystemBits s = system_bits(*pd().master);
    EXPECT_EQ(s.index, reference.index) << n << " workers";
    EXPECT_TRUE(s.value == reference.value) << n << " workers";
    EXPECT_TRUE(s.left == reference.left && s.right == reference.right) << n;
    int32_t lent = 0;
    for (int32_t i = 1; i <= a.N; ++i) lent += a.row[i].lent() ? 1 : 0;
    EXPECT_GT(lent, a.N / 2) << n;
    EXPECT_EQ(a.arena_slots(), a.lent_slots()) << n << " workers";
  }
}

// The tasks cover the cells once, in order: long tasks, then short ones
// for the last cells (at least kCouplingTailCells of them, or all).
TEST(CouplingTasks, SplitCoversTheCellsWithShortTasksAtTheEnd) {
  for (int32_t n : {0, 1, 127, 129, 8192, 8193, 8704, 8705, 174050}) {
    CouplingShared shared;
    shared.first_cell = 1;
    shared.last_cell = n;
    shared.split_tasks();
    ASSERT_EQ(static_cast<int32_t>(shared.task_first.size()), shared.tasks + 2) << n;
    EXPECT_EQ(shared.task_first[1], 1) << n;
    EXPECT_EQ(shared.task_first[static_cast<size_t>(shared.tasks) + 1], n + 1) << n;
    int32_t short_cells = 0;
    bool short_seen = false;
    for (int32_t t = 1; t <= shared.tasks; ++t) {
      const int32_t size = shared.task_first[static_cast<size_t>(t) + 1] -
                           shared.task_first[static_cast<size_t>(t)];
      ASSERT_GT(size, 0) << n << " task " << t;
      if (t < shared.tasks) {
        EXPECT_TRUE(size == kCouplingTaskCells || size == kCouplingShortTaskCells) << n;
      }
      if (size <= kCouplingShortTaskCells) short_seen = true;
      if (short_seen) {
        EXPECT_LE(size, kCouplingShortTaskCells) << n << " task " << t;
        short_cells += size;
      }
    }
    EXPECT_GE(short_cells, std::min(n, kCouplingTailCells)) << n;
    EXPECT_LT(short_cells, std::min(n, kCouplingTailCells) + kCouplingTaskCells) << n;
  }
}

// More tasks than the slots one or two workers may hold: the slots are
// handed from task to task while the row ranges still load the tasks
// before, and the bits stay those of the job thread alone. A failure in
// the last cells, with tasks waiting for their load, ends the loop with
// the script error (no worker is left waiting for a slot).
TEST_F(Coupling, TasksBeyondTheSlotsGiveTheSameBits) {
  prepare(square_script("div((1+x*y)*grad(u)) + dx(u) + u = 0"), 1, 72);
  const int32_t tasks = (pd().mesh->ncells - 1) / kCouplingTaskCells + 1;
  ASSERT_GT(tasks, 2 * (kCouplingTasksPerWorker + 1));
  workers(0);
  assemble();
  const SystemBits reference = system_bits(*pd().master);
  for (int n : {1, 2, 8}) {
    workers(n);
    assemble();
    const SystemBits s = system_bits(*pd().master);
    EXPECT_EQ(s.index, reference.index) << n << " workers";
    EXPECT_TRUE(s.value == reference.value) << n << " workers";
  }
  TearDown();
  SetUp();
  prepare(square_script("div(grad(u)) + u*(0.98-x*y)^0.3 = 0"), 1, 72);
  for (int n : {0, 1, 2, 8}) {
    workers(n);
    ScriptError e = capture([&] { assemble(); });
    ASSERT_TRUE(e.raised) << n << " workers";
    EXPECT_EQ(e.category, RTException::stop_parse) << n << " workers: " << e.message;
    EXPECT_EQ(e.line, 5) << n << " workers: " << e.message;
    EXPECT_EQ(workspace_.stack.top, 0) << n << " workers";
  }
}

// The same with a global variable, a constraint and a moving mesh: the
// global's row and column, the constraint's row and column and the motion
// blocks (space and time) are added in the same order for any number of
// workers, so each GROUPLOAD setting gives one set of bits.
TEST_F(Coupling, GlobalConstraintAndMotionLoadsGiveTheSameBits) {
  const std::string script =
      "TITLE 'assembly'\n"
      "COORDINATES CARTESIAN2\n"
      "SELECT\n  MOVING ON\n"
      "VARIABLES\n  u\n  xm = MOVE(x)\n"
      "GLOBAL VARIABLES\n  g\n"
      "EQUATIONS\n"
      "  u: div((1+x*y)*grad(u)) + dx(u) + g*u = dt(u)\n"
      "  xm: div(grad(xm)) = 0\n"
      "  g: g = integral(u*u + x*xm)\n"
      "CONSTRAINTS\n  integral(u*x) = 1\n"
      "BOUNDARIES\n  REGION 1\n    START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
      "TIME 0 TO 1\n"
      "END\n";
  prepare(script, 2, 24);
  PDEData& p = pd();
  ASSERT_EQ(p.nvars, 2);
  ASSERT_EQ(p.nglobals, 1);
  ASSERT_EQ(p.nconstraints, 1);
  ASSERT_TRUE(p.moving);
  ASSERT_GT(p.mesh->ncells, 2 * kCouplingTaskCells);
  SolutionSet& set = *p.solutions[0];
  for (int32_t v = 1; v <= p.nvars; ++v)
    for (int32_t j = 1; j <= set.values[v].len; ++j)
      set.values[v][j] = 0.3 * v + 0.1 * std::sin(0.37 * j + v);
  for (int32_t g = 1; g <= set.gvalues.len; ++g) set.gvalues[g] = 0.7;
  p.time_derivative_weight = 5;
  p.tmovej = 1;
  // The constraint holds in every cell.
  for (int32_t h = 1; h <= p.mesh->ncells; ++h) p.mesh->cellflags[h] |= CELL_CONST;
  p.movejac = 0;
  workers(2);
  assemble();
  const SystemBits without_motion = system_bits(*p.master);
  p.movejac = 1;
  MasterMatrix& mx = *p.master;
  for (int group : {0, 1}) {
    p.groupload = static_cast<uint8_t>(group);
    workers(0);
    assemble();
    const SystemBits reference = system_bits(mx);
    EXPECT_FALSE(reference.value == without_motion.value) << "the motion blocks are in";
    // The global's and the constraint's rows reach the field unknowns.
    ASSERT_EQ(mx.ng + mx.nk, 2);
    for (int32_t i = mx.nt - 1; i <= mx.nt; ++i) EXPECT_GT(mx.system.row[i].len, mx.ni / 2) << i;
    for (int n : {1, 2, 8}) {
      workers(n);
      assemble();
      const SystemBits s = system_bits(mx);
      EXPECT_EQ(s.index, reference.index) << n << " workers, GROUPLOAD " << group;
      EXPECT_TRUE(s.value == reference.value) << n << " workers, GROUPLOAD " << group;
      EXPECT_TRUE(s.left == reference.left && s.right == reference.right) << n;
    }
  }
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

// NORMAL and TANGENTIAL conditions are collocation rows of the value block
// like VALUE, of the gradient's component along the side's outward normal
// and along the boundary (the region on its left). For u = x^2 + y^2 with
// NORMAL(u) = 2 on the east side and TANGENTIAL(u) = -2x on the north side
// (values on the others) every row of the value block has entries and the
// interpolant of u zeroes every row of the residual (+2x would not: the
// direction counts); without the tangential side, one linear step from zero
// through the residual and the solve reproduces u at every unknown. (A
// tangential side alone leaves the zigzag of its nodes free, so the step is
// taken with the normal side only.)
TEST_F(Coupling, NormalAndTangentialConditionsHoldTheirComponent) {
  for (const bool tangential : {true, false}) {
    SCOPED_TRACE(tangential);
    TearDown();
    SetUp();
    record_kinds_ = {{2, bc_nrm}};
    if (tangential) record_kinds_.emplace_back(3, bc_tan);
    prepare(square_script("div(grad(u)) = 4", "VALUE(u) = x^2", "VALUE(u) = 2",
                          tangential ? "VALUE(u) = -2*x" : "VALUE(u) = x^2 + 1", "VALUE(u) = y^2"),
            2, 4, [](double, double) { return true; });
    ASSERT_EQ(pd().formulas->bcs.count, 4);
    list_sides(pd().vbcsides, pd().vbcsidemap, [](double x, double y) -> int32_t {
      if (y < 1e-9) return 1;
      if (x > 1 - 1e-9) return 2;
      if (y > 1 - 1e-9) return 3;
      return 4;
    });
    pd().fullbmatrix = 1;
    pd().fullResidual = 1;
    workers(2);
    assemble();
    MasterMatrix& mx = *pd().master;
    for (int32_t i = mx.ni + 1; i <= mx.nt; ++i) EXPECT_GT(mx.system.row[i].len, 0) << i;
    std::vector<double> load, coef;
    load_and_interpolant(f_p2, u_p2, load, coef);
    DVector& u = pd().solutions[0]->values[1];
    if (tangential) {
      for (size_t q = 1; q < index_.size(); ++q)
        u[static_cast<int32_t>(q)] = coef[static_cast<size_t>(index_[q])];
      pd().build_residual(pd().solutions[0], false, false, 0);
      double worst = 0;
      for (int32_t i = 1; i <= mx.nt; ++i) worst = std::max(worst, std::fabs(mx.rhs[i]));
      EXPECT_LT(worst, 1e-10);
      continue;
    }
    pd().build_residual(pd().solutions[0], true, true, 0);
    ASSERT_EQ(mx.solve(false, 10), 0);
    mx.unscale_solution();
    double worst = 0;
    for (int32_t i = 1; i <= mx.nt; ++i)
      worst = std::max(worst, std::fabs(mx.u[i] - coef[static_cast<size_t>(i)]));
    EXPECT_LT(worst, 1e-9);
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

// Conditions on legs (mesh edges in 3-D), on 2^3 cubes of tetrahedra from
// the mesh model: NATURAL(u) = -2*u on the legs along x at y = 1, z = 0
// (found through their edge tag, the script's south edge) adds -2 times the
// leg mass matrix (h/6 (2 1; 1 2)) once per leg, whatever the number of
// cells around it; VALUE(u) = x + y on the legs of the main diagonal gives
// each of their coefficients a value row holding the equation scale once
// per cell around each of its legs, and nothing else. With nonlinear
// conditions the assembled columns match central differences of the
// residual, whose leg terms take the same cells.
TEST_F(Coupling, LegConditionsOnTetrahedra) {
  for (const bool linear : {true, false}) {
    SCOPED_TRACE(linear);
    TearDown();
    SetUp();
    tet_mesh_ = true;
    prepare(square_script("div(grad(u)) + u*x = 0",
                          linear ? "NATURAL(u) = -2*u" : "NATURAL(u) = x - u^2",
                          linear ? "VALUE(u) = x + y" : "VALUE(u) = x*u^2 + 1"),
            1, 2);
    PDEData& p = pd();
    CompMesh& m = *p.mesh;
    auto cells_around = [&](int32_t l) {
      int32_t n = 0;
      for (int32_t c = 1; c <= m.legcells[l].len; ++c) n += m.legcells[l][c] > 0;
      return n;
    };
    const auto natural_legs = legs_where([](const DPoint3& a, const DPoint3& b) {
      return a.y == 1 && b.y == 1 && a.z == 0 && b.z == 0;
    });
    const auto value_legs = legs_where([](const DPoint3& a, const DPoint3& b) {
      return a.x == a.y && a.y == a.z && b.x == b.y && b.y == b.z;
    });
    ASSERT_EQ(natural_legs.size(), 2u);
    ASSERT_EQ(value_legs.size(), 2u);
    int32_t most = 0;
    for (const auto& l : natural_legs) most = std::max(most, cells_around(l.leg));
    EXPECT_GT(most, 1) << "a natural leg with several cells";
    for (const auto& l : value_legs) EXPECT_GT(cells_around(l.leg), 1);
    for (const auto& l : natural_legs) m.lbdid[l.leg] = 1;  // the south edge
    // The value legs' coefficients, in the value block.
    std::vector<int32_t> value_cofs;
    for (const auto& l : value_legs)
      for (int32_t c : leg_coefficients(l.cell, l.slot))
        if (std::find(value_cofs.begin(), value_cofs.end(), c) == value_cofs.end())
          value_cofs.push_back(c);
    map_value_coefficients(value_cofs);
    auto list_legs = [](LVector& legs, LVector2& maps, const std::vector<MeshLeg>& chosen,
                        int32_t record) {
      const auto n = static_cast<int32_t>(chosen.size());
      legs.resize(n, n);
      maps.resize_each(n, 1);
      for (int32_t i = 1; i <= n; ++i) {
        legs[i] = chosen[static_cast<size_t>(i - 1)].leg;
        maps[i][1] = (1 << 16) | record;
      }
    };
    list_legs(p.vbclegs, p.vbclegmap, value_legs, record_of_kind(bc_val));
    p.fullbmatrix = 1;
    p.fullResidual = 1;
    DVector& u = p.solutions[0]->values[1];
    for (int32_t j = 1; j <= u.len; ++j) u[j] = 0.3 + 0.1 * std::sin(0.37 * j);
    workers(2);
    MasterMatrix& mx = *p.master;
    if (linear) {
      assemble();
      const Dense without = dense();
      list_legs(p.nbclegs, p.nbclegmap, natural_legs, record_of_kind(bc_nat));
      assemble();
      const Dense with = dense();
      const size_t n = with.size();
      std::vector<std::vector<double>> expected(n, std::vector<double>(n, 0.0));
      for (const auto& l : natural_legs) {
        const std::vector<int32_t> ends = leg_coefficients(l.cell, l.slot);
        ASSERT_EQ(ends.size(), 2u);
        for (int32_t a : ends)
          for (int32_t b : ends)
            expected[static_cast<size_t>(index_[a])][static_cast<size_t>(index_[b])] +=
                -2 * (a == b ? 2.0 : 1.0) / 6;
      }
      for (size_t i = 1; i < n; ++i)
        for (size_t j = 1; j < n; ++j) {
          const double scale = mx.left[static_cast<int32_t>(i)] * mx.right[static_cast<int32_t>(j)];
          if (static_cast<int32_t>(i) <= mx.ni) {
            EXPECT_NEAR((with[i][j] - without[i][j]) / scale, expected[i][j], 1e-12) << i << "," << j;
            continue;
          }
          // A value row: its coefficient's cells around the listed legs.
          double weight = 0;
          if (i == j)
            for (const auto& l : value_legs)
              for (int32_t c : leg_coefficients(l.cell, l.slot))
                if (static_cast<size_t>(index_[c]) == i) weight += cells_around(l.leg);
          EXPECT_NEAR(with[i][j] / scale, weight * p.bige[1], 1e-12) << i << "," << j;
        }
      continue;
    }
    list_legs(p.nbclegs, p.nbclegmap, natural_legs, record_of_kind(bc_nat));
    assemble();
    const Dense a = dense();
    std::vector<int32_t> coefficient_of(static_cast<size_t>(mx.nt) + 1, 0);
    for (size_t q = 1; q < index_.size(); ++q)
      coefficient_of[static_cast<size_t>(index_[q])] = static_cast<int32_t>(q);
    auto residual = [&] {
      p.build_residual(p.solutions[0], false, false, 0);
      std::vector<double> r(static_cast<size_t>(mx.nt) + 1, 0.0);
      for (int32_t i = 1; i <= mx.nt; ++i) r[static_cast<size_t>(i)] = -mx.rhs[i];
      return r;
    };
    // A coefficient at each end of a natural leg and of a value leg.
    std::vector<int32_t> columns;
    for (const auto* legs : {&natural_legs, &value_legs})
      for (int32_t c : leg_coefficients((*legs)[0].cell, (*legs)[0].slot))
        columns.push_back(index_[c]);
    const double h = 1e-6;
    for (int32_t j : columns) {
      SCOPED_TRACE(j);
      double& x = u[coefficient_of[static_cast<size_t>(j)]];
      x += h;
      const std::vector<double> up = residual();
      x -= 2 * h;
      const std::vector<double> down = residual();
      x += h;
      double worst = 0, size = 0;
      for (int32_t i = 1; i <= mx.nt; ++i) {
        const double derivative = (up[static_cast<size_t>(i)] - down[static_cast<size_t>(i)]) / (2 * h);
        const double column = a[i][j] / (mx.left[i] * mx.right[j]);
        worst = std::max(worst, std::fabs(derivative - column));
        size = std::max(size, std::fabs(column));
      }
      EXPECT_GT(size, 0);
      EXPECT_LT(worst, 1e-6 * size);
    }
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

// The element blocks' dominant eigenvalue gives what the general power
// iteration gives, to the bit: symmetric and unsymmetric blocks, a negative
// dominant one, blocks that end the iteration early (zero, a zero Rayleigh
// quotient) or run it to its step limit, and sizes up to and past the
// inline room.
TEST(CouplingEigenvalue, DominantEigenvalueMatchesThePowerIteration) {
  const struct {
    const char* name;
    int n;
    double (*entry)(int, int);
  } cases[] = {
      {"stiffness", 6, [](int i, int j) { return i == j ? 2.0 + 0.3 * i : -1.0 / (i + j); }},
      {"unsymmetric", 6, [](int i, int j) { return std::sin(1.7 * i + 0.3 * j * j); }},
      {"negative", 5, [](int i, int j) { return i == j ? -4.0 - i : 0.25 * (i - j); }},
      {"one", 1, [](int, int) { return -3.5; }},
      {"zero", 4, [](int, int) { return 0.0; }},
      {"identity", 2, [](int i, int j) { return i == j ? 1.0 : 0.0; }},
      {"alternating", 2, [](int i, int j) { return i == j ? 0.0 : i == 1 ? 2.0 : 1.0; }},
      {"rotation", 2, [](int i, int j) { return i == j ? 0.0 : i == 1 ? -1.0 : 1.0; }},
      {"cubic", 20, [](int i, int j) { return std::cos(0.37 * i * j) + (i == j ? 3.0 : 0.0); }},
      {"beyond", 40, [](int i, int j) { return 1.0 / (1 + std::abs(i - j)); }},
  };
  for (const auto& c : cases) {
    DMatrix m(c.n, c.n);
    for (int i = 1; i <= c.n; ++i)
      for (int j = 1; j <= c.n; ++j) m(i, j) = c.entry(i, j);
    for (double tol : {kCouplingPowerTolerance, 1e-12}) {
      DVector x, y;
      RANTABLE unused;
      const double general = m.power_iteration(x, y, unused, 0.0, 1.0, tol);
      const double own = coupling::dominant_eigenvalue(m, tol);
      EXPECT_EQ(std::bit_cast<uint64_t>(own), std::bit_cast<uint64_t>(general))
          << c.name << " tol " << tol << ": " << own << " against " << general;
    }
  }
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
    residual_support::clear_failure(pd());
    const RTException failure("worker failed", c.category);
    if (c.with_formula)
      residual_support::record_failure(pd(), "PARTIAL_MATRIX", failure, nullptr, formula);
    ScriptError e = capture([&] { residual_support::raise_worker_failure(pd(), failure); });
    EXPECT_EQ(e.category, c.expected) << c.category;
    EXPECT_EQ(e.message, "worker failed") << c.category;
    if (c.expected == RTException::stop_parse && c.category == RTException::stop_exec) {
      EXPECT_EQ(e.line, 5) << c.category;
    }
  }
}

// MOVING alone clears the rigid rows: the row of a rigid coefficient ends
// with one entry, its equation scale on the diagonal (as the scaling leaves
// it), while the entries of its column in other rows stay.
TEST_F(Coupling, RigidRowsKeepOnlyTheirDiagonal) {
  prepare(square_script("div(grad(u)) + 1 = 0"), 1, 4);
  workers(2);
  assemble();
  const Dense before = dense();
  const int32_t y = 7;  // an interior node: (1/4, 1/4)
  const int32_t p = index_[y];
  pd().rigidcofs = new VariableSetList(0, pd().nvars, 4);
  pd().rigidcofs->set(pd().rigidcofs->add_row(y), 1);
  pd().moving = 1;
  pd().movejac = 0;
  assemble();
  const Dense after = dense();
  MasterMatrix& mx = *pd().master;
  for (size_t j = 1; j < after.size(); ++j) {
    if (static_cast<int32_t>(j) == p)
      EXPECT_NEAR(after[p][j], pd().bige[1] * mx.left[p] * mx.right[p], 1e-12);
    else
      EXPECT_EQ(after[p][j], 0.0) << j;
  }
  int kept = 0;
  for (size_t i = 1; i < after.size(); ++i)
    if (static_cast<int32_t>(i) != p && before[i][p] != 0) {
      EXPECT_NEAR(after[i][p], before[i][p], 1e-12) << i;
      ++kept;
    }
  EXPECT_EQ(kept, 4);
}

// The assembled Jacobian is the derivative of the residual: central
// differences of the residual (the right-hand side holds its negative) in
// interior and boundary coefficients match the columns of the unscaled
// system, in the interior rows and in the value rows of a boundary with
// value conditions (each row loaded once per visit of its coefficient, in
// both), also with streamline upwinding (the equation's sign orients it in
// both), and with nonlinear NORMAL and TANGENTIAL conditions, whose rows
// reach the interior columns of their cells.
TEST_F(Coupling, JacobianMatchesDifferencedResidual) {
  const std::string value = "VALUE(u) = x*y";
  const struct {
    const char* equation;
    bool upwind;
    std::string south, east, north, west;
    int32_t south_kind, east_kind, north_kind;  // 0: as written
  } cases[] = {
      {"div((1+u^2)*grad(u)) + u*x = 0", false, value, value, value, value, 0, 0, 0},
      {"-div(0.01*grad(u)) + 3*dx(u) + dy(u) = 0", true, value, value, value, value, 0, 0, 0},
      {"div((1+u^2)*grad(u)) + u*x = 0", false, "VALUE(u) = u^2 + x", "VALUE(u) = x*u",
       "VALUE(u) = 1 - y*u", value, bc_nrm, bc_tan, bc_nrm},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.equation + (" " + c.south));
    TearDown();
    SetUp();
    record_kinds_.clear();
    if (c.south_kind != 0) record_kinds_ = {{1, c.south_kind}, {2, c.east_kind}, {3, c.north_kind}};
    prepare(square_script(c.equation, c.south, c.east, c.north, c.west,
                          c.upwind ? "SELECT UPWIND = ON\n" : ""),
            2, 3, [](double, double) { return true; });
    if (c.upwind) {
      ASSERT_TRUE(equations().at(1)->upwind_active);
    }
    // One record per distinct condition, in the order of the script.
    std::vector<std::string> distinct;
    auto record = [&](const std::string& condition) {
      size_t i = 0;
      while (i < distinct.size() && distinct[i] != condition) ++i;
      if (i == distinct.size()) distinct.push_back(condition);
      return static_cast<int32_t>(i + 1);
    };
    const int32_t south = record(c.south), east = record(c.east), north = record(c.north),
                  west = record(c.west);
    ASSERT_EQ(pd().formulas->bcs.count, static_cast<int32_t>(distinct.size()));
    list_sides(pd().vbcsides, pd().vbcsidemap, [&](double x, double y) -> int32_t {
      if (y < 1e-9) return south;
      if (x > 1 - 1e-9) return east;
      if (y > 1 - 1e-9) return north;
      return west;
    });
    pd().fullbmatrix = 1;
    pd().fullResidual = 1;
    pd().upfactor = 2;
    DVector& u = pd().solutions[0]->values[1];
    for (int32_t j = 1; j <= u.len; ++j) u[j] = 0.3 + 0.1 * std::sin(0.37 * j);
    workers(2);
    assemble();
    // The advection equation's own Jacobian is negative: its sign turns
    // the streamline term.
    if (c.upwind) {
      EXPECT_EQ(equations().at(1)->sign, -1.0);
    }
    MasterMatrix& mx = *pd().master;
    const Dense a = dense();
    std::vector<int32_t> coefficient_of(static_cast<size_t>(mx.nt) + 1, 0);
    for (size_t q = 1; q < index_.size(); ++q)
      coefficient_of[static_cast<size_t>(index_[q])] = static_cast<int32_t>(q);
    auto residual = [&] {
      pd().build_residual(pd().solutions[0], false, false, 0);
      std::vector<double> r(static_cast<size_t>(mx.nt) + 1, 0.0);
      for (int32_t i = 1; i <= mx.nt; ++i) r[static_cast<size_t>(i)] = -mx.rhs[i];
      return r;
    };
    const double h = 1e-6;
    for (int32_t j : {1, mx.ni / 2, mx.ni, mx.ni + 1, mx.nt}) {
      SCOPED_TRACE(j);
      double& x = u[coefficient_of[static_cast<size_t>(j)]];
      x += h;
      const std::vector<double> up = residual();
      x -= 2 * h;
      const std::vector<double> down = residual();
      x += h;
      double worst = 0, size = 0;
      for (int32_t i = 1; i <= mx.nt; ++i) {
        const double derivative = (up[static_cast<size_t>(i)] - down[static_cast<size_t>(i)]) / (2 * h);
        const double column = a[i][j] / (mx.left[i] * mx.right[j]);
        worst = std::max(worst, std::fabs(derivative - column));
        size = std::max(size, std::fabs(column));
      }
      EXPECT_GT(size, 0);
      EXPECT_LT(worst, 1e-6 * size);
    }
  }
}

// A jump condition on the sides of a cut: CONTACT(u) = -2*u subtracts its
// surface Jacobian (-2 times the side mass matrix) at the cell's own
// columns and adds it at the partner's image columns, so each row of a cut
// node gains +2M at its own coefficients and -2M at their images, and no
// other row changes.
TEST_F(Coupling, JumpConditionCouplesThePartnerColumns) {
  split_mesh_ = true;
  prepare(square_script("div(grad(u)) = 0", "", "CONTACT(u) = -2*u"), 1, 4);
  workers(2);
  assemble();
  const Dense without = dense();
  const int32_t record = record_of_kind(bc_jmp);
  ASSERT_GT(record, 0);
  list_sides(pd().nbcsides, pd().nbcsidemap, record,
             [](double x, double) { return std::fabs(x - 0.5) < 1e-12; });
  ASSERT_EQ(pd().nbcsides.len, 8);
  assemble();
  const Dense with = dense();
  CompMesh& m = *pd().mesh;
  const double h = 1.0 / k_;
  // The cut nodes: the coefficient of each and of its image on the other side.
  int checked = 0;
  for (int32_t n = 1; n <= m.nnodes; ++n) {
    const DPoint3& p = m.pos[n];
    const size_t row = static_cast<size_t>(index_[n]);
    if (std::fabs(p.x - 0.5) > 1e-12) {
      for (size_t j = 1; j < with.size(); ++j) EXPECT_EQ(with[row][j], without[row][j]) << n;
      continue;
    }
    int32_t image = 0;
    for (int32_t q = 1; q <= m.nnodes; ++q)
      if (q != n && std::fabs(m.pos[q].x - p.x) < 1e-12 && std::fabs(m.pos[q].y - p.y) < 1e-12) image = q;
    ASSERT_GT(image, 0);
    const int sides = (p.y < 1e-12 || p.y > 1 - 1e-12) ? 1 : 2;
    const double mass = sides * 2 * h / 6;
    const double left = pd().master->left[static_cast<int32_t>(row)];
    EXPECT_NEAR(with[row][row] - without[row][row], 2 * mass * left, 1e-12) << n;
    EXPECT_NEAR(with[row][index_[image]] - without[row][index_[image]], -2 * mass * left, 1e-12) << n;
    ++checked;
  }
  EXPECT_EQ(checked, 2 * (k_ + 1));
}

// A periodic pair (a, b) folds the row of b into the row of a with the
// pair's factor and leaves b the link u(b) = x u(a); a factor of 0 changes
// nothing. Periodic (x = 1) and antiperiodic (x = -1).
TEST_F(Coupling, PeriodicPairsFoldTheImageRow) {
  prepare(square_script("div(grad(u)) = 0"), 1, 4);
  workers(2);
  assemble();
  const Dense before = dense();
  const int k = k_;
  auto node = [k](int i, int j) { return j * (k + 1) + i + 1; };
  const int32_t a = node(0, 2), b = node(k, 2);
  const int32_t ia = index_[a], ib = index_[b];
  Domain& d = *pd().domain;
  Periodic& p = *d.periodics[d.periodics.one_more()];
  p.coefficient_pairs.add_pair(a, b);
  p.image_vars.resize(1, 1);
  p.image_vars[1] = 1;
  p.weights.resize(1, 1);
  pd().pbcsides.resize(1, 1);
  pd().pbcsides[1] = 1;
  for (double x : {1.0, -1.0, 0.0}) {
    SCOPED_TRACE(x);
    p.weights[1] = x;
    assemble();
    const Dense after = dense();
    if (x == 0) {
      EXPECT_LT(difference(after, before), 1e-13);
      continue;
    }
    for (size_t j = 1; j < after.size(); ++j) {
      const int32_t c = static_cast<int32_t>(j);
      const double link = c == ib ? before[ib][ib] : c == ia ? -x * before[ib][ib] : 0.0;
      EXPECT_NEAR(after[ib][j], link, 1e-13) << j;
      if (c == ia) {
        EXPECT_NEAR(after[ia][j], before[ia][ia] + before[ib][ib], 1e-13);
      } else if (c != ib) {
        EXPECT_NEAR(after[ia][j], before[ia][j] + x * before[ib][j], 1e-13) << j;
      }
    }
  }
}

// get_jdiag: the JACOBIAN(u, u) record of a script takes the diagonal of a
// matrix, one entry per mesh node, and is marked up to date; a record of
// other variables is left alone.
TEST_F(Coupling, JacobianElementTakesTheDiagonal) {
  prepare(square_script("div(grad(u)) + 1 = 0", "", "", "", "",
                        "DEFINITIONS\n  jd = JACOBIAN(u, u)\n"),
          1, 3);
  ASSERT_EQ(pd().jacobian_elements.size(), 1);
  FitRecord& r = *pd().formulas->fits->record(pd().jacobian_elements[1]);
  workers(1);
  assemble();
  const SparseMatrix& a = pd().master->system;
  pd().get_jdiag(a, 1, 2);
  EXPECT_EQ(r.up_to_date, 0);
  pd().get_jdiag(a, 1, 1);
  EXPECT_EQ(r.up_to_date, 1);
  ASSERT_EQ(r.result.len, pd().mesh->nnodes);
  for (int32_t j = 1; j <= r.result.len; ++j) EXPECT_EQ(r.result[j], a.get_element(j, j)) << j;
}
