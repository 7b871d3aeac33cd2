// Element forms on a loaded cell: quadrature weights (measures, side
// lengths, the divergence theorem), element stiffness matrices against
// their exact values and an independent quadrature, element Jacobians
// against finite differences of element residuals, and field values of a
// solution in the element space.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/pde_data.h"
#include "equations/element.h"
#include "equations/fit_list.h"
#include "equations/formulas.h"
#include "equations/tests/evaluator_fixture.h"
#include "expr/tree.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/tests/test_meshes.h"
#include "solvers/quad_rule.h"
#include "solvers/solution_set.h"
#include "solvers/variable_list.h"

namespace {

// ---- trees in the shapes the weak forms give ----

Tree* num(double v) { return new Tree(v); }
Tree* un(int op, Tree* a) {
  Tree* t = new Tree(op);
  t->set_leaf(1, a);
  return t;
}
Tree* un_indexed(int op, int index, Tree* a) {
  Tree* t = un(op, a);
  t->index = index;
  return t;
}
Tree* binary(int op, Tree* a, Tree* b) {
  Tree* t = new Tree(op);
  t->set_leaf(1, a);
  t->set_leaf(2, b);
  return t;
}
Tree* add(Tree* a, Tree* b) { return binary(TreeOp::addop, a, b); }
Tree* sub(Tree* a, Tree* b) { return binary(TreeOp::subop, a, b); }
Tree* mul(Tree* a, Tree* b) { return binary(TreeOp::mulop, a, b); }
// Variable 1 or one of its derivatives.
Tree* u(int dc = 0) {
  Tree* t = new Tree(TreeOp::varble, 1);
  t->dc1 = static_cast<uint8_t>(dc);
  return t;
}
// The trial basis functions or one of their derivatives.
Tree* phi(int dc = 0) {
  Tree* t = new Tree(TreeOp::febasis, 1);
  t->dc1 = static_cast<uint8_t>(dc);
  return t;
}
// A volume Galerkin term: weight kind 1 (the basis function) or, with a
// coordinate, the basis function's derivative along it.
Tree* integral(Tree* e, int dc = 0) {
  Tree* t = new Tree(TreeOp::integral, 1);
  t->set_leaf(1, e);
  t->dc1 = static_cast<uint8_t>(dc);
  return t;
}
Tree* bintegral(Tree* e, int dc) {
  Tree* t = new Tree(TreeOp::bintegral, 0);
  t->set_leaf(1, e);
  t->dc1 = static_cast<uint8_t>(dc);
  return t;
}
Tree* coord(int c) { return new Tree(TreeOp::coordop, c); }
Tree* leaf(int op) { return new Tree(op); }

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

class ElementFormsTest : public EvaluatorFixture {
 public:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
  }
  void SetUp() override {
    EvaluatorFixture::SetUp();
    for (int k = 0; k < 3; ++k) saved_rules_[k] = problem_->quadratures[k];
  }
  void TearDown() override {
    for (int k = 0; k < 3; ++k) problem_->quadratures[k] = saved_rules_[k];
    if (ev_) Evaluator::release_evaluator(ev_);
    ev_ = nullptr;
    for (Tree* t : trees_) Free_Tree(t);
    EvaluatorFixture::TearDown();
  }

  Tree* keep(Tree* t) {
    trees_.push_back(t);
    return t;
  }
  void rules(int volume, int side, int leg, int dim) {
    rules_[0] = std::make_unique<QuadRule>(dim, volume);
    rules_[1] = std::make_unique<QuadRule>(dim - 1, side);
    rules_[2] = std::make_unique<QuadRule>(1, leg);
    for (int k = 0; k < 3; ++k) problem_->quadratures[k] = rules_[k].get();
  }
  // One triangle (or the given mesh) numbered for a basis of that order.
  void triangle(int order, const DPoint3& a, const DPoint3& b, const DPoint3& c) {
    mesh_ = std::make_unique<CompMesh>(nullptr, 1, 1);
    mesh_->set_cell_type(2, 1, 1);
    mesh_->new_node(a, 0);
    mesh_->new_node(b, 0);
    mesh_->new_node(c, 0);
    mesh_->make_triangle(1, 2, 3, 1);
    mesh_->resolve_nabors2();
    mesh_->build_side_lists(true);
    mesh_->set_basis(2, order, 1);
    mesh_->build_coefficients(2);
  }
  void two_tets(int order) {
    mesh_ = std::make_unique<CompMesh>(nullptr, 1, 1);
    build_two_tets(*mesh_);
    mesh_->resolve_nabors3(0);
    mesh_->build_side_lists(false);
    mesh_->build_leg_lists(true);
    mesh_->set_basis(3, order, 1);
    mesh_->build_coefficients(3);
  }
  // Takes an evaluator on the mesh with one variable of solution values.
  Evaluator& load(int cell) {
    if (!ev_) {
      set_ = std::make_unique<SolutionSet>(1, 0, true);
      counts_.resize(1, 1);
      counts_[1] = 20;
      set_->cofnum = &counts_;
      set_->values[1].resize(mesh_->meshdof, mesh_->meshdof);
      set_->values[1].fill(0);
      ev_ = Evaluator::get_mesh_evaluator(mesh_.get(), set_.get(), -1, 0);
    }
    mesh_->load_element(ev_->element, cell);
    ev_->volume_weights();
    ev_->surface_weights();
    return *ev_;
  }
  // Coefficient i of the loaded cell.
  double& coefficient(int i) { return set_->values[1][ev_->element->ecofix[i]]; }

