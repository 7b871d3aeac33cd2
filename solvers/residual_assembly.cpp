// The residual of the discrete equations: the cell terms on the worker
// pool (residualthread, partial_residual), then the global and constraint
// rows and the boundary, node, point, periodic, rigid and non-contact
// terms on the job thread (build_residual).
#include <algorithm>
#include <cstdio>

#include "base/rt_exception.h"
#include "base/service_thread_vector.h"
#include "base/signal_guard.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "equations/equation.h"
#include "equations/evaluator.h"
#include "equations/fit_ops.h"
#include "equations/formulas.h"
#include "expr/tree.h"
#include "mesh/model/comp_mesh.h"
#include "solvers/master_matrix.h"
#include "solvers/residual.h"
#include "solvers/residual_support.h"
#include "solvers/solution_set.h"

using namespace residual_support;

namespace {

// Gives the evaluators of a call back in reverse order of taking, on every
// way out.
class EvaluatorHold {
 public:
  EvaluatorHold() = default;
  EvaluatorHold(const EvaluatorHold&) = delete;
  EvaluatorHold& operator=(const EvaluatorHold&) = delete;
  ~EvaluatorHold() {
    for (int i = count_ - 1; i >= 0; --i) Evaluator::release_evaluator(held_[i]);
  }
  Evaluator* take(CoreMesh* mesh, SolutionSet* set, int slot, double t) {
    Evaluator* ev = Evaluator::get_mesh_evaluator(mesh, set, slot, t);
    // Counted after the call has returned, so an evaluator that could not be obtained is not
    // released. There are two slots and no bound check: one hold may take at most two.
    held_[count_++] = ev;
    return ev;
  }

 private:
  Evaluator* held_[2] = {nullptr, nullptr};
  int count_ = 0;
};

// A region outside the list gives null, which partial_residual reads as a form the equation does
// not have there.
const Tree* tree_at(const TreeVector& list, int32_t region) {
  return region >= 1 && region <= list.size() ? list[region] : nullptr;
}

void subtract(DVector& a, const DVector& b) {
  const int32_t n = a.size() < b.size() ? a.size() : b.size();
  for (int32_t i = 1; i <= n; ++i) a[i] -= b[i];
}

void add(DVector& a, const DVector& b) {
  const int32_t n = a.size() < b.size() ? a.size() : b.size();
  for (int32_t i = 1; i <= n; ++i) a[i] += b[i];
}

}  // namespace

void residualthread(void* context, int, int, int, int slot) {
  auto* c = static_cast<ResidualContext*>(context);
  PDEData& p = *c->problem;
  const int32_t cells = p.mesh->ncells;
  // fetch_add hands out each block number once, starting at 1, so the workers need no lock and the
  // pool's range arguments go unused.
  for (int32_t b = c->next_block.fetch_add(1); b <= c->blocks; b = c->next_block.fetch_add(1)) {
    // A failed block stops the others; a stop request is seen between
    // blocks (a block is shorter than the progress steps of a large mesh).
    if (p.job != nullptr && p.job->control.load() == kControlTaken) break;
    p.test_interrupt(slot);
    // For 600 cells, block 2 covers 257 to 512 and block 3 covers 513 to min(600, 768) = 600. The
    // last argument is the block number, although the parameter is called worker: it selects the
    // list in context.adds.
    p.partial_residual(*c, (b - 1) * kResidualBlock + 1, std::min(cells, b * kResidualBlock), slot,
                       b);
  }
}

