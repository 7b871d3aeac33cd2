// The leaves that read the mesh or a solution: field values and their
// derivatives, time derivatives and earlier levels, globals, cell sizes and
// errors, normals and tangents, eigenvalues and modes, time steps, and raw
// TABLE entries.
#include <cmath>
#include <cstdio>

#include "base/rt_exception.h"
#include "control/pde_data.h"
#include "datafiles/table.h"
#include "equations/element.h"
#include "equations/evaluator.h"
#include "equations/fit_list.h"
#include "equations/formulas.h"
#include "expr/parameter.h"
#include "expr/tree.h"
#include "numerics/linear_table.h"
#include "mesh/model/comp_mesh.h"
#include "solvers/solution_set.h"
#include "solvers/variable_list.h"

namespace {

// The coefficient counts of the set's variables.
const BVector* set_counts(const SolutionSet* set, const PDEData* pd) {
  // The set's own counts take precedence over the problem's. Null comes back only when neither
  // exists, and count_of then gives 0 coefficients for any variable.
  if (set != nullptr && set->cofnum != nullptr) return set->cofnum;
  return pd ? &pd->vcofnum : nullptr;
}

int count_of(const BVector* counts, int v) {
  return counts != nullptr && v >= 1 && v <= counts->len ? (*counts)[v] : 0;
}

}  // namespace

// A variable counts as active where the problem's variable-by-region table
// says so; a problem whose table is not filled yet has every variable
// active everywhere. On a cell side or at a plot line-out's point every
// variable is.
bool Evaluator::variable_active(int v, bool strictly) const {
  if (current->side != 0 || current->flag_b != 0) return true;
  PDEData* pd = problem();
  // The variable-by-region table (the coupling matrix is variable by
  // variable, and would silence a variable that its own equation omits).
  if (pd == nullptr || pd->varactive.I == 0) return true;
  const int r = element->REGION;
  // The table cannot answer for a variable or region outside its bounds, so the lenient query
  // takes it as active and the strict one as inactive.
  if (v < 1 || v > pd->varactive.I || r < 1 || r > pd->varactive.J) return !strictly;
  const uint8_t a = pd->varactive(v, r);
  // An entry of 0 is inactive for both queries and 1 is active for both; with an entry of 2,
  // field_value still reads the variable while its time derivative is 0.
  return strictly ? a == 1 : a != 0;
}

const DVector& Evaluator::variable_slice(int v) {
  if (solution == nullptr) UNCLE("Evaluator: a field value with no solution set bound");
  if (v < 1 || v > solution->values.size()) invalid_global_reference(current_node);
  load_slices();
  return element->CSLICES[v];
}

double Evaluator::field_value(const Tree* node, int v) {
  // The activity test precedes the slice lookup, so an inactive variable reads as 0 even with no
  // solution bound.
  if (!variable_active(v, false)) return 0;
  const DVector& slice = variable_slice(v);
  return current->derivative(node->dc1, node->dc2, node->dc3, slice);
}

// Element x of a variable array (the variables from the node's index on)
// or of a global array (the globals from the node's index on).
double Evaluator::array_element(const Tree* node, double x) {
  // x is truncated toward zero and counted from 1: with a node index of 5, x = 1 names 5 and x =
  // 3.7 names 3 + 5 - 1 = 7.
  const int first = static_cast<int>(x) + node->index - 1;
  if (node->op == TreeOp::varrayix) {
    if (element->CELL == 0)
      raise_error(node, "A Scalar Evaluation has encountered\na Field value with no Location Specified");
    if (!variable_active(first, true)) return 0;
    return current->derivative(node->dc1, node->dc2, node->dc3, variable_slice(first));
  }
  PDEData* pd = problem();
  if (solution == nullptr || pd == nullptr) invalid_global_reference(node);
  // Globals hold the last nglobals variable numbers. With last_variable 12 and nglobals 3 the
  // offset is 9, so number 10 is global 1; numbers outside the stored globals read as 0.
  const int g = first - (pd->last_variable - pd->nglobals);
  return g >= 1 && g <= solution->gvalues.len ? solution->gvalues[g] : 0.0;
}

double (*Evaluator::transfer_hook)(Evaluator&, const Tree*, bool) = nullptr;

double Evaluator::eval_transfer(const Tree* node, bool nudge) {
  // needs_mesh must not return here, since the next line calls through the pointer.
  if (transfer_hook == nullptr) needs_mesh(node);
  return transfer_hook(*this, node, nudge);
}

