// The evaluator's leaves of the fit records (FIT, SAVE, LUMP, the
// integrals, extremes, time integrals, VAL and the boundary positions).
// The records are validated by the fit operations, which stand above the
// evaluator; they register the leaf evaluation here at start-up
// (register_fit_operations). Without it such a leaf raises the evaluator's
// "evaluation needs the mesh or a solution" error.
#pragma once

class Evaluator;
class Tree;

using FitLeafFunction = double (*)(Evaluator& ev, const Tree* node);

void set_fit_leaf_function(FitLeafFunction function);
// The value of a record leaf at the evaluator's current point.
double fit_leaf_value(Evaluator& ev, const Tree* node);