// Integrates the volume equations over the live cells from first to last. For each active variable
// it forms cr = volume form - source + time form, then puts it into the block's own list, or
// straight into the right-hand side when the context has no lists. build_residual uses both ways.
void PDEData::partial_residual(ResidualContext& context, int32_t first, int32_t last, int thread,
                               int worker) {
  KX_TRACE_THREAD("Residual::partial_residual", thread);
  CompMesh& m = *mesh;
  EquationList& equations = *formulas->equations;
  DVector cr{"cr"};
  DVector cvg{"cvg"};
  EvaluatorHold hold;
  Evaluator& ev = *hold.take(&m, context.set, thread, context.time);
  const int32_t mask = progress_mask;
  // What is being integrated, for the failure report.
  const Tree* integrand = nullptr;
  const Equation* equation = nullptr;
  std::vector<std::pair<int32_t, double>>* adds =
      worker >= 1 && static_cast<size_t>(worker) < context.adds.size() ? &context.adds[worker]
                                                                        : nullptr;
  try {
    signal_guard("Residual::partial_residual", [&] {
      for (int32_t n = first; n <= last; ++n) {
        if ((m.cellflags[n] & CELL_LIVE) == 0) continue;
        // The mask stands in for a modulo and needs mask + 1 to be a power of two: with 63,
        // progress is due at the 64th cell, the 128th and so on.
        if (((n - first + 1) & mask) == 0) {
          progress_increment(*this, mask + 1);
          test_interrupt(thread);
        }
        m.load_element(ev.element, n);
        ev.load_slices();
        ev.volume_weights();
        const int32_t r = m.cellreg[n];
        for (int32_t i = 1; i <= active_vars.size(); ++i) {
          const int32_t v = active_vars[i];
          const int32_t e = active_var_indices[i];
          if (v < 1 || v > varactive.I || r < 1 || r > varactive.J) continue;
          // Codes 0 (absent) and 2 (explicit) build no volume equation.
          if ((varactive(v, r) & ~2) == 0) continue;
          if (e < 1 || e > equations.count()) continue;
          const Equation& eq = *equations.at(e);
          if (eq.point_equation) continue;
          // Set before integrand is, so the handler below can use equation whenever integrand is
          // not null.
          equation = &eq;
          // The space form is the second integrand: with the second term
          // off (the B y of an eigenvalue problem) only the source remains.
          const Tree* first_form = tree_at(eq.volume_galerkin, r);
          const Tree* source_form = tree_at(eq.source_integrals, r);
          if (first_form == nullptr && source_form == nullptr) continue;
          if (fullResidual && eq.upwind_active && r <= eq.diffusion_vector.size() &&
              r <= eq.flow_vector.size()) {
            integrand = tree_at(eq.flow_vector, r);
            ev.upwind_weights(eq.diffusion_vector[r], eq.flow_vector[r],
                              eq.time_galerkin.size() > 0, eq.sign);
          }
          cr.resize(ev.element->ecofix.len, -1);
          // cr is reused from one equation to the next, and without a first form nothing else
          // would reset it before the source is subtracted.
          for (int32_t k = 1; k <= cr.len; ++k) cr[k] = 0;
          if (fullResidual && first_form) {
            integrand = first_form;
            ev.vol_galerkin(cr, first_form);
          }
          if (source_form) {
            integrand = source_form;
            ev.vol_galerkin(cvg, source_form);
            subtract(cr, cvg);
          }
          if (timeResidual) {
            if (const Tree* time = tree_at(eq.time_galerkin, r)) {
              integrand = time;
              ev.vol_galerkin(cvg, time);
              add(cr, cvg);
            }
          }
          // From here on a failure belongs to the loading, so it must not be reported against a
          // form.
          integrand = nullptr;
          // The right-hand side is the negated residual, as for every other
          // term: the Jacobian is the derivative of volume + time forms and
          // the drivers add the solution of J d = rhs.
          if (adds != nullptr)
            master->rhs_adds("I-", ev.element->ecofix, cr, v, *adds);
          else
            master->load_rhs("I-", ev.element->ecofix, cr, v, thread);
        }
        if (n % 256 == 0) check_interrupt();
        if (job != nullptr && job->control.load() == kControlTaken) break;
      }
    });
  } catch (const RTException& e) {
    if (integrand != nullptr) {
      record_failure(*this, "PARTIAL_RESIDUAL", e, located({integrand, equation->definition}),
                     integrand);
    }
    // The failure is recorded before the other workers are told to stop; the rethrow then carries
    // the error out towards build_residual.
    stop_other_workers(*this);
    throw;
  }
  // Reports the cells left over after the last full step: 88 cells with a mask of 63 give 64 in
  // the loop and 88 & 63 = 24 here.
  progress_increment(*this, (last - first + 1) & mask);
}

