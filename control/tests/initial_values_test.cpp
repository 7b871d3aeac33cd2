// Initial values and the spatial error measure on parsed scripts over a
// square mesh built in code: nodal interpolation of the INITIAL VALUES for
// each order, the boundary value at value-condition coefficients, values
// that refer to other variables, a quadratic variable in a cubic problem,
// eigenmode start vectors; the error measure of fields inside and outside
// the element space, its norms, and the same errors on 1 and 8 workers.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/service_thread_vector.h"
#include "control/pde_data.h"
#include "datafiles/transfer.h"
#include "equations/element.h"
#include "equations/evaluator.h"
#include "equations/fit_ops.h"
#include "equations/formulas.h"
#include "expr/tree_vector.h"
#include "geometry/domain.h"
#include "mesh/model/comp_mesh.h"
#include "script/tests/script_actions.h"
#include "solvers/basis.h"
#include "solvers/quad_rule.h"
#include "solvers/solution_set.h"
#include "solvers/variable_list.h"

namespace {

const char kSquare[] =
    "BOUNDARIES\n  REGION 1\n    START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nEND\n";

using Field = std::function<double(double, double)>;

class InitialValues : public ScriptActionsTest {
 protected:
  static void SetUpTestSuite() {
    ScriptActionsTest::SetUpTestSuite();
    register_fit_operations();
    build_basis_tables();
    build_quadrature_tables();
  }
  void SetUp() override {
    ScriptActionsTest::SetUp();
    thread_workspace(-1).bind(problem_->handle);
  }
  void TearDown() override {
    PDEData& p = pd();
    p.mesh = nullptr;
    p.solutions[0] = nullptr;
    p.eigenmodes = nullptr;
    for (auto*& q : p.quadratures) q = nullptr;
    mesh_.reset();
    set_.reset();
    modes_.reset();
    for (auto& r : rules_) r.reset();
    ScriptActionsTest::TearDown();
  }

  // Parses the script and sets up an n x n mesh of the unit square (two
  // triangles per square; boundary sides carry the script's edge numbers:
  // 1 bottom, 2 right, 3 top, 4 left) with the order the script selects,
  // and the current solution set.
  void problem(const std::string& script, int n) {
    // The run presets' defaults of what these stages read.
    PDEData& d = pd();
    d.error_weight = 1;
    d.error_threshold = 0.3;
    d.areaweight = 1;
    d.enorm = 3;
    d.initgridlimit = 5;
    d.smoothdist = -1;
    d.ngrid = 20;
    parse_ok(script);
    PDEData& p = pd();
    p.overrides[0].apply();
    p.overrides[1].apply();
    p.check_select_override();
    p.current_order = p.order_selection();
    if (p.domain->dimension == 0) p.domain->dimension = 2;
    // Every variable active in every region, as the domain build leaves it.
    Domain& dom = *p.domain;
    p.nregions = dom.regions.count;
    p.varactive.Create(p.nvars, dom.regions.count, p.nvars);
    for (int32_t r = 1; r <= dom.regions.count; ++r) {
      dom.regions[r]->varactive.resize(p.nvars, p.nvars);
      for (int32_t v = 1; v <= p.nvars; ++v) {
        p.varactive(v, r) = 1;
        dom.regions[r]->varactive[v] = 1;
      }
    }
    p.dimensions = 2;
    grid(n);
    set_ = std::make_unique<SolutionSet>();
    set_->resize_named(p.nvars, p.nglobals, p.time_dependent != 0, &p.vcofnum, "uset");
    p.solutions[0] = set_.get();
    const int o = p.current_order;
    rules_[0] = std::make_unique<QuadRule>(2, o == 1 ? 4 : o == 2 ? 7 : 13);
    rules_[1] = std::make_unique<QuadRule>(1, o == 3 ? 4 : 3);
    rules_[2] = std::make_unique<QuadRule>(1, 3);
    for (int k = 0; k < 3; ++k) p.quadratures[k] = rules_[k].get();
    if (p.error_kind == 0) p.error_kind = o >= 3 ? 2 : 1;
  }