  QuadRule* saved_rules_[3] = {};
  std::unique_ptr<QuadRule> rules_[3];
  std::unique_ptr<CompMesh> mesh_;
  std::unique_ptr<SolutionSet> set_;
  BVector counts_;
  Evaluator* ev_ = nullptr;
  std::vector<Tree*> trees_;
};

// The stiffness integrand: grad(test) . grad(trial).
Tree* stiffness(int dim) {
  Tree* t = integral(phi(1), 1);
  for (int c = 2; c <= dim; ++c) t = add(t, integral(phi(c), c));
  return t;
}

}  // namespace

// ∫1 over a cell is its measure, a side integral of 1 the side's length or
// area, the closed boundary integral of n is 0 and that of x·n is d·|K|:
// on a slanted triangle, a tetrahedron and a curved-free line.
TEST_F(ElementFormsTest, MeasuresAndTheDivergenceTheorem) {
  rules(7, 3, 3, 2);
  triangle(2, {0.2, 0.1, 0}, {1.7, 0.4, 0}, {0.6, 1.3, 0});
  Evaluator& e = load(1);
  const double area = 0.5 * ((1.7 - 0.2) * (1.3 - 0.1) - (0.6 - 0.2) * (0.4 - 0.1));
  Tree* one = keep(num(1));
  EXPECT_NEAR(e.vol_integrate(one, true), area, 1e-12);
  EXPECT_NEAR(e.element->area, area, 1e-12);
  const DPoint3 p[4] = {{0, 0, 0}, {0.2, 0.1, 0}, {1.7, 0.4, 0}, {0.6, 1.3, 0}};
  Tree* nx = keep(leaf(TreeOp::unormx));
  Tree* ny = keep(leaf(TreeOp::unormy));
  Tree* xn = keep(add(mul(coord(1), leaf(TreeOp::unormx)), mul(coord(2), leaf(TreeOp::unormy))));
  Tree* bn = keep(add(bintegral(num(1), 1), bintegral(num(1), 2)));
  double sum_nx = 0, sum_ny = 0, sum_xn = 0, sum_w = 0;
  for (int s = 1; s <= 3; ++s) {
    // Side s is opposite node s.
    const DPoint3& a = p[s % 3 + 1];
    const DPoint3& b = p[(s + 1) % 3 + 1];
    EXPECT_NEAR(e.side_integrate(one, s, true), std::hypot(a.x - b.x, a.y - b.y), 1e-12) << s;
    sum_nx += e.side_integrate(nx, s, true);
    sum_ny += e.side_integrate(ny, s, true);
    sum_xn += e.side_integrate(xn, s, true);
    // The weighted normals of the points: bintegral's dc1 picks them.
    sum_w += e.side_integrate(bn, s, false);
  }
  EXPECT_NEAR(sum_nx, 0, 1e-12);
  EXPECT_NEAR(sum_ny, 0, 1e-12);
  EXPECT_NEAR(sum_w, 0, 1e-12);
  EXPECT_NEAR(sum_xn, 2 * area, 1e-12);
  // Off a boundary side, the normal has no meaning.
  Raised r = capture([&] { e.eval(nx); });
  EXPECT_NE(r.message.find("NORMAL must be Evaluated on a Boundary."), std::string::npos);
  Evaluator::release_evaluator(ev_);
  ev_ = nullptr;

  rules(5, 7, 3, 3);
  two_tets(1);
  Evaluator& t = load(1);
  EXPECT_NEAR(t.vol_integrate(one, true), std::fabs(t.element->straight_measure()), 1e-12);
  Tree* nz = keep(leaf(TreeOp::unormz));
  Tree* xn3 = keep(add(add(mul(coord(1), leaf(TreeOp::unormx)), mul(coord(2), leaf(TreeOp::unormy))),
                       mul(coord(3), leaf(TreeOp::unormz))));
  double n3[3] = {0, 0, 0}, x3 = 0, faces = 0;
  for (int s = 1; s <= 4; ++s) {
    n3[0] += t.side_integrate(nx, s, true);
    n3[1] += t.side_integrate(ny, s, true);
    n3[2] += t.side_integrate(nz, s, true);
    x3 += t.side_integrate(xn3, s, true);
    faces += t.side_integrate(one, s, true);
  }
  for (double c : n3) EXPECT_NEAR(c, 0, 1e-12);
  const double volume = t.vol_integrate(one, true);
  EXPECT_NEAR(x3, 3 * volume, 1e-12);
  EXPECT_GT(faces, 0);
  // A leg integral of 1 is the leg's length.
  for (int l = 1; l <= 6; ++l) {
    t.leg_weights(l);
    EXPECT_GT(t.leg_integrate(one, l, true), 0.99) << l;
  }
}

