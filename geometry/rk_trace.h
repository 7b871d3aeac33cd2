// RKtrace: traces a level curve F(x, y) = c by integrating its tangent
// field with the adaptive Runge-Kutta integrator, over the state (x, y, s)
// (point and arc length; the integration variable is a curve parameter).
// The trace is stored as points with their arc lengths and cumulative
// turning; later queries answer from it plus one Newton step onto F = c.
//
// Set up with setfunction, setscale and setflip (or copy), then trace once
// with integrate_to or integrate_from; a new trace replaces the old. The
// function is borrowed state of its evaluator: traces and queries that share
// it must not overlap.
#pragma once

#include <cstdint>

#include "containers/dvector.h"
#include "containers/point_vectors.h"
#include "geometry/edge.h"
#include "numerics/rect.h"
#include "numerics/runge_kutta.h"

class RKtrace : public RungeKutta {
 public:
  RKtrace();

  void setfunction(CurveFunction f) { function = std::move(f); }
  // Error scales (a, b, sqrt(a^2 + b^2)) of x, y and s.
  void setscale(double a, double b);
  // flip = +1, or -1 when the direction code asks for the other way; false
  // at a singular point (both derivatives 0).
  bool setflip(double x, double y);
  // Traces from start for t in [t1, t2], towards end when given. False
  // when the end was given and not reached (the step cap or t2 came
  // first).
  bool integrate0(const double start[2], const double end[2], bool given, double t1, double t2);
  bool integrate_to(const double start[2], const double end[2], double t1, double t2) {
    return integrate0(start, end, true, t1, t2);
  }
  bool integrate_from(const double start[2], double t1, double t2) {
    return integrate0(start, nullptr, false, t1, t2);
  }
  // One Newton step of (x, y) towards F = level; the residual before it.
  // Where both derivatives vanish the point stays.
  double push_to_curve(double& x, double& y) const;
  // Index of the nearest stored point (the first of equals); 0 when empty.
  int32_t find(double px, double py) const;
  // The curve point at arc length s (the last point above the trace's
  // length); Exec_Error "Point not found in RKtrace::find" below it.
  void find(double s, double& x, double& y) const;
  // Crossings of the trace with the ray from p towards -x.
  int cross_yline(double px, double py) const;
  // Radius of curvature of the trace near p; 1e37 where it is straight.
  double radius(double px, double py) const;
  // The settings of source, and its trace when with_trace.
  void copy(const RKtrace& source, bool with_trace);
  // F - level at (x, y).
  double residual(double x, double y) const;
  double length() const { return arclength.size() ? arclength[arclength.size()] : 0; }

  // Tangent field: dx/dt = -flip Fy, dy/dt = flip Fx, ds/dt their norm.
  void derivatives(double t, const DVector& state, DVector& dstate) override;
  // Snaps a step that passes the end point onto it and shortens the run.
  double step_limit() override;
  // Corrects the state onto the curve and records it.
  void after_step(const DVector& state, double t) override;

  int16_t thread = -1;
  int32_t direction = 0;  // 0 natural, 1 +x, 2 -x, 4 +y, 8 -y
  double level = 0;
  double flip = 0;
  double endx = 0, endy = 0;
  bool end_given = false;
  bool end_reached = false;
  CurveFunction function;
  DRect2 box{0, 0, 0, 0};
  DVector arclength{"arclength"};
  DPoint2Vector points;
  DVector turning{"turning"};
  // Accepted steps allowed in one trace; a trace that has not reached its
  // end by then stops.
  int32_t step_cap = 50000;
  // Largest arc length between two recorded points (0: the integrator's
  // own steps, which follow only its accuracy): the stored trace answers
  // the point and distance queries, so it must be as fine as the spacing
  // the curve is gridded with.
  double max_step = 0;

 private:
  void eval(double x, double y, double out[3]) const;
  int32_t steps_ = 0;
};
