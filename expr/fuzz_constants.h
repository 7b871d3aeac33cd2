// The smoothing constant of FUZZ and its derivative, shared by the
// evaluator and the differentiator: with F = 10,
// k = pi*F/4 - sqrt((pi*F/4)^2 - F/2) = 0.32503565815499336, and 1/k.
// Computed once, at program start.
#pragma once

#include <cmath>

struct FuzzConstants {
  static double compute_k() {
    const double a = 3.14159265358979323846 * 10.0 / 4.0;
    return a - std::sqrt(a * a - 10.0 / 2.0);
  }
  static inline const double k = compute_k();
  static inline const double inverse_k = 1.0 / compute_k();
};