// The element stiffness of the P1 Laplacian on the reference right
// triangle; P2 and P3 against a collapsed Gauss product rule evaluated
// with the same basis.
TEST_F(ElementFormsTest, LaplacianStiffness) {
  rules(3, 2, 2, 2);
  triangle(1, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  Evaluator& e = load(1);
  DMatrix k;
  e.vol_jacobian(k, keep(stiffness(2)));
  const double expected[3][3] = {{1, -0.5, -0.5}, {-0.5, 0.5, 0}, {-0.5, 0, 0.5}};
  ASSERT_EQ(k.I, 3);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_NEAR(k(i, j), expected[i - 1][j - 1], 1e-15) << i << j;
  Evaluator::release_evaluator(ev_);
  ev_ = nullptr;

  for (int order : {2, 3}) {
    rules(13, 3, 3, 2);
    triangle(order, {0.1, 0.0, 0}, {1.2, 0.3, 0}, {0.3, 0.9, 0});
    Evaluator& f = load(1);
    DMatrix m;
    f.vol_jacobian(m, keep(stiffness(2)));
    const int n = f.element->NCOF;
    ASSERT_EQ(m.I, n);
    // Independent: a 6 x 6 collapsed Gauss rule over the reference triangle.
    std::vector<double> gx, gw;
    gauss01(6, gx, gw);
    DMatrix ref(n, n);
    Locator& loc = f.element->locator;
    for (size_t a = 0; a < gx.size(); ++a)
      for (size_t b = 0; b < gx.size(); ++b) {
        const double s = gx[a], t = gx[b] * (1 - gx[a]);
        const double w = gw[a] * gw[b] * (1 - gx[a]);
        const double L[4] = {s, t, 1 - s - t, 0};
        loc.set_local(L);
        loc.basis_gradients();
        const double jac = 2 * loc.measure;  // the reference triangle has area 1/2
        for (int i = 1; i <= n; ++i)
          for (int j = 1; j <= n; ++j)
            ref(i, j) += w * jac * (loc.bx[i] * loc.bx[j] + loc.by[i] * loc.by[j]);
      }
    double worst = 0, largest = 0;
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) {
        worst = std::max(worst, std::fabs(m(i, j) - ref(i, j)));
        largest = std::max(largest, std::fabs(ref(i, j)));
      }
    EXPECT_LT(worst, 1e-12 * largest) << "order " << order;
    // A constant (the vertex functions, 1 each) has no gradient.
    for (int i = 1; i <= n; ++i)
      EXPECT_NEAR(m(i, 1) + m(i, 2) + m(i, 3), 0, 1e-12 * largest) << order << " row " << i;
    Evaluator::release_evaluator(ev_);
    ev_ = nullptr;
  }
}

