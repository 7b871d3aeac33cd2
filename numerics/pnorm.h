// PNorm: a running p-norm of a stream of values, the p-th root of the mean
// of |v|^p for an integer p from 1 to 16, with the largest |v| seen and the
// location given with it. A value whose p-th power would overflow makes
// the sum the huge value 1e300 instead. Construct (or reset) with p, add
// values, read result.
#pragma once

#include <cstdint>

class PNorm {
 public:
  explicit PNorm(int p);

  // Clears sum, count, largest and where_i (where_j stays); stores p and
  // its limit. The order is checked at the first add, not here.
  void reset(int p);
  // Clears sum, count, largest and where_i; order and limit stay.
  void clear();
  // Adds |v|^p (1e300 replaces the sum when |v| is above the limit), keeps
  // the largest |v| and its (i, j); returns the new sum.
  double add(int32_t i, int32_t j, double v);
  // |v|^p by products of squares, 1e300 above the limit. An order outside
  // 1..16 raises UNCLE "Bad Norm Selector".
  double power(double v) const;
  // norm_root(p, sum / count); 0 for no values.
  double result() const;
  // sum / count, or sum for no values.
  double mean() const;
  // Adds other's count and sum (not its largest value).
  void merge(const PNorm& other);

  int32_t order = 0;
  int32_t count = 0;
  double limit = 0;  // largest |v| whose p-th power is formed
  double sum = 0;
  double largest = 0;
  int32_t where_i = 0, where_j = 0;

 private:
  void set_limit();
};

// The p-th root of x (square and cube roots for the orders built of them).
double norm_root(int p, double x);
