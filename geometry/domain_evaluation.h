// Point evaluation of script trees for the domain: mesh-control sizes,
// surface functions and their gradients, face functions, periodic maps and
// history points. The domain geometry does not link the equation analysis;
// the analysis registers these functions at start-up
// (register_domain_evaluation_setup in equations/domain_evaluation.h), and
// a call before that is an internal error.
#pragma once

#include <cstdint>

#include "control/pde_data_fwd.h"
#include "geometry/domain.h"

class Evaluator;
class Tree;
struct DPoint3;

struct DomainEvaluation {
  // The value of formula at p (no cell); ok false when the evaluator could
  // not place the point (its location status 1).
  using Value = double (*)(Evaluator& evaluator, const Tree* formula, const DPoint3& p, bool& ok);
  // The three components of a vector formula at p; false when the point
  // could not be placed.
  using Vector = bool (*)(Evaluator& evaluator, const Tree* formula, const DPoint3& p,
                          DPoint3& out);
  // The periodic map evaluation of get_periodic_transforms for the list;
  // each map tree is first replaced by a copy with its parameters and user
  // functions substituted and its value class set.
  using PeriodicMaps = Domain::PeriodicMap (*)(Evaluator& evaluator, PeriodicList& list);
  // The history-point evaluation of check_history_points.
  using Points = Domain::PointEvaluation (*)(Evaluator& evaluator, int dimension);

  // Frees the evaluator's element binding of a cell's side, leg and normal
  // before evaluations at free points.
  using Reset = void (*)(Evaluator& evaluator);

  static Value value;
  static Vector vector;
  static Reset reset;
  static PeriodicMaps periodic_maps;
  static Points points;

  // Through the hooks; Exec_Error when one is not registered.
  static double value_at(Evaluator& evaluator, const Tree* formula, const DPoint3& p, bool& ok);
  static bool vector_at(Evaluator& evaluator, const Tree* formula, const DPoint3& p,
                        DPoint3& out);
  // The reset of the domain's problem's evaluator; nothing without an
  // evaluator or a registered reset (nothing is bound then).
  static void reset_binding(const Domain& domain);
  // The evaluator of the domain's problem; Exec_Error without one.
  static Evaluator& of(const Domain& domain);
};
