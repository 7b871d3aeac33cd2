/*
 * Names, empties and prints the seven parallel lists that describe a leg's surroundings. Both
 * methods pair a list with its name by position, so the two arrays in each must keep the same
 * order.
 */
#include "mesh/model/cell_environment.h"

void CellEnvironment::init() {
  LVector* lists[7] = {&kcells, &lcells, &llegs, &leftnab, &rightnab, &kflags, &lflags};
  static const char* const names[7] = {"kcells",   "lcells", "llegs", "leftnab",
                                       "rightnab", "kflags", "lflags"};
  for (int i = 0; i < 7; ++i) {
    lists[i]->name = names[i];
    // Only the length drops to 0; axis_leg keeps its value and has to be set separately.
    lists[i]->len = 0;
  }
}

void CellEnvironment::print(FILE* f, const char* text) const {
  std::fprintf(f, "CellEnvironment %p %s axis leg=%d\n", static_cast<const void*>(this),
               text ? text : "", axis_leg);
  const LVector* lists[7] = {&kcells, &lcells, &llegs, &leftnab, &rightnab, &kflags, &lflags};
  static const char* const names[7] = {"kcells",   "lcells", "llegs", "leftnab",
                                       "rightnab", "kflags", "lflags"};
  for (int i = 0; i < 7; ++i) lists[i]->print_labelled(f, names[i], 7, 20);
}
