// The equation analysis over scripts read by the real parser: the weak
// forms, boundary-condition forms and Jacobians stored for each region,
// the axisymmetric rewriting, the listings and the analysis errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/thread_context.h"
#include "control/job_stages.h"
#include "control/pde_thread.h"
#include "equations/bc_table.h"
#include "equations/element.h"
#include "equations/evaluator.h"
#include "equations/fit_list.h"
#include "equations/formulas.h"
#include "equations/job_log.h"
#include "expr/coordinate_leaf.h"
#include "expr/metric.h"
#include "expr/tree.h"
#include "geometry/domain.h"
#include "mesh/model/comp_mesh.h"
#include "plots/plot.h"
#include "solvers/basis.h"
#include "solvers/quad_rule.h"
#include "solvers/solution_set.h"
#include "script/tests/script_actions.h"

namespace {

std::string text_of(const Tree* t) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buffer, &size);
  Tree::pretty_print(t, f);
  std::fclose(f);
  std::string s(buffer, size);
  free(buffer);
  return s;
}

}  // namespace

class Analysis : public ScriptActionsTest {
 protected:
  void SetUp() override {
    ScriptActionsTest::SetUp();
    context_ = current_thread_context(-1);
    saved_debug_ = context_->debug_file;
    debug_ = open_memstream(&debug_text_, &debug_size_);
    context_->debug_file = debug_;
  }
  void TearDown() override {
    context_->debug_file = saved_debug_;
    if (debug_) std::fclose(debug_);
    debug_ = nullptr;
    free(debug_text_);
    debug_text_ = nullptr;
    ScriptActionsTest::TearDown();
  }
  // Parses the script and runs the analysis (the domain build's region
  // lists first); what the analysis raised.
  ScriptError analyse(const std::string& script) {
    ScriptError e = parse(script);
    if (e.raised) return e;
    build_region_lists();
    return capture([&] { pd().formulas->analyze_eq(); });
  }
  // What the grid stage leaves for the analysis: the SELECT items applied,
  // each edge knowing the include regions whose loops hold it, each joint
  // its edges and their regions; and the order selection's basis per
  // variable (linear).
  void build_region_lists() {
    pd().overrides[0].apply();
    pd().overrides[1].apply();
    Domain& d = *pd().domain;
    for (int32_t r = 1; r <= d.regions.count; ++r) {
      const Region& region = *d.regions[r];
      if (region.kind != includereg) continue;
      for (int i = 1; i <= region.loops.size(); ++i) {
        const Loop& loop = *d.loops[region.loops[i]];
        for (int k = 1; k <= loop.edges.size(); ++k) {
          class Edge& edge = *d.edges[loop.edges[k] < 0 ? -loop.edges[k] : loop.edges[k]];
          edge.regions.push_unique_nonzero(r);
          edge.left = edge.right = r;
        }
      }
    }
    for (int32_t j = 1; j <= d.joints.count; ++j) d.joints[j]->edges.resize(0, 0);
    for (int32_t e = 1; e <= d.edges.count; ++e)
      for (int32_t j : {d.edges[e]->joint1, d.edges[e]->joint2}) {
        if (j < 1 || j > d.joints.count) continue;
        d.joints[j]->edges.push_unique_nonzero(e);
        d.joints[j]->regions.append_unique_nonzero(d.edges[e]->regions);
      }
    const int32_t nv = vars().count();
    const int basis = pd().dimensions == 1 ? 1 : pd().dimensions == 2 ? 4 : 8;
    pd().vbasisid.resize(nv, nv);
    for (int32_t v = 1; v <= nv; ++v) pd().vbasisid[v] = static_cast<uint8_t>(basis);
  }
  std::string debug_text() {
    std::fflush(debug_);
    return std::string(debug_text_, debug_size_);
  }
  Formulas& f() { return *pd().formulas; }

  ThreadContext* context_ = nullptr;
  FILE* saved_debug_ = nullptr;
  FILE* debug_ = nullptr;
  char* debug_text_ = nullptr;
  size_t debug_size_ = 0;
};

// A 2-D plate with conditions on its four sides; the equation is put in.
std::string plate(const std::string& equation, const std::string& extra = "",
                  const std::string& definitions = "k = 1.5\n  s = 4\n",
                  const std::string& sections = "") {
  return "TITLE 'plate'\n"
         "COORDINATES CARTESIAN2\n"
         "VARIABLES u\n" +
         extra + "DEFINITIONS\n  " + definitions +
         "EQUATIONS\n"
         "  u: " +
         equation + "\n" + sections +
         "BOUNDARIES\n"
         "  REGION 1\n"
         "    START(0,0)\n"
         "    VALUE(u) = x*y LINE TO (2,0)\n"
         "    NATURAL(u) = u LINE TO (2,1)\n"
         "    VALUE(u) = 1 LINE TO (0,1) TO CLOSE\n"
         "END\n";
}

const char* kPlate =
    "TITLE 'plate'\n"
    "COORDINATES CARTESIAN2\n"
    "VARIABLES u\n"
    "DEFINITIONS\n"
    "  k = 1.5\n"
    "  s = 4\n"
    "EQUATIONS\n"
    "  u: div(k*grad(u)) + s = 0\n"
    "BOUNDARIES\n"
    "  REGION 1\n"
    "    START(0,0)\n"
    "    VALUE(u) = 0 LINE TO (2,0)\n"
    "    NATURAL(u) = 2 LINE TO (2,1)\n"
    "    VALUE(u) = 0 LINE TO (0,1) TO CLOSE\n"
    "END\n";

// The weak form of one equation in region 1, as the analysis stores it.
struct WeakFormCase {
  const char* equation;
  const char* volume;
  const char* surface;
  const char* source;
  const char* jacobian;  // of the volume form with respect to u
  bool nonlinear;
};

TEST_F(Analysis, WeakFormsOfFieldEquations) {
  const WeakFormCase cases[] = {
      // div(F) + S: basis-weighted S minus the basis-derivative-weighted
      // flux, and the flux's normal component on the boundary; a constant
      // source goes to the source integral (negated: residual = V - S).
      {"div(k*grad(u)) + s = 0", "-((<Vb.X>( 1.50000*U.X))+(<Vb.Y>( 1.50000*U.Y)))",
       "(<S.X>( 1.50000*U.X))+(<S.Y>( 1.50000*U.Y))", "<Vb>( -4)",
       "-((<Vb.X>( 1.50000*tri3.X))+(<Vb.Y>( 1.50000*tri3.Y)))", false},
      {"div((1+u^2)*grad(u)) + u^2 = 0",
       "(<Vb>(Sqr(U)))-((<Vb.X>(( 1+Sqr(U))*U.X))+(<Vb.Y>(( 1+Sqr(U))*U.Y)))",
       "(<S.X>(( 1+Sqr(U))*U.X))+(<S.Y>(( 1+Sqr(U))*U.Y))", "<Vb>( 0)",
       "(<Vb>( 2*(U*tri3)))-((<Vb.X>((( 1+Sqr(U))*tri3.X)+( 2*((U*tri3)*U.X))))+(<Vb.Y>((( "
       "1+Sqr(U))*tri3.Y)+( 2*((U*tri3)*U.Y)))))",
       true},
      // First-order terms stay basis-weighted (FIRSTPARTS off).
      {"dx(u) + u = x", "<Vb>(U+U.X)", " 0", "<Vb>(X)", "<Vb>(tri3+tri3.X)", false},
      {"u*dx(u) - dx(dx(u)) = 0", "(<Vb>(U*U.X))+(<Vb.X>(U.X))", "-(<S.X>(U.X))", "<Vb>( 0)",
       "(<Vb>((U*tri3.X)+(tri3*U.X)))+(<Vb.X>(tri3.X))", true},
  };
  for (const WeakFormCase& c : cases) {
    SCOPED_TRACE(c.equation);
    TearDown();
    SetUp();
    ScriptError e = analyse(plate(c.equation));
    ASSERT_FALSE(e.raised) << e.message;
    Equation& eq = *equations().at(1);
    ASSERT_EQ(eq.volume_galerkin.size(), 1);
    EXPECT_EQ(text_of(eq.volume_galerkin[1]), c.volume);
    EXPECT_EQ(text_of(eq.surface_galerkin[1]), c.surface);
    EXPECT_EQ(text_of(eq.source_integrals[1]), c.source);
    EXPECT_EQ(text_of(eq.volume_jacobian[1][1]), c.jacobian);
    EXPECT_EQ(eq.nonlinear != 0, c.nonlinear);
    EXPECT_EQ(eq.coupled_variables.size(), 1);
    EXPECT_EQ(pd().bmatrix(1, 1), 1);
    EXPECT_EQ(eq.zero_diagonal, 0);
    EXPECT_EQ(eq.volume_sizes[1], tree_size(eq.volume_galerkin[1]));
  }
}

