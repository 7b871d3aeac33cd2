// The arithmetic of a time step on a bare problem: BDF weights for even
// and uneven steps, the derivatives of the new level, the levels moved
// back, the predictors, the plot times a step lands on and the step floor.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/rt_exception.h"
#include "control/pde_data.h"
#include "mesh/model/comp_mesh.h"
#include "control/run_drivers.h"
#include "equations/evaluator.h"
#include "plots/plot_list.h"
#include "solvers/solution_set.h"

namespace {

class TimeStep : public ::testing::Test {
 protected:
  void SetUp() override {
    register_solution_set_parts();
    problem_ = std::make_unique<PDEData>(nullptr, nullptr, "steps", "", 1, 0);
    p().nvars = 1;
    p().nglobals = 1;
    p().vcofnum.resize(1, 0);
    static const char* const names[4] = {"uset", "usetn", "usetm", "usetl"};
    for (int l = 0; l < 4; ++l) {
      SolutionSet& s = *p().solutions[l];
      s.resize_named(1, 1, true, &p().vcofnum, names[l]);
      s.values[1].resize(3, 3);
      s.derivatives[1].resize(3, 3);
      s.gvalues.resize(1, 1);
      s.gderivatives.resize(1, 1);
    }
    p().lastdt = p().deltat = 1;
  }
  PDEData& p() { return *problem_; }
  // Level l (0 new .. 3 oldest) at time t holds f(t) in every slot.
  template <class F>
  void fill(int l, double t, F f) {
    double* times[4] = {&p().time0, &p().time1, &p().time2, &p().time3};
    *times[l] = t;
    SolutionSet& s = *p().solutions[l];
    for (int j = 1; j <= 3; ++j) s.values[1][j] = f(t);
    s.gvalues[1] = f(t);
  }
  template <class F>
  void fill_all(const double (&t)[4], F f) {
    for (int l = 0; l < 4; ++l) fill(l, t[l], f);
  }
  std::unique_ptr<PDEData> problem_;
};

// With equal steps h the weights are the classical ones.
TEST_F(TimeStep, EqualStepWeightsAreTheClassicalOnes) {
  const double h = 0.1;
  fill_all({0.3, 0.2, 0.1, 0.0}, [](double) { return 0.0; });
  struct Case {
    int k;
    double w[4];
  } cases[] = {{1, {1, -1, 0, 0}}, {2, {1.5, -2, 0.5, 0}}, {3, {11.0 / 6, -3, 1.5, -1.0 / 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.k);
    p().time_weights(c.k);
    EXPECT_NEAR(p().wt0, c.w[0] / h, 1e-9);
    EXPECT_NEAR(p().wt1, c.w[1] / h, 1e-9);
    EXPECT_NEAR(p().wt2, c.w[2] / h, 1e-9);
    EXPECT_NEAR(p().wt3, c.w[3] / h, 1e-9);
    EXPECT_EQ(p().time_derivative_weight, p().wt0) << "dotwate follows wt0";
  }
}

// Uneven steps: the derivative of order k is exact for polynomials of
// degree k, and the derivative of a constant is zero (the weights sum to
// zero). The order-3 level-3 weight is the one that used b for f.
TEST_F(TimeStep, UnevenStepDerivativesAreExactToTheirOrder) {
  const double t[4] = {1.0, 0.7, 0.55, 0.1};
  for (int k = 1; k <= 3; ++k) {
    for (int degree = 0; degree <= k; ++degree) {
      SCOPED_TRACE(std::to_string(k) + " degree " + std::to_string(degree));
      auto f = [degree](double x) { return std::pow(x, degree); };
      fill_all(t, f);
      p().set_udot(k);
      const double exact = degree == 0 ? 0 : degree * std::pow(t[0], degree - 1);
      EXPECT_NEAR(p().solutions[0]->derivatives[1][2], exact, 1e-9);
      EXPECT_NEAR(p().solutions[0]->gderivatives[1], exact, 1e-9);
    }
  }
}

TEST_F(TimeStep, WeightErrors) {
  fill_all({0.3, 0.2, 0.1, 0.0}, [](double) { return 0.0; });
  EXPECT_THROW(p().set_udot(0), RTException);  // "Illegal Order in time_weights"
  p().lastdt = 0;
  try {
    p().time_weights(1);
    FAIL() << "a zero step is refused";
  } catch (const RTException& e) {
    EXPECT_NE(std::string(e.message() ? e.message() : "").find("Timestep has fallen below computer resolution"),
              std::string::npos)
        << (e.message() ? e.message() : "");
  }
}

// The levels move back by one; "uset" starts from the accepted level and
// keeps its derivatives, which "usetn" takes too.
TEST_F(TimeStep, TimeshiftRotatesLevelsAndTimes) {
  fill_all({4, 3, 2, 1}, [](double x) { return 10 * x; });
  p().solutions[0]->derivatives[1][1] = 7;
  p().deltat = 0.5;
  DVector* linked = &p().solutions[1]->values[1];
  p().timeshift();
  EXPECT_EQ(p().solutions[0]->values[1][1], 40);
  EXPECT_EQ(p().solutions[1]->values[1][1], 40);
  EXPECT_EQ(p().solutions[2]->values[1][1], 30);
  EXPECT_EQ(p().solutions[3]->values[1][1], 20);
  EXPECT_EQ(p().solutions[3]->gvalues[1], 20);
  EXPECT_EQ(p().solutions[1]->derivatives[1][1], 7);
  EXPECT_EQ(p().solutions[0]->derivatives[1][1], 7);
  EXPECT_EQ(p().time1, 4);
  EXPECT_EQ(p().time2, 3);
  EXPECT_EQ(p().time3, 2);
  EXPECT_EQ(p().lastdt, 0.5);
  EXPECT_EQ(&p().solutions[1]->values[1], linked) << "the mesh's links stay valid";
}

// The predictors: extrapolation of order k is exact for degree k; the
// staggered predictor of order 1 is forward Euler from the derivatives.
TEST_F(TimeStep, PredictorsAreExactToTheirOrder) {
  const double t[4] = {1.3, 1.0, 0.6, 0.5};
  p().extrapolate = 1;
  p().stagger = 0;
  for (int k = 0; k <= 2; ++k) {
    SCOPED_TRACE(k);
    auto f = [k](double x) { return 2 + std::pow(x, k) * (k > 0 ? 1 : 0); };
    fill_all(t, f);
    p().solutions[0]->values[1].fill(0.0);
    p().guess_u(k);
    EXPECT_NEAR(p().solutions[0]->values[1][3], f(t[0]), 1e-12);
    EXPECT_NEAR(p().solutions[0]->gvalues[1], f(t[0]), 1e-12);
    const double rate = k == 0 ? 0 : k * std::pow(t[0], k - 1);
    EXPECT_NEAR(p().solutions[0]->derivatives[1][3], rate, 1e-12);
  }
  p().stagger = 1;
  fill_all(t, [](double x) { return x; });
  p().deltat = 0.3;
  p().solutions[0]->derivatives[1].fill(2.0);
  p().guess_u(1);
  EXPECT_NEAR(p().solutions[0]->values[1][1], 1.0 + 0.3 * 2.0, 1e-12);
  p().extrapolate = 0;
  p().solutions[0]->values[1].fill(-1.0);
  p().guess_u(2);
  EXPECT_EQ(p().solutions[0]->values[1][1], -1.0) << "EXTRAPOLATE off keeps the copy";
}

// The next plot time after t: time entries only, the stored index moves
// past every time reached, capped by the end time.
TEST_F(TimeStep, NextPlotTime) {
  p().endtime = 10;
  PlotTime& e = p().plot_times[p().plot_times.push()];
  for (double x : {1.0, 2.0, 3.0}) e.times.push(x);
  PlotTime& cyc = p().plot_times[p().plot_times.push()];
  cyc.every = 5;
  EXPECT_EQ(p().next_plot_time(0.5), 1.0);
  EXPECT_EQ(p().next_plot_time(2.0), 3.0);
  EXPECT_EQ(static_cast<int>(e.nexttime), 3);
  EXPECT_EQ(p().next_plot_time(3.5), 10.0);
  p().endtime = 2.5;
  EXPECT_EQ(p().next_plot_time(0.0), 2.5) << "the index does not go back";
}

// The temporal error of a problem with a global only (no cells to
// integrate): the global's weighted third difference over the four levels,
// a^2 e times the third divided difference, so 0 for a quadratic on uneven
// steps, 3h^3 for t^3 on equal steps h, and a^2 e for t^3 on any steps; and
// the suggested step from TPOWER.
TEST_F(TimeStep, TemporalErrorOfAGlobal) {
  p().nvars = 0;
  p().terrlim = 0.002;
  p().growdt = 1.02;
  Evaluator ev;
  const struct {
    double t[4];
    int degree, tpower;
    double scale;              // u = scale * t^degree
    double error, suggestion;  // suggestion as a factor of the step
  } cases[] = {
      {{1.3, 1.0, 0.6, 0.5}, 2, 4, 1, 0.0, 1.1 * 1.02},
      {{0.4, 0.3, 0.2, 0.1}, 3, 2, 1, 3e-3, std::sqrt(0.002 / 3e-3)},
      // a = 0.3, e = 0.8: a^2 e = 0.072.
      {{1.3, 1.0, 0.6, 0.5}, 3, 3, 1, 0.072, std::cbrt(0.002 / 0.072)},
      {{1.3, 1.0, 0.6, 0.5}, 3, 4, 1, 0.072, std::pow(0.002 / 0.072, 0.25)},
      {{1.3, 1.0, 0.6, 0.5}, 3, 5, 1, 0.072, std::pow(0.002 / 0.072, 0.2)},
      // E = 4 TERRLIM halves the step with TPOWER 2.
      {{0.4, 0.3, 0.2, 0.1}, 3, 2, 8.0 / 3.0, 0.008, 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "degree " << c.degree << " tpower " << c.tpower);
    fill_all(c.t, [&](double x) { return c.scale * std::pow(x, c.degree); });
    p().tpower = c.tpower;
    p().deltat = c.t[0] - c.t[1];
    double E = -1;
    const double d = p().check_dt(E, ev);
    EXPECT_NEAR(E, c.error, 1e-12);
    EXPECT_NEAR(p().rmsterr, c.error, 1e-12);
    EXPECT_NEAR(d / p().deltat, c.suggestion, 1e-9);
  }
}

TEST_F(TimeStep, StepFloors) {
  p().firstdt = 1;
  p().dtcutlimit = 1e-9;
  p().deltat = 1e-3;
  EXPECT_NO_THROW(p().check_halt());
  p().halt_value = 1e-2;
  try {
    p().check_halt();
    FAIL();
  } catch (const RTException& e) {
    // A collapsed step is the run's fault, not the program's.
    const std::string m = e.message() ? e.message() : "";
    EXPECT_NE(m.find("Timestep has fallen below halt threshold!"), std::string::npos) << m;
    EXPECT_NE(m.find("Run Halted."), std::string::npos) << m;
    EXPECT_EQ(m.find("internal processing error"), std::string::npos) << m;
  }
  p().halt_value = 0;
  p().deltat = 1e-10;
  try {
    p().check_halt();
    FAIL();
  } catch (const RTException& e) {
    const std::string m = e.message() ? e.message() : "";
    EXPECT_NE(m.find("in the TIME section."), std::string::npos) << m;
    EXPECT_NE(m.find("Run Halted."), std::string::npos) << m;
  }
}

// The step after an accepted one, with ACTIVEDT 0.2, CUTDT 0.98 and
// GROWDT 1.02: a cut takes the smoothed value, the dead band keeps the
// step, growth is at most 1.25, and a landing or retry proposes the step
// taken.
TEST_F(TimeStep, AcceptedStepSmoothing) {
  p().activedt = 0.2;
  p().cutdt = 0.98;
  p().growdt = 1.02;
  struct Case {
    const char* what;
    double smoothed, d;
    bool landed;
    double next, smoothed_after;
  } cases[] = {
      {"cut", 1.0, 0.5, false, 0.9, 0.9},
      {"dead band", 1.0, 1.05, false, 1.0, 1.01},
      {"growth capped", 1.0, 6.0, false, 1.25, 2.0},
      {"growth", 1.0, 1.5, false, 1.1, 1.1},
      {"landed", 1.0, 6.0, true, 0.4, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    double s = c.smoothed;
    EXPECT_NEAR(p().accepted_step(1.0, 0.4, c.d, s, c.landed), c.next, 1e-12);
    EXPECT_NEAR(s, c.smoothed_after, 1e-12);
  }
}

// The lists due after a step go to the plot driver: a time entry is due
// once t + 0.01 dt passes its next time, a cycle entry at its cycle; a
// monitors-only pass shows monitors without moving their schedule and
// never holds plots back; "Stop Now" makes everything due.
struct DriverCalls {
  static inline std::vector<std::string> calls;
  static void plots(PDEData&, const NVector& list) {
    calls.push_back("plots " + std::to_string(list.size() > 0 ? list[1] : 0));
  }
  static int64_t monitors(PDEData&, const NVector& list, int64_t interval) {
    calls.push_back("monitors " + std::to_string(list.size() > 0 ? list[1] : 0));
    return interval;
  }
  static void exports(PDEData&, const NVector& list) {
    if (list.size() > 0) calls.push_back("exports " + std::to_string(list[1]));
  }
};

class TimePlots : public TimeStep {
 protected:
  void SetUp() override {
    TimeStep::SetUp();
    RunDrivers d = run_drivers();
    d.show_plots = DriverCalls::plots;
    d.show_monitors = DriverCalls::monitors;
    d.do_exports = DriverCalls::exports;
    install_run_drivers(d);
    DriverCalls::calls.clear();
    p().autohist = 0;
    // 1: plots at times 1, 2, 3; 2: monitors every 2 cycles.
    PlotTime& timed = p().plot_times[p().plot_times.push()];
    for (double x : {1.0, 2.0, 3.0}) timed.times.push(x);
    timed.plots.push(11);
    timed.exports.push(21);
    PlotTime& cycled = p().plot_times[p().plot_times.push()];
    cycled.monitors = 1;
    cycled.every = 2;
    cycled.plots.push(12);
  }
  void TearDown() override { reset_run_drivers(); }
  std::vector<std::string> take() {
    std::vector<std::string> c = DriverCalls::calls;
    DriverCalls::calls.clear();
    return c;
  }
};

TEST_F(TimePlots, DueListsRunAtTheirTimesAndCycles) {
  using V = std::vector<std::string>;
  p().show_timeplots(1, false, 0.5, 0.1);
  EXPECT_EQ(take(), (V{"monitors 12"})) << "cycle 1 reaches next cycle 0";
  p().show_timeplots(1, false, 0.999, 0.2);
  EXPECT_EQ(take(), (V{"plots 11", "exports 21"}))
      << "0.999 + 0.002 passes 1; the monitors wait for cycle 2";
  p().show_timeplots(2, false, 1.2, 0.2);
  EXPECT_EQ(take(), (V{"monitors 12"}));
}

TEST_F(TimePlots, AlmostReachedPlotTimeIsDue) {
  using V = std::vector<std::string>;
  p().plot_times[2].nextcycle = 100;
  p().show_timeplots(3, false, 0.995, 1.0);
  EXPECT_EQ(take(), (V{"plots 11", "exports 21"}));
  p().show_timeplots(4, false, 1.5, 1.0);
  EXPECT_EQ(take(), (V{})) << "the next time is 2";
  p().show_timeplots(5, true, 2.5, 1.0);
  EXPECT_EQ(take(), (V{"plots 11", "exports 21", "monitors 12"}))
      << "monitors-only holds no plot list back and shows monitors unscheduled";
  EXPECT_EQ(p().plot_times[2].nextcycle, 100);
  p().interrupt_code = 108;
  p().show_timeplots(6, false, 2.6, 1.0);
  EXPECT_EQ(take(), (V{"plots 11", "exports 21", "monitors 12"})) << "Stop Now: all due";
  p().interrupt_code = 0;
  p().forceplots();
  EXPECT_EQ(take(), (V{"plots 11", "exports 21"})) << "forceplots: every plot list, no monitors";
}

}  // namespace
