/*
 * Runs a downhill simplex search in which the caller does the evaluating: next_point orders the
 * vertices and hands out a trial point, and take_value files its objective value and picks the
 * next state. The two calls alternate after start_simplex, because take_value relies on the
 * indices, values and trial vectors the last next_point left.
 */
#include "control/optimizer_record.h"

#include <algorithm>

void OptimizerRecord::clear() {
  for (DVector* v : {&values, &centroid, &reflected, &expanded, &contracted, &last_point,
                     &current_point, &start_values, &scales, &lower_bounds, &upper_bounds}) {
    v->resize(0, -1);
  }
  simplex.Resize(0, -1);
  parameter_ids.resize(0, -1);
  bounded.resize(0, -1);
  highest = lowest = next_highest = n = vertices = pending = skip = repeats = 0;
  unsolved = 0;
  running = 0;
  state = 0;
  maximise = 0;
}

void OptimizerRecord::start_simplex(double value_tol, double size_tol) {
  n = start_values.len;
  vertices = n + 1;
  value_tolerance = value_tol;
  size_tolerance_squared = size_tol * size_tol;
  for (DVector* v : {&centroid, &reflected, &expanded, &contracted}) v->resize(n, -1);
  simplex.Resize(vertices, -1);
  for (int32_t r = 1; r <= vertices; ++r) simplex[r].resize(n, -1);
  // Values of a new search: a vertex not yet solved reads as 0 until its
  // first value arrives (see has_unsolved_vertices).
  values.resize(vertices, -1);
  for (int32_t r = 1; r <= vertices; ++r) values[r] = 0;
  DVector& top = simplex[vertices];
  for (int32_t j = 1; j <= n; ++j) {
    const double s = j <= scales.len && scales[j] != 0 ? scales[j] : 1.0;
    top[j] = start_values[j] / s;
  }
  // Cumulative steps: row i is the top row as it stood before step i, less
  // the step along axis i; the top row ends one step along every axis.
  for (int32_t i = 1; i <= n; ++i) {
    DVector& row = simplex[i];
    for (int32_t j = 1; j <= n; ++j) row[j] = top[j];
    // With start (1, 1) and step 0.5 the rows become (0.5, 1), (1.5, 0.5) and, for the top, (1.5,
    // 1.5).
    row[i] -= initial_step;
    top[i] += initial_step;
  }
  pending = vertices;
  skip = 0;
  repeats = 0;
  last_point.resize(0, -1);
  unsolved = vertices;
  running = 1;
  state = 1;
}

void OptimizerRecord::to_parameter_units(const DVector& scaled, DVector& out) const {
  if (out.len != n) out.resize(n, -1);
  for (int32_t j = 1; j <= n; ++j) {
    const double s = j <= scales.len && scales[j] != 0 ? scales[j] : 1.0;
    out[j] = scaled[j] * s;
  }
}

void OptimizerRecord::order_vertices() {
  highest = lowest = next_highest = 1;
  f_highest = f_lowest = values.len >= 1 ? values[1] : 0;
  // A low start, so that an ordinary first value not above the highest takes this place. Values 3,
  // 5, 1 end with highest 2, next_highest 1, lowest 3.
  f_next_highest = -1e30;
  for (int32_t i = 2; i <= vertices; ++i) {
    const double v = values[i];
    if (v > f_highest) {
      next_highest = highest;
      f_next_highest = f_highest;
      highest = i;
      f_highest = v;
    } else {
      if (v > f_next_highest) {
        next_highest = i;
        f_next_highest = v;
      }
      if (v < f_lowest) {
        lowest = i;
        f_lowest = v;
      }
    }
  }
  const DVector& hi = simplex[highest];
  const DVector& lo = simplex[lowest];
  long double size = 0;
  for (int32_t j = 1; j <= n; ++j) {
    const long double d = static_cast<long double>(hi[j]) - lo[j];
    size += d * d;
  }
  size_squared = static_cast<double>(size);
  for (int32_t j = 1; j <= n; ++j) {
    long double sum = 0;
    for (int32_t r = 1; r <= vertices; ++r) sum += simplex[r][j];
    // Leaves the highest vertex out, so dividing by n averages the other vertices.
    sum -= hi[j];
    centroid[j] = n > 0 ? static_cast<double>(sum / n) : 0;
  }
}

