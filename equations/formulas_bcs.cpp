// Boundary-condition formulas: for each region touching a boundary entity
// that carries a condition, the condition's expression for that region,
// its boundary form (a value constraint such as u - g, or a basis-weighted
// surface integral), the form's time derivative and its Jacobians.
#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "equations/bc_table.h"
#include "equations/formulas.h"
#include "equations/formulas_analysis.h"
#include "expr/metric.h"
#include "expr/modifier.h"
#include "expr/parameter.h"
#include "expr/tree.h"
#include "expr/tree_vector.h"
#include "geometry/domain.h"
#include "solvers/variable_list.h"

using namespace analysis;

namespace {

void push_region(LVector& list, int32_t r) {
  // Zero and negative numbers stand for no region, as on the outer side of a face, and are
  // dropped. First-seen order is kept, and the position in this list is the slot number for all
  // per-region results.
  if (r <= 0) return;
  for (int i = 1; i <= list.size(); ++i)
    if (list[i] == r) return;
  list.push(r);
}

void push_regions(LVector& list, const LVector& from) {
  for (int i = 1; i <= from.size(); ++i) push_region(list, from[i]);
}

Tree* binary(int op, Tree* a, Tree* b) {
  Tree* t = new Tree(op);
  t->left = a;
  t->right = b;
  // The location comes from the left operand, so errors in a combined form point to where that
  // operand came from.
  if (a != nullptr) t->where = a->where;
  return t;
}

// A leaf of variable v (with its name), located at where.
Tree* variable_leaf(const PDEData& pd, int32_t v, const Tree* where) {
  Tree* t = new Tree(TreeOp::varble, v);
  // An index outside the variable list still gives a valid leaf, only without a name.
  if (pd.variables != nullptr && v >= 1 && v <= pd.variables->count())
    t->refname = pd.variables->at(v)->symbol;
  if (where != nullptr) t->where = where->where;
  return t;
}

// The pointer is taken by reference, so the list is created on first use and kept afterwards.
// Earlier trees are released before resizing, so a repeated analysis starts with n empty slots.
template <class T>
void reset_list(T*& list, int32_t n) {
  if (list == nullptr) list = new T();
  list->release(true);
  list->resize(n, n);
}

}  // namespace