TEST_F(Analysis, TimeTermsAndTheirJacobians) {
  ScriptError e = analyse(plate("div(grad(u)) = dt(u)", "", "k = 1\n", "TIME 0 TO 1\n"));
  ASSERT_FALSE(e.raised) << e.message;
  Equation& eq = *equations().at(1);
  EXPECT_EQ(text_of(eq.volume_galerkin[1]), "-((<Vb.X>(U.X))+(<Vb.Y>(U.Y)))");
  EXPECT_EQ(text_of(eq.time_galerkin[1]), "-(<Vb>(U.T))");
  // The derivative of the step value is the basis times the step weight.
  EXPECT_EQ(text_of(eq.time_jacobian[1][1]), "-(<Vb>(tri3*W/Dt))");
  EXPECT_EQ(eq.time_coupled_variables.size(), 1);
  EXPECT_EQ(pd().time_equations, 1);
  EXPECT_EQ(eq.zero_diagonal, 0);
  // The listing shows the time forms of a time-dependent variable.
  const std::string text = debug_text();
  EXPECT_NE(text.find("   Time Galerkin          0          3        192 : -(<Vb>(U.T))\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("U    Time Jacobian          0"), std::string::npos);
}

TEST_F(Analysis, BoundaryConditionForms) {
  ScriptError e = analyse(plate("div(grad(u)) = dt(u)", "", "k = 1\n", "TIME 0 TO 1\n"));
  ASSERT_FALSE(e.raised) << e.message;
  BCTable& t = f().bcs;
  ASSERT_EQ(t.count, 3);
  struct Expect {
    int kind;
    const char* form;
    const char* jacobian;
    const char* time;
  };
  const Expect want[] = {
      // VALUE(u) = x*y: u - g, its Jacobian the basis, its time form
      // the step value of u.
      {bc_val, "U-(X*Y)", "tri3", "U.T"},
      // NATURAL(u) = u: a basis-weighted surface integral.
      {bc_nat, "<S0>(U)", "<S0>(tri3)", "<S0>(U.T)"},
      {bc_val, "U- 1", "tri3", "U.T"},
  };
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const BCRecord& r = *t.records[n];
    EXPECT_EQ(r.kind, want[n - 1].kind);
    ASSERT_EQ(r.regions.size(), 1);
    EXPECT_EQ(r.regions[1], 1);
    EXPECT_EQ(r.region_index(1), 1);
    EXPECT_EQ(text_of((*r.region_forms)[1]), want[n - 1].form);
    EXPECT_EQ(text_of((*r.region_jacobians)[1][1]), want[n - 1].jacobian);
    EXPECT_EQ(text_of((*r.region_time_forms)[1]), want[n - 1].time);
  }
}

TEST_F(Analysis, VelocityNegatedNaturalAndExplicitConditions) {
  ASSERT_FALSE(parse(plate("div(grad(u)) = 0")).raised);
  build_region_lists();
  BCTable& t = f().bcs;
  // Record 1 becomes a velocity condition, record 2 a natural one with a
  // negated value, record 3 an explicit one (no forms at all).
  t.set_record(1, copy_tree(t.records[1]->tree), bc_vel, 1, t.records[1]->level);
  Tree* negated = new_unop(copy_tree(t.records[2]->tree), TreeOp::negateop);
  t.set_record(2, negated, bc_nat, 1, t.records[2]->level);
  t.set_record(3, copy_tree(t.records[3]->tree), bc_expl, 1, t.records[3]->level);
  ScriptError e = capture([&] { f().analyze_eq(); });
  ASSERT_FALSE(e.raised) << e.message;
  EXPECT_EQ(text_of((*t.records[1]->region_forms)[1]), "U.T-(X*Y)");
  EXPECT_EQ(text_of((*t.records[2]->region_forms)[1]), "<S0>(-(U))");
  EXPECT_EQ(t.records[3]->regions.size(), 0);
  // Nothing was analysed for the explicit record, and the listing shows it
  // by its expression.
  EXPECT_NE(debug_text().find("     3  EXPL        U       0"), std::string::npos) << debug_text();
}

TEST_F(Analysis, ErrorsStopTheAnalysisAtTheirTree) {
  const ErrorCase cases[] = {
      {"dx(dx(dx(u))) = 0", "Kestrix cannot model equations of order 3", 8, 6},
      {"s = x", "Equation is Empty in  Region 1", 8, 10},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.script);
    TearDown();
    SetUp();
    ScriptError e = analyse(plate(c.script));
    EXPECT_TRUE(e.raised);
    EXPECT_EQ(e.category, RTException::stop_parse);
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.line, c.line);
    EXPECT_EQ(e.start_column, c.column);
  }
  // A definition that refers to itself, located at the definition.
  TearDown();
  SetUp();
  std::string script = plate("div(k*grad(u)) = 0", "", "k = 1\n");
  script.replace(script.find("    START"), 0, "    k = 2*k\n");
  ScriptError e = analyse(script);
  EXPECT_TRUE(e.raised);
  EXPECT_EQ(e.category, RTException::stop_parse);
  EXPECT_EQ(e.message, "Recursive Definition of K");
  EXPECT_EQ(e.line, 10);
}

// Derivatives along PHI and R in the 3-D cylindrical systems.
TEST_F(Analysis, CylindricalDerivativesBecomeCartesian) {
  struct Case {
    const char* system;
    const char* expression;
    const char* rewritten;
    int count;
  };
  const Case cases[] = {
      {"XCYLINDER3", "dphi(u)", "(U.Z*Y)-(U.Y*Z)", 1},
      {"XCYLINDER3", "dr(u)", "((U.Y*Y)/R)+((U.Z*Z)/R)", 1},
      {"YCYLINDER3", "dphi(u)", "(U.Z*X)-(U.X*Z)", 1},
      {"YCYLINDER3", "dr(u)", "((U.X*X)/R)+((U.Z*Z)/R)", 1},
      // Inner derivative first, then the outer one.
      {"XCYLINDER3", "dr(dphi(u))",
       "((((U.Z*Y)/R)+(((U.YZ*Y)*Y)/R))-(((U.YY*Z)*Y)/R))+((((U.ZZ*Y)*Z)/R)-(((U.Y*Z)/R)+(((U.ZY*Z)"
       "*Z)/R)))",
       2},
      {"XCYLINDER3", "dx(u) + y", "(DX(U))+Y", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.system) + " " + c.expression);
    TearDown();
    SetUp();
    std::string script =
        std::string("COORDINATES ") + c.system + "\nVARIABLES u\nEQUATIONS u: " + c.expression +
        " = 0\nROTATION z = 0, 270\nBOUNDARIES REGION 1 START(0,1) LINE TO (1,1) TO "
        "(1,2) TO CLOSE\nEND";
    ASSERT_FALSE(parse(script).raised);
    EXPECT_EQ(pd().axis_letter, c.system[0] == 'X' ? 'x' : 'y');
    Tree* t = copy_tree(equations().at(1)->definition->left);
    EXPECT_EQ(f().axialize_deriv(t), c.count);
    EXPECT_EQ(text_of(t), c.rewritten);
    Free_Tree(t);
  }
}

TEST_F(Analysis, UnusedParametersWrapPast120Columns) {
  std::string definitions = "k = 1\n";
  for (int i = 1; i <= 12; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "  unused_%04d = %d\n", i, i);
    definitions += name;
  }
  ScriptError e = analyse(plate("div(k*grad(u)) = 0", "", definitions));
  ASSERT_FALSE(e.raised) << e.message;
  std::string text = debug_text();
  size_t at = text.find("\n==UNUSED== PARAMETER DEFINITIONS:\n");
  ASSERT_NE(at, std::string::npos);
  std::string list = text.substr(at + std::strlen("\n==UNUSED== PARAMETER DEFINITIONS:\n"));
  // Names 11 columns of 12 each: the running total first exceeds 120 at
  // the eleventh name (132), so the line breaks after it.
  std::string want;
  for (int i = 1; i <= 12; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, " UNUSED_%04d", i);
    want += name;
    if (i == 11) want += "\n";
  }
  want += "\n";
  EXPECT_EQ(list.substr(0, want.size()), want);
  EXPECT_NE(text.find("=== 0 STORED COMMON SUBEXPRESSIONS === "), std::string::npos);
  // Every parameter used: the header and an empty line.
  TearDown();
  SetUp();
  ASSERT_FALSE(analyse(plate("div(k*grad(u)) + s = 0")).raised);
  text = debug_text();
  EXPECT_NE(text.find("\n==UNUSED== PARAMETER DEFINITIONS:\n\n"), std::string::npos);
}

namespace {

// Pointwise stand-ins for the analysed trees: each integral becomes its
// integrand times a weight of its own (the residual is linear in the
// integrals, so its derivative keeps the same weights), the variable u and
// its derivatives become a given function u0 and its derivatives, and the
// basis leaves a direction w and its derivatives. The Jacobian applied to
// w must then equal the derivative of the residual along w.
class Pointwise {
 public:
  Pointwise(PDEData& pd, Modifier& m) : pd_(pd), m_(m) {}

  // The tree for f with every derivative tag (dc1..dc3) applied.
  Tree* derived(const Tree* f, const Tree* leaf) {
    Tree* t = copy_tree(f);
    for (int code : {leaf->dc1, leaf->dc2, leaf->dc3})
      if (code >= 1 && code <= 3) t = m_.differentiate(t, code);
    return t;
  }

