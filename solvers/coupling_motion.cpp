// The moving-mesh terms of the master matrix: the dependence of the field
// equations on the mesh-motion variables through the moving cell geometry,
// and the rows of rigid coefficients.
#include "base/trace.h"
#include "control/pde_data.h"
#include "equations/element.h"
#include "equations/equation.h"
#include "equations/evaluator.h"
#include "mesh/model/comp_mesh.h"
#include "solvers/coupling.h"
#include "solvers/coupling_support.h"
#include "solvers/master_matrix.h"
#include "solvers/variable_list.h"

namespace coupling {

// Adds what a field equation gains from moving mesh coordinates, and clears the rows tied to rigid
// coefficients. For one cell, motion_terms finds the mesh-motion variables active in its region,
// evaluates their blocks in one call and hands each on, first for the space tree and then,
// weighted, for the time tree. A variable that itself moves a coordinate gets no such terms.
// clear_rigid_coefs works apart from this, directly on the master matrix.
void motion_terms(PDEData& pd, int32_t h, int32_t v, const Equation& q, Evaluator& ev,
                  CouplingWork& work) {
  if (pd.variables && v >= 1 && v <= pd.variables->count() &&
      pd.variables->at(v)->move_coordinate != 0)
    return;
  const int32_t r = pd.mesh->cellreg[h];
  int32_t x[3] = {0, 0, 0};
  int32_t position[3] = {0, 0, 0};
  bool any = false;
  for (int d = 0; d < 3; ++d) {
    // movevar is 1-based; a missing or zero entry means that this coordinate has no motion
    // variable.
    const int32_t xd = d + 1 <= pd.movevar.size() ? pd.movevar[d + 1] : 0;
    if (xd == 0) continue;
    const int32_t p = active_position(pd, xd);
    if (p == 0 || !active_in(pd, xd, r)) continue;
    x[d] = xd;
    position[d] = p;
    any = true;
  }
  if (!any) return;
  pd.time_dependent_set.store(1);
  const Element& el = *ev.element;
  const int32_t row = active_position(pd, v);
  const Tree* space = tree_at(q.volume_galerkin, r);
  work.form = space;
  work.form_context = q.definition;
  ev.motion_jacobian(work.motion[0], x[0] != 0, work.motion[1], x[1] != 0, work.motion[2],
                     x[2] != 0, space);
  for (int d = 0; d < 3; ++d) {
    if (x[d] == 0) continue;
    // The group is addressed by positions in the active list, defer_block by variable numbers.
    if (pd.groupload) {
      work.group.add(row, position[d], work.motion[d]);
      work.marks(row, position[d]) = 0;
    } else {
      defer_block(pd, work, el.ecofix, work.motion[d], v, x[d], ev.thread);
    }
  }
  if (!q.time_dependent || !pd.tmovej) return;
  const Tree* time = tree_at(q.time_galerkin, r);
  work.form = time;
  // This overwrites work.motion, so the space blocks must have been handed on before.
  ev.motion_jacobian(work.motion[0], x[0] != 0, work.motion[1], x[1] != 0, work.motion[2],
                     x[2] != 0, time);
  for (int d = 0; d < 3; ++d) {
    if (x[d] == 0) continue;
    work.motion[d].mulc(pd.time_derivative_weight);
    defer_block(pd, work, el.ecofix, work.motion[d], v, x[d], ev.thread);
  }
}

}  // namespace coupling

void PDEData::clear_rigid_coefs() {
  KX_TRACE("Coupling::clear_rigid_coefs");
  if (!rigidcofs) return;
  MasterMatrix& mx = *master;
  const VariableSetList& table = *rigidcofs;
  for (int32_t i = 1; i <= table.rows; ++i) {
    const int32_t y = table.keys[i];
    for (int32_t v = table.next_member(i, 0); v != 0; v = table.next_member(i, v)) {
      // Variables past the end of bige get a scale of zero instead of a read out of range.
      const double scale = v <= bige.len ? bige[v] : 0.0;
      mx.clear_row("MM", y, v, scale, thread_slot);
    }
  }
}
