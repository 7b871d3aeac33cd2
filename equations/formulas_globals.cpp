// Global equations and constraints: the residual of each global equation
// with its time part, its Jacobians by global (stored once) and by field
// variable per region, and the per-region Jacobians of each constraint.
// Derivatives with respect to field variables inside integrals become
// global couplings (integral nodes over the differentiated integrand), so
// that assembly can spread them over the cells.
#include <cstdio>

#include "base/trace.h"
#include "control/pde_data.h"
#include "equations/equation.h"
#include "equations/formulas.h"
#include "equations/formulas_analysis.h"
#include "expr/modifier.h"
#include "expr/parameter.h"
#include "expr/tree.h"

using namespace analysis;

namespace {

// The slot is cleared so that the parent can be deleted without taking the leaf along.
Tree* take_leaf(Tree* node, int k) {
  Tree* t = node->leaf(k);
  node->set_leaf(k, nullptr);
  return t;
}

// Takes both trees and returns one. A zero b is freed and a comes back alone, so no addition node
// with an empty second term is made.
Tree* sum_of(Tree* a, Tree* b) {
  if (is_zero(b)) {
    Free_Tree(b);
    return a;
  }
  Tree* t = new Tree(TreeOp::addop);
  t->where = a->where;
  t->set_leaf(1, a);
  t->set_leaf(2, b);
  return t;
}

// Sets the problem's integral-expansion mode for the scope of one analysis
// and clears it on the way out, whatever is raised.
class IntegralExpansion {
 public:
  // Construction alone does not switch the mode on; the analysis has to call set.
  explicit IntegralExpansion(PDEData& pd) : pd_(pd) {}
  // The mode is set to 0 and not to its former value, so these scopes must not be nested: the end
  // of an inner one would switch off the outer one.
  ~IntegralExpansion() { pd_.integral_expansion = 0; }
  // A copy would clear the mode when it is destroyed, while the first object is still in use.
  IntegralExpansion(const IntegralExpansion&) = delete;
  IntegralExpansion& operator=(const IntegralExpansion&) = delete;
  void set(bool on) { pd_.integral_expansion = on ? 1 : 0; }

 private:
  PDEData& pd_;
};

}  // namespace

