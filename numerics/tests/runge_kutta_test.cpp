// The Runge-Kutta integrator on problems with closed-form solutions, its
// step controller (first step, proposal, step limit of a derived class),
// and the failures of a collapsing or not-a-number step.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "base/rt_exception.h"
#include "containers/tests/test_support.h"
#include "numerics/runge_kutta.h"

namespace {

using Rhs = std::function<void(double, const DVector&, DVector&)>;

class Ode : public RungeKutta {
 public:
  explicit Ode(Rhs f) : f_(std::move(f)) {}
  void derivatives(double xv, const DVector& yv, DVector& d) override {
    ++evaluations;
    f_(xv, yv, d);
  }
  void after_step(const DVector&, double) override { ++steps; }
  double step_limit() override { return limit ? limit(*this) : RungeKutta::step_limit(); }
  int steps = 0;
  int evaluations = 0;
  std::function<double(RungeKutta&)> limit;

 private:
  Rhs f_;
};

DVector vec(std::initializer_list<double> values) {
  DVector v(int32_t(values.size()));
  int32_t i = 1;
  for (double x : values) v[i++] = x;
  return v;
}

// Runs f, which must raise category 1 with exactly message.
void expect_uncle(const std::function<void()>& f, const char* message) {
  expect_rt_error(f, 1, message);
}

}  // namespace

// integrate, quality_step, cash_karp_step
TEST(RungeKutta, ClosedFormSolutionsWithinTheTolerance) {
  const double pi = 3.141592653589793;
  const struct {
    const char* name;
    Rhs f;
    std::initializer_list<double> y0;
    double x1, x2;
    std::function<double(double)> exact;  // first unknown at x2
  } problems[] = {
      {"growth",
       [](double, const DVector& y, DVector& d) { d[1] = y[1]; },
       {1},
       0,
       1,
       [](double x) { return std::exp(x); }},
      {"oscillator",
       [](double, const DVector& y, DVector& d) {
         d[1] = y[2];
         d[2] = -y[1];
       },
       {0, 1},
       0,
       2 * pi + 0.5,
       [](double x) { return std::sin(x); }},
      {"gaussian",
       [](double x, const DVector& y, DVector& d) { d[1] = -2 * x * y[1]; },
       {1},
       0,
       2,
       [](double x) { return std::exp(-x * x); }},
      {"quadrature",
       [](double x, const DVector&, DVector& d) { d[1] = std::cos(x); },
       {0},
       0,
       10,
       [](double x) { return std::sin(x); }},
  };
  for (const auto& p : problems) {
    int previous_steps = 1 << 30;
    for (double eps : {1e-10, 1e-8, 1e-6, 1e-4}) {
      Ode ode(p.f);
      const DVector y0 = vec(p.y0);
      DVector scale(y0.len);
      for (int32_t i = 1; i <= scale.len; ++i) scale[i] = 1;
      ode.set_state(y0, scale);
      ode.integrate(p.x1, p.x2, 0.01, eps);
      // Each step keeps its error below eps of the scale; the global error
      // stays within a small multiple of eps times the step count.
      EXPECT_NEAR(ode.yout[1], p.exact(p.x2),
                  10 * eps * std::max(1.0, std::sqrt(double(ode.steps))))
          << p.name << " eps " << eps;
      EXPECT_DOUBLE_EQ(ode.xnew, p.x2) << p.name;
      EXPECT_LT(ode.steps, previous_steps) << p.name << ": a larger tolerance takes fewer steps";
      previous_steps = ode.steps;
    }
  }
  Ode growth([](double, const DVector& y, DVector& d) { d[1] = y[1]; });
  growth.set_state(vec({1}), vec({1}));
  growth.integrate(0, 1, 0.1, 1e-8);
  EXPECT_NEAR(growth.yout[1], 2.718281828, 1e-8);
}

// cash_karp_step: local error of order h^6 for the fifth-order result and
// an estimate of order h^5 (a wrong tableau entry lowers the order)
TEST(RungeKutta, CashKarpStepOrders) {
  Ode ode([](double x, const DVector& y, DVector& d) { d[1] = y[1] * std::cos(x); });
  ode.set_state(vec({1}), vec({1}));
  double previous_error = 0, previous_estimate = 0;
  for (double h : {0.2, 0.1, 0.05}) {
    ode.x = 0.3;
    ode.y[1] = std::exp(std::sin(0.3));
    ode.h = h;
    ode.derivatives(ode.x, ode.y, ode.dydx);
    ode.cash_karp_step();
    const double error = std::fabs(ode.yout[1] - std::exp(std::sin(0.3 + h)));
    const double estimate = std::fabs(ode.yerr[1]);
    if (previous_error > 0) {
      EXPECT_NEAR(std::log2(previous_error / error), 6, 0.5) << h;
      EXPECT_NEAR(std::log2(previous_estimate / estimate), 5, 0.5) << h;
    }
    previous_error = error;
    previous_estimate = estimate;
  }
}

