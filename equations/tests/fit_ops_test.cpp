// Fit records on meshes built in code: selections of regions, paths and
// faces against a hand-made domain, the integrals against known areas and
// lengths, FIT and SAVE fields, LUMP, VAL near and outside the mesh, the
// extremes and the time integral, and the record leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "base/service_thread_vector.h"
#include "control/pde_data.h"
#include "equations/element.h"
#include "equations/finder.h"
#include "equations/fit_list.h"
#include "equations/fit_ops.h"
#include "equations/formulas.h"
#include "equations/selector_list.h"
#include "equations/tests/evaluator_fixture.h"
#include "expr/tree.h"
#include "geometry/domain.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/tests/test_meshes.h"
#include "base/rt_exception.h"
#include "solvers/locator.h"
#include "solvers/quad_rule.h"
#include "solvers/solution_set.h"
#include "solvers/variable_list.h"
#include "solvers/sparse_matrix.h"

namespace {

// The domain of the 4 x 4 square: regions "left" (x < 2) and "right";
// edges 1 bottom-left, 2 bottom-right, 3 right, 4 top-right, 5 top-left,
// 6 left, 7 the interface x = 2; loops "outer" (1-6) and "east" (3).
constexpr int kEdgeLeft[8] = {0, 1, 2, 2, 2, 1, 1, 1};
constexpr int kEdgeRight[8] = {0, 0, 0, 0, 0, 0, 0, 2};

class FitOpsTest : public EvaluatorFixture {
 public:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
  }
  void SetUp() override {
    EvaluatorFixture::SetUp();
    register_fit_operations();
    for (int k = 0; k < 3; ++k) saved_rules_[k] = problem_->quadratures[k];
  }
  void TearDown() override {
    if (ev_) Evaluator::release_evaluator(ev_);
    ev_ = nullptr;
    for (int k = 0; k < 3; ++k) problem_->quadratures[k] = saved_rules_[k];
    mesh_.reset();
    domain_.reset();
    EvaluatorFixture::TearDown();
  }

  void rules(int dim) {
    rules_[0] = std::make_unique<QuadRule>(dim, dim == 2 ? 7 : 5);
    rules_[1] = std::make_unique<QuadRule>(dim - 1, dim == 2 ? 3 : 7);
    rules_[2] = std::make_unique<QuadRule>(1, 3);
    for (int k = 0; k < 3; ++k) problem_->quadratures[k] = rules_[k].get();
  }

  // n x n unit squares over [0, n]^2, two triangles each; the left half
  // region 1, the right half region 2; boundary sides carry the edge
  // numbers of the domain above (n even).
  void grid(int n, int order = 1) {
    rules(2);
    mesh_ = std::make_unique<CompMesh>(nullptr, 1, 1);
    CompMesh& m = *mesh_;
    m.set_cell_type(2, 1, 1);
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) m.new_node(DPoint3{double(i), double(j), 0}, 0);
    auto at = [n](int i, int j) { return 1 + i + (n + 1) * j; };
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const int r = 2 * i < n ? 1 : 2;
        m.make_triangle(at(i, j), at(i + 1, j), at(i + 1, j + 1), r);
        m.make_triangle(at(i, j), at(i + 1, j + 1), at(i, j + 1), r);
      }
    m.resolve_nabors2();
    m.build_side_lists(true);
    const double h = n / 2.0;
    for (int32_t c = 1; c <= m.ncells; ++c)
      for (int k = 1; k <= 3; ++k) {
        const DPoint3& a = m.pos[m.nodix(c, kTriSide[k][0])];
        const DPoint3& b = m.pos[m.nodix(c, kTriSide[k][1])];
        const DPoint3 mid{(a.x + b.x) / 2, (a.y + b.y) / 2, 0};
        int id = 0;
        if (mid.y == 0) id = mid.x < h ? 1 : 2;
        else if (mid.x == n) id = 3;
        else if (mid.y == n) id = mid.x > h ? 4 : 5;
        else if (mid.x == 0) id = 6;
        else if (a.x == h && b.x == h) id = 7;
        if (id) m.set_cell_side_bdid(c, k, id);
      }
    m.set_basis(2, order, 1);
    m.build_coefficients(2);
    square_domain();
  }

  void square_domain() {
    domain_ = std::make_unique<Domain>(problem_->handle, "square");
    Domain& d = *domain_;
    d.dimension = 2;
    for (const char* name : {"left", "right"}) {
      const int r = d.regions.add_region(includereg, 0, 0);
      d.regions[r]->name.assign_cstr(name);
      d.regionnames.push(d.regions[r]->name);
    }
    for (int e = 1; e <= 7; ++e) {
      d.edges.new_edge(0, 0, static_cast<const char*>(nullptr));
      d.edges[e]->left = kEdgeLeft[e];
      d.edges[e]->right = kEdgeRight[e];
      d.edges[e]->regions.push(kEdgeLeft[e]);
      if (kEdgeRight[e]) d.edges[e]->regions.push(kEdgeRight[e]);
    }
    const int outer = d.loops.new_loop();
    d.loops[outer]->name.assign_cstr("outer");
    for (int e = 1; e <= 6; ++e) d.loops.add_edge(outer, e);
    const int east = d.loops.new_loop();
    d.loops[east]->name.assign_cstr("east");
    d.loops.add_edge(east, 3);
  }

  Evaluator& ev() {
    if (!ev_) ev_ = Evaluator::get_mesh_evaluator(mesh_.get(), nullptr, -1, 0);
    return *ev_;
  }

  FitList& fits() { return *problem_->formulas->fits; }

  // A record of op over the expression and selector names.
  FitRecord& record(int op, const std::string& expr, std::vector<std::string> names = {}) {
    FitRecord& r = *fits().record(fits().new_record());
    r.op = op;
    r.main = read(expr);
    for (const auto& n : names) {
      BString s;
      s.assign_cstr(n.c_str());
      r.names.push(s);
    }
    r.problem = problem_->handle;
    return r;
  }

  double validated(FitRecord& r) {
    Fit::validate_fit(r, problem_->handle, ev());
    return r.value;
  }

  // The value of leaf op of record r at p in cell c.
  double leaf_at(int op, const FitRecord& r, int c, const DPoint3& p) {
    Tree* leaf = own(new Tree(op, r.index));
    mesh_->load_element(ev().element, c);
    ev().element->locator.localize(p);
    ev().current = &ev().element->locator;
    return ev().eval(leaf);
  }

  QuadRule* saved_rules_[3] = {};
  std::unique_ptr<QuadRule> rules_[3];
  std::unique_ptr<CompMesh> mesh_;
  std::unique_ptr<Domain> domain_;
  Evaluator* ev_ = nullptr;
};

}  // namespace