// Unlike a field equation, a global one keeps a single residual for the whole problem. It is first
// reduced with region 0 bound, then copied for each region to take the derivatives there.
void Formulas::build_globals(bool listing) {
  KX_TRACE("Formulas::build_globals");
  PDEData& pd = **problem;
  Modifier m(&pd, 0, 0);
  const uint32_t mark = clock_mark();
  IntegralExpansion expansion(pd);
  expansion.set(true);
  FILE* dbg = debug_file();
  const int32_t nreg = region_count(pd);
  const int32_t nv = variable_count(pd);
  const int32_t nfield = pd.nvars;
  bool first = true;
  for (int32_t n = 1; n <= equations->count(); ++n) {
    Equation& e = *equations->at(n);
    if (e.kind != 2) continue;
    if (listing && first && dbg != nullptr)
      std::fputs(
          "\n========================================================\n     GLOBAL "
          "VARIABLES\n========================================================\n",
          dbg);
    first = false;
    e.problem = problem;
    // 1. Parameters at region 0, split by right-hand class.
    m.bind(&pd, 0, 0);
    e.parameters_used.resize(0, 0);
    parameters->collect_params(e.definition, e.parameters_used);
    add_all(parameters->used, e.parameters_used);
    // Held frees its tree when the scope is left by an exception; release gives the tree away and
    // ends that duty.
    Held t(copy_tree(e.definition));
    t.t = m.copy_params(t.t);
    if (pd.moving) m.motion_convert(t.t, pd.movevar, pd.variable_names);
    m.classify_rhs(t.t);
    m.classify_value(t.t, 0);
    t.t = m.segregate_rhs(t.t);
    simplify(m, t.t);
    Held variable_part(nullptr), source(nullptr);
    if (t.t->op == TreeOp::kkkrhs) {
      variable_part.t = take_leaf(t.t, 1);
      source.t = take_leaf(t.t, 2);
      Tree::delete_node(t.t);
      // The node is already deleted, so the pointer must be cleared or Held would free it a second
      // time.
      t.t = nullptr;
      source.t = m.expand_vecops(source.t);
    } else {
      variable_part.t = t.release();
      source.t = zero_at(variable_part.t);
    }
    // 2. The time part.
    m.classify_torder(variable_part.t);
    variable_part.t = m.segregate_torder(variable_part.t);
    simplify(m, variable_part.t);
    const int32_t global = e.variable - nfield;
    Held residual(nullptr);
    if (variable_part.t->op == TreeOp::kkktime) {
      Tree* time = take_leaf(variable_part.t, 1);
      Tree* steady = take_leaf(variable_part.t, 2);
      Tree::delete_node(variable_part.t);
      variable_part.t = nullptr;
      // The source is added with its own sign and not negated as in build_equations, because here
      // both parts stay on one side of the equation.
      residual.t = sum_of(steady, source.release());
      global_timedep(e, time, global, listing);
    } else if (m.classify_torder(variable_part.t) != 0) {
      // All variable terms are time terms here, so the source alone forms the steady residual.
      residual.t = source.release();
      global_timedep(e, variable_part.release(), global, listing);
    } else {
      residual.t = sum_of(variable_part.release(), source.release());
      // A zero time tree still fills the time Jacobian slots, so a time-dependent problem has them
      // for each global equation.
      if (pd.time_dependent) global_timedep(e, zero_at(residual.t), global, listing);
    }
    // 3. The residual, time derivatives as step values.
    Tree::select_dt_basis_terms(residual.t);
    simplify(m, residual.t);
    m.classify_value(residual.t, 0);
    if (listing) dbeqn(e.variable, 0, 0, residual.t, "GLOBAL SPATIAL EQUATION");
    // 4. Jacobians: by field variable per region, by global once.
    if (e.volume_jacobian.size() < nreg) e.volume_jacobian.resize(nreg, nreg);
    if (pd.nglobals > 0 && e.global_jacobian.size() < pd.nglobals)
      e.global_jacobian.resize(pd.nglobals, pd.nglobals);
    for (int32_t r = 1; r <= nreg; ++r) {
      if (!region_analysed(pd, r)) continue;
      m.bind(&pd, r, 0);
      // Each region starts from a fresh copy, since the parameters and fits put into it apply to
      // the bound region only.
      Held g(copy_tree(residual.t));
      g.t = m.copy_params(g.t);
      simplify(m, g.t);
      g.t = m.expand_vecops(g.t);
      m.classify_rhs(g.t);
      m.classify_value(g.t, 0);
      m.find_fits(pd.main_fits, g.t);
      e.volume_jacobian[r].resize(nv, nv);
      for (int32_t i = 1; i <= nv; ++i) {
        // The mode is on only for field variables, whose derivatives inside integrals must become
        // couplings over the cells. A global has one value everywhere and is differentiated
        // directly.
        expansion.set(i <= nfield);
        Held j(m.differentiate(copy_tree(g.t), -i));
        simplify(m, j.t);
        j.t = m.expand_vecops(j.t);
        m.classify_value(j.t, 0);
        if (m.classify_rhs(j.t) == RHSClass::Varex) set_nonlinear(e, "GLOBAL_VOLJ");
        if (listing) dbeqn(e.variable, r, i, j.t, "VOLUME JACOBIAN");
        link_common(pd, j.t);
        // Globals are numbered after the field variables: with 3 fields, variable 5 goes to slot
        // 2. That slot has no region index, so each analysed region replaces the tree left by the
        // one before.
        if (i > nfield)
          e.global_jacobian.replace(i - nfield, j.release());
        else
          e.volume_jacobian[r].replace(i, j.release());
      }
      // The column loop ends with the mode off if there are globals, so it is switched on again
      // before the next region is prepared.
      expansion.set(true);
    }
    // 5. Derivatives expanded; the regions, faces and edges its integrals
    // run over.
    m.bind(&pd, 0, 0);
    // Derivatives are expanded only now, after the region loop has made its copies from the
    // unexpanded residual.
    m.differ_in_place(residual.t);
    simplify(m, residual.t);
    m.classify_value(residual.t, 0);
    // The new residual is installed before the old tree is freed, so the member never points at
    // freed memory.
    Tree* old = e.global_residual;
    e.global_residual = residual.release();
    Free_Tree(old);
    e.flag_regions();
  }
  timing_line(pd, "Timing: Analyze GLOBALS %d ms\n", static_cast<int>(elapsed_since(mark)));
}

