/*
 * Makes coordinate leaves and recognizes plain ones: the name is looked up before a node is made,
 * so a missing problem or name reaches the error first, and the recognizer accepts a leaf only
 * while its four derivative codes are zero.
 */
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

bool plain_coordinate_leaf(const Tree* t, int n) {
  return t && t->op == TreeOp::coordop && t->group == TreeGroup::leafops && t->index == n &&
         t->valclass == ValClass::Scalar && t->dc1 == 0 && t->dc2 == 0 && t->dc3 == 0 &&
         t->du1 == 0;
}