// Region integrals over the selections, the names ALL and a region's name,
// against the areas and first moments of the square's halves.
TEST_F(FitOpsTest, VolumeIntegralsOverRegions) {
  grid(4);
  struct Case {
    const char* expr;
    std::vector<std::string> names;
    double expected;
  } cases[] = {
      {"1", {}, 16}, {"1", {"ALL"}, 16}, {"1", {"left"}, 8}, {"X", {"right"}, 24}, {"X*Y", {}, 64},
  };
  for (const Case& c : cases) {
    FitRecord& r = record(TreeOp::volint, c.expr, c.names);
    SelectorList::find_regions(r, *domain_, TreeOp::volint);
    EXPECT_NEAR(validated(r), c.expected, 1e-10) << c.expr;
    EXPECT_TRUE(r.up_to_date);
  }
  // By number: region 2.
  FitRecord& r = record(TreeOp::volint, "1");
  r.selector_letter = 'R';
  r.selector = 2;
  SelectorList::find_regions(r, *domain_, TreeOp::volint);
  EXPECT_NEAR(validated(r), 8, 1e-10);
  // A record validated before any analysis resolves its selection from
  // the problem's domain.
  Domain* saved = problem_->domain;
  problem_->domain = domain_.get();
  FitRecord& late = record(TreeOp::volint, "X", {"left"});
  EXPECT_NEAR(validated(late), 8, 1e-10);
  problem_->domain = saved;
}

// A volume sum over more cells than one block of the pooled sum: on pools
// of several sizes it is the serial sum to the last bit, and each worker
// keeps to the record's regions.
TEST_F(FitOpsTest, PooledVolumeIntegralsEqualTheSerialSum) {
  grid(32);  // 2048 cells
  struct Case {
    const char* expr;
    std::vector<std::string> names;
    double expected;
  } cases[] = {
      {"X*Y", {}, 32.0 * 32 * 32 * 32 / 4},
      {"X*X+sin(Y)", {"right"}, (32.0 * 32 * 32 - 16.0 * 16 * 16) / 3 * 32 + 16 * (1 - std::cos(32.0))},
  };
  for (const Case& c : cases) {
    FitRecord& r = record(TreeOp::volint, c.expr, c.names);
    SelectorList::find_regions(r, *domain_, TreeOp::volint);
    const double serial = validated(r);
    EXPECT_NEAR(serial, c.expected, 1e-6 * std::fabs(c.expected)) << c.expr;
    for (int workers : {2, 3, 4}) {
      ServiceThreadVector pool(workers, nullptr, nullptr);
      problem_->fit_pool = &pool;
      r.up_to_date = false;
      const double pooled = validated(r);
      problem_->fit_pool = nullptr;
      EXPECT_EQ(pooled, serial) << c.expr << " on " << workers << " workers";
      EXPECT_GT(pool.calls(), 0u) << "the sum ran on the pool";
    }
  }
}

// Boundary integrals: the whole boundary plus the interface met from both
// sides at half weight, a path, and one region's boundary where the
// interface counts once. An integral given no selector carries one empty
// name, and a 2-D domain read from a script has one unnamed sheet: the
// empty name selects nothing.
TEST_F(FitOpsTest, BoundaryIntegralsOverEdgesAndPaths) {
  grid(4);
  domain_->sheetnames.push(BString());
  struct Case {
    std::vector<std::string> names;
    double expected;
  } cases[] = {
      {{}, 16 + 4}, {{""}, 16 + 4}, {{"outer"}, 16}, {{"left"}, 2 + 2 + 4 + 4}, {{"east"}, 4}};
  for (const Case& c : cases) {
    FitRecord& r = record(TreeOp::bdryint, "1", c.names);
    SelectorList::find_edges_2d(r, *domain_, TreeOp::bdryint);
    EXPECT_NEAR(validated(r), c.expected, 1e-10) << (c.names.empty() ? "" : c.names[0]);
  }
  // The line integral of y along the right side: 8.
  FitRecord& r = record(TreeOp::bdryint, "Y", {"east"});
  SelectorList::find_edges_2d(r, *domain_, TreeOp::bdryint);
  EXPECT_NEAR(validated(r), 8, 1e-10);
}

TEST_F(FitOpsTest, SelectorErrors) {
  grid(2);
  {
    FitRecord& r = record(TreeOp::volint, "1", {"nowhere"});
    Raised e = capture([&] { SelectorList::find_regions(r, *domain_, TreeOp::volint); });
    EXPECT_EQ(e.category, 100);
    EXPECT_EQ(e.message, "The Selector \"nowhere\" is Undefined");
  }
  {
    FitRecord& r = record(TreeOp::bdryint, "1", {"outer", "nowhere"});
    Raised e = capture([&] { SelectorList::find_edges_2d(r, *domain_, TreeOp::bdryint); });
    EXPECT_EQ(e.message, "The Selector \"nowhere\" is Undefined");
  }
  {
    FitRecord& r = record(TreeOp::bdryint, "1");
    r.selector_letter = 'S';
    r.selector = 1;
    Raised e = capture([&] { SelectorList::find_edges_2d(r, *domain_, TreeOp::bdryint); });
    EXPECT_EQ(e.message, "Surface specification is legal only in 3D");
    r.selector_letter = 'L';
    e = capture([&] { SelectorList::find_edges_2d(r, *domain_, TreeOp::bdryint); });
    EXPECT_EQ(e.message, "Layer specification is legal only in 3D");
  }
  {
    FitRecord& r = record(TreeOp::bdryint, "1");
    Raised e = capture([&] { SelectorList::find_edges_3d(r, *domain_, TreeOp::bdryint); });
    EXPECT_EQ(e.message, "No Boundary Specified for Boundary integral");
    FitRecord& l = record(TreeOp::bdryint, "1", {"outer"});
    l.selector_letter = 'L';
    l.selector = 1;
    e = capture([&] { SelectorList::find_edges_3d(l, *domain_, TreeOp::bdryint); });
    EXPECT_EQ(e.message, "Boundary Integral does not accept a Layer specification");
  }
  {
    // A region number past the domain's: nothing marked; a batch-like
    // silent run stops with the question's text.
    FitRecord& r = record(TreeOp::volint, "1");
    r.selector_letter = 'R';
    r.selector = 9;
    Raised e = capture([&] { SelectorList::find_regions(r, *domain_, TreeOp::volint); });
    EXPECT_EQ(e.message, "No Evaluation Regions Found for Volume Integral");
  }
}

