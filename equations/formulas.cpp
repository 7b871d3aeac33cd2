#include "equations/formulas.h"

#include "base/trace.h"
#include "control/owned_part.h"
#include "control/pde_data.h"
#include "expr/tree.h"

Formulas::Formulas(ProblemHandle handle) : problem(handle) {
  KX_TRACE("Formulas::Formulas");
  if (handle && *handle) thread_index = (*handle)->thread_slot;
  parameters = create_owned_part<Parameter>(handle);
  equations = create_owned_part<EquationList>(handle);
  fits = create_owned_part<FitList>(handle);
  loops = create_owned_part<RepeatStack>(handle);
  analyser = create_owned_part<Modifier>(handle);
}

void Formulas::destruct() {
  destroy_owned_part(analyser);
  destroy_owned_part(loops);
  destroy_owned_part(fits);
  bcs.release_records();
  destroy_owned_part(initial_values);
  destroy_owned_part(initial_rates);
  destroy_owned_part(initial_value_formulas);
  destroy_owned_part(initial_rate_formulas);
  Free_Tree(initial_lambda);
  destroy_owned_part(equations);
  destroy_owned_part(parameters);
}
