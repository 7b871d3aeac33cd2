// The equation analysis over scripts read by the real parser: the weak
// forms, boundary-condition forms and Jacobians stored for each region,
// the axisymmetric rewriting, the listings and the analysis errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "base/thread_context.h"
#include "equations/bc_table.h"
#include "equations/formulas.h"
#include "expr/metric.h"
#include "expr/tree.h"
#include "geometry/domain.h"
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
  // What the domain build leaves for the analysis: each edge knows the
  // include regions whose loops hold it, each joint its edges and their
  // regions; and the order selection's basis per variable (linear).
  void build_region_lists() {
    Domain& d = *pd().domain;
    for (int32_t r = 1; r <= d.regions.count; ++r) {
      const Region& region = *d.regions[r];
      if (region.kind != includereg) continue;
      for (int i = 1; i <= region.loops.size(); ++i) {
        const Loop& loop = *d.loops[region.loops[i]];
        for (int k = 1; k <= loop.edges.size(); ++k) {
          Edge& edge = *d.edges[loop.edges[k] < 0 ? -loop.edges[k] : loop.edges[k]];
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
         extra +
         "DEFINITIONS\n  " + definitions +
         "EQUATIONS\n"
         "  u: " + equation + "\n" + sections +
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
}