// UPPER and LOWER: a later UPPER wins over LOWER, both are used.
TEST_F(FitOpsTest, UpperAndLowerSides) {
  grid(2);
  FitRecord& r = record(TreeOp::surfint, "1", {"LOWER", "upper"});
  r.names_used.resize(2, 2);
  r.names_used[1] = r.names_used[2] = 0;
  SelectorList s(r, *domain_);
  EXPECT_EQ(s.side(), 1);
  EXPECT_TRUE(r.names_used[1] && r.names_used[2]);
  FitRecord& l = record(TreeOp::surfint, "1", {"lower"});
  l.names_used.resize(1, 1);
  l.names_used[1] = 0;
  SelectorList t(l, *domain_);
  EXPECT_EQ(t.side(), -1);
}

// XBOUNDARY and YBOUNDARY over the right side and the outer path; beyond
// every side of the selection the position is 0.
TEST_F(FitOpsTest, BoundaryPositions) {
  grid(4);
  FitRecord& x = record(TreeOp::bxposop, "0", {"east"});
  SelectorList::find_edges_2d(x, *domain_, TreeOp::bxposop);
  EXPECT_EQ(Fit::boundary_position(x, ev(), {0.5, 1.5, 0}), 4);
  EXPECT_EQ(Fit::boundary_position(x, ev(), {0.5, 5, 0}), 0);
  FitRecord& y = record(TreeOp::byposop, "0", {"outer"});
  SelectorList::find_edges_2d(y, *domain_, TreeOp::byposop);
  const double v = Fit::boundary_position(y, ev(), {1.5, 2, 0});
  EXPECT_TRUE(v == 0 || v == 4) << v;
  // Through the leaf at the current point.
  EXPECT_EQ(leaf_at(TreeOp::bxposop, x, 1, {0.7, 0.3, 0}), 4);
}

// FIT of a field inside the basis gives it back; the leaf reads the field
// and its derivative at a point.
TEST_F(FitOpsTest, FitReproducesAFieldOfTheBasis) {
  // The solve's relative tolerance is ERRLIM x OVERSHOOT.
  problem_->errlim = 1e-5;
  problem_->overshoot = 1e-6;
  for (int order : {1, 2}) {
    grid(4, order);
    if (ev_) Evaluator::release_evaluator(ev_);
    ev_ = nullptr;
    FitRecord& r = record(TreeOp::fitfun, order == 1 ? "1+2*X-Y" : "X*Y+X*X");
    validated(r);
    ASSERT_EQ(r.result.len, mesh_->meshdof);
    for (const DPoint3& p : {DPoint3{0.3, 0.2, 0}, DPoint3{2.5, 3.7, 0}, DPoint3{3.9, 0.05, 0}}) {
      const int c = mesh_->finder->find_cell(&ev().element->locator, p, 1, 0, 0, 1e-9);
      ASSERT_GT(c, 0);
      const double expect = order == 1 ? 1 + 2 * p.x - p.y : p.x * p.y + p.x * p.x;
      EXPECT_NEAR(leaf_at(TreeOp::fitfun, r, c, p), expect, 1e-8) << order;
    }
  }
}

// SAVE: a coefficient shared by cells of two regions takes the average of
// their values; a coefficient of one cell keeps its own.
TEST_F(FitOpsTest, SaveAveragesSharedCoefficients) {
  grid(2);
  FitRecord& r = record(TreeOp::SAVE, "1");
  r.regional.resize(2, 2);
  r.regional[1] = read("1");
  r.regional[2] = read("3");
  r.integer_parameter = 3;
  validated(r);
  // Node (0,0) lies only in region 1, (2,2) only in region 2, (1,1) is
  // shared by two cells of each region.
  auto node_value = [&](double x, double y) {
    for (int32_t n = 1; n <= mesh_->nnodes; ++n)
      if (mesh_->pos[n].x == x && mesh_->pos[n].y == y) {
        for (int32_t c = 1; c <= mesh_->ncells; ++c) {
          mesh_->load_element(ev().element, c);
          for (int k = 1; k <= 3; ++k)
            if (mesh_->nodix(c, k) == n) return r.result[ev().element->ecofix[k]];
        }
      }
    return -1.0;
  };
  EXPECT_DOUBLE_EQ(node_value(0, 0), 1);
  EXPECT_DOUBLE_EQ(node_value(2, 2), 3);
  EXPECT_DOUBLE_EQ(node_value(1, 1), 2);
  // (1,0) lies in one cell of region 1 and two of region 2.
  EXPECT_DOUBLE_EQ(node_value(1, 0), 7.0 / 3.0);
}

// LUMP: the cell average of a linear function is its value at the
// centroid.
TEST_F(FitOpsTest, LumpGivesCellAverages) {
  grid(2);
  FitRecord& r = record(TreeOp::LUMP, "X+3*Y");
  validated(r);
  ASSERT_EQ(r.result.len, mesh_->ncells);
  for (int32_t c = 1; c <= mesh_->ncells; ++c) {
    double cx = 0, cy = 0;
    for (int k = 1; k <= 3; ++k) {
      cx += mesh_->pos[mesh_->nodix(c, k)].x / 3;
      cy += mesh_->pos[mesh_->nodix(c, k)].y / 3;
    }
    EXPECT_NEAR(r.result[c], cx + 3 * cy, 1e-12) << c;
    EXPECT_NEAR(leaf_at(TreeOp::LUMP, r, c, {cx, cy, 0}), cx + 3 * cy, 1e-12);
  }
}

