// TimeSolve::size_time: the time levels sized for the current mesh. With the
// solver drivers, which see the mesh model below them.
#include <cstdio>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "mesh/model/comp_mesh.h"
#include "solvers/solution_set.h"

namespace {

// nvars inner vectors, each of length n with a capacity of at least hint;
// vectors already so are left alone.
void size_levels(DVector2& nested, int32_t nvars, int32_t n, int32_t hint) {
  nested.Resize(nvars, 0);
  resize_inner_vectors(nested, n, hint);
}

void size_globals(DVector& d, int32_t g) {
  if (d.size() != g) d.resize(g, 0);
}

}  // namespace

void PDEData::size_time() {
  KX_TRACE("TimeSolve::size_time");
  if (mesh == nullptr) TRAP("TimeSolve::size_time: no computational mesh");
  for (int l = 0; l < 4; ++l) {
    if (solutions[l] == nullptr) {
      char text[80];
      std::snprintf(text, sizeof text, "TimeSolve::size_time: time level %d missing", l + 1);
      TRAP(text);
    }
  }
  const int32_t n = mesh->meshdof;
  const int32_t hint = mesh->cofmax;
  for (int l = 0; l < 4; ++l) {
    size_levels(solutions[l]->values, nvars, n, hint);
    size_globals(solutions[l]->gvalues, nglobals);
  }
  size_levels(solutions[0]->derivatives, nvars, n, hint);
  size_globals(solutions[0]->gderivatives, nglobals);
}
