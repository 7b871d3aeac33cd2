#include "datafiles/table_argument.h"

#include "base/rt_exception.h"

double table_argument_value(const Tree* argument, Evaluator* /*evaluator*/) {
  if (!argument) return 0.0;
  UNCLE("Table modifier arguments are evaluated by Evaluator::eval, which is not in this build");
}
