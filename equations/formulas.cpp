/*
 * Sets up and tears down the containers that the analysis of one problem works on, and stores its
 * initial values. The constructor obtains its parts through the owned-part functions, and destruct
 * gives them back with the parameter table last.
 */
#include "equations/formulas.h"

#include "base/trace.h"
#include "control/owned_part.h"
#include "control/pde_data.h"
#include "expr/tree.h"
#include "expr/tree_vector.h"
#include "solvers/variable_list.h"

Formulas::Formulas(ProblemHandle handle) : problem(handle) {
  KX_TRACE("Formulas::Formulas");
  // thread_index keeps its -1 when the handle or the problem behind it is null.
  if (handle && *handle) thread_index = (*handle)->thread_slot;
  parameters = create_owned_part<Parameter>(handle);
  equations = create_owned_part<EquationList>(handle);
  fits = create_owned_part<FitList>(handle);
  loops = create_owned_part<RepeatStack>(handle);
  analyser = create_owned_part<Modifier>(handle);
}

void Formulas::destruct() {
  destroy_owned_part(fit_system);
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

void Formulas::define_initial_value(int32_t variable, Tree* tree, bool is_rate) {
  KX_TRACE("Formulas::define_initial_value");
  TreeVector*& list = is_rate ? initial_rates : initial_values;
  if (!list) list = new TreeVector();
  if (list->size() < variable) {
    // Rounds up to a multiple of 8: variable 8 gives 8 and variable 9 gives 16, so adding
    // variables one by one changes the limit once in eight.
    int32_t limit = ((variable + 7) / 8) * 8;
    list->resize(variable, limit);
  }
  list->replace(variable, tree);
  if (is_rate && problem && *problem && (*problem)->variables)
    (*problem)->variables->at(variable)->initial_rate = 1;
}
