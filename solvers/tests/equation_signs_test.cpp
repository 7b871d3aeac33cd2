// The equation signs of problems read by the real parser, meshed by the
// grid stage and analysed: the sign of the own-variable Jacobian first,
// then the upwind vectors; a sign once found is kept and an undecided one
// is probed again.
#include "geometry/domain_spec.h"  // before the mesh: its node kinds hide the domain's classes

#include <gtest/gtest.h>

#include <string>

#include "base/thread_context.h"
#include "base/tests/log_capture.h"
#include "base/window_services.h"
#include "control/owned_part.h"
#include "control/startup.h"
#include "datafiles/transfer.h"
#include "equations/domain_evaluation.h"
#include "equations/equation.h"
#include "equations/evaluator.h"
#include "equations/formulas.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/comp_mesh_parts.h"
#include "equations/curve_function.h"
#include "script/tests/script_actions.h"
#include "solvers/basis.h"
#include "solvers/fsparse_matrix.h"
#include "solvers/master_matrix.h"
#include "solvers/quad_rule.h"
#include "solvers/residual.h"
#include "solvers/solution_set.h"

namespace {

class EquationSigns : public ScriptActionsTest {
 protected:
  static void SetUpTestSuite() {
    ScriptActionsTest::SetUpTestSuite();
    register_engine_parts();
    register_transfer_parts();
    register_master_matrix_parts();
    register_owned_part<QuadRule>("QuadRule", nullptr, [](QuadRule* q) { delete q; });
    register_domain_evaluation_setup();
    register_solution_set_parts();
    register_comp_mesh_parts();
    register_curve_function_setup();
    build_basis_tables();
    build_quadrature_tables();
  }
  void SetUp() override {
    ScriptActionsTest::SetUp();
    context_ = current_thread_context(-1);
    saved_workspace_ = context_->eval_workspace;
    context_->eval_workspace = &workspace_;
    workspace_.bind(problem_->handle);
  }
  void TearDown() override {
    context_->eval_workspace = saved_workspace_;
    ScriptActionsTest::TearDown();
  }
  // Parses, grids and analyses the script.
  void prepare(const std::string& script) {
    parse_ok(script);
    pd().do_gridgen();
    pd().formulas->analyze_eq();
    pd().set_quadratures();
    // The variables to solve, as the drivers take them from the first set.
    bool nonlinear = false;
    ASSERT_TRUE(pd().equation_groups->group(1)->get_sets(pd().active_vars, pd().active_var_indices,
                                                         nonlinear));
    pd().nactive = pd().active_vars.size();
  }
  DebugCapture debug_;
  EvalWorkspace workspace_;
  ThreadContext* context_ = nullptr;
  EvalWorkspaceHead* saved_workspace_ = nullptr;
};

std::string square(const std::string& equation, const std::string& condition) {
  return "SELECT ORDER=1 NGRID=6\nCOORDINATES CARTESIAN2\nVARIABLES u\nEQUATIONS\n  u: " +
         equation + "\nBOUNDARIES\n  REGION 1\n    START(0,0) " + condition +
         " LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nEND\n";
}

}  // namespace

// Residual::equation_signs: the sign of the own-variable Jacobian decides,
// so an equation and its negation get opposite signs and a positive factor
// changes nothing; a sign once set is kept.
TEST_F(EquationSigns, OwnJacobianDecides) {
  const struct {
    const char* equation;
    double sign;
  } cases[] = {
      {"div(grad(u)) = 0", -1.0},
      {"3*div(grad(u)) + x = 0", -1.0},
      {"-div(grad(u)) = 1", 1.0},
      {"u - x = 0", 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.equation);
    TearDown();
    SetUp();
    prepare(square(c.equation, "VALUE(u)=0"));
    PDEData& p = pd();
    ASSERT_EQ(p.active_vars.size(), 1);
    Equation& e = *p.formulas->equations->at(p.active_var_indices[1]);
    Evaluator* ev = Evaluator::get_mesh_evaluator(p.mesh, p.solutions[0], -1, 0);
    try {
      p.equation_signs(*ev);
    } catch (const RTException& x) {
      ADD_FAILURE() << (x.message() ? x.message() : "");
    }
    EXPECT_EQ(e.sign, c.sign);
    e.sign = -e.sign;
    p.equation_signs(*ev);
    EXPECT_EQ(e.sign, -c.sign) << "a known sign is not probed again";
    Evaluator::release_evaluator(ev);
  }
}