  Tree* rewrite(const Tree* t, const Tree* u, const Tree* w) {
    if (t == nullptr) return nullptr;
    if (t->op == TreeOp::integral || t->op == TreeOp::bintegral) {
      double weight = 1 + 0.37 * t->index + 0.51 * t->dc1 + (t->op == TreeOp::bintegral ? 0.23 : 0);
      Tree* p = new Tree(TreeOp::mulop);
      p->left = rewrite(t->left, u, w);
      p->right = new Tree(weight);
      return p;
    }
    if (t->op == TreeOp::varble && t->index == 1) return derived(u, t);
    if (t->op == TreeOp::febasis) return derived(w, t);
    Tree* c = t->clone_node();
    if (t->group != TreeGroup::leafops)
      for (int k = 1; k <= t->nleaf && k <= 3; ++k) c->set_leaf(k, rewrite(t->leaf(k), u, w));
    return c;
  }

  double value(Tree* t, double x, double y) {
    uint8_t changed = 0;
    m_.simplify_in_place(t, changed);
    m_.classify_value(t, 0);
    pd_.evaluator->set_point(x, y, 0);
    double v = pd_.evaluator->eval_root(t);
    Free_Tree(t);
    return v;
  }

 private:
  PDEData& pd_;
  Modifier& m_;
};

// a + b*eps*c as a tree (copies).
Tree* perturbed(const Tree* a, double eps, const Tree* c) {
  Tree* p = new Tree(TreeOp::addop);
  p->left = copy_tree(a);
  Tree* q = new Tree(TreeOp::mulop);
  q->left = new Tree(eps);
  q->right = copy_tree(c);
  p->right = q;
  return p;
}

}  // namespace

TEST_F(Analysis, JacobiansMatchFiniteDifferencesOfTheResidual) {
  const char* equations_table[] = {
      "div((1+u^2)*grad(u)) + u^2 = 0",
      "div(exp(u/2)*grad(u)) + sin(u) = x",
      "u*dx(u) - dx(dx(u)) = 0",
      "div(grad(u)/(1+u*u)) + u^3 = 1",
      "dx(u*dy(u)) + dy(sqrt(1+u^2)*dx(u)) = 0",
  };
  for (const char* equation : equations_table) {
    SCOPED_TRACE(equation);
    TearDown();
    SetUp();
    std::string script = plate(equation);
    // A nonlinear natural condition too.
    script.replace(script.find("NATURAL(u) = u"), std::strlen("NATURAL(u) = u"),
                   "NATURAL(u) = sin(u)*x + u^3");
    ScriptError e = analyse(script);
    ASSERT_FALSE(e.raised) << e.message;
    Equation& eq = *equations().at(1);
    EXPECT_EQ(eq.nonlinear, 1);
    Modifier m(&pd(), 1, 0);
    Pointwise pw(pd(), m);
    // u0 = 0.3 + x*y/2 + x^2/5, w = 1 - y + x*y.
    auto coordinate = [&](int n) { return coordinate_leaf(&pd(), n, TextLoc()); };
    auto times = [](Tree* a, Tree* b) {
      Tree* t = new Tree(TreeOp::mulop);
      t->left = a;
      t->right = b;
      return t;
    };
    auto plus = [](Tree* a, Tree* b) {
      Tree* t = new Tree(TreeOp::addop);
      t->left = a;
      t->right = b;
      return t;
    };
    Tree* u0 = plus(plus(new Tree(0.3), times(new Tree(0.5), times(coordinate(1), coordinate(2)))),
                    times(new Tree(0.2), times(coordinate(1), coordinate(1))));
    Tree* w = plus(plus(new Tree(1.0), times(new Tree(-1.0), coordinate(2))),
                   times(coordinate(1), coordinate(2)));
    const double eps = 1e-6;
    Tree* up = perturbed(u0, eps, w);
    Tree* down = perturbed(u0, -eps, w);
    for (TreeVector* forms : {&eq.volume_galerkin, &eq.surface_galerkin}) {
      TreeVector2& jac = forms == &eq.volume_galerkin ? eq.volume_jacobian : eq.surface_jacobian;
      for (const double* p : {(const double[]){0.3, 0.7}, (const double[]){1.4, 0.2}}) {
        const double fd = (pw.value(pw.rewrite((*forms)[1], up, w), p[0], p[1]) -
                           pw.value(pw.rewrite((*forms)[1], down, w), p[0], p[1])) /
                          (2 * eps);
        const double j = pw.value(pw.rewrite(jac[1][1], u0, w), p[0], p[1]);
        EXPECT_NEAR(j, fd, 1e-6 * (1 + std::fabs(fd))) << text_of(jac[1][1]);
      }
    }
    // The natural condition's form and its Jacobian.
    const BCRecord& nat = *f().bcs.records[2];
    ASSERT_EQ(nat.kind, bc_nat);
    for (const double* p : {(const double[]){0.3, 0.7}, (const double[]){1.4, 0.2}}) {
      const double fd = (pw.value(pw.rewrite((*nat.region_forms)[1], up, w), p[0], p[1]) -
                         pw.value(pw.rewrite((*nat.region_forms)[1], down, w), p[0], p[1])) /
                        (2 * eps);
      const double j = pw.value(pw.rewrite((*nat.region_jacobians)[1][1], u0, w), p[0], p[1]);
      EXPECT_NEAR(j, fd, 1e-6 * (1 + std::fabs(fd))) << text_of((*nat.region_jacobians)[1][1]);
      EXPECT_GT(std::fabs(j), 1e-3);
    }
    Free_Tree(up);
    Free_Tree(down);
    Free_Tree(u0);
    Free_Tree(w);
  }
}

TEST_F(Analysis, SelectorsShapeTheWeakForm) {
  struct Case {
    const char* select;
    const char* equation;
    const char* volume;
    const char* surface;
    const char* flow;  // "Null": none built
    const char* diffusion;
    bool upwind_active;
  };
  const Case cases[] = {
      // FIRSTPARTS integrates first-order terms by parts too.
      {"FIRSTPARTS", "dx(u) + u = x", "(<Vb>(U))-(<Vb.X>(U))", "<S.X>(U)", "Null", "Null", false},
      // UPWIND: the flow vector holds the coefficients of u's first
      // derivatives, the diffusion vector those of its second ones, and the
      // upwind-weighted terms stay.
      {"UPWIND", "2*dx(u) + 3*dy(u) - div(grad(u)) = 0",
       "((<Vbu>(( 2*U.X)+( 3*U.Y)))-(<Vu>(U.XX+U.YY)))+((<Vb.Y>(U.Y))+(<Vb.X>(U.X)))",
       "-((<S.Y>(U.Y))+(<S.X>(U.X)))", "vector( 2, 3)", "vector( -1, -1)", true},
      // No first derivatives of u: no flow vector, and the upwind factors go.
      {"UPWIND", "div(grad(u)) = 0", "-((<Vb.X>(U.X))+(<Vb.Y>(U.Y)))", "(<S.X>(U.X))+(<S.Y>(U.Y))",
       "Null", "vector( 1, 1)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.select) + ": " + c.equation);
    TearDown();
    SetUp();
    ScriptError e = analyse(plate(c.equation, std::string("SELECT ") + c.select + "\n"));
    ASSERT_FALSE(e.raised) << e.message;
    Equation& eq = *equations().at(1);
    EXPECT_EQ(text_of(eq.volume_galerkin[1]), c.volume);
    EXPECT_EQ(text_of(eq.surface_galerkin[1]), c.surface);
    EXPECT_EQ(text_of(eq.flow_vector[1]), c.flow);
    EXPECT_EQ(text_of(eq.diffusion_vector[1]), c.diffusion);
    EXPECT_EQ(eq.upwind_active != 0, c.upwind_active);
  }
}

TEST_F(Analysis, ListingsOfEquationsAndConditions) {
  const char* script =
      "TITLE 'two'\n"
      "COORDINATES CARTESIAN2\n"
      "VARIABLES u v\n"
      "SELECT DEBUG(FORMULAS)\n"
      "EQUATIONS\n"
      "  u: div(grad(v)) + v = 0\n"
      "  v: div(grad(v)) = 0\n"
      "BOUNDARIES\n"
      "  REGION 1 START(0,0) VALUE(u) = 0 VALUE(v) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
      "  REGION 2 START(1,0) VALUE(u) = 0 VALUE(v) = 0 LINE TO (2,0) TO (2,1) TO (1,1) TO CLOSE\n"
      "END\n";
  ScriptError e = analyse(script);
  ASSERT_FALSE(e.raised) << e.message;
  std::string text = debug_text();
  auto has = [&](const char* line) { return text.find(line) != std::string::npos; };
  EXPECT_TRUE(has("\n----------- EQUATION ANALYSIS ---------------\n"))
      << "DEBUG(FORMULAS) preamble";
  // The own-variable Jacobian row stands even when that Jacobian is zero;
  // the equation of u couples only to v.
  EXPECT_TRUE(has(
      "                              U   Space Jacobian          1          1         64 :  0\n"))
      << text;
  Equation& e1 = *equations().at(1);
  EXPECT_EQ(e1.zero_diagonal, 1);
  ASSERT_EQ(e1.coupled_variables.size(), 1);
  EXPECT_EQ(e1.coupled_variables[1], 2);
  EXPECT_EQ(pd().bmatrix(1, 1), 0);
  EXPECT_EQ(pd().bmatrix(1, 2), 1);
  // One record, shared by the two regions: its number once, the second
  // region's row with six leading blanks.
  ASSERT_EQ(f().bcs.records[1]->regions.size(), 2);
  EXPECT_TRUE(
      has("     1   VAL        U       1         Surf Galerkin          1         64 : U\n"));
  EXPECT_TRUE(
      has("\n         VAL        U       2         Surf Galerkin          1         64 : U\n"));
  EXPECT_TRUE(has("BC SET   1: BC(  U)= val(1)\n            BC(  V)= val(2)\n"));
  // No fits: no fit summary; the plot summary is always written.
  EXPECT_FALSE(has("SUMMARIZE FITS AND INTEGRALS"));
  EXPECT_TRUE(has("\n===============================\n  SUMMARIZE PLOTS\n"));
  // Without DEBUG(FORMULAS) no preamble, the summaries still.
  TearDown();
  SetUp();
  std::string plain = script;
  plain.erase(plain.find("SELECT DEBUG(FORMULAS)\n"), std::strlen("SELECT DEBUG(FORMULAS)\n"));
  ASSERT_FALSE(analyse(plain).raised);
  text = debug_text();
  EXPECT_FALSE(has("EQUATION ANALYSIS"));
  EXPECT_TRUE(has("SUMMARIZE EQUATIONS"));
}

TEST_F(Analysis, CommonSubexpressionsAreShared) {
  ScriptError e = analyse(plate("div(exp(u)*grad(u)) + exp(u)*exp(u) = 0", "SELECT CSE\n"));
  ASSERT_FALSE(e.raised) << e.message;
  EXPECT_GT(pd().subexpressions.size(), 0);
  char line[80];
  std::snprintf(line, sizeof line, "\n\n=== %d STORED COMMON SUBEXPRESSIONS === \n\n",
                pd().subexpressions.size());
  EXPECT_NE(debug_text().find(line), std::string::npos);
}

TEST_F(Analysis, TheAnalysisStageRunsIt) {
  const JobStages saved = job_stages();
  register_analysis_parts();
  ASSERT_NE(job_stages().do_analyze, nullptr);
  ASSERT_FALSE(parse(plate("div(k*grad(u)) + s = 0")).raised);
  build_region_lists();
  EXPECT_EQ(job_stages().do_analyze(pd()), PDEAnalyzed);
  EXPECT_NE(equations().at(1)->volume_galerkin[1], nullptr);
  install_job_stages(saved);
}

TEST_F(Analysis, ArrayAndMatrixParametersAreFixed) {
  ScriptError e =
      analyse(plate("div(grad(u)) + m[1,2]*a[2] = 0", "",
                    "c = 2\n  m = MATRIX[2,2] ((1, c), (3, c*c))\n  a = ARRAY[2] (c, u*c)\n"));
  ASSERT_FALSE(e.raised) << e.message;
  auto record = [&](const char* name) -> const ParameterRecord* {
    for (int i = 1; i <= params().count; ++i)
      if (params().record(i)->symbol &&
          std::strcmp(params().record(i)->symbol->name.c_str(), name) == 0)
        return params().record(i);
    return nullptr;
  };
  // Every element fixed, with the parameters substituted.
  const ParameterRecord* m = record("M");
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->matrix.size(), 2);
  const double want[2][2] = {{1, 2}, {3, 4}};
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 2; ++j) {
      const Tree* t = m->matrix[i][j];
      ASSERT_TRUE(t->op == TreeOp::realval || t->op == TreeOp::realzero) << text_of(t);
      EXPECT_EQ(t->val, want[i - 1][j - 1]);
    }
  const ParameterRecord* a = record("A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->elements_locked, 1);
  EXPECT_EQ(text_of(a->elements[2]), "U* 2");
  EXPECT_EQ(text_of(equations().at(1)->volume_galerkin[1]),
            "(<Vb>(U* 4))-((<Vb.X>(U.X))+(<Vb.Y>(U.Y)))");
}

