// Evaluator: TABLE values at a point, from the table's linear or spline
// form. Each call keeps its own lookup state, so worker threads may evaluate
// one table at once; the table's data are only read.
#include <algorithm>
#include <cstdint>

#include "containers/dmatrix.h"
#include "containers/dvector.h"
#include "control/pde_data.h"
#include "datafiles/table.h"
#include "equations/evaluator.h"
#include "equations/formulas.h"
#include "expr/parameter.h"
#include "expr/tree.h"
#include "numerics/linear_table.h"
#include "numerics/spline_table.h"

double Evaluator::eval_table(const Tree* node, const double point[3]) {
  PDEData* pd = problem();
  Parameter* params = pd != nullptr && pd->formulas != nullptr ? pd->formulas->parameters : nullptr;
  Table* table = params != nullptr ? params->tables.table(node->index) : nullptr;
  if (table == nullptr) raise_error(node, "Illegal Table Reference");
  double a[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k)
    a[k] = point != nullptr ? point[k] : table->keys[k] != 0 ? coord_key(table->keys[k]) : 0;
  double value = 0;
  int32_t outside = 0;
  if (table->spline) {
    if (table->dimension == 1 && table->spline1 != nullptr) {
      int order = node->dc1 == 0 ? 0 : node->dc2 == 0 ? 1 : 2;
      DVector result(1);
      CurveLookup state;
      SplineTable::eval_1d(*table->spline1, result, table->spline1->coefficients, order, a[0],
                           state);
      value = result[1];
      outside = state.outside;
    } else if (table->dimension == 2 && table->spline2 != nullptr) {
      DPoint2 p{a[0], a[1]};
      SplineLookup state;
      if (node->dc1 == 0) {
        DVector result(1);
        SplineTable::eval(*table->spline2, result, p, table->spline2->coefficients, state);
        value = result[1];
      } else {
        // Orders along x and y from the derivative axes; derivatives of
        // order i in x and j in y sit in row i * (k + 1) + j + 1.
        int ox = (node->dc1 == 1) + (node->dc2 == 1);
        int oy = (node->dc1 == 2) + (node->dc2 == 2);
        int k = std::max(ox, oy);
        DTensor3 result;
        SplineTable::eval_derivs(*table->spline2, result, p, table->spline2->coefficients, k,
                                 state);
        value = result(ox * (k + 1) + oy + 1, 1);
      }
      outside = state.clamped;
    } else {
      raise_error(node, "3D Spline not implemented");
    }
  } else {
    if (table->linear == nullptr) raise_error(node, "Illegal Table Reference");
    DLinearTable::Lookup state;
    const DLinearTable& linear = *table->linear;
    if (node->dc1 == 0)
      value = linear.eval(a[0], a[1], a[2], state);
    else if (node->dc2 == 0)
      value = linear.derivative(a[0], a[1], a[2], node->dc1, state);
    else if (node->dc1 == node->dc2)
      value = linear.second_derivative(a[0], a[1], a[2], node->dc1, state);
    else
      value = 0;  // a mixed second derivative of a piecewise-linear form
    outside = state.range_flags;
  }
  // Lookups outside the table are kept for the table-error report.
  if (outside > 0 && pd->check_tables)
    pd->set_table_error(outside, a, table,
                        const_cast<Tree*>(context != nullptr ? context : node));
  return value;
}
