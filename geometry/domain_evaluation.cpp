/*
 * Forwards formula evaluation at a point to function pointers held as static members, which start
 * null and must be set before value_at or vector_at is used. The evaluator itself belongs to the
 * problem data reached through the domain's owner.
 */
#include "geometry/domain_evaluation.h"

#include "base/rt_exception.h"
#include "control/pde_data.h"

DomainEvaluation::Value DomainEvaluation::value = nullptr;
DomainEvaluation::Vector DomainEvaluation::vector = nullptr;
DomainEvaluation::PeriodicMaps DomainEvaluation::periodic_maps = nullptr;
DomainEvaluation::Points DomainEvaluation::points = nullptr;
DomainEvaluation::Reset DomainEvaluation::reset = nullptr;

void DomainEvaluation::reset_binding(const Domain& domain) {
  // The owner is a pointer to a pointer, so both levels are tested before the evaluator is read.
  PDEData* p = domain.owner ? *domain.owner : nullptr;
  // A missing hook, problem or evaluator means there is nothing to reset, so this returns quietly,
  // whereas of raises an error.
  if (reset && p && p->evaluator) reset(*p->evaluator);
}

double DomainEvaluation::value_at(Evaluator& ev, const Tree* formula, const DPoint3& p, bool& ok) {
  if (!value) Exec_Error("DomainEvaluation: point evaluation not registered");
  return value(ev, formula, p, ok);
}

bool DomainEvaluation::vector_at(Evaluator& ev, const Tree* formula, const DPoint3& p,
                                 DPoint3& out) {
  if (!vector) Exec_Error("DomainEvaluation: vector evaluation not registered");
  return vector(ev, formula, p, out);
}

Evaluator& DomainEvaluation::of(const Domain& domain) {
  PDEData* p = domain.owner ? *domain.owner : nullptr;
  if (!p || !p->evaluator) Exec_Error("Domain: the problem has no evaluator");
  return *p->evaluator;
}