// VAL slightly outside the mesh (barycentric -0.05) uses the nearest
// cell; at -0.2 it fails.
TEST_F(FitOpsTest, ValNearAndOutsideTheDomain) {
  grid(4);
  FitRecord& r = record(TreeOp::valop, "X+10*Y");
  r.second = read("1");
  Raised bad = capture([&] { validated(r); });
  EXPECT_EQ(bad.message, "Coordinate Point Expected");
  Free_Tree(r.second);
  r.second = new Tree(DPoint3{1.5, 2.25, 0.0});
  EXPECT_NEAR(validated(r), 1.5 + 22.5, 1e-12);
  Free_Tree(r.second);
  r.second = new Tree(DPoint3{1.5, -0.05, 0.0});
  EXPECT_NEAR(validated(r), 1.5 - 0.5, 1e-12);
  EXPECT_GT(r.last_cell, 0);
  Free_Tree(r.second);
  r.second = new Tree(DPoint3{1.5, -0.2, 0.0});
  Raised out = capture([&] { validated(r); });
  EXPECT_EQ(out.category, 100);
  EXPECT_EQ(out.message, "Evaluation point(1.5,-0.2,0) is outside domain");
}

// VAL in a Jacobian: the cell that holds the record's point sees the
// derivative's basis array of the component asked, every other cell a
// single 0; with no component the record's value.
TEST_F(FitOpsTest, ValBasisArrayInTheCellOfItsPoint) {
  grid(2);
  FitRecord& r = record(TreeOp::valop, "X");
  r.second = new Tree(DPoint3{0.75, 0.25, 0.0});
  EXPECT_NEAR(validated(r), 0.75, 1e-12);
  const int32_t cell = r.last_cell;
  ASSERT_GT(cell, 0);
  r.derivative_values.Resize(1, 1);
  r.derivative_values[1].resize(3, 3);
  for (int i = 1; i <= 3; ++i) r.derivative_values[1][i] = 0.1 * i;
  Tree* leaf = own(new Tree(TreeOp::valop, r.index));
  leaf->du1 = 1;
  DVector ba;
  mesh_->load_element(ev().element, cell);
  ev().eval_ba(ba, leaf);
  ASSERT_EQ(ba.len, 3);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(ba[i], 0.1 * i);
  mesh_->load_element(ev().element, cell == 1 ? 2 : 1);
  ev().eval_ba(ba, leaf);
  ASSERT_EQ(ba.len, 1);
  EXPECT_EQ(ba[1], 0);
  leaf->du1 = 0;
  ev().eval_ba(ba, leaf);
  ASSERT_EQ(ba.len, 1);
  EXPECT_NEAR(ba[1], 0.75, 1e-12);
}

// TIMEMAX of a quantity that is always negative, TIMEMIN of a positive
// one, and GLOBALMAX whose condition is zero everywhere.
TEST_F(FitOpsTest, ExtremesStartBeyondEveryValue) {
  grid(2);
  FitRecord& tmax = record(TreeOp::timemax, "-3-X*X");
  FitRecord& tmin = record(TreeOp::timemin, "7");
  Fit::start_time_extremes(fits());
  EXPECT_TRUE(tmax.always_invalidate);
  ev().time = 2.5;
  EXPECT_EQ(validated(tmax), -3);
  EXPECT_EQ(tmax.extreme[3], 2.5);
  EXPECT_EQ(validated(tmin), 7);
  FitRecord& g = record(TreeOp::globalmax, "X");
  g.second = read("0");
  SelectorList::find_regions(g, *domain_, TreeOp::globalmax);
  EXPECT_EQ(validated(g), -1e300);
  EXPECT_EQ(g.extreme[0], 0);
  FitRecord& h = record(TreeOp::globalmin, "(X-1)*(X-1)+Y");
  SelectorList::find_regions(h, *domain_, TreeOp::globalmin);
  EXPECT_EQ(validated(h), 0);
  EXPECT_EQ(h.extreme[0], 1);
  EXPECT_EQ(h.extreme[1], 0);
}

// TIME_INTEGRAL of a constant K over steps from 0 to T accumulates K T.
TEST_F(FitOpsTest, TimeIntegralOfAConstant) {
  grid(2);
  FitRecord& r = record(TreeOp::timeint, "2.5");
  NVector list;
  list.push(static_cast<uint16_t>(r.index));
  Fit::update_time_integrals(fits(), list, ev(), 0, 0);  // the start: f(0)
  r.value = 0;
  const double steps[] = {0, 0.1, 0.35, 1.0, 1.75, 3.0};
  for (int i = 1; i < 6; ++i) Fit::update_time_integrals(fits(), list, ev(), steps[i - 1], steps[i]);
  EXPECT_NEAR(r.value, 2.5 * 3.0, 1e-12);
  Raised e = capture([&] { Fit::check_time_integrals(fits(), list); });
  EXPECT_EQ(e.message,
            "Implicit dependences of variables\nin TIME_INTEGRALs are illegal.\nUse a GLOBAL VARIABLE.");
}

// Dependencies: a stale record validates those it uses first; the list of
// a record closes over its dependencies; invalidation by level.
TEST_F(FitOpsTest, DependenciesAndStaleness) {
  grid(2);
  FitRecord& a = record(TreeOp::volint, "1");
  SelectorList::find_regions(a, *domain_, TreeOp::volint);
  FitRecord& b = record(TreeOp::volint, "X");
  SelectorList::find_regions(b, *domain_, TreeOp::volint);
  b.record_dependencies.push(static_cast<uint16_t>(a.index));
  b.record_dependencies.push(static_cast<uint16_t>(b.index));
  a.rhs_class = 1;
  b.rhs_class = 3;
  validated(b);
  EXPECT_TRUE(a.up_to_date);
  EXPECT_NEAR(a.value, 4, 1e-12);
  NVector list;
  list.push(static_cast<uint16_t>(b.index));
  Fit::collect_dependencies(fits(), list);
  ASSERT_EQ(list.len, 2);
  EXPECT_EQ(list[2], a.index);
  Fit::invalidate_fits(fits(), nullptr, 3);
  EXPECT_TRUE(a.up_to_date);
  EXPECT_FALSE(b.up_to_date);
  // A stale record read through its leaf is refreshed on demand.
  EXPECT_NEAR(leaf_at(TreeOp::volint, b, 1, {0.6, 0.3, 0}), 4, 1e-12);
  EXPECT_TRUE(b.up_to_date);
  FitRecord& bad = record(TreeOp::addop, "1");
  Raised e = capture([&] { validated(bad); });
  EXPECT_EQ(e.message, "Illegal FIT operator");
}

