/*
 * Keeps one function pointer, shared by the whole program, that maps a problem to its evaluator;
 * set_problem_evaluator must store it before for_problem is called, which otherwise raises an
 * internal error.
 */
#include "expr/expr_evaluator.h"

#include "base/rt_exception.h"

namespace {
ExprEvaluator::ProblemEvaluator g_problem_evaluator = nullptr;
}

void ExprEvaluator::set_problem_evaluator(ProblemEvaluator lookup) {
  g_problem_evaluator = lookup;
}

ExprEvaluator& ExprEvaluator::for_problem(PDEData* problem) {
  if (g_problem_evaluator == nullptr) UNCLE("No expression evaluator is registered");
  ExprEvaluator* e = problem ? g_problem_evaluator(problem) : nullptr;
  if (e == nullptr) UNCLE("The problem has no expression evaluator");
  return *e;
}
