/*
 * Advances a system of equations with a step size that follows the estimated error. integrate
 * copies the last accepted state from yout to y, and quality_step repeats trial steps from y until
 * the error fits, leaving the new state in yout and a proposal in hnext. The trial overwrites
 * yout, so y must stay untouched until the step is accepted. Vector elements are numbered from 1
 * to n.
 */
#include "numerics/runge_kutta.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/rt_exception.h"

namespace {

// The Cash-Karp tableau.
constexpr double kA[7] = {0, 0, 0.2, 0.3, 0.6, 1.0, 0.875};
constexpr double kB21 = 0.2;
// Each row sums to its stage's entry in kA, here 3/40 + 9/40 = 0.3 = kA[3]; changed coefficients
// must keep this.
constexpr double kB31 = 3.0 / 40.0, kB32 = 9.0 / 40.0;
constexpr double kB41 = 0.3, kB42 = -0.9, kB43 = 1.2;
constexpr double kB51 = -11.0 / 54.0, kB52 = 2.5, kB53 = -70.0 / 27.0, kB54 = 35.0 / 27.0;
constexpr double kB61 = 1631.0 / 55296.0, kB62 = 175.0 / 512.0, kB63 = 575.0 / 13824.0,
                 kB64 = 44275.0 / 110592.0, kB65 = 253.0 / 4096.0;
// These weights sum to 1; the second and fifth stages have none.
constexpr double kC1 = 37.0 / 378.0, kC3 = 250.0 / 621.0, kC4 = 125.0 / 594.0, kC6 = 512.0 / 1771.0;
// Error weights: fifth- minus fourth-order weights.
const double kDC1 = kC1 - 2825.0 / 27648.0;
const double kDC3 = kC3 - 18575.0 / 48384.0;
const double kDC4 = kC4 - 13525.0 / 55296.0;
constexpr double kDC5 = -277.0 / 14336.0;
const double kDC6 = kC6 - 0.25;

constexpr double kSafety = 0.9;
constexpr double kPGrow = -0.2;
constexpr double kPShrink = -0.25;
// The error ratio at which the growth formula gives exactly a factor of 5, about 1.89e-4; below it
// growth is held at 5.
const double kErrCon = std::pow(5.0 / kSafety, 1.0 / kPGrow);

// A step below this fraction of the interval has collapsed.
constexpr double kMinStepFraction = 1e-12;

}  // namespace

double RungeKutta::step_limit() {
  return x2 - x1;
}

void RungeKutta::after_step(const DVector&, double) {}

void RungeKutta::resize(int32_t count) {
  n = count;
  for (DVector* v : {&y, &yout, &yerr, &yscal, &dydx, &ytemp, &ak2, &ak3, &ak4, &ak5, &ak6})
    v->resize(count, count);
}

void RungeKutta::set_state(const DVector& yinit, const DVector& scales) {
  resize(yinit.len);
  // Only yinit's length is used, so scales needs at least as many elements. A scale must not be
  // zero, because quality_step divides by it.
  for (int32_t i = 1; i <= n; ++i) {
    yout[i] = yinit[i];
    yscal[i] = scales[i];
  }
}

namespace {

// is_integration_failure recognises these failures by comparing text, so raising and testing must
// share the same constants.
const char kUnderflow[] = "RungeKutta: Step size underflow";
const char kTooManySteps[] = "RungeKutta: Too many steps";

}  // namespace

bool is_integration_failure(const RTException& e) {
  const char* text = e.message();
  return e.category() == RTException::stop_exec && text != nullptr &&
         (std::strcmp(text, kUnderflow) == 0 || std::strcmp(text, kTooManySteps) == 0);
}

// Only steps that were shrunk come here, so a short final step cut to fit the interval does not
// fail merely for being small.
void RungeKutta::check_step(double step) const {
  if (!std::isfinite(step) || std::fabs(step) < kMinStepFraction * std::fabs(interval_))
    UNCLE(kUnderflow);
}

