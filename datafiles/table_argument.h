// The value of a table modifier's argument (SMOOTH, BLOCK) for the current
// stage: the argument tree evaluated by the evaluator given.
#pragma once

class Evaluator;
class Tree;

// A null argument is 0.
double table_argument_value(const Tree* argument, Evaluator* evaluator);