// Residual::tabulate_bcs and Loading::map_master on a gridded script: the
// value condition round the square lists every boundary side, and every
// boundary node becomes a boundary unknown, every other node an interior
// one.
TEST_F(EquationSigns, GriddedSquareMapsItsBoundaryUnknowns) {
  prepare(square("div(grad(u)) = 0", "VALUE(u)=0"));
  PDEData& p = pd();
  const CompMesh& m = *p.mesh;
  p.map_active_coefficients();
  p.map_master();
  int boundary_sides = 0;
  for (int32_t s = 1; s <= m.nsides; ++s) boundary_sides += m.side_live(s) && m.sbdid[s] > 0;
  EXPECT_EQ(p.vbcsides.size(), boundary_sides);
  EXPECT_EQ(p.nbcsides.size(), 0);
  int boundary_nodes = 0, nodes = 0;
  for (int32_t n = 1; n <= m.nnodes; ++n) {
    if (!m.node_live(n)) continue;
    ++nodes;
    boundary_nodes += m.nodekind[n] != Interior;
  }
  const MasterMatrix& mm = *p.master;
  EXPECT_EQ(mm.nb, boundary_nodes);
  EXPECT_EQ(mm.ni, nodes - boundary_nodes);
  EXPECT_EQ(p.cofcount[1], nodes);
}

// Residual::equation_signs: the first region with live cells decides; a
// region whose cells are all gone contributes nothing.
TEST_F(EquationSigns, RegionWithoutActiveCellsIsPassedOver) {
  const std::string script =
      "SELECT ORDER=1 NGRID=6\nCOORDINATES CARTESIAN2\nVARIABLES u\nDEFINITIONS k = 1\n"
      "EQUATIONS\n  u: div(k*grad(u)) = 0\nBOUNDARIES\n"
      "  REGION 1 START(0,0) VALUE(u)=0 LINE TO (2,0) TO (2,1) TO (0,1) TO CLOSE\n"
      "  REGION 2 k = -1 START(1,0) LINE TO (2,0) TO (2,1) TO (1,1) TO CLOSE\nEND\n";
  for (bool region1_gone : {false, true}) {
    SCOPED_TRACE(region1_gone);
    TearDown();
    SetUp();
    prepare(script);
    PDEData& p = pd();
    CompMesh& m = *p.mesh;
    if (region1_gone)
      for (int32_t c = 1; c <= m.ncells; ++c)
        if (m.cellreg[c] == 1) m.cellflags[c] &= static_cast<uint16_t>(~CELL_LIVE);
    Evaluator* ev = Evaluator::get_mesh_evaluator(p.mesh, p.solutions[0], -1, 0);
    p.equation_signs(*ev);
    Evaluator::release_evaluator(ev);
    EXPECT_EQ(p.formulas->equations->at(p.active_var_indices[1])->sign, region1_gone ? 1.0 : -1.0);
  }
}

// Residual::equation_signs: an equation without an own-variable Jacobian
// and without upwind vectors keeps sign 0, and is probed again.
TEST_F(EquationSigns, UndecidedSignStaysZero) {
  prepare(square("div(grad(u)) = 0", "VALUE(u)=0"));
  PDEData& p = pd();
  ASSERT_EQ(p.active_vars.size(), 1);
  Equation& e = *p.formulas->equations->at(p.active_var_indices[1]);
  ASSERT_GE(e.volume_jacobian.size(), 1);
  e.volume_jacobian[1].replace(e.variable, nullptr);
  for (TreeVector* vectors : {&e.diffusion_vector, &e.flow_vector})
    for (int32_t r = 1; r <= vectors->size(); ++r)
      ASSERT_EQ((*vectors)[r], nullptr) << "no upwinding";
  Evaluator* ev = Evaluator::get_mesh_evaluator(p.mesh, p.solutions[0], -1, 0);
  p.equation_signs(*ev);
  EXPECT_EQ(e.sign, 0.0);
  p.equation_signs(*ev);
  EXPECT_EQ(e.sign, 0.0);
  Evaluator::release_evaluator(ev);
}