// Zeroes the right-hand side, adds the cell terms, then the remaining terms on the calling thread,
// and reduces and scales at the end if asked. With fullResidual off, the global, constraint and
// boundary terms are left out, and the cells give their sources and, if timeResidual is set, the
// time terms.
void PDEData::build_residual(SolutionSet* set, bool reduce, bool scale, double at_time) {
  KX_TRACE_THREAD("Residual::build_residual", thread_slot);
  if (mesh == nullptr || master == nullptr || formulas == nullptr || formulas->equations == nullptr)
    TRAP("Residual::build_residual: the problem has no mesh, master matrix or equations");
  CompMesh& m = *mesh;
  EvaluatorHold hold;
  Evaluator& first = *hold.take(&m, set, thread_slot, at_time);
  Evaluator& second = *hold.take(&m, set, thread_slot, at_time);
  signal_guard("Residual::build_residual", [&] {
    progress_start(*this, "Residual", m.ncells);
    master->zero_rhs();
    // Workers only read the fits and integrals: none is left stale.
    Fit::validate_for_assembly(first);
    clear_failure(*this);
    ResidualContext context;
    context.problem = this;
    context.set = set;
    context.time = at_time;
    ServiceThreadVector* pool = master->pool != nullptr ? *master->pool : nullptr;
    try {
      if (pool != nullptr && pool->count() > 0) {
        // Rounds up so that a short last block counts: (600 + 255) / 256 = 3. The lists get one
        // extra entry because block 0 is not used.
        context.blocks = (m.ncells + kResidualBlock - 1) / kResidualBlock;
        context.adds.resize(static_cast<size_t>(context.blocks) + 1);
        // The context lives in this stack frame and its lists are read right after, so the workers
        // must be finished when this call returns.
        pool->parallel_service(residualthread, &context, pool->count(), "residualthread");
        for (size_t b = 1; b < context.adds.size(); ++b)
          master->load_rhs_adds(context.adds[b], thread_slot);
      } else
        partial_residual(context, 1, m.ncells, thread_slot);
    } catch (const RTException& e) {
      raise_worker_failure(*this, e);
    }
    // A stop request can end the cell loops early without an exception, so it is checked before
    // more terms go onto a partial sum.
    check_interrupt();
    if (fullResidual) {
      // The cell pass skips equations marked point_equation; this call runs when the problem has
      // some.
      if (point_equations > 0) node_residual(first);
      EquationList& equations = *formulas->equations;
      for (int32_t i = 1; i <= active_vars.size(); ++i) {
        const int32_t v = active_vars[i];
        const int32_t e = active_var_indices[i];
        if (e < 1 || e > equations.count()) continue;
        const Equation& eq = *equations.at(e);
        if (eq.kind != 2 || v <= nvars) continue;
        // Global unknowns are numbered after the first nvars variables: with nvars = 4, variable 6
        // is global row 2.
        const int32_t g = v - nvars;
        if (g <= gvaractive.size() && gvaractive[g] == 2) continue;
        if (eq.global_residual != nullptr)
          master->load_rhs("G-", g, 0, first.eval_root(eq.global_residual), thread_slot);
        if (eq.global_time_galerkin != nullptr)
          master->load_rhs("G-", g, 0, first.eval_root(eq.global_time_galerkin), thread_slot);
      }
      if (!eigenvalue_problem) {
        for (int32_t k = 1; k <= nconstraints && k <= constraints.size(); ++k) {
          const int32_t e = constraints[k];
          if (e < 1 || e > equations.count()) continue;
          const Equation& eq = *equations.at(e);
          // A constraint without a prepared residual tree is evaluated from its definition
          // instead.
          const Tree* expression = eq.global_residual ? eq.global_residual : eq.definition;
          if (expression != nullptr)
            master->load_rhs("K-", k, 0, first.eval_root(expression), thread_slot);
        }
      }
      if (nbcsides.size() > 0) sideNBC_residual(first, second);
      if (vbcsides.size() > 0) sideVBC_residual(first);
      if (nbclegs.size() > 0) legNBC_residual(first);
      if (vbclegs.size() > 0) legVBC_residual(first);
      if (pointbcnodes.size() > 0) pointBC_residual(first, second);
      if (pbcsides.size() > 0) periodicBC_residual();
    }
    // Stands after the loads above, since a later load could fill again what it clears.
    if (rigid_coefficients) clear_rigid();
    if (contact_conditions) noncontact_rhs();
    // Reducing comes before scaling and both need the complete right-hand side, so a new term
    // belongs above this line.
    if (reduce) master->reduce_rhs();
    if (scale) master->scale_rhs();
    check_table_error("residual");
  });
}
