// RungeKutta: adaptive integration of n ordinary differential equations
// dy/dx = f(x, y) from x1 to x2 (forward only) by the embedded fifth-order
// Cash-Karp formulas with their fourth-order error estimate.
//
// Derive a class that supplies derivatives, and optionally step_limit (how
// much of the interval it still allows) and after_step (called at every
// accepted step). Call set_state with the initial values and the error
// scale of each unknown, then integrate; integrate again to continue from
// yout. One object is used by one thread.
//
// A step that the controller shrinks below 1e-12 of the interval, or one
// that is not a positive finite number, raises UNCLE "RungeKutta: Step size
// underflow"; more than
// max_steps accepted steps in one integrate raise "RungeKutta: Too many
// steps", so a singular or not-a-number right-hand side fails instead of
// looping for ever.
#pragma once

#include <cstdint>

class RTException;

#include "containers/dvector.h"

class RungeKutta {
 public:
  RungeKutta() = default;
  RungeKutta(const RungeKutta&) = delete;
  RungeKutta& operator=(const RungeKutta&) = delete;
  virtual ~RungeKutta() = default;

  // dydx = f(x, y).
  virtual void derivatives(double x, const DVector& y, DVector& dydx) = 0;
  // The length of interval still allowed; the base allows x2 - x1.
  virtual double step_limit();
  // After every accepted step, with the new state at xnew.
  virtual void after_step(const DVector& yout, double xnew);

  // Stores n and sizes all eleven vectors to n.
  void resize(int32_t n);
  // Resizes to yinit's length; yout = yinit, yscal = scales.
  void set_state(const DVector& yinit, const DVector& scales);
  // Integrates from x1 to x2 with first step h1 and relative tolerance eps;
  // the final state is in yout. x2 <= x1 does nothing.
  void integrate(double x1, double x2, double h1, double eps);
  // One accepted step of size h or less from (x, y), the proposal in hnext.
  void quality_step();
  // One trial step of size h from (x, y) with dydx already evaluated: the
  // fifth-order result in yout, the error estimate in yerr.
  void cash_karp_step();

  int32_t n = 0;
  double x1 = 0;
  double x = 0;
  double xnew = 0;
  double x2 = 0;
  double h = 0;
  double hnext = 0;
  double remaining = 0;
  double eps = 0;
  DVector y, yout, yerr, yscal, dydx, ytemp;
  DVector ak2, ak3, ak4, ak5, ak6;
  // Accepted steps allowed in one integrate.
  int32_t max_steps = 1000000;

 private:
  double interval_ = 0;  // x2 - x1 as given to integrate
  void check_step(double step) const;
};

// Whether e is one of the two failures above (the integration could not go
// on), which a caller can report in terms of its own problem.
bool is_integration_failure(const RTException& e);
