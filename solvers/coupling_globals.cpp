// The rows and columns of global variables and constraints in the master
// matrix ("GM", "IG", "KM" from the cell loop, "GG" once per assembly), and
// the refusal of point equations.
#include <algorithm>
#include <cstdio>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "equations/element.h"
#include "equations/equation.h"
#include "equations/evaluator.h"
#include "equations/formulas.h"
#include "mesh/model/comp_mesh.h"
#include "solvers/coupling.h"
#include "solvers/coupling_support.h"
#include "solvers/master_matrix.h"

using coupling::absent;
using coupling::tree_at;

// Couples globals and constraints to the field variables. global_matrix and constraint_matrix work
// on one cell: they pick the field variables active in its region, evaluate each Jacobian tree
// that is not absent and leave the vector with defer_vector, so neither writes to the master
// matrix itself. global_global has no element to work on and loads its scalars into the master at
// once. point_matrix contributes no entry; it looks for an active point equation and raises an
// error.
void PDEData::global_matrix(int32_t h, int32_t g, int32_t e, Evaluator& ev, CouplingWork& work) {
  KX_TRACE("Coupling::global_matrix");
  // Globals are numbered after the field variables: with nvars = 5, g = 7 is global 2. The trees
  // are looked up by g, the loads placed by G.
  const int32_t G = g - nvars;
  const int32_t r = mesh->cellreg[h];
  Equation& qg = *formulas->equations->at(e);
  const Element& el = *ev.element;
  const int32_t a = std::min<int32_t>(nactive, active_vars.size());
  for (int32_t j = 1; j <= a; ++j) {
    const int32_t w = active_vars[j];
    if (coupling::is_global(*this, w) || !coupling::active_in(*this, w, r)) continue;
    // The global equation's dependence on the field: its row.
    const Tree* t1 = tree_at(qg.volume_jacobian, el.REGION, w);
    if (!absent(t1)) {
      work.form = t1;
      work.form_context = qg.definition;
      ev.global_field_jacobian(work.cv, t1, &qg.flag_vregions);
      // The length test keeps a vector that does not match the element's NCOF coefficients out of
      // the load.
      if (work.cv.len == el.NCOF) coupling::defer_vector(work, "GM", el.ecofix, work.cv, G, w);
    }
    // The field equation's dependence on the global: its column.
    const int32_t ew = active_var_index(w);
    // Without an equation for w there is no row to take the column entries.
    if (ew < 1) continue;
    Equation& qw = *formulas->equations->at(ew);
    const Tree* t2 = tree_at(qw.volume_jacobian, r, g);
    if (absent(t2)) continue;
    work.form = t2;
    work.form_context = qw.definition;
    ev.field_global_jacobian(work.gm, t2);
    work.cv.resize(work.gm.I, -1);
    for (int32_t i = 1; i <= work.gm.I; ++i) work.cv[i] = work.gm(i, 1);
    coupling::defer_vector(work, "IG", el.ecofix, work.cv, w, G);
  }
}

void PDEData::constraint_matrix(int32_t h, Evaluator& ev, CouplingWork& work) {
  KX_TRACE("Coupling::constraint_matrix");
  const int32_t r = mesh->cellreg[h];
  const Element& el = *ev.element;
  const int32_t a = std::min<int32_t>(nactive, active_vars.size());
  for (int32_t k = 1; k <= constraints.size(); ++k) {
    // k is the constraint's own row in "KM"; constraints[k] is the number of its equation in the
    // formulas.
    Equation& qk = *formulas->equations->at(constraints[k]);
    for (int32_t j = 1; j <= a; ++j) {
      const int32_t w = active_vars[j];
      if (coupling::is_global(*this, w) || !coupling::active_in(*this, w, r)) continue;
      const Tree* t = tree_at(qk.volume_jacobian, el.REGION, w);
      if (absent(t)) continue;
      work.form = t;
      work.form_context = qk.definition;
      ev.global_field_jacobian(work.cv, t, &qk.flag_vregions);
      coupling::defer_vector(work, "KM", el.ecofix, work.cv, k, w);
    }
  }
}

void PDEData::global_global(Evaluator& ev) {
  KX_TRACE("Coupling::global_global");
  MasterMatrix& mx = *master;
  for (int32_t i = 1; i <= nglobals; ++i) {
    const int32_t e = active_var_index(nvars + i);
    if (e < 1) continue;
    Equation& q = *formulas->equations->at(e);
    for (int32_t j = 1; j <= nglobals; ++j) {
      // A global that is not being solved for in this step gets no column.
      if (coupling::active_position(*this, nvars + j) == 0) continue;
      const Tree* s = tree_at(q.global_jacobian, j);
      if (!absent(s)) mx.load_element("GG", 0, i, j, ev.eval_root(s), thread_slot);
      if (!time_dependent) continue;
      const Tree* t = tree_at(q.global_time_jacobian, j);
      if (!absent(t)) mx.load_element("GG", 0, i, j, ev.eval_root(t), thread_slot);
    }
  }
}

void PDEData::point_matrix(Evaluator&) {
  KX_TRACE("Coupling::point_matrix");
  const int32_t a = std::min<int32_t>(nactive, active_vars.size());
  for (int32_t j = 1; j <= a; ++j) {
    const int32_t e = active_var_indices[j];
    if (e < 1 || e > formulas->equations->count()) continue;
    if (!formulas->equations->at(e)->point_equation) continue;
    // The longest text, with a ten-digit equation number, takes 42 bytes with its terminator.
    char text[64];
    std::snprintf(text, sizeof text, "EQUATION %d IS A POINT EQUATION!\n", e);
    Exec_Error(text);
  }
}
