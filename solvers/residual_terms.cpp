// The job-thread terms of the residual: natural, jump and value conditions
// on sides and legs, nodal equations, point conditions, the folding of
// periodic image rows, the clearing of rigid coefficients and the rows
// that tie the two sides of a contact boundary.
#include <cmath>
#include <cstdio>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "equations/bc_table.h"
#include "equations/element.h"
#include "equations/equation.h"
#include "equations/evaluator.h"
#include "equations/formulas.h"
#include "expr/tree.h"
#include "geometry/domain.h"
#include "mesh/model/comp_mesh.h"
#include "solvers/master_matrix.h"
#include "solvers/periodic.h"
#include "solvers/residual.h"
#include "solvers/residual_support.h"
#include "solvers/solution_set.h"
#include "solvers/variable_list.h"

using namespace residual_support;

namespace {

// The highest basis level: every basis function on a side or leg.
constexpr int kAllLevels = 3;

// A value condition's form, evaluated pointwise: a top boundary integral
// stands for its integrand.
const Tree* pointwise(const Tree* form) {
  return form != nullptr && form->op == TreeOp::bintegral ? form->left : form;
}

// The record of a packed entry when it is of one of the two kinds.
const BCRecord* entry_record(const PDEData& pd, int32_t entry, int32_t kind_a, int32_t kind_b) {
  const BCRecord* rec = pd.formulas->bcs.record(entry & 0xFFF);
  if (rec == nullptr || (rec->kind != kind_a && rec->kind != kind_b)) return nullptr;
  return rec;
}

// The record of a packed entry when it writes a value row.
const BCRecord* value_row_record(const PDEData& pd, int32_t entry) {
  const BCRecord* rec = pd.formulas->bcs.record(entry & 0xFFF);
  return rec != nullptr && bc_value_type(rec->kind) ? rec : nullptr;
}

// The value-condition rows of the basis functions of the loaded cell that
// the selection lists, for the entries of one side or leg: each function's
// nodal point with the side or leg as the locator's, the condition's value
// there times the variable's weight taken from its row.
void load_value_rows(PDEData& pd, Evaluator& ev, const LVector& select, const LVector& entries,
                     int side, int leg, const BCRecord*& failing) {
  CompMesh& m = *pd.mesh;
  Element& el = *ev.element;
  const int32_t cell = el.CELL;
  const int32_t r = m.cellreg[cell];
  for (int32_t j = 1; j <= select.size(); ++j) {
    const int b = select[j];
    // b numbers the basis function within the loaded cell; g is its coefficient in the whole mesh,
    // which names the row to load.
    const int32_t g = el.ecofix[b];
    const BasisPoint& at = m.coef_descriptor(b, cell);
    // The locator must sit at this function's own point before the evaluation, because the
    // condition may vary along the side. Of side and leg, the callers pass one as 0.
    el.locator.set_local(at.L);
    el.locator.side = static_cast<uint8_t>(side);
    el.locator.leg = static_cast<uint8_t>(leg);
    ev.current = &el.locator;
    for (int32_t q = 1; q <= entries.size(); ++q) {
      const int32_t v = entries[q] >> 16;
      // One side serves cells of two regions, so the variable is tested again for the region of
      // this cell.
      if (!variable_applies(pd, v, r)) continue;
      const BCRecord* rec = value_row_record(pd, entries[q]);
      if (rec == nullptr) continue;
      // No separate eigenvalue form is built: modal problems use the
      // residual form too.
      const Tree* form = pointwise(region_form(*rec, r));
      if (form == nullptr) continue;
      // Set only around the evaluation. An error raised elsewhere thus finds null, and
      // condition_failed reports no expression for it.
      failing = rec;
      const double value = ev.eval_root(form);
      failing = nullptr;
      // A value of 2.5 with a weight of 1000 loads 2500; before the weights are set the factor is
      // 1.
      pd.master->load_rhs("B-", v, g, value * value_weight(pd, v), pd.thread_slot);
    }
  }
}

// The failure report of a condition term, then the error goes on.
[[noreturn]] void condition_failed(PDEData& pd, const char* title, const RTException& e,
                                   const BCRecord* rec, int32_t region) {
  // No record means the error did not come from evaluating a condition, and it passes on without
  // an entry in the failure record.
  if (rec != nullptr) {
    const Tree* form = nullptr;
    // A plain search instead of region_form, because there an unlisted region is an error of its
    // own and would displace the one being reported.
    if (rec->region_forms != nullptr)
      for (int32_t k = 1; k <= rec->regions.size(); ++k)
        if (rec->regions[k] == region && k <= rec->region_forms->size())
          form = (*rec->region_forms)[k];
    record_failure(pd, title, e, located({form, rec->tree}), form);
  }
  // Rethrows the exception being handled with its full type, so this function may be called only
  // from inside a catch block.
  throw;
}

}  // namespace