void RungeKutta::integrate(double from, double to, double h1, double tolerance) {
  x1 = x = xnew = from;
  x2 = to;
  h = hnext = h1;
  eps = tolerance;
  interval_ = to - from;
  int32_t steps = 0;
  // x2 is read afresh on each pass because quality_step may lower it.
  while (x2 > xnew) {
    if (++steps > max_steps) UNCLE(kTooManySteps);
    x = xnew;
    for (int32_t i = 1; i <= n; ++i) y[i] = yout[i];
    h = std::min(hnext, x2 - xnew);
    // A step that cannot move forward (0, negative or not a number).
    if (!(h > 0) || !std::isfinite(h)) UNCLE(kUnderflow);
    quality_step();
    xnew = x + h;
    after_step(yout, xnew);
  }
}

void RungeKutta::quality_step() {
  // Evaluated once, since every retry starts from the same x and y; each trial adds five more
  // evaluations.
  derivatives(x, y, dydx);
  double errmax;
  for (;;) {
    cash_karp_step();
    errmax = 0;
    for (int32_t i = 1; i <= n; ++i) {
      const double e = std::fabs(yerr[i] / yscal[i]);
      // A NaN estimate counts as too large, so the step shrinks and, if it
      // never recovers, fails as an underflow.
      if (std::isnan(e)) {
        errmax = HUGE_VAL;
        break;
      }
      errmax = std::max(errmax, e);
    }
    errmax /= eps;
    if (errmax <= 1) break;
    const double htemp = kSafety * h * std::pow(errmax, kPShrink);
    // One retry shrinks h at most tenfold. A ratio of 16 gives 0.9 * 0.5 = 0.45 of h, while an
    // infinite one gives htemp 0 and so 0.1 of h.
    h = h >= 0 ? std::max(htemp, 0.1 * h) : std::min(htemp, 0.1 * h);
    check_step(h);
  }
  remaining = step_limit();
  // The accepted step is not redone: x2 falls below x + h, integrate stops after this step, and
  // yout is the state at x + h.
  if (remaining < h) {
    hnext = h;
    x2 = x + remaining;
  } else {
    // A ratio of 1 proposes 0.9 of h, and a ratio of 0 takes the fixed factor 5 without reaching
    // pow.
    hnext = errmax > kErrCon ? kSafety * h * std::pow(errmax, kPGrow) : 5.0 * h;
  }
}

void RungeKutta::cash_karp_step() {
  for (int32_t i = 1; i <= n; ++i) ytemp[i] = y[i] + kB21 * h * dydx[i];
  derivatives(x + kA[2] * h, ytemp, ak2);
  for (int32_t i = 1; i <= n; ++i) ytemp[i] = y[i] + h * (kB31 * dydx[i] + kB32 * ak2[i]);
  derivatives(x + kA[3] * h, ytemp, ak3);
  for (int32_t i = 1; i <= n; ++i)
    ytemp[i] = y[i] + h * (kB41 * dydx[i] + kB42 * ak2[i] + kB43 * ak3[i]);
  derivatives(x + kA[4] * h, ytemp, ak4);
  for (int32_t i = 1; i <= n; ++i)
    ytemp[i] = y[i] + h * (kB51 * dydx[i] + kB52 * ak2[i] + kB53 * ak3[i] + kB54 * ak4[i]);
  derivatives(x + kA[5] * h, ytemp, ak5);
  for (int32_t i = 1; i <= n; ++i)
    ytemp[i] =
        y[i] + h * (kB61 * dydx[i] + kB62 * ak2[i] + kB63 * ak3[i] + kB64 * ak4[i] + kB65 * ak5[i]);
  derivatives(x + kA[6] * h, ytemp, ak6);
  for (int32_t i = 1; i <= n; ++i) {
    yout[i] = y[i] + h * (kC1 * dydx[i] + kC3 * ak3[i] + kC4 * ak4[i] + kC6 * ak6[i]);
    yerr[i] = h * (kDC1 * dydx[i] + kDC3 * ak3[i] + kDC4 * ak4[i] + kDC5 * ak5[i] + kDC6 * ak6[i]);
  }
}