// A vector times a vector is their outer product, also when one factor is a
// vector operator that the analysis expands only after the first
// simplification (the unit normal times a gradient).
TEST_F(Analysis, VectorTimesVectorOperatorIsATensor) {
  ScriptError e = analyse(plate("div(grad(u)) = 0", "",
                                "g = UNORMAL*grad(u)\n  h = grad(u)*UNORMAL\n"
                                "  c = vector(1, 2)*curl(u)\n"));
  ASSERT_FALSE(e.raised) << e.message;
  for (const char* name : {"G", "H", "C"}) {
    SCOPED_TRACE(name);
    const ParameterRecord* r = nullptr;
    for (int i = 1; i <= params().count; ++i)
      if (params().record(i)->symbol &&
          std::strcmp(params().record(i)->symbol->name.c_str(), name) == 0)
        r = params().record(i);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->locked, nullptr);
    EXPECT_EQ(r->locked->op, TreeOp::tensor) << text_of(r->locked);
    EXPECT_EQ(r->locked->valclass, ValClass::Tensor);
  }
}

// On a moving mesh the time derivative of u is taken with the nodes: the
// fixed-frame dt(u) is that less the mesh velocity along grad(u).
TEST_F(Analysis, MovingMeshTermsAndVelocityConditions) {
  ScriptError e = analyse(
      "VARIABLES u(threshold=0.1) xm(threshold=0.1) = MOVE(x)\n"
      "EQUATIONS u: div(grad(u)) = dt(u) xm: div(grad(xm)) = 0\n"
      "BOUNDARIES REGION 1 START(0,0) VELOCITY(xm) = 1 VALUE(u) = 0 LINE TO (1,0)\n"
      "  FREEZE(xm) LINE TO (1,1) TO CLOSE\n"
      "TIME 0 TO 1\n"
      "END");
  ASSERT_FALSE(e.raised) << e.message;
  ASSERT_EQ(pd().moving, 1);
  Equation& eq = *equations().at(1);
  ASSERT_EQ(eq.moving_mesh_term.size(), 1);
  EXPECT_EQ(text_of(eq.moving_mesh_term[1]), "-(<Vbu>(XM.T*U.X))");
  EXPECT_EQ(text_of(eq.volume_galerkin[1]), "(<Vb>(XM.T*U.X))-((<Vb.X>(U.X))+(<Vb.Y>(U.Y)))");
  EXPECT_EQ(text_of(eq.time_galerkin[1]), "-(<Vb>(U.T))");
  EXPECT_EQ(eq.nonlinear, 1) << "a moving region makes the equation nonlinear";
  // The mover's velocity enters through its time Jacobian.
  EXPECT_EQ(text_of(eq.moving_mesh_time_jacobian[1][2]), "-(<Vbu>(tri3*U.X))");
  // VELOCITY: the step value of the mover less the velocity; FREEZE: 0.
  EXPECT_EQ(text_of((*f().bcs.records[1]->region_forms)[1]), "XM.T- 1");
  EXPECT_EQ(text_of((*f().bcs.records[3]->region_forms)[1]), " 0");
  EXPECT_EQ(f().bcs.records[1]->region_motion_jacobians->size(), 1);
}

// EULERIAN EQUATIONS are written in the fixed frame: no moving-mesh term
// enters their time terms; LAGRANGIAN EQUATIONS keep it as the plain
// header does.
TEST_F(Analysis, EulerianEquationsHaveNoMovingMeshTerm) {
  for (const char* header : {"EULERIAN EQUATIONS", "LAGRANGIAN EQUATIONS"}) {
    SCOPED_TRACE(header);
    TearDown();
    SetUp();
    ScriptError e = analyse(std::string("VARIABLES u(threshold=0.1) xm(threshold=0.1) = MOVE(x)\n") +
                            header +
                            " u: div(grad(u)) = dt(u) xm: div(grad(xm)) = 0\n"
                            "BOUNDARIES REGION 1 START(0,0) VELOCITY(xm) = 1 VALUE(u) = 0 LINE TO (1,0)\n"
                            "  FREEZE(xm) LINE TO (1,1) TO CLOSE\n"
                            "TIME 0 TO 1\n"
                            "END");
    ASSERT_FALSE(e.raised) << e.message;
    Equation& eq = *equations().at(1);
    const bool eulerian = header[0] == 'E';
    EXPECT_EQ(pd().lagrangian_off, eulerian ? 1 : 0);
    EXPECT_EQ(text_of(eq.volume_galerkin[1]), eulerian
                                                  ? "-((<Vb.X>(U.X))+(<Vb.Y>(U.Y)))"
                                                  : "(<Vb>(XM.T*U.X))-((<Vb.X>(U.X))+(<Vb.Y>(U.Y)))");
  }
}

// A coordinate of a moving mesh becomes its mover's variable: the forms and
// the listing name the mover.
TEST_F(Analysis, MovedCoordinatesPrintAsTheirMover) {
  ScriptError e = analyse(
      "VARIABLES u xm = MOVE(x)\n"
      "EQUATIONS u: div(grad(u)) + x*u = dt(u) xm: div(grad(xm)) = 0\n"
      "BOUNDARIES REGION 1 START(0,0) VELOCITY(xm) = 0 VALUE(u) = x LINE TO (1,0)\n"
      "  LINE TO (1,1) TO CLOSE\n"
      "TIME 0 TO 1\n"
      "END");
  ASSERT_FALSE(e.raised) << e.message;
  const std::string lhs = text_of(equations().at(1)->steady_trees[1]);
  EXPECT_NE(lhs.find("XM*U"), std::string::npos) << lhs;
  EXPECT_EQ(lhs.find("var"), std::string::npos) << lhs;
  const std::string text = debug_text();
  EXPECT_NE(text.find("SUMMARIZE EQUATIONS"), std::string::npos);
  EXPECT_NE(text.find("XM*U"), std::string::npos);
}