// integrate: first step, proposal, no step for x2 <= x1
TEST(RungeKutta, ConstantSlopeIsExactAndTheProposalGrows) {
  Ode ode([](double, const DVector&, DVector& d) {
    d[1] = 3;
    d[2] = -1;
  });
  ode.set_state(vec({1, 2}), vec({1, 1}));
  ode.integrate(0, 0.25, 0.1, 1e-6);
  // Steps 0.1 and then the remaining 0.15 (the proposal 0.5 is cut).
  EXPECT_EQ(ode.steps, 2);
  EXPECT_DOUBLE_EQ(ode.yout[1], 1.75);
  EXPECT_DOUBLE_EQ(ode.yout[2], 1.75);
  EXPECT_DOUBLE_EQ(ode.h, 0.15);
  EXPECT_DOUBLE_EQ(ode.hnext, 0.75) << "five times the error-free step";

  Ode first([](double, const DVector&, DVector& d) { d[1] = 1; });
  first.set_state(vec({0}), vec({1}));
  first.integrate(0, 10, 0.1, 1e-6);
  EXPECT_EQ(first.steps, 4) << "0.1, 0.5, 2.5, then 6.9 of the 12.5 proposed";

  Ode none([](double, const DVector&, DVector& d) { d[1] = 1; });
  none.set_state(vec({4}), vec({1}));
  none.integrate(1, 1, 0.1, 1e-6);
  none.integrate(2, 1, 0.1, 1e-6);
  EXPECT_EQ(none.steps, 0);
  EXPECT_EQ(none.evaluations, 0);
  EXPECT_EQ(none.yout[1], 4);
}

// step_limit of a derived class
TEST(RungeKutta, StepLimitEndsTheIntegrationAfterTheStep) {
  Ode ode([](double, const DVector&, DVector& d) { d[1] = 1; });
  ode.set_state(vec({0}), vec({1}));
  // Allow 0.05 more once past x = 0.3.
  ode.limit = [](RungeKutta& rk) { return rk.x >= 0.3 ? 0.05 : rk.x2 - rk.x1; };
  ode.integrate(0, 10, 0.1, 1e-6);
  // Steps of 0.1 and 0.5, then one of 2.5 from x = 0.6 with 0.05 allowed.
  EXPECT_EQ(ode.steps, 3);
  EXPECT_DOUBLE_EQ(ode.x, 0.6);
  EXPECT_DOUBLE_EQ(ode.h, 2.5);
  EXPECT_DOUBLE_EQ(ode.remaining, 0.05);
  EXPECT_DOUBLE_EQ(ode.x2, ode.x + 0.05);
  EXPECT_GT(ode.xnew, ode.x2) << "the accepted step goes beyond the new end";
  EXPECT_DOUBLE_EQ(ode.yout[1], ode.xnew) << "the state at xnew";
}

// The step collapses or turns into a NaN: an error, not an endless loop.
TEST(RungeKutta, CollapsingStepsFail) {
  // y' = y^2 from y(0) = 1 blows up at x = 1.
  Ode blowup([](double, const DVector& y, DVector& d) { d[1] = y[1] * y[1]; });
  blowup.set_state(vec({1}), vec({1}));
  expect_uncle([&] { blowup.integrate(0, 2, 0.1, 1e-8); }, "RungeKutta: Step size underflow");
  EXPECT_NEAR(blowup.x, 1.0, 1e-3) << "stopped at the singularity";

  // A right-hand side that turns into NaN past x = 0.5.
  Ode broken([](double x, const DVector&, DVector& d) { d[1] = x > 0.5 ? std::nan("") : 1.0; });
  broken.set_state(vec({0}), vec({1}));
  expect_uncle([&] { broken.integrate(0, 1, 0.1, 1e-6); }, "RungeKutta: Step size underflow");

  // A first step that cannot move forward.
  for (double h1 : {0.0, -0.1, std::nan("")}) {
    Ode constant([](double, const DVector&, DVector& d) { d[1] = 1; });
    constant.set_state(vec({0}), vec({1}));
    expect_uncle([&] { constant.integrate(0, 1, h1, 1e-6); }, "RungeKutta: Step size underflow");
  }
  // A tiny first step is fine: the controller grows it.
  Ode tiny([](double, const DVector&, DVector& d) { d[1] = 1; });
  tiny.set_state(vec({0}), vec({1}));
  tiny.integrate(0, 1e6, 1e-9, 1e-6);
  EXPECT_DOUBLE_EQ(tiny.yout[1], 1e6);

  Ode many([](double x, const DVector&, DVector& d) { d[1] = std::cos(1000 * x); });
  many.set_state(vec({0}), vec({1}));
  many.max_steps = 50;
  expect_uncle([&] { many.integrate(0, 10, 0.001, 1e-10); }, "RungeKutta: Too many steps");
  EXPECT_EQ(many.steps, 50);
}