// Integrates natural and jump conditions over each listed side, once from each real cell next to
// it. The first evaluator works on that cell; the second is loaded only for the far side of a
// contact. Needs the nbcsides tables of tabulate_bcs.
void PDEData::sideNBC_residual(Evaluator& first, Evaluator& second) {
  KX_TRACE_THREAD("Residual::sideNBC_residual", thread_slot);
  CompMesh& m = *mesh;
  DVector cr{"cr"};
  const BCRecord* failing = nullptr;
  int32_t region = 0;
  try {
    for (int32_t i = 1; i <= nbcsides.size(); ++i) {
      const int32_t s = nbcsides[i];
      const LVector& entries = nbcsidemap[i];
      for (int c = 1; c <= 2; ++c) {
        const int32_t cell = m.sidecells(s, c);
        if (cell <= 0) continue;
        // The order matters: the element is loaded first, then its slices, then the surface
        // weights that surf_galerkin integrates with.
        m.load_element(first.element, cell);
        first.load_slices();
        first.surface_weights();
        const int k = side_slot(m, cell, s);
        if (k == 0) continue;
        const int32_t across = m.nabor(cell, k);
        // A negative neighbour marks a cell across a contact or periodic side, and its magnitude
        // is the cell number. Only a jump side needs that cell loaded.
        if (across < 0 && (m.sideflags[s] & SIDE_JUMP) != 0) {
          // The far side of the contact, for integrands that read it.
          const int32_t far = -across;
          m.load_element(second.element, far);
          second.load_slices();
          second.surface_weights();
          // The far cell normally refers back with a negative number as well; the positive form is
          // tried when that finds nothing. Without a slot the two sides stay unlinked.
          int kf = m.nabor_slot(far, -cell);
          if (kf == 0) kf = m.nabor_slot(far, cell);
          if (kf > 0) first.link_side_partners(second, k, kf);
        }
        region = m.cellreg[cell];
        for (int32_t q = 1; q <= entries.size(); ++q) {
          // The upper half of the packed entry is the variable, the lower part the condition.
          const int32_t v = entries[q] >> 16;
          if (!variable_applies(*this, v, region)) continue;
          const BCRecord* rec = entry_record(*this, entries[q], bc_nat, bc_jmp);
          if (rec == nullptr) continue;
          const Tree* form = region_form(*rec, region);
          if (form == nullptr) continue;
          failing = rec;
          first.surf_galerkin(cr, form, k);
          failing = nullptr;
          // If each of the two cells integrates to 6, both are halved and add up to 6 again. On an
          // outer side, where across is 0, or where the neighbour's region lacks the variable, the
          // one cell gives the full amount.
          if (rec->kind == bc_nat && across != 0) {
            // An internal boundary is met from both cells: each gives half
            // where the variable lives on both sides.
            const int32_t other = std::abs(across);
            const int32_t ro = other <= m.ncells ? m.cellreg[other] : 0;
            if (ro >= 1 && ro <= varactive.J && varactive(v, ro) == 1)
              for (int32_t j = 1; j <= cr.size(); ++j) cr[j] *= 0.5;
          }
          // Natural and jump terms enter with opposite signs; ecofix spreads the cell's vector
          // over the rows of the mesh.
          master->load_rhs(rec->kind == bc_nat ? "I-" : "I+", first.element->ecofix, cr, v,
                           thread_slot);
        }
      }
      if (i % 256 == 0) show_times(elapsed_row, false);
    }
  } catch (const RTException& e) {
    condition_failed(*this, "SIDENBC_RESIDUAL", e, failing, region);
  }
}