TEST_F(Analysis, ConditionSetListing) {
  ASSERT_FALSE(parse(plate("div(grad(u)) = 0")).raised);
  BCTable& t = f().bcs;
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  t.print_set(out, 1, pd());
  t.print_set(out, 2, pd());
  std::fclose(out);
  EXPECT_EQ(std::string(text, size),
            "BC SET   1: BC(  U)= val(1)\n            BC SET   2: BC(  U)= nat(2)\n            ");
  free(text);
  // A set entry naming a record of another variable stops the listing.
  t.records[1]->variable = 2;
  FILE* sink = std::fopen("/dev/null", "w");
  ScriptError r = capture([&] { t.print_set(sink, 1, pd()); });
  std::fclose(sink);
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.category, 1);
  EXPECT_EQ(r.message, "BC variable mismatch");
}

// The shipped sample scripts of the script tests (1-D, 2-D, extruded 3-D,
// axisymmetric, eigenvalue) analyse and write every summary.
TEST_F(Analysis, SampleScriptsAnalyse) {
  for (const char* name :
       {"line_1d.pde", "plane_2d.pde", "extrusion_3d.pde", "axisymmetric.pde", "eigenvalue.pde"}) {
    SCOPED_TRACE(name);
    TearDown();
    SetUp();
    std::ifstream in(std::string(KX_SCRIPT_TEST_DATA) + "/" + name);
    std::stringstream script;
    script << in.rdbuf();
    ScriptError e = analyse(script.str());
    ASSERT_FALSE(e.raised) << e.message;
    const std::string text = debug_text();
    for (const char* title : {"SUMMARIZE EQUATIONS", "SUMMARIZE BOUNDARY CONDITIONS",
                              "SUMMARIZE PLOTS", "\n==UNUSED== PARAMETER DEFINITIONS:\n"})
      EXPECT_NE(text.find(title), std::string::npos) << title;
    for (int32_t n = 1; n <= equations().count(); ++n) {
      const Equation& eq = *equations().at(n);
      if (eq.kind != 1) continue;
      for (int32_t r = 1; r <= eq.volume_galerkin.size(); ++r) {
        if (pd().domain->regions[r]->kind != includereg) continue;
        EXPECT_NE(eq.volume_galerkin[r], nullptr) << n << " " << r;
      }
    }
  }
}
// 1-D boundaries are points: POINT VALUE gives u - g at the end joint, and
// a condition found on an edge is refused.
TEST_F(Analysis, PointConditionsIn1D) {
  std::ifstream in(std::string(KX_SCRIPT_TEST_DATA) + "/line_1d.pde");
  std::stringstream script;
  script << in.rdbuf();
  ASSERT_FALSE(analyse(script.str()).raised);
  BCTable& t = f().bcs;
  ASSERT_EQ(t.count, 2);
  EXPECT_EQ(t.records[1]->kind, bc_vpt);
  ASSERT_EQ(t.records[1]->regions.size(), 1);
  EXPECT_EQ(text_of((*t.records[1]->region_forms)[1]), "C- 1");
  EXPECT_EQ(t.records[2]->kind, bc_lpt);
  EXPECT_EQ(text_of((*t.records[2]->region_forms)[1]), " 0");
  EXPECT_EQ(text_of(equations().at(1)->volume_galerkin[1]),
            "-((<Vb>( 0.20000*C))+(<Vb.X>(C.X* 0.00100)))");
  // The script's REPORT INTEGRAL(c) makes an integral record: the fit
  // summary is written.
  ASSERT_GT(f().fits->count, 0);
  // A SUMMARY request lists only its kind.
  EXPECT_NE(debug_text().find("\n     2     SUMMARY\n"), std::string::npos);
  EXPECT_NE(debug_text().find("\n================================\nSUMMARIZE FITS AND INTEGRALS\n"),
            std::string::npos);
  // The same condition set on the rod's edge.
  TearDown();
  SetUp();
  ASSERT_FALSE(parse(script.str()).raised);
  build_region_lists();
  pd().domain->edges[1]->bcset = pd().domain->joints[1]->bcset;
  ScriptError e = capture([&] { f().analyze_eq(); });
  EXPECT_TRUE(e.raised);
  EXPECT_EQ(e.category, RTException::stop_parse);
  EXPECT_EQ(e.message, "Use POINT conditions in 1D");
  EXPECT_EQ(e.line, 15);
}

// Jacobians are built only for the variables of the equation's own set; a
// switching conditional in a Jacobian is reported once per equation.
TEST_F(Analysis, JacobiansOfTheOwnSetAndConditionalWarnings) {
  const char* script =
      "TITLE 'sets'\n"
      "COORDINATES CARTESIAN2\n"
      "VARIABLES u v(threshold=0.1)\n"
      "EQUATIONS\n"
      "  u: div(grad(u)) + v + (IF u > 1 THEN u ELSE 2*u) = 0\n"
      "THEN\n"
      "  v: dt(v) = 1\n"
      "BOUNDARIES REGION 1 START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
      "TIME 0 TO 1\n"
      "END\n";
  std::vector<std::string> lines;
  static std::vector<std::string>* sink = nullptr;
  sink = &lines;
  set_job_log_writer([](PDEData*, const char* line) { sink->push_back(line); });
  ScriptError e = analyse(script);
  set_job_log_writer(nullptr);
  ASSERT_FALSE(e.raised) << e.message;
  Equation& eu = *equations().at(1);
  ASSERT_EQ(eu.volume_jacobian[1].size(), 2);
  EXPECT_NE(eu.volume_jacobian[1][1], nullptr);
  EXPECT_EQ(eu.volume_jacobian[1][2], nullptr) << "v belongs to the THEN set";
  EXPECT_EQ(eu.conditional_warned, 1);
  int warnings = 0;
  for (const std::string& l : lines)
    if (l.find(
            "WARNING: Equation analysis shows that the Jacobian Matrix for variable U contains a "
            "conditional expression.") == 0)
      ++warnings;
  EXPECT_EQ(warnings, 1);
  // dt(v) = 1: v is on the diagonal only through its time derivative.
  Equation& ev = *equations().at(2);
  EXPECT_EQ(ev.zero_time_diagonal, 0);
  EXPECT_EQ(ev.zero_diagonal, 0);
}

// A parameter redefined in a region is locked per region, and each
// region's weak form uses its own value.
TEST_F(Analysis, RegionalParametersGiveRegionalForms) {
  const char* script =
      "TITLE 'two'\n"
      "COORDINATES CARTESIAN2\n"
      "VARIABLES u\n"
      "DEFINITIONS k = 1\n"
      "EQUATIONS u: div(k*grad(u)) = 0\n"
      "BOUNDARIES\n"
      "  REGION 1 START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
      "  REGION 2 k = 5 START(1,0) LINE TO (2,0) TO (2,1) TO (1,1) TO CLOSE\n"
      "END\n";
  ScriptError e = analyse(script);
  ASSERT_FALSE(e.raised) << e.message;
  Equation& eq = *equations().at(1);
  ASSERT_EQ(eq.volume_galerkin.size(), 2);
  EXPECT_EQ(text_of(eq.volume_galerkin[1]), "-((<Vb.X>(U.X))+(<Vb.Y>(U.Y)))");
  EXPECT_EQ(text_of(eq.volume_galerkin[2]), "-((<Vb.X>( 5*U.X))+(<Vb.Y>( 5*U.Y)))");
  const ParameterRecord& k = *params().record(1);
  ASSERT_GE(k.locked_trees.size(), 2);
  EXPECT_EQ(text_of(k.locked_trees[2]), " 5");
}

// A region of another kind (a FEATURE line) gets no formulas.
TEST_F(Analysis, OnlyOrdinaryRegionsGetFormulas) {
  std::string script = plate("div(grad(u)) = 0");
  script.replace(script.find("END\n"), 4,
                 "  FEATURE 'crack' START(0.2,0.2) LINE TO (0.6,0.2)\nEND\n");
  ScriptError e = analyse(script);
  ASSERT_FALSE(e.raised) << e.message;
  ASSERT_EQ(pd().domain->regions.count, 2);
  ASSERT_NE(pd().domain->regions[2]->kind, includereg);
  Equation& eq = *equations().at(1);
  ASSERT_EQ(eq.volume_galerkin.size(), 2);
  EXPECT_NE(eq.volume_galerkin[1], nullptr);
  EXPECT_EQ(eq.volume_galerkin[2], nullptr);
  EXPECT_EQ(eq.steady_sizes[2], -1);
}
// In the 2-D cylindrical systems the equation is weighted by the metric's
// volume weight (2 pi R), before the weak form is taken.
TEST_F(Analysis, CylindricalWeightInTheWeakForm) {
  std::ifstream in(std::string(KX_SCRIPT_TEST_DATA) + "/axisymmetric.pde");
  std::stringstream script;
  script << in.rdbuf();
  ASSERT_FALSE(analyse(script.str()).raised);
  const Equation& eq = *equations().at(1);
  EXPECT_EQ(text_of(eq.volume_galerkin[1]),
            "-((<Vb.X>( 94.2478*(R*TEMP.X)))+(<Vb.Y>( 94.2478*(R*TEMP.Y))))");
  EXPECT_EQ(text_of(eq.surface_galerkin[1]),
            "(<S.X>( 94.2478*(R*TEMP.X)))+(<S.Y>( 94.2478*(R*TEMP.Y)))");
  EXPECT_EQ(text_of((*f().bcs.records[2]->region_forms)[1]), "TEMP- 20");
}