// Takes ownership of time. The stored tree and its derivatives by each global are made once, with
// region 0 bound, since a global has no regional time part.
void Formulas::global_timedep(Equation& e, Tree* time, int32_t /*global*/, bool listing) {
  KX_TRACE("Formulas::global_timedep");
  PDEData& pd = **problem;
  Modifier m(&pd, 0, 0);
  Held t(time);
  t.t = m.pullup(t.t);
  m.classify_xorder(t.t);
  m.differ_in_place(t.t);
  simplify(m, t.t);
  Held galerkin(copy_tree(t.t));
  Tree::select_dt_basis_terms(galerkin.t);
  simplify(m, galerkin.t);
  if (listing) dbeqn(e.variable, 0, 0, galerkin.t, "GLOBAL_TIMEDEP TIME GALERKIN");
  const int32_t ng = pd.nglobals;
  if (e.global_time_jacobian.size() < ng) e.global_time_jacobian.resize(ng, ng);
  for (int32_t k = 1; k <= ng; ++k) {
    // Only globals are differentiated here. Slot k stands for variable k + pd.nvars, so with 3
    // fields slot 2 is variable 5.
    Held j(m.differentiate(copy_tree(galerkin.t), -(k + pd.nvars)));
    simplify(m, j.t);
    simplify(m, j.t);
    if (listing) dbeqn(e.variable, 0, k + pd.nvars, j.t, "GLOBAL_TIMEDEP TIME JACOBIAN");
    m.classify_value(j.t, 0);
    if (m.classify_rhs(j.t) == RHSClass::Varex) set_nonlinear(e, "GLOBAL_TIMEDEP");
    link_common(pd, j.t);
    e.global_time_jacobian.replace(k, j.release());
  }
  m.classify_value(galerkin.t, 0);
  Tree* old = e.global_time_galerkin;
  e.global_time_galerkin = galerkin.release();
  Free_Tree(old);
}

// Only Jacobians are built for a constraint; there is no split into source and time parts. Each
// region works directly from the definition, so parameters are replaced once, with that region's
// values.
void Formulas::build_constraints(bool listing) {
  KX_TRACE("Formulas::build_constraints");
  PDEData& pd = **problem;
  Modifier m(&pd, 0, 0);
  const uint32_t mark = clock_mark();
  IntegralExpansion expansion(pd);
  FILE* dbg = debug_file();
  const int32_t nreg = region_count(pd);
  const int32_t nv = variable_count(pd);
  bool first = true;
  for (int32_t n = 1; n <= equations->count(); ++n) {
    Equation& e = *equations->at(n);
    if (e.kind != 3) continue;
    if (listing && first && dbg != nullptr)
      std::fputs(
          "\n========================================================\n     "
          "CONSTRAINTS\n========================================================\n",
          dbg);
    first = false;
    e.problem = problem;
    if (e.volume_jacobian.size() < nreg) e.volume_jacobian.resize(nreg, nreg);
    expansion.set(true);
    e.parameters_used.resize(0, 0);
    parameters->collect_params(e.definition, e.parameters_used);
    add_all(parameters->used, e.parameters_used);
    for (int32_t r = 1; r <= nreg; ++r) {
      if (!region_analysed(pd, r)) continue;
      m.bind(&pd, r, 0);
      Held t(copy_tree(e.definition));
      t.t = m.copy_params(t.t);
      if (pd.moving) m.motion_convert(t.t, pd.movevar, pd.variable_names);
      simplify(m, t.t);
      t.t = m.expand_vecops(t.t);
      m.classify_rhs(t.t);
      m.classify_value(t.t, 0);
      m.find_fits(pd.main_fits, t.t);
      // The row has room for fields and globals alike, as a constraint keeps both kinds of
      // derivative per region and not in a separate global list.
      e.volume_jacobian[r].resize(nv, nv);
      for (int32_t i = 1; i <= nv; ++i) {
        // The expansion mode stays on for all columns here, including those of the globals.
        Held j(m.differentiate(copy_tree(t.t), -i));
        simplify(m, j.t);
        m.classify_value(j.t, 0);
        if (m.classify_rhs(j.t) == RHSClass::Varex) set_nonlinear(e, "CONSTRAINT");
        link_common(pd, j.t);
        e.volume_jacobian[r].replace(i, j.release());
      }
    }
    // The mode is switched off before the regions are flagged and on again for the next
    // constraint; the destructor covers an exit by exception.
    expansion.set(false);
    e.flag_regions();
  }
  timing_line(pd, "Timing: Analyze CONSTRAINTS %d ms\n", static_cast<int>(elapsed_since(mark)));
}