// Loads the value rows of each listed side from each of its cells, so that every region uses its
// own form of the condition.
void PDEData::sideVBC_residual(Evaluator& ev) {
  KX_TRACE_THREAD("Residual::sideVBC_residual", thread_slot);
  CompMesh& m = *mesh;
  LVector select{"select"};
  const BCRecord* failing = nullptr;
  int32_t region = 0;
  try {
    for (int32_t i = 1; i <= vbcsides.size(); ++i) {
      const int32_t s = vbcsides[i];
      for (int c = 1; c <= 2; ++c) {
        const int32_t cell = m.sidecells(s, c);
        if (cell <= 0) continue;
        m.load_element(ev.element, cell);
        ev.load_slices();
        const int k = side_slot(m, cell, s);
        if (k == 0) continue;
        region = m.cellreg[cell];
        // Narrows the cell's basis functions to those on side k, at every level; load_value_rows
        // then filters by variable.
        m.select_dofs(select, m.side_dof_mask(k), kAllLevels);
        load_value_rows(*this, ev, select, vbcsidemap[i], k, 0, failing);
      }
      if (i % 256 == 0) {
        // An interrupt raised here meets failing as null, so it leaves the loop without being
        // recorded as a failed expression.
        test_interrupt(thread_slot);
        show_times(elapsed_row, false);
      }
    }
  } catch (const RTException& e) {
    condition_failed(*this, "SIDEVBC_RESIDUAL", e, failing, region);
  }
}

// The leg counterpart of sideNBC_residual, without halving or a far cell, because a single cell
// integrates each leg.
void PDEData::legNBC_residual(Evaluator& ev) {
  KX_TRACE_THREAD("Residual::legNBC_residual", thread_slot);
  CompMesh& m = *mesh;
  DVector cr{"cr"};
  const BCRecord* failing = nullptr;
  int32_t region = 0;
  try {
    for (int32_t i = 1; i <= nbclegs.size(); ++i) {
      const int32_t l = nbclegs[i];
      const LVector& cells = m.legcells[l];
      int32_t cell = 0;
      for (int32_t j = 1; j <= cells.size() && cell == 0; ++j)
        if (cells[j] > 0) cell = cells[j];
      // A leg without a positive cell number has nothing to integrate on and is skipped.
      if (cell == 0) continue;
      // One cell only: a leg condition is integrated once, whatever the
      // number of cells around the leg.
      m.load_element(ev.element, cell);
      ev.load_slices();
      const int k = m.leg_slot3(cell, l);
      if (k == 0) continue;
      // The weights belong to this leg of the loaded cell and must be set before leg_galerkin uses
      // them.
      ev.leg_weights(k);
      region = m.cellreg[cell];
      const LVector& entries = nbclegmap[i];
      for (int32_t q = 1; q <= entries.size(); ++q) {
        const int32_t v = entries[q] >> 16;
        if (!variable_applies(*this, v, region)) continue;
        const BCRecord* rec = entry_record(*this, entries[q], bc_nat, bc_jmp);
        if (rec == nullptr) continue;
        const Tree* form = region_form(*rec, region);
        if (form == nullptr) continue;
        failing = rec;
        ev.leg_galerkin(cr, form, k);
        failing = nullptr;
        master->load_rhs(rec->kind == bc_nat ? "I-" : "I+", ev.element->ecofix, cr, v, thread_slot);
      }
      if (i % 256 == 0) show_times(elapsed_row, false);
    }
  } catch (const RTException& e) {
    condition_failed(*this, "LEGNBC_RESIDUAL", e, failing, region);
  }
}

// Unlike the natural terms of a leg, the value rows are visited from every cell around it. They
// are point values and not integrals, and each cell's region may have its own form.
void PDEData::legVBC_residual(Evaluator& ev) {
  KX_TRACE_THREAD("Residual::legVBC_residual", thread_slot);
  CompMesh& m = *mesh;
  LVector select{"select"};
  const BCRecord* failing = nullptr;
  int32_t region = 0;
  try {
    for (int32_t i = 1; i <= vbclegs.size(); ++i) {
      const int32_t l = vbclegs[i];
      const LVector& cells = m.legcells[l];
      for (int32_t j = 1; j <= cells.size(); ++j) {
        const int32_t cell = cells[j];
        if (cell <= 0) continue;
        m.load_element(ev.element, cell);
        ev.load_slices();
        const int k = m.leg_slot3(cell, l);
        if (k == 0) continue;
        region = m.cellreg[cell];
        m.select_dofs(select, m.leg_dof_mask(k), kAllLevels);
        // Side 0 and leg k tell the locator that the point lies on a leg.
        load_value_rows(*this, ev, select, vbclegmap[i], 0, k, failing);
      }
      if (i % 256 == 0) show_times(elapsed_row, false);
    }
  } catch (const RTException& e) {
    condition_failed(*this, "LEGVBC_RESIDUAL", e, failing, region);
  }
}

