/*
 * Searches for a minimum by moving n + 1 vertices, replacing the worst one in each iteration or,
 * failing that, pulling the others towards the best. Every function value comes through evaluate,
 * so the count covers the initial vertices as well as the trial points. The work vectors and the
 * simplex are members that minimize refills on entry, so objective must not call minimize on the
 * same object.
 */
#include "numerics/creep.h"

#include <cmath>

namespace {
void copy_point(DVector& to, const DVector& from) {
  for (int32_t i = 1; i <= from.len; ++i) to[i] = from[i];
}
}  // namespace

double Creep::minimize(DVector& start, int32_t max_evaluations, double step, double range_tolerance,
                       double size_tolerance) {
  const int32_t n = start.len;
  const int32_t m = n + 1;
  for (DVector* v : {&centroid, &reflected, &expanded, &contracted}) v->resize(n, n);
  values.resize(m, m);
  simplex.Resize(m, m);
  for (int32_t k = 1; k <= m; ++k) {
    simplex[k].resize(n, n);
    for (int32_t i = 1; i <= n; ++i) simplex[k][i] = start[i];
    // With start (0, 0) and step 2 the vertices are (-1, 0), (0, -1) and (1, 1).
    if (k == m)
      for (int32_t i = 1; i <= n; ++i) simplex[k][i] += step / 2;
    else
      simplex[k][k] -= step / 2;
  }
  evaluations = 1;
  for (int32_t k = 1; k <= m; ++k) values[k] = evaluate(simplex[k]);

  int32_t w = 1, b = 1;
  double worst = 0, lowest = 0;
  for (;;) {
    // Worst, second-highest and best vertex; the first of equals.
    w = 1;
    b = 1;
    for (int32_t k = 2; k <= m; ++k) {
      if (values[k] > values[w]) w = k;
      if (values[k] < values[b]) b = k;
    }
    double second = -1e30;
    for (int32_t k = 1; k <= m; ++k)
      if (k != w && values[k] > second) second = values[k];
    worst = values[w];
    lowest = values[b];
    const double spread = worst - lowest;
    size = 0;
    for (int32_t i = 1; i <= n; ++i) {
      const double d = simplex[w][i] - simplex[b][i];
      size += d * d;
    }
    const double iteration_size = size;
    for (int32_t i = 1; i <= n; ++i) {
      double s = 0;
      for (int32_t k = 1; k <= m; ++k) s += simplex[k][i];
      centroid[i] = (s - simplex[w][i]) / n;
    }

    // Trial points lie on the line from the worst vertex through the centroid of the others: with
    // the centroid at 0 and the worst at 1, reflection gives -0.9 and expansion -1.62.
    for (int32_t i = 1; i <= n; ++i) reflected[i] = 1.9 * centroid[i] - 0.9 * simplex[w][i];
    const double fr = evaluate(reflected);
    if (fr < lowest) {
      for (int32_t i = 1; i <= n; ++i) expanded[i] = -0.8 * centroid[i] + 1.8 * reflected[i];
      const double fe = evaluate(expanded);
      if (fe < lowest) {
        copy_point(simplex[w], expanded);
        values[w] = fe;
      } else {
        copy_point(simplex[w], reflected);
        values[w] = fr;
      }
    } else if (fr < second) {
      copy_point(simplex[w], reflected);
      values[w] = fr;
    } else {
      // Contraction starts from whichever is better, the old worst vertex or the reflected point,
      // and must beat that one's value to be accepted.
      double current = worst;
      if (fr < worst) {
        copy_point(simplex[w], reflected);
        values[w] = fr;
        current = fr;
      }
      for (int32_t i = 1; i <= n; ++i) contracted[i] = 0.4 * centroid[i] + 0.6 * simplex[w][i];
      const double fc = evaluate(contracted);
      if (fc < current) {
        copy_point(simplex[w], contracted);
        values[w] = fc;
      } else {
        // The best vertex stays put, so its stored value remains valid and needs no new
        // evaluation.
        for (int32_t k = 1; k <= m; ++k) {
          if (k == b) continue;
          for (int32_t i = 1; i <= n; ++i) simplex[k][i] = (simplex[b][i] + simplex[k][i]) / 2;
          values[k] = evaluate(simplex[k]);
        }
      }
    }
    // Spread and distance date from before this iteration's move. The limit on evaluations is
    // tested only here, so one iteration can overrun it, and the negated form also stops on a NaN
    // spread.
    if (!(evaluations < max_evaluations && range_tolerance < spread && size_tolerance * size_tolerance < iteration_size))
      break;
  }
  size = std::sqrt(size);
  best = lowest;
  range = worst - lowest;
  copy_point(start, simplex[b]);
  return range;
}