// Element Jacobians of nonlinear integrands against central differences
// of the element residual, on a P2 triangle.
TEST_F(ElementFormsTest, JacobiansMatchDifferencedResiduals) {
  struct Case {
    const char* name;
    std::function<Tree*()> residual;
    std::function<Tree*()> jacobian;
  } cases[] = {
      {"(1+u^2) grad u . grad v",
       [] {
         Tree* k = add(num(1), mul(u(), u()));
         return add(integral(mul(k, u(1)), 1), integral(mul(add(num(1), mul(u(), u())), u(2)), 2));
       },
       [] {
         auto part = [](int c) {
           return integral(add(mul(mul(num(2), mul(u(), phi())), u(c)),
                               mul(add(num(1), mul(u(), u())), phi(c))),
                           c);
         };
         return add(part(1), part(2));
       }},
      {"u^3 v", [] { return integral(mul(u(), mul(u(), u()))); },
       [] { return integral(mul(num(3), mul(mul(u(), u()), phi()))); }},
      {"exp(u) dx(u) v - u v", [] { return sub(integral(mul(un(TreeOp::expop, u()), u(1))), integral(u())); },
       [] {
         return sub(integral(add(mul(mul(un(TreeOp::expop, u()), phi()), u(1)),
                                 mul(un(TreeOp::expop, u()), phi(1)))),
                    integral(phi()));
       }},
      {"u/(2+u^2) dy(v)",
       [] { return integral(binary(TreeOp::divop, u(), add(num(2), mul(u(), u()))), 2); },
       [] {
         // d/du [u/(2+u^2)] = (2 - u^2)/(2+u^2)^2
         Tree* d = add(num(2), mul(u(), u()));
         Tree* d2 = add(num(2), mul(u(), u()));
         return integral(mul(binary(TreeOp::divop, sub(num(2), mul(u(), u())), mul(d, d2)), phi()), 2);
       }},
      {"(1+u^2)^2 dx(u) dx(v), through a common subexpression",
       [] {
         Tree* def = new Tree(TreeOp::subdef, 1);
         def->set_leaf(1, add(num(1), mul(u(), u())));
         return integral(mul(mul(def, new Tree(TreeOp::subref, 1)), u(1)), 1);
       },
       [] {
         Tree* def = new Tree(TreeOp::subdef, 1);
         def->set_leaf(1, add(num(1), mul(u(), u())));
         Tree* a = mul(mul(def, new Tree(TreeOp::subref, 1)), phi(1));
         Tree* b = mul(mul(num(4), mul(new Tree(TreeOp::subref, 1), mul(u(), phi()))), u(1));
         return integral(add(a, b), 1);
       }},
      {"X sin(u) + Y", [] { return integral(add(mul(coord(1), un(TreeOp::sinop, u())), coord(2))); },
       [] { return integral(mul(mul(coord(1), un(TreeOp::cosop, u())), phi())); }},
  };
  rules(7, 3, 3, 2);
  triangle(2, {0.1, 0.0, 0}, {1.2, 0.3, 0}, {0.3, 0.9, 0});
  Evaluator& e = load(1);
  const int n = e.element->NCOF;
  for (int i = 1; i <= n; ++i) coefficient(i) = 0.3 + 0.2 * std::sin(1.7 * i);
  for (const Case& c : cases) {
    Tree* r = keep(c.residual());
    Tree* j = keep(c.jacobian());
    DMatrix jm;
    e.vol_jacobian(jm, j);
    ASSERT_EQ(jm.I, n) << c.name;
    DVector plus, minus;
    double worst = 0, scale = 0;
    const double h = 1e-6;
    for (int col = 1; col <= n; ++col) {
      const double saved = coefficient(col);
      coefficient(col) = saved + h;
      e.element->cslices_source = nullptr;
      e.vol_galerkin(plus, r);
      coefficient(col) = saved - h;
      e.element->cslices_source = nullptr;
      e.vol_galerkin(minus, r);
      coefficient(col) = saved;
      e.element->cslices_source = nullptr;
      for (int row = 1; row <= n; ++row) {
        const double fd = (plus[row] - minus[row]) / (2 * h);
        worst = std::max(worst, std::fabs(fd - jm(row, col)));
        scale = std::max(scale, std::fabs(jm(row, col)));
      }
    }
    EXPECT_GT(scale, 1e-3) << c.name;
    EXPECT_LT(worst, 1e-7 * std::max(1.0, scale)) << c.name;

    // The whole-rule forms agree with the point-by-point sums.
    DMatrix pj, one;
    pj.Resize(n, n, n);
    DVector pr, a;
    pr.resize(n, n);
    pr.fill(0);
    for (int q = 1; q <= e.volume_points; ++q) {
      e.current = &e.quad_locator(Evaluator::kVolumeQuad, q);
      e.quad_index = static_cast<uint8_t>(q);
      const double w = e.quad_point(Evaluator::kVolumeQuad, q).weight[0];
      e.eval_vj(one, j);
      for (int r1 = 1; r1 <= n; ++r1)
        for (int c1 = 1; c1 <= n; ++c1) pj(r1, c1) += w * one(r1, c1);
      e.eval_vg(a, r);
      for (int r1 = 1; r1 <= n; ++r1) pr[r1] += w * a[r1];
    }
    e.current = &e.element->locator;
    e.quad_index = 0;
    DVector res;
    e.vol_galerkin(res, r);
    for (int r1 = 1; r1 <= n; ++r1) {
      EXPECT_NEAR(res[r1], pr[r1], 1e-13 * std::max(1.0, std::fabs(pr[r1]))) << c.name;
      for (int c1 = 1; c1 <= n; ++c1)
        EXPECT_NEAR(jm(r1, c1), pj(r1, c1), 1e-13 * std::max(1.0, scale)) << c.name;
    }
  }
}

