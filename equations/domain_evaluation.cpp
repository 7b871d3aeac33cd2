#include "equations/domain_evaluation.h"

#include "equations/evaluator.h"
#include "equations/element.h"
#include "equations/periodic_map.h"
#include "control/pde_data.h"
#include "expr/modifier.h"
#include "expr/tree.h"
#include "geometry/domain_evaluation.h"

namespace {

// The value at p with no cell; a point the evaluator could not place
// (location status 1) has none.
double value_at(Evaluator& ev, const Tree* formula, const DPoint3& p, bool& ok) {
  ev.location_status = 0;
  ev.set_point(p.x, p.y, p.z);
  ev.element->CELL = 0;
  const double v = ev.eval_root(formula);
  ok = ev.location_status != 1;
  return v;
}

bool vector_at(Evaluator& ev, const Tree* formula, const DPoint3& p, DPoint3& out) {
  ev.location_status = 0;
  ev.set_point(p.x, p.y, p.z);
  ev.element->CELL = 0;
  ev.eval_vec_root(out, formula);
  return ev.location_status != 1;
}

Domain::PeriodicMap periodic_maps(Evaluator& ev, PeriodicList& list) {
  PDEData* problem = ev.problem_slot ? *ev.problem_slot : nullptr;
  if (problem) {
    Modifier m(problem, 0, 0);
    for (int32_t k = 1; k <= list.count; ++k) {
      Periodic& p = *list[k];
      if (!p.map) continue;
      Tree* copy = m.copy_params(copy_tree(p.map));
      m.classify_value(copy, 0);
      Free_Tree(p.map);
      p.map = copy;
    }
  }
  return periodic_map_function(&ev, list);
}

// A side, leg or normal a mesh loop left on the element's locator would
// change what coordinate and normal leaves read at a free point.
void reset_binding(Evaluator& ev) {
  Element* e = ev.element;
  if (!e) return;
  Locator& loc = e->locator;
  if (e->bound) {
    loc.bind_element(e);
  } else {
    loc.side = loc.leg = loc.node_index = 0;
    loc.normal_valid = loc.tangent_valid = loc.normal_given = 0;
    loc.basis_evaluated = 0;
  }
  ev.current = &loc;
}

Domain::PointEvaluation points(Evaluator& ev, int dimension) {
  Evaluator* e = &ev;
  return [e, dimension](const Tree* point, DPoint3& out) { e->eval_point(point, out, dimension); };
}

}  // namespace

void register_domain_evaluation_setup() {
  DomainEvaluation::value = value_at;
  DomainEvaluation::vector = vector_at;
  DomainEvaluation::periodic_maps = periodic_maps;
  DomainEvaluation::points = points;
  DomainEvaluation::reset = reset_binding;
}