bool Evaluator::current_normal(DPoint3& n) {
  Locator& l = *current;
  if (!l.normal_valid && !l.side_normal()) return false;
  n = DPoint3{l.nx, l.ny, l.nz};
  return true;
}

bool Evaluator::current_tangent(DPoint3& t) {
  Locator& l = *current;
  if (!l.tangent_valid && !l.side_tangent()) return false;
  t = DPoint3{l.tx, l.ty, l.tz};
  return true;
}

double Evaluator::mesh_leaf(const Tree* node) {
  PDEData* pd = problem();
  if ((node->op == TreeOp::oldvarble || node->op == TreeOp::varpower) && element->CELL == 0)
    raise_error(node, "A Scalar Evaluation has encountered\na Field value with no Location Specified");
  switch (node->op) {
    case TreeOp::varble:
      return field_value(node, node->index);
    case TreeOp::vardot: {
      const int v = node->index;
      if (!variable_active(v, true)) return 0;
      if (solution == nullptr) UNCLE("Evaluator: a field value with no solution set bound");
      // Unlike a missing value, which is reported as an invalid reference, a missing time
      // derivative counts as 0.
      if (v < 1 || v > solution->derivatives.size()) return 0;
      // tslice is one buffer shared with the earlier-level leaf below, so the value must be taken
      // before anything refills it.
      element->cache_tslice(solution->derivatives[v], count_of(set_counts(solution, pd), v));
      return current->derivative(node->dc1, node->dc2, node->dc3, element->tslice);
    }
    case TreeOp::oldvarble: {
      const int v = node->index;
      if (!variable_active(v, false)) return 0;
      const int level = node->idat;
      // Level 0 is the bound solution, 1 and 2 have their own slots, and any other level reads
      // slot 3.
      SolutionSet* set = level == 0 ? solution
                         : pd == nullptr ? nullptr
                                         : pd->solutions[level == 1 ? 1 : level == 2 ? 2 : 3];
      if (set == nullptr) UNCLE("Evaluator: an earlier solution level is not kept");
      if (v < 1 || v > set->values.size()) invalid_global_reference(node);
      if (set == solution) return current->derivative(node->dc1, node->dc2, node->dc3, variable_slice(v));
      element->cache_tslice(set->values[v], count_of(set_counts(set, pd), v));
      return current->derivative(node->dc1, node->dc2, node->dc3, element->tslice);
    }
    case TreeOp::varpower: {
      const int v = node->index;
      if (!variable_active(v, true)) return 0;
      return current->interpolate_entity(variable_slice(v), node->idat);
    }
    case TreeOp::globalvar:
    case TreeOp::globaldot: {
      if (solution == nullptr || pd == nullptr) invalid_global_reference(node);
      const int g = node->index - (pd->last_variable - pd->nglobals);
      const DVector& values = node->op == TreeOp::globalvar ? solution->gvalues : solution->gderivatives;
      if (g < 1 || g > values.len) return 0;
      return values[g];
    }
    case TreeOp::voljac:
      return current->determinant;
    case TreeOp::Rlambda:
    case TreeOp::Lambda:
    case TreeOp::Ilambda: {
      if (pd == nullptr) return 0;
      const int m = pd->current_mode;
      const DVector& e = node->op == TreeOp::Ilambda ? pd->eigenvalues_imag : pd->eigenvalues_real;
      return m >= 1 && m <= e.len ? e[m] : 0.0;
    }
    case TreeOp::mode:
      return pd ? pd->current_mode : 0;
    case TreeOp::febasis: {
      // b is borrowed from the evaluator's pool and has to be given back, so its entries are read
      // before that. The result is the root of the sum of squares: (0.6, 0.8) gives 1.
      DVector& b = take_vector();
      basis_values(b, node->dc1, node->dc2, node->dc3);
      long double s = 0;
      for (int32_t i = 1; i <= b.len; ++i) s += static_cast<long double>(b[i]) * b[i];
      give_vector();
      return std::sqrt(static_cast<double>(s));
    }
    case TreeOp::tablentry:
      return table_entry(node);
    case TreeOp::scalesize: {
      const int d = element->NDIM;
      if (d < 2 || element->mesh == nullptr) return 0;
      const DVector& scale = element->mesh->nodescale;
      double s = 0;
      for (int i = 1; i <= d + 1; ++i) {
        // Nodes count from 1 but L from 0, hence the shift. The L values blend the nodal scales: L
        // = (0.5, 0.25, 0.25) with scales 2, 4, 4 gives 3. A node without a scale adds nothing.
        const int32_t n = element->enodix[i];
        if (n >= 1 && n <= scale.len) s += current->L[i - 1] * scale[n];
      }
      return s;
    }
    case TreeOp::cellsize:
      // norms2 already holds squares, so 9, 16 and 0 give 5, while the three leaves below return
      // the squares themselves.
      return std::sqrt(current->norms2[0] + current->norms2[1] + current->norms2[2]);
    case TreeOp::celldx2:
      return current->norms2[0];
    case TreeOp::celldy2:
      return current->norms2[1];
    case TreeOp::celldz2:
      return current->norms2[2];
    case TreeOp::errorval: {
      const int c = element->CELL;
      if (node->index > 0) {
        FitList* fits = pd && pd->formulas ? pd->formulas->fits : nullptr;
        FitRecord* rec = fits ? fits->record(node->index) : nullptr;
        if (rec == nullptr) invalid_fit_reference(node);
        return c >= 1 && c <= rec->result.len ? rec->result[c] : 0.0;
      }
      CompMesh* mesh = pd ? pd->mesh : nullptr;
      // measure is indexed by the cells of the problem's mesh, so a cell number from an element on
      // another mesh would pick an unrelated entry.
      if (mesh == nullptr || static_cast<CoreMesh*>(mesh) != element->mesh) return 0;
      return c >= 1 && c <= mesh->measure.len ? mesh->measure[c] : 0.0;
    }
    case TreeOp::unormx:
    case TreeOp::unormy:
    case TreeOp::unormz: {
      DPoint3 n;
      if (!current_normal(n)) normal_off_boundary(node);
      return node->op == TreeOp::unormx ? n.x : node->op == TreeOp::unormy ? n.y : n.z;
    }
    case TreeOp::utanx:
    case TreeOp::utany:
    case TreeOp::utanz: {
      DPoint3 t;
      if (!current_tangent(t)) tangential_off_boundary(node);
      const double c = node->op == TreeOp::utanx ? t.x : node->op == TreeOp::utany ? t.y : t.z;
      // In a boundary integral tangent_setup chooses the sign once for the whole side or leg; the
      // normals above take none.
      return tangent_sign * c;
    }
    case TreeOp::deltat: {
      if (pd == nullptr) return 0;
      // The stored levels are kept newest first (time1, time2, time3):
      // index k is the k-th accepted step back, as a positive length.
      switch (node->index) {
        // With time1 = 5, time2 = 4.5 and time3 = 4.2, index 1 gives 0.5 and index 2 gives 0.3;
        // index 0 reads deltat instead.
        case 0:
          return pd->deltat;
        case 1:
          return pd->time1 - pd->time2;
        case 2:
          return pd->time2 - pd->time3;
        default:
          return 0;
      }
    }
    case TreeOp::dotwate:
      return pd ? pd->time_derivative_weight : 0.0;
    case TreeOp::timerror:
      if (node->index < 1) return pd ? pd->rmsterr : 0.0;
      // A component's own time error, as the last step measured it.
      if (pd && pd->variables && node->index <= pd->variables->count())
        return pd->variables->at(node->index)->last_time_error;
      needs_mesh(node);
    default:
      needs_mesh(node);
  }
}

