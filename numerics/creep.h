// Creep: derivative-free minimisation of a function of n variables by the
// downhill simplex with fixed reflection (1.9 / -0.9), expansion
// (-0.8 / 1.8) and contraction (0.4 / 0.6) coefficients and halving shrink.
//
// Derive a class that supplies objective, then call minimize. The base
// neither catches nor reports what objective throws. One object is used by
// one thread.
#pragma once

#include <cstdint>

#include "containers/dvector.h"
#include "containers/nested_vectors.h"

class Creep {
 public:
  Creep() = default;
  Creep(const Creep&) = delete;
  Creep& operator=(const Creep&) = delete;
  virtual ~Creep() = default;

  virtual double objective(const DVector& point) = 0;

  // Minimises from start (n values, overwritten with the best vertex of the
  // last iteration) until max_evaluations evaluations are used, the spread
  // of values is within range_tolerance or the worst vertex lies within
  // size_tolerance of the best. The first simplex is start with every
  // coordinate raised by step / 2, and start with coordinate i lowered by
  // step / 2 for each i. Returns worst minus best value of the last
  // iteration's simplex. At least one iteration runs.
  double minimize(DVector& start, int32_t max_evaluations, double step, double range_tolerance,
                  double size_tolerance);

  int32_t evaluations = 0;
  double size = 0;   // worst-to-best distance (squared during the run)
  double range = 0;  // worst minus best value at the end
  double best = 0;   // lowest value of the simplex
  DVector values;
  DVector centroid, reflected, expanded, contracted;
  DVector2 simplex;

 private:
  double evaluate(const DVector& point) {
    ++evaluations;
    return objective(point);
  }
};
