/*
 * Evaluates an argument tree to a number; a missing tree needs no evaluator, because it returns
 * first.
 */
#include "datafiles/table_argument.h"

#include "base/rt_exception.h"
#include "equations/evaluator.h"

double table_argument_value(const Tree* argument, Evaluator* evaluator) {
  if (!argument) return 0.0;
  if (!evaluator) UNCLE("Table modifier argument without an evaluator");
  return evaluator->eval_root(argument);
}
