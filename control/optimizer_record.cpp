#include "control/optimizer_record.h"

void OptimizerRecord::clear() {
  for (DVector* v : {&values, &centroid, &reflected, &expanded, &contracted, &last_point,
                     &current_point, &start_values, &scales, &lower_bounds, &upper_bounds}) {
    v->resize(0, -1);
  }
  simplex.Resize(0, -1);
  parameter_ids.resize(0, -1);
  bounded.resize(0, -1);
  highest = lowest = next_highest = n = vertices = pending = skip = repeats = 0;
  running = 0;
  state = 0;
  maximise = 0;
}