// Before an assembly: the sums the equations read (the main fit list) and
// what they depend on are brought up to date; a sum no equation reads stays
// as it is, and is refreshed when it is read.
TEST_F(FitOpsTest, AssemblyValidatesTheSumsTheEquationsRead) {
  grid(2);
  auto sum = [&](const char* expr) -> FitRecord& {
    FitRecord& r = record(TreeOp::volint, expr);
    SelectorList::find_regions(r, *domain_, TreeOp::volint);
    return r;
  };
  FitRecord& used = sum("1");
  FitRecord& under = sum("Y");
  FitRecord& over = sum("X");
  over.record_dependencies.push(static_cast<uint16_t>(under.index));
  FitRecord& unread = sum("X*Y");
  problem_->main_fits.push(static_cast<uint16_t>(used.index));
  problem_->main_fits.push(static_cast<uint16_t>(over.index));
  Fit::validate_for_assembly(ev());
  EXPECT_TRUE(used.up_to_date);
  EXPECT_NEAR(used.value, 4, 1e-12);
  EXPECT_TRUE(over.up_to_date);
  EXPECT_NEAR(over.value, 4, 1e-12);
  EXPECT_TRUE(under.up_to_date);
  EXPECT_NEAR(under.value, 4, 1e-12);
  EXPECT_FALSE(unread.up_to_date);
  EXPECT_NEAR(leaf_at(TreeOp::volint, unread, 1, {0.6, 0.3, 0}), 4, 1e-12);
  EXPECT_TRUE(unread.up_to_date);
}

namespace {

// The cube [0, 2]^3 as eight unit cubes of six tetrahedra each; boundary
// faces numbered 1-6 for x = 0, x = 2, y = 0, y = 2, z = 0, z = 2. The
// domain: one region "box"; faces 5 and 6 are the surfaces "bottom" and
// "top", the others side faces.
class FitOps3dTest : public FitOpsTest {
 public:
  void cubes() {
    rules(3);
    mesh_ = std::make_unique<CompMesh>(nullptr, 1, 1);
    CompMesh& m = *mesh_;
    build_cubes(m, 2);
    m.build_side_lists(true);
    m.build_leg_lists(true);
    for (int32_t c = 1; c <= m.ncells; ++c)
      for (int f = 1; f <= 4; ++f) {
        const DPoint3* p[3];
        for (int q = 0; q < 3; ++q) p[q] = &m.pos[m.nodix(c, kTetFace[f][q])];
        auto all = [&](auto coord, double v) {
          return coord(*p[0]) == v && coord(*p[1]) == v && coord(*p[2]) == v;
        };
        auto X = [](const DPoint3& q) { return q.x; };
        auto Y = [](const DPoint3& q) { return q.y; };
        auto Z = [](const DPoint3& q) { return q.z; };
        int id = all(X, 0) ? 1 : all(X, 2) ? 2 : all(Y, 0) ? 3 : all(Y, 2) ? 4 : all(Z, 0) ? 5
                 : all(Z, 2)                                                        ? 6
                                                                                    : 0;
        if (id) m.set_cell_side_bdid(c, f, id);
      }
    m.set_basis(3, 1, 1);
    m.build_coefficients(3);

    domain_ = std::make_unique<Domain>(problem_->handle, "cube");
    Domain& d = *domain_;
    d.dimension = 3;
    const int r = d.regions.add_region(includereg, 0, 1);
    d.regions[r]->name.assign_cstr("box");
    d.regionnames.push(d.regions[r]->name);
    for (const char* name : {"bottom", "top"}) {
      BString s;
      s.assign_cstr(name);
      d.sheetnames.push(s);
    }
    for (int f = 1; f <= 6; ++f) {
      const int k = d.faces.add_face(f >= 5 ? face_surface : face_sidewall);
      d.faces[k]->left = 1;
      d.faces[k]->position = f >= 5 ? f - 4 : 1;
    }
  }
};

}  // namespace

// Volume and surface integrals of the cube against its volume, its whole
// surface, the first moment over the surface and one named surface.
TEST_F(FitOps3dTest, VolumeAndSurfaceIntegrals) {
  cubes();
  FitRecord& v = record(TreeOp::volint, "1", {"box"});
  SelectorList::find_regions(v, *domain_, TreeOp::volint);
  EXPECT_NEAR(validated(v), 8, 1e-10);
  struct Case {
    const char* expr;
    std::vector<std::string> names;
    double expected;
  } cases[] = {{"1", {}, 24}, {"Z", {}, 24}, {"1", {"top"}, 4}, {"Z", {"top"}, 8}, {"Z", {"bottom"}, 0}};
  for (const Case& c : cases) {
    FitRecord& r = record(TreeOp::surfint, c.expr, c.names);
    SelectorList::find_faces(r, *domain_, TreeOp::surfint);
    EXPECT_NEAR(validated(r), c.expected, 1e-10) << c.expr << (c.names.empty() ? "" : c.names[0]);
  }
  FitRecord& bad = record(TreeOp::surfint, "1", {"nowhere"});
  Raised e = capture([&] { SelectorList::find_faces(bad, *domain_, TreeOp::surfint); });
  EXPECT_EQ(e.message, "The Selector \"nowhere\" is Undefined");
  // ZBOUNDARY over the top surface.
  FitRecord& z = record(TreeOp::bzposop, "0", {"top"});
  SelectorList::find_faces(z, *domain_, TreeOp::bzposop);
  EXPECT_NEAR(Fit::boundary_position(z, ev(), {0.3, 1.7, 0}), 2, 1e-12);
}