  void grid(int n) {
    PDEData& p = pd();
    p.mesh = nullptr;
    mesh_ = std::make_unique<CompMesh>(problem_.get(), 1, 1);
    CompMesh& m = *mesh_;
    m.domain = p.domain;
    m.set_cell_type(2, 1, 1);
    const double h = 1.0 / n;
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) m.new_node(DPoint3{i * h, j * h, 0}, 0);
    auto at = [n](int i, int j) { return 1 + i + (n + 1) * j; };
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        m.make_triangle(at(i, j), at(i + 1, j), at(i + 1, j + 1), 1);
        m.make_triangle(at(i, j), at(i + 1, j + 1), at(i, j + 1), 1);
      }
    m.resolve_nabors2();
    m.build_side_lists(true);
    for (int32_t c = 1; c <= m.ncells; ++c)
      for (int k = 1; k <= 3; ++k) {
        const DPoint3& a = m.pos[m.nodix(c, kTriSide[k][0])];
        const DPoint3& b = m.pos[m.nodix(c, kTriSide[k][1])];
        int id = 0;
        if (a.y == 0 && b.y == 0)
          id = 1;
        else if (a.x == 1 && b.x == 1)
          id = 2;
        else if (a.y == 1 && b.y == 1)
          id = 3;
        else if (a.x == 0 && b.x == 0)
          id = 4;
        if (id) m.set_cell_side_bdid(c, k, id);
      }
    m.set_basis(2, p.current_order, 1);
    m.build_coefficients(2);
    m.compute_bounds();
    p.mesh = &m;
  }

  // The value of variable v of set s at point (x, y), from the cell that
  // holds it.
  double value_at(const SolutionSet& s, int v, double x, double y) {
    CompMesh& m = *mesh_;
    Element& e = *m.element;
    const DPoint3 pt{x, y, 0};
    for (int32_t c = 1; c <= m.ncells; ++c) {
      m.load_element(&e, c);
      e.locator.localize(pt);
      double low = 1;
      for (int i = 0; i < 3; ++i) low = std::min(low, e.locator.L[i]);
      if (low < -1e-12) continue;
      e.load_var_slices(s.values, pd().vcofnum);
      return e.locator.interpolate(e.CSLICES[v]);
    }
    ADD_FAILURE() << "no cell at " << x << "," << y;
    return 0;
  }

  // The largest difference between variable v and f at the mesh nodes and
  // at points inside the cells.
  double worst(const SolutionSet& s, int v, const Field& f, bool inside) {
    CompMesh& m = *mesh_;
    double w = 0;
    for (int32_t n = 1; n <= m.nnodes; ++n) {
      const DPoint3& q = m.pos[n];
      w = std::max(w, std::fabs(value_at(s, v, q.x, q.y) - f(q.x, q.y)));
    }
    if (inside)
      for (double x : {0.13, 0.41, 0.77})
        for (double y : {0.09, 0.52, 0.93})
          w = std::max(w, std::fabs(value_at(s, v, x, y) - f(x, y)));
    return w;
  }

  // A field into variable v of the current set by interpolation (through
  // the initial values of a script that gives it).
  std::unique_ptr<CompMesh> mesh_;
  std::unique_ptr<SolutionSet> set_;
  std::unique_ptr<SolutionSetList> modes_;
  std::unique_ptr<QuadRule> rules_[3];
};

std::string square_script(const std::string& select, const std::string& vars,
                          const std::string& initial, const std::string& equations,
                          const std::string& boundaries = kSquare) {
  return select + "VARIABLES\n" + vars + "INITIAL VALUES\n" + initial + "EQUATIONS\n" + equations +
         boundaries;
}

}  // namespace