// The whole-rule residual reads a field's first derivatives from the
// points' basis gradients: to the bit the sums of the point-by-point
// derivative times weight and test function, in point order, alone, in a
// product after the field's value, and against each kind of test function.
TEST_F(ElementFormsTest, WholeRuleFirstDerivativesAreThePointSums) {
  const struct {
    int axis, test;
    bool product;
  } cases[] = {{1, 0, false}, {2, 0, false}, {1, 1, false}, {2, 1, false},
               {1, 2, false}, {2, 2, true},  {1, 0, true}};
  rules(7, 3, 3, 2);
  triangle(2, {0.1, 0.0, 0}, {1.2, 0.3, 0}, {0.3, 0.9, 0});
  Evaluator& e = load(1);
  const int n = e.element->NCOF;
  for (int i = 1; i <= n; ++i) coefficient(i) = 0.3 + 0.2 * std::sin(1.7 * i);
  for (const auto& c : cases) {
    load(1);
    Tree* r = keep(integral(c.product ? mul(u(), u(c.axis)) : u(c.axis), c.test));
    DVector res;
    e.vol_galerkin(res, r);
    ASSERT_EQ(res.size(), n);
    const DVector& slice = e.element->CSLICES[1];
    std::vector<double> sum(static_cast<size_t>(n) + 1, 0.0);
    for (int q = 1; q <= e.volume_points; ++q) {
      Locator& l = e.quad_locator(Evaluator::kVolumeQuad, q);
      double v = l.derivative(c.axis, 0, 0, slice);
      if (c.product) v = l.derivative(0, 0, 0, slice) * v;
      l.basis_gradients();
      const DVector& t = c.test == 0 ? l.b : c.test == 1 ? l.bx : l.by;
      const double a = e.quad_point(Evaluator::kVolumeQuad, q).weight[0] * v;
      for (int i = 1; i <= n; ++i) sum[static_cast<size_t>(i)] += a * t[i];
    }
    for (int i = 1; i <= n; ++i)
      EXPECT_EQ(std::bit_cast<uint64_t>(res[i]), std::bit_cast<uint64_t>(sum[static_cast<size_t>(i)]))
          << "axis " << c.axis << " test " << c.test << (c.product ? " product" : "") << " entry "
          << i << ": " << res[i] << " against " << sum[static_cast<size_t>(i)];
  }
}

// A solution in the element space: its values and first and second
// derivatives at points of the cell reproduce the polynomial it was made
// from.
TEST_F(ElementFormsTest, FieldValuesAndDerivativesOfTheElementSpace) {
  rules(7, 3, 3, 2);
  triangle(2, {0.1, 0.0, 0}, {1.2, 0.3, 0}, {0.3, 0.9, 0});
  Evaluator& e = load(1);
  const int n = e.element->NCOF;
  auto p = [](double x, double y) { return 1 + 2 * x - y + 0.5 * x * x + 3 * x * y - y * y; };
  // Coefficients by collocation at n points of the cell.
  const double pts[6][3] = {{1, 0, 0},     {0, 1, 0},     {0, 0, 1},
                            {0.5, 0.5, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}};
  ASSERT_EQ(n, 6);
  std::vector<std::vector<double>> a(n, std::vector<double>(n + 1));
  Locator& loc = e.element->locator;
  for (int k = 0; k < n; ++k) {
    const double L[4] = {pts[k][0], pts[k][1], pts[k][2], 0};
    loc.set_local(L);
    loc.evaluate_basis();
    for (int i = 0; i < n; ++i) a[k][i] = loc.b[i + 1];
    a[k][n] = p(loc.x, loc.y);
  }
  for (int c = 0; c < n; ++c) {
    int piv = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[piv][c])) piv = r;
    std::swap(a[c], a[piv]);
    for (int r = 0; r < n; ++r) {
      if (r == c) continue;
      const double f = a[r][c] / a[c][c];
      for (int k = c; k <= n; ++k) a[r][k] -= f * a[c][k];
    }
  }
  for (int i = 0; i < n; ++i) coefficient(i + 1) = a[i][n] / a[i][i];
  e.element->cslices_source = nullptr;

  Tree* value = keep(u());
  Tree* dx = keep(u(1));
  Tree* dy = keep(u(2));
  Tree* dxy = keep(u(1));
  dxy->dc2 = 2;
  Tree* dyy = keep(u(2));
  dyy->dc2 = 2;
  const DPoint3 where[] = {{0.4, 0.3, 0}, {0.5, 0.2, 0}, {0.3, 0.6, 0}, {1.1, 0.3, 0}};
  for (const DPoint3& q : where) {
    EXPECT_NEAR(e.eval_root_p3(value, q), p(q.x, q.y), 1e-13);
    EXPECT_NEAR(e.eval(dx), 2 + q.x + 3 * q.y, 1e-12);
    EXPECT_NEAR(e.eval(dy), -1 + 3 * q.x - 2 * q.y, 1e-12);
    EXPECT_NEAR(e.eval(dxy), 3, 1e-10);
    EXPECT_NEAR(e.eval(dyy), -2, 1e-10);
  }
  // The volume residual of u·v reproduces ∫p·φ as the quadrature gives it.
  DVector res;
  e.vol_galerkin(res, keep(integral(u())));
  DVector direct;
  direct.resize(n, n);
  direct.fill(0);
  for (int q = 1; q <= e.volume_points; ++q) {
    Locator& l = e.quad_locator(Evaluator::kVolumeQuad, q);
    const double w = e.quad_point(Evaluator::kVolumeQuad, q).weight[0];
    for (int i = 1; i <= n; ++i) direct[i] += w * p(l.x, l.y) * l.b[i];
  }
  for (int i = 1; i <= n; ++i) EXPECT_NEAR(res[i], direct[i], 1e-13) << i;
}