// The analysis of the records: selections, regional formulas only in the
// selected regions, the time extremes' starting values, and a record that
// refers to itself.
TEST_F(FitOpsTest, AnalysisOfTheRecords) {
  grid(4);
  if (problem_->formulas->analyser == nullptr) GTEST_SKIP() << "no analyser registered";
  Domain* saved = problem_->domain;
  problem_->domain = domain_.get();
  FitRecord& v = record(TreeOp::volint, "X", {"left"});
  FitRecord& t = record(TreeOp::timemax, "-2");
  Fit::build_fits(*problem_->formulas);
  ASSERT_EQ(v.regional.size(), 2);
  EXPECT_NE(v.regional[1], nullptr);
  EXPECT_EQ(v.regional[2], nullptr);
  EXPECT_NEAR(validated(v), 8, 1e-10);
  EXPECT_EQ(t.value, -1e300);
  EXPECT_TRUE(t.time_dependent && t.always_invalidate);
  EXPECT_EQ(validated(t), -2);
  FitRecord& self = record(TreeOp::volint, "1");
  Free_Tree(self.main);
  self.main = read("1");  // located, as the parser's trees are
  self.main->set_op_indexed(TreeOp::volint, self.index);
  Raised e = capture([&] { Fit::build_fits(*problem_->formulas); });
  EXPECT_EQ(e.message, "Circular Reference\nA Definition Refers to Itself");
  problem_->domain = saved;
}

// Several workers meet one stale integral and one stale LUMP record at
// once: each record is validated under its lock (LUMP on the worker
// itself, not through the pool it runs in), and every worker reads the
// finished values.
struct RefreshJob {
  PDEData* problem;
  CompMesh* mesh;
  int volume_record, lump_record;
  std::atomic<int> wrong{0};
  std::mutex failure_lock;
  std::string failure;
};

void refresh_worker(void* data, int, int, int, int slot) {
  auto& job = *static_cast<RefreshJob*>(data);
  try {
    thread_workspace(slot).bind(job.problem->handle);
    Evaluator* e = Evaluator::get_mesh_evaluator(job.mesh, nullptr, slot, 0);
    Tree vol(TreeOp::volint, job.volume_record), lump(TreeOp::LUMP, job.lump_record);
    for (int c = 1; c <= job.mesh->ncells; ++c) {
      job.mesh->load_element(e->element, c);
      e->current = &e->element->locator;
      if (std::fabs(e->eval(&vol) - 64) > 1e-9) ++job.wrong;
      const double cx = e->element->centroid().x;
      if (std::fabs(e->eval(&lump) - cx) > 1e-9) ++job.wrong;
    }
    Evaluator::release_evaluator(e);
  } catch (const RTException& x) {
    std::lock_guard<std::mutex> g(job.failure_lock);
    job.failure = x.message() ? x.message() : "?";
  }
}

TEST_F(FitOpsTest, StaleRecordsRefreshedFromSeveralWorkers) {
  grid(4);
  FitRecord& v = record(TreeOp::volint, "X*Y");
  SelectorList::find_regions(v, *domain_, TreeOp::volint);
  FitRecord& l = record(TreeOp::LUMP, "X");
  RefreshJob job;
  job.problem = problem_.get();
  job.mesh = mesh_.get();
  job.volume_record = v.index;
  job.lump_record = l.index;
  {
    ServiceThreadVector pool(4, nullptr, nullptr);
    pool.parallel_service(refresh_worker, &job, 4, "refresh test");
  }
  EXPECT_EQ(job.failure, "");
  EXPECT_EQ(job.wrong.load(), 0);
  EXPECT_TRUE(v.up_to_date && l.up_to_date);
}

// FIT with a smoothing argument: the gradient penalty and its boundary
// term cancel on a linear field, so a linear field is still reproduced;
// a field outside the basis is smoothed (its peak lowered).
TEST_F(FitOpsTest, SmoothedFitKeepsLinearFields) {
  problem_->errlim = 1e-5;
  problem_->overshoot = 1e-6;
  grid(4);
  FitRecord& r = record(TreeOp::fitfun, "3-X+2*Y");
  r.second = read("0.5");
  validated(r);
  for (const DPoint3& p : {DPoint3{0.3, 0.2, 0}, DPoint3{2.5, 3.7, 0}}) {
    const int c = mesh_->finder->find_cell(&ev().element->locator, p, 1, 0, 0, 1e-9);
    ASSERT_GT(c, 0);
    EXPECT_NEAR(leaf_at(TreeOp::fitfun, r, c, p), 3 - p.x + 2 * p.y, 1e-8);
  }
}

// EDGE_DISTANCE along a path: the running totals of the sides in the
// path's order end at the path's length; without a path it is the plain
// boundary sum.
TEST_F(FitOpsTest, EdgeDistanceAlongAPath) {
  grid(4);
  FitRecord& r = record(TreeOp::Edgedistop, "1", {"east"});
  SelectorList::find_edges_2d(r, *domain_, TreeOp::Edgedistop);
  EXPECT_NEAR(validated(r), 4, 1e-10);
  ASSERT_EQ(r.edge_values.len, 4);
  for (int i = 1; i <= 4; ++i) EXPECT_NEAR(r.edge_values[i], i, 1e-10);
  FitRecord& all = record(TreeOp::Edgedistop, "1", {"left"});
  SelectorList::find_edges_2d(all, *domain_, TreeOp::Edgedistop);
  EXPECT_NEAR(validated(all), 12, 1e-10);
}

