#include "expr/coordinate_leaf.h"

#include "base/rt_exception.h"
#include "control/pde_data.h"
#include "expr/tree.h"

Tree* coordinate_leaf(const PDEData* problem, int n, const TextLoc& where) {
  const BString* name = problem != nullptr ? problem->coordinate_name(n) : nullptr;
  if (name == nullptr)
    Parse_Error(where, "Coordinates are not defined yet: COORDINATES must come first", nullptr,
                nullptr);
  return new Tree(TreeOp::coordop, n, name);
}
