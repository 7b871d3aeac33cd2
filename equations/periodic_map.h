// The map of a periodic definition evaluated through an evaluator, in the
// form the domain's transform build asks for (geometry/domain.h,
// Domain::get_periodic_transforms).
#pragma once

#include "geometry/domain.h"

class Evaluator;

// Evaluates definition m's map tree (parameters already substituted, value
// class set) at a point; the number of components is that of a vector
// node, else 3. The evaluator and the list are borrowed for the call of
// get_periodic_transforms; the evaluator's current point is overwritten.
Domain::PeriodicMap periodic_map_function(Evaluator* evaluator, const PeriodicList& list);
