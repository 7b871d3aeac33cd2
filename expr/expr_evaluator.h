// ExprEvaluator: what the expressions and the script language need of the
// equation analysis's evaluator, so that they fold constants and evaluate
// index expressions without linking the subsystem that implements it.
//
// The evaluator of subsystem 11 (equations/evaluator.h) derives from this
// class and registers, at start-up, how a problem reaches its own evaluator
// (register_evaluation_parts). Callers here get it with for_problem and use
// only these methods; there is no other evaluator below subsystem 11.
//
// Used by one thread at a time: the thread that owns the evaluator.
#pragma once

#include "base/rt_exception.h"

struct DComplex;
class PDEData;
class Tree;

class ExprEvaluator {
 public:
  virtual ~ExprEvaluator() = default;

  // The value of a scalar tree at the evaluator's current point.
  virtual double eval(const Tree* tree) = 0;
  // A stored formula at the current point, inside its context and a signal
  // guard; the complex form returns the evaluator's status.
  virtual double eval_root(const Tree* formula) = 0;
  virtual int eval_complex_root(DComplex& result, const Tree* formula) = 0;
  // The region whose definitions apply (the domain region number, 0 for
  // the uniform ones) and the current cell (0: none).
  virtual void set_region(int region) = 0;
  virtual int region() const = 0;
  virtual void set_cell(int cell) = 0;
  // While the no-location mode is on, a field value met without a cell
  // gives 0 and sets the no-location byte instead of failing. Turning the
  // mode on clears the byte.
  virtual void set_no_location_mode(bool on) = 0;
  virtual bool no_location() const = 0;
  // One argument frame of function number 2047 with dimension slots (the
  // table coordinates of TABULATE), and the removal of every frame.
  virtual void set_table_frame(int dimension) = 0;
  virtual double& table_argument(int slot) = 0;
  virtual void clear_frames() = 0;
  // The value of a TABLE (a tableval node) at point (x, y, z), or, with no
  // point, at what its axes name at the current point. An evaluator
  // without tables gives an internal error.
  virtual double eval_table(const Tree*, const double*) {
    UNCLE("This evaluator has no TABLE lookup");
  }

  // The evaluator owned by the problem, through the registered lookup;
  // internal error when none is registered or the problem has none.
  static ExprEvaluator& for_problem(PDEData* problem);
  using ProblemEvaluator = ExprEvaluator* (*)(PDEData* problem);
  static void set_problem_evaluator(ProblemEvaluator lookup);
};