// End to end: the element Jacobian of the analysed div(grad(u)) = 0 on
// the reference right triangle, linear basis, is minus the P1 stiffness
// 1/2 [[2,-1,-1],[-1,1,0],[-1,0,1]] (the residual is the negated weak form
// of the Laplacian), and the element residual of a linear u is that matrix
// applied to its nodal values.
TEST_F(Analysis, LaplacianStiffnessFromTheAnalysedTrees) {
  ASSERT_FALSE(analyse(plate("div(grad(u)) = 0")).raised);
  const Equation& eq = *equations().at(1);
  const Tree* jacobian = eq.volume_jacobian[1][1];
  const Tree* residual = eq.volume_galerkin[1];
  ASSERT_NE(jacobian, nullptr);
  build_basis_tables();
  build_quadrature_tables();
  std::optional<BoundWorkspace> bound(std::in_place, pd().handle);
  // The problem's rules are put back however the test ends.
  struct Restore {
    std::function<void()> undo;
    ~Restore() { undo(); }
  } restore{[this] {
    for (QuadRule*& rule : pd().quadratures) rule = nullptr;
  }};
  std::unique_ptr<QuadRule> rules[3] = {std::make_unique<QuadRule>(2, 3),
                                        std::make_unique<QuadRule>(1, 2),
                                        std::make_unique<QuadRule>(1, 2)};
  for (int k = 0; k < 3; ++k) pd().quadratures[k] = rules[k].get();
  CompMesh mesh(nullptr, 1, 1);
  mesh.set_cell_type(2, 1, 1);
  mesh.new_node({0, 0, 0}, 0);
  mesh.new_node({1, 0, 0}, 0);
  mesh.new_node({0, 1, 0}, 0);
  mesh.make_triangle(1, 2, 3, 1);
  mesh.resolve_nabors2();
  mesh.build_side_lists(true);
  mesh.set_basis(2, 1, 1);
  mesh.build_coefficients(2);
  SolutionSet set(1, 0, true);
  BVector counts;
  counts.resize(1, 1);
  counts[1] = 20;
  set.cofnum = &counts;
  set.values[1].resize(mesh.meshdof, mesh.meshdof);
  set.values[1].fill(0);
  Evaluator* ev = Evaluator::get_mesh_evaluator(&mesh, &set, -1, 0);
  mesh.load_element(ev->element, 1);
  ev->volume_weights();
  ev->surface_weights();
  DMatrix k;
  ev->vol_jacobian(k, jacobian);
  const double stiffness[3][3] = {{1, -0.5, -0.5}, {-0.5, 0.5, 0}, {-0.5, 0, 0.5}};
  ASSERT_EQ(k.I, 3);
  ASSERT_EQ(k.J, 3);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      EXPECT_NEAR(-k(i, j), stiffness[i - 1][j - 1], 1e-14) << i << "," << j;
  // u = 2 + 3x - y at the vertices; the residual is -K u.
  const double nodal[3] = {2, 5, 1};
  for (int i = 1; i <= 3; ++i) set.values[1][ev->element->ecofix[i]] = nodal[i - 1];
  ev->element->cslices_source = nullptr;
  DVector r;
  ev->vol_galerkin(r, residual);
  ASSERT_EQ(r.size(), 3);
  for (int i = 1; i <= 3; ++i) {
    double want = 0;
    for (int j = 1; j <= 3; ++j) want -= stiffness[i - 1][j - 1] * nodal[j - 1];
    EXPECT_NEAR(r[i], want, 1e-13) << i;
  }
  Evaluator::release_evaluator(ev);
  for (QuadRule*& rule : pd().quadratures) rule = nullptr;
  // A nonlinear equation analysed afresh: the element Jacobian from its
  // analysed Jacobian tree against differences of its element residual.
  TearDown();
  SetUp();
  bound.reset();
  bound.emplace(pd().handle);
  ASSERT_FALSE(analyse(plate("div((1+u^2)*grad(u)) + u^2 = x")).raised);
  for (int n = 0; n < 3; ++n) pd().quadratures[n] = rules[n].get();
  const Equation& nl = *equations().at(1);
  ev = Evaluator::get_mesh_evaluator(&mesh, &set, -1, 0);
  mesh.load_element(ev->element, 1);
  ev->volume_weights();
  ev->surface_weights();
  const double base[3] = {0.4, -0.3, 1.1};
  auto element_residual = [&](int moved, double by) {
    for (int i = 1; i <= 3; ++i)
      set.values[1][ev->element->ecofix[i]] = base[i - 1] + (i == moved ? by : 0);
    ev->element->cslices_source = nullptr;  // the element gathers the new values
    DVector out;
    ev->vol_galerkin(out, nl.volume_galerkin[1]);
    DVector source;
    ev->vol_galerkin(source, nl.source_integrals[1]);
    for (int i = 1; i <= out.size(); ++i) out[i] -= source[i];
    return out;
  };
  element_residual(0, 0);
  DMatrix j;
  ev->vol_jacobian(j, nl.volume_jacobian[1][1]);
  const double h = 1e-6;
  for (int col = 1; col <= 3; ++col) {
    DVector up = element_residual(col, h);
    DVector down = element_residual(col, -h);
    for (int row = 1; row <= 3; ++row)
      EXPECT_NEAR(j(row, col), (up[row] - down[row]) / (2 * h), 1e-7) << row << "," << col;
  }
  Evaluator::release_evaluator(ev);
}

// ---- globals, constraints, initial values and plot formulas ----

namespace {

// The first node of op in t, or null.
const Tree* holds_op(const Tree* t, int op) {
  if (t == nullptr) return nullptr;
  if (t->op == op) return t;
  for (int k = 1; k <= t->nleaf && k <= 3; ++k)
    if (const Tree* f = holds_op(t->leaf(k), op)) return f;
  return nullptr;
}

// Two field variables on the plate, a global and the sections given.
std::string plate2(const std::string& head, const std::string& sections,
                   const std::string& equations) {
  return "TITLE 'plate'\n" + head +
         "COORDINATES CARTESIAN2\n"
         "VARIABLES u v\n" +
         sections + "EQUATIONS\n" + equations +
         "BOUNDARIES\n"
         "  REGION 1\n"
         "    START(0,0)\n"
         "    VALUE(u) = 0 VALUE(v) = 0 LINE TO (2,0) TO (2,1) TO (0,1) TO CLOSE\n"
         "END\n";
}

}  // namespace

// A global equation: its residual at region 0, its Jacobian by the global
// (stored once) and by each field variable per region, the integral's
// derivative kept as an integral over the cell (assembly spreads it).
TEST_F(Analysis, GlobalEquationsWithTheirJacobians) {
  const std::string head = "GLOBAL VARIABLES\n  g\nDEFINITIONS\n  k = 1.5\n";
  ScriptError e = analyse(plate2("", head,
                                 "  u: div(grad(u)) + g = 0\n  v: div(grad(v)) = 0\n"
                                 "  g: g = k*integral(u*u)\n"));
  ASSERT_FALSE(e.raised) << e.message;
  Equation& q = *equations().at(3);
  ASSERT_EQ(q.kind, 2);
  EXPECT_EQ(text_of(q.global_residual), "G-( 1.50000*Vintegral#1)");
  ASSERT_EQ(q.global_jacobian.size(), 1);
  EXPECT_EQ(text_of(q.global_jacobian[1]), " 1");
  ASSERT_GE(q.volume_jacobian.size(), 1);
  ASSERT_EQ(q.volume_jacobian[1].size(), 3);
  const Tree* du = q.volume_jacobian[1][1];
  ASSERT_NE(du, nullptr);
  EXPECT_NE(holds_op(du, TreeOp::integral), nullptr) << text_of(du);
  EXPECT_EQ(text_of(du), "-( 1.50000*(<Vb>( 2*(U*tri3))))");
  EXPECT_EQ(text_of(q.volume_jacobian[1][2]), " 0");
  EXPECT_EQ(q.nonlinear, 1);  // the Jacobian holds U
  EXPECT_EQ(q.global_time_galerkin, nullptr);
  ASSERT_GE(q.flag_vregions.size(), 1);
  EXPECT_TRUE(q.flag_vregions.test(1));
  EXPECT_EQ(pd().integral_expansion, 0);
  // The field equation's dependence on the global.
  EXPECT_EQ(text_of(equations().at(1)->volume_jacobian[1][3]), "<Vb>( 1)");
  EXPECT_NE(debug_text().find("Global Equation"), std::string::npos);

  // In time: the time part with its Jacobian by the global, and a linear
  // equation.
  TearDown();
  SetUp();
  e = analyse(plate2("", head,
                     "  u: div(grad(u)) + g = dt(u)\n  v: div(grad(v)) = 0\n"
                     "  g: dt(g) = integral(u) - g\n"
                     "TIME 0 TO 1\n"));
  ASSERT_FALSE(e.raised) << e.message;
  Equation& t = *equations().at(3);
  ASSERT_NE(t.global_time_galerkin, nullptr);
  ASSERT_EQ(t.global_time_jacobian.size(), 1);
  EXPECT_NE(holds_op(t.global_time_jacobian[1], TreeOp::dotwate), nullptr)
      << text_of(t.global_time_jacobian[1]);
  EXPECT_EQ(text_of(t.global_jacobian[1]), " 1");
  EXPECT_EQ(text_of(t.volume_jacobian[1][1]), "-(<Vb>(tri3))");
  EXPECT_EQ(t.nonlinear, 0);
}

