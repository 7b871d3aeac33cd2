/*
 * Wraps an evaluator and a list of periodic definitions as a function that maps a point through a
 * chosen definition.
 */
#include "equations/periodic_map.h"

#include "equations/evaluator.h"
#include "expr/tree.h"

Domain::PeriodicMap periodic_map_function(Evaluator* ev, const PeriodicList& list) {
  return [ev, &list](int32_t m, const DPoint3& p, DPoint3& out) {
    const Tree* map = list[m]->map;
    ev->set_point(p.x, p.y, p.z);
    ev->eval_vec_root(out, map);
    return map && map->op == TreeOp::vector ? int(map->nleaf) : 3;
  };
}
