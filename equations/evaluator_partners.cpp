// Far-side partners on contact boundaries: the points of a cell's side (or
// its own point at a shared node) linked to the coinciding points of the
// cell across, which a second evaluator holds, and the JUMP leaf that
// reads the far value through the link.
#include <cmath>
#include <cstdio>

#include "base/rt_exception.h"
#include "control/pde_data.h"
#include "equations/element.h"
#include "equations/evaluator.h"
#include "expr/tree.h"
#include "solvers/locator.h"
#include "solvers/solution_set.h"

namespace {

double distance2(const Locator& a, const Locator& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

}  // namespace

// The two sides run in either direction (a side's points follow its local
// node order in each cell), so the points are matched by position: each
// point takes the nearest point of the far side, both ways.
void Evaluator::link_side_partners(Evaluator& far, int side, int far_side) {
  const int n = side_points;
  if (side < 1 || side > 4 || far_side < 1 || far_side > 4 || n < 1 || far.side_points != n)
    UNCLE("Evaluator::link_side_partners: the sides are not weighted alike");
  const int k = kSideQuad + side - 1;
  const int kf = kSideQuad + far_side - 1;
  for (int i = 1; i <= n; ++i) {
    Locator& a = quad_locator(k, i);
    Locator* best = nullptr;
    double best_d = 0;
    for (int j = 1; j <= n; ++j) {
      Locator& b = far.quad_locator(kf, j);
      const double d = distance2(a, b);
      if (best == nullptr || d < best_d) {
        best = &b;
        best_d = d;
      }
    }
    a.partner = best;
    best->partner = &a;
  }
}

void Evaluator::link_point_partner(Evaluator& far) {
  element->locator.partner = &far.element->locator;
  far.element->locator.partner = &element->locator;
}

// The variable here less its value at the partner point, with the node's
// derivative axes on both sides.
double Evaluator::jump_value(const Tree* node) {
  const int v = node->index;
  const double here = field_value(node, v);
  Locator* far = current->partner;
  if (far == nullptr || far->side == 0 || far->element == nullptr || far->element->CELL == 0) {
    FILE* f = debug();
    std::fputs("Missing Neighbor Pointer In JUMPVAR.\n", f);
    std::fprintf(f, "JUMPVAR(%d,%d) NEARSIDE U=%g  LOC %p NABORLOCP %p", element->CELL,
                 current->side, here, static_cast<void*>(current), static_cast<void*>(far));
    if (far != nullptr) std::fprintf(f, " naborloc.on_side=%d", far->side);
    std::fputc('\n', f);
    raise_error(node, "Can't find JUMP Neighbor\nDid you mean to use a CONTACT boundary?");
  }
  if (solution == nullptr) UNCLE("Evaluator: a field value with no solution set bound");
  PDEData* pd = problem();
  const BVector* counts = solution->cofnum ? solution->cofnum : pd ? &pd->vcofnum : nullptr;
  if (counts == nullptr) UNCLE("Evaluator: a field value with no coefficient counts");
  Element& fe = *far->element;
  fe.cache_var_slices(solution->values, *counts);
  if (v < 1 || v > fe.CSLICES.size()) invalid_global_reference(node);
  const double there = far->derivative(node->dc1, node->dc2, node->dc3, fe.CSLICES[v]);
  return here - there;
}