// Residual::equation_signs with upwinding: without an own-variable
// Jacobian the first upwind vector decides (against its first component);
// without that too, the second vector along the inward normal of the
// value boundary, so reversing the flow reverses the sign.
TEST_F(EquationSigns, UpwindVectorsDecideWithoutAJacobian) {
  double by_second[2] = {0, 0};
  const char* equations[2] = {"div(grad(u)) - 10*dx(u) = 0", "div(grad(u)) + 10*dx(u) = 0"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(equations[i]);
    TearDown();
    SetUp();
    // The value condition on the left edge only.
    prepare(std::string("SELECT UPWIND=ON ORDER=1 NGRID=6\nCOORDINATES CARTESIAN2\nVARIABLES u\n"
                        "EQUATIONS\n  u: ") +
            equations[i] +
            "\nBOUNDARIES\n  REGION 1\n    START(0,0) NATURAL(u)=0 LINE TO (1,0) TO (1,1) TO "
            "(0,1) VALUE(u)=0 LINE TO CLOSE\nEND\n");
    PDEData& p = pd();
    p.map_active_coefficients();
    ASSERT_GT(p.vbcsides.size(), 0);
    Equation& e = *p.formulas->equations->at(p.active_var_indices[1]);
    ASSERT_GE(e.diffusion_vector.size(), 1);
    ASSERT_NE(e.diffusion_vector[1], nullptr);
    ASSERT_NE(e.flow_vector[1], nullptr);
    e.volume_jacobian[1].replace(e.variable, nullptr);
    Evaluator* ev = Evaluator::get_mesh_evaluator(p.mesh, p.solutions[0], -1, 0);
    p.equation_signs(*ev);
    EXPECT_EQ(e.sign, -1.0) << "the diffusion vector of div(grad(u)) points along +x";
    e.sign = 0;
    e.diffusion_vector.replace(1, nullptr);
    p.equation_signs(*ev);
    Evaluator::release_evaluator(ev);
    by_second[i] = e.sign;
  }
  EXPECT_NE(by_second[0], 0.0);
  EXPECT_EQ(by_second[1], -by_second[0]);
}

// Residual::equation_signs: an evaluation that fails leaves the failing
// expression in the problem's record and its report in the debug file,
// and the error goes on to the caller.
TEST_F(EquationSigns, FailingVectorIsRecordedAndRaised) {
  prepare("SELECT UPWIND=ON\n" + square("div(grad(u)) - 10*dx(u) = 0", "VALUE(u)=0"));
  PDEData& p = pd();
  Equation& e = *p.formulas->equations->at(p.active_var_indices[1]);
  e.volume_jacobian[1].replace(e.variable, nullptr);
  // A number marked as a vector: no vector operator evaluates it.
  Tree* scalar = new Tree(3.0);
  scalar->valclass = ValClass::Vector;
  e.diffusion_vector.replace(1, scalar);
  Evaluator* ev = Evaluator::get_mesh_evaluator(p.mesh, p.solutions[0], -1, 0);
  std::string message;
  try {
    p.equation_signs(*ev);
  } catch (const RTException& x) {
    message = x.message() ? x.message() : "";
  }
  Evaluator::release_evaluator(ev);
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(e.sign, 0.0);
  EXPECT_EQ(p.failing_tree, scalar);
  EXPECT_NE(debug_.text().find("EQUATION_SIGNS: "), std::string::npos) << debug_.text();
}