// Evaluates the equations that hold at nodes instead of over cells. It takes just the equations
// that variable_applies turns away, so the two paths do not overlap.
void PDEData::node_residual(Evaluator& ev) {
  KX_TRACE_THREAD("Residual::node_residual", thread_slot);
  CompMesh& m = *mesh;
  EquationList& equations = *formulas->equations;
  if (m.nodecoflist.size() < 1) return;
  for (int32_t n = 1; n <= m.nnodes; ++n) {
    if ((m.nodeflags[n] & NODE_LIVE) == 0) continue;
    // Yields a cell for the node and takes the element's locator along; the slices are loaded only
    // after that. A node with no cell is skipped.
    const int32_t cell = m.node_element(&ev.element->locator, n, 0);
    if (cell == 0) continue;
    ev.current = &ev.element->locator;
    ev.load_slices();
    const int32_t r = m.cellreg[cell];
    const int32_t g = m.nodecoflist[1][n];
    // active_vars and active_var_indices run in parallel: entry i gives the variable and the
    // number of its equation.
    for (int32_t i = 1; i <= active_vars.size(); ++i) {
      const int32_t e = active_var_indices[i];
      if (e < 1 || e > equations.count()) continue;
      const Equation& eq = *equations.at(e);
      if (!eq.point_equation) continue;
      const int32_t v = active_vars[i];
      // The source and the time part are loaded separately, and either may be missing for a
      // region.
      if (const Tree* second = r <= eq.source_integrals.size() ? eq.source_integrals[r] : nullptr)
        master->load_rhs("I-", v, g, ev.eval_root(second), thread_slot);
      if (const Tree* time = r <= eq.time_galerkin.size() ? eq.time_galerkin[r] : nullptr)
        master->load_rhs("I-", v, g, ev.eval_root(time), thread_slot);
    }
  }
}

// Applies the conditions given at joints by evaluating each form at the node itself. The nodes
// come from pointbcnodes, but the condition is looked up again for each active variable.
void PDEData::pointBC_residual(Evaluator& first, Evaluator& second) {
  KX_TRACE_THREAD("Residual::pointBC_residual", thread_slot);
  CompMesh& m = *mesh;
  if (m.nodecoflist.size() < 1 || domain == nullptr) return;
  for (int32_t i = 1; i <= pointbcnodes.size(); ++i) {
    const int32_t n = pointbcnodes[i];
    if (m.nodekind[n] != Joint) Parse_Error_noloc("Point BC Node is not a Joint", nullptr, nullptr);
    const int32_t joint = m.nbdid[n];
    const int32_t cell = m.node_element(&first.element->locator, n, 0);
    if (cell == 0) continue;
    first.current = &first.element->locator;
    first.load_slices();
    const int32_t r = m.cellreg[cell];
    const int32_t g = m.nodecoflist[1][n];
    for (int32_t a = 1; a <= active_vars.size(); ++a) {
      const int32_t v = active_vars[a];
      const BCRecord* rec = formulas->bcs.record(domain->find_joint_bc(joint, v, formulas));
      // Jump conditions at a joint are only flagged during tabulation and add no row here.
      if (rec == nullptr || rec->kind == bc_jmp) continue;
      if ((m.cellflags[cell] & CELL_JUMP) != 0) {
        // A point on a contact boundary: the far cell of each contact side
        // of this cell, for conditions that read the other side.
        for (int k = 1; k <= m.ndim + 1; ++k) {
          const int32_t across = m.nabor(cell, k);
          // Only negative neighbours lie across a contact: across = -31 means that cell 31 is on
          // the far side, while 0 or a positive number needs no partner.
          if (across >= 0) continue;
          first.element->locator.side = static_cast<uint8_t>(k);
          m.node_element(&second.element->locator, n, -across);
          second.load_slices();
          // Both locators must name their side before the two evaluators are linked. The far cell
          // finds its slot by looking for this cell's negated number.
          second.element->locator.side = static_cast<uint8_t>(m.nabor_slot(-across, -cell));
          first.link_point_partner(second);
        }
      }
      const Tree* form = region_form(*rec, r);
      if (form == nullptr) continue;
      double value = 0;
      // The form and its record are at hand here, so the failure is recorded on the spot and then
      // rethrown unchanged.
      try {
        value = first.eval_root(form);
      } catch (const RTException& e) {
        record_failure(*this, "POINTBC_RESIDUAL", e, located({form, rec->tree}), form);
        throw;
      }
      // Point values carry no value-condition weight.
      master->load_rhs(rec->kind == bc_vpt ? "B-" : "I-", v, g, value, thread_slot);
    }
  }
}