// Basis-array rules: constants fill the test vector, a zero Jacobian
// leaves the matrix zero, 2/0 raises in a basis array.
TEST_F(ElementFormsTest, BasisArrayRules) {
  rules(3, 2, 2, 2);
  triangle(1, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  Evaluator& e = load(1);
  DVector r;
  e.vol_galerkin(r, keep(integral(num(6))));
  for (int i = 1; i <= 3; ++i) EXPECT_NEAR(r[i], 1.0, 1e-14);  // 6 * |K| / 3
  DMatrix m;
  e.vol_jacobian(m, keep(leaf(TreeOp::realzero)));
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(m(i, j), 0);
  Raised x = capture([&] { e.vol_jacobian(m, keep(integral(binary(TreeOp::divop, num(2), mul(phi(), num(0)))))); });
  EXPECT_NE(x.message.find("DIVIDE BY ZERO"), std::string::npos) << x.message;
  EXPECT_EQ(e.vectors_taken, 0);
  EXPECT_EQ(e.current, &e.element->locator);
  // A side Jacobian of a flux h·u: h ∫ φ_i φ_j over the side.
  DMatrix s;
  e.surf_jacobian(s, keep(bintegral(mul(num(2), phi()), 0)), 3);  // side 3: nodes 1-2
  EXPECT_NEAR(s(1, 1), 2.0 / 3, 1e-12);
  EXPECT_NEAR(s(1, 2), 1.0 / 3, 1e-12);
  EXPECT_NEAR(s(3, 3), 0, 1e-12);
  // Quadrature rules must exist.
  problem_->quadratures[0] = nullptr;
  Raised q = capture([&] { e.volume_weights(); });
  EXPECT_NE(q.message.find("Quadrature has not been initialized!"), std::string::npos);
}

// The upwind parameter's branches.
TEST(UpwindParameter, Branches) {
  double cap = -1;
  EXPECT_EQ(Evaluator::alpha_opt(1, 0, 1, 0, &cap), 0);
  EXPECT_EQ(cap, 0);
  EXPECT_DOUBLE_EQ(Evaluator::alpha_opt(0.1, 20, 1, 0), 1 - 2 * 0.1 / 20);
  const double pe = 0.05;  // f h / 2k
  EXPECT_NEAR(Evaluator::alpha_opt(1, 0.1, 1, 0), pe / 3 * (1 - pe * pe / 15), 1e-15);
  const double a = Evaluator::alpha_opt(1, 4, 1, 0);  // Pe = 2
  EXPECT_NEAR(a, 1 / std::tanh(2.0) - 0.5, 1e-14);
  EXPECT_NEAR(Evaluator::alpha_opt(1, 4, 1, 0.01, &cap), 0.04, 1e-15);
  EXPECT_NEAR(cap, 0.04, 1e-15);
}

// The problem's and the solution's other leaves on a loaded cell: globals,
// time derivatives, earlier levels, steps, modes and eigenvalues, cell
// sizes, activity by region, and the normal and tangent functions at a
// side point.
TEST_F(ElementFormsTest, SolutionAndProblemLeaves) {
  rules(3, 2, 2, 2);
  triangle(1, {0, 0, 0}, {2, 0, 0}, {0, 1, 0});
  Evaluator& e = load(1);
  for (int i = 1; i <= 3; ++i) coefficient(i) = i;  // u = 1 + x/2 + 2y
  set_->derivatives[1].resize(mesh_->meshdof, mesh_->meshdof);
  set_->derivatives[1].fill(0.5);
  set_->gvalues.resize(2, 2);
  set_->gvalues[1] = 7;
  set_->gvalues[2] = 8;
  set_->gderivatives.resize(2, 2);
  set_->gderivatives[2] = -3;
  problem_->last_variable = 3;  // variable 1, globals 2 and 3
  problem_->nglobals = 2;
  SolutionSet older(1, 0, false);
  older.cofnum = &counts_;
  older.values[1].resize(mesh_->meshdof, mesh_->meshdof);
  older.values[1].fill(4);
  problem_->solutions[2] = &older;
  problem_->time1 = 3;
  problem_->time2 = 2.5;
  problem_->time3 = 2.25;
  problem_->deltat = 0.75;
  problem_->time_derivative_weight = 1.5;
  problem_->eigenvalues_real.resize(2, 2);
  problem_->eigenvalues_imag.resize(2, 2);
  problem_->eigenvalues_real[2] = 9;
  problem_->eigenvalues_imag[2] = -2;
  problem_->current_mode = 2;

  Tree* older_u = keep(u());
  older_u->op = TreeOp::oldvarble;
  older_u->idat = 2;
  auto indexed = [&](int op, int index) { return keep(new Tree(op, index)); };
  e.element->locator.localize({0.5, 0.25, 0});
  struct Case {
    Tree* tree;
    double expected;
  } cases[] = {
      {keep(u()), 1 + 0.5 * 0.5 + 2 * 0.25},
      {keep(u(1)), 0.5},
      {indexed(TreeOp::vardot, 1), 0.5},
      {older_u, 4},
      {indexed(TreeOp::globalvar, 2), 7},
      {indexed(TreeOp::globaldot, 3), -3},
      {indexed(TreeOp::deltat, 0), 0.75},
      {indexed(TreeOp::deltat, 1), 0.5},
      {indexed(TreeOp::deltat, 2), 0.25},
      {keep(leaf(TreeOp::dotwate)), 1.5},
      {keep(leaf(TreeOp::mode)), 2},
      {keep(leaf(TreeOp::Rlambda)), 9},
      {keep(leaf(TreeOp::Ilambda)), -2},
      {keep(leaf(TreeOp::celldx2)), 4 + 0},
      {keep(leaf(TreeOp::cellsize)), std::sqrt(4.0 + 2.0)},
      // Elements of arrays: variable 1 as element 1 of the array from 1,
      // global 2 (position 3) as element 2 of the array from position 2.
      {keep(un_indexed(TreeOp::varrayix, 1, new Tree(1.0))), 1 + 0.5 * 0.5 + 2 * 0.25},
      {keep(un_indexed(TreeOp::garrayix, 2, new Tree(2.0))), 8},
      {keep(un_indexed(TreeOp::garrayix, 2, new Tree(5.0))), 0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(e.eval(c.tree), c.expected) << c.tree->op;
  DComplex z{0, 0};
  Tree* lambda = keep(leaf(TreeOp::Lambda));
  lambda->valclass = ValClass::Complex;
  e.eval_complex(z, lambda);
  EXPECT_EQ(z.re, 9);
  EXPECT_EQ(z.im, -2);
  problem_->solutions[2] = nullptr;

  // Inactive in the cell's region: the value is 0.
  // The coupling of equations is no activity table: a variable whose
  // equation is uncoupled from variable 1 still has its values.
  problem_->bmatrix.Resize(1, 1, 1);
  problem_->bmatrix(1, 1) = 0;
  e.element->locator.localize({0.5, 0.25, 0});
  EXPECT_GT(e.eval(keep(u())), 0);
  problem_->varactive.Resize(1, 1, 1);
  problem_->varactive(1, 1) = 0;
  EXPECT_EQ(e.eval(keep(u())), 0);
  problem_->varactive(1, 1) = 1;
  EXPECT_GT(e.eval(keep(u())), 0);

  // On side 2 (nodes 3 and 1, the y axis): the outward normal is -x.
  Locator& side = e.quad_locator(Evaluator::kSideQuad + 1, 1);
  e.current = &side;
  DPoint3 n;
  Tree* normal = keep(leaf(TreeOp::unormop));
  normal->valclass = ValClass::Vector;
  e.eval_vec(n, normal);
  EXPECT_NEAR(n.x, -1, 1e-15);
  EXPECT_NEAR(n.y, 0, 1e-15);
  Tree* v = keep(new Tree(3.0, 4.0, 0.0));
  v->valclass = ValClass::Vector;
  Tree* vn = keep(un(TreeOp::vncomp, copy_tree(v)));
  Tree* vt = keep(un(TreeOp::vtcomp, copy_tree(v)));
  EXPECT_NEAR(e.eval(vn), -3, 1e-14);
  EXPECT_NEAR(std::fabs(e.eval(vt)), 4, 1e-14);
  const double tx = e.eval(keep(leaf(TreeOp::utanx))), ty = e.eval(keep(leaf(TreeOp::utany)));
  EXPECT_NEAR(tx * tx + ty * ty, 1, 1e-14);
  EXPECT_NEAR(tx * 3 + ty * 4, e.eval(vt), 1e-14);
  e.current = &e.element->locator;
}

// TIMERROR: index 0 is the step's error norm, a component's index its own
// time error as the step measured it.
TEST_F(ElementFormsTest, TimeErrorsOfTheStepAndOfAComponent) {
  rules(3, 2, 2, 2);
  triangle(1, {0, 0, 0}, {2, 0, 0}, {0, 1, 0});
  Evaluator& e = load(1);
  problem_->rmsterr = 2.5e-4;
  // The test owns the records (no destroy hook is registered here).
  auto list = std::make_unique<VariableList>();
  list->add_variable(nullptr, TextLoc(), 1);
  list->add_variable(nullptr, TextLoc(), 2);
  list->at(1)->last_time_error = 1e-5;
  list->at(2)->last_time_error = 3e-6;
  struct Lend {
    PDEData& p;
    ~Lend() { p.variables = nullptr; }
  } lend{*problem_};
  problem_->variables = list.get();
  e.element->locator.localize({0.5, 0.25, 0});
  EXPECT_DOUBLE_EQ(e.eval(keep(new Tree(TreeOp::timerror, 0))), 2.5e-4);
  EXPECT_DOUBLE_EQ(e.eval(keep(new Tree(TreeOp::timerror, 1))), 1e-5);
  EXPECT_DOUBLE_EQ(e.eval(keep(new Tree(TreeOp::timerror, 2))), 3e-6);
}

// Streamline upwinding: a still flow leaves the test functions plain; a
// flow along x adds c'·(v·grad φ), c' = c·0.5·UPFACTOR·h·α/f/d, and the
// upwinded Galerkin terms use plain plus increment.
TEST_F(ElementFormsTest, UpwindTestFunctions) {
  rules(3, 2, 2, 2);
  triangle(1, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  Evaluator& e = load(1);
  problem_->upfactor = 1;
  auto vec = [&](double a, double b) {
    Tree* t = keep(new Tree(a, b, 0.0));
    t->valclass = ValClass::Vector;
    return t;
  };
  Tree* diffusion = vec(0.01, 0.01);
  e.upwind_weights(diffusion, vec(0, 0), false, 1);
  for (int q = 1; q <= e.volume_points; ++q) {
    const QuadPointWeights& w = e.quad_point(Evaluator::kVolumeQuad, q);
    for (int i = 1; i <= 3; ++i) {
      EXPECT_EQ(w.test[1][i], 0);
      EXPECT_EQ(w.test[2][i], w.test[0][i]);
    }
  }
  e.upwind_weights(diffusion, vec(2, 0), false, 1);
  const double alpha = Evaluator::alpha_opt(0.01, 2, 1, 0);
  EXPECT_NEAR(alpha, 0.99, 1e-15);
  const double cp = 0.5 * 1 * alpha / 2 / 2;
  const double bx[3] = {-1, 1, 0};  // x-derivatives of the three P1 functions
  Tree* upwinded = keep(integral(num(1)));
  upwinded->index = 3;
  DVector r;
  e.vol_galerkin(r, upwinded);
  for (int q = 1; q <= e.volume_points; ++q) {
    const QuadPointWeights& w = e.quad_point(Evaluator::kVolumeQuad, q);
    for (int i = 1; i <= 3; ++i) {
      EXPECT_NEAR(w.test[1][i], cp * 2 * bx[i - 1], 1e-14) << q << i;
      EXPECT_NEAR(w.test[2][i], w.test[0][i] + w.test[1][i], 1e-15);
    }
  }
  // ∫(φ_i + c'·2·∂xφ_i) over the cell: |K|/3 + c'·2·∂xφ_i·|K|.
  for (int i = 1; i <= 3; ++i) EXPECT_NEAR(r[i], 0.5 / 3 + cp * 2 * bx[i - 1] * 0.5, 1e-12) << i;
}

// Integral derivatives: a volume integral over the cell's region set and a
// boundary integral over the record's tagged sides (halved on a halving
// tag), one entry per coefficient.
TEST_F(ElementFormsTest, IntegralDerivatives) {
  rules(3, 2, 2, 2);
  triangle(1, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  Evaluator& e = load(1);
  BitVector regions;
  regions.resize(1, 1);
  regions.set(1);
  e.integral_regions = &regions;
  DVector r;
  e.unweighted_integral(r, keep(integral(phi())));
  for (int i = 1; i <= 3; ++i) EXPECT_NEAR(r[i], 0.5 / 3, 1e-12) << i;
  regions.clear(1);
  e.unweighted_integral(r, keep(integral(phi())));
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(r[i], 0) << i;
  e.integral_regions = nullptr;

  FitList* fits = problem_->formulas ? problem_->formulas->fits : nullptr;
  ASSERT_NE(fits, nullptr);
  const int k = fits->new_record();
  FitRecord* rec = fits->record(k);
  rec->regions.resize(1, 1);
  rec->regions.set(1);
  rec->edges.resize(8, 8);
  rec->edges.set(5);
  const int32_t side3 = e.element->esidix[3];  // nodes 1 and 2, on y = 0
  if (mesh_->sbdid.len < side3) mesh_->sbdid.resize(side3, side3);
  mesh_->sbdid[side3] = 5;
  Tree* b = keep(new Tree(TreeOp::bintegral, k));
  b->set_leaf(1, phi());
  e.unweighted_integral(r, b);
  EXPECT_NEAR(r[1], 0.5, 1e-12);
  EXPECT_NEAR(r[2], 0.5, 1e-12);
  EXPECT_NEAR(r[3], 0, 1e-12);
  rec->halvings.resize(8, 8);
  rec->halvings.set(5);
  e.unweighted_integral(r, b);
  EXPECT_NEAR(r[1], 0.25, 1e-12);
  b->dc1 = 2;  // weighted by the normal's y component: -1 on y = 0
  e.unweighted_integral(r, b);
  EXPECT_NEAR(r[2], -0.25, 1e-12);
}