// EDGE_DISTANCE at the points of the boundary: along the outer path from
// (0, 0) round the square, interpolated along each side between the totals
// at its ends; a point of a side off the path, or inside a cell, gives 0.
TEST_F(FitOpsTest, EdgeDistanceAtBoundaryPoints) {
  grid(4);
  FitRecord& r = record(TreeOp::Edgedistop, "1", {"outer"});
  SelectorList::find_edges_2d(r, *domain_, TreeOp::Edgedistop);
  EXPECT_NEAR(validated(r), 16, 1e-10);
  Tree* leaf = own(new Tree(TreeOp::Edgedistop, r.index));
  auto along = [](double x, double y) {
    if (y == 0) return x;
    if (x == 4) return 4 + y;
    if (y == 4) return 8 + (4 - x);
    return 12 + (4 - y);
  };
  CompMesh& m = *mesh_;
  int points = 0;
  for (int32_t c = 1; c <= m.ncells; ++c)
    for (int k = 1; k <= 3; ++k) {
      const int32_t id = m.cell_side_bdid(c, k);
      if (id < 1 || id > 7) continue;
      m.load_element(ev().element, c);
      ev().surface_weights();
      for (int i = 1; i <= ev().quad_count(Evaluator::kSideQuad + k - 1); ++i) {
        Locator& at = ev().quad_locator(Evaluator::kSideQuad + k - 1, i);
        ev().current = &at;
        const double expected = id == 7 ? 0.0 : along(at.x, at.y);
        EXPECT_NEAR(ev().eval(leaf), expected, 1e-12) << "(" << at.x << ", " << at.y << ")";
        ++points;
      }
      ev().current = &ev().element->locator;
    }
  EXPECT_EQ(points, (16 + 4 * 2) * 3);
  EXPECT_EQ(leaf_at(TreeOp::Edgedistop, r, 1, DPoint3{0.75, 0.25, 0}), 0);
}

// A closed boundary edge (one edge all round): the walk starts somewhere on
// it and still runs all the way round.
TEST_F(FitOpsTest, EdgeDistanceRoundAClosedEdge) {
  grid(4);
  FitRecord& r = record(TreeOp::Edgedistop, "1", {"outer"});
  SelectorList::find_edges_2d(r, *domain_, TreeOp::Edgedistop);
  CompMesh& m = *mesh_;
  for (int32_t c = 1; c <= m.ncells; ++c)
    for (int k = 1; k <= 3; ++k) {
      const int32_t id = m.cell_side_bdid(c, k);
      if (id >= 1 && id <= 6) m.set_cell_side_bdid(c, k, 1);
    }
  r.orientation.resize(1, 1);
  r.orientation[1] = 1;
  EXPECT_NEAR(validated(r), 16, 1e-10);
  ASSERT_EQ(r.edge_values.len, 16);
  for (int i = 1; i <= 16; ++i) EXPECT_NEAR(r.edge_values[i], i, 1e-10);
}

// JACOBIAN(u, u) reads the diagonal the assembly stored per mesh node,
// interpolated linearly over the cell; a record without one is refused.
TEST_F(FitOpsTest, JacobianElementInterpolatesItsNodalValues) {
  grid(2);
  FitRecord& r = record(TreeOp::jelem, "1");
  Tree* leaf = own(new Tree(TreeOp::jelem, r.index));
  mesh_->load_element(ev().element, 1);
  ev().element->locator.localize(DPoint3{0.75, 0.25, 0});
  ev().current = &ev().element->locator;
  std::string message;
  try {
    ev().eval(leaf);
  } catch (const RTException& e) {
    message = e.message() ? e.message() : "";
  }
  EXPECT_NE(message.find("Invalid FIT Reference"), std::string::npos) << message;
  r.result.resize(mesh_->nnodes, -1);
  for (int32_t n = 1; n <= mesh_->nnodes; ++n)
    r.result[n] = 1 + 2 * mesh_->pos[n].x + 3 * mesh_->pos[n].y;
  r.up_to_date = 1;
  EXPECT_NEAR(ev().eval(leaf), 1 + 2 * 0.75 + 3 * 0.25, 1e-12);
  leaf->dc1 = 2;
  EXPECT_NEAR(ev().eval(leaf), 3, 1e-12);
}

// A fit solve that does not converge within its limit is reported in the
// run log and solved directly.
TEST_F(FitOpsTest, UnconvergedFitSolveIsReportedAndSolvedDirectly) {
  const int n = 20;
  SparseMatrix a;
  a.construct1(n, n, n);
  DVector b, x, expected;
  b.resize(n, n);
  x.resize(n, n);
  expected.resize(n, n);
  for (int i = 1; i <= n; ++i) {
    expected[i] = std::sin(i);
    a.set_element(i, i, 4);
    if (i > 1) a.set_element(i, i - 1, -1);
    if (i < n) a.set_element(i, i + 1, -1.5);
  }
  for (int i = 1; i <= n; ++i) {
    b[i] = 4 * expected[i] - (i > 1 ? expected[i - 1] : 0) - 1.5 * (i < n ? expected[i + 1] : 0);
    x[i] = 0;
  }
  FitRecord& r = record(TreeOp::fitfun, "1");
  lines().clear();
  int iterations = 0;
  EXPECT_EQ(Fit::solve_fit(a, x, b, problem_.get(), r, iterations, 1), 0);
  for (int i = 1; i <= n; ++i) EXPECT_NEAR(x[i], expected[i], 1e-12) << i;
  ASSERT_EQ(lines().size(), 2u);
  const std::string head = "FIT " + std::to_string(r.index) + ": solver status ";
  EXPECT_EQ(lines()[0].rfind(head, 0), 0u) << lines()[0];
  EXPECT_EQ(lines()[1], "FIT: solved directly");
}