// Works through one periodic definition at a time: first its coefficient pairs are folded, then
// the images that follow a held value get their rows. Both lists come from the tabulation.
void PDEData::periodicBC_residual() {
  KX_TRACE_THREAD("Residual::periodicBC_residual", thread_slot);
  if (domain == nullptr) return;
  const PeriodicList& list = domain->periodics;
  for (int32_t d = 1; d <= list.count; ++d) {
    const Periodic& p = *list[d];
    for (int32_t i = 1; i <= p.coefficient_pairs.count; ++i) {
      const int32_t a = p.coefficient_pairs[i].first;
      const int32_t b = p.coefficient_pairs[i].second;
      // A coefficient that is its own image has nothing to fold.
      if (a == b) continue;
      for (int32_t k = 1; k <= nvars; ++k) {
        if (variable_rigid_code(*this, k) >= 1) continue;
        const int32_t r = k <= p.image_vars.size() && p.image_vars[k] > 0 ? p.image_vars[k] : k;
        // A variable without a weight counts as weight 0, and so is not periodic under this
        // definition.
        const double x = k <= p.weights.size() ? p.weights[k] : 0;
        if (x == 0 || active_var_index(k) == 0 || active_var_index(r) == 0) continue;
        master->combine_rhs(a, b, k, r, x, 0, thread_slot);
      }
    }
    const SolutionSet* set = solutions[0];
    // The row's residual is the distance from following the partner: with factor 2, a partner at
    // 2.5 and an image at 5 give 0, while an image at 6 gives 1.
    for (const Periodic::ValueLink& link : p.value_links) {
      if (active_var_index(link.var) == 0 || active_var_index(link.held_var) == 0) continue;
      if (set == nullptr || link.var > set->values.size() || link.held_var > set->values.size())
        continue;
      const DVector& u = set->values[link.var];
      const DVector& h = set->values[link.held_var];
      if (link.coef > u.size() || link.held_coef > h.size()) continue;
      master->load_rhs("B-", link.var, link.coef, u[link.coef] - link.factor * h[link.held_coef],
                       thread_slot);
    }
  }
}

// Uses the rows that tabulate_rigid_coefs made. For each active rigid variable it loads the
// coefficient's row and also zeroes the value in the current solution, so that the two agree.
void PDEData::clear_rigid() {
  KX_TRACE_THREAD("Residual::clear_rigid", thread_slot);
  if (rigidcofs == nullptr) return;
  SolutionSet* set = solutions[0];
  for (int32_t i = 1; i <= rigidcofs->rows; ++i) {
    const int32_t g = rigidcofs->keys[i];
    for (int32_t v = rigidcofs->next_member(i, 0); v != 0; v = rigidcofs->next_member(i, v)) {
      if (active_var_index(v) == 0) continue;
      master->load_rhs("M", v, g, thread_slot);
      if (set != nullptr && v <= set->values.size() && g <= set->values[v].size())
        set->values[v][g] = 0;
    }
  }
}

// Ties the variables that do not jump across a contact. Row i of nonjumpcofs names the coefficient
// on one side, and nonjumpimages[i] its image on the other.
void PDEData::noncontact_rhs() {
  KX_TRACE_THREAD("Residual::noncontact_rhs", thread_slot);
  if (nonjumpcofs == nullptr) return;
  SolutionSet* set = solutions[0];
  for (int32_t i = 1; i <= nonjumpcofs->rows; ++i) {
    const int32_t a = nonjumpcofs->keys[i];
    const int32_t b = i <= nonjumpimages.size() ? nonjumpimages[i] : 0;
    if (b == 0) continue;
    for (int32_t v = nonjumpcofs->next_member(i, 0); v != 0; v = nonjumpcofs->next_member(i, v)) {
      if (active_var_index(v) == 0) continue;
      // Stays 0 when there is no solution to compare; the two rows are still combined.
      double difference = 0;
      if (set != nullptr && v <= set->values.size()) {
        const DVector& u = set->values[v];
        if (a <= u.size() && b <= u.size()) difference = u[a] - u[b];
      }
      const double weight =
          i <= nonjumpwate.size() && v <= nonjumpwate[i].size() ? nonjumpwate[i][v] : 0;
      // The mismatch enters scaled: values 3.5 and 3.0 with weight 10 pass on 5. Where nonjumpwate
      // has no entry, the weight is 0 and the rows are combined without a correction.
      master->combine_rhs(a, b, v, 1.0, difference * weight, thread_slot);
    }
  }
}