void OptimizerRecord::next_point(DVector& out) {
  order_vertices();
  const DVector& hi = simplex[highest];
  switch (state) {
    case 1:
      if (pending > 0) {
        to_parameter_units(simplex[pending], out);
        return;
      }
      [[fallthrough]];
    case 2:
      // The two coefficients of each trial point add up to 1 (here 1.9 - 0.9), which keeps it on
      // the line through the highest vertex and the centroid. With centroid 2 and highest 1:
      // reflected 3.8 - 0.9 = 2.9, expanded -1.6 + 5.22 = 3.62, contracted 0.8 + 0.6 = 1.4.
      for (int32_t j = 1; j <= n; ++j)
        reflected[j] = reflection_weight * centroid[j] - reflection * hi[j];
      to_parameter_units(reflected, out);
      break;
    case 3:
      for (int32_t j = 1; j <= n; ++j)
        expanded[j] = expansion_weight * centroid[j] + expansion * reflected[j];
      to_parameter_units(expanded, out);
      break;
    case 4:
      for (int32_t j = 1; j <= n; ++j)
        contracted[j] = contraction_weight * centroid[j] + contraction * hi[j];
      to_parameter_units(contracted, out);
      break;
    default:
      break;
  }
  for (int32_t b = 1; b <= bounded.len; ++b) {
    const int32_t k = bounded[b];
    if (k < 1 || k > out.len) continue;
    const double lo = k <= lower_bounds.len ? lower_bounds[k] : -1e300;
    const double up = k <= upper_bounds.len ? upper_bounds[k] : 1e300;
    out[k] = std::min(std::max(out[k], lo), up);
  }
  // Counts exact repeats; vertex evaluations returned above and do not take part. Four equal
  // points in a row give repeats 3, which ends the search.
  if (out.len == last_point.len) {
    bool same = true;
    for (int32_t j = 1; j <= out.len && same; ++j) same = out[j] == last_point[j];
    repeats = same ? repeats + 1 : 0;
  }
  last_point.assign(out);
}

// Changes the vertex and its value but not f_highest or the indices, which are out of date until
// next_point orders again.
void OptimizerRecord::replace_highest(const DVector& point, double f) {
  DVector& hi = simplex[highest];
  for (int32_t j = 1; j <= n; ++j) hi[j] = point[j];
  values[highest] = f;
}

void OptimizerRecord::take_value(double f) {
  switch (state) {
    case 1:
      if (pending >= 1 && pending <= vertices) values[pending] = f;
      if (unsolved > 0) --unsolved;
      --pending;
      // After a shrink the lowest vertex keeps its value and is passed over: with 3 vertices and
      // skip 2, pending goes 3, 1, 0.
      if (pending == skip) --pending;
      // In the first pass skip is 0, so pending can reach -1 here.
      if (pending <= 0) {
        pending = 0;
        state = 2;
      }
      break;
    case 2:
      f_reflected = f;
      if (f < f_lowest) {
        state = 3;
      } else if (f < f_next_highest) {
        replace_highest(reflected, f);
      } else {
        // No better than the second highest, but a gain on the highest is kept, so the contraction
        // starts from the better point.
        if (f < f_highest) replace_highest(reflected, f);
        state = 4;
      }
      break;
    case 3:
      f_expanded = f;
      if (f < f_lowest) {
        replace_highest(expanded, f);
      } else {
        replace_highest(reflected, f_reflected);
      }
      state = 2;
      break;
    case 4:
      f_contracted = f;
      if (f < f_highest) {
        replace_highest(contracted, f);
        state = 2;
      } else {
        const DVector& lo = simplex[lowest];
        for (int32_t i = 1; i <= vertices; ++i) {
          if (i == lowest) continue;
          DVector& row = simplex[i];
          // Pulls the vertex halfway to the lowest, 3 and 1 giving 2; its old value no longer
          // holds, hence the new pass.
          for (int32_t j = 1; j <= n; ++j) row[j] = shrink_keep * row[j] + shrink_toward * lo[j];
        }
        pending = vertices;
        skip = lowest;
        state = 1;
      }
      break;
    default:
      break;
  }
}

bool OptimizerRecord::converged() const {
  // A vertex of the first pass that has not been solved holds no value: its
  // 0 must not end the search (it would hand out a point never solved).
  if (unsolved > 0) return false;
  // Strict tests: with both tolerances 0, only repeated points can end the search.
  return f_highest - f_lowest < value_tolerance || size_squared < size_tolerance_squared ||
         repeats > 2;
}