// A constraint keeps its definition; per region a Jacobian by every
// variable, the integral's derivative an integral over the cell.
TEST_F(Analysis, ConstraintJacobians) {
  ScriptError e = analyse(plate2("", "DEFINITIONS\n  c = 2\n",
                                 "  u: div(grad(u)) = 0\n  v: div(grad(v)) = 0\n"
                                 "CONSTRAINTS\n  integral(c*v) = 1\n"));
  ASSERT_FALSE(e.raised) << e.message;
  Equation& q = *equations().at(3);
  ASSERT_EQ(q.kind, 3);
  ASSERT_NE(q.definition, nullptr);
  ASSERT_EQ(q.volume_jacobian[1].size(), 2);
  EXPECT_EQ(text_of(q.volume_jacobian[1][1]), " 0");
  const Tree* dv = q.volume_jacobian[1][2];
  EXPECT_NE(holds_op(dv, TreeOp::integral), nullptr) << text_of(dv);
  EXPECT_NE(text_of(dv).find("tri3"), std::string::npos) << text_of(dv);
  EXPECT_EQ(q.nonlinear, 0);
  ASSERT_GE(q.flag_vregions.size(), 1);
  EXPECT_TRUE(q.flag_vregions.test(1));
  EXPECT_EQ(pd().integral_expansion, 0);
}

// Initial values per variable and region: parameters substituted, a value
// that depends on another variable keeps its reference (the set-up
// evaluates it twice), a variable without one starts at zero, an initial
// time derivative is kept apart, and the records they use are listed.
TEST_F(Analysis, InitialValueFormulas) {
  ScriptError e = analyse(plate2("", "GLOBAL VARIABLES\n  g\nDEFINITIONS\n  k = 1.5\n"
                                     "INITIAL VALUES\n  u = 2*k\n  v = u + x*integral(k)\n"
                                     "  dt(u) = k*y\n",
                                 "  u: div(grad(u)) = dt(u)\n  v: div(grad(v)) = 0\n"
                                 "  g: g = integral(u)\n"
                                 "TIME 0 TO 1\n"));
  ASSERT_FALSE(e.raised) << e.message;
  ASSERT_NE(f().initial_value_formulas, nullptr);
  const TreeVector2& init = *f().initial_value_formulas;
  ASSERT_EQ(init.size(), 3);
  for (int32_t v = 1; v <= 3; ++v) ASSERT_EQ(init[v].size(), 1) << v;
  EXPECT_EQ(text_of(init[1][1]), " 3");
  const std::string dependent = text_of(init[2][1]);
  EXPECT_NE(dependent.find("U"), std::string::npos) << dependent;
  EXPECT_NE(holds_op(init[2][1], TreeOp::varble), nullptr) << dependent;
  EXPECT_EQ(text_of(init[3][1]), " 0");  // the global, not given
  ASSERT_EQ(pd().initial_value_fits.size(), 1);
  EXPECT_EQ(fits().record(pd().initial_value_fits[1])->op, TreeOp::volint);
  ASSERT_NE(f().initial_rate_formulas, nullptr);
  const TreeVector2& rates = *f().initial_rate_formulas;
  ASSERT_EQ(rates.size(), 3);
  EXPECT_EQ(text_of(rates[1][1]), " 1.50000*Y");
  EXPECT_EQ(text_of(rates[2][1]), " 0");
  EXPECT_EQ(pd().initial_rate_fits.size(), 0);
}

// An eigenvalue problem with TRIGINIT: the start vectors come from the
// domain's extent, every variable's initial formula is zero in every region.
TEST_F(Analysis, InitialValuesOfATrigInitEigenproblem) {
  std::ifstream in(std::string(KX_SCRIPT_TEST_DATA) + "/eigenvalue.pde");
  std::stringstream script;
  script << in.rdbuf();
  std::string text = script.str();
  text.replace(text.find("SELECT MODES = 4"), 16, "SELECT MODES = 4 TRIGINIT");
  ScriptError e = analyse(text);
  ASSERT_FALSE(e.raised) << e.message;
  EXPECT_EQ(pd().triginit, 1);
  const TreeVector2& init = *f().initial_value_formulas;
  ASSERT_EQ(init.size(), vars().count());
  for (int32_t v = 1; v <= init.size(); ++v) {
    ASSERT_EQ(init[v].size(), pd().domain->regions.count);
    for (int32_t r = 1; r <= init[v].size(); ++r) {
      if (pd().domain->regions[r]->kind != includereg) continue;
      ASSERT_NE(init[v][r], nullptr);
      EXPECT_TRUE(init[v][r]->op == TreeOp::realzero || init[v][r]->val == 0);
    }
  }
}

// Plot formulas per item and region with their sizes, the records they
// use, the REPORT items at region 0; regional parameters mark the plot.
TEST_F(Analysis, PlotFormulasAndReports) {
  ScriptError e = analyse(plate2("", "DEFINITIONS\n  k = 1.5\n",
                                 "  u: div(grad(u)) = 0\n  v: div(grad(v)) = 0\n"
                                 "PLOTS\n  CONTOUR(u*k) REPORT(integral(v))\n"
                                 "  VECTOR(grad(u))\n"));
  ASSERT_FALSE(e.raised) << e.message;
  ASSERT_EQ(pd().plots.count, 2);
  const Plot& contour = *pd().plots.plot(1);
  ASSERT_EQ(contour.exprlists.size(), 1);
  ASSERT_EQ(contour.exprlists[1].size(), 1);
  EXPECT_EQ(text_of(contour.exprlists[1][1]), "U* 1.50000");
  EXPECT_EQ(contour.nodecounts[1][1], tree_size(contour.exprlists[1][1]));
  EXPECT_EQ(contour.regionalparams, 0);
  ASSERT_EQ(contour.paramset.size(), 1);
  ASSERT_EQ(contour.reportforms.size(), 1);
  ASSERT_EQ(contour.reportforms[1].size(), 1);
  const Tree* report = contour.reportforms[1][1];
  ASSERT_NE(report, nullptr);
  ASSERT_EQ(report->op, TreeOp::volint);
  ASSERT_EQ(contour.fits.size(), 1);
  EXPECT_EQ(contour.fits[1], report->index);
  // The gradient is expanded into its components.
  const Tree* vector = pd().plots.plot(2)->exprlists[1][1];
  EXPECT_EQ(vector->op, TreeOp::vector) << text_of(vector);
  const std::string listing = debug_text();
  EXPECT_NE(listing.find("U* 1.50000"), std::string::npos);
  EXPECT_NE(listing.find("Report"), std::string::npos);

  // A parameter with a regional definition marks the plot regional.
  TearDown();
  SetUp();
  e = analyse(
      "TITLE 'two'\nCOORDINATES CARTESIAN2\nVARIABLES u\nDEFINITIONS\n  k = 1\n  c = 2\n"
      "EQUATIONS\n  u: div(grad(u)) = 0\nBOUNDARIES\n"
      "  REGION 1\n    START(0,0) VALUE(u) = 0 LINE TO (2,0) TO (2,1) TO (0,1) TO CLOSE\n"
      "  REGION 2\n    k = 3\n    START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
      "PLOTS\n  CONTOUR(k*u)\n  CONTOUR(c*u)\nEND\n");
  ASSERT_FALSE(e.raised) << e.message;
  const Plot& regional = *pd().plots.plot(1);
  EXPECT_EQ(regional.regionalparams, 1);
  ASSERT_EQ(regional.exprlists[1].size(), 2);
  EXPECT_EQ(text_of(regional.exprlists[1][1]), "U");
  EXPECT_EQ(text_of(regional.exprlists[1][2]), " 3*U");
  EXPECT_EQ(pd().plots.plot(2)->regionalparams, 0);
}

