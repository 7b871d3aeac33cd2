// Residual::equation_signs: the sign of each equation that the upwind
// weights multiply their streamline term by, found by probing the equation
// on the current mesh.
#include "solvers/residual.h"

#include <cmath>
#include <cstdio>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "containers/dmatrix.h"
#include "equations/element.h"
#include "equations/equation.h"
#include "equations/evaluator.h"
#include "equations/formulas.h"
#include "expr/tree.h"
#include "geometry/domain.h"
#include "mesh/model/comp_mesh.h"

namespace {

const Tree* tree_at(const TreeVector& list, int32_t i) {
  return i >= 1 && i <= list.size() ? list[i] : nullptr;
}

int32_t first_active_cell(const CompMesh& m, int32_t region) {
  for (int32_t c = 1; c <= m.ncells; ++c)
    if (m.cell_live(c) && m.cellreg[c] == region) return c;
  return 0;
}

int side_slot(const CompMesh& m, int32_t cell, int32_t side) {
  for (int k = 1; k <= m.nvert && k <= m.sidix.J; ++k)
    if (m.sidix(cell, k) == side) return k;
  return 0;
}

// The evaluator's point at the centre of its loaded cell (the quadrature
// routines leave it on their last point).
void to_cell_centre(Evaluator& ev) {
  ev.current = &ev.element->locator;
  ev.element->locator.to_centroid();
}

// Places the locator at the centre of side k (opposite vertex k) of the
// loaded cell.
void to_side_centre(Locator& loc, int dim, int k) {
  double L[4] = {0, 0, 0, 0};
  const int vertices = dim + 1;
  for (int i = 0; i < vertices; ++i) L[i] = i + 1 == k ? 0.0 : 1.0 / dim;
  loc.set_local(L);
  loc.evaluate_basis();
}

// The first non-zero component, x before y before z.
double first_nonzero(const DPoint3& v) {
  if (v.x != 0) return v.x;
  if (v.y != 0) return v.y;
  return v.z;
}

// The failing-tree record and the debug report of an evaluation error. The
// evaluator gives its current node back as the error unwinds, so the
// expression being probed stands in for what it no longer holds.
void report_failure(PDEData& p, const Evaluator& ev, const Tree* probing, const RTException& e) {
  const Tree* node = ev.current_node ? ev.current_node : probing;
  const Tree* context_tree = ev.context ? ev.context : probing;
  p.failing_tree = node;
  p.failing_context = context_tree;
  ThreadContext* context = current_thread_context(-1);
  FILE* f = context ? context->debug_file : nullptr;
  if (!f) return;
  if (node) {
    char* text = context->message_buffer;
    std::snprintf(text, ThreadContext::kMessageCapacity, "EQUATION_SIGNS: %s\nEVALUATING",
                  e.message() ? e.message() : "");
    print_tree(node, f, text);
  }
  if (context_tree) print_tree(context_tree, f, "IN CONTEXT");
}

}  // namespace

void PDEData::equation_signs(Evaluator& ev) {
  KX_TRACE_THREAD("Residual::equation_signs", thread_slot);
  if (!mesh || !domain || !formulas || !formulas->equations)
    TRAP("Residual::equation_signs: the problem has no mesh, domain or equations");
  CompMesh& m = *mesh;
  const Domain& d = *domain;
  const EquationList& eqs = *formulas->equations;
  const int dim = m.ndim;
  DMatrix jacobian;
  DPoint3 vec{0, 0, 0};

  for (int32_t i = 1; i <= active_vars.size() && i <= active_var_indices.size(); ++i) {
    const int32_t index = active_var_indices[i];
    if (index < 1 || index > eqs.count()) continue;
    Equation& e = *eqs.at(index);
    if (e.sign != 0) continue;
    const int32_t own = e.variable;
    double s = 0;
    const Tree* probing = nullptr;
    try {
      for (int32_t r = 1; r <= d.regions.count && s == 0; ++r) {
        if (d.regions[r]->kind == excludereg) continue;
        const int32_t c = first_active_cell(m, r);
        if (c == 0) continue;
        m.load_element(ev.element, c);
        ev.load_slices();
        to_cell_centre(ev);

        // The own-variable Jacobian.
        if (r <= e.volume_jacobian.size()) {
          if (const Tree* j = tree_at(e.volume_jacobian[r], own)) {
            probing = j;
            ev.volume_weights();
            ev.vol_jacobian(jacobian, j);
            s = jacobian.I >= 1 && jacobian.J >= 1 ? jacobian(1, 1) : 0;
            if (s != 0) break;
          }
        }
        // The first upwind vector: against its first component.
        if (const Tree* first = tree_at(e.diffusion_vector, r)) {
          m.load_element(ev.element, c);
          to_cell_centre(ev);
          probing = first;
          ev.eval_vec_root(vec, first);
          s = -first_nonzero(vec);
          if (s != 0) break;
        }
        // The second upwind vector at the value boundaries of the region.
        const Tree* second = tree_at(e.flow_vector, r);
        if (!second) continue;
        if (dim == 1) {
          for (int32_t k = 1; k <= pointbcnodes.size(); ++k) {
            const int32_t n = pointbcnodes[k];
            if (n > m.nodecells.size() || m.nodecells[n].size() > 1 || m.nodecells[n].size() < 1)
              continue;
            const int32_t cell = m.nodecells[n][1];
            if (cell <= 0 || m.cellreg[cell] != r || m.nodekind[n] != Joint) continue;
            const BCRecord* rec = formulas->bcs.record(d.find_joint_bc(m.nbdid[n], own, formulas));
            if (!rec || rec->kind != bc_vpt) continue;
            m.load_element(ev.element, cell);
            ev.load_slices();
            to_cell_centre(ev);
            probing = second;
            ev.eval_vec_root(vec, second);
            const double x = m.nodix(cell, 1) == n ? vec.x : -vec.x;
            if (std::fabs(x) > std::fabs(s)) s = x;
          }
        } else {
          for (int32_t k = 1; k <= vbcsides.size(); ++k) {
            const int32_t side = vbcsides[k];
            const int32_t cell = m.sidecells(side, 1);
            if (cell <= 0 || m.sidecells(side, 2) != 0 || m.cellreg[cell] != r) continue;
            const BCRecord* rec =
                formulas->bcs.record(d.find_surf_bc(m.sbdid[side], own, formulas));
            if (!rec || rec->kind != bc_val) continue;
            const int slot = side_slot(m, cell, side);
            if (slot == 0) continue;
            m.load_element(ev.element, cell);
            ev.load_slices();
            ev.surface_weights();
            const QuadPointWeights& w = ev.quad_point(Evaluator::kSideQuad + slot - 1, 1);
            DPoint3 normal{-w.weight[1], -w.weight[2], -w.weight[3]};
            const double length =
                std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
            if (length > 0)
              normal = DPoint3{normal.x / length, normal.y / length, normal.z / length};
            ev.current = &ev.element->locator;
            to_side_centre(ev.element->locator, dim, slot);
            probing = second;
            ev.eval_vec_root(vec, second);
            const double dot = normal.x * vec.x + normal.y * vec.y + normal.z * vec.z;
            if (std::fabs(dot) > std::fabs(s)) s = -dot;
          }
        }
      }
    } catch (const RTException& err) {
      report_failure(*this, ev, probing, err);
      throw;
    }
    e.sign = s > 0 ? 1.0 : (s < 0 ? -1.0 : 0.0);
  }
}
