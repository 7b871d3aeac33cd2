// OptimizerRecord: the reverse-communication simplex search of MINIMIZE and
// MAXIMIZE. A member of the job thread, so it outlives the problem objects
// of the stages it drives; the job thread clears it at every run start, the
// parse stage fills the objective and the parameter lists; the stage
// methods (do_optimize, do_nextoptimize, get_optvars) drive the search.
//
// Coordinates of the simplex are scaled: parameter value / scale.
#pragma once

#include <cstdint>

#include "containers/dvector.h"
#include "containers/ivector.h"
#include "containers/nested_vectors.h"

class Tree;

struct OptimizerRecord {
  double reflection = 0.9;
  double contraction = 0.6;
  double expansion = 1.8;
  double shrink_keep = 0.5;
  double reflection_weight = 1.9;
  double contraction_weight = 0.4;
  double expansion_weight = -0.8;
  double shrink_toward = 0.5;
  int32_t highest = 0;
  int32_t lowest = 0;
  int32_t next_highest = 0;
  int32_t n = 0;
  int32_t vertices = 0;
  int32_t pending = 0;
  int32_t skip = 0;
  int32_t repeats = 0;
  double size_squared = 0;
  double initial_step = 0.5;
  double value_tolerance = 0;
  double size_tolerance_squared = 0;
  double f_highest = 0, f_lowest = 0;
  double f_reflected = 0, f_expanded = 0, f_contracted = 0;
  double f_next_highest = -1e30;
  int32_t running = 0;
  int32_t state = 0;  // 1 evaluate, 2 reflect, 3 expand, 4 contract; 0 idle
  uint8_t maximise = 0;
  DVector values;
  DVector centroid;
  DVector reflected, expanded, contracted;
  DVector last_point;
  DVector2 simplex;
  Tree* objective = nullptr;  // the parser's tree (not owned here)
  LVector parameter_ids;
  DVector current_point;
  DVector start_values, scales;
  DVector lower_bounds, upper_bounds;
  LVector bounded;

  // Vertices of the first evaluation pass still without a value.
  int32_t unsolved = 0;

  // Every vector length to 0; indices, counters, the running word, the
  // state and the maximise flag to 0.
  void clear();
  // A new search from the start values: value tolerance a, size tolerance
  // b (compared squared).
  void start_simplex(double a, double b);
  // Orders the vertices and writes the next trial point (parameter units).
  void next_point(DVector& out);
  // The objective value of the last trial point.
  void take_value(double f);
  // The end test on the ordering the last next_point left: the value
  // range, the simplex size or a trial point repeated. Never true while a
  // vertex of the first pass is still unsolved.
  bool converged() const;

 private:
  void order_vertices();
  void to_parameter_units(const DVector& scaled, DVector& out) const;
  void replace_highest(const DVector& point, double f);
};