// A named movable point used in a formula owns its coordinates: a copy
// takes copies of them and a free releases them (the sanitizer run reports
// what is left).
TEST_F(Analysis, MovablePointCopiesOwnTheirCoordinates) {
  ScriptError e = analyse(plate2("", "DEFINITIONS\n  anchor = MOVABLE POINT(2, 0)\n"
                                     "  probe = EVAL(u, anchor)\n",
                                 "  u: div(grad(u)) = 0\n  v: div(grad(v)) = 0\n"));
  ASSERT_FALSE(e.raised) << e.message;
  const Tree* probe = nullptr;
  for (int32_t i = 1; i <= params().count; ++i) {
    const ParameterRecord* r = params().record(i);
    if (r->symbol != nullptr && std::strcmp(r->symbol->name.c_str(), "PROBE") == 0)
      probe = r->definition;
  }
  ASSERT_NE(probe, nullptr);
  std::function<const Tree*(const Tree*)> find = [&](const Tree* t) -> const Tree* {
    if (t == nullptr) return nullptr;
    if (t->op == TreeOp::movepoint) return t;
    for (int k = 1; k <= t->nleaf && k <= 3; ++k)
      if (const Tree* f = find(t->leaf(k))) return f;
    return nullptr;
  };
  const Tree* point = find(probe);
  ASSERT_NE(point, nullptr);
  ASSERT_EQ(point->nleaf, 3);
  Tree* copy = copy_tree(point);
  for (int k = 1; k <= 2; ++k) {
    ASSERT_NE(copy->leaf(k), nullptr);
    EXPECT_NE(copy->leaf(k), point->leaf(k));
  }
  EXPECT_EQ(copy->leaf(1)->val, 2);
  Free_Tree(copy);
}

// A movable point stands on the mesh node of the joint it names and moves
// with that node; a movable AT point takes the joint's last node.
TEST_F(Analysis, MovablePointsFollowTheirJointNode) {
  ScriptError e = analyse(plate2("", "DEFINITIONS\n  anchor = MOVABLE POINT(2, 0)\n"
                                     "  spot = POINT(2, 0)\n",
                                 "  u: div(grad(u)) = 0\n  v: div(grad(v)) = 0\n"));
  ASSERT_FALSE(e.raised) << e.message;
  int32_t anchor = 0, fixed = 0;
  for (int32_t i = 1; i <= params().count; ++i) {
    const ParameterRecord* r = params().record(i);
    if (r->symbol == nullptr) continue;
    if (std::strcmp(r->symbol->name.c_str(), "ANCHOR") == 0) anchor = i;
    if (std::strcmp(r->symbol->name.c_str(), "SPOT") == 0) fixed = i;
  }
  ASSERT_GT(anchor, 0);
  ASSERT_GT(fixed, 0);
  EXPECT_EQ(params().record(anchor)->movable_node, 0);  // no mesh yet
  // A mesh with two nodes at the joint (2,0) and one at (0,0).
  const Domain& d = *pd().domain;
  int32_t corner = 0, origin = 0;
  for (int32_t j = 1; j <= d.joints.count; ++j) {
    if (d.joints[j]->pos[0] == 2 && d.joints[j]->pos[1] == 0) corner = j;
    if (d.joints[j]->pos[0] == 0 && d.joints[j]->pos[1] == 0) origin = j;
  }
  ASSERT_GT(corner, 0);
  ASSERT_GT(origin, 0);
  CompMesh mesh(nullptr, 1, 1);
  mesh.set_cell_type(2, 1, 1);
  mesh.new_node({0, 0, 0}, 0);
  mesh.new_node({2, 0, 0}, 0);
  mesh.new_node({2, 0, 0}, 0);
  mesh.new_node({2, 1, 0}, 0);
  mesh.jnodelist.Resize(d.joints.count, d.joints.count);
  mesh.jnodelist[corner].push(2);
  mesh.jnodelist[corner].push(3);
  mesh.jnodelist[origin].push(1);
  struct Restore {
    PDEData& pd;
    ~Restore() { pd.mesh = nullptr; }
  } restore{pd()};
  pd().mesh = &mesh;
  f().tag_movable_points();
  EXPECT_EQ(params().record(anchor)->movable_node, 2);
  EXPECT_EQ(params().record(fixed)->movable_node, 0);
  // The point moves with its node.
  mesh.pos[2] = DPoint3{2.25, 0.5, 0};
  BoundWorkspace bound(pd().handle);
  Evaluator* ev = Evaluator::get_mesh_evaluator(&mesh, nullptr, -1, 0);
  Tree* point = copy_tree(params().record(anchor)->definition);
  point->set_op_indexed(TreeOp::movepoint, anchor);
  point->nleaf = 3;
  DPoint3 at;
  ev->eval_point(point, at, 2);
  EXPECT_EQ(at.x, 2.25);
  EXPECT_EQ(at.y, 0.5);
  Free_Tree(point);
  Evaluator::release_evaluator(ev);
  // AT points: a marked one at (2,0) takes the last node there, one at a
  // place without a joint gets 0, an unmarked one is left alone.
  TreeVector points;
  points.push(copy_tree(params().record(fixed)->definition));
  points.push(copy_tree(params().record(fixed)->definition));
  Tree* nowhere = copy_tree(params().record(fixed)->definition);
  nowhere->left->val = 1.5;
  points.push(nowhere);
  LVector nodes;
  nodes.push(1);
  nodes.push(0);
  nodes.push(1);
  f().tag_movable_atpoints(points, nodes);
  EXPECT_EQ(nodes[1], 3);
  EXPECT_EQ(nodes[2], 0);
  EXPECT_EQ(nodes[3], 0);
  points.release(true);
}

// With CSE the record formulas are linked into the problem's table after
// the plots; the HALT condition's records are listed for the time stepper.
TEST_F(Analysis, FitFormulasLinkedAndHaltRecordsListed) {
  ScriptError e = analyse(plate2("SELECT CSE\n", "",
                                 "  u: div(grad(u)) = dt(u)\n  v: div(grad(v)) = 0\n"
                                 "TIME 0 TO 1\n  HALT integral(sin(u) + cos(sin(u))) < 1\n"));
  ASSERT_FALSE(e.raised) << e.message;
  ASSERT_EQ(pd().halt_fit_records.size(), 1);
  const FitRecord& r = *fits().record(pd().halt_fit_records[1]);
  ASSERT_NE(r.regional[1], nullptr);
  EXPECT_GT(r.nodes_before, 0);
  EXPECT_GT(r.nodes_after, 0);
  EXPECT_EQ(r.nodes_after, tree_size(r.regional[1]));
  EXPECT_NE(holds_op(r.regional[1], TreeOp::subref), nullptr)  // sin(u) is shared
      << text_of(r.regional[1]);
  EXPECT_GT(pd().subexpressions.size(), 0);
}

// The "GM" row of a global equation evaluated from its analysed Jacobian
// on one cell: for g = k*integral(u*u) the row is -k times the integral
// of 2 u phi_j, i.e. -(k A / 6)(u_j + sum u) on a linear triangle of area A.
TEST_F(Analysis, GlobalJacobianRowOnACell) {
  ASSERT_FALSE(analyse(plate2("", "GLOBAL VARIABLES\n  g\nDEFINITIONS\n  k = 1.5\n",
                              "  u: div(grad(u)) + g = 0\n  v: div(grad(v)) = 0\n"
                              "  g: g = k*integral(u*u)\n"))
                   .raised);
  Equation& q = *equations().at(3);
  const Tree* row_tree = q.volume_jacobian[1][1];
  ASSERT_NE(row_tree, nullptr);
  build_basis_tables();
  build_quadrature_tables();
  BoundWorkspace bound(pd().handle);
  struct Restore {
    std::function<void()> undo;
    ~Restore() { undo(); }
  } restore{[this] {
    for (QuadRule*& rule : pd().quadratures) rule = nullptr;
  }};
  std::unique_ptr<QuadRule> rules[3] = {std::make_unique<QuadRule>(2, 3),
                                        std::make_unique<QuadRule>(1, 2),
                                        std::make_unique<QuadRule>(1, 2)};
  for (int k = 0; k < 3; ++k) pd().quadratures[k] = rules[k].get();
  CompMesh mesh(nullptr, 1, 1);
  mesh.set_cell_type(2, 1, 1);
  mesh.new_node({0, 0, 0}, 0);
  mesh.new_node({1, 0, 0}, 0);
  mesh.new_node({0, 1, 0}, 0);
  mesh.make_triangle(1, 2, 3, 1);
  mesh.resolve_nabors2();
  mesh.build_side_lists(true);
  mesh.set_basis(2, 1, 1);
  mesh.build_coefficients(2);
  SolutionSet set(2, 1, false);
  BVector counts;
  counts.resize(2, 2);
  counts[1] = counts[2] = 20;
  set.cofnum = &counts;
  for (int v = 1; v <= 2; ++v) {
    set.values[v].resize(mesh.meshdof, mesh.meshdof);
    set.values[v].fill(0);
  }
  Evaluator* ev = Evaluator::get_mesh_evaluator(&mesh, &set, -1, 0);
  mesh.load_element(ev->element, 1);
  const double nodal[3] = {2, 5, 1};
  for (int i = 1; i <= 3; ++i) set.values[1][ev->element->ecofix[i]] = nodal[i - 1];
  ev->element->cslices_source = nullptr;
  ev->volume_weights();
  DVector row;
  ev->global_field_jacobian(row, row_tree, &q.flag_vregions);
  ASSERT_EQ(row.size(), 3);
  const double area = 0.5, sum = 8;
  for (int i = 1; i <= 3; ++i)
    EXPECT_NEAR(row[i], -1.5 * area / 6 * (nodal[i - 1] + sum), 1e-12) << i;
  // Outside the regions the integral runs over, no row.
  BitVector none;
  none.create(1, 1);
  ev->global_field_jacobian(row, row_tree, &none);
  for (int i = 1; i <= row.size(); ++i) EXPECT_EQ(row[i], 0) << i;
  Evaluator::release_evaluator(ev);
}
