// The function of an implicit boundary curve: F and its two partial
// derivatives as trees, evaluated at (x, y) through an evaluator. The
// domain's curve tracer (geometry/) calls it for every step, correction and
// query of the curve.
#pragma once

#include "geometry/edge.h"

class Evaluator;
class Tree;

// out = {F, dF/dx, dF/dy} at (x, y, 0), evaluated in the order dF/dy, dF/dx,
// F. The evaluator and the trees are borrowed: they must outlive every edge
// that keeps the function, and the evaluator's current point is
// overwritten, so traces that share it must not overlap.
CurveFunction curve_function(Evaluator* evaluator, const Tree* f, const Tree* fx, const Tree* fy);

// The set-up of a curve given by a script expression, for
// register_implicit_curve_setup: with an analyser of the problem bound to
// the calling thread, the expression with its parameters substituted, F
// (simplified) and its derivatives by x and y become part's trees (the edge
// and its copies own them together), evaluated through that problem's own
// evaluator.
CurveFunction implicit_curve_setup(EdgeImplicit& part, Tree* expression);

// Registers implicit_curve_setup; once at start-up.
void register_curve_function_setup();
