/*
 * Turns a script expression F(x, y) into the callback that curve tracing uses.
 * implicit_curve_setup builds the trees for F and its derivatives, and curve_function binds them
 * to an evaluator in a lambda. The lambda holds plain pointers only, so it relies on the shared
 * owner kept in the edge part.
 */
#include "equations/curve_function.h"

#include <memory>

#include "base/rt_exception.h"
#include "control/pde_data.h"
#include "equations/evaluator.h"
#include "expr/modifier.h"
#include "expr/tree.h"
#include "expr/tree_print.h"

CurveFunction curve_function(Evaluator* ev, const Tree* f, const Tree* fx, const Tree* fy) {
  return [ev, f, fx, fy](double x, double y, double out[3]) {
    out[2] = ev->eval_root_p2(fy, x, y);
    out[1] = ev->eval_root_p2(fx, x, y);
    out[0] = ev->eval_root_p2(f, x, y);
  };
}

CurveFunction implicit_curve_setup(EdgeImplicit& part, Tree* expression) {
  PDEData* problem = thread_problem();
  if (!problem || !problem->evaluator)
    Exec_Error("Implicit curve: no problem with an evaluator on this thread");
  // Filled one tree at a time, so that an error frees what was made.
  auto trees = std::make_shared<ImplicitCurveTrees>();
  Modifier m(problem, 0, 0);
  trees->script = copy_tree(expression);
  trees->curve = m.copy_params(copy_tree(expression));
  uint8_t changed = 0;
  // Simplified where the trees hold it, so that a refused copy is freed too.
  trees->f = copy_tree(trees->curve);
  m.simplify_in_place(trees->f, changed);
  // Each derivative starts from a fresh copy, because trees->curve itself stays in use as
  // part.curve.
  trees->fx = m.differentiate(copy_tree(trees->curve), 1);
  trees->fy = m.differentiate(copy_tree(trees->curve), 2);
  for (Tree* t : {trees->f, trees->fx, trees->fy}) m.classify_value(t, 0);
  part.curve = trees->curve;
  part.f = trees->f;
  part.fx = trees->fx;
  part.fy = trees->fy;
  // The move comes last, since the pointer reads above go through trees.
  part.trees = std::move(trees);
  return curve_function(problem->evaluator, part.f, part.fx, part.fy);
}

void register_curve_function_setup() { register_implicit_curve_setup(implicit_curve_setup); }