// Each order reproduces a field of its own space everywhere and any field
// at the nodes.
TEST_F(InitialValues, InterpolateAtNodesForEachOrder) {
  const struct {
    const char* order;
    const char* expression;
    Field f;
  } cases[] = {
      {"1", "3*x - 2*y + 1", [](double x, double y) { return 3 * x - 2 * y + 1; }},
      {"2", "x^2 + x*y - y^2", [](double x, double y) { return x * x + x * y - y * y; }},
      {"3", "x^3 + y^3 - x*y", [](double x, double y) { return x * x * x + y * y * y - x * y; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.order);
    TearDown();
    SetUp();
    problem(square_script(std::string("SELECT ORDER=") + c.order + "\n", "  u\n",
                          std::string("  u = ") + c.expression + "\n", "  u: div(grad(u)) = 0\n"),
            4);
    pd().initial_val(0);
    EXPECT_LT(worst(*set_, 1, c.f, true), 1e-12);
  }
  // Outside the space: exact at the mesh nodes only.
  TearDown();
  SetUp();
  problem(square_script("SELECT ORDER=1\n", "  u\n", "  u = sin(3*x) + y^2\n",
                        "  u: div(grad(u)) = 0\n"),
          4);
  pd().initial_val(0);
  EXPECT_LT(worst(
                *set_, 1, [](double x, double y) { return std::sin(3 * x) + y * y; }, false),
            1e-12);
}

// Where a value condition fixes a coefficient, the boundary value wins over
// the initial value; elsewhere the initial value stays.
TEST_F(InitialValues, BoundaryValueWinsAtValueNodes) {
  problem(square_script("SELECT ORDER=2\n", "  u\n", "  u = x + y\n", "  u: div(grad(u)) = 0\n",
                        "BOUNDARIES\n  REGION 1\n    START(0,0) VALUE(u) = 7 LINE TO (1,0)\n"
                        "    NATURAL(u) = 0 LINE TO (1,1) TO (0,1) TO CLOSE\nEND\n"),
          4);
  pd().initial_val(0);
  for (double x : {0.0, 0.125, 0.25, 0.5, 0.875, 1.0})
    EXPECT_NEAR(value_at(*set_, 1, x, 0), 7, 1e-12) << x;
  for (double y : {0.25, 0.5, 1.0}) {
    EXPECT_NEAR(value_at(*set_, 1, 0.5, y), 0.5 + y, 1e-12) << y;
    EXPECT_NEAR(value_at(*set_, 1, 1, y), 1 + y, 1e-12) << y;
  }
}

// Number values and zero values take no evaluation point, and cells whose
// values are all zero no conversion: a constant stays exact, a variable
// without an initial value is exactly zero away from its boundary value,
// and the placed boundary value (a function of x) holds along its edge, for
// each order.
TEST_F(InitialValues, NumberAndZeroValuesBesideAPlacedBoundaryValue) {
  for (const char* order : {"1", "2", "3"}) {
    SCOPED_TRACE(order);
    TearDown();
    SetUp();
    problem(square_script(std::string("SELECT ORDER=") + order + "\n", "  u\n  v\n", "  u = 2\n",
                          "  u: div(grad(u)) = 0\n  v: div(grad(v)) = 0\n",
                          "BOUNDARIES\n  REGION 1\n    START(0,0) VALUE(v) = x^2 LINE TO (1,0)\n"
                          "    NATURAL(v) = 0 LINE TO (1,1) TO (0,1) TO CLOSE\nEND\n"),
            4);
    pd().initial_val(0);
    EXPECT_LT(worst(*set_, 1, [](double, double) { return 2.0; }, true), 1e-12);
    for (double x : {0.0, 0.25, 0.5, 1.0}) EXPECT_NEAR(value_at(*set_, 2, x, 0), x * x, 1e-12) << x;
    // Cells off the bottom row hold v = 0 exactly.
    CompMesh& m = *mesh_;
    Element& e = *m.element;
    int zero_cells = 0;
    for (int32_t c = 1; c <= m.ncells; ++c) {
      bool low = false;
      for (int k = 1; k <= 3; ++k) low = low || m.pos[m.nodix(c, k)].y == 0;
      if (low) continue;
      m.load_element(&e, c);
      for (int32_t j = 1; j <= e.NCOF; ++j) EXPECT_EQ(set_->values[2][e.ecofix[j]], 0.0) << c;
      ++zero_cells;
    }
    EXPECT_GT(zero_cells, 0);
  }
}

// An initial value that names another variable sees that variable's
// initial value (the second pass); a global takes its value too.
TEST_F(InitialValues, DependentInitialValues) {
  problem(
      "VARIABLES\n  u\n  v\nGLOBAL VARIABLES\n  g\nINITIAL VALUES\n  u = x + 2*y\n"
      "  v = 3*u + x\n  g = 2.5\nEQUATIONS\n  u: div(grad(u)) = 0\n"
      "  v: div(grad(v)) = 0\n  g: g = 1\n" +
          std::string(kSquare),
      4);
  // As the analysis leaves them: per variable and region.
  Formulas& f = *pd().formulas;
  f.build_init(f.initial_values, f.initial_value_formulas, pd().initial_value_fits);
  ASSERT_NE((*f.initial_value_formulas)[2][1], nullptr);
  pd().initial_val(0);
  EXPECT_LT(worst(
                *set_, 2, [](double x, double y) { return 3 * (x + 2 * y) + x; }, true),
            1e-12);
  ASSERT_GE(set_->gvalues.size(), 1);
  EXPECT_EQ(set_->gvalues[1], 2.5);
}

// A quadratic variable of a cubic problem has no cubic-level terms, and
// keeps a quadratic field exactly.
TEST_F(InitialValues, QuadraticVariableHasNoCubicTerms) {
  problem(
      square_script("SELECT ORDER=3\n", "  u (QUADRATIC)\n  w\n", "  u = x^2 + y^2\n  w = x^3\n",
                    "  u: div(grad(u)) = 0\n  w: div(grad(w)) = 0\n"),
      3);
  ASSERT_EQ(pd().current_order, 3);
  pd().initial_val(0);
  const CompMesh& m = *mesh_;
  int cubic = 0, nonzero_w = 0;
  for (int32_t q = 1; q <= m.meshdof; ++q) {
    if (((m.ucofflags[q] & COEF_LEVEL_MASK) >> 8) != 3) continue;
    ++cubic;
    EXPECT_EQ(set_->values[1][q], 0.0) << q;
    if (set_->values[2][q] != 0) ++nonzero_w;
  }
  EXPECT_GT(cubic, 0);
  EXPECT_GT(nonzero_w, 0);
  EXPECT_LT(worst(
                *set_, 1, [](double x, double y) { return x * x + y * y; }, true),
            1e-12);
  EXPECT_LT(worst(
                *set_, 2, [](double x, double) { return x * x * x; }, true),
            1e-12);
}

// TRIGINIT gives mode m the product of sines over the domain; ONEINIT the
// subspace size at every vertex; the eigenvalue starts at 1.
TEST_F(InitialValues, EigenStartVectors) {
  problem("SELECT MODES=2 TRIGINIT\nVARIABLES\n  u\nEQUATIONS\n  u: div(grad(u)) + lambda*u = 0\n" +
              std::string(kSquare),
          4);
  PDEData& p = pd();
  p.modes = 2;
  p.subspace = 3;
  modes_ = std::make_unique<SolutionSetList>();
  modes_->create(3);
  modes_->resize_all_named(p.nvars, p.nglobals, false, &p.vcofnum, "eigu");
  p.eigenmodes = modes_.get();
  p.domain->limits.box = {0, 0, 0, 1, 1, 0};
  p.domain->limits.update();
  p.initial_val(0);
  const double k = 1.5707963267948966;
  const CompMesh& m = *mesh_;
  for (int mode = 1; mode <= 3; ++mode) {
    EXPECT_EQ(p.eigenvalues_real[mode], 1.0);
    EXPECT_EQ(p.eigenvalues_imag[mode], 0.0);
    const DVector& c = (*modes_)[mode].values[1];
    for (int32_t n = 1; n <= m.nnodes; ++n) {
      const DPoint3& q = m.pos[n];
      EXPECT_NEAR(c[m.nodecoflist[1][n]], std::sin(mode * k * q.x) * std::sin(mode * k * q.y),
                  1e-12);
    }
  }
  p.triginit = 0;
  p.oneinit = 1;
  p.initial_val(0);
  EXPECT_EQ((*modes_)[2].values[1][m.nodecoflist[1][7]], 3.0);
}

namespace {

class ErrorMeasure : public InitialValues {
 protected:
  // The measure of a field given as the initial value, on an n x n mesh.
  double measure(const std::string& select, const std::string& expression, int n) {
    TearDown();
    SetUp();
    problem(square_script(select, "  u\n", "  u = " + expression + "\n", "  u: div(grad(u)) = 0\n"),
            n);
    pd().initial_val(0);
    return pd().measure_ss(*set_, false, 0, 1.0);
  }
};

}  // namespace

// A field of the element space has no error; one outside it has, and less
// on a finer mesh.
TEST_F(ErrorMeasure, ZeroInsideTheSpaceDecreasingOutside) {
  EXPECT_LT(measure("SELECT ORDER=1\n", "3*x - y + 2", 4), 1e-12);
  EXPECT_LT(measure("SELECT ORDER=2 LINEAR_ERROR\n", "x^2 + 3*x*y - y^2", 4), 1e-10);
  for (const char* select :
       {"SELECT ORDER=1\n", "SELECT ORDER=2\n", "SELECT ORDER=2 LINEAR_ERROR\n"}) {
    SCOPED_TRACE(select);
    double last = 1e300;
    for (int n : {4, 8, 16}) {
      const double e = measure(select, "exp(2*x)*sin(3*y)", n);
      EXPECT_GT(e, 0) << n;
      EXPECT_LT(e, last) << n;
      last = e;
    }
  }
}

// ENORM selects the norm of the cell errors: the mean, the RMS, the 8-norm.
TEST_F(ErrorMeasure, NormOrders) {
  for (int enorm : {0, 1, 3}) {
    SCOPED_TRACE(enorm);
    measure("SELECT ORDER=1\n", "exp(2*x)*sin(3*y)", 6);
    pd().enorm = enorm;
    const double r = pd().measure_ss(*set_, false, 0, 1.0);
    const CompMesh& m = *mesh_;
    const double p = std::pow(2.0, enorm);
    double s = 0;
    for (int32_t c = 1; c <= m.ncells; ++c) s += std::pow(m.measure[c], p);
    EXPECT_NEAR(r, std::pow(s / m.ncells, 1 / p), 1e-12 * r);
    // One variable, cells above the reference size: the largest cell error
    // is the largest variable error the record kept.
    EXPECT_EQ(pd().xmaxerr.kind, 'C');
    EXPECT_NEAR(pd().max_measure(m), pd().xmaxerr.value, 1e-15);
    EXPECT_EQ(m.measure[pd().xmaxerr.a], pd().max_measure(m));
  }
}

// A variable that is 0 everywhere and has an equation has no range to
// measure against: the script error names it; a THRESHOLD gives the scale.
TEST_F(ErrorMeasure, UnknownRangeNeedsAThreshold) {
  problem(square_script("", "  u\n", "  u = 0\n", "  u: div(grad(u)) = 0\n"), 3);
  pd().initial_val(0);
  ScriptError e = capture([&] { pd().measure_ss(*set_, false, 0, 1.0); });
  EXPECT_TRUE(e.raised);
  EXPECT_EQ(e.message,
            "Variable U has unknown range\nProvide a Threshold clause ()\nto quantify error "
            "estimates.");
  TearDown();
  SetUp();
  problem(square_script("", "  u (THRESHOLD=0.5)\n", "  u = 0\n", "  u: div(grad(u)) = 0\n"), 3);
  pd().initial_val(0);
  EXPECT_EQ(pd().measure_ss(*set_, false, 0, 1.0), 0.0);
  EXPECT_EQ(pd().variable_scales[1], 0.5);
}

// The per-cell errors, the norm and the mean cell size do not depend on the
// number of workers (the cells go to the workers in several blocks; the
// gradient jumps read the derivatives other workers made of the neighbours).
TEST_F(ErrorMeasure, SameErrorsOnOneAndEightWorkers) {
  for (const char* select :
       {"SELECT ORDER=2\n", "SELECT ORDER=2 LINEAR_ERROR\n", "SELECT ORDER=1\n"}) {
    SCOPED_TRACE(select);
    measure(select, "exp(2*x)*sin(3*y)", 24);
    ASSERT_GT(mesh_->ncells, 3 * 256);
    std::vector<std::vector<double>> seen;
    std::vector<double> norms, sizes;
    for (int workers : {0, 1, 3, 8}) {
      std::unique_ptr<ServiceThreadVector> pool;
      if (workers > 0) pool = std::make_unique<ServiceThreadVector>(workers, nullptr, nullptr);
      pd().measure_pool = pool.get();
      const double r = pd().measure_ss(*set_, false, 0, 1.0);
      pd().measure_pool = nullptr;
      EXPECT_GT(r, 0);
      norms.push_back(r);
      sizes.push_back(pd().rms_cell_size);
      std::vector<double> row;
      for (int32_t c = 1; c <= mesh_->ncells; ++c) row.push_back(mesh_->measure[c]);
      seen.push_back(row);
    }
    for (size_t k = 1; k < seen.size(); ++k) {
      EXPECT_EQ(seen[0], seen[k]) << k;
      EXPECT_EQ(norms[0], norms[k]) << k;
      EXPECT_EQ(sizes[0], sizes[k]) << k;
    }
  }
}

// A time-dependent problem with a steep initial profile refines the
// initial mesh; the same profile in a steady problem does not.
TEST_F(InitialValues, TimeDependentRunsRefineTheInitialMesh) {
  const std::string body = "VARIABLES\n  u\nINITIAL VALUES\n  u = tanh(20*(x - 0.5))\nEQUATIONS\n";
  const struct {
    const char* equation;
    const char* time;
    bool refines;
  } cases[] = {{"  u: div(grad(u)) = dt(u)\n", "TIME 0 TO 1\n", true},
               {"  u: div(grad(u)) = 0\n", "", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.equation);
    TearDown();
    SetUp();
    problem(body + c.equation + c.time + kSquare, 4);
    PDEData& p = pd();
    p.regrid_allowed = 1;
    p.xerrlim = 0.01;
    p.cell_limit = 5000;
    const int32_t before = mesh_->ncells;
    p.initial_val(0);
    if (c.refines) {
      EXPECT_GT(mesh_->ncells, before);
      EXPECT_LE(mesh_->ncells, 10 * before + 4 * before);
    } else {
      EXPECT_EQ(mesh_->ncells, before);
    }
    // The values on the final mesh are its interpolation of the profile.
    EXPECT_LT(worst(
                  *set_, 1, [](double x, double) { return std::tanh(20 * (x - 0.5)); }, false),
              1e-12);
  }
}

// FRONT adds (hi - lo) XERRLIM / resolution to the cells the criterion's
// zero crosses, and nothing where it does not change sign.
TEST_F(ErrorMeasure, FrontsRaiseTheCrossedCells) {
  const struct {
    const char* front;
    int crossed;
  } cases[] = {{"FRONT (u - 0.3, 0.1)\n", 8}, {"FRONT (u - 2, 0.1)\n", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.front);
    TearDown();
    SetUp();
    problem(square_script("SELECT ORDER=1\n", "  u\n", "  u = x\n",
                          std::string("  u: div(grad(u)) = 0\n") + c.front),
            4);
    PDEData& p = pd();
    p.xerrlim = 0.01;
    p.initial_val(0);
    mesh_->measure.resize(mesh_->ncells, mesh_->ncells);
    mesh_->measure.fill(0.0);
    Evaluator* ev = Evaluator::get_mesh_evaluator(mesh_.get(), set_.get(), -1, 0);
    const double r = p.map_fronts(*ev);
    Evaluator::release_evaluator(ev);
    const double t = 0.25 * 0.01 / 0.1;
    int raised = 0;
    for (int32_t k = 1; k <= mesh_->ncells; ++k)
      if (mesh_->measure[k] > 0) {
        ++raised;
        EXPECT_NEAR(mesh_->measure[k], t, 1e-12) << k;
      }
    EXPECT_EQ(raised, c.crossed);
    EXPECT_NEAR(r, c.crossed ? t : 0.0, 1e-12);
  }
  // A resolution of zero would make the crossed cells' errors infinite.
  TearDown();
  SetUp();
  problem(square_script("SELECT ORDER=1\n", "  u\n", "  u = x\n",
                        "  u: div(grad(u)) = 0\nFRONT (u - 0.3, 0)\n"),
          4);
  pd().initial_val(0);
  Evaluator* ev = Evaluator::get_mesh_evaluator(mesh_.get(), set_.get(), -1, 0);
  ScriptError e = capture([&] { pd().map_fronts(*ev); });
  Evaluator::release_evaluator(ev);
  EXPECT_EQ(e.message, "FRONT resolution must be positive");
  EXPECT_EQ(e.category, RTException::stop_parse);
}

// RESOLVE: a field the fit reproduces adds nothing; one it does not raises
// the cell errors to the fit's relative misfit.
TEST_F(ErrorMeasure, ResolveRaisesPoorlyFittedCells) {
  double last = -1;
  for (const char* expression : {"3*x + y", "exp(3*x)*sin(4*y)"}) {
    SCOPED_TRACE(expression);
    TearDown();
    SetUp();
    problem(square_script("SELECT ORDER=1\n", "  u\n", std::string("  u = ") + expression + "\n",
                          std::string("  u: div(grad(u)) = 0\nRESOLVE (") + expression + ")\n"),
            6);
    PDEData& p = pd();
    p.errlim = 1e-6;
    p.initial_val(0);
    mesh_->measure.resize(mesh_->ncells, mesh_->ncells);
    mesh_->measure.fill(0.0);
    Evaluator* ev = Evaluator::get_mesh_evaluator(mesh_.get(), set_.get(), -1, 0);
    const double r = p.resolve(*ev);
    Evaluator::release_evaluator(ev);
    EXPECT_NEAR(r, p.max_measure(*mesh_), 1e-15);
    if (last < 0) {
      EXPECT_LT(r, 1e-6);
    } else {
      EXPECT_GT(r, 1e-3);
    }
    last = r;
  }
}

// SMOOTHINIT in a time-dependent problem replaces each variable by its
// smoothed fit: a linear field stays, a sharp peak is lowered.
TEST_F(InitialValues, SmoothedInitialValues) {
  const struct {
    const char* expression;
    bool lowered;
  } cases[] = {{"2*x - y", false}, {"exp(-200*((x-0.5)^2 + (y-0.5)^2))", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    TearDown();
    SetUp();
    problem(std::string("SELECT SMOOTHINIT\nVARIABLES\n  u\nINITIAL VALUES\n  u = ") +
                c.expression + "\nEQUATIONS\n  u: div(grad(u)) = dt(u)\nTIME 0 TO 1\n" + kSquare,
            8);
    PDEData& p = pd();
    p.errlim = 1e-6;
    p.overshoot = 1e-6;
    p.initial_val(0);
    EXPECT_GT(p.smoothdist, 0);
    const double centre = value_at(*set_, 1, 0.5, 0.5);
    if (c.lowered) {
      EXPECT_LT(centre, 0.999);  // 1 at the node without smoothing
    } else {
      EXPECT_LT(worst(
                    *set_, 1, [](double x, double y) { return 2 * x - y; }, true),
                1e-6);
    }
  }
}

// A later stage keeps the previous stage's solution unless it asks for new
// initial values.
TEST_F(InitialValues, LaterStagesKeepTheSolution) {
  problem(square_script("", "  u\n", "  u = x\n", "  u: div(grad(u)) = 0\n"), 2);
  PDEData& p = pd();
  p.initial_val(0);
  for (int32_t q = 1; q <= mesh_->meshdof; ++q) set_->values[1][q] = q;
  p.stage = 2;
  p.initial_val(0);
  for (int32_t q = 1; q <= mesh_->meshdof; ++q) EXPECT_EQ(set_->values[1][q], q);
  p.reinitialize = 1;
  p.initial_val(0);
  EXPECT_NEAR(value_at(*set_, 1, 0.3, 0.6), 0.3, 1e-12);
}

// Values from a transfer input: copied when the variable lists agree, the
// script error at the TRANSFER statement when they do not.
TEST_F(InitialValues, ImportedVariables) {
  problem("VARIABLES\n  u\nGLOBAL VARIABLES\n  g\nEQUATIONS\n  u: div(grad(u)) = 0\n  g: g = 1\n" +
              std::string(kSquare),
          2);
  PDEData& p = pd();
  const int32_t n = mesh_->meshdof;
  const struct {
    const char* first;
    const char* second;
    int field_flag;
    bool matches;
  } cases[] = {{"U", "G", 1, true}, {"V", "G", 1, false}, {"U", "G", 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + c.second + std::to_string(c.field_flag));
    Transfer t(problem_.get());
    t.varnames.push_cstr(c.first);
    t.varnames.push_cstr(c.second);
    t.isfieldvar.resize(2, 2);
    t.isfieldvar[1] = static_cast<uint8_t>(c.field_flag);
    t.isfieldvar[2] = 0;
    t.xdata.resize_each(1, n);
    for (int32_t q = 1; q <= n; ++q) t.xdata[1][q] = q;
    t.gdata.resize(1, 1);
    t.gdata[1] = 9;
    ScriptError e = capture([&] { p.importvars(t); });
    EXPECT_EQ(e.raised, !c.matches);
    if (c.matches) {
      EXPECT_EQ(set_->values[1][n], n);
      EXPECT_EQ(set_->gvalues[1], 9);
    } else {
      EXPECT_EQ(e.message, "Variable lists don't match.");
    }
  }
}

// Gradient jumps are taken only towards neighbours of the same material: a
// cell whose neighbours are all of another material has no error.
TEST_F(ErrorMeasure, OnlyNeighboursOfTheSameMaterialCount) {
  measure("SELECT ORDER=1\n", "exp(2*x)*sin(3*y)", 4);
  CompMesh& m = *mesh_;
  // Odd and even cells: every neighbour of a cell is of the other kind.
  for (int32_t c = 1; c <= m.ncells; ++c) m.cellmat[c] = c % 2 + 1;
  for (int32_t c = 1; c <= m.ncells; ++c)
    for (int k = 1; k <= 3; ++k) {
      const int32_t n = m.nabor(c, k);
      if (n >= 1) {
        ASSERT_NE(m.cellmat[n], m.cellmat[c]) << c << " " << n;
      }
    }
  EXPECT_EQ(pd().measure_ss(*set_, false, 0, 1.0), 0.0);
}

// RESOLVETYPE 2 integrates the squared misfit with the squared weight, so
// a weight of 2 doubles the error as it does for the plain misfit.
TEST_F(ErrorMeasure, ResolveWeightsByType) {
  for (int type : {0, 2}) {
    SCOPED_TRACE(type);
    double errors[2] = {0, 0};
    for (int weighted = 0; weighted <= 1; ++weighted) {
      TearDown();
      SetUp();
      const std::string item = weighted ? "RESOLVE (exp(3*x), 2)\n" : "RESOLVE (exp(3*x))\n";
      problem(
          square_script("SELECT ORDER=1\n", "  u\n", "  u = 1\n", "  u: div(grad(u)) = 0\n" + item),
          6);
      pd().errlim = 1e-6;
      pd().resolvetype = type;
      pd().initial_val(0);
      mesh_->measure.resize(mesh_->ncells, mesh_->ncells);
      mesh_->measure.fill(0.0);
      Evaluator* ev = Evaluator::get_mesh_evaluator(mesh_.get(), set_.get(), -1, 0);
      errors[weighted] = pd().resolve(*ev);
      Evaluator::release_evaluator(ev);
    }
    EXPECT_GT(errors[0], 0);
    EXPECT_NEAR(errors[1], 2 * errors[0], 1e-9 * errors[0]);
  }
}
