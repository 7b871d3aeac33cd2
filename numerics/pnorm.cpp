/*
 * Accumulates p-th powers in sum and count, from which result takes the mean and passes it to
 * norm_root. The order must be stored before set_limit runs, since limit depends on it and guards
 * both add and power. Merging adds raw sums, so both sides need the same order.
 */
#include "numerics/pnorm.h"

#include <cmath>

#include "base/rt_exception.h"
#include "numerics/special_functions.h"

namespace {
constexpr double kBig = 1e300;
}

PNorm::PNorm(int p) { reset(p); }

void PNorm::reset(int p) {
  clear();
  order = p;
  set_limit();
}

// Order 2 gives 1e150. Orders below 2 skip the division.
void PNorm::set_limit() { limit = order > 1 ? std::exp(std::log(kBig) / order) : kBig; }

void PNorm::clear() {
  sum = 0;
  count = 0;
  largest = 0;
  where_i = 0;
}

double PNorm::add(int32_t i, int32_t j, double v) {
  ++count;
  const double a = std::fabs(v);
  if (a > limit)
    sum = kBig;
  else
    sum += power(v);
  if (a > largest) {
    largest = a;
    where_i = i;
    where_j = j;
  }
  return sum;
}

double PNorm::power(double v) const {
  if (order < 1 || order > 16) UNCLE("Bad Norm Selector");
  const double a = std::fabs(v);
  if (a > limit) return kBig;
  // a^p as the product of the squares a, a^2, a^4, a^8, a^16 its bits name.
  double result = 1;
  double square = a;
  for (int bits = order; bits != 0; bits >>= 1) {
    if (bits & 1) result = result == 1 ? square : result * square;
    // For order 5 (binary 101) result goes a, then a * a^4. Skipping the squaring after the last
    // bit avoids a needless overflow.
    if (bits > 1) square *= square;
  }
  return result;
}

double PNorm::result() const { return count == 0 ? 0.0 : norm_root(order, sum / count); }

double PNorm::mean() const { return count == 0 ? sum : sum / count; }

void PNorm::merge(const PNorm& other) {
  count += other.count;
  sum += other.sum;
}

double norm_root(int p, double x) {
  switch (p) {
    case 1: return x;
    case 2: return std::sqrt(x);
    case 3: return cube_root(x, std::sqrt(x));
    case 4: return std::sqrt(std::sqrt(x));
    case 6: {
      const double s = std::sqrt(x);
      return cube_root(s, std::sqrt(s));
    }
    case 8: return std::sqrt(std::sqrt(std::sqrt(x)));
    case 16: return std::sqrt(std::sqrt(std::sqrt(std::sqrt(x))));
    // x = 0 still gives 0, as exp of minus infinity is 0.
    default: return std::exp(std::log(x) / p);
  }
}