void Formulas::build_bcs() {
  KX_TRACE("Formulas::build_bcs");
  PDEData& pd = **problem;
  Modifier m(&pd, 0, 0);
  const uint32_t mark = clock_mark();
  const int32_t nv = variable_count(pd);
  Domain* domain = pd.domain;
  for (int32_t n = 1; n <= bcs.count; ++n) {
    BCRecord& rec = *bcs.records[n];
    // Explicit records get no forms; the empty region list tells later code that there is nothing
    // per region to read.
    if (rec.kind == bc_expl) {
      rec.regions.resize(0, 0);
      continue;
    }
    // 1. Parameters.
    rec.params.resize(0, 0);
    parameters->collect_params(rec.tree, rec.params);
    add_all(parameters->used, rec.params);
    // 2. The regions that touch an entity carrying the record.
    rec.regions.resize(0, 0);
    if (domain != nullptr) {
      for (int32_t k = 1; k <= domain->edges.count; ++k) {
        // The lookup returns the record in force on this edge for the variable, so a record
        // overridden there gains no regions from it.
        if (domain->find_edge_bc(k, rec.variable, this) != n) continue;
        if (pd.dimensions == 1)
          Parse_Error_at_tree(rec.tree, "Use POINT conditions in 1D", nullptr, nullptr);
        const Edge& edge = *domain->edges[k];
        push_regions(rec.regions, edge.regions);
        // Regions that meet the edge only at an end point count too. For an edge between regions 1
        // and 2 whose first joint also touches 3, the list becomes 1, 2, 3.
        for (int32_t j : {edge.joint1, edge.joint2})
          if (j >= 1 && j <= domain->joints.count)
            push_regions(rec.regions, domain->joints[j]->regions);
      }
      for (int32_t k = 1; k <= domain->faces.count; ++k) {
        if (domain->find_face_bc(k, rec.variable, this) != n) continue;
        push_region(rec.regions, domain->faces[k]->left);
        push_region(rec.regions, domain->faces[k]->right);
      }
      for (int32_t k = 1; k <= domain->joints.count; ++k) {
        if (domain->find_joint_bc(k, rec.variable, this) != n) continue;
        const Joint& joint = *domain->joints[k];
        // A joint without edges is an isolated point and has no neighbours to ask, so its region
        // is found from its coordinates.
        if (joint.edges.size() == 0) {
          push_region(rec.regions, domain->find_region_xy(joint.pos[0], joint.pos[1]));
          continue;
        }
        for (int i = 1; i <= joint.edges.size(); ++i) {
          const int32_t e = joint.edges[i];
          if (e >= 1 && e <= domain->edges.count)
            push_regions(rec.regions, domain->edges[e]->regions);
        }
      }
    }
    // 3. Per-region members.
    const int32_t nr = rec.regions.size();
    reset_list(rec.region_trees, nr);
    reset_list(rec.region_forms, nr);
    reset_list(rec.region_time_forms, nr);
    reset_list(rec.region_jacobians, nr);
    if (pd.moving) reset_list(rec.region_motion_jacobians, nr);
    // 4. Each listed region.
    for (int32_t k = 1; k <= nr; ++k) {
      // Slot k and region number r are different things: with regions 4 and 7 listed, slot 2
      // belongs to region 7. A void region is skipped but keeps its slot, so the numbering stays
      // aligned.
      const int32_t r = rec.regions[k];
      if (domain != nullptr && r <= domain->regions.count && domain->regions[r]->void_flag)
        continue;
      m.bind(&pd, r, 0);
      // Each region starts from a fresh copy, since substituting its parameters changes the tree
      // and rec.tree must serve the next region.
      Tree* g = copy_tree(rec.tree);
      Tree* b = nullptr;
      try {
        g = m.copy_params(g);
        if (pd.axis_letter == 'x' || pd.axis_letter == 'y') axialize_deriv(g);
        simplify(m, g);
        g = m.expand_vecops(g);
        m.classify_value(g, 0);
        if (pd.moving) m.motion_convert(g, pd.movevar, pd.variable_names);
        g = m.complex_branch(g);
        m.classify_rhs(g);
        m.differ_in_place(g);
        simplify(m, g);
        Tree::select_dt_basis_terms(g);
        // A separate copy is stored as the region's expression, because g itself is about to
        // become part of the boundary form.
        Tree* specialised = copy_tree(g);
        simplify(m, specialised);
        m.classify_value(specialised, 0);
        rec.region_trees->replace(k, specialised);
        m.find_fits(pd.main_fits, g);
        // The boundary form by kind.
        switch (rec.kind) {
          case bc_val:
          case bc_vpt:
            // Value conditions become variable minus expression, so u = 5 is held as u - 5, which
            // is zero when the condition is met.
            b = binary(TreeOp::subop, variable_leaf(pd, rec.variable, g), g);
            break;
          case bc_vel:
          case bc_velpt: {
            Tree* u = variable_leaf(pd, rec.variable, g);
            u->set_op(TreeOp::vardot);
            b = binary(TreeOp::subop, u, g);
            if (pd.moving) (*rec.region_motion_jacobians)[k].resize(nv, nv);
            break;
          }
          case bc_nrm:
          case bc_tan: {
            // The slope is built as the gradient of the variable, then its normal or tangential
            // component; expand_vecops turns that into plain derivatives before g is subtracted.
            Tree* grad = new_unop(variable_leaf(pd, rec.variable, g), TreeOp::grad);
            grad->where = g->where;
            Tree* c = new_unop(grad, rec.kind == bc_nrm ? TreeOp::vncomp : TreeOp::vtcomp);
            c->where = g->where;
            c = m.expand_vecops(c);
            // The gradient is new here: its derivatives are expanded as g's were.
            m.differ_in_place(c);
            b = binary(TreeOp::subop, c, g);
            break;
          }
          default:
            b = g;
            break;
        }
        // From here b owns the nodes of g. Without this, the handler below would free them twice.
        g = nullptr;
        simplify(m, b);
        if (rec.kind == bc_nat || rec.kind == bc_jmp || rec.kind == bc_lpt) {
          // The metric weight must go in before the integral node is put on top, so that it is
          // part of what is integrated. The weight is copied because the metric keeps its own.
          if (pd.metric != nullptr && pd.metric->family != 1 && pd.metric->weight != nullptr)
            b = binary(TreeOp::mulop, b, copy_tree(pd.metric->weight));
          if (rec.kind == bc_lpt) {
            simplify(m, b);
          } else {
            b = new_unop(b, TreeOp::bintegral);
            simplify(m, b);
            b = m.negate_into_integral(b);
          }
        }
        // 5. Jacobians by variable.
        TreeVector& jac = (*rec.region_jacobians)[k];
        jac.resize(nv, nv);
        for (int32_t i = 1; i <= nv; ++i) {
          // Negative codes select a variable: with nv = 3 the calls use -1, -2 and -3. Each call
          // gets its own copy, as b is still needed for the next variable.
          Tree* j = m.differentiate(copy_tree(b), -i);
          simplify(m, j);
          j = m.negate_into_integral(j);
          Tree::select_dt_basis_terms(j);
          // A Jacobian entry that still depends on the variables means the condition is nonlinear,
          // so the equations of this variable are marked too.
          if (m.classify_rhs(j) == RHSClass::Varex) set_nonlinear(rec.variable);
          m.classify_value(j, 0);
          link_common(pd, j);
          jac.replace(i, j);
        }
        // 6. The form and its time derivative.
        m.classify_value(b, 0);
        m.find_fits(pd.bc_fits, b);
        // The time form is taken from a copy before b is linked to the common table; in steady
        // problems the slot stays empty.
        if (pd.time_dependent) rec.region_time_forms->replace(k, m.differentiate(copy_tree(b), 6));
        link_common(pd, b);
        // Storing b is the last step in the block, so no later error can make the handler free a
        // tree the list already owns.
        rec.region_forms->replace(k, b);
      } catch (...) {
        Free_Tree(g);
        Free_Tree(b);
        throw;
      }
    }
  }
  // 3. The boundary records join the main list (their dependencies come
  // with the integral-list analysis).
  for (int i = 1; i <= pd.bc_fits.size(); ++i)
    if (pd.bc_fits[i] != 0) add_unique(pd.main_fits, pd.bc_fits[i]);
  timing_line(pd, "Timing: Analyze BOUNDARY CONDITIONS %d ms\n",
              static_cast<int>(elapsed_since(mark)));
}