// The fit of a variable over a cell selection: a quadratic field inside
// the element space comes back to round-off on the selected cells, the
// coefficients of other cells keep what they held, a value-condition
// coefficient keeps the variable's current value (or, without keep, what
// the result held), and cells where the variable is inactive take no part.
TEST_F(FitOpsTest, FitOfAVariableOverACellSelection) {
  problem_->errlim = 1e-5;
  problem_->overshoot = 1e-8;
  grid(4, 2);
  const int32_t ndof = mesh_->meshdof;
  SolutionSet set(1, 0, false);
  BVector counts;
  counts.resize(1, 1);
  counts[1] = 20;
  set.cofnum = &counts;
  set.values[1].resize(ndof, ndof);
  set.values[1].fill(0);
  // A value condition on a coefficient of a left cell (region 1) that no
  // right cell shares.
  int32_t held = 0;
  for (int32_t c = 1; c <= mesh_->ncells && held == 0; ++c) {
    if (mesh_->cellreg[c] != 1) continue;
    mesh_->load_element(ev().element, c);
    std::vector<int32_t> cofs(ev().element->ecofix.data + 1,
                              ev().element->ecofix.data + 1 + ev().element->ecofix.len);
    for (size_t i = 0; i < cofs.size() && held == 0; ++i) {
      bool shared = false;
      for (int32_t d = 1; d <= mesh_->ncells && !shared; ++d) {
        if (mesh_->cellreg[d] != 2) continue;
        mesh_->load_element(ev().element, d);
        for (int k = 1; k <= ev().element->ecofix.len; ++k)
          shared = shared || ev().element->ecofix[k] == cofs[i];
      }
      if (!shared) held = cofs[i];
    }
  }
  ASSERT_GT(held, 0);
  set.values[1][held] = 42;
  VariableSetList conditions(0, 1, 0);
  conditions.set(conditions.add_row(held), 1);
  struct Restore {
    PDEData& pd;
    ~Restore() {
      pd.variable_sets[0] = nullptr;
      pd.mesh = nullptr;
      pd.solutions[0] = nullptr;
      pd.varactive.Release();
    }
  } restore{*problem_};
  if (ev_) Evaluator::release_evaluator(ev_);
  ev_ = Evaluator::get_mesh_evaluator(mesh_.get(), &set, -1, 0);

  const char* field = "X*Y+X*X";
  auto exact = [](const DPoint3& p) { return p.x * p.y + p.x * p.x; };
  TreeVector trees;
  trees.push(read(field));
  // The coefficients of the right cells alone.
  std::vector<int32_t> right_only;
  {
    std::vector<int> in_left(ndof + 1, 0), in_right(ndof + 1, 0);
    for (int32_t c = 1; c <= mesh_->ncells; ++c) {
      mesh_->load_element(ev().element, c);
      for (int k = 1; k <= ev().element->ecofix.len; ++k)
        (mesh_->cellreg[c] == 1 ? in_left : in_right)[ev().element->ecofix[k]] = 1;
    }
    for (int32_t g = 1; g <= ndof; ++g)
      if (in_right[g] && !in_left[g]) right_only.push_back(g);
  }
  ASSERT_FALSE(right_only.empty());
  // The field read back through a FIT leaf at points of the left half.
  FitRecord& r = record(TreeOp::fitfun, field);
  auto check_left = [&](const DVector& result, double tolerance) {
    r.result.resize(result.len, result.len);
    for (int32_t i = 1; i <= result.len; ++i) r.result[i] = result[i];
    r.up_to_date = 1;
    for (const DPoint3& p : {DPoint3{0.3, 0.2, 0}, DPoint3{1.5, 3.7, 0}, DPoint3{1.9, 1.05, 0}}) {
      const int c = mesh_->finder->find_cell(&ev().element->locator, p, 1, 0, 0, 1e-9);
      ASSERT_GT(c, 0);
      ASSERT_EQ(mesh_->cellreg[c], 1);
      EXPECT_NEAR(leaf_at(TreeOp::fitfun, r, c, p), exact(p), tolerance);
    }
  };
  DVector result;
  auto prefill = [&] {
    result.resize(ndof, ndof);
    for (int32_t g = 1; g <= ndof; ++g) result[g] = 7;
  };

  // 1. Region 1 as the selection, no variable: the field to round-off.
  FitSystem sys;
  prefill();
  Fit::fit_matrix(sys, 1, nullptr, ev(), 0, false);
  Fit::fit(sys, result, 1, ev(), trees, nullptr, 0, false, nullptr);
  check_left(result, 1e-10);
  for (int32_t g : right_only) EXPECT_EQ(result[g], 7) << g;

  // 2. Variable 1 over every cell, inactive in region 2, through the
  // problem's own system: the value condition holds its coefficient.
  problem_->variable_sets[0] = &conditions;
  problem_->mesh = mesh_.get();
  problem_->solutions[0] = &set;
  problem_->varactive.Create(1, 2, 2);
  problem_->varactive(1, 1) = 1;
  problem_->varactive(1, 2) = 0;
  prefill();
  Fit::fit_matrix_eval(*problem_, 0, nullptr, 1, false);
  Fit::fit_eval(*problem_, result, 0, trees, 1, true);
  EXPECT_EQ(result[held], 42);
  for (int32_t g : right_only) EXPECT_EQ(result[g], 7) << g;
  ASSERT_NE(problem_->formulas->fit_system, nullptr);
  EXPECT_EQ(problem_->formulas->fit_system->variable, 1);
  // Without keep the held coefficient keeps what the result held.
  prefill();
  Fit::fit_eval(*problem_, result, 0, trees, 1, false);
  EXPECT_EQ(result[held], 7);

  // 3. With the value condition at the exact value, the field comes back
  // on the active cells.
  problem_->variable_sets[0] = nullptr;
  prefill();
  Fit::fit_matrix_eval(*problem_, 0, nullptr, 1, false);
  Fit::fit_eval(*problem_, result, 0, trees, 1, true);
  check_left(result, 1e-10);
  for (int32_t g : right_only) EXPECT_EQ(result[g], 7) << g;

  // A regional list must have one tree per region.
  TreeVector three;
  for (int i = 0; i < 3; ++i) three.push(read(field));
  bool refused = false;
  try {
    Fit::fit_eval(*problem_, result, 0, three, 1, false);
  } catch (const RTException& e) {
    refused = std::string(e.message()).find("Incomplete Regional Tree List") != std::string::npos;
  }
  EXPECT_TRUE(refused);
  three.release(true);
  trees.release(true);
}

// The cell-error record holds the mesh's error measure of each cell; its
// leaf reads the value of the cell it is evaluated in.
TEST_F(FitOpsTest, CellErrorRecordReadsTheMeasure) {
  grid(2);
  mesh_->measure.resize(mesh_->ncells, mesh_->ncells);
  for (int32_t c = 1; c <= mesh_->ncells; ++c) mesh_->measure[c] = 0.25 * c;
  FitRecord& r = record(TreeOp::errorval, "1");
  Fit::validate_fit(r, problem_->handle, ev());
  EXPECT_EQ(r.up_to_date, 1);
  ASSERT_EQ(r.result.len, mesh_->ncells);
  EXPECT_EQ(r.mesh_stamp, static_cast<int32_t>(mesh_->changestamp));
  for (int32_t c = 1; c <= mesh_->ncells; ++c) EXPECT_EQ(r.result[c], 0.25 * c);
  EXPECT_EQ(leaf_at(TreeOp::errorval, r, 3, DPoint3{0.5, 0.5, 0}), 0.75);
}