double Evaluator::table_entry(const Tree* node) {
  PDEData* pd = problem();
  Parameter* params = pd != nullptr && pd->formulas != nullptr ? pd->formulas->parameters : nullptr;
  Table* table = params != nullptr ? params->tables.table(node->index) : nullptr;
  // Entries are read straight from the linear table's arrays, so a spline table or one without
  // linear data is refused.
  if (table == nullptr || table->spline || table->linear == nullptr)
    raise_error(node, "Illegal Table Reference");
  const DLinearTable& t = *table->linear;
  auto index_of = [&](const Tree* e, const DVector& axis) {
    const double x = eval(e);
    // The index is truncated after the check, so an axis of length 10 accepts 10.9 as 10 and
    // refuses 11. Writing the test as a negated range also refuses NaN, whose comparisons are
    // false.
    if (!(x >= 1 && x < static_cast<double>(axis.len) + 1)) raise_error(node, "Illegal Index");
    return static_cast<int32_t>(x);
  };
  const int32_t i = index_of(node->left, t.x_axis);
  if (table->dimension <= 1) return t.values1[i];
  // Each further index expression is evaluated only once the dimension calls for it, and the
  // arrays are stored with the last axis outermost.
  const int32_t j = index_of(node->right, t.y_axis);
  if (table->dimension == 2) return t.values2[j][i];
  const int32_t k = index_of(node->extra, t.z_axis);
  return t.values3[k][j][i];
}
